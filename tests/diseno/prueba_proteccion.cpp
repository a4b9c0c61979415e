#include "apoyo_diseno.h"
#include "apoyo_qt.h"
#include "diseno/dialogos.h"
#include "diseno/diseno_pos_campo.h"

#include <QAction>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <gtest/gtest.h>
#include <memory>

using namespace quindora;
using namespace std::chrono_literals;
// Keys with the platform's time stamps (apart from this folder's own `prueba`).
namespace teclas = quindora::prueba;

namespace {

// One edit of a simulated field: what the user did and after how long.
struct Edicion {
    int espera;
    enum Tipo { Digito, Pegar, Borrar, Letra, Componer, Seleccionar } tipo;
    QString texto;          // the digit, pasted text or letter
    QString esperado;       // field text after the filter
    bool bloqueado;
    int inicio = 0, fin = 0;  // selection, for Seleccionar
    quint64 instante = 0;     // when the platform says the key was pressed (0: none)
};

struct Caso {
    const char* nombre;
    QString inicial;
    std::vector<Edicion> ediciones;
    int avisos;  // calls of alCambiar
};

// Digits `separacion` ms apart on the clock; with `desde`, stamped by the
// platform `pulsadas` ms apart from it.
std::vector<Edicion> rafaga(const QString& digitos, int separacion, const QStringList& textos,
                            const std::vector<bool>& bloqueos, quint64 desde = 0, qint64 pulsadas = 0) {
    std::vector<Edicion> r;
    for (int i = 0; i < digitos.size(); ++i)
        r.push_back({i == 0 ? 0 : separacion, Edicion::Digito, QString(digitos[i]), textos[i], bloqueos[i], 0, 0,
                     desde ? quint64(qint64(desde) + i * pulsadas) : 0});
    return r;
}

std::vector<Edicion> operator+(std::vector<Edicion> a, const std::vector<Edicion>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(ProteccionImporte, TablaDeTiempos) {
    const QStringList cinco = {"1", "12", "123", "1234", "12345"};
    const std::vector<bool> libres(8, false);
    const std::vector<Caso> casos = {
        {"digits 45 ms apart are a person's", "", rafaga("12345", 45, cinco, libres), 0},
        {"a second digit 44 ms after the first leaves the field as before the run, blocked", "",
         rafaga("12", 44, {"1", ""}, {false, true}), 1},
        {"a five-digit scan is refused from its second digit on", "",
         rafaga("12345", 4, {"1", "", "", "", ""}, {false, true, true, true, true}), 1},
        {"44 ms keeps the block, 45 ms clears it and the digit starts a new run", "",
         rafaga("12", 40, {"1", ""}, {false, true}) +
             std::vector<Edicion>{{44, Edicion::Digito, "7", "", true}, {45, Edicion::Digito, "8", "8", false},
                                  {45, Edicion::Digito, "9", "89", false}},
         2},
        {"a letter after a pause clears the block and is applied", "",
         rafaga("12", 40, {"1", ""}, {false, true}) + std::vector<Edicion>{{100, Edicion::Letra, "a", "a", false}},
         2},
        {"the field falls back to its value before the run", "50",
         rafaga("123", 30, {"501", "50", "50"}, {false, true, true}), 1},
        {"pasting six digits at once is accepted", "", {{0, Edicion::Pegar, "123456", "123456", false}}, 0},
        {"a deletion ends a run", "",
         rafaga("1", 10, {"1"}, libres) + std::vector<Edicion>{{10, Edicion::Borrar, "", "", false}} +
             rafaga("5", 10, {"5"}, libres),
         0},
        {"replacing a selection with one digit counts as a digit", "99",
         rafaga("1", 10, {"991"}, libres) + std::vector<Edicion>{{10, Edicion::Seleccionar, "6", "99", true, 0, 2}},
         1},
        {"a digit typed over a selection that held that digit counts", "1",
         std::vector<Edicion>{{0, Edicion::Seleccionar, "1", "1", false, 0, 1}, {4, Edicion::Digito, "2", "1", true}},
         1},
        {"composed text is never counted or refused", "",
         rafaga("1", 10, {"1"}, libres) + std::vector<Edicion>{{10, Edicion::Componer, "6", "16", false}} +
             std::vector<Edicion>{{50, Edicion::Digito, "7", "167", false}},
         0},
        // The keys' own times decide where they carry one: a busy moment that
        // hands over a person's keys together, or a scanner's keys with a
        // gap on the clock, changes nothing.
        {"digits pressed 60 ms apart, delivered together", "",
         rafaga("12345", 0, cinco, libres, 9'000'000, 60), 0},
        {"digits pressed 3 ms apart, delivered 100 ms apart on the clock", "",
         rafaga("12345", 100, {"1", "", "", "", ""}, {false, true, true, true, true}, 9'000'000, 3), 1},
        {"a time that goes back (a 32-bit wrap) says nothing: the clock decides", "",
         rafaga("12", 10, {"1", ""}, {false, true}, 9'000'000, -1000), 1},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        RelojPrueba reloj;
        ProteccionImporte proteccion(reloj);
        int avisos = 0;
        proteccion.alCambiar = [&] { ++avisos; };
        ValorEdicion campo{caso.inicial, int(caso.inicial.size()), int(caso.inicial.size())};
        for (const auto& e : caso.ediciones) {
            reloj.avanzar(Milisegundos(e.espera));
            ValorEdicion nuevo = campo;
            const int cursor = campo.finSeleccion;
            switch (e.tipo) {
            case Edicion::Digito:
            case Edicion::Letra:
            case Edicion::Pegar:
            case Edicion::Componer:
                nuevo.texto.insert(cursor, e.texto);
                nuevo.inicioSeleccion = nuevo.finSeleccion = cursor + int(e.texto.size());
                nuevo.componiendo = e.tipo == Edicion::Componer;
                break;
            case Edicion::Borrar:
                nuevo.texto.remove(cursor - 1, 1);
                nuevo.inicioSeleccion = nuevo.finSeleccion = cursor - 1;
                break;
            case Edicion::Seleccionar:
                campo.inicioSeleccion = e.inicio;
                campo.finSeleccion = e.fin;
                nuevo.texto = QString(campo.texto).replace(e.inicio, e.fin - e.inicio, e.texto);
                nuevo.inicioSeleccion = nuevo.finSeleccion = e.inicio + 1;
                break;
            }
            campo = proteccion.filtrar(campo, nuevo, e.instante);
            campo.componiendo = false;
            EXPECT_EQ(campo.texto, e.esperado);
            EXPECT_EQ(proteccion.bloqueado(), e.bloqueado);
        }
        EXPECT_EQ(avisos, caso.avisos);
    }
}

TEST(ProteccionImporte, ReiniciarNoAvisa) {
    RelojPrueba reloj;
    ProteccionImporte proteccion(reloj);
    int avisos = 0;
    proteccion.alCambiar = [&] { ++avisos; };
    ValorEdicion v{"", 0, 0};
    for (QChar c : QStringLiteral("123456")) {
        ValorEdicion n{v.texto + c, int(v.texto.size()) + 1, int(v.texto.size()) + 1};
        v = proteccion.filtrar(v, n);
        reloj.avanzar(10ms);
    }
    ASSERT_TRUE(proteccion.bloqueado());
    proteccion.reiniciar();
    EXPECT_FALSE(proteccion.bloqueado());
    EXPECT_EQ(proteccion.cuenta(), 0);
    EXPECT_EQ(avisos, 1);
}

// The filter on a real line edit, typed through Qt's key events.
TEST(ProteccionImporte, CampoRealRechazaRafaga) {
    RelojPrueba reloj;
    ::prueba::Ventana ventana(QSize(400, 300));
    CampoProtegidoPOS* protegido = nullptr;
    CampoTextoPOS* editor = nullptr;
    protegido = new CampoProtegidoPOS(
        [&](ProteccionImporte& p) {
            editor = new CampoTextoPOS;
            editor->setFiltro([&p](const ValorEdicion& a, const ValorEdicion& b) { return p.filtrar(a, b); });
            return editor;
        },
        &ventana.raiz, reloj);
    protegido->show();
    editor->setFocus();
    QTest::keyClick(editor, '7');
    reloj.avanzar(100ms);
    for (QChar c : QStringLiteral("123456")) {
        QTest::keyClick(editor, c.toLatin1());
        reloj.avanzar(20ms);
    }
    EXPECT_EQ(editor->text(), QStringLiteral("7"));
    EXPECT_TRUE(protegido->proteccion().bloqueado());
    reloj.avanzar(100ms);
    QTest::keyClick(editor, '8');
    EXPECT_EQ(editor->text(), QStringLiteral("78"));
    EXPECT_FALSE(protegido->proteccion().bloqueado());
    // An F12-prefixed read never reaches the field.
    QTest::keyClick(editor, Qt::Key_F12);
    for (QChar c : QStringLiteral("7801234567890")) QTest::keyClick(editor, c.toLatin1());
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(editor->text(), QStringLiteral("78"));
}

// An F12 read into the amount field of a form dialog changes nothing and
// its Enter does not confirm the dialog.
TEST(ProteccionImporte, LecturaF12EnDialogoEditar) {
    RelojPrueba reloj;
    ::prueba::Ventana ventana;
    CampoEntradaPOS* campo = nullptr;
    int llamadas = 0;
    QString valor;
    OpcionesEditar opciones;
    opciones.confirmarConEnter = true;
    auto r = ::prueba::recoger(editar(
        &ventana.raiz, QStringLiteral("Monto"),
        [&](std::function<void()>) {
            OpcionesEntrada o;
            o.importe = true;
            o.numero = true;
            o.reloj = &reloj;
            campo = entrada(QStringLiteral("Importe"), QStringLiteral("1500"),
                            [&](const QString& t) { valor = t; }, o);
            return campo;
        },
        [&] {
            ++llamadas;
            return campo->texto();
        },
        opciones));
    ::prueba::procesar();
    ASSERT_NE(campo, nullptr);
    campo->editor()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), campo->editor());
    QTest::keyClick(campo->editor(), Qt::Key_F12);
    for (QChar c : QStringLiteral("7801234567890")) QTest::keyClick(campo->editor(), c.toLatin1());
    QTest::keyClick(campo->editor(), Qt::Key_Return);
    ::prueba::procesar();
    EXPECT_EQ(campo->texto(), QStringLiteral("1500"));
    EXPECT_EQ(llamadas, 0);
    EXPECT_FALSE(r->listo);
    EXPECT_EQ(ventana.navegador->profundidad(), 1);

    // A scanner burst without prefix is refused by the protection and the
    // field says so at once. (The amount opened selected: the seller first
    // moves to its end.)
    QTest::keyClick(campo->editor(), Qt::Key_End);
    for (QChar c : QStringLiteral("123456")) {
        QTest::keyClick(campo->editor(), c.toLatin1());
        reloj.avanzar(10ms);
    }
    EXPECT_EQ(campo->texto(), QStringLiteral("1500"));
    EXPECT_EQ(campo->errorMostrado(), CampoEntradaPOS::textoLecturaIgnorada);
    reloj.avanzar(100ms);
    QTest::keyClick(campo->editor(), Qt::Key_Backspace);
    EXPECT_EQ(campo->texto(), QStringLiteral("150"));
    EXPECT_EQ(campo->errorMostrado(), QString());

    // A person's Enter confirms.
    QTest::keyClick(campo->editor(), Qt::Key_Return);
    ::prueba::procesar();
    ASSERT_TRUE(r->listo);
    EXPECT_EQ(r->valor, std::optional<QString>(QStringLiteral("150")));
    EXPECT_EQ(valor, QStringLiteral("150"));
}

namespace {

// A protected amount field of a form, alone in a window, focused with its
// cursor at the end; its clock is the test's.
struct CampoImporte {
    explicit CampoImporte(const QString& inicial = QString()) {
        OpcionesEntrada o;
        o.importe = true;
        o.numero = true;
        o.reloj = &reloj;
        campo = entrada(QStringLiteral("Importe"), inicial, {}, o);
        campo->setParent(&ventana.raiz);
        campo->show();
        editor()->setFocus();
        editor()->end(false);
    }
    CampoTextoPOS* editor() const { return campo->editor(); }
    bool bloqueado() const { return campo->protegido()->proteccion().bloqueado(); }
    // The digit `c` pressed and released at the platform's time `instante`.
    void digito(QChar c, quint64 instante) const {
        teclas::pulsarEnInstante(editor(), Qt::Key_0 + (c.unicode() - '0'), QString(c), instante);
    }

    RelojPrueba reloj;
    ::prueba::Ventana ventana{QSize(400, 300)};
    CampoEntradaPOS* campo = nullptr;
};

}  // namespace

// A digit key held down in an amount field repeats at about 30 ms, a
// scanner's pace, but the platform marks those presses as auto-repeats: they
// are the seller's digits. A scan after them is still refused.
TEST(ProteccionImporte, TeclaMantenidaEsDeUnaPersona) {
    struct Caso {
        const char* nombre;
        QString escrito;  // typed at a person's pace first
        QChar mantenida;  // then held: its press and 6 auto-repeats 30 ms apart
        QString tras;     // then each key pressed 30 ms after the last
        QString esperado;
    };
    const Caso casos[] = {
        {"\"1\", then \"0\" held", QStringLiteral("1"), QLatin1Char('0'), QString(), QStringLiteral("10000000")},
        {"\"5\" held in an empty field", QString(), QLatin1Char('5'), QString(), QStringLiteral("5555555")},
        // The repeats end any run: the next fast digit is the first of a new one.
        {"a digit 30 ms after the held key's last repeat", QStringLiteral("2"), QLatin1Char('0'),
         QStringLiteral("1"), QStringLiteral("200000001")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        CampoImporte f;
        ASSERT_EQ(QApplication::focusWidget(), f.editor());
        teclas::teclearComoPersona(f.editor(), caso.escrito);
        quint64 instante = 5'000'000;
        teclas::mantenerPulsada(f.editor(), Qt::Key_0 + (caso.mantenida.unicode() - '0'), QString(caso.mantenida),
                                instante, 6, 30);
        instante += 6 * 30;
        f.reloj.avanzar(180ms);
        for (QChar c : caso.tras) {
            f.reloj.avanzar(30ms);
            f.digito(c, instante += 30);
        }
        EXPECT_EQ(f.campo->texto(), caso.esperado);
        EXPECT_FALSE(f.bloqueado());
        EXPECT_EQ(f.campo->errorMostrado(), QString());

        f.reloj.avanzar(500ms);
        teclas::escanear(f.reloj,
                         {"a 13-digit scan stamped 3 ms apart", QStringLiteral("7800000000035"), 3, 9'000'000});
        EXPECT_EQ(f.campo->texto(), caso.esperado);
        EXPECT_EQ(f.campo->errorMostrado(), CampoEntradaPOS::textoLecturaIgnorada);
    }
}

// A scan is refused to its last digit however long it lasts: every digit it
// refuses renews the block. From its second digit on, 13 digits stamped 5 to
// 8 ms apart (78 ms in all, past 45 ms from that second digit) leave the
// field as it was and the notice up; not one digit shows as a person's.
TEST(ProteccionImporte, UnaLecturaLentaSeRechazaHastaSuUltimoDigito) {
    CampoImporte f(QStringLiteral("1500"));
    const QString codigo = QStringLiteral("7800000000035");
    const int separaciones[] = {5, 8, 6, 7, 5, 8, 6, 7, 5, 8, 6, 7};
    quint64 instante = 9'000'000;
    for (int i = 0; i < codigo.size(); ++i) {
        if (i > 0) {
            instante += quint64(separaciones[i - 1]);
            f.reloj.avanzar(Milisegundos(separaciones[i - 1]));
        }
        f.digito(codigo.at(i), instante);
        if (i == 0) continue;  // alone, the first digit is a person's
        SCOPED_TRACE("digit " + std::to_string(i + 1));
        EXPECT_EQ(f.campo->texto(), QStringLiteral("1500"));
        EXPECT_TRUE(f.bloqueado());
        EXPECT_EQ(f.campo->errorMostrado(), CampoEntradaPOS::textoLecturaIgnorada);
    }
}

// An edit no key made (a paste, an input method's text) carries no key's
// time, so the clock judges it: one digit pasted a person's pause after a
// typed digit is the seller's, not the second digit of a scan, even while
// that digit's key is still down.
TEST(ProteccionImporte, UnaEdicionSinTeclaLaJuzgaElReloj) {
    struct Caso {
        const char* nombre;
        std::function<void(CampoTextoPOS*)> editar;
        bool soltada;  // the typed digit's key was released before
    };
    const auto pegar = [](CampoTextoPOS* e) { e->paste(); };
    const Caso casos[] = {
        {"paste()", pegar, true},
        {"the context menu's paste",
         [](CampoTextoPOS* e) {
             std::unique_ptr<QMenu> menu(e->createStandardContextMenu());
             // Qt names its actions only by their (untranslated here) text.
             QAction* accion = nullptr;
             for (auto* a : menu->actions())
                 if (a->text().startsWith(QStringLiteral("&Paste"))) accion = a;
             ASSERT_TRUE(accion && accion->isEnabled());
             accion->trigger();
         },
         true},
        {"an input method's commit",
         [](CampoTextoPOS* e) {
             QInputMethodEvent confirmado;
             confirmado.setCommitString(QStringLiteral("5"));
             QApplication::sendEvent(e, &confirmado);
         },
         true},
        {"paste() while the digit's key is still down", pegar, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        CampoImporte f(QStringLiteral("1"));
        QApplication::clipboard()->setText(QStringLiteral("5"));
        const quint64 instante = 7'000'000;
        if (caso.soltada) {
            f.digito(QLatin1Char('2'), instante);
        } else {
            QKeyEvent presion(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
            presion.setTimestamp(instante);
            QApplication::sendEvent(f.editor(), &presion);
        }
        ASSERT_EQ(f.campo->texto(), QStringLiteral("12"));
        f.reloj.avanzar(100ms);
        caso.editar(f.editor());
        EXPECT_EQ(f.campo->texto(), QStringLiteral("125"));
        EXPECT_FALSE(f.bloqueado());
        EXPECT_EQ(f.campo->errorMostrado(), QString());
    }
}
