// The restaurant screen: layout, loads, the plan with its table opening, the
// order lists, and its place in the sale screen.
#include "entorno_restaurante.h"
#include "respuestas_ilegibles.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// Runs the restaurant screen against a simulated back office and compares what the widgets show,
// which requests went out and what stays stored in `almacen`. A test sets data through
// `restauranteBo` or queues special answers on `bo`, opens a view, acts on widgets or the
// controller, and waits for the load or action to end before it asserts. The request log keeps
// growing until it is cleared, so tests either take a count first or look at the last entry. Two
// kinds of time are in play: `reloj` moves by hand for the search wait and timed operations, while
// delayed answers need real time in the event loop.
class PantallasRestauranteTest : public EntornoRestaurante {
protected:
    // Goes through the current `restaurante` at each call, so a screen must be open. Ask again
    // after opening another view instead of keeping the pointer.
    VistaPlano* plano() { return restaurante->lista()->plano(); }
    VistaListado* listado() { return restaurante->lista()->listado(); }
    // Searches the whole subtree of `w` by object name. A null widget or a missing label gives
    // "<ninguno>", so a comparison fails with a readable value instead of crashing the test.
    QString texto(QWidget* w, const char* nombre) {
        auto* l = w ? w->findChild<QLabel*>(QString::fromLatin1(nombre)) : nullptr;
        return l ? l->text() : QStringLiteral("<ninguno>");
    }
    // What a tile reads, or "<ninguno>" without that tile.
    QString estadoMesa(const QString& nombre) {
        auto* m = mesaLlamada(nombre);
        return m ? m->estado() : QStringLiteral("<ninguno>");
    }
    QString genteMesa(const QString& nombre) {
        auto* m = mesaLlamada(nombre);
        return m ? m->gente() : QStringLiteral("<ninguno>");
    }
    // Gives the query strings of the list loads in the order they arrived, so back() is the latest
    // one and size() tells whether an action caused a load. Plan loads use another path and are
    // not counted here.
    std::vector<std::string> consultasListado() const {
        std::vector<std::string> r;
        for (const auto& p : bo.registro("GET", "/pos/restaurante/atenciones")) r.push_back(p.consulta);
        return r;
    }
    // Opens the dialog of a free table and types the guests.
    void abrirMesaCon(const QString& mesa, const QString& comensales) {
        auto* b = mesaLlamada(mesa);
        // A failed ASSERT leaves just this helper, not the calling test, which goes on to its next
        // statement. The table name is printed so that the first failure can be told from those
        // that follow it.
        ASSERT_TRUE(b) << mesa.toStdString();
        b->click();
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Abrir ") + mesa));
        escribirEn(QStringLiteral("campo-comensales"), comensales);
        // Submits the dialog and returns without waiting for the back office. Callers follow with
        // terminarAccion() to let the opening finish and to get its error code.
        principal();
    }
    // The key under which the opening of a table is kept in `almacen` until it is settled. Tests
    // look it up to tell an opening that still waits from one that is done.
    QString claveMesa(const char* mesa) { return claveApertura(QStringLiteral("t-1"), QString::fromLatin1(mesa)); }
};

// Both limits apply to the width divided by the text scale, so larger text narrows the layout just
// as a smaller window does. The limits are 760 for the two-panel layout and 390 for three tiles a
// row.
TEST_F(PantallasRestauranteTest, PuntosDeQuiebre) {
    struct Caso {
        int ancho;
        double escala;
        bool amplia;
        int porFila;
    };
    // The cases sit on both sides of each limit. 1520 at scale 2 counts as 760 and is wide, 1400
    // at scale 2 counts as 700 and is not; 780 at scale 2 counts as 390 and fits three tiles, 779
    // counts as 389.5 and fits two.
    for (const auto& c : std::vector<Caso>{{760, 1, true, 3}, {759, 1, false, 3}, {1400, 2, false, 3},
                                           {1520, 2, true, 3}, {390, 1, false, 3}, {389, 1, false, 2},
                                           {780, 2, false, 3}, {779, 2, false, 2}}) {
        SCOPED_TRACE(std::to_string(c.ancho) + " @" + std::to_string(c.escala));
        EXPECT_EQ(PantallasRestaurante::esAmplia(c.ancho, c.escala), c.amplia);
        EXPECT_EQ(VistaPlano::porFila(c.ancho, c.escala), c.porFila);
    }
    // 616 takes three tiles: 3 × 200 leaves 16, two gaps of 8. 308 is under 390 and takes two: 2 ×
    // 150 leaves 8, one gap.
    EXPECT_EQ(VistaPlano::anchoMesa(616, 1), 200);
    EXPECT_EQ(VistaPlano::anchoMesa(308, 1), 150);
}

TEST_F(PantallasRestauranteTest, AnchaLadoALadoYAngostaUnoALaVez) {
    auto& p = abrirRestaurante(vistaSalon, 1000);
    EXPECT_TRUE(p.amplia());
    EXPECT_TRUE(p.panelLista()->isVisible());
    EXPECT_TRUE(p.panelDetalle()->isVisible());
    // With both panels visible and nothing selected, the detail panel is not left blank but says
    // what to select.
    EXPECT_EQ(texto(p.detalle(), "sin-seleccion"), QStringLiteral("Selecciona una mesa."));
    // 52 to 48 in the plan.
    const double parte = double(p.panelLista()->width()) / (p.panelLista()->width() + p.panelDetalle()->width());
    EXPECT_NEAR(parte, 0.52, 0.02);

    // The scale alone makes this layout narrow: the window grows to 1400, but 1400 / 2 = 700 is
    // under 760.
    fijarEscalaTexto(2.0);
    raiz->resize(1400, 720);
    girar();
    EXPECT_FALSE(p.amplia());
    // Back to scale 1 first, so the next check rests on the width alone: 600 is under 760.
    fijarEscalaTexto(1.0);
    raiz->resize(600, 720);
    girar();
    EXPECT_FALSE(p.amplia());
    // In the narrow layout one panel shows at a time. Without a selection it is the list, and
    // selecting an order swaps it for the detail.
    EXPECT_TRUE(p.panelLista()->isVisible());
    EXPECT_FALSE(p.panelDetalle()->isVisible());

    mesaLlamada(QStringLiteral("Mesa 2"))->click();
    ASSERT_TRUE(esperarDetalle());
    EXPECT_FALSE(p.panelLista()->isVisible());
    EXPECT_TRUE(p.panelDetalle()->isVisible());
    EXPECT_EQ(texto(p.detalle(), "titulo-pedido"), QStringLiteral("Pedido · Mesa 2"));
    // The back button is the way from the detail to the list when they cannot be seen together, so
    // it has to be visible before it is clicked.
    ASSERT_TRUE(p.detalle()->volver()->isVisible());
    p.detalle()->volver()->click();
    girar();
    EXPECT_TRUE(p.panelLista()->isVisible());
    EXPECT_FALSE(p.panelDetalle()->isVisible());
    // Going back hides the panel that held the clicked button, so keyboard focus must move to the
    // panel now shown. The list itself or a widget inside it is accepted.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(QApplication::focusWidget() == p.lista() || p.lista()->isAncestorOf(QApplication::focusWidget()));
}

// Each load is started twice, with the first answer held back for 400 ms. The late answer must be
// dropped when it arrives, whatever it contains.
TEST_F(PantallasRestauranteTest, RespuestasAtrasadasNoReemplazanLasNuevas) {
    auto& p = abrirRestaurante(vistaSalon);
    Json viejo = RestaurantePrueba::planoDemo();
    // The late plan has one room where the current one has two, so the number of rooms shown tells
    // which answer was kept.
    viejo["salones"] = Json::array({Json{{"id", "s-viejo"}, {"nombre", "Viejo"}}});
    Respuesta tarde = Respuesta::json(200, viejo);
    tarde.retraso = 400ms;
    bo.fallar("GET", "/pos/restaurante/plano", tarde);
    r().refrescar();
    // The count is 2 because opening the view made the first request. Waiting for it ties the
    // delayed answer to this refresh; otherwise the next refresh might take it and the order of
    // the answers would be reversed.
    ASSERT_TRUE(procesarHasta([&] { return peticiones("GET", "/pos/restaurante/plano") == 2; }));
    r().refrescar();  // answers at once with the current plan
    // The list keeps the last data on screen while it reloads.
    EXPECT_TRUE(r().lista().datos.has_value());
    EXPECT_TRUE(p.lista()->plano()->isVisible());
    ASSERT_TRUE(procesarHasta([&] { return !r().lista().cargando; }));
    // Longer than the 400 ms delay, so the late answer has had time to arrive before the check.
    // Without this wait the test would pass even if a late answer did replace the newer one.
    procesar(600ms);
    girar();
    ASSERT_TRUE(r().lista().datos);
    EXPECT_EQ((*r().lista().datos)["salones"].size(), 2u);

    // The detail: the later selection wins, and the detail shows progress meanwhile.
    Respuesta tardeDetalle = Respuesta::json(200, *restauranteBo->atencion("a-101"));
    tardeDetalle.retraso = 400ms;
    bo.fallar("GET", "/pos/restaurante/atenciones/a-101", tardeDetalle);
    r().seleccionar(QStringLiteral("a-101"));
    girar();
    // The progress bar is looked for while the answer for a-101 is still held back, which is when
    // the detail has nothing else to show.
    EXPECT_TRUE(p.detalle()->findChild<QProgressBar*>(QStringLiteral("progreso-carga")));
    r().seleccionar(QStringLiteral("a-102"));
    // This wait ends with the answer for a-102. The 600 ms that follow let the delayed answer for
    // a-101 come in as well, and the title must still be that of Mesa 3.
    ASSERT_TRUE(esperarDetalle());
    procesar(600ms);
    girar();
    ASSERT_TRUE(r().detalle().datos);
    EXPECT_EQ((*r().detalle().datos)["id"], "a-102");
    EXPECT_EQ(texto(p.detalle(), "titulo-pedido"), QStringLiteral("Pedido · Mesa 3"));
}

TEST_F(PantallasRestauranteTest, DosRespuestas401CierranSesionUnaVez) {
    abrirRestaurante(vistaCuentas);
    Respuesta lista = Respuesta::error(401, "sesion_requerida");
    // The delay puts the two refusals one after the other: the detail's comes first and the list's
    // 100 ms later, when the session is already being closed.
    lista.retraso = 100ms;
    bo.fallar("GET", "/pos/restaurante/atenciones", lista);
    bo.fallar("GET", "/pos/restaurante/atenciones/a-101", Respuesta::error(401, "sesion_requerida"));
    r().seleccionar(QStringLiteral("a-101"));
    r().refrescar();
    // Both loads must have ended before `salidas` is read, or the second refusal could still be on
    // its way and the count of 1 would prove nothing.
    ASSERT_TRUE(procesarHasta([&] { return !r().lista().cargando && !r().detalle().cargando; }));
    girar();
    EXPECT_EQ(salidas, 1);
    ASSERT_TRUE(r().lista().error);
    // A list refused with 401 holds an error and no data, unlike a list that is reloading, which
    // keeps its last data on screen.
    EXPECT_FALSE(r().lista().datos);
}

TEST_F(PantallasRestauranteTest, FalloDeCargaMuestraReintentar) {
    // Queued before the view opens, so the first load meets it. It serves one request, which is
    // why the retry further down gets the normal plan.
    bo.fallar("GET", "/pos/restaurante/plano", Respuesta::error(500, "interno"));
    auto& p = abrirRestaurante(vistaSalon);
    auto* boton = p.lista()->findChild<QPushButton*>(QStringLiteral("reintentar-carga"));
    ASSERT_TRUE(boton);
    EXPECT_FALSE(texto(p.lista(), "error-carga").isEmpty());
    // A 500 is shown with a retry button and leaves the session open; the 401 answers of the test
    // before this one are what end it.
    EXPECT_EQ(salidas, 0);
    boton->click();
    ASSERT_TRUE(esperarLista());
    ASSERT_TRUE(p.lista()->plano());
    EXPECT_TRUE(p.lista()->plano()->isVisible());
}

TEST_F(PantallasRestauranteTest, CambiarDeVistaReiniciaFiltrosYPagina) {
    auto& p = abrirRestaurante(vistaRetiros);
    // This and the next steps move each part of the list state away from its default: the
    // delivered filter, the page, the selection and a search. A part that survived the change of
    // view would then show up in the checks.
    r().elegirEntregados(true);
    ASSERT_TRUE(esperarLista());
    r().irAPagina(3);
    ASSERT_TRUE(esperarLista());
    r().seleccionar(QStringLiteral("r-15"));
    ASSERT_TRUE(esperarDetalle());
    EXPECT_EQ(consultasListado().back(), "vista=entregados&tipo=todos&q=&pagina=3");
    // Starts the search wait without letting it run out, so a search is pending at the moment the
    // view changes.
    r().setBusqueda(QStringLiteral("x"));
    p.setVista(QString::fromLatin1(vistaCuentas));
    ASSERT_TRUE(esperarLista());
    // 1000 ms is well past the 280 ms search wait. If the pending search were still alive it would
    // fire here, and the last query would not have an empty q.
    reloj.avanzar(1000ms);  // the search wait was cancelled
    ASSERT_TRUE(esperarLista());
    EXPECT_EQ(r().pagina(), 0);
    EXPECT_EQ(r().tipo(), QStringLiteral("todos"));
    EXPECT_FALSE(r().entregados());
    EXPECT_TRUE(r().busqueda().isEmpty());
    EXPECT_FALSE(r().seleccion());
    EXPECT_EQ(consultasListado().back(), "vista=cuentas&tipo=todos&q=&pagina=0");
    EXPECT_EQ(texto(p.detalle(), "sin-seleccion"), QStringLiteral("Selecciona una cuenta."));
    // The same view again changes nothing.
    const auto antes = consultasListado().size();
    // `antes` was taken just before, so an equal count afterwards means that setting the view
    // already shown sends no request.
    p.setVista(QString::fromLatin1(vistaCuentas));
    girar();
    EXPECT_EQ(consultasListado().size(), antes);
}

TEST_F(PantallasRestauranteTest, BusquedaEspera280msYRecortaElTexto) {
    auto& p = abrirRestaurante(vistaRetiros);
    // Clears the load made on opening, so that the log can be checked for being empty and then for
    // holding one search.
    bo.limpiarRegistro();
    auto* campo = p.lista()->listado()->busqueda();
    EXPECT_EQ(campo->placeholderText(), QStringLiteral("Buscar número o nombre"));
    campo->setFocus();
    QTest::keyClick(campo, '1');
    reloj.avanzar(100ms);
    QTest::keyClick(campo, '2');
    // The second key restarts the wait. The keys come at 0 and 100 ms, so the search is due at
    // 380: at 379 nothing has been sent, and one more millisecond sends it. A wait counted from
    // the first key would have fired at 280.
    reloj.avanzar(279ms);
    girar();
    EXPECT_TRUE(consultasListado().empty());
    reloj.avanzar(1ms);
    ASSERT_TRUE(esperarLista());
    ASSERT_EQ(consultasListado().size(), 1u);
    // Two keys within the wait make a single request with the whole text, not one request per key.
    EXPECT_EQ(consultasListado()[0], "vista=retiros&tipo=todos&q=12&pagina=0");
    ASSERT_TRUE(r().lista().datos);
    EXPECT_EQ((*r().lista().datos)["total"], 1);

    // Three spaces are trimmed to an empty search. The list is still loaded, with an empty q,
    // which brings back the unfiltered rows.
    r().setBusqueda(QStringLiteral("   "));
    reloj.avanzar(280ms);
    ASSERT_TRUE(esperarLista());
    EXPECT_EQ(consultasListado().back(), "vista=retiros&tipo=todos&q=&pagina=0");
}

TEST_F(PantallasRestauranteTest, FiltrosRecarganDesdeLaPrimeraPagina) {
    auto& p = abrirRestaurante(vistaCuentas);
    auto filtros = p.lista()->listado()->filtros();
    ASSERT_EQ(filtros.size(), 3);
    EXPECT_EQ(filtros[0]->text(), QStringLiteral("Todas"));
    EXPECT_EQ(filtros[1]->text(), QStringLiteral("Mesas"));
    EXPECT_EQ(filtros[2]->text(), QStringLiteral("Para llevar"));
    EXPECT_TRUE(filtros[0]->isChecked());
    // Leaves the first page, so that clicking the filter already selected has a visible effect:
    // the list goes back to page 0.
    r().irAPagina(1);
    ASSERT_TRUE(esperarLista());
    filtros[0]->click();  // the selected one again
    ASSERT_TRUE(esperarLista());
    EXPECT_EQ(consultasListado().back(), "vista=cuentas&tipo=todos&q=&pagina=0");
    filtros[2]->click();
    ASSERT_TRUE(esperarLista());
    EXPECT_EQ(consultasListado().back(), "vista=cuentas&tipo=retiro&q=&pagina=0");
    EXPECT_TRUE(p.lista()->listado()->filtros()[2]->isChecked());
    EXPECT_FALSE(p.lista()->listado()->filtros()[0]->isChecked());

    abrirRestaurante(vistaRetiros);
    auto retiros = listado()->filtros();
    ASSERT_EQ(retiros.size(), 2);
    EXPECT_EQ(retiros[0]->text(), QStringLiteral("Activos"));
    retiros[1]->click();
    ASSERT_TRUE(esperarLista());
    EXPECT_EQ(consultasListado().back(), "vista=entregados&tipo=todos&q=&pagina=0");
}

// Rows are handed straight to the list view, so the pager is checked without a request. With ten
// rows a page, the text runs from page × 10 + 1 to page × 10 + the rows received, and the pager
// appears once the total exceeds 10.
TEST_F(PantallasRestauranteTest, Paginador) {
    abrirRestaurante(vistaCuentas);
    // Builds n rows with the few fields needed here: an id, a table name and a balance.
    auto filas = [](int n) {
        Json f = Json::array();
        for (int i = 0; i < n; ++i) f.push_back({{"id", "a" + std::to_string(i)}, {"mesa", std::to_string(i)}, {"saldo", 100}});
        return f;
    };
    // The total and the page are kept as Json because the cases pass them as integers, decimals
    // and text.
    struct Caso {
        Json total, pagina;
        int filas;
        bool visible;
        const char* texto;
        bool anterior, siguiente;
    };
    // Page 1 with one row out of 11 reads 11–11, and the next button is off because 11 rows are
    // already covered. Page 3 with no rows out of 25 reads 31–30: the range runs backwards, and
    // the previous button stays on as the way out. Page "12.9" is cut to 12, so its rows are 121
    // to 130.
    for (const auto& c : std::vector<Caso>{{10, 0, 10, false, "", false, false},
                                           {11, 0, 10, true, "1–10 de 11", false, true},
                                           {11, 1, 1, true, "11–11 de 11", true, false},
                                           {35, 1, 10, true, "11–20 de 35", true, true},
                                           {20, 0, 10, true, "1–10 de 20", false, true},
                                           {20, 1, 10, true, "11–20 de 20", true, false},
                                           {25, 3, 0, true, "31–30 de 25", true, false},
                                           // Counts past a billion are read whole, as integers (unsigned,
                                           // as answers parse) or decimals.
                                           {Json::parse("20000000000"), Json::parse("1000000000"), 10, true,
                                            "10000000001–10000000010 de 20000000000", true, true},
                                           {2.5e15, 0, 10, true, "1–10 de 2500000000000000", false, true},
                                           {"3000000000", "12.9", 10, true, "121–130 de 3000000000", true, true}}) {
        SCOPED_TRACE(c.texto);
        // Each case replaces the rows of the one before it in the same view, so the checks also
        // cover going from many rows to few and from a hidden pager to a visible one.
        listado()->mostrar({{"filas", filas(c.filas)}, {"pagina", c.pagina}, {"total", c.total}});
        girar();
        EXPECT_EQ(listado()->paginador()->isVisible(), c.visible);
        if (c.visible) EXPECT_EQ(listado()->textoPaginas()->text(), QString::fromUtf8(c.texto));
        if (c.visible) EXPECT_EQ(listado()->anterior()->isEnabled(), c.anterior);
        if (c.visible) EXPECT_EQ(listado()->siguiente()->isEnabled(), c.siguiente);
        EXPECT_EQ(listado()->filas().size(), c.filas);
        // The label for an empty result depends on the rows received and not on the total: it
        // shows in the case with 25 results and no rows on its page.
        EXPECT_EQ(listado()->findChild<QLabel*>(QStringLiteral("sin-resultados"))->isVisible(), c.filas == 0);
    }
    // The buttons count from the page the back office answered.
    listado()->mostrar({{"filas", filas(10)}, {"pagina", 1}, {"total", 35}});
    // The controller was opened on page 0, but the answer on screen says page 1, so the next page
    // is 2. Counting from the page last requested would ask for page 1.
    listado()->siguiente()->click();
    ASSERT_TRUE(esperarLista());
    EXPECT_EQ(consultasListado().back(), "vista=cuentas&tipo=todos&q=&pagina=2");
}

TEST_F(PantallasRestauranteTest, TextosDeLasFilas) {
    // A customer reference that looks like markup.
    auto pedidos = RestaurantePrueba::atencionesDemo();
    for (auto& a : pedidos)
        if (a["id"] == "r-14") a["referenciaRetiro"] = "Jorge <b>Díaz</b>";
    // The changed orders must be in place before the view opens, since the first load is the one
    // these checks read.
    restauranteBo->fijar(RestaurantePrueba::planoDemo(), pedidos);
    abrirRestaurante(vistaRetiros);
    // Finds a row by its accessible name, which for these rows is also the title the seller knows
    // it by. Returns null when no row has that name.
    auto fila = [&](const QString& nombre) -> QPushButton* {
        for (auto* b : listado()->filas())
            if (b->accessibleName() == nombre) return b;
        return nullptr;
    };
    ASSERT_EQ(listado()->filas().size(), 3);
    auto* r12 = fila(QStringLiteral("Retiro 12"));
    ASSERT_TRUE(r12);
    EXPECT_EQ(texto(r12, "subtitulo-fila"), QStringLiteral("Camila"));
    EXPECT_EQ(texto(r12, "etiqueta-estado"), QStringLiteral("Recibido"));
    EXPECT_EQ(texto(r12, "final-fila"), QStringLiteral("Por cobrar"));
    auto* r13 = fila(QStringLiteral("Retiro 13"));
    // This row has no customer name to show, so its subtitle falls back to a general text instead
    // of staying empty.
    EXPECT_EQ(texto(r13, "subtitulo-fila"), QStringLiteral("Pedido para llevar"));
    EXPECT_EQ(texto(r13, "final-fila"), QStringLiteral("Pagado"));
    auto* r14 = fila(QStringLiteral("Retiro 14"));
    auto* chip = r14->findChild<QLabel*>(QStringLiteral("etiqueta-estado"));
    EXPECT_EQ(chip->text(), QStringLiteral("Listo para entregar"));
    // The order ready for delivery is marked with a property on its label in addition to the text,
    // so its emphasis can be checked without reading colours.
    EXPECT_TRUE(chip->property("destacada").toBool());
    // Seller text is shown as it is, never read as markup.
    auto* sub = r14->findChild<QLabel*>(QStringLiteral("subtitulo-fila"));
    EXPECT_EQ(sub->text(), QStringLiteral("Jorge <b>Díaz</b>"));
    // Plain text format is what keeps the tags visible. With Qt's automatic detection a label
    // could take such a name for rich text and show it in bold.
    EXPECT_EQ(sub->textFormat(), Qt::PlainText);

    r14->click();
    ASSERT_TRUE(esperarDetalle());
    EXPECT_EQ(r().seleccion(), QStringLiteral("r-14"));
    EXPECT_TRUE(fila(QStringLiteral("Retiro 14"))->isChecked());
    EXPECT_EQ(texto(restaurante->detalle(), "titulo-pedido"), QStringLiteral("Retiro 14"));

    abrirRestaurante(vistaCuentas);
    ASSERT_EQ(listado()->filas().size(), 5);  // three tables and two unpaid take-aways
    auto* m2 = fila(QStringLiteral("Mesa 2"));
    EXPECT_EQ(texto(m2, "subtitulo-fila"), QStringLiteral("Salón principal · 2 personas"));
    EXPECT_EQ(texto(m2, "etiqueta-estado"), QStringLiteral("En servicio"));
    EXPECT_EQ(texto(m2, "final-fila"), QStringLiteral("$ 8.670"));
    EXPECT_EQ(texto(fila(QStringLiteral("Mesa 3")), "etiqueta-estado"), QStringLiteral("Pidió la cuenta"));
    // The same order reads differently in the two views: among take-aways its label gives the
    // progress, "Recibido", with "Por cobrar" at the row's end; among accounts "Por cobrar" moves
    // to the label and the end is left for the balance.
    EXPECT_EQ(texto(fila(QStringLiteral("Retiro 12")), "etiqueta-estado"), QStringLiteral("Por cobrar"));
    // The balance sits at the row's end.
    auto* saldo = m2->findChild<QLabel*>(QStringLiteral("final-fila"));
    // The row has to fill the list except for up to 40 pixels. Otherwise a balance at the end of a
    // short row would still sit in the middle of the panel.
    EXPECT_GT(m2->width(), listado()->width() - 40);
    EXPECT_GT(saldo->geometry().left(), m2->width() * 2 / 3);
    EXPECT_EQ(listado()->busqueda()->placeholderText(), QStringLiteral("Buscar mesa o número de retiro"));
}

TEST_F(PantallasRestauranteTest, BotonActualizarNombraLaVista) {
    struct Caso {
        const char* vista;
        const char* ayuda;
    };
    for (const auto& c : std::vector<Caso>{{vistaSalon, "Actualizar salón"},
                                           {vistaRetiros, "Actualizar retiros"},
                                           {vistaCuentas, "Actualizar cuentas abiertas"}}) {
        auto& p = abrirRestaurante(c.vista);
        auto* b = p.lista()->findChild<QToolButton*>(QStringLiteral("actualizar-restaurante"));
        ASSERT_TRUE(b) << c.vista;
        EXPECT_EQ(b->accessibleName(), QString::fromUtf8(c.ayuda));
        bo.limpiarRegistro();
        b->click();
        ASSERT_TRUE(esperarLista());
        // The count covers requests of every path. With nothing selected there is no detail to
        // reload, so one click makes one request.
        EXPECT_EQ(bo.registro().size(), 1u);
    }
}

TEST_F(PantallasRestauranteTest, PlanoSalonesYMesas) {
    auto& p = abrirRestaurante(vistaSalon);
    ASSERT_TRUE(plano());
    EXPECT_TRUE(plano()->salones()->isVisible());
    EXPECT_EQ(plano()->salones()->count(), 2);
    EXPECT_EQ(plano()->mesas().size(), 5);
    struct Mesa {
        const char* nombre;
        const char* estado;
        const char* gente;
        QColor punto;
    };
    // The three tables cover a free one, one being served and one that asked for the bill. A free
    // tile gives its seats, an occupied one the people sitting there.
    for (const auto& m : std::vector<Mesa>{{"Mesa 1", "Libre", "4 puestos", QColor(colores::contorno)},
                                           {"Mesa 2", "En servicio", "2 personas", QColor(colores::primario)},
                                           {"Mesa 3", "Pidió la cuenta", "5 personas", QColor(150, 97, 21)}}) {
        auto* b = mesaLlamada(QString::fromLatin1(m.nombre));
        ASSERT_TRUE(b) << m.nombre;
        EXPECT_EQ(b->estado(), QString::fromUtf8(m.estado));
        EXPECT_EQ(b->gente(), QString::fromUtf8(m.gente));
        EXPECT_EQ(b->colorPunto(), m.punto);
        EXPECT_GE(b->height(), 90);
        // The tile as painted shows its dot in that colour.
        const QImage imagen = b->grab().toImage();
        // Scans the painted tile until one pixel has exactly the expected colour; both loops stop
        // at the first match. This catches a dot that has the right colour value but is not
        // painted.
        bool punto = false;
        for (int y = 0; y < imagen.height() && !punto; ++y)
            for (int x = 0; x < imagen.width() && !punto; ++x) punto = imagen.pixelColor(x, y) == m.punto;
        EXPECT_TRUE(punto) << m.nombre;
    }
    EXPECT_EQ(personas(1), QStringLiteral("1 persona"));

    // Three tiles a row on a wide plan.
    const auto mesas = plano()->mesas();
    // Tiles 0 to 2 share a row and tile 3 starts the next one.
    EXPECT_EQ(mesas[0]->y(), mesas[2]->y());
    EXPECT_GT(mesas[3]->y(), mesas[0]->y());

    // An occupied tile opens its order and shows as selected.
    mesaLlamada(QStringLiteral("Mesa 2"))->click();
    ASSERT_TRUE(esperarDetalle());
    EXPECT_EQ(r().seleccion(), QStringLiteral("a-101"));
    EXPECT_TRUE(mesaLlamada(QStringLiteral("Mesa 2"))->isChecked());

    // Another room: the detail clears and the plan shows that room's tables.
    plano()->salones()->setCurrentIndex(1);
    // Qt's setCurrentIndex() does not emit activated(), which stands for a choice made by the
    // user. The test emits it by hand so that the screen reacts as it would to a seller's choice.
    emit plano()->salones()->activated(1);
    ASSERT_TRUE(esperarLista());
    EXPECT_FALSE(r().seleccion());
    EXPECT_EQ(plano()->mesas().size(), 2);
    EXPECT_TRUE(mesaLlamada(QStringLiteral("Terraza 1")));

    // One room: its name, no drop-down; a room without tables; no rooms.
    Json uno = {{"salones", Json::array({Json{{"id", "s-9"}, {"nombre", "Comedor <i>alto</i>"}}})},
                {"mesas", Json::array()}};
    // The new plan no longer has the room chosen above, so this step also checks what happens to a
    // choice that has disappeared: the first room left is shown.
    restauranteBo->fijar(uno, {});
    r().refrescar();
    ASSERT_TRUE(esperarLista());
    EXPECT_FALSE(plano()->salones()->isVisible());
    auto* nombre = plano()->findChild<QLabel*>(QStringLiteral("nombre-salon"));
    EXPECT_TRUE(nombre->isVisible());
    EXPECT_EQ(nombre->text(), QStringLiteral("Comedor <i>alto</i>"));
    EXPECT_EQ(nombre->textFormat(), Qt::PlainText);
    EXPECT_EQ(r().salonMostrado(uno), QStringLiteral("s-9"));  // the room chosen before is gone
    // The two empty states have different texts. A room without tables says so, while a plan
    // without rooms points to the place where they are set up.
    EXPECT_EQ(texto(plano(), "plano-vacio"), QStringLiteral("Este salón aún no tiene mesas."));
    restauranteBo->fijar({{"salones", Json::array()}, {"mesas", Json::array()}}, {});
    r().refrescar();
    ASSERT_TRUE(esperarLista());
    EXPECT_EQ(texto(plano(), "plano-vacio"), QStringLiteral("Configura salones y mesas en el ERP."));
    EXPECT_TRUE(plano()->findChild<QLabel*>(QStringLiteral("plano-vacio"))->isVisible());
    (void)p;
}

// Follows a whole opening: the dialog refuses numbers outside 1 to the table's seats, then one
// request goes out, the stored copy is removed, the new order is selected and the plan is
// reloaded.
TEST_F(PantallasRestauranteTest, AbrirMesaPideComensalesDentroDeLaCapacidad) {
    abrirRestaurante(vistaSalon);
    mesaLlamada(QStringLiteral("Mesa 1"))->click();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Abrir Mesa 1")));
    EXPECT_EQ(campoDialogo(QStringLiteral("campo-comensales"))->texto(), QStringLiteral("1"));
    // 0 and 5 are the nearest values outside the range of a table with four seats. Both leave the
    // dialog open with the message, so the same dialog can be used again for the valid number.
    for (const char* malo : {"0", "5"}) {
        escribirEn(QStringLiteral("campo-comensales"), QString::fromLatin1(malo));
        principal();
        EXPECT_EQ(titulo(), QStringLiteral("Abrir Mesa 1")) << malo;
        EXPECT_TRUE(textosVisibles().contains(QStringLiteral("Ingresa entre 1 y 4 comensales."))) << malo;
    }
    EXPECT_EQ(peticiones("POST", "/pos/restaurante/atenciones"), 0u);
    // Counted before the valid opening, so that a higher count later shows that the plan was
    // loaded again because of it.
    const auto planos = peticiones("GET", "/pos/restaurante/plano");
    escribirEn(QStringLiteral("campo-comensales"), QStringLiteral("4"));
    principal();
    // An empty code means that the action ended without an error.
    EXPECT_FALSE(codigo(terminarAccion()).size());
    const auto posts = bo.registro("POST", "/pos/restaurante/atenciones");
    ASSERT_EQ(posts.size(), 1u);
    const Json cuerpo = Json::parse(posts[0].cuerpo);
    EXPECT_EQ(cuerpo["comensales"], 4);
    EXPECT_EQ(cuerpo["mesaId"], "m-1");
    EXPECT_FALSE(almacen->valores().count(claveMesa("m-1")));
    ASSERT_TRUE(esperarDetalle());
    // The simulated back office names an order "a-" plus the id the client sent. The selection
    // therefore shows that the order on screen is the one this request opened.
    EXPECT_EQ(r().seleccion(), QString::fromStdString("a-" + cuerpo["id"].get<std::string>()));
    EXPECT_GT(peticiones("GET", "/pos/restaurante/plano"), planos);
    // The plan shows the table busy.
    EXPECT_EQ(estadoMesa(QStringLiteral("Mesa 1")), QStringLiteral("En servicio"));
    EXPECT_TRUE(mesaLlamada(QStringLiteral("Mesa 1"))->isChecked());
}

// An opening is stored with its id before it is known to have worked. When the answer is lost the
// stored one is sent again unchanged, so the back office can recognise it instead of opening the
// table twice.
TEST_F(PantallasRestauranteTest, AperturaPerdidaSeReenviaConSuIdYSusComensales) {
    abrirRestaurante(vistaSalon);
    // The back office opens the table, the answer is lost (the client's own
    // resends are lost too).
    bo.fallar("POST", "/pos/restaurante/atenciones", Respuesta::corte(), 8);
    abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("2"));
    EXPECT_EQ(codigo(terminarAccion()), "otro");
    // After a lost answer the client cannot know whether the table was opened, so the stored
    // opening has to stay. Its id is the link to what the back office may already have done.
    ASSERT_TRUE(almacen->valores().count(claveMesa("m-4")));
    const Json guardada = Json::parse(almacen->valores().at(claveMesa("m-4")).toStdString());
    EXPECT_EQ(guardada["comensales"], 2);

    bo.quitarFallos();
    const auto antes = bo.registro("POST", "/pos/restaurante/atenciones").size();
    // Three guests are typed this time, but the stored opening with two is what goes out. A
    // different body under the same id would no longer be the same operation.
    abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("3"));
    EXPECT_EQ(codigo(terminarAccion()), "");
    const auto posts = bo.registro("POST", "/pos/restaurante/atenciones");
    ASSERT_EQ(posts.size(), antes + 1);
    // Comparing the whole body, not just the id, makes sure that nothing was rebuilt from the new
    // dialog.
    EXPECT_EQ(posts.back().cuerpo, posts.front().cuerpo);
    EXPECT_EQ(Json::parse(posts.back().cuerpo)["id"], guardada["id"]);
    EXPECT_EQ(Json::parse(posts.back().cuerpo)["comensales"], 2);
    EXPECT_FALSE(almacen->valores().count(claveMesa("m-4")));
    ASSERT_TRUE(esperarDetalle());
    EXPECT_EQ(r().seleccion(), QString::fromStdString("a-" + guardada["id"].get<std::string>()));
    // Two openings were asked for, yet there is one order more than in the demo data: the resent
    // one was recognised by its id.
    EXPECT_EQ(restauranteBo->atenciones().size(), RestaurantePrueba::atencionesDemo().size() + 1);
}

// The opening's answer was lost though the back office opened the table; the
// seller closed that order since. The stored opening, resent, is answered as
// the first time: that order is no longer open, so the table opens anew with
// the guests just entered.
TEST_F(PantallasRestauranteTest, AperturaGuardadaDeUnPedidoYaCerradoAbreOtraVez) {
    abrirRestaurante(vistaSalon);
    bo.fallar("POST", "/pos/restaurante/atenciones", Respuesta::corte(), 8);
    abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("2"));
    EXPECT_EQ(codigo(terminarAccion()), "otro");
    bo.quitarFallos();
    ASSERT_TRUE(almacen->valores().count(claveMesa("m-4")));
    const Json vieja = Json::parse(almacen->valores().at(claveMesa("m-4")).toStdString());
    // The order's id is worked out from the stored opening, since the answer that would have given
    // it was lost.
    const std::string cerrada = "a-" + vieja["id"].get<std::string>();
    // "Cerrar mesa vacía" on that order.
    esperar(api->datos(QString::fromStdString("restaurante/atenciones/" + cerrada + "/cierre"), QStringLiteral("PUT")));

    const auto antes = bo.registro("POST", "/pos/restaurante/atenciones").size();
    abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("3"));
    EXPECT_EQ(codigo(terminarAccion()), "");
    const auto posts = bo.registro("POST", "/pos/restaurante/atenciones");
    // One action makes two requests here: the stored opening, whose order turns out to be closed,
    // and then a new one. `posts[antes]` is the first of the two.
    ASSERT_EQ(posts.size(), antes + 2);
    EXPECT_EQ(Json::parse(posts[antes].cuerpo)["id"], vieja["id"]) << "the stored opening goes first";
    const Json nueva = Json::parse(posts.back().cuerpo);
    // The new opening needs an id of its own; with the old one the back office would answer with
    // the closed order again.
    EXPECT_NE(nueva["id"], vieja["id"]);
    EXPECT_EQ(nueva["comensales"], 3);
    EXPECT_FALSE(almacen->valores().count(claveMesa("m-4")));
    ASSERT_TRUE(esperarDetalle());
    EXPECT_EQ(r().seleccion(), QString::fromStdString("a-" + nueva["id"].get<std::string>()));
    ASSERT_TRUE(esperarLista());
    EXPECT_EQ(estadoMesa(QStringLiteral("Mesa 4")), QStringLiteral("En servicio"));
    // The closed order stays in the list with `cerradaEn` filled in, so the orders of the table
    // that are still open are counted, not all of its orders.
    int abiertas = 0;
    for (const auto& a : restauranteBo->atenciones())
        if (a["mesaId"] == "m-4" && a["cerradaEn"].is_null()) ++abiertas;
    EXPECT_EQ(abiertas, 1);
}

// The back office opened the table, its answer cannot be read: the table is
// open once, the stored opening goes, and the plan shows it.
TEST_F(PantallasRestauranteTest, AperturaConRespuestaIlegibleAbreLaMesaUnaVez) {
    const std::string ruta = "/pos/restaurante/atenciones";
    for (const auto& caso : respuestasIlegibles()) {
        SCOPED_TRACE(caso.nombre);
        // Restores the demo data for each case, as the case before left Mesa 4 occupied and its
        // dialog could not be opened again.
        restauranteBo->fijar(RestaurantePrueba::planoDemo(), RestaurantePrueba::atencionesDemo());
        abrirRestaurante(vistaSalon);
        // In these cases an earlier opening has already lost its answer, so the unreadable answer
        // comes to a resent opening and not to a first one.
        if (caso.perdidaAntes) {
            perderRespuestas(bo, ruta);
            abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("2"));
            EXPECT_NE(codigo(terminarAccion()), "");
            ASSERT_TRUE(almacen->valores().count(claveMesa("m-4")));
        }
        responderIlegible(bo, *api, ruta, caso);
        abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("2"));
        // An unreadable answer to an opening that was carried out counts as success. Reporting it
        // as an error would invite the seller to open the table again.
        EXPECT_EQ(codigo(terminarAccion()), "");
        bo.quitarFallos();
        // The list must hold this notice and nothing else, so the seller learns what happened
        // without an error on top.
        EXPECT_EQ(avisos, QStringList({"Mesa abierta. No se pudo leer la respuesta del back office."}));
        EXPECT_FALSE(almacen->valores().count(claveMesa("m-4")));
        int abiertas = 0;
        for (const auto& a : restauranteBo->atenciones())
            if (a["mesaId"] == "m-4" && a["cerradaEn"].is_null()) ++abiertas;
        EXPECT_EQ(abiertas, 1);
        ASSERT_TRUE(esperarLista());
        EXPECT_EQ(estadoMesa(QStringLiteral("Mesa 4")), QStringLiteral("En servicio"));
        cookieGuardadaALaSiguiente(bo, *api, caso);
    }
}

// A resent opening whose order cannot be checked (503): the stored opening
// stays, the failure is shown, and no order is selected on a guess.
TEST_F(PantallasRestauranteTest, AperturaGuardadaSinPoderComprobarElPedidoSeConserva) {
    abrirRestaurante(vistaSalon);
    bo.fallar("POST", "/pos/restaurante/atenciones", Respuesta::corte(), 8);
    abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("2"));
    EXPECT_EQ(codigo(terminarAccion()), "otro");
    bo.quitarFallos();
    ASSERT_TRUE(almacen->valores().count(claveMesa("m-4")));
    // Kept as raw text, so the comparison further down notices a change in any part of the stored
    // opening, even if its id stays the same.
    const QString guardada = almacen->valores().at(claveMesa("m-4"));
    const std::string pedido = "a-" + Json::parse(guardada.toStdString())["id"].get<std::string>();
    // The resent POST is answered, but the request that asks whether the order is still open
    // fails. That check is what decides between keeping the order and opening the table anew.
    bo.fallar("GET", "/pos/restaurante/atenciones/" + pedido, Respuesta::error(503, "mantenimiento"), 8);
    abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("3"));
    EXPECT_NE(codigo(terminarAccion()), "");
    EXPECT_EQ(almacen->valores().count(claveMesa("m-4")), 1u);
    EXPECT_EQ(almacen->valores().at(claveMesa("m-4")), guardada);
    EXPECT_NE(r().seleccion(), std::optional<QString>(QString::fromStdString(pedido)));
    // Once the check answers, the same opening settles it.
    bo.quitarFallos();
    abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("3"));
    EXPECT_EQ(codigo(terminarAccion()), "");
    EXPECT_FALSE(almacen->valores().count(claveMesa("m-4")));
    ASSERT_TRUE(esperarDetalle());
    // The order was open all along, so the retry selects it and ignores the three guests typed.
    EXPECT_EQ(r().seleccion(), std::optional<QString>(QString::fromStdString(pedido)));
}

// The screen that asked closes while the journal stores the opening (the
// keychain's delete of a mark another entry left under the key is held): the
// opening is not sent, and it waits, stored, for the next time the table is
// opened, which sends it once with its id and guests.
TEST_F(PantallasRestauranteTest, AperturaNoSeEnviaSiLaPantallaSeCierraMientrasSeGuarda) {
    abrirRestaurante(vistaSalon);
    const QString k = claveMesa("m-4");
    // A mark left under the related key gives the journal something to delete while it stores the
    // opening. Holding that delete stops it at a known point between the dialog and the request.
    almacen->valores()[claveDistinta(k)] = QStringLiteral("1");
    almacen->retenerBorrados(1);
    abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("2"));
    // The screen must not be destroyed before this point. Earlier, the opening would not yet have
    // reached the journal and another path would be tested.
    ASSERT_TRUE(procesarHasta([&] { return almacen->borradosRetenidos() == 1; }));
    // Destroys the screen while its action is still waiting. When the delete is released, the
    // action resumes without the screen that started it.
    delete restaurante.data();
    girar();
    almacen->soltarBorrados();
    ASSERT_TRUE(enCurso && terminar(enCurso));
    // The test waits on `enCurso` directly instead of through terminarAccion(), so the busy flag
    // and the finished action are cleared by hand before another screen is opened.
    ocupado = false;
    // Stopping because the screen closed is not reported as a failure.
    EXPECT_FALSE(enCurso->error);
    enCurso.reset();
    EXPECT_EQ(peticiones("POST", "/pos/restaurante/atenciones"), 0u) << "sent for a closed screen";
    ASSERT_TRUE(almacen->valores().count(k));
    const Json guardada = Json::parse(almacen->valores().at(k).toStdString());
    EXPECT_EQ(guardada["comensales"], 2);
    EXPECT_FALSE(almacen->valores().count(claveDistinta(k)));

    abrirRestaurante(vistaSalon);
    abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("3"));
    EXPECT_EQ(codigo(terminarAccion()), "");
    const auto posts = bo.registro("POST", "/pos/restaurante/atenciones");
    // This is the only POST of the whole test, and it carries the id and the two guests stored by
    // the closed screen, not the three typed now.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(Json::parse(posts[0].cuerpo)["id"], guardada["id"]);
    EXPECT_EQ(Json::parse(posts[0].cuerpo)["comensales"], 2);
    EXPECT_FALSE(almacen->valores().count(k));
    EXPECT_EQ(restauranteBo->atenciones().size(), RestaurantePrueba::atencionesDemo().size() + 1);
}

// A refusal with this code means that the id already belongs to a different operation. Sending the
// stored opening again would be refused again, so it is dropped and the next attempt starts with a
// new id and the guests typed then.
TEST_F(PantallasRestauranteTest, AperturaRechazadaComoDistintaUsaOtroIdLaProximaVez) {
    abrirRestaurante(vistaSalon);
    bo.fallar("POST", "/pos/restaurante/atenciones", Respuesta::error(409, "operacion_distinta"));
    abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("2"));
    EXPECT_EQ(codigo(terminarAccion()), "operacion_distinta");
    EXPECT_FALSE(almacen->valores().count(claveMesa("m-4")));
    abrirMesaCon(QStringLiteral("Mesa 4"), QStringLiteral("3"));
    EXPECT_EQ(codigo(terminarAccion()), "");
    const auto posts = bo.registro("POST", "/pos/restaurante/atenciones");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_NE(Json::parse(posts[1].cuerpo)["id"], Json::parse(posts[0].cuerpo)["id"]);
    EXPECT_EQ(Json::parse(posts[1].cuerpo)["comensales"], 3);
}

TEST_F(PantallasRestauranteTest, MesaOcupadaRecargaElPlanoUnaVez) {
    abrirRestaurante(vistaSalon);
    // Another device opens Mesa 5 meanwhile.
    auto abiertas = restauranteBo->atenciones();
    // Copies an existing order and changes what ties it to a table, so that the back office takes
    // Mesa 5 as occupied while the plan on screen still shows it free.
    Json otra = abiertas[0];
    otra["id"] = "a-otra";
    otra["mesaId"] = "m-5";
    otra["mesa"] = "Mesa 5";
    otra["comensales"] = 6;
    abiertas.push_back(otra);
    restauranteBo->fijar(RestaurantePrueba::planoDemo(), abiertas);
    const auto antes = peticiones("GET", "/pos/restaurante/plano");
    abrirMesaCon(QStringLiteral("Mesa 5"), QStringLiteral("2"));
    EXPECT_EQ(codigo(terminarAccion()), "mesa_ocupada");
    ASSERT_TRUE(esperarLista());
    // Exactly one reload: the plan on screen was out of date, and one load is enough to put it
    // right.
    EXPECT_EQ(peticiones("GET", "/pos/restaurante/plano"), antes + 1);
    // The table belongs to another order, so this opening can no longer succeed and must not wait
    // to be sent again.
    EXPECT_FALSE(almacen->valores().count(claveMesa("m-5")));
    EXPECT_EQ(estadoMesa(QStringLiteral("Mesa 5")), QStringLiteral("En servicio"));
    // Six people is the number entered on the other device. The two typed here leave no trace.
    EXPECT_EQ(genteMesa(QStringLiteral("Mesa 5")), QStringLiteral("6 personas"));
}

TEST_F(PantallasRestauranteTest, MesaSinCapacidadNoAceptaComensales) {
    Json plano = RestaurantePrueba::planoDemo();
    // A missing capacity counts as 0, which makes the range 1 to 0. No number fits it, so even the
    // value the dialog offers at first is refused.
    plano["mesas"][0]["capacidad"] = nullptr;
    restauranteBo->fijar(plano, {});
    abrirRestaurante(vistaSalon);
    mesaLlamada(QStringLiteral("Mesa 1"))->click();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Abrir Mesa 1")));
    principal();
    EXPECT_TRUE(textosVisibles().contains(QStringLiteral("Ingresa entre 1 y 0 comensales.")));
    cancelar();
    // Cancelling ends the action without an error, in the same way as a success. What tells them
    // apart here is that no request was sent.
    EXPECT_EQ(codigo(terminarAccion()), "");
    EXPECT_EQ(peticiones("POST", "/pos/restaurante/atenciones"), 0u);
}

// In the sale screen: the tab row, opening views and going back.
TEST_F(PantallasRestauranteTest, PestanasEnLaPantallaDeVenta) {
    auto& t = abrir(sesionRestaurante());
    instalarAcciones(t.controlador());
    auto* nav = t.findChild<NavegacionRestaurante*>();
    ASSERT_TRUE(nav);
    EXPECT_TRUE(nav->isVisible());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(nav->pestana(i)->isEnabled());
    EXPECT_EQ(nav->pestana(0)->text(), QStringLiteral("Mostrador"));
    EXPECT_TRUE(nav->pestana(0)->isChecked());

    nav->pestana(1)->click();
    girar();
    auto* pantallaR = t.findChild<PantallasRestaurante*>();
    ASSERT_TRUE(pantallaR);
    EXPECT_TRUE(pantallaR->isVisible());
    EXPECT_TRUE(nav->pestana(1)->isChecked());
    EXPECT_FALSE(t.panelCatalogo()->isVisible());
    // The restaurant screen belongs to the sale screen in this test, so its own controller is read
    // and not the one behind r().
    ASSERT_TRUE(procesarHasta([&] { return !pantallaR->controlador().lista().cargando; }));
    capturar(QStringLiteral("venta-salon"));
    // Chooses the second room to see how long the choice lasts: it survives a change between
    // restaurant views but not a return to the counter.
    pantallaR->controlador().elegirSalon(QStringLiteral("s-2"));
    EXPECT_EQ(pantallaR->controlador().salonId(), QStringLiteral("s-2"));

    nav->pestana(2)->click();
    girar();
    EXPECT_EQ(pantallaR->controlador().vista(), QStringLiteral("retiros"));
    EXPECT_EQ(pantallaR->controlador().salonId(), QStringLiteral("s-2"));  // kept across views

    nav->pestana(0)->click();
    girar();
    EXPECT_FALSE(c().vistaRestaurante());
    EXPECT_TRUE(t.panelCatalogo()->isVisible());
    nav->pestana(1)->click();
    girar();
    // Looked up again because going back to the counter ended the previous restaurant view;
    // `pantallaR` must not be used from here on.
    auto* nueva = t.findChild<PantallasRestaurante*>();
    ASSERT_TRUE(nueva);
    EXPECT_FALSE(nueva->controlador().salonId());  // afresh: the first room

    // While an operation runs the tabs do not react.
    auto larga = lanzarTarea(c().operar([this]() -> QCoro::Task<> { return reloj.esperar(1000ms); }));
    girar();
    // The operation waits on the hand-moved clock, so it stays running for as long as the test
    // needs and ends when the clock advances 1000 ms.
    EXPECT_FALSE(nav->pestana(0)->isEnabled());
    nav->pestana(0)->click();
    girar();
    EXPECT_EQ(c().vistaRestaurante(), QStringLiteral("salon"));
    reloj.avanzar(1000ms);
    ASSERT_TRUE(terminar(larga));
    EXPECT_TRUE(nav->pestana(0)->isEnabled());
}

TEST_F(PantallasRestauranteTest, SinGastronomiaNoHayPestanas) {
    // Opened with the default session, without the restaurant one. The tab row still exists but
    // stays hidden, so the check is on its visibility and not on its absence.
    auto& t = abrir();
    auto* nav = t.findChild<NavegacionRestaurante*>();
    ASSERT_TRUE(nav);
    EXPECT_FALSE(nav->isVisible());
}

TEST_F(PantallasRestauranteTest, Capturas) {
    abrirRestaurante(vistaSalon, 1100);
    mesaLlamada(QStringLiteral("Mesa 2"))->click();
    ASSERT_TRUE(esperarDetalle());
    EXPECT_EQ(plano()->mesas().size(), 5);
    capturar(QStringLiteral("plano-ancho"));
    raiz->resize(420, 760);
    // An order is selected, so after shrinking the window the narrow layout would show the detail.
    // Going back to the list brings the plan into view for the checks and the capture.
    r().volverLista();
    girar();
    EXPECT_FALSE(restaurante->amplia());
    const auto mesas = plano()->mesas();
    EXPECT_EQ(mesas[0]->y(), mesas[1]->y());
    // The tiles share the width inside the scroll area, not that of the window, so the expected
    // width is worked out from the viewport.
    EXPECT_EQ(mesas[0]->width(), VistaPlano::anchoMesa(plano()->findChild<QScrollArea*>()->viewport()->width(), 1));
    capturar(QStringLiteral("plano-angosto"));
    abrirRestaurante(vistaRetiros, 1100);
    EXPECT_EQ(listado()->filas().size(), 3);
    capturar(QStringLiteral("retiros"));
    abrirRestaurante(vistaCuentas, 1100);
    EXPECT_EQ(listado()->filas().size(), 5);
    procesar(50ms);
    capturar(QStringLiteral("cuentas-abiertas"));
    auto* fila = listado()->filas()[0];
    EXPECT_GT(fila->findChild<QLabel*>(QStringLiteral("final-fila"))->geometry().left(), fila->width() * 2 / 3);
}

}  // namespace

// A single room's long name in the plan's header is laid out again at every
// width: cut with "…" when narrow, whole again when the window grows.
TEST_F(PantallasRestauranteTest, NombreDeUnSalonSeRecortaEnCadaAncho) {
    const QString largo = QStringLiteral("Comedor principal del segundo piso con vista a la cordillera y terraza cubierta");
    restauranteBo->fijar({{"salones", Json::array({Json{{"id", "s-1"}, {"nombre", largo.toStdString()}}})},
                          {"mesas", Json::array()}},
                         {});
    abrirRestaurante(vistaSalon, 360);
    auto* etiqueta = plano()->findChild<QLabel*>(QStringLiteral("nombre-salon"));
    ASSERT_TRUE(etiqueta && etiqueta->isVisible());
    // Cutting affects the painted lines and not text(). The whole name has to remain, or it could
    // not come back when the window grows.
    EXPECT_EQ(etiqueta->text(), largo) << "the label keeps the whole name";
    auto* nombre = qobject_cast<EtiquetaRecortadaPOS*>(etiqueta);
    ASSERT_TRUE(nombre) << "a label that lays its lines out at its width";
    // 1600 comes twice, the second time after a narrower width, to show that the name is laid out
    // from the full text again and does not stay cut.
    for (const int ancho : {360, 1600, 700, 1600}) {
        SCOPED_TRACE(ancho);
        raiz->resize(ancho, 720);
        girar();
        const QStringList lineas = nombre->lineasMostradas();
        ASSERT_FALSE(lineas.isEmpty());
        // The name may take up to two lines, each no wider than the label, and the label must be
        // tall enough for the lines it shows.
        EXPECT_LE(lineas.size(), 2);
        for (const QString& l : lineas)
            EXPECT_LE(nombre->fontMetrics().horizontalAdvance(l), nombre->contentsRect().width()) << l.toStdString();
        EXPECT_GE(nombre->height(), int(lineas.size()) * nombre->fontMetrics().lineSpacing());
        // A break between words drops the space, so the lines are joined with one before they are
        // compared with the full name.
        const bool entero = lineas.join(QLatin1Char(' ')).simplified() == largo;
        // Two lines hold a little less than twice the width because words are not split. The 40
        // pixels allow for what is lost at the end of the first line; between the two limits
        // either outcome is accepted.
        const bool cabe = nombre->fontMetrics().horizontalAdvance(largo) <= 2 * nombre->contentsRect().width() - 40;
        if (cabe) EXPECT_TRUE(entero) << "room for the whole name: " << lineas.join('|').toStdString();
        if (!entero) EXPECT_TRUE(lineas.back().endsWith(QChar(0x2026)));
    }
}

// --- Oversized answers ---------------------------------------------------------------

// An answer far longer than the page of ten the list asked for: the first ten
// rows are shown and the pager still counts with the answer's total.
TEST_F(PantallasRestauranteTest, RespuestaEnormeMuestraSoloSuPagina) {
    abrirRestaurante(vistaCuentas);
    Json filas = Json::array();
    // The rows are named by their position, so the names "0" and "9" at the ends show that the
    // first ten were taken, in order.
    for (int i = 0; i < 1200; ++i)
        filas.push_back({{"id", "a" + std::to_string(i)}, {"mesa", std::to_string(i)}, {"saldo", 100 + i}});
    bo.fallar("GET", "/pos/restaurante/atenciones",
              Respuesta::json(200, {{"filas", filas}, {"pagina", 0}, {"total", 1200}}));
    r().refrescar(true);
    ASSERT_TRUE(esperarLista());
    const auto mostradas = listado()->filas();
    ASSERT_EQ(mostradas.size(), 10);
    EXPECT_EQ(mostradas.front()->accessibleName(), QStringLiteral("0"));
    EXPECT_EQ(mostradas.back()->accessibleName(), QStringLiteral("9"));
    // The end of the range comes from the ten rows shown, not from the 1200 received, while the
    // total is the one in the answer.
    EXPECT_EQ(listado()->textoPaginas()->text(), QStringLiteral("1–10 de 1200"));
    EXPECT_TRUE(listado()->siguiente()->isEnabled());
}

// A plan has no page: 2,000 tables are all shown, each a tile of a few
// widgets, and the selected one still stands out.
TEST_F(PantallasRestauranteTest, PlanoDeDosMilMesas) {
    // One table of the 2,000, Mesa 1, is occupied. Its order a-101 exists in the demo data, so
    // clicking it loads a real detail.
    Json mesas = Json::array();
    for (int i = 0; i < 2000; ++i)
        mesas.push_back({{"id", "m-" + std::to_string(i)},
                         {"salonId", "s-1"},
                         {"nombre", "Mesa " + std::to_string(i)},
                         {"capacidad", 4},
                         {"atencionId", i == 1 ? Json("a-101") : Json()},
                         {"comensales", i == 1 ? Json(2) : Json()}});
    bo.fallar("GET", "/pos/restaurante/plano",
              Respuesta::json(200, {{"salones", Json::array({Json{{"id", "s-1"}, {"nombre", "Comedor"}}})},
                                    {"mesas", mesas}}),
              10);
    // This local timer hides the fixture's `reloj` for the rest of the test. It measures real
    // time, which the hand-moved clock cannot do.
    QElapsedTimer reloj;
    reloj.start();
    abrirRestaurante(vistaSalon);
    EXPECT_LT(reloj.elapsed(), 10'000);  // generous: a frozen build took seconds
    ASSERT_EQ(plano()->mesas().size(), 2000);
    // The tiles share one parent, so counting the widgets below it gives the cost of the whole
    // plan: at most 10,000 for 2,000 tiles, or five for each.
    auto* cuerpo = plano()->mesas().front()->parentWidget();
    EXPECT_LE(cuerpo->findChildren<QWidget*>().size(), 5 * 2000);
    const auto mesas_ = plano()->mesas();
    EXPECT_EQ(mesas_[0]->y(), mesas_[1]->y());
    EXPECT_GT(mesas_[1999]->y(), mesas_[1]->y());
    EXPECT_EQ(mesas_[0]->width(), mesas_[1999]->width());

    mesaLlamada(QStringLiteral("Mesa 1"))->click();
    ASSERT_TRUE(esperarDetalle());
    // The tiles are looked up after both loads have ended, so the pointers below belong to the
    // plan now on screen.
    ASSERT_TRUE(esperarLista());
    auto* elegida = mesaLlamada(QStringLiteral("Mesa 1"));
    auto* otra = mesaLlamada(QStringLiteral("Mesa 0"));
    ASSERT_TRUE(elegida && otra);
    EXPECT_TRUE(elegida->isChecked());
    // The selected tile's border is the primary colour; a free one's is not.
    const auto borde = [](QPushButton* b) { return b->grab().toImage().pixelColor(1, b->height() / 2); };
    const QColor primario(colores::primario);
    // Adds up the differences of the three colour channels and accepts less than 60 in total. An
    // exact match would fail where smoothing blends the border with its surroundings.
    const auto cerca = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
    };
    EXPECT_TRUE(cerca(borde(elegida), primario)) << borde(elegida).name().toStdString();
    EXPECT_FALSE(cerca(borde(otra), primario)) << borde(otra).name().toStdString();

    // The same on the window as painted, not only on a fresh render of one tile.
    girar();
    const QImage pantalla = raiz->screen()->grabWindow(raiz->winId()).toImage();
    // Takes the same border point from the captured window. mapTo() gives it in logical pixels and
    // the capture is in device pixels, so it is multiplied by the ratio: at a ratio of 2, (1, 45)
    // becomes (2, 90).
    const auto enPantalla = [&](QPushButton* b) {
        return pantalla.pixelColor(b->mapTo(raiz.get(), QPoint(1, b->height() / 2)) * pantalla.devicePixelRatio());
    };
    EXPECT_TRUE(cerca(enPantalla(elegida), primario)) << enPantalla(elegida).name().toStdString();
    EXPECT_FALSE(cerca(enPantalla(otra), primario)) << enPantalla(otra).name().toStdString();
}
