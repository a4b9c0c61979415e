// The register's JSON reader on any bytes: a value or ErrorFormato, and the
// text forms the screens take from what it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nucleo/errores.h"
#include "nucleo/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
    try {
        const quindora::Json valor = quindora::leerJson(texto);
        (void)quindora::textoValor(valor);
        (void)quindora::textoValor(quindora::miembro(valor, "error"));
        (void)valor.dump();
    } catch (const quindora::FalloCaja&) {
    }
    return 0;
}
