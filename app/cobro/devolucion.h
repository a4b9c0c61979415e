// Returns wizard: step 1 takes the quantities, the reason and whether the
// goods go back to stock and prices the refund with the sale's own fixed
// point; step 2 splits the refund over the sale's refundable media. It
// answers the body of the return and sends nothing itself.
#pragma once

#include "nucleo/json.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QWidget;

namespace quindora {

class Reloj;

// What returning `ahora` millionths of a line refunds when `previas`
// millionths were returned before: the difference of the cumulative amounts,
// so a line returned in parts refunds what returning it at once would.
std::int64_t reembolsoLinea(const Json& precio, std::int64_t previas, std::int64_t ahora);

// Greedy split over the media in order, each up to its "disponible" (cut to
// whole pesos); what they cannot cover stays unassigned.
std::vector<std::int64_t> repartirReembolso(std::int64_t reembolso, const std::vector<Json>& medios);

// How the seller recognises a stored return: "Devolución por " and the sum
// of its refunds.
QString describirDevolucion(const Json& cuerpo);

// The wizard's state and main action; the view only shows it.
class ControladorDevolucion : public QObject {
    Q_OBJECT
public:
    // Fails with "La venta ya se devolvió por completo." when no line is
    // returnable.
    ControladorDevolucion(Json comprobante, bool total, QObject* padre = nullptr);

    bool total() const { return _total; }
    const std::vector<Json>& lineas() const { return _lineas; }
    const std::vector<Json>& medios() const { return _medios; }
    // "disponible" of a returnable line, at most six decimals.
    QString disponible(std::size_t linea) const;

    std::vector<QString> cantidades;
    std::vector<QString> montos;  // empty until step 1 fills it
    QString motivo;
    bool reponer = true;

    bool segundoPaso() const { return _segundoPaso; }
    const std::optional<QString>& error() const { return _error; }
    std::int64_t reembolso() const { return _reembolso; }
    // Rule of a line's quantity field, and of a medium's amount field.
    void validarCantidad(std::size_t linea, const QString& texto) const;
    void validarMonto(std::size_t medio, const QString& texto) const;

    // The main action once the view validated the step's fields: step 1
    // moves on; step 2 answers the return body. A refused value sets
    // `error` and changes nothing else.
    std::optional<Json> avanzar();
    void atras();
    void setError(std::optional<QString> error);

signals:
    // The step changed: the view builds fresh fields.
    void pasoCambiado();
    void errorCambiado();

private:
    void _irA(bool segundo);
    Json _maximo(std::size_t linea) const;
    Json _tope(std::size_t medio) const;

    Json _venta;
    bool _total;
    std::vector<Json> _lineas;
    std::vector<Json> _medios;
    std::vector<Json> _solicitadas;
    std::int64_t _reembolso = 0;
    bool _segundoPaso = false;
    std::optional<QString> _error;
};

// Opens the wizard; the `SolicitudDevolucion` or none when cancelled.
QCoro::Task<std::optional<Json>> elegirDevolucion(QWidget* contexto, Json comprobante, bool total,
                                                  Reloj* reloj = nullptr);

}  // namespace quindora
