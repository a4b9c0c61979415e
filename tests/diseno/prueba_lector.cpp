#include "apoyo_diseno.h"
#include "lector/lector_venta.h"

#include <QKeyEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <gtest/gtest.h>

using namespace quindora;
using namespace std::chrono_literals;

namespace {

struct Paso {
    int espera = 0;  // ms before the key
    EventoTecla tecla;
    char esperado = 'I';  // 'H' handled, 'I' ignored
    std::optional<bool> puedeLeer;  // changes the answer before this key
    // The key was already waiting when the `espera` ended (a busy moment):
    // the event loop takes no turn before it reaches the reader.
    bool esperaba = false;
    // The register itself was busy this long before the key: no timer ran
    // meanwhile, the ones due run late.
    int ocupado = 0;
};

// Time passes on the test clock and the event loop takes a turn, as when
// the register is idle: what was posted behind the keys runs.
void pasar(RelojPrueba& reloj, Milisegundos lapso) {
    reloj.avanzar(lapso);
    QCoreApplication::processEvents();
}

EventoTecla tecla(int k, QString texto = {}, Qt::KeyboardModifiers m = Qt::NoModifier) {
    EventoTecla e;
    e.tecla = k;
    e.texto = std::move(texto);
    e.modificadores = m;
    return e;
}
EventoTecla digito(QChar c) { return tecla(Qt::Key_0 + (c.unicode() - '0'), QString(c)); }
EventoTecla enter() { return tecla(Qt::Key_Return, QStringLiteral("\r")); }
EventoTecla soltar(EventoTecla e) {
    e.presion = false;
    return e;
}
EventoTecla repetida(EventoTecla e) {
    e.repetida = true;
    return e;
}

std::vector<Paso> digitos(const QString& s, int separacion, char esperado = 'I') {
    std::vector<Paso> r;
    for (int i = 0; i < s.size(); ++i) r.push_back({i == 0 ? 0 : separacion, digito(s[i]), esperado});
    return r;
}
std::vector<Paso> prefijado(const QString& s, char esperado = 'H') {
    std::vector<Paso> r{{0, tecla(Qt::Key_F12), 'H'}};
    for (QChar c : s) r.push_back({5, tecla(Qt::Key_A, QString(c)), esperado});
    return r;
}
std::vector<Paso> operator+(std::vector<Paso> a, const std::vector<Paso>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Paso> paso(int espera, EventoTecla e, char esperado) { return {{espera, e, esperado}}; }

struct Caso {
    const char* nombre;
    bool puedeLeer;
    bool campoEnfocado;
    std::vector<Paso> pasos;
    int esperaFinal;
    QStringList entregas;
};

const QString trece = QStringLiteral("7801234567890");

// Feeds the steps on the test clock: what the reader answered and what was
// expected, one 'H' or 'I' per key.
std::pair<std::string, std::string> recorrer(LectorVenta& lector, RelojPrueba& reloj, const std::vector<Paso>& pasos) {
    std::string obtenido, esperado;
    for (const auto& p : pasos) {
        if (p.ocupado) {
            reloj.ocupar(Milisegundos(p.ocupado));
            pasar(reloj, 0ms);  // the late timers run, then the loop turns
        }
        if (p.esperaba)
            reloj.avanzar(Milisegundos(p.espera));
        else
            pasar(reloj, Milisegundos(p.espera));
        obtenido += lector.recibir(p.tecla) == ResultadoTecla::Manejada ? 'H' : 'I';
        esperado += p.esperado;
    }
    return {obtenido, esperado};
}

}  // namespace

TEST(LectorVenta, TablaSobreRelojDePrueba) {
    const QString largo160(160, QLatin1Char('x'));
    const QString largo161(161, QLatin1Char('x'));
    const std::vector<Caso> casos = {
        {"F12, 13 digits and Enter deliver once, every key handled", true, false,
         prefijado(trece) + paso(5, enter(), 'H') + paso(10, enter(), 'I'), 300, {trece}},
        {"a prefixed read ignores the focused field", true, true, prefijado(trece) + paso(5, enter(), 'H'), 0, {trece}},
        {"F12 idle 250 ms is abandoned; the next Enter is normal", true, false,
         paso(0, tecla(Qt::Key_F12), 'H') + paso(250, enter(), 'I'), 0, {}},
        {"F12 idle 249 ms still reads", true, false,
         paso(0, tecla(Qt::Key_F12), 'H') + paso(249, digito('1'), 'H') + paso(249, enter(), 'H'), 0, {"1"}},
        {"160 printable characters are delivered", true, false, prefijado(largo160) + paso(5, enter(), 'H'), 0,
         {largo160}},
        {"161 printable characters are swallowed, not delivered", true, false,
         prefijado(largo161) + paso(5, enter(), 'H'), 0, {}},
        {"F12 then Enter with an empty buffer delivers nothing", true, false,
         paso(0, tecla(Qt::Key_F12), 'H') + paso(5, enter(), 'H'), 0, {}},
        {"releases and repeats inside a read are handled, outside ignored", true, false,
         paso(0, soltar(digito('1')), 'I') + paso(0, tecla(Qt::Key_F12), 'H') + paso(1, soltar(tecla(Qt::Key_F12)), 'H') +
             paso(1, repetida(digito('2')), 'H') + paso(1, digito('3'), 'H') + paso(1, enter(), 'H') +
             paso(1, soltar(enter()), 'I'),
         0, {"3"}},
        {"Escape abandons a read and goes on", true, false,
         prefijado("123") + paso(5, tecla(Qt::Key_Escape), 'I') + paso(5, enter(), 'I'), 0, {}},
        {"control characters are not collected", true, false,
         prefijado("12") + paso(5, tecla(Qt::Key_Tab, "\t"), 'H') + paso(5, enter(), 'H'), 0, {"12"}},
        {"reading stops being possible during a read", true, false,
         prefijado("12") + std::vector<Paso>{{5, digito('3'), 'H', false}} + paso(5, enter(), 'H'), 0, {}},
        {"digits 10 ms apart, 45 ms silence: delivered; Enter at 100 ms swallowed", true, false,
         digitos(trece, 10) + paso(45 + 100, enter(), 'H'), 0, {trece}},
        {"Enter 300 ms after a burst reaches the screen", true, false, digitos(trece, 10) + paso(300, enter(), 'I'),
         0, {trece}},
        {"any key closes the Enter window", true, false,
         digitos(trece, 10) + paso(60, tecla(Qt::Key_Shift), 'I') + paso(5, enter(), 'I'), 0, {trece}},
        {"digits 44 ms apart are one burst", true, false, digitos("123456", 44), 45, {"123456"}},
        {"digits 45 ms apart are single keys", true, false, digitos("123456", 45), 45, {}},
        {"five digits then silence deliver nothing", true, false, digitos("12345", 10), 45, {}},
        {"six digits deliver", true, false, digitos("123456", 10), 45, {"123456"}},
        {"a short burst still opens the Enter window", true, false, digitos("12", 10) + paso(100, enter(), 'H'), 0,
         {}},
        {"Enter ends a burst at once, with no window after it", true, false,
         digitos("12345678", 10) + paso(10, enter(), 'H') + paso(10, enter(), 'I'), 0, {"12345678"}},
        {"a letter inside a burst breaks it", true, false,
         digitos("123", 10) + paso(10, tecla(Qt::Key_A, "a"), 'I') + digitos("456", 10), 45, {}},
        {"Control+digit breaks a burst", true, false,
         digitos("123", 10) + paso(10, tecla(Qt::Key_4, "4", Qt::ControlModifier), 'I') + digitos("567", 10), 45,
         {}},
        {"a focused text field keeps its digit bursts", true, true, digitos(trece, 10) + paso(100, enter(), 'I'), 0,
         {}},
        {"a burst longer than 160 is dropped", true, false, digitos(QString(170, QLatin1Char('1')), 5), 45, {}},
        {"protected field: F12 read swallowed whole, nothing delivered", false, true,
         prefijado(trece) + paso(5, enter(), 'H'), 0, {}},
        {"protected field: digit bursts pass through", false, true, digitos(trece, 10) + paso(100, enter(), 'I'), 0,
         {}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        RelojPrueba reloj;
        bool puede = caso.puedeLeer;
        QStringList entregas;
        LectorVenta lector([&] { return puede; }, [&] { return caso.campoEnfocado; },
                           [&](const QString& c) { entregas << c; }, reloj);
        std::string obtenido, esperado;
        for (const auto& p : caso.pasos) {
            pasar(reloj, Milisegundos(p.espera));
            if (p.puedeLeer) puede = *p.puedeLeer;
            obtenido += lector.recibir(p.tecla) == ResultadoTecla::Manejada ? 'H' : 'I';
            esperado += p.esperado;
        }
        pasar(reloj, Milisegundos(caso.esperaFinal));
        EXPECT_EQ(obtenido, esperado);
        EXPECT_EQ(entregas, caso.entregas);
    }
}

// With a dialog over the sale screen the reader takes nothing, but tells a
// scanner by its pace (two digits or more under 45 ms apart, whatever the
// length, the 250 ms window) and swallows its Enter whatever has the focus; a
// person's digits and Enter go on to the dialog.
TEST(LectorVenta, BajoUnDialogoLaRafagaNoLlegaConSuEnter) {
    struct CasoDialogo {
        const char* nombre;
        bool campoEnfocado;
        std::vector<Paso> pasos;
        int ignoradas;  // reads reported as left untaken
    };
    const QString largo160(160, QLatin1Char('1'));
    const QString largo161(161, QLatin1Char('1'));
    const std::vector<CasoDialogo> casos = {
        {"13 digits 10 ms apart, the scanner's Enter 10 ms later", false, digitos(trece, 10) + paso(10, enter(), 'H'),
         1},
        {"the same with a text field focused: the digits reach it, the Enter does not", true,
         digitos(trece, 10) + paso(10, enter(), 'H'), 1},
        {"the Enter inside the 250 ms window after the burst", false, digitos(trece, 10) + paso(45 + 200, enter(), 'H'),
         1},
        {"an Enter 300 ms after the burst is a person's", false, digitos(trece, 10) + paso(300, enter(), 'I'), 1},
        {"digits 44 ms apart are one burst", false, digitos("123456", 44) + paso(10, enter(), 'H'), 1},
        {"digits 45 ms apart are a person typing", false, digitos("123456", 45) + paso(10, enter(), 'I'), 0},
        {"five digits are a scan", false, digitos("12345", 10) + paso(10, enter(), 'H'), 1},
        {"two digits 4 ms apart are a scan, and its Enter", false, digitos("12", 4) + paso(4, enter(), 'H'), 1},
        {"two digits and silence open the window", false, digitos("12", 10) + paso(100, enter(), 'H'), 1},
        {"two digits 44 ms apart are a scan", false, digitos("12", 44) + paso(10, enter(), 'H'), 1},
        {"one digit and its Enter 4 ms later are a person's", false, digitos("1", 0) + paso(4, enter(), 'I'), 0},
        {"six digits are a scan", false, digitos("123456", 10) + paso(10, enter(), 'H'), 1},
        {"200 digits are a scan", false, digitos(QString(200, QLatin1Char('1')), 4) + paso(4, enter(), 'H'), 1},
        {"160 digits are a scan", false, digitos(largo160, 5) + paso(5, enter(), 'H'), 1},
        {"161 digits are no code, and no person either", false, digitos(largo161, 5) + paso(5, enter(), 'H'), 1},
        {"a letter ends the burst: each part is a scan", false,
         digitos("123", 10) + paso(10, tecla(Qt::Key_A, "a"), 'I') + digitos("456", 10) + paso(10, enter(), 'H'), 2},
        {"F12, 13 digits and Enter: swallowed whole", false, prefijado(trece) + paso(5, enter(), 'H'), 1},
        {"F12 with a text field focused: swallowed whole", true, prefijado(trece) + paso(5, enter(), 'H'), 1},
        {"F12 and Enter alone report nothing", false, paso(0, tecla(Qt::Key_F12), 'H') + paso(5, enter(), 'H'), 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        RelojPrueba reloj;
        QStringList entregas;
        int ignoradas = 0;
        LectorVenta lector([] { return false; }, [&] { return caso.campoEnfocado; },
                           [&](const QString& c) { entregas << c; }, reloj);
        lector.vigilarDialogos([] { return true; }, [&] { ++ignoradas; });
        const auto [obtenido, esperado] = recorrer(lector, reloj, caso.pasos);
        reloj.avanzar(300ms);
        EXPECT_EQ(obtenido, esperado);
        EXPECT_EQ(ignoradas, caso.ignoradas);
        EXPECT_TRUE(entregas.isEmpty());
    }

    // Without a dialog open the owner's own rules hold as before: the
    // protected amount field lets a burst and its Enter through.
    RelojPrueba reloj;
    int ignoradas = 0;
    LectorVenta campo([] { return false; }, [] { return true; }, [](const QString&) {}, reloj);
    campo.vigilarDialogos([] { return false; }, [&] { ++ignoradas; });
    for (QChar c : trece) {
        EXPECT_EQ(campo.recibir(digito(c)), ResultadoTecla::Ignorada);
        reloj.avanzar(10ms);
    }
    EXPECT_EQ(campo.recibir(enter()), ResultadoTecla::Ignorada);
    EXPECT_EQ(ignoradas, 0);
}

namespace {
EventoTecla en(quint64 instante, EventoTecla e) {
    e.instante = instante;
    return e;
}
// Digits the platform stamped `separacion` ms apart from `desde`, reaching the
// reader `reloj` ms apart on the clock (0: all together).
std::vector<Paso> digitosEn(const QString& s, quint64 desde, qint64 separacion, int reloj = 0, char esperado = 'I') {
    std::vector<Paso> r;
    for (int i = 0; i < s.size(); ++i)
        r.push_back({i == 0 ? 0 : reloj, en(quint64(qint64(desde) + i * separacion), digito(s[i])), esperado});
    return r;
}
// How a busy moment holds keys up: they wait in the register's own queue
// while its clock's timers run (the keys are handled before anything those
// timers post), the register stops so its timers run late, or the keys reach
// it late from outside (the loop turns before them).
enum class Demora { EnCola, Detenida, Afuera };
// Thirteen digits the platform stamped 3 ms apart from `desde`, reaching the
// reader 3 ms apart on the clock but for a busy moment of `pausa` ms after
// each digit counted in `tras` (1-based), then their Enter stamped 3 ms after.
std::vector<Paso> partida(quint64 desde, int pausa, std::initializer_list<int> tras, char enterEsperado,
                          Demora demora = Demora::Afuera) {
    std::vector<Paso> r;
    bool tras_pausa = false;
    for (int i = 0; i <= trece.size(); ++i) {
        const EventoTecla e = i < trece.size() ? en(desde + quint64(i) * 3, digito(trece[i]))
                                               : en(desde + quint64(trece.size()) * 3, enter());
        Paso p{i == 0 ? 0 : 3, e, i < trece.size() ? 'I' : enterEsperado};
        if (tras_pausa) {
            if (demora == Demora::Detenida) p.ocupado = pausa - 3;
            else p.espera = pausa;
            p.esperaba = demora == Demora::EnCola;
        }
        r.push_back(p);
        tras_pausa = std::find(tras.begin(), tras.end(), i + 1) != tras.end();
    }
    return r;
}
}  // namespace

// A burst is judged by when its keys were pressed: keys the platform stamped
// 60 ms apart are a person's even when they reach the register together
// after a busy moment, and keys stamped 3 ms apart a scanner's. A timer that
// got to run still ends a run, and keys without a time (tests, synthetic
// events) are judged by the clock as before.
TEST(LectorVenta, JuzgaLaRafagaPorCuandoSePulsaronLasTeclas) {
    struct CasoInstante {
        const char* nombre;
        bool dialogo;  // under a dialog, else the sale screen's own reading
        std::vector<Paso> pasos;
        QStringList entregas;
        int ignoradas;   // reads reported as left untaken
        int guardadas;   // runs whose focused field was kept before their first digit
        int devueltas;   // runs taken back out of the field
    };
    const quint64 t = 5'000'000;  // some platform time
    const quint64 fin = t + 12 * 3;  // the last of thirteen digits 3 ms apart
    const std::vector<CasoInstante> casos = {
        {"dialog: six digits pressed 60 ms apart, delivered together, and their Enter", true,
         digitosEn("123456", t, 60) + paso(0, en(t + 6 * 60, enter()), 'I'), {}, 0, 6, 0},
        {"dialog: thirteen digits pressed 3 ms apart, delivered together, Enter 3 ms after", true,
         digitosEn(trece, t, 3) + paso(0, en(fin + 3, enter()), 'H'), {}, 1, 1, 1},
        {"dialog: the scanner's Enter pressed 200 ms after its burst falls in the window", true,
         digitosEn(trece, t, 3) + paso(0, en(fin + 200, enter()), 'H'), {}, 1, 1, 1},
        {"dialog: an Enter pressed 300 ms after the burst is a person's, however late it arrives", true,
         digitosEn(trece, t, 3) + paso(0, en(fin + 300, enter()), 'I'), {}, 1, 1, 1},
        {"dialog: a burst with no Enter leaves the field when it ends", true, digitosEn(trece, t, 3, 3), {}, 1, 1, 1},
        {"dialog: a 150 ms busy moment after the 2nd and the 9th digit: one scan, told once, Enter swallowed", true,
         partida(t, 150, {2, 9}, 'H'), {}, 1, 1, 3},
        {"dialog: the same with the keys waiting in the register's queue: taken back once, at the end", true,
         partida(t, 150, {2, 9}, 'H', Demora::EnCola), {}, 1, 1, 1},
        {"dialog: the same with the register stopped, its timers late", true,
         partida(t, 150, {2, 9}, 'H', Demora::Detenida), {}, 1, 1, 1},
        {"dialog: a 60 ms busy moment after the 9th digit", true, partida(t, 60, {9}, 'H'), {}, 1, 1, 2},
        {"dialog: a busy moment between the last digit and its Enter", true, partida(t, 150, {13}, 'H'), {}, 1, 1, 2},
        {"dialog: a busy moment after the 1st digit, which alone was a person's", true, partida(t, 150, {1}, 'H'), {},
         1, 1, 1},
        {"sale screen: a 150 ms busy moment after the 2nd digit: the whole code, once", false,
         partida(t, 150, {2}, 'H'), {trece}, 0, 1, 0},
        {"sale screen: keys held up outside the register after the 9th: the part silence took is not followed by "
         "another",
         false, partida(t, 150, {9}, 'H'), {trece.left(9)}, 0, 1, 0},
        {"sale screen: 150 ms busy moments after the 6th, 9th and 12th, the keys waiting: the whole code, once",
         false, partida(t, 150, {6, 9, 12}, 'H', Demora::EnCola), {trece}, 0, 1, 0},
        {"sale screen: 60 ms busy moments after the 2nd and 9th, the keys waiting", false,
         partida(t, 60, {2, 9}, 'H', Demora::EnCola), {trece}, 0, 1, 0},
        {"sale screen: the register stopped 150 ms after the 6th, 9th and 12th: the whole code, once", false,
         partida(t, 150, {6, 9, 12}, 'H', Demora::Detenida), {trece}, 0, 1, 0},
        {"sale screen: the register stopped 600 ms after the 12th: the whole code, once", false,
         partida(t, 600, {12}, 'H', Demora::Detenida), {trece}, 0, 1, 0},
        {"sale screen: six digits pressed 60 ms apart, delivered together, are no code", false,
         digitosEn("123456", t, 60), {}, 0, 6, 0},
        {"sale screen: thirteen digits pressed 3 ms apart, delivered together, are read at their Enter", false,
         digitosEn(trece, t, 3) + paso(0, en(fin + 3, enter()), 'H'), {trece}, 0, 1, 0},
        {"sale screen: stamped 10 ms apart, the 45 ms timer ran between each: one run, read once", false,
         digitosEn("123456", t, 10, 50), {"123456"}, 0, 1, 0},
        {"sale screen: a platform time that goes back (a wrap) says nothing; the clock decides", false,
         digitosEn("123456", t, -1000, 10), {"123456"}, 0, 1, 0},
        {"sale screen: keys without a time, 10 ms apart on the clock", false, digitosEn("123456", 0, 0, 10),
         {"123456"}, 0, 1, 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        RelojPrueba reloj;
        QStringList entregas;
        int ignoradas = 0, guardadas = 0, devueltas = 0;
        LectorVenta lector([&] { return !caso.dialogo; }, [] { return false; },
                           [&](const QString& c) { entregas << c; }, reloj);
        lector.vigilarDialogos([&] { return caso.dialogo; }, [&] { ++ignoradas; });
        lector.devolverDigitos([&](bool nueva) { guardadas += nueva; }, [&] { ++devueltas; });
        const auto [obtenido, esperado] = recorrer(lector, reloj, caso.pasos);
        pasar(reloj, 300ms);
        EXPECT_EQ(obtenido, esperado);
        EXPECT_EQ(entregas, caso.entregas);
        EXPECT_EQ(ignoradas, caso.ignoradas);
        EXPECT_EQ(guardadas, caso.guardadas);
        EXPECT_EQ(devueltas, caso.devueltas);
    }
}

// A dialog that opens during a run (a busy moment let silence end it first,
// or the rest of the keys were waiting): one verdict for the whole run, the
// rest of the scan leaves the dialog's field and nothing is taken.
TEST(LectorVenta, UnDialogoQueSeAbreDuranteLaRafagaLaRechazaEntera) {
    for (const bool gira : {false, true}) {
        SCOPED_TRACE(gira ? "the loop turned during the busy moment" : "the keys were waiting");
        RelojPrueba reloj;
        bool dialogo = false;
        int nuevas = 0, guardadas = 0, devueltas = 0, ignoradas = 0;
        QStringList entregas;
        LectorVenta lector([&] { return !dialogo; }, [] { return false; }, [&](const QString& c) { entregas << c; },
                           reloj);
        lector.vigilarDialogos([&] { return dialogo; }, [&] { ++ignoradas; });
        lector.devolverDigitos(
            [&](bool nueva) {
                nuevas += nueva;
                ++guardadas;
            },
            [&] { ++devueltas; });
        const quint64 t = 5'000'000;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(lector.recibir(en(t + i * 3, digito(trece[i]))), ResultadoTecla::Ignorada);
        reloj.avanzar(150ms);
        if (gira) QCoreApplication::processEvents();
        dialogo = true;
        for (int i = 3; i < trece.size(); ++i)
            EXPECT_EQ(lector.recibir(en(t + i * 3, digito(trece[i]))), ResultadoTecla::Ignorada);
        EXPECT_EQ(lector.recibir(en(t + trece.size() * 3, enter())), ResultadoTecla::Manejada);
        pasar(reloj, 300ms);
        EXPECT_EQ(nuevas, 1);
        EXPECT_EQ(guardadas, 13);  // before each digit: the field it reaches is kept once
        EXPECT_EQ(devueltas, 1);
        EXPECT_EQ(ignoradas, 1);
        EXPECT_TRUE(entregas.isEmpty());
    }
}

// The gap between two keys by their own times: X stamps keys with a 32-bit
// time that wraps, so a wrap is a gap like any other; a time that goes back
// (or a key without one) leaves it to the clock.
TEST(LectorVenta, LapsoPorElTiempoDeLasTeclas) {
    using M = LectorVenta::Momento;
    struct Caso {
        const char* nombre;
        M antes, despues;
        Milisegundos lapso;
    };
    const std::vector<Caso> casos = {
        {"plain gap", {1000, 5ms}, {1003, 900ms}, 3ms},
        {"32-bit time wrapping", {0xfffffff0ULL, 5ms}, {0x10ULL, 900ms}, 32ms},
        {"32-bit time wrapping across a 150 ms busy moment", {0xffffffffULL, 5ms}, {2ULL, 155ms}, 3ms},
        {"32-bit time going back: the clock", {5000, 5ms}, {4000, 50ms}, 45ms},
        {"64-bit time", {(1ULL << 40), 5ms}, {(1ULL << 40) + 7, 900ms}, 7ms},
        {"64-bit time going back: the clock", {(1ULL << 40) + 7, 5ms}, {(1ULL << 40), 25ms}, 20ms},
        {"a key without a time: the clock", {0, 5ms}, {1003, 60ms}, 55ms},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(LectorVenta::lapso(caso.antes, caso.despues), caso.lapso);
    }
}

TEST(LectorVenta, EsEnter) {
    EXPECT_TRUE(LectorVenta::esEnter(Qt::Key_Return));
    EXPECT_TRUE(LectorVenta::esEnter(Qt::Key_Enter));
    EXPECT_FALSE(LectorVenta::esEnter(Qt::Key_Space));
}

namespace {
// Records the keys that reach it, then lets them go on to its parents.
class Registro : public QWidget {
public:
    explicit Registro(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QString texto;
    int enters = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        texto += e->text();
        if (LectorVenta::esEnter(e->key())) ++enters;
        e->ignore();
    }
};
}  // namespace

TEST(LectorVenta, FiltroDeAplicacionReal) {
    RelojPrueba reloj;
    QStringList entregas;
    LectorVenta lector([] { return true; }, [] { return false; }, [&](const QString& c) { entregas << c; }, reloj);
    int funciones = 0;
    FiltroTeclasLector filtro(lector, nullptr, [&](QObject*, QKeyEvent* e) {
        if (e->key() != Qt::Key_F9) return false;
        ++funciones;
        return true;
    });

    QWidget ventana;
    auto* medio = new QWidget(&ventana);
    auto* registro = new Registro(medio);
    auto* caja = new QVBoxLayout(medio);
    caja->addWidget(registro);
    (new QVBoxLayout(&ventana))->addWidget(medio);
    int pagos = 0, atajosF12 = 0;
    auto* atajoEnter = new QShortcut(QKeySequence(Qt::Key_Return), &ventana);
    QObject::connect(atajoEnter, &QShortcut::activated, [&] { ++pagos; });
    auto* atajoF12 = new QShortcut(QKeySequence(Qt::Key_F12), &ventana);
    QObject::connect(atajoF12, &QShortcut::activated, [&] { ++atajosF12; });
    ventana.show();
    QApplication::setActiveWindow(&ventana);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ventana));
    registro->setFocus();
    qApp->installEventFilter(&filtro);

    // Prefixed read: nothing reaches the focused control or the shortcuts.
    QTest::keyClick(registro, Qt::Key_F12);
    for (QChar c : trece) QTest::keyClick(registro, c.toLatin1());
    QTest::keyClick(registro, Qt::Key_Return);
    EXPECT_EQ(entregas, QStringList{trece});
    EXPECT_EQ(registro->texto, QString());
    EXPECT_EQ(pagos, 0);
    EXPECT_EQ(atajosF12, 0);

    // Digit burst: the digits still reach the control, the code is read once
    // (a key seen at several widgets and as ShortcutOverride is fed once).
    for (QChar c : QStringLiteral("1234567")) {
        QTest::keyClick(registro, c.toLatin1());
        reloj.avanzar(10ms);
    }
    pasar(reloj, 45ms);
    EXPECT_EQ(entregas, (QStringList{trece, "1234567"}));
    EXPECT_EQ(registro->texto, QStringLiteral("1234567"));
    QTest::keyClick(registro, Qt::Key_Return);  // the scanner's Enter: swallowed
    EXPECT_EQ(pagos, 0);
    reloj.avanzar(300ms);
    QTest::keyClick(registro, Qt::Key_Return);  // a person's Enter: the payment shortcut
    EXPECT_EQ(pagos, 1);

    QTest::keyClick(registro, Qt::Key_F9);
    EXPECT_EQ(funciones, 1);
    qApp->removeEventFilter(&filtro);
}
