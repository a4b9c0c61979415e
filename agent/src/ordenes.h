// Command mode: one JSON command on standard input, one compact JSON answer
// (or one message line) out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "configuracion_agente.h"
#include "registros.h"

namespace quindora::impresion {

inline constexpr std::size_t limiteEntrada = 262144;

// The 145-byte test page.
extern const char* const paginaPrueba;

// The text of a string field of the command; Fallo "Falta <clave>" otherwise.
std::string campo_texto(const Json& orden, const char* clave);

struct ResultadoOrden {
    std::optional<std::string> respuesta;  // compact JSON plus "\n"
    std::string mensaje;                   // the failure line, without "\n"
};

// Reads at most limiteEntrada bytes from `fdEntrada` and runs the command.
ResultadoOrden ejecutar_orden(const Configuracion& configuracion, int fdEntrada);

// Runs a command already read from input.
ResultadoOrden ejecutarTexto(const Configuracion& configuracion, const std::string& entrada);

}  // namespace quindora::impresion
