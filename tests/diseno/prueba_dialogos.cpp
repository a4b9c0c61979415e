/*
 * Checks the text validators by themselves and then the dialogs that use them: editing, picking
 * from a list, confirming by keyboard, going to the first invalid field, and how fields select and
 * group their text. A dialog test opens its dialog in a test window and keeps the outcome through
 * prueba::recoger, which tells whether it finished, with what value or with what exception.
 * Widgets are reached through the navigator's top entry and by object name. Opening, closing and
 * some focus changes are completed by pending events, so the tests call prueba::procesar before
 * they look at those effects.
 */
#include "apoyo_diseno.h"
#include "diseno/dialogos.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quindora;

namespace {

// Folds both outcomes of cantidad into one value so that a table can list them side by side: index
// 0 is the parsed number, index 1 the message of the format error. Another kind of exception isn't
// caught and fails the test.
std::variant<Json, QString> probarCantidad(const QString& texto, const OpcionesCantidad& o = {}) {
    try {
        return cantidad(texto, o);
    } catch (const ErrorFormato& e) {
        return e.mensaje();
    }
}

// The same message answers text of the wrong shape, such as "1 2", and a number out of range, such
// as 1000000000000.
const QString rechazoDefecto = QStringLiteral("Ingresa un valor entre 0 y 999999999999.");

}  // namespace

// Runs one table of texts through the parser, covering surrounding spaces, the decimal comma,
// signs, exponents and both limits.
TEST(Validadores, Cantidad) {
    // Keeps the default limits and only lets decimals in. Six decimals pass ("0,123456") and a
    // seventh is refused.
    const OpcionesCantidad decimal{.entero = false};
    const OpcionesCantidad desdeUno{.minimo = 1};
    // A lower limit that isn't whole: "0,001" is taken and "0,0001" refused. The message writes
    // that limit with a point although the input uses a comma.
    const OpcionesCantidad fino{.entero = false, .minimo = 0.001, .maximo = 10};
    // The alternative held by the expected value says whether the row is accepted (a number) or
    // refused (a message).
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
        // Has to stop the test on a mismatch, because std::get throws when asked for the
        // alternative that isn't held.
        ASSERT_EQ(r.index(), f.esperado.index());
        if (r.index() == 0) {
            EXPECT_EQ(std::get<0>(r), std::get<0>(f.esperado));
            // Json takes 12 and 12.0 as equal, so the kind of number is compared apart. It matters
            // for "12" with decimals allowed, which must still give an integer.
            EXPECT_EQ(std::get<0>(r).is_number_integer(), std::get<0>(f.esperado).is_number_integer());
        } else {
            EXPECT_EQ(std::get<1>(r), std::get<1>(f.esperado));
        }
    }
    // This variant reports a refusal as an empty optional instead of an exception, and also
    // ignores the spaces around the number.
    EXPECT_EQ(cantidadValida(" 7 "), std::optional<Json>(Json(7)));
    EXPECT_EQ(cantidadValida("7,5"), std::nullopt);
}

// Checks the rules for free text and validarDato, which runs a rule and hands back its format
// message, or nothing if the text is accepted.
TEST(Validadores, TextosYValidarDato) {
    const QString motivo = QStringLiteral("El motivo debe tener entre 3 y 300 caracteres.");
    // An absent text differs from an empty one in the type, yet the required rule must refuse it
    // with the same message. An absent expected value means accepted.
    struct Fila {
        std::optional<QString> texto;
        Regla regla;
        std::optional<QString> esperado;
    };
    // The length is counted after trimming: 300 letters with two spaces on either side make 304
    // characters and still pass, while 301 letters don't. The last row wraps cantidad in a lambda
    // because a rule's result isn't needed here, only whether it throws.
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
    // The two rules differ in what they return: razon gives the trimmed text, requerido the text
    // as typed with its spaces.
    EXPECT_EQ(razon(QStringLiteral("  abc ")), QStringLiteral("abc"));
    EXPECT_EQ(requerido(QStringLiteral(" a ")), QStringLiteral(" a "));
    // Failures that are not format errors pass through.
    EXPECT_THROW(validarDato(QStringLiteral("x"), [](const QString&) { throw ErrorEstado("roto"); }), ErrorEstado);
}

// Goes through the two levels of refusal and then success with the same button. First the field's
// own rule stops the action, then the result function throws a format error, and the third click
// closes the dialog with the value.
TEST(Dialogos, EditarErrorDeFormatoYReintento) {
    prueba::Ventana ventana;
    CampoEntradaPOS* campo = nullptr;
    // Counts calls of the result function, which throws only on the first. A count still at zero
    // proves that the field's rule stopped the action earlier.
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
    // Fatal, since the lines below use the top dialog through its pointer.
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
    // The refusal also moves the focus to the field at fault, so the user can type at once.
    EXPECT_EQ(QApplication::focusWidget(), campo->editor());
    // Fields now validate as the user types.
    prueba::teclear(campo->editor(), QStringLiteral("Cliente frecuente ñ"));
    EXPECT_EQ(campo->errorMostrado(), QString());

    accion->click();
    // No events are run after the click, so the message must be in place as soon as the click
    // returns.
    auto* error = dialogo->contenido()->findChild<QLabel*>(QStringLiteral("error-dialogo"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), QStringLiteral("El descuento supera el total."));
    // A format error from the result function leaves the dialog open and the outcome pending,
    // which makes a retry possible.
    EXPECT_FALSE(r->listo);

    accion->click();
    prueba::procesar();
    ASSERT_TRUE(r->listo);
    EXPECT_EQ(r->valor, std::optional<QString>(QStringLiteral("Cliente frecuente ñ")));
    EXPECT_EQ(ventana.navegador->profundidad(), 0);
}

// Covers the ways to end without a value: the cancel button, the barrier, and being closed from
// outside. They finish with an empty value and not as a failure; an exception that isn't a format
// error is the contrasting case at the end.
TEST(Dialogos, EditarSinResultado) {
    prueba::Ventana ventana;
    // Makes a new label on each call, so the dialogs that share this builder don't share a widget.
    auto contenido = [](std::function<void()>) { return new QLabel(QStringLiteral("Nada")); };
    // Would give 5 if it were used, so an empty outcome shows that closing didn't take the result.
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
    // The point lies by the top left corner of the layer, so the click reaches the barrier and not
    // the dialog.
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
    // One call closes both levels, and both callers must get an answer, the covered one included.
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
    // Has to be fatal, as rethrowing a null exception pointer is undefined.
    ASSERT_TRUE(r5->fallo);
    EXPECT_THROW(std::rethrow_exception(r5->fallo), ErrorEstado);
}

// The action of a dialog covered by another one must do nothing, and must work again once the
// upper one is gone.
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
    // A click made by code reaches the button even though another dialog covers it, so it is the
    // covered dialog that has to ignore it.
    accion->click();
    EXPECT_EQ(llamadas, 0);
    EXPECT_TRUE(abajo->abierta());
    ventana.navegador->superior()->cerrar();
    prueba::procesar();
    // The same button now runs the result function for the first time, so the value is 1. A 2
    // would mean that the earlier click had been counted or kept for later.
    accion->click();
    prueba::procesar();
    EXPECT_EQ(llamadas, 1);
    EXPECT_EQ(r->valor, std::optional<int>(1));
}

// Checks a normal choice, an empty list with its explanatory text, and an empty list without one.
TEST(Dialogos, Elegir) {
    prueba::Ventana ventana;
    auto r = prueba::recoger(elegir<int>(&ventana.raiz, QStringLiteral("Medio de pago"),
                                         {{7, "Efectivo"}, {3, "Tarjeta & cheque"}, {9, "Transferencia"}}));
    prueba::procesar();
    auto* modal = ventana.navegador->superior()->contenido();
    auto opciones = modal->findChildren<QPushButton*>(QStringLiteral("opcion-elegir"));
    // Fatal because the next lines index into the list.
    ASSERT_EQ(opciones.size(), 3);
    // Qt reads "&" in a button's text as the mark of a shortcut letter, so the accessible name is
    // checked to keep the plain, single character.
    EXPECT_EQ(opciones[1]->accessibleName(), QStringLiteral("Tarjeta & cheque"));
    // Clicking an option is already the answer, so the dialog's action button exists but stays
    // hidden.
    EXPECT_TRUE(modal->findChild<BotonAjustadoPOS*>("accion-modal-pos")->isHidden());
    opciones[1]->click();
    prueba::procesar();
    ASSERT_TRUE(r->listo);
    // The value is the one paired with the text and not its position: the second option has index
    // 1 and gives 3.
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
    // Hidden buttons are filtered out, because the action button is still among the children.
    QStringList visibles;
    for (auto* b : modal->findChildren<QPushButton*>())
        if (b->isVisible()) visibles << b->accessibleName();
    EXPECT_EQ(visibles, QStringList{"Cancelar"});
    // Sent to whichever widget has the focus, so it also checks that Escape closes the dialog from
    // where the focus starts.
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

// Return and the keypad's Enter go from field to field, and on the last one they run the action.
// The second half calls the function behind this directly, with no dialog open.
TEST(Dialogos, ConfirmarConTeclado) {
    prueba::Ventana ventana;
    std::vector<CampoEntradaPOS*> campos;
    int guardados = 0;
    OpcionesEditar opciones;
    // The first option lets Enter confirm, the second makes it go through the remaining fields
    // before that.
    opciones.confirmarConEnter = true;
    opciones.avanzarEnCampos = true;
    auto r = prueba::recoger(editar(
        &ventana.raiz, QStringLiteral("Cliente"),
        [&](std::function<void()>) {
            auto* w = new QWidget;
            auto* caja = new QVBoxLayout(w);
            for (const char* e : {"Nombre", "Giro", "Comuna"}) {
                // These fields have no rule, so leaving them empty doesn't stop the final
                // confirmation.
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
    // Two key presses have only moved the focus from the first field to the third; the next one
    // finds no field ahead and saves.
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
    // Works from the widget that has the focus, which is why the focus is set just before. With
    // false it runs the action and leaves the focus where it was.
    confirmarConTeclado([&] { ++acciones; }, false);
    EXPECT_EQ(acciones, 1);
    EXPECT_EQ(QApplication::focusWidget(), a);
    // Left out, the second argument means moving on: the focus goes to the next field and the
    // count stays at 1.
    confirmarConTeclado([&] { ++acciones; });
    EXPECT_EQ(acciones, 1);
    EXPECT_EQ(QApplication::focusWidget(), b);
}

// A form longer than the window must show its errors and then bring the first field at fault into
// view with the focus on it.
TEST(Dialogos, ValidarFormularioLlevaAlPrimerCampoInvalido) {
    prueba::Ventana ventana(QSize(800, 600));
    std::vector<CampoEntradaPOS*> campos;
    auto r = prueba::recoger(editar(
        &ventana.raiz, QStringLiteral("Largo"),
        [&](std::function<void()>) {
            auto* w = new QWidget;
            auto* caja = new QVBoxLayout(w);
            auto* encabezado = new QLabel(QStringLiteral("Datos del receptor"));
            // As tall as the whole window, so the fields begin below the visible part and the form
            // has to scroll.
            encabezado->setFixedHeight(600);
            caja->addWidget(encabezado);
            for (int i = 0; i < 12; ++i) {
                OpcionesEntrada o;
                o.regla = requerido;
                // Only the fields with index 2 and 9, titled 3 and 10, start empty and break the
                // rule. Having two shows that the earlier one is chosen.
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
    // The later field shows its error too, so validation doesn't stop at the first refusal.
    EXPECT_EQ(campos[9]->errorMostrado(), QStringLiteral("Completa este campo."));
    prueba::procesar();
    EXPECT_EQ(QApplication::focusWidget(), campos[2]->editor());
    // Measured in the coordinates of the visible area, so it already takes the scrolling into
    // account.
    const int y = campos[2]->mapTo(area->viewport(), QPoint(0, 0)).y();
    // The field should rest a quarter of the way down the free height. With a visible area of 400
    // and a field of 80, its top would be at 0.25 * 320 = 80.
    const int esperado = int(0.25 * (area->viewport()->height() - campos[2]->height()));
    // One pixel of tolerance absorbs the rounding of that quarter.
    EXPECT_NEAR(y, esperado, 1);
    ventana.navegador->cerrarTodo();
    prueba::procesar();
}

namespace {

// The unnamed namespace keeps this type local to its source, so a type of the same name in another
// test doesn't clash with it.
struct Tamano {
    const char* nombre;
    QSize tamano;
};
const Tamano tamanosDialogo[] = {{"ancha", QSize(1280, 800)}, {"angosta", QSize(360, 640)}};

}  // namespace

// A field that opens with a value to type over (guests, a quantity, an
// amount, a percentage) has it selected when it takes the focus, whether the
// dialog gives it the focus on opening or the form brings it back after a
// refusal: typing replaces the value instead of adding to it. A free text
// keeps its cursor at the end.
TEST(Dialogos, ValorSugeridoSeReemplazaAlTeclear) {
    struct Caso {
        const char* nombre;
        OpcionesEntrada opciones;
        const char* inicial;
        bool trasRechazo;  // the form refuses first and focuses the field again
        const char* tecleado;
        const char* esperado;
    };
    // The rules in the table hold their own copy of these limits. With them "15" is accepted and
    // "150" refused, which sets up the case with a refusal.
    const OpcionesCantidad hasta99{.maximo = 99};
    // The initial and typed texts are picked so that replacing and adding give different results:
    // typing "2" over "1" must leave "2", while adding would leave "12". The last row has no
    // options and expects the opposite.
    const std::vector<Caso> casos = {
        {"comensales", {.numero = true}, "1", false, "2", "2"},
        {"importe", {.importe = true, .numero = true}, "4500", false, "2000", "2000"},
        {"porcentaje", {.numero = true, .regla = [hasta99](const QString& t) { cantidad(t, hasta99); }}, "15", false,
         "2", "2"},
        {"porcentaje rechazado", {.numero = true, .regla = [hasta99](const QString& t) { cantidad(t, hasta99); }},
         "150", true, "20", "20"},
        {"importe rechazado", {.importe = true, .numero = true, .regla = [](const QString& t) { cantidad(t, {.minimo = 1}); }},
         "0", true, "500", "500"},
        {"texto libre", {}, "Cumpleaños", false, "x", "Cumpleañosx"},
    };
    for (const Tamano& t : tamanosDialogo) {
        SCOPED_TRACE(t.nombre);
        prueba::Ventana ventana(t.tamano);
        for (const Caso& caso : casos) {
            SCOPED_TRACE(caso.nombre);
            CampoEntradaPOS* campo = nullptr;
            auto r = prueba::recoger(editar(
                &ventana.raiz, QStringLiteral("Campo"),
                [&](std::function<void()>) {
                    campo = entrada(QStringLiteral("Valor"), QString::fromUtf8(caso.inicial), nullptr, caso.opciones);
                    return campo;
                },
                [&] { return campo->texto(); }, OpcionesEditar{.confirmarConEnter = true}));
            prueba::procesar();
            ASSERT_TRUE(campo);
            // Checked before typing, since the keys are sent to the focused widget and would
            // otherwise land elsewhere.
            ASSERT_EQ(QApplication::focusWidget(), campo->editor());
            if (caso.trasRechazo) {
                // The seller leaves the field and presses the action; the refusal brings the focus back.
                campo->editor()->deselect();
                campo->editor()->clearFocus();
                ventana.navegador->superior()->contenido()->findChild<BotonAjustadoPOS*>("accion-modal-pos")->click();
                prueba::procesar();
                // Makes sure that the refusal took place; without it the dialog would have closed
                // and the rest of the case would prove nothing.
                ASSERT_FALSE(campo->errorMostrado().isEmpty());
                ASSERT_EQ(QApplication::focusWidget(), campo->editor());
            }
            prueba::teclear(QApplication::focusWidget(), QString::fromUtf8(caso.tecleado));
            EXPECT_EQ(campo->texto(), QString::fromUtf8(caso.esperado));
            // The cases share one window, so the dialog is closed before the next one opens and
            // takes the focus.
            ventana.navegador->cerrarTodo();
            prueba::procesar();
            EXPECT_TRUE(r->listo);
        }
    }
}

// An amount field reads like every other amount while it is not being
// edited ("20.000"); editing shows the digits as typed, and what the field
// holds for its checks and its owner stays those digits.
TEST(Dialogos, ImporteSinEditarSeLeeConMiles) {
    // An absent length means that the field is created without a limit of its own.
    struct Caso {
        const char* inicial;
        std::optional<int> largo;
        const char* mostrado;  // while another field has the focus
    };
    // Only whole amounts written in the usual way are grouped. A decimal comma, a leading zero, a
    // minus sign or letters leave the text as typed, so nothing the user wrote is disguised. Up to
    // three digits there is nothing to group.
    const std::vector<Caso> casos = {
        {"20000", std::nullopt, "20.000"},
        {"9740", std::nullopt, "9.740"},
        {"999", std::nullopt, "999"},
        {"0", std::nullopt, "0"},
        {"1234567", std::nullopt, "1.234.567"},
        {"999999999999", 12, "999.999.999.999"},  // twelve digits, the field's limit
        {"", std::nullopt, ""},
        {"12,5", std::nullopt, "12,5"},
        {"0200", std::nullopt, "0200"},
        {"-5000", std::nullopt, "-5000"},
        {"abc", std::nullopt, "abc"},
    };
    for (const Tamano& t : tamanosDialogo) {
        SCOPED_TRACE(t.nombre);
        prueba::Ventana ventana(t.tamano);
        for (const Caso& caso : casos) {
            SCOPED_TRACE(caso.inicial);
            CampoEntradaPOS* importe = nullptr;
            CampoEntradaPOS* motivo = nullptr;
            // Written only by the field's change callback, so it shows what the owner receives and
            // not what the field displays.
            QString visto;  // what the owner was told
            auto r = prueba::recoger(editar(
                &ventana.raiz, QStringLiteral("Ingreso"),
                [&](std::function<void()>) {
                    auto* w = new QWidget;
                    auto* caja = new QVBoxLayout(w);
                    importe = entrada(QStringLiteral("Importe"), QString::fromLatin1(caso.inicial),
                                      [&](const QString& texto) { visto = texto; },
                                      {.importe = true, .largo = caso.largo, .numero = true});
                    motivo = entrada(QStringLiteral("Motivo"), QString(), nullptr);
                    caja->addWidget(importe);
                    caja->addWidget(motivo);
                    return w;
                },
                [&] { return importe->texto(); }));
            prueba::procesar();
            CampoTextoPOS* editor = importe->editor();
            ASSERT_EQ(QApplication::focusWidget(), editor);
            EXPECT_EQ(editor->text(), QString::fromLatin1(caso.inicial)) << "edited: the digits as typed";
            // The currency sign is kept apart from the text, so it doesn't appear in the
            // comparisons of the text.
            EXPECT_EQ(editor->prefijo(), QStringLiteral("$ "));

            // The focus moves during the call itself, so the grouped form can be read on the next
            // line without running events.
            motivo->editor()->setFocus(Qt::TabFocusReason);
            EXPECT_EQ(editor->text(), QString::fromLatin1(caso.mostrado));
            EXPECT_EQ(importe->texto(), QString::fromLatin1(caso.inicial));
            // Limited to the rows whose display changes, which are plain amounts; the others
            // include text such as "abc".
            if (QString::fromLatin1(caso.mostrado) != QString::fromLatin1(caso.inicial))
                EXPECT_EQ(importe->error(), std::nullopt) << "the checks read the digits, not the grouped form";

            editor->setFocus(Qt::BacktabFocusReason);
            EXPECT_EQ(editor->text(), QString::fromLatin1(caso.inicial));
            // Twelve digits take fifteen characters once grouped, more than the limit of 12, so
            // the limit can't stay in force while the grouped form is shown. Without one, Qt's
            // default of 32767 applies.
            EXPECT_EQ(editor->maxLength(), caso.largo.value_or(32767)) << "the limit comes back";
            // Coming back selects the whole value, so typing replaces it, as it does when the
            // dialog opens.
            EXPECT_EQ(editor->selectedText(), QString::fromLatin1(caso.inicial));

            // A value the program sets while another field is edited is grouped too.
            motivo->editor()->setFocus(Qt::MouseFocusReason);
            editor->setText(QStringLiteral("7000"));
            EXPECT_EQ(editor->text(), QStringLiteral("7.000"));
            EXPECT_EQ(importe->texto(), QStringLiteral("7000"));

            // A click puts the digits back before the cursor lands.
            QTest::mouseClick(editor, Qt::LeftButton, {}, editor->rect().center());
            EXPECT_EQ(QApplication::focusWidget(), editor);
            EXPECT_EQ(editor->text(), QStringLiteral("7000"));
            // The click leaves a cursor and not necessarily a selection, so the text is selected
            // here to make "12" replace "7000".
            editor->selectAll();
            prueba::teclear(editor, QStringLiteral("12"));
            EXPECT_EQ(visto, QStringLiteral("12"));
            // With the cursor at the end and nothing selected, "500" is added to "12" and the
            // owner hears 12500, without dots.
            editor->end(false);
            prueba::teclear(editor, QStringLiteral("500"));
            EXPECT_EQ(visto, QStringLiteral("12500"));
            // A real key press this time instead of a call to setFocus, so the field's own
            // handling of Tab is covered too.
            QTest::keyClick(editor, Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), motivo->editor());
            EXPECT_EQ(editor->text(), QStringLiteral("12.500"));
            EXPECT_EQ(importe->texto(), QStringLiteral("12500"));
            // Validated while "12.500" is on display, so the check has to read the digits held
            // behind it.
            EXPECT_TRUE(importe->validar()) << importe->errorMostrado().toStdString();

            ventana.navegador->superior()->contenido()->findChild<BotonAjustadoPOS*>("accion-modal-pos")->click();
            prueba::procesar();
            ASSERT_TRUE(r->listo);
            // The dialog is accepted with the amount still shown grouped, and the caller must
            // receive the bare digits.
            EXPECT_EQ(r->valor, std::optional<QString>(QStringLiteral("12500")));
        }
    }
}
