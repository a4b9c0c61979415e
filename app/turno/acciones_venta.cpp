/*
 * Runs the seller's actions on the sale screen, from discounts to closing the shift, each started
 * by a text key. instalarAcciones hooks an object of this class to the shift controller; a key
 * then reaches ejecutar, which finds the method in a table and awaits it. The controller owns the
 * state the actions share: the cart, the session and the screen widget, while a Jornada handles
 * cash movements, closing and receipts. Actions suspend on dialogs and requests, and the screen
 * can go away meanwhile, so they check a QPointer to themselves before using the controller again.
 * Errors thrown by an action go to whoever awaits it.
 */
#include "acciones_venta.h"

#include "cobro/cobro_tarjeta.h"
#include "cobro/jornada.h"
#include "cobro/suspendidas.h"
#include "red/api.h"
#include "nucleo/codificacion.h"
#include "diseno/dialogos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"
#include "diario/diario.h"
#include "diario/operacion_pendiente.h"
#include "restaurante/restaurante.h"
#include "atenciones_salon.h"
#include "pendientes_venta.h"
#include "turno.h"
#include "turno_cobro.h"

#include <QPointer>
#include <QVBoxLayout>

namespace quindora {

// The controller is the QObject parent of this object, and this object is the parent of the
// Jornada, so destroying the controller takes both along. That is what lets the actions use _turno
// as long as their own QPointer is set.
AccionesVenta::AccionesVenta(ControladorTurnoCaja& turno) : QObject(&turno), _turno(turno) {
    _jornada = new Jornada(turno.api(), turno.sesion(), turno.almacen(), &turno.reloj(), this);
    QPointer<ControladorTurnoCaja> t(&turno);
    // Holds a QPointer because a task of the Jornada may still report after the controller is
    // gone; the notice is then dropped.
    _jornada->avisar = [t](QString aviso) {
        if (t) t->setMensaje(aviso);
    };
    QPointer<Jornada> j(_jornada);
    _jornada->mostrarComprobante = [j](QWidget* contexto, Json documento) -> QCoro::Task<> {
        // With the Jornada gone, the caller gets a task that ends at once instead of a call
        // through a null pointer. The outer lambda is no coroutine: it only passes a task on, so
        // its capture is not read after a suspension.
        if (!j) return []() -> QCoro::Task<> { co_return; }();
        return j->comprobante(contexto, std::move(documento));
    };
    // The keys ejecutar accepts. A new action needs its entry here, or its key does nothing.
    _tabla = {
        {QStringLiteral("descuento"), &AccionesVenta::descuento},
        {QStringLiteral("atenciones-salon"), &AccionesVenta::atencionesSalon},
        {QStringLiteral("pendientes"), &AccionesVenta::pendientes},
        {QStringLiteral("cobros"), &AccionesVenta::cobros},
        {QStringLiteral("suspender"), &AccionesVenta::suspender},
        {QStringLiteral("retomar"), &AccionesVenta::retomar},
        {QStringLiteral("ingreso"), &AccionesVenta::ingreso},
        {QStringLiteral("retiro"), &AccionesVenta::retiro},
        {QStringLiteral("cerrar"), &AccionesVenta::cerrar},
        {QStringLiteral("retiro-restaurante"), &AccionesVenta::retiroRestaurante},
        {QStringLiteral("ultimo"), &AccionesVenta::ultimo},
        {QStringLiteral("historial"), &AccionesVenta::historial},
        {QStringLiteral("ventas"), &AccionesVenta::ventas},
        {QStringLiteral("facturas"), &AccionesVenta::facturas},
    };
}

// An unknown key ends without an error. The Jornada is given the controller's current session
// before each action, since the one it got in the constructor may have been replaced since then.
QCoro::Task<> AccionesVenta::ejecutar(QString clave) {
    const auto it = _tabla.find(clave);
    if (it == _tabla.end()) co_return;
    _jornada->setSesion(_turno.sesion());
    auto tarea = (this->*(it->second))();
    co_await std::move(tarea);
}

namespace {

// The take-away order lives in the saved sale; its marks live under this key.
QString claveRetiro(const ControladorTurnoCaja& turno) { return turno.clave() + QString::fromLatin1(sufijoRetiro); }

// False for "0" and for text that numero does not turn into a number, so an unfinished percentage
// does not yet call for a reason. The type is checked before the value is read as a double.
bool positivo(const QString& texto) {
    const Json n = numero(Json(texto.trimmed().toStdString()));
    return n.is_number() && n.get<double>() > 0.0;
}
}  // namespace

// Edits copies of the sale's percentage and reason in a dialog and writes the cart only when the
// dialog is accepted. Without a discount the fields start as "0" and empty.
QCoro::Task<> AccionesVenta::descuento() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    QWidget* contexto = turno->contexto ? turno->contexto() : nullptr;
    struct Valores {
        QString porcentaje;
        QString motivo;
    };
    // Shared by the form builder, the field callbacks and the function that builds the result.
    // They run while this coroutine is suspended, so they hold the values by shared pointer and
    // not by references into its frame.
    auto v = std::make_shared<Valores>();
    const auto& actual = turno->venta().descuento;
    v->porcentaje = actual ? textoCampo(miembro(*actual, "porcentaje")) : QStringLiteral("0");
    v->motivo = actual ? textoCampo(miembro(*actual, "motivo")) : QString();
    // One set of limits for both the field's rule and the final conversion, so that the form
    // cannot accept a percentage by other limits than the result does.
    const OpcionesCantidad limite{.entero = true, .minimo = 0, .maximo = 99};
    ConstructorContenido construir = [v, limite](std::function<void()>) -> QWidget* {
        auto* cuerpo = new QWidget;
        auto* caja = new QVBoxLayout(cuerpo);
        caja->setContentsMargins(0, 0, 0, 0);
        OpcionesEntrada porcentaje;
        porcentaje.key = QStringLiteral("campo-porcentaje");
        porcentaje.numero = true;
        porcentaje.regla = [limite](const QString& t) { cantidad(t, limite); };
        caja->addWidget(entrada(QStringLiteral("Porcentaje"), v->porcentaje,
                                [v](const QString& t) { v->porcentaje = t; }, std::move(porcentaje)));
        OpcionesEntrada motivo;
        motivo.key = QStringLiteral("campo-motivo");
        // Reads the percentage at the moment of the check, so the same empty reason passes with
        // "0" and goes through razon once the percentage is, say, "10".
        motivo.regla = [v](const QString& t) {
            if (positivo(v->porcentaje)) razon(t);
        };
        caja->addWidget(
            entrada(QStringLiteral("Motivo"), v->motivo, [v](const QString& t) { v->motivo = t; }, std::move(motivo)));
        return cuerpo;
    };
    OpcionesEditar opciones;
    opciones.accion = QStringLiteral("Guardar");
    opciones.confirmarConEnter = true;
    opciones.avanzarEnCampos = true;
    auto dialogo = editar(contexto, QStringLiteral("Descuento autorizado"), std::move(construir),
                          [v, limite] {
                              Json r = Json::object();
                              r["porcentaje"] = cantidad(v->porcentaje, limite);
                              // A percentage of 0 yields an object with "porcentaje" alone; a
                              // reason left in the field is not carried along.
                              if (positivo(v->porcentaje)) r["motivo"] = razon(v->motivo).toStdString();
                              return r;
                          },
                          std::move(opciones));
    const std::optional<Json> r = co_await std::move(dialogo);
    if (!yo || !r) co_return;
    const Json& porcentaje = (*r)["porcentaje"];
    // Zero means no discount, not a discount of zero: {"porcentaje": 0} becomes an empty optional
    // and clears the sale's discount, while 10 with its reason is stored as the whole object.
    // Other code can therefore test just whether the optional is set, as retiroRestaurante does.
    const bool cero = porcentaje.is_number() && porcentaje.get<double>() == 0.0;
    std::optional<Json> descuento = cero ? std::nullopt : std::optional<Json>(*r);
    // The lambda borrows the local value, which lives in this coroutine's frame while the write is
    // awaited, and moves it out, so it is good for one run only.
    auto guardado = turno->carrito().cambiar([&](EstadoCarrito& e) { e.venta.descuento = std::move(descuento); });
    co_await std::move(guardado);
}

// Turns a chosen salon service into a new sale that replaces the whole cart. Hence the conditions:
// no lines, no prepared sale and no capture under way, besides the "belleza" flag in the session.
// If one fails, the action ends silently.
QCoro::Task<> AccionesVenta::atencionesSalon() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    if (!bandera(turno->sesion(), "belleza") || !turno->venta().lineas.empty() || turno->preparada() ||
        turno->captura())
        co_return;
    QWidget* contexto = turno->contexto ? turno->contexto() : nullptr;
    auto dialogo = elegirAtencionSalon(contexto, turno->api());
    const std::optional<Json> fila = co_await std::move(dialogo);
    if (!yo || !fila) co_return;
    DatosVenta datos;
    // The appointment is optional in a row; without "citaId" the sale is not tied to one.
    const Json& cita = miembro(*fila, "citaId");
    if (!cita.is_null()) datos.atencionBellezaId = textoCampo(cita);
    // Cut to 60 characters, the same length the reference fields of suspender and
    // retiroRestaurante allow.
    datos.referencia = primerosCaracteres(textoCampo(miembro(*fila, "nombre")), 60);
    Venta venta(std::move(datos));
    // The row itself is added as the product of the line, with its "servicio" as the text.
    venta.agregar(*fila, Json::array(), 0, textoCampo(miembro(*fila, "servicio")));
    auto guardado = turno->carrito().setVenta(std::move(venta));
    co_await std::move(guardado);
}

// Opens the dialog of pending matters and gives it two callbacks: one queries them again, the
// other starts an action by key.
QCoro::Task<> AccionesVenta::pendientes() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    QPointer<ControladorTurnoCaja> t(turno);
    QWidget* contexto = turno->contexto ? turno->contexto() : nullptr;
    // The dialog may call this after the sale screen is gone. The lambda is no coroutine, so the
    // error is thrown by the call itself and not by awaiting the task.
    ConsultarPendientes consultar = [t]() -> QCoro::Task<Json> {
        if (!t) throw ErrorEstado(QStringLiteral("La venta ya no está en pantalla."));
        return t->consultarPendientes();
    };
    // Goes back through ejecutar, so an action started from the dialog gets the same table lookup
    // and session update as one started from the screen.
    AccionPendientes accion = [yo](QString clave) -> QCoro::Task<> {
        if (!yo) throw ErrorEstado(QStringLiteral("La venta ya no está en pantalla."));
        return yo->ejecutar(std::move(clave));
    };
    auto dialogo = pendientesVenta(contexto, turno->pendientes(), std::move(consultar), std::move(accion));
    co_await std::move(dialogo);
}

// Lists the shift's pending card charges, lets the seller pick one and resolves it. What follows
// depends on whether the charge belongs to the sale on screen or to another one.
QCoro::Task<> AccionesVenta::cobros() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    ApiCaja* api = turno->api();
    const QString ruta = QStringLiteral("cobros-manuales?turnoId=") + QString::fromLatin1(codificarFormulario(turno->turno()));
    auto consulta = api->solicitar(ruta);
    const Resultado respuesta = co_await std::move(consulta);
    const Json* valor = std::get_if<Json>(&respuesta);
    // An answer that holds no Json counts as an empty list and ends in the same message. Only
    // local values are used up to that throw, so it can come before the check that the screen
    // still exists.
    const std::vector<Json> filas = valor ? objetos(*valor) : std::vector<Json>{};
    if (filas.empty()) throw ErrorFormato(QStringLiteral("No hay cobros pendientes."));
    if (!yo || !turno->estaMostrada()) co_return;
    std::vector<std::pair<QString, QString>> opciones;
    for (const auto& fila : filas) {
        const QString etiqueta = textoCampo(miembro(fila, "operador")) + QStringLiteral(" · ") +
                                 pesos(numero(miembro(fila, "tarjeta"))) + QStringLiteral(" · ") +
                                 textoCampo(miembro(fila, "estado"));
        opciones.emplace_back(textoCampo(miembro(fila, "id")), etiqueta);
    }
    QWidget* contexto = turno->contexto ? turno->contexto() : nullptr;
    auto dialogo = elegir<QString>(contexto, QStringLiteral("Cobros pendientes"), std::move(opciones));
    const std::optional<QString> elegido = co_await std::move(dialogo);
    if (!yo || !elegido || !turno->estaMostrada()) co_return;
    Json cobro;
    // The dialog returns only the id; the full record is needed to resolve the charge. The id came
    // from these same rows, so one of them matches, and the first match wins.
    for (const auto& fila : filas)
        if (textoCampo(miembro(fila, "id")) == *elegido) {
            cobro = fila;
            break;
        }
    // A charge carries the id of its sale, so equal ids mean that it pays for the cart now on
    // screen.
    const bool actual = *elegido == turno->venta().id;
    OpcionesTarjeta opcionesTarjeta;
    opcionesTarjeta.carritoActual = actual;
    const bool autoriza = bandera(turno->sesion(), "autorizaCaja");
    // Asked for again because the widget obtained before the dialog may have been replaced or
    // destroyed during the wait.
    contexto = turno->contexto ? turno->contexto() : nullptr;
    auto tarea = resolverTarjeta(contexto, api, std::move(cobro), autoriza, std::move(opcionesTarjeta));
    const std::optional<Json> resultado = co_await std::move(tarea);
    if (!yo) co_return;
    CobroTurno* cobroTurno = turno->findChild<CobroTurno*>(QString(), Qt::FindDirectChildrenOnly);
    // For the sale on screen, the result finishes that sale, whatever it holds. For another sale,
    // a result with an "id" is a registered sale: it becomes the last sale and is announced,
    // leaving the cart alone. Otherwise the flags "cancelado" and "terminal" choose the message,
    // and no result gives none.
    if (actual && resultado) {
        if (cobroTurno) {
            auto fin = cobroTurno->finalizar(resultado);
            co_await std::move(fin);
        }
    } else if (resultado && !miembro(*resultado, "id").is_null()) {
        auto ultima = turno->guardarUltimaVenta(*resultado);
        co_await std::move(ultima);
        if (yo && cobroTurno) cobroTurno->avisarVentaRegistrada(*resultado);
    } else if (resultado && bandera(*resultado, "cancelado")) {
        turno->setMensaje(QStringLiteral("Cobro cancelado."));
    } else if (resultado && bandera(*resultado, "terminal")) {
        turno->setMensaje(QStringLiteral("La terminal devolvió el cobro sin aprobación."));
    }
    if (!yo) co_return;
    // Reached after a dialog closed without a result too, since the charge's state may have
    // changed while it was open.
    turno->actualizarPendientes();
}

// Stores the sale in the back office as a draft and then empties the cart. The order matters: if
// the request throws, the clearing is not reached and the sale stays on screen with its new
// reference.
QCoro::Task<> AccionesVenta::suspender() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    QWidget* contexto = turno->contexto ? turno->contexto() : nullptr;
    auto referencia = std::make_shared<QString>(turno->venta().referencia);
    ConstructorContenido construir = [referencia](std::function<void()>) -> QWidget* {
        OpcionesEntrada o;
        o.key = QStringLiteral("campo-referencia");
        o.largo = 60;
        return entrada(QStringLiteral("Referencia (opcional)"), *referencia,
                       [referencia](const QString& t) { *referencia = t; }, std::move(o));
    };
    OpcionesEditar opciones;
    opciones.accion = QStringLiteral("Suspender");
    opciones.confirmarConEnter = true;
    opciones.pausaEnter = &turno->reloj();  // the reference is optional: Enter alone sends the sale
    auto dialogo = editar(contexto, QStringLiteral("Suspender venta"), std::move(construir),
                          [referencia] { return referencia->trimmed(); }, std::move(opciones));
    const std::optional<QString> r = co_await std::move(dialogo);
    // An empty reference is a valid answer and goes on; only a missing value stops the action.
    if (!yo || !r) co_return;
    // Sent with the back office's copy; the keychain's is removed right after.
    turno->carrito().cambiarSinGuardar([&](EstadoCarrito& e) { e.venta.referencia = *r; });
    // Copied after the reference is set, so the body carries it. The address is built from the
    // sale's id, so another try for the same sale writes to the same draft.
    const Venta venta = turno->venta();
    const QString ruta = QStringLiteral("borradores/") + QString::fromLatin1(segmento(venta.id));
    const QString metodo = QStringLiteral("PUT");
    std::optional<Json> cuerpo = venta.guardar(turno->turno());
    ApiCaja* api = turno->api();
    auto envio = api->datos(ruta, metodo, std::move(cuerpo));
    co_await std::move(envio);
    if (!yo) co_return;
    auto limpia = turno->nueva();
    co_await std::move(limpia);
    if (!yo) co_return;
    turno->setMensaje(QStringLiteral("Venta suspendida."));
}

// Replaces the whole sale with the suspended one, which is why a cart with lines is refused first:
// its lines would be lost.
QCoro::Task<> AccionesVenta::retomar() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    if (!turno->venta().lineas.empty()) throw ErrorFormato(QStringLiteral("Cobra o suspende la venta actual."));
    QWidget* contexto = turno->contexto ? turno->contexto() : nullptr;
    auto dialogo = elegirSuspendida(contexto, turno->api(), &turno->reloj());
    const std::optional<Json> elegida = co_await std::move(dialogo);
    if (!yo || !elegida) co_return;
    auto guardado = turno->carrito().cambiar([&](EstadoCarrito& e) {
        // The sale and its "retomada" mark change in one cart write, so the saved cart does not
        // hold one without the other.
        e.venta = Venta::leer(*elegida);
        e.retomada = true;
    });
    co_await std::move(guardado);
}

QCoro::Task<> AccionesVenta::ingreso() { return _movimiento(QStringLiteral("ingreso")); }
QCoro::Task<> AccionesVenta::retiro() { return _movimiento(QStringLiteral("retiro")); }

// Shared by ingreso and retiro, which differ only in the type passed on. A result that tests false
// ends without a message; a movement registered with an unreadable answer still counts as
// registered, and the notice says both things.
QCoro::Task<> AccionesVenta::_movimiento(QString tipo) {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    QPointer<QWidget> contexto = turno->contexto ? turno->contexto() : nullptr;
    auto tarea = _jornada->movimiento(contexto, tipo);
    const EnvioAsiento registrado = co_await std::move(tarea);
    if (!yo || !registrado) co_return;
    QString aviso = QStringLiteral("Movimiento de efectivo registrado.");
    if (registrado.ilegible()) aviso += QLatin1Char(' ') + QString::fromUtf8(textoRespuestaIlegible);
    turno->setMensaje(aviso);
}

// Refuses to close while the cart has lines or a capture is under way. The callback that moves the
// program on runs only once the Jornada reports the shift as closed.
QCoro::Task<> AccionesVenta::cerrar() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    if (!turno->venta().lineas.empty() || turno->captura())
        throw ErrorFormato(QStringLiteral("Cobra o suspende la venta antes de cerrar."));
    QPointer<QWidget> contexto = turno->contexto ? turno->contexto() : nullptr;
    auto tarea = _jornada->cerrar(contexto);
    const bool cerrado = co_await std::move(tarea);
    if (!yo || !cerrado) co_return;
    // Copied into this coroutine's frame: the callback may replace the sale screen, and the copy
    // stays valid while its task runs, even if the controller that held the original is destroyed.
    auto alCerrar = turno->parametros().alCerrarTurno;
    if (!alCerrar) co_return;
    auto siguiente = alCerrar();
    co_await std::move(siguiente);
}

// Sends the cart to the kitchen as a take-away order, at most once. A new order asks for a name;
// one already marked "retiro preparado" goes through recovery instead. Both then build the same
// journal entry, send it and empty the cart. The mark and the sale's id let a later run recognise
// the order and send it again as the same one.
QCoro::Task<> AccionesVenta::retiroRestaurante() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    // What the journal's steps hold: they may run after the screen went away.
    QPointer<ControladorTurnoCaja> t(turno);
    if (!turno->gastronomia() || turno->preparada() || turno->captura()) co_return;
    if (turno->venta().descuento) throw ErrorFormato(QStringLiteral("Quita el descuento antes de enviar el pedido."));
    QWidget* contexto = turno->contexto ? turno->contexto() : nullptr;
    // A new order: its name, stored with "retiro preparado" as the journal's first step.
    std::optional<QString> nombreNuevo;
    if (!turno->retiroPreparado()) {
        auto referencia = std::make_shared<QString>(turno->venta().referencia);
        ConstructorContenido construir = [referencia](std::function<void()>) -> QWidget* {
            OpcionesEntrada o;
            o.key = QStringLiteral("campo-referencia");
            o.largo = 60;
            return entrada(QStringLiteral("Nombre o referencia (opcional)"), *referencia,
                           [referencia](const QString& t) { *referencia = t; }, std::move(o));
        };
        OpcionesEditar opciones;
        opciones.accion = QStringLiteral("Enviar a cocina");
        opciones.confirmarConEnter = true;
        opciones.pausaEnter = &turno->reloj();  // the name is optional: Enter alone sends the order
        auto dialogo = editar(contexto, QStringLiteral("Enviar como retiro"), std::move(construir),
                              [referencia] { return referencia->trimmed(); }, std::move(opciones));
        const std::optional<QString> r = co_await std::move(dialogo);
        if (!yo || !r || !turno->estaMostrada()) co_return;
        // From here on, a set value means a new order, even when the name is empty; a resend
        // leaves it unset.
        nombreNuevo = *r;
    } else {
        // A confirmed order: resent as it is, or, when the back office holds
        // another order under its id, discarded after the confirmation.
        const QString total = pesos(turno->venta().total());
        GuardadoDiario guardado;
        guardado.clave = claveRetiro(*turno);
        // The stored entry is the mark in the cart, so the id alone is enough to stand for it. No
        // mark, or no controller, means that there is nothing to recover.
        guardado.leer = [t]() -> std::optional<Json> {
            if (!t || !t->retiroPreparado()) return std::nullopt;
            return Json{{"id", t->venta().id.toStdString()}};
        };
        guardado.presentar = [total](const Json&, const std::optional<QString>& porque) {
            PendienteDiario p;
            p.descripcion = QStringLiteral("Envío como retiro por ") + total;
            const QString razon = porque.value_or(QString());
            // The reason opens the sentence, so its first letter is raised: "ya existe" would read
            // "Ya existe: reenviarlo no lo registrará."
            p.pregunta = razon.left(1).toUpper() + razon.mid(1) +
                         QStringLiteral(": reenviarlo no lo registrará. "
                                        "Puedes descartar el envío y seguir con la venta.");
            return p;
        };
        // The lines stay, under a new id the back office has not seen.
        guardado.descartar = [t]() -> QCoro::Task<> {
            if (!t) return []() -> QCoro::Task<> { co_return; }();
            return t->carrito().reemplazar([](EstadoCarrito& e) {
                // Changing the id and dropping the mark belong in one write. With the old id, the
                // next send would meet the same conflicting order; with the mark kept, it would be
                // treated as a resend.
                e.venta.id = nuevoId();
                e.retiroPreparado = false;
            });
        };
        guardado.sigue = [yo, t] { return yo && t; };
        guardado.reloj = &turno->reloj();
        auto recuperacion = recuperarAsiento(turno->almacen(), contexto, std::move(guardado));
        const Recuperacion recuperada = co_await std::move(recuperacion);
        if (!yo) co_return;
        // Discarding ends here with the lines still in the cart, ready for a new send. Only
        // Reenviar goes on to the send below; other outcomes end silently and leave the cart as it
        // is.
        if (recuperada.fin == FinRecuperacion::Descartado) {
            turno->setMensaje(QStringLiteral("Se descartó el envío como retiro."));
            co_return;
        }
        if (recuperada.fin != FinRecuperacion::Reenviar) co_return;
    }
    // A snapshot of the order. The typed name is not in the cart yet, as the journal's store step
    // writes it, so it is put into the copy too; the body sent and the saved sale then agree.
    Venta venta = turno->venta();
    if (nombreNuevo) venta.referencia = *nombreNuevo;
    RestaurantePOS servicio(turno->api(), turno->sesion());
    // The entry is the order inside the saved sale ("retiro preparado"); from
    // its store on, a restart or a retry sends the same order again.
    AsientoDiario asiento;
    asiento.clave = claveRetiro(*turno);
    if (nombreNuevo) {
        asiento.guardar = [t, r = *nombreNuevo]() -> QCoro::Task<> {
            // Throwing makes the store step fail instead of letting it pass for done when there is
            // no cart left to hold the order.
            if (!t) throw ErrorEstado(QStringLiteral("La venta ya no está en pantalla."));
            return t->carrito().cambiar([r](EstadoCarrito& e) {
                e.venta.referencia = r;
                e.retiroPreparado = true;
            });
        };
    } else {
        // A resend is already in the saved sale with its mark, so there is nothing to store before
        // sending.
        asiento.guardada = true;
    }
    asiento.sigue = [yo, t] { return yo && t; };
    // The service and the sale are captured by value, so the request does not depend on the screen
    // or on later changes to the cart.
    asiento.enviar = [servicio, venta]() mutable { return servicio.enviarRetiro(venta); };
    // The order is named from the answer; without a name it is still sent.
    asiento.legible = [](const Json& r) { return !textoCampo(miembro(r, "id")).isEmpty(); };
    asiento.alConfirmar = []() -> QCoro::Task<> { co_return; };  // the cart is emptied below
    // Refused for good: the cart is the seller's again.
    asiento.alRechazar = [t, id = venta.id]() -> QCoro::Task<> {
        // Lifts the mark only if the cart still holds the refused order; by then another sale may
        // have taken its place, and its mark must not be touched.
        if (!t || t->venta().id != id) co_return;
        auto guardado = t->carrito().setRetiroPreparado(false);
        co_await std::move(guardado);
    };
    auto envio = enviarAsiento(turno->almacen(), std::move(asiento));
    const EnvioAsiento enviado = co_await std::move(envio);
    // Without a confirmed send the cart is not emptied. If the mark is still there, the next run
    // takes the recovery path.
    if (!yo || !t || !enviado) co_return;
    bool borrado = true;
    // The order has already been sent, so a failure to clear the cart is kept as a flag; if it
    // left this method, it would look like a failed send.
    try {
        auto limpia = t->nueva();
        co_await std::move(limpia);
    } catch (...) {
        borrado = false;
    }
    if (!yo || !t) co_return;
    // Sent: the seller sees that. The keychain keeps the order's cart until
    // the next write of the cart replaces it; a start before that resends
    // it under its id and gets the same order back.
    if (!borrado) t->carrito().cambiarSinGuardar([](EstadoCarrito& e) { e = EstadoCarrito(); });
    // An unreadable answer cannot name the order, so the text is fixed. Otherwise the name comes
    // from the answer: without a table name and with take-away number 12, it reads "Retiro 12
    // enviado a cocina."
    if (enviado.ilegible())
        turno->setMensaje(QStringLiteral("Pedido enviado a cocina. ") + QString::fromUtf8(textoRespuestaIlegible));
    else
        turno->setMensaje(nombrePedido(enviado.respuesta()) + QStringLiteral(" enviado a cocina."));
}

// Fetches the document of the last sale afresh and shows its receipt. Without a last sale nothing
// happens, and if the screen is no longer shown when the answer arrives, no dialog opens.
QCoro::Task<> AccionesVenta::ultimo() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    const std::optional<QString> id = turno->ultimaVenta();
    if (!id) co_return;
    const QString ruta = QStringLiteral("documentos/") + QString::fromLatin1(segmento(*id));
    ApiCaja* api = turno->api();
    auto consulta = api->datos(ruta);
    Json documento = co_await std::move(consulta);
    if (!yo || !turno->estaMostrada()) co_return;
    QPointer<QWidget> contexto = turno->contexto ? turno->contexto() : nullptr;
    auto dialogo = _jornada->comprobante(contexto, std::move(documento));
    co_await std::move(dialogo);
}

// Like the two methods after it, not a coroutine: it hands over the Jornada's own task and touches
// nothing of this object after a wait, so it needs no check of its own.
QCoro::Task<> AccionesVenta::historial() {
    QPointer<QWidget> contexto = _turno.contexto ? _turno.contexto() : nullptr;
    return _jornada->historial(contexto);
}

QCoro::Task<> AccionesVenta::ventas() {
    QPointer<QWidget> contexto = _turno.contexto ? _turno.contexto() : nullptr;
    return _jornada->historial(contexto, true);
}

QCoro::Task<> AccionesVenta::facturas() {
    QPointer<QWidget> contexto = _turno.contexto ? _turno.contexto() : nullptr;
    return _jornada->historial(contexto, true, true);
}

// Creates the actions and sets the controller's two hooks. The controller owns the returned
// object; the hooks hold only QPointers, so they neither keep anything alive nor call into a
// destroyed object.
AccionesVenta* instalarAcciones(ControladorTurnoCaja& turno) {
    auto* acciones = new AccionesVenta(turno);
    QPointer<AccionesVenta> guardado(acciones);
    QPointer<ControladorTurnoCaja> t(&turno);
    turno.mostrarAtajos = [t] {
        if (!t) return;
        // The pointer is passed as a parameter because parameters are copied into the coroutine's
        // frame, while captures would die with this temporary lambda at the first suspension. The
        // task is not awaited by anyone, so its errors must be caught inside.
        [](QPointer<ControladorTurnoCaja> t) -> QCoro::Task<> {
            try {
                QWidget* contexto = t->contexto ? t->contexto() : nullptr;
                auto ayuda = mostrarAtajosVenta(contexto);
                co_await std::move(ayuda);
            } catch (...) {
                // Nowhere to show it: nothing to report.
            }
        }(t);
    };
    turno.ejecutarAccion = [guardado](QString clave) -> QCoro::Task<> {
        // With the actions gone, the caller still gets a task it can await, one that ends at once.
        if (!guardado) return []() -> QCoro::Task<> { co_return; }();
        return guardado->ejecutar(std::move(clave));
    };
    return acciones;
}

}  // namespace quindora
