// The update manifest read from its bytes: the version it offers and that
// version's digest. No network: the update channel fetches, this reads.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace quindora {

// Negative, 0 or positive as `a` is below, equal to or above `b`. Both must be
// three non-empty groups of ASCII digits joined by single dots, else ErrorFormato.
int compararVersiones(const QString& a, const QString& b);

struct VersionOfrecida {
    QString version;
    QString digesto;  // SHA-256 of the archive, 64 lower-case hex digits
};

// The version the manifest offers for this platform when it is above
// `instalada` and carries a valid digest; none otherwise. ErrorFormato when
// the body is not a UTF-8 JSON object or its version is not one.
std::optional<VersionOfrecida> leerManifiesto(QByteArrayView cuerpo, const QString& instalada);

}  // namespace quindora
