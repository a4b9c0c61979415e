/*
 * Turns one JSON command into one answer or one failure message. Input is read up to a fixed size,
 * parsed, and dispatched on its "accion" field to printing, linking a printer, listing queues or
 * the test page. Exceptions from the work end here as message text, so the caller only has to look
 * at whether an answer is present.
 */
#include "ordenes.h"

#include <unistd.h>

#include <cerrno>

#include "fallo.h"
#include "impresion_sistema.h"
#include "inicio_sesion.h"
#include "vinculo.h"

namespace quindora::impresion {

// The extern declaration in the header gives this external linkage; a const at namespace scope is
// otherwise local to its file.
const char* const paginaPrueba =
    "QUINDORA POS\n"
    "Prueba de impresi\u00f3n\n"
    "\n"
    "Caf\u00e9 molido \u00b7 2 unidades\n"
    "Total de ejemplo  $2.400 CLP\n"
    "\n"
    "\u00d1and\u00fa \u00b7 ping\u00fcino \u00b7 recepci\u00f3n\n"
    "Fin de la prueba.\n";

// A command that is not an object, a missing field and a value of another type all give the same
// error; an empty string is accepted.
std::string campo_texto(const Json& orden, const char* clave) {
    if (orden.is_object()) {
        const auto it = orden.find(clave);
        if (it != orden.end() && it->is_string()) return it->get<std::string>();
    }
    throw Fallo(std::string("Falta ") + clave);
}

namespace {

// Actions without a result return JSON null, which is printed as "null".
Json correr(const Configuracion& configuracion, const Json& orden) {
    const auto accion = campo_texto(orden, "accion");
    if (accion == "imprimir") {
        const auto impresora = campo_texto(orden, "impresora");
        const auto texto = campo_texto(orden, "texto");
        imprimir_texto(configuracion, impresora, texto);
        return nullptr;
    }
    if (accion == "vincular") {
        // The login start goes first, so even a bad request has refreshed it.
        instalar_agente(configuracion);
        const auto invitacion = campo_texto(orden, "invitacion");
        const auto impresora = campo_texto(orden, "impresora");
        vincular_impresora(configuracion, invitacion, impresora);
        return nullptr;
    }
    if (accion == "listar") {
        Json lista = Json::array();
        for (auto& nombre : listar_impresoras(configuracion)) lista.push_back(std::move(nombre));
        return lista;
    }
    if (accion == "prueba") {
        imprimir_texto(configuracion, campo_texto(orden, "impresora"), paginaPrueba);
        return nullptr;
    }
    throw Fallo("Operación desconocida");
}

}  // namespace

ResultadoOrden ejecutarTexto(const Configuracion& configuracion, const std::string& entrada) {
    ResultadoOrden resultado;
    try {
        const Json orden = leerJson(entrada);
        // Assigned only after the whole command succeeded, so a failure at any step leaves
        // respuesta empty and just the message set.
        resultado.respuesta = correr(configuracion, orden).dump() + "\n";
    } catch (const Fallo& f) {
        resultado.mensaje = f.what();
    } catch (const std::exception& e) {
        resultado.mensaje = e.what();
    }
    return resultado;
}

ResultadoOrden ejecutar_orden(const Configuracion& configuracion, int fdEntrada) {
    std::string entrada;
    char bufer[65536];
    // Reading ends at end of file or at 262144 bytes, which is four full buffers of 65536; falta
    // shrinks the last read so the limit is not passed.
    while (entrada.size() < limiteEntrada) {
        const auto falta = std::min(sizeof bufer, limiteEntrada - entrada.size());
        const auto n = ::read(fdEntrada, bufer, falta);
        if (n < 0) {
            if (errno == EINTR) continue;
            ResultadoOrden r;
            r.mensaje = descripcionSistema(errno);
            return r;
        }
        if (n == 0) break;
        entrada.append(bufer, static_cast<std::size_t>(n));
    }
    return ejecutarTexto(configuracion, entrada);
}

}  // namespace quindora::impresion
