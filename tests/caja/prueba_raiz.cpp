// The root frame on the offscreen platform: the update overlay and notices.
#include "actualizacion/actualizaciones.h"
#include "red/api.h"
#include "caja/main.h"
#include "catalogo/sincronizacion_catalogo.h"
#include "nucleo/errores.h"
#include "apoyo_qt.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// Version state whose two flags a test sets by hand, so the overlay can be taken through its
// stages with no download or installer behind it.
class VersionManual : public VersionPOS {
public:
    VersionManual() : VersionPOS(_canal) {}
    // The flags change one after the other: going from (true, true) to (false, false) passes
    // through (false, true), so check the overlay after the call, when both are set.
    void poner(bool instalando, bool aplicando) {
        setInstalando(instalando);
        setAplicando(aplicando);
    }

private:
    CanalVersiones _canal;
};

// Plain pointers into one widget tree: campo and boton are children of raiz and are deleted with
// it.
struct Pantalla {
    QWidget* raiz;
    QLineEdit* campo;
    QPushButton* boton;
    int clics = 0;
};

// raiz leaves here without a parent, so the caller has to pass it on; the test does so with
// setInicio.
Pantalla pantalla() {
    Pantalla p{new QWidget, nullptr, nullptr};
    auto* d = new QVBoxLayout(p.raiz);
    p.campo = new QLineEdit(p.raiz);
    p.boton = new QPushButton(QStringLiteral("Cobrar"), p.raiz);
    d->addWidget(p.campo);
    d->addWidget(p.boton);
    return p;
}

TEST(Raiz, CapaDeActualizacionSigueElEstado) {
    // Declared before the frame, so the client and the version state are destroyed after it.
    ApiCaja api;
    VersionManual version;
    QuindoraCaja raiz(api, &version);
    auto p = pantalla();
    int clics = 0;
    QObject::connect(p.boton, &QPushButton::clicked, [&] { ++clics; });
    raiz.setInicio(p.raiz);
    raiz.resize(1080, 700);
    raiz.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&raiz));

    EXPECT_EQ(raiz.capa()->texto(), QString()) << "sin actualización no hay barra";

    version.poner(true, false);
    EXPECT_EQ(raiz.capa()->texto(), QStringLiteral("Descargando actualización…"));
    p.campo->setFocus();
    QTest::keyClicks(p.campo, "123");
    QTest::mouseClick(p.boton, Qt::LeftButton);
    EXPECT_EQ(p.campo->text(), QStringLiteral("123")) << "durante la descarga se sigue trabajando";
    EXPECT_EQ(clics, 1);

    version.poner(true, true);
    EXPECT_EQ(raiz.capa()->texto(), QStringLiteral("Instalando actualización…"));
    EXPECT_TRUE(raiz.capa()->bloqueando());
    QTest::keyClicks(p.campo, "45");
    QTest::mouseClick(p.boton, Qt::LeftButton);
    // Space presses a button from the keyboard, so clics staying at 1 covers the key as well as
    // the mouse.
    QTest::keyClick(p.boton, Qt::Key_Space);
    EXPECT_EQ(p.campo->text(), QStringLiteral("123")) << "mientras corre el instalador nada llega a la pantalla";
    EXPECT_EQ(clics, 1);
    EXPECT_FALSE(p.campo->hasFocus());

    version.poner(false, false);
    EXPECT_EQ(raiz.capa()->texto(), QString());
    // The blocking stage took the focus from the field, so the test gives it back before typing.
    p.campo->setFocus();
    QTest::keyClicks(p.campo, "6");
    // If the blocked 45 had been queued, the field would read 123456 here; 1236 shows those keys
    // were dropped, not delayed.
    EXPECT_EQ(p.campo->text(), QStringLiteral("1236"));
}

TEST(Raiz, SinEstadoDeVersionNoHayCapa) {
    ApiCaja api;
    QuindoraCaja raiz(api, nullptr);
    EXPECT_EQ(raiz.capa(), nullptr);
}

TEST(Raiz, AvisosDuranSuTiempoYElAvisoDeVersionEsperaAlCuadro) {
    // The clock comes before the window, which deletes its child notices on destruction, so the
    // clock outlives them.
    RelojPrueba reloj;
    QWidget ventana;
    ventana.resize(800, 600);
    auto* avisos = new AvisosPOS(&ventana, reloj);
    ventana.show();
    avisos->mostrar(QStringLiteral("Venta V-12 registrada."), 4s);
    EXPECT_EQ(avisos->textoVisible(), QStringLiteral("Venta V-12 registrada."));
    // The end of the period is exclusive: a 4 s notice is still up at 3999 ms and gone at 4000 ms.
    reloj.avanzar(3999ms);
    EXPECT_FALSE(avisos->textoVisible().isEmpty());
    reloj.avanzar(1ms);
    EXPECT_TRUE(avisos->textoVisible().isEmpty());

    ApiCaja api;
    QuindoraCaja raiz(api, nullptr);
    raiz.show();
    avisarActualizacion(raiz.mensajes());
    EXPECT_TRUE(raiz.mensajes()->textoVisible().isEmpty()) << "no antes del siguiente cuadro";
    // The notice is put up from the event loop, so the loop has to run before the text can be
    // read.
    ASSERT_TRUE(procesarHasta([&] { return !raiz.mensajes()->textoVisible().isEmpty(); }));
    EXPECT_EQ(raiz.mensajes()->textoVisible(), QStringLiteral("Hay una actualización disponible en Más acciones (⋮)."));

    // Without a notice host the notice is skipped silently.
    QPointer<AvisosPOS> perdido;
    {
        // The inner scope destroys the window, and the notice host as its child, while the notice
        // is still pending.
        QWidget otra;
        perdido = new AvisosPOS(&otra);
        avisarActualizacion(perdido);
    }
    // Runs the loop long enough for the pending notice to come due with its host already deleted.
    procesar(50ms);
    EXPECT_TRUE(perdido.isNull());
}

TEST(Raiz, EntradaArmaLaVentana) {
    QMainWindow ventana;
    quindora::main(ventana, [](QuindoraCaja&) { return new QLineEdit; });
    // The update state sits at the root, above the frame, with the installed version.
    auto* instalada = qobject_cast<VersionInstalada*>(ventana.centralWidget());
    ASSERT_NE(instalada, nullptr);
    auto* raiz = qobject_cast<QuindoraCaja*>(instalada->hijo());
    ASSERT_NE(raiz, nullptr);
    EXPECT_EQ(VersionInstalada::de(raiz->inicio()), &instalada->version());
    EXPECT_EQ(instalada->version().version(), QCoreApplication::applicationVersion());
    // No update site here: the first check fails silently, with no notice.
    EXPECT_TRUE(instalada->version().consultando()) << "the check started without waiting";
    ASSERT_TRUE(procesarHasta([&] { return !instalada->version().consultando(); }));
    EXPECT_EQ(instalada->version().estado(), EstadoVersion::vigente);
    // A notice would appear a turn of the loop after the check ends, so looking at once would
    // prove nothing.
    procesar(50ms);
    EXPECT_TRUE(raiz->mensajes()->textoVisible().isEmpty());
    EXPECT_EQ(ventana.windowTitle(), QStringLiteral("Quindora POS"));
    EXPECT_EQ(raiz->locale(), QLocale(QLocale::Spanish, QLocale::Chile));
    EXPECT_NE(qobject_cast<QLineEdit*>(raiz->inicio()), nullptr);
    EXPECT_NE(raiz->capa(), nullptr);
    EXPECT_TRUE(raiz->api().base().toString().endsWith(QStringLiteral("/pos/")));
    // The root hands its client the catalog synchronisation; nothing it does
    // gives any other client one.
    EXPECT_NE(dynamic_cast<SincronizacionCatalogo*>(&raiz->api().catalogo()), nullptr);
    ApiCaja otro;
    EXPECT_THROW(otro.catalogo(), ErrorEstado);

    // Qt's own texts speak Spanish: a text field's context menu and the
    // standard dialog buttons.
    EXPECT_TRUE(instalarTraduccionesQt());
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Copiar"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    QLineEdit campo;
    // The caller owns the menu that createStandardContextMenu returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(campo.createStandardContextMenu());
    QStringList textos;
    // A menu text may carry its shortcut after a tab, as in "&Copy\tCtrl+C"; the part before the
    // tab is kept for the comparison.
    for (QAction* accion : menu->actions()) textos << accion->text().section(QLatin1Char('\t'), 0, 0);
    EXPECT_TRUE(textos.contains(QStringLiteral("&Pegar"))) << textos.join(QLatin1Char('|')).toStdString();
}

}  // namespace
