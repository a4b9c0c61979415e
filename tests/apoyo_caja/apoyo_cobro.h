// Shared helpers of the payment tests: a window with its navigator, a wizard
// or card check running in the background, and ways to read what shows.
#pragma once

#include "apoyo_qt.h"
#include "ventana_prueba.h"
#include "cobro/cobro_asistente.h"
#include "cobro/cobro_opciones.h"
#include "cobro/cobro_tarjeta.h"
#include "diseno/dialogos.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_modal.h"
#include "diseno/navegador_pos.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>

namespace quindora::prueba {

// A payment medium as the seller's session lists it.
inline Json medio(const char* id, const char* nombre, bool efectivo, bool maquina) {
    return {{"id", id}, {"nombre", nombre}, {"efectivo", efectivo}, {"maquina", maquina}};
}

template <class T>
struct Corrida {
    bool listo = false;
    std::optional<T> valor;
    std::exception_ptr fallo;
};

// Runs an awaited task in the background and keeps what it answered.
template <class T>
QCoro::Task<> correr(QCoro::Task<std::optional<T>> tarea, std::shared_ptr<Corrida<T>> r) {
    try {
        r->valor = co_await std::move(tarea);
    } catch (...) {
        r->fallo = std::current_exception();
    }
    r->listo = true;
}

template <class T>
std::shared_ptr<Corrida<T>> recoger(QCoro::Task<std::optional<T>> tarea) {
    auto r = std::make_shared<Corrida<T>>();
    correr<T>(std::move(tarea), r);
    return r;
}

// Visible widgets of a type and name under `w`.
template <class T>
QList<T*> visibles(const QWidget* w, const QString& nombre = QString()) {
    QList<T*> r;
    for (auto* x : w->findChildren<T*>(nombre))
        if (x->isVisible()) r << x;
    return r;
}

// The modal frame on show in the topmost route.
inline ModalPOS* marcoSuperior(const NavegadorPOS& navegador) {
    auto* ruta = navegador.superior();
    if (!ruta || !ruta->contenido()) return nullptr;
    if (auto* m = qobject_cast<ModalPOS*>(ruta->contenido())) return m;
    const auto marcos = visibles<ModalPOS>(ruta->contenido());
    return marcos.isEmpty() ? nullptr : marcos.front();
}

inline QString textoDe(const QWidget* w, const QString& nombre) {
    if (!w) return QStringLiteral("<sin marco>");
    const auto l = visibles<QLabel>(w, nombre);
    return l.isEmpty() ? QStringLiteral("<sin %1>").arg(nombre) : l.front()->text();
}

inline QString titulo(const NavegadorPOS& n) { return textoDe(marcoSuperior(n), QStringLiteral("titulo-modal-pos")); }
inline QString subtitulo(const NavegadorPOS& n) {
    return textoDe(marcoSuperior(n), QStringLiteral("subtitulo-modal-pos"));
}

// The main action's label, or none when it is hidden.
inline std::optional<QString> accion(const NavegadorPOS& n) {
    auto* m = marcoSuperior(n);
    if (!m || !m->acciones() || !m->acciones()->botonAccion()->isVisible()) return std::nullopt;
    return m->acciones()->botonAccion()->etiqueta();
}

inline void clic(QWidget* w) {
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton);
}

// A key to whatever holds the focus (the window when nothing does).
inline void tecla(QWidget& raiz, int clave) {
    QWidget* destino = QApplication::focusWidget() ? QApplication::focusWidget() : &raiz;
    QTest::keyClick(destino, Qt::Key(clave));
}

inline void guardarCaptura(QWidget& raiz, const QString& nombre) {
    girar();
    QDir().mkpath(QStringLiteral(CARPETA_CAPTURAS));
    const QString ruta = QStringLiteral(CARPETA_CAPTURAS "/%1.png").arg(nombre);
    ASSERT_TRUE(raiz.grab().save(ruta)) << ruta.toStdString();
}

}  // namespace quindora::prueba
