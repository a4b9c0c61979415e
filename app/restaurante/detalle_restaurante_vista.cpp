// The order detail panel: title, round being prepared, sent lines, totals and
// the buttons of the current view; and the pre-bill / paid-account modal.
#include "diseno/dialogos.h"
#include "diseno/diseno_pos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"
#include "cuenta_restaurante.h"
#include "detalle_restaurante.h"
#include "restaurante_vista.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quindora {

namespace {

QFrame* divisor(QWidget* parent) {
    auto* d = new QFrame(parent);
    d->setProperty("divisor", true);
    d->setFixedHeight(1);
    return d;
}

// The size is changed on the font that `cifrasPOS` returns, so a large figure differs from a
// normal one only in its 23 pixels.
QLabel* cifra(std::int64_t importe, bool grande, QWidget* parent) {
    auto* l = etiquetaPlana(pesos(Json(importe)), RolTexto::TituloMedio, parent);
    QFont f = cifrasPOS(l);
    if (grande) f.setPixelSize(23);
    l->setFont(f);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLabel* encabezado(const QString& texto, const char* nombre, QWidget* parent) {
    auto* l = etiquetaPlana(texto, RolTexto::TituloMedio, parent);
    l->setObjectName(QString::fromLatin1(nombre));
    return l;
}

// The order's buttons, right-aligned and wrapping into rows 8 pixels apart;
// the height follows the width.
class BotonesPedido : public QWidget {
public:
    using QWidget::QWidget;
    // Qt parentage owns the button; `_botones` only keeps the order and must not outlive it.
    // Nothing is placed here, so the buttons are added before the widget gets its size.
    void agregar(QPushButton* b) {
        b->setParent(this);
        _botones.push_back(b);
    }
    bool hasHeightForWidth() const override { return true; }
    // Measures with the same code that places the buttons, so the height reserved by the layout
    // matches the rows drawn.
    int heightForWidth(int ancho) const override { return colocar(ancho, false); }
    // The preferred size has all the buttons in a single row.
    QSize sizeHint() const override { return QSize(anchoTotal(), colocar(anchoTotal(), false)); }
    // The narrowest width is that of the widest button, so none has to be cut; the height is the
    // one the wrapped rows need at that width.
    QSize minimumSizeHint() const override {
        int ancho = 0;
        for (auto* b : _botones) ancho = std::max(ancho, b->sizeHint().width());
        return QSize(ancho, colocar(ancho, false));
    }

protected:
    // No layout manages the buttons: this is the one place where they get their geometry, again on
    // each change of size.
    void resizeEvent(QResizeEvent*) override { colocar(width(), true); }

private:
    // Each button adds its width and a gap, and the last gap is taken off: 100 and 80 give 108 +
    // 88 - 8 = 188. With no buttons the sum would be -8, hence the floor of 0.
    int anchoTotal() const {
        int ancho = 0;
        for (auto* b : _botones) ancho += b->sizeHint().width() + separacion;
        return std::max(0, ancho - separacion);
    }
    // Rows filled left to right, each row pushed to the right edge.
    int colocar(int ancho, bool aplicar) const {
        // Widths 100, 80 and 120 in 200 pixels: the second ends at 188 and fits, the third would
        // start at 196 and opens a row. The rows begin at 12 and at 80, and with buttons 30 high
        // the result is 30 + 8 + 30 = 68.
        std::vector<std::vector<QPushButton*>> filas(1);
        int x = 0;
        for (auto* b : _botones) {
            const int w = b->sizeHint().width();
            // `x > 0` keeps a button wider than the whole row in the row it is on, instead of
            // leaving an empty row before it.
            if (x > 0 && x + w > ancho) {
                filas.emplace_back();
                x = 0;
            }
            filas.back().push_back(b);
            x += w + separacion;
        }
        int y = 0;
        for (const auto& fila : filas) {
            if (fila.empty()) continue;
            // Starting at minus one gap cancels the gap counted with the first button, so `usado`
            // is the exact width of the row.
            int alto = 0, usado = -separacion;
            for (auto* b : fila) {
                usado += b->sizeHint().width() + separacion;
                alto = std::max(alto, b->sizeHint().height());
            }
            // A row wider than the space starts at the left edge instead of at a negative
            // position; the button's width is limited to `ancho` below.
            int izquierda = std::max(0, ancho - usado);
            if (aplicar)
                for (auto* b : fila) {
                    const QSize t = b->sizeHint();
                    b->setGeometry(izquierda, y, std::min(t.width(), ancho), t.height());
                    izquierda += t.width() + separacion;
                }
            y += alto + separacion;
        }
        return std::max(0, y - separacion);
    }

    static constexpr int separacion = 8;
    std::vector<QPushButton*> _botones;
};

}  // namespace

// One total row.
QWidget* filaImporte(const QString& texto, std::int64_t importe, bool grande, QWidget* parent) {
    // Shared by the order detail and the account modal. The row carries the text as its accessible
    // name, so it can be told apart without reading its labels.
    auto* fila = new QWidget(parent);
    fila->setObjectName(QStringLiteral("total-pedido"));
    fila->setAccessibleName(texto);
    auto* h = new QHBoxLayout(fila);
    h->setContentsMargins(0, 0, 0, 0);
    // The words wrap at a narrow width; the amount keeps its own.
    auto* nombre = etiquetaPlana(texto, grande ? RolTexto::TituloMedio : RolTexto::CuerpoMedio, fila);
    nombre->setWordWrap(true);
    h->addWidget(nombre, 1);
    auto* valor = cifra(importe, grande, fila);
    valor->setObjectName(QStringLiteral("importe-total"));
    h->addWidget(valor);
    return fila;
}

// One sent line; `entregar` (plan view, state "listo") replaces the amount by "Entregar".
QWidget* lineaEnviada(const Json& linea, bool conEstado, std::function<void()> entregar, QWidget* parent) {
    auto* fila = new QWidget(parent);
    fila->setObjectName(QStringLiteral("linea-enviada"));
    auto* h = new QHBoxLayout(fila);
    h->setContentsMargins(0, 4, 0, 4);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    auto* titulo = etiquetaPlana(textoCampo(miembro(linea, "cantidad")) + QStringLiteral(" × ") +
                                     textoCampo(miembro(linea, "producto")),
                                 RolTexto::CuerpoMedio, fila);
    titulo->setObjectName(QStringLiteral("titulo-linea"));
    titulo->setWordWrap(true);
    textos->addWidget(titulo);
    // State, options and note are collected in that order and joined at the end, so an absent one
    // leaves no stray separator: options "Grande" and "Sin sal" with the note "para compartir"
    // give "Grande · Sin sal · para compartir".
    QStringList partes;
    if (conEstado) {
        const QString estado = estadoComanda(miembro(linea, "estado"));
        if (!estado.isEmpty()) partes << estado;
    }
    const Json& opciones = miembro(linea, "opciones");
    if (opciones.is_array())
        for (const auto& o : opciones) {
            // An option without a text name is skipped, since `get<std::string>` would throw on
            // another type.
            const Json& nombre = miembro(o, "nombre");
            if (nombre.is_string()) partes << QString::fromStdString(nombre.get<std::string>());
        }
    const QString nota = textoCampo(miembro(linea, "nota"));
    if (!nota.isEmpty()) partes << nota;
    if (!partes.isEmpty()) {
        auto* sub = etiquetaPlana(partes.join(QStringLiteral(" · ")), RolTexto::CuerpoPequeno, fila);
        sub->setObjectName(QStringLiteral("subtitulo-linea"));
        sub->setWordWrap(true);
        textos->addWidget(sub);
    }
    h->addLayout(textos, 1);
    // The button needs all three: states on show, a line that is "listo" and a function to call.
    // The modal passes no function, so its lines show the amount whatever their state.
    if (conEstado && miembro(linea, "estado") == "listo" && entregar) {
        auto* b = new QPushButton(QStringLiteral("Entregar"), fila);
        b->setObjectName(QStringLiteral("entregar-linea"));
        estiloBoton(b, EstiloBoton::Contorno);
        // The function is captured by copy because the parameter ends with this call; with the
        // button as context, the connection ends with the button.
        QObject::connect(b, &QPushButton::clicked, b, [entregar] { entregar(); });
        h->addWidget(b);
    } else {
        auto* importe = etiquetaPlana(pesos(miembro(linea, "importe")), RolTexto::CuerpoMedio, fila);
        importe->setObjectName(QStringLiteral("importe-linea"));
        importe->setFont(cifrasPOS(importe));
        h->addWidget(importe);
    }
    return fila;
}

// Builds the whole order anew from the controller's present state. Nothing in the tree updates
// itself, so a change in the draft or in `enviando` shows only after another call.
QWidget* PanelDetalleRestaurante::pedido(const Json& atencion) {
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("pedido-restaurante"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(8);
    // The layout is set on `w` before the area takes it, as QScrollArea requires; from here the
    // area owns `w`.
    area->setWidget(w);
    // The reference serves only while the panel is being built. The click handlers capture the
    // guarded pointer instead, as the controller may be gone when they run.
    auto& c = *_c;
    QPointer<ControladorPantallasRestaurante> ctl = _c;
    const QString vista = c.vista();
    const bool salon = c.esSalon();
    const bool retiros = c.sonRetiros();
    ResumenDetalle r;
    // An order that cannot be summed up shows its message in place of the content, with no totals
    // and no buttons to act on it.
    try {
        r = resumirDetalle(atencion, vista, c.entregados(), c.borrador());
    } catch (const FalloCaja& e) {
        auto* l = etiquetaPlana(e.mensaje(), RolTexto::CuerpoMedio, w);
        l->setObjectName(QStringLiteral("error-pedido"));
        caja->addWidget(l);
        return area;
    }

    // Title and what sits beside it.
    const QString nombre = nombrePedido(atencion);
    QString titulo = nombre;
    if (salon) titulo = QStringLiteral("Pedido · ") + nombre;
    else if (!retiros) titulo = QStringLiteral("Cuenta · ") + nombre;
    auto* cabecera = new QWidget(w);
    auto* fila = new QHBoxLayout(cabecera);
    fila->setContentsMargins(0, 0, 0, 0);
    auto* textos = new QVBoxLayout;
    auto* t = etiquetaPlana(titulo, RolTexto::TituloGrande, cabecera);
    t->setObjectName(QStringLiteral("titulo-pedido"));
    t->setWordWrap(true);
    textos->addWidget(t);
    QString sub;
    // An order without a table is take-away and shows its pick-up reference, or a fixed phrase if
    // that is empty; one with a table shows its diners.
    if (miembro(atencion, "mesa").is_null()) {
        sub = textoCampo(miembro(atencion, "referenciaRetiro"));
        if (sub.isEmpty()) sub = QStringLiteral("Pedido para llevar");
    } else {
        sub = personas(enteroTruncado(miembro(atencion, "comensales")));
    }
    auto* s = etiquetaPlana(sub, RolTexto::CuerpoMedio, cabecera);
    s->setObjectName(QStringLiteral("subtitulo-pedido"));
    textos->addWidget(s);
    fila->addLayout(textos, 1);
    QWidget* lado = nullptr;
    // At most one widget goes beside the title, and adding products comes before the state. A
    // floor order that takes no more products has neither.
    if (r.puedeAgregar) {
        auto* b = new QPushButton(QStringLiteral("Agregar productos"), cabecera);
        b->setObjectName(QStringLiteral("agregar-productos"));
        estiloBoton(b, EstiloBoton::Contorno);
        // Disabled until the draft is loaded and while a round is being sent. `agregarProducto`
        // tests the same again, since the state can change between the click and the action.
        b->setEnabled(c.borrador().has_value() && !c.enviando());
        QObject::connect(b, &QPushButton::clicked, b, [ctl] {
            if (ctl) ctl->operar([](ControladorPantallasRestaurante& x) { return x.agregarProducto(); });
        });
        lado = b;
    } else if (retiros) {
        lado = etiquetaEstado(r.estado, r.listoParaEntregar, cabecera);
    } else if (!salon) {
        lado = etiquetaEstado(estadoCuenta(atencion), false, cabecera);
    }
    // The back button tells the narrow layout apart. `isHidden()` gives its own setting, whereas
    // `isVisible()` would also be false while a parent is not on screen yet.
    const bool estrecho = !_volver->isHidden();
    if (lado) {
        if (estrecho) textos->addWidget(lado, 0, Qt::AlignLeft);
        else fila->addWidget(lado, 0, Qt::AlignTop);
    }
    caja->addWidget(cabecera);
    caja->addWidget(divisor(w));

    // The round being prepared.
    const auto& borrador = c.borrador();
    // The floor view shows this section even with no lines, to say there is nothing to send; the
    // other views need a draft with something in it.
    if (r.puedeAgregar && borrador && (salon || r.hayBorrador)) {
        caja->addWidget(encabezado(c.enviando() ? QStringLiteral("Comanda por confirmar") : QStringLiteral("Por enviar"),
                                   "titulo-ronda", w));
        if (borrador->lineas.empty()) {
            auto* l = etiquetaPlana(QStringLiteral("Sin productos por enviar."), RolTexto::CuerpoMedio, w);
            l->setObjectName(QStringLiteral("ronda-vacia"));
            caja->addWidget(l);
        }
        for (std::size_t i = 0; i < borrador->lineas.size(); ++i) {
            const Json& linea = borrador->lineas[i];
            auto* f = new QWidget(w);
            f->setObjectName(QStringLiteral("linea-ronda"));
            auto* h = new QHBoxLayout(f);
            h->setContentsMargins(0, 0, 0, 0);
            auto* quitar = new QToolButton(f);
            quitar->setObjectName(QStringLiteral("quitar-producto"));
            quitar->setAutoRaise(true);
            quitar->setIcon(iconoPOS(IconoPOS::Cerrar, QColor(colores::sobreSuperficieVariante)));
            quitar->setToolTip(QStringLiteral("Quitar producto"));
            quitar->setAccessibleName(QStringLiteral("Quitar producto"));
            quitar->setEnabled(!c.enviando());
            // The handler keeps the position, not the line, so it is valid for the draft as
            // painted here; `quitarLinea` checks it against the number of lines at that moment.
            QObject::connect(quitar, &QToolButton::clicked, quitar, [ctl, i] {
                if (ctl) ctl->operar([i](ControladorPantallasRestaurante& x) { return x.quitarLinea(i); });
            });
            h->addWidget(quitar);
            auto* texto = etiquetaPlana(textoCampo(miembro(linea, "cantidad")) + QStringLiteral(" × ") +
                                            textoCampo(miembro(linea, "etiqueta")),
                                        RolTexto::CuerpoMedio, f);
            texto->setObjectName(QStringLiteral("texto-ronda"));
            texto->setWordWrap(true);
            h->addWidget(texto, 1);
            // The amount of a line not yet sent is worked out by the draft, while a sent line
            // brings its own "importe".
            auto* importe = etiquetaPlana(pesos(Json(borrador->importe(linea))), RolTexto::CuerpoMedio, f);
            importe->setFont(cifrasPOS(importe));
            h->addWidget(importe);
            caja->addWidget(f);
        }
        caja->addWidget(divisor(w));
    }

    // What was sent.
    caja->addWidget(encabezado(salon ? QStringLiteral("Enviados")
                                     : retiros ? QStringLiteral("Productos del pedido") : QStringLiteral("Consumo"),
                               "titulo-enviados", w));
    if (r.vigentes.empty()) {
        auto* l = etiquetaPlana(QStringLiteral("Todavía no hay comandas."), RolTexto::CuerpoMedio, w);
        l->setObjectName(QStringLiteral("sin-comandas"));
        caja->addWidget(l);
    }
    for (const auto& linea : r.vigentes) {
        // The line is copied into the handler because `r` is local and ends with this call, long
        // before a click.
        std::function<void()> entregar = [ctl, linea] {
            if (ctl) ctl->operar([linea](ControladorPantallasRestaurante& x) { return x.entregarLinea(linea); });
        };
        // Only the floor view shows states and offers delivery line by line; elsewhere the empty
        // function makes `lineaEnviada` show the amount.
        caja->addWidget(lineaEnviada(linea, salon, salon ? entregar : nullptr, w));
    }

    // Totals and buttons, kept at the bottom when there is room.
    caja->addStretch(1);
    caja->addWidget(divisor(w));
    for (const auto& total : totalesDetalle(r, vista, borrador))
        caja->addWidget(filaImporte(total.texto, total.importe, total.grande, w));
    auto* botones = new BotonesPedido(w);
    botones->setObjectName(QStringLiteral("botones-pedido"));
    // The policy says the same as `BotonesPedido::hasHeightForWidth()`: the height is to be asked
    // for once the width is known.
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    botones->setSizePolicy(politica);
    // Which buttons appear, with what text and whether enabled, is decided by `botonesDetalle`;
    // this loop only paints them and ties each key to its action.
    for (const auto& b : botonesDetalle(atencion, r, vista, c.enviando())) {
        auto* boton = new QPushButton(b.texto, botones);
        boton->setObjectName(QStringLiteral("boton-pedido"));
        estiloBoton(boton, b.relleno ? EstiloBoton::Relleno : EstiloBoton::Contorno);
        boton->setEnabled(b.habilitado);
        if (b.boton == BotonDetalle::Cobrar) {
            boton->setIcon(iconoPOS(IconoPOS::TeclaEnter, QColor(Qt::white)));
            boton->setLayoutDirection(Qt::RightToLeft);  // the icon after the label
        }
        const BotonDetalle cual = b.boton;
        // The order is captured by copy, so a click acts on the order as painted. Sending to the
        // kitchen is the exception: `enviarRonda` takes the controller's own selection and draft.
        QObject::connect(boton, &QPushButton::clicked, boton, [ctl, cual, atencion] {
            if (!ctl) return;
            ctl->operar([cual, atencion](ControladorPantallasRestaurante& x) -> QCoro::Task<> {
                switch (cual) {
                case BotonDetalle::CerrarMesaVacia: return x.cerrarMesaVacia(atencion);
                case BotonDetalle::PedirCuenta: return x.pedirCuenta(atencion);
                case BotonDetalle::EnviarACocina: return x.enviarRonda();
                case BotonDetalle::MarcarEntregado: return x.marcarEntregado(atencion);
                case BotonDetalle::VerPrecuenta: return x.mostrarCuenta(atencion, false);
                // Leaves the switch for the return below it, so the function returns a task on
                // every path.
                case BotonDetalle::Cobrar: break;
                }
                return x.cobrar(atencion);
            });
        });
        botones->agregar(boton);
    }
    caja->addWidget(botones);
    return area;
}

// --- Pre-bill and paid account -------------------------------------------------------------

QCoro::Task<> mostrarCuentaPOS(QWidget* contexto, Json atencion, bool pagada) {
    auto* navegador = NavegadorPOS::paraDialogo(contexto);
    // No draft is passed, so a round still being prepared does not enter the account. This comes
    // before any widget is created, so a FalloCaja thrown here leaves none behind.
    const ResumenDetalle r = resumirDetalle(atencion, QString::fromLatin1(vistaCuentas), false, std::nullopt);
    auto* contenido = new QWidget;
    contenido->setObjectName(pagada ? QStringLiteral("cuenta-pagada") : QStringLiteral("precuenta"));
    auto* caja = new QVBoxLayout(contenido);
    caja->setContentsMargins(0, 0, 0, 0);
    for (const auto& linea : r.vigentes) caja->addWidget(lineaEnviada(linea, false, nullptr, contenido));
    caja->addWidget(divisor(contenido));
    for (const auto& total : totalesCuenta(atencion, r))
        caja->addWidget(filaImporte(total.texto, total.importe, total.grande, contenido));
    caja->addStretch(1);
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(contenido);

    // The close action has to be written before the modal exists, and the route is known only once
    // it opens. Both share this holder, filled by `abrirModal` below; if the route has since been
    // destroyed the pointer is null and closing does nothing.
    auto ruta = std::make_shared<QPointer<RutaPOS>>();
    AccionesModalPOS::Config acciones;
    acciones.etiquetaCancelar = QStringLiteral("Cerrar");
    acciones.alCancelar = [ruta] {
        if (*ruta) (*ruta)->cerrar();
    };
    ModalPOS::Config marco;
    marco.titulo = (pagada ? QStringLiteral("Cuenta pagada") : QStringLiteral("Precuenta")) + QStringLiteral(" · ") +
                   nombrePedido(atencion);
    if (pagada) marco.subtitulo = textoCampo(miembro(atencion, "folio"));
    marco.contenido = area;
    marco.acciones = new AccionesModalPOS(acciones);
    *ruta = navegador->abrirModal(new ModalPOS(marco), true);
    // The value is not used, only the end of the wait: `cobrar` counts on this task lasting until
    // the modal is closed.
    auto espera = esperarResultado<bool>(*ruta);
    co_await std::move(espera);
}

}  // namespace quindora
