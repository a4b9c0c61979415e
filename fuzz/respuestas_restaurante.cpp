// The restaurant answers (order lists, the plan's orders, one order's
// detail, the account) as the screens read them: every order found goes
// through the list helpers, the detail's summary, buttons and totals under
// each view, and the payment form built from its payments.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <QString>

#include "nucleo/errores.h"
#include "nucleo/json.h"
#include "nucleo/valores.h"
#include "restaurante/cuenta_restaurante.h"
#include "restaurante/detalle_restaurante.h"
#include "restaurante/restaurante.h"

namespace {

using namespace quindora;

void leerAtencion(const Json& atencion) {
    (void)nombrePedido(atencion);
    for (const Json& linea : lineasVigentes(atencion)) (void)estadoComanda(miembro(linea, "estado"));
    const std::int64_t consumo = consumoRestaurante(atencion);
    for (const char* vista : {"salon", "retiros", "cuentas"}) {
        for (bool entregados : {false, true}) {
            const ResumenDetalle r = resumirDetalle(atencion, QString::fromLatin1(vista), entregados, std::nullopt);
            (void)botonesDetalle(atencion, r, QString::fromLatin1(vista), entregados);
            (void)totalesDetalle(r, QString::fromLatin1(vista), std::nullopt);
            (void)totalesCuenta(atencion, r);
        }
    }
    (void)propinaSugerida(atencion, consumo);
    FormularioAbono formulario = FormularioAbono::desde(atencion, consumo, objetos(miembro(atencion, "abonos")));
    formulario.marcarSugerida(true);
    try {
        (void)formulario.resultado(QStringLiteral("t-1"), QStringLiteral("fp-1"));
    } catch (const FalloCaja&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
    try {
        const Json respuesta = leerJson(texto);
        if (!respuesta.is_object()) return 0;
        leerAtencion(respuesta);
        for (const Json& fila : objetos(miembro(respuesta, "filas"))) leerAtencion(fila);
        for (const Json& mesa : objetos(miembro(respuesta, "mesas"))) {
            (void)textoCampo(miembro(mesa, "nombre"));
            (void)enteroTruncado(miembro(mesa, "capacidad"));
            const Json& atencion = miembro(mesa, "atencion");
            if (atencion.is_object()) leerAtencion(atencion);
        }
    } catch (const FalloCaja&) {
    } catch (const ErrorCaja&) {
    }
    return 0;
}
