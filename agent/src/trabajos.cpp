/*
 * Fetches jobs one at a time, prints each and reports the outcome, using two kinds of file to
 * avoid printing a job twice across failures. The marker, one per job, is written before printing
 * and records how far it got; the acknowledgement, one per route, is saved before it is sent.
 * procesar_trabajos first settles an acknowledgement left by an earlier run, then loops until the
 * server has no job. enviar_acuse deletes both files once the server accepts, and keeps the marker
 * if it refuses.
 */
#include "trabajos.h"

#include <unistd.h>

#include <cerrno>
#include <set>

#include "carpeta_agente.h"
#include "fallo.h"
#include "impresion_sistema.h"

namespace quindora::impresion {

std::string rutaAcuseDe(const std::string& rutaRuta) { return cambiarExtension(rutaRuta, "acuse"); }

std::string rutaMarca(const std::string& carpeta, const std::string& id) {
    // The id is normalised so that different spellings of one UUID lead to the same marker.
    const auto uuid = leerUuid(id);
    return carpeta + "/" + (uuid ? textoUuid(*uuid) : id) + ".trabajo";
}

PeticionHttp peticionImpresora(const Configuracion& configuracion, const char* metodo, const std::string& url,
                               const std::string& autorizacion) {
    PeticionHttp peticion;
    peticion.metodo = metodo;
    peticion.url = url;
    peticion.cabeceras = {"Authorization: " + autorizacion};
    peticion.archivoCA = configuracion.archivoCA;
    peticion.limite = configuracion.limiteBackoffice;
    return peticion;
}

namespace {

bool exito(long status) { return status >= 200 && status <= 299; }

void quitar(const std::string& ruta) {
    // A failed removal throws, so a run does not go on with a stale acknowledgement on disk.
    if (::unlink(ruta.c_str()) != 0) fallarSistema(errno);
}

}  // namespace

ResultadoAcuse enviar_acuse(const std::string& carpeta, const std::string& rutaAcuse, ClienteHttp& cliente,
                            const Configuracion& configuracion, const std::string& autorizacion, const Acuse& acuse) {
    const auto uuid = leerUuid(acuse.id);
    const auto id = uuid ? textoUuid(*uuid) : acuse.id;
    auto peticion = peticionImpresora(configuracion, "PUT", configuracion.baseBackoffice + "/" + id, autorizacion);
    peticion.cuerpo = cuerpoAcuse(acuse.estado);
    const auto respuesta = cliente.enviar(peticion);
    // A failed request throws before any file is touched, so the next run finds the saved
    // acknowledgement and sends it again.
    if (respuesta.fallo) throw Fallo(respuesta.fallo->mensaje);
    const long status = *respuesta.status;
    if (status == 409) {
        // Not taken: the marker stays, so the job can never print again here.
        quitar(rutaAcuse);
        return ResultadoAcuse::Rechazado;
    }
    // Only 2xx settles it: a redirect must not drop the marker of a printed job.
    if (!exito(status)) throw Fallo(mensajeStatus(status, peticion.url));
    // The acknowledgement goes first: if its removal throws, the marker is still there to prevent
    // a second print. The result of removing the marker itself is ignored.
    quitar(rutaAcuse);
    ::unlink(rutaMarca(carpeta, id).c_str());
    return ResultadoAcuse::Aceptado;
}

void procesar_trabajos(const ContextoTrabajos& c) {
    const auto& configuracion = c.configuracion;
    const auto rutaAcuse = rutaAcuseDe(c.rutaRuta);
    // Jobs whose acknowledgement the back office refused in this run: handed
    // out again, they would loop without pause, so the run ends instead.
    std::set<std::string> rechazados;

    // Sent before a new job is requested, because the route has a single acknowledgement file and
    // the next job would overwrite it.
    if (const auto pendiente = leerSiExiste(rutaAcuse)) {
        const auto acuse = leerAcuse(*pendiente);
        if (enviar_acuse(c.carpeta, rutaAcuse, c.cliente, configuracion, c.autorizacion, acuse) ==
            ResultadoAcuse::Rechazado)
            rechazados.insert(acuse.id);
    }

    for (;;) {
        auto peticion =
            peticionImpresora(configuracion, "POST", configuracion.baseBackoffice + "/siguiente", c.autorizacion);
        peticion.json = false;
        peticion.leerCuerpo = true;
        const auto respuesta = c.cliente.enviar(peticion);
        if (respuesta.fallo) throw Fallo(respuesta.fallo->mensaje);
        if (!exito(*respuesta.status)) throw Fallo(mensajeStatus(*respuesta.status, peticion.url));
        const auto trabajo = leerTrabajoOpcional(respuesta.cuerpo);
        if (!trabajo) return;
        // Both ids were normalised by the record readers, so comparing the strings is enough.
        if (rechazados.count(trabajo->id))
            throw Fallo("El back office volvió a entregar el trabajo " + trabajo->id + " tras rechazar su acuse");

        const auto marca = rutaMarca(c.carpeta, trabajo->id);
        std::string estado;
        if (const auto contenido = leerSiExiste(marca)) {
            // Taken before: printed or not, it never goes to the queue again.
            estado = *contenido == marcaEnviado ? marcaEnviado : marcaRevisar;
        } else {
            // Written before printing: if the process dies while printing, the next delivery finds
            // this marker and reports the job as marcaRevisar instead of printing it again.
            escribir_atomico(c.carpeta, marca, marcaRevisar);
            bool impreso = true;
            try {
                imprimir_texto(configuracion, c.impresora, trabajo->texto);
            } catch (const Fallo&) {
                // The marker already holds marcaRevisar, so a failed print needs no further write.
                impreso = false;
            }
            if (impreso) escribir_atomico(c.carpeta, marca, marcaEnviado);
            estado = impreso ? marcaEnviado : marcaRevisar;
        }

        const Acuse acuse{trabajo->id, estado};
        // Saved before sending, so that a lost connection or an error status leaves it for the
        // start of the next run.
        escribir_atomico(c.carpeta, rutaAcuse, escribirAcuse(acuse));
        // A refusal does not end the run at once: other jobs may still follow, and the run fails
        // only if a refused id is handed out again.
        if (enviar_acuse(c.carpeta, rutaAcuse, c.cliente, configuracion, c.autorizacion, acuse) ==
            ResultadoAcuse::Rechazado)
            rechazados.insert(trabajo->id);
    }
}

}  // namespace quindora::impresion
