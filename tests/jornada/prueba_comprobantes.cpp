// Documents: the search queries and list dialogs, the receipt dialog and its
// action menu, the printed copy (through the real agent and a private cupsd),
// the detail view, the document date and the sample receipts.
#include "entorno_jornada.h"

#include "cobro/comprobante_vista.h"
#include "cobro/muestra.h"
#include "cups_privado.h"
#include "dibujo_prueba.h"
#include "diseno/diseno_pos_modal.h"
#include "impresoras/impresion.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <ctime>
#include <qcoro/qcorosignal.h>

using namespace quindora;
using namespace quindora::prueba;

namespace {

// Builds one line of a document. The amount is stored as both price and line amount and is never
// multiplied by the quantity, so linea(1, "Café", nullptr, 2, 2, 1000) stands for 1,000 in all.
// The presentation, quantity and available quantity are taken as Json, so a test can send null, an
// integer, a double or a string and have that exact type reach the code under test.
Json linea(int n, const char* producto, Json presentacion, Json cantidad, Json disponible, long long importe) {
    return {{"linea", n},          {"producto", producto},   {"presentacion", std::move(presentacion)},
            {"presentacionId", "p-" + std::to_string(n)},  {"cantidad", std::move(cantidad)},
            {"disponible", std::move(disponible)},         {"precio", importe},
            {"importe", importe}};
}

// Builds a complete sale in the shape the back office returns. Total, single cash payment and
// refundable balance all come from the sum of the line amounts: lines of 2,400, 1,500 and 3,000
// give 6,900 in the three places. A test that later replaces "pagos" or appends a line changes
// only that key; nothing is summed again. The shift defaults to "t-1", the one the shift lists in
// these tests ask for; nullptr stands for a closed shift.
Json venta(const std::string& id, long long numero, std::vector<Json> lineas, Json turno = "t-1") {
    long long total = 0;
    for (const auto& l : lineas) total += l["importe"].get<long long>();
    return {{"id", id},
            {"tipo", "venta"},
            {"numero", numero},
            {"fecha", "2026-03-14T13:05:00Z"},
            {"punto", "Caja 1 · Providencia"},
            {"operador", "Ana Pérez"},
            {"lineas", lineas},
            {"total", total},
            {"pagos", Json::array({Json{{"medio", "Efectivo"}, {"importe", total}, {"recibido", nullptr}}})},
            {"factura", nullptr},
            {"turnoAbierto", std::move(turno)},
            {"boletaMuestra", false},
            {"notaMuestra", false},
            {"reembolsable", Json::array({Json{{"id", "mp-e"}, {"medio", "Efectivo"}, {"disponible", total}}})}};
}

// The cash sale of one Café Grande at 2,500 paid with 5,000.
Json ventaCafe() {
    // Quantity and available quantity are both 1, so nothing has been returned yet and the sale
    // can still be voided whole.
    Json v = venta("doc-v-1532", 1532, {linea(1, "Café", "Grande", 1, 1, 2500)});
    // Received minus amount gives the change: 5,000 - 2,500 = 2,500. The total stays at the 2,500
    // that venta() computed.
    v["pagos"] = Json::array({Json{{"medio", "Efectivo"}, {"importe", 2500}, {"recibido", 5000}}});
    return v;
}

// Fixed offset without daylight saving: local times are known in advance.
struct ZonaFija {
    // A member initialiser runs before the constructor body, so this holds the zone in force
    // before the body replaces it.
    QByteArray antes = qgetenv("TZ");
    ZonaFija() {
        // POSIX writes offsets with the sign reversed: "3" is three hours behind UTC, shown under
        // the name -03. So 13:05Z reads as 10:05 local time.
        qputenv("TZ", "<-03>3");
        // The C library keeps the zone it has read; without this call the new value of TZ might
        // not be taken up.
        tzset();
    }
    ~ZonaFija() {
        // qgetenv gives an empty array for an unset variable and for one set to nothing, so both
        // cases are restored as unset.
        if (antes.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", antes);
        // Needed again after restoring, or later tests in the same process could go on with the
        // fixed zone.
        tzset();
    }
};

// PDF service whose print is scripted; pages render with the real one.
struct PdfDoble : ServicioPdf {
    // Bytes of each print in order of arrival. They are stored before any wait or failure, so a
    // held or failed print counts too.
    std::vector<QByteArray> impresos;
    std::vector<QString> trabajos;
    int fallos = 0;  // the next prints that fail
    // While true, a print stays suspended until "puerta" fires, which lets a test look at the
    // dialog in the middle of printing.
    bool retener = false;
    // Shared so that a suspended print can hold its own reference to the timer it waits for.
    std::shared_ptr<QTimer> puerta = std::make_shared<QTimer>();

    // Single shot: each start lets a held print go once and does not fire again by itself.
    PdfDoble() { puerta->setSingleShot(true); }
    // Opening goes to the real service, so page counts, previews and the refusal of malformed PDFs
    // in these tests are not simulated.
    std::unique_ptr<PaginasPdf> abrir(const QByteArray& pdf, int ancho) override { return servicioPdf().abrir(pdf, ancho); }
    // The bytes and the job name are taken by value because a coroutine keeps its parameters in
    // its own frame; references could be gone by the time a held print resumes.
    QCoro::Task<> imprimir(QPointer<QWidget>, QByteArray pdf, QString trabajo) override {
        impresos.push_back(pdf);
        trabajos.push_back(trabajo);
        if (retener) {
            // This copy lives in the coroutine frame and keeps the timer alive for as long as the
            // print is suspended.
            auto p = puerta;
            co_await qCoro(p.get(), &QTimer::timeout);
        }
        // Checked after the wait, so a print can be both held and failed. With fallos = 1 the
        // first print throws and the second succeeds.
        if (fallos > 0) {
            --fallos;
            throw ErrorES(QStringLiteral("La impresora no respondió."));
        }
    }
};

// Fixture for the dialogs. A test starts a task with lanzarTarea or abrirComprobante, waits for a
// dialog title, acts on the dialog on top and finally calls terminar on the task. The helpers look
// the widgets up again on each call, because the dialog on top changes during a test; results kept
// from before a page change or a close should not be reused.
class Comprobantes : public EntornoJornada {
protected:
    void SetUp() override {
        EntornoJornada::SetUp();
        jornada = nuevaJornada();
        // Notices are collected instead of shown, so a test can check both their text and their
        // absence.
        jornada->avisar = [this](QString t) { avisos << t; };
        // Prints started from the dialogs end in the scripted service. A test that wants the
        // system print dialog calls servicioPdf() directly.
        jornada->pdf = &pdf;
    }

    // Starts the receipt dialog for a document given as Json and returns at once; the task stays
    // pending until the dialog is closed. The document need not exist in the back office unless
    // the test goes on to request something about it.
    std::shared_ptr<EnCurso<bool>> abrirComprobante(const Json& documento) {
        return lanzarTarea(jornada->comprobante(raiz.get(), documento));
    }
    // Null when no dialog is open or when the one on top has no receipt menu.
    QMenu* menu() const { return modal() ? modal()->findChild<QMenu*>(QStringLiteral("menu-comprobante")) : nullptr; }
    // Texts of the menu in their order. No menu and an empty menu both give an empty list, so a
    // comparison with the expected items covers a missing menu as well.
    QStringList itemsMenu() const {
        QStringList r;
        if (auto* m = menu())
            for (auto* a : m->actions()) r << a->text();
        return r;
    }
    // Triggers the menu action with exactly this text. A missing item is a test failure, but
    // ASSERT and FAIL leave only this helper: the calling test goes on to its next line.
    void elegirItem(const QString& texto) {
        auto* m = menu();
        ASSERT_TRUE(m);
        for (auto* a : m->actions())
            if (a->text() == texto) {
                a->trigger();
                girar();
                // Leaves the loop at once: the action may have closed the dialog, and the menu
                // whose actions are being walked would go with it.
                return;
            }
        FAIL() << "sin " << texto.toStdString();
    }
    // Rows of the list on top, or an empty list without a dialog, so a wait on their number can
    // run while dialogs are changing.
    QList<QPushButton*> filas() const {
        return modal() ? modal()->findChildren<QPushButton*>(QStringLiteral("fila-comprobante")) : QList<QPushButton*>();
    }
    // Text of the list's error line, only when it would show. No dialog, no label and a hidden
    // label all read as an empty string, so a test can simply wait until it is not empty.
    QString errorLista() const {
        auto* l = modal() ? modal()->findChild<QLabel*>(QStringLiteral("error-lista")) : nullptr;
        return l && l->isVisibleTo(modal()) ? l->text() : QString();
    }
    QPushButton* botonAccion() const { return modal() ? modal()->acciones()->botonAccion() : nullptr; }
    // isVisibleTo asks whether the button would show once the dialog does, so the answer does not
    // depend on the windows above the dialog.
    bool accionVisible() const { return botonAccion() && botonAccion()->isVisibleTo(modal()); }
    bool anteriorVisible() const {
        auto* b = modal() ? modal()->acciones()->botonVolver() : nullptr;
        return b && b->isVisibleTo(modal());
    }
    // Raw query strings of the GET requests to one path, in the order they were made. They are
    // compared undecoded, so the escaping itself is under test.
    std::vector<std::string> consultas(const std::string& ruta) const {
        std::vector<std::string> r;
        for (const auto& p : bo.registro("GET", ruta)) r.push_back(p.consulta);
        return r;
    }

    std::unique_ptr<Jornada> jornada;
    PdfDoble pdf;
    QStringList avisos;
};

// --- Queries ------------------------------------------------------------------

TEST(ConsultaComprobantes, BusquedaPorFolioOTexto) {
    // Search text and the route expected for it. V or D, a hyphen and digits become a number with
    // its type, and q is then sent empty; surrounding spaces and a lower-case "v" are accepted.
    // Without the hyphen ("V1532"), without a letter ("1532"), with another letter or with
    // something after the digits, the text is searched as typed. In the query a space becomes "+",
    // so a real "+" has to travel as %2B.
    struct Caso {
        const char* q;
        const char* ruta;
    } casos[] = {
        {"v-1532", "documentos?q=&pagina=0&limite=20&numero=1532&tipo=venta"},
        {" V-1532 ", "documentos?q=&pagina=0&limite=20&numero=1532&tipo=venta"},
        {"D-88", "documentos?q=&pagina=0&limite=20&numero=88&tipo=devolucion"},
        {"V1532", "documentos?q=V1532&pagina=0&limite=20"},
        {"1532", "documentos?q=1532&pagina=0&limite=20"},
        {"café con leche", "documentos?q=caf%C3%A9+con+leche&pagina=0&limite=20"},
        {"a+b&c", "documentos?q=a%2Bb%26c&pagina=0&limite=20"},
        {"", "documentos?q=&pagina=0&limite=20"},
        {"v-", "documentos?q=v-&pagina=0&limite=20"},
        {"x-12", "documentos?q=x-12&pagina=0&limite=20"},
        // Only ASCII digits make a folio: other scripts' digits are plain text.
        {"v-١٢", "documentos?q=v-%D9%A1%D9%A2&pagina=0&limite=20"},
        {"v-12a", "documentos?q=v-12a&pagina=0&limite=20"},
    };
    for (const auto& c : casos) {
        // A new query for each case, so nothing carries over; an untouched one asks for page 0 of
        // the general search.
        ConsultaHistorial h;
        h.q = QString::fromUtf8(c.q);
        EXPECT_EQ(rutaHistorial(h).toStdString(), c.ruta) << c.q;
    }
    ConsultaHistorial t;
    // A shift query takes another route altogether, and the search text set below must not appear
    // in it.
    t.delTurno = true;
    // The shift id is part of the path, not of the query: the slash becomes %2F and the space %20,
    // not the "+" used for search text.
    t.turno = QStringLiteral("t/1 x");
    t.pagina = 2;
    t.q = QStringLiteral("ignorado");
    EXPECT_EQ(rutaHistorial(t), QStringLiteral("turnos/t%2F1%20x/ventas?pagina=2&limite=20"));
    // The same query with one more flag: the invoice filter is appended and the rest stays as it
    // was.
    t.facturasPendientes = true;
    EXPECT_EQ(rutaHistorial(t),
              QStringLiteral("turnos/t%2F1%20x/ventas?pagina=2&limite=20&estadoFactura=pendiente_emision"));
}

// The prefix follows the type, and a document without a type reads as a sale. The number may come
// as an integer or as a string; a null number leaves the bare prefix instead of the word "null".
TEST(ConsultaComprobantes, Folio) {
    EXPECT_EQ(folio(Json{{"tipo", "venta"}, {"numero", 1532}}), QStringLiteral("V-1532"));
    EXPECT_EQ(folio(Json{{"tipo", "devolucion"}, {"numero", 88}}), QStringLiteral("D-88"));
    EXPECT_EQ(folio(Json{{"numero", "7"}}), QStringLiteral("V-7"));
    EXPECT_EQ(folio(Json{{"tipo", "devolucion"}, {"numero", nullptr}}), QStringLiteral("D-"));
}

// The search form, the raw query on the wire and the pager over 45 rows.
TEST_F(Comprobantes, BusquedaYPaginasDe45) {
    // 45 rows make pages of 20, 20 and 5, so the test meets a first, a middle and a last page.
    for (int i = 0; i < 45; ++i)
        jornadaBo->agregarDocumento(venta("doc-" + std::to_string(i), 1000 + i, {linea(1, "Café con leche", "Grande", 1, 1, 2500)}));
    auto r = lanzarTarea(jornada->historial(raiz.get()));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Buscar comprobante")));
    auto* campo = campoDialogo(QStringLiteral("campo-busqueda"));
    ASSERT_TRUE(campo);
    campo->editor()->setFocus();
    // Each character is sent as the text of a key event with an unknown key, so "é" reaches the
    // editor without needing a key code.
    for (QChar ch : QStringLiteral("café con leche"))
        QTest::sendKeyEvent(QTest::Click, campo->editor(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    QTest::keyClick(campo->editor(), Qt::Key_Return);
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobantes")));
    // Exactly one request: typing fourteen characters must not search by itself; only Return does.
    ASSERT_EQ(consultas("/pos/documentos"), (std::vector<std::string>{"q=caf%C3%A9+con+leche&pagina=0&limite=20"}));
    EXPECT_EQ(filas().size(), 20);
    EXPECT_FALSE(anteriorVisible());
    EXPECT_TRUE(accionVisible());
    EXPECT_EQ(botonAccion()->text(), QStringLiteral("Siguiente"));

    botonAccion()->click();
    // The request is logged as soon as it arrives, which does not prove that a dialog is up, so
    // the wait asks for both. girar() then lets the pending events run before the widgets are
    // read.
    ASSERT_TRUE(procesarHasta([&] { return consultas("/pos/documentos").size() == 2 && modal(); }));
    girar();
    EXPECT_EQ(consultas("/pos/documentos")[1], "q=caf%C3%A9+con+leche&pagina=1&limite=20");
    EXPECT_TRUE(anteriorVisible());
    EXPECT_TRUE(accionVisible());

    botonAccion()->click();
    ASSERT_TRUE(procesarHasta([&] { return consultas("/pos/documentos").size() == 3 && modal(); }));
    girar();
    // 45 - 2 × 20 = 5 rows are left. The last page offers the way back but no way forward.
    EXPECT_EQ(filas().size(), 5);
    EXPECT_TRUE(anteriorVisible());
    EXPECT_FALSE(accionVisible());

    // Going back asks the server for page 1 again, so this is the fourth request: pages already
    // seen are not kept.
    volver();
    ASSERT_TRUE(procesarHasta([&] { return consultas("/pos/documentos").size() == 4 && modal(); }));
    EXPECT_EQ(consultas("/pos/documentos")[3], "q=caf%C3%A9+con+leche&pagina=1&limite=20");
    cancelar();
    ASSERT_TRUE(terminar(r));
    // Closing the list is a normal end of the task, not an error.
    EXPECT_FALSE(r->error);
    EXPECT_TRUE(esperarSinDialogo());
}

// 40 results at 20 a page: two pages, the second without "Siguiente".
TEST_F(Comprobantes, PaginasExactasDe40) {
    // An exact multiple of the page size tells two pagers apart: one that only looks for a full
    // page would offer a third, empty page here.
    for (int i = 0; i < 40; ++i)
        jornadaBo->agregarDocumento(venta("doc-" + std::to_string(i), 2000 + i, {linea(1, "Pan", nullptr, 1, 1, 900)}));
    auto r = lanzarTarea(jornada->historial(raiz.get()));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Buscar comprobante")));
    auto* campo = campoDialogo(QStringLiteral("campo-busqueda"));
    ASSERT_TRUE(campo);
    campo->editor()->setFocus();
    QTest::keyClicks(campo->editor(), QStringLiteral("Pan"));
    QTest::keyClick(campo->editor(), Qt::Key_Return);
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobantes")));
    EXPECT_EQ(filas().size(), 20);
    EXPECT_TRUE(accionVisible());
    botonAccion()->click();
    ASSERT_TRUE(procesarHasta([&] { return consultas("/pos/documentos").size() == 2 && modal(); }));
    girar();
    EXPECT_EQ(consultas("/pos/documentos")[1], "q=Pan&pagina=1&limite=20");
    EXPECT_EQ(filas().size(), 20);
    EXPECT_TRUE(anteriorVisible());
    // Page 1 is full, but (1 + 1) × 20 = 40 already reaches the total.
    EXPECT_FALSE(accionVisible());
    cancelar();
    ASSERT_TRUE(terminar(r));
    EXPECT_FALSE(r->error);
}

// Runs the two shift lists first empty and then with rows. The flags of historial() choose the
// list: the first asks for the shift's sales and the second narrows them to pending invoices. The
// count in each title shows which documents the back office let through.
TEST_F(Comprobantes, ListasDelTurnoTitulosVaciosYFilas) {
    auto r = lanzarTarea(jornada->historial(raiz.get(), true));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Ventas del turno (0)")));
    EXPECT_TRUE(textosVisibles().contains(QStringLiteral("Aún no hay ventas en este turno.")));
    cancelar();
    ASSERT_TRUE(terminar(r));
    r = lanzarTarea(jornada->historial(raiz.get(), true, true));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Facturas pendientes (0)")));
    EXPECT_TRUE(textosVisibles().contains(QStringLiteral("No hay facturas pendientes en este turno.")));
    cancelar();
    ASSERT_TRUE(terminar(r));

    for (int i = 0; i < 3; ++i) {
        Json v = venta("f-" + std::to_string(i), 10 + i, {linea(1, "Té", nullptr, 1, 1, 1000)});
        // The invoice filter goes by this field; the sales added below do not carry it.
        v["estadoFactura"] = "pendiente_emision";
        jornadaBo->agregarDocumento(v);
    }
    Json panel = venta("p-1", 20, {linea(1, "Té", nullptr, 1, 1, 1000)});
    // A sale without an operator is listed under "Panel".
    panel.erase("operador");
    jornadaBo->agregarDocumento(panel);
    // Belongs to shift t-9 and must stay out of both counts: three invoices, and 3 + 1 = 4 sales
    // for t-1.
    jornadaBo->agregarDocumento(venta("otro-turno", 21, {linea(1, "Té", nullptr, 1, 1, 1000)}, "t-9"));

    r = lanzarTarea(jornada->historial(raiz.get(), true, true));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Facturas pendientes (3)")));
    ASSERT_EQ(filas().size(), 3);
    // The pending state is added to the operator's label, so it also needs no widget of its own in
    // the row.
    EXPECT_EQ(filas()[0]->findChild<QLabel*>(QStringLiteral("operador"))->text(),
              QStringLiteral("Ana Pérez · Factura pendiente"));
    // Only the latest request is compared, because the empty list above has already asked the same
    // path.
    EXPECT_EQ(bo.registro("GET", "/pos/turnos/t-1/ventas").back().consulta,
              "pagina=0&limite=20&estadoFactura=pendiente_emision");
    cancelar();
    ASSERT_TRUE(terminar(r));

    r = lanzarTarea(jornada->historial(raiz.get(), true));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Ventas del turno (4)")));
    ASSERT_EQ(filas().size(), 4);
    // The sale added last to the shift comes first in the list.
    EXPECT_EQ(filas()[0]->findChild<QLabel*>(QStringLiteral("folio"))->text(), QStringLiteral("V-20"));
    EXPECT_EQ(filas()[0]->findChild<QLabel*>(QStringLiteral("operador"))->text(), QStringLiteral("Panel"));
    EXPECT_EQ(filas()[0]->findChild<QLabel*>(QStringLiteral("total"))->text(), QStringLiteral("$ 1.000"));
    capturar(QStringLiteral("comprobantes-ventas-del-turno"));
    cancelar();
    ASSERT_TRUE(terminar(r));
}

// The shift's sales and a sale's receipt read their amounts whole at a
// counter's window and at a phone's, with long names and nine-digit sums
// (the receipt's action row may shorten its labels, as it does past its
// smallest size).
TEST_F(Comprobantes, ImportesEnterosEnLaListaYElComprobante) {
    // The two amounts add up to 123,456,000 + 990 = 123,456,990, the figure the cash payment below
    // repeats. The long product, presentation and operator names compete with those amounts for
    // the width of the row.
    Json larga = venta("doc-v-1600", 1600,
                       {linea(1, "Queso mantecoso laminado de la Cooperativa Agrícola y Lechera de la Región de Los Lagos",
                              "Horma de 4 kilos", 12, 12, 123456000),
                        linea(2, "Pan", nullptr, 1, 1, 990)});
    larga["operador"] = "María José Fernández de la Fuente";
    larga["pagos"] = Json::array({Json{{"medio", "Efectivo"}, {"importe", 123456990}, {"recibido", 130000000}}});
    jornadaBo->agregarDocumento(larga);
    jornadaBo->agregarDocumento(ventaCafe());
    for (const auto& t : tamanosPrueba) {
        SCOPED_TRACE(t.nombre);
        // Resized before the dialogs open, so each one is laid out for this size from the start.
        raiz->resize(t.tamano);
        girar();
        auto r = lanzarTarea(jornada->historial(raiz.get(), true));
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Ventas del turno (2)")));
        ASSERT_TRUE(procesarHasta([&] { return filas().size() == 2; }));
        girar();
        EXPECT_TRUE(dibujo::sinCortes(raiz.get(), dibujo::Botones::Abreviables)) << "the shift's sales";
        cancelar();
        // Both dialogs are closed within each pass, so the next size starts without any left over.
        ASSERT_TRUE(terminar(r));
        r = abrirComprobante(larga);
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1600")));
        EXPECT_TRUE(dibujo::sinCortes(raiz.get(), dibujo::Botones::Abreviables)) << "the receipt";
        cancelar();
        ASSERT_TRUE(terminar(r));
    }
}

// Ids from rows travel as one path segment; a refused open stays in the list
// as its error line, and so does a copy print that found no printer.
TEST_F(Comprobantes, AbrirFilaErroresEnLaLista) {
    // The id holds a slash and a space. It can be listed, but opening it depends on how the row
    // puts the id into a path.
    Json raro = venta("a/b c", 30, {linea(1, "Té", nullptr, 1, 1, 1000)});
    jornadaBo->agregarDocumento(venta("doc-31", 31, {linea(1, "Té", nullptr, 1, 1, 1000)}));
    // Listed, but "documentos/a%2Fb%20c" is not a document of the back office.
    jornadaBo->agregarDocumento(raro);
    // An agent without queues: the answer to the list order is empty, which is what makes the copy
    // fail further down.
    jornada->impresion = [](OrdenAgente) -> QCoro::Task<Json> { co_return Json::array(); };
    auto r = lanzarTarea(jornada->historial(raiz.get(), true));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Ventas del turno (2)")));
    // Row 0 is the document added last, the one with the odd id; row 1 is doc-31.
    filas()[0]->click();
    ASSERT_TRUE(procesarHasta([&] { return !errorLista().isEmpty(); }));
    EXPECT_EQ(bo.registro("GET", "/pos/documentos/a%2Fb%20c").size(), 1u);
    // The refusal is shown inside the list, which stays open and usable: the next click goes to
    // another of its rows.
    EXPECT_EQ(errorLista(), ErrorCaja("no_encontrado", 404).toString());

    filas()[1]->click();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-31")));
    elegirItem(QStringLiteral("Imprimir copia"));
    // The receipt closes when the print fails and the list comes back with the message.
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Ventas del turno (2)")));
    ASSERT_TRUE(procesarHasta([&] { return !errorLista().isEmpty(); }));
    EXPECT_EQ(errorLista(), QStringLiteral("Agrega una impresora a este equipo."));
    cancelar();
    ASSERT_TRUE(terminar(r));
    // Both failures were dealt with by the list, so the task itself ends without an error.
    EXPECT_FALSE(r->error);
}

// --- Receipt dialog -------------------------------------------------------------

TEST_F(Comprobantes, MenuDeAcciones) {
    const QString copia = QStringLiteral("Imprimir copia");
    const QString anular = QStringLiteral("Anular venta");
    const QString saldo = QStringLiteral("Devolver saldo pendiente");
    const QString parcial = QStringLiteral("Devolución parcial");
    // A return with a quantity still available, so only its type can keep the return actions out
    // of its menu.
    Json devolucion = venta("d", 88, {linea(1, "Café", nullptr, 1, 1, 1000)});
    devolucion["tipo"] = "devolucion";
    // Return actions need all of these at once: a sale, an open shift equal to the current one,
    // the session's authorisation and something left to return. If every line is still whole the
    // sale can be voided; if part has gone back the remaining balance is offered instead; a
    // partial return goes with either. Quantities are compared as numbers with a tolerance: "1.5"
    // equals 1.5, and 0.30000000000000004 against 0.3 still counts as untouched.
    struct Caso {
        const char* nombre;
        Json documento;
        bool autoriza;
        QStringList items;
    } casos[] = {
        {"turno cerrado", venta("a", 1, {linea(1, "Café", nullptr, 2, 2, 1000)}, nullptr), true, {copia}},
        {"otro turno", venta("a", 1, {linea(1, "Café", nullptr, 2, 2, 1000)}, "t-0"), true, {copia}},
        {"devolución", devolucion, true, {copia}},
        {"sin autorizaCaja", venta("a", 1, {linea(1, "Café", nullptr, 2, 2, 1000)}), false, {copia}},
        {"nada por devolver", venta("a", 1, {linea(1, "Café", nullptr, 2, 0, 1000)}), true, {copia}},
        {"intacta", venta("a", 1, {linea(1, "Café", nullptr, 2, 2, 1000), linea(2, "Pan", nullptr, "1.5", 1.5, 900)}),
         true, {copia, anular, parcial}},
        {"en parte devuelta", venta("a", 1, {linea(1, "Café", nullptr, 2, 1, 1000), linea(2, "Pan", nullptr, 1, 1, 900)}),
         true, {copia, saldo, parcial}},
        // Below a millionth nothing can be returned: not offered.
        {"residuo bajo la millonésima", venta("a", 1, {linea(1, "Café", nullptr, 1, 0.0000004, 1000)}), true, {copia}},
        {"residuo binario intacto",
         venta("a", 1, {linea(1, "Queso", nullptr, 0.30000000000000004, 0.3, 1000)}), true, {copia, anular, parcial}},
    };
    for (const auto& c : casos) {
        // Set again for every case, because the session stays in the Jornada and the case without
        // authorisation would affect the ones after it.
        Json sesion = sesionPrueba();
        sesion["autorizaCaja"] = c.autoriza;
        jornada->setSesion(sesion);
        auto r = abrirComprobante(c.documento);
        // Waits for the start of the title only, since the folio that follows it is different for
        // sales and returns.
        ASSERT_TRUE(procesarHasta([&] { return titulo().startsWith(QStringLiteral("Comprobante interno ")); }))
            << c.nombre;
        auto* acciones = modal()->findChild<QPushButton*>(QStringLiteral("acciones-comprobante"));
        ASSERT_TRUE(acciones) << c.nombre;
        EXPECT_EQ(acciones->toolTip(), QStringLiteral("Acciones del comprobante"));
        // Compares the order of the items as well as their presence.
        EXPECT_EQ(itemsMenu(), c.items) << c.nombre;
        EXPECT_FALSE(accionVisible()) << c.nombre;  // no sample offered
        cancelar();
        ASSERT_TRUE(terminar(r)) << c.nombre;
    }
}

// A document whose lists are not lists of objects fails without a dialog.
TEST_F(Comprobantes, DocumentoMalFormadoNoAbreDialogo) {
    for (const char* clave : {"lineas", "pagos"}) {
        Json d = ventaCafe();
        // The key still holds an array, but its element is a string, so a check of the container
        // alone would let it pass.
        d[clave] = Json::array({"texto"});
        auto r = abrirComprobante(d);
        // The task ends by itself; nothing has to be closed.
        ASSERT_TRUE(terminar(r)) << clave;
        EXPECT_TRUE(r->error) << clave;
        EXPECT_EQ(navegador->profundidad(), 0) << clave;
    }
}

// "Anular venta" hands the whole sale to the returns wizard.
TEST_F(Comprobantes, AnularAbreElAsistenteDeDevolucion) {
    auto r = abrirComprobante(ventaCafe());
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1532")));
    elegirItem(QStringLiteral("Anular venta"));
    // The wizard opens with its choice already made: everything pending, which for this sale is
    // its single coffee.
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Devolver todos los artículos pendientes")));
    cancelar();
    // One cancel ends the whole task, so the receipt is not left waiting behind the wizard.
    ASSERT_TRUE(terminar(r));
    // Opening the wizard registers nothing; leaving it must not leave a return behind.
    EXPECT_TRUE(jornadaBo->devoluciones().empty());
}

// Fixes the text of the copy character by character, spacing included. The date is filled in from
// fechaComprobante(), so this test does not depend on the time zone of the machine; the date
// format has its own test.
TEST(CopiaComprobante, TextoExacto) {
    EXPECT_EQ(textoCopia(ventaCafe()), QStringLiteral("Caja 1 · Providencia\n"
                                                      "V-1532\n"
                                                      "%1\n"
                                                      "Ana Pérez\n"
                                                      "1 × Café · Grande   $ 2.500\n"
                                                      "Total  $ 2.500\n"
                                                      "Efectivo   $ 2.500 · Vuelto $ 2.500")
                                           .arg(fechaComprobante(Json("2026-03-14T13:05:00Z"))));

    // A copy with an invoice, mixing integers, doubles and numeric strings. Quantities keep the
    // look they came with: 2.0 prints as "2.0" and "1.5" as "1.5".
    Json factura = venta("x", 77, {linea(1, "Medialuna", nullptr, 2.0, 2.0, 2400), linea(2, "Pan", "Kilo", "1.5", 1.5, 1500),
                                   linea(3, "Té", nullptr, 3, 3, 3000)});
    // An unreadable date leaves its line blank, while the null operator set below removes its line
    // entirely. That is why a single empty line follows the folio in the expected text.
    factura["fecha"] = "no es fecha";
    // These figures are printed as received, and the tax may come as a string. Nothing is
    // reconciled with the sale: 5,882 + 1,118 is 7,000 while the lines add up to 6,900.
    factura["factura"] = {{"receptor", {{"nombre", "Los Aromos SpA"}, {"rut", "76.123.456-7"}, {"giro", "Cafetería"},
                                        {"direccion", "Av. Italia 1200"}, {"comuna", nullptr}}},
                          {"neto", 5882},
                          {"iva", "1118"},
                          {"exento", 0}};
    // A null received amount prints no change. For the cash payment 1,500.4 - 1,000 = 500.4, which
    // prints as $ 500. The total still comes from the document and not from the payments, which
    // add up to 7,900.
    factura["pagos"] = Json::array({Json{{"medio", "Tarjeta"}, {"importe", 6900}, {"recibido", nullptr}},
                                    Json{{"medio", "Efectivo"}, {"importe", "1000"}, {"recibido", "1500.4"}}});
    factura["operador"] = nullptr;
    EXPECT_EQ(textoCopia(factura), QStringLiteral("Caja 1 · Providencia\n"
                                                  "Factura pendiente de emisión\n"
                                                  "Los Aromos SpA · 76.123.456-7\n"
                                                  "Cafetería · Av. Italia 1200, \n"
                                                  "Neto $ 5.882 · IVA $ 1.118 · Exento $ 0\n"
                                                  "V-77\n"
                                                  "\n"
                                                  "2.0 × Medialuna   $ 2.400\n"
                                                  "1.5 × Pan · Kilo   $ 1.500\n"
                                                  "3 × Té   $ 3.000\n"
                                                  "Total  $ 6.900\n"
                                                  "Tarjeta   $ 6.900\n"
                                                  "Efectivo   $ 1.000 · Vuelto $ 500"));

    // Null is absent everywhere: no "null" ever reaches the paper.
    Json nulos = venta("n", 5, {linea(1, "Té", nullptr, 1, 1, 1000)});
    // Without a point of sale its line disappears, so the copy starts with the folio.
    nulos["punto"] = nullptr;
    // On the copy an invoice without a recipient is left out whole, heading and amounts included.
    nulos["factura"] = {{"receptor", nullptr}, {"neto", 1}, {"iva", 0}, {"exento", 0}};
    const QString t = textoCopia(nulos);
    EXPECT_FALSE(t.contains(QStringLiteral("null"))) << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("Factura"))) << t.toStdString();
    EXPECT_TRUE(t.startsWith(QStringLiteral("V-5\n")));
}

// The copy goes through the shipped agent to a queue of a private cupsd.
TEST_F(Comprobantes, CopiaPorElAgenteYCups) {
    CupsPrivado cups;
    // Two queues, so the test can tell that the chosen one gets the job and the other gets
    // nothing.
    cups.agregarCola("Mostrador");
    cups.agregarCola("Cocina");
    QTemporaryDir carpeta;
    const QString guion = carpeta.filePath(QStringLiteral("agente"));
    {
        // The inner block closes the file at its end, which flushes the script before it is run.
        QFile f(guion);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The wrapper points the agent at the private server and at a temporary home, then
        // replaces itself with the agent through exec, so the input, output and exit status seen
        // by the caller are the agent's own.
        f.write(QStringLiteral("#!/bin/sh\nexport HOME='%1' CUPS_SERVER='%2'\nexec '%3' --orden\n")
                    .arg(carpeta.path(), QString::fromStdString(cups.socket()), QStringLiteral(AGENTE_PAQUETE))
                    .toUtf8());
        // Written files are not executable by default, and the service has to start this one.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    jornada->impresion = servicioImpresionCon(guion);
    Json documento = ventaCafe();
    // Added after venta() has summed, so the total stays at 2,500. The quantity is a double on
    // purpose, to follow "2.0" all the way to the paper.
    documento["lineas"].push_back(linea(2, "Medialuna", nullptr, 2.0, 2.0, 2400));
    auto r = abrirComprobante(documento);
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1532")));
    elegirItem(QStringLiteral("Imprimir copia"));
    // The list of queues comes from a real process talking to a real server, hence the longer
    // limit here and for the print below.
    ASSERT_TRUE(procesarHasta([&] { return titulo() == QStringLiteral("Imprimir copia"); }, std::chrono::seconds(20)));
    QPushButton* cocina = nullptr;
    for (auto* b : modal()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Cocina")) cocina = b;
    ASSERT_TRUE(cocina);
    cocina->click();
    ASSERT_TRUE(procesarHasta([&] { return r->listo; }, std::chrono::seconds(30)));
    ASSERT_FALSE(r->error);
    EXPECT_EQ(avisos, QStringList{QStringLiteral("Copia enviada a Cocina.")});
    // The printed text is the copy under a heading line. It is turned into UTF-8 first, because
    // the size awaited at the queue counts bytes, and "×" or "·" takes two of them.
    const std::string esperado = (QStringLiteral("COPIA · Comprobante interno\n") + textoCopia(documento)).toStdString();
    EXPECT_NE(esperado.find("2.0 × Medialuna"), std::string::npos);
    EXPECT_EQ(cups.esperarSalida("Cocina", esperado.size()), esperado);
    EXPECT_EQ(cups.documentos(), std::vector<std::string>{esperado});  // one job, nothing for "Mostrador"
}

// Three ways for a copy to fail: no printer, a refusal by the agent and a text too long to send.
// imprimirCopia is called directly, so the error stays in the task instead of becoming a line in a
// list.
TEST_F(Comprobantes, CopiaSinImpresoraFalloDelAgenteYCopiaExcesiva) {
    // Every order given to the agent, in sequence; its length shows how far each attempt got.
    std::vector<Json> ordenes;
    std::function<Json(const Json&)> responder;
    // The Jornada keeps this function, which refers to locals of the test, so each print has to
    // finish before the test body ends. The answer is chosen by "responder", which each part below
    // replaces.
    jornada->impresion = [&](OrdenAgente orden) -> QCoro::Task<Json> {
        ordenes.push_back(orden);
        co_return responder(orden);
    };

    // No printer: the format error, nothing printed.
    responder = [](const Json&) { return Json::array(); };
    auto r = lanzarTarea(jornada->imprimirCopia(raiz.get(), ventaCafe()));
    ASSERT_TRUE(terminar(r));
    ASSERT_TRUE(r->error);
    // Only ErrorFormato is caught: an exception of another type leaves the test body and makes it
    // fail. The check above makes sure that there is something to rethrow.
    try {
        std::rethrow_exception(r->error);
    } catch (const ErrorFormato& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("Agrega una impresora a este equipo."));
    }
    ASSERT_EQ(ordenes.size(), 1u);
    // The queues are asked for first, and with none there is no second order.
    EXPECT_EQ(ordenes[0].dump(), R"({"accion":"listar"})");

    // The agent's own message passes on; the command's keys keep their order.
    ordenes.clear();
    // Listing works and only printing fails, so the failure comes after a printer has been chosen.
    // The chooser opens even though there is a single queue.
    responder = [](const Json& o) -> Json {
        if (o["accion"] == "listar") return Json::array({"Caja"});
        throw ErrorFormato(QStringLiteral("La cola Caja no acepta trabajos."));
    };
    r = lanzarTarea(jornada->imprimirCopia(raiz.get(), ventaCafe()));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Imprimir copia")));
    for (auto* b : modal()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Caja")) b->click();
    ASSERT_TRUE(terminar(r));
    ASSERT_TRUE(r->error);
    try {
        std::rethrow_exception(r->error);
    } catch (const ErrorFormato& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("La cola Caja no acepta trabajos."));
    }
    // One order to list and one to print: the failed print is not tried again.
    ASSERT_EQ(ordenes.size(), 2u);
    EXPECT_EQ(ordenes[1].dump(), Json({{"accion", "imprimir"},
                                       {"texto", ("COPIA · Comprobante interno\n" + textoCopia(ventaCafe())).toStdString()},
                                       {"impresora", "Caja"}})
                                     .dump());
    // The notice that the copy was sent belongs to success only.
    EXPECT_TRUE(avisos.isEmpty());

    // Over the agent's input limit: refused before the agent runs at all.
    ordenes.clear();
    Json enorme = ventaCafe();
    // The product name alone takes 262,144 bytes; the heading, the other lines and the rest of the
    // order come on top.
    enorme["lineas"][0]["producto"] = std::string(262144, 'x');
    r = lanzarTarea(jornada->imprimirCopia(raiz.get(), enorme));
    ASSERT_TRUE(terminar(r));
    ASSERT_TRUE(r->error);
    try {
        std::rethrow_exception(r->error);
    } catch (const ErrorFormato& e) {
        EXPECT_EQ(e.mensaje(), QString::fromUtf8(textoCopiaExcesiva));
    }
    // Not even the printer list was requested, so the length is checked before anything else.
    EXPECT_TRUE(ordenes.empty());
}

// --- Detail and date -----------------------------------------------------------------

TEST(FechaComprobante, HoraLocal) {
    // Has to exist before the first conversion and until the last one.
    ZonaFija zona;
    // A value with an offset is moved to local time: 13:05+02:00 is 11:05Z and reads 08:05.
    // Without an offset it is taken as local already. Seconds are cut, not rounded, so
    // 02:59:59.999999Z is still 23:59 of the day before. Text that is not a date, an impossible
    // month, numbers, null, objects and a 5,000-digit string all give an empty text and do not
    // throw.
    struct Caso {
        Json valor;
        const char* texto;
    } casos[] = {
        {"2026-03-14T13:05:00Z", "14/03/2026 · 10:05"},
        {"2026-03-14T13:05:00+02:00", "14/03/2026 · 08:05"},
        {"2026-03-14T13:05:00", "14/03/2026 · 13:05"},
        {"2026-03-14T13:05:00.123456Z", "14/03/2026 · 10:05"},
        {"2026-01-01T02:59:59.999999Z", "31/12/2025 · 23:59"},
        {"2026-03-04T09:07:00.5-03:00", "04/03/2026 · 09:07"},
        {"", ""},
        {"abc", ""},
        {"2026-13-01T00:00:00Z", ""},
        {1532, ""},
        {20260314, ""},
        {nullptr, ""},
        {Json::object(), ""},
        {std::string(5000, '9'), ""},
    };
    for (const auto& c : casos) EXPECT_EQ(fechaComprobante(c.valor).toStdString(), c.texto) << c.valor.dump();
}

// Checks the detail as the flat sequence of texts it shows, each label followed by its value.
// Amounts are grouped with points and quantities use a decimal comma; a whole quantity drops its
// decimals, so 2.0 reads "Cant. 2" here although the copy prints "2.0".
TEST(DetalleComprobanteVista, FilasEnOrden) {
    ZonaFija zona;
    // The total is 5,000 + 1,800 + 3,000 = 9,800, which the payments below match with 9,500 + 300.
    Json d = venta("x", 9, {linea(1, "Café", "Grande", 2, 2, 5000), linea(2, "Pan", nullptr, 2.0, 2.0, 1800),
                            linea(3, "Queso", "Laminado", "1.5", 1.5, 3000)});
    // Cash received is 10,000 for 9,500, so the change is 500. The card has no received amount and
    // therefore shows neither "Recibido" nor "Vuelto".
    d["pagos"] = Json::array({Json{{"medio", "Efectivo"}, {"importe", 9500}, {"recibido", 10000}},
                              Json{{"medio", "Tarjeta"}, {"importe", 300}, {"recibido", nullptr}}});
    d["factura"] = {{"receptor", {{"nombre", "Los Aromos SpA"}, {"rut", "76.123.456-7"}, {"giro", "Cafetería"},
                                  {"direccion", "Av. Italia 1200"}, {"comuna", "Ñuñoa"}}},
                    {"neto", 8235},
                    {"iva", 1565},
                    {"exento", 0}};
    DetalleComprobante vista(d);
    EXPECT_EQ(vista.textos(),
              (QStringList{"Fecha y hora", "14/03/2026 · 10:05", "Punto de venta", "Caja 1 · Providencia", "Vendedor",
                           "Ana Pérez", "Artículos", "Café", "Grande · Cant. 2", "$ 5.000", "Pan", "Cant. 2", "$ 1.800",
                           "Queso", "Laminado · Cant. 1,5", "$ 3.000", "Total", "$ 9.800", "Pago", "Efectivo",
                           "$ 9.500", "Recibido", "$ 10.000", "Vuelto", "$ 500", "Tarjeta", "$ 300",
                           "Factura pendiente de emisión", "Los Aromos SpA · 76.123.456-7",
                           "Cafetería · Av. Italia 1200, Ñuñoa", "Neto", "$ 8.235", "IVA", "$ 1.565", "Exento", "$ 0"}));

    // A label goes together with its value: null or absent date, point and operator leave no row.
    // The "Pago" heading stays without payments. An invoice without a recipient keeps its heading
    // and amounts here, whereas the printed copy leaves the whole block out.
    Json minimo = {{"lineas", Json::array({linea(1, "Té", nullptr, 1, 1, 1000)})},
                   {"total", 1000},
                   {"fecha", nullptr},
                   {"punto", nullptr},
                   {"factura", {{"receptor", nullptr}, {"neto", 840}, {"iva", 160}, {"exento", 0}}}};
    DetalleComprobante corto(minimo);
    EXPECT_EQ(corto.textos(), (QStringList{"Artículos", "Té", "Cant. 1", "$ 1.000", "Total", "$ 1.000", "Pago",
                                           "Factura pendiente de emisión", "Neto", "$ 840", "IVA", "$ 160", "Exento",
                                           "$ 0"}));
    // A quantity that cannot be read as a number is shown as zero.
    EXPECT_EQ(textoCantidadDetalle(Json("abc")), QStringLiteral("Cant. 0"));
}

// Quantities carry at most six decimals, in the detail and on the copy: binary
// residue from the back office is not printed digit by digit.
TEST(CantidadComprobante, SeisDecimalesComoMaximo) {
    // The same quantity in its two forms: with a comma in the detail, with a point on the copy.
    // 0.1234567 is rounded at the sixth decimal to 0.123457. 1.000000001 becomes "1" in both, but
    // a plain 2.0 keeps its ".0" on the copy.
    struct Caso {
        Json cantidad;
        const char* detalle;
        const char* copia;
    };
    const Caso casos[] = {
        {0.30000000000000004, "Cant. 0,3", "0.3"},
        {"0.30000000000000004", "Cant. 0,3", "0.3"},
        {0.1234567, "Cant. 0,123457", "0.123457"},
        {1.000000001, "Cant. 1", "1"},
        {2.0, "Cant. 2", "2.0"},
        {2, "Cant. 2", "2"},
        {"1.5", "Cant. 1,5", "1.5"},
        {0.000001, "Cant. 0,000001", "0.000001"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cantidad.dump());
        EXPECT_EQ(textoCantidadDetalle(c.cantidad).toStdString(), c.detalle);
        const QString copia = textoCopia(venta("q", 3, {linea(1, "Queso", nullptr, c.cantidad, c.cantidad, 900)}));
        // The number must stand directly before the multiplication sign, so a longer run such as
        // 0.30000000000000004 does not match the expected 0.3.
        EXPECT_TRUE(copia.contains(QString::fromLatin1(c.copia) + QStringLiteral(" × Queso   $ 900\n")))
            << copia.toStdString();
    }
}

// The receipt dialog as a seller sees it; the figures column sits right of the labels.
TEST_F(Comprobantes, VistaDelComprobante) {
    Json d = ventaCafe();
    // This flag is what makes the main button appear; without a sample on offer the receipt has
    // only its menu.
    d["boletaMuestra"] = true;
    d["factura"] = {{"receptor", {{"nombre", "Los Aromos SpA"}, {"rut", "76.123.456-7"}, {"giro", "Cafetería"},
                                  {"direccion", "Av. Italia 1200"}, {"comuna", "Ñuñoa"}}},
                    {"neto", 2101},
                    {"iva", 399},
                    {"exento", 0}};
    auto r = abrirComprobante(d);
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1532")));
    EXPECT_TRUE(accionVisible());
    // The full label is asked for, since the text drawn on the button may be a shortened one.
    EXPECT_EQ(static_cast<BotonAjustadoPOS*>(botonAccion())->etiqueta(), QStringLiteral("Ver boleta de prueba"));
    auto* detalle = modal()->findChild<DetalleComprobante*>();
    ASSERT_TRUE(detalle);
    for (auto* fila : detalle->widget()->findChildren<QWidget*>(QStringLiteral("fila-detalle"))) {
        auto* etiqueta = fila->findChild<QLabel*>(QStringLiteral("etiqueta"));
        auto* valor = fila->findChild<QLabel*>(QStringLiteral("valor"));
        ASSERT_TRUE(etiqueta && valor);
        // Both edges are compared in the row's own coordinates: the label's right end is mapped
        // into it, as the label may sit in a nested widget.
        EXPECT_GT(valor->geometry().right(), etiqueta->mapTo(fila, QPoint(etiqueta->width(), 0)).x());
        // Names and addresses come from the document; as plain text, any markup in them is shown
        // literally.
        EXPECT_EQ(valor->textFormat(), Qt::PlainText);
    }
    capturar(QStringLiteral("comprobante-interno"));
    // "Acciones" opens its menu inside the window, wide and narrow.
    for (const QSize tamano : {QSize(1280, 800), QSize(360, 640)}) {
        SCOPED_TRACE(tamano.width());
        raiz->resize(tamano);
        girar();
        EXPECT_TRUE(dibujo::sinCortes(raiz.get(), dibujo::Botones::Abreviables)) << "the receipt";
        auto* boton = modal()->findChild<QPushButton*>(QStringLiteral("acciones-comprobante"));
        ASSERT_TRUE(boton && menu());
        boton->click();
        girar();
        ASSERT_TRUE(menu()->isVisible());
        // A menu is a window of its own with a geometry in screen coordinates, so the main
        // window's rectangle is moved to screen coordinates before comparing.
        const QRect ventana(raiz->mapToGlobal(QPoint(0, 0)), raiz->size());
        EXPECT_TRUE(ventana.contains(menu()->geometry())) << "menu outside the window";
        // Closed by hand so that the click at the next size opens it afresh.
        menu()->hide();
        girar();
    }
    cancelar();
    ASSERT_TRUE(terminar(r));
}

// --- Sample receipts ------------------------------------------------------------------

TEST(BoletaMuestra, Base64Estricto) {
    // Four characters carry three bytes; each "=" at the end stands for one byte fewer.
    EXPECT_EQ(decodificarPdf("QUJD"), QByteArray("ABC"));
    EXPECT_EQ(decodificarPdf("QUI="), QByteArray("AB"));
    EXPECT_EQ(decodificarPdf("QQ=="), QByteArray("A"));
    // Refused here are missing padding, padding in the middle or in excess, blanks and line ends,
    // and the URL alphabet with "-" and "_". "QR==" has a correct length, but its last letter sets
    // bits that no byte uses; the same value must be written "QQ==". "QUJ=" fails for the same
    // reason.
    for (const char* malo : {"", "QUI", "QU=I", "QUJ=", "QR==", "Q===", "QUJD\n", "QU JD", "QUJD====", "QUJ-", "QUJ_"}) {
        EXPECT_THROW(decodificarPdf(malo), ErrorFormato) << malo;
    }
    // Four characters more keep the length a multiple of four, so only the size can be the cause
    // of the refusal.
    std::string grande(std::size_t(limitePdfMuestra) + 4, 'A');
    EXPECT_THROW(decodificarPdf(grande), ErrorFormato);
    grande.resize(std::size_t(limitePdfMuestra));
    // The limit applies to the encoded text and includes the limit itself. Without padding, three
    // quarters of it come out as bytes.
    EXPECT_EQ(decodificarPdf(grande).size(), limitePdfMuestra / 4 * 3);
}

TEST(BoletaMuestra, PaginasDelPdfSeDibujan) {
    const QByteArray pdf = QByteArray::fromStdString(JornadaPrueba::pdfMuestra("Boleta de prueba"));
    const auto abierto = servicioPdf().abrir(pdf, anchoPaginaMuestra);
    ASSERT_EQ(abierto->cuantas(), 1);
    const QImage pagina = abierto->pagina(0);
    // The size announced for a page has to be the size it is drawn with, so room can be set aside
    // before drawing it.
    EXPECT_EQ(pagina.size(), abierto->tamano(0));
    // The requested width is an upper bound, not an exact size.
    EXPECT_LE(pagina.width(), anchoPaginaMuestra);
    EXPECT_GT(pagina.height(), pagina.width());  // A4 portrait
    // The black band of the sample lies at about a sixth of the page's height.
    const QColor banda = pagina.pixelColor(pagina.width() / 2, int(pagina.height() * (842 - 720) / 842.0));
    EXPECT_LT(banda.lightness(), 60);
    EXPECT_EQ(pagina.pixelColor(2, pagina.height() - 2), QColor(Qt::white));  // a white sheet
    // The header looks right but no document follows, so checking the first bytes would not be
    // enough.
    EXPECT_THROW(servicioPdf().abrir(QByteArray("%PDF-1.4 nada"), anchoPaginaMuestra), ErrorFormato);
}

// The real service behind the system print dialog: cancelling is a success
// with nothing printed; accepting prints the pages into the chosen PDF file.
TEST_F(Comprobantes, DialogoDeImpresionDelSistema) {
    const QByteArray bytes = QByteArray::fromStdString(JornadaPrueba::pdfMuestra("Boleta de prueba"));
    // Finds the print dialog among the top-level windows and then among all widgets, in case it is
    // embedded in another. Hidden ones are skipped, so the second half of the test cannot pick up
    // the dialog rejected in the first.
    const auto dialogo = [] () -> QPrintDialog* {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QPrintDialog*>(w); d && d->isVisible()) return d;
        for (auto* d : QApplication::allWidgets())
            if (auto* p = qobject_cast<QPrintDialog*>(d); p && p->isVisible()) return p;
        return nullptr;
    };
    // Calls the real service, not the scripted one the fixture installs in the Jornada.
    auto r = lanzarTarea(servicioPdf().imprimir(raiz.get(), bytes, QStringLiteral("Boleta de prueba 90001")));
    ASSERT_TRUE(procesarHasta([&] { return dialogo() != nullptr; }));
    // The job name must already be on the printer while the dialog is open.
    EXPECT_EQ(dialogo()->printer()->docName(), QStringLiteral("Boleta de prueba 90001"));
    dialogo()->reject();
    ASSERT_TRUE(terminar(r));
    EXPECT_FALSE(r->error);

    QTemporaryDir carpeta;
    const QString salida = carpeta.filePath(QStringLiteral("boleta.pdf"));
    r = lanzarTarea(servicioPdf().imprimir(raiz.get(), bytes, QStringLiteral("Boleta de prueba 90001")));
    ASSERT_TRUE(procesarHasta([&] { return dialogo() != nullptr; }));
    auto* d = dialogo();
    // Sends the output to a file, so no printer is needed. It has to be set before accepting,
    // because the pages are printed after that.
    d->printer()->setOutputFileName(salida);
    d->done(QDialog::Accepted);
    ASSERT_TRUE(terminar(r));
    EXPECT_FALSE(r->error);
    QFile f(salida);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Read only after the task has ended, when the PDF is written in full.
    const QByteArray impreso = f.readAll();
    EXPECT_TRUE(impreso.startsWith("%PDF-"));
    // The output is opened again with the same service: one page went in and one must come out.
    EXPECT_EQ(servicioPdf().abrir(impreso, anchoPaginaMuestra)->cuantas(), 1);
}

// A credit note: its route and title; a failed print, a click while printing,
// then a reprint of the same bytes without a new request.
TEST_F(Comprobantes, NotaDeCreditoFallaYReimprimeLosMismosBytes) {
    Json d = ventaCafe();
    // The id contains a slash, so the first attempt is refused and shows the error path; the
    // second half repeats it with a plain id.
    d["id"] = "doc/7";
    d["boletaMuestra"] = true;
    // With both samples on offer the credit note wins, as the button's label shows further down.
    d["notaMuestra"] = true;
    jornadaBo->agregarDocumento(d);
    auto r = abrirComprobante(d);
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1532")));
    EXPECT_EQ(static_cast<BotonAjustadoPOS*>(botonAccion())->etiqueta(), QStringLiteral("Ver nota de crédito de prueba"));
    principal();
    // The raw id holds a "/": one segment on the wire, so the back office does not know it.
    ASSERT_TRUE(procesarHasta([&] { return !bo.registro("POST", "/pos/documentos/doc%2F7/nota-muestra").empty(); }));
    // The label exists from the start and is hidden, so it can be found before there is an error
    // and then waited for.
    auto* errorMuestra = modal()->findChild<QLabel*>(QStringLiteral("error-muestra"));
    ASSERT_TRUE(procesarHasta([&] { return errorMuestra->isVisibleTo(modal()); }));
    EXPECT_EQ(errorMuestra->text(), ErrorCaja("no_encontrado", 404).toString());
    cancelar();
    ASSERT_TRUE(terminar(r));

    // Only the id changes; folio and titles stay the same, so the request path is what tells the
    // two attempts apart.
    d["id"] = "doc-7";
    jornadaBo->agregarDocumento(d);
    r = abrirComprobante(d);
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1532")));
    principal();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Nota de crédito de prueba N° 7001")));
    // The sample is requested once, on its own credit-note route and with an empty object as body.
    const auto posts = bo.registro("POST", "/pos/documentos/doc-7/nota-muestra");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].cuerpo, "{}");
    EXPECT_EQ(static_cast<BotonAjustadoPOS*>(botonAccion())->etiqueta(), QStringLiteral("Imprimir boleta"));
    auto* hojas = modal()->findChild<HojasPdf*>(QStringLiteral("vista-previa"));
    ASSERT_TRUE(hojas);
    EXPECT_EQ(hojas->paginas(), 1);
    auto* fallo = modal()->findChild<QLabel*>(QStringLiteral("fallo-impresion"));
    ASSERT_TRUE(fallo);
    EXPECT_FALSE(fallo->isVisibleTo(modal()));
    capturar(QStringLiteral("nota-credito-prueba"));

    // The next print is held first and fails when released. Both are set before the click because
    // the scripted service reads them while it runs.
    pdf.retener = true;
    pdf.fallos = 1;
    principal();
    EXPECT_FALSE(botonAccion()->isEnabled());
    botonAccion()->click();  // ignored while the system dialog is open
    girar();
    // The bytes are recorded before the print suspends, so one entry proves that the second click
    // started nothing.
    EXPECT_EQ(pdf.impresos.size(), 1u);
    // Started only now, when the print is already waiting: a timeout fired earlier would be missed
    // and the print would never end.
    pdf.puerta->start(0);
    ASSERT_TRUE(procesarHasta([&] { return fallo->isVisibleTo(modal()); }));
    EXPECT_EQ(fallo->text(), QString::fromUtf8(textoFalloImpresionMuestra));
    // The button comes back after a failure, which is what makes a reprint possible.
    EXPECT_TRUE(botonAccion()->isEnabled());

    pdf.retener = false;
    principal();
    // Waits for both signs, since either one alone could already hold while the print is still
    // running.
    ASSERT_TRUE(procesarHasta([&] { return !fallo->isVisibleTo(modal()) && botonAccion()->isEnabled(); }));
    ASSERT_EQ(pdf.impresos.size(), 2u);
    EXPECT_EQ(pdf.impresos[0], pdf.impresos[1]);
    EXPECT_TRUE(pdf.impresos[0].startsWith("%PDF-"));
    EXPECT_EQ(pdf.trabajos[0], QStringLiteral("Nota de crédito de prueba 7001"));
    // Still the single request from before: the reprint uses the bytes that the preview already
    // holds.
    EXPECT_EQ(bo.registro("POST", "/pos/documentos/doc-7/nota-muestra").size(), 1u);

    cancelar();
    // Closing the preview goes back to the receipt, which needs a cancel of its own.
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1532")));
    cancelar();
    ASSERT_TRUE(terminar(r));
}

// The preview dialog has the regular height and the preview, with its
// scroll bar, stands whole inside the frame, above the action row.
TEST_F(Comprobantes, VistaPreviaDeLaMuestraEnteraEnSuMarco) {
    Json d = ventaCafe();
    // Only the ordinary sample is on offer here, so the button and the preview carry the titles of
    // the "boleta".
    d["boletaMuestra"] = true;
    jornadaBo->agregarDocumento(d);
    for (const auto& t : tamanosPrueba) {
        SCOPED_TRACE(t.nombre);
        raiz->resize(t.tamano);
        girar();
        auto r = abrirComprobante(d);
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1532")));
        EXPECT_TRUE(dibujo::sinCortes(raiz.get(), dibujo::Botones::Abreviables)) << "the receipt";
        // Narrow windows may shrink the label, so its scale is checked only where there is width
        // enough.
        if (t.tamano.width() >= 1000) {
            auto* ver = static_cast<BotonAjustadoPOS*>(botonAccion());
            EXPECT_GE(ver->escalaEtiqueta(), 0.97) << "\"Ver boleta de prueba\" at (near) full size";
        }
        principal();
        ASSERT_TRUE(procesarHasta([&] { return titulo().startsWith(QStringLiteral("Boleta de prueba N° ")); }));
        girar();
        ModalPOS* marco = modal();
        // Windows of at least 616 px must show the dialog at exactly 600; in lower ones it may be
        // smaller.
        if (t.tamano.height() >= 600 + 16) EXPECT_EQ(marco->height(), 600) << "regular height, not compact";
        auto* area = marco->findChild<QAbstractScrollArea*>(QStringLiteral("vista-previa"));
        ASSERT_TRUE(area);
        // The preview is nested inside the dialog, so its position is mapped to the dialog before
        // the rectangles are compared.
        const QRect previa(area->mapTo(marco, QPoint(0, 0)), area->size());
        const int pie = marco->acciones()->mapTo(marco, QPoint(0, 0)).y();
        EXPECT_TRUE(marco->rect().contains(previa)) << "preview outside its frame";
        // QRect::bottom() is the last row inside the rectangle, so being equal to the action row's
        // top would still pass.
        EXPECT_LE(previa.bottom(), pie) << "preview under the action row";
        EXPECT_GE(previa.height(), 120);
        // 420 px is the full width of the preview; narrower windows may reduce it but none may
        // exceed it, as the next check demands.
        if (t.tamano.width() >= 1000) EXPECT_EQ(area->width(), 420);
        EXPECT_LE(area->width(), 420);
        // The page is taller than what shows: the scroll bar reaches its end inside the frame.
        QScrollBar* barra = area->verticalScrollBar();
        ASSERT_TRUE(barra->isVisibleTo(marco));
        EXPECT_TRUE(marco->rect().contains(QRect(barra->mapTo(marco, QPoint(0, 0)), barra->size())));
        // Mapping the point at the bar's height gives its lower end, which must not reach under
        // the action row.
        EXPECT_LE(barra->mapTo(marco, QPoint(0, barra->height())).y(), pie);
        if (t.tamano.width() >= 1000) capturar(QStringLiteral("boleta-prueba"));
        cancelar();
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1532")));
        cancelar();
        ASSERT_TRUE(terminar(r));
    }
}

// The receipt dialog of a return: its action row's labels are drawn at
// 11 px at least (the size read from the paint itself); what does not fit
// at 11 px elides, its whole text in the tooltip and the accessible name.
// The "Esc" key-cap keeps its 10 px.
TEST_F(Comprobantes, ReciboDeDevolucionSinEtiquetasIlegibles) {
    Json d = venta("doc-d-88", 88, {linea(1, "Café", nullptr, 1, 1, 1000)});
    d["tipo"] = "devolucion";
    // Gives the row its longest label, the one most likely to run out of space.
    d["notaMuestra"] = true;
    jornadaBo->agregarDocumento(d);
    for (const auto& t : tamanosPrueba) {
        SCOPED_TRACE(t.nombre);
        raiz->resize(t.tamano);
        girar();
        auto r = abrirComprobante(d);
        ASSERT_TRUE(procesarHasta([&] { return titulo().startsWith(QStringLiteral("Comprobante interno ")); }));
        girar();
        EXPECT_TRUE(dibujo::sinCortes(raiz.get(), dibujo::Botones::Abreviables)) << "the return's receipt";
        AccionesModalPOS* fila = modal()->acciones();
        // The menu button's own tooltip says more than its label, and stays.
        const struct {
            QPushButton* boton;
            QString etiqueta, ayuda;
        } botones[] = {
            {fila->botonCancelar(), QStringLiteral("Cancelar"), QStringLiteral("Cancelar")},
            {modal()->findChild<QPushButton*>(QStringLiteral("acciones-comprobante")), QStringLiteral("Acciones"),
             QStringLiteral("Acciones del comprobante")},
            {fila->botonAccion(), QStringLiteral("Ver nota de crédito de prueba"),
             QStringLiteral("Ver nota de crédito de prueba")}};
        for (const auto& [boton, etiqueta, ayuda] : botones) {
            ASSERT_TRUE(boton);
            SCOPED_TRACE(etiqueta.toStdString());
            ASSERT_TRUE(boton->isVisible());
            // Joins the texts painted on the button, without the key-cap, to compare what can be
            // read with the whole label.
            QString dibujada;
            // Sizes come from the painting itself, so a label scaled down while drawing is
            // measured at its final size, not at that of its font.
            for (const auto& texto : dibujo::textos(boton)) {
                if (texto.texto == QLatin1String("Esc")) {
                    EXPECT_NEAR(texto.pixeles, 10, 0.01);
                    continue;
                }
                dibujada += texto.texto;
                // The small margin only absorbs floating-point rounding.
                EXPECT_GE(texto.pixeles, 11 - 0.01) << texto.texto.toStdString() << " at " << texto.pixeles << " px";
            }
            // Required whether or not the label was shortened, so a screen reader gets the whole
            // name at any size.
            EXPECT_EQ(boton->accessibleName(), etiqueta);
            // The drawn text may fall short of the label only by ending in an ellipsis, and then
            // the tooltip has to supply the rest.
            if (dibujada != etiqueta) {
                EXPECT_TRUE(dibujada.endsWith(QChar(0x2026))) << dibujada.toStdString();
                EXPECT_EQ(boton->toolTip(), ayuda);
            }
        }
        if (QString(t.nombre) == QLatin1String("angosta")) capturar(QStringLiteral("recibo-devolucion-angosto"));
        cancelar();
        ASSERT_TRUE(terminar(r));
    }
}

TEST_F(Comprobantes, MuestraInvalidaNoAbreNada) {
    Json d = ventaCafe();
    d["boletaMuestra"] = true;
    jornadaBo->agregarDocumento(d);
    // Two stages can fail: the first text is not Base64 at all, the second decodes properly but is
    // not a readable PDF. Both must end in the same message.
    struct Caso {
        std::string base64;
    } casos[] = {{"no es base64!"}, {JornadaPrueba::base64("%PDF-1.4 sin objetos")}};
    for (const auto& c : casos) {
        // The back office goes on serving this text until it is replaced, so it is set before each
        // receipt opens.
        jornadaBo->fijarPdfMuestra(c.base64);
        auto r = abrirComprobante(d);
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1532")));
        principal();
        auto* error = modal()->findChild<QLabel*>(QStringLiteral("error-muestra"));
        ASSERT_TRUE(procesarHasta([&] { return error->isVisibleTo(modal()); }));
        EXPECT_EQ(error->text(), QString::fromUtf8(textoFalloVistaPrevia));
        EXPECT_EQ(titulo(), QStringLiteral("Comprobante interno V-1532"));
        // Depth 1 is the receipt alone: the preview must not have been opened, not even for a
        // moment that left it behind.
        EXPECT_EQ(navegador->profundidad(), 1);
        // The user can try again from the same receipt.
        EXPECT_TRUE(botonAccion()->isEnabled());
        cancelar();
        ASSERT_TRUE(terminar(r));
    }
    EXPECT_TRUE(pdf.impresos.empty());
}

// --- Sale screen actions ----------------------------------------------------------------

class AccionesComprobantes : public Comprobantes {
protected:
    // Runs an action of the sale screen through operar(), as errors then end in the screen's
    // message instead of only in the task.
    std::shared_ptr<EnCurso<bool>> accion(const char* clave) {
        // The key is copied into the closure, so the operation does not depend on the caller's
        // pointer.
        const QString k = QString::fromLatin1(clave);
        return lanzarTarea(c().operar([this, k] { return c().acciones(k); }));
    }
};

TEST_F(AccionesComprobantes, UltimoHistorialVentasYFacturas) {
    auto& t = abrir();
    // Has to come before the first accion(): it connects the document actions to this screen's
    // controller.
    instalarAcciones(t.controlador());
    Json d = ventaCafe();
    d["id"] = "v 9/1";
    jornadaBo->agregarDocumento(d);
    // Only the id is kept for the last sale, so "ultimo" has to fetch the document from the back
    // office.
    esperar(c().guardarUltimaVenta(Json{{"id", "v 9/1"}}));

    auto r = accion("ultimo");
    // Also stops when the task ends without a request, so such a failure shows in the next check
    // and not as a timeout.
    ASSERT_TRUE(procesarHasta([&] { return r->listo || !bo.registro("GET", "/pos/documentos/v%209%2F1").empty(); }));
    EXPECT_EQ(bo.registro("GET", "/pos/documentos/v%209%2F1").size(), 1u);
    ASSERT_TRUE(terminar(r));  // unknown to the back office: the funnel shows the refusal
    EXPECT_EQ(c().mensaje(), ErrorCaja("no_encontrado", 404).toString());

    jornadaBo->agregarDocumento(ventaCafe());
    // Replaces the id saved above; the same action now finds its document.
    esperar(c().guardarUltimaVenta(Json{{"id", "doc-v-1532"}}));
    r = accion("ultimo");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1532")));
    cancelar();
    ASSERT_TRUE(terminar(r));

    r = accion("ventas");
    // Two sales, because the document with the odd id still belongs to the shift even though it
    // cannot be opened.
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Ventas del turno (2)")));
    cancelar();
    ASSERT_TRUE(terminar(r));

    r = accion("facturas");
    // Neither document carries the pending-invoice state.
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Facturas pendientes (0)")));
    cancelar();
    ASSERT_TRUE(terminar(r));

    r = accion("historial");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Buscar comprobante")));
    escribirEn(QStringLiteral("campo-busqueda"), QStringLiteral("v-1532"));
    principal();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobantes")));
    // The folio typed by the user reaches the wire as number and type, following the same rule as
    // the route tests at the top.
    EXPECT_EQ(consultas("/pos/documentos").back(), "q=&pagina=0&limite=20&numero=1532&tipo=venta");
    EXPECT_EQ(filas().size(), 2);  // both documents of this test carry number 1532
    cancelar();
    ASSERT_TRUE(terminar(r));
}

}  // namespace

// --- Oversized answers ---------------------------------------------------------------

// Asked for a page of twenty: an answer of 2,000 rows shows twenty, and the
// title and "Siguiente" still follow its total.
TEST_F(Comprobantes, ListaConRespuestaEnormeMuestraVeinte) {
    // The rows carry only a few fields: no date, point or operator, which the list has to tolerate
    // as well.
    Json respuesta = Json::array();
    for (int i = 0; i < 2000; ++i)
        respuesta.push_back({{"id", "doc-" + std::to_string(i)}, {"tipo", "venta"}, {"numero", 1 + i}, {"total", 1000}});
    // fallar() sets the answer for this route, here a successful one, so the usual paging of the
    // back office does not take part.
    bo.fallar("GET", "/pos/turnos/t-1/ventas", Respuesta::json(200, {{"filas", respuesta}, {"total", 2000}}));
    auto r = lanzarTarea(jornada->historial(raiz.get(), true));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Ventas del turno (2000)")));
    girar();
    const auto mostradas = filas();
    ASSERT_EQ(mostradas.size(), 20);
    EXPECT_EQ(mostradas.front()->findChild<QLabel*>(QStringLiteral("folio"))->text(), QStringLiteral("V-1"));
    // The first twenty rows are the ones kept, in the order received.
    EXPECT_EQ(mostradas.back()->findChild<QLabel*>(QStringLiteral("folio"))->text(), QStringLiteral("V-20"));
    // The total of 2,000 decides that there is a next page, not the number of rows that came.
    EXPECT_TRUE(accionVisible());
    cancelar();
    ASSERT_TRUE(terminar(r));
}

// A document of 20,000 lines opens in its receipt dialog within a generous
// bound, with a bounded number of widgets and memory, and every line listed.
TEST_F(Comprobantes, DocumentoDeVeinteMilLineas) {
    std::vector<Json> lineas;
    for (int i = 1; i <= 20000; ++i) {
        // Odd lines have a presentation and even ones null, so both forms of the detail text
        // appear. The product name is set afterwards because linea() takes a C string.
        Json l = linea(i, "", i % 2 ? Json("Grande") : Json(), 1, 1, 100);
        l["producto"] = "Producto número " + std::to_string(i);
        lineas.push_back(std::move(l));
    }
    // 20,000 lines of 100 add up to 2,000,000, which the payment below repeats.
    Json d = venta("doc-grande", 77, std::move(lineas));
    d["pagos"] = Json::array({Json{{"medio", "Efectivo"}, {"importe", 2000000}, {"recibido", 2000000}}});
    // Runs pending work first, so that it does not count in the time and memory measured from here
    // on.
    girar();
    const std::int64_t antes = memoriaResidente();
    QElapsedTimer reloj;
    reloj.start();
    auto r = abrirComprobante(d);
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-77")));
    girar();
    EXPECT_LT(reloj.elapsed(), 10'000);  // generous: the frozen build took a minute
    EXPECT_LT(memoriaResidente() - antes, 300ll * 1024 * 1024);
    auto* detalle = modal()->findChild<DetalleComprobante*>();
    ASSERT_TRUE(detalle);
    // Far fewer widgets than lines: the view may not create one or more for each line, or this
    // bound breaks at once.
    EXPECT_LT(detalle->widget()->findChildren<QWidget*>().size(), 200);
    const QStringList textos = detalle->textos();
    // The positions below are counted from this heading, so rows added above it do not disturb
    // them.
    const auto desde = textos.indexOf(QStringLiteral("Artículos"));
    ASSERT_GE(desde, 0);
    EXPECT_EQ(textos.mid(desde + 1, 6), (QStringList{"Producto número 1", "Grande · Cant. 1", "$ 100",
                                                     "Producto número 2", "Cant. 1", "$ 100"}));
    // Three texts a line: the product, its detail and its amount.
    EXPECT_EQ(textos.indexOf(QStringLiteral("Producto número 20000")), desde + 1 + 3 * 19999);
    // The total follows the last line directly, so no line is missing, repeated or summarised.
    EXPECT_EQ(textos.indexOf(QStringLiteral("Total")), desde + 1 + 3 * 20000);

    // The last rows are drawn when scrolled to: dark text on the right, where the amounts are.
    detalle->verticalScrollBar()->setValue(detalle->verticalScrollBar()->maximum() - 400);
    girar();
    // Only the viewport is captured, so the scroll bar's own dark pixels are not counted.
    const QImage vista = detalle->viewport()->grab().toImage();
    int oscuros = 0;
    for (int y = 0; y < vista.height(); ++y)
        for (int x = vista.width() * 3 / 4; x < vista.width(); ++x) oscuros += vista.pixelColor(x, y).lightness() < 100;
    EXPECT_GT(oscuros, 50);
    cancelar();
    ASSERT_TRUE(terminar(r));
}

// A sample of 2,000 pages: the preview holds only the pages near the view,
// also after scrolling to the end, where the last page is drawn.
TEST_F(Comprobantes, MuestraDeDosMilPaginas) {
    QByteArray pdfGrande;
    {
        // The block ends the painter first, then the writer and the buffer, since locals are
        // destroyed in reverse order. Only then is the PDF complete enough to encode.
        QBuffer salida(&pdfGrande);
        salida.open(QIODevice::WriteOnly);
        QPdfWriter escritor(&salida);
        escritor.setPageSize(QPageSize(QPageSize::A4));
        // At 72 dots per inch a unit is one PDF point, so the band below covers 500 × 120 points
        // of the page.
        escritor.setResolution(72);
        QPainter pintor(&escritor);
        for (int i = 0; i < 2000; ++i) {
            // The writer starts with a page already open; asking for another before the first band
            // would give 2,001.
            if (i > 0) escritor.newPage();
            pintor.fillRect(QRect(40, 40, 500, 120), Qt::black);
        }
    }
    bo.fallar("POST", "/pos/documentos/doc-v-1532/boleta-muestra",
              Respuesta::json(200, {{"pdf", pdfGrande.toBase64().toStdString()}, {"folio", 90001}}));
    Json d = ventaCafe();
    d["boletaMuestra"] = true;
    auto r = abrirComprobante(d);
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1532")));
    // The receipt is settled before the first memory reading, so the difference belongs to the
    // preview.
    girar();
    const std::int64_t antes = memoriaResidente();
    principal();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Boleta de prueba N° 90001")));
    girar();
    auto* area = modal()->findChild<QAbstractScrollArea*>(QStringLiteral("vista-previa"));
    ASSERT_TRUE(area);
    // Stops at a quarter, half, three quarters and the end, so pages are drawn along the way and
    // have to be dropped again.
    for (int paso = 1; paso <= 4; ++paso) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() * paso / 4);
        girar();
    }
    EXPECT_LT(memoriaResidente() - antes, 300ll * 1024 * 1024);
    if (auto* hojas = qobject_cast<HojasPdf*>(area)) {
        EXPECT_EQ(hojas->paginas(), 2000);
        // Counts the pages held as images after the whole trip. Keeping every page visited would
        // exceed both this bound and the memory one.
        EXPECT_LE(hojas->dibujadas(), 6);
    }
    const QImage vista = area->viewport()->grab().toImage();
    int oscuros = 0;
    for (int y = 0; y < vista.height(); ++y)
        for (int x = 0; x < vista.width(); ++x) oscuros += vista.pixelColor(x, y).lightness() < 60;
    EXPECT_GT(oscuros, 1000);  // a black band of a page near the end
    // The first cancel closes the preview and the second the receipt.
    cancelar();
    cancelar();
    ASSERT_TRUE(terminar(r));
}
