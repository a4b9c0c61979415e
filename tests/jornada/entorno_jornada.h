// Shared support of the shift operation tests: the sale screen fixture plus
// the shift routes, a launcher for tasks that open dialogs, and helpers that
// drive the topmost dialog as a seller would.
#pragma once

#include "entorno_turno.h"
#include "cobro/jornada.h"
#include "diseno/dialogos.h"
#include "diseno/diseno_pos_modal.h"
#include "rutas_jornada.h"
#include "turno/acciones_venta.h"

#include <QCheckBox>

namespace quindora::prueba {

using namespace std::chrono_literals;

// A task running on its own while the test works its dialogs.
template <class T>
struct EnCurso {
    // Stays empty until the task succeeds, so it is still empty after a failure.
    std::optional<T> valor;
    // Holds what the task threw; nothing here rethrows it, so a test that cares has to look.
    std::exception_ptr error;
    // Set last, after success and failure alike, so once it is true the other two fields are
    // final.
    bool listo = false;
};

template <class T>
std::shared_ptr<EnCurso<T>> lanzarTarea(QCoro::Task<T>&& tarea) {
    auto r = std::make_shared<EnCurso<T>>();
    // The lambda captures nothing and takes the task and the state as parameters, because
    // parameters live in the coroutine frame while the lambda object is gone after this statement.
    // The shared pointer keeps the state alive even if the test drops its copy.
    [](QCoro::Task<T> t, std::shared_ptr<EnCurso<T>> r) -> QCoro::Task<> {
        try {
            r->valor.emplace(co_await std::move(t));
        } catch (...) {
            r->error = std::current_exception();
        }
        r->listo = true;
    }(std::move(tarea), r);
    return r;
}

// A task without a result has nothing to store, so `valor` holds true when it ended without
// throwing.
inline std::shared_ptr<EnCurso<bool>> lanzarTarea(QCoro::Task<>&& tarea) {
    auto r = std::make_shared<EnCurso<bool>>();
    [](QCoro::Task<> t, std::shared_ptr<EnCurso<bool>> r) -> QCoro::Task<> {
        try {
            co_await std::move(t);
            r->valor = true;
        } catch (...) {
            r->error = std::current_exception();
        }
        r->listo = true;
    }(std::move(tarea), r);
    return r;
}

class EntornoJornada : public EntornoTurno {
protected:
    void SetUp() override {
        EntornoTurno::SetUp();
        jornadaBo = registrarRutasJornada(bo);
    }

    // The default gives "operacion/t-1/v-ana/movimientos", the store entry of a cash movement
    // under way.
    static QString clave(const char* ruta = "movimientos") {
        return QStringLiteral("operacion/t-1/v-ana/") + QString::fromLatin1(ruta);
    }

    std::unique_ptr<Jornada> nuevaJornada(Json sesion = sesionPrueba()) {
        return std::make_unique<Jornada>(api.get(), std::move(sesion), almacen, &reloj);
    }

    // The topmost dialog's frame (inside a rebuilt host too).
    ModalPOS* modal() const {
        // Null without a route or content. Otherwise the content itself if it is a ModalPOS, then
        // a visible one inside it, and last the first hidden one.
        RutaPOS* r = navegador->superior();
        if (!r || !r->contenido()) return nullptr;
        if (auto* m = qobject_cast<ModalPOS*>(r->contenido())) return m;
        const auto hijos = r->contenido()->findChildren<ModalPOS*>();
        for (auto* m : hijos)
            if (m->isVisible()) return m;
        return hijos.isEmpty() ? nullptr : hijos.front();
    }
    QString titulo() const { return modal() ? modal()->config().titulo : QString(); }
    bool esperarDialogo(const QString& t) {
        const bool ok = procesarHasta([&] { return titulo() == t; });
        girar();
        return ok;
    }
    // Waits for the whole navigator stack to empty, not just for the top dialog to close.
    bool esperarSinDialogo() {
        const bool ok = procesarHasta([&] { return navegador->profundidad() == 0; });
        girar();
        return ok;
    }
    CampoEntradaPOS* campoDialogo(const QString& key) const {
        return modal() ? modal()->findChild<CampoEntradaPOS*>(key) : nullptr;
    }
    // Types like a person (the amount protection refuses scanner-fast digits).
    void escribirEn(const QString& key, const QString& texto) {
        auto* c = campoDialogo(key);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(c) << key.toStdString();
        c->editor()->setFocus();
        c->editor()->selectAll();
        // With everything selected, one Backspace empties the field, so old text never mixes with
        // the new.
        QTest::keyClick(c->editor(), Qt::Key_Backspace);
        // Characters go through `toLatin1`, so `texto` must stay within Latin-1.
        for (QChar ch : texto) {
            // The test clock moves 100 ms before each key, so "5000" takes 400 ms of its time, and
            // another second passes after the last digit.
            reloj.avanzar(100ms);
            QTest::keyClick(c->editor(), ch.toLatin1());
        }
        reloj.avanzar(1000ms);
        girar(1);
    }
    void principal() {
        ASSERT_TRUE(modal() && modal()->acciones() && modal()->acciones()->botonAccion());
        modal()->acciones()->botonAccion()->click();
        girar();
    }
    void cancelar() {
        ASSERT_TRUE(modal() && modal()->acciones());
        modal()->acciones()->botonCancelar()->click();
        girar();
    }
    void volver() {
        ASSERT_TRUE(modal() && modal()->acciones() && modal()->acciones()->botonVolver());
        modal()->acciones()->botonVolver()->click();
        girar();
    }
    // `isVisibleTo` asks about visibility relative to the dialog, so labels count even while the
    // dialog itself is not shown.
    QStringList textosVisibles() const {
        QStringList r;
        if (!modal()) return r;
        for (auto* l : modal()->findChildren<QLabel*>())
            if (l->isVisibleTo(modal()) && !l->text().isEmpty()) r << l->text();
        return r;
    }
    // Tells a missing entry (`nullopt`) from one stored as an empty string.
    std::optional<QString> guardado(const QString& k) const {
        const auto it = almacen->valores().find(k);
        if (it == almacen->valores().end()) return std::nullopt;
        return it->second;
    }

    // A withdrawal from its form: amount, reason, "Registrar".
    void llenarMovimiento(const QString& importe, const QString& motivo) {
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Retiro de efectivo")) ||
                    titulo() == QStringLiteral("Ingreso de efectivo"));
        escribirEn(QStringLiteral("campo-importe"), importe);
        escribirEn(QStringLiteral("campo-motivo"), motivo);
        principal();
    }

    // True means the task finished, not that it succeeded: an exception stays in `r->error`. A
    // task still waiting on an open dialog is not finished, so answer the dialog first.
    template <class T>
    bool terminar(const std::shared_ptr<EnCurso<T>>& r) {
        const bool ok = procesarHasta([&] { return r->listo; });
        girar();
        return ok;
    }

    std::shared_ptr<JornadaPrueba> jornadaBo;
};

}  // namespace quindora::prueba
