// The returns wizard's view (the controller is in devolucion.h).
#pragma once

#include "diseno/modal_cambiante.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <functional>

class QVBoxLayout;

namespace quindora {

class ControladorDevolucion;
class FormularioPOS;
class Reloj;
class RutaPOS;

class VistaDevolucion : public ModalCambiantePOS {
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
    // What a step puts into the frame that both share.
    struct Paso {
        QWidget* primero = nullptr;  // takes the focus
        QString titulo;
        QString subtitulo;
        QString accion;
        std::function<void()> alVolver;  // none on the first step
    };

    // Rebuilds the frame around the current step's fields.
    void construir();
    // Step 1: the quantities to return (or the list of a full return), the
    // reason and the restock box.
    Paso pasoCantidades(QWidget* campos, QVBoxLayout* caja);
    // Step 2: the refund per payment medium.
    Paso pasoReembolso(QWidget* campos, QVBoxLayout* caja);
    void mostrarError();

    ControladorDevolucion* _c;
    Reloj* _reloj;
    QPointer<RutaPOS> _ruta;
    QPointer<FormularioPOS> _formulario;
    QPointer<QLabel> _error;
};

}  // namespace quindora
