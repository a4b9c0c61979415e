// Rutas de factura (revisión y clientes) y atenciones del salón de belleza.
#include "rutas_factura.h"

#include <algorithm>
#include <cctype>

namespace quindora::prueba {
namespace {

// Answers the invoice and salon routes from lists held in one FacturasPrueba object. rutasFactura
// creates the object and registers its handlers, and each handler keeps a shared pointer to it, so
// the lists live as long as the routes do. A test can replace the lists through the setters while
// requests are being served, which is why setters and handlers lock the same mutex.
std::string minusculas(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives an empty string for a missing key or a non-string value such as null, so the search never
// makes get throw.
std::string texto(const Json& fila, const char* clave) {
    const auto it = fila.find(clave);
    return it != fila.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void FacturasPrueba::guion(std::vector<Json> incidencias) {
    std::lock_guard bloqueo(_mutex);
    // Each element is the whole list for one answer. An empty vector brings back the answer
    // without incidencias.
    _guion.assign(incidencias.begin(), incidencias.end());
}

void FacturasPrueba::clientes(std::vector<Json> filas) {
    std::lock_guard bloqueo(_mutex);
    _clientes = std::move(filas);
}

void FacturasPrueba::atenciones(std::vector<Json> filas) {
    std::lock_guard bloqueo(_mutex);
    _atenciones = std::move(filas);
}

std::vector<Json> FacturasPrueba::clientesDemo() {
    return {
        {{"rut", "76.543.210-3"}, {"nombre", "Comercial Los Aromos SpA"}, {"giro", "Comercio al por menor"},
         {"direccion", "Av. Providencia 1234"}, {"comuna", "Providencia"}},
        {{"rut", "77.123.456-9"}, {"nombre", "Café Andino Ltda."}, {"giro", "Cafetería"},
         {"direccion", "Irarrázaval 2100"}, {"comuna", "Ñuñoa"}},
        {{"rut", "96.500.000-3"}, {"nombre", "Distribuidora Sur SA"}, {"giro", nullptr},
         {"direccion", "Los Carrera 55"}, {"comuna", "Concepción"}},
        {{"rut", "11.111.111-1"}, {"nombre", "Ana Pérez Servicios EIRL"}, {"giro", "Asesorías"},
         {"direccion", "Merced 80"}, {"comuna", "Santiago"}},
    };
}

std::vector<Json> FacturasPrueba::atencionesDemo() {
    // precio is a Json because the rows carry both forms of price, the number 18000 and the string
    // "12500".
    auto servicio = [](const char* cita, const char* nombre, const char* servicio, Json precio, const char* id) {
        return Json{{"nombre", nombre}, {"servicio", servicio}, {"precio", precio},
                    {"citaId", cita},   {"id", id},             {"versionProducto", 1}};
    };
    return {
        servicio("cita-101", "Valentina Muñoz", "Corte y peinado", 18000, "pres-corte"),
        servicio("cita-102", "Josefa Araya", "Manicure", "12500", "pres-manicure"),
        servicio("cita-103", "Martina Díaz", "Coloración completa", 45990, "pres-color"),
    };
}

void FacturasPrueba::registrar(BackofficePrueba& backoffice) {
    // shared_from_this needs an existing shared_ptr owner, so registrar must run after
    // make_shared, as rutasFactura does.
    backoffice.ruta("POST", "/pos/factura/revisar", [this, vida = shared_from_this()](const Peticion& p) {
        Json cuerpo;
        try {
            cuerpo = p.json();
        } catch (const std::exception&) {
        }
        // A body that failed to parse leaves cuerpo null, which is not an object, so it gets the
        // same 400 as a missing field.
        if (!cuerpo.is_object() || !cuerpo.contains("turnoId") || !cuerpo.contains("lineas") ||
            !cuerpo["lineas"].is_array())
            return Respuesta::error(400, "datos_invalidos");
        std::lock_guard bloqueo(_mutex);
        Json incidencias = Json::array();
        if (!_guion.empty()) {
            incidencias = _guion.front();
            // The last list stays in the queue: with lists A and B, three calls get A, B and B.
            if (_guion.size() > 1) _guion.pop_front();
        }
        return Respuesta::json(200, {{"incidencias", incidencias}});
    });

    backoffice.ruta("GET", "/pos/clientes-factura", [this, vida = shared_from_this()](const Peticion& p) {
        const auto q = minusculas(p.parametro("q").value_or(""));
        std::lock_guard bloqueo(_mutex);
        Json filas = Json::array();
        // An empty q is found at position 0 of any string, so a call without q returns every
        // client.
        for (const auto& c : _clientes)
            if (minusculas(texto(c, "nombre")).find(q) != std::string::npos ||
                minusculas(texto(c, "rut")).find(q) != std::string::npos)
                filas.push_back(c);
        return Respuesta::json(200, filas);
    });

    backoffice.ruta("GET", "/pos/belleza/atenciones", [this, vida = shared_from_this()](const Peticion& p) {
        long long pagina = 0;
        try {
            // stoll throws on text that does not start with a number and on values too large for
            // long long; both become a 400.
            pagina = std::stoll(p.parametro("pagina").value_or("0"));
        } catch (const std::exception&) {
            return Respuesta::error(400, "datos_invalidos");
        }
        if (pagina < 0) return Respuesta::error(400, "datos_invalidos");
        std::lock_guard bloqueo(_mutex);
        Json filas = Json::array();
        const auto total = static_cast<long long>(_atenciones.size());
        // With 30 rows, page 1 runs from 25 to min(30, 50) = 30 and gives five rows. Page 2 would
        // start at 50, so it gives an empty list with total still 30.
        for (long long i = pagina * 25; i < std::min(total, pagina * 25 + 25); ++i)
            filas.push_back(_atenciones[std::size_t(i)]);
        return Respuesta::json(200, {{"filas", filas}, {"total", total}});
    });
}

std::shared_ptr<FacturasPrueba> rutasFactura(BackofficePrueba& backoffice) {
    auto estado = std::make_shared<FacturasPrueba>();
    estado->registrar(backoffice);
    return estado;
}

namespace {
// The returned pointer can be dropped because the handlers hold their own.
void inscribirFactura(BackofficePrueba& backoffice) { rutasFactura(backoffice); }
}  // namespace

}  // namespace quindora::prueba

QUINDORA_INSCRIBIR_RUTAS(factura, quindora::prueba::inscribirFactura)
