// A back office that takes an at-most-once write and then answers a 2xx the
// register cannot read: the handler runs (the write is booked), its answer
// is replaced. Each case may first lose the answer of an attempt that was
// booked too, so the retry is what meets the unreadable answer.
#pragma once

#include "backoffice_prueba.h"

#include <string>
#include <vector>

namespace quindora::prueba {

struct RespuestaIlegible {
    const char* nombre;
    Respuesta respuesta;
    bool perdidaAntes;  // a first attempt booked, its answer lost
};

inline std::vector<RespuestaIlegible> respuestasIlegibles() {
    return {
        {"201 ok text/plain", Respuesta::bytes(201, "ok", "text/plain"), false},
        {"201 []", Respuesta::json(201, Json::array()), false},
        {"204 sin cuerpo", Respuesta::vacia(204), false},
        {"respuesta perdida, reintento 201 ok text/plain", Respuesta::bytes(201, "ok", "text/plain"), true},
        {"respuesta perdida, reintento 201 []", Respuesta::json(201, Json::array()), true},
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
