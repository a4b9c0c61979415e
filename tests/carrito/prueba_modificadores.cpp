// Modifiers: the selection rules, the surcharge and the label, and the dialog
// through ApiCaja with the local catalog answering "modificadores/…".
#include "apoyo_carrito.h"
#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "diseno/diseno_pos_modal.h"
#include "nucleo/errores.h"
#include "venta/modificadores.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

using namespace quindora;
using namespace quindora::prueba;

namespace {

// The price is taken as Json rather than a number, so a fixture can hold an integer, a decimal or
// a text such as "500.7".
Json opcion(const char* id, const char* nombre, Json precio) {
    return {{"id", id}, {"nombre", nombre}, {"precio", std::move(precio)}};
}

// Milk (one choice), extras (several), a lone option, and a group without options.
std::vector<Json> gruposCafe() {
    // "500.7" and 250.99 are picked because cutting and rounding disagree on them: the surcharge
    // takes 500 and 250, while the list shows 501 and 251. Negative prices stand for discounts.
    // The last group has no "opciones" key at all, which must count as an empty list.
    return {
        {{"id", "g-leche"}, {"version", 4}, {"nombre", "Leche"}, {"tipo", "single"},
         {"opciones", {opcion("entera", "Entera", 0), opcion("avena", "Avena", "500.7"),
                       opcion("sin", "Sin lactosa", 300)}}},
        {{"id", "g-extras"}, {"version", 2}, {"nombre", "Extras"}, {"tipo", "multiple"},
         {"opciones", {opcion("shot", "Shot extra", 300), opcion("crema", "Crema", 250.99),
                       opcion("promo", "Promoción", -500)}}},
        {{"id", "g-vaso"}, {"version", 1}, {"nombre", "Vaso"}, {"tipo", "single"},
         {"opciones", {opcion("propio", "Vaso propio", -100)}}},
        {{"id", "g-vacio"}, {"version", 1}, {"nombre", "Vacío"}, {"tipo", "single"}},
    };
}

// The space and the slash in productoId would reveal any escaping on the way to the catalog. The
// price of 1990 must never show up in a surcharge.
const Json cafe = {{"id", "pres-1"}, {"productoId", "prod 1/a"}, {"producto", "Café"}, {"presentacion", "Grande"},
                   {"precio", 1990}, {"versionProducto", 3}, {"conModificadores", true}};

// Keeps the order of the selection, so comparing the result also checks ordering. The Json must
// have an "opciones" key, because operator[] on a const object does not add a missing one.
std::vector<std::string> ids(const Json& seleccion) {
    std::vector<std::string> r;
    for (const auto& o : seleccion["opciones"]) r.push_back(o["id"].get<std::string>());
    return r;
}

// The local catalog's side of ApiCaja: answers groups for one product.
class CatalogoDoble : public ServicioCatalogo {
public:
    // Product ids in the order they were asked for. Each is noted before any delay or failure, so
    // a request that fails is still recorded.
    std::vector<QString> pedidos;
    // Sent back exactly as it stands, so a test can also put null or an object here to imitate a
    // malformed reply.
    Json grupos = Json::array();
    bool fallar = false;
    bool demorar = false;

    bool sesionActiva() const override { return true; }
    bool catalogoListo() const override { return true; }
    QCoro::Task<> iniciar(QString) override { co_return; }
    void cerrar() override {}
    QCoro::Task<Json> buscar(QString) override { co_return Json::object(); }
    // The delay comes before the failure check, so setting both flags gives a late failure. The
    // reply is a copy, which leaves grupos intact for the next request in the same test.
    QCoro::Task<Json> modificadores(QString productoId) override {
        pedidos.push_back(productoId);
        if (demorar) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (fallar) throw ErrorEstado("El catálogo local aún se está descargando.");
        Json copia = grupos;
        co_return copia;
    }
};

class Modificadores : public ::testing::Test {
protected:
    void SetUp() override {
        api = std::make_unique<ApiCaja>(OpcionesApiCaja{
            .base = QUrl(QStringLiteral("https://127.0.0.1:9/pos/")),
            .almacen = std::make_shared<AlmacenMemoria>(),
            .fabricaCatalogo =
                [this](ObtenerCatalogo, FalloCatalogo) {
                    // Ownership goes to the caller of the factory. doble is only a borrowed view,
                    // valid for as long as that catalog lives.
                    auto d = std::make_unique<CatalogoDoble>();
                    doble = d.get();
                    return d;
                },
        });
        // doble is null until the factory lambda has run, and the loop below dereferences it, so
        // the catalog has to be requested first.
        api->catalogo();
        for (const auto& g : gruposCafe()) doble->grupos.push_back(g);
    }

    // Null when no route is open or when the top one does not hold a ModalPOS, which lets tests
    // poll it while the dialog is still on its way.
    ModalPOS* modal() const {
        auto* ruta = ventana.navegador->superior();
        return ruta ? qobject_cast<ModalPOS*>(ruta->contenido()) : nullptr;
    }
    OpcionesModificadores* lista() const { return modal() ? modal()->findChild<OpcionesModificadores*>() : nullptr; }
    // Indices are group first, then option within the group. The list must already be on screen,
    // since lista() is dereferenced without a check; tests wait for it with procesarHasta.
    void tocar(std::size_t g, std::size_t o) {
        QTest::mouseClick(lista()->casilla(g, o), Qt::LeftButton);
        girar(1);
    }
    void aplicar() { modal()->acciones()->botonAccion()->click(); }

    // Outcome of one call, shared by the test and the coroutine that waits for it. Once listo is
    // true, a valor means applied, a fallo means an exception, and neither means the dialog gave
    // no answer.
    template <class T>
    struct Espera {
        bool listo = false;
        std::optional<T> valor;
        std::exception_ptr fallo;
    };
    // Starts the selection and returns without waiting for it. QCoro tasks run at once up to their
    // first real suspension, so a selection that needs no waiting is already listo on return.
    std::shared_ptr<Espera<Json>> abrir(const Json& producto, std::vector<Json> actuales = {},
                                        QWidget* contexto = nullptr) {
        auto r = std::make_shared<Espera<Json>>();
        // The lambda captures nothing on purpose. Parameters are kept in the coroutine frame,
        // whereas captures would die with the temporary lambda at the end of this statement, while
        // the coroutine may still be suspended. The shared pointer keeps the result alive for
        // whichever side finishes last.
        [](QCoro::Task<std::optional<Json>> t, std::shared_ptr<Espera<Json>> r) -> QCoro::Task<> {
            try {
                r->valor = co_await std::move(t);
            } catch (...) {
                r->fallo = std::current_exception();
            }
            // Set last and on both paths, so a test that sees listo can read valor and fallo.
            r->listo = true;
        }(seleccionarModificadoresPOS(contexto ? contexto : &ventana.raiz, api.get(), producto, std::move(actuales)),
                                                           r);
        return r;
    }

    Ventana ventana;
    // Declared after ventana and therefore destroyed before it, so the window still exists while
    // the api is torn down.
    std::unique_ptr<ApiCaja> api;
    CatalogoDoble* doble = nullptr;
};

}  // namespace

// --- Rules -------------------------------------------------------------------

TEST(ReglasModificadores, SeleccionUnicaYMultiple) {
    struct Paso {
        std::size_t grupo, opcion;
        bool marcar;
    };
    struct Caso {
        const char* nombre;
        std::vector<Json> actuales;
        std::vector<Paso> pasos;
        std::vector<std::string> esperadas;
    };
    // Steps are {group, option, ticked}. In the ordering case the ticks arrive as propio, crema,
    // sin, shot, yet the result is sin, shot, crema, propio: group order first, then option order
    // inside each group. The last case shows that "shot" is matched by its id alone, without a
    // grupoId.
    const Caso casos[] = {
        {"única: marcar otra mueve la marca", {}, {{0, 0, true}, {0, 1, true}}, {"avena"}},
        {"única: desmarcar deja el grupo vacío", {}, {{0, 1, true}, {0, 1, false}}, {}},
        {"única: parte de la opción actual", {{{"id", "sin"}}}, {{0, 0, true}}, {"entera"}},
        {"varias: cada una por sí sola", {}, {{1, 2, true}, {1, 0, true}, {1, 1, true}, {1, 0, false}},
         {"crema", "promo"}},
        {"orden de los grupos, no el de marcado", {}, {{2, 0, true}, {1, 1, true}, {0, 2, true}, {1, 0, true}},
         {"sin", "shot", "crema", "propio"}},
        {"ids de ningún grupo se descartan", {{{"id", "viejo"}, {"grupoId", "g-x"}}, {{"id", "shot"}}}, {},
         {"shot"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The current options are applied by the constructor, before any step runs, and each case
        // gets a fresh selection.
        SeleccionOpciones s(gruposCafe(), c.actuales);
        for (const auto& p : c.pasos) s.marcar(p.grupo, p.opcion, p.marcar);
        EXPECT_EQ(ids(s.resultado(cafe)), c.esperadas);
    }
}

TEST(ReglasModificadores, RecargoTruncaCadaPrecio) {
    struct Caso {
        std::vector<Json> precios;
        std::int64_t recargo;
    };
    // Each price is cut toward zero before adding. Three times 0.999 gives 0, where cutting the
    // sum 2.997 would give 2; -0.9 with 1200 gives 1200, not 1199. Text is read with its outer
    // spaces ignored, and values that are not numbers count as 0. 9.0e18 fits in 64 bits but twice
    // that does not, so the total stops at the maximum.
    const Caso casos[] = {
        {{500.7, 300}, 800},
        {{"500.7", 0}, 500},
        {{0.999, 0.999, 0.999}, 0},
        {{-500.5}, -500},
        {{-0.9, 1200}, 1200},
        {{"abc", true, nullptr}, 0},
        {{" 1990 ", "12.99"}, 2002},
        {{1e30}, std::numeric_limits<std::int64_t>::max()},
        {{9.0e18, 9.0e18}, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : casos) {
        std::vector<Json> opciones;
        std::vector<Json> actuales;
        // Every option is also passed as a current one, so the whole list starts ticked in a
        // "multiple" group and no marcar call is needed.
        for (std::size_t i = 0; i < c.precios.size(); ++i) {
            const std::string id = "o" + std::to_string(i);
            opciones.push_back({{"id", id}, {"nombre", id}, {"precio", c.precios[i]}});
            actuales.push_back({{"id", id}});
        }
        SeleccionOpciones s({{{"id", "g"}, {"version", 1}, {"nombre", "G"}, {"tipo", "multiple"}, {"opciones", opciones}}},
                            actuales);
        const Json r = s.resultado(cafe);
        SCOPED_TRACE(Json(c.precios).dump());
        EXPECT_EQ(r["recargo"], c.recargo);
        // Json compares 800 and 800.0 as equal, so the integer type needs its own check.
        EXPECT_TRUE(r["recargo"].is_number_integer());
    }
    // The list rounds for display while the surcharge cuts.
    struct Texto {
        Json precio;
        const char* texto;
    };
    // The sign is chosen before rounding: 0.4 gives "+ $ 0" and -0.4 gives "$ 0", while "Sin
    // recargo" is kept for an exact zero or a text that is not a number. Thousands are separated
    // with a dot.
    const Texto textos[] = {
        {0, "Sin recargo"},       {0.0, "Sin recargo"},   {"0", "Sin recargo"}, {"nada", "Sin recargo"},
        {500.7, "+ $ 501"},       {300, "+ $ 300"},       {"1990", "+ $ 1.990"}, {-500, "$ -500"},
        {-0.4, "$ 0"},            {0.4, "+ $ 0"},
    };
    for (const auto& t : textos) EXPECT_EQ(textoPrecioOpcion(t.precio), QString::fromUtf8(t.texto)) << t.precio;
}

TEST(ReglasModificadores, EtiquetaOpcionesYPistas) {
    SeleccionOpciones s(gruposCafe(), {});
    // The extras are ticked before the milk, so the expected order can only come from the groups.
    s.marcar(1, 1, true);
    s.marcar(0, 1, true);
    const Json r = s.resultado(cafe);
    // The surcharge is 500 from "500.7" plus 250 from 250.99. Comparing dumps is stricter than
    // comparing values, since 750.0 would print differently from 750.
    EXPECT_EQ(r.dump(),
              Json::parse(R"({"opciones":[{"id":"avena","grupoId":"g-leche","versionGrupo":4},)"
                          R"({"id":"crema","grupoId":"g-extras","versionGrupo":2}],)"
                          R"("recargo":750,"etiqueta":"Café · Grande · Avena · Crema"})")
                  .dump());
    EXPECT_EQ(SeleccionOpciones(gruposCafe(), {}).resultado(cafe)["etiqueta"], "Café · Grande");
    // Missing names are left out instead of showing as "null".
    EXPECT_EQ(etiquetaModificadores(Json{{"producto", "Té"}}, {QStringLiteral("Limón")}), QStringLiteral("Té · Limón"));

    EXPECT_EQ(s.pista(0), std::optional<QString>(QStringLiteral("Hasta una opción")));
    EXPECT_EQ(s.pista(1), std::optional<QString>(QStringLiteral("Puedes elegir varias")));
    EXPECT_EQ(s.pista(2), std::nullopt);  // one option: no hint
    EXPECT_EQ(s.pista(3), std::nullopt);
    EXPECT_TRUE(s.opciones(3).empty());

    // A group that is not an object, or whose options are not a list, is rejected on construction.
    // A missing "opciones" key is accepted, as the fourth group above shows.
    EXPECT_THROW(SeleccionOpciones({Json("grupo")}, {}), ErrorTipo);
    EXPECT_THROW(SeleccionOpciones({{{"id", "g"}, {"opciones", "x"}}}, {}), ErrorTipo);
}

// --- Dialog ------------------------------------------------------------------

TEST_F(Modificadores, SinGruposRespondeAlInstanteSinDialogoNiPedido) {
    struct Caso {
        Json producto;
        const char* etiqueta;
    };
    // The flag is false, absent, or the text "true". Only a real boolean true may open the dialog.
    const Caso casos[] = {
        {{{"productoId", "p"}, {"producto", "Empanada"}, {"presentacion", "Pino"}, {"conModificadores", false}},
         "Empanada · Pino"},
        {{{"productoId", "p"}, {"producto", "Bebida"}, {"presentacion", "Lata"}}, "Bebida · Lata"},
        {{{"productoId", "p"}, {"producto", "Agua"}, {"presentacion", "1 L"}, {"conModificadores", "true"}},
         "Agua · 1 L"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.etiqueta);
        // A previous option is passed in to show that it is dropped when the product takes no
        // modifiers.
        auto r = abrir(c.producto, {{{"id", "entera"}}});
        ASSERT_TRUE(r->listo);  // no event loop turn needed
        ASSERT_TRUE(r->valor.has_value());
        EXPECT_EQ(r->valor->dump(),
                  Json({{"opciones", Json::array()}, {"recargo", 0}, {"etiqueta", c.etiqueta}}).dump());
        EXPECT_EQ(ventana.navegador->profundidad(), 0);
    }
    EXPECT_TRUE(doble->pedidos.empty());
}

TEST_F(Modificadores, ElegirYAplicar) {
    auto r = abrir(cafe, {{{"id", "sin"}, {"grupoId", "g-leche"}, {"versionGrupo", 4}}});
    ASSERT_TRUE(procesarHasta([&] { return lista() != nullptr; }));
    // The local catalog was asked for the product id as it is.
    EXPECT_EQ(doble->pedidos, std::vector<QString>{QStringLiteral("prod 1/a")});
    EXPECT_EQ(modal()->config().titulo, QStringLiteral("Modificadores"));
    EXPECT_EQ(modal()->config().subtitulo, std::optional<QString>(QStringLiteral("Café")));
    EXPECT_EQ(modal()->acciones()->botonAccion()->etiqueta(), QStringLiteral("Aplicar"));

    // The line's option is ticked on opening.
    EXPECT_TRUE(lista()->casilla(0, 2)->isChecked());
    tocar(0, 1);  // moves the single group's tick
    EXPECT_FALSE(lista()->casilla(0, 2)->isChecked());
    EXPECT_TRUE(lista()->casilla(0, 1)->isChecked());
    tocar(1, 2);
    tocar(1, 0);
    tocar(1, 2);  // unticked again
    EXPECT_TRUE(lista()->casilla(1, 0)->isChecked());
    EXPECT_FALSE(lista()->casilla(1, 2)->isChecked());

    // Four groups but two hints: the group with a single option and the one with none show no
    // hint.
    const QStringList pistas = [&] {
        QStringList t;
        for (auto* l : lista()->findChildren<QLabel*>(QStringLiteral("pista-grupo"))) t << l->text();
        return t;
    }();
    EXPECT_EQ(pistas, (QStringList{QStringLiteral("Hasta una opción"), QStringLiteral("Puedes elegir varias")}));
    QStringList precios;
    for (auto* l : lista()->findChildren<QLabel*>(QStringLiteral("precio-opcion"))) precios << l->text();
    // Labels follow group and option order. These are the rounded texts, so avena reads 501 here
    // although it adds only 500 below.
    EXPECT_EQ(precios, (QStringList{"Sin recargo", "+ $ 501", "+ $ 300", "+ $ 300", "+ $ 251", "$ -500", "$ -100"}));

    aplicar();
    ASSERT_TRUE(procesarHasta([&] { return r->listo; }));
    ASSERT_TRUE(r->valor.has_value());
    EXPECT_EQ(ids(*r->valor), (std::vector<std::string>{"avena", "shot"}));
    // 500 from "500.7" plus 300 for the shot. The promo option was ticked and unticked, so its
    // -500 must not count.
    EXPECT_EQ((*r->valor)["recargo"], 800);
    EXPECT_EQ((*r->valor)["etiqueta"], "Café · Grande · Avena · Shot extra");
    EXPECT_EQ(ventana.navegador->profundidad(), 0);
}

TEST_F(Modificadores, TocarLaFilaEnteraMarcaLaOpcion) {
    auto r = abrir(cafe);
    ASSERT_TRUE(procesarHasta([&] { return lista() != nullptr; }));
    // The click is sent to the checkbox's parent widget, not to the checkbox, so the row itself
    // has to pass the tick on.
    QWidget* fila = lista()->casilla(1, 1)->parentWidget();
    QTest::mouseClick(fila, Qt::LeftButton, {}, QPoint(10, fila->height() / 2));
    girar(1);
    EXPECT_TRUE(lista()->casilla(1, 1)->isChecked());
    QTest::keyClick(modal(), Qt::Key_Return);  // Enter confirms
    ASSERT_TRUE(procesarHasta([&] { return r->listo; }));
    ASSERT_TRUE(r->valor.has_value());
    EXPECT_EQ(ids(*r->valor), std::vector<std::string>{"crema"});
    EXPECT_EQ((*r->valor)["recargo"], 250);
}

TEST_F(Modificadores, CancelarNoRespondeNada) {
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancelar");
        auto r = abrir(cafe, {{{"id", "entera"}}});
        ASSERT_TRUE(procesarHasta([&] { return lista() != nullptr; }));
        // Changes the selection first, so that cancelling has an edit to discard.
        tocar(0, 1);
        if (escape)
            QTest::keyClick(modal(), Qt::Key_Escape);
        else
            modal()->acciones()->botonCancelar()->click();
        ASSERT_TRUE(procesarHasta([&] { return r->listo; }));
        EXPECT_FALSE(r->fallo);
        // Cancelling yields no value at all, unlike applying with nothing ticked, which yields a
        // selection with an empty list.
        EXPECT_FALSE(r->valor.has_value());
    }
}

TEST_F(Modificadores, ListaVaciaAbreElDialogoYAplicaLoBasico) {
    // An empty list and a null reply must behave alike: the dialog opens without options instead
    // of failing.
    for (Json respuesta : {Json::array(), Json()}) {
        doble->grupos = respuesta;
        // "entera" belongs to no group in this reply, so the applied result must come back without
        // it.
        auto r = abrir(cafe, {{{"id", "entera"}}});
        ASSERT_TRUE(procesarHasta([&] { return modal() != nullptr; }));
        EXPECT_TRUE(lista()->findChildren<QCheckBox*>().isEmpty());
        aplicar();
        ASSERT_TRUE(procesarHasta([&] { return r->listo; }));
        ASSERT_TRUE(r->valor.has_value());
        EXPECT_EQ(r->valor->dump(),
                  Json({{"opciones", Json::array()}, {"recargo", 0}, {"etiqueta", "Café · Grande"}}).dump());
    }
}

TEST_F(Modificadores, UnFalloLlegaAlLlamadorSinAbrirDialogo) {
    doble->fallar = true;
    auto r = abrir(cafe);
    ASSERT_TRUE(procesarHasta([&] { return r->listo; }));
    EXPECT_EQ(ventana.navegador->profundidad(), 0);
    ASSERT_TRUE(r->fallo);
    EXPECT_THROW(std::rethrow_exception(r->fallo), ErrorEstado);

    doble->fallar = false;
    // An object where a list is expected. The request itself succeeds, so the error has to come
    // from reading the reply, and it must surface before a dialog opens.
    doble->grupos = Json{{"error", "no es una lista"}};
    auto malo = abrir(cafe);
    ASSERT_TRUE(procesarHasta([&] { return malo->listo; }));
    EXPECT_EQ(ventana.navegador->profundidad(), 0);
    EXPECT_THROW(std::rethrow_exception(malo->fallo), ErrorTipo);
}

TEST_F(Modificadores, PantallaCerradaMientrasSePideNoAbreNada) {
    // The 20 ms delay keeps the request pending, so deleting the screen below falls between the
    // question and its answer.
    doble->demorar = true;
    auto* pantalla = new QWidget(&ventana.raiz);
    auto r = abrir(cafe, {}, pantalla);
    delete pantalla;
    ASSERT_TRUE(procesarHasta([&] { return r->listo; }));
    // Losing the screen ends the same way as cancelling: finished, with no value and no exception.
    EXPECT_FALSE(r->fallo);
    EXPECT_FALSE(r->valor.has_value());
    EXPECT_EQ(ventana.navegador->profundidad(), 0);
}

TEST_F(Modificadores, Captura) {
    auto r = abrir(cafe, {{{"id", "avena"}}, {{"id", "shot"}}});
    ASSERT_TRUE(procesarHasta([&] { return lista() != nullptr; }));
    capturar(ventana.raiz, QStringLiteral("modificadores"));
    EXPECT_EQ(textosRecortados(ventana.raiz), std::vector<std::string>{});
    // Repeats the check for cut-off texts in a narrow window, with the dialog still open, so the
    // layout has to adapt to the resize.
    ventana.raiz.resize(380, 640);
    girar();
    capturar(ventana.raiz, QStringLiteral("modificadores_estrecho"));
    EXPECT_EQ(textosRecortados(ventana.raiz), std::vector<std::string>{});
    // Closes the dialog so that the waiting coroutine finishes before the fixture, and the window
    // and api it uses, are destroyed.
    modal()->acciones()->botonCancelar()->click();
    ASSERT_TRUE(procesarHasta([&] { return r->listo; }));
}
