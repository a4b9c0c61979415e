// JSON type for back-office records: keeps key order, integers apart from
// decimals and top-level scalars, so stored bodies are resent byte for byte.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quindora {

using Json = nlohmann::ordered_json;

// Text form of a JSON number: integers as plain digits, decimals in the
// shortest round-trip form without exponent. Non-numbers give "".
std::string textoNumero(const Json& valor);

// Text form of any JSON value as the back office's fields are read:
// a string unchanged, a number via textoNumero, anything else its JSON dump.
std::string textoValor(const Json& valor);

// The member `clave` of an object, or null when the value is not an object
// or lacks it (reading back-office records never throws).
const Json& miembro(const Json& objeto, const char* clave);

// Deepest nesting of arrays and objects that leerJson accepts (the print
// agent reads with the same cap). Deeper values would overflow the stack in
// the recursive dump, copy and comparison of the JSON library.
inline constexpr int profundidadMaximaJson = 128;

// Strict UTF-8 for every JSON text read from outside (answers, manifest,
// packages, the agent's answers, stored values): a byte order mark is no part
// of it, so a text that starts with one is refused, as the agent does.
bool conMarcaDeOrden(std::string_view texto);

// Strict parse: throws ErrorFormato on invalid JSON (a leading byte order
// mark included) and on JSON nested more than profundidadMaximaJson levels.
Json leerJson(std::string_view texto);

}  // namespace quindora
