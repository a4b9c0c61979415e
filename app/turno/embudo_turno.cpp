/*
 * Carries one user operation from start to end. operar raises the busy flag, awaits the action,
 * turns a failure into either a log-out or a text for the seller, then lowers the flag and calls
 * the end hook. lanzar takes the same path for callers that cannot await.
 */
#include "embudo_turno.h"

#include "nucleo/errores.h"
#include "red/sesion_caja.h"

#include <QPointer>

namespace quindora {

EmbudoTurno::EmbudoTurno(Enganches enganches, QObject* padre) : QObject(padre), _e(std::move(enganches)) {}

QCoro::Task<> EmbudoTurno::operar(AccionTurno accion, bool respetarEdicion) {
    if (_ocupado) co_return;
    _ocupado = true;
    if (_e.alEmpezar) _e.alEmpezar();

    // The object may be destroyed while the action is suspended, so its members are read after
    // that only through this guard.
    QPointer<EmbudoTurno> yo(this);
    std::exception_ptr fallo;
    try {
        if (accion) {
            auto tarea = accion();
            co_await std::move(tarea);
        }
    } catch (...) {
        fallo = std::current_exception();
    }
    bool salir = false;
    if (fallo && yo) {
        if (pideIngreso(fallo))
            salir = true;
        else if (_e.alFallar)
            _e.alFallar(textoParaVendedor(fallo, QString::fromUtf8(textoConexionTurno)));
    }
    // Held until the busy flag is cleared and alTerminar has run, then rethrown.
    std::exception_ptr falloSalir;
    if (salir) {
        // The shell tears this screen down; nothing is shown.
        auto s = _e.salir;
        try {
            if (s) {
                auto tarea = s();
                co_await std::move(tarea);
            }
        } catch (...) {
            falloSalir = std::current_exception();
        }
    }
    if (yo) {
        _ocupado = false;
        if (_e.alTerminar) _e.alTerminar(respetarEdicion);
    }
    if (falloSalir) std::rethrow_exception(falloSalir);
}

void EmbudoTurno::lanzar(AccionTurno accion, bool respetarEdicion) {
    // The lambda captures nothing: its parameters live in the coroutine's frame, while the closure
    // itself dies at the end of this statement.
    [](QPointer<EmbudoTurno> yo, AccionTurno accion, bool respetar) -> QCoro::Task<> {
        try {
            if (!yo) co_return;
            auto tarea = yo->operar(std::move(accion), respetar);
            co_await std::move(tarea);
        } catch (...) {
            // Only the shell's log-out can fail here; the shell shows it.
        }
    }(QPointer<EmbudoTurno>(this), std::move(accion), respetarEdicion);
}

}  // namespace quindora
