// The seller's session and the device's link as the back office sends them,
// and the few readings of them every screen needs.
#pragma once

#include "nucleo/json.h"
#include "nucleo/valores.h"

#include <QString>
#include <exception>

namespace quindora {

// The seller's session at this register (GET "turno"), handed down unchanged.
using SesionCaja = Json;
// One element of the session's "medios".
using MedioPago = Json;
// This device's link state (GET "equipo").
using EquipoCaja = Json;

// The session has an open shift ("turno" is an object).
bool turnoAbierto(const SesionCaja& sesion);
// Key of the sale screen: shift id and seller id joined with "/".
QString claveTurno(const SesionCaja& sesion);

inline constexpr const char* textoConexionCaja = "Comprueba la conexión e inténtalo de nuevo.";
inline constexpr const char* textoSesionVencida = "Ingresa nuevamente con tu PIN.";
inline constexpr const char* textoTurnoSinActualizar = "No se pudo actualizar el turno. Comprueba la conexión.";

// A refusal with status 401: the seller must log in again with the PIN.
bool pideIngreso(std::exception_ptr fallo);
// What the seller reads for a failure: a refusal's text form, a format
// error's own message, anything else `otro`. Callers that sign the seller
// out on a 401 ask pideIngreso first.
QString textoParaVendedor(std::exception_ptr fallo, const QString& otro);

}  // namespace quindora
