// Renders the shared components at a wide and a compact size to PNG files
// (build folder, tests/diseno/capturas) so anyone can look at them.
#include "apoyo_diseno.h"
#include "diseno/dialogos.h"
#include "diseno/diseno_pos_barra.h"
#include "nucleo/valores.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quindora;

namespace {

// The name becomes part of the PNG file names, so two sizes with the same name would write over
// each other's images.
struct Tamano {
    const char* nombre;
    QSize tamano;
};

// Runs the pending events before the grab so that queued layout and paint work is in the picture.
// It returns void because the fatal ASSERT macros need that.
void guardar(QWidget& raiz, const QString& nombre) {
    prueba::procesar();
    QDir().mkpath(QStringLiteral(CARPETA_CAPTURAS));
    const QImage imagen = raiz.grab().toImage();
    const QString ruta = QStringLiteral(CARPETA_CAPTURAS "/%1.png").arg(nombre);
    // A failed save leaves only this function: the test that called it goes on with its next
    // capture.
    ASSERT_TRUE(imagen.save(ruta)) << ruta.toStdString();
    // Something was drawn: the theme's primary colour or the screen background is there.
    bool primario = false, fondo = false;
    // Looks at one pixel in four in both directions, enough to find a filled area: a 1280 by 800
    // image takes 320 by 200 samples.
    for (int y = 0; y < imagen.height(); y += 4)
        for (int x = 0; x < imagen.width(); x += 4) {
            // The alpha byte is forced to opaque so that the comparison depends on red, green and
            // blue alone.
            const QRgb c = imagen.pixel(x, y) | 0xFF000000;
            primario |= c == colores::primario;
            fondo |= c == colores::fondoPantalla;
        }
    // One of the two colours is enough, since a given screen need not show both.
    EXPECT_TRUE(primario || fondo) << nombre.toStdString();
}

// Builds a sample sale screen and returns it without a parent, so the caller has to give it one or
// delete it. The widgets added to its layouts end up owned by it.
QWidget* pantalla(bool compacta) {
    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);
    BarraCajaPOS::Config c;
    c.punto = QStringLiteral("Local Providencia");
    c.vendedor = QStringLiteral("María José Núñez");
    c.mostrarVentas = true;
    c.modoCaja = true;
    c.pendientes = 3;
    c.acciones = {{"suspender", "Suspender venta"}};
    c.alAccion = [](const QString&) {};
    // Only the compact screen gets the 24 extra pixels of bar height.
    c.alturaExtra = compacta ? 24 : 0;
    caja->addWidget(new BarraCajaPOS(c));

    auto* cuerpo = new QWidget;
    auto* columna = new QVBoxLayout(cuerpo);
    columna->setContentsMargins(16, 16, 16, 16);
    auto* interior = new QWidget;
    auto* ic = new QVBoxLayout(interior);
    ic->setContentsMargins(0, 0, 0, 0);
    ic->addWidget(new TituloPOS({QStringLiteral("Venta en curso"), QStringLiteral("3 productos · Mesa 4"),
                                 IconoPOS::Recibo, false}));
    // The two totals have seven digits each and stand one above the other, so digits of unequal
    // width would show in the picture as columns that don't line up: a narrow "1" would make the
    // second line shorter.
    auto* total = new QLabel(pesos(Json(1234567)));
    total->setFont(cifrasPOS());
    auto* otro = new QLabel(pesos(Json(1111111)));
    otro->setFont(cifrasPOS());
    auto* acciones = new QWidget;
    auto* fa = new QHBoxLayout(acciones);
    fa->setContentsMargins(0, 0, 0, 0);
    auto* suspender = new QPushButton(QStringLiteral("Suspender"));
    estiloBoton(suspender, EstiloBoton::Contorno);
    auto* cobrar = new QPushButton(QStringLiteral("Cobrar"));
    estiloBoton(cobrar, EstiloBoton::Relleno);
    fa->addWidget(suspender);
    fa->addWidget(cobrar);
    auto* montos = new QWidget;
    auto* fm = new QVBoxLayout(montos);
    fm->setContentsMargins(0, 0, 0, 0);
    fm->addWidget(total);
    fm->addWidget(otro);
    ic->addWidget(new FilaEstadoPOS(montos, acciones));
    columna->addWidget(new PanelPOS(interior));
    // The stretch takes the height left over and keeps the panel at the top.
    columna->addStretch(1);
    // Wraps the body and turns on the busy mark and the message with its retry action together, so
    // one picture covers both.
    auto* estado = new EstadoPOS(cuerpo);
    estado->setOcupado(true);
    estado->setMensaje(QStringLiteral("No se pudo sincronizar el catálogo. Comprueba la conexión."));
    estado->setAlReintentar([] {});
    estado->setMargenSuperior(12);
    caja->addWidget(estado, 1);
    return w;
}

}  // namespace

// For each size, captures the plain screen, a modal, an edit dialog before and after a refusal,
// and a list to pick from. What was opened is closed before the next dialog, so the pictures don't
// pile up on one another.
TEST(Capturas, ComponentesEnDosTamanos) {
    for (const Tamano t : {Tamano{"ancha", QSize(1280, 800)}, Tamano{"compacta", QSize(360, 640)}}) {
        SCOPED_TRACE(t.nombre);
        const QString sufijo = QString::fromLatin1(t.nombre);
        prueba::Ventana ventana(t.tamano);
        // Below 600 pixels of width the screen is built compact: 360 is, 1280 isn't.
        auto* base = pantalla(t.tamano.width() < 600);
        base->setParent(&ventana.raiz);
        base->setGeometry(ventana.raiz.rect());
        // Changing the parent hides a widget in Qt, so it has to be shown again after setParent.
        base->show();
        guardar(ventana.raiz, "pantalla-" + sufijo);

        // A modal with its whole action row.
        ModalPOS::Config m;
        m.titulo = QStringLiteral("Cerrar turno");
        m.subtitulo = QStringLiteral("Caja 2 · Turno de la mañana");
        m.contenido = etiquetaPlana(QStringLiteral("Revisa el efectivo antes de cerrar."), RolTexto::CuerpoMedio);
        AccionesModalPOS::Config a;
        a.alCancelar = [] {};
        a.alVolver = [] {};
        a.alAceptar = [] {};
        a.etiquetaAccion = QStringLiteral("Cerrar turno");
        a.icono = IconoPOS::TeclaEnter;
        m.acciones = new AccionesModalPOS(a);
        m.alConfirmar = [] {};
        m.compacto = true;
        auto* ruta = ventana.navegador->abrirModal(new ModalPOS(m));
        guardar(ventana.raiz, "modal-" + sufijo);
        ruta->cerrar();

        // editar with text entries: plain, amount and a number, one showing its error.
        CampoEntradaPOS* monto = nullptr;
        OpcionesEditar oe;
        oe.subtitulo = QStringLiteral("Movimiento de caja");
        oe.confirmarConEnter = true;
        auto r = prueba::recoger(editar(
            &ventana.raiz, QStringLiteral("Ingreso de efectivo"),
            [&](std::function<void()>) {
                auto* w = new QWidget;
                auto* caja = new QVBoxLayout(w);
                caja->setContentsMargins(0, 0, 0, 0);
                OpcionesEntrada importe;
                importe.importe = true;
                importe.numero = true;
                monto = entrada(QStringLiteral("Monto"), QString(), nullptr, importe);
                OpcionesEntrada motivo;
                motivo.regla = razon;
                motivo.largo = 300;
                caja->addWidget(monto);
                // Two characters are fewer than the three that the rule asks for, so this is the
                // field that shows its error once the action is pressed.
                caja->addWidget(entrada(QStringLiteral("Motivo"), QStringLiteral("ab"), nullptr, motivo));
                OpcionesEntrada cantidadOp;
                cantidadOp.numero = true;
                caja->addWidget(entrada(QStringLiteral("Cantidad"), QStringLiteral("2"), nullptr, cantidadOp));
                return w;
            },
            [&] { return monto->texto(); }, oe));
        guardar(ventana.raiz, "editar-" + sufijo);
        // The refusal keeps the dialog open, which is what lets the next capture show the error in
        // place.
        ventana.navegador->superior()->contenido()->findChild<BotonAjustadoPOS*>("accion-modal-pos")->click();
        guardar(ventana.raiz, "editar-errores-" + sufijo);
        ventana.navegador->cerrarTodo();

        auto e = prueba::recoger(elegir<int>(&ventana.raiz, QStringLiteral("Elige una impresora"),
                                             {{1, "Caja principal (EPSON TM-T20)"}, {2, "Cocina"}, {3, "Barra"}}));
        guardar(ventana.raiz, "elegir-" + sufijo);
        ventana.navegador->cerrarTodo();
        // Lets the closed dialogs deliver their outcome before it is checked; both end here
        // without having been accepted.
        prueba::procesar();
        EXPECT_TRUE(r->listo && e->listo);
    }
}

TEST(Capturas, CifrasTabulares) {
    // Every digit of the figures face has the same advance.
    const QFontMetrics fm(cifrasPOS());
    // The width of "0" is the reference for the other nine digits.
    const int ancho = fm.horizontalAdvance(QLatin1Char('0'));
    for (char c = '1'; c <= '9'; ++c) EXPECT_EQ(fm.horizontalAdvance(QLatin1Char(c)), ancho) << c;
    // QFontInfo tells which family was really loaded, while QFont only repeats the one asked for.
    // A substitute font with equal digits would pass the loop and fail here.
    EXPECT_EQ(QFontInfo(cifrasPOS()).family(), familiaCifrasPOS());
}
