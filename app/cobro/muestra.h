// Sample receipts and credit notes: the back office renders the PDF, the app
// decodes it, previews its pages and prints it through the system's print
// dialog. A failed print is retried with the same bytes, never a new request.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class QWidget;

namespace quindora {

class ApiCaja;

// Base64 text accepted for one sample PDF (a generous bound on the answer).
inline constexpr qsizetype limitePdfMuestra = 20 * 1024 * 1024;
inline constexpr int anchoPaginaMuestra = 320;

inline constexpr const char* textoFalloVistaPrevia = "No se pudo abrir la vista previa.";
inline constexpr const char* textoFalloImpresionMuestra = "No se pudo imprimir. Puedes reintentar con la misma boleta.";

// An open PDF whose pages are drawn one at a time, when asked for: a long
// document never has all its pages in memory at once.
class PaginasPdf {
public:
    virtual ~PaginasPdf() = default;
    virtual int cuantas() const = 0;
    // Page `i` at the width given when opened (at most that many logical pixels).
    virtual QSize tamano(int i) const = 0;
    // Page `i` drawn on a white sheet; a null image when it cannot be drawn.
    virtual QImage pagina(int i) = 0;
};

// Preview and print of PDF bytes (A4 and Letter pages).
class ServicioPdf {
public:
    virtual ~ServicioPdf() = default;
    // Opens the bytes for pages at most `ancho` logical pixels wide; fails with
    // ErrorFormato when they are not a readable PDF.
    virtual std::unique_ptr<PaginasPdf> abrir(const QByteArray& pdf, int ancho) = 0;
    // The system print dialog over `contexto`, then the print. Cancelling the
    // dialog is a success; a failed print throws.
    virtual QCoro::Task<> imprimir(QPointer<QWidget> contexto, QByteArray pdf, QString trabajo) = 0;
};

// The real service: QtPdf renders, QPrinter prints.
ServicioPdf& servicioPdf();

// The preview: the pages one under another, each drawn when it comes near the
// view and let go when it is far from it.
class HojasPdf : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit HojasPdf(std::unique_ptr<PaginasPdf> paginas, QWidget* padre = nullptr);
    ~HojasPdf() override;
    int paginas() const;
    // Pages held as images right now.
    int dibujadas() const { return int(_dibujos.size()); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void ajustar();
    QRect lugar(int i) const;

    std::unique_ptr<PaginasPdf> _paginas;
    std::vector<qint64> _inicio;  // top of each page; one more entry: the end
    std::map<int, QImage> _dibujos;
};

// Strict standard Base64 (alphabet, padding, length) of at most limitePdfMuestra
// characters; ErrorFormato(textoFalloVistaPrevia) otherwise.
QByteArray decodificarPdf(const std::string& base64);

// POSTs "documentos/<id>/boleta-muestra" (or "nota-muestra") and shows the
// preview until it is closed; returns at once, showing nothing, when the
// calling screen is gone or no longer the topmost.
QCoro::Task<> verBoletaMuestra(QPointer<QWidget> contexto, ApiCaja* api, QString id, bool notaCredito,
                               ServicioPdf* pdf = nullptr);

}  // namespace quindora
