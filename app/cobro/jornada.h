// Operations of an open shift started from the sale screen: cash deposits and
// withdrawals, the shift close with its cash count, and returns. Cash
// movements and returns must not be doubled: `unica` writes each body to the
// keychain before sending it and offers a stored one again, byte for byte,
// until the back office has answered it.
#pragma once

#include "red/sesion_caja.h"
#include "impresoras/impresion.h"
#include "diario/diario.h"
#include "nucleo/json.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace quindora {

class AlmacenSeguro;
class ApiCaja;
class Reloj;
class ServicioPdf;

inline constexpr const char* rutaMovimientos = "movimientos";
inline constexpr const char* rutaDevoluciones = "devoluciones";

// Builds the body of a new operation; none when the seller cancelled.
using ConstruirOperacion = std::function<QCoro::Task<std::optional<Json>>()>;

class Jornada : public QObject {
    Q_OBJECT
public:
    // `almacen`: the keychain store of the screen; `reloj`: the amount
    // fields' read protection (null: the system's).
    Jornada(ApiCaja* api, SesionCaja sesion, std::shared_ptr<AlmacenSeguro> almacen, Reloj* reloj = nullptr,
            QObject* padre = nullptr);

    void setSesion(SesionCaja sesion) { _sesion = std::move(sesion); }
    const SesionCaja& sesion() const { return _sesion; }
    // The id of the open shift.
    QString turno() const;
    // "operacion/" + shift + "/" + seller + "/" + route, each id encoded as a
    // path segment.
    QString clavePendiente(const QString& ruta) const;
    // The same key as the previous version wrote it, ids as they are: its
    // entry is still read, and moved.
    QString clavePendienteAnterior(const QString& ruta) const;

    // Shows a notice on the calling screen (an unreadable entry was dropped).
    std::function<void(QString)> avisar;
    // Shows a document in the receipt dialog; until it is set a return's
    // document is loaded and not shown.
    std::function<QCoro::Task<>(QWidget* contexto, Json documento)> mostrarComprobante;

    // The at-most-once POST of one operation; not registered when nothing was
    // sent (cancelled, recovery declined or discarded, or the screen is gone).
    QCoro::Task<EnvioAsiento> unica(QPointer<QWidget> contexto, QString ruta, ConstruirOperacion construir);
    // Registered when a movement ("ingreso" or "retiro") was registered.
    QCoro::Task<EnvioAsiento> movimiento(QPointer<QWidget> contexto, QString tipo);
    // True when the back office closed the shift.
    QCoro::Task<bool> cerrar(QPointer<QWidget> contexto);
    // Returns goods of the sale document `comprobante`; `total` returns all
    // that is still returnable.
    QCoro::Task<> devolver(QPointer<QWidget> contexto, Json comprobante, bool total);

    // The printer service of the copy print (default: the bundle's agent) and
    // the PDF service of the sample receipts (null: the system's).
    ServicioImpresion impresion;
    ServicioPdf* pdf = nullptr;

    // The document search (neither flag), the shift's sales (`delTurno`) or
    // its invoices pending emission (both), page by page.
    QCoro::Task<> historial(QPointer<QWidget> contexto, bool delTurno = false, bool facturasPendientes = false);
    // The receipt dialog of a document and the action chosen in it.
    QCoro::Task<> comprobante(QPointer<QWidget> contexto, Json documento);
    // Lists the printers, lets the seller choose one and prints the copy.
    QCoro::Task<> imprimirCopia(QPointer<QWidget> contexto, Json documento);
    ApiCaja* api() const { return _api; }

private:
    // The journal entry of one operation: `cuerpo` POSTed to `ruta`.
    AsientoDiario _asiento(QString clave, QString ruta, Json cuerpo, bool guardada) const;
    // Offers the stored entries of this shift and seller before a close,
    // under either spelling of their keys, one after the other; false when
    // one is still there (declined).
    QCoro::Task<bool> _sinPendientes(QPointer<QWidget> contexto);

    ApiCaja* _api;
    SesionCaja _sesion;
    std::shared_ptr<AlmacenSeguro> _almacen;
    Reloj* _reloj;
};

// Dialogs of the shift operations (views; the tests drive them through the
// navigator).
QCoro::Task<> mostrarArqueo(QWidget* contexto, Json arqueo);

// The deposit or withdrawal form: {"tipo", "importe", "motivo"} or none.
QCoro::Task<std::optional<Json>> formularioMovimiento(QWidget* contexto, QString tipo, Reloj* reloj);
// The close form: the body of the close (`CierreTurno`) or none.
QCoro::Task<std::optional<Json>> formularioCierre(QWidget* contexto, Json resumen, Reloj* reloj);
// The detail lines of a shift summary, in the order shown.
QStringList detalleTurno(const Json& resumen);

}  // namespace quindora
