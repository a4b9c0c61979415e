// Rutas de cobro: ventas, cobros con tarjeta y su consulta a la terminal.
#include "rutas_cobro.h"
#include "rutas_libro.h"

#include <algorithm>

namespace quindora::prueba {
namespace {

// Keeps card charges and booked sales in memory and answers the register's routes for both. A
// plain sale is booked as soon as it is posted; a card charge is stored as por_verificar, changes
// state by PUT or by a scripted terminal answer, and becomes a sale through its registrar route.
// One mutex guards this data: registrarVenta, guardar and pendientesDelTurno expect the caller to
// hold it, while the callbacks given to alRegistrar and retomar run without it. Once guardarEn has
// set a file, guardar rewrites it whole.
int digito(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Un segmento de ruta tal como llegó, sin su codificación.
std::string decodificar(const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a complete escape is decoded: "a%20b" becomes "a b" because 2 * 16 + 0 is 32, while
        // "50%" and "%zz" pass through unchanged. The length check keeps both digits inside the
        // string.
        if (s[i] == '%' && i + 2 < s.size() && digito(s[i + 1]) >= 0 && digito(s[i + 2]) >= 0) {
            r += char(digito(s[i + 1]) * 16 + digito(s[i + 2]));
            i += 2;
        } else {
            r += s[i];
        }
    }
    return r;
}

// Must pass before other code reads id, pagos or lineas, which it does without checking again.
// Empty arrays are accepted, and their elements are not examined.
bool ventaValida(const Json& cuerpo) {
    return cuerpo.contains("id") && cuerpo["id"].is_string() && !cuerpo["id"].get<std::string>().empty() &&
           cuerpo.contains("pagos") && cuerpo["pagos"].is_array() && cuerpo.contains("lineas") &&
           cuerpo["lineas"].is_array();
}

// Lo que va con tarjeta: los pagos sin efectivo recibido.
long long importeTarjeta(const Json& cuerpo) {
    long long suma = 0;
    // A cash payment of 5000 with "recibido" 10000 is skipped and a payment of 3000 without it
    // counts, giving 3000. Entries that are not objects, or whose amount is not an integer, add
    // nothing.
    for (const auto& pago : cuerpo["pagos"])
        if (pago.is_object() && !pago.contains("recibido") && pago.value("importe", Json()).is_number_integer())
            suma += pago["importe"].get<long long>();
    return suma;
}

bool motivoValido(const Json& motivo) {
    if (!motivo.is_string()) return false;
    // The length is counted in bytes, and both limits are included.
    const auto n = motivo.get<std::string>().size();
    return n >= 3 && n <= 1200;
}

}  // namespace

void CobrosPrueba::proveedor(std::optional<std::string> nombre) {
    std::lock_guard bloqueo(_mutex);
    _proveedor = std::move(nombre);
}

void CobrosPrueba::guion(const std::string& id, std::vector<Respuesta> pasos) {
    std::lock_guard bloqueo(_mutex);
    // Replaces the steps left from an earlier script for this charge. Each query to the terminal
    // consumes one.
    _guiones[id] = std::deque<Respuesta>(pasos.begin(), pasos.end());
}

// Builds a script step that, when consumed by a query, also leaves this state in the charge.
Respuesta CobrosPrueba::estado(const std::string& estado) { return Respuesta::json(200, {{"estado", estado}}); }

std::map<std::string, Json> CobrosPrueba::ventas() const {
    std::lock_guard bloqueo(_mutex);
    return _ventas;
}

Json CobrosPrueba::receptor(const std::string& id) const {
    std::lock_guard bloqueo(_mutex);
    auto it = _receptores.find(id);
    // Null JSON means that no invoice recipient came with this id.
    return it == _receptores.end() ? Json() : it->second;
}

void CobrosPrueba::agregarCobro(const std::string& id, const std::string& turno, long long tarjeta,
                                const std::string& operador, const std::string& estado) {
    std::lock_guard bloqueo(_mutex);
    Json registro = {{"id", id}, {"estado", estado}, {"proveedor", nullptr}, {"tarjeta", tarjeta}, {"operador", operador}};
    // The stored body has to look like a posted one, because pendientesDelTurno finds the shift by
    // parsing turnoId from it, and registering the charge hands it to the callback.
    Json cuerpo = {{"id", id}, {"turnoId", turno}, {"lineas", Json::array()},
                   {"pagos", Json::array({{{"formaPagoId", "mp-tarjeta"}, {"importe", tarjeta}}})}};
    _cobros[id] = Cobro{registro, cuerpo.dump(), {}, 0};
    // _orden keeps arrival order for listings and for the file. Use a new id here: a repeated one
    // would be listed twice.
    _orden.push_back(id);
}

std::optional<CobrosPrueba::Cobro> CobrosPrueba::cobro(const std::string& id) const {
    std::lock_guard bloqueo(_mutex);
    auto it = _cobros.find(id);
    if (it == _cobros.end()) return std::nullopt;
    // Returns a copy, so the caller can read it after the mutex is released.
    return it->second;
}

std::size_t CobrosPrueba::cobros() const {
    std::lock_guard bloqueo(_mutex);
    return _cobros.size();
}

void CobrosPrueba::fijarEstado(const std::string& id, const std::string& estado) {
    std::lock_guard bloqueo(_mutex);
    if (auto it = _cobros.find(id); it != _cobros.end()) it->second.registro["estado"] = estado;
}

void CobrosPrueba::alRegistrar(AlRegistrar accion) {
    std::lock_guard bloqueo(_mutex);
    _alRegistrar = std::move(accion);
}

void CobrosPrueba::retomar(long long ultimoNumero, std::function<Json(const std::string& id)> asentada) {
    std::lock_guard bloqueo(_mutex);
    // The counter never goes back: at 5 with a last number of 12 it becomes 12 and the next sale
    // gets 13; at 20 it stays.
    _numero = std::max(_numero, ultimoNumero);
    _asentada = std::move(asentada);
}

// The pointers lead into _cobros, so the caller holds the mutex for as long as it uses them.
std::vector<const CobrosPrueba::Cobro*> CobrosPrueba::pendientesDelTurno(const std::string& turno) const {
    std::vector<const Cobro*> pendientes;
    for (const auto& id : _orden) {
        // at() throws for an unknown id, so whatever adds to _orden must add to _cobros too.
        const auto& c = _cobros.at(id);
        const auto estado = c.registro.value("estado", std::string());
        // Rejected, reversed and registered charges no longer hold up the shift.
        if (estado != "por_verificar" && estado != "aprobado") continue;
        // With exceptions off, an unreadable body gives a discarded value, which is not an object
        // and is skipped.
        const auto cuerpo = Json::parse(c.cuerpo, nullptr, false);
        if (!cuerpo.is_object() || cuerpo.value("turnoId", Json()) != Json(turno)) continue;
        pendientes.push_back(&c);
    }
    return pendientes;
}

Json CobrosPrueba::incidencias(const std::string& turno) const {
    std::lock_guard bloqueo(_mutex);
    Json filas = Json::array();
    for (const auto* c : pendientesDelTurno(turno))
        filas.push_back({{"estado", c->registro["estado"]}, {"operador", c->registro.value("operador", Json())}});
    return filas;
}

Json CobrosPrueba::registrarVenta(const std::string& id) {
    // Asking again for the same id returns the sale already booked, without using up a number or
    // saving.
    if (auto it = _ventas.find(id); it != _ventas.end()) return it->second;
    Json venta = {{"id", id}, {"numero", ++_numero}};
    _ventas[id] = venta;
    guardar();
    return venta;
}

void CobrosPrueba::guardar() const {
    if (!_archivo) return;
    Json cobros = Json::array();
    for (const auto& id : _orden) {
        const auto& c = _cobros.at(id);
        // The query count is left out, so a reloaded charge starts again at 0.
        cobros.push_back({{"registro", c.registro}, {"cuerpo", c.cuerpo}, {"cambios", c.cambios}});
    }
    guardarJson(*_archivo, {{"cobros", cobros}, {"ventas", _ventas}, {"receptores", _receptores}, {"numero", _numero}});
}

void CobrosPrueba::guardarEn(std::filesystem::path archivo) {
    std::lock_guard bloqueo(_mutex);
    _archivo = std::move(archivo);
    const auto guardado = leerJsonGuardado(*_archivo);
    if (!guardado) return;
    for (const auto& c : guardado->value("cobros", Json::array())) {
        // Later code reads id and estado as strings without checking, so entries that lack them
        // are dropped while the rest still load.
        if (!c.is_object() || !c.value("registro", Json()).is_object() || !c.value("cuerpo", Json()).is_string() ||
            !c["registro"].value("id", Json()).is_string() || !c["registro"].value("estado", Json()).is_string())
            continue;
        const auto id = c["registro"]["id"].get<std::string>();
        std::vector<Json> cambios;
        for (const auto& cambio : c.value("cambios", Json::array())) cambios.push_back(cambio);
        // An id already in memory keeps its place in the order, and its charge is replaced by the
        // saved one.
        if (!_cobros.count(id)) _orden.push_back(id);
        _cobros[id] = Cobro{c["registro"], c["cuerpo"].get<std::string>(), std::move(cambios), 0};
    }
    for (const auto& [id, venta] : objetoEn(*guardado, "ventas").items())
        if (venta.is_object()) _ventas[id] = venta;
    for (const auto& [id, receptor] : objetoEn(*guardado, "receptores").items()) _receptores[id] = receptor;
    if (guardado->value("numero", Json()).is_number_integer())
        _numero = std::max(_numero, (*guardado)["numero"].get<long long>());
}

void CobrosPrueba::registrar(BackofficePrueba& backoffice) {
    // vida keeps the object alive for as long as the route exists. shared_from_this needs a
    // shared_ptr owner already, so this cannot run from the constructor or on a plain local
    // object.
    backoffice.ruta("POST", "/pos/ventas", [this, vida = shared_from_this()](const Peticion& p) {
        const auto cuerpo = p.objeto();
        if (!cuerpo || !ventaValida(*cuerpo)) return Respuesta::error(400, "datos_invalidos");
        const auto id = (*cuerpo)["id"].get<std::string>();
        return _idempotencia.responder(id, p.cuerpo, [&] {
            Json venta;
            AlRegistrar alRegistrar;
            std::function<Json(const std::string&)> asentada;
            {
                std::lock_guard bloqueo(_mutex);
                // Copied under the mutex and called after releasing it, so the callback can use
                // this object without blocking on itself.
                asentada = _asentada;
            }
            // A sale resent after the demo restarted was already booked.
            if (asentada)
                if (Json previa = asentada(id); previa.is_object()) return Respuesta::json(201, previa);
            {
                std::lock_guard bloqueo(_mutex);
                // El id de una venta cobrada con tarjeta ya no sirve para otra.
                if (_cobros.count(id) || _ventas.count(id)) return Respuesta::error(409, "operacion_distinta");
                if (cuerpo->contains("receptorFactura")) _receptores[id] = (*cuerpo)["receptorFactura"];
                venta = registrarVenta(id);
                alRegistrar = _alRegistrar;
            }
            // Runs after the mutex is released, with the sale already numbered.
            if (alRegistrar) alRegistrar(*cuerpo, venta, p.cabecera("x-quindora-operador"));
            return Respuesta::json(201, venta);
        });
    });

    backoffice.ruta("POST", "/pos/cobros-manuales", [this, vida = shared_from_this()](const Peticion& p) {
        const auto cuerpo = p.objeto();
        if (!cuerpo || !ventaValida(*cuerpo)) return Respuesta::error(400, "datos_invalidos");
        const auto id = (*cuerpo)["id"].get<std::string>();
        std::lock_guard bloqueo(_mutex);
        if (auto it = _cobros.find(id); it != _cobros.end()) {
            // Compares the raw text, so the same data with its keys in another order counts as a
            // different operation. An exact repeat gets 200 with the charge's current state, not
            // the initial one.
            if (it->second.cuerpo != p.cuerpo) return Respuesta::error(409, "operacion_distinta");
            return Respuesta::json(200, it->second.registro);
        }
        // The reverse of the check in /pos/ventas: an id already booked as a sale cannot start a
        // card charge.
        if (_ventas.count(id)) return Respuesta::error(409, "operacion_distinta");
        const bool integrado = p.parametro("integrado") == std::optional<std::string>("1");
        Json registro = {{"id", id},
                         {"estado", "por_verificar"},
                         {"proveedor", integrado && _proveedor ? Json(*_proveedor) : Json()},
                         {"tarjeta", importeTarjeta(*cuerpo)},
                         {"operador", p.cabecera("x-quindora-operador")}};
        _cobros[id] = Cobro{registro, p.cuerpo, {}, 0};
        _orden.push_back(id);
        if (cuerpo->contains("receptorFactura")) _receptores[id] = (*cuerpo)["receptorFactura"];
        guardar();
        return Respuesta::json(201, registro);
    });

    backoffice.ruta("GET", "/pos/cobros-manuales", [this, vida = shared_from_this()](const Peticion& p) {
        const auto turno = p.parametro("turnoId");
        if (!turno) return Respuesta::error(400, "datos_invalidos");
        std::lock_guard bloqueo(_mutex);
        Json filas = Json::array();
        for (const auto* c : pendientesDelTurno(*turno)) filas.push_back(c->registro);
        return Respuesta::json(200, filas);
    });

    backoffice.ruta("PUT", "/pos/cobros-manuales/([^/]+)", [this, vida = shared_from_this()](const Peticion& p) {
        const auto id = decodificar(p.grupos[1]);
        const auto cuerpo = p.objeto();
        std::lock_guard bloqueo(_mutex);
        auto it = _cobros.find(id);
        if (it == _cobros.end()) return Respuesta::error(404, "no_encontrado");
        if (!cuerpo || !(*cuerpo)["estado"].is_string()) return Respuesta::error(400, "datos_invalidos");
        const auto nuevo = (*cuerpo)["estado"].get<std::string>();
        auto& registro = it->second.registro;
        const auto actual = registro["estado"].get<std::string>();
        // Every state except aprobado needs a reason. This comes before the check for an unchanged
        // state, so repeating a rejection without a reason still gets 400.
        if (nuevo != "aprobado" && !motivoValido(cuerpo->value("motivo", Json())))
            return Respuesta::error(400, "datos_invalidos");
        // Repeating the current state succeeds without adding an entry to the change history.
        if (nuevo == actual) return Respuesta::json(200, Json::object());
        // An approved charge can still be rejected or reversed, but rejected, reversed and
        // registered ones are final here. Registering has its own route; asking for registrado
        // gets 409.
        const bool permitido = (actual == "por_verificar" && (nuevo == "aprobado" || nuevo == "rechazado" ||
                                                              nuevo == "reversado")) ||
                               (actual == "aprobado" && (nuevo == "reversado" || nuevo == "rechazado"));
        if (!permitido) return Respuesta::error(409, "estado_invalido");
        registro["estado"] = nuevo;
        it->second.cambios.push_back(*cuerpo);
        guardar();
        return Respuesta::json(200, Json::object());
    });

    backoffice.ruta("POST", "/pos/cobros-manuales/([^/]+)/registrar", [this, vida = shared_from_this()](const Peticion& p) {
        const auto id = decodificar(p.grupos[1]);
        Json venta, cuerpo;
        std::string operador;
        AlRegistrar alRegistrar;
        {
            std::lock_guard bloqueo(_mutex);
            auto it = _cobros.find(id);
            if (it == _cobros.end()) return Respuesta::error(404, "no_encontrado");
            auto& registro = it->second.registro;
            const auto actual = registro["estado"].get<std::string>();
            if (actual != "aprobado" && actual != "registrado") return Respuesta::error(409, "cobro_sin_aprobar");
            // Una venta se asienta una sola vez aunque se registre de nuevo.
            if (actual == "aprobado" && !_ventas.count(id)) {
                alRegistrar = _alRegistrar;
                cuerpo = Json::parse(it->second.cuerpo, nullptr, false);
                operador = registro.value("operador", std::string());
            }
            // Set before registrarVenta, because that saves when it books a new sale and the file
            // must not show the charge as still approved. The guardar below covers a sale that
            // already existed.
            registro["estado"] = "registrado";
            venta = registrarVenta(id);
            guardar();
        }
        if (alRegistrar && cuerpo.is_object()) alRegistrar(cuerpo, venta, operador);
        return Respuesta::json(200, venta);
    });

    backoffice.ruta("POST", "/pos/cobros-integrados/([^/]+)/consultar", [this, vida = shared_from_this()](const Peticion& p) {
        const auto id = decodificar(p.grupos[1]);
        std::lock_guard bloqueo(_mutex);
        auto it = _cobros.find(id);
        if (it == _cobros.end()) return Respuesta::error(404, "no_encontrado");
        ++it->second.consultas;
        auto& guion = _guiones[id];
        // With no script, or once its steps run out, the terminal reports the state the charge
        // already has.
        if (guion.empty()) return Respuesta::json(200, {{"estado", it->second.registro["estado"]}});
        Respuesta r = guion.front();
        guion.pop_front();
        // Un estado del guion es lo que la terminal dejó en el cobro.
        if (r.status == 200 && !r.cortar) {
            try {
                const auto j = Json::parse(r.cuerpo);
                if (j.is_object() && j.contains("estado") && j["estado"].is_string())
                    it->second.registro["estado"] = j["estado"];
            } catch (const std::exception&) {
            }
        }
        return r;
    });
}

std::shared_ptr<CobrosPrueba> rutasCobro(BackofficePrueba& backoffice) {
    auto estado = std::make_shared<CobrosPrueba>();
    // Cada ruta guarda el estado vivo mientras ella viva.
    estado->registrar(backoffice);
    return estado;
}

}  // namespace quindora::prueba

