// The returns wizard's view: one modal frame per step, rebuilt from the
// controller's texts whenever the step changes.
#include "devolucion.h"
#include "devolucion_vista.h"

#include "diseno/dialogos.h"
#include "nucleo/errores.h"
#include "diseno/navegador_pos.h"
#include "nucleo/valores.h"

#include <QAccessible>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quindora {


// As a child of the view, the controller is destroyed with it, so the callbacks below reach both
// through QPointer. The signals are connected before the user can act on the first frame.
VistaDevolucion::VistaDevolucion(ControladorDevolucion* controlador, Reloj* reloj, QWidget* parent)
    : ModalCambiantePOS(parent), _c(controlador), _reloj(reloj) {
    setObjectName(QStringLiteral("asistente-devolucion"));
    _c->setParent(this);
    connect(_c, &ControladorDevolucion::pasoCambiado, this, &VistaDevolucion::construir);
    connect(_c, &ControladorDevolucion::errorCambiado, this, &VistaDevolucion::mostrarError);
    construir();
}

// Runs once from the constructor and again on each `pasoCambiado`. It builds a complete new frame
// and points `_formulario` and `_error` at the new widgets, so nothing may hold on to the old ones
// across a step change.
void VistaDevolucion::construir() {
    QPointer<VistaDevolucion> yo(this);
    auto* interior = new QWidget;
    auto* caja = new QVBoxLayout(interior);
    caja->setContentsMargins(0, 0, 0, 0);
    _formulario = new FormularioPOS(interior);
    auto* campos = new QWidget;
    auto* cajaCampos = new QVBoxLayout(campos);
    cajaCampos->setContentsMargins(0, 0, 0, 0);
    const Paso paso = _c->segundoPaso() ? pasoReembolso(campos, cajaCampos) : pasoCantidades(campos, cajaCampos);
    _formulario->setContenido(campos);
    caja->addWidget(_formulario);
    _error = etiquetaErrorDialogo(interior);
    caja->addWidget(_error);
    caja->addStretch(1);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(interior);

    // The button and Enter share this one action, so both pass the same guards in `principal`.
    auto principal = [yo] {
        if (yo) yo->principal();
    };
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [yo] {
        // `_ruta` is read when the user cancels, not now: the first frame is built before
        // `setRuta` has been called.
        if (yo && yo->_ruta) yo->_ruta->cerrar();
    };
    acciones.alAceptar = principal;
    acciones.icono = IconoPOS::TeclaEnter;
    acciones.etiquetaAccion = paso.accion;
    acciones.alVolver = paso.alVolver;
    ModalPOS::Config marco;
    marco.titulo = paso.titulo;
    marco.subtitulo = paso.subtitulo;
    marco.contenido = area;
    marco.acciones = new AccionesModalPOS(acciones);
    marco.alConfirmar = principal;
    marco.avanzarEnCampos = true;
    // The refund step opens with the amounts split over the sale's media.
    if (_c->segundoPaso()) marco.pausaEnter = _reloj ? _reloj : &Reloj::sistema();
    mostrar(new ModalPOS(marco));
    // The new label starts empty, so it has to be filled from the controller's current error.
    mostrarError();
    QPointer<QWidget> foco(paso.primero);
    // Focus waits for the next turn of the event loop, when the frame can be visible. By then
    // another rebuild may have deleted the field, hence the QPointer and the visibility check.
    QTimer::singleShot(0, this, [foco] {
        if (!foco || !foco->isVisible()) return;
        foco->setFocus(Qt::OtherFocusReason);
        // The quantity starts at "0": the first digit typed replaces it.
        if (auto* campo = qobject_cast<CampoEntradaPOS*>(foco.data())) campo->editor()->selectAll();
    });
}

// A full return offers no quantity fields, so `cantidades` keeps what the controller's constructor
// put there. The reason then becomes the first field and takes the focus.
VistaDevolucion::Paso VistaDevolucion::pasoCantidades(QWidget* campos, QVBoxLayout* caja) {
    Paso paso;
    paso.accion = QStringLiteral("Revisar reembolso");
    paso.titulo = _c->total() ? QStringLiteral("Devolver todos los artículos pendientes")
                              : QStringLiteral("Devolución parcial");
    paso.subtitulo = QStringLiteral("Paso 1 de 2");
    QPointer<ControladorDevolucion> c(_c);
    for (std::size_t i = 0; i < _c->lineas().size(); ++i) {
        const QString producto = textoCampo(miembro(_c->lineas()[i], "producto"));
        // A full return lists what goes back; a partial one asks how much.
        if (_c->total()) {
            auto* fila = new QWidget(campos);
            fila->setObjectName(QStringLiteral("fila-devolucion"));
            auto* h = new QHBoxLayout(fila);
            h->setContentsMargins(0, 8, 0, 8);
            h->addWidget(etiquetaPlana(producto, RolTexto::CuerpoMedio, fila), 1);
            auto* n = etiquetaPlana(_c->disponible(i), RolTexto::CuerpoMedio, fila);
            n->setFont(cifrasPOS(n));
            h->addWidget(n);
            caja->addWidget(fila);
            continue;
        }
        OpcionesEntrada o;
        o.numero = true;
        o.key = QStringLiteral("cantidad-%1").arg(i);
        // A rule reports bad text by throwing; returning normally means the text is valid. The
        // index is captured by value because the loop variable is gone when the rule runs.
        o.regla = [c, i](const QString& t) {
            if (c) c->validarCantidad(i, t);
        };
        // Each edit is written to the controller at once. `avanzar` reads only from there, and
        // coming back from step 2 shows the same texts again.
        auto* campo = entrada(producto + QStringLiteral(" · disponible ") + _c->disponible(i), _c->cantidades[i],
                              [c, i](const QString& t) {
                                  if (c) c->cantidades[i] = t;
                              },
                              std::move(o));
        if (!paso.primero) paso.primero = campo;
        caja->addWidget(campo);
    }
    OpcionesEntrada o;
    o.key = QStringLiteral("campo-motivo");
    // Only the exception of `razon` matters here; its result is taken later, when `avanzar` builds
    // the body.
    o.regla = [](const QString& t) { razon(t); };
    auto* motivo = entrada(QStringLiteral("Motivo"), _c->motivo,
                           [c](const QString& t) {
                               if (c) c->motivo = t;
                           },
                           std::move(o));
    if (!paso.primero) paso.primero = motivo;
    caja->addWidget(motivo);
    auto* reponer = new QCheckBox(QStringLiteral("Reponer en bodega"), campos);
    reponer->setObjectName(QStringLiteral("reponer"));
    reponer->setChecked(_c->reponer);
    connect(reponer, &QCheckBox::toggled, this, [c](bool v) {
        if (c) c->reponer = v;
    });
    caja->addWidget(reponer);
    return paso;
}

VistaDevolucion::Paso VistaDevolucion::pasoReembolso(QWidget* campos, QVBoxLayout* caja) {
    QPointer<VistaDevolucion> yo(this);
    Paso paso;
    paso.accion = QStringLiteral("Registrar devolución");
    paso.titulo = QStringLiteral("Reembolsar ") + pesos(Json(_c->reembolso()));
    paso.subtitulo = QStringLiteral("Paso 2 de 2");
    paso.alVolver = [yo] {
        if (yo && yo->_c) yo->_c->atras();
    };
    QPointer<ControladorDevolucion> c(_c);
    // Every medium gets a field, even one the split left at 0, so the user can move money between
    // them. The field's index is the medium's index in `montos`.
    for (std::size_t i = 0; i < _c->medios().size(); ++i) {
        OpcionesEntrada o;
        o.importe = true;
        o.numero = true;
        o.reloj = _reloj;
        o.key = QStringLiteral("monto-%1").arg(i);
        o.regla = [c, i](const QString& t) {
            if (c) c->validarMonto(i, t);
        };
        const QString inicial = i < _c->montos.size() ? _c->montos[i] : QString();
        auto* campo = entrada(textoCampo(miembro(_c->medios()[i], "medio")), inicial,
                              [c, i](const QString& t) {
                                  if (!c) return;
                                  // `montos` may be shorter than the media list. Growing it first
                                  // makes the index valid and leaves the gaps as empty texts.
                                  if (c->montos.size() <= i) c->montos.resize(i + 1);
                                  c->montos[i] = t;
                              },
                              std::move(o));
        if (!paso.primero) paso.primero = campo;
        caja->addWidget(campo);
    }
    auto* nota = etiquetaPlana(QStringLiteral("Confirma el dinero devuelto en efectivo o en el terminal."),
                               RolTexto::CuerpoPequeno, campos);
    nota->setWordWrap(true);
    caja->addWidget(nota);
    return paso;
}

void VistaDevolucion::mostrarError() {
    if (!_error) return;
    const auto& e = _c->error();
    _error->setText(e.value_or(QString()));
    _error->setVisible(e.has_value());
    // The label changes without taking the focus, so a screen reader is told explicitly, and only
    // when one is active.
    if (e && QAccessible::isActive()) {
        QAccessibleEvent evento(_error.data(), QAccessible::Alert);
        QAccessible::updateAccessibility(&evento);
    }
}

void VistaDevolucion::principal() {
    // Once the route has closed, a second Enter or click must not produce another answer.
    if (!_ruta || !_ruta->abierta()) return;
    // With another dialog on top, the action does not belong to this one.
    if (auto* navegador = NavegadorPOS::de(this); navegador && !navegador->esSuperior(this)) return;
    // From the first attempt on, fields are checked while typing, so a message goes away as soon
    // as its text is corrected.
    _formulario->setValidarAlEscribir(true);
    // Clears the controller's last refusal, which would otherwise stay on screen beside new field
    // errors.
    _c->setError(std::nullopt);
    if (!validarFormulario(_formulario)) return;
    // On step 1 a success rebuilds the frame inside this call, so the form validated above may no
    // longer be the current one. An empty answer means either that the step changed or that a
    // value was refused; both leave the wizard open.
    std::optional<Json> r = _c->avanzar();
    if (r) _ruta->cerrarCon(std::move(*r));
}

QCoro::Task<std::optional<Json>> elegirDevolucion(QWidget* contexto, Json comprobante, bool total, Reloj* reloj) {
    auto* navegador = NavegadorPOS::paraDialogo(contexto);
    // Fails before anything opens when nothing is returnable.
    auto* controlador = new ControladorDevolucion(std::move(comprobante), total);
    auto* vista = new VistaDevolucion(controlador, reloj);
    // The route exists only once the view is open, so it is handed over afterwards; until then
    // `principal` and the cancel action do nothing.
    RutaPOS* ruta = navegador->abrirModal(vista, false);
    vista->setRuta(ruta);
    auto espera = esperarResultado<Json>(ruta);
    std::optional<Json> r = co_await std::move(espera);
    co_return r;
}

}  // namespace quindora
