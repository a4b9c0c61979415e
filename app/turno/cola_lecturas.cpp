/*
 * Takes product codes in the order they arrive, looks each one up through the API and adds the
 * matching articles to the cart. encolarLectura queues a code and launches procesarLecturas unless
 * that loop is already running. The loop takes the waiting codes as a batch, resolves them one by
 * one with resolverLectura and writes the cart at most once per batch. A code that fails is kept
 * in _rechazadas with its reason and the rest go on, except when the failure asks for a new login,
 * which ends the loop. revisarLecturas shows the rejected codes and forgets them once the cashier
 * confirms.
 */
#include "cola_lecturas.h"

#include "red/api.h"
#include "nucleo/codificacion.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_modal.h"
#include "nucleo/errores.h"
#include "diseno/navegador_pos.h"
#include "nucleo/valores.h"
#include "venta/panel_catalogo.h"
#include "turno.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quindora {

namespace {

// The reason shown for a code that failed; none for a 401, which ends the batch.
std::optional<QString> motivoRechazo(std::exception_ptr fallo) {
    if (pideIngreso(fallo)) return std::nullopt;
    try {
        // Rethrown to sort it by type. The specific types come first, because the std::exception
        // handler would take any of them that derive from it and show what() instead.
        std::rethrow_exception(fallo);
    } catch (const ErrorCaja& e) {
        return e.toString();
    } catch (const FalloCaja& e) {
        return e.mensaje();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString::fromUtf8(textoConexionTurno);
    }
}

}  // namespace

ColaLecturas::ColaLecturas(ControladorTurnoCaja& turno) : QObject(&turno), _turno(turno) {}

void ColaLecturas::encolarLectura(QString codigo, bool desdeBuscador) {
    codigo = codigo.trimmed();
    // Refused codes are dropped without an entry in the review list: empty after trimming, too
    // long, or read while the screen does not accept readings.
    if (!_turno.puedeLeer() || codigo.isEmpty() || codigo.size() > largoMaximoLectura) return;
    ControladorPanelCatalogo* panel = _turno.panel();
    panel->descartarBusqueda();
    if (desdeBuscador) panel->fijarBusqueda(QString());
    _lecturas.push_back(codigo);
    // The running loop finds the new code by itself, so only the count on screen needs refreshing.
    if (_procesando) {
        emit condicionesCambiadas();  // the field's "N en espera"
        return;
    }
    // The funnel shows the new state as it starts.
    _procesando = true;
    // The flag is already set at this point, so a code that arrives before the loop begins joins
    // the queue and does not launch a second loop.
    _turno.lanzar([this] { return procesarLecturas(); }, true);
}

QCoro::Task<> ColaLecturas::procesarLecturas() {
    QPointer<ColaLecturas> yo(this);
    CarritoTurno& carrito = _turno.carrito();
    // Moves the batch's sale into a change for reemplazar. The sale passed in is spent afterwards,
    // so it is called only when nothing more will be added to that batch.
    const auto conLote = [](Venta& lote) {
        return [l = std::move(lote)](EstadoCarrito& e) mutable { e.venta = std::move(l); };
    };
    std::exception_ptr fallo;
    try {
        while (yo) {
            while (yo && !_lecturas.empty()) {
                // The codes waiting now are one batch: each is resolved in
                // turn, the lines go into a copy of the sale, the cart is
                // written once, and only then does the screen show them. A
                // keychain write per code cost more than the rest together.
                std::size_t enLote = _lecturas.size();
                Venta lote = carrito.venta();
                std::vector<QString> agregados;
                // The count was fixed before the first wait. With 3 codes waiting and 2 more read
                // meanwhile, this loop takes the 3 and the outer one makes a second batch of the
                // other 2.
                while (enLote-- > 0 && !_lecturas.empty()) {
                    const QString codigo = _lecturas.front();
                    _lecturas.pop_front();
                    emit condicionesCambiadas();  // the field's "N en espera" counts down
                    std::exception_ptr error;
                    try {
                        auto tarea = resolverLectura(codigo);
                        const Json fila = co_await std::move(tarea);
                        if (!yo) co_return;
                        // Asked after the wait, since a payment may have been taken during it. The
                        // sale's lines then stay as they are, and the code is neither added nor
                        // listed for review.
                        if (!carrito.captura()) {
                            agregarArticulo(lote, fila);
                            agregados.push_back(codigo);
                        }
                    } catch (...) {
                        // Kept for later because a coroutine cannot wait inside a catch block, and
                        // the 401 case below has to write the cart.
                        error = std::current_exception();
                    }
                    if (!yo) co_return;
                    if (error) {
                        auto motivo = motivoRechazo(error);
                        if (!motivo) {
                            // A 401 ends the batch; what it already added is kept as before.
                            if (!agregados.empty()) {
                                // A failure of this write is swallowed so that the 401 is what
                                // leaves the loop. The lines remain in memory because reemplazar
                                // is called with true.
                                try {
                                    auto tarea = carrito.reemplazar(conLote(lote), true);
                                    co_await std::move(tarea);
                                } catch (...) {
                                }
                                if (!yo) co_return;
                            }
                            std::rethrow_exception(error);
                        }
                        // The loop goes on to the next code; one unknown article does not hold up
                        // the others.
                        _rechazadas.push_back({codigo, *motivo});
                    }
                }
                if (!agregados.empty()) {
                    // Added in place as far as the sale is concerned: a
                    // failed write keeps the lines in memory, and each code
                    // of the batch is reported with the failure.
                    std::exception_ptr error;
                    try {
                        auto tarea = carrito.reemplazar(conLote(lote), true);
                        co_await std::move(tarea);
                    } catch (...) {
                        error = std::current_exception();
                    }
                    if (!yo) co_return;
                    if (error) {
                        auto motivo = motivoRechazo(error);
                        // A 401 from the write itself also ends the loop; other failures are
                        // listed for every code added in this batch.
                        if (!motivo) std::rethrow_exception(error);
                        for (const QString& codigo : agregados) _rechazadas.push_back({codigo, *motivo});
                    }
                }
                // The lines show once they are in the keychain.
                emit ventaCambiada();
            }
            if (!yo) co_return;
            // Runs once the queue is drained, to bring back the panel's search that the readings
            // discarded. Codes may arrive during this wait, so the queue is looked at again
            // afterwards and the loop repeats if it holds any.
            auto busqueda = _turno.panel()->buscar(0);
            co_await std::move(busqueda);
            if (!yo) co_return;
            // Decided and ended without another wait: a code queued from here
            // on starts a new loop.
            if (_lecturas.empty()) break;
        }
        // The list lasts until the cashier confirms it, so the count adds up: 2 left from an
        // earlier run and 1 new give 3.
        if (yo && !_rechazadas.empty())
            emit porRevisar(QStringLiteral("Hay ") + QString::number(_rechazadas.size()) +
                            QStringLiteral(" lecturas para revisar. Las demás se agregaron al carrito."));
    } catch (...) {
        fallo = std::current_exception();
    }
    if (yo) {
        // The funnel's end, right after, shows it.
        _procesando = false;
        // After a normal end the queue is already empty. After a failure this drops the codes
        // still waiting, so they must be read again.
        _lecturas.clear();
        emit condicionesCambiadas();
    }
    // Passed on only after the flag and the queue are reset; otherwise _procesando would stay true
    // and later codes would queue with no loop to take them.
    if (fallo) std::rethrow_exception(fallo);
}

// Returns the single article a code stands for and throws otherwise, so the caller never has to
// choose between rows. A total of 1 gives the row, 0 throws not found, and 3 falls through to the
// last throw.
QCoro::Task<Json> ColaLecturas::resolverLectura(QString codigo) {
    _turno.panel()->descartarBusqueda();
    codigo = codigo.trimmed();
    QPointer<ColaLecturas> yo(this);
    const QString ruta =
        QStringLiteral("articulos?") + QString::fromLatin1(consulta({{QStringLiteral("codigo"), codigo}}));
    ApiCaja* api = _turno.api();
    auto pedido = api->datos(ruta);
    const Json respuesta = co_await std::move(pedido);
    // There is no row to return once the queue object is gone. procesarLecturas catches this, sees
    // the same and leaves without recording it.
    if (!yo) throw ErrorEstado("Pantalla cerrada");
    const Json total = numero(miembro(respuesta, "total"));
    if (total == 1) {
        auto filas = objetos(miembro(respuesta, "filas"));
        // The total and the rows are separate fields of the answer, so they are checked against
        // each other before front() is used on the list.
        if (filas.size() != 1) throw ErrorTipo("La respuesta no trae la fila del código.");
        Json fila = std::move(filas.front());
        co_return fila;
    }
    if (total == 0) throw ErrorFormato("No se encontró este código.");
    throw ErrorFormato("El código coincide con varias presentaciones.");
}

QCoro::Task<> ColaLecturas::revisarLecturas() {
    QWidget* ctx = _turno.contexto ? _turno.contexto() : nullptr;
    auto* navegador = NavegadorPOS::de(ctx);
    // Without a navigator no dialog can open; the rejected codes stay for another attempt.
    if (!navegador) co_return;

    auto* lista = new QWidget;
    lista->setObjectName(QStringLiteral("lecturas-rechazadas"));
    auto* caja = new QVBoxLayout(lista);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);
    for (const auto& r : _rechazadas) {
        auto* fila = new QWidget(lista);
        fila->setObjectName(QStringLiteral("lectura-rechazada"));
        auto* columna = new QVBoxLayout(fila);
        columna->setContentsMargins(4, 6, 4, 6);
        columna->setSpacing(2);
        auto* titulo = etiquetaPlana(r.codigo, RolTexto::TituloMedio, fila);
        titulo->setObjectName(QStringLiteral("codigo"));
        titulo->setWordWrap(true);
        auto* motivo = etiquetaPlana(r.motivo, RolTexto::CuerpoPequeno, fila);
        motivo->setObjectName(QStringLiteral("motivo"));
        motivo->setWordWrap(true);
        motivo->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colores::sobreSuperficieVariante).name()));
        columna->addWidget(titulo);
        columna->addWidget(motivo);
        caja->addWidget(fila);
    }
    caja->addStretch(1);
    auto* desplazable = new QScrollArea;
    desplazable->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the scroll area, so long codes and reasons wrap and only
    // vertical scrolling is needed.
    desplazable->setWidgetResizable(true);
    desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    desplazable->setWidget(lista);

    // The callbacks are needed to build the modal, but its route exists only once the modal is
    // open. They share this holder, which is filled after opening; the pointer inside turns null
    // when the route is destroyed.
    auto ruta = std::make_shared<QPointer<RutaPOS>>();
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [ruta] {
        if (*ruta) (*ruta)->cerrar();
    };
    acciones.alAceptar = [ruta] {
        if (*ruta) (*ruta)->cerrarCon(true);
    };
    acciones.etiquetaAccion = QStringLiteral("Listo");
    acciones.mostrarAccion = true;
    ModalPOS::Config marco;
    marco.titulo = QStringLiteral("Lecturas para revisar");
    marco.contenido = desplazable;
    marco.acciones = new AccionesModalPOS(acciones);
    *ruta = navegador->abrirModal(new ModalPOS(marco), true);

    QPointer<ColaLecturas> yo(this);
    auto espera = esperarResultado<bool>(*ruta);
    const std::optional<bool> listo = co_await std::move(espera);
    // Only "Listo" answers true. Cancelling or closing in another way keeps the list, so it can be
    // opened again.
    if (!yo || !listo || !*listo) co_return;
    _rechazadas.clear();
    emit revisadas();
}

}  // namespace quindora
