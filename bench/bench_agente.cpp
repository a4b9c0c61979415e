// Print agent: resident memory and CPU of an idle background agent with two
// linked printers, and the time from a pushed revision to the job reaching
// CUPS. The agent runs as its own process (the test build, pointed at the
// local test back office); CUPS is a private cupsd. Run from a Release build:
//   bench_agente --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "apoyo.h"
#include "backoffice_prueba.h"
#include "carpeta_agente.h"
#include "impresion_sistema.h"
#include "registros.h"
#include "rutas_impresion.h"

namespace {

namespace fs = std::filesystem;
using namespace quindora::impresion;
using namespace quindora::prueba_agente;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

// Two distinct 64-character keys. The same key is given to the test back office and written in the
// agent's route file, so the two sides must match for a printer's jobs to be found.
const std::string claveCaja = std::string(64, 'a');
const std::string claveCocina = std::string(64, 'b');

// One agent with two linked printers, shared by both benchmarks.
struct Escenario {
    // Declaration order matters. configuracion is built from tmp and impresion from bo, so those
    // come first; agente is last and is therefore destroyed first, while the queues, folder and
    // back office it uses still exist.
    CupsPrivado cups;
    CarpetaTemporal tmp;
    Configuracion configuracion = configuracionDePrueba(tmp);
    quindora::prueba::BackofficePrueba bo;
    std::shared_ptr<quindora::prueba::ImpresionPrueba> impresion = quindora::prueba::rutasImpresion(bo);
    std::unique_ptr<AgenteEnMarcha> agente;

    // The queues and the back office must be running before the configuration is filled in, since
    // bo.url() and cups.entorno() supply its values, and the agent starts last because it is
    // handed that finished configuration.
    Escenario() {
        cups.agregarCola("Caja");
        cups.agregarCola("Cocina");
        bo.iniciar();
        configuracion.baseBackoffice = bo.url("/pos/impresion");
        configuracion.archivoCA = bo.rutaCA().string();
        configuracion.origenNotificacion = bo.url("");
        configuracion.entorno = conVariable(cups.entorno(), "HOME", *configuracion.home);
        const auto carpeta = carpeta_agente(configuracion);
        impresion->agregarImpresora(claveCaja);
        impresion->agregarImpresora(claveCocina);
        // Both route files are in the agent's folder before the process starts, and each ties a
        // printer key to the name of a queue created above.
        escribir(carpeta + "/11111111-1111-4111-8111-111111111111.ruta", escribirRuta({claveCaja, "Caja"}));
        escribir(carpeta + "/22222222-2222-4222-8222-222222222222.ruta", escribirRuta({claveCocina, "Cocina"}));
        agente = std::make_unique<AgenteEnMarcha>(configuracion, configuracion.entorno, tmp / "agente.log");
        // Waits up to 20 s for one listener on each printer's stream. Without this a revision
        // could be pushed before the agent was there to hear it.
        if (!impresion->flujo(claveCaja)->esperarOyentes(1, 20s) ||
            !impresion->flujo(claveCocina)->esperarOyentes(1, 20s))
            throw std::runtime_error("el agente no abrió sus flujos");
        // The first processing of each worker and the one of each connection.
        bo.esperarPeticiones("POST", "/pos/impresion/siguiente", 4, 20s);
    }
};

// Built on the first call, then shared, so one agent process serves both benchmarks and its
// start-up stays outside their timed loops.
Escenario& escenario() {
    static auto e = std::make_unique<Escenario>();
    return *e;
}

struct Proceso {
    double cpuSegundos = 0;
    long rssKb = 0;
    long maximoKb = 0;
};

// CPU time comes from /proc/<pid>/stat and memory from /proc/<pid>/status. CPU is cumulative since
// the process started, so a caller needs two readings and their difference.
Proceso medir(pid_t pid) {
    Proceso p;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string linea;
    std::getline(stat, linea);
    // Fields after the command name, which may hold spaces: utime is the 14th.
    std::istringstream resto(linea.substr(linea.rfind(')') + 2));
    std::string campo;
    long utime = 0, stime = 0;
    // The text now starts at field 3, so i is the real field number: 14 is user time and 15 system
    // time, both in clock ticks.
    for (int i = 3; i <= 15 && resto >> campo; ++i) {
        if (i == 14) utime = std::stol(campo);
        if (i == 15) stime = std::stol(campo);
    }
    // Ticks become seconds through the system's tick rate: 150 ticks at 100 per second are 1.5 s.
    p.cpuSegundos = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, linea)) {
        // Both labels are six characters long, so substr(6) leaves the padded number; stol skips
        // the blanks and stops before the unit. VmHWM is the peak resident size.
        if (linea.starts_with("VmRSS:")) p.rssKb = std::stol(linea.substr(6));
        if (linea.starts_with("VmHWM:")) p.maximoKb = std::stol(linea.substr(6));
    }
    return p;
}

void BM_AgenteEnReposo(benchmark::State& state) {
    auto& e = escenario();
    // Lets the work of starting up die down, so that it does not count as idle CPU.
    std::this_thread::sleep_for(2s);
    Proceso antes, despues;
    for (auto _ : state) {
        antes = medir(e.agente->pid());
        std::this_thread::sleep_for(60s);
        despues = medir(e.agente->pid());
    }
    state.counters["rss_kB"] = static_cast<double>(despues.rssKb);
    state.counters["rss_max_kB"] = static_cast<double>(despues.maximoKb);
    // Both figures assume the 60 s sleep above, and must change with it. For 0.03 s of CPU they
    // give 30 ms and 0.05 %.
    state.counters["cpu_ms_60s"] = (despues.cpuSegundos - antes.cpuSegundos) * 1000;
    state.counters["cpu_pct"] = (despues.cpuSegundos - antes.cpuSegundos) / 60.0 * 100;
}
// One iteration is fixed because it lasts a minute. Real time is used since this thread sleeps
// through it and its own CPU time would say nothing.
BENCHMARK(BM_AgenteEnReposo)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// CUPS names document files in its spool with a leading "d" and control files with "c", so this
// counts documents. The count covers the jobs of both queues.
std::size_t documentosEnSpool(const std::string& spool) {
    std::size_t n = 0;
    for (const auto& d : fs::directory_iterator(spool)) n += d.path().filename().string().starts_with("d");
    return n;
}

// Works on its own copy, so the caller's order is kept. With an even count it takes the upper
// middle value: of four, the third.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Revision pushed → job document in cupsd's spool. Also the moment the agent
// asked for the job, and, for comparison, the print tools alone (lpstat, then
// lp), which the agent runs for every job.
void BM_RevisionHastaCups(benchmark::State& state) {
    auto& e = escenario();
    const auto spool = fs::path(e.cups.salida("Caja")).parent_path().parent_path() / "spool";
    std::vector<double> hastaCups, hastaPedido;
    int n = 0;
    for (auto _ : state) {
        const auto id = textoUuid(uuidAleatorio());
        // Both baselines are read before the job is added. Read afterwards, a fast job could
        // already be included and the loop below would wait for a change that had already
        // happened.
        const auto antes = documentosEnSpool(spool);
        const auto pedidosAntes = e.bo.registro("POST", "/pos/impresion/siguiente").size();
        const auto inicio = Reloj::now();
        e.impresion->agregarTrabajo(claveCaja, id, "Latencia " + id + "\n");
        bool pedido = false;
        while (documentosEnSpool(spool) == antes) {
            // Records the first moment a new request is seen. If the document is already in the
            // spool when the loop tests, that iteration adds no sample here.
            if (!pedido && e.bo.registro("POST", "/pos/impresion/siguiente").size() > pedidosAntes) {
                pedido = true;
                hastaPedido.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count());
            }
            if (Reloj::now() - inicio > 20s) {
                state.SkipWithError("el trabajo no llegó a CUPS");
                return;
            }
            std::this_thread::sleep_for(200us);
        }
        const auto duracion = std::chrono::duration<double>(Reloj::now() - inicio).count();
        hastaCups.push_back(duracion * 1000);
        state.SetIterationTime(duracion);
        state.PauseTiming();
        // Waits for the running total of acknowledgements, so iteration 3 expects three. The next
        // job then starts with this one finished, and none of the wait enters the manual time set
        // above.
        e.impresion->esperarAcuses(claveCaja, static_cast<std::size_t>(++n), 20s);
        std::this_thread::sleep_for(50ms);
        state.ResumeTiming();
    }
    // Runs after the loop because these prints also leave documents in the shared spool and would
    // upset its count.
    std::vector<double> herramientas;
    for (int i = 0; i < 20; ++i) {
        const auto inicio = Reloj::now();
        imprimir_texto(e.configuracion, "Cocina", "herramientas\n");
        herramientas.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count());
    }
    state.counters["mediana_ms"] = mediana(hastaCups);
    state.counters["p90_ms"] = [&] {
        auto v = hastaCups;
        std::sort(v.begin(), v.end());
        // With 50 samples the index is 50 * 9 / 10 = 45, the 46th smallest.
        return v.empty() ? 0 : v[v.size() * 9 / 10];
    }();
    state.counters["pedido_ms"] = mediana(hastaPedido);
    state.counters["lpstat_lp_ms"] = mediana(herramientas);
}
BENCHMARK(BM_RevisionHastaCups)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
