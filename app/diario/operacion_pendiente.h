// At-most-once writes kept in the keychain until the back office answers:
// what happens to a stored entry after a failed send, how a stored entry is
// read back and how it is named to the seller. One place, so every journal
// of the register (cash movements, returns, the sale capture) decides alike.
#pragma once

#include "nucleo/json.h"

#include <QString>
#include <cstdint>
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
// object, or its body could not be read at all. It is a registration like any
// 2xx: the journal confirms it.
bool esRespuestaInesperada(std::exception_ptr fallo);

// Marks an entry that identical resends can never settle ("operacion_distinta"):
// from then on the recovery question also offers to discard it.
QString claveDistinta(const QString& clave);
// The mark's value for that failure.
QString marcaSinReenvio(std::exception_ptr fallo);
// Why, for the seller, from the mark's value; none for a mark that no longer
// stops a resend (an unreadable 2xx, marked so by earlier versions: resending
// it confirms it).
std::optional<QString> motivoSinReenvio(const QString& marca);

// The stored text as a JSON object; none when it is not one (such an entry
// is dropped rather than blocking its kind of operation).
std::optional<Json> leerPendiente(const QString& texto);

// The sum of a stored body's "pagos" "importe"s (integers only), saturated:
// the values come from the keychain.
std::int64_t sumaPagos(const Json& cuerpo);

}  // namespace quindora
