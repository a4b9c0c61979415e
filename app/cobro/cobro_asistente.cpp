/*
 * Runs the payment wizard as a modal route and returns the finished charge, no value on cancel, or
 * what the send step returned for a manual card charge. The controller _control holds the step and
 * the answers, and reconstruir replaces the frame on screen with one built from them. The main
 * button leads to continuarDesde, which validates the form and either advances or passes the
 * charge to completar. A manual charge is sent by verificar, whose outcome lives in a shared
 * EnvioCobro that survives the widget, while mostrarVerificacion puts the card-check view in place
 * of the frame.
 */
#include "cobro_asistente.h"

#include "cobro_opciones.h"
#include "diseno/dialogos.h"
#include "diseno/diseno_pos_modal.h"
#include "nucleo/errores.h"
#include "diseno/navegador_pos.h"
#include "nucleo/valores.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace quindora {
namespace {

// An amount that shrinks to fit its width instead of clipping.
class CifraAjustada : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont f = font();
        const double natural = QFontMetricsF(f).horizontalAdvance(text());
        // Scales the font by the ratio of available to natural width: text 200 px wide at 36 px in
        // a label of 100 px is drawn at 18 px. This needs a font set in pixels, as pixelSize() is
        // -1 for one set in points, and the lower bound of 1 keeps the size valid in a very narrow
        // label.
        if (natural > width() && natural > 0) f.setPixelSize(std::max(1, int(f.pixelSize() * width() / natural)));
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), int(alignment()), text());
    }
};


}  // namespace

std::vector<MedioPago> mediosTarjeta(const std::vector<MedioPago>& medios) { return internos::tarjetasDe(medios); }

// Fails before any dialog opens when there are no payment media. Otherwise it waits first for the
// route to close and then, if a send has begun, for that send, so it can return later than the
// dialog disappears.
QCoro::Task<std::optional<Json>> elegirCobro(QWidget* contexto, Venta venta, std::vector<MedioPago> medios,
                                             BuscarClientes buscarClientes, EnviarCobro enviar,
                                             std::optional<ReceptorFactura> receptorInicial,
                                             RevisarFactura revisarFactura, Reloj* reloj,
                                             std::optional<PasosFactura> pasosFactura) {
    if (medios.empty()) throw ErrorFormato(QStringLiteral("Configura los medios de pago de este punto en el ERP."));
    auto* navegador = NavegadorPOS::paraDialogo(contexto);

    // Shared with the widget and the verificar coroutine, so the send's result or error can still
    // be read here after the widget is gone.
    auto envio = std::make_shared<internos::EnvioCobro>();
    internos::EstadoCobro::Datos datos{std::move(venta),          std::move(medios),
                                       std::move(buscarClientes), std::move(enviar),
                                       std::move(receptorInicial), std::move(revisarFactura),
                                       reloj,                     envio};
    // Invoice steps without a builder are dropped here, so the rest of the wizard can take a
    // present pasosFactura as one that can build its steps.
    if (pasosFactura && pasosFactura->construir) datos.pasosFactura = std::move(pasosFactura);
    auto* estado = new internos::EstadoCobro(std::move(datos));
    RutaPOS* ruta = navegador->abrirModal(estado, false);
    // Until the route is set, terminar has nothing to close and does nothing.
    estado->setRuta(ruta);
    std::optional<Json> resultado = co_await esperarResultado<Json>(ruta);
    // No send was begun: the wizard was cancelled, closed from outside or finished with a charge
    // that is not manual, and the route's own result is the answer.
    if (!envio->iniciado) co_return resultado;
    // Closed from outside while the card was being checked: the send still
    // ends here, so the caller never sees the wizard gone with a request out.
    if (!envio->fin.completa()) co_await envio->fin;
    // An error from the send step reaches the caller here, not inside the dialog's event handlers.
    if (envio->fallo) std::rethrow_exception(envio->fallo);
    // Taken from the shared record and not from the route, because a route closed from outside
    // carries no result even when the send succeeded.
    std::optional<Json> final = envio->resultado;
    co_return final;
}

namespace internos {

// The controller reads the member _datos, as the parameter's contents have been moved into it. The
// first frame is built before elegirCobro's widget has a parent or its final size; resizeEvent
// rebuilds it if the compact choice turns out different.
EstadoCobro::EstadoCobro(Datos datos, QWidget* parent)
    : QWidget(parent), _datos(std::move(datos)),
      _control(_datos.venta.total(), _datos.medios, _datos.receptorInicial) {
    setObjectName(QStringLiteral("asistente-cobro"));
    reconstruir();
}

// Ending the check here lets a coroutine still waiting in mostrarVerificacion resume with no
// value; it keeps its own pointer to the answer and doesn't need the widget.
EstadoCobro::~EstadoCobro() {
    if (_ventana) _ventana->removeEventFilter(this);
    terminarVerificacion();
}

void EstadoCobro::setRuta(RutaPOS* ruta) {
    _ruta = ruta;
    // Closed from outside (the lock, the session expiry) while the card is
    // checked: the check ends at the close, not whenever this widget goes.
    if (ruta) connect(ruta, &RutaPOS::cerrada, this, &EstadoCobro::terminarVerificacion);
}

// The card check ends without a decision; a terminal wait stops polling.
void EstadoCobro::terminarVerificacion() {
    // The exchange empties the member before completing the answer, so a second call, from the
    // destructor after the route has already closed, finds no answer left to complete.
    delete _verificacion.data();
    if (auto respuesta = std::exchange(_respuestaVerificacion, nullptr)) respuesta->completar(std::nullopt);
}

CampoEntradaPOS* EstadoCobro::campoRecibido() const {
    return _marco ? _marco->findChild<CampoEntradaPOS*>(QStringLiteral("efectivo-recibido")) : nullptr;
}

void EstadoCobro::setPagina(int pagina) {
    _control.setPagina(pagina);
    reconstruir();
}

// The frame is a snapshot of the controller and doesn't follow it, so a change made by a choice or
// a button shows only after the rebuild.
void EstadoCobro::tras(const std::function<void(ControladorCobro&)>& cambio) {
    cambio(_control);
    reconstruir();
}

// Measures the parent layer, which is the room available to the dialog, and falls back to this
// widget's own size while it has no parent.
bool EstadoCobro::compactoAhora() const {
    const QWidget* capa = parentWidget();
    return ModalPOS::disposicionCompacta(capa ? capa->size() : size(), escalaTexto());
}

// The height follows the text scale: at 1.25 the 600 px become 750.
QSize EstadoCobro::sizeHint() const { return {ModalPOS::ancho, int(std::lround(600 * escalaTexto()))}; }

// --- Steps -------------------------------------------------------------------

void EstadoCobro::ir(const QString& paso) {
    _control.ir(paso);
    reconstruir();
}

void EstadoCobro::atras() {
    tras([](ControladorCobro& c) { c.atras(); });
}

// Refused while the card is being checked, because the charge is already with the send step and
// needs its decision. Otherwise the route closes without a value.
void EstadoCobro::cancelar() {
    if (verificando()) return;
    terminar(std::nullopt);
}

// `construido` is the step the pressed button was built for. A replaced frame lives on until the
// event loop deletes it, so a late press from it is ignored once the wizard is on another step.
// Only an invoice goes through the pre-check; a receipt continues directly.
void EstadoCobro::confirmarDocumentoDesde(const QString& construido) {
    if (procesando() || ocupado() || paso() != construido || verificando()) return;
    if (!factura()) {
        continuarDesde(construido, true);
        return;
    }
    revisar(QPointer<EstadoCobro>(this));
}

// Takes a QPointer because the dialog can close during the await; it is tested again before the
// widget is touched. A failed pre-check is turned into an incident of its own, so it leads to the
// review step and never counts as an invoice without incidents.
QCoro::Task<> EstadoCobro::revisar(QPointer<EstadoCobro> estado) {
    estado->_control.setOcupado(true);
    estado->reconstruir();
    std::vector<Json> incidencias;
    try {
        auto tarea = estado->_datos.revisarFactura();
        const Json respuesta = co_await std::move(tarea);
        if (!estado) co_return;
        incidencias = objetos(respuesta.is_object() ? respuesta.value("incidencias", Json()) : Json());
    } catch (const ErrorCaja& e) {
        incidencias = {Json{{"nombre", "No se pudo comprobar la factura"}, {"motivo", e.toString().toStdString()}}};
    } catch (...) {
        incidencias = {Json{{"nombre", "No se pudo comprobar la factura"},
                            {"motivo", "Comprueba la conexión y vuelve a intentar."}}};
    }
    if (!estado) co_return;
    estado->_control.incidencias() = std::move(incidencias);
    estado->_control.setOcupado(false);
    if (!estado->_control.incidencias().empty()) {
        estado->ir(QStringLiteral("revision"));
    } else {
        // The form was disabled while busy. Rebuilding first gives continuarDesde an enabled form
        // to validate, and paso() is read afresh so that its step test holds.
        estado->reconstruir();
        estado->continuarDesde(estado->paso(), true);
    }
}

// Moves on from a step: validates its form, asks the controller to advance, and only when there is
// no further step builds the charge and completes it. Presses from an outdated frame, or during
// processing or a card check, are dropped.
void EstadoCobro::continuarDesde(const QString& construido, bool desdePago) {
    if (procesando() || paso() != construido || verificando()) return;
    // The flag is kept in the controller as well as in the form, because a rebuild creates a new
    // form and construirMarco sets it up from there. After a first attempt to continue, fields are
    // therefore checked while typing.
    _control.setAutovalidar(true);
    if (_formulario) {
        _formulario->setValidarAlEscribir(true);
        if (!validarFormulario(_formulario)) return;
    }
    if (_control.avanzar(desdePago)) {
        reconstruir();
        return;
    }
    CobroElegido cobro;
    try {
        if (factura()) {
            const auto& pasos = _datos.pasosFactura;
            // An invoice is not completed without a way to validate the receiver's RUT.
            if (!pasos || !pasos->validarRut) return;
            // The receiver keeps the text that validarRut returns, and this must happen before
            // construirCobro so the charge carries that form. A rejected RUT throws ErrorFormato
            // and leaves the wizard on its step.
            receptor()["rut"] = pasos->validarRut(textoCampo(receptor().value("rut", Json("")))).toStdString();
        }
        cobro = _control.construirCobro();
    } catch (const ErrorFormato&) {
        // The fields' own checks show the reason.
        return;
    }
    completar(std::move(cobro));
}

// Two endings: a charge that is not "manual" closes the dialog and is itself the result, leaving
// the sending to the caller. A manual one keeps the dialog open while verificar sends it, and the
// caller gets the send step's result instead.
void EstadoCobro::completar(CobroElegido cobro) {
    _control.completar(cobro);
    if (!bandera(cobro, "manual")) {
        terminar(std::move(cobro));
        return;
    }
    reconstruir();
    // The callback and the shared record are passed by value, so the coroutine owns copies and can
    // finish after this widget has been destroyed.
    verificar(QPointer<EstadoCobro>(this), _datos.enviar, _datos.envio, std::move(cobro));
}

QCoro::Task<> EstadoCobro::verificar(QPointer<EstadoCobro> estado, EnviarCobro enviar,
                                     std::shared_ptr<EnvioCobro> envio, CobroElegido cobro) {
    // A plain lambda, not a coroutine: the pointer is copied into mostrarVerificacion's
    // parameters, so the returned task doesn't depend on the lambda staying alive.
    PresentarVerificacion presentar = [estado](ConstruirVerificacion construir) {
        return mostrarVerificacion(estado, std::move(construir));
    };
    // Set before the send step is called, so that a dialog closed at any later moment still makes
    // elegirCobro wait for the outcome.
    envio->iniciado = true;
    try {
        auto tarea = enviar(std::move(cobro), std::move(presentar));
        envio->resultado = co_await std::move(tarea);
    } catch (...) {
        // Rethrown by elegirCobro once the dialog has closed.
        envio->fallo = std::current_exception();
    }
    // The result or the error must be stored before this, as elegirCobro reads both as soon as
    // `fin` is complete.
    envio->fin.completar(std::nullopt);
    if (estado) estado->terminar(envio->fallo ? std::nullopt : envio->resultado);
}

// Does nothing once the route is closed, so a send that ends after an outside close can't close it
// a second time.
void EstadoCobro::terminar(std::optional<Json> resultado) {
    if (!_ruta || !_ruta->abierta()) return;
    // The std::any must hold a plain Json and not the optional, to match the type elegirCobro
    // awaits with esperarResultado<Json>.
    if (resultado)
        _ruta->cerrarCon(std::any(std::move(*resultado)));
    else
        _ruta->cerrar();
}

// Returns no value at once when the dialog is gone or closed, so the send step learns that nobody
// can answer.
QCoro::Task<std::optional<QString>> EstadoCobro::mostrarVerificacion(QPointer<EstadoCobro> estado,
                                                                     ConstruirVerificacion construir) {
    if (!estado || !estado->_ruta || !estado->_ruta->abierta()) co_return std::nullopt;
    auto respuesta = std::make_shared<RespuestaPendiente>();
    // Only one answer is pending at a time: a new view ends the previous wait with no value, so
    // its coroutine isn't left suspended.
    if (auto anterior = std::exchange(estado->_respuestaVerificacion, respuesta)) anterior->completar(std::nullopt);
    // The callback may be invoked after the dialog has gone; it then completes the answer
    // directly, which has no effect if the close already did.
    ResponderVerificacion responder = [estado, respuesta](const QString& texto) {
        if (estado) estado->responder(respuesta, texto);
        else respuesta->completar(texto);
    };
    QWidget* vista = construir(std::move(responder), estado->tituloVerificacion());
    if (vista) {
        vista->setParent(estado);
        estado->_verificacion = vista;
    }
    // Must follow the assignment of _verificacion, which reconstruir uses as the frame while a
    // check is running.
    estado->reconstruir();
    // From here on only the shared answer is used, because the widget may be destroyed during the
    // wait.
    std::optional<QString> valor = co_await *respuesta;
    co_return valor;
}

void EstadoCobro::responder(const std::shared_ptr<RespuestaPendiente>& respuesta, const QString& texto) {
    // A second press in the same view, or one from a view already displaced or ended, stops here.
    if (respuesta->completa()) return;
    if (_respuestaVerificacion == respuesta) _respuestaVerificacion.reset();
    // The waiting coroutine is resumed from the event loop, so the rebuild below is finished
    // before the send step continues.
    respuesta->completar(texto);
    // "Procesando cobro…" returns while the check finishes its requests.
    _verificacion = nullptr;
    // _actual still points to the answered view, so this rebuild hides it and schedules its
    // deletion, which happens only after the handler that answered has returned.
    reconstruir();
}

// --- Building ------------------------------------------------------------------

void EstadoCobro::reconstruir() {
    // Stored before building because the builders read it for page and figure sizes, and
    // resizeEvent compares against it to notice a change.
    _compacto = compactoAhora();
    QWidget* nuevo = nullptr;
    if (verificando() && _verificacion)
        nuevo = _verificacion;
    else if (verificando())
        nuevo = construirVerificando();
    else
        nuevo = construirMarco();
    // During a check the new frame can be the very view already on screen, which must then be kept
    // and not deleted.
    if (_actual && _actual != nuevo) {
        // Handlers of the old frame may still be on the stack.
        _actual->hide();
        _actual->deleteLater();
    }
    _actual = nuevo;
    nuevo->setParent(this);
    nuevo->setGeometry(rect());
    if (auto* modal = qobject_cast<ModalPOS*>(nuevo)) modal->setTamanoVentana(parentWidget() ? parentWidget()->size() : size());
    // Changing a widget's parent hides it, so the frame has to be shown explicitly after
    // setParent.
    nuevo->show();
    enfocar();
}

// Focus is set one event-loop turn later, when the new frame is in place. By then another rebuild
// may have replaced the field, hence the guarded pointer and the visibility test. A line edit also
// gets its text selected, so typing replaces the proposed amount.
void EstadoCobro::enfocar() {
    QPointer<QWidget> destino = _autofoco;
    if (!destino) return;
    QTimer::singleShot(0, this, [destino] {
        if (!destino || !destino->isVisible()) return;
        destino->setFocus(Qt::OtherFocusReason);
        if (auto* campo = qobject_cast<QLineEdit*>(destino.data())) campo->selectAll();
    });
}

QWidget* EstadoCobro::construirVerificando() {
    // These point into the frame about to be replaced; cleared, they keep the other methods from
    // validating, focusing or updating a field that is on its way out.
    _marco = nullptr;
    _formulario = nullptr;
    _vuelto = nullptr;
    _autofoco = nullptr;
    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(16);
    caja->addWidget(barraOcupado());
    auto* texto = etiquetaPlana(QStringLiteral("Procesando cobro…"), RolTexto::CuerpoMedio);
    texto->setObjectName(QStringLiteral("procesando-cobro"));
    texto->setAccessibleName(texto->text());
    caja->addWidget(texto);

    AccionesModalPOS::Config acciones;  // no usable action: the card check decides
    auto* fila = new AccionesModalPOS(acciones);
    fila->botonCancelar()->setEnabled(false);
    ModalPOS::Config config;
    config.titulo = QStringLiteral("Verificar tarjeta");
    config.subtitulo = tituloVerificacion();
    config.contenido = cuerpo;
    config.acciones = fila;
    auto* marco = new ModalPOS(config);
    marco->setObjectName(QStringLiteral("verificando-cobro"));
    return marco;
}

// Builds the whole dialog for the current step from the controller. Its handlers hold a guarded
// pointer and the step's name, so they do nothing after the wizard is destroyed, and the back and
// main actions do nothing once it has moved to another step.
QWidget* EstadoCobro::construirMarco() {
    _vuelto = nullptr;
    _autofoco = nullptr;
    const QString construido = paso();
    const bool ocupadoAhora = ocupado();
    QPointer<EstadoCobro> yo(this);

    _formulario = new FormularioPOS;
    _formulario->setValidarAlEscribir(_control.autovalidar());
    QWidget* contenido = nullptr;
    if (construido == QLatin1String("pago"))
        contenido = construirPago();
    else if (construido == QLatin1String("combinar"))
        contenido = construirCombinar();
    else if (construido == QLatin1String("parte"))
        contenido = construirParte();
    else if (construido == QLatin1String("efectivo"))
        contenido = construirEfectivo();
    else if (_datos.pasosFactura)
        contenido = _datos.pasosFactura->construir(*this, construido);
    // A step that nobody builds still gets an empty body, so the frame keeps its title and its
    // actions.
    if (!contenido) contenido = new QWidget;
    _formulario->setContenido(contenido);
    _formulario->setEnabled(!ocupadoAhora);

    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(8);
    if (ocupadoAhora) caja->addWidget(barraOcupado());
    // The receiver step goes into a scroll area that takes the spare height, so it can be taller
    // than the dialog; the other steps are laid out at their own height.
    if (construido == QLatin1String("receptor")) {
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(_formulario);
        caja->addWidget(area, 1);
        cuerpo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    } else {
        caja->addWidget(_formulario);
    }

    // Main action of the step, bound to the step it was built for.
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [yo] {
        if (yo) yo->cancelar();
    };
    if (_control.puedeVolver())
        acciones.alVolver = [yo, construido] {
            if (yo && yo->paso() == construido) yo->atras();
        };
    std::function<void()> accion;
    const auto principal = _control.accion();
    // The controller decides whether there is a main action and how it behaves: `confirma` sends
    // it through the invoice pre-check, and a disabled one is shown without a handler so that it
    // can't be triggered.
    if (principal) {
        if (principal->confirma)
            accion = [yo, construido] {
                if (yo) yo->confirmarDocumentoDesde(construido);
            };
        else
            accion = [yo, construido] {
                if (yo) yo->continuarDesde(construido, false);
            };
        acciones.etiquetaAccion = principal->etiqueta;
        if (principal->conEnter) acciones.icono = IconoPOS::TeclaEnter;
        if (principal->habilitada)
            acciones.alAceptar = accion;
        else
            acciones.mostrarAccion = true;  // visible, disabled
    }

    ModalPOS::Config config;
    config.titulo = _control.titulo();
    config.subtitulo = _control.subtitulo();
    config.contenido = cuerpo;
    config.acciones = new AccionesModalPOS(acciones);
    // Enter runs the same function as the button, and only when that button is enabled, so the
    // keyboard can't bypass a disabled action.
    if (principal && principal->conEnter && principal->habilitada) config.alConfirmar = accion;
    // The cash step opens with the total received: as the last step its
    // Enter registers the sale (or sends the combined card charge) with an
    // amount the seller did not type.
    if (construido == QLatin1String("efectivo") && _control.pasos().endsWith(construido))
        config.pausaEnter = _datos.reloj ? _datos.reloj : &Reloj::sistema();
    config.compacto = false;
    _marco = new ModalPOS(config);
    _marco->setObjectName(QStringLiteral("cobro-") + construido);
    // The change label is created empty and gets its amount here; on steps without one, _vuelto
    // was cleared above and the call does nothing.
    actualizarVuelto();
    return _marco;
}

// Shows one page of the list and adds the pager only when the entries don't fit on it. Turning a
// page goes through setPagina, which rebuilds the frame with the new slice.
QWidget* EstadoCobro::opciones(const QString& titulo, const std::vector<std::pair<QString, QString>>& lista,
                               const std::optional<QString>& seleccion,
                               std::function<void(const QString&)> alCambiar) {
    const int cantidad = int(lista.size());
    const auto pagina = _control.paginar(cantidad, _compacto);
    const auto desde = std::size_t(pagina.desde);
    const auto hasta = std::size_t(pagina.hasta);
    OpcionesPago::Config config;
    config.titulo = titulo;
    config.seleccion = seleccion;
    // `hasta` is exclusive: with desde 3 and hasta 6, the fourth, fifth and sixth entries are
    // shown.
    config.opciones.assign(lista.begin() + std::ptrdiff_t(desde), lista.begin() + std::ptrdiff_t(hasta));
    config.alCambiar = std::move(alCambiar);
    config.autofoco = true;

    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);
    caja->addWidget(new OpcionesPago(std::move(config)));
    if (cantidad > pagina.porPagina) {
        QPointer<EstadoCobro> yo(this);
        ConfigPaginas paginas;
        paginas.pagina = _control.pagina();
        paginas.cantidad = cantidad;
        paginas.porPagina = pagina.porPagina;
        paginas.compacto = _compacto;
        paginas.anterior = QStringLiteral("Opciones anteriores");
        paginas.siguiente = QStringLiteral("Más opciones");
        paginas.alCambiar = [yo](int pagina) {
            if (yo) yo->setPagina(pagina);
        };
        caja->addWidget(filaPaginas(paginas));
    }
    return w;
}

QWidget* EstadoCobro::construirPago() {
    QPointer<EstadoCobro> yo(this);
    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);
    caja->addWidget(opciones(QStringLiteral("Medio de pago"), _control.opcionesMedios(),
                             textoCampo(miembro(medio(), "id")), [yo](const QString& clave) {
                                 if (yo) yo->tras([&](ControladorCobro& c) { c.elegirMedio(clave); });
                             }));
    caja->addSpacing(12);
    OpcionesPago::Config documento;
    documento.titulo = QStringLiteral("Documento");
    documento.seleccion = factura() ? QStringLiteral("factura") : QStringLiteral("boleta");
    documento.opciones = {{QStringLiteral("boleta"), QStringLiteral("Boleta")},
                          {QStringLiteral("factura"), QStringLiteral("Factura")}};
    documento.alCambiar = [yo](const QString& clave) {
        if (yo) yo->tras([&](ControladorCobro& c) { c.elegirDocumento(clave); });
    };
    auto* grupo = new OpcionesPago(std::move(documento));
    grupo->setObjectName(QStringLiteral("opciones-documento"));
    // An invoice cannot be completed without its receiver steps.
    if (!_datos.pasosFactura) grupo->boton(QStringLiteral("factura"))->setEnabled(false);
    caja->addWidget(grupo);
    return w;
}

QWidget* EstadoCobro::construirCombinar() {
    QPointer<EstadoCobro> yo(this);
    // No option is preselected, as choosing one is itself the action that moves the controller on.
    return opciones(QStringLiteral("Combinar pago"), _control.opcionesCombinar(), std::nullopt,
                    [yo](const QString& clave) {
                        if (yo) yo->tras([&](ControladorCobro& c) { c.elegirCombinacion(clave); });
                    });
}

QWidget* EstadoCobro::construirParte() {
    QPointer<EstadoCobro> yo(this);
    OpcionesEntrada opciones;
    opciones.importe = true;
    opciones.key = QStringLiteral("parte-efectivo");
    opciones.numero = true;
    opciones.reloj = _datos.reloj;
    // A rule rejects the text by throwing ErrorFormato with the controller's message; returning
    // normally accepts it.
    opciones.regla = [yo](const QString& t) {
        if (!yo) return;
        if (auto error = yo->_control.errorParte(t)) throw ErrorFormato(*error);
    };
    auto* campo = entrada(QStringLiteral("Parte en efectivo"), parte(),
                          [yo](const QString& t) {
                              // Stored without a rebuild, since a rebuild would replace the field
                              // while the seller is typing in it.
                              if (yo) yo->_control.setParte(t);
                          },
                          std::move(opciones));
    _autofoco = campo->editor();
    return campo;
}

QWidget* EstadoCobro::construirEfectivo() {
    QPointer<EstadoCobro> yo(this);
    OpcionesEntrada opciones;
    opciones.importe = true;
    opciones.key = QStringLiteral("efectivo-recibido");
    opciones.numero = true;
    opciones.reloj = _datos.reloj;
    opciones.regla = [yo](const QString& t) {
        if (!yo) return;
        if (auto error = yo->_control.errorRecibido(t)) throw ErrorFormato(*error);
    };
    auto* campo = entrada(QStringLiteral("Efectivo recibido"), recibido(),
                          [yo](const QString& t) {
                              if (!yo) return;
                              yo->_control.setRecibido(t);
                              // Only the change label is refreshed as the amount is typed; the
                              // frame and its focused field stay in place.
                              yo->actualizarVuelto();
                          },
                          std::move(opciones));
    // The theme's sheet sizes every line edit; the figures style wins here.
    const int tamano = int(std::lround((_compacto ? 34 : 44) * escalaTexto()));
    campo->editor()->setStyleSheet(QStringLiteral("QLineEdit { font-family: \"%1\"; font-size: %2px; font-weight: 600; }")
                                       .arg(familiaCifrasPOS())
                                       .arg(tamano));
    // Applies the style sheet now, so that the minimum height below is measured with the large
    // figures font and not with the previous one.
    campo->editor()->ensurePolished();
    campo->editor()->setPrefijo(QStringLiteral("$ "));
    campo->editor()->setMinimumHeight(campo->editor()->fontMetrics().height() + 26);
    campo->editor()->installEventFilter(this);
    _autofoco = campo->editor();

    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(4);
    caja->addWidget(campo);
    auto* etiquetaVuelto = etiquetaPlana(QStringLiteral("Vuelto"), RolTexto::EtiquetaGrande);
    caja->addWidget(etiquetaVuelto);
    auto* vuelto = new CifraAjustada;
    vuelto->setObjectName(QStringLiteral("vuelto"));
    QFont fuenteVuelto = cifrasPOS();
    // Set in pixels because CifraAjustada shrinks by pixel size. At a text scale of 1.25 it is 35
    // px when compact and 45 px otherwise.
    fuenteVuelto.setPixelSize(int(std::lround((_compacto ? 28 : 36) * escalaTexto())));
    fuenteVuelto.setWeight(QFont::DemiBold);
    vuelto->setFont(fuenteVuelto);
    // Taken from the unshrunk font, so the row keeps its height when a long amount is drawn
    // smaller.
    vuelto->setMinimumHeight(QFontMetrics(fuenteVuelto).height());
    QPalette paleta = vuelto->palette();
    paleta.setColor(QPalette::WindowText, QColor(colores::primario));
    vuelto->setPalette(paleta);
    vuelto->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    caja->addWidget(vuelto);
    _vuelto = vuelto;

    // The controller offers this button's label only when the cash can be combined with a card;
    // without a label there is no button.
    if (const auto combinar = _control.botonCombinar()) {
        const QString construido = paso();
        auto* boton = new QPushButton(*combinar);
        boton->setObjectName(QStringLiteral("combinar-tarjeta"));
        estiloBoton(boton, EstiloBoton::Texto);
        connect(boton, &QPushButton::clicked, this, [yo, construido] {
            if (!yo || yo->paso() != construido) return;
            yo->tras([](ControladorCobro& c) { c.pedirCombinar(); });
        });
        caja->addWidget(boton, 0, Qt::AlignLeft);
    }
    return w;
}

void EstadoCobro::actualizarVuelto() {
    if (_vuelto) _vuelto->setText(pesos(Json(_control.vuelto())));
}

// --- Window ----------------------------------------------------------------------

void EstadoCobro::resizeEvent(QResizeEvent*) {
    if (_actual) {
        _actual->setGeometry(rect());
        if (auto* modal = qobject_cast<ModalPOS*>(_actual.data()))
            modal->setTamanoVentana(parentWidget() ? parentWidget()->size() : size());
    }
    // Other size changes only stretch the current frame. Crossing the compact limit alters paging
    // and figure sizes, which needs a rebuild, except during a card check, where neither is on
    // screen.
    if (compactoAhora() != _compacto && !verificando()) reconstruir();
}

void EstadoCobro::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The enclosing window is known only once the widget is shown inside it, and the test of
    // _ventana keeps the filter from being installed again on later shows.
    if (!_ventana && window() != this) {
        _ventana = window();
        _ventana->installEventFilter(this);
    }
}

// The widget never closes by itself: the request becomes a cancel, which closes the route, or is
// refused while the card is being checked.
void EstadoCobro::closeEvent(QCloseEvent* e) {
    e->ignore();
    cancelar();
}

bool EstadoCobro::eventFilter(QObject* objeto, QEvent* evento) {
    // The window stays while the card is being verified.
    if (objeto == _ventana && evento->type() == QEvent::Close && verificando()) {
        evento->ignore();
        return true;
    }
    if (evento->type() == QEvent::FocusIn && qobject_cast<QLineEdit*>(objeto)) {
        // Selects the amount when its field gains focus, one turn later so that the rest of the
        // focus handling doesn't undo the selection. With the field as the timer's context,
        // nothing runs if it is deleted first.
        QPointer<QLineEdit> campo = static_cast<QLineEdit*>(objeto);
        QTimer::singleShot(0, campo, [campo] {
            if (campo) campo->selectAll();
        });
    }
    return QWidget::eventFilter(objeto, evento);
}

}  // namespace internos
}  // namespace quindora
