#include "json.h"

#include "errores.h"

#include <array>
#include <charconv>
#include <cmath>

namespace quindora {

std::string textoNumero(const Json& valor) {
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
    if (valor.is_string()) return valor.get<std::string>();
    if (valor.is_number()) return textoNumero(valor);
    return valor.dump();
}

const Json& miembro(const Json& objeto, const char* clave) {
    static const Json nulo;
    if (!objeto.is_object()) return nulo;
    const auto it = objeto.find(clave);
    return it == objeto.end() ? nulo : *it;
}

namespace {

// Counted before parsing, outside strings: for any text the parser accepts
// this is exactly its nesting depth, and the scan itself needs no stack.
bool dentroDelTope(std::string_view texto) {
    int nivel = 0;
    bool enTexto = false;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (enTexto) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                enTexto = false;
        } else if (c == '"') {
            enTexto = true;
        } else if (c == '[' || c == '{') {
            if (++nivel > profundidadMaximaJson) return false;
        } else if (c == ']' || c == '}') {
            --nivel;
        }
    }
    return true;
}

}  // namespace

bool conMarcaDeOrden(std::string_view texto) { return texto.starts_with("\xEF\xBB\xBF"); }

Json leerJson(std::string_view texto) {
    // The JSON library would skip it silently.
    if (conMarcaDeOrden(texto)) throw ErrorFormato("JSON inválido");
    if (!dentroDelTope(texto)) throw ErrorFormato("JSON con demasiados niveles anidados");
    try {
        return Json::parse(texto);
    } catch (const Json::exception&) {
        // Syntax faults, and numbers too large for a double ("1e400").
        throw ErrorFormato("JSON inválido");
    }
}

}  // namespace quindora
