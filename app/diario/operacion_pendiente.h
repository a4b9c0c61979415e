// At-most-once writes kept in the keychain until the back office answers:
// what happens to a stored entry after a failed send, how a stored entry is
// read back and how it is named to the seller. One place, so every journal
// of the register (cash movements, returns, the sale capture) decides alike.
#pragma once

#include "nucleo/json.h"

#include <QString>
#include <exception>
#include <optional>

namespace quindora {

enum class DestinoPendiente {
    Conservar,  // a retry may still succeed: resend the same bytes later
    Borrar,     // refused for good: the entry goes
};

// Network failures, time-outs, 5xx, 401, 429 and "operacion_distinta" keep
// the entry; any other definitive refusal (4xx) drops it.
DestinoPendiente destinoTrasFallo(std::exception_ptr fallo);

// The back office holds another operation under this id: identical resends
// can never succeed, so the seller must be able to discard the entry.
bool esOperacionDistinta(std::exception_ptr fallo);

// The back office took the request (2xx) but its answer is not the expected
// object: resending the same bytes gets the same answer.
bool esRespuestaInesperada(std::exception_ptr fallo);

// Either of the two above: the entry stays, but only the seller can end it,
// by discarding it after a confirmation.
bool sinReenvioPosible(std::exception_ptr fallo);

// Marks an entry that identical resends can never settle: from then on the
// recovery question also offers to discard it. The mark's value says why
// (marcaSinReenvio); marks written as "1" read as "operacion_distinta".
QString claveDistinta(const QString& clave);
QString marcaSinReenvio(std::exception_ptr fallo);
// Why, for the seller, from the mark's value: "el back office tiene otra
// operación con esta referencia" or the unreadable-answer reason.
QString motivoSinReenvio(const QString& marca);

// The stored text as a JSON object; none when it is not one (such an entry
// is dropped rather than blocking its kind of operation).
std::optional<Json> leerPendiente(const QString& texto);

// How the seller recognises the entry: its type and amount ("Retiro de
// efectivo por $ 5.000", "Venta por $ 12.000"), from the route and the body.
QString describirPendiente(const QString& ruta, const Json& cuerpo);

}  // namespace quindora
