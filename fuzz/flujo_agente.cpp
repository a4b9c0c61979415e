// The print agent's notification stream: the bytes cut into pieces of a size
// the input chooses, split into lines and read by the worker's line rules,
// every asked processing confirmed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "flujo_notificaciones.h"

using namespace quindora::impresion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    if (largo == 0) return 0;
    const std::size_t trozo = 1 + datos[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(datos) + 1, largo - 1);
    LectorLineas lineas;
    LectorEventos eventos;
    auto porLinea = [&](std::string_view linea) {
        const auto paso = eventos.linea(linea);
        if (paso.tipo == PasoFlujo::Terminar) return false;
        if (paso.tipo == PasoFlujo::Procesar) eventos.procesada(paso.revision);
        return true;
    };
    for (std::size_t i = 0; i < bytes.size(); i += trozo)
        if (!lineas.agregar(bytes.substr(i, trozo), porLinea)) return 0;
    if (const auto resto = lineas.resto()) porLinea(*resto);
    return 0;
}
