// A document of the back office (sale or return) as the receipt dialog reads
// it: folio, the actions its menu offers, the printed copy's text, the date
// and each line's quantity text; then as the returns wizard reads it, whole
// and in part, through both steps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QString>

#include "cobro/comprobante.h"
#include "cobro/devolucion.h"
#include "nucleo/errores.h"
#include "nucleo/json.h"
#include "nucleo/valores.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
    using namespace quindora;
    try {
        const Json documento = leerJson(texto);
        (void)folio(documento);
        (void)menuComprobante(documento, true, QStringLiteral("t-1"));
        (void)menuComprobante(documento, false, QString());
        (void)fechaComprobante(miembro(documento, "fecha"));
        for (const Json& linea : objetos(miembro(documento, "lineas")))
            (void)textoCantidadDetalle(miembro(linea, "cantidad"));
        (void)textoCopia(documento);
        for (bool total : {true, false}) {
            try {
                ControladorDevolucion devolucion(documento, total);
                for (std::size_t i = 0; i < devolucion.lineas().size(); ++i)
                    devolucion.cantidades.at(i) = devolucion.disponible(i);
                devolucion.motivo = QStringLiteral("Cliente");
                if (!devolucion.avanzar() && devolucion.segundoPaso()) (void)devolucion.avanzar();
            } catch (const FalloCaja&) {
            }
        }
    } catch (const FalloCaja&) {
    } catch (const ErrorCaja&) {
    }
    return 0;
}
