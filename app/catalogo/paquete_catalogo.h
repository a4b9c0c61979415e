// The catalog package: a SHA-256 digest of the rest, then a gzip stream of
// one UTF-8 JSON object carrying a full catalog or the changes between two
// revisions of a channel. Applied to the link's file in one transaction.
#pragma once

#include "nucleo/json.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quindora {

// Largest inflated JSON text accepted: about four times a 100,000
// presentation catalog, and still a bounded amount of memory on a register.
inline constexpr std::size_t limitePaqueteCatalogo = 128u * 1024u * 1024u;

// Checks the digest, inflates and parses the package and checks it against
// what was asked for (estado's "empresa", "canal", "revision"; `desde`).
// Throws ErrorFormato with the text to show; ErrorTipo for a non-object root.
Json leerPaqueteCatalogo(const Json& estado, std::int64_t desde, std::string_view paquete);

// Reads the package and writes it into the database file at `ruta` through
// a connection of its own, in one immediate transaction: on any failure the
// file keeps its previous catalog. Blocking and thread-safe: the caller runs
// it on a worker thread (never the UI loop) while the UI's CatalogoSqlite
// keeps answering from the previous state; the bytes must stay alive until
// it returns. JSON nested deeper than 128 levels is "Paquete de catálogo
// ilegible".
// Failures: ErrorFormato (refusals with their texts, undecodable package),
// ErrorTipo (a key of the wrong JSON type), ErrorSqlite.
void aplicarCatalogo(const std::filesystem::path& ruta, const Json& estado, std::int64_t desde,
                     std::string_view paquete);

}  // namespace quindora
