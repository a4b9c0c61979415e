// Shared pieces of the cart tests: PNG captures under the build folder (the
// window and the loop spin come from the common test support).
#pragma once

#include "apoyo_qt.h"
#include "ventana_prueba.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace quindora::prueba {

// Saves `w` as CARPETA_CAPTURAS/<nombre>.png and checks something was drawn.
inline void capturar(QWidget& w, const QString& nombre) {
    girar();
    QDir().mkpath(QStringLiteral(CARPETA_CAPTURAS));
    const QImage imagen = w.grab().toImage();
    const QString ruta = QStringLiteral(CARPETA_CAPTURAS "/%1.png").arg(nombre);
    ASSERT_TRUE(imagen.save(ruta)) << ruta.toStdString();
    int distintos = 0;
    const QRgb fondo = imagen.pixel(0, 0);
    for (int y = 0; y < imagen.height(); y += 3)
        for (int x = 0; x < imagen.width(); x += 3) distintos += imagen.pixel(x, y) != fondo;
    EXPECT_GT(distintos, 100) << nombre.toStdString();
}

}  // namespace quindora::prueba
