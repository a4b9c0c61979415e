// Scan → line shown in the cart on the real sale screen, over a local catalog
// of 100,000 presentations (50,000 products) in a real SQLite file. Each
// measurement starts when the reader delivers a code (the scanner's burst has
// ended) and stops when the cart row shows the new quantity and the events
// that follow (layout, paint requests) have run. Included: the code lookup,
// the line added, the cart written to the keychain (the in-memory store, so
// the system keychain's own latency is not part of the figure), the row
// rebuild and the page-0 search that ends every batch. 1,000 scans over 50
// codes, so the cart holds up to 50 lines. The same with the system keychain
// and a burst of five codes are measured below.
#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "catalogo/catalogo_sqlite.h"
#include "diseno/navegador_pos.h"
#include "catalogo/paquete_catalogo.h"
#include "carpeta_temporal.h"
#include "generador_catalogo.h"
#include "venta/linea_carrito.h"
#include "turno/turno.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using namespace quindora;
using namespace quindora::pruebas;
namespace fs = std::filesystem;

// The catalog synchronisation's local side, answered by the real database.
class CatalogoLocal : public ServicioCatalogo {
public:
    explicit CatalogoLocal(CatalogoSqlite& base) : _base(base) {}
    bool sesionActiva() const override { return true; }
    bool catalogoListo() const override { return true; }
    QCoro::Task<> iniciar(QString) override { co_return; }
    void cerrar() override {}
    QCoro::Task<Json> buscar(QString referencia) override {
        Json r = _base.buscar(referencia);
        co_return r;
    }
    QCoro::Task<Json> modificadores(QString productoId) override {
        Json r = _base.modificadores(productoId.toStdString());
        co_return r;
    }

private:
    CatalogoSqlite& _base;
};

// The system keychain (Secret Service here), counting its writes.
class LlaveroContado : public AlmacenSeguro {
public:
    QCoro::Task<std::optional<QString>> leer(QString clave) override { return _llavero.leer(std::move(clave)); }
    QCoro::Task<> borrar(QString clave) override { return _llavero.borrar(std::move(clave)); }
    QCoro::Task<> escribir(QString clave, QString valor) override {
        auto tarea = _llavero.escribir(std::move(clave), std::move(valor));
        co_await std::move(tarea);
        ++_escrituras;
    }
    int escrituras() const { return _escrituras; }

private:
    AlmacenLlavero _llavero{QStringLiteral("Quindora Caja (bench)")};
    int _escrituras = 0;
};

struct Entorno {
    CarpetaTemporal carpeta{"bench-turno"};  // first in, last out: the catalog file lives in it
    std::unique_ptr<CatalogoSqlite> base;
    std::vector<QString> codigos;
    std::shared_ptr<AlmacenMemoria> memoria = std::make_shared<AlmacenMemoria>();
    std::shared_ptr<LlaveroContado> llavero;
    std::shared_ptr<AlmacenSeguro> almacen;
    std::unique_ptr<ApiCaja> api;
    std::unique_ptr<QWidget> raiz;
    TurnoCaja* pantalla = nullptr;

    int escrituras() const { return llavero ? llavero->escrituras() : memoria->escrituras(); }

    explicit Entorno(bool llaveroReal) {
        if (llaveroReal) llavero = std::make_shared<LlaveroContado>();
        almacen = llaveroReal ? std::static_pointer_cast<AlmacenSeguro>(llavero) : memoria;
        const JsonOrdenado estado = estadoCatalogo("cat-1", 1);
        const JsonOrdenado productos = generarProductos();
        const fs::path ruta = carpeta.ruta() / "catalogo.sqlite";
        CatalogoSqlite(ruta).cerrar();
        aplicarCatalogo(ruta, estado, 0, armarPaquete(contenidoPaquete(estado, 0, productos)));
        base = std::make_unique<CatalogoSqlite>(ruta);
        for (const auto& c : codigosPresentaciones(productos, 50)) codigos.push_back(QString::fromStdString(c));

        api = std::make_unique<ApiCaja>(OpcionesApiCaja{
            .base = QUrl(QStringLiteral("https://127.0.0.1:9/pos/")),
            .almacen = almacen,
            .fabricaCatalogo = [this](ObtenerCatalogo, FalloCatalogo) -> std::unique_ptr<ServicioCatalogo> {
                return std::make_unique<CatalogoLocal>(*base);
            },
        });
        api->catalogo();
        api->setOperador(QStringLiteral("v-1"));

        raiz = std::make_unique<QWidget>();
        raiz->resize(1024, 720);
        auto* caja = new QVBoxLayout(raiz.get());
        caja->setContentsMargins(0, 0, 0, 0);
        new NavegadorPOS(raiz.get());
        ParametrosTurnoCaja p;
        p.api = api.get();
        p.sesion = {{"turno", {{"id", "t-1"}}}, {"vendedorId", "v-1"}, {"vendedor", "Ana"}, {"punto", "Caja 1"}};
        p.salir = []() -> QCoro::Task<> { co_return; };
        p.alCerrarTurno = []() -> QCoro::Task<> { co_return; };
        p.abrirImpresoras = []() -> QCoro::Task<> { co_return; };
        pantalla = new TurnoCaja(std::move(p), almacen);
        caja->addWidget(pantalla);
        raiz->show();
        esperar([&] { return pantalla->controlador().listo() && !pantalla->controlador().ocupado(); });
    }

    ~Entorno() {
        raiz.reset();
        api.reset();
        base.reset();
    }

    static void esperar(const std::function<bool()>& condicion) {
        QElapsedTimer reloj;
        reloj.start();
        while (!condicion()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (reloj.elapsed() > 30'000) std::abort();
        }
    }
};

bool sinLlavero(benchmark::State& state, bool llaveroReal) {
    if (!llaveroReal || !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
    state.SkipWithError("no Secret Service session (run under dbus-run-session and scripts/con-llavero)");
    return true;
}

void medirEscaneos(benchmark::State& state, bool llaveroReal) {
    if (sinLlavero(state, llaveroReal)) return;
    Entorno e(llaveroReal);
    auto& c = e.pantalla->controlador();
    std::vector<double> tiempos;
    std::vector<double> filas;  // until the rebuild that shows the line, before the batch's page-0 search
    std::size_t i = 0;
    int escrituras = 0;
    std::chrono::steady_clock::time_point inicio;
    std::optional<double> fila;
    QObject::connect(&c, &ControladorTurnoCaja::cambio, [&] {
        if (!fila && e.escrituras() > escrituras)
            fila = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
    });
    for (auto _ : state) {
        const QString codigo = e.codigos[i++ % e.codigos.size()];
        escrituras = e.escrituras();
        fila.reset();
        inicio = std::chrono::steady_clock::now();
        c.encolarLectura(codigo, false);
        Entorno::esperar([&] { return !c.procesando() && !c.ocupado() && e.escrituras() > escrituras; });
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
        state.SetIterationTime(ms / 1000.0);
        tiempos.push_back(ms);
        filas.push_back(fila.value_or(ms));
    }
    if (!c.rechazadas().empty()) state.SkipWithError("some codes were not found");
    auto percentil = [](std::vector<double> v, double p) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
    };
    state.counters["mediana_ms"] = percentil(tiempos, 0.5);
    state.counters["p95_ms"] = percentil(tiempos, 0.95);
    state.counters["max_ms"] = percentil(tiempos, 1.0);
    state.counters["fila_mediana_ms"] = percentil(filas, 0.5);
    state.counters["fila_p95_ms"] = percentil(filas, 0.95);
    state.counters["lineas"] = static_cast<double>(c.venta().lineas.size());
    state.counters["filas"] = static_cast<double>(e.pantalla->filas().size());
}
void BM_EscaneoHastaLineaEnCarrito(benchmark::State& state) { medirEscaneos(state, false); }

// The same with the system keychain (run under a Secret Service, e.g.
// scripts/con-llavero): its write is most of the time to the line.
void BM_EscaneoLlaveroDelSistema(benchmark::State& state) { medirEscaneos(state, true); }

// A burst: five codes arrive while the first is being resolved; they are
// written together. Time until all lines show and the screen settles.
void BM_RafagaDeCinco(benchmark::State& state) {
    if (sinLlavero(state, state.range(0) != 0)) return;
    Entorno e(state.range(0) != 0);
    auto& c = e.pantalla->controlador();
    std::vector<double> tiempos;
    std::size_t i = 0;
    for (auto _ : state) {
        const int escrituras = e.escrituras();
        const auto lineas = c.venta().lineas.size();
        const auto inicio = std::chrono::steady_clock::now();
        for (int k = 0; k < 5; ++k) c.encolarLectura(e.codigos[(i++ * 7) % e.codigos.size()], false);
        Entorno::esperar([&] { return !c.procesando() && !c.ocupado() && e.escrituras() > escrituras; });
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
        state.SetIterationTime(ms / 1000.0);
        tiempos.push_back(ms);
        state.counters["escrituras_por_rafaga"] = static_cast<double>(e.escrituras() - escrituras);
        benchmark::DoNotOptimize(lineas);
    }
    std::sort(tiempos.begin(), tiempos.end());
    state.counters["mediana_ms"] = tiempos[tiempos.size() / 2];
    state.counters["p95_ms"] = tiempos[std::min(tiempos.size() - 1, tiempos.size() * 95 / 100)];
}

BENCHMARK(BM_EscaneoHastaLineaEnCarrito)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscaneoLlaveroDelSistema)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RafagaDeCinco)->Arg(0)->Arg(1)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication aplicacion(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
