// The register's at-most-once journal: an entry reaches the keychain strictly
// before its request leaves, the answer's failure class decides whether it is
// kept for a resend with the same id and bytes, replaced or dropped, and a
// stored entry comes back to the seller as one recover-or-discard question.
// Each kind of entry (cash movement, return, sale capture, take-away order,
// table opening, round, payment on account) is an `AsientoDiario` built by its
// own room; the rule lives here once.
#pragma once

#include "dialogo_pendiente.h"
#include "nucleo/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace quindora {

class AlmacenSeguro;

using PasoDiario = std::function<QCoro::Task<>()>;

// One at-most-once write, as its kind describes it.
struct AsientoDiario {
    QString clave;  // the keychain key of the entry
    Json valor;     // the stored bytes, written before the send
    // After a definitive refusal other than "operacion_distinta": none drops
    // the entry, a value replaces it (a round goes back to editable).
    std::optional<Json> trasRechazo;
    // "operacion_distinta" (or an unreadable 2xx) drops it too (a table
    // opening); otherwise the entry stays, marked so the seller can discard it.
    bool distintaBorra = false;
    // The entry is in the keychain already (a recovered one): resent as stored.
    bool guardada = false;
    // The request, with the route and the body it sends.
    std::function<QCoro::Task<Json>()> enviar;
    // Asked once the entry is stored: false (the screen that asked is gone)
    // sends nothing and keeps the entry for a later recovery.
    std::function<bool()> sigue;

    // An entry kept inside another record (the sale capture and the
    // take-away order live in the saved sale) replaces the keychain steps:
    PasoDiario guardar;      // instead of writing `valor`
    PasoDiario alConfirmar;  // the back office took it; instead of dropping entry and mark
    PasoDiario alRechazar;   // instead of dropping or replacing after a definitive refusal
    // Instead of writing the mark (its value, marcaSinReenvio) when identical
    // resends can never settle the entry.
    std::function<QCoro::Task<>(QString marca)> alMarcar;
};

// Stores the entry (awaited), sends it, then ends, replaces, marks or keeps
// it by the outcome. The failure always reaches the caller; none when `sigue`
// stopped the send.
QCoro::Task<std::optional<Json>> enviarAsiento(std::shared_ptr<AlmacenSeguro> almacen, AsientoDiario asiento);

// Why identical resends can never settle the entry under `clave` (its mark);
// none when they still may.
QCoro::Task<std::optional<QString>> motivoAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave);
// The entry and its mark go (confirmed, refused for good, discarded, unreadable).
QCoro::Task<> descartarAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave);
// Marks the entry under `clave` as one identical resends can never settle.
QCoro::Task<> marcarAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave, QString marca);

// How a stored entry is put to the seller.
struct PendienteDiario {
    QString pregunta;    // the recovery question
    bool conDescartar;   // the question also offers to discard
    QString descripcion; // "Venta por $ 12.000", named in the discard confirmation
    QString motivo;      // why, in the discard confirmation
};

// The recovery question and, for a discard, its confirmation: Recuperar,
// Descartar once confirmed, else Cancelar. `sigue` (the asking screen still
// there) is asked after the question; false ends as Cancelar, and so does a
// discard once `contexto` is gone.
QCoro::Task<EleccionPendiente> recuperarODescartar(QPointer<QWidget> contexto, PendienteDiario pendiente,
                                                  std::function<bool()> sigue = {});

}  // namespace quindora
