// The printer service: every printer operation of the app runs the print
// agent of this bundle once, hands it one JSON command on standard input and
// reads its one answer. Nothing survives a call.
#pragma once

#include "json.h"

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

// "Helpers/quindora-impresion" of the bundle whose executable is `ejecutable`
// (two folders above it: Contents/MacOS/<exe> → Contents/Helpers/…).
QString rutaAgenteDe(const QString& ejecutable);
// The agent of this application's own bundle (canonical executable path).
QString rutaAgente();

// Runs `programa` with the command. Status 0: the answer on standard output
// (strict UTF-8 JSON). Another status: ErrorFormato with the trimmed standard
// error (or textoAgenteSinMensaje when it is empty). A program that cannot be
// started: ErrorES with the system's text.
QCoro::Task<Json> servicioImpresion(OrdenAgente orden, QString programa);
// The same with the agent of this bundle.
QCoro::Task<Json> servicioImpresion(OrdenAgente orden);

// A service bound to another agent program (tests and tools).
ServicioImpresion servicioImpresionCon(QString programa);

}  // namespace quindora
