/*
 * Decodes UTF-8 by hand to replace invalid bytes, validate text and trim Unicode white space, and
 * turns system error codes into Fallo. The three text functions step through their input with
 * secuencia, which either measures a valid sequence or tells how many bytes to skip. Nothing is
 * shared between calls.
 */
#include "texto.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "fallo.h"

namespace quindora::impresion {

std::string descripcionSistema(int codigo) { return std::strerror(codigo); }

void fallarSistema(int codigo) { throw Fallo(descripcionSistema(codigo)); }

namespace {

// Length of the valid sequence at `i`, or 0 with `consumidos` set to the bytes
// that belong to the invalid part (at least 1).
std::size_t secuencia(std::string_view s, std::size_t i, std::size_t& consumidos) {
    const auto b = static_cast<unsigned char>(s[i]);
    consumidos = 1;
    if (b < 0x80) return 1;
    std::size_t largo;
    unsigned char bajo = 0x80, alto = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
        largo = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        largo = 3;
        // The second byte has a narrower range after some lead bytes: 0xE0 and 0xF0 exclude
        // overlong forms, 0xED excludes surrogates, and 0xF4 excludes values above U+10FFFF.
        if (b == 0xE0) bajo = 0xA0;
        if (b == 0xED) alto = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        largo = 4;
        if (b == 0xF0) bajo = 0x90;
        if (b == 0xF4) alto = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < largo; ++k) {
        if (i + k >= s.size()) {
            consumidos = k;
            return 0;
        }
        const auto c = static_cast<unsigned char>(s[i + k]);
        const unsigned char min = k == 1 ? bajo : 0x80;
        const unsigned char max = k == 1 ? alto : 0xBF;
        if (c < min || c > max) {
            // The k bytes accepted so far form the invalid part, and the offending byte is
            // examined again as a new start: E2 82 41 consumes two bytes and keeps the "A".
            consumidos = k;
            return 0;
        }
    }
    return largo;
}

std::uint32_t puntoEn(std::string_view s, std::size_t i, std::size_t largo) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (largo == 1) return b;
    // The shift leaves the lead byte's payload bits: for largo 3 the mask is 0x0F, so E2 82 AC
    // yields 2, then 130, then 8364, which is U+20AC. The sequence must already have passed
    // secuencia.
    std::uint32_t cp = b & (0x7F >> largo);
    for (std::size_t k = 1; k < largo; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

bool esBlanco(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string utf8Perdida(std::string_view bytes) {
    std::string salida;
    salida.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumidos;
        const auto largo = secuencia(bytes, i, consumidos);
        if (largo) {
            salida.append(bytes.substr(i, largo));
            i += largo;
        } else {
            salida.append("\xEF\xBF\xBD");
            // consumidos is at least 1, so the loop always advances.
            i += consumidos;
        }
    }
    return salida;
}

bool esUtf8Valido(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumidos;
        const auto largo = secuencia(bytes, i, consumidos);
        if (!largo) return false;
        i += largo;
    }
    return true;
}

std::string recortar(std::string_view texto) {
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        std::size_t consumidos;
        const auto largo = secuencia(texto, inicio, consumidos);
        // An invalid sequence ends the trimming and stays in the text.
        if (!largo || !esBlanco(puntoEn(texto, inicio, largo))) break;
        inicio += largo;
    }
    std::size_t fin = texto.size();
    while (fin > inicio) {
        // Walk back to the start of the last code point.
        std::size_t p = fin - 1;
        while (p > inicio && (static_cast<unsigned char>(texto[p]) & 0xC0) == 0x80) --p;
        std::size_t consumidos;
        const auto largo = secuencia(texto, p, consumidos);
        // The bytes from p to fin must be exactly one valid sequence; stray continuation bytes
        // give another length and stop the trimming.
        if (largo != fin - p || !esBlanco(puntoEn(texto, p, largo))) break;
        fin = p;
    }
    return std::string(texto.substr(inicio, fin - inicio));
}

}  // namespace quindora::impresion
