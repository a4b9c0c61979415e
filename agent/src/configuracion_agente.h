// Settings of one agent run. The program uses the built-in ones; tests pass
// their own (a local back office on a random port, its CA, stand-in tools).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "procesos.h"

namespace quindora::impresion {

struct Configuracion {
    std::string baseBackoffice;  // "https://" host "/pos/impresion", no trailing slash
    std::string archivoCA;       // CA file trusted instead of the system's; "" = the system's
    std::chrono::milliseconds limiteVinculo{12000};

    std::string lpstat = "/usr/bin/lpstat";
    std::string lp = "/usr/bin/lp";
    std::string id = "/usr/bin/id";
    std::string hostname = "/bin/hostname";
    // launchd's tool; "" selects the stand-in of systems without launchd.
    std::string launchctl;

    // The value of HOME as this run sees it (nullopt: unset).
    std::optional<std::string> home;
    // The running agent program; "" = this process's own executable.
    std::string programa;
    // Environment that children inherit.
    Entorno entorno;
};

// The built-in settings, with HOME and the environment of this process.
Configuracion configuracionIncorporada();

// The running program's path as the system reports it; throws Fallo.
std::string programaEnEjecucion();

// HOME when set and not empty, else the account record's home; "" when none.
std::string carpetaUsuario(const Configuracion& configuracion);

}  // namespace quindora::impresion
