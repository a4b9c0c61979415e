// Small helpers every screen uses on the back office's JSON.
#pragma once

#include "json.h"

#include <QString>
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
// Throws ErrorTipo for a non-list or a non-object element.
std::vector<Json> objetos(const Json& valor);

// User-perceived characters (grapheme clusters): how many a text has, and
// its first `cantidad` of them, never cutting inside one.
int caracteres(const QString& texto);
QString primerosCaracteres(const QString& texto, int cantidad);

}  // namespace quindora
