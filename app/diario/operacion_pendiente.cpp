/*
 * Turns a failed send, passed in as an exception_ptr, into a decision about its stored entry, and
 * reads stored entries back with limits. The classifiers rethrow the pointer and sort it by catch
 * clause; a null pointer or an unrecognised exception falls through to the answer that keeps the
 * entry or claims nothing. The functions hold no state and touch no storage: they return
 * decisions, keys, marks and parsed values.
 */
#include "operacion_pendiente.h"

#include "nucleo/errores.h"
#include "nucleo/valores.h"

namespace quindora {

DestinoPendiente destinoTrasFallo(std::exception_ptr fallo) {
    if (!fallo) return DestinoPendiente::Conservar;
    try {
        std::rethrow_exception(fallo);
    } catch (const ErrorCaja& e) {
        if (e.definitivo() && e.error() != "operacion_distinta") return DestinoPendiente::Borrar;
    } catch (...) {
    }
    return DestinoPendiente::Conservar;
}

bool esOperacionDistinta(std::exception_ptr fallo) {
    if (!fallo) return false;
    try {
        std::rethrow_exception(fallo);
    } catch (const ErrorCaja& e) {
        return e.error() == "operacion_distinta";
    } catch (...) {
    }
    return false;
}

bool esRespuestaInesperada(std::exception_ptr fallo) {
    if (!fallo) return false;
    try {
        std::rethrow_exception(fallo);
    } catch (const RespuestaNoObjeto&) {
        return true;  // ApiCaja::datos: a 2xx whose JSON is not an object
    } catch (const CuerpoTras2xx&) {
        return true;  // a 2xx status line whose body was cut, undecodable or too big
    } catch (const ErrorCaja& e) {
        return e.status() >= 200 && e.status() < 300;  // a 2xx that is not JSON
    } catch (...) {
    }
    return false;
}

QString claveDistinta(const QString& clave) { return clave + QStringLiteral("/distinta"); }

namespace {
// Written by earlier versions for an unreadable 2xx.
const QString marcaRespuesta = QStringLiteral("respuesta_inesperada");
}

QString marcaSinReenvio(std::exception_ptr) { return QStringLiteral("1"); }

std::optional<QString> motivoSinReenvio(const QString& marca) {
    if (marca == marcaRespuesta) return std::nullopt;
    return QStringLiteral("el back office tiene otra operación con esta referencia");
}

std::optional<Json> leerPendiente(const QString& texto) {
    // Our own writes are small and flat; anything else is not ours to trust.
    constexpr qsizetype largoMaximo = 1 << 20;
    constexpr int profundidadMaxima = 128;
    // Checked before any conversion. size() counts UTF-16 units, so the UTF-8 copy made below can
    // be up to three times as long.
    if (texto.size() > largoMaximo) return std::nullopt;
    const std::string bytes = texto.toStdString();
    if (conMarcaDeOrden(bytes)) return std::nullopt;
    bool hondo = false;
    // Returning false only makes the parser drop values, so a too deep text could still come out
    // as an object with parts missing. The flag is what rejects it as a whole.
    auto vigilar = [&hondo](int profundidad, Json::parse_event_t, Json&) {
        if (profundidad > profundidadMaxima) hondo = true;
        return !hondo;
    };
    // With exceptions off, bad syntax gives a discarded value instead of a throw.
    Json valor = Json::parse(bytes, vigilar, false);
    if (hondo || valor.is_discarded() || !valor.is_object()) return std::nullopt;
    return valor;
}

// Amounts that are not integers are skipped. A FalloCaja ends the loop but not the call: the
// result is the sum reached by then, 0 if nothing had been added.
std::int64_t sumaPagos(const Json& cuerpo) {
    std::int64_t suma = 0;
    try {
        for (const auto& pago : objetos(miembro(cuerpo, "pagos"))) {
            const Json n = numero(miembro(pago, "importe"));
            if (n.is_number_integer()) suma = sumarSaturado(suma, n.get<std::int64_t>());
        }
    } catch (const FalloCaja&) {
    }
    return suma;
}

}  // namespace quindora
