// The shift close: the form's starting values and rules, the body sent, the
// cash count dialog, pending entries first, and a close whose answer was lost.
#include "claves_anteriores.h"
#include "dibujo_prueba.h"
#include "entorno_jornada.h"

#include "cobro/formulario_cierre.h"

using namespace quindora;
using namespace quindora::prueba;

namespace {

// The close form's rules on plain values: differences in whole pesos as
// shown, a reason only while a count differs, and what the close sends or
// the text shown under the first field that stops it.
TEST(FormularioDeCierre, DiferenciasMotivoYCuerpo) {
    const QString motivoCorto = QStringLiteral("El motivo debe tener entre 3 y 300 caracteres.");
    const QString conteoInvalido = QStringLiteral("Ingresa un valor entre 0 y 999999999999.");
    // Each case gives the two expected amounts and the three texts as typed, then what the form
    // must answer. An empty `efectivo` or `tarjeta` goes with a count that does not read as an
    // amount.
    struct Caso {
        const char* nombre;
        Json esperado, terminal;
        const char* contado;
        const char* terminalContado;
        QString motivo;
        std::optional<QString> efectivo;  // the difference lines shown, none: hidden
        std::optional<QString> tarjeta;
        bool pideMotivo;
        std::optional<std::string> cuerpo;  // none: refused with `error`
        QString error;
    };
    const QString cero = QStringLiteral("Diferencia en efectivo $ 0");
    const QString ceroTarjeta = QStringLiteral("Diferencia en tarjeta $ 0");
    // A difference is the counted amount less the expected one as shown: 45000 - 45980 gives -980
    // and 46000 - 45980 gives 20. The rows also walk the edges of the rules: reasons of 2, 300 and
    // 301 characters after trimming, counts of 999999999999 and one more, and decimals, where
    // 45980.4 reads as 45980 and 45980.5 as 45981.
    const Caso casos[] = {
        {"cuenta exacta", 45980, 31970, "45980", "31970", {}, cero, ceroTarjeta, false,
         R"({"contado":45980,"terminalContado":31970})", {}},
        {"cuenta exacta, el motivo escrito no se envía", 45980, 31970, "45980", "31970", QStringLiteral("Algo"), cero,
         ceroTarjeta, false, R"({"contado":45980,"terminalContado":31970})", {}},
        {"faltan 980 sin motivo", 45980, 0, "45000", "0", {}, QStringLiteral("Diferencia en efectivo $ -980"),
         ceroTarjeta, true, std::nullopt, motivoCorto},
        {"faltan 980, motivo recortado", 45980, 0, "45000", "0", QStringLiteral("  Vuelto mal dado  "),
         QStringLiteral("Diferencia en efectivo $ -980"), ceroTarjeta, true,
         R"({"contado":45000,"terminalContado":0,"nota":"Vuelto mal dado"})", {}},
        {"sobran 20", 45980, 0, "46000", "0", QStringLiteral("Vuelto de más"),
         QStringLiteral("Diferencia en efectivo $ 20"), ceroTarjeta, true,
         R"({"contado":46000,"terminalContado":0,"nota":"Vuelto de más"})", {}},
        {"solo la tarjeta difiere", 45980, 31970, "45980", "31000", QStringLiteral("Conteo revisado"), cero,
         QStringLiteral("Diferencia en tarjeta $ -970"), true,
         R"({"contado":45980,"terminalContado":31000,"nota":"Conteo revisado"})", {}},
        {"motivo de 2 caracteres", 45980, 0, "45000", "0", QStringLiteral(" ab "),
         QStringLiteral("Diferencia en efectivo $ -980"), ceroTarjeta, true, std::nullopt, motivoCorto},
        {"motivo de 300 caracteres", 45980, 0, "45000", "0", QString(300, QLatin1Char('x')),
         QStringLiteral("Diferencia en efectivo $ -980"), ceroTarjeta, true,
         R"({"contado":45000,"terminalContado":0,"nota":")" + std::string(300, 'x') + R"("})", {}},
        {"motivo de 301 caracteres", 45980, 0, "45000", "0", QString(301, QLatin1Char('x')),
         QStringLiteral("Diferencia en efectivo $ -980"), ceroTarjeta, true, std::nullopt, motivoCorto},
        // A count that does not read as an amount shows no difference and
        // counts as none.
        {"efectivo vacío", 45980, 0, "", "0", {}, std::nullopt, ceroTarjeta, false, std::nullopt, conteoInvalido},
        {"terminal vacío, efectivo exacto", 45980, 31970, "45980", "", {}, cero, std::nullopt, false, std::nullopt,
         conteoInvalido},
        {"efectivo ilegible, tarjeta difiere", 45980, 31970, "abc", "31000", QStringLiteral("Conteo revisado"),
         std::nullopt, QStringLiteral("Diferencia en tarjeta $ -970"), true, std::nullopt, conteoInvalido},
        {"decimales", 45980, 0, "45980,5", "0", {}, std::nullopt, ceroTarjeta, false, std::nullopt, conteoInvalido},
        {"negativo", 45980, 0, "-5", "0", {}, std::nullopt, ceroTarjeta, false, std::nullopt, conteoInvalido},
        {"sobre el tope", 0, 0, "1000000000000", "0", {}, std::nullopt, ceroTarjeta, false, std::nullopt,
         conteoInvalido},
        {"el tope", 0, 0, "999999999999", "0", QStringLiteral("Conteo revisado"),
         QStringLiteral("Diferencia en efectivo $ 999.999.999.999"), ceroTarjeta, true,
         R"({"contado":999999999999,"terminalContado":0,"nota":"Conteo revisado"})", {}},
        // The back office's decimals compare as the seller sees them.
        {"esperado 45980,4 se ve como 45.980", 45980.4, 31970, "45980", "31970", {}, cero, ceroTarjeta, false,
         R"({"contado":45980,"terminalContado":31970})", {}},
        {"esperado 45980,5 se ve como 45.981", 45980.5, 31970, "45980", "31970", QStringLiteral("Conteo revisado"),
         QStringLiteral("Diferencia en efectivo $ -1"), ceroTarjeta, true,
         R"({"contado":45980,"terminalContado":31970,"nota":"Conteo revisado"})", {}},
        {"esperado en texto", "45980.4", 31970.5, "45980", "31971", {}, cero, ceroTarjeta, false,
         R"({"contado":45980,"terminalContado":31971})", {}},
        {"terminal 31969,6 se ve como 31.970", 45980, 31969.6, "45980", "31969", {}, cero,
         QStringLiteral("Diferencia en tarjeta $ -1"), true, std::nullopt, motivoCorto},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The typed texts replace the ones desde starts with. There is no `detalle` here, so the
        // terminal count would otherwise stay at "0".
        FormularioCierre f = FormularioCierre::desde(Json{{"esperado", c.esperado}, {"terminal", c.terminal}});
        f.contado = QString::fromUtf8(c.contado);
        f.terminalContado = QString::fromUtf8(c.terminalContado);
        f.motivo = c.motivo;
        EXPECT_EQ(f.textoDiferenciaEfectivo(), c.efectivo);
        EXPECT_EQ(f.textoDiferenciaTerminal(), c.tarjeta);
        EXPECT_EQ(f.pideMotivo(), c.pideMotivo);
        // The first field that refuses its text is what stops the close.
        std::optional<QString> campo = validarDato(f.contado, &FormularioCierre::reglaConteo);
        if (!campo) campo = validarDato(f.terminalContado, &FormularioCierre::reglaConteo);
        // The reason is checked last and through the form itself, because its rule depends on the
        // two counts already set: an empty text passes while they match and is refused while one
        // differs. An unreadable count is reported before it.
        if (!campo) campo = validarDato(f.motivo, [&f](const QString& t) { f.reglaMotivo(t); });
        if (c.cuerpo) {
            EXPECT_FALSE(campo) << campo->toStdString();
            Json cuerpo;
            EXPECT_NO_THROW(cuerpo = f.resultado());
            EXPECT_EQ(cuerpo.dump(), *c.cuerpo);
        } else {
            // The field check and resultado have to agree: the text shown under the field is the
            // one the exception carries. ADD_FAILURE catches a resultado that returns a body where
            // the field had refused.
            EXPECT_EQ(campo, c.error);
            try {
                f.resultado();
                ADD_FAILURE() << "se aceptó";
            } catch (const ErrorFormato& e) {
                EXPECT_EQ(e.mensaje(), c.error);
            }
        }
    }
}

// The terminal count starts at "0" only when no sale went through a card
// machine; the other texts start empty.
TEST(FormularioDeCierre, ValoresIniciales) {
    const Json conMaquina = Json::array({Json{{"medio", "Efectivo"}, {"maquina", false}},
                                         Json{{"medio", "Tarjeta"}, {"maquina", true}}});
    // The card row has no `maquina` key at all, which must read the same as false.
    const Json sinMaquina = Json::array({Json{{"medio", "Efectivo"}, {"maquina", false}},
                                         Json{{"medio", "Tarjeta"}}});
    struct Caso {
        const char* nombre;
        Json detalle;
        QString terminal;
    };
    // A null or unreadable `detalle` counts as no card machine sales, so the terminal count starts
    // at "0" there too, and desde does not throw.
    const Caso casos[] = {
        {"con ventas en máquina", conMaquina, QString()},
        {"sin ventas en máquina", sinMaquina, QStringLiteral("0")},
        {"sin detalle", nullptr, QStringLiteral("0")},
        {"detalle ilegible", "x", QStringLiteral("0")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const FormularioCierre f = FormularioCierre::desde(
            Json{{"esperado", "45980"}, {"terminal", 31970}, {"detalle", c.detalle}});
        EXPECT_EQ(f.terminalContado, c.terminal);
        EXPECT_EQ(f.contado, QString());
        EXPECT_EQ(f.motivo, QString());
        // `esperado` came as the text "45980" and is held as a number, so an amount sent either
        // way is compared with the count in the same form.
        EXPECT_EQ(f.esperado, Json(45980));
        EXPECT_EQ(f.terminal, Json(31970));
    }
}


// Drives the close through its dialogs against the test back office. `jornadaBo` sets the summary
// shown and the cash count answered, and the PUT log tells what the seller's counts became. The
// closing tests go from the launched task through the form to terminar, and the task's value then
// says whether the shift was closed.
class Cierre : public EntornoJornada {
protected:
    void SetUp() override {
        EntornoJornada::SetUp();
        jornada = nuevaJornada();
    }
    // The reverse of SetUp: `jornada` is made once the environment is ready, so it goes before the
    // base class takes that down.
    void TearDown() override {
        jornada.reset();
        EntornoJornada::TearDown();
    }
    // Fixes the demo summary to the figures the tests type: 45980 in cash and 31970 on cards. The
    // flags are all cleared first, so the demo's own cannot decide, and row 1, the card row, gets
    // one if asked. Without a machine the card total is 0, which matches the "0" the terminal
    // field starts with.
    static Json resumen(bool maquina) {
        Json r = JornadaPrueba::resumenDemo();
        r["esperado"] = 45980;
        r["terminal"] = 31970;
        for (auto& d : r["detalle"]) d["maquina"] = false;
        if (maquina) r["detalle"][1]["maquina"] = true;
        if (!maquina) r["terminal"] = 0;
        return r;
    }
    // Returns the task still running with the form open, so the test has to finish with the form
    // before calling terminar. It uses EXPECT_TRUE because ASSERT_TRUE returns without a value and
    // does not compile in a function that gives one back.
    std::shared_ptr<EnCurso<bool>> abrirCierre() {
        auto r = lanzarTarea(jornada->cerrar(raiz.get()));
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Cerrar turno")));
        return r;
    }
    // Bodies in the order sent, so back() is the latest. The log keeps growing over the cases of a
    // loop, so a test that closes several times compares with the count it took before each one.
    std::vector<Json> cierresEnviados() const {
        std::vector<Json> r;
        for (const auto& p : bo.registro("PUT", "/pos/turnos/t-1")) r.push_back(Json::parse(p.cuerpo));
        return r;
    }

    std::unique_ptr<Jornada> jornada;
};

TEST_F(Cierre, CampoDelTerminalEmpiezaEnCeroSoloSinVentasConMaquina) {
    for (bool maquina : {false, true}) {
        SCOPED_TRACE(maquina);
        jornadaBo->fijarResumen(resumen(maquina));
        auto r = abrirCierre();
        EXPECT_EQ(campoDialogo(QStringLiteral("campo-terminal"))->texto(), maquina ? QString() : QStringLiteral("0"));
        EXPECT_EQ(campoDialogo(QStringLiteral("campo-contado"))->texto(), QString());
        cancelar();
        ASSERT_TRUE(terminar(r));
        EXPECT_FALSE(*r->valor);
    }
    EXPECT_TRUE(cierresEnviados().empty());
}

TEST_F(Cierre, CuentaExactaNoPideMotivoNiEnviaNotaYMuestraElArqueo) {
    jornadaBo->fijarResumen(resumen(true));
    auto r = abrirCierre();
    // The field exists from the start, hidden, so its pointer can be taken before the counts are
    // typed. With both counts exact it must stay hidden.
    auto* motivo = campoDialogo(QStringLiteral("campo-motivo"));
    escribirEn(QStringLiteral("campo-contado"), QStringLiteral("45980"));
    escribirEn(QStringLiteral("campo-terminal"), QStringLiteral("31970"));
    EXPECT_FALSE(motivo->isVisibleTo(modal()));
    const QStringList textos = textosVisibles();
    EXPECT_TRUE(textos.contains(QStringLiteral("Efectivo esperado $ 45.980")));
    EXPECT_TRUE(textos.contains(QStringLiteral("Diferencia en efectivo $ 0")));
    EXPECT_TRUE(textos.contains(QStringLiteral("Tarjetas registradas $ 31.970")));
    EXPECT_TRUE(textos.contains(QStringLiteral("Diferencia en tarjeta $ 0")));
    principal();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Arqueo de caja")));
    // Both differences sit in one text split by a newline, with two spaces before "$" where the
    // form has one. `contains` on the list compares whole texts, so that spacing matters.
    EXPECT_TRUE(textosVisibles().contains(QStringLiteral("Diferencia en efectivo  $ 0\nDiferencia en tarjeta  $ 0")));
    EXPECT_FALSE(r->listo);  // waits until the seller closes it
    // The cash count's visible button is the cancel one renamed "Cerrar", which is why cancelar()
    // closes it below. The shift is already closed by then, so the task gives true even though the
    // dialog is left through its cancel button.
    EXPECT_EQ(modal()->acciones()->botonCancelar()->etiqueta(), QStringLiteral("Cerrar"));
    EXPECT_FALSE(modal()->acciones()->botonAccion()->isVisibleTo(modal()));
    cancelar();
    ASSERT_TRUE(terminar(r));
    ASSERT_FALSE(r->error);
    EXPECT_TRUE(*r->valor);
    const auto cuerpos = cierresEnviados();
    ASSERT_EQ(cuerpos.size(), 1u);
    EXPECT_EQ(cuerpos[0].dump(), R"({"contado":45980,"terminalContado":31970})");
}

TEST_F(Cierre, DiferenciaExigeMotivoYLoEnviaComoNota) {
    // With no machine sales the card total is 0 and the terminal field starts at "0", so the cash
    // count is the one to type: 45000 - 45980 = -980, the same figure set for the cash count
    // dialog.
    jornadaBo->fijarResumen(resumen(false));
    jornadaBo->fijarArqueo(-980, 0);
    auto r = abrirCierre();
    escribirEn(QStringLiteral("campo-contado"), QStringLiteral("45000"));
    auto* motivo = campoDialogo(QStringLiteral("campo-motivo"));
    EXPECT_TRUE(motivo->isVisibleTo(modal()));
    EXPECT_TRUE(textosVisibles().contains(QStringLiteral("Diferencia en efectivo -$ 980")) ||
                textosVisibles().contains(QStringLiteral("Diferencia en efectivo $ -980")))
        << textosVisibles().join(QStringLiteral(" | ")).toStdString();
    principal();
    EXPECT_EQ(titulo(), QStringLiteral("Cerrar turno"));
    EXPECT_EQ(motivo->errorMostrado(), QStringLiteral("El motivo debe tener entre 3 y 300 caracteres."));
    EXPECT_TRUE(cierresEnviados().empty());
    escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("Vuelto mal dado"));
    principal();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Arqueo de caja")));
    EXPECT_TRUE(textosVisibles().join(QLatin1Char('|')).contains(QStringLiteral("Diferencia en efectivo  ")));
    // Escape closes it as well.
    QTest::keyClick(modal(), Qt::Key_Escape);
    ASSERT_TRUE(terminar(r));
    EXPECT_TRUE(*r->valor);
    const auto cuerpos = cierresEnviados();
    ASSERT_EQ(cuerpos.size(), 1u);
    EXPECT_EQ(cuerpos[0].dump(), R"({"contado":45000,"terminalContado":0,"nota":"Vuelto mal dado"})");
}

// Differences are whole pesos as the amounts are shown: a back office
// decimal that shows as the counted amount is no difference, and a reason is
// asked for a difference in either count.
TEST_F(Cierre, DiferenciasEnPesosComoSeMuestranEnAmbosConteos) {
    struct Caso {
        Json esperado, terminal;
        const char* contado;
        const char* terminalContado;
        const char* textoEfectivo;
        const char* textoTarjeta;
        bool motivo;
    };
    // As shown, 45980.4 is 45980 and 45980.5 is 45981, so a count of 45980 matches the first and
    // is 1 short of the second. On cards 31970.5 needs 31971. The last two rows differ in the card
    // count alone, and the reason is asked all the same.
    const Caso casos[] = {
        {45980.4, 31970, "45980", "31970", "Diferencia en efectivo $ 0", "Diferencia en tarjeta $ 0", false},
        {45980.5, 31970, "45981", "31970", "Diferencia en efectivo $ 0", "Diferencia en tarjeta $ 0", false},
        {45980.5, 31970, "45980", "31970", "Diferencia en efectivo $ -1", "Diferencia en tarjeta $ 0", true},
        {"45980.4", 31970.5, "45980", "31971", "Diferencia en efectivo $ 0", "Diferencia en tarjeta $ 0", false},
        {45980, 31970, "45980", "31000", "Diferencia en efectivo $ 0", "Diferencia en tarjeta $ -970", true},
        {45980, 31969.6, "45980", "31969", "Diferencia en efectivo $ 0", "Diferencia en tarjeta $ -1", true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.textoEfectivo) + " / " + caso.textoTarjeta);
        Json r = resumen(true);
        r["esperado"] = caso.esperado;
        r["terminal"] = caso.terminal;
        jornadaBo->fijarResumen(r);
        const auto antes = cierresEnviados().size();
        auto cierre = abrirCierre();
        escribirEn(QStringLiteral("campo-contado"), QString::fromLatin1(caso.contado));
        escribirEn(QStringLiteral("campo-terminal"), QString::fromLatin1(caso.terminalContado));
        const QStringList textos = textosVisibles();
        EXPECT_TRUE(textos.contains(QString::fromUtf8(caso.textoEfectivo))) << textos.join(" | ").toStdString();
        EXPECT_TRUE(textos.contains(QString::fromUtf8(caso.textoTarjeta))) << textos.join(" | ").toStdString();
        auto* motivo = campoDialogo(QStringLiteral("campo-motivo"));
        ASSERT_TRUE(motivo);
        EXPECT_EQ(motivo->isVisibleTo(modal()), caso.motivo);
        principal();
        // Where a reason is due, the first press is refused and the second, with the reason
        // written, closes the shift; elsewhere the single press above has already done it. Either
        // way the case adds exactly one body.
        if (caso.motivo) {
            // Not closed without the reason.
            EXPECT_EQ(titulo(), QStringLiteral("Cerrar turno"));
            EXPECT_EQ(motivo->errorMostrado(), QStringLiteral("El motivo debe tener entre 3 y 300 caracteres."));
            EXPECT_EQ(cierresEnviados().size(), antes);
            escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("Conteo revisado"));
            principal();
        }
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Arqueo de caja")));
        cancelar();
        ASSERT_TRUE(terminar(cierre));
        ASSERT_FALSE(cierre->error);
        const auto cuerpos = cierresEnviados();
        ASSERT_EQ(cuerpos.size(), antes + 1);
        Json esperado = {{"contado", std::stoll(caso.contado)}, {"terminalContado", std::stoll(caso.terminalContado)}};
        if (caso.motivo) esperado["nota"] = "Conteo revisado";
        EXPECT_EQ(cuerpos.back().dump(), esperado.dump());
        // The shift is closed on the back office by now; reopening it lets the next case close
        // "t-1" again.
        jornadaBo->reabrir("t-1");
    }
}

// The close reads its amounts whole at a counter's window and at a phone's,
// with a shift of nine-digit sums and long names: the form, its differences
// and the cash count shown after the close.
TEST_F(Cierre, ImportesEnterosEnElFormularioYElArqueo) {
    for (const TamanoPrueba& t : tamanosPrueba) {
        SCOPED_TRACE(t.nombre);
        raiz->resize(t.tamano);
        Json r = resumen(true);
        r["apertura"] = 150000;
        r["esperado"] = 123456789;
        r["terminal"] = 98765432;
        r["detalle"][0]["operador"] = "María José Fernández de la Fuente";
        r["detalle"][0]["ventas"] = 123306789;
        r["movimientos"] = Json::array(
            {Json{{"tipo", "retiro"}, {"importe", 2500000}, {"motivo", "Pago al proveedor de frutas y verduras de la vega"}}});
        jornadaBo->fijarResumen(r);
        // The same differences the typed counts give: 122222222 - 123456789 = -1234567 in cash and
        // 98666667 - 98765432 = -98765 on cards. The form and the cash count are thus measured
        // with the same long figures.
        jornadaBo->fijarArqueo(-1234567, -98765);
        auto cierre = abrirCierre();
        girar();
        EXPECT_TRUE(dibujo::sinCortes(raiz.get())) << "the form";
        escribirEn(QStringLiteral("campo-contado"), QStringLiteral("122222222"));
        escribirEn(QStringLiteral("campo-terminal"), QStringLiteral("98666667"));
        // Measured again because the typed counts bring in the difference texts and the reason
        // field, which the form just measured did not have to fit.
        EXPECT_TRUE(dibujo::sinCortes(raiz.get())) << "the differences";
        escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("Conteo revisado"));
        principal();
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Arqueo de caja")));
        EXPECT_TRUE(dibujo::sinCortes(raiz.get())) << "the cash count";
        cancelar();
        ASSERT_TRUE(terminar(cierre));
        ASSERT_FALSE(cierre->error);
        jornadaBo->reabrir("t-1");
    }
}

TEST_F(Cierre, DetalleDelTurnoListaCadaFila) {
    Json r = resumen(true);
    r["movimientos"] = Json::array({Json{{"tipo", "retiro"}, {"importe", 5000}, {"motivo", "Pago proveedor"}}});
    // The order is fixed: opening float, sales rows, movements, and last the entry still to
    // verify. "Propinas" is written on the card row and left out of the cash row, while "Devuelto"
    // appears on both, even at 0.
    EXPECT_EQ(detalleTurno(r), (QStringList{
                                   QStringLiteral("Fondo de apertura $ 20.000"),
                                   QStringLiteral("Ana Pérez · Efectivo · $ 25.980 · Devuelto $ 0"),
                                   QStringLiteral("Ana Pérez · Tarjeta · $ 31.970 · Devuelto $ 990 · Propinas $ 1.500"),
                                   QStringLiteral("retiro · $ 5.000 · Pago proveedor"),
                                   QStringLiteral("Terminal · por_verificar · Bruno Soto"),
                               }));
}

TEST_F(Cierre, OperacionPendienteSeOfreceAntesYRechazarlaCancelaElCierre) {
    const std::string cuerpo = R"({"tipo":"retiro","importe":5000,"motivo":"Pago proveedor","id":"m-1","turnoId":"t-1"})";
    // Put in the store directly, as an operation left pending. The string is kept at hand because
    // the recovery has to send these very bytes and not a rebuilt Json.
    almacen->valores()[clave()] = QString::fromStdString(cuerpo);
    auto r = lanzarTarea(jornada->cerrar(raiz.get()));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    cancelar();
    ASSERT_TRUE(terminar(r));
    // Declining ends the close before the summary is even asked for, and the entry stays stored
    // for the second try below.
    EXPECT_FALSE(*r->valor);
    EXPECT_TRUE(bo.registro("GET", "/pos/turnos/t-1/resumen").empty());
    EXPECT_TRUE(guardado(clave()));

    // Recovered, the close goes on with the movement counted.
    auto otra = lanzarTarea(jornada->cerrar(raiz.get()));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    principal();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Cerrar turno")));
    EXPECT_FALSE(guardado(clave()));
    ASSERT_EQ(bo.registro("POST", "/pos/movimientos").size(), 1u);
    EXPECT_EQ(bo.registro("POST", "/pos/movimientos")[0].cuerpo, cuerpo);
    // 5.000 less than the 45.980 the other tests use: the summary is asked for after the
    // withdrawal has been sent, so the expected cash already has it taken out.
    EXPECT_TRUE(textosVisibles().contains(QStringLiteral("Efectivo esperado $ 40.980")));
    cancelar();
    ASSERT_TRUE(terminar(otra));
    EXPECT_FALSE(*otra->valor);
}

// An older build wrote the plain key after this one wrote the encoded one:
// the close offers both withdrawals, the encoded one first, and asks for the
// count only once each was sent with its stored bytes. Declining either
// keeps the shift open with no entry lost (the plain one moved only once the
// encoded key was free).
TEST_F(Cierre, EntradasDistintasEnAmbasClavesSeOfrecenUnaTrasOtra) {
    struct Caso {
        const char* nombre;
        int recuperadas;  // questions answered "Recuperar" before one is declined
    };
    // The number is also the index of the question declined: 0 stops at the first, 1 at the
    // second, and 2 is past both, so neither is declined.
    const Caso casos[] = {{"ambas recuperadas", 2}, {"rechaza la primera", 0}, {"rechaza la segunda", 1}};
    const auto resumenes = [this] { return bo.registro("GET", "/pos/turnos/t-1/resumen").size(); };
    // Keeps the movement ids unique over the whole test. The store and the request log are cleared
    // for each case but the registered movements are not, and they are counted by id below.
    int n = 0;
    for (const auto& vendedor : idsVendedor()) {
        // A seller id that encodes to itself gives the same key in both forms, so two separate
        // entries could not exist for it.
        if (!vendedor.cambia()) continue;
        for (const auto& caso : casos) {
            SCOPED_TRACE(std::string(vendedor.id) + ", " + caso.nombre);
            almacen->valores().clear();
            bo.limpiarRegistro();
            auto suya = nuevaJornada(conVendedor(sesionPrueba(), vendedor));
            const QString nueva = suya->clavePendiente(QStringLiteral("movimientos"));
            const QString anterior = suya->clavePendienteAnterior(QStringLiteral("movimientos"));
            ASSERT_NE(nueva, anterior);
            struct Entrada {
                QString texto;
                const char* descripcion;
            };
            ++n;
            // The amounts differ so that the text on screen tells which entry is being offered:
            // 5.000 from the encoded key, 1.200 from the plain one.
            const Entrada entradas[] = {
                {retiroGuardado("m-nueva-" + std::to_string(n), 5000), "Retiro de efectivo por $ 5.000"},
                {retiroGuardado("m-anterior-" + std::to_string(n), 1200), "Retiro de efectivo por $ 1.200"}};
            almacen->valores()[nueva] = entradas[0].texto;
            almacen->valores()[anterior] = entradas[1].texto;

            auto r = lanzarTarea(suya->cerrar(raiz.get()));
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
                const QString texto = textosVisibles().join(QLatin1Char('\n'));
                EXPECT_TRUE(texto.contains(QString::fromUtf8(entradas[i].descripcion))) << texto.toStdString();
                EXPECT_EQ(resumenes(), 0u) << "the close went on over a stored entry";
                if (i == caso.recuperadas) {
                    cancelar();
                    break;
                }
                principal();
            }
            // With both entries sent the form does open, and it is cancelled here. That is why the
            // three cases share the checks below: value false, shift still open.
            if (caso.recuperadas == 2) {
                ASSERT_TRUE(esperarDialogo(QStringLiteral("Cerrar turno")));
                EXPECT_EQ(resumenes(), 1u);
                cancelar();
            }
            ASSERT_TRUE(terminar(r));
            ASSERT_FALSE(r->error);
            EXPECT_FALSE(*r->valor);
            EXPECT_FALSE(jornadaBo->cerrado("t-1"));

            // Each entry is either registered once, with its stored bytes, or still stored.
            const auto enviados = bo.registro("POST", "/pos/movimientos");
            ASSERT_EQ(enviados.size(), std::size_t(caso.recuperadas));
            std::map<QString, QString> quedan;
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(entradas[i].descripcion);
                const std::string id = Json::parse(entradas[i].texto.toStdString())["id"];
                std::size_t veces = 0;
                for (const auto& m : jornadaBo->movimientos()) veces += m["id"] == id;
                if (i < caso.recuperadas) {
                    EXPECT_EQ(enviados[i].cuerpo, entradas[i].texto.toStdString());
                    EXPECT_EQ(veces, 1u);
                } else {
                    EXPECT_EQ(veces, 0u);
                    // The plain one moves only once the encoded key is free.
                    const bool enLaNueva = i == 0 || caso.recuperadas == 1;
                    // Declining the first question leaves both entries under their own keys.
                    // Declining the second comes after the encoded key was freed, so the plain
                    // entry is expected there. With both recovered the map stays empty, and so
                    // must the store.
                    quedan[enLaNueva ? nueva : anterior] = entradas[i].texto;
                }
            }
            EXPECT_EQ(almacen->valores(), quedan) << "an entry was lost or left twice";
        }
    }
}

TEST_F(Cierre, RespuestaPerdidaYLuegoTurnoCerradoTerminaComoCierreSinArqueo) {
    jornadaBo->fijarResumen(resumen(false));
    // Eight lost answers are queued so that repeated attempts lose theirs too. The back office
    // still carries out the close, as `cerrado` shows below: the request arrived and its answer
    // did not.
    bo.fallar("PUT", "/pos/turnos/t-1", Respuesta::corte(), 8);
    auto r = abrirCierre();
    escribirEn(QStringLiteral("campo-contado"), QStringLiteral("45980"));
    principal();
    ASSERT_TRUE(terminar(r));
    EXPECT_TRUE(r->error);  // the seller sees the failure; the shift is closed on the back office
    EXPECT_TRUE(jornadaBo->cerrado("t-1"));
    bo.quitarFallos();
    // Taken after the failure because the first close may have sent its PUT more than once; the
    // second must add exactly one.
    const auto antes = bo.registro("PUT", "/pos/turnos/t-1").size();

    auto otra = abrirCierre();
    escribirEn(QStringLiteral("campo-contado"), QStringLiteral("45980"));
    principal();
    // This PUT finds the shift already closed, and that is taken as a finished close: true and no
    // error. terminar gets there with no dialog to dismiss, since there is no cash count to show.
    ASSERT_TRUE(terminar(otra));
    ASSERT_FALSE(otra->error);
    EXPECT_TRUE(*otra->valor);
    EXPECT_EQ(navegador->profundidad(), 0);  // no "Arqueo de caja"
    EXPECT_EQ(bo.registro("PUT", "/pos/turnos/t-1").size(), antes + 1);
}

TEST_F(Cierre, OtroRechazoDelCierreDejaElTurnoAbierto) {
    jornadaBo->fijarResumen(resumen(false));
    // The counterpart of the test above: this 409 comes from a shift that is still open, so it
    // must not pass for a finished close. The task ends with its error and the shift stays as it
    // was.
    bo.fallar("PUT", "/pos/turnos/t-1", Respuesta::error(409, "estado_invalido"));
    auto r = abrirCierre();
    escribirEn(QStringLiteral("campo-contado"), QStringLiteral("45980"));
    principal();
    ASSERT_TRUE(terminar(r));
    EXPECT_TRUE(r->error);
    EXPECT_FALSE(jornadaBo->cerrado("t-1"));
}

}  // namespace
