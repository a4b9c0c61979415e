// Rutas del agente de impresión (ver rutas_impresion.h).
// Vínculo: una invitación válida (64 dígitos hexadecimales) vincula una vez:
// el mismo agente puede repetir la petición (201 otra vez); otro agente con la
// misma invitación recibe 403 {"error":"invitacion_usada"}. Cuerpo mal
// formado: 400.
#include "rutas_impresion.h"
#include "rutas_libro.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace quindora::prueba {

namespace {

// Exactly 64 hexadecimal digits. vincular demands lowercase for the agent, whose text becomes the
// printer's key, and accepts capitals in the invitation.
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

std::string minusculas(std::string s) {
    // tolower is undefined for negative values, so a char above 0x7F must pass through unsigned
    // char first.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Pause between two passes of the watcher. Nothing signals a new connection here, so this bounds
// how long one normally waits for its first put.
constexpr Milisegundos kVigilancia{5};

}  // namespace

// The thread starts inside the initializer list and uses the mutex, the map and _fin at once.
// _vigia must therefore stay the last member declared, so that the others are built before it.
ImpresionPrueba::ImpresionPrueba(BackofficePrueba& backoffice)
    : _backoffice(backoffice), _vigia([this] { vigilarConexiones(); }) {}

ImpresionPrueba::~ImpresionPrueba() {
    {
        // The flag changes under the mutex so the watcher cannot miss it between its test and its
        // wait. The lock is released before join because the watcher needs it to wake up and leave
        // the loop.
        std::lock_guard bloqueo(_mutex);
        _fin = true;
    }
    _cambio.notify_all();
    _vigia.join();
}

void ImpresionPrueba::registrar() {
    // Each handler keeps a shared pointer, so the state lives as long as the stored routes.
    // shared_from_this needs an existing shared owner, which is why this is not done in the
    // constructor.
    auto yo = shared_from_this();
    _backoffice.ruta("POST", "/pos/impresion/vincular", [yo](const Peticion& p) { return yo->vincular(p); });
    _backoffice.ruta("GET", "/pos/impresion/suscripcion", [yo](const Peticion& p) { return yo->suscripcion(p); });
    _backoffice.ruta("POST", "/pos/impresion/siguiente", [yo](const Peticion& p) { return yo->siguiente(p); });
    _backoffice.ruta("PUT", "/pos/impresion/([^/]+)", [yo](const Peticion& p) { return yo->acuse(p); });
}

// Una conexión nueva al flujo recibe primero la revisión actual, como en el
// servicio real; sin esto un trabajo agregado entre el último /siguiente y la
// conexión esperaría a la revisión siguiente.
void ImpresionPrueba::vigilarConexiones() {
    // The mutex is held during the whole pass and released only inside wait_for, so no printer is
    // added or changed while the map is walked.
    std::unique_lock bloqueo(_mutex);
    while (!_fin) {
        for (auto& [clave, impresora] : _impresoras) {
            const auto total = impresora.flujo->conexionesTotales();
            // Totals are compared rather than single connections: if two arrive between passes,
            // from 3 to 5, one put is emitted for both.
            if (total == impresora.conexionesVistas) continue;
            impresora.conexionesVistas = total;
            impresora.flujo->emitir("put", "/", Json(impresora.revision));
        }
        _cambio.wait_for(bloqueo, kVigilancia);
    }
}

// Writes the whole state anew, and does nothing until guardarEn has set a file. Streams and
// connection counts are left out because they belong to the running process; guardarEn obtains
// them again.
void ImpresionPrueba::guardar() const {
    if (!_archivo) return;
    Json impresoras = Json::object();
    for (const auto& [clave, i] : _impresoras) {
        Json cola = Json::array();
        // A job without acknowledgement is saved with a null estado, which guardarEn turns back
        // into an empty optional, so the job is delivered again after a restart.
        for (const auto& t : i.cola)
            cola.push_back({{"id", t.id}, {"texto", t.texto}, {"estado", t.estado ? Json(*t.estado) : Json()},
                            {"entregas", t.entregas}, {"acuses", t.acuses}});
        impresoras[clave] = {{"canal", i.canal}, {"token", i.token}, {"revision", i.revision},
                             {"desvinculada", i.desvinculada}, {"cola", cola}};
    }
    guardarJson(*_archivo, {{"impresoras", impresoras}, {"invitaciones", _agentePorInvitacion}});
}

void ImpresionPrueba::guardarEn(std::filesystem::path archivo) {
    std::lock_guard bloqueo(_mutex);
    // Set before reading, so later changes are saved even when there is nothing to load yet.
    _archivo = std::move(archivo);
    const auto guardado = leerJsonGuardado(*_archivo);
    if (!guardado) return;
    for (const auto& [clave, i] : objetoEn(*guardado, "impresoras").items()) {
        // An entry without a text channel and token is skipped, and a printer already in memory
        // wins over the saved one with the same key.
        if (!i.is_object() || !i.value("canal", Json()).is_string() || !i.value("token", Json()).is_string() ||
            _impresoras.count(clave))
            continue;
        Impresora impresora;
        impresora.canal = i["canal"].get<std::string>();
        impresora.token = i["token"].get<std::string>();
        // A revision that is missing or not an unsigned integer restarts at 0.
        impresora.revision = i.value("revision", Json(0)).is_number_unsigned() ? i["revision"].get<std::uint64_t>() : 0;
        impresora.desvinculada = i.value("desvinculada", false);
        for (const auto& t : i.value("cola", Json::array()))
            if (t.is_object() && t.value("id", Json()).is_string() && t.value("texto", Json()).is_string())
                impresora.cola.push_back(Trabajo{t["id"].get<std::string>(), t["texto"].get<std::string>(),
                                                 t.value("estado", Json()).is_string()
                                                     ? std::optional<std::string>(t["estado"].get<std::string>())
                                                     : std::nullopt,
                                                 t.value("entregas", 0), t.value("acuses", 0)});
        // The saved channel gives the same path as before, so an agent that kept its subscription
        // data can reconnect to it.
        impresora.flujo = _backoffice.canal("/versiones/" + impresora.canal + ".json");
        // Connections counted so far are taken as seen; the watcher greets only those that come
        // later.
        impresora.conexionesVistas = impresora.flujo->conexionesTotales();
        _impresoras.emplace(clave, std::move(impresora));
    }
    for (const auto& [invitacion, agente] : objetoEn(*guardado, "invitaciones").items())
        if (agente.is_string()) _agentePorInvitacion.emplace(invitacion, agente.get<std::string>());
}

// Returns the printer with that key, creating and saving it if there is none. The reference stays
// valid when others are added, since std::map does not move its elements, but it may be used only
// while _mutex is held.
ImpresionPrueba::Impresora& ImpresionPrueba::crear(const std::string& clave) {
    auto it = _impresoras.find(clave);
    if (it != _impresoras.end()) return it->second;
    // The count is only a starting point, as loaded printers may already hold that number. With
    // one printer whose channel ends in 2, the search tries 2, finds it taken and settles on 3.
    auto numero = _impresoras.size() + 1;
    char canal[40];
    // Unused by any printer, those taken back from a saved run included.
    const auto usado = [&] {
        return std::any_of(_impresoras.begin(), _impresoras.end(),
                           [&](const auto& i) { return i.second.canal == canal; });
    };
    do std::snprintf(canal, sizeof canal, "00000000-0000-4000-8000-%012zu", numero++);
    while (usado());
    Impresora nueva;
    nueva.canal = canal;
    // Con caracteres que la consulta debe codificar.
    nueva.token = "tok+" + std::to_string(numero) + "/\xC3\xB1 =";
    nueva.flujo = _backoffice.canal("/versiones/" + nueva.canal + ".json");
    nueva.conexionesVistas = nueva.flujo->conexionesTotales();
    auto& creada = _impresoras.emplace(clave, std::move(nueva)).first->second;
    guardar();
    return creada;
}

// The bearer value is itself the printer's key; 7 is the length of the prefix with its space. Null
// means a missing prefix or an unknown key, and the callers answer 401.
ImpresionPrueba::Impresora* ImpresionPrueba::impresoraDe(const Peticion& p) {
    const auto autorizacion = p.cabecera("authorization");
    if (!autorizacion.starts_with("Bearer ")) return nullptr;
    const auto it = _impresoras.find(autorizacion.substr(7));
    return it == _impresoras.end() ? nullptr : &it->second;
}

Respuesta ImpresionPrueba::vincular(const Peticion& p) {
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
    if (!hexadecimal(agente, true) || !hexadecimal(invitacion, false)) return Respuesta::error(400, "cuerpo_invalido");
    std::lock_guard bloqueo(_mutex);
    // emplace leaves an existing entry untouched, so it points to the agent that used the
    // invitation first. The comparison then separates a repeated request from a second agent.
    const auto [it, nueva] = _agentePorInvitacion.emplace(invitacion, agente);
    if (!nueva && it->second != agente) return Respuesta::error(403, "invitacion_usada");
    crear(agente);
    // crear saves only when it adds a printer; this call also records a new invitation for an
    // agent that already had one.
    guardar();
    return Respuesta::json(201, Json::object());
}

Respuesta ImpresionPrueba::suscripcion(const Peticion& p) {
    std::lock_guard bloqueo(_mutex);
    auto* impresora = impresoraDe(p);
    if (!impresora) return Respuesta::error(401, "no_autorizado");
    if (impresora->desvinculada) return Respuesta::error(403, "impresora_desvinculada");
    Json cuerpo = Json::object();
    cuerpo["origen"] = _origen.empty() ? _backoffice.url("") : _origen;
    cuerpo["canal"] = impresora->canal;
    cuerpo["token"] = impresora->token;
    cuerpo["renovarEn"] = _renovarEn;
    return Respuesta::json(200, cuerpo);
}

// Hands out the oldest job without an accepted acknowledgement and leaves it in the queue. Until
// acuse sets its estado, each call returns the same job and adds one to entregas.
Respuesta ImpresionPrueba::siguiente(const Peticion& p) {
    std::lock_guard bloqueo(_mutex);
    auto* impresora = impresoraDe(p);
    if (!impresora) return Respuesta::error(401, "no_autorizado");
    for (auto& trabajo : impresora->cola) {
        if (trabajo.estado) continue;
        ++trabajo.entregas;
        guardar();
        Json cuerpo = Json::object();
        cuerpo["id"] = trabajo.id;
        cuerpo["texto"] = trabajo.texto;
        return Respuesta::json(200, cuerpo);
    }
    // An empty or fully acknowledged queue is a normal answer, a JSON null with 200.
    return Respuesta::json(200, nullptr);
}

Respuesta ImpresionPrueba::acuse(const Peticion& p) {
    Json cuerpo;
    try {
        cuerpo = p.json();
    } catch (const std::exception&) {
        return Respuesta::error(400, "cuerpo_invalido");
    }
    // The body must hold estado and nothing else; an extra member is rejected too.
    if (!cuerpo.is_object() || cuerpo.size() != 1 || !cuerpo.contains("estado") || !cuerpo["estado"].is_string())
        return Respuesta::error(400, "cuerpo_invalido");
    const auto estado = cuerpo["estado"].get<std::string>();
    if (estado != "enviado" && estado != "revisar") return Respuesta::error(400, "cuerpo_invalido");
    std::unique_lock bloqueo(_mutex);
    auto* impresora = impresoraDe(p);
    if (!impresora) return Respuesta::error(401, "no_autorizado");
    // Ids are compared without regard to case, so an agent may send back a UUID in either form.
    const auto id = minusculas(p.grupos.at(1));
    for (auto& trabajo : impresora->cola) {
        if (minusculas(trabajo.id) != id) continue;
        // Counted before the conflict test, so refused acknowledgements count too: enviado,
        // enviado, revisar answer 204, 204, 409 and leave acuses at 3 with estado still enviado.
        ++trabajo.acuses;
        if (trabajo.estado && *trabajo.estado != estado) return Respuesta::error(409, "operacion_distinta");
        trabajo.estado = estado;
        guardar();
        // Released first so that a woken waiter can take the mutex at once. notify_all is needed
        // because the watcher waits on the same condition as esperarAcuses, and notify_one could
        // wake only the watcher.
        bloqueo.unlock();
        _cambio.notify_all();
        return Respuesta::vacia(204);
    }
    return Respuesta::error(404, "no_encontrado");
}

void ImpresionPrueba::agregarImpresora(const std::string& clave) {
    std::lock_guard bloqueo(_mutex);
    crear(clave);
}

// Creates the printer if the key is unknown. The job is queued and saved before the revision goes
// out, so an agent that reacts to the put finds it through siguiente.
void ImpresionPrueba::agregarTrabajo(const std::string& clave, const std::string& id, const std::string& texto) {
    std::lock_guard bloqueo(_mutex);
    auto& impresora = crear(clave);
    impresora.cola.push_back(Trabajo{id, texto, std::nullopt, 0, 0});
    ++impresora.revision;
    guardar();
    impresora.flujo->emitir("put", "/", Json(impresora.revision));
}

// The printer and its queue remain; only the flag changes, and suscripcion answers 403 from then
// on. An unknown key is created already unlinked.
void ImpresionPrueba::desvincular(const std::string& clave) {
    std::lock_guard bloqueo(_mutex);
    crear(clave).desvinculada = true;
    guardar();
}

void ImpresionPrueba::renovarEn(std::uint64_t segundos) {
    std::lock_guard bloqueo(_mutex);
    _renovarEn = segundos;
}

void ImpresionPrueba::origen(const std::string& origen) {
    std::lock_guard bloqueo(_mutex);
    _origen = origen;
}

std::vector<std::string> ImpresionPrueba::claves() const {
    std::lock_guard bloqueo(_mutex);
    std::vector<std::string> claves;
    for (const auto& [clave, impresora] : _impresoras) claves.push_back(clave);
    return claves;
}

// Returns a copy, so the test can inspect it while the routes keep working. An unknown key gives
// an empty list, whereas revision, canal, token and flujo throw std::out_of_range.
std::vector<ImpresionPrueba::Trabajo> ImpresionPrueba::trabajos(const std::string& clave) const {
    std::lock_guard bloqueo(_mutex);
    const auto it = _impresoras.find(clave);
    return it == _impresoras.end() ? std::vector<Trabajo>{} : it->second.cola;
}

std::uint64_t ImpresionPrueba::revision(const std::string& clave) const {
    std::lock_guard bloqueo(_mutex);
    return _impresoras.at(clave).revision;
}

std::string ImpresionPrueba::canal(const std::string& clave) const {
    std::lock_guard bloqueo(_mutex);
    return _impresoras.at(clave).canal;
}

std::string ImpresionPrueba::token(const std::string& clave) const {
    std::lock_guard bloqueo(_mutex);
    return _impresoras.at(clave).token;
}

// Takes no lock itself: canal already does, and the mutex is not recursive.
std::string ImpresionPrueba::rutaCanal(const std::string& clave) const { return "/versiones/" + canal(clave) + ".json"; }

std::shared_ptr<CanalNotificaciones> ImpresionPrueba::flujo(const std::string& clave) const {
    std::lock_guard bloqueo(_mutex);
    return _impresoras.at(clave).flujo;
}

// Waits until at least cantidad jobs of the printer have an accepted estado, and returns false if
// the limit passes first. Repeated acknowledgements of one job count once, and an unknown key
// never satisfies the condition, not even with 0.
bool ImpresionPrueba::esperarAcuses(const std::string& clave, std::size_t cantidad, Milisegundos limite) const {
    std::unique_lock bloqueo(_mutex);
    return _cambio.wait_for(bloqueo, limite, [&] {
        const auto it = _impresoras.find(clave);
        if (it == _impresoras.end()) return false;
        return static_cast<std::size_t>(std::count_if(it->second.cola.begin(), it->second.cola.end(),
                                                      [](const Trabajo& t) { return t.estado.has_value(); })) >=
               cantidad;
    });
}

std::shared_ptr<ImpresionPrueba> rutasImpresion(BackofficePrueba& backoffice) {
    // The shared pointer must exist before registrar, which calls shared_from_this.
    auto estado = std::make_shared<ImpresionPrueba>(backoffice);
    estado->registrar();
    return estado;
}

// The returned pointer is dropped on purpose; the copies held by the handlers keep the state and
// its thread alive.
void registrarRutasImpresion(BackofficePrueba& backoffice) { rutasImpresion(backoffice); }

}  // namespace quindora::prueba
