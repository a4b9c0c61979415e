// A linked printer's jobs: fetched one at a time, printed at most once (a
// marker per job written before the text goes to the queue), acknowledged
// through a file that outlives crashes until the back office settles it.
#pragma once

#include <string>

#include "cliente_http.h"
#include "configuracion_agente.h"
#include "registros.h"

namespace quindora::impresion {

inline constexpr const char* marcaRevisar = "revisar";
inline constexpr const char* marcaEnviado = "enviado";

struct ContextoTrabajos {
    const Configuracion& configuracion;  // base address, CA, print tools
    std::string carpeta;                 // the data folder
    std::string rutaRuta;                // the printer's .ruta file
    ClienteHttp& cliente;                // the worker's back office client
    std::string autorizacion;            // "Bearer " + key
    std::string impresora;               // the system queue
};

// Processes until the back office has no job for the printer. Throws Fallo
// with the first failure; the files stay as they are for the next run.
void procesar_trabajos(const ContextoTrabajos& contexto);

enum class ResultadoAcuse { Aceptado, Rechazado };

// Sends one acknowledgement and settles its files: a 2xx answer removes the
// .acuse, then the job's marker; 409 removes only the .acuse. Anything else
// (a 3xx included) throws Fallo and keeps both.
ResultadoAcuse enviar_acuse(const std::string& carpeta, const std::string& rutaAcuse, ClienteHttp& cliente,
                            const Configuracion& configuracion, const std::string& autorizacion, const Acuse& acuse);

// A request of a printer's worker to the back office: the printer's bearer
// credential, the configured CA and time limit.
PeticionHttp peticionImpresora(const Configuracion& configuracion, const char* metodo, const std::string& url,
                               const std::string& autorizacion);

// The printer's .acuse file: the .ruta path with its extension replaced.
std::string rutaAcuseDe(const std::string& rutaRuta);
// The job's marker in the data folder.
std::string rutaMarca(const std::string& carpeta, const std::string& id);

}  // namespace quindora::impresion
