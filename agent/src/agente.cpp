#include "agente.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "carpeta_agente.h"
#include "fallo.h"
#include "texto.h"
#include "trabajador.h"
#include "vinculo.h"

namespace quindora::impresion {

TablaTrabajadores::~TablaTrabajadores() {
    for (auto& [ruta, h] : _hilos)
        if (h.hilo.joinable()) h.hilo.detach();
}

void TablaTrabajadores::iniciar(const std::string& rutaRuta, std::function<void()> cuerpo) {
    auto terminado = std::make_shared<std::atomic<bool>>(false);
    std::thread hilo([cuerpo = std::move(cuerpo), terminado] {
        try {
            cuerpo();
        } catch (...) {
        }
        terminado->store(true, std::memory_order_release);
    });
    _hilos[rutaRuta] = Hilo{std::move(hilo), std::move(terminado)};
}

void TablaTrabajadores::recoger() {
    for (auto it = _hilos.begin(); it != _hilos.end();) {
        if (it->second.terminado->load(std::memory_order_acquire)) {
            it->second.hilo.join();
            it = _hilos.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<std::string> extension(const std::string& nombre) {
    const auto punto = nombre.rfind('.');
    if (punto == std::string::npos || punto == 0) return std::nullopt;
    return nombre.substr(punto + 1);
}

void escanear(const Configuracion& configuracion, const std::string& carpeta, TablaTrabajadores& tabla,
              const CuerpoTrabajador& cuerpo) {
    DIR* dir = ::opendir(carpeta.c_str());
    if (!dir) fallarSistema(errno);
    struct Cerrar {
        DIR* d;
        ~Cerrar() { ::closedir(d); }
    } cerrarDir{dir};
    // A read error ends this scan's listing early; the rest is seen next time.
    while (const dirent* entrada = ::readdir(dir)) {
        const std::string nombre = entrada->d_name;
        if (nombre == "." || nombre == "..") continue;
        const auto ext = extension(nombre);
        if (!ext || !esUtf8Valido(*ext)) continue;
        const auto ruta = carpeta + "/" + nombre;
        if (*ext == "alta") {
            Alta alta;
            try {
                alta = leerAlta(leerArchivo(ruta));
            } catch (const std::exception&) {
                continue;
            }
            // A pending request is simply found again at the next scan.
            try {
                procesar_alta(configuracion, ruta, alta);
            } catch (const std::exception&) {
            }
        } else if (*ext == "ruta") {
            if (tabla.tiene(ruta)) continue;
            Ruta leida;
            try {
                leida = leerRuta(leerArchivo(ruta));
            } catch (const std::exception&) {
                continue;
            }
            tabla.iniciar(ruta, [configuracion, leida, ruta, carpeta, cuerpo] {
                cuerpo(configuracion, leida, ruta, carpeta);
            });
        }
    }
}

int ejecutar_agente(const Configuracion& configuracion) {
    std::string carpeta;
    try {
        carpeta = carpeta_agente(configuracion);
    } catch (const Fallo&) {
        return 1;
    }
    const auto ruta = carpeta + "/" + archivoBloqueo;
    // Close-on-exec: the print tools must not carry the lock.
    // Never through a link nor into a FIFO; emptied only once it is known to
    // be a file of its own (a hard link would empty the other name's file).
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return 1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return 1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // Only a lock held by another agent is a normal end; launchd restarts
        // us after any other failure.
        return error == EWOULDBLOCK ? 0 : 1;
    }

    TablaTrabajadores tabla;
    const CuerpoTrabajador cuerpo = atender_ruta;
    for (;;) {
        tabla.recoger();
        try {
            escanear(configuracion, carpeta, tabla, cuerpo);
        } catch (const Fallo&) {
            return 1;
        }
        configuracion.reloj.dormir(configuracion.periodoEscaneo);
    }
}

}  // namespace quindora::impresion
