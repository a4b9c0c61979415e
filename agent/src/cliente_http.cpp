/*
 * Sends HTTPS requests through libcurl in two ways. ClienteHttp::enviar returns a whole answer and
 * keeps its handle, with the open connections, for the next request; leerFlujo uses a handle of
 * its own and passes the body on piece by piece. Both build on the same header list and common
 * options, and both report transport failures in the result instead of throwing. While streaming,
 * three callbacks share one EstadoFlujo, whose flags later tell why the transfer ended.
 */
#include "cliente_http.h"

#include <curl/curl.h>

#include <mutex>

namespace quindora::impresion {

// Every handle is created after a call to this; repeated calls do nothing, and simultaneous ones
// wait for the first to finish.
void iniciarRed() {
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string mensajeStatus(long status, const std::string& url) {
    return "HTTP status " + std::to_string(status) + " for url (" + url + ")";
}

namespace {

using Lista = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// libcurl copies each line into the list but keeps only a pointer to the list itself, so the
// result must live until the transfer ends. A name with nothing after its colon removes the header
// that libcurl would add.
Lista listaCabeceras(const std::vector<std::string>& cabeceras, bool json) {
    curl_slist* lista = nullptr;
    // Without a JSON body, no type at all (libcurl would announce a form).
    lista = curl_slist_append(lista, json ? "Content-Type: application/json; charset=utf-8" : "Content-Type:");
    // Without this, libcurl may hold back a larger body while it waits for a "100 Continue".
    lista = curl_slist_append(lista, "Expect:");
    for (const auto& c : cabeceras) lista = curl_slist_append(lista, c.c_str());
    return Lista(lista, &curl_slist_free_all);
}

// Settings that every request of the agent carries.
void opcionesComunes(CURL* c, const std::string& url, const std::string& archivoCA, char* errores) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // leerFlujo turns this on again, so it has to set its own options after calling this function.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Timeouts must not rely on signals, which are shared by the whole process and its worker
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name the host being contacted.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!archivoCA.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, archivoCA.c_str());
    // libcurl writes here during the transfer: the buffer needs CURL_ERROR_SIZE bytes and must
    // outlive it.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errores);
}

// The buffer is empty when libcurl has no detail to add; then only the general text and the
// address are given.
std::string mensajeCurl(CURLcode r, const char* errores, const std::string& url) {
    std::string mensaje = curl_easy_strerror(r);
    if (errores[0]) mensaje += std::string(": ") + errores;
    return mensaje + " (" + url + ")";
}

// excedido tells an answer that is too large from other failures, since libcurl reports the stop
// as a plain write error.
struct Cuerpo {
    std::string datos;
    bool guardar = false;
    bool excedido = false;
};

// Returning fewer bytes than received makes libcurl abort. An unwanted body is counted as taken
// and dropped, so the request still ends normally. The limit is tested before appending: exactly
// 10485760 bytes pass, one more ends the transfer.
size_t recibirCuerpo(char* p, size_t tam, size_t n, void* destino) {
    auto* cuerpo = static_cast<Cuerpo*>(destino);
    const size_t total = tam * n;
    if (!cuerpo->guardar) return total;
    if (cuerpo->datos.size() + total > limiteCuerpo) {
        cuerpo->excedido = true;
        return 0;
    }
    cuerpo->datos.append(p, total);
    return total;
}

}  // namespace

// The constructor does not report a failed handle; enviar finds the null and returns a FalloHttp.
ClienteHttp::ClienteHttp() : _curl(nullptr) {
    iniciarRed();
    _curl = curl_easy_init();
}

ClienteHttp::~ClienteHttp() {
    if (_curl) curl_easy_cleanup(static_cast<CURL*>(_curl));
}

RespuestaHttp ClienteHttp::enviar(const PeticionHttp& peticion) {
    CURL* c = static_cast<CURL*>(_curl);
    if (!c) return {std::nullopt, FalloHttp{"curl_easy_init failed", std::nullopt}, {}};
    const auto cabeceras = listaCabeceras(peticion.cabeceras, peticion.json);
    char errores[CURL_ERROR_SIZE] = {0};
    Cuerpo cuerpo;
    // The handle outlives this request: the options that point at these
    // locals (and at the caller's body) are dropped on the way out. A reset
    // keeps the open connections and caches of the handle.
    struct Restablecer {
        CURL* c;
        ~Restablecer() { curl_easy_reset(c); }
    } restablecer{c};
    // restablecer was declared after the header list, the error buffer and the body, so it is
    // destroyed first and the handle lets go of them while they still exist.
    opcionesComunes(c, peticion.url, peticion.archivoCA, errores);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(peticion.limite.count()));
    if (peticion.metodo == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        // POSTFIELDS alone would send a POST; this changes just the method word, so a PUT carries
        // its body the same way.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, peticion.metodo.c_str());
        // libcurl does not copy this body, so the caller's string must stay unchanged until the
        // transfer ends. The explicit size lets it contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, peticion.cuerpo.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(peticion.cuerpo.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras.get());
    cuerpo.guardar = peticion.leerCuerpo;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &recibirCuerpo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &cuerpo);

    const CURLcode r = curl_easy_perform(c);
    // Tested before r, which would only show a write error.
    if (cuerpo.excedido)
        return {std::nullopt, FalloHttp{"answer body larger than 10485760 bytes (" + peticion.url + ")", std::nullopt},
                {}};
    if (r != CURLE_OK) return {std::nullopt, FalloHttp{mensajeCurl(r, errores, peticion.url), std::nullopt}, {}};
    // Any status counts as an answer here, 404 or 500 included: fallo stays unset and the caller
    // has to look at status.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return {status, std::nullopt, std::move(cuerpo.datos)};
}

RespuestaHttp enviar(const PeticionHttp& peticion) {
    ClienteHttp cliente;
    return cliente.enviar(peticion);
}

namespace {

// Filled in by leerFlujo before the transfer, then changed only by the callbacks, which libcurl
// runs inside curl_easy_perform on the same thread.
struct EstadoFlujo {
    CURL* curl = nullptr;
    const std::function<bool(std::string_view)>* recibir = nullptr;
    std::chrono::steady_clock::time_point inicio;
    std::chrono::milliseconds limiteCabecera{0};
    bool cabecera = false;  // the final head arrived
    bool rechazado = false; // a head that is not 2xx
    bool cortado = false;   // the reader ended the stream
};

// libcurl passes one header line per call, and a blank line closes a head. A 307 leaves cabecera
// false, so the time limit keeps running; a 200 or a 404 sets it.
size_t cabeceraFlujo(char* p, size_t tam, size_t n, void* datos) {
    auto* e = static_cast<EstadoFlujo*>(datos);
    const std::string_view linea(p, tam * n);
    if (linea == "\r\n" || linea == "\n") {
        long status = 0;
        curl_easy_getinfo(e->curl, CURLINFO_RESPONSE_CODE, &status);
        // 1xx heads, and redirects that are followed, come before the real one.
        if (status >= 200 && (status < 300 || status > 399)) e->cabecera = true;
    }
    return tam * n;
}

// The view passed to the reader points into libcurl's buffer and is valid only during the call.
// Returning 0 aborts the transfer, and the flag set just before records which side ended it.
size_t cuerpoFlujo(char* p, size_t tam, size_t n, void* datos) {
    auto* e = static_cast<EstadoFlujo*>(datos);
    long status = 0;
    curl_easy_getinfo(e->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        e->rechazado = true;
        return 0;
    }
    if (!(*e->recibir)(std::string_view(p, tam * n))) {
        e->cortado = true;
        return 0;
    }
    return tam * n;
}

// A nonzero result ends the transfer with CURLE_ABORTED_BY_CALLBACK. The time counts from before
// the connection and across redirects; once the final head is in, only the overall limit applies.
int progresoFlujo(void* datos, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* e = static_cast<EstadoFlujo*>(datos);
    if (!e->cabecera && std::chrono::steady_clock::now() - e->inicio > e->limiteCabecera) return 1;
    return 0;
}

}  // namespace

RespuestaHttp leerFlujo(const PeticionFlujo& peticion, const std::function<bool(std::string_view)>& recibir) {
    iniciarRed();
    // Declared before the handle, so they outlive its cleanup.
    const auto cabeceras = listaCabeceras(peticion.cabeceras, false);
    char errores[CURL_ERROR_SIZE] = {0};
    EstadoFlujo estado;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return {std::nullopt, FalloHttp{"curl_easy_init failed", std::nullopt}, {}};
    CURL* c = curl.get();
    opcionesComunes(c, peticion.url, peticion.archivoCA, errores);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras.get());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(peticion.limite.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(peticion.limiteConexion.count()));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 8192L);
    // The notification service may move a stream to another of its servers
    // (307); only https is ever followed.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // A sixth redirect ends the transfer as an error.
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);

    // The callbacks use curl and recibir without checking them, so both must be set before the
    // transfer starts.
    estado.curl = c;
    estado.recibir = &recibir;
    estado.inicio = std::chrono::steady_clock::now();
    estado.limiteCabecera = peticion.limiteCabecera;
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &cabeceraFlujo);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &estado);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &cuerpoFlujo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &estado);
    // The head's time limit is kept here; libcurl calls this at least once a second.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progresoFlujo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &estado);

    const CURLcode r = curl_easy_perform(c);
    // The address carries the stream's token: it stays out of the messages.
    const auto direccion = peticion.url.substr(0, peticion.url.find('?'));
    RespuestaHttp respuesta;
    // If time runs out after a redirect's head, its 307 must not pass for the final answer, so
    // status stays unset.
    if (estado.cabecera || estado.rechazado || r == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        respuesta.status = status;
    }
    // The order matters: a refused answer and a reader's stop both reach r as write errors, so
    // status and cortado are examined first.
    if (respuesta.status && (*respuesta.status < 200 || *respuesta.status > 299)) {
        respuesta.fallo = FalloHttp{mensajeStatus(*respuesta.status, direccion), respuesta.status};
    } else if (estado.cortado) {
        respuesta.fallo = FalloHttp{"stream ended by the reader", respuesta.status};
    } else if (r == CURLE_ABORTED_BY_CALLBACK) {
        respuesta.fallo = FalloHttp{"timed out waiting for the answer's head (" + direccion + ")", std::nullopt};
    } else if (r != CURLE_OK) {
        // The status remains set when the stream broke after its head, which tells this from a
        // connection that never got an answer.
        respuesta.fallo = FalloHttp{mensajeCurl(r, errores, direccion), respuesta.status};
    }
    return respuesta;
}

}  // namespace quindora::impresion
