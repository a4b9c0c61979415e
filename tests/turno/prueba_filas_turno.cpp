// Cart rows on the real sale screen: quantities typed and added, labels of
// lines without one, edits that find their line by key, and edits that must
// not be lost or leave a quantity in the field that was never applied.
#include "entorno_turno.h"
#include "diseno/diseno_pos_campo.h"
#include "venta/linea_carrito.h"

#include <QLabel>
#include <QToolButton>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

class FilasTurno : public EntornoTurno {
protected:
    LineaCarritoPOS* fila(std::size_t i) { return pantalla->filas().at(i); }
    CampoTextoPOS* cantidad(std::size_t i) { return fila(i)->campoCantidad(); }

    // Types into a row's quantity field as the seller does: focus, select all, keys.
    void escribirCantidad(std::size_t i, const QString& texto) {
        auto* campo = cantidad(i);
        campo->setFocus();
        campo->selectAll();
        for (QChar ch : texto) {
            QTest::sendKeyEvent(QTest::Click, campo, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            reloj.avanzar(200ms);  // a person types, not a scanner
        }
        girar(1);
    }
    void enter(std::size_t i) {
        QTest::keyClick(cantidad(i), Qt::Key_Return);
        ASSERT_TRUE(procesarHasta([&] { return !c().ocupado(); }));
        girar();
    }
    std::string guardada(std::size_t i) { return carritoGuardado()["lineas"].at(i)["cantidad"].dump(); }
};

// What was typed is what is shown, stored and sent; adding the same product
// again adds exactly one.
TEST_F(FilasTurno, CantidadEscritaYUnaMasQuedanExactas) {
    abrir();
    agregarFila(1);
    escribirCantidad(0, QStringLiteral("0,080758"));
    enter(0);
    EXPECT_EQ(guardada(0), "0.080758");
    agregarFila(1);
    EXPECT_EQ(cantidad(0)->text(), QStringLiteral("1.080758"));
    EXPECT_EQ(guardada(0), "1.080758");
    EXPECT_EQ(c().venta().preparar(QStringLiteral("t-1"))["lineas"][0]["cantidad"].dump(), "1.080758");
    // Enter on the shown quantity is a valid quantity, not "Revisa la cantidad.".
    cantidad(0)->setFocus();
    enter(0);
    EXPECT_FALSE(fila(0)->control()->error().has_value());
    EXPECT_EQ(guardada(0), "1.080758");

}

// A line a back-office draft kept without a label shows an empty label, and
// a line with a negative option amounts to $ 0 and cannot be paid below zero.
TEST_F(FilasTurno, LineaSinEtiquetaYLineaNegativa) {
    const Json guardado = {
        {"id", "v-1"},
        {"lineas",
         {{{"presentacionId", "pres-2"}, {"precioUnitario", 990}, {"versionProducto", 1}, {"cantidad", 1}},
          {{"presentacionId", "pres-3"}, {"precioUnitario", 400}, {"versionProducto", 1}, {"cantidad", 1},
           {"etiqueta", "Té · con descuento raro"}, {"recargo", -500}}}},
        {"descuento", {{"porcentaje", 150}, {"motivo", "abc"}}},
        {"captura", nullptr}};
    almacen->valores()[QStringLiteral("venta/t-1/v-ana")] = QString::fromStdString(guardado.dump());
    abrir();
    ASSERT_EQ(pantalla->filas().size(), 2u);
    EXPECT_EQ(fila(0)->etiquetaTexto()->text(), QString());
    EXPECT_EQ(fila(1)->etiquetaImporte()->text(), QStringLiteral("$ 0"));
    EXPECT_EQ(pantalla->etiquetaDescuento()->text(), QStringLiteral("Descuento  99 %"));
    EXPECT_EQ(pantalla->etiquetaTotal()->text(), QStringLiteral("$ 10"));
}

// An edit names its line by key: a line whose quantity changed meanwhile is
// still the line edited; a line that is gone leaves the sale as it is.
TEST_F(FilasTurno, UnaEdicionEncuentraSuLineaAunqueHayaCambiado) {
    struct Caso {
        const char* nombre;
        std::function<QCoro::Task<>(ControladorTurnoCaja&, QString)> edicion;
        std::vector<std::string> esperado;  // quantities of the lines afterwards
    };
    const Caso casos[] = {
        {"cambiar la cantidad",
         [](ControladorTurnoCaja& c, QString clave) { return c.cambiarCantidad(clave, Json(5)); },
         {"5", "1"}},
        {"quitar", [](ControladorTurnoCaja& c, QString clave) { return c.quitarLinea(clave); }, {"1"}},
        {"cantidad cero quita", [](ControladorTurnoCaja& c, QString clave) { return c.cambiarCantidad(clave, 0); },
         {"1"}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        almacen->valores().clear();
        abrir();
        agregarFila(1);
        agregarFila(2);
        const QString clave = c().venta().clave(0);
        agregarFila(1);  // a scan adds one unit to that line meanwhile
        ASSERT_EQ(c().venta().lineas[0]["cantidad"], 2);
        auto edicion = caso.edicion;
        operar([this, edicion, clave] { return edicion(c(), clave); });
        std::vector<std::string> cantidades;
        const Json guardado = carritoGuardado();
        for (const auto& l : guardado["lineas"]) cantidades.push_back(l["cantidad"].dump());
        EXPECT_EQ(cantidades, caso.esperado);
        EXPECT_EQ(c().venta().lineas.size(), caso.esperado.size());
    }

    // A line that is gone: nothing changes and nothing is written.
    almacen->valores().clear();
    abrir();
    agregarFila(1);
    const QString clave = c().venta().clave(0);
    operar([this, clave] { return c().quitarLinea(clave); });
    agregarFila(2);
    const auto antes = almacen->valores();
    almacen->fallarEscrituras(1);  // a write would fail and show a notice
    operar([this, clave] { return c().cambiarCantidad(clave, Json(3)); });
    EXPECT_TRUE(c().mensaje().isEmpty());
    EXPECT_EQ(almacen->valores(), antes);
    EXPECT_EQ(c().venta().lineas.size(), 1u);
}

// --- Edits that would be lost -----------------------------------------------

TEST_F(FilasTurno, DisminuirDesdeUnoQuitaLaFila) {
    abrir();
    agregarFila(1);
    const QString id = c().venta().id;
    QTest::mouseClick(fila(0)->botonDisminuir(), Qt::LeftButton);
    ASSERT_TRUE(procesarHasta([&] { return !c().ocupado() && pantalla->filas().empty(); }));
    EXPECT_TRUE(c().venta().lineas.empty());
    EXPECT_EQ(c().venta().id, id);
    EXPECT_TRUE(carritoGuardado()["lineas"].empty());
}

TEST_F(FilasTurno, UnCambioFallidoNoDejaEnElCampoUnaCantidadNoAplicada) {
    abrir();
    agregarFila(1);
    agregarFila(1);
    // The keychain refuses the write: the shown sale stays as it was.
    almacen->fallarEscrituras(1);
    QTest::mouseClick(fila(0)->botonAumentar(), Qt::LeftButton);
    ASSERT_TRUE(procesarHasta([&] { return !c().ocupado(); }));
    girar();
    EXPECT_FALSE(c().mensaje().isEmpty());
    EXPECT_EQ(c().venta().lineas[0]["cantidad"], 2);
    EXPECT_EQ(guardada(0), "2");
    EXPECT_EQ(cantidad(0)->text(), QStringLiteral("2"));

    // Typed and sent with Enter, refused the same way: the field shows the
    // line's quantity again once it loses the focus.
    almacen->fallarEscrituras(1);
    escribirCantidad(0, QStringLiteral("9"));
    enter(0);
    pantalla->panelCatalogo()->campoBusqueda()->setFocus();
    girar();
    EXPECT_EQ(c().venta().lineas[0]["cantidad"], 2);
    EXPECT_EQ(cantidad(0)->text(), QStringLiteral("2"));
    EXPECT_FALSE(fila(0)->control()->error().has_value());
}

TEST_F(FilasTurno, LoEscritoCuandoLaPantallaSeBloqueaNoQuedaEnElCampo) {
    abrir();
    agregarFila(1);
    agregarFila(1);
    escribirCantidad(0, QStringLiteral("6"));
    // Another operation starts (a scan being resolved): the rows go read-only.
    auto compuerta = std::make_shared<Compartido<bool>>();
    c().lanzar([compuerta]() -> QCoro::Task<> { co_await compuerta->esperar(); });
    girar();
    EXPECT_FALSE(cantidad(0)->isEnabled());
    EXPECT_EQ(cantidad(0)->text(), QStringLiteral("2"));
    QTest::mouseClick(fila(0)->botonAumentar(), Qt::LeftButton);  // disabled: nothing happens
    compuerta->cumplir(true);
    ASSERT_TRUE(procesarHasta([&] { return !c().ocupado(); }));
    girar();
    EXPECT_TRUE(cantidad(0)->isEnabled());
    EXPECT_EQ(cantidad(0)->text(), QStringLiteral("2"));
    EXPECT_EQ(guardada(0), "2");
}

TEST_F(FilasTurno, ComaDecimalYClicFueraAplicanLaCantidad) {
    abrir();
    agregarFila(1);
    escribirCantidad(0, QStringLiteral("1,25"));
    enter(0);
    EXPECT_EQ(cantidad(0)->text(), QStringLiteral("1.25"));
    EXPECT_EQ(guardada(0), "1.25");
    // Whole quantities step by one; a decimal one only by typing.
    EXPECT_FALSE(fila(0)->botonAumentar()->isEnabled());

    escribirCantidad(0, QStringLiteral("2"));
    pantalla->panelCatalogo()->campoBusqueda()->setFocus();
    ASSERT_TRUE(procesarHasta([&] { return !c().ocupado() && c().venta().lineas[0]["cantidad"] == 2; }));
    girar();
    EXPECT_EQ(guardada(0), "2");
    EXPECT_TRUE(fila(0)->botonAumentar()->isEnabled());

    escribirCantidad(0, QStringLiteral("dos"));
    enter(0);
    EXPECT_EQ(fila(0)->control()->error(), std::optional<QString>(ControladorLineaCarrito::textoRevisar));
    EXPECT_EQ(guardada(0), "2");
}

}  // namespace
