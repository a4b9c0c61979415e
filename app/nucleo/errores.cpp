/*
 * Pairs a refusal's code and HTTP-style status with the Spanish sentence a seller reads. The
 * constructor stores both and then builds the sentence once through toString(), which looks the
 * code up in a fixed table and falls back to a generic sentence for codes the table lacks. The
 * exception's what() then hands out that stored text, while definitivo() judges by the status
 * alone.
 */
#include "errores.h"

#include <map>

namespace quindora {
namespace {

const std::map<std::string, const char*>& textos() {
    // Built on the first call, so an error raised during another file's static initialisation
    // still finds it. Keys must be unique, because a map keeps only one entry per key.
    static const std::map<std::string, const char*> tabla = {
        {"pin_no_coincide", "Los dos PIN deben coincidir."},
        {"pin_simple", "Elige un PIN menos predecible."},
        {"demasiados_intentos", "Demasiados intentos. Espera antes de volver a ingresar."},
        {"sesion_requerida", "Ingresa nuevamente con tu PIN."},
        {"equipo_requerido", "Vincula este equipo desde el ERP."},
        {"codigo_caduco", "El código venció. Actualiza la pantalla de vinculación."},
        {"pin_invalido", "Comprueba el PIN y el vendedor seleccionado."},
        {"efectivo_insuficiente", "El retiro supera el efectivo disponible en caja."},
        {"turno_cerrado", "Este turno ya está cerrado."},
        {"gastronomia_no_habilitada", "Habilita gastronomía en la ficha de este punto de venta."},
        {"mesa_ocupada", "La mesa ya está abierta. Selecciónala para ver el pedido."},
        {"entrega_retiro_no_disponible", "Revisa que todos los productos del retiro estén listos."},
        {"stock_insuficiente",
         "Stock insuficiente en la bodega del POS. Revisa el artículo o sus componentes en el ERP, en "
         "Existencias por bodega."},
        {"no_autorizado", "El vendedor no tiene permiso para esta acción."},
        {"gestion_no_autorizada", "El vendedor no tiene permiso para esta acción."},
        {"factura_iva_sin_definir",
         "Configura el IVA de venta de los artículos en Productos y servicios del ERP antes de facturar."},
        {"factura_demasiadas_lineas", "La factura admite hasta 60 líneas."},
        {"tuu_requiere_boleta_solo_tarjeta", "En Tuu, el cobro integrado admite boleta pagada completa con tarjeta."},
        {"tuu_requiere_iva_uniforme", "En Tuu, todos los artículos deben tener el mismo IVA de venta definido."},
        {"importe_terminal_invalido", "El importe está fuera del rango de la terminal."},
        {"terminal_con_cobro_pendiente", "La terminal tiene un cobro por verificar. Revísalo en Pendientes."},
        {"mercado_pago_sin_conexion", "Revisa la conexión de Mercado Pago en el ERP."},
        {"mercado_pago_conexion_fallida", "Revisa la conexión de Mercado Pago en el ERP."},
        {"actualiza_pos_terminal", "Actualiza Quindora POS para usar la terminal integrada."},
        {"debito_pendiente", "Revisa el débito pendiente de esta cuenta antes de continuar."},
        {"debito_sin_preparar", "Prepara el débito de la cuenta antes de usar el terminal."},
        {"cuenta_en_cobro", "La cuenta está en cobro o ya se cerró."},
        {"cuenta_cerrada", "La cuenta está en cobro o ya se cerró."},
        {"turno_de_otra_bodega", "El turno debe usar la bodega asignada a este pedido."},
        {"datos_invalidos", "Revisa los datos ingresados."},
    };
    return tabla;
}

}  // namespace

ErrorCaja::ErrorCaja(std::string error, int status) : _error(std::move(error)), _status(status) {
    // Needs _error already set, since toString() reads it. The text is kept as a member because
    // what() is noexcept and returns a pointer that must last as long as the exception.
    _texto = toString().toStdString();
}

bool ErrorCaja::definitivo() const {
    // A new login can lift a 401 and a wait can lift a 429, so neither is final. For example, 409
    // gives true, while 401, 429 and 500 give false.
    return _status >= 400 && _status <= 499 && _status != 401 && _status != 429;
}

QString ErrorCaja::toString() const {
    const auto& tabla = textos();
    if (auto it = tabla.find(_error); it != tabla.end()) return QString::fromUtf8(it->second);
    // The code stays visible in the sentence: an unlisted "abc" reads "Caja no pudo completar la
    // operación (abc)."
    return QStringLiteral("Caja no pudo completar la operación (%1).").arg(QString::fromStdString(_error));
}

}  // namespace quindora
