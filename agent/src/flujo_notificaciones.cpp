/*
 * Interprets the notification stream line by line and works out its address, its lifetime and the
 * wait before reconnecting. LectorEventos keeps the event name from one line to the next, so lines
 * must arrive complete and in order. A step tells the caller to process a revision, to end the
 * stream with a reason, or nothing special.
 */
#include "flujo_notificaciones.h"

#include <algorithm>

#include "fallo.h"
#include "texto.h"

namespace quindora::impresion {

PasoFlujo LectorEventos::linea(std::string_view linea) {
    if (!esUtf8Valido(linea)) return {PasoFlujo::Terminar, std::nullopt, "stream line is not valid UTF-8"};
    if (linea.empty()) {
        _evento.reset();
        return {};
    }
    if (linea.size() >= 6 && linea.starts_with("event:")) {
        auto nombre = recortar(linea.substr(6));
        if (nombre == "cancel" || nombre == "auth_revoked") return {PasoFlujo::Terminar, std::nullopt, nombre};
        _evento = std::move(nombre);
        return {};
    }
    if (linea.size() >= 5 && linea.starts_with("data:")) {
        // The name holds for each data line until a blank line or another event replaces it; data
        // under other names is skipped.
        if (_evento != "put" && _evento != "patch") return {};
        Revision revision;
        try {
            revision = leerRevision(linea.substr(5));
        } catch (const Fallo& f) {
            return {PasoFlujo::Terminar, std::nullopt, f.what()};
        }
        if (!_regla.dispara(revision.data)) return {};
        return {PasoFlujo::Procesar, revision.data, {}};
    }
    return {};
}

std::chrono::seconds vidaSuscripcion(std::uint64_t renovarEn) {
    // Clamping comes before the conversion, so a huge number cannot overflow the signed count of
    // seconds.
    return std::chrono::seconds(std::clamp<std::uint64_t>(renovarEn, static_cast<std::uint64_t>(vidaMinima.count()),
                                                          static_cast<std::uint64_t>(vidaMaxima.count())));
}

std::chrono::milliseconds Retroceso::siguiente(std::chrono::seconds transcurrido, std::uint8_t azar) {
    // A stream that stayed up for a while starts the doubling again.
    const unsigned d = transcurrido <= cicloLargo ? _a : 1;
    // With _a at 4, a short cycle waits 4 s plus the random part and leaves 8, or the maximum if
    // lower. After a long one the wait is 1 s and _a becomes 2.
    _a = std::min(2 * d, esperaMaximaSegundos);
    return std::chrono::milliseconds(d * 1000 + msPorUnidadAzar * azar);
}

// Works on bytes, so "a/ñ" in UTF-8 becomes "a%2F%C3%B1". The unsigned type keeps both hex indexes
// between 0 and 15.
std::string codificarValorConsulta(std::string_view valor) {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : valor) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            s += static_cast<char>(c);
        } else if (c == ' ') {
            s += '+';
        } else {
            s += '%';
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    return s;
}

// The token must stay behind the "?", where leerFlujo cuts the address for its messages.
std::string urlFlujo(const Suscripcion& suscripcion) {
    return suscripcion.origen + "/versiones/" + suscripcion.canal + ".json?auth=" +
           codificarValorConsulta(suscripcion.token);
}

}  // namespace quindora::impresion
