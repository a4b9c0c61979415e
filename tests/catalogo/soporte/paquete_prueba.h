// Builds catalog packages the way the back office ships them (SHA-256 of the
// rest, then gzip JSON). Shared by the catalog tests, the test back office,
// the demo data and the benchmarks; depends only on nlohmann-json, zlib and
// OpenSSL.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quindora::pruebas {

using JsonOrdenado = nlohmann::ordered_json;

std::string comprimirGzip(std::string_view datos, int nivel = 6);
std::string sha256(std::string_view datos);

// Digest + gzip of the given JSON text (any bytes, so tests can ship broken text).
std::string armarPaqueteTexto(std::string_view texto, int nivel = 6);
// Digest + gzip of the compact JSON of `contenido`.
std::string armarPaquete(const JsonOrdenado& contenido, int nivel = 6);
// Digest over already compressed bytes.
std::string conHuella(std::string_view comprimido);

// The catalog state the back office answers for a link (GET "catalogo").
JsonOrdenado estadoCatalogo(std::string canal, std::int64_t revision, JsonOrdenado favoritos = JsonOrdenado::array(),
                            JsonOrdenado empresa = "emp-1", JsonOrdenado punto = "punto-1",
                            JsonOrdenado equipo = "equipo-1");

// The package's JSON object for a state, a start revision and its products.
JsonOrdenado contenidoPaquete(const JsonOrdenado& estado, std::int64_t desde, JsonOrdenado productos);

// One presentation as the package carries it.
struct DatosArticulo {
    std::string id;
    std::string productoId;
    std::string producto;
    std::string presentacion;
    std::string precio = "1000";
    std::int64_t versionProducto = 1;
    bool base = true;
    std::optional<std::string> codigo;
    std::optional<std::string> sku;
};
JsonOrdenado articulo(const DatosArticulo& datos);

// A product with its presentations and modifier groups.
JsonOrdenado producto(std::string id, JsonOrdenado articulos, JsonOrdenado grupos = JsonOrdenado::array());

// A small modifier group list ("Tamaño", single choice).
JsonOrdenado gruposEjemplo(const std::string& productoId);

}  // namespace quindora::pruebas
