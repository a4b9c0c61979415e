// The printer screen on Qt's offscreen platform: one run end to end with the
// agent's own code and a private cupsd, the busy state, a link that outlives
// the screen, and renders of its states in two window sizes.
#include "apoyo.h"
#include "apoyo_impresoras.h"
#include "dibujo_prueba.h"
#include "diseno/dialogos.h"
#include "diseno/diseno_pos_modal.h"
#include "rutas_impresion.h"
#include "ventana_prueba.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quindora;
using namespace quindora::prueba;

namespace {

// isVisibleTo(raiz) asks whether a label would show if raiz itself were shown, so hidden sections
// are left out while a screen covered by a dialog can still be read. Unlike boton, this does not
// turn the loop, which lets a test read the state exactly as it stands.
QStringList textos(QWidget* raiz) {
    QStringList r;
    for (auto* l : raiz->findChildren<QLabel*>())
        if (l->isVisibleTo(raiz)) r << l->text();
    return r;
}

// The shown button of that name. A rebuilt section shows its new widgets
// on the next turn of the loop, so the loop turns first.
QPushButton* boton(QWidget* raiz, const char* nombre) {
    girar();
    for (auto* b : raiz->findChildren<QPushButton*>(QString::fromLatin1(nombre)))
        if (b->isVisibleTo(raiz)) return b;
    ADD_FAILURE() << "no se ve el botón " << nombre;
    static QPushButton ausente;
    return &ausente;
}

bool libre(const ControladorImpresoras& c) { return !c.operando(); }

// Children of this process that ended and were not reaped.
int zombis() {
    // Walks /proc and counts entries whose parent is this process and whose state is Z, which is
    // what Linux shows for an ended child until its parent waits for it. Without a readable /proc
    // the result is -1, so a wait for zero does not succeed by mistake.
    int n = 0;
    const auto yo = std::to_string(::getpid());
    DIR* d = ::opendir("/proc");
    if (!d) return -1;
    while (auto* e = ::readdir(d)) {
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string linea;
        // Entries that are not processes have no readable stat line, and a process may vanish
        // between readdir and the open; both are skipped.
        if (!std::getline(f, linea)) continue;
        // The command name sits in parentheses and may itself hold spaces or a ")", so the fields
        // are counted from the last one. From "42 (a) b) Z 7 ..." the text after the last ")" and
        // its space is "Z 7 ...", giving state Z and parent 7.
        const auto cierre = linea.rfind(')');
        if (cierre == std::string::npos) continue;
        std::istringstream resto(linea.substr(cierre + 2));
        std::string estado, padre;
        resto >> estado >> padre;
        if (padre == yo && estado == "Z") ++n;
    }
    ::closedir(d);
    return n;
}

// A seller opens "Impresoras": the private cupsd's queue is listed, a test
// page prints into its file, the ERP link authorises, and "Agregar impresora"
// registers a printer that the agent links against the test back office.
TEST(PantallaImpresoras, DeExtremoAExtremoConElAgenteYCups) {
    // Every step starts the agent, TLS and CUPS: generous limits for a loaded machine.
    const auto lento = std::chrono::seconds(30);
    CupsPrivado cups;
    cups.agregarCola("Cola_Demo");
    EntornoGestion env;
    auto impresion = rutasImpresion(env.bo);
    QTemporaryDir carpeta;
    const QString home = carpeta.filePath("home");
    QDir().mkpath(home);

    // The shipped agent, run by the service as is, lists the private queue
    // (with this test's home, not the one the suite's processes share).
    const QByteArray homeSuite = qgetenv("HOME");
    // The service's child process inherits this environment. Both variables are process-wide, so
    // they are set for this one call and put back straight after; the check between is an EXPECT,
    // so a wrong list still reaches the restoring lines.
    qputenv("CUPS_SERVER", QByteArray::fromStdString(cups.socket()));
    qputenv("HOME", home.toUtf8());
    Json listar = Json::object();
    listar["accion"] = "listar";
    EXPECT_EQ(esperar(servicioImpresion(listar, QStringLiteral(AGENTE_PAQUETE))), Json::array({"Cola_Demo"}));
    qunsetenv("CUPS_SERVER");
    qputenv("HOME", homeSuite);

    // The same command code in the test build, whose back office is the local one.
    const QString agente = guionAgente(
        carpeta, QStringLiteral("agente"),
        QStringLiteral("export HOME='%1' CUPS_SERVER='%2'\nexec '%3' --orden --base '%4' --ca '%5'")
            .arg(home, QString::fromStdString(cups.socket()), QStringLiteral(AGENTE_PRUEBA),
                 QString::fromStdString(env.bo.url("/pos/impresion")),
                 QString::fromStdString(env.bo.rutaCA().string())));

    Ventana ventana(QSize(1280, 800));
    auto* pantalla = new Impresoras(env.api.get(), QStringLiteral("Caja 1 · Providencia"), servicioImpresionCon(agente));
    auto& c = pantalla->controlador();
    std::optional<QString> pendiente = QString::fromUtf8(GestionImpresion::enlaceDemo);
    // std::exchange hands the link over once and leaves nullopt behind, so a second request for it
    // finds nothing.
    c.enlaceAnfitrion = [&] { return std::exchange(pendiente, std::nullopt); };
    ventana.navegador->abrirPagina(pantalla);

    // textos reads labels only, so the queue's name must appear in one. The underscore of
    // Cola_Demo is shown as a space here, while the message after printing keeps the queue's real
    // name.
    ASSERT_TRUE(procesarHasta([&] { return textos(pantalla).contains(QStringLiteral("Cola Demo")) && libre(c); }, lento))
        << c.mensaje().toStdString();

    boton(pantalla, "imprimirPrueba")->click();
    ASSERT_TRUE(procesarHasta([&] { return libre(c); }, lento));
    EXPECT_EQ(c.mensaje(), QStringLiteral("Hoja de prueba enviada a Cola_Demo."));
    EXPECT_EQ(cups.esperarSalida("Cola_Demo", 145).size(), 145u);

    boton(pantalla, "autorizar")->click();
    ASSERT_TRUE(procesarHasta([&] { return libre(c) && c.cargada(); }, lento)) << c.mensaje().toStdString();
    EXPECT_TRUE(textos(pantalla).contains(QStringLiteral("Mostrador")));
    EXPECT_TRUE(textos(pantalla).contains(QStringLiteral("Comprobante Nº 1042")));

    boton(pantalla, "asignar")->click();
    ASSERT_TRUE(procesarHasta([&] { return ventana.navegador->superior() &&
                                           ventana.navegador->superior()->contenido() != pantalla; }, lento));
    auto* lista = ventana.navegador->superior()->contenido();
    EXPECT_TRUE(textos(lista).contains(QStringLiteral("Pendiente de vinculación")));
    boton(lista, "vincularNueva")->click();
    // The screen, the list and the new dialog are told apart by their content pointers: only
    // something on top that is neither of the first two is the dialog. The null check covers a
    // moment with nothing on top.
    ASSERT_TRUE(procesarHasta([&] {
        auto* r = ventana.navegador->superior();
        return r && r->contenido() != lista && r->contenido() != pantalla;
    }, lento));
    auto* dialogo = ventana.navegador->superior()->contenido();
    EXPECT_TRUE(textos(dialogo).contains(QStringLiteral("Agregar impresora")));
    auto* nombre = dialogo->findChild<CampoEntradaPOS*>();
    ASSERT_NE(nombre, nullptr);
    QTest::keyClicks(nombre->editor(), QStringLiteral("Barra"));
    dialogo->findChild<BotonAjustadoPOS*>(QStringLiteral("accion-modal-pos"))->click();
    // Both conditions are needed: the screen being on top again says the dialogs are gone, and
    // libre says that the action behind them has ended. The requests counted below are read only
    // after that.
    ASSERT_TRUE(procesarHasta([&] { return libre(c) && ventana.navegador->superior()->contenido() == pantalla; },
                              lento));
    EXPECT_TRUE(c.mensaje().isEmpty()) << c.mensaje().toStdString();

    // Exactly one request is expected, so a repeated registration fails here. The size is an
    // ASSERT because the next line indexes the first element.
    const auto alta = env.bo.registro("POST", "/pos/impresion/gestion/puntos/p-caja-1/impresoras");
    ASSERT_EQ(alta.size(), 1u);
    EXPECT_EQ(alta[0].cuerpo, R"({"nombre":"Barra"})");
    const auto vinculo = env.bo.registro("POST", "/pos/impresion/vincular");
    ASSERT_EQ(vinculo.size(), 1u);
    // The invitation the agent presents must be the one the back office last issued, which ties
    // the registration made by the screen to the link made by the separate agent process. The
    // printer is sent under its raw queue name.
    EXPECT_EQ(vinculo[0].json()["invitacion"], env.gestion.ultimaInvitacion());
    EXPECT_EQ(vinculo[0].json()["impresora"], "Cola_Demo");
    QStringList rutas;
    // The agent writes under the home its script exported, so the route file must be in the
    // temporary folder. The iterator has no subdirectory flag and looks at this one level only.
    for (QDirIterator it(home + QStringLiteral("/Library/Application Support/QuindoraCaja"), {QStringLiteral("*.ruta")},
                         QDir::Files);
         it.hasNext();)
        rutas << it.next();
    EXPECT_EQ(rutas.size(), 1);
    // The reloaded assignment shows the new printer served by this computer; on a
    // loaded machine the reload may still be arriving when the dialog has closed.
    EXPECT_TRUE(procesarHasta([&] { return textos(pantalla).contains(QStringLiteral("Barra")); }, lento));

    // The configuration points at the temporary home, so this has to run before carpeta goes out
    // of scope and deletes that folder.
    quindora::impresion::Configuracion configuracion;
    configuracion.home = home.toStdString();
    prueba_agente::detenerAgentes(configuracion);
}

// What the screen shows is current the moment the controller has changed,
// before any turn of the loop: a seller never sees the last state's text.
TEST(PantallaImpresoras, VistaAlDiaAlCambiarElControlador) {
    EntornoGestion env;
    auto doble = std::make_shared<AgenteDoble>();
    doble->respuestas["listar"] = [](const Json&) { return Json::array({"Caja_Mostrador", "Cocina"}); };
    Ventana ventana(QSize(1280, 800));
    auto* pantalla = new Impresoras(env.api.get(), std::nullopt, doble->servicio(doble));
    auto& c = pantalla->controlador();
    ventana.navegador->abrirPagina(pantalla);
    ASSERT_TRUE(procesarHasta([&] { return libre(c) && c.seleccionada() == QStringLiteral("Caja_Mostrador"); }));
    girar();
    // A rebuilt section can leave an older drop-down of the same name among the children, hence
    // the visibility test. If none shows, the returned text makes the failed comparison say so.
    const auto elegida = [&]() -> std::string {
        for (auto* l : pantalla->findChildren<QComboBox*>(QStringLiteral("impresorasLocales")))
            if (l->isVisibleTo(pantalla)) return l->currentText().toStdString();
        return "(no se ve)";
    };
    EXPECT_EQ(elegida(), "Caja Mostrador");
    // Nothing between this change and the checks may turn the loop. A girar() or a call to boton
    // here would let a delayed update pass, and the test would no longer prove that the view
    // follows at once.
    c.setSeleccionada(QStringLiteral("Cocina"));
    EXPECT_EQ(elegida(), "Cocina");
    EXPECT_TRUE(textos(pantalla).contains(QStringLiteral("En este equipo")));
}

// While an action runs every control is disabled; when it ends they return.
TEST(PantallaImpresoras, TodoDeshabilitadoMientrasOpera) {
    EntornoGestion env;
    auto doble = std::make_shared<AgenteDoble>();
    doble->respuestas["listar"] = [](const Json&) { return Json::array({"Caja_Mostrador", "Cocina"}); };
    Ventana ventana(QSize(1280, 800));
    auto* pantalla = new Impresoras(env.api.get(), std::nullopt, doble->servicio(doble));
    ventana.navegador->abrirPagina(pantalla);
    // libre alone can hold before the first listing has begun; the recorded order shows that the
    // listing was really requested.
    ASSERT_TRUE(procesarHasta([&] { return libre(pantalla->controlador()) && !doble->ordenes.empty(); }));
    // With the answer held back, enCurso stays at 1 and the busy state lasts as long as needed, so
    // the controls can be examined without racing the end of the action.
    doble->retener = true;
    boton(pantalla, "actualizarImpresoras")->click();
    ASSERT_TRUE(procesarHasta([&] { return doble->enCurso == 1; }));
    girar();
    int controles = 0;
    for (auto* w : pantalla->findChildren<QWidget*>()) {
        if (!qobject_cast<QPushButton*>(w) && !qobject_cast<QComboBox*>(w)) continue;
        // The "volver" button is left out of the rule, so this test does not require leaving the
        // screen to be blocked during an action.
        if (!w->isVisibleTo(pantalla) || w->objectName() == QLatin1String("volver")) continue;
        ++controles;
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    // The minimum keeps the loop above from passing by having examined nothing, for example if the
    // controls were hidden instead of disabled.
    EXPECT_GE(controles, 4);  // drop-down, test page, refresh, authorise
    EXPECT_TRUE(pantalla->estado()->ocupado());
    // Pressing a control meanwhile does nothing.
    boton(pantalla, "imprimirPrueba")->click();
    doble->soltar();
    ASSERT_TRUE(procesarHasta([&] { return libre(pantalla->controlador()); }));
    // One "listar" comes from opening the screen and one from the refresh. A print order after
    // them would mean that the click made while busy had been queued or sent.
    EXPECT_EQ(doble->acciones(), (std::vector<std::string>{"listar", "listar"}));
    EXPECT_TRUE(boton(pantalla, "imprimirPrueba")->isEnabled());
    EXPECT_TRUE(boton(pantalla, "autorizar")->isEnabled());
}

// While one of its dialogs is open the screen is still busy, yet its busy
// bar does not show through the barrier as a teal line under the bar.
TEST(PantallaImpresoras, SinBarraOcupadaBajoSusDialogos) {
    EntornoGestion env;
    auto doble = std::make_shared<AgenteDoble>();
    doble->respuestas["listar"] = [](const Json&) { return Json::array({"Caja_Mostrador"}); };
    Ventana ventana(QSize(1280, 800));
    auto* pantalla = new Impresoras(env.api.get(), std::nullopt, doble->servicio(doble));
    auto& c = pantalla->controlador();
    // With no link offered by the host, authorising has to ask for one in a dialog, and the
    // controller stays busy until that dialog is answered or closed.
    c.enlaceAnfitrion = [] { return std::optional<QString>(); };
    ventana.navegador->abrirPagina(pantalla);
    ASSERT_TRUE(procesarHasta([&] { return libre(c) && !doble->ordenes.empty(); }));
    boton(pantalla, "autorizar")->click();
    // Looks up the top route on each call instead of keeping a pointer, so it gives null once the
    // dialog has closed and the screen's own route is on top again.
    const auto dialogo = [&] {
        auto* r = ventana.navegador->superior();
        return r && r->tipo() == RutaPOS::Tipo::Modal ? r : nullptr;
    };
    ASSERT_TRUE(procesarHasta([&] { return dialogo() != nullptr; }));
    girar();
    ASSERT_TRUE(c.operando());
    QProgressBar* barra = pantalla->estado()->barraOcupado();
    EXPECT_FALSE(barra->isVisible());
    // The two rows under the bar, beside the dialog, hold no teal pixel.
    const QImage imagen = ventana.raiz.grab().toImage();
    // The screen's top edge is converted to the coordinates of the grabbed image, since the screen
    // need not start at the window's first row.
    const int arriba = pantalla->estado()->mapTo(&ventana.raiz, QPoint(0, 0)).y();
    const QRect marco = dialogo()->contenido()->geometry();
    int verdes = 0;
    for (int y = arriba; y < arriba + 2; ++y)
        for (int x = 0; x < imagen.width(); ++x) {
            if (marco.contains(x, y)) continue;
            const QColor p = imagen.pixelColor(x, y);
            // A grey pixel has equal red and green and gives 0, while a teal such as (0, 128, 128)
            // gives 128 and is counted. The margin of 30 lets slightly tinted greys through: a
            // difference of exactly 30 does not count.
            if (p.green() - p.red() > 30) ++verdes;
        }
    EXPECT_EQ(verdes, 0);
    dialogo()->cerrar();
    ASSERT_TRUE(procesarHasta([&] { return libre(c) && !dialogo(); }));
    // The counterpart of the check above: with the same kind of busy state and no dialog, the same
    // bar must show. Without it, a bar that never appeared at all would pass.
    doble->retener = true;
    boton(pantalla, "actualizarImpresoras")->click();
    ASSERT_TRUE(procesarHasta([&] { return doble->enCurso == 1; }));
    EXPECT_TRUE(barra->isVisible()) << "with nothing above, the bar shows";
    doble->soltar();
    ASSERT_TRUE(procesarHasta([&] { return libre(c); }));
}

// Closing the screen does not end a link in progress: the agent finishes
// its work and its process is reaped.
TEST(PantallaImpresoras, VincularSobreviveAlCierreYSeRecoge) {
    EntornoGestion env;
    QTemporaryDir carpeta;
    const QString hecho = carpeta.filePath("hecho");
    const QString entrada = carpeta.filePath("entrada");
    const QString agente = guionAgente(carpeta, QStringLiteral("agente"),
                                       QStringLiteral("cat > '%1'\n"
                                                      "if grep -q vincular '%1'; then sleep 0.5; touch '%2'; printf null;"
                                                      " else printf '[\"Cola\"]'; fi")
                                           .arg(entrada, hecho));
    Ventana ventana(QSize(1280, 800));
    // A QPointer becomes null when its object is destroyed, which is how the test later knows that
    // the screen is really gone and not just hidden.
    QPointer<Impresoras> pantalla =
        new Impresoras(env.api.get(), std::nullopt, servicioImpresionCon(agente));
    // This reference belongs to the screen and ends with it. After the wait for pantalla to become
    // null, only files and processes are examined.
    auto& c = pantalla->controlador();
    std::optional<QString> pendiente = QString::fromUtf8(GestionImpresion::enlaceDemo);
    c.enlaceAnfitrion = [&] { return std::exchange(pendiente, std::nullopt); };
    ventana.navegador->abrirPagina(pantalla);
    ASSERT_TRUE(procesarHasta([&] { return libre(c) && !c.impresorasLocales().isEmpty(); })) << c.mensaje().toStdString();
    correr(c, [](ControladorImpresoras& x) { return x.autorizar(); });
    ASSERT_TRUE(c.cargada()) << c.mensaje().toStdString();
    // Replaces the dialog with a coroutine that answers at once, so no window has to be driven.
    // The inner lambda captures nothing, so the coroutine does not depend on a temporary lambda
    // that is destroyed when the outer one returns.
    c.dialogos.configuracion = [](bool, QStringList, QString) -> QCoro::Task<std::optional<ConfiguracionImpresora>> {
        return []() -> QCoro::Task<std::optional<ConfiguracionImpresora>> {
            co_return ConfiguracionImpresora{QStringLiteral("Barra"), QStringLiteral("Cola")};
        }();
    };
    // The earlier listing already wrote this file. It must go first, or the wait below would be
    // met by the old order and the screen would close before the link had started.
    QFile::remove(entrada);
    c.operar([&c]() { return c.configurar(std::nullopt); });
    // The shell creates the file before cat writes to it, so existence alone is too early; a size
    // above zero shows that the order has arrived.
    ASSERT_TRUE(procesarHasta([&] { return QFile::exists(entrada) && QFile(entrada).size() > 0; }));
    ventana.navegador->cerrarTodo();
    girar();
    ASSERT_TRUE(procesarHasta([&] { return pantalla.isNull(); }));
    // Only the link branch of the script makes this file, and only after its pause, so finding it
    // shows that the process went on working rather than being killed with the screen.
    EXPECT_TRUE(procesarHasta([&] { return QFile::exists(hecho); }));
    EXPECT_TRUE(procesarHasta([&] { return zombis() == 0; }, std::chrono::seconds(5)));
}

// A failing agent's notice on the printer screen of an 800-px window: its
// close control stays inside the window, the notice within half of it, the
// text is the readable end of what the agent said (or what happened to it).
TEST(PantallaImpresoras, FalloDelAgenteCabeEnElAviso) {
    struct Caso {
        const char* nombre;
        const char* guion;  // null: no agent program at all
        QString final;      // what the notice's text ends with
    };
    // The scripts drain their input before failing, so the service can finish writing the order.
    // The first two cases require the end of a long output to survive: the last lines of a
    // hundred, and the sentence after one line of 7,000,000 characters. The last one dies by a
    // signal instead of an exit code and must get its own message.
    const Caso casos[] = {
        {"cien líneas de error",
         "cat > /dev/null; i=1; while [ $i -le 100 ]; do echo \"lp: línea $i\" >&2; i=$((i+1)); done;"
         " echo 'Agrega una impresora al sistema.' >&2; exit 1",
         QStringLiteral("lp: línea 100\nAgrega una impresora al sistema.")},
        {"7 MB de error",
         "cat > /dev/null; head -c 7000000 /dev/zero | tr '\\0' x >&2; echo >&2;"
         " echo 'Agrega una impresora al sistema.' >&2; exit 1",
         QStringLiteral("\nAgrega una impresora al sistema.")},
        {"agente ausente", nullptr,
         QStringLiteral("Falta el agente de impresión en la instalación de Quindora POS. Reinstala la aplicación.")},
        {"agente interrumpido", "cat > /dev/null; kill -SEGV $$",
         QStringLiteral("El agente de impresión terminó de forma inesperada. Vuelve a intentarlo.")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EntornoGestion env;
        QTemporaryDir carpeta;
        // Without a script the path names a file that was never created in the temporary folder,
        // so starting the agent fails.
        const QString agente = c.guion ? guionAgente(carpeta, QStringLiteral("agente"), QString::fromUtf8(c.guion))
                                       : carpeta.filePath(QStringLiteral("Helpers/quindora-impresion"));
        Ventana ventana(QSize(1024, 800));
        auto* pantalla = new Impresoras(env.api.get(), std::nullopt, servicioImpresionCon(agente));
        auto& control = pantalla->controlador();
        ventana.navegador->abrirPagina(pantalla);
        ASSERT_TRUE(procesarHasta([&] { return libre(control) && !control.mensaje().isEmpty(); }));
        girar();

        QWidget* aviso = pantalla->estado()->aviso();
        ASSERT_TRUE(aviso->isVisible());
        auto* texto = aviso->findChild<QLabel*>(QStringLiteral("mensajeEstado"));
        ASSERT_NE(texto, nullptr);
        // Only the last 200 characters go into the failure message, which keeps a huge text out of
        // the test log.
        EXPECT_TRUE(texto->text().endsWith(c.final)) << texto->text().right(200).toStdString();
        EXPECT_LE(texto->text().size(), 1200);
        // 400 is half of the 800-pixel window height set above; the two numbers must change
        // together.
        EXPECT_LE(aviso->height(), 400);
        QPushButton* cerrar = nullptr;
        for (auto* b : aviso->findChildren<QPushButton*>())
            if (b->toolTip() == QStringLiteral("Cerrar aviso")) cerrar = b;
        ASSERT_NE(cerrar, nullptr);
        // The button's own position is relative to its parent, so its corner is mapped to the
        // window before asking whether the whole rectangle fits inside.
        const QRect enVentana(cerrar->mapTo(&ventana.raiz, QPoint(0, 0)), cerrar->size());
        EXPECT_TRUE(ventana.raiz.rect().contains(enVentana)) << enVentana.y();
        // Being inside the window is not enough: childAt returns the widget that would receive a
        // click at that point, so this also fails if something covers the button.
        EXPECT_EQ(ventana.raiz.childAt(enVentana.center()), cerrar);
        QTest::mouseClick(cerrar, Qt::LeftButton);
        girar();
        // Closing the notice must clear the controller's message as well as hide the widget;
        // otherwise the two would disagree about whether there is still something to tell.
        EXPECT_TRUE(control.mensaje().isEmpty());
        EXPECT_TRUE(aviso->isHidden());
    }
}

// The rows' menus and the assignment list reach the controller's actions.
TEST(PantallaImpresoras, MenusYFilasLlamanALasAcciones) {
    EntornoGestion env;
    // Each printer plays one part: i-1 is assigned to this till and can be removed, i-2 has a
    // queue but no till and can be assigned, and i-3 has a null queue and is therefore pending.
    env.gestion.fijarImpresoras(Json::array(
        {Json{{"id", "i-1"}, {"nombre", "Mostrador"}, {"impresora", "Cola_1"}, {"puntos", Json::array({"p-caja-1"})}},
         Json{{"id", "i-2"}, {"nombre", "Barra"}, {"impresora", "Cola_2"}},
         Json{{"id", "i-3"}, {"nombre", "Cocina"}, {"impresora", nullptr}}}));
    auto doble = std::make_shared<AgenteDoble>();
    doble->respuestas["listar"] = [](const Json&) { return Json::array({"Cola_1"}); };
    Ventana ventana(QSize(1280, 800));
    auto* pantalla = new Impresoras(env.api.get(), QStringLiteral("Caja 1 · Providencia"), doble->servicio(doble));
    auto& c = pantalla->controlador();
    std::optional<QString> pendiente = QString::fromUtf8(GestionImpresion::enlaceDemo);
    c.enlaceAnfitrion = [&] { return std::exchange(pendiente, std::nullopt); };
    ventana.navegador->abrirPagina(pantalla);
    ASSERT_TRUE(procesarHasta([&] { return libre(c) && !doble->ordenes.empty(); }));
    boton(pantalla, "autorizar")->click();
    ASSERT_TRUE(procesarHasta([&] { return libre(c) && c.cargada(); }));
    const std::string base = "/pos/impresion/gestion/puntos/p-caja-1/";

    // "Opciones de impresora" → "Quitar de esta caja".
    QPushButton* menu = nullptr;
    girar();
    for (auto* b : pantalla->findChildren<QPushButton*>())
        if (b->isVisibleTo(pantalla) && b->accessibleName() == QLatin1String("Opciones de impresora")) menu = b;
    ASSERT_NE(menu, nullptr);
    menu->click();
    auto* desplegado = menu->findChild<QMenu*>(QStringLiteral("menuImpresora"));
    ASSERT_NE(desplegado, nullptr);
    QStringList opciones;
    for (auto* a : desplegado->actions()) opciones << a->text();
    // The whole list is compared in order because the next line picks the action by index; a new
    // entry placed first would otherwise trigger something else.
    EXPECT_EQ(opciones, (QStringList{"Quitar de esta caja", "Cambiar impresora", "Retirar de la sucursal"}));
    desplegado->actions().at(0)->trigger();
    // The recorded PUT is part of the condition because the controller can also be free before the
    // request has been made.
    ASSERT_TRUE(procesarHasta([&] { return libre(c) && !env.bo.registro("PUT", base + "impresoras/i-1").empty(); }));
    EXPECT_EQ(env.bo.registro("PUT", base + "impresoras/i-1").at(0).cuerpo, R"({"asignada":false})");
    EXPECT_TRUE(textos(pantalla).contains(QStringLiteral("Sin impresora asignada")));

    // "Asignar impresora": a linked candidate is assigned by tapping its row;
    // the pending one reads "Pendiente de vinculación".
    boton(pantalla, "asignar")->click();
    ASSERT_TRUE(procesarHasta([&] { return ventana.navegador->superior()->contenido() != pantalla; }));
    auto* lista = ventana.navegador->superior()->contenido();
    EXPECT_TRUE(textos(lista).contains(QStringLiteral("Pendiente de vinculación")));
    QPushButton* barra = nullptr;
    // The rows share one object name, so the wanted printer is told apart by its accessible name.
    for (auto* b : lista->findChildren<QPushButton*>(QStringLiteral("candidata")))
        if (b->accessibleName() == QLatin1String("Barra")) barra = b;
    ASSERT_NE(barra, nullptr);
    barra->click();
    ASSERT_TRUE(procesarHasta([&] { return libre(c) && !env.bo.registro("PUT", base + "impresoras/i-2").empty(); }));
    EXPECT_EQ(env.bo.registro("PUT", base + "impresoras/i-2").at(0).cuerpo, R"({"asignada":true})");
    // A linked candidate needs no further dialog: one tap assigns it and the list closes, leaving
    // the screen on top.
    EXPECT_EQ(ventana.navegador->superior()->contenido(), pantalla);

    // "Resolver impresión" → "Imprimir copia".
    QPushButton* resolver = nullptr;
    girar();
    for (auto* b : pantalla->findChildren<QPushButton*>())
        if (b->isVisibleTo(pantalla) && b->accessibleName() == QStringLiteral("Resolver impresión")) resolver = b;
    ASSERT_NE(resolver, nullptr);
    resolver->click();
    auto* menuResolver = resolver->findChild<QMenu*>(QStringLiteral("menuImpresora"));
    ASSERT_NE(menuResolver, nullptr);
    // Index 1 is the "Imprimir copia" entry, which the body checked below confirms.
    menuResolver->actions().at(1)->trigger();
    ASSERT_TRUE(procesarHasta([&] { return libre(c) && c.impresiones().empty(); }));
    EXPECT_EQ(c.mensaje(), QStringLiteral("Copia solicitada."));
    EXPECT_EQ(env.bo.registro("POST", base + "impresiones/r-1042").at(0).cuerpo, R"({"copia":true})");
}

// --- Renders -------------------------------------------------------------------

struct Estado {
    const char* nombre;
    // What the agent double answers to "listar", that is, the queues of this computer. An empty
    // array is the state without printers.
    Json locales;
    bool autorizar;
    // True gives the branch a single till and no printers; false keeps the default tills and adds
    // two printers.
    bool unPunto;
};

// Builds one state, checks what it must show, then saves its picture. A failed ASSERT returns from
// this function only, so the caller goes on with the remaining states and sizes.
void capturar(const Estado& e, QSize tamano) {
    EntornoGestion env;
    if (e.unPunto) {
        env.gestion.fijarSucursal("Providencia", Json::array({Json{{"id", "p-1"}, {"nombre", "Caja 1 · Providencia"}}}));
        env.gestion.fijarImpresoras(Json::array());
    } else {
        env.gestion.fijarImpresoras(Json::array(
            {Json{{"id", "i-1"}, {"nombre", "<i>Mostrador</i>"}, {"impresora", "Oficina_Mostrador"},
                  {"anfitrion", "caja-2"}, {"puntos", Json::array({"p-caja-1"})}},
             Json{{"id", "i-2"}, {"nombre", "Cocina"}, {"impresora", nullptr}}}));
    }
    auto doble = std::make_shared<AgenteDoble>();
    // The list is copied into the lambda, so the double does not rely on the caller's Estado.
    doble->respuestas["listar"] = [l = e.locales](const Json&) { return l; };
    Ventana ventana(tamano);
    auto* pantalla = new Impresoras(env.api.get(), QStringLiteral("Caja 1 · Providencia"), doble->servicio(doble));
    std::optional<QString> pendiente = QString::fromUtf8(GestionImpresion::enlaceDemo);
    pantalla->controlador().enlaceAnfitrion = [&] { return std::exchange(pendiente, std::nullopt); };
    ventana.navegador->abrirPagina(pantalla);
    ASSERT_TRUE(procesarHasta([&] { return libre(pantalla->controlador()) && !doble->ordenes.empty(); }));
    if (e.autorizar) {
        boton(pantalla, "autorizar")->click();
        ASSERT_TRUE(procesarHasta([&] { return libre(pantalla->controlador()) && pantalla->controlador().cargada(); }));
    }
    girar();
    const auto t = textos(pantalla);
    // This branch expects the advice for an empty list and a disabled test page, so a state with
    // autorizar false must also have an empty locales.
    if (!e.autorizar) {
        EXPECT_TRUE(t.contains(QStringLiteral("Agrega una impresora al sistema y actualiza la lista.")));
        EXPECT_FALSE(boton(pantalla, "imprimirPrueba")->isEnabled());
    } else if (e.unPunto) {
        EXPECT_TRUE(t.contains(QStringLiteral("Caja 1 · Providencia")));
        EXPECT_TRUE(t.contains(QStringLiteral("Sin impresora asignada")));
        // With a single till there is nothing to choose, so the drop-down must not exist at all,
        // not even hidden.
        EXPECT_FALSE(pantalla->findChild<QComboBox*>(QStringLiteral("puntos")));
    } else {
        // Back-office text is shown literally, never as markup.
        auto* etiqueta = [&]() -> QLabel* {
            for (auto* l : pantalla->findChildren<QLabel*>())
                if (l->text() == QLatin1String("<i>Mostrador</i>")) return l;
            return nullptr;
        }();
        ASSERT_NE(etiqueta, nullptr);
        // text() returns the source string whether or not it is rendered as markup, so finding the
        // label proves nothing by itself. Under QLabel's default automatic format these tags would
        // become italics; only the plain format shows them as written.
        EXPECT_EQ(etiqueta->textFormat(), Qt::PlainText);
        EXPECT_TRUE(t.contains(QStringLiteral("Oficina_Mostrador · caja-2")));
        EXPECT_TRUE(t.contains(QStringLiteral("Impresiones por revisar")));
        auto* puntos = pantalla->findChild<QComboBox*>(QStringLiteral("puntos"));
        ASSERT_NE(puntos, nullptr);
        EXPECT_EQ(puntos->currentText(), QStringLiteral("Caja 1 · Providencia"));
        // Queue names show "_" as spaces.
        auto* locales = pantalla->findChild<QComboBox*>(QStringLiteral("impresorasLocales"));
        ASSERT_NE(locales, nullptr);
        EXPECT_EQ(locales->itemText(0), QStringLiteral("Caja Mostrador"));
    }
    // The column fits the window: nothing scrolls sideways, no button's words are cut.
    auto* area = pantalla->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    // A maximum of 0 means the content is no wider than the visible area, so the horizontal bar
    // has nowhere to go.
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(dibujo::sinCortes(&ventana.raiz));

    QDir().mkpath(QStringLiteral(CARPETA_CAPTURAS));
    // The macro is joined to the text at compile time and so must be a string literal. The state
    // "llena" at 360 by 640 gives impresoras-llena-360x640.png.
    const QString ruta = QStringLiteral(CARPETA_CAPTURAS "/impresoras-%1-%2x%3.png")
                             .arg(QString::fromLatin1(e.nombre))
                             .arg(tamano.width())
                             .arg(tamano.height());
    const QImage imagen = ventana.raiz.grab().toImage();
    ASSERT_TRUE(imagen.save(ruta)) << ruta.toStdString();
    // If the content forced a minimum size on the window, for example wider than 360, the picture
    // would be larger than requested and fail here.
    EXPECT_EQ(imagen.size(), tamano);
}

TEST(CapturasImpresoras, TresEstadosEnDosTamanos) {
    // Three states in two sizes give six pictures. "vacia" never authorises, so the printers
    // prepared for it in the back office do not reach the screen.
    const Estado estados[] = {
        {"vacia", Json::array(), false, false},
        {"autorizada", Json::array({"Caja_Mostrador"}), true, true},
        {"llena", Json::array({"Caja_Mostrador", "Cocina_1"}), true, false},
    };
    for (const auto& e : estados)
        for (QSize tamano : {QSize(1280, 800), QSize(360, 640)}) {
            SCOPED_TRACE(std::string(e.nombre) + " " + std::to_string(tamano.width()));
            capturar(e, tamano);
        }
}

}  // namespace
