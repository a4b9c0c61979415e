/*
 * Provides the real clock, whose timers run on the Qt event loop, and a manual one that fires
 * callbacks only while avanzar() moves it. A coroutine pause is built on programar(), so it works
 * the same on either. In the manual clock the queue owns each entry and the timer handle only
 * observes it: cancelling marks the entry dead, and avanzar() discards it on reaching its
 * deadline.
 */
#include "reloj.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <coroutine>

namespace quindora {
namespace {

class TemporizadorQt : public Temporizador {
public:
    TemporizadorQt(Milisegundos espera, std::function<void()> accion) {
        _timer.setSingleShot(true);
        // Qt's default coarse timers may be off by about 5 percent, which short waits would
        // notice.
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [accion = std::move(accion)] { accion(); });
        _timer.start(espera);
    }
    void cancelar() override { _timer.stop(); }
    bool activo() const override { return _timer.isActive(); }

private:
    QTimer _timer;
};

class RelojSistema : public Reloj {
public:
    Milisegundos ahora() const override { return Milisegundos(QDateTime::currentMSecsSinceEpoch()); }
    Milisegundos monotono() const override {
        return std::chrono::duration_cast<Milisegundos>(std::chrono::steady_clock::now().time_since_epoch());
    }
    std::unique_ptr<Temporizador> programar(Milisegundos espera, std::function<void()> accion) override {
        return std::make_unique<TemporizadorQt>(espera, std::move(accion));
    }
};

// Destroying the awaiting coroutine destroys the timer, so nothing resumes a dead frame.
struct Espera {
    Reloj& reloj;
    Milisegundos lapso;
    std::unique_ptr<Temporizador> temporizador;
    // Even a zero wait suspends and comes back through the timer; on the manual clock that takes a
    // call to avanzar().
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        temporizador = reloj.programar(lapso, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<> Reloj::esperar(Milisegundos espera) {
    co_await Espera{*this, espera, nullptr};
}

Reloj& Reloj::sistema() {
    static RelojSistema reloj;
    return reloj;
}

struct RelojPrueba::Entrada {
    std::function<void()> accion;
    bool vigente = true;
};

class TemporizadorPrueba : public Temporizador {
public:
    // The weak reference lets a handle outlive its clock: cancelar() then does nothing and
    // activo() gives false.
    explicit TemporizadorPrueba(std::weak_ptr<RelojPrueba::Entrada> entrada) : _entrada(std::move(entrada)) {}
    ~TemporizadorPrueba() override { cancelar(); }
    void cancelar() override {
        if (auto e = _entrada.lock()) {
            e->vigente = false;
            e->accion = nullptr;
        }
    }
    bool activo() const override {
        auto e = _entrada.lock();
        return e && e->vigente;
    }

private:
    std::weak_ptr<RelojPrueba::Entrada> _entrada;
};

RelojPrueba::RelojPrueba(Milisegundos inicio) : _ahora(inicio), _monotono(inicio) {}
RelojPrueba::~RelojPrueba() = default;

std::unique_ptr<Temporizador> RelojPrueba::programar(Milisegundos espera, std::function<void()> accion) {
    auto entrada = std::make_shared<Entrada>();
    entrada->accion = std::move(accion);
    // The counter makes keys unique and fires equal deadlines in the order they were scheduled. A
    // negative wait counts as zero: at reading 1000, waits of 45 and -5 fall due at 1045 and 1000.
    _cola.emplace(std::make_pair(_monotono + std::max(espera, Milisegundos(0)), _siguiente++), entrada);
    return std::make_unique<TemporizadorPrueba>(entrada);
}

void RelojPrueba::avanzar(Milisegundos lapso) {
    const Milisegundos destino = _monotono + lapso;
    while (!_cola.empty() && _cola.begin()->first.first <= destino) {
        // Taken out of the queue before its callback runs, so the callback may schedule more
        // timers; those due by destino still fire in this same call.
        auto nodo = _cola.extract(_cola.begin());
        // A timer that fell due while the loop was busy runs late, now.
        const Milisegundos vence = std::max(nodo.key().first, _monotono);
        // Both clocks move by the same step, so an offset set by ajustarHora() survives. With
        // deadlines 10 and 30, avanzar(45) from 0 stops at 10, 30 and then 45.
        _ahora += vence - _monotono;
        _monotono = vence;
        auto entrada = nodo.mapped();
        if (!entrada->vigente) continue;
        entrada->vigente = false;
        // Moved to a local so that a callback which cancels its own timer does not destroy the
        // function being run.
        auto accion = std::move(entrada->accion);
        if (accion) accion();
    }
    _ahora += destino - _monotono;
    _monotono = destino;
}

void RelojPrueba::ocupar(Milisegundos lapso) {
    _ahora += lapso;
    _monotono += lapso;
}

std::optional<Milisegundos> RelojPrueba::proximo() const {
    for (const auto& [clave, entrada] : _cola)
        if (entrada->vigente) return clave.first - _monotono;
    return std::nullopt;
}

int RelojPrueba::pendientes() const {
    int n = 0;
    // Cancelled entries stay queued until their deadline, so the queue's size would count too
    // many.
    for (const auto& [clave, entrada] : _cola)
        if (entrada->vigente) ++n;
    return n;
}

}  // namespace quindora
