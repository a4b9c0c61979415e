// A stored cart as the register restores it: the text parsed as the sale
// screen parses it, the sale rebuilt from it, its total and its saved form
// again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QString>

#include "nucleo/errores.h"
#include "nucleo/json.h"
#include "venta/venta.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
    try {
        const quindora::Json guardada = quindora::leerJson(texto);
        if (!guardada.is_object()) return 0;
        const quindora::Venta venta = quindora::Venta::leer(guardada);
        (void)venta.total();
        (void)venta.guardar(QStringLiteral("t-1")).dump();
    } catch (const quindora::FalloCaja&) {
    } catch (const quindora::ErrorCaja&) {
    }
    return 0;
}
