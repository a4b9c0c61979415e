// `numero` and `pesos` on numeric text as a catalog price arrives, and on
// the same bytes read as a JSON value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nucleo/errores.h"
#include "nucleo/json.h"
#include "nucleo/valores.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const std::string texto(reinterpret_cast<const char*>(datos), largo);
    try {
        const quindora::Json comoTexto = texto;
        const quindora::Json n = quindora::numero(comoTexto);
        // Always a number, and a finite one: unusable text (too large for a
        // double included) reads as 0.
        if (!n.is_number()) __builtin_trap();
        if (n.is_number_float() && !std::isfinite(n.get<double>())) __builtin_trap();
        (void)quindora::pesos(comoTexto);
        (void)quindora::textoNumero(n);
    } catch (const quindora::FalloCaja&) {
    }
    try {
        const quindora::Json valor = quindora::leerJson(texto);
        (void)quindora::pesos(quindora::numero(valor));
    } catch (const quindora::FalloCaja&) {
    }
    return 0;
}
