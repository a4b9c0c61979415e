/*
 * Puts each question to the seller in a dialog and suspends the caller until it closes. The first
 * assembles its own modal, whose buttons close the route with an int; the second passes its text
 * to editar and awaits a bool. Closing either without an answer discards nothing: it reads as
 * Cancelar or false.
 */
#include "dialogo_pendiente.h"

#include "diseno/dialogos.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_modal.h"
#include "diseno/navegador_pos.h"
#include "nucleo/errores.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace quindora {

QCoro::Task<EleccionPendiente> preguntarPendiente(QWidget* contexto, QString pregunta, bool conDescartar,
                                                  Reloj& reloj) {
    // The callbacks are built before the route exists, so they share this holder, filled once the
    // modal opens. Its QPointer turns null with the route, and a late press then does nothing.
    auto ruta = std::make_shared<QPointer<RutaPOS>>();
    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->addWidget(parrafo(pregunta, cuerpo, "texto-pendiente"));
    caja->addStretch(1);
    auto recuperar = [ruta] {
        if (*ruta) (*ruta)->cerrarCon(int(EleccionPendiente::Recuperar));
    };
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [ruta] {
        if (*ruta) (*ruta)->cerrar();
    };
    acciones.alAceptar = recuperar;
    acciones.etiquetaAccion = QStringLiteral("Recuperar");
    acciones.icono = IconoPOS::TeclaEnter;
    // Descartar takes the back action; without it the dialog can only end as Recuperar or with no
    // result.
    if (conDescartar) {
        acciones.alVolver = [ruta] {
            if (*ruta) (*ruta)->cerrarCon(int(EleccionPendiente::Descartar));
        };
        acciones.etiquetaAtras = QStringLiteral("Descartar");
    }
    ModalPOS::Config marco;
    marco.titulo = QStringLiteral("Recuperar operación anterior");
    marco.contenido = cuerpo;
    marco.acciones = new AccionesModalPOS(acciones);
    marco.alConfirmar = recuperar;
    marco.compacto = true;
    // Kept by address while the question is open, so the clock must outlive the wait.
    marco.pausaEnter = &reloj;
    *ruta = abrirMarcoModal(contexto, std::move(marco));
    auto espera = esperarResultado<int>(*ruta);
    const std::optional<int> r = co_await std::move(espera);
    // No value means the route closed through cerrar or otherwise without a result; Descartar
    // travels as 1 and is cast back here.
    co_return r ? EleccionPendiente(*r) : EleccionPendiente::Cancelar;
}

QCoro::Task<bool> confirmarDescarte(QWidget* contexto, QString descripcion, QString motivo, Reloj& reloj) {
    // Only what is known: the back office holds another operation under this
    // reference; whether this one is registered, the register cannot tell.
    QString aviso = QStringLiteral("Se descartará: ") + descripcion;
    if (!motivo.isEmpty()) aviso += QStringLiteral(". Motivo: ") + motivo;
    aviso += QStringLiteral(". El back office tiene otra operación con esta referencia; "
                            "la caja no volverá a enviarla.");
    // The text is captured by value, so the builder does not depend on this function's locals.
    ConstructorContenido construir = [aviso](std::function<void()>) -> QWidget* {
        return parrafo(aviso, nullptr, "texto-descartar");
    };
    OpcionesEditar opciones;
    opciones.accion = QStringLiteral("Descartar");
    opciones.confirmarConEnter = true;
    opciones.pausaEnter = &reloj;
    auto dialogo = editar(contexto, QStringLiteral("Descartar operación"), std::move(construir), [] { return true; },
                          std::move(opciones));
    const std::optional<bool> r = co_await std::move(dialogo);
    co_return r.value_or(false);
}

}  // namespace quindora
