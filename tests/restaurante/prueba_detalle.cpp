// The order detail: what it shows per view, its buttons and totals, and the
// round's life (draft, send, retry, refusal) against the test back office.
#include "entorno_detalle.h"
#include "respuestas_ilegibles.h"

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// Builds a draft by adding the same product one unit at a time. Each Medialuna is worth 990, so
// two give 1980. With 0 units the result is an empty sale, which is not the same as having no
// draft at all.
Venta rondaCon(int unidades) {
    Venta v;
    for (int i = 0; i < unidades; ++i) v.agregar(catalogoTurno()[1], Json::array(), 0, QStringLiteral("Medialuna"));
    return v;
}

// Turns each button into one string and marks the disabled ones, so a single list comparison
// checks which buttons there are, their order and whether each can be pressed.
QStringList textos(const std::vector<BotonMostrado>& botones) {
    QStringList r;
    for (const auto& b : botones) r << b.texto + (b.habilitado ? QString() : QStringLiteral(" (inactivo)"));
    return r;
}

// Table test of the buttons as a function of the order, the view and the draft, with no window
// involved. Each row goes through resumirDetalle and then botonesDetalle.
TEST(DetalleRestaurante, BotonesPorPedidoYVista) {
    const Json pendientes = Json::array({lineaPedido("c-1", 1, "Café", 2000, "pendiente")});
    // One line in each of three states: the order still counts as ready, because the delivered
    // line no longer waits and the cancelled one is ignored.
    const Json listos = Json::array({lineaPedido("c-1", 1, "Café", 2000, "listo"),
                                     lineaPedido("c-1", 2, "Té", 1500, "entregado"),
                                     lineaPedido("c-1", 3, "Pan", 900, "anulado")});
    Json vacia = pedidoPrueba("a-1", "Mesa 1", Json::array());
    Json conLineas = pedidoPrueba("a-2", "Mesa 2", pendientes);
    // Each variant starts as a copy of the same order and changes one field, so a difference in
    // the expected buttons comes from that field alone.
    Json precuenta = conLineas;
    precuenta["precuentaEn"] = "2026-12-17T13:00:00-03:00";
    Json propina = conLineas;
    propina["propina"] = 0;  // fixed, even at 0
    Json cerrada = conLineas;
    cerrada["cerradaEn"] = "2026-12-17T14:00:00-03:00";
    // A null table makes the order a take-away.
    Json retiroListo = pedidoPrueba("r-1", nullptr, listos);
    Json retiroPreparando = pedidoPrueba("r-2", nullptr, pendientes);

    struct Caso {
        const char* nombre;
        Json atencion;
        // The value 0 means a draft that was read and is empty. Keep it apart from -1, since the
        // two become different inputs below.
        int unidades;  // -1: no draft loaded
        QString vista;
        // Passed to resumirDetalle. With it on, the ready take-away keeps "Marcar entregado" and
        // loses the send button.
        bool entregados;
        bool enviando;
        QStringList esperados;
    };
    const QString salon = QString::fromLatin1(vistaSalon), retiros = QString::fromLatin1(vistaRetiros),
                  cuentas = QString::fromLatin1(vistaCuentas);
    // The rules the rows pin down: a round with products disables "Pedir cuenta" and hides "Marcar
    // entregado" and "Cerrar mesa vacía"; a requested bill removes "Pedir cuenta" but leaves the
    // send button; a fixed tip removes the send button; a closed order has no buttons in either
    // view tested. While a round is being sent, the send button turns into "Reintentar envío".
    const std::vector<Caso> casos = {
        {"mesa vacía", vacia, 0, salon, false, false, {"Cerrar mesa vacía", "Enviar a cocina (inactivo)"}},
        {"mesa vacía con ronda", vacia, 1, salon, false, false, {"Enviar a cocina"}},
        {"mesa vacía, cuentas", vacia, -1, cuentas, false, false, {}},
        {"mesa con comandas", conLineas, 0, salon, false, false, {"Pedir cuenta", "Enviar a cocina (inactivo)"}},
        {"mesa con ronda", conLineas, 2, salon, false, false, {"Pedir cuenta (inactivo)", "Enviar a cocina"}},
        {"ronda enviándose", conLineas, 2, salon, false, true, {"Pedir cuenta (inactivo)", "Reintentar envío"}},
        {"borrador aún sin leer", conLineas, -1, salon, false, false, {"Pedir cuenta", "Enviar a cocina (inactivo)"}},
        {"ya pidió la cuenta", precuenta, 0, salon, false, false, {"Enviar a cocina (inactivo)"}},
        {"propina fijada", propina, 0, salon, false, false, {"Pedir cuenta"}},
        {"propina fijada, cuentas", propina, -1, cuentas, false, false, {"Ver precuenta", "Cobrar"}},
        {"cerrada, salón", cerrada, 0, salon, false, false, {}},
        {"cerrada, cuentas", cerrada, -1, cuentas, false, false, {}},
        {"mesa, cuentas", conLineas, -1, cuentas, false, false, {"Ver precuenta", "Cobrar"}},
        {"retiro listo", retiroListo, 0, retiros, false, false, {"Enviar a cocina (inactivo)", "Marcar entregado"}},
        {"retiro listo con ronda", retiroListo, 1, retiros, false, false, {"Enviar a cocina"}},
        {"retiro listo, entregados", retiroListo, -1, retiros, true, false, {"Marcar entregado"}},
        {"retiro preparando", retiroPreparando, 0, retiros, false, false, {"Enviar a cocina (inactivo)"}},
        {"retiro, cuentas", retiroPreparando, -1, cuentas, false, false, {"Ver precuenta", "Cobrar"}},
    };
    for (const auto& c : casos) {
        std::optional<Venta> borrador;
        // Left as nullopt for -1, so that row really exercises the path without a draft and not
        // the one with an empty draft.
        if (c.unidades >= 0) borrador = rondaCon(c.unidades);
        const auto resumen = resumirDetalle(c.atencion, c.vista, c.entregados, borrador);
        EXPECT_EQ(textos(botonesDetalle(c.atencion, resumen, c.vista, c.enviando)), c.esperados) << c.nombre;
    }
}

// Checks the status text derived from the line states. Cancelled lines do not count, so an order
// with nothing else reads the same as one without lines. "Recibido" needs all live lines pending:
// one line that is further on, as in pending plus ready, already gives "En preparación".
TEST(DetalleRestaurante, EstadoDelPedido) {
    struct Caso {
        std::vector<const char*> estados;
        QString vista;
        QString esperado;
        // Ready to hand over as a whole, which holds only in the take-away view: the same ready
        // and delivered lines give false in the salon.
        bool listo;
    };
    const QString retiros = QString::fromLatin1(vistaRetiros), salon = QString::fromLatin1(vistaSalon);
    const std::vector<Caso> casos = {
        {{}, retiros, "Sin productos vigentes", false},
        {{"anulado"}, retiros, "Sin productos vigentes", false},
        {{"listo", "entregado"}, retiros, "Listo para entregar", true},
        {{"listo", "entregado"}, salon, "En preparación", false},
        {{"entregado", "entregado", "anulado"}, retiros, "Entregado", false},
        {{"pendiente", "preparando"}, retiros, "En preparación", false},
        {{"pendiente", "listo"}, retiros, "En preparación", false},
        {{"pendiente"}, retiros, "Recibido", false},
    };
    for (const auto& c : casos) {
        Json lineas = Json::array();
        int n = 0;
        // Lines are numbered from 1 within the same round, so each has its own number.
        for (const char* e : c.estados) lineas.push_back(lineaPedido("c-1", ++n, "Café", 1000, e));
        // The order has no table in any row, including the salon one, so the view passed in is
        // what changes that row's result.
        const auto r = resumirDetalle(pedidoPrueba("r-1", nullptr, lineas), c.vista, false, std::nullopt);
        EXPECT_EQ(r.estado, c.esperado) << c.estados.size();
        EXPECT_EQ(r.listoParaEntregar, c.listo) << c.esperado.toStdString();
    }
}

// Follows one account through the views to check which rows each shows and what goes into every
// amount. totalesDetalle feeds the detail panel and totalesCuenta the pre-bill, and they count
// payments differently.
TEST(DetalleRestaurante, TotalesPorVista) {
    // Writes a row as text=amount and adds an asterisk when it is the large one, so the comparison
    // also fixes which total stands out.
    auto filas = [](const std::vector<FilaTotal>& t) {
        QStringList r;
        for (const auto& f : t) r << f.texto + QLatin1Char('=') + QString::number(f.importe) + (f.grande ? "*" : "");
        return r;
    };
    // Consumption 10000 (a cancelled line counts nowhere), tip 1000, paid 5000 + 500.
    Json cuenta = pedidoPrueba("a-1", "Mesa 1",
                               Json::array({lineaPedido("c-1", 1, "Menú", 10000, "entregado"),
                                            lineaPedido("c-1", 2, "Vino", 7000, "anulado")}),
                               Json::array({abonoPrueba("ab-1", 5000, 500)}));
    cuenta["propina"] = 1000;
    const QString cuentas = QString::fromLatin1(vistaCuentas);
    const auto r = resumirDetalle(cuenta, cuentas, false, std::nullopt);
    // Here the payment counts with its tip: 5000 + 500 = 5500. The balance is 10000 + 1000 - 5500
    // = 5500, equal to the amount paid only by coincidence of the figures.
    EXPECT_EQ(filas(totalesDetalle(r, cuentas, std::nullopt)),
              QStringList({"Consumo=10000", "Propina=1000", "Abonado=5500", "Saldo por cobrar=5500*"}));
    // The pre-bill shows the 5000 paid towards the consumption, without the 500 of tip, and places
    // the tip row after it.
    EXPECT_EQ(filas(totalesCuenta(cuenta, r)), QStringList({"Consumo=10000", "Abonado=5000", "Propina=1000"}));

    // The plan: consumption plus the round being prepared.
    const QString salon = QString::fromLatin1(vistaSalon);
    // Two Medialunas at 990 add 1980 to the 10000 already ordered, hence 11980. The same draft
    // goes to both the summary and the totals, which must agree on it.
    std::optional<Venta> ronda = rondaCon(2);
    EXPECT_EQ(filas(totalesDetalle(resumirDetalle(cuenta, salon, false, ronda), salon, ronda)),
              QStringList({"Total con productos por enviar=11980*"}));
    // A draft that exists but has no lines adds nothing, and the row goes back to plain
    // consumption instead of announcing products to send.
    std::optional<Venta> vacia = Venta();
    EXPECT_EQ(filas(totalesDetalle(resumirDetalle(cuenta, salon, false, vacia), salon, vacia)),
              QStringList({"Consumo=10000*"}));

    // Take-away: the balance while open, what was paid (tips included) once closed.
    const QString retiros = QString::fromLatin1(vistaRetiros);
    // The same amounts without a table, so the balance can be compared directly with the one in
    // the accounts view.
    Json retiro = cuenta;
    retiro["mesa"] = nullptr;
    EXPECT_EQ(filas(totalesDetalle(resumirDetalle(retiro, retiros, false, std::nullopt), retiros, std::nullopt)),
              QStringList({"Saldo por cobrar=5500*"}));
    // Closing the order swaps the balance for what was paid: 5000 + 500 = 5500.
    retiro["cerradaEn"] = "2026-12-17T14:00:00-03:00";
    EXPECT_EQ(filas(totalesDetalle(resumirDetalle(retiro, retiros, false, std::nullopt), retiros, std::nullopt)),
              QStringList({"Pagado=5500*"}));
    // No tip fixed: no "Propina" row, and the pre-bill has none either.
    Json sinPropina = cuenta;
    // Null means no tip was fixed, unlike 0, which is a fixed tip. The balance becomes 10000 -
    // 5500 = 4500, with the 500 of tip already paid still counted in "Abonado".
    sinPropina["propina"] = nullptr;
    const auto r2 = resumirDetalle(sinPropina, cuentas, false, std::nullopt);
    EXPECT_EQ(filas(totalesDetalle(r2, cuentas, std::nullopt)),
              QStringList({"Consumo=10000", "Abonado=5500", "Saldo por cobrar=4500*"}));
    EXPECT_EQ(filas(totalesCuenta(sinPropina, r2)), QStringList({"Consumo=10000", "Abonado=5000"}));
}

// Fixture for the tests that drive the real panel against the test back office. a-1 and a-2 begin
// without lines, so a test can count exactly what a send added; a-3 begins with two, one ready and
// one cancelled.
class Detalle : public EntornoDetalle {
protected:
    void SetUp() override {
        EntornoDetalle::SetUp();
        restauranteBo->fijar(RestaurantePrueba::planoDemo(),
                             {pedidoPrueba("a-1", "Mesa 1", Json::array()), pedidoPrueba("a-2", "Mesa 4", Json::array()),
                              pedidoPrueba("a-3", "Mesa 5",
                                           Json::array({lineaPedido("c-7", 1, "Café", 2000, "listo"),
                                                        lineaPedido("c-7", 2, "Pan", 900, "anulado")}))});
    }
    // Bodies of the rounds posted for an order, in the order they were logged. It counts requests,
    // refused ones included, so it tells whether something was sent again; what the kitchen really
    // took is read from the order's lines in restauranteBo.
    std::vector<Json> rondasDe(const std::string& id) const {
        std::vector<Json> r;
        for (const auto& p : bo.registro("POST", "/pos/restaurante/atenciones/" + id + "/comandas"))
            r.push_back(Json::parse(p.cuerpo));
        return r;
    }
};

// The whole normal path on one table: an empty order, a first round edited and sent, a second one
// with modifiers, and the bill. It also checks that each round has its own id and its own keychain
// entry, removed once the round is accepted.
TEST_F(Detalle, MesaRecienAbiertaDosRondasYPedirCuenta) {
    abrirRestaurante(vistaSalon);
    seleccionar("a-1");
    EXPECT_EQ(textoDe("titulo-pedido"), QStringLiteral("Pedido · Mesa 1"));
    EXPECT_EQ(textoDe("subtitulo-pedido"), QStringLiteral("2 personas"));
    EXPECT_EQ(textoDe("titulo-ronda"), QStringLiteral("Por enviar"));
    EXPECT_EQ(textoDe("ronda-vacia"), QStringLiteral("Sin productos por enviar."));
    EXPECT_EQ(textoDe("titulo-enviados"), QStringLiteral("Enviados"));
    EXPECT_EQ(textoDe("sin-comandas"), QStringLiteral("Todavía no hay comandas."));
    EXPECT_EQ(totales(), QStringList({"Consumo=$ 0"}));
    EXPECT_EQ(botones(), QStringList({"Cerrar mesa vacía", "Enviar a cocina (inactivo)"}));
    ASSERT_TRUE(r().borrador());
    // Kept to prove two things after the send: the request carried this id, and the next draft got
    // another one.
    const QString primeraRonda = r().borrador()->id;

    // The same product twice: one line of two units, saved at each change.
    agregar(QStringLiteral("Medialuna"));
    agregar(QStringLiteral("Medialuna"));
    ASSERT_EQ(lineasRonda().size(), 1);
    EXPECT_TRUE(lineasRonda()[0].startsWith(QStringLiteral("2 × Medialuna"))) << lineasRonda()[0].toStdString();
    // Two units at 990 on top of a consumption of 0.
    EXPECT_EQ(totales(), QStringList({"Total con productos por enviar=$ 1.980"}));
    EXPECT_EQ(botones(), QStringList({"Enviar a cocina"}));
    // The draft is already in the keychain before anything is sent, marked as not being sent, so
    // it would be read back as editable.
    const Json guardado = borradorGuardado("a-1");
    ASSERT_TRUE(guardado.is_object());
    EXPECT_EQ(guardado["enviando"], false);
    EXPECT_EQ(guardado["lineas"].size(), 1u);

    // Removing and adding again.
    agregar(QStringLiteral("Agua"));
    ASSERT_EQ(lineasRonda().size(), 2);
    // Rows count from 0, so this removes the Agua and leaves the Medialunas.
    quitar(1)->click();
    girar();
    EXPECT_EQ(codigo(terminarAccion()), "");
    EXPECT_EQ(lineasRonda().size(), 1);
    // Removing a line is saved too, not just adding one.
    EXPECT_EQ(borradorGuardado("a-1")["lineas"].size(), 1u);

    EXPECT_EQ(codigo(pulsar(QStringLiteral("Enviar a cocina"))), "");
    // The send is followed by a reload of the order; the checks below read the panel, so they have
    // to wait for it.
    ASSERT_TRUE(esperarDetalle());
    ASSERT_EQ(rondasDe("a-1").size(), 1u);
    EXPECT_EQ(rondasDe("a-1")[0]["id"], primeraRonda.toStdString());
    // An accepted round leaves no entry under the order's key. The new draft is empty and has
    // nothing stored until a product is added.
    EXPECT_FALSE(almacen->valores().count(r().claveBorrador(QStringLiteral("a-1"))));
    ASSERT_TRUE(r().borrador());
    EXPECT_NE(r().borrador()->id, primeraRonda);
    EXPECT_TRUE(r().borrador()->lineas.empty());
    // With the round in the kitchen the order has lines, so "Pedir cuenta" takes the place of
    // "Cerrar mesa vacía".
    EXPECT_EQ(botones(), QStringList({"Pedir cuenta", "Enviar a cocina (inactivo)"}));
    // One line and not two: the repeated product went as a single line of two units.
    EXPECT_EQ(restauranteBo->atencion("a-1")->at("lineas").size(), 1u);

    // A second round with modifiers: "Pedir cuenta" waits for it.
    auto* b = boton(QStringLiteral("Agregar productos"));
    ASSERT_TRUE(b);
    b->click();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Agregar productos")));
    // The product list may fill after the dialog opens, and taking the first row of an empty list
    // would crash the test.
    ASSERT_TRUE(procesarHasta([&] { return !filasSelector().isEmpty(); }));
    QTest::mouseClick(filasSelector()[0], Qt::LeftButton);  // Café americano
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Modificadores")));
    // Accepts the modifiers as the dialog offers them, which is enough to add the product to the
    // round.
    principal();
    EXPECT_EQ(codigo(terminarAccion()), "");
    EXPECT_EQ(botones(), QStringList({"Pedir cuenta (inactivo)", "Enviar a cocina"}));
    EXPECT_EQ(codigo(pulsar(QStringLiteral("Enviar a cocina"))), "");
    ASSERT_TRUE(esperarDetalle());
    ASSERT_EQ(rondasDe("a-1").size(), 2u);
    EXPECT_EQ(restauranteBo->atencion("a-1")->at("lineas").size(), 2u);
    EXPECT_EQ(codigo(pulsar(QStringLiteral("Pedir cuenta"))), "");
    ASSERT_TRUE(esperarDetalle());
    EXPECT_EQ(peticiones("PUT", "/pos/restaurante/atenciones/a-1/precuenta"), 1u);
    // Once the bill is requested the button for it goes, while the send button stays, inactive
    // because the new draft is empty.
    EXPECT_EQ(botones(), QStringList({"Enviar a cocina (inactivo)"}));
}

// A 422 is a definite no: the kitchen did not take the round, so it goes back to being an editable
// draft with its lines, on screen and in the keychain.
TEST_F(Detalle, RondaRechazadaVuelveAPorEnviar) {
    abrirRestaurante(vistaSalon);
    seleccionar("a-1");
    agregar(QStringLiteral("Medialuna"));
    bo.fallar("POST", "/pos/restaurante/atenciones/a-1/comandas", Respuesta::error(422, "producto_inactivo"));
    EXPECT_EQ(codigo(pulsar(QStringLiteral("Enviar a cocina"))), "producto_inactivo");
    EXPECT_FALSE(r().enviando());
    EXPECT_EQ(textoDe("titulo-ronda"), QStringLiteral("Por enviar"));
    EXPECT_EQ(lineasRonda().size(), 1);
    EXPECT_EQ(botones(), QStringList({"Enviar a cocina"}));
    // Both ways of editing must return, removing and adding, or the seller could not take out the
    // refused product.
    EXPECT_TRUE(quitar(0)->isEnabled());
    EXPECT_TRUE(boton(QStringLiteral("Agregar productos"))->isEnabled());
    const Json guardado = borradorGuardado("a-1");
    EXPECT_EQ(guardado["enviando"], false);
    EXPECT_EQ(guardado["lineas"].size(), 1u);
    // Confirms that the refusal left nothing in the order, which is what makes it right to edit
    // and send again.
    EXPECT_TRUE(restauranteBo->atencion("a-1")->at("lineas").empty());
}

// A 409 operacion_distinta, unlike the 422, does not free the round: it stays as sent and gets a
// mark under a second key. The test then walks the two ways out of the recovery dialog, backing
// out of the discard and confirming it.
TEST_F(Detalle, RondaDistintaQuedaPorConfirmar) {
    abrirRestaurante(vistaSalon);
    seleccionar("a-1");
    agregar(QStringLiteral("Medialuna"));
    bo.fallar("POST", "/pos/restaurante/atenciones/a-1/comandas", Respuesta::error(409, "operacion_distinta"));
    EXPECT_EQ(codigo(pulsar(QStringLiteral("Enviar a cocina"))), "operacion_distinta");
    EXPECT_TRUE(r().enviando());
    EXPECT_EQ(textoDe("titulo-ronda"), QStringLiteral("Comanda por confirmar"));
    EXPECT_EQ(borradorGuardado("a-1")["enviando"], true);
    // The id tells the outcomes apart: it survives a declined discard and is replaced by a
    // confirmed one.
    const QString ronda = r().borrador()->id;

    // Declining the discard's confirmation leaves the round as it was, unsent.
    pulsarSinEsperar(QStringLiteral("Reintentar envío"));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    // In this dialog the back button is the way to the discard, which asks again before doing
    // anything.
    volver();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
    cancelar();
    // Backing out is not an error, so the action ends with an empty code.
    EXPECT_EQ(codigo(terminarAccion()), "");
    EXPECT_TRUE(r().enviando());
    EXPECT_EQ(r().borrador()->id, ronda);
    EXPECT_EQ(borradorGuardado("a-1")["enviando"], true);
    // The mark has its own key, derived from the draft's. It must outlive a declined discard so
    // that the next press offers it again.
    EXPECT_TRUE(almacen->valores().count(claveDistinta(r().claveBorrador(QStringLiteral("a-1")))));
    EXPECT_EQ(rondasDe("a-1").size(), 1u) << "nothing sent after the refusal";

    // Resending can never succeed: the seller discards it after confirming and
    // the lines come back under a new round.
    pulsarSinEsperar(QStringLiteral("Reintentar envío"));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    // The dialog names what would be lost: the table and the amount, 990 for one Medialuna.
    EXPECT_TRUE(textosVisibles().join(' ').contains(QStringLiteral("comanda de Mesa 1 por $ 990")));
    volver();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
    principal();
    EXPECT_EQ(codigo(terminarAccion()), "");
    EXPECT_FALSE(r().enviando());
    EXPECT_EQ(textoDe("titulo-ronda"), QStringLiteral("Por enviar"));
    ASSERT_EQ(lineasRonda().size(), 1);
    // The recovered lines need a new id, since the old one is the id the back office answered 409
    // to.
    EXPECT_NE(r().borrador()->id, ronda);
    EXPECT_EQ(borradorGuardado("a-1")["enviando"], false);
    EXPECT_EQ(borradorGuardado("a-1")["id"], r().borrador()->id.toStdString());
    // The mark belongs to the discarded round. If it stayed, the new round under the same key
    // would be taken for one to discard.
    EXPECT_FALSE(almacen->valores().count(claveDistinta(r().claveBorrador(QStringLiteral("a-1")))));
    // Still the first request alone: discarding changes the draft and posts nothing.
    EXPECT_EQ(rondasDe("a-1").size(), 1u);
}

// The restaurant screen goes away while the discard's keychain delete is
// out: the gone controller is not touched and the round waits, as sent, for
// the next recovery.
TEST_F(Detalle, DescarteConLaPantallaCerradaDuranteElBorradoQuedaParaLaProxima) {
    abrirRestaurante(vistaSalon);
    seleccionar("a-1");
    agregar(QStringLiteral("Medialuna"));
    bo.fallar("POST", "/pos/restaurante/atenciones/a-1/comandas", Respuesta::error(409, "operacion_distinta"));
    EXPECT_EQ(codigo(pulsar(QStringLiteral("Enviar a cocina"))), "operacion_distinta");
    // Taken now because r() cannot be used once the screen is deleted further down.
    const QString clave = r().claveBorrador(QStringLiteral("a-1"));
    // The raw stored text, compared later as it is, so that any rewrite of the entry would show,
    // even one with the same lines.
    const QString guardadoAntes = almacen->valores().at(clave);

    pulsarSinEsperar(QStringLiteral("Reintentar envío"));
    // Deletes the screen from inside the pending delete, the moment at which the action still has
    // work to do and its controller is gone.
    descartarCerrandoDuranteElBorrado([this] { delete restaurante.data(); });
    // The test waits on the action itself, which outlives the screen, and then clears enCurso and
    // ocupado by hand.
    ASSERT_TRUE(terminar(enCurso));
    EXPECT_FALSE(enCurso->error);
    enCurso.reset();
    ocupado = false;
    ASSERT_TRUE(almacen->valores().count(clave));
    EXPECT_EQ(almacen->valores().at(clave), guardadoAntes) << "nothing decided for a gone screen";
    EXPECT_EQ(rondasDe("a-1").size(), 1u);
}

// The kitchen took the round and the keychain will not let its entry go: no
// failure is shown, and the order shows a new round to edit, not the sent
// one waiting for a confirmation (the entry goes when the draft is read).
TEST_F(Detalle, RondaRegistradaConBorradoFallidoNoEsUnFallo) {
    abrirRestaurante(vistaSalon);
    seleccionar("a-1");
    agregar(QStringLiteral("Medialuna"));
    const QString clave = r().claveBorrador(QStringLiteral("a-1"));
    // Fails a single delete, so the one right after the send fails and a later one, when the draft
    // is read, can go through.
    almacen->fallarBorrados(1);
    EXPECT_EQ(codigo(pulsar(QStringLiteral("Enviar a cocina"))), "");
    EXPECT_EQ(restauranteBo->atencion("a-1")->at("lineas").size(), 1u);
    // The panel must reach a new empty draft even though the old entry was not removed by the
    // send.
    ASSERT_TRUE(procesarHasta([&] { return !r().enviando() && r().borrador() && r().borrador()->lineas.empty(); }));
    EXPECT_EQ(textoDe("titulo-ronda"), QStringLiteral("Por enviar"));
    // Waited for instead of checked at once, because the entry goes in a later step than the send.
    EXPECT_TRUE(procesarHasta([&] { return !almacen->valores().count(clave); }));
    EXPECT_EQ(rondasDe("a-1").size(), 1u);
}

// The kitchen has the round, its answer cannot be read: one Medialuna for
// one ordered, the draft and its marks go, no discard is offered.
TEST_F(Detalle, RondaConRespuestaIlegibleSeRegistraUnaVez) {
    abrirRestaurante(vistaSalon);
    seleccionar("a-1");
    // Running count of the lines expected in the order: one more per case, whether the round
    // needed one request or a retry.
    std::size_t lineas = 0;
    for (const auto& caso : respuestasIlegibles()) {
        SCOPED_TRACE(caso.nombre);
        const std::string ruta = "/pos/restaurante/atenciones/a-1/comandas";
        // Emptied for each case, since the comparison below expects exactly the notices of this
        // one.
        avisos.clear();
        agregar(QStringLiteral("Medialuna"));
        // Here the first answer is lost altogether, so the round stays as sent and it is the retry
        // that gets the unreadable answer. The count below still rises by one, which shows that
        // the retry did not order it twice.
        if (caso.perdidaAntes) {
            perderRespuestas(bo, ruta);
            EXPECT_NE(codigo(pulsar(QStringLiteral("Enviar a cocina"))), "");
            ASSERT_TRUE(r().enviando());
            responderIlegible(bo, *api, ruta, caso);
            EXPECT_EQ(codigo(pulsar(QStringLiteral("Reintentar envío"))), "");
        } else {
            responderIlegible(bo, *api, ruta, caso);
            EXPECT_EQ(codigo(pulsar(QStringLiteral("Enviar a cocina"))), "");
        }
        bo.quitarFallos();
        EXPECT_FALSE(modal()) << "no question, no discard";
        ++lineas;
        EXPECT_EQ(restauranteBo->atencion("a-1")->at("lineas").size(), lineas);
        // A 204 has nothing to read: the round needs nothing from its answer.
        EXPECT_EQ(avisos, sinNadaQueLeer(caso)
                              ? QStringList()
                              : QStringList({"Comanda enviada a cocina. No se pudo leer la respuesta del back office."}));
        EXPECT_FALSE(almacen->valores().count(claveDistinta(r().claveBorrador(QStringLiteral("a-1")))));
        // The next case adds a product straight away, so the new draft has to be in place before
        // the loop goes round.
        ASSERT_TRUE(procesarHasta([&] { return !r().enviando() && r().borrador() && r().borrador()->lineas.empty(); }));
        cookieGuardadaALaSiguiente(bo, *api, caso);
    }
}

// A marked round sent again as it is keeps its mark while it stays (a lost
// answer: the next press still offers the discard); refused for good, it is
// rewritten as a draft to edit and the mark goes with the entry it belonged to.
TEST_F(Detalle, RondaMarcadaReenviadaConservaOPierdeSuMarcaConElla) {
    struct Caso {
        const char* nombre;
        const char* pedido;
        Respuesta fallo;
        int veces;
        bool queda;  // the round stays as sent, and so its mark
    };
    // Each case has its own order, so the round that the first one leaves waiting cannot affect
    // the second.
    const Caso casos[] = {{"respuesta perdida", "a-1", Respuesta::corte(), 8, true},
                          {"422", "a-2", Respuesta::error(422, "producto_inactivo"), 1, false}};
    abrirRestaurante(vistaSalon);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        seleccionar(caso.pedido);
        agregar(QStringLiteral("Medialuna"));
        const std::string ruta = "/pos/restaurante/atenciones/" + std::string(caso.pedido) + "/comandas";
        // Both cases begin the same way, with a 409 that marks the round; they differ in how the
        // resend ends.
        bo.fallar("POST", ruta, Respuesta::error(409, "operacion_distinta"));
        EXPECT_EQ(codigo(pulsar(QStringLiteral("Enviar a cocina"))), "operacion_distinta");
        const QString marca = claveDistinta(r().claveBorrador(QString::fromLatin1(caso.pedido)));
        ASSERT_TRUE(almacen->valores().count(marca));
        bo.fallar("POST", ruta, caso.fallo, caso.veces);
        pulsarSinEsperar(QStringLiteral("Reintentar envío"));
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
        // The main button resends the round as it is; the back button would lead to the discard.
        principal();
        const std::string fallo = codigo(terminarAccion());
        bo.quitarFallos();
        EXPECT_EQ(r().enviando(), caso.queda);
        EXPECT_EQ(borradorGuardado(caso.pedido)["enviando"], caso.queda);
        // The mark and the sent state must go together: both stay after a lost answer, both go
        // after the 422.
        EXPECT_EQ(almacen->valores().count(marca), caso.queda ? 1u : 0u);
        if (caso.queda) {
            EXPECT_NE(fallo, "");
            pulsarSinEsperar(QStringLiteral("Reintentar envío"));
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
            EXPECT_TRUE(modal()->acciones()->botonVolver()) << "the discard is still offered";
            // Closing the dialog ends the action without an error and leaves the round waiting.
            cancelar();
            EXPECT_EQ(codigo(terminarAccion()), "");
        } else {
            EXPECT_EQ(fallo, "producto_inactivo");
            // The edited round goes without a question.
            EXPECT_EQ(codigo(pulsar(QStringLiteral("Enviar a cocina"))), "");
            // One line in all: neither the 409 nor the 422 left anything in the order, and only
            // the last send did.
            EXPECT_EQ(restauranteBo->atencion(caso.pedido)->at("lineas").size(), 1u);
        }
    }
}

// A round draft that cannot be read gives way to a new round and takes its
// mark with it; a mark left alone under the key is no round's either. The
// new round whose answer is lost is resent as it is, never offered for
// discard (a seller who discarded and sent again would order it twice).
TEST_F(Detalle, MarcaQueQuedoEnLaClaveNoPasaALaRondaSiguiente) {
    struct Caso {
        const char* nombre;
        const char* pedido;
        std::optional<QString> borrador;  // what the draft's key holds
    };
    // Two ways of being unreadable, a JSON value that is not an object and an object whose lines
    // are not a list, plus a mark with no draft beside it.
    const Caso casos[] = {{"borrador ilegible", "a-1", QStringLiteral("[1,2]")},
                          {"borrador que no es una venta", "a-2", QStringLiteral(R"({"lineas":3})")},
                          {"marca sola", "a-3", std::nullopt}};
    abrirRestaurante(vistaSalon);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const QString clave = r().claveBorrador(QString::fromLatin1(caso.pedido));
        // Written directly into the store before the order is selected, because selecting it is
        // what reads the draft.
        if (caso.borrador) almacen->valores()[clave] = *caso.borrador;
        almacen->valores()[claveDistinta(clave)] = QStringLiteral("1");
        // The orders do not start equal: a-3 already has two lines, so its expected total is 2 + 1
        // = 3, against 0 + 1 = 1 for the others.
        const std::size_t antes = restauranteBo->atencion(caso.pedido)->at("lineas").size();
        seleccionar(caso.pedido);
        ASSERT_TRUE(r().borrador());
        EXPECT_TRUE(r().borrador()->lineas.empty());
        // The mark without a draft is not checked here; for that case the test looks after the
        // first send, below.
        if (caso.borrador) {
            EXPECT_FALSE(almacen->valores().count(claveDistinta(clave))) << "the unreadable draft's mark stayed";
            EXPECT_FALSE(almacen->valores().count(clave));
        }
        agregar(QStringLiteral("Medialuna"));
        const std::string ruta = "/pos/restaurante/atenciones/" + std::string(caso.pedido) + "/comandas";
        // The seller presses the button and does what the register says.
        const auto enviarComoVendedor = [&](const QString& texto) {
            pulsarSinEsperar(texto);
            // Stops at whichever comes first, a question or the end of the action, since the right
            // path has no dialog and the wrong one does.
            ASSERT_TRUE(procesarHasta([&] { return modal() || (enCurso && enCurso->listo); }));
            // When a discard is offered the test records the failure and carries on as the seller
            // would, discarding and sending again, so the final line count shows whether the
            // product was ordered twice.
            if (modal()) {
                ADD_FAILURE() << "offered for discard: " << titulo().toStdString();
                volver();
                ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
                principal();
                EXPECT_EQ(codigo(terminarAccion()), "");
                pulsarSinEsperar(QStringLiteral("Enviar a cocina"));
            }
            (void)terminarAccion();
        };
        perderRespuestas(bo, ruta);
        enviarComoVendedor(QStringLiteral("Enviar a cocina"));
        bo.quitarFallos();
        ASSERT_TRUE(r().enviando());
        EXPECT_FALSE(almacen->valores().count(claveDistinta(clave))) << "the new round took the old mark";
        enviarComoVendedor(QStringLiteral("Reintentar envío"));
        EXPECT_FALSE(r().enviando());
        // The round whose answer was lost did reach the kitchen, so the resend must not add a
        // second line.
        EXPECT_EQ(restauranteBo->atencion(caso.pedido)->at("lineas").size(), antes + 1) << "one round in the kitchen";
    }
}

// Selection runs outside the funnel: a send that ends after the seller moved
// to another order must leave that order's draft alone.
TEST_F(Detalle, OtroPedidoElegidoDuranteElEnvioConservaSuBorrador) {
    abrirRestaurante(vistaSalon);
    seleccionar("a-2");
    agregar(QStringLiteral("Agua"));
    // Snapshot of B's draft before A's send, compared whole at the end.
    const Json borradorB = borradorGuardado("a-2");
    const QString idB = r().borrador()->id;
    seleccionar("a-1");
    agregar(QStringLiteral("Medialuna"));

    // Holds the answer back long enough to change the selection while the send is still out.
    bo.retrasar("POST", "/pos/restaurante/atenciones/a-1/comandas", 400ms);
    pulsarSinEsperar(QStringLiteral("Enviar a cocina"));
    EXPECT_TRUE(r().enviando());
    // Selects through the controller while the action is running, without waiting for it.
    r().seleccionar(QStringLiteral("a-2"));
    ASSERT_TRUE(esperarDetalle());
    EXPECT_EQ(codigo(terminarAccion()), "");
    // Second wait on purpose: the first was for B's detail, this one is for whatever the end of
    // A's send reloads.
    ASSERT_TRUE(esperarDetalle());
    EXPECT_EQ(r().seleccion(), QStringLiteral("a-2"));
    ASSERT_TRUE(r().borrador());
    // The end of A's send must not put a new draft in place of B's, as it would have done with A
    // still selected.
    EXPECT_EQ(r().borrador()->id, idB);
    EXPECT_EQ(r().borrador()->lineas.size(), 1u);
    EXPECT_FALSE(r().enviando());
    EXPECT_EQ(borradorGuardado("a-2"), borradorB);
    EXPECT_EQ(textoDe("titulo-ronda"), QStringLiteral("Por enviar"));
    EXPECT_EQ(rondasDe("a-1").size(), 1u);
    EXPECT_TRUE(rondasDe("a-2").empty());
    // A's entry is still cleaned up, although A is no longer the order on screen.
    EXPECT_FALSE(almacen->valores().count(r().claveBorrador(QStringLiteral("a-1"))));
}

// The counterpart with a refusal: the answer to A's round must free A's draft only, and not the
// round of B that the screen shows as waiting.
TEST_F(Detalle, RechazoDeOtroPedidoNoLiberaLaRondaPorConfirmar) {
    // Order B waits for its own round's confirmation.
    Venta pendiente = rondaCon(1);
    Json guardada = pendiente.guardar(QStringLiteral("t-1"));
    // With this flag set, the stored draft is read back as a round already sent and waiting for
    // confirmation.
    guardada["enviando"] = true;
    abrirRestaurante(vistaSalon);
    // Stored before a-2 is selected, so that the selection finds it.
    esperar(almacen->escribir(r().claveBorrador(QStringLiteral("a-2")), QString::fromStdString(guardada.dump())));
    seleccionar("a-1");
    agregar(QStringLiteral("Medialuna"));
    Respuesta rechazo = Respuesta::error(422, "producto_inactivo");
    // Delayed so that the refusal arrives with B already on screen.
    rechazo.retraso = 400ms;
    bo.fallar("POST", "/pos/restaurante/atenciones/a-1/comandas", rechazo);
    pulsarSinEsperar(QStringLiteral("Enviar a cocina"));
    r().seleccionar(QStringLiteral("a-2"));
    ASSERT_TRUE(esperarDetalle());
    EXPECT_TRUE(r().enviando());
    EXPECT_EQ(codigo(terminarAccion()), "producto_inactivo");
    // Lets pending events run, so that a late change to B's state would be seen by the checks.
    girar();
    // B still waits; A's draft went back to editable in the keychain.
    EXPECT_EQ(r().seleccion(), QStringLiteral("a-2"));
    EXPECT_TRUE(r().enviando());
    EXPECT_EQ(textoDe("titulo-ronda"), QStringLiteral("Comanda por confirmar"));
    EXPECT_EQ(r().borrador()->id, pendiente.id);
    EXPECT_EQ(borradorGuardado("a-2"), guardada);
    EXPECT_EQ(borradorGuardado("a-1")["enviando"], false);
}

// A ready line can be handed over from the salon view, while the accounts view shows the same line
// with its amount and no button.
TEST_F(Detalle, LineaListaSeEntregaSoloDesdeElSalon) {
    abrirRestaurante(vistaSalon);
    seleccionar("a-3");
    auto* entregar = detalle()->findChild<QPushButton*>(QStringLiteral("entregar-linea"));
    ASSERT_TRUE(entregar);
    EXPECT_EQ(detalle()->findChildren<QWidget*>(QStringLiteral("linea-enviada")).size(), 1);  // the cancelled one is gone
    EXPECT_EQ(textoDe("subtitulo-linea"), QStringLiteral("Listo para entregar"));
    entregar->click();
    girar();
    EXPECT_EQ(codigo(terminarAccion()), "");
    EXPECT_EQ(peticiones("PUT", "/pos/restaurante/comandas/c-7/1/entrega"), 1u);
    ASSERT_TRUE(esperarDetalle());
    EXPECT_EQ(restauranteBo->atencion("a-3")->at("lineas")[0]["estado"], "entregado");

    // Puts the line back to ready. With it delivered, the missing button below would prove nothing
    // about the view.
    restauranteBo->fijar(RestaurantePrueba::planoDemo(),
                         {pedidoPrueba("a-3", "Mesa 5", Json::array({lineaPedido("c-7", 1, "Café", 2000, "listo")}))});
    abrirRestaurante(vistaCuentas);
    seleccionar("a-3");
    EXPECT_FALSE(detalle()->findChild<QPushButton*>(QStringLiteral("entregar-linea")));
    EXPECT_EQ(textoDe("importe-linea"), QStringLiteral("$ 2.000"));
    EXPECT_EQ(textoDe("titulo-pedido"), QStringLiteral("Cuenta · Mesa 5"));
    EXPECT_EQ(textoDe("titulo-enviados"), QStringLiteral("Consumo"));
    EXPECT_FALSE(detalle()->findChild<QLabel*>(QStringLiteral("titulo-ronda")));
    // The accounts view loads no draft, which is why the round's title is missing as well.
    EXPECT_FALSE(r().borrador());
}

// Table, product and note carry tags to check that they are shown literally. A QLabel left on its
// automatic format would interpret them as rich text.
TEST_F(Detalle, TextosDelBackOfficeSonTextoPlano) {
    Json pedido = pedidoPrueba("a-9", "<b>Mesa</b> 9",
                               Json::array({lineaPedido("c-1", 1, "<i>Café</i>", 2000, "pendiente")}));
    pedido["lineas"][0]["nota"] = "<u>sin azúcar</u>";
    restauranteBo->fijar(RestaurantePrueba::planoDemo(), {pedido});
    abrirRestaurante(vistaCuentas);
    seleccionar("a-9");
    // Goes over all the labels in the panel, so a new label that forgets the plain format fails
    // here too.
    for (auto* l : detalle()->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
    EXPECT_EQ(textoDe("titulo-pedido"), QStringLiteral("Cuenta · <b>Mesa</b> 9"));
    EXPECT_EQ(textoDe("subtitulo-linea"), QStringLiteral("<u>sin azúcar</u>"));
}

// The same account seen in both places: the panel counts the payment with its tip, 5000 + 500, and
// the pre-bill dialog only the 5000 paid towards the consumption.
TEST_F(Detalle, PrecuentaMuestraLoAbonadoAlConsumo) {
    Json cuenta = pedidoPrueba("a-5", "Mesa 5", Json::array({lineaPedido("c-1", 1, "Menú", 10000, "entregado")}),
                               Json::array({abonoPrueba("ab-1", 5000, 500)}));
    cuenta["propina"] = 1000;
    restauranteBo->fijar(RestaurantePrueba::planoDemo(), {cuenta});
    abrirRestaurante(vistaCuentas);
    seleccionar("a-5");
    EXPECT_EQ(totales(), QStringList({"Consumo=$ 10.000", "Propina=$ 1.000", "Abonado=$ 5.500",
                                      "Saldo por cobrar=$ 5.500"}));
    pulsarSinEsperar(QStringLiteral("Ver precuenta"));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Precuenta · Mesa 5")));
    // Each row keeps its caption in the accessible name and its amount in a child label; together
    // they take the same form as the panel's totals.
    QStringList filas;
    for (auto* f : modal()->findChildren<QWidget*>(QStringLiteral("total-pedido")))
        filas << f->accessibleName() + QLatin1Char('=') + f->findChild<QLabel*>(QStringLiteral("importe-total"))->text();
    EXPECT_EQ(filas, QStringList({"Consumo=$ 10.000", "Abonado=$ 5.000", "Propina=$ 1.000"}));
    EXPECT_EQ(modal()->acciones()->botonCancelar()->text(), QStringLiteral("Cerrar"));
    // The pre-bill is only for reading: the action button may be absent or hidden, and either is
    // accepted.
    EXPECT_FALSE(modal()->acciones()->botonAccion() && modal()->acciones()->botonAccion()->isVisible());
    cancelar();
    EXPECT_EQ(codigo(terminarAccion()), "");
}

// Takes pictures of the panel in its three views and in a narrow window, with a few checks first
// so that each picture shows the state it is meant to.
TEST_F(Detalle, Capturas) {
    Json cuenta = pedidoPrueba("a-5", "Mesa 5",
                               Json::array({lineaPedido("c-1", 1, "Menú del día", 10000, "entregado"),
                                            lineaPedido("c-1", 2, "Jugo", 2500, "listo")}),
                               Json::array({abonoPrueba("ab-1", 5000, 500)}));
    cuenta["propina"] = 1000;
    Json retiro = pedidoPrueba("r-4", nullptr, Json::array({lineaPedido("c-2", 1, "Café moka", 2590, "listo")}));
    Json mesa = pedidoPrueba("a-6", "Mesa 3",
                             Json::array({lineaPedido("c-3", 1, "Café cortado", 2190, "preparando", 2),
                                          lineaPedido("c-3", 2, "Brownie", 1890, "listo")}));
    restauranteBo->fijar(RestaurantePrueba::planoDemo(), {cuenta, retiro, mesa});
    abrirRestaurante(vistaSalon, 1100);
    seleccionar("a-6");
    // Adds a round to send, so the picture has both the draft and the lines already sent.
    agregar(QStringLiteral("Medialuna"));
    EXPECT_EQ(textoDe("titulo-ronda"), QStringLiteral("Por enviar"));
    capturar(QStringLiteral("detalle-salon"));
    abrirRestaurante(vistaRetiros, 1100);
    seleccionar("r-4");
    EXPECT_EQ(botones(), QStringList({"Enviar a cocina (inactivo)", "Marcar entregado"}));
    capturar(QStringLiteral("detalle-retiro"));
    abrirRestaurante(vistaCuentas, 1100);
    seleccionar("a-5");
    EXPECT_EQ(botones(), QStringList({"Ver precuenta", "Cobrar"}));
    capturar(QStringLiteral("detalle-cuenta"));
    // Narrow enough to leave the wide layout; the events have to run before the layout is checked.
    raiz->resize(420, 760);
    girar();
    EXPECT_TRUE(restauranteBo && !restaurante->amplia());
    // In the narrow layout the detail offers a way back, and its text names the view it returns
    // to.
    EXPECT_EQ(restaurante->detalle()->volver()->text(), QStringLiteral("Volver a Cuentas abiertas"));
    capturar(QStringLiteral("detalle-cuenta-angosto"));
}

}  // namespace
