// The sale screen's actions: suspend, resume, cash movements and the close,
// through the screen's own dispatcher and funnel.
#include "entorno_jornada.h"

#include "cobro/suspendidas_vista.h"
#include "respuestas_ilegibles.h"

using namespace quindora;
using namespace quindora::prueba;

namespace {

// Runs actions by key the way the screen does: each goes through the controller's `operar` and
// then its `acciones` dispatcher, as a launched task, so the test stays free to answer the dialogs
// it opens.
class Acciones : public EntornoJornada {
protected:
    TurnoCaja& abrirConAcciones(Json sesion = sesionPrueba()) {
        auto& t = abrir(std::move(sesion));
        instalarAcciones(t.controlador());
        return t;
    }
    // The key is copied into a QString that the inner lambda holds by value, so it does not depend
    // on the caller's pointer.
    std::shared_ptr<EnCurso<bool>> accion(const char* clave) {
        const QString k = QString::fromLatin1(clave);
        return lanzarTarea(c().operar([this, k] { return c().acciones(k); }));
    }
};

// Follows one sale through its whole cycle: suspending leaves an empty sale with a new id,
// resuming brings back the old id with both lines, and the stored draft lives until the last line
// is removed.
TEST_F(Acciones, SuspenderRetomarYQuitarLaUltimaLineaBorraElBorrador) {
    abrirConAcciones();
    agregarFila(1);
    agregarFila(2);
    // Taken before suspending, because the screen then moves to another sale and the draft is
    // found only by this id.
    const QString id = c().venta().id;
    auto s = accion("suspender");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Suspender venta")));
    // The blanks around the reference are typed on purpose: "  Mesa 4 " must reach the back office
    // as "Mesa 4".
    escribirEn(QStringLiteral("campo-referencia"), QStringLiteral("  Mesa 4 "));
    principal();
    ASSERT_TRUE(terminar(s));
    EXPECT_EQ(c().mensaje(), QStringLiteral("Venta suspendida."));
    EXPECT_TRUE(c().venta().lineas.empty());
    EXPECT_NE(c().venta().id, id);
    ASSERT_TRUE(negocio->hayBorrador(id.toStdString()));
    const auto puts = bo.registro("PUT", "/pos/borradores/" + id.toStdString());
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(Json::parse(puts[0].cuerpo)["referencia"], "Mesa 4");

    auto r = accion("retomar");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Ventas suspendidas")));
    auto* vista = qobject_cast<VistaSuspendidas*>(navegador->superior()->contenido());
    // Waits for the row to be enabled as well as present, since a click on a disabled button does
    // nothing.
    ASSERT_TRUE(procesarHasta([&] { return vista->filas().size() == 1 && vista->filas()[0]->isEnabled(); }));
    vista->filas()[0]->click();
    ASSERT_TRUE(terminar(r));
    EXPECT_EQ(c().venta().id, id);
    EXPECT_EQ(c().venta().referencia, QStringLiteral("Mesa 4"));
    EXPECT_EQ(c().venta().lineas.size(), 2u);
    EXPECT_TRUE(c().retomada());
    // The locally saved cart must follow the resumed sale and not keep the empty one that replaced
    // it.
    EXPECT_EQ(carritoGuardado()["id"], id.toStdString());

    // `clave(0)` is read anew for each removal: with two lines the first call leaves one and the
    // draft stays, and the second leaves none and the draft goes.
    operar([this] { return c().quitarLinea(c().venta().clave(0)); });
    EXPECT_TRUE(negocio->hayBorrador(id.toStdString()));
    operar([this] { return c().quitarLinea(c().venta().clave(0)); });
    EXPECT_FALSE(negocio->hayBorrador(id.toStdString()));
    EXPECT_TRUE(c().venta().lineas.empty());
}

// When the draft cannot be stored, the sale must keep its id and its line, and the seller must see
// some message other than the success one.
TEST_F(Acciones, SuspensionFallidaDejaLaVentaEnPantalla) {
    abrirConAcciones();
    agregarFila(1);
    const QString id = c().venta().id;
    // The failure is tied to this sale's draft path, so the id has to be known before the action
    // starts.
    bo.fallar("PUT", "/pos/borradores/" + id.toStdString(), Respuesta::error(500, "interno"));
    auto s = accion("suspender");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Suspender venta")));
    principal();  // an empty reference suspends too
    ASSERT_TRUE(terminar(s));
    EXPECT_EQ(c().venta().id, id);
    EXPECT_EQ(c().venta().lineas.size(), 1u);
    EXPECT_FALSE(c().mensaje().isEmpty());
    EXPECT_NE(c().mensaje(), QStringLiteral("Venta suspendida."));
}

// With a line in the sale, resuming and closing stop at a message: the task ends by itself and no
// dialog is open.
TEST_F(Acciones, GuardasAntesDeCualquierPeticion) {
    abrirConAcciones();
    agregarFila(1);
    // Drops the requests made while opening and adding the line, so the check below sees only what
    // comes after.
    bo.limpiarRegistro();
    struct Caso {
        const char* clave;
        const char* mensaje;
    };
    for (const Caso& caso : {Caso{"retomar", "Cobra o suspende la venta actual."},
                             Caso{"cerrar", "Cobra o suspende la venta antes de cerrar."}}) {
        SCOPED_TRACE(caso.clave);
        auto r = accion(caso.clave);
        ASSERT_TRUE(terminar(r));
        EXPECT_EQ(c().mensaje(), QString::fromUtf8(caso.mensaje));
        EXPECT_EQ(navegador->profundidad(), 0);
    }
    // A path passes if it contains neither "borradores" nor "turnos/t-1", or if it contains
    // "pendientes" whatever else it holds.
    for (const auto& p : bo.registro())
        EXPECT_TRUE(p.ruta.find("borradores") == std::string::npos && p.ruta.find("turnos/t-1") == std::string::npos ||
                    p.ruta.find("pendientes") != std::string::npos)
            << p.ruta;
    // A key nobody handles yet does nothing.
    auto otra = accion("sin-manejador");
    // The previous action left its refusal on screen, so the empty message checked next also shows
    // that a new action clears the old text.
    ASSERT_TRUE(terminar(otra));
    EXPECT_TRUE(c().mensaje().isEmpty());
}

// The back office booked the withdrawal and answered what cannot be read:
// it is registered, once, and nothing is offered to do it again.
TEST_F(Acciones, RetiroConRespuestaIlegibleQuedaRegistradoUnaVez) {
    abrirConAcciones();
    for (const auto& caso : respuestasIlegibles()) {
        SCOPED_TRACE(caso.nombre);
        // Movements pile up over the cases on the same screen, so each round counts from its own
        // start.
        const std::size_t antes = jornadaBo->movimientos().size();
        // In these cases the first attempt loses its answer and leaves its entry in the store. The
        // second attempt then meets the recovery dialog, and its own answer is the unreadable one.
        // Both attempts together must add a single movement.
        if (caso.perdidaAntes) {
            perderRespuestas(bo, "/pos/movimientos");
            auto perdida = accion("retiro");
            llenarMovimiento(QStringLiteral("5000"), QStringLiteral("Pago proveedor"));
            ASSERT_TRUE(terminar(perdida));
            ASSERT_TRUE(guardado(clave()));
            responderIlegible(bo, *api, "/pos/movimientos", caso);
            auto otra = accion("retiro");
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
            EXPECT_FALSE(modal()->acciones()->botonVolver()) << "a booked write is never offered for discard";
            principal();
            ASSERT_TRUE(terminar(otra));
        } else {
            responderIlegible(bo, *api, "/pos/movimientos", caso);
            auto r = accion("retiro");
            llenarMovimiento(QStringLiteral("5000"), QStringLiteral("Pago proveedor"));
            ASSERT_TRUE(terminar(r));
        }
        // The faults go before the next withdrawal, which must not meet the unreadable answer
        // again.
        bo.quitarFallos();
        // A 204 has nothing to read: a movement needs nothing from its answer.
        EXPECT_EQ(c().mensaje(), sinNadaQueLeer(caso)
                                     ? QStringLiteral("Movimiento de efectivo registrado.")
                                     : QStringLiteral("Movimiento de efectivo registrado. No se pudo leer la "
                                                      "respuesta del back office."));
        EXPECT_EQ(jornadaBo->movimientos().size(), antes + 1);
        // Neither the entry nor its "/distinta" companion may remain, or the next withdrawal could
        // be taken for an unfinished one.
        EXPECT_FALSE(guardado(clave()));
        EXPECT_FALSE(guardado(clave() + QStringLiteral("/distinta")));
        // The next withdrawal is a new one: no question about the last.
        auto siguiente = accion("retiro");
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Retiro de efectivo")));
        cancelar();
        ASSERT_TRUE(terminar(siguiente));
        EXPECT_EQ(jornadaBo->movimientos().size(), antes + 1);
        cookieGuardadaALaSiguiente(bo, *api, caso);
    }
}

// Registered, and then the keychain will not let the entry go: the seller
// is told it was registered, and the next withdrawal is a new one (the old
// entry is removed then, without a question or a resend).
TEST_F(Acciones, BorradoFallidoTrasRegistrarElRetiroNoEsUnFallo) {
    abrirConAcciones();
    const std::size_t antes = jornadaBo->movimientos().size();
    // Only one deletion fails: the one after registering. The next withdrawal can therefore remove
    // the entry, as checked further down.
    almacen->fallarBorrados(1);
    auto r = accion("retiro");
    llenarMovimiento(QStringLiteral("5000"), QStringLiteral("Pago proveedor"));
    ASSERT_TRUE(terminar(r));
    EXPECT_EQ(c().mensaje(), QStringLiteral("Movimiento de efectivo registrado."));
    EXPECT_EQ(jornadaBo->movimientos().size(), antes + 1);
    EXPECT_TRUE(guardado(clave())) << "left for the next chance";

    auto siguiente = accion("retiro");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Retiro de efectivo")));
    cancelar();
    ASSERT_TRUE(terminar(siguiente));
    EXPECT_FALSE(guardado(clave()));
    // Still one POST after the second dialog, so clearing the old entry did not send the movement
    // again.
    EXPECT_EQ(bo.registro("POST", "/pos/movimientos").size(), 1u);
    EXPECT_EQ(jornadaBo->movimientos().size(), antes + 1);
}

TEST_F(Acciones, RetiroDesdeElMenuMuestraElAviso) {
    abrirConAcciones();
    auto r = accion("retiro");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Retiro de efectivo")));
    // Waits for the same title again, which already matches, and then fills in and submits the
    // form.
    llenarMovimiento(QStringLiteral("5000"), QStringLiteral("Pago proveedor"));
    ASSERT_TRUE(terminar(r));
    EXPECT_EQ(c().mensaje(), QStringLiteral("Movimiento de efectivo registrado."));
    ASSERT_EQ(jornadaBo->movimientos().size(), 1u);
    EXPECT_EQ(jornadaBo->movimientos()[0]["tipo"], "retiro");
}

// The close hook must run once, and only after the seller leaves the cash count dialog. The screen
// is rebuilt with its own parameters because the hook is passed in at construction.
TEST_F(Acciones, CerrarTurnoLlamaAlShellTrasElArqueo) {
    int cerrados = 0;
    auto& t = abrir();
    (void)t;
    // The shell's hook, as the sale screen receives it.
    delete pantalla.data();
    girar();
    ParametrosTurnoCaja p;
    p.api = api.get();
    p.sesion = sesionPrueba();
    // The counter is a local captured by reference, so the hook may run only while this test body
    // does; `terminar` below waits for the action to end.
    p.alCerrarTurno = [&cerrados]() -> QCoro::Task<> {
        ++cerrados;
        co_return;
    };
    p.salir = []() -> QCoro::Task<> { co_return; };
    p.abrirImpresoras = []() -> QCoro::Task<> { co_return; };
    pantalla = new TurnoCaja(std::move(p), almacen, &reloj, raiz.get());
    raiz->layout()->addWidget(pantalla);
    pantalla->show();
    // Actions start only once the new screen has loaded and is idle.
    ASSERT_TRUE(procesarHasta([&] { return c().listo() && !c().ocupado(); }));
    EXPECT_TRUE(static_cast<bool>(c().ejecutarAccion));  // the screen installs its own dispatcher

    auto r = accion("cerrar");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Cerrar turno")));
    escribirEn(QStringLiteral("campo-contado"), QStringLiteral("45980"));
    escribirEn(QStringLiteral("campo-terminal"), QStringLiteral("31970"));
    principal();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Arqueo de caja")));
    // The count dialog is open and the hook has not run yet.
    EXPECT_EQ(cerrados, 0);
    // Cancelling here only dismisses the count; the shift stays closed, as the last check shows.
    cancelar();
    ASSERT_TRUE(terminar(r));
    EXPECT_EQ(cerrados, 1);
    EXPECT_TRUE(jornadaBo->cerrado("t-1"));
}

}  // namespace
