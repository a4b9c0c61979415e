// The order helpers the restaurant screens share and what they derive from
// an order (detail, totals, the payment form): pure readers of the back
// office's answers, apart from the screens that show them.
#include "cuenta_restaurante.h"
#include "detalle_restaurante.h"
#include "pantallas_restaurante.h"
#include "restaurante.h"

#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <cmath>

namespace quindora {

namespace {

// The comparison is between JSON values, so a state that is null or not a string matches no name
// instead of throwing.
bool es(const Json& linea, const char* estado) { return miembro(linea, "estado") == estado; }

// FormularioAbono::resultado gives this one text both for amounts it cannot read and for amounts
// out of range.
const QString textoRevisa = QStringLiteral("Revisa el abono y la propina pendientes.");

// A whole number of pesos as typed, or none.
std::optional<std::int64_t> enteroTexto(const QString& texto) {
    // An empty text, "12.5" or a number beyond 64 bits gives none, while " 300 " gives 300. A
    // minus sign passes here, so "-5" comes out as -5 and the caller has to refuse it.
    bool ok = false;
    const qlonglong n = texto.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return std::int64_t(n);
}

}  // namespace

// --- Helpers -----------------------------------------------------------------------------

QString nombrePedido(const Json& atencion) {
    const Json& mesa = miembro(atencion, "mesa");
    if (!mesa.is_null()) return textoCampo(mesa);
    return QStringLiteral("Retiro ") + textoCampo(miembro(atencion, "numero"));
}

QString estadoComanda(const Json& estado) {
    // get<std::string> throws on any other type, hence the check first. A state outside the five
    // below also ends as an empty text.
    if (!estado.is_string()) return {};
    const std::string e = estado.get<std::string>();
    if (e == "pendiente") return QStringLiteral("Recibido");
    if (e == "preparando") return QStringLiteral("En preparación");
    if (e == "listo") return QStringLiteral("Listo para entregar");
    if (e == "entregado") return QStringLiteral("Entregado");
    if (e == "anulado") return QStringLiteral("Anulado");
    return {};
}

// A line is dropped on "anulado" alone, so one with an unknown or null state still counts in the
// sums and in the buttons.
std::vector<Json> lineasVigentes(const Json& atencion) {
    std::vector<Json> salida;
    for (auto& linea : objetos(miembro(atencion, "lineas")))
        if (miembro(linea, "estado") != "anulado") salida.push_back(std::move(linea));
    return salida;
}

// Adds with sumarSaturado so that huge amounts stop at the limit instead of wrapping. An empty
// list gives 0.
std::int64_t sumaRestaurante(const std::vector<Json>& filas, const char* clave) {
    std::int64_t suma = 0;
    for (const auto& fila : filas) suma = sumarSaturado(suma, enteroTruncado(miembro(fila, clave)));
    return suma;
}

// Cancelled lines do not count: lines of 5000 and 3000, the second "anulado", give 5000.
std::int64_t consumoRestaurante(const Json& atencion) { return sumaRestaurante(lineasVigentes(atencion), "importe"); }

// Gathers once what botonesDetalle and the totals read, so they work from the same figures. The
// steps depend on each other: puedeAgregar needs cerrada and tienePropina, and estado needs
// listoParaEntregar.
ResumenDetalle resumirDetalle(const Json& atencion, const QString& vista, bool entregados,
                              const std::optional<Venta>& borrador) {
    ResumenDetalle r;
    r.vigentes = lineasVigentes(atencion);
    r.cerrada = !miembro(atencion, "cerradaEn").is_null();
    r.consumo = sumaRestaurante(r.vigentes, "importe");
    const std::vector<Json> abonos = objetos(miembro(atencion, "abonos"));
    r.abonadoConsumo = sumaRestaurante(abonos, "consumo");
    r.abonadoPropina = sumaRestaurante(abonos, "propina");
    const Json& propina = miembro(atencion, "propina");
    // A tip of 0 is a tip already set, unlike null, and so it also rules out adding products
    // below.
    r.tienePropina = !propina.is_null();
    r.propina = r.tienePropina ? enteroTruncado(propina) : 0;
    r.hayBorrador = borrador && !borrador->lineas.empty();
    const bool salon = vista == QLatin1String(vistaSalon);
    const bool retiros = vista == QLatin1String(vistaRetiros);
    // entregados matters for take-away orders alone, which take products only from the active
    // list. The accounts view takes none.
    r.puedeAgregar = (salon || (retiros && !entregados)) && !r.cerrada && !r.tienePropina;
    if (retiros) {
        bool algunoListo = false;
        bool todos = true;
        // This needs one ready line as well as no unfinished one: "listo" with "entregado" is
        // true, "entregado" twice is false because nothing is left to hand over, and "listo" with
        // "preparando" is false.
        for (const auto& l : r.vigentes) {
            algunoListo = algunoListo || es(l, "listo");
            todos = todos && (es(l, "listo") || es(l, "entregado"));
        }
        r.listoParaEntregar = algunoListo && todos;
    }
    bool todosEntregados = true;
    bool enPreparacion = false;
    for (const auto& l : r.vigentes) {
        todosEntregados = todosEntregados && es(l, "entregado");
        enPreparacion = enPreparacion || !es(l, "pendiente");
    }
    if (r.vigentes.empty()) r.estado = QStringLiteral("Sin productos vigentes");
    else if (r.listoParaEntregar) r.estado = QStringLiteral("Listo para entregar");
    else if (todosEntregados) r.estado = QStringLiteral("Entregado");
    else if (enPreparacion) r.estado = QStringLiteral("En preparación");
    else r.estado = QStringLiteral("Recibido");
    return r;
}

std::vector<BotonMostrado> botonesDetalle(const Json& atencion, const ResumenDetalle& r, const QString& vista,
                                          bool enviando) {
    const bool salon = vista == QLatin1String(vistaSalon);
    const bool retiros = vista == QLatin1String(vistaRetiros);
    const bool cuentas = vista == QLatin1String(vistaCuentas);
    std::vector<BotonMostrado> b;
    // An order whose lines are all cancelled counts as empty too, but a draft with lines rules the
    // closing out.
    if (salon && !r.cerrada && r.vigentes.empty() && !r.hayBorrador)
        b.push_back({BotonDetalle::CerrarMesaVacia, QStringLiteral("Cerrar mesa vacía"), false, true});
    // The button goes away once precuentaEn is set. While a draft holds lines it stays in the
    // list, with its last value false.
    if (salon && !r.cerrada && !r.vigentes.empty() && miembro(atencion, "precuentaEn").is_null())
        b.push_back({BotonDetalle::PedirCuenta, QStringLiteral("Pedir cuenta"), false, !r.hayBorrador});
    if (r.puedeAgregar)
        b.push_back({BotonDetalle::EnviarACocina,
                     enviando ? QStringLiteral("Reintentar envío") : QStringLiteral("Enviar a cocina"), true,
                     r.hayBorrador});
    if (retiros && r.listoParaEntregar && !r.hayBorrador)
        b.push_back({BotonDetalle::MarcarEntregado, QStringLiteral("Marcar entregado"), true, true});
    if (cuentas && !r.cerrada && !r.vigentes.empty()) {
        b.push_back({BotonDetalle::VerPrecuenta, QStringLiteral("Ver precuenta"), false, true});
        b.push_back({BotonDetalle::Cobrar, QStringLiteral("Cobrar"), true, true});
    }
    return b;
}

std::vector<FilaTotal> totalesDetalle(const ResumenDetalle& r, const QString& vista,
                                      const std::optional<Venta>& borrador) {
    const std::int64_t abonado = sumarSaturado(r.abonadoConsumo, r.abonadoPropina);
    // Consumption 20000 and tip 2000 with 15000 paid leave 7000. Nothing holds this at zero, so an
    // overpaid order gives a negative balance.
    const std::int64_t saldo = restarSaturado(sumarSaturado(r.consumo, r.propina), abonado);
    if (vista == QLatin1String(vistaSalon)) {
        const std::int64_t ronda = borrador ? borrador->total() : 0;
        // hayBorrador comes from the draft given to resumirDetalle, so both calls need the same
        // draft or label and amount disagree. With 12000 ordered and 3000 in the draft the row
        // shows 15000.
        return {{r.hayBorrador ? QStringLiteral("Total con productos por enviar") : QStringLiteral("Consumo"),
                 sumarSaturado(r.consumo, ronda), true}};
    }
    if (vista == QLatin1String(vistaRetiros)) {
        if (r.cerrada) return {{QStringLiteral("Pagado"), abonado, true}};
        return {{QStringLiteral("Saldo por cobrar"), saldo, true}};
    }
    std::vector<FilaTotal> filas{{QStringLiteral("Consumo"), r.consumo, false}};
    if (r.propina > 0) filas.push_back({QStringLiteral("Propina"), r.propina, false});
    filas.push_back({QStringLiteral("Abonado"), abonado, false});
    filas.push_back({QStringLiteral("Saldo por cobrar"), saldo, true});
    return filas;
}

// Unlike totalesDetalle, the paid row counts consumption without tips, and the tip row appears as
// soon as a tip is set, even at 0.
std::vector<FilaTotal> totalesCuenta(const Json& atencion, const ResumenDetalle& r) {
    std::vector<FilaTotal> filas{{QStringLiteral("Consumo"), r.consumo, false},
                                 {QStringLiteral("Abonado"), r.abonadoConsumo, false}};
    if (miembro(atencion, "propina").is_null()) return filas;
    filas.push_back({QStringLiteral("Propina"), r.propina, false});
    return filas;
}

// --- Draft -----------------------------------------------------------------------------

std::int64_t propinaSugerida(const Json& atencion, std::int64_t total) {
    // Only table orders get a suggestion, a tenth of the total: 12345 gives 1234.5 and so 1235.
    if (miembro(atencion, "mesa").is_null()) return 0;
    // std::round halves away from zero.
    return std::int64_t(std::llround(double(total) / 10.0));
}

FormularioAbono FormularioAbono::desde(const Json& atencion, std::int64_t total, const std::vector<Json>& abonos) {
    FormularioAbono f;
    // A line cancelled after a payment leaves the account overpaid: nothing
    // is pending then, so the account can still be closed.
    f.pendiente = std::max<std::int64_t>(0, restarSaturado(total, sumaRestaurante(abonos, "consumo")));
    f.propinaPagada = sumaRestaurante(abonos, "propina");
    const Json& propina = miembro(atencion, "propina");
    if (!propina.is_null()) f.propina = enteroTruncado(propina);
    f.sugerida = propinaSugerida(atencion, total);
    // The switch starts on only when the account already has a tip. Otherwise the suggestion waits
    // for marcarSugerida.
    f.incluirSugerida = f.propina.has_value();
    f.textoConsumo = QString::number(f.pendiente);
    // The field starts with what is left of the tip: 2000 set and 500 paid give "1500".
    f.textoPropina = QString::number(restarSaturado(f.propina.value_or(0), f.propinaPagada));
    return f;
}

// A tip already set on the account wins over the switch, so marcarSugerida cannot change it here.
std::int64_t FormularioAbono::propinaCuenta() const {
    if (propina) return *propina;
    return incluirSugerida ? sugerida : 0;
}

// Replaces whatever tip was typed, so that the field and propinaCuenta move together.
void FormularioAbono::marcarSugerida(bool incluir) {
    incluirSugerida = incluir;
    textoPropina = QString::number(incluir ? sugerida : 0);
}

// Checks the typed texts against the account and builds the payment, or throws ErrorFormato
// without changing the form.
Json FormularioAbono::resultado(const QString& turno, const QString& formaPagoId) const {
    const auto consumo = enteroTexto(textoConsumo);
    const auto propinaPago = enteroTexto(textoPropina);
    if (!consumo || !propinaPago) throw ErrorFormato(textoRevisa);
    // The most this payment may carry as tip. With no tip set and the switch off it is 0 minus the
    // tips paid, so a typed tip is refused.
    const std::int64_t porPagarPropina = restarSaturado(propinaCuenta(), propinaPagada);
    // A payment of zero passes only when nothing is pending, which is what lets an overpaid or
    // settled account be closed.
    const bool ceros = *consumo == 0 && *propinaPago == 0;
    if (*consumo < 0 || *propinaPago < 0 || *consumo > pendiente || *propinaPago > porPagarPropina ||
        (ceros && sumarSaturado(pendiente, porPagarPropina) > 0))
        throw ErrorFormato(textoRevisa);
    // Every call makes a new id, so asking twice for the result describes two different payments.
    return Json{{"id", nuevoId().toStdString()},
                {"turnoId", turno.toStdString()},
                {"formaPagoId", formaPagoId.toStdString()},
                {"consumo", *consumo},
                {"propina", *propinaPago},
                {"propinaCuenta", propinaCuenta()}};
}

}  // namespace quindora
