// The background agent ("--agente").
#pragma once

#include "configuracion_agente.h"

namespace quindora::impresion {

// 0 when another agent holds the lock; 1 when it cannot start. While it
// holds the lock it does not return.
int ejecutar_agente(const Configuracion& configuracion);

}  // namespace quindora::impresion
