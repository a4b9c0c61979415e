/*
 * Sorts caught failures by rethrowing them and matching their type, and reads the shift and the
 * sale screen's key from the session JSON.
 */
#include "sesion_caja.h"

#include "nucleo/errores.h"
#include "nucleo/json.h"
#include "nucleo/valores.h"

namespace quindora {

// fallo must hold an exception: rethrowing a null pointer is undefined.
bool pideIngreso(std::exception_ptr fallo) {
    try {
        std::rethrow_exception(fallo);
    } catch (const ErrorCaja& e) {
        return e.status() == 401;
    } catch (...) {
    }
    return false;
}

QString textoParaVendedor(std::exception_ptr fallo, const QString& otro) {
    try {
        std::rethrow_exception(fallo);
    } catch (const ErrorCaja& e) {
        return e.toString();
    } catch (const ErrorFormato& e) {
        return e.mensaje();
    } catch (...) {
    }
    return otro;
}

bool turnoAbierto(const SesionCaja& sesion) {
    return sesion.is_object() && sesion.contains("turno") && sesion["turno"].is_object();
}

// Without an open shift the first part is empty, as in "/7", so opening one changes the key.
QString claveTurno(const SesionCaja& sesion) {
    const QString turno = turnoAbierto(sesion) ? textoCampo(miembro(sesion["turno"], "id")) : QString();
    return turno + QLatin1Char('/') + textoCampo(miembro(sesion, "vendedorId"));
}

}  // namespace quindora
