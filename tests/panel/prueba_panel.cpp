// The catalog panel's logic against the local test back office: paging,
// debounce on the manual clock, stale answers, favourites, refresh and the
// failure paths of a typed search; then its view, tapped and rendered.
#include "entorno_panel.h"

#include "diseno/diseno_pos.h"
#include "venta/articulo_catalogo.h"
#include "venta/imagen_producto.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QPushButton>
#include <QToolButton>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

using PanelCatalogoPrueba = EntornoPanel;

// A row without a producto key yields an empty string, so a comparison fails plainly instead of
// throwing.
QString producto(const Json& fila) { return QString::fromStdString(fila.value("producto", "")); }

TEST_F(PanelCatalogoPrueba, PaginasDeDoceYBordes) {
    struct Caso {
        long total;
        int pagina;
        std::size_t filas;
        const char* conteo;
        bool anterior;
        bool siguiente;
    };
    // With 12 rows a page, 25 products fill pages 0 and 1 and leave one row on page 2. A next page
    // exists only while (page + 1) * 12 is below the total: for 24 on page 1 that is 24 < 24, so
    // it is off.
    const Caso casos[] = {
        {25, 0, 12, "25 productos", false, true},
        {25, 1, 12, "25 productos", true, true},
        {25, 2, 1, "25 productos", true, false},
        {24, 1, 12, "24 productos", true, false},  // exactly two pages
        {24, 0, 12, "24 productos", false, true},
        {12, 0, 12, "12 productos", false, false},
        {1, 0, 1, "1 producto", false, false},
        {0, 0, 0, "0 productos", false, false},
    };
    // One panel serves all the cases, so each search must fully replace the rows, count and page
    // of the one before.
    auto panel = nuevoPanel();
    for (const auto& c : casos) {
        total = c.total;
        esperar(panel->buscar(c.pagina));
        EXPECT_EQ(panel->filas().size(), c.filas) << c.total << "/" << c.pagina;
        EXPECT_EQ(panel->pagina(), c.pagina);
        EXPECT_EQ(panel->conteo(), QString::fromUtf8(c.conteo));
        EXPECT_EQ(panel->puedeAnterior(), c.anterior) << c.total << "/" << c.pagina;
        EXPECT_EQ(panel->puedeSiguiente(), c.siguiente) << c.total << "/" << c.pagina;
        EXPECT_EQ(panel->titulo(), QStringLiteral("Catálogo"));
    }
    // Paging is off while an operation runs.
    total = 25;
    // Page 1 of 25 products has neighbours on both sides, so only the busy flag can explain both
    // buttons going off.
    esperar(panel->buscar(1));
    // Fields left out of the braces take their defaults, so each call passes a complete set of
    // conditions and not a change to the last one.
    panel->setCondiciones({.ocupado = true});
    EXPECT_FALSE(panel->puedeAnterior());
    EXPECT_FALSE(panel->puedeSiguiente());
}

TEST_F(PanelCatalogoPrueba, ConsultaConTextoRecortadoYCodificado) {
    auto panel = nuevoPanel();
    // This also starts the typing delay, but the manual clock never moves here, so the explicit
    // search below is the only request.
    panel->cambiarBusqueda(QStringLiteral("  café con leche+1 "));
    esperar(panel->buscar(3));
    const auto p = bo.registro("GET", "/pos/articulos").at(0);
    // The outer spaces are trimmed and the inner ones become plus signs. A typed plus must
    // therefore go as %2B to stay distinct, and é goes as its two UTF-8 bytes.
    EXPECT_EQ(p.consulta, "q=caf%C3%A9+con+leche%2B1&pagina=3&limite=12");
}

TEST_F(PanelCatalogoPrueba, LosBotonesDePaginaPasanPorElEmbudo) {
    total = 25;
    auto panel = nuevoPanel();
    esperar(panel->buscar(0));
    panel->paginaSiguiente();
    // The funnel's coroutine runs at once up to its first wait, so it is already busy when
    // paginaSiguiente() returns.
    EXPECT_TRUE(embudo.ocupado);
    panel->paginaSiguiente();  // dropped by the funnel while the first runs
    ASSERT_TRUE(procesarHasta([&] { return embudo.terminadas == 1; }));
    EXPECT_EQ(embudo.ignoradas, 1);
    // Two taps moved one page, because the second action was dropped and not queued.
    EXPECT_EQ(panel->pagina(), 1);
    panel->paginaAnterior();
    ASSERT_TRUE(procesarHasta([&] { return embudo.terminadas == 2; }));
    EXPECT_EQ(panel->pagina(), 0);
    panel->paginaAnterior();  // disabled on page 0: nothing reaches the funnel
    // An action that reached the funnel would have marked it busy before the call returned, so no
    // wait is needed to show that none did.
    EXPECT_FALSE(embudo.ocupado);

    // A failed page goes to the funnel, which shows it.
    bo.fallar("GET", "/pos/articulos", Respuesta::error(500, "caido"));
    panel->paginaSiguiente();
    ASSERT_TRUE(procesarHasta([&] { return embudo.terminadas == 3; }));
    ASSERT_EQ(embudo.fallos.size(), 1u);
    // The funnel keeps only an exception_ptr; rethrowing it is the way to check its type.
    EXPECT_THROW(std::rethrow_exception(embudo.fallos[0]), ErrorCaja);
    // The page number moves only with a successful answer, so the panel still matches the rows it
    // shows.
    EXPECT_EQ(panel->pagina(), 0);
}

TEST_F(PanelCatalogoPrueba, TresTeclasSeguidasBuscanUnaVezConCatalogoLocal) {
    usarCatalogoLocal();
    auto panel = nuevoPanel();
    panel->cambiarBusqueda(QStringLiteral("c"));
    reloj.avanzar(10ms);
    panel->cambiarBusqueda(QStringLiteral("ca"));
    reloj.avanzar(10ms);
    panel->cambiarBusqueda(QStringLiteral("caf"));
    // Each key restarts the wait. 54 ms have passed since the first key but only 34 since the
    // last, and the search is due at 35.
    reloj.avanzar(34ms);
    EXPECT_TRUE(local->busquedas.empty());
    EXPECT_TRUE(panel->esperandoBusqueda());
    reloj.avanzar(1ms);
    ASSERT_TRUE(procesarHasta([&] { return panel->filas().size() == 1; }));
    ASSERT_EQ(local->busquedas.size(), 1u);
    // The local catalog gets the same query as the back office would, but as a reference without
    // the /pos/ prefix.
    EXPECT_EQ(local->busquedas[0], QStringLiteral("articulos?q=caf&pagina=0&limite=12"));
    // A timer left over from the first two keys would fire during this second and add another
    // search.
    reloj.avanzar(1s);
    EXPECT_EQ(local->busquedas.size(), 1u);
    EXPECT_EQ(pedidos("/pos/articulos"), 0u);
}

TEST_F(PanelCatalogoPrueba, SinCatalogoLocalLaEsperaEsDe200ms) {
    total = 3;
    auto panel = nuevoPanel();
    panel->cambiarBusqueda(QStringLiteral("t"));
    // Short of the 200 ms, so the first key's search has not run when the second key restarts the
    // wait.
    reloj.avanzar(150ms);
    panel->cambiarBusqueda(QStringLiteral("te"));
    // 349 ms after the first key but 199 after the last: a wait that did not restart would have
    // searched by now.
    reloj.avanzar(199ms);
    // The manual clock drives only the delay; a request travels in real time, so the loop runs a
    // while before the log is trusted to be empty.
    procesar(50ms);
    EXPECT_EQ(pedidos("/pos/articulos"), 0u);
    reloj.avanzar(1ms);
    ASSERT_TRUE(procesarHasta([&] { return panel->filas().size() == 3; }));
    procesar(50ms);
    const auto r = bo.registro("GET", "/pos/articulos");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].consulta, "q=te&pagina=0&limite=12");
    EXPECT_EQ(producto(panel->filas()[0]), QStringLiteral("te 0"));
}

TEST_F(PanelCatalogoPrueba, UnaRespuestaViejaNoSeMuestra) {
    total = 2;
    auto panel = nuevoPanel();
    panel->cambiarBusqueda(QStringLiteral("a"));
    // Holds back the next answer of this route, so the search for "a" ends well after the one for
    // "ab".
    bo.retrasar("GET", "/pos/articulos", 500ms);
    // The task is kept and not awaited, which leaves the first search running while the text
    // changes.
    auto vieja = panel->buscar(0);  // slow answer for "a"
    // The request must have reached the back office first, or the delay could fall on the search
    // for "ab" instead.
    ASSERT_TRUE(procesarHasta([&] { return pedidos("/pos/articulos") == 1; }));
    panel->cambiarBusqueda(QStringLiteral("ab"));
    reloj.avanzar(200ms);
    ASSERT_TRUE(procesarHasta([&] { return !panel->filas().empty(); }));
    EXPECT_EQ(producto(panel->filas()[0]), QStringLiteral("ab 0"));
    esperar(std::move(vieja));  // arrived after the newer search: dropped, no failure
    EXPECT_EQ(producto(panel->filas()[0]), QStringLiteral("ab 0"));
    // Both searches were really sent, so the old one was dropped on arrival and not merely never
    // made.
    EXPECT_EQ(pedidos("/pos/articulos"), 2u);

    // A scan drops a search that is waiting or running.
    panel->cambiarBusqueda(QStringLiteral("abc"));
    // Sets the text without scheduling a search and cancels the one that "abc" had pending, so the
    // count stays at 2 after a full second.
    panel->fijarBusqueda(QString());
    EXPECT_FALSE(panel->esperandoBusqueda());
    reloj.avanzar(1s);
    procesar(50ms);
    EXPECT_EQ(pedidos("/pos/articulos"), 2u);
}

TEST_F(PanelCatalogoPrueba, LaLecturaEnCursoIgnoraLosCambiosDelCampo) {
    auto panel = nuevoPanel();
    // While a read is being processed the field stays enabled for further scans, but a change in
    // its text does not start the search delay. The suffix shows how many reads are waiting.
    panel->setCondiciones({.procesando = true, .enEspera = 3});
    EXPECT_EQ(panel->sufijoBusqueda(), QStringLiteral("3 en espera"));
    EXPECT_TRUE(panel->busquedaHabilitada());
    panel->cambiarBusqueda(QStringLiteral("x"));
    EXPECT_FALSE(panel->esperandoBusqueda());
    // Blocking does disable the field, and with no read in progress the suffix goes back to the
    // shortcut.
    panel->setCondiciones({.bloqueada = true});
    EXPECT_EQ(panel->sufijoBusqueda(), QStringLiteral("F2"));
    EXPECT_FALSE(panel->busquedaHabilitada());
}

TEST_F(PanelCatalogoPrueba, FallosDeUnaBusquedaEscrita) {
    // The two flags name the one signal expected: mensaje for falloBusqueda and salir for
    // sesionVencida. With both false the failure must stay silent.
    struct Caso {
        const char* nombre;
        std::function<void()> preparar;
        bool mensaje;
        bool salir;
    };
    // The local catalog case has to come last, because once switched on it stays active for the
    // rest of the test and later cases would never reach the back office.
    const Caso casos[] = {
        {"401 cierra la sesión", [&] { bo.fallar("GET", "/pos/articulos", Respuesta::error(401, "sesion_requerida")); },
         false, true},
        {"otro rechazo calla", [&] { bo.fallar("GET", "/pos/articulos", Respuesta::error(500, "caido")); }, false,
         false},
        // Qt resends a GET whose connection dropped before the answer: cut every attempt.
        {"conexión cortada", [&] { bo.fallar("GET", "/pos/articulos", Respuesta::corte(), 5); }, true, false},
        {"respuesta que no es objeto", [&] { bo.fallar("GET", "/pos/articulos", Respuesta::json(200, Json::array())); },
         true, false},
        {"catálogo local descargando",
         [&] {
             usarCatalogoLocal();
             local->fallo = std::make_exception_ptr(ErrorEstado("Descargando el catálogo de esta caja"));
         },
         true, false},
    };
    for (const auto& c : casos) {
        // A new panel for each case keeps rows, pending searches and signals from leaking into the
        // next.
        auto panel = nuevoPanel();
        QSignalSpy mensajes(panel.get(), &ControladorPanelCatalogo::falloBusqueda);
        QSignalSpy salidas(panel.get(), &ControladorPanelCatalogo::sesionVencida);
        // A case may leave scripted failures unused, such as some of the five cuts, and they would
        // hit the next one.
        bo.quitarFallos();
        c.preparar();
        // The log is not cleared between cases, so progress is measured against this count.
        const auto antes = pedidos("/pos/articulos");
        panel->cambiarBusqueda(QStringLiteral("x"));
        reloj.avanzar(200ms);
        // An active local catalog answers instead of the back office, so waiting for a request
        // there would time out. The pointer is null until the client has created that catalog.
        if (!local || !local->activa) ASSERT_TRUE(procesarHasta([&] { return pedidos("/pos/articulos") > antes; }));
        // The silent case emits nothing that could be waited for and relies on the fixed pause
        // below.
        if (c.mensaje || c.salir)
            ASSERT_TRUE(procesarHasta([&] { return !mensajes.isEmpty() || !salidas.isEmpty(); })) << c.nombre;
        procesar(200ms);  // a silent refusal had time to show anything it wrongly would
        EXPECT_EQ(mensajes.size(), c.mensaje ? 1 : 0) << c.nombre;
        // The text is one fixed constant, whatever the failure was, so no technical detail reaches
        // the cashier.
        if (c.mensaje && !mensajes.isEmpty())
            EXPECT_EQ(mensajes.at(0).at(0).toString(), ControladorPanelCatalogo::mensajeFalloBusqueda);
        EXPECT_EQ(salidas.size(), c.salir ? 1 : 0) << c.nombre;
        EXPECT_TRUE(panel->filas().empty()) << c.nombre;
    }
}

TEST_F(PanelCatalogoPrueba, VistaDeFavoritosYSuInterruptor) {
    total = 25;
    fijarFavoritos(Json::array({filaPrueba("Fav 1", 1), filaPrueba("Fav 2", 2), filaPrueba("Fav 3", 3)}));
    auto panel = nuevoPanel();
    // With no favourites loaded yet there is nothing to switch to, so the switch is not offered.
    EXPECT_FALSE(panel->mostrarFavoritos());
    esperar(panel->buscar(0));
    esperar(panel->actualizarFavoritos());

    // Loading favourites with an empty search field is enough to bring their view up over the
    // catalog page already loaded.
    EXPECT_TRUE(panel->vistaFavoritos());
    EXPECT_TRUE(panel->mostrarFavoritos());
    EXPECT_EQ(panel->titulo(), QStringLiteral("Favoritos"));
    EXPECT_EQ(panel->conteo(), QStringLiteral("3 favoritos"));
    EXPECT_EQ(producto(panel->filas()[0]), QStringLiteral("Fav 1"));
    EXPECT_FALSE(panel->puedeSiguiente()) << "no paging in the favourites view";
    EXPECT_EQ(panel->ayudaFavoritos(), QStringLiteral("Ver catálogo completo"));

    // Typing switches to the results at once, before any search ran.
    panel->cambiarBusqueda(QStringLiteral("c"));
    EXPECT_EQ(panel->titulo(), QStringLiteral("Catálogo"));
    // The clock has not moved, so these are the 12 rows and the total of the earlier empty search,
    // kept underneath the favourites.
    EXPECT_EQ(panel->conteo(), QStringLiteral("25 productos"));
    EXPECT_EQ(panel->filas().size(), 12u);
    // Text made only of spaces counts as no search, so the favourites come back.
    panel->cambiarBusqueda(QStringLiteral("  "));
    EXPECT_EQ(panel->titulo(), QStringLiteral("Favoritos"));

    panel->alternarFavoritos();
    EXPECT_EQ(panel->titulo(), QStringLiteral("Catálogo"));
    EXPECT_EQ(panel->ayudaFavoritos(), QStringLiteral("Ver favoritos"));
    EXPECT_TRUE(panel->puedeSiguiente());
    panel->setCondiciones({.ocupado = true});
    panel->alternarFavoritos();  // disabled while busy
    EXPECT_EQ(panel->titulo(), QStringLiteral("Catálogo"));
    panel->setCondiciones({});
    panel->alternarFavoritos();
    EXPECT_EQ(panel->titulo(), QStringLiteral("Favoritos"));

    // A failed refresh keeps the previous favourites.
    bo.fallar("GET", "/pos/favoritos", Respuesta::error(500, "caido"));
    // The failure is absorbed inside: esperar() does not throw here, and the three old rows
    // remain.
    esperar(panel->actualizarFavoritos());
    EXPECT_EQ(panel->favoritos().size(), 3u);
    fijarFavoritos(Json::array());
    // An empty answer, unlike a failed one, does replace the list. The switch then disappears and
    // the panel falls back to the catalog.
    esperar(panel->actualizarFavoritos());
    EXPECT_FALSE(panel->mostrarFavoritos());
    EXPECT_EQ(panel->titulo(), QStringLiteral("Catálogo"));
}

TEST_F(PanelCatalogoPrueba, ActualizarCatalogoYAvisosDeLaSincronizacion) {
    total = 20;
    fijarFavoritos(Json::array({filaPrueba("Fav", 1)}));
    // The source's functions read these by reference, so they are declared before the panel and
    // outlive it.
    bool enUso = false, listo = false, alDia = true;
    int actualizaciones = 0;
    // Since enUso is set, nuevoPanel() keeps this source instead of building one from the client.
    // The flags can then be changed without a real synchronisation.
    FuenteCatalogo fuente{
        .enUso = [&] { return enUso; },
        .listo = [&] { return listo; },
        .alDia = [&] { return alDia; },
        .actualizar = [&]() -> QCoro::Task<> {
            // The co_return below makes this a coroutine that finishes at once, so the count shows
            // how often the panel asked for a synchronisation.
            ++actualizaciones;
            co_return;
        },
    };
    auto panel = nuevoPanel(fuente);
    EXPECT_FALSE(panel->catalogoGuardado());
    EXPECT_EQ(panel->ayudaActualizar(), QStringLiteral("Actualizar catálogo · F5"));
    enUso = true;
    alDia = false;
    // The saved copy notice needs both conditions: a local catalog in use and one that is not up
    // to date. With enUso false above it stayed off.
    EXPECT_TRUE(panel->catalogoGuardado());
    EXPECT_EQ(panel->ayudaActualizar(), QStringLiteral("Catálogo guardado · Reintentar sincronización"));
    alDia = true;
    EXPECT_EQ(panel->ayudaActualizar(), QStringLiteral("Actualizar catálogo · F5"));

    // F5: the local catalog first, then page 0 and the favourites.
    enUso = false;  // the stand-in source; the client itself still asks the back office
    // 20 products give a second page of 8, so the return to page 0 after the refresh can be seen.
    esperar(panel->buscar(1));
    EXPECT_EQ(panel->pagina(), 1);
    esperar(panel->actualizarCatalogo());
    EXPECT_EQ(actualizaciones, 0) << "no local catalog: nothing to synchronise";
    EXPECT_EQ(panel->pagina(), 0);
    EXPECT_EQ(panel->favoritos().size(), 1u);
    enUso = true;
    esperar(panel->actualizarCatalogo());
    EXPECT_EQ(actualizaciones, 1);

    // A failed search fails the refresh; the favourites were still reloaded.
    fijarFavoritos(Json::array({filaPrueba("Fav", 1), filaPrueba("Otro", 2)}));
    bo.fallar("GET", "/pos/articulos", Respuesta::error(503, "caido"));
    // The search error comes out of the refresh, yet the two favourites below show that it did not
    // stop their reload.
    EXPECT_THROW(esperar(panel->actualizarCatalogo()), ErrorCaja);
    EXPECT_EQ(panel->favoritos().size(), 2u);

    // Change notifications repeat the current page only once the catalog is ready.
    esperar(panel->buscar(1));
    bo.limpiarRegistro();
    // listo is still false, so this notice must cause no request at all.
    panel->catalogoActualizado();
    procesar(100ms);
    EXPECT_EQ(pedidos("/pos/articulos"), 0u);
    listo = true;
    panel->catalogoActualizado();
    // One notice reloads both lists, each exactly once.
    ASSERT_TRUE(procesarHasta([&] { return pedidos("/pos/articulos") == 1 && pedidos("/pos/favoritos") == 1; }));
    EXPECT_EQ(bo.registro("GET", "/pos/articulos")[0].consulta, "q=&pagina=1&limite=12");
}

// ---------------------------------------------------------------------------
// The view.

class VistaPanelPrueba : public EntornoPanel {
protected:
    // The base comes first, as it starts the back office and creates the client the tests hand to
    // the view.
    void SetUp() override {
        EntornoPanel::SetUp();
        temaPOS().instalar(*qApp);
    }
};

TEST_F(VistaPanelPrueba, LaVistaSigueAlControladorYLasFilasAvisanElToque) {
    total = 25;
    auto panel = nuevoPanel();
    // Declared after the panel and so destroyed before it; the view holds a plain pointer to its
    // controller.
    VistaPanelCatalogo vista(panel.get(), api.get());
    vista.resize(480, 900);
    vista.show();
    vista.activateWindow();
    // Focus checks mean something only in the active window, so this comes before the one on the
    // search field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&vista));
    EXPECT_TRUE(vista.campoBusqueda()->hasFocus());
    EXPECT_EQ(vista.textoVacio()->text(), QStringLiteral("Sin productos para esta búsqueda."));
    EXPECT_TRUE(vista.textoVacio()->isVisible());
    esperar(panel->buscar(0));
    ASSERT_EQ(vista.filas().size(), 12u);
    EXPECT_FALSE(vista.textoVacio()->isVisible());
    EXPECT_EQ(vista.etiquetaConteo()->text(), QStringLiteral("25 productos"));
    EXPECT_EQ(vista.etiquetaTitulo()->text(), QStringLiteral("Catálogo"));
    EXPECT_FALSE(vista.botonAnterior()->isEnabled());
    EXPECT_TRUE(vista.botonSiguiente()->isEnabled());
    // No favourites were loaded and no read was rejected, so neither of these two buttons has a
    // reason to show.
    EXPECT_FALSE(vista.botonFavoritos()->isVisible());
    EXPECT_FALSE(vista.botonRevisar()->isVisible());
    EXPECT_EQ(vista.botonActualizar()->toolTip(), QStringLiteral("Actualizar catálogo · F5"));

    QSignalSpy tocadas(panel.get(), &ControladorPanelCatalogo::articuloTocado);
    auto* fila = vista.filas()[2];
    // Clicks near the right edge, since a tap on a thumbnail with a picture opens it enlarged
    // instead of choosing the row.
    QTest::mouseClick(fila, Qt::LeftButton, {}, QPoint(fila->width() - 20, fila->height() / 2));
    ASSERT_EQ(tocadas.size(), 1);
    // The fixture numbers rows from 0, so index 2 on the first page is pres-2. The signal carries
    // the whole row, not just its id.
    EXPECT_EQ(tocadas.at(0).at(0).value<Json>()["id"], "pres-2");

    // Blocked: rows stay but ignore taps.
    panel->setCondiciones({.bloqueada = true});
    EXPECT_FALSE(fila->tocable());
    QTest::mouseClick(fila, Qt::LeftButton, {}, QPoint(fila->width() - 20, fila->height() / 2));
    // Calls the controller directly as well: the block must hold there and not only in the widget
    // that stopped taking taps.
    panel->tocarFila(fila->articulo());
    EXPECT_EQ(tocadas.size(), 1);
    panel->setCondiciones({.hayRechazadas = true});
    // The same row pointer is used across both changes, so new conditions must update the rows in
    // place and not rebuild them.
    EXPECT_TRUE(fila->tocable());
    EXPECT_TRUE(vista.botonRevisar()->isVisible());
    vista.campoBusqueda()->setFocus();  // the screen's funnel puts it back after an operation

    // Typing in the field reaches the controller; Enter submits the text as a read.
    QSignalSpy lecturas(panel.get(), &ControladorPanelCatalogo::lecturaEnviada);
    QTest::keyClicks(vista.campoBusqueda(), QStringLiteral("7801"));
    EXPECT_EQ(panel->busqueda(), QStringLiteral("7801"));
    EXPECT_TRUE(panel->esperandoBusqueda());
    // Return sends the text as a read at once, although the delayed search for it is still
    // pending.
    QTest::keyClick(vista.campoBusqueda(), Qt::Key_Return);
    ASSERT_EQ(lecturas.size(), 1);
    EXPECT_EQ(lecturas.at(0).at(0).toString(), QStringLiteral("7801"));
    EXPECT_TRUE(vista.campoBusqueda()->hasFocus());
    // The link works both ways: text set on the controller also replaces what the field shows.
    panel->fijarBusqueda(QString());
    EXPECT_TRUE(vista.campoBusqueda()->text().isEmpty());
}

// A failed ASSERT in a helper ends only the helper and marks the test as failed; the caller
// carries on.
void guardar(QWidget& w, const QString& nombre) {
    QDir().mkpath(QStringLiteral(CARPETA_CAPTURAS));
    const QString ruta = QStringLiteral(CARPETA_CAPTURAS "/%1.png").arg(nombre);
    ASSERT_TRUE(w.grab().save(ruta)) << ruta.toStdString();
}

TEST_F(VistaPanelPrueba, CapturaDelPanelConFilas) {
    // The first page holds rows 0 to 11. The fixture leaves out the image when the index modulo 5
    // is 3, so rows 3 and 8 go without and 10 have one; row 13 is on the next page.
    total = 14;
    auto panel = nuevoPanel();
    panel->cambiarBusqueda(QStringLiteral("Café"));
    esperar(panel->buscar(0));
    // The panel keeps its rows across both sizes, so each new view has to fill itself from a
    // controller that is already loaded.
    for (auto variante : {QSize(480, 860), QSize(330, 860)}) {
        QWidget raiz;
        raiz.setObjectName(QStringLiteral("fondoPantalla"));
        // A plain QWidget paints a style sheet background only with this attribute; without it the
        // capture would lack the screen's backdrop.
        raiz.setAttribute(Qt::WA_StyledBackground);
        raiz.resize(variante);
        auto* vista = new VistaPanelCatalogo(panel.get(), api.get());
        auto* marco = new PanelPOS(vista, QMargins(18, 18, 18, 18), &raiz);
        marco->setGeometry(raiz.rect().adjusted(12, 12, -12, -12));
        raiz.show();
        // Only the narrow variant shows a read in progress, so the two captures cover both states
        // of the search field.
        panel->setCondiciones({.procesando = variante.width() < 400, .enEspera = 2, .hayRechazadas = true});
        // The pictures load in the background, so both the count and the capture wait until no row
        // is still loading.
        ASSERT_TRUE(procesarHasta([&] {
            for (auto* f : vista->filas())
                if (f->imagen()->cargando()) return false;
            return true;
        }));
        int conImagen = 0;
        for (auto* f : vista->filas()) conImagen += f->imagen()->conImagen() ? 1 : 0;
        EXPECT_EQ(conImagen, 10) << "rows 3 and 8 have no image";
        // The 12 px inset and 18 px margin on each side leave at most 420 of the 480 and 270 of
        // the 330, which fall on either side of the 360 limit for the list form.
        EXPECT_EQ(vista->filas()[0]->formaLista(), variante.width() >= 400);
        procesar(50ms);
        guardar(raiz, variante.width() >= 400 ? QStringLiteral("panel_catalogo")
                                              : QStringLiteral("panel_catalogo_estrecho"));
    }
}

}  // namespace
