// Rutas de administración de impresoras de la sucursal (pantalla Impresoras),
// bajo /pos/impresion/gestion/:
//
//   POST abrir                              {"invitacion","administrador"}: una
//                                           invitación conocida deja en vigor ese
//                                           token (64 hex minúsculas); 204.
//   GET  sucursal                           {"sucursal","puntos":[{"id","nombre"}]}
//   GET  puntos/P/impresoras                impresoras vistas desde P ("asignada")
//   POST puntos/P/impresoras                {"nombre"}: alta pendiente de vínculo,
//                                           asignada a P; {"enlace"}
//   POST puntos/P/impresoras/I/trasladar    {}: vuelve a pendiente; {"enlace"}
//   PUT  puntos/P/impresoras/I              {"asignada": bool}; 204
//   DELETE puntos/P/impresoras/I            204
//   GET  puntos/P/impresiones               impresiones por revisar de P
//   POST puntos/P/impresiones/I             {"copia": bool}; 204
//
// Todas salvo abrir exigen "Authorization: Bearer <token>" de un token abierto:
// sin token o desconocido 403 {"error":"gestor_requerido"}; vencido 403
// {"error":"gestion_caducada"}. P e I llegan codificados como un segmento.
// Una impresora pendiente queda vinculada cuando el agente presentó su
// invitación a POST /pos/impresion/vincular (se lee del registro).
//
// Sucursal de demostración: "Providencia", puntos "Caja 1 · Providencia"
// (p-caja-1) y "Caja 2 · Providencia" (p-caja-2); "Mostrador" vinculada y
// asignada a la Caja 1, "Cocina" pendiente de vínculo y un comprobante por
// revisar en la Caja 1. La invitación de demostración sirve siempre.
#pragma once

#include "backoffice_prueba.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quindora::prueba {

struct EstadoGestionImpresion;

class GestionImpresion {
public:
    static constexpr const char* invitacionDemo =
        "5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed";
    static constexpr const char* enlaceDemo =
        "quindoracaja://administrar/5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed";

    explicit GestionImpresion(std::shared_ptr<EstadoGestionImpresion> estado) : _estado(std::move(estado)) {}

    // Otra invitación de un solo uso.
    void agregarInvitacion(const std::string& codigo);
    // Todos los tokens abiertos pasan a vencidos.
    void vencerTokens();
    // Reemplazan la sucursal de demostración.
    void fijarSucursal(const Json& sucursal, const Json& puntos);
    void fijarImpresoras(const Json& impresoras);  // [{"id","nombre","impresora","anfitrion","puntos":[...]}]
    void fijarImpresiones(const std::string& punto, const Json& impresiones);
    Json impresoras() const;
    // Claves de los agentes vinculados a las impresoras asignadas al punto
    // con ese id o ese nombre (las que presentaron su invitación).
    std::vector<std::string> agentesDe(const std::string& punto) const;
    // Invitación de la última alta o traslado.
    std::string ultimaInvitacion() const;
    // La demo guarda impresoras, asignaciones, invitaciones y tokens abiertos
    // en `archivo` tras cada cambio y los retoma de él.
    void guardarEn(std::filesystem::path archivo);

private:
    std::shared_ptr<EstadoGestionImpresion> _estado;
};

GestionImpresion registrarRutasGestionImpresion(BackofficePrueba& backoffice);

}  // namespace quindora::prueba
