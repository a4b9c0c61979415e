// Installing an update with the recording operating system: each program's
// arguments, every answer, the kept package, the flags; the menu entry, the
// top bar and the root frame.
#include "entorno_versiones.h"

#include "red/api.h"
#include "caja/main.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QVBoxLayout>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

const QString enCasa = QStringLiteral("/Users/ana/Applications/Quindora POS.app");
const QString textoFallo = QStringLiteral("No se pudo instalar la actualización. Inténtalo de nuevo.");
const QString textoLibre = QStringLiteral("Retoma la actualización cuando la caja esté libre.");

class Instalacion : public SitioVersiones {
protected:
    void SetUp() override {
        SitioVersiones::SetUp();
        // Newer than the running 1.9.9 only when the parts are compared as numbers: 10 is above 9,
        // while as text "1.10.0" sorts before "1.9.9".
        sitio->publicar("1.10.0");
        canal = std::make_unique<CanalVersiones>(opciones());
        version = std::make_unique<VersionPOS>(*canal);
        version->iniciar();
        ASSERT_TRUE(procesarHasta([&] { return version->estado() == EstadoVersion::disponible; }));
        plataforma.llamadas.clear();
    }

    // Runs one install to its end and hands back its message, or nullopt when there is none. Both
    // flags must be down again whatever the outcome, so each test that goes through here checks
    // that too.
    std::optional<QString> instalar(std::function<bool()> puede = [] { return true; }) {
        auto r = esperar(version->instalar(std::move(puede)));
        EXPECT_FALSE(version->instalando());
        EXPECT_FALSE(version->aplicando());
        return r;
    }

    QString paquete() const { return canal->paquete().value_or(QString()); }

    // Declared before version, which is built on it: members are destroyed in reverse order, so
    // the channel outlives its user.
    std::unique_ptr<CanalVersiones> canal;
    std::unique_ptr<VersionPOS> version;
};

TEST_F(Instalacion, EnElLugarAbreLaNuevaCopiaYTermina) {
    // Overwritten at each question, so what remains is the flag's value at the last one, asked
    // just before the installer; it must still be false there.
    bool aplicandoAlInstalar = false;
    auto puede = [&] {
        aplicandoAlInstalar = version->aplicando();
        return true;
    };
    // The gate holds the installer call open, which gives the test a point in the middle of the
    // install to look at the flags.
    plataforma.compuertaInstalador = std::make_shared<Compartido<bool>>();
    bool listo = false;
    // The outer optional is filled when the coroutine ends; the inner one is the message, which
    // may itself be absent.
    std::optional<std::optional<QString>> r;
    // The pointers and the callback go in as parameters because those are copied into the
    // coroutine's frame. Captures would live in the lambda object, a temporary that is gone after
    // this statement, while the coroutine is still suspended.
    auto tarea = [](VersionPOS* v, std::function<bool()> p, std::optional<std::optional<QString>>* r,
                    bool* listo) -> QCoro::Task<> {
        r->emplace(co_await v->instalar(std::move(p)));
        *listo = true;
    }(version.get(), puede, &r, &listo);
    // Call 0 unpacks with ditto and call 1 is the installer, now waiting at the gate.
    ASSERT_TRUE(procesarHasta([&] { return plataforma.llamadas.size() == 2; }));
    EXPECT_TRUE(version->instalando());
    EXPECT_TRUE(version->aplicando()) << "the installer runs";
    EXPECT_FALSE(aplicandoAlInstalar) << "asked again before the installer";
    const QString pkg = plataforma.llamadas[1][2];
    const QString carpeta = QFileInfo(pkg).path();
    EXPECT_EQ(plataforma.llamadas[1],
              (QStringList{QStringLiteral("/usr/sbin/installer"), QStringLiteral("-pkg"), pkg,
                           QStringLiteral("-target"), QStringLiteral("CurrentUserHomeDirectory")}));
    EXPECT_EQ(QFileInfo(pkg).fileName(), QStringLiteral("Quindora-POS-Mac-arm64.pkg"));
    plataforma.compuertaInstalador->cumplir(true);
    ASSERT_TRUE(procesarHasta([&] { return listo; }));
    ASSERT_EQ(plataforma.llamadas.size(), 3u);
    // -n starts a second instance: this process is still running, and a plain open would only
    // bring it to the front.
    EXPECT_EQ(plataforma.llamadas[2], (QStringList{QStringLiteral("/usr/bin/open"), QStringLiteral("-n"), enCasa}));
    EXPECT_EQ(plataforma.salidas, std::vector<int>{0});
    EXPECT_FALSE(QFileInfo::exists(carpeta)) << "the package's folder goes after an in-place install";
    EXPECT_FALSE(version->instalando());
    EXPECT_FALSE(version->aplicando());
}

TEST_F(Instalacion, CadaSalida) {
    // One outcome: where the program runs from, its HOME (nullopt when unset), the exit status of
    // the programs that fail, then the expected calls, message and whether the package stays. A
    // program missing from estados is expected to succeed.
    struct Caso {
        const char* nombre;
        QString ejecutable;
        std::optional<QString> home;
        std::map<QString, int> estados;
        std::vector<QString> programas;
        std::optional<QString> mensaje;
        bool conservaPaquete;
    };
    const QString installer = QStringLiteral("/usr/sbin/installer"), open = QStringLiteral("/usr/bin/open"),
                  ditto = QStringLiteral("/usr/bin/ditto");
    const QString exeCasa = enCasa + QStringLiteral("/Contents/MacOS/Quindora POS");
    const QString exeSistema = QStringLiteral("/Applications/Quindora POS.app/Contents/MacOS/Quindora POS");
    // The place decides the route. A bundle in the user's Applications folder goes through
    // installer; the system folder, or no HOME to compare with, hands the package to open. A
    // failed installer falls back to the same handover, and only when that fails too is the
    // failure text given. In the first row the install itself worked and just the reopening
    // failed, so the message says so and the package goes; the other rows keep it for another try.
    const Caso casos[] = {
        {"instalada, no se pudo reabrir", exeCasa, QStringLiteral("/Users/ana"), {{open, 1}},
         {ditto, installer, open}, QStringLiteral("Actualización instalada. Vuelve a abrir Quindora POS."), false},
        {"el instalador falla: al del sistema", exeCasa, QStringLiteral("/Users/ana"), {{installer, 1}},
         {ditto, installer, open}, QStringLiteral("Continúa la instalación en el sistema."), true},
        {"Aplicaciones del sistema: al del sistema", exeSistema, QStringLiteral("/Users/ana"), {},
         {ditto, open}, QStringLiteral("Continúa la instalación en el sistema."), true},
        {"sin HOME: al del sistema", exeCasa, std::nullopt, {}, {ditto, open},
         QStringLiteral("Continúa la instalación en el sistema."), true},
        {"nada se pudo abrir", exeSistema, QStringLiteral("/Users/ana"), {{open, 1}}, {ditto, open}, textoFallo,
         true},
        {"ni el instalador ni open", exeCasa, QStringLiteral("/Users/ana"), {{installer, 1}, {open, -1}},
         {ditto, installer, open}, textoFallo, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A fresh download each time: the state goes back to "disponible".
        canal = std::make_unique<CanalVersiones>(opciones());
        version = std::make_unique<VersionPOS>(*canal);
        esperar(version->revisar());
        ASSERT_EQ(version->estado(), EstadoVersion::disponible);
        plataforma.llamadas.clear();
        plataforma.rutaEjecutable = c.ejecutable;
        plataforma.valorHome = c.home;
        plataforma.estados = c.estados;
        EXPECT_EQ(instalar(), c.mensaje);
        EXPECT_EQ(plataforma.programas(), c.programas);
        // The app stays open in each of these cases, since no new copy was started.
        EXPECT_TRUE(plataforma.salidas.empty());
        // A two-element open call is the handover {open, package}; reopening has three, {open, -n,
        // bundle}, so the first row skips this check. Element 4 of the ditto call is the folder it
        // unpacked into, and the package handed over must be the one in there.
        if (c.programas.back() == open && c.programas.size() >= 2 && plataforma.llamadas.back().size() == 2)
            EXPECT_EQ(plataforma.llamadas.back()[1], plataforma.llamadas[0][4] +
                                                           QStringLiteral("/Quindora-POS-Mac-arm64.pkg"));
        EXPECT_EQ(canal->tienePaquete(), c.conservaPaquete);
        // The state is descargada even in the first row, where the package is gone, so the state
        // alone does not tell whether one is kept.
        EXPECT_EQ(version->estado(), EstadoVersion::descargada);
    }
}

TEST_F(Instalacion, CajaOcupadaConservaElPaqueteYNoVuelveADescargar) {
    // Not free from the start: nothing is downloaded.
    EXPECT_EQ(instalar([] { return false; }), textoLibre);
    EXPECT_EQ(pedidosArchivo(), 0u);
    EXPECT_TRUE(plataforma.llamadas.empty());

    // Busy once the download ended.
    int preguntas = 0;
    // True to the first question and false to the second: the download goes ahead and the install
    // stops right after it.
    EXPECT_EQ(instalar([&] { return ++preguntas == 1; }), textoLibre);
    EXPECT_EQ(preguntas, 2);
    EXPECT_EQ(version->estado(), EstadoVersion::descargada);
    EXPECT_EQ(pedidosArchivo(), 1u);
    ASSERT_TRUE(canal->tienePaquete());
    const QString pkg = paquete();

    // The next try skips the download.
    plataforma.llamadas.clear();
    const auto manifiestos = pedidosManifiesto();
    plataforma.rutaEjecutable = QStringLiteral("/Applications/Quindora POS.app/Contents/MacOS/Quindora POS");
    EXPECT_EQ(instalar(), QStringLiteral("Continúa la instalación en el sistema."));
    EXPECT_EQ(pedidosArchivo(), 1u);
    EXPECT_EQ(pedidosManifiesto(), manifiestos);
    // ditto is absent as well: the kept package is handed over without being unpacked again.
    EXPECT_EQ(plataforma.llamadas, (std::vector<QStringList>{{QStringLiteral("/usr/bin/open"), pkg}}));
}

TEST_F(Instalacion, UnPaqueteCambiadoEnDiscoSeRechaza) {
    EXPECT_EQ(instalar([n = 0]() mutable { return ++n == 1; }), textoLibre);
    const QString pkg = paquete();
    ASSERT_FALSE(pkg.isEmpty());
    {
        // The inner scope closes the file, which flushes the extra byte to disk before the next
        // install reads it.
        QFile archivo(pkg);
        ASSERT_TRUE(archivo.open(QIODevice::WriteOnly | QIODevice::Append));
        archivo.write("!");
    }
    plataforma.llamadas.clear();
    EXPECT_EQ(instalar(), textoFallo);
    EXPECT_TRUE(plataforma.llamadas.empty()) << "no installer runs on a changed package";
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(pkg).path())) << "the refused package is removed";
    EXPECT_FALSE(canal->tienePaquete());

    // The next try downloads it again.
    plataforma.estados[QStringLiteral("/usr/sbin/installer")] = 1;
    // The installer is made to fail so that the run ends in a handover message and not in an exit.
    EXPECT_EQ(instalar(), QStringLiteral("Continúa la instalación en el sistema."));
    EXPECT_EQ(pedidosArchivo(), 2u);
    EXPECT_EQ(plataforma.programas(), (std::vector<QString>{QStringLiteral("/usr/bin/ditto"),
                                                            QStringLiteral("/usr/sbin/installer"),
                                                            QStringLiteral("/usr/bin/open")}));
}

TEST_F(Instalacion, FallosYNadaQueHacer) {
    // A failed download: the generic text, no files left, still "disponible".
    bo.fallar("GET", sitio->rutaArchivo(), Respuesta::error(500, "caido"));
    EXPECT_EQ(instalar(), textoFallo);
    EXPECT_EQ(version->estado(), EstadoVersion::disponible);
    EXPECT_TRUE(carpetas().isEmpty());
    EXPECT_TRUE(plataforma.llamadas.empty());

    // Same version as the one running, so the offer is withdrawn. No revisar() follows: instalar()
    // has to read the manifest again itself to notice.
    sitio->publicar("1.9.9");

    // The manifest no longer offers a newer version.
    EXPECT_EQ(instalar(), QStringLiteral("La actualización ya no está disponible."));
    EXPECT_EQ(version->estado(), EstadoVersion::vigente);
    // "vigente": nothing to do.
    EXPECT_EQ(instalar(), std::nullopt);
    EXPECT_TRUE(carpetas().isEmpty());
}

TEST_F(Instalacion, NadaDuranteUnaConsultaNiDosALaVez) {
    canal = std::make_unique<CanalVersiones>(opciones());
    version = std::make_unique<VersionPOS>(*canal);
    bo.retrasar("GET", "/pos-versiones.json", 300ms);
    // The check starts at the call, before anything waits on the task, so consultando() is true on
    // the next line.
    auto consulta = version->revisar();
    ASSERT_TRUE(version->consultando());
    EXPECT_EQ(esperar(version->instalar([] { return true; })), std::nullopt);
    esperar(std::move(consulta));
    ASSERT_EQ(version->estado(), EstadoVersion::disponible);

    plataforma.compuertaInstalador = std::make_shared<Compartido<bool>>();
    plataforma.llamadas.clear();
    auto primera = version->instalar([] { return true; });
    // aplicando() turns true when the installer runs, so the first install is now stopped at the
    // gate.
    ASSERT_TRUE(procesarHasta([&] { return version->aplicando(); }));
    EXPECT_EQ(esperar(version->instalar([] { return true; })), std::nullopt);
    const auto pedidos = pedidosManifiesto();
    esperar(version->revisar());
    EXPECT_EQ(pedidosManifiesto(), pedidos) << "no check during an install";
    plataforma.compuertaInstalador->cumplir(true);
    esperar(std::move(primera));
    EXPECT_EQ(plataforma.programas(), (std::vector<QString>{QStringLiteral("/usr/bin/ditto"),
                                                            QStringLiteral("/usr/sbin/installer"),
                                                            QStringLiteral("/usr/bin/open")}));
}

// ---------------------------------------------------------------------------

TEST_F(Instalacion, EntradaDelMenu) {
    struct Caso {
        bool instalando;
        bool libre;
        const char* etiqueta;
        bool habilitada;
    };
    // An install under way wins over the register being free or not: both last rows give the same
    // disabled label. The rows with instalando false must come first, since the install started
    // for the third row stays at the gate through the fourth.
    const Caso casos[] = {
        {false, true, "Instalar actualización", true},
        {false, false, "Actualiza cuando la caja esté libre", false},
        {true, true, "Preparando actualización…", false},
        {true, false, "Preparando actualización…", false},
    };
    plataforma.compuertaInstalador = std::make_shared<Compartido<bool>>();
    std::optional<QCoro::Task<std::optional<QString>>> enCurso;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.etiqueta);
        if (c.instalando && !enCurso) {
            enCurso.emplace(version->instalar([] { return true; }));
            ASSERT_TRUE(procesarHasta([&] { return version->aplicando(); }));
        }
        QWidget vista;
        auto* accion = accionActualizacion(&vista, *version, c.libre, [] { return true; }, &vista);
        EXPECT_EQ(accion->text(), QString::fromUtf8(c.etiqueta));
        EXPECT_EQ(accion->isEnabled(), c.habilitada);
    }
    // The gate has to open before the wait, or the install would never end. *enCurso is filled by
    // then, as the last rows start it.
    plataforma.compuertaInstalador->cumplir(true);
    esperar(std::move(*enCurso));
}

TEST_F(Instalacion, LaBarraMuestraLaActualizacionYElMenuInstala) {
    instalarTema();
    // From the system folder the install ends in a handover to open, so the app neither meets the
    // installer nor quits.
    plataforma.rutaEjecutable = QStringLiteral("/Applications/Quindora POS.app/Contents/MacOS/Quindora POS");
    ApiCaja api;
    auto* raiz = new QuindoraCaja(api, version.get());
    auto* pantalla = new QWidget;
    auto* disposicion = new QVBoxLayout(pantalla);
    BarraCajaPOS::Config config;
    config.libre = false;
    auto* barra = new BarraCajaPOS(config);
    disposicion->addWidget(barra);
    disposicion->addStretch();
    raiz->setInicio(pantalla);
    // The bar gets no version by hand; it is found through this enclosing widget, which is why the
    // whole tree is built before any check.
    VersionInstalada instalada(*version, raiz);
    instalada.resize(1100, 700);
    instalada.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&instalada));
    EXPECT_EQ(VersionInstalada::de(barra), version.get());
    EXPECT_EQ(barra->version(), version.get()) << "the bar finds the update state above it";
    EXPECT_TRUE(barra->textoInformacion().endsWith(QStringLiteral("v1.9.9")));
    auto* mas = barra->boton(QStringLiteral("Más acciones"));
    ASSERT_NE(mas, nullptr);
    EXPECT_TRUE(mas->puntoAviso());
    EXPECT_EQ(mas->toolTip(), QStringLiteral("Más acciones · Actualización disponible"));

    // Busy register: the entry is there but disabled; opening the menu asks nothing.
    const auto pedidos = pedidosManifiesto();
    QTest::mouseClick(mas, Qt::LeftButton);
    girar();
    // An open popup grabs the mouse and would swallow later clicks.
    if (auto* abierto = QApplication::activePopupWidget()) abierto->close();
    girar();
    std::unique_ptr<QMenu> menu(barra->construirMenu());
    auto* entrada = menu->findChild<QAction*>(QStringLiteral("accionActualizacion"));
    ASSERT_NE(entrada, nullptr);
    EXPECT_EQ(entrada->text(), QStringLiteral("Actualiza cuando la caja esté libre"));
    EXPECT_FALSE(entrada->isEnabled());
    EXPECT_EQ(pedidosManifiesto(), pedidos);

    // Free: choosing it downloads, verifies and shows the answer for 4 s.
    config.libre = true;
    barra->setConfig(config);
    // Replacing the menu deletes the old one with its entry, so the pointer must be looked up
    // again.
    menu.reset(barra->construirMenu());
    entrada = menu->findChild<QAction*>(QStringLiteral("accionActualizacion"));
    ASSERT_NE(entrada, nullptr);
    EXPECT_EQ(entrada->text(), QStringLiteral("Instalar actualización"));
    ASSERT_TRUE(entrada->isEnabled());
    entrada->trigger();
    // Checked without running the event loop: the overlay must be up as soon as the entry is
    // triggered.
    EXPECT_EQ(raiz->capa()->texto(), QStringLiteral("Descargando actualización…"));
    ASSERT_TRUE(procesarHasta([&] { return !raiz->mensajes()->textoVisible().isEmpty(); }));
    EXPECT_EQ(raiz->mensajes()->textoVisible(), QStringLiteral("Continúa la instalación en el sistema."));
    EXPECT_EQ(raiz->capa()->texto(), QString());
    EXPECT_EQ(pedidosArchivo(), 1u);
}

TEST_F(Instalacion, LaBarraSinVersionInstaladaNoMuestraNada) {
    instalarTema();
    QWidget ventana;
    auto* barra = new BarraCajaPOS({}, &ventana);
    ventana.show();
    girar();
    EXPECT_EQ(barra->version(), nullptr);
    EXPECT_EQ(barra->boton(QStringLiteral("Más acciones")), nullptr);
}

// Opening the menu checks the manifest while no update is known.
TEST_F(SitioVersiones, AbrirElMenuConsultaMientrasEstaVigente) {
    instalarTema();
    CanalVersiones canal(opciones());
    VersionPOS version(canal);
    QWidget ventana;
    BarraCajaPOS::Config config;
    config.alCambiarPunto = [] {};
    auto* barra = new BarraCajaPOS(config, &ventana);
    // Set by hand here, the other way to give the bar its version besides an enclosing
    // VersionInstalada.
    barra->setVersion(&version);
    ventana.resize(900, 80);
    barra->resize(900, 56);
    ventana.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));
    auto* mas = barra->boton(QStringLiteral("Más acciones"));
    ASSERT_NE(mas, nullptr);
    EXPECT_FALSE(mas->puntoAviso());
    QTest::mouseClick(mas, Qt::LeftButton);
    // iniciar() was never called, so this single request can only come from opening the menu. The
    // wait also covers its end, so the second click starts from an idle state.
    ASSERT_TRUE(procesarHasta([&] { return pedidosManifiesto() == 1 && !version.consultando(); }));
    if (auto* abierto = QApplication::activePopupWidget()) abierto->close();
    girar();

    sitio->publicar("2.0.0");
    QTest::mouseClick(mas, Qt::LeftButton);
    ASSERT_TRUE(procesarHasta([&] { return version.estado() == EstadoVersion::disponible; }));
    if (auto* abierto = QApplication::activePopupWidget()) abierto->close();
    girar();
    EXPECT_TRUE(mas->puntoAviso()) << "the bar follows the state";
    EXPECT_EQ(mas->toolTip(), QStringLiteral("Más acciones · Actualización disponible"));
}

}  // namespace
