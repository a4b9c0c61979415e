// Shared support of the restaurant tests: the sale screen fixture with the
// restaurant routes of the test back office, a gastronomy session, and a
// restaurant screen shown in the test window.
#pragma once

#include "entorno_jornada.h"
#include "restaurante/pantallas_restaurante.h"
#include "restaurante/restaurante.h"
#include "restaurante/restaurante_vista.h"
#include "rutas_restaurante.h"

#include <QComboBox>
#include <QToolButton>

namespace quindora::prueba {

class EntornoRestaurante : public EntornoJornada {
protected:
    void SetUp() override {
        EntornoJornada::SetUp();
        restauranteBo = registrarRutasRestaurante(bo);
    }
    void TearDown() override {
        delete restaurante.data();
        EntornoJornada::TearDown();
    }

    static Json sesionRestaurante() {
        Json s = sesionPrueba();
        s["gastronomia"] = true;
        return s;
    }

    RestaurantePOS servicio() { return RestaurantePOS(api.get(), sesionRestaurante()); }

    // A restaurant screen in the test window; actions run like the funnel does
    // (one at a time, failures kept for the test).
    PantallasRestaurante& abrirRestaurante(const char* vista, int ancho = 1000) {
        delete restaurante.data();
        girar();
        std::function<void(AccionRestaurante)> operar = [this](AccionRestaurante accion) {
            if (ocupado) return;
            ocupado = true;
            auto r = lanzarTarea(accion());
            enCurso = r;
        };
        std::function<QCoro::Task<>()> salir = [this]() -> QCoro::Task<> {
            ++salidas;
            co_return;
        };
        restaurante = new PantallasRestaurante(servicio(), QString::fromLatin1(vista), std::move(operar),
                                               std::move(salir), &reloj, raiz.get());
        raiz->layout()->addWidget(restaurante);
        restaurante->show();
        raiz->resize(ancho, 720);
        EXPECT_TRUE(esperarLista());
        return *restaurante;
    }
    ControladorRestaurante& r() { return restaurante->controlador(); }

    bool esperarLista() {
        const bool ok = procesarHasta([&] { return !r().lista().cargando; });
        girar();
        return ok;
    }
    bool esperarDetalle() {
        const bool ok = procesarHasta([&] { return !r().detalle().cargando; });
        girar();
        return ok;
    }
    // The action handed to the funnel has ended; its failure, if any.
    std::exception_ptr terminarAccion() {
        EXPECT_TRUE(enCurso);
        if (!enCurso) return nullptr;
        EXPECT_TRUE(terminar(enCurso));
        ocupado = false;
        auto fallo = enCurso->error;
        enCurso.reset();
        esperarLista();
        return fallo;
    }
    static std::string codigo(std::exception_ptr fallo) {
        try {
            if (fallo) std::rethrow_exception(fallo);
        } catch (const ErrorCaja& e) {
            return e.error();
        } catch (...) {
            return "otro";
        }
        return "";
    }
    TeselaMesa* mesaLlamada(const QString& nombre) {
        auto* plano = restaurante->lista()->plano();
        if (!plano) return nullptr;
        for (auto* b : plano->mesas())
            if (b->accessibleName().startsWith(nombre + QStringLiteral(","))) return b;
        return nullptr;
    }
    std::size_t peticiones(const std::string& metodo, const std::string& ruta) const {
        return bo.registro(metodo, ruta).size();
    }

    std::shared_ptr<RestaurantePrueba> restauranteBo;
    QPointer<PantallasRestaurante> restaurante;
    std::shared_ptr<EnCurso<bool>> enCurso;
    bool ocupado = false;
};

}  // namespace quindora::prueba
