// The returns wizard: refunds in the sale's fixed point, the greedy split,
// both steps and their messages, and the hand-off through the journal.
#include "dibujo_prueba.h"
#include "entorno_jornada.h"
#include "respuestas_ilegibles.h"

#include "cobro/devolucion.h"
#include "cobro/devolucion_vista.h"

#include <limits>

using namespace quindora;
using namespace quindora::prueba;

namespace {

// The argument order is easy to mix up: price, then quantity sold, then quantity still returnable.
// linea(1, "Café", 1000, 3, 2) is three sold at 1000 with one already returned. The three values
// are Json rather than numbers so that cases can pass text, fractions or residues just as a
// document might carry them.
Json linea(int n, const std::string& producto, Json precio, Json cantidad, Json disponible) {
    return {{"linea", n}, {"producto", producto}, {"presentacionId", "pres-" + std::to_string(n)},
            {"cantidad", std::move(cantidad)}, {"disponible", std::move(disponible)}, {"precio", std::move(precio)}};
}

// "disponible" is the ceiling that can be refunded through this medium. It stays Json because the
// cases below feed it text ("3000"), decimals (40.9) and a negative (-5).
Json medio(const std::string& id, const std::string& nombre, Json disponible) {
    return {{"id", id}, {"medio", nombre}, {"disponible", std::move(disponible)}};
}

// Both lists start as explicit empty arrays, so a document without lines or media still carries []
// instead of null. The vectors come by value and their elements are moved out.
Json comprobante(std::vector<Json> lineas, std::vector<Json> medios) {
    Json c = {{"id", "venta-1"}, {"lineas", Json::array()}, {"reembolsable", Json::array()}};
    for (auto& l : lineas) c["lineas"].push_back(std::move(l));
    for (auto& m : medios) c["reembolsable"].push_back(std::move(m));
    return c;
}

// Quantities reach the refund code as whole millionths: 0.5 becomes 500000. Rounding matters
// because a product such as 0.333333 * 1e6 may land just under the integer, and a plain cast would
// then lose a millionth.
std::int64_t millones(double cantidad) { return std::int64_t(std::llround(cantidad * 1e6)); }

TEST(Reembolso, PorLineaConCantidadesAcumuladas) {
    struct Caso {
        const char* nombre;
        Json precio;
        // Quantity returned before this return, which the refund needs as well as the current
        // quantity: the same half of 999 is worth 500 or 499 depending on it.
        double previas;
        double ahora;
        std::int64_t esperado;
    };
    // The expected values are the difference between two rounded running totals. For 999 in
    // halves, the first half rounds 499.5 to 500 and the second gets 999 - 500 = 499. For thirds
    // of 1000 the totals are 333, 667 and 1000, which gives 333, 334 and 333. Because the last
    // total is the full price, the parts add up to it.
    const std::vector<Caso> casos = {
        {"3 a 1000 con 2 disponibles, devuelve 1", 1000, 1, 1, 1000},
        {"3 a 1000 con 2 disponibles, devuelve 2", 1000, 1, 2, 2000},
        {"999.5 primera mitad", 999.5, 0, 0.5, 500},
        {"999.5 segunda mitad", 999.5, 0.5, 0.5, 500},
        {"999.5 de una vez", 999.5, 0, 1, 1000},
        // Where pricing each return on its own would differ: 500 + 500 and 333 × 3.
        {"999 primera mitad", 999, 0, 0.5, 500},
        {"999 segunda mitad", 999, 0.5, 0.5, 499},
        {"1000 primer tercio", 1000, 0, 0.333333, 333},
        {"1000 segundo tercio", 1000, 0.333333, 0.333333, 334},
        {"1000 último tercio", 1000, 0.666666, 0.333334, 333},
        {"precio como texto", "1590", 0, 2, 3180},
        {"precio cero", 0, 0, 3, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(reembolsoLinea(c.precio, millones(c.previas), millones(c.ahora)), c.esperado);
    }
    // Absurd values end at the 64-bit bound instead of wrapping.
    const auto maximo = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(reembolsoLinea(Json(1e300), 0, millones(1e6)), maximo);
    // Here the earlier and current quantities together exceed 64 bits, so even their sum would
    // overflow if added plainly. The exact amount is not fixed; what must hold is that the refund
    // does not turn negative.
    EXPECT_GE(reembolsoLinea(Json(1e300), maximo - 10, maximo), 0);
}

TEST(Reembolso, RepartoCodiciosoPorMedios) {
    struct Caso {
        const char* nombre;
        std::int64_t reembolso;
        std::vector<Json> medios;
        std::vector<std::int64_t> esperado;
    };
    // Media are filled in document order, each up to its ceiling, and the result has one entry per
    // medium, zeros included. What the media cannot cover is not reported here: 15000 over 5000
    // and 3000 yields 8000, with 7000 left out, so a caller has to compare the sum with the refund
    // itself. A ceiling of 40.9 counts as 40, and the next medium takes the other 60.
    const std::vector<Caso> casos = {
        {"15000 sobre 10000 y 20000", 15000, {medio("e", "Efectivo", 10000), medio("t", "Tarjeta", 20000)}, {10000, 5000}},
        {"cubre el primero", 800, {medio("e", "Efectivo", 10000), medio("t", "Tarjeta", 20000)}, {800, 0}},
        {"resto sin cubrir", 15000, {medio("e", "Efectivo", 5000), medio("t", "Tarjeta", "3000")}, {5000, 3000}},
        {"disponible decimal se trunca", 100, {medio("e", "Efectivo", 40.9), medio("t", "Tarjeta", 100)}, {40, 60}},
        {"cero", 0, {medio("e", "Efectivo", 10)}, {0}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(repartirReembolso(c.reembolso, c.medios), c.esperado);
    }
}

TEST(Devolucion, PasoUnoCalculaYPasoDosArmaLaSolicitud) {
    // The last argument picks how step one starts: false leaves the quantities at "0" for a
    // partial return, while true fills in everything still returnable, as the cheese case further
    // down shows.
    ControladorDevolucion c(comprobante({linea(1, "Café", 1000, 3, 2), linea(2, "Pan", 999.5, 1, 0.5),
                                         linea(3, "Agua", 500, 1, 0)},
                                        {medio("mp-e", "Efectivo", 1000), medio("mp-t", "Tarjeta", 20000)}),
                            false);
    ASSERT_EQ(c.lineas().size(), 2u);  // nothing returnable of "Agua"
    EXPECT_EQ(c.cantidades, (std::vector<QString>{QStringLiteral("0"), QStringLiteral("0")}));
    c.motivo = QStringLiteral("  Producto dañado ");
    EXPECT_FALSE(c.avanzar());
    EXPECT_EQ(c.error(), QStringLiteral("Indica al menos una cantidad."));
    EXPECT_FALSE(c.segundoPaso());

    c.cantidades = {QStringLiteral("2"), QStringLiteral("0,5")};
    // An empty result has two meanings: the step was refused, or step one passed and there is no
    // request yet. That is why segundoPaso() is checked next to it, and error() when a refusal is
    // expected.
    EXPECT_FALSE(c.avanzar());
    ASSERT_TRUE(c.segundoPaso());
    // Café gives 2 × 1000. Half of Pan was returned before, so its second half is 1000 - 500 =
    // 500, both totals being rounded from 999.5 and 499.75. The comma in "0,5" is read as a
    // decimal separator. Cash is capped at 1000, so the card gets the remaining 1500.
    EXPECT_EQ(c.reembolso(), 2500);
    EXPECT_EQ(c.montos, (std::vector<QString>{QStringLiteral("1000"), QStringLiteral("1500")}));

    // The seller's own split survives a trip back when the refund stays.
    c.montos = {QStringLiteral("0"), QStringLiteral("2500")};
    c.atras();
    c.motivo = QStringLiteral("Producto dañado");
    c.avanzar();
    EXPECT_EQ(c.montos, (std::vector<QString>{QStringLiteral("0"), QStringLiteral("2500")}));
    // A changed refund refills it.
    c.atras();
    c.cantidades[0] = QStringLiteral("1");
    c.avanzar();
    // 1000 for one Café plus 500 for the half Pan. The seller's split of 0 and 2500 no longer adds
    // up to this, so the greedy one replaces it: 1000 in cash and 500 by card.
    EXPECT_EQ(c.reembolso(), 1500);
    EXPECT_EQ(c.montos, (std::vector<QString>{QStringLiteral("1000"), QStringLiteral("500")}));

    // These add up to 1400 against a refund of 1500. Each amount is within its medium's ceiling,
    // so it is the sum alone that stops the step.
    c.montos = {QStringLiteral("1000"), QStringLiteral("400")};
    EXPECT_FALSE(c.avanzar());
    EXPECT_EQ(c.error(), QStringLiteral("La suma debe coincidir con el reembolso."));
    c.montos = {QStringLiteral("0"), QStringLiteral("1500")};
    c.reponer = false;
    const auto r = c.avanzar();
    ASSERT_TRUE(r);
    // Comparing the dumped text pins down key order and number form too: a whole quantity goes out
    // as 1, not 1.0. "Agua" is absent because it was not offered, and the cash medium because its
    // amount is 0.
    EXPECT_EQ(r->dump(),
              R"({"ventaId":"venta-1","lineas":[{"lineaOrigen":1,"presentacionId":"pres-1","cantidad":1},)"
              R"({"lineaOrigen":2,"presentacionId":"pres-2","cantidad":0.5}],"motivo":"Producto dañado",)"
              R"("reponer":false,"pagos":[{"formaPagoId":"mp-t","importe":1500}]})");
}

TEST(Devolucion, TotalConFlotanteDelBackOfficeSeDevuelveEntero) {
    // 0.30000000000000004 has 17 decimals: read as is, no full return would pass.
    ControladorDevolucion c(comprobante({linea(1, "Queso", 10000, 0.30000000000000004, 0.30000000000000004)},
                                        {medio("mp-e", "Efectivo", 3000)}),
                            true);
    // The long float is cut to millionths, 300000 of them, and shown as "0.3". The prefilled text
    // and the upper limit must come from the same rounded value, or the wizard would reject the
    // quantity it proposed itself.
    EXPECT_EQ(c.cantidades, (std::vector<QString>{QStringLiteral("0.3")}));
    EXPECT_NO_THROW(c.validarCantidad(0, c.cantidades[0]));
    c.motivo = QStringLiteral("Anulada");
    c.avanzar();
    ASSERT_TRUE(c.segundoPaso()) << c.error().value_or(QString()).toStdString();
    EXPECT_EQ(c.reembolso(), 3000);
}

TEST(Devolucion, ReembolsoCeroTerminaSinPagosYNadaDevolvibleFalla) {
    ControladorDevolucion c(comprobante({linea(1, "Regalo", 0, 2, 2)}, {medio("mp-e", "Efectivo", 0)}), true);
    c.motivo = QStringLiteral("Cambio");
    c.avanzar();
    // A refund of 0 still goes through step two; the second avanzar() then builds a request
    // without the "pagos" key at all, not one with an empty list or a zero payment.
    ASSERT_TRUE(c.segundoPaso());
    const auto r = c.avanzar();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->contains("pagos"));

    try {
        // The constructor itself throws when no line can be returned, so a controller that exists
        // has at least one line to offer.
        ControladorDevolucion vacio(comprobante({linea(1, "Café", 1000, 1, 0)}, {}), false);
        FAIL() << "sin error";
    } catch (const ErrorFormato& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("La venta ya se devolvió por completo."));
    }
}

// The wizard prices what was returned before from the document itself
// (sold minus still returnable): halves of 999 add up to 999, thirds of 1000
// to 1000.
TEST(Devolucion, PartesSucesivasSumanElImporteDeLaLinea) {
    struct Parte {
        // Returnable quantity just before this part. With one unit sold, the earlier returns are 1
        // minus this: 0.666667 in the second third means 0.333333 went back already.
        Json disponible;
        const char* cantidad;
        std::int64_t reembolso;
    };
    struct Caso {
        const char* nombre;
        Json precio;
        std::vector<Parte> partes;
        std::int64_t total;
    };
    const Caso casos[] = {
        {"999 en mitades", 999, {{1, "0.5", 500}, {0.5, "0.5", 499}}, 999},
        {"1000 en tercios", 1000, {{1, "0.333333", 333}, {0.666667, "0.333333", 334}, {0.333334, "0.333334", 333}}, 1000},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::int64_t suma = 0;
        for (const auto& p : c.partes) {
            // Each part gets a new controller, as separate returns would. Nothing carries over
            // between them except "disponible", so the total can be exact only if the earlier
            // quantity is worked out from the document.
            ControladorDevolucion d(comprobante({linea(1, "Pan", c.precio, 1, p.disponible)},
                                                {medio("mp-e", "Efectivo", 1000)}),
                                    false);
            d.cantidades = {QString::fromLatin1(p.cantidad)};
            d.motivo = QStringLiteral("Cambio");
            d.avanzar();
            ASSERT_TRUE(d.segundoPaso()) << d.error().value_or(QString()).toStdString();
            EXPECT_EQ(d.reembolso(), p.reembolso) << p.cantidad;
            suma += d.reembolso();
        }
        EXPECT_EQ(suma, c.total);
    }
}

// Odd data from the back office never leaves the seller without a way on:
// each case either proceeds or says what is wrong.
TEST(Devolucion, DatosRarosTienenSalidaOTextoQueExplica) {
    // Cash may refund 2.9: a refund of 3 could never be split. Said at step 1,
    // where fewer items can still be returned.
    ControladorDevolucion corto(comprobante({linea(1, "Pan", 3, 2, 2)}, {medio("mp-e", "Efectivo", 2.9)}), false);
    corto.motivo = QStringLiteral("Cambio");
    corto.cantidades = {QStringLiteral("1")};
    corto.avanzar();
    EXPECT_FALSE(corto.segundoPaso());
    // The ceiling is truncated to 2 before it is compared or shown, so the message names an amount
    // that can really be reached rather than 2.9.
    EXPECT_EQ(corto.error(), QStringLiteral("Los medios de la venta permiten reembolsar hasta $ 2 y el reembolso es $ 3. "
                                            "Indica cantidades menores."));
    corto.cantidades = {QStringLiteral("0.5")};
    corto.avanzar();
    ASSERT_TRUE(corto.segundoPaso()) << corto.error().value_or(QString()).toStdString();
    // Half of 3 is 1.5, which rounds up to 2 and just fits the truncated cash ceiling.
    EXPECT_EQ(corto.reembolso(), 2);
    EXPECT_EQ(corto.montos, (std::vector<QString>{QStringLiteral("2")}));
    EXPECT_TRUE(corto.avanzar());

    // A negative "disponible" takes 0, and the other medium pays.
    ControladorDevolucion negativo(
        comprobante({linea(1, "Pan", 1000, 1, 1)}, {medio("mp-e", "Efectivo", -5), medio("mp-t", "Tarjeta", 5000)}),
        true);
    negativo.motivo = QStringLiteral("Cambio");
    negativo.avanzar();
    ASSERT_TRUE(negativo.segundoPaso()) << negativo.error().value_or(QString()).toStdString();
    EXPECT_EQ(negativo.montos, (std::vector<QString>{QStringLiteral("0"), QStringLiteral("1000")}));
    EXPECT_NO_THROW(negativo.validarMonto(0, QStringLiteral("0")));
    try {
        // Clamping -5 to 0 leaves a range of 0 to 0: an amount of 0 has to be valid, or step two
        // could not be passed, while 1 must be refused with readable bounds.
        negativo.validarMonto(0, QStringLiteral("1"));
        ADD_FAILURE() << "1 accepted";
    } catch (const ErrorFormato& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("Ingresa un valor entre 0 y 0."));
    }
    const auto r = negativo.avanzar();
    ASSERT_TRUE(r) << negativo.error().value_or(QString()).toStdString();
    EXPECT_EQ((*r)["pagos"].dump(), R"([{"formaPagoId":"mp-t","importe":1000}])");

    // A residue below a millionth is not offered; alone, the sale is done.
    ControladorDevolucion residuo(
        comprobante({linea(1, "Pan", 1000, 1, 0.0000004), linea(2, "Té", 500, 1, 1)}, {medio("mp-e", "Efectivo", 500)}),
        true);
    // 0.0000004 is 0.4 of a millionth and rounds to 0, so "Pan" is dropped and "Té" moves to index
    // 0. Indices here follow the offered lines, not the document's.
    ASSERT_EQ(residuo.lineas().size(), 1u);
    EXPECT_EQ(residuo.lineas()[0]["producto"], "Té");
    try {
        ControladorDevolucion solo(comprobante({linea(1, "Pan", 1000, 1, 0.0000004)}, {medio("mp-e", "Efectivo", 500)}),
                                   true);
        ADD_FAILURE() << "offered";
    } catch (const ErrorFormato& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("La venta ya se devolvió por completo."));
    }
}

// Adds nothing to the environment; the separate suite name sets the tests that drive real dialogs
// and a simulated back office apart from those above, which call the controller directly.
class AsistenteDevolucion : public EntornoJornada {};

TEST_F(AsistenteDevolucion, DevolverPorElAsistenteRegistraYCargaElDocumento) {
    auto jornada = nuevaJornada();
    std::optional<Json> mostrado;
    // Captures the document instead of showing it. The lambda holds a reference to mostrado, which
    // therefore has to outlive the task launched below.
    jornada->mostrarComprobante = [&mostrado](QWidget*, Json doc) -> QCoro::Task<> {
        mostrado = doc;
        co_return;
    };
    const Json venta = comprobante({linea(1, "Café", 1000, 3, 2), linea(2, "Pan", 990, 1, 1)},
                                   {medio("mp-e", "Efectivo", 10000), medio("mp-t", "Tarjeta", 20000)});
    // The return stays in progress inside r while the test works its dialogs, so its outcome is
    // read only after terminar(r).
    auto r = lanzarTarea(jornada->devolver(raiz.get(), venta, false));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Devolución parcial")));
    EXPECT_EQ(modal()->config().subtitulo, QStringLiteral("Paso 1 de 2"));
    principal();  // a reason is missing
    EXPECT_EQ(campoDialogo(QStringLiteral("campo-motivo"))->errorMostrado(),
              QStringLiteral("El motivo debe tener entre 3 y 300 caracteres."));
    // Three were sold but one has already gone back, so the limit is 2. The error appears on
    // typing, without pressing the main button.
    escribirEn(QStringLiteral("cantidad-0"), QStringLiteral("3"));
    EXPECT_EQ(campoDialogo(QStringLiteral("cantidad-0"))->errorMostrado(), QStringLiteral("Ingresa un valor entre 0 y 2."));
    escribirEn(QStringLiteral("cantidad-0"), QStringLiteral("2"));
    escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("Vencido"));
    principal();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Reembolsar $ 2.000")));
    EXPECT_EQ(modal()->config().subtitulo, QStringLiteral("Paso 2 de 2"));
    EXPECT_EQ(campoDialogo(QStringLiteral("monto-0"))->texto(), QStringLiteral("2000"));
    EXPECT_EQ(campoDialogo(QStringLiteral("monto-1"))->texto(), QStringLiteral("0"));
    // Back keeps the texts.
    volver();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Devolución parcial")));
    EXPECT_EQ(campoDialogo(QStringLiteral("cantidad-0"))->texto(), QStringLiteral("2"));
    principal();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Reembolsar $ 2.000")));
    principal();
    ASSERT_TRUE(terminar(r));
    ASSERT_FALSE(r->error);
    ASSERT_EQ(jornadaBo->devoluciones().size(), 1u);
    const Json enviada = jornadaBo->devoluciones()[0];
    EXPECT_EQ(enviada["lineas"].dump(), R"([{"lineaOrigen":1,"presentacionId":"pres-1","cantidad":2}])");
    EXPECT_EQ(enviada["pagos"].dump(), R"([{"formaPagoId":"mp-e","importe":2000}])");
    EXPECT_EQ(enviada["reponer"], true);
    // The request built by the controller has no "turnoId"; the shift is added on the way to the
    // back office.
    EXPECT_EQ(enviada["turnoId"], "t-1");
    ASSERT_TRUE(mostrado);
    EXPECT_EQ((*mostrado)["tipo"], "devolucion");
    // A confirmed return must leave no entry in the keychain, or the next return would start by
    // asking to recover this one.
    EXPECT_FALSE(guardado(clave("devoluciones")));
}

// Both steps of a return read their amounts whole at a counter's window and
// at a phone's (the action row may shorten its labels, as it does past its
// smallest size): long product names, seven-digit amounts, two media.
TEST_F(AsistenteDevolucion, ImportesEnterosEnAmbosPasos) {
    auto jornada = nuevaJornada();
    const Json venta = comprobante(
        {linea(1, "Queso mantecoso laminado de la Cooperativa Agrícola y Lechera de la Región de Los Lagos", 1234567, 3, 2),
         linea(2, "Pan", 990, 1, 1)},
        {medio("mp-e", "Efectivo", 2000000), medio("mp-t", "Tarjeta de crédito o débito", 5000000)});
    for (const TamanoPrueba& t : tamanosPrueba) {
        SCOPED_TRACE(t.nombre);
        raiz->resize(t.tamano);
        girar();
        auto r = lanzarTarea(jornada->devolver(raiz.get(), venta, false));
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Devolución parcial")));
        EXPECT_TRUE(dibujo::sinCortes(raiz.get(), dibujo::Botones::Abreviables)) << "the items";
        escribirEn(QStringLiteral("cantidad-0"), QStringLiteral("2"));
        escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("Vencido"));
        principal();
        // 2 × 1234567. Cash covers 2000000 and the card the remaining 469134, so both amount
        // fields hold long figures when the cuts are checked.
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Reembolsar $ 2.469.134")));
        EXPECT_TRUE(dibujo::sinCortes(raiz.get(), dibujo::Botones::Abreviables)) << "the refund";
        // Leaving at step two sends nothing, so the same sale and journey serve every window size,
        // and the check after the loop can demand that no return was recorded.
        cancelar();
        ASSERT_TRUE(terminar(r));
    }
    EXPECT_TRUE(jornadaBo->devoluciones().empty());
}

// A return the back office took, answered without a document id (or with
// what cannot be read): registered once, shown as registered, never as a
// failure that would have the seller refund again.
TEST_F(AsistenteDevolucion, DevolucionRegistradaSinIdSeMuestraRegistrada) {
    auto jornada = nuevaJornada();
    std::vector<QString> avisos;
    jornada->avisar = [&avisos](QString t) { avisos.push_back(t); };
    bool mostrado = false;
    jornada->mostrarComprobante = [&mostrado](QWidget*, Json) -> QCoro::Task<> {
        mostrado = true;
        co_return;
    };
    std::vector<RespuestaIlegible> casos = respuestasIlegibles();
    casos.push_back({"201 {}", Respuesta::json(201, Json::object()), false});
    casos.push_back({"201 id vacío", Respuesta::json(201, Json{{"id", ""}}), false});
    const Json venta = comprobante({linea(1, "Café", 1000, 3, 3)}, {medio("mp-e", "Efectivo", 10000)});
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        avisos.clear();
        // Returns pile up across the cases, so each one is measured against the count at its
        // start: exactly one more, even where the operation is sent twice.
        const std::size_t antes = jornadaBo->devoluciones().size();
        // Drives both steps up to the send and hands back the task for the caller to finish. The
        // checks inside are EXPECT because ASSERT returns without a value, which a lambda
        // returning the task does not allow.
        const auto devolver = [&] {
            auto r = lanzarTarea(jornada->devolver(raiz.get(), venta, false));
            EXPECT_TRUE(esperarDialogo(QStringLiteral("Devolución parcial")));
            escribirEn(QStringLiteral("cantidad-0"), QStringLiteral("1"));
            escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("Vencido"));
            principal();
            EXPECT_TRUE(esperarDialogo(QStringLiteral("Reembolsar $ 1.000")));
            principal();
            return r;
        };
        // These cases need an earlier attempt whose answer was lost. That one ends in an error and
        // leaves its entry behind, so the next devolver() opens the recovery question instead of
        // the wizard, and accepting it meets the unreadable answer. Both attempts together must
        // count as one return.
        if (caso.perdidaAntes) {
            perderRespuestas(bo, "/pos/devoluciones");
            auto r = devolver();
            ASSERT_TRUE(terminar(r));
            EXPECT_TRUE(r->error);
            responderIlegible(bo, *api, "/pos/devoluciones", caso);
            auto otra = lanzarTarea(jornada->devolver(raiz.get(), venta, false));
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
            // The recovery dialog offers no way back here: there is no earlier step to return to.
            EXPECT_FALSE(modal()->acciones()->botonVolver());
            principal();
            ASSERT_TRUE(terminar(otra));
            EXPECT_FALSE(otra->error);
        } else {
            responderIlegible(bo, *api, "/pos/devoluciones", caso);
            auto r = devolver();
            ASSERT_TRUE(terminar(r));
            EXPECT_FALSE(r->error);
        }
        // The scripted answers have to go before the next case, which installs its own.
        bo.quitarFallos();
        EXPECT_EQ(jornadaBo->devoluciones().size(), antes + 1);
        EXPECT_EQ(avisos, std::vector<QString>{
                              QStringLiteral("Devolución registrada. No se pudo leer la respuesta del back office.")});
        EXPECT_FALSE(mostrado);
        EXPECT_FALSE(guardado(clave("devoluciones")));
        EXPECT_EQ(navegador->profundidad(), 0);
        cookieGuardadaALaSiguiente(bo, *api, caso);
    }
}

// The first quantity takes the focus with its "0" selected: "1" typed right
// away gives 1, not 01.
TEST_F(AsistenteDevolucion, PrimeraCantidadSeReemplazaAlTeclear) {
    raiz->resize(1280, 800);
    auto jornada = nuevaJornada();
    const Json venta = comprobante({linea(1, "Café", 1000, 3, 2), linea(2, "Pan", 990, 1, 1)},
                                   {medio("mp-e", "Efectivo", 10000)});
    auto r = lanzarTarea(jornada->devolver(raiz.get(), venta, false));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Devolución parcial")));
    auto* cantidad = campoDialogo(QStringLiteral("cantidad-0"));
    ASSERT_TRUE(cantidad);
    EXPECT_EQ(cantidad->texto(), QStringLiteral("0"));
    ASSERT_EQ(QApplication::focusWidget(), cantidad->editor());
    reloj.avanzar(1000ms);
    // The key goes to whichever widget has the focus, not to a field found by name, so a wrong
    // initial focus or a lost selection would show up in the text.
    QTest::keyClick(QApplication::focusWidget(), '1');
    girar();
    EXPECT_EQ(cantidad->texto(), QStringLiteral("1"));
    cancelar();
    ASSERT_TRUE(terminar(r));
}

TEST_F(AsistenteDevolucion, NadaDevolvibleNoAbreDialogo) {
    auto jornada = nuevaJornada();
    // The controller's refusal to be built must come out as the task's error, before any dialog
    // opens and before anything is posted.
    auto r = lanzarTarea(jornada->devolver(raiz.get(), comprobante({linea(1, "Café", 1000, 1, 0)}, {}), true));
    ASSERT_TRUE(terminar(r));
    ASSERT_TRUE(r->error);
    EXPECT_EQ(navegador->profundidad(), 0);
    EXPECT_TRUE(bo.registro("POST", "/pos/devoluciones").empty());
}

}  // namespace
