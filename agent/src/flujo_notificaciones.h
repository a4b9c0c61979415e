// The notification stream of a printer's channel (REST streaming of the
// realtime database), read line by line, and the rules that decide when the
// worker processes jobs, how long a subscription lives and how long it waits
// after a failure. Pure pieces: no I/O, no clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "registros.h"

namespace quindora::impresion {

// Longest line of a notification stream: far above any real notification,
// and a bound on what one connection can make the agent hold.
inline constexpr std::size_t limiteLineaFlujo = 4 * 1024 * 1024;

// Splits a byte stream into lines: a line ends at a line feed, which is not
// part of it, nor is a carriage return just before it. Lines may span pieces.
class LectorLineas {
public:
    // Calls `porLinea(std::string_view)` for every complete line of `trozo`;
    // stops and returns false as soon as it returns false, or when a line
    // grows past limiteLineaFlujo (then excedida() is true and the stream
    // is to be dropped).
    template <class F>
    bool agregar(std::string_view trozo, F&& porLinea) {
        if (_excedida) return false;
        while (!trozo.empty()) {
            const auto fin = trozo.find('\n');
            const auto largo = fin == std::string_view::npos ? trozo.size() : fin;
            if (_pendiente.size() + largo > limiteLineaFlujo) {
                _excedida = true;
                std::string().swap(_pendiente);
                return false;
            }
            if (fin == std::string_view::npos) {
                _pendiente.append(trozo);
                return true;
            }
            std::string_view linea;
            if (_pendiente.empty()) {
                linea = trozo.substr(0, fin);
            } else {
                _pendiente.append(trozo.substr(0, fin));
                linea = _pendiente;
            }
            if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
            const bool seguir = porLinea(linea);
            _pendiente.clear();
            trozo.remove_prefix(fin + 1);
            if (!seguir) return false;
        }
        return true;
    }

    // The last line when the stream ended without a line feed after it.
    std::optional<std::string> resto() const {
        if (_pendiente.empty() || _excedida) return std::nullopt;
        return _pendiente;
    }

    bool excedida() const { return _excedida; }
    // Bytes held for an unfinished line.
    std::size_t retenidos() const { return _pendiente.capacity(); }

private:
    std::string _pendiente;
    bool _excedida = false;
};

// Whether a revision announced on the channel calls for a job processing.
// One per stream connection.
class ReglaDisparo {
public:
    bool dispara(std::optional<std::uint64_t> revision) const {
        if (!_disparada) return true;
        return revision && (!_ultima || *revision > *_ultima);
    }
    // After a successful processing for that revision.
    void disparada(std::optional<std::uint64_t> revision) {
        _disparada = true;
        _ultima = revision;
    }

private:
    bool _disparada = false;
    std::optional<std::uint64_t> _ultima;
};

// What one line of the stream asks for.
struct PasoFlujo {
    enum Tipo {
        Seguir,     // nothing to do
        Procesar,   // a revision that triggers: process, then confirm it
        Terminar,   // the stream ends
    } tipo = Seguir;
    std::optional<std::uint64_t> revision;
    std::string motivo;  // why it ends
};

// The line rules of one stream connection: current event, event names, the
// data lines under "put" and "patch", and the trigger rule.
class LectorEventos {
public:
    PasoFlujo linea(std::string_view linea);
    // The processing asked for by the last Procesar step succeeded.
    void procesada(std::optional<std::uint64_t> revision) { _regla.disparada(revision); }

private:
    std::optional<std::string> _evento;
    ReglaDisparo _regla;
};

// Bounds of a subscription's lifetime, and of the back-off.
inline constexpr std::chrono::seconds vidaMinima{60};
inline constexpr std::chrono::seconds vidaMaxima{3600};
inline constexpr unsigned esperaMaximaSegundos = 60;
// A cycle that lasted longer than this starts the doubling again.
inline constexpr std::chrono::seconds cicloLargo{30};
// Random part of a back-off: this many milliseconds per unit of a random byte.
inline constexpr unsigned msPorUnidadAzar = 4;

// "renovarEn" clamped to 60..3600 s.
std::chrono::seconds vidaSuscripcion(std::uint64_t renovarEn);

// Waits between failed cycles: 1, 2, 4 ... 60 s plus 4 ms per random unit.
class Retroceso {
public:
    // The wait for a cycle that ended `transcurrido` after its start (whole
    // seconds), with the random byte `azar`; doubles the next delay.
    std::chrono::milliseconds siguiente(std::chrono::seconds transcurrido, std::uint8_t azar);
    // After a stream that lasted its whole lifetime.
    void reiniciar() { _a = 1; }
    unsigned delay() const { return _a; }

private:
    unsigned _a = 1;
};

// A query value: unreserved bytes kept, space as "+", the rest as %XX.
std::string codificarValorConsulta(std::string_view valor);

// origen + "/versiones/" + canal + ".json?auth=" + token (encoded).
std::string urlFlujo(const Suscripcion& suscripcion);

}  // namespace quindora::impresion
