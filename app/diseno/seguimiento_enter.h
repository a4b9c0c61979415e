// Where each press of Enter began. A held Enter reaches the application as a
// run of presses: marked as auto-repeats on some platforms, as plain
// press/release pairs a few tens of milliseconds apart under an X server.
// Watching every Enter of the application, from before any dialog shows,
// tells a press a person made from one that continues a key already down.
// A gap between two keys is told by the platform's times where both carry
// one: a busy moment delays delivery, not the key.
#pragma once

#include "lector/lector_venta.h"
#include "nucleo/reloj.h"

#include <QObject>
#include <optional>

class QKeyEvent;

namespace quindora {

class SeguimientoEnter : public QObject {
    Q_OBJECT
public:
    // Watches the application's keys on `reloj` for as long as it lives.
    explicit SeguimientoEnter(Reloj& reloj, QObject* parent = nullptr);
    ~SeguimientoEnter() override;

    Reloj& reloj() const { return _reloj; }
    // When the hold that the Enter press `evento` belongs to began, on the
    // clock's monotonic reading: the press itself when the key had been up
    // for at least tiempos::teclaSuelta (by the keys' own times where both
    // carry one, else by the clock); an earlier press when this one
    // repeats it (marked or not). A hold already going when the watch began
    // began before anything. Counts the event first; counting one event
    // twice (each receiver of a key sees it) changes nothing.
    Milisegundos inicio(const QKeyEvent& evento);

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    struct Tecla {
        bool abajo = false;
        std::optional<LectorVenta::Momento> soltada;  // last release; none: none seen
        std::optional<LectorVenta::Momento> presion;  // last press
        std::optional<Milisegundos> inicio;           // on the clock; none: began before the watch
    };
    Tecla& tecla(int codigo) { return codigo == Qt::Key_Enter ? _numerico : _retorno; }
    void contar(const QKeyEvent& evento);

    Reloj& _reloj;
    Tecla _retorno;   // Return
    Tecla _numerico;  // the keypad's Enter, a key of its own
};

}  // namespace quindora
