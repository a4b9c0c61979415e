/*
 * Turns an invitation and a local print queue into a confirmed link with the back office. The
 * request is first written to disk as an .alta record with a freshly made key, then sent; a 2xx
 * answer turns it into a .ruta record with the same base name. A pending record can be passed to
 * procesar_alta again, and it goes out with the same key.
 */
#include "vinculo.h"

#include <unistd.h>

#include <algorithm>

#include "carpeta_agente.h"
#include "cliente_http.h"
#include "fallo.h"
#include "impresion_sistema.h"
#include "procesos.h"
#include "texto.h"

namespace quindora::impresion {

bool invitacionValida(const std::string& invitacion) {
    return invitacion.size() == 64 && std::all_of(invitacion.begin(), invitacion.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string anfitrion(const Configuracion& configuracion) {
    try {
        const auto r = ejecutar(configuracion.hostname, {"-s"}, configuracion.entorno, Flujo::Tubo, Flujo::Tubo);
        auto nombre = recortar(utf8Perdida(r.salida));
        // An empty name counts as a failure too, so a link request carries some host name even
        // when the command gives nothing usable.
        if (!nombre.empty()) return nombre;
    } catch (const Fallo&) {
    }
    return "macos";
}

void vincular_impresora(const Configuracion& configuracion, const std::string& invitacion,
                        const std::string& impresora) {
    if (!invitacionValida(invitacion)) throw Fallo("Invitación inválida.");
    const auto colas = listar_impresoras(configuracion);
    if (std::find(colas.begin(), colas.end(), impresora) == colas.end())
        throw Fallo("Selecciona una impresora disponible.");
    const auto carpeta = carpeta_agente(configuracion);

    Alta alta;
    alta.invitacion = invitacion;
    // The key is fixed in the record before the first send, so a repeated attempt presents the
    // same one.
    alta.ruta.clave = textoUuidSimple(uuidAleatorio()) + textoUuidSimple(uuidAleatorio());
    alta.ruta.impresora = impresora;
    const auto rutaAlta = carpeta + "/" + textoUuid(uuidAleatorio()) + ".alta";
    // Written before any network traffic: if the process dies during the request, the record is
    // still there to be tried again.
    escribir_atomico(carpeta, rutaAlta, escribirAlta(alta));

    try {
        procesar_alta(configuracion, rutaAlta, alta);
    } catch (const Fallo&) {
        // One message replaces the cause. The .alta remains for another attempt unless the answer
        // was 400 or 403.
        throw Fallo("Revisa la conexión y la vigencia de la invitación en Puntos de venta.");
    }
}

void procesar_alta(const Configuracion& configuracion, const std::string& rutaAlta, const Alta& alta) {
    const auto barra = rutaAlta.rfind('/');
    if (barra == std::string::npos) throw Fallo("Falta la carpeta del agente");
    // "/datos/x.alta" gives "/datos"; "/x.alta" has its slash at 0 and would give an empty folder
    // without this case.
    const auto carpeta = barra == 0 ? std::string("/") : rutaAlta.substr(0, barra);

    PeticionHttp peticion;
    peticion.url = configuracion.baseBackoffice + "/vincular";
    peticion.cuerpo = cuerpoVinculo(alta.ruta.clave, anfitrion(configuracion), alta.ruta.impresora, alta.invitacion);
    peticion.archivoCA = configuracion.archivoCA;
    peticion.limite = configuracion.limiteVinculo;
    const auto respuesta = enviar(peticion);
    // Must come before the status is read, which is dereferenced without a check of its own.
    if (respuesta.fallo) throw Fallo(respuesta.fallo->mensaje);

    const long status = *respuesta.status;
    if (status < 200 || status > 299) {
        // A refusal is final; anything else (3xx included) stays pending.
        if (status == 400 || status == 403) ::unlink(rutaAlta.c_str());
        throw Fallo("HTTP status " + std::to_string(status) + " for url (" + peticion.url + ")");
    }

    // The .ruta is durable before the ".alta" goes, so a crash in between
    // leaves the link in force and the request merely repeated.
    const auto rutaRuta = cambiarExtension(rutaAlta, "ruta");
    escribir_atomico(carpeta, rutaRuta, escribirRuta(alta.ruta));
    ::unlink(rutaAlta.c_str());
}

}  // namespace quindora::impresion
