// Rutas del shell de caja: equipo, equipo/confirmar, ingresar, turno, turnos,
// bloquear y actividad, sobre el negocio de demostración de rutas_caja.h.
#include "rutas_caja.h"
#include "rutas_libro.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

namespace quindora::prueba {

// State shared by the route handlers and NegocioCaja. Its own methods don't lock: whoever calls
// them must already hold mutex, and since std::mutex isn't recursive, locking inside them would
// deadlock. Only cargar runs without the lock, before the routes are registered.
struct EstadoCaja {
    // An equipment moves from Codigo to Confirmar on a later read of /pos/equipo, and from there
    // to Vinculado if the client accepts, or back to Codigo with a new code if it refuses.
    enum class Vinculo { Codigo, Confirmar, Vinculado };
    struct Equipo {
        Vinculo vinculo = Vinculo::Codigo;
        std::string codigo;
        std::string vinculoId;
        // Counts reads of /pos/equipo while in Codigo; reaching 2 moves the equipment to
        // Confirmar.
        int lecturas = 0;
    };
    struct Vendedor {
        std::string id, nombre, pin;
        // While true, the seller has no PIN yet: the first sign-in must bring the activacion
        // value, and the PIN sent with it becomes theirs.
        bool activar = false;
        std::string activacion;
        bool gestionaTurno = false;
        bool autorizaCaja = false;
        bool gastronomia = false;  // la caja le muestra el restaurante
        bool belleza = false;  // atiende el punto del salón de belleza
    };
    // Ties a sign-in to the equipment where it took place, so the operator cookie is worthless
    // next to another equipment's credential.
    struct Sesion {
        std::string vendedorId;
        std::string equipo;
    };

    std::mutex mutex;
    std::map<std::string, Equipo> equipos;  // por credencial
    // Filled by position, so reordering or inserting fields in Vendedor changes the meaning of
    // these rows. Trailing flags left out stay false. The vector keeps its size after
    // construction, which lets operador hand out pointers to its elements.
    std::vector<Vendedor> vendedores{
        {"v-ana", "Ana Pérez", "111111", false, "", true, true},
        {"v-bruno", "Bruno Soto", "222222", false, "", false, false},
        {"v-carla", "Carla Rojas", "", true, "4821", true, false},
        {"v-diego", "Diego Muñoz", "444444", false, "", true, true, true, false},
        {"v-dora", "Dora Salinas", "555555", false, "", false, true, false, true},
    };
    // Held in memory only: after a restart a linked equipment is still linked, but its operators
    // have to sign in again.
    std::map<std::string, Sesion> sesiones;  // por cookie de operador
    Json turno;                              // null = sin turno abierto
    Idempotencia aperturas;
    int codigos = 0;
    std::mt19937_64 azar{std::random_device{}()};

    // Joins two 64-bit random values in hexadecimal. They aren't zero-padded, so the length
    // varies, up to 32 digits after the prefix. It advances azar, one more reason to hold the
    // mutex.
    std::string token(const char* prefijo) {
        std::ostringstream s;
        s << prefijo << std::hex << azar() << azar();
        return s.str();
    }
    // Demo: lo que debe sobrevivir a un reinicio del back office.
    std::optional<std::filesystem::path> archivo;
    void guardar() const;
    void cargar();

    // The first code is the fixed primerCodigo. The counter has already been incremented when the
    // other branch reads it, so the second code is "MNP102", not "MNP101".
    std::string codigoNuevo() { return codigos++ == 0 ? NegocioCaja::primerCodigo : "MNP" + std::to_string(100 + codigos); }
    // Overwrites whatever the credential had. The reference stays valid while other equipments are
    // added, because std::map doesn't move its elements.
    Equipo& equipoNuevo(const std::string& credencial) {
        auto& e = equipos[credencial];
        e = Equipo{Vinculo::Codigo, codigoNuevo(), "", 0};
        return e;
    }
};

namespace {

// Browsers accept a cookie with the __Host- prefix only if it is Secure, has Path=/ and carries no
// Domain.
const char* const cookieEquipo = "__Host-quindora-equipo";
const char* const cookieOperador = "__Host-quindora-operador";
const char* const empresa = "Comercial Los Aromos SpA";
const char* const punto = "Caja 1 · Providencia";
const char* const puntoSalon = "Salón · Providencia";

// Single source for both GET /pos/turno and NegocioCaja::medios, so the two report the same
// payment methods.
Json mediosDemo() {
    return Json::array({
        {{"id", "mp-efectivo"}, {"nombre", "Efectivo"}, {"efectivo", true}, {"maquina", false}},
        {{"id", "mp-tarjeta"}, {"nombre", "Tarjeta"}, {"efectivo", false}, {"maquina", true}},
        {{"id", "mp-transferencia"}, {"nombre", "Transferencia"}, {"efectivo", false}, {"maquina", false}},
    });
}

// Equipo vinculado de la petición, o nada.
EstadoCaja::Equipo* vinculado(EstadoCaja& e, const Peticion& p) {
    // An equipment still in Codigo or Confirmar gives null just like an unknown one, so callers
    // needn't tell them apart. The pointer refers into the shared map and is for use under the
    // mutex.
    const auto credencial = p.cookie(cookieEquipo);
    if (!credencial) return nullptr;
    auto it = e.equipos.find(*credencial);
    return it != e.equipos.end() && it->second.vinculo == EstadoCaja::Vinculo::Vinculado ? &it->second : nullptr;
}

// Sesión de operador válida: cookie conocida, del mismo equipo y con el operador en la cabecera.
const EstadoCaja::Vendedor* operador(EstadoCaja& e, const Peticion& p) {
    const auto token = p.cookie(cookieOperador);
    const auto credencial = p.cookie(cookieEquipo);
    if (!token || !credencial || !vinculado(e, p)) return nullptr;
    auto it = e.sesiones.find(*token);
    if (it == e.sesiones.end() || it->second.equipo != *credencial) return nullptr;
    // The cookie alone isn't enough. A client that still believes another seller is signed in
    // sends a different id here and is treated as having no session.
    if (p.cabecera("x-quindora-operador") != it->second.vendedorId) return nullptr;
    for (const auto& v : e.vendedores)
        if (v.id == it->second.vendedorId) return &v;
    return nullptr;
}

// The shape of the answer tells the client which state it is in: a code to show, a link to
// confirm, or the sellers who can sign in.
Json respuestaEquipo(const EstadoCaja& e, const EstadoCaja::Equipo& equipo) {
    switch (equipo.vinculo) {
    case EstadoCaja::Vinculo::Codigo:
        return {{"codigo", equipo.codigo}};
    case EstadoCaja::Vinculo::Confirmar:
        return {{"empresa", empresa}, {"punto", punto}, {"id", equipo.vinculoId}};
    case EstadoCaja::Vinculo::Vinculado:
        break;
    }
    Json lista = Json::array();
    // Only the id, the name and the activation flag go out; the PIN and the activation code stay
    // on the server.
    for (const auto& v : e.vendedores) lista.push_back({{"id", v.id}, {"nombre", v.nombre}, {"activar", v.activar}});
    return {{"punto", punto}, {"vendedores", lista}};
}

// The PIN must be text: a JSON number is refused, since it couldn't keep leading zeros.
bool seisDigitos(const Json& pin) {
    if (!pin.is_string()) return false;
    const auto t = pin.get<std::string>();
    if (t.size() != 6) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Writes the linked equipments, the PINs and the open shift. Call it, with the mutex held, after
// changing any of these, or the change is lost on restart. Without a state folder it does nothing.
void EstadoCaja::guardar() const {
    if (!archivo) return;
    Json vinculados = Json::array();
    // Equipments halfway through linking aren't kept. After a restart their credential is unknown,
    // and /pos/equipo gives them a new one with a new code.
    for (const auto& [credencial, equipo] : equipos)
        if (equipo.vinculo == Vinculo::Vinculado) vinculados.push_back(credencial);
    Json pines = Json::object();
    // A seller missing from this object is one still to be activated; cargar relies on that.
    for (const auto& v : vendedores)
        if (!v.activar) pines[v.id] = v.pin;
    const Json todo = {{"equipos", vinculados}, {"pines", pines}, {"turno", turno}};
    // The content goes to a temporary file that then replaces the real one, so a write cut short
    // doesn't damage the last saved state. The inner block closes the stream before the rename.
    const auto temporal = archivo->string() + ".tmp";
    {
        std::ofstream salida(temporal, std::ios::trunc);
        salida << todo.dump(2);
        // A stream that has already failed leaves the previous file in place; the change lives on
        // in memory only.
        if (!salida) return;
    }
    std::filesystem::rename(temporal, *archivo);
}

void EstadoCaja::cargar() {
    if (!archivo || !std::filesystem::exists(*archivo)) return;
    std::ifstream entrada(*archivo);
    // With exceptions turned off, malformed text yields a discarded value, which isn't an object,
    // so the demo starts from its defaults. Below, each section is checked separately, and a bad
    // one doesn't stop the others from loading.
    const Json todo = Json::parse(entrada, nullptr, false);
    if (!todo.is_object()) return;
    if (todo.contains("equipos") && todo["equipos"].is_array())
        for (const auto& c : todo["equipos"])
            if (c.is_string()) equipos[c.get<std::string>()] = Equipo{Vinculo::Vinculado, "", "", 0};
    if (todo.contains("pines") && todo["pines"].is_object())
        for (auto& v : vendedores)
            if (todo["pines"].contains(v.id) && todo["pines"][v.id].is_string()) {
                // A saved PIN means the seller was already activated, so the flag is cleared too;
                // otherwise the next sign-in would ask for the activation code again.
                v.pin = todo["pines"][v.id].get<std::string>();
                v.activar = false;
            }
    if (todo.contains("turno") && (todo["turno"].is_object() || todo["turno"].is_null())) turno = todo["turno"];
}

// Replaces any shift already open, without the 409 check made by POST /pos/turnos.
void NegocioCaja::abrirTurno(const std::string& id, long long apertura) {
    std::lock_guard bloqueo(_estado->mutex);
    _estado->turno = {{"id", id}, {"apertura", apertura}};
    _estado->guardar();
}

void NegocioCaja::cerrarTurno() {
    std::lock_guard bloqueo(_estado->mutex);
    _estado->turno = nullptr;
    _estado->guardar();
}

std::string NegocioCaja::turnoAbierto() const {
    std::lock_guard bloqueo(_estado->mutex);
    const auto& t = _estado->turno;
    // cargar accepts any object as the shift, so the id is checked before use. An empty result
    // means that no shift is open.
    if (!t.is_object() || !t.contains("id") || !t["id"].is_string()) return {};
    return t["id"].get<std::string>();
}

std::optional<long long> NegocioCaja::apertura(const std::string& turno) const {
    std::lock_guard bloqueo(_estado->mutex);
    const auto& t = _estado->turno;
    // is_object goes first because value() throws on anything that isn't an object, and turno is
    // null when nothing is open. Another shift's id gives nullopt too.
    if (!t.is_object() || t.value("id", Json()) != Json(turno) || !t.value("apertura", Json()).is_number_integer())
        return std::nullopt;
    return t["apertura"].get<long long>();
}

// An unknown id gives an empty object, not null. The point of sale depends on the seller: those
// with belleza belong to the salon, the rest to the till.
Json NegocioCaja::vendedor(const std::string& id) const {
    std::lock_guard bloqueo(_estado->mutex);
    for (const auto& v : _estado->vendedores)
        if (v.id == id) return {{"nombre", v.nombre}, {"punto", v.belleza ? puntoSalon : punto}};
    return Json::object();
}

Json NegocioCaja::medios() { return mediosDemo(); }

// Skips the code and confirmation steps: the credential returned is already linked and works as
// the equipment cookie at once.
std::string NegocioCaja::equipoVinculado() {
    std::lock_guard bloqueo(_estado->mutex);
    const auto credencial = _estado->token("eq-");
    _estado->equipos[credencial] = EstadoCaja::Equipo{EstadoCaja::Vinculo::Vinculado, "", "", 0};
    _estado->guardar();
    return credencial;
}

NegocioCaja registrarRutasCaja(BackofficePrueba& backoffice) {
    // Each handler captures this pointer and the returned NegocioCaja receives it too, so what one
    // changes the other sees, and the state lives as long as any of them holds it.
    auto estado = std::make_shared<EstadoCaja>();
    estado->turno = nullptr;
    // The path must be set before cargar, which returns at once without it. With no folder the
    // state is in memory only.
    if (backoffice.carpetaEstado()) {
        estado->archivo = *backoffice.carpetaEstado() / "caja.json";
        estado->cargar();
    }

    backoffice.ruta("GET", "/pos/equipo", [estado](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        const auto credencial = p.cookie(cookieEquipo);
        // A missing cookie and an unknown credential both end as end(), so both are treated as a
        // new equipment.
        auto it = credencial ? estado->equipos.find(*credencial) : estado->equipos.end();
        if (it == estado->equipos.end()) {
            // Equipo nuevo: se le entrega su credencial con el primer código.
            const auto nueva = estado->token("eq-");
            auto& equipo = estado->equipoNuevo(nueva);
            // This answer already shows the code and counts as the first read, so the next GET
            // reaches 2 and moves on to Confirmar.
            equipo.lecturas = 1;
            return Respuesta::json(200, respuestaEquipo(*estado, equipo)).conCookie(cookieEquipo, nueva);
        }
        auto& equipo = it->second;
        // La lectura siguiente a la del código lo encuentra vinculado desde el ERP.
        if (equipo.vinculo == EstadoCaja::Vinculo::Codigo && ++equipo.lecturas >= 2) {
            equipo.vinculo = EstadoCaja::Vinculo::Confirmar;
            // The client must send this id back when confirming, which ties its answer to this
            // particular link.
            equipo.vinculoId = estado->token("vin-");
        }
        return Respuesta::json(200, respuestaEquipo(*estado, equipo));
    });

    backoffice.ruta("POST", "/pos/equipo/confirmar", [estado](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        const auto cuerpo = p.objeto();
        const auto credencial = p.cookie(cookieEquipo);
        auto it = credencial ? estado->equipos.find(*credencial) : estado->equipos.end();
        if (it == estado->equipos.end()) return Respuesta::error(401, "equipo_requerido");
        auto& equipo = it->second;
        // The link can be answered only once: accepting or refusing leaves Confirmar, so a
        // repeated request gets this 400 as well.
        if (!cuerpo || !(*cuerpo)["acepta"].is_boolean() || equipo.vinculo != EstadoCaja::Vinculo::Confirmar ||
            (*cuerpo)["id"] != equipo.vinculoId)
            return Respuesta::error(400, "codigo_caduco");
        if ((*cuerpo)["acepta"].get<bool>()) {
            equipo.vinculo = EstadoCaja::Vinculo::Vinculado;
            estado->guardar();
        } else {
            // The equipment keeps its credential and starts over with another code. Nothing is
            // saved, since guardar writes only linked equipments.
            equipo = EstadoCaja::Equipo{EstadoCaja::Vinculo::Codigo, estado->codigoNuevo(), "", 0};
        }
        return Respuesta::json(200, Json::object());
    });

    backoffice.ruta("POST", "/pos/ingresar", [estado](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        if (!vinculado(*estado, p)) return Respuesta::error(401, "equipo_requerido");
        const auto cuerpo = p.objeto();
        if (!cuerpo || !(*cuerpo)["vendedorId"].is_string()) return Respuesta::error(400, "datos_invalidos");
        EstadoCaja::Vendedor* vendedor = nullptr;
        for (auto& v : estado->vendedores)
            if (v.id == (*cuerpo)["vendedorId"].get<std::string>()) vendedor = &v;
        // An unknown seller and a badly formed PIN get the same error as a wrong PIN.
        if (!vendedor || !seisDigitos((*cuerpo)["pin"])) return Respuesta::error(400, "pin_invalido");
        const auto pin = (*cuerpo)["pin"].get<std::string>();
        // First sign-in: the activation code is compared instead of the PIN, and the PIN received
        // is stored. Clearing activar stops the code from working a second time, and guardar keeps
        // both changes across restarts.
        if (vendedor->activar) {
            if ((*cuerpo).value("activacion", Json()) != vendedor->activacion)
                return Respuesta::error(400, "datos_invalidos");
            vendedor->pin = pin;
            vendedor->activar = false;
            estado->guardar();
        } else if (pin != vendedor->pin) {
            return Respuesta::error(400, "pin_invalido");
        }
        const auto token = estado->token("op-");
        // The cookie can be dereferenced because vinculado already found the equipment through it.
        // Earlier sessions of the same seller remain valid.
        estado->sesiones[token] = {vendedor->id, *p.cookie(cookieEquipo)};
        return Respuesta::json(200, Json::object()).conCookie(cookieOperador, token);
    });

    backoffice.ruta("GET", "/pos/turno", [estado](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        const auto* v = operador(*estado, p);
        if (!v) return Respuesta::error(401, "sesion_requerida");
        // There is one shift for the whole business, so each operator sees the same one whatever
        // their equipment; null means none is open.
        return Respuesta::json(200, {{"turno", estado->turno},
                                     {"vendedorId", v->id},
                                     {"vendedor", v->nombre},
                                     {"punto", v->belleza ? puntoSalon : punto},
                                     {"medios", mediosDemo()},
                                     {"autorizaCaja", v->autorizaCaja},
                                     {"gestionaTurno", v->gestionaTurno},
                                     {"gastronomia", v->gastronomia},
                                     {"belleza", v->belleza},
                                     {"terminalPago", nullptr}});
    });

    backoffice.ruta("POST", "/pos/turnos", [estado](const Peticion& p) {
        // Declared outside the block so they outlive it. The lock has to be released before
        // responder, because the function passed to it locks the same mutex again and would
        // otherwise deadlock.
        std::string id;
        Json cuerpo;
        {
            std::lock_guard bloqueo(estado->mutex);
            const auto* v = operador(*estado, p);
            if (!v) return Respuesta::error(401, "sesion_requerida");
            if (!v->gestionaTurno) return Respuesta::error(403, "gestion_no_autorizada");
            const auto leido = p.objeto();
            if (!leido || !(*leido)["id"].is_string() || !(*leido)["apertura"].is_number_integer() ||
                (*leido)["apertura"].get<long long>() < 0)
                return Respuesta::error(400, "datos_invalidos");
            cuerpo = *leido;
            id = cuerpo["id"].get<std::string>();
        }
        return estado->aperturas.responder(id, p.cuerpo, [&] {
            std::lock_guard bloqueo(estado->mutex);
            // Checked here, under the same lock that writes the shift, and not in the first block:
            // another request could open one while the mutex was free between the two.
            if (!estado->turno.is_null()) return Respuesta::error(409, "turno_abierto");
            estado->turno = {{"id", id}, {"apertura", cuerpo["apertura"]}};
            estado->guardar();
            return Respuesta::json(201, {{"id", id}});
        });
    });

    backoffice.ruta("POST", "/pos/bloquear", [estado](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        // Needs no valid session: with a missing or unknown cookie nothing is erased and the
        // answer is still 200. The equipment stays linked, so another operator can sign in.
        if (const auto token = p.cookie(cookieOperador)) estado->sesiones.erase(*token);
        return Respuesta::json(200, Json::object()).conCookie(cookieOperador, "");
    });

    backoffice.ruta("POST", "/pos/actividad", [estado](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        // Only checks that the session is still valid; it records nothing and changes no state.
        if (!operador(*estado, p)) return Respuesta::error(401, "sesion_requerida");
        return Respuesta::json(200, Json::object());
    });

    return NegocioCaja(estado);
}

}  // namespace quindora::prueba

QUINDORA_INSCRIBIR_RUTAS(caja, quindora::prueba::registrarNegocioDemo)
