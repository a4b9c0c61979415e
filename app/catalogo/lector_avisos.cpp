/*
 * Cuts arriving bytes into a queue of lines and interprets them one at a time. agregar and
 * terminar fill the queue; siguiente drains it in arrival order. The event name outlives each
 * call, since it decides what later data lines mean.
 */
#include "lector_avisos.h"

#include "nucleo/errores.h"
#include "red/red.h"

#include <string_view>

namespace quindora {

namespace {

[[noreturn]] void lineaExcedida() { throw ErrorFormato("El canal de catálogo envió una línea demasiado larga"); }

}  // namespace

void LectorAvisos::agregar(QByteArrayView trozo) {
    while (!trozo.empty()) {
        const qsizetype fin = trozo.indexOf('\n');
        const qsizetype largo = fin < 0 ? trozo.size() : fin;
        // Checked before copying, so the unfinished line never outgrows the limit; a line of
        // exactly the limit passes.
        if (_pendiente.size() + largo > limiteLineaAvisos) {
            // Nothing of the stream is kept: it is dropped anyway.
            QByteArray().swap(_pendiente);
            _lineas.clear();
            lineaExcedida();
        }
        _pendiente.append(trozo.first(largo));
        // The tail waits for the next chunk: "da" then "ta:1\n" queues the single line "data:1".
        if (fin < 0) return;
        _lineas.push_back(std::move(_pendiente));
        _pendiente = QByteArray();
        trozo = trozo.sliced(fin + 1);
    }
}

void LectorAvisos::terminar() {
    if (_pendiente.isEmpty()) return;
    _lineas.push_back(std::move(_pendiente));
    _pendiente = QByteArray();
}

std::optional<PasoAvisos> LectorAvisos::siguiente() {
    if (_lineas.empty()) return std::nullopt;
    QByteArray texto = std::move(_lineas.front());
    _lineas.pop_front();
    if (texto.endsWith('\r')) texto.chop(1);
    // Checked on the whole line, since a chunk may end inside a multibyte character.
    if (!utf8Valido(texto)) throw ErrorFormato("El canal de catálogo no envía texto UTF-8");

    PasoAvisos paso;
    if (texto.startsWith("event:")) {
        _evento = texto.mid(6).trimmed();
    } else if (texto.startsWith("data:") && (_evento == "put" || _evento == "patch")) {
        const QByteArrayView cuerpo = QByteArrayView(texto).sliced(5);
        const Json mensaje = leerJson(std::string_view(cuerpo.data(), static_cast<std::size_t>(cuerpo.size())));
        paso.datos = true;
        if (mensaje.is_object()) {
            const auto it = mensaje.find("data");
            if (it != mensaje.end()) paso.valor = *it;
        }
    }
    // Tested on every line, so "event: cancel" already reports the end without waiting for its
    // data line.
    paso.fin = _evento == "cancel" || _evento == "auth_revoked";
    return paso;
}

}  // namespace quindora
