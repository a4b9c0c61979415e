// What the seller sees of the sale screen's dialogs, at a wide and a narrow
// window: list dialogs show every row whole, form dialogs take what is typed
// right after they open, and row texts are not cut through a glyph.
#include "dibujo_prueba.h"
#include "entorno_jornada.h"
#include "respuestas_ilegibles.h"

#include "cobro/suspendidas.h"
#include "cobro/suspendidas_vista.h"
#include "rutas_factura.h"
#include "turno/atenciones_salon.h"
#include "turno/pendientes_venta.h"
#include "venta/linea_carrito.h"

#include <QScrollArea>
#include <QTabBar>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

QRect rectEn(const QWidget* w, const QWidget* destino) { return QRect(w->mapTo(destino, QPoint(0, 0)), w->size()); }

// Every row lies whole inside the viewport of its scrolled list, is at least
// `alto` high, and every text in it stands whole inside the row.
void filasEnteras(const QList<QPushButton*>& filas, int alto) {
    ASSERT_FALSE(filas.isEmpty());
    auto* area = qobject_cast<QScrollArea*>(filas.front()->parentWidget()->parentWidget()->parentWidget());
    ASSERT_TRUE(area);
    const QWidget* vista = area->viewport();
    for (int i = 0; i < filas.size(); ++i) {
        SCOPED_TRACE(i);
        QPushButton* fila = filas[i];
        EXPECT_GE(fila->height(), alto);
        EXPECT_TRUE(vista->rect().contains(rectEn(fila, vista))) << "row cut by its viewport";
        for (QLabel* l : fila->findChildren<QLabel*>()) {
            if (!l->isVisibleTo(fila) || l->text().isEmpty()) continue;
            EXPECT_TRUE(fila->rect().contains(rectEn(l, fila))) << l->text().toStdString();
            EXPECT_GE(l->height(), l->sizeHint().height()) << "text cut: " << l->text().toStdString();
        }
    }
}

Json atencion(int n) {
    return {{"nombre", "Clienta " + std::to_string(n)}, {"servicio", "Corte y peinado " + std::to_string(n)},
            {"precio", 15000}, {"citaId", "cita-" + std::to_string(n)},
            {"id", "pres-servicio-" + std::to_string(n)}, {"versionProducto", 1}};
}

Json borrador(int n) {
    const std::string id = "b-" + std::to_string(n);
    return {{"id", id},
            {"turnoId", "t-1"},
            {"lineas", Json::array({Json{{"presentacionId", "pres-1"}, {"precioUnitario", 1990},
                                         {"versionProducto", 1}, {"cantidad", n}}})},
            {"referencia", "Mesa " + std::to_string(n)},
            {"etiquetas", Json::array({"Café americano · Chico"})}};
}

class Disposicion : public EntornoJornada {
protected:
    void SetUp() override {
        EntornoJornada::SetUp();
        facturas = rutasFactura(bo);
    }
    TurnoCaja& abrirCon(const TamanoPrueba& t, Json sesion = sesionPrueba()) {
        raiz->resize(t.tamano);
        auto& pantallaAbierta = abrir(std::move(sesion));
        instalarAcciones(pantallaAbierta.controlador());
        girar();
        return pantallaAbierta;
    }
    std::shared_ptr<EnCurso<bool>> accion(const char* clave) {
        const QString k = QString::fromLatin1(clave);
        return lanzarTarea(c().operar([this, k] { return c().acciones(k); }));
    }
    template <class Vista>
    Vista* vista() const {
        auto* r = navegador->superior();
        return r ? qobject_cast<Vista*>(r->contenido()) : nullptr;
    }
    void cerrar(const std::shared_ptr<EnCurso<bool>>& a) {
        cancelar();
        ASSERT_TRUE(terminar(a));
    }

    std::shared_ptr<FacturasPrueba> facturas;
};

}  // namespace

// A list of four shows its four rows whole, the pager under the last one.
TEST_F(Disposicion, ListasDeCuatroMuestranSusFilasEnteras) {
    for (int i = 1; i <= 4; ++i) negocio->guardarBorrador("b-" + std::to_string(i), borrador(i));
    facturas->atenciones({atencion(1), atencion(2), atencion(3), atencion(4)});
    for (const TamanoPrueba& t : tamanosPrueba) {
        SCOPED_TRACE(t.nombre);
        {
            SCOPED_TRACE("Ventas suspendidas");
            abrirCon(t);
            auto a = accion("retomar");
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Ventas suspendidas")));
            ASSERT_TRUE(procesarHasta([&] {
                auto* v = vista<VistaSuspendidas>();
                return v && v->filas().size() == 4 && !v->controlador()->cargando();
            }));
            girar();
            auto* v = vista<VistaSuspendidas>();
            filasEnteras(v->filas(), 64);
            EXPECT_TRUE(dibujo::sinCortes(raiz.get()));
            EXPECT_GE(rectEn(v->botonAnterior(), modal()).top(), rectEn(v->filas().back(), modal()).bottom())
                << "the pager stands under the last row";
            if (QString(t.nombre) == QLatin1String("ancha")) capturar(QStringLiteral("ventas-suspendidas"));
            cerrar(a);
        }
        {
            SCOPED_TRACE("Atenciones del salón");
            Json s = sesionPrueba();
            s["belleza"] = true;
            s["punto"] = "Salón · Providencia";
            abrirCon(t, s);
            auto a = accion("atenciones-salon");
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Atenciones del salón")));
            ASSERT_TRUE(procesarHasta([&] {
                auto* v = vista<VistaSalon>();
                return v && v->filas().size() == 4 && !v->controlador().cargando();
            }));
            girar();
            auto* v = vista<VistaSalon>();
            filasEnteras(v->filas(), 64);
            EXPECT_TRUE(dibujo::sinCortes(raiz.get()));
            EXPECT_GE(rectEn(v->botonAnterior(), modal()).top(), rectEn(v->filas().back(), modal()).bottom());
            cerrar(a);
        }
        {
            SCOPED_TRACE("Pendientes del turno");
            abrirCon(t);
            auto a = accion("pendientes");
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Pendientes del turno")));
            auto* v = vista<VistaPendientes>();
            ASSERT_TRUE(v);
            EXPECT_TRUE(dibujo::sinCortes(raiz.get()));
            for (QPushButton* fila : {v->filaCobros(), v->filaFacturas()}) {
                SCOPED_TRACE(fila->accessibleName().toStdString());
                EXPECT_GE(fila->height(), 64);
                for (QLabel* l : fila->findChildren<QLabel*>()) {
                    if (l->text().isEmpty()) continue;
                    EXPECT_TRUE(fila->rect().contains(rectEn(l, fila))) << l->text().toStdString();
                    EXPECT_GE(l->height(), l->sizeHint().height()) << "text cut: " << l->text().toStdString();
                }
            }
            cerrar(a);
        }
    }
}

// Every form dialog of the sale screen puts the focus in its first field, so
// what is typed right after opening lands there.
TEST_F(Disposicion, DialogosDeFormularioEnfocanSuPrimerCampo) {
    struct Caso {
        const char* accion;
        const char* titulo;
        const char* campo;  // key of the first field
    };
    const Caso casos[] = {
        {"descuento", "Descuento autorizado", "campo-porcentaje"},
        {"suspender", "Suspender venta", "campo-referencia"},
        {"ingreso", "Ingreso de efectivo", "campo-importe"},
        {"retiro", "Retiro de efectivo", "campo-importe"},
    };
    for (const TamanoPrueba& t : tamanosPrueba) {
        SCOPED_TRACE(t.nombre);
        abrirCon(t);
        agregarFila(1);
        for (const Caso& caso : casos) {
            SCOPED_TRACE(caso.titulo);
            auto a = accion(caso.accion);
            ASSERT_TRUE(esperarDialogo(QString::fromUtf8(caso.titulo)));
            auto* primero = campoDialogo(QString::fromLatin1(caso.campo));
            ASSERT_TRUE(primero);
            EXPECT_EQ(QApplication::focusWidget(), primero->editor());
            EXPECT_EQ(modal()->primerCampo(), primero->editor());
            EXPECT_TRUE(dibujo::sinCortes(raiz.get()));
            cerrar(a);
        }
    }
}

// The question about a withdrawal whose answer was lost reads its amount
// whole, wide and narrow: the paragraph wraps, never between "$" and its
// figures.
TEST_F(Disposicion, PreguntaDeRecuperacionLeeSuImporteEntero) {
    for (const TamanoPrueba& t : tamanosPrueba) {
        SCOPED_TRACE(t.nombre);
        abrirCon(t);
        perderRespuestas(bo, "/pos/movimientos");
        auto perdida = accion("retiro");
        llenarMovimiento(QStringLiteral("1234567"), QStringLiteral("Pago proveedor"));
        ASSERT_TRUE(terminar(perdida));
        bo.quitarFallos();
        auto otra = accion("retiro");
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
        EXPECT_TRUE(dibujo::sinCortes(raiz.get(), dibujo::Botones::Abreviables));
        principal();
        ASSERT_TRUE(terminar(otra));
    }
}

// "10" typed right after the discount dialog opens is in its field; the
// render is kept for whoever reviews the dialog.
TEST_F(Disposicion, DescuentoTecleadoAlAbrir) {
    abrirCon(tamanosPrueba[0]);
    agregarFila(1);
    auto a = accion("descuento");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Descuento autorizado")));
    ASSERT_TRUE(QApplication::focusWidget());
    for (QChar ch : QStringLiteral("10")) {
        reloj.avanzar(150ms);  // a person types
        QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
    }
    girar();
    EXPECT_EQ(campoDialogo(QStringLiteral("campo-porcentaje"))->texto(), QStringLiteral("10"));
    capturar(QStringLiteral("descuento-10"));
    cerrar(a);
}

// A notice that arrives while a dialog is open ("Copia enviada a …" from the
// shift's sales) is drawn whole above that dialog and its barrier, and goes
// back to the sale screen when the dialog closes.
TEST_F(Disposicion, AvisoLlegadoConDialogoAbiertoQuedaEncima) {
    // At 1024 the dialog's frame also overlaps the notice's place.
    for (const TamanoPrueba& t : {tamanosPrueba[0], TamanoPrueba{"media", QSize(1024, 768)}}) {
        SCOPED_TRACE(t.nombre);
        abrirCon(t);
        c().setMensaje(QString());
        auto a = accion("ventas");
        ASSERT_TRUE(procesarHasta([&] { return titulo().startsWith(QStringLiteral("Ventas del turno")); }));
        c().setMensaje(QStringLiteral("Copia enviada a Cocina."));
        girar();
        QWidget* aviso = pantalla->estado()->aviso();
        ASSERT_TRUE(aviso->isVisible());
        // Nothing above it: not the dialog, not the barrier that dims the screen.
        const QRect zona = rectEn(aviso, raiz.get()).adjusted(4, 4, -4, -4);  // inside the shadow
        for (const QPoint p : {zona.topLeft(), zona.topRight(), zona.bottomLeft(), zona.bottomRight(), zona.center()}) {
            QWidget* arriba = raiz->childAt(p);
            EXPECT_TRUE(arriba == aviso || aviso->isAncestorOf(arriba))
                << p.x() << "," << p.y() << " shows " << (arriba ? arriba->metaObject()->className() : "nothing");
        }
        cerrar(a);
        girar();
        EXPECT_TRUE(pantalla->isAncestorOf(aviso));
        EXPECT_TRUE(aviso->isVisible());
        EXPECT_EQ(pantalla->estado()->mensaje(), QStringLiteral("Copia enviada a Cocina."));
    }
}

// The pay button's label stands clear of its payments icon: at least 6 px of
// bare button between the icon's ink and the first letter's.
TEST_F(Disposicion, CobrarSeparadoDeSuIcono) {
    abrirCon(tamanosPrueba[0]);
    agregarFila(1);
    girar();
    QPushButton* cobrar = pantalla->botonCobrar();
    ASSERT_EQ(cobrar->text(), QStringLiteral("Cobrar"));
    ASSERT_TRUE(cobrar->isEnabled());
    ASSERT_FALSE(cobrar->icon().isNull());
    const QImage imagen = cobrar->grab().toImage();
    // Runs of columns holding light ink (on the filled button's dark fill).
    std::vector<std::pair<int, int>> tramos;
    for (int x = 0; x < imagen.width(); ++x) {
        bool tinta = false;
        for (int y = imagen.height() / 4; y < imagen.height() * 3 / 4 && !tinta; ++y)
            tinta = qGray(imagen.pixel(x, y)) > 180;
        if (!tinta) continue;
        if (!tramos.empty() && tramos.back().second == x - 1)
            tramos.back().second = x;
        else
            tramos.emplace_back(x, x);
    }
    ASSERT_GE(tramos.size(), 2u);
    EXPECT_GE(tramos[0].second - tramos[0].first, 12) << "the first run is the icon";
    EXPECT_GE(tramos[1].first - tramos[0].second - 1, 6) << "icon ends at " << tramos[0].second
                                                         << ", label starts at " << tramos[1].first;
}

// A notice over the sale screen ("Cobra o suspende la venta actual.", from
// resuming with a cart that has lines) never covers the first cart row; the
// rows go back up when it closes.
TEST_F(Disposicion, AvisoNoCubreLaPrimeraFilaDelCarrito) {
    for (const TamanoPrueba& t : tamanosPrueba) {
        SCOPED_TRACE(t.nombre);
        auto& turno = abrirCon(t);
        agregarFila(1);
        agregarFila(2);
        if (!turno.secciones()->isHidden()) turno.secciones()->setCurrentIndex(1);  // the "Venta actual" tab
        girar();
        ASSERT_EQ(turno.filas().size(), 2u);
        LineaCarritoPOS* primera = turno.filas()[0];
        ASSERT_TRUE(primera->isVisible());
        const int arribaSinAviso = rectEn(primera, raiz.get()).top();

        auto r = accion("retomar");
        ASSERT_TRUE(terminar(r));
        ASSERT_EQ(c().mensaje(), QStringLiteral("Cobra o suspende la venta actual."));
        girar();
        QWidget* aviso = turno.estado()->aviso();
        ASSERT_TRUE(aviso && aviso->isVisible());
        const QRect rAviso = rectEn(aviso, raiz.get());
        const QRect rFila = rectEn(primera, raiz.get());
        EXPECT_FALSE(rAviso.intersects(rFila)) << "notice " << rAviso.top() << "-" << rAviso.bottom() << ", row "
                                               << rFila.top() << "-" << rFila.bottom();
        // The row stays where the cart shows it, not scrolled away.
        auto* lista = turno.findChild<QScrollArea*>(QStringLiteral("lineas-carrito"));
        ASSERT_TRUE(lista);
        EXPECT_TRUE(rectEn(lista->viewport(), raiz.get()).contains(rFila)) << "row outside the cart's viewport";
        if (QString(t.nombre) == QLatin1String("ancha")) capturar(QStringLiteral("aviso-sobre-carrito"));
        EXPECT_TRUE(dibujo::sinCortes(raiz.get())) << "the cart under the notice";

        c().cerrarAviso();
        girar();
        EXPECT_FALSE(aviso->isVisible());
        EXPECT_EQ(rectEn(primera, raiz.get()).top(), arribaSinAviso) << "rows back in place";
    }
}
