/*
 * Copies of a RespuestaPendiente and its awaiters share one state, so the answer outlives
 * whichever goes first. Completing it stores the value, empties the waiting list and queues one
 * resume per coroutine on qApp; later awaits don't suspend.
 */
#include "cobro.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quindora::internos {

RespuestaPendiente::RespuestaPendiente() : _estado(std::make_shared<EstadoRespuesta>()) {}

void RespuestaPendiente::completar(std::optional<QString> valor) {
    if (_estado->completa) return;
    _estado->completa = true;
    _estado->valor = std::move(valor);
    for (auto h : std::exchange(_estado->esperando, {}))
        QMetaObject::invokeMethod(qApp, [h] { h.resume(); }, Qt::QueuedConnection);
}

bool RespuestaPendiente::Espera::await_ready() const noexcept { return estado->completa; }
void RespuestaPendiente::Espera::await_suspend(std::coroutine_handle<> h) { estado->esperando.push_back(h); }
std::optional<QString> RespuestaPendiente::Espera::await_resume() { return estado->valor; }

}  // namespace quindora::internos
