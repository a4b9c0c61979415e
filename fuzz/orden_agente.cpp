// The print agent's command reader: the input read as the one JSON value of
// a command and every field a command may ask for. Nothing is run.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fallo.h"
#include "ordenes.h"
#include "registros.h"

using namespace quindora::impresion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    if (largo > limiteEntrada) return 0;
    const std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
    Json orden;
    try {
        orden = leerJson(entrada);
    } catch (const Fallo&) {
        return 0;
    }
    for (const char* clave : {"accion", "impresora", "texto", "invitacion"}) {
        try {
            (void)campo_texto(orden, clave);
        } catch (const Fallo&) {
        }
    }
    (void)orden.dump();
    return 0;
}
