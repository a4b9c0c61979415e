/*
 * Checks a sale from building its lines to pricing, sending, saving and reading them back. Lines
 * enter through agregar or leer, importe prices one line under the sale's discount, and total adds
 * those amounts up. preparar and guardar turn the same lines into JSON, and leer rebuilds a sale
 * from what guardar wrote. Many expectations compare the dumped text, so key order and the way
 * numbers are written count as part of the format. The tests share constants, helpers and one
 * example sale, but each builds its own sales, so they can run in any order.
 */
#include "nucleo/errores.h"
#include "nucleo/json.h"
#include "venta/venta.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <limits>
#include <optional>
#include <set>

using namespace quindora;

namespace {

// The highest amount a line or a total can reach, and also the highest count of millionths in a
// quantity.
constexpr std::int64_t maximo = std::numeric_limits<std::int64_t>::max();
// Expected only for a quantity read from a huge negative number; line amounts stop at 0 and do not
// come near it.
constexpr std::int64_t minimo = std::numeric_limits<std::int64_t>::min();

Json j(const char* texto) { return Json::parse(texto); }

// Quantities in line order, so comparing the result with a list checks both how many lines exist
// and how much each one holds.
std::vector<Json> cantidades(const Venta& v) {
    std::vector<Json> r;
    for (const auto& l : v.lineas) r.push_back(l["cantidad"]);
    return r;
}

}  // namespace

// The surcharge joins the unit price before the discount, and the quantity multiplies last: (1000
// + 500) less 10 % is 1350, times 2 gives 2700. Only the final amount is rounded to a whole
// number, with halves going up, so 499.5 becomes 500.
TEST(ImporteVenta, TablaDeLineas) {
    // One row is a line and a discount as JSON text, so numbers, numeric text, nulls and absent
    // keys reach importe just as they would from stored data.
    struct Caso {
        const char* nombre;
        const char* linea;
        const char* descuento;  // nullptr: sin descuento
        // A whole amount, already rounded and held between 0 and the 64-bit maximum.
        std::int64_t esperado;
    };
    // Worked rows: 1990 less 10 % is 1791, times 3 is 5373. Half of 0.0003 is 0.00015, rounded per
    // unit to 0.0002, and 100000 of them make 20, where rounding only at the end would give 15.
    // 333 less 33 % is 223.11, times 3 is 669.33, so 669. A percentage of 9.5 becomes 10 before
    // use, hence 900 and not 905. A quantity of 1e30 stops at 9223372036854.775807 units, which at
    // price 1 rounds to 9223372036855.
    const Caso casos[] = {
        {"3 de 1990 con 10 %", R"({"precioUnitario":1990,"cantidad":3})", R"({"porcentaje":10,"motivo":"x"})", 5373},
        {"media unidad de 999", R"({"precioUnitario":999,"cantidad":0.5})", nullptr, 500},
        {"precio en texto", R"({"precioUnitario":"1990","cantidad":1})", nullptr, 1990},
        {"precio decimal en texto", R"({"precioUnitario":" 1990.5 ","cantidad":1})", nullptr, 1991},
        {"precio decimal", R"({"precioUnitario":1234.5678,"cantidad":2})", nullptr, 2469},
        {"décimas que no llegan a medio peso", R"({"precioUnitario":0.1,"cantidad":3})", nullptr, 0},
        {"cantidad en texto", R"({"precioUnitario":250,"cantidad":"4"})", nullptr, 1000},
        {"cantidad con seis decimales", R"({"precioUnitario":1000000,"cantidad":0.000001})", nullptr, 1},
        // The discount rounds each unit at a ten-thousandth before the quantity multiplies it.
        {"descuento redondeado por unidad", R"({"precioUnitario":0.0003,"cantidad":100000})", R"({"porcentaje":50})", 20},
        {"333 con 33 %", R"({"precioUnitario":333,"cantidad":3})", R"({"porcentaje":33})", 669},
        {"porcentaje en texto", R"({"precioUnitario":1000,"cantidad":1})", R"({"porcentaje":"10"})", 900},
        {"porcentaje decimal se redondea", R"({"precioUnitario":1000,"cantidad":1})", R"({"porcentaje":9.5})", 900},
        {"descuento sin porcentaje", R"({"precioUnitario":1000,"cantidad":1})", R"({"motivo":"x"})", 1000},
        {"recargo", R"({"precioUnitario":1000,"cantidad":2,"recargo":500})", nullptr, 3000},
        {"recargo con descuento", R"({"precioUnitario":1000,"cantidad":2,"recargo":500})", R"({"porcentaje":10})", 2700},
        {"recargo decimal se redondea", R"({"precioUnitario":100,"cantidad":1,"recargo":0.6})", nullptr, 101},
        {"recargo en texto", R"({"precioUnitario":100,"cantidad":1,"recargo":"250"})", nullptr, 350},
        {"recargo negativo", R"({"precioUnitario":1000,"cantidad":1,"recargo":-300})", nullptr, 700},
        // A line never pays the customer: below zero it is $ 0.
        {"recargo mayor que el precio", R"({"precioUnitario":1000,"cantidad":3,"recargo":-1500})", nullptr, 0},
        {"opción de -500 sobre 400", R"({"precioUnitario":400,"cantidad":1,"recargo":-500})", nullptr, 0},
        {"medio peso negativo", R"({"precioUnitario":999.5,"cantidad":1,"recargo":-1000})", nullptr, 0},
        {"cantidad negativa", R"({"precioUnitario":1000,"cantidad":-2})", nullptr, 0},
        // The percentage is held to 0–99, as the discount dialog allows.
        {"descuento de 150 %", R"({"precioUnitario":1000,"cantidad":1})", R"({"porcentaje":150})", 10},
        {"descuento negativo", R"({"precioUnitario":1000,"cantidad":1})", R"({"porcentaje":-20})", 1000},
        {"descuento de 99 %", R"({"precioUnitario":1000,"cantidad":1})", R"({"porcentaje":99})", 10},
        {"recargo negativo con descuento", R"({"precioUnitario":1000,"cantidad":1,"recargo":-300})",
         R"({"porcentaje":50})", 350},
        {"sin datos", R"({})", nullptr, 0},
        {"texto no numérico", R"({"precioUnitario":"abc","cantidad":1})", nullptr, 0},
        {"cantidad nula", R"({"precioUnitario":1000,"cantidad":null})", nullptr, 0},
        {"cantidad cero", R"({"precioUnitario":1000,"cantidad":0})", nullptr, 0},
        // Beyond 64 bits in the intermediate steps, still exact.
        {"precio por porcentaje pasa 64 bits", R"({"precioUnitario":200000000000000,"cantidad":1})",
         R"({"porcentaje":10})", 180'000'000'000'000},
        {"precio por cantidad pasa 64 bits", R"({"precioUnitario":1000000,"cantidad":1000000})", nullptr,
         1'000'000'000'000},
        {"porcentaje enorme", R"({"precioUnitario":100,"cantidad":1})", R"({"porcentaje":9223372036854775807})", 1},
        // Saturation at the 64-bit bounds.
        {"mayor entero por millón", R"({"precioUnitario":9223372036854775807,"cantidad":1000000})", nullptr, maximo},
        {"mayor sin signo", R"({"precioUnitario":18446744073709551615,"cantidad":1})", nullptr, maximo},
        {"menor entero", R"({"precioUnitario":-9223372036854775808,"cantidad":2})", nullptr, 0},
        {"precio decimal enorme", R"({"precioUnitario":1e300,"cantidad":1})", nullptr, maximo},
        {"precio enorme por cero", R"({"precioUnitario":1e300,"cantidad":0})", nullptr, 0},
        {"precio enorme en negativo", R"({"precioUnitario":1e300,"cantidad":-1})", nullptr, 0},
        {"recargo enorme", R"({"precioUnitario":1,"cantidad":1,"recargo":-1e300})", nullptr, 0},
        // A quantity saturates at the largest count of millionths.
        {"cantidad enorme", R"({"precioUnitario":1,"cantidad":1e30})", nullptr, 9'223'372'036'855},
        {"cantidad enorme por precio enorme", R"({"precioUnitario":1e300,"cantidad":1e30})", nullptr, maximo},
        {"todo enorme", R"({"precioUnitario":1e300,"cantidad":1e300})", R"({"porcentaje":1e300})", maximo},
        {"texto fuera de rango cuenta 0", R"({"precioUnitario":1,"cantidad":"1e400"})", nullptr, 0},
    };
    for (const auto& c : casos) {
        // A new sale for each row keeps one row's discount from leaking into the next.
        Venta v;
        if (c.descuento) v.descuento = j(c.descuento);
        // The line is passed in without being added to the sale, because importe takes only the
        // discount from the sale. EXPECT lets the remaining rows run after a failure, and the
        // row's name tells which one broke.
        EXPECT_EQ(v.importe(j(c.linea)), c.esperado) << c.nombre;
    }
}

TEST(ImporteVenta, TotalSumaYSatura) {
    Venta v;
    EXPECT_EQ(v.total(), 0);
    // The three lines give 5970, 499.5 rounded to 500, and 1000 - 300 = 700.
    v.lineas = {j(R"({"precioUnitario":1990,"cantidad":3})"), j(R"({"precioUnitario":999,"cantidad":0.5})"),
                j(R"({"precioUnitario":1000,"cantidad":1,"recargo":-300})")};
    EXPECT_EQ(v.total(), 5970 + 500 + 700);
    // The discount arrives after the lines and still counts, so total has to work from the current
    // state and not from amounts kept when a line was added.
    v.descuento = j(R"({"porcentaje":10,"motivo":"Cliente frecuente"})");
    // Each line is discounted and rounded before the sum: 1791 × 3 = 5373, 899.1 × 0.5 = 449.55
    // rounded to 450, and 700 less 10 % = 630.
    EXPECT_EQ(v.total(), 5373 + 450 + 630) << "el descuento se aplica a todas las líneas";

    Venta grande;
    // Both lines already sit at the 64-bit maximum, so a plain addition of the two would overflow.
    grande.lineas = {j(R"({"precioUnitario":1e300,"cantidad":1})"), j(R"({"precioUnitario":1e300,"cantidad":1})")};
    EXPECT_EQ(grande.total(), maximo) << "dos líneas saturadas no dan la vuelta";
}

// Two additions become one line when presentation, price, product version and options all match.
// Prices compare by value, even between text and number, while a version in text does not match
// the same version as a number.
TEST(AgregarVenta, UneAdicionesIdenticas) {
    const Json fila = j(R"({"id":"p1","precio":1990,"versionProducto":3,"producto":"Café","presentacion":"Chico"})");
    // Works on a copy, so every variant differs from the base row in exactly one key and the base
    // row stays as it was.
    auto con = [&](const char* clave, const Json& valor) {
        Json f = fila;
        f[clave] = valor;
        return f;
    };
    // Two options from different groups, used to show that the order of the list counts when lines
    // are compared.
    const Json a = j(R"({"id":"oa","grupoId":"g1","versionGrupo":1})");
    const Json b = j(R"({"id":"ob","grupoId":"g2","versionGrupo":1})");
    // The two arguments of agregar that decide whether a line merges; surcharge and label are the
    // same for every call in the loop.
    struct Adicion {
        Json fila;
        Json opciones;
    };
    struct Caso {
        const char* nombre;
        std::vector<Adicion> adiciones;
        // The quantity of each resulting line in order: {2} means the additions merged, {1, 1}
        // that they stayed apart.
        std::vector<Json> esperado;
    };
    // Two rows that both lack the version must still match each other, so the key is removed and
    // not set to null.
    Json sinVersion = fila;
    sinVersion.erase("versionProducto");
    // The last row adds A, B, A and expects {2, 1}: the search covers every line, not just the
    // latest, and a merge leaves the line in its original place.
    const Caso casos[] = {
        {"misma fila dos veces", {{fila, Json::array()}, {fila, Json::array()}}, {2}},
        {"precio en texto se une con número", {{con("precio", "1990"), Json::array()}, {fila, Json::array()}}, {2}},
        {"1000 es 1000.0", {{con("precio", 1000), Json::array()}, {con("precio", 1000.0), Json::array()}}, {2}},
        {"otro precio", {{fila, Json::array()}, {con("precio", 1991), Json::array()}}, {1, 1}},
        {"precio decimal distinto", {{con("precio", 1990.5), Json::array()}, {fila, Json::array()}}, {1, 1}},
        {"otra versión", {{fila, Json::array()}, {con("versionProducto", 4), Json::array()}}, {1, 1}},
        {"versión 3 es 3.0", {{fila, Json::array()}, {con("versionProducto", 3.0), Json::array()}}, {2}},
        {"versión en texto no es número", {{fila, Json::array()}, {con("versionProducto", "3"), Json::array()}}, {1, 1}},
        {"sin versión en ambas", {{sinVersion, Json::array()}, {sinVersion, Json::array()}}, {2}},
        {"otra presentación", {{fila, Json::array()}, {con("id", "p2"), Json::array()}}, {1, 1}},
        {"mismas opciones", {{fila, Json::array({a, b})}, {fila, Json::array({a, b})}}, {2}},
        {"opciones en otro orden", {{fila, Json::array({a, b})}, {fila, Json::array({b, a})}}, {1, 1}},
        {"con y sin opciones", {{fila, Json::array({a})}, {fila, Json::array()}}, {1, 1}},
        {"opciones nulas son ninguna", {{fila, Json::array()}, {fila, Json()}}, {2}},
        {"se une a la primera idéntica",
         {{fila, Json::array()}, {con("precio", 500), Json::array()}, {fila, Json::array()}},
         {2, 1}},
    };
    for (const auto& c : casos) {
        Venta v;
        for (const auto& ad : c.adiciones) v.agregar(ad.fila, ad.opciones, 0, QStringLiteral("Café · Chico"));
        EXPECT_EQ(cantidades(v), c.esperado) << c.nombre;
    }
}

TEST(AgregarVenta, LineaNuevaYUnion) {
    // The row holds more than a line needs. Its price is text and must be stored as the number
    // 1990, while base, codigo, sku and the null imagenId must not reach the snapshot.
    const Json fila = j(R"({"id":"p-cafe","productoId":"c-1","producto":"Café","presentacion":"Grande","precio":"1990",
        "versionProducto":3,"base":1,"codigo":"780","sku":"CAF","conModificadores":true,"imagenId":null})");
    const Json opciones = j(R"([{"id":"o-avena","grupoId":"g-leche","versionGrupo":2}])");
    Venta v;
    v.agregar(fila, opciones, 500, QStringLiteral("Café · Grande · Leche avena"));
    ASSERT_EQ(v.lineas.size(), 1u);
    // Comparing the whole text fixes the key order, the number types and the absence of extra keys
    // in one step.
    EXPECT_EQ(v.lineas[0].dump(),
              R"({"presentacionId":"p-cafe","precioUnitario":1990,"versionProducto":3,"cantidad":1,)"
              R"("opciones":[{"id":"o-avena","grupoId":"g-leche","versionGrupo":2}],)"
              R"("etiqueta":"Café · Grande · Leche avena","recargo":500,)"
              R"("articulo":{"productoId":"c-1","producto":"Café","presentacion":"Grande","conModificadores":true}})");

    // The merged line keeps its own label and surcharge.
    v.agregar(fila, opciones, 0, QStringLiteral("Otra"));
    // The second call brought a surcharge of 0 against the stored 500 and still merged, so the
    // surcharge is not part of what identifies a line.
    ASSERT_EQ(v.lineas.size(), 1u);
    EXPECT_EQ(v.lineas[0]["cantidad"], 2);
    EXPECT_EQ(v.lineas[0]["etiqueta"], "Café · Grande · Leche avena");
    EXPECT_EQ(v.lineas[0]["recargo"], 500);

    // Without options the key is absent; a row without snapshot keys gives an empty snapshot.
    Venta sola;
    // The smallest useful row: id, price and version, with none of the keys that the snapshot
    // copies.
    sola.agregar(j(R"({"id":"x","precio":10,"versionProducto":1})"), Json::array(), 0, QStringLiteral("X"));
    EXPECT_EQ(sola.lineas[0].dump(),
              R"({"presentacionId":"x","precioUnitario":10,"versionProducto":1,"cantidad":1,)"
              R"("etiqueta":"X","recargo":0,"articulo":{}})");
}

TEST(AgregarVenta, LineasLeidasSeUnen) {
    // A line after a modifier edit carries an empty "opciones"; quantities may be decimals or text.
    Venta v = Venta::leer(j(R"({"id":"v","lineas":[
        {"presentacionId":"p","precioUnitario":1000.0,"versionProducto":1,"cantidad":1.5,"opciones":[]},
        {"presentacionId":"q","precioUnitario":10,"versionProducto":1,"cantidad":"2"}]})"));
    // The stored line has 1000.0 and an empty options list, the row has 1000 and no options; both
    // differences must be ignored for the merge.
    v.agregar(j(R"({"id":"p","precio":1000,"versionProducto":1})"), Json::array(), 0, QStringLiteral("P"));
    v.agregar(j(R"({"id":"q","precio":"10","versionProducto":1})"), Json::array(), 0, QStringLiteral("Q"));
    ASSERT_EQ(v.lineas.size(), 2u);
    // 1.5 plus 1 stays a decimal, and the text "2" plus 1 is written back as the number 3, without
    // quotes.
    EXPECT_EQ(v.lineas[0]["cantidad"].dump(), "2.5");
    EXPECT_EQ(v.lineas[1]["cantidad"].dump(), "3");

    // This many units cannot be counted in millionths within 64 bits, so the quantity is already
    // at its ceiling before agregar adds one more.
    Venta tope = Venta::leer(j(R"({"id":"v","lineas":[
        {"presentacionId":"p","precioUnitario":1,"versionProducto":1,"cantidad":9223372036854775807}]})"));
    tope.agregar(j(R"({"id":"p","precio":1,"versionProducto":1})"), Json::array(), 0, QStringLiteral("P"));
    // The bound is loose on purpose of the check: anything above 9223372036854 whole units passes,
    // while a wrapped sum would be negative and fail.
    EXPECT_GT(Cantidad::leer(tope.lineas[0]["cantidad"]).millonesimas(), 9'223'372'036'854'000'000)
        << "satura sin desbordar";
}

// Quantities are counted in millionths: what is typed is what is stored and
// sent, whatever binary fractions would make of it.
TEST(CantidadVenta, SumaEnMillonesimasYTextoConSeisDecimales) {
    struct Caso {
        const char* nombre;
        // Held as JSON and not as a number so that text, null and non-numeric values can be
        // operands too.
        Json a;
        Json b;
        const char* texto;  // of a + b, also the JSON text
    };
    // Each operand is rounded to six decimals when read, so 1.0000005 becomes 1.000001 and
    // 0.0000004 becomes 0. Trailing zeros are dropped from the result: 0.5 + 1.5 is written 2, not
    // 2.0, and -0.25 + 0.05 is written -0.2.
    const Caso casos[] = {
        {"0,080758 y uno más", 0.080758, 1, "1.080758"},
        {"0.1 + 0.2", 0.1, 0.2, "0.3"},
        {"enteros siguen enteros", 2, 3, "5"},
        {"decimales que suman un entero", 0.5, 1.5, "2"},
        {"texto numérico", "1.25", " 2 ", "3.25"},
        {"séptimo decimal redondea", 1.0000005, 0, "1.000001"},
        {"bajo una millonésima es cero", 0.0000004, 0, "0"},
        {"no numérico cuenta cero", "abc", Json(), "0"},
        {"tope de la caja y uno más", 999'999'999'999, 1, "1000000000000"},
        {"negativo", -0.25, 0.05, "-0.2"},
    };
    for (const auto& c : casos) {
        const Cantidad suma = Cantidad::leer(c.a) + Cantidad::leer(c.b);
        EXPECT_EQ(suma.texto(), c.texto) << c.nombre;
        EXPECT_EQ(suma.json().dump(), c.texto) << c.nombre;
        // Writing and reading again must lose nothing, or a quantity would drift each time a sale
        // is saved and loaded.
        EXPECT_EQ(Cantidad::leer(suma.json()), suma) << c.nombre << ": se lee igual";
    }
    // One unit is a million millionths, so adding it at the ceiling would overflow if the sum did
    // not saturate.
    const Cantidad tope = Cantidad::desdeMillonesimas(maximo);
    EXPECT_EQ((tope + Cantidad::unidades(1)).millonesimas(), maximo);
    EXPECT_EQ(Cantidad::leer(1e300).millonesimas(), maximo);
    // Quantities keep their sign and saturate at both ends; the floor at 0 belongs to importe.
    EXPECT_EQ(Cantidad::leer(-1e300).millonesimas(), minimo);

    // Adding the same product again uses the same adder.
    Venta v = Venta::leer(j(R"({"id":"v","lineas":[
        {"presentacionId":"p","precioUnitario":1000,"versionProducto":1,"cantidad":0.080758}]})"));
    v.agregar(j(R"({"id":"p","precio":1000,"versionProducto":1})"), Json::array(), 0, QStringLiteral("P"));
    EXPECT_EQ(v.lineas[0]["cantidad"].dump(), "1.080758");
    // In binary floating point this sum can show up as 1.0807579 followed by more digits; the text
    // that is sent must not contain it.
    EXPECT_EQ(v.preparar(QStringLiteral("t")).dump().find("1.0807579"), std::string::npos);
    // 1000 × 1.080758 = 1080.758, which rounds to 1081.
    EXPECT_EQ(v.importe(v.lineas[0]), 1081);
}

// A line's key survives what an edit or a scan changes (quantity, label,
// surcharge) and tells apart lines that are otherwise the same.
TEST(ClavesVenta, EstablesYDistintas) {
    // The first two lines have the same identity, since 1000 equals 1000.0 and neither has
    // options, so their keys must differ by something beyond identity. The third differs by its
    // options and the fourth by its presentation.
    Venta v = Venta::leer(j(R"({"id":"v","lineas":[
        {"presentacionId":"p","precioUnitario":1000,"versionProducto":1,"cantidad":1},
        {"presentacionId":"p","precioUnitario":1000.0,"versionProducto":1,"cantidad":2},
        {"presentacionId":"p","precioUnitario":1000,"versionProducto":1,"cantidad":1,"opciones":[{"id":"o"}]},
        {"presentacionId":"q","precioUnitario":1000,"versionProducto":1,"cantidad":1}]})"));
    const auto claves = v.claves();
    ASSERT_EQ(claves.size(), 4u);
    EXPECT_EQ(std::set<QString>(claves.begin(), claves.end()).size(), 4u) << "todas distintas";
    for (std::size_t i = 0; i < claves.size(); ++i) {
        // clave and claves must agree on every line, and posicion must undo them, so a caller can
        // hold a key and find its line again later.
        EXPECT_EQ(v.clave(i), claves[i]);
        EXPECT_EQ(v.posicion(claves[i]), std::optional<std::size_t>(i));
    }
    v.lineas[0]["cantidad"] = 7;
    v.lineas[0]["etiqueta"] = "otra";
    v.lineas[0]["recargo"] = 300;
    EXPECT_EQ(v.claves(), claves);
    // Removing the last line leaves the positions of the others alone, and its old key must then
    // find nothing instead of some neighbouring line.
    v.lineas.erase(v.lineas.begin() + 3);
    EXPECT_FALSE(v.posicion(claves[3]).has_value());
    EXPECT_TRUE(Venta::mismaIdentidad(v.lineas[0], v.lineas[1])) << "1000 es 1000.0";
    EXPECT_FALSE(Venta::mismaIdentidad(v.lineas[0], v.lineas[2]));
}

TEST(AgregarVenta, RechazaArgumentosQueNoSonMapasNiListas) {
    Venta v;
    try {
        // FAIL ends the test at once, so it is reached only if agregar accepts the bad argument
        // without throwing.
        v.agregar(Json::array(), Json::array(), 0, {});
        FAIL() << "una fila que no es mapa";
    } catch (const ErrorTipo& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("La fila del catálogo debe ser un objeto."));
    }
    try {
        // The row is a valid object here, which leaves the options as the only cause of the error.
        v.agregar(j(R"({"id":"p"})"), j(R"({"id":"o"})"), 0, {});
        FAIL() << "opciones que no son lista";
    } catch (const ErrorTipo& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("Las opciones deben ser una lista."));
    }
    // Both calls must throw before touching the sale, so that a rejected addition leaves no
    // half-built line behind.
    EXPECT_TRUE(v.lineas.empty());
}

namespace {

// Shared by the tests of the sent and saved forms. It covers an appointment, a discount, a
// reference, a line with options and surcharge, and a decimal price. A change here also changes
// lineasEnviadas and the totals expected below.
Venta ventaDeEjemplo() {
    Venta v({.id = QStringLiteral("v-1"),
             .atencionBellezaId = QStringLiteral("cita-9"),
             .descuento = j(R"({"porcentaje":10,"motivo":"Cliente frecuente"})"),
             .referencia = QStringLiteral("Mesa ventana")});
    v.agregar(j(R"({"id":"p-cafe","productoId":"c-1","producto":"Café","presentacion":"Grande","precio":"1990",
                   "versionProducto":3,"conModificadores":true,"imagenId":null})"),
              j(R"([{"id":"o-avena","grupoId":"g-leche","versionGrupo":2}])"), 500,
              QStringLiteral("Café · Grande · Leche avena"));
    const Json pan = j(R"({"id":"p-pan","productoId":"c-2","producto":"Pan","presentacion":"Unidad","precio":450.5,
                          "versionProducto":1,"imagenId":"img-7"})");
    v.agregar(pan, Json::array(), 0, QStringLiteral("Pan · Unidad"));
    // The same row again merges into the previous line, so the sale ends with two lines and the
    // second has quantity 2.
    v.agregar(pan, Json::array(), 0, QStringLiteral("Pan · Unidad"));
    return v;
}

// The lines of ventaDeEjemplo as they leave the till: etiqueta, recargo and articulo are local
// keys and are left out. Both the sent and the saved text embed this piece, so the two forms must
// write lines identically.
const char* const lineasEnviadas =
    R"("lineas":[{"presentacionId":"p-cafe","precioUnitario":1990,"versionProducto":3,"cantidad":1,)"
    R"("opciones":[{"id":"o-avena","grupoId":"g-leche","versionGrupo":2}]},)"
    R"({"presentacionId":"p-pan","precioUnitario":450.5,"versionProducto":1,"cantidad":2}])";

}  // namespace

TEST(FormasVenta, PrepararTextoExacto) {
    const Venta v = ventaDeEjemplo();
    // (1990 + 500) less 10 % is 2241. 450.5 less 10 % is 405.45, times 2 is 810.9, so 811.
    EXPECT_EQ(v.total(), 2241 + 811);
    // The payment covers the total exactly, 2241 + 811 = 3052, and 5000 is what was handed over.
    const Json pagos = j(R"([{"formaPagoId":"m-1","importe":3052,"recibido":5000}])");
    EXPECT_EQ(v.preparar(QStringLiteral("t-1"), pagos).dump(),
              std::string(R"({"id":"v-1","turnoId":"t-1","atencionBellezaId":"cita-9",)"
                          R"("descuento":{"porcentaje":10,"motivo":"Cliente frecuente"},)"
                          R"("pagos":[{"formaPagoId":"m-1","importe":3052,"recibido":5000}],)") +
                  lineasEnviadas + "}");
    // With no payments argument the key is missing altogether, which differs from the empty list
    // checked next.
    EXPECT_EQ(v.preparar(QStringLiteral("t-1")).dump(),
              std::string(R"({"id":"v-1","turnoId":"t-1","atencionBellezaId":"cita-9",)"
                          R"("descuento":{"porcentaje":10,"motivo":"Cliente frecuente"},)") +
                  lineasEnviadas + "}");
    // An empty list of payments was given, so it is sent.
    EXPECT_EQ(v.preparar(QStringLiteral("t"), Json::array()).at("pagos"), Json::array());
    // The sale keeps its local keys.
    EXPECT_TRUE(v.lineas[0].contains("etiqueta"));

    // Appointment and discount vanish when unset, but the lines are written even when there are
    // none.
    const Venta vacia({.id = QStringLiteral("v-0")});
    EXPECT_EQ(vacia.preparar(QStringLiteral("t-1")).dump(), R"({"id":"v-0","turnoId":"t-1","lineas":[]})");
}

TEST(FormasVenta, GuardarTextoExacto) {
    // The saved form is the sent one plus what it leaves out, moved into separate lists. catalogo,
    // etiquetas and recargos run parallel to lineas, so entry i of each belongs to line i and all
    // must have the same length. The coffee's null image is omitted from its snapshot, while the
    // bread's is kept.
    EXPECT_EQ(ventaDeEjemplo().guardar(QStringLiteral("t-1")).dump(),
              std::string(R"({"id":"v-1","turnoId":"t-1","atencionBellezaId":"cita-9",)"
                          R"("descuento":{"porcentaje":10,"motivo":"Cliente frecuente"},)") +
                  lineasEnviadas +
                  R"(,"formaPagoId":null,)"
                  R"("catalogo":[{"productoId":"c-1","producto":"Café","presentacion":"Grande","conModificadores":true},)"
                  R"({"productoId":"c-2","producto":"Pan","presentacion":"Unidad","imagenId":"img-7"}],)"
                  R"("referencia":"Mesa ventana","etiquetas":["Café · Grande · Leche avena","Pan · Unidad"],)"
                  R"("recargos":[500,0]})");
    const Venta vacia({.id = QStringLiteral("v-0")});
    EXPECT_EQ(vacia.guardar(QStringLiteral("t-1")).dump(),
              R"({"id":"v-0","turnoId":"t-1","lineas":[],"formaPagoId":null,"catalogo":[],"referencia":"",)"
              R"("etiquetas":[],"recargos":[]})");
}

TEST(FormasVenta, GuardarYLeerDevuelvenLaMismaVenta) {
    Venta original = ventaDeEjemplo();
    // A line added without a snapshot (built by hand) comes back with an empty one.
    original.lineas.push_back(
        j(R"({"presentacionId":"p-x","precioUnitario":100,"versionProducto":1,"cantidad":1,"etiqueta":"X","recargo":0})"));
    const VentaGuardada guardada = original.guardar(QStringLiteral("t-1"));
    // Through its text, as the keychain keeps it.
    const Venta leida = Venta::leer(j(guardada.dump().c_str()));

    EXPECT_EQ(leida.id, QStringLiteral("v-1"));
    EXPECT_EQ(leida.atencionBellezaId, std::optional<QString>(QStringLiteral("cita-9")));
    EXPECT_EQ(leida.descuento, std::optional<Json>(j(R"({"porcentaje":10,"motivo":"Cliente frecuente"})")));
    EXPECT_EQ(leida.referencia, QStringLiteral("Mesa ventana"));
    ASSERT_EQ(leida.lineas.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // articulo is not in this list because the third line gains an empty one on reading; it is
        // checked separately below.
        for (const char* clave : {"presentacionId", "precioUnitario", "versionProducto", "cantidad", "opciones",
                                  "etiqueta", "recargo"}) {
            // Presence is compared before value, since opciones exists only on the first line and
            // must not appear on the others.
            EXPECT_EQ(leida.lineas[i].contains(clave), original.lineas[i].contains(clave)) << i << clave;
            if (original.lineas[i].contains(clave)) EXPECT_EQ(leida.lineas[i][clave], original.lineas[i][clave]) << i << clave;
        }
        EXPECT_EQ(leida.importe(leida.lineas[i]), original.importe(original.lineas[i])) << i;
    }
    EXPECT_EQ(leida.lineas[0]["articulo"], original.lineas[0]["articulo"]);
    EXPECT_EQ(leida.lineas[1]["articulo"], original.lineas[1]["articulo"]);
    EXPECT_EQ(leida.lineas[2]["articulo"], Json::object());
    EXPECT_EQ(leida.total(), original.total());
    // Saving again yields the same text even though the third line now has an articulo, because a
    // missing snapshot and an empty one are both saved as {}.
    EXPECT_EQ(leida.guardar(QStringLiteral("t-1")).dump(), guardada.dump()) << "byte a byte";

    // A sale without appointment, discount or reference stays without them.
    const Venta simple = Venta::leer(Venta({.id = QStringLiteral("s")}).guardar(QStringLiteral("t")));
    EXPECT_EQ(simple.id, QStringLiteral("s"));
    EXPECT_FALSE(simple.atencionBellezaId.has_value());
    EXPECT_FALSE(simple.descuento.has_value());
    // An unset reference is saved as "" and read back as an empty string; Qt treats null and empty
    // strings as equal.
    EXPECT_EQ(simple.referencia, QString());
    EXPECT_TRUE(simple.lineas.empty());
}

TEST(FormasVenta, LeerSinListasLocales) {
    // As the back office may keep a draft: no "etiquetas", "recargos" or "catalogo".
    const Venta v = Venta::leer(j(R"({"id":"b-1","turnoId":"t-1","lineas":[
        {"presentacionId":"p","precioUnitario":100,"versionProducto":1,"cantidad":2,"etiqueta":"Propia","recargo":50},
        {"presentacionId":"q","precioUnitario":10,"versionProducto":1,"cantidad":1}]})"));
    ASSERT_EQ(v.lineas.size(), 2u);
    EXPECT_EQ(v.lineas[0].dump(),
              R"({"presentacionId":"p","precioUnitario":100,"versionProducto":1,"cantidad":2,"etiqueta":"Propia","recargo":50})");
    EXPECT_EQ(v.lineas[1].dump(),
              R"({"presentacionId":"q","precioUnitario":10,"versionProducto":1,"cantidad":1,"etiqueta":null,"recargo":0})");
    // The line's own surcharge counts in the price: (100 + 50) × 2 = 300, plus 10 for the other
    // line.
    EXPECT_EQ(v.total(), 300 + 10);
    EXPECT_EQ(v.referencia, QString());

    // Shorter lists: the rest of the lines use their own values.
    const Venta parcial = Venta::leer(j(R"({"id":"b-2","lineas":[
        {"presentacionId":"p","cantidad":1,"etiqueta":"Propia","recargo":7},
        {"presentacionId":"q","cantidad":1,"etiqueta":"Otra","recargo":8}],
        "catalogo":[{"producto":"P"}],"etiquetas":["Guardada"],"recargos":[5]})"));
    EXPECT_EQ(parcial.lineas[0].dump(),
              R"({"presentacionId":"p","cantidad":1,"etiqueta":"Guardada","recargo":5,"articulo":{"producto":"P"}})");
    EXPECT_EQ(parcial.lineas[1].dump(), R"({"presentacionId":"q","cantidad":1,"etiqueta":"Otra","recargo":8})");
}

TEST(FormasVenta, LeerToleraValoresNulosYReferenciasNoTexto) {
    struct Caso {
        const char* guardada;
        QString referencia;
        bool conAtencion;
        bool conDescuento;
    };
    // A null counts as an absent key for everything but the id. A reference that is a number or
    // boolean is turned into its JSON text, and an empty discount object still counts as a
    // discount.
    const Caso casos[] = {
        {R"({"id":"a","referencia":null,"atencionBellezaId":null,"descuento":null,"etiquetas":null,"recargos":null,
             "catalogo":null,"lineas":null})",
         QString(), false, false},
        {R"({"id":"a","referencia":12})", QStringLiteral("12"), false, false},
        {R"({"id":"a","referencia":1.5})", QStringLiteral("1.5"), false, false},
        {R"({"id":"a","referencia":true})", QStringLiteral("true"), false, false},
        {R"({"id":"a","referencia":"Juan","atencionBellezaId":"c","descuento":{}})", QStringLiteral("Juan"), true,
         true},
    };
    for (const auto& c : casos) {
        const Venta v = Venta::leer(j(c.guardada));
        EXPECT_EQ(v.id, QStringLiteral("a")) << c.guardada;
        EXPECT_EQ(v.referencia, c.referencia) << c.guardada;
        EXPECT_EQ(v.atencionBellezaId.has_value(), c.conAtencion) << c.guardada;
        EXPECT_EQ(v.descuento.has_value(), c.conDescuento) << c.guardada;
        EXPECT_TRUE(v.lineas.empty()) << c.guardada;
    }
}

TEST(FormasVenta, LeerFallaConErrorDeTipo) {
    struct Caso {
        const char* guardada;
        const char* mensaje;
    };
    // Null is tolerated, but a value of the wrong type is an error and is not skipped, except for
    // the reference, which accepts other simple values. The id is stricter: absent, null and
    // numeric ids all fail.
    const Caso casos[] = {
        {R"([])", "La venta guardada debe ser un objeto."},
        {R"("v-1")", "La venta guardada debe ser un objeto."},
        {R"({})", "La venta guardada no tiene un \"id\" de texto."},
        {R"({"id":null})", "La venta guardada no tiene un \"id\" de texto."},
        {R"({"id":5})", "La venta guardada no tiene un \"id\" de texto."},
        {R"({"id":"a","etiquetas":"x"})", "\"etiquetas\" debe ser una lista."},
        {R"({"id":"a","etiquetas":{}})", "\"etiquetas\" debe ser una lista."},
        {R"({"id":"a","recargos":0})", "\"recargos\" debe ser una lista."},
        {R"({"id":"a","descuento":10})", "\"descuento\" debe ser un objeto."},
        {R"({"id":"a","descuento":[]})", "\"descuento\" debe ser un objeto."},
        {R"({"id":"a","atencionBellezaId":7})", "\"atencionBellezaId\" debe ser texto."},
        {R"({"id":"a","lineas":{}})", "Se esperaba una lista de objetos"},
        {R"({"id":"a","lineas":[1]})", "Se esperaba un objeto en la lista"},
        {R"({"id":"a","catalogo":"x"})", "Se esperaba una lista de objetos"},
        {R"({"id":"a","catalogo":[null]})", "Se esperaba un objeto en la lista"},
        // The lists are checked before the id.
        {R"({"recargos":"x"})", "\"recargos\" debe ser una lista."},
    };
    for (const auto& c : casos) {
        try {
            Venta::leer(j(c.guardada));
            // Not fatal, so the remaining rows still run. An exception of another type is not
            // caught here and fails the test by itself.
            ADD_FAILURE() << "se leyó " << c.guardada;
        } catch (const ErrorTipo& e) {
            EXPECT_EQ(e.mensaje(), QString::fromUtf8(c.mensaje)) << c.guardada;
        }
    }
}

TEST(FormasVenta, LeerAcotaElDescuento) {
    struct Caso {
        const char* descuento;
        const char* leido;
    };
    // The percentage is corrected on reading, not just when pricing: 150 becomes 99, -5 becomes 0,
    // 12.6 rounds to 13 and the text "10" becomes a number. A missing percentage stays missing
    // instead of turning into 0.
    const Caso casos[] = {
        {R"({"porcentaje":150,"motivo":"abc"})", R"({"porcentaje":99,"motivo":"abc"})"},
        {R"({"porcentaje":-5,"motivo":"abc"})", R"({"porcentaje":0,"motivo":"abc"})"},
        {R"({"porcentaje":"10","motivo":"abc"})", R"({"porcentaje":10,"motivo":"abc"})"},
        {R"({"porcentaje":12.6,"motivo":"abc"})", R"({"porcentaje":13,"motivo":"abc"})"},
        {R"({"porcentaje":10,"motivo":"abc"})", R"({"porcentaje":10,"motivo":"abc"})"},
        {R"({"motivo":"abc"})", R"({"motivo":"abc"})"},
    };
    for (const auto& c : casos) {
        // The line needs its extra pair of braces to form a list holding one object, because leer
        // rejects a bare object under lineas.
        Json guardada = {{"id", "a"}, {"descuento", j(c.descuento)},
                         {"lineas", {{{"presentacionId", "p"}, {"precioUnitario", 1000}, {"cantidad", 1}}}}};
        const Venta v = Venta::leer(guardada);
        // Has to be fatal: the next check dereferences the discount.
        ASSERT_TRUE(v.descuento) << c.descuento;
        EXPECT_EQ(v.descuento->dump(), c.leido) << c.descuento;
        EXPECT_GE(v.total(), 0) << c.descuento;
    }
}

TEST(FormasVenta, ValoresPorOmision) {
    // A random version 4 UUID in lower case and without braces: the third group starts with 4 and
    // the fourth with 8, 9, a or b.
    const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const Venta a;
    const Venta b;
    EXPECT_TRUE(uuid.match(a.id).hasMatch()) << a.id.toStdString();
    // Every new sale draws its own id, so two sales started without one cannot be confused.
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.atencionBellezaId.has_value());
    EXPECT_FALSE(a.descuento.has_value());
    EXPECT_TRUE(a.lineas.empty());
    EXPECT_EQ(a.referencia, QString());
    EXPECT_EQ(a.total(), 0);
    // The generated id is the one that is sent; preparar does not create another.
    EXPECT_EQ(a.preparar(QStringLiteral("t")).dump(), R"({"id":")" + a.id.toStdString() + R"(","turnoId":"t","lineas":[]})");
}
