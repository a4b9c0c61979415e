/*
 * Decides from the manifest's bytes whether there is an update to offer. leerManifiesto checks the
 * encoding, the JSON and the version before it looks at the digest, and compararVersiones orders
 * versions by the numbers leerVersion extracts.
 */
#include "manifiesto_versiones.h"

#include "nucleo/errores.h"
#include "nucleo/json.h"
#include "red/red.h"

#include <QStringList>
#include <string_view>

namespace quindora {
namespace {

struct Version {
    quint64 partes[3];
};

Version leerVersion(const QString& texto) {
    // Empty groups are kept by split: "1..2" yields three, and the middle one is refused below,
    // while "1.2" fails on the count.
    const auto grupos = texto.split(QLatin1Char('.'));
    if (grupos.size() != 3) throw ErrorFormato("Versión inválida");
    Version v{};
    for (int i = 0; i < 3; ++i) {
        const QString& g = grupos[i];
        if (g.isEmpty()) throw ErrorFormato("Versión inválida");
        // Checked by hand because toULongLong would also accept a sign or surrounding spaces.
        for (QChar c : g)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) throw ErrorFormato("Versión inválida");
        bool ok = false;
        v.partes[i] = g.toULongLong(&ok);
        // Too many digits for a number is a bad version, not a wrapped one.
        if (!ok) throw ErrorFormato("Versión inválida");
    }
    return v;
}

// Lower case only: the digest is later compared as text with toHex output, which is lower case.
bool digestoValido(const Json& valor) {
    if (!valor.is_string()) return false;
    const auto& texto = valor.get_ref<const std::string&>();
    if (texto.size() != 64) return false;
    for (char c : texto)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

int compararVersiones(const QString& a, const QString& b) {
    const Version va = leerVersion(a);
    const Version vb = leerVersion(b);
    // Groups compare as numbers, the first difference deciding: 1.10.0 is above 1.9.3 because 10 >
    // 9, although as text it would sort below.
    for (int i = 0; i < 3; ++i)
        if (va.partes[i] != vb.partes[i]) return va.partes[i] < vb.partes[i] ? -1 : 1;
    return 0;
}

std::optional<VersionOfrecida> leerManifiesto(QByteArrayView cuerpo, const QString& instalada) {
    if (!utf8Valido(cuerpo)) throw ErrorFormato("El manifiesto no es texto UTF-8 válido");
    const Json manifiesto = leerJson(std::string_view(cuerpo.data(), std::size_t(cuerpo.size())));
    if (!manifiesto.is_object()) throw ErrorFormato("El manifiesto no es un objeto");

    const Json& mac = miembro(manifiesto, "mac");
    if (!mac.is_string()) throw ErrorFormato("Versión inválida");
    const QString version = QString::fromStdString(mac.get<std::string>());
    // An equal or older version ends here, before its digest matters.
    if (compararVersiones(version, instalada) <= 0) return std::nullopt;
    const Json& digesto = miembro(miembro(manifiesto, "sha256"), "mac");
    // A version without a valid digest is not offered.
    if (!digestoValido(digesto)) return std::nullopt;
    return VersionOfrecida{version, QString::fromStdString(digesto.get<std::string>())};
}

}  // namespace quindora
