// Document texts and queries: folio, list paths, the action menu and the
// printed copy. The views are in comprobante_vista.cpp.
#include "comprobante.h"

#include "nucleo/codificacion.h"
#include "nucleo/valores.h"
#include "venta/venta.h"

#include <QDateTime>
#include <QStringList>
#include <cmath>
#include <limits>

namespace quindora {

namespace {

bool presente(const Json& valor) { return !valor.is_null(); }

// More than six decimals is binary residue (0.30000000000000004): quantities
// are millionths, so such a value is written as its nearest millionth.
bool masDeSeisDecimales(const QString& t) {
    // An exponent form such as 1e-7 has no decimals to count, so it is treated as too long and
    // gets rewritten in millionths.
    if (t.contains(QLatin1Char('e')) || t.contains(QLatin1Char('E'))) return true;
    const qsizetype punto = t.indexOf(QLatin1Char('.'));
    // Counts the characters after the point: 1.500000 has six and passes, 0.30000000000000004 has
    // seventeen and does not. Text without a point never counts as too long.
    return punto >= 0 && t.size() - punto - 1 > 6;
}

// The quantity as the JSON wrote it: 2, 1.5, and 2.0 stays 2.0.
QString cantidadCopia(const Json& cantidad) {
    // Text is kept as received and a number goes through textoNumero. Anything else returns early
    // through textoCampo and skips the decimal rules below.
    QString t;
    if (cantidad.is_string())
        t = QString::fromStdString(cantidad.get<std::string>());
    else if (!cantidad.is_number())
        return textoCampo(cantidad);
    else
        t = QString::fromStdString(textoNumero(cantidad));
    // Rounds only when the text is too long, so 0.30000000000000004 prints as 0.3 while 1.50 sent
    // as text stays 1.50. A zero is left as it was written.
    if (masDeSeisDecimales(t.trimmed()) && numero(cantidad) != 0) return fijo::texto(fijo::millonesimas(cantidad));
    if (cantidad.is_number_float() && !t.contains(QLatin1Char('.'))) t += QStringLiteral(".0");
    return t;
}

// "^([vd])-(\d+)$" on ASCII digits, case-insensitive; no regex on typed text.
std::optional<std::pair<QString, QString>> folioBuscado(const QString& q) {
    // Three characters are the minimum: letter, hyphen and one digit. A bare "V-" is therefore not
    // a folio and is searched as plain text.
    if (q.size() < 3 || q.at(1) != QLatin1Char('-')) return std::nullopt;
    const QChar letra = q.at(0);
    QString tipo;
    if (letra == QLatin1Char('v') || letra == QLatin1Char('V'))
        tipo = QStringLiteral("venta");
    else if (letra == QLatin1Char('d') || letra == QLatin1Char('D'))
        tipo = QStringLiteral("devolucion");
    else
        return std::nullopt;
    // The digits stay text, so a very long number cannot overflow and leading zeros survive:
    // "v-0042" gives "0042" with "venta".
    const QString digitos = q.mid(2);
    for (QChar c : digitos)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    return std::make_pair(digitos, tipo);
}

}  // namespace

// Only the type "devolucion" gets "D-"; every other value reads as a sale, so sale number 15 is
// "V-15".
QString folio(const Json& documento) {
    const bool devolucion = miembro(documento, "tipo") == "devolucion";
    return QString::fromLatin1(devolucion ? "D-" : "V-") + textoCampo(miembro(documento, "numero"));
}

// Builds one of two paths. A shift's list takes the escaped shift id and ignores the search text;
// the general list takes the search and ignores facturasPendientes. Pages count from zero in both.
QString rutaHistorial(const ConsultaHistorial& c) {
    const QString pagina = QString::number(c.pagina);
    const QString limite = QString::number(filasPorPagina);
    if (c.delTurno) {
        QString ruta = QStringLiteral("turnos/") + QString::fromLatin1(segmento(c.turno)) +
                       QStringLiteral("/ventas?pagina=") + pagina + QStringLiteral("&limite=") + limite;
        if (c.facturasPendientes) ruta += QStringLiteral("&estadoFactura=pendiente_emision");
        return ruta;
    }
    const QString q = c.q.trimmed();
    const auto buscado = folioBuscado(q);
    // A recognised folio replaces the free search: "d-15" sends an empty q plus numero=15 and
    // tipo=devolucion. Any other text travels in q alone.
    ParametrosConsulta p{{QStringLiteral("q"), buscado ? QString() : q},
                         {QStringLiteral("pagina"), pagina},
                         {QStringLiteral("limite"), limite}};
    if (buscado) {
        p.emplace_back(QStringLiteral("numero"), buscado->first);
        p.emplace_back(QStringLiteral("tipo"), buscado->second);
    }
    return QStringLiteral("documentos?") + QString::fromLatin1(consulta(p));
}

// Compares what can still be returned with what was sold, line by line. With 3 sold and 2
// available, quedaAlgo is true and intacta false, so the rest can be returned but the sale no
// longer counts as untouched. A document without lines leaves anular true but devolvible false, so
// read anular only together with devolvible.
MenuComprobante menuComprobante(const Json& documento, bool autorizaCaja, const QString& turnoAbierto) {
    const auto lineas = objetos(miembro(documento, "lineas"));
    bool quedaAlgo = false;
    bool intacta = true;
    for (const auto& l : lineas) {
        // At the precision the returns wizard works in (millionths).
        const std::int64_t disponible = fijo::millonesimas(miembro(l, "disponible"));
        if (disponible > 0) quedaAlgo = true;
        if (disponible != fijo::millonesimas(miembro(l, "cantidad"))) intacta = false;
    }
    const Json& turno = miembro(documento, "turnoAbierto");
    MenuComprobante m;
    // A return needs the till's authorisation, a sale with something left, and a document whose
    // shift is the one open now. The string and empty checks keep a document without a shift from
    // matching when no shift is open.
    m.devolvible = autorizaCaja && turno.is_string() && !turnoAbierto.isEmpty() &&
                   textoCampo(turno) == turnoAbierto && miembro(documento, "tipo") == "venta" && quedaAlgo;
    m.anular = intacta;
    return m;
}

QString textoCopia(const Json& documento) {
    QStringList e;
    const Json& punto = miembro(documento, "punto");
    if (punto.is_string()) e << textoCampo(punto);
    const Json& factura = miembro(documento, "factura");
    const Json& receptor = miembro(factura, "receptor");
    // The invoice block needs both the invoice and its recipient to be objects; otherwise the copy
    // goes straight from the point of sale to the folio.
    if (factura.is_object() && receptor.is_object()) {
        e << QStringLiteral("Factura pendiente de emisión");
        e << textoCampo(miembro(receptor, "nombre")) + QStringLiteral(" · ") + textoCampo(miembro(receptor, "rut"));
        e << textoCampo(miembro(receptor, "giro")) + QStringLiteral(" · ") + textoCampo(miembro(receptor, "direccion")) +
                 QStringLiteral(", ") + textoCampo(miembro(receptor, "comuna"));
        e << QStringLiteral("Neto ") + pesos(miembro(factura, "neto")) + QStringLiteral(" · IVA ") +
                 pesos(miembro(factura, "iva")) + QStringLiteral(" · Exento ") + pesos(miembro(factura, "exento"));
    }
    e << folio(documento);
    e << fechaComprobante(miembro(documento, "fecha"));
    const Json& operador = miembro(documento, "operador");
    if (operador.is_string()) e << textoCampo(operador);
    for (const auto& l : objetos(miembro(documento, "lineas"))) {
        QString t = cantidadCopia(miembro(l, "cantidad")) + QStringLiteral(" × ") + textoCampo(miembro(l, "producto"));
        const Json& presentacion = miembro(l, "presentacion");
        if (presente(presentacion)) t += QStringLiteral(" · ") + textoCampo(presentacion);
        e << t + QStringLiteral("   ") + pesos(miembro(l, "importe"));
    }
    e << QStringLiteral("Total  ") + pesos(miembro(documento, "total"));
    for (const auto& p : objetos(miembro(documento, "pagos"))) {
        QString t = textoCampo(miembro(p, "medio")) + QStringLiteral("   ") + pesos(miembro(p, "importe"));
        const Json& recibido = miembro(p, "recibido");
        // Change is worked out here from the payment: 10000 received for an amount of 7500 gives
        // 2500. Payments without a received amount show no change.
        if (presente(recibido)) t += QStringLiteral(" · Vuelto ") + pesos(restaNumeros(recibido, miembro(p, "importe")));
        e << t;
    }
    return e.join(QLatin1Char('\n'));
}

QString fechaComprobante(const Json& valor) {
    if (valor.is_null()) return {};
    QString t = textoCampo(valor).trimmed();
    // Longer than any ISO date-time: not one, and not worth parsing.
    if (t.isEmpty() || t.size() > 64) return {};
    // Qt reads at most milliseconds: cut longer fractions (microseconds) to three digits.
    const int punto = t.indexOf(QLatin1Char('.'));
    if (punto > 0) {
        int fin = punto + 1;
        while (fin < t.size() && t.at(fin).isDigit() && t.at(fin).unicode() < 128) ++fin;
        // Cuts only the surplus digits, so a zone suffix survives: 10:20:30.123456Z becomes
        // 10:20:30.123Z.
        if (fin - punto - 1 > 3) t.remove(punto + 4, fin - punto - 4);
    }
    const QDateTime fecha = QDateTime::fromString(t, Qt::ISODateWithMs);
    // Unparsable text yields an empty string, which the detail view takes as a reason to omit the
    // date row. A text without a zone is read by Qt as local time, so the conversion below leaves
    // it unchanged.
    if (!fecha.isValid()) return {};
    return fecha.toLocalTime().toString(QStringLiteral("dd/MM/yyyy · HH:mm"));
}

QString textoCantidadDetalle(const Json& cantidad) {
    // At most six decimals, as every quantity of the register.
    QString t = fijo::texto(fijo::millonesimas(cantidad));
    // The screen shows a decimal comma, 1.5 becoming "Cant. 1,5", whereas the printed copy keeps
    // the point.
    t.replace(QLatin1Char('.'), QLatin1Char(','));
    return QStringLiteral("Cant. ") + t;
}

}  // namespace quindora
