// A modal whose frame is rebuilt as its state changes (steps, loading rows):
// the route holds this host, the host holds the current ModalPOS.
#pragma once

#include "diseno_pos.h"
#include "diseno_pos_modal.h"

#include <QPointer>
#include <QResizeEvent>
#include <QWidget>
#include <cmath>

namespace quindora {

class ModalCambiantePOS : public QWidget {
    Q_OBJECT
public:
    explicit ModalCambiantePOS(QWidget* parent = nullptr) : QWidget(parent) {}

    ModalPOS* actual() const { return _actual; }
    // Replaces the shown frame; handlers of the old one may still be on the stack.
    void mostrar(ModalPOS* nuevo) {
        if (_actual) {
            _actual->hide();
            _actual->deleteLater();
        }
        _actual = nuevo;
        nuevo->setParent(this);
        nuevo->setGeometry(rect());
        nuevo->setTamanoVentana(parentWidget() ? parentWidget()->size() : size());
        nuevo->show();
    }
    QSize sizeHint() const override { return {ModalPOS::ancho, int(std::lround(600 * escalaTexto()))}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (!_actual) return;
        _actual->setGeometry(rect());
        _actual->setTamanoVentana(parentWidget() ? parentWidget()->size() : size());
    }

private:
    QPointer<ModalPOS> _actual;
};

}  // namespace quindora
