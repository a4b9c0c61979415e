// The floor plan: rooms, table tiles and their states.
#include "diseno/diseno_pos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"
#include "diseno/flujo.h"
#include "restaurante_vista.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

namespace quindora {

namespace {

// The "Pidió la cuenta" dot: a fixed amber that reads on any theme.
const QColor ambar(150, 97, 21);

// The tile's insides: margins, gaps between its lines, the dot and its gap.
constexpr int margenX = 12;
constexpr int margenY = 10;
constexpr int entreLineas = 4;
constexpr int lado = 8;
constexpr int trasPunto = 6;
constexpr int radio = 12;

// The heights of the three lines (name, dot and state, guests) in a tile
// `alto` high, shared as a column of labels would share them: each line an
// equal part of the height, a line whose text needs more keeps its own.
std::array<int, 3> lineas(const QFont& titulo, const QFont& cuerpo, int alto) {
    const std::array<int, 3> texto{QFontMetrics(titulo).height(), std::max(lado, QFontMetrics(cuerpo).height()),
                                   QFontMetrics(cuerpo).height()};
    std::array<bool, 3> propia{};
    double parte = 0;
    for (bool otra = true; otra;) {
        otra = false;
        int libre = alto - 2 * margenY - 2 * entreLineas;
        int cuantas = 0;
        for (int i = 0; i < 3; ++i) {
            if (propia[i]) libre -= texto[i];
            else ++cuantas;
        }
        if (cuantas == 0) break;
        parte = double(libre) / cuantas;
        for (int i = 0; i < 3; ++i)
            if (!propia[i] && texto[i] > parte) propia[i] = otra = true;
    }
    std::array<int, 3> r{};
    double resto = 0;
    for (int i = 0; i < 3; ++i) {
        if (propia[i]) {
            r[i] = texto[i];
            continue;
        }
        resto += parte;
        r[i] = int(std::lround(resto));
        resto -= r[i];
    }
    return r;
}

// A tile is painted with the body it is shown in: the body (or whichever
// ancestor is shown) repaints all of itself. The repaint each tile asks for
// on its own when shown is checked by Qt against every later tile of
// the body, a cost that grows with the square of the tiles, so that first one
// is dropped; later repaints go through untouched.
class PintadaConSuCuerpo : public QObject {
public:
    using QObject::QObject;
    void vigilar(QWidget* w) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::UpdateLater) return false;
        o->removeEventFilter(this);
        return true;
    }
};

std::vector<Json> lista(const Json& plano, const char* clave) {
    try {
        return objetos(miembro(plano, clave));
    } catch (const FalloCaja&) {
        return {};
    }
}

}  // namespace

std::shared_ptr<const TeselaMesa::Letras> TeselaMesa::medirLetras() {
    auto l = std::make_shared<Letras>();
    l->titulo = fuentePOS(RolTexto::TituloMedio);
    l->cuerpo = fuentePOS(RolTexto::CuerpoPequeno);
    const auto texto = lineas(l->titulo, l->cuerpo, 0);
    l->alto = std::max(90, 2 * margenY + 2 * entreLineas + texto[0] + texto[1] + texto[2]);
    l->lineas = lineas(l->titulo, l->cuerpo, l->alto);
    return l;
}

TeselaMesa::TeselaMesa(QString nombre, QString estado, QString gente, QColor punto, bool elegida,
                       std::shared_ptr<const Letras> letras, QWidget* parent)
    : QPushButton(parent), _nombre(std::move(nombre)), _estado(std::move(estado)), _gente(std::move(gente)),
      _punto(punto), _elegida(elegida), _letras(std::move(letras)) {
    setObjectName(QStringLiteral("mesa"));
    setCheckable(true);
    setChecked(_elegida);
    setAccessibleName(_nombre + QStringLiteral(", ") + _estado);
    setAccessibleDescription(_gente);
    setMinimumHeight(_letras->alto);
    setCursor(Qt::PointingHandCursor);
}

QSize TeselaMesa::sizeHint() const { return {minimumWidth(), _letras->alto}; }
QSize TeselaMesa::minimumSizeHint() const { return {0, _letras->alto}; }

void TeselaMesa::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Selected: a 2-pixel primary border on a 6 % primary fill; else a
    // neutral 1-pixel border and nothing behind.
    const int borde = _elegida ? 2 : 1;
    const QRectF fuera(rect());
    const QRectF dentro = fuera.adjusted(borde, borde, -borde, -borde);
    QPainterPath marco;
    marco.addRoundedRect(fuera, radio, radio);
    QPainterPath hueco;
    hueco.addRoundedRect(dentro, radio - borde, radio - borde);
    if (_elegida) {
        QColor relleno(colores::primario);
        relleno.setAlphaF(0.06);
        p.fillPath(hueco, relleno);
    }
    p.fillPath(marco.subtracted(hueco), QColor(_elegida ? colores::primario : colores::contornoVariante));

    const auto& alto = _letras->lineas;
    const int ancho = std::max(0, width() - 2 * margenX);
    const QColor tinta = palette().color(QPalette::WindowText);
    const auto linea = [&](const QFont& f, const QString& t, int x, int y, int h) {
        p.setFont(f);
        p.setPen(tinta);
        const int w = std::max(0, margenX + ancho - x);
        p.drawText(QRect(x, y, w, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(t, Qt::ElideRight, w));
    };
    int y = margenY;
    linea(_letras->titulo, _nombre, margenX, y, alto[0]);
    y += alto[0] + entreLineas;
    p.setPen(Qt::NoPen);
    p.setBrush(_punto);
    p.drawEllipse(QRect(margenX, y + (alto[1] - lado) / 2, lado, lado));
    linea(_letras->cuerpo, _estado, margenX + lado + trasPunto, y, alto[1]);
    y += alto[1] + entreLineas;
    linea(_letras->cuerpo, _gente, margenX, y, alto[2]);
}

VistaPlano::VistaPlano(ControladorPantallasRestaurante& c, QWidget* parent) : QWidget(parent), _c(&c) {
    setObjectName(QStringLiteral("plano-restaurante"));
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(12);
    _cabecera = new QWidget(this);
    auto* fila = new QHBoxLayout(_cabecera);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(8);
    auto* titulo = etiquetaPlana(QStringLiteral("Mesas"), RolTexto::TituloGrande, _cabecera);
    fila->addWidget(titulo);
    // Two lines at most, elided again at every width the header takes.
    _nombreSalon = new EtiquetaRecortadaPOS(QString(), RolTexto::CuerpoMedio, 2, _cabecera);
    _nombreSalon->setObjectName(QStringLiteral("nombre-salon"));
    fila->addWidget(_nombreSalon, 1);
    _salones = new QComboBox(_cabecera);
    _salones->setObjectName(QStringLiteral("salones"));
    fila->addWidget(_salones, 1);
    fila->addWidget(botonActualizar(c, _cabecera));
    columna->addWidget(_cabecera);
    QPointer<ControladorPantallasRestaurante> ctl = _c;
    connect(_salones, &QComboBox::activated, this, [this, ctl](int i) {
        if (ctl) ctl->elegirSalon(_salones->itemData(i).toString());
    });

    _desplazable = new QScrollArea(this);
    _desplazable->setObjectName(QStringLiteral("mesas"));
    _desplazable->setFrameShape(QFrame::NoFrame);
    _desplazable->setWidgetResizable(true);
    _desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _marco = new QWidget;
    _cajaMarco = new QVBoxLayout(_marco);
    _cajaMarco->setContentsMargins(0, 0, 0, 0);
    _cuerpo = new QWidget(_marco);
    _flujo = new FlujoPOS(_cuerpo, 8);
    _cajaMarco->addWidget(_cuerpo);
    _desplazable->setWidget(_marco);
    columna->addWidget(_desplazable, 1);
    _vacio = etiquetaPlana(QString(), RolTexto::CuerpoMedio, this);
    _vacio->setObjectName(QStringLiteral("plano-vacio"));
    _vacio->setAlignment(Qt::AlignCenter);
    _vacio->setWordWrap(true);
    columna->addWidget(_vacio, 1);
}

QList<TeselaMesa*> VistaPlano::mesas() const {
    QList<TeselaMesa*> r;
    for (int i = 0; i < _flujo->count(); ++i)
        if (auto* b = qobject_cast<TeselaMesa*>(_flujo->itemAt(i)->widget())) r << b;
    return r;
}

void VistaPlano::mostrar(const Json& plano) {
    if (!_c) return;
    const auto salon = _c->salonMostrado(plano);
    const QString firma = QString::fromStdString(plano.dump()) + QLatin1Char('|') + salon.value_or(QString()) +
                          QLatin1Char('|') + _c->seleccion().value_or(QString());
    if (firma == _firma) return;
    _firma = firma;

    const auto salones = lista(plano, "salones");
    _nombreSalon->setVisible(salones.size() == 1);
    _salones->setVisible(salones.size() > 1);
    if (salones.size() == 1) {
        const QString nombre = textoCampo(miembro(salones.front(), "nombre"));
        _nombreSalon->setText(nombre);
    }
    {
        const QSignalBlocker bloqueo(_salones);
        _salones->clear();
        for (const auto& s : salones)
            _salones->addItem(textoCampo(miembro(s, "nombre")), textoCampo(miembro(s, "id")));
        if (salon) _salones->setCurrentIndex(_salones->findData(*salon));
    }

    // The tiles go into a new body that is not shown yet: adding each one to a
    // shown flow would queue a show and a relayout per tile. The body is made
    // inside the frame and never moved: moving a widget restyles all it holds.
    // The old body goes later, one of its tiles may be in its own click.
    _cajaMarco->removeWidget(_cuerpo);
    cederFoco(_cuerpo);
    _cuerpo->hide();
    _cuerpo->deleteLater();
    _cuerpo = new QWidget(_marco);
    _cuerpo->hide();
    _flujo = new FlujoPOS(_cuerpo, 8);
    auto* pintura = new PintadaConSuCuerpo(_cuerpo);
    const int ancho = anchoTeselas();
    const auto letras = TeselaMesa::medirLetras();
    int cuantas = 0;
    if (salon)
        for (const auto& m : lista(plano, "mesas")) {
            if (textoCampo(miembro(m, "salonId")) != *salon) continue;
            auto* b = mesa(m, letras);
            pintura->vigilar(b);
            b->setFixedWidth(ancho);
            _flujo->addWidget(b);
            ++cuantas;
        }
    // Placed before shown: a tile shown where it does not belong yet is
    // painted, and each tile painted alone is clipped against all the others.
    const QRect lugar(0, 0, std::max(1, _desplazable->viewport()->width()), 0);
    _cuerpo->setGeometry(lugar.adjusted(0, 0, 0, _flujo->heightForWidth(lugar.width())));
    _flujo->setGeometry(_cuerpo->rect());
    _cajaMarco->addWidget(_cuerpo);
    _cuerpo->show();
    if (salones.empty()) _vacio->setText(QStringLiteral("Configura salones y mesas en el ERP."));
    else _vacio->setText(QStringLiteral("Este salón aún no tiene mesas."));
    _vacio->setVisible(cuantas == 0);
    _desplazable->setVisible(cuantas > 0);
    medir();
}

TeselaMesa* VistaPlano::mesa(const Json& m, const std::shared_ptr<const TeselaMesa::Letras>& letras) {
    const Json& atencion = miembro(m, "atencionId");
    const bool libre = atencion.is_null();
    const bool cuenta = !libre && !miembro(m, "precuentaEn").is_null();
    const bool elegida = !libre && _c->seleccion() == textoCampo(atencion);
    const QString estado = libre ? QStringLiteral("Libre") : cuenta ? QStringLiteral("Pidió la cuenta")
                                                                    : QStringLiteral("En servicio");
    const QColor color = libre ? QColor(colores::contorno) : cuenta ? ambar : QColor(colores::primario);
    const QString gente = libre ? QString::number(enteroTruncado(miembro(m, "capacidad"))) + QStringLiteral(" puestos")
                                : personas(enteroTruncado(miembro(m, "comensales")));
    auto* b = new TeselaMesa(textoCampo(miembro(m, "nombre")), estado, gente, color, elegida, letras, _cuerpo);
    QPointer<ControladorPantallasRestaurante> ctl = _c;
    connect(b, &QPushButton::clicked, this, [ctl, b, elegida, m] {
        b->setChecked(elegida);  // the selection follows the state, never the click
        if (ctl) ctl->pulsarMesa(m);
    });
    return b;
}

void VistaPlano::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    medir();
}

int VistaPlano::anchoTeselas() const {
    const int ancho = std::max(1, _desplazable->viewport()->width());
    return std::max(60, anchoMesa(ancho, escalaTexto()));
}

void VistaPlano::medir() {
    const int w = anchoTeselas();
    for (auto* b : mesas())
        if (b->minimumWidth() != w || b->maximumWidth() != w) b->setFixedWidth(w);
    _flujo->invalidate();
}

}  // namespace quindora
