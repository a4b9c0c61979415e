// Rutas de factura y del salón de belleza del back office de prueba:
//
//   POST /pos/factura/revisar          {"turnoId","lineas"} → {"incidencias": [...]}; sin
//                                      guion, ninguna incidencia; con guion, la siguiente
//                                      lista (la última se repite).
//   GET  /pos/clientes-factura?q=      los clientes cuyo nombre o RUT contiene q (sin
//                                      distinguir mayúsculas ASCII) → [{"rut","nombre",...}]
//   GET  /pos/belleza/atenciones?pagina=N
//                                      {"filas": 25 por página, "total"}
//
// Demostración: clientes para facturas (uno sin giro) y atenciones terminadas del
// salón. Retrasos y fallos se programan con BackofficePrueba::retrasar / fallar.
#pragma once

#include "backoffice_prueba.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace quindora::prueba {

class FacturasPrueba : public std::enable_shared_from_this<FacturasPrueba> {
public:
    // Listas de incidencias que responderá "factura/revisar", en orden.
    void guion(std::vector<Json> incidencias);
    void clientes(std::vector<Json> filas);
    void atenciones(std::vector<Json> filas);
    static std::vector<Json> clientesDemo();
    static std::vector<Json> atencionesDemo();

private:
    friend std::shared_ptr<FacturasPrueba> rutasFactura(BackofficePrueba& backoffice);
    void registrar(BackofficePrueba& backoffice);

    mutable std::mutex _mutex;
    std::deque<Json> _guion;
    std::vector<Json> _clientes = clientesDemo();
    std::vector<Json> _atenciones = atencionesDemo();
};

std::shared_ptr<FacturasPrueba> rutasFactura(BackofficePrueba& backoffice);

}  // namespace quindora::prueba
