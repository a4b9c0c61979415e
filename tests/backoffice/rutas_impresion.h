// Rutas del agente de impresión en el back office de prueba, con su estado:
//
//   POST /pos/impresion/vincular     una invitación vincula una vez (ver .cpp);
//                                    el agente vinculado queda como impresora.
//   GET  /pos/impresion/suscripcion  {"origen","canal","token","renovarEn"};
//                                    401 con clave desconocida; 403
//                                    {"error":"impresora_desvinculada"} tras
//                                    desvincular().
//   POST /pos/impresion/siguiente    el primer trabajo de la cola de esa clave
//                                    aún sin acuse (se entrega otra vez hasta
//                                    que se acuse), o null.
//   PUT  /pos/impresion/<id>         {"estado": "enviado"|"revisar"}: 204; el
//                                    mismo acuse repetido 204; otro estado 409
//                                    {"error":"operacion_distinta"}; id ajeno 404.
//   GET  /versiones/<canal>.json     flujo de notificaciones del canal de la
//                                    impresora. Como el servicio real, cada
//                                    conexión nueva recibe primero un put con la
//                                    revisión actual; agregarTrabajo() sube la
//                                    revisión y la emite.
//
// El origen anunciado es el propio back office ("https://127.0.0.1:PUERTO")
// salvo que se cambie con origen(). Todas las rutas exigen
// "Authorization: Bearer <clave>" de una impresora conocida.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backoffice_prueba.h"

namespace quindora::prueba {

class ImpresionPrueba : public std::enable_shared_from_this<ImpresionPrueba> {
public:
    struct Trabajo {
        std::string id;
        std::string texto;
        std::optional<std::string> estado;  // el acuse aceptado
        int entregas = 0;                   // veces que /siguiente lo entregó
        int acuses = 0;                     // PUT recibidos para él
    };

    // Las rutas se registran con rutasImpresion().
    explicit ImpresionPrueba(BackofficePrueba& backoffice);
    ~ImpresionPrueba();
    ImpresionPrueba(const ImpresionPrueba&) = delete;
    ImpresionPrueba& operator=(const ImpresionPrueba&) = delete;

    // Da de alta una impresora con esa clave (lo mismo que un vínculo aceptado).
    void agregarImpresora(const std::string& clave);
    // Agrega un trabajo a la cola de la impresora y emite la nueva revisión.
    void agregarTrabajo(const std::string& clave, const std::string& id, const std::string& texto);
    void desvincular(const std::string& clave);

    // Valor de "renovarEn" de las suscripciones (600 por omisión).
    void renovarEn(std::uint64_t segundos);
    // Origen anunciado; "" = el del propio back office.
    void origen(const std::string& origen);

    std::vector<std::string> claves() const;
    std::vector<Trabajo> trabajos(const std::string& clave) const;
    std::uint64_t revision(const std::string& clave) const;
    std::string canal(const std::string& clave) const;  // UUID del canal
    std::string token(const std::string& clave) const;
    std::string rutaCanal(const std::string& clave) const;  // "/versiones/<canal>.json"
    std::shared_ptr<CanalNotificaciones> flujo(const std::string& clave) const;
    // Espera a que todos los trabajos de la clave tengan acuse.
    bool esperarAcuses(const std::string& clave, std::size_t cantidad, Milisegundos limite) const;
    // La demo guarda impresoras vinculadas, invitaciones usadas y colas en
    // `archivo` tras cada cambio y las retoma de él: un agente vinculado antes
    // de un reinicio sigue recibiendo sus trabajos.
    void guardarEn(std::filesystem::path archivo);

private:
    struct Impresora {
        std::string canal;
        std::string token;
        std::uint64_t revision = 0;
        bool desvinculada = false;
        std::vector<Trabajo> cola;
        std::shared_ptr<CanalNotificaciones> flujo;
        std::size_t conexionesVistas = 0;
    };

    friend std::shared_ptr<ImpresionPrueba> rutasImpresion(BackofficePrueba& backoffice);
    void registrar();
    Respuesta vincular(const Peticion& p);
    Respuesta suscripcion(const Peticion& p);
    Respuesta siguiente(const Peticion& p);
    Respuesta acuse(const Peticion& p);

    Impresora* impresoraDe(const Peticion& p);  // con _mutex tomado
    Impresora& crear(const std::string& clave); // con _mutex tomado
    void vigilarConexiones();
    void guardar() const;  // con _mutex tomado
    std::optional<std::filesystem::path> _archivo;

    BackofficePrueba& _backoffice;
    mutable std::mutex _mutex;
    mutable std::condition_variable _cambio;
    std::map<std::string, Impresora> _impresoras;
    std::map<std::string, std::string> _agentePorInvitacion;
    std::uint64_t _renovarEn = 600;
    std::string _origen;
    bool _fin = false;
    std::thread _vigia;
};

// Registra las rutas con un estado propio que vive lo que viven las rutas.
void registrarRutasImpresion(BackofficePrueba& backoffice);
// Lo mismo, devolviendo el estado para que la prueba lo maneje.
std::shared_ptr<ImpresionPrueba> rutasImpresion(BackofficePrueba& backoffice);

}  // namespace quindora::prueba
