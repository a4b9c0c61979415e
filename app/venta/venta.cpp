/*
 * Keeps the lines of a sale, merges repeated articles, prices each line in exact fixed-point
 * integers and converts the sale to and from JSON. Amounts flow from JSON through scaled 128-bit
 * integers, are divided back with rounding, and are narrowed to 64 bits last. Line keys are
 * derived from the line's content plus a count of equal lines before it, so they depend on the
 * order of the lines. Saving builds on the request body and adds parallel lists for the display
 * data, which reading joins back to the lines by index.
 */
#include "venta.h"

#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quindora {
namespace {

// Fixed-point arithmetic on 128 bits. Every step saturates instead of
// wrapping, so absurd prices, quantities or percentages end at the 64-bit
// bounds of the amount with the right sign rather than at a wrapped value.
using Entero = __int128;

// The shift is done unsigned because 1 << 127 does not fit the signed type; subtracting one then
// gives the largest signed value.
constexpr Entero maximo = static_cast<Entero>((static_cast<unsigned __int128>(1) << 127) - 1);
constexpr Entero minimo = -maximo - 1;

Entero saturado(bool negativo) { return negativo ? minimo : maximo; }

// Addition overflows only when both operands share a sign, so the sign of `a` alone tells which
// bound to return.
Entero sumar(Entero a, Entero b) {
    Entero r;
    if (__builtin_add_overflow(a, b, &r)) return saturado(a < 0);
    return r;
}

// Subtraction overflows only when the signs differ, so the result would have had the sign of `a`;
// a zero minus the minimum counts as positive.
Entero restar(Entero a, Entero b) {
    Entero r;
    if (__builtin_sub_overflow(a, b, &r)) return saturado(a < 0);
    return r;
}

// A product that overflows has no zero factor, so comparing the two signs is enough to pick the
// bound.
Entero multiplicar(Entero a, Entero b) {
    Entero r;
    if (__builtin_mul_overflow(a, b, &r)) return saturado((a < 0) != (b < 0));
    return r;
}

// Nearest integer, halves away from zero.
Entero redondear(double d) {
    // NaN counts as 0. The bounds are tested before the cast because converting a double outside
    // the integer's range is undefined in C++.
    if (std::isnan(d)) return 0;
    const double r = std::round(d);
    if (r >= 0x1p127) return maximo;
    if (r <= -0x1p127) return minimo;
    return static_cast<Entero>(r);
}

// Expects a JSON integer. Unsigned values are read as such, since one above the signed 64-bit
// maximum would otherwise turn negative.
Entero entero(const Json& n) {
    if (n.is_number_unsigned()) return static_cast<Entero>(n.get<std::uint64_t>());
    return static_cast<Entero>(n.get<std::int64_t>());
}

// `numero` of a value scaled by `factor`: integers stay exact, decimals are
// multiplied as doubles and then rounded.
Entero escalado(const Json& valor, std::int64_t factor) {
    const Json n = numero(valor);
    if (n.is_number_float()) return redondear(n.get<double>() * static_cast<double>(factor));
    if (n.is_number_integer()) return multiplicar(entero(n), factor);
    return 0;
}

// x / d to the nearest integer, halves away from zero. For x >= 0 this is
// (x + d/2) / d truncated; negatives mirror it, so an exact -500 stays -500.
Entero dividirRedondeando(Entero x, Entero d) {
    if (x >= 0) return sumar(x, d / 2) / d;
    // Negation goes through `restar` because the minimum has no positive counterpart; it saturates
    // to the maximum instead.
    return -(sumar(restar(0, x), d / 2) / d);
}

std::int64_t a64(Entero v) {
    if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// Answers a reference to a shared null when `mapa` is not an object or lacks the key, so callers
// can chain reads without checks. Otherwise the reference points into `mapa` and lives only as
// long as that element.
const Json& campo(const Json& mapa, const char* clave) {
    static const Json nada;
    if (!mapa.is_object()) return nada;
    const auto it = mapa.find(clave);
    return it == mapa.end() ? nada : *it;
}

// Numbers compare by value (1000 equals 1000.0, exactly); anything else as JSON.
bool iguales(const Json& a, const Json& b) {
    if (!a.is_number() || !b.is_number()) return a == b;
    if (a.is_number_float() && b.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_float() || b.is_number_float()) {
        const double d = (a.is_number_float() ? a : b).get<double>();
        const Json& otro = a.is_number_float() ? b : a;
        // A fraction, NaN, infinity or a value beyond 128 bits cannot equal an integer; excluding
        // them also makes the cast below exact.
        if (!std::isfinite(d) || std::trunc(d) != d || d >= 0x1p127 || d < -0x1p127) return false;
        // Compared as integers, because a double cannot hold every integer above 2^53:
        // 9007199254740993 would seem equal to 9007199254740992.0.
        return static_cast<Entero>(d) == entero(otro);
    }
    return entero(a) == entero(b);
}

std::string utf8(const QString& texto) { return texto.toStdString(); }

// A missing or null list reads as empty, but any other type throws rather than silently losing the
// data.
Json listaOVacia(const Json& guardada, const char* clave) {
    const Json& valor = campo(guardada, clave);
    if (valor.is_null()) return Json::array();
    if (!valor.is_array()) throw ErrorTipo(std::string("\"") + clave + "\" debe ser una lista.");
    return valor;
}

// The identity part of a number or id in a line key: 1000 and 1000.0 agree.
std::string parteClave(const Json& valor) {
    if (valor.is_number()) return "n" + textoNumero(valor);
    return valor.dump();
}

// Missing, null and empty options all give "[]", which matters because `agregar` leaves the field
// out when nothing was chosen. The order of the options counts.
std::string textoOpciones(const Json& linea) {
    const Json& opciones = campo(linea, "opciones");
    return (opciones.is_null() ? Json::array() : opciones).dump();
}

// Quantity, label and surcharge are left out, so changing a line's quantity keeps its key.
std::string identidad(const Json& linea) {
    return parteClave(campo(linea, "presentacionId")) + "|" + parteClave(campo(linea, "precioUnitario")) + "|" +
           parteClave(campo(linea, "versionProducto")) + "|" + textoOpciones(linea);
}

// Stopping at 99 leaves at least 1 % of the price. `importe` and `leer` share this bound.
constexpr std::int64_t porcentajeMaximo = 99;

// Fields of the catalog row that `agregar` copies into the line's "articulo".
constexpr const char* clavesArticulo[] = {"productoId", "producto", "presentacion", "imagenId", "conModificadores"};
// Fields that stay out of the prepared body; `guardar` stores them in lists of their own.
constexpr const char* clavesLocales[] = {"etiqueta", "recargo", "articulo"};

// One rounding to whole pesos after multiplying by the quantity.
std::int64_t importeFijo(Entero diezMilesimas, Entero millonesimas) {
    // The divisor is 10,000 times 1,000,000, the two scales multiplied. A price of 1500.50 is
    // 15,005,000 and a quantity of 1.5 is 1,500,000; their product divided gives 2250.75, rounded
    // to 2251.
    return a64(dividirRedondeando(multiplicar(diezMilesimas, millonesimas), 10'000'000'000));
}

}  // namespace

Cantidad Cantidad::leer(const Json& valor) {
    const Json n = numero(valor);
    // Integers skip the text path; scaling saturates, so a huge quantity ends at the 64-bit bound.
    if (n.is_number_integer()) return Cantidad(a64(multiplicar(entero(n), 1'000'000)));
    if (!n.is_number_float()) return {};
    // Digits of the shortest form, so what was typed or stored as 1.080758
    // is exactly that many millionths (no binary residue).
    const std::string t = textoNumero(n);
    std::size_t i = 0;
    const bool negativo = !t.empty() && t[0] == '-';
    if (negativo) ++i;
    // Digits gather as a positive number and the sign is applied at the end, so rounding works
    // alike on both sides of zero. For 1.080758, `m` goes from 1 to 1,000,000 and then to
    // 1,080,758.
    Entero m = 0;
    for (; i < t.size() && t[i] != '.'; ++i) m = sumar(multiplicar(m, 10), t[i] - '0');
    m = multiplicar(m, 1'000'000);
    if (i < t.size()) ++i;  // the point
    Entero escala = 100'000;
    // Each decimal weighs a tenth of the one before; `escala` reaches 0 after the sixth and ends
    // the loop. In 0.5 the single decimal adds 500,000.
    for (; i < t.size() && escala > 0; ++i, escala /= 10) m = sumar(m, Entero(t[i] - '0') * escala);
    // Here `i` stands on the seventh decimal, if there is one: 1.2345675 becomes 1,234,568
    // millionths.
    if (i < t.size() && t[i] >= '5') m = sumar(m, 1);  // halves away from zero
    return Cantidad(a64(negativo ? restar(0, m) : m));
}

std::string Cantidad::texto() const {
    // The magnitude is taken in unsigned arithmetic, since negating the smallest signed 64-bit
    // value would overflow.
    const bool negativo = _m < 0;
    const unsigned long long abs =
        negativo ? 0ULL - static_cast<unsigned long long>(_m) : static_cast<unsigned long long>(_m);
    std::string r = (negativo ? "-" : "") + std::to_string(abs / 1'000'000);
    unsigned long long fraccion = abs % 1'000'000;
    if (fraccion == 0) return r;
    std::string decimales = std::to_string(fraccion);
    // Restores the leading zeros lost in the conversion: 80758 becomes "080758". The trimming that
    // follows must stop, because a zero fraction has already returned.
    decimales.insert(0, 6 - decimales.size(), '0');
    while (decimales.back() == '0') decimales.pop_back();
    return r + "." + decimales;
}

Json Cantidad::json() const {
    // Whole quantities are written as JSON integers, so 2,000,000 millionths give 2 and not 2.0.
    if (esEntera()) return _m / 1'000'000;
    return std::strtod(texto().c_str(), nullptr);
}

Cantidad Cantidad::operator+(Cantidad otra) const { return Cantidad(sumarSaturado(_m, otra._m)); }

// A sale given an id keeps it, which lets one restored by `leer` remain the same sale; otherwise a
// new id is made.
Venta::Venta(DatosVenta datos)
    : id(datos.id ? std::move(*datos.id) : nuevoId()),
      atencionBellezaId(std::move(datos.atencionBellezaId)),
      lineas(std::move(datos.lineas)),
      descuento(std::move(datos.descuento)),
      referencia(std::move(datos.referencia)) {}

void Venta::agregar(const Json& articulo, const Json& opciones, std::int64_t recargo, const QString& etiqueta) {
    // Both arguments are checked before `lineas` is touched, so a rejected call leaves the sale
    // unchanged.
    if (!articulo.is_object()) throw ErrorTipo("La fila del catálogo debe ser un objeto.");
    if (!opciones.is_null() && !opciones.is_array()) throw ErrorTipo("Las opciones deben ser una lista.");
    const Json elegidas = opciones.is_null() ? Json::array() : opciones;
    const std::string opcionesNuevas = elegidas.dump();
    // Normalised once, so the price compared with existing lines is the same one a new line
    // stores.
    const Json precio = numero(campo(articulo, "precio"));

    for (auto& linea : lineas) {
        const Json& propias = campo(linea, "opciones");
        // The row's "id" is the line's "presentacionId". Surcharge and label take no part in the
        // match, so a matching line keeps its own.
        if (iguales(campo(linea, "presentacionId"), campo(articulo, "id")) &&
            iguales(campo(linea, "precioUnitario"), precio) &&
            iguales(campo(linea, "versionProducto"), campo(articulo, "versionProducto")) &&
            (propias.is_null() ? Json::array() : propias).dump() == opcionesNuevas) {
            // Adding in millionths keeps decimals exact: 1.080758 plus one gives 2.080758.
            linea["cantidad"] = (Cantidad::leer(campo(linea, "cantidad")) + Cantidad::unidades(1)).json();
            return;
        }
    }

    LineaVenta linea = Json::object();
    linea["presentacionId"] = campo(articulo, "id");
    linea["precioUnitario"] = precio;
    linea["versionProducto"] = campo(articulo, "versionProducto");
    linea["cantidad"] = 1;
    if (!elegidas.empty()) linea["opciones"] = elegidas;
    linea["etiqueta"] = utf8(etiqueta);
    linea["recargo"] = recargo;
    Json foto = Json::object();
    for (const char* clave : clavesArticulo) {
        const Json& valor = campo(articulo, clave);
        if (!valor.is_null()) foto[clave] = valor;
    }
    linea["articulo"] = std::move(foto);
    lineas.push_back(std::move(linea));
}

// For price 1000, surcharge 200, 10 % discount and quantity 1.5: 12,000,000 ten-thousandths times
// 90, divided by 100, is 10,800,000; times 1,500,000 millionths that makes 1620 pesos. A negative
// result counts as 0.
std::int64_t Venta::importe(const LineaVenta& linea) const {
    // Unit price in ten-thousandths, surcharge in whole pesos, quantity in millionths.
    const Entero precio = escalado(campo(linea, "precioUnitario"), 10'000);
    // The discount applies to the surcharge too, since both are added before the percentage is
    // taken.
    const Entero recargo = escalado(campo(linea, "recargo"), 1);
    const Entero porcentaje =
        descuento ? std::clamp<Entero>(escalado(campo(*descuento, "porcentaje"), 1), 0, porcentajeMaximo) : 0;
    // Discounted unit price, rounded half up at a ten-thousandth.
    const Entero unitario =
        dividirRedondeando(multiplicar(sumar(precio, multiplicar(recargo, 10'000)), restar(100, porcentaje)), 100);
    const Entero cantidad = Cantidad::leer(campo(linea, "cantidad")).millonesimas();
    // One rounding to whole pesos after multiplying by the quantity.
    return std::max<std::int64_t>(importeFijo(unitario, cantidad), 0);
}

// The suffix counts earlier lines of equal identity, from "#0", so twins get distinct keys. It
// must match what `claves` builds, and a position outside the list throws.
QString Venta::clave(std::size_t posicion) const {
    const std::string propia = identidad(lineas.at(posicion));
    std::size_t antes = 0;
    for (std::size_t i = 0; i < posicion; ++i)
        if (identidad(lineas[i]) == propia) ++antes;
    return QString::fromStdString(propia + "#" + std::to_string(antes));
}

std::vector<QString> Venta::claves() const {
    std::vector<QString> r;
    // Counts the identities seen so far, giving the same suffixes as `clave` in one pass instead
    // of rescanning for each line.
    std::map<std::string, std::size_t> vistas;
    r.reserve(lineas.size());
    for (const auto& linea : lineas) {
        const std::string propia = identidad(linea);
        r.push_back(QString::fromStdString(propia + "#" + std::to_string(vistas[propia]++)));
    }
    return r;
}

// Searches freshly built keys and answers empty when none matches. Removing a line lowers the
// suffix of its later twins, so a key held across such a change may point to another line.
std::optional<std::size_t> Venta::posicion(const QString& clave) const {
    const auto todas = claves();
    for (std::size_t i = 0; i < todas.size(); ++i)
        if (todas[i] == clave) return i;
    return std::nullopt;
}

// Follows the same four fields as the line key, but compares numbers by value instead of by their
// text.
bool Venta::mismaIdentidad(const LineaVenta& a, const LineaVenta& b) {
    return iguales(campo(a, "presentacionId"), campo(b, "presentacionId")) &&
           iguales(campo(a, "precioUnitario"), campo(b, "precioUnitario")) &&
           iguales(campo(a, "versionProducto"), campo(b, "versionProducto")) && textoOpciones(a) == textoOpciones(b);
}

std::int64_t Venta::total() const {
    // The sum runs in 128 bits and is narrowed once at the end, so lines near the 64-bit limit do
    // not wrap.
    Entero suma = 0;
    for (const auto& linea : lineas) suma = sumar(suma, importe(linea));
    return a64(suma);
}

VentaPreparada Venta::preparar(const QString& turnoId, const std::optional<Json>& pagos) const {
    VentaPreparada cuerpo = Json::object();
    cuerpo["id"] = utf8(id);
    cuerpo["turnoId"] = utf8(turnoId);
    if (atencionBellezaId) cuerpo["atencionBellezaId"] = utf8(*atencionBellezaId);
    if (descuento && !descuento->is_null()) cuerpo["descuento"] = *descuento;
    if (pagos && !pagos->is_null()) cuerpo["pagos"] = *pagos;
    Json enviadas = Json::array();
    for (const auto& linea : lineas) {
        // The local fields are erased from a copy; the sale's own lines keep them.
        Json copia = linea;
        if (copia.is_object())
            for (const char* clave : clavesLocales) copia.erase(clave);
        enviadas.push_back(std::move(copia));
    }
    cuerpo["lineas"] = std::move(enviadas);
    return cuerpo;
}

VentaGuardada Venta::guardar(const QString& turnoId) const {
    VentaGuardada guardada = preparar(turnoId);
    // These three lists run parallel to "lineas": each line adds one entry to each, even when its
    // field is missing, or later entries would shift to the wrong line.
    Json catalogo = Json::array();
    Json etiquetas = Json::array();
    Json recargos = Json::array();
    for (const auto& linea : lineas) {
        const Json& foto = campo(linea, "articulo");
        // Only maps are written: the saved form must read back.
        catalogo.push_back(foto.is_object() ? foto : Json::object());
        etiquetas.push_back(campo(linea, "etiqueta"));
        recargos.push_back(campo(linea, "recargo"));
    }
    guardada["formaPagoId"] = nullptr;
    guardada["catalogo"] = std::move(catalogo);
    guardada["referencia"] = utf8(referencia);
    guardada["etiquetas"] = std::move(etiquetas);
    guardada["recargos"] = std::move(recargos);
    return guardada;
}

Venta Venta::leer(const VentaGuardada& guardada) {
    if (!guardada.is_object()) throw ErrorTipo("La venta guardada debe ser un objeto.");
    const Json etiquetas = listaOVacia(guardada, "etiquetas");
    const Json recargos = listaOVacia(guardada, "recargos");
    const std::vector<Json> catalogo = objetos(campo(guardada, "catalogo"));
    const std::vector<Json> guardadas = objetos(campo(guardada, "lineas"));

    const Json& id = campo(guardada, "id");
    // The id is required, as without it the constructor would quietly start a different sale.
    if (!id.is_string()) throw ErrorTipo("La venta guardada no tiene un \"id\" de texto.");
    const Json& atencion = campo(guardada, "atencionBellezaId");
    if (!atencion.is_null() && !atencion.is_string()) throw ErrorTipo("\"atencionBellezaId\" debe ser texto.");
    const Json& descuento = campo(guardada, "descuento");
    if (!descuento.is_null() && !descuento.is_object()) throw ErrorTipo("\"descuento\" debe ser un objeto.");
    const Json& referencia = campo(guardada, "referencia");

    DatosVenta datos;
    datos.id = QString::fromStdString(id.get<std::string>());
    if (atencion.is_string()) datos.atencionBellezaId = QString::fromStdString(atencion.get<std::string>());
    if (descuento.is_object()) {
        Json propio = descuento;
        // Held to what the discount dialog allows; a stored 150 % would make
        // every line pay the customer.
        const Json& porcentaje = campo(descuento, "porcentaje");
        const Entero leido = escalado(porcentaje, 1);
        const Entero acotado = std::clamp<Entero>(leido, 0, porcentajeMaximo);
        // Rewritten only when needed: 150 becomes 99, 10.5 becomes 11 and 12.0 becomes the integer
        // 12, while 12 stays as it was. An absent percentage is not added.
        if (!porcentaje.is_null() && (!porcentaje.is_number_integer() || leido != acotado))
            propio["porcentaje"] = static_cast<std::int64_t>(acotado);
        datos.descuento = std::move(propio);
    }
    datos.referencia = textoCampo(referencia);
    datos.lineas.reserve(guardadas.size());
    for (std::size_t i = 0; i < guardadas.size(); ++i) {
        LineaVenta linea = guardadas[i];
        // Each list is matched by index. Where it is shorter than the lines, the line's own value
        // is used, and a surcharge found in neither place becomes 0.
        if (i < catalogo.size()) linea["articulo"] = catalogo[i];
        linea["etiqueta"] = i < etiquetas.size() ? etiquetas[i] : campo(guardadas[i], "etiqueta");
        if (i < recargos.size()) {
            linea["recargo"] = recargos[i];
        } else {
            const Json& propio = campo(guardadas[i], "recargo");
            linea["recargo"] = propio.is_null() ? Json(0) : propio;
        }
        datos.lineas.push_back(std::move(linea));
    }
    return Venta(std::move(datos));
}

namespace fijo {

// The same arithmetic offered outside `Venta`, with the scaled values held in 64 bits.
std::int64_t diezMilesimas(const Json& precio) { return a64(escalado(precio, 10'000)); }

std::int64_t millonesimas(const Json& cantidad) { return Cantidad::leer(cantidad).millonesimas(); }

// Applies no discount and, unlike `Venta::importe`, lets a negative amount through.
std::int64_t importe(std::int64_t diezMilesimas, std::int64_t millonesimas) {
    return importeFijo(diezMilesimas, millonesimas);
}

QString texto(std::int64_t millonesimas) {
    return QString::fromStdString(Cantidad::desdeMillonesimas(millonesimas).texto());
}

}  // namespace fijo

}  // namespace quindora
