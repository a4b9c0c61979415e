/*
 * Draws and styles the register's widgets: text roles, palette and style sheet, menus, labels,
 * icons and a few small containers. One text scale, held in a variable private to this code, feeds
 * the fonts and the sheet's font sizes, and both read it when they are built. So the scale is set
 * first, then temaPOS() computes a theme without applying it, and instalar() puts it on the
 * application. The label classes measure and paint through the same helpers, which keeps the
 * height a layout reserves in step with the lines drawn.
 */
#include "diseno_pos.h"

#include "navegador_pos.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QGuiApplication>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScreen>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace quindora {
namespace {

// Read through escalaTexto() whenever a font or the sheet is built; a later change does not reach
// fonts and sheets that already exist.
double escalaActual = 1.0;

// Behaviour the register wants from every widget of a kind, set once where
// the style first sees the widget instead of at each place that builds one.
class EstiloPOS : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style, the fixed base that the style sheet is
    // drawn on.
    EstiloPOS() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // Can run more than once on the same widget, since estiloBoton() polishes again, so each step
    // here has to be repeatable. The delegate check keeps a styled delegate that is already in
    // place.
    void polish(QWidget* w) override {
        QProxyStyle::polish(w);
        // A keyboard-first register: Enter (and numpad Enter) presses the
        // focused button, not only Space.
        if (auto* b = qobject_cast<QPushButton*>(w)) b->setAutoDefault(true);
        // A scroll area is no Tab stop of its own: focus goes from control to
        // control, and the area scrolls to the focused one.
        if (auto* a = qobject_cast<QScrollArea*>(w)) a->setFocusPolicy(Qt::NoFocus);
        // The default combo delegate ignores the style sheet's row height.
        if (auto* c = qobject_cast<QComboBox*>(w); c && !qobject_cast<QStyledItemDelegate*>(c->itemDelegate()))
            c->setItemDelegate(new QStyledItemDelegate(c));
    }
    using QProxyStyle::polish;

    int styleHint(StyleHint hint, const QStyleOption* opcion, const QWidget* w, QStyleHintReturn* r) const override {
        // Drop-downs open as a list under the field: placed over it, the list
        // covers the title above and scrolls by arrows even when all fits.
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, opcion, w, r);
    }
};

// Rounded popups need a compositor; without one their corners draw black.
bool translucidezDisponible() {
    // The prefix test also covers variants such as "wayland-egl". Any other platform name counts
    // as having no translucency, and menus there are drawn square.
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("cocoa") || p == QLatin1String("windows") || p.startsWith(QLatin1String("wayland"));
}

// The alpha byte becomes a fraction with three decimals, so 128 gives 128/255 = 0.502.
// QString::number writes a decimal point whatever the locale, as the style sheet syntax needs.
QString rgba(QRgb c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(qRed(c))
        .arg(qGreen(c))
        .arg(qBlue(c))
        .arg(QString::number(qAlpha(c) / 255.0, 'f', 3));
}

// Drops the alpha channel; a translucent colour has to go through rgba() instead.
QString hex(QRgb c) { return QColor(c).name(QColor::HexRgb); }

// Rounds to the nearest whole pixel after scaling: 14 at a scale of 1.25 is 17.5 and gives 18.
int px(double valor) { return int(std::lround(valor * escalaTexto())); }

}  // namespace

double escalaTexto() { return escalaActual; }
// Zero, a negative number or NaN falls back to 1.0, so the stored scale is always positive.
void fijarEscalaTexto(double escala) { escalaActual = escala > 0 ? escala : 1.0; }

// Needs a running application, because the font database depends on it. The lambda runs on the
// first call only, and its result is kept for the life of the process.
QString familiaCifrasPOS() {
    // The bundled face is registered once; its digits are tabular by design.
    static const QString familia = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fuentes/DejaVuSans.ttf"));
        // The id is not kept: the family name is read from the regular face, and this call only
        // makes the bold weight available to it.
        QFontDatabase::addApplicationFont(QStringLiteral(":/fuentes/DejaVuSans-Bold.ttf"));
        const auto familias = QFontDatabase::applicationFontFamilies(id);
        // If the resource could not be loaded the family list is empty, and the plain name lets an
        // installed copy of the font serve.
        return familias.isEmpty() ? QStringLiteral("DejaVu Sans") : familias.first();
    }();
    return familia;
}

// Starts from the application font, so the family follows whatever instalar() set; size, weight
// and letter spacing come from the role.
QFont fuentePOS(RolTexto rol) {
    QFont f = QApplication::font();
    // The size is scaled but the letter spacing is not: TitularPequeno at a scale of 1.5 is 36 px
    // and still has -0.5 px between letters.
    auto fijar = [&](double tamano, int peso, double espaciado) {
        // Qt rejects a pixel size of zero or less, which a very small scale could otherwise round
        // down to.
        f.setPixelSize(std::max(1, px(tamano)));
        f.setWeight(QFont::Weight(peso));
        f.setLetterSpacing(QFont::AbsoluteSpacing, espaciado);
    };
    switch (rol) {
    case RolTexto::TitularPequeno: fijar(24, 700, -0.5); break;
    case RolTexto::TituloGrande: fijar(19, 600, 0); break;
    case RolTexto::TituloMedio: fijar(16, 500, 0.15); break;
    case RolTexto::CuerpoMedio: fijar(14, 400, 0.25); break;
    case RolTexto::CuerpoPequeno: fijar(12, 400, 0.4); break;
    case RolTexto::EtiquetaGrande: fijar(14, 500, 0.1); break;
    case RolTexto::EtiquetaMedia: fijar(12, 500, 0.5); break;
    }
    return f;
}

// The factor by which a label's font may shrink before it reaches the minimum size. The minimum
// grows with the text scale, as the role fonts do, so the ratio for a role stays about the same at
// any scale. The cap at 1 means a font already below the minimum is not enlarged.
double escalaMinimaEtiqueta(const QFont& fuente) {
    double tamano = fuente.pixelSize();
    // pixelSize() is -1 for a font set in points; QFontInfo gives the size really used.
    if (tamano <= 0) tamano = QFontInfo(fuente).pixelSize();
    if (tamano <= 0) return 1;
    return std::min(1.0, tamanoMinimoEtiqueta * escalaTexto() / tamano);
}

QFont cifrasPOS(const QWidget*) {
    // Only the size of this role survives, 16 px before scaling; family, weight and spacing are
    // replaced below.
    QFont f = fuentePOS(RolTexto::TituloMedio);
    f.setFamily(familiaCifrasPOS());
    // DejaVu has book and bold only; medium would fall back to a synthetic face.
    f.setWeight(QFont::Normal);
    // Clears the 0.15 px that the role adds between letters.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return f;
}

// Needs an existing QApplication, whose font is the starting point, and the final text scale,
// because pixel sizes are written into the font and the sheet as plain numbers.
TemaPOS temaPOS() {
    TemaPOS tema;
    QPalette p;
    const QColor primario(colores::primario), sobrePrimario(colores::sobrePrimario),
        superficie(colores::superficie), texto(colores::sobreSuperficie);
    // Both groups get the same colours, so a window does not change its look when it loses
    // activation.
    for (auto grupo : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(grupo, QPalette::Window, QColor(colores::fondoPantalla));
        p.setColor(grupo, QPalette::WindowText, texto);
        p.setColor(grupo, QPalette::Base, superficie);
        p.setColor(grupo, QPalette::AlternateBase, QColor(colores::superficieBaja));
        p.setColor(grupo, QPalette::Text, texto);
        p.setColor(grupo, QPalette::Button, superficie);
        p.setColor(grupo, QPalette::ButtonText, texto);
        p.setColor(grupo, QPalette::Highlight, primario);
        p.setColor(grupo, QPalette::HighlightedText, sobrePrimario);
        p.setColor(grupo, QPalette::ToolTipBase, texto);
        p.setColor(grupo, QPalette::ToolTipText, sobrePrimario);
        p.setColor(grupo, QPalette::PlaceholderText, QColor(colores::sobreSuperficieVariante));
        p.setColor(grupo, QPalette::Link, primario);
        p.setColor(grupo, QPalette::Mid, QColor(colores::contornoVariante));
    }
    // Disabled text is the normal text colour at 38 % opacity, the same value the sheet uses for
    // its disabled rules.
    QColor apagado = texto;
    apagado.setAlphaF(0.38);
    p.setColor(QPalette::Disabled, QPalette::WindowText, apagado);
    p.setColor(QPalette::Disabled, QPalette::Text, apagado);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, apagado);
    tema.paleta = p;

    tema.fuente = QApplication::font();
    tema.fuente.setPixelSize(px(14));

    // Where a focus border is thicker, the padding usually shrinks to match so the content does
    // not jump: QLineEdit has 1 + 12 px unfocused and 2 + 11 px focused, 13 both times, and a
    // "fila" button trades 16 px of left padding for 4 px of border plus 12. Change such pairs
    // together. Selectors like [estilo="relleno"] read dynamic properties, which Qt evaluates when
    // it polishes the widget, not when the property changes.
    const QString s = QStringLiteral(R"(
QWidget#fondoPantalla { background: %1; }
QPushButton { font-size: %9px; font-weight: 500; outline: none; }
QPushButton[estilo="relleno"] { background: %2; color: %3; border: none; border-radius: 8px;
  padding: 10px 16px; min-height: 24px; }
QPushButton[estilo="relleno"]:hover { background: #0d6a63; }
QPushButton[estilo="relleno"]:focus { background: #0b5f59; border: 2px solid %6; padding: 8px 14px; }
QPushButton[estilo="relleno"]:disabled { background: %4; color: %5; }
QPushButton[estilo="contorno"] { background: transparent; color: %6; border: 1px solid %7;
  border-radius: 8px; padding: 10px 16px; min-height: 22px; }
QPushButton[estilo="contorno"]:hover { background: %8; }
QPushButton[estilo="contorno"]:focus { border: 2px solid %2; }
QPushButton[estilo="contorno"]:disabled { color: %5; border-color: %4; }
QPushButton[estilo="texto"] { background: transparent; color: %2; border: none; border-radius: 8px;
  padding: 10px 12px; }
QPushButton[estilo="texto"]:hover { background: %8; }
QPushButton[estilo="texto"]:focus { background: %8; border: 2px solid %2; padding: 8px 10px; }
QPushButton[estilo="texto"]:disabled { color: %5; }
QPushButton[estilo="fila"] { background: transparent; color: %6; border: none; border-radius: 0px;
  padding: 0px 16px; min-height: 48px; text-align: left; font-weight: 400; font-size: %10px; }
QPushButton[estilo="fila"][lineas="2"] { min-height: 64px; }
QPushButton[estilo="fila"]:hover { background: %8; }
QPushButton[estilo="fila"]:focus { background: %14; border-left: 4px solid %2; padding-left: 12px; }
QPushButton[estilo="fila"]:disabled { color: %5; }
QLineEdit { background: %3; color: %6; border: 1px solid %11; border-radius: 8px;
  padding: 12px 12px; font-size: %10px; selection-background-color: %2; }
QLineEdit:focus { border: 2px solid %2; padding: 11px 11px; }
QLineEdit[error="true"] { border: 1px solid %12; }
QLineEdit[error="true"]:focus { border: 2px solid %12; }
QComboBox { background: %3; color: %6; border: 1px solid %11; border-radius: 8px; padding: 10px 12px; }
QComboBox:focus { border: 2px solid %2; padding: 9px 11px; }
QComboBox::drop-down { border: none; background: transparent; width: 32px; }
QComboBox::down-arrow { image: url(:/assets/flecha_desplegable.png); width: 20px; height: 20px; }
QComboBox QAbstractItemView { background: %3; color: %6; border: 1px solid %13; outline: 0px;
  selection-background-color: %8; selection-color: %6; padding: 4px 0px; }
QComboBox QAbstractItemView::item { min-height: 44px; padding: 0px 12px; }
QMenu { background: %3; border: 1px solid %13; border-radius: 12px; padding: 8px 0px; }
QMenu::item { padding: 10px 24px 10px 16px; color: %6; }
QMenu::item:selected { background: %8; }
QMenu::item:disabled { color: %5; }
QMenu[recto="true"] { border-radius: 0px; }
QMenu::separator { height: 1px; background: %13; margin: 3px 0px 4px 0px; }
QToolTip { background: %6; color: %3; border: none; padding: 4px 8px; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QProgressBar { border: none; background: transparent; }
QProgressBar::chunk { background: %2; }
QFrame[divisor="true"] { background: %13; border: none; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 0px; }
QScrollBar::handle:vertical { background: %7; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)");
    // These tints are translucent, so they blend with whatever lies behind the control. They are
    // passed through rgba() because hex() would lose the opacity.
    QColor desactivado(colores::sobreSuperficie);
    desactivado.setAlphaF(0.12);
    QColor textoDesactivado(colores::sobreSuperficie);
    textoDesactivado.setAlphaF(0.38);
    QColor sobrevuelo(colores::primario);
    sobrevuelo.setAlphaF(0.08);
    QColor enfoque(colores::primario);
    enfoque.setAlphaF(0.16);
    // The first call fills %1 to %9 and leaves the two-digit markers; the second fills the lowest
    // ones left, %10 to %14, in order. A new colour therefore needs the next free number and a
    // place at the end of the second list. No inserted value contains a percent sign, so the
    // second call cannot mistake one for a marker.
    tema.hojaEstilo = s.arg(hex(colores::fondoPantalla), hex(colores::primario), hex(colores::superficie),
                            rgba(desactivado.rgba()), rgba(textoDesactivado.rgba()),
                            hex(colores::sobreSuperficie), hex(colores::bordeBoton), rgba(sobrevuelo.rgba()),
                            QString::number(px(14)))
                          .arg(QString::number(px(16)), hex(colores::contorno), hex(colores::error),
                               hex(colores::contornoVariante), rgba(enfoque.rgba()));
    return tema;
}

void TemaPOS::instalar(QApplication& aplicacion) const {
    // Called for its effect: it registers the bundled faces before any widget asks for them.
    familiaCifrasPOS();
    // The application takes ownership of the style. Setting a style can reset the application
    // palette, so the palette has to come after it.
    aplicacion.setStyle(new EstiloPOS);
    aplicacion.setPalette(paleta);
    aplicacion.setFont(fuente);
    aplicacion.setStyleSheet(hojaEstilo);
}

// Leaves 24 px of the window free and stops at 360: a 300 px window allows 276, a 1000 px window
// 360, and one narrower than 24 allows 0 rather than a negative width.
int anchoMaximoMenuPOS(int anchoVentana) { return std::clamp(anchoVentana - 24, 0, 360); }

// Call it before the menu is shown: changing window flags hides a visible widget, and the "recto"
// property has to be set before the style sheet is applied to the menu.
void estiloMenuContextualPOS(QMenu* menu, const QWidget* contexto) {
    // Without a context this stands in for the window width, so the limit comes out at the full
    // 360.
    int ancho = 360 + 24;
    if (contexto && contexto->window()) ancho = contexto->window()->width();
    menu->setMaximumWidth(anchoMaximoMenuPOS(ancho));
    // Rounded menus need a translucent top level to show their corners;
    // where there is none they draw square.
    menu->setWindowFlag(Qt::FramelessWindowHint);
    menu->setWindowFlag(Qt::NoDropShadowWindowHint);
    const bool translucido = translucidezDisponible();
    menu->setAttribute(Qt::WA_TranslucentBackground, translucido);
    // Selects the sheet's square-cornered rule when the corners could not be transparent.
    menu->setProperty("recto", !translucido);
}

// Works in global coordinates and keeps the menu inside the context's window. Without a context
// the wanted position is returned as it is.
QPoint posicionMenuPOS(const QSize& menu, const QPoint& deseada, const QWidget* contexto) {
    const QWidget* ventana = contexto ? contexto->window() : nullptr;
    if (!ventana) return deseada;
    const QRect marco(ventana->mapToGlobal(QPoint(0, 0)), ventana->size());
    QPoint p = deseada;
    // QRect::right() is the last pixel inside, hence the + 1. In a window from x = 0 with width
    // 800, a 300 px menu wanted at 700 moves to 800 - 300 = 500. A menu wider than the window is
    // pinned to the left edge, because the outer max wins.
    p.setX(std::max(marco.left(), std::min(p.x(), marco.right() + 1 - menu.width())));
    // Only an overflow at the bottom moves the menu up, and never past the top edge of the window.
    if (p.y() + menu.height() > marco.bottom() + 1) p.setY(std::max(marco.top(), marco.bottom() + 1 - menu.height()));
    return p;
}

void estiloBoton(QPushButton* boton, EstiloBoton estilo) {
    // Indexed by the enum's numeric value, so the names must stay in the order of EstiloBoton and
    // match the "estilo" values in the style sheet.
    static const char* nombres[] = {"relleno", "contorno", "texto"};
    boton->setProperty("estilo", QString::fromLatin1(nombres[int(estilo)]));
    boton->setCursor(Qt::PointingHandCursor);
    boton->setMinimumSize(44, 44);
    // The sheet's property selectors are not evaluated again when a property changes; polishing
    // anew makes the new style show on a button that was already styled.
    boton->style()->unpolish(boton);
    boton->style()->polish(boton);
}

// Tool tips guess their format, so a text such as "<b>x</b>" would be shown as bold. Such a text
// is escaped, and the <qt> wrapper makes sure the escapes are read as rich text and appear as the
// original characters. Other text passes through unchanged.
QString ayudaPlana(const QString& texto) {
    if (!Qt::mightBeRichText(texto)) return texto;
    return QStringLiteral("<qt>%1</qt>").arg(texto.toHtmlEscaped());
}

QLabel* etiquetaPlana(const QString& texto, RolTexto rol, QWidget* parent) {
    auto* l = new QLabel(parent);
    // Set before the text, because a label's default format would interpret markup found in it.
    l->setTextFormat(Qt::PlainText);
    l->setText(texto);
    l->setFont(fuentePOS(rol));
    return l;
}

// Swaps the space in "$ " for a no-break space when a digit or a minus sign follows, so "$ 1500"
// is never split between two lines while "$ x" is left alone. One character replaces another, so
// the length and the search positions stay valid.
QString importesSinPartir(QString texto) {
    for (qsizetype i = texto.indexOf(QStringLiteral("$ ")); i >= 0; i = texto.indexOf(QStringLiteral("$ "), i + 2))
        if (i + 2 < texto.size() && (texto[i + 2].isDigit() || texto[i + 2] == QLatin1Char('-')))
            texto[i + 1] = QChar(0x00A0);
    return texto;
}

// A null name leaves the object name unset.
QLabel* parrafo(const QString& texto, QWidget* parent, const char* nombre) {
    auto* l = new TextoEnvueltoPOS(texto, RolTexto::CuerpoMedio, parent);
    if (nombre) l->setObjectName(QString::fromLatin1(nombre));
    return l;
}

TextoEnvueltoPOS::TextoEnvueltoPOS(const QString& texto, RolTexto rol, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(fuentePOS(rol));
    setWordWrap(true);
    setText(texto);
}

// The area left for text inside the contents margins and the label's own margin. Measuring and
// painting both use it, so they wrap at the same width.
QRect TextoEnvueltoPOS::zonaTexto(const QRect& caja) const {
    const int m = margin();
    const QMargins marco = contentsMargins();
    return caja.adjusted(marco.left() + m, marco.top() + m, -marco.right() - m, -marco.bottom() - m);
}

// Measures in a box far taller than any text, so that only the width limits it. The final sum adds
// the vertical margins back: with 4 px above and below, the zone is 8 px shorter than the box, and
// 40 px of text gives 48.
int TextoEnvueltoPOS::heightForWidth(int ancho) const {
    constexpr int alto = 1'000'000;
    const QRect zona = zonaTexto(QRect(0, 0, ancho, alto));
    const QRect texto = fontMetrics().boundingRect(QRect(0, 0, std::max(1, zona.width()), alto),
                                                   int(Qt::AlignLeft | Qt::TextWordWrap), importesSinPartir(text()));
    return texto.height() + alto - zona.height();
}

QSize TextoEnvueltoPOS::sizeHint() const {
    const int ancho = QLabel::sizeHint().width();
    // Once the label has a width, the height is computed for that width; before that, for the
    // width QLabel would like.
    return {ancho, heightForWidth(width() > 0 ? width() : ancho)};
}

// Draws the text itself instead of leaving it to QLabel, so that the no-break spaces appear on
// screen while text() keeps the ordinary ones.
void TextoEnvueltoPOS::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawFrame(&p);
    style()->drawItemText(&p, zonaTexto(rect()),
                          int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextWordWrap, palette(),
                          isEnabled(), importesSinPartir(text()), foregroundRole());
}

// Moves the focus out of a widget that is about to go away; call it while the focus is still
// there, since it does nothing when the focus is elsewhere. Without a destination it takes the
// nearest ancestor that is visible, enabled and accepts focus. A given destination that cannot
// take the focus is not replaced by another.
void cederFoco(QWidget* saliente, QWidget* destino) {
    QWidget* foco = QApplication::focusWidget();
    if (!saliente || !foco || !(foco == saliente || saliente->isAncestorOf(foco))) return;
    if (!destino)
        for (QWidget* w = saliente->parentWidget(); w && !destino; w = w->parentWidget())
            if (w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) destino = w;
    if (destino && destino->isVisible() && destino->isEnabled()) destino->setFocus(Qt::OtherFocusReason);
}

// At least one line is kept, because lineasMostradas() treats index _lineas - 1 as the last one
// and would never reach it with zero.
EtiquetaRecortadaPOS::EtiquetaRecortadaPOS(const QString& texto, RolTexto rol, int lineas, QWidget* parent)
    : QLabel(parent), _lineas(std::max(1, lineas)) {
    setTextFormat(Qt::PlainText);
    setFont(fuentePOS(rol));
    setWordWrap(true);
    setText(texto);
}

// The single source for what is shown: height, tool tip and painting all ask it. A negative width
// means the current contents width. Line breaks in the text become spaces, an empty text gives no
// lines, and a width of zero gives the whole text as one line.
QStringList EtiquetaRecortadaPOS::lineasMostradas(int ancho) const {
    if (ancho < 0) ancho = contentsRect().width();
    QString plano = text();
    plano.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (plano.isEmpty()) return {};
    if (ancho <= 0) return {plano};
    QStringList lineas;
    const QFontMetrics fm(font());
    QTextLayout disposicion(plano, font());
    QTextOption opcion;
    // Breaks between words where possible, but also inside a word that is too long for a line of
    // its own.
    opcion.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    disposicion.setTextOption(opcion);
    disposicion.beginLayout();
    for (QTextLine linea = disposicion.createLine(); linea.isValid(); linea = disposicion.createLine()) {
        linea.setLineWidth(ancho);
        // The last permitted line receives all the remaining text, and elidedText() shortens it
        // only if it does not fit. With two lines allowed, the first pass stores a wrapped line
        // and the second lands here with size 1.
        if (lineas.size() == _lineas - 1) {
            lineas << fm.elidedText(plano.mid(linea.textStart()), Qt::ElideRight, ancho);
            break;
        }
        lineas << plano.mid(linea.textStart(), linea.textLength()).trimmed();
    }
    disposicion.endLayout();
    return lineas;
}

// Relies on elidedText() ending a shortened line with the ellipsis character.
bool EtiquetaRecortadaPOS::recortada() const {
    const QStringList lineas = lineasMostradas();
    return !lineas.isEmpty() && lineas.back().endsWith(QChar(0x2026));
}

int EtiquetaRecortadaPOS::heightForWidth(int ancho) const {
    const QMargins m = contentsMargins();
    // An empty label still takes one line, so its row does not collapse when the text is missing.
    const int n = std::max<qsizetype>(1, lineasMostradas(ancho - m.left() - m.right()).size());
    return int(n) * QFontMetrics(font()).lineSpacing() + m.top() + m.bottom();
}

QSize EtiquetaRecortadaPOS::sizeHint() const {
    const int ancho = width() > 0 ? width() : QLabel::sizeHint().width();
    return {QLabel::sizeHint().width(), heightForWidth(ancho)};
}

QSize EtiquetaRecortadaPOS::minimumSizeHint() const {
    // A minimum width of zero lets a layout squeeze the label, which then elides instead of
    // forcing its window wider.
    return {0, QFontMetrics(font()).lineSpacing() + contentsMargins().top() + contentsMargins().bottom()};
}

void EtiquetaRecortadaPOS::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    // The full text is offered as a tool tip only while part of it is hidden.
    setToolTip(recortada() ? ayudaPlana(text()) : QString());
}

bool EtiquetaRecortadaPOS::event(QEvent* e) {
    // The text may have changed since the last resize.
    if (e->type() == QEvent::ToolTip) setToolTip(recortada() ? ayudaPlana(text()) : QString());
    return QLabel::event(e);
}

// Each line gets a strip one line spacing high, the same step heightForWidth() counts. Strips
// start at the top of the contents, so vertical alignment acts only within a strip.
void EtiquetaRecortadaPOS::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect zona = contentsRect();
    const int paso = QFontMetrics(font()).lineSpacing();
    int y = zona.top();
    for (const QString& linea : lineasMostradas(zona.width())) {
        style()->drawItemText(&p, QRect(zona.left(), y, zona.width(), paso), int(alignment()) | Qt::TextSingleLine,
                              palette(), isEnabled(), linea, foregroundRole());
        y += paso;
    }
}

// ---------------------------------------------------------------------------
// Icons drawn here so they look the same on every platform and need no theme.

namespace {

// `lado` is the size in logical pixels and `factor` the density: 22 at factor 2 makes a 44 x 44
// bitmap that still paints as 22 x 22. Coordinates below are grid units, and the 2-unit pen is
// scaled with them.
QPixmap pixmapIcono(IconoPOS icono, QColor color, int lado, int factor) {
    QPixmap pm(lado * factor, lado * factor);
    pm.setDevicePixelRatio(factor);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(lado / 24.0, lado / 24.0);  // drawn on a 24-unit grid
    QPen pluma(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pluma);
    p.setBrush(Qt::NoBrush);
    switch (icono) {
    case IconoPOS::Recibo: {
        QPainterPath c;
        c.moveTo(5, 3);
        c.lineTo(19, 3);
        c.lineTo(19, 21);
        // Four teeth along the torn edge, right to left, each 3.5 wide: the first goes up to
        // (17.25, 19.5) and down to (15.5, 21), the last ends at (5, 21), below the starting
        // corner.
        for (int i = 0; i < 4; ++i) {
            c.lineTo(19 - 1.75 - 3.5 * i, 19.5);
            c.lineTo(19 - 3.5 * (i + 1), 21);
        }
        c.closeSubpath();
        p.drawPath(c);
        p.drawLine(QPointF(8, 8), QPointF(16, 8));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(8, 16), QPointF(13, 16));
        break;
    }
    case IconoPOS::Candado:
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. This
        // upper half ends at y = 10 on both sides, where the two short lines carry it down to the
        // body.
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 10), QPointF(8, 11));
        p.drawLine(QPointF(16, 10), QPointF(16, 11));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 16), 1, 1);
        break;
    case IconoPOS::Impresora:
        p.drawRect(QRectF(7, 3, 10, 5));
        p.drawRoundedRect(QRectF(3, 8, 18, 9), 2, 2);
        // The filled sheet of paper covers the part of the printer's outline behind it. The white
        // is fixed and does not follow the icon's colour.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 14, 10, 7));
        p.drawLine(QPointF(9, 17), QPointF(15, 17));
        break;
    case IconoPOS::Pendientes:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        // Without a pen the dots keep their exact radius; the 2-unit outline would make each one
        // thicker.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double x : {8.0, 12.0, 16.0}) p.drawEllipse(QPointF(x, 12), 1.4, 1.4);
        break;
    case IconoPOS::MasVertical:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double y : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(12, y), 2, 2);
        break;
    case IconoPOS::Cerrar:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case IconoPOS::TeclaEnter: {
        QPainterPath c;
        c.moveTo(19, 5);
        c.lineTo(19, 14);
        c.lineTo(5, 14);
        p.drawPath(c);
        p.drawLine(QPointF(5, 14), QPointF(9, 10));
        p.drawLine(QPointF(5, 14), QPointF(9, 18));
        break;
    }
    case IconoPOS::Menos: p.drawLine(QPointF(5, 12), QPointF(19, 12)); break;
    case IconoPOS::Mas:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        break;
    case IconoPOS::Deslizadores: {
        // Pairs of row height and handle position. The track stops 2.5 units either side of the
        // handle, so a handle at 15 leaves a gap from 12.5 to 17.5.
        constexpr std::pair<double, double> barras[] = {{6, 15}, {12, 8}, {18, 13}};
        for (auto [y, x] : barras) {
            p.drawLine(QPointF(3, y), QPointF(x - 2.5, y));
            p.drawLine(QPointF(x + 2.5, y), QPointF(21, y));
            p.drawLine(QPointF(x, y - 3), QPointF(x, y + 3));
        }
        break;
    }
    case IconoPOS::Borrar: {
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        QPainterPath asa;
        asa.moveTo(9, 6.5);
        asa.lineTo(9, 4);
        asa.lineTo(15, 4);
        asa.lineTo(15, 6.5);
        p.drawPath(asa);
        QPainterPath cuerpo;
        cuerpo.moveTo(6, 6.5);
        cuerpo.lineTo(7, 20);
        cuerpo.lineTo(17, 20);
        cuerpo.lineTo(18, 6.5);
        p.drawPath(cuerpo);
        p.drawLine(QPointF(10, 10), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10), QPointF(14, 16.5));
        break;
    }
    case IconoPOS::Equipo:
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        p.drawLine(QPointF(12, 16), QPointF(12, 20));
        p.drawLine(QPointF(8, 20), QPointF(16, 20));
        break;
    case IconoPOS::Tienda: {
        QPainterPath toldo;
        toldo.moveTo(3, 9);
        toldo.lineTo(5, 4);
        toldo.lineTo(19, 4);
        toldo.lineTo(21, 9);
        toldo.closeSubpath();
        p.drawPath(toldo);
        p.drawLine(QPointF(5, 9), QPointF(5, 20));
        p.drawLine(QPointF(19, 9), QPointF(19, 20));
        p.drawLine(QPointF(3, 20), QPointF(21, 20));
        p.drawRect(QRectF(10, 14, 4, 6));
        break;
    }
    case IconoPOS::Actualizar: {
        // Starts at 60 degrees and sweeps 300, which leaves the upper right open for the arrow
        // head.
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 300 * 16);
        QPainterPath punta;
        punta.moveTo(15.5, 3.5);
        punta.lineTo(15.5, 7.5);
        punta.lineTo(19.5, 7.5);
        p.drawPath(punta);
        break;
    }
    case IconoPOS::Buscar:
        p.drawEllipse(QRectF(4, 4, 11, 11));
        p.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
        break;
    case IconoPOS::Izquierda:
        p.drawPolyline(QPolygonF({QPointF(14.5, 6), QPointF(8.5, 12), QPointF(14.5, 18)}));
        break;
    case IconoPOS::Derecha:
        p.drawPolyline(QPolygonF({QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)}));
        break;
    }
    p.end();
    return pm;
}

}  // namespace

QIcon iconoPOS(IconoPOS icono, QColor color, int lado, std::optional<QColor> desactivado) {
    QIcon resultado;
    // One bitmap for normal and one for double-density screens; QIcon chooses between them.
    for (int factor : {1, 2}) {
        resultado.addPixmap(pixmapIcono(icono, color, lado, factor));
        // Without a colour for the disabled state, Qt derives that look from the normal bitmap.
        if (desactivado) resultado.addPixmap(pixmapIcono(icono, *desactivado, lado, factor), QIcon::Disabled);
    }
    return resultado;
}

QPixmap logoPOS() {
    // Loaded on the first call, which needs a running application; later calls share the same
    // pixel data.
    static const QPixmap logo(QStringLiteral(":/assets/quindora.png"));
    return logo;
}

// ---------------------------------------------------------------------------

TituloPOS::TituloPOS(Config config, QWidget* parent) : QWidget(parent), _config(std::move(config)) {
    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(10);
    if (_config.icono) {
        auto* icono = new QLabel(this);
        icono->setPixmap(iconoPOS(*_config.icono, QColor(colores::primario), 22).pixmap(22, 22));
        icono->setFixedSize(22, 22);
        fila->addWidget(icono, 0, Qt::AlignVCenter);
    }
    auto* columna = new QVBoxLayout;
    columna->setSpacing(0);
    auto* titulo = etiquetaPlana(_config.titulo,
                                 _config.grande ? RolTexto::TitularPequeno : RolTexto::TituloGrande, this);
    titulo->setObjectName(QStringLiteral("titulo"));
    titulo->setWordWrap(true);
    columna->addWidget(titulo);
    // An empty subtitle is treated like a missing one, so no blank line is reserved under the
    // title.
    if (_config.subtitulo && !_config.subtitulo->isEmpty()) {
        auto* sub = etiquetaPlana(*_config.subtitulo, RolTexto::CuerpoMedio, this);
        sub->setObjectName(QStringLiteral("subtitulo"));
        sub->setWordWrap(true);
        QPalette pal = sub->palette();
        pal.setColor(QPalette::WindowText, QColor(colores::sobreSuperficieVariante));
        sub->setPalette(pal);
        sub->setStyleSheet(QStringLiteral("color: %1;").arg(hex(colores::sobreSuperficieVariante)));
        columna->addWidget(sub);
    }
    // The text column takes all the width the icon leaves, which gives the wrapping labels room
    // before they break.
    fila->addLayout(columna, 1);
}

PanelPOS::PanelPOS(QWidget* contenido, QMargins relleno, QWidget* parent)
    : QFrame(parent), _contenido(contenido) {
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(relleno);
    // Adding the content to the layout makes the panel its parent and so its owner. A null content
    // gives an empty panel.
    if (contenido) caja->addWidget(contenido);
}

void PanelPOS::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(colores::contornoVariante), 1));
    p.setBrush(QColor(colores::superficie));
    // Half a pixel inwards puts the centre of the 1 px border on the middle of the outer pixels,
    // so it is not cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---------------------------------------------------------------------------

FilaEstadoPOS::FilaEstadoPOS(QWidget* inicio, QWidget* acciones, QWidget* parent)
    : QWidget(parent), _inicio(inicio), _acciones(acciones) {
    _caja = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _caja->setContentsMargins(0, 0, 0, 0);
    _caja->setSpacing(12);
    // Must stay the first item: disponer() sets the stretch by index 0.
    _caja->addWidget(_inicio, 1);
    _caja->addWidget(_acciones, 0);
    disponer(true);
}

// Switches the same two widgets between a row and a column without rebuilding the layout. In a row
// the first one stretches and pushes the actions to the far end; in a column neither stretches and
// the actions sit at the left.
void FilaEstadoPOS::disponer(bool fila) {
    _enFila = fila;
    _caja->setDirection(fila ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _caja->setStretch(0, fila ? 1 : 0);
    _caja->setAlignment(_inicio, fila ? Qt::AlignVCenter : Qt::Alignment());
    _caja->setAlignment(_acciones, fila ? Qt::AlignVCenter : (Qt::AlignLeft | Qt::AlignTop));
}

void FilaEstadoPOS::resizeEvent(QResizeEvent* e) {
    // The width and the current text scale decide the arrangement together. The scale is read only
    // here, so a change of scale takes effect at the next resize.
    const bool fila = enFila(e->size().width(), escalaTexto());
    // Rearranges only when the answer changes, which spares the layout needless work while a
    // window is being dragged.
    if (fila != _enFila) disponer(fila);
    QWidget::resizeEvent(e);
}

}  // namespace quindora
