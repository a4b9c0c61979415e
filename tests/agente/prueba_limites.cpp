// The agent's stated time limits and caps. Its waits run on the real clock, so
// a boundary test of 12 or 20 s per limit would make the suite slow: the
// defaults are pinned here instead (the input limit, nesting depth and back-off
// are met at their boundaries by the command, record and stream tests).
#include "cliente_http.h"
#include "configuracion_agente.h"
#include "limites.h"

using namespace quindora::impresion;
using namespace quindora::prueba;
using namespace std::chrono_literals;

TEST(LimitesAgente, Tabla) {
    const Configuracion configuracion;
    comprobarLimites({
        {"petición al back office, 12 s", ms(PeticionHttp{}.limite), ms(12s)},
        {"vinculación, 12 s", ms(configuracion.limiteVinculo), ms(12s)},
        {"peticiones de un trabajador, 12 s", ms(configuracion.limiteBackoffice), ms(12s)},
        {"conexión del flujo, 12 s", ms(configuracion.limiteConexionFlujo), ms(12s)},
        {"cabecera del flujo, 20 s", ms(configuracion.limiteCabeceraFlujo), ms(20s)},
        {"pausa entre revisiones, 5 s", ms(configuracion.periodoEscaneo), ms(5s)},
        {"cuerpo de una respuesta, 10 MiB", static_cast<long long>(limiteCuerpo), 10'485'760},
    });
}
