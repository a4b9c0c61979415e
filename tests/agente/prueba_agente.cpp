// The background agent: its lock, the scan of the data folder, and whole runs
// of the agent program with real CUPS and the test back office, kill -9
// included.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "agente.h"
#include "apoyo.h"
#include "backoffice_prueba.h"
#include "carpeta_agente.h"
#include "fallo.h"
#include "launchd.h"
#include "registros.h"
#include "rutas_impresion.h"
#include "vinculo.h"

namespace quindora::prueba_agente {
namespace {

namespace fs = std::filesystem;
using namespace quindora::impresion;
using namespace std::chrono_literals;
using quindora::prueba::BackofficePrueba;
using quindora::prueba::ImpresionPrueba;
using quindora::prueba::Respuesta;

const std::string invitacion = std::string(64, 'c');

std::vector<std::string> conExtension(const std::string& carpeta, const std::string& ext) {
    std::vector<std::string> nombres;
    for (const auto& e : fs::directory_iterator(carpeta))
        if (e.path().extension() == ext) nombres.push_back(e.path().string());
    return nombres;
}

// ---------------------------------------------------------------- lock

TEST(AgenteBloqueo, SoloOcupadoTerminaConCero) {
    CarpetaTemporal tmp;
    auto configuracion = configuracionDePrueba(tmp);
    const auto carpeta = carpeta_agente(configuracion);
    const auto bloqueo = carpeta + "/agente.lock";

    // Another agent holds the lock.
    const int fd = ::open(bloqueo.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(ejecutar_agente(configuracion), 0);
    ::close(fd);

    // The lock file cannot be opened: a start failure.
    fs::remove(bloqueo);
    fs::create_directory(bloqueo);
    EXPECT_EQ(ejecutar_agente(configuracion), 1);
    fs::remove(bloqueo);

    // No data folder can be made.
    escribir(tmp / "archivo", "");
    configuracion.home = tmp / "archivo";  // a file, not a folder
    EXPECT_EQ(ejecutar_agente(configuracion), 1);
}

// The real agent program on this HOME; killed when it still runs after
// `limite`. The exit status, or -1 when it had to be killed.
int agenteConLimite(const std::string& home, std::chrono::seconds limite) {
    OpcionesHijo o;  // every stream to /dev/null
    const auto hijo = lanzar(programaAgente(), {"--agente"}, conVariable(entornoActual(), "HOME", home), o);
    const auto fin = std::chrono::steady_clock::now() + limite;
    int estado = 0;
    while (::waitpid(hijo.pid, &estado, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > fin) {
            ::kill(hijo.pid, SIGKILL);
            ::waitpid(hijo.pid, &estado, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

// Links and special files where the lock or the data folder belong: the
// agent refuses to start and leaves what the link points at untouched.
TEST(AgenteBloqueo, EnlacesYArchivosEspecialesNoSeSiguen) {
    struct Caso {
        const char* nombre;
        std::function<void(const fs::path& carpeta, const fs::path& afuera)> preparar;
        std::function<void(const fs::path& afuera)> comprobar;
        bool carpetaEnlazada;  // carpeta_agente itself refuses
    };
    const auto modo = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    const std::vector<Caso> casos = {
        {"bloqueo enlazado a un archivo",
         [](const fs::path& c, const fs::path& a) {
             fs::create_directories(c);
             escribir(a / "valioso", "no tocar");
             fs::create_symlink(a / "valioso", c / "agente.lock");
         },
         [](const fs::path& a) { EXPECT_EQ(leer(a / "valioso"), "no tocar"); }, false},
        {"bloqueo enlazado a nada",
         [](const fs::path& c, const fs::path& a) {
             fs::create_directories(c);
             fs::create_symlink(a / "nuevo", c / "agente.lock");
         },
         [](const fs::path& a) { EXPECT_FALSE(fs::exists(a / "nuevo")); }, false},
        {"bloqueo con otro nombre del mismo archivo",
         [](const fs::path& c, const fs::path& a) {
             fs::create_directories(c);
             escribir(a / "valioso", "no tocar");
             fs::create_hard_link(a / "valioso", c / "agente.lock");
         },
         [](const fs::path& a) { EXPECT_EQ(leer(a / "valioso"), "no tocar"); }, false},
        {"bloqueo FIFO",
         [](const fs::path& c, const fs::path&) {
             fs::create_directories(c);
             ASSERT_EQ(::mkfifo((c / "agente.lock").c_str(), 0600), 0);
         },
         [](const fs::path&) {}, false},
        {"carpeta enlazada a otra",
         [&](const fs::path& c, const fs::path& a) {
             fs::create_directories(c.parent_path());
             fs::create_directories(a / "otra");
             ::chmod((a / "otra").c_str(), 0755);
             fs::create_directory_symlink(a / "otra", c);
         },
         [&](const fs::path& a) {
             EXPECT_EQ(modo(a / "otra"), 0755u);
             EXPECT_FALSE(fs::exists(a / "otra/agente.lock"));
         },
         true},
        {"carpeta enlazada a nada",
         [](const fs::path& c, const fs::path& a) {
             fs::create_directories(c.parent_path());
             fs::create_directory_symlink(a / "falta", c);
         },
         [](const fs::path& a) { EXPECT_FALSE(fs::exists(a / "falta")); }, true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        CarpetaTemporal tmp;
        auto configuracion = configuracionDePrueba(tmp);
        const fs::path carpeta = rutaCarpetaAgente(configuracion);
        const fs::path afuera = tmp.ruta() / "afuera";
        fs::create_directories(afuera);
        caso.preparar(carpeta, afuera);

        if (caso.carpetaEnlazada) {
            try {
                carpeta_agente(configuracion);
                ADD_FAILURE() << "la carpeta enlazada fue aceptada";
            } catch (const Fallo& f) {
                EXPECT_EQ(std::string(f.what()), "La carpeta de datos es un enlace simbólico: " + carpeta.string());
            }
        }
        EXPECT_EQ(agenteConLimite(*configuracion.home, 10s), 1);
        caso.comprobar(afuera);
    }
}

// ---------------------------------------------------------------- scan

// FIFOs, links and folders named like state files are skipped: none of them
// may stop the loop, nor lead it out of the data folder.
TEST(AgenteEscaneo, SoloArchivosRegulares) {
    CarpetaTemporal tmp;
    auto configuracion = configuracionDePrueba(tmp);
    const auto carpeta = carpeta_agente(configuracion);
    const auto ruta = escribirRuta({std::string(64, '1'), "A"});
    escribir(carpeta + "/bueno.ruta", ruta);
    escribir(tmp / "afuera.ruta", escribirRuta({std::string(64, '2'), "Afuera"}));
    ASSERT_EQ(::mkfifo((carpeta + "/tubo.alta").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((carpeta + "/tubo.ruta").c_str(), 0600), 0);
    fs::create_symlink(tmp / "afuera.ruta", carpeta + "/enlace.ruta");
    fs::create_directory(carpeta + "/carpeta.alta");

    std::vector<std::string> iniciados;
    std::mutex m;
    const CuerpoTrabajador cuerpo = [&](const Configuracion&, const Ruta& r, const std::string& rutaRuta,
                                        const std::string&) {
        std::lock_guard<std::mutex> b(m);
        iniciados.push_back(fs::path(rutaRuta).filename().string() + "=" + r.impresora);
    };
    TablaTrabajadores tabla;
    auto escaneo = std::async(std::launch::async, [&] { escanear(configuracion, carpeta, tabla, cuerpo); });
    const bool termino = escaneo.wait_for(10s) == std::future_status::ready;
    // Free a blocked reader so the test can end.
    while (escaneo.wait_for(100ms) != std::future_status::ready) {
        for (const char* f : {"/tubo.alta", "/tubo.ruta"}) {
            const int fd = ::open((carpeta + f).c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    escaneo.get();
    EXPECT_TRUE(termino) << "el escaneo quedó detenido en un FIFO";
    for (int i = 0; i < 500 && (tabla.recoger(), tabla.cantidad() > 0); ++i) std::this_thread::sleep_for(10ms);
    std::lock_guard<std::mutex> b(m);
    EXPECT_EQ(iniciados, (std::vector<std::string>{"bueno.ruta=A"}));
}

// Workers that end only when the test lets them.
class TrabajadoresDePrueba {
public:
    CuerpoTrabajador cuerpo() {
        return [this](const Configuracion&, const Ruta& ruta, const std::string& rutaRuta, const std::string&) {
            std::unique_lock<std::mutex> b(_mutex);
            _iniciados.push_back(fs::path(rutaRuta).filename().string() + "=" + ruta.impresora);
            _cambio.wait(b, [&] { return _liberados.count(rutaRuta) > 0; });
            _liberados.erase(rutaRuta);
            _terminados.insert(rutaRuta);
            _cambio.notify_all();
        };
    }
    void liberar(const std::string& rutaRuta) {
        std::unique_lock<std::mutex> b(_mutex);
        _liberados.insert(rutaRuta);
        _cambio.notify_all();
        _cambio.wait_for(b, 10s, [&] { return _terminados.count(rutaRuta) > 0; });
        _terminados.erase(rutaRuta);
    }
    // Names started since the last call, sorted.
    std::vector<std::string> iniciados() {
        std::lock_guard<std::mutex> b(_mutex);
        auto r = std::move(_iniciados);
        _iniciados.clear();
        std::sort(r.begin(), r.end());
        return r;
    }

private:
    std::mutex _mutex;
    std::condition_variable _cambio;
    std::vector<std::string> _iniciados;
    std::set<std::string> _liberados, _terminados;
};

TEST(AgenteEscaneo, UnTrabajadorPorRutaYAltasReintentadas) {
    CarpetaTemporal tmp;
    auto configuracion = configuracionDePrueba(tmp);
    BackofficePrueba bo;
    auto impresion = quindora::prueba::rutasImpresion(bo);
    bo.iniciar();
    configuracion.baseBackoffice = bo.url("/pos/impresion");
    configuracion.archivoCA = bo.rutaCA().string();
    const auto carpeta = carpeta_agente(configuracion);
    const auto ruta = [&](const std::string& impresora) { return escribirRuta({std::string(64, '1'), impresora}); };

    escribir(carpeta + "/a.ruta", ruta("A"));
    escribir(carpeta + "/b.RUTA", ruta("B"));
    escribir(carpeta + "/c.d.ruta", ruta("C"));
    escribir(carpeta + "/.ruta", ruta("punto"));
    escribir(carpeta + "/e.ruta", "{\"clave\":");
    escribir(carpeta + "/f.ruta.tmp", ruta("F"));
    escribir(carpeta + "/sin-extension", ruta("G"));
    escribir(carpeta + "/x.acuse", ruta("X"));
    escribir(carpeta + "/.tmpAb12Cd", ruta("T"));
    fs::create_directory(carpeta + "/dir.ruta");
    Alta alta;
    alta.invitacion = invitacion;
    alta.ruta = {std::string(64, '2'), "Nueva"};
    bo.fallar("POST", "/pos/impresion/vincular", Respuesta::error(503, "ocupado"));
    escribir(carpeta + "/n.alta", escribirAlta(alta));
    escribir(carpeta + "/malo.alta", "[]");

    TrabajadoresDePrueba trabajadores;
    TablaTrabajadores tabla;
    // A body that returned marks its thread finished a moment later.
    const auto recogerHasta = [&](std::size_t n) {
        for (int i = 0; i < 500 && (tabla.recoger(), tabla.cantidad() > n); ++i) std::this_thread::sleep_for(10ms);
    };
    escanear(configuracion, carpeta, tabla, trabajadores.cuerpo());
    auto iniciados = trabajadores.iniciados();
    // The workers' bodies run on their own threads: wait for both.
    for (int i = 0; i < 500 && iniciados.size() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
        const auto mas = trabajadores.iniciados();
        iniciados.insert(iniciados.end(), mas.begin(), mas.end());
    }
    std::sort(iniciados.begin(), iniciados.end());
    EXPECT_EQ(iniciados, (std::vector<std::string>{"a.ruta=A", "c.d.ruta=C"}));
    EXPECT_EQ(tabla.cantidad(), 2u);
    // The pending link was tried once and stays.
    EXPECT_EQ(bo.registro("POST", "/pos/impresion/vincular").size(), 1u);
    EXPECT_TRUE(fs::exists(carpeta + "/n.alta"));

    // Next scan: running workers are left alone; the link goes through now.
    escribir(carpeta + "/e.ruta", ruta("E"));
    escanear(configuracion, carpeta, tabla, trabajadores.cuerpo());
    EXPECT_EQ(bo.registro("POST", "/pos/impresion/vincular").size(), 2u);
    EXPECT_FALSE(fs::exists(carpeta + "/n.alta"));
    EXPECT_EQ(leer(carpeta + "/n.ruta"), escribirRuta(alta.ruta));
    escanear(configuracion, carpeta, tabla, trabajadores.cuerpo());
    for (int i = 0; i < 500 && tabla.cantidad() < 4; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(tabla.cantidad(), 4u);
    EXPECT_EQ(bo.registro("POST", "/pos/impresion/vincular").size(), 2u);

    // A finished worker is dropped and started again while its .ruta exists;
    // one whose .ruta is gone is not.
    trabajadores.iniciados();
    trabajadores.liberar(carpeta + "/a.ruta");
    fs::remove(carpeta + "/c.d.ruta");
    trabajadores.liberar(carpeta + "/c.d.ruta");
    recogerHasta(2);
    EXPECT_EQ(tabla.cantidad(), 2u);
    escanear(configuracion, carpeta, tabla, trabajadores.cuerpo());
    EXPECT_EQ(tabla.cantidad(), 3u);
    EXPECT_TRUE(tabla.tiene(carpeta + "/a.ruta"));
    EXPECT_FALSE(tabla.tiene(carpeta + "/c.d.ruta"));

    for (const char* r : {"/a.ruta", "/e.ruta", "/n.ruta"}) trabajadores.liberar(carpeta + r);
    recogerHasta(0);
    EXPECT_EQ(tabla.cantidad(), 0u);

    // A folder that cannot be listed ends the agent.
    EXPECT_THROW(escanear(configuracion, carpeta + "/no-existe", tabla, trabajadores.cuerpo()), Fallo);
}

// ---------------------------------------------------------------- whole runs

class AgenteCompleto : public ::testing::Test {
protected:
    void SetUp() override {
        cups.agregarCola("Caja");
        bo.iniciar();
        configuracion.baseBackoffice = bo.url("/pos/impresion");
        configuracion.archivoCA = bo.rutaCA().string();
        configuracion.origenNotificacion = bo.url("");
        configuracion.entorno = conVariable(cups.entorno(), "HOME", *configuracion.home);
        configuracion.lpstat = "/usr/bin/lpstat";
        configuracion.lp = "/usr/bin/lp";
        registro = tmp / "agente.log";
    }

    // Documents in CUPS that carry the text.
    std::size_t impresos(const std::vector<std::string>& documentos, const std::string& texto) const {
        return static_cast<std::size_t>(std::count_if(documentos.begin(), documentos.end(), [&](const std::string& d) {
            return d.find(texto) != std::string::npos;
        }));
    }

    CupsPrivado cups;
    CarpetaTemporal tmp;
    Configuracion configuracion = configuracionDePrueba(tmp);
    BackofficePrueba bo;
    std::shared_ptr<ImpresionPrueba> impresion = quindora::prueba::rutasImpresion(bo);
    std::string registro;
};

TEST_F(AgenteCompleto, VinculoTrabajadorYTresTrabajosImpresos) {
    // The first attempt fails: the link is left to the agent.
    bo.fallar("POST", "/pos/impresion/vincular", Respuesta::error(503, "ocupado"));
    EXPECT_THROW(vincular_impresora(configuracion, invitacion, "Caja"), Fallo);
    const auto carpeta = rutaCarpetaAgente(configuracion);
    ASSERT_EQ(conExtension(carpeta, ".alta").size(), 1u);

    AgenteEnMarcha agente(configuracion, configuracion.entorno, registro);
    // The back office notes the key once it has answered the retried link.
    for (int i = 0; i < 2000 && conExtension(carpeta, ".ruta").empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(bo.registro("POST", "/pos/impresion/vincular").size(), 2u);
    ASSERT_EQ(impresion->claves().size(), 1u);
    const auto clave = impresion->claves()[0];
    // The worker starts at this scan or the next one, and subscribes.
    ASSERT_TRUE(impresion->flujo(clave)->esperarOyentes(1, 20s)) << leer(registro);
    EXPECT_TRUE(conExtension(carpeta, ".alta").empty());
    EXPECT_EQ(conExtension(carpeta, ".ruta").size(), 1u);

    // A second agent of the same user ends at once with 0; the first runs on.
    const auto segundo = correrAgente({"--agente"}, "", configuracion.entorno);
    EXPECT_EQ(segundo.estado, 0);
    EXPECT_EQ(segundo.salida, "");
    EXPECT_EQ(segundo.error, "");
    EXPECT_FALSE(agente.terminado());
    EXPECT_EQ(titularesBloqueo(configuracion), (std::vector<int>{agente.pid()}));

    const std::vector<std::string> textos = {"Mesa 4\nCaf\xC3\xA9 x2\n", "Retiro 12\r\n", "Cocina \xC2\xB7 \xC3\x91" "and\xC3\xBA\n"};
    for (int i = 0; i < 3; ++i)
        impresion->agregarTrabajo(clave, textoUuid(uuidAleatorio()), textos[i]);
    ASSERT_TRUE(impresion->esperarAcuses(clave, 3, 30s)) << leer(registro);

    // The last acknowledgement's files go once its answer is in; on a loaded
    // machine the agent may take a while to be scheduled (bounded like the
    // waits above, not at 5 s).
    const auto asentado = [&] {
        return conExtension(carpeta, ".acuse").empty() && conExtension(carpeta, ".trabajo").empty();
    };
    for (int i = 0; i < 3000 && !asentado(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(asentado()) << leer(registro);
    EXPECT_EQ(cups.documentos(), textos);
    for (const auto& t : impresion->trabajos(clave)) {
        EXPECT_EQ(t.estado, "enviado");
        EXPECT_EQ(t.entregas, 1);
        EXPECT_EQ(t.acuses, 1);
    }
    // Settled: only the link and the lock stay.
    std::vector<std::string> nombres;
    for (const auto& e : fs::directory_iterator(carpeta)) nombres.push_back(e.path().extension().string());
    std::sort(nombres.begin(), nombres.end());
    EXPECT_EQ(nombres, (std::vector<std::string>{".lock", ".ruta"}));
    EXPECT_FALSE(agente.terminado());
}

// The agent is killed with SIGKILL at random moments while jobs arrive and is
// started again each time. No job may print twice, none may be lost, and every
// one ends acknowledged.
TEST_F(AgenteCompleto, KillNueveNoImprimeDosVecesNiPierdeTrabajos) {
    const std::string clave = std::string(64, 'd');
    impresion->agregarImpresora(clave);
    const auto carpeta = carpeta_agente(configuracion);
    escribir(carpeta + "/5f0c6a52-1b7e-4d1e-8f43-0d2a7c9b1e11.ruta", escribirRuta({clave, "Caja"}));

    const auto semilla = std::random_device{}();
    RecordProperty("semilla", std::to_string(semilla));
    SCOPED_TRACE("semilla " + std::to_string(semilla));
    std::mt19937 azar(semilla);

    constexpr int total = 100;
    std::vector<std::string> ids;
    for (int i = 0; i < total; ++i) ids.push_back(textoUuid(uuidAleatorio()));
    std::atomic<bool> agregados{false};
    std::thread productor([&, semillaProductor = azar()] {
        std::mt19937 r(semillaProductor);
        for (int i = 0; i < total; ++i) {
            impresion->agregarTrabajo(clave, ids[i], "Trabajo " + ids[i] + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 80)(r)));
        }
        agregados = true;
    });

    const auto acusados = [&] {
        const auto trabajos = impresion->trabajos(clave);
        return std::count_if(trabajos.begin(), trabajos.end(), [](const auto& t) { return t.estado.has_value(); });
    };
    // Kills while jobs arrive and while they are processed, bounded in time.
    int cortes = 0;
    const auto limiteCortes = std::chrono::steady_clock::now() + 30s;
    while ((!agregados || cortes < 10 || acusados() < total * 3 / 4) &&
           std::chrono::steady_clock::now() < limiteCortes) {
        AgenteEnMarcha agente(configuracion, configuracion.entorno, registro);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 1200)(azar)));
        agente.matar();
        ++cortes;
    }
    productor.join();
    AgenteEnMarcha final(configuracion, configuracion.entorno, registro);
    const auto inicioFinal = std::chrono::steady_clock::now();
    // What the kills left can be most of the jobs, each spawning the print
    // tools and syncing its files, which takes long on a loaded machine: the
    // agent fails only when 30 s pass without a new acknowledgement.
    while (acusados() < total)
        ASSERT_TRUE(impresion->esperarAcuses(clave, static_cast<std::size_t>(acusados()) + 1, 30s)) << leer(registro);
    // The last acknowledgement's file goes once its answer is in (bounded
    // like the waits above: a loaded machine may schedule the agent late).
    for (int i = 0; i < 3000 && !conExtension(carpeta, ".acuse").empty(); ++i) std::this_thread::sleep_for(10ms);
    // The running agent has this server in its environment: the count below sees what it must.
    EXPECT_GE(cups.herramientasEnCurso(), 1u);
    final.matar();
    RecordProperty("ms_final", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - inicioFinal).count()));

    // Print tools a kill left behind may still be handing in their document.
    for (int i = 0; i < 3000 && cups.herramientasEnCurso() > 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(cups.herramientasEnCurso(), 0u);
    const auto documentos = cups.documentos();

    EXPECT_GE(cortes, 10);
    int enviados = 0;
    for (const auto& t : impresion->trabajos(clave)) {
        SCOPED_TRACE(t.id);
        ASSERT_TRUE(t.estado);
        const auto veces = impresos(documentos, t.id);
        EXPECT_LE(veces, 1u);
        // "enviado" is only ever reported for a job the queue accepted.
        if (*t.estado == "enviado") {
            EXPECT_EQ(veces, 1u);
            ++enviados;
        }
    }
    EXPECT_LE(documentos.size(), static_cast<std::size_t>(total));
    EXPECT_TRUE(conExtension(carpeta, ".acuse").empty());
    RecordProperty("cortes", cortes);
    RecordProperty("enviados", enviados);
    // A kill interrupts at most the one job being printed at that moment.
    EXPECT_LE(total - enviados, cortes);
}

}  // namespace
}  // namespace quindora::prueba_agente
