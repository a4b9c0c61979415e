// Sale screen controller: the pieces put together, start-up, line edits and
// keys. The cart and its writes are in carrito_turno.cpp, the funnel in
// embudo_turno.cpp, the read queue in cola_lecturas.cpp, the view in
// turno_vista.cpp.
#include "turno.h"

#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "nucleo/codificacion.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"
#include "lector/lector_venta.h"
#include "venta/modificadores.h"
#include "venta/panel_catalogo.h"

#include <QGuiApplication>
#include <cmath>
#include <limits>

namespace quindora {

namespace {

// A task that is already finished, for functions that must return one but have nothing to do.
QCoro::Task<> nada() { co_return; }

}  // namespace

// api may be null only if a clock is passed, since the default clock comes from it. The pieces and
// the panel are created before the reader, whose callbacks use them.
ControladorTurnoCaja::ControladorTurnoCaja(ParametrosTurnoCaja parametros, std::shared_ptr<AlmacenSeguro> almacen,
                                           Reloj* reloj, QObject* padre)
    : QObject(padre), _p(std::move(parametros)), _almacen(std::move(almacen)),
      _reloj(reloj ? reloj : &_p.api->reloj()) {
    _crearPiezas();
    _crearPanel();

    QPointer<ControladorTurnoCaja> yo(this);
    _lector = std::make_unique<LectorVenta>(
        [yo] { return yo && yo->puedeLeer(); },
        [yo] {
            // Once the screen is gone the answer is that a field has the focus.
            if (!yo) return true;
            return (yo->busquedaEnfocada && yo->busquedaEnfocada()) ||
                   (yo->otroCampoEditable && yo->otroCampoEditable());
        },
        [yo](const QString& codigo) {
            // The false marks a code from the screen's reader; the search field's own detection
            // below passes true.
            if (yo) yo->encolarLectura(codigo, false);
        },
        *_reloj);
    // Dialogs are watched only while this screen is shown with another route on top. A scan made
    // then is reported to the seller as ignored, not queued.
    _lector->vigilarDialogos([yo] { return yo && yo->estaMostrada() && !yo->esRutaActual(); },
                             [yo] {
                                 if (yo) yo->avisarLecturaIgnorada();
                             });
    _lector->devolverDigitos([this](bool nueva) { _respaldoRafaga.guardar(nueva); },
                             [this] { _respaldoRafaga.devolver(); });
    // A scan typed into the search field is read by the same rule.
    LectorVenta::CampoBusqueda busqueda;
    // The view's hooks are looked up at each call, so they may be set after construction. Until
    // then the field counts as unfocused, and its text is the panel's.
    busqueda.enfocado = [yo] { return yo && yo->busquedaEnfocada && yo->busquedaEnfocada(); };
    busqueda.libre = [yo] {
        if (!yo) return false;
        if (yo->busquedaLibre) return yo->busquedaLibre();
        return yo->_panel->busqueda().isEmpty();
    };
    busqueda.texto = [yo] {
        if (!yo) return QString();
        return yo->textoBusqueda ? yo->textoBusqueda() : yo->_panel->busqueda();
    };
    busqueda.entregar = [yo](const QString& codigo) {
        if (yo) yo->encolarLectura(codigo, true);
    };
    _lector->leerEnBusqueda(std::move(busqueda));

    // Leaving the application restarts the reader, so that keys from before and after the pause
    // are not joined into one code.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState estado) {
        if (estado != Qt::ApplicationActive) reiniciarLector();
    });
}

// The cart, the funnel and the read queue, and what the screen shows of each.
void ControladorTurnoCaja::_crearPiezas() {
    // The cart gets functions instead of fixed strings because the key and the shift depend on the
    // session, which actualizarSesion can replace.
    _carrito = new CarritoTurno(
        _almacen, [this] { return clave(); }, [this] { return turno(); }, this);
    _carrito->claveAnterior = [this] { return claveAnterior(); };

    EmbudoTurno::Enganches e;
    // Runs with the busy flag already set, so the panel is redrawn as blocked. The old notice goes
    // together with its timer and the flag that ties it to the read queue.
    e.alEmpezar = [this] {
        if (_esperaAviso) _esperaAviso->cancelar();
        _avisoLecturas = false;
        _mensaje.clear();
        _actualizarPanel();
        emit cambio();
    };
    // Stores the text without announcing it: the funnel calls alTerminar right after, and that
    // emits the change.
    e.alFallar = [this](const QString& texto) { _mensaje = texto; };
    e.salir = _p.salir;
    // The funnel has already cleared its flag here, so the panel and the screen are redrawn
    // unblocked before the focus is asked for.
    e.alTerminar = [this](bool respetarEdicion) {
        _actualizarPanel();
        emit cambio();
        emit focoPedido(respetarEdicion);
    };
    _embudo = new EmbudoTurno(std::move(e), this);

    _cola = new ColaLecturas(*this);
    // A change in the queue touches the panel's conditions only; the whole screen is redrawn when
    // the sale itself changes.
    connect(_cola, &ColaLecturas::condicionesCambiadas, this, &ControladorTurnoCaja::_actualizarPanel);
    connect(_cola, &ColaLecturas::ventaCambiada, this, [this] {
        _actualizarPanel();
        emit cambio();
    });
    // Shown by the funnel's end, right after.
    connect(_cola, &ColaLecturas::porRevisar, this, [this](const QString& aviso) {
        _avisoLecturas = true;
        _mensaje = aviso;
    });
    connect(_cola, &ColaLecturas::revisadas, this, [this] {
        // The text is cleared only while it is marked as the queue's notice, so that the review
        // does not wipe the message of some other operation.
        if (_avisoLecturas) _mensaje.clear();
        _avisoLecturas = false;
        _actualizarPanel();
        emit cambio();
    });
}

// The catalog panel's state and what its rows and field ask of the screen.
void ControladorTurnoCaja::_crearPanel() {
    QPointer<ControladorTurnoCaja> yo(this);
    FuenteCatalogo fuente = fuenteCatalogoDe(_p.api);
    ApiCaja* api = _p.api;
    // With no catalog created there is nothing to be out of date, so the answer is true.
    fuente.alDia = [api] { return !(api && api->catalogoCreado()) || api->catalogo().catalogoAlDia(); };
    // This lambda is not a coroutine: it returns a task made elsewhere, so its capture is not
    // needed after it returns.
    fuente.actualizar = [api]() -> QCoro::Task<> {
        if (!api || !api->catalogoCreado()) return nada();
        return api->catalogo().actualizar();
    };
    _panel = new ControladorPanelCatalogo(
        _p.api, std::move(fuente), [yo](AccionPanel accion) {
            if (yo) yo->lanzar(std::move(accion));
        },
        _reloj, this);
    // The tapped row is copied into the action, because the signal's reference is not guaranteed
    // to outlive the emission. A tap made during another operation is dropped by the funnel.
    connect(_panel, &ControladorPanelCatalogo::articuloTocado, this, [this](const Json& fila) {
        lanzar([this, fila] { return agregar(fila); });
    });
    connect(_panel, &ControladorPanelCatalogo::lecturaEnviada, this, [this](const QString& t) { encolarLectura(t); });
    connect(_panel, &ControladorPanelCatalogo::falloBusqueda, this, [this](const QString& t) { setMensaje(t); });
    connect(_panel, &ControladorPanelCatalogo::sesionVencida, this, [this] {
        if (_p.salir) _p.salir();
    });
    connect(_panel, &ControladorPanelCatalogo::revisarLecturasPedido, this, [this] {
        // Checked here so that the list does not open over a running operation.
        if (!ocupado()) revisarLecturas();
    });
    connect(_panel, &ControladorPanelCatalogo::atajosPedidos, this, [this] {
        if (mostrarAtajos) mostrarAtajos();
    });

    // The catalog synchronisation's changes relabel the refresh control and
    // reload the page when the local catalog becomes ready.
    if (_p.api) {
        try {
            connect(&_p.api->catalogo(), &ServicioCatalogo::cambio, _panel, &ControladorPanelCatalogo::catalogoActualizado);
        } catch (const ErrorEstado&) {
            // No catalog service in this build: the back office answers.
        }
    }
}

// Start-up runs in the funnel like any other operation, so the screen is busy meanwhile and a
// failure appears as the seller's notice.
void ControladorTurnoCaja::arrancar() {
    lanzar([this] { return iniciar(); });
}

ControladorTurnoCaja::~ControladorTurnoCaja() {
    if (_lector) _lector->reiniciar();
}

// --- Derived values -------------------------------------------------------------

QString ControladorTurnoCaja::turno() const {
    const Json& id = miembro(miembro(_p.sesion, "turno"), "id");
    // The cart's key and the path of the pending counts are built from this id, so an absent one
    // must stop the caller and not become an empty segment.
    if (id.is_null()) throw ErrorEstado(QStringLiteral("La sesión no tiene un turno abierto."));
    return textoCampo(id);
}

QString ControladorTurnoCaja::clave() const {
    // Each part encoded: a "/" inside an id cannot make two sellers share a key.
    return QStringLiteral("venta/") + QString::fromLatin1(segmento(turno())) + QLatin1Char('/') +
           QString::fromLatin1(segmento(textoCampo(miembro(_p.sesion, "vendedorId"))));
}

// The same key with unencoded ids, handed to the cart as its previous key. Here shift "1/2" with
// seller "3" and shift "1" with seller "2/3" both give "venta/1/2/3"; clave tells them apart.
QString ControladorTurnoCaja::claveAnterior() const {
    return QStringLiteral("venta/") + turno() + QLatin1Char('/') + textoCampo(miembro(_p.sesion, "vendedorId"));
}

bool ControladorTurnoCaja::gastronomia() const { return bandera(_p.sesion, "gastronomia"); }

// True while the sale must not be edited: an operation runs, start-up has not finished, or a
// charge or a cash withdrawal is pending.
bool ControladorTurnoCaja::bloqueada() const { return ocupado() || !_listo || captura() || retiroPreparado(); }

// A pending captura does not refuse it, unlike in bloqueada: the same button then recovers or
// reviews that charge, as etiquetaCobrar says.
bool ControladorTurnoCaja::puedeCobrar() const {
    return !_vistaRestaurante && !ocupado() && _listo && !retiroPreparado() && !venta().lineas.empty();
}

// Being busy refuses a read unless the queue itself is the running operation. With ocupado and
// procesando both true, the inner test is true and false, so the code is accepted and waits its
// turn; with any other operation it is refused.
bool ControladorTurnoCaja::puedeLeer() const {
    return estaMostrada() && _listo && !_vistaRestaurante && !captura() && !retiroPreparado() &&
           !(ocupado() && !procesando()) && esRutaActual();
}

// Entries that change the cart need an unblocked sale, while receipts, cash movements and the
// closing of the shift depend on the session alone. During an operation, a seller with
// autorizaCaja, no gestionaTurno and no last sale gets "historial", "ingreso" and "retiro".
std::vector<std::pair<QString, QString>> ControladorTurnoCaja::menu() const {
    std::vector<std::pair<QString, QString>> m;
    const bool libre = !bloqueada();
    const bool lineas = !venta().lineas.empty();
    const bool autoriza = bandera(_p.sesion, "autorizaCaja");
    if (libre && lineas && autoriza) m.emplace_back(QStringLiteral("descuento"), QStringLiteral("Aplicar descuento"));
    if (libre && lineas) m.emplace_back(QStringLiteral("suspender"), QStringLiteral("Suspender venta"));
    // Offered with an empty cart only, whereas "retomar" is offered with lines in it too.
    if (libre && bandera(_p.sesion, "belleza") && !lineas)
        m.emplace_back(QStringLiteral("atenciones-salon"), QStringLiteral("Atenciones del salón"));
    if (libre) m.emplace_back(QStringLiteral("retomar"), QStringLiteral("Retomar venta"));
    if (ultimaVenta()) m.emplace_back(QStringLiteral("ultimo"), QStringLiteral("Último comprobante"));
    m.emplace_back(QStringLiteral("historial"), QStringLiteral("Comprobantes y devoluciones"));
    if (autoriza) {
        m.emplace_back(QStringLiteral("ingreso"), QStringLiteral("Ingreso de efectivo"));
        m.emplace_back(QStringLiteral("retiro"), QStringLiteral("Retiro de efectivo"));
    }
    if (bandera(_p.sesion, "gestionaTurno")) m.emplace_back(QStringLiteral("cerrar"), QStringLiteral("Cerrar turno"));
    return m;
}

QString ControladorTurnoCaja::etiquetaCobrar() const {
    if (!captura()) return QStringLiteral("Cobrar");
    return bandera(*captura(), "manual") ? QStringLiteral("Revisar tarjeta") : QStringLiteral("Recuperar cobro");
}

// Must be called after any change to what these five values derive from; the panel does not look
// them up itself.
void ControladorTurnoCaja::_actualizarPanel() {
    CondicionesPanel c;
    c.ocupado = ocupado();
    c.bloqueada = bloqueada();
    c.procesando = procesando();
    c.enEspera = int(lecturas().size());
    c.hayRechazadas = !rechazadas().empty();
    // The panel redraws its header on every change: only real ones reach it.
    const auto& a = _panel->condiciones();
    if (a.ocupado == c.ocupado && a.bloqueada == c.bloqueada && a.procesando == c.procesando &&
        a.enEspera == c.enEspera && a.hayRechazadas == c.hayRechazadas)
        return;
    _panel->setCondiciones(c);
}

void ControladorTurnoCaja::setMensaje(const QString& mensaje) {
    _mensaje = mensaje;
    _actualizarPanel();
    emit cambio();
}

void ControladorTurnoCaja::setEsperaAviso(std::unique_ptr<Temporizador> espera) { _esperaAviso = std::move(espera); }

// The shift, the cart's key and the menu read the session at each call, so they follow the new one
// from here on.
void ControladorTurnoCaja::actualizarSesion(const SesionCaja& sesion) {
    _p.sesion = sesion;
    _actualizarPanel();
    emit cambio();
}

// --- Sale state --------------------------------------------------------------------

Venta ControladorTurnoCaja::_copia(std::vector<LineaVenta> lineas) const {
    // Only the lines differ in the copy. Keeping the id makes it the same sale, and the booking,
    // discount and reference must be carried over by hand: a field added to DatosVenta and not
    // copied here would be lost at the next line edit.
    const Venta& actual = venta();
    DatosVenta datos;
    datos.id = actual.id;
    datos.atencionBellezaId = actual.atencionBellezaId;
    datos.descuento = actual.descuento;
    datos.lineas = std::move(lineas);
    datos.referencia = actual.referencia;
    return Venta(std::move(datos));
}

// The new sale replaces the shown one only once it is in the keychain.
QCoro::Task<> ControladorTurnoCaja::_reemplazar(Venta nueva) {
    // The captured sale is moved out when the change is applied, so this function can serve for
    // one call only.
    return _carrito->reemplazar([v = std::move(nueva)](EstadoCarrito& e) mutable { e.venta = std::move(v); });
}

// --- Start-up -------------------------------------------------------------------------

QCoro::Task<> ControladorTurnoCaja::iniciar() {
    auto tarea = _iniciar();
    co_await std::move(tarea);
}

QCoro::Task<> ControladorTurnoCaja::_iniciar() {
    QPointer<ControladorTurnoCaja> yo(this);
    auto restauracion = _carrito->restaurar();
    const CarritoRestaurado restaurado = co_await std::move(restauracion);
    if (!yo) co_return;
    if (restaurado != CarritoRestaurado::Ninguno) {
        // An unreadable cart was kept aside and a new sale started: say so.
        if (restaurado == CarritoRestaurado::Ilegible) _mensaje = QString::fromUtf8(textoCarritoIlegible);
        // The restored cart is shown before any network answer arrives.
        _actualizarPanel();
        emit cambio();
    }

    // QCoro tasks start when they are created, so the three requests run side by side and the
    // awaits below only collect them.
    auto busqueda = _panel->buscar(0);
    auto pendientes = actualizarPendientes();
    auto favoritos = _panel->actualizarFavoritos();
    std::exception_ptr fallo;
    try {
        co_await std::move(busqueda);
    } catch (...) {
        // Held so that the other two requests are also awaited before start-up ends.
        fallo = std::current_exception();
    }
    co_await std::move(pendientes);
    co_await std::move(favoritos);
    // Comes before _listo is set: without a first catalog page the screen does not become ready,
    // and selling, reading and the shortcuts stay off.
    if (fallo) std::rethrow_exception(fallo);
    if (!yo) co_return;
    _listo = true;
    _actualizarPanel();
    emit cambio();
}

// --- Sale operations --------------------------------------------------------------------

void agregarArticulo(Venta& venta, const Json& articulo) {
    // In a sale that comes from a booking, the first line is the booked service. Adding that same
    // presentation again is refused; other articles are accepted.
    if (venta.atencionBellezaId && !venta.lineas.empty() &&
        miembro(venta.lineas.front(), "presentacionId") == miembro(articulo, "id"))
        throw ErrorFormato("El servicio de la reserva ya está en la venta.");
    // For example, producto "Café" and presentacion "Grande" give "Café · Grande".
    const QString etiqueta =
        textoCampo(miembro(articulo, "producto")) + QStringLiteral(" · ") + textoCampo(miembro(articulo, "presentacion"));
    venta.agregar(articulo, Json::array(), 0, etiqueta);
}

QCoro::Task<> ControladorTurnoCaja::agregar(Json articulo) {
    // The cart must not change while a charge is pending, so the tap is ignored without a notice.
    if (captura()) co_return;
    // Capturing by reference works because articulo lives in this coroutine's frame until the
    // awaited change is finished.
    auto tarea = _carrito->cambiar([&articulo](EstadoCarrito& e) { agregarArticulo(e.venta, articulo); });
    co_await std::move(tarea);
}

// Runs a named action of the screen and then refreshes what it may have changed, even if it
// failed; the failure is passed on last.
QCoro::Task<> ControladorTurnoCaja::acciones(QString clave) {
    QPointer<ControladorTurnoCaja> yo(this);
    std::exception_ptr fallo;
    try {
        if (ejecutarAccion) {
            // A local copy keeps the function alive while its task is suspended, even if the hook
            // is replaced or the controller destroyed.
            auto ejecutar = ejecutarAccion;
            auto tarea = ejecutar(clave);
            co_await std::move(tarea);
        }
    } catch (...) {
        fallo = std::current_exception();
    }
    if (yo) {
        // Started but not awaited: the operation ends without waiting for the counts, which arrive
        // through cambio.
        actualizarPendientes();
        ApiCaja* api = _p.api;
        const bool local = api && api->catalogoCreado() && api->catalogo().sesionActiva();
        // Favourites are asked for again only when no local catalog session is active.
        if (!local) _panel->actualizarFavoritos();
    }
    if (fallo) std::rethrow_exception(fallo);
}

QCoro::Task<PendientesTurno> ControladorTurnoCaja::consultarPendientes() {
    const QString ruta =
        QStringLiteral("turnos/") + QString::fromLatin1(segmento(turno())) + QStringLiteral("/pendientes");
    ApiCaja* api = _p.api;
    auto tarea = api->datos(ruta);
    Json respuesta = co_await std::move(tarea);
    co_return respuesta;
}

// Each call takes a number, and only the latest may store its answer. If calls 1 and 2 overlap and
// the reply to 1 comes last, 1 no longer equals the counter and that reply is dropped.
QCoro::Task<> ControladorTurnoCaja::actualizarPendientes() {
    const quint64 numero = ++_secuenciaPendientes;
    QPointer<ControladorTurnoCaja> yo(this);
    std::optional<PendientesTurno> respuesta;
    try {
        auto tarea = consultarPendientes();
        respuesta = co_await std::move(tarea);
    } catch (...) {
        // Unknown counts; not even a 401 passes on from here.
    }
    if (!yo || numero != _secuenciaPendientes) co_return;
    // After a failure this is empty, so old counts are not shown as current.
    _pendientes = std::move(respuesta);
    _actualizarPanel();
    emit cambio();
}

// --- Line edits ---------------------------------------------------------------------------

QCoro::Task<> ControladorTurnoCaja::quitarLinea(QString clave) {
    QPointer<ControladorTurnoCaja> yo(this);
    const auto posicion = venta().posicion(clave);
    if (!posicion) co_return;
    // Removing the last line of a resumed sale ends that sale. The deletion on the back office
    // goes first: if it fails, the exception leaves the cart as it was.
    if (venta().lineas.size() == 1 && retomada()) {
        // The suspended copy on the back office goes with the resumed cart.
        const QString ruta = QStringLiteral("borradores/") + QString::fromLatin1(segmento(venta().id));
        Solicitud solicitud;
        solicitud.metodo = QStringLiteral("DELETE");
        ApiCaja* api = _p.api;
        auto borrado = api->solicitar(ruta, std::move(solicitud));
        co_await std::move(borrado);
        if (!yo) co_return;
        auto tarea = nueva();
        co_await std::move(tarea);
        co_return;
    }
    // Edits are made on a copy; the shown sale stays intact until the new one is stored. An
    // ordinary cart may end with no lines here, and it keeps its id.
    std::vector<LineaVenta> lineas = venta().lineas;
    lineas.erase(lineas.begin() + std::ptrdiff_t(*posicion));
    auto tarea = _reemplazar(_copia(std::move(lineas)));
    co_await std::move(tarea);
}

QCoro::Task<> ControladorTurnoCaja::cambiarCantidad(QString clave, Json cantidad) {
    // Zero means removal, so it takes the same path as quitarLinea, including the special case of
    // a resumed sale.
    if (Cantidad::leer(cantidad).esCero()) {
        auto tarea = quitarLinea(std::move(clave));
        co_await std::move(tarea);
        co_return;
    }
    const auto posicion = venta().posicion(clave);
    // The line may be gone by now; then there is nothing to change.
    if (!posicion) co_return;
    std::vector<LineaVenta> lineas = venta().lineas;
    lineas[*posicion]["cantidad"] = cantidad;
    auto tarea = _reemplazar(_copia(std::move(lineas)));
    co_await std::move(tarea);
}

// Lets the seller choose a line's modifiers again, then puts the edited line back or merges it
// with an equal one. The line is looked up by its key twice, because the cart can change while the
// dialog is open.
QCoro::Task<> ControladorTurnoCaja::editarModificadores(QString clave) {
    QPointer<ControladorTurnoCaja> yo(this);
    ApiCaja* api = _p.api;
    const auto inicial = venta().posicion(clave);
    if (!inicial) co_return;
    // A copy, since a reference into the cart could dangle across the awaits below.
    const Json linea = venta().lineas[*inicial];
    Json producto = miembro(linea, "articulo").is_object() ? miembro(linea, "articulo") : Json::object();
    // The catalog snapshot is completed with the line's own id, price and product version, so the
    // dialog starts from what was sold.
    producto["id"] = miembro(linea, "presentacionId");
    producto["precio"] = miembro(linea, "precioUnitario");
    producto["versionProducto"] = miembro(linea, "versionProducto");
    if (miembro(producto, "productoId").is_null()) {
        // A line saved without its catalog snapshot: ask for the row again.
        const QString ruta = QStringLiteral("articulos?") +
                             QString::fromLatin1(consulta({{QStringLiteral("presentacionId"),
                                                            textoCampo(miembro(linea, "presentacionId"))}}));
        auto pedido = api->datos(ruta);
        const Json respuesta = co_await std::move(pedido);
        if (!yo) co_return;
        auto filas = objetos(miembro(respuesta, "filas"));
        // Exactly one row must answer: none leaves nothing to choose from, and with several the
        // right one would be a guess.
        if (filas.size() != 1) throw ErrorTipo("La presentación no está en el catálogo.");
        producto = filas.front();
    }
    if (!yo) co_return;
    QWidget* ctx = contexto ? contexto() : nullptr;
    auto actuales = objetos(miembro(linea, "opciones"));
    auto dialogo = seleccionarModificadoresPOS(ctx, api, std::move(producto), std::move(actuales));
    const std::optional<SeleccionModificadores> eleccion = co_await std::move(dialogo);
    // No choice means the dialog was cancelled, and the line stays untouched.
    if (!yo || !eleccion) co_return;

    // The line as it is now: its quantity may have changed while the dialog was open.
    const auto posicion = venta().posicion(clave);
    if (!posicion) co_return;
    Json editada = venta().lineas[*posicion];
    // The line's opciones is kept as an array, so an absent value is stored as an empty one.
    editada["opciones"] = miembro(*eleccion, "opciones").is_null() ? Json::array() : miembro(*eleccion, "opciones");
    editada["recargo"] = miembro(*eleccion, "recargo");
    editada["etiqueta"] = miembro(*eleccion, "etiqueta");

    std::vector<LineaVenta> lineas = venta().lineas;
    // Taken out before the search, or the edited line would match itself.
    lineas.erase(lineas.begin() + std::ptrdiff_t(*posicion));
    // Two lines with the same identity must not stand side by side. Take line A with 2 units and
    // no modifiers, and line B, the same article with 1 unit and an extra. If B loses its extra it
    // now equals A: B disappears and A ends with 2 + 1 = 3 units.
    auto igual = std::find_if(lineas.begin(), lineas.end(),
                              [&](const Json& l) { return Venta::mismaIdentidad(l, editada); });
    if (igual == lineas.end()) {
        // With no equal line, the edited one returns to its old place in the list.
        lineas.insert(lineas.begin() + std::ptrdiff_t(*posicion), std::move(editada));
    } else {
        // The surviving line keeps its place, key and remaining fields; only the quantity changes.
        Json unida = *igual;
        unida["cantidad"] =
            (Cantidad::leer(miembro(*igual, "cantidad")) + Cantidad::leer(miembro(editada, "cantidad"))).json();
        *igual = std::move(unida);
    }
    auto tarea = _reemplazar(_copia(std::move(lineas)));
    co_await std::move(tarea);
}

// --- Keys ----------------------------------------------------------------------------------

void ControladorTurnoCaja::iniciarCobro() {
    if (!cobrar) return;
    auto accion = cobrar;
    // Needs lines in the cart but is not stopped by a pending charge, since this is also the way
    // to recover one.
    atajo(std::move(accion), true);
}

// Common gate of the keyboard shortcuts: a refused one is dropped without a notice. requiereVenta
// demands at least one line, and sinCobro demands that no charge or withdrawal is pending.
void ControladorTurnoCaja::atajo(AccionTurno accion, bool requiereVenta, bool sinCobro) {
    if (ocupado() || !_listo) return;
    if (!estaMostrada() || !esRutaActual()) return;
    if (requiereVenta && venta().lineas.empty()) return;
    if (sinCobro && (captura() || retiroPreparado())) return;
    lanzar(std::move(accion));
}

// Only asks for the focus through a signal; the conditions match those under which a typed code
// could be used.
void ControladorTurnoCaja::buscarConTeclado() {
    if (ocupado() || !_listo || captura() || retiroPreparado()) return;
    if (!estaMostrada() || !esRutaActual()) return;
    emit busquedaPedida();
}

// Without a value it returns to the counter. The reader restarts first, so that keys read in the
// old view do not complete a code in the new one.
void ControladorTurnoCaja::abrirVistaRestaurante(std::optional<QString> vista) {
    if (ocupado()) return;
    reiniciarLector();
    _vistaRestaurante = std::move(vista);
    _mensaje.clear();
    _actualizarPanel();
    emit cambio();
    // Comes last, when the counter is visible again and its field can take the focus.
    if (!_vistaRestaurante) buscarConTeclado();
}

// Returns true when the key was consumed here, and false to leave it to the focused widget. Enter
// is decided first, by its own focus rules; the function keys then need focoDentro and no
// modifier.
bool ControladorTurnoCaja::escucharVenta(int tecla, Qt::KeyboardModifiers modificadores, bool focoDentro) {
    if (LectorVenta::esEnter(tecla)) {
        if (!puedeCobrar() || !esRutaActual()) return false;
        if (busquedaEnfocada && busquedaEnfocada()) {
            const QString actual = textoBusqueda ? textoBusqueda() : _panel->busqueda();
            if (!actual.trimmed().isEmpty()) return false;  // the field submits it as a code
            iniciarCobro();
            return true;
        }
        // A screen that has not set the hook counts as having the focus.
        if (!focoEnPantalla || focoEnPantalla()) {
            iniciarCobro();
            return true;
        }
        return false;
    }
    const auto conModificador =
        modificadores & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (conModificador || !focoDentro) return false;
    const bool mostrador = !_vistaRestaurante;
    switch (tecla) {
    case Qt::Key_F2:
        if (!mostrador) return false;
        // The key counts as consumed even if the search cannot open now, so it does not reach
        // another widget.
        buscarConTeclado();
        return true;
    case Qt::Key_F4:
        if (!mostrador) return false;
        iniciarCobro();
        return true;
    case Qt::Key_F5: {
        if (!mostrador) return false;
        // Guarded, because the action may run when the panel no longer exists.
        QPointer<ControladorPanelCatalogo> panel = _panel;
        atajo([panel]() -> QCoro::Task<> {
            if (!panel) return nada();
            return panel->actualizarCatalogo();
        });
        return true;
    }
    case Qt::Key_F6:
        if (!mostrador) return false;
        // Suspending needs lines and no pending charge or withdrawal.
        atajo([this] { return acciones(QStringLiteral("suspender")); }, true, true);
        return true;
    case Qt::Key_F8:
        // F8 and F9 concern the shift and not the counter's cart, so they also work in the
        // restaurant views.
        atajo([this] { return acciones(QStringLiteral("ventas")); });
        return true;
    case Qt::Key_F9:
        atajo([this] { return acciones(QStringLiteral("pendientes")); });
        return true;
    default:
        return false;
    }
}

// Clears the notice as the start of an operation does, then returns the focus to the search field
// if the counter is shown.
void ControladorTurnoCaja::cerrarAviso() {
    if (_esperaAviso) _esperaAviso->cancelar();
    _mensaje.clear();
    _avisoLecturas = false;
    _actualizarPanel();
    emit cambio();
    if (!_vistaRestaurante) buscarConTeclado();
}

void ControladorTurnoCaja::avisarLecturaIgnorada() {
    // Two reasons for an ignored scan: a restaurant view that takes no codes, or a dialog on top
    // of the counter.
    emit lecturaIgnorada(QString::fromUtf8(_vistaRestaurante ? textoLecturaNoTomada : textoLecturaBajoDialogo));
}

void ControladorTurnoCaja::reiniciarLector() {
    if (_lector) _lector->reiniciar();
}

}  // namespace quindora
