/*
 * Gives handlers their view of a request and the means to build a reply. The Peticion lookups scan
 * the raw header, query or body text again on each call and cache nothing, while the Respuesta
 * factories start from the struct's defaults and change only what differs. Idempotencia keeps
 * finished replies by id, so that a repeated operation gets its first answer without running
 * again.
 */
#include "backoffice_prueba.h"

#include <algorithm>
#include <cctype>

namespace quindora::prueba {
namespace {

// Takes unsigned char because std::tolower is undefined for negative values, which bytes above
// 0x7f would be where char is signed.
std::string minusculas(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

int valorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodificación de formulario: '+' es espacio; un '%' sin dos dígitos hex queda tal cual.
std::string decodificarFormulario(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            r += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && valorHex(s[i + 1]) >= 0 && valorHex(s[i + 2]) >= 0) {
            // "%C3" gives 12 * 16 + 3 = 195, one raw byte. Decoded output is not scanned again, so
            // "%2B" ends as a plus sign and not as a space.
            r += static_cast<char>(valorHex(s[i + 1]) * 16 + valorHex(s[i + 2]));
            i += 2;
        } else {
            r += s[i];
        }
    }
    return r;
}

std::string recortar(const std::string& s) {
    auto inicio = s.find_first_not_of(" \t");
    if (inicio == std::string::npos) return "";
    auto fin = s.find_last_not_of(" \t");
    return s.substr(inicio, fin - inicio + 1);
}

}  // namespace

std::string Peticion::cabecera(const std::string& nombre) const {
    // Only the requested name is lowered; the stored keys must already be lower case or they are
    // not found.
    auto it = cabeceras.find(minusculas(nombre));
    return it == cabeceras.end() ? std::string() : it->second;
}

bool Peticion::tieneCabecera(const std::string& nombre) const {
    return cabeceras.count(minusculas(nombre)) > 0;
}

// Cookie names are compared with their case. In "a=1; b=2" the pieces are "a=1" and " b=2",
// trimmed before the comparison. The split is at the first '=', so a value may itself contain that
// sign, and a piece without one is skipped.
std::optional<std::string> Peticion::cookie(const std::string& nombre) const {
    auto [desde, hasta] = cabeceras.equal_range("cookie");
    for (auto it = desde; it != hasta; ++it) {
        const std::string& linea = it->second;
        std::size_t pos = 0;
        while (pos <= linea.size()) {
            auto fin = linea.find(';', pos);
            if (fin == std::string::npos) fin = linea.size();
            std::string par = recortar(linea.substr(pos, fin - pos));
            auto igual = par.find('=');
            if (igual != std::string::npos && par.substr(0, igual) == nombre)
                return par.substr(igual + 1);
            pos = fin + 1;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Peticion::parametro(const std::string& nombre) const {
    std::size_t pos = 0;
    while (!consulta.empty() && pos <= consulta.size()) {
        auto fin = consulta.find('&', pos);
        if (fin == std::string::npos) fin = consulta.size();
        std::string par = consulta.substr(pos, fin - pos);
        auto igual = par.find('=');
        // Splitting comes before decoding, so an encoded '&' or '=' stays part of the data:
        // "b=x%26y" gives "x&y". Without '=', igual is npos and substr takes the whole piece as
        // the key, whose value is then "".
        std::string clave = decodificarFormulario(par.substr(0, igual));
        if (clave == nombre)
            return igual == std::string::npos ? std::string()
                                              : decodificarFormulario(par.substr(igual + 1));
        pos = fin + 1;
    }
    return std::nullopt;
}

Json Peticion::json() const { return Json::parse(cuerpo); }

std::optional<Json> Peticion::objeto() const {
    try {
        Json j = json();
        if (j.is_object()) return j;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

Respuesta Respuesta::json(int status, const Json& valor) {
    Respuesta r;
    r.status = status;
    // dump throws on strings that are not valid UTF-8; use bytes() to send such content.
    r.cuerpo = valor.dump();
    return r;
}

Respuesta Respuesta::error(int status, const std::string& codigo) {
    return json(status, Json{{"error", codigo}});
}

Respuesta Respuesta::vacia(int status) {
    Respuesta r;
    r.status = status;
    r.tipo.clear();
    return r;
}

Respuesta Respuesta::bytes(int status, std::string cuerpo, std::string tipo) {
    Respuesta r;
    r.status = status;
    r.cuerpo = std::move(cuerpo);
    r.tipo = std::move(tipo);
    return r;
}

Respuesta Respuesta::corte() {
    Respuesta r;
    r.cortar = true;
    return r;
}

Respuesta& Respuesta::conCabecera(std::string nombre, std::string valor) {
    // Appends without replacing, so two conCookie calls leave two Set-Cookie entries.
    cabeceras.emplace_back(std::move(nombre), std::move(valor));
    return *this;
}

Respuesta& Respuesta::conCookie(const std::string& nombre, const std::string& valor) {
    return conCabecera("Set-Cookie", nombre + "=" + valor + "; Path=/; Secure; HttpOnly");
}

Respuesta Idempotencia::responder(const std::string& id, const std::string& cuerpo,
                                  const std::function<Respuesta()>& hacer) {
    // Held while hacer runs, so two simultaneous calls with one id run it once. hacer must
    // therefore not call back into this object.
    std::lock_guard bloqueo(_mutex);
    auto it = _hechas.find(id);
    if (it != _hechas.end()) {
        // The conflict reply is not stored; the first body and its reply stay in place.
        if (it->second.first != cuerpo) return Respuesta::error(409, "operacion_distinta");
        return it->second.second;
    }
    Respuesta r = hacer();
    // Reached only if hacer returned: when it throws, nothing is kept and a retry runs it again.
    // The copy includes the delay and cut fields, so replays carry them too.
    _hechas.emplace(id, std::make_pair(cuerpo, r));
    return r;
}

std::size_t Idempotencia::cantidad() const {
    std::lock_guard bloqueo(_mutex);
    return _hechas.size();
}

void Idempotencia::limpiar() {
    std::lock_guard bloqueo(_mutex);
    _hechas.clear();
}

}  // namespace quindora::prueba
