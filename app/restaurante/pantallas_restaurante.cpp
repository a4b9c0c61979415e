// State and loads of the restaurant screen, and the table opening.
#include "pantallas_restaurante.h"

#include "diario/operacion_pendiente.h"
#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "diseno/dialogos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <cmath>

namespace quindora {

namespace {

// A task that is already finished, for callers that must return one but have nothing to do.
QCoro::Task<> ninguna() { co_return; }

// Reads the seats as a whole number whatever numeric form they came in. Unsigned values are cut at
// 1,000,000 so that the conversion to signed cannot overflow.
std::int64_t capacidadDe(const Json& mesa) {
    const Json n = numero(miembro(mesa, "capacidad"));
    if (n.is_number_integer()) return n.is_number_unsigned() ? std::int64_t(std::min<std::uint64_t>(n.get<std::uint64_t>(), 1'000'000))
                                                             : n.get<std::int64_t>();
    // 4.9 becomes 4. A value that is not finite or reaches 1e9 becomes 0, and with 0 seats
    // abrirMesa refuses any number of guests.
    const double d = std::trunc(n.get<double>());
    return std::isfinite(d) && std::fabs(d) < 1e9 ? std::int64_t(d) : 0;
}

}  // namespace

// No view at all means the counter; a view outside the three known ones gives an empty text.
QString etiquetaVista(const std::optional<QString>& vista) {
    if (!vista) return QStringLiteral("Mostrador");
    if (*vista == QLatin1String(vistaSalon)) return QStringLiteral("Salón");
    if (*vista == QLatin1String(vistaRetiros)) return QStringLiteral("Retiros");
    if (*vista == QLatin1String(vistaCuentas)) return QStringLiteral("Cuentas abiertas");
    return {};
}

ControladorPantallasRestaurante::ControladorPantallasRestaurante(RestaurantePOS servicio, QString vista,
                                               std::function<void(AccionRestaurante)> operar,
                                               std::function<QCoro::Task<>()> salir, Reloj* reloj, QObject* padre)
    : QObject(padre),
      _servicio(std::move(servicio)),
      _vista(std::move(vista)),
      _operar(std::move(operar)),
      _salir(std::move(salir)),
      _reloj(reloj ? reloj : &Reloj::sistema()) {
    // The first load starts once all the members above are set, because it reads the view and the
    // service.
    refrescar();
}

ControladorPantallasRestaurante::~ControladorPantallasRestaurante() {
    // Drops a search still waiting for its delay, which would otherwise stay scheduled after the
    // controller is gone.
    if (_demora) _demora->cancelar();
}

// Gives the chosen room if the plan still has it, otherwise the plan's first room, and none when
// the rooms are empty or unreadable. _salonId is left as it was, so the choice returns if the room
// does.
std::optional<QString> ControladorPantallasRestaurante::salonMostrado(const Json& plano) const {
    std::vector<Json> salones;
    try {
        salones = objetos(miembro(plano, "salones"));
    } catch (const FalloCaja&) {
    }
    if (salones.empty()) return std::nullopt;
    if (_salonId)
        for (const auto& s : salones)
            if (textoCampo(miembro(s, "id")) == *_salonId) return _salonId;
    return textoCampo(miembro(salones.front(), "id"));
}

QCoro::Task<Json> ControladorPantallasRestaurante::cargarLista() {
    if (esSalon()) return _consultar(_servicio.plano());
    const QString nombre = sonRetiros() ? (_entregados ? QStringLiteral("entregados") : QStringLiteral("retiros"))
                                        : QStringLiteral("cuentas");
    const QString tipo = sonRetiros() ? QStringLiteral("todos") : _tipo;
    return _consultar(_servicio.listado(nombre, tipo, _busqueda.trimmed(), _pagina));
}

// Awaits a query for both the list and the detail. A failure that asks for a new sign-in runs
// _salir once and is then rethrown, so the caller still records the error.
QCoro::Task<Json> ControladorPantallasRestaurante::_consultar(QCoro::Task<Json> carga) {
    QPointer<ControladorPantallasRestaurante> yo(this);
    std::exception_ptr fallo;
    Json datos;
    try {
        datos = co_await std::move(carga);
    } catch (...) {
        // The exception is kept and handled below because co_await is not allowed inside a catch
        // block.
        fallo = std::current_exception();
    }
    if (!fallo) co_return datos;
    // The list and the detail may both meet the 401: one sign-out is enough.
    if (pideIngreso(fallo) && yo && estaMostrada() && !_saliendo && _salir) {
        // The flag is set before waiting, so a second load failing in the meantime skips the
        // sign-out.
        _saliendo = true;
        // A copy of the function, because the controller may be destroyed while its task is
        // running.
        auto salir = _salir;
        auto tarea = salir();
        co_await std::move(tarea);
    }
    std::rethrow_exception(fallo);
}

// Only an ErrorCaja brings its own text to the screen; any other exception gets the general
// sentence.
QString ControladorPantallasRestaurante::_textoFallo(std::exception_ptr fallo) const {
    try {
        std::rethrow_exception(fallo);
    } catch (const ErrorCaja& e) {
        return e.toString();
    } catch (...) {
    }
    return QStringLiteral("No se pudieron cargar los datos.");
}

// Starts a list load and makes earlier ones obsolete by raising the generation. The old rows stay
// in _lista.datos while the new ones load.
void ControladorPantallasRestaurante::refrescar(bool reiniciar) {
    if (reiniciar) _pagina = 0;
    const quint64 generacion = ++_lista.generacion;
    _lista.cargando = true;
    _lista.error.reset();
    emit cambio();
    // The returned task can be dropped: it keeps running, and _cargarLista catches the failures of
    // the load itself.
    _cargarLista(generacion);
}

// If generation 5 starts while 4 is waiting, the answer to 4 is dropped without touching cargando,
// which by then belongs to 5.
QCoro::Task<> ControladorPantallasRestaurante::_cargarLista(quint64 generacion) {
    QPointer<ControladorPantallasRestaurante> yo(this);
    std::exception_ptr fallo;
    Json datos;
    try {
        auto tarea = cargarLista();
        datos = co_await std::move(tarea);
    } catch (...) {
        fallo = std::current_exception();
    }
    // A newer load owns the panel now.
    if (!yo || generacion != _lista.generacion) co_return;
    _lista.cargando = false;
    if (fallo) {
        // A failed load also discards the old rows, so error and data are not both set.
        _lista.datos.reset();
        _lista.error = _textoFallo(fallo);
    } else {
        _lista.datos = std::move(datos);
    }
    // The result is stored even when the screen is not shown; only the signal is held back.
    if (estaMostrada()) emit cambio();
}

// Starts the detail of an order afresh, also when it is the one already selected, which is how
// actualizarDetalle reloads it. The draft in memory is dropped and read again by _cargarDetalle.
void ControladorPantallasRestaurante::seleccionar(const QString& id) {
    _seleccion = id;
    _detalleVisible = true;
    _borrador.reset();
    _enviando = false;
    const quint64 generacion = ++_detalle.generacion;
    _detalle.cargando = true;
    _detalle.datos.reset();  // the detail shows progress, not the previous order
    _detalle.error.reset();
    emit cambio();
    _cargarDetalle(generacion, id);
}

// Loads the order and then its draft, and publishes them together. id is taken by value because
// the coroutine outlives the caller's argument.
QCoro::Task<> ControladorPantallasRestaurante::_cargarDetalle(quint64 generacion, QString id) {
    QPointer<ControladorPantallasRestaurante> yo(this);
    std::exception_ptr fallo;
    Json datos;
    try {
        auto tarea = _consultar(_servicio.detalle(id));
        datos = co_await std::move(tarea);
    } catch (...) {
        fallo = std::current_exception();
    }
    // The selection can change during any wait, so this check is repeated after the draft is read.
    if (!yo || generacion != _detalle.generacion || _seleccion != id) co_return;
    std::optional<std::pair<Venta, bool>> borrador;
    // The draft is read only when the order itself arrived and the view works with drafts.
    if (!fallo && _usaBorrador()) {
        try {
            auto lectura = _leerBorrador(id);
            borrador = co_await std::move(lectura);
        } catch (...) {
            fallo = std::current_exception();  // a keychain failure: the detail offers "Reintentar"
        }
        // The draft only counts for the order still selected in a view with drafts.
        if (!yo || generacion != _detalle.generacion || _seleccion != id || !_usaBorrador()) co_return;
        if (borrador && estaMostrada()) {
            _borrador = std::move(borrador->first);
            _enviando = borrador->second;
        }
    }
    // Loading ends only here, after the draft, so the detail does not appear for a moment without
    // its pending products.
    _detalle.cargando = false;
    if (fallo)
        _detalle.error = _textoFallo(fallo);
    else
        _detalle.datos = std::move(datos);
    if (estaMostrada()) emit cambio();
}

void ControladorPantallasRestaurante::actualizarDetalle() {
    if (!estaMostrada()) return;
    if (_seleccion) seleccionar(*_seleccion);
    refrescar();
}

// Clears the selection and reloads the list, which may have changed along with the order.
void ControladorPantallasRestaurante::limpiarDetalle() {
    if (!estaMostrada()) return;
    _seleccion.reset();
    ++_detalle.generacion;
    // The raised generation is carried into the new state. If the count started over, a late
    // answer could match a reused number and fill the cleared panel.
    _detalle = CargaRestaurante{_detalle.generacion};
    _borrador.reset();
    _detalleVisible = false;
    refrescar();
    emit focoListaPedido();
}

// Hides the detail but keeps the selection and its data, and loads nothing.
void ControladorPantallasRestaurante::volverLista() {
    _detalleVisible = false;
    emit cambio();
    emit focoListaPedido();
}

// The order is reloaded only while its detail is in view; otherwise the list is enough.
void ControladorPantallasRestaurante::actualizar() {
    if (!_seleccion || !_detalleVisible) refrescar();
    else actualizarDetalle();
}

// Returns search, filters, page and selection to their initial values, since they belong to the
// view being left. The chosen room is kept.
void ControladorPantallasRestaurante::setVista(const QString& vista) {
    if (vista == _vista) return;
    _vista = vista;
    // A search scheduled in the previous view would otherwise fire here and cause a needless
    // reload.
    if (_demora) _demora->cancelar();
    _demora.reset();
    _busqueda.clear();
    _tipo = QStringLiteral("todos");
    _detalleVisible = false;
    _entregados = false;
    _pagina = 0;
    _seleccion.reset();
    _borrador.reset();
    ++_detalle.generacion;
    _detalle = CargaRestaurante{_detalle.generacion};
    _enviando = false;
    // The previous view's rows mean nothing here.
    _lista.datos.reset();
    refrescar();
}

// Each change cancels the previous wait, so typing "mes" quickly makes one query and not three.
// The text is stored at once, and any reload before the delay ends already uses it.
void ControladorPantallasRestaurante::setBusqueda(const QString& texto) {
    if (texto == _busqueda) return;
    _busqueda = texto;
    if (_demora) _demora->cancelar();
    QPointer<ControladorPantallasRestaurante> yo(this);
    _demora = _reloj->programar(demoraBusqueda, [yo] {
        if (yo) yo->refrescar(true);
    });
}

// Goes back to the first page, because the current page number may not exist in the newly filtered
// list.
void ControladorPantallasRestaurante::elegirTipo(const QString& tipo) {
    _tipo = tipo;
    refrescar(true);
}

void ControladorPantallasRestaurante::elegirEntregados(bool entregados) {
    _entregados = entregados;
    refrescar(true);
}

void ControladorPantallasRestaurante::irAPagina(int pagina) {
    // Negative pages become 0. There is no upper limit here; the list's arrows take care of that.
    _pagina = std::max(0, pagina);
    refrescar();
}

// limpiarDetalle signals before _salonId changes, so a second signal is needed for the new room to
// be seen.
void ControladorPantallasRestaurante::elegirSalon(const QString& salonId) {
    limpiarDetalle();
    _salonId = salonId;
    emit cambio();
}

// A table with an order selects it; a free one goes through _operar to abrirMesa. The table is
// copied into the function, which may run later, when the controller no longer exists.
void ControladorPantallasRestaurante::pulsarMesa(const Json& mesa) {
    const Json& atencion = miembro(mesa, "atencionId");
    if (!atencion.is_null()) {
        seleccionar(textoCampo(atencion));
        return;
    }
    if (!_operar) return;
    QPointer<ControladorPantallasRestaurante> yo(this);
    _operar([yo, mesa]() -> QCoro::Task<> {
        if (!yo) return ninguna();
        return yo->abrirMesa(mesa);
    });
}

// Asks for the guests, looks for an opening stored earlier for the same table, sends one and
// selects the resulting order. yo is checked after the waits before the controller is used again.
QCoro::Task<> ControladorPantallasRestaurante::abrirMesa(Json mesa) {
    QPointer<ControladorPantallasRestaurante> yo(this);
    const QString mesaId = textoCampo(miembro(mesa, "id"));
    const std::int64_t capacidad = capacidadDe(mesa);
    QWidget* donde = contexto ? contexto() : nullptr;

    // Shared by the field that writes it and the check that reads it, both of which are handed
    // over to the dialog.
    auto texto = std::make_shared<QString>(QStringLiteral("1"));
    ConstructorContenido construir = [texto](std::function<void()>) -> QWidget* {
        OpcionesEntrada o;
        o.key = QStringLiteral("campo-comensales");
        o.numero = true;
        return entrada(QStringLiteral("Comensales"), *texto, [texto](const QString& t) { *texto = t; }, std::move(o));
    };
    // With 4 seats, " 4 " gives 4, while "0", "5" and an empty text throw the message with the
    // allowed range.
    auto resultado = [texto, capacidad]() -> std::int64_t {
        bool ok = false;
        const qlonglong n = texto->trimmed().toLongLong(&ok);
        if (!ok || n < 1 || n > capacidad)
            throw ErrorFormato(QStringLiteral("Ingresa entre 1 y ") + QString::number(capacidad) +
                               QStringLiteral(" comensales."));
        return std::int64_t(n);
    };
    OpcionesEditar opciones;
    opciones.accion = QStringLiteral("Abrir mesa");
    opciones.confirmarConEnter = true;
    opciones.pausaEnter = _reloj;  // one guest filled in
    auto dialogo = editar(donde, QStringLiteral("Abrir ") + textoCampo(miembro(mesa, "nombre")),
                          std::move(construir), std::move(resultado), std::move(opciones));
    const std::optional<std::int64_t> comensales = co_await std::move(dialogo);
    // No value means the dialog was left without confirming, and nothing has been stored or sent
    // yet.
    if (!yo || !comensales || !estaMostrada()) co_return;

    // Copied into the coroutine so that it can still be used if the controller is destroyed during
    // a wait.
    RestaurantePOS servicio = _servicio;
    const QString turno = servicio.turno();
    // The same key serves to find a stored opening and to confirm it, so it depends on the shift
    // and the table, not on the opening's id.
    const QString clave = claveApertura(turno, mesaId);
    auto almacen = servicio.api()->almacen();
    // A stored opening wins, guests included: the back office may have it already.
    GuardadoDiario guardado;
    guardado.clave = clave;
    // Closed meanwhile: the stored opening waits for the next time.
    guardado.sigue = [yo] { return bool(yo); };
    guardado.reloj = _reloj;
    auto recuperacion = recuperarAsiento(almacen, donde, std::move(guardado));
    const Recuperacion recuperada = co_await std::move(recuperacion);
    if (!yo) co_return;
    std::optional<Json> apertura;
    if (recuperada.fin == FinRecuperacion::Reenviar) apertura = recuperada.valor;
    // A stored opening without a text id cannot be repeated as the same one, so a new one is made
    // instead.
    bool reenviada = apertura && miembro(*apertura, "id").is_string();
    Json abierta;
    // Runs at most twice: once for a stored opening and, if that turns out to be closed, once more
    // for a new one, which leaves the loop on its first pass.
    for (;;) {
        if (!reenviada) apertura = Json{{"id", nuevoId().toStdString()}, {"comensales", *comensales}};
        const QString id = textoCampo(miembro(*apertura, "id"));
        // A resent opening goes out with its own number of guests; the one just typed is used only
        // if the stored one is not a whole number.
        const Json n = numero(miembro(*apertura, "comensales"));
        const std::int64_t personas = n.is_number_integer() ? n.get<std::int64_t>() : *comensales;
        AsientoDiario asiento = registroApertura(turno, mesaId, *apertura);
        asiento.sigue = [yo] { return bool(yo); };
        // Everything is captured by value because the send happens later and may outlast the
        // controller.
        asiento.enviar = [servicio, id, mesaId, personas]() mutable -> QCoro::Task<Json> {
            return servicio.abrirMesa(id, mesaId, personas);
        };
        // The order is selected by the id of the answer.
        asiento.legible = [](const Json& r) { return !textoCampo(miembro(r, "id")).isEmpty(); };
        // A resent opening is settled only once its order is known to be open.
        asiento.confirmaElLlamador = reenviada;
        std::exception_ptr fallo;
        std::optional<EnvioAsiento> enviado;
        try {
            auto tarea = enviarAsiento(almacen, std::move(asiento));
            enviado.emplace(co_await std::move(tarea));
        } catch (...) {
            fallo = std::current_exception();
        }
        if (fallo) {
            // "mesa_ocupada" means the plan on screen is out of date, so it is reloaded. This
            // error, like the others, still goes on to the caller.
            bool ocupada = false;
            try {
                std::rethrow_exception(fallo);
            } catch (const ErrorCaja& e) {
                ocupada = e.error() == "mesa_ocupada";
            } catch (...) {
            }
            if (ocupada && yo && estaMostrada()) refrescar();
            std::rethrow_exception(fallo);
        }
        if (!*enviado) co_return;  // closed before the send: stored for the next time
        if (enviado->ilegible()) {
            // Taken, but which order it opened cannot be read: the plan shows it.
            if (reenviada) {
                auto confirmacion = confirmarAsiento(almacen, clave, *apertura);
                co_await std::move(confirmacion);
            }
            if (!yo) co_return;
            if (avisar) avisar(QStringLiteral("Mesa abierta. ") + QString::fromUtf8(textoRespuestaIlegible));
            if (estaMostrada()) refrescar();
            co_return;
        }
        abierta = enviado->respuesta();
        if (!reenviada) break;
        // The back office answers a resent opening as it answered it first,
        // even when that order was closed since (its answer had been lost):
        // then the stored opening was stale, and the table is opened anew.
        bool cerrada = !miembro(abierta, "cerradaEn").is_null();
        // The order is queried only when the answer does not already say it is closed.
        if (!cerrada) {
            // A failed check keeps the stored opening and goes to the funnel:
            // the order may be closed, and nothing is selected on a guess.
            auto consulta = servicio.detalle(textoCampo(miembro(abierta, "id")));
            const Json actual = co_await std::move(consulta);
            cerrada = !miembro(actual, "cerradaEn").is_null();
        }
        // The confirmation comes before the check of yo, so a stored opening known to be good is
        // settled even if the screen has gone. A closed one is not confirmed.
        if (!cerrada) {
            auto confirmacion = confirmarAsiento(almacen, clave, *apertura);
            co_await std::move(confirmacion);
        }
        if (!yo || !estaMostrada()) co_return;
        if (!cerrada) break;
        // The next pass therefore builds an opening with a new id and the guests typed in the
        // dialog.
        reenviada = false;
    }
    if (!yo || !estaMostrada()) co_return;
    // Shows the new order first and then reloads the plan, where the table has to appear as taken.
    seleccionar(textoCampo(miembro(abierta, "id")));
    refrescar();
}

}  // namespace quindora
