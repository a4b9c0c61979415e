// Cart rows on real widgets: layouts at the breakpoints, the one quantity
// editor, confirmar, the buttons and their limits, and edits that would be
// lost (a field showing a quantity that was never applied).
#include "apoyo_carrito.h"
#include "diseno/diseno_pos_campo.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"
#include "venta/imagen_producto.h"
#include "venta/linea_carrito.h"
#include "venta/venta.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// The sale screen's side of one row, in miniature: a one-line sale, a funnel
// that drops an action while another runs, a keychain write that takes a
// moment (and may fail, which the funnel swallows), and rows rebuilt from the
// new sale before the change completes. A quantity of 0 removes the line and
// its row.
class PantallaDoble {
public:
    explicit PantallaDoble(Json cantidad = 2, Reloj& reloj = Reloj::sistema()) {
        const Json articulo = {{"id", "pres-1"}, {"productoId", "prod-1"}, {"producto", "Café"},
                               {"presentacion", "Grande"}, {"precio", 1990}, {"versionProducto", 3},
                               {"conModificadores", true}};
        venta.agregar(articulo, Json::array(), 0, QStringLiteral("Café · Grande"));
        // Written straight into the line, so a test can start from any quantity, such as 0.5,
        // whatever agregar put there.
        venta.lineas[0]["cantidad"] = cantidad;

        auto* caja = new QVBoxLayout(&ventana.raiz);
        fila = new LineaCarritoPOS(datos(), nullptr, nullptr, reloj);
        caja->addWidget(fila);
        // A second place for the focus: clicking it is how the tests leave the quantity field.
        otro = new QLineEdit(&ventana.raiz);
        otro->setObjectName(QStringLiteral("buscar"));
        caja->addWidget(otro);
        caja->addStretch(1);
        girar();
    }

    // Builds the row's data from the sale as it stands now. It needs a line: at(0) throws on an
    // empty sale, which is why reconstruir checks for that first.
    DatosLineaCarrito datos() {
        const LineaVenta& linea = venta.lineas.at(0);
        DatosLineaCarrito d;
        d.etiqueta = QString::fromStdString(linea["etiqueta"].get<std::string>());
        d.cantidad = QString::fromStdString(textoNumero(linea["cantidad"]));
        d.importe = pesos(Json(venta.importe(linea)));
        d.conModificadores = true;
        // Without the callback and the two permissions the row becomes read-only. That happens
        // while a change runs, unless bloqueaAlOperar is off, and for as long as bloqueada is set.
        if (!(ocupado && bloqueaAlOperar) && !bloqueada) {
            d.alCambiarCantidad = [this](Json n) { return cambiar(std::move(n)); };
            d.puedeQuitar = d.puedeEditarModificadores = true;
        }
        return d;
    }

    // Runs one change in the order the row has to cope with: mark busy, rebuild, record the
    // request, wait, apply or fail, mark free, rebuild, and only then complete. A dropped change
    // completes at once, with no record and no rebuild.
    QCoro::Task<> cambiar(Json n) {
        if (ocupado || otraAccion) co_return;  // dropped, not queued
        ocupado = true;
        reconstruir();
        pedidos.push_back(n);
        // Suspends so the event loop runs in between, which lets a test see the row while its
        // change is under way.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Frees the screen and rebuilds before throwing; otherwise ocupado would stay true and
        // later changes would be dropped.
        if (lanzar) {
            ocupado = false;
            reconstruir();
            throw ErrorEstado("llavero sin respuesta");
        }
        // With falla set the task completes normally and the quantity stays as it was, so the
        // caller gets no sign of the failure except the unchanged data.
        if (!falla) {
            if (n == 0)
                venta.lineas.clear();
            else
                venta.lineas[0]["cantidad"] = n;
        }
        ocupado = false;
        reconstruir();
    }

    // Brings the row in line with the sale. Once the row has been removed it does nothing, so it
    // may be called again after that.
    void reconstruir() {
        if (!fila) return;
        if (venta.lineas.empty()) {
            // The row is deleted while the change it started is still completing, so whatever runs
            // after the change must not touch the widget.
            delete fila;
            fila = nullptr;
            return;
        }
        fila->actualizar(datos());
    }

    // Gives a null Json once the line is gone, so comparing it with a number then fails instead of
    // reading a missing element.
    Json cantidadLinea() const { return venta.lineas.empty() ? Json() : venta.lineas[0]["cantidad"]; }
    // This and campo() dereference fila, so neither may be called after the line has been removed.
    ControladorLineaCarrito* control() const { return fila->control(); }
    CampoTextoPOS* campo() const { return fila->campoCantidad(); }

    // Waits for the screen to be free and for the control to finish, since the control's own work
    // ends after the task it awaits. With nothing running it returns after a spin of the loop. A
    // failed assertion leaves just this method; the calling test goes on.
    void esperarCambio() {
        ASSERT_TRUE(procesarHasta([&] { return !ocupado && (!fila || !control()->enCurso()); }));
        girar();
    }
    void tocarCampo() { QTest::mouseClick(campo(), Qt::LeftButton); }
    // The click selects the whole quantity, so the typed text replaces it: 7 over 2 gives 7, not
    // 27.
    void escribir(const QString& texto) {
        tocarCampo();
        teclearComoPersona(campo(), texto);
    }
    void tocarFuera() { QTest::mouseClick(otro, Qt::LeftButton); }

    Ventana ventana{QSize(700, 300)};
    Venta venta;
    // Belongs to the window's widget tree through the layout; null after a change to 0 has removed
    // the line.
    LineaCarritoPOS* fila = nullptr;
    QLineEdit* otro = nullptr;
    // Changes the funnel accepted, including those that fail or throw later; dropped ones are
    // absent.
    std::vector<Json> pedidos;
    bool ocupado = false;
    // Set to false, the row stays editable during a change, so the field can keep its focus.
    bool bloqueaAlOperar = true;
    bool bloqueada = false;
    // Stands for some other action in progress: changes are dropped and the row is not rebuilt.
    bool otraAccion = false;
    bool falla = false;
    bool lanzar = false;
};

// Row data with no sale behind it: the amount is a fixed text that does not follow the quantity,
// and the callback at most records the number. The vector is held by pointer, so it must outlive
// the data and the rows made from it.
DatosLineaCarrito datosFijos(const QString& cantidad, bool editable = true, bool conModificadores = true,
                             std::vector<Json>* pedidos = nullptr) {
    DatosLineaCarrito d;
    d.etiqueta = QStringLiteral("Jugo natural · 500 ml · Sin azúcar");
    d.cantidad = cantidad;
    d.importe = QStringLiteral("$ 12.990");
    d.conModificadores = conModificadores;
    if (editable) {
        d.alCambiarCantidad = [pedidos](Json n) -> QCoro::Task<> {
            if (pedidos) pedidos->push_back(n);
            co_return;
        };
        d.puedeQuitar = d.puedeEditarModificadores = true;
    }
    return d;
}

// What a sale screen that applies every change at once saw: the numbers and
// the field's text when each change started.
struct Registro {
    std::vector<Json> pedidos;
    std::vector<QString> textos;
};

// Makes the control its own sale screen: each change is written back into its data before the
// callback returns. The callback holds both arguments by reference, so they must still exist
// whenever a change runs.
void aplicarAlCambiar(ControladorLineaCarrito& control, Registro& r) {
    auto d = control.datos();
    d.alCambiarCantidad = [&control, &r](Json n) -> QCoro::Task<> {
        r.pedidos.push_back(n);
        // Read before the update below, so it shows what the control itself had put in the text
        // when it sent the change.
        r.textos.push_back(control.texto());
        // Starts from the data of the moment, which includes this callback, so the row stays
        // editable for later changes.
        auto nuevos = control.datos();
        nuevos.cantidad = QString::fromStdString(textoNumero(n));
        control.actualizar(nuevos);
        co_return;
    };
    control.actualizar(d);
}

// Rectangle of w in the row's coordinates; w must be a descendant of the row. QRect::right() is
// left + width - 1, so something that ends flush in a row 800 wide has right() 799.
QRect en(const QWidget* w, const QWidget* fila) { return QRect(w->mapTo(fila, QPoint(0, 0)), w->size()); }

}  // namespace

// --- Layout ------------------------------------------------------------------

TEST(LineaCarrito, DisposicionEnLosLimites) {
    struct Caso {
        double escala;
        int ancho;
        DisposicionLinea esperada;
    };
    // Both sides of each limit. At scale 1 a width of 450 still takes one line and 449 takes two,
    // 254 takes two and 253 stacks. At scale 2 the limits double to 900 and 508.
    const Caso casos[] = {
        {1, 800, DisposicionLinea::UnaLinea},  {1, 450, DisposicionLinea::UnaLinea},
        {1, 449, DisposicionLinea::DosLineas}, {1, 254, DisposicionLinea::DosLineas},
        {1, 253, DisposicionLinea::Apilada},   {1, 200, DisposicionLinea::Apilada},
        {2, 900, DisposicionLinea::UnaLinea},  {2, 899, DisposicionLinea::DosLineas},
        {2, 700, DisposicionLinea::DosLineas}, {2, 508, DisposicionLinea::DosLineas},
        {2, 507, DisposicionLinea::Apilada},
    };
    instalarTema();
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << "escala " << c.escala << ", ancho " << c.ancho);
        EXPECT_EQ(disposicionLinea(c.ancho, c.escala), c.esperada);
        // The text scale is shared by the whole program, so it is set before the row is built and
        // put back to 1 after the loop.
        fijarEscalaTexto(c.escala);
        QWidget ventana;
        ventana.resize(1000, 300);
        // No layout manages the row, so setGeometry alone decides its width, including widths far
        // below the window's 1000.
        auto* fila = new LineaCarritoPOS(datosFijos(QStringLiteral("2")), nullptr, &ventana);
        fila->setGeometry(0, 0, c.ancho, 200);
        ventana.show();
        girar();
        // If the row had refused the width, the positions below would be measured for a different
        // case, so the test stops here.
        ASSERT_EQ(fila->width(), c.ancho);
        ASSERT_EQ(fila->disposicion(), c.esperada);

        const QRect etiqueta = en(fila->etiquetaTexto(), fila), editor = en(fila->editorCantidad(), fila),
                    grupo = en(fila->grupoImporte(), fila), imagen = en(fila->imagen(), fila);
        EXPECT_EQ(imagen.size(), QSize(48, 48));
        // The field's width grows with the text: 56 at scale 1, 112 at scale 2.
        EXPECT_EQ(fila->campoCantidad()->width(), qRound(56 * c.escala));
        switch (c.esperada) {
        case DisposicionLinea::UnaLinea:
            // Everything on one line, the amount in its fixed box at the end.
            EXPECT_LT(etiqueta.right(), editor.left());
            EXPECT_LT(editor.right(), grupo.left());
            EXPECT_EQ(grupo.width(), qRound(180 * c.escala));
            EXPECT_EQ(grupo.right(), fila->width() - 1);
            // Halving odd and even heights rounds differently, so the centres may differ by a
            // pixel or two.
            EXPECT_NEAR(editor.center().y(), imagen.center().y(), 2);
            break;
        case DisposicionLinea::DosLineas:
            // Editor and amount share the second line; the amount takes the rest.
            EXPECT_GT(editor.top(), imagen.bottom());
            EXPECT_EQ(editor.left(), 0);
            // right() + 1 is the first pixel after the editor; the 4 is the gap, which does not
            // grow with the scale.
            EXPECT_EQ(grupo.left(), editor.right() + 1 + 4);
            EXPECT_EQ(grupo.right(), fila->width() - 1);
            EXPECT_NEAR(editor.center().y(), grupo.center().y(), 2);
            break;
        case DisposicionLinea::Apilada:
            EXPECT_GT(editor.top(), imagen.bottom());
            EXPECT_EQ(editor.left(), 0);
            EXPECT_GT(grupo.top(), editor.bottom());
            EXPECT_EQ(grupo.right(), fila->width() - 1);
            break;
        }
    }
    fijarEscalaTexto(1);
}

// Leaving the field applies its text, so a layout change that hid or recreated the editor could
// send a half-typed quantity. The test keeps the same widgets, focus, text and selection through
// every switch and expects no request.
TEST(LineaCarrito, UnSoloEditorConservaFocoYSeleccionAlCambiarDeDisposicion) {
    std::vector<Json> pedidos;
    Ventana ventana(QSize(900, 400));
    auto* fila = new LineaCarritoPOS(datosFijos(QStringLiteral("12"), true, true, &pedidos), nullptr, &ventana.raiz);
    fila->setGeometry(0, 0, 800, 120);
    fila->show();
    girar();
    QWidget* editor = fila->editorCantidad();
    CampoTextoPOS* campo = fila->campoCantidad();
    QTest::mouseClick(campo, Qt::LeftButton);
    ASSERT_TRUE(campo->hasFocus());
    EXPECT_EQ(campo->selectedText(), QStringLiteral("12"));  // a tap selects it all
    teclearComoPersona(campo, QStringLiteral("34"));
    // Asks for two characters from position 1, but "34" has one left, so the selection is "4".
    campo->setSelection(1, 2);

    // The order makes each step change the layout: two lines at 400, stacked at 200, one line at
    // 800, two lines again at 300.
    for (int ancho : {400, 200, 800, 300}) {
        SCOPED_TRACE(ancho);
        fila->resize(ancho, 160);
        girar();
        EXPECT_EQ(fila->editorCantidad(), editor);
        EXPECT_EQ(fila->campoCantidad(), campo);
        EXPECT_TRUE(campo->hasFocus());
        EXPECT_TRUE(campo->isVisible());
        EXPECT_EQ(campo->text(), QStringLiteral("34"));
        EXPECT_EQ(campo->selectedText(), QStringLiteral("4"));
    }
    // Rebuilds with other data keep the same editor too, and the typed text.
    fila->actualizar(datosFijos(QStringLiteral("13"), true, true, &pedidos));
    EXPECT_EQ(fila->campoCantidad(), campo);
    EXPECT_EQ(campo->text(), QStringLiteral("34"));
    EXPECT_TRUE(pedidos.empty());
}

TEST(LineaCarrito, SinModificadoresQuedaLaRanuraYLosImportesSeAlinean) {
    Ventana ventana(QSize(900, 400));
    auto* caja = new QVBoxLayout(&ventana.raiz);
    auto* con = new LineaCarritoPOS(datosFijos(QStringLiteral("1"), true, true));
    auto* sin = new LineaCarritoPOS(datosFijos(QStringLiteral("1"), true, false));
    caja->addWidget(con);
    caja->addWidget(sin);
    // One width for each layout, so the alignment is checked in all three.
    for (int ancho : {900, 400, 220}) {
        SCOPED_TRACE(ancho);
        ventana.raiz.resize(ancho, 400);
        girar();
        EXPECT_TRUE(con->botonModificadores()->isVisible());
        EXPECT_FALSE(sin->botonModificadores()->isVisible());
        // Each position is measured inside its own row; the rows share one column and so one
        // width, which makes the numbers comparable.
        EXPECT_EQ(en(con->etiquetaImporte(), con).right(), en(sin->etiquetaImporte(), sin).right());
        EXPECT_EQ(en(con->botonQuitar(), con).left(), en(sin->botonQuitar(), sin).left());
    }
}

// --- Enabled controls, buttons and limits ------------------------------------

TEST(LineaCarrito, ControlesHabilitados) {
    // The flags are the expected enabled states; pasos stands for both the minus and the plus
    // button.
    struct Caso {
        const char* nombre;
        DatosLineaCarrito datos;
        bool campo, pasos, quitar, modificadores;
    };
    // conModificadores stays true, so the button is there but disabled, unlike a row without
    // modifiers, where it is hidden.
    DatosLineaCarrito soloQuitar = datosFijos(QStringLiteral("2"));
    soloQuitar.puedeEditarModificadores = false;
    // The step buttons need a whole number to count from, so 0.5 and abc disable them. The field
    // stays enabled in both cases, so the seller can still type a proper quantity.
    const Caso casos[] = {
        {"entera", datosFijos(QStringLiteral("2")), true, true, true, true},
        {"decimal", datosFijos(QStringLiteral("0.5")), true, false, true, true},
        {"bloqueada o servicio de la reserva", datosFijos(QStringLiteral("2"), false), false, false, false, false},
        {"sin modificadores", soloQuitar, true, true, true, false},
        {"cantidad ilegible", datosFijos(QStringLiteral("abc")), true, false, true, true},
    };
    instalarTema();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        LineaCarritoPOS fila(c.datos);
        EXPECT_EQ(fila.campoCantidad()->isEnabled(), c.campo);
        EXPECT_EQ(fila.botonDisminuir()->isEnabled(), c.pasos);
        EXPECT_EQ(fila.botonAumentar()->isEnabled(), c.pasos);
        EXPECT_EQ(fila.botonQuitar()->isEnabled(), c.quitar);
        EXPECT_EQ(fila.botonModificadores()->isEnabled(), c.modificadores);
        EXPECT_EQ(fila.campoCantidad()->text(), c.datos.cantidad);
    }
    LineaCarritoPOS fila(datosFijos(QStringLiteral("2")));
    EXPECT_EQ(fila.botonDisminuir()->toolTip(), QStringLiteral("Disminuir cantidad"));
    EXPECT_EQ(fila.botonAumentar()->toolTip(), QStringLiteral("Aumentar cantidad"));
    EXPECT_EQ(fila.botonModificadores()->toolTip(), QStringLiteral("Editar modificadores"));
    EXPECT_EQ(fila.botonQuitar()->toolTip(), QStringLiteral("Quitar del carrito"));
    EXPECT_EQ(fila.campoCantidad()->objectName(), QStringLiteral("cantidad-carrito"));
    EXPECT_EQ(fila.campoCantidad()->accessibleName(), QStringLiteral("Cantidad"));
}

TEST(LineaCarrito, BotonesYSusLimites) {
    struct Caso {
        const char* cantidad;
        bool aumentar;
        // Empty when the click must send nothing.
        std::optional<Json> enviado;
    };
    // Steps stop at the ends of the range instead of leaving it: minus on 0 sends 0, not -1, and
    // plus on 999999999999 sends the same number again. For 0.5 the buttons are disabled and
    // nothing is sent.
    const Caso casos[] = {
        {"1", false, Json(0)},  // the sale screen removes the line
        {"0", false, Json(0)},
        {"5", false, Json(4)},
        {"5", true, Json(6)},
        {"999999999999", true, Json(999999999999)},
        {"999999999998", true, Json(999999999999)},
        {"0.5", true, std::nullopt},
        {"0.5", false, std::nullopt},
    };
    instalarTema();
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.cantidad << (c.aumentar ? " +" : " -"));
        Registro r;
        LineaCarritoPOS fila(datosFijos(QString::fromLatin1(c.cantidad)));
        aplicarAlCambiar(*fila.control(), r);
        // The buttons count from the line's quantity, not from the field.
        fila.campoCantidad()->setText(QStringLiteral("77"));
        // The control gets the same text as the field, so both hold 77 before the click and
        // neither can be where a result such as 6 came from.
        fila.control()->escribir(QStringLiteral("77"));
        (c.aumentar ? fila.botonAumentar() : fila.botonDisminuir())->click();
        girar();
        if (!c.enviado) {
            EXPECT_TRUE(r.pedidos.empty());
            // A click on a disabled button must also leave the typed text alone.
            EXPECT_EQ(fila.campoCantidad()->text(), QStringLiteral("77"));
            continue;
        }
        const QString texto = QString::fromStdString(textoNumero(*c.enviado));
        ASSERT_EQ(r.pedidos.size(), 1u);
        EXPECT_EQ(r.pedidos[0], *c.enviado);
        // Json treats 6 and 6.0 as equal, so the comparison above would not notice a quantity that
        // had turned into a floating-point number.
        EXPECT_TRUE(r.pedidos[0].is_number_integer());
        // The new number is already in the text when the change starts, not just after it has been
        // applied.
        EXPECT_EQ(r.textos[0], texto);
        EXPECT_EQ(fila.campoCantidad()->text(), texto);
    }
}

TEST(LineaCarrito, QuitarYModificadoresEmitenSoloSiEstanPermitidos) {
    instalarTema();
    LineaCarritoPOS fila(datosFijos(QStringLiteral("2")));
    int quitar = 0, modificadores = 0;
    QObject::connect(fila.control(), &ControladorLineaCarrito::quitarSolicitado, [&] { ++quitar; });
    QObject::connect(fila.control(), &ControladorLineaCarrito::modificadoresSolicitados, [&] { ++modificadores; });
    fila.botonQuitar()->click();
    fila.botonModificadores()->click();
    EXPECT_EQ(quitar, 1);
    EXPECT_EQ(modificadores, 1);
    // The calls below go straight to the control and bypass the disabled buttons, so the control
    // has to check the permissions itself.
    fila.actualizar(datosFijos(QStringLiteral("2"), false));
    fila.control()->quitar();
    fila.control()->editarModificadores();
    // Editing modifiers is permitted here but the product has none, and that alone must stop the
    // signal.
    fila.actualizar(datosFijos(QStringLiteral("2"), true, false));
    fila.control()->editarModificadores();  // hidden without modifier groups
    EXPECT_EQ(quitar, 1);
    EXPECT_EQ(modificadores, 1);
}

// --- confirmar ---------------------------------------------------------------

TEST(LineaCarrito, ConfirmarLeeElTexto) {
    struct Caso {
        const char* texto;
        std::optional<Json> enviado;  // none: refused
        const char* campo;            // what the field shows afterwards
    };
    // Accepted text is trimmed, read with comma or point, and rewritten in its shortest form:
    // 2.500000 becomes 2.5. Six decimals pass and seven are refused; twelve whole digits pass and
    // thirteen are refused. Refused text stays as typed so the seller can correct it.
    const Caso casos[] = {
        {"1,25", Json(1.25), "1.25"},
        {" 3 ", Json(3), "3"},
        {"0", Json(0), "0"},
        {"2.500000", Json(2.5), "2.5"},
        {"0,123456", Json(0.123456), "0.123456"},
        {"999999999999", Json(999999999999), "999999999999"},
        {"abc", std::nullopt, "abc"},
        {"-1", std::nullopt, "-1"},
        {"1,1234567", std::nullopt, "1,1234567"},
        {"1000000000000", std::nullopt, "1000000000000"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        Registro r;
        // The control is used here without a row widget, so the results come from its own reading
        // of the text.
        ControladorLineaCarrito control(datosFijos(QStringLiteral("2")));
        aplicarAlCambiar(control, r);
        control.escribir(QString::fromUtf8(c.texto));
        esperar(control.confirmar());
        EXPECT_EQ(control.texto(), QString::fromUtf8(c.campo));
        if (c.enviado) {
            ASSERT_EQ(r.pedidos.size(), 1u);
            EXPECT_EQ(r.pedidos[0], *c.enviado);
            // " 3 " has to arrive as an integer and 1,25 as a floating-point number; equality
            // alone does not tell the two kinds apart.
            EXPECT_EQ(r.pedidos[0].is_number_integer(), c.enviado->is_number_integer());
            EXPECT_EQ(r.textos[0], QString::fromUtf8(c.campo));
            EXPECT_FALSE(control.error());
        } else {
            EXPECT_TRUE(r.pedidos.empty());
            EXPECT_EQ(control.error(), std::optional<QString>(QStringLiteral("Revisa la cantidad.")));
        }
    }
    // Read-only rows do nothing at all.
    ControladorLineaCarrito soloLectura(datosFijos(QStringLiteral("2"), false));
    // An editable row refuses this text with a message, so the missing error shows that confirmar
    // did not judge it.
    soloLectura.escribir(QStringLiteral("abc"));
    esperar(soloLectura.confirmar());
    EXPECT_FALSE(soloLectura.error());
}

TEST(LineaCarrito, EnterYClicFueraAplicanLaCantidad) {
    // Starting from a fraction has the step buttons disabled; they come back further down, once
    // the quantity is the whole number 2.
    PantallaDoble p(Json(0.5));
    EXPECT_FALSE(p.fila->botonAumentar()->isEnabled());
    EXPECT_FALSE(p.fila->botonDisminuir()->isEnabled());

    // A comma is read as the decimal point and shown as a point.
    p.escribir(QStringLiteral("1,25"));
    QTest::keyClick(p.campo(), Qt::Key_Return);
    p.esperarCambio();
    EXPECT_EQ(p.cantidadLinea(), Json(1.25));
    EXPECT_EQ(p.campo()->text(), QStringLiteral("1.25"));
    // 1990 × 1.25 is 2487.5, rounded to 2488 whole pesos; the point in the text separates
    // thousands.
    EXPECT_EQ(p.fila->etiquetaImporte()->text(), QStringLiteral("$ 2.488"));

    // Typing 2 and clicking elsewhere applies it without Enter.
    p.escribir(QStringLiteral("2"));
    p.tocarFuera();
    p.esperarCambio();
    EXPECT_EQ(p.cantidadLinea(), Json(2));
    EXPECT_EQ(p.campo()->text(), QStringLiteral("2"));
    EXPECT_TRUE(p.fila->botonAumentar()->isEnabled());

    // Letters: the message under the row, the line unchanged; a valid entry clears it.
    p.escribir(QStringLiteral("dos"));
    // Key_Enter is the keypad's key and Key_Return the main one; both have to confirm.
    QTest::keyClick(p.campo(), Qt::Key_Enter);
    girar();
    EXPECT_TRUE(p.fila->etiquetaError()->isVisible());
    EXPECT_EQ(p.fila->etiquetaError()->text(), QStringLiteral("Revisa la cantidad."));
    EXPECT_EQ(p.campo()->text(), QStringLiteral("dos"));
    EXPECT_EQ(p.cantidadLinea(), Json(2));
    p.escribir(QStringLiteral("4"));
    QTest::keyClick(p.campo(), Qt::Key_Return);
    p.esperarCambio();
    EXPECT_FALSE(p.fila->etiquetaError()->isVisible());
    EXPECT_EQ(p.cantidadLinea(), Json(4));

    // Leaving a field unchanged sends nothing.
    const auto enviados = p.pedidos.size();
    p.tocarCampo();
    p.tocarFuera();
    girar();
    // The count is compared with the one taken before the click, since earlier steps of this test
    // have already sent changes.
    EXPECT_EQ(p.pedidos.size(), enviados);
}

TEST(LineaCarrito, DisminuirDesdeUnoQuitaLaFila) {
    PantallaDoble p(Json(1));
    QTest::mouseClick(p.fila->botonDisminuir(), Qt::LeftButton);
    // The row disappears inside the change, after its short wait, so the test waits for the
    // pointer to become null before going on.
    ASSERT_TRUE(procesarHasta([&] { return p.fila == nullptr; }));
    // Lets the control finish what follows the change now that its row is gone.
    girar();
    EXPECT_TRUE(p.venta.lineas.empty());
    EXPECT_EQ(p.pedidos, std::vector<Json>{Json(0)});
}

TEST(LineaCarrito, ReconstruirMientrasSeEscribeConservaLoEscrito) {
    PantallaDoble p;
    p.escribir(QStringLiteral("7"));
    // Another edit (a scan adding one unit, say) changes the line meanwhile.
    p.venta.lineas[0]["cantidad"] = 3;
    // The line now says 3, but the field has the focus, so the typed 7 wins over the new data.
    p.reconstruir();
    EXPECT_EQ(p.campo()->text(), QStringLiteral("7"));
    EXPECT_TRUE(p.campo()->hasFocus());
    // Without focus the field follows the line.
    p.otro->setFocus();
    girar();
    // Losing the focus started a change with the typed 7, which replaces the 3 in the line.
    p.esperarCambio();
    EXPECT_EQ(p.cantidadLinea(), Json(7));  // leaving the field sent the typed 7
    p.venta.lineas[0]["cantidad"] = 8;
    p.reconstruir();
    EXPECT_EQ(p.campo()->text(), QStringLiteral("8"));
}

// --- Edits that would be lost --------------------------------------------------

TEST(LineaCarrito, UnCambioFallidoNoDejaEnElCampoUnaCantidadNoAplicada) {
    PantallaDoble p;
    p.falla = true;
    QTest::mouseClick(p.fila->botonAumentar(), Qt::LeftButton);
    EXPECT_EQ(p.campo()->text(), QStringLiteral("3"));  // shown while it is applied
    p.esperarCambio();
    EXPECT_EQ(p.pedidos, std::vector<Json>{Json(3)});
    EXPECT_EQ(p.cantidadLinea(), Json(2));
    EXPECT_EQ(p.campo()->text(), QStringLiteral("2"));

    // A change that throws ends the same way, from a button or awaited.
    p.falla = false;
    p.lanzar = true;
    // Nobody awaits a change started by a click, so its exception must be absorbed on the way, and
    // the field still has to return to 2.
    QTest::mouseClick(p.fila->botonAumentar(), Qt::LeftButton);
    p.esperarCambio();
    EXPECT_EQ(p.campo()->text(), QStringLiteral("2"));
    p.control()->escribir(QStringLiteral("9"));
    // Here the caller awaits the change, so the same exception has to reach it.
    EXPECT_THROW(esperar(p.control()->confirmar()), ErrorEstado);
    girar();
    EXPECT_EQ(p.campo()->text(), QStringLiteral("2"));
    EXPECT_EQ(p.cantidadLinea(), Json(2));
}

// After a failed change the field's text depends on the focus: with it, the sent 5 stays for
// another try; without it, the field goes back to the line's 2.
TEST(LineaCarrito, ConFocoElTextoEnviadoQuedaYSeReenviaAlSalir) {
    PantallaDoble p;
    p.bloqueaAlOperar = false;  // the field stays enabled, and focused, while the change runs
    p.falla = true;
    p.escribir(QStringLiteral("5"));
    QTest::keyClick(p.campo(), Qt::Key_Return);
    p.esperarCambio();
    ASSERT_EQ(p.pedidos.size(), 1u);
    ASSERT_TRUE(p.campo()->hasFocus());
    EXPECT_EQ(p.campo()->text(), QStringLiteral("5"));
    // The 5 still differs from the line's 2, so leaving sends it a second time. That attempt fails
    // too, and with the focus gone the field shows 2.
    p.tocarFuera();
    p.esperarCambio();
    EXPECT_EQ(p.pedidos, (std::vector<Json>{Json(5), Json(5)}));
    EXPECT_EQ(p.campo()->text(), QStringLiteral("2"));
    EXPECT_EQ(p.cantidadLinea(), Json(2));
}

// A dropped change brings no rebuild and no error, so the row has to compare the field with the
// line by itself once the change completes.
TEST(LineaCarrito, UnCambioDescartadoPorElEmbudoNoQuedaEnElCampo) {
    PantallaDoble p;
    p.otraAccion = true;  // another action runs: this one is dropped, nothing rebuilds
    p.escribir(QStringLiteral("6"));
    QTest::keyClick(p.campo(), Qt::Key_Return);
    girar();
    EXPECT_TRUE(p.pedidos.empty());
    EXPECT_EQ(p.campo()->text(), QStringLiteral("6"));  // still focused: the seller may resend
    p.tocarFuera();
    girar();
    EXPECT_EQ(p.campo()->text(), QStringLiteral("2"));
    EXPECT_EQ(p.cantidadLinea(), Json(2));

    // The same drop from a button: the 3 shown on the click must give way to 2, although no new
    // data arrives.
    QTest::mouseClick(p.fila->botonAumentar(), Qt::LeftButton);
    girar();
    EXPECT_EQ(p.campo()->text(), QStringLiteral("2"));
}

// Disabling the field takes its focus, which would normally apply the text. The row is read-only
// by then, so the 9 is discarded: it is not sent, and it does not come back when the row is
// unlocked.
TEST(LineaCarrito, LoEscritoCuandoLaFilaQuedaDeSoloLecturaNoQuedaEnElCampo) {
    PantallaDoble p;
    p.escribir(QStringLiteral("9"));
    // The screen blocks (a scan is being added): the field is disabled and loses the focus.
    p.bloqueada = true;
    p.reconstruir();
    girar();
    EXPECT_FALSE(p.campo()->isEnabled());
    EXPECT_FALSE(p.campo()->hasFocus());
    EXPECT_EQ(p.campo()->text(), QStringLiteral("2"));
    EXPECT_TRUE(p.pedidos.empty());
    p.bloqueada = false;
    p.reconstruir();
    EXPECT_EQ(p.campo()->text(), QStringLiteral("2"));
    EXPECT_EQ(p.cantidadLinea(), Json(2));
}

// The row applies what the field kept, never the digits it refused: leaving
// the field after a scan applies what the seller had typed, or nothing.
TEST(LineaCarrito, UnaLecturaRechazadaNoSeAplicaAlSalir) {
    // The last two members are what must hold after the seller leaves the field: the requests sent
    // and the line's quantity.
    struct Caso {
        QString escrito;  // typed by the seller before the scan, not yet applied
        std::vector<Json> pedidos;
        Json cantidad;
    };
    for (const Caso& caso : {Caso{QString(), {}, Json(2)}, Caso{QStringLiteral("7"), {Json(7)}, Json(7)}}) {
        SCOPED_TRACE("after \"" + caso.escrito.toStdString() + "\"");
        // Declared before p, so the clock outlives the row that uses it.
        RelojPrueba reloj;
        PantallaDoble p(Json(2), reloj);
        p.tocarCampo();  // the whole quantity selected, ready to be typed over
        // Digits 100 ms apart count as typed by a person, while the 3 ms steps of the next loop
        // count as a scan.
        for (QChar ch : caso.escrito) {
            QTest::keyClick(p.campo(), ch.toLatin1());
            reloj.avanzar(100ms);
        }
        for (QChar ch : QStringLiteral("7800000000035")) {
            QTest::keyClick(p.campo(), ch.toLatin1());
            reloj.avanzar(3ms);
        }
        QTest::keyClick(p.campo(), Qt::Key_Return);
        girar();
        ASSERT_TRUE(p.control()->lecturaIgnorada());
        // The first scanned digit falls on a selected quantity and would replace it, so the field
        // has to restore the earlier text: 2 if nothing was typed, otherwise 7.
        EXPECT_EQ(p.campo()->text(), caso.escrito.isEmpty() ? QStringLiteral("2") : caso.escrito);
        EXPECT_TRUE(p.pedidos.empty()) << "the scanner's Enter applies nothing";

        reloj.avanzar(300ms);
        p.tocarFuera();
        p.esperarCambio();
        // With nothing typed the restored 2 equals the line and no request goes out; with 7 typed
        // exactly one does.
        EXPECT_EQ(p.pedidos, caso.pedidos);
        EXPECT_EQ(p.cantidadLinea(), caso.cantidad);
        EXPECT_EQ(p.campo()->text(), QString::fromStdString(textoNumero(caso.cantidad)));
    }
}

// A digit key held down repeats at about 30 ms, a scanner's pace, but the
// platform marks those presses as auto-repeats: the quantity takes them as
// the seller's. A scan after them is still refused.
TEST(LineaCarrito, TeclaMantenidaEsDeUnaPersonaYUnaLecturaSigueRechazada) {
    RelojPrueba reloj;
    PantallaDoble p(Json(2), reloj);
    p.tocarCampo();  // the whole quantity selected, ready to be typed over
    teclearComoPersona(p.campo(), QStringLiteral("1"));
    // The key events carry their own timestamps in milliseconds, apart from reloj, so the test
    // moves both forward in step.
    quint64 instante = 5'000'000;
    // The press and its three repeats enter four 2s; with the 1 before and the 5 after, the field
    // reads 122225.
    mantenerPulsada(p.campo(), Qt::Key_2, QStringLiteral("2"), instante, 3, 30);
    reloj.avanzar(90ms);
    // The repeats end any run: a digit 30 ms after the last is the first of a new one.
    pulsarEnInstante(p.campo(), Qt::Key_5, QStringLiteral("5"), instante + 4 * 30);
    reloj.avanzar(30ms);
    EXPECT_EQ(p.campo()->text(), QStringLiteral("122225"));
    EXPECT_FALSE(p.control()->lecturaIgnorada());
    EXPECT_FALSE(p.control()->error().has_value()) << p.control()->error()->toStdString();

    reloj.avanzar(500ms);
    // Stamped well after the held key, so the scan starts a run of its own.
    escanear(reloj, {"a 13-digit scan stamped 3 ms apart", QStringLiteral("7800000000035"), 3, 9'000'000});
    girar();
    EXPECT_TRUE(p.control()->lecturaIgnorada());
    EXPECT_EQ(p.campo()->text(), QStringLiteral("122225"));
    EXPECT_TRUE(p.pedidos.empty()) << "the scanner's Enter applies nothing";

    // What the seller held is what leaving the field applies.
    reloj.avanzar(300ms);
    p.tocarFuera();
    p.esperarCambio();
    EXPECT_EQ(p.pedidos, std::vector<Json>{Json(122225)});
}

// --- Capture -------------------------------------------------------------------

TEST(LineaCarrito, Captura) {
    Ventana ventana(QSize(1040, 760));
    auto* caja = new QHBoxLayout(&ventana.raiz);
    // Each column shows one layout: 460 gives one line, 300 two lines and 200 the stacked form.
    for (int ancho : {460, 300, 200}) {
        auto* columna = new QWidget;
        columna->setFixedWidth(ancho);
        auto* filas = new QVBoxLayout(columna);
        filas->setContentsMargins(0, 0, 0, 0);
        filas->addWidget(new LineaCarritoPOS(datosFijos(QStringLiteral("2"))));
        auto decimal = datosFijos(QStringLiteral("0.5"), true, false);
        decimal.etiqueta = QStringLiteral("Queso mantecoso · granel");
        decimal.importe = QStringLiteral("$ 4.495");
        filas->addWidget(new LineaCarritoPOS(decimal));
        auto* conError = new LineaCarritoPOS(datosFijos(QStringLiteral("3")));
        // Refused text brings up the message, so the capture includes a row with its error line.
        conError->control()->escribir(QStringLiteral("tres"));
        esperar(conError->control()->confirmar());
        filas->addWidget(conError);
        auto bloqueada = datosFijos(QStringLiteral("1"), false);
        bloqueada.etiqueta = QStringLiteral("Corte de pelo · Servicio");
        filas->addWidget(new LineaCarritoPOS(bloqueada));
        filas->addStretch(1);
        auto* panel = new PanelPOS(columna, QMargins(8, 18, 8, 18));
        caja->addWidget(panel);
    }
    girar();
    capturar(ventana.raiz, QStringLiteral("lineas_carrito"));
    // Compared with an empty list rather than by size, so a failure prints the texts that were cut
    // off.
    EXPECT_EQ(textosRecortados(ventana.raiz), std::vector<std::string>{});
}
