#include "diseno_pos_campo.h"

#include "nucleo/tiempos.h"
#include "lector/lector_venta.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <utility>

namespace quindora {
namespace {

// A whole number written plainly ("0", "20000") with "." every three digits;
// any other text (empty, a fraction, leading zeros, a sign) as it is.
QString agruparMiles(const QString& texto) {
    if (texto.isEmpty() || (texto.size() > 1 && texto.front() == QLatin1Char('0'))) return texto;
    for (QChar c : texto)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return texto;
    QString agrupado;
    const qsizetype largo = texto.size();
    for (qsizetype i = 0; i < largo; ++i) {
        if (i > 0 && (largo - i) % 3 == 0) agrupado.append(QLatin1Char('.'));
        agrupado.append(texto.at(i));
    }
    return agrupado;
}

}  // namespace

ProteccionImporte::ProteccionImporte(Reloj& reloj) : _reloj(reloj) {}
ProteccionImporte::~ProteccionImporte() = default;

void ProteccionImporte::reiniciar() {
    _ultimo.reset();
    _valorPrevio.reset();
    _cuenta = 0;
    _bloqueado = false;
}

ValorEdicion ProteccionImporte::filtrar(const ValorEdicion& previo, const ValorEdicion& nuevo, quint64 instante,
                                       bool repetida) {
    if (nuevo.componiendo) return nuevo;
    // Taken as a person's key; the next digit starts a run of its own.
    if (repetida) {
        const bool estaba = _bloqueado;
        reiniciar();
        if (estaba && alCambiar) alCambiar();
        return nuevo;
    }
    // One digit typed at the cursor or over the selection; over a selection
    // that held that very digit the text stays the same, but it was a key.
    const int inicio = previo.inicioSeleccion, fin = previo.finSeleccion;
    bool unDigito = false;
    if (inicio >= 0 && fin >= inicio && fin <= previo.texto.size() &&
        nuevo.texto.size() == previo.texto.size() - (fin - inicio) + 1 && inicio < nuevo.texto.size() &&
        LectorVenta::esDigito(QString(nuevo.texto.at(inicio)))) {
        unDigito = QString(nuevo.texto).remove(inicio, 1) == QString(previo.texto).remove(inicio, fin - inicio);
    }
    if (nuevo.texto == previo.texto && !unDigito) return nuevo;

    const LectorVenta::Momento ahora{instante, _reloj.monotono()};
    const bool seguida = _ultimo && LectorVenta::lapso(*_ultimo, ahora) < tiempos::rafagaImporte;
    if (_bloqueado && seguida) {
        _ultimo = ahora;
        return *_valorPrevio;
    }

    if (!seguida || !unDigito) {
        const bool estaba = _bloqueado;
        reiniciar();
        if (estaba && alCambiar) alCambiar();
    }
    if (!unDigito) return nuevo;

    if (!_valorPrevio) _valorPrevio = previo;
    ++_cuenta;
    _ultimo = ahora;
    if (_cuenta < LectorVenta::rafagaMinima) return nuevo;
    const bool estaba = _bloqueado;
    _bloqueado = true;
    if (!estaba && alCambiar) alCambiar();
    return *_valorPrevio;
}

// ---------------------------------------------------------------------------

CampoTextoPOS::CampoTextoPOS(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, &CampoTextoPOS::alEditar);
    connect(this, &QLineEdit::textChanged, this, &CampoTextoPOS::alCambiarTexto);
    setMinimumHeight(48);
}

void CampoTextoPOS::setAgruparMiles(bool valor) {
    if (_agruparMiles == valor) return;
    if (!valor) mostrarCrudo();
    _agruparMiles = valor;
    mostrarAgrupado();
}

void CampoTextoPOS::mostrarAgrupado() {
    if (!_agruparMiles || _crudo || hasFocus()) return;
    const QString crudo = text();
    const QString agrupado = agruparMiles(crudo);
    if (agrupado == crudo) return;
    _cambiandoVista = true;
    // The separators must not cut a value that fills the field's length.
    if (maxLength() < agrupado.size()) {
        _largoCrudo = maxLength();
        setMaxLength(int(agrupado.size()));
    }
    _crudo = crudo;
    setText(agrupado);
    _cambiandoVista = false;
}

void CampoTextoPOS::mostrarCrudo() {
    if (!_crudo) return;
    _cambiandoVista = true;
    const QString crudo = *std::exchange(_crudo, std::nullopt);
    setText(crudo);
    if (_largoCrudo) setMaxLength(*std::exchange(_largoCrudo, std::nullopt));
    _cambiandoVista = false;
}

void CampoTextoPOS::alCambiarTexto() {
    // Changes made while an input event is handled are the seller's, typed
    // into the digits as they are; only a value the program sets is regrouped.
    if (_cambiandoVista || _profundidad > 0 || !_agruparMiles) return;
    if (_crudo) {
        _cambiandoVista = true;
        _crudo.reset();
        if (_largoCrudo) setMaxLength(*std::exchange(_largoCrudo, std::nullopt));
        _cambiandoVista = false;
    }
    mostrarAgrupado();
}

void CampoTextoPOS::focusInEvent(QFocusEvent* e) {
    mostrarCrudo();
    QLineEdit::focusInEvent(e);
    // Tab, Backtab and shortcuts already select in QLineEdit; a click places the cursor.
    if (_seleccionarAlEnfocar && e->reason() == Qt::OtherFocusReason && !text().isEmpty() && !hasSelectedText())
        selectAll();
}

void CampoTextoPOS::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Another window or a popup taking the focus leaves the field being edited.
    if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) mostrarAgrupado();
}

ValorEdicion valorEdicion(const QLineEdit& campo) {
    ValorEdicion v;
    v.texto = campo.text();
    if (campo.hasSelectedText()) {
        v.inicioSeleccion = campo.selectionStart();
        v.finSeleccion = campo.selectionEnd();
    } else {
        v.inicioSeleccion = v.finSeleccion = campo.cursorPosition();
    }
    return v;
}

ValorEdicion CampoTextoPOS::valor() const {
    ValorEdicion v = valorEdicion(*this);
    v.componiendo = _componiendo;
    return v;
}

void CampoTextoPOS::setPrefijo(const QString& prefijo) {
    _prefijo = prefijo;
    setTextMargins(fontMetrics().horizontalAdvance(prefijo), 0, 0, 0);
    update();
}

void CampoTextoPOS::setError(bool error) {
    if (property("error").toBool() == error) return;
    setProperty("error", error);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

bool CampoTextoPOS::event(QEvent* e) {
    // Whatever edit this event makes, the filter compares against the value before it.
    if (_profundidad == 0) {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: mostrarCrudo(); break;  // edits apply to the digits as typed
        default: break;
        }
        if (e->type() == QEvent::InputMethod)
            _componiendo = !static_cast<QInputMethodEvent*>(e)->preeditString().isEmpty();
        const bool tecla = e->type() == QEvent::KeyPress;
        _instanteTecla = tecla ? static_cast<QKeyEvent*>(e)->timestamp() : 0;
        _teclaRepetida = tecla && static_cast<QKeyEvent*>(e)->isAutoRepeat();
        _previo = valor();
    }
    ++_profundidad;
    const bool r = QLineEdit::event(e);
    --_profundidad;
    // An edit made once the key is handled (a paste, a program's change) was
    // not made by it.
    if (_profundidad == 0) {
        _instanteTecla = 0;
        _teclaRepetida = false;
    }
    return r;
}

void CampoTextoPOS::alEditar(const QString&) {
    if (!_filtro || _aplicando) return;
    const ValorEdicion nuevo = valor();
    const ValorEdicion r = _filtro(_previo, nuevo);
    if (r.texto != nuevo.texto) {
        _aplicando = true;
        setText(r.texto);
        if (r.inicioSeleccion >= 0 && r.finSeleccion > r.inicioSeleccion)
            setSelection(r.inicioSeleccion, r.finSeleccion - r.inicioSeleccion);
        else if (r.finSeleccion >= 0)
            setCursorPosition(std::min<int>(r.finSeleccion, r.texto.size()));
        _aplicando = false;
    }
    _previo = valor();
}

void CampoTextoPOS::paintEvent(QPaintEvent* e) {
    QLineEdit::paintEvent(e);
    if (_prefijo.isEmpty()) return;
    QStyleOptionFrame opcion;
    initStyleOption(&opcion);
    const QRect zona = style()->subElementRect(QStyle::SE_LineEditContents, &opcion, this);
    QPainter p(this);
    p.setPen(palette().color(QPalette::Text));
    p.setFont(font());
    p.drawText(QRect(zona.left(), zona.top(), fontMetrics().horizontalAdvance(_prefijo) + 1, zona.height()),
               Qt::AlignLeft | Qt::AlignVCenter, _prefijo);
}

// ---------------------------------------------------------------------------

void RespaldoRafaga::guardar(bool nueva) {
    if (nueva) _campos.clear();
    auto* campo = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!campo || campo->isReadOnly()) return;
    for (const Campo& c : _campos)
        if (c.campo == campo) return;
    _campos.push_back({campo, valorEdicion(*campo), campo->cursorPosition()});
}

// Kept after it: a run ended early by a busy moment may prove to have gone on.
void RespaldoRafaga::devolver() {
    for (const Campo& c : _campos) {
        const QPointer<QLineEdit> campo = c.campo;
        if (!campo) continue;
        // An amount field's protection has already put its text back, and
        // refuses any edit while its block lasts.
        if (campo->text() != c.valor.texto) {
            campo->selectAll();
            campo->insert(c.valor.texto);
        }
        if (!campo) continue;  // whoever heard the edit may have closed it
        const int inicio = c.valor.inicioSeleccion, fin = c.valor.finSeleccion;
        if (fin == inicio)
            campo->setCursorPosition(fin);
        else if (c.cursor == inicio)
            campo->setSelection(fin, inicio - fin);
        else
            campo->setSelection(inicio, fin - inicio);
    }
}

// ---------------------------------------------------------------------------

CampoProtegidoPOS::CampoProtegidoPOS(Constructor construir, QWidget* parent, Reloj& reloj)
    : QWidget(parent), _proteccion(reloj) {
    // This reader never delivers: it only swallows F12-prefixed reads whole.
    _lector = std::make_unique<LectorVenta>([] { return false; }, [] { return true; }, [](const QString&) {}, reloj);
    _filtro = new FiltroTeclasLector(*_lector, this);
    _proteccion.alCambiar = [this] { emit proteccionCambiada(); };
    _campo = construir(_proteccion);
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->addWidget(_campo);
    setFocusProxy(_campo);
    QList<QWidget*> receptores{_campo};
    receptores += _campo->findChildren<QWidget*>();
    for (QWidget* w : receptores)
        if (w->focusPolicy() != Qt::NoFocus) w->installEventFilter(_filtro);
}

CampoProtegidoPOS::~CampoProtegidoPOS() {
    // The field outlives these members for a moment (children go last).
    delete _filtro;
    _proteccion.alCambiar = nullptr;
    _proteccion.reiniciar();
    _lector->reiniciar();
}

}  // namespace quindora
