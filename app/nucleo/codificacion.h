// Encoders for what goes on the wire: query values (space as "+", "+" as
// "%2B") and single path segments (ids are never allowed to add segments).
#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace quindora {

using ParametrosConsulta = std::vector<std::pair<QString, QString>>;

// application/x-www-form-urlencoded text of one value.
QByteArray codificarFormulario(const QString& valor);
// "a=1&b=x+y" with every name and value form-encoded.
QByteArray consulta(const ParametrosConsulta& parametros);
// Decodes with the same rules; invalid escapes are kept as they are.
QString decodificarFormulario(QByteArrayView texto);
// Parses "a=1&b=x+y" (no leading '?').
ParametrosConsulta leerConsulta(QByteArrayView texto);

// One path segment, percent-encoded so "/", "?", "#", "%" and ".." stay inside it.
QByteArray segmento(const QString& valor);

}  // namespace quindora
