// The card check against the test back office over real TLS: the seller's
// check of a stand-alone machine, the reversal form, the integrated terminal's
// 3 s poll on a fake clock, and charges that are created exactly once.
#include "apoyo_cobro.h"

#include "backoffice_prueba.h"
#include "dibujo_prueba.h"
#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "nucleo/errores.h"
#include "rutas_cobro.h"

#include <QPushButton>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// Payment and single line carry the same amount at quantity 1, so the sale adds up whatever the
// amount. Equal arguments give equal bodies, which lets a test send the same charge again under
// the same id.
Json cuerpoVenta(const std::string& id, long long tarjeta = 6000) {
    return {{"id", id},
            {"turnoId", "turno-1"},
            {"pagos", Json::array({{{"formaPagoId", "mp-tarjeta"}, {"importe", tarjeta}}})},
            {"lineas", Json::array({{{"presentacionId", "p1"}, {"precioUnitario", tarjeta}, {"versionProducto", 1},
                                     {"cantidad", 1}}})}};
}

class Tarjeta : public ::testing::Test {
protected:
    // The routes are installed before the server starts, and the client is built from the server
    // once it is running. The client keeps its store in memory and takes its time from the fake
    // clock, so waits in the app move only when a test advances that clock.
    void SetUp() override {
        fijarEscalaTexto(1.0);
        temaPOS().instalar(*qApp);
        cobros = rutasCobro(bo);
        bo.iniciar();
        api = std::make_unique<ApiCaja>(opcionesPrueba(bo, reloj, std::make_shared<AlmacenMemoria>()));
        ventana = std::make_unique<Ventana>();
    }
    // Closing a dialog only schedules its widget for deletion. The turn of the event loop
    // afterwards lets that deletion happen while the client the widgets point to still exists.
    void TearDown() override {
        ventana->navegador->cerrarTodo();
        girar();
    }

    // The charge as the sale screen hands it to the check.
    CobroManual crear(const std::string& id, long long tarjeta = 6000) {
        const Json cuerpo = cuerpoVenta(id, tarjeta);
        CobroManual cobro = esperar(api->datos(QStringLiteral("cobros-manuales?integrado=1"), QStringLiteral("POST"), cuerpo));
        // The amount is added to the server's answer by hand, because the check reads it from the
        // charge it is given. 6000 is what the dialog title shows as "$ 6.000".
        cobro["tarjeta"] = tarjeta;
        return cobro;
    }

    // Starts the check without waiting for its outcome. The turn of the event loop lets a dialog
    // open, so callers can look at it at once; a check that needs neither dialog nor request has
    // already finished when this returns.
    std::shared_ptr<Corrida<Json>> resolver(const CobroManual& cobro, bool autoriza = true, OpcionesTarjeta opciones = {}) {
        auto r = recoger<Json>(resolverTarjeta(&ventana->raiz, api.get(), cobro, autoriza, std::move(opciones)));
        girar();
        return r;
    }

    // True once the check has ended in whatever way: with a value, with no value, or with a
    // failure. Callers therefore look at fallo and valor afterwards. False means the wait ran out
    // of time.
    bool terminar(const std::shared_ptr<Corrida<Json>>& r) {
        return procesarHasta([&] { return r->listo; });
    }

    // Reads the server's own log, so it shows what really arrived. The path is given without its
    // query, and the log goes back to the last limpiarRegistro.
    std::vector<Peticion> pedidos(const std::string& metodo, const std::string& ruta) const {
        return bo.registro(metodo, ruta);
    }

    QString estadoTerminal() const { return textoDe(marcoSuperior(*ventana->navegador), "estado-terminal"); }
    int consultas(const std::string& id) const { return cobros->cobro(id)->consultas; }
    // Lets the poll in flight land without moving the fake clock.
    void esperarConsultas(const std::string& id, int n) {
        // A failed ASSERT here leaves only this helper, not the test that called it. The count
        // goes up when the poll arrives, before its answer is back, so the 80 ms of real time let
        // the answer reach the dialog; the next 3 s wait starts from there.
        ASSERT_TRUE(procesarHasta([&] { return consultas(id) >= n; })) << "consulta " << n;
        procesar(80ms);
    }

    // The order of these members matters, since they are destroyed from last to first: the window
    // and its dialogs go before the client they call, and the client before the clock and the
    // server it was built from.
    BackofficePrueba bo;
    std::shared_ptr<CobrosPrueba> cobros;
    RelojPrueba reloj;
    std::unique_ptr<ApiCaja> api;
    std::unique_ptr<Ventana> ventana;
};

}  // namespace

// Each row makes one gesture in a fresh check and compares what the caller receives with what the
// server saw: the PUT with the decision, the registration, and the stored state.
TEST_F(Tarjeta, MaquinaIndependienteTablaDeRespuestas) {
    struct Caso {
        const char* id;
        const char* gesto;  // what the seller does in the check view
        Json esperado;      // null: the registered sale
        std::optional<std::string> cambio;  // body of the PUT, if any
        bool registra;
        bool decide = true;  // false: closed without a decision, the charge untouched
    };
    // Cancel and Escape differ on purpose: Cancel is a decision and voids the charge with a PUT,
    // while Escape returns no value and sends nothing. "Dejar pendiente" sends nothing either, but
    // does return a value, so the caller can tell it from a closed dialog.
    const Caso casos[] = {
        {"c-aprobado", "opcion-aprobado", nullptr, R"({"estado":"aprobado"})", true},
        {"c-rechazado", "opcion-rechazado", {{"descartar", true}, {"cancelado", false}},
         R"({"estado":"rechazado","motivo":"Rechazo confirmado en el terminal."})", false},
        {"c-cancelar", "cancelar", {{"descartar", true}, {"cancelado", true}},
         R"({"estado":"rechazado","motivo":"Cobro cancelado por el vendedor."})", false},
        // A reflexive Escape after the customer paid must not void the charge.
        {"c-escape", "escape", nullptr, std::nullopt, false, false},
        {"c-pendiente", "principal", {{"pendiente", true}}, std::nullopt, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.id);
        auto r = resolver(crear(c.id));
        auto* marco = marcoSuperior(*ventana->navegador);
        ASSERT_TRUE(marco);
        EXPECT_EQ(titulo(*ventana->navegador), "Verificar tarjeta · $ 6.000");
        EXPECT_TRUE(visibles<QLabel>(marco, "subtitulo-modal-pos").isEmpty()) << "no subtitle in a dialog of its own";
        EXPECT_EQ(marco->acciones()->botonCancelar()->etiqueta(), "Cancelar");
        EXPECT_EQ(accion(*ventana->navegador), std::optional<QString>("Dejar pendiente"));
        // The button is missing although the seller is authorised here; ReversaConfirmada covers
        // the conditions under which it appears.
        EXPECT_FALSE(marco->findChild<QPushButton*>("registrar-reversa")) << "an unapproved charge of this cart";
        // Focus may arrive some turns of the event loop after the dialog opens, so the gesture
        // waits for it.
        ASSERT_TRUE(procesarHasta([&] { return QApplication::focusWidget() == marco->findChild<QWidget*>("opcion-aprobado"); }))
            << "the first option takes the focus";
        const std::string gesto = c.gesto;
        if (gesto == "escape")
            tecla(ventana->raiz, Qt::Key_Escape);
        else if (gesto == "cancelar")
            clic(marco->acciones()->botonCancelar());
        else if (gesto == "principal")
            clic(marco->acciones()->botonAccion());
        else
            clic(marco->findChild<QWidget*>(QString::fromStdString(gesto)));
        ASSERT_TRUE(terminar(r));
        ASSERT_FALSE(r->fallo);
        // The value is an optional, empty when the dialog closed without a decision. This has to
        // hold before the branches below read through it.
        ASSERT_EQ(bool(r->valor), c.decide);
        const auto ruta = std::string("/pos/cobros-manuales/") + c.id;
        const auto puts = pedidos("PUT", ruta);
        // An ASSERT and not an EXPECT, because the next line reads the first entry.
        ASSERT_EQ(puts.size(), c.cambio ? 1u : 0u);
        if (c.cambio) EXPECT_EQ(puts[0].cuerpo, *c.cambio);
        EXPECT_EQ(pedidos("POST", ruta + "/registrar").size(), c.registra ? 1u : 0u);
        if (c.registra) {
            // What the caller gets must be the very sale the server stored under the charge's id,
            // so approving covers both steps: the PUT, then the registration.
            EXPECT_EQ(*r->valor, cobros->ventas().at(c.id));
            EXPECT_EQ(cobros->cobro(c.id)->registro["estado"], "registrado");
        } else if (c.decide) {
            EXPECT_EQ(*r->valor, c.esperado);
        } else {
            EXPECT_EQ(cobros->cobro(c.id)->registro["estado"], "por_verificar");
        }
        EXPECT_EQ(ventana->navegador->profundidad(), 0);
    }
}

// Enter (Return and the keypad's) presses the focused option of the check,
// as Space does: the first option is focused when it opens, the arrows move
// to the second. An Enter within 0.5 s of the check showing (a reflexive
// second press) decides nothing; 500 ms later it does, the key up for 80 ms
// before it (sooner it would be the same key held). Wide and narrow window.
TEST_F(Tarjeta, EnterPresionaLaOpcionEnfocada) {
    struct Caso {
        const char* id;
        Qt::Key tecla;
        Qt::KeyboardModifiers modificadores;
        bool aSegunda;  // Right arrow first: "Rechazado" has the focus
        const char* cambio;
        bool registra;
    };
    const Caso casos[] = {
        {"enter", Qt::Key_Return, Qt::NoModifier, false, R"({"estado":"aprobado"})", true},
        {"numerico", Qt::Key_Enter, Qt::KeypadModifier, false, R"({"estado":"aprobado"})", true},
        {"rechazo", Qt::Key_Return, Qt::NoModifier, true,
         R"({"estado":"rechazado","motivo":"Rechazo confirmado en el terminal."})", false},
    };
    // Both windows share one server and one fake clock, so the time already advanced by earlier
    // rows carries over. Only the time since the current check opened counts for the guard.
    for (const QSize tamano : {QSize(1280, 800), QSize(360, 640)}) {
        ventana->raiz.resize(tamano);
        girar();
        for (const Caso& c : casos) {
            // The width is part of the id, for example "c-enter-1280" and "c-enter-360". Without
            // it the second window would create a charge with an id already used, and the request
            // counts below would mix both runs.
            const std::string id = std::string("c-") + c.id + "-" + std::to_string(tamano.width());
            SCOPED_TRACE(id);
            auto r = resolver(crear(id));
            auto* marco = marcoSuperior(*ventana->navegador);
            ASSERT_TRUE(marco);
            auto* aprobado = marco->findChild<QWidget*>("opcion-aprobado");
            ASSERT_TRUE(procesarHasta([&] { return QApplication::focusWidget() == aprobado; }));
            EXPECT_TRUE(dibujo::sinCortes(&ventana->raiz)) << "the check reads whole";
            if (c.aSegunda) {
                QTest::keyClick(aprobado, Qt::Key_Right);
                ASSERT_EQ(QApplication::focusWidget(), marco->findChild<QWidget*>("opcion-rechazado"));
            }
            // Three presses on the fake clock: at 0 ms and at 420 ms they fall inside the 500 ms
            // guard and do nothing. Another 80 ms makes exactly 500 ms since the check showed and
            // 80 ms since the last release, so the third one decides.
            QTest::keyClick(QApplication::focusWidget(), c.tecla, c.modificadores);
            reloj.avanzar(420ms);
            QTest::keyClick(QApplication::focusWidget(), c.tecla, c.modificadores);
            girar();
            EXPECT_FALSE(r->listo) << "a reflexive Enter decided the check";
            EXPECT_TRUE(pedidos("PUT", "/pos/cobros-manuales/" + id).empty());
            // The early presses must also leave the same dialog on screen, neither closed nor
            // replaced.
            EXPECT_EQ(marcoSuperior(*ventana->navegador), marco);
            reloj.avanzar(80ms);
            QTest::keyClick(QApplication::focusWidget(), c.tecla, c.modificadores);
            ASSERT_TRUE(terminar(r));
            ASSERT_FALSE(r->fallo);
            ASSERT_TRUE(r->valor);
            const auto ruta = "/pos/cobros-manuales/" + id;
            const auto puts = pedidos("PUT", ruta);
            // Exactly one PUT for three presses: the two early ones were dropped, not queued up
            // for later.
            ASSERT_EQ(puts.size(), 1u);
            EXPECT_EQ(puts[0].cuerpo, c.cambio);
            EXPECT_EQ(pedidos("POST", ruta + "/registrar").size(), c.registra ? 1u : 0u);
            EXPECT_EQ(ventana->navegador->profundidad(), 0);
        }
    }
}

TEST_F(Tarjeta, EstadosQueNoPreguntan) {
    // Already registered: only the registration, no dialog.
    auto registrado = crear("c-reg");
    // The check picks its path from the charge it is handed, while the registration is answered by
    // the server, so both copies are moved to the same state.
    registrado["estado"] = "registrado";
    cobros->fijarEstado("c-reg", "registrado");
    auto r = resolver(registrado);
    // No dialog has opened although the event loop has turned; the outcome arrives later, with the
    // answer to the registration.
    EXPECT_EQ(ventana->navegador->profundidad(), 0);
    ASSERT_TRUE(terminar(r));
    EXPECT_EQ(r->valor, std::optional<Json>(cobros->ventas().at("c-reg")));
    EXPECT_EQ(pedidos("POST", "/pos/cobros-manuales/c-reg/registrar").size(), 1u);

    // Refused or reversed: void at once, without a request.
    for (const char* estado : {"rechazado", "reversado"}) {
        // The log still holds the requests of the part above, and the check below wants it
        // completely empty.
        bo.limpiarRegistro();
        // This charge was never created on the server. That is enough, because the check settles
        // it from its state alone.
        CobroManual cobro = {{"id", "c-x"}, {"estado", estado}, {"proveedor", nullptr}, {"tarjeta", 100}};
        auto d = resolver(cobro);
        // Looked at without waiting: with no request to answer, the result is there as soon as
        // resolver returns.
        ASSERT_TRUE(d->listo);
        EXPECT_EQ(d->valor, std::optional<Json>(Json{{"descartar", true}}));
        EXPECT_TRUE(bo.registro().empty());
    }
}

TEST_F(Tarjeta, CobroAprobadoSoloRegistraOQuedaPendiente) {
    auto cobro = crear("c-apr");
    // The approval is stored by the test itself, and the local copy is changed to match. The check
    // then starts as it would for a charge approved earlier whose sale was not registered.
    esperar(api->datos(QStringLiteral("cobros-manuales/c-apr"), QStringLiteral("PUT"), Json{{"estado", "aprobado"}}));
    cobro["estado"] = "aprobado";

    auto cerrar = resolver(cobro);
    auto* marco = marcoSuperior(*ventana->navegador);
    EXPECT_EQ(textoDe(marco, "aprobado-guardado"), "El resultado aprobado ya está guardado.");
    // With the approval already saved there is nothing left to answer, so the two options are not
    // offered.
    EXPECT_FALSE(marco->findChild<internos::OpcionesPago*>());
    EXPECT_EQ(marco->acciones()->botonCancelar()->etiqueta(), "Cerrar");
    tecla(ventana->raiz, Qt::Key_Escape);
    ASSERT_TRUE(terminar(cerrar));
    // Escape gives "pendiente" here, while on an unanswered check it gives no value at all.
    EXPECT_EQ(cerrar->valor, std::optional<Json>(Json{{"pendiente", true}}));

    // The same charge is checked again, since leaving it pending changed nothing on the server.
    auto registrar = resolver(cobro);
    EXPECT_EQ(accion(*ventana->navegador), std::optional<QString>("Registrar venta ya aprobada"));
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonAccion());
    ASSERT_TRUE(terminar(registrar));
    EXPECT_EQ(registrar->valor, std::optional<Json>(cobros->ventas().at("c-apr")));
    EXPECT_EQ(pedidos("PUT", "/pos/cobros-manuales/c-apr").size(), 1u) << "only the test's own PUT";
}

TEST_F(Tarjeta, ReversaConfirmada) {
    // Who sees the button.
    struct Caso {
        bool autoriza, aprobado, carritoActual, visible;
    };
    // The rows amount to this: the seller must be authorised, and the charge must be either
    // approved or not of the current cart. So row two (authorised, unapproved, current cart) hides
    // the button, and row three, the same charge outside the cart, shows it.
    const Caso casos[] = {{false, true, false, false}, {true, false, true, false},
                          {true, false, false, true}, {true, true, true, true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(::testing::Message() << c.autoriza << c.aprobado << c.carritoActual);
        CobroManual cobro = {{"id", "c-v"}, {"estado", c.aprobado ? "aprobado" : "por_verificar"},
                             {"proveedor", nullptr}, {"tarjeta", 100}};
        auto r = resolver(cobro, c.autoriza, {.carritoActual = c.carritoActual});
        auto botones = visibles<QPushButton>(marcoSuperior(*ventana->navegador), "registrar-reversa");
        EXPECT_EQ(botones.size(), c.visible ? 1 : 0);
        if (c.visible) EXPECT_EQ(botones.front()->text(), "Registrar reversa confirmada");
        // Closing everything from outside ends the running check too, and clears the screen for
        // the next row.
        ventana->navegador->cerrarTodo();
        ASSERT_TRUE(terminar(r));
        EXPECT_FALSE(r->valor) << "a dialog removed from the screen is no decision";
    }

    // The form: cancelling sends nothing; a short reason is refused; then one PUT.
    auto cobro = crear("c-rev");
    esperar(api->datos(QStringLiteral("cobros-manuales/c-rev"), QStringLiteral("PUT"), Json{{"estado", "aprobado"}}));
    cobro["estado"] = "aprobado";
    // Drops the creation and the approval from the log, so that an empty log further down means
    // the dialogs sent nothing.
    bo.limpiarRegistro();
    auto cancelada = resolver(cobro);
    clic(visibles<QPushButton>(marcoSuperior(*ventana->navegador), "registrar-reversa").front());
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Reversa confirmada en el terminal"; }));
    tecla(ventana->raiz, Qt::Key_Escape);
    ASSERT_TRUE(terminar(cancelada));
    // Escape in the reason form ends the whole check without a value. It doesn't lead back to the
    // approved view, whose own Escape would have given "pendiente".
    EXPECT_FALSE(cancelada->valor);
    EXPECT_TRUE(bo.registro().empty());

    auto r = resolver(cobro);
    clic(visibles<QPushButton>(marcoSuperior(*ventana->navegador), "registrar-reversa").front());
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Reversa confirmada en el terminal"; }));
    auto* marco = marcoSuperior(*ventana->navegador);
    auto* campo = marco->findChild<CampoEntradaPOS*>("motivo-reversa");
    ASSERT_TRUE(campo);
    EXPECT_EQ(visibles<QLabel>(campo).front()->text(), "Motivo de la reversa");
    EXPECT_EQ(accion(*ventana->navegador), std::optional<QString>("Guardar"));
    // "ok " is three characters as typed but two once trimmed, below the minimum of 3, so this
    // shows that the length is measured after trimming.
    QTest::keyClicks(campo->editor(), "ok ");
    clic(marco->acciones()->botonAccion());
    girar();
    EXPECT_EQ(campo->errorMostrado(), "El motivo debe tener entre 3 y 300 caracteres.");
    EXPECT_FALSE(r->listo);
    // The text is added to the "ok " still in the field. Together they make "ok  anulada en
    // terminal 123 "; trimming removes the last space only, and the two spaces inside stay, as the
    // body below expects.
    QTest::keyClicks(campo->editor(), " anulada en terminal 123 ");
    clic(marco->acciones()->botonAccion());
    ASSERT_TRUE(terminar(r));
    EXPECT_EQ(r->valor, std::optional<Json>(Json{{"descartar", true}}));
    const auto puts = pedidos("PUT", "/pos/cobros-manuales/c-rev");
    // One PUT in all: the refused attempt never left the form.
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].cuerpo, R"({"estado":"reversado","motivo":"ok  anulada en terminal 123"})");
    EXPECT_EQ(cobros->cobro("c-rev")->registro["estado"], "reversado");
}

TEST_F(Tarjeta, TerminalIntegradaConsultaCadaTresSegundos) {
    cobros->proveedor("tuu");
    auto cobro = crear("c-int");
    ASSERT_EQ(cobro["proveedor"], "tuu");
    // One entry is used per poll that reaches the server: waiting, a 503, a 401, waiting again,
    // approved. None of the first four may end the wait, whether an answer or a refusal.
    cobros->guion("c-int", {CobrosPrueba::estado("por_verificar"), Respuesta::error(503, "no_disponible"),
                            Respuesta::error(401, "sesion_requerida"), CobrosPrueba::estado("por_verificar"),
                            CobrosPrueba::estado("aprobado")});
    auto r = resolver(cobro);
    EXPECT_EQ(titulo(*ventana->navegador), "Tuu · $ 6.000");
    EXPECT_EQ(marcoSuperior(*ventana->navegador)->acciones()->botonCancelar()->etiqueta(), "Cerrar");
    EXPECT_EQ(accion(*ventana->navegador), std::optional<QString>("Dejar pendiente"));
    esperarConsultas("c-int", 1);
    EXPECT_EQ(estadoTerminal(), "Esperando respuesta de la terminal.");

    // The next poll only 3 s after the answer.
    reloj.avanzar(2999ms);
    // At 2999 ms nothing may be sent. The real 150 ms give a poll sent too early the time to show
    // up in the count; the single millisecond that follows completes the 3 s.
    procesar(150ms);
    EXPECT_EQ(consultas("c-int"), 1);
    reloj.avanzar(1ms);
    esperarConsultas("c-int", 2);
    // The server logs the poll before answering it: wait for the answer to land.
    EXPECT_TRUE(procesarHasta([&] { return estadoTerminal() == "Reconectando…"; }))
        << "a 5xx refusal: " << estadoTerminal().toStdString();

    // The back office drops away: the wait keeps trying.
    bo.detener();
    reloj.avanzar(3000ms);
    // The message alone would prove nothing, because the 503 already left the same text. A timer
    // pending on the fake clock is what shows that the failed poll has scheduled another.
    ASSERT_TRUE(procesarHasta([&] { return reloj.pendientes() > 0 && estadoTerminal() == "Reconectando…"; }));
    procesar(100ms);
    // The poll made while the server was down never arrived, so it neither counts nor uses up an
    // entry of the script.
    EXPECT_EQ(consultas("c-int"), 2);
    bo.iniciar();

    const struct {
        const char* mensaje;
    } pasos[] = {{"Ingresa nuevamente con tu PIN."}, {"Esperando respuesta de la terminal."}};
    // Two polls have been counted so far, so the loop expects the third to bring the 401 and its
    // request for the PIN, and the fourth to bring the waiting text back.
    int n = 2;
    for (const auto& p : pasos) {
        reloj.avanzar(3000ms);
        esperarConsultas("c-int", ++n);
        ASSERT_TRUE(procesarHasta([&] { return estadoTerminal() == p.mensaje; }))
            << n << ": " << estadoTerminal().toStdString();
        EXPECT_FALSE(r->listo);
    }
    // The fifth poll answers "aprobado", and the sale is registered without a click from the
    // seller.
    reloj.avanzar(3000ms);
    ASSERT_TRUE(terminar(r));
    ASSERT_FALSE(r->fallo);
    EXPECT_EQ(r->valor, std::optional<Json>(cobros->ventas().at("c-int")));
    EXPECT_EQ(consultas("c-int"), 5);
    EXPECT_EQ(pedidos("POST", "/pos/cobros-manuales/c-int/registrar").size(), 1u);
    // At one poll every 3 s, 30 s would leave room for ten more if a timer had survived.
    reloj.avanzar(30s);
    procesar(100ms);
    EXPECT_EQ(consultas("c-int"), 5) << "no poll after the final state";
}

TEST_F(Tarjeta, TerminalIntegradaRechazoPendienteYRespuestaTardia) {
    cobros->proveedor("mercado_pago");
    // The terminal reverses the charge.
    auto reversado = crear("c-rv");
    cobros->guion("c-rv", {CobrosPrueba::estado("reversado")});
    auto r = resolver(reversado);
    EXPECT_EQ(titulo(*ventana->navegador), "Mercado Pago · $ 6.000");
    ASSERT_TRUE(terminar(r));
    // The "terminal" key marks a void that came from the integrated terminal; the same outcome on
    // a stand-alone machine comes without it.
    EXPECT_EQ(r->valor, std::optional<Json>(Json{{"descartar", true}, {"terminal", true}}));

    // An unknown state ends the wait and leaves the charge pending.
    auto raro = crear("c-raro");
    cobros->guion("c-raro", {CobrosPrueba::estado("en_revision")});
    auto p = resolver(raro);
    ASSERT_TRUE(terminar(p));
    EXPECT_EQ(p->valor, std::optional<Json>(Json{{"pendiente", true}}));

    // "Dejar pendiente" while a slow poll is out: its late "aprobado" is dropped.
    auto lento = crear("c-lento");
    cobros->guion("c-lento", {CobrosPrueba::estado("aprobado")});
    // The delay runs in real time, not on the fake clock. It keeps the answer out long enough for
    // the click below to come first.
    bo.retrasar("POST", "/pos/cobros-integrados/c-lento/consultar", 400ms);
    auto d = resolver(lento);
    // Waits until the server has logged the poll, so the click lands between request and answer.
    ASSERT_TRUE(procesarHasta([&] { return !pedidos("POST", "/pos/cobros-integrados/c-lento/consultar").empty(); }));
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonAccion());
    ASSERT_TRUE(terminar(d));
    EXPECT_EQ(d->valor, std::optional<Json>(Json{{"pendiente", true}}));
    // 700 ms is longer than the 400 ms delay, so the late "aprobado" has arrived by now. The 10 s
    // on the fake clock would then bring out any further poll.
    procesar(700ms);
    reloj.avanzar(10s);
    procesar(100ms);
    EXPECT_EQ(consultas("c-lento"), 1);
    EXPECT_TRUE(pedidos("POST", "/pos/cobros-manuales/c-lento/registrar").empty());

    // Integrated charges already settled ask nothing.
    CobroManual hecho = {{"id", "c-rv"}, {"estado", "rechazado"}, {"proveedor", "tuu"}, {"tarjeta", 1}};
    auto h = resolver(hecho);
    ASSERT_TRUE(h->listo);
    EXPECT_EQ(h->valor, std::optional<Json>(Json{{"descartar", true}, {"terminal", true}}));
}

// Four endings compete for one wait: Escape, the button, a direct call to finalizar, and the
// approved answer that lands 300 ms later. The first one wins and the callback runs once.
TEST_F(Tarjeta, FinalizarUnaSolaVez) {
    cobros->proveedor("tuu");
    auto cobro = crear("c-fin");
    cobros->guion("c-fin", {CobrosPrueba::estado("aprobado")});
    bo.retrasar("POST", "/pos/cobros-integrados/c-fin/consultar", 300ms);
    std::vector<QString> entregados;
    // The waiting dialog is built directly here, without resolverTarjeta, so the test sees each
    // state it delivers. The callback holds the vector by reference, which must therefore stay
    // alive until the wait has finished.
    auto* espera = new internos::EsperaTerminal(api.get(), cobro, QStringLiteral("Paso 2 de 2"),
                                                [&](const QString& e) { entregados.push_back(e); });
    ventana->navegador->abrirModal(espera, false);
    ASSERT_TRUE(procesarHasta([&] { return !pedidos("POST", "/pos/cobros-integrados/c-fin/consultar").empty(); }));
    tecla(ventana->raiz, Qt::Key_Escape);
    clic(espera->acciones()->botonAccion());
    espera->finalizar(QStringLiteral("aprobado"));
    // Twice the 300 ms delay, so the approved answer has landed and had its chance to be
    // delivered.
    procesar(600ms);
    EXPECT_EQ(entregados, std::vector<QString>{"pendiente"});
    EXPECT_TRUE(espera->terminado());
    EXPECT_EQ(textoDe(espera, "subtitulo-modal-pos"), "Paso 2 de 2");
}

// Closed from outside (the lock, the session expiry), the wait asks the back
// office nothing more, although its widget goes only when its deferred
// deletion runs: not the poll its last answer scheduled, not a poll for an
// answer that lands after the close.
TEST_F(Tarjeta, EsperaCerradaDesdeFueraNoConsultaMas) {
    cobros->proveedor("tuu");
    const std::string id = "c-cerrada";
    const std::string ruta = "/pos/cobros-integrados/" + id + "/consultar";
    auto cobro = crear(id);
    // A refusal with 503 keeps the wait open and gives it a message. That message is the sign,
    // used below, that the answer has landed and the next poll is scheduled.
    cobros->guion(id, {Respuesta::error(503, "no_disponible")});
    // QPointer turns null when the widget is destroyed, which lets the test tell "closed" from
    // "deleted".
    QPointer<internos::EsperaTerminal> espera =
        new internos::EsperaTerminal(api.get(), cobro, std::nullopt, [](const QString&) {});
    ventana->navegador->abrirModal(espera, false);
    // The answer has landed: the next poll is due in 3 s.
    ASSERT_TRUE(procesarHasta([&] { return espera && espera->mensaje().has_value(); }));
    ASSERT_EQ(pedidos("POST", ruta).size(), 1u);

    // The event loop is not turned right after this, so the widget is closed but still exists: the
    // moment in which a leftover timer could still send a poll.
    ventana->navegador->cerrarTodo();
    ASSERT_TRUE(espera) << "still there until its deferred deletion";
    EXPECT_TRUE(espera->terminado()) << "an answer landing now is dropped";
    reloj.avanzar(10s);
    // Success here means the wait runs its full 500 ms of real time without a second poll being
    // logged.
    EXPECT_FALSE(procesarHasta([&] { return pedidos("POST", ruta).size() > 1; }, 500ms)) << "a poll after the close";
    girar();
    EXPECT_TRUE(espera.isNull());
}

TEST_F(Tarjeta, CobroYVentaUnaSolaVezTrasRespuestaPerdida) {
    // The charge: written, answer lost, sent again with the same id.
    const Json cuerpo = cuerpoVenta("v-uno");
    // Qt sends a request again by itself when the connection drops before
    // any answer: cut those too, so the app's own retry is what succeeds.
    bo.fallar("POST", "/pos/cobros-manuales", Respuesta::corte(), 10);
    EXPECT_ANY_THROW(esperar(api->datos(QStringLiteral("cobros-manuales?integrado=1"), QStringLiteral("POST"), cuerpo)));
    bo.quitarFallos();
    // The connection was cut after the server had stored the charge, so the caller sees an error
    // for a write that did happen. However many times the request arrived, there is one charge.
    EXPECT_EQ(cobros->cobros(), 1u) << "the write happened";
    const Json cobro = esperar(api->datos(QStringLiteral("cobros-manuales?integrado=1"), QStringLiteral("POST"), cuerpo));
    EXPECT_EQ(cobro["id"], "v-uno") << "charge id = sale id";
    EXPECT_EQ(cobro["estado"], "por_verificar");
    EXPECT_EQ(cobros->cobros(), 1u);
    const auto enviados = pedidos("POST", "/pos/cobros-manuales");
    // At least two, the lost one and the retry; the exact number depends on how often Qt sent the
    // first one again.
    ASSERT_GE(enviados.size(), 2u);
    for (const auto& e : enviados) {
        EXPECT_EQ(e.cuerpo, enviados[0].cuerpo) << "byte for byte";
        EXPECT_EQ(e.consulta, "integrado=1");
    }

    // Registering it twice gives one sale.
    esperar(api->datos(QStringLiteral("cobros-manuales/v-uno"), QStringLiteral("PUT"), Json{{"estado", "aprobado"}}));
    // The same loss for the registration. The server must answer the retry with the sale it
    // already made, not with a second one.
    bo.fallar("POST", "/pos/cobros-manuales/v-uno/registrar", Respuesta::corte(), 10);
    EXPECT_ANY_THROW(esperar(api->datos(QStringLiteral("cobros-manuales/v-uno/registrar"), QStringLiteral("POST"), Json::object())));
    bo.quitarFallos();
    const Json venta = esperar(api->datos(QStringLiteral("cobros-manuales/v-uno/registrar"), QStringLiteral("POST"), Json::object()));
    EXPECT_EQ(cobros->ventas().size(), 1u);
    EXPECT_EQ(venta, cobros->ventas().at("v-uno"));

    // A cash sale: the same.
    const Json efectivo = {{"id", "v-dos"}, {"turnoId", "turno-1"},
                           {"pagos", Json::array({{{"formaPagoId", "mp-efectivo"}, {"importe", 500}, {"recibido", 1000}}})},
                           {"lineas", Json::array()}};
    bo.fallar("POST", "/pos/ventas", Respuesta::corte(), 10);
    EXPECT_ANY_THROW(esperar(api->datos(QStringLiteral("ventas"), QStringLiteral("POST"), efectivo)));
    bo.quitarFallos();
    const Json registrada = esperar(api->datos(QStringLiteral("ventas"), QStringLiteral("POST"), efectivo));
    EXPECT_EQ(registrada, cobros->ventas().at("v-dos"));
    // Two sales: the card sale "v-uno" from above and this cash sale "v-dos".
    EXPECT_EQ(cobros->ventas().size(), 2u);

    // The same id with other content is refused, and keeps nothing new.
    Json otra = efectivo;
    otra["pagos"][0]["importe"] = 400;
    // A try block, because both the error code and the status are checked. The amount went from
    // 500 to 400 under the same id, so the server must answer 409 and not hand back the first sale
    // as if this were a retry.
    try {
        esperar(api->datos(QStringLiteral("ventas"), QStringLiteral("POST"), otra));
        ADD_FAILURE() << "aceptó otro cuerpo con el mismo id";
    } catch (const ErrorCaja& e) {
        EXPECT_EQ(e.error(), "operacion_distinta");
        EXPECT_EQ(e.status(), 409);
    }
    Json otroCobro = cuerpo;
    otroCobro["pagos"][0]["importe"] = 1;
    EXPECT_THROW(esperar(api->datos(QStringLiteral("cobros-manuales?integrado=1"), QStringLiteral("POST"), otroCobro)),
                 ErrorCaja);
    // The totals are as before: neither refused body added a sale or a charge.
    EXPECT_EQ(cobros->ventas().size(), 2u);
    EXPECT_EQ(cobros->cobros(), 1u);
}

// The wizard and the check together, the way the sale screen wires them.
TEST_F(Tarjeta, DentroDelAsistente) {
    struct Caso {
        const char* id;
        std::optional<std::string> proveedor;
    };
    const Caso casos[] = {{"v-maquina", std::nullopt}, {"v-terminal", "tuu"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.id);
        cobros->proveedor(c.proveedor);
        // The script has only a waiting answer, so the terminal case stays open until the test
        // presses Escape.
        if (c.proveedor) cobros->guion(c.id, {CobrosPrueba::estado("por_verificar")});
        int envios = 0;
        ApiCaja* cliente = api.get();
        QWidget* contexto = &ventana->raiz;
        const std::string id = c.id;
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine's
        // frame, so the lambda has to outlive the suspended task; each pass waits for the result
        // before it ends. The parameters are taken by value, so they live in the frame and stay
        // valid after each co_await.
        EnviarCobro enviar = [&envios, cliente, contexto, id](CobroElegido elegido,
                                                              PresentarVerificacion presentar) -> QCoro::Task<std::optional<Json>> {
            ++envios;
            const QString ruta = QStringLiteral("cobros-manuales?integrado=1");
            const QString metodo = QStringLiteral("POST");
            std::optional<Json> cuerpo = cuerpoVenta(id, elegido["tarjeta"].get<long long>());
            auto alta = cliente->datos(ruta, metodo, std::move(cuerpo));
            Json cobro = co_await std::move(alta);
            cobro["tarjeta"] = elegido["tarjeta"];
            OpcionesTarjeta opciones;
            // This makes the check appear as the wizard's second step instead of as a dialog of
            // its own, which is why a subtitle is expected here and none in the stand-alone test.
            opciones.presentar = presentar;
            auto tarea = resolverTarjeta(contexto, cliente, cobro, true, opciones);
            std::optional<Json> resultado = co_await std::move(tarea);
            co_return resultado;
        };
        Json tarjeta = {{"id", "mp-tarjeta"}, {"nombre", "Tarjeta"}, {"efectivo", false}, {"maquina", true}};
        DatosVenta datos;
        // One unit at 6000 makes the sale total, the same amount the title of the second step must
        // show.
        datos.lineas = {Json{{"presentacionId", "p1"}, {"precioUnitario", 6000}, {"versionProducto", 1}, {"cantidad", 1}}};
        auto r = recoger<Json>(elegirCobro(&ventana->raiz, Venta(datos), {tarjeta}, {}, enviar, std::nullopt, {}, &reloj));
        girar();
        // Return alone is enough to reach step two: the card is the only form of payment offered,
        // and it takes the full 6000.
        tecla(ventana->raiz, Qt::Key_Return);
        const QString esperado = c.proveedor ? QStringLiteral("Tuu · $ 6.000") : QStringLiteral("Verificar tarjeta · $ 6.000");
        ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == esperado; }))
            << titulo(*ventana->navegador).toStdString();
        EXPECT_EQ(subtitulo(*ventana->navegador), "Paso 2 de 2") << "the wizard's subtitle";
        if (c.proveedor) {
            esperarConsultas(id, 1);
            guardarCaptura(ventana->raiz, "asistente-terminal");
            tecla(ventana->raiz, Qt::Key_Escape);
            ASSERT_TRUE(terminar(r));
            EXPECT_EQ(r->valor, std::optional<Json>(Json{{"pendiente", true}}));
        } else {
            guardarCaptura(ventana->raiz, "asistente-verificar-tarjeta");
            clic(marcoSuperior(*ventana->navegador)->findChild<QWidget*>("opcion-aprobado"));
            ASSERT_TRUE(terminar(r));
            ASSERT_FALSE(r->fallo);
            EXPECT_EQ(r->valor, std::optional<Json>(cobros->ventas().at(id)));
        }
        // The wizard must hand over the charge once per sale; a second call would create or ask
        // for it again.
        EXPECT_EQ(envios, 1);
        EXPECT_EQ(ventana->navegador->profundidad(), 0);
    }
}
