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
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace quindora {

class AlmacenSeguro;

using PasoDiario = std::function<QCoro::Task<>()>;

// What the seller is told after a write the back office took (2xx) but
// whose answer cannot be read: appended to the kind's own registered text.
inline constexpr const char* textoRespuestaIlegible = "No se pudo leer la respuesta del back office.";

// One at-most-once write, as its kind describes it.
struct AsientoDiario {
    QString clave;  // the keychain key of the entry; its marks live under it
    Json valor;     // the stored bytes, written before the send
    // After a definitive refusal other than "operacion_distinta": none drops
    // the entry, a value replaces it (a round goes back to editable).
    std::optional<Json> trasRechazo;
    // "operacion_distinta" drops it too (a table opening); otherwise the entry
    // stays, marked so the seller can discard it.
    bool distintaBorra = false;
    // The entry is in the keychain already (a recovered one): resent as
    // stored, with its marks. Otherwise it is stored before the send, and a
    // new entry owns its key: a mark left there (another entry's) goes
    // first. The same bytes stored again are the same entry: marks stay.
    bool guardada = false;
    // The request, with the route and the body it sends.
    std::function<QCoro::Task<Json>()> enviar;
    // Asked once the entry is stored: false (the screen that asked is gone)
    // sends nothing and keeps the entry for a later recovery. Asked again
    // before each of the steps below: they run only while it holds (false
    // before `guardar`: nothing is stored or sent).
    std::function<bool()> sigue;
    // Whether a 2xx answer holds what the kind reads from it (an order, a
    // document id). Any 2xx is a registration; this only decides whether
    // the caller may read the answer. Unset: any object. For a caller gone
    // during the send it is not asked: the answer reads as unreadable.
    std::function<bool(const Json&)> legible;
    // Confirmed without the entry being settled yet: the caller checks the
    // answer first and then confirms or replaces it (a resent table opening).
    bool confirmaElLlamador = false;

    // An entry kept inside another record (the sale capture and the
    // take-away order live in the saved sale) replaces the keychain steps:
    PasoDiario guardar;      // instead of writing `valor`; a new entry unless `guardada`
    PasoDiario alConfirmar;  // the back office took it; instead of dropping the entry
    PasoDiario alRechazar;   // instead of dropping or replacing after a definitive refusal
    // The entry is no longer this write's to end (a prepared card charge
    // owns the sale capture): "operacion_distinta" leaves it unmarked.
    std::function<bool()> ajeno;
};

// How a send ended. The caller must look: a stopped send has no answer, and
// a registered one may have an answer the caller cannot read.
class [[nodiscard]] EnvioAsiento {
public:
    static EnvioAsiento sinEnvio() { return EnvioAsiento(); }
    static EnvioAsiento registrado(Json respuesta, bool legible) {
        EnvioAsiento r;
        r._registrado = true;
        r._legible = legible;
        r._respuesta = std::move(respuesta);
        return r;
    }
    // The back office took the write.
    bool registrado() const { return _registrado; }
    explicit operator bool() const { return _registrado; }
    // Taken, but its answer cannot be read: the caller shows what it knows.
    bool ilegible() const { return _registrado && !_legible; }
    // The answer of a registered write that can be read; a state error
    // otherwise, never an empty value read as an answer.
    const Json& respuesta() const;

private:
    EnvioAsiento() = default;
    bool _registrado = false;
    bool _legible = false;
    Json _respuesta;
};

// Stores the entry (awaited), sends it, then ends, replaces, marks or keeps
// it by the outcome. Any 2xx status line confirms it (entry and marks go),
// whatever its body; removing it is bookkeeping whose failure never turns
// the registration into one. Other failures reach the caller; `sinEnvio`
// when `sigue` stopped it. The caller's steps run only while `sigue` holds.
QCoro::Task<EnvioAsiento> enviarAsiento(std::shared_ptr<AlmacenSeguro> almacen, AsientoDiario asiento);

// Why identical resends can never settle the entry under `clave` (its mark);
// none when they still may.
QCoro::Task<std::optional<QString>> motivoAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave);
// The entry and its marks go (confirmed, refused for good, discarded,
// unreadable, found registered). Marks first: a crash between the two
// never leaves a mark that a later entry under the same key would inherit.
QCoro::Task<> descartarAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave);
// The entry under `clave`, stored as `valor`, was registered: it goes with its
// marks. A keychain that fails here does not undo the registration: nothing
// is thrown, and the next recovery of the key removes it without a question
// or a resend.
QCoro::Task<> confirmarAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave, Json valor);
// Whether `texto`, read under `clave`, is an entry registered in this run
// whose removal failed; such an entry is removed once more, quietly, and its
// reader goes on as if the key were empty.
QCoro::Task<bool> yaRegistrado(std::shared_ptr<AlmacenSeguro> almacen, QString clave, QString texto);
// Only the marks go (an entry kept inside another record ended there).
QCoro::Task<> quitarMarcas(std::shared_ptr<AlmacenSeguro> almacen, QString clave);
// Marks the entry under `clave` as one identical resends can never settle.
QCoro::Task<> marcarAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave, QString marca);

// Reads the value under `clave`. When it holds nothing, `anterior` (the same
// key as the previous version spelt it, its ids not encoded) is read, and
// what it holds is moved to `clave` with the marks of the entries kept in
// it (`asientos`: their keys after `clave`, "" for the value itself). The
// new key is written first, then its marks; only then do the old marks and
// the old value go. A move cut short leaves the same value under both keys:
// the next read finishes it. `anterior` empty or equal to `clave`: one key.
QCoro::Task<std::optional<QString>> leerMudando(std::shared_ptr<AlmacenSeguro> almacen, QString clave,
                                                QString anterior, QStringList asientos = {QString()});

// How a stored entry is put to the seller.
struct PendienteDiario {
    QString pregunta;    // the recovery question
    bool conDescartar = false;  // the question also offers to discard (set by the journal)
    QString descripcion; // "Venta por $ 12.000", named in the discard confirmation
    QString motivo;      // the operation's own reason, if any, in the discard confirmation
};

// A stored entry as its kind brings it back.
struct GuardadoDiario {
    QString clave;
    // The key as the previous version spelt it: read, and its entry moved
    // to `clave`, when `clave` holds nothing (see leerMudando).
    QString claveAnterior;
    // An entry kept inside another record gives its stored value here (none:
    // nothing stored); unset, the journal reads `clave` from the keychain.
    std::function<std::optional<Json>()> leer;
    // Put to the seller even when unmarked (cash movements, returns);
    // otherwise an unmarked entry is resent without a question.
    bool preguntarSiempre = false;
    // Already among the back office's records: confirmed, nothing sent.
    std::function<bool(const Json&)> registrado;
    // The kind's own texts for the stored value; `porque` is why identical
    // resends can never settle it, none when they still may.
    std::function<PendienteDiario(const Json& valor, const std::optional<QString>& porque)> presentar;
    // For an entry kept inside another record: ends it there, instead of
    // dropping the keychain entry (the journal drops the marks either way).
    PasoDiario descartar;
    // The asking screen still there; asked after every wait, before any
    // step above runs.
    std::function<bool()> sigue;
    // The clock of the questions' Enter pause; none: the system's.
    Reloj* reloj = nullptr;
};

enum class FinRecuperacion {
    Nada,        // nothing stored: the caller starts a new operation
    Ilegible,    // stored but unreadable: dropped with its marks
    Registrado,  // already registered: confirmed, nothing sent
    Reenviar,    // resend `valor` as stored
    Descartado,  // the seller discarded it after the confirmation
    Conservado,  // declined or the screen went away: the entry stays
};

struct Recuperacion {
    FinRecuperacion fin = FinRecuperacion::Nada;
    Json valor;
};

// The one recovery of every kind: reads the entry and its mark, drops an
// unreadable or already registered one, asks (recover, or discard after
// the confirmation when the back office holds another operation under
// its id) and discards with the marks.
QCoro::Task<Recuperacion> recuperarAsiento(std::shared_ptr<AlmacenSeguro> almacen, QPointer<QWidget> contexto,
                                           GuardadoDiario guardado);

}  // namespace quindora
