/*
 * Stores text by key behind one coroutine interface, either in the system keychain or in a map in
 * memory. A keychain operation sets up a job, suspends until the job reports its end, then turns
 * the job's error into a result or an ErrorES. An in-memory operation first spends the crash
 * counter, then waits if it is to be held, then checks the failure counters, and only after that
 * touches the map, so one that throws leaves the stored values unchanged.
 */
#include "almacen_seguro.h"

#include "errores.h"

#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <utility>
#include <qt6keychain/keychain.h>

namespace quindora {
namespace {

// Awaits a keychain job; connects before start() so a synchronous finish is not lost.
struct EsperaTrabajo {
    QKeychain::Job* trabajo;
    bool terminado = false;
    std::coroutine_handle<> espera;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        espera = h;
        QObject::connect(trabajo, &QKeychain::Job::finished, trabajo, [this](QKeychain::Job*) {
            terminado = true;
            if (espera) {
                // The handle is cleared before resuming, because the resumed coroutine destroys
                // this awaiter; nothing here may use a member afterwards.
                auto h2 = std::exchange(espera, {});
                h2.resume();
            }
        });
        // Must stay last: if the job ends inside start(), the coroutine has already moved on and
        // this awaiter is gone.
        trabajo->start();
    }
    void await_resume() const noexcept {}
};

void prepararTrabajo(QKeychain::Job& trabajo, const QString& clave) {
    trabajo.setAutoDelete(true);
    trabajo.setInsecureFallback(false);
    trabajo.setKey(clave);
}

[[noreturn]] void fallar(const QKeychain::Job& trabajo) {
    throw ErrorES(QStringLiteral("Llavero: %1").arg(trabajo.errorString()));
}

}  // namespace

AlmacenLlavero::AlmacenLlavero(QString servicio) : _servicio(std::move(servicio)) {}

QCoro::Task<std::optional<QString>> AlmacenLlavero::leer(QString clave) {
    auto* trabajo = new QKeychain::ReadPasswordJob(_servicio);
    prepararTrabajo(*trabajo, clave);
    co_await EsperaTrabajo{trabajo};
    // autoDelete removes the job with deleteLater, so it is still valid here.
    if (trabajo->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (trabajo->error() != QKeychain::NoError) fallar(*trabajo);
    co_return trabajo->textData();
}

QCoro::Task<> AlmacenLlavero::escribir(QString clave, QString valor) {
    auto* trabajo = new QKeychain::WritePasswordJob(_servicio);
    prepararTrabajo(*trabajo, clave);
    trabajo->setTextData(valor);
    co_await EsperaTrabajo{trabajo};
    if (trabajo->error() != QKeychain::NoError) fallar(*trabajo);
}

QCoro::Task<> AlmacenLlavero::borrar(QString clave) {
    auto* trabajo = new QKeychain::DeletePasswordJob(_servicio);
    prepararTrabajo(*trabajo, clave);
    co_await EsperaTrabajo{trabajo};
    if (trabajo->error() != QKeychain::NoError && trabajo->error() != QKeychain::EntryNotFound) fallar(*trabajo);
}

void AlmacenMemoria::_operar() {
    // With caerTras(2) two operations pass as the counter goes 2, 1, 0, and each later one throws;
    // a negative counter is never lowered, so it sets no limit.
    if (_restantes == 0) throw ErrorES("Llavero: no responde");
    if (_restantes > 0) --_restantes;
}

namespace {
// Waits until its kind's held operations are let go, when one is to be held.
struct Retencion {
    int& porRetener;
    std::vector<std::coroutine_handle<>>& esperando;
    bool await_ready() const noexcept { return porRetener <= 0; }
    void await_suspend(std::coroutine_handle<> h) {
        // Each suspended operation uses up one hold: after retenerBorrados(1) the first delete
        // waits and the second passes.
        --porRetener;
        esperando.push_back(h);
    }
    void await_resume() const noexcept {}
};
}  // namespace

void AlmacenMemoria::Retenidas::soltar() {
    // The list is emptied first, so an operation held later joins a new list and waits for its own
    // release.
    for (auto h : std::exchange(esperando, {})) QTimer::singleShot(0, [h] { h.resume(); });
}

QCoro::Task<std::optional<QString>> AlmacenMemoria::leer(QString clave) {
    _operar();
    co_await Retencion{_lecturas.porRetener, _lecturas.esperando};
    // Checked after the wait, so a failure set while the read is held still applies to it, and the
    // value returned is the one stored when it resumes.
    if (_fallosLectura > 0) {
        --_fallosLectura;
        throw ErrorES("Llavero: lectura fallida");
    }
    auto it = _valores.find(clave);
    if (it == _valores.end()) co_return std::nullopt;
    // GCC 12 moves from the operand of co_return even when it is not a local: copy first.
    std::optional<QString> copia = it->second;
    co_return copia;
}

QCoro::Task<> AlmacenMemoria::escribir(QString clave, QString valor) {
    _operar();
    co_await Retencion{_escriturasRetenidas.porRetener, _escriturasRetenidas.esperando};
    if (_fallosEscritura > 0) {
        --_fallosEscritura;
        throw ErrorES("Llavero: escritura fallida");
    }
    // The general counter comes first, and a write it fails leaves the count for its key unspent.
    if (auto it = _fallosEscrituraDe.find(clave); it != _fallosEscrituraDe.end() && it->second > 0) {
        --it->second;
        throw ErrorES("Llavero: escritura fallida");
    }
    _valores[clave] = std::move(valor);
    ++_escrituras;
    co_return;
}

QCoro::Task<> AlmacenMemoria::borrar(QString clave) {
    _operar();
    co_await Retencion{_borrados.porRetener, _borrados.esperando};
    if (_fallosBorrado > 0) {
        --_fallosBorrado;
        throw ErrorES("Llavero: borrado fallido");
    }
    _valores.erase(clave);
    co_return;
}

}  // namespace quindora
