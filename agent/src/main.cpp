// quindora-impresion: refreshes its login start, runs as the background
// agent, or runs one command read from standard input.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agente.h"
#include "cliente_http.h"
#include "configuracion_agente.h"
#include "fallo.h"
#include "inicio_sesion.h"
#include "ordenes.h"
#include "procesos.h"

using namespace quindora::impresion;

namespace {

void escribirLinea(int fd, const std::string& texto) {
    try {
        escribirTodo(fd, texto);
    } catch (const Fallo&) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A print tool that closes its input early must show as a write error.
    ::signal(SIGPIPE, SIG_IGN);
    iniciarRed();
    const auto configuracion = configuracionIncorporada();
    const std::string modo = argc > 1 ? argv[1] : "";

    if (modo == "--actualizar-inicio") {
        try {
            instalar_agente(configuracion);
            return 0;
        } catch (const Fallo& f) {
            escribirLinea(STDERR_FILENO, std::string(f.what()) + "\n");
            return 1;
        }
    }
    // Workers may still run when the agent gives up: end without running
    // the static destructors under them.
    if (modo == "--agente") std::_Exit(ejecutar_agente(configuracion));

    const auto resultado = ejecutar_orden(configuracion, STDIN_FILENO);
    if (resultado.respuesta) {
        // Status 0 promises one complete answer on standard output: a write
        // that fails (a full disk, a closed pipe) is this command's failure.
        try {
            escribirTodo(STDOUT_FILENO, *resultado.respuesta);
            return 0;
        } catch (const Fallo& f) {
            escribirLinea(STDERR_FILENO, std::string(f.what()) + "\n");
            return 1;
        }
    }
    escribirLinea(STDERR_FILENO, resultado.mensaje + "\n");
    return 1;
}
