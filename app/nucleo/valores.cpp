/*
 * Turns loosely typed JSON values into numbers, peso amounts, text, flags and lists, and also
 * makes random ids and measures text by visible characters. The numeric helpers go through
 * `numero`, which keeps JSON numbers, parses text and turns the rest into 0, so amounts, integer
 * conversions and differences agree on what a value is worth. Bad numbers therefore become 0
 * quietly, while a wrongly shaped list throws. No state is kept between calls, so they need no
 * particular order.
 */
#include "valores.h"

#include "errores.h"

#include <QTextBoundaryFinder>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <string_view>
#include <sys/random.h>

namespace quindora {
namespace {

// Reads all 16 bytes from the kernel's CSPRNG; never falls back to a weaker source.
void bytesSeguros(unsigned char* destino, std::size_t n) {
    std::size_t leidos = 0;
    while (leidos < n) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from `leidos` until the buffer is full.
        const ssize_t r = getrandom(destino + leidos, n - leidos, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw ErrorEstado("No hay una fuente aleatoria segura disponible");
        }
        leidos += static_cast<std::size_t>(r);
    }
}

std::string recortar(const std::string& s) {
    const auto inicio = s.find_first_not_of(" \t\n\r\f\v");
    // Blank text becomes empty, which `formaNumero` then refuses.
    if (inicio == std::string::npos) return {};
    const auto fin = s.find_last_not_of(" \t\n\r\f\v");
    return s.substr(inicio, fin - inicio + 1);
}

enum class Forma { ninguna, entero, decimal };

// The plain number syntax: [+-] digits [. digits] [e [+-] digits], or a
// leading "." before the digits. A single pass without backtracking, so
// texts of any length cost only their length.
Forma formaNumero(std::string_view t) {
    std::size_t i = 0;
    const auto signo = [&] {
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    };
    const auto digitos = [&] {
        const std::size_t desde = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i > desde;
    };
    signo();
    const bool enteros = digitos();
    bool decimal = false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        decimal = true;
        // `digitos()` must run first, since it also moves past the fraction: with the operands
        // swapped, "1.5" would stop after the dot and be refused at the end. "5." and ".5" pass, a
        // lone "." does not.
        if (!digitos() && !enteros) return Forma::ninguna;
    } else if (!enteros) {
        return Forma::ninguna;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        decimal = true;
        signo();
        if (!digitos()) return Forma::ninguna;
    }
    // Leftover text refuses the whole value, so "12abc" and "1,5" are not read as 12 and 1.
    if (i != t.size()) return Forma::ninguna;
    return decimal ? Forma::decimal : Forma::entero;
}

// from_chars ignores the C locale (Qt sets it from the environment, and a
// Chilean one reads "," as the decimal point).
Json leerNumeroTexto(const std::string& original) {
    const std::string t = recortar(original);
    const Forma forma = formaNumero(t);
    if (forma == Forma::ninguna) return 0;
    // from_chars does not accept a leading "+", so it is skipped here. `t[0]` exists because empty
    // text was already refused.
    const char* inicio = t.data() + (t[0] == '+' ? 1 : 0);
    const char* fin = t.data() + t.size();
    if (forma == Forma::entero) {
        std::int64_t v = 0;
        auto [leido, ec] = std::from_chars(inicio, fin, v);
        // "9223372036854775807" still returns here as an exact integer; one more overflows and
        // goes on to the double below, losing exactness.
        if (ec == std::errc() && leido == fin) return v;
        // Too large for 64 bits: read it as a decimal rather than answer 0.
    }
    // Past a double's range either way (1e400, 1e-400, 30,000 digits) is unusable: 0, never infinity.
    double d = 0;
    auto [leido, ec] = std::from_chars(inicio, fin, d);
    if (ec == std::errc() && leido == fin && std::isfinite(d)) return d;
    return 0;
}

}  // namespace

QString nuevoId() {
    std::array<unsigned char, 16> b{};
    bytesSeguros(b.data(), b.size());
    // The high half of byte 6 becomes the version digit 4, and the top two bits of byte 8 become
    // 10, so that digit is 8, 9, a or b. The other 122 bits stay random.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    QString texto;
    texto.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) texto.append(QLatin1Char('-'));
        texto.append(QLatin1Char(hex[b[i] >> 4]));
        texto.append(QLatin1Char(hex[b[i] & 0x0F]));
    }
    return texto;
}

Json numero(const Json& valor) {
    if (valor.is_number()) return valor;
    if (valor.is_string()) return leerNumeroTexto(valor.get<std::string>());
    return 0;
}

QString pesos(const Json& valor) {
    const Json n = numero(valor);
    std::string digitos;
    bool negativo = false;
    // Unsigned goes first because `is_number_integer` is true for it as well, and a value above
    // the signed range would not survive the int64 read.
    if (n.is_number_unsigned()) {
        digitos = std::to_string(n.get<std::uint64_t>());
    } else if (n.is_number_integer()) {
        const std::int64_t v = n.get<std::int64_t>();
        negativo = v < 0;
        digitos = std::to_string(v);
        // The sign is cut from the text instead of negating `v`, as the lowest int64 has no
        // positive counterpart. Left in, it would be grouped like a digit: "-123" would give
        // "-.123".
        if (negativo) digitos.erase(0, 1);
    } else {
        const double d = std::round(n.get<double>());  // halves away from zero
        // The zero test also catches negative zero: -0.4 rounds to -0.0 and must print "$ 0",
        // without a sign.
        if (std::isfinite(d) && d != 0) {
            negativo = d < 0;
            // The largest double has 309 digits before the point, so fixed notation fits.
            std::array<char, 400> buf{};
            auto [fin, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(d), std::chars_format::fixed, 0);
            digitos = ec == std::errc() ? std::string(buf.data(), fin) : "0";
        } else {
            digitos.assign(1, '0');
        }
    }
    std::string agrupado;
    const std::size_t largo = digitos.size();
    for (std::size_t i = 0; i < largo; ++i) {
        // A dot goes in wherever a multiple of three digits remains: with "1234567", at i = 1 (6
        // left) and i = 4 (3 left), giving "1.234.567".
        if (i > 0 && (largo - i) % 3 == 0) agrupado.push_back('.');
        agrupado.push_back(digitos[i]);
    }
    return QStringLiteral("$ ") + (negativo ? QStringLiteral("-") : QString()) + QString::fromStdString(agrupado);
}

QString textoCampo(const Json& valor) {
    if (valor.is_null()) return {};
    return QString::fromStdString(textoValor(valor));
}

std::optional<QString> textoMiembro(const Json& registro, const char* clave) {
    const Json& valor = miembro(registro, clave);
    if (valor.is_null()) return std::nullopt;
    return QString::fromStdString(textoValor(valor));
}

bool bandera(const Json& registro, const char* clave) {
    const Json& valor = miembro(registro, clave);
    // The type is tested first because `get<bool>` throws on other types; the text "true" and the
    // number 1 give false.
    return valor.is_boolean() && valor.get<bool>();
}

namespace {

constexpr std::int64_t mayor = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t menor = std::numeric_limits<std::int64_t>::min();

// A whole double as int64: every double below 2^63 in size converts exactly.
std::int64_t enteroDe(double entero) {
    if (!std::isfinite(entero)) return 0;
    // 2^63 is exact as a double while `mayor` is not, hence the comparison with >=. The lower
    // bound -2^63 itself fits, so only smaller values are clamped.
    if (entero >= 0x1p63) return mayor;
    if (entero < -0x1p63) return menor;
    return std::int64_t(entero);
}

// `redondeo` touches only decimals, so large integers never lose digits through a double. For 2.5,
// truncating gives 2 and rounding 3; for -2.5, -2 and -3.
std::int64_t entero(const Json& valor, double (*redondeo)(double)) {
    const Json n = numero(valor);
    if (n.is_number_unsigned()) {
        const auto u = n.get<std::uint64_t>();
        return u > std::uint64_t(mayor) ? mayor : std::int64_t(u);
    }
    if (n.is_number_integer()) return n.get<std::int64_t>();
    if (n.is_number_float()) return enteroDe(redondeo(n.get<double>()));
    return 0;
}

}  // namespace

std::int64_t enteroTruncado(const Json& valor) { return entero(valor, [](double d) { return std::trunc(d); }); }

std::int64_t enteroRedondeado(const Json& valor) { return entero(valor, [](double d) { return std::round(d); }); }

std::int64_t sumarSaturado(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // A sum overflows only when both operands have the same sign, so the sign of `b` alone tells
    // which bound was passed.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? mayor : menor;
    return r;
}

std::int64_t restarSaturado(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // A difference overflows only when the signs differ: subtracting a negative `b` can only pass
    // the upper bound.
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? mayor : menor;
    return r;
}

std::int64_t multiplicarSaturado(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // A zero operand cannot overflow, so comparing the signs is enough to choose the bound.
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? menor : mayor;
    return r;
}

Json restaNumeros(const Json& a, const Json& b) {
    const Json x = numero(a), y = numero(b);
    if (x.is_number_integer() && y.is_number_integer() && !x.is_number_unsigned() && !y.is_number_unsigned()) {
        std::int64_t r;
        if (!__builtin_sub_overflow(x.get<std::int64_t>(), y.get<std::int64_t>(), &r)) return r;
    }
    return x.get<double>() - y.get<double>();
}

std::vector<Json> objetos(const Json& valor, std::size_t maximo) {
    if (valor.is_null()) return {};
    if (!valor.is_array()) throw ErrorTipo("Se esperaba una lista de objetos");
    std::vector<Json> lista;
    // `maximo` defaults to the largest size_t, so reserving it directly would throw; the list's
    // own size caps it.
    lista.reserve(std::min(valor.size(), maximo));
    for (const auto& elemento : valor) {
        // Stopping before the type check means elements past the limit are not validated, and a
        // `maximo` of 0 gives an empty list.
        if (lista.size() == maximo) break;
        if (!elemento.is_object()) throw ErrorTipo("Se esperaba un objeto en la lista");
        lista.push_back(elemento);
    }
    return lista;
}

int caracteres(const QString& texto) {
    // Each step moves to the end of the next cluster and gives -1 once none is left, so a letter
    // followed by a combining accent counts as one.
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, texto);
    int n = 0;
    while (f.toNextBoundary() > 0) ++n;
    return n;
}

QString primerosCaracteres(const QString& texto, int cantidad) {
    if (cantidad <= 0) return {};
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, texto);
    int n = 0;
    qsizetype fin = 0;
    while (n < cantidad) {
        const qsizetype siguiente = f.toNextBoundary();
        if (siguiente < 0) break;
        // `fin` counts UTF-16 units, not characters: for "e" plus a combining accent and then "x",
        // a `cantidad` of 1 leaves it at 2, keeping the accent. If the text runs out first, it is
        // returned whole.
        fin = siguiente;
        ++n;
    }
    return texto.left(fin);
}

}  // namespace quindora
