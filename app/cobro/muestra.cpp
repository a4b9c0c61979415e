// Sample receipts: the request, the strict decoding, the preview dialog and
// the real PDF service (QtPdf to render, QPrinter behind the system dialog).
#include "muestra.h"

#include "red/api.h"
#include "nucleo/codificacion.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_modal.h"
#include "nucleo/errores.h"
#include "nucleo/json.h"
#include "nucleo/valores.h"
#include "diseno/navegador_pos.h"

#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <qcoro/qcorosignal.h>

namespace quindora {

namespace {

// Only the 64 symbols themselves. '=' is left out on purpose, so padding in the middle of a text
// fails here: in "ABCD=A==" the first '=' is checked as a symbol and refused.
bool base64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Loads the bytes through a private temporary file: loading from a file is
// synchronous, so a bad PDF is known before anything is shown.
struct DocumentoPdf {
    // Declared before documento because members are destroyed in reverse order: the document goes
    // first, while the file it was loaded from still exists.
    QTemporaryFile archivo;
    QPdfDocument documento;

    explicit DocumentoPdf(const QByteArray& pdf) {
        // A short write counts as a failure too. The flush matters because load() opens the file
        // by its name and would not see bytes still held in the buffer.
        if (!archivo.open() || archivo.write(pdf) != pdf.size() || !archivo.flush())
            throw ErrorES(QStringLiteral("No se pudo preparar la vista previa."));
        // A PDF without pages is refused as well, so the users of this struct can ask for page 0
        // without checking.
        if (documento.load(archivo.fileName()) != QPdfDocument::Error::None || documento.pageCount() < 1)
            throw ErrorFormato(QString::fromUtf8(textoFalloVistaPrevia));
    }
};

// The sizes of every page are read when opening (cheap, and a page without
// a size makes the PDF unreadable); the images only when asked for.
class PaginasQt : public PaginasPdf {
public:
    PaginasQt(const QByteArray& pdf, int ancho) : _d(pdf) {
        const int n = _d.documento.pageCount();
        _tamanos.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            const QSizeF puntos = _d.documento.pagePointSize(i);
            // Written as a negated "greater than" so that NaN is refused along with zero and
            // negative sizes.
            if (!(puntos.width() > 0) || !(puntos.height() > 0)) throw ErrorFormato(QString::fromUtf8(textoFalloVistaPrevia));
            // Never above 1: a page narrower than ancho keeps its own size. A Letter page of 612 ×
            // 792 points at ancho 320 gets a scale of about 0.523 and becomes roughly 320 × 414.
            const double escala = std::min(1.0, ancho / puntos.width());
            // Rounding down could give 0, so each side is at least 1. The height stops at 16 times
            // the width, 5120 for a width of 320, which bounds the memory of one page image
            // however long the page is.
            _tamanos.emplace_back(std::clamp(int(puntos.width() * escala), 1, ancho),
                                  std::clamp(int(puntos.height() * escala), 1, 16 * ancho));
        }
        // The first page is drawn now: a PDF that cannot draw shows no dialog.
        if (pagina(0).isNull()) throw ErrorFormato(QString::fromUtf8(textoFalloVistaPrevia));
    }
    int cuantas() const override { return int(_tamanos.size()); }
    QSize tamano(int i) const override { return _tamanos.at(std::size_t(i)); }
    // Renders afresh on each call and keeps nothing; HojasPdf decides which images stay in memory.
    // It needs the size of the page, so the constructor fills _tamanos before it draws page 0.
    QImage pagina(int i) override {
        const QImage pagina = _d.documento.render(i, tamano(i));
        if (pagina.isNull()) return {};
        // Pages come transparent: lay them on a white sheet.
        QImage hoja(pagina.size(), QImage::Format_RGB32);
        hoja.fill(Qt::white);
        QPainter pintor(&hoja);
        pintor.drawImage(0, 0, pagina);
        pintor.end();
        return hoja;
    }

private:
    DocumentoPdf _d;
    std::vector<QSize> _tamanos;
};

class ServicioPdfQt : public ServicioPdf {
public:
    std::unique_ptr<PaginasPdf> abrir(const QByteArray& pdf, int ancho) override {
        return std::make_unique<PaginasQt>(pdf, ancho);
    }

    // The arguments come by value because the coroutine outlives the call: its own copies must
    // last through the wait for the dialog. The PDF is opened again here, apart from the preview,
    // so an unreadable one throws before the print dialog appears.
    QCoro::Task<> imprimir(QPointer<QWidget> contexto, QByteArray pdf, QString trabajo) override {
        auto documento = std::make_shared<DocumentoPdf>(pdf);
        auto impresora = std::make_shared<QPrinter>(QPrinter::HighResolution);
        impresora->setDocName(trabajo);
        // Printer resolution can reach 1200 dpi: a page image that size is hundreds of MB.
        impresora->setResolution(300);
        // The back office renders A4 or Letter; take the nearer one.
        const QSizeF puntos = documento->documento.pagePointSize(0);
        // Widths in points: 612 is Letter, 595 is A4. A page 605 wide is 7 from Letter and 10 from
        // A4, so Letter wins; a tie goes to A4. Only the first page decides for the whole job.
        impresora->setPageSize(QPageSize(std::abs(puntos.width() - 612) < std::abs(puntos.width() - 595)
                                             ? QPageSize::Letter
                                             : QPageSize::A4));
        // Held by QPointer because its parent window can destroy it while this coroutine is
        // waiting.
        QPointer<QPrintDialog> dialogo = new QPrintDialog(impresora.get(), contexto ? contexto->window() : nullptr);
        // Deleted only after the await: a sender deleted on close would drop
        // the resumption of this coroutine.
        auto cierre = qCoro(dialogo.data(), &QDialog::finished);
        // open() returns at once, unlike exec(), so no nested event loop runs. The wait for
        // finished is prepared before it, so that the signal cannot come too early.
        dialogo->open();
        const int resultado = co_await cierre;
        if (dialogo) dialogo->deleteLater();
        if (resultado != QDialog::Accepted) co_return;  // cancelled: nothing to report
        QPainter pintor;
        if (!pintor.begin(impresora.get())) throw ErrorES(QStringLiteral("No se pudo iniciar la impresión."));
        for (int i = 0; i < documento->documento.pageCount(); ++i) {
            // begin() has already started the first sheet; asking for a new page at i = 0 would
            // leave a blank one in front.
            if (i > 0 && !impresora->newPage()) throw ErrorES(QStringLiteral("No se pudo imprimir la página."));
            const QRect area = pintor.viewport();
            // Rendered at the exact pixel size of the printable area, so drawImage below does not
            // have to scale it a second time.
            const QImage pagina = documento->documento.render(i, area.size());
            if (pagina.isNull()) throw ErrorFormato(QString::fromUtf8(textoFalloVistaPrevia));
            pintor.drawImage(area, pagina);
        }
        // Ended by hand because the painter's destructor would end the job without reporting
        // whether it worked.
        if (!pintor.end()) throw ErrorES(QStringLiteral("No se pudo completar la impresión."));
    }
};

// The preview's state: the bytes stay here so a retry prints the same ones.
class ControladorMuestra : public QObject {
public:
    ControladorMuestra(QByteArray pdf, QString trabajo, ServicioPdf* servicio, QObject* padre)
        : QObject(padre), _pdf(std::move(pdf)), _trabajo(std::move(trabajo)), _servicio(servicio) {}

    // Filled in by verBoletaMuestra after construction, the button last, since it exists only once
    // the dialog's actions are built. They are QPointers because printing can outlast the widgets.
    QPointer<QLabel> fallo;
    QPointer<QPushButton> boton;
    QPointer<QWidget> contexto;

    bool imprimiendo() const { return _imprimiendo; }

    // Starts a print, or a retry, which is just another call. A second click during a print is
    // ignored; otherwise the old failure message is hidden and the button stays disabled until
    // correr finishes.
    void imprimir() {
        if (_imprimiendo) return;
        _imprimiendo = true;
        _fallo = false;
        mostrar();
        correr(QPointer<ControladorMuestra>(this));
    }

private:
    // Static, with a QPointer instead of this, because closing the preview deletes the controller
    // while a print may still be waiting. Before the first wait yo is certainly alive, since the
    // task starts running inside imprimir().
    static QCoro::Task<> correr(QPointer<ControladorMuestra> yo) {
        bool fallida = false;
        try {
            auto tarea = yo->_servicio->imprimir(yo->contexto, yo->_pdf, yo->_trabajo);
            co_await std::move(tarea);
        } catch (...) {
            // Nobody awaits this task, so the exception ends here as a flag that mostrar turns
            // into the message. Cancelling the print dialog returns normally and shows no failure.
            fallida = true;
        }
        // The controller may have gone during the wait; then there is no state or widget left to
        // update.
        if (!yo) co_return;
        yo->_fallo = fallida;
        yo->_imprimiendo = false;
        yo->mostrar();
    }

    void mostrar() {
        if (fallo) fallo->setVisible(_fallo);
        if (boton) boton->setEnabled(!_imprimiendo);
    }

    QByteArray _pdf;
    QString _trabajo;
    // Not owned: it must outlive the controller and any print it has started.
    ServicioPdf* _servicio;
    bool _imprimiendo = false;
    bool _fallo = false;
};

}  // namespace

// Created on first use and kept until the program ends, so a raw pointer to it stays valid in
// controllers and in running prints.
ServicioPdf& servicioPdf() {
    static ServicioPdfQt servicio;
    return servicio;
}

namespace {
constexpr int margenHojas = 8;  // around the pages and between them
}

HojasPdf::HojasPdf(std::unique_ptr<PaginasPdf> paginas, QWidget* padre)
    : QAbstractScrollArea(padre), _paginas(std::move(paginas)) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int n = _paginas->cuantas();
    _inicio.reserve(std::size_t(n) + 1);
    // Running sum of heights and margins. Two pages of height 414 start at 8 and 430, and the
    // closing entry is 852. Because of that entry _inicio is never empty, which ajustar and
    // paintEvent rely on.
    qint64 y = margenHojas;
    for (int i = 0; i < n; ++i) {
        _inicio.push_back(y);
        y += _paginas->tamano(i).height() + margenHojas;
    }
    _inicio.push_back(y);
    verticalScrollBar()->setSingleStep(40);
    // Must come after the loop, as it reads the last entry of _inicio.
    ajustar();
}

HojasPdf::~HojasPdf() = default;

int HojasPdf::paginas() const { return _paginas->cuantas(); }

// The range is what does not fit: content of 852 in a view of 400 scrolls from 0 to 452, and
// content that fits gives 0. The sum is 64-bit but a scroll bar takes int, hence the upper bound.
void HojasPdf::ajustar() {
    const qint64 alto = _inicio.back();
    const qint64 visible = viewport()->height();
    verticalScrollBar()->setPageStep(int(visible));
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(alto - visible, 0, std::numeric_limits<int>::max())));
}

// Page rectangle in viewport coordinates. With the bar at 100, a page starting at 430 lands at y =
// 330; a page 320 wide in a viewport of 420 gets x = 50. In a narrower viewport x turns negative
// and both sides are cut equally.
QRect HojasPdf::lugar(int i) const {
    const QSize s = _paginas->tamano(i);
    const qint64 y = _inicio[std::size_t(i)] - verticalScrollBar()->value();
    return QRect((viewport()->width() - s.width()) / 2, int(y), s.width(), s.height());
}

void HojasPdf::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    ajustar();
}

void HojasPdf::paintEvent(QPaintEvent*) {
    // Pages within one view's height above or below stay drawn; the rest go.
    const qint64 arriba = verticalScrollBar()->value();
    const qint64 alto = viewport()->height();
    // upper_bound finds the first page starting after the limit, so the page before it is the one
    // that may reach across. With starts 8, 430 and 852, a view of 400 and the bar at 850, the
    // limits are 450 and 1650: pages 1 and 2 stay and page 0 is dropped. The search stops before
    // the closing entry, which is not a page.
    const auto desde = std::upper_bound(_inicio.begin(), _inicio.end() - 1, arriba - alto);
    const int primera = std::max(0, int(desde - _inicio.begin()) - 1);
    const auto hasta = std::upper_bound(_inicio.begin(), _inicio.end() - 1, arriba + 2 * alto);
    const int ultima = int(hasta - _inicio.begin());  // one past
    for (auto it = _dibujos.begin(); it != _dibujos.end();)
        it = it->first < primera || it->first >= ultima ? _dibujos.erase(it) : std::next(it);

    QPainter pintor(viewport());
    const QRect vista = viewport()->rect();
    for (int i = primera; i < ultima; ++i) {
        const QRect r = lugar(i);
        // Pages just outside the view keep an image they already have, but are not rendered ahead
        // of time.
        if (!r.intersects(vista)) continue;
        auto it = _dibujos.find(i);
        // A null image is stored too, so a page that cannot be drawn shows as a white sheet and is
        // not tried again on each repaint while it stays near.
        if (it == _dibujos.end()) it = _dibujos.emplace(i, _paginas->pagina(i)).first;
        if (it->second.isNull()) pintor.fillRect(r, Qt::white);
        else pintor.drawImage(r.topLeft(), it->second);
    }
}

QByteArray decodificarPdf(const std::string& texto) {
    const auto falla = [] { return ErrorFormato(QString::fromUtf8(textoFalloVistaPrevia)); };
    const std::size_t n = texto.size();
    // The limit applies to the text, before anything is decoded. From here n is at least 4, so the
    // padding count below cannot run past the start.
    if (n == 0 || n > std::size_t(limitePdfMuestra) || n % 4 != 0) throw falla();
    std::size_t relleno = 0;
    while (relleno < 2 && texto[n - 1 - relleno] == '=') ++relleno;
    // At most two '=' count as padding, so the third one in "A===" is checked as a symbol and
    // refused.
    for (std::size_t i = 0; i < n - relleno; ++i)
        if (!base64(texto[i])) throw falla();
    // fromRawData wraps the text without copying it, which is fine because texto outlives both
    // uses; the decoded bytes are a separate array.
    const auto r = QByteArray::fromBase64Encoding(QByteArray::fromRawData(texto.data(), qsizetype(n)),
                                                   QByteArray::AbortOnBase64DecodingErrors);
    if (!r) throw falla();
    // Canonical form only: stray bits in the last symbol are not standard Base64.
    if (r.decoded.toBase64() != QByteArray::fromRawData(texto.data(), qsizetype(n))) throw falla();
    // Reached only if encoding the bytes again gives the same text. "QR==" stands for the same
    // byte as "QQ==" but encodes back as "QQ==", so it does not get here.
    return r.decoded;
}

// Failures of the request, the decoding or the opening are thrown to the caller before any dialog
// shows; a failed print stays inside the dialog as a message.
QCoro::Task<> verBoletaMuestra(QPointer<QWidget> contexto, ApiCaja* api, QString id, bool notaCredito,
                               ServicioPdf* pdf) {
    ServicioPdf* servicio = pdf ? pdf : &servicioPdf();
    const QString titulo =
        notaCredito ? QStringLiteral("Nota de crédito de prueba") : QStringLiteral("Boleta de prueba");
    const QString ruta = QStringLiteral("documentos/") + QString::fromLatin1(segmento(id)) +
                         (notaCredito ? QStringLiteral("/nota-muestra") : QStringLiteral("/boleta-muestra"));
    const QString metodo = QStringLiteral("POST");
    std::optional<Json> cuerpo = Json::object();
    auto peticion = api->datos(ruta, metodo, std::move(cuerpo));
    const Json muestra = co_await std::move(peticion);
    const Json& base64 = miembro(muestra, "pdf");
    if (!base64.is_string()) throw ErrorFormato(QString::fromUtf8(textoFalloVistaPrevia));
    // Decoded before looking at the screen, so a bad answer throws even when the caller's screen
    // has gone.
    QByteArray bytes = decodificarPdf(base64.get<std::string>());
    // The screen may have been closed, or covered by another one, during the request.
    if (!contexto) co_return;
    auto* navegador = NavegadorPOS::de(contexto);
    if (!navegador || !navegador->esSuperior(contexto)) co_return;
    // Opened before any widget is created: if it throws, no parentless widget is left behind.
    auto paginas = servicio->abrir(bytes, anchoPaginaMuestra);

    const Json& numeroFolio = miembro(muestra, "folio");
    const QString folioMuestra = textoCampo(numeroFolio);

    auto* cuerpoVista = new QWidget;
    auto* caja = new QVBoxLayout(cuerpoVista);
    caja->setContentsMargins(0, 0, 0, 0);
    auto* area = new HojasPdf(std::move(paginas), cuerpoVista);
    area->setObjectName(QStringLiteral("vista-previa"));
    area->setFrameShape(QFrame::NoFrame);
    // A window 800 high allows 480. In one 150 high the result would be 90, so the 120 below keeps
    // the maximum from falling under the minimum height.
    const int alto = int(navegador->raiz()->height() * 0.6);
    // 420 × 60 % of the window at most; a frame that cannot hold that much
    // shrinks the preview, which scrolls, instead of hiding its end.
    area->setMaximumSize(420, std::max(120, alto));
    area->setMinimumSize(0, 120);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    cuerpoVista->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Centred at its width: the sides take only what the preview leaves.
    auto* centro = new QHBoxLayout;
    centro->addStretch(1);
    centro->addWidget(area, 1000);
    centro->addStretch(1);
    caja->addLayout(centro, 1);
    auto* fallo = etiquetaPlana(QString::fromUtf8(textoFalloImpresionMuestra), RolTexto::CuerpoMedio, cuerpoVista);
    fallo->setObjectName(QStringLiteral("fallo-impresion"));
    fallo->setWordWrap(true);
    fallo->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colores::error).name()));
    fallo->hide();
    caja->addWidget(fallo);

    // The bytes are moved only now, after abrir has read them. As a child of cuerpoVista the
    // controller is deleted with the preview.
    auto* estado = new ControladorMuestra(std::move(bytes), titulo + QLatin1Char(' ') + folioMuestra, servicio, cuerpoVista);
    estado->fallo = fallo;
    estado->contexto = cuerpoVista;
    // The cancel action is built before its route exists, so both share this holder, which is
    // filled when the modal opens.
    auto rutaDialogo = std::make_shared<QPointer<RutaPOS>>();
    QPointer<ControladorMuestra> e(estado);
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [rutaDialogo] {
        if (*rutaDialogo) (*rutaDialogo)->cerrar();
    };
    acciones.alAceptar = [e] {
        if (e) e->imprimir();
    };
    acciones.etiquetaAccion = QStringLiteral("Imprimir boleta");
    acciones.icono = IconoPOS::Impresora;
    ModalPOS::Config marco;
    marco.titulo = titulo + QStringLiteral(" N° ") + folioMuestra;
    marco.contenido = cuerpoVista;
    marco.acciones = new AccionesModalPOS(acciones);
    marco.compacto = false;
    // Set before the modal opens, so the first click on print already finds a button to disable.
    estado->boton = marco.acciones->botonAccion();
    *rutaDialogo = navegador->abrirModal(new ModalPOS(marco), false);
    RutaPOS* abierta = *rutaDialogo;
    co_await *abierta;
}

}  // namespace quindora
