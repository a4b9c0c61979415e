// The view of "Ventas suspendidas" (the controller is in suspendidas.h).
#pragma once

#include "diseno/modal_cambiante.h"
#include "diseno/dialogos.h"
#include "nucleo/json.h"

#include <QPointer>

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quindora {

class CampoEntradaPOS;
class ControladorSuspendidas;
class RutaPOS;

// The chosen form leaves through the route given to setRuta, not through a signal or a return
// value of this class.
class VistaSuspendidas : public ModalCambiantePOS {
    Q_OBJECT
public:
    // Takes ownership of the controller.
    explicit VistaSuspendidas(ControladorSuspendidas* controlador, QWidget* parent = nullptr);

    ControladorSuspendidas* controlador() const { return _c; }
    void setRuta(RutaPOS* ruta);
    CampoEntradaPOS* campoBusqueda() const { return _busqueda; }
    // The shown rows (buttons), in order.
    QList<QPushButton*> filas() const;
    QToolButton* botonAnterior() const { return _anterior; }
    QToolButton* botonSiguiente() const { return _siguiente; }
    QProgressBar* barra() const { return _barra; }
    QLabel* etiquetaError() const { return _error; }
    QLabel* etiquetaVacia() const { return _vacio; }

private:
    // Runs on each cambio of the controller and once at the end of the constructor.
    void actualizar();
    // Closes the route with `detalle`; ignored during a load or without a route.
    void elegir(const Json& detalle);

    // A plain pointer is enough: the controller is a child of this view.
    ControladorSuspendidas* _c;
    // Not owned; null until setRuta and again once the route is destroyed.
    QPointer<RutaPOS> _ruta;
    QPointer<CampoEntradaPOS> _busqueda;
    QPointer<QProgressBar> _barra;
    QPointer<QLabel> _error;
    QPointer<QLabel> _vacio;
    QPointer<QWidget> _lista;
    QPointer<QVBoxLayout> _cajaLista;
    QPointer<QToolButton> _anterior;
    QPointer<QToolButton> _siguiente;
    // Shows the controller's zero-based page plus one.
    QPointer<QLabel> _numeroPagina;
};

}  // namespace quindora
