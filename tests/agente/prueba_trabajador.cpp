// A printer's worker against the local test back office and its live
// notification stream, with the clock, the sleeps and the random source
// replaced so that back-offs and renewals run without waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>

#include "apoyo.h"
#include "backoffice_prueba.h"
#include "carpeta_agente.h"
#include "registros.h"
#include "rutas_impresion.h"
#include "trabajador.h"

namespace quindora::prueba_agente {
namespace {

namespace fs = std::filesystem;
using namespace quindora::impresion;
using namespace std::chrono_literals;
using quindora::prueba::BackofficePrueba;
using quindora::prueba::ImpresionPrueba;
using quindora::prueba::Json;
using quindora::prueba::Peticion;
using quindora::prueba::Respuesta;

const std::string clave = std::string(32, 'b') + std::string(32, '2');
const std::string rutaSuscripcion = "/pos/impresion/suscripcion";
const std::string rutaSiguiente = "/pos/impresion/siguiente";

class Trabajador : public ::testing::Test {
protected:
    void SetUp() override {
        bo.iniciar();
        configuracion.baseBackoffice = bo.url("/pos/impresion");
        configuracion.archivoCA = bo.rutaCA().string();
        configuracion.origenNotificacion = bo.url("");
        configuracion.lpstat = escribirGuion(tmp.ruta() / "lpstat", "printf 'Caja\\n'");
        configuracion.lp = escribirGuion(tmp.ruta() / "lp", "cat > /dev/null");
        configuracion.reloj.ahora = [this] { return std::chrono::steady_clock::now() + desplazamiento.load(); };
        configuracion.reloj.dormir = [this](std::chrono::milliseconds t) {
            std::lock_guard<std::mutex> g(mutex);
            esperas.push_back(t.count());
            desplazamiento = desplazamiento.load() + t;
            // The worker ends at the start of its next cycle.
            if (esperas.size() >= esperasHastaQuitar) fs::remove(rutaRuta);
        };
        configuracion.reloj.azar = [this] { return azar.load(); };
        impresion->agregarImpresora(clave);
        rutaRuta = carpeta + "/7d444840-9dc0-11d1-b245-5ffdce74fad2.ruta";
        escribir(rutaRuta, escribirRuta({clave, "Caja"}));
    }

    void TearDown() override {
        if (trabajador.valid()) terminar();
    }

    void iniciar() {
        trabajador = std::async(std::launch::async, [this] {
            atender_ruta(configuracion, {clave, "Caja"}, rutaRuta, carpeta);
        });
    }

    // Waits (bounded) for the worker to end by itself; true when it did.
    bool esperarFin(std::chrono::seconds limite = 20s) {
        const bool termino = trabajador.wait_for(limite) == std::future_status::ready;
        if (!termino) terminar();
        return termino;
    }

    void terminar() {
        fs::remove(rutaRuta);
        bo.detener();
        trabajador.get();
    }

    std::vector<long> esperasHechas() {
        std::lock_guard<std::mutex> g(mutex);
        return esperas;
    }

    std::size_t cuantas(const std::string& metodo, const std::string& ruta) const {
        return bo.registro(metodo, ruta).size();
    }

    CarpetaTemporal tmp;
    Configuracion configuracion = configuracionDePrueba(tmp);
    BackofficePrueba bo;
    std::shared_ptr<ImpresionPrueba> impresion = quindora::prueba::rutasImpresion(bo);
    std::string carpeta = carpeta_agente(configuracion);
    std::string rutaRuta;
    std::future<void> trabajador;

    std::mutex mutex;
    std::vector<long> esperas;
    std::size_t esperasHastaQuitar = 1;
    std::atomic<std::chrono::steady_clock::duration> desplazamiento{std::chrono::steady_clock::duration::zero()};
    std::atomic<std::uint8_t> azar{0};
};

// Every refusal other than unlinking is retried with the doubling waits.
TEST_F(Trabajador, RetrocesoAnteCadaRechazo) {
    const std::vector<Respuesta> rechazos = {
        Respuesta::error(500, "caido"),
        Respuesta::error(401, "no_autorizado"),
        Respuesta::error(403, "otra_cosa"),
        Respuesta::bytes(403, "impresora_desvinculada", "text/plain"),
        Respuesta::error(404, "no_encontrado"),
        Respuesta::json(200, Json::object()),
        Respuesta::vacia(302).conCabecera("Location", "/pos/impresion/suscripcion"),
        Respuesta::corte(),
        Respuesta::json(200, {{"origen", "x"}, {"canal", "00000000-0000-4000-8000-000000000001"}, {"token", "t"},
                              {"renovarEn", -5}}),
    };
    for (const auto& r : rechazos) bo.fallar("GET", rutaSuscripcion, r);
    esperasHastaQuitar = rechazos.size();
    azar = 255;
    iniciar();
    ASSERT_TRUE(esperarFin());
    EXPECT_EQ(esperasHechas(),
              (std::vector<long>{2020, 3020, 5020, 9020, 17020, 33020, 61020, 61020, 61020}));
    const auto suscripciones = bo.registro("GET", rutaSuscripcion);
    ASSERT_EQ(suscripciones.size(), rechazos.size());
    EXPECT_EQ(suscripciones[0].cabecera("authorization"), "Bearer " + clave);
    // Jobs that waited are fetched once at the start.
    EXPECT_EQ(cuantas("POST", rutaSiguiente), 1u);
    EXPECT_EQ(impresion->flujo(clave)->conexionesTotales(), 0u);
    EXPECT_FALSE(fs::exists(rutaRuta));
}

TEST_F(Trabajador, DesvinculadaQuitaLaRutaYTermina) {
    impresion->desvincular(clave);
    iniciar();
    ASSERT_TRUE(esperarFin());
    EXPECT_FALSE(fs::exists(rutaRuta));
    EXPECT_TRUE(esperasHechas().empty());
    EXPECT_EQ(bo.registro().size(), 2u);  // the first processing, one subscription
    EXPECT_EQ(cuantas("GET", rutaSuscripcion), 1u);
}

TEST_F(Trabajador, SinRutaNoSeSuscribe) {
    fs::remove(rutaRuta);
    fs::create_directory(rutaRuta);  // not a regular file
    iniciar();
    ASSERT_TRUE(esperarFin());
    EXPECT_EQ(cuantas("GET", rutaSuscripcion), 0u);
    fs::remove(rutaRuta);
}

// The origin is compared in full: no stream is opened for any other one, not
// even for the same server under another name.
TEST_F(Trabajador, OrigenDistintoNoAbreFlujo) {
    const auto puerto = std::to_string(bo.puerto());
    for (const std::string& origen : {bo.url("") + "/", "HTTPS://127.0.0.1:" + puerto, "https://localhost:" + puerto,
                                     "http://127.0.0.1:" + puerto, std::string("https://127.0.0.1")}) {
        SCOPED_TRACE(origen);
        impresion->origen(origen);
        escribir(rutaRuta, escribirRuta({clave, "Caja"}));
        esperas.clear();
        iniciar();
        ASSERT_TRUE(esperarFin());
        EXPECT_EQ(esperasHechas().size(), 1u);
        EXPECT_EQ(impresion->flujo(clave)->conexionesTotales(), 0u);
    }
}

TEST_F(Trabajador, ElFlujoDisparaSegunLaRevision) {
    auto flujo = impresion->flujo(clave);
    iniciar();
    ASSERT_TRUE(flujo->esperarOyentes(1, 10s));
    // The first processing, then the revision every new connection receives.
    ASSERT_TRUE(bo.esperarPeticiones("POST", rutaSiguiente, 2, 10s));

    flujo->emitir("put", "/", Json(7));
    flujo->emitir("put", "/", Json(7));
    flujo->emitir("put", "/", Json(8));
    flujo->emitir("put", "/", nullptr);
    flujo->emitir("keep-alive", "null");
    flujo->emitir("keep-alive", "/", Json(50));
    flujo->emitir("patch", "/", Json(9));
    flujo->emitir("put", "/", Json(9));
    flujo->emitir("cancel", "null");
    // The stream ended early: one back-off, then the removed .ruta ends it.
    ASSERT_TRUE(esperarFin());
    EXPECT_EQ(cuantas("POST", rutaSiguiente), 5u);  // start, 0, 7, 8, 9
    EXPECT_EQ(esperasHechas(), (std::vector<long>{1000}));

    const auto conexiones = bo.registro("GET", impresion->rutaCanal(clave));
    ASSERT_EQ(conexiones.size(), 1u);
    EXPECT_EQ(conexiones[0].parametro("auth"), impresion->token(clave));
    EXPECT_EQ(conexiones[0].cabecera("accept"), "text/event-stream");
    EXPECT_FALSE(conexiones[0].tieneCabecera("authorization"));
}

TEST_F(Trabajador, DatosInvalidosCortanElFlujo) {
    for (const char* datos : {"{\"path\":\"/\",\"data\":", "{\"path\":\"/\",\"data\":-3}", "{\"data\":\"7\"}"}) {
        SCOPED_TRACE(datos);
        escribir(rutaRuta, escribirRuta({clave, "Caja"}));
        esperas.clear();
        auto flujo = impresion->flujo(clave);
        const auto antes = flujo->conexionesTotales();
        const auto procesadas = cuantas("POST", rutaSiguiente);
        iniciar();
        ASSERT_TRUE(bo.esperarPeticiones("POST", rutaSiguiente, procesadas + 2, 10s));
        flujo->emitir("put", datos);
        ASSERT_TRUE(esperarFin());
        EXPECT_EQ(esperasHechas().size(), 1u);
        EXPECT_EQ(flujo->conexionesTotales(), antes + 1);
        EXPECT_EQ(cuantas("POST", rutaSiguiente), procesadas + 2);
    }
}

// A stream that lasted its whole lifetime is renewed at once and resets the
// back-off to 1 s.
TEST_F(Trabajador, RenovacionAlCumplirSuVida) {
    impresion->renovarEn(0);  // 60 s
    bo.fallar("GET", rutaSuscripcion, Respuesta::error(503, "ocupado"));
    esperasHastaQuitar = 2;
    auto flujo = impresion->flujo(clave);
    iniciar();
    ASSERT_TRUE(flujo->esperarOyentes(1, 10s));
    EXPECT_EQ(esperasHechas(), (std::vector<long>{1000}));  // the next delay is now 2 s

    desplazamiento = desplazamiento.load() + 60s;
    flujo->cerrarConexiones();
    ASSERT_TRUE(bo.esperarPeticiones("GET", impresion->rutaCanal(clave), 2, 10s));
    ASSERT_TRUE(flujo->esperarOyentes(1, 10s));
    EXPECT_EQ(cuantas("GET", rutaSuscripcion), 3u);
    EXPECT_EQ(esperasHechas().size(), 1u);

    // Ended early this time: a back-off of 1 s, not 2 s.
    flujo->cerrarConexiones();
    ASSERT_TRUE(esperarFin());
    EXPECT_EQ(esperasHechas(), (std::vector<long>{1000, 1000}));
}

// The notification service may move a stream to another of its servers; only
// https is followed.
TEST_F(Trabajador, RedireccionDelFlujo) {
    const auto canal = impresion->rutaCanal(clave);
    bo.fallar("GET", canal, Respuesta::vacia(307).conCabecera("Location", bo.url(canal) + "?auth=otro&ns=x"));
    iniciar();
    ASSERT_TRUE(impresion->flujo(clave)->esperarOyentes(1, 10s));
    const auto conexiones = bo.registro("GET", canal);
    ASSERT_EQ(conexiones.size(), 2u);
    EXPECT_EQ(conexiones[1].parametro("ns"), "x");
    terminar();
    esperas.clear();

    // To plain http: not followed, the stream fails and the worker backs off.
    escribir(rutaRuta, escribirRuta({clave, "Caja"}));
    bo.iniciar();
    const auto antes = bo.registro("GET", canal).size();
    bo.fallar("GET", canal,
              Respuesta::vacia(307).conCabecera("Location", "http://127.0.0.1:" + std::to_string(bo.puerto()) + canal));
    iniciar();
    ASSERT_TRUE(esperarFin());
    EXPECT_EQ(esperasHechas().size(), 1u);
    EXPECT_EQ(bo.registro("GET", canal).size(), antes + 1);
}

TEST_F(Trabajador, CabeceraQueNoLlega) {
    configuracion.limiteCabeceraFlujo = 300ms;
    bo.retrasar("GET", impresion->rutaCanal(clave), 15s);
    const auto inicio = std::chrono::steady_clock::now();
    iniciar();
    // Given up on long before the head would come.
    ASSERT_TRUE(esperarFin(12s));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 12s);
    EXPECT_EQ(esperasHechas().size(), 1u);
    EXPECT_EQ(cuantas("GET", impresion->rutaCanal(clave)), 1u);
}

}  // namespace
}  // namespace quindora::prueba_agente
