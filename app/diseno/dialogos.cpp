/*
 * Builds the register's form fields, the dialog that edits a value and the dialog that picks from
 * a list. Rules report a bad text by throwing ErrorFormato; validarDato turns that into a message,
 * which the field shows under its editor. Accepting the edit dialog checks every field first, then
 * computes the result and closes the route with it, and editarValor awaits that route. The choice
 * dialog closes its route with the index of the clicked row. Callbacks reach dialogs and routes
 * through QPointer, because either may be gone when they run.
 */
#include "dialogos.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace quindora {
namespace {

bool esEntradaTexto(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// The focus scope of a control: its modal frame or route layer, else its window.
QWidget* ambitoDeFoco(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget()) {
        // The nearest match wins, so a modal inside a route layer confines the search to the
        // modal.
        if (qobject_cast<ModalPOS*>(p)) return p;
        const QString n = p->objectName();
        if (n == QLatin1String("barrera-pos") || n == QLatin1String("pagina-pos")) return p;
        if (p->isWindow()) return p;
    }
    return nullptr;
}

// Looks at the ancestors too, because the widget holding focus may be an inner part of a text
// control, such as the line edit inside a spin box. The scope itself is not tested.
bool dentroDeTexto(QWidget* w, QWidget* ambito) {
    for (QWidget* p = w; p && p != ambito; p = p->parentWidget())
        if (esEntradaTexto(p)) return true;
    return false;
}

}  // namespace

// A missing text is checked as an empty one, and outer spaces are removed first. Only ErrorFormato
// becomes a message; any other exception from the rule reaches the caller.
std::optional<QString> validarDato(const std::optional<QString>& texto, const Regla& validador) {
    try {
        validador(texto.value_or(QString()).trimmed());
        return std::nullopt;
    } catch (const ErrorFormato& e) {
        return e.mensaje();
    }
}

// --- Form model ------------------------------------------------------------

FormularioPOS::FormularioPOS(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("formulario-pos"));
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);
}

void FormularioPOS::setContenido(QWidget* contenido) {
    if (contenido) layout()->addWidget(contenido);
}

// Searched afresh on each call and at any depth, so fields added or replaced by a rebuild are
// included.
QList<CampoEntradaPOS*> FormularioPOS::campos() const { return findChildren<CampoEntradaPOS*>(); }

// The search starts at the parent, so a form is not reported as its own container.
FormularioPOS* FormularioPOS::de(const QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* f = qobject_cast<FormularioPOS*>(p)) return f;
    return nullptr;
}

// A null form counts as valid. The loop does not stop at the first bad field: validar() stands on
// the left of the && so that it runs for each one and all the errors appear together, while only
// the first failing field is remembered for focus.
bool validarFormulario(FormularioPOS* formulario) {
    if (!formulario) return true;
    QPointer<CampoEntradaPOS> primero;
    for (auto* campo : formulario->campos())
        if (!campo->validar() && !primero) primero = campo;
    if (!primero) return true;
    // Runs later from the event loop, when the field may already be deleted or hidden, hence the
    // QPointer and the visibility check. Using the form as context drops the call if the form is
    // destroyed first.
    QTimer::singleShot(0, formulario, [primero] {
        if (!primero || !primero->isVisible()) return;
        primero->editor()->setFocus(Qt::OtherFocusReason);
        for (QWidget* w = primero->parentWidget(); w; w = w->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(w);
            if (!area || !area->widget()) continue;
            const int arriba = primero->mapTo(area->widget(), QPoint(0, 0)).y();
            const int visible = area->viewport()->height();
            // Leaves a quarter of the free height above the field. With a 400 px viewport and an
            // 80 px field at y = 600, the target is 600 - 0.25 * 320 = 520, so the field appears
            // 80 px from the top. A negative target, for a field near the start, is clamped by the
            // scroll bar.
            const double destino = arriba - 0.25 * (visible - primero->height());
            area->verticalScrollBar()->setValue(int(std::lround(destino)));
        }
    });
    return false;
}

// With avanzar, moves focus to the next text field and runs accion only when there is none. Of
// three fields, confirming on the first focuses the second; on the third, accion runs. It also
// runs when focus is outside the text fields, for instance on a button.
void confirmarConTeclado(const std::function<void()>& accion, bool avanzar) {
    if (avanzar) {
        QWidget* foco = QApplication::focusWidget();
        QWidget* ambito = foco ? ambitoDeFoco(foco) : nullptr;
        if (ambito) {
            QList<QWidget*> campos;
            // The focus chain is a ring through the whole window. Starting just after the scope
            // and stopping on return to it visits each widget once in tab order; the test below
            // drops those outside the scope and those Tab could not reach.
            for (QWidget* w = ambito->nextInFocusChain(); w && w != ambito; w = w->nextInFocusChain()) {
                if (!ambito->isAncestorOf(w) || !w->isVisible() || !w->isEnabled() ||
                    !(w->focusPolicy() & Qt::TabFocus))
                    continue;
                if (dentroDeTexto(w, ambito)) campos << w;
            }
            const qsizetype i = campos.indexOf(foco);
            if (i >= 0 && i < campos.size() - 1) {
                campos[i + 1]->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    }
    if (accion) accion();
}

// --- Text entry ------------------------------------------------------------

const QString CampoEntradaPOS::textoLecturaIgnorada = QStringLiteral("Lectura ignorada. Ingresa el importe de nuevo.");

CampoEntradaPOS::CampoEntradaPOS(const QString& etiqueta, const QString& inicial,
                                 std::function<void(const QString&)> alCambiar, OpcionesEntrada opciones,
                                 QWidget* parent)
    : QWidget(parent), _opciones(std::move(opciones)), _alCambiar(std::move(alCambiar)) {
    if (!_opciones.key.isEmpty()) setObjectName(_opciones.key);
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 8, 0, 8);
    caja->setSpacing(4);
    _etiqueta = etiquetaPlana(etiqueta, RolTexto::CuerpoPequeno, this);
    _etiqueta->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colores::sobreSuperficieVariante).name()));
    caja->addWidget(_etiqueta);

    // Shared by both kinds of editor and called only during construction, since it holds inicial
    // by reference.
    auto configurar = [this, &inicial](CampoTextoPOS* editor) {
        editor->setText(inicial);
        editor->setAccessibleName(_etiqueta->text());
        // Set after the initial text, so a longer one is cut to the limit.
        if (_opciones.largo) editor->setMaxLength(*_opciones.largo);
        editor->setInputMethodHints(_opciones.numero ? Qt::ImhFormattedNumbersOnly : Qt::ImhNone);
        // Guests, quantities and amounts open with a value to type over.
        editor->setSeleccionarAlEnfocar(_opciones.numero || _opciones.importe);
        _etiqueta->setBuddy(editor);
    };
    if (_opciones.importe) {
        Reloj& reloj = _opciones.reloj ? *_opciones.reloj : Reloj::sistema();
        // The factory captures locals by reference and assigns _editor, which setFocusProxy needs
        // further down. It therefore has to run inside this constructor call and must not be kept
        // for later.
        _protegido = new CampoProtegidoPOS(
            [&](ProteccionImporte& proteccion) {
                auto* editor = new CampoTextoPOS;
                configurar(editor);
                editor->setPrefijo(QStringLiteral("$ "));
                editor->setAgruparMiles(true);
                editor->setFiltro([&proteccion, editor](const ValorEdicion& previo, const ValorEdicion& nuevo) {
                    return proteccion.filtrar(previo, nuevo, editor->instanteTecla(), editor->teclaRepetida());
                });
                _editor = editor;
                return editor;
            },
            this, reloj);
        // While the protection is blocked, validar() shows the ignored-reading message whether or
        // not the form checks as one types. Once it is released, the message is cleared, unless
        // the form is already checking on each edit, in which case the ordinary rule decides.
        connect(_protegido, &CampoProtegidoPOS::proteccionCambiada, this, [this] {
            auto* form = FormularioPOS::de(this);
            if (_protegido->proteccion().bloqueado() || (form && form->validarAlEscribir()))
                validar();
            else
                mostrar(std::nullopt);
        });
        caja->addWidget(_protegido);
    } else {
        _editor = new CampoTextoPOS(this);
        configurar(_editor);
        caja->addWidget(_editor);
    }
    // Focus given to the field as a whole lands in its editor.
    setFocusProxy(_editor);

    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("error-campo"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setFont(fuentePOS(RolTexto::CuerpoPequeno));
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colores::error).name()));
    // Room for two lines of message; anything longer is clipped so that the form does not keep
    // growing.
    _error->setMaximumHeight(2 * _error->fontMetrics().lineSpacing() + 2);
    _error->hide();
    caja->addWidget(_error);

    // Connected after the field's own filter, so this sees the kept text.
    connect(_editor, &QLineEdit::textEdited, this, [this] { alEditar(); });
}

QString CampoEntradaPOS::texto() const { return _editor->textoCrudo(); }
// isHidden() tells whether the label itself was hidden, so a message is still reported while the
// dialog around it is not on screen.
QString CampoEntradaPOS::errorMostrado() const { return _error->isHidden() ? QString() : _error->text(); }

// alCambiar goes first, so a rule that reads what the callback stores sees the new text. The
// checks start only once the form validates while typing, which the edit dialog turns on at the
// first attempt to accept.
void CampoEntradaPOS::alEditar() {
    if (_alCambiar) _alCambiar(texto());
    auto* form = FormularioPOS::de(this);
    if (!form || !form->validarAlEscribir()) return;
    // A rule may read another field ("Repite el mismo PIN."): every field of
    // the form is checked again, not only the one that changed.
    for (auto* campo : form->campos()) campo->validar();
}

// The order is the precedence: a blocked amount fails whatever its text, then the field's own rule
// decides, and the quantity check applies only when no rule was given. A numeric field with its
// own rule must therefore cover the number format in that rule.
std::optional<QString> CampoEntradaPOS::error() const {
    if (_protegido && _protegido->proteccion().bloqueado()) return textoLecturaIgnorada;
    if (_opciones.regla) return validarDato(texto(), _opciones.regla);
    if (_opciones.numero) return validarDato(texto(), [](const QString& t) { cantidad(t); });
    return std::nullopt;
}

// Shows or clears the message as a side effect; use error() to ask without touching the screen.
bool CampoEntradaPOS::validar() {
    const auto e = error();
    mostrar(e);
    return !e;
}

void CampoEntradaPOS::mostrar(const std::optional<QString>& error) {
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
    _editor->setError(error.has_value());
}

// The field comes back without a parent, so the caller must put it in a layout or give it an
// owner.
CampoEntradaPOS* entrada(const QString& etiqueta, const QString& inicial,
                         std::function<void(const QString&)> alCambiar, OpcionesEntrada opciones) {
    return new CampoEntradaPOS(etiqueta, inicial, std::move(alCambiar), std::move(opciones));
}

// --- Form dialog -----------------------------------------------------------

namespace {
// The scroll area takes ownership of interior and stretches it to the viewport up to its maximum
// width. In the edit dialog that is 400 px, and the alignment centres it in a wider frame.
QScrollArea* cuerpoDesplazable(QWidget* interior) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    area->setWidget(interior);
    return area;
}
}  // namespace

QLabel* etiquetaErrorDialogo(QWidget* padre) {
    auto* etiqueta = new QLabel(padre);
    etiqueta->setObjectName(QStringLiteral("error-dialogo"));
    etiqueta->setTextFormat(Qt::PlainText);
    etiqueta->setWordWrap(true);
    etiqueta->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colores::error).name()));
    etiqueta->hide();
    return etiqueta;
}

// The dialog opens as soon as it is constructed. Everything the frame needs is assembled first,
// and abrirModal comes last because it yields the route that the cancel and accept callbacks
// close.
DialogoEditarPOS::DialogoEditarPOS(QWidget* contexto, const QString& titulo, ConstructorContenido construir,
                                   std::function<std::any()> resultado, OpcionesEditar opciones)
    : _resultado(std::move(resultado)) {
    auto* navegador = NavegadorPOS::paraDialogo(contexto);
    // Each callback below tests this pointer, since the content and the frame may still call after
    // this object is destroyed.
    QPointer<DialogoEditarPOS> yo(this);

    auto* interior = new QWidget;
    interior->setMaximumWidth(400);
    auto* caja = new QVBoxLayout(interior);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(8);
    _formulario = new FormularioPOS(interior);
    // construir receives a callback to run when its content changes. It may use it at once, before
    // the error label below exists, which is why mostrarError returns early on a null label.
    _formulario->setContenido(construir([yo] {
        if (yo) yo->reconstruir();
    }));
    caja->addWidget(_formulario);
    _etiquetaError = etiquetaErrorDialogo(interior);
    caja->addWidget(_etiquetaError);
    caja->addStretch(1);

    auto principal = [yo] {
        if (yo) yo->principal();
    };
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [yo] {
        if (yo && yo->_ruta) yo->_ruta->cerrar();
    };
    acciones.alAceptar = principal;
    acciones.etiquetaAccion = opciones.accion;
    acciones.etiquetaAtras = QStringLiteral("Atrás");
    if (opciones.confirmarConEnter) acciones.icono = IconoPOS::TeclaEnter;

    ModalPOS::Config marco;
    marco.titulo = titulo;
    marco.subtitulo = opciones.subtitulo;
    marco.contenido = cuerpoDesplazable(interior);
    marco.acciones = new AccionesModalPOS(acciones);
    // Without confirmarConEnter the frame gets no confirm action, and only the accept button
    // reaches principal().
    marco.alConfirmar = opciones.confirmarConEnter ? std::function<void()>(principal) : nullptr;
    marco.avanzarEnCampos = opciones.avanzarEnCampos;
    marco.compacto = !opciones.reservarAltura;
    marco.pausaEnter = opciones.pausaEnter;
    _marco = new ModalPOS(marco);
    _ruta = navegador->abrirModal(_marco, true);
}

// Does nothing once the route is closed or while another layer covers this one, so a repeated
// confirmation cannot close twice or act from underneath. The result is computed only after all
// the fields pass.
void DialogoEditarPOS::principal() {
    if (!_ruta || !_ruta->abierta() || !_marco) return;
    if (auto* navegador = NavegadorPOS::de(_marco); navegador && !navegador->esSuperior(_marco)) return;
    // From the first attempt on, fields are checked again at each edit, so errors disappear as
    // they are corrected.
    _formulario->setValidarAlEscribir(true);
    _error.reset();
    mostrarError();
    if (!validarFormulario(_formulario)) return;
    // A format error keeps the dialog open with its message. Any other exception is stored and the
    // route closed, because it must not escape through Qt's event handling; relanzar() throws it
    // again in the awaiting coroutine.
    try {
        std::any valor = _resultado();
        _ruta->cerrarCon(std::move(valor));
    } catch (const ErrorFormato& e) {
        _error = e.mensaje();
        mostrarError();
    } catch (...) {
        _fallo = std::current_exception();
        _ruta->cerrar();
    }
}

// Before the first attempt to accept, a rebuild marks no field as wrong.
void DialogoEditarPOS::reconstruir() {
    if (_formulario && _formulario->validarAlEscribir())
        for (auto* campo : _formulario->campos()) campo->validar();
    mostrarError();
}

void DialogoEditarPOS::mostrarError() {
    if (!_etiquetaError) return;
    // Read before the label is overwritten, so that a rebuild with an unchanged error is not
    // announced twice. A new attempt to accept hides the label first, which leaves this empty, and
    // the same error is then announced again.
    const QString previo = _etiquetaError->isHidden() ? QString() : _etiquetaError->text();
    _etiquetaError->setText(_error.value_or(QString()));
    _etiquetaError->setVisible(_error.has_value());
    if (_error && *_error != previo && QAccessible::isActive()) {
        QAccessibleEvent evento(_etiquetaError, QAccessible::Alert);
        QAccessible::updateAccessibility(&evento);
    }
}

void DialogoEditarPOS::relanzar() const {
    if (_fallo) std::rethrow_exception(_fallo);
}

// Parameters are taken by value so that they live in the coroutine frame across the wait, and
// dialogo stays alive there too, since its callbacks do nothing once it is gone.
QCoro::Task<std::optional<std::any>> editarValor(QWidget* contexto, QString titulo, ConstructorContenido construir,
                                                 std::function<std::any()> resultado, OpcionesEditar opciones) {
    auto dialogo = std::make_unique<DialogoEditarPOS>(contexto, titulo, std::move(construir), std::move(resultado),
                                                      std::move(opciones));
    auto valor = co_await *dialogo->ruta();
    // Must come before the return: a failed result closes the route just as a cancel does, and
    // only this call tells them apart.
    dialogo->relanzar();
    co_return valor;
}

// --- Choice dialog ---------------------------------------------------------

namespace {

// A row of the choice dialog whose label wraps onto more lines at a narrow
// width instead of being cut at the dialog's edge (a seller's name beside
// an amount, say), never inside an amount; the button's text stays the
// whole label.
class OpcionElegir : public QPushButton {
public:
    // Doubling each ampersand keeps it from being read as a shortcut mark: "A & B" is stored as "A
    // && B" and drawn as "A & B".
    OpcionElegir(const QString& etiqueta, QWidget* padre)
        : QPushButton(QString(etiqueta).replace(QLatin1Char('&'), QStringLiteral("&&")), padre) {
        // Narrower than its one-line label when the dialog is.
        QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Fixed);
        politica.setHeightForWidth(true);
        setSizePolicy(politica);
    }
    bool hasHeightForWidth() const override { return true; }
    // Text that fits on one line keeps the style's own height. Otherwise the text height is added
    // to the button's frame and 16 px: with a one-line button of 36 px, a content area of 24 px
    // and 40 px of text, the result is 40 + 36 - 24 + 16 = 68.
    int heightForWidth(int ancho) const override {
        const int unaLinea = QPushButton::sizeHint().height();
        const QRect zona = contenido(QRect(0, 0, ancho, unaLinea));
        const int alto = altoTexto(zona.width());
        // More than one line: the same breathing room above and below.
        return alto <= fontMetrics().height() ? unaLinea : std::max(unaLinea, alto + unaLinea - zona.height() + 16);
    }
    // The height follows the current width, so the layout receives the wrapped height once the row
    // has been sized.
    QSize sizeHint() const override {
        const QSize natural = QPushButton::sizeHint();
        return {natural.width(), width() > 0 ? heightForWidth(width()) : natural.height()};
    }
    // The list's width is the dialog's, whatever the labels.
    QSize minimumSizeHint() const override { return {0, QPushButton::sizeHint().height()}; }

protected:
    // The style draws the button with its text cleared, and the label is then painted apart with
    // word wrap. Both this and altoTexto() pass the text through importesSinPartir, so the lines
    // painted break where they were measured.
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton o;
        initStyleOption(&o);
        const QString texto = importesSinPartir(o.text);
        o.text.clear();
        p.drawControl(QStyle::CE_PushButton, o);
        p.drawItemText(contenido(rect()), int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic),
                       palette(), isEnabled(), texto, QPalette::ButtonText);
    }
    // A new width can change the number of lines. The layout is asked again only while the height
    // does not match, which ends the cycle once it does.
    void resizeEvent(QResizeEvent* e) override {
        QPushButton::resizeEvent(e);
        if (heightForWidth(width()) != height()) updateGeometry();
    }

private:
    QRect contenido(const QRect& caja) const {
        QStyleOptionButton o;
        initStyleOption(&o);
        o.rect = caja;
        return style()->subElementRect(QStyle::SE_PushButtonContents, &o, this);
    }
    // The huge height leaves the text unbounded downwards, and the width is kept at 1 or more for
    // a row not yet laid out.
    int altoTexto(int ancho) const {
        return fontMetrics()
            .boundingRect(QRect(0, 0, std::max(1, ancho), 1'000'000), int(Qt::TextWordWrap | Qt::TextShowMnemonic),
                          importesSinPartir(text()))
            .height();
    }
};

}  // namespace

// Opens the list and returns its route without waiting. Choosing a row closes the route with that
// row's int index in etiquetas; cancelling closes it with no value.
RutaPOS* abrirElegir(QWidget* contexto, const QString& titulo, const QStringList& etiquetas,
                     const OpcionesElegir& opciones) {
    auto* navegador = NavegadorPOS::paraDialogo(contexto);
    auto* lista = new QWidget;
    auto* caja = new QVBoxLayout(lista);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);
    if (etiquetas.isEmpty() && opciones.vacio) {
        auto* vacio = etiquetaPlana(*opciones.vacio, RolTexto::CuerpoMedio, lista);
        vacio->setObjectName(QStringLiteral("vacio-elegir"));
        vacio->setWordWrap(true);
        caja->addWidget(vacio);
    }
    // The rows and the cancel action are wired before the route exists. They share this holder,
    // which is filled once abrirModal returns; capturing the pointer directly would copy a null.
    auto ruta = std::make_shared<QPointer<RutaPOS>>();
    for (int i = 0; i < etiquetas.size(); ++i) {
        auto* opcion = new OpcionElegir(etiquetas[i], lista);
        opcion->setProperty("estilo", QStringLiteral("fila"));
        opcion->setObjectName(QStringLiteral("opcion-elegir"));
        opcion->setAccessibleName(etiquetas[i]);
        opcion->setCursor(Qt::PointingHandCursor);
        QObject::connect(opcion, &QPushButton::clicked, opcion, [ruta, i] {
            if (*ruta) (*ruta)->cerrarCon(i);
        });
        caja->addWidget(opcion);
    }
    caja->addStretch(1);

    // No accept action is set: clicking a row is what delivers a value.
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [ruta] {
        if (*ruta) (*ruta)->cerrar();
    };
    acciones.etiquetaAccion = QStringLiteral("Continuar");
    acciones.etiquetaAtras = QStringLiteral("Atrás");
    ModalPOS::Config marco;
    marco.titulo = titulo;
    marco.contenido = cuerpoDesplazable(lista);
    marco.acciones = new AccionesModalPOS(acciones);
    marco.compacto = !opciones.reservarAltura;
    marco.pausaEnter = opciones.pausaEnter;
    *ruta = navegador->abrirModal(new ModalPOS(marco), true);
    return *ruta;
}

}  // namespace quindora
