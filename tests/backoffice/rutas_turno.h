// Rutas de la pantalla de venta: pendientes del turno y borradores
// (ventas suspendidas) que la pantalla borra al quitar la última línea de
// una venta retomada.
//   GET    /pos/turnos/{turno}/pendientes → {"cobros", "facturas"}
//   PUT    /pos/borradores/{id}           guarda el cuerpo → el cuerpo
//   DELETE /pos/borradores/{id}           lo borra (exista o no) → {}
//   GET    /pos/borradores?q=&pagina=&limite=  {"filas": [{"detalle","fecha","vendedor"}],
//                                          "total"}; "q" busca en la referencia y las
//                                          etiquetas (sin distinguir mayúsculas ASCII)
//
// Los pendientes son fijos (fijarPendientes) salvo que se cuenten de los
// libros (contarPendientes, la demo).
#pragma once

#include "backoffice_prueba.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quindora::prueba {

struct EstadoTurno;

// Lo que las pruebas pueden tocar.
class NegocioTurno {
public:
    explicit NegocioTurno(std::shared_ptr<EstadoTurno> estado) : _estado(std::move(estado)) {}
    void fijarPendientes(int cobros, int facturas);
    bool hayBorrador(const std::string& id) const;
    void guardarBorrador(const std::string& id, const Json& cuerpo,
                         const std::string& fecha = "2026-03-14T15:04:00Z");
    // Ventas suspendidas de la demostración.
    void borradoresDemo();
    // Una venta registrada ya no está suspendida.
    void quitarBorrador(const std::string& id);
    // Los pendientes del turno salen de `contar` ({"cobros","facturas"}).
    void contarPendientes(std::function<Json(const std::string& turno)> contar);
    // La demo guarda los borradores en `archivo` tras cada cambio y los retoma
    // de él (reemplazan a los de demostración).
    void guardarEn(std::filesystem::path archivo);

private:
    std::shared_ptr<EstadoTurno> _estado;
};

NegocioTurno registrarRutasTurno(BackofficePrueba& backoffice);

}  // namespace quindora::prueba
