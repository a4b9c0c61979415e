// Small helpers every screen uses on the back office's JSON.
#pragma once

#include "json.h"

#include <QString>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace quindora {

// Random version-4 UUID, lower case 8-4-4-4-12, from the OS's secure source.
QString nuevoId();

// Any JSON value read as a number: numbers unchanged, numeric text parsed,
// anything else the integer 0.
Json numero(const Json& valor);

// Whole pesos with "." thousands and the "$ " prefix; halves away from zero.
QString pesos(const Json& valor);

// The text form of a record's field (textoValor): null and a missing key give "".
QString textoCampo(const Json& valor);
// The member `clave` of a record as text; none when it is missing or null.
std::optional<QString> textoMiembro(const Json& registro, const char* clave);
// A flag of a back-office record counts only when it is exactly true.
bool bandera(const Json& registro, const char* clave);

// `numero` of a value as a 64-bit integer: integers as they are, decimals cut
// to their whole part (toward zero) or rounded (halves away from zero); past
// the 64-bit range the nearest bound, and 0 for what is not a finite number.
std::int64_t enteroTruncado(const Json& valor);
std::int64_t enteroRedondeado(const Json& valor);

// Amounts in 64 bits that stop at the bounds instead of wrapping around.
std::int64_t sumarSaturado(std::int64_t a, std::int64_t b);
std::int64_t restarSaturado(std::int64_t a, std::int64_t b);
std::int64_t multiplicarSaturado(std::int64_t a, std::int64_t b);
// a − b of two values read with `numero`: an exact integer while both are
// signed integers and the difference fits, else the difference of decimals.
Json restaNumeros(const Json& a, const Json& b);

// A JSON list read as a list of objects; null gives an empty list.
// Throws ErrorTipo for a non-list or a non-object element. With `maximo`,
// only the first `maximo` elements are read and the rest is ignored (a page
// shows no more rows than it asked for, however long the answer).
std::vector<Json> objetos(const Json& valor, std::size_t maximo = std::numeric_limits<std::size_t>::max());

// User-perceived characters (grapheme clusters): how many a text has, and
// its first `cantidad` of them, never cutting inside one.
int caracteres(const QString& texto);
QString primerosCaracteres(const QString& texto, int cantidad);

}  // namespace quindora
