// Child process of the exit-during-apply test: the synchronisation runs
// against answers held in memory, its apply takes a while, and the process
// calls exit() while the apply is on its worker.
#include "catalogo/paquete_catalogo.h"
#include "catalogo/sincronizacion_catalogo.h"
#include "generador_catalogo.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace quindora;
using namespace quindora::pruebas;

namespace {

QCoro::Task<> ignorar(QCoro::Task<> tarea) {
    try {
        co_await std::move(tarea);
    } catch (...) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const Json estado = estadoCatalogo("cat-1", 5);
    const std::string paquete =
        armarPaquete(contenidoPaquete(estado, 0, generarProductos({.productos = 300, .presentaciones = 600})));

    ObtenerCatalogo obtener = [estado, paquete](QString ruta) -> QCoro::Task<Resultado> {
        if (ruta == QStringLiteral("catalogo")) co_return Resultado(estado);
        if (ruta.startsWith(QStringLiteral("catalogo/paquete")))
            co_return Resultado(QByteArray(paquete.data(), static_cast<qsizetype>(paquete.size())));
        co_return Resultado(Json::object());
    };
    OpcionesSincronizacion opciones;
    opciones.carpeta = argv[1];
    opciones.aplicar = [](const std::filesystem::path& ruta, const Json& e, std::int64_t desde, std::string_view p) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        aplicarCatalogo(ruta, e, desde, p);
    };
    SincronizacionCatalogo sinc(obtener, [](std::exception_ptr) {}, opciones);
    ignorar(sinc.iniciar(QStringLiteral("op-1")));
    // Well inside the apply's wait: the worker has started and not written.
    QTimer::singleShot(200, [] { std::exit(0); });
    return app.exec();
}
