/*
 * Links pass through a one-slot mailbox here: abrirEnlaces filters and stores them, and
 * metodoCanal later empties the slot when the channel asks. The slot is static, so the static
 * channel handler needs no AppDelegate instance. Separately, actualizarInicioAgente launches the
 * bundled agent and reports only a failed start.
 */
#include "AppDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <syslog.h>

namespace quindora::anfitrion {

AppDelegate::AppDelegate(std::function<void()> traerAlFrente, QObject* padre)
    : QObject(padre), _traerAlFrente(std::move(traerAlFrente)) {}

std::optional<QString>& AppDelegate::invitacion() {
    static std::optional<QString> pendiente;
    return pendiente;
}

bool AppDelegate::esInvitacion(const QUrl& enlace) {
    return enlace.isValid() && enlace.scheme() == QLatin1String("quindoracaja") &&
           enlace.host() == QLatin1String("administrar");
}

bool AppDelegate::abrirEnlaces(const QStringList& enlaces) {
    bool alguno = false;
    for (const QString& texto : enlaces) {
        const QUrl enlace(texto, QUrl::StrictMode);
        if (!esInvitacion(enlace)) continue;
        // A later match overwrites an earlier one, even one not yet collected.
        invitacion() = enlace.toString(QUrl::FullyEncoded);
        alguno = true;
    }
    if (alguno && _traerAlFrente) _traerAlFrente();
    return alguno;
}

std::optional<QVariant> AppDelegate::metodoCanal(const QString& metodo, const QVariant&) {
    if (metodo != QLatin1String("invitacion")) return std::nullopt;
    // The exchange empties the slot as it reads, so a second call gets a null QVariant, which is
    // distinct from the nullopt for an unknown method.
    const auto pendiente = std::exchange(invitacion(), std::nullopt);
    return pendiente ? QVariant(*pendiente) : QVariant();
}

void AppDelegate::actualizarInicioAgente(const QString& home, const QString& contenidos,
                                         const std::function<void(const QString&)>& registrar) {
    if (!QFileInfo::exists(QDir(home).filePath(QString::fromLatin1(rutaLaunchAgent)))) return;
    QProcess agente;
    agente.setProgram(QDir(contenidos).filePath(QString::fromLatin1(rutaAgente)));
    agente.setArguments({QStringLiteral("--actualizar-inicio")});
    // The agent inherits the host's streams and runs on its own.
    if (agente.startDetached()) return;
    const QString linea = QString::fromUtf8(textoFalloInicio) + agente.errorString();
    if (registrar)
        registrar(linea);
    else
        registrarEnSistema(linea);
}

QString AppDelegate::contenidosBundle() {
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
}

void registrarEnSistema(const QString& linea) {
    openlog("Quindora POS", LOG_PID, LOG_USER);
    // The fixed "%s" keeps percent signs in the line from being read as format directives.
    syslog(LOG_WARNING, "%s", linea.toUtf8().constData());
    closelog();
}

}  // namespace quindora::anfitrion
