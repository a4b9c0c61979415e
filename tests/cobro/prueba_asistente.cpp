// The payment wizard on real widgets: steps and subtitles, cash with change,
// combined payments, the document choice, paging, the scanner guard, and the
// verification step in which the send callback runs.
#include "apoyo_cobro.h"

#include "dibujo_prueba.h"
#include "nucleo/errores.h"

#include <QPushButton>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// The two flags tell the media apart: cash sets the first, card the second, and the transfer sets
// neither, so it asks for no cash received and is not offered for combining.
const Json efectivo = medio("mp-efectivo", "Efectivo", true, false);
const Json tarjeta = medio("mp-tarjeta", "Tarjeta", false, true);
const Json transferencia = medio("mp-transferencia", "Transferencia", false, false);

// One line with quantity 1, so the sale's total is exactly `total` and the tests can work out
// change and card parts from it.
Venta ventaDe(std::int64_t total) {
    DatosVenta datos;
    datos.id = QStringLiteral("venta-1");
    datos.lineas = {Json{{"presentacionId", "p1"}, {"precioUnitario", total}, {"versionProducto", 1}, {"cantidad", 1}}};
    return Venta(datos);
}

// A send callback the test answers by hand.
struct EnvioManual {
    // Counted before the callback suspends, so it already reads 1 while the wizard is still
    // waiting for the answer.
    int llamadas = 0;
    CobroElegido cobro;
    // Kept so a test can present a verification view itself while the send is still waiting.
    PresentarVerificacion presentar;
    // Completing this wakes the waiting callback; `resultado` or `fallo` must be set before,
    // because they are read on waking.
    std::shared_ptr<internos::RespuestaPendiente> respuesta = std::make_shared<internos::RespuestaPendiente>();
    std::optional<Json> resultado;
    std::exception_ptr fallo;
};

// Stands in for the real send: it records its arguments, suspends until the test completes
// `respuesta`, and then throws or returns what the test left in `e`. Taking the shared pointer by
// value keeps that state alive while the coroutine is suspended.
QCoro::Task<std::optional<Json>> enviarManual(std::shared_ptr<EnvioManual> e, CobroElegido cobro,
                                              PresentarVerificacion presentar) {
    ++e->llamadas;
    e->cobro = cobro;
    e->presentar = presentar;
    // A local copy keeps the awaited object alive for as long as this coroutine waits on it.
    auto respuesta = e->respuesta;
    co_await *respuesta;
    // A failure takes precedence: when `fallo` is set, `resultado` is not looked at.
    if (e->fallo) std::rethrow_exception(e->fallo);
    std::optional<Json> resultado = e->resultado;
    co_return resultado;
}

// Runs the wizard in a test window with a clock and a send callback that the test drives by hand.
// The helpers look up the top route or frame on each call, so they follow the wizard from step to
// step. Each call to abrir replaces the window and the send, so widgets obtained from an earlier
// one must not be used afterwards.
class Asistente : public ::testing::Test {
protected:
    void SetUp() override {
        // Sets a known text scale and theme before each test, so page sizes and clipping do not
        // depend on what ran earlier in the process.
        fijarEscalaTexto(1.0);
        temaPOS().instalar(*qApp);
    }
    void TearDown() override {
        // Closes open dialogs and lets the work this sets off run while the window still exists.
        // The pointer is null when a test has already dropped its window.
        if (ventana) ventana->navegador->cerrarTodo();
        girar();
    }

    // Opens the wizard and returns its running result: `listo` turns true when it ends, then
    // `valor` holds the answer, `fallo` the exception, and neither is set after a cancellation.
    // `pasosFactura` is read here, so a test that wants invoices must set it before calling.
    std::shared_ptr<Corrida<Json>> abrir(std::int64_t total, std::vector<MedioPago> medios, QSize tamano = {1024, 768},
                                         RevisarFactura revisar = {}) {
        ventana = std::make_unique<Ventana>(tamano);
        envio = std::make_shared<EnvioManual>();
        // The callback captures this copy, not the fixture's field, so a wizard still tied to an
        // earlier abrir keeps its own send after the field is replaced.
        auto e = envio;
        EnviarCobro enviar = [e](CobroElegido c, PresentarVerificacion p) { return enviarManual(e, std::move(c), std::move(p)); };
        auto r = recoger<Json>(elegirCobro(&ventana->raiz, ventaDe(total), std::move(medios), {}, enviar, std::nullopt,
                                           std::move(revisar), &reloj, pasosFactura));
        girar();
        return r;
    }

    // Null when no route is open or when the top route's content is not the wizard, so check
    // before use where the dialog may have closed.
    internos::EstadoCobro* estado() const {
        auto* ruta = ventana->navegador->superior();
        return ruta ? qobject_cast<internos::EstadoCobro*>(ruta->contenido()) : nullptr;
    }
    const NavegadorPOS& nav() const { return *ventana->navegador; }
    // Does not move the clock: two calls in a row happen at the same instant for the wizard. Tests
    // that depend on the cash step's delay advance `reloj` themselves.
    void enter() {
        tecla(ventana->raiz, Qt::Key_Return);
        girar();
    }
    // Types like a person: 120 ms between keys.
    void teclear(const QString& texto, Milisegundos pausa = 120ms) {
        for (QChar c : texto) {
            // The clock moves before each key, so even the first one is separated from whatever
            // came before. Five digits add 5 × 120 = 600 ms, which also carries the test past the
            // half second in which an Enter is ignored.
            reloj.avanzar(pausa);
            // Focus is read again for each character, so the keys go wherever a person's would.
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
        }
        girar();
    }
    // Null when there is no frame or the current step has no field of that name. Ask again after a
    // step change instead of keeping the pointer.
    CampoEntradaPOS* campo(const char* nombre) const {
        auto* m = marcoSuperior(nav());
        return m ? m->findChild<CampoEntradaPOS*>(QString::fromLatin1(nombre)) : nullptr;
    }
    void responderEnvio(std::optional<Json> resultado) {
        // Stored before completing, because the callback reads it as soon as it resumes. The empty
        // string only wakes the callback, which discards it. For a failed send, set `envio->fallo`
        // before calling this.
        envio->resultado = std::move(resultado);
        envio->respuesta->completar(QString());
        girar();
    }

    // Declared first so it is destroyed last: the wizard in `ventana` holds a pointer to this
    // clock.
    RelojPrueba reloj;
    std::unique_ptr<Ventana> ventana;
    std::shared_ptr<EnvioManual> envio;
    std::optional<PasosFactura> pasosFactura;  // none: receipts only
};

// `n` plain media "m1"… named "Medio 1"…
std::vector<MedioPago> variosMedios(int n) {
    std::vector<MedioPago> r;
    for (int i = 1; i <= n; ++i) {
        const std::string id = "m" + std::to_string(i);
        const std::string nombre = "Medio " + std::to_string(i);
        // With both flags false, these media need no cash step and no card verification, so an
        // Enter on the first step already gives the result.
        r.push_back(medio(id.c_str(), nombre.c_str(), false, false));
    }
    return r;
}

}  // namespace

// Each case pays in a fresh window through to the result; a last payment is first refused for
// being short and then corrected in the same field.
TEST_F(Asistente, EfectivoExactoConVueltoYFaltante) {
    struct Caso {
        const char* nombre;
        QString tecleado;  // empty: keep the preselected total
        QString vuelto;
        Json recibido;
    };
    // In the second case 20000 − 12500 leaves 7500 of change. The payment's "importe" stays at
    // 12500 in both cases; only "recibido" follows what the customer handed over.
    const Caso casos[] = {
        {"exacto", "", "$ 0", 12500},
        {"con vuelto", "20000", "$ 7.500", 20000},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = abrir(12500, {efectivo});
        EXPECT_EQ(titulo(nav()), "Cobrar $ 12.500");
        EXPECT_EQ(subtitulo(nav()), "Paso 1 de 2");
        EXPECT_EQ(accion(nav()), std::optional<QString>("Cobrar"));
        enter();
        ASSERT_EQ(estado()->paso(), "efectivo");
        EXPECT_EQ(subtitulo(nav()), "Paso 2 de 2");
        EXPECT_EQ(accion(nav()), std::optional<QString>("Listo"));
        auto* recibido = campo("efectivo-recibido");
        ASSERT_TRUE(recibido);
        EXPECT_EQ(recibido->texto(), "12500");
        EXPECT_EQ(recibido->editor()->selectedText(), "12500") << "the whole amount is selected";
        // The prefilled amount is selected, so typing replaces it; without the selection the
        // digits would be added to 12500.
        if (!c.tecleado.isEmpty()) teclear(c.tecleado);
        EXPECT_EQ(estado()->vuelto()->text(), c.vuelto);
        reloj.avanzar(500ms);  // the amount read: an Enter sooner decides nothing
        enter();
        ASSERT_TRUE(r->listo);
        ASSERT_TRUE(r->valor);
        EXPECT_EQ(*r->valor, (Json{{"manual", false},
                                   {"tarjeta", 0},
                                   {"pagos", Json::array({{{"formaPagoId", "mp-efectivo"},
                                                           {"importe", 12500},
                                                           {"recibido", c.recibido}}})}}));
        // Compares the text, so key order counts. "pagos" is taken from the result itself, which
        // leaves the order of the outer keys as what this line checks.
        EXPECT_EQ(r->valor->dump(), (Json{{"manual", false}, {"tarjeta", 0}, {"pagos", (*r->valor)["pagos"]}}).dump())
            << "keys in their order";
        // A payment in cash alone is handed back to the caller without going through the send
        // callback.
        EXPECT_EQ(envio->llamadas, 0);
    }

    // Short of the total: the error stays under the field and nothing advances.
    auto r = abrir(12500, {efectivo});
    enter();
    // 12500 − 10000 leaves 2500 missing. The change stays at "$ 0" instead of going negative, and
    // the shortfall is reported once Enter is pressed.
    teclear("10000");
    EXPECT_EQ(estado()->vuelto()->text(), "$ 0");
    enter();
    EXPECT_FALSE(r->listo);
    EXPECT_EQ(campo("efectivo-recibido")->errorMostrado(), "Faltan $ 2.500.");
    // Select all and delete leaves the field empty without pressing Enter, so the message checked
    // next must come from the edit itself.
    QTest::keyClick(campo("efectivo-recibido")->editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(campo("efectivo-recibido")->editor(), Qt::Key_Backspace);
    girar();
    EXPECT_EQ(campo("efectivo-recibido")->errorMostrado(), "Completa este campo.") << "validates as the seller types";
    teclear("13000");
    EXPECT_EQ(campo("efectivo-recibido")->errorMostrado(), "");
    enter();
    ASSERT_TRUE(r->valor);
    EXPECT_EQ((*r->valor)["pagos"][0]["recibido"], 13000);
}

// The digits are sent without moving the test clock, so all thirteen arrive at the same instant,
// unlike those sent through teclear, which are 120 ms apart.
TEST_F(Asistente, RafagaDelLectorEnElEfectivoSeRechaza) {
    auto r = abrir(12500, {efectivo});
    enter();
    auto* recibido = campo("efectivo-recibido");
    ASSERT_TRUE(recibido);
    // A scanner types a code far faster than 45 ms a digit.
    QTest::keyClicks(recibido->editor(), QStringLiteral("7801234567890"));
    girar();
    EXPECT_EQ(recibido->texto(), "12500") << "the field falls back to its earlier value";
    EXPECT_EQ(recibido->errorMostrado(), "Lectura ignorada. Ingresa el importe de nuevo.");
    enter();
    EXPECT_FALSE(r->listo) << "nothing advances while the read is refused";
    // Leaves a gap after the burst, so that what is typed next does not count as more of the same
    // read.
    reloj.avanzar(100ms);
    QTest::keyClick(recibido->editor(), Qt::Key_A, Qt::ControlModifier);
    teclear("15000");
    EXPECT_EQ(recibido->errorMostrado(), "");
    // 15000 − 12500 = 2500, worked out from the new digits alone, with nothing left over from the
    // refused code.
    EXPECT_EQ(estado()->vuelto()->text(), "$ 2.500");
    enter();
    ASSERT_TRUE(r->valor);
    EXPECT_EQ((*r->valor)["pagos"][0]["recibido"], 15000);
}

// Follows the step count as the path grows: 2 steps for cash alone, 3 while the combination is
// being chosen, and 5 once a card is picked (medium, combination, cash part, cash received,
// verification).
TEST_F(Asistente, EfectivoCombinadoConTarjeta) {
    auto r = abrir(10000, {efectivo, tarjeta, transferencia});
    enter();
    ASSERT_EQ(estado()->paso(), "efectivo");
    auto botones = visibles<QPushButton>(marcoSuperior(nav()), QStringLiteral("combinar-tarjeta"));
    ASSERT_EQ(botones.size(), 1);
    EXPECT_EQ(botones.front()->text(), "Combinar con tarjeta");
    clic(botones.front());
    girar();
    ASSERT_EQ(estado()->paso(), "combinar");
    EXPECT_EQ(subtitulo(nav()), "Paso 2 de 3");
    EXPECT_EQ(accion(nav()), std::nullopt) << "choosing an option advances";
    auto* marco = marcoSuperior(nav());
    // The option with an empty key stands for no combination, hence the bare "opcion-" name.
    ASSERT_TRUE(marco->findChild<QWidget*>("opcion-"));
    EXPECT_EQ(marco->findChild<internos::BotonOpcionCobro*>("opcion-")->text(), "Solo efectivo");
    EXPECT_FALSE(marco->findChild<QWidget*>("opcion-mp-transferencia")) << "only card media combine";

    // "Atrás" drops the combination.
    clic(marco->acciones()->botonVolver());
    girar();
    EXPECT_EQ(estado()->paso(), "efectivo");
    EXPECT_FALSE(estado()->combinar());
    // The button is looked up again, so the test does not rely on widgets of an earlier step
    // surviving the trip back.
    clic(visibles<QPushButton>(marcoSuperior(nav()), QStringLiteral("combinar-tarjeta")).front());
    girar();
    clic(marcoSuperior(nav())->findChild<QWidget*>("opcion-mp-tarjeta"));
    girar();
    ASSERT_EQ(estado()->paso(), "parte");
    EXPECT_EQ(subtitulo(nav()), "Paso 3 de 5");

    // The cash part is a whole number from 1 to total − 1.
    for (const QString malo : {QStringLiteral("0"), QStringLiteral("10000")}) {
        // Select all first, so each attempt replaces the refused one. With a total of 10000, 0 and
        // 10000 are the values just outside the range: either would leave one of the two media
        // paying nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        teclear(malo);
        enter();
        ASSERT_EQ(estado()->paso(), "parte");
        EXPECT_EQ(campo("parte-efectivo")->errorMostrado(), "Ingresa un valor entre 1 y 9999.");
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    teclear("4000");
    enter();
    ASSERT_EQ(estado()->paso(), "efectivo");
    EXPECT_EQ(subtitulo(nav()), "Paso 4 de 5");
    EXPECT_EQ(accion(nav()), std::optional<QString>("Continuar"));
    EXPECT_EQ(campo("efectivo-recibido")->texto(), "4000") << "the cash received starts at the cash part";
    EXPECT_EQ(estado()->vuelto()->text(), "$ 0");
    EXPECT_EQ(visibles<QPushButton>(marcoSuperior(nav()), QStringLiteral("combinar-tarjeta")).front()->text(),
              "Cambiar combinación");
    // Change is measured against the cash part, not the total: 5000 − 4000 = 1000, although 5000
    // is less than the 10000 being charged.
    teclear("5000");
    EXPECT_EQ(estado()->vuelto()->text(), "$ 1.000");
    reloj.avanzar(500ms);  // the amount read: an Enter sooner decides nothing
    enter();

    // The verification step runs the send callback with the collected payments.
    EXPECT_EQ(titulo(nav()), "Verificar tarjeta");
    EXPECT_EQ(subtitulo(nav()), "Paso 5 de 5");
    ASSERT_EQ(envio->llamadas, 1);
    // The card takes the rest, 10000 − 4000 = 6000, which appears both in "tarjeta" and in the
    // second payment. The card payment has no "recibido", since only cash can give change.
    EXPECT_EQ(envio->cobro.dump(),
              Json::parse(R"({"manual":true,"tarjeta":6000,"pagos":[)"
                          R"({"formaPagoId":"mp-efectivo","importe":4000,"recibido":5000},)"
                          R"({"formaPagoId":"mp-tarjeta","importe":6000}]})")
                  .dump());
    const Json venta = {{"id", "venta-1"}, {"numero", 41}};
    // Until this point the wizard is waiting. What it returns is the callback's answer, not the
    // payments it collected.
    responderEnvio(venta);
    ASSERT_TRUE(r->listo);
    EXPECT_EQ(r->valor, std::optional<Json>(venta));
}

// The cash step of a combined payment opens with the cash part received and
// its Enter sends the card charge: an Enter within 0.5 s of the step showing
// (the one that left the part, repeated by reflex) sends nothing; the
// seller's Enter after that sends it.
TEST_F(Asistente, EnterReflejoEnElEfectivoCombinadoNoEnviaLaTarjeta) {
    auto r = abrir(10000, {efectivo, tarjeta});
    enter();
    clic(visibles<QPushButton>(marcoSuperior(nav()), QStringLiteral("combinar-tarjeta")).front());
    girar();
    clic(marcoSuperior(nav())->findChild<QWidget*>("opcion-mp-tarjeta"));
    girar();
    ASSERT_EQ(estado()->paso(), "parte");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    teclear("4000");
    // Leaves the cash part well after its step opened, so the delay under test is that of the cash
    // step, which opens on the next Enter.
    reloj.avanzar(600ms);
    enter();
    ASSERT_EQ(estado()->paso(), "efectivo");
    ASSERT_EQ(campo("efectivo-recibido")->texto(), "4000");

    reloj.avanzar(100ms);
    enter();
    EXPECT_EQ(envio->llamadas, 0) << "a reflexive Enter sent the card charge";
    EXPECT_EQ(estado()->paso(), "efectivo");
    EXPECT_FALSE(r->listo);

    reloj.avanzar(500ms);  // 0.6 s after the step showed
    enter();
    // Exactly one call also shows that the early Enter was dropped, not held back and sent later.
    ASSERT_EQ(envio->llamadas, 1);
    EXPECT_EQ(titulo(nav()), "Verificar tarjeta");
    // Nothing was typed over the cash received, so it equals the cash part of 4000 and the card
    // takes the other 6000.
    EXPECT_EQ(envio->cobro.dump(),
              Json::parse(R"({"manual":true,"tarjeta":6000,"pagos":[)"
                          R"({"formaPagoId":"mp-efectivo","importe":4000,"recibido":4000},)"
                          R"({"formaPagoId":"mp-tarjeta","importe":6000}]})")
                  .dump());
}

TEST_F(Asistente, BotonDeCombinarSoloConTarjetaYTotalMayorQueUno) {
    struct Caso {
        std::int64_t total;
        std::vector<MedioPago> medios;
        bool visible;
    };
    // The smallest total that splits is 2, as 1 + 1. With a total of 1 the range for the cash
    // part, from 1 to total − 1, would be empty. The third case has enough money but no card to
    // combine with.
    const Caso casos[] = {{2, {efectivo, tarjeta}, true}, {1, {efectivo, tarjeta}, false}, {500, {efectivo, transferencia}, false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.total);
        auto r = abrir(c.total, c.medios);
        enter();
        EXPECT_EQ(visibles<QPushButton>(marcoSuperior(nav()), QStringLiteral("combinar-tarjeta")).size(), c.visible ? 1 : 0);
        ventana->navegador->cerrarTodo();
        girar();
        // Closing every dialog from outside ends the wizard like a cancellation: finished, but
        // without a value.
        EXPECT_TRUE(r->listo);
        EXPECT_FALSE(r->valor);
    }
}

TEST_F(Asistente, TarjetaSolaVaDirectoAVerificar) {
    // The card is listed first and the first medium starts out selected, so a single Enter picks
    // it.
    auto r = abrir(8000, {tarjeta, efectivo});
    EXPECT_EQ(subtitulo(nav()), "Paso 1 de 2");
    enter();
    EXPECT_EQ(titulo(nav()), "Verificar tarjeta");
    EXPECT_EQ(subtitulo(nav()), "Paso 2 de 2");
    EXPECT_EQ(textoDe(marcoSuperior(nav()), "procesando-cobro"), "Procesando cobro…");
    ASSERT_EQ(envio->llamadas, 1);
    // With no cash involved, "tarjeta" and the single payment both carry the whole 8000.
    EXPECT_EQ(envio->cobro.dump(), R"({"manual":true,"tarjeta":8000,"pagos":[{"formaPagoId":"mp-tarjeta","importe":8000}]})");

    // Another Enter, Escape and a window close all do nothing now.
    enter();
    tecla(ventana->raiz, Qt::Key_Escape);
    girar();
    EXPECT_FALSE(marcoSuperior(nav())->acciones()->botonCancelar()->isEnabled());
    // Sent as an explicit event so the test can read whether the window accepted it; while the
    // send is running it must not.
    QCloseEvent cierre;
    QApplication::sendEvent(&ventana->raiz, &cierre);
    EXPECT_FALSE(cierre.isAccepted());
    girar();
    EXPECT_TRUE(ventana->raiz.isVisible());
    EXPECT_FALSE(r->listo);
    // Still one call: the repeated Enter did not charge the card again.
    EXPECT_EQ(envio->llamadas, 1);

    // The send callback's answer closes the wizard; the window closes again.
    responderEnvio(Json{{"pendiente", true}});
    ASSERT_TRUE(r->listo);
    EXPECT_EQ(r->valor, std::optional<Json>(Json{{"pendiente", true}}));
    // A new event is needed, because the first one still carries its refusal.
    QCloseEvent despues;
    QApplication::sendEvent(&ventana->raiz, &despues);
    EXPECT_TRUE(despues.isAccepted());
}

TEST_F(Asistente, CadaEnterQuedaLigadoASuPaso) {
    auto r = abrir(12500, {efectivo});
    // Copies of the step's own handlers are kept so they can be called after the wizard has moved
    // on, as a late key event would do.
    auto enterDePago = marcoSuperior(nav())->config().alConfirmar;
    ASSERT_TRUE(enterDePago);
    enter();
    ASSERT_EQ(estado()->paso(), "efectivo");
    auto enterDeEfectivo = marcoSuperior(nav())->config().alConfirmar;
    // The "pago" handler delivered late (a second Enter of the same press) does nothing.
    enterDePago();
    girar();
    EXPECT_EQ(estado()->paso(), "efectivo");
    EXPECT_FALSE(r->listo);
    // Leaving the step disarms its handler too.
    clic(marcoSuperior(nav())->acciones()->botonVolver());
    girar();
    ASSERT_EQ(estado()->paso(), "pago");
    // Calls the cash step's handler while the media step is showing; it must neither finish the
    // payment nor move to another step.
    enterDeEfectivo();
    girar();
    ASSERT_FALSE(r->listo);
    ASSERT_EQ(estado()->paso(), "pago");
    // Once the result is built nothing submits twice.
    enter();
    // Fetched again because the earlier copy belongs to the visit that was left. The two calls
    // below run with no event processing in between, so the second arrives before the dialog has
    // had a chance to close.
    enterDeEfectivo = marcoSuperior(nav())->config().alConfirmar;
    enterDeEfectivo();
    enterDeEfectivo();
    girar();
    ASSERT_TRUE(r->listo);
    EXPECT_EQ((*r->valor)["pagos"].size(), 1u);
}

TEST_F(Asistente, CancelarNoEnviaNada) {
    // A card is used because one more Enter would have sent the charge, which gives the count of
    // zero calls its meaning.
    auto r = abrir(12500, {tarjeta});
    tecla(ventana->raiz, Qt::Key_Escape);
    girar();
    ASSERT_TRUE(r->listo);
    EXPECT_FALSE(r->valor);
    // Cancelling is told apart from failing: neither a value nor an exception is reported.
    EXPECT_FALSE(r->fallo);
    EXPECT_EQ(envio->llamadas, 0);
    EXPECT_EQ(ventana->navegador->profundidad(), 0);
}

TEST_F(Asistente, SinMediosNoSeMuestraNada) {
    ventana = std::make_unique<Ventana>();
    // Called directly instead of through abrir, with empty callbacks: the wizard has to fail for
    // lack of media before it opens a dialog or needs either of them.
    auto r = recoger<Json>(elegirCobro(&ventana->raiz, ventaDe(100), {}, {}, {}, std::nullopt, {}, &reloj));
    girar();
    ASSERT_TRUE(r->listo);
    ASSERT_TRUE(r->fallo);
    try {
        // Rethrown so the catch checks the type as well; an exception of another type escapes and
        // fails the test.
        std::rethrow_exception(r->fallo);
    } catch (const ErrorFormato& e) {
        EXPECT_EQ(e.mensaje(), "Configura los medios de pago de este punto en el ERP.");
    }
    EXPECT_EQ(ventana->navegador->profundidad(), 0);
}

TEST_F(Asistente, FalloDelEnvioCierraYSeRelanza) {
    auto r = abrir(3000, {tarjeta});
    enter();
    ASSERT_EQ(envio->llamadas, 1);
    // Set before the answer is released. The empty result passed next is ignored, because the
    // callback throws first.
    envio->fallo = std::make_exception_ptr(ErrorCaja("stock_insuficiente", 422));
    responderEnvio(std::nullopt);
    ASSERT_TRUE(r->listo);
    ASSERT_TRUE(r->fallo);
    try {
        std::rethrow_exception(r->fallo);
    } catch (const ErrorCaja& e) {
        EXPECT_EQ(e.error(), "stock_insuficiente");
        EXPECT_EQ(e.status(), 422);
    }
    EXPECT_EQ(ventana->navegador->profundidad(), 0);
}

TEST_F(Asistente, VerificacionDentroDelAsistente) {
    auto r = abrir(5000, {tarjeta});
    enter();
    ASSERT_TRUE(envio->presentar);
    std::optional<QString> subtituloRecibido;
    // Builds the view that takes the wizard's place: it gets the function that delivers the answer
    // and the step text to show. `responder` is captured by value because the buttons call it
    // after this function has returned.
    ConstruirVerificacion construir = [&](ResponderVerificacion responder, std::optional<QString> sub) -> QWidget* {
        subtituloRecibido = sub;
        AccionesModalPOS::Config a;
        a.alCancelar = [responder] { responder(QStringLiteral("cancelar")); };
        a.alAceptar = [responder] { responder(QStringLiteral("aprobado")); };
        a.etiquetaAccion = QStringLiteral("Aprobado");
        ModalPOS::Config m;
        m.titulo = QStringLiteral("Vista de prueba");
        m.subtitulo = sub;
        m.acciones = new AccionesModalPOS(a);
        return new ModalPOS(m);
    };
    auto respuesta = recoger<QString>(envio->presentar(construir));
    girar();
    EXPECT_EQ(subtituloRecibido, std::optional<QString>("Paso 2 de 2"));
    EXPECT_EQ(titulo(nav()), "Vista de prueba") << "the view shows in place of the wizard's frame";
    ASSERT_TRUE(estado()->verificacion());
    // Its answer completes once; "Procesando cobro…" returns.
    auto* boton = marcoSuperior(nav())->acciones()->botonAccion();
    // Two clicks with no event processing between them, so the second reaches the same button
    // before the view is replaced.
    clic(boton);
    clic(boton);
    girar();
    ASSERT_TRUE(respuesta->listo);
    EXPECT_EQ(respuesta->valor, std::optional<QString>("aprobado"));
    EXPECT_EQ(titulo(nav()), "Verificar tarjeta");
    EXPECT_FALSE(estado()->verificacion());

    // Closing the wizard from outside while a check waits answers none.
    auto segunda = recoger<QString>(envio->presentar(construir));
    girar();
    ventana->navegador->cerrarTodo();
    girar();
    ASSERT_TRUE(segunda->listo);
    EXPECT_FALSE(segunda->valor);
    // The dialog is gone but the send is still suspended, so the outcome of the charge is not
    // known yet and the wizard cannot report a cancellation.
    EXPECT_FALSE(r->listo) << "the wizard returns only once its send ended";
    // The dialog is gone: a later presentation answers none at once.
    auto tercera = recoger<QString>(envio->presentar(construir));
    girar();
    ASSERT_TRUE(tercera->listo);
    EXPECT_FALSE(tercera->valor);
    // The send's own outcome is the wizard's answer, even with the dialog gone.
    const Json venta = {{"id", "venta-2"}, {"numero", 42}};
    responderEnvio(venta);
    ASSERT_TRUE(r->listo);
    EXPECT_EQ(r->valor, std::optional<Json>(venta));
}

// 8 media at 4 a page (2 when compact): the last page offers no next one.
TEST_F(Asistente, PaginasDeMediosExactas) {
    // Eight divides evenly by both page sizes, 8 / 4 = 2 and 8 / 2 = 4, which is where a miscount
    // would show up as an extra empty page.
    const std::vector<MedioPago> ocho = variosMedios(8);
    struct Caso {
        const char* nombre;
        QSize tamano;
        int paginas;
    };
    // Both windows are 1024 wide, so it is the height of 500 that makes the layout compact.
    const Caso casos[] = {{"amplio", {1024, 768}, 2}, {"compacto", {1024, 500}, 4}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = abrir(1000, ocho, c.tamano);
        for (int p = 1; p <= c.paginas; ++p) {
            auto* marco = marcoSuperior(nav());
            EXPECT_EQ(textoDe(marco, "texto-paginas"), QStringLiteral("%1 / %2").arg(p).arg(c.paginas));
            auto* siguiente = visibles<QPushButton>(marco, "pagina-siguiente").front();
            EXPECT_EQ(siguiente->isEnabled(), p < c.paginas) << p;
            if (p < c.paginas) {
                clic(siguiente);
                girar();
            }
        }
        ventana->navegador->cerrarTodo();
        girar();
    }
}

TEST_F(Asistente, PaginasDeMedios) {
    const std::vector<MedioPago> cinco = variosMedios(5);
    struct Caso {
        const char* nombre;
        QSize tamano;
        int visibles;
        QString paginas;
    };
    // Five media do not fill the last page: at 4 a page they take 2 pages, at 2 a page they take
    // 3.
    const Caso casos[] = {{"amplio", {1024, 768}, 4, "1 / 2"}, {"compacto", {1024, 500}, 2, "1 / 3"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = abrir(1000, cinco, c.tamano);
        auto* marco = marcoSuperior(nav());
        auto* medios = visibles<internos::OpcionesPago>(marco).front();
        EXPECT_EQ(medios->config().titulo, "Medio de pago");
        EXPECT_EQ(int(medios->botones().size()), c.visibles);
        EXPECT_EQ(textoDe(marco, "texto-paginas"), c.paginas);
        auto* anterior = visibles<QPushButton>(marco, "pagina-anterior").front();
        EXPECT_EQ(anterior->text(), "Opciones anteriores");
        EXPECT_FALSE(anterior->isEnabled());
        auto* siguiente = visibles<QPushButton>(marco, "pagina-siguiente").front();
        EXPECT_EQ(siguiente->text(), "Más opciones");
        clic(siguiente);
        girar();
        // The frame is looked up again after turning the page instead of reusing the earlier
        // pointer.
        marco = marcoSuperior(nav());
        EXPECT_EQ(textoDe(marco, "texto-paginas"), c.paginas == "1 / 2" ? "2 / 2" : "2 / 3");
        EXPECT_TRUE(visibles<QPushButton>(marco, "pagina-anterior").front()->isEnabled());
        ventana->navegador->cerrarTodo();
        girar();
    }

    // Choosing a medium on the second page keeps the page and selects it.
    auto r = abrir(1000, cinco);
    clic(visibles<QPushButton>(marcoSuperior(nav()), "pagina-siguiente").front());
    girar();
    clic(marcoSuperior(nav())->findChild<QWidget*>("opcion-m5"));
    girar();
    // Clicking a medium selects it without advancing; the Enter below is what confirms it.
    EXPECT_EQ(estado()->medio()["id"], "m5");
    EXPECT_EQ(textoDe(marcoSuperior(nav()), "texto-paginas"), "2 / 2");
    enter();
    ASSERT_TRUE(r->valor);
    // A plain medium carries no "recibido" and leaves "manual" false, and the result arrives
    // without a verification step.
    EXPECT_EQ(r->valor->dump(), R"({"manual":false,"tarjeta":0,"pagos":[{"formaPagoId":"m5","importe":1000}]})");
}

TEST_F(Asistente, BoletaOFactura) {
    // Without the receiver steps only a receipt can be chosen.
    {
        // `pasosFactura` is still empty here, which is what disables the invoice option.
        auto r = abrir(1000, {efectivo});
        auto* factura = marcoSuperior(nav())->findChild<internos::BotonOpcionCobro*>("opcion-factura");
        ASSERT_TRUE(factura);
        EXPECT_FALSE(factura->isEnabled());
        EXPECT_TRUE(marcoSuperior(nav())->findChild<internos::BotonOpcionCobro*>("opcion-boleta")->seleccionado());
        ventana->navegador->cerrarTodo();
        girar();
    }

    // With them, an invoice runs the pre-check and adds its steps.
    PasosFactura pasos;
    // Stands in for the real receiver steps: each is a plain label, and building "receptor" fills
    // in the data a seller would enter. Its keys start with "comuna" while the expected result
    // starts with "rut", so the final order has to come from the wizard.
    pasos.construir = [](internos::EstadoCobro& estado, const QString& paso) -> QWidget* {
        if (paso == QLatin1String("receptor")) {
            estado.receptor() = Json{{"comuna", "Ñuñoa"}, {"rut", "11.111.111-1"}, {"nombre", "Aromos SpA"},
                                     {"giro", "Comercio"}, {"direccion", "Irarrázaval 100"}};
        }
        return new QLabel(paso);
    };
    // Strips the dots, turning "11.111.111-1" into "11111111-1", the form expected in the result.
    pasos.validarRut = [](const QString& rut) { return QString(rut).remove(QLatin1Char('.')); };
    // Assigned before abrir, which passes these steps on when it opens the wizard.
    pasosFactura = pasos;
    int revisiones = 0;
    Json respuestaRevision = {{"incidencias", Json::array({{{"nombre", "Café"}, {"motivo", "iva_sin_definir"}}})}};
    RevisarFactura revisar = [&]() -> QCoro::Task<Json> {
        ++revisiones;
        // Reads the variable on each call, so changing `respuestaRevision` later changes the
        // answer of the next check.
        Json copia = respuestaRevision;
        co_return copia;
    };
    auto r = abrir(1000, {efectivo}, {1024, 768}, revisar);
    clic(marcoSuperior(nav())->findChild<QWidget*>("opcion-factura"));
    girar();
    EXPECT_TRUE(estado()->factura());
    // Medium, cash, customer and receiver make four steps. The review counts as a fifth only while
    // the check has found incidents, which is why the total rises to 5 below and is back to 4 at
    // the end.
    EXPECT_EQ(subtitulo(nav()), "Paso 1 de 4");
    enter();
    EXPECT_EQ(revisiones, 1);
    ASSERT_EQ(estado()->paso(), "revision");
    EXPECT_EQ(subtitulo(nav()), "Paso 2 de 5");
    EXPECT_EQ(accion(nav()), std::optional<QString>("Revisar"));
    clic(marcoSuperior(nav())->acciones()->botonVolver());
    girar();
    EXPECT_EQ(estado()->paso(), "pago");
    // Going back discards the incidents found, so they do not linger once the sale has been
    // corrected.
    EXPECT_TRUE(estado()->incidencias().empty());

    respuestaRevision = {{"incidencias", Json::array()}};
    enter();
    // The second Enter runs the check again instead of reusing the first answer; with no incidents
    // left, the review step is skipped.
    EXPECT_EQ(revisiones, 2);
    ASSERT_EQ(estado()->paso(), "efectivo");
    EXPECT_EQ(accion(nav()), std::optional<QString>("Continuar")) << "not the last step";
    enter();
    ASSERT_EQ(estado()->paso(), "cliente");
    EXPECT_EQ(accion(nav()), std::optional<QString>("Ingreso manual"));
    enter();
    EXPECT_EQ(estado()->paso(), "cliente") << "Enter does not confirm this step";
    // This step is left through its action button, since Enter does not confirm it.
    clic(marcoSuperior(nav())->acciones()->botonAccion());
    girar();
    ASSERT_EQ(estado()->paso(), "receptor");
    EXPECT_EQ(subtitulo(nav()), "Paso 4 de 4");
    clic(marcoSuperior(nav())->acciones()->botonAccion());
    girar();
    ASSERT_TRUE(r->valor);
    // The receiver goes first in the result, with the dots of its "rut" removed. The cash was left
    // at the prefilled total, so "recibido" equals "importe".
    EXPECT_EQ(r->valor->dump(),
              R"({"receptorFactura":{"rut":"11111111-1","nombre":"Aromos SpA","giro":"Comercio",)"
              R"("direccion":"Irarrázaval 100","comuna":"Ñuñoa"},"manual":false,"tarjeta":0,)"
              R"("pagos":[{"formaPagoId":"mp-efectivo","importe":1000,"recibido":1000}]})");
}

// Tests the option group on its own, opened as a page without the wizard, with nothing selected to
// begin with.
TEST_F(Asistente, OpcionesConFlechasSinSeleccion) {
    ventana = std::make_unique<Ventana>();
    std::vector<QString> elegidas;
    internos::OpcionesPago::Config config;
    config.titulo = QStringLiteral("Resultado del terminal");
    config.opciones = {{"a", "Uno"}, {"b", "Dos"}, {"c", "Tres"}};
    config.alCambiar = [&](const QString& k) { elegidas.push_back(k); };
    config.autofoco = true;
    auto* grupo = new internos::OpcionesPago(config);
    ventana->navegador->abrirPagina(grupo);
    girar();
    // With no selection, focus starts on the first option.
    ASSERT_EQ(QApplication::focusWidget(), grupo->boton("a"));
    EXPECT_EQ(grupo->columnas(), 2);
    tecla(ventana->raiz, Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), grupo->boton("b"));
    // Three options in two columns leave no cell below "b", yet Down still reaches "c". Up then
    // returns to "b", not to "a" above it, so here the vertical arrows follow the order of the
    // list and not the columns.
    tecla(ventana->raiz, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), grupo->boton("c"));
    tecla(ventana->raiz, Qt::Key_Up);
    tecla(ventana->raiz, Qt::Key_Space);
    // A single entry: the arrows moved the focus without choosing anything, and only Space
    // reported a choice.
    EXPECT_EQ(elegidas, std::vector<QString>{"b"});
    grupo->resize(300, grupo->height());
    girar();
    EXPECT_EQ(grupo->columnas(), 1) << "one per row below 340";
}

// Every step of the wizard reads its amounts whole and keeps its buttons'
// words, at a counter's window and at phones' (up to 414 wide the dialog
// fills the window, from 390 with a wide dialog's action row), with a
// seven-digit total: the media, the cash received with its change, the
// combination, the cash part and the card's verification.
TEST_F(Asistente, ImportesEnterosEnCadaPaso) {
    const TamanoPrueba tamanos[] = {tamanosPrueba[0], tamanosPrueba[1], {"390x640", QSize(390, 640)},
                                    {"414x736", QSize(414, 736)}};
    for (const TamanoPrueba& t : tamanos) {
        SCOPED_TRACE(t.nombre);
        auto r = abrir(1234567, {efectivo, tarjeta, transferencia}, t.tamano);
        EXPECT_TRUE(dibujo::sinCortes(&ventana->raiz)) << "media";
        enter();
        ASSERT_EQ(estado()->paso(), "efectivo");
        teclear("2000000");
        // 2000000 − 1234567 = 765433.
        EXPECT_EQ(estado()->vuelto()->text(), "$ 765.433");
        EXPECT_TRUE(dibujo::sinCortes(&ventana->raiz)) << "cash received";
        clic(visibles<QPushButton>(marcoSuperior(nav()), QStringLiteral("combinar-tarjeta")).front());
        girar();
        EXPECT_TRUE(dibujo::sinCortes(&ventana->raiz)) << "combination";
        clic(marcoSuperior(nav())->findChild<QWidget*>("opcion-mp-tarjeta"));
        girar();
        ASSERT_EQ(estado()->paso(), "parte");
        // Leaves 1234567 − 234567 = 1000000 for the card, so the verification step also has a
        // seven-digit amount to fit.
        teclear("234567");
        EXPECT_TRUE(dibujo::sinCortes(&ventana->raiz)) << "cash part";
        enter();
        reloj.avanzar(500ms);  // the amount read: an Enter sooner decides nothing
        enter();
        ASSERT_EQ(envio->llamadas, 1);
        EXPECT_TRUE(dibujo::sinCortes(&ventana->raiz)) << "verification";
        // Lets the suspended send finish before the next size replaces both the window and the
        // send.
        responderEnvio(std::nullopt);
        ventana->navegador->cerrarTodo();
        girar();
    }
}

// Walks through the steps to save pictures and sets no expectations of its own on amounts or
// texts. Five media are used, more than fit on one page, so the first picture includes the paging
// controls.
TEST_F(Asistente, Capturas) {
    auto r = abrir(10000, {efectivo, tarjeta, transferencia, medio("mp-cheque", "Cheque", false, false),
                           medio("mp-credito", "Crédito de la casa", false, false)});
    guardarCaptura(ventana->raiz, "asistente-pago");
    enter();
    teclear("20000");
    guardarCaptura(ventana->raiz, "asistente-efectivo");
    clic(visibles<QPushButton>(marcoSuperior(nav()), QStringLiteral("combinar-tarjeta")).front());
    girar();
    guardarCaptura(ventana->raiz, "asistente-combinar");
    clic(marcoSuperior(nav())->findChild<QWidget*>("opcion-mp-tarjeta"));
    girar();
    teclear("4000");
    guardarCaptura(ventana->raiz, "asistente-parte");
    enter();
    enter();
    guardarCaptura(ventana->raiz, "asistente-verificando");
    responderEnvio(std::nullopt);
    // Drops the first window before the narrow one is opened.
    ventana.reset();

    auto compacto = abrir(10000, {efectivo, tarjeta, transferencia}, {380, 520});
    guardarCaptura(ventana->raiz, "asistente-pago-compacto");
    enter();
    // Far more than the total, so the change has five digits as well: 99999 − 10000 = 89999.
    teclear("99999");
    guardarCaptura(ventana->raiz, "asistente-efectivo-compacto");
}
