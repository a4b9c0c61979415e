// Sample receipts: the request, the strict decoding, the preview dialog and
// the real PDF service (QtPdf to render, QPrinter behind the system dialog).
#include "cobro/muestra.h"

#include "foundation/api.h"
#include "foundation/codificacion.h"
#include "foundation/diseno_pos.h"
#include "foundation/diseno_pos_modal.h"
#include "foundation/errores.h"
#include "foundation/json.h"
#include "foundation/navegador_pos.h"

#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace quindora {

namespace {

bool base64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Loads the bytes through a private temporary file: loading from a file is
// synchronous, so a bad PDF is known before anything is shown.
struct DocumentoPdf {
    QTemporaryFile archivo;
    QPdfDocument documento;

    explicit DocumentoPdf(const QByteArray& pdf) {
        if (!archivo.open() || archivo.write(pdf) != pdf.size() || !archivo.flush())
            throw ErrorES(QStringLiteral("No se pudo preparar la vista previa."));
        if (documento.load(archivo.fileName()) != QPdfDocument::Error::None || documento.pageCount() < 1)
            throw ErrorFormato(QString::fromUtf8(textoFalloVistaPrevia));
    }
};

class ServicioPdfQt : public ServicioPdf {
public:
    std::vector<QImage> paginas(const QByteArray& pdf, int ancho) override {
        DocumentoPdf d(pdf);
        std::vector<QImage> r;
        for (int i = 0; i < d.documento.pageCount(); ++i) {
            const QSizeF puntos = d.documento.pagePointSize(i);
            if (puntos.width() <= 0 || puntos.height() <= 0) throw ErrorFormato(QString::fromUtf8(textoFalloVistaPrevia));
            const double escala = std::min(1.0, ancho / puntos.width());
            const QSize tamano(std::max(1, int(puntos.width() * escala)), std::max(1, int(puntos.height() * escala)));
            const QImage pagina = d.documento.render(i, tamano);
            if (pagina.isNull()) throw ErrorFormato(QString::fromUtf8(textoFalloVistaPrevia));
            // Pages come transparent: lay them on a white sheet.
            QImage hoja(pagina.size(), QImage::Format_RGB32);
            hoja.fill(Qt::white);
            QPainter pintor(&hoja);
            pintor.drawImage(0, 0, pagina);
            pintor.end();
            r.push_back(std::move(hoja));
        }
        return r;
    }

    QCoro::Task<> imprimir(QPointer<QWidget> contexto, QByteArray pdf, QString trabajo) override {
        auto documento = std::make_shared<DocumentoPdf>(pdf);
        auto impresora = std::make_shared<QPrinter>(QPrinter::HighResolution);
        impresora->setDocName(trabajo);
        // Printer resolution can reach 1200 dpi: a page image that size is hundreds of MB.
        impresora->setResolution(300);
        // The back office renders A4 or Letter; take the nearer one.
        const QSizeF puntos = documento->documento.pagePointSize(0);
        impresora->setPageSize(QPageSize(std::abs(puntos.width() - 612) < std::abs(puntos.width() - 595)
                                             ? QPageSize::Letter
                                             : QPageSize::A4));
        QPointer<QPrintDialog> dialogo = new QPrintDialog(impresora.get(), contexto ? contexto->window() : nullptr);
        // Deleted only after the await: a sender deleted on close would drop
        // the resumption of this coroutine.
        auto cierre = qCoro(dialogo.data(), &QDialog::finished);
        dialogo->open();
        const int resultado = co_await cierre;
        if (dialogo) dialogo->deleteLater();
        if (resultado != QDialog::Accepted) co_return;  // cancelled: nothing to report
        QPainter pintor;
        if (!pintor.begin(impresora.get())) throw ErrorES(QStringLiteral("No se pudo iniciar la impresión."));
        for (int i = 0; i < documento->documento.pageCount(); ++i) {
            if (i > 0 && !impresora->newPage()) throw ErrorES(QStringLiteral("No se pudo imprimir la página."));
            const QRect area = pintor.viewport();
            const QImage pagina = documento->documento.render(i, area.size());
            if (pagina.isNull()) throw ErrorFormato(QString::fromUtf8(textoFalloVistaPrevia));
            pintor.drawImage(area, pagina);
        }
        if (!pintor.end()) throw ErrorES(QStringLiteral("No se pudo completar la impresión."));
    }
};

// The preview's state: the bytes stay here so a retry prints the same ones.
class EstadoMuestra : public QObject {
public:
    EstadoMuestra(QByteArray pdf, QString trabajo, ServicioPdf* servicio, QObject* padre)
        : QObject(padre), _pdf(std::move(pdf)), _trabajo(std::move(trabajo)), _servicio(servicio) {}

    QPointer<QLabel> fallo;
    QPointer<QPushButton> boton;
    QPointer<QWidget> contexto;

    bool imprimiendo() const { return _imprimiendo; }

    void imprimir() {
        if (_imprimiendo) return;
        _imprimiendo = true;
        _fallo = false;
        mostrar();
        correr(QPointer<EstadoMuestra>(this));
    }

private:
    static QCoro::Task<> correr(QPointer<EstadoMuestra> yo) {
        bool fallida = false;
        try {
            auto tarea = yo->_servicio->imprimir(yo->contexto, yo->_pdf, yo->_trabajo);
            co_await std::move(tarea);
        } catch (...) {
            fallida = true;
        }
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
    ServicioPdf* _servicio;
    bool _imprimiendo = false;
    bool _fallo = false;
};

}  // namespace

ServicioPdf& servicioPdf() {
    static ServicioPdfQt servicio;
    return servicio;
}

QByteArray decodificarPdf(const std::string& texto) {
    const auto falla = [] { return ErrorFormato(QString::fromUtf8(textoFalloVistaPrevia)); };
    const std::size_t n = texto.size();
    if (n == 0 || n > std::size_t(limitePdfMuestra) || n % 4 != 0) throw falla();
    std::size_t relleno = 0;
    while (relleno < 2 && texto[n - 1 - relleno] == '=') ++relleno;
    for (std::size_t i = 0; i < n - relleno; ++i)
        if (!base64(texto[i])) throw falla();
    const auto r = QByteArray::fromBase64Encoding(QByteArray::fromRawData(texto.data(), qsizetype(n)),
                                                   QByteArray::AbortOnBase64DecodingErrors);
    if (!r) throw falla();
    // Canonical form only: stray bits in the last symbol are not standard Base64.
    if (r.decoded.toBase64() != QByteArray::fromRawData(texto.data(), qsizetype(n))) throw falla();
    return r.decoded;
}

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
    QByteArray bytes = decodificarPdf(base64.get<std::string>());
    if (!contexto) co_return;
    auto* navegador = NavegadorPOS::de(contexto);
    if (!navegador || !navegador->esSuperior(contexto)) co_return;
    const std::vector<QImage> paginas = servicio->paginas(bytes, anchoPaginaMuestra);

    const Json& numeroFolio = miembro(muestra, "folio");
    const QString folioMuestra = numeroFolio.is_null() ? QString() : QString::fromStdString(textoValor(numeroFolio));

    auto* cuerpoVista = new QWidget;
    auto* caja = new QVBoxLayout(cuerpoVista);
    caja->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(cuerpoVista);
    area->setObjectName(QStringLiteral("vista-previa"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    const int alto = int(navegador->raiz()->height() * 0.6);
    // 420 × 60 % of the window at most; a frame that cannot hold that much
    // shrinks the preview, which scrolls, instead of hiding its end.
    area->setMaximumSize(420, std::max(120, alto));
    area->setMinimumSize(0, 120);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    cuerpoVista->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* hojas = new QWidget;
    auto* columna = new QVBoxLayout(hojas);
    columna->setSpacing(8);
    for (const QImage& p : paginas) {
        auto* l = new QLabel(hojas);
        l->setObjectName(QStringLiteral("pagina-muestra"));
        l->setPixmap(QPixmap::fromImage(p));
        l->setAlignment(Qt::AlignHCenter);
        columna->addWidget(l);
    }
    columna->addStretch(1);
    area->setWidget(hojas);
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

    auto* estado = new EstadoMuestra(std::move(bytes), titulo + QLatin1Char(' ') + folioMuestra, servicio, cuerpoVista);
    estado->fallo = fallo;
    estado->contexto = cuerpoVista;
    auto rutaDialogo = std::make_shared<QPointer<RutaPOS>>();
    QPointer<EstadoMuestra> e(estado);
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
    estado->boton = marco.acciones->botonAccion();
    *rutaDialogo = navegador->abrirModal(new ModalPOS(marco), false);
    RutaPOS* abierta = *rutaDialogo;
    co_await *abierta;
}

}  // namespace quindora
