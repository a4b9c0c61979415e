// Shared pieces of the cart tests: the theme, a shown window with a
// navigator, and PNG captures under the build folder.
#pragma once

#include "apoyo_qt.h"
#include "foundation/diseno_pos.h"
#include "foundation/navegador_pos.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace quindora::prueba {

inline void instalarTema() {
    static bool instalado = false;
    if (instalado) return;
    instalado = true;
    temaPOS().instalar(*static_cast<QApplication*>(QCoreApplication::instance()));
}

// Lets queued work (layouts, deferred deletes, single shots) run.
inline void girar(int vueltas = 3) {
    for (int i = 0; i < vueltas; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// A shown, active top-level window with a navigator over it.
struct Ventana {
    QWidget raiz;
    NavegadorPOS* navegador;
    explicit Ventana(QSize tamano = QSize(1024, 768)) {
        instalarTema();
        raiz.setObjectName(QStringLiteral("fondoPantalla"));
        raiz.resize(tamano);
        navegador = new NavegadorPOS(&raiz);
        raiz.show();
        QApplication::setActiveWindow(&raiz);
        (void)QTest::qWaitForWindowActive(&raiz);
    }
};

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
