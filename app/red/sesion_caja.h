// The seller's session and the device's link as the back office sends them,
// and the few readings of them every screen needs.
#pragma once

#include "nucleo/json.h"

#include <QString>

namespace quindora {

// The seller's session at this register (GET "turno"), handed down unchanged.
using SesionCaja = Json;
// One element of the session's "medios".
using MedioPago = Json;
// This device's link state (GET "equipo").
using EquipoCaja = Json;

// A flag of a back-office record counts only when it is exactly true.
bool bandera(const Json& registro, const char* clave);
// The session has an open shift ("turno" is an object).
bool turnoAbierto(const SesionCaja& sesion);
// Key of the sale screen: shift id and seller id joined with "/".
QString claveTurno(const SesionCaja& sesion);

inline constexpr const char* textoConexionCaja = "Comprueba la conexión e inténtalo de nuevo.";
inline constexpr const char* textoSesionVencida = "Ingresa nuevamente con tu PIN.";
inline constexpr const char* textoTurnoSinActualizar = "No se pudo actualizar el turno. Comprueba la conexión.";

}  // namespace quindora
