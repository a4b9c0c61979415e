// Documents of the back office (sales and returns): the folio, the search
// and list queries, the receipt dialog's action menu and the printed copy.
// The detail view shown inside the receipt dialog is in comprobante_vista.h.
#pragma once

#include "nucleo/json.h"

#include <QString>
#include <optional>
#include <vector>

namespace quindora {

// Rows per page of every document list.
inline constexpr int filasPorPagina = 20;
// The agent refuses a command larger than this on its standard input.
inline constexpr qsizetype limiteEntradaAgente = 262'144;

inline constexpr const char* textoSinImpresoras = "Agrega una impresora a este equipo.";
inline constexpr const char* textoFalloApertura = "No se pudo abrir el comprobante.";
inline constexpr const char* textoCopiaExcesiva = "El comprobante es demasiado grande para imprimir una copia.";

// "V-" or "D-" (a return) + the document number.
QString folio(const Json& documento);

// The back-office path (with its query) of one page of a document list.
struct ConsultaHistorial {
    QString q;
    int pagina = 0;
    bool delTurno = false;
    bool facturasPendientes = false;
    QString turno;
};
QString rutaHistorial(const ConsultaHistorial& consulta);

// Which return items the receipt dialog's menu offers.
struct MenuComprobante {
    bool devolvible = false;
    bool anular = false;  // nothing returned yet
};
MenuComprobante menuComprobante(const Json& documento, bool autorizaCaja, const QString& turnoAbierto);

// The receipt's text, one entry per line (without the "COPIA" heading).
QString textoCopia(const Json& documento);

// Local "dd/MM/yyyy · HH:mm" of an ISO 8601 text; empty for anything else.
QString fechaComprobante(const Json& valor);

// "Cant. 2", "Cant. 1,5": the detail's quantity text.
QString textoCantidadDetalle(const Json& cantidad);

}  // namespace quindora
