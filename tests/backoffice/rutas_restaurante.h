// Rutas del restaurante de demostración (todas bajo /pos/restaurante/):
//
//   GET  plano                           {"salones","mesas"}: dos salones, mesas libres y ocupadas.
//   GET  atenciones?vista&tipo&q&pagina  páginas de 10: vista "retiros" (activos), "entregados",
//                                        "cuentas" (abiertas; tipo "todos", "mesa", "retiro");
//                                        q busca en mesa, número y referencia → {"filas","pagina","total"}.
//   GET  atenciones/<id>                 el pedido con "lineas" y "abonos"; ajeno → 404.
//   POST atenciones                      {"id","turnoId","mesaId","comensales"}: abre la mesa;
//                                        idempotente por "id" (otro cuerpo → 409 operacion_distinta);
//                                        mesa ya abierta → 409 mesa_ocupada; comensales fuera de
//                                        1..capacidad → 400 comensales_invalidos.
//   POST atenciones/<id>/comandas        {"id","lineas"}: una ronda; idempotente por "id".
//   POST retiro                          {"id","lineas","turnoId","referencia"?}: pedido para llevar
//                                        numerado desde 16; idempotente por "id".
//   POST atenciones/<id>/abonos          pago a cuenta; idempotente por "id". Fija la propina
//                                        ("propinaCuenta"), cierra la cuenta pagada (folio) y
//                                        cierra el débito con ese id; cuenta cerrada → 409.
//   GET  atenciones/<id>/debito          {"datos": débito preparado o null}.
//   POST atenciones/<id>/debito          prepara un débito (el abono); otro pendiente → 409
//                                        debito_pendiente.
//   PUT  atenciones/<id>/debito/<debito> {"motivo"}: cierra el intento; sin ese débito → 409
//                                        debito_sin_preparar.
//   PUT  atenciones/<id>/precuenta|cierre|entrega,  PUT comandas/<comanda>/<linea>/entrega.
//
// Un pedido para llevar pagado por completo queda con su folio y "ventaId" y
// sigue en "retiros" o "entregados" (como "Pagado") hasta que se entrega;
// solo sale de "cuentas". Con guardarEn(), la demo guarda pedidos, rondas,
// pagos a cuenta, débitos, contadores y respuestas tras cada cambio.
//
// Los fallos programados y el registro de peticiones son los del back office.
#pragma once

#include "backoffice_prueba.h"
#include "rutas_libro.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quindora::prueba {

class RestaurantePrueba : public std::enable_shared_from_this<RestaurantePrueba> {
public:
    static Json planoDemo();
    static std::vector<Json> atencionesDemo();

    // Pedidos como los tiene el back office (copias).
    std::vector<Json> atenciones() const;
    std::optional<Json> atencion(const std::string& id) const;
    // Reemplaza el plano y los pedidos (las pruebas arman sus casos).
    void fijar(Json plano, std::vector<Json> atenciones);
    // El débito preparado de un pedido (null sin él) y los intentos cerrados.
    Json debito(const std::string& atencionId) const;
    void fijarDebito(const std::string& atencionId, Json debito);
    std::vector<Json> debitosCerrados() const;
    // Pagos a cuenta registrados en ese turno: {"operador": id del vendedor,
    // "formaPagoId", "consumo", "propina"}.
    Json abonosDelTurno(const std::string& turno) const;
    // La demo guarda sus libros en `archivo` tras cada cambio y los retoma de
    // él (reemplazan a los pedidos de demostración).
    void guardarEn(std::filesystem::path archivo);

private:
    friend std::shared_ptr<RestaurantePrueba> registrarRutasRestaurante(BackofficePrueba& backoffice);
    void registrar(BackofficePrueba& backoffice);
    void registrarDebitos(BackofficePrueba& backoffice, const std::string& base);
    Json _filaLista(const Json& atencion) const;
    void guardar() const;  // con _mutex tomado
    // Una escritura idempotente que sobrevive a un reinicio (con _mutex tomado).
    Respuesta unaVez(const std::string& clave, const std::string& cuerpo, const std::function<Respuesta()>& hacer);

    mutable std::mutex _mutex;
    Json _plano = planoDemo();
    std::vector<Json> _atenciones = atencionesDemo();
    Idempotencia _idemAperturas;
    Idempotencia _idemRondas;
    Idempotencia _idemRetiros;
    Idempotencia _idemAbonos;
    std::map<std::string, Json> _debitos;
    std::vector<Json> _debitosCerrados;
    std::vector<Json> _abonosRegistrados;
    long long _folio = 5001;
    long long _numero = 16;
    long long _comanda = 900;
    RespuestasGuardadas _respuestas;
    std::optional<std::filesystem::path> _archivo;
};

std::shared_ptr<RestaurantePrueba> registrarRutasRestaurante(BackofficePrueba& backoffice);

}  // namespace quindora::prueba
