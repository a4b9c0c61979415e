// Small helpers every screen uses on the back office's JSON.
#pragma once

#include "json.h"

#include <QString>
#include <limits>
#include <vector>

namespace quindora {

// Random version-4 UUID, lower case 8-4-4-4-12, from the OS's secure source.
QString nuevoId();

// Any JSON value read as a number: numbers unchanged, numeric text parsed,
// anything else the integer 0.
Json numero(const Json& valor);

// Whole pesos with "." thousands and the "$ " prefix; halves away from zero.
QString pesos(const Json& valor);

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
