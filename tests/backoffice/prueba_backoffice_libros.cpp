// The demo back office keeps its own books: what the register charges,
// returns, moves and sends to the kitchen comes back as the register expects
// it, walked through the real routes with a TLS client as the register does.
#include "apoyo.h"
#include "backoffice_prueba.h"
#include "launchd.h"
#include "rutas_gestion_impresion.h"
#include "vinculo.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quindora::prueba;

namespace {

// A register talking to the demo back office: it links its device as a
// newcomer does, logs a seller in and sends what the register sends.
struct Caja {
    explicit Caja(const BackofficePrueba& bo) : c("127.0.0.1", bo.puerto()) {
        c.set_ca_cert_path(bo.rutaCA().string());
        c.enable_server_certificate_verification(true);
        c.set_read_timeout(10, 0);
        c.set_url_encode(false);  // the query goes as the register encodes it
    }

    void vincular() {
        auto codigo = c.Get("/pos/equipo");
        ASSERT_TRUE(codigo);
        const auto cookie = codigo->get_header_value("Set-Cookie");
        equipo = cookie.substr(0, cookie.find(';'));
        auto confirmar = c.Get("/pos/equipo", {{"Cookie", equipo}});
        ASSERT_TRUE(confirmar);
        const Json vinculo = Json::parse(confirmar->body);
        ASSERT_TRUE(vinculo.contains("id")) << confirmar->body;
        auto aceptado = c.Post("/pos/equipo/confirmar", {{"Cookie", equipo}},
                               Json{{"id", vinculo["id"]}, {"acepta", true}}.dump(), "application/json");
        ASSERT_TRUE(aceptado);
        ASSERT_EQ(aceptado->status, 200);
    }

    void ingresar(const std::string& vendedor, const std::string& pin) {
        auto ingreso = c.Post("/pos/ingresar", {{"Cookie", equipo}},
                              Json{{"vendedorId", vendedor}, {"pin", pin}}.dump(), "application/json");
        ASSERT_TRUE(ingreso);
        ASSERT_EQ(ingreso->status, 200);
        const auto cookie = ingreso->get_header_value("Set-Cookie");
        sesion = {{"Cookie", equipo + "; " + cookie.substr(0, cookie.find(';'))}, {"X-Quindora-Operador", vendedor}};
    }

    Json pedir(const std::string& metodo, const std::string& ruta, const Json& cuerpo = nullptr,
               int esperado = 0) {
        httplib::Result r = metodo == "GET"   ? c.Get(ruta.c_str(), sesion)
                            : metodo == "PUT" ? c.Put(ruta.c_str(), sesion, cuerpo.dump(), "application/json")
                                              : c.Post(ruta.c_str(), sesion, cuerpo.dump(), "application/json");
        EXPECT_TRUE(r) << ruta;
        if (!r) return nullptr;
        if (esperado) {
            EXPECT_EQ(r->status, esperado) << ruta << " " << r->body;
        }
        return r->body.empty() ? Json() : Json::parse(r->body);
    }

    // Ana opens the shift with the fund she typed.
    void abrirTurno(long long fondo) {
        ingresar("v-ana", "111111");
        pedir("POST", "/pos/turnos", {{"id", "t-1"}, {"apertura", fondo}}, 201);
    }

    static Json empanadaGrande() {
        return {{"presentacionId", "demo-empanada-u"}, {"precioUnitario", 2500}, {"versionProducto", 1}, {"cantidad", 1},
                {"opciones", Json::array({Json{{"id", "demo-empanada-g"}, {"grupoId", "demo-empanada-tam"},
                                               {"versionGrupo", 1}}})}};
    }
    static Json cafeChico(int cantidad) {
        return {{"presentacionId", "demo-cafe-chico"}, {"precioUnitario", 1800}, {"versionProducto", 1},
                {"cantidad", cantidad}};
    }

    httplib::SSLClient c;
    std::string equipo;
    httplib::Headers sesion;
};

// The whole demo business, started.
struct NegocioDemo {
    NegocioDemo() {
        registrarTodasLasRutas(bo);
        bo.iniciar();
    }
    BackofficePrueba bo;
};

class DemoLibros : public ::testing::Test, protected NegocioDemo, protected Caja {
protected:
    DemoLibros() : Caja(bo) {}
    void SetUp() override { vincular(); }
};

// A UUID in the lower-case 8-4-4-4-12 form the agent names its job markers with.
bool esUuid(const std::string& t) {
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool guion = i == 8 || i == 13 || i == 18 || i == 23;
        if (guion ? t[i] != '-' : !std::isxdigit(static_cast<unsigned char>(t[i])) || std::isupper(static_cast<unsigned char>(t[i])))
            return false;
    }
    return true;
}

std::string anioActual() {
    const std::time_t ahora = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&ahora, &utc);
    return std::to_string(1900 + utc.tm_year);
}

}  // namespace

// A cash sale charged on screen: "Último comprobante" (its id), the folio
// search and the shift's sales find its document, with the catalog's names,
// the option's price and the payment's medium; the register's point has a
// printer of this computer assigned, so the receipt is queued for its agent.
TEST_F(DemoLibros, VentaCobradaTieneDocumentoYSuBoletaSeImprime) {
    // The printer administrator assigns a new printer to Caja 1 and this
    // computer's agent presents its invitation.
    const std::string administrador(64, 'a');
    auto abrir = c.Post("/pos/impresion/gestion/abrir",
                        Json{{"invitacion", GestionImpresion::invitacionDemo}, {"administrador", administrador}}.dump(),
                        "application/json");
    ASSERT_TRUE(abrir);
    ASSERT_EQ(abrir->status, 204);
    const httplib::Headers gestor{{"Authorization", "Bearer " + administrador}};
    auto alta = c.Post("/pos/impresion/gestion/puntos/p-caja-1/impresoras", gestor,
                       R"({"nombre":"Caja de la demo"})", "application/json");
    ASSERT_TRUE(alta);
    const std::string enlace = Json::parse(alta->body)["enlace"];
    const std::string agente(64, 'b');
    auto vinculo = c.Post("/pos/impresion/vincular",
                          Json{{"agente", agente}, {"anfitrion", "esta-caja"}, {"impresora", "Caja_Demo"},
                               {"invitacion", enlace.substr(enlace.rfind('/') + 1)}}.dump(),
                          "application/json");
    ASSERT_TRUE(vinculo);
    ASSERT_EQ(vinculo->status, 201);
    // What the agent is given next, and its acknowledgement.
    const httplib::Headers comoAgente{{"Authorization", "Bearer " + agente}};
    auto siguiente = [&] {
        auto r = c.Post("/pos/impresion/siguiente", comoAgente, "", "application/json");
        return r ? Json::parse(r->body) : Json("sin respuesta");
    };
    auto acusar = [&](const Json& trabajo) {
        auto r = c.Put(("/pos/impresion/" + trabajo.value("id", std::string())).c_str(), comoAgente,
                       R"({"estado":"enviado"})", "application/json");
        EXPECT_TRUE(r && r->status == 204);
    };

    abrirTurno(50000);
    const Json venta = {{"id", "venta-1"},
                        {"turnoId", "t-1"},
                        {"pagos", Json::array({Json{{"formaPagoId", "mp-efectivo"}, {"importe", 6600}, {"recibido", 10000}}})},
                        {"lineas", Json::array({Caja::empanadaGrande(), Caja::cafeChico(2)})}};
    Json registrada = pedir("POST", "/pos/ventas", venta, 201);
    EXPECT_EQ(registrada["id"], "venta-1");
    EXPECT_EQ(registrada["numero"], 1533);  // after the demo's seeded V-1532

    Json doc = pedir("GET", "/pos/documentos/venta-1", nullptr, 200);
    EXPECT_EQ(doc["tipo"], "venta");
    EXPECT_EQ(doc["numero"], 1533);
    EXPECT_EQ(doc["operador"], "Ana Pérez");
    EXPECT_EQ(doc["punto"], "Caja 1 · Providencia");
    EXPECT_EQ(doc["turnoAbierto"], "t-1");
    EXPECT_EQ(doc["fecha"].get<std::string>().substr(0, 4), anioActual());
    ASSERT_EQ(doc["lineas"].size(), 2u);
    EXPECT_EQ(doc["lineas"][0]["producto"], "Empanada de pino");
    EXPECT_EQ(doc["lineas"][0]["presentacion"], "Unidad · Grande");
    EXPECT_EQ(doc["lineas"][0]["precio"], 3000);
    EXPECT_EQ(doc["lineas"][0]["importe"], 3000);
    EXPECT_EQ(doc["lineas"][1]["producto"], "Café");
    EXPECT_EQ(doc["lineas"][1]["importe"], 3600);
    EXPECT_EQ(doc["lineas"][1]["disponible"], 2);
    EXPECT_EQ(doc["total"], 6600);
    EXPECT_EQ(doc["pagos"], Json::parse(R"([{"medio":"Efectivo","importe":6600,"recibido":10000}])"));
    EXPECT_EQ(doc["reembolsable"], Json::parse(R"([{"id":"mp-efectivo","medio":"Efectivo","disponible":6600}])"));

    Json folio = pedir("GET", "/pos/documentos?q=&pagina=0&limite=20&numero=1533&tipo=venta", nullptr, 200);
    EXPECT_EQ(folio["total"], 1);
    EXPECT_EQ(folio["filas"][0]["id"], "venta-1");
    Json busqueda = pedir("GET", "/pos/documentos?q=empanada&pagina=0&limite=20", nullptr, 200);
    EXPECT_EQ(busqueda["total"], 1);
    Json delTurno = pedir("GET", "/pos/turnos/t-1/ventas?pagina=0&limite=20", nullptr, 200);
    ASSERT_FALSE(delTurno["filas"].empty());
    EXPECT_EQ(delTurno["filas"][0]["id"], "venta-1");  // newest first

    // The register resends a sale whose answer it lost: same answer, one receipt.
    EXPECT_EQ(pedir("POST", "/pos/ventas", venta, 201), registrada);

    // The agent's next job is the receipt of that sale, under a UUID (the
    // agent takes no other job id).
    const Json trabajo = siguiente();
    ASSERT_TRUE(trabajo.is_object()) << trabajo;
    EXPECT_TRUE(esUuid(trabajo.value("id", std::string()))) << trabajo;
    const std::string texto = trabajo["texto"];
    EXPECT_NE(texto.find("1 × Empanada de pino · Unidad · Grande   $ 3.000"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Total  $ 6.600"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Efectivo   $ 6.600 · Vuelto $ 3.400"), std::string::npos) << texto;

    // A sale paid without cash is booked but prints nothing.
    pedir("POST", "/pos/ventas",
          {{"id", "venta-2"}, {"turnoId", "t-1"},
           {"pagos", Json::array({Json{{"formaPagoId", "mp-transferencia"}, {"importe", 1800}}})},
           {"lineas", Json::array({Caja::cafeChico(1)})}},
          201);
    EXPECT_EQ(pedir("GET", "/pos/documentos/venta-2", nullptr, 200)["pagos"][0]["medio"], "Transferencia");
    acusar(trabajo);
    EXPECT_TRUE(siguiente().is_null());

    // Part cash, part card: registered after the card check, twice over (the
    // answer was lost), it is booked and printed once.
    pedir("POST", "/pos/cobros-manuales?integrado=1",
          {{"id", "venta-3"}, {"turnoId", "t-1"},
           {"pagos", Json::array({Json{{"formaPagoId", "mp-efectivo"}, {"importe", 1000}, {"recibido", 1000}},
                                  Json{{"formaPagoId", "mp-tarjeta"}, {"importe", 800}}})},
           {"lineas", Json::array({Caja::cafeChico(1)})}},
          201);
    pedir("PUT", "/pos/cobros-manuales/venta-3", {{"estado", "aprobado"}}, 200);
    const Json mixta = pedir("POST", "/pos/cobros-manuales/venta-3/registrar", Json::object(), 200);
    EXPECT_EQ(pedir("POST", "/pos/cobros-manuales/venta-3/registrar", Json::object(), 200), mixta);
    const Json boleta = siguiente();
    ASSERT_TRUE(boleta.is_object()) << boleta;
    EXPECT_TRUE(esUuid(boleta.value("id", std::string()))) << boleta;
    EXPECT_NE(boleta["id"], trabajo["id"]);
    EXPECT_NE(boleta["texto"].get<std::string>().find("Tarjeta   $ 800"), std::string::npos);
    acusar(boleta);
    EXPECT_TRUE(siguiente().is_null());
}

// A return is a document of its own, with the sale's names and the refund's
// media; the shift close adds up the fund typed, the cash and card sales, the
// refunds and the movements of that shift, and a count that matches closes
// without differences.
TEST_F(DemoLibros, DevolucionYCierreSalenDeLoQuePasoEnElTurno) {
    abrirTurno(50000);
    pedir("POST", "/pos/ventas",
          {{"id", "venta-1"}, {"turnoId", "t-1"},
           {"pagos", Json::array({Json{{"formaPagoId", "mp-efectivo"}, {"importe", 6600}, {"recibido", 10000}}})},
           {"lineas", Json::array({Caja::empanadaGrande(), Caja::cafeChico(2)})}},
          201);
    // A card sale goes through the card machine's check first.
    pedir("POST", "/pos/cobros-manuales?integrado=1",
          {{"id", "venta-2"}, {"turnoId", "t-1"},
           {"pagos", Json::array({Json{{"formaPagoId", "mp-tarjeta"}, {"importe", 1500}}})},
           {"lineas", Json::array({Json{{"presentacionId", "demo-te-u"}, {"precioUnitario", 1500},
                                        {"versionProducto", 1}, {"cantidad", 1}}})}},
          201);
    pedir("PUT", "/pos/cobros-manuales/venta-2", {{"estado", "aprobado"}}, 200);
    EXPECT_EQ(pedir("POST", "/pos/cobros-manuales/venta-2/registrar", Json::object(), 200)["numero"], 1534);
    EXPECT_EQ(pedir("GET", "/pos/documentos/venta-2", nullptr, 200)["lineas"][0]["producto"], "Té verde");

    Json devuelta = pedir("POST", "/pos/devoluciones",
                                {{"ventaId", "venta-1"},
                                 {"lineas", Json::array({Json{{"lineaOrigen", 2}, {"presentacionId", "demo-cafe-chico"},
                                                              {"cantidad", 1}}})},
                                 {"motivo", "Cliente arrepentido"}, {"reponer", true},
                                 {"pagos", Json::array({Json{{"formaPagoId", "mp-efectivo"}, {"importe", 1800}}})},
                                 {"id", "dev-1"}, {"turnoId", "t-1"}},
                                201);
    Json doc = pedir("GET", "/pos/documentos/" + devuelta["id"].get<std::string>(), nullptr, 200);
    EXPECT_EQ(doc["tipo"], "devolucion");
    EXPECT_EQ(doc["ventaId"], "venta-1");
    EXPECT_EQ(doc["operador"], "Ana Pérez");
    ASSERT_EQ(doc["lineas"].size(), 1u);
    EXPECT_EQ(doc["lineas"][0]["producto"], "Café");
    EXPECT_EQ(doc["lineas"][0]["presentacion"], "Chico");
    EXPECT_EQ(doc["lineas"][0]["cantidad"], 1);
    EXPECT_EQ(doc["lineas"][0]["importe"], 1800);
    EXPECT_EQ(doc["pagos"], Json::parse(R"([{"medio":"Efectivo","importe":1800}])"));
    EXPECT_EQ(doc["total"], 1800);
    Json venta = pedir("GET", "/pos/documentos/venta-1", nullptr, 200);
    EXPECT_EQ(venta["lineas"][1]["disponible"], 1);
    EXPECT_EQ(venta["reembolsable"][0]["disponible"], 4800);

    pedir("POST", "/pos/movimientos",
          {{"tipo", "retiro"}, {"importe", 5000}, {"motivo", "Pago proveedor"}, {"id", "m-1"}, {"turnoId", "t-1"}}, 201);
    pedir("POST", "/pos/movimientos",
          {{"tipo", "ingreso"}, {"importe", 2000}, {"motivo", "Sencillo"}, {"id", "m-2"}, {"turnoId", "t-1"}}, 201);
    // Another shift's movement does not count in this one.
    pedir("POST", "/pos/movimientos",
          {{"tipo", "retiro"}, {"importe", 700}, {"motivo", "Otro turno"}, {"id", "m-3"}, {"turnoId", "t-0"}}, 201);

    Json resumen = pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200);
    EXPECT_EQ(resumen["apertura"], 50000);
    // Only what happened in this shift (the seeded history is a past shift's).
    // Cash: 50.000 + 6.600 − 1.800 + 2.000 − 5.000.
    EXPECT_EQ(resumen["esperado"], 51800);
    EXPECT_EQ(resumen["terminal"], 1500);
    const Json detalle = Json::parse(R"([
        {"operador":"Ana Pérez","medio":"Efectivo","ventas":6600,"devoluciones":1800,"propinas":0,"maquina":false},
        {"operador":"Ana Pérez","medio":"Tarjeta","ventas":1500,"devoluciones":0,"propinas":0,"maquina":true}])");
    EXPECT_EQ(resumen["detalle"], detalle) << resumen["detalle"].dump();
    EXPECT_EQ(resumen["movimientos"],
              Json::parse(R"([{"tipo":"retiro","importe":5000,"motivo":"Pago proveedor"},
                              {"tipo":"ingreso","importe":2000,"motivo":"Sencillo"}])"));
    EXPECT_TRUE(resumen["incidencias"].empty());

    Json arqueo = pedir("PUT", "/pos/turnos/t-1", {{"contado", 51800}, {"terminalContado", 1500}}, 200);
    EXPECT_EQ(arqueo, Json::parse(R"({"diferencia":0,"diferenciaTerminal":0})"));
    // Closed: its documents no longer belong to an open shift, and the summary stays.
    EXPECT_TRUE(pedir("GET", "/pos/documentos/venta-1", nullptr, 200)["turnoAbierto"].is_null());
    EXPECT_TRUE(pedir("GET", "/pos/documentos/doc-v-1530", nullptr, 200)["turnoAbierto"].is_null());
    EXPECT_EQ(pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200)["esperado"], 51800);
}

// A card charge still waiting for its check is an incident of the shift.
TEST_F(DemoLibros, CobroPorVerificarEsIncidenciaDelCierre) {
    abrirTurno(10000);
    pedir("POST", "/pos/cobros-manuales?integrado=1",
          {{"id", "venta-9"}, {"turnoId", "t-1"},
           {"pagos", Json::array({Json{{"formaPagoId", "mp-tarjeta"}, {"importe", 1800}}})},
           {"lineas", Json::array({Caja::cafeChico(1)})}},
          201);
    Json resumen = pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200);
    EXPECT_EQ(resumen["incidencias"], Json::parse(R"([{"estado":"por_verificar","operador":"Ana Pérez"}])"));
    EXPECT_EQ(resumen["esperado"], 10000);  // the fund only: the card charge is not booked yet
}

// A round keeps its lines as the register sent them, with the option's price;
// an open account's balance is the same in the list and in its detail; its
// payments count in the shift's close.
TEST_F(DemoLibros, RondaConservaSusLineasYElSaldoEsUnoSolo) {
    abrirTurno(10000);
    ingresar("v-diego", "444444");
    pedir("POST", "/pos/restaurante/atenciones", {{"id", "ap-1"}, {"turnoId", "t-1"}, {"mesaId", "m-1"}, {"comensales", 2}},
          201);
    pedir("POST", "/pos/restaurante/atenciones/a-ap-1/comandas",
          {{"id", "ronda-1"}, {"lineas", Json::array({Caja::empanadaGrande(), Caja::cafeChico(2)})}}, 201);
    Json pedido = pedir("GET", "/pos/restaurante/atenciones/a-ap-1", nullptr, 200);
    ASSERT_EQ(pedido["lineas"].size(), 2u);
    EXPECT_EQ(pedido["lineas"][0]["producto"], "Empanada de pino · Unidad");
    EXPECT_EQ(pedido["lineas"][0]["opciones"], Json::parse(R"([{"nombre":"Grande"}])"));
    EXPECT_EQ(pedido["lineas"][0]["importe"], 3000);
    EXPECT_EQ(pedido["lineas"][1]["producto"], "Café · Chico");
    EXPECT_EQ(pedido["lineas"][1]["importe"], 3600);

    // 500 of tip agreed, 1.000 of consumption paid.
    pedir("POST", "/pos/restaurante/atenciones/a-ap-1/abonos",
          {{"id", "ab-1"}, {"turnoId", "t-1"}, {"formaPagoId", "mp-efectivo"}, {"consumo", 1000}, {"propina", 0},
           {"propinaCuenta", 500}},
          201);
    pedido = pedir("GET", "/pos/restaurante/atenciones/a-ap-1", nullptr, 200);
    // The detail's "Saldo por cobrar": consumption plus tip less what was paid.
    long long porCobrar = pedido["propina"].get<long long>();
    for (const auto& l : pedido["lineas"]) porCobrar += l["importe"].get<long long>();
    for (const auto& a : pedido["abonos"]) porCobrar -= a["consumo"].get<long long>() + a["propina"].get<long long>();
    EXPECT_EQ(porCobrar, 6100);
    Json cuentas = pedir("GET", "/pos/restaurante/atenciones?vista=cuentas&tipo=mesa&q=Mesa+1&pagina=0", nullptr, 200);
    ASSERT_EQ(cuentas["filas"].size(), 1u);
    EXPECT_EQ(cuentas["filas"][0]["saldo"], porCobrar);
    EXPECT_EQ(pedido["saldo"], porCobrar);

    // The payments on account are the shift's: consumption as sales, the tip
    // in its own column, both in the drawer or through the terminal.
    pedir("POST", "/pos/restaurante/atenciones/a-ap-1/abonos",
          {{"id", "ab-2"}, {"turnoId", "t-1"}, {"formaPagoId", "mp-tarjeta"}, {"consumo", 2000}, {"propina", 500},
           {"propinaCuenta", 500}},
          201);
    Json resumen = pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200);
    EXPECT_EQ(resumen["esperado"], 10000 + 1000);
    EXPECT_EQ(resumen["terminal"], 2000 + 500);
    const Json cuenta = Json::parse(R"([
        {"operador":"Diego Muñoz","medio":"Efectivo","ventas":1000,"devoluciones":0,"propinas":0,"maquina":false},
        {"operador":"Diego Muñoz","medio":"Tarjeta","ventas":2000,"devoluciones":0,"propinas":500,"maquina":true}])");
    Json deDiego = Json::array();
    for (const auto& f : resumen["detalle"])
        if (f["operador"] == "Diego Muñoz") deDiego.push_back(f);
    EXPECT_EQ(deDiego, cuenta) << resumen["detalle"].dump();
}

// The demo's names are plain text (markup cases live in the tests' own
// fixtures), and what happens now is dated now.
TEST_F(DemoLibros, NombresSinMarcasYFechasDeAhora) {
    abrirTurno(10000);
    ingresar("v-diego", "444444");
    std::string todo;
    for (const char* ruta : {"/pos/restaurante/atenciones?vista=retiros&tipo=todos&q=&pagina=0",
                             "/pos/restaurante/atenciones?vista=entregados&tipo=todos&q=&pagina=0",
                             "/pos/restaurante/atenciones?vista=cuentas&tipo=todos&q=&pagina=0",
                             "/pos/restaurante/plano", "/pos/borradores?q=&pagina=0&limite=100",
                             "/pos/documentos?q=&pagina=0&limite=100", "/pos/turno"})
        todo += pedir("GET", ruta, nullptr, 200).dump();
    for (const char* id : {"a-101", "a-102", "a-103", "r-12", "r-13", "r-14", "r-15"})
        todo += pedir("GET", std::string("/pos/restaurante/atenciones/") + id, nullptr, 200).dump();
    EXPECT_EQ(todo.find('<'), std::string::npos) << todo;
    EXPECT_NE(todo.find("Jorge Díaz"), std::string::npos);

    pedir("PUT", "/pos/borradores/b-ahora",
          {{"id", "b-ahora"}, {"turnoId", "t-1"}, {"lineas", Json::array({Caja::cafeChico(1)})}, {"referencia", "Ahora"}}, 200);
    Json suspendidas = pedir("GET", "/pos/borradores?q=ahora&pagina=0&limite=10", nullptr, 200);
    ASSERT_EQ(suspendidas["filas"].size(), 1u);
    std::tm fecha{};
    const std::string texto = suspendidas["filas"][0]["fecha"];
    ASSERT_TRUE(strptime(texto.c_str(), "%Y-%m-%dT%H:%M:%SZ", &fecha)) << texto;
    const auto diferencia = std::difftime(std::time(nullptr), timegm(&fecha));
    EXPECT_LT(std::abs(diferencia), 120) << texto;
}

// The demo remembers its books across restarts, like the linked device and
// the open shift: the documents and the summary come back, numbering goes
// on, and what the register resends after the restart is not booked twice.
TEST(DemoLibrosEntreEjecuciones, LosLibrosSobrevivenAlReinicio) {
    const auto carpeta = std::filesystem::temp_directory_path() / ("demo-libros-" + std::to_string(::getpid()));
    std::filesystem::create_directories(carpeta);
    const Json venta = {{"id", "venta-1"},
                        {"turnoId", "t-1"},
                        {"pagos", Json::array({Json{{"formaPagoId", "mp-efectivo"}, {"importe", 6600}, {"recibido", 10000}}})},
                        {"lineas", Json::array({Caja::empanadaGrande(), Caja::cafeChico(2)})}};
    const Json retiro = {{"tipo", "retiro"}, {"importe", 5000}, {"motivo", "Pago proveedor"}, {"id", "m-1"}, {"turnoId", "t-1"}};
    const Json devolucion = {{"ventaId", "venta-1"},
                             {"lineas", Json::array({Json{{"lineaOrigen", 2}, {"presentacionId", "demo-cafe-chico"},
                                                          {"cantidad", 1}}})},
                             {"motivo", "Cliente arrepentido"}, {"reponer", true},
                             {"pagos", Json::array({Json{{"formaPagoId", "mp-efectivo"}, {"importe", 1800}}})},
                             {"id", "dev-1"}, {"turnoId", "t-1"}};
    std::string equipo;
    Json resumen, documentoDevolucion;
    {
        BackofficePrueba bo;
        bo.setCarpetaEstado(carpeta);
        registrarTodasLasRutas(bo);
        bo.iniciar();
        Caja caja(bo);
        caja.vincular();
        caja.abrirTurno(50000);
        caja.pedir("POST", "/pos/ventas", venta, 201);
        caja.pedir("POST", "/pos/movimientos", retiro, 201);
        documentoDevolucion = caja.pedir("POST", "/pos/devoluciones", devolucion, 201)["id"];
        resumen = caja.pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200);
        equipo = caja.equipo;
    }
    BackofficePrueba bo;
    bo.setCarpetaEstado(carpeta);
    registrarTodasLasRutas(bo);
    bo.iniciar();
    Caja caja(bo);
    caja.equipo = equipo;
    caja.ingresar("v-ana", "111111");
    Json documento = caja.pedir("GET", "/pos/documentos/venta-1", nullptr, 200);
    EXPECT_EQ(documento["numero"], 1533);
    EXPECT_EQ(documento["turnoAbierto"], "t-1");
    EXPECT_EQ(documento["lineas"][1]["disponible"], 1);
    EXPECT_EQ(caja.pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200), resumen);
    // Resent with their own ids: the same answers, nothing booked again.
    EXPECT_EQ(caja.pedir("POST", "/pos/ventas", venta, 201)["numero"], 1533);
    caja.pedir("POST", "/pos/movimientos", retiro, 201);
    EXPECT_EQ(caja.pedir("POST", "/pos/devoluciones", devolucion, 201)["id"], documentoDevolucion);
    EXPECT_EQ(caja.pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200), resumen);
    Json otra = venta;
    otra["id"] = "venta-2";
    EXPECT_EQ(caja.pedir("POST", "/pos/ventas", otra, 201)["numero"], 1534);
    std::filesystem::remove_all(carpeta);
}

namespace {

// The demo business with a state folder of its own, stopped and started
// again as scripts/demo does it (same port, a new CA in the same file), with
// the register's device kept across runs.
class DemoReiniciable {
public:
    DemoReiniciable()
        : carpeta(std::filesystem::temp_directory_path() /
                  ("demo-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(carpeta);
        std::filesystem::create_directories(carpeta / "ca");
        std::filesystem::create_directories(carpeta / "estado");
        arrancar(0);
        caja->vincular();
    }
    ~DemoReiniciable() {
        caja.reset();
        bo.reset();
        std::filesystem::remove_all(carpeta);
    }

    // The seller logged in before the restart logs in again.
    void reiniciar(const std::string& vendedor, const std::string& pin) {
        const std::string equipo = caja->equipo;
        const int puerto = bo->puerto();
        caja.reset();
        bo.reset();
        arrancar(puerto);
        caja->equipo = equipo;
        caja->ingresar(vendedor, pin);
    }

    std::filesystem::path carpeta;
    std::optional<BackofficePrueba> bo;
    std::optional<Caja> caja;

private:
    void arrancar(int puerto) {
        bo.emplace(carpeta / "ca");
        bo->setCarpetaEstado(carpeta / "estado");
        registrarTodasLasRutas(*bo);
        puerto ? bo->iniciarEn(puerto) : bo->iniciar();
        caja.emplace(*bo);
    }
};

Json ventaEnEfectivo(const std::string& id, long long importe, Json lineas) {
    return {{"id", id},
            {"turnoId", "t-1"},
            {"pagos", Json::array({Json{{"formaPagoId", "mp-efectivo"}, {"importe", importe}, {"recibido", importe}}})},
            {"lineas", std::move(lineas)}};
}

}  // namespace

// Restaurant orders, their rounds and payments on account, take-away orders
// and the folio counter outlive a restart: a paid take-away order is still
// listed as paid, the close still counts the restaurant's cash, what the
// register resends gets its first answer, and no folio is given twice.
TEST(DemoEntreEjecuciones, RestauranteConservaPedidosAbonosYFolios) {
    DemoReiniciable demo;
    demo.caja->abrirTurno(10000);
    demo.caja->ingresar("v-diego", "444444");
    const std::string base = "/pos/restaurante/atenciones";

    // A take-away order paid in cash at once (3.000 + 1.800).
    const Json retiro = {{"id", "ret-1"}, {"turnoId", "t-1"}, {"referencia", "Lucas"},
                         {"lineas", Json::array({Caja::empanadaGrande(), Caja::cafeChico(1)})}};
    const Json pedidoRetiro = demo.caja->pedir("POST", "/pos/restaurante/retiro", retiro, 201);
    EXPECT_EQ(pedidoRetiro["numero"], 16);
    const std::string idRetiro = pedidoRetiro.value("id", std::string());
    demo.caja->pedir("POST", base + "/" + idRetiro + "/abonos",
                     {{"id", "ab-r1"}, {"turnoId", "t-1"}, {"formaPagoId", "mp-efectivo"}, {"consumo", 4800},
                      {"propina", 0}, {"propinaCuenta", 0}},
                     201);
    EXPECT_EQ(demo.caja->pedir("GET", base + "/" + idRetiro, nullptr, 200)["folio"], "B-5001");
    auto retiros = [&](const char* vista) {
        return demo.caja->pedir("GET", base + "?vista=" + vista + "&tipo=todos&q=lucas&pagina=0", nullptr, 200)["filas"];
    };
    ASSERT_EQ(retiros("retiros").size(), 1u);
    EXPECT_FALSE(retiros("retiros")[0]["ventaId"].is_null());  // "Pagado"

    // A table with a round and a payment on account.
    const Json apertura = {{"id", "ap-1"}, {"turnoId", "t-1"}, {"mesaId", "m-1"}, {"comensales", 2}};
    const Json abierta = demo.caja->pedir("POST", base, apertura, 201);
    const Json ronda = {{"id", "ronda-1"}, {"lineas", Json::array({Caja::cafeChico(2)})}};
    const Json comanda = demo.caja->pedir("POST", base + "/a-ap-1/comandas", ronda, 201);
    const Json abono = {{"id", "ab-1"}, {"turnoId", "t-1"}, {"formaPagoId", "mp-efectivo"}, {"consumo", 1000},
                        {"propina", 0}, {"propinaCuenta", 0}};
    demo.caja->pedir("POST", base + "/a-ap-1/abonos", abono, 201);
    const Json mesa = demo.caja->pedir("GET", base + "/a-ap-1", nullptr, 200);
    const Json resumen = demo.caja->pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200);
    EXPECT_EQ(resumen["esperado"], 10000 + 4800 + 1000);

    demo.reiniciar("v-diego", "444444");
    auto& caja = *demo.caja;
    ASSERT_EQ(retiros("retiros").size(), 1u);
    EXPECT_EQ(retiros("retiros")[0]["id"], idRetiro);
    EXPECT_FALSE(retiros("retiros")[0]["ventaId"].is_null());
    EXPECT_EQ(caja.pedir("GET", base + "/a-ap-1", nullptr, 200), mesa);
    EXPECT_EQ(caja.pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200), resumen);

    // Resent after the restart: the first answers, nothing booked twice.
    EXPECT_EQ(caja.pedir("POST", base, apertura, 201), abierta);
    EXPECT_EQ(caja.pedir("POST", base + "/a-ap-1/comandas", ronda, 201), comanda);
    caja.pedir("POST", base + "/a-ap-1/abonos", abono, 201);
    EXPECT_EQ(caja.pedir("POST", "/pos/restaurante/retiro", retiro, 201), pedidoRetiro);
    EXPECT_EQ(caja.pedir("GET", base + "/a-ap-1", nullptr, 200), mesa);
    EXPECT_EQ(caja.pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200), resumen);

    // Paying the rest of the table gives the next folio, never B-5001 again.
    caja.pedir("POST", base + "/a-ap-1/abonos",
               {{"id", "ab-2"}, {"turnoId", "t-1"}, {"formaPagoId", "mp-efectivo"}, {"consumo", 2600}, {"propina", 0},
                {"propinaCuenta", 0}},
               201);
    EXPECT_EQ(caja.pedir("GET", base + "/a-ap-1", nullptr, 200)["folio"], "B-5002");
    EXPECT_EQ(caja.pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200)["esperado"], 10000 + 4800 + 1000 + 2600);

    // The paid take-away order, once handed over, is under "Entregados".
    const Json listo = caja.pedir("GET", base + "/" + idRetiro, nullptr, 200);
    for (const auto& l : listo["lineas"])
        caja.pedir("PUT", "/pos/restaurante/comandas/" + l["comandaId"].get<std::string>() + "/" + l["linea"].dump() +
                              "/entrega",
                   Json::object(), 200);
    caja.pedir("PUT", base + "/" + idRetiro + "/entrega", Json::object(), 200);
    EXPECT_TRUE(retiros("retiros").empty());
    ASSERT_EQ(retiros("entregados").size(), 1u);
    EXPECT_EQ(retiros("entregados")[0]["id"], idRetiro);

    // The next take-away order is numbered after the ones before the restart.
    Json otro = retiro;
    otro["id"] = "ret-2";
    EXPECT_EQ(caja.pedir("POST", "/pos/restaurante/retiro", otro, 201)["numero"], 17);
}

// The seeded history is a closed past shift's: a shift opened now starts
// with nothing in it, and its close adds up exactly what was done in it.
TEST_F(DemoLibros, UnTurnoNuevoEmpiezaVacio) {
    abrirTurno(20000);
    EXPECT_EQ(pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200),
              Json::parse(R"({"apertura":20000,"esperado":20000,"terminal":0,"detalle":[],"movimientos":[],
                              "incidencias":[]})"));
    EXPECT_EQ(pedir("GET", "/pos/turnos/t-1/ventas?pagina=0&limite=20", nullptr, 200)["total"], 0);
    // The history is still there to look up, outside the open shift.
    const Json historia = pedir("GET", "/pos/documentos?q=&pagina=0&limite=20&numero=1530&tipo=venta", nullptr, 200);
    ASSERT_EQ(historia["total"], 1);
    EXPECT_TRUE(pedir("GET", "/pos/documentos/doc-v-1530", nullptr, 200)["turnoAbierto"].is_null());
    EXPECT_TRUE(pedir("GET", "/pos/documentos/doc-d-88", nullptr, 200)["turnoAbierto"].is_null());

    pedir("POST", "/pos/ventas", ventaEnEfectivo("venta-1", 1800, Json::array({Caja::cafeChico(1)})), 201);
    const Json resumen = pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200);
    EXPECT_EQ(resumen["esperado"], 21800);
    EXPECT_EQ(resumen["terminal"], 0);
    EXPECT_EQ(resumen["detalle"], Json::parse(R"([{"operador":"Ana Pérez","medio":"Efectivo","ventas":1800,
        "devoluciones":0,"propinas":0,"maquina":false}])"));
    EXPECT_EQ(pedir("PUT", "/pos/turnos/t-1", {{"contado", 21800}, {"terminalContado", 0}}, 200),
              Json::parse(R"({"diferencia":0,"diferenciaTerminal":0})"));
}

// Books saved by an earlier demo, whose seeded documents carried the old
// "whatever shift is open" marker, stay out of the shift opened now.
TEST(DemoEntreEjecuciones, HistoriaGuardadaAntesNoEntraAlTurnoNuevo) {
    const auto carpeta = std::filesystem::temp_directory_path() / ("demo-historia-" + std::to_string(::getpid()));
    std::filesystem::create_directories(carpeta);
    {
        std::ofstream libros(carpeta / "libros.json");
        libros << Json{{"documentos", Json::array({Json{{"id", "doc-v-1530"}, {"tipo", "venta"}, {"numero", 1530},
                                                        {"operador", "Ana Pérez"}, {"total", 2500},
                                                        {"pagos", Json::parse(R"([{"medio":"Efectivo","importe":2500}])")},
                                                        {"turnoAbierto", "@turno-demo"}}})},
                       {"numero", 88}}
                      .dump();
    }
    {
        BackofficePrueba bo;
        bo.setCarpetaEstado(carpeta);
        registrarTodasLasRutas(bo);
        bo.iniciar();
        Caja caja(bo);
        caja.vincular();
        caja.abrirTurno(5000);
        EXPECT_EQ(caja.pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200)["esperado"], 5000);
        EXPECT_TRUE(caja.pedir("GET", "/pos/documentos/doc-v-1530", nullptr, 200)["turnoAbierto"].is_null());
    }
    std::filesystem::remove_all(carpeta);
}

// Charging a sale resumed from "Ventas suspendidas" (in cash, or by card
// once checked) takes its draft out of the list, and the drafts left are
// still there after a restart.
TEST(DemoEntreEjecuciones, VentaRetomadaYCobradaSaleDeSuspendidas) {
    DemoReiniciable demo;
    demo.caja->abrirTurno(10000);
    auto suspendidas = [&] {
        std::set<std::string> ids;
        const Json lista = demo.caja->pedir("GET", "/pos/borradores?q=&pagina=0&limite=100", nullptr, 200);
        for (const auto& f : lista["filas"])
            ids.insert(f["detalle"].value("id", std::string()));
        return ids;
    };
    for (const char* id : {"venta-7", "venta-8", "venta-9"})
        demo.caja->pedir("PUT", std::string("/pos/borradores/") + id,
                         {{"id", id}, {"turnoId", "t-1"}, {"lineas", Json::array({Caja::cafeChico(1)})},
                          {"referencia", std::string("Cliente ") + id}},
                         200);
    const std::set<std::string> antes = suspendidas();
    ASSERT_TRUE(antes.count("venta-7") && antes.count("venta-8") && antes.count("venta-9"));

    const Json venta = ventaEnEfectivo("venta-7", 1800, Json::array({Caja::cafeChico(1)}));
    demo.caja->pedir("POST", "/pos/ventas", venta, 201);
    demo.caja->pedir("POST", "/pos/cobros-manuales?integrado=1",
                     {{"id", "venta-9"}, {"turnoId", "t-1"},
                      {"pagos", Json::array({Json{{"formaPagoId", "mp-tarjeta"}, {"importe", 1800}}})},
                      {"lineas", Json::array({Caja::cafeChico(1)})}},
                     201);
    EXPECT_TRUE(suspendidas().count("venta-9"));  // not charged until the card check
    demo.caja->pedir("PUT", "/pos/cobros-manuales/venta-9", {{"estado", "aprobado"}}, 200);
    demo.caja->pedir("POST", "/pos/cobros-manuales/venta-9/registrar", Json::object(), 200);
    std::set<std::string> quedan = antes;
    quedan.erase("venta-7");
    quedan.erase("venta-9");
    EXPECT_EQ(suspendidas(), quedan);

    demo.reiniciar("v-ana", "111111");
    EXPECT_EQ(suspendidas(), quedan);
    EXPECT_EQ(demo.caja->pedir("POST", "/pos/ventas", venta, 201)["id"], "venta-7");
    EXPECT_EQ(suspendidas(), quedan);
}

// The top bar's pending counts are the rows of the lists they open: card
// charges still to check and the shift's sales whose invoice is pending,
// before and after a restart.
TEST(DemoEntreEjecuciones, PendientesSalenDeLosLibros) {
    DemoReiniciable demo;
    demo.caja->abrirTurno(10000);
    auto comprobar = [&](std::size_t cobros, std::size_t facturas) {
        EXPECT_EQ(demo.caja->pedir("GET", "/pos/turnos/t-1/pendientes", nullptr, 200),
                  (Json{{"cobros", cobros}, {"facturas", facturas}}));
        EXPECT_EQ(demo.caja->pedir("GET", "/pos/cobros-manuales?turnoId=t-1", nullptr, 200).size(), cobros);
        EXPECT_EQ(demo.caja->pedir("GET", "/pos/turnos/t-1/ventas?pagina=0&limite=20&estadoFactura=pendiente_emision",
                                   nullptr, 200)["total"],
                  facturas);
    };
    comprobar(0, 0);

    demo.caja->pedir("POST", "/pos/cobros-manuales?integrado=1",
                     {{"id", "venta-c1"}, {"turnoId", "t-1"},
                      {"pagos", Json::array({Json{{"formaPagoId", "mp-tarjeta"}, {"importe", 1800}}})},
                      {"lineas", Json::array({Caja::cafeChico(1)})}},
                     201);
    Json factura = ventaEnEfectivo("venta-f1", 1800, Json::array({Caja::cafeChico(1)}));
    factura["receptorFactura"] = {{"rut", "76.543.210-3"}, {"nombre", "Comercial Los Aromos SpA"}};
    demo.caja->pedir("POST", "/pos/ventas", factura, 201);
    comprobar(1, 1);

    demo.reiniciar("v-ana", "111111");
    comprobar(1, 1);
    demo.caja->pedir("PUT", "/pos/cobros-manuales/venta-c1", {{"estado", "aprobado"}}, 200);
    comprobar(1, 1);  // approved but not yet booked: still to settle
    demo.caja->pedir("POST", "/pos/cobros-manuales/venta-c1/registrar", Json::object(), 200);
    comprobar(0, 1);
}

// A quiet notification stream of the demo still sends keep-alives, well
// inside the register's 90-s silence limit.
TEST_F(DemoLibros, FlujoDelCatalogoEnviaKeepAlive) {
    using Reloj = std::chrono::steady_clock;
    // Both channels the register listens to, at once.
    auto escuchar = [this](std::string canal) {
        httplib::SSLClient flujo("127.0.0.1", bo.puerto());
        flujo.set_ca_cert_path(bo.rutaCA().string());
        flujo.enable_server_certificate_verification(true);
        flujo.set_read_timeout(90, 0);
        std::string leido;
        std::vector<Reloj::time_point> momentos = {Reloj::now()};
        flujo.Get(canal, [&](const char* datos, std::size_t largo) {
            leido.append(datos, largo);
            for (std::size_t en; (en = leido.find("event: keep-alive\n")) != std::string::npos;) {
                momentos.push_back(Reloj::now());
                leido.erase(0, en + 1);
            }
            return momentos.size() < 3;
        });
        return momentos;
    };
    auto catalogo = std::async(std::launch::async, escuchar, "/versiones/catalogo-1.json");
    auto punto = std::async(std::launch::async, escuchar, "/versiones/punto-1-favoritos.json");
    for (auto* canal : {&catalogo, &punto}) {
        const auto momentos = canal->get();
        ASSERT_EQ(momentos.size(), 3u);
        // At most half the register's limit from the opening to the first, and between the two.
        EXPECT_LT(momentos[1] - momentos[0], std::chrono::seconds(45));
        EXPECT_LT(momentos[2] - momentos[1], std::chrono::seconds(45));
    }
}

// The whole chain of a cash receipt: Caja 1 gets a printer of this computer,
// whose agent (the real program, with a data folder of its own) links it to
// a queue of a private CUPS; a cash sale of the demo, sent twice as a
// register that lost the answer does, reaches that queue once; a sale
// without cash prints nothing; a receipt still queued when the demo and its
// agent stopped prints once they are back, and nothing printed before prints
// again.
TEST(DemoEntreEjecuciones, BoletaEnEfectivoLlegaUnaVezALaColaDeCups) {
    using namespace quindora::prueba_agente;
    using namespace std::chrono_literals;
    DemoReiniciable demo;
    CupsPrivado cups;
    cups.agregarCola("Caja_Demo");
    CarpetaTemporal tmp;
    Configuracion configuracion = configuracionDePrueba(tmp);
    configuracion.baseBackoffice = demo.bo->url("/pos/impresion");
    configuracion.archivoCA = demo.bo->rutaCA().string();
    configuracion.origenNotificacion = demo.bo->url("");
    configuracion.entorno = quindora::impresion::conVariable(cups.entorno(), "HOME", *configuracion.home);
    const std::string registro = tmp / "agente.log";

    // The printer administrator gives Caja 1 a printer of this computer and
    // the agent links it to its queue.
    const std::string administrador(64, 'a');
    auto abrir = demo.caja->c.Post(
        "/pos/impresion/gestion/abrir",
        Json{{"invitacion", GestionImpresion::invitacionDemo}, {"administrador", administrador}}.dump(), "application/json");
    ASSERT_TRUE(abrir && abrir->status == 204);
    auto alta = demo.caja->c.Post("/pos/impresion/gestion/puntos/p-caja-1/impresoras",
                                  {{"Authorization", "Bearer " + administrador}}, R"({"nombre":"Caja de la demo"})",
                                  "application/json");
    ASSERT_TRUE(alta && alta->status == 201);
    const std::string enlace = Json::parse(alta->body)["enlace"];
    quindora::impresion::vincular_impresora(configuracion, enlace.substr(enlace.rfind('/') + 1), "Caja_Demo");
    AgenteEnMarcha agente(configuracion, configuracion.entorno, registro);

    // The agent's acknowledgements this run of the demo has received.
    auto esperarAcuses = [&](std::size_t n) {
        return demo.bo->esperarPeticiones(
            [](const Peticion& p) {
                return p.metodo == "PUT" && p.ruta.starts_with("/pos/impresion/") &&
                       !p.ruta.starts_with("/pos/impresion/gestion");
            },
            n, 45s);
    };
    auto acuses = [&] {
        std::vector<std::string> ids;
        for (const auto& p : demo.bo->registro())
            if (p.metodo == "PUT" && p.ruta.starts_with("/pos/impresion/") && !p.ruta.starts_with("/pos/impresion/gestion"))
                ids.push_back(p.ruta.substr(std::string("/pos/impresion/").size()));
        return ids;
    };

    demo.caja->abrirTurno(50000);
    const Json venta = {{"id", "venta-1"},
                        {"turnoId", "t-1"},
                        {"pagos", Json::array({Json{{"formaPagoId", "mp-efectivo"}, {"importe", 6600}, {"recibido", 10000}}})},
                        {"lineas", Json::array({Caja::empanadaGrande(), Caja::cafeChico(2)})}};
    const Json registrada = demo.caja->pedir("POST", "/pos/ventas", venta, 201);
    EXPECT_EQ(demo.caja->pedir("POST", "/pos/ventas", venta, 201), registrada);
    demo.caja->pedir("POST", "/pos/ventas",
                     {{"id", "venta-2"}, {"turnoId", "t-1"},
                      {"pagos", Json::array({Json{{"formaPagoId", "mp-transferencia"}, {"importe", 1800}}})},
                      {"lineas", Json::array({Caja::cafeChico(1)})}},
                     201);
    ASSERT_TRUE(esperarAcuses(1)) << leer(registro);
    const auto primera = acuses();
    // The agent asks for its next job only once the acknowledgement was
    // answered: then the demo has booked it and may stop.
    auto despuesDelAcuse = [&] {
        bool acuse = false;
        for (const auto& p : demo.bo->registro()) {
            if (p.metodo == "PUT" && p.ruta == "/pos/impresion/" + primera.at(0)) acuse = true;
            if (acuse && p.metodo == "POST" && p.ruta == "/pos/impresion/siguiente") return true;
        }
        return false;
    };
    for (int i = 0; i < 3000 && !despuesDelAcuse(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(despuesDelAcuse()) << leer(registro);

    // The agent stops (as it does when the demo ends) with a receipt still
    // queued; the next run of the demo hands it to the agent started again.
    agente.matar();
    demo.caja->pedir("POST", "/pos/ventas", ventaEnEfectivo("venta-3", 1800, Json::array({Caja::cafeChico(1)})), 201);
    demo.reiniciar("v-ana", "111111");
    EXPECT_EQ(demo.caja->pedir("POST", "/pos/ventas", venta, 201), registrada);
    AgenteEnMarcha deNuevo(configuracion, configuracion.entorno, registro);
    ASSERT_TRUE(esperarAcuses(1)) << leer(registro);
    // The printer is still Caja 1's after the restart: the next cash sale prints too.
    demo.caja->pedir("POST", "/pos/ventas", ventaEnEfectivo("venta-4", 3600, Json::array({Caja::cafeChico(2)})), 201);
    ASSERT_TRUE(esperarAcuses(2)) << leer(registro);
    const auto segunda = acuses();

    ASSERT_EQ(primera.size(), 1u);
    ASSERT_EQ(segunda.size(), 2u);
    EXPECT_EQ(std::set<std::string>({primera[0], segunda[0], segunda[1]}).size(), 3u);
    for (const auto& id : {primera[0], segunda[0], segunda[1]}) EXPECT_TRUE(esUuid(id)) << id;
    const auto documentos = cups.documentos();
    ASSERT_EQ(documentos.size(), 3u) << leer(registro);
    EXPECT_NE(documentos[0].find("Boleta V-1533"), std::string::npos) << documentos[0];
    EXPECT_NE(documentos[0].find("Total  $ 6.600"), std::string::npos) << documentos[0];
    EXPECT_NE(documentos[0].find("Efectivo   $ 6.600 · Vuelto $ 3.400"), std::string::npos) << documentos[0];
    EXPECT_NE(documentos[1].find("Boleta V-1535"), std::string::npos) << documentos[1];
    EXPECT_NE(documentos[2].find("Boleta V-1536"), std::string::npos) << documentos[2];
}

namespace {
// The stopped agent's process ends within a few seconds.
bool terminaPronto(quindora::prueba_agente::AgenteEnMarcha& agente) {
    for (int i = 0; i < 500; ++i) {
        if (agente.terminado()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
}  // namespace

// When the demo ends, the print agent the register started with the demo's
// home folder ends too; an agent of another home folder (another checkout,
// the user's own) runs on.
TEST(AgenteDeLaDemo, AlTerminarSeDetieneSoloElDeSuCarpeta) {
    using namespace quindora::prueba_agente;
    using namespace std::chrono_literals;
    BackofficePrueba bo;  // no routes: the agents only hold their locks and retry
    bo.iniciar();
    CarpetaTemporal demo, otra;
    auto configurar = [&](const CarpetaTemporal& carpeta) {
        Configuracion c = configuracionDePrueba(carpeta);
        c.baseBackoffice = bo.url("/pos/impresion");
        c.archivoCA = bo.rutaCA().string();
        c.origenNotificacion = bo.url("");
        return c;
    };
    const Configuracion deLaDemo = configurar(demo), ajena = configurar(otra);
    AgenteEnMarcha agenteDemo(deLaDemo, deLaDemo.entorno, demo / "agente.log");
    AgenteEnMarcha agenteAjeno(ajena, ajena.entorno, otra / "agente.log");
    auto titular = [](const Configuracion& c, pid_t pid) {
        for (int i = 0; i < 1000; ++i) {
            if (quindora::impresion::titularesBloqueo(c) == std::vector<int>{pid}) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    ASSERT_TRUE(titular(deLaDemo, agenteDemo.pid())) << leer(demo / "agente.log");
    ASSERT_TRUE(titular(ajena, agenteAjeno.pid())) << leer(otra / "agente.log");

    const auto detener = correrPrograma(QUINDORA_DETENER_AGENTE_DEMO, {*deLaDemo.home}, "", quindora::impresion::entornoActual());
    EXPECT_EQ(detener.estado, 0) << detener.error;
    EXPECT_TRUE(quindora::impresion::titularesBloqueo(deLaDemo).empty());
    EXPECT_TRUE(terminaPronto(agenteDemo));
    EXPECT_FALSE(agenteAjeno.terminado());
    EXPECT_EQ(quindora::impresion::titularesBloqueo(ajena), std::vector<int>{agenteAjeno.pid()});

    // Nothing left to stop (a second end, a demo that never printed): no error.
    EXPECT_EQ(correrPrograma(QUINDORA_DETENER_AGENTE_DEMO, {*deLaDemo.home}, "", quindora::impresion::entornoActual()).estado, 0);
    CarpetaTemporal vacia;
    EXPECT_EQ(correrPrograma(QUINDORA_DETENER_AGENTE_DEMO, {vacia / "home"}, "", quindora::impresion::entornoActual()).estado, 0);
}

// Without an argument the script stops the agent of the demo's own home
// folder, under QUINDORA_BUILD_DEMO when scripts/demo was given one.
TEST(AgenteDeLaDemo, SinArgumentoDetieneElDeLaConstruccionIndicada) {
    using namespace quindora::prueba_agente;
    using namespace std::chrono_literals;
    BackofficePrueba bo;  // no routes: the agent only holds its lock and retries
    bo.iniciar();
    CarpetaTemporal construccion, otra;
    Configuracion deLaDemo = configuracionDePrueba(construccion);
    deLaDemo.home = (construccion.ruta() / "demo" / "agente").string();
    std::filesystem::create_directories(*deLaDemo.home);
    deLaDemo.entorno = quindora::impresion::conVariable(deLaDemo.entorno, "HOME", *deLaDemo.home);
    deLaDemo.baseBackoffice = bo.url("/pos/impresion");
    deLaDemo.archivoCA = bo.rutaCA().string();
    deLaDemo.origenNotificacion = bo.url("");
    AgenteEnMarcha agente(deLaDemo, deLaDemo.entorno, construccion / "agente.log");
    auto titular = [&] {
        for (int i = 0; i < 1000; ++i) {
            if (quindora::impresion::titularesBloqueo(deLaDemo) == std::vector<int>{agente.pid()}) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    ASSERT_TRUE(titular()) << leer(construccion / "agente.log");
    auto detenerCon = [](const std::filesystem::path& carpeta) {
        return correrPrograma(QUINDORA_DETENER_AGENTE_DEMO, {}, "",
                              quindora::impresion::conVariable(quindora::impresion::entornoActual(),
                                                               "QUINDORA_BUILD_DEMO", carpeta.string()));
    };

    // Another build's demo: this agent runs on.
    EXPECT_EQ(detenerCon(otra.ruta()).estado, 0);
    EXPECT_FALSE(agente.terminado());
    EXPECT_EQ(quindora::impresion::titularesBloqueo(deLaDemo), std::vector<int>{agente.pid()});

    const auto detener = detenerCon(construccion.ruta());
    EXPECT_EQ(detener.estado, 0) << detener.error;
    EXPECT_TRUE(quindora::impresion::titularesBloqueo(deLaDemo).empty());
    EXPECT_TRUE(terminaPronto(agente));
}
