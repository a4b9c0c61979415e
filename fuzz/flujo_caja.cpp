// The register's catalog notification stream through the listener's own
// reader: the input is the body, and its last byte also chooses how it is
// cut into the pieces the network would hand over; every complete line's
// step is taken before the next piece, and the end of the body after the last.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <QByteArrayView>

#include "nucleo/errores.h"
#include "catalogo/lector_avisos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    if (largo == 0) return 0;
    const std::size_t pieza = std::size_t(datos[largo - 1]) + 1;
    QByteArrayView cuerpo(reinterpret_cast<const char*>(datos), static_cast<qsizetype>(largo));
    quindora::LectorAvisos lector;
    auto tomar = [&] {
        while (auto paso = lector.siguiente()) {
            if (paso->datos && paso->valor.is_number()) (void)paso->valor.get<double>();
            if (paso->fin) return false;
        }
        return true;
    };
    try {
        while (!cuerpo.empty()) {
            const auto n = static_cast<qsizetype>(std::min<std::size_t>(pieza, static_cast<std::size_t>(cuerpo.size())));
            lector.agregar(cuerpo.first(n));
            cuerpo = cuerpo.sliced(n);
            if (!tomar()) return 0;
        }
        lector.terminar();
        tomar();
    } catch (const quindora::FalloCaja&) {
    }
    return 0;
}
