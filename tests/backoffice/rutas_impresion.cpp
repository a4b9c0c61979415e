// Rutas del agente de impresión: POST /pos/impresion/vincular.
// Una invitación válida (64 dígitos hexadecimales) vincula una vez: el mismo
// agente puede repetir la petición (201 otra vez); otro agente con la misma
// invitación recibe 403 {"error":"invitacion_usada"}. Cuerpo mal formado: 400.
#include <map>
#include <memory>
#include <mutex>

#include "backoffice_prueba.h"

namespace quindora::prueba {

namespace {

bool hexadecimal(const std::string& texto, bool soloMinusculas) {
    if (texto.size() != 64) return false;
    for (char c : texto) {
        const bool digito = c >= '0' && c <= '9';
        const bool minuscula = c >= 'a' && c <= 'f';
        const bool mayuscula = c >= 'A' && c <= 'F';
        if (!digito && !minuscula && (soloMinusculas || !mayuscula)) return false;
    }
    return true;
}

}  // namespace

void registrarRutasImpresion(BackofficePrueba& backoffice) {
    struct Estado {
        std::mutex mutex;
        std::map<std::string, std::string> agentePorInvitacion;
    };
    auto estado = std::make_shared<Estado>();
    backoffice.ruta("POST", "/pos/impresion/vincular", [estado](const Peticion& p) {
        Json cuerpo;
        try {
            cuerpo = p.json();
        } catch (const std::exception&) {
            return Respuesta::error(400, "cuerpo_invalido");
        }
        for (const char* clave : {"agente", "anfitrion", "impresora", "invitacion"})
            if (!cuerpo.is_object() || !cuerpo.contains(clave) || !cuerpo[clave].is_string())
                return Respuesta::error(400, "cuerpo_invalido");
        const auto agente = cuerpo["agente"].get<std::string>();
        const auto invitacion = cuerpo["invitacion"].get<std::string>();
        if (!hexadecimal(agente, true) || !hexadecimal(invitacion, false))
            return Respuesta::error(400, "cuerpo_invalido");
        std::lock_guard<std::mutex> guardia(estado->mutex);
        const auto [it, nueva] = estado->agentePorInvitacion.emplace(invitacion, agente);
        if (!nueva && it->second != agente) return Respuesta::error(403, "invitacion_usada");
        return Respuesta::json(201, Json::object());
    });
}

}  // namespace quindora::prueba

QUINDORA_INSCRIBIR_RUTAS(impresion, quindora::prueba::registrarRutasImpresion)
