// What a widget really draws: its texts with the size each ends up at on
// screen (the font's pixel size times the painter's scale), read from a
// paint of the widget instead of from the widget's own arithmetic.
#pragma once

#include <gtest/gtest.h>

#include <QRectF>
#include <QString>
#include <QStringList>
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
    // The widget whose paint drew the run, and the run's box in the
    // coordinates of the widget `textos` painted.
    const QWidget* dibujante = nullptr;
    QRectF caja;
};

// Paints `w` (and its children) once and returns every run of text drawn.
std::vector<TextoDibujado> textos(QWidget* w);

// What of `raiz`'s shown labels and buttons does not read whole, one line
// each: an amount ("$ " and a digit) drawn cut, shortened, split over lines
// or wider than its label; a button's words drawn cut, shortened or wider
// than the button. A cut is what the label or button's own edge, or the edge
// of any box around it up to `raiz`, hides at its sides or its own top and
// bottom; a label that a list shows only in part from above or below reads
// whole once scrolled to, so that is no cut.
// `Abreviables`: a button may shorten its words with "…" when its tooltip
// holds them whole (what the dialogs' action row does past its smallest
// size); an amount never.
enum class Botones { Enteros, Abreviables };
QStringList textosCortados(QWidget* raiz, Botones botones = Botones::Enteros);
// For EXPECT_TRUE: nothing of `raiz` is cut, else what is, one line each.
::testing::AssertionResult sinCortes(QWidget* raiz, Botones botones = Botones::Enteros);

}  // namespace dibujo
