// Printer management screen: state and actions.
#include "impresoras.h"

#include "red/api.h"
#include "nucleo/caja_canal.h"
#include "nucleo/codificacion.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <QUrl>
#include <exception>

namespace quindora {
namespace {

// The length is checked first, so an empty text fails and the loop sees exactly 64 UTF-16 units.
// Ranges are compared by code unit because QChar's own digit test would also accept digits of
// other scripts.
bool hexadecimal(const QString& t) {
    if (t.size() != 64) return false;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) return false;
    }
    return true;
}

// The path's segments joined by "/" (the leading "/" is no segment).
QString segmentosUnidos(const QUrl& url) {
    // The path is percent-decoded before anything is checked. One leading slash is dropped and
    // later ones stay, so "/ab/cd" gives "ab/cd", which hexadecimal then rejects.
    QString ruta = url.path(QUrl::FullyDecoded);
    if (ruta.startsWith(QLatin1Char('/'))) ruta.remove(0, 1);
    return ruta;
}

// Named, never built inside a co_await (GCC 12 destroys such temporaries twice).
const std::optional<Json> sinCuerpo;

QString seg(const QString& valor) { return QString::fromLatin1(segmento(valor)); }

// An invalid or null answer from the host means no link, the same as a missing channel. An empty
// text is passed on as it is, and autorizar treats it as no link. Other exceptions reach the
// caller.
std::optional<QString> anfitrionPorOmision() {
    try {
        const QVariant valor = invocarCanal(QString::fromLatin1(canalEquipo), QStringLiteral("invitacion"));
        if (!valor.isValid() || valor.isNull()) return std::nullopt;
        return valor.toString();
    } catch (const MetodoNoImplementado&) {
        return std::nullopt;  // no host: no pending link
    }
}

}  // namespace

// Scheme and host are compared first, then the decoded path must be the code and nothing more: 65
// characters with its slash, 64 without. A trailing slash leaves 65 and fails. The code keeps its
// letter case.
QString codigoAutorizacion(const QString& enlace) {
    const QUrl url(enlace, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("quindoracaja"), Qt::CaseInsensitive) != 0 ||
        url.host().compare(QLatin1String("administrar"), Qt::CaseInsensitive) != 0)
        throw ErrorFormato(textoEnlaceInvalido);
    const QString codigo = segmentosUnidos(url);
    if (!hexadecimal(codigo)) throw ErrorFormato(textoEnlaceInvalido);
    return codigo;
}

// Two UUID texts of 36 characters give 72; removing their 8 hyphens leaves 64. Each version-4 UUID
// carries 122 random bits, so the token holds 244.
QString nuevoAdministrador() {
    QString token = nuevoId() + nuevoId();
    return token.remove(QLatin1Char('-'));
}

// Works on a copy because replace edits in place. The result cannot be turned back ("a_b" and "a
// b" look alike), so it must not reach the agent as a queue name.
QString nombreVisible(const QString& cola) { return QString(cola).replace(QLatin1Char('_'), QLatin1Char(' ')); }

// ---------------------------------------------------------------------------

ControladorImpresoras::ControladorImpresoras(ApiCaja* api, std::optional<QString> punto, ServicioImpresion servicio,
                                             QObject* padre)
    : QObject(padre), _api(api), _punto(std::move(punto)), _servicio(std::move(servicio)) {
    enlaceAnfitrion = anfitrionPorOmision;
}

// Empty with no selection and also when the selected id is not in the list, which can happen
// because cambiarPunto stores its id unchecked. A record without an id never matches.
std::optional<PuntoSucursal> ControladorImpresoras::puntoActual() const {
    if (!_puntoId) return std::nullopt;
    for (const auto& p : _puntos)
        if (textoMiembro(p, "id") == _puntoId) return p;
    return std::nullopt;
}

std::vector<ImpresoraSucursal> ControladorImpresoras::asignadas() const {
    std::vector<ImpresoraSucursal> lista;
    for (const auto& i : _impresoras)
        if (miembro(i, "asignada") == true && textoMiembro(i, "impresora")) lista.push_back(i);
    return lista;
}

void ControladorImpresoras::setSeleccionada(const QString& cola) {
    if (!_impresorasLocales.contains(cola) || _seleccionada == cola) return;
    _seleccionada = cola;
    emit cambio();
}

void ControladorImpresoras::cerrarAviso() {
    if (_mensaje.isEmpty()) return;
    _mensaje.clear();
    emit cambio();
}

// Drops the token with the points and lists obtained through it. The local queues and their
// selection come from the agent and stay. Emits nothing; operar signals once the message is set
// too.
void ControladorImpresoras::olvidarAutorizacion() {
    _administrador.reset();
    _puntoId.reset();
    _puntos.clear();
    _impresoras.clear();
    _impresiones.clear();
    _cargada = false;
}

// accion is taken by value so that the function and its captures live in this coroutine's frame
// until the action ends.
QCoro::Task<> ControladorImpresoras::operar(std::function<QCoro::Task<>()> accion) {
    if (_operando) co_return;
    QPointer<ControladorImpresoras> yo(this);
    _mensaje.clear();
    // Set before the first suspension, so a second call that arrives while the action waits finds
    // it and returns.
    _operando = true;
    emit cambio();
    std::optional<QString> fallo;
    bool vencida = false;
    try {
        co_await accion();
    } catch (const ErrorCaja& e) {
        fallo = e.toString();
        // Only these two back-office codes end the authorisation; other errors keep the token and
        // just show their text.
        vencida = e.error() == "gestion_caducada" || e.error() == "gestor_requerido";
    } catch (const FalloCaja& e) {
        fallo = e.mensaje();
    } catch (const std::exception& e) {
        fallo = QString::fromUtf8(e.what());
    } catch (...) {
        fallo = QStringLiteral("Error desconocido");
    }
    // The controller may have been destroyed during the action; then its members must not be
    // touched and the failure is dropped.
    if (!yo) co_return;
    if (vencida) {
        olvidarAutorizacion();
        _mensaje = QString::fromUtf8(textoAutorizacionVencida);
    } else if (fallo) {
        _mensaje = *fallo;
    }
    _operando = false;
    emit cambio();
}

QCoro::Task<Json> ControladorImpresoras::pedir(QString ruta, const char* metodo, std::optional<Json> cuerpo) {
    // _api is a QPointer, so this also covers a client destroyed after the controller was built.
    if (!_api) throw ErrorEstado(QStringLiteral("No hay cliente del back office."));
    Solicitud solicitud;
    solicitud.metodo = QString::fromLatin1(metodo);
    solicitud.cuerpo = std::move(cuerpo);
    // Read at the moment of the call. During the first "abrir" there is no token here yet; the new
    // one travels in the body.
    solicitud.autorizacion = _administrador;
    QString completa = QStringLiteral("impresion/gestion/") + ruta;
    Resultado respuesta = co_await _api->solicitar(std::move(completa), std::move(solicitud));
    // An answer that holds no JSON leaves a null value, which objetos reads as an empty list.
    Json valor;
    if (const Json* j = std::get_if<Json>(&respuesta)) valor = *j;
    co_return valor;
}

QString ControladorImpresoras::rutaPunto(const QString& resto) const {
    return QStringLiteral("puntos/") + seg(_puntoId.value_or(QString())) + resto;
}

QString ControladorImpresoras::rutaImpresora(const ImpresoraSucursal& impresora) const {
    return rutaPunto(QStringLiteral("/impresoras/") + seg(textoMiembro(impresora, "id").value_or(QString())));
}

QCoro::Task<std::optional<QString>> ControladorImpresoras::invitacion() {
    std::optional<QString> enlace;
    if (enlaceAnfitrion) enlace = enlaceAnfitrion();
    co_return enlace;
}

QCoro::Task<> ControladorImpresoras::listar() {
    QPointer<ControladorImpresoras> yo(this);
    OrdenAgente orden = Json::object();
    orden["accion"] = "listar";
    const Json respuesta = co_await _servicio(std::move(orden));
    if (!yo) co_return;
    if (!respuesta.is_array()) throw ErrorTipo("La lista de impresoras no es una lista");
    // Filled aside, so an answer with one element that is not text throws and leaves the previous
    // queues in place.
    QStringList colas;
    for (const auto& c : respuesta) {
        if (!c.is_string()) throw ErrorTipo("La lista de impresoras no es una lista de textos");
        colas << QString::fromStdString(c.get<std::string>());
    }
    _impresorasLocales = colas;
    // A selection that still exists is kept. With "B" selected and a new list of "A" and "C", the
    // choice falls to "A"; an empty list clears it.
    if (!_seleccionada || !colas.contains(*_seleccionada)) {
        if (colas.isEmpty())
            _seleccionada.reset();
        else
            _seleccionada = colas.first();
    }
    emit cambio();
}

QCoro::Task<> ControladorImpresoras::probar() {
    if (!_seleccionada) co_return;
    QPointer<ControladorImpresoras> yo(this);
    // Copied because setSeleccionada is not held back while an action runs; the message must name
    // the queue that got the sheet.
    const QString cola = *_seleccionada;
    OrdenAgente orden = Json::object();
    orden["accion"] = "prueba";
    orden["impresora"] = cola.toStdString();
    co_await _servicio(std::move(orden));
    if (!yo) co_return;
    _mensaje = QStringLiteral("Hoja de prueba enviada a ") + cola + QLatin1Char('.');
    emit cambio();
}

QCoro::Task<> ControladorImpresoras::autorizar() {
    QPointer<ControladorImpresoras> yo(this);
    std::optional<QString> pendiente = co_await invitacion();
    if (!yo) co_return;
    QString enlace = pendiente.value_or(QString());
    // The host's link comes first and the dialog only follows when there is none. A cancelled
    // dialog ends the action silently, while confirming it empty asks the host once more. If that
    // gives nothing either, codigoAutorizacion rejects the empty text.
    if (enlace.isEmpty()) {
        if (!dialogos.enlace) co_return;
        std::optional<QString> pegado = co_await dialogos.enlace();
        if (!yo || !pegado) co_return;
        enlace = *pegado;
        // The link may have reached the host while the dialog was open.
        if (enlace.isEmpty()) {
            std::optional<QString> otra = co_await invitacion();
            if (!yo) co_return;
            enlace = otra.value_or(QString());
        }
    }
    const QString codigo = codigoAutorizacion(enlace);
    const QString token = nuevoAdministrador();
    Json cuerpo = Json::object();
    cuerpo["invitacion"] = codigo.toStdString();
    cuerpo["administrador"] = token.toStdString();
    const QString abrir = QStringLiteral("abrir");
    co_await pedir(abrir, "POST", std::move(cuerpo));
    if (!yo) co_return;
    // Stored only after the back office accepted it, so a refused link leaves the earlier token in
    // force. It must precede the next pedir, which sends it.
    _administrador = token;
    emit cambio();

    const QString rutaSucursal = QStringLiteral("sucursal");
    const Json sucursal = co_await pedir(rutaSucursal, "GET", sinCuerpo);
    if (!yo) co_return;
    std::vector<PuntoSucursal> puntos = objetos(miembro(sucursal, "puntos"));
    _puntos = std::move(puntos);
    _sucursal = textoMiembro(sucursal, "sucursal");
    // The point named like _punto wins, otherwise the first one. With "Caja 2" wanted and "Caja
    // 1", "Caja 3" received, "Caja 1" is selected.
    _puntoId.reset();
    for (const auto& p : _puntos)
        if (_punto && textoMiembro(p, "nombre") == _punto) {
            _puntoId = textoMiembro(p, "id");
            break;
        }
    if (!_puntoId && !_puntos.empty()) _puntoId = textoMiembro(_puntos.front(), "id");
    emit cambio();
    co_await actualizar();
}

QCoro::Task<> ControladorImpresoras::actualizar() {
    if (!_puntoId) co_return;
    QPointer<ControladorImpresoras> yo(this);
    const QString punto = *_puntoId;
    const QString rutaImpresoras = rutaPunto(QStringLiteral("/impresoras"));
    const QString rutaImpresiones = rutaPunto(QStringLiteral("/impresiones"));
    const Json impresoras = co_await pedir(rutaImpresoras, "GET", sinCuerpo);
    if (!yo) co_return;
    const Json impresiones = co_await pedir(rutaImpresiones, "GET", sinCuerpo);
    if (!yo) co_return;
    // Both read before either is replaced: the two lists always belong together.
    std::vector<ImpresoraSucursal> nuevasImpresoras = objetos(impresoras);
    std::vector<ImpresionPorRevisar> nuevasImpresiones = objetos(impresiones);
    // If the selection changed during the two requests, the answers belong to another point and
    // are discarded.
    if (_puntoId != punto) co_return;
    _cargada = true;
    _impresoras = std::move(nuevasImpresoras);
    _impresiones = std::move(nuevasImpresiones);
    emit cambio();
}

QCoro::Task<> ControladorImpresoras::cambiarPunto(QString id) {
    _puntoId = id;
    // Emptied before the signal so the former point's printers are not shown under the new one. If
    // the reload fails, _cargada stays false and the view offers to query again.
    _impresoras.clear();
    _impresiones.clear();
    _cargada = false;
    emit cambio();
    co_await actualizar();
}

QCoro::Task<> ControladorImpresoras::asignar() {
    QPointer<ControladorImpresoras> yo(this);
    std::vector<ImpresoraSucursal> candidatas;
    // The complement of asignadas: printers not assigned here, or assigned but not linked to a
    // queue. With none of them, the only option left is a new printer.
    for (const auto& i : _impresoras)
        if (!(miembro(i, "asignada") == true && textoMiembro(i, "impresora"))) candidatas.push_back(i);
    const std::optional<ImpresoraSucursal> ninguna;
    if (candidatas.empty()) {
        co_await configurar(ninguna);
        co_return;
    }
    if (!dialogos.asignacion) co_return;
    const bool hayLocales = !_impresorasLocales.isEmpty();
    std::optional<EleccionAsignacion> eleccion = co_await dialogos.asignacion(std::move(candidatas), hayLocales);
    if (!yo || !eleccion) co_return;
    if (eleccion->accion == QLatin1String("nueva") || !eleccion->impresora) {
        co_await configurar(ninguna);
    } else {
        co_await gestionar(eleccion->accion, *eleccion->impresora);
    }
}

QCoro::Task<> ControladorImpresoras::gestionar(QString accion, ImpresoraSucursal impresora) {
    QPointer<ControladorImpresoras> yo(this);
    if (accion == QLatin1String("cambiar")) {
        co_await configurar(impresora);
        co_return;
    }
    const QString ruta = rutaImpresora(impresora);
    if (accion == QLatin1String("retirar")) {
        if (!dialogos.retiro) co_return;
        const QString nombre = textoMiembro(impresora, "nombre").value_or(QString());
        const bool confirmado = co_await dialogos.retiro(nombre);
        if (!yo || !confirmado) co_return;
        co_await pedir(ruta, "DELETE", sinCuerpo);
    } else if (accion == QLatin1String("asignar") || accion == QLatin1String("desasignar")) {
        Json cuerpo = Json::object();
        // One PUT serves both: true for "asignar", false for "desasignar".
        cuerpo["asignada"] = accion == QLatin1String("asignar");
        co_await pedir(ruta, "PUT", std::move(cuerpo));
    } else {
        throw ErrorArgumento(QStringLiteral("Acción desconocida: ") + accion);
    }
    if (!yo) co_return;
    co_await actualizar();
}

QCoro::Task<> ControladorImpresoras::configurar(std::optional<ImpresoraSucursal> impresora) {
    QPointer<ControladorImpresoras> yo(this);
    // Checked before the dialog opens: without a local queue there is nothing to link to.
    if (!_seleccionada) throw ErrorFormato(textoSinImpresoraLocal);
    if (!dialogos.configuracion) co_return;
    const bool nueva = !impresora;
    const QStringList locales = _impresorasLocales;
    const QString preseleccion = *_seleccionada;
    std::optional<ConfiguracionImpresora> elegida = co_await dialogos.configuracion(nueva, locales, preseleccion);
    if (!yo || !elegida) co_return;

    Json respuesta;
    if (nueva) {
        Json cuerpo = Json::object();
        cuerpo["nombre"] = elegida->nombre.trimmed().toStdString();
        const QString ruta = rutaPunto(QStringLiteral("/impresoras"));
        respuesta = co_await pedir(ruta, "POST", std::move(cuerpo));
    } else {
        const QString ruta = rutaImpresora(*impresora) + QStringLiteral("/trasladar");
        Json vacio = Json::object();
        respuesta = co_await pedir(ruta, "POST", std::move(vacio));
    }
    if (!yo) co_return;

    // The failure is kept and not handled in the catch block, because co_await is not allowed in a
    // handler. By now the back office has already accepted its part, so the lists are reloaded
    // whether or not the agent managed to link.
    std::exception_ptr falloVinculo;
    try {
        const QUrl enlace(textoMiembro(respuesta, "enlace").value_or(QString()));
        OrdenAgente orden = Json::object();
        orden["accion"] = "vincular";
        orden["impresora"] = elegida->impresora.toStdString();
        orden["invitacion"] = segmentosUnidos(enlace).toStdString();
        co_await _servicio(std::move(orden));
    } catch (...) {
        falloVinculo = std::current_exception();
    }
    if (!yo) co_return;
    try {
        co_await actualizar();
    } catch (...) {
        // The agent's failure is what the seller must see.
        if (!falloVinculo) throw;
    }
    if (falloVinculo) std::rethrow_exception(falloVinculo);
}

QCoro::Task<> ControladorImpresoras::resolver(ImpresionPorRevisar impresion, bool copia) {
    QPointer<ControladorImpresoras> yo(this);
    Json cuerpo = Json::object();
    cuerpo["copia"] = copia;
    const QString ruta = rutaPunto(QStringLiteral("/impresiones/") + seg(textoMiembro(impresion, "id").value_or(QString())));
    co_await pedir(ruta, "POST", std::move(cuerpo));
    if (!yo) co_return;
    co_await actualizar();
    if (!yo) co_return;
    // Set after the reload, so a failed reload shows its own error and not this confirmation.
    _mensaje = copia ? QStringLiteral("Copia solicitada.") : QStringLiteral("Comprobante marcado como impreso.");
    emit cambio();
}

}  // namespace quindora
