/*
 * Runs and draws a panel that lists articles, either search results fetched page by page or the
 * favourites. ControladorPanelCatalogo keeps the query, the page, both lists and the screen's
 * conditions; VistaPanelCatalogo draws them and sends clicks and typed text back. Two signals
 * drive the view: filasCambiadas rebuilds the rows and cambio refreshes everything around them. A
 * shared sequence number lets a search answer count only if no newer search or edit has come
 * since. The controller can go away during a wait, so its coroutines hold it by QPointer and test
 * that before touching it again.
 */
#include "panel_catalogo.h"

#include "red/api.h"
#include "nucleo/codificacion.h"
#include "diseno/diseno_pos.h"
#include "nucleo/errores.h"
#include "nucleo/tiempos.h"
#include "nucleo/valores.h"
#include "articulo_catalogo.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quindora {

namespace {

// The funnel may run an action after the panel went away; then it does nothing.
QCoro::Task<> buscarSiVive(QPointer<ControladorPanelCatalogo> panel, int pagina) {
    if (!panel) co_return;
    auto tarea = panel->buscar(pagina);
    co_await std::move(tarea);
}

QCoro::Task<> actualizarSiVive(QPointer<ControladorPanelCatalogo> panel) {
    if (!panel) co_return;
    auto tarea = panel->actualizarCatalogo();
    co_await std::move(tarea);
}

// An already finished task, for callers that must return something to await when there is nothing
// to do.
QCoro::Task<> nadaQueActualizar() { co_return; }

}  // namespace

// The closures keep the bare pointer, so a non-null api has to outlive the source. Each one tests
// catalogoCreado() before it calls catalogo(), so asking for the state never reaches for a catalog
// that was not created.
FuenteCatalogo fuenteCatalogoDe(ApiCaja* api) {
    FuenteCatalogo fuente;
    fuente.enUso = [api] { return api && api->catalogoCreado() && api->catalogo().sesionActiva(); };
    fuente.listo = [api] { return api && api->catalogoCreado() && api->catalogo().catalogoListo(); };
    // Without a local catalog the answer is true, unlike the two above: there is nothing that
    // could be out of date.
    fuente.alDia = [api] { return !(api && api->catalogoCreado()) || api->catalogo().catalogoAlDia(); };
    // A plain lambda that hands on another function's task, not a coroutine itself, so its capture
    // need not live until the task ends.
    fuente.actualizar = [api]() -> QCoro::Task<> {
        if (!api || !api->catalogoCreado()) return nadaQueActualizar();
        return api->catalogo().actualizar();
    };
    return fuente;
}

// ---------------------------------------------------------------------------

ControladorPanelCatalogo::ControladorPanelCatalogo(ApiCaja* api, FuenteCatalogo fuente, OperarPanel operar, Reloj* reloj, QObject* parent)
    : QObject(parent),
      _api(api),
      _fuente(std::move(fuente)),
      _operar(std::move(operar)),
      _reloj(reloj ? reloj : &api->reloj()) {}

// The debounce timer goes with the panel.
ControladorPanelCatalogo::~ControladorPanelCatalogo() = default;

// Fetches one page and replaces the results with it. Failures pass to the caller, and each caller
// decides whether they are shown.
QCoro::Task<> ControladorPanelCatalogo::buscar(int pagina) {
    // Marks this search as the newest. If search 5 is still waiting when search 6 starts, the
    // answer to 5 finds _secuencia at 6 and is dropped, however late it arrives.
    const quint64 numero = ++_secuencia;
    const QByteArray parametros = consulta({{QStringLiteral("q"), _busqueda.trimmed()},
                                            {QStringLiteral("pagina"), QString::number(pagina)},
                                            {QStringLiteral("limite"), QString::number(porPagina)}});
    const QString ruta = QStringLiteral("articulos?") + QString::fromLatin1(parametros);
    QPointer<ControladorPanelCatalogo> yo(this);
    // The call's default arguments stay out of the co_await expression (GCC 12).
    auto pedido = _api->datos(ruta);
    const Json respuesta = co_await std::move(pedido);
    // The pointer is tested first, because _secuencia is a member and cannot be read once the
    // controller is gone.
    if (!yo || numero != _secuencia) co_return;
    // Converted into a local first, so rows that cannot be read throw before the current results
    // are replaced.
    auto filas = objetos(miembro(respuesta, "filas"));
    _resultados = std::move(filas);
    _totalResultados = enteroTruncado(miembro(respuesta, "total"));
    // The page moves only together with its rows; after a failed request the panel still counts
    // from the page it shows.
    _pagina = pagina;
    // Rows first, so that the refresh behind cambio works on the new rows.
    emit filasCambiadas();
    emit cambio();
}

void ControladorPanelCatalogo::cambiarBusqueda(const QString& texto) {
    // Taken before the text changes, since vistaFavoritos depends on it: the first letter typed
    // over the favourites switches the list to the results, and clearing the text switches it
    // back.
    const bool antes = vistaFavoritos();
    _busqueda = texto;
    // While processing, the text is only remembered: no signal goes out and no search is planned.
    if (_condiciones.procesando) return;
    if (vistaFavoritos() != antes) emit filasCambiadas();
    emit cambio();
    // Must come before programarEspera, because it also drops the timer that programarEspera sets.
    // Each keystroke thus restarts the wait, and an answer to the older text no longer counts.
    descartarBusqueda();
    programarEspera();
}

// A local catalog and a network search have their own delays, chosen anew on each call because the
// source can change between keystrokes.
void ControladorPanelCatalogo::programarEspera() {
    const auto espera = catalogoLocal() ? tiempos::esperaBusquedaLocal : tiempos::esperaBusquedaRed;
    QPointer<ControladorPanelCatalogo> yo(this);
    // The returned task is dropped: the coroutine has already started and runs on by itself.
    // Nobody would see an exception from it, so buscarAlEscribir catches them all.
    _esperaBusqueda = _reloj->programar(espera, [yo] {
        if (yo) yo->buscarAlEscribir();
    });
}

QCoro::Task<> ControladorPanelCatalogo::buscarAlEscribir() {
    QPointer<ControladorPanelCatalogo> yo(this);
    // The handlers only note what happened. The signals go out after the check of `yo`, since the
    // controller may have gone during the wait.
    bool salir = false;
    bool avisar = false;
    try {
        auto tarea = buscar(0);
        co_await std::move(tarea);
    } catch (const ErrorCaja& e) {
        salir = e.status() == 401;  // other refusals stay silent
    } catch (...) {
        avisar = true;
    }
    if (!yo) co_return;
    if (salir) emit sesionVencida();
    if (avisar) emit falloBusqueda(mensajeFalloBusqueda);
}

// Covers both stages of a search: the new number outdates a request already sent, and the reset
// cancels one still waiting for its delay.
void ControladorPanelCatalogo::descartarBusqueda() {
    ++_secuencia;
    _esperaBusqueda.reset();
}

// Sets the text from code and not from the keyboard. It cancels the pending search but starts
// none, so a caller that wants results for the new text has to search.
void ControladorPanelCatalogo::fijarBusqueda(const QString& texto) {
    const bool antes = vistaFavoritos();
    _busqueda = texto;
    descartarBusqueda();
    emit busquedaFijada(texto);
    if (vistaFavoritos() != antes) emit filasCambiadas();
    emit cambio();
}

bool ControladorPanelCatalogo::esperandoBusqueda() const { return _esperaBusqueda && _esperaBusqueda->activo(); }

// Loads the favourites without reporting failures, so it can be started and left to itself.
QCoro::Task<> ControladorPanelCatalogo::actualizarFavoritos() {
    QPointer<ControladorPanelCatalogo> yo(this);
    try {
        const QString ruta = QStringLiteral("favoritos");
        auto pedido = _api->datos(ruta);
        const Json respuesta = co_await std::move(pedido);
        if (!yo) co_return;
        // Inside the try, so an answer that cannot be read keeps the old favourites just as a
        // failed request does.
        auto filas = objetos(miembro(respuesta, "filas"));
        _favoritos = std::move(filas);
    } catch (...) {
        co_return;  // the previous favourites stay
    }
    // Sent even while the results are on view; reconstruirFilas then finds the same rows and
    // leaves them alone.
    emit filasCambiadas();
    emit cambio();
}

// Synchronises the local catalog first, when one is in use, so that the search and the favourites
// after it read the new data. If the synchronisation throws, neither of them starts.
QCoro::Task<> ControladorPanelCatalogo::actualizarCatalogo() {
    QPointer<ControladorPanelCatalogo> yo(this);
    if (catalogoLocal() && _fuente.actualizar) {
        // A local copy keeps the callable alive if the panel goes away meanwhile.
        auto actualizar = _fuente.actualizar;
        auto tarea = actualizar();
        co_await std::move(tarea);
        if (!yo) co_return;
    }
    // Both tasks start when they are created, so the two requests run side by side and the waits
    // below only collect them.
    auto busqueda = buscar(0);
    auto favoritos = actualizarFavoritos();
    std::exception_ptr fallo;
    try {
        co_await std::move(busqueda);
    } catch (...) {
        // Kept for later, so that a failed search does not end this task before the favourites are
        // done.
        fallo = std::current_exception();
    }
    // Does not throw, as actualizarFavoritos handles its own failures. No member is touched from
    // here on, so `yo` needs no further check.
    co_await std::move(favoritos);
    if (fallo) std::rethrow_exception(fallo);
}

void ControladorPanelCatalogo::catalogoActualizado() {
    emit cambio();  // the refresh control follows the synchronisation
    // Until the catalog is ready, only the refresh control changes; the rows stay as they are.
    if (!(_fuente.listo && _fuente.listo())) return;
    // Both tasks are dropped on purpose and go on alone; each swallows its own failures.
    repetirPagina();
    actualizarFavoritos();
}

// Asks for the current page and not for page 0, so a synchronisation in the background does not
// take the user back to the start.
QCoro::Task<> ControladorPanelCatalogo::repetirPagina() {
    try {
        auto tarea = buscar(_pagina);
        co_await std::move(tarea);
    } catch (...) {
        // The next change or search shows whatever is wrong.
    }
}

// Hands _operar a function that makes the task, so nothing is requested until _operar calls it. By
// then the panel may be gone, which actualizarSiVive checks.
void ControladorPanelCatalogo::pedirActualizacion() {
    if (_condiciones.ocupado || !_operar) return;
    QPointer<ControladorPanelCatalogo> yo(this);
    _operar([yo] { return actualizarSiVive(yo); });
}

void ControladorPanelCatalogo::paginaAnterior() {
    if (!puedeAnterior() || !_operar) return;
    QPointer<ControladorPanelCatalogo> yo(this);
    // Fixed at the tap, not when the action runs. puedeAnterior has made sure that _pagina is
    // above 0, so this never goes negative.
    const int pagina = _pagina - 1;
    _operar([yo, pagina] { return buscarSiVive(yo, pagina); });
}

void ControladorPanelCatalogo::paginaSiguiente() {
    if (!puedeSiguiente() || !_operar) return;
    QPointer<ControladorPanelCatalogo> yo(this);
    const int pagina = _pagina + 1;
    _operar([yo, pagina] { return buscarSiVive(yo, pagina); });
}

// Changes only the wish to see favourites; vistaFavoritos decides whether they are really on view.
void ControladorPanelCatalogo::alternarFavoritos() {
    if (_condiciones.ocupado || !mostrarFavoritos()) return;
    _verFavoritos = !_verFavoritos;
    emit filasCambiadas();
    emit cambio();
}

// Asked again at the tap, because the conditions may have changed since the row received its
// callback.
void ControladorPanelCatalogo::tocarFila(const Json& fila) {
    if (!filasTocables()) return;
    emit articuloTocado(fila);
}

// Sends the text as typed, without trimming. It starts no search itself and leaves a pending one
// in place.
void ControladorPanelCatalogo::enviarBusqueda() { emit lecturaEnviada(_busqueda); }

// Sends no filasCambiadas: the rows stay on screen and refrescar only switches their taps on or
// off.
void ControladorPanelCatalogo::setCondiciones(const CondicionesPanel& condiciones) {
    _condiciones = condiciones;
    emit cambio();
}

// Needs the wish, at least one favourite and a blank query. Spaces alone still count as blank,
// while "a" shows the results even with the button checked.
bool ControladorPanelCatalogo::vistaFavoritos() const {
    return _verFavoritos && !_favoritos.empty() && _busqueda.trimmed().isEmpty();
}

// The reference points into the controller's own lists, so it must not be kept past the next
// answer, which replaces them.
const std::vector<Json>& ControladorPanelCatalogo::filas() const { return vistaFavoritos() ? _favoritos : _resultados; }

QString ControladorPanelCatalogo::titulo() const {
    return vistaFavoritos() ? QStringLiteral("Favoritos") : QStringLiteral("Catálogo");
}

QString ControladorPanelCatalogo::conteo() const {
    if (vistaFavoritos()) return QString::number(_favoritos.size()) + QStringLiteral(" favoritos");
    if (_totalResultados == 1) return QStringLiteral("1 producto");
    return QString::number(_totalResultados) + QStringLiteral(" productos");
}

bool ControladorPanelCatalogo::puedeAnterior() const { return !vistaFavoritos() && _pagina > 0 && !_condiciones.ocupado; }

// Pages count from 0. If porPagina were 20 with 41 results, page 1 would give 40 < 41 and a next
// page, and page 2 would give 60 and none. The product is computed in long long, so it cannot
// overflow an int.
bool ControladorPanelCatalogo::puedeSiguiente() const {
    return !vistaFavoritos() && (long long)(_pagina + 1) * porPagina < _totalResultados && !_condiciones.ocupado;
}

bool ControladorPanelCatalogo::catalogoLocal() const { return _fuente.enUso && _fuente.enUso(); }

// True only while a local catalog is in use and reports that it is behind; a source without alDia
// never counts as behind.
bool ControladorPanelCatalogo::catalogoGuardado() const { return catalogoLocal() && _fuente.alDia && !_fuente.alDia(); }

QString ControladorPanelCatalogo::ayudaActualizar() const {
    return catalogoGuardado() ? QStringLiteral("Catálogo guardado · Reintentar sincronización")
                              : QStringLiteral("Actualizar catálogo · F5");
}

// Follows the button and not the list on view, so the text still matches the checked state when a
// query hides the favourites.
QString ControladorPanelCatalogo::ayudaFavoritos() const {
    return _verFavoritos ? QStringLiteral("Ver catálogo completo") : QStringLiteral("Ver favoritos");
}

QString ControladorPanelCatalogo::sufijoBusqueda() const {
    if (_condiciones.procesando) return QString::number(_condiciones.enEspera) + QStringLiteral(" en espera");
    return QStringLiteral("F2");
}

// ---------------------------------------------------------------------------
// View

namespace {

enum class Icono { Actualizar, NubeApagada, Estrella, EstrellaContorno, Error, Teclado, Buscar, Izquierda, Derecha };

// Ten points, 36 degrees apart, alternate between radius 9.5 for the tips and 4 for the notches.
// The y axis points down, so the start at -90 degrees puts the first tip on top, at (12, 3).
QPainterPath estrella(bool) {
    QPainterPath camino;
    for (int i = 0; i < 10; ++i) {
        const double angulo = -M_PI / 2 + i * M_PI / 5;
        const double r = i % 2 == 0 ? 9.5 : 4.0;
        const QPointF punto(12 + r * std::cos(angulo), 12.5 + r * std::sin(angulo));
        if (i == 0)
            camino.moveTo(punto);
        else
            camino.lineTo(punto);
    }
    camino.closeSubpath();
    return camino;
}

// Icons drawn here so they look the same everywhere and need no icon theme.
QIcon icono(Icono cual, QColor color, int lado = 20) {
    QIcon resultado;
    for (int factor : {1, 2}) {
        QPixmap pm(lado * factor, lado * factor);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // All shapes below use a grid of 24 by 24 units. With a `lado` of 20 the scale is 20 / 24
        // for the first pixmap and 40 / 24 for the second.
        p.scale(lado * factor / 24.0, lado * factor / 24.0);
        QPen pluma(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pluma);
        p.setBrush(Qt::NoBrush);
        switch (cual) {
        case Icono::Actualizar: {
            // drawArc counts in sixteenths of a degree, hence the factor 16. The sweep of 290
            // degrees leaves a gap of 70 for the arrowhead.
            p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 290 * 16);
            QPainterPath punta;
            punta.moveTo(20, 3.5);
            punta.lineTo(20, 9);
            punta.lineTo(14.5, 9);
            p.drawPath(punta);
            break;
        }
        case Icono::NubeApagada: {
            QPainterPath nube;
            nube.moveTo(7, 18);
            // Unlike drawArc, arcTo takes whole degrees; the negative sweeps run clockwise, so the
            // three arcs join into one outline.
            nube.arcTo(QRectF(2, 10, 8, 8), 270, -180);
            nube.arcTo(QRectF(6, 5, 11, 11), 180, -150);
            nube.arcTo(QRectF(14, 10, 8, 8), 90, -180);
            nube.closeSubpath();
            p.drawPath(nube);
            p.drawLine(QPointF(3, 3), QPointF(21, 21));
            break;
        }
        case Icono::Estrella:
            p.setBrush(color);
            p.drawPath(estrella(true));
            break;
        case Icono::EstrellaContorno:
            p.drawPath(estrella(false));
            break;
        case Icono::Error:
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
            // A point drawn with the round pen of width 2 comes out as a dot.
            p.drawPoint(QPointF(12, 16.5));
            break;
        case Icono::Teclado:
            p.drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
            for (double x : {6.0, 9.5, 13.0, 16.5}) p.drawPoint(QPointF(x, 9.5));
            for (double x : {6.0, 18.0}) p.drawPoint(QPointF(x, 12.5));
            p.drawLine(QPointF(8.5, 14.8), QPointF(15.5, 14.8));
            break;
        case Icono::Buscar:
            p.drawEllipse(QRectF(4, 4, 11, 11));
            p.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
            break;
        case Icono::Izquierda:
            p.drawPolyline(QPolygonF({QPointF(14.5, 6), QPointF(8.5, 12), QPointF(14.5, 18)}));
            break;
        case Icono::Derecha:
            p.drawPolyline(QPolygonF({QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)}));
            break;
        }
        resultado.addPixmap(pm);
    }
    return resultado;
}

QToolButton* botonIcono(QWidget* padre, const QString& nombre) {
    auto* b = new QToolButton(padre);
    b->setObjectName(nombre);
    b->setAutoRaise(true);
    b->setIconSize(QSize(22, 22));
    b->setMinimumSize(40, 40);
    b->setCursor(Qt::PointingHandCursor);
    // The button can be reached with Tab, but a mouse click does not take the focus from the
    // search field, so typing goes on there.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QPushButton* botonTexto(QWidget* padre, const QString& nombre, const QString& texto, Icono cual) {
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(nombre);
    estiloBoton(b, EstiloBoton::Texto);
    b->setIcon(icono(cual, QColor(colores::primario), 18));
    b->setIconSize(QSize(18, 18));
    b->setMinimumSize(0, 40);
    // Keeps the button at the width of its content, so a narrow footer takes space from the count
    // and not from here.
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

// The search field: a leading search icon and the figures-style suffix inside.
class CampoBusqueda : public QLineEdit {
public:
    explicit CampoBusqueda(QWidget* parent) : QLineEdit(parent) {
        setObjectName(QStringLiteral("campo-busqueda"));
        setPlaceholderText(QStringLiteral("Buscar producto o escanear código"));
        setAccessibleName(QStringLiteral("Buscar producto o escanear código"));
        addAction(icono(Icono::Buscar, QColor(colores::sobreSuperficieVariante)), QLineEdit::LeadingPosition);
        _sufijo = new QLabel(this);
        _sufijo->setObjectName(QStringLiteral("sufijo-busqueda"));
        _sufijo->setTextFormat(Qt::PlainText);
        _sufijo->setFont(cifrasPOS(this));
        // The label lies on top of the field; clicks on it have to pass through to place the
        // cursor.
        _sufijo->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette paleta = _sufijo->palette();
        paleta.setColor(QPalette::WindowText, QColor(colores::sobreSuperficieVariante));
        _sufijo->setPalette(paleta);
    }
    QLabel* sufijo() const { return _sufijo; }
    // Down from the field: answers whether the focus moved into the list.
    std::function<bool()> alBajar;
    void setSufijo(const QString& texto) {
        // refrescar calls this on every change, so an unchanged text skips the new placement.
        if (_sufijo->text() == texto) return;
        _sufijo->setText(texto);
        colocar();
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLineEdit::resizeEvent(e);
        colocar();
    }
    void keyPressEvent(QKeyEvent* e) override {
        // The keypad flag is masked out because some platforms, macOS among them, set it for the
        // arrow keys. When alBajar answers false, no row could take the focus and the key goes to
        // the field as usual.
        if (e->key() == Qt::Key_Down && !(e->modifiers() & ~Qt::KeypadModifier) && alBajar && alBajar()) {
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    // Puts the suffix at the right edge and reserves its width, so typed text does not run under
    // it. In a field 300 wide, a label of 20 sits at x = 266 and the right margin becomes 30.
    void colocar() {
        _sufijo->adjustSize();
        const int x = width() - _sufijo->width() - 14;
        _sufijo->move(x, (height() - _sufijo->height()) / 2);
        setTextMargins(0, 0, _sufijo->width() + 10, 0);
    }
    QLabel* _sufijo;
};

}  // namespace

VistaPanelCatalogo::VistaPanelCatalogo(ControladorPanelCatalogo* controlador, ApiCaja* api, QWidget* parent)
    : QWidget(parent), _controlador(controlador), _api(api) {
    setObjectName(QStringLiteral("panel-catalogo"));
    QColor tinte(colores::primario);
    tinte.setAlphaF(0.12);
    QColor sobrevuelo(colores::primario);
    sobrevuelo.setAlphaF(0.08);
    // The two tints are written as HexArgb because the plain colour name drops the alpha, which
    // would turn them opaque.
    setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; padding: 6px 8px; color: %1; }"
                                 "QToolButton:hover, QToolButton:focus { background: %2; }"
                                 "QToolButton:checked { background: %3; }"
                                 "QToolButton:disabled { color: rgba(11,32,62,0.38); }"
                                 "QPushButton[estilo=\"texto\"] { padding: 10px 6px; }")
                      .arg(QColor(colores::primario).name(), sobrevuelo.name(QColor::HexArgb),
                           tinte.name(QColor::HexArgb)));

    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);

    // Header.
    auto* cabecera = new QHBoxLayout;
    cabecera->setSpacing(4);
    auto* titulo = new TituloPOS({.titulo = QStringLiteral("Catálogo")}, this);
    // Found by object name inside the title widget, so it is null if no label there has that name;
    // refrescar checks for that.
    _titulo = titulo->findChild<QLabel*>(QStringLiteral("titulo"));
    cabecera->addWidget(titulo, 1);
    _actualizar = botonIcono(this, QStringLiteral("actualizar-catalogo"));
    _favoritos = botonIcono(this, QStringLiteral("ver-favoritos"));
    _favoritos->setCheckable(true);
    _revisar = botonIcono(this, QStringLiteral("revisar-lecturas"));
    _revisar->setIcon(icono(Icono::Error, QColor(colores::error)));
    _revisar->setToolTip(QStringLiteral("Revisar lecturas"));
    _revisar->setAccessibleName(QStringLiteral("Revisar lecturas"));
    _atajos = botonIcono(this, QStringLiteral("atajos-teclado"));
    _atajos->setIcon(icono(Icono::Teclado, QColor(colores::sobreSuperficieVariante)));
    _atajos->setToolTip(QStringLiteral("Atajos de teclado"));
    _atajos->setAccessibleName(QStringLiteral("Atajos de teclado"));
    for (auto* b : {_actualizar, _favoritos, _revisar, _atajos}) cabecera->addWidget(b, 0, Qt::AlignVCenter);
    caja->addLayout(cabecera);

    // Search field.
    caja->addSpacing(8);
    auto* campo = new CampoBusqueda(this);
    _campo = campo;
    _sufijo = campo->sufijo();
    // The field is not one of the rows, so moverEnLista starts before the first one and a step of
    // 1 lands on it.
    campo->alBajar = [this] { return moverEnLista(_campo, 1); };
    caja->addWidget(_campo);

    // List.
    caja->addSpacing(12);
    auto* zonaLista = new QWidget(this);
    // The order of the two pages matters: reconstruirFilas selects them by index, 0 for the rows
    // and 1 for the notice.
    _lista = new QStackedLayout(zonaLista);
    _desplazable = new QScrollArea(zonaLista);
    _desplazable->setWidgetResizable(true);
    _desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _desplazable->setFrameShape(QFrame::NoFrame);
    auto* contenido = new QWidget;
    contenido->setObjectName(QStringLiteral("filas-catalogo"));
    _cajaFilas = new QVBoxLayout(contenido);
    _cajaFilas->setContentsMargins(0, 0, 0, 0);
    _cajaFilas->setSpacing(0);
    // Pushes a short list to the top. It stays the last item for good, as reconstruirFilas inserts
    // the rows before it.
    _cajaFilas->addStretch(1);
    _desplazable->setWidget(contenido);
    _lista->addWidget(_desplazable);
    _vacio = etiquetaPlana(QStringLiteral("Sin productos para esta búsqueda."), RolTexto::CuerpoMedio, zonaLista);
    _vacio->setObjectName(QStringLiteral("sin-productos"));
    _vacio->setAlignment(Qt::AlignCenter);
    _vacio->setWordWrap(true);
    _lista->addWidget(_vacio);
    caja->addWidget(zonaLista, 1);

    // Footer.
    auto* pie = new QHBoxLayout;
    pie->setSpacing(4);
    _conteo = new QLabel(this);
    _conteo->setObjectName(QStringLiteral("conteo-catalogo"));
    _conteo->setTextFormat(Qt::PlainText);
    _conteo->setFont(cifrasPOS(this));
    _conteo->setWordWrap(true);  // on a narrow panel the count gives way, not the buttons
    pie->addWidget(_conteo, 1);
    _anterior = botonTexto(this, QStringLiteral("pagina-anterior"), QStringLiteral("Anterior"), Icono::Izquierda);
    _siguiente = botonTexto(this, QStringLiteral("pagina-siguiente"), QStringLiteral("Siguiente"), Icono::Derecha);
    _siguiente->setLayoutDirection(Qt::RightToLeft);  // chevron after the label
    pie->addWidget(_anterior);
    pie->addWidget(_siguiente);
    caja->addLayout(pie);

    // Without a controller the panel is laid out but stays unconnected and without rows.
    if (!_controlador) return;
    auto* c = _controlador.data();
    connect(_actualizar, &QToolButton::clicked, c, &ControladorPanelCatalogo::pedirActualizacion);
    connect(_favoritos, &QToolButton::clicked, c, &ControladorPanelCatalogo::alternarFavoritos);
    connect(_revisar, &QToolButton::clicked, c, &ControladorPanelCatalogo::revisarLecturasPedido);
    connect(_atajos, &QToolButton::clicked, c, &ControladorPanelCatalogo::atajosPedidos);
    connect(_anterior, &QPushButton::clicked, c, &ControladorPanelCatalogo::paginaAnterior);
    connect(_siguiente, &QPushButton::clicked, c, &ControladorPanelCatalogo::paginaSiguiente);
    // textEdited reports only what the user types. The setText calls below do not trigger it, so
    // text set from code does not start a delayed search.
    connect(_campo, &QLineEdit::textEdited, c, &ControladorPanelCatalogo::cambiarBusqueda);
    connect(_campo, &QLineEdit::returnPressed, c, &ControladorPanelCatalogo::enviarBusqueda);
    connect(c, &ControladorPanelCatalogo::busquedaFijada, this, [this](const QString& texto) {
        // Setting the same text again would move the cursor to the end.
        if (_campo->text() != texto) _campo->setText(texto);
    });
    connect(c, &ControladorPanelCatalogo::cambio, this, &VistaPanelCatalogo::refrescar);
    connect(c, &ControladorPanelCatalogo::filasCambiadas, this, &VistaPanelCatalogo::reconstruirFilas);
    _campo->setText(c->busqueda());
    // The rows come before the first refresh, which also goes over them.
    reconstruirFilas();
    refrescar();
}

void VistaPanelCatalogo::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Only the first showing moves the focus to the field; later ones leave it where it is.
    if (_enfocado) return;
    _enfocado = true;
    _campo->setFocus(Qt::OtherFocusReason);
}

// Reads everything from the controller each time and keeps no state between calls, so it can run
// after any change and in any number.
void VistaPanelCatalogo::refrescar() {
    if (!_controlador) return;
    const auto& c = *_controlador;
    const bool ocupado = c.condiciones().ocupado;
    if (_titulo) _titulo->setText(c.titulo());

    const bool guardado = c.catalogoGuardado();
    _actualizar->setIcon(icono(guardado ? Icono::NubeApagada : Icono::Actualizar,
                               QColor(guardado ? colores::error : colores::sobreSuperficieVariante)));
    _actualizar->setToolTip(c.ayudaActualizar());
    _actualizar->setAccessibleName(c.ayudaActualizar());
    _actualizar->setEnabled(!ocupado);

    _favoritos->setVisible(c.mostrarFavoritos());
    _favoritos->setChecked(c.verFavoritos());
    _favoritos->setIcon(c.verFavoritos() ? icono(Icono::Estrella, QColor(colores::primario))
                                         : icono(Icono::EstrellaContorno, QColor(colores::sobreSuperficieVariante)));
    _favoritos->setToolTip(c.ayudaFavoritos());
    _favoritos->setAccessibleName(c.ayudaFavoritos());
    _favoritos->setEnabled(!ocupado);

    _revisar->setVisible(c.condiciones().hayRechazadas);
    _revisar->setEnabled(!ocupado);

    // The cast holds because the constructor always stores a CampoBusqueda in _campo.
    static_cast<CampoBusqueda*>(_campo)->setSufijo(c.sufijoBusqueda());
    _campo->setEnabled(c.busquedaHabilitada());

    _conteo->setText(c.conteo());
    _anterior->setEnabled(c.puedeAnterior());
    _siguiente->setEnabled(c.puedeSiguiente());

    // A blocked screen keeps its rows but they ignore taps.
    const bool tocables = c.filasTocables();
    for (auto* fila : _filas) {
        // Rows already in the right state are skipped, so a refresh that does not change the
        // blocking touches none of them.
        if (fila->tocable() == tocables) continue;
        if (!tocables) {
            fila->setAlTocar(nullptr);
            continue;
        }
        QPointer<ControladorPanelCatalogo> controlador = _controlador;
        // The callback carries its own copy of the article and a guarded pointer, so it depends on
        // neither the row nor the controller staying alive.
        fila->setAlTocar([controlador, articulo = fila->articulo()] {
            if (controlador) controlador->tocarFila(articulo);
        });
    }
}

void VistaPanelCatalogo::reconstruirFilas() {
    if (!_controlador) return;
    const auto& filas = _controlador->filas();
    // The same page again (every scan batch ends with a page-0 search):
    // the rows on screen already show it.
    if (filas.size() == _filas.size() && !filas.empty()) {
        // Stops at the first difference. When all rows match, they keep their focus and scroll
        // position. An empty list never gets here, so the notice for no products is still selected
        // below.
        bool iguales = true;
        for (std::size_t i = 0; i < filas.size() && iguales; ++i) iguales = _filas[i]->articulo() == filas[i];
        if (iguales) return;
    }
    // Everything but the trailing stretch goes.
    while (_cajaFilas->count() > 1) {
        // takeAt hands over the layout item but not its widget, so the two are disposed of
        // separately.
        auto* item = _cajaFilas->takeAt(0);
        if (auto* w = item->widget()) {
            // Hidden at once, because deleteLater waits for the event loop and the old row would
            // show until then.
            w->hide();
            w->deleteLater();  // a row may be inside its own tap
        }
        delete item;
    }
    _filas.clear();
    const bool tocables = _controlador->filasTocables();
    // Counts dividers and rows alike, as both take a place in the layout. Two rows give row 0,
    // divider 1 and row 2, with the stretch moved to 3.
    int posicion = 0;
    for (std::size_t i = 0; i < filas.size(); ++i) {
        if (i > 0) {
            auto* divisor = new QFrame;
            divisor->setProperty("divisor", true);
            divisor->setFixedHeight(1);
            _cajaFilas->insertWidget(posicion++, divisor);
            divisor->show();
        }
        std::function<void()> alTocar;
        if (tocables) {
            QPointer<ControladorPanelCatalogo> controlador = _controlador;
            // Copies the article, because `filas` refers to a list that the next answer replaces.
            alTocar = [controlador, articulo = filas[i]] {
                if (controlador) controlador->tocarFila(articulo);
            };
        }
        auto* fila = new ArticuloCatalogoPOS(_api, filas[i], std::move(alTocar));
        // Lets eventFilter see the arrow keys before the row does.
        fila->installEventFilter(this);
        _cajaFilas->insertWidget(posicion++, fila);
        fila->show();  // now, not on the layout's next turn of the loop
        _filas.push_back(fila);
    }
    _lista->setCurrentIndex(filas.empty() ? 1 : 0);
    _desplazable->verticalScrollBar()->setValue(0);  // a new page starts at its top
}

// The arrows walk the rows that take the focus; up from the first goes back
// to the field. Taken before the row, so the list does not scroll instead.
bool VistaPanelCatalogo::moverEnLista(QWidget* desde, int paso) {
    // Only rows that accept the focus and are not hidden take part, so positions here can differ
    // from those in _filas.
    std::vector<ArticuloCatalogoPOS*> filas;
    for (auto* f : _filas)
        if (f->focusPolicy() != Qt::NoFocus && f->isVisibleTo(this)) filas.push_back(f);
    if (filas.empty()) return false;
    const auto it = std::find(filas.begin(), filas.end(), desde);
    // -1 stands for a start outside the rows, such as the search field. From there a step of 1
    // gives row 0; from row 0 a step of -1 gives -1 and returns to the field.
    const std::ptrdiff_t actual = it == filas.end() ? -1 : it - filas.begin();
    const std::ptrdiff_t destino = actual + paso;
    if (destino < 0) {
        if (actual < 0) return false;
        _campo->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    // Past the last row nothing moves, but the key counts as used when it came from a row, so the
    // list does not scroll. std::ssize keeps the comparison signed.
    if (destino >= std::ssize(filas)) return actual >= 0;
    auto* fila = filas[std::size_t(destino)];
    fila->setFocus(paso > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    _desplazable->ensureWidgetVisible(fila, 0, 0);
    return true;
}

bool VistaPanelCatalogo::eventFilter(QObject* objeto, QEvent* evento) {
    if (evento->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(evento);
        auto* fila = qobject_cast<ArticuloCatalogoPOS*>(objeto);
        const bool flecha = e->key() == Qt::Key_Down || e->key() == Qt::Key_Up;
        // With Shift, Ctrl or Alt held, the key is left to the row. Answering true here means the
        // row never receives it.
        if (fila && flecha && !(e->modifiers() & ~Qt::KeypadModifier))
            return moverEnLista(fila, e->key() == Qt::Key_Down ? 1 : -1);
    }
    return QWidget::eventFilter(objeto, evento);
}

}  // namespace quindora
