// Widgets of the restaurant screen shared by its views: the list and detail
// panels, the plan, the order lists and their small parts.
#pragma once

#include "pantallas_restaurante.h"

#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quindora {

class FlujoPOS;

// "1 persona", else n + " personas".
QString personas(std::int64_t n);
// The state text of an account: "Pidió la cuenta", "Por cobrar" or "En servicio".
QString estadoCuenta(const Json& atencion);
// A small rounded state label; highlighted in the primary colour.
QLabel* etiquetaEstado(const QString& texto, bool destacado, QWidget* parent = nullptr);
// The refresh button of the list and plan headers.
QToolButton* botonActualizar(ControladorPantallasRestaurante& c, QWidget* parent);
// A panel's wait: progress while it runs; the failure and "Reintentar" after.
QWidget* esperaRestaurante(const CargaRestaurante& carga, std::function<void()> reintentar, QWidget* parent = nullptr);

// One table of the plan, a single widget that paints its name, state dot,
// state and guests: a room may hold thousands of tables, and a tile made of
// labels and layouts costs several widgets (and their styling) each.
class TeselaMesa : public QPushButton {
    Q_OBJECT
public:
    // The faces of a plan's tiles and the height they give, measured once per plan.
    struct Letras {
        QFont titulo;
        QFont cuerpo;
        int alto = 90;
        std::array<int, 3> lineas{};  // heights of the name, state and guests lines
    };
    static std::shared_ptr<const Letras> medirLetras();

    TeselaMesa(QString nombre, QString estado, QString gente, QColor punto, bool elegida,
               std::shared_ptr<const Letras> letras, QWidget* parent = nullptr);
    const QString& nombre() const { return _nombre; }
    const QString& estado() const { return _estado; }
    const QString& gente() const { return _gente; }
    QColor colorPunto() const { return _punto; }
    bool elegida() const { return _elegida; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _nombre;
    QString _estado;
    QString _gente;
    QColor _punto;
    bool _elegida;
    std::shared_ptr<const Letras> _letras;
};

// The plan: header with rooms and refresh, then the tiles of the room shown.
class VistaPlano : public QWidget {
    Q_OBJECT
public:
    VistaPlano(ControladorPantallasRestaurante& c, QWidget* parent = nullptr);
    void mostrar(const Json& plano);
    // Tiles per row for the body's width (three from 390 scaled pixels).
    static int porFila(int ancho, double escala) { return ancho / escala >= 390 ? 3 : 2; }
    static int anchoMesa(int ancho, double escala) {
        return porFila(ancho, escala) == 3 ? (ancho - 16) / 3 : (ancho - 8) / 2;
    }
    QList<TeselaMesa*> mesas() const;
    QComboBox* salones() const { return _salones; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void medir();
    int anchoTeselas() const;
    TeselaMesa* mesa(const Json& mesa, const std::shared_ptr<const TeselaMesa::Letras>& letras);

    QPointer<ControladorPantallasRestaurante> _c;
    QWidget* _cabecera;
    QLabel* _nombreSalon;
    QComboBox* _salones;
    QScrollArea* _desplazable;
    QWidget* _marco;  // the scrolled widget
    QVBoxLayout* _cajaMarco;
    QWidget* _cuerpo;  // the tiles of the plan shown, in a flow
    FlujoPOS* _flujo;
    QLabel* _vacio;
    QString _firma;
};

// The take-away and accounts lists: search, filters, rows and pager.
class VistaListado : public QWidget {
    Q_OBJECT
public:
    VistaListado(ControladorPantallasRestaurante& c, QWidget* parent = nullptr);
    void mostrar(const Json& pagina);
    QLineEdit* busqueda() const { return _busqueda; }
    QList<QPushButton*> filtros() const { return _filtros; }
    QList<QPushButton*> filas() const;
    QLabel* textoPaginas() const { return _paginas; }
    QToolButton* anterior() const { return _anterior; }
    QToolButton* siguiente() const { return _siguiente; }
    QWidget* paginador() const { return _paginador; }

private:
    QPushButton* registro(const Json& fila);
    void actualizarFiltros();

    QPointer<ControladorPantallasRestaurante> _c;
    QLineEdit* _busqueda;
    QList<QPushButton*> _filtros;
    QWidget* _contenedor;
    QVBoxLayout* _filas;
    QLabel* _sinResultados;
    QWidget* _paginador;
    QLabel* _paginas;
    QToolButton* _anterior;
    QToolButton* _siguiente;
    QString _firma;
};

// The list panel: the wait, or the plan, or the list.
class PanelListaRestaurante : public QWidget {
    Q_OBJECT
public:
    PanelListaRestaurante(ControladorPantallasRestaurante& c, QWidget* parent = nullptr);
    void actualizar();
    VistaPlano* plano() const { return _plano; }
    VistaListado* listado() const { return _listado; }
    QWidget* espera() const { return _espera; }

private:
    QPointer<ControladorPantallasRestaurante> _c;
    QVBoxLayout* _caja;
    QString _vista;
    VistaPlano* _plano = nullptr;
    VistaListado* _listado = nullptr;
    QWidget* _espera = nullptr;
};

// The detail panel: a hint without an order, the wait, or the order.
class PanelDetalleRestaurante : public QWidget {
    Q_OBJECT
public:
    PanelDetalleRestaurante(ControladorPantallasRestaurante& c, QWidget* parent = nullptr);
    void actualizar(bool estrecho);
    QPushButton* volver() const { return _volver; }
    QWidget* contenido() const { return _contenido; }

private:
    QWidget* pedido(const Json& atencion);

    QPointer<ControladorPantallasRestaurante> _c;
    QVBoxLayout* _caja;
    QPushButton* _volver;
    QWidget* _contenido = nullptr;
    QString _firma;
};

}  // namespace quindora
