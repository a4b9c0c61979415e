// The sale screen's body in restaurant mode: the tab row above the counter
// (its sale layout) or the restaurant screen.
#include "turno.h"

#include "restaurante/pantallas_restaurante.h"
#include "restaurante/restaurante_vista.h"

#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace quindora {

// Both bodies share one column and exactly one of them is visible. The lambda below decides which,
// once here and again on each cambio of the controller.
QWidget* marcoRestaurante(ControladorTurnoCaja& turno, QWidget* mostrador, QWidget* parent) {
    auto* marco = new QWidget(parent);
    marco->setObjectName(QStringLiteral("marco-restaurante"));
    auto* columna = new QVBoxLayout(marco);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);
    auto* navegacion = new NavegacionRestaurante(marco);
    columna->addWidget(navegacion);
    columna->addWidget(mostrador, 1);
    auto* lugar = new QWidget(marco);
    lugar->setObjectName(QStringLiteral("fondoPantalla"));
    auto* cajaLugar = new QVBoxLayout(lugar);
    cajaLugar->setContentsMargins(TurnoCaja::margen, TurnoCaja::margen, TurnoCaja::margen, TurnoCaja::margen);
    columna->addWidget(lugar, 1);
    lugar->hide();

    QPointer<ControladorTurnoCaja> ctl(&turno);
    // Shared because the lambda is copied into the connection: the copy called directly and the
    // connected one must see the same screen, or a second one would be created.
    auto pantalla = std::make_shared<QPointer<PantallasRestaurante>>();
    auto actualizar = [ctl, navegacion, mostrador, lugar, cajaLugar, pantalla] {
        if (!ctl) return;
        const auto& t = *ctl;
        // Without gastronomia the row stays hidden and the counter shows, even if a view is set.
        navegacion->setVisible(t.gastronomia());
        navegacion->setVista(t.vistaRestaurante());
        // Withheld while an operation runs and until the screen is ready.
        if (t.ocupado() || !t.listo())
            navegacion->setAlElegir(nullptr);
        else
            navegacion->setAlElegir([ctl](std::optional<QString> vista) {
                if (ctl) ctl->abrirVistaRestaurante(std::move(vista));
            });
        const auto& vista = t.vistaRestaurante();
        if (vista && t.gastronomia()) {
            // The first view builds the screen; moving from one view to another reuses it, so its
            // state survives until the return to the counter.
            if (!*pantalla) {
                std::function<void(AccionRestaurante)> operar = [ctl](AccionRestaurante accion) {
                    if (ctl) ctl->lanzar(std::move(accion));
                };
                *pantalla = new PantallasRestaurante(RestaurantePOS(t.api(), t.sesion()), *vista, std::move(operar),
                                                     t.parametros().salir, &t.reloj(), lugar);
                (*pantalla)->controlador().avisar = [ctl](QString aviso) {
                    if (ctl) ctl->setMensaje(std::move(aviso));
                };
                cajaLugar->addWidget(*pantalla);
            } else {
                (*pantalla)->setVista(*vista);
            }
            mostrador->hide();
            lugar->show();
        } else {
            // Back at the counter the screen's state is discarded.
            if (PantallasRestaurante* vieja = *pantalla) {
                *pantalla = nullptr;
                // Hidden at once but deleted later, since this may run inside a call that came
                // from that very screen.
                vieja->hide();
                vieja->deleteLater();
            }
            lugar->hide();
            mostrador->show();
        }
    };
    // With marco as the context the connection ends with it, which keeps the captured child
    // widgets from being used after their deletion.
    QObject::connect(&turno, &ControladorTurnoCaja::cambio, marco, actualizar);
    actualizar();
    return marco;
}

}  // namespace quindora
