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

// Session shell.
inline constexpr auto sondeoVinculo = 12s;       // re-read of the link while a link code is shown
inline constexpr auto bloqueoInactividad = 300s; // no input on the shell's screen locks the register

}  // namespace quindora::tiempos

namespace quindora::tiempos {
using namespace std::chrono_literals;

// Keyboard-wedge scanner input.
inline constexpr std::chrono::milliseconds rafagaLector{45};    // gap that ends a digit burst
inline constexpr std::chrono::milliseconds prefijoLector{250};  // idle time that abandons an F12 read
inline constexpr std::chrono::milliseconds sufijoLector{250};   // window that swallows the scanner's Enter
inline constexpr std::chrono::milliseconds rafagaImporte{45};   // digit gap of a burst refused by amount fields
// A burst's end that fires this late on the clock says the register was busy:
// keys pressed meanwhile may not have reached it yet, so the end waits again.
inline constexpr std::chrono::milliseconds atrasoOcupado{10};
// An Enter this soon after a dialog that records money shows was meant for
// the screen before it (a reflexive second press): it decides nothing.
inline constexpr std::chrono::milliseconds pausaEnterDialogo{500};
// A key let go for less than this and pressed again is still held: key
// repeats come some 25 to 50 ms apart (under an X server as plain
// release/press pairs), a person's quickest second press takes longer.
inline constexpr std::chrono::milliseconds teclaSuelta{80};

}  // namespace quindora::tiempos

namespace quindora::tiempos {

// Catalog search: only text that stays unchanged this long is searched.
inline constexpr std::chrono::milliseconds esperaBusquedaLocal{35};   // the local catalog answers
inline constexpr std::chrono::milliseconds esperaBusquedaRed{200};    // the back office answers

}  // namespace quindora::tiempos

namespace quindora::tiempos {
using namespace std::chrono_literals;

// Catalog synchronisation.
inline constexpr auto reintentoCatalogoMaximo = 60s;     // cap of the failed-update back-off (1, 2, 4 … 60 s)
inline constexpr std::chrono::milliseconds azarReintentoCatalogo{900};  // jitter added to each retry (0-899 ms)
// The subscription's "renovarEn" is kept within these, as the print agent does:
// 0 would renew in a tight loop, a huge value would overflow the timer.
inline constexpr auto renovacionAvisosMinima = 60s;
inline constexpr auto renovacionAvisosMaxima = 3600s;
inline constexpr auto reconexionAvisosBase = 5s;         // first reconnect of the live channels (5, 10, 20 … s)
inline constexpr auto reconexionAvisosMaxima = 180s;
inline constexpr std::chrono::milliseconds azarReconexionAvisos{5001};  // jitter added to each reconnect (0-5 s)
inline constexpr auto conexionAvisos = 10s;              // the streams' client connection limit
inline constexpr auto aperturaAvisos = 20s;              // a stream's answer head
inline constexpr auto silencioAvisos = 90s;              // a stream without a byte for this long is dead

}  // namespace quindora::tiempos

namespace quindora::tiempos {
using namespace std::chrono_literals;

// Card charges: the integrated terminal's state is asked again this long after each answer.
inline constexpr auto sondeoTerminal = 3s;

}  // namespace quindora::tiempos

namespace quindora::tiempos {
using namespace std::chrono_literals;

// Self-update.
inline constexpr auto consultaVersiones = 3600s;   // the manifest is checked again this often
inline constexpr auto conexionVersiones = 5s;      // the manifest's connection
inline constexpr auto respuestaVersiones = 8s;     // the manifest's answer head, then its whole body
inline constexpr auto conexionDescarga = 8s;       // the installer archive's connection
inline constexpr auto respuestaDescarga = 15s;     // the archive's answer head
inline constexpr auto silencioDescarga = 30s;      // an archive body without a byte for this long fails

}  // namespace quindora::tiempos
