// The shift close form's state and rules: the two counts against what the
// summary expects, their differences in whole pesos as shown, when a reason is
// asked for, and the body of the close. The dialog is `formularioCierre`
// (jornada.h).
#pragma once

#include "nucleo/json.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace quindora {

struct FormularioCierre {
    QString contado;          // counted cash, as typed
    QString terminalContado;  // counted card total, as typed
    QString motivo;
    Json esperado;  // expected cash
    Json terminal;  // card total registered

    // Starting values from the shift summary: the terminal count starts at "0"
    // unless some row was charged on a card machine, then it must be filled.
    static FormularioCierre desde(const Json& resumen);

    // Count − expected of a count that reads as an amount; none otherwise.
    std::optional<std::int64_t> diferenciaEfectivo() const;
    std::optional<std::int64_t> diferenciaTerminal() const;
    // "Diferencia en efectivo $ …" / "Diferencia en tarjeta $ …", shown only
    // with their difference.
    std::optional<QString> textoDiferenciaEfectivo() const;
    std::optional<QString> textoDiferenciaTerminal() const;
    // A reason is asked while a difference is not zero; one not shown counts
    // as zero.
    bool pideMotivo() const;

    // Field rules: format errors with the text shown under the field.
    static void reglaConteo(const QString& texto);
    void reglaMotivo(const QString& texto) const;

    // The close body {"contado", "terminalContado"[, "nota"]}: "nota" only
    // when a count differs. Throws the fields' format errors.
    Json resultado() const;
};

}  // namespace quindora
