// Imágenes de productos: GET /pos/imagen. Ver rutas_imagenes.h.
#include "rutas_imagenes.h"

#include "backoffice_prueba.h"

#include <array>
#include <cmath>

namespace quindora::prueba {

namespace {

// CRC-32 of datos from index desde to the end. The table is built once, on the first call; the
// initial and final inversions are part of the checksum PNG expects.
std::uint32_t crc32(const std::string& datos, std::size_t desde) {
    static const auto tabla = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = desde; i < datos.size(); ++i) c = tabla[(c ^ std::uint8_t(datos[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG and the zlib trailer require: 640 (0x280) is appended as 00
// 00 02 80.
void agregar32(std::string& s, std::uint32_t v) {
    for (int desplazamiento : {24, 16, 8, 0}) s.push_back(char((v >> desplazamiento) & 0xFF));
}

// The length counts only datos, while the CRC also covers the type, so inicio is taken after the
// length is written.
void trozo(std::string& png, const char* tipo, const std::string& datos) {
    agregar32(png, std::uint32_t(datos.size()));
    const std::size_t inicio = png.size();
    png.append(tipo, 4);
    png += datos;
    agregar32(png, crc32(png, inicio));
}

// zlib con bloques "stored": basta para un PNG válido y no necesita zlib.
std::string zlibSinComprimir(const std::string& datos) {
    std::string z = "\x78\x01";
    std::size_t pos = 0;
    // A do-while, so empty input still yields one final block. The length field has 16 bits, hence
    // the limit: the 922080 bytes of a 640 × 480 image take 14 full blocks and a last one of 4590.
    do {
        const std::size_t largo = std::min<std::size_t>(65535, datos.size() - pos);
        const bool ultimo = pos + largo == datos.size();
        z.push_back(char(ultimo ? 1 : 0));
        // Length and its complement go low byte first, unlike the checksum below: 27744 (0x6C60)
        // gives 60 6C 9F 93.
        z.push_back(char(largo & 0xFF));
        z.push_back(char(largo >> 8));
        z.push_back(char(~largo & 0xFF));
        z.push_back(char((~largo >> 8) & 0xFF));
        z.append(datos, pos, largo);
        pos += largo;
    } while (pos < datos.size());
    std::uint32_t a = 1, b = 0;
    // Adler-32 of the uncompressed bytes; reducing at each step keeps both sums within 16 bits, so
    // they pack into one word.
    for (unsigned char c : datos) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    agregar32(z, (b << 16) | a);
    return z;
}

// Hashes the text with FNV-1a, so equal text gives equal colour; each channel ends up between 60
// and 187.
std::uint32_t colorDe(const std::string& texto) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : texto) h = (h ^ c) * 16777619u;
    // Tonos medios: ni muy claros ni muy oscuros.
    const std::uint32_t r = 60 + (h & 0x7F), g = 60 + ((h >> 8) & 0x7F), bl = 60 + ((h >> 16) & 0x7F);
    return (r << 16) | (g << 8) | bl;
}

}  // namespace

std::string pngPrueba(int ancho, int alto, std::uint32_t color) {
    const int r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    std::string filas;
    filas.reserve(std::size_t(alto) * (std::size_t(ancho) * 3 + 1));
    const double cx = ancho / 2.0, cy = alto / 2.0, radio = std::min(ancho, alto) * 0.3;
    for (int y = 0; y < alto; ++y) {
        filas.push_back(0);  // filtro "none"
        for (int x = 0; x < ancho; ++x) {
            const bool disco = std::hypot(x - cx, y - cy) < radio;
            // % keeps the sign, so abs mirrors the bands: x - y from -5 to 5 is the middle one,
            // then 40 to 45 and -45 to -40.
            const bool franja = std::abs((x - y) % 40) < 6;
            auto canal = [&](int v) {
                if (disco) return char(std::min(255, v + 110));
                if (franja) return char(std::max(0, v - 40));
                return char(v);
            };
            filas.push_back(canal(r));
            filas.push_back(canal(g));
            filas.push_back(canal(b));
        }
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    agregar32(ihdr, std::uint32_t(ancho));
    agregar32(ihdr, std::uint32_t(alto));
    // The explicit length keeps the zero bytes, which would otherwise end the string.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
    trozo(png, "IHDR", ihdr);
    trozo(png, "IDAT", zlibSinComprimir(filas));
    trozo(png, "IEND", "");
    return png;
}

void registrarRutasImagenes(BackofficePrueba& backoffice) {
    backoffice.ruta("GET", "/pos/imagen", [](const Peticion& p) {
        const auto producto = p.parametro("producto");
        const auto version = p.parametro("version");
        if (!producto || !version || producto->empty()) return Respuesta::error(400, "parametros_invalidos");
        // Any other tamano, or none, gets the thumbnail.
        const bool principal = p.parametro("tamano").value_or("") == "principal";
        const auto color = colorDe(*producto + "/" + *version);
        return Respuesta::bytes(200, principal ? pngPrueba(640, 480, color) : pngPrueba(96, 96, color),
                                "image/png");
    });
}

QUINDORA_INSCRIBIR_RUTAS(imagenes, registrarRutasImagenes)

}  // namespace quindora::prueba
