// The register's client for the back office's restaurant functions (plan,
// order lists, one order, table opening, rounds, take-away orders and the
// bodiless steps on orders), the order helpers the screens share, and the
// keychain entries under "restaurante/" that keep at-most-once writes until
// the back office has answered them.
#pragma once

#include "red/sesion_caja.h"
#include "diario/diario.h"
#include "diario/operacion_pendiente.h"
#include "nucleo/json.h"
#include "nucleo/valores.h"
#include "venta/venta.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace quindora {

class AlmacenSeguro;
class ApiCaja;

// Records the restaurant exchanges with the back office; JSON maps as they
// arrive (keys not listed are ignored where read).
using PlanoRestaurante = Json;     // "salones", "mesas"
using AtencionRestaurante = Json;  // one order with "lineas" and "abonos"
using LineaRestaurante = Json;     // "comandaId", "linea", "estado", …
using AperturaMesa = Json;         // stored: "id", "comensales"

// Stateless: a new one for each screen build and each take-away send.
class RestaurantePOS {
public:
    RestaurantePOS(ApiCaja* api, SesionCaja sesion);

    ApiCaja* api() const { return _api; }
    const SesionCaja& sesion() const { return _sesion; }
    // The open shift's id (sesion["turno"]["id"]).
    QString turno() const;

    QCoro::Task<PlanoRestaurante> plano();
    // vista: "retiros", "entregados" or "cuentas"; tipo: "todos", "mesa" or
    // "retiro"; q already trimmed. Always the four parameters, in this order.
    QCoro::Task<Json> listado(QString vista, QString tipo, QString q, int pagina);
    QCoro::Task<AtencionRestaurante> detalle(QString id);
    QCoro::Task<AtencionRestaurante> abrirMesa(QString id, QString mesaId, std::int64_t comensales);
    QCoro::Task<> enviarRonda(QString atencionId, Venta venta);
    QCoro::Task<AtencionRestaurante> enviarRetiro(Venta venta);
    QCoro::Task<> entregarLinea(LineaRestaurante linea);
    QCoro::Task<> pedirCuenta(QString id);
    QCoro::Task<> cerrarMesaVacia(QString id);
    QCoro::Task<> entregarRetiro(QString id);
    // Registers a payment on account through its keychain entry (written
    // before the POST, kept or dropped by the answer). A registered payment
    // whose answer cannot be read is told through `avisar`.
    QCoro::Task<> guardarAbono(QString atencionId, Json abono);
    // A notice on the calling screen; none: not shown.
    std::function<void(QString)> avisar;
    // One payment on account, from a stored one or the seller's dialogs; true
    // when something was registered, sent again or a debit attempt closed;
    // false when the seller cancelled or `contexto` stopped being shown.
    QCoro::Task<bool> cobrarCuenta(QWidget* contexto, AtencionRestaurante atencion);

    // "restaurante/atenciones/" + the id as one path segment.
    static QString ruta(const QString& id);

    // Bodies, exactly as sent.
    static Json cuerpoRonda(const Venta& venta, const QString& turno);
    static Json cuerpoRetiro(const Venta& venta, const QString& turno);
    static Json cuerpoApertura(const QString& id, const QString& turno, const QString& mesaId,
                               std::int64_t comensales);

private:
    QCoro::Task<> _cambiar(QString id, QString paso);
    // The payment on account, step by step: a stored payment, a pending
    // debit, the medium, the amounts form, the send (or the debit).
    QCoro::Task<bool> _cobrar(QWidget* contexto, AtencionRestaurante atencion, std::int64_t total,
                              std::vector<Json> abonos);
    struct MedioAbono {
        QString id;
        bool maquina;  // a card machine: the payment is a debit to verify
    };
    // Each step: none goes on to the next one, a value is _cobrar's result.
    QCoro::Task<std::optional<bool>> _recuperarAbono(QPointer<QWidget> donde, AtencionRestaurante atencion,
                                                     std::vector<Json> abonos);
    QCoro::Task<std::optional<bool>> _debitoPendiente(QPointer<QWidget> donde, QString destino);
    QCoro::Task<std::optional<MedioAbono>> _elegirMedio(QPointer<QWidget> donde);
    QCoro::Task<std::optional<Json>> _formularioAbono(QPointer<QWidget> donde, AtencionRestaurante atencion,
                                                     std::int64_t total, std::vector<Json> abonos, MedioAbono medio);
    QCoro::Task<bool> _registrarAbono(QPointer<QWidget> donde, QString id, Json abono, bool maquina);
    QCoro::Task<bool> _verificar(QWidget* contexto, QString ruta, Json debito);

    ApiCaja* _api;
    SesionCaja _sesion;
};

// --- Order helpers ---------------------------------------------------------

// The table's name, else "Retiro " + the take-away number.
QString nombrePedido(const Json& atencion);
// The text of a line state; "" for an unknown one.
QString estadoComanda(const Json& estado);
// The order's lines without the cancelled ones.
std::vector<Json> lineasVigentes(const Json& atencion);
// Σ numero(fila[clave]) each truncated to an integer.
std::int64_t sumaRestaurante(const std::vector<Json>& filas, const char* clave);
std::int64_t consumoRestaurante(const Json& atencion);

// --- Keychain entries --------------------------------------------------------

// Each id is one percent-encoded part, so no id can reach another entry's key.
QString claveApertura(const QString& turno, const QString& mesaId);
QString claveRonda(const QString& turno, const QString& vendedorId, const QString& atencionId);
QString claveAbono(const QString& atencionId);

// The journal entries of the restaurant (see diario/diario.h): each kind's
// key and how a refusal ends it; the caller adds the request.
AsientoDiario registroApertura(const QString& turno, const QString& mesaId, AperturaMesa apertura);
// `borrador`: the round's saved sale; stored with "enviando" true while sent,
// and back to editable after a definitive refusal.
AsientoDiario registroRonda(const QString& turno, const QString& vendedorId, const QString& atencionId,
                            Json borrador);
AsientoDiario registroAbono(const QString& atencionId, Json abono);

}  // namespace quindora
