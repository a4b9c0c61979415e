// The sale in progress: ordered lines, optional discount, a reference and an
// optional beauty-salon appointment. Lines stay JSON maps so they are sent and
// stored without conversion; amounts are computed in fixed point.
#pragma once

#include "nucleo/json.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quindora {

// A quantity counted in millionths, like amounts are counted in fixed point:
// adding one more of a product and merging two lines both go through `+`,
// so 0.1 + 0.2 is exactly 0.3. Saturates at the 64-bit bounds.
class Cantidad {
public:
    constexpr Cantidad() = default;
    static constexpr Cantidad desdeMillonesimas(std::int64_t m) { return Cantidad(m); }
    static constexpr Cantidad unidades(std::int64_t n) { return Cantidad(n * 1'000'000); }
    // `numero` of any JSON value, rounded to the nearest millionth (halves
    // away from zero); a decimal is read from its shortest text form, so
    // 1.080758 is exactly 1080758 millionths.
    static Cantidad leer(const Json& valor);

    std::int64_t millonesimas() const { return _m; }
    bool esCero() const { return _m == 0; }
    bool esEntera() const { return _m % 1'000'000 == 0; }
    // Plain decimal text with at most six decimals and no trailing zeros ("2", "0.5").
    std::string texto() const;
    // The JSON number sent and stored: an integer when whole, else the
    // decimal whose shortest form is texto().
    Json json() const;

    Cantidad operator+(Cantidad otra) const;
    friend bool operator==(Cantidad a, Cantidad b) { return a._m == b._m; }

private:
    constexpr explicit Cantidad(std::int64_t m) : _m(m) {}
    std::int64_t _m = 0;
};

// One line: "presentacionId", "precioUnitario", "versionProducto", "cantidad",
// optional "opciones", then the local-only "etiqueta", "recargo", "articulo".
using LineaVenta = Json;
// The body the back office receives to register the sale.
using VentaPreparada = Json;
// The saved form: persisted cart, suspended sale, round draft.
using VentaGuardada = Json;

// What the constructor takes; every field is optional.
struct DatosVenta {
    std::optional<QString> id;                 // none: a new id
    std::optional<QString> atencionBellezaId;  // the appointment ("citaId") charged
    std::optional<Json> descuento;             // DescuentoVenta: "porcentaje", "motivo"
    std::vector<LineaVenta> lineas;
    QString referencia;
};

class Venta {
public:
    explicit Venta(DatosVenta datos = {});

    QString id;
    std::optional<QString> atencionBellezaId;
    std::vector<LineaVenta> lineas;
    std::optional<Json> descuento;
    QString referencia;

    // Adds one unit of a catalog row (Articulo map). An identical line (same
    // presentation, price, product version and options) gains one unit;
    // otherwise a new line is appended. Throws ErrorTipo when `articulo` is
    // not a map or `opciones` not a list (null counts as empty).
    void agregar(const Json& articulo, const Json& opciones, std::int64_t recargo, const QString& etiqueta);

    // A line's identity within a sale: presentation, price, product version
    // and options, plus its place among lines with that same identity. It
    // survives quantity changes, so an edit finds its line even when a scan
    // added a unit meanwhile.
    QString clave(std::size_t posicion) const;
    std::vector<QString> claves() const;
    // The position of the line with that key, if it is still there.
    std::optional<std::size_t> posicion(const QString& clave) const;
    // Whether two lines are the same product, price, version and options
    // (labels, surcharges and quantities aside).
    static bool mismaIdentidad(const LineaVenta& a, const LineaVenta& b);

    // Line amount in whole pesos, with this sale's discount (held to 0–99 %);
    // never below 0 (a negative option cannot make a line pay the customer),
    // saturates at the 64-bit maximum.
    std::int64_t importe(const LineaVenta& linea) const;
    // Sum of the line amounts; saturates at the 64-bit bounds.
    std::int64_t total() const;

    // Body for registering the sale; "pagos" only when given.
    VentaPreparada preparar(const QString& turnoId, const std::optional<Json>& pagos = std::nullopt) const;
    // Saved form: the prepared body without payments plus the local lists.
    VentaGuardada guardar(const QString& turnoId) const;
    // Rebuilds a sale from its saved form, keeping its id. Tolerates forms
    // without the local lists. Throws ErrorTipo for a form it cannot read. A
    // discount percentage is held to 0–99, as the discount dialog allows.
    static Venta leer(const VentaGuardada& guardada);
};

// The fixed point of every line amount, for whoever prices part of a line
// (returns price cumulative quantities with it). Values saturate at the
// 64-bit bounds.
namespace fijo {
// numero(precio) in ten-thousandths of a peso, halves away from zero.
std::int64_t diezMilesimas(const Json& precio);
// numero(cantidad) in millionths, as Cantidad::leer reads it.
std::int64_t millonesimas(const Json& cantidad);
// precio × cantidad rounded once to whole pesos, halves away from zero.
std::int64_t importe(std::int64_t diezMilesimas, std::int64_t millonesimas);
// A quantity in millionths as text, as Cantidad::texto writes it.
QString texto(std::int64_t millonesimas);
}  // namespace fijo

}  // namespace quindora
