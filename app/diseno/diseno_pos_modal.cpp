/*
 * Draws a modal frame with a coloured header, a free body and a footer row of cancel, middle and
 * main action, and handles its Enter and Escape keys. The two button classes paint their own
 * labels: a const layout function works out zone, text and scale, and painting, tooltips and size
 * queries all read that one result. The window's size enters through the frame, which picks
 * compact or roomy margins and hands the width to the row, where it decides how the slots are
 * shared. On showing, the frame notes the time and moves the focus to the first editable field. An
 * application-wide event filter then swallows Enter presses that began before the opening pause
 * ended, ahead of any button or the frame's own key handler.
 */
#include "diseno_pos_modal.h"

#include "dialogos.h"
#include "lector/lector_venta.h"
#include "navegador_pos.h"
#include "nucleo/tiempos.h"
#include "seguimiento_enter.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <cmath>

namespace quindora {
namespace {

// Draws the bevel without a label, since the callers paint theirs scaled. initFrom copies state
// common to all widgets, so the flat and pressed looks, which belong to buttons, are added by
// hand.
void pintarFondoBoton(QPushButton* boton, QPainter& p) {
    QStyleOptionButton opcion;
    opcion.initFrom(boton);
    opcion.features = boton->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    if (boton->isDown()) opcion.state |= QStyle::State_Sunken;
    boton->style()->drawControl(QStyle::CE_PushButtonBevel, &opcion, &p, boton);
}

QRect zonaContenido(QPushButton* boton) {
    QStyleOptionButton opcion;
    opcion.initFrom(boton);
    return boton->style()->subElementRect(QStyle::SE_PushButtonContents, &opcion, boton);
}

QColor colorTexto(QPushButton* boton) {
    return boton->palette().color(boton->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
}

// A label cut short shows its full text in the tooltip; a tooltip of the
// caller's own says more than the label, so it stays.
void ayudaSiRecortada(QPushButton& boton, const QString& etiqueta, const QString& visible) {
    if (visible != etiqueta) {
        if (boton.toolTip().isEmpty()) boton.setToolTip(etiqueta);
    } else if (boton.toolTip() == etiqueta) {
        // A tooltip equal to the label is taken as one set here earlier, so it goes once the label
        // fits again.
        boton.setToolTip(QString());
    }
}

}  // namespace

BotonAjustadoPOS::BotonAjustadoPOS(const QString& etiqueta, EstiloBoton estilo, QWidget* parent)
    : QPushButton(parent), _etiqueta(etiqueta) {
    estiloBoton(this, estilo);
    // Qt reads a single & as a shortcut mark, so "A & B" is stored as "A && B". Painting and
    // measuring use _etiqueta, which keeps the plain text.
    setText(QString(etiqueta).replace(QLatin1Char('&'), QStringLiteral("&&")));
    setAccessibleName(etiqueta);
    setStyleSheet(QStringLiteral("QPushButton{padding:4px 6px;min-height:0px;}"));
    // setGeometry respects a widget's minimum size, so a minimum left here could make the button
    // overflow the slot the row gives it.
    setMinimumSize(0, 0);
    // Enter on the focused button presses it; the modal's own Enter stays out.
    setAutoDefault(true);
}

void BotonAjustadoPOS::setIcono(std::optional<IconoPOS> icono) {
    _icono = icono;
    update();
}

// The width is in pixels before text scaling. A wider minimum can lower the scale until the label
// elides, so the tooltip is worked out again too.
void BotonAjustadoPOS::setAnchoMinimoContenido(double ancho) {
    _anchoMinimo = ancho;
    actualizarAyuda();
    update();
}

// Everything but the zone is measured at natural size; factor then says how much to shrink it.
// With no icon, text scale 1 and a minimum of 112, a 120 x 44 box leaves a zone of 108 x 36; a
// label 90 wide gets a box of 112 and, if its height fits, a factor of 108 / 112, about 0.96.
BotonAjustadoPOS::Disposicion BotonAjustadoPOS::disposicion(const QRect& caja) const {
    Disposicion d;
    // The 6/4 padding alone: the theme's larger button padding would shrink
    // labels that fit.
    d.zona = caja.adjusted(6, 4, -6, -4);
    const QFontMetricsF fm(font());
    const double anchoTexto = fm.horizontalAdvance(_etiqueta);
    const double s = escalaTexto();
    // The main action lays its label out at 112 (82 beside an icon) scaled pixels at least.
    const double minimoTexto = _anchoMinimo * s - (_icono ? 30 * s : 0);
    // A gap of 6 and an icon of 18, the same numbers paintEvent places the icon with; change both
    // together.
    const double icono = _icono ? 6 + 18 : 0;
    d.texto = _etiqueta;
    d.anchoCaja = std::max(anchoTexto, minimoTexto);
    d.natural = d.anchoCaja + icono;
    d.alto = std::max(fm.height(), _icono ? 18.0 : 0.0);
    // The tighter of width and height decides, and the 1.0 keeps a short label from being
    // enlarged.
    d.factor = std::min({1.0, d.zona.width() / d.natural, d.zona.height() / d.alto});
    const double piso = escalaMinimaEtiqueta(font());
    if (d.factor < piso) {
        // Smaller would not be read: the label elides into what is left at the floor.
        d.factor = piso;
        // Dividing by the floor turns widget pixels into label units: with a floor of 0.8, a zone
        // 80 wide holds 100 units, or 76 beside an icon. A button narrower than its 12 pixels of
        // padding has a negative zone width, hence the clamp at 0.
        const double libre = std::max(0.0, d.zona.width() / piso - icono);
        // The minimum width alone can push the factor under the floor. The text itself may still
        // fit then, so it stays whole and just the box around it narrows.
        if (anchoTexto > libre) d.texto = fm.elidedText(_etiqueta, Qt::ElideRight, libre);
        d.anchoCaja = std::min(d.anchoCaja, libre);
        d.natural = d.anchoCaja + icono;
    }
    return d;
}

double BotonAjustadoPOS::escalaEtiqueta() const { return disposicion().factor; }
QString BotonAjustadoPOS::textoVisible() const { return disposicion().texto; }
// Tries a size without resizing the button. A label that is shrunk but not elided still counts as
// whole.
bool BotonAjustadoPOS::enteroEn(QSize tamano) const { return disposicion(QRect(QPoint(), tamano)).texto == _etiqueta; }

void BotonAjustadoPOS::actualizarAyuda() { ayudaSiRecortada(*this, _etiqueta, disposicion().texto); }

void BotonAjustadoPOS::resizeEvent(QResizeEvent* e) {
    QPushButton::resizeEvent(e);
    actualizarAyuda();
}

void BotonAjustadoPOS::changeEvent(QEvent* e) {
    QPushButton::changeEvent(e);
    // A new font or style changes the measured widths without any resize, so the tooltip would
    // otherwise go stale.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) actualizarAyuda();
}

void BotonAjustadoPOS::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    pintarFondoBoton(this, p);
    const Disposicion d = disposicion();
    const QRect zona = d.zona;
    const double anchoCaja = d.anchoCaja, natural = d.natural, alto = d.alto, factor = d.factor;
    // With the origin at the zone's centre before scaling, the label shrinks around that centre
    // and the rectangles below can be given as minus half their natural size.
    p.translate(zona.center());
    p.scale(factor, factor);
    const bool relleno = property("estilo").toString() == QLatin1String("relleno");
    QColor color(relleno ? colores::sobrePrimario : colores::sobreSuperficie);
    if (!isEnabled()) {
        color = QColor(colores::sobreSuperficie);
        color.setAlphaF(0.38);
    }
    p.setPen(color);
    p.setFont(font());
    if (_icono) {
        const QRectF texto(-natural / 2, -alto / 2, anchoCaja, alto);
        p.drawText(texto, Qt::AlignCenter, d.texto);
        // Starts 6 past the text box, and -9 centres the 18 pixel icon on the origin. The
        // painter's scale shrinks it together with the text.
        iconoPOS(*_icono, color).paint(&p, QRect(int(texto.right() + 6), -9, 18, 18));
    } else {
        p.drawText(QRectF(-natural / 2, -alto / 2, natural, alto), Qt::AlignCenter, d.texto);
    }
}

// ---------------------------------------------------------------------------

BotonCancelarPOS::BotonCancelarPOS(const QString& etiqueta, QWidget* parent)
    : QPushButton(parent), _etiqueta(etiqueta) {
    setObjectName(QStringLiteral("cancelar-modal-pos"));
    estiloBoton(this, EstiloBoton::Contorno);
    setText(QString(etiqueta).replace(QLatin1Char('&'), QStringLiteral("&&")));
    setAccessibleName(etiqueta);
    setStyleSheet(QStringLiteral("QPushButton{padding:4px 6px;min-height:0px;}"));
    setMinimumSize(0, 0);
    setAutoDefault(true);
}

QFont BotonCancelarPOS::fuenteTecla() const {
    QFont f = font();
    // Qt rejects a pixel size of zero or less, so a very small text scale still yields 1.
    f.setPixelSize(std::max(1, int(std::lround(10 * escalaTexto()))));
    f.setWeight(QFont::Medium);
    return f;
}

// Tries the label beside the key-cap first and falls back to stacking them. The key-cap's size is
// fixed by its own font; the factor applies to the label alone.
BotonCancelarPOS::Disposicion BotonCancelarPOS::disposicion() const {
    Disposicion d;
    d.zona = zonaContenido(const_cast<BotonCancelarPOS*>(this)).adjusted(6, 4, -6, -4);
    const QFontMetricsF fm(font());
    const QFontMetricsF fmTecla(fuenteTecla());
    d.tecla = QSizeF(fmTecla.horizontalAdvance(QStringLiteral("Esc")) + 8, fmTecla.height() + 2);
    d.textoNatural = QSizeF(fm.horizontalAdvance(_etiqueta), fm.height());
    d.texto = _etiqueta;
    const double w = d.zona.width(), h = d.zona.height();
    const QSizeF t = d.textoNatural;
    const double piso = escalaMinimaEtiqueta(font());
    // Side by side, the key-cap at its size and the label in what is left;
    // stacked when narrow, or when beside the key-cap the label would go
    // under the smallest size.
    const double enFila = std::min({1.0, (w - 6 - d.tecla.width()) / t.width(), h / t.height()});
    // The limit of 86 grows with the text scale: at 1.5 a button under 129 pixels wide stacks.
    // Past this test the row's factor is at or above the floor, so a label in a row is not elided.
    d.apilado = width() / escalaTexto() < 86 || enFila < piso;
    if (!d.apilado) {
        d.factor = enFila;
        return d;
    }
    // Stacked, the label gets the full width but loses the key-cap's height and a gap of 2. With
    // 36 pixels of height and a key-cap of 14, 20 are left, so a label 24 high shrinks to about
    // 0.83.
    d.factor = std::min({1.0, w / t.width(), (h - 2 - d.tecla.height()) / t.height()});
    if (d.factor < piso) {
        d.factor = piso;
        // When height rather than width forced the floor, the label still fits across and stays
        // whole.
        if (t.width() * piso > w) d.texto = fm.elidedText(_etiqueta, Qt::ElideRight, std::max(0.0, w / piso));
    }
    return d;
}

bool BotonCancelarPOS::apilado() const { return disposicion().apilado; }
double BotonCancelarPOS::escalaEtiqueta() const { return disposicion().factor; }
QString BotonCancelarPOS::textoVisible() const { return disposicion().texto; }

void BotonCancelarPOS::actualizarAyuda() { ayudaSiRecortada(*this, _etiqueta, disposicion().texto); }

void BotonCancelarPOS::resizeEvent(QResizeEvent* e) {
    QPushButton::resizeEvent(e);
    actualizarAyuda();
}

void BotonCancelarPOS::changeEvent(QEvent* e) {
    QPushButton::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) actualizarAyuda();
}

void BotonCancelarPOS::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    pintarFondoBoton(this, p);
    const Disposicion d = disposicion();
    const QFontMetricsF fm(font());
    // textoNatural measures the full label, so an elided one has to be measured again or it would
    // be centred as if it were wider.
    const double anchoNatural = d.texto == _etiqueta ? d.textoNatural.width() : fm.horizontalAdvance(d.texto);
    const QSizeF texto(anchoNatural * d.factor, d.textoNatural.height() * d.factor);
    const QSizeF tecla = d.tecla;
    const QSizeF total = d.apilado ? QSizeF(std::max(texto.width(), tecla.width()), texto.height() + 2 + tecla.height())
                                   : QSizeF(texto.width() + 6 + tecla.width(), std::max(texto.height(), tecla.height()));
    // The rectangles below are laid out from the group's own corner at 0,0; moving them by this
    // origin centres label and key-cap as one block.
    const QPointF origen = QRectF(d.zona).center() - QPointF(total.width() / 2, total.height() / 2);
    QRectF rTexto, rTecla;
    if (d.apilado) {
        rTexto = QRectF((total.width() - texto.width()) / 2, 0, texto.width(), texto.height());
        rTecla = QRectF((total.width() - tecla.width()) / 2, texto.height() + 2, tecla.width(), tecla.height());
    } else {
        rTexto = QRectF(0, (total.height() - texto.height()) / 2, texto.width(), texto.height());
        rTecla = QRectF(texto.width() + 6, (total.height() - tecla.height()) / 2, tecla.width(), tecla.height());
    }
    rTexto.translate(origen);
    rTecla.translate(origen);
    const QColor color = isEnabled() ? QColor(colores::sobreSuperficie) : colorTexto(this);
    p.save();
    // The scale is confined between save and restore, so the label is drawn at natural size into a
    // shrunken painter and the key-cap after it is not affected.
    p.translate(rTexto.topLeft());
    p.scale(d.factor, d.factor);
    p.setPen(color);
    p.setFont(font());
    p.drawText(QRectF(0, 0, anchoNatural, d.textoNatural.height()), Qt::AlignCenter, d.texto);
    p.restore();
    // The key-cap is a hint drawn small on purpose: it keeps its size.
    p.setPen(QPen(QColor(colores::contornoVariante), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rTecla.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setPen(QColor(colores::sobreSuperficieVariante));
    p.setFont(fuenteTecla());
    p.drawText(rTecla, Qt::AlignCenter, QStringLiteral("Esc"));
}

// ---------------------------------------------------------------------------

AccionesModalPOS::AccionesModalPOS(Config config, QWidget* parent) : QWidget(parent), _config(std::move(config)) {
    _cancelar = new BotonCancelarPOS(_config.etiquetaCancelar, this);
    // The callback is looked up in _config at the moment of the click, and an empty one is
    // skipped.
    connect(_cancelar, &QPushButton::clicked, this, [this] {
        if (_config.alCancelar) _config.alCancelar();
    });
    if (_config.menu) {
        // A given menu takes the middle slot in place of the back button, even when alVolver is
        // set. Changing a widget's parent hides it, so it has to be shown again afterwards.
        _config.menu->setParent(this);
        _config.menu->setVisible(true);
    } else if (_config.alVolver) {
        _volver = new BotonAjustadoPOS(_config.etiquetaAtras, EstiloBoton::Contorno, this);
        connect(_volver, &QPushButton::clicked, this, [this] {
            if (_config.alVolver) _config.alVolver();
        });
    }
    _accion = new BotonAjustadoPOS(_config.etiquetaAccion,
                                   _config.accionSecundaria ? EstiloBoton::Contorno : EstiloBoton::Relleno, this);
    _accion->setObjectName(QStringLiteral("accion-modal-pos"));
    _accion->setAnchoMinimoContenido(112);
    _accion->setIcono(_config.icono);
    // Without alAceptar the main action is disabled, and it is hidden as well unless mostrarAccion
    // asks for it to be seen.
    _accion->setEnabled(bool(_config.alAceptar));
    _accion->setVisible(_config.alAceptar || _config.mostrarAccion);
    connect(_accion, &QPushButton::clicked, this, [this] {
        if (_config.alAceptar) _config.alAceptar();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Shares of the row for cancel, middle and main action. Below 390 the main action takes 17 of 40
// parts instead of a third.
std::array<int, 3> AccionesModalPOS::flexes(double anchoVentanaEscalado) {
    if (anchoVentanaEscalado < 390) return {12, 11, 17};
    return {12, 12, 12};
}

// This is the window's width, not the row's. It is divided by the text scale when the row is laid
// out: 480 pixels at a scale of 1.3 count as about 369, which is narrow.
void AccionesModalPOS::setAnchoVentana(double anchoLogico) {
    _anchoVentana = anchoLogico;
    disponer();
}

QSize AccionesModalPOS::sizeHint() const { return {400, int(std::lround(44 * escalaTexto()))}; }
QSize AccionesModalPOS::minimumSizeHint() const { return {0, int(std::lround(44 * escalaTexto()))}; }

void AccionesModalPOS::resizeEvent(QResizeEvent*) { disponer(); }

void AccionesModalPOS::disponer() {
    auto f = flexes(_anchoVentana / escalaTexto());
    // The 16 are the two gaps of 8 between the three slots.
    const double libre = std::max(0, width() - 16);
    const int alto = int(std::lround(44 * escalaTexto()));
    // Between a phone's width and a dialog's full one, equal slots can leave
    // the main action too narrow for its words ("Registrar abono" at 390):
    // it then takes the wider slot a narrow window gives it.
    const auto angostas = flexes(0);
    // flexes(0) gives the narrow shares. In a row 340 wide, 324 are free: an equal slot is 108,
    // the narrow one about 137. A hidden action has no say in this.
    if (f != angostas && !_accion->isHidden() &&
        !_accion->enteroEn(QSize(int(libre / (f[0] + f[1] + f[2]) * f[2]), alto)))
        f = angostas;
    const double unidad = libre / (f[0] + f[1] + f[2]);
    double x = 0;
    // The middle entry is null when there is neither a menu nor a way back. Its space is still
    // counted below, so the outer buttons keep their places.
    QWidget* ranuras[3] = {_cancelar, _config.menu ? _config.menu : _volver, _accion};
    for (int i = 0; i < 3; ++i) {
        const double ancho = unidad * f[i];
        // Both edges are rounded instead of the width, so rounding errors don't add up. A row 342
        // wide gives slots at 0, 117 and 233 with widths 109, 108 and 109, ending exactly at 342.
        if (ranuras[i]) ranuras[i]->setGeometry(int(std::lround(x)), 0, int(std::lround(x + ancho) - std::lround(x)), alto);
        x += ancho + 8;
    }
}

// ---------------------------------------------------------------------------

bool ModalPOS::disposicionCompacta(QSize ventana, double escala) {
    // Sizes are compared at text scale 1: a window 600 high is roomy there, but at a scale of 1.25
    // it counts as 480 and turns compact.
    return ventana.height() / escala < 560 || ventana.width() / escala < 390;
}

ModalPOS::ModalPOS(Config config, QWidget* parent) : QWidget(parent), _config(std::move(config)) {
    setObjectName(QStringLiteral("marco-modal-pos"));
    setAttribute(Qt::WA_StyledBackground, false);
    // Installed on the application, the filter sees a key before the widget it is meant for.
    // Without pausaEnter there is no pause to keep and no filter.
    if (_config.pausaEnter) qApp->installEventFilter(this);
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);

    _cabecera = new QWidget(this);
    _cabecera->setObjectName(QStringLiteral("cabecera-modal-pos"));
    auto* cab = new QVBoxLayout(_cabecera);
    cab->setSpacing(2);
    auto* titulo = new TextoEnvueltoPOS(_config.titulo, RolTexto::TituloGrande, _cabecera);
    titulo->setObjectName(QStringLiteral("titulo-modal-pos"));
    titulo->setStyleSheet(QStringLiteral("color: white;"));
    cab->addWidget(titulo);
    if (_config.subtitulo) {
        auto* sub = etiquetaPlana(*_config.subtitulo, RolTexto::EtiquetaMedia, _cabecera);
        sub->setObjectName(QStringLiteral("subtitulo-modal-pos"));
        sub->setWordWrap(true);
        sub->setStyleSheet(QStringLiteral("color: white;"));
        cab->addWidget(sub);
    }
    caja->addWidget(_cabecera);

    _cuerpo = new QWidget(this);
    auto* cuerpo = new QVBoxLayout(_cuerpo);
    if (_config.contenido) {
        // Content that grows fills the free height; anything else sits at the top.
        if (_config.contenido->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag) {
            cuerpo->addWidget(_config.contenido, 1);
        } else {
            cuerpo->addWidget(_config.contenido, 0, Qt::AlignTop);
            cuerpo->addStretch(1);
        }
    }
    // The body alone stretches, so spare height goes to it and the header and footer keep theirs.
    caja->addWidget(_cuerpo, 1);

    auto* divisor = new QFrame(this);
    divisor->setProperty("divisor", true);
    divisor->setFixedHeight(1);
    caja->addWidget(divisor);

    _pie = new QWidget(this);
    auto* pie = new QVBoxLayout(_pie);
    if (_config.acciones) pie->addWidget(_config.acciones);
    caja->addWidget(_pie);

    // Tab and clicks pass the frame by; showEvent can still give it the focus from code.
    setFocusPolicy(Qt::NoFocus);
    aplicarRellenos();
}

QSize ModalPOS::tamanoPreferido() const {
    // The height follows the text scale; the width does not.
    return {ancho, int(std::lround((_config.compacto ? 440 : 600) * escalaTexto()))};
}

void ModalPOS::setTamanoVentana(QSize ventana) {
    _compacta = disposicionCompacta(ventana, escalaTexto());
    if (_config.acciones) _config.acciones->setAnchoVentana(ventana.width());
    aplicarRellenos();
}

void ModalPOS::aplicarRellenos() {
    const bool c = _compacta;
    _cabecera->layout()->setContentsMargins(c ? 16 : 24, c ? 12 : 18, c ? 16 : 24, c ? 12 : 18);
    const int cuerpo = c ? 12 : 24;
    _cuerpo->layout()->setContentsMargins(cuerpo, cuerpo, cuerpo, cuerpo);
    const int pie = c ? 12 : 20;
    _pie->layout()->setContentsMargins(pie, pie, pie, pie);
}

// Tells whether the frame has any use for Escape or Enter. It decides both if keyPressEvent reacts
// and if showEvent may focus the frame itself when there is no field.
bool ModalPOS::manejaTeclas() const {
    return (_config.acciones && _config.acciones->config().alCancelar) || bool(_config.alConfirmar);
}

void ModalPOS::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A spontaneous show comes from the window system, such as a window being restored. It must
    // not start the Enter pause over again.
    if (_config.pausaEnter && !e->spontaneous()) {
        _mostradoEn = _config.pausaEnter->monotono();
        if (auto* navegador = NavegadorPOS::de(this)) _seguimiento = &navegador->seguirEnter(*_config.pausaEnter);
    }
    if (window()) setTamanoVentana(window()->size());
    QWidget* foco = QApplication::focusWidget();
    // A focus already placed inside the modal is respected.
    if (foco && isAncestorOf(foco)) return;
    // What is typed right after opening goes to the first field, not the frame.
    if (QLineEdit* campo = primerCampo()) {
        // A CampoTextoPOS set to select on focus does so for this very reason value, so another
        // one would leave its suggested text unselected.
        campo->setFocus(Qt::OtherFocusReason);
        // A field that starts at a bare zero takes the first digit in its place.
        if (campo->text() == QLatin1String("0")) campo->selectAll();
    } else if (manejaTeclas()) setFocus(Qt::OtherFocusReason);
}

QLineEdit* ModalPOS::primerCampo() const {
    // The focus chain is a ring through the whole window: widgets outside the modal are skipped,
    // and coming back to the frame ends the search.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w)) continue;
        auto* campo = qobject_cast<QLineEdit*>(w);
        if (campo && !campo->isReadOnly() && campo->isEnabled() && (campo->focusPolicy() & Qt::TabFocus) &&
            campo->isVisibleTo(const_cast<ModalPOS*>(this)))
            return campo;
    }
    return nullptr;
}

void ModalPOS::keyPressEvent(QKeyEvent* e) {
    // Ignored unless accepted further down, so a key the modal has no use for goes on to its
    // parent.
    e->ignore();
    if (!manejaTeclas()) return;
    const auto modificadores = e->modifiers() & ~Qt::KeypadModifier;
    // A held key acts once, on its first press, and combinations with a modifier are left to
    // others. Keypad Enter carries the keypad modifier and still passes.
    if (e->isAutoRepeat() ||
        (modificadores & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier)))
        return;
    if (e->key() == Qt::Key_Escape) {
        const auto& alCancelar = _config.acciones ? _config.acciones->config().alCancelar : nullptr;
        if (alCancelar) {
            e->accept();
            // Run from a copy, so the function object stays alive even if the callback destroys
            // the modal and its config.
            auto accion = alCancelar;
            accion();
        }
        return;
    }
    if (LectorVenta::esEnter(e->key()) && _config.alConfirmar) {
        QWidget* foco = QApplication::focusWidget();
        // With the focus in the action row, Enter belongs to the button there; confirming too
        // would run a second action.
        if (foco && _config.acciones && (_config.acciones == foco || _config.acciones->isAncestorOf(foco))) return;
        // Climbs from the focused widget because the focus may sit on a child of the combo box,
        // such as its editor. Enter is then the combo's.
        for (QWidget* w = foco; w && w != this; w = w->parentWidget())
            if (qobject_cast<QComboBox*>(w)) return;
        e->accept();
        confirmarConTeclado(_config.alConfirmar, _config.avanzarEnCampos);
    }
}

// Seen before the focused button, which presses itself on Enter.
bool ModalPOS::eventFilter(QObject* objeto, QEvent* evento) {
    if (evento->type() != QEvent::KeyPress || !_config.pausaEnter || !isVisible()) return false;
    auto* tecla = static_cast<QKeyEvent*>(evento);
    auto* destino = qobject_cast<QWidget*>(objeto);
    // The filter receives keys for every widget of the application, so those outside this modal
    // pass untouched.
    if (!LectorVenta::esEnter(tecla->key()) || !destino || !(destino == this || isAncestorOf(destino))) return false;
    // When the key went down: a repeat of a key held since before the pause
    // ended is no press made here.
    const Milisegundos presionada =
        _seguimiento ? _seguimiento->inicio(*tecla) : _config.pausaEnter->monotono();
    // A press exactly at the end of the pause is let through. The sum uses the time noted in
    // showEvent, on the same clock.
    if (presionada >= _mostradoEn + tiempos::pausaEnterDialogo) return false;
    // Both steps are needed: Qt passes a filtered key that was not accepted on to the parent
    // widget.
    tecla->accept();
    return true;
}

void ModalPOS::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath marco;
    // The half pixel inset centres the 1 pixel outline on whole pixels, which keeps its straight
    // sides sharp.
    marco.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(marco, QColor(colores::superficie));
    p.save();
    // The header is a plain rectangle; the clip gives it the frame's rounded top corners.
    p.setClipPath(marco);
    // QRect::bottom is the last row inside the rectangle, so 1 is added to cover the header's full
    // height.
    p.fillRect(QRect(0, 0, width(), _cabecera->geometry().bottom() + 1), QColor(colores::primario));
    p.restore();
    // Drawn last and outside the clip, so the header's fill does not cover the outline.
    p.setPen(QPen(QColor(colores::contornoVariante), 1));
    p.drawPath(marco);
}

}  // namespace quindora
