// Option lists of the payment wizard and the card check: a radio group of
// large buttons, and the row that pages through long lists.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;

class QProgressBar;

namespace quindora::internos {

class OpcionesPago;

// One option: a radio button with its own focus; the pointer takes the focus first.
class BotonOpcionCobro : public QAbstractButton {
    Q_OBJECT
public:
    BotonOpcionCobro(OpcionesPago* grupo, QString clave, const QString& etiqueta, bool seleccionado);
    const QString& clave() const { return _clave; }
    bool seleccionado() const { return _seleccionado; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    OpcionesPago* _grupo;
    QString _clave;
    bool _seleccionado;
    bool _encima = false;
};

class OpcionesPago : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString titulo;
        std::optional<QString> seleccion;
        std::vector<std::pair<QString, QString>> opciones;  // key → label, in order
        std::function<void(const QString&)> alCambiar;
        bool autofoco = false;
    };

    explicit OpcionesPago(Config config, QWidget* parent = nullptr);

    const Config& config() const { return _config; }
    const std::vector<BotonOpcionCobro*>& botones() const { return _botones; }
    BotonOpcionCobro* boton(const QString& clave) const;
    // Choosing the selected key again does nothing.
    void elegir(const QString& clave);
    // With autofoco: the selected option, else the first, takes the focus.
    void enfocar();
    // Arrow keys move between options while nothing is selected.
    void mover(BotonOpcionCobro* desde, int paso);
    int columnas() const { return _columnas; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int ancho) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    int columnasPara(int ancho) const;
    void disponer();

    Config _config;
    QLabel* _titulo;
    std::vector<BotonOpcionCobro*> _botones;
    int _columnas = 2;
    bool _mostrado = false;
};

// "Opciones anteriores · 1 / 2 · Más opciones" under a paged list.
struct ConfigPaginas {
    int pagina = 0;
    int cantidad = 0;
    int porPagina = 1;
    bool compacto = false;
    QString anterior;
    QString siguiente;
    std::function<void(int pagina)> alCambiar;
};
QWidget* filaPaginas(const ConfigPaginas& config);

// The indeterminate busy bar of the payment dialogs.
QProgressBar* barraOcupado();

// The page of a list clamped to 0..⌊(cantidad − 1) / porPagina⌋.
int paginaValida(int pagina, int cantidad, int porPagina);

}  // namespace quindora::internos
