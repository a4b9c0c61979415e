// Every duration the register waits for, in one place.
#pragma once

#include <chrono>

namespace quindora::tiempos {
using namespace std::chrono_literals;

// Back-office client.
inline constexpr auto conexion = 10s;           // the client's own connection limit
inline constexpr auto apertura = 15s;           // opening a request
inline constexpr auto cabecera = 20s;           // the answer's head
inline constexpr auto cabeceraPaquete = 90s;    // head of a catalog package
inline constexpr auto cuerpoTexto = 15s;        // a JSON body
inline constexpr auto cuerpoPaquete = 120s;     // a catalog package body
inline constexpr auto cabeceraAlmacen = 30s;    // head of the storage redirect target
inline constexpr auto cabeceraImagen = 20s;
inline constexpr auto cuerpoImagen = 30s;

// Operator session.
inline constexpr auto vencimientoOperador = 300s;
inline constexpr auto actividadMinima = 180s;   // keep-alive only after this much quiet
inline constexpr auto entreIntentosActividad = 15s;

}  // namespace quindora::tiempos

namespace quindora::tiempos {
using namespace std::chrono_literals;

// Keyboard-wedge scanner input.
inline constexpr std::chrono::milliseconds rafagaLector{45};    // gap that ends a digit burst
inline constexpr std::chrono::milliseconds prefijoLector{250};  // idle time that abandons an F12 read
inline constexpr std::chrono::milliseconds sufijoLector{250};   // window that swallows the scanner's Enter
inline constexpr std::chrono::milliseconds rafagaImporte{45};   // digit gap of a burst refused by amount fields

}  // namespace quindora::tiempos
