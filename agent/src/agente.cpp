#include "agente.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "carpeta_agente.h"
#include "fallo.h"

namespace quindora::impresion {

int ejecutar_agente(const Configuracion& configuracion) {
    std::string carpeta;
    try {
        carpeta = carpeta_agente(configuracion);
    } catch (const Fallo&) {
        return 1;
    }
    const auto ruta = carpeta + "/" + archivoBloqueo;
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return 0;
    }
    // The scan of the data folder and the printers' workers run here; until
    // then the agent only holds its place.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(5));
}

}  // namespace quindora::impresion
