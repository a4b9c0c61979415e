// The field rules of the dialogs (quantities, amounts, required texts,
// reasons): pure checks of typed text, apart from the widgets that use them.
#include "dialogos.h"

#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <QRegularExpression>
#include <cmath>

namespace quindora {
namespace {

// A bound that is not a number counts as 0 in the range check.
double comoReal(const Json& n) { return n.is_number() ? n.get<double>() : 0.0; }

QString textoCota(const Json& n) { return QString::fromStdString(textoNumero(n)); }

}  // namespace

// --- Validators ------------------------------------------------------------

Json cantidad(const QString& texto, const OpcionesCantidad& opciones) {
    // Comma and point both serve as the decimal mark: "1,5" is read as 1.5, while "1,234.5" ends
    // up with two points and is rejected.
    const QString t = texto.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression entero(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]{1,6})?$"));
    const auto rechazo = [&] {
        return ErrorFormato(QStringLiteral("Ingresa un valor entre %1 y %2.")
                                .arg(textoCota(opciones.minimo), textoCota(opciones.maximo)));
    };
    // The patterns admit no sign or exponent and at most six decimals, so "-1" and "1e3" fail
    // before any conversion.
    if (!(opciones.entero ? entero : decimal).match(t).hasMatch()) throw rechazo();
    Json valor;
    double real = 0;
    bool leido = false;
    // Text without a point stays an integer in the Json: "12" gives 12, while "12.0" gives a real
    // number.
    if (!t.contains(QLatin1Char('.'))) {
        const qlonglong n = t.toLongLong(&leido);
        if (leido) {
            valor = std::int64_t(n);
            real = double(n);
        }
    }
    // Twenty nines, for example, overflow toLongLong and are read as a double, with its rounding.
    if (!leido) {
        // Fractions, and whole numbers too long for an integer.
        real = t.toDouble(&leido);
        valor = real;
    }
    // Both bounds are inclusive.
    if (!leido || !std::isfinite(real) || real < comoReal(opciones.minimo) || real > comoReal(opciones.maximo))
        throw rechazo();
    return valor;
}

// Checks against the default options and turns the rejection into an empty result, for callers
// that only need to know whether the text is usable.
std::optional<Json> cantidadValida(const QString& texto) {
    try {
        return cantidad(texto);
    } catch (const ErrorFormato&) {
        return std::nullopt;
    }
}

QString requerido(const QString& texto) {
    // Only empty text fails; anything else comes back exactly as typed, spaces included.
    if (texto.isEmpty()) throw ErrorFormato(QStringLiteral("Completa este campo."));
    return texto;
}

QString razon(const QString& texto) {
    const QString t = texto.trimmed();
    // The length is taken after trimming, so surrounding spaces do not help to reach 3, and the
    // trimmed text is what the caller gets.
    if (t.size() < 3 || t.size() > 300)
        throw ErrorFormato(QStringLiteral("El motivo debe tener entre 3 y 300 caracteres."));
    return t;
}

}  // namespace quindora
