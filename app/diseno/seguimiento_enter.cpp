#include "seguimiento_enter.h"

#include "lector/lector_venta.h"
#include "nucleo/tiempos.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace quindora {

SeguimientoEnter::SeguimientoEnter(Reloj& reloj, QObject* parent) : QObject(parent), _reloj(reloj) {
    // Seen before the focused control, whoever takes the key afterwards.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

SeguimientoEnter::~SeguimientoEnter() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void SeguimientoEnter::contar(const QKeyEvent& evento) {
    if (!LectorVenta::esEnter(evento.key())) return;
    Tecla& t = tecla(evento.key());
    // A busy moment that delivers a held key's release and press far apart
    // on the clock did not part them: the keys' own times tell.
    const LectorVenta::Momento ahora{evento.timestamp(), _reloj.monotono()};
    if (evento.type() == QEvent::KeyRelease) {
        // A marked release comes with the next repeat: the key stays down.
        if (evento.isAutoRepeat()) return;
        t.abajo = false;
        t.soltada = ahora;
        return;
    }
    if (evento.type() != QEvent::KeyPress) return;
    bool sigue;
    if (evento.isAutoRepeat())
        sigue = true;
    else if (t.abajo)
        // Pressed again without a release: the same press seen again, or a
        // repeat; long after, a release that never reached us.
        sigue = t.presion && LectorVenta::lapso(*t.presion, ahora) < tiempos::teclaSuelta;
    else
        sigue = t.soltada && LectorVenta::lapso(*t.soltada, ahora) < tiempos::teclaSuelta;
    if (!sigue) t.inicio = ahora.reloj;
    t.abajo = true;
    t.presion = ahora;
}

Milisegundos SeguimientoEnter::inicio(const QKeyEvent& evento) {
    contar(evento);
    return tecla(evento.key()).inicio.value_or(Milisegundos::min());
}

bool SeguimientoEnter::eventFilter(QObject*, QEvent* evento) {
    if (evento->type() == QEvent::KeyPress || evento->type() == QEvent::KeyRelease)
        contar(*static_cast<QKeyEvent*>(evento));
    return false;
}

}  // namespace quindora
