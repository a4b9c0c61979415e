/*
 * Lays one text notice over the bottom of its parent widget and hides it when a timer fires.
 * Showing a notice sets the text, places the widget, raises it and arms the timer, in that order;
 * an event filter on the parent places it again when the parent is resized. The parent must not be
 * null.
 */
#include "avisos_pos.h"

#include <QEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace quindora {

AvisosPOS::AvisosPOS(QWidget* padre, Reloj& reloj) : QWidget(padre), _reloj(reloj), _texto(new QLabel(this)) {
    setObjectName(QStringLiteral("avisosPOS"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _texto->setTextFormat(Qt::PlainText);
    _texto->setWordWrap(true);
    _texto->setObjectName(QStringLiteral("avisoPOS"));
    _texto->setStyleSheet(QStringLiteral(
        "#avisoPOS { background: #1f2933; color: white; border-radius: 6px; padding: 10px 16px; }"));
    auto* disposicion = new QVBoxLayout(this);
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->addWidget(_texto);
    hide();
    padre->installEventFilter(this);
}

void AvisosPOS::mostrar(const QString& texto, Milisegundos duracion) {
    _texto->setText(texto);
    colocar();
    show();
    raise();
    // The timer handle is held here, so each new notice replaces the handle of the one before.
    _ocultar = _reloj.programar(duracion, [this] { hide(); });
}

AvisosPOS* AvisosPOS::de(const QWidget* vista) {
    for (const QWidget* w = vista; w; w = w->parentWidget())
        if (auto* avisos = w->findChild<AvisosPOS*>(QString(), Qt::FindDirectChildrenOnly)) return avisos;
    return nullptr;
}

QString AvisosPOS::textoVisible() const { return isVisible() ? _texto->text() : QString(); }

// Centred, 16 px above the parent's lower edge. A parent 1000 px wide gives 560 px at x = 220; one
// of 400 px gives 368 px at x = 16.
void AvisosPOS::colocar() {
    auto* padre = parentWidget();
    const int ancho = std::min(560, padre->width() - 32);
    _texto->setMaximumWidth(ancho);
    adjustSize();
    const int alto = _texto->heightForWidth(ancho) > 0 ? _texto->heightForWidth(ancho) + 20 : sizeHint().height();
    setGeometry((padre->width() - ancho) / 2, padre->height() - alto - 16, ancho, alto);
}

bool AvisosPOS::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == parentWidget() && evento->type() == QEvent::Resize && isVisible()) colocar();
    // False lets the parent still handle its own event.
    return false;
}

}  // namespace quindora
