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
    void SetUp() override;
    void TearDown() override;

    static Json sesionRestaurante();

    RestaurantePOS servicio() { return RestaurantePOS(api.get(), sesionRestaurante()); }

    // A restaurant screen in the test window; actions run like the funnel does
    // (one at a time, failures kept for the test).
    PantallasRestaurante& abrirRestaurante(const char* vista, int ancho = 1000);
    ControladorPantallasRestaurante& r() { return restaurante->controlador(); }

    bool esperarLista();
    bool esperarDetalle();
    // The action handed to the funnel has ended; its failure, if any.
    std::exception_ptr terminarAccion();
    static std::string codigo(std::exception_ptr fallo);
    TeselaMesa* mesaLlamada(const QString& nombre);
    std::size_t peticiones(const std::string& metodo, const std::string& ruta) const {
        return bo.registro(metodo, ruta).size();
    }

    // The notices the screen gave (in the product they go to the sale screen).
    QStringList avisos;
    std::shared_ptr<RestaurantePrueba> restauranteBo;
    QPointer<PantallasRestaurante> restaurante;
    std::shared_ptr<EnCurso<bool>> enCurso;
    bool ocupado = false;
};

}  // namespace quindora::prueba
