// The take-away and open-account lists.
#include "diseno/diseno_pos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"
#include "diseno/flujo.h"
#include "restaurante_vista.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

namespace quindora {

namespace {

// clave goes to the controller and is compared with its tipo(); etiqueta is what the button shows
// and may hold accents, hence UTF-8.
struct Filtro {
    const char* clave;
    const char* etiqueta;
};
// actualizarFiltros pairs buttons and entries by index, so the buttons must be created in this
// order.
constexpr Filtro filtrosCuentas[] = {{"todos", "Todas"}, {"mesa", "Mesas"}, {"retiro", "Para llevar"}};

QToolButton* botonPagina(IconoPOS icono, const QString& nombre, QWidget* parent) {
    auto* b = new QToolButton(parent);
    // The object name depends on the visible text: any name other than "Página anterior" becomes
    // "pagina-siguiente". Changing that text means changing this comparison as well.
    b->setObjectName(nombre == QLatin1String("Página anterior") ? QStringLiteral("pagina-anterior")
                                                                 : QStringLiteral("pagina-siguiente"));
    b->setAutoRaise(true);
    b->setIcon(iconoPOS(icono, QColor(colores::sobreSuperficie), 22, QColor(colores::contornoVariante)));
    b->setIconSize(QSize(22, 22));
    b->setMinimumSize(40, 40);
    b->setToolTip(nombre);
    b->setAccessibleName(nombre);
    return b;
}

}  // namespace

// Builds the parts that stay for the widget's life; the rows come later, from mostrar. Title,
// placeholder and set of filters are read from the view here and not rebuilt afterwards, so
// another view needs another widget.
VistaListado::VistaListado(ControladorPantallasRestaurante& c, QWidget* parent) : QWidget(parent), _c(&c) {
    setObjectName(QStringLiteral("listado-restaurante"));
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(10);
    auto* cabecera = new QHBoxLayout;
    auto* titulo = etiquetaPlana(etiquetaVista(c.vista()), RolTexto::TituloGrande, this);
    titulo->setObjectName(QStringLiteral("titulo-listado"));
    cabecera->addWidget(titulo, 1);
    cabecera->addWidget(botonActualizar(c, this));
    columna->addLayout(cabecera);

    _busqueda = new QLineEdit(this);
    _busqueda->setObjectName(QStringLiteral("buscar-pedidos"));
    _busqueda->setPlaceholderText(c.sonRetiros() ? QStringLiteral("Buscar número o nombre")
                                                 : QStringLiteral("Buscar mesa o número de retiro"));
    _busqueda->addAction(iconoPOS(IconoPOS::Buscar, QColor(colores::sobreSuperficieVariante)),
                         QLineEdit::LeadingPosition);
    _busqueda->setText(c.busqueda());
    _busqueda->setMinimumHeight(44);
    columna->addWidget(_busqueda);
    // The guarded pointer turns null when the controller is destroyed, so a late signal finds
    // nothing to call instead of a dangling pointer.
    QPointer<ControladorPantallasRestaurante> ctl = _c;
    // textEdited comes from the user's typing alone. With textChanged, the setText in mostrar
    // would start another search.
    connect(_busqueda, &QLineEdit::textEdited, this, [ctl](const QString& t) {
        if (ctl) ctl->setBusqueda(t);
    });

    auto* filtros = new QWidget(this);
    auto* flujo = new FlujoPOS(filtros, 8);
    auto agregar = [&](const QString& etiqueta, std::function<void()> alElegir) {
        auto* b = new QPushButton(etiqueta, filtros);
        b->setObjectName(QStringLiteral("filtro"));
        b->setCheckable(true);
        estiloBoton(b, EstiloBoton::Contorno);
        // A checkable button has already toggled itself when clicked arrives. Setting the checks
        // again from the controller first keeps a second click on the chosen filter from leaving
        // it unmarked. alElegir is captured by value because it outlives this constructor.
        connect(b, &QPushButton::clicked, this, [this, alElegir] {
            actualizarFiltros();  // the state decides what is selected
            alElegir();
        });
        flujo->addWidget(b);
        _filtros << b;
    };
    // The positions matter: actualizarFiltros takes index 1 as "Entregados".
    if (c.sonRetiros()) {
        agregar(QStringLiteral("Activos"), [ctl] {
            if (ctl) ctl->elegirEntregados(false);
        });
        agregar(QStringLiteral("Entregados"), [ctl] {
            if (ctl) ctl->elegirEntregados(true);
        });
    } else {
        for (const auto& f : filtrosCuentas) {
            const QString clave = QString::fromLatin1(f.clave);
            agregar(QString::fromUtf8(f.etiqueta), [ctl, clave] {
                if (ctl) ctl->elegirTipo(clave);
            });
        }
    }
    columna->addWidget(filtros);

    auto* desplazable = new QScrollArea(this);
    desplazable->setFrameShape(QFrame::NoFrame);
    desplazable->setWidgetResizable(true);
    desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _contenedor = new QWidget;
    _filas = new QVBoxLayout(_contenedor);
    _filas->setContentsMargins(0, 0, 0, 0);
    _filas->setSpacing(0);
    // This stretch stays the last item and keeps short lists at the top. mostrar inserts rows
    // before it and counts on it when clearing.
    _filas->addStretch(1);
    desplazable->setWidget(_contenedor);
    columna->addWidget(desplazable, 1);
    // Shares its place with the scroll area: mostrar shows one of the two and hides the other.
    _sinResultados = etiquetaPlana(QStringLiteral("Sin resultados."), RolTexto::CuerpoMedio, this);
    _sinResultados->setObjectName(QStringLiteral("sin-resultados"));
    _sinResultados->setAlignment(Qt::AlignCenter);
    columna->addWidget(_sinResultados, 1);

    _paginador = new QWidget(this);
    _paginador->setObjectName(QStringLiteral("paginador"));
    auto* pie = new QHBoxLayout(_paginador);
    pie->setContentsMargins(0, 0, 0, 0);
    pie->addStretch(1);
    _paginas = etiquetaPlana(QString(), RolTexto::CuerpoMedio, _paginador);
    _paginas->setObjectName(QStringLiteral("texto-paginas"));
    pie->addWidget(_paginas);
    _anterior = botonPagina(IconoPOS::Izquierda, QStringLiteral("Página anterior"), _paginador);
    _siguiente = botonPagina(IconoPOS::Derecha, QStringLiteral("Página siguiente"), _paginador);
    pie->addWidget(_anterior);
    pie->addWidget(_siguiente);
    columna->addWidget(_paginador);
    actualizarFiltros();
}

// The layout also holds dividers and the final stretch, which the cast leaves out: three orders
// make six items and give three buttons.
QList<QPushButton*> VistaListado::filas() const {
    QList<QPushButton*> r;
    for (int i = 0; i < _filas->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(_filas->itemAt(i)->widget())) r << b;
    return r;
}

void VistaListado::actualizarFiltros() {
    if (!_c) return;
    const QColor primario(colores::primario);
    QColor fondo = primario;
    fondo.setAlphaF(0.09);
    for (int i = 0; i < _filtros.size(); ++i) {
        // For take-aways, index 0 is chosen when entregados is false (false == false) and index 1
        // when it is true.
        const bool elegido = _c->sonRetiros() ? (i == 1) == _c->entregados()
                                              : _c->tipo() == QLatin1String(filtrosCuentas[i].clave);
        auto* b = _filtros[i];
        // The translucent background needs HexArgb, since the plain colour name drops the alpha.
        // An empty style sheet takes the highlight off again.
        b->setChecked(elegido);
        b->setStyleSheet(elegido ? QStringLiteral("QPushButton { color: %1; background: %2; }")
                                       .arg(primario.name(), fondo.name(QColor::HexArgb))
                                 : QString());
    }
}

// Redraws the list from an answered page. Filters and search text are brought up to date before
// the early return because the signature does not cover them.
void VistaListado::mostrar(const Json& pagina) {
    if (!_c) return;
    actualizarFiltros();
    // setText moves the cursor to the end, so it is called only when the texts differ and does not
    // disturb someone typing.
    if (_busqueda->text() != _c->busqueda()) _busqueda->setText(_c->busqueda());
    // The selection is part of the signature because registro fixes each row's highlight when it
    // builds it. The same page with the same selection keeps its widgets.
    const QString firma = QString::fromStdString(pagina.dump()) + QLatin1Char('|') + _c->seleccion().value_or(QString());
    if (firma == _firma) return;
    _firma = firma;

    // Empties the layout from the front until only the stretch is left.
    while (_filas->count() > 1) {
        QLayoutItem* item = _filas->takeAt(0);
        // A row's own click can lead to a redraw, so the row is hidden now and deleted later:
        // destroying it at once could remove the button while its signal is still being delivered.
        if (auto* w = item->widget()) {
            cederFoco(w);
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item to the caller, and deleting it does not delete the widget.
        delete item;
    }
    const int porPagina = ControladorPantallasRestaurante::filasPorPagina;
    std::vector<Json> filas;
    // If the rows cannot be read, filas stays empty and the panel shows "Sin resultados." instead
    // of failing.
    try {
        // A page holds ten rows; whatever else an answer carries is not shown.
        filas = objetos(miembro(pagina, "filas"), porPagina);
    } catch (const FalloCaja&) {
    }
    // Counts dividers as well as rows: three orders land at positions 0, 2 and 4, with dividers at
    // 1 and 3.
    int posicion = 0;
    for (const auto& f : filas) {
        if (posicion > 0) {
            auto* divisor = new QFrame(_contenedor);
            divisor->setProperty("divisor", true);
            divisor->setFixedHeight(1);
            _filas->insertWidget(posicion++, divisor);
            divisor->show();
        }
        auto* fila = registro(f);
        _filas->insertWidget(posicion++, fila);
        fila->show();  // now, not on the layout's next turn of the loop
    }
    _sinResultados->setVisible(filas.empty());
    // The container's parent is the scroll area's viewport, and the viewport's parent is the
    // scroll area itself.
    _contenedor->parentWidget()->parentWidget()->setVisible(!filas.empty());

    // The pager counts with the page the back office answered.
    // Both read whole in 64 bits: the counts saturate rather than wrap.
    const std::int64_t actual = std::max<std::int64_t>(0, enteroTruncado(miembro(pagina, "pagina")));
    const std::int64_t total = enteroTruncado(miembro(pagina, "total"));
    const std::int64_t antes = multiplicarSaturado(actual, porPagina);
    // With a single page the pager is hidden, which also hides the odd range "1–0" of an empty
    // answer.
    _paginador->setVisible(total > porPagina);
    // Pages count from 0. With ten rows a page, page 2 with 4 rows of 24 has antes = 20 and reads
    // "21–24 de 24".
    _paginas->setText(QString::number(sumarSaturado(antes, 1)) + QStringLiteral("–") +
                      QString::number(sumarSaturado(antes, std::int64_t(filas.size()))) + QStringLiteral(" de ") +
                      QString::number(total));
    _anterior->setEnabled(actual != 0);
    // On page 1 of 20 orders, 10 + 10 is not below 20, so there is no next page.
    _siguiente->setEnabled(sumarSaturado(antes, porPagina) < total);
    // Each redraw connects the arrows again. Without dropping the earlier connections, one click
    // would also ask for the pages worked out in previous redraws.
    disconnect(_anterior, nullptr, this, nullptr);
    disconnect(_siguiente, nullptr, this, nullptr);
    QPointer<ControladorPantallasRestaurante> ctl = _c;
    // Pages past what an int holds stay at its maximum.
    const int enCurso = int(std::min<std::int64_t>(actual, std::numeric_limits<int>::max()));
    // The page is captured by value from the answer being shown, so the arrows move from what is
    // on screen.
    connect(_anterior, &QToolButton::clicked, this, [ctl, enCurso] {
        if (ctl) ctl->irAPagina(enCurso - 1);
    });
    connect(_siguiente, &QToolButton::clicked, this, [ctl, enCurso] {
        // Adding 1 to the largest int would overflow, so the last representable page asks for
        // itself.
        if (ctl) ctl->irAPagina(enCurso == std::numeric_limits<int>::max() ? enCurso : enCurso + 1);
    });
}

// Builds one row as a button with labels laid out inside it. It uses _c unchecked, relying on the
// check in mostrar, which also puts the row in the layout.
QPushButton* VistaListado::registro(const Json& fila) {
    auto* b = new QPushButton(_contenedor);
    b->setObjectName(QStringLiteral("fila-pedido"));
    const QString id = textoCampo(miembro(fila, "id"));
    // With nothing selected the optional is empty and equals no id, not even an empty one.
    const bool elegida = _c->seleccion() == id;
    b->setCheckable(true);
    b->setChecked(elegida);
    b->setCursor(Qt::PointingHandCursor);
    QColor relleno(colores::primario);
    relleno.setAlphaF(0.08);
    b->setStyleSheet(QStringLiteral("QPushButton#fila-pedido { border: none; border-radius: 8px; background: %1; "
                                    "text-align: left; }")
                         .arg(elegida ? relleno.name(QColor::HexArgb) : QStringLiteral("transparent")));
    auto* fila_ = new QHBoxLayout(b);
    fila_->setContentsMargins(10, 8, 10, 8);
    auto* izquierda = new QVBoxLayout;
    izquierda->setSpacing(4);
    const QString nombre = nombrePedido(fila);
    // Names give way to the row's end: one line each, cut with "…".
    auto* titulo = new EtiquetaRecortadaPOS(nombre, RolTexto::TituloMedio, 1, b);
    titulo->setObjectName(QStringLiteral("titulo-fila"));
    izquierda->addWidget(titulo);
    QStringList partes;
    // A table's subtitle joins its room and guests, each only when present. A take-away shows its
    // reference, or a fixed text when that is empty.
    const bool conMesa = !miembro(fila, "mesa").is_null();
    if (conMesa && !miembro(fila, "salon").is_null()) partes << textoCampo(miembro(fila, "salon"));
    if (!conMesa) {
        const QString referencia = textoCampo(miembro(fila, "referenciaRetiro"));
        partes << (referencia.isEmpty() ? QStringLiteral("Pedido para llevar") : referencia);
    }
    if (conMesa && !miembro(fila, "comensales").is_null())
        partes << personas(enteroTruncado(miembro(fila, "comensales")));
    auto* subtitulo = new EtiquetaRecortadaPOS(partes.join(QStringLiteral(" · ")), RolTexto::CuerpoPequeno, 1, b);
    subtitulo->setObjectName(QStringLiteral("subtitulo-fila"));
    izquierda->addWidget(subtitulo);
    const bool listo = miembro(fila, "estado") == "listo";
    const QString chip = _c->sonRetiros() ? estadoComanda(miembro(fila, "estado")) : estadoCuenta(fila);
    // Aligned, the chip keeps its own width without narrowing the column.
    izquierda->addWidget(etiquetaEstado(chip, listo, b), 0, Qt::AlignLeft);
    fila_->addLayout(izquierda, 1);
    QLabel* derecha;
    // For take-aways the end of the row tells whether a sale exists (ventaId), not the balance;
    // open accounts show the balance itself.
    if (_c->sonRetiros()) {
        derecha = etiquetaPlana(miembro(fila, "ventaId").is_null() ? QStringLiteral("Por cobrar")
                                                                    : QStringLiteral("Pagado"),
                                RolTexto::EtiquetaGrande, b);
    } else {
        derecha = etiquetaPlana(pesos(miembro(fila, "saldo")), RolTexto::TituloMedio, b);
        derecha->setFont(cifrasPOS(derecha));
    }
    derecha->setObjectName(QStringLiteral("final-fila"));
    derecha->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label grows no wider than its text needs, leaving the remaining width to the names.
    derecha->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    fila_->addWidget(derecha);
    // This comes after the last label is added, so that all of them let the mouse through to the
    // button beneath.
    for (auto* l : b->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->setAccessibleName(nombre);
    // A push button takes its size from its own text, which is empty here, and not from a layout
    // inside it. Without this minimum the row would be too low for its labels.
    b->setMinimumHeight(b->layout()->sizeHint().height());
    QPointer<ControladorPantallasRestaurante> ctl = _c;
    // Undoes the toggle of the click, since the highlight belongs to the selection. The button is
    // touched before seleccionar because that call may bring a redraw that discards this row.
    connect(b, &QPushButton::clicked, this, [ctl, b, elegida, id] {
        b->setChecked(elegida);
        if (ctl) ctl->seleccionar(id);
    });
    return b;
}

}  // namespace quindora
