// Printer management screen: the page, its sections and its dialogs. The
// controller holds every state; this file only shows it and forwards input.
#include "nucleo/valores.h"
#include "red/api.h"
#include "diseno/dialogos.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_modal.h"
#include "impresoras.h"
#include "diseno/navegador_pos.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace quindora {
namespace {

constexpr int anchoColumna = 820;
constexpr int anchoDesplegable = 340;


// Qt reads a single "&" in button and menu text as a shortcut marker. Doubling it makes "A & B"
// appear as written instead of losing the sign.
QString sinAmpersand(QString t) { return t.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// Returned without a parent: the layout it is added to hands it to that layout's widget. A filled
// button needs the icon in the colour that goes over the primary one; other styles use the primary
// colour itself.
QPushButton* boton(const QString& etiqueta, EstiloBoton estilo, std::optional<IconoPOS> icono = std::nullopt) {
    auto* b = new QPushButton(sinAmpersand(etiqueta));
    estiloBoton(b, estilo);
    if (icono)
        b->setIcon(iconoPOS(*icono, estilo == EstiloBoton::Relleno ? QColor(colores::sobrePrimario)
                                                                   : QColor(colores::primario)));
    return b;
}

// The button has an icon and no text, so its meaning reaches the user only through the tooltip and
// the accessible name.
QPushButton* botonMenu(const QString& ayuda) {
    auto* b = new QPushButton;
    b->setIcon(iconoPOS(IconoPOS::MasVertical, QColor(colores::sobreSuperficieVariante)));
    b->setToolTip(ayudaPlana(ayuda));
    b->setAccessibleName(ayuda);
    estiloBoton(b, EstiloBoton::Texto);
    return b;
}

// A menu shown under its button (no nested loop: popup, not exec).
void alPulsarMenu(QPushButton* b, std::vector<std::pair<QString, std::function<void()>>> opciones) {
    // The menu is made at each click and deletes itself on closing. The options are captured by
    // value because the caller's list is gone by then.
    QObject::connect(b, &QPushButton::clicked, b, [b, opciones] {
        auto* menu = new QMenu(b);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setObjectName(QStringLiteral("menuImpresora"));
        estiloMenuContextualPOS(menu, b);
        for (const auto& [etiqueta, accion] : opciones) {
            auto* a = menu->addAction(sinAmpersand(etiqueta));
            // The button is the context object: once a rebuild has deleted it, a late choice runs
            // nothing.
            QObject::connect(a, &QAction::triggered, b, accion);
        }
        menu->popup(b->mapToGlobal(QPoint(0, b->height())));
    });
}

// Title and subtitle of a record, both plain text.
QWidget* textos(const QString& titulo, const std::optional<QString>& subtitulo) {
    auto* w = new QWidget;
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(2);
    auto* t = etiquetaPlana(titulo, RolTexto::EtiquetaGrande, w);
    t->setObjectName(QStringLiteral("titulo"));
    t->setWordWrap(true);
    c->addWidget(t);
    // A missing and an empty subtitle are treated alike: no label is created, so no blank line
    // takes up space.
    if (subtitulo && !subtitulo->isEmpty()) {
        auto* s = etiquetaPlana(*subtitulo, RolTexto::CuerpoPequeno, w);
        s->setObjectName(QStringLiteral("subtitulo"));
        s->setWordWrap(true);
        s->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colores::sobreSuperficieVariante).name()));
        c->addWidget(s);
    }
    return w;
}

// centro takes the spare width, which pushes the trailing widget to the right edge. Both icon and
// trailing widget are optional; null is accepted for the latter.
QWidget* fila(std::optional<IconoPOS> icono, QWidget* centro, QWidget* final) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("filaImpresora"));
    auto* f = new QHBoxLayout(w);
    f->setContentsMargins(0, 4, 0, 4);
    f->setSpacing(12);
    if (icono) {
        auto* l = new QLabel(w);
        l->setPixmap(iconoPOS(*icono, QColor(colores::primario), 20).pixmap(20, 20));
        l->setFixedSize(20, 20);
        f->addWidget(l, 0, Qt::AlignVCenter);
    }
    f->addWidget(centro, 1);
    if (final) f->addWidget(final, 0, Qt::AlignVCenter);
    return w;
}

QLabel* nota(const QString& t) { return parrafo(t); }

QWidget* seccion(const QString& titulo, const QString& subtitulo, IconoPOS icono, QWidget* cuerpo) {
    auto* w = new QWidget;
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(10);
    c->addWidget(new TituloPOS({.titulo = titulo, .subtitulo = subtitulo, .icono = icono}));
    c->addWidget(new PanelPOS(cuerpo));
    return w;
}

// --- Dialogs ---------------------------------------------------------------

QCoro::Task<std::optional<QString>> dialogoEnlace(QPointer<QWidget> contexto) {
    if (!contexto) co_return std::nullopt;
    // Shared because the field writes it and resultado reads it later, and both closures are moved
    // into editarValor.
    auto valor = std::make_shared<QString>();
    ConstructorContenido construir = [valor](std::function<void()>) -> QWidget* {
        auto* w = new QWidget;
        auto* c = new QVBoxLayout(w);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(12);
        c->addWidget(nota(QStringLiteral("En el ERP, abre Puntos de venta y autoriza la administración de impresoras. "
                                         "Abre el enlace en esta Caja o pégalo aquí.")));
        OpcionesEntrada o;
        o.key = QStringLiteral("enlace");
        c->addWidget(entrada(QStringLiteral("Enlace del ERP"), QString(),
                             [valor](const QString& t) { *valor = t; }, o));
        return w;
    };
    // An empty text is still a result and differs from cancelling: autorizar then asks the host
    // again for a link.
    std::function<std::any()> resultado = [valor]() -> std::any { return std::any(valor->trimmed()); };
    OpcionesEditar opciones;
    opciones.accion = QStringLiteral("Autorizar");
    opciones.confirmarConEnter = true;
    QString titulo = QStringLiteral("Autorizar impresoras");
    std::optional<std::any> r =
        co_await editarValor(contexto.data(), std::move(titulo), std::move(construir), std::move(resultado),
                             std::move(opciones));
    std::optional<QString> enlace;
    // any_cast throws unless the type is exactly the one stored, so resultado must go on returning
    // a QString.
    if (r && r->has_value()) enlace = std::any_cast<QString>(*r);
    co_return enlace;
}

QCoro::Task<bool> dialogoRetiro(QPointer<QWidget> contexto, QString nombre) {
    if (!contexto) co_return false;
    ConstructorContenido construir = [nombre](std::function<void()>) -> QWidget* {
        return nota(QStringLiteral("Las cajas asignadas dejarán de usar ") + nombre + QLatin1Char('.'));
    };
    // The dialog has no value to collect. true only marks that it was confirmed, and the final
    // test looks for a value being there, not for its content.
    std::function<std::any()> resultado = []() -> std::any { return std::any(true); };
    OpcionesEditar opciones;
    opciones.accion = QStringLiteral("Retirar");
    QString titulo = QStringLiteral("Retirar impresora");
    std::optional<std::any> r =
        co_await editarValor(contexto.data(), std::move(titulo), std::move(construir), std::move(resultado),
                             std::move(opciones));
    co_return r && r->has_value();
}

QCoro::Task<std::optional<ConfiguracionImpresora>> dialogoConfiguracion(QPointer<QWidget> contexto, bool nueva,
                                                                         QStringList locales, QString seleccionada) {
    if (!contexto) co_return std::nullopt;
    auto elegida = std::make_shared<ConfiguracionImpresora>();
    // Preset with the caller's queue, so the result names one even when the single-queue label is
    // shown or the drop-down is never touched.
    elegida->impresora = seleccionada;
    ConstructorContenido construir = [elegida, nueva, locales](std::function<void()>) -> QWidget* {
        auto* w = new QWidget;
        auto* c = new QVBoxLayout(w);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(12);
        if (nueva) {
            OpcionesEntrada o;
            o.key = QStringLiteral("nombre");
            o.regla = [](const QString& t) { requerido(t); };
            c->addWidget(entrada(QStringLiteral("Nombre en la sucursal"), QString(),
                                 [elegida](const QString& t) { elegida->nombre = t; }, o));
        }
        if (locales.size() == 1) {
            auto* l = etiquetaPlana(locales.first(), RolTexto::EtiquetaGrande, w);
            l->setObjectName(QStringLiteral("impresoraLocal"));
            c->addWidget(l);
        } else {
            auto* etiqueta = etiquetaPlana(QStringLiteral("Impresora"), RolTexto::EtiquetaMedia, w);
            c->addWidget(etiqueta);
            auto* lista = new QComboBox(w);
            lista->setObjectName(QStringLiteral("impresoraLocal"));
            // Raw queue names, not nombreVisible: the chosen text goes straight to
            // elegida->impresora and from there to the agent.
            lista->addItems(locales);
            // indexOf gives -1 for an absent queue and max turns it into the first entry. The
            // template argument is spelled out because 0 is an int and indexOf returns qsizetype.
            lista->setCurrentIndex(std::max<qsizetype>(0, locales.indexOf(elegida->impresora)));
            // Connected after the index is set, so filling the list does not write to elegida.
            QObject::connect(lista, &QComboBox::currentTextChanged, lista,
                             [elegida](const QString& t) { elegida->impresora = t; });
            c->addWidget(lista);
        }
        c->addWidget(nota(QStringLiteral(
            "Este equipo atenderá las impresiones de las cajas asignadas mientras tu sesión esté abierta.")));
        return w;
    };
    std::function<std::any()> resultado = [elegida, nueva]() -> std::any {
        // Works on a copy, so a refused attempt leaves the typed text as it was. A name of blanks
        // trims to empty and is refused for a new printer; a move has no name field and passes
        // with an empty one.
        ConfiguracionImpresora r = *elegida;
        r.nombre = r.nombre.trimmed();
        if (nueva && r.nombre.isEmpty()) throw ErrorFormato(textoIndicaNombre);
        return std::any(r);
    };
    OpcionesEditar opciones;
    opciones.accion = nueva ? QStringLiteral("Agregar") : QStringLiteral("Cambiar");
    opciones.avanzarEnCampos = true;
    opciones.confirmarConEnter = nueva;
    QString titulo = nueva ? QStringLiteral("Agregar impresora") : QStringLiteral("Cambiar impresora");
    std::optional<std::any> r =
        co_await editarValor(contexto.data(), std::move(titulo), std::move(construir), std::move(resultado),
                             std::move(opciones));
    std::optional<ConfiguracionImpresora> valor;
    if (r && r->has_value()) valor = std::any_cast<ConfiguracionImpresora>(*r);
    co_return valor;
}

RutaPOS* abrirAsignacion(QWidget* contexto, const std::vector<ImpresoraSucursal>& candidatas, bool hayLocales) {
    auto* navegador = NavegadorPOS::paraDialogo(contexto);
    // The buttons are wired before the route exists, so they share a holder that is filled when
    // the modal opens. The QPointer inside becomes null when the route is destroyed, and a late
    // click then does nothing.
    auto ruta = std::make_shared<QPointer<RutaPOS>>();
    auto elegir = [ruta](EleccionAsignacion e) {
        if (*ruta) (*ruta)->cerrarCon(std::move(e));
    };
    auto* lista = new QWidget;
    auto* caja = new QVBoxLayout(lista);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(4);
    for (const auto& impresora : candidatas) {
        // The presence of a queue decides what a click on the row means. A linked printer only
        // needs "asignar"; one still pending goes to "cambiar", where configurar ties it to a
        // queue of this computer.
        const auto cola = textoMiembro(impresora, "impresora");
        const QString nombre = textoMiembro(impresora, "nombre").value_or(QString());
        auto* principal = new QPushButton;
        principal->setObjectName(QStringLiteral("candidata"));
        principal->setProperty("estilo", QStringLiteral("fila"));
        principal->setAccessibleName(nombre);
        principal->setCursor(Qt::PointingHandCursor);
        auto* interior = new QHBoxLayout(principal);
        interior->setContentsMargins(8, 6, 8, 6);
        auto* t = textos(nombre, cola.value_or(QStringLiteral("Pendiente de vinculación")));
        // Lets the pointer's events pass through the text to the button underneath, so hovering
        // and clicking treat the row as one surface.
        t->setAttribute(Qt::WA_TransparentForMouseEvents);
        interior->addWidget(t);
        // A push button does not size itself from a layout inside it, so the height is set by
        // hand: the text's hint plus the 6 + 6 margins, at least 48. A hint of 40 gives 52, one of
        // 30 gives 48.
        principal->setMinimumHeight(std::max(48, t->sizeHint().height() + 12));
        QObject::connect(principal, &QPushButton::clicked, principal, [elegir, impresora, linked = cola.has_value()] {
            elegir({linked ? QStringLiteral("asignar") : QStringLiteral("cambiar"), impresora});
        });
        auto* menu = botonMenu(QStringLiteral("Administrar impresora"));
        // Each entry holds its own copy of the record, because candidatas is only borrowed for
        // this call.
        alPulsarMenu(menu, {{QStringLiteral("Cambiar impresora"),
                             [elegir, impresora] { elegir({QStringLiteral("cambiar"), impresora}); }},
                            {QStringLiteral("Retirar de la sucursal"),
                             [elegir, impresora] { elegir({QStringLiteral("retirar"), impresora}); }}});
        auto* f = new QWidget;
        auto* fl = new QHBoxLayout(f);
        fl->setContentsMargins(0, 0, 0, 0);
        fl->addWidget(principal, 1);
        fl->addWidget(menu);
        caja->addWidget(f);
    }
    auto* nueva = boton(QStringLiteral("Vincular impresora de este equipo"), EstiloBoton::Texto, IconoPOS::Mas);
    nueva->setObjectName(QStringLiteral("vincularNueva"));
    // Without a local queue configurar would fail with textoSinImpresoraLocal, so the option is
    // disabled.
    nueva->setEnabled(hayLocales);
    QObject::connect(nueva, &QPushButton::clicked, nueva, [elegir] { elegir({QStringLiteral("nueva"), std::nullopt}); });
    caja->addWidget(nueva, 0, Qt::AlignLeft);
    caja->addStretch(1);

    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(lista);

    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [ruta] {
        if (*ruta) (*ruta)->cerrar();
    };
    ModalPOS::Config marco;
    marco.titulo = QStringLiteral("Asignar impresora");
    marco.contenido = area;
    marco.acciones = new AccionesModalPOS(acciones);
    marco.compacto = true;
    *ruta = navegador->abrirModal(new ModalPOS(marco), true);
    return *ruta;
}

QCoro::Task<std::optional<EleccionAsignacion>> dialogoAsignacion(QPointer<QWidget> contexto,
                                                                 std::vector<ImpresoraSucursal> candidatas,
                                                                 bool hayLocales) {
    if (!contexto) co_return std::nullopt;
    RutaPOS* ruta = abrirAsignacion(contexto.data(), candidatas, hayLocales);
    std::optional<EleccionAsignacion> e = co_await esperarResultado<EleccionAsignacion>(ruta);
    co_return e;
}

}  // namespace

// ---------------------------------------------------------------------------

Impresoras::Impresoras(ApiCaja* api, std::optional<QString> punto, ServicioImpresion servicio, QWidget* padre)
    : QWidget(padre), _controlador(new ControladorImpresoras(api, std::move(punto), std::move(servicio), this)) {
    setObjectName(QStringLiteral("impresoras"));
    setAttribute(Qt::WA_StyledBackground);
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);

    auto* barra = new QWidget;
    barra->setObjectName(QStringLiteral("barraImpresoras"));
    barra->setAutoFillBackground(true);
    QPalette pal = barra->palette();
    pal.setColor(QPalette::Window, QColor(colores::superficie));
    barra->setPalette(pal);
    auto* filaBarra = new QHBoxLayout(barra);
    filaBarra->setContentsMargins(8, 6, 8, 6);
    auto* volver = boton(QStringLiteral("Volver"), EstiloBoton::Texto);
    volver->setObjectName(QStringLiteral("volver"));
    volver->setShortcut(QKeySequence());
    connect(volver, &QPushButton::clicked, this, &Impresoras::volver);
    filaBarra->addWidget(volver, 0, Qt::AlignLeft);
    filaBarra->addStretch(1);
    columna->addWidget(barra);

    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("fondoPantalla"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* lienzo = new QWidget;
    lienzo->setObjectName(QStringLiteral("fondoPantalla"));
    auto* centrado = new QHBoxLayout(lienzo);
    centrado->setContentsMargins(16, 16, 16, 24);
    _columna = new QWidget;
    _columna->setMaximumWidth(anchoColumna);
    _columna->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _disposicion = new QVBoxLayout(_columna);
    _disposicion->setContentsMargins(0, 0, 0, 0);
    _disposicion->setSpacing(24);
    // Centred: the column takes up to its width, the rest goes to both sides.
    centrado->addStretch(1);
    // With 1200 logical pixels between the margins, the column stops at 820 and the two stretches
    // share the other 380, about 190 each. On a narrow window its stretch of 1000 against 1 gives
    // it nearly all the width.
    centrado->addWidget(_columna, 1000, Qt::AlignTop);
    centrado->addStretch(1);
    area->setWidget(lienzo);
    _estado = new EstadoPOS(area, this);
    // The notice's text lives in the controller. Closing it clears it there, and the resulting
    // signal brings actualizar to take it off the screen.
    _estado->setAlCerrar([this] { _controlador->cerrarAviso(); });
    columna->addWidget(_estado, 1);

    // The dialogs are called from the controller's coroutines, which may resume after the page is
    // destroyed. A null pointer then reaches the dialog functions, and they answer as cancelled.
    QPointer<Impresoras> yo(this);
    _controlador->dialogos.enlace = [yo]() { return dialogoEnlace(QPointer<QWidget>(yo.data())); };
    _controlador->dialogos.retiro = [yo](QString nombre) {
        return dialogoRetiro(QPointer<QWidget>(yo.data()), std::move(nombre));
    };
    _controlador->dialogos.configuracion = [yo](bool nueva, QStringList locales, QString seleccionada) {
        return dialogoConfiguracion(QPointer<QWidget>(yo.data()), nueva, std::move(locales), std::move(seleccionada));
    };
    _controlador->dialogos.asignacion = [yo](std::vector<ImpresoraSucursal> candidatas, bool hayLocales) {
        return dialogoAsignacion(QPointer<QWidget>(yo.data()), std::move(candidatas), hayLocales);
    };
    connect(_controlador, &ControladorImpresoras::cambio, this, &Impresoras::actualizar);
    // The first pass always builds: the signature contains separators even when its parts are
    // empty, so it differs from the initial _firma.
    actualizar();
}

void Impresoras::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    // A page can be shown many times; only the first show lists the queues by itself, later on the
    // refresh button does.
    if (_iniciada) return;
    _iniciada = true;
    QPointer<Impresoras> yo(this);
    // Queued so that the show event ends before the action starts and its first signal rebuilds or
    // disables widgets.
    QMetaObject::invokeMethod(
        this, [yo] { if (yo) yo->correr([](ControladorImpresoras& c) { return c.listar(); }); }, Qt::QueuedConnection);
}

// The page's asynchronous actions pass through here to operar, which drops one if another is
// running and turns failures into the notice. The returned task is not kept: QCoro tasks start at
// once and run on without it, and operar lets no exception of the action out.
void Impresoras::correr(std::function<QCoro::Task<>(ControladorImpresoras&)> accion) {
    QPointer<ControladorImpresoras> c(_controlador);
    _controlador->operar([c, accion]() -> QCoro::Task<> {
        // A controller gone before the action starts gets a coroutine that ends at once, so operar
        // still has a task to await.
        if (!c) return []() -> QCoro::Task<> { co_return; }();
        return accion(*c);
    });
}

void Impresoras::volver() {
    // Nothing happens when the page stands outside a navigator or has no route in it.
    if (auto* nav = NavegadorPOS::de(this))
        if (auto* ruta = nav->rutaDe(this)) ruta->cerrar();
}

void Impresoras::actualizar() {
    const auto& c = *_controlador;
    // Busy state and notice are passed on at every signal. The notice is not part of the
    // signature, so showing a message alone does not rebuild the sections.
    _estado->setOcupado(c.operando());
    _estado->setMensaje(c.mensaje().isEmpty() ? std::nullopt : std::optional<QString>(c.mensaje()));
    // Rebuilt only when what it shows changed; otherwise only enabled states.
    QStringList partes;
    // Whatever the sections draw that can change must be in this list, or the change will not
    // appear. Of the token only its presence counts. The last entry tells "searching" from "none
    // found" while the queue list is empty. Control characters 1 and 2 separate the pieces, so the
    // queues "a" and "b" differ from a single "ab".
    partes << c.impresorasLocales().join(QChar(1)) << c.seleccionada().value_or(QString())
           << QString::number(c.administrador().has_value()) << c.sucursal().value_or(QString())
           << c.puntoId().value_or(QString()) << QString::number(c.cargada())
           << QString::number(c.impresorasLocales().isEmpty() && c.operando());
    // Whole records are dumped, so a change in a field the page does not show rebuilds it as well.
    for (const auto* lista : {&c.puntos(), &c.impresoras(), &c.impresiones()})
        for (const auto& r : *lista) partes << QString::fromStdString(r.dump());
    const QString firma = partes.join(QChar(2));
    if (firma != _firma) {
        _firma = firma;
        construir();
    }
    // Runs after a possible rebuild, so new controls get their state here too. A control is
    // enabled only if no action is running and its section marked it usable. Pointers to deleted
    // widgets are null and skipped.
    for (const auto& w : std::as_const(_controles))
        if (w) w->setEnabled(!c.operando() && w->property("habilitable").toBool());
}

void Impresoras::construir() {
    _controles.clear();
    while (auto* item = _disposicion->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so each is disposed of separately.
        // Stretches have no widget. Hiding takes the old part off the screen before its deferred
        // deletion.
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();  // a drop-down may be inside its own signal
        }
        delete item;
    }
    const auto& c = *_controlador;
    QStringList sub;
    // With both known the subtitle reads branch, dot, point; either may be missing, and with none
    // there is no subtitle.
    if (c.sucursal()) sub << *c.sucursal();
    if (c.punto()) sub << *c.punto();
    std::vector<QWidget*> partes{new TituloPOS({.titulo = QStringLiteral("Impresoras"),
                                                .subtitulo = sub.isEmpty() ? std::nullopt
                                                                           : std::optional<QString>(sub.join(" · ")),
                                                .grande = true}),
                                 seccionLocal(), seccionAsignacion()};
    if (!c.impresiones().empty()) partes.push_back(seccionRevision());
    for (auto* parte : partes) {
        _disposicion->addWidget(parte);
        // Shown now: the layout alone would show it on the next turn of the
        // loop, so the screen would lag behind a controller already done.
        parte->show();
    }
    _disposicion->addStretch(1);
}

namespace {
// Registers a widget for the enabling loop in actualizar; a control left out would stay active
// while an action runs. habilitable holds the section's own condition, apart from the busy state.
void control(QList<QPointer<QWidget>>& controles, QWidget* w, bool habilitable = true) {
    w->setProperty("habilitable", habilitable);
    controles << w;
}
}  // namespace

QWidget* Impresoras::seccionLocal() {
    const auto& c = *_controlador;
    QWidget* inicio;
    const auto& locales = c.impresorasLocales();
    if (locales.isEmpty()) {
        // The same empty list means two things: still searching during an action, or nothing found
        // otherwise.
        inicio = nota(c.operando() ? QStringLiteral("Buscando impresoras…")
                                   : QStringLiteral("Agrega una impresora al sistema y actualiza la lista."));
        inicio->setObjectName(QStringLiteral("sinImpresoras"));
    } else if (locales.size() == 1) {
        inicio = etiquetaPlana(nombreVisible(locales.first()), RolTexto::EtiquetaGrande);
        inicio->setObjectName(QStringLiteral("impresoraLocal"));
    } else {
        inicio = new QWidget;
        auto* v = new QVBoxLayout(inicio);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        v->addWidget(etiquetaPlana(QStringLiteral("Impresora"), RolTexto::EtiquetaMedia));
        auto* lista = new QComboBox;
        lista->setObjectName(QStringLiteral("impresorasLocales"));
        lista->setMaximumWidth(anchoDesplegable);
        // The screen shows the readable name while the item carries the real queue name, which is
        // what the selection works with.
        for (const auto& cola : locales) lista->addItem(nombreVisible(cola), cola);
        lista->setCurrentIndex(std::max<qsizetype>(0, locales.indexOf(c.seleccionada().value_or(QString()))));
        QPointer<ControladorImpresoras> ctl(_controlador);
        // activated is emitted only for a choice made by the user, so setting the index above
        // starts nothing. A new selection changes the signature and rebuilds the page, which
        // discards this list while its signal is still running; construir defers that deletion.
        connect(lista, &QComboBox::activated, lista, [ctl, lista](int i) {
            if (ctl) ctl->setSeleccionada(lista->itemData(i).toString());
        });
        control(_controles, lista);
        v->addWidget(lista);
    }
    auto* acciones = new QWidget;
    auto* a = new QHBoxLayout(acciones);
    a->setContentsMargins(0, 0, 0, 0);
    auto* prueba = boton(QStringLiteral("Imprimir prueba"), EstiloBoton::Contorno, IconoPOS::Impresora);
    prueba->setObjectName(QStringLiteral("imprimirPrueba"));
    connect(prueba, &QPushButton::clicked, this, [this] { correr([](ControladorImpresoras& c) { return c.probar(); }); });
    // Disabled until a queue is selected, because probar would return without doing anything.
    control(_controles, prueba, c.seleccionada().has_value());
    auto* refrescar = new QPushButton;
    refrescar->setObjectName(QStringLiteral("actualizarImpresoras"));
    refrescar->setIcon(iconoPOS(IconoPOS::Actualizar, QColor(colores::primario)));
    refrescar->setToolTip(QStringLiteral("Actualizar impresoras"));
    refrescar->setAccessibleName(QStringLiteral("Actualizar impresoras"));
    estiloBoton(refrescar, EstiloBoton::Texto);
    connect(refrescar, &QPushButton::clicked, this,
            [this] { correr([](ControladorImpresoras& c) { return c.listar(); }); });
    control(_controles, refrescar);
    a->addWidget(prueba);
    a->addWidget(refrescar);
    return seccion(QStringLiteral("En este equipo"), QStringLiteral("Impresoras que detecta el sistema."),
                   IconoPOS::Equipo, new FilaEstadoPOS(inicio, acciones));
}

QWidget* Impresoras::seccionAsignacion() {
    const auto& c = *_controlador;
    auto* cuerpo = new QWidget;
    auto* v = new QVBoxLayout(cuerpo);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto autorizar = [this] { correr([](ControladorImpresoras& c) { return c.autorizar(); }); };
    const auto punto = c.puntoActual();
    // Two situations share this branch: no token, or a token with no selected point among those
    // received. Both offer autorizar, with different words.
    if (!c.administrador() || !punto) {
        const bool sinAutorizacion = !c.administrador();
        auto* n = nota(sinAutorizacion ? QStringLiteral("Para administrar la sucursal, abre el punto de venta en el ERP "
                                                        "y pulsa Configurar impresoras.")
                                       : QStringLiteral("Sin puntos de venta disponibles para esta autorización."));
        n->setObjectName(QStringLiteral("notaAsignacion"));
        v->addWidget(n);
        auto* b = boton(sinAutorizacion ? QStringLiteral("Usar autorización del ERP")
                                        : QStringLiteral("Usar otra autorización"),
                        EstiloBoton::Relleno);
        b->setObjectName(QStringLiteral("autorizar"));
        connect(b, &QPushButton::clicked, this, autorizar);
        control(_controles, b);
        v->addWidget(b, 0, Qt::AlignLeft);
    } else {
        // One point leaves nothing to choose, so its name is shown as text. With several, each
        // item carries its id and the current one is found by id, so equal names cause no
        // confusion.
        if (c.puntos().size() == 1) {
            auto* nombre = etiquetaPlana(textoMiembro(*punto, "nombre").value_or(QString()), RolTexto::TituloMedio);
            nombre->setObjectName(QStringLiteral("nombrePunto"));
            v->addWidget(nombre);
        } else {
            v->addWidget(etiquetaPlana(QStringLiteral("Caja"), RolTexto::EtiquetaMedia));
            auto* lista = new QComboBox;
            lista->setObjectName(QStringLiteral("puntos"));
            lista->setMaximumWidth(anchoDesplegable);
            for (const auto& p : c.puntos())
                lista->addItem(textoMiembro(p, "nombre").value_or(QString()), textoMiembro(p, "id").value_or(QString()));
            lista->setCurrentIndex(std::max(0, lista->findData(c.puntoId().value_or(QString()))));
            connect(lista, &QComboBox::activated, this, [this, lista](int i) {
                const QString id = lista->itemData(i).toString();
                // Choosing the current point again would clear and reload its lists for nothing.
                if (id == _controlador->puntoId()) return;
                correr([id](ControladorImpresoras& c) { return c.cambiarPunto(id); });
            });
            control(_controles, lista);
            v->addWidget(lista);
        }
        // Reached while a point's first load is under way or after it failed; the button repeats
        // actualizar for the selected point.
        if (!c.cargada()) {
            auto* b = boton(QStringLiteral("Consultar asignación"), EstiloBoton::Contorno);
            b->setObjectName(QStringLiteral("consultar"));
            connect(b, &QPushButton::clicked, this,
                    [this] { correr([](ControladorImpresoras& c) { return c.actualizar(); }); });
            control(_controles, b);
            v->addWidget(b, 0, Qt::AlignLeft);
        } else {
            const auto asignadas = c.asignadas();
            if (asignadas.empty()) {
                auto* n = nota(QStringLiteral("Sin impresora asignada"));
                n->setObjectName(QStringLiteral("sinAsignada"));
                v->addWidget(n);
            }
            for (const auto& impresora : asignadas) {
                QStringList detalle;
                // Values that are missing are left out, so a printer without a host shows just its
                // queue and no loose separator.
                for (const char* clave : {"impresora", "anfitrion"})
                    if (auto t = textoMiembro(impresora, clave)) detalle << *t;
                auto* menu = botonMenu(QStringLiteral("Opciones de impresora"));
                // Builds one handler per action word. Record and word are copied into it, since
                // asignadas is a local list that is gone when the menu is used.
                auto gestionar = [this, impresora](const QString& accion) {
                    return [this, impresora, accion] {
                        correr([impresora, accion](ControladorImpresoras& c) { return c.gestionar(accion, impresora); });
                    };
                };
                // These words are among the ones gestionar accepts; an unknown one makes it throw.
                alPulsarMenu(menu, {{QStringLiteral("Quitar de esta caja"), gestionar(QStringLiteral("desasignar"))},
                                    {QStringLiteral("Cambiar impresora"), gestionar(QStringLiteral("cambiar"))},
                                    {QStringLiteral("Retirar de la sucursal"), gestionar(QStringLiteral("retirar"))}});
                control(_controles, menu);
                v->addWidget(fila(IconoPOS::Impresora,
                                  textos(textoMiembro(impresora, "nombre").value_or(QString()), detalle.join(" · ")), menu));
            }
            auto* b = asignadas.empty()
                          ? boton(QStringLiteral("Asignar impresora"), EstiloBoton::Relleno, IconoPOS::Mas)
                          : boton(QStringLiteral("Asignar otra impresora"), EstiloBoton::Contorno, IconoPOS::Mas);
            b->setObjectName(QStringLiteral("asignar"));
            connect(b, &QPushButton::clicked, this,
                    [this] { correr([](ControladorImpresoras& c) { return c.asignar(); }); });
            control(_controles, b);
            v->addWidget(b, 0, Qt::AlignLeft);
        }
    }
    return seccion(QStringLiteral("Asignación por caja"), QStringLiteral("Destino de los comprobantes al cobrar."),
                   IconoPOS::Tienda, cuerpo);
}

QWidget* Impresoras::seccionRevision() {
    const auto& c = *_controlador;
    auto* cuerpo = new QWidget;
    auto* v = new QVBoxLayout(cuerpo);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    for (const auto& impresion : c.impresiones()) {
        auto* menu = botonMenu(QStringLiteral("Resolver impresión"));
        // The record is copied into each handler, so a reload that replaces the controller's list
        // does not leave it with a dead reference.
        auto resolver = [this, impresion](bool copia) {
            return [this, impresion, copia] {
                correr([impresion, copia](ControladorImpresoras& c) { return c.resolver(impresion, copia); });
            };
        };
        // "Ya salió" sends copia as false and marks the receipt as printed; "Imprimir copia" sends
        // true and asks for another print.
        alPulsarMenu(menu, {{QStringLiteral("Ya salió"), resolver(false)},
                            {QStringLiteral("Imprimir copia"), resolver(true)}});
        control(_controles, menu);
        v->addWidget(fila(std::nullopt,
                          textos(QStringLiteral("Comprobante Nº ") + textoMiembro(impresion, "numero").value_or(QString()),
                                 textoMiembro(impresion, "nombre")),
                          menu));
    }
    return seccion(QStringLiteral("Impresiones por revisar"),
                   QStringLiteral("Comprueba si salió el papel antes de solicitar una copia."), IconoPOS::Recibo,
                   cuerpo);
}

}  // namespace quindora
