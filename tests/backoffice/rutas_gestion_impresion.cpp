// Rutas de administración de impresoras (ver rutas_gestion_impresion.h).
#include "rutas_gestion_impresion.h"
#include "rutas_libro.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

namespace quindora::prueba {

// Simulates printer administration for one branch: a client trades an invitation for a token, then
// lists, adds, moves, assigns and removes printers with it. The route handlers and the
// GestionImpresion handle given to tests share this state, and its helpers expect the caller to
// hold the mutex. A printer waits with an invitation until vincularPresentadas finds that code in
// the back office's request log and copies the agent's data in. Once guardarEn has set a file, the
// changes made through the routes are written to it.
struct EstadoGestionImpresion {
    struct Impresora {
        std::string id, nombre;
        std::optional<std::string> impresora, anfitrion;
        std::set<std::string> puntos;  // a los que sirve
        std::string invitacion;        // pendiente de vínculo mientras no está vinculada
        std::string agente;            // clave del agente que la vinculó
    };
    const BackofficePrueba* backoffice = nullptr;

    mutable std::mutex mutex;
    std::set<std::string> invitaciones{GestionImpresion::invitacionDemo};
    // Expired tokens stay in the map with true, so they can be told apart from unknown ones.
    std::map<std::string, bool> tokens;  // token → vencido
    Json sucursal = "Providencia";
    Json puntos = Json::array({Json{{"id", "p-caja-1"}, {"nombre", "Caja 1 · Providencia"}},
                               Json{{"id", "p-caja-2"}, {"nombre", "Caja 2 · Providencia"}}});
    // Mostrador starts linked but with no agent key, so agentesDe does not list it. Cocina has an
    // invitation of 64 letters c and stays pending until an agent presents that code.
    std::vector<Impresora> impresoras{
        {"i-mostrador", "Mostrador", "Oficina_Mostrador", "caja-2", {"p-caja-1"}, "", ""},
        {"i-cocina", "Cocina", std::nullopt, std::nullopt, {}, std::string(64, 'c'), ""},
    };
    std::map<std::string, Json> impresiones{
        {"p-caja-1", Json::array({Json{{"id", "r-1042"}, {"numero", 1042}, {"nombre", "Boleta · Ana Pérez"}}})}};
    // Kept in memory only; guardar does not write it.
    std::string ultimaInvitacion;
    std::mt19937_64 azar{std::random_device{}()};
    // Counts printers added, not printers present, so deleting one does not free its id for the
    // next.
    int altas = 0;

    std::string invitacionNueva() {
        std::ostringstream s;
        // Four 64-bit values of 16 hex digits each give 64 lowercase digits, the same shape as the
        // demo invitation.
        s << std::hex;
        for (int i = 0; i < 4; ++i) {
            // The width resets after each number written, so it is set on every turn. Without the
            // padding a value such as 0xab would add 2 digits instead of 16 and shorten the code.
            s.width(16);
            s.fill('0');
            s << azar();
        }
        ultimaInvitacion = s.str();
        return ultimaInvitacion;
    }
    // The pointer goes into the vector, so it is valid only while the mutex is held and until a
    // printer is added or erased.
    Impresora* buscar(const std::string& id) {
        for (auto& i : impresoras)
            if (i.id == id) return &i;
        return nullptr;
    }
    bool hayPunto(const std::string& id) const {
        return std::any_of(puntos.begin(), puntos.end(), [&](const Json& p) { return p.value("id", "") == id; });
    }

    std::optional<std::filesystem::path> archivo;
    void guardar() const {  // con mutex tomado
        // Without a file the state lives in memory only, so handlers can call guardar after every
        // change without checking.
        if (!archivo) return;
        Json lista = Json::array();
        // An empty optional is written as null, which cargar reads back as empty because it takes
        // only strings.
        for (const auto& i : impresoras)
            lista.push_back({{"id", i.id}, {"nombre", i.nombre}, {"impresora", i.impresora ? Json(*i.impresora) : Json()},
                             {"anfitrion", i.anfitrion ? Json(*i.anfitrion) : Json()},
                             {"puntos", std::vector<std::string>(i.puntos.begin(), i.puntos.end())},
                             {"invitacion", i.invitacion}, {"agente", i.agente}});
        guardarJson(*archivo, {{"impresoras", lista},
                               {"invitaciones", std::vector<std::string>(invitaciones.begin(), invitaciones.end())},
                               {"tokens", tokens},
                               {"impresiones", impresiones},
                               {"altas", altas}});
    }
    // Needs archivo to be set, since it is dereferenced here. Values of an unexpected type are
    // passed over, so the state in memory stays for those parts.
    void cargar() {
        const auto guardado = leerJsonGuardado(*archivo);
        if (!guardado) return;
        if (guardado->value("impresoras", Json()).is_array()) {
            // Printers are replaced, not merged; otherwise the demo ones would appear twice after
            // a restart, or return after being deleted.
            impresoras.clear();
            for (const auto& j : (*guardado)["impresoras"]) {
                // The id is what the routes search by, so an entry without one could not be
                // reached.
                if (!j.is_object() || !j.value("id", Json()).is_string()) continue;
                Impresora i;
                i.id = j["id"].get<std::string>();
                i.nombre = j.value("nombre", Json("")).is_string() ? j["nombre"].get<std::string>() : "";
                if (j.value("impresora", Json()).is_string()) i.impresora = j["impresora"].get<std::string>();
                if (j.value("anfitrion", Json()).is_string()) i.anfitrion = j["anfitrion"].get<std::string>();
                for (const auto& p : j.value("puntos", Json::array()))
                    if (p.is_string()) i.puntos.insert(p.get<std::string>());
                if (j.value("invitacion", Json()).is_string()) i.invitacion = j["invitacion"].get<std::string>();
                if (j.value("agente", Json()).is_string()) i.agente = j["agente"].get<std::string>();
                impresoras.push_back(std::move(i));
            }
        }
        // Stored invitations are added to those in memory, so the demo invitation remains whatever
        // the file holds.
        for (const auto& c : guardado->value("invitaciones", Json::array()))
            if (c.is_string()) invitaciones.insert(c.get<std::string>());
        for (const auto& [token, vencido] : objetoEn(*guardado, "tokens").items())
            if (vencido.is_boolean()) tokens[token] = vencido.get<bool>();
        if (guardado->value("impresiones", Json()).is_object()) {
            impresiones.clear();
            for (const auto& [punto, lista] : (*guardado)["impresiones"].items())
                if (lista.is_array()) impresiones[punto] = lista;
        }
        // Taking the larger count keeps new ids clear of the stored ones: with 0 in memory and 3
        // in the file, the next printer is i-nueva-4.
        if (guardado->value("altas", Json()).is_number_integer()) altas = std::max(altas, (*guardado)["altas"].get<int>());
    }
};

namespace {

// Decodes one captured path segment after the route has matched, so p%2Dcaja gives p-caja. A plus
// sign is left as it is.
std::string decodificar(const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits are checked before stoi, which would throw on other text. An incomplete or
        // invalid sequence, such as a final %4, is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            r += s[i];
        }
    }
    return r;
}

bool hexMinusculas(const std::string& t) {
    return t.size() == 64 && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Common prefix for all the routes below; rutaDe appends the rest, which may hold regular
// expression groups.
const char* base = "/pos/impresion/gestion/";

std::string rutaDe(const std::string& resto) { return base + resto; }

// Vincula las pendientes cuyo código ya presentó el agente (con el mutex tomado).
void vincularPresentadas(EstadoGestionImpresion& e, const BackofficePrueba& backoffice) {
    bool cambio = false;
    // The whole log is read again on each call. That does no harm, because a matched printer loses
    // its invitation and an old request finds nothing to match the next time.
    for (const auto& p : backoffice.registro("POST", "/pos/impresion/vincular")) {
        Json cuerpo;
        try {
            cuerpo = p.json();
        } catch (const std::exception&) {
            continue;
        }
        // On this non-const object, a missing key is created as null, so it fails the string test
        // and the request is skipped.
        if (!cuerpo.is_object() || !cuerpo["invitacion"].is_string()) continue;
        for (auto& i : e.impresoras) {
            // Linked printers have an empty invitation. Without the first test, a request with an
            // empty code would match all of them.
            if (i.invitacion.empty() || i.invitacion != cuerpo["invitacion"].get<std::string>()) continue;
            i.invitacion.clear();
            if (cuerpo["agente"].is_string()) i.agente = cuerpo["agente"].get<std::string>();
            if (cuerpo["impresora"].is_string()) i.impresora = cuerpo["impresora"].get<std::string>();
            if (cuerpo["anfitrion"].is_string()) i.anfitrion = cuerpo["anfitrion"].get<std::string>();
            cambio = true;
        }
    }
    // Writes the file only when a printer was linked, since this also runs on plain reads.
    if (cambio) e.guardar();
}

Json vistaDesde(const EstadoGestionImpresion::Impresora& i, const std::string& punto) {
    Json r = Json::object();
    r["id"] = i.id;
    r["nombre"] = i.nombre;
    r["impresora"] = i.impresora ? Json(*i.impresora) : Json();
    r["anfitrion"] = i.anfitrion ? Json(*i.anfitrion) : Json();
    // The same printer can be assigned seen from one point and not from another.
    r["asignada"] = i.puntos.count(punto) > 0;
    return r;
}

}  // namespace

void GestionImpresion::agregarInvitacion(const std::string& codigo) {
    std::lock_guard bloqueo(_estado->mutex);
    // abrir lowercases the code it receives before looking it up, so codigo must be given in
    // lowercase to be found.
    _estado->invitaciones.insert(codigo);
}

void GestionImpresion::vencerTokens() {
    std::lock_guard bloqueo(_estado->mutex);
    // Tokens are marked, not erased, so their holders get gestion_caducada instead of
    // gestor_requerido.
    for (auto& [token, vencido] : _estado->tokens) vencido = true;
}

void GestionImpresion::fijarSucursal(const Json& sucursal, const Json& puntos) {
    std::lock_guard bloqueo(_estado->mutex);
    _estado->sucursal = sucursal;
    _estado->puntos = puntos;
}

void GestionImpresion::fijarImpresoras(const Json& impresoras) {
    std::lock_guard bloqueo(_estado->mutex);
    _estado->impresoras.clear();
    for (const auto& j : impresoras) {
        // invitacion and agente stay empty, so these printers are not pending and agentesDe does
        // not list them until they are moved and linked again.
        EstadoGestionImpresion::Impresora i;
        i.id = j.value("id", "");
        i.nombre = j.value("nombre", "");
        // contains comes first because operator[] on a const Json must not be used with a missing
        // key.
        if (j.contains("impresora") && j["impresora"].is_string()) i.impresora = j["impresora"].get<std::string>();
        if (j.contains("anfitrion") && j["anfitrion"].is_string()) i.anfitrion = j["anfitrion"].get<std::string>();
        if (j.contains("puntos"))
            for (const auto& p : j["puntos"]) i.puntos.insert(p.get<std::string>());
        _estado->impresoras.push_back(std::move(i));
    }
}

void GestionImpresion::fijarImpresiones(const std::string& punto, const Json& impresiones) {
    std::lock_guard bloqueo(_estado->mutex);
    _estado->impresiones[punto] = impresiones;
}

Json GestionImpresion::impresoras() const {
    std::lock_guard bloqueo(_estado->mutex);
    Json r = Json::array();
    for (const auto& i : _estado->impresoras) {
        // The view needs a point, but this list is for the whole branch, so asignada is dropped
        // and the full set of points is given instead.
        Json j = vistaDesde(i, "");
        j.erase("asignada");
        j["puntos"] = Json(std::vector<std::string>(i.puntos.begin(), i.puntos.end()));
        r.push_back(j);
    }
    return r;
}

std::vector<std::string> GestionImpresion::agentesDe(const std::string& punto) const {
    std::lock_guard bloqueo(_estado->mutex);
    // Links are made only when someone looks, so the log has to be read here before the agents are
    // collected.
    if (_estado->backoffice) vincularPresentadas(*_estado, *_estado->backoffice);
    std::string id = punto;
    // Turns a point's name into its id: "Caja 1 · Providencia" becomes p-caja-1. When no name
    // matches, the text is taken to be an id already.
    for (const auto& p : _estado->puntos)
        if (p.value("nombre", "") == punto) id = p.value("id", "");
    std::vector<std::string> agentes;
    for (const auto& i : _estado->impresoras)
        if (i.puntos.count(id) && !i.agente.empty()) agentes.push_back(i.agente);
    return agentes;
}

std::string GestionImpresion::ultimaInvitacion() const {
    std::lock_guard bloqueo(_estado->mutex);
    // Empty until the first printer is added or moved.
    return _estado->ultimaInvitacion;
}

void GestionImpresion::guardarEn(std::filesystem::path archivo) {
    std::lock_guard bloqueo(_estado->mutex);
    // The path must be set before cargar, which reads it. Loading does not write the file; the
    // next guardar does.
    _estado->archivo = std::move(archivo);
    _estado->cargar();
}

GestionImpresion registrarRutasGestionImpresion(BackofficePrueba& backoffice) {
    auto estado = std::make_shared<EstadoGestionImpresion>();
    // Plain pointer: the back office must outlive the returned handle, because agentesDe reads its
    // log.
    BackofficePrueba* bo = &backoffice;
    estado->backoffice = bo;

    // The token is checked on every route but "abrir" (which takes an invitation).
    auto autorizado = [estado](const Peticion& p) -> std::optional<Respuesta> {
        // Does not lock, so each handler takes the mutex before calling it. An empty result means
        // the request may go on; otherwise the handler returns the error held in it.
        const auto cabecera = p.cabecera("authorization");
        if (!cabecera.starts_with("Bearer ")) return Respuesta::error(403, "gestor_requerido");
        // 7 is the length of "Bearer " with its space.
        const auto it = estado->tokens.find(cabecera.substr(7));
        if (it == estado->tokens.end()) return Respuesta::error(403, "gestor_requerido");
        if (it->second) return Respuesta::error(403, "gestion_caducada");
        return std::nullopt;
    };
    // Invalid JSON and JSON that is not an object both give an empty result, which the handlers
    // answer with 400.
    auto cuerpoDe = [](const Peticion& p) -> std::optional<Json> {
        try {
            Json c = p.json();
            if (c.is_object()) return c;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    };

    backoffice.ruta("POST", rutaDe("abrir"), [estado, cuerpoDe](const Peticion& p) {
        const auto cuerpo = cuerpoDe(p);
        if (!cuerpo || !(*cuerpo)["invitacion"].is_string() || !(*cuerpo)["administrador"].is_string() ||
            !hexMinusculas((*cuerpo)["administrador"].get<std::string>()))
            return Respuesta::error(400, "datos_invalidos");
        std::string invitacion = (*cuerpo)["invitacion"].get<std::string>();
        // Lets an invitation typed in capitals match the stored lowercase code.
        std::transform(invitacion.begin(), invitacion.end(), invitacion.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::lock_guard bloqueo(estado->mutex);
        if (!estado->invitaciones.count(invitacion)) return Respuesta::error(403, "invitacion_invalida");
        // Other invitations are used up here, after the lookup, so a second attempt with the same
        // code gets 403.
        if (invitacion != GestionImpresion::invitacionDemo) estado->invitaciones.erase(invitacion);
        // Also puts an expired token back in force when it is opened again with a valid
        // invitation.
        estado->tokens[(*cuerpo)["administrador"].get<std::string>()] = false;
        estado->guardar();
        return Respuesta::vacia(204);
    });

    backoffice.ruta("GET", rutaDe("sucursal"), [estado, autorizado](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        if (auto r = autorizado(p)) return *r;
        return Respuesta::json(200, Json{{"sucursal", estado->sucursal}, {"puntos", estado->puntos}});
    });

    backoffice.ruta("GET", rutaDe("puntos/([^/]+)/impresoras"), [estado, autorizado, bo](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        if (auto r = autorizado(p)) return *r;
        const auto punto = decodificar(p.grupos[1]);
        if (!estado->hayPunto(punto)) return Respuesta::error(404, "no_encontrado");
        // Runs before the list is built, so a printer whose agent has just presented its code
        // already appears linked.
        vincularPresentadas(*estado, *bo);
        Json lista = Json::array();
        for (const auto& i : estado->impresoras) lista.push_back(vistaDesde(i, punto));
        return Respuesta::json(200, lista);
    });

    backoffice.ruta("POST", rutaDe("puntos/([^/]+)/impresoras"), [estado, autorizado, cuerpoDe](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        if (auto r = autorizado(p)) return *r;
        const auto punto = decodificar(p.grupos[1]);
        if (!estado->hayPunto(punto)) return Respuesta::error(404, "no_encontrado");
        const auto cuerpo = cuerpoDe(p);
        if (!cuerpo || !(*cuerpo)["nombre"].is_string() || (*cuerpo)["nombre"].get<std::string>().empty())
            return Respuesta::error(400, "datos_invalidos");
        EstadoGestionImpresion::Impresora nueva;
        // The first addition gets i-nueva-1.
        nueva.id = "i-nueva-" + std::to_string(++estado->altas);
        nueva.nombre = (*cuerpo)["nombre"].get<std::string>();
        nueva.puntos.insert(punto);
        nueva.invitacion = estado->invitacionNueva();
        // Stored as a copy because the answer below still needs the invitation.
        estado->impresoras.push_back(nueva);
        estado->guardar();
        return Respuesta::json(201, Json{{"enlace", "quindoracaja://vincular/" + nueva.invitacion}});
    });

    backoffice.ruta("POST", rutaDe("puntos/([^/]+)/impresoras/([^/]+)/trasladar"), [estado, autorizado](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        if (auto r = autorizado(p)) return *r;
        // grupos[1] is the point and grupos[2] the printer, in the order of the groups in the
        // route.
        auto* impresora = estado->buscar(decodificar(p.grupos[2]));
        if (!estado->hayPunto(decodificar(p.grupos[1])) || !impresora) return Respuesta::error(404, "no_encontrado");
        // Forgets the old link but keeps the assigned points, so the printer serves the same
        // points once it is linked again.
        impresora->impresora.reset();
        impresora->anfitrion.reset();
        impresora->agente.clear();
        // The new code replaces any pending one, so an earlier link, or a request already in the
        // log, no longer links this printer.
        impresora->invitacion = estado->invitacionNueva();
        estado->guardar();
        return Respuesta::json(200, Json{{"enlace", "quindoracaja://vincular/" + impresora->invitacion}});
    });

    backoffice.ruta("PUT", rutaDe("puntos/([^/]+)/impresoras/([^/]+)"), [estado, autorizado, cuerpoDe](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        if (auto r = autorizado(p)) return *r;
        const auto punto = decodificar(p.grupos[1]);
        auto* impresora = estado->buscar(decodificar(p.grupos[2]));
        if (!estado->hayPunto(punto) || !impresora) return Respuesta::error(404, "no_encontrado");
        const auto cuerpo = cuerpoDe(p);
        if (!cuerpo || !(*cuerpo)["asignada"].is_boolean()) return Respuesta::error(400, "datos_invalidos");
        // puntos is a set, so repeating the same request changes nothing and still answers 204.
        if ((*cuerpo)["asignada"].get<bool>())
            impresora->puntos.insert(punto);
        else
            impresora->puntos.erase(punto);
        estado->guardar();
        return Respuesta::vacia(204);
    });

    backoffice.ruta("DELETE", rutaDe("puntos/([^/]+)/impresoras/([^/]+)"), [estado, autorizado](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        if (auto r = autorizado(p)) return *r;
        const auto id = decodificar(p.grupos[2]);
        if (!estado->hayPunto(decodificar(p.grupos[1])) || !estado->buscar(id))
            return Respuesta::error(404, "no_encontrado");
        // Removes the printer from the whole branch, not just from the point in the path.
        std::erase_if(estado->impresoras, [&](const auto& i) { return i.id == id; });
        estado->guardar();
        return Respuesta::vacia(204);
    });

    backoffice.ruta("GET", rutaDe("puntos/([^/]+)/impresiones"), [estado, autorizado](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        if (auto r = autorizado(p)) return *r;
        const auto punto = decodificar(p.grupos[1]);
        if (!estado->hayPunto(punto)) return Respuesta::error(404, "no_encontrado");
        const auto it = estado->impresiones.find(punto);
        // A known point with no stored prints gets an empty list, not a 404.
        return Respuesta::json(200, it == estado->impresiones.end() ? Json::array() : it->second);
    });

    backoffice.ruta("POST", rutaDe("puntos/([^/]+)/impresiones/([^/]+)"), [estado, autorizado, cuerpoDe](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        if (auto r = autorizado(p)) return *r;
        const auto punto = decodificar(p.grupos[1]);
        const auto id = decodificar(p.grupos[2]);
        const auto cuerpo = cuerpoDe(p);
        if (!cuerpo || !(*cuerpo)["copia"].is_boolean()) return Respuesta::error(400, "datos_invalidos");
        auto& lista = estado->impresiones[punto];
        const auto antes = lista.size();
        // Both values of copia take the print off the list; the value itself is not used further.
        Json quedan = Json::array();
        for (const auto& r : lista)
            if (r.value("id", "") != id) quedan.push_back(r);
        // Equal sizes mean nothing was removed. With only r-1042 in the list, that id leaves 0 of
        // 1 and goes on, while any other id leaves 1 of 1 and gets 404.
        if (quedan.size() == antes) return Respuesta::error(404, "no_encontrado");
        lista = quedan;
        estado->guardar();
        return Respuesta::vacia(204);
    });

    // The handle shares the state with the handlers, so what a test sets through it shows in the
    // next request.
    return GestionImpresion(estado);
}

}  // namespace quindora::prueba
