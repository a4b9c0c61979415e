// HTTPS requests of the agent (libcurl): certificate checks always on, https
// only, no signals, one overall time limit per request.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quindora::impresion {

// curl_global_init, once, before any thread starts.
void iniciarRed();

struct FalloHttp {
    std::string mensaje;
    std::optional<long> status;  // set when an answer arrived
};

struct PeticionHttp {
    std::string metodo = "POST";
    std::string url;
    std::string cuerpo;  // sent as application/json; charset=utf-8
    std::string archivoCA;
    std::chrono::milliseconds limite{12000};
};

// The final status, or the failure. Redirects are not followed; the answer's
// body is not kept.
struct RespuestaHttp {
    std::optional<long> status;
    std::optional<FalloHttp> fallo;  // transport failure
};

RespuestaHttp enviar(const PeticionHttp& peticion);

}  // namespace quindora::impresion
