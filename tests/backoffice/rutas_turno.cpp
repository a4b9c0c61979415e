// Rutas de la pantalla de venta: pendientes del turno y borradores.
#include "rutas_turno.h"

#include <map>
#include <mutex>

namespace quindora::prueba {

struct EstadoTurno {
    mutable std::mutex mutex;
    int cobros = 1;
    int facturas = 2;
    std::map<std::string, Json> borradores;
};

void NegocioTurno::fijarPendientes(int cobros, int facturas) {
    std::lock_guard bloqueo(_estado->mutex);
    _estado->cobros = cobros;
    _estado->facturas = facturas;
}

bool NegocioTurno::hayBorrador(const std::string& id) const {
    std::lock_guard bloqueo(_estado->mutex);
    return _estado->borradores.count(id) > 0;
}

void NegocioTurno::guardarBorrador(const std::string& id, const Json& cuerpo) {
    std::lock_guard bloqueo(_estado->mutex);
    _estado->borradores[id] = cuerpo;
}

NegocioTurno registrarRutasTurno(BackofficePrueba& backoffice) {
    auto estado = std::make_shared<EstadoTurno>();
    backoffice.ruta("GET", "/pos/turnos/([^/]+)/pendientes", [estado](const Peticion&) {
        std::lock_guard bloqueo(estado->mutex);
        return Respuesta::json(200, {{"cobros", estado->cobros}, {"facturas", estado->facturas}});
    });
    backoffice.ruta("PUT", "/pos/borradores/([^/]+)", [estado](const Peticion& p) {
        Json cuerpo;
        try {
            cuerpo = p.json();
        } catch (const std::exception&) {
            return Respuesta::error(400, "cuerpo_invalido");
        }
        std::lock_guard bloqueo(estado->mutex);
        estado->borradores[p.grupos[1]] = cuerpo;
        return Respuesta::json(200, cuerpo);
    });
    backoffice.ruta("DELETE", "/pos/borradores/([^/]+)", [estado](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        estado->borradores.erase(p.grupos[1]);
        return Respuesta::json(200, Json::object());
    });
    return NegocioTurno(estado);
}

namespace {
void inscribirTurno(BackofficePrueba& backoffice) { registrarRutasTurno(backoffice); }
}  // namespace

QUINDORA_INSCRIBIR_RUTAS(turno, inscribirTurno)

}  // namespace quindora::prueba
