// Fields of the screens' dialogs that open with a value (the guests of a
// table, a discount, a payment on account), at a wide and a narrow window:
// what the seller types right after opening replaces that value, and an
// amount reads with thousands while another field is being edited.
#include "dibujo_prueba.h"
#include "entorno_detalle.h"

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

class CamposConValor : public EntornoDetalle {
protected:
    void SetUp() override {
        EntornoDetalle::SetUp();
        restauranteBo->fijar(RestaurantePrueba::planoDemo(),
                             {pedidoPrueba("a-1", "Mesa 1",
                                           Json::array({lineaPedido("c-1", 1, "Menú", 10000, "entregado")}))});
    }
    std::shared_ptr<EnCurso<bool>> accion(const char* clave) {
        const QString k = QString::fromLatin1(clave);
        return lanzarTarea(c().operar([this, k] { return c().acciones(k); }));
    }
    // Like a person, into whatever has the focus.
    void teclear(const QString& texto) {
        for (QChar ch : texto) {
            reloj.avanzar(150ms);
            ASSERT_TRUE(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        }
        reloj.avanzar(1000ms);
        girar(1);
    }
    // The sale screen with one line and a 15 % discount, then "Descuento autorizado".
    std::function<void()> abrirDescuento() {
        abrir();
        instalarAcciones(c());
        agregarFila(1);
        esperar(c().carrito().cambiar(
            [](EstadoCarrito& e) { e.venta.descuento = Json{{"porcentaje", 15}, {"motivo", "Cumpleaños"}}; }));
        auto a = accion("descuento");
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Descuento autorizado")));
        return [this, a] {
            cancelar();
            EXPECT_TRUE(terminar(a));
            delete pantalla.data();
            girar();
        };
    }
    // A payment on account of Mesa 1 in cash: the form starts at what is pending.
    std::function<void()> abrirAbono() {
        servicioCuenta.emplace(api.get(), sesionConMedios());
        auto r = lanzarTarea(servicioCuenta->cobrarCuenta(raiz.get(), *restauranteBo->atencion("a-1")));
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
        elegirOpcion(QStringLiteral("Efectivo"));
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Cuenta · Mesa 1")));
        return [this, r] {
            cancelar();
            EXPECT_TRUE(terminar(r));
        };
    }
    // The plan, then a free table: "Comensales" starts at 1.
    std::function<void()> abrirMesa(QSize tamano) {
        abrirRestaurante(vistaSalon, tamano.width());
        raiz->resize(tamano);
        girar();
        auto* mesa = mesaLlamada(QStringLiteral("Mesa 3"));
        EXPECT_TRUE(mesa);
        if (mesa) mesa->click();
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Abrir Mesa 3")));
        return [this] {
            cancelar();
            EXPECT_FALSE(codigo(terminarAccion()).size());
            delete restaurante.data();
            girar();
        };
    }

    std::optional<RestaurantePOS> servicioCuenta;
};

}  // namespace

// Opening a table, reopening a discount, a payment on account: the value the
// field opens with is selected, so "2" typed at once gives 2, not 12 or 152.
TEST_F(CamposConValor, LoTecleadoAlAbrirReemplazaElValor) {
    struct Caso {
        const char* dialogo;
        const char* campo;
        const char* inicial;
        const char* tecleado;
    };
    const Caso casos[] = {
        {"Abrir Mesa 3", "campo-comensales", "1", "2"},
        {"Descuento autorizado", "campo-porcentaje", "15", "2"},
        {"Cuenta · Mesa 1", "campo-abono-consumo", "10000", "2000"},
    };
    for (const TamanoPrueba& t : tamanosPrueba) {
        SCOPED_TRACE(t.nombre);
        raiz->resize(t.tamano);
        girar();
        for (const Caso& caso : casos) {
            const QString dialogo = QString::fromUtf8(caso.dialogo);
            SCOPED_TRACE(caso.dialogo);
            std::function<void()> cerrar = dialogo == QLatin1String("Abrir Mesa 3")           ? abrirMesa(t.tamano)
                                           : dialogo == QLatin1String("Descuento autorizado") ? abrirDescuento()
                                                                                              : abrirAbono();
            auto* campo = campoDialogo(QString::fromLatin1(caso.campo));
            ASSERT_TRUE(campo);
            EXPECT_EQ(raiz->size(), t.tamano);
            EXPECT_TRUE(dibujo::sinCortes(raiz.get()));
            EXPECT_EQ(campo->texto(), QString::fromLatin1(caso.inicial));
            EXPECT_EQ(QApplication::focusWidget(), campo->editor());
            teclear(QString::fromLatin1(caso.tecleado));
            EXPECT_EQ(campo->texto(), QString::fromLatin1(caso.tecleado));
            cerrar();
        }
    }
}

// "$ 20000" in a field beside "$ 9.740" everywhere else: an amount field that
// is not being edited reads "20.000", and what is sent is still 20000.
TEST_F(CamposConValor, ImporteSinEditarSeLeeConMiles) {
    for (const TamanoPrueba& t : tamanosPrueba) {
        SCOPED_TRACE(t.nombre);
        raiz->resize(t.tamano);
        abrir();
        instalarAcciones(c());
        const std::size_t antes = jornadaBo->movimientos().size();
        auto a = accion("ingreso");
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Ingreso de efectivo")));
        auto* importe = campoDialogo(QStringLiteral("campo-importe"));
        ASSERT_TRUE(importe);
        teclear(QStringLiteral("20000"));
        EXPECT_EQ(importe->editor()->text(), QStringLiteral("20000")) << "while edited, the digits as typed";
        QTest::keyClick(importe->editor(), Qt::Key_Return);  // on to "Motivo"
        EXPECT_EQ(QApplication::focusWidget(), campoDialogo(QStringLiteral("campo-motivo"))->editor());
        EXPECT_EQ(importe->editor()->prefijo() + importe->editor()->text(), QStringLiteral("$ 20.000"));
        escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("Cambio para la caja"));
        principal();
        ASSERT_TRUE(terminar(a));
        ASSERT_EQ(jornadaBo->movimientos().size(), antes + 1);
        EXPECT_EQ(jornadaBo->movimientos().back()["importe"], 20000);
        delete pantalla.data();
        girar();

        // The payment on account opens on its pending amount; the tip field after it.
        auto cerrar = abrirAbono();
        auto* consumo = campoDialogo(QStringLiteral("campo-abono-consumo"));
        auto* propina = campoDialogo(QStringLiteral("campo-abono-propina"));
        ASSERT_TRUE(consumo && propina);
        EXPECT_EQ(consumo->editor()->text(), QStringLiteral("10000"));
        propina->editor()->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(consumo->editor()->text(), QStringLiteral("10.000"));
        EXPECT_EQ(consumo->texto(), QStringLiteral("10000"));
        EXPECT_EQ(propina->editor()->text(), QStringLiteral("0"));
        consumo->editor()->setFocus(Qt::BacktabFocusReason);
        EXPECT_EQ(consumo->editor()->text(), QStringLiteral("10000"));
        cerrar();
    }
}
