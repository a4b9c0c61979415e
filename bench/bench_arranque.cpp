// Start-up of the real register: the host binary of this build is started
// against the test back office (in this process) with a prepared home folder:
// the credential of a linked device in the Secret Service of the session, an
// open shift, and a local catalog of 100,000 presentations at the back
// office's revision (written by a first, unmeasured launch that downloads
// and applies it, as a register in use has).
//
// Figures, per launch:
//   pin_ms    process start → the device read answered ("equipo"), after
//             which the PIN screen is built; the seller's typing is not
//             counted;
//   venta_ms  pin_ms + PIN confirmed (Enter sent) → the sale screen's first
//             request;
//   rss_MB    resident memory 1 s after the sale screen appeared.
// Markers are the back office's own request log: nothing in the app exists
// for this benchmark. The PIN is typed with xdotool, so the run needs an X
// display (Xvfb) and a D-Bus session with an unlocked Secret Service:
// bench/arranque sets all of that up and configures the build this needs
// (every built-in host at the local back office, its CA trusted).
#include "backoffice_prueba.h"
#include "configuracion.h"
#include "nucleo/almacen_seguro.h"
#include "generador_catalogo.h"
#include "rutas_caja.h"
#include "rutas_catalogo.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quindora;
using namespace quindora::prueba;
namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* pinAna = "111111";  // the demo business's first seller, who may open shifts

double ms(Reloj::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::optional<int> puertoConfigurado() {
    const std::string host = configuracion::hostBackoffice;
    const auto dos = host.rfind(':');
    if (host.rfind("127.0.0.1:", 0) != 0 || dos == std::string::npos) return std::nullopt;
    const int puerto = std::atoi(host.c_str() + dos + 1);
    if (puerto <= 9 || std::string(configuracion::caExtra).empty()) return std::nullopt;
    return puerto;
}

// Keychain write through the app's own store, with the loop spun here
// (a benchmark, not product code).
void guardarEnLlavero(const QString& clave, const QString& valor) {
    bool listo = false;
    std::exception_ptr error;
    auto tarea = [&]() -> QCoro::Task<> {
        try {
            AlmacenLlavero almacen;
            co_await almacen.escribir(clave, valor);
        } catch (...) {
            error = std::current_exception();
        }
        listo = true;
    };
    auto t = tarea();
    const auto limite = Reloj::now() + 30s;
    while (!listo && Reloj::now() < limite) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (error) std::rethrow_exception(error);
    if (!listo) throw std::runtime_error("el llavero no respondió");
}

std::size_t rssKb(qint64 pid) {
    std::ifstream estado("/proc/" + std::to_string(pid) + "/status");
    std::string linea;
    while (std::getline(estado, linea))
        if (linea.rfind("VmRSS:", 0) == 0) return std::strtoull(linea.c_str() + 6, nullptr, 10);
    return 0;
}

struct Medida {
    double pin = 0, venta = 0, rss = 0;
};

class Entorno {
public:
    explicit Entorno(int puerto)
        : _backoffice(fs::path(configuracion::caExtra).parent_path()) {
        // Registered first, so these routes answer before the demo's own.
        _negocio = std::make_unique<NegocioCaja>(registrarRutasCaja(_backoffice));
        _catalogo = CatalogoPrueba::instalar(_backoffice);
        _catalogo->publicar(1, pruebas::generarProductos({}));
        _backoffice.canal(CatalogoPrueba::rutaAvisos(_catalogo->canal()));
        _backoffice.canal(CatalogoPrueba::rutaAvisos(_catalogo->canalPunto()));
        registrarTodasLasRutas(_backoffice);
        _backoffice.iniciarEn(puerto);
        _negocio->abrirTurno("turno-arranque", 50000);

        if (!_carpeta.isValid()) throw std::runtime_error("sin carpeta temporal");
        _home = _carpeta.path() + QStringLiteral("/home");
        fs::create_directories(_home.toStdString());
        guardarEnLlavero(QStringLiteral("__Host-quindora-equipo"),
                         QString::fromStdString(_negocio->equipoVinculado()));
    }

    // The first launch downloads and applies the catalog: it prepares the home.
    void preparar() {
        const auto m = lanzar(std::chrono::minutes(5));
        std::fprintf(stderr, "primer arranque (descarga y aplica el catálogo): PIN %.0f ms, venta %.0f ms\n", m.pin,
                     m.venta);
        for (const auto& p : _ultimoRegistro)
            std::fprintf(stderr, "  %s %s\n", p.metodo.c_str(), p.ruta.c_str());
    }

    Medida lanzar(Reloj::duration limiteVenta = 60s) {
        _backoffice.limpiarRegistro();
        QProcess app;
        auto variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QStringLiteral("HOME"), _home);
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            variables.remove(QString::fromLatin1(v));
        variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setProcessEnvironment(variables);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.setProgram(QString::fromUtf8(QUINDORA_PROGRAMA));
        const auto inicio = Reloj::now();
        app.start();
        if (!app.waitForStarted(10000)) throw std::runtime_error("no arrancó Quindora POS");
        struct Terminar {
            QProcess& p;
            ~Terminar() {
                p.terminate();
                if (!p.waitForFinished(10000)) {
                    p.kill();
                    p.waitForFinished(5000);
                }
            }
        } terminar{app};

        if (!_backoffice.esperarPeticiones("GET", "/pos/equipo", 1, 30s))
            throw std::runtime_error("la caja no leyó el equipo");
        const auto pin = Reloj::now();
        // Give the screen time to take the keys; this wait is not counted.
        std::this_thread::sleep_for(500ms);
        const auto pid = QString::number(app.processId());
        QProcess teclado;
        QStringList argumentos{QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--pid"), pid,
                       QStringLiteral("--name"), QStringLiteral("^Quindora POS$"), QStringLiteral("windowfocus"),
                       QStringLiteral("--sync"), QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("10")};
        // Keys by name: "type" remaps a spare key code, and a key sent while the app
        // reloads its keyboard map is lost.
        for (const char* d = pinAna; *d; ++d) argumentos << QString(QLatin1Char(*d));
        argumentos << QStringLiteral("Return");
        teclado.start(QStringLiteral("xdotool"), argumentos);
        if (!teclado.waitForFinished(20000) || teclado.exitCode() != 0)
            throw std::runtime_error("xdotool no pudo escribir el PIN");
        const auto enter = Reloj::now();
        const auto primeraDeVenta = [](const Peticion& p) { return esDeVenta(p); };
        if (!_backoffice.esperarPeticiones(primeraDeVenta, 1,
                                           std::chrono::duration_cast<Milisegundos>(limiteVenta)))
            throw std::runtime_error("la pantalla de venta no apareció");
        const auto venta = Reloj::now();
        std::this_thread::sleep_for(1s);
        Medida m;
        m.pin = ms(pin - inicio);
        m.venta = m.pin + ms(venta - enter);
        m.rss = double(rssKb(app.processId())) / 1024.0;
        _ultimoRegistro = _backoffice.registro();
        return m;
    }

    // A measured launch must find its catalog at the back office's revision.
    bool descargoCatalogo() const {
        for (const auto& p : _ultimoRegistro)
            if (p.ruta == "/pos/catalogo/paquete") return true;
        return false;
    }

    static bool esDeVenta(const Peticion& p);

private:
    BackofficePrueba _backoffice;
    std::unique_ptr<NegocioCaja> _negocio;
    std::shared_ptr<CatalogoPrueba> _catalogo;
    QTemporaryDir _carpeta;
    QString _home;
    std::vector<Peticion> _ultimoRegistro;
};

// The sale screen reads the shift's pending work as soon as it has read its
// cart: its first request.
bool Entorno::esDeVenta(const Peticion& p) {
    const std::string fin = "/pendientes";
    return p.metodo == "GET" && p.ruta.rfind("/pos/turnos/", 0) == 0 && p.ruta.size() > fin.size() &&
           p.ruta.compare(p.ruta.size() - fin.size(), fin.size(), fin) == 0;
}

Entorno* entorno = nullptr;

void BM_Arranque(benchmark::State& estado) {
    Medida m;
    for (auto _ : estado) {
        m = entorno->lanzar();
        if (entorno->descargoCatalogo()) {
            estado.SkipWithError("the prepared catalog was not current: it was downloaded again");
            return;
        }
        estado.SetIterationTime(m.venta / 1000.0);
    }
    estado.counters["pin_ms"] = m.pin;
    estado.counters["venta_ms"] = m.venta;
    estado.counters["rss_MB"] = m.rss;
}
BENCHMARK(BM_Arranque)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication aplicacion(argc, argv);
    const auto puerto = puertoConfigurado();
    if (!puerto) {
        std::fputs("bench_arranque necesita una compilación con el back office de prueba en un puerto fijo: "
                   "usa bench/arranque.\n",
                   stderr);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    try {
        Entorno e(*puerto);
        entorno = &e;
        e.preparar();
        benchmark::RunSpecifiedBenchmarks();
        entorno = nullptr;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_arranque: %s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
