// The update manifest as the update channel reads it: the body checked as
// UTF-8 JSON, the offered version compared with the installed one and its
// digest checked. What it offers must be newer and carry a valid digest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArrayView>
#include <QString>

#include "nucleo/errores.h"
#include "actualizacion/manifiesto_versiones.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const QByteArrayView cuerpo(reinterpret_cast<const char*>(datos), static_cast<qsizetype>(largo));
    const QString instalada = QStringLiteral("1.4.2");
    try {
        const auto ofrecida = quindora::leerManifiesto(cuerpo, instalada);
        if (!ofrecida) return 0;
        if (quindora::compararVersiones(ofrecida->version, instalada) <= 0) std::abort();
        if (ofrecida->digesto.size() != 64) std::abort();
        for (QChar c : ofrecida->digesto)
            if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
                std::abort();
    } catch (const quindora::FalloCaja&) {
    }
    return 0;
}
