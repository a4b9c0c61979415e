/*
 * Takes the sale on screen through its payment and moves the cart on according to the result.
 * cobrar is the entry point: without a stored capture it opens the wizard, which either runs
 * enviarCobro itself or hands back the choice to be sent; with one it skips the wizard and resends
 * what is stored. Both paths end in finalizar, which reads flags in the result to tell a pending
 * charge, a discarded one and a registered sale apart. The state they share is the controller's
 * cart: the sale, its capture and the preparada mark. Coroutines can outlast the screen, so
 * QPointers are tested after a wait before the controller is used again.
 */
#include "turno_cobro.h"

#include "cobro/cobro_asistente.h"
#include "cobro/cobro_tarjeta.h"
#include "cobro/factura.h"
#include "cobro/jornada.h"
#include "diario/diario.h"
#include "diario/operacion_pendiente.h"
#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "diseno/dialogos.h"
#include "diseno/diseno_pos_modal.h"
#include "diseno/navegador_pos.h"
#include "nucleo/codificacion.h"
#include "nucleo/errores.h"
#include "nucleo/tiempos.h"
#include "nucleo/valores.h"
#include "venta/panel_catalogo.h"
#include "turno.h"

#include <QLabel>
#include <variant>

namespace quindora {

namespace {

// Starting from Json::array() makes an empty vector an empty array; a default Json would stay
// null.
Json lista(std::vector<Json> elementos) {
    Json r = Json::array();
    for (auto& e : elementos) r.push_back(std::move(e));
    return r;
}

// The notice of a registered sale stays this long.
constexpr Milisegundos duracionAvisoVenta{3000};

}  // namespace

// With a terminal, cash plus two card-machine media come out as cash and "Tarjeta", the latter
// copied from the first of the two. Without one the list passes through unchanged.
std::vector<MedioPago> mediosParaCobrar(const SesionCaja& sesion) {
    std::vector<MedioPago> medios = objetos(miembro(sesion, "medios"));
    if (miembro(sesion, "terminalPago").is_null()) return medios;
    std::vector<MedioPago> r;
    std::optional<MedioPago> tarjeta;
    for (const auto& m : medios) {
        // A medium flagged both maquina and efectivo is left out: it fails this test and is not
        // taken as the card either.
        if (!bandera(m, "maquina"))
            r.push_back(m);
        else if (!tarjeta && !bandera(m, "efectivo"))
            tarjeta = m;
    }
    if (tarjeta) {
        (*tarjeta)["nombre"] = "Tarjeta";
        // Only the name was replaced, so the rest of the medium's fields still travel with the
        // payment. With no card medium in the session, nothing is added.
        r.push_back(*tarjeta);
    }
    return r;
}

CobroTurno::CobroTurno(ControladorTurnoCaja& turno, ElegirCobro elegir)
    : QObject(&turno), _turno(turno), _elegir(std::move(elegir)) {
    // An empty function selects the real wizard. The generic lambda forwards the eight ElegirCobro
    // arguments untouched and adds the invoice steps as a ninth, built anew at each call.
    if (!_elegir) _elegir = [](auto&&... datos) {
        return elegirCobro(std::forward<decltype(datos)>(datos)..., pasosFactura());
    };
}

// The qualified name is needed: inside the class the member hides the free function.
std::vector<MedioPago> CobroTurno::mediosParaCobrar() const { return quindora::mediosParaCobrar(_turno.sesion()); }

// The capture is the wizard's choice with the request body added under "datos". Keeping both lets
// a resend find the exact body as well as flags such as "manual" and the card details.
Json CobroTurno::capturaDe(CobroElegido cobro) const {
    Json captura = cobro;
    const Json& receptor = miembro(cobro, "receptorFactura");
    std::optional<Json> pagos = lista(objetos(miembro(cobro, "pagos")));
    Json datos = _turno.venta().preparar(_turno.turno(), pagos);
    // The recipient goes into the body only when it is an object, so a sale without an invoice has
    // no such key set here.
    if (receptor.is_object()) datos["receptorFactura"] = receptor;
    captura["datos"] = std::move(datos);
    return captura;
}

// Nothing is stored or sent here; the steps are closures that enviarAsiento receives. A given
// capture is written into the cart first, while without one the entry describes the capture
// already there.
AsientoDiario CobroTurno::_asientoCaptura(std::optional<Json> nuevaCaptura) {
    QPointer<CobroTurno> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    // The steps may run after the screen went away: they hold only this.
    QPointer<ControladorTurnoCaja> t(turno);
    ApiCaja* api = turno->api();
    // Taken by value now, so the body and the route below stay fixed even if the cart changes
    // before the steps run.
    const Json captura = nuevaCaptura ? *nuevaCaptura : turno->captura().value_or(Json::object());
    const bool manual = bandera(captura, "manual");
    // The entry is the capture inside the saved cart, under the sale's key.
    AsientoDiario asiento;
    asiento.clave = turno->clave();
    if (nuevaCaptura) {
        asiento.guardar = [t, nuevaCaptura]() -> QCoro::Task<> {
            if (!t) throw ErrorEstado(QStringLiteral("La venta ya no está en pantalla."));
            return t->carrito().setCaptura(nuevaCaptura);
        };
    } else {
        // The stored capture sent again: its marks are its own.
        asiento.guardada = true;
        // Saves the cart as it stands instead of setting the capture again.
        asiento.guardar = [t]() -> QCoro::Task<> {
            if (!t) throw ErrorEstado(QStringLiteral("La venta ya no está en pantalla."));
            return t->carrito().guardar();
        };
    }
    // Both the charge object and the controller must still exist for the entry to go on.
    asiento.sigue = [yo, t] { return yo && t; };
    asiento.enviar = [api, manual, datos = miembro(captura, "datos")]() -> QCoro::Task<Json> {
        // The captured body is const inside the lambda and may be needed for another send, so each
        // call moves from its own copy.
        std::optional<Json> cuerpo = datos;
        const QString ruta = manual ? QStringLiteral("cobros-manuales?integrado=1") : QStringLiteral("ventas");
        return api->datos(ruta, QStringLiteral("POST"), std::move(cuerpo));
    };
    // Any object is a registered sale (shown without its number when it has
    // none); a card charge is verified through its id.
    if (manual) asiento.legible = [](const Json& r) { return !textoCampo(miembro(r, "id")).isEmpty(); };
    asiento.alConfirmar = [t, manual]() -> QCoro::Task<> {
        // The mark concerns card charges alone; a plain sale is finished once it is registered.
        if (!t || !manual) co_return;
        // Registered: from here on a refusal no longer drops the capture.
        auto otra = t->carrito().setPreparada(true);
        co_await std::move(otra);
    };
    // A definitive refusal before the charge exists ends the capture; every
    // other failure keeps it for a retry with the same id and body.
    asiento.alRechazar = [t]() -> QCoro::Task<> {
        // With the charge already prepared the capture stays, since it is what leads back to that
        // charge.
        if (!t || t->preparada()) co_return;
        auto guardado = t->carrito().setCaptura(std::nullopt);
        co_await std::move(guardado);
    };
    // Once the card charge exists the capture is that charge's: resends that
    // can never succeed do not make it discardable.
    asiento.ajeno = [t] { return !t || t->preparada(); };
    return asiento;
}

// An empty result means there is nothing to finish now. Otherwise it is the registered sale, an
// "ilegible" marker, or for a card charge whatever its verification returned.
QCoro::Task<std::optional<Json>> CobroTurno::enviarCobro(PresentarVerificacion presentar,
                                                         std::optional<Json> nuevaCaptura) {
    QPointer<CobroTurno> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    ApiCaja* api = turno->api();
    // Copied before nuevaCaptura is moved away on the next line; the manual flag and the card
    // details are still needed after the send.
    const Json captura = nuevaCaptura ? *nuevaCaptura : turno->captura().value_or(Json::object());
    auto envio = enviarAsiento(turno->almacen(), _asientoCaptura(std::move(nuevaCaptura)));
    const EnvioAsiento enviado = co_await std::move(envio);
    if (!enviado) co_return std::nullopt;
    const bool manual = bandera(captura, "manual");
    if (enviado.ilegible()) {
        // Taken, unread: a sale is registered, a card charge waits to be verified.
        Json r{{"ilegible", true}};
        // "pendiente" steers finalizar to its first branch; without it an unread card charge would
        // be announced as a registered sale.
        if (manual) r["pendiente"] = true;
        co_return r;
    }
    // A plain sale is returned even if the screen is hidden by now, whereas a card charge still
    // needs a visible screen for its verification.
    if (!manual) co_return enviado.respuesta();
    // Nothing here clears the capture, so a later press of the pay button can take the charge up
    // again.
    if (!yo || !turno->estaMostrada()) co_return std::nullopt;
    Json cobro = enviado.respuesta();
    // The card details come from the capture and are joined to the answer before the verification
    // starts.
    cobro["tarjeta"] = miembro(captura, "tarjeta");
    OpcionesTarjeta opciones;
    opciones.presentar = std::move(presentar);
    QWidget* contexto = turno->contexto ? turno->contexto() : nullptr;
    const bool autoriza = bandera(turno->sesion(), "autorizaCaja");
    auto tarjeta = resolverTarjeta(contexto, api, std::move(cobro), autoriza, std::move(opciones));
    std::optional<Json> resultado = co_await std::move(tarjeta);
    co_return resultado;
}

QCoro::Task<> CobroTurno::cobrar() {
    QPointer<CobroTurno> yo(this);
    std::optional<Json> nuevaCaptura;
    if (!_turno.captura()) {
        // Per press: whether the wizard ran the send from its last step. The
        // wizard returns only once that send ended, and its failure comes
        // back from it unchanged.
        auto enviadoEnAsistente = std::make_shared<bool>(false);
        QWidget* contexto = _turno.contexto ? _turno.contexto() : nullptr;
        Venta venta = _turno.venta();
        std::vector<MedioPago> medios = mediosParaCobrar();
        BuscarClientes buscar = [yo](QString texto) -> QCoro::Task<std::vector<ReceptorFactura>> {
            if (!yo) throw ErrorEstado(QStringLiteral("La venta ya no está en pantalla."));
            return yo->buscarClientes(std::move(texto));
        };
        // The mark is set before anything can throw, so it records the attempt rather than its
        // success.
        EnviarCobro enviar = [yo, enviadoEnAsistente](CobroElegido c,
                                                      PresentarVerificacion p) -> QCoro::Task<std::optional<Json>> {
            *enviadoEnAsistente = true;
            if (!yo) throw ErrorEstado(QStringLiteral("La venta ya no está en pantalla."));
            return yo->enviarCobro(std::move(p), yo->capturaDe(std::move(c)));
        };
        // finalizar leaves the recipient of a discarded charge here, which saves typing the
        // invoice data again.
        std::optional<ReceptorFactura> receptor = _turno.receptorAnterior();
        RevisarFactura revisar = [yo]() -> QCoro::Task<Json> {
            if (!yo) throw ErrorEstado(QStringLiteral("La venta ya no está en pantalla."));
            return yo->revisarFactura();
        };
        // The local copy lives in the coroutine's frame, so the function outlasts this object if
        // the screen closes while the wizard is open.
        ElegirCobro elegir = _elegir;
        auto asistente = elegir(contexto, std::move(venta), std::move(medios), std::move(buscar), std::move(enviar),
                                std::move(receptor), std::move(revisar), &_turno.reloj());
        std::optional<Json> respuesta = co_await std::move(asistente);
        // An empty answer means there is nothing to send or finish, and the cart is left as it is.
        if (!yo || !respuesta) co_return;
        // The send already took place inside the wizard; going on to enviarCobro would send the
        // sale a second time.
        if (*enviadoEnAsistente) {
            auto fin = finalizar(std::move(respuesta));
            co_await std::move(fin);
            co_return;
        }
        nuevaCaptura = capturaDe(std::move(*respuesta));
    } else {
        // nuevaCaptura stays empty on this path, which tells enviarCobro to use the stored
        // capture.
        auto recuperar = _recuperarDistinta();
        if (!co_await std::move(recuperar) || !yo) co_return;
    }
    auto envio = enviarCobro({}, std::move(nuevaCaptura));
    std::optional<Json> resultado = co_await std::move(envio);
    if (!yo || !resultado) co_return;
    auto fin = finalizar(std::move(resultado));
    co_await std::move(fin);
}

// Hands the stored body to recuperarAsiento, with closures that show it and discard it, and
// returns true only if the outcome is to resend.
QCoro::Task<bool> CobroTurno::_recuperarDistinta() {
    QPointer<CobroTurno> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    // Once the card charge exists the capture is that charge's, not a new write.
    if (turno->preparada()) co_return true;
    QPointer<QWidget> contexto = turno->contexto ? turno->contexto() : nullptr;
    QPointer<ControladorTurnoCaja> t(turno);
    GuardadoDiario guardado;
    guardado.clave = turno->clave();
    // Reads the cart at the moment of the call, so a capture that has gone meanwhile gives no
    // entry.
    guardado.leer = [t]() -> std::optional<Json> {
        if (!t || !t->captura()) return std::nullopt;
        return miembro(*t->captura(), "datos");
    };
    // Copied now, so that presenting the entry does not depend on the sale still being on screen.
    const QString referencia = turno->venta().referencia;
    guardado.presentar = [referencia](const Json& datos, const std::optional<QString>& porque) {
        PendienteDiario p;
        p.descripcion = QStringLiteral("Venta por ") + pesos(Json(sumaPagos(datos)));
        p.motivo = referencia;
        const QString razon = porque.value_or(QString());
        // The reason starts a new sentence, so its first letter is raised: "caja cerrada" becomes
        // "Caja cerrada: reenviarla no la registrará."
        p.pregunta = QStringLiteral("Hay un cobro sin respuesta confirmada (") + p.descripcion +
                     QStringLiteral(").\n") + razon.left(1).toUpper() + razon.mid(1) +
                     QStringLiteral(": reenviarla no la registrará. Puedes descartarla.");
        return p;
    };
    // The cart stays under a new sale id, as after a discarded charge.
    guardado.descartar = [yo]() -> QCoro::Task<> {
        // Returns a task that does nothing. The inner lambda captures nothing, so its coroutine
        // does not depend on the temporary it came from.
        if (!yo) return []() -> QCoro::Task<> { co_return; }();
        return yo->finalizar(Json{{"descartar", true}});
    };
    guardado.sigue = [yo, t] { return yo && t; };
    guardado.reloj = &turno->reloj();
    auto recuperacion = recuperarAsiento(turno->almacen(), contexto, std::move(guardado));
    const Recuperacion recuperada = co_await std::move(recuperacion);
    co_return yo && recuperada.fin == FinRecuperacion::Reenviar;
}

// The flags are tested in order: "pendiente", then "descartar", and whatever is left counts as a
// registered sale. A result carrying both flags is therefore treated as pending.
QCoro::Task<> CobroTurno::finalizar(std::optional<Json> resultado) {
    if (!resultado) co_return;
    QPointer<CobroTurno> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    const Json r = *resultado;
    if (bandera(r, "pendiente")) {
        // The charge is now followed up from the pending list, so the cart is emptied for the next
        // sale.
        auto borrado = turno->nueva();
        co_await std::move(borrado);
        if (!yo) co_return;
        emit turno->catalogoPedido();
        QString aviso = QString::fromUtf8(textoCobroPendiente);
        if (bandera(r, "ilegible")) aviso += QLatin1Char(' ') + QString::fromUtf8(textoRespuestaIlegible);
        turno->setMensaje(aviso);
        turno->actualizarPendientes();
        co_return;
    }
    if (bandera(r, "descartar")) {
        // Read before the cart is changed below, since that change resets the capture holding the
        // recipient.
        const Json captura = turno->captura().value_or(Json::object());
        const Json& receptor = miembro(miembro(captura, "datos"), "receptorFactura");
        std::optional<Json> anterior = receptor.is_object() ? std::optional<Json>(receptor) : std::nullopt;
        if (turno->retomada()) {
            // The suspended copy under the old id would let the same goods
            // be resumed and charged again once the next attempt is paid.
            const QString ruta = QStringLiteral("borradores/") + QString::fromLatin1(segmento(turno->venta().id));
            Solicitud solicitud;
            solicitud.metodo = QStringLiteral("DELETE");
            ApiCaja* api = turno->api();
            // Must come before the new Venta is made: the route is built from the old sale id.
            auto borrado = api->solicitar(ruta, std::move(solicitud));
            co_await std::move(borrado);
            if (!yo) co_return;
        }
        // Fetched after the wait above, so the lines copied are those of the cart as it is now.
        const Venta& actual = turno->venta();
        DatosVenta datos;  // no id: the next attempt is another sale for the back office
        datos.atencionBellezaId = actual.atencionBellezaId;
        datos.descuento = actual.descuento;
        datos.lineas = actual.lineas;
        datos.referencia = actual.referencia;
        // The new sale and the cleared marks go in as one change, so the old capture is not stored
        // beside the new sale. The lambda refers to locals of this frame, which last until the
        // wait below is over.
        auto guardado = turno->carrito().cambiar([&](EstadoCarrito& e) {
            e.venta = Venta(std::move(datos));
            e.receptorAnterior = std::move(anterior);
            e.retomada = false;
            e.captura.reset();
            e.preparada = false;
        });
        co_await std::move(guardado);
        if (!yo) co_return;
        // A result with both "cancelado" and "terminal" shows the cancel message.
        if (bandera(r, "cancelado"))
            turno->setMensaje(QStringLiteral("Cobro cancelado. La venta se conserva."));
        else if (bandera(r, "terminal"))
            turno->setMensaje(QStringLiteral("La terminal no confirmó el cobro. La venta se conserva."));
        else
            turno->setMensaje(QStringLiteral("Carrito disponible para volver a cobrar."));
        co_return;
    }
    // The sale is kept as the last one before nueva empties the cart.
    auto ultima = turno->guardarUltimaVenta(r);
    co_await std::move(ultima);
    if (!yo) co_return;
    bool borrado = true;
    // From here a failure concerns only the clearing of the cart; letting it out would make a
    // registered sale look like a failed one.
    try {
        auto nueva = turno->nueva();
        co_await std::move(nueva);
    } catch (...) {
        borrado = false;
    }
    if (!yo) co_return;
    if (!borrado) {
        // The sale is registered: the seller sees that. The keychain keeps the
        // capture, and the next start resends it and gets the same sale back.
        turno->carrito().cambiarSinGuardar([](EstadoCarrito& e) {
            e.venta = Venta();
            e.receptorAnterior.reset();
            e.retomada = false;
            e.captura.reset();
            e.preparada = false;
        });
    }
    emit turno->catalogoPedido();
    avisarVentaRegistrada(r);
    turno->actualizarPendientes();
    ApiCaja* api = turno->api();
    // The order of the tests matters: catalogo() is reached only once catalogoCreado() has said
    // yes. With an active local session the favourites are not asked for here.
    const bool local = api && api->catalogoCreado() && api->catalogo().sesionActiva();
    if (!local && turno->panel()) turno->panel()->actualizarFavoritos();
}

void CobroTurno::avisarVentaRegistrada(const Json& registrada) {
    if (!_turno.estaMostrada()) return;
    _turno.setEsperaAviso(nullptr);
    // An answer without its number is still a registered sale.
    const QString numero = textoCampo(miembro(registrada, "numero"));
    // Number 128 gives "Venta V-128 registrada."
    QString aviso = numero.isEmpty() ? QStringLiteral("Venta registrada.")
                                     : QStringLiteral("Venta V-") + numero + QStringLiteral(" registrada.");
    if (bandera(registrada, "ilegible")) aviso += QLatin1Char(' ') + QString::fromUtf8(textoRespuestaIlegible);
    _turno.setMensaje(aviso);
    QPointer<ControladorTurnoCaja> turno(&_turno);
    _turno.setEsperaAviso(_turno.reloj().programar(duracionAvisoVenta, [turno, aviso] {
        // The text is compared so that a message set in the meantime is not wiped by the timer of
        // this one.
        if (turno && turno->estaMostrada() && turno->mensaje() == aviso) turno->setMensaje(QString());
    }));
}

QCoro::Task<std::vector<ReceptorFactura>> CobroTurno::buscarClientes(QString texto) {
    ApiCaja* api = _turno.api();
    const QString ruta = QStringLiteral("clientes-factura?q=") + QString::fromLatin1(codificarFormulario(texto));
    auto tarea = api->solicitar(ruta);
    Resultado r = co_await std::move(tarea);
    // An answer that holds no Json gives an empty list, so the wizard sees it as no matches.
    const Json* valor = std::get_if<Json>(&r);
    std::vector<ReceptorFactura> filas = valor ? objetos(*valor) : std::vector<ReceptorFactura>{};
    co_return filas;
}

QCoro::Task<Json> CobroTurno::revisarFactura() {
    ApiCaja* api = _turno.api();
    Json cuerpo = Json::object();
    cuerpo["turnoId"] = _turno.turno().toStdString();
    // The lines come from the same preparar call that builds the charge's body, here without
    // payments.
    cuerpo["lineas"] = miembro(_turno.venta().preparar(_turno.turno()), "lineas");
    const QString ruta = QStringLiteral("factura/revisar");
    const QString metodo = QStringLiteral("POST");
    std::optional<Json> c = std::move(cuerpo);
    auto tarea = api->datos(ruta, metodo, std::move(c));
    Json r = co_await std::move(tarea);
    co_return r;
}

CobroTurno* instalarCobro(ControladorTurnoCaja& turno, ElegirCobro elegir) {
    auto* cobro = new CobroTurno(turno, std::move(elegir));
    // The controller's function holds a QPointer, so a call made after this object is gone does
    // nothing.
    QPointer<CobroTurno> guardado(cobro);
    turno.cobrar = [guardado]() -> QCoro::Task<> {
        if (!guardado) return []() -> QCoro::Task<> { co_return; }();
        return guardado->cobrar();
    };
    return cobro;
}

}  // namespace quindora
