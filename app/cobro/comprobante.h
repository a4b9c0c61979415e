// Documents of the back office (sales and returns): the folio, the search
// and list queries, the receipt dialog's action menu, the printed copy and
// the detail view shown inside the receipt dialog.
#pragma once

#include "foundation/json.h"

#include <QFont>
#include <QScrollArea>
#include <QString>
#include <optional>
#include <vector>

namespace quindora {

// Rows per page of every document list.
inline constexpr int filasPorPagina = 20;
// The agent refuses a command larger than this on its standard input.
inline constexpr qsizetype limiteEntradaAgente = 262'144;

inline constexpr const char* textoSinImpresoras = "Agrega una impresora a este equipo.";
inline constexpr const char* textoFalloApertura = "No se pudo abrir el comprobante.";
inline constexpr const char* textoCopiaExcesiva = "El comprobante es demasiado grande para imprimir una copia.";

// "V-" or "D-" (a return) + the document number.
QString folio(const Json& documento);

// The back-office path (with its query) of one page of a document list.
struct ConsultaHistorial {
    QString q;
    int pagina = 0;
    bool delTurno = false;
    bool facturasPendientes = false;
    QString turno;
};
QString rutaHistorial(const ConsultaHistorial& consulta);

// Which return items the receipt dialog's menu offers.
struct MenuComprobante {
    bool devolvible = false;
    bool anular = false;  // nothing returned yet
};
MenuComprobante menuComprobante(const Json& documento, bool autorizaCaja, const QString& turnoAbierto);

// The receipt's text, one entry per line (without the "COPIA" heading).
QString textoCopia(const Json& documento);

// Local "dd/MM/yyyy · HH:mm" of an ISO 8601 text; empty for anything else.
QString fechaComprobante(const Json& valor);

// "Cant. 2", "Cant. 1,5": the detail's quantity text.
QString textoCantidadDetalle(const Json& cantidad);

// The article and payment rows of the detail, drawn by one widget: a document
// of thousands of lines costs a few texts per line, not a few widgets per line,
// and only the rows in view are painted. Each row: a label with an optional
// detail under it on three parts of the width, a 12-pixel gap, the value on two.
class FilasDetalle : public QWidget {
    Q_OBJECT
public:
    struct Fila {
        QString etiqueta;
        QString detalle;  // empty: none
        QString valor;
    };
    explicit FilasDetalle(std::vector<Fila> filas, QWidget* padre = nullptr);
    int cuantas() const { return int(_filas.size()); }
    // Label, detail (when any) and value of each row, in order.
    QStringList textos() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int ancho) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Columnas {
        int izquierda;
        int derecha;
    };
    static Columnas columnas(int ancho);
    // Row tops for `ancho`, computed once per width.
    const std::vector<int>& medir(int ancho) const;

    std::vector<Fila> _filas;
    QFont _fuenteEtiqueta, _fuenteDetalle, _fuenteValor;
    mutable std::vector<std::pair<int, int>> _naturales;  // one-line widths of label and detail
    mutable int _anchoMedido = -1;
    mutable std::vector<int> _inicio;  // one more entry: the end
};

// The read-only body of the receipt dialog.
class DetalleComprobante : public QScrollArea {
    Q_OBJECT
public:
    explicit DetalleComprobante(const Json& comprobante, QWidget* padre = nullptr);
    // The texts in display order (labels, details and values), for checks.
    QStringList textos() const;
};

}  // namespace quindora
