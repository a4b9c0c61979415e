// The live channels' stated limits that the synchronisation tests do not reach
// at their boundary (they run the first steps of each back-off and the
// shortest renewal): the caps after many failures, the longest renewal and the
// stream's own connection and head limits.
#include "limites.h"
#include "nucleo/tiempos.h"

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

TEST(LimitesSincronizacion, Tabla) {
    comprobarLimites({
        {"tope de la espera entre actualizaciones fallidas, 60 s", ms(tiempos::reintentoCatalogoMaximo), ms(60s)},
        {"renovación más tardía de la suscripción, 3600 s", ms(tiempos::renovacionAvisosMaxima), ms(3600s)},
        {"tope de la reconexión de los canales, 180 s", ms(tiempos::reconexionAvisosMaxima), ms(180s)},
        {"conexión de un canal, 10 s", ms(tiempos::conexionAvisos), ms(10s)},
        {"cabecera de un canal, 20 s", ms(tiempos::aperturaAvisos), ms(20s)},
    });
}
