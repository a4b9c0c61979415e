#include "venta/acciones_venta.h"

#include "cobro/jornada.h"
#include "cobro/suspendidas.h"
#include "foundation/api.h"
#include "foundation/codificacion.h"
#include "foundation/dialogos.h"
#include "foundation/errores.h"
#include "foundation/valores.h"
#include "cobro/operacion_pendiente.h"
#include "restaurante/restaurante.h"
#include "venta/turno.h"

#include <QPointer>
#include <QVBoxLayout>

namespace quindora {

AccionesVenta::AccionesVenta(ControladorTurnoCaja& turno) : QObject(&turno), _turno(turno) {
    _jornada = new Jornada(turno.api(), turno.sesion(), turno.almacen(), &turno.reloj(), this);
    QPointer<ControladorTurnoCaja> t(&turno);
    _jornada->avisar = [t](QString aviso) {
        if (t) t->setMensaje(aviso);
    };
    _tabla = {
        {QStringLiteral("suspender"), &AccionesVenta::suspender},
        {QStringLiteral("retomar"), &AccionesVenta::retomar},
        {QStringLiteral("ingreso"), &AccionesVenta::ingreso},
        {QStringLiteral("retiro"), &AccionesVenta::retiro},
        {QStringLiteral("cerrar"), &AccionesVenta::cerrar},
        {QStringLiteral("retiro-restaurante"), &AccionesVenta::retiroRestaurante},
    };
}

QCoro::Task<> AccionesVenta::ejecutar(QString clave) {
    const auto it = _tabla.find(clave);
    if (it == _tabla.end()) co_return;
    _jornada->setSesion(_turno.sesion());
    auto tarea = (this->*(it->second))();
    co_await std::move(tarea);
}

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
    auto dialogo = editar(contexto, QStringLiteral("Suspender venta"), std::move(construir),
                          [referencia] { return referencia->trimmed(); }, std::move(opciones));
    const std::optional<QString> r = co_await std::move(dialogo);
    if (!yo || !r) co_return;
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
    auto guardado = turno->guardar();
    co_await std::move(guardado);
}

QCoro::Task<> AccionesVenta::ingreso() { return _movimiento(QStringLiteral("ingreso")); }
QCoro::Task<> AccionesVenta::retiro() { return _movimiento(QStringLiteral("retiro")); }

QCoro::Task<> AccionesVenta::_movimiento(QString tipo) {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    QPointer<QWidget> contexto = turno->contexto ? turno->contexto() : nullptr;
    auto tarea = _jornada->movimiento(contexto, tipo);
    const bool registrado = co_await std::move(tarea);
    if (yo && registrado) turno->setMensaje(QStringLiteral("Movimiento de efectivo registrado."));
}

QCoro::Task<> AccionesVenta::cerrar() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    if (!turno->venta().lineas.empty() || turno->captura())
        throw ErrorFormato(QStringLiteral("Cobra o suspende la venta antes de cerrar."));
    QPointer<QWidget> contexto = turno->contexto ? turno->contexto() : nullptr;
    auto tarea = _jornada->cerrar(contexto);
    const bool cerrado = co_await std::move(tarea);
    if (!yo || !cerrado) co_return;
    auto alCerrar = turno->parametros().alCerrarTurno;
    if (!alCerrar) co_return;
    auto siguiente = alCerrar();
    co_await std::move(siguiente);
}

QCoro::Task<> AccionesVenta::retiroRestaurante() {
    QPointer<AccionesVenta> yo(this);
    ControladorTurnoCaja* turno = &_turno;
    if (!turno->gastronomia() || turno->preparada() || turno->captura()) co_return;
    if (turno->venta().descuento) throw ErrorFormato(QStringLiteral("Quita el descuento antes de enviar el pedido."));
    QWidget* contexto = turno->contexto ? turno->contexto() : nullptr;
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
        auto dialogo = editar(contexto, QStringLiteral("Enviar como retiro"), std::move(construir),
                              [referencia] { return referencia->trimmed(); }, std::move(opciones));
        const std::optional<QString> r = co_await std::move(dialogo);
        if (!yo || !r || !turno->estaMostrada()) co_return;
        turno->ventaEditable().referencia = *r;
        turno->setRetiroPreparado(true);
        // From here a restart or a retry sends the same order again.
        auto guardado = turno->guardar();
        co_await std::move(guardado);
        if (!yo) co_return;
    } else if (!_retiroDistinto.isEmpty() && _retiroDistinto == turno->venta().id) {
        // Identical resends can never succeed: the seller may drop the send.
        const QString pregunta = QStringLiteral(
            "El back office tiene otro pedido con la referencia de este retiro: reenviarlo no lo registrará. "
            "Puedes descartar el envío y seguir con la venta.");
        auto preguntar = preguntarPendiente(contexto, pregunta, true);
        const EleccionPendiente eleccion = co_await std::move(preguntar);
        if (!yo || eleccion == EleccionPendiente::Cancelar) co_return;
        if (eleccion == EleccionPendiente::Descartar) {
            const QString descripcion = QStringLiteral("Envío como retiro por ") + pesos(turno->venta().total());
            const QString motivo = QStringLiteral("el back office tiene otro pedido con la misma referencia");
            auto confirmar = confirmarDescarte(contexto, descripcion, motivo);
            const bool descartar = co_await std::move(confirmar);
            if (!yo || !descartar) co_return;
            // The lines stay, under a new id the back office has not seen.
            Venta copia = turno->venta();
            copia.id = nuevoId();
            turno->setRetiroPreparado(false);
            std::exception_ptr falloGuardado;
            try {
                auto guardado = turno->guardar(copia);
                co_await std::move(guardado);
            } catch (...) {
                falloGuardado = std::current_exception();
            }
            if (!yo) co_return;
            if (falloGuardado) {
                turno->setRetiroPreparado(true);
                std::rethrow_exception(falloGuardado);
            }
            turno->setVenta(std::move(copia));
            _retiroDistinto.clear();
            turno->setMensaje(QStringLiteral("Se descartó el envío como retiro."));
            co_return;
        }
    }
    const Venta venta = turno->venta();
    RestaurantePOS servicio(turno->api(), turno->sesion());
    Json atencion;
    std::exception_ptr fallo;
    try {
        auto envio = servicio.enviarRetiro(venta);
        atencion = co_await std::move(envio);
    } catch (...) {
        fallo = std::current_exception();
    }
    if (fallo) {
        if (yo && esOperacionDistinta(fallo)) _retiroDistinto = venta.id;
        // Refused for good: the cart is the seller's again.
        if (yo && destinoTrasFallo(fallo) == DestinoPendiente::Borrar && turno->venta().id == venta.id) {
            turno->setRetiroPreparado(false);
            auto guardado = turno->guardar();
            co_await std::move(guardado);
        }
        std::rethrow_exception(fallo);
    }
    if (!yo) co_return;
    auto limpia = turno->nueva();
    co_await std::move(limpia);
    if (!yo) co_return;
    _retiroDistinto.clear();
    turno->setMensaje(nombrePedido(atencion) + QStringLiteral(" enviado a cocina."));
}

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
