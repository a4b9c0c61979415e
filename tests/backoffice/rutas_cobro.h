// Rutas de cobro del back office de prueba:
//
//   POST /pos/ventas                           registra la venta; idempotente por "id"
//                                              (mismo id y cuerpo → la misma respuesta;
//                                              otro cuerpo → 409 operacion_distinta).
//                                              201 {"id","numero"}.
//   POST /pos/cobros-manuales?integrado=1      crea el cobro con tarjeta de la venta
//                                              (id del cobro = id de la venta); el mismo
//                                              id y cuerpo devuelve el cobro tal como está
//                                              ahora; otro cuerpo → 409 operacion_distinta.
//   PUT  /pos/cobros-manuales/<id>             {"estado": "aprobado"|"rechazado"|"reversado",
//                                              "motivo"}: 200 {}; repetir el mismo estado
//                                              también; un paso no permitido → 409
//                                              estado_invalido; id ajeno → 404.
//   POST /pos/cobros-manuales/<id>/registrar   registra la venta de un cobro aprobado (una
//                                              sola vez; repetir devuelve la misma venta);
//                                              sin aprobar → 409 cobro_sin_aprobar.
//   GET  /pos/cobros-manuales?turnoId=<turno>  los cobros de ese turno por verificar o
//                                              aprobados (sin registrar), en orden de alta.
//   POST /pos/cobros-integrados/<id>/consultar la siguiente respuesta del guion del cobro
//                                              (estados o fallos); sin guion, su estado.
//
// Sin proveedor configurado los cobros son de máquina independiente
// ("proveedor": null); con proveedor("tuu") son de terminal integrada.
#pragma once

#include "backoffice_prueba.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quindora::prueba {

class CobrosPrueba : public std::enable_shared_from_this<CobrosPrueba> {
public:
    struct Cobro {
        Json registro;             // lo que responde el back office
        std::string cuerpo;        // bytes del POST que lo creó
        std::vector<Json> cambios; // cuerpos de los PUT aceptados
        int consultas = 0;
    };

    // Proveedor de la terminal integrada; nada = máquina independiente.
    void proveedor(std::optional<std::string> nombre);
    // Respuestas de /consultar para ese cobro, en orden; al agotarse responde su estado.
    void guion(const std::string& id, std::vector<Respuesta> pasos);
    static Respuesta estado(const std::string& estado);  // 200 {"estado": estado}

    // Ventas registradas (por POST ventas o por /registrar), por id.
    std::map<std::string, Json> ventas() const;
    // El receptor con que se registró una venta con factura (null sin factura).
    Json receptor(const std::string& id) const;
    // Un cobro con tarjeta hecho en otro carrito del turno (otra caja, otro intento).
    void agregarCobro(const std::string& id, const std::string& turno, long long tarjeta,
                      const std::string& operador, const std::string& estado = "por_verificar");
    std::optional<Cobro> cobro(const std::string& id) const;
    std::size_t cobros() const;
    // Cambia el estado de un cobro como lo haría la terminal.
    void fijarEstado(const std::string& id, const std::string& estado);

    // Corre por cada venta registrada (por POST ventas o por /registrar), una
    // vez, con el cuerpo que la creó, la venta {"id","numero"} y el id del
    // vendedor que la cobró; antes de responder y sin el estado tomado.
    using AlRegistrar = std::function<void(const Json& cuerpo, const Json& venta, const std::string& operador)>;
    void alRegistrar(AlRegistrar accion);
    // Libros de una ejecución anterior: los números siguen desde `ultimoNumero`
    // y una venta que `asentada` conoce ({"id","numero"}, o null) se responde
    // tal como quedó, sin registrarla otra vez.
    void retomar(long long ultimoNumero, std::function<Json(const std::string& id)> asentada);
    // Cobros con tarjeta del turno por verificar o aprobados sin registrar:
    // {"estado","operador": id del vendedor}.
    Json incidencias(const std::string& turno) const;
    // La demo guarda los cobros con tarjeta y las ventas registradas en
    // `archivo` tras cada cambio y los retoma de él.
    void guardarEn(std::filesystem::path archivo);

private:
    friend std::shared_ptr<CobrosPrueba> rutasCobro(BackofficePrueba& backoffice);
    void registrar(BackofficePrueba& backoffice);
    Json registrarVenta(const std::string& id);  // con _mutex tomado
    // Cobros del turno por verificar o aprobados sin registrar, en orden de alta (con _mutex tomado).
    std::vector<const Cobro*> pendientesDelTurno(const std::string& turno) const;
    void guardar() const;  // con _mutex tomado
    std::optional<std::filesystem::path> _archivo;

    mutable std::mutex _mutex;
    std::optional<std::string> _proveedor;
    std::map<std::string, Cobro> _cobros;
    std::map<std::string, std::deque<Respuesta>> _guiones;
    std::map<std::string, Json> _ventas;
    std::map<std::string, Json> _receptores;
    std::vector<std::string> _orden;  // ids de cobros en orden de alta
    Idempotencia _idempotencia;
    long long _numero = 1000;
    AlRegistrar _alRegistrar;
    std::function<Json(const std::string&)> _asentada;
};

std::shared_ptr<CobrosPrueba> rutasCobro(BackofficePrueba& backoffice);

}  // namespace quindora::prueba
