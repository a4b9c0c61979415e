// Sale screen view: the bar, the catalog and cart panels (side by side from
// 760 unscaled pixels of available width, tabs below), the totals row and
// the notice. It shows the controller's state and forwards input.
#include "red/api.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_barra.h"
#include "diseno/navegador_pos.h"
#include "nucleo/valores.h"
#include "restaurante/pantallas_restaurante.h"
#include "acciones_venta.h"
#include "venta/imagen_producto.h"
#include "lector/lector_venta.h"
#include "venta/linea_carrito.h"
#include "venta/panel_catalogo.h"
#include "turno.h"
#include "turno_cobro.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace quindora {

namespace {

// The payments icon of the pay button: a banknote, with 4 blank pixels at its
// end so the label stands clear of it (the style leaves only 4 more).
QIcon iconoPagos() {
    QIcon icono;
    // The second pixmap is 48 by 40 with a ratio of 2, so it covers the same 24 by 20 logical
    // pixels with finer detail.
    for (int factor : {1, 2}) {
        QPixmap pm(24 * factor, 20 * factor);
        pm.setDevicePixelRatio(factor);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The shape is drawn on a 24-unit grid and shrunk by 20/24: its right edge at 21.5 lands
        // near 17.9, which leaves the blank strip at the end.
        p.scale(20 / 24.0, 20 / 24.0);
        p.setPen(QPen(QColor(colores::sobrePrimario), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
        p.drawEllipse(QPointF(12, 12), 2.6, 2.6);
        p.drawPoint(QPointF(6, 12));
        p.drawPoint(QPointF(18, 12));
        // The painter must let go of the pixmap before the icon takes it.
        p.end();
        icono.addPixmap(pm);
    }
    return icono;
}

// The key a cart row keeps across rebuilds: what makes two lines distinct.
QCoro::Task<> cambiarCantidadEn(QPointer<ControladorTurnoCaja> c, QString clave, Json cantidad) {
    // The arguments are taken by value and so live in the coroutine's frame, even if the row whose
    // callback started it is deleted meanwhile.
    if (!c) co_return;
    AccionTurno accion = [c, clave, cantidad]() -> QCoro::Task<> { return c->cambiarCantidad(clave, cantidad); };
    auto tarea = c->operar(std::move(accion));
    co_await std::move(tarea);
}

// The notice stands over the top of the cart: while it shows, the rows start
// below it instead of under it.
void despejarFilas(QWidget* aviso, QScrollArea* lista, QVBoxLayout* filas) {
    // Zero is the normal case, which also takes back the space once the notice or the list is
    // hidden.
    int reserva = 0;
    if (aviso && aviso->isVisible() && lista->isVisible()) {
        // The two widgets have different parents, so both rectangles are mapped to window
        // coordinates before they are compared.
        QWidget* ventana = lista->window();
        const QRect a(aviso->mapTo(ventana, QPoint(0, 0)), aviso->size());
        const QWidget* vista = lista->viewport();
        const QRect l(vista->mapTo(ventana, QPoint(0, 0)), vista->size());
        // Space is reserved when the two overlap sideways and the notice reaches the top of the
        // list. With the notice's bottom at 99 and the list's top at 80 the rows move down 99 + 1
        // - 80 + 4 = 24 pixels.
        if (a.left() <= l.right() && a.right() >= l.left() && a.bottom() >= l.top())
            reserva = a.bottom() + 1 - l.top() + 4;
    }
    // The margin belongs to the layout inside the scroll area, so it does not move the viewport
    // measured above. Setting it only on a change avoids needless layout passes.
    if (filas->contentsMargins().top() != reserva) filas->setContentsMargins(0, reserva, 0, 0);
}

}  // namespace

// The order counts: the controller comes first because the widgets are built from it, then its
// questions and signals are wired, then the view is drawn once. Starting the controller comes
// last, so that whatever it reports finds the view connected.
TurnoCaja::TurnoCaja(ParametrosTurnoCaja parametros, std::shared_ptr<AlmacenSeguro> almacen, Reloj* reloj,
                     QWidget* parent)
    : PantallaTurnoCaja(parent) {
    setObjectName(QStringLiteral("turno-caja"));
    // The screen's own focus node: Enter here starts the payment.
    setFocusPolicy(Qt::ClickFocus);
    // A child of this widget, so the raw pointer stays valid for as long as the view's own code
    // runs.
    _c = new ControladorTurnoCaja(std::move(parametros), std::move(almacen), reloj, this);
    // Gives the controller its pay action before any button or key can ask for it.
    instalarCobro(*_c);
    instalarAcciones(*_c);

    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);
    _barra = new BarraCajaPOS({}, this);
    columna->addWidget(_barra);
    // Must run before the next step, which wraps the counter it creates.
    construirMostrador();
    // In restaurant mode the tab row sits above the counter and the restaurant screen.
    _estado = new EstadoPOS(marcoRestaurante(*_c, _mostrador), this);
    columna->addWidget(_estado, 1);
    _verLecturas = nullptr;

    responderAlControlador();
    conectar();
    instalarFiltros();

    reconstruir();
    disponer();
    _c->arrancar();
}

// The counter: the tab row (narrow screens), the catalog and the cart.
void TurnoCaja::construirMostrador() {
    // Created without a parent; the constructor passes it on to marcoRestaurante, whose result
    // goes into the state widget.
    _mostrador = new QWidget;
    _mostrador->setObjectName(QStringLiteral("fondoPantalla"));
    auto* cuerpo = new QVBoxLayout(_mostrador);
    cuerpo->setContentsMargins(margen, margen, margen, margen);
    cuerpo->setSpacing(8);
    _secciones = new QTabBar(_mostrador);
    _secciones->setObjectName(QStringLiteral("secciones-venta"));
    _secciones->addTab(QStringLiteral("Catálogo"));
    _secciones->addTab(QStringLiteral("Venta actual"));
    _secciones->setExpanding(true);
    _secciones->setDocumentMode(true);
    // Hidden until disponer knows the width.
    _secciones->hide();
    cuerpo->addWidget(_secciones);
    auto* fila = new QHBoxLayout;
    fila->setSpacing(margen);
    cuerpo->addLayout(fila, 1);

    // The view works on the controller's own panel, so searches and picks made here act on the
    // state the controller sees.
    _vistaCatalogo = new VistaPanelCatalogo(_c->panel(), _c->api());
    _marcoCatalogo = new PanelPOS(_vistaCatalogo, QMargins(18, 18, 18, 18), _mostrador);
    _marcoCatalogo->setObjectName(QStringLiteral("marco-catalogo"));

    construirCarrito();
    _marcoCarrito = new PanelPOS(_panelCarrito, QMargins(8, 18, 8, 18), _mostrador);
    _marcoCarrito->setObjectName(QStringLiteral("marco-carrito"));
    // With both panels visible the free width is shared two to three: of 1000 pixels the catalog
    // gets about 400 and the cart about 600, unless minimum sizes prevent it.
    fila->addWidget(_marcoCatalogo, 2);
    fila->addWidget(_marcoCarrito, 3);
}

// The cart panel: its rows, the empty state, the take-away button, the
// discount and the totals row.
void TurnoCaja::construirCarrito() {
    _panelCarrito = new QWidget;
    _panelCarrito->setObjectName(QStringLiteral("panel-carrito"));
    auto* carrito = new QVBoxLayout(_panelCarrito);
    carrito->setContentsMargins(0, 0, 0, 0);
    carrito->setSpacing(8);
    carrito->addWidget(new TituloPOS({.titulo = QStringLiteral("Venta actual")}, _panelCarrito));
    _desplazable = new QScrollArea(_panelCarrito);
    _desplazable->setObjectName(QStringLiteral("lineas-carrito"));
    _desplazable->setFrameShape(QFrame::NoFrame);
    // Makes the row container follow the width of the viewport, which is why the horizontal bar
    // can stay off.
    _desplazable->setWidgetResizable(true);
    _desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _contenedorFilas = new QWidget;
    _cajaFilas = new QVBoxLayout(_contenedorFilas);
    _cajaFilas->setContentsMargins(0, 0, 0, 0);
    _cajaFilas->setSpacing(0);
    // This stretch keeps a short list at the top. It must remain the last item: reconstruirCarrito
    // inserts the rows before it and empties the layout down to one item.
    _cajaFilas->addStretch(1);
    _desplazable->setWidget(_contenedorFilas);
    carrito->addWidget(_desplazable, 1);

    // Takes the same place as the row list with the same stretch; reconstruirCarrito shows one or
    // the other.
    _vacio = new QWidget(_panelCarrito);
    _vacio->setObjectName(QStringLiteral("carrito-vacio"));
    auto* vacio = new QVBoxLayout(_vacio);
    vacio->addStretch(1);
    _textoVacio = etiquetaPlana(QStringLiteral("Agrega un producto para iniciar la venta."), RolTexto::CuerpoMedio,
                                _vacio);
    _textoVacio->setAlignment(Qt::AlignCenter);
    _textoVacio->setWordWrap(true);
    vacio->addWidget(_textoVacio);
    _atenciones = new QPushButton(QStringLiteral("Atenciones por cobrar"), _vacio);
    _atenciones->setObjectName(QStringLiteral("atenciones-por-cobrar"));
    estiloBoton(_atenciones, EstiloBoton::Contorno);
    vacio->addWidget(_atenciones, 0, Qt::AlignHCenter);
    vacio->addStretch(1);
    carrito->addWidget(_vacio, 1);

    auto* divisor = new QFrame(_panelCarrito);
    divisor->setProperty("divisor", true);
    divisor->setFixedHeight(1);
    carrito->addWidget(divisor);

    // Has no text yet, as its label depends on the state of the take-away order and is set at each
    // rebuild.
    _retiro = new QPushButton(_panelCarrito);
    _retiro->setObjectName(QStringLiteral("enviar-retiro"));
    estiloBoton(_retiro, EstiloBoton::Contorno);
    carrito->addWidget(_retiro, 0, Qt::AlignRight);

    _descuento = new QLabel(_panelCarrito);
    _descuento->setObjectName(QStringLiteral("descuento-carrito"));
    // Plain text keeps characters such as "<" in the value from being read as markup.
    _descuento->setTextFormat(Qt::PlainText);
    _descuento->setFont(cifrasPOS(_descuento));
    carrito->addWidget(_descuento);

    // Creates _filaTotales, so it has to run before that row is added.
    construirTotales();
    carrito->addWidget(_filaTotales);
}

// The pay button and the total beside it.
void TurnoCaja::construirTotales() {
    _filaTotales = new QWidget(_panelCarrito);
    _filaTotales->setObjectName(QStringLiteral("fila-totales"));
    auto* totales = new QHBoxLayout(_filaTotales);
    totales->setContentsMargins(0, 0, 0, 0);
    totales->setSpacing(12);
    _cobrar = new QPushButton(QStringLiteral("Cobrar"), _filaTotales);
    _cobrar->setObjectName(QStringLiteral("boton-cobrar"));
    estiloBoton(_cobrar, EstiloBoton::Relleno);
    _cobrar->setMinimumHeight(56);
    // The button takes whatever width the total leaves and keeps its height.
    _cobrar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The logical size that iconoPagos draws, blank strip included.
    _cobrar->setIconSize(QSize(24, 20));
    _cobrar->setToolTip(ayudaPlana(QStringLiteral("Cobrar o recuperar el cobro · Enter / F4")));
    totales->addWidget(_cobrar, 1);
    _cajaTotal = new QWidget(_filaTotales);
    _cajaTotal->setObjectName(QStringLiteral("caja-total"));
    auto* cajaTotal = new QHBoxLayout(_cajaTotal);
    // The 8 pixels on the right are the same 8 that disponerTotales subtracts when it fits the
    // amount; change both together.
    cajaTotal->setContentsMargins(0, 0, 8, 0);
    _total = new QLabel(_cajaTotal);
    _total->setObjectName(QStringLiteral("total-carrito"));
    _total->setTextFormat(Qt::PlainText);
    _total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cajaTotal->addWidget(_total);
    totales->addWidget(_cajaTotal);
}

// What the controller asks of the view: whether it is shown and on top,
// where the focus is, and where dialogs open.
void TurnoCaja::responderAlControlador() {
    // The controller holds these as plain functions, so it can ask about focus and visibility
    // without knowing the widgets. They are evaluated at each call and reflect the moment of the
    // question.
    auto* c = _c;
    c->mostrada = [this] { return isVisible(); };
    c->rutaActual = [this] {
        auto* navegador = NavegadorPOS::de(this);
        // A screen outside any navigator counts as being on top.
        return !navegador || navegador->esSuperior(this);
    };
    auto* campo = _vistaCatalogo->campoBusqueda();
    c->busquedaEnfocada = [campo] { return campo->hasFocus(); };
    c->textoBusqueda = [campo] { return campo->text(); };
    // Fully selected text counts as free too, since the next thing typed would replace it.
    c->busquedaLibre = [campo] { return campo->text().isEmpty() || campo->selectedText() == campo->text(); };
    c->otroCampoEditable = [campo] {
        QWidget* w = QApplication::focusWidget();
        // The search field has its own question above and is left out here. Read-only fields do
        // not count either, because there is no typing in them to protect.
        if (!w || w == campo) return false;
        if (auto* l = qobject_cast<QLineEdit*>(w)) return !l->isReadOnly();
        if (auto* t = qobject_cast<QTextEdit*>(w)) return !t->isReadOnly();
        if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return !t->isReadOnly();
        return false;
    };
    c->focoEnPantalla = [this] {
        QWidget* w = QApplication::focusWidget();
        // True when the focus is nowhere or on a bare container. A focused button or cart row
        // gives false, so its own keys can be told apart from those of the screen.
        return !w || w == this || w == window() || w == _mostrador || w == _estado;
    };
    // This widget is what cobrar passes to the wizard and to the recovery of a refused capture.
    c->contexto = [this] { return static_cast<QWidget*>(this); };
}

// The controller's changes and requests, and the buttons' presses.
void TurnoCaja::conectar() {
    // The lambdas hold a guarded pointer to the controller, or to this view where they wait for
    // the event loop, because each may be called after the object has gone.
    auto* c = _c;
    QPointer<ControladorTurnoCaja> ctl(_c);
    auto* campo = _vistaCatalogo->campoBusqueda();
    connect(c, &ControladorTurnoCaja::cambio, this, &TurnoCaja::reconstruir);
    connect(c, &ControladorTurnoCaja::focoPedido, this, [this](bool respetar) {
        QPointer<TurnoCaja> yo(this);
        // Waits for the current event to finish, so the focus is set after the widgets have
        // settled.
        QTimer::singleShot(0, this, [yo, respetar] {
            if (yo) yo->restaurarFoco(respetar);
        });
    });
    connect(c, &ControladorTurnoCaja::busquedaPedida, this, [this, campo] {
        // The catalog must be visible before its field can take the focus. The tab bar signals
        // only real changes, so disponer is called explicitly as well.
        _secciones->setCurrentIndex(0);
        disponer();
        QPointer<TurnoCaja> yo(this);
        QTimer::singleShot(0, this, [yo, campo] {
            if (!yo || !yo->isVisible()) return;
            campo->setFocus(Qt::ShortcutFocusReason);
            // Leaves the old text selected, so the next input replaces it and busquedaLibre
            // answers true.
            campo->selectAll();
        });
    });
    // Emitted by finalizar, for one, after a sale; on narrow screens it brings the catalog tab to
    // the front, while with two panels both stay visible.
    connect(c, &ControladorTurnoCaja::catalogoPedido, this, [this] {
        _secciones->setCurrentIndex(0);
        disponer();
    });
    connect(c, &ControladorTurnoCaja::lecturaIgnorada, _estado, &EstadoPOS::avisarSobreDialogo);
    // With tabs in use, changing the current one is what switches the visible panel.
    connect(_secciones, &QTabBar::currentChanged, this, [this](int) { disponer(); });
    connect(_cobrar, &QPushButton::clicked, c, &ControladorTurnoCaja::iniciarCobro);
    connect(_atenciones, &QPushButton::clicked, c, [ctl] {
        // The outer test covers the press. The action goes through lanzar like the other actions
        // started from this view.
        if (ctl) ctl->lanzar([ctl] { return ctl->acciones(QStringLiteral("atenciones-salon")); });
    });
    connect(_retiro, &QPushButton::clicked, c, [ctl] {
        if (ctl) ctl->lanzar([ctl] { return ctl->acciones(QStringLiteral("retiro-restaurante")); });
    });
    _estado->setAlCerrar([ctl] {
        if (ctl) ctl->cerrarAviso();
    });
}

// The search field's scanner detection, the resize filters, and the
// application-wide key filter.
void TurnoCaja::instalarFiltros() {
    // The counter and the totals row are watched for their own size, because a layout change
    // inside the window can resize them without a resize of the whole screen.
    _mostrador->installEventFilter(this);
    _filaTotales->installEventFilter(this);
    if (QWidget* aviso = _estado->aviso()) aviso->installEventFilter(this);
    // Watched together with the notice: either one moving, showing or hiding changes how far they
    // overlap.
    _desplazable->installEventFilter(this);

    // Every key of the application: the reader first, then Enter and the
    // function keys of this screen.
    _filtro = new FiltroTeclasLector(_c->lector(), this,
                                     [this](QObject* o, QKeyEvent* e) { return teclaSiguiente(o, e); });
    // Installed on the application, so it sees keys whichever widget has the focus. That is also
    // why the destructor has to take it off.
    qApp->installEventFilter(_filtro);
}

TurnoCaja::~TurnoCaja() {
    // Done first, so no key reaches the view while it is being taken apart. The controller is a
    // child and still exists for the next call.
    if (_filtro) qApp->removeEventFilter(_filtro);
    _c->reiniciarLector();
}

void TurnoCaja::actualizarSesion(const SesionCaja& sesion) { _c->actualizarSesion(sesion); }

std::vector<LineaCarritoPOS*> TurnoCaja::filas() const {
    std::vector<LineaCarritoPOS*> salida;
    for (const auto& f : _filas) salida.push_back(f.widget);
    // In the order of the cart, since _filas is rebuilt line by line from the sale.
    return salida;
}

// No focused widget, or the window itself, counts as inside, so the shortcuts still work when
// nothing in particular holds the focus.
bool TurnoCaja::focoDentro() const {
    QWidget* w = QApplication::focusWidget();
    return !w || w == this || isAncestorOf(w) || w == window();
}

bool TurnoCaja::teclaSiguiente(QObject*, QKeyEvent* evento) {
    // Returning false lets the key go on to its usual receiver while another screen is shown.
    if (!isVisible()) return false;
    return _c->escucharVenta(evento->key(), evento->modifiers(), focoDentro());
}

bool TurnoCaja::eventFilter(QObject* objeto, QEvent* evento) {
    // Each widget triggers only its own layout: the counter decides between panels and tabs, the
    // totals row fits the icon and the amount.
    if (evento->type() == QEvent::Resize && (objeto == _mostrador || objeto == _filaTotales)) {
        if (objeto == _mostrador) disponer();
        else disponerTotales();
    }
    // These events can change the overlap, so the space above the rows is worked out again.
    if ((objeto == _estado->aviso() || objeto == _desplazable) &&
        (evento->type() == QEvent::Show || evento->type() == QEvent::Hide || evento->type() == QEvent::Move ||
         evento->type() == QEvent::Resize))
        despejarFilas(_estado->aviso(), _desplazable, _cajaFilas);
    // The events are only watched; whether one is consumed is left to the base class.
    return PantallaTurnoCaja::eventFilter(objeto, evento);
}

void TurnoCaja::showEvent(QShowEvent* e) {
    PantallaTurnoCaja::showEvent(e);
    // Dialogs opening and closing above the screen hide and show its busy bar.
    if (auto* navegador = NavegadorPOS::de(this); navegador && navegador != _navegador) {
        // The screen may have been placed under another navigator since it was last shown; without
        // this the old one would go on triggering rebuilds.
        if (_navegador) disconnect(_navegador, nullptr, this, nullptr);
        _navegador = navegador;
        connect(navegador, &NavegadorPOS::cambio, this, &TurnoCaja::reconstruir);
        // From now on a dialog over this screen knows whether an Enter went
        // down before it showed (the one that asked to charge, say).
        navegador->seguirEnter(_c->reloj());
    }
    // Brings the view up to date, since visibility and being on top feed into what is drawn.
    reconstruir();
}

void TurnoCaja::resizeEvent(QResizeEvent* e) {
    PantallaTurnoCaja::resizeEvent(e);
    // The notice's top margin depends on the width, so the view is rebuilt and not merely laid
    // out. The choice between panels and tabs follows from the counter's own resize event.
    reconstruir();
    disponerTotales();
}

// Two panels from 760 pixels of available width, unscaled; tabs below.
void TurnoCaja::disponer() {
    // The margins on both sides are not available to the panels and are taken off before the
    // comparison.
    const int disponible = _mostrador->width() - 2 * margen;
    _dosPaneles = disponible >= anchoDosPaneles;
    _secciones->setVisible(!_dosPaneles);
    // With two panels the current tab is ignored, but it is remembered for when the window becomes
    // narrow again.
    const bool catalogo = _dosPaneles || _secciones->currentIndex() == 0;
    const bool venta = _dosPaneles || _secciones->currentIndex() == 1;
    _marcoCatalogo->setVisible(catalogo);
    _marcoCarrito->setVisible(venta);
}

// Has to run when the row's width changes and also when the amount changes, because the font size
// depends on both.
void TurnoCaja::disponerTotales() {
    const double s = escalaTexto();
    const int w = _filaTotales->width();
    // On a narrow row the icon is dropped to leave its space to the label. The limit grows with
    // the text scale: 360 pixels at scale 1, 540 at 1.5.
    _conIcono = w >= 360 * s;
    _cobrar->setIcon(_conIcono ? iconoPagos() : QIcon());
    // At scale 1 a row of 400 pixels gives min(192, 176) = 176, and one of 500 gives min(192, 220)
    // = 192. The cap keeps the rest of a wide row for the button.
    const int ancho = int(std::min(192 * s, 0.44 * w));
    _cajaTotal->setFixedWidth(std::max(ancho, 1));
    // The amount shrinks to fit its box rather than clip.
    QFont fuente = cifrasPOS(_total);
    fuente.setWeight(QFont::Bold);
    double tamano = 30 * s;
    fuente.setPixelSize(int(std::lround(tamano)));
    // Kept at 1 or more, so that a row not yet laid out does not give a negative width.
    const int libre = std::max(1, ancho - 8);
    const int medida = QFontMetrics(fuente).horizontalAdvance(_total->text());
    // The full-size width is measured first and the font reduced in proportion: with 168 pixels
    // free and 210 needed, 30 becomes 30 * 168 / 210 = 24. Below 6 pixels it shrinks no further.
    if (medida > libre) fuente.setPixelSize(std::max(6, int(tamano * libre / medida)));
    _total->setFont(fuente);
}

void TurnoCaja::restaurarFoco(bool respetarEdicion) {
    const auto& c = *_c;
    // Focus is left alone while an operation runs, in the restaurant view or under another route,
    // so a delayed request cannot take it from a dialog.
    if (!isVisible() || c.ocupado() || c.vistaRestaurante() || !c.esRutaActual()) return;
    if (respetarEdicion && c.otroCampoEditable && c.otroCampoEditable()) return;
    // With a stored capture the next step is to recover the charge, so the screen itself takes the
    // focus and Enter leads there. The same applies when the catalog is behind the other tab.
    if (!c.captura() && (_dosPaneles || _secciones->currentIndex() == 0))
        _vistaCatalogo->campoBusqueda()->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// Runs on every controller change, so it must be cheap to repeat: the bar and the rows compare
// signatures and skip what has not changed, and the extra button is replaced only when its flag
// flips.
void TurnoCaja::reconstruir() {
    const auto& c = *_c;
    reconstruirBarra();
    reconstruirCarrito();

    // The busy bar is held back while a dialog is on top of this screen.
    _estado->setOcupado(c.ocupado() && c.esRutaActual());
    // An empty message is passed as no message.
    _estado->setMensaje(c.mensaje().isEmpty() ? std::nullopt : std::optional<QString>(c.mensaje()));
    const bool extraCambiado = c.avisoLecturas() != _conExtra;
    // Tested against the last state shown, so an unrelated change does not replace the button
    // under the user's pointer.
    if (extraCambiado) {
        _conExtra = c.avisoLecturas();
        QPointer<ControladorTurnoCaja> ctl(_c);
        if (_conExtra) {
            _verLecturas = new QPushButton(QStringLiteral("Ver lecturas"));
            _verLecturas->setObjectName(QStringLiteral("ver-lecturas"));
            estiloBoton(_verLecturas, EstiloBoton::Texto);
            connect(_verLecturas, &QPushButton::clicked, _c, [ctl] {
                if (ctl) ctl->revisarLecturas();
            });
            _estado->setExtra(_verLecturas);
        } else {
            // Clears the pointer as the button is withdrawn, so the view does not keep one to a
            // removed widget.
            _verLecturas = nullptr;
            _estado->setExtra(nullptr);
        }
    }
    if (!c.listo()) {
        QPointer<ControladorTurnoCaja> ctl(_c);
        // A screen that is not ready offers to run the start again; once ready, the option is
        // withdrawn.
        _estado->setAlReintentar([ctl] {
            if (ctl) ctl->lanzar([ctl] { return ctl->iniciar(); });
        });
    } else {
        _estado->setAlReintentar(nullptr);
    }
    const double s = escalaTexto();
    // The notice has to clear what stands above the counter. In restaurant mode at scale 1, a
    // width of 360 gives 64 + 100 + 24 = 188, while a width of 800 gives 64 + 50 = 114.
    double superior = 64;
    if (c.gastronomia()) superior += (width() / s < 370 ? 100 : 50) * s;
    if (width() < 600) superior += 24 * s;
    _estado->setMargenSuperior(superior);
    if (extraCambiado) {
        // The notice's height is known once the new button is laid out.
        QPointer<EstadoPOS> estado(_estado);
        // The same margin is applied a second time from the event loop, with the value computed
        // above.
        QTimer::singleShot(0, _estado, [estado, superior] {
            if (estado) estado->setMargenSuperior(superior);
        });
    }
}

// Collects what the bar depends on into a signature and sends a new configuration only when that
// differs. Anything new that the bar shows or that decides its callbacks must go into the
// signature too, or the bar would keep its old state.
void TurnoCaja::reconstruirBarra() {
    const auto& c = *_c;
    const auto& sesion = c.sesion();
    const bool activo = !c.ocupado() && c.listo();
    const auto menu = c.menu();
    // Stays empty until the counts are known, which is different from a known zero.
    std::optional<int> pendientes;
    // Charges and invoices are added without overflow and then limited, so the result fits an int:
    // 2 and 3 give 5, a negative sum gives 0, and a huge one gives 1,000,000.
    if (const auto& p = c.pendientes())
        pendientes = int(std::clamp<std::int64_t>(
            sumarSaturado(enteroTruncado(miembro(*p, "cobros")), enteroTruncado(miembro(*p, "facturas"))), 0, 1'000'000));
    // Free means that no lines would be lost and nothing blocks the sale.
    const bool libre = !c.bloqueada() && c.venta().lineas.empty();

    QStringList firma;
    for (const auto& [clave, etiqueta] : menu) firma << clave;
    firma << QString::number(activo) << QString::number(c.ocupado()) << QString::number(libre)
          << QString::number(pendientes.value_or(-1)) << QString::fromStdString(sesion.dump());
    const QString actual = firma.join(QLatin1Char('|'));
    if (actual == _firmaBarra) return;
    _firmaBarra = actual;

    QPointer<ControladorTurnoCaja> ctl(_c);
    BarraCajaPOS::Config b;
    b.punto = textoMiembro(sesion, "punto");
    b.vendedor = textoMiembro(sesion, "vendedor");
    b.mostrarVentas = true;
    b.modoCaja = true;
    b.alturaExtra = 0;
    b.acciones = menu;
    b.libre = libre;
    b.pendientes = pendientes;
    // While the screen is busy or not ready these callbacks stay unset, so the bar has no action
    // to call.
    if (activo) {
        b.alAccion = [ctl](const QString& clave) {
            if (ctl) ctl->lanzar([ctl, clave] { return ctl->acciones(clave); });
        };
        b.alVentas = [ctl] {
            if (ctl) ctl->lanzar([ctl] { return ctl->acciones(QStringLiteral("ventas")); });
        };
        b.alPendientes = [ctl] {
            if (ctl) ctl->lanzar([ctl] { return ctl->acciones(QStringLiteral("pendientes")); });
        };
    }
    // Changing the seller and opening the printers do not need a ready screen, so they remain
    // available when the start has failed.
    if (!c.ocupado()) {
        const auto salir = c.parametros().salir;
        const auto impresoras = c.parametros().abrirImpresoras;
        // Set only if the caller supplied the function. It is copied into the callback, which then
        // does not depend on the controller.
        if (salir) b.alCambiarVendedor = [salir] { salir(); };
        if (impresoras) b.alImpresoras = [impresoras] { impresoras(); };
    }
    _barra->setConfig(std::move(b));
}

// Matches the sale's lines to the existing rows by key: known rows are reused and updated, new
// lines get a row, and rows left without a line are removed. Reuse matters because a rebuilt row
// would lose what the user is doing in it.
void TurnoCaja::reconstruirCarrito() {
    const auto& c = *_c;
    const Venta& venta = c.venta();
    const bool bloqueada = c.bloqueada();
    const bool belleza = bandera(c.sesion(), "belleza");

    // One row per line, kept while its line stays.
    std::vector<Fila> nuevas;
    // Parallel to the lines: claves[i] is the key of lineas[i].
    const std::vector<QString> claves = venta.claves();
    // Assumes the layout can stay when the number of rows is unchanged; the loop withdraws this at
    // the first key out of place.
    bool orden = _filas.size() == venta.lineas.size();
    QPointer<ControladorTurnoCaja> ctl(_c);
    for (std::size_t i = 0; i < venta.lineas.size(); ++i) {
        const Json& linea = venta.lineas[i];
        const QString& clave = claves[i];
        // In a sale tied to a beauty appointment the first line is fixed: it can be neither
        // removed nor changed here.
        const bool reserva = i == 0 && venta.atencionBellezaId.has_value();
        const bool editable = !bloqueada && !reserva;

        DatosLineaCarrito d;
        // A draft kept by the back office may have no label: empty, never "null".
        const Json& etiqueta = miembro(linea, "etiqueta");
        d.etiqueta = textoCampo(etiqueta);
        d.cantidad = QString::fromStdString(Cantidad::leer(miembro(linea, "cantidad")).texto());
        d.importe = pesos(Json(venta.importe(linea)));
        // Comparing with true gives false for a missing or non-boolean value instead of failing on
        // a conversion.
        d.conModificadores = miembro(miembro(linea, "articulo"), "conModificadores") == true;
        d.puedeQuitar = editable;
        d.puedeEditarModificadores = editable;
        if (editable)
            d.alCambiarCantidad = [ctl, clave](Json n) { return cambiarCantidadEn(ctl, clave, std::move(n)); };

        // What the row shows and what its callbacks act on.
        const QString firma = QString::fromStdString(linea.dump()) + QLatin1Char('|') + d.importe +
                              QLatin1Char('|') + QString::number(editable);
        auto it = std::find_if(_filas.begin(), _filas.end(), [&](const Fila& f) { return f.clave == clave; });
        LineaCarritoPOS* widget;
        if (it != _filas.end()) {
            widget = it->widget;
            // Marks the row as taken. Those that still hold a widget after the loop belong to
            // lines that are gone.
            it->widget = nullptr;
            // Unchanged rows are left alone while scans are resolved; every
            // start and end of an operation reaches them all (editable flips).
            if (it->firma != firma) widget->actualizar(std::move(d));
        } else {
            const Json& articulo = miembro(linea, "articulo");
            auto* imagen = new ImagenProductoPOS(c.api(), articulo.is_object() ? articulo : Json::object(),
                                                 ImagenProductoPOS::ladoPorDefecto);
            // The row is created inside the container but placed in the layout further down, once
            // the final order is known.
            widget = new LineaCarritoPOS(std::move(d), imagen, _contenedorFilas, c.reloj());
            auto* control = widget->control();
            // The handler looks its key up by widget at the time of the press, so it follows what
            // _filas says then. A row that has been removed finds no match and does nothing.
            connect(control, &ControladorLineaCarrito::quitarSolicitado, this, [this, widget] {
                for (const auto& f : _filas)
                    if (f.widget == widget) {
                        const QString l = f.clave;
                        _c->lanzar([c = _c, l] { return c->quitarLinea(l); });
                    }
            });
            // Uses the same lookup as the removal above.
            connect(control, &ControladorLineaCarrito::modificadoresSolicitados, this, [this, widget] {
                for (const auto& f : _filas)
                    if (f.widget == widget) {
                        const QString l = f.clave;
                        _c->lanzar([c = _c, l] { return c->editarModificadores(l); });
                    }
            });
        }
        // Going from A, B to B, A keeps the count but fails here at the first row, so the layout
        // is filled again.
        if (orden && (i >= _filas.size() || _filas[i].clave != clave)) orden = false;
        nuevas.push_back({clave, widget, firma});
    }
    for (auto& f : _filas)
        if (f.widget) {
            // Hidden at once, because the deletion waits for the event loop and the row would stay
            // visible until then.
            f.widget->hide();
            f.widget->deleteLater();  // a row may be inside its own signal
        }
    // Only the layout items are deleted; the row widgets belong to the container and are put back
    // in the new order. When just a quantity changes this is skipped and the rows stay in place.
    if (!orden) {
        while (_cajaFilas->count() > 1) delete _cajaFilas->takeAt(0);
        for (std::size_t i = 0; i < nuevas.size(); ++i) _cajaFilas->insertWidget(int(i), nuevas[i].widget);
    }
    // Replaced at the end, since the loop above needs the old list to find rows and check the
    // order.
    _filas = std::move(nuevas);

    const bool hayLineas = !venta.lineas.empty();
    _desplazable->setVisible(hayLineas);
    _vacio->setVisible(!hayLineas);
    _textoVacio->setVisible(!belleza);
    // Belleza sessions start from a pending appointment, so the empty cart offers that button in
    // place of the hint.
    _atenciones->setVisible(belleza);
    _atenciones->setEnabled(!c.ocupado() && c.listo());

    // Hidden once a card charge exists for the sale, as the goods are then tied to that charge.
    const bool retiro = c.gastronomia() && !venta.atencionBellezaId && hayLineas && !c.preparada();
    _retiro->setVisible(retiro);
    _retiro->setText(c.retiroPreparado() ? QStringLiteral("Confirmar envío de retiro")
                                         : QStringLiteral("Enviar como retiro"));
    // Any stored capture disables it, even before a card charge exists: the body to be sent is
    // already fixed.
    _retiro->setEnabled(!c.ocupado() && c.listo() && !c.captura());

    // A discount that is present but not an object is treated as none.
    const bool descuento = venta.descuento && venta.descuento->is_object();
    _descuento->setVisible(descuento);
    if (descuento)
        _descuento->setText(QStringLiteral("Descuento  ") +
                            QString::fromStdString(textoValor(miembro(*venta.descuento, "porcentaje"))) +
                            QStringLiteral(" %"));

    _cobrar->setText(c.etiquetaCobrar());
    _cobrar->setEnabled(c.puedeCobrar());
    const QString total = pesos(Json(venta.total()));
    // Measuring the text and setting the font are done only for a new amount. The text must be set
    // first, because disponerTotales reads it from the label.
    if (_total->text() != total) {
        _total->setText(total);
        disponerTotales();
    }
    // The label shows the bare amount, so a screen reader gets the word that explains it.
    _total->setAccessibleName(QStringLiteral("Total ") + total);
}

}  // namespace quindora
