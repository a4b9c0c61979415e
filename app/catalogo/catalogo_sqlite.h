// The device link's local copy of the sellable catalog: one SQLite file per
// link, answering searches, scans, favourites and modifier groups on the
// register. This connection belongs to the UI loop; the package apply
// writes the same file through its own connection on a worker thread.
#pragma once

#include "nucleo/json.h"
#include "nucleo/sqlite.h"

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quindora {

// Folding shared by stored names and search text: full lower-casing, the
// Spanish acute vowels and "ü" to plain vowels, a decomposed "ñ" composed,
// stray combining acute and diaeresis removed. "ñ" stays apart from "n".
std::string normalizarCatalogo(std::string_view texto);
QString normalizarCatalogo(const QString& texto);

// Full Unicode lower-casing of UTF-8 text (codes and SKUs).
std::string minusculasCatalogo(std::string_view texto);

// Search text bounds: characters read from "q" (after trimming) and
// distinct words matched. Realistic queries stay far below both.
inline constexpr qsizetype limiteTextoBusqueda = 256;
inline constexpr std::size_t limitePalabrasBusqueda = 32;

// The schema, run on every open.
extern const char* const esquemaCatalogo;

class CatalogoSqlite {
public:
    // Opens (creating when missing) and prepares the file. Throws ErrorSqlite,
    // or ErrorFormato("Catálogo dañado") when the quick check fails.
    explicit CatalogoSqlite(std::filesystem::path ruta);
    ~CatalogoSqlite();
    CatalogoSqlite(const CatalogoSqlite&) = delete;
    CatalogoSqlite& operator=(const CatalogoSqlite&) = delete;

    const std::filesystem::path& ruta() const { return _ruta; }
    bool abierto() const { return _conexion.abierta(); }

    // Answers GET "articulos" (q, pagina, limite, codigo, presentacionId) and
    // GET "favoritos" (pagina, limite) from a reference such as
    // "articulos?q=caf%C3%A9&pagina=1": {"total", "pagina", "filas"}.
    Json buscar(const QString& referencia);
    // Stored revision of the channel, 0 when none.
    std::int64_t revision(std::string_view canal);
    // The product's modifier groups, an empty list when it has none.
    Json modificadores(std::string_view productoId);
    // Replaces the favourites in one transaction; on failure the previous
    // list stays. The Json form takes the catalog state's "favoritos" list.
    void favoritos(const std::vector<std::string>& ids);
    void favoritos(const Json& ids);
    void cerrar();

private:
    SentenciaSqlite& sentencia(const std::string& sql);
    // The text search's answer through the name-order positions, exactly
    // what the count and the ordered page of the search mode give; none
    // when the positions cannot serve it (the caller then runs both).
    std::optional<Json> buscarTexto(const std::string& t, const std::string& expresion, std::int64_t pagina,
                                     std::int64_t limite);
    bool posicionesAlDia();

    std::filesystem::path _ruta;
    ConexionSqlite _conexion;
    std::unordered_map<std::string, SentenciaSqlite> _sentencias;
    // Each article's place in name order (rowid → position + 1, 0 = none)
    // and its inverse, for the snapshot whose data_version is noted. Read
    // again after the apply worker commits; searches then sort positions
    // instead of rows.
    std::vector<std::uint32_t> _posicionPorFila;
    std::vector<std::int64_t> _filaPorPosicion;
    std::int64_t _versionPosiciones = -1;
};

// File of a link inside `carpeta` ("catalogos-pos"): lower-case hex SHA-256
// of empresa + "/" + punto + "/" + equipo, plus ".sqlite".
std::filesystem::path rutaCatalogo(const std::filesystem::path& carpeta, const Json& estado);

// Opens the link's database: creates the folder, removes every other link's
// files, and on any failure deletes the file with its -wal/-shm companions
// and tries once more (the catalog then downloads in full).
std::unique_ptr<CatalogoSqlite> abrirCatalogoEnlace(const std::filesystem::path& carpeta, const Json& estado);

// The application data folder's "catalogos-pos".
std::filesystem::path carpetaCatalogos();

}  // namespace quindora
