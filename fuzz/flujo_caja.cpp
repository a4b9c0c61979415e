// The register's catalog notification stream, line by line: the body is cut
// into lines by the same QIODevice line reading the network reply uses, and
// every line goes through the checks and the JSON reading the listener
// applies (UTF-8, "event:", "data:" under put/patch, the "data" member).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QBuffer>
#include <QByteArray>

#include "foundation/errores.h"
#include "foundation/json.h"
#include "foundation/red.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    QByteArray cuerpo(reinterpret_cast<const char*>(datos), static_cast<qsizetype>(largo));
    QBuffer flujo(&cuerpo);
    flujo.open(QIODevice::ReadOnly);
    QByteArray evento;
    while (!flujo.atEnd()) {
        QByteArray texto = flujo.canReadLine() ? flujo.readLine() : flujo.readAll();
        if (texto.endsWith('\n')) texto.chop(1);
        if (texto.endsWith('\r')) texto.chop(1);
        if (!quindora::utf8Valido(texto)) return 0;
        if (texto.startsWith("event:")) {
            evento = texto.mid(6).trimmed();
        } else if (texto.startsWith("data:") && (evento == "put" || evento == "patch")) {
            const QByteArray carga = texto.mid(5);
            try {
                const quindora::Json mensaje =
                    quindora::leerJson(std::string_view(carga.constData(), static_cast<std::size_t>(carga.size())));
                const quindora::Json& valor = quindora::miembro(mensaje, "data");
                if (valor.is_number()) (void)valor.get<double>();
            } catch (const quindora::FalloCaja&) {
                return 0;
            }
        }
        if (evento == "cancel" || evento == "auth_revoked") return 0;
    }
    return 0;
}
