/*
 * Keeps the state of one payment and decides which step the seller is on and which may follow. The
 * step list is not stored: pasosPara derives it from the chosen method, the combination, the
 * pending issues and the document kind, so a choice changes the route at once. The choice methods
 * update that state, ir enters a step, and avanzar and atras move along the derived list. At the
 * end construirCobro turns the state into JSON, and completar takes that result to mark the
 * payment as in progress.
 */
#include "controlador_cobro.h"

#include "cobro_opciones.h"
#include "diseno/dialogos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <algorithm>
#include <cmath>

namespace quindora::internos {
namespace {

const char* const clavesReceptor[] = {"rut", "nombre", "giro", "direccion", "comuna"};
// Upper bound that vuelto puts on the change.
constexpr std::int64_t maximoPesos = 999'999'999'999;

QString idDe(const Json& medio) { return textoCampo(miembro(medio, "id")); }

}  // namespace

std::vector<MedioPago> tarjetasDe(const std::vector<MedioPago>& medios) {
    std::vector<MedioPago> tarjetas;
    for (const auto& m : medios)
        if (bandera(m, "maquina") && !bandera(m, "efectivo")) tarjetas.push_back(m);
    return tarjetas;
}

// Receiver values are flattened to text here, so later reads of _receptor find strings whatever
// type the input had.
ControladorCobro::ControladorCobro(std::int64_t total, std::vector<MedioPago> medios,
                                   const std::optional<ReceptorFactura>& receptorInicial)
    : _total(total), _medios(std::move(medios)) {
    // Must come before front(), which is undefined on an empty vector.
    if (_medios.empty()) throw ErrorFormato(QStringLiteral("Configura los medios de pago de este punto en el ERP."));
    _medio = _medios.front();
    _recibido = QString::number(_total);
    _receptor = Json::object();
    if (receptorInicial && receptorInicial->is_object())
        for (const auto& [clave, valor] : receptorInicial->items()) _receptor[clave] = textoCampo(valor).toStdString();
}

// Order matters, since avanzar and atras go by position. Cash combined with a card on an invoice
// without issues gives pago, combinar, parte, efectivo, cliente, receptor; a plain machine payment
// gives just pago.
QStringList ControladorCobro::pasosPara(bool factura) const {
    QStringList pasos{QStringLiteral("pago")};
    if (factura && !_incidencias.empty()) pasos << QStringLiteral("revision");
    if (bandera(_medio, "efectivo")) {
        if (_combinar) pasos << QStringLiteral("combinar");
        if (_formaPagoId) pasos << QStringLiteral("parte");
        pasos << QStringLiteral("efectivo");
    }
    if (factura) pasos << QStringLiteral("cliente") << QStringLiteral("receptor");
    return pasos;
}

// indexOf gives -1 for a step that is no longer in the list; the max turns that into the first
// position.
int ControladorCobro::indicePaso() const { return int(std::max<qsizetype>(0, pasos().indexOf(_paso))); }

// The amount paid with the main method: the whole total, or the typed part once a card is
// combined. With a total of 10000 and a part of 4000, the card is left 6000.
std::int64_t ControladorCobro::importe() const {
    if (!_formaPagoId) return _total;
    const Json n = numero(Json(_parte.trimmed().toStdString()));
    return n.is_number_integer() ? n.get<std::int64_t>() : std::int64_t(std::llround(n.get<double>()));
}

bool ControladorCobro::manual() const { return bandera(_medio, "maquina") || _formaPagoId.has_value(); }

QString ControladorCobro::titulo() const { return QStringLiteral("Cobrar ") + pesos(Json(_total)); }

// A manual payment counts one step more than the list, the verification that completar titles. A
// machine payment without invoice reads "Paso 1 de 2" at pago.
QString ControladorCobro::subtitulo() const {
    const int n = int(pasos().size()) + (manual() ? 1 : 0);
    return QStringLiteral("Paso %1 de %2").arg(indicePaso() + 1).arg(n);
}

std::optional<ControladorCobro::Accion> ControladorCobro::accion() const {
    Accion a;
    if (_paso == QLatin1String("pago")) {
        a = {QStringLiteral("Cobrar"), true, true, !_ocupado};
        return a;  // visible even while busy, then disabled
    }
    if (_ocupado) return std::nullopt;
    // The cash step says "Listo" when nothing follows it and no card is combined; on an invoice,
    // cliente comes next, so it says "Continuar".
    if (_paso == QLatin1String("revision"))
        a = {QStringLiteral("Revisar"), true, false};
    else if (_paso == QLatin1String("parte"))
        a = {QStringLiteral("Continuar"), false, true};
    else if (_paso == QLatin1String("efectivo"))
        a = {pasos().last() == _paso && !_formaPagoId ? QStringLiteral("Listo") : QStringLiteral("Continuar"), false,
             true};
    else if (_paso == QLatin1String("cliente"))
        a = {QStringLiteral("Ingreso manual"), false, false};
    else if (_paso == QLatin1String("receptor"))
        a = {QStringLiteral("Continuar"), false, false};
    else
        return std::nullopt;
    return a;
}

bool ControladorCobro::puedeVolver() const { return indicePaso() > 0 && !_ocupado; }

// Unreadable text counts as 0 and the clamp hides a shortfall: 10000 received for 7500 gives 2500,
// while 5000 gives 0.
std::int64_t ControladorCobro::vuelto() const {
    std::int64_t v = 0;
    if (auto leido = cantidadValida(_recibido); leido && leido->is_number_integer()) v = leido->get<std::int64_t>();
    return std::clamp<std::int64_t>(v - importe(), 0, maximoPesos);
}

std::optional<QString> ControladorCobro::errorRecibido(const QString& texto) const {
    const QString t = texto.trimmed();
    if (t.isEmpty()) return QStringLiteral("Completa este campo.");
    try {
        const std::int64_t v = cantidad(t).get<std::int64_t>();
        const std::int64_t falta = importe() - v;
        if (falta > 0) return QStringLiteral("Faltan ") + pesos(Json(falta)) + QStringLiteral(".");
    } catch (const ErrorFormato& e) {
        return e.mensaje();
    }
    return std::nullopt;
}

std::optional<QString> ControladorCobro::errorParte(const QString& texto) const {
    try {
        // Both parts must be at least 1: a total of 1000 allows 1 to 999 in cash. A total of 1
        // leaves no valid split, hence the check in botonCombinar.
        const OpcionesCantidad rango{.minimo = 1, .maximo = _total - 1};
        cantidad(texto, rango);
    } catch (const ErrorFormato& e) {
        return e.mensaje();
    }
    return std::nullopt;
}

std::optional<QString> ControladorCobro::botonCombinar() const {
    if (tarjetasDe(_medios).empty() || _total <= 1) return std::nullopt;
    return _formaPagoId ? QStringLiteral("Cambiar combinación") : QStringLiteral("Combinar con tarjeta");
}

ControladorCobro::Pagina ControladorCobro::paginar(int cantidad, bool compacto) {
    Pagina p;
    p.porPagina = compacto ? 2 : 4;
    _pagina = paginaValida(_pagina, cantidad, p.porPagina);
    p.desde = std::min(_pagina * p.porPagina, cantidad);
    p.hasta = std::min(p.desde + p.porPagina, cantidad);
    // Rounds up, with one page even for an empty list: 5 items at 4 per page give (5 + 3) / 4 = 2.
    p.paginas = std::max(1, (cantidad + p.porPagina - 1) / p.porPagina);
    return p;
}

std::vector<std::pair<QString, QString>> ControladorCobro::opcionesMedios() const {
    std::vector<std::pair<QString, QString>> lista;
    for (const auto& m : _medios) lista.emplace_back(idDe(m), textoCampo(miembro(m, "nombre")));
    return lista;
}

std::vector<std::pair<QString, QString>> ControladorCobro::opcionesCombinar() const {
    // The entry without a key is the one elegirCombinacion takes as dropping the card.
    std::vector<std::pair<QString, QString>> lista{{QString(), QStringLiteral("Solo efectivo")}};
    for (const auto& m : tarjetasDe(_medios))
        lista.emplace_back(idDe(m), QStringLiteral("Con ") + textoCampo(miembro(m, "nombre")));
    return lista;
}

void ControladorCobro::ir(const QString& paso) {
    // The cash received starts at the cash part until the seller types one.
    if (paso == QLatin1String("efectivo") && !_recibidoEditado) _recibido = QString::number(importe());
    _paso = paso;
    _autovalidar = false;
    _pagina = 0;
}

void ControladorCobro::atras() {
    if (_ocupado || _tituloVerificacion) return;
    if (_paso == QLatin1String("revision")) {
        // Without issues, revision leaves the step list, so the next advance does not return to
        // it.
        _incidencias.clear();
        ir(QStringLiteral("pago"));
    } else if (_paso == QLatin1String("combinar")) {
        // Reset before ir, which may refill the cash received from importe(); with the card still
        // set it would use the part instead of the total.
        _formaPagoId.reset();
        _combinar = false;
        ir(QStringLiteral("efectivo"));
    } else {
        const QStringList lista = pasos();
        const auto i = lista.indexOf(_paso);
        if (i > 0) ir(lista[i - 1]);
    }
}

void ControladorCobro::elegirMedio(const QString& id) {
    for (const auto& m : _medios)
        if (idDe(m) == id) {
            _medio = m;
            break;
        }
    // Done even when the id matches nothing. A combination left over from cash would still affect
    // importe() and manual() for the new method.
    _formaPagoId.reset();
    _combinar = false;
}

void ControladorCobro::elegirDocumento(const QString& clave) { _factura = clave == QLatin1String("factura"); }

void ControladorCobro::pedirCombinar() {
    if (_procesando) return;
    _combinar = true;
    ir(QStringLiteral("combinar"));
}

void ControladorCobro::elegirCombinacion(const QString& clave) {
    if (clave.isEmpty()) {
        _formaPagoId.reset();
        _combinar = false;
        ir(QStringLiteral("efectivo"));
    } else {
        _formaPagoId = clave;
        _combinar = true;
        ir(QStringLiteral("parte"));
    }
}

void ControladorCobro::setRecibido(const QString& texto) {
    _recibido = texto;
    // From now on ir keeps the typed amount instead of refilling it.
    _recibidoEditado = true;
}

// Returns false at the last step and changes nothing. With desdePago it counts from the first
// step, wherever the seller is.
bool ControladorCobro::avanzar(bool desdePago) {
    const QStringList lista = pasos();
    const auto i = desdePago ? 0 : lista.indexOf(_paso);
    if (i + 1 < lista.size()) {
        ir(lista[i + 1]);
        return true;
    }
    return false;
}

CobroElegido ControladorCobro::construirCobro() const {
    const std::int64_t parteEfectivo = importe();
    CobroElegido cobro = Json::object();
    if (_factura) {
        Json receptor = Json::object();
        // Copies just these keys, with empty text for a missing one, so the receiver has the same
        // fields whatever _receptor holds.
        for (const char* clave : clavesReceptor) receptor[clave] = _receptor.value(clave, Json(""));
        cobro["receptorFactura"] = std::move(receptor);
    }
    cobro["manual"] = manual();
    // Card share: the rest after the cash part, the whole total for a machine, or 0. For 10000
    // with 4000 in cash it is 6000, and pagos carries 4000 and 6000.
    cobro["tarjeta"] = _formaPagoId ? _total - parteEfectivo : (bandera(_medio, "maquina") ? _total : 0);
    Json primero = Json::object();
    primero["formaPagoId"] = _medio.value("id", Json());
    primero["importe"] = parteEfectivo;
    if (bandera(_medio, "efectivo")) {
        // The cash received must cover the cash part, not the whole total, when a card pays the
        // rest.
        const OpcionesCantidad desdeImporte{.minimo = parteEfectivo};
        primero["recibido"] = cantidad(_recibido, desdeImporte);
    }
    Json pagos = Json::array({std::move(primero)});
    if (_formaPagoId) {
        for (const auto& tarjeta : tarjetasDe(_medios)) {
            if (idDe(tarjeta) != *_formaPagoId) continue;
            Json segundo = Json::object();
            segundo["formaPagoId"] = tarjeta.value("id", Json());
            segundo["importe"] = _total - parteEfectivo;
            pagos.push_back(std::move(segundo));
            break;
        }
    }
    cobro["pagos"] = std::move(pagos);
    return cobro;
}

// Setting _procesando stops pedirCombinar, and the verification title also stops atras. For a
// machine payment without invoice the title is "Paso 2 de 2", as both places take the same number.
void ControladorCobro::completar(const CobroElegido& cobro) {
    _procesando = true;
    if (bandera(cobro, "manual")) {
        const int n = int(pasos().size()) + 1;
        _tituloVerificacion = QStringLiteral("Paso %1 de %1").arg(n);
    }
}

}  // namespace quindora::internos
