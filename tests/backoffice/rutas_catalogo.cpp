// Rutas del catálogo: GET /pos/catalogo, /pos/catalogo/paquete (binario o 303 a
// /almacen/catalogo en el host de almacenamiento), /pos/catalogo/suscripcion.
#include "rutas_catalogo.h"
#include "rutas_libro.h"

#include "generador_catalogo.h"
#include "paquete_prueba.h"

#include <set>

namespace quindora::prueba {

namespace {

// Serves a versioned product catalog over HTTP. Setters change the announced state and store
// product lists by channel and revision under one mutex; the routes read them at request time, so
// a change shows in the next answer. A download is either the stored list or the difference
// between two stored lists, packed together with the state. The demo setup publishes one revision,
// sets favorites and starts a heartbeat thread, while describirLineaDemo looks sale lines up in a
// separate index built from the same demo products.
const char* const tipoPaquete = "application/vnd.quindora.catalogo";
// The register calls a stream dead after 90 s without a byte.
constexpr Milisegundos latidoDemo{10000};

// The whole text has to be a number: "12x" consumes 2 of 3 characters and gives nullopt. Text with
// no digits or out of range makes stoll throw, which also ends as nullopt.
std::optional<std::int64_t> numero(const std::optional<std::string>& texto) {
    if (!texto || texto->empty()) return std::nullopt;
    try {
        std::size_t usados = 0;
        const auto valor = std::stoll(*texto, &usados);
        if (usados != texto->size()) return std::nullopt;
        return valor;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Productos de `nuevos` que no están igual en `anteriores`, y los que
// desaparecieron con su lista de presentaciones vacía.
Json diferencia(const Json& anteriores, const Json& nuevos) {
    std::map<std::string, Json> antes;
    for (const auto& p : anteriores) antes[p.at("id").get<std::string>()] = p;
    Json cambios = Json::array();
    std::set<std::string> vistos;
    for (const auto& p : nuevos) {
        const auto id = p.at("id").get<std::string>();
        // Noted even when the product is unchanged; otherwise the last loop would report it as
        // removed.
        vistos.insert(id);
        auto it = antes.find(id);
        // Compares the whole product, so a change in one presentation resends all of it. With A, B
        // before and a changed A plus C now, the result is A, C, then B with no presentations.
        if (it == antes.end() || it->second != p) cambios.push_back(p);
    }
    for (const auto& [id, p] : antes)
        if (!vistos.count(id)) cambios.push_back(pruebas::producto(id, Json::array()));
    return cambios;
}

}  // namespace

CatalogoPrueba::CatalogoPrueba(BackofficePrueba& backoffice) : _backoffice(backoffice) {}

// The thread starts inside the initializer list and uses the mutex, the condition and the flag at
// once, so _hilo must stay declared after them. Its lambda owns the channel pointers, which keeps
// the channels alive while it runs.
LatidoCanales::LatidoCanales(std::vector<std::shared_ptr<CanalNotificaciones>> canales, Milisegundos cada)
    : _hilo([this, canales = std::move(canales), cada] {
          std::unique_lock bloqueo(_mutex);
          // wait_for returns the flag: false after a full interval, so a keep-alive goes out, and
          // true on shutdown, which ends the loop. The first one therefore comes after one
          // interval, not at the start.
          while (!_fin.wait_for(bloqueo, cada, [this] { return _terminar; }))
              for (const auto& canal : canales) canal->emitir("keep-alive", "null");
      }) {}

LatidoCanales::~LatidoCanales() {
    {
        // Setting the flag under the mutex keeps the thread from missing the wake-up between its
        // check and its wait. It also waits for a round of keep-alives in progress, since those
        // are sent with the mutex held.
        std::lock_guard bloqueo(_mutex);
        _terminar = true;
    }
    _fin.notify_all();
    // A std::thread destroyed while still joinable terminates the program, so the destructor waits
    // for the loop to end.
    _hilo.join();
}

void CatalogoPrueba::latir(Milisegundos cada) {
    // Both paths are resolved now, so after cambiarCanal call latir again to move the heartbeat.
    // canal() and canalPunto() lock _mutex themselves; do not hold it here.
    std::vector<std::shared_ptr<CanalNotificaciones>> canales = {_backoffice.canal(rutaAvisos(canal())),
                                                                 _backoffice.canal(rutaAvisos(canalPunto()))};
    _latido = std::make_unique<LatidoCanales>(std::move(canales), cada);
}

std::shared_ptr<CatalogoPrueba> CatalogoPrueba::instalar(BackofficePrueba& backoffice) {
    // Each route captures this pointer, so the catalog lives as long as its routes even if the
    // caller drops the result.
    auto catalogo = std::make_shared<CatalogoPrueba>(backoffice);
    backoffice.ruta("GET", "/pos/catalogo", [catalogo](const Peticion&) {
        return Respuesta::json(200, catalogo->estado());
    });
    backoffice.ruta("GET", "/pos/catalogo/paquete", [catalogo](const Peticion& p) {
        {
            // The block releases the mutex before paquete() runs, because paquete() locks it again
            // and std::mutex is not recursive.
            std::lock_guard bloqueo(catalogo->_mutex);
            if (catalogo->_redirigir) {
                Respuesta r = Respuesta::vacia(303);
                // The query travels along, since the storage route needs the same canal, desde and
                // hasta.
                r.conCabecera("Location", catalogo->_backoffice.urlAlmacen("/almacen/catalogo?" + p.consulta));
                return r;
            }
        }
        return catalogo->paquete(p);
    });
    backoffice.ruta("GET", "/almacen/catalogo", [catalogo](const Peticion& p) {
        Respuesta r = catalogo->paquete(p);
        // Only a package gets the generic binary type; errors keep the type they were built with.
        if (r.status == 200) r.tipo = "application/octet-stream";
        return r;
    });
    backoffice.ruta("GET", "/pos/catalogo/suscripcion", [catalogo](const Peticion&) {
        std::lock_guard bloqueo(catalogo->_mutex);
        Json s = Json::object();
        s["origen"] = catalogo->_origen ? *catalogo->_origen : catalogo->_backoffice.url("");
        s["token"] = "token-avisos";
        s["renovarEn"] = catalogo->_renovarEn;
        s["canal"] = catalogo->_canal;
        s["canalPunto"] = catalogo->_canalPunto;
        return Respuesta::json(200, s);
    });
    return catalogo;
}

Respuesta CatalogoPrueba::paquete(const Peticion& p) const {
    const auto canal = p.parametro("canal");
    const auto desde = numero(p.parametro("desde"));
    const auto hasta = numero(p.parametro("hasta"));
    // Checks go in order: 400 for a missing or malformed parameter, 404 when hasta is not stored
    // for that channel, 409 when desde is not.
    if (!canal || !desde || !hasta) return Respuesta::error(400, "consulta_invalida");
    // Held until the package is built, because the iterators below point into _revisiones.
    std::lock_guard bloqueo(_mutex);
    const auto destino = _revisiones.find({*canal, *hasta});
    if (destino == _revisiones.end()) return Respuesta::error(404, "revision_desconocida");
    Json productos;
    // desde 0 asks for the full list and needs no stored revision 0.
    if (*desde == 0) {
        productos = destino->second;
    } else {
        const auto origen = _revisiones.find({*canal, *desde});
        if (origen == _revisiones.end()) return Respuesta::error(409, "revision_desconocida");
        productos = diferencia(origen->second, destino->second);
    }
    Json estado = estadoSinBloqueo();
    // The state describes the present, so channel and revision are replaced by the requested ones:
    // with revision 3 current, a package up to 2 still says 2.
    estado["canal"] = *canal;
    estado["revision"] = *hasta;
    return Respuesta::bytes(200, pruebas::armarPaquete(pruebas::contenidoPaquete(estado, *desde, std::move(productos))),
                            tipoPaquete);
}

// The revision becomes the announced one even if it is lower than the last, and publishing the
// same number again replaces its list. Nothing is emitted on the notice channel here.
void CatalogoPrueba::publicar(std::int64_t revision, Json productos) {
    std::lock_guard bloqueo(_mutex);
    _revision = revision;
    _revisiones[{_canal, revision}] = std::move(productos);
}

void CatalogoPrueba::cambiarCanal(std::string canal) {
    // _revision keeps its number, so publish next: until then, a package of the new channel up to
    // that number gets 404.
    std::lock_guard bloqueo(_mutex);
    _canal = std::move(canal);
}

// The JSON is stored without checking its type, so the state can also carry values of an
// unexpected shape.
void CatalogoPrueba::favoritos(Json ids, Json revisionPunto) {
    std::lock_guard bloqueo(_mutex);
    _favoritos = std::move(ids);
    _revisionPunto = std::move(revisionPunto);
}

void CatalogoPrueba::enlace(Json empresa, Json punto, Json equipo) {
    std::lock_guard bloqueo(_mutex);
    _empresa = std::move(empresa);
    _punto = std::move(punto);
    _equipo = std::move(equipo);
}

void CatalogoPrueba::formato(Json formato) {
    std::lock_guard bloqueo(_mutex);
    _formato = std::move(formato);
}

void CatalogoPrueba::redirigir(bool alAlmacen) {
    std::lock_guard bloqueo(_mutex);
    _redirigir = alAlmacen;
}

void CatalogoPrueba::origen(std::optional<std::string> origen) {
    std::lock_guard bloqueo(_mutex);
    _origen = std::move(origen);
}

void CatalogoPrueba::renovarEn(std::int64_t segundos) {
    std::lock_guard bloqueo(_mutex);
    _renovarEn = segundos;
}

Json CatalogoPrueba::estado() const {
    std::lock_guard bloqueo(_mutex);
    return estadoSinBloqueo();
}

// The caller must hold _mutex. estado() takes it first, and paquete() already has it when it calls
// this.
Json CatalogoPrueba::estadoSinBloqueo() const {
    Json e = Json::object();
    e["formato"] = _formato;
    e["empresa"] = _empresa;
    e["punto"] = _punto;
    e["equipo"] = _equipo;
    e["canal"] = _canal;
    e["revision"] = _revision;
    e["canalPunto"] = _canalPunto;
    e["revisionPunto"] = _revisionPunto;
    e["favoritos"] = _favoritos;
    return e;
}

std::string CatalogoPrueba::canal() const {
    std::lock_guard bloqueo(_mutex);
    return _canal;
}

std::string CatalogoPrueba::canalPunto() const {
    std::lock_guard bloqueo(_mutex);
    return _canalPunto;
}

namespace {

// The index and the published revision come from separate calls, so the result has to be the same
// each time or described lines would not match the catalog.
Json productosDemo() {
    using namespace quindora::pruebas;
    auto art = [](std::string id, std::string productoId, std::string producto, std::string presentacion,
                  std::string precio, bool base, std::string codigo) {
        auto a = articulo({std::move(id), std::move(productoId), std::move(producto), std::move(presentacion),
                           std::move(precio), 1, base, std::move(codigo), std::nullopt});
        // The products the demo shows first come with a picture (served by the image route).
        a["imagenId"] = "1";
        return a;
    };
    Json productos = Json::array();
    productos.push_back(producto("demo-cafe",
                                 {art("demo-cafe-chico", "demo-cafe", "Café", "Chico", "1800", true, "7800000000017"),
                                  art("demo-cafe-grande", "demo-cafe", "Café", "Grande", "2400", false, "7800000000024")},
                                 gruposEjemplo("demo-cafe")));
    productos.push_back(producto("demo-grano", {art("demo-grano-1kg", "demo-grano", "CAFÉ EN GRANO", "1 kg", "12990",
                                                    true, "7800000000031")}));
    productos.push_back(producto("demo-te", {art("demo-te-u", "demo-te", "Té verde", "Unidad", "1500", true,
                                                 "7800000000048")}));
    productos.push_back(producto("demo-noquis", {art("demo-noquis-u", "demo-noquis", "Ñoquis caseros", "500 g",
                                                     "3200", true, "7800000000055")}));
    productos.push_back(producto("demo-empanada",
                                 {art("demo-empanada-u", "demo-empanada", "Empanada de pino", "Unidad", "2500", true,
                                      "7800000000062")},
                                 gruposEjemplo("demo-empanada")));
    // The generated products go after the handmade ones, which therefore stay first in the list.
    OpcionesCatalogo opciones;
    opciones.productos = 300;
    opciones.presentaciones = 500;
    for (auto& p : generarProductos(opciones)) productos.push_back(std::move(p));
    return productos;
}

// Presentaciones y opciones del catálogo de demostración, por id.
struct IndiceDemo {
    struct Presentacion {
        std::string producto, presentacion;
        const Json* grupos = nullptr;
    };
    // presentaciones points into this member, so it must be declared first, and a copy of the
    // struct would still point into the original.
    Json productos = productosDemo();
    std::map<std::string, Presentacion> presentaciones;
    IndiceDemo() {
        for (const auto& p : productos)
            for (const auto& a : p["articulos"])
                presentaciones[a["id"].get<std::string>()] = {a.value("producto", std::string()),
                                                              a.value("presentacion", std::string()), &p["grupos"]};
    }
};

// Built on the first call and then shared; callers only read it.
const IndiceDemo& indiceDemo() {
    static const IndiceDemo indice;
    return indice;
}

}  // namespace

std::optional<LineaDescrita> describirLineaDemo(const Json& linea) {
    if (!linea.is_object() || !linea.contains("presentacionId") || !linea["presentacionId"].is_string())
        return std::nullopt;
    const auto& indice = indiceDemo();
    const auto it = indice.presentaciones.find(linea["presentacionId"].get<std::string>());
    if (it == indice.presentaciones.end()) return std::nullopt;
    LineaDescrita d{it->second.producto, it->second.presentacion, {}, 0};
    // A line without an options array, or a product without groups, keeps its names with no
    // options and a surcharge of 0.
    if (!linea.contains("opciones") || !linea["opciones"].is_array() || !it->second.grupos) return d;
    // The options in the catalog's order, as the modifier dialog joins them.
    for (const auto& grupo : *it->second.grupos)
        for (const auto& opcion : grupo.value("opciones", Json::array()))
            for (const auto& elegida : linea["opciones"])
                if (elegida.is_object() && elegida.value("id", Json()) == opcion.value("id", Json())) {
                    // An option sent twice is named and charged twice: two entries priced 500 add
                    // 1000. Ids that no group has are ignored.
                    d.opciones.push_back(opcion.value("nombre", std::string()));
                    d.recargo += static_cast<long long>(numeroDe(opcion.value("precio", Json(0))));
                }
    return d;
}

void registrarRutasCatalogo(BackofficePrueba& backoffice) {
    auto catalogo = CatalogoPrueba::instalar(backoffice);
    Json productos = productosDemo();
    catalogo->publicar(1, std::move(productos));
    // These ids must match presentations made in productosDemo.
    catalogo->favoritos(Json::array({"demo-cafe-chico", "demo-empanada-u", "demo-te-u"}), 1);
    // The live channels the subscription names, so the demo register listens;
    // a quiet stream still sends keep-alives, far inside the register's
    // silence limit, or the register would call the catalog offline.
    catalogo->latir(latidoDemo);
}

}  // namespace quindora::prueba

// Stands outside the namespace, hence the fully qualified function name.
QUINDORA_INSCRIBIR_RUTAS(catalogo, quindora::prueba::registrarRutasCatalogo)
