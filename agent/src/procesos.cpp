/*
 * Starts child processes with posix_spawn, feeds or drains their pipes and collects their exit
 * status. lanzar returns the pid and our ends of the requested pipes, which the caller must close,
 * and the child must be reaped with esperar or waitpid. ejecutar wraps the whole sequence for
 * tools that need no input. System errors go through fallarSistema.
 */
#include "procesos.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "fallo.h"

extern char** environ;

namespace quindora::impresion {

Entorno entornoActual() {
    Entorno entorno;
    for (char** e = environ; e && *e; ++e) entorno.emplace_back(*e);
    return entorno;
}

// Every earlier entry of that name is removed before the new one is added, so the child sees a
// single value. The "=" in the prefix keeps a change of HOME from removing HOMEBREW_PREFIX.
Entorno conVariable(Entorno base, std::string_view nombre, std::string_view valor) {
    std::string prefijo(nombre);
    prefijo += '=';
    std::erase_if(base, [&](const std::string& v) { return v.starts_with(prefijo); });
    base.push_back(prefijo + std::string(valor));
    return base;
}

// Resetting the variable makes a second call harmless, where closing the same number twice could
// hit a descriptor opened in between.
void cerrar(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

namespace {

struct Tubo {
    int fd[2] = {-1, -1};
    Tubo() {
        // Close-on-exec keeps both ends out of other children; the copy that dup2 makes in the
        // intended child does not carry the flag.
        if (::pipe2(fd, O_CLOEXEC) != 0) fallarSistema(errno);
    }
    ~Tubo() {
        cerrar(fd[0]);
        cerrar(fd[1]);
    }
};

struct Acciones {
    posix_spawn_file_actions_t a;
    Acciones() { posix_spawn_file_actions_init(&a); }
    ~Acciones() { posix_spawn_file_actions_destroy(&a); }
};

struct Atributos {
    posix_spawnattr_t a;
    Atributos() { posix_spawnattr_init(&a); }
    ~Atributos() { posix_spawnattr_destroy(&a); }
};

// The posix_spawn functions return the error number instead of setting errno.
void comprobar(int r) {
    if (r != 0) fallarSistema(r);
}

}  // namespace

// The program is started by path, without a PATH search. Pipes, actions and attributes are
// released by their destructors, also when a step throws.
Hijo lanzar(const std::string& programa, const std::vector<std::string>& argumentos,
            const Entorno& entorno, const OpcionesHijo& opciones) {
    Acciones acciones;
    Atributos atributos;
    Tubo tuboEntrada, tuboSalida, tuboError;  // only the ones in use get dup'ed

    auto preparar = [&](Flujo flujo, int destino, Tubo& tubo, bool esEntrada) {
        switch (flujo) {
            case Flujo::Heredar:
                break;
            case Flujo::Nulo:
                comprobar(posix_spawn_file_actions_addopen(&acciones.a, destino, "/dev/null",
                                                           esEntrada ? O_RDONLY : O_WRONLY, 0));
                break;
            case Flujo::Tubo:
                comprobar(posix_spawn_file_actions_adddup2(&acciones.a,
                                                           esEntrada ? tubo.fd[0] : tubo.fd[1], destino));
                break;
            case Flujo::AlError:
                comprobar(posix_spawn_file_actions_adddup2(&acciones.a, STDERR_FILENO, destino));
                break;
        }
    };
    // The actions run in the child in this order. Output must come before errors, because AlError
    // copies the error stream as it was inherited, before its own redirection.
    preparar(opciones.entrada, STDIN_FILENO, tuboEntrada, true);
    preparar(opciones.salida, STDOUT_FILENO, tuboSalida, false);
    preparar(opciones.error, STDERR_FILENO, tuboError, false);

#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    // A detached agent outlives us: a descriptor it inherited by mistake (a
    // caller's pipe) would keep that caller waiting for an end of file.
    if (opciones.nuevaSesion) comprobar(posix_spawn_file_actions_addclosefrom_np(&acciones.a, 3));
#endif
    // The agent ignores SIGPIPE; its children get the default back and no mask.
    sigset_t vacio, porDefecto;
    sigemptyset(&vacio);
    sigemptyset(&porDefecto);
    sigaddset(&porDefecto, SIGPIPE);
    short banderas = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (opciones.nuevaSesion) banderas |= POSIX_SPAWN_SETSID;
    comprobar(posix_spawnattr_setflags(&atributos.a, banderas));
    comprobar(posix_spawnattr_setsigmask(&atributos.a, &vacio));
    comprobar(posix_spawnattr_setsigdefault(&atributos.a, &porDefecto));

    // These arrays only point into the caller's strings, which stay alive until posix_spawn
    // returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programa.c_str()));
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : entorno) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    comprobar(posix_spawn(&pid, programa.c_str(), &acciones.a, &atributos.a, argv.data(), envp.data()));

    Hijo hijo;
    hijo.pid = pid;
    // The swap takes our end out of the Tubo, whose destructor then closes the child's end here.
    // If we kept the write end of an output pipe, its reader would not see the end of file.
    if (opciones.entrada == Flujo::Tubo) std::swap(hijo.entrada, tuboEntrada.fd[1]);
    if (opciones.salida == Flujo::Tubo) std::swap(hijo.salida, tuboSalida.fd[0]);
    if (opciones.error == Flujo::Tubo) std::swap(hijo.error, tuboError.fd[0]);
    return hijo;
}

// Also releases the child's process entry, so it can succeed only once per pid.
int esperar(pid_t pid) {
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0) {
        if (errno != EINTR) fallarSistema(errno);
    }
    return estado;
}

// A child killed by a signal does not count as success.
bool terminoConCero(int estado) { return WIFEXITED(estado) && WEXITSTATUS(estado) == 0; }

void escribirTodo(int fd, std::string_view datos) {
    // write may take only part of the data: 4 of 10 bytes leaves 6 for the next round. Empty data
    // makes no call.
    while (!datos.empty()) {
        const auto n = ::write(fd, datos.data(), datos.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fallarSistema(errno);
        }
        if (n == 0) throw Fallo("failed to write whole buffer");
        datos.remove_prefix(static_cast<std::size_t>(n));
    }
}

Resultado ejecutar(const std::string& programa, const std::vector<std::string>& argumentos,
                   const Entorno& entorno, Flujo salida, Flujo error) {
    OpcionesHijo opciones;
    opciones.entrada = Flujo::Nulo;
    opciones.salida = salida;
    opciones.error = error;
    Hijo hijo = lanzar(programa, argumentos, entorno, opciones);

    Resultado resultado;
    // Both pipes are drained together so a child that fills one never blocks.
    int fallo = 0;
    // A closed descriptor becomes -1 and drops out of the next round. With no pipe requested the
    // loop does not run at all.
    while (hijo.salida >= 0 || hijo.error >= 0) {
        pollfd fds[2];
        int n = 0;
        if (hijo.salida >= 0) fds[n++] = {hijo.salida, POLLIN, 0};
        if (hijo.error >= 0) fds[n++] = {hijo.error, POLLIN, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            fallo = errno;
            break;
        }
        for (int k = 0; k < n; ++k) {
            // Any event leads to a read, including a hang-up without data, where read returns 0
            // and the pipe is closed.
            if (!fds[k].revents) continue;
            char bufer[65536];
            const auto leidos = ::read(fds[k].fd, bufer, sizeof bufer);
            if (leidos < 0 && errno == EINTR) continue;
            const bool esSalida = fds[k].fd == hijo.salida;
            if (leidos <= 0) {
                if (leidos < 0) fallo = errno;
                cerrar(esSalida ? hijo.salida : hijo.error);
                continue;
            }
            (esSalida ? resultado.salida : resultado.error).append(bufer, static_cast<std::size_t>(leidos));
        }
    }
    // After a failed poll the pipes may still be open. Closing them before the wait keeps a child
    // from blocking on a full pipe that nobody reads.
    cerrar(hijo.salida);
    cerrar(hijo.error);
    resultado.estado = esperar(hijo.pid);
    // Reported only now, so that the child is reaped even when reading failed.
    if (fallo) fallarSistema(fallo);
    return resultado;
}

}  // namespace quindora::impresion
