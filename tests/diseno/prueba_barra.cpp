/*
 * Checks the POS top bar, the row that stacks when it gets narrow, and the busy and notice layer,
 * by what they show rather than how they paint. The bar's layout rules are first checked as plain
 * numbers through disposicionBarra; the widget tests then put a component in a shown
 * prueba::Ventana, change its size or settings, and read back geometry, text and visibility. Where
 * layout has to settle first, prueba::procesar runs the event loop in between. The text scale is
 * shared by the whole process, so a test that changes it has to put it back.
 */
#include "apoyo_diseno.h"
#include "diseno/diseno_pos_barra.h"
#include "diseno/diseno_pos_modal.h"
#include "dibujo_prueba.h"

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace quindora;

namespace {

// One row of the breakpoint table: the first four fields are the input to disposicionBarra, the
// rest the layout expected from it. Values that follow from these, such as margins and button
// height, are worked out in the loop instead of being listed.
struct Fila {
    double ancho;
    double escala;
    bool modoCaja;
    bool mostrarVentas;
    bool compacta;
    bool estrecha;
    int logo;
    bool pendientesSoloIcono;
    bool infoDebajo;
};

// Stands in for the version source with answers the test sets by hand. When the bar builds its
// menu it adds a fixed entry and keeps the predicate it was given, so the test can ask later
// whether installing is allowed.
class VersionPrueba : public VersionBarraPOS {
public:
    QString texto = QStringLiteral("2.4.1");
    bool conocida = false;
    int consultas = 0;
    QString version() const override { return texto; }
    bool actualizacionConocida() const override { return conocida; }
    void consultar() override { ++consultas; }
    void agregarAccionActualizacion(QMenu* menu, QWidget*, bool, std::function<bool()> puede) override {
        puedeInstalar = std::move(puede);
        menu->addAction(QStringLiteral("Actualizar a 2.5.0"));
    }
    // Outlives the menu it came with, so the same function can be called before, during and after
    // a dialog. Empty until a menu has been built with the update entry.
    std::function<bool()> puedeInstalar;
};

}  // namespace

TEST(BarraCajaPOS, PuntosDeCorte) {
    // Rows come in pairs on either side of a limit, so an off-by-one in a comparison shows. Width
    // is divided by the text scale first: 1229 / 1.5 = 819.3 stays compact, 1230 / 1.5 = 820 does
    // not. Showing sales in register mode raises the compact limit from 820 to 1000.
    const std::vector<Fila> filas = {
        {819, 1, false, false, true, false, 74, true, false},
        {820, 1, false, false, false, false, 100, true, false},
        {1229, 1.5, false, false, true, false, 74, true, false},   // 819.3 scaled
        {1230, 1.5, false, false, false, false, 100, true, false},  // 820 scaled
        {999, 1, true, true, true, false, 74, true, false},
        {1000, 1, true, true, false, false, 100, true, false},
        {359, 1, true, false, true, true, 56, true, false},
        {360, 1, true, false, true, false, 74, true, false},
        {359, 1, false, false, true, false, 74, true, false},  // narrow only in register mode
        {1199, 1, true, true, false, false, 100, true, false},
        {1200, 1, true, true, false, false, 100, false, false},
        {599, 1, true, true, true, false, 74, true, true},
        {600, 1, true, true, true, false, 74, true, false},
        {599, 1, true, false, true, false, 74, true, false},
    };
    for (const auto& f : filas) {
        // Names the failing row in the message, since the checks below are the same lines for each
        // row.
        SCOPED_TRACE(testing::Message() << f.ancho << " @" << f.escala << (f.modoCaja ? " caja" : ""));
        const auto d = disposicionBarra(f.ancho, f.escala, f.modoCaja, f.mostrarVentas, 0);
        // Compact, icons only and no POS text go together: one expected value drives all three
        // checks.
        EXPECT_EQ(d.compacta, f.compacta);
        EXPECT_EQ(d.soloIconos, f.compacta);
        EXPECT_EQ(d.textoPOS, !f.compacta);
        EXPECT_EQ(d.estrecha, f.estrecha);
        EXPECT_EQ(d.anchoLogo, f.logo);
        EXPECT_EQ(d.pendientesSoloIcono, f.pendientesSoloIcono);
        EXPECT_EQ(d.infoDebajo, f.infoDebajo);
        // The button margin follows the narrow layout, not the compact one: at 360 in register
        // mode the bar is compact but the margin is still 6.
        EXPECT_EQ(d.margenBoton, f.estrecha ? 4 : 6);
        EXPECT_EQ(d.rellenoHorizontal, f.compacta ? 8 : 16);
        // Outside the compact layout the button grows with the text: 18 * 1 + 22 = 40, and 18 *
        // 1.5 + 22 = 49. Compact buttons stay at 44 whatever the scale.
        EXPECT_EQ(d.altoBoton, f.compacta ? 44 : int(std::lround(18 * f.escala + 22)));
    }
    // Extra height moves the line below even without "Ventas".
    EXPECT_TRUE(disposicionBarra(599, 1, false, false, 20).infoDebajo);
}

TEST(BarraCajaPOS, BotonesEtiquetasEInsignias) {
    prueba::Ventana ventana(QSize(1300, 400));
    BarraCajaPOS::Config c;
    c.punto = QStringLiteral("Local Centro");
    c.vendedor = QStringLiteral("Ana <b>Pérez</b>");
    c.mostrarVentas = true;
    c.modoCaja = true;
    // Zero is a known count and is shown as such; std::nullopt, used further down, means the count
    // could not be refreshed.
    c.pendientes = 0;
    auto* barra = new BarraCajaPOS(c, &ventana.raiz);
    // 1200 is the smallest width at which "Pendientes" keeps its label. The bar's own width
    // decides, not the 1300 of the window.
    barra->setGeometry(0, 0, 1200, 56);
    barra->show();
    prueba::procesar(1);

    QStringList etiquetas;
    // The order is part of the check: the list is compared as a whole, left as botonesVisibles
    // gives it.
    for (auto* b : barra->botonesVisibles()) etiquetas << b->etiqueta();
    EXPECT_EQ(etiquetas, (QStringList{"Ventas", "Cambiar vendedor", "Impresoras", "Pendientes"}));
    EXPECT_EQ(barra->textoInformacion(), QStringLiteral("Local Centro · Ana <b>Pérez</b>"));
    // Seller text never turns into markup, not even in the tooltip.
    auto* info = barra->findChild<QWidget*>(QStringLiteral("informacionBarra"));
    // Reads the tooltip the way Qt would render it. Had the name been put in unescaped, the b tags
    // would be taken as markup and be gone from the plain text.
    QTextDocument documento;
    documento.setHtml(info->toolTip());
    EXPECT_EQ(documento.toPlainText(), QStringLiteral("Local Centro · Ana <b>Pérez</b>"));
    EXPECT_FALSE(barra->boton("Ventas")->soloIcono());
    EXPECT_FALSE(barra->boton("Pendientes")->soloIcono());
    EXPECT_EQ(barra->boton("Pendientes")->toolTip(), QStringLiteral("Pendientes (0) · F9"));
    EXPECT_EQ(barra->boton("Pendientes")->cuenta(), std::optional<int>(0));
    // The same 18 * 1 + 22 = 40 as in the layout table, now measured on the real button.
    EXPECT_EQ(barra->boton("Ventas")->height(), 40);
    EXPECT_EQ(barra->height(), 56);

    // One pixel under the limit, "Pendientes" gives up its label while "Ventas" keeps its own
    // until the bar drops below 1000.
    barra->resize(1199, 56);
    prueba::procesar(1);
    EXPECT_TRUE(barra->boton("Pendientes")->soloIcono());
    EXPECT_FALSE(barra->boton("Ventas")->soloIcono());

    c.pendientes = std::nullopt;
    // The bar is given the changed settings again; editing c alone is not relied on to reach it.
    barra->setConfig(c);
    EXPECT_EQ(barra->boton("Pendientes")->toolTip(),
              QStringLiteral("Pendientes · sin actualizar. Abre para reintentar."));

    // Below 1000 with sales shown the bar is compact, and each button becomes a 44 by 44 square.
    barra->resize(999, 56);
    prueba::procesar(1);
    for (auto* b : barra->botonesVisibles()) {
        EXPECT_TRUE(b->soloIcono());
        EXPECT_EQ(b->width(), 44);
        EXPECT_EQ(b->height(), 44);
    }

    // Without register mode, "Pendientes" goes; no seller and no sales: no session buttons.
    BarraCajaPOS::Config inicio;
    inicio.punto = QStringLiteral("Local Centro");
    barra->setConfig(inicio);
    EXPECT_TRUE(barra->botonesVisibles().isEmpty());
    EXPECT_EQ(barra->textoInformacion(), QStringLiteral("Local Centro"));
}

TEST(BarraCajaPOS, MenuMasAccionesYVersion) {
    prueba::Ventana ventana(QSize(1300, 400));
    BarraCajaPOS::Config c;
    QStringList elegidas;
    // Each action is a key and a label: the menu shows the label, and alAccion receives the key.
    c.acciones = {{"suspender", "Suspender venta"}, {"retiro", "Retiro de caja"}};
    c.alAccion = [&](const QString& k) { elegidas << k; };
    auto* barra = new BarraCajaPOS(c, &ventana.raiz);
    barra->setGeometry(0, 0, 1000, 56);
    barra->show();
    auto* mas = barra->boton(QStringLiteral("Más acciones"));
    ASSERT_NE(mas, nullptr);
    EXPECT_TRUE(mas->isEnabled());
    // Icon only even though 1000 is above the 820 limit that applies without register mode, so
    // this button does not follow the compact rule.
    EXPECT_TRUE(mas->soloIcono());
    EXPECT_EQ(mas->toolTip(), QStringLiteral("Más acciones"));
    // The caller owns the menu it gets. It reflects the settings at the time of the call, so the
    // test builds a new one after each change.
    std::unique_ptr<QMenu> menu(barra->construirMenu());
    QStringList textos;
    for (auto* a : menu->actions()) textos << (a->isSeparator() ? QStringLiteral("--") : a->text());
    EXPECT_EQ(textos, (QStringList{"Suspender venta", "Retiro de caja"}));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(elegidas, QStringList{"retiro"});
    EXPECT_LE(menu->maximumWidth(), 360);

    // Entries without alAccion are disabled, and the button with them.
    c.alAccion = nullptr;
    barra->setConfig(c);
    // mas was looked up before setConfig and is still used here, so the bar has to update this
    // button in place, not replace it.
    EXPECT_FALSE(mas->isEnabled());
    menu.reset(barra->construirMenu());
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());

    // A known update: dot badge, tooltip, divider and the update entry.
    VersionPrueba version;
    version.conocida = true;
    // alAccion is still null, so the two actions cannot enable the button; the change of point and
    // the update entry are what can.
    c.alCambiarPunto = [] {};
    c.libre = true;
    barra->setConfig(c);
    barra->setVersion(&version);
    EXPECT_TRUE(mas->isEnabled());
    EXPECT_TRUE(mas->puntoAviso());
    EXPECT_EQ(mas->toolTip(), QStringLiteral("Más acciones · Actualización disponible"));
    EXPECT_EQ(barra->textoInformacion(), QStringLiteral("v2.4.1"));
    menu.reset(barra->construirMenu());
    textos.clear();
    for (auto* a : menu->actions()) textos << (a->isSeparator() ? QStringLiteral("--") : a->text());
    EXPECT_EQ(textos, (QStringList{"Suspender venta", "Retiro de caja", "Cambiar punto de venta", "--",
                                   "Actualizar a 2.5.0"}));
    // Checked with ASSERT because calling an empty std::function throws.
    ASSERT_TRUE(version.puedeInstalar);
    EXPECT_TRUE(version.puedeInstalar());
    // A dialog above the bar: installing is not possible.
    ModalPOS::Config m;
    m.titulo = QStringLiteral("Encima");
    m.contenido = new QWidget;
    m.acciones = new AccionesModalPOS({});
    ventana.navegador->abrirModal(new ModalPOS(m));
    // The same stored function now answers no, and yes again once the dialogs are closed. It has
    // to look at the state at each call, not at the time the menu was built.
    EXPECT_FALSE(version.puedeInstalar());
    ventana.navegador->cerrarTodo();
    EXPECT_TRUE(version.puedeInstalar());
}

TEST(ComponentesPOS, FilaEstadoUsaSuPropioAncho) {
    prueba::Ventana ventana(QSize(1280, 400));
    auto* inicio = new QLabel(QStringLiteral("Total"));
    auto* acciones = new QPushButton(QStringLiteral("Cobrar"));
    auto* fila = new FilaEstadoPOS(inicio, acciones, &ventana.raiz);
    // 560 is the smallest width at which the two parts sit side by side at scale 1.
    fila->setGeometry(0, 0, 560, 120);
    fila->show();
    prueba::procesar(1);
    EXPECT_TRUE(fila->enFila());
    EXPECT_EQ(inicio->y() < acciones->y(), false);
    fila->resize(559, 120);  // the window stays wide: only the row's own width counts
    prueba::procesar(1);
    EXPECT_FALSE(fila->enFila());
    // Stacked means no overlap: the whole label ends above the button, which moves to the left
    // edge.
    EXPECT_LT(inicio->geometry().bottom(), acciones->y());
    EXPECT_EQ(acciones->x(), 0);
    // The limit grows with the text: 560 * 2 = 1120. No event pass follows these resizes, so
    // enFila has to be right as soon as resize returns.
    fijarEscalaTexto(2.0);
    fila->resize(1119, 120);
    EXPECT_FALSE(fila->enFila());
    fila->resize(1120, 120);
    EXPECT_TRUE(fila->enFila());
    // Later tests in the same process expect scale 1. The checks above are EXPECT, which do not
    // leave the test on failure, so this line is still reached.
    fijarEscalaTexto(1.0);
}

TEST(ComponentesPOS, EstadoAvisoYOcupado) {
    prueba::Ventana ventana(QSize(800, 600));
    auto* estado = new EstadoPOS(new QLabel(QStringLiteral("contenido")), &ventana.raiz);
    estado->setGeometry(ventana.raiz.rect());
    estado->show();
    EXPECT_FALSE(estado->ocupado());
    // The notice exists from the start and is only hidden, which lets the test take its parts
    // before or after a message.
    EXPECT_TRUE(estado->aviso()->isHidden());
    int cierres = 0, reintentos = 0;
    estado->setAlCerrar([&] { ++cierres; });
    estado->setOcupado(true);
    estado->setMargenSuperior(40);
    estado->setMensaje(QStringLiteral("<b>Sin conexión</b>"));
    prueba::procesar(1);
    EXPECT_TRUE(estado->ocupado());
    // The busy bar lies along the very top, 2 px high over the full 800; the top margin of 40
    // moves the notice, not this bar.
    EXPECT_EQ(estado->barraOcupado()->geometry(), QRect(0, 0, 800, 2));
    EXPECT_FALSE(estado->aviso()->isHidden());
    auto* texto = estado->aviso()->findChild<QLabel*>(QStringLiteral("mensajeEstado"));
    EXPECT_EQ(texto->textFormat(), Qt::PlainText);
    EXPECT_EQ(texto->text(), QStringLiteral("<b>Sin conexión</b>"));
    // Top right, 12 from the right edge, at most 360 wide (3 px of shadow around).
    EXPECT_EQ(estado->aviso()->geometry().right() - 3, 800 - 12 - 1);
    // The widget includes 3 px of shadow on each side, so it is 366 wide and sits at x 425, y 37.
    // QRect::right() is x + width - 1 = 790, which is why the check above subtracts one more.
    EXPECT_EQ(estado->aviso()->width() - 6, 360);
    EXPECT_EQ(estado->aviso()->y() + 3, 40);
    QPushButton* reintentar = nullptr;
    QPushButton* cerrar = nullptr;
    for (auto* b : estado->aviso()->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Reintentar")) reintentar = b;
        if (b->toolTip() == QStringLiteral("Cerrar aviso")) cerrar = b;
    }
    ASSERT_TRUE(reintentar && cerrar);
    // The retry button is there but hidden until a handler is set, and setting one while the
    // notice is showing reveals it at once.
    EXPECT_TRUE(reintentar->isHidden());
    estado->setAlReintentar([&] { ++reintentos; });
    EXPECT_FALSE(reintentar->isHidden());
    reintentar->click();
    cerrar->click();
    EXPECT_EQ(reintentos, 1);
    EXPECT_EQ(cierres, 1);
    estado->setMensaje(std::nullopt);
    EXPECT_TRUE(estado->aviso()->isHidden());
}

// However long the text, the notice takes at most half the height and its
// close control stays inside the window; the text scrolls within the notice.
TEST(ComponentesPOS, AvisoLargoCabeEnMediaVentana) {
    struct Caso {
        const char* nombre;
        QSize ventana;
        int lineas;
        bool reintentar;
    };
    // The long cases overflow the notice with and without the retry button, which takes room of
    // its own; the two-line case guards against giving short texts a scroll area they don't need.
    const Caso casos[] = {
        {"100 líneas en 800 px", QSize(1280, 800), 100, false},
        {"100 líneas con reintentar", QSize(1280, 800), 100, true},
        {"2000 líneas en 600 px", QSize(800, 600), 2000, false},
        {"dos líneas", QSize(1280, 800), 2, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        prueba::Ventana ventana(c.ventana);
        auto* estado = new EstadoPOS(new QLabel(QStringLiteral("contenido")), &ventana.raiz);
        estado->setGeometry(ventana.raiz.rect());
        estado->show();
        int cierres = 0;
        estado->setAlCerrar([&] { ++cierres; });
        if (c.reintentar) estado->setAlReintentar([] {});
        QStringList lineas;
        for (int i = 1; i <= c.lineas; ++i) lineas << QStringLiteral("lp: la cola respondió con el error número %1").arg(i);
        estado->setMensaje(lineas.join(QLatin1Char('\n')));
        prueba::procesar();

        QWidget* aviso = estado->aviso();
        // The limit covers the whole widget, shadow included: 400 in an 800 px window, 300 in a
        // 600 px one.
        EXPECT_LE(aviso->height(), c.ventana.height() / 2);
        QPushButton* cerrar = nullptr;
        for (auto* b : aviso->findChildren<QPushButton*>())
            if (b->toolTip() == QStringLiteral("Cerrar aviso")) cerrar = b;
        ASSERT_NE(cerrar, nullptr);
        // The button's position is relative to its parent, so it is mapped to the window before
        // being compared with the window's area.
        const QRect enVentana(cerrar->mapTo(&ventana.raiz, QPoint(0, 0)), cerrar->size());
        EXPECT_TRUE(ventana.raiz.rect().contains(enVentana)) << enVentana.y() << " + " << enVentana.height();
        EXPECT_TRUE(cerrar->isVisible());
        // Nothing covers it where a seller taps, and it answers.
        EXPECT_EQ(ventana.raiz.childAt(enVentana.center()), cerrar);
        QTest::mouseClick(cerrar, Qt::LeftButton);
        EXPECT_EQ(cierres, 1);

        auto* area = aviso->findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        if (c.lineas > 10) {
            // The rest of the text is reachable by scrolling.
            EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << area->height();
        } else {
            // A short text is shown whole, as before.
            EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
            EXPECT_LT(aviso->height(), 120);
        }
    }
}

// A notice that fits is drawn whole: every line inside what the notice shows,
// with no scroll bar left over from an earlier, longer notice narrowing it.
TEST(ComponentesPOS, AvisoQueCabeSeLeeEntero) {
    // Sixty lines are more than the notice can show, so laying this out first brings up the scroll
    // bar that must be gone for the next text.
    const QString largo = QStringLiteral("lp: la cola respondió con un error\n").repeated(60);
    const QString textos[] = {
        QStringLiteral("No se completó la operación. Comprueba la conexión y vuelve a intentar."),
        QStringLiteral("Comprueba la conexión e inténtalo de nuevo."),
        QStringLiteral("No se pudo actualizar el turno. Comprueba la conexión."),
    };
    // In the 360 px window the notice cannot be 360 wide and keep its 12 px from the edge, so the
    // text wraps into more lines there.
    for (const QSize tamano : {QSize(1280, 800), QSize(360, 640)}) {
        for (const bool despuesDeUnoLargo : {false, true}) {
            for (const bool reintentar : {false, true}) {
                for (const QString& texto : textos) {
                    SCOPED_TRACE(std::to_string(tamano.width()) + "x" + std::to_string(tamano.height()) +
                                 (despuesDeUnoLargo ? " after a long one" : "") + (reintentar ? " with retry" : "") +
                                 ": " + texto.toStdString());
                    prueba::Ventana ventana(tamano);
                    auto* estado = new EstadoPOS(new QLabel(QStringLiteral("contenido")), &ventana.raiz);
                    estado->setGeometry(ventana.raiz.rect());
                    estado->show();
                    estado->setMargenSuperior(64);
                    if (reintentar) estado->setAlReintentar([] {});
                    if (despuesDeUnoLargo) {
                        estado->setMensaje(largo);
                        // Lets the long text be laid out for real. Without this pass the next
                        // setMensaje would replace it before it could leave anything behind.
                        prueba::procesar();
                    }
                    estado->setMensaje(texto);
                    prueba::procesar();
                    QStringList enteros, cortados;
                    for (const auto& t : dibujo::textos(estado->aviso())) {
                        // The button label is drawn inside the notice too, but is not part of the
                        // message.
                        if (t.texto == QStringLiteral("Reintentar")) continue;
                        (t.entero ? enteros : cortados) << t.texto;
                    }
                    // Wrapped text comes back in pieces; joining them with spaces and simplifying
                    // makes the comparison independent of where lines break, while a lost piece
                    // still fails it.
                    EXPECT_EQ(enteros.join(QLatin1Char(' ')).simplified(), texto);
                    EXPECT_TRUE(cortados.isEmpty()) << cortados.join(QLatin1Char('|')).toStdString();
                    const QRect enVentana(estado->aviso()->mapTo(&ventana.raiz, QPoint(0, 0)), estado->aviso()->size());
                    EXPECT_TRUE(ventana.raiz.rect().contains(enVentana));
                }
            }
        }
    }
}
