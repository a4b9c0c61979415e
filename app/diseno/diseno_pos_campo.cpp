#include "diseno_pos_campo.h"

#include "nucleo/tiempos.h"
#include "lector/lector_venta.h"

#include <QInputMethodEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

namespace quindora {

ProteccionImporte::ProteccionImporte(Reloj& reloj) : _reloj(reloj) {}
ProteccionImporte::~ProteccionImporte() = default;

bool ProteccionImporte::pendiente() const { return _temporizador && _temporizador->activo(); }

void ProteccionImporte::reiniciar() {
    _temporizador.reset();
    _valorPrevio.reset();
    _cuenta = 0;
    _bloqueado = false;
}

ValorEdicion ProteccionImporte::filtrar(const ValorEdicion& previo, const ValorEdicion& nuevo) {
    if (nuevo.texto == previo.texto || nuevo.componiendo) return nuevo;

    auto reiniciarTemporizador = [this] { _temporizador = _reloj.programar(tiempos::rafagaImporte, [] {}); };

    if (_bloqueado && pendiente()) {
        reiniciarTemporizador();
        return *_valorPrevio;
    }

    const int inicio = previo.inicioSeleccion, fin = previo.finSeleccion;
    bool unDigito = false;
    if (inicio >= 0 && fin >= inicio && fin <= previo.texto.size() &&
        nuevo.texto.size() == previo.texto.size() - (fin - inicio) + 1 && inicio < nuevo.texto.size() &&
        LectorVenta::esDigito(QString(nuevo.texto.at(inicio)))) {
        unDigito = QString(nuevo.texto).remove(inicio, 1) == QString(previo.texto).remove(inicio, fin - inicio);
    }

    if (!pendiente() || !unDigito) {
        const bool estaba = _bloqueado;
        reiniciar();
        if (estaba && alCambiar) alCambiar();
    }
    if (!unDigito) return nuevo;

    if (!_valorPrevio) _valorPrevio = previo;
    ++_cuenta;
    reiniciarTemporizador();
    if (_cuenta < digitosRafaga) return nuevo;
    const bool estaba = _bloqueado;
    _bloqueado = true;
    if (!estaba && alCambiar) alCambiar();
    return *_valorPrevio;
}

// ---------------------------------------------------------------------------

CampoTextoPOS::CampoTextoPOS(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, &CampoTextoPOS::alEditar);
    setMinimumHeight(48);
}

ValorEdicion CampoTextoPOS::valor() const {
    ValorEdicion v;
    v.texto = text();
    if (hasSelectedText()) {
        v.inicioSeleccion = selectionStart();
        v.finSeleccion = selectionEnd();
    } else {
        v.inicioSeleccion = v.finSeleccion = cursorPosition();
    }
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
        if (e->type() == QEvent::InputMethod)
            _componiendo = !static_cast<QInputMethodEvent*>(e)->preeditString().isEmpty();
        _previo = valor();
    }
    ++_profundidad;
    const bool r = QLineEdit::event(e);
    --_profundidad;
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
