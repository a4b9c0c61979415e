// A realistic, reproducible catalog for benchmarks, load tests and the demo:
// Spanish product names with accents and "ñ", bar codes, SKUs, several
// presentations per product and modifier groups on a share of products.
#pragma once

#include "paquete_prueba.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quindora::pruebas {

struct OpcionesCatalogo {
    int productos = 50'000;
    int presentaciones = 100'000;   // at least `productos`, at most 3 per product
    int porcentajeModificadores = 10;
    std::uint64_t semilla = 20'240'601;
};

// The package's "productos" list.
JsonOrdenado generarProductos(const OpcionesCatalogo& opciones = {});

// Words the generator builds names from, folded (lower case, no acute
// accents, "ñ" kept): realistic search terms.
const std::vector<std::string>& palabrasCatalogo();

// A few presentation ids and bar codes of a generated list, for lookups.
std::vector<std::string> idsPresentaciones(const JsonOrdenado& productos, std::size_t cuantos);
std::vector<std::string> codigosPresentaciones(const JsonOrdenado& productos, std::size_t cuantos);

}  // namespace quindora::pruebas
