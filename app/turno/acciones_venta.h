// The dispatcher of the sale screen's named actions (menu, bar, F6, F8, F9,
// cart buttons): one table from key to handler. Every handler runs inside
// the screen's funnel. A key without a handler does nothing.
#pragma once

#include "nucleo/json.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <qcoro/qcorotask.h>

namespace quindora {

class ControladorTurnoCaja;
class Jornada;

class AccionesVenta : public QObject {
    Q_OBJECT
public:
    using Manejador = QCoro::Task<> (AccionesVenta::*)();

    // Lives as long as the screen's controller (its child).
    explicit AccionesVenta(ControladorTurnoCaja& turno);

    QCoro::Task<> ejecutar(QString clave);
    bool tiene(const QString& clave) const { return _tabla.count(clave) > 0; }
    // The shift operations of this screen (one for its lifetime).
    Jornada& jornada() const { return *_jornada; }

    QCoro::Task<> descuento();
    QCoro::Task<> atencionesSalon();
    QCoro::Task<> pendientes();
    QCoro::Task<> cobros();
    QCoro::Task<> suspender();
    QCoro::Task<> retomar();
    QCoro::Task<> ingreso();
    QCoro::Task<> retiro();
    QCoro::Task<> cerrar();
    // The cart sent to the kitchen as a take-away order.
    QCoro::Task<> retiroRestaurante();
    QCoro::Task<> ultimo();
    QCoro::Task<> historial();
    QCoro::Task<> ventas();
    QCoro::Task<> facturas();

private:
    QCoro::Task<> _movimiento(QString tipo);

    ControladorTurnoCaja& _turno;
    Jornada* _jornada;
    std::map<QString, Manejador> _tabla;
};

// Gives the screen its action dispatcher. The returned object belongs to `turno`.
AccionesVenta* instalarAcciones(ControladorTurnoCaja& turno);

}  // namespace quindora
