// Linking a print queue of this computer to the back office.
#pragma once

#include <string>

#include "configuracion_agente.h"
#include "registros.h"

namespace quindora::impresion {

// Checks the invitation and the queue, records the request as an ".alta" file
// and tries it at once. Throws Fallo with the message for the app.
void vincular_impresora(const Configuracion& configuracion, const std::string& invitacion,
                        const std::string& impresora);

// One attempt of a pending link: only a 2xx answer confirms it (the .ruta is
// written, then the ".alta" removed); 400 and 403 refuse it for good (the
// ".alta" removed); anything else leaves it pending. Throws Fallo.
void procesar_alta(const Configuracion& configuracion, const std::string& rutaAlta, const Alta& alta);

// This computer's short host name ("macos" when it cannot be had).
std::string anfitrion(const Configuracion& configuracion);

bool invitacionValida(const std::string& invitacion);

}  // namespace quindora::impresion
