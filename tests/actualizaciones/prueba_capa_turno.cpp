// While the installer runs, the real sale screen under the update overlay
// gets no key: not its function keys, not a scanner read, although it
// installs its own application filter after the overlay.
#include "entorno_turno.h"

#include "actualizacion/actualizaciones.h"
#include "caja/main.h"
#include "plataforma_prueba.h"
#include "rutas_versiones.h"

#include <QAction>
#include <QMenu>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

class VersionManual : public VersionPOS {
public:
    explicit VersionManual(CanalVersiones& canal) : VersionPOS(canal) {}
    void poner(bool instalando, bool aplicando) {
        setInstalando(instalando);
        setAplicando(aplicando);
    }
};

// Takes every key it sees: a filter installed after the installer started.
class Gloton : public QObject {
public:
    int teclas = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        ++teclas;
        return true;
    }
};

class CapaSobreVenta : public EntornoTurno {
protected:
    void tecla(int t) {
        QWidget* destino = QApplication::focusWidget();
        QTest::keyClick(destino ? destino : pantalla.data(), Qt::Key(t));
    }
    void escanear(const QString& codigo) {
        QTest::keyClick(pantalla, Qt::Key_F12);
        QTest::keyClicks(pantalla, codigo);
        QTest::keyClick(pantalla, Qt::Key_Return);
    }

    CanalVersiones canal;
    VersionManual version{canal};
};

TEST_F(CapaSobreVenta, ElInstaladorBloqueaTeclasYLecturas) {
    // The overlay exists before the sale screen, as in the app.
    auto* capa = new CapaActualizacion(raiz.get(), version);
    abrir();
    agregarFila(1);
    ASSERT_EQ(c().venta().lineas.size(), 1u);

    version.poner(true, true);
    EXPECT_TRUE(capa->bloqueando());
    pantalla->setFocus();
    tecla(Qt::Key_F4);
    QTest::keyClick(pantalla->window()->windowHandle(), Qt::Key_F4);
    tecla(Qt::Key_F6);
    escanear(QStringLiteral("7800000000035"));
    girar();
    EXPECT_EQ(cobros, 0) << "F4 must not pay under the overlay";
    EXPECT_TRUE(acciones.empty());
    EXPECT_TRUE(codigosPedidos().empty()) << "a scanner read must not reach the sale";
    EXPECT_EQ(c().venta().lineas.size(), 1u);

    // A filter installed while the installer runs comes after the block once the loop turns.
    Gloton gloton;
    qApp->installEventFilter(&gloton);
    girar();
    tecla(Qt::Key_F4);
    EXPECT_EQ(gloton.teclas, 0);
    EXPECT_EQ(cobros, 0);
    qApp->removeEventFilter(&gloton);

    // The installer ended: the screen answers again.
    version.poner(false, false);
    pantalla->setFocus();
    tecla(Qt::Key_F4);
    EXPECT_EQ(cobros, 1);
    escanear(QStringLiteral("7800000000035"));
    ASSERT_TRUE(esperarLecturas());
    EXPECT_EQ(c().venta().lineas.size(), 2u);
}

TEST_F(CapaSobreVenta, DuranteLaDescargaSeSigueVendiendo) {
    new CapaActualizacion(raiz.get(), version);
    abrir();
    agregarFila(1);
    version.poner(true, false);
    pantalla->setFocus();
    escanear(QStringLiteral("7800000000035"));
    ASSERT_TRUE(esperarLecturas());
    EXPECT_EQ(c().venta().lineas.size(), 2u);
    pantalla->setFocus();
    tecla(Qt::Key_F4);
    EXPECT_EQ(cobros, 1);
}

// The sale screen's bar offers the update only while the cart is empty.
TEST_F(CapaSobreVenta, LaEntradaDelMenuSigueAlCarrito) {
    auto sitio = VersionesPrueba::instalar(bo);
    sitio->publicar("9.0.0");
    PlataformaPrueba plataforma;
    OpcionesVersiones o;
    o.hostVersiones = o.hostDescargas = QStringLiteral("127.0.0.1:%1").arg(bo.puerto());
    o.autoridadesExtra = autoridadDe(bo);
    o.plataforma = &plataforma;
    o.reloj = &reloj;
    CanalVersiones conSitio(o);
    VersionPOS disponible(conSitio);
    esperar(disponible.revisar());
    ASSERT_EQ(disponible.estado(), EstadoVersion::disponible);

    abrir();
    pantalla->barra()->setVersion(&disponible);
    auto entrada = [&] {
        std::unique_ptr<QMenu> menu(pantalla->barra()->construirMenu());
        auto* accion = menu->findChild<QAction*>(QStringLiteral("accionActualizacion"));
        return accion ? std::make_pair(accion->text(), accion->isEnabled()) : std::make_pair(QString(), false);
    };
    EXPECT_EQ(entrada(), std::make_pair(QStringLiteral("Instalar actualización"), true));
    agregarFila(1);
    girar();
    EXPECT_EQ(entrada(), std::make_pair(QStringLiteral("Actualiza cuando la caja esté libre"), false));
}

}  // namespace
