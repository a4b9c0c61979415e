// The order detail's state: what it derives from the order, the round draft
// kept in the keychain, and the actions of its buttons.
#include "detalle_restaurante.h"

#include "diario/diario.h"
#include "diario/operacion_pendiente.h"
#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"
#include "cuenta_restaurante.h"
#include "pantallas_restaurante.h"
#include "productos_ronda.h"
#include "venta/modificadores.h"

#include <cmath>

namespace quindora {

namespace {

// The round as the back office's answer-less POST, wrapped for the stored write.
QCoro::Task<Json> enviarComoJson(RestaurantePOS servicio, QString id, Venta venta) {
    // The answer is dropped and a null Json returned in its place; a failed send leaves as the
    // exception of this await. `venta` is taken by value, so it lives in the coroutine until the
    // send ends.
    auto tarea = servicio.enviarRonda(id, venta);
    co_await std::move(tarea);
    co_return Json();
}

// A task that is already finished, for `operar` to return when there is no controller left to act
// on.
QCoro::Task<> ninguna() { co_return; }

}  // namespace

// The key is built from the shift, the session's seller and the order, so a draft is found again
// only under the same three.
QString ControladorPantallasRestaurante::claveBorrador(const QString& id) const {
    return claveRonda(_servicio.turno(), textoCampo(miembro(_servicio.sesion(), "vendedorId")), id);
}

// Gives the stored round and whether it was marked "enviando". The result holds a value whenever
// it returns: with no usable entry it is an empty round and false.
QCoro::Task<std::optional<std::pair<Venta, bool>>> ControladorPantallasRestaurante::_leerBorrador(QString id) {
    auto almacen = _servicio.api()->almacen();
    const QString clave = claveBorrador(id);
    auto lectura = almacen->leer(clave);
    std::optional<QString> guardado = co_await std::move(lectura);
    // A round registered whose removal failed is no draft any more.
    if (guardado) {
        auto registrado = yaRegistrado(almacen, clave, *guardado);
        if (co_await std::move(registrado)) guardado.reset();
    }
    std::optional<std::pair<Venta, bool>> r;
    if (guardado) {
        // An entry that cannot be read gives way to a new round rather than
        // blocking the order.
        if (const auto json = leerPendiente(*guardado)) {
            // `r` stays empty if the entry cannot be turned into a round, which is what the
            // discard below tests. A missing mark compares unequal to true and so reads as not
            // sent. Failures other than FalloCaja go on to the caller.
            try {
                r.emplace(Venta::leer(*json), miembro(*json, "enviando") == true);
            } catch (const FalloCaja&) {
            }
        }
        if (!r) {
            // It goes with its marks: left behind, they would offer the new
            // round for discard.
            auto descarte = descartarAsiento(almacen, clave);
            co_await std::move(descarte);
        }
    }
    if (!r) r.emplace(Venta(), false);
    co_return r;
}

// `venta` is a copy, so what is written is the round as it was at the call, even if `_borrador`
// changes during the write.
QCoro::Task<> ControladorPantallasRestaurante::guardarRonda(QString id, Venta venta) {
    Json guardada = venta.guardar(_servicio.turno());
    // The mark comes from the controller and not from `venta`, so `_enviando` must hold its new
    // value before this is called. `_leerBorrador` gives it back as the second half of its pair.
    guardada["enviando"] = _enviando;
    auto almacen = _servicio.api()->almacen();
    auto escritura = almacen->escribir(claveBorrador(id), QString::fromStdString(guardada.dump()));
    co_await std::move(escritura);
}

// Tested after an await, when the seller may have moved on. The order alone is not enough:
// `_descartarRonda` puts a round with another id under the same order.
bool ControladorPantallasRestaurante::_sigue(const QString& id, const QString& ventaId) const {
    return _seleccion == id && _borrador && _borrador->id == ventaId;
}

// Takes a function that makes the task, not a task, so the action starts only when `_operar` calls
// it. With no `_operar` set the request is dropped.
void ControladorPantallasRestaurante::operar(std::function<QCoro::Task<>(ControladorPantallasRestaurante&)> accion) {
    if (!_operar) return;
    QPointer<ControladorPantallasRestaurante> yo(this);
    _operar([yo, accion]() -> QCoro::Task<> {
        if (!yo) return ninguna();
        return accion(*yo);
    });
}

// --- Round --------------------------------------------------------------------------------

QCoro::Task<> ControladorPantallasRestaurante::agregarProducto() {
    if (!_seleccion || !_borrador || _enviando) co_return;
    QPointer<ControladorPantallasRestaurante> yo(this);
    const QString id = *_seleccion;
    // Both ids are noted before the two dialogs open, to be compared with the selection and the
    // draft once they close.
    const QString ventaId = _borrador->id;
    QWidget* donde = contexto ? contexto() : nullptr;
    ApiCaja* api = _servicio.api();
    auto eleccion = elegirProductoRonda(donde, api, _reloj);
    const std::optional<Json> articulo = co_await std::move(eleccion);
    if (!yo || !articulo || !estaMostrada()) co_return;
    // The parent widget is asked for again, as the one obtained before the first dialog may have
    // been replaced while it was open.
    donde = contexto ? contexto() : nullptr;
    auto modificadores = seleccionarModificadoresPOS(donde, api, *articulo, {});
    const std::optional<Json> seleccion = co_await std::move(modificadores);
    // Another order or a new round meanwhile: this product belongs to neither.
    if (!yo || !seleccion || !estaMostrada() || !_sigue(id, ventaId) || _enviando) co_return;
    _borrador->agregar(*articulo, miembro(*seleccion, "opciones"), enteroTruncado(miembro(*seleccion, "recargo")),
                       textoCampo(miembro(*seleccion, "etiqueta")));
    emit cambio();
    // The screen is told first and the write follows, so the new line does not wait for the
    // keychain. If the write fails the exception reaches the caller with the line already in the
    // draft.
    const Venta venta = *_borrador;
    auto guardado = guardarRonda(id, venta);
    co_await std::move(guardado);
}

QCoro::Task<> ControladorPantallasRestaurante::quitarLinea(std::size_t indice) {
    if (!_seleccion || !_borrador || _enviando || indice >= _borrador->lineas.size()) co_return;
    const QString id = *_seleccion;
    _borrador->lineas.erase(_borrador->lineas.begin() + std::ptrdiff_t(indice));
    emit cambio();
    const Venta venta = *_borrador;
    auto guardado = guardarRonda(id, venta);
    co_await std::move(guardado);
}

// Sends in two steps: a round already marked as sent is first settled with the journal, and only a
// true answer leads to the POST.
QCoro::Task<> ControladorPantallasRestaurante::enviarRonda() {
    if (!_seleccion || !_borrador || _borrador->lineas.empty()) co_return;
    QPointer<ControladorPantallasRestaurante> yo(this);
    const QString id = *_seleccion;
    auto resolucion = _resolverRondaMarcada(id);
    const bool enviar = co_await std::move(resolucion);
    if (!yo || !enviar) co_return;
    auto envio = _enviarBorrador(id);
    co_await std::move(envio);
}

QCoro::Task<bool> ControladorPantallasRestaurante::_resolverRondaMarcada(QString id) {
    // A round never handed to the back office is a new entry: a mark under
    // its key is another round's, and goes when this one is stored.
    if (!_enviando) co_return true;
    QPointer<ControladorPantallasRestaurante> yo(this);
    auto almacen = _servicio.api()->almacen();
    const QString clave = claveBorrador(id);
    const QString turno = _servicio.turno();
    // The draft on screen is the entry; refused as another operation under
    // its id, the seller may discard it (the lines stay, under a new round id).
    GuardadoDiario guardado;
    guardado.clave = clave;
    // The entry is built from the draft in memory, not read from the keychain; with the controller
    // or the draft gone there is none.
    guardado.leer = [yo, turno]() -> std::optional<Json> {
        if (!yo || !yo->_borrador) return std::nullopt;
        return yo->_borrador->guardar(turno);
    };
    // Name and total are fixed here because `presentar` may be called after the selection has
    // changed. Without loaded data the order's id serves as its name.
    const QString nombre = _detalle.datos ? nombrePedido(*_detalle.datos) : id;
    const std::int64_t total = _borrador ? _borrador->total() : 0;
    guardado.presentar = [nombre, total](const Json&, const std::optional<QString>& porque) {
        PendienteDiario p;
        p.descripcion = QStringLiteral("Comanda de ") + nombre + QStringLiteral(" por ") + pesos(Json(total));
        // Only the first letter is lowered, so that a table's name keeps its capitals: "Comanda de
        // Mesa 4" becomes "La comanda de Mesa 4".
        p.pregunta = QStringLiteral("La ") + p.descripcion.toLower().left(1) + p.descripcion.mid(1) +
                     QStringLiteral(" no quedó confirmada: ") + porque.value_or(QString()) +
                     QStringLiteral(", reenviarla no la registrará. Puedes descartarla.");
        return p;
    };
    guardado.descartar = [yo, id, almacen, clave]() -> QCoro::Task<> {
        // The draft's own id is passed, so this asks only whether the order is still selected with
        // a draft. If not, the stored entry is dropped; if so, its lines are kept under a new
        // round.
        if (!yo || !yo->_sigue(id, yo->_borrador ? yo->_borrador->id : QString())) {
            auto descarte = descartarAsiento(almacen, clave);
            co_await std::move(descarte);
            co_return;
        }
        auto nueva = yo->_descartarRonda(id);
        co_await std::move(nueva);
    };
    guardado.sigue = [yo] { return bool(yo); };
    guardado.reloj = _reloj;
    QWidget* donde = contexto ? contexto() : nullptr;
    auto recuperacion = recuperarAsiento(almacen, donde, std::move(guardado));
    const Recuperacion recuperada = co_await std::move(recuperacion);
    if (!yo || recuperada.fin != FinRecuperacion::Reenviar) co_return false;
    // The recovery may have taken a while: the order must still be selected and its draft must
    // have lines, since `_enviarBorrador` reads `_borrador` without checking it.
    co_return _sigue(id, _borrador ? _borrador->id : QString()) && !_borrador->lineas.empty();
}

// Needs a draft in `_borrador`; the `descartar` function above checks that before calling.
QCoro::Task<> ControladorPantallasRestaurante::_descartarRonda(QString id) {
    // The same lines under a new round id: a new entry under the same key.
    DatosVenta datos;
    datos.lineas = _borrador->lineas;
    _borrador = Venta(std::move(datos));
    // Cleared before `guardarRonda`, which stores this value: otherwise the new round would be
    // written as one already sent.
    _enviando = false;
    emit cambio();
    const Venta nueva = *_borrador;
    auto guardado = guardarRonda(id, nueva);
    co_await std::move(guardado);
}

QCoro::Task<> ControladorPantallasRestaurante::_enviarBorrador(QString id) {
    QPointer<ControladorPantallasRestaurante> yo(this);
    // One copy serves the journal entry, the POST and the later comparison of ids, so all three
    // speak of the same round.
    const Venta venta = *_borrador;
    // From here `agregarProducto` and `quitarLinea` do nothing, which keeps the lines equal to
    // those being sent. After a failure that is not final it stays true, and the next
    // `enviarRonda` goes through the recovery first.
    _enviando = true;
    emit cambio();
    // A copy of the service, so the send does not depend on the controller, which may be destroyed
    // during the await.
    RestaurantePOS servicio = _servicio;
    const QString vendedor = textoCampo(miembro(servicio.sesion(), "vendedorId"));
    AsientoDiario asiento = registroRonda(servicio.turno(), vendedor, id, venta.guardar(servicio.turno()));
    asiento.enviar = [servicio, id, venta]() { return enviarComoJson(servicio, id, venta); };
    std::exception_ptr fallo;
    bool ilegible = false;
    try {
        // The draft is stored marked "enviando" before the POST leaves.
        auto tarea = enviarAsiento(servicio.api()->almacen(), std::move(asiento));
        const EnvioAsiento enviado = co_await std::move(tarea);
        ilegible = enviado.ilegible();
    } catch (...) {
        fallo = std::current_exception();
    }
    if (fallo) {
        // Refused for good: the stored draft is editable again (the journal rewrote it).
        if (destinoTrasFallo(fallo) == DestinoPendiente::Borrar && yo && _sigue(id, venta.id)) {
            _enviando = false;
            if (estaMostrada()) emit cambio();
        }
        // The failure is passed on in every case, even with the controller gone, so the caller can
        // report it.
        std::rethrow_exception(fallo);
    }
    if (!yo) co_return;
    if (ilegible && avisar)
        avisar(QStringLiteral("Comanda enviada a cocina. ") + QString::fromUtf8(textoRespuestaIlegible));
    // The detail is brought up to date only if this round is still the one on screen; after a
    // change of order or round the view is refreshed instead, if it is shown.
    if (_sigue(id, venta.id)) actualizarDetalle();
    else if (estaMostrada()) refrescar();
}

// --- Other steps -----------------------------------------------------------------------------

QCoro::Task<> ControladorPantallasRestaurante::pedirCuenta(Json atencion) {
    QPointer<ControladorPantallasRestaurante> yo(this);
    // The id comes from the order that was passed in, not from the selection, which can change
    // while the request is running.
    const QString id = textoCampo(miembro(atencion, "id"));
    RestaurantePOS servicio = _servicio;
    auto tarea = servicio.pedirCuenta(id);
    co_await std::move(tarea);
    if (!yo) co_return;
    if (_seleccion == id) actualizarDetalle();
    else if (estaMostrada()) refrescar();
}

QCoro::Task<> ControladorPantallasRestaurante::cerrarMesaVacia(Json atencion) {
    QPointer<ControladorPantallasRestaurante> yo(this);
    const QString id = textoCampo(miembro(atencion, "id"));
    RestaurantePOS servicio = _servicio;
    auto tarea = servicio.cerrarMesaVacia(id);
    co_await std::move(tarea);
    if (!yo) co_return;
    // The table has just been closed, so its detail is cleared rather than updated.
    if (_seleccion == id) limpiarDetalle();
    else if (estaMostrada()) refrescar();
}

QCoro::Task<> ControladorPantallasRestaurante::marcarEntregado(Json atencion) {
    QPointer<ControladorPantallasRestaurante> yo(this);
    const QString id = textoCampo(miembro(atencion, "id"));
    RestaurantePOS servicio = _servicio;
    auto tarea = servicio.entregarRetiro(id);
    co_await std::move(tarea);
    if (!yo) co_return;
    if (_seleccion == id) limpiarDetalle();
    else if (estaMostrada()) refrescar();
}

QCoro::Task<> ControladorPantallasRestaurante::entregarLinea(Json linea) {
    QPointer<ControladorPantallasRestaurante> yo(this);
    const std::optional<QString> id = _seleccion;
    RestaurantePOS servicio = _servicio;
    auto tarea = servicio.entregarLinea(std::move(linea));
    co_await std::move(tarea);
    if (!yo) co_return;
    // `id` is tested first because two empty optionals compare equal: with nothing selected before
    // or after, the detail would be updated for no order.
    if (id && _seleccion == id) actualizarDetalle();
    else if (estaMostrada()) refrescar();
}

QCoro::Task<> ControladorPantallasRestaurante::mostrarCuenta(Json atencion, bool pagada) {
    QWidget* donde = contexto ? contexto() : nullptr;
    auto modal = mostrarCuentaPOS(donde, std::move(atencion), pagada);
    co_await std::move(modal);
}

QCoro::Task<> ControladorPantallasRestaurante::cobrar(Json atencion) {
    QPointer<ControladorPantallasRestaurante> yo(this);
    const QString id = textoCampo(miembro(atencion, "id"));
    RestaurantePOS servicio = _servicio;
    // The notice function is set on this copy only; `_servicio` keeps its own.
    servicio.avisar = avisar;
    QWidget* donde = contexto ? contexto() : nullptr;
    auto cobro = servicio.cobrarCuenta(donde, atencion);
    const bool registrado = co_await std::move(cobro);
    if (!registrado || !yo || !estaMostrada()) co_return;
    // `atencion` dates from before the payment, so the order is read again. If its "cerradaEn" is
    // still null the account stays open and the detail is updated; once it has a value the paid
    // account is shown.
    auto lectura = servicio.detalle(id);
    const Json fresca = co_await std::move(lectura);
    if (!yo || !estaMostrada()) co_return;
    if (miembro(fresca, "cerradaEn").is_null()) {
        if (_seleccion == id) actualizarDetalle();
        else refrescar();
        co_return;
    }
    donde = contexto ? contexto() : nullptr;
    auto modal = mostrarCuentaPOS(donde, fresca, true);
    // Waits for the modal to be closed, so the detail behind it is cleared only afterwards.
    co_await std::move(modal);
    if (!yo || !estaMostrada()) co_return;
    if (_seleccion == id) limpiarDetalle();
    else refrescar();
}

}  // namespace quindora
