// HTTPS requests of the agent (libcurl): certificate checks always on, https
// only, no signals, redirects never followed, one overall time limit per request.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::impresion {

// curl_global_init, once, before any thread starts.
void iniciarRed();

// Answer bodies of the back office are read up to this size.
inline constexpr std::size_t limiteCuerpo = 10 * 1024 * 1024;

struct FalloHttp {
    std::string mensaje;
    std::optional<long> status;  // set when an answer arrived
};

struct PeticionHttp {
    std::string metodo = "POST";  // GET, POST or PUT
    std::string url;
    std::string cuerpo;  // sent as application/json; charset=utf-8 when `json`
    bool json = true;
    std::vector<std::string> cabeceras;  // "Name: value"
    bool leerCuerpo = false;             // keep the answer's body (up to limiteCuerpo)
    std::string archivoCA;
    std::chrono::milliseconds limite{12000};
};

// The final status and body, or the transport failure.
struct RespuestaHttp {
    std::optional<long> status;
    std::optional<FalloHttp> fallo;
    std::string cuerpo;
};

// One connection cache, reused by every request sent through it. Not shared
// between threads.
class ClienteHttp {
public:
    ClienteHttp();
    ~ClienteHttp();
    ClienteHttp(const ClienteHttp&) = delete;
    ClienteHttp& operator=(const ClienteHttp&) = delete;

    RespuestaHttp enviar(const PeticionHttp& peticion);

private:
    void* _curl;
};

// A request on a client of its own.
RespuestaHttp enviar(const PeticionHttp& peticion);

// "HTTP status N for url (U)": a refused request as the agent reports it.
std::string mensajeStatus(long status, const std::string& url);

struct PeticionFlujo {
    std::string url;
    std::vector<std::string> cabeceras;
    std::string archivoCA;
    std::chrono::milliseconds limite{60000};          // the whole stream
    std::chrono::milliseconds limiteConexion{12000};  // connection and TLS
    std::chrono::milliseconds limiteCabecera{20000};  // until the answer's head arrived
};

// Streams a GET's body through `recibir` in pieces as they arrive (at most
// 8192 bytes each); `recibir` returns false to end the stream. Only a 2xx
// answer's body is read. `status` of the result is set when a head arrived;
// `fallo` is unset only when the body ended normally.
RespuestaHttp leerFlujo(const PeticionFlujo& peticion, const std::function<bool(std::string_view)>& recibir);

}  // namespace quindora::impresion
