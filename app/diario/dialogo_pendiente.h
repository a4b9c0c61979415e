// The two questions every stored operation may bring back to the seller:
// recover it (or discard it) and, before discarding, a confirmation that
// names what is lost.
#pragma once

#include "nucleo/reloj.h"

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace quindora {

// The seller's answer to a stored operation.
enum class EleccionPendiente { Recuperar, Descartar, Cancelar };

// Both questions resend or discard what the seller did not type there: an
// Enter decides them only when pressed there, past the pause on `reloj`
// (see ModalPOS::Config::pausaEnter).

// "Recuperar operación anterior"; without `conDescartar` only recover or cancel.
QCoro::Task<EleccionPendiente> preguntarPendiente(QWidget* contexto, QString texto, bool conDescartar, Reloj& reloj);
// "Descartar operación": true only when the seller confirms. `motivo`, the
// operation's own reason, may be empty.
QCoro::Task<bool> confirmarDescarte(QWidget* contexto, QString descripcion, QString motivo, Reloj& reloj);

}  // namespace quindora
