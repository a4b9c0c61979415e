// Sale screen keys through the real application event filter (the reader
// first), the scanner input and read queue, and the layout.
#include "dibujo_prueba.h"
#include "entorno_turno.h"

#include "diseno/dialogos.h"
#include "diseno/diseno_pos_barra.h"
#include "diseno/diseno_pos_modal.h"
#include "venta/articulo_catalogo.h"
#include "venta/linea_carrito.h"

#include <qcoro/qcorotimer.h>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QTabBar>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

class Teclas : public EntornoTurno {
protected:
    QWidget* enfocado() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w : pantalla.data();
    }
    void tecla(int t, QWidget* destino = nullptr) {
        QTest::keyClick(destino ? destino : enfocado(), Qt::Key(t));
        girar(1);
    }
    void escribir(const QString& texto, Milisegundos entre = 5ms) {
        for (QChar ch : texto) {
            QTest::keyClick(enfocado(), ch.toLatin1());
            reloj.avanzar(entre);
        }
    }
    // Opens any modal over the screen.
    RutaPOS* dialogo() {
        ModalPOS::Config marco;
        marco.titulo = QStringLiteral("Otro diálogo");
        marco.contenido = new QWidget;
        auto* ruta = navegador->abrirModal(new ModalPOS(marco), true);
        girar();
        return ruta;
    }
};

TEST_F(Teclas, EnterPagaSoloConElBuscadorVacioOLaPantallaEnfocada) {
    abrir();
    campo()->setFocus();
    tecla(Qt::Key_Return);
    EXPECT_EQ(cobros, 0);  // empty cart
    agregarFila(1);
    campo()->setFocus();
    tecla(Qt::Key_Return);
    EXPECT_EQ(cobros, 1);

    // Text in the field: Enter submits it as a code, looked up with "codigo".
    QTest::keyClicks(campo(), QStringLiteral("cafe"));
    tecla(Qt::Key_Return);
    ASSERT_TRUE(esperarLecturas());
    EXPECT_EQ(cobros, 1);
    EXPECT_EQ(codigosPedidos(), (std::vector<std::string>{"cafe"}));
    ASSERT_EQ(c().rechazadas().size(), 1u);
    EXPECT_EQ(c().rechazadas()[0].motivo, QStringLiteral("No se encontró este código."));
    EXPECT_TRUE(campo()->text().isEmpty());

    // The screen node: Enter pays.
    pantalla->setFocus();
    tecla(Qt::Key_Return);
    EXPECT_EQ(cobros, 2);

    // A cart quantity field: Enter applies the quantity and does not pay.
    auto* cantidad = pantalla->filas().at(0)->campoCantidad();
    cantidad->setFocus();
    cantidad->selectAll();
    QTest::keyClicks(cantidad, QStringLiteral("3"));
    tecla(Qt::Key_Return, cantidad);
    ASSERT_TRUE(procesarHasta([&] { return !c().ocupado() && c().venta().lineas.at(0)["cantidad"] == 3; }));
    EXPECT_EQ(cobros, 2);
}

TEST_F(Teclas, TeclasDeFuncion) {
    abrir();
    pantalla->setFocus();
    tecla(Qt::Key_F4);  // empty cart
    tecla(Qt::Key_F6);
    EXPECT_EQ(cobros, 0);
    EXPECT_TRUE(acciones.empty());
    tecla(Qt::Key_F8);
    tecla(Qt::Key_F9);
    EXPECT_EQ(acciones, (std::vector<QString>{"ventas", "pendientes"}));

    agregarFila(1);
    pantalla->setFocus();
    tecla(Qt::Key_F4);
    tecla(Qt::Key_F6);
    EXPECT_EQ(cobros, 1);
    EXPECT_EQ(acciones.back(), QStringLiteral("suspender"));

    // F2: the search field with its text selected.
    campo()->setText(QStringLiteral("té"));
    pantalla->setFocus();
    tecla(Qt::Key_F2);
    girar();
    EXPECT_TRUE(campo()->hasFocus());
    EXPECT_EQ(campo()->selectedText(), QStringLiteral("té"));

    // F5: the catalog and favourites again.
    const auto busquedas = bo.registro("GET", "/pos/articulos").size();
    tecla(Qt::Key_F5);
    ASSERT_TRUE(procesarHasta([&] { return !c().ocupado(); }));
    EXPECT_GT(bo.registro("GET", "/pos/articulos").size(), busquedas);

    // A modifier key makes it another key.
    const auto antes = acciones.size();
    QTest::keyClick(enfocado(), Qt::Key_F8, Qt::ControlModifier);
    girar(1);
    EXPECT_EQ(acciones.size(), antes);

    // A captured payment: F6 does nothing, F4 recovers the charge.
    esperar(c().carrito().setCaptura(Json{{"manual", false}}));
    pantalla->setFocus();
    tecla(Qt::Key_F6);
    EXPECT_EQ(acciones.size(), antes);
    tecla(Qt::Key_F4);
    EXPECT_EQ(cobros, 2);
}

TEST_F(Teclas, BajoUnDialogoODuranteUnaOperacionNadaResponde) {
    abrir();
    agregarFila(1);
    auto* ruta = dialogo();
    for (int t : {Qt::Key_F2, Qt::Key_F4, Qt::Key_F6, Qt::Key_F8, Qt::Key_F9, Qt::Key_Return}) tecla(t);
    EXPECT_EQ(cobros, 0);
    EXPECT_TRUE(acciones.empty());
    EXPECT_FALSE(c().puedeLeer());
    ruta->cerrar();
    girar();

    auto compuerta = std::make_shared<Compartido<bool>>();
    c().lanzar([compuerta]() -> QCoro::Task<> { co_await compuerta->esperar(); });
    pantalla->setFocus();
    for (int t : {Qt::Key_F4, Qt::Key_F8, Qt::Key_Return}) tecla(t);
    EXPECT_EQ(cobros, 0);
    EXPECT_TRUE(acciones.empty());
    compuerta->cumplir(true);
    girar();
}

TEST_F(Teclas, ConUnaVistaDeRestauranteSoloF8YF9) {
    Json sesion = sesionPrueba();
    sesion["gastronomia"] = true;
    abrir(sesion);
    agregarFila(1);
    c().abrirVistaRestaurante(QStringLiteral("salon"));
    pantalla->setFocus();
    for (int t : {Qt::Key_F2, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6}) tecla(t);
    EXPECT_EQ(cobros, 0);
    EXPECT_TRUE(acciones.empty());
    EXPECT_FALSE(c().puedeLeer());
    tecla(Qt::Key_F8);
    tecla(Qt::Key_F9);
    EXPECT_EQ(acciones, (std::vector<QString>{"ventas", "pendientes"}));
    // Back to the counter: the search field.
    c().abrirVistaRestaurante(std::nullopt);
    girar();
    EXPECT_TRUE(campo()->hasFocus());
    EXPECT_TRUE(pantalla->botonRetiro()->isVisible());
    EXPECT_EQ(pantalla->botonRetiro()->text(), QStringLiteral("Enviar como retiro"));
}

TEST_F(Teclas, UnaLecturaNuncaDisparaUnAtajo) {
    abrir();
    agregarFila(1);
    pantalla->setFocus();
    // F12-prefixed read with its Enter.
    QTest::keyClick(pantalla, Qt::Key_F12);
    QTest::keyClicks(pantalla, QStringLiteral("7800000000035"));
    QTest::keyClick(pantalla, Qt::Key_Return);
    ASSERT_TRUE(esperarLecturas());
    EXPECT_EQ(cobros, 0);
    EXPECT_EQ(c().venta().lineas.size(), 2u);

    // A digit burst with nothing focused, then the scanner's Enter.
    pantalla->setFocus();
    escribir(QStringLiteral("7800000000028"), 3ms);
    reloj.avanzar(45ms);
    girar();
    tecla(Qt::Key_Return, pantalla);
    ASSERT_TRUE(esperarLecturas());
    EXPECT_EQ(cobros, 0);
    EXPECT_EQ(c().venta().lineas.at(0)["cantidad"], 2);
    EXPECT_EQ(codigosPedidos(), (std::vector<std::string>{"7800000000035", "7800000000028"}));
    // A person's Enter later: the payment.
    reloj.avanzar(300ms);
    pantalla->setFocus();
    tecla(Qt::Key_Return, pantalla);
    EXPECT_EQ(cobros, 1);
}

// From the search field the Down arrow goes into the result list; the
// arrows walk its rows and Up from the first goes back to the field. Enter on
// a row adds it and does not start the payment. Wide and narrow window.
TEST_F(Teclas, FlechaAbajoDesdeElBuscadorEntraEnLaLista) {
    for (const QSize tamano : {QSize(1280, 800), QSize(360, 640)}) {
        SCOPED_TRACE(tamano.width());
        raiz->resize(tamano);
        abrir();
        auto* panel = pantalla->panelCatalogo();
        ASSERT_TRUE(procesarHasta([&] { return panel->filas().size() >= 2; }));
        girar();
        ASSERT_TRUE(campo()->hasFocus());
        std::vector<QWidget*> filas(panel->filas().begin(), panel->filas().end());
        tecla(Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), filas[0]);
        tecla(Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), filas[1]);
        tecla(Qt::Key_Up);
        EXPECT_EQ(QApplication::focusWidget(), filas[0]);
        tecla(Qt::Key_Up);
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(campo()));
        tecla(Qt::Key_Down);
        ASSERT_EQ(QApplication::focusWidget(), filas[0]);
        const auto antes = c().venta().lineas;  // the sale kept from the previous width may already hold it
        tecla(Qt::Key_Return);
        ASSERT_TRUE(procesarHasta([&] { return !c().ocupado() && c().venta().lineas != antes; }));
        EXPECT_EQ(cobros, 0);
        // The catalog's prices and the cart's amounts read whole, in each
        // section of a narrow screen.
        girar();
        EXPECT_TRUE(dibujo::sinCortes(raiz.get())) << "the sale screen";
        if (!pantalla->secciones()->isHidden()) {
            pantalla->secciones()->setCurrentIndex(1);
            girar();
            EXPECT_TRUE(dibujo::sinCortes(raiz.get())) << "the cart";
        }
    }
}

// A prefixed scan while a dialog is open over the sale screen: the reader
// takes it whole, so its closing Enter does not press the dialog's focused
// button; a person's Enter afterwards does.
TEST_F(Teclas, LecturaConDialogoAbiertoNoPresionaSuBotonEnfocado) {
    abrir();
    agregarFila(1);
    ModalPOS::Config marco;
    marco.titulo = QStringLiteral("Otro diálogo");
    auto* cuerpo = new QWidget;
    auto* casilla = new QCheckBox(QStringLiteral("Reponer en bodega"), cuerpo);
    marco.contenido = cuerpo;
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [] {};
    marco.acciones = new AccionesModalPOS(acciones);
    auto* ruta = navegador->abrirModal(new ModalPOS(marco), false);
    girar();
    casilla->setFocus();
    ASSERT_TRUE(casilla->hasFocus());
    QTest::keyClick(casilla, Qt::Key_F12);
    QTest::keyClicks(casilla, QStringLiteral("7800000000035"));
    QTest::keyClick(casilla, Qt::Key_Return);
    girar();
    EXPECT_FALSE(casilla->isChecked()) << "the scanner's Enter pressed the box";
    reloj.avanzar(300ms);
    QTest::keyClick(casilla, Qt::Key_Return);
    EXPECT_TRUE(casilla->isChecked());
    EXPECT_EQ(cobros, 0);
    EXPECT_EQ(c().venta().lineas.size(), 1u);
    ruta->cerrar();
    girar();
}

// A scan never becomes a quantity: the cart row's field refuses scanner-fast
// digits as the amount fields do, with a notice of its own, and the scanner's Enter
// applies nothing. A quantity a person types after a pause goes through.
TEST_F(Teclas, UnaLecturaNoEsUnaCantidad) {
    abrir();
    agregarFila(1);
    struct Caso {
        QString codigo;
        QString escrito;  // typed by the seller before the scan, not yet applied
    };
    int cantidadPersona = 2;
    for (const Caso& caso : {Caso{QStringLiteral("012345678905"), QString()},
                             Caso{QStringLiteral("7800000000035"), QString()},
                             Caso{QStringLiteral("012345678905"), QStringLiteral("7")}}) {
        SCOPED_TRACE(caso.codigo.toStdString() + " after \"" + caso.escrito.toStdString() + "\"");
        auto* fila = pantalla->filas().at(0);
        auto* cantidad = fila->campoCantidad();
        const Json antes = c().venta().lineas.at(0)["cantidad"];
        QTest::mouseClick(cantidad, Qt::LeftButton);  // a tap selects the quantity, ready to be typed over
        ASSERT_TRUE(cantidad->hasFocus());
        escribir(caso.escrito, 100ms);
        reloj.avanzar(100ms);
        const QString texto = cantidad->text();
        escribir(caso.codigo, 3ms);
        tecla(Qt::Key_Return, cantidad);
        ASSERT_TRUE(procesarHasta([&] { return !c().ocupado(); }));
        EXPECT_EQ(c().venta().lineas.at(0)["cantidad"], antes);
        EXPECT_EQ(cantidad->text(), texto);
        EXPECT_TRUE(fila->etiquetaError()->isVisible());
        EXPECT_EQ(fila->etiquetaError()->text(), QStringLiteral("Lectura ignorada. Ingresa la cantidad de nuevo."));

        reloj.avanzar(300ms);
        cantidad->selectAll();
        escribir(QString::number(cantidadPersona), 100ms);
        EXPECT_FALSE(fila->etiquetaError()->isVisible()) << "the next edit after a pause clears the notice";
        tecla(Qt::Key_Return, cantidad);
        ASSERT_TRUE(procesarHasta([&] { return !c().ocupado() && c().venta().lineas.at(0)["cantidad"] == cantidadPersona; }));
        ++cantidadPersona;
        reloj.avanzar(300ms);
    }
}

// Nor is a short code, a scan a busy moment cut, or a burst past the longest
// code: the row keeps its quantity, the field its text, and the read's Enter
// applies nothing. A person's digits pressed 60 and 150 ms apart that reach
// the register together after a busy moment are the person's, Enter included.
TEST_F(Teclas, UnaLecturaCortaOPartidaNoEsUnaCantidad) {
    abrir();
    agregarFila(1);
    for (const Escaneo& leida : lecturasCortasYPartidas()) {
        SCOPED_TRACE(leida.nombre);
        auto* cantidad = pantalla->filas().at(0)->campoCantidad();
        const Json antes = c().venta().lineas.at(0)["cantidad"];
        QTest::mouseClick(cantidad, Qt::LeftButton);
        ASSERT_TRUE(cantidad->hasFocus());
        reloj.avanzar(100ms);
        const QString texto = cantidad->text();
        escanear(reloj, leida);
        girar(1);
        ASSERT_TRUE(procesarHasta([&] { return !c().ocupado(); }));
        EXPECT_EQ(c().venta().lineas.at(0)["cantidad"], antes);
        EXPECT_EQ(cantidad->text(), texto);
        reloj.avanzar(1000ms);
    }
    auto* cantidad = pantalla->filas().at(0)->campoCantidad();
    QTest::mouseClick(cantidad, Qt::LeftButton);
    ASSERT_TRUE(cantidad->hasFocus());
    reloj.avanzar(200ms);  // busy: nothing arrives, then everything at once
    pulsarEnInstante(cantidad, Qt::Key_1, QStringLiteral("1"), 9'000'000);
    pulsarEnInstante(cantidad, Qt::Key_2, QStringLiteral("2"), 9'000'060);
    pulsarEnInstante(cantidad, Qt::Key_Return, QStringLiteral("\r"), 9'000'210);
    EXPECT_TRUE(procesarHasta([&] { return !c().ocupado() && c().venta().lineas.at(0)["cantidad"] == 12; }))
        << c().venta().lineas.at(0)["cantidad"].dump();
}

TEST_F(Teclas, DeteccionEnElBuscador) {
    abrir();
    agregarFila(1);
    campo()->setFocus();
    girar();

    // Thirteen fast digits: one code, the field cleared, the scanner's Enter swallowed.
    escribir(QStringLiteral("7800000000035"), 3ms);
    EXPECT_TRUE(c().lector().leyendo());
    reloj.avanzar(41ms);  // 44 ms after the last digit: escribir waited 3 after it
    girar();
    EXPECT_TRUE(c().lector().leyendo());
    EXPECT_EQ(campo()->text(), QStringLiteral("7800000000035"));
    reloj.avanzar(1ms);
    girar();
    EXPECT_TRUE(campo()->text().isEmpty());
    tecla(Qt::Key_Return, campo());
    ASSERT_TRUE(esperarLecturas());
    EXPECT_EQ(codigosPedidos(), (std::vector<std::string>{"7800000000035"}));
    EXPECT_EQ(c().venta().lineas.size(), 2u);
    EXPECT_EQ(cobros, 0);

    // Slow typing is a search, not a scan.
    campo()->setFocus();
    escribir(QStringLiteral("780000"), 60ms);
    reloj.avanzar(100ms);
    girar();
    EXPECT_EQ(campo()->text(), QStringLiteral("780000"));
    EXPECT_EQ(codigosPedidos().size(), 1u);

    // A person's digits pressed 60 ms apart by their own times, reaching the
    // register together after a busy moment: still a search.
    campo()->selectAll();
    for (int i = 0; i < 6; ++i)
        pulsarEnInstante(campo(), Qt::Key_0 + (QStringLiteral("780000").at(i).unicode() - '0'),
                         QString(QStringLiteral("780000").at(i)), 60'000'000 + quint64(i) * 60);
    reloj.avanzar(300ms);
    girar();
    EXPECT_EQ(campo()->text(), QStringLiteral("780000"));
    EXPECT_EQ(codigosPedidos().size(), 1u);

    // Fewer than six digits, or a burst after text that was there: nothing.
    campo()->selectAll();
    escribir(QStringLiteral("12345"), 3ms);
    reloj.avanzar(45ms);
    girar();
    EXPECT_EQ(campo()->text(), QStringLiteral("12345"));
    campo()->selectAll();
    escribir(QStringLiteral("A123456"), 3ms);
    reloj.avanzar(45ms);
    girar();
    EXPECT_EQ(campo()->text(), QStringLiteral("A123456"));
    EXPECT_EQ(codigosPedidos().size(), 1u);

    // An input method's text is no key: nothing is read.
    campo()->clear();
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("7800000000035"));
    QCoreApplication::sendEvent(campo(), &commit);
    EXPECT_FALSE(c().lector().leyendo());
    reloj.avanzar(45ms);
    girar();
    EXPECT_EQ(campo()->text(), QStringLiteral("7800000000035"));
    EXPECT_EQ(codigosPedidos().size(), 1u);
}

namespace {
double unidades(const Venta& venta) {
    double n = 0;
    for (const auto& l : venta.lineas) n += l.contains("cantidad") ? l["cantidad"].get<double>() : 1;
    return n;
}
}  // namespace

// A scan is read whole and once, however a busy moment holds part of it up
// and whatever has the focus: the search field, nothing in particular, a
// button. Its keys, stamped 3 ms apart, wait in the register's queue while
// its timers run, or the register stops and its timers run late; only the
// whole code is looked up, nothing goes to review, its Enter starts no charge.
TEST_F(Teclas, UnaLecturaPartidaSeLeeEnteraUnaVez) {
    abrir();
    const QString codigo = QStringLiteral("7800000000035");
    auto* boton = pantalla->findChild<QPushButton*>(QStringLiteral("boton-cobrar"));
    ASSERT_TRUE(boton);
    struct Foco {
        const char* nombre;
        std::function<QWidget*()> widget;
    };
    const std::vector<Foco> focos = {
        {"the search field focused", [this] { return static_cast<QWidget*>(campo()); }},
        {"nothing focused", [this] { return static_cast<QWidget*>(pantalla.data()); }},
        {"a button focused", [boton] { return static_cast<QWidget*>(boton); }},
    };
    const std::vector<std::vector<int>> cortes = {{2}, {6}, {9}, {12}, {2, 6, 9, 12}};
    quint64 instante = 20'000'000;
    for (const Foco& foco : focos) {
        for (const int pausa : {60, 150}) {
            for (const auto& tras : cortes) {
                for (const bool detenida : {false, true}) {
                    std::string nombre = std::string(foco.nombre) + ", " + std::to_string(pausa) + " ms after";
                    for (int t : tras) nombre += " " + std::to_string(t);
                    nombre += detenida ? ", the register stopped" : ", the keys waiting";
                    SCOPED_TRACE(nombre);
                    QWidget* w = foco.widget();
                    w->setFocus();
                    girar();
                    ASSERT_TRUE(w->hasFocus());
                    const std::size_t pedidos = codigosPedidos().size();
                    const double antes = unidades(c().venta());
                    const int cobrosAntes = cobros;
                    instante += 10'000;
                    escanear(reloj, Escaneo{"", codigo, 3, instante, pausa, tras, detenida});
                    girar();
                    reloj.avanzar(300ms);
                    girar();
                    ASSERT_TRUE(esperarLecturas());
                    const auto todos = codigosPedidos();
                    EXPECT_EQ(std::vector<std::string>(todos.begin() + long(pedidos), todos.end()),
                              std::vector<std::string>{codigo.toStdString()});
                    EXPECT_EQ(unidades(c().venta()), antes + 1);
                    EXPECT_TRUE(c().rechazadas().empty());
                    EXPECT_EQ(cobros, cobrosAntes);
                    EXPECT_TRUE(campo()->text().isEmpty());
                }
            }
        }
    }
}

// The scanner's Enter, pressed 3 ms after the scan's last digit, decides
// nothing however late it reaches the register after the read completed; a
// person's Enter pressed 400 ms after it starts the charge.
TEST_F(Teclas, ElEnterDeUnaLecturaNoCobraAunqueLlegueTarde) {
    abrir();
    const QString codigo = QStringLiteral("7800000000035");
    struct Caso {
        const char* nombre;
        int llega;        // ms after the last digit, on the clock
        quint64 pulsado;  // ms after the last digit, by its own time
        int cobra;
    };
    const std::vector<Caso> casos = {
        {"the scanner's Enter delivered 150 ms late", 150, 3, 0},
        {"the scanner's Enter delivered 300 ms late", 300, 3, 0},
        {"the scanner's Enter delivered 600 ms late", 600, 3, 0},
        // Pressed after the run's end (45 ms), inside its window: the window alone holds it.
        {"the scanner's Enter pressed 200 ms after, delivered 600 ms late", 600, 200, 0},
        {"a person's Enter pressed 400 ms after", 400, 400, 1},
    };
    quint64 instante = 30'000'000;
    for (const bool enBuscador : {true, false}) {
        for (const Caso& caso : casos) {
            SCOPED_TRACE(std::string(caso.nombre) + (enBuscador ? ", the search field focused" : ", nothing focused"));
            QWidget* w = enBuscador ? static_cast<QWidget*>(campo()) : pantalla.data();
            w->setFocus();
            girar();
            const int cobrosAntes = cobros;
            const std::size_t pedidos = codigosPedidos().size();
            instante += 10'000;
            escanear(reloj, Escaneo{"", codigo, 3, instante, 0, {}, false, false});
            const quint64 ultimo = instante + quint64(codigo.size() - 1) * 3;
            reloj.avanzar(45ms);
            girar();
            ASSERT_TRUE(esperarLecturas());
            ASSERT_EQ(codigosPedidos().size(), pedidos + 1) << "the read completed before its Enter";
            reloj.avanzar(Milisegundos(caso.llega - 48));
            w->setFocus();
            girar();
            pulsarEnInstante(w, Qt::Key_Return, QStringLiteral("\r"), ultimo + caso.pulsado);
            girar();
            EXPECT_EQ(cobros - cobrosAntes, caso.cobra);
            reloj.avanzar(1000ms);
            girar();
        }
    }
}

TEST_F(Teclas, TresLecturasEnOrdenConUnaRechazada) {
    abrir();
    // The first code is taken at once; the other two wait behind it.
    c().encolarLectura(QStringLiteral("7800000000011"));
    c().encolarLectura(QStringLiteral("no-existe"));
    c().encolarLectura(QStringLiteral(" 7800000000028 "));
    EXPECT_TRUE(c().procesando());
    EXPECT_EQ(c().panel()->sufijoBusqueda(), QStringLiteral("2 en espera"));
    ASSERT_TRUE(esperarLecturas());
    EXPECT_EQ(codigosPedidos(), (std::vector<std::string>{"7800000000011", "no-existe", "7800000000028"}));
    ASSERT_EQ(c().venta().lineas.size(), 2u);
    EXPECT_EQ(c().venta().lineas[0]["presentacionId"], "pres-1");
    EXPECT_EQ(c().venta().lineas[1]["presentacionId"], "pres-2");
    EXPECT_EQ(pantalla->filas().size(), 2u);
    EXPECT_EQ(carritoGuardado()["lineas"].size(), 2u);
    EXPECT_EQ(c().mensaje(), QStringLiteral("Hay 1 lecturas para revisar. Las demás se agregaron al carrito."));
    EXPECT_TRUE(c().avisoLecturas());
    EXPECT_EQ(c().panel()->sufijoBusqueda(), QStringLiteral("F2"));
    auto* ver = pantalla->estado()->findChild<QPushButton*>(QStringLiteral("ver-lecturas"));
    ASSERT_TRUE(ver);
    EXPECT_TRUE(pantalla->panelCatalogo()->botonRevisar()->isVisible());

    // A code matching several presentations adds to the same list.
    c().encolarLectura(QStringLiteral("DOBLE"));
    ASSERT_TRUE(esperarLecturas());
    ASSERT_EQ(c().rechazadas().size(), 2u);
    EXPECT_EQ(c().rechazadas()[1].motivo, QStringLiteral("El código coincide con varias presentaciones."));
    EXPECT_EQ(c().mensaje(), QStringLiteral("Hay 2 lecturas para revisar. Las demás se agregaron al carrito."));

    // "Ver lecturas" → "Listo" clears the list and the notice.
    ver = pantalla->estado()->findChild<QPushButton*>(QStringLiteral("ver-lecturas"));
    ver->click();
    ASSERT_TRUE(procesarHasta([&] { return navegador->superior() != nullptr; }));
    girar();
    auto* modal = qobject_cast<ModalPOS*>(navegador->superior()->contenido());
    ASSERT_TRUE(modal);
    auto filas = modal->findChildren<QWidget*>(QStringLiteral("lectura-rechazada"));
    ASSERT_EQ(filas.size(), 2);
    EXPECT_EQ(filas[0]->findChild<QLabel*>(QStringLiteral("codigo"))->text(), QStringLiteral("no-existe"));
    capturar(QStringLiteral("lecturas-para-revisar"));
    modal->acciones()->botonAccion()->click();
    girar();
    EXPECT_TRUE(c().rechazadas().empty());
    EXPECT_TRUE(c().mensaje().isEmpty());
    EXPECT_FALSE(c().avisoLecturas());
    EXPECT_FALSE(pantalla->panelCatalogo()->botonRevisar()->isVisible());
}

// Writes land a few milliseconds later, as the system keychain's do; the
// screen may rebuild for any reason meanwhile.
class LlaveroLento : public AlmacenSeguro {
public:
    LlaveroLento(std::shared_ptr<AlmacenMemoria> memoria, std::function<void()> alEscribir)
        : _memoria(std::move(memoria)), _alEscribir(std::move(alEscribir)) {}
    QCoro::Task<std::optional<QString>> leer(QString clave) override { return _memoria->leer(std::move(clave)); }
    QCoro::Task<> borrar(QString clave) override { return _memoria->borrar(std::move(clave)); }
    QCoro::Task<> escribir(QString clave, QString valor) override {
        auto memoria = _memoria;
        _alEscribir();
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        auto tarea = memoria->escribir(std::move(clave), std::move(valor));
        co_await std::move(tarea);
    }

private:
    std::shared_ptr<AlmacenMemoria> _memoria;
    std::function<void()> _alEscribir;
};

TEST_F(Teclas, UnLoteSeGuardaDeUnaVezYSeMuestraDespues) {
    // While a write is pending the screen rebuilds: it must still show only
    // what the keychain already holds.
    std::vector<std::pair<std::size_t, std::size_t>> mostradasYGuardadas;
    almacenPantalla = std::make_shared<LlaveroLento>(almacen, [&] {
        if (!pantalla) return;
        emit c().cambio();
        const Json guardado = carritoGuardado();
        mostradasYGuardadas.emplace_back(pantalla->filas().size(), guardado.is_null() ? 0 : guardado["lineas"].size());
    });
    abrir();
    const int antes = almacen->escrituras();
    // The first code is taken at once; the next three wait and go together.
    c().encolarLectura(QStringLiteral("7800000000011"));
    c().encolarLectura(QStringLiteral("7800000000028"));
    c().encolarLectura(QStringLiteral("no-existe"));
    c().encolarLectura(QStringLiteral("7800000000035"));
    ASSERT_TRUE(esperarLecturas());
    EXPECT_EQ(almacen->escrituras() - antes, 2);
    ASSERT_EQ(c().venta().lineas.size(), 3u);
    EXPECT_EQ(carritoGuardado()["lineas"].size(), 3u);
    EXPECT_EQ(pantalla->filas().size(), 3u);
    ASSERT_EQ(c().rechazadas().size(), 1u);
    EXPECT_EQ(c().rechazadas()[0].codigo, QStringLiteral("no-existe"));
    ASSERT_EQ(mostradasYGuardadas.size(), 2u);
    for (const auto& [mostradas, guardadas] : mostradasYGuardadas) EXPECT_LE(mostradas, guardadas);

    // A failed write reports every code of its batch and keeps the lines in
    // memory, as an edit made in place does.
    almacen->fallarEscrituras(1);
    c().encolarLectura(QStringLiteral("7800000000011"));
    c().encolarLectura(QStringLiteral("7800000000028"));
    ASSERT_TRUE(esperarLecturas());
    ASSERT_EQ(c().rechazadas().size(), 2u);
    EXPECT_EQ(c().rechazadas()[1].codigo, QStringLiteral("7800000000011"));
    EXPECT_FALSE(c().rechazadas()[1].motivo.isEmpty());
    EXPECT_EQ(carritoGuardado()["lineas"].size(), 3u);
}

TEST_F(Teclas, Un401EnLaSegundaLecturaSaleYLaTerceraNoSePide) {
    abrir();
    rechazos401.insert("7800000000028");
    c().encolarLectura(QStringLiteral("7800000000011"));
    c().encolarLectura(QStringLiteral("7800000000028"));
    c().encolarLectura(QStringLiteral("7800000000035"));
    ASSERT_TRUE(esperarLecturas());
    EXPECT_EQ(salidas, 1);
    EXPECT_EQ(codigosPedidos(), (std::vector<std::string>{"7800000000011", "7800000000028"}));
    EXPECT_TRUE(c().lecturas().empty());
    EXPECT_TRUE(c().mensaje().isEmpty());
    EXPECT_EQ(carritoGuardado()["lineas"].size(), 1u);
}

TEST_F(Teclas, Un401DentroDeUnLoteGuardaLoYaAgregado) {
    abrir();
    rechazos401.insert("7800000000035");
    c().encolarLectura(QStringLiteral("7800000000011"));
    // These two go together: the second ends the batch with a 401.
    c().encolarLectura(QStringLiteral("7800000000028"));
    c().encolarLectura(QStringLiteral("7800000000035"));
    ASSERT_TRUE(esperarLecturas());
    EXPECT_EQ(salidas, 1);
    EXPECT_EQ(carritoGuardado()["lineas"].size(), 2u);
    EXPECT_EQ(c().venta().lineas.size(), 2u);
}

TEST_F(Teclas, UnCodigoConMasViajaCodificado) {
    abrir();
    c().encolarLectura(QStringLiteral("A+1"));
    ASSERT_TRUE(esperarLecturas());
    std::vector<std::string> consultas;
    for (const auto& p : bo.registro("GET", "/pos/articulos"))
        if (p.parametro("codigo")) consultas.push_back(p.consulta);
    EXPECT_EQ(consultas, (std::vector<std::string>{"codigo=A%2B1"}));
    EXPECT_EQ(c().venta().lineas.at(0)["presentacionId"], "pres-6");
    // Too long, empty or blocked: dropped without a request.
    const auto antes = codigosPedidos().size();
    c().encolarLectura(QString(161, QLatin1Char('7')));
    c().encolarLectura(QStringLiteral("   "));
    esperar(c().carrito().setCaptura(Json::object()));
    c().encolarLectura(QStringLiteral("7800000000011"));
    girar();
    EXPECT_FALSE(c().procesando());
    EXPECT_EQ(codigosPedidos().size(), antes);
}

TEST_F(Teclas, DisposicionA759Y760) {
    abrir();
    agregarFila(0);
    agregarFila(1);
    struct Caso {
        double escala;
        int ancho;
        bool dos;
    };
    for (const Caso caso : {Caso{1.0, 784, true}, Caso{1.0, 783, false}, Caso{1.5, 784, true}, Caso{1.5, 783, false}}) {
        fijarEscalaTexto(caso.escala);
        raiz->resize(caso.ancho, 720);
        girar();
        EXPECT_EQ(pantalla->dosPaneles(), caso.dos) << caso.escala << " " << caso.ancho;
        EXPECT_EQ(pantalla->secciones()->isVisible(), !caso.dos);
        if (!caso.dos) {
            EXPECT_TRUE(pantalla->panelCatalogo()->isVisible());
            EXPECT_FALSE(pantalla->panelCarrito()->isVisible());
            pantalla->secciones()->setCurrentIndex(1);
            girar();
            EXPECT_FALSE(pantalla->panelCatalogo()->isVisible());
            EXPECT_TRUE(pantalla->panelCarrito()->isVisible());
            pantalla->secciones()->setCurrentIndex(0);
        }
    }
    // The pay button's icon needs 360 × the scale of totals row; the total box
    // is the smaller of 192 × scale and 0.44 of the row.
    fijarEscalaTexto(1.0);
    raiz->resize(1200, 720);
    girar();
    EXPECT_TRUE(pantalla->iconoCobrar());
    EXPECT_EQ(pantalla->cajaTotal()->width(), 192);
    fijarEscalaTexto(3.0);
    raiz->resize(1000, 720);
    girar();
    EXPECT_FALSE(pantalla->iconoCobrar());
    fijarEscalaTexto(1.0);
    raiz->resize(1024, 720);
    girar();
}

TEST_F(Teclas, Capturas) {
    auto completo = [&](const char* paso) {
        EXPECT_EQ(textosRecortados(*raiz), std::vector<std::string>{}) << paso;
    };
    abrir();
    capturar(QStringLiteral("venta-vacia"));
    completo("vacía");
    agregarFila(0);
    agregarFila(1);
    agregarFila(1);
    agregarFila(2);
    operar([this] {
        return c().carrito().cambiar(
            [](EstadoCarrito& e) { e.venta.descuento = Json{{"porcentaje", 10}, {"motivo", "Cliente frecuente"}}; });
    });
    capturar(QStringLiteral("venta-con-lineas"));
    completo("con líneas");
    EXPECT_EQ(pantalla->filas().size(), 3u);
    EXPECT_EQ(pantalla->etiquetaDescuento()->text(), QStringLiteral("Descuento  10 %"));
    c().encolarLectura(QStringLiteral("no-existe"));
    ASSERT_TRUE(esperarLecturas());
    capturar(QStringLiteral("venta-lecturas-rechazadas"));
    completo("lecturas rechazadas");
    raiz->resize(700, 720);
    girar();
    capturar(QStringLiteral("venta-estrecha-catalogo"));
    completo("estrecha, catálogo");
    pantalla->secciones()->setCurrentIndex(1);
    capturar(QStringLiteral("venta-estrecha-carrito"));
    completo("estrecha, carrito");
    EXPECT_FALSE(pantalla->dosPaneles());
}

}  // namespace
