// The round's product picker: the search waits between keystrokes (35 ms with
// a local catalog, 260 ms without), only the latest answer is shown, a
// catalog change searches again, and a 401 only shows as text.
#include "entorno_detalle.h"

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// A catalog synchronisation whose state the test sets.
class CatalogoManual : public ServicioCatalogo {
public:
    // The two flags are set apart: the keystroke test sets sesion alone to get the short wait,
    // while the change test sets both before a change starts a search.
    bool sesion = false;
    bool listo = false;
    bool sesionActiva() const override { return sesion; }
    bool catalogoListo() const override { return listo; }
    QCoro::Task<> iniciar(QString) override { co_return; }
    void cerrar() override {}
    // Completes at once with an empty object. The queries the tests count go to the back office
    // even with both flags set, so rows in these tests do not come from here.
    QCoro::Task<Json> buscar(QString) override { co_return Json::object(); }
    QCoro::Task<Json> modificadores(QString) override { co_return Json::array(); }
};

class Selector : public EntornoDetalle {
protected:
    // Raw query strings in arrival order, still encoded, so a test can check the number of
    // searches and their exact text. The log keeps growing until limpiarRegistro().
    std::vector<std::string> consultas() const {
        std::vector<std::string> r;
        for (const auto& p : bo.registro("GET", "/pos/articulos")) r.push_back(p.consulta);
        return r;
    }
    // Returns false if loading does not end in time. The condition is also true before a search
    // has begun, so call it after the step that starts one. The extra girar() lets work already
    // queued run before the checks.
    bool esperarBusqueda(ControladorProductosRonda& c) {
        const bool ok = procesarHasta([&] { return !c.cargando(); });
        girar();
        return ok;
    }
    CatalogoManual catalogo;
};

TEST_F(Selector, AbreConLosPrimeros50) {
    ControladorProductosRonda c(api.get(), &catalogo, &reloj);
    c.abrir();
    ASSERT_TRUE(esperarBusqueda(c));
    EXPECT_EQ(consultas(), std::vector<std::string>({"q=&limite=50"}));
    ASSERT_TRUE(c.filas());
    EXPECT_EQ(c.filas()->size(), 6u);
}

// The test clock drives the wait, so each case can stop 1 ms short of the limit without depending
// on real time.
TEST_F(Selector, EsperaEntreTeclasSegunElCatalogo) {
    struct Caso {
        bool local;
        std::chrono::milliseconds espera;
    };
    // With 260 ms, "p" is typed at 0 and "  pa " at 259. At 518 the second text has waited 259 ms
    // and nothing is sent; at 519 the search leaves. With 35 ms the same steps fall at 34, 68 and
    // 69.
    for (const Caso caso : {Caso{false, 260ms}, Caso{true, 35ms}}) {
        bo.limpiarRegistro();
        catalogo.sesion = caso.local;
        ControladorProductosRonda c(api.get(), &catalogo, &reloj);
        c.abrir();
        ASSERT_TRUE(esperarBusqueda(c));
        c.escribir(QStringLiteral("p"));
        reloj.avanzar(caso.espera - 1ms);
        c.escribir(QStringLiteral("  pa "));
        reloj.avanzar(caso.espera - 1ms);
        girar();
        // The one query is the opening search. A second one here would mean that the new keystroke
        // had not restarted the wait.
        EXPECT_EQ(consultas().size(), 1u) << caso.local;
        reloj.avanzar(1ms);
        ASSERT_TRUE(esperarBusqueda(c));
        // One search, trimmed, for the last text.
        EXPECT_EQ(consultas(), std::vector<std::string>({"q=&limite=50", "q=pa&limite=50"})) << caso.local;
    }
}

TEST_F(Selector, SoloLaUltimaRespuestaSeMuestra) {
    // The row name "Viejo" marks this answer, so its rows can be told from those of the later
    // search.
    Respuesta vieja = Respuesta::json(200, {{"filas", Json::array({filaTurno(9, "Viejo", "Unidad", 10, "X")})}});
    vieja.retraso = 400ms;
    bo.fallar("GET", "/pos/articulos", vieja);
    ControladorProductosRonda c(api.get(), &catalogo, &reloj);
    c.abrir();
    // The first search holds the late answer (faults go to requests in arrival order).
    ASSERT_TRUE(procesarHasta([&] { return consultas().size() == 1; }));
    c.escribir(QStringLiteral("medialuna"));
    reloj.avanzar(260ms);
    ASSERT_TRUE(procesarHasta([&] { return consultas().size() == 2; }));
    // Rows are present and loading is over while the first answer is still held back, so these
    // rows belong to the second search. Processing then runs for 600 ms, beyond the 400 ms delay,
    // to let the old answer land.
    ASSERT_TRUE(procesarHasta([&] { return c.filas().has_value() && !c.cargando(); }));
    // The late answer of the first search arrives and changes nothing.
    procesar(600ms);
    ASSERT_TRUE(c.filas());
    for (const auto& f : *c.filas()) EXPECT_NE(f["producto"], "Viejo");
    EXPECT_FALSE(c.cargando());
}

TEST_F(Selector, CambioDelCatalogoBuscaDeNuevoCuandoEstaListo) {
    ControladorProductosRonda c(api.get(), &catalogo, &reloj);
    c.abrir();
    ASSERT_TRUE(esperarBusqueda(c));
    c.escribir(QStringLiteral("agua"));
    reloj.avanzar(260ms);
    ASSERT_TRUE(esperarBusqueda(c));
    emit catalogo.cambio();  // not usable yet: nothing
    girar();
    EXPECT_EQ(consultas().size(), 2u);
    // Both flags go up before the signal because the handler reads the state when the change
    // arrives. The search repeats the current text, "agua", and needs no clock advance.
    catalogo.sesion = catalogo.listo = true;
    emit catalogo.cambio();
    ASSERT_TRUE(esperarBusqueda(c));
    EXPECT_EQ(consultas().size(), 3u);
    EXPECT_EQ(consultas().back(), "q=agua&limite=50");
    // After closing, neither a catalog change nor a keystroke may search. One second exceeds both
    // waits, so a timer left running would show up as a fourth query.
    c.cerrar();
    emit catalogo.cambio();
    c.escribir(QStringLiteral("x"));
    reloj.avanzar(1s);
    girar();
    EXPECT_EQ(consultas().size(), 3u);
}

TEST_F(Selector, FallosSeMuestranSinCerrarSesion) {
    abrirRestaurante(vistaSalon);
    restauranteBo->fijar(RestaurantePrueba::planoDemo(), {pedidoPrueba("a-1", "Mesa 1", Json::array())});
    seleccionar("a-1");
    // The two faults are used in order: the 401 answers the search made on opening, the empty list
    // answers the one for "zz".
    bo.fallar("GET", "/pos/articulos", Respuesta::error(401, "sesion_requerida"));
    bo.fallar("GET", "/pos/articulos", Respuesta::json(200, {{"filas", Json::array()}}));
    boton(QStringLiteral("Agregar productos"))->click();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Agregar productos")));
    ASSERT_TRUE(procesarHasta([&] { return selector()->findChild<QLabel*>(QStringLiteral("error-productos")); }));
    girar();
    EXPECT_EQ(salidas, 0);
    EXPECT_FALSE(selector()->findChild<QLabel*>(QStringLiteral("error-productos"))->text().isEmpty());
    // The next keystroke searches again: no match.
    QTest::keyClicks(selector()->busqueda(), QStringLiteral("zz"));
    reloj.avanzar(260ms);
    ASSERT_TRUE(procesarHasta([&] { return selector()->findChild<QLabel*>(QStringLiteral("sin-productos")); }));
    EXPECT_EQ(selector()->findChild<QLabel*>(QStringLiteral("sin-productos"))->text(),
              QStringLiteral("Sin productos para esta búsqueda."));
    EXPECT_EQ(selector()->busqueda()->maxLength(), 160);
    // Cancelling leaves the round as it was.
    cancelar();
    EXPECT_EQ(codigo(terminarAccion()), "");
    ASSERT_TRUE(r().borrador());
    EXPECT_TRUE(r().borrador()->lineas.empty());
    // Opening the picker and cancelling it must not write a draft to the store, even an empty one.
    EXPECT_FALSE(almacen->valores().count(r().claveBorrador(QStringLiteral("a-1"))));
    EXPECT_EQ(salidas, 0);
}

}  // namespace
