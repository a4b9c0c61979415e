/*
 * Runs the cashier's sale actions, such as suspending a sale, recording cash movements or showing
 * receipts, from a string key. The controller's ejecutarAccion callback leads to ejecutar, which
 * looks the key up in a table of member functions and awaits the chosen one. Some actions work on
 * the controller's current sale and its API directly; the others go through one shared Jornada,
 * whose session is refreshed before each dispatch. The actions are coroutines or hand back a task,
 * so those that touch the controller after an await first check through a QPointer that this
 * object still exists.
 */
#include "venta/acciones_venta.h"

#include "cobro/jornada.h"
#include "cobro/suspendidas.h"
#include "foundation/api.h"
#include "foundation/codificacion.h"
#include "foundation/dialogos.h"
#include "foundation/errores.h"
#include "venta/turno.h"

#include <QPointer>
#include <QVBoxLayout>

namespace quindora {

// The controller is the QObject parent, so it deletes this object and the _turno reference stays
// valid for as long as the object is in use. A new action needs an entry in _tabla as well as its
// method.
AccionesVenta::AccionesVenta(ControladorTurnoCaja& turno) : QObject(&turno), _turno(turno) {
    _jornada = new Jornada(turno.api(), turno.sesion(), turno.almacen(), &turno.reloj(), this);
    QPointer<ControladorTurnoCaja> t(&turno);
    // Both callbacks hold QPointers, so a call that arrives after the controller or the Jornada is
    // gone does nothing.
    _jornada->avisar = [t](QString aviso) {
        if (t) t->setMensaje(aviso);
    };
    QPointer<Jornada> j(_jornada);
    _jornada->mostrarComprobante = [j](QWidget* contexto, Json documento) -> QCoro::Task<> {
        // This lambda is no coroutine itself: it returns a task made elsewhere, so no coroutine
        // frame depends on its capture. The empty task comes from a lambda without captures for
        // the same reason.
        if (!j) return []() -> QCoro::Task<> { co_return; }();
        return j->comprobante(contexto, std::move(documento));
    };
    _tabla = {
        {QStringLiteral("suspender"), &AccionesVenta::suspender},
        {QStringLiteral("retomar"), &AccionesVenta::retomar},
        {QStringLiteral("ingreso"), &AccionesVenta::ingreso},
        {QStringLiteral("retiro"), &AccionesVenta::retiro},
        {QStringLiteral("cerrar"), &AccionesVenta::cerrar},
        {QStringLiteral("ultimo"), &AccionesVenta::ultimo},
        {QStringLiteral("historial"), &AccionesVenta::historial},
        {QStringLiteral("ventas"), &AccionesVenta::ventas},
        {QStringLiteral("facturas"), &AccionesVenta::facturas},
    };
}

// An unknown key ends quietly without an error. An exception thrown inside an action is rethrown
// by the co_await and reaches whoever awaits this task.
QCoro::Task<> AccionesVenta::ejecutar(QString clave) {
    const auto it = _tabla.find(clave);
    if (it == _tabla.end()) co_return;
    // The Jornada received its session at construction, so it is given the controller's present
    // one before any action runs.
    _jornada->setSesion(_turno.sesion());
    auto tarea = (this->*(it->second))();
    co_await std::move(tarea);
}

// Asks for an optional reference, stores the sale as a draft and then starts a new sale. The order
// matters: if the request throws, nueva() is not reached and the current sale stays in place.
QCoro::Task<> AccionesVenta::suspender() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    QWidget* contexto = turno->contexto ? turno->contexto() : nullptr;
    // The text is shared by the field builder, its change handler and the result function, which
    // are moved into the dialog and run while this coroutine is suspended.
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
    auto dialogo = editar(contexto, QStringLiteral("Suspender venta"), std::move(construir),
                          [referencia] { return referencia->trimmed(); }, std::move(opciones));
    const std::optional<QString> r = co_await std::move(dialogo);
    // An empty reference is a valid answer and continues; only a missing optional stops here, with
    // the sale unchanged.
    if (!yo || !r) co_return;
    // The reference must be written before the sale is copied and serialized below, or the draft
    // would go out with the old one.
    turno->ventaEditable().referencia = *r;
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

// Loads a suspended sale into the controller. It refuses to start while the current sale has
// lines, because setVenta would replace them.
QCoro::Task<> AccionesVenta::retomar() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    if (!turno->venta().lineas.empty()) throw ErrorFormato(QStringLiteral("Cobra o suspende la venta actual."));
    QWidget* contexto = turno->contexto ? turno->contexto() : nullptr;
    auto dialogo = elegirSuspendida(contexto, turno->api(), &turno->reloj());
    const std::optional<Json> elegida = co_await std::move(dialogo);
    if (!yo || !elegida) co_return;
    turno->setVenta(Venta::leer(*elegida));
    turno->setRetomada(true);
    // Saving comes after both setters, so it runs with the sale and the resumed mark already in
    // place.
    auto guardado = turno->guardar();
    co_await std::move(guardado);
}

QCoro::Task<> AccionesVenta::ingreso() { return _movimiento(QStringLiteral("ingreso")); }
QCoro::Task<> AccionesVenta::retiro() { return _movimiento(QStringLiteral("retiro")); }

// Shared body of ingreso and retiro, which differ only in the type string. The message appears
// only when the Jornada reports that the movement was registered.
QCoro::Task<> AccionesVenta::_movimiento(QString tipo) {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    QPointer<QWidget> contexto = turno->contexto ? turno->contexto() : nullptr;
    auto tarea = _jornada->movimiento(contexto, tipo);
    const bool registrado = co_await std::move(tarea);
    if (yo && registrado) turno->setMensaje(QStringLiteral("Movimiento de efectivo registrado."));
}

// Needs a sale without lines and no capture in progress; otherwise it throws before a dialog
// opens.
QCoro::Task<> AccionesVenta::cerrar() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    if (!turno->venta().lineas.empty() || turno->captura())
        throw ErrorFormato(QStringLiteral("Cobra o suspende la venta antes de cerrar."));
    QPointer<QWidget> contexto = turno->contexto ? turno->contexto() : nullptr;
    auto tarea = _jornada->cerrar(contexto);
    const bool cerrado = co_await std::move(tarea);
    if (!yo || !cerrado) co_return;
    // The local copy lives in the coroutine frame, so the callback outlasts the await below even
    // if the controller is destroyed meanwhile.
    auto alCerrar = turno->parametros().alCerrarTurno;
    if (!alCerrar) co_return;
    auto siguiente = alCerrar();
    co_await std::move(siguiente);
}

// Fetches the document of the last sale and shows its receipt; without a last sale it does
// nothing.
QCoro::Task<> AccionesVenta::ultimo() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    const std::optional<QString> id = turno->ultimaVenta();
    if (!id) co_return;
    const QString ruta = QStringLiteral("documentos/") + QString::fromLatin1(segmento(*id));
    ApiCaja* api = turno->api();
    auto consulta = api->datos(ruta);
    Json documento = co_await std::move(consulta);
    // The fetch takes time, so the receipt is dropped if the controller is no longer shown. The
    // context widget is asked for only after this check, to get the current one.
    if (!yo || !turno->estaMostrada()) co_return;
    QPointer<QWidget> contexto = turno->contexto ? turno->contexto() : nullptr;
    auto dialogo = _jornada->comprobante(contexto, std::move(documento));
    co_await std::move(dialogo);
}

// This and the next two methods are plain functions that pass on the Jornada's task; they touch
// nothing once it has started, so they need no QPointer to this object.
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

// Creates the actions object and hooks it to the controller. The returned pointer is owned by the
// controller through the QObject parent, so the caller must not delete it.
AccionesVenta* instalarAcciones(ControladorTurnoCaja& turno) {
    auto* acciones = new AccionesVenta(turno);
    QPointer<AccionesVenta> guardado(acciones);
    turno.ejecutarAccion = [guardado](QString clave) -> QCoro::Task<> {
        if (!guardado) return []() -> QCoro::Task<> { co_return; }();
        return guardado->ejecutar(std::move(clave));
    };
    return acciones;
}

}  // namespace quindora
