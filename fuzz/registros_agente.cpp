// The print agent's record readers (state files and back-office answers) on
// any bytes, and the writers on what they accepted.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fallo.h"
#include "registros.h"

using namespace quindora::impresion;

namespace {

template <class F>
void probar(F&& leer) {
    try {
        leer();
    } catch (const Fallo&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const std::string_view bytes(reinterpret_cast<const char*>(datos), largo);
    probar([&] { (void)escribirRuta(leerRuta(bytes)); });
    probar([&] { (void)escribirAlta(leerAlta(bytes)); });
    probar([&] { (void)escribirAcuse(leerAcuse(bytes)); });
    probar([&] { (void)leerTrabajoOpcional(bytes); });
    probar([&] { (void)leerSuscripcion(bytes); });
    probar([&] { (void)leerRevision(bytes); });
    if (const auto uuid = leerUuid(bytes)) {
        if (!leerUuid(textoUuid(*uuid))) __builtin_trap();  // what we write reads back
    }
    return 0;
}
