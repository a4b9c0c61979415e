#include "dibujo_prueba.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRegion>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextItem>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace dibujo {
namespace {

// Records the text runs; everything else is dropped.
class MotorTextos : public QPaintEngine {
public:
    MotorTextos() : QPaintEngine(QPaintEngine::AllFeatures) {}
    std::vector<TextoDibujado> textos;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& estado) override {
        if (estado.state() & QPaintEngine::DirtyTransform) _matriz = estado.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& punto, const QTextItem& item) override {
        const QTransform t = painter()->combinedTransform();
        double tamano = item.font().pixelSize();
        if (tamano <= 0) tamano = item.font().pointSizeF() * 96 / 72;
        // The vertical scale of the painter: a label shrunk by scaling the
        // painter is drawn smaller than its font says.
        const double escala = std::hypot(t.m12(), t.m22());
        const QFontMetricsF medidas(item.font());
        const QRectF caja(punto.x(), punto.y() - medidas.ascent(), medidas.horizontalAdvance(item.text()),
                          medidas.ascent() + medidas.descent());
        const QRectF enDispositivo = _matriz.mapRect(caja);
        textos.push_back({item.text(), tamano * escala, t.map(punto), dentro(enDispositivo),
                          dynamic_cast<const QWidget*>(painter()->device()), enDispositivo});
    }
    Type type() const override { return QPaintEngine::User; }

private:
    // The painter's transform as the device sees it: with the offset of the
    // child being painted, which the painter's own transform leaves out.
    QTransform _matriz;
    // A pixel of slack for rounding between the layout and the font's metrics.
    bool dentro(const QRectF& caja) const {
        QRegion limite = systemClip();
        if (painter()->hasClipping()) {
            const QRegion propio = _matriz.map(painter()->clipRegion());
            limite = limite.isEmpty() ? propio : limite.intersected(propio);
        }
        if (limite.isEmpty()) return true;
        const QRect interior = caja.adjusted(1, 1, -1, -1).toAlignedRect();
        return limite.intersected(interior) == QRegion(interior);
    }
};

class DispositivoTextos : public QPaintDevice {
public:
    explicit DispositivoTextos(QSize tamano) : _tamano(tamano) {}
    mutable MotorTextos motor;
    QPaintEngine* paintEngine() const override { return &motor; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return _tamano.width();
        case PdmHeight: return _tamano.height();
        case PdmWidthMM: return _tamano.width() * 254 / 960;
        case PdmHeightMM: return _tamano.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize _tamano;
};

QRectF rectEn(const QWidget* w, const QWidget* raiz) { return QRectF(w->mapTo(raiz, QPoint(0, 0)), QSizeF(w->size())); }

// The columns of `w` that the boxes around it, up to `raiz`, leave shown:
// every widget clips its children to its own rectangle.
std::pair<double, double> columnasVistas(const QWidget* w, const QWidget* raiz) {
    const QRectF propio = rectEn(w, raiz);
    double izquierda = propio.left(), derecha = propio.right();
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        const QRectF caja = rectEn(p, raiz);
        izquierda = std::max(izquierda, caja.left());
        derecha = std::min(derecha, caja.right());
        if (p == raiz) break;
    }
    return {izquierda, derecha};
}

// A button's text as drawn: "&&" is an "&", a lone "&" only marks the shortcut.
QString sinAtajo(QString texto) {
    texto.replace(QStringLiteral("&&"), QChar(1));
    texto.remove(QLatin1Char('&'));
    return texto.replace(QChar(1), QLatin1Char('&'));
}

// As read: a non-breaking blank is a blank.
QString leido(QString texto) { return texto.replace(QChar(0x00A0), QLatin1Char(' ')); }

QString sinEspacios(const QString& texto) {
    static const QRegularExpression espacios(QStringLiteral("\\s+"));
    return leido(texto).remove(espacios);
}

// Where the run `t` that `w` drew is not read whole: cut at a side by `w`
// or a box around it, cut at its top or bottom by `w` itself, or run into
// by another text of the same box (a dialog's barrier above the whole
// screen holds no such text). `propios`: the other runs `w` draws count too.
QStringList cortesDeTramo(const TextoDibujado& t, const QWidget* w, const QWidget* raiz,
                          const std::vector<TextoDibujado>& dibujados, bool propios) {
    QStringList fallos;
    const QRectF propio = rectEn(w, raiz);
    const auto [izquierda, derecha] = columnasVistas(w, raiz);
    const double visto = std::max(0.0, std::min(derecha, t.caja.right()) - std::max(izquierda, t.caja.left()));
    // A pixel of slack, as for `entero`.
    if (t.caja.left() < izquierda - 1 || t.caja.right() > derecha + 1)
        fallos << QLatin1Char('"') + t.texto + QStringLiteral("\" shows ") + QString::number(visto, 'f', 0) +
                      QStringLiteral(" of ") + QString::number(t.caja.width(), 'f', 0) + QStringLiteral(" px");
    else if (t.caja.top() < propio.top() - 1 || t.caja.bottom() > propio.bottom() + 1)
        fallos << QLatin1Char('"') + t.texto + QStringLiteral("\" is taller than its box");
    const QWidget* caja = w->parentWidget();
    const QRectF interior = t.caja.adjusted(1, 1, -1, -1);
    for (const auto& otro : dibujados) {
        if (&otro == &t || !otro.dibujante || !otro.caja.intersects(interior)) continue;
        const bool vecino = otro.dibujante != w && caja && caja->isAncestorOf(otro.dibujante) &&
                            !w->isAncestorOf(otro.dibujante);
        if (vecino || (propios && otro.dibujante == w))
            fallos << QLatin1Char('"') + t.texto + QStringLiteral("\" is drawn over by \"") + otro.texto +
                          QLatin1Char('"');
    }
    return fallos;
}

QStringList cortesALaVista(QWidget* raiz, Botones botones) {
    // The blank may be a non-breaking one (as a wrapping label draws it).
    static const QRegularExpression importe(QStringLiteral("\\$[ \\x{a0}]-?\\d[\\d.]*"));
    const auto dibujados = textos(raiz);
    QStringList fallos;
    const auto nombre = [](const QWidget* w, const QString& texto) {
        return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + texto +
               QStringLiteral("\" (") + w->objectName() + QStringLiteral("): ");
    };
    for (QWidget* w : raiz->findChildren<QWidget*>()) {
        auto* etiqueta = qobject_cast<QLabel*>(w);
        auto* boton = qobject_cast<QAbstractButton*>(w);
        if ((!etiqueta && !boton) || !w->isVisible()) continue;
        const QString texto = boton ? sinAtajo(boton->text()) : etiqueta->text();
        QStringList importes;
        for (auto i = importe.globalMatch(texto); i.hasNext();) importes << leido(i.next().captured());
        if (texto.trimmed().isEmpty() || (!boton && importes.isEmpty())) continue;
        const QString quien = nombre(w, texto);
        std::vector<const TextoDibujado*> suyos;
        for (const auto& t : dibujados)
            if (t.dibujante == w) suyos.push_back(&t);
        if (suyos.empty()) {
            // Not painted (out of a list's view, or wholly outside a box
            // around it): at least its sides are shown.
            const QRectF propio = rectEn(w, raiz);
            const auto [izquierda, derecha] = columnasVistas(w, raiz);
            if (izquierda > propio.left() + 1 || derecha < propio.right() - 1)
                fallos << quien + QStringLiteral("shows ") + QString::number(std::max(0.0, derecha - izquierda), 'f', 0) +
                              QStringLiteral(" of its ") + QString::number(propio.width(), 'f', 0) + QStringLiteral(" px");
            continue;
        }
        QStringList lineas;
        for (const TextoDibujado* t : suyos) {
            lineas << t->texto;
            for (const QString& f : cortesDeTramo(*t, w, raiz, dibujados, false)) fallos << quien + f;
        }
        for (const QString& i : importes)
            if (std::none_of(suyos.begin(), suyos.end(), [&](const TextoDibujado* t) { return leido(t->texto).contains(i); }))
                fallos << quien + QStringLiteral("the amount ") + i + QStringLiteral(" is drawn as \"") +
                              lineas.join(QLatin1Char('|')) + QLatin1Char('"');
        // A badge or a key-cap may stand beside the words.
        const QString dibujado = sinEspacios(lineas.join(QString()));
        const bool abreviado = botones == Botones::Abreviables && boton && boton->toolTip() == texto &&
                               dibujado.contains(QChar(0x2026));
        if (boton && !abreviado && !dibujado.contains(sinEspacios(texto)))
            fallos << quien + QStringLiteral("its words are drawn as \"") + lineas.join(QLatin1Char('|')) +
                          QLatin1Char('"');
    }
    // Widgets that paint their own rows of text: each run holding an amount
    // (a field's text scrolls inside it by design, so fields are left out).
    for (const auto& t : dibujados) {
        const QWidget* w = t.dibujante;
        if (!w || qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
            qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
            qobject_cast<const QAbstractSpinBox*>(w) || !importe.match(t.texto).hasMatch())
            continue;
        for (const QString& f : cortesDeTramo(t, w, raiz, dibujados, true)) fallos << nombre(w, t.texto) + f;
    }
    return fallos;
}

}  // namespace

std::vector<TextoDibujado> textos(QWidget* w) {
    DispositivoTextos dispositivo(w->size());
    w->render(&dispositivo);
    return std::move(dispositivo.motor.textos);
}

QStringList textosCortados(QWidget* raiz, Botones botones) {
    QStringList fallos = cortesALaVista(raiz, botones);
    // What a list shows once scrolled to reads whole too.
    for (auto* area : raiz->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible()) continue;
        QScrollBar* barra = area->verticalScrollBar();
        const int antes = barra->value();
        for (int v = barra->minimum(); v < barra->maximum();) {
            v = std::min(v + std::max(1, barra->pageStep()), barra->maximum());
            barra->setValue(v);
            for (const QString& f : cortesALaVista(raiz, botones))
                if (!fallos.contains(f)) fallos << f;
        }
        barra->setValue(antes);
    }
    return fallos;
}

::testing::AssertionResult sinCortes(QWidget* raiz, Botones botones) {
    const QStringList cortes = textosCortados(raiz, botones);
    if (cortes.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cut:\n  " << cortes.join(QStringLiteral("\n  ")).toStdString();
}

}  // namespace dibujo
