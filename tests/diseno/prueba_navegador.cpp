/*
 * Drives a stack of pages and modal dialogs laid over one window's root widget and checks three
 * things: which layer counts as the top one, what result each route gives back, and where the
 * keyboard focus goes. Each test builds its own window, opens routes through that window's
 * navigator, and gives the event loop a turn before it checks results or restored focus, because
 * closing a route delivers its result later and not inside the call.
 */
#include "apoyo_diseno.h"
#include "diseno/diseno_pos_campo.h"
#include "diseno/diseno_pos_modal.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quindora;

namespace {

// Appends the `n` new fields to `campos`, so callers pass an empty vector to have `campos[0]` be
// the first field. The pointers do not own anything: the fields belong to `cuerpo` and die with
// it. The modal is returned without a parent, for abrirModal().
QWidget* marcoCon(std::vector<QWidget*>& campos, int n) {
    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    for (int i = 0; i < n; ++i) {
        campos.push_back(new CampoTextoPOS(cuerpo));
        caja->addWidget(campos.back());
    }
    ModalPOS::Config c;
    c.titulo = QStringLiteral("Marco");
    c.contenido = cuerpo;
    AccionesModalPOS::Config a;
    // Does nothing on purpose: the tests close the dialog through its route, the navigator or the
    // barrier.
    a.alCancelar = [] {};
    c.acciones = new AccionesModalPOS(a);
    return new ModalPOS(c);
}

}  // namespace

TEST(NavegadorPOS, PilaSuperiorYCierreTotal) {
    prueba::Ventana ventana;
    auto* concha = new QPushButton(QStringLiteral("Concha"), &ventana.raiz);
    concha->show();
    concha->setFocus();
    auto* nav = ventana.navegador;
    EXPECT_EQ(NavegadorPOS::de(concha), nav);
    // With nothing open yet, a control of the window itself counts as the top layer.
    EXPECT_TRUE(nav->esSuperior(concha));

    auto* pagina = new QWidget;
    auto* botonPagina = new QPushButton(QStringLiteral("En página"), pagina);
    auto* rPagina = nav->abrirPagina(pagina);
    EXPECT_EQ(pagina->geometry(), ventana.raiz.rect());
    EXPECT_FALSE(nav->esSuperior(concha));
    EXPECT_TRUE(nav->esSuperior(botonPagina));
    EXPECT_EQ(nav->rutaDe(botonPagina), rPagina);

    std::vector<QWidget*> campos;
    auto* marco = marcoCon(campos, 2);
    auto* rModal = nav->abrirModal(marco);
    prueba::procesar(1);
    EXPECT_EQ(nav->profundidad(), 2);
    EXPECT_EQ(nav->superior(), rModal);
    EXPECT_FALSE(nav->esSuperior(botonPagina));
    EXPECT_TRUE(nav->esSuperior(campos[0]));
    EXPECT_EQ(NavegadorPOS::de(campos[0]), nav);

    // Both results are collected before the close, so `listo` can be seen going from false to
    // true.
    auto resultadoPagina = prueba::recoger(esperarResultado<QString>(rPagina));
    auto resultadoModal = prueba::recoger(esperarResultado<QString>(rModal));
    nav->cerrarTodo();
    EXPECT_FALSE(resultadoModal->listo);  // results arrive from the event loop
    prueba::procesar();
    EXPECT_EQ(nav->profundidad(), 0);
    EXPECT_TRUE(resultadoPagina->listo && resultadoModal->listo);
    // An empty value with `listo` set means closed without an answer; `listo` alone tells that
    // apart from a route still open.
    EXPECT_EQ(resultadoPagina->valor, std::nullopt);
    EXPECT_EQ(resultadoModal->valor, std::nullopt);
    EXPECT_TRUE(nav->esSuperior(concha));
    EXPECT_EQ(QApplication::focusWidget(), concha);  // focus comes back
}

TEST(NavegadorPOS, ResultadoTipado) {
    prueba::Ventana ventana;
    std::vector<QWidget*> campos;
    auto* ruta = ventana.navegador->abrirModal(marcoCon(campos, 1));
    auto r = prueba::recoger(esperarResultado<int>(ruta));
    // Both closes run before the event loop does. If the plain one replaced the pending value, the
    // result would be empty and not 42.
    ruta->cerrarCon(42);
    ruta->cerrar();  // a second close changes nothing
    prueba::procesar();
    ASSERT_TRUE(r->listo);
    EXPECT_EQ(r->valor, std::optional<int>(42));
}

TEST(NavegadorPOS, TrampaDeFoco) {
    prueba::Ventana ventana;
    auto* abajo = new QLineEdit(&ventana.raiz);
    abajo->show();
    std::vector<QWidget*> campos;
    auto* marco = marcoCon(campos, 2);
    ventana.navegador->abrirModal(marco);
    prueba::procesar(1);
    campos[0]->setFocus();
    // Tab cycles through the modal's own controls and never leaves it.
    QSet<QWidget*> visitados;
    // The first insert comes after a Tab has left `campos[0]`, so finding that field in the set
    // later shows that the focus went round and came back. Ten presses leave room for the two
    // fields and the modal's other controls.
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* f = QApplication::focusWidget();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(marco->isAncestorOf(f)) << f->metaObject()->className();
        visitados.insert(f);
    }
    EXPECT_TRUE(visitados.contains(campos[0]) && visitados.contains(campos[1]));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(marco->isAncestorOf(QApplication::focusWidget()));
    // Focus given to a control below comes back.
    campos[1]->setFocus();
    // No event processing follows: the focus has to be back as soon as setFocus() returns.
    abajo->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), campos[1]);
    // A click below the dialog lands on the barrier, not on the field.
    const QPoint punto = abajo->geometry().center();
    QWidget* tocado = ventana.raiz.childAt(punto);
    ASSERT_NE(tocado, nullptr);
    EXPECT_EQ(tocado, ventana.navegador->superior()->capa());
    // The point is in the root's coordinates, while mouseClick() expects those of the widget
    // clicked.
    QTest::mouseClick(tocado, Qt::LeftButton, {}, tocado->mapFrom(&ventana.raiz, punto));
    prueba::procesar();
    EXPECT_EQ(ventana.navegador->profundidad(), 0);  // and closes the dialog
}

// A dialog closes after what had the focus was rebuilt under it: the focus
// goes to the nearest shown ancestor that takes focus (the panel), never to
// the window's first control (a top bar button Enter would press).
TEST(NavegadorPOS, FocoVuelveAlPanelSiSuControlYaNoEsta) {
    enum class Cambio { Ninguno, Oculto, Borrado };
    struct Caso {
        const char* nombre;
        Cambio cambio;
        bool alBoton;
    };
    for (const Caso& caso : std::vector<Caso>{{"sigue", Cambio::Ninguno, true},
                                              {"oculto", Cambio::Oculto, false},
                                              {"borrado", Cambio::Borrado, false}}) {
        SCOPED_TRACE(caso.nombre);
        prueba::Ventana ventana;
        auto* caja = new QVBoxLayout(&ventana.raiz);
        auto* barra = new QPushButton(QStringLiteral("Ventas"), &ventana.raiz);
        auto* panel = new QWidget(&ventana.raiz);
        // `contenido` keeps QWidget's default of taking no focus, which leaves `panel` as the
        // first candidate above the button.
        panel->setFocusPolicy(Qt::ClickFocus);
        auto* contenido = new QWidget(panel);
        auto* caja2 = new QVBoxLayout(panel);
        caja2->addWidget(contenido);
        auto* boton = new QPushButton(QStringLiteral("Agregar"), contenido);
        caja->addWidget(barra);
        caja->addWidget(panel);
        barra->show();
        panel->show();
        prueba::procesar(1);
        boton->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), boton);

        std::vector<QWidget*> campos;
        auto* ruta = ventana.navegador->abrirModal(marcoCon(campos, 1));
        prueba::procesar(1);
        // The change happens while the modal holds the focus, so the button is not the focused
        // widget when it goes.
        if (caso.cambio == Cambio::Oculto) contenido->hide();
        // This destroys `boton` as well, its child. The pointer dangles from here on, and the
        // expected widget below is then `panel`, so it is not read.
        if (caso.cambio == Cambio::Borrado) delete contenido;
        ruta->cerrar();
        prueba::procesar();
        QWidget* esperado = caso.alBoton ? static_cast<QWidget*>(boton) : panel;
        EXPECT_EQ(QApplication::focusWidget(), esperado)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    }
}
