#include "paquete_catalogo.h"

#include "catalogo_sqlite.h"
#include "nucleo/errores.h"
#include "nucleo/sqlite.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <string>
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
// JSON) while the package is parsed, so the writer only binds and steps.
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

// Deeper nesting than any real package has; nlohmann's tree is built and
// dumped recursively, so a hostile package must stop here.
constexpr int profundidadMaximaPaquete = profundidadMaximaJson;
// The JSON library's id for a number outside a double's range ("1e400").
constexpr int numeroFueraDeRango = 406;

struct DemasiadoProfundo {};

// Parses an inflated package: malformed, too deep or out-of-range text is the
// one unreadable-package error.
Json analizarPaquete(const std::string& texto, const Json::parser_callback_t& alLeer) {
    // Strict UTF-8: a byte order mark is not part of a JSON text.
    if (conMarcaDeOrden(texto)) throw ErrorFormato(paqueteIlegible);
    try {
        return Json::parse(texto, alLeer);
    } catch (const Json::parse_error&) {
        throw ErrorFormato(paqueteIlegible);
    } catch (const Json::out_of_range& e) {
        if (e.id != numeroFueraDeRango) throw;
        throw ErrorFormato(paqueteIlegible);
    } catch (const DemasiadoProfundo&) {
        throw ErrorFormato(paqueteIlegible);
    }
}

// Inflates and parses the package; each element of the root's "productos"
// list is prepared as soon as it is complete (and dropped from the tree).
// The rest of the root (formato, empresa, canal, desde, hasta) stays in the
// returned tree.
Json leerProductos(std::string_view comprimido, std::vector<ProductoPreparado>& productos) {
    const std::string texto = inflar(comprimido);
    PreparadorProductos preparador;
    bool raizObjeto = false;
    bool enProductos = false;
    std::string clave;
    auto alLeer = [&](int profundidad, Json::parse_event_t evento, Json& valor) -> bool {
        using E = Json::parse_event_t;
        if ((evento == E::object_start || evento == E::array_start) && profundidad >= profundidadMaximaPaquete)
            throw DemasiadoProfundo{};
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
            productos.push_back(preparador.preparar(valor));
            return false;
        }
        return true;
    };
    return analizarPaquete(texto, alLeer);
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
    auto alLeer = [](int profundidad, Json::parse_event_t evento, Json&) -> bool {
        using E = Json::parse_event_t;
        if ((evento == E::object_start || evento == E::array_start) && profundidad >= profundidadMaximaPaquete)
            throw DemasiadoProfundo{};
        return true;
    };
    Json raiz = analizarPaquete(texto, alLeer);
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

    // Read everything first, then write: a package that fails to read or
    // does not match what was asked for is refused before the file is
    // touched. (Overlapping the two on a second thread measured slower on a
    // loaded register than doing them one after the other.)
    std::vector<ProductoPreparado> productos;
    const Json raiz = leerProductos(paquete.substr(largoHuella), productos);
    comprobarCabecera(raiz, estado, desde);

    ConexionSqlite conexion(ruta, ConexionSqlite::Modo::LecturaEscritura);
    conexion.ejecutar("PRAGMA busy_timeout=5000");
    // A whole catalog in one transaction: with the default 2 MB cache the
    // five indexes spill to the journal again and again.
    conexion.ejecutar("PRAGMA cache_size=-131072");
    TransaccionSqlite transaccion(conexion);
    prepararTransaccion(conexion, canal, desde);
    {
        EscritorCatalogo escritor(conexion, desde);
        for (const ProductoPreparado& producto : productos) escritor.producto(producto);
        escritor.finalizar();
    }
    auto lista = raiz.find("productos");
    if (lista == raiz.end() || !lista->is_array()) throw ErrorTipo("Clave de tipo incorrecto: productos");
    const Json& hasta = raiz["hasta"];
    if (!hasta.is_number_integer()) throw ErrorTipo("Revisión de catálogo inválida");

    SentenciaSqlite fin = conexion.preparar("INSERT OR REPLACE INTO estado VALUES(1,?,?)");
    fin.enlazar(1, canal, false).enlazar(2, hasta.get<std::int64_t>()).ejecutar();
    fin.finalizar();
    transaccion.confirmar();
}

}  // namespace quindora
