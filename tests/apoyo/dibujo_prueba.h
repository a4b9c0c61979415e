// What a widget really draws: its texts with the size each ends up at on
// screen (the font's pixel size times the painter's scale), read from a
// paint of the widget instead of from the widget's own arithmetic.
#pragma once

#include <QRectF>
#include <QString>
#include <vector>

class QWidget;

namespace dibujo {

struct TextoDibujado {
    QString texto;
    double pixeles = 0;  // height of the font as drawn, in logical pixels
    QPointF origen;      // where the run starts, in the widget's coordinates
    // The run's box lies inside what the paint may touch (a run cut by a
    // scroll area's viewport or its widget's edge is drawn, but not whole).
    bool entero = true;
};

// Paints `w` (and its children) once and returns every run of text drawn.
std::vector<TextoDibujado> textos(QWidget* w);

}  // namespace dibujo
