// Imágenes de productos del back office de prueba: PNG pequeños hechos en el
// momento (sin bibliotecas de imagen), con un color propio por producto.
#pragma once

#include <cstdint>
#include <string>

namespace quindora::prueba {

class BackofficePrueba;

// PNG RGB de ancho × alto: fondo `color` (0xRRGGBB), un disco claro al centro
// y una franja diagonal, para que un zoom o un recorte se noten.
std::string pngPrueba(int ancho, int alto, std::uint32_t color);

// GET /pos/imagen?producto=…&version=…&tamano=miniatura|principal → image/png
// (96 × 96 la miniatura, 640 × 480 la principal). Sin producto o versión: 400.
void registrarRutasImagenes(BackofficePrueba& backoffice);

}  // namespace quindora::prueba
