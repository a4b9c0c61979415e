/*
 * Works out a return in two steps: quantities are priced in integer fixed point on top of what was
 * returned before, then the refund is split in whole pesos over the sale's refundable media. The
 * constructor keeps the lines that can still be returned and fills `cantidades`. The first
 * `avanzar` reads them, stores the requested lines and the refund, and fills `montos`; the second
 * checks that those amounts add up and builds the body. A value refused on either step arrives as
 * ErrorFormato and ends up in `error`.
 */
#include "devolucion.h"

#include "diario/operacion_pendiente.h"
#include "diseno/dialogos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"
#include "venta/venta.h"

#include <cmath>
#include <limits>

namespace quindora {

QString describirDevolucion(const Json& cuerpo) {
    return QStringLiteral("Devolución por ") + pesos(Json(sumaPagos(cuerpo)));
}

namespace {

// Sums and differences are taken in 128 bits and pinned here to the 64-bit limits, so extreme
// quantities or prices never wrap round to the other sign.
std::int64_t saturar(__int128 v) {
    if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// A medium's "disponible" cut to whole pesos (never below 0).
std::int64_t pesosDisponibles(const Json& medio) {
    return std::max<std::int64_t>(0, enteroTruncado(miembro(medio, "disponible")));
}

// Millionths back to a JSON number: integers exact, else a decimal.
Json deMillonesimas(std::int64_t m) {
    // 2'000'000 gives the integer 2, while 1'500'000 gives 1.5.
    if (m % 1'000'000 == 0) return m / 1'000'000;
    return static_cast<double>(m) / 1e6;
}

}  // namespace

// At a price of 100 with one unit returned before, two more refund the amount for 3 less the
// amount for 1: 300 - 100 = 200. Rounding only touches the running totals, so the parts cancel out
// to the amount of the whole.
std::int64_t reembolsoLinea(const Json& precio, std::int64_t previas, std::int64_t ahora) {
    const std::int64_t p = fijo::diezMilesimas(precio);
    const std::int64_t hasta = saturar(static_cast<__int128>(previas) + ahora);
    return saturar(static_cast<__int128>(fijo::importe(p, hasta)) - fijo::importe(p, previas));
}

// The result has one entry per medium, zeros included, so its indexes match the media. A refund of
// 5000 over media with 3000 and 4000 gives 3000 and 2000; a negative refund counts as 0.
std::vector<std::int64_t> repartirReembolso(std::int64_t reembolso, const std::vector<Json>& medios) {
    std::vector<std::int64_t> r;
    std::int64_t resto = std::max<std::int64_t>(0, reembolso);
    for (const auto& m : medios) {
        const std::int64_t parte = std::min(resto, pesosDisponibles(m));
        r.push_back(parte);
        resto -= parte;
    }
    return r;
}

ControladorDevolucion::ControladorDevolucion(Json comprobante, bool total, QObject* padre)
    : QObject(padre), _venta(std::move(comprobante)), _total(total) {
    // Returnable at the sale's own precision: a residue below a millionth
    // (0.0000004) could never be typed, so it is not offered.
    for (const auto& l : objetos(miembro(_venta, "lineas")))
        if (fijo::millonesimas(miembro(l, "disponible")) > 0) _lineas.push_back(l);
    if (_lineas.empty()) throw ErrorFormato(QStringLiteral("La venta ya se devolvió por completo."));
    _medios = objetos(miembro(_venta, "reembolsable"));
    // `cantidades` runs parallel to `_lineas`. A full return starts with all that is available, so
    // `avanzar` treats both kinds of return alike.
    for (std::size_t i = 0; i < _lineas.size(); ++i)
        cantidades.push_back(_total ? disponible(i) : QStringLiteral("0"));
}

// A back-office float such as 0.30000000000000004 is read at the sale's own
// precision, so returning all of it stays possible.
QString ControladorDevolucion::disponible(std::size_t linea) const {
    return fijo::texto(fijo::millonesimas(miembro(_lineas.at(linea), "disponible")));
}

// Goes through the same millionths as `disponible`, so the quantity shown to the user is also the
// highest one accepted.
Json ControladorDevolucion::_maximo(std::size_t linea) const {
    return deMillonesimas(fijo::millonesimas(miembro(_lineas.at(linea), "disponible")));
}

void ControladorDevolucion::validarCantidad(std::size_t linea, const QString& texto) const {
    cantidad(texto, {.entero = false, .minimo = 0, .maximo = _maximo(linea)});
}

// Whole pesos, never below 0: a negative "disponible" would refuse even 0
// ("entre 0 y -5") and a fraction can never be typed.
Json ControladorDevolucion::_tope(std::size_t medio) const { return pesosDisponibles(_medios.at(medio)); }

void ControladorDevolucion::validarMonto(std::size_t medio, const QString& texto) const {
    cantidad(texto, {.entero = true, .minimo = 0, .maximo = _tope(medio)});
}

void ControladorDevolucion::setError(std::optional<QString> error) {
    _error = std::move(error);
    emit errorCambiado();
}

// The state must be set before the signal, because the view rebuilds itself from it inside the
// emit. The error is cleared without `errorCambiado`; the rebuild refreshes the label.
void ControladorDevolucion::_irA(bool segundo) {
    _segundoPaso = segundo;
    _error.reset();
    emit pasoCambiado();
}

void ControladorDevolucion::atras() { _irA(false); }

std::optional<Json> ControladorDevolucion::avanzar() {
    setError(std::nullopt);
    try {
        if (!_segundoPaso) {
            Json solicitadas = Json::array();
            __int128 suma = 0;
            for (std::size_t i = 0; i < _lineas.size(); ++i) {
                const Json& l = _lineas[i];
                const Json c = cantidad(cantidades.at(i), {.entero = false, .minimo = 0, .maximo = _maximo(i)});
                const std::int64_t ahora = fijo::millonesimas(c);
                // A line left at 0 is not part of the return and is not sent.
                if (ahora == 0) continue;
                // Returned earlier is what was sold less what is still available: 5 sold with 3
                // available makes 2'000'000 millionths.
                const std::int64_t previas =
                    saturar(static_cast<__int128>(fijo::millonesimas(miembro(l, "cantidad"))) -
                            fijo::millonesimas(miembro(l, "disponible")));
                suma += reembolsoLinea(miembro(l, "precio"), previas, ahora);
                Json linea = Json::object();
                linea["lineaOrigen"] = miembro(l, "linea");
                linea["presentacionId"] = miembro(l, "presentacionId");
                linea["cantidad"] = c;
                solicitadas.push_back(std::move(linea));
            }
            if (solicitadas.empty()) throw ErrorFormato(QStringLiteral("Indica al menos una cantidad."));
            const std::int64_t total = saturar(suma);
            // With less room than the refund no split could ever add up:
            // say so here, where the quantities can still change.
            __int128 cubierto = 0;
            for (const auto& m : _medios) cubierto += pesosDisponibles(m);
            if (cubierto < total)
                throw ErrorFormato(QStringLiteral("Los medios de la venta permiten reembolsar hasta ") +
                                   pesos(Json(saturar(cubierto))) + QStringLiteral(" y el reembolso es ") +
                                   pesos(Json(total)) + QStringLiteral(". Indica cantidades menores."));
            // Must compare with the old `_reembolso` before it is overwritten below. Going back
            // and forward with the same refund keeps the amounts the user edited; a different
            // refund splits afresh.
            if (montos.empty() || total != _reembolso) {
                montos.clear();
                for (std::int64_t m : repartirReembolso(total, _medios)) montos.push_back(QString::number(m));
            }
            // Members change only from `montos` on, after the last possible refusal, and all of
            // them before `_irA`, whose signal makes the view read them.
            _reembolso = total;
            _solicitadas = std::vector<Json>(solicitadas.begin(), solicitadas.end());
            _irA(true);
            return std::nullopt;
        }
        Json pagos = Json::array();
        __int128 suma = 0;
        for (std::size_t i = 0; i < _medios.size(); ++i) {
            const QString texto = i < montos.size() ? montos[i] : QString();
            const Json m = cantidad(texto, {.entero = true, .minimo = 0, .maximo = _tope(i)});
            const std::int64_t v = m.is_number_integer() ? m.get<std::int64_t>() : 0;
            suma += v;
            if (v > 0) pagos.push_back({{"formaPagoId", miembro(_medios[i], "id")}, {"importe", v}});
        }
        // The amounts must match exactly: for a refund of 5000, 3000 + 1000 is refused.
        if (suma != _reembolso) throw ErrorFormato(QStringLiteral("La suma debe coincidir con el reembolso."));
        Json r = Json::object();
        r["ventaId"] = miembro(_venta, "id");
        r["lineas"] = Json::array();
        for (const auto& l : _solicitadas) r["lineas"].push_back(l);
        r["motivo"] = razon(motivo).toStdString();
        r["reponer"] = reponer;
        // A refund of 0 leaves no payments, and then the key is left out.
        if (!pagos.empty()) r["pagos"] = std::move(pagos);
        return r;
    } catch (const ErrorFormato& e) {
        // Only ErrorFormato becomes a message for the user; other exceptions pass on to the
        // caller.
        setError(e.mensaje());
        return std::nullopt;
    }
}

}  // namespace quindora
