/*
 * Turns restaurant actions into API requests and builds the journal entries for openings, rounds
 * and payments. The cuerpo functions shape the bodies, with the shift id read from the session,
 * and each id placed in a path or a key passes through parte. Most methods await one request and
 * return or drop its answer. guardarAbono instead hands its request to enviarAsiento inside an
 * entry from registroAbono, so that the payment is tied to a storage key. The opening and round
 * entries are only built here, and sending them is up to their caller.
 */
#include "restaurante.h"

#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "nucleo/codificacion.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <cmath>

namespace quindora {

namespace {

// Request paths and storage keys both build on this, so changing the encoding also changes the
// keys under which entries are looked up.
QString parte(const QString& id) { return QString::fromLatin1(segmento(id)); }

}  // namespace

RestaurantePOS::RestaurantePOS(ApiCaja* api, SesionCaja sesion) : _api(api), _sesion(std::move(sesion)) {}

QString RestaurantePOS::turno() const { return textoCampo(miembro(miembro(_sesion, "turno"), "id")); }

QString RestaurantePOS::ruta(const QString& id) { return QStringLiteral("restaurante/atenciones/") + parte(id); }

// The id is the sale's own, so sending the same Venta again repeats the same id. Of the prepared
// sale only the lines are used; the shift serves to prepare it and isn't part of this body.
Json RestaurantePOS::cuerpoRonda(const Venta& venta, const QString& turno) {
    const VentaPreparada preparada = venta.preparar(turno);
    return Json{{"id", venta.id.toStdString()}, {"lineas", miembro(preparada, "lineas")}};
}

Json RestaurantePOS::cuerpoRetiro(const Venta& venta, const QString& turno) {
    Json cuerpo = cuerpoRonda(venta, turno);
    cuerpo["turnoId"] = turno.toStdString();
    // Without a reference the key is left out altogether, not sent as an empty string.
    if (!venta.referencia.isEmpty()) cuerpo["referencia"] = venta.referencia.toStdString();
    return cuerpo;
}

// The id comes from the caller and isn't generated here, so a repeated opening can carry the same
// one.
Json RestaurantePOS::cuerpoApertura(const QString& id, const QString& turno, const QString& mesaId,
                                    std::int64_t comensales) {
    return Json{{"id", id.toStdString()},
                {"turnoId", turno.toStdString()},
                {"mesaId", mesaId.toStdString()},
                {"comensales", comensales}};
}

QCoro::Task<PlanoRestaurante> RestaurantePOS::plano() {
    // The pointer is copied to a local, and nothing after the wait reads a member, so the object
    // itself isn't needed once the request is under way.
    ApiCaja* api = _api;
    auto tarea = api->datos(QStringLiteral("restaurante/plano"));
    Json r = co_await std::move(tarea);
    co_return r;
}

// The filters and the page number go out as given, so choosing valid ones is up to the caller.
QCoro::Task<Json> RestaurantePOS::listado(QString vista, QString tipo, QString q, int pagina) {
    ApiCaja* api = _api;
    const QString ruta = QStringLiteral("restaurante/atenciones?") +
                         QString::fromLatin1(consulta({{QStringLiteral("vista"), vista},
                                                       {QStringLiteral("tipo"), tipo},
                                                       {QStringLiteral("q"), q},
                                                       {QStringLiteral("pagina"), QString::number(pagina)}}));
    auto tarea = api->datos(ruta);
    Json r = co_await std::move(tarea);
    co_return r;
}

QCoro::Task<AtencionRestaurante> RestaurantePOS::detalle(QString id) {
    ApiCaja* api = _api;
    auto tarea = api->datos(ruta(id));
    Json r = co_await std::move(tarea);
    co_return r;
}

QCoro::Task<AtencionRestaurante> RestaurantePOS::abrirMesa(QString id, QString mesaId, std::int64_t comensales) {
    ApiCaja* api = _api;
    // The new id travels in the body, not in the path, because the request goes to the collection;
    // later steps address the same id through ruta.
    std::optional<Json> cuerpo = cuerpoApertura(id, turno(), mesaId, comensales);
    auto tarea = api->datos(QStringLiteral("restaurante/atenciones"), QStringLiteral("POST"), std::move(cuerpo));
    Json r = co_await std::move(tarea);
    co_return r;
}

QCoro::Task<> RestaurantePOS::enviarRonda(QString atencionId, Venta venta) {
    ApiCaja* api = _api;
    std::optional<Json> cuerpo = cuerpoRonda(venta, turno());
    auto tarea = api->datos(ruta(atencionId) + QStringLiteral("/comandas"), QStringLiteral("POST"), std::move(cuerpo));
    co_await std::move(tarea);
}

QCoro::Task<AtencionRestaurante> RestaurantePOS::enviarRetiro(Venta venta) {
    ApiCaja* api = _api;
    std::optional<Json> cuerpo = cuerpoRetiro(venta, turno());
    auto tarea = api->datos(QStringLiteral("restaurante/retiro"), QStringLiteral("POST"), std::move(cuerpo));
    Json r = co_await std::move(tarea);
    co_return r;
}

QCoro::Task<> RestaurantePOS::entregarLinea(LineaRestaurante linea) {
    ApiCaja* api = _api;
    // A line is addressed by its comanda and its own number: comandaId c7 and linea 2 give
    // restaurante/comandas/c7/2/entrega. This local hides the method ruta, which builds paths
    // under atenciones instead.
    const QString ruta = QStringLiteral("restaurante/comandas/") + parte(textoCampo(miembro(linea, "comandaId"))) +
                         QLatin1Char('/') + parte(textoCampo(miembro(linea, "linea"))) +
                         QStringLiteral("/entrega");
    auto tarea = api->datos(ruta, QStringLiteral("PUT"));
    co_await std::move(tarea);
}

QCoro::Task<> RestaurantePOS::pedirCuenta(QString id) { return _cambiar(std::move(id), QStringLiteral("precuenta")); }
QCoro::Task<> RestaurantePOS::cerrarMesaVacia(QString id) { return _cambiar(std::move(id), QStringLiteral("cierre")); }
QCoro::Task<> RestaurantePOS::entregarRetiro(QString id) { return _cambiar(std::move(id), QStringLiteral("entrega")); }

// The three steps above differ only in the last piece of the path, and none sends a body. For id
// a1, pedirCuenta becomes a PUT to restaurante/atenciones/a1/precuenta.
QCoro::Task<> RestaurantePOS::_cambiar(QString id, QString paso) {
    ApiCaja* api = _api;
    auto tarea = api->datos(ruta(id) + QLatin1Char('/') + paso, QStringLiteral("PUT"));
    co_await std::move(tarea);
}

QCoro::Task<> RestaurantePOS::guardarAbono(QString atencionId, Json abono) {
    ApiCaja* api = _api;
    const QString destino = ruta(atencionId) + QStringLiteral("/abonos");
    // The entry holds the same payment that enviar posts, so what is stored and what is sent can't
    // differ.
    AsientoDiario asiento = registroAbono(atencionId, abono);
    // Everything is captured by value, so the entry doesn't refer back to this object. The body is
    // copied afresh at each call, which lets enviar run again with the same payment.
    asiento.enviar = [api, destino, abono]() -> QCoro::Task<Json> {
        std::optional<Json> cuerpo = abono;
        return api->datos(destino, QStringLiteral("POST"), std::move(cuerpo));
    };
    auto tarea = enviarAsiento(api->almacen(), std::move(asiento));
    const EnvioAsiento enviado = co_await std::move(tarea);
    // An unreadable answer still counts as a registered payment: the user gets a notice, not an
    // error, and only if avisar has been set. Exceptions from the sending pass to the caller.
    if (enviado.ilegible() && avisar)
        avisar(QStringLiteral("Abono registrado. ") + QString::fromUtf8(textoRespuestaIlegible));
}

// --- Keychain entries ------------------------------------------------------------------------

QString claveApertura(const QString& turno, const QString& mesaId) {
    // One key per table and shift: shift t1 and table m4 give restaurante/t1/mesa/m4/apertura.
    return QStringLiteral("restaurante/") + parte(turno) + QStringLiteral("/mesa/") + parte(mesaId) +
           QStringLiteral("/apertura");
}

// The seller is part of the key, so two sellers adding to the same atencion in one shift keep
// separate drafts.
QString claveRonda(const QString& turno, const QString& vendedorId, const QString& atencionId) {
    return QStringLiteral("restaurante/") + parte(turno) + QLatin1Char('/') + parte(vendedorId) + QLatin1Char('/') +
           parte(atencionId) + QStringLiteral("/ronda");
}

// Neither shift nor seller is in this key, so a payment entry can be found again from another
// shift. It also means one entry per atencion at a time.
QString claveAbono(const QString& atencionId) {
    return QStringLiteral("restaurante/") + parte(atencionId) + QStringLiteral("/abono");
}

AsientoDiario registroApertura(const QString& turno, const QString& mesaId, AperturaMesa apertura) {
    AsientoDiario asiento{claveApertura(turno, mesaId), std::move(apertura)};
    // Another opening under this id: the stored one is stale, the table is opened anew.
    asiento.distintaBorra = true;
    return asiento;
}

AsientoDiario registroRonda(const QString& turno, const QString& vendedorId, const QString& atencionId,
                            Json borrador) {
    // Two versions of the draft are made: the entry holds the one marked as being sent, and
    // trasRechazo holds the one marked false for use after a rejection. Any enviando value the
    // caller passed is overwritten in both.
    Json enviando = borrador;
    enviando["enviando"] = true;
    borrador["enviando"] = false;
    AsientoDiario asiento{claveRonda(turno, vendedorId, atencionId), std::move(enviando)};
    asiento.trasRechazo = std::move(borrador);
    return asiento;
}

// The entry comes without enviar; guardarAbono fills it in before sending.
AsientoDiario registroAbono(const QString& atencionId, Json abono) {
    return AsientoDiario{claveAbono(atencionId), std::move(abono)};
}

}  // namespace quindora
