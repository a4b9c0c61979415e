/*
 * Keeps a stack of layers over one root widget, the newest on top. Opening wraps the content in a
 * layer, remembers the focus chain and pushes a route. Closing goes through RutaPOS::terminar,
 * which stores the result, has the navigator drop the layer and hand the focus back, and then
 * queues the waiting coroutines. The layer handles Tab, Enter and taps within itself, while the
 * navigator watches the application's focus and pulls it back when it lands beneath the top layer.
 * _moviendoFoco marks the navigator's own focus moves so that this watch lets them pass.
 */
#include "navegador_pos.h"

#include "diseno_pos.h"
#include "diseno_pos_modal.h"
#include "lector/lector_venta.h"
#include "nucleo/errores.h"
#include "seguimiento_enter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>

namespace quindora {
namespace {

// One route's layer: covers the root, keeps Tab cycling inside itself.
class CapaPOS : public QWidget {
public:
    CapaPOS(QWidget* raiz, RutaPOS::Tipo tipo, bool cerrarAlTocarFuera)
        : QWidget(raiz), _tipo(tipo), _cerrarAlTocarFuera(cerrarAlTocarFuera) {
        setObjectName(tipo == RutaPOS::Tipo::Modal ? QStringLiteral("barrera-pos") : QStringLiteral("pagina-pos"));
        // NoFocus keeps the layer out of Tab and click focus, yet an explicit setFocus still works
        // on it; abrir, quitar and atraparFoco rely on that when no control inside can take the
        // focus.
        setFocusPolicy(Qt::NoFocus);
    }

    void fijarContenido(QWidget* contenido, RutaPOS* ruta) {
        _contenido = contenido;
        _ruta = ruta;
        contenido->setParent(this);
        contenido->show();
    }

    // A page fills the layer. A ModalPOS must learn the window size before it is asked for its
    // preferred size; other content is placed by its sizeHint.
    void disponer() {
        if (!_contenido) return;
        if (_tipo == RutaPOS::Tipo::Pagina) {
            _contenido->setGeometry(rect());
            return;
        }
        QSize preferido = _contenido->sizeHint();
        if (auto* modal = qobject_cast<ModalPOS*>(_contenido.data())) {
            modal->setTamanoVentana(size());
            preferido = modal->tamanoPreferido();
        }
        _contenido->setGeometry(NavegadorPOS::geometriaModal(size(), preferido));
    }

protected:
    void resizeEvent(QResizeEvent*) override { disponer(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (_tipo == RutaPOS::Tipo::Pagina) {
            p.fillRect(rect(), QColor(colores::fondoPantalla));
            return;
        }
        p.fillRect(rect(), QColor::fromRgba(colores::barrera));
        if (!_contenido) return;
        // A soft shadow under the dialog stands in for elevation 12.
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF marco = _contenido->geometry();
        // Six translucent rounded rectangles, widest first, overlap so the shadow darkens towards
        // the dialog. It reaches further down than up: at i = 12 it extends 6 to each side, 3
        // above and 9 below.
        for (int i = 12; i >= 1; i -= 2) {
            QColor s = QColor::fromRgba(colores::sombra);
            s.setAlphaF(s.alphaF() * 0.18);
            p.setPen(Qt::NoPen);
            p.setBrush(s);
            p.drawRoundedRect(marco.adjusted(-i * 0.5, -i * 0.25, i * 0.5, i * 0.75), 12 + i * 0.5, 12 + i * 0.5);
        }
    }

    void mousePressEvent(QMouseEvent* e) override {
        // Accepting the press stops it here, so it does not travel on to the root below the layer.
        e->accept();
        if (_tipo == RutaPOS::Tipo::Modal && _cerrarAlTocarFuera && _ruta && _contenido &&
            !_contenido->geometry().contains(e->position().toPoint()))
            _ruta->cerrar();
    }

    // Enter that nothing inside took presses the focused button of a dialog
    // (push buttons take it themselves; option buttons, check boxes and
    // tool buttons only know Space). A frame with its own Enter action has
    // already taken it.
    void keyPressEvent(QKeyEvent* e) override {
        const auto modificadores = e->modifiers() & ~Qt::KeypadModifier;
        auto* boton = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // Repeats of a held key are left out, so one press gives at most one click.
        if (_tipo == RutaPOS::Tipo::Modal && LectorVenta::esEnter(e->key()) && !e->isAutoRepeat() &&
            !(modificadores & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier)) &&
            boton && isAncestorOf(boton) && boton->isEnabled() && boton->isVisible()) {
            e->accept();
            boton->click();
            return;
        }
        QWidget::keyPressEvent(e);
    }

    // Collects the visible, enabled Tab stops of this layer in focus-chain order and steps through
    // them with wrap-around: with three stops, going back from index 0 gives (0 - 1 + 3) % 3 = 2.
    // When the focus is on none of them, it enters at the first or, going back, at the last. It
    // returns true even with no stops, since false would let Qt look for one outside the layer.
    bool focusNextPrevChild(bool siguiente) override {
        QList<QWidget*> lista;
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
            if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                lista << w;
        if (lista.isEmpty()) return true;
        const int actual = int(lista.indexOf(QApplication::focusWidget()));
        int destino;
        if (actual < 0)
            destino = siguiente ? 0 : int(lista.size()) - 1;
        else
            destino = (actual + (siguiente ? 1 : -1) + int(lista.size())) % int(lista.size());
        lista[destino]->setFocus(siguiente ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    RutaPOS::Tipo _tipo;
    bool _cerrarAlTocarFuera;
    QPointer<QWidget> _contenido;
    QPointer<RutaPOS> _ruta;
};

}  // namespace

RutaPOS::RutaPOS(NavegadorPOS* navegador, Tipo tipo, QWidget* contenido, QWidget* capa)
    : QObject(navegador), _navegador(navegador), _tipo(tipo), _contenido(contenido), _capa(capa) {}

void RutaPOS::cerrar() { terminar(std::nullopt); }
void RutaPOS::cerrarCon(std::any valor) { terminar(std::move(valor)); }

void RutaPOS::terminar(std::optional<std::any> valor) {
    if (_estado->cerrada) return;
    // Set before anything else runs, so a second close, even one made from a handler triggered
    // below, does nothing and the first result stands.
    _estado->cerrada = true;
    _estado->resultado = std::move(valor);
    if (_navegador) _navegador->quitar(this);
    // Awaiting code resumes from the event loop, never inside the click or
    // key handler that closed the route (that handler's widgets are going away).
    for (auto h : std::exchange(_estado->esperando, {}))
        QMetaObject::invokeMethod(qApp, [h] { h.resume(); }, Qt::QueuedConnection);
    emit cerrada();
    deleteLater();
}

// ---------------------------------------------------------------------------

NavegadorPOS::NavegadorPOS(QWidget* raiz) : QObject(raiz), _raiz(raiz) {
    setObjectName(QStringLiteral("navegador-pos"));
    raiz->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &NavegadorPOS::atraparFoco);
}

NavegadorPOS::~NavegadorPOS() {
    // Whoever still waits gets no result.
    for (auto* r : std::vector<RutaPOS*>(_rutas.rbegin(), _rutas.rend())) {
        // Without its navigator the route skips quitar, so no focus is moved and no cambio is
        // emitted during destruction.
        r->_navegador = nullptr;
        r->cerrar();
    }
}

NavegadorPOS* NavegadorPOS::de(const QWidget* w) {
    // Looking at direct children only, level by level upwards, finds the navigator of the nearest
    // root around w rather than one nested elsewhere.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* n = p->findChild<NavegadorPOS*>(QString(), Qt::FindDirectChildrenOnly)) return n;
    return nullptr;
}

NavegadorPOS* NavegadorPOS::paraDialogo(const QWidget* w) {
    auto* navegador = de(w);
    if (!navegador) throw ErrorEstado(QStringLiteral("No hay dónde mostrar el diálogo."));
    return navegador;
}

RutaPOS* abrirMarcoModal(const QWidget* contexto, ModalPOS::Config marco) {
    return NavegadorPOS::paraDialogo(contexto)->abrirModal(new ModalPOS(std::move(marco)), false);
}

// Shrinks the frame to leave the insets free and centres it. A root of 800 x 600 with a preferred
// 900 x 400 gives 776 x 400 at (12, 100). A root smaller than its insets gives size 0, never a
// negative one.
QRect NavegadorPOS::geometriaModal(QSize raiz, QSize preferido) {
    const int ancho = std::max(0, std::min(preferido.width(), raiz.width() - 2 * insetHorizontal));
    const int alto = std::max(0, std::min(preferido.height(), raiz.height() - 2 * insetVertical));
    return {(raiz.width() - ancho) / 2, (raiz.height() - alto) / 2, ancho, alto};
}

SeguimientoEnter& NavegadorPOS::seguirEnter(Reloj& reloj) {
    // Clocks are matched by address, so two distinct clock objects get separate watches. The
    // vector holds pointers, so a returned reference stays valid as it grows.
    for (auto* s : _enter)
        if (&s->reloj() == &reloj) return *s;
    _enter.push_back(new SeguimientoEnter(reloj, this));
    return *_enter.back();
}

RutaPOS* NavegadorPOS::abrirPagina(QWidget* pagina) { return abrir(RutaPOS::Tipo::Pagina, pagina, false); }

RutaPOS* NavegadorPOS::abrirModal(QWidget* marco, bool cerrarAlTocarFuera) {
    return abrir(RutaPOS::Tipo::Modal, marco, cerrarAlTocarFuera);
}

RutaPOS* NavegadorPOS::abrir(RutaPOS::Tipo tipo, QWidget* widget, bool cerrarAlTocarFuera) {
    auto* capa = new CapaPOS(_raiz, tipo, cerrarAlTocarFuera);
    auto* ruta = new RutaPOS(this, tipo, widget, capa);
    // Recorded before the content is reparented and shown, since either can move the focus.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) ruta->_focoPrevio.emplace_back(w);
    capa->fijarContenido(widget, ruta);
    capa->setGeometry(_raiz->rect());
    // Qt holds back the resize event of a hidden widget, so the content is placed here before the
    // first show.
    capa->disponer();
    _rutas.push_back(ruta);
    capa->raise();
    capa->show();
    QWidget* foco = QApplication::focusWidget();
    // Content that took the focus while being shown keeps it; otherwise the layer takes it away
    // from whatever lies below.
    if (!(foco && capa->isAncestorOf(foco))) {
        _moviendoFoco = true;
        capa->setFocus(Qt::OtherFocusReason);
        _moviendoFoco = false;
    }
    emit cambio();
    return ruta;
}

void NavegadorPOS::quitar(RutaPOS* ruta) {
    auto it = std::find(_rutas.begin(), _rutas.end(), ruta);
    if (it == _rutas.end()) return;
    // Removed first, so that superior() below already names the route that is left on top.
    _rutas.erase(it);
    if (ruta->_capa) {
        ruta->_capa->hide();
        ruta->_capa->deleteLater();
    }
    // What held the focus may have been rebuilt or hidden meanwhile; Qt would
    // then give the focus to the first control of the window.
    QWidget* destino = nullptr;
    // Nearest first. The widget that had the focus is accepted even with a NoFocus policy, because
    // it could have been a layer; its ancestors must accept focus themselves.
    for (const auto& w : ruta->_focoPrevio)
        if (w && w->isVisible() && w->isEnabled() &&
            (w == ruta->_focoPrevio.front() || w->focusPolicy() != Qt::NoFocus)) {
            destino = w;
            break;
        }
    RutaPOS* arriba = superior();
    // A remembered widget outside the layer now on top is replaced by that layer, so closing a
    // lower route does not send the focus beneath an open one.
    if (destino && arriba && !(arriba->_capa && arriba->_capa->isAncestorOf(destino))) destino = arriba->_capa;
    if (!destino && arriba) destino = arriba->_capa;
    if (destino) {
        _moviendoFoco = true;
        destino->setFocus(Qt::OtherFocusReason);
        _moviendoFoco = false;
    }
    emit cambio();
}

RutaPOS* NavegadorPOS::superior() const { return _rutas.empty() ? nullptr : _rutas.back(); }

RutaPOS* NavegadorPOS::rutaDe(const QWidget* w) const {
    for (auto it = _rutas.rbegin(); it != _rutas.rend(); ++it)
        if ((*it)->_capa && (w == (*it)->_capa || (*it)->_capa->isAncestorOf(w))) return *it;
    return nullptr;
}

// In the shell with nothing open both sides are null, which makes the answer true.
bool NavegadorPOS::esSuperior(const QWidget* w) const {
    if (!w) return false;
    return rutaDe(w) == superior();
}

// Each close takes its route off the stack, so the loop advances; a route opened by a close
// handler meanwhile is closed as well.
void NavegadorPOS::cerrarTodo() {
    while (auto* r = superior()) r->cerrar();
}

void NavegadorPOS::ajustar() {
    for (auto* r : _rutas)
        if (r->_capa) r->_capa->setGeometry(_raiz->rect());
}

bool NavegadorPOS::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == _raiz && evento->type() == QEvent::Resize) ajustar();
    // The event is only observed, so the root still handles its own resize.
    return false;
}

void NavegadorPOS::atraparFoco(QWidget* anterior, QWidget* actual) {
    // A null actual means that no widget of the application has the focus now, so there is nothing
    // to bring back.
    if (_moviendoFoco || !actual || !_raiz || _rutas.empty()) return;
    if (actual->window() != _raiz->window()) return;
    QWidget* capa = superior()->_capa;
    if (!capa || actual == capa || capa->isAncestorOf(actual)) return;
    // Focus went below the topmost route: bring it back.
    _moviendoFoco = true;
    if (anterior && capa->isAncestorOf(anterior))
        anterior->setFocus(Qt::OtherFocusReason);
    else
        capa->setFocus(Qt::OtherFocusReason);
    _moviendoFoco = false;
}

}  // namespace quindora
