// One catalog product as a row: thumbnail, product and presentation names and
// the price. It only reports a tap; what the tap does is its owner's business.
#pragma once

#include "nucleo/json.h"

#include <QWidget>
#include <functional>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace quindora {

class ApiCaja;
class ImagenProductoPOS;

class ArticuloCatalogoPOS : public QWidget {
    Q_OBJECT
public:
    // Below this many scaled pixels of width the row stacks into two lines.
    static constexpr double anchoLista = 360;
    static bool enLista(double ancho, double escala) { return ancho / escala >= anchoLista; }

    // Without `alTocar` the row ignores taps.
    ArticuloCatalogoPOS(ApiCaja* api, Json articulo, std::function<void()> alTocar, QWidget* parent = nullptr);

    void setAlTocar(std::function<void()> alTocar);
    bool tocable() const { return static_cast<bool>(_alTocar); }
    bool formaLista() const { return _formaLista; }
    const Json& articulo() const { return _articulo; }
    ImagenProductoPOS* imagen() const { return _imagen; }
    QString textoPrecio() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void disponer(bool lista);
    void tocar();

    Json _articulo;
    std::function<void()> _alTocar;
    ImagenProductoPOS* _imagen;
    QWidget* _textos;
    QLabel* _titulo;
    QLabel* _subtitulo;
    QLabel* _precio;
    QGridLayout* _rejilla;
    bool _formaLista = true;
    bool _presionada = false;
    bool _encima = false;
};

}  // namespace quindora
