// What the desktop delegates to the host: links opened with the application,
// the host channel's method and the refresh of the print agent's login start.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

namespace quindora::anfitrion {

inline constexpr const char* rutaLaunchAgent = "Library/LaunchAgents/com.quindora.caja.impresion.plist";
inline constexpr const char* rutaAgente = "Helpers/quindora-impresion";  // under the bundle's Contents
inline constexpr const char* textoFalloInicio = "No se pudo actualizar el inicio del servicio de impresión: ";

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // `traerAlFrente` raises and activates the main window.
    explicit AppDelegate(std::function<void()> traerAlFrente, QObject* padre = nullptr);

    // The pending authorisation link, one per process, memory only.
    static std::optional<QString>& invitacion();
    // Scheme exactly "quindoracaja" and host exactly "administrar".
    static bool esInvitacion(const QUrl& enlace);

    // Keeps the last matching link and brings the window to the front when
    // one matched; other links are ignored. True when one matched.
    bool abrirEnlaces(const QStringList& enlaces);

    // Handler of "com.quindora.caja/equipo": "invitacion" hands the pending
    // link over once (null when none); other methods are not implemented.
    static std::optional<QVariant> metodoCanal(const QString& metodo, const QVariant& argumentos);

    // At launch: when the agent's LaunchAgent file exists under `home`,
    // start the bundle's agent with "--actualizar-inicio", detached and not
    // waited for. A start failure goes only to `registrar` (the system log
    // by default).
    static void actualizarInicioAgente(const QString& home, const QString& contenidos,
                                       const std::function<void(const QString&)>& registrar = {});

    // The bundle's Contents folder of the running executable.
    static QString contenidosBundle();

private:
    std::function<void()> _traerAlFrente;
};

// Writes one line to the system log.
void registrarEnSistema(const QString& linea);

}  // namespace quindora::anfitrion
