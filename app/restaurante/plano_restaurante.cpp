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
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quindora {

namespace {

// The "Pidió la cuenta" dot: a fixed amber that reads on any theme.
const QColor ambar(150, 97, 21);

class PuntoEstado : public QWidget {
public:
    PuntoEstado(QColor color, QWidget* parent) : QWidget(parent), _color(color) {
        setFixedSize(8, 8);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(rect());
    }

private:
    QColor _color;
};

// A tile is painted with the body it is shown in: the body (or whichever
// ancestor is shown) repaints all of itself. The repaint each tile and label
// asks for on its own when shown is checked by Qt against every later tile of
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

// One sheet for every tile of a body (a sheet per tile is parsed once per tile).
QString hojaMesas() {
    QColor relleno(colores::primario);
    relleno.setAlphaF(0.06);
    return QStringLiteral("QPushButton#mesa { border: 1px solid %1; border-radius: 12px; background: transparent; "
                          "text-align: left; } "
                          "QPushButton#mesa[elegida=\"true\"] { border: 2px solid %2; background: %3; }")
        .arg(QColor(colores::contornoVariante).name(), QColor(colores::primario).name(),
             relleno.name(QColor::HexArgb));
}

}  // namespace

VistaPlano::VistaPlano(ControladorRestaurante& c, QWidget* parent) : QWidget(parent), _c(&c) {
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
    QPointer<ControladorRestaurante> ctl = _c;
    connect(_salones, &QComboBox::activated, this, [this, ctl](int i) {
        if (ctl) ctl->elegirSalon(_salones->itemData(i).toString());
    });

    _desplazable = new QScrollArea(this);
    _desplazable->setObjectName(QStringLiteral("mesas"));
    _desplazable->setFrameShape(QFrame::NoFrame);
    _desplazable->setWidgetResizable(true);
    _desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _marco = new QWidget;
    _marco->setStyleSheet(hojaMesas());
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

QList<QPushButton*> VistaPlano::mesas() const {
    QList<QPushButton*> r;
    for (int i = 0; i < _flujo->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(_flujo->itemAt(i)->widget())) r << b;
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
    _cuerpo->hide();
    _cuerpo->deleteLater();
    _cuerpo = new QWidget(_marco);
    _cuerpo->hide();
    _flujo = new FlujoPOS(_cuerpo, 8);
    auto* pintura = new PintadaConSuCuerpo(_cuerpo);
    const int ancho = anchoTeselas();
    int cuantas = 0;
    if (salon)
        for (const auto& m : lista(plano, "mesas")) {
            if (textoCampo(miembro(m, "salonId")) != *salon) continue;
            auto* b = mesa(m);
            pintura->vigilar(b);
            for (auto* parte : b->findChildren<QWidget*>()) pintura->vigilar(parte);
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

QPushButton* VistaPlano::mesa(const Json& m) {
    auto* b = new QPushButton(_cuerpo);
    b->setObjectName(QStringLiteral("mesa"));
    const Json& atencion = miembro(m, "atencionId");
    const bool libre = atencion.is_null();
    const bool cuenta = !libre && !miembro(m, "precuentaEn").is_null();
    const bool elegida = !libre && _c->seleccion() == textoCampo(atencion);
    const QString estado = libre ? QStringLiteral("Libre") : cuenta ? QStringLiteral("Pidió la cuenta")
                                                                    : QStringLiteral("En servicio");
    const QString nombre = textoCampo(miembro(m, "nombre"));
    b->setCheckable(true);
    b->setChecked(elegida);
    b->setProperty("estado", estado);
    b->setAccessibleName(nombre + QStringLiteral(", ") + estado);
    b->setMinimumHeight(90);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("elegida", elegida);  // styled by the body's one sheet
    auto* caja = new QVBoxLayout(b);
    caja->setContentsMargins(12, 10, 12, 10);
    caja->setSpacing(4);
    auto* titulo = etiquetaPlana(nombre, RolTexto::TituloMedio, b);
    titulo->setObjectName(QStringLiteral("nombre-mesa"));
    titulo->setAttribute(Qt::WA_TransparentForMouseEvents);
    caja->addWidget(titulo);
    auto* fila = new QHBoxLayout;
    fila->setSpacing(6);
    const QColor color = libre ? QColor(colores::contorno) : cuenta ? ambar : QColor(colores::primario);
    auto* punto = new PuntoEstado(color, b);
    punto->setObjectName(QStringLiteral("punto-estado"));
    punto->setProperty("color", color);
    fila->addWidget(punto);
    auto* textoEstado = etiquetaPlana(estado, RolTexto::CuerpoPequeno, b);
    textoEstado->setObjectName(QStringLiteral("estado-mesa"));
    textoEstado->setAttribute(Qt::WA_TransparentForMouseEvents);
    fila->addWidget(textoEstado, 1);
    caja->addLayout(fila);
    const QString gente = libre ? QString::number(enteroTruncado(miembro(m, "capacidad"))) + QStringLiteral(" puestos")
                                : personas(enteroTruncado(miembro(m, "comensales")));
    auto* detalle = etiquetaPlana(gente, RolTexto::CuerpoPequeno, b);
    detalle->setObjectName(QStringLiteral("gente-mesa"));
    detalle->setAttribute(Qt::WA_TransparentForMouseEvents);
    caja->addWidget(detalle);
    QPointer<ControladorRestaurante> ctl = _c;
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
