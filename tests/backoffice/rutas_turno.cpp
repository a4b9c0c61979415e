// Rutas de la pantalla de venta: pendientes del turno y borradores.
#include "rutas_turno.h"
#include "rutas_libro.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace quindora::prueba {

// Keeps in memory the suspended sales and pending counts behind the sale screen's test routes.
// registrarRutasTurno creates one EstadoTurno and shares it between the route handlers and the
// NegocioTurno it returns, so what a test changes shows up in the next request, and the other way
// round. One mutex guards the whole state. borradores and fechas must hold the same ids, because
// guardar reads the date with at(), which throws if it is missing. Draft changes reach the disk
// only once guardarEn has set a file.
struct EstadoTurno {
    mutable std::mutex mutex;
    int cobros = 1;
    int facturas = 2;
    std::function<Json(const std::string&)> contar;
    std::map<std::string, Json> borradores;
    std::map<std::string, std::string> fechas;
    std::optional<std::filesystem::path> archivo;

    void guardar() const {  // con mutex tomado
        if (!archivo) return;
        // Starts as an object so that zero drafts are written as {} and not as null: guardarEn
        // ignores a value that isn't an object and would then keep the drafts in memory instead of
        // emptying them.
        Json guardados = Json::object();
        for (const auto& [id, borrador] : borradores) guardados[id] = {{"detalle", borrador}, {"fecha", fechas.at(id)}};
        guardarJson(*archivo, {{"borradores", guardados}});
    }
};

namespace {

std::string minusculas(std::string t) {
    for (auto& c : t)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return t;
}

// q must arrive in lowercase, since only the draft's texts are converted here. The is_object
// checks matter because PUT stores whatever JSON it receives and value() throws on an array or a
// number; such a draft matches only an empty q.
bool coincide(const Json& borrador, const std::string& q) {
    if (q.empty()) return true;
    auto contiene = [&](const Json& v) { return v.is_string() && minusculas(v.get<std::string>()).find(q) != std::string::npos; };
    if (borrador.is_object() && contiene(borrador.value("referencia", Json()))) return true;
    if (borrador.is_object() && borrador.contains("etiquetas") && borrador["etiquetas"].is_array())
        for (const auto& e : borrador["etiquetas"])
            if (contiene(e)) return true;
    return false;
}

long long entero(const std::optional<std::string>& t, long long porDefecto) {
    if (!t) return porDefecto;
    try {
        // stoll reads the leading number and ignores what follows: "12abc" gives 12, while "abc"
        // or a value too large for long long throws and yields porDefecto.
        return std::stoll(*t);
    } catch (const std::exception&) {
        return porDefecto;
    }
}

Json lineaDemo(const std::string& id, const std::string& producto, long long precio, Json cantidad) {
    return {{"presentacionId", id}, {"precioUnitario", precio}, {"versionProducto", 1}, {"cantidad", cantidad}, {"etiqueta", producto}};
}

Json borradorDemo(const std::string& id, const std::string& referencia, std::vector<Json> lineas) {
    Json l = Json::array();
    Json etiquetas = Json::array();
    Json recargos = Json::array();
    Json catalogo = Json::array();
    // Moves each label out of its line into a parallel array, so index i means the same product in
    // lineas, etiquetas, recargos and catalogo. Two lines give recargos [0, 0] and catalogo [{},
    // {}]. The label has to be copied before erase removes it.
    for (auto& x : lineas) {
        etiquetas.push_back(x["etiqueta"]);
        x.erase("etiqueta");
        recargos.push_back(0);
        catalogo.push_back(Json::object());
        l.push_back(x);
    }
    return {{"id", id}, {"turnoId", "demo"}, {"lineas", l}, {"formaPagoId", nullptr}, {"catalogo", catalogo},
            {"referencia", referencia}, {"etiquetas", etiquetas}, {"recargos", recargos}};
}

}  // namespace

// These counts are served only while no counting function is set; after contarPendientes they are
// kept but not used.
void NegocioTurno::fijarPendientes(int cobros, int facturas) {
    std::lock_guard bloqueo(_estado->mutex);
    _estado->cobros = cobros;
    _estado->facturas = facturas;
}

bool NegocioTurno::hayBorrador(const std::string& id) const {
    std::lock_guard bloqueo(_estado->mutex);
    return _estado->borradores.count(id) > 0;
}

void NegocioTurno::guardarBorrador(const std::string& id, const Json& cuerpo, const std::string& fecha) {
    std::lock_guard bloqueo(_estado->mutex);
    _estado->borradores[id] = cuerpo;
    _estado->fechas[id] = fecha;
    _estado->guardar();
}

void NegocioTurno::quitarBorrador(const std::string& id) {
    std::lock_guard bloqueo(_estado->mutex);
    // An unknown id returns here, so the file is not rewritten when nothing changed.
    if (!_estado->borradores.erase(id)) return;
    _estado->fechas.erase(id);
    _estado->guardar();
}

void NegocioTurno::contarPendientes(std::function<Json(const std::string&)> contar) {
    std::lock_guard bloqueo(_estado->mutex);
    _estado->contar = std::move(contar);
}

void NegocioTurno::guardarEn(std::filesystem::path archivo) {
    std::lock_guard bloqueo(_estado->mutex);
    _estado->archivo = std::move(archivo);
    const auto guardado = leerJsonGuardado(*_estado->archivo);
    // With no usable stored drafts, the ones in memory stay. Otherwise they are all replaced, so
    // demo drafts must be loaded before this call; loaded later, they would overwrite stored ones
    // with the same id.
    if (!guardado || !guardado->value("borradores", Json()).is_object()) return;
    _estado->borradores.clear();
    _estado->fechas.clear();
    // An entry without a detail or a text date is skipped whole, which keeps the two maps with the
    // same ids.
    for (const auto& [id, b] : (*guardado)["borradores"].items())
        if (b.is_object() && b.contains("detalle") && b.value("fecha", Json()).is_string()) {
            _estado->borradores[id] = b["detalle"];
            _estado->fechas[id] = b["fecha"].get<std::string>();
        }
}

// Takes no lock of its own: guardarBorrador locks on each call, and std::mutex can't be taken
// twice by one thread.
void NegocioTurno::borradoresDemo() {
    guardarBorrador("b-demo-1", borradorDemo("b-demo-1", "Mesa terraza",
                                             {lineaDemo("pres-cafe", "Café americano · Chico", 1990, 2),
                                              lineaDemo("pres-medialuna", "Medialuna · Unidad", 990, 3)}),
                    ahoraIso());
    guardarBorrador("b-demo-2", borradorDemo("b-demo-2", "", {lineaDemo("pres-queso", "Queso mantecoso · Granel", 12990, 0.35)}),
                    ahoraIso());
    guardarBorrador("b-demo-3", borradorDemo("b-demo-3", "Señora Marta", {lineaDemo("pres-te", "Té negro · Taza", 1590, 1)}),
                    ahoraIso());
}

NegocioTurno registrarRutasTurno(BackofficePrueba& backoffice) {
    auto estado = std::make_shared<EstadoTurno>();
    backoffice.ruta("GET", "/pos/turnos/([^/]+)/pendientes", [estado](const Peticion& p) {
        std::function<Json(const std::string&)> contar;
        {
            std::lock_guard bloqueo(estado->mutex);
            if (!estado->contar) return Respuesta::json(200, {{"cobros", estado->cobros}, {"facturas", estado->facturas}});
            // Copied so that the call below runs with the mutex released; a counting function that
            // asks hayBorrador, for instance, would otherwise block on it.
            contar = estado->contar;
        }
        return Respuesta::json(200, contar(p.grupos[1]));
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
        estado->fechas[p.grupos[1]] = ahoraIso();  // suspended now
        estado->guardar();
        return Respuesta::json(200, cuerpo);
    });
    backoffice.ruta("DELETE", "/pos/borradores/([^/]+)", [estado](const Peticion& p) {
        std::lock_guard bloqueo(estado->mutex);
        estado->borradores.erase(p.grupos[1]);
        estado->fechas.erase(p.grupos[1]);
        estado->guardar();
        return Respuesta::json(200, Json::object());
    });
    backoffice.ruta("GET", "/pos/borradores", [estado](const Peticion& p) {
        const std::string q = minusculas(p.parametro("q").value_or(""));
        const long long pagina = std::max(0LL, entero(p.parametro("pagina"), 0));
        const long long limite = std::clamp(entero(p.parametro("limite"), 10), 1LL, 100LL);
        std::lock_guard bloqueo(estado->mutex);
        Json filas = Json::array();
        long long total = 0;
        // The map walks the drafts in id order, not by date, so pages stay stable between
        // requests.
        for (const auto& [id, borrador] : estado->borradores) {
            if (!coincide(borrador, q)) continue;
            // total counts the matches seen before this one. With pagina 1 and limite 10, matches
            // 10 to 19 (from zero) are added; the loop still runs to the end so that total covers
            // all pages.
            if (total >= pagina * limite && total < (pagina + 1) * limite)
                filas.push_back({{"detalle", borrador}, {"fecha", estado->fechas[id]}, {"vendedor", "Ana Pérez"}});
            ++total;
        }
        return Respuesta::json(200, {{"filas", filas}, {"total", total}});
    });
    return NegocioTurno(estado);
}

}  // namespace quindora::prueba
