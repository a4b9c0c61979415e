// Shared pieces of the printer tests: a scripted stand-in for the agent
// (in process), small agent scripts on disk, and the test back office with
// the printer administration routes.
#pragma once

#include "apoyo_qt.h"
#include "nucleo/almacen_seguro.h"
#include "impresoras/impresoras.h"
#include "nucleo/reloj.h"
#include "rutas_gestion_impresion.h"

#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quindora::prueba {

// Answers each command by its "accion"; records every command. While
// `retener` is on, an answer waits until soltar().
struct AgenteDoble {
    std::vector<Json> ordenes;
    std::map<std::string, std::function<Json(const Json&)>> respuestas;
    bool retener = false;
    std::shared_ptr<QTimer> puerta = std::make_shared<QTimer>();
    int enCurso = 0;

    AgenteDoble();
    void soltar() { puerta->start(0); }
    std::vector<std::string> acciones() const;
    ServicioImpresion servicio(std::shared_ptr<AgenteDoble> yo);
};

// An executable shell script standing in for the agent.
QString guionAgente(const QTemporaryDir& carpeta, const QString& nombre, const QString& cuerpo);

// The test back office with the printer administration routes, and a client.
struct EntornoGestion {
    BackofficePrueba bo;
    GestionImpresion gestion;
    RelojPrueba reloj;
    std::shared_ptr<AlmacenMemoria> almacen = std::make_shared<AlmacenMemoria>();
    std::unique_ptr<ApiCaja> api;
    EntornoGestion();
    // Requests under the printer administration, in order: "METHOD path".
    std::vector<std::string> peticiones() const;
};

// Runs the action through the funnel and waits until it ended.
void correr(ControladorImpresoras& c, std::function<QCoro::Task<>(ControladorImpresoras&)> accion);

}  // namespace quindora::prueba
