// A back office that takes an at-most-once write and then answers a 2xx the
// register cannot read: the handler runs (the write is booked), its answer
// is replaced. Each case may first lose the answer of an attempt that was
// booked too, so the retry is what meets the unreadable answer.
#pragma once

#include "backoffice_prueba.h"
#include "red/api.h"

#include <string>
#include <vector>

namespace quindora::prueba {

struct RespuestaIlegible {
    const char* nombre;
    Respuesta respuesta;
    bool perdidaAntes;  // a first attempt booked, its answer lost
};

// A 201 whose body never arrives whole: the head goes, then the connection
// is cut ("Connection closed" once the client waits for the rest).
inline Respuesta cortadaTrasLaCabecera() {
    Respuesta r = Respuesta::bytes(201, "{\"id\":", "application/json");
    r.largoDeclarado = 4096;
    return r;
}

// A 201 whose body is one byte over the client's cap (not compressed, so the
// cap is what stops it).
inline Respuesta sobreElTope() {
    return Respuesta::bytes(201, std::string(static_cast<std::size_t>(limiteRespuestaTexto) + 1, ' '),
                            "application/octet-stream");
}

inline std::vector<RespuestaIlegible> respuestasIlegibles() {
    return {
        {"201 ok text/plain", Respuesta::bytes(201, "ok", "text/plain"), false},
        {"201 []", Respuesta::json(201, Json::array()), false},
        {"204 sin cuerpo", Respuesta::vacia(204), false},
        {"respuesta perdida, reintento 201 ok text/plain", Respuesta::bytes(201, "ok", "text/plain"), true},
        {"respuesta perdida, reintento 201 []", Respuesta::json(201, Json::array()), true},
        // The status line is the registration even when the body then fails.
        {"201 no UTF-8", Respuesta::bytes(201, "{\"id\":\"\xFF\xFE\"}", "application/json"), false},
        {"201 gzip roto",
         Respuesta::bytes(201, "no es gzip", "application/octet-stream").conCabecera("Content-Encoding", "gzip"), false},
        {"201 cortada tras la cabecera", cortadaTrasLaCabecera(), false},
        {"201 sobre el tope", sobreElTope(), false},
        {"respuesta perdida, reintento 201 cortada tras la cabecera", cortadaTrasLaCabecera(), true},
    };
}

// The lost answer: every attempt of the first operation (the network
// layer's own resends too) is booked and cut.
inline void perderRespuestas(BackofficePrueba& bo, const std::string& ruta) {
    bo.fallar("POST", ruta, Respuesta::corte(), 8);
}

// From here on, every answer on `ruta` is the unreadable one.
inline void responderIlegible(BackofficePrueba& bo, const std::string& ruta, const RespuestaIlegible& caso) {
    bo.quitarFallos();
    bo.reemplazarRespuesta("POST", ruta, caso.respuesta, 20);
}

}  // namespace quindora::prueba
