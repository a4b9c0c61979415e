#include "apoyo_diseno.h"
#include "diseno/dialogos.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quindora;

namespace {

std::variant<Json, QString> probarCantidad(const QString& texto, const OpcionesCantidad& o = {}) {
    try {
        return cantidad(texto, o);
    } catch (const ErrorFormato& e) {
        return e.mensaje();
    }
}

const QString rechazoDefecto = QStringLiteral("Ingresa un valor entre 0 y 999999999999.");

}  // namespace

TEST(Validadores, Cantidad) {
    const OpcionesCantidad decimal{.entero = false};
    const OpcionesCantidad desdeUno{.minimo = 1};
    const OpcionesCantidad fino{.entero = false, .minimo = 0.001, .maximo = 10};
    struct Fila {
        QString texto;
        OpcionesCantidad opciones;
        std::variant<Json, QString> esperado;
    };
    const std::vector<Fila> filas = {
        {" 12 ", {}, Json(12)},
        {"0", {}, Json(0)},
        {"999999999999", {}, Json(999999999999)},
        {"1000000000000", {}, rechazoDefecto},
        {"12.5", {}, rechazoDefecto},
        {"12,5", {}, rechazoDefecto},
        {"12,5", decimal, Json(12.5)},
        {"12", decimal, Json(12)},
        {"0,123456", decimal, Json(0.123456)},
        {"0,1234567", decimal, rechazoDefecto},
        {"-1", decimal, rechazoDefecto},
        {"1e3", decimal, rechazoDefecto},
        {".5", decimal, rechazoDefecto},
        {"5.", decimal, rechazoDefecto},
        {"1 2", {}, rechazoDefecto},
        {"", {}, rechazoDefecto},
        {"+3", {}, rechazoDefecto},
        {"0", desdeUno, QStringLiteral("Ingresa un valor entre 1 y 999999999999.")},
        {"1", desdeUno, Json(1)},
        {"10,5", fino, QStringLiteral("Ingresa un valor entre 0.001 y 10.")},
        {"0,001", fino, Json(0.001)},
        {"0,0001", fino, QStringLiteral("Ingresa un valor entre 0.001 y 10.")},
        {"99999999999999999999999", {}, rechazoDefecto},
    };
    for (const auto& f : filas) {
        SCOPED_TRACE(f.texto.toStdString());
        const auto r = probarCantidad(f.texto, f.opciones);
        ASSERT_EQ(r.index(), f.esperado.index());
        if (r.index() == 0) {
            EXPECT_EQ(std::get<0>(r), std::get<0>(f.esperado));
            EXPECT_EQ(std::get<0>(r).is_number_integer(), std::get<0>(f.esperado).is_number_integer());
        } else {
            EXPECT_EQ(std::get<1>(r), std::get<1>(f.esperado));
        }
    }
    EXPECT_EQ(cantidadValida(" 7 "), std::optional<Json>(Json(7)));
    EXPECT_EQ(cantidadValida("7,5"), std::nullopt);
}

TEST(Validadores, TextosYValidarDato) {
    const QString motivo = QStringLiteral("El motivo debe tener entre 3 y 300 caracteres.");
    struct Fila {
        std::optional<QString> texto;
        Regla regla;
        std::optional<QString> esperado;
    };
    const std::vector<Fila> filas = {
        {QStringLiteral("  abc  "), razon, std::nullopt},
        {QStringLiteral("ab"), razon, motivo},
        {QStringLiteral("  ") + QString(300, 'x') + QStringLiteral("  "), razon, std::nullopt},
        {QString(301, 'x'), razon, motivo},
        {QStringLiteral("ñandú"), razon, std::nullopt},
        {QStringLiteral("   "), requerido, QStringLiteral("Completa este campo.")},
        {std::nullopt, requerido, QStringLiteral("Completa este campo.")},
        {QStringLiteral(" x "), requerido, std::nullopt},
        {QStringLiteral("12,5"), [](const QString& t) { cantidad(t); }, rechazoDefecto},
    };
    for (const auto& f : filas) {
        SCOPED_TRACE(f.texto.value_or("<none>").toStdString());
        EXPECT_EQ(validarDato(f.texto, f.regla), f.esperado);
    }
    EXPECT_EQ(razon(QStringLiteral("  abc ")), QStringLiteral("abc"));
    EXPECT_EQ(requerido(QStringLiteral(" a ")), QStringLiteral(" a "));
    // Failures that are not format errors pass through.
    EXPECT_THROW(validarDato(QStringLiteral("x"), [](const QString&) { throw ErrorEstado("roto"); }), ErrorEstado);
}

TEST(Dialogos, EditarErrorDeFormatoYReintento) {
    prueba::Ventana ventana;
    CampoEntradaPOS* campo = nullptr;
    int intentos = 0;
    auto r = prueba::recoger(editar(
        &ventana.raiz, QStringLiteral("Descuento"),
        [&](std::function<void()>) {
            OpcionesEntrada o;
            o.regla = requerido;
            o.key = QStringLiteral("motivo");
            campo = entrada(QStringLiteral("Motivo"), QString(), nullptr, o);
            return campo;
        },
        [&] {
            if (++intentos == 1) throw ErrorFormato(QStringLiteral("El descuento supera el total."));
            return campo->texto();
        }));
    prueba::procesar();
    ASSERT_EQ(ventana.navegador->profundidad(), 1);
    auto* dialogo = ventana.navegador->superior();
    auto* accion = dialogo->contenido()->findChild<BotonAjustadoPOS*>(QStringLiteral("accion-modal-pos"));
    ASSERT_NE(accion, nullptr);
    EXPECT_EQ(accion->etiqueta(), QStringLiteral("Guardar"));

    // An empty required field: the result function is not called, the field says why.
    accion->click();
    prueba::procesar();
    EXPECT_EQ(intentos, 0);
    EXPECT_EQ(campo->errorMostrado(), QStringLiteral("Completa este campo."));
    EXPECT_EQ(QApplication::focusWidget(), campo->editor());
    // Fields now validate as the user types.
    prueba::teclear(campo->editor(), QStringLiteral("Cliente frecuente ñ"));
    EXPECT_EQ(campo->errorMostrado(), QString());

    accion->click();
    auto* error = dialogo->contenido()->findChild<QLabel*>(QStringLiteral("error-dialogo"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), QStringLiteral("El descuento supera el total."));
    EXPECT_FALSE(r->listo);

    accion->click();
    prueba::procesar();
    ASSERT_TRUE(r->listo);
    EXPECT_EQ(r->valor, std::optional<QString>(QStringLiteral("Cliente frecuente ñ")));
    EXPECT_EQ(ventana.navegador->profundidad(), 0);
}

TEST(Dialogos, EditarSinResultado) {
    prueba::Ventana ventana;
    auto contenido = [](std::function<void()>) { return new QLabel(QStringLiteral("Nada")); };
    auto valor = [] { return 5; };

    // Cancelar.
    auto r1 = prueba::recoger(editar(&ventana.raiz, QStringLiteral("Uno"), contenido, valor));
    prueba::procesar();
    ventana.navegador->superior()->contenido()->findChild<BotonCancelarPOS*>()->click();
    prueba::procesar();
    EXPECT_TRUE(r1->listo);
    EXPECT_EQ(r1->valor, std::nullopt);

    // A click on the barrier.
    auto r2 = prueba::recoger(editar(&ventana.raiz, QStringLiteral("Dos"), contenido, valor));
    prueba::procesar();
    QTest::mouseClick(ventana.navegador->superior()->capa(), Qt::LeftButton, {}, QPoint(3, 3));
    prueba::procesar();
    EXPECT_TRUE(r2->listo);
    EXPECT_EQ(r2->valor, std::nullopt);

    // Closed from outside, with another dialog above it.
    auto r3 = prueba::recoger(editar(&ventana.raiz, QStringLiteral("Tres"), contenido, valor));
    auto r4 = prueba::recoger(
        elegir<QString>(&ventana.raiz, QStringLiteral("Cuatro"), {{"a", "A"}}));
    prueba::procesar();
    ASSERT_EQ(ventana.navegador->profundidad(), 2);
    ventana.navegador->cerrarTodo();
    prueba::procesar();
    EXPECT_TRUE(r3->listo && r4->listo);
    EXPECT_EQ(r3->valor, std::nullopt);
    EXPECT_EQ(r4->valor, std::nullopt);

    // A failure other than a format error closes the dialog and reaches the caller.
    auto r5 = prueba::recoger(editar(&ventana.raiz, QStringLiteral("Cinco"), contenido,
                                     []() -> int { throw ErrorEstado("catálogo sin cargar"); }));
    prueba::procesar();
    ventana.navegador->superior()->contenido()->findChild<BotonAjustadoPOS*>("accion-modal-pos")->click();
    prueba::procesar();
    ASSERT_TRUE(r5->listo);
    ASSERT_TRUE(r5->fallo);
    EXPECT_THROW(std::rethrow_exception(r5->fallo), ErrorEstado);
}

TEST(Dialogos, EditarSoloActuaSiEsSuperior) {
    prueba::Ventana ventana;
    int llamadas = 0;
    auto r = prueba::recoger(editar(
        &ventana.raiz, QStringLiteral("Abajo"), [](std::function<void()>) { return new QWidget; },
        [&] { return ++llamadas; }));
    prueba::procesar();
    auto* abajo = ventana.navegador->superior();
    auto* accion = abajo->contenido()->findChild<BotonAjustadoPOS*>("accion-modal-pos");
    auto r2 = prueba::recoger(elegir<int>(&ventana.raiz, QStringLiteral("Arriba"), {{1, "Uno"}}));
    prueba::procesar();
    accion->click();
    EXPECT_EQ(llamadas, 0);
    EXPECT_TRUE(abajo->abierta());
    ventana.navegador->superior()->cerrar();
    prueba::procesar();
    accion->click();
    prueba::procesar();
    EXPECT_EQ(llamadas, 1);
    EXPECT_EQ(r->valor, std::optional<int>(1));
}

TEST(Dialogos, Elegir) {
    prueba::Ventana ventana;
    auto r = prueba::recoger(elegir<int>(&ventana.raiz, QStringLiteral("Medio de pago"),
                                         {{7, "Efectivo"}, {3, "Tarjeta & cheque"}, {9, "Transferencia"}}));
    prueba::procesar();
    auto* modal = ventana.navegador->superior()->contenido();
    auto opciones = modal->findChildren<QPushButton*>(QStringLiteral("opcion-elegir"));
    ASSERT_EQ(opciones.size(), 3);
    EXPECT_EQ(opciones[1]->accessibleName(), QStringLiteral("Tarjeta & cheque"));
    EXPECT_TRUE(modal->findChild<BotonAjustadoPOS*>("accion-modal-pos")->isHidden());
    opciones[1]->click();
    prueba::procesar();
    ASSERT_TRUE(r->listo);
    EXPECT_EQ(r->valor, std::optional<int>(3));

    // Empty with "vacio": only that text and "Cancelar".
    auto vacio = prueba::recoger(elegir<int>(&ventana.raiz, QStringLiteral("Clientes"), {},
                                             OpcionesElegir{.vacio = QStringLiteral("No hay clientes.")}));
    prueba::procesar();
    modal = ventana.navegador->superior()->contenido();
    EXPECT_TRUE(modal->findChildren<QPushButton*>(QStringLiteral("opcion-elegir")).isEmpty());
    auto* texto = modal->findChild<QLabel*>(QStringLiteral("vacio-elegir"));
    ASSERT_NE(texto, nullptr);
    EXPECT_EQ(texto->text(), QStringLiteral("No hay clientes."));
    QStringList visibles;
    for (auto* b : modal->findChildren<QPushButton*>())
        if (b->isVisible()) visibles << b->accessibleName();
    EXPECT_EQ(visibles, QStringList{"Cancelar"});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    prueba::procesar();
    EXPECT_TRUE(vacio->listo);
    EXPECT_EQ(vacio->valor, std::nullopt);

    // Empty without "vacio": an empty list.
    auto nada = prueba::recoger(elegir<int>(&ventana.raiz, QStringLiteral("Clientes"), {}));
    prueba::procesar();
    modal = ventana.navegador->superior()->contenido();
    EXPECT_EQ(modal->findChild<QLabel*>(QStringLiteral("vacio-elegir")), nullptr);
    EXPECT_TRUE(modal->findChildren<QPushButton*>(QStringLiteral("opcion-elegir")).isEmpty());
    ventana.navegador->cerrarTodo();
    prueba::procesar();
}

TEST(Dialogos, ConfirmarConTeclado) {
    prueba::Ventana ventana;
    std::vector<CampoEntradaPOS*> campos;
    int guardados = 0;
    OpcionesEditar opciones;
    opciones.confirmarConEnter = true;
    opciones.avanzarEnCampos = true;
    auto r = prueba::recoger(editar(
        &ventana.raiz, QStringLiteral("Cliente"),
        [&](std::function<void()>) {
            auto* w = new QWidget;
            auto* caja = new QVBoxLayout(w);
            for (const char* e : {"Nombre", "Giro", "Comuna"}) {
                campos.push_back(entrada(QString::fromUtf8(e), QString(), nullptr));
                caja->addWidget(campos.back());
            }
            return w;
        },
        [&] { return ++guardados; }, opciones));
    prueba::procesar();
    campos[0]->editor()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), campos[1]->editor());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(QApplication::focusWidget(), campos[2]->editor());
    EXPECT_EQ(guardados, 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    prueba::procesar();
    EXPECT_EQ(guardados, 1);
    EXPECT_TRUE(r->listo);

    // The function itself: with avanzar false the action runs at once.
    auto* w = new QWidget(&ventana.raiz);
    auto* caja = new QVBoxLayout(w);
    auto* a = new CampoTextoPOS(w);
    auto* b = new CampoTextoPOS(w);
    caja->addWidget(a);
    caja->addWidget(b);
    w->show();
    a->setFocus();
    int acciones = 0;
    confirmarConTeclado([&] { ++acciones; }, false);
    EXPECT_EQ(acciones, 1);
    EXPECT_EQ(QApplication::focusWidget(), a);
    confirmarConTeclado([&] { ++acciones; });
    EXPECT_EQ(acciones, 1);
    EXPECT_EQ(QApplication::focusWidget(), b);
}

TEST(Dialogos, ValidarFormularioLlevaAlPrimerCampoInvalido) {
    prueba::Ventana ventana(QSize(800, 600));
    std::vector<CampoEntradaPOS*> campos;
    auto r = prueba::recoger(editar(
        &ventana.raiz, QStringLiteral("Largo"),
        [&](std::function<void()>) {
            auto* w = new QWidget;
            auto* caja = new QVBoxLayout(w);
            auto* encabezado = new QLabel(QStringLiteral("Datos del receptor"));
            encabezado->setFixedHeight(600);
            caja->addWidget(encabezado);
            for (int i = 0; i < 12; ++i) {
                OpcionesEntrada o;
                o.regla = requerido;
                auto* c = entrada(QStringLiteral("Campo %1").arg(i + 1), i == 2 || i == 9 ? QString() : "x", nullptr, o);
                campos.push_back(c);
                caja->addWidget(c);
            }
            return w;
        },
        [] { return 1; }, OpcionesEditar{.reservarAltura = true}));
    prueba::procesar();
    auto* form = ventana.navegador->superior()->contenido()->findChild<FormularioPOS*>();
    ASSERT_NE(form, nullptr);
    auto* area = ventana.navegador->superior()->contenido()->findChild<QScrollArea*>();
    // The third field starts out of view.
    ASSERT_GT(campos[2]->mapTo(area->viewport(), QPoint(0, 0)).y(), area->viewport()->height());
    EXPECT_FALSE(validarFormulario(form));
    EXPECT_NE(QApplication::focusWidget(), campos[2]->editor());  // it moves after the frame
    EXPECT_EQ(campos[2]->errorMostrado(), QStringLiteral("Completa este campo."));
    EXPECT_EQ(campos[9]->errorMostrado(), QStringLiteral("Completa este campo."));
    prueba::procesar();
    EXPECT_EQ(QApplication::focusWidget(), campos[2]->editor());
    const int y = campos[2]->mapTo(area->viewport(), QPoint(0, 0)).y();
    const int esperado = int(0.25 * (area->viewport()->height() - campos[2]->height()));
    EXPECT_NEAR(y, esperado, 1);
    ventana.navegador->cerrarTodo();
    prueba::procesar();
}
