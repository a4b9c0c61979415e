// Shift operations: the at-most-once journal, cash movements, the close and
// the return hand-off. The dialogs are in jornada_vista.cpp.
#include "jornada.h"

#include "devolucion.h"
#include "diario/diario.h"
#include "diario/operacion_pendiente.h"
#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "nucleo/codificacion.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"

namespace quindora {

namespace {

// A finished task without a body, so that a missing builder or a vanished widget goes through the
// same `co_await` as a cancelled form.
QCoro::Task<std::optional<Json>> ninguna() { co_return std::nullopt; }

}  // namespace

Jornada::Jornada(ApiCaja* api, SesionCaja sesion, std::shared_ptr<AlmacenSeguro> almacen, Reloj* reloj,
                 QObject* padre)
    : QObject(padre), _api(api), _sesion(std::move(sesion)), _almacen(std::move(almacen)), _reloj(reloj) {
    impresion = [](OrdenAgente orden) { return servicioImpresion(std::move(orden)); };
}

// Throws without an open shift. The journal keys are built from this id, so `unica` fails before
// it reads, stores or sends anything.
QString Jornada::turno() const {
    const Json& id = miembro(miembro(_sesion, "turno"), "id");
    if (id.is_null()) throw ErrorEstado(QStringLiteral("La sesión no tiene un turno abierto."));
    return textoCampo(id);
}

QString Jornada::clavePendiente(const QString& ruta) const {
    // Each part encoded: a "/" inside an id cannot make two sellers share a key.
    return QStringLiteral("operacion/") + QString::fromLatin1(segmento(turno())) + QLatin1Char('/') +
           QString::fromLatin1(segmento(textoCampo(miembro(_sesion, "vendedorId")))) + QLatin1Char('/') + ruta;
}

// The ids go in raw, so this spelling is ambiguous: shift "1/2" with seller "3" and shift "1" with
// seller "2/3" both start with "operacion/1/2/3/". It serves to find stored entries; new ones are
// written under `clavePendiente`.
QString Jornada::clavePendienteAnterior(const QString& ruta) const {
    return QStringLiteral("operacion/") + turno() + QLatin1Char('/') + textoCampo(miembro(_sesion, "vendedorId")) +
           QLatin1Char('/') + ruta;
}

namespace {

// Any type other than "ingreso" is described as a withdrawal.
QString describirMovimiento(const Json& cuerpo) {
    const QString tipo = miembro(cuerpo, "tipo") == "ingreso" ? QStringLiteral("Ingreso de efectivo")
                                                               : QStringLiteral("Retiro de efectivo");
    return tipo + QStringLiteral(" por ") + pesos(miembro(cuerpo, "importe"));
}

}  // namespace

// Works in two phases: first the entry stored for this route is settled, and only if none is left
// is a new body built, stored and sent. When a stored entry is resent, the call ends with that
// entry's answer and `construir` never runs, so the caller may get the result of an earlier
// operation.
QCoro::Task<EnvioAsiento> Jornada::unica(QPointer<QWidget> contexto, QString ruta, ConstruirOperacion construir) {
    // This object can be destroyed during any `co_await` below, so `yo` is tested before members
    // are used again. The store is held by its own shared pointer for the same reason.
    QPointer<Jornada> yo(this);
    const QString clave = clavePendiente(ruta);
    auto almacen = _almacen;
    GuardadoDiario guardado;
    guardado.clave = clave;
    guardado.claveAnterior = clavePendienteAnterior(ruta);
    guardado.preguntarSiempre = true;
    const bool devolucion = ruta == QLatin1String(rutaDevoluciones);
    guardado.presentar = [devolucion](const Json& valor, const std::optional<QString>& porque) {
        PendienteDiario p;
        p.descripcion = devolucion ? describirDevolucion(valor) : describirMovimiento(valor);
        p.motivo = textoCampo(miembro(valor, "motivo"));
        p.pregunta = QStringLiteral("Hay una operación sin respuesta confirmada (") + p.descripcion +
                     QStringLiteral("). Motivo: ") + p.motivo +
                     QStringLiteral(". Se consultará con su referencia original.");
        // The cause is added on its own line with its first letter raised: "turno cerrado" becomes
        // "Turno cerrado: reenviarla no la registrará…".
        if (porque)
            p.pregunta += QLatin1Char('\n') + porque->left(1).toUpper() + porque->mid(1) +
                          QStringLiteral(": reenviarla no la registrará. Puedes descartarla.");
        return p;
    };
    guardado.sigue = [yo] { return bool(yo); };
    guardado.reloj = _reloj ? _reloj : &_api->reloj();
    auto recuperacion = recuperarAsiento(almacen, contexto, std::move(guardado));
    Recuperacion recuperada = co_await std::move(recuperacion);
    if (!yo) co_return EnvioAsiento::sinEnvio();
    switch (recuperada.fin) {
    case FinRecuperacion::Nada:
        break;
    case FinRecuperacion::Ilegible:
        if (avisar) avisar(QStringLiteral("Se descartó una operación guardada que no se podía leer."));
        break;
    case FinRecuperacion::Reenviar: {
        // The recovered body goes out as it was stored. It already carries its "id" and "turnoId";
        // giving it a new id here would make the retry look like another operation.
        auto envio = enviarAsiento(almacen, _asiento(clave, ruta, std::move(recuperada.valor), true));
        EnvioAsiento respuesta = co_await std::move(envio);
        co_return respuesta;
    }
    // Any other outcome ends the call without sending, and without opening the form of a new
    // operation over an unsettled one.
    default:
        co_return EnvioAsiento::sinEnvio();
    }

    // `_sinPendientes` passes an empty builder: it wants the stored entry settled, and no new
    // operation after it.
    auto construccion = construir ? construir() : ninguna();
    std::optional<Json> cuerpo = co_await std::move(construccion);
    // The id added next is made once per operation and becomes part of the stored body, which is
    // what lets a later resend be recognised as the same operation. It must be set before
    // `_asiento` copies the body.
    if (!yo || !cuerpo) co_return EnvioAsiento::sinEnvio();
    (*cuerpo)["id"] = nuevoId().toStdString();
    (*cuerpo)["turnoId"] = turno().toStdString();
    // Stored before the first send: a lost answer or a crash resends these bytes.
    AsientoDiario asiento = _asiento(clave, ruta, std::move(*cuerpo), false);
    asiento.sigue = [yo] { return bool(yo); };
    auto envio = enviarAsiento(almacen, std::move(asiento));
    EnvioAsiento respuesta = co_await std::move(envio);
    co_return respuesta;
}

// The closure captures the `ApiCaja` pointer and copies of route and body, not this object, so
// sending does not depend on the `Jornada` being alive. The `ApiCaja` has to outlive the entry.
AsientoDiario Jornada::_asiento(QString clave, QString ruta, Json cuerpo, bool guardada) const {
    ApiCaja* api = _api;
    AsientoDiario asiento{clave, cuerpo};
    asiento.guardada = guardada;
    asiento.enviar = [api, ruta, cuerpo]() -> QCoro::Task<Json> {
        // Copied on each call, because `datos` takes the body by move; a second call of `enviar`
        // still has the full body to send.
        std::optional<Json> enviado = cuerpo;
        return api->datos(ruta, QStringLiteral("POST"), std::move(enviado));
    };
    // A return is shown from its document: an answer without its id says
    // nothing more than that the back office took it.
    if (ruta == QLatin1String(rutaDevoluciones))
        asiento.legible = [](const Json& r) { return !textoCampo(miembro(r, "id")).isEmpty(); };
    return asiento;
}

QCoro::Task<EnvioAsiento> Jornada::movimiento(QPointer<QWidget> contexto, QString tipo) {
    Reloj* reloj = _reloj;
    // Runs only after recovery found nothing to resend. The recovery question may have been open
    // for a while, so the widget is tested again before the form is opened on it.
    ConstruirOperacion construir = [contexto, tipo, reloj]() -> QCoro::Task<std::optional<Json>> {
        if (!contexto) return ninguna();
        return formularioMovimiento(contexto, tipo, reloj);
    };
    const QString ruta = QString::fromLatin1(rutaMovimientos);
    auto tarea = unica(contexto, ruta, std::move(construir));
    // With a deposit still pending, asking for a withdrawal can resend the deposit; the result
    // then speaks of the deposit and no withdrawal form has been shown.
    EnvioAsiento r = co_await std::move(tarea);
    co_return r;
}

// Both routes are settled before the close because their keys contain the shift's id: once another
// shift is open, entries of this one would no longer be looked up.
QCoro::Task<bool> Jornada::_sinPendientes(QPointer<QWidget> contexto) {
    QPointer<Jornada> yo(this);
    auto almacen = _almacen;
    static const char* const rutas[] = {rutaMovimientos, rutaDevoluciones};
    for (const char* r : rutas) {
        const QString ruta = QString::fromLatin1(r);
        const QString clave = clavePendiente(ruta);
        // Until both spellings are empty: when each holds another entry (an
        // older build wrote the plain key after this one wrote the encoded
        // one), the move leaves the plain one alone until the encoded key is
        // free, and it is offered then. Each round settles one entry or stops.
        for (;;) {
            auto lectura = leerMudando(almacen, clave, clavePendienteAnterior(ruta));
            if (!(co_await std::move(lectura))) break;
            if (!yo) co_return false;
            auto recuperacion = unica(contexto, ruta, ConstruirOperacion());
            co_await std::move(recuperacion);
            if (!yo) co_return false;
            auto otra = almacen->leer(clave);
            // Still there: the seller declined, and closing would orphan it.
            if (co_await std::move(otra)) co_return false;
        }
    }
    co_return true;
}

// The order matters: pending operations first, then the summary, so that its figures are requested
// after any resent movement or return. The form and the PUT follow. False means that the seller
// stopped or the screen went away; failures of the back office are thrown.
QCoro::Task<bool> Jornada::cerrar(QPointer<QWidget> contexto) {
    QPointer<Jornada> yo(this);
    auto previas = _sinPendientes(contexto);
    if (!co_await std::move(previas) || !yo) co_return false;
    const QString t = QStringLiteral("turnos/") + QString::fromLatin1(segmento(turno()));
    ApiCaja* api = _api;
    auto consulta = api->datos(t + QStringLiteral("/resumen"));
    Json resumen = co_await std::move(consulta);
    if (!yo || !contexto) co_return false;
    auto formulario = formularioCierre(contexto, std::move(resumen), _reloj);
    std::optional<Json> cuerpo = co_await std::move(formulario);
    if (!yo || !cuerpo) co_return false;
    Json arqueo;
    try {
        const QString metodo = QStringLiteral("PUT");
        // The close is not journalled. If its answer is lost, the seller closes again and the
        // "turno_cerrado" error below is taken as success, without the cash count dialog, as no
        // figures came back.
        auto cierre = api->datos(t, metodo, std::move(cuerpo));
        arqueo = co_await std::move(cierre);
    } catch (const ErrorCaja& e) {
        // An earlier close whose answer was lost already closed it.
        if (e.error() == "turno_cerrado") co_return true;
        throw;
    }
    // Only the widget is tested: the shift is closed by now, so the result is true even if the
    // dialog cannot be shown.
    if (contexto) {
        auto dialogo = mostrarArqueo(contexto, std::move(arqueo));
        co_await std::move(dialogo);
    }
    co_return true;
}

QCoro::Task<> Jornada::devolver(QPointer<QWidget> contexto, Json comprobante, bool total) {
    QPointer<Jornada> yo(this);
    Reloj* reloj = _reloj;
    ConstruirOperacion construir = [contexto, comprobante, total, reloj]() -> QCoro::Task<std::optional<Json>> {
        if (!contexto) return ninguna();
        return elegirDevolucion(contexto, comprobante, total, reloj);
    };
    const QString ruta = QString::fromLatin1(rutaDevoluciones);
    auto tarea = unica(contexto, ruta, std::move(construir));
    const EnvioAsiento r = co_await std::move(tarea);
    // Nothing was registered, or the screen is gone: there is no document to show.
    if (!r || !yo) co_return;
    if (r.ilegible()) {
        // Registered: a seller told otherwise would refund again.
        if (avisar)
            avisar(QStringLiteral("Devolución registrada. ") + QString::fromUtf8(textoRespuestaIlegible));
        co_return;
    }
    ApiCaja* api = _api;
    // The answer's "id" names the return document; `_asiento` demands a non-empty one for an
    // answer to count as legible.
    const QString documento =
        QStringLiteral("documentos/") + QString::fromLatin1(segmento(textoCampo(miembro(r.respuesta(), "id"))));
    auto consulta = api->datos(documento);
    Json doc = co_await std::move(consulta);
    if (!yo || !contexto || !mostrarComprobante) co_return;
    // Called through a local copy: if this object is destroyed or the field reassigned while the
    // dialog is open, the function's captures stay alive until the task ends.
    auto mostrar = mostrarComprobante;
    auto dialogo = mostrar(contexto, std::move(doc));
    co_await std::move(dialogo);
}

}  // namespace quindora
