/*
 * Keeps one printer served: it works through waiting jobs, then repeatedly subscribes, listens to
 * the event stream and processes jobs when an event calls for it. trabajar owns the loop and the
 * back-off state, suscribir turns the server's answer into one of three outcomes, and escuchar
 * handles a single connection. A connection that lasts its full life is renewed at once, while
 * other endings lead to a pause. The loop ends when the .ruta file is gone or the server reports
 * the printer as unlinked.
 */
#include "trabajador.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "cliente_http.h"
#include "fallo.h"
#include "flujo_notificaciones.h"
#include "trabajos.h"

namespace quindora::impresion {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

// lstat does not follow symbolic links, so a link in place of the file counts as absent and ends
// the worker.
bool esArchivoRegular(const std::string& ruta) {
    struct stat st {};
    return ::lstat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A 403 alone does not prove the unlinking; the body has to be an object whose error member holds
// this exact code. Unreadable JSON counts as no, so the worker retries instead of deleting its
// .ruta.
bool esDesvinculo(const std::string& cuerpo) {
    try {
        const auto j = leerJson(cuerpo);
        if (!j.is_object()) return false;
        const auto it = j.find("error");
        return it != j.end() && it->is_string() && it->get<std::string>() == "impresora_desvinculada";
    } catch (const Fallo&) {
        return false;
    }
}

enum class EstadoSuscripcion { Suscrita, Desvinculada, Fallida };

struct RespuestaSuscripcion {
    // Failure is the default, so the early returns in suscribir report it without setting
    // anything.
    EstadoSuscripcion resultado = EstadoSuscripcion::Fallida;
    Suscripcion suscripcion;
};

RespuestaSuscripcion suscribir(const Configuracion& configuracion, ClienteHttp& cliente,
                               const std::string& autorizacion) {
    auto peticion = peticionImpresora(configuracion, "GET", configuracion.baseBackoffice + "/suscripcion", autorizacion);
    peticion.json = false;
    peticion.leerCuerpo = true;
    const auto respuesta = cliente.enviar(peticion);
    RespuestaSuscripcion r;
    if (respuesta.fallo) return r;
    // status is read only after fallo has been ruled out.
    const long status = *respuesta.status;
    if (status == 403) {
        if (esDesvinculo(respuesta.cuerpo)) r.resultado = EstadoSuscripcion::Desvinculada;
        return r;
    }
    if (status < 200 || status > 299) return r;
    try {
        r.suscripcion = leerSuscripcion(respuesta.cuerpo);
        // Set after the parse, so a 2xx answer with a malformed record stays Fallida.
        r.resultado = EstadoSuscripcion::Suscrita;
    } catch (const Fallo&) {
    }
    return r;
}

// Reads one stream connection until it ends, processing jobs as the trigger
// rule asks.
void escuchar(const Configuracion& configuracion, const Suscripcion& suscripcion, milliseconds vida,
              const ContextoTrabajos& contexto) {
    // Both readers live for one connection, so a half-received line or event is not carried over
    // to the next.
    LectorLineas lineas;
    LectorEventos eventos;
    auto porLinea = [&](std::string_view linea) -> bool {
        const auto paso = eventos.linea(linea);
        if (paso.tipo == PasoFlujo::Terminar) return false;
        if (paso.tipo == PasoFlujo::Procesar) {
            // Nothing may unwind through libcurl's frames.
            try {
                procesar_trabajos(contexto);
            } catch (...) {
                return false;
            }
            // Reached only when procesar_trabajos returned normally, so a revision whose run
            // failed is not reported as processed.
            eventos.procesada(paso.revision);
        }
        return true;
    };

    // vida bounds the whole connection. After the stream ends, the leftover line is handled only
    // if there was no failure, since a broken transfer may have cut it short.
    PeticionFlujo peticion;
    peticion.url = urlFlujo(suscripcion);
    peticion.cabeceras = {"Accept: text/event-stream"};
    peticion.archivoCA = configuracion.archivoCA;
    peticion.limite = vida;
    peticion.limiteConexion = configuracion.limiteConexionFlujo;
    peticion.limiteCabecera = configuracion.limiteCabeceraFlujo;
    const auto respuesta =
        leerFlujo(peticion, [&](std::string_view trozo) { return lineas.agregar(trozo, porLinea); });
    // The body's last line may end without a line feed.
    if (!respuesta.fallo)
        if (const auto resto = lineas.resto()) porLinea(*resto);
}

void trabajar(const Configuracion& configuracion, const Ruta& ruta, const std::string& rutaRuta,
              const std::string& carpeta) {
    const auto& reloj = configuracion.reloj;
    const std::string autorizacion = "Bearer " + ruta.clave;
    ClienteHttp cliente;
    const ContextoTrabajos contexto{configuracion, carpeta, rutaRuta, cliente, autorizacion, ruta.impresora};

    // Jobs that waited while no worker ran.
    try {
        // A Fallo here does not stop the worker, which goes on to subscribe; any other exception
        // reaches atender_ruta and ends it.
        procesar_trabajos(contexto);
    } catch (const Fallo&) {
    }

    // Declared outside the loop so that the back-off carries over from one failed round to the
    // next.
    Retroceso retroceso;
    for (;;) {
        // A removed .ruta is noticed here only; its content is not read again.
        if (!esArchivoRegular(rutaRuta)) return;
        // Taken before the subscription request, so the elapsed time includes it.
        const auto inicio = reloj.ahora();
        const auto transcurrido = [&] { return duration_cast<seconds>(reloj.ahora() - inicio); };

        const auto respuesta = suscribir(configuracion, cliente, autorizacion);
        // The .ruta file is removed as well, because the next scan would otherwise start another
        // worker for the unlinked printer.
        if (respuesta.resultado == EstadoSuscripcion::Desvinculada) {
            ::unlink(rutaRuta.c_str());
            return;
        }
        // A subscription for any origin other than the configured one is not opened and is treated
        // like a failed round.
        if (respuesta.resultado == EstadoSuscripcion::Suscrita && respuesta.suscripcion.origen == configuracion.origenNotificacion) {
            const auto vida = vidaSuscripcion(respuesta.suscripcion.renovarEn);
            escuchar(configuracion, respuesta.suscripcion, vida, contexto);
            // The elapsed time is cut to whole seconds: with a life of 60000 ms, an end after 59.9
            // s counts as 59 s and takes the back-off path, while 60 s renews immediately.
            if (transcurrido() >= vida) {
                retroceso.reiniciar();
                continue;
            }
        }
        reloj.dormir(retroceso.siguiente(transcurrido(), reloj.azar()));
    }
}

}  // namespace

void atender_ruta(const Configuracion& configuracion, const Ruta& ruta, const std::string& rutaRuta,
                  const std::string& carpeta) {
    // A worker that fails in an unforeseen way ends; the next scan starts a
    // new one while its .ruta exists.
    try {
        // Catches everything, because an exception leaving a thread's function would terminate the
        // whole process.
        trabajar(configuracion, ruta, rutaRuta, carpeta);
    } catch (...) {
    }
}

}  // namespace quindora::impresion
