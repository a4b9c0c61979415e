// Dialogs of the shift operations: the recovery question, the discard
// confirmation, the movement and close forms and "Arqueo de caja".
#include "formulario_cierre.h"
#include "jornada.h"

#include "diseno/dialogos.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_modal.h"
#include "nucleo/errores.h"
#include "diseno/navegador_pos.h"
#include "nucleo/valores.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quindora {

namespace {

// Reads each number in its own type. The unsigned test must come before the integer one, which
// also accepts unsigned values: 2^63 read as a signed integer would turn negative. Anything that
// is not a number counts as not positive.
bool positivo(const Json& n) {
    if (n.is_number_float()) return n.get<double>() > 0.0;
    if (n.is_number_unsigned()) return n.get<std::uint64_t>() > 0;
    return n.is_number_integer() && n.get<std::int64_t>() > 0;
}

}  // namespace

// The fields write their raw text into a shared `Valores`, and the result function parses that
// text again when the body is built. Nothing is sent here; the body goes back to `Jornada::unica`,
// which adds the ids.
QCoro::Task<std::optional<Json>> formularioMovimiento(QWidget* contexto, QString tipo, Reloj* reloj) {
    struct Valores {
        QString importe;
        QString motivo;
    };
    // Shared by the content and the result function, both handed to `editar`, so the typed text
    // does not depend on the life of this frame or of the fields.
    auto v = std::make_shared<Valores>();
    ConstructorContenido construir = [v, reloj](std::function<void()>) -> QWidget* {
        auto* cuerpo = new QWidget;
        auto* caja = new QVBoxLayout(cuerpo);
        caja->setContentsMargins(0, 0, 0, 0);
        OpcionesEntrada importe;
        importe.importe = true;
        importe.numero = true;
        importe.key = QStringLiteral("campo-importe");
        importe.reloj = reloj;
        // At least 1, unlike the counts of the close, where 0 is accepted: a movement of nothing
        // is not a movement.
        importe.regla = [](const QString& t) { cantidad(t, {.minimo = 1}); };
        caja->addWidget(entrada(QStringLiteral("Importe"), v->importe, [v](const QString& t) { v->importe = t; },
                                std::move(importe)));
        OpcionesEntrada motivo;
        motivo.key = QStringLiteral("campo-motivo");
        motivo.regla = [](const QString& t) { razon(t); };
        caja->addWidget(
            entrada(QStringLiteral("Motivo"), v->motivo, [v](const QString& t) { v->motivo = t; }, std::move(motivo)));
        return cuerpo;
    };
    // Applies the same checks as the field rules, so a bad amount or reason throws here and no
    // body is produced.
    auto resultado = [v, tipo] {
        Json r = Json::object();
        r["tipo"] = tipo.toStdString();
        r["importe"] = cantidad(v->importe, {.minimo = 1});
        r["motivo"] = razon(v->motivo).toStdString();
        return r;
    };
    OpcionesEditar opciones;
    opciones.accion = QStringLiteral("Registrar");
    opciones.avanzarEnCampos = true;
    opciones.confirmarConEnter = true;
    // Only the title falls back to a withdrawal for an unknown type; the body carries `tipo` as it
    // was given.
    const QString titulo =
        tipo == QLatin1String("ingreso") ? QStringLiteral("Ingreso de efectivo") : QStringLiteral("Retiro de efectivo");
    auto dialogo = editar(contexto, titulo, std::move(construir), std::move(resultado), std::move(opciones));
    std::optional<Json> r = co_await std::move(dialogo);
    co_return r;
}

// The opening float comes first, then the sales rows, the cash movements and the terminal issues,
// each group in the order of the summary. A group that cannot be read is skipped and the others
// are still listed.
QStringList detalleTurno(const Json& resumen) {
    QStringList lineas;
    lineas << QStringLiteral("Fondo de apertura ") + pesos(miembro(resumen, "apertura"));
    auto filas = [&](const char* clave) {
        // A list that is not one shows nothing rather than failing the close.
        try {
            return objetos(miembro(resumen, clave));
        } catch (const FalloCaja&) {
            return std::vector<Json>{};
        }
    };
    for (const auto& d : filas("detalle")) {
        QString l = textoCampo(miembro(d, "operador")) + QStringLiteral(" · ") + textoCampo(miembro(d, "medio")) +
                    QStringLiteral(" · ") + pesos(miembro(d, "ventas")) + QStringLiteral(" · Devuelto ") +
                    pesos(miembro(d, "devoluciones"));
        const Json propinas = numero(miembro(d, "propinas"));
        // Tips of 0 add nothing and the row ends with the returned amount; tips of 500 add " ·
        // Propinas " and that amount.
        if (positivo(propinas)) l += QStringLiteral(" · Propinas ") + pesos(propinas);
        lineas << l;
    }
    for (const auto& m : filas("movimientos"))
        lineas << textoCampo(miembro(m, "tipo")) + QStringLiteral(" · ") + pesos(miembro(m, "importe")) +
                      QStringLiteral(" · ") + textoCampo(miembro(m, "motivo"));
    for (const auto& i : filas("incidencias"))
        lineas << QStringLiteral("Terminal · ") + textoCampo(miembro(i, "estado")) + QStringLiteral(" · ") +
                      textoCampo(miembro(i, "operador"));
    return lineas;
}

// Both counts, the reason and the expected amounts live in one shared `FormularioCierre`. The
// fields write to it, `refrescar` reads it to update the texts, and the result function turns it
// into the body, so what is shown and what is sent follow the same rules.
QCoro::Task<std::optional<Json>> formularioCierre(QWidget* contexto, Json resumen, Reloj* reloj) {
    auto e = std::make_shared<FormularioCierre>(FormularioCierre::desde(resumen));
    // Worked out once, before the dialog opens; the content captures the finished lines instead of
    // the whole summary.
    const QStringList detalle = detalleTurno(resumen);

    ConstructorContenido construir = [e, reloj, detalle](std::function<void()> reconstruir) -> QWidget* {
        auto* cuerpo = new QWidget;
        auto* caja = new QVBoxLayout(cuerpo);
        caja->setContentsMargins(0, 0, 0, 0);
        caja->setSpacing(0);
        auto* difEfectivo = parrafo(QString(), nullptr, "diferencia-efectivo");
        auto* difTerminal = parrafo(QString(), nullptr, "diferencia-terminal");
        CampoEntradaPOS* motivo = nullptr;
        QPointer<QWidget> cuerpoVivo(cuerpo);
        // Shown texts follow the two counts as they are typed.
        auto refrescar = std::make_shared<std::function<void()>>();
        // One builder for both counts, with a member pointer to say which text the field edits.
        // The callbacks hold `refrescar` while it is still an empty function, because the widgets
        // it updates do not all exist yet; it has to be assigned before a field can report a
        // change, as calling an empty `std::function` throws.
        auto contado = [e, reloj, refrescar](const QString& etiqueta, const QString& clave,
                                             QString FormularioCierre::*valor) {
            OpcionesEntrada o;
            o.importe = true;
            o.numero = true;
            o.key = clave;
            o.reloj = reloj;
            o.regla = &FormularioCierre::reglaConteo;
            return entrada(etiqueta, (*e).*valor,
                           [e, refrescar, valor](const QString& t) {
                               (*e).*valor = t;
                               (*refrescar)();
                           },
                           std::move(o));
        };
        caja->addWidget(
            contado(QStringLiteral("Efectivo contado"), QStringLiteral("campo-contado"), &FormularioCierre::contado));
        caja->addWidget(parrafo(QStringLiteral("Efectivo esperado ") + pesos(e->esperado), nullptr, "esperado"));
        caja->addWidget(difEfectivo);
        caja->addSpacing(8);
        caja->addWidget(contado(QStringLiteral("Total del terminal"), QStringLiteral("campo-terminal"),
                                &FormularioCierre::terminalContado));
        caja->addWidget(parrafo(QStringLiteral("Tarjetas registradas ") + pesos(e->terminal), nullptr, "registradas"));
        caja->addWidget(difTerminal);
        OpcionesEntrada opMotivo;
        opMotivo.key = QStringLiteral("campo-motivo");
        // Only asked for while a count differs.
        opMotivo.regla = [e](const QString& t) { e->reglaMotivo(t); };
        // The text stays in the form while the field is hidden, so it is there again if a count
        // starts to differ once more; `resultado` ignores it when both counts match.
        motivo = entrada(QStringLiteral("Motivo de la diferencia"), e->motivo,
                         [e](const QString& t) { e->motivo = t; }, std::move(opMotivo));
        caja->addWidget(motivo);
        caja->addSpacing(12);
        caja->addWidget(parrafo(QStringLiteral("Al cerrar caducan las ventas suspendidas."), nullptr));
        auto* ver = new QPushButton(QStringLiteral("Ver detalle del turno"));
        ver->setObjectName(QStringLiteral("ver-detalle"));
        ver->setCheckable(true);
        ver->setProperty("estilo", QStringLiteral("fila"));
        caja->addWidget(ver);
        auto* lista = new QWidget;
        lista->setObjectName(QStringLiteral("detalle-turno"));
        auto* cajaLista = new QVBoxLayout(lista);
        cajaLista->setContentsMargins(0, 0, 0, 0);
        for (const auto& l : detalle) cajaLista->addWidget(parrafo(l, lista, "linea-detalle"));
        // The lines are built up front and start hidden; the checkable button then only switches
        // their visibility.
        lista->setVisible(false);
        caja->addWidget(lista);
        QObject::connect(ver, &QPushButton::toggled, lista, &QWidget::setVisible);

        // Weak pointers, since the callback is shared with the fields and could run when some of
        // these widgets are already gone. It is also called once before the content is returned,
        // so the first view is right: a blank count shows no difference, while a terminal count
        // starting at "0" against 0 registered shows a difference of zero.
        QPointer<QLabel> a(difEfectivo), b(difTerminal);
        QPointer<CampoEntradaPOS> m(motivo);
        *refrescar = [e, a, b, m, reconstruir] {
            if (!a || !b || !m) return;
            // With 50000 expected, typing 49000 shows a difference of −1000 and brings up the
            // reason field. Clearing the count hides the text again, and the reason too unless the
            // card total differs.
            const auto de = e->textoDiferenciaEfectivo();
            a->setText(de.value_or(QString()));
            a->setVisible(de.has_value());
            const auto dt = e->textoDiferenciaTerminal();
            b->setText(dt.value_or(QString()));
            b->setVisible(dt.has_value());
            m->setVisible(e->pideMotivo());
            // Called last, when the texts and the visibility of all three widgets are already up
            // to date.
            reconstruir();
        };
        (*refrescar)();
        return cuerpo;
    };
    // Throws the format errors of a count or a missing reason, so no body leaves the form until
    // every field passes.
    auto resultado = [e] { return e->resultado(); };
    OpcionesEditar opciones;
    opciones.accion = QStringLiteral("Cerrar turno");
    opciones.avanzarEnCampos = true;
    opciones.confirmarConEnter = true;
    opciones.reservarAltura = true;
    auto dialogo = editar(contexto, QStringLiteral("Cerrar turno"), std::move(construir), std::move(resultado),
                          std::move(opciones));
    std::optional<Json> r = co_await std::move(dialogo);
    co_return r;
}

// The differences come from the back office's answer to the close, not from the form, so they are
// the figures it recorded.
QCoro::Task<> mostrarArqueo(QWidget* contexto, Json arqueo) {
    // The button's callback needs the route, but the route exists only once the modal is opened
    // with that button inside. The shared holder is created empty and filled after opening; the
    // `QPointer` in it turns a click after the route is gone into a no-op.
    auto ruta = std::make_shared<QPointer<RutaPOS>>();
    const QString t = QStringLiteral("Diferencia en efectivo  ") + pesos(miembro(arqueo, "diferencia")) +
                      QLatin1Char('\n') + QStringLiteral("Diferencia en tarjeta  ") +
                      pesos(miembro(arqueo, "diferenciaTerminal"));
    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->addWidget(parrafo(t, cuerpo, "texto-arqueo"));
    caja->addStretch(1);
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [ruta] {
        if (*ruta) (*ruta)->cerrar();
    };
    acciones.etiquetaCancelar = QStringLiteral("Cerrar");
    ModalPOS::Config marco;
    marco.titulo = QStringLiteral("Arqueo de caja");
    marco.contenido = cuerpo;
    marco.acciones = new AccionesModalPOS(acciones);
    marco.compacto = true;
    *ruta = abrirMarcoModal(contexto, std::move(marco));
    // Waits on the route itself, so `Jornada::cerrar`, which awaits this task, reports the closed
    // shift only after the seller has dismissed the figures.
    co_await **ruta;
}

}  // namespace quindora
