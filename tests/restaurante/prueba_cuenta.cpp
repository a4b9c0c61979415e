// Payment on account: the form's rules, the stored payment sent again byte
// for byte, the card debit and its verification, and an account paid in two
// payments up to "Cuenta pagada".
#include "entorno_detalle.h"
#include "respuestas_ilegibles.h"

#include <QCheckBox>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// The expected tip is a tenth of the total, rounded to a whole amount with halves going up: 12345
// gives 1234.5 and so 1235, 12344 gives 1234.4 and so 1234, 15 gives 1.5 and so 2. The 12345 case
// is the one that tells this rounding from half-to-even, which would give 1234. An order with no
// table name gets 0, and its form does not show the suggestion box.
TEST(CuentaRestaurante, PropinaSugeridaRedondeaLaMitadHaciaAfuera) {
    const Json mesa = pedidoPrueba("a-1", "Mesa 1", Json::array());
    const Json retiro = pedidoPrueba("r-1", nullptr, Json::array());
    EXPECT_EQ(propinaSugerida(mesa, 12345), 1235);
    EXPECT_EQ(propinaSugerida(mesa, 12344), 1234);
    EXPECT_EQ(propinaSugerida(mesa, 15), 2);
    EXPECT_EQ(propinaSugerida(mesa, 0), 0);
    EXPECT_EQ(propinaSugerida(retiro, 12345), 0);
    EXPECT_FALSE(FormularioAbono::desde(retiro, 12345, {}).muestraSugerida());
    EXPECT_TRUE(FormularioAbono::desde(mesa, 12345, {}).muestraSugerida());
}

// Runs the form without any dialog: desde builds the starting state, the texts are replaced as a
// seller would, and resultado either returns the payment or throws ErrorFormato.
TEST(CuentaRestaurante, ReglasDelFormulario) {
    const Json mesa = pedidoPrueba("a-1", "Mesa 1", Json::array());
    Json conPropina = mesa;
    conPropina["propina"] = 2000;
    struct Caso {
        const char* nombre;
        Json atencion;
        std::int64_t total;
        std::vector<Json> abonos;
        std::optional<bool> sugerida;  // tick or untick the box first
        const char* consumo;           // nullptr: the starting text
        const char* propina;
        bool acepta;
    };
    // The consumption may not exceed what is pending, and the tip may not exceed what is left of
    // the account's tip. With a fixed tip of 2000 and 500 already paid, 1500 passes and 1501 does
    // not; with the box ticked on 8000 the limit is 800, so 801 fails. With no fixed tip and the
    // box unticked, even 1 is too much. Two zeros pass just when nothing is pending, as when 8000
    // of 8000 is already paid.
    const std::vector<Caso> casos = {
        {"todo lo pendiente", mesa, 8000, {}, std::nullopt, nullptr, nullptr, true},
        {"más que lo pendiente", mesa, 8000, {}, std::nullopt, "8001", "0", false},
        {"negativo", mesa, 8000, {}, std::nullopt, "-1", "0", false},
        {"no es entero", mesa, 8000, {}, std::nullopt, "abc", "0", false},
        {"decimal", mesa, 8000, {}, std::nullopt, "10.5", "0", false},
        {"propina sin fijar ni sugerida", mesa, 8000, {}, std::nullopt, "8000", "1", false},
        {"0 y 0 con algo pendiente", mesa, 8000, {}, std::nullopt, "0", "0", false},
        {"0 y 0 con todo pagado", mesa, 8000, {abonoPrueba("x", 8000, 0)}, std::nullopt, "0", "0", true},
        {"sugerida marcada", mesa, 8000, {}, true, "8000", nullptr, true},
        {"sugerida marcada, de más", mesa, 8000, {}, true, "8000", "801", false},
        {"sugerida desmarcada", mesa, 8000, {}, false, "8000", "800", false},
        {"propina fija, lo que falta", conPropina, 8000, {abonoPrueba("x", 0, 500)}, std::nullopt, "8000", "1500", true},
        {"propina fija, de más", conPropina, 8000, {abonoPrueba("x", 0, 500)}, std::nullopt, "8000", "1501", false},
        // A line cancelled after paying: overpaid counts as nothing pending.
        {"sobrepagada", mesa, 5000, {abonoPrueba("x", 6000, 0)}, std::nullopt, nullptr, nullptr, true},
        {"sobrepagada, negativo", mesa, 5000, {abonoPrueba("x", 6000, 0)}, std::nullopt, "-1000", "0", false},
    };
    for (const auto& c : casos) {
        FormularioAbono f = FormularioAbono::desde(c.atencion, c.total, c.abonos);
        // The box goes first because marcarSugerida rewrites the tip text. Set afterwards, it
        // would turn the "801" of the excess case back into "800", and the form would accept it.
        if (c.sugerida) f.marcarSugerida(*c.sugerida);
        if (c.consumo) f.textoConsumo = QString::fromLatin1(c.consumo);
        if (c.propina) f.textoPropina = QString::fromLatin1(c.propina);
        if (c.acepta) {
            Json abono;
            // EXPECT_NO_THROW does not stop the test: after a throw, abono is still null, the loop
            // below finds no keys and the key comparison fails as well.
            EXPECT_NO_THROW(abono = f.resultado(QStringLiteral("t-1"), QStringLiteral("fp-ef"))) << c.nombre;
            std::vector<std::string> claves;
            for (auto it = abono.begin(); it != abono.end(); ++it) claves.push_back(it.key());
            // Comparing vectors pins the order of the keys as well as their names. The stored
            // payment is later compared byte for byte with the one sent, so a change of order here
            // changes that text too. Without a card reference there is no "referencia" key.
            EXPECT_EQ(claves, std::vector<std::string>({"id", "turnoId", "formaPagoId", "consumo", "propina",
                                                        "propinaCuenta"}))
                << c.nombre;
        } else {
            try {
                f.resultado(QStringLiteral("t-1"), QStringLiteral("fp-ef"));
                // Reached just when resultado did not throw. An exception of another type is not
                // caught here and fails the test by itself.
                ADD_FAILURE() << c.nombre << " se aceptó";
            } catch (const ErrorFormato& e) {
                EXPECT_EQ(e.mensaje(), QStringLiteral("Revisa el abono y la propina pendientes.")) << c.nombre;
            }
        }
    }
    // Starting texts.
    FormularioAbono fija = FormularioAbono::desde(conPropina, 8000, {abonoPrueba("x", 3000, 500)});
    // A tip already fixed on the order hides the box yet counts as included. The texts start at
    // what is left: 8000 - 3000 = 5000 of consumption and 2000 - 500 = 1500 of tip.
    EXPECT_FALSE(fija.muestraSugerida());
    EXPECT_TRUE(fija.incluirSugerida);
    EXPECT_EQ(fija.textoConsumo, QStringLiteral("5000"));
    EXPECT_EQ(fija.textoPropina, QStringLiteral("1500"));
    FormularioAbono sobre = FormularioAbono::desde(mesa, 5000, {abonoPrueba("x", 6000, 0)});
    // 5000 - 6000 would be -1000; the pending amount stops at 0, so the form never starts with a
    // negative text.
    EXPECT_EQ(sobre.pendiente, 0);
    EXPECT_EQ(sobre.textoConsumo, QStringLiteral("0"));
    FormularioAbono abierta = FormularioAbono::desde(mesa, 8000, {});
    EXPECT_FALSE(abierta.incluirSugerida);
    // Ticking writes the suggestion, a tenth of 8000, into the text and makes it the account's
    // tip. Unticking puts the text back to "0" instead of leaving the 800 behind.
    abierta.marcarSugerida(true);
    EXPECT_EQ(abierta.textoPropina, QStringLiteral("800"));
    EXPECT_EQ(abierta.propinaCuenta(), 800);
    abierta.marcarSugerida(false);
    EXPECT_EQ(abierta.textoPropina, QStringLiteral("0"));
}

// Drives the payment flow from outside. cobrar starts it as a task and returns its handle at once,
// the test answers the dialogs as they appear, and terminar waits for the end, after which the
// handle's valor and error can be read. The starting orders are a table, a-1, with 10000 to pay
// and a take-away, r-1, with 8000.
class Cuenta : public EntornoDetalle {
protected:
    void SetUp() override {
        EntornoDetalle::SetUp();
        restauranteBo->fijar(RestaurantePrueba::planoDemo(),
                             {pedidoPrueba("a-1", "Mesa 1", Json::array({lineaPedido("c-1", 1, "Menú", 10000, "entregado")})),
                              pedidoPrueba("r-1", nullptr, Json::array({lineaPedido("c-2", 1, "Café", 8000, "listo")}))});
    }
    // `atencion`: the order as the detail showed it (none: as the back office has it now).
    std::shared_ptr<EnCurso<bool>> cobrar(const char* id, Json sesion = sesionConMedios(), Json atencion = nullptr) {
        // emplace destroys the service of the previous call, so a task must have ended before
        // cobrar is called again. It also means that a payment sent again by the next call comes
        // from the store and not from the memory of the old service.
        servicioCuenta.emplace(api.get(), std::move(sesion));
        servicioCuenta->avisar = [this](QString aviso) { avisos.push_back(std::move(aviso)); };
        // Which order is passed decides what happens to a stored payment: if the order already
        // lists it, the entry is dropped; if not, it is sent again. Tests that want the resend
        // pass a copy taken before paying. The id must exist, since the result is dereferenced.
        if (atencion.is_null()) atencion = *restauranteBo->atencion(id);
        return lanzarTarea(servicioCuenta->cobrarCuenta(raiz.get(), atencion));
    }
    // Returns the raw bodies in the order they were sent, including requests whose answer was made
    // to fail, so resends can be compared byte for byte and counted.
    std::vector<std::string> abonosEnviados(const char* id) const {
        std::vector<std::string> r;
        for (const auto& p : bo.registro("POST", std::string("/pos/restaurante/atenciones/") + id + "/abonos"))
            r.push_back(p.cuerpo);
        return r;
    }
    // Cash: the medium, then the form as it starts (or with the amounts given).
    void pagarEnEfectivo(const QString& consumo = {}, const QString& propina = {}) {
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // and reports further failures at its next steps.
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
        elegirOpcion(QStringLiteral("Efectivo"));
        ASSERT_TRUE(procesarHasta([&] { return titulo().startsWith(QStringLiteral("Cuenta · ")); }));
        girar();
        // An empty string leaves the field at its starting text. To pay zero, pass "0".
        if (!consumo.isEmpty()) escribirEn(QStringLiteral("campo-abono-consumo"), consumo);
        if (!propina.isEmpty()) escribirEn(QStringLiteral("campo-abono-propina"), propina);
        principal();
    }
    // Lives in the fixture because the task goes on running after cobrar has returned. It is
    // optional because it cannot be built until a test has chosen the session.
    std::optional<RestaurantePOS> servicioCuenta;
};

// Whether the stored payment survives depends on whether the back office may hold it. A lost
// answer or a 500 leaves that open, so the entry stays for a resend; a 409 keeps it with a mark,
// and the seller decides; a 422 is a final refusal and the entry goes.
TEST_F(Cuenta, AbonoGuardadoSeConservaOSeBorraSegunLaRespuesta) {
    struct Caso {
        const char* nombre;
        Respuesta respuesta;
        int veces;
        bool conserva;
    };
    const std::vector<Caso> casos = {
        {"respuesta perdida", Respuesta::corte(), 8, true},
        {"error del servidor", Respuesta::error(500, "interno"), 8, true},
        {"operación distinta", Respuesta::error(409, "operacion_distinta"), 1, true},
        {"rechazo definitivo", Respuesta::error(422, "abono_invalido"), 1, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Clears the requests of the previous case, so that enviados[0] below is this case's own
        // first payment.
        bo.limpiarRegistro();
        bo.fallar("POST", "/pos/restaurante/atenciones/a-1/abonos", c.respuesta, c.veces);
        // Taken before paying, so it lacks the new payment. Passing it to later calls reproduces a
        // screen that has not been refreshed.
        const Json mostrada = *restauranteBo->atencion("a-1");
        auto primera = cobrar("a-1");
        pagarEnEfectivo(QStringLiteral("1000"));
        ASSERT_TRUE(terminar(primera));
        // terminar is true for a task that ended with an error as well; the failure itself is in
        // the handle.
        EXPECT_NE(codigo(primera->error), "");
        // The failure is set for up to 8 answers and some may be left over. They must go, or the
        // next attempt would fail too. The test asks for at least one request and does not fix how
        // many resends there are.
        bo.quitarFallos();
        const auto enviados = abonosEnviados("a-1");
        ASSERT_FALSE(enviados.empty());
        const auto guardado = esperar(almacen->leer(claveAbono(QStringLiteral("a-1"))));
        EXPECT_EQ(guardado.has_value(), c.conserva);
        if (!c.conserva) continue;
        EXPECT_EQ(guardado->toStdString(), enviados[0]);
        // The mark stored beside the entry makes the next "Cobrar" ask before doing anything.
        // Going back from that question leads to a second one, where cancelling keeps both keys
        // and confirming deletes both.
        if (std::string(c.nombre) == "operación distinta") {
            // Declining the confirmation keeps the entry and its mark; nothing is sent.
            auto declinado = cobrar("a-1", sesionConMedios(), mostrada);
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
            volver();
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
            cancelar();
            ASSERT_TRUE(terminar(declinado));
            EXPECT_EQ(declinado->valor, false);
            EXPECT_EQ(esperar(almacen->leer(claveAbono(QStringLiteral("a-1")))), guardado);
            EXPECT_TRUE(esperar(almacen->leer(claveDistinta(claveAbono(QStringLiteral("a-1"))))));
            // The count must stay where the first attempt left it: neither answer may send the
            // payment.
            EXPECT_EQ(abonosEnviados("a-1").size(), enviados.size());
            // Discarded by the seller after confirming; nothing is sent.
            auto descarte = cobrar("a-1", sesionConMedios(), mostrada);
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
            EXPECT_TRUE(textosVisibles().join(' ').contains(QStringLiteral("abono a Mesa 1 por $ 1.000")));
            volver();
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
            principal();
            ASSERT_TRUE(terminar(descarte));
            EXPECT_EQ(descarte->valor, false);
            EXPECT_FALSE(esperar(almacen->leer(claveAbono(QStringLiteral("a-1")))));
            EXPECT_FALSE(esperar(almacen->leer(claveDistinta(claveAbono(QStringLiteral("a-1"))))));
            EXPECT_EQ(abonosEnviados("a-1").size(), enviados.size());
            // The entry is gone, so the resend steps below have nothing to work on.
            continue;
        }
        // The next "Cobrar" on the order as shown sends it again, byte for
        // byte, without any dialog.
        auto segunda = cobrar("a-1", sesionConMedios(), mostrada);
        ASSERT_TRUE(terminar(segunda));
        EXPECT_EQ(codigo(segunda->error), "");
        EXPECT_EQ(segunda->valor, true);
        EXPECT_EQ(navegador->profundidad(), 0);
        const auto todos = abonosEnviados("a-1");
        // The same bytes carry the same id, which lets the back office recognise the payment
        // instead of booking a second one.
        EXPECT_EQ(todos.back(), enviados[0]);
        EXPECT_FALSE(esperar(almacen->leer(claveAbono(QStringLiteral("a-1")))));
        // The back office holds it once.
        int veces = 0;
        const Json enBackoffice = *restauranteBo->atencion("a-1");
        // Counts by id and not by amount, since two separate payments could both be of 1000.
        for (const auto& a : enBackoffice["abonos"])
            if (a["id"] == Json::parse(enviados[0])["id"]) ++veces;
        EXPECT_EQ(veces, 1);
        // Stored again while the order shows it: dropped, and the dialogs follow.
        esperar(almacen->escribir(claveAbono(QStringLiteral("a-1")), QString::fromStdString(enviados[0])));
        // No order is passed, so cobrar takes the current one, which now lists the payment. That
        // is what makes the entry be dropped rather than sent again.
        auto tercera = cobrar("a-1");
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
        EXPECT_FALSE(esperar(almacen->leer(claveAbono(QStringLiteral("a-1")))));
        cancelar();
        ASSERT_TRUE(terminar(tercera));
        EXPECT_EQ(tercera->valor, false);
        // Back to an open account for the next case.
        restauranteBo->fijar(RestaurantePrueba::planoDemo(),
                             {pedidoPrueba("a-1", "Mesa 1", Json::array({lineaPedido("c-1", 1, "Menú", 10000, "entregado")}))});
    }
}

// The back office booked the payment, its answer cannot be read: one
// payment of $ 1.000, the entry and its marks go, nothing to discard.
TEST_F(Cuenta, AbonoConRespuestaIlegibleSeRegistraUnaVez) {
    const std::string ruta = "/pos/restaurante/atenciones/a-1/abonos";
    for (const auto& caso : respuestasIlegibles()) {
        SCOPED_TRACE(caso.nombre);
        restauranteBo->fijar(RestaurantePrueba::planoDemo(),
                             {pedidoPrueba("a-1", "Mesa 1", Json::array({lineaPedido("c-1", 1, "Menú", 10000, "entregado")}))});
        // Notices pile up in the fixture across cases, and the comparison below expects those of
        // this case alone.
        avisos.clear();
        const Json mostrada = *restauranteBo->atencion("a-1");
        // Two ways to reach the unreadable answer: on a resend, after a first attempt whose
        // answers were lost, or on the first attempt. Both must end as a successful payment.
        if (caso.perdidaAntes) {
            perderRespuestas(bo, ruta);
            auto primera = cobrar("a-1");
            pagarEnEfectivo(QStringLiteral("1000"));
            ASSERT_TRUE(terminar(primera));
            EXPECT_NE(codigo(primera->error), "");
            responderIlegible(bo, *api, ruta, caso);
            // The order from before the payment is needed here: the current one would list it, the
            // entry would be dropped and the resend under test would not happen.
            auto segunda = cobrar("a-1", sesionConMedios(), mostrada);
            ASSERT_TRUE(terminar(segunda));
            EXPECT_EQ(codigo(segunda->error), "");
            EXPECT_EQ(segunda->valor, true);
        } else {
            responderIlegible(bo, *api, ruta, caso);
            auto r = cobrar("a-1");
            pagarEnEfectivo(QStringLiteral("1000"));
            ASSERT_TRUE(terminar(r));
            EXPECT_EQ(codigo(r->error), "");
            EXPECT_EQ(r->valor, true);
        }
        bo.quitarFallos();
        EXPECT_EQ(navegador->profundidad(), 0) << "no question, no discard";
        // One payment, even in the branch where it was sent again.
        EXPECT_EQ(restauranteBo->atencion("a-1")->at("abonos").size(), 1u);
        // A 204 has nothing to read: the payment needs nothing from its answer.
        EXPECT_EQ(avisos, sinNadaQueLeer(caso)
                              ? QStringList()
                              : QStringList({"Abono registrado. No se pudo leer la respuesta del back office."}));
        EXPECT_FALSE(esperar(almacen->leer(claveAbono(QStringLiteral("a-1")))));
        EXPECT_FALSE(esperar(almacen->leer(claveDistinta(claveAbono(QStringLiteral("a-1"))))));
        cookieGuardadaALaSiguiente(bo, *api, caso);
    }
}

// A stored payment found among the order's payments leaves with its mark:
// the next payment whose answer is only lost is resent, never offered for
// discard as if the back office held another operation.
TEST_F(Cuenta, AbonoYaRegistradoSeVaConSuMarca) {
    const QString clave = claveAbono(QStringLiteral("a-1"));
    restauranteBo->fijar(RestaurantePrueba::planoDemo(),
                         {pedidoPrueba("a-1", "Mesa 1", Json::array({lineaPedido("c-1", 1, "Menú", 10000, "entregado")}),
                                       Json::array({abonoPrueba("ab-viejo", 1000, 0)}))});
    // Entry and mark are written by hand with the id of the payment already on the order, as if an
    // earlier attempt had stopped before tidying up.
    esperar(almacen->escribir(clave, QStringLiteral(R"({"id":"ab-viejo","consumo":1000,"propina":0})")));
    esperar(almacen->escribir(claveDistinta(clave), QStringLiteral("1")));
    const std::string ruta = "/pos/restaurante/atenciones/a-1/abonos";
    // Holds ab-viejo but not the payment about to be made, so the second call has to resend the
    // new entry.
    const Json mostrada = *restauranteBo->atencion("a-1");
    perderRespuestas(bo, ruta);
    auto primera = cobrar("a-1");
    pagarEnEfectivo(QStringLiteral("1000"));
    ASSERT_TRUE(terminar(primera));
    EXPECT_NE(codigo(primera->error), "");
    // The mark's key depends on the order and not on the payment. Left behind, it would apply to
    // the new entry stored under the same key, and the seller would be asked to discard a payment
    // that just needs resending.
    EXPECT_FALSE(esperar(almacen->leer(claveDistinta(clave)))) << "the old mark went with its entry";
    ASSERT_TRUE(esperar(almacen->leer(clave)));
    bo.quitarFallos();
    auto segunda = cobrar("a-1", sesionConMedios(), mostrada);
    girar();
    EXPECT_NE(titulo(), QStringLiteral("Recuperar operación anterior"));
    ASSERT_TRUE(terminar(segunda));
    EXPECT_EQ(segunda->valor, true);
    // ab-viejo plus the new payment, which the resend did not duplicate.
    EXPECT_EQ(restauranteBo->atencion("a-1")->at("abonos").size(), 2u);
}

// A session with just a transfer offers no usable medium: the dialog says what to configure, and
// closing it ends the task with false and no error.
TEST_F(Cuenta, SinMediosNoHayCobro) {
    auto r = cobrar("a-1", sesionConMedios({transferencia()}));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
    EXPECT_TRUE(textosVisibles().contains(QStringLiteral("Configura Efectivo o Tarjeta en el ERP.")));
    cancelar();
    ASSERT_TRUE(terminar(r));
    EXPECT_EQ(r->valor, false);
    EXPECT_TRUE(abonosEnviados("a-1").empty());
}

TEST_F(Cuenta, FormularioRechazaYSugierePropina) {
    auto r = cobrar("a-1");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
    elegirOpcion(QStringLiteral("Efectivo"));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Cuenta · Mesa 1")));
    EXPECT_EQ(modal()->config().subtitulo, QStringLiteral("Pendiente de consumo · $ 10.000"));
    EXPECT_EQ(modal()->acciones()->botonAccion()->text(), QStringLiteral("Registrar abono"));
    EXPECT_EQ(campoDialogo(QStringLiteral("campo-abono-consumo"))->texto(), QStringLiteral("10000"));
    EXPECT_EQ(campoDialogo(QStringLiteral("campo-abono-propina"))->texto(), QStringLiteral("0"));
    auto* casilla = modal()->findChild<QCheckBox*>(QStringLiteral("incluir-sugerida"));
    ASSERT_TRUE(casilla);
    EXPECT_EQ(casilla->text(), QStringLiteral("Incluir propina sugerida · $ 1.000"));
    EXPECT_FALSE(casilla->isChecked());
    // One over the 10000 pending. The form stays open with its message, so the same dialog is
    // corrected below.
    escribirEn(QStringLiteral("campo-abono-consumo"), QStringLiteral("10001"));
    principal();
    EXPECT_TRUE(textosVisibles().contains(QStringLiteral("Revisa el abono y la propina pendientes.")));
    EXPECT_TRUE(abonosEnviados("a-1").empty());
    escribirEn(QStringLiteral("campo-abono-consumo"), QStringLiteral("4000"));
    casilla->click();
    girar();
    // The suggestion is a tenth of the whole 10000, not of the 4000 being paid now, so it is 1000.
    // Ticking the box leaves the consumption typed before it alone.
    EXPECT_EQ(campoDialogo(QStringLiteral("campo-abono-propina"))->texto(), QStringLiteral("1000"));
    principal();
    ASSERT_TRUE(terminar(r));
    EXPECT_EQ(r->valor, true);
    const auto enviados = abonosEnviados("a-1");
    ASSERT_EQ(enviados.size(), 1u);
    const Json abono = Json::parse(enviados[0]);
    EXPECT_EQ(abono["formaPagoId"], "fp-ef");
    EXPECT_EQ(abono["turnoId"], "t-1");
    EXPECT_EQ(abono["consumo"], 4000);
    EXPECT_EQ(abono["propina"], 1000);
    EXPECT_EQ(abono["propinaCuenta"], 1000);
    EXPECT_FALSE(abono.contains("referencia"));
}

// A debit left open on the order comes before the choice of medium: the flow goes straight to
// verifying it, for 10000 + 1000 = 11000.
TEST_F(Cuenta, DebitoPendienteSeVerificaYSeRegistraConSuReferencia) {
    restauranteBo->fijarDebito("a-1", {{"id", "deb-1"}, {"turnoId", "t-1"}, {"formaPagoId", "fp-tj"},
                                       {"consumo", 10000}, {"propina", 1000}, {"propinaCuenta", 1000}});
    auto r = cobrar("a-1");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Verificar débito · $ 11.000")));
    elegirOpcion(QStringLiteral("Aprobado en el terminal"));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Registrar débito")));
    // The reference is trimmed before it is checked, so spaces alone count as empty, and "  ABC "
    // is sent as "ABC".
    escribirEn(QStringLiteral("campo-debito"), QStringLiteral("   "));
    principal();
    EXPECT_TRUE(textosVisibles().contains(QStringLiteral("Completa el dato para continuar.")));
    escribirEn(QStringLiteral("campo-debito"), QStringLiteral("  ABC "));
    principal();
    ASSERT_TRUE(terminar(r));
    EXPECT_FALSE(r->error);
    EXPECT_EQ(r->valor, true);
    const auto enviados = abonosEnviados("a-1");
    ASSERT_EQ(enviados.size(), 1u);
    const Json abono = Json::parse(enviados[0]);
    // The payment takes the id of the debit instead of a new one, which ties it to the attempt it
    // settles.
    EXPECT_EQ(abono["id"], "deb-1");
    EXPECT_EQ(abono["referencia"], "ABC");
    EXPECT_EQ(abono["consumo"], 10000);
    EXPECT_TRUE(restauranteBo->debito("a-1").is_null());
    EXPECT_FALSE(esperar(almacen->leer(claveAbono(QStringLiteral("a-1")))));
}

// A card payment first leaves a debit on the back office and becomes a payment once approved. Here
// it is refused, so the debit is closed with a reason and no payment is sent.
TEST_F(Cuenta, IntentoDeDebitoSeCierraConMotivo) {
    auto r = cobrar("r-1");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
    elegirOpcion(QStringLiteral("Tarjeta"));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Cuenta · Retiro 40")));
    EXPECT_FALSE(modal()->findChild<QCheckBox*>(QStringLiteral("incluir-sugerida")));  // take-away: no tip suggested
    EXPECT_EQ(modal()->acciones()->botonAccion()->text(), QStringLiteral("Preparar débito"));
    principal();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Verificar débito · $ 8.000")));
    // Read while the debit is still open: its id is needed for the path checked below, and closing
    // the attempt removes it.
    const Json preparado = restauranteBo->debito("r-1");
    ASSERT_TRUE(preparado.is_object());
    EXPECT_EQ(preparado["formaPagoId"], "fp-tj");
    elegirOpcion(QStringLiteral("Rechazado o no realizado"));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Cerrar intento de débito")));
    // The reason needs at least three characters: "ab" is refused and "abc" passes.
    escribirEn(QStringLiteral("campo-debito"), QStringLiteral("ab"));
    principal();
    EXPECT_TRUE(textosVisibles().contains(QStringLiteral("Completa el dato para continuar.")));
    escribirEn(QStringLiteral("campo-debito"), QStringLiteral("abc"));
    principal();
    ASSERT_TRUE(terminar(r));
    // True although nothing was paid: the attempt was settled, unlike a cancelled dialog, which
    // gives false.
    EXPECT_EQ(r->valor, true);
    const auto puts = bo.registro("PUT", "/pos/restaurante/atenciones/r-1/debito/" + preparado["id"].get<std::string>());
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].cuerpo, R"({"motivo":"abc"})");
    EXPECT_TRUE(restauranteBo->debito("r-1").is_null());
    EXPECT_TRUE(abonosEnviados("r-1").empty());
}

TEST_F(Cuenta, RespuestaDelDebitoPendiente) {
    // "datos" null: no debit, the medium follows.
    bo.fallar("GET", "/pos/restaurante/atenciones/a-1/debito", Respuesta::json(200, {{"datos", nullptr}}));
    auto r = cobrar("a-1");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
    cancelar();
    ASSERT_TRUE(terminar(r));
    EXPECT_EQ(r->valor, false);
    // An empty answer too.
    bo.fallar("GET", "/pos/restaurante/atenciones/a-1/debito", Respuesta::vacia(200));
    r = cobrar("a-1");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
    cancelar();
    ASSERT_TRUE(terminar(r));
    // Anything else is a format failure, never a debit.
    for (const Json malo : {Json(5), Json("deb"), Json::array()}) {
        bo.fallar("GET", "/pos/restaurante/atenciones/a-1/debito", Respuesta::json(200, {{"datos", malo}}));
        r = cobrar("a-1");
        ASSERT_TRUE(terminar(r));
        bool formato = false;
        try {
            // The handle keeps the error as an exception_ptr, so rethrowing it is the way to learn
            // its type. No error, or one of another type, leaves formato false and fails the
            // check.
            if (r->error) std::rethrow_exception(r->error);
        } catch (const ErrorFormato&) {
            formato = true;
        } catch (...) {
        }
        EXPECT_TRUE(formato) << malo.dump();
        // The failure comes before any dialog, so the seller is not offered a medium while the
        // debit is unknown.
        EXPECT_EQ(navegador->profundidad(), 0);
    }
}

// The demo: a table paid in two payments, cash then card machine, up to the paid account.
TEST_F(Cuenta, DosAbonosHastaCuentaPagada) {
    abrirRestaurante(vistaCuentas);
    // The screen's own service is replaced by one whose session has payment media, before "Cobrar"
    // is pressed.
    r().servicio() = RestaurantePOS(api.get(), sesionConMedios());
    seleccionar("a-1");
    EXPECT_EQ(botones(), QStringList({"Ver precuenta", "Cobrar"}));
    // The action does not end until its dialogs are answered, so waiting for it here would block
    // the test; terminarAccion collects it afterwards.
    pulsarSinEsperar(QStringLiteral("Cobrar"));
    pagarEnEfectivo(QStringLiteral("4000"));
    EXPECT_EQ(codigo(terminarAccion()), "");
    ASSERT_TRUE(esperarDetalle());
    EXPECT_EQ(r().seleccion(), QStringLiteral("a-1"));
    // 10000 - 4000 = 6000, which is also where the second form must start.
    EXPECT_EQ(totales(), QStringList({"Consumo=$ 10.000", "Abonado=$ 4.000", "Saldo por cobrar=$ 6.000"}));

    pulsarSinEsperar(QStringLiteral("Cobrar"));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
    elegirOpcion(QStringLiteral("Tarjeta"));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Cuenta · Mesa 1")));
    EXPECT_EQ(campoDialogo(QStringLiteral("campo-abono-consumo"))->texto(), QStringLiteral("6000"));
    EXPECT_FALSE(modal()->findChild<QCheckBox*>(QStringLiteral("incluir-sugerida")));  // the tip was fixed at 0
    principal();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Verificar débito · $ 6.000")));
    elegirOpcion(QStringLiteral("Aprobado en el terminal"));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Registrar débito")));
    escribirEn(QStringLiteral("campo-debito"), QStringLiteral("778899"));
    principal();
    // The action is still running at this point: the paid-account dialog belongs to it, and it
    // ends when the dialog is closed below.
    ASSERT_TRUE(procesarHasta([&] { return titulo() == QStringLiteral("Cuenta pagada · Mesa 1"); }));
    girar();
    EXPECT_EQ(modal()->config().subtitulo, QStringLiteral("B-5001"));
    capturar(QStringLiteral("cuenta-pagada"));
    cancelar();
    EXPECT_EQ(codigo(terminarAccion()), "");
    // A paid account leaves the selection, whereas after the first, partial payment a-1 stayed
    // selected.
    EXPECT_FALSE(r().seleccion());
    // The cash payment and the approved debit; preparing the debit does not count as a payment.
    EXPECT_EQ(abonosEnviados("a-1").size(), 2u);
    EXPECT_FALSE(restauranteBo->atencion("a-1")->at("cerradaEn").is_null());
}

TEST_F(Cuenta, CapturaDelFormulario) {
    auto r = cobrar("a-1");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
    capturar(QStringLiteral("medio-de-pago"));
    elegirOpcion(QStringLiteral("Efectivo"));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Cuenta · Mesa 1")));
    // 12000 is over the 10000 pending, so the picture shows the form with its error message.
    // Cancelling then ends the task without a payment.
    escribirEn(QStringLiteral("campo-abono-consumo"), QStringLiteral("12000"));
    principal();
    EXPECT_TRUE(textosVisibles().contains(QStringLiteral("Revisa el abono y la propina pendientes.")));
    capturar(QStringLiteral("formulario-abono"));
    cancelar();
    ASSERT_TRUE(terminar(r));
    EXPECT_EQ(r->valor, false);
}

}  // namespace
