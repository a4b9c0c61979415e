// Shared fixture of the catalog tests: a temporary folder with a real
// SQLite file, and readers that show the whole stored content.
#pragma once

#include "catalogo/catalogo_sqlite.h"
#include "nucleo/errores.h"
#include "catalogo/paquete_catalogo.h"
#include "carpeta_temporal.h"
#include "paquete_prueba.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quindora::pruebas {


// Ids of the rows of a buscar answer, in order.
inline std::vector<std::string> idsFilas(const Json& respuesta) {
    std::vector<std::string> ids;
    for (const auto& fila : respuesta.at("filas")) ids.push_back(fila.at("id").get<std::string>());
    return ids;
}

// Everything the file holds, one line per row, read through a plain
// connection of its own (so a test sees exactly what was committed).
inline std::vector<std::string> volcado(const std::filesystem::path& ruta) {
    std::vector<std::string> lineas;
    sqlite3* bd = nullptr;
    if (sqlite3_open_v2(ruta.string().c_str(), &bd, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(bd);
        throw std::runtime_error("no se pudo abrir");
    }
    const char* consultas[] = {
        "SELECT 'estado', canal, revision FROM estado",
        "SELECT 'grupo', producto, datos FROM grupos ORDER BY producto",
        "SELECT 'articulo', id, producto, nombre, presentacion, base, codigo, sku, datos FROM articulos ORDER BY id",
        "SELECT 'busqueda', a.id, b.texto FROM busqueda b LEFT JOIN articulos a ON a.rowid=b.rowid ORDER BY 2",
        "SELECT 'favorito', id, orden FROM favoritos ORDER BY orden",
    };
    for (const char* sql : consultas) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(bd, sql, -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string linea;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const auto* t = sqlite3_column_text(s, c);
                linea += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            lineas.push_back(linea);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(bd);
    return lineas;
}

}  // namespace quindora::pruebas
