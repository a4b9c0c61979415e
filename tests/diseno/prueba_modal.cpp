#include "apoyo_diseno.h"
#include "diseno/diseno_pos_campo.h"
#include "diseno/diseno_pos_modal.h"
#include "diseno/seguimiento_enter.h"
#include "dibujo_prueba.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QToolButton>
#include <QKeyEvent>
#include <QWindow>
#include <QVBoxLayout>
#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

using namespace quindora;

namespace {

enum class Foco { Campo, Desplegable, Accion, Marco };
enum class Tecla { Esc, Enter, EnterNumerico, EnterRepetido, ShiftEnter, CtrlEsc, ShiftEsc };

void enviar(Tecla t) {
    int k = Qt::Key_Return;
    Qt::KeyboardModifiers m = Qt::NoModifier;
    bool repetida = false;
    switch (t) {
    case Tecla::Esc: k = Qt::Key_Escape; break;
    case Tecla::Enter: break;
    case Tecla::EnterNumerico: k = Qt::Key_Enter; m = Qt::KeypadModifier; break;
    case Tecla::EnterRepetido: repetida = true; break;
    case Tecla::ShiftEnter: m = Qt::ShiftModifier; break;
    case Tecla::CtrlEsc: k = Qt::Key_Escape; m = Qt::ControlModifier; break;
    case Tecla::ShiftEsc: k = Qt::Key_Escape; m = Qt::ShiftModifier; break;
    }
    QWidget* foco = QApplication::focusWidget();
    ASSERT_NE(foco, nullptr);
    const QString texto = k == Qt::Key_Escape ? QStringLiteral("\x1b") : QStringLiteral("\r");
    QKeyEvent presion(QEvent::KeyPress, k, m, texto, repetida);
    QApplication::sendEvent(foco, &presion);
    QKeyEvent suelta(QEvent::KeyRelease, k, m, texto, repetida);
    QApplication::sendEvent(foco, &suelta);
}

struct Conteo {
    int cancelar = 0, confirmar = 0, aceptar = 0;
    bool operator==(const Conteo&) const = default;
};

struct Caso {
    bool conCancelar;
    bool conConfirmar;
    Foco foco;
    Tecla tecla;
    Conteo esperado;
};

}  // namespace

TEST(ModalPOS, TablaDeTeclas) {
    const std::vector<Caso> casos = {
        // Escape runs the cancel callback wherever the focus is.
        {true, true, Foco::Campo, Tecla::Esc, {1, 0, 0}},
        {true, false, Foco::Marco, Tecla::Esc, {1, 0, 0}},
        {true, true, Foco::Accion, Tecla::Esc, {1, 0, 0}},
        {true, true, Foco::Desplegable, Tecla::Esc, {1, 0, 0}},
        {false, true, Foco::Campo, Tecla::Esc, {0, 0, 0}},
        {false, false, Foco::Campo, Tecla::Esc, {0, 0, 0}},
        // Enter confirms from a field or the frame, never from the action row or a dropdown.
        {true, true, Foco::Campo, Tecla::Enter, {0, 1, 0}},
        {true, true, Foco::Marco, Tecla::Enter, {0, 1, 0}},
        {false, true, Foco::Marco, Tecla::EnterNumerico, {0, 1, 0}},
        {true, true, Foco::Campo, Tecla::EnterNumerico, {0, 1, 0}},
        {true, true, Foco::Accion, Tecla::Enter, {0, 0, 1}},
        {true, true, Foco::Accion, Tecla::EnterNumerico, {0, 0, 1}},
        {true, true, Foco::Desplegable, Tecla::Enter, {0, 0, 0}},
        {true, false, Foco::Campo, Tecla::Enter, {0, 0, 0}},
        {false, false, Foco::Campo, Tecla::Enter, {0, 0, 0}},
        // Repeats and modifiers are left alone.
        {true, true, Foco::Campo, Tecla::EnterRepetido, {0, 0, 0}},
        {true, true, Foco::Marco, Tecla::EnterRepetido, {0, 0, 0}},
        {true, true, Foco::Campo, Tecla::ShiftEnter, {0, 0, 0}},
        {true, true, Foco::Campo, Tecla::CtrlEsc, {0, 0, 0}},
        {true, true, Foco::Campo, Tecla::ShiftEsc, {0, 0, 0}},
    };
    prueba::Ventana ventana;
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const auto& caso = casos[i];
        SCOPED_TRACE(testing::Message() << "fila " << i);
        Conteo conteo;
        auto* cuerpo = new QWidget;
        auto* caja = new QVBoxLayout(cuerpo);
        auto* campo = new CampoTextoPOS(cuerpo);
        auto* desplegable = new QComboBox(cuerpo);
        desplegable->addItems({QStringLiteral("Uno"), QStringLiteral("Dos")});
        caja->addWidget(campo);
        caja->addWidget(desplegable);
        AccionesModalPOS::Config acciones;
        if (caso.conCancelar) acciones.alCancelar = [&] { ++conteo.cancelar; };
        acciones.alAceptar = [&] { ++conteo.aceptar; };
        ModalPOS::Config config;
        config.titulo = QStringLiteral("Prueba");
        config.contenido = cuerpo;
        config.acciones = new AccionesModalPOS(acciones);
        if (caso.conConfirmar) config.alConfirmar = [&] { ++conteo.confirmar; };
        auto* modal = new ModalPOS(config);
        auto* ruta = ventana.navegador->abrirModal(modal);
        prueba::procesar(1);
        switch (caso.foco) {
        case Foco::Campo: campo->setFocus(); break;
        case Foco::Desplegable: desplegable->setFocus(); break;
        case Foco::Accion: modal->acciones()->botonAccion()->setFocus(); break;
        case Foco::Marco: modal->setFocus(); break;
        }
        enviar(caso.tecla);
        EXPECT_EQ(conteo.cancelar, caso.esperado.cancelar);
        EXPECT_EQ(conteo.confirmar, caso.esperado.confirmar);
        EXPECT_EQ(conteo.aceptar, caso.esperado.aceptar);
        ruta->cerrar();
        prueba::procesar(1);
    }
}

// Enter (Return or the keypad's) presses the focused button of a dialog,
// whatever kind of button it is, once; repeats and modified Enters do not.
// A frame with its own Enter action keeps it (it confirms instead).
TEST(ModalPOS, EnterPresionaElBotonEnfocado) {
    enum class Tipo { Casilla, Radio, Herramienta };
    struct Caso {
        Tipo tipo;
        Tecla tecla;
        bool conConfirmar;
        int clics, confirmados;
    };
    const std::vector<Caso> casos = {
        {Tipo::Casilla, Tecla::Enter, false, 1, 0},
        {Tipo::Casilla, Tecla::EnterNumerico, false, 1, 0},
        {Tipo::Radio, Tecla::Enter, false, 1, 0},
        {Tipo::Herramienta, Tecla::Enter, false, 1, 0},
        {Tipo::Herramienta, Tecla::EnterNumerico, false, 1, 0},
        {Tipo::Casilla, Tecla::EnterRepetido, false, 0, 0},
        {Tipo::Casilla, Tecla::ShiftEnter, false, 0, 0},
        {Tipo::Casilla, Tecla::Enter, true, 0, 1},
    };
    for (const QSize tamano : {QSize(1280, 800), QSize(360, 640)}) {
        prueba::Ventana ventana(tamano);
        for (std::size_t i = 0; i < casos.size(); ++i) {
            const Caso& caso = casos[i];
            SCOPED_TRACE(testing::Message() << tamano.width() << " fila " << i);
            auto* cuerpo = new QWidget;
            auto* caja = new QVBoxLayout(cuerpo);
            QAbstractButton* boton = nullptr;
            switch (caso.tipo) {
            case Tipo::Casilla: boton = new QCheckBox(QStringLiteral("Reponer en bodega"), cuerpo); break;
            case Tipo::Radio: boton = new QRadioButton(QStringLiteral("Aprobado"), cuerpo); break;
            case Tipo::Herramienta: boton = new QToolButton(cuerpo); break;
            }
            boton->setFocusPolicy(Qt::StrongFocus);
            caja->addWidget(boton);
            int clics = 0, confirmados = 0;
            QObject::connect(boton, &QAbstractButton::clicked, [&clics] { ++clics; });
            AccionesModalPOS::Config acciones;
            acciones.alCancelar = [] {};
            ModalPOS::Config config;
            config.titulo = QStringLiteral("Prueba");
            config.contenido = cuerpo;
            config.acciones = new AccionesModalPOS(acciones);
            if (caso.conConfirmar) config.alConfirmar = [&confirmados] { ++confirmados; };
            auto* ruta = ventana.navegador->abrirModal(new ModalPOS(config));
            prueba::procesar(1);
            boton->setFocus();
            ASSERT_TRUE(boton->hasFocus());
            enviar(caso.tecla);
            EXPECT_EQ(clics, caso.clics);
            EXPECT_EQ(confirmados, caso.confirmados);
            ruta->cerrar();
            prueba::procesar(1);
        }
    }
}

TEST(ModalPOS, SinCallbacksNoTomaTeclasNiFoco) {
    prueba::Ventana ventana;
    ModalPOS::Config config;
    config.titulo = QStringLiteral("Informativo");
    config.contenido = new QWidget;
    config.acciones = new AccionesModalPOS({});
    auto* modal = new ModalPOS(config);
    EXPECT_FALSE(modal->manejaTeclas());
    ventana.navegador->abrirModal(modal);
    prueba::procesar(1);
    EXPECT_NE(QApplication::focusWidget(), modal);

    ModalPOS::Config soloEnter;
    soloEnter.titulo = QStringLiteral("Enter");
    soloEnter.contenido = new QWidget;
    soloEnter.acciones = new AccionesModalPOS({});
    int confirmados = 0;
    soloEnter.alConfirmar = [&] { ++confirmados; };
    auto* otro = new ModalPOS(soloEnter);
    EXPECT_TRUE(otro->manejaTeclas());
    ventana.navegador->abrirModal(otro);
    prueba::procesar(1);
    EXPECT_EQ(QApplication::focusWidget(), otro);  // it takes the focus when shown
    QTest::keyClick(otro, Qt::Key_Escape);
    EXPECT_EQ(ventana.navegador->profundidad(), 2);
    QTest::keyClick(otro, Qt::Key_Return);
    EXPECT_EQ(confirmados, 1);
}

TEST(ModalPOS, PuntosDeCorte) {
    struct Fila {
        QSize ventana;
        double escala;
        bool compacta;
    };
    const std::vector<Fila> filas = {
        {{389, 800}, 1.0, true},   {{390, 800}, 1.0, false},  {{800, 559}, 1.0, true},
        {{800, 560}, 1.0, false},  {{779, 1200}, 2.0, true},  {{780, 1200}, 2.0, false},
        {{800, 1119}, 2.0, true},  {{800, 1120}, 2.0, false},
    };
    for (const auto& f : filas) {
        SCOPED_TRACE(testing::Message() << f.ventana.width() << "x" << f.ventana.height() << " @" << f.escala);
        EXPECT_EQ(ModalPOS::disposicionCompacta(f.ventana, f.escala), f.compacta);
    }
    EXPECT_EQ(AccionesModalPOS::flexes(389), (std::array<int, 3>{12, 11, 17}));
    EXPECT_EQ(AccionesModalPOS::flexes(390), (std::array<int, 3>{12, 12, 12}));

    // The frame's paddings follow the window it stands in.
    prueba::Ventana ancha(QSize(800, 559));
    ModalPOS::Config config;
    config.titulo = QStringLiteral("Título");
    config.contenido = new QWidget;
    config.acciones = new AccionesModalPOS({});
    auto* modal = new ModalPOS(config);
    ancha.navegador->abrirModal(modal);
    prueba::procesar(1);
    EXPECT_TRUE(modal->compacta());
    EXPECT_EQ(modal->cabecera()->layout()->contentsMargins(), QMargins(16, 12, 16, 12));
    ancha.raiz.resize(800, 560);
    prueba::procesar(1);
    EXPECT_FALSE(modal->compacta());
    EXPECT_EQ(modal->cabecera()->layout()->contentsMargins(), QMargins(24, 18, 24, 18));
    // 520 × 600 fits; a smaller window shrinks the frame inside its insets.
    EXPECT_EQ(modal->geometry(), QRect(140, 0, 520, 560).adjusted(0, 8, 0, -8));
    EXPECT_EQ(NavegadorPOS::geometriaModal(QSize(1000, 900), QSize(520, 600)), QRect(240, 150, 520, 600));
    EXPECT_EQ(NavegadorPOS::geometriaModal(QSize(360, 640), QSize(520, 440)), QRect(12, 100, 336, 440));
}

TEST(ModalPOS, FilaDeAccionesConservaRanuras) {
    prueba::Ventana ventana(QSize(800, 700));
    AccionesModalPOS::Config sinAccion;
    sinAccion.alCancelar = [] {};
    auto* fila = new AccionesModalPOS(sinAccion, &ventana.raiz);
    fila->setAnchoVentana(800);
    fila->setGeometry(0, 0, 376, 44);
    fila->show();
    prueba::procesar(1);
    EXPECT_TRUE(fila->botonAccion()->isHidden());
    EXPECT_EQ(fila->botonVolver(), nullptr);
    EXPECT_EQ(fila->botonCancelar()->geometry(), QRect(0, 0, 120, 44));

    AccionesModalPOS::Config visible;
    visible.alCancelar = [] {};
    visible.mostrarAccion = true;
    visible.alVolver = [] {};
    auto* otra = new AccionesModalPOS(visible, &ventana.raiz);
    otra->setAnchoVentana(389);
    otra->setGeometry(0, 100, 416, 44);
    otra->show();
    prueba::procesar(1);
    EXPECT_FALSE(otra->botonAccion()->isHidden());
    EXPECT_FALSE(otra->botonAccion()->isEnabled());
    // 400 free pixels in 12/11/17 parts.
    EXPECT_EQ(otra->botonCancelar()->width(), 120);
    EXPECT_EQ(otra->botonVolver()->width(), 110);
    EXPECT_EQ(otra->botonAccion()->width(), 170);
}

// Labels that shrink to fit stop at 11 px as drawn (font size times the
// painter's scale); past it they elide and the whole text goes to the
// tooltip and the accessible name. The "Esc" key-cap keeps its 10 px.
TEST(ModalPOS, EtiquetasAjustadasNoBajanDeOnceAlDibujarse) {
    struct Caso {
        QString cancelar, volver, accion;
    };
    const std::vector<Caso> casos = {
        {QStringLiteral("Cancelar"), QStringLiteral("Atrás"), QStringLiteral("Ver nota de crédito de prueba")},
        {QStringLiteral("Cancelar"), QString(), QStringLiteral("Continuar")},
        {QStringLiteral("Cerrar"), QStringLiteral("Opciones anteriores del cliente"),
         QStringLiteral("Registrar venta ya aprobada")},
    };
    for (const QSize tamano : {QSize(1280, 800), QSize(360, 640)}) {
        prueba::Ventana ventana(tamano);
        for (const Caso& caso : casos) {
            SCOPED_TRACE(testing::Message() << tamano.width() << "x" << tamano.height() << " "
                                            << caso.accion.toStdString());
            AccionesModalPOS::Config acciones;
            acciones.alCancelar = [] {};
            acciones.etiquetaCancelar = caso.cancelar;
            if (!caso.volver.isEmpty()) {
                acciones.alVolver = [] {};
                acciones.etiquetaAtras = caso.volver;
            }
            acciones.alAceptar = [] {};
            acciones.etiquetaAccion = caso.accion;
            acciones.accionSecundaria = true;
            ModalPOS::Config config;
            config.titulo = QStringLiteral("Comprobante");
            config.contenido = new QWidget;
            config.acciones = new AccionesModalPOS(acciones);
            auto* modal = new ModalPOS(config);
            auto* ruta = ventana.navegador->abrirModal(modal);
            prueba::procesar(2);
            std::vector<std::pair<QPushButton*, QString>> botones = {
                {modal->acciones()->botonCancelar(), caso.cancelar}, {modal->acciones()->botonAccion(), caso.accion}};
            if (auto* volver = modal->acciones()->botonVolver()) botones.emplace_back(volver, caso.volver);
            for (const auto& [boton, etiqueta] : botones) {
                SCOPED_TRACE(etiqueta.toStdString());
                ASSERT_GT(boton->width(), 0);
                QString dibujada;
                bool tecla = false;
                for (const auto& t : dibujo::textos(boton)) {
                    if (t.texto == QLatin1String("Esc")) {
                        tecla = true;
                        EXPECT_NEAR(t.pixeles, 10, 0.01) << "the key-cap keeps its size";
                        continue;
                    }
                    dibujada += t.texto;
                    EXPECT_GE(t.pixeles, 11 - 0.01) << t.texto.toStdString() << " drawn at " << t.pixeles << " px";
                }
                EXPECT_EQ(tecla, boton == modal->acciones()->botonCancelar());
                ASSERT_FALSE(dibujada.isEmpty());
                EXPECT_EQ(boton->accessibleName(), etiqueta);
                if (dibujada == etiqueta) {
                    EXPECT_TRUE(boton->toolTip().isEmpty()) << boton->toolTip().toStdString();
                } else {
                    EXPECT_TRUE(dibujada.endsWith(QChar(0x2026))) << dibujada.toStdString();
                    EXPECT_TRUE(etiqueta.startsWith(dibujada.chopped(1))) << dibujada.toStdString();
                    EXPECT_EQ(boton->toolTip(), etiqueta);
                }
            }
            // What fits is drawn at the theme's 14 px, untouched by the floor.
            if (tamano.width() == 1280 && caso.accion == QLatin1String("Continuar")) {
                for (const auto& t : dibujo::textos(modal->acciones()->botonAccion()))
                    EXPECT_NEAR(t.pixeles, 14, 0.01);
                for (const auto& t : dibujo::textos(modal->acciones()->botonCancelar()))
                    if (t.texto != QLatin1String("Esc")) EXPECT_NEAR(t.pixeles, 14, 0.01);
            }
            ruta->cerrar();
            prueba::procesar(1);
        }
    }
}

namespace {

// What reaches the application around a frame whose Enter records money, on
// the test clock, each at its millisecond from the frame showing.
enum class Gesto {
    Seguir,        // the screen under the dialogs starts watching Enter
    Mostrar,       // the frame shows, its main action focused
    Clic,          // Return pressed and let go at once
    Presion,       // Return down
    Suelta,        // Return up
    Repeticion,    // a repeat marked as one: a marked release and press
    ClicNumerico,  // the keypad's Enter pressed and let go
};

// The keys' own time of a step that carries none.
constexpr qint64 sinTiempo = std::numeric_limits<qint64>::min();

struct PasoEnter {
    int ms;  // on the clock, when it reaches the application
    Gesto gesto;
    // When the platform says its keys went down or up, in ms from the frame
    // showing, where that is not `ms` (a busy moment delayed them), or
    // sinTiempo.
    std::optional<qint64> propio = std::nullopt;
};

// A held key's repeats from `desde` to `hasta`, 33 ms apart: marked as
// repeats, or a plain release and press together (as an X server sends most
// of them), or press and release pairs (a release 33 ms before each press),
// or presses alone.
enum class Sostenida { Marcada, ParesJuntos, Clics, Presiones };

std::vector<PasoEnter> repetir(int desde, int hasta, Sostenida forma) {
    std::vector<PasoEnter> pasos;
    for (int t = desde; t <= hasta; t += 33) {
        if (forma == Sostenida::Clics) {
            pasos.push_back({t, Gesto::Clic});
        } else if (forma == Sostenida::Marcada) {
            pasos.push_back({t, Gesto::Repeticion});
        } else if (forma == Sostenida::Presiones) {
            pasos.push_back({t, Gesto::Presion});
        } else {
            pasos.push_back({t, Gesto::Suelta});
            pasos.push_back({t, Gesto::Presion});
        }
    }
    return pasos;
}

// Pressed at `desde`, repeating until `hasta`, where it goes up.
std::vector<PasoEnter> sostener(int desde, int hasta, Sostenida forma) {
    if (forma == Sostenida::Clics) return repetir(desde, hasta, forma);
    std::vector<PasoEnter> pasos{{desde, Gesto::Presion}};
    for (const PasoEnter& p : repetir(desde + 33, hasta, forma)) pasos.push_back(p);
    pasos.push_back({hasta, Gesto::Suelta});
    return pasos;
}

// The same keys reaching the application `ms` later than they were pressed.
std::vector<PasoEnter> tarde(std::vector<PasoEnter> pasos, int ms) {
    for (PasoEnter& p : pasos) {
        p.propio = p.propio.value_or(p.ms);
        p.ms += ms;
    }
    return pasos;
}

std::vector<PasoEnter> unir(std::initializer_list<std::vector<PasoEnter>> partes) {
    std::vector<PasoEnter> r;
    for (const auto& p : partes) r.insert(r.end(), p.begin(), p.end());
    std::stable_sort(r.begin(), r.end(), [](const PasoEnter& a, const PasoEnter& b) { return a.ms < b.ms; });
    return r;
}

// Through the window, as the platform delivers keys: the application's
// filters see each key at the window and again at the focused control. A
// press is offered as a shortcut first. `instante` is the platform's time,
// 0 for none.
void teclaEnter(QWindow* ventana, quint64 instante, bool presion, int tecla = Qt::Key_Return, bool repetida = false) {
    ASSERT_TRUE(ventana);
    const auto modificador = tecla == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    const QString texto = QStringLiteral("\r");
    QObject* foco = ventana->focusObject();
    if (presion && foco && qt_sendShortcutOverrideEvent(foco, instante, tecla, modificador, texto, repetida)) return;
    QKeyEvent evento(presion ? QEvent::KeyPress : QEvent::KeyRelease, tecla, modificador, texto, repetida);
    evento.setTimestamp(instante);
    QSpontaneKeyEvent::setSpontaneous(&evento);
    qApp->notify(ventana, &evento);
    qApp->processEvents();
}

}  // namespace

// The frame of a dialog whose Enter records money, with its main action (a
// push button, which presses itself even on a key's repeats) focused. An
// Enter decides it only when pressed there at least 500 ms after it showed;
// a key down since before, or since inside those 500 ms, decides nothing
// however long it is held, its repeats marked or not; a key let go for
// less than 80 ms and pressed again is the same key held: by the keys' own
// times where both carry one, however far apart a busy moment delivered
// them, by the clock where one carries none.
TEST(ModalPOS, EnterSoloDecideSiSePresionoAhiTrasLaPausa) {
    struct Caso {
        const char* nombre;
        std::vector<PasoEnter> pasos;
        int decisiones;
    };
    const std::vector<Caso> casos = {
        {"a person's press at 500 ms", {{-1000, Gesto::Seguir}, {0, Gesto::Mostrar}, {500, Gesto::Clic}}, 1},
        {"at 499 ms", {{-1000, Gesto::Seguir}, {0, Gesto::Mostrar}, {499, Gesto::Clic}}, 0},
        {"reflexive at 100 ms, then a person's at 1 s",
         {{-1000, Gesto::Seguir}, {-5, Gesto::Clic}, {0, Gesto::Mostrar}, {100, Gesto::Clic}, {1000, Gesto::Clic}}, 1},
        {"held from before, repeats marked, 1.5 s",
         unir({{{-1000, Gesto::Seguir}, {0, Gesto::Mostrar}}, sostener(-100, 1500, Sostenida::Marcada)}), 0},
        {"held from before, plain release and press together",
         unir({{{-1000, Gesto::Seguir}, {0, Gesto::Mostrar}}, sostener(-100, 1500, Sostenida::ParesJuntos)}), 0},
        {"held from before, press and release pairs 33 ms apart",
         unir({{{-1000, Gesto::Seguir}, {0, Gesto::Mostrar}}, sostener(-100, 1500, Sostenida::Clics)}), 0},
        {"held from inside the pause", unir({{{-1000, Gesto::Seguir}, {0, Gesto::Mostrar}}, sostener(300, 1500, Sostenida::Clics)}),
         0},
        // The hold's last press and release at 1484 ms.
        {"let go 79 ms: still the same key",
         unir({{{-1000, Gesto::Seguir}, {0, Gesto::Mostrar}, {1563, Gesto::Clic}}, sostener(-100, 1484, Sostenida::Clics)}), 0},
        {"let go 80 ms: a person's press",
         unir({{{-1000, Gesto::Seguir}, {0, Gesto::Mostrar}, {1564, Gesto::Clic}}, sostener(-100, 1484, Sostenida::Clics)}), 1},
        {"the keypad's Enter is a key of its own",
         unir({{{-1000, Gesto::Seguir}, {0, Gesto::Mostrar}, {1000, Gesto::ClicNumerico}},
               sostener(-100, 1500, Sostenida::Clics)}),
         1},
        // The watch began while the key was down: its start is unknown, so before anything.
        {"down before the watch began, repeats marked",
         unir({{{-250, Gesto::Presion}, {-200, Gesto::Seguir}, {0, Gesto::Mostrar}, {1500, Gesto::Suelta}},
               repetir(-198, 1500, Sostenida::Marcada)}),
         0},
        {"down before the watch began, plain pairs",
         unir({{{-250, Gesto::Presion}, {-200, Gesto::Seguir}, {0, Gesto::Mostrar}, {1500, Gesto::Suelta}},
               repetir(-198, 1500, Sostenida::ParesJuntos)}),
         0},
        // Keys whose own times are not the clock's: the hold's repeats up
        // to 593 ms, then a busy moment.
        {"held, a release and press 30 ms apart by their own times reach it 150 ms apart, then every repeat late",
         unir({{{-1000, Gesto::Seguir}, {-100, Gesto::Presion}, {0, Gesto::Mostrar}},
               repetir(-67, 599, Sostenida::ParesJuntos),
               {{600, Gesto::Suelta}, {750, Gesto::Presion, 630}},
               tarde(unir({repetir(663, 1500, Sostenida::ParesJuntos), {{1500, Gesto::Suelta}}}), 120)}),
         0},
        {"held, presses alone 33 ms apart by their own times, from 626 ms each 150 ms late",
         unir({{{-1000, Gesto::Seguir}, {-100, Gesto::Presion}, {0, Gesto::Mostrar}},
               repetir(-67, 599, Sostenida::Presiones),
               tarde(unir({repetir(626, 1500, Sostenida::Presiones), {{1500, Gesto::Suelta}}}), 150)}),
         0},
        {"held, let go and pressed again 100 ms later by their own times, both reaching it at 700 ms",
         unir({{{-1000, Gesto::Seguir}, {-100, Gesto::Presion}, {0, Gesto::Mostrar}},
               repetir(-67, 599, Sostenida::ParesJuntos), {{700, Gesto::Suelta, 600}, {700, Gesto::Clic}}}),
         1},
        {"held, presses alone, the next 100 ms later by their own times, both reaching it at 700 ms",
         unir({{{-1000, Gesto::Seguir}, {-100, Gesto::Presion}, {0, Gesto::Mostrar}},
               repetir(-67, 599, Sostenida::Presiones), {{700, Gesto::Presion, 600}, {700, Gesto::Clic}}}),
         1},
        // Each 100 ms apart on the clock where its own times say 79, together where they say 80.
        {"let go 79 ms by their own times: still the same key",
         unir({{{-1000, Gesto::Seguir}, {-100, Gesto::Presion}, {0, Gesto::Mostrar}},
               repetir(-67, 599, Sostenida::ParesJuntos), {{600, Gesto::Suelta, 700 - 79}, {700, Gesto::Clic}}}),
         0},
        {"let go 80 ms by their own times: a person's press",
         unir({{{-1000, Gesto::Seguir}, {-100, Gesto::Presion}, {0, Gesto::Mostrar}},
               repetir(-67, 599, Sostenida::ParesJuntos), {{700, Gesto::Suelta, 700 - 80}, {700, Gesto::Clic}}}),
         1},
        // Where one of the two carries no time, or the platform's goes back, the clock tells.
        {"a release carrying no time, 30 ms before the press on the clock",
         unir({{{-1000, Gesto::Seguir}, {-100, Gesto::Presion}, {0, Gesto::Mostrar}},
               repetir(-67, 599, Sostenida::ParesJuntos),
               {{600, Gesto::Suelta, sinTiempo}, {630, Gesto::Clic, 730}}}),
         0},
        {"a release carrying no time, 150 ms before the press on the clock",
         unir({{{-1000, Gesto::Seguir}, {-100, Gesto::Presion}, {0, Gesto::Mostrar}},
               repetir(-67, 599, Sostenida::ParesJuntos),
               {{600, Gesto::Suelta, sinTiempo}, {750, Gesto::Clic, 630}}}),
         1},
        {"a press carrying no time, 30 ms after the release on the clock",
         unir({{{-1000, Gesto::Seguir}, {-100, Gesto::Presion}, {0, Gesto::Mostrar}},
               repetir(-67, 599, Sostenida::ParesJuntos),
               {{600, Gesto::Suelta, 500}, {630, Gesto::Clic, sinTiempo}}}),
         0},
        {"a press carrying no time, 150 ms after the release on the clock",
         unir({{{-1000, Gesto::Seguir}, {-100, Gesto::Presion}, {0, Gesto::Mostrar}},
               repetir(-67, 599, Sostenida::ParesJuntos),
               {{600, Gesto::Suelta}, {750, Gesto::Clic, sinTiempo}}}),
         1},
        {"the platform's time going back, 30 ms on the clock",
         unir({{{-1000, Gesto::Seguir}, {-100, Gesto::Presion}, {0, Gesto::Mostrar}},
               repetir(-67, 599, Sostenida::ParesJuntos),
               {{600, Gesto::Suelta}, {630, Gesto::Clic, -99000}}}),
         0},
        {"the platform's time going back, 150 ms on the clock",
         unir({{{-1000, Gesto::Seguir}, {-100, Gesto::Presion}, {0, Gesto::Mostrar}},
               repetir(-67, 599, Sostenida::ParesJuntos),
               {{600, Gesto::Suelta}, {750, Gesto::Clic, -99000}}}),
         1},
    };
    // The platform's times of the keys, from the frame showing.
    constexpr qint64 base = 1000000;
    // A case whose keys carry no times of their own runs twice: its keys
    // carrying none (the clock tells), then carrying the clock's.
    enum class Tiempos { Ninguno, Propios };
    auto propios = [](const std::vector<PasoEnter>& pasos) {
        return std::any_of(pasos.begin(), pasos.end(), [](const PasoEnter& p) { return p.propio.has_value(); });
    };
    for (const auto& caso : casos) for (const Tiempos tiempos : {Tiempos::Ninguno, Tiempos::Propios}) {
        if (tiempos == Tiempos::Ninguno && propios(caso.pasos)) continue;
        SCOPED_TRACE(std::string(caso.nombre) + (tiempos == Tiempos::Ninguno ? " · keys carrying no time"
                                                                             : " · keys carrying their own times"));
        RelojPrueba reloj;
        prueba::Ventana ventana;
        QWindow* ventanaQt = ventana.raiz.windowHandle();
        int decisiones = 0;
        ModalPOS* modal = nullptr;
        RutaPOS* ruta = nullptr;
        const int inicio = caso.pasos.front().ms;
        int ahora = inicio;
        for (const PasoEnter& p : caso.pasos) {
            ASSERT_GE(p.ms, ahora);
            reloj.avanzar(Milisegundos(p.ms - ahora));
            ahora = p.ms;
            const qint64 propio = p.propio.value_or(p.ms);
            const quint64 t = tiempos == Tiempos::Ninguno || propio == sinTiempo ? 0 : quint64(base + propio);
            switch (p.gesto) {
            case Gesto::Seguir:
                ventana.navegador->seguirEnter(reloj);
                break;
            case Gesto::Mostrar: {
                AccionesModalPOS::Config acciones;
                acciones.alCancelar = [] {};
                acciones.alAceptar = [&] { ++decisiones; };
                ModalPOS::Config config;
                config.titulo = QStringLiteral("Prueba");
                config.contenido = new QWidget;
                config.acciones = new AccionesModalPOS(acciones);
                config.pausaEnter = &reloj;
                modal = new ModalPOS(config);
                ruta = ventana.navegador->abrirModal(modal);
                prueba::procesar(1);
                modal->acciones()->botonAccion()->setFocus();
                ASSERT_TRUE(modal->acciones()->botonAccion()->hasFocus());
                break;
            }
            case Gesto::Clic:
                teclaEnter(ventanaQt, t, true);
                teclaEnter(ventanaQt, t, false);
                break;
            case Gesto::Presion:
                teclaEnter(ventanaQt, t, true);
                break;
            case Gesto::Suelta:
                teclaEnter(ventanaQt, t, false);
                break;
            case Gesto::Repeticion:
                teclaEnter(ventanaQt, t, false, Qt::Key_Return, true);
                teclaEnter(ventanaQt, t, true, Qt::Key_Return, true);
                break;
            case Gesto::ClicNumerico:
                teclaEnter(ventanaQt, t, true, Qt::Key_Enter);
                teclaEnter(ventanaQt, t, false, Qt::Key_Enter);
                break;
            }
        }
        EXPECT_EQ(decisiones, caso.decisiones);
        ASSERT_TRUE(ruta);
        ruta->cerrar();
        prueba::procesar(1);
    }
    // One watch per clock, kept by the navigator.
    prueba::Ventana ventana;
    RelojPrueba uno, otro;
    EXPECT_EQ(&ventana.navegador->seguirEnter(uno), &ventana.navegador->seguirEnter(uno));
    EXPECT_NE(&ventana.navegador->seguirEnter(uno), &ventana.navegador->seguirEnter(otro));
    EXPECT_EQ(&ventana.navegador->seguirEnter(otro).reloj(), &otro);
}
