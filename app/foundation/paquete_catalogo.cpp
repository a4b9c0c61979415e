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
#include <unordered_map>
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

// Folds texts that repeat across rows (product names, presentation names)
// once; a small bound keeps a catalog of unique names from growing it.
class PlegadoRepetido {
public:
    const std::string& operator()(const std::string& texto) {
        auto it = _plegados.find(texto);
        if (it != _plegados.end()) return it->second;
        if (_plegados.size() >= 4096) _plegados.clear();
        return _plegados.emplace(texto, normalizarCatalogo(texto)).first->second;
    }

private:
    std::unordered_map<std::string, std::string> _plegados;
};

// One presentation ready for its two inserts.
struct FilaArticulo {
    std::string id, nombre, presentacion, codigo, sku, datos, texto;
    bool base = false;
};

// A product as the writer receives it: the rows that precede a failure, and
// the failure itself at the place the package has it.
struct ProductoPreparado {
    std::string id;
    std::string grupos;  // compact JSON, empty when the product has none
    std::vector<FilaArticulo> filas;
    std::exception_ptr error;
    bool errorAntes = false;  // the product fails before anything is written
};

// Checks a product and turns it into rows (validation, folding, the stored
// JSON), on the reading thread, so the writer only binds and steps.
class PreparadorProductos {
public:
    ProductoPreparado preparar(Json& producto) {
        ProductoPreparado salida;
        try {
            if (!producto.is_object()) throw ErrorTipo("Producto inválido");
            salida.id = textoRequerido(producto, "id");
            Json& grupos = listaRequerida(producto, "grupos");
            Json& articulos = listaRequerida(producto, "articulos");
            const bool conModificadores = !grupos.empty();
            if (conModificadores) salida.grupos = grupos.dump();
            salida.filas.reserve(articulos.size());
            try {
                for (Json& articulo : articulos) salida.filas.push_back(fila(articulo, salida.id, conModificadores));
            } catch (...) {
                salida.error = std::current_exception();
            }
        } catch (...) {
            salida.error = std::current_exception();
            salida.errorAntes = true;
        }
        return salida;
    }

private:
    FilaArticulo fila(Json& articulo, const std::string& productoId, bool conModificadores) {
        if (!articulo.is_object()) throw ErrorTipo("Presentación inválida");
        if (!presentacionValida(articulo, productoId)) throw ErrorFormato("Presentación inválida");
        articulo["conModificadores"] = conModificadores;

        FilaArticulo f;
        f.id = articulo.find("id")->get_ref<const std::string&>();
        f.nombre = _plegar(textoRequerido(articulo, "producto"));
        f.presentacion = _plegar(textoRequerido(articulo, "presentacion"));
        f.codigo = textoOpcional(articulo, "codigo");
        f.sku = textoOpcional(articulo, "sku");
        auto base = articulo.find("base");
        f.base = base != articulo.end() && base->is_boolean() && base->get<bool>();
        f.datos = articulo.dump();
        f.texto.reserve(f.nombre.size() + f.presentacion.size() + f.sku.size() + f.codigo.size() + 3);
        f.texto.append(f.nombre).append(" ").append(f.presentacion).append(" ");
        f.texto.append(normalizarCatalogo(f.sku)).append(" ").append(normalizarCatalogo(f.codigo));
        return f;
    }

    PlegadoRepetido _plegar;
};

// Writes prepared products into an open immediate transaction, reusing five
// statements.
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

    void producto(const ProductoPreparado& p) {
        if (p.errorAntes) std::rethrow_exception(p.error);
        if (_desde != 0) {
            _bajaArticulos.enlazar(1, p.id, false).ejecutar();
            _bajaArticulos.reiniciar();
            _bajaGrupos.enlazar(1, p.id, false).ejecutar();
            _bajaGrupos.reiniciar();
        }
        if (!p.grupos.empty()) {
            _altaGrupos.enlazar(1, p.id, false).enlazar(2, p.grupos, false).ejecutar();
            _altaGrupos.reiniciar();
        }
        for (const FilaArticulo& f : p.filas) {
            _altaArticulo.enlazar(1, f.id, false)
                .enlazar(2, p.id, false)
                .enlazar(3, f.nombre, false)
                .enlazar(4, f.presentacion, false)
                .enlazar(5, f.base ? 1 : 0)
                .enlazar(6, f.codigo, false)
                .enlazar(7, f.sku, false)
                .enlazar(8, f.datos, false);
            _altaArticulo.ejecutar();
            _altaArticulo.reiniciar();
            _altaBusqueda.enlazar(1, _conexion.ultimoRowid()).enlazar(2, f.texto, false).ejecutar();
            _altaBusqueda.reiniciar();
        }
        if (p.error) std::rethrow_exception(p.error);
    }

    void finalizar() {
        _bajaArticulos.finalizar();
        _bajaGrupos.finalizar();
        _altaGrupos.finalizar();
        _altaArticulo.finalizar();
        _altaBusqueda.finalizar();
    }

private:
    ConexionSqlite& _conexion;
    std::int64_t _desde;
    SentenciaSqlite _bajaArticulos, _bajaGrupos, _altaGrupos, _altaArticulo, _altaBusqueda;
};

// Hands prepared products from the reading thread to the writing one, in order.
class ColaProductos {
public:
    // Reader side; returns at once after abandonar().
    void poner(ProductoPreparado&& producto) {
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
    bool tomar(std::vector<ProductoPreparado>& lote) {
        lote.clear();
        std::unique_lock bloqueo(_mutex);
        _hayDatos.wait(bloqueo, [&] { return !_cola.empty() || _cerrada; });
        if (_cola.empty()) return false;
        lote.swap(_cola);
        _hayEspacio.notify_one();
        return true;
    }
    // The writer stopped: later products are dropped, the reader goes on
    // parsing so the package's own errors still come first.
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
    static constexpr std::size_t capacidad = 256;
    std::mutex _mutex;
    std::condition_variable _hayEspacio, _hayDatos;
    std::vector<ProductoPreparado> _cola;
    bool _cerrada = false;
    bool _abandonada = false;
};

// Inflates and parses the package; each element of the root's "productos"
// list is prepared and queued as soon as it is complete (and dropped from
// the tree). The rest of the root (formato, empresa, canal, desde, hasta)
// stays in the returned tree.
Json leerEnCola(std::string_view comprimido, ColaProductos& cola) {
    const std::string texto = inflar(comprimido);
    if (texto.size() >= 3 && texto.compare(0, 3, "\xEF\xBB\xBF") == 0) throw ErrorFormato(paqueteIlegible);
    PreparadorProductos preparador;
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
            if (!cola.abandonada()) cola.poner(preparador.preparar(valor));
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
        std::vector<ProductoPreparado> lote;
        while (cola.tomar(lote))
            for (const ProductoPreparado& producto : lote) escritor.producto(producto);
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
