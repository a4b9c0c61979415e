// An entry read back from the keychain: the stored text as every journal
// reads it, then the fields each kind of restaurant record takes from it
// (a table opening, a payment on account, a round's draft) and the name it
// is shown with.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "cobro/devolucion.h"
#include "diario/operacion_pendiente.h"
#include "nucleo/errores.h"
#include "nucleo/json.h"
#include "nucleo/valores.h"
#include "restaurante/restaurante.h"
#include "venta/venta.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    using namespace quindora;
    const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(datos), static_cast<qsizetype>(largo));
    const std::optional<Json> guardado = leerPendiente(texto);
    if (!guardado) return 0;
    try {
        (void)textoCampo(miembro(*guardado, "id"));
        (void)numero(miembro(*guardado, "comensales"));
        (void)sumarSaturado(enteroTruncado(miembro(*guardado, "consumo")),
                            enteroTruncado(miembro(*guardado, "propina")));
        (void)sumaPagos(*guardado);
        (void)describirDevolucion(*guardado);
        const Venta venta = Venta::leer(*guardado);
        (void)venta.total();
        (void)(miembro(*guardado, "enviando") == true);
    } catch (const FalloCaja&) {
    } catch (const ErrorCaja&) {
    }
    return 0;
}
