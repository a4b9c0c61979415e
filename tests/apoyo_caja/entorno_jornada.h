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
    std::optional<T> valor;
    std::exception_ptr error;
    bool listo = false;
};

template <class T>
std::shared_ptr<EnCurso<T>> lanzarTarea(QCoro::Task<T>&& tarea) {
    auto r = std::make_shared<EnCurso<T>>();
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

std::shared_ptr<EnCurso<bool>> lanzarTarea(QCoro::Task<>&& tarea);

class EntornoJornada : public EntornoTurno {
protected:
    void SetUp() override;

    static QString clave(const char* ruta = "movimientos");
    // A withdrawal's entry as the journal stores it: the body sent, with its
    // id and the shift last.
    static QString retiroGuardado(const std::string& id, int importe);

    std::unique_ptr<Jornada> nuevaJornada(Json sesion = sesionPrueba());

    // The topmost dialog's frame (inside a rebuilt host too).
    ModalPOS* modal() const;
    QString titulo() const { return modal() ? modal()->config().titulo : QString(); }
    bool esperarDialogo(const QString& t);
    bool esperarSinDialogo();
    CampoEntradaPOS* campoDialogo(const QString& key) const {
        return modal() ? modal()->findChild<CampoEntradaPOS*>(key) : nullptr;
    }
    // Types like a person (the amount protection refuses scanner-fast digits).
    void escribirEn(const QString& key, const QString& texto);
    void principal();
    void cancelar();
    void volver();
    QStringList textosVisibles() const;
    std::optional<QString> guardado(const QString& k) const;

    // From the recovery question: "Descartar", then the confirmation with
    // the keychain's next delete held; `cerrar` (the screen goes away) runs
    // while that delete waits, then it goes on.
    void descartarCerrandoDuranteElBorrado(const std::function<void()>& cerrar);

    // A withdrawal from its form: amount, reason, "Registrar".
    void llenarMovimiento(const QString& importe, const QString& motivo);

    template <class T>
    bool terminar(const std::shared_ptr<EnCurso<T>>& r) {
        const bool ok = procesarHasta([&] { return r->listo; });
        girar();
        return ok;
    }

    std::shared_ptr<JornadaPrueba> jornadaBo;
};

}  // namespace quindora::prueba
