// Rutas del shell de caja y negocio de demostración: vínculo del equipo,
// ingreso de vendedores con PIN, sesión, apertura de turno, bloqueo y
// actividad.
//
// Negocio de demostración (el mismo que imprime scripts/demo):
//   empresa "Comercial Los Aromos SpA", punto "Caja 1 · Providencia"
//   v-ana    "Ana Pérez"    PIN 111111  abre turnos, autoriza caja
//   v-bruno  "Bruno Soto"   PIN 222222  no abre turnos
//   v-carla  "Carla Rojas"  debe activar con el código 4821 y elegir su PIN
//   v-diego  "Diego Muñoz"  PIN 444444  modo restaurante (gastronomía), abre turnos
//   v-dora   "Dora Salinas" PIN 555555  atiende el punto "Salón · Providencia"
//                                       (salón de belleza: "Atenciones por cobrar")
//   medios: Efectivo, Tarjeta (máquina), Transferencia
//
// Vínculo: un GET "equipo" sin credencial crea un equipo nuevo (Set-Cookie
// de la credencial) y muestra un código; la siguiente lectura de ese equipo
// lo encuentra vinculado por el ERP y pide confirmación; "acepta" true lo
// deja vinculado, false vuelve a mostrar un código nuevo.
#pragma once

#include "backoffice_prueba.h"

#include <memory>
#include <optional>
#include <string>

namespace quindora::prueba {

struct EstadoCaja;

// Lo que las pruebas pueden tocar del negocio de demostración.
class NegocioCaja {
public:
    explicit NegocioCaja(std::shared_ptr<EstadoCaja> estado) : _estado(std::move(estado)) {}
    // Un encargado abre el turno desde otra caja.
    void abrirTurno(const std::string& id, long long apertura);
    void cerrarTurno();
    // Id del turno abierto; "" sin turno.
    std::string turnoAbierto() const;
    // Credencial de un equipo ya vinculado al punto (para empezar en la lista de vendedores).
    std::string equipoVinculado();
    // Fondo de apertura del turno abierto con ese id; nada si no es el abierto.
    std::optional<long long> apertura(const std::string& turno) const;
    // {"nombre","punto"} del vendedor con ese id; objeto vacío si no existe.
    Json vendedor(const std::string& id) const;
    // Medios de pago del negocio: {"id","nombre","efectivo","maquina"}.
    static Json medios();
    // Primer código que mostrará un equipo nuevo (los siguientes cambian).
    static constexpr const char* primerCodigo = "ABCDEF";

private:
    std::shared_ptr<EstadoCaja> _estado;
};

NegocioCaja registrarRutasCaja(BackofficePrueba& backoffice);

}  // namespace quindora::prueba
