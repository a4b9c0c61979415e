// The back-office client's time limits at their stated values, written out
// rather than read from the code: each request is held by the test back office
// (or by a host that never completes the handshake) and the manual clock runs
// to one millisecond before the limit, then to it; the time-out is a time-out.
#include "espera_limite.h"
#include "nucleo/almacen_seguro.h"
#include "nucleo/errores.h"
#include "red/api.h"

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

// The cases share one back office, one clock and one pair of clients, and run one after another.
// Each case sets its fault, starts the request, waits for proof that it has gone out, and only
// then hands the clock to comprobarLimite.
TEST(LimitesApi, CadaEsperaTerminaEnSuLimite) {
    BackofficePrueba bo;
    bo.iniciar();
    ServidorMudo mudo;
    RelojPrueba reloj;
    auto almacen = std::make_shared<AlmacenMemoria>();
    ApiCaja api(opcionesPrueba(bo, reloj, almacen));
    auto opcionesMudo = opcionesPrueba(bo, reloj, almacen);
    // apiMuda differs from api only in its base address; both take their time from reloj, so the
    // same advance serves either client.
    opcionesMudo.base = QUrl(QStringLiteral("https://%1/pos/").arg(mudo.host()));
    ApiCaja apiMuda(opcionesMudo);

    // Holds back the whole answer, header included. The 60 s must not run on reloj, or the cases
    // with limits of 90 s and 120 s would be answered before they time out.
    const auto retenida = [](Respuesta r) {
        r.retraso = 60s;
        return r;
    };
    // Lets the header and 4 body bytes through, then stalls. The bodies used are at least 64 bytes
    // long, so the client is left waiting in the middle of one.
    const auto cortada = [](Respuesta r) {
        r.retrasoCuerpo = 60s;
        r.bytesAntesDeRetraso = 4;
        return r;
    };
    const std::string paquete(64, 'p');
    const Respuesta bytesPaquete = Respuesta::bytes(200, paquete, "application/vnd.quindora.catalogo");
    const Respuesta imagen = Respuesta::bytes(200, std::string(64, 'i'), "image/png");
    // The package route answers with a 303 to destino, which moves the wait under test to the
    // second hop.
    const auto almacenEn = [&](const std::string& destino) {
        bo.fallar("GET", "/pos/catalogo/paquete", Respuesta::vacia(303).conCabecera("Location", destino));
    };
    struct Caso {
        const char* nombre;
        std::chrono::milliseconds limite;
        std::function<void()> preparar;
        std::function<QCoro::Task<>()> pedir;
        std::function<std::size_t()> pedidos;  // grows once the request is out
    };
    const auto pedidosDe = [&](const char* ruta) { return [&bo, ruta] { return bo.registro("GET", ruta).size(); }; };
    // A handshake that never ends leaves no request in the log, so accepted connections are
    // counted instead.
    const auto conexiones = [&] { return std::size_t(mudo.aceptadas()); };
    // A coroutine lambda reads its captures from the closure, not from its own frame. The closure
    // therefore has to outlive the task, and casos holds it until the test ends.
    const auto texto = [&](ApiCaja& a, QString ruta) {
        return [&a, ruta]() -> QCoro::Task<> { co_await a.solicitar(ruta); };
    };
    const auto grande = [&]() -> QCoro::Task<> {
        co_await api.imagen(QStringLiteral("p1"), QStringLiteral("1"), true);
    };
    const Caso casos[] = {
        {"apertura, 15 s", 15s, [] {}, texto(apiMuda, QStringLiteral("lenta")), conexiones},
        {"cabecera, 20 s", 20s, [&] { bo.fallar("GET", "/pos/lenta", retenida(Respuesta::json(200, Json::object()))); },
         texto(api, QStringLiteral("lenta")), pedidosDe("/pos/lenta")},
        {"cuerpo de texto, 15 s", 15s,
         [&] { bo.fallar("GET", "/pos/lenta", cortada(Respuesta::json(200, {{"texto", std::string(200, 'x')}}))); },
         texto(api, QStringLiteral("lenta")), pedidosDe("/pos/lenta")},
        {"cabecera del paquete, 90 s", 90s, [&] { bo.fallar("GET", "/pos/catalogo/paquete", retenida(bytesPaquete)); },
         texto(api, QStringLiteral("catalogo/paquete?hasta=5")), pedidosDe("/pos/catalogo/paquete")},
        {"cuerpo del paquete, 120 s", 120s,
         [&] { bo.fallar("GET", "/pos/catalogo/paquete", cortada(bytesPaquete)); },
         texto(api, QStringLiteral("catalogo/paquete?hasta=5")), pedidosDe("/pos/catalogo/paquete")},
        {"conexión del almacén, 10 s", 10s,
         [&] { almacenEn(QStringLiteral("https://localhost:%1/almacen/p.bin").arg(mudo.puerto()).toStdString()); },
         texto(api, QStringLiteral("catalogo/paquete?hasta=5")), conexiones},
        {"cabecera del almacén, 30 s", 30s,
         [&] {
             // Both hops need a fault, and the row counts requests to the second one, so the clock
             // stands still until the redirect has been followed.
             almacenEn(bo.urlAlmacen("/almacen/p.bin"));
             bo.fallar("GET", "/almacen/p.bin", retenida(Respuesta::bytes(200, paquete, "application/octet-stream")));
         },
         texto(api, QStringLiteral("catalogo/paquete?hasta=5")), pedidosDe("/almacen/p.bin")},
        {"cuerpo del almacén, 120 s", 120s,
         [&] {
             almacenEn(bo.urlAlmacen("/almacen/p.bin"));
             bo.fallar("GET", "/almacen/p.bin", cortada(Respuesta::bytes(200, paquete, "application/octet-stream")));
         },
         texto(api, QStringLiteral("catalogo/paquete?hasta=5")), pedidosDe("/almacen/p.bin")},
        {"cabecera de imagen, 20 s", 20s, [&] { bo.fallar("GET", "/pos/imagen", retenida(imagen)); }, grande,
         pedidosDe("/pos/imagen")},
        {"cuerpo de imagen, 30 s", 30s, [&] { bo.fallar("GET", "/pos/imagen", cortada(imagen)); }, grande,
         pedidosDe("/pos/imagen")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Several rows reuse a route, and a fault left from the row before would answer in place
        // of the new one.
        bo.quitarFallos();
        c.preparar();
        // The log and the connection count carry over between rows, so only growth beyond this
        // figure shows that the new request is out.
        const std::size_t antes = c.pedidos();
        TareaSuelta tarea(c.pedir());
        // Also stops when the task ends early, so that the next assertion reports it at once.
        ASSERT_TRUE(procesarHasta([&] { return c.pedidos() > antes || tarea.listo; }));
        ASSERT_FALSE(tarea.listo);
        comprobarLimite(reloj, c.limite, tarea);
        EXPECT_TRUE(tarea.fallo<ErrorTiempo>());
    }
}
