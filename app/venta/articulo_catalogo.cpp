/*
 * Draws a catalog product as a row that can be tapped with the mouse or the keyboard. The
 * constructor builds the child widgets once, and disponer places those same widgets in one of two
 * grid forms, chosen again on resize. Mouse and key events end in tocar, which runs the owner's
 * callback, and the hover, pressed and focus state decides the tint that paintEvent lays behind
 * the children. Without a callback the row takes no focus, shows no tint and ignores presses.
 */
#include "articulo_catalogo.h"

#include "diseno/diseno_pos.h"
#include "nucleo/valores.h"
#include "imagen_producto.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quindora {

namespace {

// Changes only the WindowText role on a copy of the label's palette, leaving its other colors as
// they were.
void colorTexto(QLabel* etiqueta, QRgb color) {
    QPalette paleta = etiqueta->palette();
    paleta.setColor(QPalette::WindowText, QColor(color));
    etiqueta->setPalette(paleta);
}

}  // namespace

// Anything but a JSON object becomes an empty object, so the later lookups by field name work on
// an object.
ArticuloCatalogoPOS::ArticuloCatalogoPOS(ApiCaja* api, Json articulo, std::function<void()> alTocar,
                                         QWidget* parent)
    : QWidget(parent), _articulo(articulo.is_object() ? std::move(articulo) : Json::object()) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _imagen = new ImagenProductoPOS(api, _articulo, ImagenProductoPOS::ladoPorDefecto, this);

    _textos = new QWidget(this);
    auto* columna = new QVBoxLayout(_textos);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(2);
    _titulo = etiquetaPlana(textoCampo(miembro(_articulo, "producto")), RolTexto::TituloMedio, _textos);
    _titulo->setObjectName(QStringLiteral("producto"));
    _titulo->setWordWrap(true);
    colorTexto(_titulo, colores::sobreSuperficie);
    _subtitulo = etiquetaPlana(textoCampo(miembro(_articulo, "presentacion")), RolTexto::CuerpoMedio, _textos);
    _subtitulo->setObjectName(QStringLiteral("presentacion"));
    _subtitulo->setWordWrap(true);
    colorTexto(_subtitulo, colores::sobreSuperficieVariante);
    columna->addWidget(_titulo);
    columna->addWidget(_subtitulo);

    _precio = new QLabel(this);
    _precio->setObjectName(QStringLiteral("precio"));
    _precio->setTextFormat(Qt::PlainText);
    _precio->setFont(cifrasPOS(this));
    _precio->setText(textoPrecio());
    colorTexto(_precio, colores::sobreSuperficie);

    _rejilla = new QGridLayout(this);
    _rejilla->setColumnStretch(1, 1);
    // Starts as a list row because the final width is not known yet; resizeEvent corrects the
    // form.
    disponer(true);
    setAlTocar(std::move(alTocar));
}

// A product without "precio" is formatted from a null JSON value.
QString ArticuloCatalogoPOS::textoPrecio() const {
    return pesos(_articulo.contains("precio") ? _articulo["precio"] : Json());
}

// Forgets a press in progress, so a press begun under the old callback cannot fire the new one on
// release.
void ArticuloCatalogoPOS::setAlTocar(std::function<void()> alTocar) {
    _alTocar = std::move(alTocar);
    _presionada = false;
    setFocusPolicy(tocable() ? Qt::TabFocus : Qt::NoFocus);  // a tap leaves the focus in the search field
    setCursor(tocable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

// Taking a widget out of the layout does not delete it, so the three children can move between
// forms. They must be removed first, since their cells and alignment differ.
void ArticuloCatalogoPOS::disponer(bool lista) {
    _formaLista = lista;
    for (QWidget* w : {static_cast<QWidget*>(_imagen), _textos, static_cast<QWidget*>(_precio)})
        _rejilla->removeWidget(w);
    if (lista) {
        // A standard list row: thumbnail, names, price at the end.
        _rejilla->setContentsMargins(16, 8, 16, 8);
        _rejilla->setHorizontalSpacing(16);
        _rejilla->setVerticalSpacing(0);
        _rejilla->addWidget(_imagen, 0, 0, Qt::AlignVCenter);
        _rejilla->addWidget(_textos, 0, 1, Qt::AlignVCenter);
        _rejilla->addWidget(_precio, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    } else {
        // Narrow: names beside the thumbnail, the price on its own line at the end.
        _rejilla->setContentsMargins(12, 10, 12, 10);
        _rejilla->setHorizontalSpacing(12);
        _rejilla->setVerticalSpacing(4);
        _rejilla->addWidget(_imagen, 0, 0, Qt::AlignTop);
        _rejilla->addWidget(_textos, 0, 1, Qt::AlignVCenter);
        _rejilla->addWidget(_precio, 1, 0, 1, 2, Qt::AlignRight);
    }
    _rejilla->invalidate();
}

// The width is divided by the text scale: 500 px at scale 1.5 counts as 333, below 360, so the row
// stacks, while 540 px counts as exactly 360 and stays a list. The grid is rebuilt only when the
// form changes.
void ArticuloCatalogoPOS::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const bool lista = enLista(width(), escalaTexto());
    if (lista != _formaLista) disponer(lista);
}

void ArticuloCatalogoPOS::paintEvent(QPaintEvent*) {
    if (!tocable() || !(_encima || hasFocus())) return;
    QColor fondo(colores::primario);
    // Pressed wins over focus, and focus over plain hover.
    fondo.setAlphaF(_presionada ? 0.12 : hasFocus() ? 0.16 : 0.08);
    QPainter p(this);
    p.fillRect(rect(), fondo);
    // Reached with Tab: the same mark as the theme's focused rows, not only the hover tint.
    if (hasFocus()) p.fillRect(QRect(0, 0, 4, height()), QColor(colores::primario));
}

void ArticuloCatalogoPOS::mousePressEvent(QMouseEvent* e) {
    // An ignored press goes on to the parent widget. A thumbnail that shows a photo accepts left
    // presses itself, so those do not reach the row.
    if (!tocable() || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    _presionada = true;
    update();
    e->accept();
}

void ArticuloCatalogoPOS::mouseReleaseEvent(QMouseEvent* e) {
    if (!_presionada) {
        e->ignore();
        return;
    }
    _presionada = false;
    update();
    e->accept();
    // Releasing outside the row cancels the tap. This call stays last because the callback may
    // delete the row, after which no member can be touched.
    if (rect().contains(e->position().toPoint())) tocar();
}

// Auto-repeat is filtered out so that holding the key down taps once. The event is accepted before
// tocar for the same reason as in the mouse release.
void ArticuloCatalogoPOS::keyPressEvent(QKeyEvent* e) {
    const bool activa = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space;
    if (!tocable() || !activa || e->isAutoRepeat()) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    tocar();
}

void ArticuloCatalogoPOS::enterEvent(QEnterEvent* e) {
    _encima = true;
    update();
    QWidget::enterEvent(e);
}

void ArticuloCatalogoPOS::leaveEvent(QEvent* e) {
    _encima = false;
    // A forgotten press means that a later release is ignored instead of counted as a tap.
    _presionada = false;
    update();
    QWidget::leaveEvent(e);
}

void ArticuloCatalogoPOS::tocar() {
    if (!_alTocar) return;
    // The owner may rebuild the list (and delete this row) from inside the tap.
    auto accion = _alTocar;
    // Runs the local copy, because deleting the row would also destroy _alTocar while it is
    // executing.
    accion();
}

}  // namespace quindora
