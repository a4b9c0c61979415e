// At-most-once writes kept in the keychain until the back office answers:
// what happens to a stored entry after a failed send, how a stored entry is
// read back and how it is named to the seller. One place, so every journal
// of the register (cash movements, returns, the sale capture) decides alike.
#pragma once

#include "foundation/json.h"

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

// Marks an entry the back office refused with "operacion_distinta": from then
// on the recovery question also offers to discard it.
QString claveDistinta(const QString& clave);

// The stored text as a JSON object; none when it is not one (such an entry
// is dropped rather than blocking its kind of operation).
std::optional<Json> leerPendiente(const QString& texto);

// How the seller recognises the entry: its type and amount ("Retiro de
// efectivo por $ 5.000", "Venta por $ 12.000"), from the route and the body.
QString describirPendiente(const QString& ruta, const Json& cuerpo);

}  // namespace quindora
