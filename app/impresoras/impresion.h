// The printer service: every printer operation of the app runs the print
// agent of this bundle once, hands it one JSON command on standard input and
// reads its one answer. Nothing survives a call.
#pragma once

#include "nucleo/json.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace quindora {

// One command for the agent: "accion" and its fields, in the caller's order.
using OrdenAgente = Json;

// What the screens hold: a command in, the agent's decoded answer out.
using ServicioImpresion = std::function<QCoro::Task<Json>(OrdenAgente orden)>;

// Shown when a failed agent wrote nothing: an empty notice would be silent.
inline constexpr const char* textoAgenteSinMensaje = "No se pudo completar la operación de impresión.";
// The agent program is not where the installation puts it.
inline constexpr const char* textoAgenteAusente =
    "Falta el agente de impresión en la instalación de Quindora POS. Reinstala la aplicación.";
// It is there but the system would not start it.
inline constexpr const char* textoAgenteNoInicia =
    "No se pudo iniciar el agente de impresión de Quindora POS. Reinstala la aplicación.";
// It ended without answering (killed or crashed).
inline constexpr const char* textoAgenteInterrumpido =
    "El agente de impresión terminó de forma inesperada. Vuelve a intentarlo.";

// "Helpers/quindora-impresion" of the bundle whose executable is `ejecutable`
// (two folders above it: Contents/MacOS/<exe> → Contents/Helpers/…).
QString rutaAgenteDe(const QString& ejecutable);
// The agent of this application's own bundle (canonical executable path).
QString rutaAgente();

// Runs `programa` with the command. Status 0: the answer on standard output
// (strict UTF-8 JSON). Another status: ErrorFormato with the end of the
// standard error, trimmed and cut to a few short lines (or
// textoAgenteSinMensaje when it is empty). A program that cannot be started or
// that ends on a signal: ErrorES with one of the texts above.
QCoro::Task<Json> servicioImpresion(OrdenAgente orden, QString programa);
// The same with the agent of this bundle.
QCoro::Task<Json> servicioImpresion(OrdenAgente orden);

// A service bound to another agent program (tests and tools).
ServicioImpresion servicioImpresionCon(QString programa);

}  // namespace quindora
