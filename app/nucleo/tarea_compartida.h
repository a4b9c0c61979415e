// One result awaited by many: concurrent requests for one thumbnail share a
// single download.
//
// How coroutines are written throughout the app:
//
// - Name the task, then await it:
//       auto pedido = api->datos(ruta);
//       const Json respuesta = co_await std::move(pedido);
//   rather than `co_await api->datos(QStringLiteral("x"), {...})`. GCC 12
//   mishandles temporaries that live inside a co_await expression (braced
//   values, lambdas, default arguments, converted strings): it may destroy
//   them twice or before the task is done with them. A named local has one
//   ordinary lifetime; std::move hands the task over to be awaited once.
// - Coroutines take their arguments by value (QString, Json, QPointer), not
//   by reference: the frame keeps its own copies across suspensions, while
//   what a reference named may be gone by the time the coroutine resumes.
//   For the same reason co_return a local copy, never a member (GCC 12 may
//   move from it).
// - UI code takes a QPointer to its widget (or object) before a co_await and,
//   after every co_await, returns quietly when it is null: while suspended,
//   the screen may have been closed, locked or replaced and the widget
//   deleted.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace quindora {

template <typename T>
class Compartido : public std::enable_shared_from_this<Compartido<T>> {
public:
    bool listo() const { return _valor.has_value() || _error != nullptr; }

    void cumplir(T valor) {
        _valor = std::move(valor);
        despertar();
    }
    void fallar(std::exception_ptr error) {
        _error = std::move(error);
        despertar();
    }

    // Each awaiter gets its own copy of the value, or the shared failure.
    QCoro::Task<T> esperar() {
        auto yo = this->shared_from_this();
        if (!listo()) co_await Espera{yo.get()};
        if (_error) std::rethrow_exception(_error);
        T copia = *_valor;  // GCC 12 would move from a member named in co_return
        co_return copia;
    }

private:
    struct Espera {
        Compartido* c;
        bool await_ready() const noexcept { return c->listo(); }
        void await_suspend(std::coroutine_handle<> h) { c->_esperando.push_back(h); }
        void await_resume() const noexcept {}
    };

    void despertar() {
        auto esperando = std::move(_esperando);
        _esperando.clear();
        for (auto h : esperando) h.resume();
    }

    std::optional<T> _valor;
    std::exception_ptr _error;
    std::vector<std::coroutine_handle<>> _esperando;
};

}  // namespace quindora
