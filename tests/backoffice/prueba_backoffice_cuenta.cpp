// The demo back office carries a table from its first round to the paid
// account: two rounds, the bill, a cash payment and a card payment.
#include "backoffice_prueba.h"
#include "rutas_caja.h"
#include "rutas_restaurante.h"

#include <httplib.h>
#include <gtest/gtest.h>

using namespace quindora;
using namespace quindora::prueba;

// Drives one table's account through the demo's HTTP routes, from login to closing, with a single
// seller session. The steps depend on each other: the rounds set what is owed, the bill is asked
// for, and the payments reduce the debt until it is covered. The rounds come to 2 × 2000 + 6000 =
// 10000, and the agreed tip is 1000. Cash pays 4000, the card pays 6000 plus the tip, and the
// account then closes by itself.
TEST(BackofficeDemo, MesaEnDosRondasCobradaEnDosAbonos) {
    BackofficePrueba bo;
    auto negocio = registrarRutasCaja(bo);
    auto restaurante = registrarRutasRestaurante(bo);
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
    // Later requests carry the device cookie, the seller's session cookie without its attributes,
    // and the seller's id.
    const httplib::Headers sesion{{"Cookie", equipo + "; " + cookie.substr(0, cookie.find(';'))},
                                  {"X-Quindora-Operador", "v-diego"}};
    // The demo session offers cash and a card machine.
    auto turno = c.Get("/pos/turno", sesion);
    ASSERT_TRUE(turno);
    // Each flag stays true once one payment method has it, so the two may come from different
    // entries.
    bool efectivo = false, maquina = false;
    const Json datosTurno = Json::parse(turno->body);
    for (const auto& m : datosTurno["medios"]) {
        efectivo = efectivo || m["efectivo"] == true;
        maquina = maquina || m["maquina"] == true;
    }
    EXPECT_TRUE(efectivo && maquina);

    auto post = [&](const std::string& ruta, const std::string& cuerpo) {
        auto r = c.Post(ruta.c_str(), sesion, cuerpo, "application/json");
        EXPECT_TRUE(r) << ruta;
        // With no response it returns 0, which matches no expected status, so the caller's check
        // fails without reading an empty result.
        return r ? r->status : 0;
    };
    ASSERT_EQ(post("/pos/restaurante/atenciones", R"({"id":"ap-7","turnoId":"t-1","mesaId":"m-4","comensales":2})"), 201);
    const std::string base = "/pos/restaurante/atenciones/a-ap-7";
    const std::string ronda1 = R"({"id":"r-1","lineas":[{"presentacionId":"pres-1","precioUnitario":"2000","cantidad":2}]})";
    EXPECT_EQ(post(base + "/comandas", ronda1), 201);
    EXPECT_EQ(post(base + "/comandas", ronda1), 201);  // the same round again: still one
    // The price is a number here and a string in the first round; the route takes both.
    EXPECT_EQ(post(base + "/comandas", R"({"id":"r-2","lineas":[{"presentacionId":"pres-2","precioUnitario":6000,"cantidad":1}]})"),
              201);
    auto cuenta = c.Put((base + "/precuenta").c_str(), sesion, "", "application/json");
    ASSERT_TRUE(cuenta);
    EXPECT_EQ(cuenta->status, 200);
    auto detalle = c.Get(base.c_str(), sesion);
    ASSERT_TRUE(detalle);
    Json pedido = Json::parse(detalle->body);
    // Two lines for three posts: the repeated r-1 added nothing.
    EXPECT_EQ(pedido["lineas"].size(), 2u);
    EXPECT_FALSE(pedido["precuentaEn"].is_null());

    // propina is the tip paid with this payment, propinaCuenta the tip agreed for the whole
    // account, so 6000 + 1000 is still owed.
    EXPECT_EQ(post(base + "/abonos",
                   R"({"id":"ab-1","turnoId":"t-1","formaPagoId":"mp-efectivo","consumo":4000,"propina":0,"propinaCuenta":1000})"),
              201);
    auto sinDebito = c.Get((base + "/debito").c_str(), sesion);
    ASSERT_TRUE(sinDebito);
    EXPECT_TRUE(Json::parse(sinDebito->body)["datos"].is_null());
    const std::string debito =
        R"({"id":"ab-2","turnoId":"t-1","formaPagoId":"mp-tarjeta","consumo":6000,"propina":1000,"propinaCuenta":1000})";
    // This only records a card charge as pending; the payment is booked later through /abonos.
    // Resending it gives 409 even with the same id, unlike a repeated round.
    EXPECT_EQ(post(base + "/debito", debito), 201);
    EXPECT_EQ(post(base + "/debito", debito), 409);  // one pending at a time
    auto pendiente = c.Get((base + "/debito").c_str(), sesion);
    ASSERT_TRUE(pendiente);
    EXPECT_EQ(Json::parse(pendiente->body)["datos"]["id"], "ab-2");
    // Same id and amounts as the pending charge, plus the card reference: booking it also clears
    // the pending charge.
    Json conReferencia = Json::parse(debito);
    conReferencia["referencia"] = "778899";
    EXPECT_EQ(post(base + "/abonos", conReferencia.dump()), 201);
    EXPECT_TRUE(restaurante->debito("a-ap-7").is_null());
    detalle = c.Get(base.c_str(), sesion);
    ASSERT_TRUE(detalle);
    pedido = Json::parse(detalle->body);
    // 4000 + 6000 covers the lines and 0 + 1000 the tip, so the last payment closes the account
    // and gives it a folio.
    EXPECT_FALSE(pedido["cerradaEn"].is_null());
    EXPECT_TRUE(pedido["folio"].is_string());
    EXPECT_EQ(pedido["abonos"].size(), 2u);
    // A closed account takes no more payments, not even 1 under a new id.
    EXPECT_EQ(post(base + "/abonos", R"({"id":"ab-3","turnoId":"t-1","formaPagoId":"mp-efectivo","consumo":1,"propina":0,"propinaCuenta":1000})"),
              409);
}
