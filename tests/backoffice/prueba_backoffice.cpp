// El back office de prueba visto por un cliente TLS real con verificación del
// certificado activada, como lo verán la app y el agente.
#include "backoffice_prueba.h"
#include "rutas_caja.h"
#include "rutas_restaurante.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <unistd.h>
#include <mutex>
#include <thread>

using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// Runs a fresh server for each test and talks to it over real HTTPS. A test registers handlers on
// bo while the server is already running, queues faults, delays or holds for a method and path,
// sends requests through cliente(), then compares what the client got with what bo logged.
// Handlers run on the server's side while the test body waits, so the counters they share are
// atomic. The BackofficeDemo tests further down use no fixture: they build their own servers,
// because the demo's routes and state folder are set up before the start.
class BackofficeTest : public ::testing::Test {
protected:
    void SetUp() override { bo.iniciar(); }

    std::unique_ptr<httplib::SSLClient> cliente(const std::string& host = "127.0.0.1") {
        auto c = std::make_unique<httplib::SSLClient>(host, bo.puerto());
        c->set_ca_cert_path(bo.rutaCA().string());
        c->enable_server_certificate_verification(true);
        c->set_url_encode(false);  // la ruta sale tal cual, como la arma el cliente real
        // Ends a request whose answer does not come within 5 s. Tests that need a shorter or
        // longer silence set their own limit on the returned client.
        c->set_read_timeout(5, 0);
        return c;
    }

    BackofficePrueba bo;
};

TEST_F(BackofficeTest, RutaCrudaRegistroYFalloProgramado) {
    // The pattern is matched against the path as it came over the wire. "a%2Fb" is one segment for
    // ([^/]+); decoded first it would be "a/b", and the pattern would not match.
    bo.ruta("POST", "/pos/eco/([^/]+)", [](const Peticion& p) {
        return Respuesta::json(201, Json{{"id", p.grupos.at(1)},
                                         {"q", p.parametro("q").value_or("?")},
                                         {"pos", p.cabecera("X-Quindora-POS")},
                                         {"equipo", p.cookie("__Host-quindora-equipo").value_or("")},
                                         {"cuerpo", p.json()}});
    });
    // The fault names the concrete raw path, not the route's pattern, and leaves out the query. It
    // serves one request, so the second identical POST reaches the handler.
    bo.fallar("POST", "/pos/eco/a%2Fb", Respuesta::error(503, "mantenimiento"));

    auto c = cliente();
    // The wanted cookie comes second in the header, so the lookup has to split the list and match
    // by name.
    httplib::Headers cabeceras{{"X-Quindora-POS", "1"},
                               {"Cookie", "otra=1; __Host-quindora-equipo=abc"}};
    // In the query "+" is a space and "%2B" a plus sign, so q reads "1 + 2", while the %2F in the
    // path stays encoded.
    const std::string ruta = "/pos/eco/a%2Fb?q=1+%2B+2";
    auto primera = c->Post(ruta, cabeceras, R"({"n":1})", "application/json");
    // An httplib result without a response is empty, so the test must stop here before reading
    // through it.
    ASSERT_TRUE(primera) << httplib::to_string(primera.error());
    EXPECT_EQ(primera->status, 503);
    EXPECT_EQ(primera->body, R"({"error":"mantenimiento"})");

    auto segunda = c->Post(ruta, cabeceras, R"({"n":1})", "application/json");
    ASSERT_TRUE(segunda);
    EXPECT_EQ(segunda->status, 201);
    EXPECT_EQ(segunda->get_header_value("Content-Type"), "application/json; charset=utf-8");
    // Compares parsed values, so key order in the answer does not matter.
    EXPECT_EQ(Json::parse(segunda->body),
              Json::parse(R"({"id":"a%2Fb","q":"1 + 2","pos":"1","equipo":"abc","cuerpo":{"n":1}})"));

    auto nada = c->Get("/pos/otra");
    ASSERT_TRUE(nada);
    EXPECT_EQ(nada->status, 404);
    EXPECT_EQ(nada->body, R"({"error":"no_encontrado"})");

    auto registro = bo.registro();
    // The programmed 503, the handled POST and the 404 are all logged, in order of arrival. A
    // request needs no matching route to be recorded.
    ASSERT_EQ(registro.size(), 3u);
    EXPECT_EQ(registro[0].metodo, "POST");
    EXPECT_EQ(registro[0].ruta, "/pos/eco/a%2Fb");
    EXPECT_EQ(registro[0].consulta, "q=1+%2B+2");
    EXPECT_EQ(registro[0].cuerpo, R"({"n":1})");
    // Header names are looked up in lower case, although the client sent "X-Quindora-POS".
    EXPECT_EQ(registro[0].cabeceras.count("x-quindora-pos"), 1u);
    // The client did not send this entry; the log must hold only what came over the wire, not what
    // the HTTP library adds to a request.
    EXPECT_EQ(registro[0].cabeceras.count("REMOTE_ADDR"), 0u);
    EXPECT_EQ(bo.registro("GET", "/pos/otra").size(), 1u);
}

TEST_F(BackofficeTest, CorteTrasEscribirPierdeLaRespuesta) {
    std::atomic<int> escrituras{0};
    bo.ruta("POST", "/pos/venta", [&](const Peticion&) {
        ++escrituras;
        return Respuesta::json(200, Json{{"ok", true}});
    });
    // Unlike an error answer, a cut lets the handler run and then drops the connection: the write
    // is done and the client cannot know it.
    bo.fallar("POST", "/pos/venta", Respuesta::corte());

    auto c = cliente();
    auto cortada = c->Post("/pos/venta", "{}", "application/json");
    EXPECT_FALSE(cortada);
    // No wait is needed before reading the counter: the handler adds one before the connection is
    // cut, and the client's call returns only after the cut.
    EXPECT_EQ(escrituras, 1) << "la escritura debe ocurrir aunque se pierda la respuesta";

    auto reintento = c->Post("/pos/venta", "{}", "application/json");
    ASSERT_TRUE(reintento) << httplib::to_string(reintento.error());
    EXPECT_EQ(reintento->status, 200);
    // This handler does not recognise repeats, so the retry writes a second time: 1 + 1 = 2.
    // IdempotenciaPorId shows the route that does.
    EXPECT_EQ(escrituras, 2);
}

TEST_F(BackofficeTest, CookiesRepetidasBytesCrudosYHostDeAlmacen) {
    // Six bytes before the value, three that are not valid UTF-8 and two after it make the 11. The
    // body arrives unchanged only if nothing on the way treats it as text.
    const std::string invalido("{\"a\":\"\xff\xfe\xc3\"}", 11);
    // Con tipo pasa por httplib; sin tipo se escribe a mano para que no salga ninguno.
    for (const std::string tipo : {"application/json; charset=utf-8", ""}) {
        SCOPED_TRACE("tipo \"" + tipo + "\"");
        // The handler holds this pass's tipo by reference, so the first pass's route has to go
        // before the second pass sends its request.
        bo.quitarRutas();
        bo.ruta("GET", "/catalogo/paquete.bin", [&](const Peticion&) {
            return Respuesta::bytes(200, invalido, tipo)
                .conCookie("__Host-quindora-equipo", "e1")
                .conCookie("__Host-quindora-operador", "");
        });

        // El certificado cubre "localhost": el host de almacenamiento de las pruebas.
        auto c = cliente("localhost");
        auto r = c->Get("/catalogo/paquete.bin");
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->body, invalido);
        // get_header_value returns an empty string both for a missing header and for an empty one;
        // has_header tells the two apart.
        EXPECT_EQ(r->has_header("Content-Type"), !tipo.empty());
        EXPECT_EQ(r->get_header_value("Content-Type"), tipo);
        // Each cookie needs a Set-Cookie header of its own; joined into one line they would count
        // as 1.
        ASSERT_EQ(r->get_header_value_count("Set-Cookie"), 2u);
        // rfind with position 0 can match only at the start, so this checks the prefix and leaves
        // the cookie's attributes open.
        EXPECT_EQ(r->get_header_value("Set-Cookie", 0).rfind("__Host-quindora-equipo=e1;", 0), 0u);
        EXPECT_EQ(r->get_header_value("Set-Cookie", 1).rfind("__Host-quindora-operador=;", 0), 0u);
    }
    EXPECT_EQ(bo.urlAlmacen("/x"), "https://localhost:" + std::to_string(bo.puerto()) + "/x");
}

// The write happens, its answer is another: a 2xx the client cannot read,
// also after a first answer lost on the way; or its own answer with more
// headers.
TEST_F(BackofficeTest, ReemplazarRespuestaCorreElManejador) {
    std::atomic<int> corridas{0};
    bo.ruta("POST", "/pos/movimientos", [&](const Peticion&) {
        ++corridas;
        return Respuesta::json(201, Json{{"id", "m1"}});
    });
    // The three entries form one queue, used one per request in the order added: the first POST is
    // cut, the second gets the text, the third the 204, and the fourth the handler's own answer.
    // The cut must not use up a replacement as well.
    bo.fallar("POST", "/pos/movimientos", Respuesta::corte());
    // The status says the write was done, but the body is not the JSON a caller would look for.
    bo.reemplazarRespuesta("POST", "/pos/movimientos", Respuesta::bytes(201, "ok", "text/plain"));
    bo.reemplazarRespuesta("POST", "/pos/movimientos", Respuesta::vacia(204));

    auto c = cliente();
    EXPECT_FALSE(c->Post("/pos/movimientos", "{}", "application/json"));
    // The counter goes up with each request, whichever answer the client sees; a replacement that
    // skipped the handler would leave it behind.
    EXPECT_EQ(corridas, 1);
    auto texto = c->Post("/pos/movimientos", "{}", "application/json");
    ASSERT_TRUE(texto);
    EXPECT_EQ(texto->status, 201);
    EXPECT_EQ(texto->body, "ok");
    EXPECT_EQ(texto->get_header_value("Content-Type"), "text/plain");
    EXPECT_EQ(corridas, 2);
    auto vacia = c->Post("/pos/movimientos", "{}", "application/json");
    ASSERT_TRUE(vacia);
    EXPECT_EQ(vacia->status, 204);
    EXPECT_TRUE(vacia->body.empty());
    EXPECT_EQ(corridas, 3);
    auto normal = c->Post("/pos/movimientos", "{}", "application/json");
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->body, R"({"id":"m1"})");
    EXPECT_EQ(corridas, 4);

    // The handler's own answer, with a renewed cookie on top.
    bo.agregarCabeceras("POST", "/pos/movimientos", Respuesta().conCookie("__Host-quindora-equipo", "e2"));
    // Status and body still come from the handler; only the cookie header is added, and for this
    // one request, as the next POST shows.
    auto conCookie = c->Post("/pos/movimientos", "{}", "application/json");
    ASSERT_TRUE(conCookie);
    EXPECT_EQ(conCookie->status, 201);
    EXPECT_EQ(conCookie->body, R"({"id":"m1"})");
    EXPECT_EQ(conCookie->get_header_value("Set-Cookie").rfind("__Host-quindora-equipo=e2;", 0), 0u);
    EXPECT_EQ(corridas, 5);
    auto sinCookie = c->Post("/pos/movimientos", "{}", "application/json");
    ASSERT_TRUE(sinCookie);
    EXPECT_FALSE(sinCookie->has_header("Set-Cookie"));
}

TEST_F(BackofficeTest, IdempotenciaPorId) {
    // Lives outside the handler, so answers are remembered from one request to the next.
    Idempotencia hechas;
    std::atomic<int> corridas{0};
    bo.ruta("PUT", "/pos/ventas/([^/]+)", [&](const Peticion& p) {
        // The id from the path is the key and the body is what is compared. The inner function
        // runs only for a new id: total 10 runs it and gives numero 1, the same body again gets
        // that stored answer, and total 11 under the same id gets 409 without running it.
        return hechas.responder(p.grupos[1], p.cuerpo, [&] {
            return Respuesta::json(200, Json{{"numero", ++corridas}});
        });
    });

    auto c = cliente();
    auto a = c->Put("/pos/ventas/v1", R"({"total":10})", "application/json");
    auto b = c->Put("/pos/ventas/v1", R"({"total":10})", "application/json");
    auto otra = c->Put("/pos/ventas/v1", R"({"total":11})", "application/json");
    ASSERT_TRUE(a && b && otra);
    EXPECT_EQ(a->body, R"({"numero":1})");
    EXPECT_EQ(b->body, a->body);
    EXPECT_EQ(otra->status, 409);
    EXPECT_EQ(otra->body, R"({"error":"operacion_distinta"})");
    EXPECT_EQ(corridas, 1);
}

TEST_F(BackofficeTest, RetrasosDeCabeceraYDeCuerpo) {
    bo.ruta("GET", "/pos/lento", [](const Peticion&) {
        Respuesta r = Respuesta::json(200, Json{{"texto", std::string(64, 'x')}});
        r.retrasoCuerpo = 30s;  // detener() debe cortarlo
        // The first 10 bytes of the body are {"texto":" and the 64 letters start after them, so
        // the pause falls inside the JSON.
        r.bytesAntesDeRetraso = 10;
        return r;
    });
    bo.ruta("GET", "/pos/rapido", [](const Peticion&) { return Respuesta::vacia(204); });
    bo.retrasar("GET", "/pos/rapido", 30s);

    auto c = cliente();
    // 300,000 microseconds, or 0.3 s, far below the 30 s delays: both requests end by the client's
    // own limit.
    c->set_read_timeout(0, 300'000);
    std::string recibido;
    // The receiver is handed each piece as it arrives, so the bytes sent before the pause are kept
    // even though the request as a whole fails.
    auto cuerpo = c->Get("/pos/lento", [&](const char* datos, size_t n) {
        recibido.append(datos, n);
        return true;
    });
    EXPECT_FALSE(cuerpo);
    EXPECT_EQ(recibido, R"({"texto":")") << "la primera parte llega antes de la pausa";

    auto cabecera = c->Get("/pos/rapido");
    EXPECT_FALSE(cabecera);
    // Read means the connection was made but no answer came in time; a refused connection would
    // give another error.
    EXPECT_EQ(httplib::to_string(cabecera.error()), httplib::to_string(httplib::Error::Read));
    // The 5 s wait is shorter than the 30 s delay, so the request has to be logged before its
    // delay ends.
    EXPECT_TRUE(bo.esperarPeticiones("GET", "/pos/rapido", 1, 5s));
}

TEST_F(BackofficeTest, RetenidaHastaSoltarYCortadaAlDetener) {
    std::atomic<int> atendidas{0};
    bo.ruta("GET", "/pos/retenida", [&](const Peticion&) {
        ++atendidas;
        return Respuesta::vacia(204);
    });
    bo.retener("GET", "/pos/retenida");
    // Get blocks while the request is held, so it runs on another thread with a client of its own.
    auto retenida = std::async(std::launch::async, [&] { return cliente()->Get("/pos/retenida"); });
    // Without this wait, the timeout checked next could just mean that the request had not arrived
    // yet.
    ASSERT_TRUE(bo.esperarPeticiones("GET", "/pos/retenida", 1, 5s));
    EXPECT_EQ(retenida.wait_for(100ms), std::future_status::timeout) << "respondió sin soltarla";
    // The hold comes before the handler: nothing has been done for the request while it waits.
    EXPECT_EQ(atendidas, 0);
    bo.soltar();
    const auto soltada = retenida.get();
    ASSERT_TRUE(soltada) << httplib::to_string(soltada.error());
    EXPECT_EQ(soltada->status, 204);
    EXPECT_EQ(atendidas, 1);

    // A hold let go before its request arrives does not wait; the next request is not held.
    bo.retener("GET", "/pos/retenida");
    bo.soltar();
    for (int i = 0; i < 2; ++i) {
        const auto libre = cliente()->Get("/pos/retenida");
        ASSERT_TRUE(libre) << httplib::to_string(libre.error());
        EXPECT_EQ(libre->status, 204);
    }

    // One still held when the server stops is cut, unanswered.
    bo.retener("GET", "/pos/retenida");
    auto cortada = std::async(std::launch::async, [&] { return cliente()->Get("/pos/retenida"); });
    // The count covers the whole test: one held, two free and this one make 4.
    ASSERT_TRUE(bo.esperarPeticiones("GET", "/pos/retenida", 4, 5s));
    bo.detener();
    EXPECT_FALSE(cortada.get());
    // One let go and two free requests reached the handler; the one cut by detener() did not.
    EXPECT_EQ(atendidas, 3);
}

TEST_F(BackofficeTest, FlujoDeNotificacionesRecibeEventosYTerminaAlDetener) {
    auto canal = bo.canal("/pos/notificaciones.json");
    auto c = cliente();
    // Longer than the test should take, so the stream is ended by the server and not by the
    // client's limit.
    c->set_read_timeout(30, 0);

    std::mutex mutex;
    std::string recibido;
    std::string tipo;
    // This Get returns only when the stream ends, so it needs its own thread; mutex guards the two
    // strings it shares with the test.
    std::thread oyente([&] {
        c->Get(
            "/pos/notificaciones.json?auth=t",
            [&](const httplib::Response& r) {
                std::lock_guard b(mutex);
                tipo = r.get_header_value("Content-Type");
                return true;
            },
            [&](const char* datos, size_t n) {
                std::lock_guard b(mutex);
                recibido.append(datos, n);
                return true;
            });
    });
    // Events are sent only once the listener is connected, so both go to an open stream.
    ASSERT_TRUE(canal->esperarOyentes(1, 5s));
    // With a path, the value is wrapped as {"path":...,"data":...}; the two-argument form below
    // sends its text as it is.
    canal->emitir("put", "/", Json{{"a", 1}});
    canal->emitir("keep-alive", "null");

    const std::string esperado =
        "event: put\ndata: {\"path\":\"/\",\"data\":{\"a\":1}}\n\n"
        "event: keep-alive\ndata: null\n\n";
    // Polls for at most 500 × 10 ms = 5 s. The lock is released before each sleep so the listener
    // can append, and extra bytes also end the loop, to be caught by the comparison after it.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard b(mutex);
            if (recibido.size() >= esperado.size()) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    {
        std::lock_guard b(mutex);
        EXPECT_EQ(recibido, esperado);
        EXPECT_EQ(tipo, "text/event-stream");
    }
    // Must come before join(): the listener's Get ends when the server closes the stream, and
    // joining first would wait on an open one.
    bo.detener();  // con el flujo abierto: no debe colgarse
    oyente.join();
    EXPECT_EQ(canal->oyentes(), 0u);
    EXPECT_EQ(canal->conexionesTotales(), 1u);
}

TEST_F(BackofficeTest, ReiniciaEnElMismoPuerto) {
    bo.ruta("GET", "/pos/estado", [](const Peticion&) { return Respuesta::json(200, Json::object()); });
    const int puerto = bo.puerto();
    auto persistente = cliente();
    persistente->set_keep_alive(true);  // conexión ociosa abierta durante detener()
    // Sends a request so that the connection is really open when the server stops.
    ASSERT_TRUE(persistente->Get("/pos/estado"));
    bo.detener();
    EXPECT_FALSE(cliente()->Get("/pos/estado"));
    // The port has to be the same one, since clients keep its address. The route is not registered
    // again, so it must outlast the stop as well.
    EXPECT_EQ(bo.iniciar(), puerto);
    auto r = cliente()->Get("/pos/estado");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "{}");
}

}  // namespace

// The demo keeps its linked device, chosen PINs and open shift across restarts
// of the back office, so a newcomer links once.
TEST(BackofficeDemo, RecuerdaElVinculoYElTurnoEntreEjecuciones) {
    const auto carpeta = std::filesystem::temp_directory_path() /
                         ("demo-estado-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(carpeta);
    // Declared outside the block because the second server is asked with the device credential
    // that the first one issued.
    std::string credencial;
    {
        // The block destroys this server before the next one opens the same folder. It is never
        // started, so linking the device and opening the shift must be enough to save the state.
        BackofficePrueba bo;
        bo.setCarpetaEstado(carpeta);
        auto negocio = registrarRutasCaja(bo);
        credencial = negocio.equipoVinculado();
        negocio.abrirTurno("t-1", 5000);
    }
    BackofficePrueba bo;
    bo.setCarpetaEstado(carpeta);
    // The returned object is not used: a link or shift found from here on can only come from the
    // folder.
    registrarRutasCaja(bo);
    bo.iniciar();
    httplib::SSLClient c("127.0.0.1", bo.puerto());
    c.set_ca_cert_path(bo.rutaCA().string());
    c.enable_server_certificate_verification(true);
    const httplib::Headers cabeceras{{"Cookie", "__Host-quindora-equipo=" + credencial}};
    auto equipo = c.Get("/pos/equipo", cabeceras);
    ASSERT_TRUE(equipo);
    EXPECT_NE(equipo->body.find("\"vendedores\""), std::string::npos) << "el equipo sigue vinculado: " << equipo->body;
    auto ingreso = c.Post("/pos/ingresar", cabeceras, R"({"vendedorId":"v-ana","pin":"111111"})", "application/json");
    ASSERT_TRUE(ingreso);
    ASSERT_EQ(ingreso->status, 200);
    const auto cookie = ingreso->get_header_value("Set-Cookie");
    // Keeps "name=value" and drops the attributes: "n=v; Path=/" gives "n=v". With no semicolon,
    // find returns npos and the whole text is kept.
    const auto token = cookie.substr(0, cookie.find(';'));
    auto turno = c.Get("/pos/turno", {{"Cookie", "__Host-quindora-equipo=" + credencial + "; " + token},
                                      {"X-Quindora-Operador", "v-ana"}});
    ASSERT_TRUE(turno);
    EXPECT_NE(turno->body.find("\"t-1\""), std::string::npos) << turno->body;
    // Without a state folder nothing is remembered (the tests start clean).
    BackofficePrueba limpio;
    registrarRutasCaja(limpio);
    limpio.iniciar();
    httplib::SSLClient d("127.0.0.1", limpio.puerto());
    d.set_ca_cert_path(limpio.rutaCA().string());
    d.enable_server_certificate_verification(true);
    // Sends the same credential as before; a server that does not know the device answers with a
    // linking code instead of the list of sellers.
    auto nuevo = d.Get("/pos/equipo", cabeceras);
    ASSERT_TRUE(nuevo);
    EXPECT_NE(nuevo->body.find("\"codigo\""), std::string::npos);
    std::filesystem::remove_all(carpeta);
}

// The demo's restaurant seller: a gastronomy session, a table opened once
// (the same id again answers the same), then busy on the plan; a take-away
// order and the lists.
TEST(BackofficeDemo, ElVendedorDelRestauranteAbreMesasYEnviaRetiros) {
    BackofficePrueba bo;
    auto negocio = registrarRutasCaja(bo);
    registrarRutasRestaurante(bo);
    const std::string credencial = negocio.equipoVinculado();
    negocio.abrirTurno("t-1", 5000);
    bo.iniciar();
    httplib::SSLClient c("127.0.0.1", bo.puerto());
    c.set_ca_cert_path(bo.rutaCA().string());
    c.enable_server_certificate_verification(true);
    const std::string equipo = "__Host-quindora-equipo=" + credencial;
    auto ingreso = c.Post("/pos/ingresar", {{"Cookie", equipo}}, R"({"vendedorId":"v-diego","pin":"444444"})",
                          "application/json");
    ASSERT_TRUE(ingreso);
    ASSERT_EQ(ingreso->status, 200);
    const auto cookie = ingreso->get_header_value("Set-Cookie");
    const httplib::Headers sesion{{"Cookie", equipo + "; " + cookie.substr(0, cookie.find(';'))},
                                  {"X-Quindora-Operador", "v-diego"}};
    auto turno = c.Get("/pos/turno", sesion);
    ASSERT_TRUE(turno);
    EXPECT_EQ(Json::parse(turno->body)["gastronomia"], true);

    // The id is chosen by the client and makes the request repeatable; the server names the
    // account after it, so "ap-1" becomes "a-ap-1".
    const std::string apertura = R"({"id":"ap-1","turnoId":"t-1","mesaId":"m-1","comensales":3})";
    for (int vez = 0; vez < 2; ++vez) {
        auto r = c.Post("/pos/restaurante/atenciones", sesion, apertura, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 201);
    }
    // The same id with 2 diners instead of 3 is another operation, not a repeat, so it is refused
    // instead of getting the first answer.
    auto distinta = c.Post("/pos/restaurante/atenciones", sesion,
                           R"({"id":"ap-1","turnoId":"t-1","mesaId":"m-1","comensales":2})", "application/json");
    ASSERT_TRUE(distinta);
    EXPECT_EQ(distinta->status, 409);
    EXPECT_EQ(Json::parse(distinta->body)["error"], "operacion_distinta");
    // A new id gets past the repeat check and meets the next rule: m-1 already has an open
    // account.
    auto ocupada = c.Post("/pos/restaurante/atenciones", sesion,
                          R"({"id":"ap-2","turnoId":"t-1","mesaId":"m-1","comensales":2})", "application/json");
    ASSERT_TRUE(ocupada);
    EXPECT_EQ(Json::parse(ocupada->body)["error"], "mesa_ocupada");
    auto plano = c.Get("/pos/restaurante/plano", sesion);
    ASSERT_TRUE(plano);
    for (const auto& m : Json::parse(plano->body)["mesas"])
        if (m["id"] == "m-1") EXPECT_EQ(m["atencionId"], "a-ap-1");

    auto retiro = c.Post("/pos/restaurante/retiro", sesion,
                         R"({"id":"v-9","lineas":[{"presentacionId":"pres-1","precioUnitario":"1990","cantidad":2}],"turnoId":"t-1"})",
                         "application/json");
    ASSERT_TRUE(retiro);
    EXPECT_EQ(retiro->status, 201);
    EXPECT_EQ(Json::parse(retiro->body)["numero"], 16);
    // Searches by the number just given, so the only match is the order sent above.
    auto retiros = c.Get("/pos/restaurante/atenciones?vista=retiros&tipo=todos&q=16&pagina=0", sesion);
    ASSERT_TRUE(retiros);
    EXPECT_EQ(Json::parse(retiros->body)["total"], 1);
    auto cuentas = c.Get("/pos/restaurante/atenciones?vista=cuentas&tipo=mesa&q=&pagina=0", sesion);
    ASSERT_TRUE(cuentas);
    EXPECT_EQ(Json::parse(cuentas->body)["total"], 4);
}
