// The register's client for the back office's restaurant functions (plan,
// order lists, one order, table opening, rounds, take-away orders and the
// bodiless steps on orders), the order helpers the screens share, and the
// keychain entries under "restaurante/" that keep at-most-once writes until
// the back office has answered them.
#pragma once

#include "red/sesion_caja.h"
#include "diario/operacion_pendiente.h"
#include "nucleo/json.h"
#include "nucleo/valores.h"
#include "venta/venta.h"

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
    // before the POST, kept or dropped by the answer).
    QCoro::Task<> guardarAbono(QString atencionId, Json abono);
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
    QCoro::Task<bool> _cobrar(QWidget* contexto, AtencionRestaurante atencion, std::int64_t total,
                              std::vector<Json> abonos);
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

// One stored at-most-once write and how each answer ends it.
struct RegistroRestaurante {
    QString clave;
    Json valor;  // written before the send
    // After a definitive refusal other than "operacion_distinta": none drops
    // the entry, a value replaces it (a round goes back to editable).
    std::optional<Json> trasRechazo;
    // "operacion_distinta" drops it too (a table opening); otherwise the entry
    // stays, marked so the seller can discard it.
    bool distintaBorra = false;
};

RegistroRestaurante registroApertura(const QString& turno, const QString& mesaId, AperturaMesa apertura);
// `borrador`: the round's saved sale; stored with "enviando" true while sent.
RegistroRestaurante registroRonda(const QString& turno, const QString& vendedorId, const QString& atencionId,
                                  Json borrador);
RegistroRestaurante registroAbono(const QString& atencionId, Json abono);

// Writes and awaits the entry, runs `envio`, then deletes, rewrites or keeps
// the entry by the outcome. The failure always reaches the caller.
QCoro::Task<Json> enviarRegistrado(std::shared_ptr<AlmacenSeguro> almacen, RegistroRestaurante registro,
                                   std::function<QCoro::Task<Json>()> envio);
// Why identical resends can never settle the entry ("operacion_distinta", or
// a 2xx answer that is not the expected object); none when they still may.
QCoro::Task<std::optional<QString>> registroDistinto(std::shared_ptr<AlmacenSeguro> almacen, QString clave);
// The seller's discard after confirming: the entry and its mark go.
QCoro::Task<> descartarRegistro(std::shared_ptr<AlmacenSeguro> almacen, QString clave);

}  // namespace quindora
