// The JSON records the agent keeps in its data folder and exchanges with the
// back office, with a strict reader and writers that keep member order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quindora::impresion {

using Json = nlohmann::ordered_json;

inline constexpr int profundidadMaxima = 128;

// Exactly one JSON value (white space around it allowed), nested at most 128
// levels. A key given twice keeps its last value. Throws Fallo with the
// reader's description, which names line and column for syntax faults.
Json leerJson(std::string_view bytes);

struct Ruta {
    std::string clave;
    std::string impresora;
};

struct Alta {
    std::string invitacion;
    Ruta ruta;
};

struct Acuse {
    std::string id;  // hyphenated lower case
    std::string estado;
};

struct Trabajo {
    std::string id;  // hyphenated lower case
    std::string texto;
};

struct Suscripcion {
    std::string origen;
    std::string canal;  // hyphenated lower case
    std::string token;
    std::uint64_t renovarEn = 0;
};

struct Revision {
    std::optional<std::uint64_t> data;
};

// Strict record readers: one value only, object or array form, unknown
// members skipped, missing or repeated members rejected, exact JSON types.
// Throw Fallo.
Ruta leerRuta(std::string_view bytes);
Alta leerAlta(std::string_view bytes);
Acuse leerAcuse(std::string_view bytes);
Trabajo leerTrabajo(std::string_view bytes);
// The answer "null" means no job.
std::optional<Trabajo> leerTrabajoOpcional(std::string_view bytes);
Suscripcion leerSuscripcion(std::string_view bytes);
Revision leerRevision(std::string_view bytes);

// Compact writers, members in record order.
std::string escribirRuta(const Ruta& ruta);
std::string escribirAlta(const Alta& alta);
std::string escribirAcuse(const Acuse& acuse);
// Request maps, keys in ascending order.
std::string cuerpoVinculo(const std::string& agente, const std::string& anfitrion, const std::string& impresora,
                          const std::string& invitacion);
std::string cuerpoAcuse(const std::string& estado);

// UUIDs: every standard text form in, hyphenated lower case out.
using Uuid = std::array<std::uint8_t, 16>;
std::optional<Uuid> leerUuid(std::string_view texto);
std::string textoUuid(const Uuid& uuid);              // 8-4-4-4-12, lower case
std::string textoUuidSimple(const Uuid& uuid);        // 32 digits, lower case
Uuid uuidAleatorio();                                 // version 4, secure random source

}  // namespace quindora::impresion
