// Short notices at the bottom of a frame: one line or a few, shown for a
// while above every screen and never taking a click.
#pragma once

#include "nucleo/reloj.h"

#include <QLabel>
#include <QWidget>
#include <memory>

namespace quindora {

// Short notices at the bottom of the window.
class AvisosPOS : public QWidget {
    Q_OBJECT
public:
    explicit AvisosPOS(QWidget* padre, Reloj& reloj = Reloj::sistema());
    void mostrar(const QString& texto, Milisegundos duracion);
    QString textoVisible() const;
    // The notice host of the nearest frame above `vista` that has one, or null.
    static AvisosPOS* de(const QWidget* vista);

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void colocar();
    Reloj& _reloj;
    QLabel* _texto;
    std::unique_ptr<Temporizador> _ocultar;
};

}  // namespace quindora
