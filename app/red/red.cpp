/*
 * Builds direct HTTP requests and TLS settings, turns the signals of a Qt reply into phases a
 * coroutine can await, and decodes Set-Cookie headers and UTF-8. Each phase method hands a
 * condition and a limit to esperar(), which parks the coroutine; reply signals run revisar(),
 * which resumes it once the condition holds, and a timer resumes it when the limit passes first. A
 * tracker has one slot for the condition and one for the handle, so waits on the same reply must
 * follow one another, not overlap.
 */
#include "red.h"

#include "configuracion.h"
#include "nucleo/errores.h"

#include <QNetworkReply>

namespace quindora {

QList<QSslCertificate> autoridadesConfiguradas(QList<QSslCertificate> extra) {
    const QString archivo = QString::fromUtf8(configuracion::caExtra);
    if (!archivo.isEmpty()) extra += QSslCertificate::fromPath(archivo);
    return extra;
}

// With redirects manual, a 3xx reaches the caller as an ordinary answer with its own status. With
// cookies manual, nothing lands in Qt's cookie jar, so callers read them through
// cookiesRecibidas().
QNetworkRequest peticionDirecta(const QUrl& url, const std::optional<QSslConfiguration>& ssl) {
    QNetworkRequest peticion(url);
    peticion.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    peticion.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    peticion.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    peticion.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    peticion.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    peticion.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (ssl) peticion.setSslConfiguration(*ssl);
    return peticion;
}

std::optional<QSslConfiguration> configuracionSsl(const QList<QSslCertificate>& autoridades) {
    if (autoridades.isEmpty()) return std::nullopt;
    // Starts from the default configuration because a custom one replaces it for the request;
    // adding to a copy keeps the default settings in force.
    auto ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(autoridades);
    return ssl;
}

SeguimientoRespuesta::SeguimientoRespuesta(QNetworkReply* respuesta, Reloj& reloj)
    : QObject(respuesta), _respuesta(respuesta), _reloj(reloj) {
    // requestSent leaves no state on the reply to query later, so the flag remembers it. The
    // tracker has to be created before control returns to the event loop, or the signal could be
    // missed.
    connect(respuesta, &QNetworkReply::requestSent, this, [this] {
        _enviada = true;
        revisar();
    });
    connect(respuesta, &QNetworkReply::metaDataChanged, this, &SeguimientoRespuesta::revisar);
    connect(respuesta, &QNetworkReply::readyRead, this, &SeguimientoRespuesta::revisar);
    connect(respuesta, &QNetworkReply::finished, this, &SeguimientoRespuesta::revisar);
}

void SeguimientoRespuesta::revisar() {
    // The handle is emptied before resuming: the coroutine may run straight into its next wait and
    // store a new handle, which clearing afterwards would wipe.
    if (_espera && _condicion && _condicion()) std::exchange(_espera, {}).resume();
}

namespace {
// Parks the coroutine by writing its handle into destino, here _espera; from then on revisar() or
// the timer has to resume it.
struct Suspension {
    std::coroutine_handle<>& destino;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { destino = h; }
    void await_resume() const noexcept {}
};
}  // namespace

QCoro::Task<> SeguimientoRespuesta::esperar(std::function<bool()> condicion, Milisegundos limite) {
    if (!_respuesta) throw ErrorES("Conexión cerrada");
    // A condition that already holds returns at once, without a timer or a suspension.
    if (condicion()) co_return;
    bool vencida = false;
    auto temporizador = _reloj.programar(limite, [this, &vencida] {
        vencida = true;
        if (_espera) std::exchange(_espera, {}).resume();
    });
    _condicion = std::move(condicion);
    co_await Suspension{_espera};
    // Cleared before abort(), which emits finished() while still running and so enters revisar()
    // again; with no condition and no handle left, nothing is resumed twice.
    _condicion = nullptr;
    if (vencida) {
        _vencida = true;
        if (_respuesta) _respuesta->abort();
        throw ErrorTiempo("Tiempo de espera agotado");
    }
}

QCoro::Task<QByteArray> SeguimientoRespuesta::trozo(Milisegundos limite) {
    co_await esperar([this] { return !_respuesta || _respuesta->bytesAvailable() > 0 || _respuesta->isFinished(); },
                     limite);
    if (!_respuesta) throw ErrorES("Conexión cerrada");
    if (_respuesta->bytesAvailable() > 0) co_return _respuesta->readAll();
    // Reached when the reply has finished with nothing left to read, so this does not wait again.
    // It throws if the body was cut short, which is why an empty result can stand for a complete
    // body.
    co_await terminada(limite);
    co_return QByteArray();
}

void SeguimientoRespuesta::comprobarTransporte() const {
    if (!_respuesta) throw ErrorES("Conexión cerrada");
    // A finished reply without an HTTP status got no answer at all. A 404 or 500 has one and
    // passes, leaving the caller to judge it by status().
    if (_respuesta->isFinished() && !_respuesta->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throw ErrorES(_respuesta->errorString());
}

QCoro::Task<> SeguimientoRespuesta::abierta(Milisegundos limite) {
    co_await esperar([this] { return !_respuesta || _enviada || _respuesta->isFinished() || status() > 0; }, limite);
    comprobarTransporte();
}

QCoro::Task<> SeguimientoRespuesta::cabecera(Milisegundos limite) {
    co_await esperar([this] { return !_respuesta || _respuesta->isFinished() || status() > 0; }, limite);
    comprobarTransporte();
}

QCoro::Task<> SeguimientoRespuesta::terminada(Milisegundos limite) {
    co_await esperar([this] { return !_respuesta || _respuesta->isFinished(); }, limite);
    comprobarTransporte();
    // A body cut short after the head is a transport failure, not an answer.
    const auto error = _respuesta->error();
    // Errors that Qt derives from the HTTP status, such as ContentNotFoundError for a 404, are not
    // in this list: their bodies arrived whole and count as answers.
    if (error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::OperationCanceledError ||
        error == QNetworkReply::TimeoutError || error == QNetworkReply::UnknownNetworkError ||
        error == QNetworkReply::SslHandshakeFailedError || error == QNetworkReply::ProxyConnectionClosedError)
        throw ErrorES(_respuesta->errorString());
}

// A body "a\r\nb" gives "a\r", then "b" from the unterminated rest, then nullopt. A blank line
// gives an empty array, so callers must test for nullopt, not for emptiness.
QCoro::Task<std::optional<QByteArray>> SeguimientoRespuesta::linea(Milisegundos limite) {
    co_await esperar([this] { return !_respuesta || _respuesta->canReadLine() || _respuesta->isFinished(); }, limite);
    if (!_respuesta) throw ErrorES("Conexión cerrada");
    if (_respuesta->canReadLine()) {
        QByteArray texto = _respuesta->readLine();
        if (texto.endsWith('\n')) texto.chop(1);
        co_return texto;
    }
    comprobarTransporte();
    if (!_respuesta->isOpen()) co_return std::nullopt;
    QByteArray resto = _respuesta->readAll();
    if (!resto.isEmpty()) co_return resto;
    co_return std::nullopt;
}

int SeguimientoRespuesta::status() const {
    if (!_respuesta) return 0;
    // Before the head arrives the attribute is invalid and converts to 0, which is what the
    // status() > 0 conditions rely on.
    return _respuesta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QByteArray SeguimientoRespuesta::tipoMedio() const {
    if (!_respuesta) return {};
    QByteArray tipo = _respuesta->rawHeader("content-type");
    const auto puntoYComa = tipo.indexOf(';');
    if (puntoYComa >= 0) tipo.truncate(puntoYComa);
    return tipo.trimmed().toLower();
}

std::vector<std::pair<QString, QString>> cookiesRecibidas(const QNetworkReply& respuesta) {
    return cookiesDeCabeceras(respuesta.rawHeaderPairs());
}

std::vector<std::pair<QString, QString>> cookiesDeCabeceras(const QList<std::pair<QByteArray, QByteArray>>& cabeceras) {
    std::vector<std::pair<QString, QString>> cookies;
    for (const auto& [nombre, valor] : cabeceras) {
        if (nombre.compare("set-cookie", Qt::CaseInsensitive) != 0) continue;
        // Qt joins repeated Set-Cookie headers with line feeds.
        for (const QByteArray& linea : valor.split('\n')) {
            // Keeps what precedes the first ';' and splits it at the first '=': "a=1; Path=/"
            // gives (a, 1) and "b=x=y" gives (b, x=y). Attributes are dropped, an empty value is
            // kept, and repeated names stay as separate pairs.
            QByteArray par = linea;
            const auto puntoYComa = par.indexOf(';');
            if (puntoYComa >= 0) par.truncate(puntoYComa);
            const auto igual = par.indexOf('=');
            if (igual < 0) continue;
            // A pair whose name is only blanks has no name.
            const QByteArray nombreCookie = par.first(igual).trimmed();
            if (nombreCookie.isEmpty()) continue;
            cookies.emplace_back(QString::fromUtf8(nombreCookie), QString::fromUtf8(par.sliced(igual + 1).trimmed()));
        }
    }
    return cookies;
}

bool utf8Valido(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int largo;
        char32_t punto;
        // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) {
            largo = 2;
            punto = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            largo = 3;
            punto = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            largo = 4;
            punto = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut at the end is invalid, so pass a whole text, not a chunk that may split a
        // character.
        if (i + largo > n) return false;
        for (int k = 1; k < largo; ++k) {
            const unsigned char s = p[i + k];
            if ((s & 0xC0) != 0x80) return false;
            punto = (punto << 6) | (s & 0x3F);
        }
        // The bytes E2 82 AC build 0x2, 0x82 and 0x20AC, which passes. E0 80 80 gives 0, an
        // overlong; ED A0 80 gives 0xD800, a surrogate; F4 90 80 80 gives 0x110000, past the last
        // code point.
        if ((largo == 3 && punto < 0x800) || (largo == 4 && punto < 0x10000) || punto > 0x10FFFF ||
            (punto >= 0xD800 && punto <= 0xDFFF))
            return false;
        i += largo;
    }
    return true;
}

}  // namespace quindora
