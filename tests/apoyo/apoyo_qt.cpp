/*
 * Drives Qt widgets from a test: it turns the event loop while something is awaited, sends keys
 * with chosen timestamps, replays scanner reads and measures whether text fits. The waiting
 * helpers handle events between checks, so queued work moves on while a test waits. A simulated
 * read goes digit by digit through escanear, pulsar and pulsarEnInstante to the widget that then
 * has the focus, with the test clock moved between keys. Key stamps and that clock are separate
 * times, and the busy-moment cases depend on them drifting apart.
 */
#include "apoyo_qt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace quindora::prueba {

// The condition is tested before the time, so one that already holds returns true without handling
// any event. The limit is only looked at between rounds, so a slow event handler can overrun it.
bool procesarHasta(const std::function<bool()>& condicion, std::chrono::milliseconds limite) {
    QElapsedTimer reloj;
    reloj.start();
    while (!condicion()) {
        if (reloj.elapsed() > limite.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; the pause keeps the wait from
        // taking a whole core.
        QThread::msleep(1);
    }
    return true;
}

void procesar(std::chrono::milliseconds lapso) {
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < lapso.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

namespace detalle {
// `listo` is a local of esperar that recoger sets from inside an event handled here, hence the
// reference. There is no time limit: a task that never ends keeps this turning.
void girarHasta(const bool& listo) {
    while (!listo) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}
}  // namespace detalle

QList<QSslCertificate> autoridadDe(const BackofficePrueba& backoffice) {
    return QSslCertificate::fromPath(QString::fromStdString(backoffice.rutaCA().string()));
}

// The second number in statm counts resident pages, so 2,500 pages of 4,096 bytes give 10,240,000.
// If the file cannot be read the result is 0.
std::int64_t memoriaResidente() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t total = 0, residentes = 0;
    statm >> total >> residentes;
    return residentes * std::int64_t(sysconf(_SC_PAGESIZE));
}

}  // namespace quindora::prueba

namespace quindora::prueba {

// The options keep the address of `reloj`, so the clock must outlive them and whatever uses them.
// The CA file is read during this call.
OpcionesApiCaja opcionesPrueba(const BackofficePrueba& backoffice, Reloj& reloj,
                               std::shared_ptr<AlmacenSeguro> almacen, FabricaCatalogo fabrica) {
    return OpcionesApiCaja{
        .base = QUrl(QString::fromStdString(backoffice.base())),
        .hostAlmacen = QStringLiteral("localhost"),
        .almacen = std::move(almacen),
        .reloj = &reloj,
        .autoridadesExtra = autoridadDe(backoffice),
        .fabricaCatalogo = std::move(fabrica),
    };
}

}  // namespace quindora::prueba

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace quindora::prueba {

std::vector<std::string> textosRecortados(const QWidget& raiz) {
    std::vector<std::string> r;
    auto nombre = [](const QWidget* w, const QString& texto) {
        return (w->metaObject()->className() + QStringLiteral(" ") + w->objectName() + QStringLiteral(" «") + texto +
                QStringLiteral("»"))
            .toStdString();
    };
    for (const QWidget* w : raiz.findChildren<QWidget*>()) {
        // Visibility is asked relative to `raiz`, so the root itself need not be on screen. A
        // window's geometry is not in its parent's coordinates, so it is left out.
        if (!w->isVisibleTo(&raiz) || w->isWindow()) continue;
        const QWidget* padre = w->parentWidget();
        // Inside a scroll area the content may be larger than its viewport.
        const bool desplazable = padre && padre->objectName() == QLatin1String("qt_scrollarea_viewport");
        // Both rectangles are in the parent's coordinates: in a parent 200 px wide, a child at x
        // 150 that is 60 px wide ends at 210 and is reported.
        if (padre && !desplazable && !padre->rect().contains(w->geometry()) && w->width() > 0 && w->height() > 0)
            r.push_back(nombre(w, QStringLiteral("fuera de su contenedor")));
        QString texto;
        int ancho = 0;
        if (const auto* l = qobject_cast<const QLabel*>(w)) {
            // These labels have no single line to measure; the container check above has already
            // covered them.
            if (l->wordWrap() || l->textFormat() == Qt::RichText || !l->pixmap().isNull()) continue;
            texto = l->text();
            const QMargins m = l->contentsMargins();
            // A negative indent, Qt's default, counts as none. A 120 px label with margin 4 and
            // indent 10 leaves 120 - 8 - 10 = 102 px.
            ancho = l->width() - m.left() - m.right() - 2 * l->margin() - (l->indent() > 0 ? l->indent() : 0);
        } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            texto = b->text();
            ancho = b->width() - (b->icon().isNull() ? 0 : b->iconSize().width());
        } else if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
            texto = e->text();
            const QMargins m = e->textMargins();
            ancho = e->width() - m.left() - m.right() - 8;  // the frame and Qt's own side margin
        }
        // Widgets of other kinds reach this point with an empty text and stop here.
        if (texto.isEmpty() || texto.contains(QLatin1Char('\n'))) continue;
        texto.remove(QLatin1Char('&'));
        if (w->fontMetrics().horizontalAdvance(texto) > ancho) r.push_back(nombre(w, texto));
    }
    return r;
}

}  // namespace quindora::prueba

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

namespace quindora::prueba {

namespace {
// As QTest::keyClick does on a widget, with the platform's time added.
void presionar(QWidget* w, int tecla, const QString& texto, quint64 instante, bool repetida) {
    // When a shortcut takes the key the widget gets no press, yet the callers still send the
    // release.
    if (qt_sendShortcutOverrideEvent(w, instante, tecla, Qt::NoModifier, texto, repetida)) return;
    QKeyEvent presion(QEvent::KeyPress, tecla, Qt::NoModifier, texto, repetida);
    presion.setTimestamp(instante);
    QSpontaneKeyEvent::setSpontaneous(&presion);
    qApp->notify(w, &presion);
}
void soltar(QWidget* w, int tecla, const QString& texto, quint64 instante) {
    QKeyEvent suelta(QEvent::KeyRelease, tecla, Qt::NoModifier, texto);
    suelta.setTimestamp(instante);
    QSpontaneKeyEvent::setSpontaneous(&suelta);
    qApp->notify(w, &suelta);
}
}  // namespace

void pulsarEnInstante(QWidget* destino, int tecla, const QString& texto, quint64 instante) {
    // The press may destroy the widget, as when Enter closes a dialog; the guarded pointer then
    // turns null and no release is sent.
    const QPointer<QWidget> w(destino);
    if (!w) return;
    presionar(w, tecla, texto, instante, false);
    if (w) soltar(w, tecla, texto, instante);
}

void mantenerPulsada(QWidget* destino, int tecla, const QString& texto, quint64 instante, int repeticiones,
                     int separacion) {
    const QPointer<QWidget> w(destino);
    if (!w) return;
    presionar(w, tecla, texto, instante, false);
    // The stamp grows before each repeat: from 1000, with 3 repeats 30 ms apart, they carry 1030,
    // 1060 and 1090, and the release shares 1090.
    for (int i = 0; i < repeticiones && w; ++i) presionar(w, tecla, texto, instante += quint64(separacion), true);
    if (w) soltar(w, tecla, texto, instante);
}

namespace {
QWidget* enfocadoOVentana() {
    if (QWidget* w = QApplication::focusWidget()) return w;
    return QApplication::activeWindow();
}
// The focus is looked up for every key, so a read follows it when a digit moves it. Without a
// start time QTest makes the event and `instante` and `texto` go unused.
void pulsar(const Escaneo& e, quint64 instante, int tecla, const QString& texto) {
    QWidget* w = enfocadoOVentana();
    if (!w) return;
    if (e.instante)
        pulsarEnInstante(w, tecla, texto, instante);
    else
        QTest::keyClick(w, Qt::Key(tecla), Qt::NoModifier);
}
}  // namespace

void teclearComoPersona(QWidget* destino, const QString& texto) {
    // Static, so calls carry on from one another: "ab" is stamped 1,000,100 and 1,000,200, and the
    // next text starts at 1,000,300.
    static quint64 instante = 1'000'000;
    for (QChar c : texto) {
        // Qt's key code of a printable ASCII character is its upper-case code.
        const int tecla = c.unicode() > 0x20 && c.unicode() < 0x7f ? c.toUpper().unicode() : int(Qt::Key_unknown);
        pulsarEnInstante(destino, tecla, QString(c), instante += 100);
    }
}

void escanear(RelojPrueba& reloj, const Escaneo& e) {
    quint64 instante = e.instante;
    for (int i = 0; i < e.codigo.size(); ++i) {
        const QChar c = e.codigo.at(i);
        // The key code is an offset from Key_0, so `codigo` must hold only the digits 0 to 9.
        pulsar(e, instante, Qt::Key_0 + (c.unicode() - '0'), QString(c));
        const bool pausa = std::find(e.tras.begin(), e.tras.end(), i + 1) != e.tras.end();
        if (pausa && e.detenida) {
            reloj.ocupar(std::chrono::milliseconds(e.pausa));
            reloj.avanzar(std::chrono::milliseconds(0));
            QCoreApplication::processEvents();
        } else {
            reloj.avanzar(std::chrono::milliseconds(pausa ? e.pausa : e.separacion));
        }
        // The stamp ignores pauses: with 3 ms gaps and 60 ms after the 2nd digit, the 3rd is
        // stamped 6 ms after the first while the clock has been moved 63 ms.
        instante += quint64(e.separacion);
    }
    if (e.conEnter) pulsar(e, instante, Qt::Key_Return, QStringLiteral("\r"));
}

// Entries without a start time go through QTest::keyClick. In the stamped ones the 13 digits span
// 12 gaps of 3 ms, 36 ms by their stamps, while the 60 ms case moves the clock 2 * 60 + 10 * 3 =
// 150 ms before the last digit.
std::vector<Escaneo> lecturasCortasYPartidas() {
    const QString trece = QStringLiteral("7800000000035");
    return {
        {"a 2-digit code, its Enter 4 ms later", QStringLiteral("12")},
        {"a 5-digit code, its Enter 4 ms later", QStringLiteral("12345")},
        {"13 digits stamped 3 ms apart, a 60 ms busy moment after the 2nd and the 9th", trece, 3, 9'000'000, 60,
         {2, 9}},
        {"13 digits stamped 3 ms apart, a 150 ms busy moment after the 2nd and the 9th", trece, 3, 9'000'000, 150,
         {2, 9}},
        // Cut before its last digit: alone with its Enter it would pass for a person's.
        {"13 digits stamped 3 ms apart, a 150 ms busy moment before the last", trece, 3, 9'000'000, 150, {12}},
        {"a 200-digit burst", QString(200, QLatin1Char('7')), 4},
    };
}

}  // namespace quindora::prueba
