#include "apoyo_diseno.h"
#include "diseno/diseno_pos_campo.h"
#include "diseno/diseno_pos_modal.h"

#include <QComboBox>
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
