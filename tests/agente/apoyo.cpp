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

CarpetaTemporal::CarpetaTemporal() {
    std::string plantilla = (fs::temp_directory_path() / "agente-XXXXXX").string();
    if (!::mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
    _ruta = plantilla;
    // cupsd's filters run as another user and must reach the spool.
    ::chmod(plantilla.c_str(), 0755);
}

CarpetaTemporal::~CarpetaTemporal() {
    std::error_code e;
    fs::remove_all(_ruta, e);
}

std::string programaAgente() { return QUINDORA_PROGRAMA_AGENTE; }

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
        try {
            escribirTodo(fd, entrada);
        } catch (const Fallo&) {
        }
        ::close(fd);
    });
    hijo.entrada = -1;
    Corrida c;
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

std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void escribir(const fs::path& ruta, const std::string& datos) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f << datos;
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

namespace {

const char* ppdPassthru = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PASSTHRU.PPD"
*Manufacturer: "Quindora"
*Product: "(Passthru)"
*ModelName: "Passthru"
*ShortNickName: "Passthru"
*NickName: "Passthru"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "text/plain application/vnd.cups-raw 0 gziptoany"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)PPD";

void correr(const std::string& programa, const std::vector<std::string>& argumentos, const Entorno& entorno) {
    const auto r = ejecutar(programa, argumentos, entorno, Flujo::Tubo, Flujo::Tubo);
    if (!terminoConCero(r.estado)) throw std::runtime_error(programa + " falló: " + r.error);
}

}  // namespace

CupsPrivado::CupsPrivado() {
    const auto base = _carpeta.ruta().string();
    for (const char* sub : {"spool", "cache", "state", "tmp", "log", "salidas"}) fs::create_directories(_carpeta.ruta() / sub);
    _socket = base + "/cups.sock";
    escribir(_carpeta.ruta() / "cups-files.conf",
             "FileDevice Yes\nServerRoot " + base + "\nRequestRoot " + base + "/spool\nCacheDir " + base +
                 "/cache\nStateDir " + base + "/state\nTempDir " + base + "/tmp\nErrorLog " + base +
                 "/log/error_log\nAccessLog " + base + "/log/access_log\nPageLog " + base + "/log/page_log\n");
    escribir(_carpeta.ruta() / "cupsd.conf", "Listen " + _socket +
                                                 "\nLogLevel warn\nWebInterface No\nBrowsing No\nPreserveJobFiles Yes\n"
                                                 "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                                 "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
    escribir(_carpeta.ruta() / "passthru.ppd", ppdPassthru);
    OpcionesHijo o;
    _pid = lanzar("/usr/sbin/cupsd", {"-f", "-c", base + "/cupsd.conf", "-s", base + "/cups-files.conf"},
                  entornoActual(), o)
               .pid;
    for (int i = 0; i < 500; ++i) {
        struct stat st {};
        if (::stat(_socket.c_str(), &st) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("cupsd no abrió su socket");
}

CupsPrivado::~CupsPrivado() {
    if (_pid > 0) {
        ::kill(_pid, SIGTERM);
        ::waitpid(_pid, nullptr, 0);
    }
}

Entorno CupsPrivado::entorno() const { return conVariable(entornoActual(), "CUPS_SERVER", _socket); }

void CupsPrivado::agregarCola(const std::string& nombre) {
    const auto archivo = (_carpeta.ruta() / "salidas" / ("cola" + std::to_string(_salidas.size()))).string();
    correr("/usr/sbin/lpadmin",
           {"-p", nombre, "-E", "-v", "file://" + archivo, "-P", (_carpeta.ruta() / "passthru.ppd").string()}, entorno());
    _salidas[nombre] = archivo;
}

void CupsPrivado::rechazar(const std::string& nombre) { correr("/usr/sbin/cupsreject", {nombre}, entorno()); }

std::string CupsPrivado::salida(const std::string& nombre) const { return _salidas.at(nombre); }

std::string CupsPrivado::esperarSalida(const std::string& nombre, std::size_t bytes) const {
    const auto archivo = salida(nombre);
    for (int i = 0; i < 1500; ++i) {
        std::error_code e;
        if (fs::exists(archivo, e) && fs::file_size(archivo, e) >= bytes) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return leer(archivo);
}

std::vector<std::string> CupsPrivado::documentos() const {
    std::vector<fs::path> archivos;
    for (const auto& e : fs::directory_iterator(_carpeta.ruta() / "spool"))
        if (e.path().filename().string().starts_with("d")) archivos.push_back(e.path());
    std::sort(archivos.begin(), archivos.end());  // d<job id, 5 digits>-001
    std::vector<std::string> documentos;
    for (const auto& a : archivos) documentos.push_back(leer(a));
    return documentos;
}

void detenerAgentes(const Configuracion& configuracion) {
    for (int pid : titularesBloqueo(configuracion)) {
        const auto linea = leer("/proc/" + std::to_string(pid) + "/cmdline");
        if (linea.find(std::string("\0--agente", 9)) != std::string::npos) ::kill(pid, SIGKILL);
    }
    for (int i = 0; i < 500 && !titularesBloqueo(configuracion).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    posix_spawn_file_actions_adddup2(&acciones, fd, 2);
    const std::vector<std::string> argumentos = {programaAgentePrueba(), "--agente",
                                                 "--base", configuracion.baseBackoffice,
                                                 "--ca", configuracion.archivoCA,
                                                 "--origen", configuracion.origenNotificacion};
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
    if (_pid <= 0) return;
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
    _pid = -1;
}

std::optional<int> AgenteEnMarcha::terminado() {
    if (_pid <= 0) return std::nullopt;
    int estado = 0;
    if (::waitpid(_pid, &estado, WNOHANG) != _pid) return std::nullopt;
    _pid = -1;
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

}  // namespace quindora::prueba_agente
