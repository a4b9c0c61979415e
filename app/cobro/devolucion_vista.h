// The returns wizard's view (the controller is in devolucion.h).
#pragma once

#include "diseno/modal_cambiante.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace quindora {

class ControladorDevolucion;
class FormularioPOS;
class Reloj;
class RutaPOS;

class VistaDevolucion : public ModalCambiante {
    Q_OBJECT
public:
    // Takes ownership of the controller.
    VistaDevolucion(ControladorDevolucion* controlador, Reloj* reloj, QWidget* parent = nullptr);

    ControladorDevolucion* controlador() const { return _c; }
    FormularioPOS* formulario() const { return _formulario; }
    void setRuta(RutaPOS* ruta) { _ruta = ruta; }
    // The main action (button or Enter).
    void principal();

private:
    void construir();
    void mostrarError();

    ControladorDevolucion* _c;
    Reloj* _reloj;
    QPointer<RutaPOS> _ruta;
    QPointer<FormularioPOS> _formulario;
    QPointer<QLabel> _error;
};

}  // namespace quindora
