/*
 * Draws and lays out a titled group of large option buttons, a row for paging long lists and a
 * thin busy bar. The selection is fixed when the group is built: a click goes from the button to
 * the group's elegir, which calls alCambiar, and showing the new choice takes a new group. Layout
 * is done by hand, so heightForWidth and disponer compute the same title, row and column sizes and
 * must be changed together. The pager works the same way as the group: it only reports the page
 * asked for.
 */
#include "cobro_opciones.h"

#include "diseno/diseno_pos.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace quindora::internos {
namespace {

constexpr int altoMinimo = 56;
constexpr int separacionFila = 8;
// The vertical gap between two rows; separacionFila is the horizontal gap between two buttons of
// one row.
constexpr int separacionColumnas = 6;
constexpr int tituloAOpciones = 6;
// Counted in heightForWidth only; disponer leaves it as blank space under the last row.
constexpr int despuesOpciones = 12;
constexpr int anchoDosColumnas = 340;

// The 36-pixel image at ratio 2 gives an 18 by 18 drawing area. Pointing left, the arms start at x
// 11 and meet at 6; pointing right, they start at 7 and meet at 12.
QPixmap dibujoChevron(bool izquierda, QColor color) {
    QPixmap pm(36, 36);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath c;
    const double x = izquierda ? 11 : 7, punta = izquierda ? 6 : 12;
    c.moveTo(x, 4);
    c.lineTo(punta, 9);
    c.lineTo(x, 14);
    p.drawPath(c);
    return pm;
}

// Carries its own disabled image, faded to the same 0.38 that filaPaginas uses for disabled text.
QIcon chevron(bool izquierda) {
    QIcon icono(dibujoChevron(izquierda, QColor(colores::primario)));
    QColor apagado(colores::sobreSuperficie);
    apagado.setAlphaF(0.38);
    icono.addPixmap(dibujoChevron(izquierda, apagado), QIcon::Disabled);
    return icono;
}

}  // namespace

BotonOpcionCobro::BotonOpcionCobro(OpcionesPago* grupo, QString clave, const QString& etiqueta, bool seleccionado)
    : QAbstractButton(grupo), _grupo(grupo), _clave(std::move(clave)), _seleccionado(seleccionado) {
    setObjectName(QStringLiteral("opcion-") + _clave);
    setText(etiqueta);
    setAccessibleName(etiqueta);
    setCheckable(true);
    setChecked(seleccionado);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = fuentePOS(RolTexto::TituloMedio);
    f.setWeight(seleccionado ? QFont::Bold : QFont::Medium);
    setFont(f);
    // The group decides; the button itself never toggles.
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Qt has already toggled the checked state when it emits clicked, so it is put back first;
        // elegir may rebuild the dialog and has to come last.
        setChecked(_seleccionado);
        _grupo->elegir(_clave);
    });
}

// The 16 and 20 are the text margins of paintEvent, 8 on each side and 10 above and below. A font
// 40 high gives 60, a font 20 high stays at the minimum of 56.
QSize BotonOpcionCobro::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 16, std::max(altoMinimo, fm.height() + 20)};
}

QSize BotonOpcionCobro::minimumSizeHint() const { return {32, sizeHint().height()}; }

void BotonOpcionCobro::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 because half of the 2-wide selected border falls outside the path and would be
    // clipped.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fondo(colores::superficie);
    if (_seleccionado || _encima) fondo = QColor(0xE6, 0xF2, 0xF1);
    QPainterPath forma;
    forma.addRoundedRect(r, 8, 8);
    p.fillPath(forma, fondo);
    if (_seleccionado)
        p.setPen(QPen(QColor(colores::primario), 2));
    else
        p.setPen(QPen(QColor(colores::contorno), 1));
    p.drawPath(forma);
    if (hasFocus()) {
        p.setPen(QPen(QColor(colores::sobreSuperficie), 1));
        p.drawRoundedRect(r.adjusted(-0.5, -0.5, 0.5, 0.5), 9, 9);
    }
    p.setPen(isEnabled() ? QColor(colores::sobreSuperficie) : QColor(colores::contorno));
    p.setFont(font());
    const QRect texto = rect().adjusted(8, 10, -8, -10);
    // Elided at twice the text width because the label may wrap onto a second line: a button 166
    // wide has 150 for text and elides at 300.
    p.drawText(texto, Qt::AlignCenter | Qt::TextWordWrap,
               fontMetrics().elidedText(text(), Qt::ElideRight, texto.width() * 2));
}

void BotonOpcionCobro::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // With a selection in place the arrow key breaks out to the ignore below and travels on to
        // the parent widgets.
        if (!_grupo->config().seleccion) {
            _grupo->mover(this, -1);
            return;
        }
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (!_grupo->config().seleccion) {
            _grupo->mover(this, 1);
            return;
        }
        break;
    case Qt::Key_Space:
    case Qt::Key_Select:
        // The base class turns Space into a press and a click, so it reaches elegir by the same
        // path as the mouse.
        QAbstractButton::keyPressEvent(e);
        return;
    default:
        break;
    }
    // Enter and the rest belong to the dialog around the group.
    e->ignore();
}

void BotonOpcionCobro::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    QAbstractButton::mousePressEvent(e);
}

void BotonOpcionCobro::enterEvent(QEnterEvent* e) {
    _encima = true;
    update();
    QAbstractButton::enterEvent(e);
}

void BotonOpcionCobro::leaveEvent(QEvent* e) {
    _encima = false;
    update();
    QAbstractButton::leaveEvent(e);
}

// ---------------------------------------------------------------------------

OpcionesPago::OpcionesPago(Config config, QWidget* parent) : QWidget(parent), _config(std::move(config)) {
    setObjectName(QStringLiteral("opciones-pago"));
    setAccessibleName(_config.titulo);
    _titulo = etiquetaPlana(_config.titulo, RolTexto::EtiquetaGrande, this);
    _titulo->setObjectName(QStringLiteral("titulo-opciones"));
    // With no selection the comparison is false for every key, so no button is marked. The order
    // of the options is kept, and mover and disponer rely on it.
    for (const auto& [clave, etiqueta] : _config.opciones)
        _botones.push_back(new BotonOpcionCobro(this, clave, etiqueta, _config.seleccion == clave));
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A narrow group falls to one column and grows taller, so the layout has to ask for the height
    // by width.
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
}

BotonOpcionCobro* OpcionesPago::boton(const QString& clave) const {
    for (auto* b : _botones)
        if (b->clave() == clave) return b;
    return nullptr;
}

// Leaves the stored selection untouched, so picking the same unselected key twice calls alCambiar
// twice.
void OpcionesPago::elegir(const QString& clave) {
    if (_config.seleccion == clave) return;
    if (_config.alCambiar) {
        auto alCambiar = _config.alCambiar;  // the call may rebuild the dialog around us
        alCambiar(clave);
    }
}

void OpcionesPago::enfocar() {
    if (!_config.autofoco || _botones.empty()) return;
    BotonOpcionCobro* destino = _botones.front();
    // A selected key that matches no option falls back to the first button.
    if (_config.seleccion)
        if (auto* b = boton(*_config.seleccion)) destino = b;
    destino->setFocus(Qt::OtherFocusReason);
}

void OpcionesPago::mover(BotonOpcionCobro* desde, int paso) {
    auto it = std::find(_botones.begin(), _botones.end(), desde);
    if (it == _botones.end()) return;
    const auto i = std::distance(_botones.begin(), it) + paso;
    // No wrapping: stepping back from the first option or past the last leaves the focus where it
    // is.
    if (i < 0 || i >= std::ssize(_botones)) return;
    _botones[std::size_t(i)]->setFocus(Qt::TabFocusReason);
}

int OpcionesPago::columnasPara(int ancho) const { return ancho >= anchoDosColumnas ? 2 : 1; }

int OpcionesPago::heightForWidth(int ancho) const {
    const int columnas = columnasPara(ancho);
    // Rounds up, so 3 buttons in 2 columns take (3 + 1) / 2 = 2 rows. At the minimum height that
    // is 2 * 56 + 6 = 118, plus the title and the 18 of fixed spacing.
    const int filas = (int(_botones.size()) + columnas - 1) / columnas;
    int alto = _titulo->sizeHint().height() + tituloAOpciones + despuesOpciones;
    if (filas > 0) {
        int altoBoton = altoMinimo;
        for (auto* b : _botones) altoBoton = std::max(altoBoton, b->sizeHint().height());
        alto += filas * altoBoton + (filas - 1) * separacionColumnas;
    }
    return alto;
}

QSize OpcionesPago::sizeHint() const { return {400, heightForWidth(400)}; }
QSize OpcionesPago::minimumSizeHint() const { return {120, heightForWidth(std::max(width(), 120))}; }

void OpcionesPago::resizeEvent(QResizeEvent*) { disponer(); }

void OpcionesPago::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Focus is claimed on the first show only; showing the group again leaves it where the user
    // put it.
    if (_mostrado) return;
    _mostrado = true;
    // After the frame around us took the focus for itself.
    if (_config.autofoco) QTimer::singleShot(0, this, [this] { enfocar(); });
}

void OpcionesPago::disponer() {
    const int ancho = width();
    const int columnas = columnasPara(ancho);
    // A new column count changes the height, so the surrounding layout must ask for it again.
    if (columnas != _columnas) {
        _columnas = columnas;
        updateGeometry();
    }
    const int altoTitulo = _titulo->sizeHint().height();
    _titulo->setGeometry(0, 0, ancho, altoTitulo);
    int altoBoton = altoMinimo;
    for (auto* b : _botones) altoBoton = std::max(altoBoton, b->sizeHint().height());
    // At 340 wide each button gets (340 - 8) / 2 = 166 and the second column starts at 174.
    const double anchoBoton = columnas == 2 ? (ancho - separacionFila) / 2.0 : ancho;
    int y = altoTitulo + tituloAOpciones;
    for (std::size_t i = 0; i < _botones.size(); ++i) {
        const int columna = int(i) % columnas;
        if (i > 0 && columna == 0) y += altoBoton + separacionColumnas;
        const int x = int(std::lround(columna * (anchoBoton + separacionFila)));
        _botones[i]->setGeometry(x, y, int(std::lround(anchoBoton)), altoBoton);
    }
}

// ---------------------------------------------------------------------------

QProgressBar* barraOcupado() {
    auto* barra = new QProgressBar;
    barra->setObjectName(QStringLiteral("barra-ocupado"));
    barra->setRange(0, 0);
    barra->setTextVisible(false);
    barra->setFixedHeight(4);
    return barra;
}

int paginaValida(int pagina, int cantidad, int porPagina) {
    if (cantidad <= 0 || porPagina <= 0) return 0;
    // 11 entries at 5 per page end on page (11 - 1) / 5 = 2, so a request for page 7 becomes 2.
    return std::clamp(pagina, 0, (cantidad - 1) / porPagina);
}

QWidget* filaPaginas(const ConfigPaginas& config) {
    auto* fila = new QWidget;
    fila->setObjectName(QStringLiteral("fila-paginas"));
    auto* caja = new QHBoxLayout(fila);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(8);
    // Needs porPagina above zero. Pages count from 0 here and from 1 in the label: 11 entries at 5
    // per page show "1 / 3" first.
    const int paginas = (config.cantidad + config.porPagina - 1) / config.porPagina;
    const QString estilo = QStringLiteral("QPushButton { padding: 6px 4px; font-size: %1px; }"
                                          "QPushButton:disabled { color: rgba(11, 32, 62, 0.38); }")
                               .arg(int(std::lround((config.compacto ? 12 : 14) * escalaTexto())));
    auto* anterior = new QPushButton(config.anterior, fila);
    anterior->setObjectName(QStringLiteral("pagina-anterior"));
    estiloBoton(anterior, EstiloBoton::Texto);
    anterior->setIcon(chevron(true));
    anterior->setEnabled(config.pagina >= 1);
    anterior->setStyleSheet(estilo);
    auto* texto = new QLabel(QStringLiteral("%1 / %2").arg(config.pagina + 1).arg(paginas), fila);
    texto->setObjectName(QStringLiteral("texto-paginas"));
    texto->setFont(cifrasPOS());
    texto->setAlignment(Qt::AlignCenter);
    auto* siguiente = new QPushButton(config.siguiente, fila);
    siguiente->setObjectName(QStringLiteral("pagina-siguiente"));
    estiloBoton(siguiente, EstiloBoton::Texto);
    siguiente->setIcon(chevron(false));
    // Reversing the direction puts the arrow after the text.
    siguiente->setLayoutDirection(Qt::RightToLeft);
    // Enabled only if an entry lies beyond this page: with 10 entries at 5 per page, page 1 gives
    // 10 < 10 and the button is off.
    siguiente->setEnabled(config.porPagina * (config.pagina + 1) < config.cantidad);
    siguiente->setStyleSheet(estilo);
    // Copied because the handlers run long after the config reference may have ended.
    auto alCambiar = config.alCambiar;
    const int pagina = config.pagina;
    QObject::connect(anterior, &QPushButton::clicked, fila, [alCambiar, pagina] {
        if (alCambiar) alCambiar(pagina - 1);
    });
    QObject::connect(siguiente, &QPushButton::clicked, fila, [alCambiar, pagina] {
        if (alCambiar) alCambiar(pagina + 1);
    });
    caja->addWidget(anterior);
    caja->addWidget(texto, 1);
    caja->addWidget(siguiente);
    return fila;
}

}  // namespace quindora::internos
