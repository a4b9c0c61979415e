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
//                                  movimientos registrados sumados a lo esperado; con libros
//                                  (la demo), todo sale de lo que pasó en ese turno.
//   PUT  /pos/turnos/<id>          {"contado","terminalContado","nota"?}: cierra el turno y
//                                  responde {"diferencia","diferenciaTerminal"} (las del guion
//                                  si hay, si no contado − esperado); cerrado → 409
//                                  turno_cerrado; una cuenta distinta sin nota → 400.
//
// Los fallos programados y el registro de peticiones son los del back office.
#pragma once

#include "backoffice_prueba.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quindora::prueba {

// Lo que la jornada consulta a las otras rutas cuando lleva los libros de la demo.
struct LibrosJornada {
    std::function<std::optional<long long>(const std::string& turno)> apertura;  // fondo del turno abierto
    std::function<Json(const std::string& vendedorId)> vendedor;                // {"nombre","punto"}
    Json medios = Json::array();  // {"id","nombre","efectivo","maquina"}
    std::function<Json(const std::string& turno)> incidencias;  // filas {"estado","operador"}
    // Pagos a cuenta del restaurante: {"operador": id, "formaPagoId", "consumo", "propina"}.
    std::function<Json(const std::string& turno)> abonos;
};

class JornadaPrueba : public std::enable_shared_from_this<JornadaPrueba> {
public:
    // Con libros, el resumen y el cierre de un turno salen de lo que pasó en
    // él (fondo de apertura, ventas y devoluciones por medio, movimientos) y
    // una devolución o una venta registrada queda como documento completo.
    void llevarLibros(LibrosJornada libros);
    // Asienta una venta registrada como documento: las líneas con los nombres
    // del catálogo de demostración, los pagos con su medio, la factura
    // pendiente si la pidió. Devuelve el documento.
    Json registrarVenta(const Json& cuerpo, const Json& venta, const std::string& vendedorId);
    // La demo guarda sus libros en `archivo` tras cada cambio y los retoma de
    // él (los documentos guardados reemplazan a los de demostración).
    void guardarEn(std::filesystem::path archivo);
    // Mayor número de venta asentado (0 sin ventas).
    long long ultimoNumeroVenta() const;
    // Texto de la boleta que la demo manda a imprimir por una venta.
    static std::string textoBoleta(const Json& documento);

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
    // Ventas de demostración de un turno ya cerrado antes de la demo: con
    // vuelto, con factura pendiente y con una devolución parcial.
    void cargarDemo();
    // Ventas del turno abierto `turno` con factura pendiente de emitir (las
    // que lista GET /pos/turnos/<turno>/ventas?estadoFactura=pendiente_emision).
    std::size_t facturasPendientes(const std::string& turno) const;
    // Base64 que responderán las muestras (un PDF real por defecto).
    void fijarPdfMuestra(std::string base64);
    static std::string pdfMuestra(const std::string& titulo);
    static std::string base64(const std::string& bytes);

private:
    friend std::shared_ptr<JornadaPrueba> registrarRutasJornada(BackofficePrueba& backoffice);
    void registrar(BackofficePrueba& backoffice);
    void registrarDocumentos(BackofficePrueba& backoffice);
    void descontarDevolucion(const Json& devolucion);  // con _mutex tomado
    // Documento de una devolución con las líneas y los medios de su venta (con _mutex tomado).
    Json documentoDevolucion(const Json& cuerpo, const std::string& id, long long numero,
                             const std::string& vendedorId) const;
    // Resumen de un turno según los libros (con _mutex tomado).
    Json resumenDeLibros(const std::string& turno, Json incidencias, const Json& abonos);
    std::string turnoDe(const Json& documento) const;  // turno crudo del documento
    // Lo que el resumen pide a otras rutas: {"incidencias","abonos"} (sin _mutex tomado).
    Json consultasDe(const std::string& turno) const;
    std::optional<LibrosJornada> _libros;
    std::map<std::string, long long> _aperturas;  // fondo de cada turno visto
    std::map<std::string, std::string> _documentoDeDevolucion;  // id de la solicitud → documento
    std::optional<std::filesystem::path> _archivo;
    void guardar() const;  // con _mutex tomado

    mutable std::mutex _mutex;
    Json _resumen = resumenDemo();
    std::optional<std::pair<long long, long long>> _arqueo;
    std::function<void(const std::string&)> _alCerrar;
    std::vector<Json> _movimientos;
    std::vector<Json> _devoluciones;
    std::map<std::string, Json> _documentos;
    std::vector<std::string> _ordenDocumentos;  // del más antiguo al más nuevo
    std::optional<std::string> _pdfMuestra;
    Json vista(Json documento) const;  // el documento tal como se responde
    std::vector<Json> _cierres;
    std::set<std::string> _cerrados;
    Idempotencia _idemMovimientos;
    Idempotencia _idemDevoluciones;
    long long _numero = 500;
};

std::shared_ptr<JornadaPrueba> registrarRutasJornada(BackofficePrueba& backoffice);

}  // namespace quindora::prueba
