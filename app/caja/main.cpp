/*
 * Builds the register's window contents and keeps input away from them while an update installs.
 * The second main creates the API client, the update service and the frame, then fills the frame
 * with the screen its factory returns; the first main only supplies a default factory. The frame
 * stacks three layers in one content widget: home screen, notices, update strip. The strip
 * refreshes on the change signal of VersionPOS and, as an application-wide event filter, drops
 * input aimed at the content for as long as aplicando() is true.
 */
#include "main.h"

#include "caja.h"
#include "actualizacion/actualizaciones.h"
#include "red/api.h"
#include "diseno/diseno_pos.h"
#include "catalogo/sincronizacion_catalogo.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QWindow>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMainWindow>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quindora {
namespace {

// FocusIn counts as input: otherwise a field focused from code during the install would keep the
// focus. An event type missing from this list goes through even while the installer runs.
bool esEntrada(QEvent::Type tipo) {
    switch (tipo) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
        return true;
    default:
        return false;
    }
}

}  // namespace

CapaActualizacion::CapaActualizacion(QWidget* contenido, VersionPOS& version)
    : QWidget(contenido), _contenido(contenido), _version(version), _barra(new QProgressBar(this)),
      _texto(new QLabel(this)) {
    setObjectName(QStringLiteral("capaActualizacion"));
    setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks pass through to the screen below
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#capaActualizacion { background: palette(window); border-bottom: 1px solid #d0d5dd; }"));
    _barra->setRange(0, 0);  // indeterminate
    _barra->setTextVisible(false);
    _barra->setFixedHeight(2);
    _texto->setContentsMargins(6, 6, 6, 6);
    _texto->setAccessibleName(QStringLiteral("progresoActualizacion"));
    auto* disposicion = new QVBoxLayout(this);
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->setSpacing(0);
    disposicion->addWidget(_barra);
    disposicion->addWidget(_texto);
    contenido->installEventFilter(this);
    // The filter on the content alone sees only events sent to that widget itself. The application
    // filter also sees those of its children and of the native window.
    qApp->installEventFilter(this);
    connect(&version, &VersionPOS::cambio, this, &CapaActualizacion::actualizar);
    actualizar();
}

bool CapaActualizacion::bloqueando() const { return _version.aplicando(); }

QString CapaActualizacion::texto() const { return isVisible() ? _texto->text() : QString(); }

void CapaActualizacion::actualizar() {
    if (_version.aplicando()) {
        // Swallowing later FocusIn events does nothing for a control that already has the focus,
        // so it is cleared here.
        if (auto* foco = QApplication::focusWidget(); foco && _contenido->isAncestorOf(foco)) foco->clearFocus();
        // Application filters run newest first, and screens install theirs
        // after the frame: move this one to the front now, and again on every
        // turn of the loop while the installer runs.
        ponerPrimero();
        // Connected once per install: the change signal may repeat while aplicando() stays true,
        // and the stored handle keeps a second connection from being made.
        if (!_despertar) {
            if (auto* despachador = QAbstractEventDispatcher::instance())
                _despertar = connect(despachador, &QAbstractEventDispatcher::awake, this,
                                     &CapaActualizacion::ponerPrimero);
        }
    } else if (_despertar) {
        disconnect(_despertar);
        _despertar = {};
    }
    // This comes after the block above so that the awake connection is dropped even when the strip
    // is about to hide.
    if (!_version.instalando()) {
        hide();
        return;
    }
    _texto->setText(_version.aplicando() ? QStringLiteral("Instalando actualización…")
                                         : QStringLiteral("Descargando actualización…"));
    setGeometry(0, 0, _contenido->width(), sizeHint().height());
    show();
    raise();
}

void CapaActualizacion::ponerPrimero() {
    if (!_version.aplicando() || !qApp) return;
    // Installing again moves the filter to the front of the list.
    qApp->installEventFilter(this);
}

// The content itself, or the window that holds it (a key reaches the window
// before the focused control, and another filter could take it there).
bool CapaActualizacion::dentro(QObject* objeto) const {
    if (auto* destino = qobject_cast<QWidget*>(objeto))
        return destino == _contenido || _contenido->isAncestorOf(destino) ||
               (destino->isWindow() && destino == _contenido->window());
    // Native key and mouse events reach the QWindow before Qt turns them into widget events, so
    // the window is matched as well.
    if (auto* ventana = qobject_cast<QWindow*>(objeto))
        return _contenido->window() && _contenido->window()->windowHandle() == ventana;
    return false;
}

bool CapaActualizacion::eventFilter(QObject* objeto, QEvent* evento) {
    // The strip is not in the content's layout, so its width follows the content by hand. The
    // resize itself is not consumed.
    if (objeto == _contenido && evento->type() == QEvent::Resize && isVisible())
        setGeometry(0, 0, _contenido->width(), sizeHint().height());
    if (_version.aplicando() && esEntrada(evento->type()) && dentro(objeto)) {
        if (evento->type() == QEvent::FocusIn) {
            // Qt has already made this the focus widget when FocusIn arrives; dropping the event
            // alone would leave it so.
            if (auto* destino = qobject_cast<QWidget*>(objeto)) destino->clearFocus();
        }
        return true;
    }
    return false;
}

QuindoraCaja::QuindoraCaja(ApiCaja& api, VersionPOS* version, QWidget* padre)
    : QWidget(padre), _api(api), _contenido(new QWidget(this)) {
    setObjectName(QStringLiteral("quindoraCaja"));
    setWindowTitle(QStringLiteral("Quindora POS"));
    setLocale(QLocale(QLocale::Spanish, QLocale::Chile));
    auto* disposicion = new QVBoxLayout(this);
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->addWidget(_contenido);
    auto* interior = new QVBoxLayout(_contenido);
    interior->setContentsMargins(0, 0, 0, 0);
    _mensajes = new AvisosPOS(_contenido);
    if (version) _capa = new CapaActualizacion(_contenido, *version);
}

void QuindoraCaja::setInicio(QWidget* inicio) {
    delete _inicio;
    _inicio = inicio;
    if (!inicio) return;
    _contenido->layout()->addWidget(inicio);
    // A widget newly added to the content lands on top of its siblings, so the notices and then
    // the strip are lifted back above it.
    _mensajes->raise();
    if (_capa) _capa->raise();
}

void avisarActualizacion(QPointer<AvisosPOS> mensajes) {
    // After the next frame: a version found before the first paint is announced after it.
    QTimer::singleShot(0, [mensajes] {
        if (mensajes) mensajes->mostrar(QString::fromUtf8(textoActualizacionDisponible), std::chrono::seconds(4));
    });
}

bool instalarTraduccionesQt() {
    // The QPointer turns null when the translator dies with its qApp parent, so a later
    // application object in the same process loads the texts again.
    static QPointer<QTranslator> instalado;
    if (instalado) return true;
    auto* traductor = new QTranslator(qApp);
    const QString carpeta = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!traductor->load(QLocale(QLocale::Spanish, QLocale::Chile), QStringLiteral("qtbase"), QStringLiteral("_"),
                         carpeta) ||
        !QCoreApplication::installTranslator(traductor)) {
        qWarning("No se encontraron las traducciones de Qt en %s", qPrintable(carpeta));
        // instalado stays null after a failure, so the next call tries again.
        delete traductor;
        return false;
    }
    instalado = traductor;
    return true;
}

void main(QMainWindow& ventana) {
    main(ventana, [](QuindoraCaja& raiz) -> QWidget* { return new Caja(raiz.api()); });
}

void main(QMainWindow& ventana, const FabricaInicio& inicio) {
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Chile));
    instalarTraduccionesQt();
    temaPOS().instalar(*qApp);
    // The client, the update service and the frame live as long as the window.
    OpcionesApiCaja opciones;
    opciones.fabricaCatalogo = fabricaSincronizacion();
    auto* api = new ApiCaja(std::move(opciones), &ventana);
    auto* canal = new CanalVersiones({}, &ventana);
    auto* version = new VersionPOS(*canal, {}, &ventana);
    auto* raiz = new QuindoraCaja(*api, version);
    QPointer<AvisosPOS> mensajes = raiz->mensajes();
    // Set before iniciar() so that a version found at once already has a listener. The QPointer
    // covers a callback that comes after the frame is gone.
    version->alDisponible = [mensajes] { avisarActualizacion(mensajes); };
    // Not awaited: a slow or failed check never delays the start.
    version->iniciar();
    raiz->setInicio(inicio(*raiz));
    auto* instalada = new VersionInstalada(*version, raiz);
    // Re-parented last, so the frame destroys every screen before the client
    // and the update state they hold references to.
    api->setParent(instalada);
    version->setParent(instalada);
    // Children are deleted in the order they were added, so canal goes after version, which was
    // built on it.
    canal->setParent(instalada);
    ventana.setWindowTitle(QStringLiteral("Quindora POS"));
    ventana.setCentralWidget(instalada);
}

}  // namespace quindora
