// "Ventas suspendidas": the 250 ms search on the test clock, answers of
// older requests dropped, paging, row texts and malformed rows.
#include "entorno_jornada.h"

#include "cobro/suspendidas.h"
#include "cobro/suspendidas_vista.h"

#include <QProgressBar>
#include <QToolButton>

using namespace quindora;
using namespace quindora::prueba;

namespace {

// A stored sale with a single line. The quantity is taken as Json so that a test can pass a
// fraction: 2.5 at 1000 makes 2500.
Json borrador(const std::string& id, const std::string& referencia, Json cantidad = 1, long long precio = 1000) {
    return {{"id", id},
            {"turnoId", "t-1"},
            {"lineas", Json::array({Json{{"presentacionId", "pres-1"}, {"precioUnitario", precio},
                                         {"versionProducto", 1}, {"cantidad", std::move(cantidad)}}})},
            {"referencia", referencia},
            {"etiquetas", Json::array({"Café americano · Chico"})}};
}

// Two clocks run here. The search delay follows the test clock and moves only with reloj.avanzar,
// while the back office answers in real time, so a test advances the clock first and then waits
// for the answer.
class Suspendidas : public EntornoJornada {
protected:
    // Returns with the dialog still open and its task pending. Each test closes the dialog, by
    // cancelling or picking a row, and then runs terminar(r) before it reads r->valor. The check
    // is an EXPECT because ASSERT needs a function that returns void.
    std::shared_ptr<EnCurso<std::optional<Json>>> abrirDialogo() {
        auto r = lanzarTarea(elegirSuspendida(raiz.get(), api.get(), &reloj));
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Ventas suspendidas")));
        return r;
    }
    // Looked up again on each call, so no pointer outlives the dialog; null when nothing is on top
    // or the top route holds some other content.
    VistaSuspendidas* vista() const {
        RutaPOS* r = navegador->superior();
        return r ? qobject_cast<VistaSuspendidas*>(r->contenido()) : nullptr;
    }
    // Dereferences vista() unchecked, so it may be used only while the dialog is on top.
    ControladorSuspendidas& c() const { return *vista()->controlador(); }
    // Also true when no load was ever started, so the caller must have triggered one. The order
    // inside the condition matters: vista() is tested before c() dereferences it.
    bool esperarCarga() {
        const bool ok = procesarHasta([&] { return vista() && !c().cargando(); });
        girar();
        return ok;
    }
    std::vector<Peticion> consultas() const { return bo.registro("GET", "/pos/borradores"); }
    // The clock moves 60 ms after every key, the last included, so on return 60 ms of the search
    // delay are already spent. toLatin1 gives 0 for a character outside Latin-1, which limits the
    // texts it can type.
    void teclear(const QString& texto) {
        auto* editor = vista()->campoBusqueda()->editor();
        editor->setFocus();
        for (QChar ch : texto) {
            QTest::keyClick(editor, ch.toLatin1());
            reloj.avanzar(std::chrono::milliseconds(60));
        }
    }
};

TEST_F(Suspendidas, TresLetrasRapidasHacenUnaConsultaA250ms) {
    for (int i = 0; i < 3; ++i) negocio->guardarBorrador("b-" + std::to_string(i), borrador("b-" + std::to_string(i), "Mesa " + std::to_string(i)));
    auto r = abrirDialogo();
    ASSERT_TRUE(esperarCarga());
    // The first query leaves on opening, without the test clock moving.
    ASSERT_EQ(consultas().size(), 1u);
    EXPECT_EQ(consultas()[0].consulta, "q=&pagina=0&limite=10");
    EXPECT_EQ(vista()->filas().size(), 3);
    EXPECT_EQ(modal()->findChild<QLabel*>(QStringLiteral("subtitulo-modal-pos"))->text(),
              QStringLiteral("Tus ventas del turno · 3"));

    teclear(QStringLiteral(" me"));  // 2 × 60 ms after the first key
    girar();
    EXPECT_EQ(consultas().size(), 1u);
    // The last key fell at 120 ms and the clock now stands at 180. Adding 189 makes 249 ms since
    // that key, one short of the delay; counted from the first key it would be 369, so this also
    // proves that each key restarts the wait.
    reloj.avanzar(std::chrono::milliseconds(189));
    girar();
    EXPECT_EQ(consultas().size(), 1u);
    reloj.avanzar(std::chrono::milliseconds(1));
    ASSERT_TRUE(esperarCarga());
    ASSERT_EQ(consultas().size(), 2u);
    // The space typed first is trimmed from the query.
    EXPECT_EQ(consultas()[1].consulta, "q=me&pagina=0&limite=10");
    cancelar();
    ASSERT_TRUE(terminar(r));
    // The outer optional says the task ended; the inner one is empty because the dialog was
    // cancelled.
    EXPECT_FALSE(*r->valor);
}

TEST_F(Suspendidas, RespuestaViejaTrasOtraTeclaSeIgnora) {
    negocio->guardarBorrador("b-1", borrador("b-1", "Alfa"));
    negocio->guardarBorrador("b-2", borrador("b-2", "Beta"));
    auto r = abrirDialogo();
    ASSERT_TRUE(esperarCarga());
    EXPECT_EQ(vista()->filas().size(), 2);

    bo.retrasar("GET", "/pos/borradores", std::chrono::milliseconds(400));
    teclear(QStringLiteral("a"));
    reloj.avanzar(std::chrono::milliseconds(250));
    // The request for "a" must have reached the back office before the next key, or there would be
    // no older answer to drop.
    ASSERT_TRUE(procesarHasta([&] { return consultas().size() == 2; }));
    teclear(QStringLiteral("l"));  // "al": the answer for "a" is now stale
    // 900 ms of real time outlast the 400 ms delay, so the old answer can arrive, while the test
    // clock stays at 60 ms after the "l" and the new query is not sent yet.
    procesar(std::chrono::milliseconds(900));
    girar();
    // Loading already covers the wait before the query is sent.
    EXPECT_TRUE(c().cargando());
    EXPECT_TRUE(vista()->barra()->isVisibleTo(modal()));
    EXPECT_EQ(vista()->filas().size(), 2);  // the older rows stay
    reloj.avanzar(std::chrono::milliseconds(250));
    ASSERT_TRUE(esperarCarga());
    EXPECT_EQ(consultas().back().consulta, "q=al&pagina=0&limite=10");
    ASSERT_EQ(vista()->filas().size(), 1);
    EXPECT_EQ(vista()->filas()[0]->accessibleName(), QStringLiteral("Alfa"));
    EXPECT_FALSE(vista()->barra()->isVisibleTo(modal()));
    cancelar();
    ASSERT_TRUE(terminar(r));
}

TEST_F(Suspendidas, PaginasDeDiez) {
    for (int total : {10, 11}) {
        SCOPED_TRACE(total);
        bo.limpiarRegistro();
        // Both passes use the keys p-100 to p-110, and the second counts on them replacing the
        // first set: 22 sales would leave a third page and keep "Siguiente" enabled.
        for (int i = 0; i < 11; ++i) negocio->guardarBorrador("p-" + std::to_string(100 + i), borrador("p", "R"));
        // Eleven sales are stored, so a total of 10 has to come from a prepared answer. Its empty
        // row list shows that paging follows the total.
        if (total == 10)
            bo.fallar("GET", "/pos/borradores", Respuesta::json(200, {{"filas", Json::array()}, {"total", 10}}));
        auto r = abrirDialogo();
        ASSERT_TRUE(esperarCarga());
        EXPECT_FALSE(vista()->botonAnterior()->isEnabled());
        EXPECT_EQ(vista()->botonSiguiente()->isEnabled(), total == 11);
        if (total == 11) {
            vista()->botonSiguiente()->click();
            ASSERT_TRUE(esperarCarga());
            EXPECT_EQ(consultas().back().consulta, "q=&pagina=1&limite=10");
            EXPECT_EQ(c().pagina(), 1);
            EXPECT_TRUE(vista()->botonAnterior()->isEnabled());
            EXPECT_FALSE(vista()->botonSiguiente()->isEnabled());
        }
        cancelar();
        ASSERT_TRUE(terminar(r));
    }
}

// 20 at 10 a page: the second page is the last, and "Siguiente" says so.
TEST_F(Suspendidas, PaginasExactasDeVeinte) {
    for (int i = 0; i < 20; ++i) negocio->guardarBorrador("p-" + std::to_string(100 + i), borrador("p", "R"));
    auto r = abrirDialogo();
    ASSERT_TRUE(esperarCarga());
    EXPECT_EQ(c().total(), 20);
    EXPECT_TRUE(vista()->botonSiguiente()->isEnabled());
    vista()->botonSiguiente()->click();
    ASSERT_TRUE(esperarCarga());
    EXPECT_EQ(consultas().back().consulta, "q=&pagina=1&limite=10");
    EXPECT_EQ(c().filas().size(), 10u);
    EXPECT_TRUE(vista()->botonAnterior()->isEnabled());
    // The last page is full, so a rule of "ten rows, therefore more" would fail here.
    EXPECT_FALSE(vista()->botonSiguiente()->isEnabled());
    cancelar();
    ASSERT_TRUE(terminar(r));
}

TEST_F(Suspendidas, TextosDeFilaYFilaIlegibleSeOmite) {
    const Json fila = {{"detalle", borrador("b-1", "", 2.5, 1000)}, {"fecha", "no es fecha"}, {"vendedor", "Ana Pérez"}};
    const auto t = textosSuspendida(fila);
    EXPECT_EQ(t.titulo, QStringLiteral("Venta sin referencia"));
    // The unreadable date leaves its place empty, and the separator stays.
    EXPECT_EQ(t.subtitulo, QStringLiteral(" · Ana Pérez\n1 líneas · 2.5 artículos"));
    EXPECT_EQ(t.importe, QStringLiteral("$ 2.500"));
    const Json conFecha = {{"detalle", borrador("b-1", "Mesa 4")}, {"fecha", "2026-03-14T09:05:00"}};
    EXPECT_EQ(textosSuspendida(conFecha).subtitulo.left(14), QStringLiteral("14/03 09:05 · "));

    // A row whose detail is not an object is dropped without losing the others.
    Json filas = Json::array({Json{{"detalle", "no es venta"}, {"fecha", "x"}},
                              Json{{"detalle", borrador("b-2", "Buena")}, {"fecha", "x"}}});
    bo.fallar("GET", "/pos/borradores", Respuesta::json(200, {{"filas", filas}, {"total", 2}}));
    auto r = abrirDialogo();
    ASSERT_TRUE(esperarCarga());
    ASSERT_EQ(vista()->filas().size(), 1);
    vista()->filas()[0]->click();
    ASSERT_TRUE(terminar(r));
    ASSERT_TRUE(*r->valor);
    // The id is at the top level: the dialog hands back the row's detail, without its date and
    // seller.
    EXPECT_EQ((**r->valor)["id"], "b-2");
}

TEST_F(Suspendidas, FalloMuestraReintentaYConservaFilas) {
    negocio->guardarBorrador("b-1", borrador("b-1", "Alfa"));
    auto r = abrirDialogo();
    ASSERT_TRUE(esperarCarga());
    // The fault serves one request, so the second press of the button gets a good answer.
    bo.fallar("GET", "/pos/borradores", Respuesta::error(401, "sesion_requerida"));
    principal();  // "Actualizar"
    ASSERT_TRUE(esperarCarga());
    EXPECT_EQ(vista()->etiquetaError()->text(), QStringLiteral("No se pudieron consultar las ventas. Reintenta."));
    EXPECT_EQ(vista()->filas().size(), 1);
    principal();
    ASSERT_TRUE(esperarCarga());
    EXPECT_FALSE(vista()->etiquetaError()->isVisibleTo(modal()));
    cancelar();
    ASSERT_TRUE(terminar(r));
}

}  // namespace

// Asked for ten: an answer of 1,000 rows shows the first ten and pages with its total.
TEST_F(Suspendidas, RespuestaEnormeMuestraDiez) {
    Json filas = Json::array();
    for (int i = 0; i < 1000; ++i)
        filas.push_back({{"detalle", borrador("b-" + std::to_string(i), "Mesa " + std::to_string(i))},
                         {"fecha", "2026-03-14T13:05:00Z"},
                         {"vendedor", "Ana"}});
    bo.fallar("GET", "/pos/borradores", Respuesta::json(200, {{"filas", filas}, {"total", 1000}}));
    auto r = abrirDialogo();
    ASSERT_TRUE(esperarCarga());
    const auto mostradas = vista()->filas();
    // Asserted before front() and back(), which are undefined on an empty list.
    ASSERT_EQ(mostradas.size(), 10);
    EXPECT_EQ(mostradas.front()->accessibleName(), QStringLiteral("Mesa 0"));
    EXPECT_EQ(mostradas.back()->accessibleName(), QStringLiteral("Mesa 9"));
    EXPECT_EQ(modal()->findChild<QLabel*>(QStringLiteral("subtitulo-modal-pos"))->text(),
              QStringLiteral("Tus ventas del turno · 1000"));
    cancelar();
    ASSERT_TRUE(terminar(r));
}
