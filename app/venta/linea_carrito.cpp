/*
 * Keeps the state of one cart row in a controller and draws it with a widget that rearranges
 * itself by width. Edits travel from the field and buttons into the controller, and a quantity,
 * typed or stepped, ends in confirmar, which awaits the sale screen's callback. Changes come back
 * through the cambiado signal, on which sincronizar copies the controller's state into the
 * widgets. Typed text waits in the controller until Enter or loss of focus applies it; reconciliar
 * restores the line's own quantity when an edit was not taken. A change may outlive its row, so
 * the coroutines hold the controller through a QPointer.
 */
#include "linea_carrito.h"

#include "diseno/dialogos.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_campo.h"
#include "nucleo/errores.h"
#include "imagen_producto.h"

#include <QBoxLayout>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QtDebug>
#include <algorithm>
#include <cmath>

namespace quindora {
namespace {

// Rounds to the nearest pixel instead of cutting off: 56 at a text scale of 1.1 is 61.6 and gives
// 62.
int escalado(double valor) { return int(std::lround(valor * escalaTexto())); }

// The button carries no text, so `ayuda` serves both as the tooltip and as the name a screen
// reader announces.
QToolButton* botonIcono(IconoPOS tipo, const QString& ayuda, const QString& nombre, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(nombre);
    b->setAutoRaise(true);
    QColor apagado(colores::sobreSuperficie);
    apagado.setAlphaF(0.38);
    b->setIcon(iconoPOS(tipo, QColor(colores::sobreSuperficieVariante), 18, apagado));
    b->setIconSize(QSize(18, 18));
    b->setToolTip(ayuda);
    b->setAccessibleName(ayuda);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// Larger text needs more room, so the breakpoints grow with the scale: a row 300 wide gets two
// lines at scale 1 (254 or more), but is stacked at 1.25, where two lines need 317.5.
DisposicionLinea disposicionLinea(double ancho, double escala) {
    if (ancho >= LineaCarritoPOS::anchoUnaLinea * escala) return DisposicionLinea::UnaLinea;
    if (ancho >= LineaCarritoPOS::anchoDosLineas * escala) return DisposicionLinea::DosLineas;
    return DisposicionLinea::Apilada;
}

// --- Controller --------------------------------------------------------------

const QString ControladorLineaCarrito::textoRevisar = QStringLiteral("Revisa la cantidad.");
const QString ControladorLineaCarrito::textoLecturaIgnorada =
    QStringLiteral("Lectura ignorada. Ingresa la cantidad de nuevo.");

// `_datos` is declared before `_texto` and so is initialised first; the text must be read from the
// member, because the parameter has been moved from by then.
ControladorLineaCarrito::ControladorLineaCarrito(DatosLineaCarrito datos, QObject* parent)
    : QObject(parent), _datos(std::move(datos)), _texto(_datos.cantidad) {}

void ControladorLineaCarrito::actualizar(DatosLineaCarrito datos) {
    const QString previa = _datos.cantidad;
    _datos = std::move(datos);
    // Has to compare with the quantity before the rebuild. If a focused field shows "2" and the
    // line goes from "2" to "3", nobody is typing and the field follows to "3"; if it holds "25",
    // that text is kept.
    const bool escribiendo = _foco && _texto != previa;
    if (_datos.cantidad != previa && !escribiendo) _texto = _datos.cantidad;
    reconciliar();
    emit cambiado();
}

// The quantity as a whole number, or none when it does not parse or has a fraction. A whole value
// held as a double still counts: 2.0 gives 2, while 0.5 leaves a remainder and gives none, which
// disables the step buttons.
std::optional<std::int64_t> ControladorLineaCarrito::cantidadEntera() const {
    Json valor;
    try {
        valor = cantidad(_datos.cantidad, OpcionesCantidad{.entero = false});
    } catch (const ErrorFormato&) {
        return std::nullopt;
    }
    if (valor.is_number_integer()) return valor.get<std::int64_t>();
    const double d = valor.get<double>();
    if (std::fmod(d, 1.0) != 0) return std::nullopt;
    return std::int64_t(d);
}

// Emits nothing, since the field already shows this text; the text is checked later, in confirmar.
void ControladorLineaCarrito::escribir(const QString& texto) { _texto = texto; }

// The notice covers `_error` without erasing it, so an earlier quantity error shows again once the
// burst is no longer refused.
std::optional<QString> ControladorLineaCarrito::error() const {
    if (_lecturaIgnorada) return textoLecturaIgnorada;
    return _error;
}

void ControladorLineaCarrito::setLecturaIgnorada(bool valor) {
    // Called after each edit of the field, so an unchanged value must not redraw the row.
    if (valor == _lecturaIgnorada) return;
    _lecturaIgnorada = valor;
    emit cambiado();
}

void ControladorLineaCarrito::enfocar(bool foco) {
    if (foco == _foco) return;
    _foco = foco;
    if (foco) return;
    // The task runs at once up to its first suspension, so by the next line confirmar has either
    // set `_error` or raised `_enCurso`, and reconciliar leaves the text alone. On a read-only row
    // it does neither, and reconciliar restores the line's quantity.
    if (_texto != _datos.cantidad) lanzar(std::nullopt);
    reconciliar();
}

// The Enter that ends a refused burst is the scanner's: it applies nothing.
void ControladorLineaCarrito::enviar() {
    if (!_lecturaIgnorada) lanzar(std::nullopt);
}

void ControladorLineaCarrito::disminuir() {
    const auto q = pasosHabilitados() ? cantidadEntera() : std::nullopt;
    // Stepping down from 1 gives 0, which removes the line; the lower bound keeps a quantity of 0
    // from turning into -1.
    if (q) lanzar(Json(std::clamp<std::int64_t>(*q - 1, 0, cantidadMaxima)));
}

void ControladorLineaCarrito::aumentar() {
    const auto q = pasosHabilitados() ? cantidadEntera() : std::nullopt;
    if (q) lanzar(Json(std::min<std::int64_t>(*q + 1, cantidadMaxima)));
}

void ControladorLineaCarrito::quitar() {
    if (quitarHabilitado()) emit quitarSolicitado();
}

void ControladorLineaCarrito::editarModificadores() {
    // Two separate conditions: a product without modifier groups has its button hidden, while a
    // missing permission to edit only disables it.
    if (modificadoresHabilitado() && _datos.conModificadores) emit modificadoresSolicitados();
}

// A given `n` skips the parsing; without one the field's text is parsed, fractions allowed, so
// "0.5" is accepted. The error and text are settled before the first suspension, and the code
// after the wait must not touch members unless `yo` is still set.
QCoro::Task<> ControladorLineaCarrito::confirmar(std::optional<Json> n) {
    if (!_datos.alCambiarCantidad) co_return;
    std::optional<Json> valor = std::move(n);
    if (!valor) {
        try {
            valor = cantidad(_texto, OpcionesCantidad{.entero = false});
        } catch (const ErrorFormato&) {
            // The check's own message is not shown; the field keeps the text.
        }
    }
    // While `_error` is set, reconciliar does not overwrite the field, so the seller can correct
    // the refused text. The error is cleared by the next quantity that passes the check.
    if (!valor) {
        _error = textoRevisar;
        emit cambiado();
        co_return;
    }
    _texto = QString::fromStdString(textoNumero(*valor));
    _error.reset();
    emit cambiado();

    // Kept here: a rebuild replaces the callback, and a quantity of 0 removes
    // the row, while the change runs.
    auto cambio = _datos.alCambiarCantidad;
    QPointer<ControladorLineaCarrito> yo(this);
    // A counter and not a flag, because changes can overlap: after two quick taps it may be 2, and
    // the first one to finish must not mark the row as idle.
    ++_enCurso;
    std::exception_ptr fallo;
    try {
        QCoro::Task<> tarea = cambio(*valor);
        co_await std::move(tarea);
    } catch (...) {
        // Held back so that the count also drops and the field is reconciled after a failure; the
        // exception is passed on afterwards.
        fallo = std::current_exception();
    }
    if (yo) {
        --_enCurso;
        reconciliar();
    }
    if (fallo) std::rethrow_exception(fallo);
}

void ControladorLineaCarrito::lanzar(std::optional<Json> n) {
    // The lambda captures nothing on purpose. Its object is gone after this statement, while
    // parameters are kept in the coroutine's own frame and remain valid after a suspension.
    [](QPointer<ControladorLineaCarrito> yo, std::optional<Json> n) -> QCoro::Task<> {
        try {
            if (!yo) co_return;
            co_await yo->confirmar(std::move(n));
        } catch (const std::exception& e) {
            // The sale screen's funnel reports its own failures; this only
            // keeps anything else from leaving the event handler.
            qWarning("Cambio de cantidad no aplicado: %s", e.what());
        } catch (...) {
            qWarning("Cambio de cantidad no aplicado");
        }
    }(QPointer<ControladorLineaCarrito>(this), std::move(n));
}

// A field that is neither being typed in nor waiting for a change, and shows
// a quantity that was never applied (a refused, dropped or failed change, or
// one typed while the row went read-only), shows the line's quantity again.
// Rejected text stays while its error is shown.
void ControladorLineaCarrito::reconciliar() {
    // Example: the line has "2", the seller applied "5" and left the field, and the change failed.
    // With `_enCurso` back at 0 and no error shown, "5" returns to "2".
    if (_enCurso > 0 || _foco || _error || _texto == _datos.cantidad) return;
    _texto = _datos.cantidad;
    emit cambiado();
}

// --- Widget ------------------------------------------------------------------

LineaCarritoPOS::LineaCarritoPOS(DatosLineaCarrito datos, ImagenProductoPOS* imagen, QWidget* parent, Reloj& reloj)
    : QWidget(parent), _proteccion(reloj) {
    setObjectName(QStringLiteral("linea-carrito"));
    _control = new ControladorLineaCarrito(std::move(datos), this);

    _imagen = imagen ? imagen : ImagenProductoPOS::vacia(ImagenProductoPOS::ladoPorDefecto);
    // Makes the row the owner of the thumbnail, including one the caller built.
    _imagen->setParent(this);

    _etiqueta = etiquetaPlana(QString(), RolTexto::TituloMedio, this);
    _etiqueta->setObjectName(QStringLiteral("etiqueta-linea"));
    _etiqueta->setWordWrap(true);
    // Must be 1 and not 0: Qt treats 0 as no minimum and falls back to the label's size hint,
    // which would keep a narrow row from shrinking.
    _etiqueta->setMinimumWidth(1);

    _editor = new QWidget(this);
    _editor->setObjectName(QStringLiteral("editor-cantidad"));
    auto* editor = new QHBoxLayout(_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(0);
    _disminuir = botonIcono(IconoPOS::Menos, QStringLiteral("Disminuir cantidad"),
                            QStringLiteral("disminuir-cantidad"), _editor);
    _disminuir->setMinimumSize(32, 44);
    _campo = new CampoTextoPOS(_editor);
    _campo->setObjectName(QStringLiteral("cantidad-carrito"));
    _campo->setAccessibleName(QStringLiteral("Cantidad"));
    _campo->setAlignment(Qt::AlignCenter);
    _campo->setFont(cifrasPOS(_campo));
    _campo->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Compact: the theme's padding would leave no room for the figures.
    _campo->setStyleSheet(QStringLiteral("QLineEdit { padding: 8px 2px; } QLineEdit:focus { padding: 7px 1px; }"));
    // A scan never becomes a quantity: the field refuses scanner-fast digits as the amount fields do.
    _campo->setFiltro([this](const ValorEdicion& previo, const ValorEdicion& nuevo) {
        return _proteccion.filtrar(previo, nuevo, _campo->instanteTecla(), _campo->teclaRepetida());
    });
    // Lets eventFilter see the field's focus changes and taps before the field handles them.
    _campo->installEventFilter(this);
    _aumentar = botonIcono(IconoPOS::Mas, QStringLiteral("Aumentar cantidad"), QStringLiteral("aumentar-cantidad"),
                           _editor);
    _aumentar->setMinimumSize(32, 44);
    editor->addWidget(_disminuir);
    editor->addWidget(_campo);
    editor->addWidget(_aumentar);

    _grupo = new QWidget(this);
    _grupo->setObjectName(QStringLiteral("grupo-importe"));
    auto* grupo = new QHBoxLayout(_grupo);
    grupo->setContentsMargins(0, 0, 0, 0);
    grupo->setSpacing(0);
    _importe = new QLabel(_grupo);
    _importe->setObjectName(QStringLiteral("importe-linea"));
    _importe->setTextFormat(Qt::PlainText);
    _importe->setFont(cifrasPOS(_importe));
    _importe->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _importe->setMinimumWidth(1);
    // Every row keeps the slot, so the amounts of all rows line up.
    _ranura = new QWidget(_grupo);
    _ranura->setFixedWidth(36);
    auto* ranura = new QHBoxLayout(_ranura);
    ranura->setContentsMargins(0, 0, 0, 0);
    _modificadores = botonIcono(IconoPOS::Deslizadores, QStringLiteral("Editar modificadores"),
                                QStringLiteral("editar-modificadores"), _ranura);
    _modificadores->setFixedSize(36, 40);
    ranura->addWidget(_modificadores);
    _quitar = botonIcono(IconoPOS::Borrar, QStringLiteral("Quitar del carrito"), QStringLiteral("quitar-linea"),
                         _grupo);
    _quitar->setFixedSize(36, 40);
    grupo->addWidget(_importe, 1);
    grupo->addSpacing(8);
    grupo->addWidget(_ranura);
    grupo->addWidget(_quitar);

    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("error-linea"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setFont(fuentePOS(RolTexto::CuerpoPequeno));
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colores::error).name()));
    _error->hide();

    connect(_disminuir, &QToolButton::clicked, _control, &ControladorLineaCarrito::disminuir);
    connect(_aumentar, &QToolButton::clicked, _control, &ControladorLineaCarrito::aumentar);
    connect(_modificadores, &QToolButton::clicked, _control, &ControladorLineaCarrito::editarModificadores);
    connect(_quitar, &QToolButton::clicked, _control, &ControladorLineaCarrito::quitar);
    // Connected after the field's own filter: the text it kept, not the one
    // typed, and whether it refused a burst (told here, not from inside the
    // filter, so the row is redrawn only once the field holds what it keeps).
    connect(_campo, &QLineEdit::textEdited, _control, [this] {
        // The text goes first. The next call can emit cambiado, and sincronizar would then write
        // the controller's older text back over what the field now holds.
        _control->escribir(_campo->text());
        _control->setLecturaIgnorada(_proteccion.bloqueado());
    });
    connect(_campo, &QLineEdit::returnPressed, _control, &ControladorLineaCarrito::enviar);
    connect(_control, &ControladorLineaCarrito::cambiado, this, &LineaCarritoPOS::sincronizar);

    // The width is provisional here, before the row is placed; resizeEvent picks the right
    // arrangement later. The widgets must already exist for both calls.
    disponer(disposicionLinea(width(), escalaTexto()));
    sincronizar();
}

void LineaCarritoPOS::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const auto nueva = disposicionLinea(width(), escalaTexto());
    if (nueva != _disposicion) disponer(nueva);
}

bool LineaCarritoPOS::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == _campo) {
        switch (evento->type()) {
        case QEvent::FocusIn: _control->enfocar(true); break;
        case QEvent::FocusOut: {
            // Switching windows or opening a popup leaves the field focused in its window.
            const auto razon = static_cast<QFocusEvent*>(evento)->reason();
            // Losing focus applies the typed text, so a half-typed quantity must survive a change
            // of window.
            if (razon != Qt::ActiveWindowFocusReason && razon != Qt::PopupFocusReason) _control->enfocar(false);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A tap selects the whole quantity, ready to be typed over.
            if (static_cast<QMouseEvent*>(evento)->button() == Qt::LeftButton) {
                _campo->setFocus(Qt::MouseFocusReason);
                _campo->selectAll();
                // Consumes the press; otherwise the line edit would place its cursor and drop the
                // selection just made.
                return true;
            }
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(objeto, evento);
}

// The widgets stay children of the row; only the layout around them is
// replaced, so nothing is re-parented or hidden and the focus stays put.
void LineaCarritoPOS::disponer(DisposicionLinea disposicion) {
    _disposicion = disposicion;
    // A widget accepts a new layout only once the old one is gone. Deleting a layout leaves the
    // widgets it arranged alive.
    delete layout();
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 6, 0, 6);
    columna->setSpacing(4);
    auto* cabeza = new QHBoxLayout;
    columna->addLayout(cabeza);
    cabeza->setSpacing(0);
    cabeza->addWidget(_imagen, 0, Qt::AlignVCenter);
    cabeza->addSpacing(8);
    cabeza->addWidget(_etiqueta, 1);
    // Undoes the fixed width set by the one-line arrangement, which would otherwise persist in the
    // other two.
    _grupo->setMinimumWidth(0);
    _grupo->setMaximumWidth(QWIDGETSIZE_MAX);
    switch (disposicion) {
    case DisposicionLinea::UnaLinea:
        cabeza->addSpacing(8);
        cabeza->addWidget(_editor, 0, Qt::AlignVCenter);
        cabeza->addSpacing(12);
        _grupo->setFixedWidth(escalado(anchoCajaImporte));
        cabeza->addWidget(_grupo, 0, Qt::AlignVCenter);
        break;
    case DisposicionLinea::DosLineas: {
        auto* segunda = new QHBoxLayout;
        columna->addLayout(segunda);
        segunda->setSpacing(0);
        segunda->addWidget(_editor);
        segunda->addSpacing(4);
        segunda->addWidget(_grupo, 1);
        break;
    }
    case DisposicionLinea::Apilada:
        columna->addWidget(_editor, 0, Qt::AlignLeft);
        columna->addWidget(_grupo, 0, Qt::AlignRight);
        break;
    }
    // Present in every arrangement; a hidden label takes no room, so rows without an error stay
    // compact.
    columna->addWidget(_error);
    // Places the widgets now instead of waiting for the event loop.
    columna->activate();
}

void LineaCarritoPOS::sincronizar() {
    // Disabling the focused field moves the focus, which may change the
    // controller again from inside this function.
    if (_sincronizando) {
        _otraVez = true;
        return;
    }
    _sincronizando = true;
    do {
        _otraVez = false;
        const auto& d = _control->datos();
        _etiqueta->setText(d.etiqueta);
        _importe->setText(d.importe);
        // Setting equal text would still move the cursor and clear the selection while the seller
        // types. setText does not emit textEdited, so nothing flows back into the controller.
        if (_campo->text() != _control->texto()) _campo->setText(_control->texto());
        // Reapplied on each pass, because the text scale may have changed since the last one.
        _campo->setFixedWidth(escalado(anchoCampo));
        if (_disposicion == DisposicionLinea::UnaLinea) _grupo->setFixedWidth(escalado(anchoCajaImporte));
        const auto& error = _control->error();
        _campo->setError(error.has_value());
        _error->setText(error.value_or(QString()));
        _error->setVisible(error.has_value());
        _modificadores->setVisible(d.conModificadores);
        _modificadores->setEnabled(_control->modificadoresHabilitado());
        _quitar->setEnabled(_control->quitarHabilitado());
        _disminuir->setEnabled(_control->pasosHabilitados());
        _aumentar->setEnabled(_control->pasosHabilitados());
        // If the row turns read-only with "5" typed over "2", disabling the field takes its focus,
        // enfocar restores "2" and emits cambiado. That nested call only sets `_otraVez`, and the
        // next pass shows the "2".
        _campo->setEnabled(_control->campoHabilitado());
    } while (_otraVez);
    _sincronizando = false;
    // A new text scale moves the breakpoints without any resize event, so the arrangement is
    // checked here as well.
    const auto disposicion = disposicionLinea(width(), escalaTexto());
    if (disposicion != _disposicion) disponer(disposicion);
}

}  // namespace quindora
