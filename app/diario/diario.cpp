#include "diario.h"

#include "nucleo/almacen_seguro.h"
#include "operacion_pendiente.h"

namespace quindora {

QCoro::Task<std::optional<Json>> enviarAsiento(std::shared_ptr<AlmacenSeguro> almacen, AsientoDiario asiento) {
    const QString clave = asiento.clave;
    // Stored before the send: a lost answer or a restart sends the same id again.
    if (asiento.guardar) {
        auto guardado = asiento.guardar();
        co_await std::move(guardado);
    } else if (!asiento.guardada) {
        auto escritura = almacen->escribir(clave, QString::fromStdString(asiento.valor.dump()));
        co_await std::move(escritura);
    }
    if (asiento.sigue && !asiento.sigue()) co_return std::nullopt;
    std::exception_ptr fallo;
    Json respuesta;
    try {
        auto tarea = asiento.enviar();
        respuesta = co_await std::move(tarea);
    } catch (...) {
        fallo = std::current_exception();
    }
    const bool rechazo = fallo && destinoTrasFallo(fallo) == DestinoPendiente::Borrar;
    const bool distinta = fallo && !rechazo && sinReenvioPosible(fallo);
    if (!fallo && asiento.alConfirmar) {
        auto paso = asiento.alConfirmar();
        co_await std::move(paso);
    } else if (rechazo && asiento.alRechazar) {
        auto paso = asiento.alRechazar();
        co_await std::move(paso);
    } else if (distinta && asiento.alMarcar) {
        auto paso = asiento.alMarcar(marcaSinReenvio(fallo));
        co_await std::move(paso);
    } else if (!fallo || (rechazo && !asiento.trasRechazo) || (distinta && asiento.distintaBorra)) {
        auto descarte = descartarAsiento(almacen, clave);
        co_await std::move(descarte);
    } else if (rechazo) {
        auto reescritura = almacen->escribir(clave, QString::fromStdString(asiento.trasRechazo->dump()));
        co_await std::move(reescritura);
    } else if (distinta) {
        auto marca = marcarAsiento(almacen, clave, marcaSinReenvio(fallo));
        co_await std::move(marca);
    }
    // Any other failure (network, time-out, 5xx, 401, 429) keeps the entry as stored.
    if (fallo) std::rethrow_exception(fallo);
    co_return respuesta;
}

QCoro::Task<std::optional<QString>> motivoAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave) {
    auto lectura = almacen->leer(claveDistinta(clave));
    const std::optional<QString> marca = co_await std::move(lectura);
    if (!marca) co_return std::nullopt;
    co_return motivoSinReenvio(*marca);
}

QCoro::Task<> descartarAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave) {
    auto borrado = almacen->borrar(clave);
    co_await std::move(borrado);
    auto marca = almacen->borrar(claveDistinta(clave));
    co_await std::move(marca);
}

QCoro::Task<> marcarAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave, QString marca) {
    auto escritura = almacen->escribir(claveDistinta(clave), std::move(marca));
    co_await std::move(escritura);
}

QCoro::Task<EleccionPendiente> recuperarODescartar(QPointer<QWidget> contexto, PendienteDiario pendiente,
                                                  std::function<bool()> sigue) {
    auto pregunta = preguntarPendiente(contexto.data(), pendiente.pregunta, pendiente.conDescartar);
    const EleccionPendiente eleccion = co_await std::move(pregunta);
    if (sigue && !sigue()) co_return EleccionPendiente::Cancelar;
    if (eleccion != EleccionPendiente::Descartar) co_return eleccion;
    if (!contexto) co_return EleccionPendiente::Cancelar;
    auto confirmacion = confirmarDescarte(contexto.data(), pendiente.descripcion, pendiente.motivo);
    const bool descartar = co_await std::move(confirmacion);
    co_return descartar ? EleccionPendiente::Descartar : EleccionPendiente::Cancelar;
}

}  // namespace quindora
