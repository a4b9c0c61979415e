// Waits on the phases of a network reply (opened, head, body) with limits
// kept by our own timers, so a time-out is reported as a time-out.
#pragma once

#include "nucleo/reloj.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <coroutine>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkReply;

namespace quindora {

// The authorities trusted besides the system's: `extra` and the build's
// extra CA file, when one is set.
QList<QSslCertificate> autoridadesConfiguradas(QList<QSslCertificate> extra);
// The TLS settings that add `autoridades` to the system's; none when empty.
std::optional<QSslConfiguration> configuracionSsl(const QList<QSslCertificate>& autoridades);
// A request that follows no redirect, sends and keeps no cookies, skips the
// cache and speaks HTTP/1.1, with the given TLS trust (none: the system's).
QNetworkRequest peticionDirecta(const QUrl& url, const std::optional<QSslConfiguration>& ssl);

class SeguimientoRespuesta : public QObject {
    Q_OBJECT
public:
    SeguimientoRespuesta(QNetworkReply* respuesta, Reloj& reloj);

    // Each throws ErrorTiempo (after aborting the reply) when its limit passes.
    QCoro::Task<> abierta(Milisegundos limite);    // request sent, or already answered
    QCoro::Task<> cabecera(Milisegundos limite);   // head arrived; ErrorES for a transport failure
    QCoro::Task<> terminada(Milisegundos limite);  // whole body arrived; ErrorES for a transport failure
    // Next complete line ("\n" excluded, "\r" kept) or nullopt at the end of the body.
    QCoro::Task<std::optional<QByteArray>> linea(Milisegundos limite);
    // The bytes that arrived since the last read, waiting up to `limite` for
    // some; empty once the whole body has been read.
    QCoro::Task<QByteArray> trozo(Milisegundos limite);

    int status() const;
    QByteArray tipoMedio() const;  // type/subtype, lower case, parameters dropped

private:
    QCoro::Task<> esperar(std::function<bool()> condicion, Milisegundos limite);
    void revisar();
    void comprobarTransporte() const;

    QPointer<QNetworkReply> _respuesta;
    Reloj& _reloj;
    bool _enviada = false;
    std::function<bool()> _condicion;
    std::coroutine_handle<> _espera;
    bool _vencida = false;
};

// Cookie pairs (name, value) of every Set-Cookie header, in order.
std::vector<std::pair<QString, QString>> cookiesRecibidas(const QNetworkReply& respuesta);
// The same from the raw header pairs (name, value) of an answer.
std::vector<std::pair<QString, QString>> cookiesDeCabeceras(const QList<std::pair<QByteArray, QByteArray>>& cabeceras);

// Strict UTF-8 check (no overlongs, surrogates or code points past U+10FFFF).
bool utf8Valido(QByteArrayView bytes);

}  // namespace quindora
