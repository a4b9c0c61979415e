// The agent's per-user data folder and the one atomic write through which
// every state file is replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "configuracion_agente.h"

namespace quindora::impresion {

inline constexpr const char* archivoBloqueo = "agente.lock";

// <home>/Library/Application Support/QuindoraCaja, without creating it;
// "" when there is no home folder.
std::string rutaCarpetaAgente(const Configuracion& configuracion);

// The data folder, created when missing and set to mode 0700 every time.
// Throws Fallo.
std::string carpeta_agente(const Configuracion& configuracion);

// Replaces `destino` (inside `carpeta`) with exactly `datos`: temporary file,
// full flush, rename, flush of the folder. Throws Fallo.
void escribir_atomico(const std::string& carpeta, const std::string& destino, std::string_view datos);

// Creates the folder and its missing parents (mode 0777 before the umask).
// Throws Fallo.
void crearCarpetas(const std::string& ruta);

// `ruta` with the extension of its file name replaced by `ext` (added when
// the name has none; a leading dot does not start one).
std::string cambiarExtension(const std::string& ruta, std::string_view ext);

// Reads a whole regular file, never following a symbolic link nor waiting
// on a FIFO or device; anything else throws Fallo.
std::string leerArchivo(const std::string& ruta);
// The same, with nothing when the file does not exist; other failures throw.
std::optional<std::string> leerSiExiste(const std::string& ruta);

}  // namespace quindora::impresion
