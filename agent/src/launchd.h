// The three launchd operations that the login start needs. On macOS they run
// launchctl; elsewhere a stand-in starts "--agente" detached and reports the
// job loaded while the agent's lock is held.
#pragma once

#include <memory>
#include <string>

#include "configuracion_agente.h"

namespace quindora::impresion {

class Launchd {
public:
    virtual ~Launchd() = default;
    // Unloads the job and stops its agent; the outcome never matters.
    virtual void bootout(const std::string& objetivo) = 0;
    // True when the job is loaded. Throws Fallo when the tool cannot start.
    virtual bool print(const std::string& objetivo) = 0;
    // True when the job was loaded. Throws Fallo when the tool cannot start.
    virtual bool bootstrap(const std::string& dominio, const std::string& archivoPlist) = 0;
};

// launchctl when `launchctl` is configured, the stand-in otherwise.
std::unique_ptr<Launchd> crearLaunchd(const Configuracion& configuracion);

// Stand-in helpers, public for the tests.
// Process ids holding the lock of the agent's data folder.
std::vector<int> titularesBloqueo(const Configuracion& configuracion);
// The program path of the property list's ProgramArguments (XML unescaped).
std::string programaDelPlist(const std::string& texto);

}  // namespace quindora::impresion
