// The invoice steps of the payment wizard: the RUT check, the pre-check's
// issues and their pages, the customer search box and the receiver's fields.
#include "apoyo_cobro.h"

#include "dibujo_prueba.h"
#include "cobro/factura.h"
#include "nucleo/errores.h"

#include <QPushButton>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

const Json efectivo = medio("mp-efectivo", "Efectivo", true, false);

// One line with quantity 1, priced at the total, so the sale is worth exactly that amount.
Venta ventaDe(std::int64_t total) {
    DatosVenta datos;
    datos.id = QStringLiteral("venta-1");
    datos.lineas = {Json{{"presentacionId", "p1"}, {"precioUnitario", total}, {"versionProducto", 1}, {"cantidad", 1}}};
    return Venta(datos);
}

// Qt Test's keyClicks only takes ASCII.
void escribir(QWidget* w, const QString& texto) {
    // Sends one key event per UTF-16 unit with the character as its text, which is how the "ó" in
    // "Concepción" reaches the field.
    for (QChar c : texto) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The reason is a code; the screen shows it as the sentence that textoIncidencia gives.
Json incidencia(int n) { return {{"nombre", "Artículo " + std::to_string(n)}, {"motivo", "iva_sin_definir"}}; }

// Runs the wizard in a window with clicks, keys and a clock moved by hand. Tests fill incidencias,
// clientes and falloRevision, and may change them midway, because the callbacks read these members
// on each call. The usual rhythm is an action, then girar() so that the event loop handles what it
// caused, then a look at the top frame; the delayed search also needs the clock moved 250 ms
// first.
class Factura : public ::testing::Test {
protected:
    void SetUp() override {
        fijarEscalaTexto(1.0);
        temaPOS().instalar(*qApp);
    }
    // The callbacks and the wizard use this fixture's members, so routes are closed and the loop
    // is turned while those members still exist. ventana is null if the wizard was not opened.
    void TearDown() override {
        if (ventana) ventana->navegador->cerrarTodo();
        girar();
    }

    // `n` clients, then "cl" typed in the search and its 250 ms waited.
    std::shared_ptr<Corrida<Json>> buscarEntre(int n) {
        for (int i = 1; i <= n; ++i)
            clientes.push_back(Json{{"rut", std::to_string(i) + "-" + "0"}, {"nombre", "Cliente " + std::to_string(i)}});
        auto r = abrirFactura();
        // A function that returns a value cannot use ASSERT, so it returns early and the caller's
        // check of the step reports the failure.
        if (!estado() || estado()->paso() != "cliente") return r;
        auto* buscar = campo("campo-buscar-cliente")->editor();
        buscar->setFocus();
        QTest::keyClicks(buscar, "cl");
        // The search starts when the test clock passes 250 ms; girar() then lets its answer reach
        // the rows.
        reloj.avanzar(250ms);
        girar();
        return r;
    }

    // The real wizard with scripted pre-check and search; the invoice chosen
    // and confirmed, so it stands on "revision" or "cliente".
    std::shared_ptr<Corrida<Json>> abrirFactura(QSize tamano = {1024, 768}) {
        ventana = std::make_unique<Ventana>(tamano);
        // The lambda keeps `this`, not copies, so each check sees the issues set just before it.
        // The counter goes up before the throw, which means refused checks are counted too; the
        // exception travels in the Task to whoever awaits it.
        RevisarFactura revisar = [this]() -> QCoro::Task<Json> {
            ++revisiones;
            if (falloRevision) throw ErrorCaja("factura_no_disponible", 409);
            Json r = {{"incidencias", incidencias}};
            co_return r;
        };
        // Records the text and returns the whole of clientes without filtering, so which letters a
        // test types has no effect on the rows.
        BuscarClientes buscar = [this](QString texto) -> QCoro::Task<std::vector<ReceptorFactura>> {
            busquedas.push_back(texto);
            std::vector<ReceptorFactura> r = clientes;
            co_return r;
        };
        EnviarCobro enviar = [](CobroElegido, PresentarVerificacion) -> QCoro::Task<std::optional<Json>> {
            co_return std::nullopt;
        };
        // recoger starts the wizard without blocking and keeps its end in r: listo once it has
        // finished, valor with the chosen payment. The clock is passed by address, so the 250 ms
        // waits follow reloj.
        auto r = recoger<Json>(elegirCobro(&ventana->raiz, ventaDe(5000), {efectivo}, std::move(buscar),
                                           std::move(enviar), std::nullopt, std::move(revisar), &reloj,
                                           pasosFactura()));
        girar();
        clic(marcoSuperior(nav())->findChild<QWidget*>("opcion-factura"));
        girar();
        // Enter on "pago" runs the pre-check. With issues the wizard stops on "revision"; without
        // them it reaches "efectivo", where the received cash already equals the total of 5000, so
        // a second Enter goes on to "cliente".
        enter();
        if (estado() && estado()->paso() == "efectivo") enter();
        return r;
    }
    // Null when no route is open or the top one is not the wizard. It is looked up on each use, so
    // tests do not hold a pointer to a closed wizard.
    internos::EstadoCobro* estado() const {
        auto* ruta = ventana->navegador->superior();
        return ruta ? qobject_cast<internos::EstadoCobro*>(ruta->contenido()) : nullptr;
    }
    const NavegadorPOS& nav() const { return *ventana->navegador; }
    void enter() {
        tecla(ventana->raiz, Qt::Key_Return);
        girar();
    }
    // Takes just the visible labels of the top frame. text() gives the whole text even where the
    // label draws it shortened; textoEntero checks what is drawn.
    QStringList textos(const char* nombre) const {
        QStringList r;
        for (auto* l : visibles<QLabel>(marcoSuperior(nav()), QString::fromLatin1(nombre))) r << l->text();
        return r;
    }
    CampoEntradaPOS* campo(const QString& nombre) const {
        return marcoSuperior(nav())->findChild<CampoEntradaPOS*>(nombre);
    }
    void principal() {
        clic(marcoSuperior(nav())->acciones()->botonAccion());
        girar();
    }

    // Declared before ventana and thus destroyed after it, since the wizard in that window is
    // given this clock's address.
    RelojPrueba reloj;
    std::unique_ptr<Ventana> ventana;
    Json incidencias = Json::array();
    bool falloRevision = false;
    int revisiones = 0;
    std::vector<ReceptorFactura> clientes;
    QStringList busquedas;
};

}  // namespace

TEST(RutFactura, Casos) {
    const QString invalido = QString::fromUtf8(textoRutInvalido);
    // The result is the body without dots, a dash and an upper-case check digit; without a dash
    // the last character is taken as the digit. That digit comes from weights 2 to 7, repeated
    // from the right, modulo 11: for 11 the sum is 1*2 + 1*3 = 5 and 11 - 5 = 6; for 6 it is 12,
    // remainder 1, and 11 - 1 = 10 is written K. "01-9" and "0-0" have matching digits and are
    // still refused.
    const std::pair<QString, std::optional<QString>> casos[] = {
        {"1-9", "1-9"},
        {"6-k", "6-K"},
        {"6K", "6-K"},
        {"11-6", "11-6"},
        {"  1.1-6 ", "11-6"},
        {"\t11-6\t", "11-6"},
        {"76.543.210-3", "76543210-3"},
        {"76543210-3", "76543210-3"},
        {"12.345.678-5", "12345678-5"},
        {"1-8", std::nullopt},
        {"0-0", std::nullopt},
        {"01-9", std::nullopt},
        {"123456789-2", std::nullopt},    // a body of 9 digits
        {"1234567890-1", std::nullopt},   // ten
        {"66.666.666-6", std::nullopt},   // right check digit, refused all the same
        {"", std::nullopt},
        {"-", std::nullopt},
        {"K", std::nullopt},
        {"1-", std::nullopt},
        {"11-6-", "11-6"},                // dashes are removed wherever they are
        {"A1-9", std::nullopt},
        {QString::fromUtf8("１-９"), std::nullopt},  // fullwidth digits
        {QString::fromUtf8("١-٩"), std::nullopt},    // Arabic-Indic digits
        {QString::fromUtf8("1-٩"), std::nullopt},
        {QString::fromUtf8("6-ｋ"), std::nullopt},
    };
    for (const auto& [texto, esperado] : casos) {
        SCOPED_TRACE(texto.toStdString());
        if (esperado) {
            EXPECT_EQ(validarRutFactura(texto), *esperado);
        } else {
            try {
                validarRutFactura(texto);
                // Non-fatal, unlike FAIL, so the remaining rows still run.
                ADD_FAILURE() << "accepted";
            } catch (const ErrorFormato& e) {
                EXPECT_EQ(e.mensaje(), invalido);
            }
        }
    }
}

TEST(RutFactura, TextosDeIncidencias) {
    EXPECT_EQ(textoIncidencia("iva_sin_definir"), "IVA de venta por definir.");
    EXPECT_EQ(textoIncidencia("articulo_cambio"),
              "Cambió el artículo. Vuelve a agregarlo para usar su información vigente.");
    EXPECT_EQ(textoIncidencia("articulo_no_disponible"), "Este artículo ya no está disponible.");
    EXPECT_EQ(textoIncidencia("demasiadas_lineas"), "La factura admite hasta 60 líneas.");
    // A reason that is not a known code is shown as it came; null becomes empty text and a number
    // its digits.
    EXPECT_EQ(textoIncidencia("Otro texto"), "Otro texto");
    EXPECT_EQ(textoIncidencia(Json()), "");
    EXPECT_EQ(textoIncidencia(12), "12");
}

TEST_F(Factura, RevisionPaginaYAtras) {
    incidencias = Json::array({incidencia(1), incidencia(2), incidencia(3), incidencia(4)});
    auto r = abrirFactura();
    ASSERT_EQ(estado()->paso(), "revision");
    EXPECT_EQ(revisiones, 1);
    EXPECT_EQ(textos("nombre-incidencia"), (QStringList{"Artículo 1", "Artículo 2", "Artículo 3"}));
    EXPECT_EQ(textos("motivo-incidencia").value(0), "IVA de venta por definir.");
    EXPECT_EQ(textos("texto-paginas"), QStringList{"1 / 2"});
    auto* anterior = marcoSuperior(nav())->findChild<QPushButton*>("pagina-anterior");
    auto* siguiente = marcoSuperior(nav())->findChild<QPushButton*>("pagina-siguiente");
    ASSERT_TRUE(anterior && siguiente);
    EXPECT_EQ(anterior->text(), "Incidencias anteriores");
    EXPECT_FALSE(anterior->isEnabled());
    EXPECT_TRUE(siguiente->isEnabled());
    clic(siguiente);
    girar();
    EXPECT_EQ(textos("nombre-incidencia"), QStringList{"Artículo 4"});
    EXPECT_EQ(textos("texto-paginas"), QStringList{"2 / 2"});
    // The button is fetched again because the page change may have built a new one, leaving
    // siguiente dangling.
    EXPECT_FALSE(marcoSuperior(nav())->findChild<QPushButton*>("pagina-siguiente")->isEnabled());

    // "Revisar" again: fewer issues clamp the page.
    incidencias = Json::array({incidencia(9)});
    // Page 2 was on screen; a list of one row has just page 1, so the wizard falls back to it, and
    // with a single page the "n / m" text is gone.
    principal();
    EXPECT_EQ(revisiones, 2);
    ASSERT_EQ(estado()->paso(), "revision");
    EXPECT_EQ(textos("nombre-incidencia"), QStringList{"Artículo 9"});
    EXPECT_TRUE(textos("texto-paginas").isEmpty());

    // "Atrás" drops the issues and returns to the document choice.
    clic(marcoSuperior(nav())->acciones()->botonVolver());
    girar();
    EXPECT_EQ(estado()->paso(), "pago");
    EXPECT_TRUE(estado()->incidencias().empty());

    // A refused pre-check is one issue row with the refusal's text.
    falloRevision = true;
    // incidencias still holds one entry, but the throw comes before it is read. The expected text
    // is built from an equal ErrorCaja, so the test does not fix its wording.
    enter();
    ASSERT_EQ(estado()->paso(), "revision");
    EXPECT_EQ(textos("nombre-incidencia"), QStringList{"No se pudo comprobar la factura"});
    EXPECT_EQ(textos("motivo-incidencia"), QStringList{ErrorCaja("factura_no_disponible", 409).toString()});

    // Clean now: "Revisar" goes on to the next step.
    falloRevision = false;
    incidencias = Json::array();
    principal();
    EXPECT_EQ(estado()->paso(), "efectivo");
}

TEST_F(Factura, RevisionCompactaUnaPorPagina) {
    incidencias = Json::array({incidencia(1), incidencia(2), incidencia(3)});
    // At this size one issue fills a page; the wide layout would show all three with no page text.
    auto r = abrirFactura({380, 520});
    ASSERT_EQ(estado()->paso(), "revision");
    EXPECT_EQ(textos("nombre-incidencia"), QStringList{"Artículo 1"});
    EXPECT_EQ(textos("texto-paginas"), QStringList{"1 / 3"});
}

// The customer rows are on screen as soon as the search's state changes,
// before any turn of the loop: a seller never reads the last rows.
TEST_F(Factura, FilasDeClientesAlDiaAlCambiarLaBusqueda) {
    clientes = {Json{{"rut", "96.500.000-3"}, {"nombre", "Distribuidora Sur"}},
                Json{{"rut", "77.123.456-9"}, {"nombre", "Café Andino Ltda."}}};
    auto r = abrirFactura();
    ASSERT_EQ(estado()->paso(), "cliente");
    auto* buscar = campo("campo-buscar-cliente");
    ASSERT_TRUE(buscar);
    buscar->editor()->setFocus();
    QTest::keyClicks(buscar->editor(), "di");
    reloj.avanzar(250ms);
    girar();
    const auto antes = visibles<QPushButton>(marcoSuperior(nav()), "fila-cliente");
    ASSERT_EQ(antes.size(), 2);
    auto* lista = marcoSuperior(nav())->findChild<BuscarCliente*>();
    ASSERT_TRUE(lista);
    // Page 0 is the current one, yet setting it still announces a change. There is no girar()
    // before the next lookup, so the rows must be rebuilt inside the call; the old pointers are
    // then compared, not dereferenced.
    lista->estado().setPagina(0);
    const auto despues = visibles<QPushButton>(marcoSuperior(nav()), "fila-cliente");
    ASSERT_EQ(despues.size(), 2);
    EXPECT_FALSE(despues.contains(antes.front())) << "the rows were built again";
}

// A chosen customer fills every field as text; a null "giro" is empty (never
// "null") and an over-long name is flagged, not cut: "Continuar" stays put.
TEST_F(Factura, ReceptorElegidoSeValidaSinRecortar) {
    const QString largo(120, QLatin1Char('N'));
    // giro is null and comuna is absent; both have to arrive as empty fields.
    clientes = {Json{{"rut", "96.500.000-3"}, {"nombre", largo.toStdString()}, {"giro", nullptr},
                     {"direccion", "Los Carrera 55"}}};
    auto r = abrirFactura();
    ASSERT_EQ(estado()->paso(), "cliente");
    EXPECT_EQ(accion(nav()), std::optional<QString>("Ingreso manual"));
    auto* buscar = campo("campo-buscar-cliente");
    ASSERT_TRUE(buscar);
    buscar->editor()->setFocus();
    QTest::keyClicks(buscar->editor(), "di");
    // The loop turns before the clock moves: the message is up while the search still waits. After
    // the 250 ms a single search for "di" is recorded, not one per key.
    girar();
    EXPECT_EQ(textos("mensaje-busqueda"), QStringList{"Buscando…"});
    reloj.avanzar(250ms);
    girar();
    EXPECT_EQ(busquedas, QStringList{"di"});
    const auto filas = visibles<QPushButton>(marcoSuperior(nav()), "fila-cliente");
    ASSERT_EQ(filas.size(), 1);
    EXPECT_EQ(textos("rut-cliente"), QStringList{"96.500.000-3"});
    clic(filas.front());
    girar();
    ASSERT_EQ(estado()->paso(), "receptor");
    EXPECT_EQ(campo("factura-nombre")->texto(), largo) << "text set by the program is not cut";
    EXPECT_EQ(campo("factura-giro")->texto(), "");
    EXPECT_EQ(campo("factura-comuna")->texto(), "");
    principal();
    EXPECT_FALSE(r->listo) << "the receiver blocks the last step";
    EXPECT_EQ(estado()->paso(), "receptor");
    EXPECT_EQ(campo("factura-nombre")->errorMostrado(), "Usa hasta 100 caracteres.");
    EXPECT_EQ(campo("factura-giro")->errorMostrado(), "Completa este campo.");
    EXPECT_EQ(campo("factura-rut")->errorMostrado(), "");

    // Typing stops at the maximum, and deleting from over-long text works.
    auto* giro = campo("factura-giro")->editor();
    giro->setFocus();
    QTest::keyClicks(giro, QString(45, QLatin1Char('g')));
    EXPECT_EQ(giro->text().size(), 40);
    auto* nombre = campo("factura-nombre")->editor();
    nombre->setFocus();
    // end(false) moves to the end and clears any selection, so Backspace takes one character, 120
    // to 119. That is still over 100, so the "x" is refused, while replacing the whole selection
    // with a short name works.
    nombre->end(false);
    QTest::keyClick(nombre, Qt::Key_Backspace);
    EXPECT_EQ(nombre->text().size(), 119);
    QTest::keyClicks(nombre, "x");
    EXPECT_EQ(nombre->text().size(), 119) << "no growth past the maximum";
    nombre->selectAll();
    QTest::keyClicks(nombre, "Distribuidora Sur SA");
    campo("factura-comuna")->editor()->setFocus();
    escribir(campo("factura-comuna")->editor(), QStringLiteral("Concepción"));
    auto* rut = campo("factura-rut")->editor();
    rut->selectAll();
    // The body 96500000 gives 5*7 + 6*2 + 9*3 = 74, remainder 8, digit 3, so ending in 4 is wrong.
    // The second entry has the right digit with blanks around it and comes out as "96500000-3".
    QTest::keyClicks(rut, "96.500.000-4");
    girar();
    EXPECT_EQ(campo("factura-rut")->errorMostrado(), QString::fromUtf8(textoRutInvalido));
    rut->selectAll();
    QTest::keyClicks(rut, " 96.500.000-3 ");
    principal();
    // The end of the wizard arrives through the event loop, so the test turns it until listo is
    // set, and reads valor afterwards.
    ASSERT_TRUE(procesarHasta([&] { return r->listo; }));
    ASSERT_TRUE(r->valor);
    // Compared as text, so key order counts as well as the values.
    EXPECT_EQ((*r->valor)["receptorFactura"].dump(),
              R"({"rut":"96500000-3","nombre":"Distribuidora Sur SA","giro":")" + std::string(40, 'g') +
                  R"(","direccion":"Los Carrera 55","comuna":"Concepción"})");
}

// Six clients at 3 a page: two pages, the second without "Más clientes".
TEST_F(Factura, BusquedaConPaginasExactas) {
    auto r = buscarEntre(6);
    ASSERT_EQ(estado()->paso(), "cliente");
    EXPECT_EQ(textos("texto-paginas"), QStringList{"1 / 2"});
    auto* mas = marcoSuperior(nav())->findChild<QPushButton*>("pagina-siguiente");
    ASSERT_TRUE(mas);
    EXPECT_TRUE(mas->isEnabled());
    clic(mas);
    girar();
    EXPECT_EQ(textos("nombre-cliente"), (QStringList{"Cliente 4", "Cliente 5", "Cliente 6"}));
    EXPECT_EQ(textos("texto-paginas"), QStringList{"2 / 2"});
    EXPECT_FALSE(marcoSuperior(nav())->findChild<QPushButton*>("pagina-siguiente")->isEnabled());
}

// The search box on its own: paging 3 per page (1 when compact), the message
// lines, and the text kept across visits to the step.
TEST_F(Factura, BusquedaPaginaYConservaElTexto) {
    // Seven rows split 3 + 3 + 1, so two clicks reach a last page with one row.
    auto r = buscarEntre(7);
    ASSERT_EQ(estado()->paso(), "cliente");
    EXPECT_EQ(textos("nombre-cliente"), (QStringList{"Cliente 1", "Cliente 2", "Cliente 3"}));
    EXPECT_EQ(textos("texto-paginas"), QStringList{"1 / 3"});
    auto* mas = marcoSuperior(nav())->findChild<QPushButton*>("pagina-siguiente");
    EXPECT_EQ(mas->text(), "Más clientes");
    clic(mas);
    girar();
    clic(marcoSuperior(nav())->findChild<QPushButton*>("pagina-siguiente"));
    girar();
    EXPECT_EQ(textos("nombre-cliente"), QStringList{"Cliente 7"});
    EXPECT_EQ(textos("texto-paginas"), QStringList{"3 / 3"});
    EXPECT_FALSE(marcoSuperior(nav())->findChild<QPushButton*>("pagina-siguiente")->isEnabled());

    // Leaving and coming back searches the same text again.
    principal();  // "Ingreso manual"
    ASSERT_EQ(estado()->paso(), "receptor");
    clic(marcoSuperior(nav())->acciones()->botonVolver());
    girar();
    ASSERT_EQ(estado()->paso(), "cliente");
    EXPECT_EQ(campo("campo-buscar-cliente")->texto(), "cl");
    // The repeated search waits its 250 ms again, even though no key was pressed; the log then
    // holds "cl" twice.
    reloj.avanzar(250ms);
    girar();
    EXPECT_EQ(busquedas, (QStringList{"cl", "cl"}));
    EXPECT_EQ(textos("texto-paginas"), QStringList{"1 / 3"}) << "a new search starts on its first page";

    clientes.clear();
    campo("campo-buscar-cliente")->editor()->setFocus();
    QTest::keyClicks(campo("campo-buscar-cliente")->editor(), "z");
    reloj.avanzar(250ms);
    girar();
    EXPECT_EQ(textos("mensaje-busqueda"), QStringList{"Sin coincidencias."});
}

TEST_F(Factura, Capturas) {
    incidencias = Json::array({incidencia(1), {{"nombre", "Queso mantecoso"}, {"motivo", "articulo_cambio"}},
                               {{"nombre", "Pan amasado"}, {"motivo", "articulo_no_disponible"}}, incidencia(4)});
    clientes = {Json{{"rut", "76.543.210-3"}, {"nombre", "Comercial Los Aromos SpA"}},
                Json{{"rut", "77.123.456-9"}, {"nombre", "Café Andino Ltda."}}};
    auto r = abrirFactura();
    ASSERT_EQ(estado()->paso(), "revision");
    EXPECT_TRUE(textosRecortados(ventana->raiz).empty());
    guardarCaptura(ventana->raiz, "factura-revision");
    incidencias = Json::array();
    // Without issues the check leads to "efectivo", and Enter accepts the full amount and goes on
    // to "cliente".
    principal();
    enter();
    ASSERT_EQ(estado()->paso(), "cliente");
    campo("campo-buscar-cliente")->editor()->setFocus();
    QTest::keyClicks(campo("campo-buscar-cliente")->editor(), "com");
    reloj.avanzar(250ms);
    girar();
    EXPECT_EQ(visibles<QPushButton>(marcoSuperior(nav()), "fila-cliente").size(), 2);
    guardarCaptura(ventana->raiz, "factura-cliente");
    clic(visibles<QPushButton>(marcoSuperior(nav()), "fila-cliente").front());
    girar();
    // The chosen customer has no giro, so the press stays on "receptor" and the picture includes
    // the field errors.
    principal();
    ASSERT_EQ(estado()->paso(), "receptor");
    EXPECT_EQ(campo("factura-giro")->errorMostrado(), "Completa este campo.");
    guardarCaptura(ventana->raiz, "factura-receptor");
}

namespace {

// A wrapped or elided text stands whole: every drawn line fits the label's
// width, the label is as high as its lines, and what was left out ends in "…"
// with the whole text in the tooltip.
void textoEntero(const EtiquetaRecortadaPOS* l, int lineasMaximas) {
    SCOPED_TRACE(l->objectName().toStdString() + ": " + l->text().toStdString());
    const QStringList lineas = l->lineasMostradas();
    ASSERT_FALSE(lineas.isEmpty());
    EXPECT_LE(lineas.size(), lineasMaximas);
    const QFontMetrics fm(l->font());
    for (const QString& linea : lineas) EXPECT_LE(fm.horizontalAdvance(linea), l->contentsRect().width()) << linea.toStdString();
    EXPECT_GE(l->contentsRect().height(), int(lineas.size()) * fm.lineSpacing()) << "lines cut in height";
    // simplified() evens out blanks, so a text broken at spaces compares equal to the original; a
    // difference means that part of it was left out.
    if (lineas.join(QLatin1Char(' ')).simplified() != l->text().simplified()) {
        EXPECT_TRUE(lineas.back().endsWith(QChar(0x2026)));
        EXPECT_EQ(l->toolTip(), l->text());
    }
}

// Gives w's rectangle in destino's coordinates; mapTo requires destino to be an ancestor of w.
QRect rectEn(const QWidget* w, const QWidget* destino) { return QRect(w->mapTo(destino, QPoint(0, 0)), w->size()); }

}  // namespace

// The review rows wrap their texts: a three-line reason shows its three lines,
// a longer one ends in "…", and no row overlaps the next, wide and narrow.
TEST_F(Factura, RevisionYClientesLargosSinTextosCortados) {
    // At 1280 wide this fills exactly three lines, as checked below; repeated three times it is
    // too long for the three lines allowed.
    const std::string tresLineas =
        "El precio de este artículo cambió en el ERP después de agregarlo al carrito; vuelve a agregarlo para "
        "facturar con el valor vigente y su IVA, o pide al encargado que revise la ficha del producto en el ERP.";
    incidencias = Json::array(
        {Json{{"nombre", "Queso mantecoso laminado de la Cooperativa Agrícola y Lechera de la Región de Los Lagos"},
              {"motivo", tresLineas}},
         Json{{"nombre", "Pan amasado"}, {"motivo", tresLineas + " " + tresLineas + " " + tresLineas}},
         incidencia(3)});
    clientes = {Json{{"rut", "76.543.210-3"},
                     {"nombre", "Sociedad Comercializadora de Insumos y Servicios Gastronómicos del Sur Limitada"}},
                Json{{"rut", "77.123.456-9"}, {"nombre", "Café Andino Ltda."}}};
    for (const QSize tamano : {QSize(1280, 800), QSize(360, 640)}) {
        SCOPED_TRACE(tamano.width());
        auto r = abrirFactura(tamano);
        ASSERT_EQ(estado()->paso(), "revision");
        const auto filas = visibles<QWidget>(marcoSuperior(nav()), "incidencia");
        ASSERT_FALSE(filas.isEmpty());
        for (int i = 0; i < filas.size(); ++i) {
            auto* nombre = filas[i]->findChild<EtiquetaRecortadaPOS*>("nombre-incidencia");
            auto* motivo = filas[i]->findChild<EtiquetaRecortadaPOS*>("motivo-incidencia");
            ASSERT_TRUE(nombre && motivo);
            textoEntero(nombre, 2);
            textoEntero(motivo, 3);
            // QRect::bottom() is the last pixel row inside the rectangle, so for stacked labels
            // the upper one's bottom is one less than the lower one's top.
            EXPECT_LE(rectEn(nombre, filas[i]).bottom(), rectEn(motivo, filas[i]).top()) << "name over its reason";
            EXPECT_TRUE(filas[i]->rect().contains(rectEn(motivo, filas[i])));
            if (i > 0) EXPECT_LE(filas[i - 1]->geometry().bottom(), filas[i]->geometry().top());
        }
        EXPECT_TRUE(dibujo::sinCortes(&ventana->raiz)) << "the review";
        if (tamano.width() == 1280) {
            EXPECT_EQ(filas[0]->findChild<EtiquetaRecortadaPOS*>("motivo-incidencia")->lineasMostradas().size(), 3);
            guardarCaptura(ventana->raiz, "factura-revision-tres-lineas");
        }

        // The customer search: the first field has the focus; a long name ends in "…".
        incidencias = Json::array();
        // Without issues the same button moves on. The list is filled again at the end of the
        // pass, because the next size needs it.
        principal();
        if (estado()->paso() == "efectivo") enter();
        ASSERT_EQ(estado()->paso(), "cliente");
        // The test has not set the focus here: the step itself gives it to the search field, and
        // the keys go to whatever holds it.
        EXPECT_EQ(QApplication::focusWidget(), campo("campo-buscar-cliente")->editor());
        QTest::keyClicks(QApplication::focusWidget(), "so");
        reloj.avanzar(250ms);
        girar();
        const auto clientesVistos = visibles<QPushButton>(marcoSuperior(nav()), "fila-cliente");
        ASSERT_FALSE(clientesVistos.isEmpty());
        auto* largo = clientesVistos.front()->findChild<EtiquetaRecortadaPOS*>("nombre-cliente");
        ASSERT_TRUE(largo);
        // Customer names get one line, so the long company name is shortened at both sizes.
        textoEntero(largo, 1);
        EXPECT_TRUE(largo->lineasMostradas().front().endsWith(QChar(0x2026)));
        for (auto* fila : clientesVistos)
            for (auto* l : fila->findChildren<QLabel*>()) {
                EXPECT_TRUE(fila->rect().contains(rectEn(l, fila))) << l->text().toStdString();
                EXPECT_GE(l->height(), l->fontMetrics().height()) << l->text().toStdString();
            }
        EXPECT_TRUE(dibujo::sinCortes(&ventana->raiz)) << "the customer search";
        // The next pass replaces ventana, so this wizard is closed and the loop turned while its
        // window still exists.
        ventana->navegador->cerrarTodo();
        girar();
        incidencias = Json::array(
            {Json{{"nombre", "Queso mantecoso laminado de la Cooperativa Agrícola y Lechera de la Región de Los Lagos"},
                  {"motivo", tresLineas}},
             Json{{"nombre", "Pan amasado"}, {"motivo", tresLineas + " " + tresLineas + " " + tresLineas}},
             incidencia(3)});
    }
}
