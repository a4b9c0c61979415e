/*
 * Checks the helpers that turn loose values into ids, numbers, amounts, texts and URL parts, along
 * with the manual clock that other tests advance. The tests share no state, and the larger ones
 * walk a table of inputs and expected results, so a new case is a new row. Values that cannot be
 * read as numbers become 0, while malformed JSON text and lists of the wrong shape throw. The
 * number rules carry through: "1e400" is 0 for numero and also for pesos and enteroTruncado.
 */
#include "nucleo/codificacion.h"
#include "nucleo/errores.h"
#include "nucleo/json.h"
#include "nucleo/reloj.h"
#include "nucleo/valores.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <limits>
#include <optional>
#include <set>

using namespace quindora;

TEST(ErrorCaja, TextosYDefinitivo) {
    struct Caso {
        std::string codigo;
        const char* texto;
    };
    // A code without its own text is shown in parentheses in the general message, and the match is
    // case-sensitive, as DATOS_INVALIDOS shows. The "%1" row makes sure that a code looking like a
    // Qt placeholder is shown as it stands.
    const Caso casos[] = {
        {"datos_invalidos", "Revisa los datos ingresados."},
        {"stock_insuficiente",
         "Stock insuficiente en la bodega del POS. Revisa el artículo o sus componentes en el ERP, en Existencias "
         "por bodega."},
        {"cuenta_cerrada", "La cuenta está en cobro o ya se cerró."},
        {"x", "Caja no pudo completar la operación (x)."},
        {"", "Caja no pudo completar la operación ()."},
        {"respuesta_invalida", "Caja no pudo completar la operación (respuesta_invalida)."},
        {"operacion_distinta", "Caja no pudo completar la operación (operacion_distinta)."},
        {"DATOS_INVALIDOS", "Caja no pudo completar la operación (DATOS_INVALIDOS)."},
        {"%1", "Caja no pudo completar la operación (%1)."},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ErrorCaja(c.codigo, 500).toString(), QString::fromUtf8(c.texto)) << c.codigo;
        EXPECT_EQ(ErrorCaja(c.codigo, 400).toString(), QString::fromUtf8(c.texto)) << "el estado no cambia el texto";
    }
    // A status from 400 to 499 is final, except 401 and 429; 399 and 500 test both edges of the
    // range.
    for (int s : {400, 404, 409, 422, 499}) EXPECT_TRUE(ErrorCaja("x", s).definitivo()) << s;
    for (int s : {401, 429, 399, 500, 503, 200}) EXPECT_FALSE(ErrorCaja("x", s).definitivo()) << s;
}

TEST(NuevoId, FormaVersion4YUnico) {
    // The 4 that opens the third group is the UUID version, and 8, 9, a or b opening the fourth is
    // the variant. The anchors also rule out the braces QUuid adds by default, and capitals do not
    // match.
    const QRegularExpression forma(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    std::set<QString> vistos;
    for (int i = 0; i < 2000; ++i) {
        const QString id = nuevoId();
        ASSERT_TRUE(forma.match(id).hasMatch()) << id.toStdString();
        vistos.insert(id);
    }
    // The set drops repeats, so a full count means that no id came up twice.
    EXPECT_EQ(vistos.size(), 2000u);
}

TEST(Numero, LecturaDeValores) {
    struct Caso {
        Json entrada;
        Json esperado;
    };
    // Surrounding blanks are ignored, but the rest of a text must be a number in full: "1e" and "1
    // 2" give 0. Text without a point or exponent stays an integer while it fits in 64 signed
    // bits; "18446744073709551615" becomes a decimal. The last row is 10^30000 times 10^-29999,
    // which is 10, so neither length nor a huge intermediate value may spoil a result that is in
    // range.
    const Caso casos[] = {
        {"1990.0", 1990.0}, {"1990", 1990},       {"12,5", 0},     {nullptr, 0},   {7, 7},
        {7.5, 7.5},         {" 42 ", 42},         {"-3", -3},      {"1e3", 1000.0}, {"", 0},
        {"abc", 0},         {true, 0},            {false, 0},      {".5", 0.5},    {"0x10", 0},
        {Json::array(), 0}, {"99999999999999999999", 1e20},
        // Forms at the edges of the syntax.
        {"+5", 5},          {"5.", 5.0},          {"5.e2", 500.0}, {"-0", 0},      {"\t-7\n", -7},
        {".", 0},           {"+", 0},             {"-", 0},        {"e5", 0},      {"1e", 0},
        {"1e+", 0},         {".e1", 0},           {"1.2.3", 0},    {"1 2", 0},     {"+-1", 0},
        {"inf", 0},         {"nan", 0},           {"Infinity", 0}, {"1_000", 0},   {"\uff11", 0},
        {"18446744073709551615", 18446744073709551615.0},
        // Past a double's range: 0, never infinity.
        {"1e400", 0},       {"-1e400", 0},        {"1e-400", 0},
        {std::string(400, '9'), 0},
        {std::string(30'000, '9'), 0},
        {"-" + std::string(30'000, '9') + ".5", 0},
        {"0." + std::string(30'000, '0') + "1", 0},
        // Long but in range.
        {"1" + std::string(30'000, '0') + "e-29999", 10.0},
    };
    for (const auto& c : casos) {
        const Json r = numero(c.entrada);
        EXPECT_EQ(r, c.esperado) << c.entrada.dump();
        // Json compares 1990 and 1990.0 as equal, so the kind of number needs its own check.
        // Rejected or out-of-range text must give the integer 0.
        EXPECT_EQ(r.is_number_integer(), c.esperado.is_number_integer()) << c.entrada.dump();
    }
}

TEST(LeerJson, TopeDeAnidamiento) {
    const auto arreglos = [](int n, const std::string& centro = "1") {
        return std::string(n, '[') + centro + std::string(n, ']');
    };
    // Builds 128 objects, each inside the one before, around a 1; wrapping the text in one more
    // list below makes level 129.
    std::string objetos;
    for (int i = 0; i < 128; ++i) objetos += "{\"a\":";
    objetos += "1" + std::string(128, '}');
    struct Caso {
        const char* nombre;
        std::string texto;
        bool valido;
    };
    // Only brackets outside strings count towards the depth. After an escaped quote the string
    // goes on, so its 1000 braces are ignored; after an escaped backslash the quote does close it,
    // and the 128 lists that follow, inside the outer one, make 129. A bare 1e400 rejects the
    // whole text here, whereas numero reads the string "1e400" as 0.
    const Caso casos[] = {
        {"128 listas", arreglos(128), true},
        {"128 objetos", objetos, true},
        {"129 listas", arreglos(128 + 1), false},
        {"129 objetos", "[" + objetos + "]", false},
        {"100.000 listas", arreglos(100'000), false},
        {"corchetes dentro de un texto", arreglos(100, "\"" + std::string(1000, '[') + "\""), true},
        {"comilla escapada no cierra el texto", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
        {"barra escapada sí lo cierra", "[\"\\\\\"," + arreglos(128) + "]", false},
        {"número fuera de rango", "[1e400]", false},
        {"roto", "{\"a\":", false},
        {"no UTF-8", "\"\xFF\"", false},
    };
    for (const auto& c : casos) {
        if (c.valido) {
            EXPECT_NO_THROW(leerJson(c.texto)) << c.nombre;
        } else {
            EXPECT_THROW(leerJson(c.texto), ErrorFormato) << c.nombre;
        }
    }
}

TEST(Pesos, FormatoDeMontos) {
    struct Caso {
        Json entrada;
        const char* texto;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, where rounding to even would
    // give 2 and -2. The sign follows "$ " and goes away when the rounded amount is zero, as with
    // -0.4. No dot may come before the first digit, which 100 and -100000 check.
    const Caso casos[] = {
        {1234567.6, "$ 1.234.568"}, {"1000", "$ 1.000"}, {nullptr, "$ 0"},  {0.5, "$ 1"},
        {-0.5, "$ -1"},             {2.5, "$ 3"},        {-2.5, "$ -3"},    {999, "$ 999"},
        {-1234, "$ -1.234"},        {-0.4, "$ 0"},       {"12,5", "$ 0"},   {1000000, "$ 1.000.000"},
        {100, "$ 100"},             {-100000, "$ -100.000"},  {std::string(30'000, '9'), "$ 0"},
        {"1e400", "$ 0"},           {"-1e400", "$ 0"},       {"1e15", "$ 1.000.000.000.000.000"},
    };
    for (const auto& c : casos) EXPECT_EQ(pesos(c.entrada), QString::fromUtf8(c.texto)) << c.entrada.dump();
}

TEST(Objetos, ListasDeObjetos) {
    EXPECT_TRUE(objetos(nullptr).empty());
    EXPECT_TRUE(objetos(Json::array()).empty());
    const auto lista = objetos(Json::parse(R"([{"a":1},{"b":2}])"));
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[1]["b"], 2);
    // One element that is not an object rejects the whole list; it is not skipped.
    EXPECT_THROW(objetos(Json::parse(R"([{"a":1},3])")), ErrorTipo);
    // Only null stands for an empty list; a lone object is an error, even an empty one.
    EXPECT_THROW(objetos(Json::object()), ErrorTipo);
    EXPECT_THROW(objetos("x"), ErrorTipo);
}

TEST(TextoNumero, SinExponenteNiNull) {
    struct Caso {
        Json valor;
        const char* texto;
    };
    // Whole decimals lose their ".0", small ones are written out in full, so 1.5e-7 becomes
    // 0.00000015, and negative zero loses its sign. The largest unsigned value must keep every
    // digit, which a detour through double would not.
    const Caso casos[] = {
        {12, "12"}, {-3, "-3"}, {0.1, "0.1"}, {1990.0, "1990"}, {1e20, "100000000000000000000"},
        {1.5e-7, "0.00000015"}, {std::uint64_t(18446744073709551615ull), "18446744073709551615"}, {-0.0, "0"},
    };
    for (const auto& c : casos) EXPECT_EQ(textoNumero(c.valor), c.texto) << c.valor.dump();
    // A text gives an empty result even when it holds digits.
    EXPECT_EQ(textoNumero("12"), "");
}

// The whole part of a value and the half-away rounding, each saturating at
// the 64-bit bounds; decimals between 9.2e18 and 2^63 convert exactly.
TEST(Entero, TruncadoYRedondeado) {
    constexpr std::int64_t mayor = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t menor = std::numeric_limits<std::int64_t>::min();
    struct Caso {
        Json valor;
        std::int64_t truncado, redondeado;
    };
    // -9223372036854775807 - 1 is spelled that way because the positive literal
    // 9223372036854775808 does not fit in a signed 64-bit integer. As a decimal that number is
    // 2^63, one past the maximum, and must saturate instead of being cast. "1e400" gives 0, not
    // the maximum, because reading it as a number already yields 0. A double holds 1e15 + 0.5
    // exactly, so truncating and rounding differ by one.
    const Caso casos[] = {
        {7, 7, 7},
        {-7, -7, -7},
        {2.5, 2, 3},
        {-2.5, -2, -3},
        {2.4, 2, 2},
        {-0.6, 0, -1},
        {"12.5", 12, 13},
        {"abc", 0, 0},
        {nullptr, 0, 0},
        {true, 0, 0},
        {std::uint64_t(18446744073709551615ull), mayor, mayor},
        {9223372036854775807, mayor, mayor},
        {-9223372036854775807 - 1, menor, menor},
        {9.21e18, 9210000000000000000, 9210000000000000000},
        {-9.21e18, -9210000000000000000, -9210000000000000000},
        {9223372036854775808.0, mayor, mayor},
        {-9223372036854775808.0, menor, menor},
        {1e30, mayor, mayor},
        {-1e30, menor, menor},
        {"1e400", 0, 0},
        {1e15 + 0.5, 1000000000000000, 1000000000000001},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(enteroTruncado(c.valor), c.truncado) << c.valor.dump();
        EXPECT_EQ(enteroRedondeado(c.valor), c.redondeado) << c.valor.dump();
    }
}

TEST(Entero, OperacionesSaturadas) {
    constexpr std::int64_t mayor = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t menor = std::numeric_limits<std::int64_t>::min();
    struct Caso {
        std::int64_t a, b, suma, resta, producto;
    };
    // The bounds are not symmetrical: menor times -1 would be 2^63 and saturates to mayor, while
    // mayor times -1 fits. For the same reason 0 minus menor gives mayor. Opposite bounds add up
    // to -1 without saturating, and 4,000,000,000 squared is 1.6e19, above the limit of about
    // 9.22e18.
    const Caso casos[] = {
        {2, 3, 5, -1, 6},
        {-2, 3, 1, -5, -6},
        {mayor, 1, mayor, mayor - 1, mayor},
        {menor, -1, menor, menor + 1, mayor},
        {menor, 1, menor + 1, menor, menor},
        {mayor, -1, mayor - 1, mayor, -mayor},
        {0, menor, menor, mayor, 0},
        {mayor, mayor, mayor, 0, mayor},
        {menor, mayor, -1, menor, menor},
        {4'000'000'000, 4'000'000'000, 8'000'000'000, 0, mayor},
        {-4'000'000'000, 4'000'000'000, 0, -8'000'000'000, menor},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(sumarSaturado(c.a, c.b), c.suma);
        EXPECT_EQ(restarSaturado(c.a, c.b), c.resta);
        EXPECT_EQ(multiplicarSaturado(c.a, c.b), c.producto);
    }
    // Differences of values read as numbers stay exact integers while they fit.
    EXPECT_EQ(restaNumeros(5000, "3000"), Json(2000));
    EXPECT_TRUE(restaNumeros(5000, "3000").is_number_integer());
    EXPECT_EQ(restaNumeros(10.5, 3), Json(7.5));
    EXPECT_EQ(restaNumeros(menor, 1), Json(double(menor) - 1.0));
    // Near -2^63 a double cannot show a difference of 1, so the equality above would also hold for
    // the integer menor. Only this check proves that the result turned into a decimal.
    EXPECT_TRUE(restaNumeros(menor, 1).is_number_float());
    EXPECT_EQ(restaNumeros(std::uint64_t(1), 1), Json(0.0));
}

// Fields of back-office records: null and missing read as empty text (or
// none), flags count only when exactly true.
TEST(Campos, TextoYBandera) {
    const Json r = Json::parse(R"({"s":"hola","n":12,"d":0.5,"o":{"a":1},"nulo":null,"si":true,"uno":1,"txt":"true"})");
    EXPECT_EQ(textoCampo(miembro(r, "s")), QStringLiteral("hola"));
    EXPECT_EQ(textoCampo(miembro(r, "n")), QStringLiteral("12"));
    EXPECT_EQ(textoCampo(miembro(r, "d")), QStringLiteral("0.5"));
    // An object is given as its compact JSON text.
    EXPECT_EQ(textoCampo(miembro(r, "o")), QStringLiteral(R"({"a":1})"));
    EXPECT_EQ(textoCampo(miembro(r, "nulo")), QString());
    EXPECT_EQ(textoCampo(miembro(r, "falta")), QString());
    EXPECT_EQ(textoMiembro(r, "n"), std::optional<QString>(QStringLiteral("12")));
    EXPECT_EQ(textoMiembro(r, "s"), std::optional<QString>(QStringLiteral("hola")));
    // textoMiembro keeps "no value" apart from an empty text, which textoCampo does not.
    EXPECT_EQ(textoMiembro(r, "nulo"), std::nullopt);
    EXPECT_EQ(textoMiembro(r, "falta"), std::nullopt);
    // Asking something that is not an object for a member gives none and does not throw.
    EXPECT_EQ(textoMiembro(Json::array(), "s"), std::nullopt);
    EXPECT_TRUE(bandera(r, "si"));
    for (const char* clave : {"uno", "txt", "nulo", "falta"}) EXPECT_FALSE(bandera(r, clave)) << clave;
    EXPECT_FALSE(bandera(Json(true), "si"));
}

TEST(LeerJson, ProfundidadAcotada) {
    const auto anidado = [](int n) { return std::string(std::size_t(n), '[') + std::string(std::size_t(n), ']'); };
    EXPECT_NO_THROW(leerJson(anidado(128)));
    EXPECT_THROW(leerJson(anidado(128 + 1)), ErrorFormato);
    // The brackets are balanced, so it is the depth that fails here; in the next line it is the
    // syntax. Both raise the same error type.
    EXPECT_THROW(leerJson("{\"a\":" + anidado(100000) + "}"), ErrorFormato);
    EXPECT_THROW(leerJson("{\"a\":"), ErrorFormato);
    EXPECT_EQ(leerJson("{\"a\":[1,{\"b\":2}]}")["a"][1]["b"], 2);
}

TEST(Codificacion, FormularioYSegmento) {
    // A space becomes "+", so a real plus sign has to be written as %2B. Letters outside ASCII are
    // encoded by their UTF-8 bytes, two for é.
    EXPECT_EQ(codificarFormulario(QStringLiteral("a b+c&d=é/?")), "a+b%2Bc%26d%3D%C3%A9%2F%3F");
    EXPECT_EQ(consulta({{QStringLiteral("codigo"), QStringLiteral("78 0+1")}, {QStringLiteral("q"), QStringLiteral("café")}}),
              "codigo=78+0%2B1&q=caf%C3%A9");
    EXPECT_EQ(decodificarFormulario("a+b%2Bc%C3%A9"), QStringLiteral("a b+cé"));
    // Pairs keep their order, and neither an empty value nor a name without "=" is dropped, hence
    // four.
    const auto pares = leerConsulta("q=caf%C3%A9+con+leche&x=%2B&vacio=&solo");
    ASSERT_EQ(pares.size(), 4u);
    EXPECT_EQ(pares[0].second, QStringLiteral("café con leche"));
    EXPECT_EQ(pares[1].second, QStringLiteral("+"));
    EXPECT_EQ(pares[3].first, QStringLiteral("solo"));

    EXPECT_EQ(segmento(QStringLiteral("abc-123")), "abc-123");
    // The slash is encoded so that a value stays a single path segment.
    EXPECT_EQ(segmento(QStringLiteral("a/b")), "a%2Fb");
    // A segment made only of dots would be a relative step in a URL, so its dots are encoded; the
    // one in "a.b" is ordinary text and stays.
    EXPECT_EQ(segmento(QStringLiteral("..")), "%2E%2E");
    EXPECT_EQ(segmento(QStringLiteral(".")), "%2E");
    EXPECT_EQ(segmento(QStringLiteral("a.b")), "a.b");
    EXPECT_EQ(segmento(QStringLiteral("x?y#z%")), "x%3Fy%23z%25");
}

TEST(RelojPrueba, DisparaEnOrdenYCancela) {
    RelojPrueba reloj;
    std::vector<int> orden;
    // The timers are set out of order, so the numbers pushed show that they fire by due time. The
    // handles have to be kept, since destroying one cancels its timer.
    auto a = reloj.programar(Milisegundos(300), [&] { orden.push_back(3); });
    auto b = reloj.programar(Milisegundos(100), [&] { orden.push_back(1); });
    auto c = reloj.programar(Milisegundos(200), [&] { orden.push_back(2); });
    auto d = reloj.programar(Milisegundos(150), [&] { orden.push_back(99); });
    d->cancelar();
    // At 199 ms only the timer for 100 has fired: the one for 150 was cancelled and the one for
    // 200 is still waiting.
    reloj.avanzar(Milisegundos(199));
    EXPECT_EQ(orden, (std::vector<int>{1}));
    EXPECT_TRUE(c->activo());
    // Reaching the due time exactly is enough to fire.
    reloj.avanzar(Milisegundos(1));
    EXPECT_EQ(orden, (std::vector<int>{1, 2}));
    a.reset();  // destroying a timer cancels it
    reloj.avanzar(Milisegundos(1000));
    EXPECT_EQ(orden, (std::vector<int>{1, 2}));
    // Fired, cancelled and destroyed timers no longer count as pending.
    EXPECT_EQ(reloj.pendientes(), 0);
}
