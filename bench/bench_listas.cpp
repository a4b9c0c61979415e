// Oversized answers on the screens that list them, on Qt's offscreen platform
// against the local test back office over TLS. Each figure runs from the
// request (or, for the document and the PDF, from the answer in hand) until
// the rows are shown and the events that follow (layout, paint) have run.
// "MB" is the resident memory the shown screen added. The answers are far
// larger than what was asked for (pages of 10, 20 or 25) or, where there is
// no page (the floor plan, one document, one PDF), as large as measured in
// the field.
#include "apoyo_qt.h"
#include "backoffice_prueba.h"
#include "cobro/comprobante_vista.h"
#include "cobro/jornada.h"
#include "cobro/muestra.h"
#include "cobro/suspendidas.h"
#include "cobro/suspendidas_vista.h"
#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "diseno/diseno_pos.h"
#include "diseno/navegador_pos.h"
#include "red/servicio_catalogo.h"
#include "restaurante/pantallas_restaurante.h"
#include "restaurante/restaurante.h"
#include "turno/atenciones_salon.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

using namespace quindora;
using namespace quindora::prueba;

void girar() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

double megas(std::int64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// The test back office answering every list with `filas` rows, whatever was asked.
struct Entorno {
    BackofficePrueba bo;
    std::shared_ptr<AlmacenMemoria> almacen = std::make_shared<AlmacenMemoria>();
    std::unique_ptr<ApiCaja> api;
    std::unique_ptr<QWidget> raiz;
    NavegadorPOS* navegador = nullptr;
    int filas = 0;
    int vuelta = 0;  // changes every answer, so a screen never skips an equal one

    Entorno() {
        const auto pagina = [this](const std::function<Json(int)>& fila) {
            Json f = Json::array();
            for (int i = 0; i < filas; ++i) f.push_back(fila(i));
            return Json{{"filas", f}, {"pagina", 0}, {"total", filas + vuelta++ % 2}};
        };
        bo.ruta("GET", "/pos/restaurante/atenciones", [pagina](const Peticion&) {
            return Respuesta::json(200, pagina([](int i) {
                return Json{{"id", "a" + std::to_string(i)}, {"mesa", std::to_string(i)}, {"saldo", 100}};
            }));
        });
        bo.ruta("GET", "/pos/restaurante/plano", [this](const Peticion&) {
            Json mesas = Json::array();
            for (int i = 0; i < filas; ++i)
                mesas.push_back({{"id", "m-" + std::to_string(i)}, {"salonId", "s-1"},
                                 {"nombre", "Mesa " + std::to_string(i)}, {"capacidad", 4}});
            return Respuesta::json(200, {{"salones", Json::array({Json{{"id", "s-1"},
                                                                       {"nombre", "Comedor " + std::to_string(vuelta++)}}})},
                                         {"mesas", mesas}});
        });
        bo.ruta("GET", "/pos/belleza/atenciones", [pagina](const Peticion&) {
            return Respuesta::json(200, pagina([](int i) {
                return Json{{"nombre", "Clienta " + std::to_string(i)}, {"servicio", "Corte"}, {"precio", 15000},
                            {"id", "p-" + std::to_string(i)}, {"versionProducto", 1}};
            }));
        });
        bo.ruta("GET", "/pos/borradores", [pagina](const Peticion&) {
            return Respuesta::json(200, pagina([](int i) {
                Json detalle = {{"id", "b-" + std::to_string(i)}, {"turnoId", "t-1"},
                                {"lineas", Json::array({Json{{"presentacionId", "p-1"}, {"precioUnitario", 1000},
                                                             {"versionProducto", 1}, {"cantidad", 1}}})},
                                {"referencia", "Mesa " + std::to_string(i)}, {"etiquetas", Json::array({"Café"})}};
                return Json{{"detalle", detalle}, {"fecha", "2026-03-14T13:05:00Z"}, {"vendedor", "Ana"}};
            }));
        });
        bo.ruta("GET", "/pos/turnos/t-1/ventas", [pagina](const Peticion&) {
            return Respuesta::json(200, pagina([](int i) {
                return Json{{"id", "doc-" + std::to_string(i)}, {"tipo", "venta"}, {"numero", i}, {"total", 1000}};
            }));
        });
        bo.iniciar();
        api = std::make_unique<ApiCaja>(opcionesPrueba(bo, Reloj::sistema(), almacen,
                                                       [](ObtenerCatalogo, FalloCatalogo) -> std::unique_ptr<ServicioCatalogo> {
                                                           return std::make_unique<CatalogoApagado>();
                                                       }));
        api->setOperador(QStringLiteral("v-ana"));
        raiz = std::make_unique<QWidget>();
        new QVBoxLayout(raiz.get());
        navegador = new NavegadorPOS(raiz.get());
        raiz->resize(1024, 720);
        raiz->show();
        girar();
    }

    static Json sesion() {
        return {{"turno", {{"id", "t-1"}, {"apertura", 1}}}, {"vendedorId", "v-ana"}, {"vendedor", "Ana"},
                {"punto", "Caja 1"}, {"autorizaCaja", true}, {"gestionaTurno", true}, {"gastronomia", true},
                {"belleza", true}, {"medios", Json::array()}};
    }
};

// Made on first use, gone before the application (its widgets need it).
std::unique_ptr<Entorno> elEntorno;
Entorno& entorno() {
    if (!elEntorno) elEntorno = std::make_unique<Entorno>();
    return *elEntorno;
}

// Runs `una` once per iteration: it returns the seconds the screen took.
template <class F>
void medir(benchmark::State& state, F una) {
    const std::int64_t antes = memoriaResidente();
    std::int64_t despues = antes;
    for (auto _ : state) {
        state.SetIterationTime(una(despues));
    }
    state.counters["MB"] = megas(despues - antes);
}

// The restaurant screen in `vista`, reloaded once per iteration.
void pantallaRestaurante(benchmark::State& state, const char* vista, bool reiniciar) {
    auto& e = entorno();
    e.filas = int(state.range(0));
    auto* p = new PantallasRestaurante(RestaurantePOS(e.api.get(), Entorno::sesion()), QString::fromLatin1(vista),
                                       [](AccionRestaurante) {}, []() -> QCoro::Task<> { co_return; }, nullptr,
                                       e.raiz.get());
    e.raiz->layout()->addWidget(p);
    p->show();
    procesarHasta([&] { return !p->controlador().lista().cargando; });
    girar();
    medir(state, [&](std::int64_t& memoria) {
        QElapsedTimer t;
        t.start();
        p->controlador().refrescar(reiniciar);
        procesarHasta([&] { return !p->controlador().lista().cargando; }, std::chrono::minutes(20));
        girar();
        const double s = t.nsecsElapsed() / 1e9;
        memoria = memoriaResidente();
        return s;
    });
    delete p;
    girar();
}

// Take-away and account lists: pages hold 10.
void BM_ListaRestaurante(benchmark::State& state) { pantallaRestaurante(state, "cuentas", true); }
BENCHMARK(BM_ListaRestaurante)->Arg(1200)->Arg(5000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The floor plan: no page, every table of the room is a tile.
void BM_PlanoRestaurante(benchmark::State& state) { pantallaRestaurante(state, "salon", false); }
BENCHMARK(BM_PlanoRestaurante)->Arg(2000)->Arg(8000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A paged dialog's view over its controller, loaded once per iteration.
template <class Controlador, class Vista>
void dialogoPaginado(benchmark::State& state, Controlador* c, const std::function<void()>& cargar) {
    auto& e = entorno();
    auto* v = new Vista(c, e.raiz.get());
    e.raiz->layout()->addWidget(v);
    v->show();
    medir(state, [&](std::int64_t& memoria) {
        QElapsedTimer t;
        t.start();
        cargar();
        procesarHasta([&] { return !c->cargando(); }, std::chrono::minutes(20));
        girar();
        const double s = t.nsecsElapsed() / 1e9;
        memoria = memoriaResidente();
        return s;
    });
    delete v;
    girar();
}

// Salon appointments: pages of 25.
void BM_AtencionesSalon(benchmark::State& state) {
    entorno().filas = int(state.range(0));
    auto* c = new ControladorSalon(entorno().api.get());
    dialogoPaginado<ControladorSalon, VistaSalon>(state, c, [c] { c->cargar(0); });
}
BENCHMARK(BM_AtencionesSalon)->Arg(2000)->Arg(20000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Suspended sales: asked for 10.
void BM_Suspendidas(benchmark::State& state) {
    entorno().filas = int(state.range(0));
    auto* c = new ControladorSuspendidas(entorno().api.get(), nullptr);
    dialogoPaginado<ControladorSuspendidas, VistaSuspendidas>(state, c, [c] { c->lanzar(0); });
}
BENCHMARK(BM_Suspendidas)->Arg(5000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The shift's documents: asked for 20, from the request to the list dialog shown.
void BM_DocumentosTurno(benchmark::State& state) {
    auto& e = entorno();
    e.filas = int(state.range(0));
    Jornada jornada(e.api.get(), Entorno::sesion(), e.almacen);
    medir(state, [&](std::int64_t& memoria) {
        QElapsedTimer t;
        t.start();
        auto tarea = jornada.historial(e.raiz.get(), true);
        procesarHasta([&] { return e.navegador->profundidad() > 0; }, std::chrono::minutes(20));
        girar();
        const double s = t.nsecsElapsed() / 1e9;
        memoria = memoriaResidente();
        e.navegador->superior()->cerrar();
        procesarHasta([&] { return e.navegador->profundidad() == 0; });
        girar();
        return s;
    });
}
BENCHMARK(BM_DocumentosTurno)->Arg(20000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One document's detail, from the document in hand to the dialog body shown.
void BM_DetalleDocumento(benchmark::State& state) {
    auto& e = entorno();
    Json lineas = Json::array();
    for (int i = 0; i < state.range(0); ++i)
        lineas.push_back({{"linea", i}, {"producto", "Producto " + std::to_string(i)},
                          {"presentacion", i % 2 ? Json("Grande") : Json()}, {"cantidad", 1}, {"importe", 100}});
    const Json documento = {{"id", "d-1"}, {"tipo", "venta"}, {"numero", 1}, {"fecha", "2026-03-14T13:05:00Z"},
                            {"lineas", lineas}, {"total", 100 * state.range(0)},
                            {"pagos", Json::array({Json{{"medio", "Efectivo"}, {"importe", 100}}})}};
    medir(state, [&](std::int64_t& memoria) {
        QElapsedTimer t;
        t.start();
        auto* d = new DetalleComprobante(documento, e.raiz.get());
        e.raiz->layout()->addWidget(d);
        d->show();
        girar();
        const double s = t.nsecsElapsed() / 1e9;
        memoria = memoriaResidente();
        delete d;
        girar();
        return s;
    });
}
BENCHMARK(BM_DetalleDocumento)->Arg(20000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A sample PDF: opened, shown, and scrolled from the first page to the last.
void BM_VistaPreviaPdf(benchmark::State& state) {
    auto& e = entorno();
    QByteArray pdf;
    {
        QBuffer salida(&pdf);
        salida.open(QIODevice::WriteOnly);
        QPdfWriter escritor(&salida);
        escritor.setResolution(72);
        QPainter pintor(&escritor);
        for (int i = 0; i < state.range(0); ++i) {
            if (i > 0) escritor.newPage();
            pintor.fillRect(QRect(40, 40, 500, 120), Qt::black);
            pintor.drawText(QPoint(40, 300), QStringLiteral("Página %1").arg(i + 1));
        }
    }
    medir(state, [&](std::int64_t& memoria) {
        QElapsedTimer t;
        t.start();
        auto* hojas = new HojasPdf(servicioPdf().abrir(pdf, anchoPaginaMuestra), e.raiz.get());
        hojas->setFixedSize(420, 430);
        e.raiz->layout()->addWidget(hojas);
        hojas->show();
        girar();
        const double s = t.nsecsElapsed() / 1e9;
        for (int paso = 1; paso <= 20; ++paso) {
            hojas->verticalScrollBar()->setValue(hojas->verticalScrollBar()->maximum() * paso / 20);
            girar();
        }
        memoria = memoriaResidente();
        delete hojas;
        girar();
        return s;
    });
}
BENCHMARK(BM_VistaPreviaPdf)->Arg(2000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    temaPOS().instalar(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    elEntorno.reset();
    return 0;
}
