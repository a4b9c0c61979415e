// Payment on account: a stored payment first, then a pending card debit,
// else the medium, the amounts form and, for a card machine, the debit and
// its verification. Runs inside the sale screen's funnel.
#include "cuenta_restaurante.h"

#include "diario/diario.h"
#include "diario/operacion_pendiente.h"
#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "red/sesion_caja.h"
#include "nucleo/codificacion.h"
#include "diseno/dialogos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"
#include "restaurante.h"

#include <QCheckBox>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace quindora {

namespace {

// The pointer turns null when the widget is destroyed, and a widget inside a hidden screen is not
// visible either. Asked again after awaits, because the screen can go away while a coroutine is
// suspended.
bool mostrada(const QPointer<QWidget>& contexto) { return contexto && contexto->isVisible(); }

}  // namespace

QCoro::Task<bool> RestaurantePOS::cobrarCuenta(QWidget* contexto, AtencionRestaurante atencion) {
    // The total and the payments are read here, before atencion is moved into _cobrar.
    const std::int64_t total = consumoRestaurante(atencion);
    std::vector<Json> abonos = objetos(miembro(atencion, "abonos"));
    auto tarea = _cobrar(contexto, std::move(atencion), total, std::move(abonos));
    const bool r = co_await std::move(tarea);
    co_return r;
}

// Runs the steps in a fixed order: stored payment, pending debit, medium, amounts, registration.
// The first two return an optional: a value ends the whole run with that result, nullopt lets it
// continue. True means a step was carried through, which includes closing a rejected debit; false
// means the run stopped early, for instance on a cancelled dialog or a screen that went away.
QCoro::Task<bool> RestaurantePOS::_cobrar(QWidget* contexto, AtencionRestaurante atencion, std::int64_t total,
                                          std::vector<Json> abonos) {
    // Replaces the raw pointer for the rest of the coroutine, since the widget may be deleted
    // during any of the awaits below.
    QPointer<QWidget> donde(contexto);
    const QString id = textoCampo(miembro(atencion, "id"));
    // A copy held in this coroutine's frame. The steps run on it, so their own this stays valid
    // across suspensions even if the object this method was called on is gone by then.
    RestaurantePOS yo = *this;
    auto recuperacion = yo._recuperarAbono(donde, atencion, abonos);
    if (const std::optional<bool> r = co_await std::move(recuperacion)) co_return *r;
    if (!mostrada(donde)) co_return false;
    // Comes before the choice of a medium, so that a debit already prepared for this order is
    // settled before a second one can be started.
    auto debito = yo._debitoPendiente(donde, ruta(id));
    if (const std::optional<bool> r = co_await std::move(debito)) co_return *r;
    auto eleccion = yo._elegirMedio(donde);
    const std::optional<MedioAbono> medio = co_await std::move(eleccion);
    if (!medio || !mostrada(donde)) co_return false;
    auto formulario = yo._formularioAbono(donde, atencion, total, std::move(abonos), *medio);
    const std::optional<Json> abono = co_await std::move(formulario);
    if (!abono || !mostrada(donde)) co_return false;
    auto registro = yo._registrarAbono(donde, id, *abono, medio->maquina);
    const bool r = co_await std::move(registro);
    co_return r;
}

// Hands the stored payment to recuperarAsiento with callbacks that recognise, describe and guard
// it, then turns the outcome into the optional _cobrar expects: nullopt to go on, true once the
// payment was sent again, false to stop.
QCoro::Task<std::optional<bool>> RestaurantePOS::_recuperarAbono(QPointer<QWidget> donde, AtencionRestaurante atencion,
                                                                 std::vector<Json> abonos) {
    // A payment left pending goes first, unchanged and without dialogs.
    const QString id = textoCampo(miembro(atencion, "id"));
    RestaurantePOS yo = *this;
    GuardadoDiario guardado;
    guardado.clave = claveAbono(id);
    // Already among the order's payments: the back office has it.
    guardado.registrado = [abonos](const Json& pendiente) {
        // Matches by id alone, against the payments the order carried when charging began; the
        // list is captured by value, so it does not depend on this coroutine's arguments.
        for (const auto& a : abonos)
            if (miembro(a, "id") == miembro(pendiente, "id")) return true;
        return false;
    };
    const QString nombre = nombrePedido(atencion);
    guardado.presentar = [nombre](const Json& pendiente, const std::optional<QString>& porque) {
        PendienteDiario p;
        p.descripcion = QStringLiteral("Abono a ") + nombre + QStringLiteral(" por ") +
                        pesos(Json(sumarSaturado(enteroTruncado(miembro(pendiente, "consumo")),
                                                 enteroTruncado(miembro(pendiente, "propina")))));
        // Reuses the description inside a sentence by lowering its first letter: "Abono a Mesa 4
        // por …" becomes "El abono a Mesa 4 por … no quedó confirmado: ". The reason lands between
        // the colon and a comma, so it has to read as a clause without a final full stop.
        p.pregunta = QStringLiteral("El ") + p.descripcion.left(1).toLower() + p.descripcion.mid(1) +
                     QStringLiteral(" no quedó confirmado: ") + porque.value_or(QString()) +
                     QStringLiteral(", reenviarlo no lo registrará. Puedes descartarlo.");
        return p;
    };
    guardado.sigue = [donde] { return mostrada(donde); };
    guardado.reloj = &_api->reloj();
    auto recuperacion = recuperarAsiento(_api->almacen(), donde, std::move(guardado));
    const Recuperacion recuperada = co_await std::move(recuperacion);
    // The first three outcomes need no sending from here, so charging goes on to the debit check.
    // Reenviar leaves the switch and sends below; any other outcome ends the whole charge.
    switch (recuperada.fin) {
    case FinRecuperacion::Nada:
    case FinRecuperacion::Ilegible:
    case FinRecuperacion::Registrado:
        co_return std::nullopt;
    case FinRecuperacion::Reenviar:
        break;
    default:
        co_return false;
    }
    // Sends the recovered value with the id it was stored with, the same id that registrado looks
    // for among the order's payments.
    auto envio = yo.guardarAbono(id, recuperada.valor);
    co_await std::move(envio);
    co_return true;
}

// Asks for the order's debit and, if there is one, returns what _verificar decides. An answer of
// {"datos": null} gives nullopt and charging continues; an object under "datos" goes to
// verification; a number or a list there throws ErrorFormato.
QCoro::Task<std::optional<bool>> RestaurantePOS::_debitoPendiente(QPointer<QWidget> donde, QString destino) {
    // A card debit prepared earlier is verified before anything new.
    RestaurantePOS yo = *this;
    auto consulta = _api->solicitar(destino + QStringLiteral("/debito"));
    const Resultado respuesta = co_await std::move(consulta);
    if (!mostrada(donde)) co_return false;
    const Json* json = std::get_if<Json>(&respuesta);
    // An answer that carries no JSON, such as an empty body, means there is no debit to settle.
    if (!json) co_return std::nullopt;
    if (!json->is_object()) throw ErrorFormato(QStringLiteral("La respuesta del débito no es válida."));
    const Json& datos = miembro(*json, "datos");
    if (datos.is_null()) co_return std::nullopt;
    if (!datos.is_object()) throw ErrorFormato(QStringLiteral("La respuesta del débito no es válida."));
    auto verificacion = yo._verificar(donde.data(), destino, datos);
    const bool r = co_await std::move(verificacion);
    co_return r;
}

// Offers the session's media that are cash or card machine and returns the chosen id with its
// machine flag, or nullopt when the dialog is dismissed.
QCoro::Task<std::optional<RestaurantePOS::MedioAbono>> RestaurantePOS::_elegirMedio(QPointer<QWidget> donde) {
    std::vector<std::pair<QString, QString>> opciones;
    // Runs parallel to opciones, since the dialog takes only id and name; both vectors must be
    // filled together. With cash 1, another medium 2 and a machine 3, opciones holds 1 and 3 and
    // maquinas holds false and true, so choosing 3 finds true at index 1.
    std::vector<bool> maquinas;
    for (const auto& medio : objetos(miembro(_sesion, "medios"))) {
        const bool maquina = bandera(medio, "maquina");
        // Other media are left out. One flagged as both cash and machine is kept and treated as a
        // machine.
        if (!bandera(medio, "efectivo") && !maquina) continue;
        opciones.emplace_back(textoCampo(miembro(medio, "id")), textoCampo(miembro(medio, "nombre")));
        maquinas.push_back(maquina);
    }
    OpcionesElegir extra;
    extra.reservarAltura = true;
    extra.vacio = QStringLiteral("Configura Efectivo o Tarjeta en el ERP.");
    auto eleccion = elegir<QString>(donde.data(), QStringLiteral("Medio de pago"), opciones, extra);
    const std::optional<QString> formaPagoId = co_await std::move(eleccion);
    if (!formaPagoId) co_return std::nullopt;
    MedioAbono medio{*formaPagoId, false};
    for (std::size_t i = 0; i < opciones.size(); ++i)
        if (opciones[i].first == *formaPagoId) medio.maquina = maquinas[i];
    co_return medio;
}

QCoro::Task<std::optional<Json>> RestaurantePOS::_formularioAbono(QPointer<QWidget> donde,
                                                                 AtencionRestaurante atencion, std::int64_t total,
                                                                 std::vector<Json> abonos, MedioAbono medio) {
    // Shared by the builder, the field callbacks and the result function, so the typed amounts
    // live outside the widgets and survive when the content is built again.
    auto estado = std::make_shared<FormularioAbono>(FormularioAbono::desde(atencion, total, abonos));
    Reloj* reloj = &_api->reloj();
    ConstructorContenido construir = [estado, reloj](std::function<void()> reconstruir) -> QWidget* {
        auto* w = new QWidget;
        auto* caja = new QVBoxLayout(w);
        caja->setContentsMargins(0, 0, 0, 0);
        OpcionesEntrada consumo;
        consumo.key = QStringLiteral("campo-abono-consumo");
        consumo.numero = true;
        consumo.importe = true;
        consumo.reloj = reloj;
        caja->addWidget(entrada(QStringLiteral("Abono al consumo"), estado->textoConsumo,
                                [estado](const QString& t) { estado->textoConsumo = t; }, std::move(consumo)));
        OpcionesEntrada propina;
        propina.key = QStringLiteral("campo-abono-propina");
        propina.numero = true;
        propina.importe = true;
        propina.reloj = reloj;
        // Created before the checkbox, whose handler writes into it, but added to the layout after
        // it, so the checkbox appears above the field.
        auto* campoPropina = entrada(QStringLiteral("Propina de este pago"), estado->textoPropina,
                                     [estado](const QString& t) { estado->textoPropina = t; }, std::move(propina));
        if (estado->muestraSugerida()) {
            auto* casilla = new QCheckBox(QStringLiteral("Incluir propina sugerida · ") + pesos(Json(estado->sugerida)));
            casilla->setObjectName(QStringLiteral("incluir-sugerida"));
            casilla->setChecked(estado->incluirSugerida);
            // The handler holds the field weakly, because a rebuild can destroy the widget it
            // points to.
            QPointer<CampoEntradaPOS> campo(campoPropina);
            // Connected after setChecked, so restoring the tick while building does not fire the
            // handler; otherwise a ticked box would ask for another rebuild in the middle of a
            // build.
            QObject::connect(casilla, &QCheckBox::toggled, casilla, [estado, reconstruir, campo](bool marcada) {
                estado->marcarSugerida(marcada);
                // The field and the state show the same tip.
                if (campo) campo->editor()->setText(estado->textoPropina);
                if (reconstruir) reconstruir();
            });
            caja->addWidget(casilla);
        }
        caja->addWidget(campoPropina);
        return w;
    };
    // Shift and medium are fixed when the form opens, while the result function runs later; a
    // shift change in between does not alter the payment being entered.
    const QString turnoId = turno();
    const QString forma = medio.id;
    std::function<Json()> resultado = [estado, turnoId, forma]() { return estado->resultado(turnoId, forma); };
    OpcionesEditar opcionesForm;
    // With a card machine, confirming only prepares the debit; _registrarAbono then asks how the
    // terminal answered.
    opcionesForm.accion = medio.maquina ? QStringLiteral("Preparar débito") : QStringLiteral("Registrar abono");
    opcionesForm.confirmarConEnter = true;
    opcionesForm.reservarAltura = true;
    // It opens with the whole pending amount filled in.
    opcionesForm.pausaEnter = reloj;
    opcionesForm.subtitulo = QStringLiteral("Pendiente de consumo · ") + pesos(Json(estado->pendiente));
    auto formulario = editar(donde.data(), QStringLiteral("Cuenta · ") + nombrePedido(atencion), std::move(construir),
                             std::move(resultado), std::move(opcionesForm));
    std::optional<Json> abono = co_await std::move(formulario);
    co_return abono;
}

// Cash goes straight to guardarAbono. A card payment is first posted as a debit and becomes a
// payment only if _verificar hears that the terminal approved it.
QCoro::Task<bool> RestaurantePOS::_registrarAbono(QPointer<QWidget> donde, QString id, Json abono, bool maquina) {
    RestaurantePOS yo = *this;
    const QString destino = ruta(id);
    if (!maquina) {
        auto envio = yo.guardarAbono(id, abono);
        co_await std::move(envio);
        co_return true;
    }
    // The back office records the debit as prepared; the seller charges it on the terminal.
    std::optional<Json> cuerpo = abono;
    auto preparacion = _api->datos(destino + QStringLiteral("/debito"), QStringLiteral("POST"), std::move(cuerpo));
    co_await std::move(preparacion);
    // The debit is already posted at this point. If the screen is gone, it stays unsettled, and
    // the next charge of this order looks for it in _debitoPendiente.
    if (!mostrada(donde)) co_return false;
    auto verificacion = yo._verificar(donde.data(), destino, abono);
    const bool r = co_await std::move(verificacion);
    co_return r;
}

// Asks for the terminal's outcome, then for a reference or a reason, and sends the matching
// request. debito is either the one just posted or the one the back office returned; its id,
// consumo and propina are read here. Leaving either dialog returns false with nothing sent, so the
// debit can be verified on a later attempt.
QCoro::Task<bool> RestaurantePOS::_verificar(QWidget* contexto, QString destino, Json debito) {
    QPointer<QWidget> donde(contexto);
    // Consumption and tip are charged together: 20000 and 2000 show as 22000, the figure to
    // compare with the terminal.
    const std::int64_t importe = sumarSaturado(enteroTruncado(miembro(debito, "consumo")), enteroTruncado(miembro(debito, "propina")));
    std::vector<std::pair<QString, QString>> opciones{
        {QStringLiteral("aprobado"), QStringLiteral("Aprobado en el terminal")},
        {QStringLiteral("rechazado"), QStringLiteral("Rechazado o no realizado")}};
    OpcionesElegir extra;
    extra.reservarAltura = true;
    extra.pausaEnter = &_api->reloj();
    auto eleccion = elegir<QString>(donde.data(), QStringLiteral("Verificar débito · ") + pesos(Json(importe)),
                                    opciones, extra);
    const std::optional<QString> decision = co_await std::move(eleccion);
    if (!decision || !mostrada(donde)) co_return false;
    const bool aprobado = *decision == QLatin1String("aprobado");

    // Shared by the field's callback and the result function, which reads it after the typing is
    // done.
    auto texto = std::make_shared<QString>();
    const QString etiqueta = aprobado ? QStringLiteral("Referencia del terminal") : QStringLiteral("Motivo");
    ConstructorContenido construir = [texto, etiqueta](std::function<void()>) -> QWidget* {
        OpcionesEntrada o;
        o.key = QStringLiteral("campo-debito");
        o.largo = 80;
        return entrada(etiqueta, *texto, [texto](const QString& t) { *texto = t; }, std::move(o));
    };
    // Lengths count after trimming: " ok " has two characters, enough for a reference but too
    // short for a reason.
    const int minimo = aprobado ? 1 : 3;
    std::function<QString()> resultado = [texto, minimo]() {
        const QString limpio = texto->trimmed();
        if (limpio.size() < minimo) throw ErrorFormato(QStringLiteral("Completa el dato para continuar."));
        return limpio;
    };
    OpcionesEditar o;
    o.accion = aprobado ? QStringLiteral("Registrar") : QStringLiteral("Cerrar intento");
    o.confirmarConEnter = true;
    o.reservarAltura = true;
    auto formulario = editar(donde.data(),
                             aprobado ? QStringLiteral("Registrar débito") : QStringLiteral("Cerrar intento de débito"),
                             std::move(construir), std::move(resultado), std::move(o));
    const std::optional<QString> dato = co_await std::move(formulario);
    if (!dato) co_return false;
    // From here the step runs even if the screen went away: the terminal already decided.
    if (!aprobado) {
        // A rejected debit is closed with its reason and no payment is recorded. The result is
        // still true, because the attempt is settled.
        std::optional<Json> cuerpo = Json{{"motivo", dato->toStdString()}};
        auto cierre = _api->datos(destino + QStringLiteral("/debito/") +
                                      QString::fromLatin1(segmento(textoCampo(miembro(debito, "id")))),
                                  QStringLiteral("PUT"), std::move(cuerpo));
        co_await std::move(cierre);
        co_return true;
    }
    // The payment is the debit itself plus the terminal's reference, so it keeps the debit's id
    // and amounts.
    Json abono = debito;
    abono["referencia"] = dato->toStdString();
    // Takes what follows the last slash, so destino must end in the order's id. For "x/a%2Fb" this
    // gives "a%2Fb", which decodes to "a/b"; decoding before the split would leave only "b".
    const QString atencionId = destino.section(QLatin1Char('/'), -1);
    // The id in the route is percent-encoded; the key encodes it again from the plain id.
    auto envio = guardarAbono(QUrl::fromPercentEncoding(atencionId.toLatin1()), std::move(abono));
    co_await std::move(envio);
    co_return true;
}

}  // namespace quindora
