/*
 * Puts a restaurant screen in the test window and runs its actions one at a time, keeping a
 * failure for the test to read. Opening the screen waits for its list to load. An action started
 * there lands in `enCurso`, and terminarAccion() has to collect it before another is accepted.
 */
#include "entorno_restaurante.h"

namespace quindora::prueba {

void EntornoRestaurante::SetUp() {
    EntornoJornada::SetUp();
    restauranteBo = registrarRutasRestaurante(bo);
}

void EntornoRestaurante::TearDown() {
    // Goes before the base teardown, as the screen uses the fixture's clock and window. With no
    // screen open the pointer is null and the delete does nothing.
    delete restaurante.data();
    EntornoJornada::TearDown();
}

Json EntornoRestaurante::sesionRestaurante() {
    Json s = sesionPrueba();
    s["gastronomia"] = true;
    return s;
}

PantallasRestaurante& EntornoRestaurante::abrirRestaurante(const char* vista, int ancho) {
    delete restaurante.data();
    girar();
    std::function<void(AccionRestaurante)> operar = [this](AccionRestaurante accion) {
        if (ocupado) return;
        // Set before the launch, because the task runs at once up to its first suspension; an
        // action arriving meanwhile is dropped, not queued.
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
    avisos.clear();
    restaurante->controlador().avisar = [this](QString aviso) { avisos.push_back(std::move(aviso)); };
    raiz->layout()->addWidget(restaurante);
    restaurante->show();
    raiz->resize(ancho, 720);
    EXPECT_TRUE(esperarLista());
    return *restaurante;
}

bool EntornoRestaurante::esperarLista() {
    const bool ok = procesarHasta([&] { return !r().lista().cargando; });
    girar();
    return ok;
}

bool EntornoRestaurante::esperarDetalle() {
    const bool ok = procesarHasta([&] { return !r().detalle().cargando; });
    girar();
    return ok;
}

std::exception_ptr EntornoRestaurante::terminarAccion() {
    EXPECT_TRUE(enCurso);
    if (!enCurso) return nullptr;
    EXPECT_TRUE(terminar(enCurso));
    ocupado = false;
    auto fallo = enCurso->error;
    enCurso.reset();
    esperarLista();
    return fallo;
}

std::string EntornoRestaurante::codigo(std::exception_ptr fallo) {
    try {
        if (fallo) std::rethrow_exception(fallo);
    } catch (const ErrorCaja& e) {
        return e.error();
    } catch (...) {
        return "otro";
    }
    return "";
}

TeselaMesa* EntornoRestaurante::mesaLlamada(const QString& nombre) {
    auto* plano = restaurante->lista()->plano();
    if (!plano) return nullptr;
    // The comma ends the name: "Mesa 1" matches "Mesa 1, libre" but not "Mesa 10, libre".
    for (auto* b : plano->mesas())
        if (b->accessibleName().startsWith(nombre + QStringLiteral(","))) return b;
    return nullptr;
}

}  // namespace quindora::prueba
