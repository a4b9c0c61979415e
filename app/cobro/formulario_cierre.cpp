#include "formulario_cierre.h"

#include "diseno/dialogos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <cmath>
#include <limits>

namespace quindora {

namespace {

// An amount as pesos() shows it: whole pesos, halves away from zero. The
// close compares what the seller sees, not the back office's decimals.
std::int64_t pesosMostrados(const Json& valor) {
    const Json n = numero(valor);
    if (n.is_number_unsigned()) {
        const auto u = n.get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                          : std::int64_t(u);
    }
    if (n.is_number_integer()) return n.get<std::int64_t>();
    const double d = std::round(n.get<double>());
    if (!std::isfinite(d)) return 0;
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(d);
}

// a − b in whole pesos as both are shown, saturating.
std::int64_t diferencia(const Json& a, const Json& b) {
    const std::int64_t x = pesosMostrados(a), y = pesosMostrados(b);
    std::int64_t r;
    if (__builtin_sub_overflow(x, y, &r)) return y < 0 ? std::numeric_limits<std::int64_t>::max()
                                                         : std::numeric_limits<std::int64_t>::min();
    return r;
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

void FormularioCierre::reglaConteo(const QString& texto) { cantidad(texto, {.minimo = 0}); }

void FormularioCierre::reglaMotivo(const QString& texto) const {
    if (pideMotivo()) razon(texto);
}

Json FormularioCierre::resultado() const {
    Json r = Json::object();
    r["contado"] = cantidad(contado, {.minimo = 0});
    r["terminalContado"] = cantidad(terminalContado, {.minimo = 0});
    if (diferencia(r["contado"], esperado) != 0 || diferencia(r["terminalContado"], terminal) != 0)
        r["nota"] = razon(motivo).toStdString();
    return r;
}

}  // namespace quindora
