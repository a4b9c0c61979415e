// Shared fixture of the catalog panel tests: the local test back office with
// scripted catalog answers, a client on a manual clock, a stand-in for the
// local catalog and a funnel that records what reaches it.
#pragma once

#include "apoyo_qt.h"
#include "red/api.h"
#include "nucleo/errores.h"
#include "rutas_imagenes.h"
#include "venta/panel_catalogo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace quindora::prueba {

// Local catalog stand-in: records every reference and answers one page, or
// fails with `fallo` when set.
class CatalogoLocalPrueba : public ServicioCatalogo {
public:
    bool activa = false;
    bool listo = true;
    std::vector<QString> busquedas;
    std::exception_ptr fallo;

    bool sesionActiva() const override { return activa; }
    bool catalogoListo() const override { return listo; }
    QCoro::Task<> iniciar(QString) override {
        activa = true;
        co_return;
    }
    void cerrar() override { activa = false; }
    QCoro::Task<Json> buscar(QString referencia) override {
        busquedas.push_back(referencia);
        if (fallo) std::rethrow_exception(fallo);
        co_return Json{{"total", 1}, {"pagina", 0}, {"filas", Json::array({Json{{"id", "local"}}})}};
    }
    QCoro::Task<Json> modificadores(QString) override { co_return Json::array(); }
};

// Stands in for the sale screen's funnel: single flight, failures recorded.
class EmbudoPrueba {
public:
    bool ocupado = false;
    int ignoradas = 0;
    int terminadas = 0;
    std::vector<std::exception_ptr> fallos;

    OperarPanel operar() {
        return [this](AccionPanel accion) { correr(std::move(accion)); };
    }

private:
    QCoro::Task<> correr(AccionPanel accion) {
        if (ocupado) {
            ++ignoradas;
            co_return;
        }
        ocupado = true;
        try {
            auto tarea = accion();
            co_await std::move(tarea);
        } catch (...) {
            fallos.push_back(std::current_exception());
        }
        ocupado = false;
        ++terminadas;
    }
};

// A catalog row of the scripted back office.
inline Json filaPrueba(const std::string& producto, int n, bool imagen = true) {
    Json f = {{"id", "pres-" + std::to_string(n)},
              {"productoId", "prod-" + std::to_string(n)},
              {"producto", producto},
              {"presentacion", "Unidad"},
              {"precio", std::to_string(1000 + n * 10)},
              {"versionProducto", 1}};
    if (imagen) f["imagenId"] = "1";
    return f;
}

class EntornoPanel : public ::testing::Test {
protected:
    void SetUp() override {
        // "articulos" answers `total` matches of the text, `limite` per page;
        // every fifth row, from the fourth on, has no image.
        bo.ruta("GET", "/pos/articulos", [this](const Peticion& p) {
            const std::string q = p.parametro("q").value_or("");
            const long pagina = std::stol(p.parametro("pagina").value_or("0"));
            const long limite = std::stol(p.parametro("limite").value_or("12"));
            const long total = this->total.load();
            Json filas = Json::array();
            for (long i = pagina * limite; i < total && i < (pagina + 1) * limite; ++i)
                filas.push_back(filaPrueba(q + " " + std::to_string(i), int(i), i % 5 != 3));
            return Respuesta::json(200, {{"total", total}, {"pagina", pagina}, {"filas", filas}});
        });
        bo.ruta("GET", "/pos/favoritos", [this](const Peticion&) {
            std::lock_guard bloqueo(_mutex);
            return Respuesta::json(200, {{"filas", favoritos}});
        });
        registrarRutasImagenes(bo);
        bo.iniciar();
        api = std::make_unique<ApiCaja>(opcionesPrueba(bo, reloj, std::make_shared<AlmacenMemoria>(), [this](ObtenerCatalogo, FalloCatalogo) {
                    auto local = std::make_unique<CatalogoLocalPrueba>();
                    this->local = local.get();
                    return local;
                }));
        api->setOperador(QStringLiteral("v1"));
    }

    void fijarFavoritos(Json filas) {
        std::lock_guard bloqueo(_mutex);
        favoritos = std::move(filas);
    }

    // The local catalog answers "articulos" and "favoritos" from now on.
    void usarCatalogoLocal() {
        api->catalogo();
        local->activa = true;
    }

    std::unique_ptr<ControladorPanelCatalogo> nuevoPanel(FuenteCatalogo fuente = {}) {
        if (!fuente.enUso) fuente = fuenteCatalogoDe(api.get());
        return std::make_unique<ControladorPanelCatalogo>(api.get(), std::move(fuente), embudo.operar(), &reloj);
    }

    std::size_t pedidos(const std::string& ruta) const { return bo.registro("GET", ruta).size(); }

    BackofficePrueba bo;
    RelojPrueba reloj;
    std::unique_ptr<ApiCaja> api;
    CatalogoLocalPrueba* local = nullptr;
    EmbudoPrueba embudo;
    std::atomic<long> total{0};
    Json favoritos = Json::array();
    std::mutex _mutex;
};

}  // namespace quindora::prueba
