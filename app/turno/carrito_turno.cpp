/*
 * Keeps the sale in progress in memory and mirrors it as one JSON text in the secure store. Cart
 * writes pass through _escribir, which builds the whole text from a state and also retries a
 * last-sale record still pending. cambiar alters memory first and then writes, reemplazar writes
 * first and then shows, and nueva erases the stored copy before emptying the sale. restaurar is
 * the start-up path: it reads the last sale's id, then the cart, and sets aside a text it cannot
 * parse.
 */
#include "carrito_turno.h"

#include "cobro/cobro.h"
#include "diario/diario.h"
#include "nucleo/almacen_seguro.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <QPointer>

namespace quindora {

namespace {

// A capture or receiver of another kind is not dropped quietly: the next
// write would erase a payment the seller may already have taken.
std::optional<Json> objetoOpcional(const Json& valor, const char* clave) {
    // Null means that nothing was stored and gives no value; a string or number here makes the
    // whole cart unreadable.
    if (valor.is_object()) return valor;
    if (!valor.is_null()) throw ErrorTipo(std::string("\"") + clave + "\" debe ser un objeto.");
    return std::nullopt;
}

EstadoCarrito leerCarrito(const QString& texto) {
    const Json datos = leerJson(texto.toStdString());
    if (!datos.is_object()) throw ErrorTipo("El carrito guardado no es un objeto.");
    EstadoCarrito r{Venta::leer(datos)};
    r.captura = objetoOpcional(miembro(datos, "captura"), "captura");
    r.receptorAnterior = objetoOpcional(miembro(datos, "receptorAnterior"), "receptorAnterior");
    // A flag is set only by the JSON value true. A missing one reads as false, which matters for
    // retiroPreparado: _escribir leaves it out when it is false.
    r.retomada = miembro(datos, "retomada") == true;
    r.preparada = miembro(datos, "preparada") == true;
    r.retiroPreparado = miembro(datos, "retiroPreparado") == true;
    return r;
}

// Keeps an unreadable cart under clave + "/ilegible" (a further one under a
// fresh suffix, so an earlier one is not overwritten).
QCoro::Task<> apartarIlegible(std::shared_ptr<AlmacenSeguro> almacen, QString clave, QString texto) {
    QString destino = clave + QStringLiteral("/ilegible");
    auto lectura = almacen->leer(destino);
    const std::optional<QString> previo = co_await std::move(lectura);
    // If the same text is already set aside, the same key is simply written again, so repeated
    // attempts add no copies. A different text there sends this one to "/ilegible/" plus a new id.
    if (previo && *previo != texto) destino += QLatin1Char('/') + nuevoId();
    auto escritura = almacen->escribir(destino, texto);
    co_await std::move(escritura);
}

// The frame keeps the store alive while it writes, even if the screen goes.
QCoro::Task<> escribirEn(std::shared_ptr<AlmacenSeguro> almacen, QString clave, QString valor) {
    auto tarea = almacen->escribir(std::move(clave), std::move(valor));
    co_await std::move(tarea);
}

}  // namespace

// The empty suffix gives the cart's own key when joined to it, so restaurar can treat both entries
// in one loop.
QStringList asientosCarrito() { return {QString(), QString::fromLatin1(sufijoRetiro)}; }

CarritoTurno::CarritoTurno(std::shared_ptr<AlmacenSeguro> almacen, std::function<QString()> clave,
                           std::function<QString()> turno, QObject* padre)
    : QObject(padre), _almacen(std::move(almacen)), _clave(std::move(clave)), _turno(std::move(turno)) {}

// Not a coroutine: the text is taken from `estado` before anything waits.
QCoro::Task<> CarritoTurno::_escribir(const EstadoCarrito& estado) {
    Json carrito = estado.venta.guardar(_turno());
    carrito["captura"] = estado.captura ? *estado.captura : Json(nullptr);
    carrito["receptorAnterior"] = estado.receptorAnterior ? *estado.receptorAnterior : Json(nullptr);
    carrito["preparada"] = estado.preparada;
    if (estado.retiroPreparado) carrito["retiroPreparado"] = true;
    carrito["retomada"] = estado.retomada;
    const QString valor = QString::fromStdString(carrito.dump());
    // Started without waiting for it: _guardarUltima swallows a store failure, so this retry does
    // not make the cart's own write fail.
    if (_ultimaPendiente) _guardarUltima();
    return escribirEn(_almacen, _clave(), valor);
}

QCoro::Task<> CarritoTurno::cambiar(std::function<void(EstadoCarrito&)> cambio) {
    // Memory changes before the first wait, so the new state is visible even while the write is
    // still running.
    cambio(_estado);
    auto tarea = _escribir(_estado);
    co_await std::move(tarea);
}

QCoro::Task<> CarritoTurno::setVenta(Venta venta) {
    // The lambda gives its value away, so it is good for a single run; cambiar calls it exactly
    // once. The same holds for the two setters below.
    return cambiar([v = std::move(venta)](EstadoCarrito& e) mutable { e.venta = std::move(v); });
}

QCoro::Task<> CarritoTurno::setCaptura(std::optional<Json> captura) {
    return cambiar([c = std::move(captura)](EstadoCarrito& e) mutable { e.captura = std::move(c); });
}

QCoro::Task<> CarritoTurno::setReceptorAnterior(std::optional<Json> receptor) {
    return cambiar([r = std::move(receptor)](EstadoCarrito& e) mutable { e.receptorAnterior = std::move(r); });
}

QCoro::Task<> CarritoTurno::setRetomada(bool valor) {
    return cambiar([valor](EstadoCarrito& e) { e.retomada = valor; });
}

QCoro::Task<> CarritoTurno::setPreparada(bool valor) {
    return cambiar([valor](EstadoCarrito& e) { e.preparada = valor; });
}

QCoro::Task<> CarritoTurno::setRetiroPreparado(bool valor) {
    return cambiar([valor](EstadoCarrito& e) { e.retiroPreparado = valor; });
}

QCoro::Task<> CarritoTurno::reemplazar(std::function<void(EstadoCarrito&)> cambio, bool mostrarSiFalla) {
    QPointer<CarritoTurno> yo(this);
    // The copy is taken now and replaces _estado as a whole after the write, so other changes to
    // the cart belong before or after this task, not during it.
    EstadoCarrito nuevo = _estado;
    cambio(nuevo);
    std::exception_ptr fallo;
    try {
        auto tarea = _escribir(nuevo);
        co_await std::move(tarea);
    } catch (...) {
        // The failure is held back so that the state can still be settled below before the caller
        // receives it.
        fallo = std::current_exception();
    }
    // A successful write shows the new state; a failed one does so only with mostrarSiFalla. If
    // the cart object is gone, nothing is assigned, but a failure is still passed on.
    if (yo && (!fallo || mostrarSiFalla)) _estado = std::move(nuevo);
    if (fallo) std::rethrow_exception(fallo);
}

QCoro::Task<> CarritoTurno::guardar(std::optional<Venta> venta) {
    std::optional<EstadoCarrito> otro;
    if (venta) {
        // Only this copy gets the other sale; _estado keeps the one on screen, while captura and
        // the flags are written as they stand.
        otro = _estado;
        otro->venta = std::move(*venta);
    }
    auto tarea = _escribir(otro ? *otro : _estado);
    co_await std::move(tarea);
}

QCoro::Task<> CarritoTurno::nueva() {
    QPointer<CarritoTurno> yo(this);
    // Erasing does not pass through _escribir, so a pending last-sale record is retried here.
    if (_ultimaPendiente) _guardarUltima();
    auto almacen = _almacen;
    auto tarea = almacen->borrar(_clave());
    co_await std::move(tarea);
    if (!yo) co_return;
    // Reached only when the erase succeeded. A failure leaves at the wait above, and the sale on
    // screen stays, matching what is stored.
    _estado = EstadoCarrito();
}

QCoro::Task<> CarritoTurno::guardarUltimaVenta(Json registrada) {
    const QString id = textoCampo(miembro(registrada, "id"));
    // A sale answered without its id has no receipt to show again.
    _ultimaVenta = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    // Marked before the write starts, so a failed attempt leaves the mark for the next one.
    _ultimaPendiente = true;
    auto tarea = _guardarUltima();
    co_await std::move(tarea);
}

QCoro::Task<> CarritoTurno::_guardarUltima() {
    QPointer<CarritoTurno> yo(this);
    // The id is copied because another sale may be registered while the store is working.
    const std::optional<QString> id = _ultimaVenta;
    const QString c = _clave() + QStringLiteral("/ultima");
    auto almacen = _almacen;
    try {
        // Without an id the stored record is erased, so a restart does not bring back an older
        // sale's receipt.
        auto tarea = id ? almacen->escribir(c, *id) : almacen->borrar(c);
        co_await std::move(tarea);
    } catch (...) {
        co_return;  // still pending: the next write of the cart tries again
    }
    // The mark goes only if the id written is still the current one. If sale B was registered
    // while A was being written, it stays until B is stored.
    if (yo && _ultimaVenta == id) _ultimaPendiente = false;
}

QCoro::Task<CarritoRestaurado> CarritoTurno::restaurar() {
    QPointer<CarritoTurno> yo(this);
    const QString c = _clave();
    const QString anterior = claveAnterior ? claveAnterior() : QString();
    const QString ultimaAnterior = anterior.isEmpty() ? QString() : anterior + QStringLiteral("/ultima");
    auto almacen = _almacen;
    auto lecturaUltima = leerMudando(almacen, c + QStringLiteral("/ultima"), ultimaAnterior, {});
    const std::optional<QString> ultima = co_await std::move(lecturaUltima);
    if (!yo) co_return CarritoRestaurado::Ninguno;
    // An empty stored text counts as no last sale.
    _ultimaVenta = ultima && !ultima->isEmpty() ? ultima : std::nullopt;
    auto lecturaCarrito = leerMudando(almacen, c, anterior, asientosCarrito());
    const std::optional<QString> guardado = co_await std::move(lecturaCarrito);
    if (!yo || !guardado) co_return CarritoRestaurado::Ninguno;

    std::optional<EstadoCarrito> leido;
    // Only these three kinds of failure mean an unreadable cart. Any other leaves restaurar before
    // the steps below set aside or erase anything.
    try {
        leido = leerCarrito(*guardado);
    } catch (const ErrorFormato&) {
        // Reading the same text again can never succeed: keep it aside and
        // start a new sale.
    } catch (const ErrorTipo&) {
    } catch (const Json::exception&) {
    }
    if (leido) {
        _estado = std::move(*leido);
        co_return CarritoRestaurado::Leido;
    }
    // Must finish before nueva erases the original. If this write fails, the exception ends
    // restaurar here and the cart is still under its own key.
    auto apartar = apartarIlegible(almacen, c, *guardado);
    co_await std::move(apartar);
    // The entries it held go aside with it: their marks would offer the
    // next sale's capture or take-away for discard.
    for (const QString& a : asientosCarrito()) {
        auto sinMarca = quitarMarcas(almacen, c + a);
        co_await std::move(sinMarca);
    }
    if (!yo) co_return CarritoRestaurado::Ninguno;
    auto vaciar = nueva();
    co_await std::move(vaciar);
    co_return CarritoRestaurado::Ilegible;
}

}  // namespace quindora
