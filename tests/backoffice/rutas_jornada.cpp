// Rutas de las operaciones del turno: movimientos de efectivo, devoluciones,
// resumen y cierre del turno.
#include "rutas_jornada.h"
#include "rutas_libro.h"

#include <cmath>

#include <cmath>

namespace quindora::prueba {
namespace {

bool texto(const Json& j, const char* clave) {
    return j.contains(clave) && j[clave].is_string() && !j[clave].get<std::string>().empty();
}

// The length is measured in bytes, from 3 to 1200, so an accented letter in UTF-8 counts as two.
bool motivoValido(const Json& j) {
    if (!j.contains("motivo") || !j["motivo"].is_string()) return false;
    const auto n = j["motivo"].get<std::string>().size();
    return n >= 3 && n <= 1200;
}

// Only JSON integers pass: 5.0 or "5" is rejected even though its value would fit.
bool enteroDesde(const Json& j, const char* clave, long long minimo) {
    return j.contains(clave) && j[clave].is_number_integer() && j[clave].get<long long>() >= minimo;
}

// Whole pesos, rounded as the register shows them.
long long numero(const Json& j) {
    if (j.is_number_integer()) return j.get<long long>();
    // Halves round away from zero: 1500.5 becomes 1501 and -1500.5 becomes -1501.
    if (j.is_number_float()) return std::llround(j.get<double>());
    if (j.is_string()) {
        try {
            return std::llround(std::stod(j.get<std::string>()));
        } catch (const std::exception&) {
        }
    }
    // Null, booleans, objects and text that does not start with a number all count as 0.
    return 0;
}

}  // namespace

// The figures agree with each other: esperado is the opening cash plus cash sales, 20000 + 25980 =
// 45980, and terminal equals the card sales. One tip amount is text, so a client reading this must
// accept both forms.
Json JornadaPrueba::resumenDemo() {
    return {{"apertura", 20000},
            {"esperado", 45980},
            {"terminal", 31970},
            {"detalle", Json::array({Json{{"operador", "Ana Pérez"}, {"medio", "Efectivo"}, {"ventas", 25980},
                                          {"devoluciones", 0}, {"propinas", 0}, {"maquina", false}},
                                     Json{{"operador", "Ana Pérez"}, {"medio", "Tarjeta"}, {"ventas", 31970},
                                          {"devoluciones", 990}, {"propinas", "1500"}, {"maquina", true}}})},
            {"movimientos", Json::array()},
            {"incidencias", Json::array({Json{{"estado", "por_verificar"}, {"operador", "Bruno Soto"}}})}};
}

void JornadaPrueba::fijarResumen(Json resumen) {
    std::lock_guard bloqueo(_mutex);
    _resumen = std::move(resumen);
}

// Fixes the differences that the next accepted close will report, whatever was counted. That close
// consumes them; later ones report real differences again.
void JornadaPrueba::fijarArqueo(long long diferencia, long long diferenciaTerminal) {
    std::lock_guard bloqueo(_mutex);
    _arqueo = {diferencia, diferenciaTerminal};
}

// The action receives the shift's id and runs after the close is recorded, outside the lock.
void JornadaPrueba::alCerrar(std::function<void(const std::string&)> accion) {
    std::lock_guard bloqueo(_mutex);
    _alCerrar = std::move(accion);
}

std::vector<Json> JornadaPrueba::movimientos() const {
    std::lock_guard bloqueo(_mutex);
    return _movimientos;
}

std::vector<Json> JornadaPrueba::devoluciones() const {
    std::lock_guard bloqueo(_mutex);
    return _devoluciones;
}

std::vector<Json> JornadaPrueba::cierres() const {
    std::lock_guard bloqueo(_mutex);
    return _cierres;
}

// Only lifts the closed mark, so the shift can be closed again; the earlier entry in cierres
// stays.
void JornadaPrueba::reabrir(const std::string& turno) {
    std::lock_guard bloqueo(_mutex);
    _cerrados.erase(turno);
}

bool JornadaPrueba::cerrado(const std::string& turno) const {
    std::lock_guard bloqueo(_mutex);
    return _cerrados.count(turno) > 0;
}

void JornadaPrueba::registrar(BackofficePrueba& backoffice) {
    // vida keeps the object alive for as long as the route is stored, which makes the raw this
    // valid. The other handlers here do the same, so the object must already belong to a
    // shared_ptr.
    backoffice.ruta("POST", "/pos/movimientos", [this, vida = shared_from_this()](const Peticion& p) {
        const auto cuerpo = p.objeto();
        if (!cuerpo || !texto(*cuerpo, "id") || !texto(*cuerpo, "turnoId") || !enteroDesde(*cuerpo, "importe", 1) ||
            !motivoValido(*cuerpo) || ((*cuerpo)["tipo"] != "ingreso" && (*cuerpo)["tipo"] != "retiro"))
            return Respuesta::error(400, "datos_invalidos");
        const auto id = (*cuerpo)["id"].get<std::string>();
        return _idemMovimientos.responder(id, p.cuerpo, [&] {
            std::lock_guard bloqueo(_mutex);
            // Books kept from an earlier run already hold a resent movement.
            for (const auto& m : _movimientos)
                if (m.value("id", Json()) == id) return Respuesta::json(201, {{"id", id}});
            _movimientos.push_back(*cuerpo);
            guardar();
            return Respuesta::json(201, {{"id", id}});
        });
    });

    backoffice.ruta("POST", "/pos/devoluciones", [this, vida = shared_from_this()](const Peticion& p) {
        const auto cuerpo = p.objeto();
        if (!cuerpo || !texto(*cuerpo, "id") || !texto(*cuerpo, "ventaId") || !(*cuerpo)["lineas"].is_array() ||
            (*cuerpo)["lineas"].empty() || !motivoValido(*cuerpo))
            return Respuesta::error(400, "datos_invalidos");
        const auto id = (*cuerpo)["id"].get<std::string>();
        return _idemDevoluciones.responder(id, p.cuerpo, [&] {
            std::lock_guard bloqueo(_mutex);
            // A return already in the books answers with its existing document, without using
            // another number or discounting the sale's lines twice.
            if (const auto hecha = _documentoDeDevolucion.find(id); hecha != _documentoDeDevolucion.end())
                return Respuesta::json(201, {{"id", hecha->second}});
            _devoluciones.push_back(*cuerpo);
            const auto numero = ++_numero;
            // The document has its own id, distinct from the return's: if _numero was 4, this one
            // is doc-d-5. The client receives that id and can fetch it from /pos/documentos.
            const std::string documento = "doc-d-" + std::to_string(numero);
            // The document is built before the sale's lines lose what was returned.
            Json devolucion = documentoDevolucion(*cuerpo, documento, numero, p.cabecera("x-quindora-operador"));
            descontarDevolucion(*cuerpo);
            _ordenDocumentos.push_back(documento);
            _documentos[documento] = std::move(devolucion);
            _documentoDeDevolucion[id] = documento;
            guardar();
            return Respuesta::json(201, {{"id", documento}});
        });
    });

    backoffice.ruta("GET", "/pos/documentos/([^/]+)", [this, vida = shared_from_this()](const Peticion& p) {
        std::lock_guard bloqueo(_mutex);
        const auto it = _documentos.find(p.grupos[1]);
        if (it == _documentos.end()) return Respuesta::error(404, "no_encontrado");
        return Respuesta::json(200, vista(it->second));
    });

    backoffice.ruta("GET", "/pos/turnos/([^/]+)/resumen", [this, vida = shared_from_this()](const Peticion& p) {
        // Obtained before taking _mutex, here and in the close, so that none of its work runs
        // under the lock.
        const Json consultas = consultasDe(p.grupos[1]);
        std::lock_guard bloqueo(_mutex);
        if (_libros)
            return Respuesta::json(200, resumenDeLibros(p.grupos[1], consultas["incidencias"], consultas["abonos"]));
        // A copy, so movements are added to this answer only. Adding them to _resumen would count
        // them again at each request.
        Json r = _resumen;
        long long esperado = numero(r.value("esperado", Json(0)));
        for (const auto& m : _movimientos) {
            const long long importe = m["importe"].get<long long>();
            // Deposits add and withdrawals subtract: 45980 with a deposit of 5000 and a withdrawal
            // of 2000 gives 48980.
            esperado += m["tipo"] == "ingreso" ? importe : -importe;
            r["movimientos"].push_back({{"tipo", m["tipo"]}, {"importe", importe}, {"motivo", m["motivo"]}});
        }
        // Without movements esperado keeps the form it was given in, be it text or a decimal,
        // instead of the rounded integer.
        if (!_movimientos.empty()) r["esperado"] = esperado;
        return Respuesta::json(200, r);
    });

    backoffice.ruta("PUT", "/pos/turnos/([^/]+)", [this, vida = shared_from_this()](const Peticion& p) {
        const auto turno = p.grupos[1];
        const auto cuerpo = p.objeto();
        std::function<void(const std::string&)> alCerrar;
        Json arqueo;
        const Json consultas = consultasDe(turno);
        {
            std::lock_guard bloqueo(_mutex);
            // Tested before the body, so a shift already closed answers 409 even to a malformed
            // request.
            if (_cerrados.count(turno)) return Respuesta::error(409, "turno_cerrado");
            if (!cuerpo || !enteroDesde(*cuerpo, "contado", 0) || !enteroDesde(*cuerpo, "terminalContado", 0))
                return Respuesta::error(400, "datos_invalidos");
            long long esperado = numero(_resumen.value("esperado", Json(0)));
            long long terminal = numero(_resumen.value("terminal", Json(0)));
            // The expected amounts come from the same source as the summary route, so a count that
            // matches what the client was shown gives a difference of zero.
            if (_libros) {
                const Json resumen = resumenDeLibros(turno, consultas["incidencias"], consultas["abonos"]);
                esperado = numero(resumen["esperado"]);
                terminal = numero(resumen["terminal"]);
            } else {
                for (const auto& m : _movimientos)
                    esperado += m["tipo"] == "ingreso" ? m["importe"].get<long long>() : -m["importe"].get<long long>();
            }
            // Negative means money is short: 45000 counted against 45980 expected gives -980.
            const long long dif = (*cuerpo)["contado"].get<long long>() - esperado;
            const long long difTerminal = (*cuerpo)["terminalContado"].get<long long>() - terminal;
            // Any difference needs a note, held to the same length rule as motivo by wrapping it
            // under that name. The real differences decide this, even when fijarArqueo has set
            // others to report.
            if ((dif != 0 || difTerminal != 0) && !motivoValido(Json{{"motivo", cuerpo->value("nota", Json())}}))
                return Respuesta::error(400, "datos_invalidos");
            arqueo = {{"diferencia", _arqueo ? _arqueo->first : dif},
                      {"diferenciaTerminal", _arqueo ? _arqueo->second : difTerminal}};
            // Reached only by an accepted close; a request refused above leaves the fixed
            // differences for the next attempt.
            _arqueo.reset();
            _cerrados.insert(turno);
            // The demo's seeded documents stay with the shift that closed.
            for (auto& [id, d] : _documentos)
                if (_libros && turnoDe(d) == turno) d["turnoAbierto"] = turno;
            guardar();
            _cierres.push_back(*cuerpo);
            // Copied under the lock and called once it is released, so the action may use methods
            // that take _mutex, such as reabrir or cerrado.
            alCerrar = _alCerrar;
        }
        if (alCerrar) alCerrar(turno);
        return Respuesta::json(200, arqueo);
    });

    registrarDocumentos(backoffice);
}

std::shared_ptr<JornadaPrueba> registrarRutasJornada(BackofficePrueba& backoffice) {
    // Must be made as a shared_ptr before registrar, whose handlers call shared_from_this. The
    // caller may drop the result, since the routes keep their own copies.
    auto estado = std::make_shared<JornadaPrueba>();
    estado->registrar(backoffice);
    return estado;
}

}  // namespace quindora::prueba
