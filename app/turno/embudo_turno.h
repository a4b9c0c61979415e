// The single-flight funnel every user operation of the sale screen runs
// through: one at a time, the screen busy meanwhile, failures turned into the
// seller's notice and a 401 into leaving the session.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace quindora {

using AccionTurno = std::function<QCoro::Task<>()>;

inline constexpr const char* textoConexionTurno =
    "No se completó la operación. Comprueba la conexión y vuelve a intentar.";


class EmbudoTurno : public QObject {
    Q_OBJECT
public:
    struct Enganches {
        // Busy is set: the screen clears its notice and shows the state.
        std::function<void()> alEmpezar;
        // The operation failed with this text (the end shows it).
        std::function<void(const QString&)> alFallar;
        // After a 401; its failure is the only one operar passes on.
        std::function<QCoro::Task<>()> salir;
        // Busy is cleared: the screen shows the state and puts the focus back.
        std::function<void(bool respetarEdicion)> alTerminar;
    };

    explicit EmbudoTurno(Enganches enganches, QObject* padre = nullptr);

    bool ocupado() const { return _ocupado; }

    // Dropped (neither run nor queued) while another operation runs.
    // Fails only when `salir` itself fails.
    QCoro::Task<> operar(AccionTurno accion, bool respetarEdicion = false);
    // operar from a slot: nothing escapes.
    void lanzar(AccionTurno accion, bool respetarEdicion = false);

private:
    Enganches _e;
    bool _ocupado = false;
};

}  // namespace quindora
