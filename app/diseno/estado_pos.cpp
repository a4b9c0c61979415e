// Busy bar and notices over a screen's content, and where a notice stands
// above a dialog opened over that screen.
#include "diseno_pos.h"

#include "navegador_pos.h"

#include <QAbstractButton>
#include <QAbstractSlider>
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
#include <functional>
#include <optional>
#include <vector>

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

// 3 px of a notice's frame carry its shadow.
constexpr int sombra = 3;
// From the window's edges and from a dialog's frame.
constexpr int margen = 12;
// Between a notice and a choice or text it keeps clear of.
constexpr int hueco = 8;
// A notice beside a dialog is never narrower than this.
constexpr int anchoMinimoAlLado = 200;

QHBoxLayout* filaAviso(QFrame* aviso) {
    auto* fila = new QHBoxLayout(aviso);
    // The panel's own padding is 16/4/0/4, inside the shadow.
    fila->setContentsMargins(sombra + 16, sombra + 4, sombra + 0, sombra + 4);
    fila->setSpacing(0);
    return fila;
}

QPushButton* botonCerrarAviso(QFrame* aviso) {
    auto* cerrar = new QPushButton(aviso);
    cerrar->setIcon(iconoPOS(IconoPOS::Cerrar, QColor(colores::sobreSuperficieVariante), 20));
    cerrar->setIconSize(QSize(20, 20));
    cerrar->setToolTip(QStringLiteral("Cerrar aviso"));
    cerrar->setAccessibleName(QStringLiteral("Cerrar aviso"));
    cerrar->setFlat(true);
    cerrar->setFixedSize(44, 44);
    cerrar->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"));
    return cerrar;
}

void alertar(QLabel* texto) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent evento(texto, QAccessible::Alert);
    QAccessible::updateAccessibility(&evento);
}

// Something a tap or a key acts on. A scroll area is none of its own: its
// rows and bars are.
bool esOpcion(const QWidget* w) {
    if (qobject_cast<const QScrollArea*>(w)) return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           w->focusPolicy() != Qt::NoFocus;
}

// What a notice above a layer keeps clear of, in the layer's coordinates:
// the choices, what the seller reads to decide (a dialog's title, any
// amount) and, where it can, every other text (whatever else shows with
// nothing shown inside it; `textos` holds the titles and amounts too).
struct Zonas {
    std::vector<QRect> opciones, textos, titulos, importes;
};

// Gathers into `z` what shows inside `w`, cut by every ancestor. True when
// `w` holds a choice. Disabled choices count: they may be enabled under the notice.
bool reunir(const QWidget* w, const QWidget* capa, const QRect& recorte, Zonas& z) {
    bool hay = false;
    for (QObject* o : w->children()) {
        auto* h = qobject_cast<QWidget*>(o);
        if (!h || h->isHidden() || h->isWindow()) continue;
        const QRect r = QRect(h->mapTo(capa, QPoint(0, 0)), h->size()) & recorte;
        if (r.isEmpty()) continue;
        const auto antes = z.textos.size();
        bool dentro = reunir(h, capa, r, z);
        if (!dentro && esOpcion(h)) {
            z.opciones.push_back(r);
            dentro = true;
        } else if (!dentro && z.textos.size() == antes) {
            z.textos.push_back(r);
            auto* etiqueta = qobject_cast<const QLabel*>(h);
            if (etiqueta && etiqueta->objectName() == QLatin1String("titulo-modal-pos")) z.titulos.push_back(r);
            else if (etiqueta && etiqueta->text().contains(QLatin1Char('$'))) z.importes.push_back(r);
        }
        hay = hay || dentro;
    }
    return hay;
}

// The top of a notice of `tam` (its frame, shadow included) at column `x`
// nearest `preferida`, within [arriba, abajo), whose panel keeps `hueco` clear
// of every rect of `evitar`; none when no top is.
std::optional<QRect> lugarLibre(int x, QSize tam, int arriba, int abajo, int preferida,
                                const std::vector<QRect>& evitar) {
    const auto libre = [&](int y) {
        const QRect panel = QRect(QPoint(x, y), tam).adjusted(sombra, sombra, -sombra, -sombra);
        return std::none_of(evitar.begin(), evitar.end(), [&](const QRect& r) {
            return r.adjusted(-hueco, -hueco, hueco, hueco).intersects(panel);
        });
    };
    // A free top lies at an end of the band or right next to something it avoids.
    std::vector<int> tops{preferida, arriba, abajo - tam.height()};
    for (const QRect& r : evitar) {
        tops.push_back(r.bottom() + 1 + hueco - sombra);
        tops.push_back(r.top() - hueco + sombra - tam.height());
    }
    std::optional<int> mejor;
    for (const int y : tops) {
        if (y < arriba || y + tam.height() > abajo || !libre(y)) continue;
        const int d = std::abs(y - preferida);
        if (!mejor || d < std::abs(*mejor - preferida) || (d == std::abs(*mejor - preferida) && y < *mejor)) mejor = y;
    }
    if (!mejor) return std::nullopt;
    return QRect(QPoint(x, *mejor), tam);
}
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
    auto* fila = filaAviso(_aviso);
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
    _cerrar = botonCerrarAviso(_aviso);
    connect(_cerrar, &QPushButton::clicked, this, [this] {
        if (_alCerrar) _alCerrar();
    });
    fila->addWidget(_cerrar, 0, Qt::AlignVCenter);
    _aviso->hide();
    actualizar();
}

EstadoPOS::~EstadoPOS() {
    if (_vigilando) qApp->removeEventFilter(this);
    if (_aviso && _aviso->parentWidget() != this) delete _aviso.data();
    delete _avisoDialogo.data();
}

void EstadoPOS::setOcupado(bool ocupado) {
    _ocupado = ocupado;
    mostrarBarra();
}
bool EstadoPOS::ocupado() const { return !_barra->isHidden(); }
QString EstadoPOS::mensaje() const { return _mensaje.value_or(QString()); }
QWidget* EstadoPOS::aviso() const { return _aviso; }
QWidget* EstadoPOS::avisoDialogo() const { return _avisoDialogo; }

void EstadoPOS::setMensaje(const std::optional<QString>& mensaje) {
    const bool cambio = _mensaje != mensaje;
    _mensaje = mensaje;
    // A new notice goes where the seller is looking: above an open dialog,
    // beside the notice about that dialog if there is one.
    if (cambio && _aviso) {
        const Encima e = encima();
        QWidget* encimaDe = _avisoDialogo && _avisoDialogo->parentWidget() == e.capa ? e.capa : e.barrera;
        alojarAviso(_mensaje && !_mensaje->isEmpty() ? encimaDe : this);
    }
    actualizar();
    if (cambio && _mensaje && !_mensaje->isEmpty()) alertar(_texto);
}

void EstadoPOS::avisarSobreDialogo(const QString& texto) {
    QWidget* capa = encima().capa;
    if (!capa) return;
    QLabel* etiqueta;
    if (!_avisoDialogo) {
        _avisoDialogo = new AvisoPOS(capa);
        _avisoDialogo->setObjectName(QStringLiteral("avisoDialogo"));
        auto* fila = filaAviso(_avisoDialogo);
        etiqueta = etiquetaPlana(QString(), RolTexto::CuerpoMedio, _avisoDialogo);
        etiqueta->setObjectName(QStringLiteral("mensajeDialogo"));
        etiqueta->setWordWrap(true);
        etiqueta->setAccessibleDescription(QStringLiteral("live"));
        fila->addWidget(etiqueta, 1, Qt::AlignVCenter);
        auto* cerrar = botonCerrarAviso(_avisoDialogo);
        connect(cerrar, &QPushButton::clicked, this, [this] { quitarAvisoDialogo(); });
        fila->addWidget(cerrar, 0, Qt::AlignVCenter);
    } else {
        etiqueta = _avisoDialogo->findChild<QLabel*>(QStringLiteral("mensajeDialogo"));
        if (_avisoDialogo->parentWidget() != capa) _avisoDialogo->setParent(capa);
    }
    etiqueta->setText(texto);
    _avisoDialogo->show();
    // The screen's own notice, maybe unread, stands above the dialog too.
    if (_aviso && !_aviso->isHidden()) alojarAviso(capa);
    vigilarCapa();
    colocar();
    alertar(etiqueta);
}

void EstadoPOS::quitarAvisoDialogo() {
    if (!_avisoDialogo) return;
    // Its own close control may be the one calling.
    QFrame* aviso = _avisoDialogo;
    _avisoDialogo = nullptr;
    aviso->hide();
    aviso->deleteLater();
    vigilarCapa();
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
            // A notice about a dialog goes with it; the screen's own goes back home.
            if (_avisoDialogo && !_avisoDialogo->parentWidget()->isVisible()) quitarAvisoDialogo();
            if (_aviso && _aviso->parentWidget() != this && !_aviso->parentWidget()->isVisible()) alojarAviso(this);
            mostrarBarra();
        });
    }
    const QWidget* base = this;
    while (base->parentWidget() != raiz) base = base->parentWidget();
    // Layers stack in child order; a page above hides this screen altogether.
    Encima e;
    bool pagina = false;
    bool arriba = false;
    for (QObject* o : raiz->children()) {
        auto* capa = qobject_cast<QWidget*>(o);
        if (o == base) arriba = true;
        if (!arriba || !capa || capa == base || !capa->isVisible()) continue;
        const bool esPagina = capa->objectName() == QLatin1String("pagina-pos");
        if (!esPagina && capa->objectName() != QLatin1String("barrera-pos")) continue;
        pagina = pagina || esPagina;
        e.barrera = pagina ? nullptr : capa;
        e.capa = capa;
        e.cubierta = true;
    }
    if (!isVisible()) e.barrera = e.capa = nullptr;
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
    vigilarCapa();
    colocar();
}

// While a notice stands above a layer, anything that shows, hides or moves in
// that layer (a step of the dialog, a field that appears) may bring a choice
// under it: it is placed again once that change is done.
void EstadoPOS::vigilarCapa() {
    const bool sobreCapa = _avisoDialogo || (_aviso && _aviso->parentWidget() != this);
    if (sobreCapa == _vigilando) return;
    _vigilando = sobreCapa;
    if (sobreCapa)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool EstadoPOS::eventFilter(QObject* objeto, QEvent* evento) {
    switch (evento->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        break;
    default:
        return false;
    }
    if (_colocacionPedida || !objeto->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(objeto);
    bool enCapa = false;
    for (QWidget* aviso : {static_cast<QWidget*>(_aviso), static_cast<QWidget*>(_avisoDialogo)}) {
        if (!aviso) continue;
        if (w == aviso || aviso->isAncestorOf(w)) return false;
        QWidget* capa = aviso->parentWidget();
        enCapa = enCapa || (capa != this && (w == capa || capa->isAncestorOf(w)));
    }
    if (!enCapa) return false;
    _colocacionPedida = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _colocacionPedida = false;
            colocar();
        },
        Qt::QueuedConnection);
    return false;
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

// The screen's notice `ancho` wide (shadow included) with at most `tope` of
// height, never less than one line of text: a longer text scrolls inside it.
// Measured here rather than by the layout: the text sits in a scroll area,
// which has no height of its own to offer.
EstadoPOS::MedidaAviso EstadoPOS::medirAviso(int ancho, int tope) const {
    const QMargins m = _aviso->layout()->contentsMargins();
    const int anchoBotones = _cerrar->width() + (_reintentar->isHidden() ? 0 : _reintentar->sizeHint().width());
    const int altoExtra = _extra && !_extra->isHidden() ? 4 + _extra->sizeHint().height() : 0;
    const int altoBotones = std::max(_cerrar->height(), _reintentar->isHidden() ? 0 : _reintentar->sizeHint().height());
    const auto altoCon = [&](int texto) { return m.top() + m.bottom() + std::max(texto + altoExtra, altoBotones); };
    const int linea = _texto->fontMetrics().lineSpacing();
    tope = std::max(tope, altoCon(linea));
    const int altoTexto = _texto->heightForWidth(std::max(1, ancho - m.left() - m.right() - anchoBotones));
    const int visible = std::max(linea, altoTexto - std::max(0, altoCon(altoTexto) - tope));
    return {ancho, altoTexto, visible, altoCon(std::min(altoTexto, visible))};
}

void EstadoPOS::aplicarAviso(const MedidaAviso& medida, QPoint esquina) {
    // A text that fits gets no scroll bar. Left to itself the area keeps a
    // bar it once showed: the bar narrows the text, which then wraps into
    // one more line than was measured here, and the last words hide below.
    _desplazable->setVerticalScrollBarPolicy(medida.altoTexto <= medida.visible ? Qt::ScrollBarAlwaysOff
                                                                                : Qt::ScrollBarAsNeeded);
    _desplazable->setFixedHeight(std::min(medida.altoTexto, medida.visible));
    _aviso->setGeometry(QRect(esquina, QSize(medida.ancho, medida.alto)));
    _aviso->raise();
}

void EstadoPOS::colocar() {
    if (_contenido) _contenido->setGeometry(rect());
    _barra->setGeometry(0, 0, width(), 2);
    _barra->raise();
    QWidget* capaDialogo = _avisoDialogo && !_avisoDialogo->isHidden() ? _avisoDialogo->parentWidget() : nullptr;
    QWidget* capaPropia = _aviso && !_aviso->isHidden() && _aviso->parentWidget() != this ? _aviso->parentWidget() : nullptr;
    if (capaDialogo) colocarSobreCapa(capaDialogo);
    // Under a dialog opened since, the screen's notice may stand above another one.
    if (capaPropia && capaPropia != capaDialogo) colocarSobreCapa(capaPropia);
    if (_aviso && !_aviso->isHidden() && _aviso->parentWidget() == this) {
        // Anchored top right, 12 from each side, at most 360 wide (plus the shadow).
        const MedidaAviso medida = medirAviso(std::min(360, width() - 2 * margen) + 2 * sombra, height() / 2);
        aplicarAviso(medida, QPoint(width() - margen - medida.ancho + sombra, int(_margenSuperior) - sombra));
    }
}

// Above a dialog (or a page) the notices hide none of its choices, nor its
// title or an amount it shows: beside its frame where the window leaves room,
// else above or below it, else over a part of the frame with none of those
// (and, if it can be, no text) in it, as wide as the frame or narrower beside
// something it keeps clear of, the screen's notice shortened to one scrolling
// line if need be. The screen's notice keeps its place where it can; where
// the notice about the dialog then finds none, the screen's waits below until
// the dialog closes.
void EstadoPOS::colocarSobreCapa(QWidget* capa) {
    QRect marco;
    Zonas z;
    for (QObject* o : capa->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w == _aviso || w == _avisoDialogo || w->isHidden()) continue;
        const QRect r = w->geometry() & capa->rect();
        marco |= r;
        if (!reunir(w, capa, r, z) && esOpcion(w)) z.opciones.push_back(r);
    }
    const int arriba = margen - sombra;
    const int abajo = capa->height() - margen + sombra;
    const int derecha = capa->width() - margen + sombra;
    const int ancho = std::min(360, capa->width() - 2 * margen) + 2 * sombra;
    const int enPantalla = capa->mapFrom(window(), mapTo(window(), QPoint(0, int(_margenSuperior)))).y() - sombra;
    const int dentroIzquierda = std::max(derecha - ancho, marco.left() + hueco - sombra);
    const int dentro = std::min(derecha, marco.right() + 1 - hueco + sombra) - dentroIzquierda;
    const int alLado = derecha - (marco.right() + 1 + margen - sombra);

    // `alto(ancho, corto)`: the notice's height at that width, shortened or not;
    // `puestos`: the panel of a notice already placed there.

    // Over the frame, at its right: as wide as the frame, else only as wide
    // as the room right of something it keeps clear of (never under the
    // width it takes beside a dialog); clear of every text where it can, and
    // always of `siempre`.
    const int dentroDerecha = dentroIzquierda + dentro;
    const auto sobreMarco = [&](const std::function<int(int, bool)>& alto, const std::vector<QRect>& puestos,
                                std::initializer_list<const std::vector<QRect>*> siempre) -> std::optional<QRect> {
        std::vector<QRect> sinOpciones = puestos;
        for (const auto* v : siempre) sinOpciones.insert(sinOpciones.end(), v->begin(), v->end());
        std::vector<QRect> sinNada = sinOpciones;
        sinNada.insert(sinNada.end(), z.textos.begin(), z.textos.end());
        std::vector<int> anchos;
        for (const QRect& r : sinNada) {
            const int a = dentroDerecha - (r.right() + 1 + hueco - sombra);
            if (a >= anchoMinimoAlLado + 2 * sombra && a < dentro) anchos.push_back(a);
        }
        std::sort(anchos.rbegin(), anchos.rend());
        anchos.erase(std::unique(anchos.begin(), anchos.end()), anchos.end());
        anchos.insert(anchos.begin(), dentro);
        for (const int a : anchos)
            for (const bool corto : {false, true})
                for (const auto* evitar : {&sinNada, &sinOpciones})
                    if (auto r = lugarLibre(dentroDerecha - a, QSize(a, alto(a, corto)), arriba, abajo, arriba, *evitar))
                        return r;
        return std::nullopt;
    };
    // Beside the frame, above or below it, else over it clear of its choices,
    // title and amounts.
    const auto buscar = [&](const std::function<int(int, bool)>& alto, const std::vector<QRect>& puestos,
                            int preferida) -> std::optional<QRect> {
        std::vector<QRect> fuera = puestos;
        if (marco.isValid()) fuera.push_back(marco.adjusted(hueco - margen, hueco - margen, margen - hueco, margen - hueco));
        if (marco.isValid() && alLado >= anchoMinimoAlLado + 2 * sombra) {
            const int a = std::min(ancho, alLado);
            if (auto r = lugarLibre(derecha - a, QSize(a, alto(a, false)), arriba, abajo, preferida, fuera)) return r;
        }
        if (auto r = lugarLibre(derecha - ancho, QSize(ancho, alto(ancho, false)), arriba, abajo, preferida, fuera))
            return r;
        if (dentro <= 2 * sombra) return std::nullopt;
        return sobreMarco(alto, puestos, {&z.opciones, &z.titulos, &z.importes});
    };

    const bool propio = _aviso && !_aviso->isHidden() && _aviso->parentWidget() == capa;
    const bool delDialogo = _avisoDialogo && !_avisoDialogo->isHidden() && _avisoDialogo->parentWidget() == capa;
    const int mitad = capa->height() / 2;
    const auto altoPropio = [&](int a, bool corto) { return medirAviso(a, corto ? 0 : mitad).alto; };
    const auto altoDelDialogo = [&](int a, bool) { return _avisoDialogo->heightForWidth(a); };

    std::optional<QRect> lugarPropio = propio ? buscar(altoPropio, {}, enPantalla) : std::nullopt;
    std::optional<QRect> lugarDelDialogo;
    if (delDialogo) {
        if (lugarPropio) {
            // Right under the screen's notice where it can.
            const QRect panel = lugarPropio->adjusted(sombra, sombra, -sombra, -sombra);
            lugarDelDialogo = buscar(altoDelDialogo, {panel}, panel.bottom() + 1 + hueco - sombra);
        }
        if (!lugarDelDialogo) {
            lugarPropio.reset();
            lugarDelDialogo = buscar(altoDelDialogo, {}, enPantalla);
        }
        // Nowhere clear of all that: over the frame clear of its choices and
        // amounts, its title hidden; else at the top, as it would stand over the screen.
        if (!lugarDelDialogo && dentro > 2 * sombra)
            lugarDelDialogo = sobreMarco(altoDelDialogo, {}, {&z.opciones, &z.importes});
        if (!lugarDelDialogo)
            lugarDelDialogo = QRect(derecha - ancho, arriba, ancho, altoDelDialogo(ancho, false));
        _avisoDialogo->setGeometry(*lugarDelDialogo);
        _avisoDialogo->raise();
    }
    if (!propio) return;
    if (!lugarPropio) {
        // It waits below, whole, and shows again when the dialog closes.
        _aviso->setParent(this);
        _aviso->show();
        vigilarCapa();
        return;
    }
    const MedidaAviso completa = medirAviso(lugarPropio->width(), mitad);
    const MedidaAviso medida = completa.alto == lugarPropio->height() ? completa : medirAviso(lugarPropio->width(), 0);
    aplicarAviso(medida, lugarPropio->topLeft());
}

}  // namespace quindora
