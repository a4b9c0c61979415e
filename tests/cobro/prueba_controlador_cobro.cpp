// The payment wizard's rules driven without widgets: steps, subtitles, main
// actions, amounts, "Faltan", the change, the combined payment and paging.
#include "cobro/controlador_cobro.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

using namespace quindora;
using namespace quindora::internos;

namespace {

// The two flags give the tests three kinds of medium: cash (efectivo), card on a machine
// (maquina), and one that is neither, such as the transfer.
Json medio(const char* id, const char* nombre, bool efectivo, bool maquina) {
    return {{"id", id}, {"nombre", nombre}, {"efectivo", efectivo}, {"maquina", maquina}};
}
const Json efectivo = medio("mp-efectivo", "Efectivo", true, false);
const Json tarjeta = medio("mp-tarjeta", "Tarjeta", false, true);
const Json transferencia = medio("mp-transferencia", "Transferencia", false, false);

// Cash comes first in the default list and a new controller starts on the first medium, so tests
// that choose nothing begin with cash.
ControladorCobro crear(std::int64_t total, std::vector<MedioPago> medios = {efectivo, tarjeta, transferencia}) {
    return ControladorCobro(total, std::move(medios), std::nullopt);
}

}  // namespace

namespace quindora::internos {
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << l.join(QLatin1Char(',')).toStdString(); }
}  // namespace quindora::internos

TEST(ControladorCobro, PasosYSubtituloPorCaso) {
    struct Caso {
        const char* nombre;
        const char* medio;
        bool factura;
        bool incidencias;
        const char* combinaCon;  // a card combined with cash, or none
        QStringList pasos;
        QString subtituloUltimo;  // on the last step
    };
    // The number after "de" can be one higher than the listed steps, because a card adds a
    // verification after them. Card alone has one step and reads "1 de 2", a transfer has one and
    // reads "1 de 1", cash with card has four and reads "4 de 5".
    const Caso casos[] = {
        {"efectivo y boleta", "mp-efectivo", false, false, nullptr, {"pago", "efectivo"}, "Paso 2 de 2"},
        {"tarjeta sola", "mp-tarjeta", false, false, nullptr, {"pago"}, "Paso 1 de 2"},
        {"transferencia", "mp-transferencia", false, false, nullptr, {"pago"}, "Paso 1 de 1"},
        {"efectivo con tarjeta", "mp-efectivo", false, false, "mp-tarjeta",
         {"pago", "combinar", "parte", "efectivo"}, "Paso 4 de 5"},
        {"factura", "mp-efectivo", true, false, nullptr, {"pago", "efectivo", "cliente", "receptor"}, "Paso 4 de 4"},
        {"factura con incidencias", "mp-efectivo", true, true, nullptr,
         {"pago", "revision", "efectivo", "cliente", "receptor"}, "Paso 5 de 5"},
        {"factura con tarjeta", "mp-tarjeta", true, false, nullptr, {"pago", "cliente", "receptor"}, "Paso 3 de 4"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto ctl = crear(10000);
        EXPECT_EQ(ctl.subtitulo(), "Paso 1 de 2") << "the first medium is cash";
        ctl.elegirMedio(QString::fromLatin1(c.medio));
        ctl.elegirDocumento(c.factura ? QStringLiteral("factura") : QStringLiteral("boleta"));
        if (c.incidencias) ctl.incidencias() = {Json{{"nombre", "Producto"}, {"motivo", "Sin código"}}};
        if (c.combinaCon) {
            // Asking first opens "combinar"; the choice then opens "parte". Both steps join the
            // list before "efectivo".
            ctl.pedirCombinar();
            ctl.elegirCombinacion(QString::fromLatin1(c.combinaCon));
        }
        EXPECT_EQ(ctl.pasos(), c.pasos);
        ctl.ir(c.pasos.last());
        EXPECT_EQ(ctl.subtitulo(), c.subtituloUltimo);
    }
}

TEST(ControladorCobro, AccionPrincipalPorPaso) {
    struct Caso {
        const char* paso;
        bool combinado;
        bool ocupado;
        std::optional<QString> etiqueta;  // none: no main action
        bool confirma, conEnter, habilitada;
    };
    // Being busy disables the button on "pago" but removes it on "revision". On "efectivo" the
    // label is "Listo" for cash alone and "Continuar" when combined. Rows such as "revision" and
    // "cliente" run without an invoice chosen, since ir goes to a step even when the step list
    // lacks it.
    const Caso casos[] = {
        {"pago", false, false, "Cobrar", true, true, true},
        {"pago", false, true, "Cobrar", true, true, false},  // shown, disabled
        {"revision", false, false, "Revisar", true, false, true},
        {"revision", false, true, std::nullopt, false, false, false},
        {"combinar", true, false, std::nullopt, false, false, false},
        {"parte", true, false, "Continuar", false, true, true},
        {"efectivo", false, false, "Listo", false, true, true},
        {"efectivo", true, false, "Continuar", false, true, true},
        {"cliente", false, false, "Ingreso manual", false, false, true},
        {"receptor", false, false, "Continuar", false, false, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(::testing::Message() << c.paso << " combinado " << c.combinado << " ocupado " << c.ocupado);
        auto ctl = crear(10000);
        // Choosing the combination moves the wizard to "parte" by itself, so the jump to the row's
        // step has to come afterwards.
        if (c.combinado) {
            ctl.pedirCombinar();
            ctl.elegirCombinacion(QStringLiteral("mp-tarjeta"));
        }
        ctl.ir(QString::fromLatin1(c.paso));
        ctl.setOcupado(c.ocupado);
        const auto a = ctl.accion();
        // An ASSERT, because the lines below dereference both optionals. Rows without an action
        // stop at the continue, so their three flags are not compared.
        ASSERT_EQ(a.has_value(), c.etiqueta.has_value());
        if (!a) continue;
        EXPECT_EQ(a->etiqueta, *c.etiqueta);
        EXPECT_EQ(a->confirma, c.confirma);
        EXPECT_EQ(a->conEnter, c.conEnter);
        EXPECT_EQ(a->habilitada, c.habilitada);
    }
}

TEST(ControladorCobro, EfectivoRecibidoFaltanYVuelto) {
    struct Caso {
        std::int64_t total;
        const char* parte;  // cash part of a combined payment, or none
        QString recibido;
        std::optional<QString> error;
        std::int64_t vuelto;
    };
    // The amount due is the total, or the cash part when there is one. With 12500 due, 20000 gives
    // 7500 change and 10000 lacks 2500; with a part of 4000, 5000 gives 1000 and 3000 lacks 1000.
    // Change stays 0 when money is missing.
    const Caso casos[] = {
        {12500, nullptr, "12500", std::nullopt, 0},
        {12500, nullptr, "20000", std::nullopt, 7500},
        {12500, nullptr, " 20000 ", std::nullopt, 7500},
        {12500, nullptr, "10000", "Faltan $ 2.500.", 0},
        {12500, nullptr, "", "Completa este campo.", 0},
        {12500, nullptr, "   ", "Completa este campo.", 0},
        {10000, "4000", "4000", std::nullopt, 0},
        {10000, "4000", "5000", std::nullopt, 1000},
        {10000, "4000", "3000", "Faltan $ 1.000.", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(::testing::Message() << c.total << " / " << (c.parte ? c.parte : "-") << " / "
                                          << c.recibido.toStdString());
        auto ctl = crear(c.total);
        if (c.parte) {
            ctl.pedirCombinar();
            ctl.elegirCombinacion(QStringLiteral("mp-tarjeta"));
            ctl.setParte(QString::fromLatin1(c.parte));
        }
        ctl.ir(QStringLiteral("efectivo"));
        EXPECT_EQ(ctl.recibido(), QString::number(ctl.importe())) << "starts at the cash part";
        // vuelto works on the stored text, while errorRecibido judges the text it is given, so the
        // row's text goes to both.
        ctl.setRecibido(c.recibido);
        EXPECT_EQ(ctl.errorRecibido(c.recibido), c.error);
        EXPECT_EQ(ctl.vuelto(), c.vuelto);
    }
    // Text that is no amount gets the amount rule's own message.
    auto ctl = crear(500);
    const auto error = ctl.errorRecibido(QStringLiteral("12a"));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
}

TEST(ControladorCobro, ParteEnEfectivoEntreUnoYElTotalMenosUno) {
    // Both media must pay something: with a total of 10000 the cash part may be 1 to 9999, since
    // 10000 would leave 0 for the card.
    const std::pair<const char*, bool> casos[] = {{"0", false}, {"1", true}, {"9999", true}, {"10000", false}, {"", false}};
    for (const auto& [texto, valida] : casos) {
        SCOPED_TRACE(texto);
        auto ctl = crear(10000);
        const auto error = ctl.errorParte(QString::fromLatin1(texto));
        EXPECT_EQ(!error, valida);
        // Empty text is refused too, but the range message is expected just for rows with text;
        // *texto is the terminator when the string is empty.
        if (error && *texto) {
            EXPECT_EQ(*error, "Ingresa un valor entre 1 y 9999.");
        }
    }
}

TEST(ControladorCobro, EfectivoCombinadoConTarjetaHastaElResultado) {
    auto ctl = crear(10000);
    // avanzar returns true when it moved to another step. From "pago" with cash it goes to
    // "efectivo"; on the last step it returns false, and the test then builds the payment.
    ASSERT_TRUE(ctl.avanzar(true));
    EXPECT_EQ(ctl.paso(), "efectivo");
    EXPECT_EQ(ctl.botonCombinar(), std::optional<QString>("Combinar con tarjeta"));
    ctl.pedirCombinar();
    EXPECT_EQ(ctl.paso(), "combinar");
    const std::vector<std::pair<QString, QString>> opciones{{"", "Solo efectivo"}, {"mp-tarjeta", "Con Tarjeta"}};
    EXPECT_EQ(ctl.opcionesCombinar(), opciones) << "only card media combine";
    ctl.elegirCombinacion(QStringLiteral("mp-tarjeta"));
    EXPECT_EQ(ctl.paso(), "parte");
    ctl.setParte(QStringLiteral("4000"));
    ASSERT_TRUE(ctl.avanzar(false));
    EXPECT_EQ(ctl.paso(), "efectivo");
    EXPECT_EQ(ctl.botonCombinar(), std::optional<QString>("Cambiar combinación"));
    EXPECT_EQ(ctl.recibido(), "4000");
    EXPECT_TRUE(ctl.manual());
    EXPECT_FALSE(ctl.avanzar(false)) << "the last step";
    const CobroElegido cobro = ctl.construirCobro();
    // Parsing and dumping the expected text puts both sides through the same writer, so spacing
    // cannot matter. The parts add up to the total, 4000 + 6000 = 10000, and just the cash entry
    // carries "recibido".
    EXPECT_EQ(cobro.dump(), Json::parse(R"({"manual":true,"tarjeta":6000,"pagos":[)"
                                        R"({"formaPagoId":"mp-efectivo","importe":4000,"recibido":4000},)"
                                        R"({"formaPagoId":"mp-tarjeta","importe":6000}]})")
                                .dump());
    // With 6000 on the card the controller goes on processing and numbers the verification fifth,
    // after the four steps of the combined path.
    ctl.completar(cobro);
    EXPECT_TRUE(ctl.procesando());
    EXPECT_EQ(ctl.tituloVerificacion(), std::optional<QString>("Paso 5 de 5"));

    // A cash-only result closes without a verification step.
    auto solo = crear(12500);
    solo.ir(QStringLiteral("efectivo"));
    solo.setRecibido(QStringLiteral("20000"));
    const CobroElegido efectivoSolo = solo.construirCobro();
    EXPECT_EQ(efectivoSolo.dump(), Json::parse(R"({"manual":false,"tarjeta":0,"pagos":[)"
                                               R"({"formaPagoId":"mp-efectivo","importe":12500,"recibido":20000}]})")
                                       .dump());
    solo.completar(efectivoSolo);
    EXPECT_FALSE(solo.tituloVerificacion());
}

TEST(ControladorCobro, AtrasDesdeCadaPaso) {
    auto ctl = crear(10000);
    ctl.pedirCombinar();
    ctl.elegirCombinacion(QStringLiteral("mp-tarjeta"));
    // A second request from "parte" returns to the choice. Going back from there skips "parte" and
    // lands on "efectivo", dropping the combination on the way.
    ctl.pedirCombinar();
    EXPECT_EQ(ctl.paso(), "combinar");
    ctl.atras();
    EXPECT_EQ(ctl.paso(), "efectivo");
    EXPECT_FALSE(ctl.formaPagoId()) << "the combination is cleared";
    EXPECT_FALSE(ctl.combinar());
    ctl.atras();
    EXPECT_EQ(ctl.paso(), "pago");
    EXPECT_FALSE(ctl.puedeVolver());

    ctl.elegirDocumento(QStringLiteral("factura"));
    ctl.incidencias() = {Json{{"nombre", "Producto"}}};
    ctl.ir(QStringLiteral("revision"));
    EXPECT_TRUE(ctl.puedeVolver());
    ctl.setOcupado(true);
    EXPECT_FALSE(ctl.puedeVolver()) << "not while the pre-check runs";
    ctl.atras();
    EXPECT_EQ(ctl.paso(), "revision");
    ctl.setOcupado(false);
    // Leaving "revision" backwards empties the issues, so the step list no longer holds that step
    // until a new check fills them.
    ctl.atras();
    EXPECT_EQ(ctl.paso(), "pago");
    EXPECT_TRUE(ctl.incidencias().empty());
}

TEST(ControladorCobro, BotonCombinarYPaginas) {
    // The split needs 1 to total - 1 in cash: a total of 1 leaves no such amount, while 2 allows 1
    // + 1.
    EXPECT_FALSE(crear(1).botonCombinar()) << "a total of 1 cannot be split";
    EXPECT_FALSE(crear(500, {efectivo, transferencia}).botonCombinar()) << "no card medium";
    EXPECT_TRUE(crear(2).botonCombinar());

    // Five media are one more than a wide page of four, and they need three compact pages of two.
    std::vector<MedioPago> cinco;
    for (int i = 1; i <= 5; ++i) {
        const std::string id = "m" + std::to_string(i);
        cinco.push_back(medio(id.c_str(), id.c_str(), false, false));
    }
    struct Caso {
        bool compacto;
        int pagina;  // asked for
        int porPagina, desde, hasta, paginas, paginaFinal;
    };
    const Caso casos[] = {{false, 0, 4, 0, 4, 2, 0}, {false, 1, 4, 4, 5, 2, 1}, {true, 0, 2, 0, 2, 3, 0},
                          {true, 2, 2, 4, 5, 3, 2},  {true, 9, 2, 4, 5, 3, 2},  {false, -3, 4, 0, 4, 2, 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(::testing::Message() << c.compacto << " " << c.pagina);
        auto ctl = crear(1000, cinco);
        ctl.setPagina(c.pagina);
        // Page size depends on compacto, which arrives here, so the upper limit is applied in this
        // call and stored for pagina(). Five rows at 2 a page make 3 pages, so page 9 becomes 2;
        // page -3 becomes 0.
        const auto p = ctl.paginar(int(ctl.opcionesMedios().size()), c.compacto);
        EXPECT_EQ(p.porPagina, c.porPagina);
        EXPECT_EQ(p.desde, c.desde);
        EXPECT_EQ(p.hasta, c.hasta);
        EXPECT_EQ(p.paginas, c.paginas);
        EXPECT_EQ(ctl.pagina(), c.paginaFinal) << "clamped";
    }
    // A step change starts the list from its first page.
    auto ctl = crear(1000, cinco);
    ctl.setPagina(1);
    // The controller already stands on "pago"; the jump resets the page even though the step stays
    // the same.
    ctl.ir(QStringLiteral("pago"));
    EXPECT_EQ(ctl.pagina(), 0);
}

TEST(ControladorCobro, SinMediosEsUnErrorDeFormato) {
    try {
        // The explicit {} matters: without it the three default media would be used. FAIL returns
        // from the test instead of throwing, so the catch below cannot swallow it.
        crear(1000, {});
        FAIL() << "no error";
    } catch (const ErrorFormato& e) {
        EXPECT_EQ(e.mensaje(), "Configura los medios de pago de este punto en el ERP.");
    }
}
