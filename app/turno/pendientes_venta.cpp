/*
 * Builds two modal dialogs on the navigator. In the pending one, a tap on a row passes that row's
 * key to the controller, which runs the action, queries the counts and signals its progress; the
 * view redraws itself from the controller's state. A 401 goes another way: the controller stores
 * it and asks to close, the route closes, and pendientesVenta rethrows it to its caller. The
 * shortcut dialog lists a fixed table and waits to be closed.
 */
#include "pendientes_venta.h"

#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_modal.h"
#include "nucleo/errores.h"
#include "red/sesion_caja.h"
#include "diseno/lista_paginada.h"
#include "diseno/navegador_pos.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quindora {

ControladorPendientes::ControladorPendientes(std::optional<Json> pendientes, ConsultarPendientes consultar,
                                             AccionPendientes accion, QObject* padre)
    : QObject(padre), _pendientes(std::move(pendientes)), _consultar(std::move(consultar)),
      _accion(std::move(accion)) {}

// Action and query share one try block: a failed action skips the query, so the counts shown
// before stay. With no key, as from the refresh button, only the query runs.
QCoro::Task<> ControladorPendientes::actualizar(std::optional<QString> clave) {
    if (_ocupado || _detenido) co_return;
    QPointer<ControladorPendientes> yo(this);
    _ocupado = true;
    _error.reset();
    // Announces the busy state before the first suspension, so the rows are disabled while the
    // action runs.
    emit cambio();
    std::exception_ptr fallo;
    try {
        if (clave && _accion) {
            auto accion = _accion(*clave);
            co_await std::move(accion);
        }
        // The action can outlast the dialog. Once the controller is gone or stopped, the query is
        // not even started.
        if (yo && !yo->_detenido) {
            yo->_cargando = true;
            emit yo->cambio();
            // Thrown inside the try so that a missing query ends as an ordinary error text in the
            // dialog.
            if (!yo->_consultar) throw ErrorEstado(QStringLiteral("Sin consulta de pendientes."));
            auto consulta = yo->_consultar();
            Json respuesta = co_await std::move(consulta);
            if (yo && !yo->_detenido) yo->_pendientes = std::move(respuesta);
        }
    } catch (...) {
        fallo = std::current_exception();
    }
    // A stopped controller keeps its busy flag, which does no harm because _detenido refuses
    // further calls anyway.
    if (!yo || yo->_detenido) co_return;
    if (fallo) {
        if (pideIngreso(fallo)) {
            // Stored before the signal, because the slot connected in pendientesVenta reads it
            // through cierre() while the signal is being emitted.
            yo->_cierre = fallo;
            yo->_ocupado = yo->_cargando = false;
            emit yo->cerrarPedido();
            co_return;
        }
        // Any other failure stays in the dialog as text, and the seller can try again.
        yo->_error = textoParaVendedor(fallo, QString::fromUtf8(textoFalloPendientes));
    }
    yo->_ocupado = yo->_cargando = false;
    emit yo->cambio();
}

namespace {

// Builds a button with an icon, two texts and a figure. The figure's label is handed back through
// cifra, since its text changes with each refresh; the other labels are fixed.
QPushButton* fila(IconoPOS icono, const QString& titulo, const QString& subtitulo, const char* nombre,
                  QLabel*& cifra, QWidget* padre) {
    auto* boton = new QPushButton(padre);
    boton->setObjectName(QString::fromLatin1(nombre));
    boton->setProperty("estilo", QStringLiteral("fila"));
    boton->setAccessibleName(titulo);
    auto* h = new QHBoxLayout(boton);
    auto* imagen = new QLabel(boton);
    imagen->setPixmap(iconoPOS(icono, QColor(colores::sobreSuperficie), 22).pixmap(22, 22));
    h->addWidget(imagen);
    auto* textos = new QVBoxLayout;
    textos->addWidget(etiquetaPlana(titulo, RolTexto::CuerpoMedio, boton));
    textos->addWidget(etiquetaPlana(subtitulo, RolTexto::CuerpoPequeno, boton));
    h->addLayout(textos, 1);
    cifra = etiquetaPlana(QStringLiteral("—"), RolTexto::CuerpoMedio, boton);
    cifra->setFont(cifrasPOS(cifra));
    h->addWidget(cifra);
    // The labels cover most of the button. Letting mouse events through them makes the whole row
    // clickable.
    for (auto* l : boton->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    boton->setProperty("lineas", 2);  // the theme gives two-line rows their height
    return boton;
}

// A dash stands for counts that are not known, which is different from a zero.
QString cifra(const std::optional<Json>& pendientes, const char* clave) {
    if (!pendientes) return QStringLiteral("—");
    const Json& v = miembro(*pendientes, clave);
    return textoCampo(v);
}

}  // namespace

VistaPendientes::VistaPendientes(ControladorPendientes* controlador, QWidget* parent)
    : ModalCambiantePOS(parent), _c(controlador) {
    setObjectName(QStringLiteral("pendientes-turno"));
    // The view takes ownership, so the caller must not delete the controller. The lambdas still
    // hold it through a guarded pointer.
    _c->setParent(this);
    QPointer<ControladorPendientes> c(_c);
    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);
    _filaCobros = fila(IconoPOS::Pendientes, QStringLiteral("Cobros por verificar"),
                       QStringLiteral("Resultado del terminal."), "fila-cobros", _cifraCobros, cuerpo);
    caja->addWidget(_filaCobros);
    auto* divisor = new QFrame(cuerpo);
    divisor->setFrameShape(QFrame::HLine);
    caja->addWidget(divisor);
    _filaFacturas = fila(IconoPOS::Recibo, QStringLiteral("Facturas pendientes"),
                         QStringLiteral("Pendientes de emisión."), "fila-facturas", _cifraFacturas, cuerpo);
    caja->addWidget(_filaFacturas);
    _error = etiquetaPlana(QString(), RolTexto::CuerpoPequeno, cuerpo);
    _error->setObjectName(QStringLiteral("error-pendientes"));
    _error->setWordWrap(true);
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colores::error).name()));
    caja->addWidget(_error);
    _barra = barraCarga(cuerpo);
    caja->addWidget(_barra);
    caja->addStretch(1);
    connect(_filaCobros, &QPushButton::clicked, this, [c] {
        if (c) c->actualizar(QStringLiteral("cobros"));
    });
    connect(_filaFacturas, &QPushButton::clicked, this, [c] {
        if (c) c->actualizar(QStringLiteral("facturas"));
    });

    QPointer<VistaPendientes> yo(this);
    // The close button looks up _ruta when pressed, because the route exists only after the view
    // is opened and setRuta is called.
    mostrar(modalActualizable(
        QStringLiteral("Pendientes del turno"), QStringLiteral("Punto de venta y turno actuales"), cuerpo,
        [yo] {
            if (yo && yo->_ruta) yo->_ruta->cerrar();
        },
        [c] {
            if (c) c->actualizar();
        }));
    connect(_c, &ControladorPendientes::cambio, this, &VistaPendientes::actualizarVista);
    // The signal reports later changes only; this call shows the counts the controller was created
    // with.
    actualizarVista();
}

// Must be called once the modal is open. However the route closes, the controller is stopped, so
// an answer that arrives late is dropped.
void VistaPendientes::setRuta(RutaPOS* ruta) {
    _ruta = ruta;
    QPointer<ControladorPendientes> c(_c);
    connect(ruta, &RutaPOS::cerrada, this, [c] {
        if (c) c->detener();
    });
}

// Null while no modal is current or it has no actions, so callers must check it.
QPushButton* VistaPendientes::botonActualizar() const {
    auto* m = actual();
    return m && m->acciones() ? m->acciones()->botonAccion() : nullptr;
}

void VistaPendientes::actualizarVista() {
    _cifraCobros->setText(cifra(_c->pendientes(), "cobros"));
    _cifraFacturas->setText(cifra(_c->pendientes(), "facturas"));
    _error->setText(_c->error().value_or(QString()));
    _error->setVisible(_c->error().has_value());
    _barra->setVisible(_c->cargando());
    _filaCobros->setEnabled(!_c->ocupado());
    _filaFacturas->setEnabled(!_c->ocupado());
    if (auto* b = botonActualizar()) b->setEnabled(!_c->ocupado());
}

// Opens the dialog with the counts already known and waits for its route to close. No query is
// started here: it takes a tap on a row or on the refresh button.
QCoro::Task<> pendientesVenta(QWidget* contexto, std::optional<Json> pendientes, ConsultarPendientes consultar,
                              AccionPendientes accion) {
    auto* navegador = NavegadorPOS::paraDialogo(contexto);
    auto* controlador = new ControladorPendientes(std::move(pendientes), std::move(consultar), std::move(accion));
    auto* vista = new VistaPendientes(controlador);
    QPointer<ControladorPendientes> c(controlador);
    RutaPOS* ruta = navegador->abrirModal(vista, true);
    vista->setRuta(ruta);
    // The controller dies with the view; keep what closed it.
    auto cierre = std::make_shared<std::exception_ptr>();
    QPointer<RutaPOS> r(ruta);
    QObject::connect(controlador, &ControladorPendientes::cerrarPedido, ruta, [cierre, c, r] {
        // Copied out before the route closes, since closing may destroy the view and the
        // controller with it.
        if (c) *cierre = c->cierre();
        if (r) r->cerrar();
    });
    auto espera = esperarResultado<bool>(ruta);
    co_await std::move(espera);
    // Empty after a normal close, so only a 401 reaches the caller.
    if (*cierre) std::rethrow_exception(*cierre);
}

// The table is built on the first call and lives as long as the program, so the returned reference
// stays valid. It only feeds the help text: the keys themselves are handled in
// ControladorTurnoCaja::escucharVenta, and a change there needs one here.
const std::vector<std::pair<QString, QString>>& atajosVenta() {
    static const std::vector<std::pair<QString, QString>> atajos = {
        {QStringLiteral("F2"), QStringLiteral("Buscar o escanear")},
        {QStringLiteral("Enter / F4"), QStringLiteral("Cobrar o recuperar el cobro")},
        {QStringLiteral("F5"), QStringLiteral("Actualizar catálogo y favoritos")},
        {QStringLiteral("F6"), QStringLiteral("Suspender la venta")},
        {QStringLiteral("F8"), QStringLiteral("Ventas del turno")},
        {QStringLiteral("F9"), QStringLiteral("Pendientes del turno")},
    };
    return atajos;
}

QCoro::Task<> mostrarAtajosVenta(QWidget* contexto) {
    auto* navegador = NavegadorPOS::paraDialogo(contexto);
    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);
    for (const auto& [tecla, descripcion] : atajosVenta()) {
        auto* filaAtajo = new QWidget(cuerpo);
        filaAtajo->setObjectName(QStringLiteral("fila-atajo"));
        auto* h = new QHBoxLayout(filaAtajo);
        h->setContentsMargins(0, 8, 0, 8);
        auto* titulo = etiquetaPlana(descripcion, RolTexto::CuerpoMedio, filaAtajo);
        titulo->setObjectName(QStringLiteral("descripcion-atajo"));
        h->addWidget(titulo, 1);
        auto* etiqueta = etiquetaPlana(tecla, RolTexto::EtiquetaGrande, filaAtajo);
        etiqueta->setObjectName(QStringLiteral("tecla-atajo"));
        h->addWidget(etiqueta);
        caja->addWidget(filaAtajo);
    }
    auto* pie = etiquetaPlana(QString::fromUtf8(textoPieAtajos), RolTexto::CuerpoPequeno, cuerpo);
    pie->setObjectName(QStringLiteral("pie-atajos"));
    pie->setWordWrap(true);
    caja->addWidget(pie);
    caja->addStretch(1);
    // The cancel callback is made before the route exists. This shared slot is filled after
    // abrirModal, and the callback reads it when pressed.
    auto ruta = std::make_shared<QPointer<RutaPOS>>();
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [ruta] {
        if (*ruta) (*ruta)->cerrar();
    };
    ModalPOS::Config marco;
    marco.titulo = QStringLiteral("Atajos de venta");
    marco.contenido = cuerpo;
    marco.acciones = new AccionesModalPOS(acciones);
    auto* modal = new ModalPOS(marco);
    modal->setObjectName(QStringLiteral("atajos-venta"));
    *ruta = navegador->abrirModal(modal, true);
    auto espera = esperarResultado<bool>(*ruta);
    co_await std::move(espera);
}

}  // namespace quindora
