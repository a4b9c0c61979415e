// Catálogo del back office de prueba: estado ("catalogo"), paquetes completos e
// incrementales ("catalogo/paquete", con tipo binario o 303 al almacenamiento),
// suscripción ("catalogo/suscripcion") y la ruta de los flujos de avisos.
// Las revisiones publicadas se guardan enteras; un paquete incremental lleva los
// productos que cambiaron entre "desde" y "hasta" (lista vacía = quitar).
#pragma once

#include "backoffice_prueba.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quindora::prueba {

// Emite "keep-alive" (data null) en esos canales cada `cada` mientras vive,
// como el servicio real en un flujo sin cambios.
class LatidoCanales {
public:
    LatidoCanales(std::vector<std::shared_ptr<CanalNotificaciones>> canales, Milisegundos cada);
    ~LatidoCanales();
    LatidoCanales(const LatidoCanales&) = delete;
    LatidoCanales& operator=(const LatidoCanales&) = delete;

private:
    std::mutex _mutex;
    std::condition_variable _fin;
    bool _terminar = false;
    std::thread _hilo;
};

class CatalogoPrueba {
public:
    // Registra las rutas del catálogo en `backoffice` (que debe vivir más).
    static std::shared_ptr<CatalogoPrueba> instalar(BackofficePrueba& backoffice);

    // Publica `revision` del canal actual con la lista completa de productos.
    void publicar(std::int64_t revision, Json productos);
    // Las siguientes publicaciones van a otro canal (sus revisiones empiezan vacías).
    void cambiarCanal(std::string canal);
    void favoritos(Json ids, Json revisionPunto);
    void enlace(Json empresa, Json punto, Json equipo);
    void formato(Json formato);
    void redirigir(bool alAlmacen);
    // Origen de avisos que anuncia la suscripción; sin valor: este mismo back office.
    void origen(std::optional<std::string> origen);
    void renovarEn(std::int64_t segundos);
    // Sus dos canales (el del catálogo y el del punto) reciben "keep-alive"
    // cada `cada` mientras el catálogo viva.
    void latir(Milisegundos cada);

    Json estado() const;
    std::string canal() const;
    std::string canalPunto() const;
    static std::string rutaAvisos(const std::string& canal) { return "/versiones/" + canal + ".json"; }

    explicit CatalogoPrueba(BackofficePrueba& backoffice);

private:
    Respuesta paquete(const Peticion& p) const;
    Json estadoSinBloqueo() const;

    BackofficePrueba& _backoffice;
    mutable std::mutex _mutex;
    std::string _canal = "catalogo-1";
    std::string _canalPunto = "punto-1-favoritos";
    std::int64_t _revision = 0;
    std::map<std::pair<std::string, std::int64_t>, Json> _revisiones;
    Json _favoritos = Json::array();
    Json _revisionPunto = 1;
    Json _empresa = "emp-1", _punto = "punto-1", _equipo = "equipo-1";
    Json _formato = 1;
    bool _redirigir = false;
    std::optional<std::string> _origen;
    std::int64_t _renovarEn = 3600;
    std::unique_ptr<LatidoCanales> _latido;  // el último: se detiene primero
};

// Datos de demostración: un catálogo con modificadores y favoritos.
void registrarRutasCatalogo(BackofficePrueba& backoffice);

}  // namespace quindora::prueba
