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
    void abrirPlano(QSize tamano, int pestana = 1, const std::function<void()>& antes = {},
                    std::vector<Json> atenciones = RestaurantePrueba::atencionesDemo()) {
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
        restauranteBo->fijar(RestaurantePrueba::planoDemo(), std::move(atenciones));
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
    // On a narrow window, "Volver a …" from the detail to the list.
    void volverALista() {
        auto* volver = restaurante->detalle()->findChild<QPushButton*>(QStringLiteral("volver-lista"));
        ASSERT_TRUE(volver);
        if (volver->isVisible()) {
            QTest::mouseClick(volver, Qt::LeftButton);
            girar();
        }
        ASSERT_TRUE(restaurante->panelLista()->isVisible());
    }
    // The row of the list shown whose order is called `nombre`.
    void clicFila(const QString& nombre) {
        auto* listado = restaurante->lista()->listado();
        ASSERT_TRUE(listado);
        for (auto* f : listado->filas())
            if (f->accessibleName() == nombre) {
                QTest::mouseClick(f, Qt::LeftButton);
                girar();
                ASSERT_TRUE(esperarDetalle());
                return;
            }
        FAIL() << "sin fila " << nombre.toStdString();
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

// At a counter's window and at a phone's, every amount the restaurant
// screens show reads whole (a name may be cut short, an amount never) and
// every button keeps its words: the plan and a table's opening, both lists,
// an order's detail with the picker and its options, its round, its failed
// send and the retry, the pre-bill, the payment on account in cash and by
// card up to the card's check, and the take-away order sent from the
// counter; with the demo's orders and one whose names are long and whose
// amounts run to seven digits. The open accounts and their payment dialogs
// also at 390×640 and 414×736.
TEST_F(RecorridoRestaurante, ImportesYBotonesSeLeenEnteros) {
    std::vector<Json> atenciones = RestaurantePrueba::atencionesDemo();
    // The plan calls it "Mesa 5"; the order, at length.
    const QString mesaLarga = QStringLiteral("Mesa 5 de la terraza cubierta junto al ventanal");
    Json larga = pedidoPrueba(
        "a-200", mesaLarga.toStdString(),
        Json::array({lineaPedido("c-20", 1, "Tabla de quesos maduros y embutidos de la casa para compartir", 1234560,
                                 "entregado", 12),
                     lineaPedido("c-20", 2, "Espumante brut reserva", 998000, "listo", 20)}));
    larga["mesaId"] = "m-5";
    larga["salon"] = "Salón principal";
    atenciones.push_back(larga);
    Json retiro = pedidoPrueba("r-40", nullptr,
                               Json::array({lineaPedido("c-40", 1, "Torta de mil hojas con manjar", 1800, "listo", 1)}));
    retiro["referenciaRetiro"] = "Oficina de contabilidad del tercer piso";
    atenciones.push_back(retiro);

    // Between a phone's width and a dialog's full one the payment dialogs lay
    // their action row out as on a wide window: those widths see them too.
    struct Medida {
        QSize tamano;
        bool todas;  // every screen, else the open accounts and their payment dialogs
    };
    const Medida medidas[] = {
        {QSize(1280, 800), true}, {QSize(360, 640), true}, {QSize(390, 640), false}, {QSize(414, 736), false}};
    for (const auto& [tamano, todas] : medidas) {
        const std::string medida = std::to_string(tamano.width()) + "x" + std::to_string(tamano.height());
        SCOPED_TRACE(medida);
        const auto revisar = [&](const QString& pantalla) {
            girar();
            EXPECT_TRUE(dibujo::sinCortes(raiz.get())) << pantalla.toStdString();
        };
        // The dialog whose title starts with `inicio` that `abrir` opens,
        // checked and closed unanswered.
        const auto dialogo = [&](const QString& inicio, const std::function<void()>& abrir) {
            abrir();
            ASSERT_TRUE(procesarHasta([&] { return titulo().startsWith(inicio); })) << inicio.toStdString();
            revisar(inicio);
            cancelar();
            ASSERT_TRUE(esperarSinDialogo());
            ASSERT_TRUE(esperarTurno());
        };
        // "Cobrar" and the medium `medio`: on to the payment's form.
        const auto cobrarCon = [&](const QString& medio) {
            clicBoton(QStringLiteral("Cobrar"));
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
            revisar(QStringLiteral("Medio de pago"));
            elegirOpcion(medio);
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Cuenta · ") + mesaLarga));
        };

        if (todas) {
            abrirPlano(tamano, 1, {}, atenciones);
            revisar(QStringLiteral("Salón"));
            dialogo(QStringLiteral("Abrir Mesa 1"), [&] { clicMesa(QStringLiteral("Mesa 1")); });
            clicMesa(QStringLiteral("Mesa 5"));
            ASSERT_TRUE(esperarDetalle());
            revisar(QStringLiteral("Pedido · ") + mesaLarga);
            volverALista();
            clicMesa(QStringLiteral("Mesa 2"));
            ASSERT_TRUE(esperarDetalle());
            revisar(QStringLiteral("Pedido · Mesa 2"));
            // The picker's prices and the options' surcharges.
            clicBoton(QStringLiteral("Agregar productos"));
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Agregar productos")));
            ASSERT_TRUE(procesarHasta([&] { return !filasSelector().isEmpty(); }));
            revisar(QStringLiteral("Agregar productos"));
            dialogo(QStringLiteral("Modificadores"), [&] { QTest::mouseClick(filasSelector()[0], Qt::LeftButton); });
            agregarEnVenta(QStringLiteral("Medialuna"));
            agregarEnVenta(QStringLiteral("Medialuna"));
            revisar(QStringLiteral("Pedido · Mesa 2, por enviar"));
            bo.fallar("POST", "/pos/restaurante/atenciones/a-101/comandas", Respuesta::corte());
            clicBoton(QStringLiteral("Enviar a cocina"));
            ASSERT_TRUE(esperarTurno());
            ASSERT_TRUE(boton(QStringLiteral("Reintentar envío")));
            revisar(QStringLiteral("Pedido · Mesa 2, comanda por confirmar"));
            bo.quitarFallos();

            abrirPlano(tamano, 2, {}, atenciones);
            revisar(QStringLiteral("Retiros"));
            clicFila(QStringLiteral("Retiro 40"));
            revisar(QStringLiteral("Retiro 40"));
            volverALista();
            clicFila(QStringLiteral("Retiro 14"));
            revisar(QStringLiteral("Retiro 14"));
        }

        abrirPlano(tamano, 3, {}, atenciones);
        revisar(QStringLiteral("Cuentas abiertas"));
        clicFila(mesaLarga);
        revisar(QStringLiteral("Cuenta · ") + mesaLarga);
        dialogo(QStringLiteral("Precuenta · ") + mesaLarga, [&] { clicBoton(QStringLiteral("Ver precuenta")); });
        dialogo(QStringLiteral("Cuenta · ") + mesaLarga, [&] { cobrarCon(QStringLiteral("Efectivo")); });
        dialogo(QStringLiteral("Verificar débito · "), [&] {
            cobrarCon(QStringLiteral("Tarjeta"));
            revisar(QStringLiteral("débito de ") + mesaLarga);
            principal();
        });
        restauranteBo->fijarDebito("a-200", nullptr);

        if (todas) {
            // The take-away order sent from the counter's cart.
            QTest::mouseClick(pantalla->findChild<NavegacionRestaurante*>()->pestana(0), Qt::LeftButton);
            ASSERT_TRUE(esperarTurno());
            agregarFila(1);
            agregarFila(2);
            revisar(QStringLiteral("Mostrador"));
            dialogo(QStringLiteral("Enviar como retiro"),
                    [&] { QTest::mouseClick(pantalla->botonRetiro(), Qt::LeftButton); });
        }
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
