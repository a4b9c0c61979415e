// The detail view shown inside the receipt dialog. Apart from comprobante.h so
// the readers there build without these widgets.
#pragma once

#include "comprobante.h"

#include <QFont>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>
#include <utility>
#include <vector>

namespace quindora {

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
