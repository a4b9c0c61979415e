// The catalog notification stream read as it arrives: bytes in, lines and
// what each line asks for out. No network and no clock, so the listener and
// the fuzz target run the very same steps.
#pragma once

#include "nucleo/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <deque>
#include <optional>

namespace quindora {

// Longest line a stream may send (as the print agent reads its own): far
// above any real notification, and a bound on what one connection can make
// the register hold.
inline constexpr qsizetype limiteLineaAvisos = 4 * 1024 * 1024;

// What one line asks for.
struct PasoAvisos {
    bool datos = false;  // a "data:" line under "put" or "patch"
    Json valor;          // its "data" member (null when absent)
    bool fin = false;    // the current event ends the subscription
};

class LectorAvisos {
public:
    // Bytes as they arrived. ErrorFormato when a line, finished or not,
    // grows past limiteLineaAvisos; the stream is then to be dropped.
    void agregar(QByteArrayView trozo);
    // The stream ended: a last line without a line feed counts as a line.
    void terminar();
    // The next complete line's step; nullopt until another line is complete.
    // ErrorFormato for a line that is not UTF-8 or data that is not JSON.
    std::optional<PasoAvisos> siguiente();

private:
    std::deque<QByteArray> _lineas;
    QByteArray _pendiente;
    QByteArray _evento;
};

}  // namespace quindora
