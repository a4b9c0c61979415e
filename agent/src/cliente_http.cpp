#include "cliente_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quindora::impresion {

void iniciarRed() {
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

size_t descartar(char*, size_t tam, size_t n, void*) { return tam * n; }

}  // namespace

RespuestaHttp enviar(const PeticionHttp& peticion) {
    iniciarRed();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return {std::nullopt, FalloHttp{"curl_easy_init failed", std::nullopt}};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> cabeceras(nullptr, &curl_slist_free_all);
    curl_slist* lista = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    lista = curl_slist_append(lista, "Expect:");
    cabeceras.reset(lista);

    char errores[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, peticion.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!peticion.archivoCA.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, peticion.archivoCA.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(peticion.limite.count()));
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, peticion.metodo.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, peticion.cuerpo.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(peticion.cuerpo.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &descartar);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errores);

    const CURLcode r = curl_easy_perform(c);
    if (r != CURLE_OK) {
        std::string mensaje = curl_easy_strerror(r);
        if (errores[0]) mensaje += std::string(": ") + errores;
        mensaje += " (" + peticion.url + ")";
        return {std::nullopt, FalloHttp{mensaje, std::nullopt}};
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return {status, std::nullopt};
}

}  // namespace quindora::impresion
