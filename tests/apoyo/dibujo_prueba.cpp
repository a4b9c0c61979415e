#include "dibujo_prueba.h"

#include <QFontInfo>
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
    void updateState(const QPaintEngineState&) override {}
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
        textos.push_back({item.text(), tamano * escala, t.map(punto)});
    }
    Type type() const override { return QPaintEngine::User; }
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
