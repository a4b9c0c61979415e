#include "paquete_catalogo.h"

#include "catalogo_sqlite.h"
#include "errores.h"
#include "sqlite.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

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

void escribir(ConexionSqlite& conexion, Json& raiz, std::int64_t desde) {
    const std::string canal = textoRequerido(raiz, "canal");
    const Json& hastaJson = raiz["hasta"];
    const std::int64_t hasta = hastaJson.get<std::int64_t>();
    Json& productos = listaRequerida(raiz, "productos");

    conexion.ejecutar("PRAGMA busy_timeout=5000");
    TransaccionSqlite transaccion(conexion);

    {
        SentenciaSqlite estado = conexion.preparar("SELECT canal,revision FROM estado");
        const bool hay = estado.paso();
        if (desde != 0 && !(hay && !estado.esNulo(0) && estado.texto(0) == canal && !estado.esNulo(1) &&
                            estado.entero(1) == desde))
            throw ErrorFormato("Falta una revisión del catálogo");
    }
    if (desde == 0) {
        conexion.ejecutar("DELETE FROM articulos");
        conexion.ejecutar("DELETE FROM grupos");
    }

    SentenciaSqlite bajaArticulos = conexion.preparar("DELETE FROM articulos WHERE producto=?", true);
    SentenciaSqlite bajaGrupos = conexion.preparar("DELETE FROM grupos WHERE producto=?", true);
    SentenciaSqlite altaGrupos = conexion.preparar("INSERT INTO grupos VALUES(?,?)", true);
    SentenciaSqlite altaArticulo = conexion.preparar("INSERT INTO articulos VALUES(?,?,?,?,?,?,?,?)", true);
    SentenciaSqlite altaBusqueda = conexion.preparar("INSERT INTO busqueda(rowid,texto) VALUES(?,?)", true);

    PlegadoRepetido plegarProducto;
    std::string presentacion, codigo, sku, datos, texto;
    for (Json& producto : productos) {
        if (!producto.is_object()) throw ErrorTipo("Producto inválido");
        const std::string& productoId = textoRequerido(producto, "id");
        Json& grupos = listaRequerida(producto, "grupos");
        Json& articulos = listaRequerida(producto, "articulos");

        if (desde != 0) {
            bajaArticulos.enlazar(1, productoId, false).ejecutar();
            bajaArticulos.reiniciar();
            bajaGrupos.enlazar(1, productoId, false).ejecutar();
            bajaGrupos.reiniciar();
        }
        const bool conModificadores = !grupos.empty();
        if (conModificadores) {
            datos = grupos.dump();
            altaGrupos.enlazar(1, productoId, false).enlazar(2, datos, false).ejecutar();
            altaGrupos.reiniciar();
        }

        for (Json& articulo : articulos) {
            if (!articulo.is_object()) throw ErrorTipo("Presentación inválida");
            if (!presentacionValida(articulo, productoId)) throw ErrorFormato("Presentación inválida");
            articulo["conModificadores"] = conModificadores;

            const std::string& nombre = plegarProducto(textoRequerido(articulo, "producto"));
            presentacion = normalizarCatalogo(textoRequerido(articulo, "presentacion"));
            codigo = textoOpcional(articulo, "codigo");
            sku = textoOpcional(articulo, "sku");
            auto base = articulo.find("base");
            const bool esBase = base != articulo.end() && base->is_boolean() && base->get<bool>();
            datos = articulo.dump();

            altaArticulo.enlazar(1, articulo.find("id")->get_ref<const std::string&>(), false)
                .enlazar(2, productoId, false)
                .enlazar(3, nombre, false)
                .enlazar(4, presentacion, false)
                .enlazar(5, esBase ? 1 : 0)
                .enlazar(6, codigo, false)
                .enlazar(7, sku, false)
                .enlazar(8, datos, false);
            altaArticulo.ejecutar();
            altaArticulo.reiniciar();

            texto.clear();
            texto.append(nombre).append(" ").append(presentacion).append(" ");
            texto.append(normalizarCatalogo(sku)).append(" ").append(normalizarCatalogo(codigo));
            altaBusqueda.enlazar(1, conexion.ultimoRowid()).enlazar(2, texto, false).ejecutar();
            altaBusqueda.reiniciar();
        }
    }

    bajaArticulos.finalizar();
    bajaGrupos.finalizar();
    altaGrupos.finalizar();
    altaArticulo.finalizar();
    altaBusqueda.finalizar();

    SentenciaSqlite estado = conexion.preparar("INSERT OR REPLACE INTO estado VALUES(1,?,?)");
    estado.enlazar(1, canal, false).enlazar(2, hasta).ejecutar();
    estado.finalizar();
    transaccion.confirmar();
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
    if (!raiz.is_object()) throw ErrorTipo("El catálogo no es un objeto");

    if (!igualA(raiz, "formato", Json(1)) || !igualA(raiz, "empresa", campo(estado, "empresa")) ||
        !igualA(raiz, "canal", campo(estado, "canal")) || !igualA(raiz, "desde", Json(desde)) ||
        !igualA(raiz, "hasta", campo(estado, "revision")))
        throw ErrorFormato("Revisión o empresa incorrecta");
    return raiz;
}

void aplicarCatalogo(const std::filesystem::path& ruta, const Json& estado, std::int64_t desde,
                     std::string_view paquete) {
    Json raiz = leerPaqueteCatalogo(estado, desde, paquete);
    if (!raiz["hasta"].is_number_integer()) throw ErrorTipo("Revisión de catálogo inválida");
    // The file must already hold the schema (CatalogoSqlite made it).
    ConexionSqlite conexion(ruta, ConexionSqlite::Modo::LecturaEscritura);
    escribir(conexion, raiz, desde);
}

}  // namespace quindora
