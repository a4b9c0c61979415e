// Printing through the system's tools: the queue list from lpstat and plain
// text handed to lp. Stateless; every call starts and waits for its tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "configuracion_agente.h"

namespace quindora::impresion {

inline constexpr const char* tituloTrabajo = "Quindora POS";

// Queue names sorted by bytes, without duplicates. Throws Fallo.
std::vector<std::string> listar_impresoras(const Configuracion& configuracion);

// The queue names in lpstat's output (lossy UTF-8, lines, sorted, unique).
std::vector<std::string> nombresDeColas(std::string_view salidaLpstat);

// Submits the text to the queue once lp accepted it. Throws Fallo.
void imprimir_texto(const Configuracion& configuracion, const std::string& impresora, std::string_view texto);

}  // namespace quindora::impresion
