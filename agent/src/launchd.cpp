#include "launchd.h"

#include <signal.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "carpeta_agente.h"
#include "fallo.h"
#include "procesos.h"

namespace quindora::impresion {

namespace {

class Launchctl : public Launchd {
public:
    explicit Launchctl(const Configuracion& c) : _c(c) {}

    void bootout(const std::string& objetivo) override {
        try {
            OpcionesHijo o;
            o.entrada = Flujo::Heredar;
            // lanzar redirects output before errors, so the tool's output goes to our error stream
            // and only its own complaints are discarded. Standard output stays free for the JSON
            // answer of command mode.
            o.salida = Flujo::AlError;
            o.error = Flujo::Nulo;
            esperar(lanzar(_c.launchctl, {"bootout", objetivo}, _c.entorno, o).pid);
        } catch (const Fallo&) {
        }
    }

    bool print(const std::string& objetivo) override {
        return terminoConCero(ejecutar(_c.launchctl, {"print", objetivo}, _c.entorno, Flujo::Nulo, Flujo::Nulo).estado);
    }

    bool bootstrap(const std::string& dominio, const std::string& archivoPlist) override {
        OpcionesHijo o;
        o.entrada = Flujo::Heredar;
        o.salida = Flujo::AlError;
        o.error = Flujo::Heredar;
        return terminoConCero(esperar(lanzar(_c.launchctl, {"bootstrap", dominio, archivoPlist}, _c.entorno, o).pid));
    }

private:
    // Held by reference: the configuration must outlive this object.
    const Configuracion& _c;
};

// Agents that this process started and may still have to reap.
std::mutex mutexLanzados;
// Guarded by mutexLanzados.
std::vector<pid_t> lanzados;

// Only a result of 0, a child still running, keeps a pid listed. Both a reaped child and a failed
// waitpid remove it.
void recogerLanzados() {
    std::lock_guard<std::mutex> guardia(mutexLanzados);
    std::erase_if(lanzados, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

constexpr auto esperaSustituto = std::chrono::seconds(5);
constexpr auto pasoSustituto = std::chrono::milliseconds(10);

// The kernel separates the arguments in cmdline with NUL bytes. Everything after the first one
// must be "--agente" and its NUL, 9 bytes in all, so a process with further arguments does not
// match. A process that is gone reads as empty and gives false.
bool esAgente(int pid) {
    std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string todo((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    const auto cero = todo.find('\0');
    return cero != std::string::npos && todo.compare(cero + 1, std::string::npos, std::string("--agente\0", 9)) == 0;
}

class Sustituto : public Launchd {
public:
    explicit Sustituto(const Configuracion& c) : _c(c) {}

    // Holders that are not agents get no signal, but their lock is still waited for. After 5
    // seconds it returns even if the lock is still held.
    void bootout(const std::string&) override {
        for (int pid : titularesBloqueo(_c))
            if (esAgente(pid)) ::kill(pid, SIGTERM);
        const auto limite = std::chrono::steady_clock::now() + esperaSustituto;
        while (std::chrono::steady_clock::now() < limite) {
            recogerLanzados();
            if (titularesBloqueo(_c).empty()) return;
            std::this_thread::sleep_for(pasoSustituto);
        }
    }

    bool print(const std::string&) override { return !titularesBloqueo(_c).empty(); }

    // Success means that the lock is held, not that our child holds it. A child that ends with
    // another status than 0 while nobody holds the lock fails at once; one that ends with 0 leaves
    // the loop waiting for another holder until the deadline.
    bool bootstrap(const std::string&, const std::string& archivoPlist) override {
        const auto programa = programaDelPlist(leerArchivo(archivoPlist));
        if (programa.empty()) return false;
        auto entorno = _c.entorno;
        const auto home = carpetaUsuario(_c);
        if (!home.empty()) entorno = conVariable(std::move(entorno), "HOME", home);
        OpcionesHijo o;
        o.entrada = Flujo::Nulo;
        o.salida = Flujo::Nulo;
        o.error = Flujo::Nulo;
        o.nuevaSesion = true;
        const pid_t pid = lanzar(programa, {"--agente"}, entorno, o).pid;
        // Loaded once some agent holds the lock; ours may end at once with 0
        // when another one already does.
        const auto limite = std::chrono::steady_clock::now() + esperaSustituto;
        bool termino = false;
        int estado = 0;
        while (std::chrono::steady_clock::now() < limite) {
            // Once the child is reaped its pid may be reused, so waitpid is not called for it
            // again.
            if (!termino && ::waitpid(pid, &estado, WNOHANG) == pid) termino = true;
            if (!titularesBloqueo(_c).empty()) {
                if (!termino) {
                    std::lock_guard<std::mutex> guardia(mutexLanzados);
                    lanzados.push_back(pid);
                }
                return true;
            }
            if (termino && !terminoConCero(estado)) return false;
            std::this_thread::sleep_for(pasoSustituto);
        }
        if (!termino) {
            std::lock_guard<std::mutex> guardia(mutexLanzados);
            lanzados.push_back(pid);
        }
        return false;
    }

private:
    const Configuracion& _c;
};

}  // namespace

// An empty result covers a missing folder or lock file and an unreadable /proc/locks as well as a
// free lock.
std::vector<int> titularesBloqueo(const Configuracion& configuracion) {
    std::vector<int> pids;
    const auto carpeta = rutaCarpetaAgente(configuracion);
    if (carpeta.empty()) return pids;
    struct stat st {};
    if (::stat((carpeta + "/" + archivoBloqueo).c_str(), &st) != 0) return pids;
    char dispositivo[48];
    std::snprintf(dispositivo, sizeof dispositivo, "%02x:%02x:", major(st.st_dev), minor(st.st_dev));
    const std::string inodo = std::to_string(static_cast<unsigned long long>(st.st_ino));
    std::vector<int> soloInodo;
    std::ifstream bloqueos("/proc/locks");
    std::string linea;
    while (std::getline(bloqueos, linea)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->".
        std::istringstream campos(linea);
        std::string n, clase, modo, tipo, pid, dev;
        campos >> n >> clase;
        // A waiter's line has "->" in this second field, so it is skipped here too.
        if (clase != "FLOCK") continue;
        campos >> modo >> tipo >> pid >> dev;
        // The colon keeps inode 678 from matching a line that ends in 5678.
        if (!dev.ends_with(":" + inodo)) continue;
        (dev == dispositivo + inodo ? pids : soloInodo).push_back(std::stoi(pid));
    }
    // Layered file systems may report another device there than stat does.
    if (pids.empty()) pids = soloInodo;
    return pids;
}

std::string programaDelPlist(const std::string& texto) {
    const std::string antes = "<key>ProgramArguments</key><array><string>";
    const auto inicio = texto.find(antes);
    if (inicio == std::string::npos) return {};
    const auto desde = inicio + antes.size();
    const auto fin = texto.find("</string>", desde);
    if (fin == std::string::npos) return {};
    const auto escapado = texto.substr(desde, fin - desde);
    std::string ruta;
    // A single pass, so text produced by one replacement is not unescaped again: "&amp;lt;" gives
    // "&lt;", not "<". Each branch skips one character less than it matched because the loop adds
    // the last step.
    for (std::size_t i = 0; i < escapado.size(); ++i) {
        if (escapado.compare(i, 4, "&lt;") == 0) ruta += '<', i += 3;
        else if (escapado.compare(i, 4, "&gt;") == 0) ruta += '>', i += 3;
        else if (escapado.compare(i, 5, "&amp;") == 0) ruta += '&', i += 4;
        else ruta += escapado[i];
    }
    return ruta;
}

std::unique_ptr<Launchd> crearLaunchd(const Configuracion& configuracion) {
    if (!configuracion.launchctl.empty()) return std::make_unique<Launchctl>(configuracion);
    return std::make_unique<Sustituto>(configuracion);
}

}  // namespace quindora::impresion
