/*
 * Turns the two typed counts of a shift close into differences in whole pesos against the amounts
 * of the summary. `desde` fills a form from that summary; the differences then decide which texts
 * are shown and whether a reason is due. While the seller types, a count that does not read as an
 * amount just yields no difference; `resultado` reads the same fields strictly and throws instead.
 */
#include "formulario_cierre.h"

#include "diseno/dialogos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <cmath>
#include <limits>

namespace quindora {

namespace {

// a − b in whole pesos as pesos() shows both (halves away from zero),
// saturating: the close compares what the seller sees, not the back office's
// decimals.
std::int64_t diferencia(const Json& a, const Json& b) {
    // Both sides are rounded before the subtraction: a count of 10000 against 9999.5 gives 10000 −
    // 10000 = 0, so no reason is asked for half a peso.
    return restarSaturado(enteroRedondeado(a), enteroRedondeado(b));
}

std::optional<std::int64_t> diferenciaConteo(const QString& conteo, const Json& registrado) {
    const auto c = cantidadValida(conteo);
    if (!c) return std::nullopt;
    return diferencia(*c, registrado);
}

std::optional<QString> textoDiferencia(const QString& etiqueta, std::optional<std::int64_t> d) {
    if (!d) return std::nullopt;
    return etiqueta + pesos(Json(*d));
}

}  // namespace

FormularioCierre FormularioCierre::desde(const Json& resumen) {
    FormularioCierre f;
    bool conMaquina = false;
    try {
        for (const auto& d : objetos(miembro(resumen, "detalle")))
            if (miembro(d, "maquina") == true) conMaquina = true;
    } catch (const FalloCaja&) {
    }
    f.terminalContado = conMaquina ? QString() : QStringLiteral("0");
    f.esperado = numero(miembro(resumen, "esperado"));
    f.terminal = numero(miembro(resumen, "terminal"));
    return f;
}

std::optional<std::int64_t> FormularioCierre::diferenciaEfectivo() const { return diferenciaConteo(contado, esperado); }

std::optional<std::int64_t> FormularioCierre::diferenciaTerminal() const {
    return diferenciaConteo(terminalContado, terminal);
}

std::optional<QString> FormularioCierre::textoDiferenciaEfectivo() const {
    return textoDiferencia(QStringLiteral("Diferencia en efectivo "), diferenciaEfectivo());
}

std::optional<QString> FormularioCierre::textoDiferenciaTerminal() const {
    return textoDiferencia(QStringLiteral("Diferencia en tarjeta "), diferenciaTerminal());
}

bool FormularioCierre::pideMotivo() const {
    const auto a = diferenciaEfectivo();
    const auto b = diferenciaTerminal();
    return (a && *a != 0) || (b && *b != 0);
}

// Zero is a valid count, as with an empty drawer; the parsed amount is dropped, since only the
// throw matters here.
void FormularioCierre::reglaConteo(const QString& texto) { cantidad(texto, {.minimo = 0}); }

void FormularioCierre::reglaMotivo(const QString& texto) const {
    if (pideMotivo()) razon(texto);
}

Json FormularioCierre::resultado() const {
    Json r = Json::object();
    r["contado"] = cantidad(contado, {.minimo = 0});
    r["terminalContado"] = cantidad(terminalContado, {.minimo = 0});
    // The test of `pideMotivo` again, on the parsed amounts. With 50000 expected and 49000 counted
    // the difference is −1000 and the reason is required; a reason typed before the counts were
    // corrected is left out.
    if (diferencia(r["contado"], esperado) != 0 || diferencia(r["terminalContado"], terminal) != 0)
        r["nota"] = razon(motivo).toStdString();
    return r;
}

}  // namespace quindora
