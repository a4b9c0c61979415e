// quindora-impresion-prueba: the background agent of the tests, built from the
// same library as the shipped program. It takes the back office address, the
// CA it trusts and the accepted notification origin from its arguments:
//   quindora-impresion-prueba --agente --base URL --ca FILE --origen ORIGIN
// Never installed; the shipped program has no such switches.
#include <signal.h>

#include <cstdlib>
#include <string>

#include "agente.h"
#include "cliente_http.h"
#include "configuracion_agente.h"

using namespace quindora::impresion;

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    iniciarRed();
    auto configuracion = configuracionIncorporada();
    if (argc < 2 || std::string(argv[1]) != "--agente") return 2;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string opcion = argv[i], valor = argv[i + 1];
        if (opcion == "--base") configuracion.baseBackoffice = valor;
        else if (opcion == "--ca") configuracion.archivoCA = valor;
        else if (opcion == "--origen") configuracion.origenNotificacion = valor;
        else return 2;
    }
    std::_Exit(ejecutar_agente(configuracion));
}
