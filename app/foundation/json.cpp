/*
 * Parses JSON text with bounded nesting, looks up members without throwing when they are absent,
 * and renders values as plain text, textoValor leaving numbers to textoNumero.
 */
#include "json.h"

#include "errores.h"

#include <array>
#include <charconv>
#include <cmath>

namespace quindora {

std::string textoNumero(const Json& valor) {
    // Tested first because is_number_integer also accepts unsigned values, and one above the int64
    // maximum would turn negative.
    if (valor.is_number_unsigned()) return std::to_string(valor.get<std::uint64_t>());
    if (valor.is_number_integer()) return std::to_string(valor.get<std::int64_t>());
    if (!valor.is_number_float()) return {};
    const double d = valor.get<double>();
    if (!std::isfinite(d)) return "0";
    // Fixed notation with the shortest digits that read back to the same double.
    std::array<char, 400> buf{};
    auto [fin, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    std::string texto(buf.data(), fin);
    if (texto == "-0") texto = "0";
    return texto;
}

std::string textoValor(const Json& valor) {
    // Returned bare, since dump would add quotes and escapes.
    if (valor.is_string()) return valor.get<std::string>();
    if (valor.is_number()) return textoNumero(valor);
    return valor.dump();
}

// The reference points into `objeto` or at a shared null, so `objeto` must outlive it; a missing
// member and a null one look alike.
const Json& miembro(const Json& objeto, const char* clave) {
    static const Json nulo;
    if (!objeto.is_object()) return nulo;
    const auto it = objeto.find(clave);
    return it == objeto.end() ? nulo : *it;
}

Json leerJson(std::string_view texto) {
    // Outside input: deeper nesting than any record needs is refused.
    const auto profundidad = [](int nivel, Json::parse_event_t evento, Json&) {
        // The root is level 0: with a limit of 3, a fourth nested container throws.
        if ((evento == Json::parse_event_t::object_start || evento == Json::parse_event_t::array_start) &&
            nivel >= profundidadMaximaJson)
            throw ErrorFormato("JSON demasiado anidado");
        return true;
    };
    try {
        return Json::parse(texto, profundidad);
    } catch (const Json::parse_error&) {
        throw ErrorFormato("JSON inválido");
    }
}

}  // namespace quindora
