#include "dibujo_prueba.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QRegion>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QWidget>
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
        textos.push_back({item.text(), tamano * escala, t.map(punto), dentro(_matriz.mapRect(caja))});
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

}  // namespace

std::vector<TextoDibujado> textos(QWidget* w) {
    DispositivoTextos dispositivo(w->size());
    w->render(&dispositivo);
    return std::move(dispositivo.motor.textos);
}

}  // namespace dibujo
