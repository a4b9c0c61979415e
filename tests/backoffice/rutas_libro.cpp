// Libros del negocio de demostración y la inscripción que une sus rutas.
#include "rutas_libro.h"

#include "rutas_caja.h"
#include "rutas_cobro.h"
#include "rutas_gestion_impresion.h"
#include "rutas_impresion.h"
#include "rutas_jornada.h"
#include "rutas_restaurante.h"
#include "rutas_turno.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>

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

std::string uuidNuevo() {
    static std::mutex mutex;
    static std::mt19937_64 azar{std::random_device{}()};
    std::uint64_t alto, bajo;
    {
        std::lock_guard bloqueo(mutex);
        alto = azar();
        bajo = azar();
    }
    alto = (alto & ~0xF000ULL) | 0x4000ULL;                          // version 4
    bajo = (bajo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    char texto[40];
    std::snprintf(texto, sizeof texto, "%08llx-%04llx-%04llx-%04llx-%012llx", (unsigned long long)(alto >> 32),
                  (unsigned long long)((alto >> 16) & 0xFFFF), (unsigned long long)(alto & 0xFFFF),
                  (unsigned long long)(bajo >> 48), (unsigned long long)(bajo & 0xFFFFFFFFFFFFULL));
    return texto;
}

std::optional<Respuesta> RespuestasGuardadas::buscar(const std::string& id, const std::string& cuerpo) const {
    const auto it = _hechas.find(id);
    if (it == _hechas.end()) return std::nullopt;
    if (it->second.value("cuerpo", std::string()) != cuerpo) return Respuesta::error(409, "operacion_distinta");
    return Respuesta::bytes(it->second.value("status", 200), it->second.value("respuesta", std::string()),
                            "application/json; charset=utf-8");
}

void RespuestasGuardadas::anotar(const std::string& id, const std::string& cuerpo, const Respuesta& respuesta) {
    _hechas[id] = {{"cuerpo", cuerpo}, {"status", respuesta.status}, {"respuesta", respuesta.cuerpo}};
}

Json RespuestasGuardadas::aJson() const { return _hechas; }

void RespuestasGuardadas::desdeJson(const Json& guardadas) {
    if (!guardadas.is_object()) return;
    for (const auto& [id, hecha] : guardadas.items())
        if (hecha.is_object() && hecha.value("cuerpo", Json()).is_string() &&
            hecha.value("status", Json()).is_number_integer() && hecha.value("respuesta", Json()).is_string())
            _hechas[id] = hecha;
}

void guardarJson(const std::filesystem::path& archivo, const Json& datos) {
    const auto temporal = archivo.string() + ".tmp";
    {
        std::ofstream salida(temporal, std::ios::trunc);
        salida << datos.dump();
        if (!salida) return;
    }
    std::error_code ignorado;
    std::filesystem::rename(temporal, archivo, ignorado);
}

std::optional<Json> leerJsonGuardado(const std::filesystem::path& archivo) {
    std::ifstream entrada(archivo);
    if (!entrada) return std::nullopt;
    Json datos = Json::parse(entrada, nullptr, false);
    if (!datos.is_object()) return std::nullopt;
    return datos;
}

const Json& objetoEn(const Json& objeto, const char* clave) {
    static const Json vacio = Json::object();
    const auto it = objeto.find(clave);
    return it != objeto.end() && it->is_object() ? *it : vacio;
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
    auto turno = registrarRutasTurno(backoffice);

    jornada->alCerrar([negocio](const std::string&) mutable { negocio.cerrarTurno(); });
    // The seeded history is a past shift's: a shift opened now starts empty.
    jornada->cargarDemo();
    turno.borradoresDemo();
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
    if (const auto& carpeta = backoffice.carpetaEstado()) {
        jornada->guardarEn(*carpeta / "libros.json");
        restaurante->guardarEn(*carpeta / "restaurante.json");
        cobro->guardarEn(*carpeta / "cobros.json");
        turno.guardarEn(*carpeta / "borradores.json");
        // The printers of this computer stay linked and assigned.
        impresion->guardarEn(*carpeta / "impresion.json");
        gestion.guardarEn(*carpeta / "impresoras.json");
    }
    // The top bar's pending counts are those the lists behind them show.
    turno.contarPendientes([cobro, jornada](const std::string& id) -> Json {
        return {{"cobros", cobro->incidencias(id).size()}, {"facturas", jornada->facturasPendientes(id)}};
    });
    // Sales are numbered after the last one booked, seeded ones included.
    cobro->retomar(jornada->ultimoNumeroVenta(), [jornada](const std::string& id) -> Json {
        const auto documento = jornada->documento(id);
        if (!documento || documento->value("tipo", Json()) != "venta") return nullptr;
        return {{"id", (*documento)["id"]}, {"numero", (*documento)["numero"]}};
    });

    cobro->alRegistrar([jornada, gestion, impresion, turno](const Json& cuerpo, const Json& venta,
                                                            const std::string& operador) mutable {
        const Json documento = jornada->registrarVenta(cuerpo, venta, operador);
        // A sale resumed from "Ventas suspendidas" is no longer suspended once charged.
        if (venta.value("id", Json()).is_string()) turno.quitarBorrador(venta["id"].get<std::string>());
        bool efectivo = false;
        for (const auto& pago : documento["pagos"]) efectivo = efectivo || !pago.value("recibido", Json()).is_null();
        if (!efectivo) return;
        for (const auto& agente : gestion.agentesDe(documento.value("punto", std::string())))
            // The agent takes only UUIDs as job ids; each receipt is queued once,
            // when its sale is booked.
            impresion->agregarTrabajo(agente, uuidNuevo(), JornadaPrueba::textoBoleta(documento));
    });
}

}  // namespace quindora::prueba
