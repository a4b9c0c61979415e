#include "sesion_caja.h"

#include "nucleo/json.h"

namespace quindora {

bool bandera(const Json& registro, const char* clave) {
    return registro.is_object() && registro.contains(clave) && registro[clave].is_boolean() &&
           registro[clave].get<bool>();
}

bool turnoAbierto(const SesionCaja& sesion) {
    return sesion.is_object() && sesion.contains("turno") && sesion["turno"].is_object();
}

QString claveTurno(const SesionCaja& sesion) {
    auto texto = [](const Json& registro, const char* clave) {
        if (!registro.is_object() || !registro.contains(clave) || registro[clave].is_null()) return QString();
        return QString::fromStdString(textoValor(registro[clave]));
    };
    const QString turno = turnoAbierto(sesion) ? texto(sesion["turno"], "id") : QString();
    return turno + QLatin1Char('/') + texto(sesion, "vendedorId");
}

}  // namespace quindora
