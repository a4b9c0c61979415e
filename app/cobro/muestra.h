// Sample receipts and credit notes: the back office renders the PDF, the app
// decodes it, previews its pages and prints it through the system's print
// dialog. A failed print is retried with the same bytes, never a new request.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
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

// Preview and print of PDF bytes (A4 and Letter pages).
class ServicioPdf {
public:
    virtual ~ServicioPdf() = default;
    // Every page as an image at most `ancho` logical pixels wide; fails with
    // ErrorFormato when the bytes are not a readable PDF.
    virtual std::vector<QImage> paginas(const QByteArray& pdf, int ancho) = 0;
    // The system print dialog over `contexto`, then the print. Cancelling the
    // dialog is a success; a failed print throws.
    virtual QCoro::Task<> imprimir(QPointer<QWidget> contexto, QByteArray pdf, QString trabajo) = 0;
};

// The real service: QtPdf renders, QPrinter prints.
ServicioPdf& servicioPdf();

// Strict standard Base64 (alphabet, padding, length) of at most limitePdfMuestra
// characters; ErrorFormato(textoFalloVistaPrevia) otherwise.
QByteArray decodificarPdf(const std::string& base64);

// POSTs "documentos/<id>/boleta-muestra" (or "nota-muestra") and shows the
// preview until it is closed; returns at once, showing nothing, when the
// calling screen is gone or no longer the topmost.
QCoro::Task<> verBoletaMuestra(QPointer<QWidget> contexto, ApiCaja* api, QString id, bool notaCredito,
                               ServicioPdf* pdf = nullptr);

}  // namespace quindora
