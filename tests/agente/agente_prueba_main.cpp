// quindora-impresion-prueba: the background agent of the tests, built from the
// same library as the shipped program. It takes the back office address, the
// CA it trusts and the accepted notification origin from its arguments:
//   quindora-impresion-prueba --agente --base URL --ca FILE --origen ORIGIN
// or runs one command from standard input the same way (the app's printer
// tests link printers through it):
//   quindora-impresion-prueba --orden --base URL --ca FILE
// Never installed; the shipped program has no such switches.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "agente.h"
#include "cliente_http.h"
#include "configuracion_agente.h"
#include "fallo.h"
#include "ordenes.h"
#include "procesos.h"

using namespace quindora::impresion;

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    iniciarRed();
    auto configuracion = configuracionIncorporada();
    const std::string modo = argc > 1 ? argv[1] : "";
    if (modo != "--agente" && modo != "--orden") return 2;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string opcion = argv[i], valor = argv[i + 1];
        if (opcion == "--base") configuracion.baseBackoffice = valor;
        else if (opcion == "--ca") configuracion.archivoCA = valor;
        else if (opcion == "--origen") configuracion.origenNotificacion = valor;
        else return 2;
    }
    if (modo == "--agente") std::_Exit(ejecutar_agente(configuracion));
    const auto resultado = ejecutar_orden(configuracion, STDIN_FILENO);
    try {
        if (resultado.respuesta) {
            escribirTodo(STDOUT_FILENO, *resultado.respuesta);
            return 0;
        }
        escribirTodo(STDERR_FILENO, resultado.mensaje + "\n");
    } catch (const Fallo&) {
    }
    return 1;
}
