/*
 * Paints the suspended sales held by the controller and answers the tapped row's saved form by
 * closing the route with it. Keystrokes, paging and reload go to the controller, whose cambio
 * signal comes back to actualizar; that rebuilds the rows and refreshes the controls from the
 * getters, so the view keeps no copy of the state. setRuta has to follow construction: without a
 * route, neither a tap nor the closing callback ends the dialog.
 */
#include "suspendidas_vista.h"

#include "suspendidas.h"
#include "diseno/dialogos.h"
#include "diseno/lista_paginada.h"
#include "diseno/navegador_pos.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quindora {

VistaSuspendidas::VistaSuspendidas(ControladorSuspendidas* controlador, QWidget* parent)
    : ModalCambiantePOS(parent), _c(controlador) {
    setObjectName(QStringLiteral("ventas-suspendidas"));
    // As a child, the controller is destroyed with this view; the callbacks below reach it through
    // a QPointer, which reads null from then on.
    _c->setParent(this);
    QPointer<ControladorSuspendidas> c(_c);

    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    OpcionesEntrada o;
    o.key = QStringLiteral("buscar-suspendidas");
    _busqueda = entrada(QStringLiteral("Buscar referencia o artículo"), QString(),
                        [c](const QString& t) {
                            if (c) c->buscar(t);
                        },
                        std::move(o));
    caja->addWidget(_busqueda);
    _barra = barraCarga(cuerpo);
    caja->addWidget(_barra);
    _error = etiquetaPlana(QString(), RolTexto::CuerpoPequeno, cuerpo);
    _error->setObjectName(QStringLiteral("error-suspendidas"));
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colores::error).name()));
    caja->addWidget(_error);
    _vacio = etiquetaPlana(QStringLiteral("No hay ventas suspendidas para esta búsqueda."), RolTexto::CuerpoMedio, cuerpo);
    _vacio->setWordWrap(true);
    caja->addWidget(_vacio);
    const ListaPaginada lista = listaPaginada(cuerpo, caja);
    _lista = lista.lista;
    _cajaLista = lista.cajaLista;
    _anterior = lista.anterior;
    _numeroPagina = lista.numeroPagina;
    _siguiente = lista.siguiente;
    connect(_anterior, &QToolButton::clicked, _c, &ControladorSuspendidas::anterior);
    connect(_siguiente, &QToolButton::clicked, _c, &ControladorSuspendidas::siguiente);

    QPointer<VistaSuspendidas> yo(this);
    mostrar(modalActualizable(
        QStringLiteral("Ventas suspendidas"), QStringLiteral("Tus ventas del turno · 0"), cuerpo,
        [yo] {
            // _ruta is read when the callback runs, not captured, because setRuta assigns it only
            // after this constructor.
            if (yo && yo->_ruta) yo->_ruta->cerrar();
        },
        [c] {
            if (c) c->actualizar();
        }));
    connect(_c, &ControladorSuspendidas::cambio, this, &VistaSuspendidas::actualizar);
    // cambio reports later changes only, so the first paint is made here, from the state the
    // controller already has.
    actualizar();
    // A zero timer fires from the event loop, after this constructor has returned, and by then the
    // view may be gone.
    QTimer::singleShot(0, this, [yo] {
        if (yo && yo->_busqueda) yo->_busqueda->editor()->setFocus(Qt::OtherFocusReason);
    });
}

void VistaSuspendidas::setRuta(RutaPOS* ruta) {
    _ruta = ruta;
    QPointer<ControladorSuspendidas> c(_c);
    // Without this, a keystroke still waiting out its delay could start a load for a closed
    // dialog.
    connect(ruta, &RutaPOS::cerrada, this, [c] {
        if (c) c->detener();
    });
}

QList<QPushButton*> VistaSuspendidas::filas() const {
    return botonesDeLista(_cajaLista);
}

void VistaSuspendidas::elegir(const Json& detalle) {
    // Repeats the check that disables the rows during a load; _ruta is null before setRuta and
    // after the route is destroyed.
    if (_c->cargando() || !_ruta) return;
    _ruta->cerrarCon(detalle);
}

void VistaSuspendidas::actualizar() {
    if (auto* m = actual())
        if (auto* sub = m->findChild<QLabel*>(QStringLiteral("subtitulo-modal-pos")))
            sub->setText(QStringLiteral("Tus ventas del turno · ") + QString::number(_c->total()));
    _barra->setVisible(_c->cargando());
    _error->setText(_c->error().value_or(QString()));
    _error->setVisible(_c->error().has_value());
    vaciarLista(_cajaLista);
    // A running load counts as rows, so the empty text waits until an answer is in and does not
    // flash during a search.
    const bool conFilas = !_c->filas().empty() || _c->cargando();
    _vacio->setVisible(!conFilas);
    QPointer<VistaSuspendidas> yo(this);
    for (const auto& fila : _c->filas()) {
        TextosSuspendida t;
        try {
            t = textosSuspendida(fila);
        } catch (...) {
            continue;  // a row that cannot be read is left out
        }
        auto* boton = new QPushButton(_lista);
        boton->setObjectName(QStringLiteral("fila-suspendida"));
        boton->setProperty("estilo", QStringLiteral("fila"));
        boton->setAccessibleName(t.titulo);
        boton->setEnabled(!_c->cargando());
        auto* h = new QHBoxLayout(boton);
        // Title and a two-line subtitle fit the row's 64 pixels.
        const QMargins m = h->contentsMargins();
        h->setContentsMargins(m.left(), 6, m.right(), 6);
        auto* textos = new QVBoxLayout;
        textos->setSpacing(2);
        auto* titulo = etiquetaPlana(t.titulo, RolTexto::CuerpoMedio, boton);
        titulo->setObjectName(QStringLiteral("titulo-fila"));
        auto* sub = etiquetaPlana(t.subtitulo, RolTexto::CuerpoPequeno, boton);
        sub->setObjectName(QStringLiteral("subtitulo-fila"));
        textos->addWidget(titulo);
        textos->addWidget(sub);
        h->addLayout(textos, 1);
        auto* importe = etiquetaPlana(t.importe, RolTexto::CuerpoMedio, boton);
        importe->setObjectName(QStringLiteral("importe-fila"));
        importe->setFont(cifrasPOS(importe));
        h->addWidget(importe);
        // The labels cover the button, so mouse events must pass through them to it. This runs
        // once all three exist, since findChildren sees only those already created.
        for (auto* l : boton->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        boton->setProperty("lineas", 2);  // the theme gives two-line rows their height
        // fila refers into the controller's vector, which may have changed by the time of a click,
        // so the lambda keeps its own copy.
        const Json detalle = miembro(fila, "detalle");
        connect(boton, &QPushButton::clicked, this, [yo, detalle] {
            if (yo) yo->elegir(detalle);
        });
        _cajaLista->addWidget(boton);
        boton->show();  // now, not on the layout's next turn of the loop
    }
    _cajaLista->addStretch(1);
    // Pages count from zero: with a total of 25, page 0 reads "1" and has no previous one, page 1
    // still has a next (20 < 25), and page 2 does not (30 < 25).
    _numeroPagina->setText(QString::number(_c->pagina() + 1));
    _anterior->setEnabled(_c->hayAnterior());
    _siguiente->setEnabled(_c->haySiguiente());
    if (auto* m = actual())
        if (auto* a = m->acciones())
            if (a->botonAccion()) a->botonAccion()->setEnabled(!_c->cargando());
}

}  // namespace quindora
