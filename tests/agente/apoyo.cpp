/*
 * Runs the agent as real child processes and cleans up after them. For a short command,
 * correrAgente() goes through correrPrograma(), which feeds the input, gathers both outputs and
 * reaps the child; AgenteEnMarcha instead keeps the test build going until it is killed or seen to
 * have ended. Tests are kept apart by HOME: configuracionDePrueba() sets one under the test's own
 * folder, and detenerAgentes() takes the same settings to find the agents that hold its lock.
 */
#include "apoyo.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "fallo.h"
#include "launchd.h"

namespace quindora::prueba_agente {

namespace fs = std::filesystem;
using namespace quindora::impresion;

namespace {
// As in the program: a tool that closes its input is a write error, not a signal.
const bool sigpipeIgnorado = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}();
}  // namespace


std::string programaAgente() { return QUINDORA_PROGRAMA_AGENTE; }

// Drops one final newline first, so "a\nb\n" gives "b" and not an empty line.
std::string Corrida::ultimaLineaError() const {
    std::string t = error;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    const auto p = t.rfind('\n');
    return p == std::string::npos ? t : t.substr(p + 1);
}

Corrida correrAgente(const std::vector<std::string>& argumentos, const std::string& entrada, const Entorno& entorno) {
    return correrPrograma(programaAgente(), argumentos, entrada, entorno);
}

Corrida correrPrograma(const std::string& programa, const std::vector<std::string>& argumentos,
                       const std::string& entrada, const Entorno& entorno) {
    OpcionesHijo o;
    o.entrada = Flujo::Tubo;
    o.salida = Flujo::Tubo;
    o.error = Flujo::Tubo;
    Hijo hijo = lanzar(programa, argumentos, entorno, o);
    // The program may stop reading at its limit: write from a thread.
    std::thread escritor([fd = hijo.entrada, &entrada] {
        // A child that closes its input early is a valid outcome, and an exception leaving a
        // thread would end the test process.
        try {
            escribirTodo(fd, entrada);
        } catch (const Fallo&) {
        }
        ::close(fd);
    });
    hijo.entrada = -1;
    Corrida c;
    // Both outputs are read together: a child blocked on a full error pipe would never finish its
    // standard output.
    while (hijo.salida >= 0 || hijo.error >= 0) {
        pollfd fds[2];
        int n = 0;
        if (hijo.salida >= 0) fds[n++] = {hijo.salida, POLLIN, 0};
        if (hijo.error >= 0) fds[n++] = {hijo.error, POLLIN, 0};
        if (::poll(fds, n, 30000) <= 0) break;
        for (int k = 0; k < n; ++k) {
            if (!fds[k].revents) continue;
            char b[65536];
            const auto r = ::read(fds[k].fd, b, sizeof b);
            const bool esSalida = fds[k].fd == hijo.salida;
            if (r <= 0) {
                cerrar(esSalida ? hijo.salida : hijo.error);
                continue;
            }
            (esSalida ? c.salida : c.error).append(b, static_cast<std::size_t>(r));
        }
    }
    cerrar(hijo.salida);
    cerrar(hijo.error);
    const int estado = esperar(hijo.pid);
    // Joined after the child is reaped, since the writer may be stuck on a full pipe until the
    // child goes; it must end before entrada goes out of scope.
    escritor.join();
    c.estado = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return c;
}

std::string escribirGuion(const fs::path& ruta, const std::string& cuerpo) {
    escribir(ruta, "#!/bin/sh\n" + cuerpo + "\n");
    fs::permissions(ruta, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return ruta.string();
}


Configuracion configuracionDePrueba(const CarpetaTemporal& carpeta) {
    Configuracion c;
    c.baseBackoffice = "https://127.0.0.1:9/pos/impresion";
    c.home = (carpeta.ruta() / "home").string();
    fs::create_directories(*c.home);
    c.programa = programaAgente();
    c.entorno = conVariable(entornoActual(), "HOME", *c.home);
    return c;
}


void detenerAgentes(const Configuracion& configuracion) {
    for (int pid : titularesBloqueo(configuracion)) {
        const auto linea = leer("/proc/" + std::to_string(pid) + "/cmdline");
        // Arguments in cmdline are separated by NUL. The length 9 (the NUL plus 8 characters) is
        // needed: without it the string would stop at the NUL, be empty and match each lock
        // holder.
        if (linea.find(std::string("\0--agente", 9)) != std::string::npos) ::kill(pid, SIGKILL);
    }
    for (int i = 0; i < 500 && !titularesBloqueo(configuracion).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Reaps any ended child of this process, so a status still needed from another child must be
    // taken before this call.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

std::string programaAgentePrueba() { return QUINDORA_PROGRAMA_AGENTE_PRUEBA; }

AgenteEnMarcha::AgenteEnMarcha(const Configuracion& configuracion, const Entorno& entorno,
                               const std::string& registro) {
    // Appended to, so that several runs of one test share one log.
    const int fd = ::open(registro.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("registro del agente");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    // The copy at 2 survives exec; fd itself is close-on-exec.
    posix_spawn_file_actions_adddup2(&acciones, fd, 2);
    const std::vector<std::string> argumentos = {programaAgentePrueba(), "--agente",
                                                 "--base", configuracion.baseBackoffice,
                                                 "--ca", configuracion.archivoCA,
                                                 "--origen", configuracion.origenNotificacion};
    // The pointers borrow from argumentos and entorno, which outlive the spawn.
    std::vector<char*> argv;
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : entorno) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int r = posix_spawn(&_pid, argv[0], &acciones, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    ::close(fd);
    if (r != 0) throw std::runtime_error("no se pudo iniciar el agente de prueba");
}

AgenteEnMarcha::~AgenteEnMarcha() { matar(); }

void AgenteEnMarcha::matar() {
    // Also guards kill(): a pid of -1 would signal every process the user may reach.
    if (_pid <= 0) return;
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
    _pid = -1;
}

// Reaps the child once it has ended and forgets its pid, so the status is given once; later calls
// return nullopt.
std::optional<int> AgenteEnMarcha::terminado() {
    if (_pid <= 0) return std::nullopt;
    int estado = 0;
    if (::waitpid(_pid, &estado, WNOHANG) != _pid) return std::nullopt;
    _pid = -1;
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

}  // namespace quindora::prueba_agente
