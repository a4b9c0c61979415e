// Libros del negocio de demostración y la inscripción que une sus rutas.
#include "rutas_libro.h"

#include "rutas_caja.h"
#include "rutas_cobro.h"
#include "rutas_gestion_impresion.h"
#include "rutas_impresion.h"
#include "rutas_jornada.h"
#include "rutas_restaurante.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

namespace quindora::prueba {

namespace {

// Un número en unidades de `escala`: entero exacto, decimal redondeado (mitades lejos del cero).
long long escalado(const Json& valor, long long escala) {
    if (valor.is_number_integer()) return valor.get<long long>() * escala;
    return std::llround(numeroDe(valor) * double(escala));
}

long long diezMilesimas(const Json& precioUnitario, long long recargo, long long porcentajeDescuento) {
    const long long p = escalado(precioUnitario, 10000);
    return ((p + recargo * 10000) * (100 - porcentajeDescuento) + 50) / 100;
}

}  // namespace

double numeroDe(const Json& valor) {
    if (valor.is_number()) return valor.get<double>();
    if (valor.is_string()) try {
            std::size_t usados = 0;
            const auto texto = valor.get<std::string>();
            const double n = std::stod(texto, &usados);
            return usados == texto.size() ? n : 0;
        } catch (const std::exception&) {
        }
    return 0;
}

long long importeLinea(const Json& precioUnitario, long long recargo, long long porcentajeDescuento,
                       const Json& cantidad) {
    const __int128 a = (__int128(diezMilesimas(precioUnitario, recargo, porcentajeDescuento)) *
                            escalado(cantidad, 1000000) +
                        5000000000) /
                       10000000000;
    if (a > std::numeric_limits<long long>::max()) return std::numeric_limits<long long>::max();
    if (a < std::numeric_limits<long long>::min()) return std::numeric_limits<long long>::min();
    return static_cast<long long>(a);
}

std::string ahoraIso() {
    const std::time_t ahora = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&ahora, &utc);
    char texto[32];
    std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return texto;
}

// The demo's routes that keep one set of books: the shift's sales, returns,
// movements and payments on account make its documents and its close
// summary, and a cash sale prints its receipt on the printers of this
// computer assigned to its point.
void registrarNegocioDemo(BackofficePrueba& backoffice) {
    auto negocio = registrarRutasCaja(backoffice);
    auto jornada = registrarRutasJornada(backoffice);
    auto cobro = rutasCobro(backoffice);
    auto impresion = rutasImpresion(backoffice);
    auto gestion = registrarRutasGestionImpresion(backoffice);
    auto restaurante = registrarRutasRestaurante(backoffice);

    jornada->alCerrar([negocio](const std::string&) mutable { negocio.cerrarTurno(); });
    // Las ventas de demostración pertenecen al turno que esté abierto.
    jornada->cargarDemo([negocio] { return negocio.turnoAbierto(); });
    LibrosJornada libros;
    libros.apertura = [negocio](const std::string& turno) { return negocio.apertura(turno); };
    libros.vendedor = [negocio](const std::string& id) { return negocio.vendedor(id); };
    libros.medios = NegocioCaja::medios();
    libros.incidencias = [cobro, negocio](const std::string& turno) {
        Json filas = cobro->incidencias(turno);
        for (auto& f : filas) f["operador"] = negocio.vendedor(f.value("operador", std::string())).value("nombre", Json());
        return filas;
    };
    libros.abonos = [restaurante](const std::string& turno) { return restaurante->abonosDelTurno(turno); };
    jornada->llevarLibros(std::move(libros));
    // The books outlive a restart of the demo, like the linked device and the shift.
    if (backoffice.carpetaEstado()) jornada->guardarEn(*backoffice.carpetaEstado() / "libros.json");
    // Sales are numbered after the last one booked, seeded ones included.
    cobro->retomar(jornada->ultimoNumeroVenta(), [jornada](const std::string& id) -> Json {
        const auto documento = jornada->documento(id);
        if (!documento || documento->value("tipo", Json()) != "venta") return nullptr;
        return {{"id", (*documento)["id"]}, {"numero", (*documento)["numero"]}};
    });

    cobro->alRegistrar([jornada, gestion, impresion](const Json& cuerpo, const Json& venta, const std::string& operador) {
        const Json documento = jornada->registrarVenta(cuerpo, venta, operador);
        bool efectivo = false;
        for (const auto& pago : documento["pagos"]) efectivo = efectivo || !pago.value("recibido", Json()).is_null();
        if (!efectivo) return;
        for (const auto& agente : gestion.agentesDe(documento.value("punto", std::string())))
            impresion->agregarTrabajo(agente, "boleta-" + documento["id"].get<std::string>(),
                                      JornadaPrueba::textoBoleta(documento));
    });
}

}  // namespace quindora::prueba
