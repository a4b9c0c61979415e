/*
 * Carries event-stream bytes from the threads that emit to the threads that serve each open
 * connection. emitir builds a frame, enviar copies it into the queue of every open listener, and
 * tomar blocks until that queue has bytes or the listener is closed. The channel mutex guards the
 * listener list and the shutdown flag, and each listener's own mutex guards its queue and closed
 * flag. Where both are held, the channel's is taken first; the reverse order could deadlock.
 */
#include "canal_interno.h"

namespace quindora::prueba {

std::string CanalNotificaciones::Oyente::tomar(Milisegundos limite, bool& fin) {
    std::unique_lock bloqueo(mutex);
    cambio.wait_for(bloqueo, limite, [&] { return cerrado || !pendientes.empty(); });
    std::string trozo;
    while (!pendientes.empty()) {
        trozo += pendientes.front();
        pendientes.pop_front();
    }
    // fin may come back true along with a non-empty chunk, since bytes queued before the close are
    // still handed out. A plain timeout gives an empty chunk and fin false.
    fin = cerrado;
    return trozo;
}

void CanalNotificaciones::Oyente::cerrar() {
    {
        std::lock_guard bloqueo(mutex);
        cerrado = true;
    }
    cambio.notify_all();
}

bool CanalNotificaciones::Oyente::abierto() const {
    std::lock_guard bloqueo(mutex);
    return !cerrado;
}

CanalNotificaciones::CanalNotificaciones(std::string ruta) : _ruta(std::move(ruta)) {}

CanalNotificaciones::~CanalNotificaciones() { apagar(); }

void CanalNotificaciones::emitir(const std::string& evento, const std::string& datosJson) {
    // Cada línea del texto va en su propio "data:", como manda el formato.
    std::string trama = "event: " + evento + "\n";
    std::size_t pos = 0;
    do {
        auto fin = datosJson.find('\n', pos);
        if (fin == std::string::npos) fin = datosJson.size();
        trama += "data: " + datosJson.substr(pos, fin - pos) + "\n";
        // For "a\nb" (size 3), pos goes 0, 2, 4 and yields two data lines. Empty text still yields
        // one, because the body runs before the test.
        pos = fin + 1;
    } while (pos <= datosJson.size());
    trama += "\n";
    enviar(trama);
}

void CanalNotificaciones::enviar(const std::string& bytes) {
    std::lock_guard bloqueo(_mutex);
    for (auto& oyente : _oyentes) {
        {
            std::lock_guard b(oyente->mutex);
            if (oyente->cerrado) continue;
            oyente->pendientes.push_back(bytes);
        }
        oyente->cambio.notify_all();
    }
}

void CanalNotificaciones::emitir(const std::string& evento, const std::string& rutaDatos,
                                 const Json& datos) {
    emitir(evento, Json{{"path", rutaDatos}, {"data", datos}}.dump());
}

void CanalNotificaciones::cerrarConexiones() {
    {
        std::lock_guard bloqueo(_mutex);
        for (auto& oyente : _oyentes) oyente->cerrar();
    }
    _cambio.notify_all();
}

std::size_t CanalNotificaciones::oyentes() const {
    std::lock_guard bloqueo(_mutex);
    return contarAbiertos();
}

// The caller must already hold _mutex, which is not recursive.
std::size_t CanalNotificaciones::contarAbiertos() const {
    std::size_t n = 0;
    for (const auto& oyente : _oyentes)
        if (oyente->abierto()) ++n;
    return n;
}

bool CanalNotificaciones::esperarOyentes(std::size_t n, Milisegundos limite) const {
    std::unique_lock bloqueo(_mutex);
    return _cambio.wait_for(bloqueo, limite, [&] { return contarAbiertos() >= n; });
}

std::size_t CanalNotificaciones::conexionesTotales() const {
    std::lock_guard bloqueo(_mutex);
    return _totales;
}

std::shared_ptr<CanalNotificaciones::Oyente> CanalNotificaciones::conectar() {
    auto oyente = std::make_shared<Oyente>();
    {
        std::lock_guard bloqueo(_mutex);
        // A listener that connects after apagar is born closed, so its first tomar returns at once
        // with fin true.
        oyente->cerrado = _apagado;
        _oyentes.push_back(oyente);
        ++_totales;
    }
    _cambio.notify_all();
    return oyente;
}

void CanalNotificaciones::desconectar(const std::shared_ptr<Oyente>& oyente) {
    oyente->cerrar();
    {
        std::lock_guard bloqueo(_mutex);
        std::erase(_oyentes, oyente);
    }
    _cambio.notify_all();
}

void CanalNotificaciones::apagar() {
    {
        std::lock_guard bloqueo(_mutex);
        _apagado = true;
    }
    // Called with _mutex released, because cerrarConexiones locks it again. The flag is set first
    // so that no listener can slip in open between the two steps.
    cerrarConexiones();
}

void CanalNotificaciones::reanudar() {
    std::lock_guard bloqueo(_mutex);
    _apagado = false;
}

}  // namespace quindora::prueba
