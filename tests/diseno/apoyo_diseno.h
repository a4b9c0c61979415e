// Shared pieces of the design-system tests.
#pragma once

#include "diseno/diseno_pos.h"
#include "diseno/navegador_pos.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <exception>
#include <ostream>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Readable QString values in gtest messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace prueba {

// Lets queued work (route results, deferred deletes, single shots) run.
inline void procesar(int vueltas = 3) {
    for (int i = 0; i < vueltas; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

template <class T>
struct Resultado {
    bool listo = false;
    std::optional<T> valor;
    std::exception_ptr fallo;
};

// Runs an awaited dialog in the background and keeps what it answered.
template <class T>
std::shared_ptr<Resultado<T>> recoger(QCoro::Task<std::optional<T>> tarea) {
    auto r = std::make_shared<Resultado<T>>();
    [](QCoro::Task<std::optional<T>> t, std::shared_ptr<Resultado<T>> r) -> QCoro::Task<> {
        try {
            r->valor = co_await std::move(t);
        } catch (...) {
            r->fallo = std::current_exception();
        }
        r->listo = true;
    }(std::move(tarea), r);
    return r;
}

// A shown, active top-level window with a navigator over it.
struct Ventana {
    QWidget raiz;
    quindora::NavegadorPOS* navegador;
    explicit Ventana(QSize tamano = QSize(1024, 768)) {
        raiz.setObjectName(QStringLiteral("fondoPantalla"));
        raiz.resize(tamano);
        navegador = new quindora::NavegadorPOS(&raiz);
        raiz.show();
        QApplication::setActiveWindow(&raiz);
        (void)QTest::qWaitForWindowActive(&raiz);
    }
};

// Qt Test refuses non-ASCII text in keyClicks: each character goes by itself,
// at a person's pace.
// Each key stamped by the platform 100 ms after the last one typed this way,
// so no field takes it for a scanner's burst whatever the clock says.
inline void teclear(QWidget* w, const QString& texto) {
    static quint64 instante = 1'000'000;
    for (QChar c : texto) {
        instante += 100;
        for (const auto tipo : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(tipo, Qt::Key_unknown, Qt::NoModifier, QString(c));
            e.setTimestamp(instante);
            QApplication::sendEvent(w, &e);
        }
    }
}

}  // namespace prueba
