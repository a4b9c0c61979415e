// Payment on account: the amounts form's state and rules, and the modal of
// the pre-bill and of the paid account. `RestaurantePOS::cobrarCuenta` runs
// the whole exchange (cuenta_restaurante.cpp).
#pragma once

#include "nucleo/json.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace quindora {

// 10 % of the consumption for a table, halves away from zero; 0 for take-away.
std::int64_t propinaSugerida(const Json& atencion, std::int64_t total);

// The state of one payment's form, whole pesos.
struct FormularioAbono {
    std::int64_t pendiente = 0;  // never below 0: an overpaid account has nothing pending
    std::int64_t propinaPagada = 0;
    std::optional<std::int64_t> propina;  // the account's fixed tip
    std::int64_t sugerida = 0;
    bool incluirSugerida = false;
    QString textoConsumo;
    QString textoPropina;

    static FormularioAbono desde(const Json& atencion, std::int64_t total, const std::vector<Json>& abonos);
    std::int64_t propinaCuenta() const;
    // Shown only while the tip is open and there is one to suggest.
    bool muestraSugerida() const { return !propina && sugerida > 0; }
    void marcarSugerida(bool incluir);
    // The new payment ("id", "turnoId", "formaPagoId", "consumo", "propina",
    // "propinaCuenta"); ErrorFormato "Revisa el abono y la propina pendientes."
    // when the amounts break a rule.
    Json resultado(const QString& turno, const QString& formaPagoId) const;
};

// The pre-bill ("Precuenta") or the paid account ("Cuenta pagada"), closed
// with "Cerrar" or Escape.
QCoro::Task<> mostrarCuentaPOS(QWidget* contexto, Json atencion, bool pagada);

}  // namespace quindora
