// Child processes: posix_spawn with an argument vector (never a shell), an
// environment built by the caller, close-on-exec descriptors on our side, and
// every child waited for.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace quindora::impresion {

enum class Flujo {
    Heredar,  // the agent's own descriptor
    Nulo,     // /dev/null
    Tubo,     // a pipe to or from the agent
    AlError,  // (stdout only) the agent's standard error: nothing a child writes may
              // reach the agent's standard output, which carries the JSON answer
};

using Entorno = std::vector<std::string>;  // "NAME=value"

// The environment of this process as it was when called.
Entorno entornoActual();
// A copy of `base` with NAME set to `valor` (replaced or appended).
Entorno conVariable(Entorno base, std::string_view nombre, std::string_view valor);

struct Hijo {
    pid_t pid = -1;
    int entrada = -1;  // our end of its stdin pipe, when Tubo
    int salida = -1;   // our end of its stdout pipe, when Tubo
    int error = -1;    // our end of its stderr pipe, when Tubo
};

struct OpcionesHijo {
    Flujo entrada = Flujo::Nulo;
    Flujo salida = Flujo::Nulo;
    Flujo error = Flujo::Nulo;
    bool nuevaSesion = false;  // detached from our session and terminal
};

// Starts the program; a start failure throws Fallo with the system's text.
Hijo lanzar(const std::string& programa, const std::vector<std::string>& argumentos,
            const Entorno& entorno, const OpcionesHijo& opciones);

// Waits for the child (retrying interrupted waits); returns the raw wait status.
// A failure to wait throws Fallo.
int esperar(pid_t pid);
bool terminoConCero(int estado);

struct Resultado {
    int estado = 0;  // raw wait status
    std::string salida;
    std::string error;
};

// Runs the program with stdin from /dev/null, collecting stdout and/or stderr
// (Tubo) or discarding them (Nulo) until it ends.
Resultado ejecutar(const std::string& programa, const std::vector<std::string>& argumentos,
                   const Entorno& entorno, Flujo salida, Flujo error);

// Writes everything, continuing after partial writes and interrupted calls.
// Throws Fallo with the system's text.
void escribirTodo(int fd, std::string_view datos);

void cerrar(int& fd);

}  // namespace quindora::impresion
