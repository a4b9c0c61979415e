// The restaurant screen inside the sale screen, walked as a seller does: the
// notice of a failed send shows its whole text, and after each step the
// keyboard focus stays in the panel the seller works in, so an Enter there
// opens nothing else.
#include "dibujo_prueba.h"
#include "entorno_detalle.h"

#include "turno/embudo_turno.h"

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

class RecorridoRestaurante : public EntornoDetalle {
protected:
    // The sale screen at `tamano` with a restaurant view open (the plan, or
    // the tab `pestana`), its actions the real ones, on a device and a back
    // office as they were at the start; `antes` runs just before the view opens.
    void abrirPlano(QSize tamano, int pestana = 1, const std::function<void()>& antes = {}) {
        delete restaurante.data();
        delete pantalla.data();
        navegador->cerrarTodo();
        girar();
        almacen = std::make_shared<AlmacenMemoria>();
        api = std::make_unique<ApiCaja>(
            opcionesPrueba(bo, reloj, almacen, [](ObtenerCatalogo, FalloCatalogo) -> std::unique_ptr<ServicioCatalogo> {
                return std::make_unique<CatalogoApagado>();
            }));
        api->setOperador(QStringLiteral("v-ana"));
        restauranteBo->fijar(RestaurantePrueba::planoDemo(), RestaurantePrueba::atencionesDemo());
        raiz->resize(tamano);
        auto& t = abrir(sesionConMedios());
        instalarAcciones(t.controlador());
        auto* nav = t.findChild<NavegacionRestaurante*>();
        ASSERT_TRUE(nav);
        if (antes) antes();
        QTest::mouseClick(nav->pestana(pestana), Qt::LeftButton);
        girar();
        restaurante = t.findChild<PantallasRestaurante*>();
        ASSERT_TRUE(restaurante);
        ASSERT_TRUE(esperarLista());
        ASSERT_EQ(raiz->size(), tamano);
    }
    // The funnel of the sale screen is free again.
    bool esperarTurno() {
        const bool ok = procesarHasta([&] { return !c().ocupado(); });
        girar();
        return ok;
    }
    void clicMesa(const QString& nombre) {
        auto* m = mesaLlamada(nombre);
        ASSERT_TRUE(m) << nombre.toStdString();
        QTest::mouseClick(m, Qt::LeftButton);
        girar();
    }
    void clicBoton(const QString& texto) {
        auto* b = boton(texto);
        ASSERT_TRUE(b) << texto.toStdString();
        ASSERT_TRUE(b->isEnabled()) << texto.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        girar();
    }
    // "Agregar productos" and the picker's row `producto`, through the sale
    // screen's funnel.
    void agregarEnVenta(const QString& producto) {
        const int desde = partes();
        elegirEnSelector(producto, true);
        if (falloFatalDesde(desde)) return;
        ASSERT_TRUE(esperarSinDialogo());
        ASSERT_TRUE(esperarTurno());
        ASSERT_TRUE(esperarDetalle());
    }
    // The panel that should hold the focus: the list's or the detail's.
    QWidget* panel(bool detalle) const {
        return detalle ? static_cast<QWidget*>(restaurante->detalle()) : static_cast<QWidget*>(restaurante->lista());
    }
    // A fatal failure since the test's part `desde`: that row stops, the next runs.
    static bool falloFatalDesde(int desde) {
        const auto* r = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        for (int i = desde; i < r->total_part_count(); ++i)
            if (r->GetTestPartResult(i).fatally_failed()) return true;
        return false;
    }
    static int partes() { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }
    static QString nombreFoco() {
        QWidget* w = QApplication::focusWidget();
        if (!w) return QStringLiteral("<nada>");
        const auto* b = qobject_cast<QAbstractButton*>(w);
        return w->objectName() + QLatin1Char('/') + QString::fromLatin1(w->metaObject()->className()) +
               (b ? QLatin1Char('/') + b->text() : QString());
    }
};

// With the back office cut during "Enviar a cocina", the notice reads whole,
// every line of it inside what the notice shows, at a counter's window and at
// a phone's.
TEST_F(RecorridoRestaurante, AvisoDeEnvioFallidoSeLeeEntero) {
    const QString esperado = QString::fromUtf8(textoConexionTurno);
    for (const QSize tamano : {QSize(1280, 800), QSize(360, 640)}) {
        SCOPED_TRACE(std::to_string(tamano.width()) + "x" + std::to_string(tamano.height()));
        abrirPlano(tamano);
        clicMesa(QStringLiteral("Mesa 2"));
        ASSERT_TRUE(esperarDetalle());
        agregarEnVenta(QStringLiteral("Medialuna"));
        bo.fallar("POST", "/pos/restaurante/atenciones/a-101/comandas", Respuesta::corte());
        clicBoton(QStringLiteral("Enviar a cocina"));
        ASSERT_TRUE(procesarHasta([&] { return !c().mensaje().isEmpty() && !c().ocupado(); }));
        girar();
        ASSERT_EQ(c().mensaje(), esperado);

        auto* estado = pantalla->findChild<EstadoPOS*>();
        ASSERT_TRUE(estado);
        QWidget* aviso = estado->aviso();
        ASSERT_TRUE(aviso && aviso->isVisible());
        QStringList enteros, cortados;
        for (const auto& t : dibujo::textos(aviso)) (t.entero ? enteros : cortados) << t.texto;
        EXPECT_EQ(enteros.join(QLatin1Char(' ')).simplified(), esperado) << "cut: " << cortados.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(cortados.isEmpty()) << cortados.join(QLatin1Char('|')).toStdString();
        // Nothing of the notice lies outside the window.
        EXPECT_TRUE(raiz->rect().contains(QRect(aviso->mapTo(raiz.get(), QPoint(0, 0)), aviso->size())));
        bo.quitarFallos();
    }
}

// "Abrir mesa", "Agregar productos" and a click on a table card leave the
// focus in the restaurant panel the seller works in (the plan, or the detail
// once it is the panel shown), never on the top bar; Enter there opens nothing.
TEST_F(RecorridoRestaurante, FocoQuedaEnElPanelDelRestaurante) {
    struct Caso {
        const char* accion;
        std::function<void()> hacer;
        // The detail is the panel worked in (else the list, where it is shown).
        bool detalle;
        int pestana = 1;
        std::function<void()> antes = {};
    };
    const std::vector<Caso> casos = {
        {"Abrir mesa",
         [this] {
             clicMesa(QStringLiteral("Mesa 1"));
             ASSERT_TRUE(esperarDialogo(QStringLiteral("Abrir Mesa 1")));
             escribirEn(QStringLiteral("campo-comensales"), QStringLiteral("2"));
             principal();
             ASSERT_TRUE(esperarSinDialogo());
             ASSERT_TRUE(esperarTurno());
             ASSERT_TRUE(esperarDetalle());
             ASSERT_TRUE(esperarLista());
             ASSERT_TRUE(r().seleccion());
         },
         false},
        {"Agregar productos",
         [this] {
             clicMesa(QStringLiteral("Mesa 2"));
             ASSERT_TRUE(esperarDetalle());
             agregarEnVenta(QStringLiteral("Medialuna"));
             ASSERT_EQ(lineasRonda().size(), 1);
         },
         true},
        {"clic en una mesa",
         [this] {
             clicMesa(QStringLiteral("Mesa 2"));
             ASSERT_TRUE(esperarDetalle());
             ASSERT_TRUE(esperarLista());
             ASSERT_EQ(r().seleccion(), QStringLiteral("a-101"));
         },
         false},
        // The same rebuild in the other lists and in a failed load's retry.
        {"clic en una cuenta",
         [this] {
             auto* listado = restaurante->lista()->listado();
             ASSERT_TRUE(listado && !listado->filas().isEmpty());
             QTest::mouseClick(listado->filas()[0], Qt::LeftButton);
             girar();
             ASSERT_TRUE(esperarDetalle());
             ASSERT_TRUE(esperarLista());
             ASSERT_TRUE(r().seleccion());
         },
         false, 3},
        {"Reintentar la carga del plano",
         [this] {
             auto* reintentar = restaurante->lista()->findChild<QPushButton*>(QStringLiteral("reintentar-carga"));
             ASSERT_TRUE(reintentar && reintentar->isVisible());
             QTest::mouseClick(reintentar, Qt::LeftButton);
             girar();
             ASSERT_TRUE(esperarLista());
             ASSERT_TRUE(mesaLlamada(QStringLiteral("Mesa 1")));
         },
         false, 1,
         [this] { bo.fallar("GET", "/pos/restaurante/plano", Respuesta::error(503, "no_disponible")); }},
    };
    for (const QSize tamano : {QSize(1280, 800), QSize(360, 640)}) {
        for (const auto& caso : casos) {
            SCOPED_TRACE(std::string(caso.accion) + " at " + std::to_string(tamano.width()) + "x" +
                         std::to_string(tamano.height()));
            const int desde = partes();
            abrirPlano(tamano, caso.pestana, caso.antes);
            if (!falloFatalDesde(desde)) caso.hacer();
            if (falloFatalDesde(desde)) continue;
            girar();
            // On a narrow window only one panel shows: the one now in use.
            const bool detalle = caso.detalle || !restaurante->panelLista()->isVisible();
            QWidget* esperado = panel(detalle);
            ASSERT_TRUE(esperado->isVisible());
            QWidget* foco = QApplication::focusWidget();
            EXPECT_TRUE(foco && (foco == esperado || esperado->isAncestorOf(foco))) << nombreFoco().toStdString();

            // Enter where the focus is: no "Ventas del turno", nothing at all opens.
            QTest::keyClick(foco ? foco : raiz.get(), Qt::Key_Return);
            girar();
            EXPECT_EQ(navegador->profundidad(), 0) << titulo().toStdString();
            EXPECT_FALSE(c().ocupado());
            procesarHasta([&] { return !c().ocupado() || titulo().startsWith(QStringLiteral("Ventas del turno")); });
            EXPECT_FALSE(titulo().startsWith(QStringLiteral("Ventas del turno")));
            navegador->cerrarTodo();
            esperarTurno();
        }
    }
}

}  // namespace
