#include "configuracion_agente.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "configuracion.h"
#include "fallo.h"

#ifndef QUINDORA_CA_AGENTE
#define QUINDORA_CA_AGENTE ""
#endif

namespace quindora::impresion {

Configuracion configuracionIncorporada() {
    Configuracion c;
    c.baseBackoffice = std::string("https://") + quindora::configuracion::hostBackoffice + "/pos/impresion";
    c.archivoCA = QUINDORA_CA_AGENTE;
#ifdef __APPLE__
    c.launchctl = "/bin/launchctl";
#endif
    if (const char* home = std::getenv("HOME")) c.home = home;
    c.entorno = entornoActual();
    return c;
}

std::string programaEnEjecucion() {
#ifdef __APPLE__
    uint32_t largo = 0;
    _NSGetExecutablePath(nullptr, &largo);
    std::vector<char> ruta(largo + 1);
    if (_NSGetExecutablePath(ruta.data(), &largo) != 0) fallarSistema(ENAMETOOLONG);
    char real[PATH_MAX];
    if (!::realpath(ruta.data(), real)) fallarSistema(errno);
    return real;
#else
    std::vector<char> ruta(PATH_MAX + 1);
    const auto n = ::readlink("/proc/self/exe", ruta.data(), ruta.size() - 1);
    if (n < 0) fallarSistema(errno);
    return std::string(ruta.data(), static_cast<std::size_t>(n));
#endif
}

std::string carpetaUsuario(const Configuracion& configuracion) {
    if (configuracion.home && !configuracion.home->empty()) return *configuracion.home;
    std::vector<char> bufer(16384);
    passwd registro{};
    passwd* encontrado = nullptr;
    if (::getpwuid_r(::getuid(), &registro, bufer.data(), bufer.size(), &encontrado) == 0 && encontrado &&
        encontrado->pw_dir)
        return encontrado->pw_dir;
    return {};
}

}  // namespace quindora::impresion
