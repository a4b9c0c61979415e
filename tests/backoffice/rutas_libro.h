// Libros del negocio de demostración: lo que la caja registra (ventas,
// devoluciones, movimientos, rondas) queda como lo vería el back office real,
// con los nombres del catálogo de demostración y los importes de la caja.
//
// registrarNegocioDemo une las rutas que llevan esos libros:
// caja, jornada y documentos, cobro, restaurante, pendientes y borradores,
// agente de impresión y gestión de impresoras. Las pruebas que registran una familia de rutas sola no llevan
// libros (salvo que llamen a JornadaPrueba::llevarLibros).
#pragma once

#include "backoffice_prueba.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quindora::prueba {

// Una línea de venta o de ronda leída con el catálogo de demostración.
struct LineaDescrita {
    std::string producto;
    std::string presentacion;
    std::vector<std::string> opciones;  // nombres de las opciones elegidas, en orden
    long long recargo = 0;              // pesos por unidad que suman las opciones
};

// La presentación y las opciones de `linea` ("presentacionId", "opciones") en
// el catálogo de demostración, o nada si no está en él.
std::optional<LineaDescrita> describirLineaDemo(const Json& linea);

// Importe en pesos de una línea como lo calcula la caja: precio en diez
// milésimas más el recargo, el descuento sobre el precio unitario y un solo
// redondeo tras multiplicar por la cantidad (en millonésimas).
long long importeLinea(const Json& precioUnitario, long long recargo, long long porcentajeDescuento,
                       const Json& cantidad);
// Número de un valor JSON (número o texto numérico); 0 si no lo es.
double numeroDe(const Json& valor);

// Registra las rutas del negocio de demostración unidas por sus libros (la
// inscripción "caja"; está en rutas_caja.cpp para que quien enlace las rutas de
// caja se lleve también esta).
void registrarNegocioDemo(BackofficePrueba& backoffice);

// Ahora, en ISO 8601 (UTC).
std::string ahoraIso();

// Un UUID aleatorio (versión 4) en minúsculas, 8-4-4-4-12.
std::string uuidNuevo();

// Respuestas de escrituras idempotentes que la demo guarda entre ejecuciones:
// lo que la caja reenvía tras un reinicio recibe la misma respuesta y no se
// asienta dos veces. Sin mutex propio: lo protege el de su dueño.
class RespuestasGuardadas {
public:
    // Mismo id y cuerpo → la respuesta guardada; otro cuerpo → 409
    // operacion_distinta; id desconocido → nada.
    std::optional<Respuesta> buscar(const std::string& id, const std::string& cuerpo) const;
    void anotar(const std::string& id, const std::string& cuerpo, const Respuesta& respuesta);
    Json aJson() const;
    void desdeJson(const Json& guardadas);

private:
    std::map<std::string, Json> _hechas;  // id → {"cuerpo","status","respuesta"}
};

// Escribe `datos` en `archivo` de una vez (archivo temporal y rename).
void guardarJson(const std::filesystem::path& archivo, const Json& datos);
// El objeto JSON guardado en `archivo`, o nada si falta o no es un objeto.
std::optional<Json> leerJsonGuardado(const std::filesystem::path& archivo);
// El miembro `clave` de `objeto` si es un objeto JSON; si no, un objeto vacío
// que vive siempre (se puede recorrer con items() sin copia temporal).
const Json& objetoEn(const Json& objeto, const char* clave);

}  // namespace quindora::prueba
