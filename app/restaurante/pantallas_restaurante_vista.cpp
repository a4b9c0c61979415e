// The restaurant screen's frame: the tab row, the list and detail panels,
// the wide and narrow layouts, and its place in the sale screen.
#include "diseno/diseno_pos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"
#include "pantallas_restaurante.h"
#include "restaurante_vista.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace quindora {

namespace {

// The QRgb constructor of QColor drops any alpha and makes the colour opaque, so the result reads
// #ffRRGGBB, a form Qt style sheets accept.
QString colorCss(QRgb c) { return QColor(c).name(QColor::HexArgb); }

}  // namespace

// --- Shared parts --------------------------------------------------------------------

QString personas(std::int64_t n) {
    // Only exactly 1 takes the singular; 0 gives "0 personas".
    if (n == 1) return QStringLiteral("1 persona");
    return QString::number(n) + QStringLiteral(" personas");
}

// The order of the tests decides: an order with `precuentaEn` set reads "Pidió la cuenta" whether
// or not it has a table, and only then does a null `mesa` make it "Por cobrar".
QString estadoCuenta(const Json& atencion) {
    if (!miembro(atencion, "precuentaEn").is_null()) return QStringLiteral("Pidió la cuenta");
    if (miembro(atencion, "mesa").is_null()) return QStringLiteral("Por cobrar");
    return QStringLiteral("En servicio");
}

// Text and fill share one colour, the fill at 9 % alpha when highlighted and 8 % otherwise. The
// text uses the plain #RRGGBB name, while the fill needs HexArgb to keep its alpha: 0.09 of 255 is
// 23, so the fill starts with #17.
QLabel* etiquetaEstado(const QString& texto, bool destacado, QWidget* parent) {
    auto* l = etiquetaPlana(texto, RolTexto::EtiquetaMedia, parent);
    l->setObjectName(QStringLiteral("etiqueta-estado"));
    l->setProperty("destacada", destacado);
    const QColor primario(colores::primario);
    QColor fondo = destacado ? primario : QColor(colores::sobreSuperficieVariante);
    fondo.setAlphaF(destacado ? 0.09 : 0.08);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 8px; }")
                         .arg(destacado ? primario.name() : QColor(colores::sobreSuperficieVariante).name(),
                              fondo.name(QColor::HexArgb)));
    // Maximum keeps the pill as wide as its text; a layout may shrink it but does not stretch it
    // across the row.
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return l;
}

// The tooltip and accessible name are taken from the view at creation, so a button that outlives a
// view change would keep the old name.
QToolButton* botonActualizar(ControladorPantallasRestaurante& c, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("actualizar-restaurante"));
    b->setAutoRaise(true);
    b->setIcon(iconoPOS(IconoPOS::Actualizar, QColor(colores::sobreSuperficieVariante), 22));
    b->setIconSize(QSize(22, 22));
    b->setMinimumSize(40, 40);
    b->setToolTip(ayudaPlana(QStringLiteral("Actualizar ") + etiquetaVista(c.vista()).toLower()));
    b->setAccessibleName(b->toolTip());
    // The connection ends with the button, but the controller may go first; the QPointer then
    // turns null and the click does nothing.
    QPointer<ControladorPantallasRestaurante> ctl(&c);
    QObject::connect(b, &QToolButton::clicked, b, [ctl] {
        if (ctl) ctl->actualizar();
    });
    return b;
}

// Stands in for a panel's content while there is no data. The error and its retry button show only
// once no load is running: during a retry the old error may still be stored, and the progress bar
// takes its place. A load with neither data nor error shows the bar too.
QWidget* esperaRestaurante(const CargaRestaurante& carga, std::function<void()> reintentar, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("espera-restaurante"));
    auto* caja = new QVBoxLayout(w);
    caja->addStretch(1);
    if (carga.error && !carga.cargando) {
        auto* texto = etiquetaPlana(*carga.error, RolTexto::CuerpoMedio, w);
        texto->setObjectName(QStringLiteral("error-carga"));
        texto->setAlignment(Qt::AlignCenter);
        texto->setWordWrap(true);
        caja->addWidget(texto);
        auto* boton = new QPushButton(QStringLiteral("Reintentar"), w);
        boton->setObjectName(QStringLiteral("reintentar-carga"));
        estiloBoton(boton, EstiloBoton::Contorno);
        QObject::connect(boton, &QPushButton::clicked, w, [reintentar] {
            if (reintentar) reintentar();
        });
        caja->addWidget(boton, 0, Qt::AlignHCenter);
    } else {
        auto* progreso = new QProgressBar(w);
        progreso->setObjectName(QStringLiteral("progreso-carga"));
        // An empty range makes the bar a busy indicator, since the load reports no progress.
        progreso->setRange(0, 0);
        progreso->setTextVisible(false);
        progreso->setFixedSize(48, 4);
        caja->addWidget(progreso, 0, Qt::AlignHCenter);
    }
    caja->addStretch(1);
    return w;
}

// --- Tab row -----------------------------------------------------------------------------

NavegacionRestaurante::NavegacionRestaurante(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navegacion-restaurante"));
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);
    // This row must stay the first item of the column, because ajustar() finds it with itemAt(0).
    auto* fila = new QHBoxLayout;
    fila->setContentsMargins(12, 0, 12, 0);
    fila->setSpacing(4);
    // actualizar() repeats this list and pairs it with `_pestanas` by index, so a tab added or
    // moved here must change there as well.
    const std::optional<QString> vistas[] = {std::nullopt, QString::fromLatin1(vistaSalon),
                                             QString::fromLatin1(vistaRetiros), QString::fromLatin1(vistaCuentas)};
    for (const auto& v : vistas) {
        auto* b = new QPushButton(etiquetaVista(v), this);
        b->setObjectName(QStringLiteral("pestana-") + v.value_or(QStringLiteral("mostrador")));
        b->setCheckable(true);
        b->setFlat(true);
        b->setMinimumHeight(48);
        b->setFont(fuentePOS(RolTexto::EtiquetaGrande));
        // A checkable button has already toggled itself when clicked arrives, so actualizar()
        // first puts the checks back. The tab moves only if the callback leads to setVista().
        connect(b, &QPushButton::clicked, this, [this, v] {
            actualizar();  // the selection follows `vista`, never the click
            if (_alElegir) _alElegir(v);
        });
        fila->addWidget(b);
        _pestanas.push_back(b);
    }
    fila->addStretch(1);
    columna->addLayout(fila);
    auto* divisor = new QFrame(this);
    divisor->setProperty("divisor", true);
    divisor->setFixedHeight(1);
    columna->addWidget(divisor);
    // No callback is set yet, so the tabs start disabled, with "Mostrador" checked.
    actualizar();
}

void NavegacionRestaurante::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    ajustar();
}

// On a narrow window the tabs keep their words with less padding.
void NavegacionRestaurante::ajustar() {
    const QLayout* fila = layout()->itemAt(0)->layout();
    const QMargins margenes = fila->contentsMargins();
    // What is left for padding after margins, gaps and words. With four tabs 500 wide, 24 of
    // margins and 12 of gaps leave 464; words totalling 380 leave 84.
    int libre = width() - margenes.left() - margenes.right() - fila->spacing() * int(_pestanas.size() - 1);
    for (auto* b : _pestanas) libre -= QFontMetrics(b->font()).horizontalAdvance(b->text());
    int relleno = 4;
    // Takes the widest padding that fits on both sides of each tab. With 84 left and four tabs, 12
    // needs 96 and fails, 8 needs 64 and is chosen; below 64 it stays at 4, whether or not that
    // fits.
    for (const int r : {12, 8})
        if (2 * r * int(_pestanas.size()) <= libre) {
            relleno = r;
            break;
        }
    // Resizes arrive in bursts; the style sheets are rebuilt only when the padding step changes.
    if (relleno == _relleno) return;
    _relleno = relleno;
    actualizar();
}

// Index 0 is the counter, then the views in tab order; an index out of range gives null.
QPushButton* NavegacionRestaurante::pestana(int indice) const {
    return indice >= 0 && indice < int(_pestanas.size()) ? _pestanas[std::size_t(indice)] : nullptr;
}

void NavegacionRestaurante::setVista(const std::optional<QString>& vista) {
    _vista = vista;
    actualizar();
}

// An empty function is accepted and disables the tabs, since actualizar() derives their enabled
// state from it.
void NavegacionRestaurante::setAlElegir(std::function<void(std::optional<QString>)> alElegir) {
    _alElegir = std::move(alElegir);
    actualizar();
}

void NavegacionRestaurante::actualizar() {
    const std::optional<QString> vistas[] = {std::nullopt, QString::fromLatin1(vistaSalon),
                                             QString::fromLatin1(vistaRetiros), QString::fromLatin1(vistaCuentas)};
    for (std::size_t i = 0; i < _pestanas.size(); ++i) {
        auto* b = _pestanas[i];
        // Two empty optionals compare equal, so the counter tab is checked while `_vista` is
        // empty. A key outside the list checks no tab.
        const bool elegida = vistas[i] == _vista;
        b->setChecked(elegida);
        b->setEnabled(bool(_alElegir));
        b->setAccessibleDescription(elegida ? QStringLiteral("seleccionada") : QString());
        const QString color = colorCss(elegida ? colores::primario : colores::sobreSuperficie);
        // An unselected tab keeps a transparent 2px border, so its text does not shift when the
        // selection moves.
        const QString linea = elegida ? colorCss(colores::primario) : QStringLiteral("transparent");
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; border-bottom: 2px solid %2; "
                                        "border-radius: 0; background: transparent; padding: 0 %3px; }")
                             .arg(color, linea, QString::number(_relleno)));
    }
}

// --- List panel --------------------------------------------------------------------------

PanelListaRestaurante::PanelListaRestaurante(ControladorPantallasRestaurante& c, QWidget* parent) : QWidget(parent), _c(&c) {
    setObjectName(QStringLiteral("lista-restaurante"));
    // The list's focus node: it holds the focus given to it, never takes it.
    setFocusPolicy(Qt::ClickFocus);
    _caja = new QVBoxLayout(this);
    _caja->setContentsMargins(0, 0, 0, 0);
    actualizar();
}

// Called on each layout pass of the host, so it reuses what it has. Data on hand wins: neither
// `cargando` nor `error` is looked at then, and the plan or list stays up through a refresh. The
// waiting widget appears only when there is no data.
void PanelListaRestaurante::actualizar() {
    if (!_c) return;
    const auto& carga = _c->lista();
    if (_vista != _c->vista()) {
        // Another view: its content starts afresh.
        delete _plano;
        // Deleting null does nothing, and a deleted widget leaves its layout by itself. Both
        // pointers must be cleared so the code below builds new widgets. Pickups and open accounts
        // share VistaListado, yet a switch between them still rebuilds it.
        delete _listado;
        _plano = nullptr;
        _listado = nullptr;
        _vista = _c->vista();
    }
    if (carga.datos) {
        if (_espera) {
            // Deferred because the retry button lives inside this widget and its click may still
            // be running.
            _espera->deleteLater();
            _espera->hide();
            _espera = nullptr;
        }
        if (_c->esSalon()) {
            if (!_plano) {
                _plano = new VistaPlano(*_c, this);
                _caja->addWidget(_plano);
            }
            _plano->show();
            _plano->mostrar(*carga.datos);
        } else {
            if (!_listado) {
                _listado = new VistaListado(*_c, this);
                _caja->addWidget(_listado);
            }
            _listado->show();
            _listado->mostrar(*carga.datos);
        }
        return;
    }
    // Hidden, not deleted: the next data of the same view shows the same widget again.
    if (_plano) _plano->hide();
    if (_listado) _listado->hide();
    if (_espera) {
        // Comes before hide(), because Qt passes the focus to another widget as soon as the
        // focused one is hidden.
        cederFoco(_espera, this);
        _espera->hide();
        _espera->deleteLater();
    }
    QPointer<ControladorPantallasRestaurante> ctl = _c;
    _espera = esperaRestaurante(carga, [ctl] {
        if (ctl) ctl->refrescar();
    }, this);
    _caja->addWidget(_espera);
}

// --- Detail panel ------------------------------------------------------------------------

PanelDetalleRestaurante::PanelDetalleRestaurante(ControladorPantallasRestaurante& c, QWidget* parent)
    : QWidget(parent), _c(&c) {
    setObjectName(QStringLiteral("detalle-restaurante"));
    // Like the list's: where the focus rests while the detail is rebuilt.
    setFocusPolicy(Qt::ClickFocus);
    _caja = new QVBoxLayout(this);
    _caja->setContentsMargins(0, 0, 0, 0);
    // The back button is made once and stays; actualizar() replaces only `_contenido` below it.
    _volver = new QPushButton(QStringLiteral("Volver"), this);
    _volver->setObjectName(QStringLiteral("volver-lista"));
    estiloBoton(_volver, EstiloBoton::Texto);
    _volver->setIcon(iconoPOS(IconoPOS::Izquierda, QColor(colores::primario)));
    _caja->addWidget(_volver, 0, Qt::AlignLeft);
    QPointer<ControladorPantallasRestaurante> ctl = _c;
    connect(_volver, &QPushButton::clicked, this, [ctl] {
        if (ctl) ctl->volverLista();
    });
}

// `estrecho` says that the panel has the screen to itself, so a way back to the list is needed
// once something is selected.
void PanelDetalleRestaurante::actualizar(bool estrecho) {
    if (!_c) return;
    const auto& c = *_c;
    _volver->setVisible(estrecho && c.seleccion());
    _volver->setText(QStringLiteral("Volver a ") + (c.esSalon() ? QStringLiteral("Mesas") : etiquetaVista(c.vista())));
    const auto& carga = c.detalle();
    // Joins what the content depends on into one string, so an equal string means nothing to
    // redraw. Narrow, floor plan, order "7", generation 3, loading and without draft or data gives
    // "n|salon|7|3c". State newly drawn by the content must be added here, or the panel will keep
    // showing the old content.
    QString firma = (estrecho ? QStringLiteral("n") : QStringLiteral("a")) + (c.enviando() ? QStringLiteral("e|") : QStringLiteral("|")) +
                    (c.borrador() ? QString::fromStdString(c.borrador()->guardar(QString()).dump()) : QString()) + c.vista() + QLatin1Char('|') + c.seleccion().value_or(QString()) + QLatin1Char('|') +
                    QString::number(carga.generacion) + (carga.cargando ? QStringLiteral("c") : QString()) +
                    (carga.datos ? QString::fromStdString(carga.datos->dump()) : QString()) +
                    carga.error.value_or(QString());
    // Skipping the rebuild keeps the existing widgets, with their focus, through resizes and
    // unrelated changes.
    if (firma == _firma && _contenido) return;
    _firma = firma;
    if (_contenido) {
        cederFoco(_contenido, this);
        _contenido->hide();
        // Deferred, since the change may come from a button inside this very content.
        _contenido->deleteLater();
        _contenido = nullptr;
    }
    // The order matters: without a selection the hint wins over any data still held, and with data
    // the order is shown even while a reload runs or after one has failed.
    if (!c.seleccion()) {
        QString texto = QStringLiteral("Selecciona una mesa.");
        if (!c.esSalon())
            texto = QStringLiteral("Selecciona ") + (c.sonRetiros() ? QStringLiteral("un retiro") : QStringLiteral("una cuenta")) +
                    QLatin1Char('.');
        auto* l = etiquetaPlana(texto, RolTexto::CuerpoMedio, this);
        l->setObjectName(QStringLiteral("sin-seleccion"));
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        _contenido = l;
    } else if (carga.datos) {
        _contenido = pedido(*carga.datos);
    } else {
        QPointer<ControladorPantallasRestaurante> ctl = _c;
        _contenido = esperaRestaurante(carga, [ctl] {
            if (ctl) ctl->actualizarDetalle();
        }, this);
    }
    _caja->addWidget(_contenido, 1);
}

// --- Host ------------------------------------------------------------------------------------

PantallasRestaurante::PantallasRestaurante(RestaurantePOS servicio, QString vista,
                                           std::function<void(AccionRestaurante)> operar,
                                           std::function<QCoro::Task<>()> salir, Reloj* reloj, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pantallas-restaurante"));
    // Created before the panels, which take a reference to it; as a child of this widget it is
    // destroyed along with it.
    _c = new ControladorPantallasRestaurante(std::move(servicio), std::move(vista), std::move(operar), std::move(salir), reloj,
                                    this);
    // isVisible() is also false when an ancestor is hidden, so the controller sees the screen as
    // not shown whenever another page covers it in a stack.
    _c->mostrada = [this] { return isVisible(); };
    _c->contexto = [this] { return static_cast<QWidget*>(this); };
    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(separacion);
    _lista = new PanelListaRestaurante(*_c);
    _detalle = new PanelDetalleRestaurante(*_c);
    _marcoLista = new PanelPOS(_lista, QMargins(16, 16, 16, 16), this);
    _marcoLista->setObjectName(QStringLiteral("marco-lista-restaurante"));
    _marcoDetalle = new PanelPOS(_detalle, QMargins(16, 16, 16, 16), this);
    _marcoDetalle->setObjectName(QStringLiteral("marco-detalle-restaurante"));
    // List first, detail second: disponer() sets the stretches by these positions.
    fila->addWidget(_marcoLista);
    fila->addWidget(_marcoDetalle);
    // Every change of the controller goes through disponer(), which settles the layout and then
    // updates both panels; they need no connections of their own to this signal.
    connect(_c, &ControladorPantallasRestaurante::cambio, this, &PantallasRestaurante::disponer);
    connect(_c, &ControladorPantallasRestaurante::focoListaPedido, this, [this] {
        // In the narrow layout the list may be hidden behind the detail, and then it is not given
        // the focus.
        if (_lista->isVisible()) _lista->setFocus(Qt::OtherFocusReason);
    });
    disponer();
}

// These return the outer frames, which are what disponer() shows and hides; lista() and detalle()
// give the panels inside.
QWidget* PantallasRestaurante::panelLista() const { return _marcoLista; }
QWidget* PantallasRestaurante::panelDetalle() const { return _marcoDetalle; }

void PantallasRestaurante::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    disponer();
}

void PantallasRestaurante::disponer() {
    // The larger the text, the more width is needed: 900 pixels are wide at scale 1, but at 1.2
    // they count as 750 and give the narrow layout.
    _amplia = esAmplia(width(), escalaTexto());
    auto* fila = static_cast<QHBoxLayout*>(layout());
    if (_amplia) {
        const bool salon = _c->esSalon();
        // The plan gets more room than a list. At 1012 pixels, less the gap of 12, the stretches
        // aim at 520 and 480 for the plan, 450 and 550 for the lists.
        fila->setStretch(0, salon ? 52 : 45);
        fila->setStretch(1, salon ? 48 : 55);
        _marcoLista->show();
        _marcoDetalle->show();
    } else {
        fila->setStretch(0, 1);
        fila->setStretch(1, 1);
        const bool detalle = _c->detalleVisible();
        // The focus follows the seller to the panel that takes the place.
        QWidget* entra = detalle ? _marcoDetalle : _marcoLista;
        QWidget* sale = detalle ? _marcoLista : _marcoDetalle;
        // Show, hand over the focus, then hide: the incoming panel must be visible to receive the
        // focus, and the outgoing one must give it up before it disappears.
        entra->show();
        cederFoco(sale, detalle ? static_cast<QWidget*>(_detalle) : _lista);
        sale->hide();
    }
    _lista->actualizar();
    // Runs after the width is judged, because the detail shows its back button only in the narrow
    // layout.
    _detalle->actualizar(!_amplia);
}

}  // namespace quindora
