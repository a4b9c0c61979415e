// A themed, shown and active window with a navigator over it, for the tests
// of screens and dialogs, and a short spin of the event loop.
#pragma once

#include "diseno/diseno_pos.h"
#include "diseno/navegador_pos.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <ostream>

// Readable QString values in gtest messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace quindora::prueba {

inline void instalarTema() {
    static bool instalado = false;
    if (instalado) return;
    instalado = true;
    temaPOS().instalar(*static_cast<QApplication*>(QCoreApplication::instance()));
}

// Lets queued work (layouts, resumed awaits, deferred deletes, single shots) run.
inline void girar(int vueltas = 4) {
    for (int i = 0; i < vueltas; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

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

}  // namespace quindora::prueba
