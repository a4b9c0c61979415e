/*
 * Places the items in one pass that also does the measuring: heightForWidth runs colocar dry at a
 * trial width, and setGeometry runs it again moving the items, so both break rows at the same
 * points. The layout owns its items; takeAt hands ownership to the caller, which the destructor
 * uses to delete them.
 */
#include "flujo.h"

#include <QWidget>

namespace quindora {

FlujoPOS::FlujoPOS(QWidget* parent, int separacion) : QLayout(parent), _separacion(separacion) {
    setContentsMargins(0, 0, 0, 0);
}

FlujoPOS::~FlujoPOS() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlujoPOS::addItem(QLayoutItem* item) { _items.append(item); }
int FlujoPOS::count() const { return int(_items.size()); }
QLayoutItem* FlujoPOS::itemAt(int indice) const { return indice >= 0 && indice < _items.size() ? _items[indice] : nullptr; }
QLayoutItem* FlujoPOS::takeAt(int indice) {
    return indice >= 0 && indice < _items.size() ? _items.takeAt(indice) : nullptr;
}

int FlujoPOS::heightForWidth(int ancho) const { return colocar(QRect(0, 0, ancho, 0), false); }

QSize FlujoPOS::minimumSize() const {
    QSize s;
    for (auto* item : _items) s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlujoPOS::sizeHint() const { return minimumSize(); }

void FlujoPOS::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    colocar(rect, true);
}

int FlujoPOS::colocar(const QRect& rect, bool aplicar) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int alto = 0;
    for (auto* item : _items) {
        if (item->widget() && item->widget()->isHidden()) continue;
        const QSize s = item->sizeHint().expandedTo(item->minimumSize());
        // An item at the start of a row never wraps, so one wider than the area stands alone
        // instead of leaving an empty row. QRect::right() is x + width - 1, hence the + 1: in a
        // width of 100 with gap 8, two items of 46 fit (54 + 46 = 100), while 47 and 46 wrap.
        if (x > area.x() && x + s.width() > area.right() + 1) {
            x = area.x();
            y += alto + _separacion;
            alto = 0;
        }
        if (aplicar) item->setGeometry(QRect(QPoint(x, y), s));
        x += s.width() + _separacion;
        alto = std::max(alto, s.height());
    }
    // Measured from the top of rect with both margins counted, so the result is the same wherever
    // rect stands.
    return y + alto - rect.y() + m.bottom();
}

}  // namespace quindora
