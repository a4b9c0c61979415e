// The sale in progress of the sale screen and its copy in the keychain
// ("venta/" + shift + "/" + seller). Every change that goes through here is
// written before its task ends, so a restart resumes the same sale; callers
// never write the cart themselves.
#pragma once

#include "nucleo/json.h"
#include "venta/venta.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace quindora {

class AlmacenSeguro;

// What the keychain keeps of the sale in progress.
struct EstadoCarrito {
    Venta venta;
    std::optional<Json> captura;           // a payment taken and not yet settled
    std::optional<Json> receptorAnterior;  // the invoice receiver of a discarded attempt
    bool retomada = false;                 // resumed from a suspended sale
    bool preparada = false;                // the card charge exists on the back office
    bool retiroPreparado = false;          // a take-away order ready to be sent
};

// How a stored cart reads at start-up.
enum class CarritoRestaurado { Ninguno, Leido, Ilegible };

// The journal entries kept in the cart, by their keys after the cart's: the
// sale capture (the cart's own key) and the take-away order.
inline constexpr const char* sufijoRetiro = "/retiro";
QStringList asientosCarrito();

class CarritoTurno : public QObject {
    Q_OBJECT
public:
    // `clave`: the cart's keychain key; `turno`: the shift id written into
    // it. Both are asked on every write, so a renewed session is followed.
    CarritoTurno(std::shared_ptr<AlmacenSeguro> almacen, std::function<QString()> clave,
                 std::function<QString()> turno, QObject* padre = nullptr);

    const EstadoCarrito& estado() const { return _estado; }
    const Venta& venta() const { return _estado.venta; }
    const std::optional<Json>& captura() const { return _estado.captura; }
    const std::optional<Json>& receptorAnterior() const { return _estado.receptorAnterior; }
    bool retomada() const { return _estado.retomada; }
    bool preparada() const { return _estado.preparada; }
    bool retiroPreparado() const { return _estado.retiroPreparado; }
    // The last registered sale's id (kept under the key + "/ultima").
    const std::optional<QString>& ultimaVenta() const { return _ultimaVenta; }

    // Each change is shown at once and then written; the task ends once it
    // is in the keychain. A failed write passes its failure on and leaves the
    // change in place, so the next write carries it.
    QCoro::Task<> setVenta(Venta venta);
    QCoro::Task<> setCaptura(std::optional<Json> captura);
    QCoro::Task<> setReceptorAnterior(std::optional<Json> receptor);
    QCoro::Task<> setRetomada(bool valor);
    QCoro::Task<> setPreparada(bool valor);
    QCoro::Task<> setRetiroPreparado(bool valor);
    // Several fields in one write.
    QCoro::Task<> cambiar(std::function<void(EstadoCarrito&)> cambio);

    // Writes the changed cart first and shows it only once it is stored.
    // `mostrarSiFalla`: a failed write still shows the change (the next
    // write carries it); otherwise the cart stays as it was. Either way the
    // failure is passed on.
    QCoro::Task<> reemplazar(std::function<void(EstadoCarrito&)> cambio, bool mostrarSiFalla = false);

    // Writes the cart as it is, or with `venta` in place of the sale shown
    // (which stays as it is).
    QCoro::Task<> guardar(std::optional<Venta> venta = std::nullopt);
    // Removes the stored cart, then starts an empty sale.
    QCoro::Task<> nueva();
    // Remembers the registered sale's id; an answer without one forgets it.
    // It follows a registration, so it never fails: a record the keychain
    // does not take is written again with the cart's next write.
    QCoro::Task<> guardarUltimaVenta(Json registrada);
    // Start-up: reads the last sale's id and the stored cart. An unreadable
    // cart is kept aside under the key + "/ilegible", the marks of the
    // entries it held go, and a new sale starts. What the previous version
    // wrote under `claveAnterior` is read when the key holds nothing.
    QCoro::Task<CarritoRestaurado> restaurar();

    // The cart's key as the previous version spelt it; unset: none.
    std::function<QString()> claveAnterior;

    // Changes the cart shown without writing it. Only for a change the
    // keychain must not get now; the caller says why.
    void cambiarSinGuardar(const std::function<void(EstadoCarrito&)>& cambio) { cambio(_estado); }

private:
    QCoro::Task<> _escribir(const EstadoCarrito& estado);
    // Writes the last sale's record as it is now; a failure leaves it pending.
    QCoro::Task<> _guardarUltima();

    std::shared_ptr<AlmacenSeguro> _almacen;
    std::function<QString()> _clave;
    std::function<QString()> _turno;
    EstadoCarrito _estado;
    std::optional<QString> _ultimaVenta;
    bool _ultimaPendiente = false;  // `_ultimaVenta` not yet in the keychain
};

}  // namespace quindora
