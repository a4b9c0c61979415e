#include "api.h"

#include "nucleo/codificacion.h"
#include "configuracion.h"
#include "nucleo/errores.h"
#include "red.h"
#include "nucleo/tiempos.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <algorithm>
#include <cstring>

namespace quindora {
namespace {

const QByteArray cookieEquipo = "__Host-quindora-equipo";
const QByteArray cookieOperador = "__Host-quindora-operador";

// With no seller the header still goes, empty: a null value would make Qt
// leave it out.
QByteArray valorOperador(const QString& operador) {
    QByteArray valor = operador.toUtf8();
    return valor.isNull() ? QByteArray("", 0) : valor;
}

// A write's body that rewinds only while none of it was read. Qt resends a
// request whose connection closed before any answer came, even a POST the
// server already read and carried out; a body that went out (even in part)
// refuses to rewind, so Qt fails the call instead and the caller decides.
// A write Qt has not started (a pooled connection already known closed)
// goes out once on a new connection.
class CuerpoUnico : public QIODevice {
public:
    explicit CuerpoUnico(QByteArray datos) : _datos(std::move(datos)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return _datos.size(); }
    bool seek(qint64 posicion) override {
        if (_leido && posicion != _posicion) return false;
        if (posicion < 0 || posicion > _datos.size() || !QIODevice::seek(posicion)) return false;
        _posicion = posicion;
        return true;
    }
    bool reset() override { return seek(0); }
    bool atEnd() const override { return _posicion >= _datos.size(); }

protected:
    qint64 readData(char* destino, qint64 maximo) override {
        const qint64 n = std::min<qint64>(maximo, _datos.size() - _posicion);
        if (n <= 0) return -1;  // at the end
        std::memcpy(destino, _datos.constData() + _posicion, std::size_t(n));
        _posicion += n;
        _leido = true;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _datos;
    qint64 _posicion = 0;
    bool _leido = false;
};
const QByteArray tipoPaquete = "application/vnd.quindora.catalogo";

struct BorrarDespues {
    void operator()(QNetworkReply* r) const {
        if (r) r->deleteLater();
    }
};
using Respuesta = std::unique_ptr<QNetworkReply, BorrarDespues>;

QString rutaSinConsulta(const QString& ruta) {
    const auto corte = ruta.indexOf(QLatin1Char('?'));
    return corte < 0 ? ruta : ruta.left(corte);
}

// Shown when an id cannot travel as one path segment.
const char* const textoIdInvalido = "Los datos no son válidos: un identificador no se puede enviar al back office.";

bool segmentoDePunto(QStringView s) { return s == u"." || s == u".."; }

}  // namespace

// The base and the already encoded route are joined as text: resolving would
// decode "%2E" and drop dot segments after the ids were encoded. Qt also drops
// dot segments (and decodes "%2E") when it writes the request line, so a route
// with an empty or dot segment, in the wire form or once fully decoded, is
// refused before anything is sent.
QUrl ApiCaja::_direccion(const QString& ruta) const {
    const QUrl relativa(ruta);
    if (!relativa.isValid() || !relativa.scheme().isEmpty() || !relativa.authority().isEmpty() ||
        relativa.path().startsWith(QLatin1Char('/')))
        throw ErrorArgumento("Ruta de Caja inválida");
    QUrl carpeta = _base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveFilename);
    if (carpeta.path().isEmpty()) carpeta.setPath(QStringLiteral("/"));
    const QUrl destino = QUrl::fromEncoded(carpeta.toEncoded() + relativa.toEncoded(), QUrl::StrictMode);
    if (!destino.isValid() || destino.scheme() != carpeta.scheme() || destino.host() != carpeta.host() ||
        destino.port(443) != carpeta.port(443) || !destino.userInfo().isEmpty() ||
        !destino.path(QUrl::FullyEncoded).startsWith(carpeta.path(QUrl::FullyEncoded)))
        throw ErrorArgumento("Ruta de Caja inválida");

    const qsizetype inicio = carpeta.path(QUrl::FullyEncoded).size();
    const QString enviada = destino.path(QUrl::FullyEncoded).mid(inicio);
    for (const auto& s : QStringView(enviada).split(QLatin1Char('/')))
        if (s.isEmpty() || segmentoDePunto(s)) throw ErrorFormato(QString::fromUtf8(textoIdInvalido));
    // A server that decodes "%2F" before routing must not see a dot segment either.
    const QString decodificada = QUrl::fromPercentEncoding(enviada.toUtf8());
    if (decodificada.contains(QLatin1Char('\\'))) throw ErrorFormato(QString::fromUtf8(textoIdInvalido));
    for (const auto& s : QStringView(decodificada).split(QLatin1Char('/')))
        if (segmentoDePunto(s)) throw ErrorFormato(QString::fromUtf8(textoIdInvalido));
    return destino;
}

namespace {

void ponerCookies(QNetworkRequest& peticion, const std::optional<QString>& equipo,
                  const std::optional<QString>& operador) {
    QList<QByteArray> cookies;
    if (equipo) cookies << cookieEquipo + '=' + equipo->toUtf8();
    if (operador) cookies << cookieOperador + '=' + operador->toUtf8();
    if (!cookies.isEmpty()) peticion.setRawHeader("Cookie", cookies.join("; "));
}

// Text answers are read whole into memory: once more than `limite` bytes wait
// in the reply it is dropped while it still streams. The flag tells it happened.
std::shared_ptr<bool> limitarCuerpo(QNetworkReply* respuesta, qint64 limite) {
    auto excedida = std::make_shared<bool>(false);
    QObject::connect(respuesta, &QNetworkReply::readyRead, respuesta, [respuesta, limite, excedida] {
        if (*excedida || respuesta->isFinished() || respuesta->bytesAvailable() <= limite) return;
        *excedida = true;
        respuesta->abort();
    });
    return excedida;
}

// A body that fails after a 2xx status line still carries that status: the
// back office took the request, whatever became of its answer.
template <class Fallo>
[[noreturn]] void fallarCuerpo(const Fallo& fallo, bool exito, int status) {
    if (exito) throw TrasStatus2xx<Fallo>(fallo, status);
    throw fallo;
}

}  // namespace

ApiCaja::ApiCaja(OpcionesApiCaja opciones, QObject* padre)
    : QObject(padre),
      _base(opciones.base.isEmpty()
                ? QUrl(QStringLiteral("https://%1/pos/").arg(QString::fromUtf8(configuracion::hostBackoffice)))
                : opciones.base),
      _hostAlmacen(opciones.hostAlmacen.isEmpty() ? QString::fromUtf8(configuracion::hostAlmacen)
                                                  : opciones.hostAlmacen),
      _almacen(opciones.almacen ? opciones.almacen : std::make_shared<AlmacenLlavero>()),
      _reloj(opciones.reloj ? opciones.reloj : &Reloj::sistema()),
      _fabricaCatalogo(std::move(opciones.fabricaCatalogo)),
      _cliente(new QNetworkAccessManager(this)) {
    _cliente->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    _cliente->setAutoDeleteReplies(false);
    _ssl = configuracionSsl(autoridadesConfiguradas(opciones.autoridadesExtra));
}

ApiCaja::~ApiCaja() { cerrar(); }

ServicioCatalogo& ApiCaja::catalogo() {
    if (!_catalogo) {
        if (!_fabricaCatalogo) throw ErrorEstado("No hay servicio de catálogo");
        QPointer<ApiCaja> yo(this);
        ObtenerCatalogo obtener = [yo](QString ruta) -> QCoro::Task<Resultado> {
            if (!yo) throw ErrorES("Cliente cerrado");
            Solicitud solicitud;
            co_return co_await yo->_red(std::move(ruta), std::move(solicitud));
        };
        FalloCatalogo alFallar = [yo](std::exception_ptr e) {
            if (yo) yo->_falloCatalogo(std::move(e));
        };
        _catalogo = _fabricaCatalogo(std::move(obtener), std::move(alFallar));
    }
    return *_catalogo;
}

QCoro::Task<> ApiCaja::iniciar() { _credencialEquipo = co_await _almacen->leer(QString::fromLatin1(cookieEquipo)); }

QCoro::Task<Resultado> ApiCaja::solicitar(QString ruta, Solicitud solicitud) {
    if (solicitud.metodo == QLatin1String("GET") && _catalogo && _catalogo->sesionActiva()) {
        const QString camino = rutaSinConsulta(ruta);
        if (camino == QLatin1String("articulos") || camino == QLatin1String("favoritos"))
            co_return Resultado(co_await _catalogo->buscar(ruta));
        const auto segmentos = camino.split(QLatin1Char('/'));
        if (segmentos.size() == 2 && segmentos[0] == QLatin1String("modificadores"))
            co_return Resultado(co_await _catalogo->modificadores(QUrl::fromPercentEncoding(segmentos[1].toUtf8())));
    }
    co_return co_await _red(std::move(ruta), std::move(solicitud));
}

QCoro::Task<Json> ApiCaja::datos(QString ruta, QString metodo, std::optional<Json> cuerpo) {
    // Named locals, not braced temporaries inside co_await (nucleo/tarea_compartida.h).
    Solicitud solicitud{.metodo = std::move(metodo), .cuerpo = std::move(cuerpo)};
    Resultado r = co_await solicitar(std::move(ruta), std::move(solicitud));
    if (std::holds_alternative<std::monostate>(r)) co_return Json::object();
    if (auto* json = std::get_if<Json>(&r); json && json->is_object()) co_return std::move(*json);
    throw RespuestaNoObjeto("La respuesta no es un objeto");
}

QNetworkRequest ApiCaja::_peticion(const QUrl& url) const { return peticionDirecta(url, _ssl); }

QNetworkReply* ApiCaja::_enviar(const QString& metodo, const QNetworkRequest& peticion, const QByteArray& cuerpo) {
    if (_cerrado) throw ErrorES("Cliente cerrado");
    // Bodiless writes still say Content-Length: 0, or the server waits for a body.
    const bool sinCuerpo = metodo == QLatin1String("GET") || metodo == QLatin1String("HEAD");
    QNetworkReply* r;
    if (sinCuerpo) {
        r = _cliente->sendCustomRequest(peticion, metodo.toLatin1());
    } else {
        auto* datos = new CuerpoUnico(cuerpo);
        QNetworkRequest conLargo(peticion);
        conLargo.setHeader(QNetworkRequest::ContentLengthHeader, datos->size());
        r = _cliente->sendCustomRequest(conLargo, metodo.toLatin1(), datos);
        datos->setParent(r);
    }
    _enCurso.insert(r);
    connect(r, &QObject::destroyed, this, [this, r] { _enCurso.erase(r); });
    return r;
}

QCoro::Task<Resultado> ApiCaja::_red(QString ruta, Solicitud solicitud) {
    const QUrl destino = _direccion(ruta);

    if (_credencialSinGuardar && _credencialEquipo) {
        // An earlier answer's credential the keychain refused: its failure
        // was that answer's, this request goes out whatever the keychain says.
        QPointer<ApiCaja> yo(this);
        try {
            auto guardado = _guardarCredencial();
            co_await std::move(guardado);
        } catch (const ErrorES&) {
        }
        if (!yo) throw ErrorES("Cliente cerrado");
    }
    const std::optional<QString> sesionInicial = _sesionOperador;

    QNetworkRequest peticion = _peticion(destino);
    if (solicitud.autorizacion) peticion.setRawHeader("authorization", "Bearer " + solicitud.autorizacion->toUtf8());
    peticion.setRawHeader("X-Quindora-POS", "1");
    if (!_otroPunto) peticion.setRawHeader("X-Quindora-Operador", valorOperador(_operador));
    peticion.setRawHeader("Content-Type", "application/json; charset=utf-8");

    // In other-point mode only the pending device credential goes, never the operator's.
    if (_otroPunto)
        ponerCookies(peticion, _credencialPendiente, std::nullopt);
    else
        ponerCookies(peticion, _credencialEquipo, _sesionOperador);

    QByteArray cuerpo;
    if (solicitud.cuerpo) cuerpo = QByteArray::fromStdString(solicitud.cuerpo->dump());

    Respuesta respuesta(_enviar(solicitud.metodo, peticion, cuerpo));
    auto* seguimiento = new SeguimientoRespuesta(respuesta.get(), *_reloj);
    co_await seguimiento->abierta(tiempos::apertura);
    const bool esPaquete = ruta.startsWith(QLatin1String("catalogo/paquete"));
    co_await seguimiento->cabecera(esPaquete ? tiempos::cabeceraPaquete : tiempos::cabecera);
    const int status = seguimiento->status();

    if (status == 303 && ruta.startsWith(QLatin1String("catalogo/paquete?"))) {
        const QString ubicacion = QString::fromUtf8(respuesta->rawHeader("location"));
        respuesta->abort();
        co_return Resultado(co_await _paqueteAlmacen(ubicacion));
    }

    if (status == 200 && seguimiento->tipoMedio() == tipoPaquete) {
        co_await seguimiento->terminada(tiempos::cuerpoPaquete);
        co_return Resultado(respuesta->readAll());
    }

    const bool exito = status >= 200 && status <= 299;
    const auto excedida = limitarCuerpo(respuesta.get(), limiteRespuestaTexto);
    try {
        co_await seguimiento->terminada(tiempos::cuerpoTexto);
    } catch (const ErrorES& e) {
        if (!*excedida) fallarCuerpo(e, exito, status);
    } catch (const ErrorTiempo& e) {
        fallarCuerpo(e, exito, status);
    }
    const bool demasiado = *excedida || respuesta->bytesAvailable() > limiteRespuestaTexto;
    // A 2xx body that Qt could not decompress (broken, or stopped by its own
    // archive-bomb check) is a failure, never an empty success.
    const bool danada = exito && !demasiado && respuesta->error() != QNetworkReply::NoError;
    const QByteArray bytes = demasiado || danada ? QByteArray() : respuesta->readAll();
    const std::string_view texto(bytes.constData(), static_cast<std::size_t>(bytes.size()));

    if (!exito) {
        // The status decides: an error body that cannot be read counts as no body,
        // so a 401 still signs the seller out and a 503 keeps its text.
        std::string codigo = "respuesta_invalida";
        if (!demasiado && !bytes.isEmpty() && utf8Valido(bytes)) {
            try {
                const Json cuerpoError = leerJson(texto);
                if (cuerpoError.is_object() && cuerpoError.contains("error")) codigo = textoValor(cuerpoError.at("error"));
            } catch (const ErrorFormato&) {
            }
        }
        throw ErrorCaja(codigo, status);
    }

    if (demasiado) fallarCuerpo(ErrorFormato("La respuesta de Caja es demasiado grande"), exito, status);
    if (danada) fallarCuerpo(ErrorFormato("La respuesta de Caja llegó dañada"), exito, status);
    if (!utf8Valido(bytes)) fallarCuerpo(ErrorFormato("La respuesta no es texto UTF-8 válido"), exito, status);
    std::optional<Json> valor;
    if (!bytes.isEmpty()) {
        try {
            valor = leerJson(texto);
        } catch (const ErrorFormato&) {
            throw ErrorCaja("respuesta_invalida", status);
        }
    }

    // From here on the back office has taken the request: a local step that
    // fails (the keychain refusing the device credential) is a failure after
    // the registration, never the request's own.
    QPointer<ApiCaja> yo(this);
    std::optional<ErrorES> falloLocal;
    try {
        co_await _recibirCookies(*respuesta);
    } catch (const ErrorES& e) {
        falloLocal = e;
    }
    if (yo && !_operador.isEmpty() && _sesionOperador && _sesionOperador == sesionInicial &&
        !ruta.startsWith(QLatin1String("catalogo")) && ruta != QLatin1String("bloquear"))
        _actividadConfirmada();
    if (falloLocal) throw TrasStatus2xx<ErrorES>(*falloLocal, status);

    if (!valor) co_return Resultado{};
    co_return Resultado(std::move(*valor));
}

QCoro::Task<> ApiCaja::_recibirCookies(const QNetworkReply& respuesta) {
    std::optional<QString> equipo;
    for (const auto& [nombre, valor] : cookiesRecibidas(respuesta)) {
        if (nombre == QLatin1String(cookieEquipo)) {
            if (valor.isEmpty()) continue;  // never clears the stored credential
            if (_otroPunto)
                _credencialPendiente = valor;
            else
                equipo = valor;
        } else if (nombre == QLatin1String(cookieOperador)) {
            if (valor.isEmpty())
                _sesionOperador.reset();
            else
                _sesionOperador = valor;
        }
    }
    if (!equipo) co_return;
    // The back office issued it: it goes with every request from now on, and
    // is kept in the keychain now or, refused there, at the next request.
    _credencialEquipo = *equipo;
    _credencialSinGuardar = true;
    auto guardado = _guardarCredencial();
    co_await std::move(guardado);
}

QCoro::Task<> ApiCaja::_guardarCredencial() {
    QPointer<ApiCaja> yo(this);
    const QString valor = *_credencialEquipo;
    auto escritura = _almacen->escribir(QString::fromLatin1(cookieEquipo), valor);
    co_await std::move(escritura);
    // The keychain holds `valor` now: a newer one that came meanwhile is
    // still to be kept, even when its own store ended before this one.
    if (yo) _credencialSinGuardar = _credencialEquipo != valor;
}

QCoro::Task<QByteArray> ApiCaja::_paqueteAlmacen(QString destino) {
    const QUrl url(destino, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host() != _hostAlmacen ||
        !url.userInfo().isEmpty())
        throw ErrorFormato("Destino de catálogo inválido");

    QNetworkRequest peticion = _peticion(url);
    Respuesta respuesta(_enviar(QStringLiteral("GET"), peticion, {}));
    auto* seguimiento = new SeguimientoRespuesta(respuesta.get(), *_reloj);
    co_await seguimiento->abierta(tiempos::conexion);
    co_await seguimiento->cabecera(tiempos::cabeceraAlmacen);
    if (seguimiento->status() != 200) {
        respuesta->abort();
        throw ErrorES("El archivo del catálogo no está disponible");
    }
    co_await seguimiento->terminada(tiempos::cuerpoPaquete);
    co_return respuesta->readAll();
}

void ApiCaja::_actividadConfirmada() {
    _ultimaActividad = _reloj->monotono();
    _vencimiento = _reloj->programar(tiempos::vencimientoOperador, [this] { _vencer(); });
}

void ApiCaja::_vencer() {
    _vencimiento.reset();
    if (_catalogo) _catalogo->cerrar();
    _sesionOperador.reset();
    _operador.clear();
    _imagenes.clear();
    if (_alVencer) _alVencer();
}

void ApiCaja::_falloCatalogo(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ErrorCaja& e) {
        if (e.status() == 401 && _catalogo && _catalogo->sesionActiva()) _vencer();
    } catch (...) {
    }
}

void ApiCaja::actividadHumana() {
    if (!_sesionOperador || _operador.isEmpty() || _confirmando) return;
    const auto ahora = _reloj->monotono();
    if (_ultimaActividad && ahora - *_ultimaActividad < tiempos::actividadMinima) return;
    if (_ultimoIntento && ahora - *_ultimoIntento < tiempos::entreIntentosActividad) return;
    _ultimoIntento = ahora;
    _confirmando = true;
    _mantenerActividad();
}

QCoro::Task<> ApiCaja::_mantenerActividad() {
    QPointer<ApiCaja> yo(this);
    const std::optional<QString> sesion = _sesionOperador;
    std::exception_ptr fallo;
    try {
        Solicitud solicitud{.metodo = QStringLiteral("POST"), .cuerpo = Json::object()};
        co_await _red(QStringLiteral("actividad"), std::move(solicitud));
    } catch (...) {
        fallo = std::current_exception();
    }
    if (!yo) co_return;
    if (fallo && _sesionOperador == sesion) _falloCatalogo(fallo);
    _confirmando = false;
}

QCoro::Task<> ApiCaja::abrirCatalogo() {
    if (!_sesionOperador || !_credencialEquipo) co_return;
    const QString sesion = *_sesionOperador;
    auto& servicio = catalogo();
    co_await servicio.iniciar(sesion);
    if (_sesionOperador != sesion || !servicio.catalogoListo()) throw ErrorCaja("sesion_requerida", 401);
}

QCoro::Task<> ApiCaja::salir() {
    if (_catalogo) _catalogo->cerrar();
    _vencimiento.reset();
    std::exception_ptr fallo;
    try {
        Solicitud solicitud{.metodo = QStringLiteral("POST"), .cuerpo = Json::object()};
        co_await solicitar(QStringLiteral("bloquear"), std::move(solicitud));
    } catch (...) {
        fallo = std::current_exception();
    }
    _imagenes.clear();
    _operador.clear();
    _sesionOperador.reset();
    if (fallo) std::rethrow_exception(fallo);
}

void ApiCaja::cerrar() {
    if (_catalogo) _catalogo->cerrar();
    _vencimiento.reset();
    _cerrado = true;
    const auto enCurso = _enCurso;
    for (auto* r : enCurso) r->abort();
}

void ApiCaja::prepararOtroPunto() {
    if (_catalogo) _catalogo->cerrar();
    _otroPunto = true;
    _credencialPendiente.reset();
}

QCoro::Task<> ApiCaja::guardarOtroPunto() {
    if (!_otroPunto || !_credencialPendiente) co_return;
    const QString nueva = *_credencialPendiente;
    co_await _almacen->escribir(QString::fromLatin1(cookieEquipo), nueva);
    _credencialEquipo = nueva;
    _credencialSinGuardar = false;
    cancelarOtroPunto();
}

void ApiCaja::cancelarOtroPunto() {
    _otroPunto = false;
    _credencialPendiente.reset();
}

QCoro::Task<QByteArray> ApiCaja::imagen(QString productoId, QString version, bool grande) {
    if (grande) co_return co_await _descargar(std::move(productoId), std::move(version), true);
    const QString clave = _operador + QLatin1Char('/') + productoId + QLatin1Char('/') + version;
    auto it = std::find_if(_imagenes.begin(), _imagenes.end(), [&](const auto& e) { return e.first == clave; });
    std::shared_ptr<Compartido<QByteArray>> entrada;
    if (it != _imagenes.end()) {
        entrada = it->second;
    } else {
        if (_imagenes.size() >= 50) _imagenes.erase(_imagenes.begin());
        entrada = std::make_shared<Compartido<QByteArray>>();
        _imagenes.emplace_back(clave, entrada);
        _llenar(entrada, clave, productoId, version);
    }
    co_return co_await entrada->esperar();
}

QCoro::Task<> ApiCaja::_llenar(std::shared_ptr<Compartido<QByteArray>> destino, QString clave, QString productoId,
                               QString version) {
    QPointer<ApiCaja> yo(this);
    try {
        QByteArray bytes = co_await _descargar(productoId, version, false);
        destino->cumplir(std::move(bytes));
    } catch (...) {
        // A failed download leaves the cache so the next request tries again.
        if (yo) {
            auto it = std::find_if(yo->_imagenes.begin(), yo->_imagenes.end(),
                                   [&](const auto& e) { return e.first == clave && e.second == destino; });
            if (it != yo->_imagenes.end()) yo->_imagenes.erase(it);
        }
        destino->fallar(std::current_exception());
    }
}

QCoro::Task<QByteArray> ApiCaja::_descargar(QString productoId, QString version, bool grande) {
    const QByteArray query = consulta({{QStringLiteral("producto"), productoId},
                                       {QStringLiteral("version"), version},
                                       {QStringLiteral("tamano"), grande ? QStringLiteral("principal")
                                                                         : QStringLiteral("miniatura")}});
    const QUrl url = _direccion(QString::fromLatin1("imagen?" + query));
    QNetworkRequest peticion = _peticion(url);
    peticion.setRawHeader("X-Quindora-POS", "1");
    peticion.setRawHeader("X-Quindora-Operador", valorOperador(_operador));
    ponerCookies(peticion, _credencialEquipo, _sesionOperador);

    Respuesta respuesta(_enviar(QStringLiteral("GET"), peticion, {}));
    auto* seguimiento = new SeguimientoRespuesta(respuesta.get(), *_reloj);
    co_await seguimiento->abierta(tiempos::apertura);
    co_await seguimiento->cabecera(tiempos::cabeceraImagen);
    const int status = seguimiento->status();
    if (status != 200) {
        respuesta->abort();
        throw ErrorCaja("imagen_no_disponible", status);
    }
    co_await seguimiento->terminada(tiempos::cuerpoImagen);
    co_return respuesta->readAll();
}

}  // namespace quindora
