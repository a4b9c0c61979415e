// The cart sent to the kitchen as a take-away order, through the sale
// screen's own dispatcher and funnel.
#include "dibujo_prueba.h"
#include "entorno_restaurante.h"
#include "respuestas_ilegibles.h"

#include "diario/operacion_pendiente.h"

using namespace quindora;
using namespace quindora::prueba;

namespace {

// Sends the sale's cart as a take-away order against a simulated back office, then checks the
// requests that went out, the controller's state and the stored cart. A test opens the sale,
// starts the send as a task, answers the dialogs while it runs, and waits for it to end before
// checking. A prepared order keeps its sale id and its stored bytes until the back office accepts
// it, refuses it for good, or the seller discards it. A separate stored mark, left by an
// "operacion_distinta" refusal, decides whether the next press resends at once or first offers
// recovery.
class RetiroRestaurante : public EntornoRestaurante {
protected:
    // Three presses give two cart lines, because the second press on row 1 raises the quantity of
    // its line. The actions go onto the controller of the screen just opened, so a test that opens
    // the screen again must install them again before it sends.
    TurnoCaja& abrirRestauranteVenta() {
        auto& t = abrir(sesionRestaurante());
        instalarAcciones(t.controlador());
        agregarFila(1);
        agregarFila(1);
        agregarFila(2);
        return t;
    }
    // Returns as soon as the task is launched, since the send stops at a dialog the test has to
    // answer. The caller must finish with terminar() before it reads the outcome.
    std::shared_ptr<EnCurso<bool>> enviar() {
        return lanzarTarea(c().operar([this] { return c().acciones(QStringLiteral("retiro-restaurante")); }));
    }
    // Refused and cut attempts are in this register too, so its size counts tries and not orders.
    // The orders the kitchen holds are counted through restauranteBo->atenciones().
    std::vector<Peticion> envios() const { return bo.registro("POST", "/pos/restaurante/retiro"); }
};

// The plain path: one request with exactly the expected keys, then an empty cart under another id
// with nothing left in storage.
TEST_F(RetiroRestaurante, EnviadoACocinaEmpiezaUnaVentaNueva) {
    auto& t = abrirRestauranteVenta();
    ASSERT_TRUE(t.botonRetiro()->isVisible());
    EXPECT_EQ(t.botonRetiro()->text(), QStringLiteral("Enviar como retiro"));
    // Taken before the send, because a successful one replaces the sale and its id.
    const QString id = c().venta().id;
    auto e = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
    // The spaces around the name are deliberate: the body must carry "Juan", trimmed.
    escribirEn(QStringLiteral("campo-referencia"), QStringLiteral("  Juan "));
    principal();
    ASSERT_TRUE(terminar(e));
    ASSERT_EQ(envios().size(), 1u);
    const Json cuerpo = Json::parse(envios()[0].cuerpo);
    std::vector<std::string> claves;
    for (const auto& [k, v] : cuerpo.items()) claves.push_back(k);
    // Compares the names in sequence, so an added, missing or moved key fails.
    EXPECT_EQ(claves, (std::vector<std::string>{"id", "lineas", "turnoId", "referencia"}));
    EXPECT_EQ(cuerpo["id"], id.toStdString());
    EXPECT_EQ(cuerpo["referencia"], "Juan");
    EXPECT_EQ(cuerpo["lineas"].size(), 2u);
    EXPECT_EQ(c().mensaje(), QStringLiteral("Retiro 16 enviado a cocina."));
    EXPECT_TRUE(c().venta().lineas.empty());
    EXPECT_NE(c().venta().id, id);
    EXPECT_FALSE(c().retiroPreparado());
    EXPECT_TRUE(carritoGuardado().is_null());
}

// The name typed right after the dialog opens lands in its field and goes
// out with the order, wide and narrow.
TEST_F(RetiroRestaurante, NombreTecleadoAlAbrirViajaConElPedido) {
    for (const QSize tamano : {QSize(1280, 800), QSize(360, 640)}) {
        SCOPED_TRACE(tamano.width());
        raiz->resize(tamano);
        // The register outlives a lap, and without this the second size would find two requests
        // where one is expected.
        bo.limpiarRegistro();
        abrirRestauranteVenta();
        auto e = enviar();
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
        auto* campo = campoDialogo(QStringLiteral("campo-referencia"));
        ASSERT_TRUE(campo);
        // The keys below go to whatever holds the focus, so this shows first that it is the
        // field's editor. Nothing here clicks the field or sets the focus.
        ASSERT_EQ(QApplication::focusWidget(), campo->editor());
        EXPECT_TRUE(dibujo::sinCortes(raiz.get()));
        QTest::keyClicks(QApplication::focusWidget(), "Juan");
        principal();
        ASSERT_TRUE(terminar(e));
        ASSERT_EQ(envios().size(), 1u);
        // A missing key reads as null here, which differs from "Juan" and fails the check.
        EXPECT_EQ(Json::parse(envios()[0].cuerpo).value("referencia", Json()), "Juan");
    }
}

// The field is left empty, and the key must then be absent from the body, not sent as null or as
// an empty text.
TEST_F(RetiroRestaurante, SinReferenciaNoEnviaLaClave) {
    abrirRestauranteVenta();
    auto e = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
    principal();
    ASSERT_TRUE(terminar(e));
    ASSERT_EQ(envios().size(), 1u);
    EXPECT_FALSE(Json::parse(envios()[0].cuerpo).contains("referencia"));
}

// A send with no answer may or may not have reached the kitchen, so the order has to survive a
// restart and go out again with the same id and body, with no new question to the seller.
TEST_F(RetiroRestaurante, RespuestaPerdidaSeReenviaIgualSinDialogo) {
    auto& t = abrirRestauranteVenta();
    const QString id = c().venta().id;
    // The last argument is how many requests are cut. The test reads the number of tries from the
    // register afterwards instead of assuming one.
    bo.fallar("POST", "/pos/restaurante/retiro", Respuesta::corte(), 8);
    auto e = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
    escribirEn(QStringLiteral("campo-referencia"), QStringLiteral("Ana"));
    principal();
    ASSERT_TRUE(terminar(e));
    EXPECT_TRUE(c().retiroPreparado());
    // The flag must be in storage as well as in memory, because the reopened screen has only the
    // stored cart to resume from.
    EXPECT_EQ(carritoGuardado()["retiroPreparado"], true);
    EXPECT_EQ(c().venta().id, id);
    EXPECT_EQ(t.botonRetiro()->text(), QStringLiteral("Confirmar envío de retiro"));
    EXPECT_FALSE(c().mensaje().isEmpty());

    // A restart resumes the confirmed send.
    bo.quitarFallos();
    const auto antes = envios().size();
    abrir(sesionRestaurante());
    instalarAcciones(c());
    EXPECT_TRUE(c().retiroPreparado());
    auto otra = enviar();
    // Gives a dialog the chance to appear, otherwise a depth of zero would prove nothing.
    girar();
    EXPECT_EQ(navegador->profundidad(), 0);  // no dialog this time
    ASSERT_TRUE(terminar(otra));
    ASSERT_EQ(envios().size(), antes + 1);
    // The first body was written before the restart and carries the reference "Ana", so equality
    // shows that the resend comes from what was stored and not from a fresh build.
    EXPECT_EQ(envios().back().cuerpo, envios().front().cuerpo);
    EXPECT_EQ(c().mensaje(), QStringLiteral("Retiro 16 enviado a cocina."));
    EXPECT_TRUE(c().venta().lineas.empty());
    // One more than the demo's orders: however many tries went out, the kitchen holds a single new
    // order.
    EXPECT_EQ(restauranteBo->atenciones().size(), RestaurantePrueba::atencionesDemo().size() + 1);
}

// The kitchen has the order, its answer cannot be read: sent once, the
// cart is free, and the seller is told so.
TEST_F(RetiroRestaurante, RespuestaIlegibleEsUnPedidoEnviadoUnaVez) {
    for (const auto& caso : respuestasIlegibles()) {
        SCOPED_TRACE(caso.nombre);
        abrirRestauranteVenta();
        // Orders from earlier laps stay in the simulated kitchen, so the check is relative to this
        // count.
        const std::size_t antes = restauranteBo->atenciones().size();
        // In these cases the order is already prepared when the unreadable answer arrives. The
        // first press loses its answer, and the second one resends without a dialog, which is why
        // the dialog below is awaited only in the other cases.
        if (caso.perdidaAntes) {
            perderRespuestas(bo, "/pos/restaurante/retiro");
            auto e = enviar();
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
            principal();
            ASSERT_TRUE(terminar(e));
            ASSERT_TRUE(c().retiroPreparado());
        }
        responderIlegible(bo, *api, "/pos/restaurante/retiro", caso);
        auto e = enviar();
        if (!caso.perdidaAntes) {
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
            principal();
        }
        ASSERT_TRUE(terminar(e));
        bo.quitarFallos();
        EXPECT_EQ(navegador->profundidad(), 0) << "no discard offered";
        EXPECT_EQ(restauranteBo->atenciones().size(), antes + 1);
        EXPECT_EQ(c().mensaje(), QStringLiteral("Pedido enviado a cocina. No se pudo leer la respuesta del back office."));
        EXPECT_FALSE(c().retiroPreparado());
        EXPECT_TRUE(c().venta().lineas.empty());
        // An unreadable answer to an accepted order must not leave the mark behind, or it could be
        // taken for the next order's.
        EXPECT_FALSE(esperar(almacen->leer(claveDistinta(c().clave() + QStringLiteral("/retiro")))));
        cookieGuardadaALaSiguiente(bo, *api, caso);
    }
}

// The "operacion_distinta" mark is stored: after a restart the first press
// already offers to discard, without one more refusal first.
TEST_F(RetiroRestaurante, MarcaDeDistintoSobreviveAlReinicio) {
    abrirRestauranteVenta();
    const QString id = c().venta().id;
    bo.fallar("POST", "/pos/restaurante/retiro", Respuesta::error(409, "operacion_distinta"));
    auto e = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
    principal();
    ASSERT_TRUE(terminar(e));
    ASSERT_TRUE(c().retiroPreparado());
    // The count before the restart. If it is unchanged when the recovery dialog shows, the
    // question came from the stored mark and not from another refusal.
    const auto enviados = envios().size();

    abrir(sesionRestaurante());
    instalarAcciones(c());
    ASSERT_TRUE(c().retiroPreparado());
    auto otra = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    EXPECT_EQ(envios().size(), enviados) << "asked before sending again";
    // In the recovery dialog the main button resends, while the back button leads to the discard,
    // which asks for its own confirmation.
    volver();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
    principal();
    ASSERT_TRUE(terminar(otra));
    EXPECT_FALSE(c().retiroPreparado());
    EXPECT_NE(c().venta().id, id);
    EXPECT_FALSE(esperar(almacen->leer(claveDistinta(c().clave() + QStringLiteral("/retiro")))));
}

// The take-away's mark left under the cart's key by a cart set aside as
// unreadable, or alone: the next order whose answer is lost is resent as it
// is, never offered for discard, and the kitchen gets one order.
TEST_F(RetiroRestaurante, MarcaQueQuedoEnLaClaveNoPasaAlPedidoSiguiente) {
    struct Caso {
        const char* nombre;
        std::optional<QString> carrito;  // what the cart's key holds at start-up
    };
    const Caso casos[] = {{"carrito ilegible", QStringLiteral("no es json")}, {"marca sola", std::nullopt}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        almacen->valores().clear();
        // Storage has to be filled before the screen opens, so the key is written out here. It
        // must match the one the opened session uses, or the marks would sit where nothing reads
        // them.
        const QString clave = QStringLiteral("venta/t-1/v-ana");
        const QString marca = claveDistinta(clave + QStringLiteral("/retiro"));
        if (caso.carrito) almacen->valores()[clave] = *caso.carrito;
        almacen->valores()[marca] = QStringLiteral("1");
        almacen->valores()[claveDistinta(clave)] = QStringLiteral("1");
        abrir(sesionRestaurante());
        instalarAcciones(c());
        // Only a cart set aside as unreadable has its marks removed at opening. For the lone mark
        // the test makes no claim yet, and checks it after the new order is prepared.
        if (caso.carrito) {
            EXPECT_FALSE(guardado(marca)) << "the set-aside cart's take-away mark stayed";
            EXPECT_FALSE(guardado(claveDistinta(clave))) << "the set-aside cart's capture mark stayed";
        }
        agregarFila(1);
        const std::size_t antes = restauranteBo->atenciones().size();
        // The back office takes the order but its answers are lost, so the order is in the kitchen
        // while the register still holds it as prepared.
        perderRespuestas(bo, "/pos/restaurante/retiro");
        auto e = enviar();
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
        principal();
        ASSERT_TRUE(terminar(e));
        bo.quitarFallos();
        ASSERT_TRUE(c().retiroPreparado());
        EXPECT_FALSE(guardado(marca)) << "the new order took the old mark";
        // The seller presses again and does what the register says.
        auto otra = enviar();
        // Waits for either outcome, the task's end or a dialog, so a wrong offer to discard is
        // reported instead of leaving the test waiting on a task that needs an answer.
        ASSERT_TRUE(procesarHasta([&] { return otra->listo || navegador->profundidad() > 0; }));
        // Follows the wrong offer to its end, as a seller would: discard, then send again under a
        // new id. The kitchen would then hold two orders, and the count below would show antes + 2
        // instead of antes + 1.
        if (!otra->listo) {
            ADD_FAILURE() << "offered for discard: " << titulo().toStdString();
            volver();
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
            principal();
            ASSERT_TRUE(terminar(otra));
            auto nueva = enviar();
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
            principal();
            ASSERT_TRUE(terminar(nueva));
        }
        ASSERT_TRUE(terminar(otra));
        EXPECT_FALSE(c().retiroPreparado());
        EXPECT_EQ(restauranteBo->atenciones().size(), antes + 1) << "one order in the kitchen";
    }
}

// A confirmed order resent from the recovery is the stored entry, not a new
// one: a lost answer keeps it with its mark (the next press still offers the
// discard); refused for good, the mark goes with it, so the next order is
// not offered for discard.
TEST_F(RetiroRestaurante, PedidoMarcadoReenviadoConservaOPierdeSuMarcaConEl) {
    struct Caso {
        const char* nombre;
        Respuesta fallo;
        int veces;
        bool queda;  // the confirmed order, and so its mark
    };
    const Caso casos[] = {{"respuesta perdida", Respuesta::corte(), 8, true},
                          {"422", Respuesta::error(422, "datos_invalidos"), 1, false}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        almacen->valores().clear();
        bo.quitarFallos();
        abrirRestauranteVenta();
        const QString id = c().venta().id;
        const QString marca = claveDistinta(c().clave() + QStringLiteral("/retiro"));
        bo.fallar("POST", "/pos/restaurante/retiro", Respuesta::error(409, "operacion_distinta"));
        auto e = enviar();
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
        principal();
        ASSERT_TRUE(terminar(e));
        ASSERT_TRUE(guardado(marca));
        // The register is not cleared between laps, so positions are relative: with one request so
        // far, antes is 1 and the order's first body is at index 0.
        const auto antes = envios().size();
        bo.fallar("POST", "/pos/restaurante/retiro", caso.fallo, caso.veces);
        auto otra = enviar();
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
        principal();
        ASSERT_TRUE(terminar(otra));
        bo.quitarFallos();
        // Without a newer request, back() would be the very entry at antes - 1, and the comparison
        // below would pass against itself.
        ASSERT_GT(envios().size(), antes);
        EXPECT_EQ(envios().back().cuerpo, envios()[antes - 1].cuerpo) << "the stored order, as it was";
        EXPECT_EQ(c().retiroPreparado(), caso.queda);
        // The id stays in both cases: a kept order needs it for the resend, and a refusal for good
        // hands back the same sale.
        EXPECT_EQ(c().venta().id, id);
        EXPECT_EQ(bool(guardado(marca)), caso.queda) << (caso.queda ? "the kept order lost its mark"
                                                                   : "the refused order's mark stayed");
        if (caso.queda) {
            auto tercera = enviar();
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
            EXPECT_TRUE(modal()->acciones()->botonVolver()) << "the discard is still offered";
            // Closing the recovery dialog decides nothing, so the order is still prepared
            // afterwards.
            cancelar();
            ASSERT_TRUE(terminar(tercera));
            EXPECT_TRUE(c().retiroPreparado());
        }
    }
}

// The sale screen goes away (lock, sign-out) while the discard's keychain
// delete is out: the gone controller is not touched, and the order waits,
// as it was, for the next recovery, which can still discard it.
TEST_F(RetiroRestaurante, DescarteConLaPantallaCerradaDuranteElBorradoQuedaParaLaProxima) {
    abrirRestauranteVenta();
    const QString id = c().venta().id;
    bo.fallar("POST", "/pos/restaurante/retiro", Respuesta::error(409, "operacion_distinta"), 2);
    auto e = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
    principal();
    ASSERT_TRUE(terminar(e));
    ASSERT_TRUE(c().retiroPreparado());
    // The whole stored cart, compared after the screen is gone, so a change to any of its fields
    // would show.
    const Json antes = carritoGuardado();

    auto otra = enviar();
    // The screen is deleted from inside the discard, while the delete is out. From here until the
    // screen is opened again there is no controller, so c() must not be used.
    descartarCerrandoDuranteElBorrado([this] { delete pantalla.data(); });
    ASSERT_TRUE(terminar(otra));
    EXPECT_EQ(carritoGuardado(), antes) << "nothing decided for a gone screen";

    // The next recovery: resent once more (the mark went first), refused
    // again, and then discarded as usual.
    abrir(sesionRestaurante());
    instalarAcciones(c());
    ASSERT_TRUE(c().retiroPreparado());
    EXPECT_EQ(c().venta().id, id);
    auto tercera = enviar();
    ASSERT_TRUE(terminar(tercera));
    ASSERT_TRUE(c().retiroPreparado());
    // The second refusal stored the mark again, so this press starts with the recovery dialog,
    // unlike the one before it.
    auto cuarta = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    volver();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
    principal();
    ASSERT_TRUE(terminar(cuarta));
    EXPECT_FALSE(c().retiroPreparado());
    EXPECT_NE(c().venta().id, id);
    EXPECT_EQ(c().mensaje(), QStringLiteral("Se descartó el envío como retiro."));
    // Both sends were refused, so the kitchen has no order beyond the demo's.
    EXPECT_EQ(restauranteBo->atenciones().size(), RestaurantePrueba::atencionesDemo().size());
}

// Sent to the kitchen, and then the keychain will not drop the cart: the
// seller is told it was sent, the next sale starts, and its first write
// replaces the old cart.
TEST_F(RetiroRestaurante, CarritoQueNoSeBorraTrasElEnvioNoEsUnFallo) {
    abrirRestauranteVenta();
    // Set before the send, so that the one delete that fails is the cart's after the order was
    // accepted.
    almacen->fallarBorrados(1);
    auto e = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
    principal();
    ASSERT_TRUE(terminar(e));
    EXPECT_EQ(c().mensaje(), QStringLiteral("Retiro 16 enviado a cocina."));
    EXPECT_TRUE(c().venta().lineas.empty());
    EXPECT_FALSE(c().retiroPreparado());
    EXPECT_EQ(carritoGuardado()["retiroPreparado"], true) << "left for the next write";
    agregarFila(1);
    // Lets the write of the new cart reach storage before it is read back.
    girar();
    EXPECT_FALSE(carritoGuardado().contains("retiroPreparado"));
    // One line, where the sent cart had two: the new cart replaced the old one whole and was not
    // merged into it.
    EXPECT_EQ(carritoGuardado()["lineas"].size(), 1u);
    EXPECT_EQ(envios().size(), 1u);
}

// A 422 is final, unlike a lost answer or an "operacion_distinta" refusal: the order is no longer
// prepared, in memory or in storage, and the seller gets both lines back to edit.
TEST_F(RetiroRestaurante, RechazoDefinitivoDevuelveElCarrito) {
    abrirRestauranteVenta();
    bo.fallar("POST", "/pos/restaurante/retiro", Respuesta::error(422, "datos_invalidos"));
    auto e = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
    principal();
    ASSERT_TRUE(terminar(e));
    EXPECT_FALSE(c().retiroPreparado());
    EXPECT_FALSE(carritoGuardado().contains("retiroPreparado"));
    EXPECT_EQ(c().venta().lineas.size(), 2u);
    EXPECT_FALSE(c().mensaje().isEmpty());
}

TEST_F(RetiroRestaurante, ConDescuentoNoSeEnvia) {
    abrirRestauranteVenta();
    // Waits for the change to finish, so the discount is in the cart before the send looks at it.
    esperar(c().carrito().cambiar(
        [](EstadoCarrito& e) { e.venta.descuento = Json{{"porcentaje", 10}, {"motivo", "Cliente frecuente"}}; }));
    auto e = enviar();
    // No dialog is answered in this test, so the task can end only if the discount is refused
    // before one opens.
    ASSERT_TRUE(terminar(e));
    EXPECT_EQ(c().mensaje(), QStringLiteral("Quita el descuento antes de enviar el pedido."));
    EXPECT_TRUE(envios().empty());
}

// Opens the default session instead of the restaurant's. The action is installed and the cart has
// a line, so neither a missing action nor an empty cart explains the silence.
TEST_F(RetiroRestaurante, SinGastronomiaNoHaceNada) {
    abrir();
    instalarAcciones(c());
    agregarFila(1);
    auto e = enviar();
    ASSERT_TRUE(terminar(e));
    EXPECT_EQ(navegador->profundidad(), 0);
    EXPECT_TRUE(envios().empty());
}

// Takes one refused order through the three answers to recovery: resend, decline the discard, and
// confirm it. The request count tells them apart, since only the resend raises it, from 1 to 2.
TEST_F(RetiroRestaurante, RechazoComoDistintoSePuedeDescartar) {
    auto& t = abrirRestauranteVenta();
    const QString id = c().venta().id;
    bo.fallar("POST", "/pos/restaurante/retiro", Respuesta::error(409, "operacion_distinta"));
    auto e = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
    principal();
    ASSERT_TRUE(terminar(e));
    EXPECT_TRUE(c().retiroPreparado());  // kept, as for every refusal of this kind

    // Recovering resends the same bytes.
    bo.fallar("POST", "/pos/restaurante/retiro", Respuesta::error(409, "operacion_distinta"));
    // The refusal is set up again for this resend, which keeps the mark alive for the recovery
    // dialogs that follow.
    auto otra = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    principal();
    ASSERT_TRUE(terminar(otra));
    ASSERT_EQ(envios().size(), 2u);
    EXPECT_EQ(envios()[1].cuerpo, envios()[0].cuerpo);

    // Declining the confirmation keeps the order as it was, unsent.
    auto declinada = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    volver();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
    cancelar();
    ASSERT_TRUE(terminar(declinada));
    EXPECT_EQ(envios().size(), 2u);
    EXPECT_TRUE(c().retiroPreparado());
    EXPECT_EQ(c().venta().id, id);
    EXPECT_EQ(carritoGuardado()["retiroPreparado"], true);

    // Discarding needs a confirmation that names the send.
    auto tercera = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    volver();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
    // The amount is that of the whole cart, two units of row 1 and one of row 2, so the seller
    // sees which operation is about to be dropped.
    EXPECT_TRUE(textosVisibles().join(' ').contains(QStringLiteral("Envío como retiro por $ 3.570")));
    principal();
    ASSERT_TRUE(terminar(tercera));
    EXPECT_EQ(envios().size(), 2u);
    EXPECT_FALSE(c().retiroPreparado());
    EXPECT_NE(c().venta().id, id);
    // A discard drops the send and not the sale: the two lines stay under a new id, whereas an
    // accepted order empties the cart.
    EXPECT_EQ(c().venta().lineas.size(), 2u);
    EXPECT_EQ(carritoGuardado()["id"], c().venta().id.toStdString());
    EXPECT_EQ(t.botonRetiro()->text(), QStringLiteral("Enviar como retiro"));
    EXPECT_EQ(c().mensaje(), QStringLiteral("Se descartó el envío como retiro."));

    // The next send is a new order.
    auto cuarta = enviar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
    principal();
    ASSERT_TRUE(terminar(cuarta));
    ASSERT_EQ(envios().size(), 3u);
    // With the old id, this order could be taken for the one that was refused.
    EXPECT_NE(Json::parse(envios()[2].cuerpo)["id"], id.toStdString());
    EXPECT_EQ(c().mensaje(), QStringLiteral("Retiro 16 enviado a cocina."));
}

}  // namespace
