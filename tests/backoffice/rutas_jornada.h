// Rutas de las operaciones del turno:
//
//   POST /pos/movimientos          {"tipo","importe","motivo","id","turnoId"}; idempotente por
//                                  "id" (mismo cuerpo → la misma respuesta; otro → 409
//                                  operacion_distinta). 201 {"id"}.
//   POST /pos/devoluciones         {"ventaId","lineas","motivo","reponer","pagos"?,"id","turnoId"};
//                                  idempotente igual. 201 {"id": documento de la devolución}.
//   GET  /pos/documentos/<id>      un documento agregado o una devolución registrada; ajeno → 404.
//   GET  /pos/documentos           búsqueda: q (texto en folio, operador o productos), pagina,
//                                  limite, numero + tipo (folio exacto). {"filas","total"}.
//   GET  /pos/turnos/<id>/ventas   ventas del turno por páginas; estadoFactura=pendiente_emision
//                                  deja solo las de factura pendiente.
//   POST /pos/documentos/<id>/boleta-muestra, .../nota-muestra
//                                  {"pdf": PDF real en Base64, "folio"}; ajeno → 404.
//   GET  /pos/turnos/<id>/resumen  el resumen del turno (también de uno ya cerrado), con los
//                                  movimientos registrados sumados a lo esperado.
//   PUT  /pos/turnos/<id>          {"contado","terminalContado","nota"?}: cierra el turno y
//                                  responde {"diferencia","diferenciaTerminal"} (las del guion
//                                  si hay, si no contado − esperado); cerrado → 409
//                                  turno_cerrado; una cuenta distinta sin nota → 400.
//
// Los fallos programados y el registro de peticiones son los del back office.
#pragma once

#include "backoffice_prueba.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quindora::prueba {

class JornadaPrueba : public std::enable_shared_from_this<JornadaPrueba> {
public:
    // Resumen de demostración: fondo, ventas por medio, un movimiento y una incidencia.
    static Json resumenDemo();

    void fijarResumen(Json resumen);
    // Diferencias que responderá el próximo cierre.
    void fijarArqueo(long long diferencia, long long diferenciaTerminal);
    // Corre al cerrar un turno (la demo cierra también el turno de la sesión).
    void alCerrar(std::function<void(const std::string& turno)> accion);

    std::vector<Json> movimientos() const;
    std::vector<Json> devoluciones() const;
    std::vector<Json> cierres() const;  // cuerpos aceptados
    bool cerrado(const std::string& turno) const;
    void reabrir(const std::string& turno);

    // Documentos (rutas_documentos.cpp). Una devolución registrada descuenta
    // lo devuelto del "disponible" de las líneas de su venta.
    void agregarDocumento(Json documento);
    std::optional<Json> documento(const std::string& id) const;
    // Ventas de demostración del turno: con vuelto, con factura pendiente y
    // con una devolución parcial.
    // `turno` da el turno abierto al responder ("" sin turno).
    void cargarDemo(std::function<std::string()> turno);
    // Base64 que responderán las muestras (un PDF real por defecto).
    void fijarPdfMuestra(std::string base64);
    static std::string pdfMuestra(const std::string& titulo);
    static std::string base64(const std::string& bytes);

private:
    friend std::shared_ptr<JornadaPrueba> registrarRutasJornada(BackofficePrueba& backoffice);
    void registrar(BackofficePrueba& backoffice);
    void registrarDocumentos(BackofficePrueba& backoffice);
    void descontarDevolucion(const Json& devolucion);  // con _mutex tomado

    mutable std::mutex _mutex;
    Json _resumen = resumenDemo();
    std::optional<std::pair<long long, long long>> _arqueo;
    std::function<void(const std::string&)> _alCerrar;
    std::vector<Json> _movimientos;
    std::vector<Json> _devoluciones;
    std::map<std::string, Json> _documentos;
    std::vector<std::string> _ordenDocumentos;  // del más antiguo al más nuevo
    std::optional<std::string> _pdfMuestra;
    std::function<std::string()> _turnoDemo;
    Json vista(Json documento) const;  // el documento tal como se responde
    std::vector<Json> _cierres;
    std::set<std::string> _cerrados;
    Idempotencia _idemMovimientos;
    Idempotencia _idemDevoluciones;
    long long _numero = 500;
};

std::shared_ptr<JornadaPrueba> registrarRutasJornada(BackofficePrueba& backoffice);

}  // namespace quindora::prueba
