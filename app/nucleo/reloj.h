// Injectable time source: components that wait take their clock and timers
// from here, so tests drive the 300 s lock or the 45 ms scanner window
// without sleeping.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace quindora {

using Milisegundos = std::chrono::milliseconds;

// A one-shot timer; destroying it cancels it.
class Temporizador {
public:
    virtual ~Temporizador() = default;
    virtual void cancelar() = 0;
    virtual bool activo() const = 0;
};

class Reloj {
public:
    virtual ~Reloj() = default;
    // Milliseconds since the Unix epoch (wall clock: may step either way).
    virtual Milisegundos ahora() const = 0;
    // A reading that never goes back, for measuring durations; only
    // differences between two readings mean anything.
    virtual Milisegundos monotono() const = 0;
    // Runs accion once after `espera` on the UI loop unless cancelled first.
    virtual std::unique_ptr<Temporizador> programar(Milisegundos espera, std::function<void()> accion) = 0;
    // Awaitable pause on this clock.
    QCoro::Task<> esperar(Milisegundos espera);

    // The process-wide real clock.
    static Reloj& sistema();
};

// Manual clock for tests: time moves only through avanzar(), which fires
// due timers in order of their deadline.
class RelojPrueba : public Reloj {
public:
    explicit RelojPrueba(Milisegundos inicio = Milisegundos(1'700'000'000'000));
    ~RelojPrueba() override;
    Milisegundos ahora() const override { return _ahora; }
    Milisegundos monotono() const override { return _monotono; }
    std::unique_ptr<Temporizador> programar(Milisegundos espera, std::function<void()> accion) override;
    void avanzar(Milisegundos lapso);
    // The UI loop is busy for `lapso`: time passes and no timer runs; the
    // ones that fell due run late, at the next avanzar.
    void ocupar(Milisegundos lapso);
    // Steps the wall clock only (a time sync, a seller changing the date);
    // the monotonic reading and the timers keep their course.
    void ajustarHora(Milisegundos hora) { _ahora = hora; }
    int pendientes() const;
    // How long until the first pending timer is due (none pending: nullopt).
    std::optional<Milisegundos> proximo() const;

private:
    struct Entrada;
    friend class TemporizadorPrueba;
    Milisegundos _ahora;
    Milisegundos _monotono;
    std::uint64_t _siguiente = 0;
    std::map<std::pair<Milisegundos, std::uint64_t>, std::shared_ptr<Entrada>> _cola;
};

}  // namespace quindora
