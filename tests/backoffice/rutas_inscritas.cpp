/*
 * Collects named route functions as InscripcionRutas objects are constructed, then runs them all
 * on a given back office in name order.
 */
#include "backoffice_prueba.h"

#include <algorithm>

namespace quindora::prueba {
namespace {

std::vector<std::pair<std::string, RegistrarRutas>>& inscritas() {
    // A local static exists from its first use, so objects constructed during static
    // initialization in other source files can add to it in whatever order they run.
    static std::vector<std::pair<std::string, RegistrarRutas>> lista;
    return lista;
}

}  // namespace

InscripcionRutas::InscripcionRutas(const char* nombre, RegistrarRutas registrar) {
    inscritas().emplace_back(nombre, registrar);
}

// Por nombre, para que el orden no dependa del orden de enlace.
void registrarTodasLasRutas(BackofficePrueba& backoffice) {
    auto lista = inscritas();
    std::sort(lista.begin(), lista.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [nombre, registrar] : lista) registrar(backoffice);
}

std::vector<std::string> rutasInscritas() {
    std::vector<std::string> nombres;
    for (const auto& [nombre, registrar] : inscritas()) nombres.push_back(nombre);
    std::sort(nombres.begin(), nombres.end());
    return nombres;
}

}  // namespace quindora::prueba
