// Start of the background agent at login: the per-user LaunchAgent file and
// its loading through the launchd layer.
#pragma once

#include <string>

#include "configuracion_agente.h"

namespace quindora::impresion {

inline constexpr const char* etiquetaAgente = "com.quindora.caja.impresion";
inline constexpr const char* versionAgente = "0.3.0";

// The one-line property list for the program path.
std::string textoPlist(const std::string& programa);

// Installs or refreshes the login start. Throws Fallo.
void instalar_agente(const Configuracion& configuracion);

}  // namespace quindora::impresion
