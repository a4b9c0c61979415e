/*
 * Settles a card charge: learns its outcome, reports it to the back office and returns the
 * registered sale or a small object such as {"descartar": true} or {"pendiente": true}.
 * resolverTarjeta is the way in; a charge with a provider that is not yet approved goes to
 * resolverIntegrada, which shows EsperaTerminal and polls, while other unsettled charges ask the
 * cashier through vistaVerificarTarjeta. Both views answer with a word through a
 * ResponderVerificacion, and the waiting coroutine turns that word into requests and a result. An
 * empty result means that the check ended without a decision. Widgets can vanish during a wait, so
 * they are held in QPointer.
 */
#include "cobro_tarjeta.h"

#include "cobro_opciones.h"
#include "red/api.h"
#include "nucleo/codificacion.h"
#include "diseno/dialogos.h"
#include "nucleo/errores.h"
#include "diseno/navegador_pos.h"
#include "nucleo/tiempos.h"
#include "nucleo/valores.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quindora {
namespace {

// The one state text that keeps EsperaTerminal polling; another text ends the wait.
const QString porVerificar = QStringLiteral("por_verificar");
const QString textoReconectando = QStringLiteral("Reconectando…");
const QString textoEsperando = QStringLiteral("Esperando respuesta de la terminal.");

// A missing or non-text state becomes an empty string, which matches none of the known states, so
// the charge is treated as unsettled.
QString estadoDe(const CobroManual& cobro) {
    const Json e = cobro.is_object() ? cobro.value("estado", Json()) : Json();
    return e.is_string() ? QString::fromStdString(e.get<std::string>()) : QString();
}

// A provider key holding null counts as no provider.
bool conProveedor(const CobroManual& cobro) {
    return cobro.is_object() && cobro.contains("proveedor") && !cobro["proveedor"].is_null();
}

// Used for registering charges with a provider too; only the polling in EsperaTerminal goes
// through another path.
QString rutaCobro(const CobroManual& cobro) {
    return QStringLiteral("cobros-manuales/") +
           QString::fromUtf8(segmento(textoCampo(cobro.is_object() ? cobro.value("id", Json()) : Json())));
}

// Takes ruta by value because it must last across the wait; api is a bare pointer and has to
// outlive the request. A failure is not caught here and reaches whoever awaits resolverTarjeta.
QCoro::Task<Json> registrar(ApiCaja* api, QString ruta) {
    const QString metodo = QStringLiteral("POST");
    std::optional<Json> cuerpo = Json::object();
    auto tarea = api->datos(ruta + QStringLiteral("/registrar"), metodo, std::move(cuerpo));
    Json venta = co_await std::move(tarea);
    co_return venta;
}

// The answer is dropped, but a failure is thrown on, so the caller does not go on to register or
// discard a charge whose state was not saved.
QCoro::Task<> cambiarEstado(ApiCaja* api, QString ruta, Json cuerpo) {
    const QString metodo = QStringLiteral("PUT");
    std::optional<Json> conCuerpo = std::move(cuerpo);
    auto tarea = api->datos(ruta, metodo, std::move(conCuerpo));
    co_await std::move(tarea);
}

// A reflexive Escape after the customer paid on the machine must not void the
// charge: on an unapproved charge it closes the check without a decision, and
// only the explicit choices ("Rechazado", the "Cancelar" button) void it.
const QString sinDecision = QStringLiteral("cerrar");

// Gives a plain Escape its own answer when alEscape is set; with an empty alEscape the key is left
// to ModalPOS.
class VistaVerificarTarjeta : public ModalPOS {
public:
    VistaVerificarTarjeta(ModalPOS::Config config, ResponderVerificacion alEscape)
        : ModalPOS(std::move(config)), _alEscape(std::move(alEscape)) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // The keypad flag does not count as a modifier.
        const auto modificadores = e->modifiers() & ~Qt::KeypadModifier;
        if (_alEscape && e->key() == Qt::Key_Escape && !e->isAutoRepeat() && modificadores == Qt::NoModifier) {
            e->accept();
            // Copied because the answer may close and remove this view, and its member with it,
            // while the call is still running.
            auto responder = _alEscape;
            responder(sinDecision);
            return;
        }
        ModalPOS::keyPressEvent(e);
    }

private:
    ResponderVerificacion _alEscape;
};

// A presenter supplied by the caller takes precedence over opening a separate dialog.
QCoro::Task<std::optional<QString>> presentar(QWidget* contexto, const OpcionesTarjeta& opciones,
                                              ConstruirVerificacion construir) {
    if (opciones.presentar) return opciones.presentar(std::move(construir));
    return presentarEnDialogo(QPointer<QWidget>(contexto), std::move(construir));
}

// Handles a charge whose outcome comes from the terminal, not from the cashier. Settled states
// return at once; otherwise it shows EsperaTerminal and acts on the state that view delivers.
QCoro::Task<std::optional<ResultadoTarjeta>> resolverIntegrada(QPointer<QWidget> contexto, ApiCaja* api,
                                                               CobroManual cobro, OpcionesTarjeta opciones) {
    const QString ruta = rutaCobro(cobro);
    const QString estado = estadoDe(cobro);
    // Nothing is left to wait for, but registrar is still called because its answer is the sale to
    // return.
    if (estado == QLatin1String("registrado")) {
        auto tarea = registrar(api, ruta);
        std::optional<ResultadoTarjeta> venta = co_await std::move(tarea);
        co_return venta;
    }
    // The "terminal" mark tells this discard apart from the ones in resolverTarjeta, which do not
    // carry it.
    if (estado == QLatin1String("rechazado") || estado == QLatin1String("reversado"))
        co_return Json{{"descartar", true}, {"terminal", true}};

    // Captures copies because the view may be built after this call has moved on; the view then
    // gets its own copy of the charge.
    ConstruirVerificacion construir = [api, cobro](ResponderVerificacion responder,
                                                   std::optional<QString> subtitulo) -> QWidget* {
        return new internos::EsperaTerminal(api, cobro, std::move(subtitulo), std::move(responder));
    };
    auto espera = presentar(contexto, opciones, std::move(construir));
    const std::optional<QString> respuesta = co_await std::move(espera);
    // Removed from the screen without a delivered state (the lock, the
    // session expiry): no decision, so the capture stays for "Revisar
    // tarjeta" instead of being cleared as pending.
    if (!respuesta) co_return std::nullopt;
    const QString final = *respuesta;
    if (final == QLatin1String("aprobado") || final == QLatin1String("registrado")) {
        auto tarea = registrar(api, ruta);
        std::optional<ResultadoTarjeta> venta = co_await std::move(tarea);
        co_return venta;
    }
    if (final == QLatin1String("rechazado") || final == QLatin1String("reversado"))
        co_return Json{{"descartar", true}, {"terminal", true}};
    // Takes in both the "pendiente" of the view's buttons and a state not named above, so an
    // unfamiliar state keeps the charge instead of discarding it.
    co_return Json{{"pendiente", true}};
}

}  // namespace

QCoro::Task<std::optional<QString>> presentarEnDialogo(QPointer<QWidget> contexto, ConstruirVerificacion construir) {
    if (!contexto) co_return std::nullopt;
    auto* navegador = NavegadorPOS::paraDialogo(contexto);
    // Shared and empty at first: the responder has to exist before the view, and the view before
    // the route. An answer given before the route is stored does nothing.
    auto ruta = std::make_shared<QPointer<RutaPOS>>();
    ResponderVerificacion responder = [ruta](const QString& respuesta) {
        // Once the route has closed, a further answer has no effect. The text travels as std::any
        // and is read back below as a QString, so both types must match.
        if (*ruta && (*ruta)->abierta()) (*ruta)->cerrarCon(std::any(respuesta));
    };
    QWidget* vista = construir(std::move(responder), std::nullopt);
    RutaPOS* abierta = navegador->abrirModal(vista, false);
    *ruta = abierta;
    std::optional<QString> respuesta = co_await esperarResultado<QString>(abierta);
    co_return respuesta;
}

// Builds one of two forms. An approved charge offers "registrar" or "pendiente"; an unapproved one
// offers "aprobado", "rechazado", "pendiente" or "cancelar", plus "cerrar" on Escape. Both may add
// "reversado". resolverTarjeta compares these exact words, so a change here needs the same change
// there.
ModalPOS* vistaVerificarTarjeta(const CobroManual& cobro, bool autorizaCaja, bool carritoActual,
                                ResponderVerificacion responder, std::optional<QString> subtitulo, Reloj& reloj) {
    const bool aprobado = estadoDe(cobro) == QLatin1String("aprobado");
    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(12);
    if (aprobado) {
        auto* nota = etiquetaPlana(QStringLiteral("El resultado aprobado ya está guardado."), RolTexto::CuerpoMedio);
        nota->setObjectName(QStringLiteral("aprobado-guardado"));
        nota->setWordWrap(true);
        caja->addWidget(nota);
    } else {
        // Built without a selection, so picking either option answers at once. The option keys are
        // themselves the answer words, which is why responder can serve directly as alCambiar.
        internos::OpcionesPago::Config resultado;
        resultado.titulo = QStringLiteral("Resultado del terminal");
        resultado.opciones = {{QStringLiteral("aprobado"), QStringLiteral("Aprobado")},
                              {QStringLiteral("rechazado"), QStringLiteral("Rechazado")}};
        resultado.alCambiar = responder;
        resultado.autofoco = true;
        caja->addWidget(new internos::OpcionesPago(std::move(resultado)));
    }
    // An unapproved charge of the current cart gets no reversal button even with authorisation;
    // once approved, authorisation alone is enough.
    if (autorizaCaja && (aprobado || !carritoActual)) {
        auto* reversa = new QPushButton(QStringLiteral("Registrar reversa confirmada"));
        reversa->setObjectName(QStringLiteral("registrar-reversa"));
        estiloBoton(reversa, EstiloBoton::Texto);
        QObject::connect(reversa, &QPushButton::clicked, reversa, [responder] { responder(QStringLiteral("reversado")); });
        caja->addWidget(reversa, 0, Qt::AlignLeft);
    }

    AccionesModalPOS::Config acciones;
    acciones.etiquetaCancelar = aprobado ? QStringLiteral("Cerrar") : QStringLiteral("Cancelar");
    // Closing an approved charge leaves it pending, while cancelling an unapproved one makes
    // resolverTarjeta store it as rejected.
    const QString alCancelar = aprobado ? QStringLiteral("pendiente") : QStringLiteral("cancelar");
    acciones.alCancelar = [responder, alCancelar] { responder(alCancelar); };
    acciones.etiquetaAccion = aprobado ? QStringLiteral("Registrar venta ya aprobada") : QStringLiteral("Dejar pendiente");
    acciones.accionSecundaria = !aprobado;
    const QString alAceptar = aprobado ? QStringLiteral("registrar") : QStringLiteral("pendiente");
    acciones.alAceptar = [responder, alAceptar] { responder(alAceptar); };

    ModalPOS::Config config;
    config.titulo = QStringLiteral("Verificar tarjeta · ") + pesos(cobro.value("tarjeta", Json()));
    config.subtitulo = std::move(subtitulo);
    config.contenido = cuerpo;
    config.acciones = new AccionesModalPOS(acciones);
    config.pausaEnter = &reloj;
    // The empty responder for an approved charge leaves Escape to ModalPOS.
    auto* marco = new VistaVerificarTarjeta(config, aprobado ? ResponderVerificacion() : responder);
    marco->setObjectName(QStringLiteral("verificar-tarjeta"));
    return marco;
}

// Runs in up to three stages: ask for a decision, store it, register the sale. Discarded, pending
// and undecided charges return early; only approved or already registered ones reach registrar at
// the end.
QCoro::Task<std::optional<ResultadoTarjeta>> resolverTarjeta(QWidget* contexto, ApiCaja* api, CobroManual cobro,
                                                             bool autorizaCaja, OpcionesTarjeta opciones) {
    // Tracks the window across the waits, since a reversal opens a second dialog on it later.
    QPointer<QWidget> vigente(contexto);
    const QString ruta = rutaCobro(cobro);
    const QString estado = estadoDe(cobro);
    // An approved charge skips the polling even with a provider and gets the cashier's view, where
    // it can be registered or, with authorisation, reversed.
    if (conProveedor(cobro) && estado != QLatin1String("aprobado")) {
        auto tarea = resolverIntegrada(vigente, api, cobro, opciones);
        std::optional<ResultadoTarjeta> resultado = co_await std::move(tarea);
        co_return resultado;
    }
    if (estado == QLatin1String("rechazado") || estado == QLatin1String("reversado"))
        co_return Json{{"descartar", true}};

    // A charge already registered needs no question and goes straight to registrar for its sale.
    if (estado != QLatin1String("registrado")) {
        const bool carritoActual = opciones.carritoActual;
        Reloj* reloj = &api->reloj();
        ConstruirVerificacion construir = [cobro, autorizaCaja, carritoActual, reloj](
                                              ResponderVerificacion responder,
                                              std::optional<QString> subtitulo) -> QWidget* {
            return vistaVerificarTarjeta(cobro, autorizaCaja, carritoActual, std::move(responder),
                                         std::move(subtitulo), *reloj);
        };
        auto espera = presentar(contexto, opciones, std::move(construir));
        const std::optional<QString> respuesta = co_await std::move(espera);
        if (!respuesta) co_return std::nullopt;
        if (*respuesta == QLatin1String("pendiente")) co_return Json{{"pendiente", true}};
        if (*respuesta == QLatin1String("reversado")) {
            if (!vigente) co_return std::nullopt;
            // Shared by the field that writes the reason and the function that reads it when the
            // dialog is saved.
            auto motivo = std::make_shared<QString>();
            const QString etiqueta = conProveedor(cobro) ? QStringLiteral("Referencia del proveedor y motivo")
                                                         : QStringLiteral("Motivo de la reversa");
            ConstructorContenido formulario = [motivo, etiqueta](std::function<void()>) -> QWidget* {
                OpcionesEntrada campo;
                campo.key = QStringLiteral("motivo-reversa");
                // Called only for its failure while typing; the returned text is used in leer
                // below.
                campo.regla = [](const QString& t) { razon(t); };
                return entrada(etiqueta, QString(),
                               [motivo](const QString& t) { *motivo = t; }, std::move(campo));
            };
            std::function<QString()> leer = [motivo] { return razon(*motivo); };
            OpcionesEditar extra;
            extra.accion = QStringLiteral("Guardar");
            auto dialogo = editar(vigente.data(), QStringLiteral("Reversa confirmada en el terminal"),
                                  std::move(formulario), std::move(leer), std::move(extra));
            const std::optional<QString> confirmado = co_await std::move(dialogo);
            // Backing out of the reason dialog sends nothing, so the charge keeps its state.
            if (!confirmado) co_return std::nullopt;
            Json cuerpo = Json::object();
            cuerpo["estado"] = "reversado";
            cuerpo["motivo"] = confirmado->toStdString();
            // The state is stored before the discard is returned: if the request fails, the
            // exception leaves here and the caller never gets "descartar".
            auto tarea = cambiarEstado(api, ruta, std::move(cuerpo));
            co_await std::move(tarea);
            co_return Json{{"descartar", true}};
        }
        // Both answers store "rechazado"; the reason text and the "cancelado" flag keep them
        // apart.
        if (*respuesta == QLatin1String("rechazado") || *respuesta == QLatin1String("cancelar")) {
            const bool cancelado = *respuesta == QLatin1String("cancelar");
            Json cuerpo = Json::object();
            cuerpo["estado"] = "rechazado";
            cuerpo["motivo"] = cancelado ? "Cobro cancelado por el vendedor." : "Rechazo confirmado en el terminal.";
            auto tarea = cambiarEstado(api, ruta, std::move(cuerpo));
            co_await std::move(tarea);
            co_return Json{{"descartar", true}, {"cancelado", cancelado}};
        }
        // The approval is stored before the sale is registered, so a failure in registrar comes
        // after it. The answer "registrar" skips this request because the charge was already
        // approved.
        if (*respuesta == QLatin1String("aprobado")) {
            Json cuerpo = Json::object();
            cuerpo["estado"] = "aprobado";
            auto tarea = cambiarEstado(api, ruta, std::move(cuerpo));
            co_await std::move(tarea);
        } else if (*respuesta != QLatin1String("registrar")) {
            // Escape's "cerrar" ends here without a request, as does an unknown answer.
            co_return std::nullopt;
        }
    }
    auto tarea = registrar(api, ruta);
    std::optional<ResultadoTarjeta> venta = co_await std::move(tarea);
    co_return venta;
}

// ---------------------------------------------------------------------------

namespace internos {
namespace {

// A free function because it runs before the EsperaTerminal base exists. Both buttons and their
// labels lead to the same callback, so nothing in this frame can void the charge.
ModalPOS::Config marcoEspera(const CobroManual& cobro, std::optional<QString> subtitulo,
                             const std::function<void()>& pendiente) {
    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(12);
    caja->addWidget(barraOcupado());
    auto* estado = etiquetaPlana(textoEsperando, RolTexto::CuerpoMedio);
    // The constructor of EsperaTerminal finds the label by this name, so the two must match.
    estado->setObjectName(QStringLiteral("estado-terminal"));
    estado->setWordWrap(true);
    estado->setAccessibleName(estado->text());
    caja->addWidget(estado);
    auto* indicacion = etiquetaPlana(
        QStringLiteral("Presenta la tarjeta en la terminal. Para cancelar el cobro, usa la terminal."),
        RolTexto::CuerpoMedio);
    indicacion->setWordWrap(true);
    caja->addWidget(indicacion);

    AccionesModalPOS::Config acciones;
    acciones.etiquetaCancelar = QStringLiteral("Cerrar");
    acciones.alCancelar = pendiente;
    acciones.etiquetaAccion = QStringLiteral("Dejar pendiente");
    acciones.accionSecundaria = true;
    acciones.alAceptar = pendiente;

    // Only one provider is tested for; other values get the second title.
    const QString proveedor = textoCampo(cobro.value("proveedor", Json())) == QLatin1String("tuu")
                                  ? QStringLiteral("Tuu")
                                  : QStringLiteral("Mercado Pago");
    ModalPOS::Config config;
    config.titulo = proveedor + QStringLiteral(" · ") + pesos(cobro.value("tarjeta", Json()));
    config.subtitulo = std::move(subtitulo);
    config.contenido = cuerpo;
    config.acciones = new AccionesModalPOS(acciones);
    return config;
}

}  // namespace

// The callback captures this before the members are set, which works because it runs only on a
// button press, after construction.
EsperaTerminal::EsperaTerminal(ApiCaja* api, CobroManual cobro, std::optional<QString> subtitulo,
                               std::function<void(const QString&)> alResultado, QWidget* parent)
    : ModalPOS(marcoEspera(cobro, std::move(subtitulo),
                           [this] { finalizar(QStringLiteral("pendiente")); }),
               parent),
      _api(api),
      _cobro(std::move(cobro)),
      _alResultado(std::move(alResultado)) {
    setObjectName(QStringLiteral("espera-terminal"));
    _estado = findChild<QLabel*>(QStringLiteral("estado-terminal"));
    // The first request goes out once whoever built us has shown us.
    QTimer::singleShot(0, this, [this] { consultar(); });
}

// Drops the handle of the next scheduled poll.
EsperaTerminal::~EsperaTerminal() { _espera.reset(); }

QString EsperaTerminal::textoEstado() const { return _estado ? _estado->text() : QString(); }

// Delivers the first outcome only. The flag is set before the callback, so a button press and a
// late answer cannot both report.
void EsperaTerminal::finalizar(const QString& estado) {
    if (_terminado) return;
    _terminado = true;
    _espera.reset();
    if (_alResultado) {
        auto alResultado = _alResultado;  // may remove this view
        alResultado(estado);
    }
}

// Ends the wait without calling alResultado, unlike finalizar: the route is closed or absent and
// nobody has decided.
void EsperaTerminal::detener() {
    _terminado = true;
    _espera.reset();
}

// One round of the polling loop: consultarDe sends the request and, while the charge is undecided,
// schedules this method again.
void EsperaTerminal::consultar() {
    if (_terminado) return;
    // The wait lasts while its route is open. Closed from outside (the lock,
    // the session expiry) it sends nothing more, although this widget goes
    // only when its deferred deletion runs: an answer or a poll due in
    // between would otherwise ask the back office again after the close.
    if (!_vigilada) {
        // Looked up on the first round, not in the constructor, because the view has no route
        // until it is shown. The flag keeps later rounds from connecting the signal again.
        auto* navegador = NavegadorPOS::de(this);
        RutaPOS* ruta = navegador ? navegador->rutaDe(this) : nullptr;
        if (!ruta || !ruta->abierta()) {
            detener();
            return;
        }
        _vigilada = true;
        connect(ruta, &RutaPOS::cerrada, this, &EsperaTerminal::detener);
    }
    const QString ruta = QStringLiteral("cobros-integrados/") +
                         QString::fromUtf8(segmento(textoCampo(_cobro.value("id", Json())))) +
                         QStringLiteral("/consultar");
    // The task is not awaited, so consultarDe has to deal with a failed request itself.
    consultarDe(QPointer<EsperaTerminal>(this), _api, ruta);
}

// Static and given a QPointer because the view can be destroyed while the request is under way;
// after the wait the view is not touched until the check below.
QCoro::Task<> EsperaTerminal::consultarDe(QPointer<EsperaTerminal> espera, ApiCaja* api, QString ruta) {
    std::optional<QString> mensaje;
    std::optional<QString> estado;
    try {
        const QString metodo = QStringLiteral("POST");
        std::optional<Json> cuerpo = Json::object();
        auto tarea = api->datos(ruta, metodo, std::move(cuerpo));
        const Json respuesta = co_await std::move(tarea);
        const Json valor = respuesta.value("estado", Json());
        if (valor.is_string()) estado = QString::fromStdString(valor.get<std::string>());
    } catch (const ErrorCaja& e) {
        // A status of 500 or more reads as a lost connection, like the unknown failures below; a
        // lower one, such as 404, shows the error's own text. In each case polling goes on.
        mensaje = e.status() >= 500 ? textoReconectando : e.toString();
    } catch (...) {
        mensaje = textoReconectando;
    }
    // The view may have gone, or a button may have ended the wait, while the request ran; its
    // answer is then ignored.
    if (!espera || espera->_terminado) co_return;
    // An answer without a text state leaves estado empty and counts as undecided.
    if (estado && *estado != porVerificar) {
        espera->finalizar(*estado);
        co_return;
    }
    // After a successful answer mensaje is empty, which replaces an earlier error with the waiting
    // text.
    espera->fijarMensaje(mensaje);
    QPointer<EsperaTerminal> vigente = espera;
    // Scheduled only after the previous answer has been handled, so requests of one view do not
    // overlap.
    espera->_espera = api->reloj().programar(tiempos::sondeoTerminal, [vigente] {
        if (vigente) vigente->consultar();
    });
}

void EsperaTerminal::fijarMensaje(const std::optional<QString>& mensaje) {
    // Without this, each failed round would announce the same text to a screen reader again.
    if (mensaje == _mensaje) return;
    _mensaje = mensaje;
    if (!_estado) return;
    _estado->setText(_mensaje.value_or(textoEsperando));
    _estado->setAccessibleName(_estado->text());
    // The label's text is also its accessible name, so the change has to be announced as a name
    // change.
    if (QAccessible::isActive()) {
        QAccessibleEvent evento(_estado, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&evento);
    }
}

}  // namespace internos
}  // namespace quindora
