#include "paquete_catalogo.h"

#include "catalogo_sqlite.h"
#include "errores.h"
#include "sqlite.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quindora {

namespace {

constexpr std::size_t largoHuella = 32;
const char* const paqueteIlegible = "Paquete de catálogo ilegible";

void comprobarHuella(std::string_view paquete) {
    if (paquete.size() <= largoHuella) throw ErrorFormato("Paquete de catálogo incompleto");
    unsigned char huella[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    const std::string_view contenido = paquete.substr(largoHuella);
    if (EVP_Digest(contenido.data(), contenido.size(), huella, &largo, EVP_sha256(), nullptr) != 1 ||
        largo != largoHuella)
        throw ErrorEstado("SHA-256 no disponible");
    if (CRYPTO_memcmp(huella, paquete.data(), largoHuella) != 0)
        throw ErrorFormato("Huella del catálogo incorrecta");
}

// Inflates a gzip stream (concatenated members included) up to the cap.
std::string inflar(std::string_view comprimido) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw ErrorFormato(paqueteIlegible);
    struct Fin {
        z_stream& z;
        ~Fin() { inflateEnd(&z); }
    } fin{z};

    // The trailer's size (modulo 2^32) sizes the buffer in one go when honest.
    std::size_t pista = 0;
    if (comprimido.size() >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(comprimido.data() + comprimido.size() - 4);
        pista = std::size_t(p[0]) | std::size_t(p[1]) << 8 | std::size_t(p[2]) << 16 | std::size_t(p[3]) << 24;
    }
    std::string salida;
    salida.resize(std::min(pista, limitePaqueteCatalogo) + 1);
    std::size_t producido = 0;

    const char* entrada = comprimido.data();
    std::size_t pendiente = comprimido.size();
    auto alimentar = [&] {
        if (z.avail_in == 0 && pendiente > 0) {
            const std::size_t trozo = std::min<std::size_t>(pendiente, UINT_MAX);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entrada));
            z.avail_in = static_cast<uInt>(trozo);
            entrada += trozo;
            pendiente -= trozo;
        }
    };

    for (;;) {
        alimentar();
        if (producido == salida.size()) {
            if (salida.size() > limitePaqueteCatalogo)
                throw ErrorFormato("Paquete de catálogo demasiado grande");
            salida.resize(std::min(std::max<std::size_t>(salida.size() * 2, 1 << 16), limitePaqueteCatalogo + 1));
        }
        const std::size_t libre = std::min<std::size_t>(salida.size() - producido, UINT_MAX);
        z.next_out = reinterpret_cast<Bytef*>(salida.data() + producido);
        z.avail_out = static_cast<uInt>(libre);
        const int rc = inflate(&z, Z_NO_FLUSH);
        producido += libre - z.avail_out;
        if (producido > limitePaqueteCatalogo) throw ErrorFormato("Paquete de catálogo demasiado grande");
        if (rc == Z_STREAM_END) {
            alimentar();
            if (z.avail_in == 0) break;
            if (inflateReset(&z) != Z_OK) throw ErrorFormato(paqueteIlegible);
            continue;
        }
        if (rc == Z_OK) continue;
        // No progress possible: out of room (grow) or out of input (truncated).
        if (rc == Z_BUF_ERROR && z.avail_out == 0) continue;
        throw ErrorFormato(paqueteIlegible);
    }
    salida.resize(producido);
    return salida;
}

bool igualA(const Json& raiz, const char* clave, const Json& esperado) {
    auto it = raiz.find(clave);
    return it != raiz.end() && *it == esperado;
}

const Json& campo(const Json& estado, const char* clave) {
    static const Json nulo;
    auto it = estado.find(clave);
    return it == estado.end() ? nulo : *it;
}

// Text, null or absent; anything else is a type error.
std::string textoOpcional(const Json& objeto, const char* clave) {
    auto it = objeto.find(clave);
    if (it == objeto.end() || it->is_null()) return {};
    if (!it->is_string()) throw ErrorTipo(std::string("Clave de tipo incorrecto: ") + clave);
    return minusculasCatalogo(it->get_ref<const std::string&>());
}

const std::string& textoRequerido(const Json& objeto, const char* clave) {
    auto it = objeto.find(clave);
    if (it == objeto.end() || !it->is_string()) throw ErrorTipo(std::string("Clave de tipo incorrecto: ") + clave);
    return it->get_ref<const std::string&>();
}

Json& listaRequerida(Json& objeto, const char* clave) {
    auto it = objeto.find(clave);
    if (it == objeto.end() || !it->is_array()) throw ErrorTipo(std::string("Clave de tipo incorrecto: ") + clave);
    return *it;
}

bool presentacionValida(const Json& articulo, const std::string& productoId) {
    auto es = [&](const char* clave, auto&& prueba) {
        auto it = articulo.find(clave);
        return it != articulo.end() && prueba(*it);
    };
    return es("productoId", [&](const Json& v) { return v.is_string() && v.get_ref<const std::string&>() == productoId; }) &&
           es("id", [](const Json& v) { return v.is_string(); }) &&
           es("precio", [](const Json& v) { return v.is_string(); }) &&
           es("versionProducto", [](const Json& v) { return v.is_number_integer(); });
}

// Folds the product name once per run of presentations of the same product.
class PlegadoRepetido {
public:
    const std::string& operator()(const std::string& texto) {
        if (!_valido || texto != _original) {
            _original = texto;
            _plegado = normalizarCatalogo(texto);
            _valido = true;
        }
        return _plegado;
    }

private:
    bool _valido = false;
    std::string _original;
    std::string _plegado;
};

// Writes products into an open immediate transaction, reusing five statements.
class EscritorCatalogo {
public:
    EscritorCatalogo(ConexionSqlite& conexion, std::int64_t desde)
        : _conexion(conexion),
          _desde(desde),
          _bajaArticulos(conexion.preparar("DELETE FROM articulos WHERE producto=?", true)),
          _bajaGrupos(conexion.preparar("DELETE FROM grupos WHERE producto=?", true)),
          _altaGrupos(conexion.preparar("INSERT INTO grupos VALUES(?,?)", true)),
          _altaArticulo(conexion.preparar("INSERT INTO articulos VALUES(?,?,?,?,?,?,?,?)", true)),
          _altaBusqueda(conexion.preparar("INSERT INTO busqueda(rowid,texto) VALUES(?,?)", true)) {}

    void producto(Json& producto) {
        if (!producto.is_object()) throw ErrorTipo("Producto inválido");
        const std::string& productoId = textoRequerido(producto, "id");
        Json& grupos = listaRequerida(producto, "grupos");
        Json& articulos = listaRequerida(producto, "articulos");

        if (_desde != 0) {
            _bajaArticulos.enlazar(1, productoId, false).ejecutar();
            _bajaArticulos.reiniciar();
            _bajaGrupos.enlazar(1, productoId, false).ejecutar();
            _bajaGrupos.reiniciar();
        }
        const bool conModificadores = !grupos.empty();
        if (conModificadores) {
            _datos = grupos.dump();
            _altaGrupos.enlazar(1, productoId, false).enlazar(2, _datos, false).ejecutar();
            _altaGrupos.reiniciar();
        }
        for (Json& articulo : articulos) this->articulo(articulo, productoId, conModificadores);
    }

    void finalizar() {
        _bajaArticulos.finalizar();
        _bajaGrupos.finalizar();
        _altaGrupos.finalizar();
        _altaArticulo.finalizar();
        _altaBusqueda.finalizar();
    }

private:
    void articulo(Json& articulo, const std::string& productoId, bool conModificadores) {
        if (!articulo.is_object()) throw ErrorTipo("Presentación inválida");
        if (!presentacionValida(articulo, productoId)) throw ErrorFormato("Presentación inválida");
        articulo["conModificadores"] = conModificadores;

        const std::string& nombre = _plegarProducto(textoRequerido(articulo, "producto"));
        _presentacion = normalizarCatalogo(textoRequerido(articulo, "presentacion"));
        _codigo = textoOpcional(articulo, "codigo");
        _sku = textoOpcional(articulo, "sku");
        auto base = articulo.find("base");
        const bool esBase = base != articulo.end() && base->is_boolean() && base->get<bool>();
        _datos = articulo.dump();

        _altaArticulo.enlazar(1, articulo.find("id")->get_ref<const std::string&>(), false)
            .enlazar(2, productoId, false)
            .enlazar(3, nombre, false)
            .enlazar(4, _presentacion, false)
            .enlazar(5, esBase ? 1 : 0)
            .enlazar(6, _codigo, false)
            .enlazar(7, _sku, false)
            .enlazar(8, _datos, false);
        _altaArticulo.ejecutar();
        _altaArticulo.reiniciar();

        _texto.clear();
        _texto.append(nombre).append(" ").append(_presentacion).append(" ");
        _texto.append(normalizarCatalogo(_sku)).append(" ").append(normalizarCatalogo(_codigo));
        _altaBusqueda.enlazar(1, _conexion.ultimoRowid()).enlazar(2, _texto, false).ejecutar();
        _altaBusqueda.reiniciar();
    }

    ConexionSqlite& _conexion;
    std::int64_t _desde;
    SentenciaSqlite _bajaArticulos, _bajaGrupos, _altaGrupos, _altaArticulo, _altaBusqueda;
    PlegadoRepetido _plegarProducto;
    std::string _presentacion, _codigo, _sku, _datos, _texto;
};

// Hands parsed products from the reading thread to the writing one, in order.
class ColaProductos {
public:
    // Reader side; returns at once after abandonar().
    void poner(Json&& producto) {
        std::unique_lock bloqueo(_mutex);
        _hayEspacio.wait(bloqueo, [&] { return _cola.size() < capacidad || _abandonada; });
        if (_abandonada) return;
        _cola.push_back(std::move(producto));
        if (_cola.size() == 1) _hayDatos.notify_one();
    }
    void cerrar() {
        std::lock_guard bloqueo(_mutex);
        _cerrada = true;
        _hayDatos.notify_one();
    }
    // Writer side: every product queued so far; false once closed and empty.
    bool tomar(std::vector<Json>& lote) {
        lote.clear();
        std::unique_lock bloqueo(_mutex);
        _hayDatos.wait(bloqueo, [&] { return !_cola.empty() || _cerrada; });
        if (_cola.empty()) return false;
        lote.swap(_cola);
        _hayEspacio.notify_one();
        return true;
    }
    // The writer stopped: later products are dropped, the reader goes on.
    void abandonar() {
        std::lock_guard bloqueo(_mutex);
        _abandonada = true;
        _cola.clear();
        _hayEspacio.notify_all();
    }
    bool abandonada() {
        std::lock_guard bloqueo(_mutex);
        return _abandonada;
    }

private:
    static constexpr std::size_t capacidad = 512;
    std::mutex _mutex;
    std::condition_variable _hayEspacio, _hayDatos;
    std::vector<Json> _cola;
    bool _cerrada = false;
    bool _abandonada = false;
};

// Inflates and parses the package, passing each element of the root's
// "productos" list to the queue as soon as it is complete; the rest of the
// root (formato, empresa, canal, desde, hasta) stays in the returned tree.
Json leerEnCola(std::string_view comprimido, ColaProductos& cola) {
    const std::string texto = inflar(comprimido);
    if (texto.size() >= 3 && texto.compare(0, 3, "\xEF\xBB\xBF") == 0) throw ErrorFormato(paqueteIlegible);
    bool raizObjeto = false;
    bool enProductos = false;
    std::string clave;
    auto alLeer = [&](int profundidad, Json::parse_event_t evento, Json& valor) -> bool {
        using E = Json::parse_event_t;
        if (profundidad == 0 && evento == E::object_start) raizObjeto = true;
        if (!raizObjeto) return true;
        if (profundidad == 1) {
            if (evento == E::key) clave = valor.get<std::string>();
            else if (evento == E::array_start) enProductos = clave == "productos";
            else if (evento == E::array_end) enProductos = false;
            return true;
        }
        if (profundidad == 2 && enProductos &&
            (evento == E::object_end || evento == E::array_end || evento == E::value)) {
            cola.poner(std::move(valor));
            return false;
        }
        return true;
    };
    try {
        return Json::parse(texto, alLeer);
    } catch (const Json::parse_error&) {
        throw ErrorFormato(paqueteIlegible);
    }
}

void comprobarCabecera(const Json& raiz, const Json& estado, std::int64_t desde) {
    if (!raiz.is_object()) throw ErrorTipo("El catálogo no es un objeto");
    if (!igualA(raiz, "formato", Json(1)) || !igualA(raiz, "empresa", campo(estado, "empresa")) ||
        !igualA(raiz, "canal", campo(estado, "canal")) || !igualA(raiz, "desde", Json(desde)) ||
        !igualA(raiz, "hasta", campo(estado, "revision")))
        throw ErrorFormato("Revisión o empresa incorrecta");
}

// Same statement as in the schema script.
const char* const tablaBusqueda =
    "CREATE VIRTUAL TABLE IF NOT EXISTS busqueda USING fts5(texto,tokenize='unicode61 remove_diacritics 0');";

void prepararTransaccion(ConexionSqlite& conexion, const std::string& canal, std::int64_t desde) {
    {
        SentenciaSqlite estado = conexion.preparar("SELECT canal,revision FROM estado");
        const bool hay = estado.paso();
        if (desde != 0 && !(hay && !estado.esNulo(0) && estado.texto(0) == canal && !estado.esNulo(1) &&
                            estado.entero(1) == desde))
            throw ErrorFormato("Falta una revisión del catálogo");
    }
    if (desde == 0) {
        // Emptying the full-text table row by row costs seconds on a large
        // catalog; recreating it is the same empty table at once. The
        // trigger then finds nothing left to delete.
        conexion.ejecutar("DROP TABLE busqueda");
        conexion.ejecutar(tablaBusqueda);
        conexion.ejecutar("DELETE FROM articulos");
        conexion.ejecutar("DELETE FROM grupos");
    }
}

}  // namespace

Json leerPaqueteCatalogo(const Json& estado, std::int64_t desde, std::string_view paquete) {
    comprobarHuella(paquete);
    const std::string texto = inflar(paquete.substr(largoHuella));

    // Strict UTF-8: a byte order mark is not part of a JSON text.
    if (texto.size() >= 3 && texto.compare(0, 3, "\xEF\xBB\xBF") == 0) throw ErrorFormato(paqueteIlegible);
    Json raiz;
    try {
        raiz = Json::parse(texto);
    } catch (const Json::exception&) {
        throw ErrorFormato(paqueteIlegible);
    }
    comprobarCabecera(raiz, estado, desde);
    return raiz;
}

void aplicarCatalogo(const std::filesystem::path& ruta, const Json& estado, std::int64_t desde,
                     std::string_view paquete) {
    // Nothing is inflated before the digest matches.
    comprobarHuella(paquete);
    const Json& canalEstado = campo(estado, "canal");
    if (!canalEstado.is_string()) throw ErrorTipo("Canal de catálogo inválido");
    const std::string canal = canalEstado.get<std::string>();

    // Reading (inflate + parse) runs on a helper thread while this one
    // writes the products already parsed: the two costs overlap instead of
    // adding up. Errors keep the order of the steps: a package that fails
    // to read or does not match what was asked for wins over a write error.
    ColaProductos cola;
    Json raiz;
    std::exception_ptr errorLectura;
    std::thread lector([&] {
        try {
            raiz = leerEnCola(paquete.substr(largoHuella), cola);
        } catch (...) {
            errorLectura = std::current_exception();
        }
        cola.cerrar();
    });
    struct Union {
        ColaProductos& cola;
        std::thread& hilo;
        ~Union() {
            if (hilo.joinable()) {
                cola.abandonar();
                hilo.join();
            }
        }
    } union_{cola, lector};

    std::optional<ConexionSqlite> conexion;
    std::optional<TransaccionSqlite> transaccion;
    std::exception_ptr errorEscritura;
    try {
        // The file must already hold the schema (CatalogoSqlite made it).
        conexion.emplace(ruta, ConexionSqlite::Modo::LecturaEscritura);
        conexion->ejecutar("PRAGMA busy_timeout=5000");
        // A whole catalog in one transaction: with the default 2 MB cache the
        // five indexes spill to the journal again and again.
        conexion->ejecutar("PRAGMA cache_size=-131072");
        transaccion.emplace(*conexion);
        prepararTransaccion(*conexion, canal, desde);
        EscritorCatalogo escritor(*conexion, desde);
        std::vector<Json> lote;
        while (cola.tomar(lote))
            for (Json& producto : lote) escritor.producto(producto);
        escritor.finalizar();
    } catch (...) {
        errorEscritura = std::current_exception();
        cola.abandonar();
    }
    lector.join();

    if (errorLectura) std::rethrow_exception(errorLectura);
    comprobarCabecera(raiz, estado, desde);
    if (errorEscritura) std::rethrow_exception(errorEscritura);
    auto productos = raiz.find("productos");
    if (productos == raiz.end() || !productos->is_array()) throw ErrorTipo("Clave de tipo incorrecto: productos");
    const Json& hasta = raiz["hasta"];
    if (!hasta.is_number_integer()) throw ErrorTipo("Revisión de catálogo inválida");

    SentenciaSqlite fin = conexion->preparar("INSERT OR REPLACE INTO estado VALUES(1,?,?)");
    fin.enlazar(1, canal, false).enlazar(2, hasta.get<std::int64_t>()).ejecutar();
    fin.finalizar();
    transaccion->confirmar();
}

}  // namespace quindora
