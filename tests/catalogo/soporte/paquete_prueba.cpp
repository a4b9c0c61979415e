/*
 * Builds signed catalog packages in memory: a JSON document is serialized compactly, gzipped, and
 * prefixed with the raw SHA-256 digest of the compressed bytes. Contents are assembled from the
 * inside out: presentations and modifier groups go into a product, products into the contents, and
 * the contents take company, channel and final revision from a state object. No state is kept
 * between calls, and the JSON type keeps insertion order, so the order of the assignments is the
 * order of the keys in the package.
 */
#include "paquete_prueba.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <stdexcept>

namespace quindora::pruebas {

std::string comprimirGzip(std::string_view datos, int nivel) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // zlib wrapper.
    if (deflateInit2(&z, nivel, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string salida;
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH has room for
    // everything and any result other than Z_STREAM_END is a failure.
    salida.resize(deflateBound(&z, static_cast<uLong>(datos.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
    z.avail_in = static_cast<uInt>(datos.size());
    z.next_out = reinterpret_cast<Bytef*>(salida.data());
    z.avail_out = static_cast<uInt>(salida.size());
    const int rc = deflate(&z, Z_FINISH);
    const std::size_t largo = z.total_out;
    // Released before the result is checked, so the throw below does not leak the stream.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    salida.resize(largo);
    return salida;
}

std::string sha256(std::string_view datos) {
    unsigned char huella[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    if (EVP_Digest(datos.data(), datos.size(), huella, &largo, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256");
    // The digest is raw bytes, 32 for SHA-256, and may contain zeros, so the string is built with
    // an explicit length.
    return std::string(reinterpret_cast<const char*>(huella), largo);
}

std::string conHuella(std::string_view comprimido) {
    std::string paquete = sha256(comprimido);
    paquete.append(comprimido);
    return paquete;
}

std::string armarPaqueteTexto(std::string_view texto, int nivel) { return conHuella(comprimirGzip(texto, nivel)); }

std::string armarPaquete(const JsonOrdenado& contenido, int nivel) {
    return armarPaqueteTexto(contenido.dump(), nivel);
}

JsonOrdenado estadoCatalogo(std::string canal, std::int64_t revision, JsonOrdenado favoritos, JsonOrdenado empresa,
                            JsonOrdenado punto, JsonOrdenado equipo) {
    JsonOrdenado estado = JsonOrdenado::object();
    estado["formato"] = 1;
    estado["empresa"] = std::move(empresa);
    estado["punto"] = std::move(punto);
    estado["equipo"] = std::move(equipo);
    estado["canal"] = std::move(canal);
    estado["revision"] = revision;
    estado["canalPunto"] = "punto-canal";
    estado["revisionPunto"] = 1;
    estado["favoritos"] = std::move(favoritos);
    return estado;
}

JsonOrdenado contenidoPaquete(const JsonOrdenado& estado, std::int64_t desde, JsonOrdenado productos) {
    JsonOrdenado contenido = JsonOrdenado::object();
    contenido["formato"] = 1;
    // at() throws when a key is absent, so `estado` must carry "empresa", "canal" and "revision".
    contenido["empresa"] = estado.at("empresa");
    contenido["canal"] = estado.at("canal");
    contenido["desde"] = desde;
    contenido["hasta"] = estado.at("revision");
    contenido["productos"] = std::move(productos);
    return contenido;
}

JsonOrdenado articulo(const DatosArticulo& d) {
    JsonOrdenado a = JsonOrdenado::object();
    a["id"] = d.id;
    a["productoId"] = d.productoId;
    a["producto"] = d.producto;
    a["presentacion"] = d.presentacion;
    a["precio"] = d.precio;
    a["versionProducto"] = d.versionProducto;
    a["base"] = d.base;
    // A presentation without a bar code still carries "codigo" as null, while a missing SKU leaves
    // its key out altogether.
    a["codigo"] = d.codigo ? JsonOrdenado(*d.codigo) : JsonOrdenado();
    if (d.sku) a["sku"] = *d.sku;
    return a;
}

JsonOrdenado producto(std::string id, JsonOrdenado articulos, JsonOrdenado grupos) {
    JsonOrdenado p = JsonOrdenado::object();
    p["id"] = std::move(id);
    p["grupos"] = std::move(grupos);
    p["articulos"] = std::move(articulos);
    return p;
}

JsonOrdenado gruposEjemplo(const std::string& productoId) {
    auto opcion = [&](const char* sufijo, const char* nombre, const char* precio) {
        return JsonOrdenado{{"id", productoId + "-" + sufijo}, {"nombre", nombre}, {"precio", precio}};
    };
    JsonOrdenado grupo = JsonOrdenado::object();
    grupo["id"] = productoId + "-tam";
    grupo["version"] = 1;
    grupo["nombre"] = "Tamaño";
    grupo["tipo"] = "single";
    grupo["opciones"] = JsonOrdenado::array({opcion("m", "Mediano", "0"), opcion("g", "Grande", "500")});
    return JsonOrdenado::array({grupo});
}

}  // namespace quindora::pruebas
