// The cookies the register takes from an answer's headers. The input is a
// list of headers, each "name\0value\0"; every Set-Cookie value gives pairs
// that go back as "name=value" in the Cookie header, so a pair must never
// carry the separators of that header or of a header line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <QByteArray>
#include <QList>

#include "red/red.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const QByteArray entrada(reinterpret_cast<const char*>(datos), static_cast<qsizetype>(largo));
    const QList<QByteArray> partes = entrada.split('\0');
    QList<std::pair<QByteArray, QByteArray>> cabeceras;
    for (qsizetype i = 0; i + 1 < partes.size(); i += 2) cabeceras.append({partes[i], partes[i + 1]});
    for (const auto& [nombre, valor] : quindora::cookiesDeCabeceras(cabeceras)) {
        if (nombre.isEmpty() || nombre.contains(QLatin1Char('=')) || nombre.contains(QLatin1Char(';'))) std::abort();
        if (valor.contains(QLatin1Char(';')) || valor.contains(QLatin1Char('\n'))) std::abort();
    }
    return 0;
}
