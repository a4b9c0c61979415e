// Charging the sale on screen: from the pay button to the registered sale
// and the empty cart. The wizard's result is captured together with the exact
// body to send, and that capture reaches the keychain before any request, so
// a sale is registered at most once: its id travels in the body, the capture
// survives restarts and every retry sends the same bytes.
#pragma once

#include "cobro/cobro.h"
#include "diario/diario.h"
#include "red/sesion_caja.h"
#include "nucleo/json.h"
#include "nucleo/reloj.h"
#include "venta/venta.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QWidget;

namespace quindora {

class ControladorTurnoCaja;

// The payment wizard, as the sale screen calls it (the real one by default).
using ElegirCobro = std::function<QCoro::Task<std::optional<Json>>(
    QWidget* contexto, Venta venta, std::vector<MedioPago> medios, BuscarClientes buscarClientes, EnviarCobro enviar,
    std::optional<ReceptorFactura> receptorInicial, RevisarFactura revisarFactura, Reloj* reloj)>;

// The session's media as the wizard gets them: with an integrated terminal,
// card-machine media are hidden and one medium named "Tarjeta" (a copy of the
// first card medium) goes last.
std::vector<MedioPago> mediosParaCobrar(const SesionCaja& sesion);

inline constexpr const char* textoCobroPendiente = "El cobro quedó en Pendientes → Cobros por verificar.";

class CobroTurno : public QObject {
    Q_OBJECT
public:
    // Lives as long as the screen's controller (its child).
    explicit CobroTurno(ControladorTurnoCaja& turno, ElegirCobro elegir = {});

    // The pay action; run inside the screen's funnel.
    QCoro::Task<> cobrar();
    // The capture of the current sale paid as chosen.
    Json capturaDe(CobroElegido cobro) const;
    // Stores `nuevaCaptura` (none: the capture as it is), then sends it.
    // `presentar`: the wizard's card check view; none outside the wizard.
    QCoro::Task<std::optional<Json>> enviarCobro(PresentarVerificacion presentar = {},
                                                 std::optional<Json> nuevaCaptura = std::nullopt);
    // The cart's next state after a result; none changes nothing.
    QCoro::Task<> finalizar(std::optional<Json> resultado);
    void avisarVentaRegistrada(const Json& registrada);
    std::vector<MedioPago> mediosParaCobrar() const;

    QCoro::Task<std::vector<ReceptorFactura>> buscarClientes(QString texto);
    QCoro::Task<Json> revisarFactura();

private:
    // Before resending a stored capture that the back office refused with
    // "operacion_distinta": false when it must not be sent (declined, or
    // discarded by the seller).
    QCoro::Task<bool> _recuperarDistinta();
    // The sale capture as a journal entry: stored in the saved cart (with
    // `nuevaCaptura` when given), POSTed to "ventas" (or "cobros-manuales" for
    // a card charge), and how each answer ends it.
    AsientoDiario _asientoCaptura(std::optional<Json> nuevaCaptura);

    ControladorTurnoCaja& _turno;
    ElegirCobro _elegir;
};

// Gives the screen its pay action. The returned object belongs to `turno`.
CobroTurno* instalarCobro(ControladorTurnoCaja& turno, ElegirCobro elegir = {});

}  // namespace quindora
