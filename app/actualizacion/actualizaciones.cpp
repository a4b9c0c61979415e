/*
 * Keeps the running app up to date by reading the published manifest, fetching a newer installer
 * and handing it to macOS. VersionPOS holds the state the interface shows and decides when a check
 * or an install may run; CanalVersiones does the network and file work and keeps at most one
 * package with its version and digest. An hourly timer drives checks that do not download, while
 * the menu action drives the install, which downloads when needed. The objects may be destroyed
 * while their coroutines wait, so a QPointer is tested before members are touched again.
 */
#include "actualizaciones.h"

#include "configuracion.h"
#include "nucleo/errores.h"
#include "nucleo/json.h"
#include "diseno/avisos_pos.h"
#include "plataforma_actualizacion.h"
#include "red/red.h"
#include "nucleo/tiempos.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QNetworkReply>
#include <QVBoxLayout>

namespace quindora {
namespace {

const char* const textoLibre = "Retoma la actualización cuando la caja esté libre.";
const char* const textoNoDisponible = "La actualización ya no está disponible.";
const char* const textoFallo = "No se pudo instalar la actualización. Inténtalo de nuevo.";
const char* const textoReabrir = "Actualización instalada. Vuelve a abrir Quindora POS.";
const char* const textoSistema = "Continúa la instalación en el sistema.";

// Started by the menu action and awaited by nobody, so exceptions end here. Both pointers are
// guarded because the object or the view may go away while the install runs.
QCoro::Task<> instalarDesdeMenu(QPointer<VersionPOS> version, QPointer<QWidget> vista,
                                std::function<bool()> puedeInstalar) {
    try {
        if (!version) co_return;
        const std::optional<QString> mensaje = co_await version->instalar(std::move(puedeInstalar));
        // The view is tested after the wait, not before: it may have been closed or hidden during
        // the download.
        if (!mensaje || mensaje->isEmpty() || !vista || !vista->isVisible()) co_return;
        if (auto* avisos = AvisosPOS::de(vista)) avisos->mostrar(*mensaje, std::chrono::seconds(4));
    } catch (...) {
    }
}

}  // namespace

// ---------------------------------------------------------------------------

CanalVersiones::CanalVersiones(OpcionesVersiones opciones, QObject* padre)
    : QObject(padre),
      _hostVersiones(opciones.hostVersiones.isEmpty() ? QString::fromUtf8(configuracion::hostVersiones)
                                                      : opciones.hostVersiones),
      _hostDescargas(opciones.hostDescargas.isEmpty() ? QString::fromUtf8(configuracion::hostBackoffice)
                                                      : opciones.hostDescargas) {
    _entorno.reloj = opciones.reloj;
    _entorno.plataforma = opciones.plataforma;
    _entorno.tamanoMaximo = opciones.tamanoMaximo;
    _entorno.carpetaTemporal = opciones.carpetaTemporal;
    // Built once here; the manifest request and the package download both use these TLS settings.
    _entorno.ssl = configuracionSsl(autoridadesConfiguradas(opciones.autoridadesExtra));
}

Reloj& CanalVersiones::reloj() const { return _entorno.reloj ? *_entorno.reloj : Reloj::sistema(); }

PlataformaActualizacion& CanalVersiones::plataforma() const {
    return _entorno.plataforma ? *_entorno.plataforma : PlataformaActualizacion::sistema();
}

QUrl CanalVersiones::direccionManifiesto() const {
    return QUrl(QStringLiteral("https://%1/pos-versiones.json").arg(_hostVersiones));
}

QUrl CanalVersiones::direccionArchivo(const QString& version) const {
    return QUrl(QStringLiteral("https://%1/descargas/mac/%2/%3")
                    .arg(_hostDescargas, version, QString::fromLatin1(nombreArchivoMac)));
}

// A remembered path is not enough: the file waits in a temporary folder and may have been removed
// since.
bool CanalVersiones::tienePaquete() const { return _paquete && QFileInfo(*_paquete).isFile(); }

// The three fields describe one package, so they are cleared together. The files stay on disk; a
// caller that wants them gone deletes the folder first, while it still has the path.
void CanalVersiones::olvidarPaquete() {
    _paquete.reset();
    _versionPaquete.clear();
    _shaPaquete.clear();
}

QCoro::Task<EstadoVersion> CanalVersiones::consultar(bool descargar) {
    EstadoVersion estado = co_await consultarPaquete(descargar);
    co_return estado;
}

// Answers in order: vigente when nothing newer is offered, descargada when that version is already
// kept, disponible when the caller did not ask for a download. Only then is the package fetched.
// Network, size and format failures are thrown and leave the kept package as it was.
QCoro::Task<EstadoVersion> CanalVersiones::consultarPaquete(bool descargar) {
    QPointer<CanalVersiones> yo(this);
    Reloj& reloj = this->reloj();
    QByteArray cuerpo;
    {
        // Limited to this block so that its destructor aborts the reply when a time limit or size
        // check throws midway.
        ClienteVersiones cliente;
        QNetworkReply* respuesta = cliente.cliente->get(peticionDirecta(direccionManifiesto(), _entorno.ssl));
        auto* seguimiento = new SeguimientoRespuesta(respuesta, reloj);
        co_await seguimiento->abierta(tiempos::conexionVersiones);
        co_await seguimiento->cabecera(tiempos::respuestaVersiones);
        // A redirect is not followed: only the site's own answer counts.
        if (seguimiento->status() != 200) throw ErrorES("El sitio de versiones no respondió");
        const QVariant declarado = respuesta->header(QNetworkRequest::ContentLengthHeader);
        // Refuses early on the declared length, which may be absent; the loop below counts the
        // real bytes as well. A body of exactly 65536 bytes passes, one of 65537 does not.
        if (declarado.isValid() && declarado.toLongLong() > tamanoMaximoManifiesto)
            throw ErrorFormato("Manifiesto demasiado grande");
        // Counted on the monotonic reading: a clock step must not stretch or cut it.
        const Milisegundos fin = reloj.monotono() + tiempos::respuestaVersiones;
        for (;;) {
            // The limit covers the whole body, not each piece: with a limit of 10 s and 4 s spent,
            // the next piece gets 6 s. Once the time is up the wait is 0, never negative.
            const Milisegundos queda = std::max(Milisegundos(0), fin - reloj.monotono());
            const QByteArray trozo = co_await seguimiento->trozo(queda);
            if (trozo.isEmpty()) break;
            cuerpo += trozo;
            if (cuerpo.size() > tamanoMaximoManifiesto) throw ErrorFormato("Manifiesto demasiado grande");
        }
    }
    if (!yo) throw ErrorEstado("Canal cerrado");

    const std::optional<VersionOfrecida> ofrecida = leerManifiesto(cuerpo, plataforma().versionAplicacion());
    if (!ofrecida) co_return EstadoVersion::vigente;
    const QString& version = ofrecida->version;
    // Tested before the download flag, so a plain check can also report descargada, and a repeated
    // install reuses the package.
    if (_versionPaquete == version && tienePaquete()) co_return EstadoVersion::descargada;
    if (!descargar) co_return EstadoVersion::disponible;

    PaqueteActualizacion archivo(direccionArchivo(version), ofrecida->digesto, _entorno);
    PaqueteDescargado nuevo = co_await archivo.descargar();
    // With the channel gone nobody would keep this path, so the new folder is deleted here.
    if (!yo) {
        borrarCarpetaDescarga(QFileInfo(nuevo.ruta).path());
        throw ErrorEstado("Canal cerrado");
    }
    // The earlier package goes only once the new one is complete; a failed download leaves it in
    // place.
    if (_paquete) borrarCarpetaDescarga(QFileInfo(*_paquete).path());
    _paquete = nuevo.ruta;
    _versionPaquete = version;
    _shaPaquete = nuevo.sha256;
    co_return EstadoVersion::descargada;
}

// Checks the kept package again, then tries the command line installer for a copy in the user's
// own Applications folder. In other cases, or when that installer fails, the package is opened for
// the user to continue. An empty result means there is no message to show.
QCoro::Task<QString> CanalVersiones::aplicar() {
    QPointer<CanalVersiones> yo(this);
    if (!tienePaquete()) {
        olvidarPaquete();
        throw ErrorEstado("No hay instalador descargado");
    }
    // Copied out, since the members may change or disappear during the waits below.
    const QString paquete = *_paquete;
    const QByteArray esperado = _shaPaquete;
    // The file waited in a temporary folder since it was checked: check it again.
    const QByteArray actual = co_await sha256Archivo(paquete);
    if (!yo) throw ErrorEstado("Canal cerrado");
    if (actual != esperado) {
        borrarCarpetaDescarga(QFileInfo(paquete).path());
        olvidarPaquete();
        throw ErrorFormato("El instalador cambió desde su descarga");
    }

    PlataformaActualizacion& sistema = plataforma();
    const QString programaOpen = QStringLiteral("/usr/bin/open");
    // Three levels up from the executable: "/A/X.app/Contents/MacOS/x" becomes "/A/X.app".
    const QString bundle = QDir::cleanPath(sistema.ejecutable() + QStringLiteral("/../../.."));
    const auto home = sistema.home();
    // The installer is given the user's home as its target, so this path only suits a copy that
    // already runs from there.
    if (home && bundle == QDir::cleanPath(*home + QStringLiteral("/Applications/Quindora POS.app"))) {
        const QStringList argumentos{QStringLiteral("-pkg"), paquete, QStringLiteral("-target"),
                                     QStringLiteral("CurrentUserHomeDirectory")};
        const QString installer = QStringLiteral("/usr/sbin/installer");
        const int instalado = co_await sistema.ejecutar(installer, argumentos);
        if (!yo) throw ErrorEstado("Canal cerrado");
        // Any other exit code falls through to opening the package below, which is why its folder
        // is deleted only on success.
        if (instalado == 0) {
            borrarCarpetaDescarga(QFileInfo(paquete).path());
            // With -n a new instance starts although this one is still running; without it, open
            // would just bring this one forward.
            const QStringList abrir{QStringLiteral("-n"), bundle};
            const int abierto = co_await sistema.ejecutar(programaOpen, abrir);
            // The new copy takes over.
            if (abierto == 0) sistema.salir(0);
            // Reached when the new copy did not open, or when salir returns. The package is
            // already deleted, so its record goes too.
            if (yo) olvidarPaquete();
            if (abierto == 0) co_return QString();
            co_return QString::fromUtf8(textoReabrir);
        }
    }
    const QStringList abrir{paquete};
    const int abierto = co_await sistema.ejecutar(programaOpen, abrir);
    // The folder is kept here: the system still has to read the package from it.
    if (abierto == 0) co_return QString::fromUtf8(textoSistema);
    throw ErrorES("No se pudo abrir el instalador");
}

// ---------------------------------------------------------------------------

VersionPOS::VersionPOS(CanalVersiones& canal, std::function<void()> alDisponible, QObject* padre)
    : VersionBarraPOS(padre), alDisponible(std::move(alDisponible)), _canal(canal) {}

void VersionPOS::setInstalando(bool valor) {
    // Signals only a real change, so a repeated value does not make listeners refresh.
    if (_instalando == valor) return;
    _instalando = valor;
    emit cambio();
}

void VersionPOS::setAplicando(bool valor) {
    if (_aplicando == valor) return;
    _aplicando = valor;
    emit cambio();
}

void VersionPOS::setVersion(QString version) {
    _version = std::move(version);
    emit cambio();
}

void VersionPOS::iniciar() {
    setVersion(_canal.plataforma().versionAplicacion());
    programarConsulta();
    consultar();
}

void VersionPOS::programarConsulta() {
    // The next hour is armed from the loop, not from inside the timer that fires.
    _periodico = _canal.reloj().programar(tiempos::consultaVersiones, [this] {
        // Assigning _periodico destroys the previous timer, which must not happen while its
        // callback runs. Qt drops the queued call if this object is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                programarConsulta();
                consultar();
            },
            Qt::QueuedConnection);
    });
}

// A QCoro task starts on the call and runs on after its handle is dropped; revisar itself catches
// what the check throws.
void VersionPOS::consultar() { revisar(); }

QCoro::Task<> VersionPOS::revisar() {
    // Once an update is known no more checks run; never two at once, never during an install.
    if (_consultando || _instalando || _estado != EstadoVersion::vigente) co_return;
    QPointer<VersionPOS> yo(this);
    _consultando = true;
    try {
        const EstadoVersion estado = co_await _canal.consultar(false);
        if (!yo) co_return;
        _estado = estado;
        emit cambio();
        // Called after the state is stored and signalled, so the callback already sees the new
        // estado.
        if (_estado != EstadoVersion::vigente && alDisponible) alDisponible();
    } catch (...) {
        // A failed check is silent: the state stays as it was.
    }
    // Success and failure both arrive here; otherwise one failed check would block every later
    // check and install.
    if (yo) _consultando = false;
}

QCoro::Task<std::optional<QString>> VersionPOS::instalar(std::function<bool()> puedeInstalar) {
    if (_instalando || _consultando || _estado == EstadoVersion::vigente) co_return std::nullopt;
    // Asked before anything is downloaded, and again below once the download is over. An empty
    // function counts as a refusal.
    if (!puedeInstalar || !puedeInstalar()) co_return QString::fromUtf8(textoLibre);
    QPointer<VersionPOS> yo(this);
    setInstalando(true);
    QString mensaje;
    try {
        // A kept package that went missing or was refused is downloaded again.
        if (_estado != EstadoVersion::descargada || !_canal.tienePaquete()) {
            const EstadoVersion estado = co_await _canal.consultar(true);
            if (!yo) co_return std::nullopt;
            // This may go back to vigente when the manifest no longer offers the update; the
            // hourly checks then resume.
            _estado = estado;
            emit cambio();
        }
        if (_estado == EstadoVersion::vigente) {
            mensaje = QString::fromUtf8(textoNoDisponible);
        } else if (!puedeInstalar()) {
            // The register may have become busy during the download. The package stays kept, so
            // the next attempt skips that step.
            mensaje = QString::fromUtf8(textoLibre);
        } else {
            setAplicando(true);
            mensaje = co_await _canal.aplicar();
        }
    } catch (...) {
        mensaje = QString::fromUtf8(textoFallo);
    }
    if (!yo) co_return std::nullopt;
    // Set directly rather than through the setters, so that both flags fall with a single cambio.
    _aplicando = false;
    _instalando = false;
    emit cambio();
    if (mensaje.isEmpty()) co_return std::nullopt;
    co_return mensaje;
}

void VersionPOS::agregarAccionActualizacion(QMenu* menu, QWidget* contexto, bool libre,
                                            std::function<bool()> puedeInstalar) {
    menu->addAction(accionActualizacion(contexto, *this, libre, std::move(puedeInstalar), menu));
}

QAction* accionActualizacion(QWidget* contexto, VersionPOS& version, bool libre,
                             std::function<bool()> puedeInstalar, QObject* padre) {
    const QString etiqueta = version.instalando() ? QStringLiteral("Preparando actualización…")
                             : !libre             ? QStringLiteral("Actualiza cuando la caja esté libre")
                                                  : QStringLiteral("Instalar actualización");
    auto* accion = new QAction(etiqueta, padre);
    accion->setObjectName(QStringLiteral("accionActualizacion"));
    accion->setEnabled(libre && !version.instalando());
    QPointer<VersionPOS> estado(&version);
    QPointer<QWidget> vista(contexto);
    // The label and libre are fixed when the menu is built, so puedeInstalar travels along to be
    // asked on the click. Using version as context ends the connection when it is destroyed.
    QObject::connect(accion, &QAction::triggered, &version, [estado, vista, puedeInstalar] {
        instalarDesdeMenu(estado, vista, puedeInstalar);
    });
    return accion;
}

// ---------------------------------------------------------------------------

VersionInstalada::VersionInstalada(VersionPOS& version, QWidget* hijo, QWidget* padre)
    : PortadorVersionPOS(padre), _version(&version), _hijo(hijo) {
    setObjectName(QStringLiteral("versionInstalada"));
    auto* disposicion = new QVBoxLayout(this);
    disposicion->setContentsMargins(0, 0, 0, 0);
    // The layout makes hijo a child of this widget, which then deletes it.
    disposicion->addWidget(hijo);
}

// The search begins at vista itself. It also gives null when the carrier found has outlived its
// VersionPOS.
VersionPOS* VersionInstalada::de(const QWidget* vista) {
    for (const QWidget* w = vista; w; w = w->parentWidget())
        if (auto* instalada = qobject_cast<const VersionInstalada*>(w)) return instalada->_version;
    return nullptr;
}

}  // namespace quindora
