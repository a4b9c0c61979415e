// The background agent ("--agente"): one per user through the lock on
// "agente.lock", a scan of the data folder every 5 s that retries pending
// links and gives every linked printer one worker thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "configuracion_agente.h"
#include "registros.h"

namespace quindora::impresion {

// 0 when another agent holds the lock; 1 when it cannot start, the lock
// fails otherwise or the data folder cannot be listed. While it holds the
// lock it does not return otherwise. Workers may still run when it returns.
int ejecutar_agente(const Configuracion& configuracion);

// The body of a printer's worker (atender_ruta in the agent).
using CuerpoTrabajador =
    std::function<void(const Configuracion&, const Ruta&, const std::string& rutaRuta, const std::string& carpeta)>;

// Worker threads by .ruta path. Used by the main thread only; it only asks a
// worker whether it has finished.
class TablaTrabajadores {
public:
    TablaTrabajadores() = default;
    TablaTrabajadores(const TablaTrabajadores&) = delete;
    TablaTrabajadores& operator=(const TablaTrabajadores&) = delete;
    // Workers are never stopped: the ones still running are let go.
    ~TablaTrabajadores();

    bool tiene(const std::string& rutaRuta) const { return _hilos.count(rutaRuta) > 0; }
    std::size_t cantidad() const { return _hilos.size(); }
    // Starts a worker; a refused thread throws std::system_error.
    void iniciar(const std::string& rutaRuta, std::function<void()> cuerpo);
    // Joins and drops the workers that have finished.
    void recoger();

private:
    struct Hilo {
        std::thread hilo;
        std::shared_ptr<std::atomic<bool>> terminado;
    };
    std::map<std::string, Hilo> _hilos;
};

// One scan of the data folder: every ".alta" tried, a worker started for every
// readable .ruta without one. Throws Fallo when the folder cannot be listed.
void escanear(const Configuracion& configuracion, const std::string& carpeta, TablaTrabajadores& tabla,
              const CuerpoTrabajador& cuerpo);

// The extension of a file name: after the last dot, unless that dot is the
// first character; nothing when there is none.
std::optional<std::string> extension(const std::string& nombre);

}  // namespace quindora::impresion
