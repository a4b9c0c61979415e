/*
 * Turns JSON bytes into a value tree and then into typed records, writes records and request
 * bodies back as compact text, and converts UUIDs between text and bytes. The record readers all
 * start in leer, which lets Lector build the tree during the parse and note the path of each
 * repeated member, since the finished tree holds one value per key and could no longer show the
 * repeat. Miembros then matches the tree against a table of keys and checks presence and types.
 * Bad JSON or a bad record surfaces as Fallo, while leerUuid answers with nullopt.
 */
#include "registros.h"

#include <cerrno>
#include <set>
#include <vector>

#ifdef __APPLE__
#include <stdlib.h>
#else
#include <sys/random.h>
#endif

#include "fallo.h"
#include "texto.h"

namespace quindora::impresion {

namespace {

// Builds the value while counting depth and noting repeated keys, which the
// record readers reject and the command reader lets the last one win.
class Lector : public nlohmann::json_sax<Json> {
public:
    explicit Lector(Json& raiz) : _raiz(raiz) {}

    std::string error;
    std::set<std::string> duplicados;  // JSON pointers of repeated members

    bool null() override { return poner(nullptr); }
    bool boolean(bool v) override { return poner(v); }
    bool number_integer(number_integer_t v) override { return poner(v); }
    bool number_unsigned(number_unsigned_t v) override { return poner(v); }
    bool number_float(number_float_t v, const string_t&) override { return poner(v); }
    // The parser hands over its own buffer by mutable reference, so the text is moved into the
    // tree instead of copied.
    bool string(string_t& v) override { return poner(std::move(v)); }
    // JSON text has no binary values; returning false would stop the parse.
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return abrir(Json::object()); }
    bool start_array(std::size_t) override { return abrir(Json::array()); }
    bool end_object() override { return cerrarNivel(); }
    bool end_array() override { return cerrarNivel(); }

    // Runs before the member's value is parsed, so contains sees earlier members alone. For
    // {"a":1,"a":2} the second "a" records "/a" in duplicados, and colocar then replaces 1 with 2.
    // The key waits in _clave until colocar uses it; a nested object may overwrite it afterwards,
    // because by then the member has been placed.
    bool key(string_t& clave) override {
        auto& nivel = _pila.back();
        if (nivel.valor->contains(clave)) duplicados.insert(nivel.puntero + "/" + escapar(clave));
        _clave = clave;
        return true;
    }

    // Returning false makes sax_parse return false, and leer then throws the text kept in error.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        std::string texto = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (!texto.empty() && texto.front() == '[') {
            const auto fin = texto.find("] ");
            if (fin != std::string::npos) texto.erase(0, fin + 2);
        }
        // The reader quotes the bytes it choked on; the app reads our standard
        // error as strict UTF-8.
        error = utf8Perdida(texto);
        return false;
    }

private:
    // A container that is still open, with its path as a JSON pointer. The raw pointer into the
    // tree stays valid because a parent gains no new child, and so cannot move its elements, until
    // the nested level has been closed and popped.
    struct Nivel {
        Json* valor;
        std::string puntero;
    };

    // JSON pointer escaping: the key "a/b" becomes "a~1b", so it cannot be mistaken for member "b"
    // inside "a". The tilde is escaped too, which keeps a literal "~1" in a key distinct as "~01".
    static std::string escapar(const std::string& clave) {
        std::string s;
        for (char c : clave) {
            if (c == '~') s += "~0";
            else if (c == '/') s += "~1";
            else s += c;
        }
        return s;
    }

    template <class V>
    Json* colocar(V&& v, std::string& puntero) {
        // With no open level the value is the document itself, whose pointer is the empty string.
        if (_pila.empty()) {
            _raiz = Json(std::forward<V>(v));
            puntero.clear();
            return &_raiz;
        }
        auto& nivel = _pila.back();
        if (nivel.valor->is_array()) {
            // The size before push_back is the index the new element will get: the third element
            // under "/x" has the pointer "/x/2".
            puntero = nivel.puntero + "/" + std::to_string(nivel.valor->size());
            nivel.valor->push_back(Json(std::forward<V>(v)));
            return &nivel.valor->back();
        }
        puntero = nivel.puntero + "/" + escapar(_clave);
        // operator[] finds or creates the member, so a repeated key overwrites the earlier value
        // and keeps its first position in the order.
        auto& destino = (*nivel.valor)[_clave];
        destino = Json(std::forward<V>(v));
        return &destino;
    }

    template <class V>
    bool poner(V&& v) {
        std::string puntero;
        colocar(std::forward<V>(v), puntero);
        return true;
    }

    // The size is checked before the new level is pushed: with 127 levels open the 128th is
    // accepted, with 128 open the next one fails. The error is set here because the parser does
    // not call parse_error when a handler returns false.
    bool abrir(Json vacio) {
        if (_pila.size() >= static_cast<std::size_t>(profundidadMaxima)) {
            error = "recursion limit exceeded: more than 128 nested levels";
            return false;
        }
        std::string puntero;
        // The empty container is placed in its parent first, and the level then refers to that
        // placed node, so later members land directly in the tree.
        Json* valor = colocar(std::move(vacio), puntero);
        _pila.push_back({valor, puntero});
        return true;
    }

    bool cerrarNivel() {
        _pila.pop_back();
        return true;
    }

    Json& _raiz;
    std::vector<Nivel> _pila;
    std::string _clave;
};

struct Leido {
    Json valor;
    std::set<std::string> duplicados;
};

Leido leer(std::string_view bytes) {
    // The reader would skip a byte order mark; only white space may come
    // before the value.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        throw Fallo("parse error at line 1, column 1: syntax error while parsing value - byte order mark before "
                    "the value; expected '[', '{', or a literal");
    Leido leido;
    // Lector fills leido.valor through a reference, so leido has to exist before it and stay in
    // place until the parse ends.
    Lector lector(leido.valor);
    // The final true asks for strict parsing: anything but white space after the first value is an
    // error.
    const bool ok = Json::sax_parse(bytes.begin(), bytes.end(), &lector, nlohmann::detail::input_format_t::json, true);
    // The fallback text covers a parse that was stopped without any handler setting error.
    if (!ok) throw Fallo(lector.error.empty() ? std::string("invalid JSON") : lector.error);
    leido.duplicados = std::move(lector.duplicados);
    return leido;
}

// Describes a value for the type errors. Scalars are shown with their content, such as integer
// `7`, while arrays and objects are named by kind alone so the message stays short.
std::string nombreTipo(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + v.dump() + "`";
        case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Json::value_t::string: return "string " + v.dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

[[noreturn]] void tipoInvalido(const Json& v, const char* esperado) {
    throw Fallo("invalid type: " + nombreTipo(v) + ", expected " + esperado);
}

// The members of a record, by their position in the record's table; a member
// that is absent stays null. Accepts the object form and the array form.
class Miembros {
public:
    // Keys must be listed with the mandatory ones first, since obligatorios counts from the front
    // of the table. The object form looks up table keys and so passes over unknown members, even
    // repeated ones. The array form goes by position and may leave out trailing optional members:
    // for Revision, with 0 mandatory of 1, [] and [5] fit but [5,6] is an invalid length. The
    // stored pointers lead into valor, which must outlive this object.
    Miembros(const Json& valor, const std::set<std::string>& duplicados, const std::string& puntero,
             std::vector<const char*> claves, std::size_t obligatorios, const char* nombre)
        : _claves(std::move(claves)), _valores(_claves.size(), nullptr) {
        if (valor.is_object()) {
            for (std::size_t k = 0; k < _claves.size(); ++k) {
                const auto it = valor.find(_claves[k]);
                if (it == valor.end()) continue;
                // The table key is joined without escaping, which matches Lector's pointers
                // because no key in the tables contains "~" or "/".
                if (duplicados.count(puntero + "/" + _claves[k]))
                    throw Fallo(std::string("duplicate field `") + _claves[k] + "`");
                _valores[k] = &*it;
            }
            for (std::size_t k = 0; k < obligatorios; ++k)
                if (!_valores[k]) throw Fallo(std::string("missing field `") + _claves[k] + "`");
        } else if (valor.is_array()) {
            if (valor.size() < obligatorios || valor.size() > _claves.size())
                throw Fallo("invalid length " + std::to_string(valor.size()) + ", expected struct " + nombre +
                            " with " + std::to_string(_claves.size()) + " elements");
            for (std::size_t k = 0; k < valor.size(); ++k) _valores[k] = &valor[k];
        } else {
            tipoInvalido(valor, (std::string("struct ") + nombre).c_str());
        }
    }

    const Json* operator[](std::size_t k) const { return _valores[k]; }

    // Dereferences without a null check, as natural does, so it may be called just for mandatory
    // members or after testing operator[].
    std::string texto(std::size_t k) const {
        const Json& v = *_valores[k];
        if (!v.is_string()) tipoInvalido(v, "a string");
        return v.get<std::string>();
    }

    // Accepts each form leerUuid knows and returns the hyphenated lower-case form, so ids from
    // different sources can be compared as plain strings.
    std::string uuid(std::size_t k) const {
        const auto t = texto(k);
        const auto u = leerUuid(t);
        if (!u) throw Fallo("invalid UUID " + Json(t).dump() + " in field `" + _claves[k] + "`");
        return textoUuid(*u);
    }

    std::uint64_t natural(std::size_t k) const {
        const Json& v = *_valores[k];
        // The parser stores integers without a minus sign as unsigned, so 5 passes while -5, 5.0
        // and "5" are rejected.
        if (!v.is_number_unsigned()) tipoInvalido(v, "u64");
        return v.get<std::uint64_t>();
    }

private:
    std::vector<const char*> _claves;
    std::vector<const Json*> _valores;
};

// puntero is where this record sits in the document, empty at the top; Miembros needs it to find
// the record's own repeated keys in the document-wide set.
Ruta rutaDe(const Json& valor, const std::set<std::string>& duplicados, const std::string& puntero) {
    Miembros m(valor, duplicados, puntero, {"clave", "impresora"}, 2, "Ruta");
    return {m.texto(0), m.texto(1)};
}

}  // namespace

// Drops the noted repeats, which is why a key given twice is accepted here with its last value.
Json leerJson(std::string_view bytes) { return leer(bytes).valor; }

Ruta leerRuta(std::string_view bytes) {
    const auto l = leer(bytes);
    return rutaDe(l.valor, l.duplicados, "");
}

Alta leerAlta(std::string_view bytes) {
    const auto l = leer(bytes);
    Miembros m(l.valor, l.duplicados, "", {"invitacion", "ruta"}, 2, "Alta");
    Alta alta;
    alta.invitacion = m.texto(0);
    // The nested record's own repeated keys sit under its pointer.
    const std::string punteroRuta = l.valor.is_object() ? "/ruta" : "/1";
    // m[1] cannot be null because both members are mandatory. In the array form the nested record
    // is the second element, hence "/1".
    alta.ruta = rutaDe(*m[1], l.duplicados, punteroRuta);
    return alta;
}

Acuse leerAcuse(std::string_view bytes) {
    const auto l = leer(bytes);
    Miembros m(l.valor, l.duplicados, "", {"id", "estado"}, 2, "Acuse");
    return {m.uuid(0), m.texto(1)};
}

namespace {
Trabajo trabajoDe(const Json& valor, const std::set<std::string>& duplicados) {
    Miembros m(valor, duplicados, "", {"id", "texto"}, 2, "Trabajo");
    return {m.uuid(0), m.texto(1)};
}
}  // namespace

Trabajo leerTrabajo(std::string_view bytes) {
    const auto l = leer(bytes);
    return trabajoDe(l.valor, l.duplicados);
}

std::optional<Trabajo> leerTrabajoOpcional(std::string_view bytes) {
    const auto l = leer(bytes);
    // Tested before Miembros is built, which would reject null as an invalid type.
    if (l.valor.is_null()) return std::nullopt;
    return trabajoDe(l.valor, l.duplicados);
}

Suscripcion leerSuscripcion(std::string_view bytes) {
    const auto l = leer(bytes);
    Miembros m(l.valor, l.duplicados, "", {"origen", "canal", "token", "renovarEn"}, 4, "Suscripcion");
    // The indexes follow the order of the key table above, so the two have to change together.
    return {m.texto(0), m.uuid(1), m.texto(2), m.natural(3)};
}

Revision leerRevision(std::string_view bytes) {
    const auto l = leer(bytes);
    Miembros m(l.valor, l.duplicados, "", {"data"}, 0, "Revision");
    Revision r;
    // A missing member and an explicit null both leave data empty; any other value has to be an
    // unsigned integer.
    if (m[0] && !m[0]->is_null()) r.data = m.natural(0);
    return r;
}

// Json is an ordered type, so the order of the assignments is the order in the text, here and in
// the writers below. The strings must be valid UTF-8, or dump throws the library's own exception
// rather than Fallo.
std::string escribirRuta(const Ruta& ruta) {
    Json j = Json::object();
    j["clave"] = ruta.clave;
    j["impresora"] = ruta.impresora;
    return j.dump();
}

std::string escribirAlta(const Alta& alta) {
    Json ruta = Json::object();
    ruta["clave"] = alta.ruta.clave;
    ruta["impresora"] = alta.ruta.impresora;
    Json j = Json::object();
    j["invitacion"] = alta.invitacion;
    j["ruta"] = std::move(ruta);
    return j.dump();
}

std::string escribirAcuse(const Acuse& acuse) {
    Json j = Json::object();
    // An id in any accepted UUID form is written hyphenated and in lower case; other text is
    // written unchanged.
    const auto u = leerUuid(acuse.id);
    j["id"] = u ? textoUuid(*u) : acuse.id;
    j["estado"] = acuse.estado;
    return j.dump();
}

std::string cuerpoVinculo(const std::string& agente, const std::string& anfitrion, const std::string& impresora,
                          const std::string& invitacion) {
    Json j = Json::object();
    j["agente"] = agente;
    j["anfitrion"] = anfitrion;
    j["impresora"] = impresora;
    j["invitacion"] = invitacion;
    return j.dump();
}

std::string cuerpoAcuse(const std::string& estado) {
    Json j = Json::object();
    j["estado"] = estado;
    return j.dump();
}

namespace {
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Accepts 36 characters with hyphens, 32 bare digits, 38 with braces and 45 with the "urn:uuid:"
// prefix. The last two are cut down to the inner 36 and must then pass the hyphen check. Version
// and variant bits are not examined.
std::optional<Uuid> leerUuid(std::string_view t) {
    if (t.size() == 45 && t.starts_with("urn:uuid:")) t.remove_prefix(9);
    else if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    std::string digitos;
    if (t.size() == 36) {
        for (std::size_t i = 0; i < 36; ++i) {
            const bool guion = i == 8 || i == 13 || i == 18 || i == 23;
            // Rejects both a missing hyphen at one of the four places and a hyphen anywhere else.
            if (guion != (t[i] == '-')) return std::nullopt;
            if (!guion) digitos += t[i];
        }
    } else if (t.size() == 32) {
        digitos = std::string(t);
    } else {
        return std::nullopt;
    }
    Uuid u{};
    for (std::size_t i = 0; i < 16; ++i) {
        // digitos holds exactly 32 characters here, so both indexes stay in range. The pair "a7"
        // gives 10 * 16 + 7 = 167.
        const int a = hex(digitos[2 * i]), b = hex(digitos[2 * i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        u[i] = static_cast<std::uint8_t>(a * 16 + b);
    }
    return u;
}

std::string textoUuidSimple(const Uuid& u) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (auto b : u) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

std::string textoUuid(const Uuid& u) {
    auto s = textoUuidSimple(u);
    // Inserting from right to left keeps the earlier offsets valid, so 20, 16, 12 and 8 count
    // digits; the hyphens end up at 23, 18, 13 and 8.
    s.insert(20, 1, '-');
    s.insert(16, 1, '-');
    s.insert(12, 1, '-');
    s.insert(8, 1, '-');
    return s;
}

Uuid uuidAleatorio() {
    Uuid u{};
#ifdef __APPLE__
    arc4random_buf(u.data(), u.size());
#else
    std::size_t hechos = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from hechos until all 16 are filled.
    while (hechos < u.size()) {
        const auto n = ::getrandom(u.data() + hechos, u.size() - hechos, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            fallarSistema(errno);
        }
        hechos += static_cast<std::size_t>(n);
    }
#endif
    // Puts version 4 in the high half of byte 6, so 0xAB becomes 0x4B.
    u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x40);
    // Sets the top two bits of byte 8 to 10, the standard variant, so 0xFF becomes 0xBF.
    u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);
    return u;
}

}  // namespace quindora::impresion
