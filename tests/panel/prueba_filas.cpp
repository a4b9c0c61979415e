// Catalog rows and product thumbnails against the test back office's image
// route: shared downloads, every failure as the placeholder, both row layouts,
// and the enlarged image with its retry and zoom limits.
#include "entorno_panel.h"

#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_modal.h"
#include "diseno/navegador_pos.h"
#include "venta/articulo_catalogo.h"
#include "venta/imagen_producto.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

using FilasPrueba = EntornoPanel;

// Builds a row as the API would send it. A null id leaves its key out altogether instead of
// storing a JSON null, so a row built without ids never has what an image request needs.
Json articulo(const char* productoId, const char* imagenId, const char* nombre = "Café cortado") {
    Json a = {{"id", "pres-1"}, {"producto", nombre}, {"presentacion", "Chico"}, {"precio", 2190}};
    if (productoId) a["productoId"] = productoId;
    if (imagenId) a["imagenId"] = imagenId;
    return a;
}

// True once loading has ended, whether with a picture or with the placeholder, so callers still
// check conImagen() on their own. False means it was still loading after 5 s.
bool resuelta(ImagenProductoPOS* imagen) {
    return procesarHasta([&] { return !imagen->cargando(); }, 5s);
}

// Three rows ask for two distinct pairs of product and version, p1/7 twice and p1/8 once, so the
// back office must log two requests, not three.
TEST_F(FilasPrueba, DosFilasDeLaMismaImagenDescarganUnaVez) {
    ArticuloCatalogoPOS a(api.get(), articulo("p1", "7"), nullptr);
    ArticuloCatalogoPOS b(api.get(), articulo("p1", "7"), nullptr);
    ArticuloCatalogoPOS otra(api.get(), articulo("p1", "8"), nullptr);
    ASSERT_TRUE(resuelta(a.imagen()) && resuelta(b.imagen()) && resuelta(otra.imagen()));
    EXPECT_TRUE(a.imagen()->conImagen());
    EXPECT_TRUE(b.imagen()->conImagen());
    const auto r = bo.registro("GET", "/pos/imagen");
    ASSERT_EQ(r.size(), 2u) << "one download per product and version";
    // Searches the whole log because the order in which the two downloads arrive is not part of
    // the rule. The row's imagenId travels as the version parameter.
    EXPECT_TRUE(std::any_of(r.begin(), r.end(),
                            [](const Peticion& p) { return p.consulta == "producto=p1&version=7&tamano=miniatura"; }));
    EXPECT_EQ(a.imagen()->toolTip(), QStringLiteral("Ampliar imagen · Café cortado"));
    EXPECT_EQ(a.imagen()->accessibleName(), QStringLiteral("Café cortado"));

    // A rebuilt row asks again and the cache answers.
    a.imagen()->setArticulo(articulo("p1", "7"));
    ASSERT_TRUE(resuelta(a.imagen()));
    EXPECT_TRUE(a.imagen()->conImagen());
    // Still the two requests from before: setArticulo() with the same pair added none.
    EXPECT_EQ(bo.registro("GET", "/pos/imagen").size(), 2u);

    // With no producto key the tooltip keeps its prefix and ends in an empty name, instead of
    // failing on the absent field.
    ImagenProductoPOS sinNombre(api.get(), Json{{"productoId", "p1"}, {"imagenId", "7"}});
    ASSERT_TRUE(resuelta(&sinNombre));
    EXPECT_EQ(sinNombre.toolTip(), QStringLiteral("Ampliar imagen · "));
}

TEST_F(FilasPrueba, CadaFalloMuestraElMarcadorSinImagen) {
    // A missing fallo leaves the route answering normally, and pedidos is the exact number of
    // image requests the case may cause.
    struct Caso {
        const char* nombre;
        Json articulo;
        std::optional<Respuesta> fallo;
        std::size_t pedidos;
    };
    // The first four cases lack a usable product or image id and must not reach the network. The
    // last two have both ids, so they make one request and fail on its answer: one by status, the
    // other by a 200 whose body cannot be decoded.
    const Caso casos[] = {
        {"sin imagenId", articulo("p2", nullptr), std::nullopt, 0},
        {"sin productoId", articulo(nullptr, "1"), std::nullopt, 0},
        {"imagenId nulo", Json{{"productoId", "p2"}, {"imagenId", nullptr}}, std::nullopt, 0},
        {"mapa vacío de una línea sin artículo", Json(), std::nullopt, 0},
        {"404", articulo("p404", "1"), Respuesta::error(404, "no_encontrada"), 1},
        {"bytes que no son imagen", articulo("roto", "1"), Respuesta::bytes(200, "no es un png", "image/png"), 1},
    };
    for (const auto& c : casos) {
        // The log is shared by the whole test, so it is emptied for pedidos to count this case
        // alone.
        bo.limpiarRegistro();
        if (c.fallo) bo.fallar("GET", "/pos/imagen", *c.fallo);
        ImagenProductoPOS imagen(api.get(), c.articulo);
        ASSERT_TRUE(resuelta(&imagen)) << c.nombre;
        // Leaves time for a late request or picture to turn up before the checks that none did.
        procesar(20ms);
        EXPECT_FALSE(imagen.conImagen()) << c.nombre;
        EXPECT_EQ(imagen.accessibleName(), QStringLiteral("Sin imagen")) << c.nombre;
        EXPECT_TRUE(imagen.toolTip().isEmpty()) << c.nombre;
        EXPECT_EQ(bo.registro("GET", "/pos/imagen").size(), c.pedidos) << c.nombre;
    }
    // A failed download leaves the cache: the next build asks again and shows the image.
    ImagenProductoPOS otraVez(api.get(), articulo("p404", "1"));
    // The scripted 404 was used up by its own case, so the same product and version now gets a
    // real answer. A remembered failure would keep the placeholder here.
    ASSERT_TRUE(resuelta(&otraVez));
    EXPECT_TRUE(otraVez.conImagen());

    // Gone before the answer: nothing to show, nothing breaks.
    auto* breve = new ImagenProductoPOS(api.get(), articulo("breve", "1"));
    // Deleted with no event processing since its construction, so an answer can only be delivered
    // once the widget is gone.
    delete breve;
    ASSERT_TRUE(bo.esperarPeticiones("GET", "/pos/imagen", 1, 5s));
    // Runs the event loop so that a late answer gets its chance to touch the deleted widget.
    procesar(100ms);
}

TEST_F(FilasPrueba, DisposicionSegunAnchoEscaladoYPrecio) {
    struct Caso {
        double escala;
        int ancho;
        bool lista;
    };
    // At scale 1 the list form holds down to 360 and gives way at 359. At scale 2 even 700 is too
    // narrow, so the limit grows with the text.
    for (const Caso c : {Caso{1, 700, true}, Caso{2, 700, false}, Caso{1, 360, true}, Caso{1, 359, false}}) {
        // The scale is global state, set before the row is built so that the row is laid out with
        // it.
        fijarEscalaTexto(c.escala);
        ArticuloCatalogoPOS fila(api.get(), articulo(nullptr, nullptr), nullptr);
        fila.resize(c.ancho, 80);
        fila.show();
        EXPECT_EQ(fila.formaLista(), c.lista) << c.escala << " × " << c.ancho;
        // The static rule and the live widget must agree, since either one may be used to foresee
        // the layout.
        EXPECT_EQ(ArticuloCatalogoPOS::enLista(c.ancho, c.escala), c.lista);
    }
    // Puts the global scale back, or the price rows below and later tests would run with the last
    // case's value.
    fijarEscalaTexto(1);

    struct Precio {
        Json precio;
        const char* texto;
    };
    // Prices come as text or as numbers. "1990.5" rounds up to 1991 and gets a dot for the
    // thousands, while text that is no number and null both show as zero.
    for (const auto& p : {Precio{"1990.5", "$ 1.991"}, Precio{2490, "$ 2.490"}, Precio{"abc", "$ 0"},
                          Precio{nullptr, "$ 0"}}) {
        Json a = articulo(nullptr, nullptr);
        a["precio"] = p.precio;
        ArticuloCatalogoPOS fila(api.get(), a, nullptr);
        EXPECT_EQ(fila.textoPrecio(), QString::fromUtf8(p.texto)) << p.precio.dump();
        EXPECT_EQ(fila.findChild<QLabel*>(QStringLiteral("precio"))->text(), QString::fromUtf8(p.texto));
    }
}

TEST_F(FilasPrueba, ToquesDeLaFilaEnAmbasFormas) {
    // 600 gives the list form and 300 the other one, so each way of tapping is tried in both
    // layouts.
    for (int ancho : {600, 300}) {
        int toques = 0;
        // The tags in the name would vanish if the label treated it as rich text; the plain text
        // format checked below keeps them as typed.
        ArticuloCatalogoPOS fila(api.get(), articulo(nullptr, nullptr, "<b>Sin</b> marcas"), [&] { ++toques; });
        fila.resize(ancho, 90);
        fila.show();
        ASSERT_EQ(fila.formaLista(), ancho == 600);
        EXPECT_EQ(fila.findChild<QLabel*>(QStringLiteral("producto"))->textFormat(), Qt::PlainText);
        // Aims at the bottom right corner, far from the thumbnail, so that the row itself takes
        // the click.
        QTest::mouseClick(&fila, Qt::LeftButton, {}, QPoint(ancho - 10, fila.height() - 10));
        EXPECT_EQ(toques, 1);
        // The placeholder lets the tap through to the row.
        QTest::mouseClick(fila.imagen(), Qt::LeftButton, {}, QPoint(24, 24));
        EXPECT_EQ(toques, 2);
        // The key goes to the row only as the focused widget, so focus is set before Return counts
        // as the third tap.
        fila.setFocus();
        QTest::keyClick(&fila, Qt::Key_Return);
        EXPECT_EQ(toques, 3);

        // Clearing the handler must silence all three ways in: row click, placeholder click and
        // Return. The count therefore stays at 3.
        fila.setAlTocar(nullptr);
        QTest::mouseClick(&fila, Qt::LeftButton, {}, QPoint(ancho - 10, fila.height() - 10));
        QTest::mouseClick(fila.imagen(), Qt::LeftButton, {}, QPoint(24, 24));
        QTest::keyClick(&fila, Qt::Key_Return);
        EXPECT_EQ(toques, 3) << "a row without alTocar ignores taps";
    }
}

TEST_F(FilasPrueba, ImagenAmpliadaConReintentoYZoomLimitado) {
    temaPOS().instalar(*qApp);
    QWidget raiz;
    raiz.resize(800, 700);
    // The dialog opened by the thumbnail lands on this navigator, which is why its depth goes from
    // 0 to 1 and back.
    auto* navegador = new NavegadorPOS(&raiz);
    int toques = 0;
    // The empty name is deliberate: the dialog title must then fall back to the generic text
    // checked below.
    auto* fila = new ArticuloCatalogoPOS(api.get(), articulo("p9", "2", ""), [&] { ++toques; }, &raiz);
    fila->setGeometry(0, 0, 600, 80);
    raiz.show();
    // The thumbnail has to finish before the failure is scripted, otherwise its own download would
    // use up the 500 meant for the full-size one.
    ASSERT_TRUE(resuelta(fila->imagen()));
    ASSERT_TRUE(fila->imagen()->conImagen());

    // The first full-size download fails; the retry shows the image.
    bo.fallar("GET", "/pos/imagen", Respuesta::error(500, "caido"));
    QTest::mouseClick(fila->imagen(), Qt::LeftButton, {}, QPoint(24, 24));
    EXPECT_EQ(toques, 0) << "the thumbnail's tap does not add the row";
    ASSERT_EQ(navegador->profundidad(), 1);
    auto* marco = qobject_cast<ModalPOS*>(navegador->superior()->contenido());
    ASSERT_NE(marco, nullptr);
    EXPECT_EQ(marco->findChild<QLabel*>(QStringLiteral("titulo-modal-pos"))->text(),
              QStringLiteral("Imagen del producto"));
    EXPECT_FALSE(marco->acciones()->botonAccion()->isVisible());
    auto* grande = marco->findChild<internos::ImagenGrande*>();
    ASSERT_NE(grande, nullptr);
    // Waits only for loading to end, so that a wrong outcome shows up in the next check and not as
    // a timeout.
    ASSERT_TRUE(procesarHasta([&] { return grande->estado() != internos::ImagenGrande::Estado::Cargando; }));
    EXPECT_EQ(grande->estado(), internos::ImagenGrande::Estado::Fallida);
    EXPECT_TRUE(grande->textoFallo()->isVisible());
    EXPECT_EQ(grande->textoFallo()->text(), QStringLiteral("No se pudo cargar la imagen."));
    QTest::mouseClick(grande->botonReintentar(), Qt::LeftButton);
    // Checked with no wait in between: the retry must go back to loading within the click itself.
    EXPECT_EQ(grande->estado(), internos::ImagenGrande::Estado::Cargando);
    ASSERT_TRUE(procesarHasta([&] { return grande->estado() == internos::ImagenGrande::Estado::Lista; }));
    const auto pedidos = bo.registro("GET", "/pos/imagen");
    EXPECT_EQ(pedidos.back().consulta, "producto=p9&version=2&tamano=principal");
    // The three are the thumbnail, the failed full-size download and its retry.
    EXPECT_EQ(pedidos.size(), 3u) << "full-size images are never cached";

    auto* vista = grande->vista();
    EXPECT_DOUBLE_EQ(vista->zoom(), 1.0);
    // Zoom is relative to the fitted size, so at 1 the view's horizontal scale equals the fit
    // factor itself.
    EXPECT_NEAR(vista->transform().m11(), vista->ajuste(), 1e-9) << "fitted at 1×";
    EXPECT_LE(640 * vista->ajuste(), vista->viewport()->width() + 0.5);
    // Zoom is clamped to the range from 1 to 6: 10 becomes 6 and 0.2 becomes 1.
    vista->setZoom(10);
    EXPECT_DOUBLE_EQ(vista->zoom(), 6.0);
    vista->setZoom(0.2);
    EXPECT_DOUBLE_EQ(vista->zoom(), 1.0);
    // Qt counts 120 units per wheel notch, so this is two notches forward, which must zoom in from
    // 1 without passing the upper limit.
    QWheelEvent rueda(QPointF(50, 50), vista->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vista->viewport(), &rueda);
    EXPECT_GT(vista->zoom(), 1.0);
    EXPECT_LE(vista->zoom(), 6.0);
    // Saving a pixmap does not create folders, so the folder is made first.
    QDir().mkpath(QStringLiteral(CARPETA_CAPTURAS));
    EXPECT_TRUE(raiz.grab().save(QStringLiteral(CARPETA_CAPTURAS "/imagen_ampliada.png")));

    // Escape cancels; the dialog returns nothing.
    QTest::keyClick(marco, Qt::Key_Escape);
    EXPECT_EQ(navegador->profundidad(), 0);
    EXPECT_EQ(toques, 0);
}

}  // namespace

// A result reached with Tab shows a focus mark (the theme's left bar), not
// just the tint the mouse gives.
TEST_F(FilasPrueba, ResultadoEnfocadoConTabSeMarca) {
    QWidget ventana;
    ventana.resize(600, 200);
    auto* antes = new QPushButton(QStringLiteral("Antes"), &ventana);
    // Created after the button under the same parent, which puts it next in Qt's default tab
    // order; the Tab key below relies on that.
    auto* fila = new ArticuloCatalogoPOS(api.get(), articulo(nullptr, nullptr), [] {}, &ventana);
    fila->setGeometry(0, 60, 600, 72);
    ventana.show();
    QApplication::setActiveWindow(&ventana);
    // Qt gives keyboard focus only within the active window, so hasFocus() below would be false
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ventana));
    // Reads one pixel at the left edge, halfway down, where the focus bar is drawn. The short wait
    // lets hover or focus changes settle before the grab.
    auto tira = [&] {
        procesar(20ms);
        const QImage imagen = fila->grab().toImage();
        return imagen.pixelColor(1, imagen.height() / 2);
    };
    // The hover colour is sampled before any focus reaches the row, so the two marks can be told
    // apart.
    QTest::mouseMove(fila, QPoint(300, 36));
    const QColor conCursor = tira();
    antes->setFocus(Qt::TabFocusReason);
    QTest::keyClick(antes, Qt::Key_Tab);
    ASSERT_TRUE(fila->hasFocus());
    EXPECT_EQ(tira(), QColor(colores::primario)) << "no focus mark";
    EXPECT_NE(conCursor, QColor(colores::primario)) << "the hover tint alone is not the mark";
}
