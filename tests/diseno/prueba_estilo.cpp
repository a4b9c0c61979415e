// What the theme shows: disabled and focused buttons, the narrow bar's
// information line, menus inside the window, touch-height combo rows.
#include "apoyo_diseno.h"
#include "diseno/diseno_pos_barra.h"

#include <QComboBox>
#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quindora;

namespace {

// Pixels of two renders of the same size that differ clearly (not by
// antialiasing noise).
int pixelesDistintos(const QImage& a, const QImage& b) {
    // A size mismatch counts as a total difference, and returning here also keeps the loop from
    // reading b outside its bounds.
    if (a.size() != b.size()) return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // The three channel differences are added up: a shift of 20 in each gives 60 and is
            // not counted, 21 in each gives 63 and is.
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60) ++n;
        }
    return n;
}

QImage captura(QWidget* w) {
    prueba::procesar();
    // From the window, so translucent parts show what the seller sees under them.
    QWidget* v = w->window();
    // The grab is made in the window's coordinates, so the widget's corner is mapped there first.
    // RGB32 drops the alpha channel, leaving plain colours to compare.
    return v->grab(QRect(w->mapTo(v, QPoint(0, 0)), w->size())).toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(EstiloPOS, BotonesDesactivadosYEnfocadosSeVen) {
    for (const char* estilo : {"relleno", "contorno", "texto", "fila"}) {
        SCOPED_TRACE(estilo);
        prueba::Ventana ventana(QSize(400, 300));
        auto* caja = new QVBoxLayout(&ventana.raiz);
        auto* boton = new QPushButton(QStringLiteral("Siguiente"));
        // Set while the button has no parent yet, so the property is in place before the button is
        // first shown.
        boton->setProperty("estilo", QString::fromLatin1(estilo));
        auto* otro = new QPushButton(QStringLiteral("Otro"));
        caja->addWidget(boton);
        caja->addWidget(otro);
        caja->addStretch(1);
        prueba::procesar();
        // Focus goes to the other button first; otherwise the baseline could already carry the
        // focus mark and the last comparison would find nothing.
        otro->setFocus(Qt::TabFocusReason);
        const QImage normal = captura(boton);
        boton->setEnabled(false);
        const QImage desactivado = captura(boton);
        boton->setEnabled(true);
        // A disabled widget cannot take focus, so the button has to be enabled again before this
        // call.
        boton->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(boton->hasFocus());
        const QImage enfocado = captura(boton);
        // One fiftieth of the area is 2%: a button of 100 by 40 has 4000 pixels, and more than 80
        // of them must change.
        const int area = normal.width() * normal.height();
        // The label (at least) changes colour when disabled.
        EXPECT_GT(pixelesDistintos(normal, desactivado), 20) << "desactivado igual al normal";
        // Focus marks a visible share of the button, not a faint tint.
        EXPECT_GT(pixelesDistintos(normal, enfocado), area / 50) << "foco apenas visible";
    }
}

TEST(EstiloPOS, EnterYTeclaEnterPulsanElBotonEnfocado) {
    prueba::Ventana ventana(QSize(400, 300));
    auto* caja = new QVBoxLayout(&ventana.raiz);
    auto* boton = new QPushButton(QStringLiteral("Aceptar"));
    caja->addWidget(boton);
    int pulsado = 0;
    QObject::connect(boton, &QPushButton::clicked, [&] { ++pulsado; });
    prueba::procesar();
    boton->setFocus(Qt::TabFocusReason);
    // Return and the keypad's Enter are different key codes, so each is sent once and must give
    // exactly one click.
    QTest::keyClick(boton, Qt::Key_Return);
    QTest::keyClick(boton, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(pulsado, 2);
}

TEST(EstiloPOS, LineaDeInformacionDebajoTieneSuAltura) {
    prueba::Ventana ventana(QSize(560, 400));
    auto* caja = new QVBoxLayout(&ventana.raiz);
    caja->setContentsMargins(0, 0, 0, 0);
    BarraCajaPOS::Config c;
    c.modoCaja = true;
    c.mostrarVentas = true;
    c.punto = QStringLiteral("Caja 1 · Providencia");
    c.vendedor = QStringLiteral("Ana Pérez");
    auto* barra = new BarraCajaPOS(c);
    caja->addWidget(barra);
    caja->addStretch(1);
    // The same bar is resized through all the widths, so the changes of layout are tested too: 599
    // to 700 brings the line up from below, 700 to 380 sends it down again.
    for (int ancho : {560, 599, 700, 380}) {
        SCOPED_TRACE(ancho);
        ventana.raiz.resize(ancho, 400);
        prueba::procesar(6);
        auto* info = barra->findChild<QWidget*>(QStringLiteral("informacionBarra"));
        ASSERT_TRUE(info);
        EXPECT_GE(barra->height(), 56);
        // QRect::bottom() is the last row inside the rectangle, hence the minus one: in a bar 80
        // high the line may reach row 79.
        EXPECT_LE(info->geometry().bottom(), barra->height() - 1) << "la línea queda fuera de la barra";
        EXPECT_GT(info->height(), 0);
        EXPECT_EQ(barra->disposicion().infoDebajo, ancho < 600);
        // With the line beside the rest the bar is exactly 56 high; with the line below, 56 is
        // only the minimum checked above.
        if (ancho >= 600) EXPECT_EQ(barra->height(), 56);
    }
}

TEST(EstiloPOS, MenuMasAccionesDentroDeLaVentana) {
    prueba::Ventana ventana(QSize(700, 500));
    auto* caja = new QVBoxLayout(&ventana.raiz);
    caja->setContentsMargins(0, 0, 0, 0);
    BarraCajaPOS::Config c;
    c.acciones = {{"suspender", "Suspender venta"}, {"retiro", "Retiro de caja con un nombre bastante largo"}};
    c.alAccion = [](const QString&) {};
    auto* barra = new BarraCajaPOS(c);
    caja->addWidget(barra);
    caja->addStretch(1);
    prueba::procesar();
    auto* mas = barra->boton(QStringLiteral("Más acciones"));
    ASSERT_TRUE(mas);
    // The click has to return with the menu still open. A menu run with its own blocking loop
    // would hold the test here, since the close comes at the end.
    QTest::mouseClick(mas, Qt::LeftButton);
    prueba::procesar();
    auto* menu = barra->findChild<QMenu*>(QStringLiteral("menuMasAcciones"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->isVisible());
    // The menu is a popup with its geometry in screen coordinates, so the window's rectangle is
    // mapped to the screen before comparing.
    const QRect ventanaGlobal(ventana.raiz.mapToGlobal(QPoint(0, 0)), ventana.raiz.size());
    EXPECT_TRUE(ventanaGlobal.contains(menu->geometry())) << "menú fuera de la ventana";
    // Without a compositor the menu draws square rather than black corners.
    EXPECT_FALSE(menu->testAttribute(Qt::WA_TranslucentBackground));
    const QImage imagen = menu->grab().toImage();
    const QColor esquina = imagen.pixelColor(1, 1);
    EXPECT_GT(esquina.lightness(), 128) << "esquina oscura";
    menu->close();
}

TEST(EstiloPOS, DesplegableConFilasTactiles) {
    prueba::Ventana ventana(QSize(400, 400));
    auto* caja = new QVBoxLayout(&ventana.raiz);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Ana Pérez"), QStringLiteral("Bruno Soto")});
    caja->addWidget(combo);
    caja->addStretch(1);
    prueba::procesar();
    combo->showPopup();
    prueba::procesar();
    // The row is measured while the list is open, once the view has been laid out at its real
    // size.
    EXPECT_GE(combo->view()->visualRect(combo->model()->index(0, 0)).height(), 44);
    combo->hidePopup();
}

// Five sellers: the list drops below the field (not over what stands above
// it) and shows the five rows whole, with no scroll arrows and no blank row.
TEST(EstiloPOS, DesplegableDeCincoMuestraCincoFilasDebajo) {
    prueba::Ventana ventana(QSize(1280, 800));
    auto* caja = new QVBoxLayout(&ventana.raiz);
    caja->addSpacing(200);
    auto* titulo = new QLabel(QStringLiteral("Ingresar"));
    caja->addWidget(titulo);
    auto* combo = new QComboBox;
    const QStringList nombres = {QStringLiteral("Ana Pérez"), QStringLiteral("Bruno Soto"), QStringLiteral("Carla Díaz"),
                                 QStringLiteral("Diego Rojas"), QStringLiteral("Elena Muñoz")};
    combo->addItems(nombres);
    // The last seller is the hardest case: a list that lines its current row up with the field
    // would rise four rows and cover the title.
    combo->setCurrentIndex(4);
    caja->addWidget(combo);
    caja->addStretch(1);
    prueba::procesar();
    combo->showPopup();
    prueba::procesar();
    // The view's window is the popup that holds the list, not the test window.
    QWidget* lista = combo->view()->window();
    ASSERT_TRUE(lista->isVisible());
    const QRect campo(combo->mapToGlobal(QPoint(0, 0)), combo->size());
    // bottom() is still inside the field, so the list may share the field's last pixel row: for a
    // field from 100 to 139, a top of 139 passes and 138 fails.
    EXPECT_GE(lista->geometry().top(), campo.bottom()) << "the list covers what stands above the field";
    EXPECT_EQ(combo->view()->verticalScrollBar()->maximum(), 0) << "the five rows need no scrolling";
    // Qt's scroll arrows are a private class, so they are recognised by class name. They may exist
    // hidden; only visible ones fail.
    for (QWidget* w : lista->findChildren<QWidget*>())
        EXPECT_FALSE(w->isVisible() && QString::fromLatin1(w->metaObject()->className()).contains("Scroller"))
            << "scroll arrows shown";
    // visualRect() answers in viewport coordinates, so the rows are compared with the viewport and
    // not with the popup's frame.
    const QRect vista = combo->view()->viewport()->rect();
    int bajo = 0;
    for (int i = 0; i < nombres.size(); ++i) {
        const QRect fila = combo->view()->visualRect(combo->model()->index(i, 0));
        EXPECT_TRUE(vista.contains(fila)) << i;
        bajo = std::max(bajo, fila.bottom());
    }
    // Up to 8 pixels of padding are accepted, far less than a touch row of 44.
    EXPECT_LE(vista.bottom() - bajo, 8) << "a blank row under the last seller";
    combo->hidePopup();
}

TEST(EstiloPOS, EspacioEntreIconoYEtiquetaDeLaBarra) {
    prueba::Ventana ventana(QSize(600, 200));
    auto* boton = new BotonBarraPOS(IconoPOS::Impresora, QStringLiteral("Impresoras"), &ventana.raiz);
    // At its own preferred width the button is neither squeezed nor stretched, so the gap measured
    // is the one it asks for.
    boton->resize(boton->sizeHint().width(), 40);
    boton->show();
    const QImage imagen = captura(boton);
    // The background is sampled in row 3, above the band from row 10 down where ink is looked for.
    const QColor fondo = imagen.pixelColor(imagen.width() / 2, 3);
    // Columns with ink (icon or text) in the middle band of the button.
    std::vector<bool> tinta(imagen.width(), false);
    // The margins keep the button's border from counting as ink; with a height of 40 the rows
    // looked at are 10 to 29.
    for (int x = 3; x < imagen.width() - 3; ++x)
        for (int y = 10; y < imagen.height() - 10; ++y) {
            const QColor p = imagen.pixelColor(x, y);
            if (std::abs(p.red() - fondo.red()) + std::abs(p.green() - fondo.green()) + std::abs(p.blue() - fondo.blue()) > 90)
                tinta[x] = true;
        }
    // The first run of ink is the icon; the first gap after it separates it
    // from the label.
    int x = 0;
    while (x < imagen.width() && !tinta[x]) ++x;
    while (x < imagen.width() && tinta[x]) ++x;
    // If the icon ends in column 29, the gap starts at 30, and the label's first ink must be at
    // column 36 or later.
    const int inicioHueco = x;
    while (x < imagen.width() && !tinta[x]) ++x;
    ASSERT_LT(x, imagen.width()) << "sin etiqueta";
    EXPECT_GE(x - inicioHueco, 6) << "icono pegado a la etiqueta";
}
