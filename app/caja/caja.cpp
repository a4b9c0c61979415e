// Session shell: state and actions.
#include "caja.h"

#include "red/api.h"
#include "nucleo/errores.h"
#include "nucleo/tiempos.h"
#include "nucleo/valores.h"

#include <QMetaObject>
#include <QRegularExpression>

namespace quindora {
namespace {

// A missing key, a null value and a record that is no object all count as absent. contains comes
// first because operator[] on a const Json needs the key to exist.
bool presente(const Json& registro, const char* clave) {
    return registro.is_object() && registro.contains(clave) && !registro[clave].is_null();
}


}  // namespace

// ---------------------------------------------------------------------------

ControladorCaja::ControladorCaja(ApiCaja& api, QObject* padre)
    : QObject(padre), _api(api), _apiViva(&api), _turnoId(nuevoId()) {}

// The timers go first, so no callback can start an action on a half-destroyed object. The handler
// is taken off through _apiViva, as the reference _api would dangle once the client is gone.
ControladorCaja::~ControladorCaja() {
    _inactividad.reset();
    _sondeoVinculo.reset();
    _disparado.reset();
    if (_apiViva) _apiViva->setAlVencer(nullptr);
}

ApiCaja* ControladorCaja::apiViva() const { return _apiViva.data(); }

void ControladorCaja::iniciar() {
    QPointer<ControladorCaja> yo(this);
    _api.setAlVencer([yo] {
        if (yo) yo->_vencido();
    });
    cargar();
}

bool ControladorCaja::inactividadActiva() const { return _inactividad && _inactividad->activo(); }
bool ControladorCaja::sondeoActivo() const { return _sondeoVinculo && _sondeoVinculo->activo(); }

// The order of the tests decides: a session wins over the link record. A record with both empresa
// and punto asks for confirmation even if it carries a codigo; without that pair, a missing codigo
// leads to the login.
PantallaCaja ControladorCaja::pantalla() const {
    if (_sesion) return turnoAbierto(*_sesion) ? PantallaCaja::Turno : PantallaCaja::Apertura;
    if (!_equipo) return PantallaCaja::SinVinculo;
    if (presente(*_equipo, "empresa") && presente(*_equipo, "punto")) return PantallaCaja::Confirmacion;
    if (!presente(*_equipo, "codigo")) return PantallaCaja::Ingreso;
    return PantallaCaja::Codigo;
}

std::optional<QString> ControladorCaja::punto() const {
    if (_sesion) {
        if (auto p = textoMiembro(*_sesion, "punto")) return p;
    }
    if (_equipo) return textoMiembro(*_equipo, "punto");
    return std::nullopt;
}

// Gives copies of the entries that are objects; a missing or non-array list gives an empty result.
// Callers can therefore read members of each entry without testing its type.
std::vector<Json> ControladorCaja::vendedores() const {
    std::vector<Json> lista;
    if (!_equipo || !_equipo->contains("vendedores") || !(*_equipo)["vendedores"].is_array()) return lista;
    for (const auto& v : (*_equipo)["vendedores"])
        if (v.is_object()) lista.push_back(v);
    return lista;
}

bool ControladorCaja::requiereActivacion() const {
    if (!_vendedorId) return false;
    for (const auto& v : vendedores())
        if (textoMiembro(v, "id") == _vendedorId && bandera(v, "activar")) return true;
    return false;
}

// With 483920 the parts are 483 and 920, shown as 483 920; with no code only the blank is left.
QString ControladorCaja::codigoMostrado() const {
    const QString codigo = _equipo ? textoMiembro(*_equipo, "codigo").value_or(QString()) : QString();
    return codigo.left(3) + QLatin1Char(' ') + codigo.mid(3);
}

bool ControladorCaja::puedeCambiarPunto() const {
    return !_sesion && !_ocupado && !_api.otroPunto() && _equipo && _equipo->contains("vendedores") &&
           (*_equipo)["vendedores"].is_array();
}

void ControladorCaja::setPin(const QString& t) {
    _pin = t;
    _editado();
}
void ControladorCaja::setActivacion(const QString& t) {
    _activacion = t;
    _editado();
}
void ControladorCaja::setRepetirPin(const QString& t) {
    _repetirPin = t;
    _editado();
}
void ControladorCaja::setFondo(const QString& t) { _fondo = t; }

// Clears the typed PIN and codes, so what was entered for one seller is not sent for another.
// Ignored during an action, which may be using them.
void ControladorCaja::elegirVendedor(const QString& id) {
    if (_ocupado) return;
    _vendedorId = id;
    _limpiarAcceso();
    emit cambio();
}

void ControladorCaja::cerrarAviso() {
    _error.reset();
    emit cambio();
}

// Both take the same text: _editado later compares them to see whether this notice is still the
// one shown.
void ControladorCaja::lecturaIgnorada(const QString& texto) {
    _error = _avisoLectura = texto;
    emit cambio();
}

// Only that notice: another one (a refused PIN) stays until closed.
void ControladorCaja::_editado() {
    if (!_avisoLectura) return;
    const bool mostrado = _error == _avisoLectura;
    _avisoLectura.reset();
    if (!mostrado) return;
    _error.reset();
    emit cambio();
}

// --- Funnel -------------------------------------------------------------------

QCoro::Task<> ControladorCaja::_accion(std::function<QCoro::Task<>()> tarea) {
    // Dropped, not queued: a second press while the first request runs does nothing. The flag is
    // set before the first wait, so no other action can slip in between.
    if (_ocupado) co_return;
    QPointer<ControladorCaja> yo(this);
    _ocupado = true;
    _error.reset();
    emit cambio();
    // Kept in the coroutine's frame, because the controller may be destroyed during the wait and
    // _error with it.
    std::optional<QString> aviso;
    try {
        co_await tarea();
    } catch (const ErrorCaja& e) {
        aviso = e.toString();
    } catch (...) {
        aviso = QString::fromUtf8(textoConexionCaja);
    }
    if (!yo) co_return;
    // Written only on failure, so a notice that _vencido set while the action ran survives an
    // action that succeeds.
    if (aviso) _error = aviso;
    _ocupado = false;
    emit cambio();
}

QCoro::Task<> ControladorCaja::cargar() {
    return _accion([this] { return _cargar(); });
}
QCoro::Task<> ControladorCaja::confirmar(bool acepta) {
    return _accion([this, acepta] { return _confirmar(acepta); });
}
QCoro::Task<> ControladorCaja::ingreso() {
    return _accion([this] { return _ingreso(); });
}
QCoro::Task<> ControladorCaja::abrirTurno() {
    return _accion([this] { return _abrirTurno(); });
}
QCoro::Task<> ControladorCaja::salir() {
    return _accion([this] { return _salir(); });
}
QCoro::Task<> ControladorCaja::cambiarPunto() {
    return _accion([this] { return _cambiarPunto(); });
}
QCoro::Task<> ControladorCaja::cancelarCambioDePunto() {
    return _accion([this] { return _cancelarCambioDePunto(); });
}
QCoro::Task<> ControladorCaja::releerSesion() {
    return _accion([this] { return _obtenerSesion(); });
}

// --- Actions ------------------------------------------------------------------

QCoro::Task<> ControladorCaja::_cargar() {
    QPointer<ControladorCaja> yo(this);
    // The flag is set only after the start succeeded, so the next cargar tries again after a
    // failure.
    if (!_iniciado) {
        co_await _api.iniciar();
        if (!yo) co_return;
        _iniciado = true;
    }
    co_await _actualizar();
}

QCoro::Task<> ControladorCaja::_actualizar() {
    QPointer<ControladorCaja> yo(this);
    Json equipo = co_await _api.datos(QStringLiteral("equipo"));
    if (_api.otroPunto() && equipo.contains("vendedores") && equipo["vendedores"].is_array())
        co_await _api.guardarOtroPunto();
    if (!yo) co_return;
    _equipo = std::move(equipo);
    _sesion.reset();
    bool conservar = false;
    const auto lista = vendedores();
    // The test of _vendedorId matters: an entry without id gives an empty optional, which would
    // equal an unset choice. A seller still on the list stays chosen; otherwise the first one is
    // taken, or none from an empty list.
    for (const auto& v : lista)
        if (_vendedorId && textoMiembro(v, "id") == _vendedorId) conservar = true;
    if (!conservar) _vendedorId = lista.empty() ? std::nullopt : textoMiembro(lista.front(), "id");
    // One shot per load: each poll runs cargar, which comes back here and sets the next timer only
    // while the record still has a codigo.
    _sondeoVinculo.reset();
    if (presente(*_equipo, "codigo")) {
        _sondeoVinculo = _api.reloj().programar(tiempos::sondeoVinculo, [yo] {
            if (!yo) return;
            // The load replaces the timer: keep this one alive until its callback returns.
            yo->_disparado = std::move(yo->_sondeoVinculo);
            yo->cargar();
        });
    }
    emit cambio();
}

QCoro::Task<> ControladorCaja::_confirmar(bool acepta) {
    Json cuerpo{{"id", _equipo ? (*_equipo).value("id", Json()) : Json()}, {"acepta", acepta}};
    co_await _api.datos(QStringLiteral("equipo/confirmar"), QStringLiteral("POST"), std::move(cuerpo));
    co_await _actualizar();
}

bool ControladorCaja::_comprobarCampos() {
    _validar = true;
    return validarCampos ? validarCampos() : true;
}

QCoro::Task<> ControladorCaja::_ingreso() {
    QPointer<ControladorCaja> yo(this);
    if (!_comprobarCampos()) co_return;
    if (!_vendedorId) throw ErrorCaja("pin_invalido", 400);
    static const QRegularExpression seisDigitos(QStringLiteral("^[0-9]{6}$"));
    if (!seisDigitos.match(_pin).hasMatch()) throw ErrorCaja("pin_invalido", 400);
    const bool activar = requiereActivacion();
    const QString codigo = _activacion.trimmed();
    if (activar) {
        if (_repetirPin != _pin) throw ErrorCaja("pin_no_coincide", 400);
        if (codigo.isEmpty()) throw ErrorCaja("datos_invalidos", 400);
    }
    const QString vendedor = *_vendedorId;
    Json cuerpo{{"vendedorId", vendedor.toStdString()}, {"pin", _pin.toStdString()}};
    if (activar) cuerpo["activacion"] = codigo.toStdString();

    // The exception is held so that the PIN is wiped after success and failure alike, then passed
    // on to the funnel. The checks above throw earlier and leave the typed PIN in place.
    std::exception_ptr fallo;
    try {
        co_await _api.datos(QStringLiteral("ingresar"), QStringLiteral("POST"), std::move(cuerpo));
        _api.setOperador(vendedor);
        co_await _obtenerSesion();
    } catch (...) {
        fallo = std::current_exception();
    }
    if (yo) {
        _pin.clear();
        _repetirPin.clear();
        emit cambio();
    }
    if (fallo) std::rethrow_exception(fallo);
}

QCoro::Task<> ControladorCaja::_obtenerSesion() {
    QPointer<ControladorCaja> yo(this);
    Json sesion = co_await _api.datos(QStringLiteral("turno"));
    // The new session is stored only once the catalogue is open too; if either call fails, the
    // former session stays.
    co_await _api.abrirCatalogo();
    if (!yo) co_return;
    // An open shift means the pending opening is over, so the next one starts with a fresh id and
    // amount.
    if (turnoAbierto(sesion)) {
        _fondo = QStringLiteral("0");
        _turnoId = nuevoId();
    }
    _sesion = std::move(sesion);
    actividad();
    emit cambio();
}

QCoro::Task<> ControladorCaja::_abrirTurno() {
    if (!_comprobarCampos()) co_return;
    bool entero = false;
    // A text such as 50000 passes, also with blanks around it; an empty field, letters or a number
    // beyond 64 bits leave entero false.
    const qlonglong apertura = _fondo.trimmed().toLongLong(&entero);
    if (!entero) throw ErrorCaja("datos_invalidos", 400);
    // The same id goes out on every retry until an open shift is read.
    Json cuerpo{{"id", _turnoId.toStdString()}, {"apertura", std::int64_t(apertura)}};
    co_await _api.datos(QStringLiteral("turnos"), QStringLiteral("POST"), std::move(cuerpo));
    co_await _obtenerSesion();
}

// The id is renewed before the read, so the next opening does not reuse the closed shift's id even
// if the read fails.
QCoro::Task<> ControladorCaja::alCerrarTurno() {
    _turnoId = nuevoId();
    _fondo = QStringLiteral("0");
    co_await _obtenerSesion();
}

// The lock is local and comes before the request: without _sesion the screen is back at the login
// even if the server cannot be reached.
QCoro::Task<> ControladorCaja::_salir() {
    QPointer<ControladorCaja> yo(this);
    _inactividad.reset();
    _cerrarEncima();
    _limpiarAcceso();
    _sesion.reset();
    emit cambio();
    try {
        co_await _api.salir();
    } catch (const ErrorES&) {
        // Offline: the local lock above already happened.
    }
    if (!yo) co_return;
    co_await _actualizar();
}

void ControladorCaja::_vencido() {
    _cerrarEncima();
    _limpiarAcceso();
    _sesion.reset();
    _error = QString::fromUtf8(textoSesionVencida);
    emit cambio();
}

// Every call restarts the wait: input at second 299 of the 300 moves the lock to second 599.
// Without a session the timer is only removed.
void ControladorCaja::actividad() {
    _inactividad.reset();
    if (!_sesion) return;
    _api.actividadHumana();
    QPointer<ControladorCaja> yo(this);
    _inactividad = _api.reloj().programar(tiempos::bloqueoInactividad, [yo] {
        if (!yo) return;
        // salir drops _inactividad, which would destroy the timer whose callback is running; moved
        // to _disparado, it outlives the call.
        yo->_disparado = std::move(yo->_inactividad);
        yo->salir();
    });
}

QCoro::Task<> ControladorCaja::_cambiarPunto() {
    _api.prepararOtroPunto();
    _limpiarAcceso();
    _equipo.reset();
    emit cambio();
    co_await _actualizar();
}

QCoro::Task<> ControladorCaja::_cancelarCambioDePunto() {
    _sondeoVinculo.reset();
    _api.cancelarOtroPunto();
    co_await _actualizar();
}

// Not in the funnel, so an inactivity lock can still run while the printer screen is open. _sesion
// is therefore tested again before the session is read.
QCoro::Task<> ControladorCaja::abrirImpresoras() {
    QPointer<ControladorCaja> yo(this);
    if (mostrarImpresoras) {
        try {
            co_await mostrarImpresoras();
        } catch (...) {
            // The screen could not be shown; the session is still read again below.
        }
    }
    if (!yo || !_sesion) co_return;
    std::optional<QString> aviso;
    // co_await is not allowed inside a catch block, so the handler only marks the lock and salir
    // is awaited after it.
    bool bloquear = false;
    try {
        co_await _obtenerSesion();
    } catch (const ErrorCaja& e) {
        if (e.status() == 401)
            bloquear = true;
        else
            aviso = e.toString();
    } catch (const ErrorES&) {
        aviso = QString::fromUtf8(textoTurnoSinActualizar);
    } catch (...) {
    }
    if (!yo) co_return;
    if (bloquear) {
        co_await salir();
    } else if (aviso) {
        _error = aviso;
        emit cambio();
    }
}

void ControladorCaja::_limpiarAcceso() {
    _pin.clear();
    _repetirPin.clear();
    _activacion.clear();
    _validar = false;
}

void ControladorCaja::_cerrarEncima() {
    if (cerrarEncima) cerrarEncima();
}

// The sale screen may call these after the controller is gone: the guarded pointer then gives an
// empty task that can still be awaited. Its lambda captures nothing, so the task does not lean on
// the temporary closure.
ParametrosTurnoCaja ControladorCaja::parametrosTurno() {
    QPointer<ControladorCaja> yo(this);
    ParametrosTurnoCaja p;
    p.api = &_api;
    p.sesion = _sesion.value_or(Json::object());
    p.alCerrarTurno = [yo]() -> QCoro::Task<> {
        if (!yo) return []() -> QCoro::Task<> { co_return; }();
        return yo->alCerrarTurno();
    };
    p.salir = [yo]() -> QCoro::Task<> {
        if (!yo) return []() -> QCoro::Task<> { co_return; }();
        return yo->salir();
    };
    p.abrirImpresoras = [yo]() -> QCoro::Task<> {
        if (!yo) return []() -> QCoro::Task<> { co_return; }();
        return yo->abrirImpresoras();
    };
    return p;
}

}  // namespace quindora
