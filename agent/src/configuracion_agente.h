// Settings of one agent run. The program uses the built-in ones; tests pass
// their own (a local back office on a random port, its CA, stand-in tools).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "procesos.h"

namespace quindora::impresion {

// Time and chance as the background agent sees them; tests replace them to run
// back-offs and renewals without waiting.
struct Reloj {
    std::function<std::chrono::steady_clock::time_point()> ahora;
    // Sleeps the whole time, also when a signal interrupts it.
    std::function<void(std::chrono::milliseconds)> dormir;
    // One byte from the system's secure random source.
    std::function<std::uint8_t()> azar;
};

Reloj relojSistema();

struct Configuracion {
    std::string baseBackoffice;  // "https://" host "/pos/impresion", no trailing slash
    std::string archivoCA;       // CA file trusted instead of the system's; "" = the system's
    // The one notification origin a subscription may name, compared in full.
    std::string origenNotificacion;
    std::chrono::milliseconds limiteVinculo{12000};
    // Every request of a printer's worker to the back office.
    std::chrono::milliseconds limiteBackoffice{12000};
    // Notification stream: connection, and arrival of the answer's head.
    std::chrono::milliseconds limiteConexionFlujo{12000};
    std::chrono::milliseconds limiteCabeceraFlujo{20000};
    std::chrono::milliseconds periodoEscaneo{5000};
    Reloj reloj = relojSistema();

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
