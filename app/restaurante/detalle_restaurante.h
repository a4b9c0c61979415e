// What the order detail derives from an order and the round draft: the
// values its sections, totals and buttons depend on. Pure functions, so the
// button table and the totals are checked without painting.
#pragma once

#include "nucleo/json.h"
#include "venta/venta.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quindora {

struct ResumenDetalle {
    std::vector<Json> vigentes;
    bool cerrada = false;
    std::int64_t consumo = 0;
    std::int64_t abonadoConsumo = 0;
    std::int64_t abonadoPropina = 0;
    std::int64_t propina = 0;
    bool tienePropina = false;  // the account's tip is fixed
    bool hayBorrador = false;
    bool puedeAgregar = false;
    bool listoParaEntregar = false;
    QString estado;
};

// `vista`: "salon", "retiros" or "cuentas"; `borrador`: the loaded draft.
ResumenDetalle resumirDetalle(const Json& atencion, const QString& vista, bool entregados,
                              const std::optional<Venta>& borrador);

// The detail's buttons by key, in display order.
enum class BotonDetalle { CerrarMesaVacia, PedirCuenta, EnviarACocina, MarcarEntregado, VerPrecuenta, Cobrar };
struct BotonMostrado {
    BotonDetalle boton;
    QString texto;
    bool relleno = false;
    bool habilitado = true;
};
std::vector<BotonMostrado> botonesDetalle(const Json& atencion, const ResumenDetalle& r, const QString& vista,
                                          bool enviando);

struct FilaTotal {
    QString texto;
    std::int64_t importe = 0;
    bool grande = false;
};
std::vector<FilaTotal> totalesDetalle(const ResumenDetalle& r, const QString& vista,
                                      const std::optional<Venta>& borrador);
// The pre-bill's and the paid account's rows: "Abonado" counts consumption only.
std::vector<FilaTotal> totalesCuenta(const Json& atencion, const ResumenDetalle& r);

}  // namespace quindora
