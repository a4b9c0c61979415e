/*
 * Runs a cupsd of the test's own inside a temporary folder and lets the test inspect what was
 * printed. The constructor writes the configuration, starts the daemon and returns once its socket
 * exists; queues are then added with the regular CUPS tools, pointed at that socket through their
 * environment. Printed bytes can be read from a queue's output file, which holds the latest job,
 * or from the spool, which keeps every document. The daemon is stopped before the folder is
 * removed.
 */
#include "cups_privado.h"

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

namespace quindora::prueba {

namespace fs = std::filesystem;
using namespace quindora::impresion;

// mkdtemp replaces the six X's in place, so the template must be a writable string. It creates the
// folder with mode 0700, which is why the mode is widened afterwards.
CarpetaTemporal::CarpetaTemporal() {
    std::string plantilla = (fs::temp_directory_path() / "agente-XXXXXX").string();
    if (!::mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
    _ruta = plantilla;
    // cupsd's filters run as another user and must reach the spool.
    ::chmod(plantilla.c_str(), 0755);
}

// The error_code form keeps a failed removal from throwing out of a destructor.
CarpetaTemporal::~CarpetaTemporal() {
    std::error_code e;
    fs::remove_all(_ruta, e);
}

// A file that cannot be opened reads as an empty string; esperarSalida and herramientasEnCurso
// count on that.
std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void escribir(const fs::path& ruta, const std::string& datos) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f << datos;
}

namespace {

// The cupsFilter2 line turns text/plain into raw printer data through gziptoany, which copies
// plain bytes as they are. The text starts right after the delimiter because a PPD must open with
// its *PPD-Adobe line.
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
    for (const char* sub : {"spool", "cache", "state", "tmp", "log", "salidas", "home"})
        fs::create_directories(_carpeta.ruta() / sub);
    _socket = base + "/cups.sock";
    escribir(_carpeta.ruta() / "cups-files.conf",
             "FileDevice Yes\nServerRoot " + base + "\nRequestRoot " + base + "/spool\nCacheDir " + base +
                 "/cache\nStateDir " + base + "/state\nTempDir " + base + "/tmp\nErrorLog " + base +
                 "/log/error_log\nAccessLog " + base + "/log/access_log\nPageLog " + base + "/log/page_log\n");
    // PreserveJobFiles keeps finished documents in the spool, where documentos() reads them. The
    // policy asks for no authentication, so lpadmin and cupsreject run without a password.
    escribir(_carpeta.ruta() / "cupsd.conf", "Listen " + _socket +
                                                 "\nLogLevel warn\nWebInterface No\nBrowsing No\nPreserveJobFiles Yes\n"
                                                 "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                                 "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
    escribir(_carpeta.ruta() / "passthru.ppd", ppdPassthru);
    OpcionesHijo o;
    // With -f cupsd stays in the foreground, so this pid is the daemon itself and the destructor
    // can signal it and wait for it.
    _pid = lanzar("/usr/sbin/cupsd", {"-f", "-c", base + "/cupsd.conf", "-s", base + "/cups-files.conf"},
                  conVariable(entornoActual(), "HOME", base + "/home"), o)
               .pid;
    // Up to 500 tries 10 ms apart, about 5 seconds, for the socket to appear.
    for (int i = 0; i < 500; ++i) {
        struct stat st {};
        if (::stat(_socket.c_str(), &st) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("cupsd no abrió su socket");
}

// This body runs before the members are destroyed, so cupsd has exited by the time _carpeta
// deletes the files it writes to.
CupsPrivado::~CupsPrivado() {
    if (_pid > 0) {
        ::kill(_pid, SIGTERM);
        ::waitpid(_pid, nullptr, 0);
    }
}

// The print tools get a home of their own too: tests run in parallel share
// nothing they write.
Entorno CupsPrivado::entorno() const {
    return conVariable(conVariable(entornoActual(), "CUPS_SERVER", _socket), "HOME", (_carpeta.ruta() / "home").string());
}

// The output file is named after the number of queues so far (cola0, cola1), not after the queue.
// The queue is recorded only once lpadmin succeeds, since correr throws otherwise.
void CupsPrivado::agregarCola(const std::string& nombre) {
    const auto archivo = (_carpeta.ruta() / "salidas" / ("cola" + std::to_string(_salidas.size()))).string();
    correr("/usr/sbin/lpadmin",
           {"-p", nombre, "-E", "-v", "file://" + archivo, "-P", (_carpeta.ruta() / "passthru.ppd").string()}, entorno());
    _salidas[nombre] = archivo;
}

void CupsPrivado::rechazar(const std::string& nombre) { correr("/usr/sbin/cupsreject", {nombre}, entorno()); }

// Throws std::out_of_range for a queue that was not added here.
std::string CupsPrivado::salida(const std::string& nombre) const { return _salidas.at(nombre); }

// Waits about 15 seconds at most (1500 rounds of 10 ms). On timeout it does not throw: it returns
// whatever the file holds, so the caller's comparison shows what is lacking.
std::string CupsPrivado::esperarSalida(const std::string& nombre, std::size_t bytes) const {
    const auto archivo = salida(nombre);
    for (int i = 0; i < 1500; ++i) {
        std::error_code e;
        if (fs::exists(archivo, e) && fs::file_size(archivo, e) >= bytes) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return leer(archivo);
}

std::size_t CupsPrivado::herramientasEnCurso() const {
    const std::string variable = "CUPS_SERVER=" + _socket;
    std::size_t cantidad = 0;
    std::error_code e;
    for (fs::directory_iterator it("/proc", e), fin; !e && it != fin; it.increment(e)) {
        const auto pid = it->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Variables separated by NUL; empty for a process gone or ended meanwhile.
        const std::string entorno = leer(it->path() / "environ");
        for (std::size_t i = 0; i < entorno.size();) {
            // The last variable may lack a closing NUL; find then gives npos and min brings it
            // back to the end. In "A=1\0B=2" the spans are 0 to 3 and 4 to 7.
            const auto corte = std::min(entorno.find('\0', i), entorno.size());
            // The whole entry must match, so a longer socket path with the same beginning does not
            // count.
            if (entorno.compare(i, corte - i, variable) == 0) {
                ++cantidad;
                break;
            }
            i = corte + 1;
        }
    }
    return cantidad;
}

std::vector<std::string> CupsPrivado::documentos() const {
    std::vector<fs::path> archivos;
    for (const auto& e : fs::directory_iterator(_carpeta.ruta() / "spool"))
        if (e.path().filename().string().starts_with("d")) archivos.push_back(e.path());
    // Directory order is unspecified, and the zero padding makes name order equal job order:
    // d00002-001 sorts before d00010-001.
    std::sort(archivos.begin(), archivos.end());  // d<job id, 5 digits>-001
    std::vector<std::string> documentos;
    for (const auto& a : archivos) documentos.push_back(leer(a));
    return documentos;
}

}  // namespace quindora::prueba
