// Busy bar and notices over a screen's content, and where a notice stands
// above a dialog opened over that screen.
#include "diseno_pos.h"

#include "navegador_pos.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace quindora {
namespace {
// The notice panel: surface colour, radius 12, 1 px outline-variant border.
class AvisoPOS : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A soft shadow stands in for elevation 3.
        for (int i = 3; i >= 1; --i) {
            QColor s(colores::sombra);
            s.setAlphaF(0.06 * (4 - i));
            p.setPen(Qt::NoPen);
            p.setBrush(s);
            p.drawRoundedRect(QRectF(rect()).adjusted(3 - i, 3 - i + 1, -(3 - i), -(3 - i) + 0.0), 12, 12);
        }
        p.setPen(QPen(QColor(colores::contornoVariante), 1));
        p.setBrush(QColor(colores::superficie));
        p.drawRoundedRect(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5), 12, 12);
    }
    // Over a barrier, a tap on the notice is not a tap outside the dialog.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};
}  // namespace

EstadoPOS::EstadoPOS(QWidget* contenido, QWidget* parent) : QWidget(parent), _contenido(contenido) {
    if (_contenido) _contenido->setParent(this);
    _barra = new QProgressBar(this);
    _barra->setRange(0, 0);
    _barra->setTextVisible(false);
    _barra->setFixedHeight(2);
    _barra->setAttribute(Qt::WA_TransparentForMouseEvents);
    _barra->hide();

    _aviso = new AvisoPOS(this);
    _aviso->setObjectName(QStringLiteral("avisoEstado"));
    auto* fila = new QHBoxLayout(_aviso);
    // 3 px of the frame carry the shadow; the panel's own padding is 16/4/0/4.
    fila->setContentsMargins(3 + 16, 3 + 4, 3 + 0, 3 + 4);
    fila->setSpacing(0);
    auto* columna = new QVBoxLayout;
    columna->setSpacing(4);
    _texto = etiquetaPlana(QString(), RolTexto::CuerpoMedio, _aviso);
    _texto->setObjectName(QStringLiteral("mensajeEstado"));
    _texto->setWordWrap(true);
    _texto->setAccessibleDescription(QStringLiteral("live"));
    _desplazable = new QScrollArea(_aviso);
    _desplazable->setObjectName(QStringLiteral("textoEstadoDesplazable"));
    _desplazable->setFrameShape(QFrame::NoFrame);
    _desplazable->setWidgetResizable(true);
    _desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _desplazable->setWidget(_texto);
    columna->addWidget(_desplazable);
    fila->addLayout(columna, 1);
    _reintentar = new QPushButton(QStringLiteral("Reintentar"), _aviso);
    estiloBoton(_reintentar, EstiloBoton::Texto);
    connect(_reintentar, &QPushButton::clicked, this, [this] {
        if (_alReintentar) _alReintentar();
    });
    fila->addWidget(_reintentar, 0, Qt::AlignVCenter);
    _cerrar = new QPushButton(_aviso);
    _cerrar->setIcon(iconoPOS(IconoPOS::Cerrar, QColor(colores::sobreSuperficieVariante), 20));
    _cerrar->setIconSize(QSize(20, 20));
    _cerrar->setToolTip(QStringLiteral("Cerrar aviso"));
    _cerrar->setAccessibleName(QStringLiteral("Cerrar aviso"));
    _cerrar->setFlat(true);
    _cerrar->setFixedSize(44, 44);
    _cerrar->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"));
    connect(_cerrar, &QPushButton::clicked, this, [this] {
        if (_alCerrar) _alCerrar();
    });
    fila->addWidget(_cerrar, 0, Qt::AlignVCenter);
    _aviso->hide();
    actualizar();
}

EstadoPOS::~EstadoPOS() {
    if (_aviso && _aviso->parentWidget() != this) delete _aviso.data();
}

void EstadoPOS::setOcupado(bool ocupado) {
    _ocupado = ocupado;
    mostrarBarra();
}
bool EstadoPOS::ocupado() const { return !_barra->isHidden(); }
QString EstadoPOS::mensaje() const { return _mensaje.value_or(QString()); }
QWidget* EstadoPOS::aviso() const { return _aviso; }

void EstadoPOS::setMensaje(const std::optional<QString>& mensaje) {
    const bool cambio = _mensaje != mensaje;
    _mensaje = mensaje;
    // A new notice goes where the seller is looking: above an open dialog.
    if (cambio && _aviso) alojarAviso(_mensaje && !_mensaje->isEmpty() ? encima().barrera : this);
    actualizar();
    if (cambio && _mensaje && !_mensaje->isEmpty() && QAccessible::isActive()) {
        QAccessibleEvent evento(_texto, QAccessible::Alert);
        QAccessible::updateAccessibility(&evento);
    }
}

void EstadoPOS::setMargenSuperior(double margen) {
    _margenSuperior = margen;
    colocar();
}

EstadoPOS::Encima EstadoPOS::encima() {
    auto* navegador = NavegadorPOS::de(this);
    QWidget* raiz = navegador ? navegador->raiz() : nullptr;
    if (!raiz || !raiz->isAncestorOf(this)) return {};
    if (_navegador != navegador) {
        if (_navegador) disconnect(_navegador, nullptr, this, nullptr);
        _navegador = navegador;
        connect(navegador, &NavegadorPOS::cambio, this, [this] {
            // The notice goes back home when the dialog it stood above closes.
            if (_aviso && _aviso->parentWidget() != this && !_aviso->parentWidget()->isVisible()) alojarAviso(this);
            mostrarBarra();
        });
    }
    const QWidget* base = this;
    while (base->parentWidget() != raiz) base = base->parentWidget();
    // Layers stack in child order; a page above hides this screen altogether.
    Encima e;
    bool arriba = false;
    for (QObject* o : raiz->children()) {
        auto* capa = qobject_cast<QWidget*>(o);
        if (o == base) arriba = true;
        if (!arriba || !capa || capa == base || !capa->isVisible()) continue;
        if (capa->objectName() == QLatin1String("pagina-pos")) return {nullptr, true};
        if (capa->objectName() == QLatin1String("barrera-pos")) e = {capa, true};
    }
    if (!isVisible()) e.barrera = nullptr;
    return e;
}

void EstadoPOS::mostrarBarra() {
    // Under a dialog's barrier the bar would only show as a stray line.
    _barra->setVisible(_ocupado && !encima().cubierta);
    _barra->raise();
}

void EstadoPOS::alojarAviso(QWidget* anfitrion) {
    if (!anfitrion) anfitrion = this;
    if (_aviso->parentWidget() == anfitrion) return;
    const bool visible = !_aviso->isHidden();
    _aviso->setParent(anfitrion);
    _aviso->setVisible(visible);
    colocar();
}

void EstadoPOS::setExtra(QWidget* extra) {
    if (!_aviso) return;
    if (_extra) _extra->deleteLater();
    _extra = extra;
    if (_extra) {
        auto* columna = static_cast<QVBoxLayout*>(_aviso->layout()->itemAt(0)->layout());
        _extra->setParent(_aviso);
        columna->addWidget(_extra, 0, Qt::AlignLeft);
    }
    colocar();
}

void EstadoPOS::setAlCerrar(std::function<void()> alCerrar) { _alCerrar = std::move(alCerrar); }

void EstadoPOS::setAlReintentar(std::function<void()> alReintentar) {
    _alReintentar = std::move(alReintentar);
    actualizar();
}

void EstadoPOS::actualizar() {
    if (!_aviso) return;
    const bool hay = _mensaje && !_mensaje->isEmpty();
    _texto->setText(hay ? *_mensaje : QString());
    _reintentar->setVisible(bool(_alReintentar));
    _aviso->setVisible(hay);
    colocar();
}

void EstadoPOS::resizeEvent(QResizeEvent*) { colocar(); }

void EstadoPOS::colocar() {
    if (_contenido) _contenido->setGeometry(rect());
    _barra->setGeometry(0, 0, width(), 2);
    _barra->raise();
    if (_aviso && !_aviso->isHidden()) {
        // Anchored top right, 12 from each side, at most 360 wide (plus the shadow's 3).
        const int sombra = 3;
        const QMargins m = _aviso->layout()->contentsMargins();
        const int anchoBotones = _cerrar->width() + (_reintentar->isHidden() ? 0 : _reintentar->sizeHint().width());
        const int altoExtra = _extra && !_extra->isHidden() ? 4 + _extra->sizeHint().height() : 0;
        const int altoBotones = std::max(_cerrar->height(), _reintentar->isHidden() ? 0 : _reintentar->sizeHint().height());
        const auto altoCon = [&](int texto) {
            return m.top() + m.bottom() + std::max(texto + altoExtra, altoBotones);
        };
        // At most half the height, never less than one line of text.
        const int linea = _texto->fontMetrics().lineSpacing();
        const int tope = std::max(height() / 2, altoCon(linea));
        struct Medida {
            int ancho, altoTexto, visible;
        };
        // Measured here rather than by the layout: the text sits in a scroll
        // area, which has no height of its own to offer.
        const auto medir = [&](int ancho) {
            const int altoTexto = _texto->heightForWidth(std::max(1, ancho - m.left() - m.right() - anchoBotones));
            const int visible = std::max(linea, altoTexto - std::max(0, altoCon(altoTexto) - tope));
            return Medida{ancho, altoTexto, visible};
        };
        const auto alto = [&](const Medida& x) { return altoCon(std::min(x.altoTexto, x.visible)); };
        Medida medida = medir(std::min(360, width() - 24) + 2 * sombra);
        QPoint esquina(width() - 12 - medida.ancho + sombra, int(_margenSuperior) - sombra);
        QWidget* anfitrion = _aviso->parentWidget();
        if (anfitrion != this) {
            // Above a dialog the notice keeps clear of the dialog's frame where
            // the window leaves room (beside it, narrower, or below or above
            // it): a notice that stays until closed must not hide a choice.
            QRect marco;
            for (QObject* o : anfitrion->children())
                if (auto* w = qobject_cast<QWidget*>(o); w && w != _aviso && w->isVisible()) marco = w->geometry();
            const QPoint origen = mapTo(window(), QPoint(0, 0)) - anfitrion->mapTo(window(), QPoint(0, 0));
            marco.translate(-origen);  // in this widget's coordinates
            const auto cubre = [&](QPoint p, const Medida& x) { return QRect(p, QSize(x.ancho, alto(x))).intersects(marco); };
            const int alLado = width() - 12 - marco.right() - 12 + 2 * sombra;
            if (marco.isValid() && cubre(esquina, medida)) {
                const Medida estrecha = medir(std::min(alLado, medida.ancho));
                if (alLado >= 200 + 2 * sombra && esquina.y() + alto(estrecha) <= height()) {
                    medida = estrecha;
                    esquina.setX(width() - 12 - medida.ancho + sombra);
                } else if (marco.bottom() + 12 + alto(medida) <= height() - 12) {
                    esquina.setY(marco.bottom() + 12);
                } else if (marco.top() - 12 - alto(medida) >= 0) {
                    esquina.setY(marco.top() - 12 - alto(medida));
                }
            }
        }
        // A text that fits gets no scroll bar. Left to itself the area keeps a
        // bar it once showed: the bar narrows the text, which then wraps into
        // one more line than was measured here, and the last words hide below.
        _desplazable->setVerticalScrollBarPolicy(medida.altoTexto <= medida.visible ? Qt::ScrollBarAlwaysOff
                                                                                    : Qt::ScrollBarAsNeeded);
        _desplazable->setFixedHeight(std::min(medida.altoTexto, medida.visible));
        _aviso->setGeometry(QRect(anfitrion == this ? esquina : anfitrion->mapFrom(window(), mapTo(window(), esquina)),
                                  QSize(medida.ancho, alto(medida))));
        _aviso->raise();
    }
}

}  // namespace quindora
