// Charging a sale: the records the payment wizard and the card check hand
// around, and the callbacks the sale screen gives them.
#pragma once

#include "nucleo/json.h"
#include "nucleo/valores.h"

#include <QString>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QWidget;

namespace quindora {

// What the wizard collected: "receptorFactura" (invoices only), "manual",
// "tarjeta", "pagos" — keys in this order.
using CobroElegido = Json;
// One payment: "formaPagoId", "importe", "recibido" (cash media only).
using PagoVenta = Json;
// The invoice receiver: "rut", "nombre", "giro", "direccion", "comuna".
using ReceptorFactura = Json;
// A card charge as the back office returns it: "id", "estado", "proveedor", "tarjeta", "operador".
using CobroManual = Json;
// The card check's outcome: the registered sale, {"pendiente": true} or
// {"descartar": true, …}; no value means no decision.
using ResultadoTarjeta = Json;

// Delivers the card check's answer ("aprobado", "rechazado", "cancelar",
// "pendiente", "registrar", "reversado", or a terminal state).
using ResponderVerificacion = std::function<void(const QString& respuesta)>;
// Builds the card-check view; `subtitulo` is the wizard's step subtitle.
using ConstruirVerificacion =
    std::function<QWidget*(ResponderVerificacion responder, std::optional<QString> subtitulo)>;
// Shows such a view and awaits its first answer; none when it went away first.
using PresentarVerificacion = std::function<QCoro::Task<std::optional<QString>>(ConstruirVerificacion construir)>;
// The sale screen's send step: captures and sends the payment and runs the
// card check through `presentar`.
using EnviarCobro = std::function<QCoro::Task<std::optional<Json>>(CobroElegido cobro, PresentarVerificacion presentar)>;
// Customer search of the invoice steps.
using BuscarClientes = std::function<QCoro::Task<std::vector<ReceptorFactura>>(QString texto)>;
// The invoice pre-check; its answer carries "incidencias".
using RevisarFactura = std::function<QCoro::Task<Json>()>;

namespace internos {

struct EstadoRespuesta {
    bool completa = false;
    std::optional<QString> valor;
    std::vector<std::coroutine_handle<>> esperando;
};

// A one-time answer that a coroutine awaits: the first completion wins, and
// waiting code resumes from the event loop, never inside the handler that
// completed it.
class RespuestaPendiente {
public:
    RespuestaPendiente();
    bool completa() const { return _estado->completa; }
    // Ignored once complete.
    void completar(std::optional<QString> valor);

    struct Espera {
        std::shared_ptr<EstadoRespuesta> estado;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> h);
        std::optional<QString> await_resume();
    };
    Espera operator co_await() const { return {_estado}; }

private:
    std::shared_ptr<EstadoRespuesta> _estado;
};

}  // namespace internos
}  // namespace quindora
