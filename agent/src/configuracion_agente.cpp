/*
 * Supplies the settings of a normal run and the system facts behind them: clock, random byte,
 * program path and home folder. configuracionIncorporada takes HOME from the environment once;
 * carpetaUsuario then reads it from the settings, so a caller that passes other settings also
 * decides the home folder.
 */
#include "configuracion_agente.h"

#include <pwd.h>
#include <unistd.h>
#ifndef __APPLE__
#include <sys/random.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>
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

Reloj relojSistema() {
    Reloj r;
    r.ahora = [] { return std::chrono::steady_clock::now(); };
    // libstdc++ and libc++ resume a sleep that a signal interrupted.
    r.dormir = [](std::chrono::milliseconds t) { std::this_thread::sleep_for(t); };
    r.azar = [] {
        std::uint8_t b = 0;
#ifdef __APPLE__
        arc4random_buf(&b, 1);
#else
        // A signal can interrupt the call, so EINTR tries again; other errors throw, and no byte
        // is returned that was not filled in.
        for (;;) {
            const auto n = ::getrandom(&b, 1, 0);
            if (n == 1) break;
            if (n < 0 && errno != EINTR) fallarSistema(errno);
        }
#endif
        return b;
    };
    return r;
}

Configuracion configuracionIncorporada() {
    Configuracion c;
    c.baseBackoffice = std::string("https://") + quindora::configuracion::hostBackoffice + "/pos/impresion";
    c.origenNotificacion = quindora::configuracion::origenNotificacionAgente;
    c.archivoCA = QUINDORA_CA_AGENTE;
#ifdef __APPLE__
    c.launchctl = "/bin/launchctl";
#endif
    // An unset HOME leaves the field without a value; std::string cannot be built from a null
    // pointer.
    if (const char* home = std::getenv("HOME")) c.home = home;
    c.entorno = entornoActual();
    return c;
}

std::string programaEnEjecucion() {
#ifdef __APPLE__
    uint32_t largo = 0;
    // The first call has no room on purpose: it only stores the needed size in largo.
    _NSGetExecutablePath(nullptr, &largo);
    std::vector<char> ruta(largo + 1);
    if (_NSGetExecutablePath(ruta.data(), &largo) != 0) fallarSistema(ENAMETOOLONG);
    char real[PATH_MAX];
    if (!::realpath(ruta.data(), real)) fallarSistema(errno);
    return real;
#else
    std::vector<char> ruta(PATH_MAX + 1);
    // readlink adds no closing zero, so the string is built from the returned length.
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
    // A user without a record gives 0 with a null encontrado, so both are tested. pw_dir points
    // into bufer; the returned string is a copy that outlives it.
    if (::getpwuid_r(::getuid(), &registro, bufer.data(), bufer.size(), &encontrado) == 0 && encontrado &&
        encontrado->pw_dir)
        return encontrado->pw_dir;
    return {};
}

}  // namespace quindora::impresion
