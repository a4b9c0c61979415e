/*
 * Builds the parts of a paged list dialog and leaves the paging to the caller. listaPaginada hands
 * back the row box, the two arrows and the page label unconnected; the caller fills the box,
 * empties it with vaciarLista before the next page, and can reach the rows that are buttons
 * through botonesDeLista. modalActualizable then puts the finished body into a frame.
 */
#include "lista_paginada.h"

#include "diseno_pos.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quindora {

QProgressBar* barraCarga(QWidget* padre) {
    auto* barra = new QProgressBar(padre);
    // An empty range (0 to 0) makes Qt show a moving busy bar instead of a percentage.
    barra->setRange(0, 0);
    barra->setTextVisible(false);
    barra->setMaximumHeight(4);
    return barra;
}

namespace {
QToolButton* flecha(Qt::ArrowType tipo, const QString& nombre, QWidget* padre) {
    auto* boton = new QToolButton(padre);
    boton->setArrowType(tipo);
    boton->setToolTip(nombre);
    boton->setAccessibleName(nombre);
    return boton;
}
}  // namespace

ListaPaginada listaPaginada(QWidget* cuerpo, QVBoxLayout* caja) {
    ListaPaginada r;
    r.lista = new QWidget;
    r.cajaLista = new QVBoxLayout(r.lista);
    r.cajaLista->setContentsMargins(0, 0, 0, 0);
    r.cajaLista->setSpacing(0);
    auto* area = new QScrollArea(cuerpo);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(r.lista);
    // The stretch of 1 gives the spare height to the rows, so the pager stays at the bottom even
    // when the page is short.
    caja->addWidget(area, 1);
    // The frame gives its free height only to a body that asks for it.
    cuerpo->setSizePolicy(cuerpo->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    auto* paginas = new QHBoxLayout;
    paginas->addStretch(1);
    r.anterior = flecha(Qt::LeftArrow, QStringLiteral("Anterior"), cuerpo);
    r.numeroPagina = new QLabel(cuerpo);
    r.numeroPagina->setFont(cifrasPOS(r.numeroPagina));
    r.siguiente = flecha(Qt::RightArrow, QStringLiteral("Siguiente"), cuerpo);
    paginas->addWidget(r.anterior);
    paginas->addWidget(r.numeroPagina);
    paginas->addWidget(r.siguiente);
    caja->addLayout(paginas);
    return r;
}

void vaciarLista(QVBoxLayout* cajaLista) {
    while (QLayoutItem* item = cajaLista->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater waits for the event loop, so the row is hidden now; otherwise it would
            // stay visible over the new rows until then. Deleting the layout item below does not
            // delete its widget.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

// Rows that are not push buttons, spacers included, are skipped, so an index in the result can
// differ from the index in the box.
QList<QPushButton*> botonesDeLista(const QVBoxLayout* cajaLista) {
    QList<QPushButton*> r;
    if (!cajaLista) return r;
    for (int i = 0; i < cajaLista->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(cajaLista->itemAt(i)->widget())) r << b;
    return r;
}

ModalPOS* modalActualizable(const QString& titulo, const QString& subtitulo, QWidget* contenido,
                            std::function<void()> alCerrar, std::function<void()> alActualizar) {
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = std::move(alCerrar);
    // The reload takes the frame's accept slot, relabelled and styled as secondary; closing takes
    // the cancel slot.
    acciones.alAceptar = std::move(alActualizar);
    acciones.etiquetaAccion = QStringLiteral("Actualizar");
    acciones.mostrarAccion = true;
    acciones.accionSecundaria = true;
    ModalPOS::Config marco;
    marco.titulo = titulo;
    marco.subtitulo = subtitulo;
    marco.contenido = contenido;
    marco.acciones = new AccionesModalPOS(acciones);
    return new ModalPOS(marco);
}

}  // namespace quindora
