// A back office that takes an at-most-once write and then answers a 2xx the
// register cannot read: the handler runs (the write is booked), its answer
// is replaced, or it goes (as it is, or bodyless) with a renewed device
// cookie that the client's keychain refuses to keep. Each case may first lose the answer of
// an attempt that was booked too, so the retry is what meets the unreadable
// answer.
#pragma once

#include "apoyo_qt.h"
#include "backoffice_prueba.h"
#include "nucleo/almacen_seguro.h"
#include "red/api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quindora::prueba {

struct RespuestaIlegible {
    const char* nombre;
    Respuesta respuesta;
    bool perdidaAntes;  // a first attempt booked, its answer lost
    // The route's own answer goes, renewing the device cookie to this value,
    // and the client's keychain refuses to keep it.
    const char* cookieRechazada = nullptr;
    // With a cookie: `respuesta` goes instead of the route's own answer.
    bool cookieEnLaRespuesta = false;
};

// Nothing to read and nothing failed after the status line: the seller is
// told the write was registered, and no more.
inline bool sinNadaQueLeer(const RespuestaIlegible& caso) {
    return !caso.cookieRechazada && caso.respuesta.cuerpo.empty();
}

inline const char* const cookieEquipoPrueba = "__Host-quindora-equipo";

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
        // A local step after the status line that fails is a failure after the registration.
        {"cookie del equipo que el llavero rechaza", Respuesta(), false, "renovada-1"},
        {"respuesta perdida, reintento con cookie que el llavero rechaza", Respuesta(), true, "renovada-2"},
        // Even with no body to read, that failure comes after the registration.
        {"204 sin cuerpo con cookie que el llavero rechaza", Respuesta::vacia(204), false, "renovada-3", true},
        {"201 sin cuerpo con cookie que el llavero rechaza", Respuesta::vacia(201), false, "renovada-4", true},
        {"respuesta perdida, reintento 204 con cookie que el llavero rechaza", Respuesta::vacia(204), true,
         "renovada-5", true},
    };
}

// The lost answer: every attempt of the first operation (the network
// layer's own resends too) is booked and cut.
inline void perderRespuestas(BackofficePrueba& bo, const std::string& ruta) {
    bo.fallar("POST", ruta, Respuesta::corte(), 8);
}

// The in-memory keychain `api` was built with.
inline AlmacenMemoria* llaveroDe(ApiCaja& api) {
    auto* memoria = dynamic_cast<AlmacenMemoria*>(api.almacen().get());
    EXPECT_TRUE(memoria) << "the client's keychain is not the in-memory one";
    return memoria;
}

// From here on, every answer on `ruta` is the unreadable one.
inline void responderIlegible(BackofficePrueba& bo, ApiCaja& api, const std::string& ruta,
                              const RespuestaIlegible& caso) {
    bo.quitarFallos();
    if (!caso.cookieRechazada) {
        bo.reemplazarRespuesta("POST", ruta, caso.respuesta, 20);
        return;
    }
    if (auto* memoria = llaveroDe(api)) memoria->fallarEscriturasDe(QString::fromLatin1(cookieEquipoPrueba), 1);
    if (caso.cookieEnLaRespuesta) {
        Respuesta conCookie = caso.respuesta;
        bo.reemplazarRespuesta("POST", ruta, conCookie.conCookie(cookieEquipoPrueba, caso.cookieRechazada), 20);
        return;
    }
    bo.agregarCabeceras("POST", ruta, Respuesta().conCookie(cookieEquipoPrueba, caso.cookieRechazada), 20);
}

// After a case whose cookie the keychain refused: the client's next request
// (a request the back office does not know is enough, if the test made none
// since) carries the renewed cookie and keeps it in the keychain.
inline void cookieGuardadaALaSiguiente(BackofficePrueba& bo, ApiCaja& api, const RespuestaIlegible& caso) {
    if (!caso.cookieRechazada) return;
    AlmacenMemoria* memoria = llaveroDe(api);
    if (!memoria) return;
    const QString llave = QString::fromLatin1(cookieEquipoPrueba);
    const QString renovada = QString::fromLatin1(caso.cookieRechazada);
    const auto guardada = [&]() -> std::optional<QString> {
        const auto it = memoria->valores().find(llave);
        return it == memoria->valores().end() ? std::nullopt : std::optional<QString>(it->second);
    };
    EXPECT_EQ(api.credencialEquipo(), renovada);
    EXPECT_THROW(esperar(api.solicitar(QStringLiteral("cookie-siguiente"))), ErrorCaja);
    EXPECT_EQ(guardada(), renovada);
    const auto pedidas = bo.registro("GET", "/pos/cookie-siguiente");
    ASSERT_FALSE(pedidas.empty());
    EXPECT_EQ(pedidas.back().cookie(cookieEquipoPrueba), std::optional<std::string>(caso.cookieRechazada));
}

}  // namespace quindora::prueba
