/*
 * Lays out and paints a 56-pixel top bar: logo, information line, action buttons and an overflow
 * menu. A pure function turns the scaled width into a set of layout choices, which both the
 * placement code and the height calculation use. A new config, a change of version source or that
 * source's change signal goes through one rebuild step, which refreshes texts, visibility and
 * badges before placing the children by hand. Buttons are placed from the right edge, and the
 * information line gets what is left or a row of its own. Button callbacks are read from the
 * current config at click time, so replacing the config needs no reconnecting.
 */
#include "diseno_pos_barra.h"

#include "navegador_pos.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <cmath>

namespace quindora {
namespace {

const QString separador = QStringLiteral(" · ");

// The information line: one line with an ellipsis, then " · v<version>".
class LineaInfoPOS : public QWidget {
public:
    explicit LineaInfoPOS(QWidget* parent) : QWidget(parent) {
        setFont(fuentePOS(RolTexto::CuerpoMedio));
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    // The tooltip and accessible name carry the full text because painting may cut it; the version
    // is left out of both.
    void fijar(const QString& texto, const QString& version) {
        _texto = texto;
        _version = version;
        setToolTip(ayudaPlana(texto));
        setAccessibleName(texto);
        update();
    }
    // With text "Centro · Ana" and version "2.3" this gives "Centro · Ana · v2.3"; with no text
    // the separator is dropped and only "v2.3" remains.
    QString textoCompleto() const {
        QString s = _texto;
        if (!_version.isEmpty()) s += (_texto.isEmpty() ? QString() : separador) + QStringLiteral("v") + _version;
        return s;
    }
    // Width 0 because the bar sets this widget's geometry itself; only the height is read, by
    // alto() and disponer().
    QSize sizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor(colores::sobreSuperficie));
        const QFontMetrics fm(font());
        const QString sufijo = _version.isEmpty()
                                   ? QString()
                                   : (_texto.isEmpty() ? QString() : separador) + QStringLiteral("v") + _version;
        // The suffix's width is reserved first, so a long text loses its end to the ellipsis while
        // the version stays readable. In 300 pixels with a 40-pixel suffix, the text gets 260.
        const int anchoSufijo = fm.horizontalAdvance(sufijo);
        const QString principal = fm.elidedText(_texto, Qt::ElideRight, std::max(0, width() - anchoSufijo));
        const int y = (height() - fm.height()) / 2 + fm.ascent();
        p.drawText(0, y, principal);
        p.drawText(fm.horizontalAdvance(principal), y, sufijo);
    }

private:
    QString _texto;
    QString _version;
};

}  // namespace

// `escala` must be above zero, as it divides the width. A bar 1000 wide at scale 1.25 counts as
// 800, which is compact in both modes (limits 1000 and 820); at scale 1.0 it counts as 1000 and is
// compact in neither.
DisposicionBarra disposicionBarra(double ancho, double escala, bool modoCaja, bool mostrarVentas,
                                  double alturaExtra) {
    const double escalado = ancho / escala;
    DisposicionBarra d;
    d.compacta = escalado < (modoCaja ? 1000 : 820);
    // 360 lies below the compact limit, so a narrow bar is also a compact one and the logo choice
    // can test it first.
    d.estrecha = modoCaja && escalado < 360;
    d.anchoLogo = d.estrecha ? 56 : (d.compacta ? 74 : 100);
    d.textoPOS = !d.compacta;
    d.infoDebajo = (mostrarVentas || alturaExtra > 0) && escalado < 600;
    d.separacionLogo = d.compacta ? 6 : 14;
    d.rellenoHorizontal = d.compacta ? 8 : 16;
    // Outside compact mode the height grows with the text: 40 at scale 1.0, and 18 * 1.5 + 22 = 49
    // at scale 1.5.
    d.altoBoton = d.compacta ? 44 : int(std::lround(18 * escala + 22));
    d.margenBoton = d.estrecha ? 4 : 6;
    d.soloIconos = d.compacta;
    // Between 1000 and 1200 scaled pixels in till mode this button alone gives up its label,
    // leaving room for the others to keep theirs.
    d.pendientesSoloIcono = d.compacta || escalado < 1200;
    return d;
}

// ---------------------------------------------------------------------------

VersionBarraPOS* PortadorVersionPOS::de(const QWidget* vista) {
    // The search starts at `vista` itself and stops at the first carrier, even when that carrier
    // answers null.
    for (const QWidget* w = vista; w; w = w->parentWidget())
        if (auto* portador = qobject_cast<const PortadorVersionPOS*>(w)) return portador->versionBarra();
    return nullptr;
}

BotonBarraPOS::BotonBarraPOS(IconoPOS icono, const QString& etiqueta, QWidget* parent)
    : QPushButton(parent), _etiqueta(etiqueta) {
    estiloBoton(this, EstiloBoton::Contorno);
    setIcon(iconoPOS(icono));
    setIconSize(QSize(18, 18));
    setAccessibleName(etiqueta);
    setToolTip(etiqueta);
    setSoloIcono(false);
}

void BotonBarraPOS::setSoloIcono(bool soloIcono) {
    _soloIcono = soloIcono;
    // Qt reads a single "&" in button text as a mnemonic, so it is doubled here. `_etiqueta` keeps
    // the original, which lets lookups by label work in icon-only mode too.
    setText(soloIcono ? QString() : QString(_etiqueta).replace(QLatin1Char('&'), QStringLiteral("&&")));
    setStyleSheet(soloIcono ? QStringLiteral("QPushButton{padding:0px;min-height:0px;}")
                            : QStringLiteral("QPushButton{padding:0px 12px;min-height:0px;}"));
    setMinimumWidth(44);
    updateGeometry();
}

// A count of 1 or more wins over the dot; a missing or zero count falls back to the dot when
// `aviso` is set, else no badge is drawn.
void BotonBarraPOS::setInsignia(std::optional<int> cuenta, bool aviso) {
    _cuenta = cuenta;
    _aviso = aviso;
    update();
}

QSize BotonBarraPOS::sizeHint() const {
    const QSize base = QPushButton::sizeHint();
    // Must match the content width used in paintEvent: a 60-pixel label gives 24 + 18 + 8 + 60 =
    // 110, so 12 pixels remain on each side of the drawn content.
    if (_soloIcono || text().isEmpty()) return base;
    // 12 px of padding each side, as the style sheet sets.
    return {24 + 18 + separacionIcono + fontMetrics().horizontalAdvance(text()), base.height()};
}

// The style's own icon-to-label gap is about 2 px: the frame comes from the
// style and the content is drawn here with a readable gap.
void BotonBarraPOS::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opcion;
    initStyleOption(&opcion);
    // With text and icon cleared the style draws the frame alone; otherwise both would appear
    // twice, once at the style's own spacing.
    opcion.text.clear();
    opcion.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, opcion);
    const QString etiqueta = text();
    const int anchoTexto = etiqueta.isEmpty() ? 0 : fontMetrics().horizontalAdvance(etiqueta);
    const int contenido = 18 + (etiqueta.isEmpty() ? 0 : separacionIcono + anchoTexto);
    // Icon, gap and label are centred as one block. In a button 110 wide with a 60-pixel label the
    // block is 86, so the icon starts at 12 and the label at 38.
    const int xIcono = (width() - contenido) / 2;
    const int yIcono = (height() - 18) / 2;
    icon().paint(&p, QRect(xIcono, yIcono, 18, 18), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    if (!etiqueta.isEmpty()) {
        const QRect zona(xIcono + 18 + separacionIcono, 0, anchoTexto + 1, height());
        style()->drawItemText(&p, zona, Qt::AlignLeft | Qt::AlignVCenter, opcion.palette, isEnabled(), etiqueta,
                              QPalette::ButtonText);
    }
    const bool numero = _cuenta && *_cuenta >= 1;
    if (!numero && !_aviso) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(colores::error));
    if (numero) {
        // 999 is still written out; 1000 and up read "999+", which bounds the badge's width.
        const QString t = *_cuenta > 999 ? QStringLiteral("999+") : QString::number(*_cuenta);
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::Medium);
        const QFontMetrics fm(f);
        // The minimum of 16 equals the badge's height, so with a corner radius of 8 a single digit
        // sits in a circle and longer numbers in a pill.
        const int ancho = std::max(16, fm.horizontalAdvance(t) + 8);
        const QRectF r(xIcono + 18 - 8, yIcono - 6, ancho, 16);
        p.drawRoundedRect(r, 8, 8);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, t);
    } else {
        p.drawEllipse(QPointF(xIcono + 18 - 1, yIcono + 1), 3, 3);
    }
}

// ---------------------------------------------------------------------------

BarraCajaPOS::BarraCajaPOS(Config config, QWidget* parent) : QWidget(parent), _config(std::move(config)) {
    setAutoFillBackground(false);
    _logo = new QLabel(this);
    _logo->setAccessibleName(QStringLiteral("Quindora POS"));
    _logo->setScaledContents(true);
    _pos = new QLabel(QStringLiteral("POS"), this);
    _pos->setTextFormat(Qt::PlainText);
    QFont f = fuentePOS(RolTexto::TituloGrande);
    f.setWeight(QFont::Bold);
    _pos->setFont(f);
    _info = new LineaInfoPOS(this);
    _info->setObjectName(QStringLiteral("informacionBarra"));
    _ventas = new BotonBarraPOS(IconoPOS::Recibo, QStringLiteral("Ventas"), this);
    _cambiarVendedor = new BotonBarraPOS(IconoPOS::Candado, QStringLiteral("Cambiar vendedor"), this);
    _impresoras = new BotonBarraPOS(IconoPOS::Impresora, QStringLiteral("Impresoras"), this);
    _pendientes = new BotonBarraPOS(IconoPOS::Pendientes, QStringLiteral("Pendientes"), this);
    _mas = new BotonBarraPOS(IconoPOS::MasVertical, QStringLiteral("Más acciones"), this);
    _mas->setSoloIcono(true);
    connect(_ventas, &QPushButton::clicked, this, [this] { if (_config.alVentas) _config.alVentas(); });
    connect(_cambiarVendedor, &QPushButton::clicked, this,
            [this] { if (_config.alCambiarVendedor) _config.alCambiarVendedor(); });
    connect(_impresoras, &QPushButton::clicked, this, [this] { if (_config.alImpresoras) _config.alImpresoras(); });
    connect(_pendientes, &QPushButton::clicked, this, [this] { if (_config.alPendientes) _config.alPendientes(); });
    connect(_mas, &QPushButton::clicked, this, [this] { abrirMenu(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Needs every child created above, since it writes to the information line and to each button.
    reconstruir();
}

void BarraCajaPOS::setConfig(Config config) {
    _config = std::move(config);
    reconstruir();
}

// Calling this ends the lookup in showEvent for good, even when `version` is null.
void BarraCajaPOS::setVersion(VersionBarraPOS* version) {
    _versionFija = true;
    enlazarVersion(version);
}

void BarraCajaPOS::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (_versionFija) return;
    // Looked up on each show because the bar may have been given another parent since; an
    // unchanged source is not linked again.
    if (VersionBarraPOS* version = PortadorVersionPOS::de(this); version != _version) enlazarVersion(version);
}

void BarraCajaPOS::enlazarVersion(VersionBarraPOS* version) {
    // The old source is disconnected first, so its later changes no longer rebuild this bar.
    if (_version) disconnect(_version, nullptr, this, nullptr);
    _version = version;
    if (_version) connect(_version, &VersionBarraPOS::cambio, this, [this] { reconstruir(); });
    reconstruir();
}

// The information line below the buttons gets its own height: without it the
// line would fall outside the bar and nothing would say who is logged in.
int BarraCajaPOS::alto() const {
    const auto d = disposicionBarra(width(), escalaTexto(), _config.modoCaja, _config.mostrarVentas,
                                    _config.alturaExtra);
    // The line's own height plus 4 is a minimum, not an addition: with a 17-pixel line an extra
    // height of 0 gives 56 + 21 = 77, while an extra height of 30 gives 86. The result depends on
    // the width and not on the current height, so resizing to it settles.
    const double extra = d.infoDebajo ? std::max(_config.alturaExtra, double(_info->sizeHint().height() + 4))
                                      : _config.alturaExtra;
    return int(std::ceil(56 + extra));
}

QSize BarraCajaPOS::sizeHint() const { return {800, alto()}; }
QSize BarraCajaPOS::minimumSizeHint() const { return {0, alto()}; }

QString BarraCajaPOS::textoInformacion() const { return static_cast<LineaInfoPOS*>(_info)->textoCompleto(); }

BotonBarraPOS* BarraCajaPOS::boton(const QString& etiqueta) const {
    // isHidden() tells whether the button itself was hidden, so this also works before the bar is
    // shown, when isVisible() would be false for all of them.
    for (auto* b : {_ventas, _cambiarVendedor, _impresoras, _pendientes, _mas})
        if (b->etiqueta() == etiqueta && !b->isHidden()) return b;
    return nullptr;
}

QList<BotonBarraPOS*> BarraCajaPOS::botonesVisibles() const {
    QList<BotonBarraPOS*> r;
    for (auto* b : {_ventas, _cambiarVendedor, _impresoras, _pendientes, _mas})
        if (!b->isHidden()) r << b;
    return r;
}

// Visibility has to be settled before disponer() runs, because that places just the buttons not
// hidden. updateGeometry() is needed as well, since the new config can change the bar's height.
void BarraCajaPOS::reconstruir() {
    QStringList partes;
    for (const auto& t : {_config.punto, _config.vendedor})
        if (t && !t->isEmpty()) partes << *t;
    static_cast<LineaInfoPOS*>(_info)->fijar(partes.join(separador), _version ? _version->version() : QString());

    const bool actualizacion = _version && _version->actualizacionConocida();
    _ventas->setVisible(_config.mostrarVentas);
    // A seller that is present but empty still counts as a session here, though the information
    // line skips it.
    const bool sesion = _config.mostrarVentas || (_config.vendedor.has_value());
    _cambiarVendedor->setVisible(sesion);
    _impresoras->setVisible(sesion);
    _pendientes->setVisible(_config.modoCaja);
    _pendientes->setInsignia(_config.pendientes, false);
    // A missing count means not yet known and differs from zero: zero reads "Pendientes (0) · F9",
    // and neither shows a number badge.
    _pendientes->setToolTip(_config.pendientes
                                ? QStringLiteral("Pendientes (%1) · F9").arg(*_config.pendientes)
                                : QStringLiteral("Pendientes · sin actualizar. Abre para reintentar."));
    _mas->setVisible(!_config.acciones.empty() || actualizacion || bool(_config.alCambiarPunto));
    _mas->setInsignia(std::nullopt, actualizacion);
    _mas->setToolTip(actualizacion ? QStringLiteral("Más acciones · Actualización disponible")
                                   : QStringLiteral("Más acciones"));
    // The button can be visible yet disabled: entries in `acciones` without a handler, a version
    // source or a point change leave nothing to run.
    _mas->setEnabled(_version || _config.alAccion || _config.alCambiarPunto);
    updateGeometry();
    disponer();
    update();
}

void BarraCajaPOS::resizeEvent(QResizeEvent* e) {
    disponer();
    // The line moves below at some widths: the bar's height follows.
    if (e->size().height() != alto()) updateGeometry();
}

void BarraCajaPOS::disponer() {
    _disposicion = disposicionBarra(width(), escalaTexto(), _config.modoCaja, _config.mostrarVentas,
                                    _config.alturaExtra);
    const auto& d = _disposicion;
    const int fila = 56;
    int x = d.rellenoHorizontal;
    int derecha = width() - d.rellenoHorizontal;

    const QPixmap logo = logoPOS();
    // Height follows the pixmap's proportions: a 400 by 100 logo drawn 100 wide is 25 high. The
    // null test also avoids dividing by a zero width.
    const int altoLogo = logo.isNull() ? 24 : int(std::lround(d.anchoLogo * double(logo.height()) / logo.width()));
    _logo->setPixmap(logo);
    _logo->setGeometry(x, (fila - altoLogo) / 2, d.anchoLogo, altoLogo);
    x += d.anchoLogo;
    _pos->setVisible(d.textoPOS);
    if (d.textoPOS) {
        x += 8;
        const QSize s = _pos->sizeHint();
        _pos->setGeometry(x, (fila - s.height()) / 2, s.width(), s.height());
        x += s.width();
    }
    x += d.separacionLogo;

    // Buttons from the right edge backwards, each with its margin on the left.
    QList<BotonBarraPOS*> botones = botonesVisibles();
    for (auto* b : botones) {
        // `_mas` stays icon-only at all widths, as set in the constructor.
        if (b == _mas) continue;
        b->setSoloIcono(d.soloIconos || (b == _pendientes && d.pendientesSoloIcono));
    }
    // The icon-only state must be set before this loop, as it decides each width. In a 1300-pixel
    // bar at scale 1.0 the edge starts at 1284; a 44-pixel button lands at 1240 and the next one
    // ends at 1234.
    for (int i = int(botones.size()) - 1; i >= 0; --i) {
        auto* b = botones[i];
        const int ancho = b->soloIcono() ? 44 : std::max(44, b->sizeHint().width());
        derecha -= ancho;
        b->setGeometry(derecha, (fila - d.altoBoton) / 2, ancho, d.altoBoton);
        derecha -= d.margenBoton;
    }

    const int altoInfo = _info->sizeHint().height();
    if (d.infoDebajo) {
        _info->setGeometry(d.rellenoHorizontal, fila, width() - 2 * d.rellenoHorizontal, altoInfo);
    } else {
        // The line fills the gap between logo and buttons; when they leave none, the width is held
        // at 0 instead of going negative.
        _info->setGeometry(x, (fila - altoInfo) / 2, std::max(0, derecha - x), altoInfo);
    }
}

void BarraCajaPOS::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(colores::superficie));
}

QMenu* BarraCajaPOS::construirMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuMasAcciones"));
    estiloMenuContextualPOS(menu, this);
    for (const auto& [clave, etiqueta] : _config.acciones) {
        auto* accion = menu->addAction(QString(etiqueta).replace(QLatin1Char('&'), QStringLiteral("&&")));
        accion->setEnabled(bool(_config.alAccion));
        accion->setData(clave);
        // The key is copied into the handler, so it outlives a setConfig() that replaces
        // `acciones` while the menu is open; the callback is the one current at the click.
        connect(accion, &QAction::triggered, this, [this, clave = clave] {
            if (_config.alAccion) _config.alAccion(clave);
        });
    }
    if (_config.alCambiarPunto) {
        auto* accion = menu->addAction(QStringLiteral("Cambiar punto de venta"));
        connect(accion, &QAction::triggered, this, [this] {
            if (_config.alCambiarPunto) _config.alCambiarPunto();
        });
    }
    if (_version && _version->actualizacionConocida()) {
        if (!menu->actions().isEmpty()) menu->addSeparator();
        QPointer<BarraCajaPOS> yo(this);
        // `_config.libre` is passed as it stands now, while the predicate reads it again when
        // called. It answers false once the bar is gone or no longer free, and otherwise requires
        // the bar to be topmost when there is a navigator.
        _version->agregarAccionActualizacion(menu, this, _config.libre, [yo] {
            if (!yo || !yo->_config.libre) return false;
            auto* nav = NavegadorPOS::de(yo);
            return !nav || nav->esSuperior(yo);
        });
    }
    return menu;
}

void BarraCajaPOS::abrirMenu() {
    // A call while the menu is open closes it, so the button works as a toggle.
    if (_menu && _menu->isVisible()) {
        _menu->close();
        return;
    }
    if (_version) _version->consultar();
    if (_menu) _menu->deleteLater();
    _menu = construirMenu();
    // Deletion waits for the event loop, since the menu is still closing when this signal arrives;
    // `_menu` then becomes null by itself.
    connect(_menu, &QMenu::aboutToHide, _menu, &QObject::deleteLater, Qt::QueuedConnection);
    // Applies the style before sizeHint() is read, so the position is worked out from the size the
    // menu will really have.
    _menu->ensurePolished();
    _menu->popup(posicionMenuPOS(_menu->sizeHint(), _mas->mapToGlobal(QPoint(0, _mas->height())), this));
}

}  // namespace quindora
