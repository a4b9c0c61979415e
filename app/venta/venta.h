// The sale in progress: ordered lines, optional discount, a reference and an
// optional beauty-salon appointment. Lines stay JSON maps so they are sent and
// stored without conversion; amounts are computed in fixed point.
#pragma once

#include "foundation/json.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quindora {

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

    // Line amount in whole pesos, with this sale's discount; saturates at the
    // 64-bit bounds.
    std::int64_t importe(const LineaVenta& linea) const;
    // Sum of the line amounts; saturates at the 64-bit bounds.
    std::int64_t total() const;

    // Body for registering the sale; "pagos" only when given.
    VentaPreparada preparar(const QString& turnoId, const std::optional<Json>& pagos = std::nullopt) const;
    // Saved form: the prepared body without payments plus the local lists.
    VentaGuardada guardar(const QString& turnoId) const;
    // Rebuilds a sale from its saved form, keeping its id. Tolerates forms
    // without the local lists. Throws ErrorTipo for a form it cannot read.
    static Venta leer(const VentaGuardada& guardada);
};

// The fixed point of every line amount, for whoever prices part of a line
// (returns price cumulative quantities with it). Values saturate at the
// 64-bit bounds.
namespace fijo {
// numero(precio) in ten-thousandths of a peso, halves away from zero.
std::int64_t diezMilesimas(const Json& precio);
// numero(cantidad) in millionths, halves away from zero.
std::int64_t millonesimas(const Json& cantidad);
// precio × cantidad rounded once to whole pesos, halves away from zero.
std::int64_t importe(std::int64_t diezMilesimas, std::int64_t millonesimas);
// A quantity in millionths as text: plain digits, at most six decimals.
QString texto(std::int64_t millonesimas);
}  // namespace fijo

}  // namespace quindora
