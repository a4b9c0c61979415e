// A linked printer's worker: subscription to its notification channel, the
// live stream, job processing whenever the channel's revision moves, renewal
// and back-off. Runs on its own thread until its .ruta goes away or the back
// office unlinks the printer.
#pragma once

#include <string>

#include "configuracion_agente.h"
#include "registros.h"

namespace quindora::impresion {

// Returns only when the worker ends. Never throws.
void atender_ruta(const Configuracion& configuracion, const Ruta& ruta, const std::string& rutaRuta,
                  const std::string& carpeta);

}  // namespace quindora::impresion
