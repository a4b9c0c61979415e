// The demo back office keeps its own books: what the register charges,
// returns, moves and sends to the kitchen comes back as the register expects
// it, walked through the real routes with a TLS client as the register does.
#include "backoffice_prueba.h"
#include "rutas_gestion_impresion.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <unistd.h>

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

    // The agent's next job is the receipt of that sale.
    const Json trabajo = siguiente();
    ASSERT_TRUE(trabajo.is_object()) << trabajo;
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
    // The demo's seeded sales belong to the open shift too: Ana's cash sale of
    // 2.500 and card invoice of 5.600, Bruno's cash sale of 5.400 with a cash
    // return of 1.800.
    // Cash: 50.000 + 6.600 + 2.500 + 5.400 − 1.800 − 1.800 + 2.000 − 5.000.
    EXPECT_EQ(resumen["esperado"], 57900);
    // Card: 1.500 + 5.600.
    EXPECT_EQ(resumen["terminal"], 7100);
    const Json detalle = Json::parse(R"([
        {"operador":"Ana Pérez","medio":"Efectivo","ventas":9100,"devoluciones":1800,"propinas":0,"maquina":false},
        {"operador":"Ana Pérez","medio":"Tarjeta","ventas":7100,"devoluciones":0,"propinas":0,"maquina":true},
        {"operador":"Bruno Soto","medio":"Efectivo","ventas":5400,"devoluciones":1800,"propinas":0,"maquina":false}])");
    EXPECT_EQ(resumen["detalle"], detalle) << resumen["detalle"].dump();
    EXPECT_EQ(resumen["movimientos"],
              Json::parse(R"([{"tipo":"retiro","importe":5000,"motivo":"Pago proveedor"},
                              {"tipo":"ingreso","importe":2000,"motivo":"Sencillo"}])"));
    EXPECT_TRUE(resumen["incidencias"].empty());

    Json arqueo = pedir("PUT", "/pos/turnos/t-1", {{"contado", 57900}, {"terminalContado", 7100}}, 200);
    EXPECT_EQ(arqueo, Json::parse(R"({"diferencia":0,"diferenciaTerminal":0})"));
    // Closed: its documents no longer belong to an open shift, and the summary stays.
    EXPECT_TRUE(pedir("GET", "/pos/documentos/venta-1", nullptr, 200)["turnoAbierto"].is_null());
    EXPECT_TRUE(pedir("GET", "/pos/documentos/doc-v-1530", nullptr, 200)["turnoAbierto"].is_null());
    EXPECT_EQ(pedir("GET", "/pos/turnos/t-1/resumen", nullptr, 200)["esperado"], 57900);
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
    EXPECT_EQ(resumen["esperado"], 10000 + 2500 + 5400 - 1800);  // the fund and the seeded cash sales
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
    EXPECT_EQ(resumen["esperado"], 10000 + 2500 + 5400 - 1800 + 1000);
    EXPECT_EQ(resumen["terminal"], 5600 + 2000 + 500);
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
