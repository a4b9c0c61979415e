#include "apoyo_diseno.h"
#include "diseno/diseno_pos_campo.h"
#include "diseno/diseno_pos_modal.h"
#include "dibujo_prueba.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QToolButton>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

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
