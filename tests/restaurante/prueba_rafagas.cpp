// A key nobody meant decides nothing: every dialog over the sale screen and
// the restaurant screens, against a scanner's burst (with and without F12), a
// reflexive Enter and a held one, through the application's real key filter
// (the sale screen's reader installed on the application) on the test clock.
#include "entorno_detalle.h"

#include "cobro/cobro_asistente.h"
#include "cobro/cobro_tarjeta.h"
#include "diario/dialogo_pendiente.h"
#include "diario/operacion_pendiente.h"
#include "rutas_cobro.h"
#include "turno/acciones_venta.h"
#include "turno/turno_cobro.h"

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

const QString lectura = QStringLiteral("7800000000035");

// A dialog opened for one case and how to tell that it decided something.
struct Abierto {
    std::function<bool()> decidido;
};

class Rafagas : public EntornoDetalle {
public:
    // Each opens one real dialog over the sale screen, focused as the seller finds it.
    Abierto abrirTarjeta(const char* estado) {
        CobroManual cobro = Json{{"id", "c-1"}, {"estado", estado}, {"tarjeta", 6000}};
        Reloj* r = &reloj;
        ConstruirVerificacion construir = [cobro, r](ResponderVerificacion responder,
                                                     std::optional<QString> s) -> QWidget* {
            return vistaVerificarTarjeta(cobro, true, true, std::move(responder), std::move(s), *r);
        };
        auto tarea = lanzarTarea(presentarEnDialogo(pantalla.data(), std::move(construir)));
        vivos.push_back([tarea] { return tarea->listo; });
        girar();
        if (QString::fromLatin1(estado) == QLatin1String("aprobado"))
            enfocarOpcion(QStringLiteral("Registrar venta ya aprobada"));
        else
            EXPECT_TRUE(procesarHasta([&] {
                return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "opcion-aprobado";
            })) << "\"Aprobado\" takes the focus";
        // An answer closes its dialog at once.
        return mientrasRuta();
    }
    Abierto abrirDebito() {
        servicioCuenta.emplace(api.get(), sesionConMedios());
        auto tarea = lanzarTarea(servicioCuenta->cobrarCuenta(raiz.get(), *restauranteBo->atencion("a-1")));
        vivos.push_back([tarea] { return tarea->listo; });
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Verificar débito · $ 11.000")));
        enfocarOpcion(QStringLiteral("Aprobado en el terminal"));
        return mientrasRuta();
    }
    Abierto abrirAsistente() {
        auto enviados = std::make_shared<int>(0);
        EnviarCobro enviar = [enviados](CobroElegido, PresentarVerificacion) -> QCoro::Task<std::optional<Json>> {
            ++*enviados;
            co_return std::nullopt;
        };
        auto tarea = lanzarTarea(elegirCobro(pantalla.data(), c().venta(), {tarjeta()}, {}, enviar, std::nullopt, {},
                                             &reloj));
        vivos.push_back([tarea] { return tarea->listo; });
        girar();
        return {[enviados] { return *enviados > 0; }};
    }
    Abierto abrirRecuperar() {
        auto tarea = lanzarTarea(
            preguntarPendiente(pantalla.data(), QStringLiteral("Quedó una venta sin confirmar."), true, reloj));
        vivos.push_back([tarea] { return tarea->listo; });
        girar();
        return {[tarea] { return tarea->listo && tarea->valor == EleccionPendiente::Recuperar; }};
    }
    Abierto abrirDescarte() {
        auto tarea = lanzarTarea(confirmarDescarte(pantalla.data(), QStringLiteral("Venta · $ 1.000"), QString(), reloj));
        vivos.push_back([tarea] { return tarea->listo; });
        girar();
        return {[tarea] { return tarea->listo && tarea->valor == true; }};
    }
    Abierto abrirNombre(const QString& titulo, QCoro::Task<> accion) {
        auto tarea = lanzarTarea(std::move(accion));
        vivos.push_back([tarea] { return tarea->listo; });
        EXPECT_TRUE(esperarDialogo(titulo));
        return mientrasRuta();
    }
    Abierto abrirSuspender() { return abrirNombre(QStringLiteral("Suspender venta"), accionesVenta->suspender()); }
    Abierto abrirRetiro() {
        return abrirNombre(QStringLiteral("Enviar como retiro"), accionesVenta->retiroRestaurante());
    }
    Abierto abrirIngreso() {
        Abierto a = abrirNombre(QStringLiteral("Ingreso de efectivo"), accionesVenta->ingreso());
        escribirEn(QStringLiteral("campo-importe"), QStringLiteral("5000"));
        escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("Cambio"));
        return a;
    }

    // The screen's own pay action and its wizard on the first step; with
    // `tarjeta` the card machine chosen there.
    void prepararAsistente(bool tarjeta) {
        instalarCobro(c());
        c().iniciarCobro();
        ASSERT_TRUE(procesarHasta([&] { return modal() && modal()->objectName() == "cobro-pago"; }));
        if (tarjeta) {
            auto* opcion = modal()->findChild<QWidget*>(QStringLiteral("opcion-fp-tj"));
            ASSERT_TRUE(opcion);
            QTest::mouseClick(opcion, Qt::LeftButton);
            girar();
        }
    }
    // A cash movement whose answer never came; `distinta`: the back office
    // holds another one under its id, so it may be discarded.
    void guardarMovimiento(bool distinta) {
        almacen->valores()[clave()] = QStringLiteral(
            R"({"tipo":"ingreso","importe":5000,"motivo":"Cambio","id":"mov-1","turnoId":"t-1"})");
        if (distinta) almacen->valores()[claveDistinta(clave())] = QStringLiteral("1");
    }
    bool esperarFoco(const char* nombre) {
        return procesarHasta([nombre] {
            QWidget* w = QApplication::focusWidget();
            for (; w; w = w->parentWidget())
                if (w->objectName() == QLatin1String(nombre)) return true;
            return false;
        });
    }
    std::size_t peticionesBajo(const std::string& metodo, const std::string& prefijo) const {
        std::size_t n = 0;
        for (const auto& p : bo.registro())
            if (p.metodo == metodo && p.ruta.rfind(prefijo, 0) == 0) ++n;
        return n;
    }

protected:
    void SetUp() override {
        EntornoDetalle::SetUp();
        cobrosBo = rutasCobro(bo);
        nuevaVenta();
    }
    // The back office's orders as at the start (a-1 with a card debit to
    // verify), a new sale screen with a one-line sale and its actions, and
    // nothing stored.
    void nuevaVenta() {
        restauranteBo->fijar(RestaurantePrueba::planoDemo(),
                             {pedidoPrueba("a-1", "Mesa 1", Json::array({lineaPedido("c-1", 1, "Menú", 10000, "entregado")})),
                              pedidoPrueba("a-2", "Mesa 2", Json::array({lineaPedido("c-2", 1, "Menú", 8000, "entregado")}))});
        restauranteBo->fijarDebito("a-1", {{"id", "deb-1"}, {"turnoId", "t-1"}, {"formaPagoId", "fp-tj"},
                                           {"consumo", 10000}, {"propina", 1000}, {"propinaCuenta", 1000}});
        if (restaurante) {
            r().refrescar();
            esperarLista();
        }
        for (auto it = almacen->valores().begin(); it != almacen->valores().end();)
            it = it->first.startsWith(QStringLiteral("venta/")) ? almacen->valores().erase(it) : std::next(it);
        abrir(sesionConMedios());
        agregarFila(1);
        accionesVenta = instalarAcciones(c());
    }
    void TearDown() override {
        navegador->cerrarTodo();
        girar();
        EntornoDetalle::TearDown();
    }

    // The scanner at its own speed: digits 3 ms apart, then its Enter.
    void rafaga(Milisegundos antesDelEnter = 3ms) {
        for (QChar ch : lectura) {
            QTest::keyClick(enfocado(), ch.toLatin1());
            reloj.avanzar(3ms);
        }
        reloj.avanzar(antesDelEnter);
        QTest::keyClick(enfocado(), Qt::Key_Return);
        girar();
    }
    void rafagaF12() {
        QTest::keyClick(enfocado(), Qt::Key_F12);
        for (QChar ch : lectura) {
            reloj.avanzar(3ms);
            QTest::keyClick(enfocado(), ch.toLatin1());
        }
        reloj.avanzar(3ms);
        QTest::keyClick(enfocado(), Qt::Key_Return);
        girar();
    }
    void enter() {
        QTest::keyClick(enfocado(), Qt::Key_Return);
        girar();
    }
    QWidget* enfocado() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w : raiz.get();
    }
    // The seller sees the notice above the dialog's barrier.
    bool avisoVisible() const {
        for (auto* l : raiz->findChildren<QLabel*>())
            if (l->isVisible() && l->text() == QString::fromUtf8(textoLecturaBajoDialogo)) return true;
        return false;
    }
    // The notice stands above the barrier, clear of the dialog's frame where
    // the window leaves room: it stays until closed and must hide no choice.
    QWidget* modalBarrera() const {
        QWidget* w = modal();
        while (w && w->objectName() != QLatin1String("barrera-pos")) w = w->parentWidget();
        return w;
    }
    bool avisoTapaElDialogo() const {
        for (auto* l : raiz->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->text() != QString::fromUtf8(textoLecturaBajoDialogo)) continue;
            QWidget* aviso = l;
            while (aviso->parentWidget() && aviso->parentWidget()->objectName() != QLatin1String("barrera-pos"))
                aviso = aviso->parentWidget();
            // Back under the screen, behind the barrier of a dialog opened since.
            if (!aviso->parentWidget() || aviso->parentWidget() != modalBarrera()) continue;
            const QRect marco(modal()->mapTo(raiz.get(), QPoint(0, 0)), modal()->size());
            // The frame's shadow margin (3 px) may touch the gap, never the frame.
            const QRect visto = QRect(aviso->mapTo(raiz.get(), QPoint(0, 0)), aviso->size()).adjusted(3, 3, -3, -3);
            return visto.intersects(marco);
        }
        return false;
    }
    void enfocarOpcion(const QString& etiqueta) {
        for (auto* b : modal()->findChildren<QPushButton*>())
            if (b->text() == etiqueta || b->accessibleName() == etiqueta) {
                b->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(b->hasFocus());
                return;
            }
        FAIL() << "sin opción " << etiqueta.toStdString();
    }

    // Decided once the route it opened closed or gave way to the next step.
    Abierto mientrasRuta() {
        QPointer<RutaPOS> ruta = navegador->superior();
        return {[this, ruta] { return !ruta || !ruta->abierta() || navegador->superior() != ruta.data(); }};
    }

    AccionesVenta* accionesVenta = nullptr;
    std::shared_ptr<CobrosPrueba> cobrosBo;
    std::unique_ptr<Jornada> jornada;
    std::optional<RestaurantePOS> servicioCuenta;
    std::vector<std::function<bool()>> vivos;  // the tasks behind each dialog have ended
};

struct Dialogo {
    const char* titulo;
    bool dinero;  // its Enter records, sends or discards what the seller did not type there: the 0.5 s rule
    std::function<Abierto(Rafagas&)> abrir;
};

enum class Gesto { Rafaga, RafagaConPausa, F12, Reflejo, Persona };

const char* nombre(Gesto g) {
    switch (g) {
    case Gesto::Rafaga: return "burst, Enter 3 ms after the last digit";
    case Gesto::RafagaConPausa: return "burst, Enter 100 ms later (inside the 250 ms window)";
    case Gesto::F12: return "F12 burst";
    case Gesto::Reflejo: return "reflexive Enter as it shows";
    case Gesto::Persona: return "a person's Enter 500 ms later";
    }
    return "";
}

}  // namespace

TEST_F(Rafagas, NingunDialogoDecidePorUnaLecturaNiPorUnEnterReflejo) {
    const std::vector<Dialogo> dialogos = {
        {"Verificar tarjeta (Aprobado focused)", true, [](Rafagas& e) { return e.abrirTarjeta("por_verificar"); }},
        {"Verificar tarjeta (Registrar venta ya aprobada focused)", true,
         [](Rafagas& e) { return e.abrirTarjeta("aprobado"); }},
        {"Verificar débito (Aprobado en el terminal focused)", true, [](Rafagas& e) { return e.abrirDebito(); }},
        {"the wizard's first step, card only", false, [](Rafagas& e) { return e.abrirAsistente(); }},
        {"Recuperar operación anterior", true, [](Rafagas& e) { return e.abrirRecuperar(); }},
        {"Descartar operación", true, [](Rafagas& e) { return e.abrirDescarte(); }},
        {"Suspender venta (its name field focused)", true, [](Rafagas& e) { return e.abrirSuspender(); }},
        {"Enviar como retiro (its name field focused)", true, [](Rafagas& e) { return e.abrirRetiro(); }},
        {"Ingreso de efectivo (filled, its reason focused)", false, [](Rafagas& e) { return e.abrirIngreso(); }},
    };
    const Gesto gestos[] = {Gesto::Rafaga, Gesto::RafagaConPausa, Gesto::F12, Gesto::Reflejo, Gesto::Persona};
    for (const auto& d : dialogos) {
        for (const Gesto g : gestos) {
            if (g == Gesto::Reflejo && !d.dinero) continue;  // elsewhere Enter acts at once, as before
            SCOPED_TRACE(std::string(d.titulo) + " · " + nombre(g));
            // A person's Enter in an earlier case may have suspended or sent the sale.
            if (c().venta().lineas.empty()) agregarFila(1);
            c().cerrarAviso();
            const auto lineas = c().venta().lineas;
            const Abierto abierto = d.abrir(*this);
            ASSERT_FALSE(abierto.decidido());
            // Past the 0.5 s of a money dialog, so only the burst rule stands between.
            if (g != Gesto::Reflejo) reloj.avanzar(600ms);
            switch (g) {
            case Gesto::Rafaga:
                rafaga();
                break;
            case Gesto::RafagaConPausa:
                rafaga(100ms);
                break;
            case Gesto::F12:
                rafagaF12();
                break;
            case Gesto::Reflejo:
                enter();
                break;
            case Gesto::Persona:
                reloj.avanzar(500ms);
                enter();
                break;
            }
            girar();
            if (g == Gesto::Persona) {
                EXPECT_TRUE(procesarHasta([&] { return abierto.decidido(); })) << "a person's Enter still decides";
            } else {
                EXPECT_FALSE(abierto.decidido());
                EXPECT_GT(navegador->profundidad(), 0);
            }
            if (g == Gesto::Rafaga || g == Gesto::RafagaConPausa || g == Gesto::F12) {
                EXPECT_EQ(c().mensaje(), QString::fromUtf8(textoLecturaBajoDialogo));
                EXPECT_TRUE(avisoVisible()) << "the seller is told why the scan was not taken";
                EXPECT_FALSE(avisoTapaElDialogo()) << "the notice hides none of the dialog's choices";
                if (&d == &dialogos.front() && g == Gesto::Rafaga) {
                    // What the seller sees, for people to look at.
                    QDir().mkpath(QStringLiteral(CARPETA_CAPTURAS));
                    EXPECT_TRUE(raiz->grab().save(QStringLiteral(CARPETA_CAPTURAS "/lectura-bajo-dialogo.png")));
                }
                EXPECT_EQ(c().venta().lineas, lineas) << "nothing was sold";
                // A person's Enter afterwards still decides.
                reloj.avanzar(300ms);
                enter();
                EXPECT_TRUE(procesarHasta([&] { return abierto.decidido(); }));
                girar();
                // The next step may be a frame of another size: the notice moves with it.
                if (avisoVisible() && modal()) EXPECT_FALSE(avisoTapaElDialogo()) << "after the step the Enter took";
            }
            navegador->cerrarTodo();
            ASSERT_TRUE(procesarHasta([&] {
                return std::all_of(vivos.begin(), vivos.end(), [](const auto& listo) { return listo(); });
            }));
            girar();
            reloj.avanzar(1000ms);
        }
    }
}

namespace {

// A dialog whose Enter records, sends or discards what the seller did not
// type in it, reached the way the seller reaches it.
struct DialogoPausado {
    const char* nombre;
    // Up to the step whose Enter opens it (none where no Enter does: the
    // key then goes down on the sale screen before the dialog exists).
    std::function<void()> preparar;
    // Once that key went down: what opens it, if not the key; waits for it,
    // focused as the seller finds it.
    std::function<void()> abrir;
    std::function<bool()> abierto;
    // What its Enter records, sends or discards happened.
    std::function<bool()> decidido;
};

enum class Tecleo { SostenidaMarcada, SostenidaSinMarca, Reflejo, Persona };

const char* nombre(Tecleo t) {
    switch (t) {
    case Tecleo::SostenidaMarcada: return "held from before it, repeats marked, 1.5 s";
    case Tecleo::SostenidaSinMarca: return "held from before it, plain press/release pairs 33 ms apart, 1.5 s";
    case Tecleo::Reflejo: return "a reflexive Enter 100 ms later";
    case Tecleo::Persona: return "a person's Enter 1 s later";
    }
    return "";
}

void teclaEnter(QWidget* foco, bool presion, bool repetida) {
    QTest::simulateEvent(foco, presion, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), repetida);
}

}  // namespace

// Every dialog whose Enter records, sends or discards what the seller did
// not type in it: a key already down when it shows decides nothing however
// long it is held, whether its repeats come marked or as plain press and
// release pairs, nor does a reflexive second Enter; a person's Enter 1 s
// after it shows still presses the focused control. The first Enter is the
// one that opens the dialog where an Enter does.
TEST_F(Rafagas, UnEnterDecideSoloDondeSePresiono) {
    auto titulado = [this](const char* t) {
        const QString esperado = QString::fromUtf8(t);
        return [this, esperado] { return titulo() == esperado; };
    };
    auto esperar = [this](const char* t, const char* foco = nullptr) {
        const QString esperado = QString::fromUtf8(t);
        return [this, esperado, foco] {
            ASSERT_TRUE(esperarDialogo(esperado));
            if (foco) ASSERT_TRUE(esperarFoco(foco)) << foco;
        };
    };
    const auto nada = [] {};
    Abierto aprobado;
    const std::vector<DialogoPausado> dialogos = {
        {"Verificar tarjeta (Aprobado focused), after Enter on the wizard's card step",
         [this] { prepararAsistente(true); },
         [this] {
             ASSERT_TRUE(procesarHasta([&] { return modal() && modal()->objectName() == "verificar-tarjeta"; }));
             ASSERT_TRUE(esperarFoco("opcion-aprobado"));
         },
         [this] { return modal() && modal()->objectName() == "verificar-tarjeta"; },
         [this] { return peticionesBajo("PUT", "/pos/cobros-manuales/") > 0; }},
        {"Verificar tarjeta of an approved charge (Registrar venta ya aprobada focused)", [&aprobado] { aprobado = {}; },
         [this, &aprobado] { aprobado = abrirTarjeta("aprobado"); },
         [this] { return modal() && modal()->objectName() == "verificar-tarjeta"; },
         [&aprobado] { return aprobado.decidido && aprobado.decidido(); }},
        {"Efectivo recibido (the total filled in), after Enter on the wizard's first step",
         [this] { prepararAsistente(false); },
         [this] {
             ASSERT_TRUE(procesarHasta([&] { return modal() && modal()->objectName() == "cobro-efectivo"; }));
             ASSERT_TRUE(esperarFoco("efectivo-recibido"));
         },
         [this] { return modal() && modal()->objectName() == "cobro-efectivo"; },
         [this] { return !bo.registro("POST", "/pos/ventas").empty(); }},
        {"Verificar débito (Aprobado en el terminal focused)", nada, [this] { abrirDebito(); },
         titulado("Verificar débito · $ 11.000"), titulado("Registrar débito")},
        {"Cuenta · Mesa 2 (the pending amount filled in), after Enter on Efectivo",
         [this] {
             servicioCuenta.emplace(api.get(), sesionConMedios());
             auto tarea = lanzarTarea(servicioCuenta->cobrarCuenta(raiz.get(), *restauranteBo->atencion("a-2")));
             vivos.push_back([tarea] { return tarea->listo; });
             ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
             enfocarOpcion(QStringLiteral("Efectivo"));
         },
         esperar("Cuenta · Mesa 2", "campo-abono-consumo"), titulado("Cuenta · Mesa 2"),
         [this] { return peticiones("POST", "/pos/restaurante/atenciones/a-2/abonos") > 0; }},
        {"Recuperar operación anterior (a cash movement without its answer)",
         [this] { guardarMovimiento(false); },
         [this] { abrirNombre(QStringLiteral("Recuperar operación anterior"), accionesVenta->ingreso()); },
         titulado("Recuperar operación anterior"),
         [this] { return peticiones("POST", "/pos/movimientos") > 0; }},
        {"Descartar operación, after Enter on Descartar",
         [this] {
             guardarMovimiento(true);
             abrirNombre(QStringLiteral("Recuperar operación anterior"), accionesVenta->ingreso());
             modal()->acciones()->botonVolver()->setFocus();
             ASSERT_EQ(modal()->acciones()->botonVolver()->accessibleName(), "Descartar");
             reloj.avanzar(1000ms);  // read: this Enter is the seller's
         },
         esperar("Descartar operación"), titulado("Descartar operación"),
         [this] { return !almacen->valores().count(clave()); }},
        {"Reembolsar (the refund filled in), after Enter on the return's reason",
         [this] {
             jornada = nuevaJornada();
             jornada->mostrarComprobante = [](QWidget*, Json) -> QCoro::Task<> { co_return; };
             const Json venta = Json::parse(
                 R"({"id":"venta-1","lineas":[{"linea":1,"producto":"Café","presentacionId":"pres-1","cantidad":1,)"
                 R"("disponible":1,"precio":1000}],"reembolsable":[{"id":"mp-e","medio":"Efectivo","disponible":10000}]})");
             auto tarea = lanzarTarea(jornada->devolver(raiz.get(), venta, true));
             vivos.push_back([tarea] { return tarea->listo; });
             ASSERT_TRUE(esperarDialogo(QStringLiteral("Devolver todos los artículos pendientes")));
             escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("Vencido"));
         },
         esperar("Reembolsar $ 1.000", "monto-0"), titulado("Reembolsar $ 1.000"),
         [this] { return peticiones("POST", "/pos/devoluciones") > 0; }},
        {"Enviar como retiro (its name optional)", nada, [this] { abrirRetiro(); },
         titulado("Enviar como retiro"),
         [this] { return peticiones("POST", "/pos/restaurante/retiro") > 0; }},
        {"Suspender venta (its reference optional)", nada, [this] { abrirSuspender(); },
         titulado("Suspender venta"), [this] { return peticionesBajo("PUT", "/pos/borradores/") > 0; }},
        {"Abrir Mesa 1 (one guest filled in)",
         [this] {
             if (!restaurante) abrirRestaurante(vistaSalon);
         },
         [this] {
             auto* mesa = mesaLlamada(QStringLiteral("Mesa 1"));
             ASSERT_TRUE(mesa);
             mesa->click();
             ASSERT_TRUE(esperarDialogo(QStringLiteral("Abrir Mesa 1")));
         },
         titulado("Abrir Mesa 1"),
         [this] { return peticiones("POST", "/pos/restaurante/atenciones") > 0; }},
    };
    const Tecleo tecleos[] = {Tecleo::SostenidaMarcada, Tecleo::SostenidaSinMarca, Tecleo::Reflejo, Tecleo::Persona};
    for (const auto& d : dialogos) {
        for (const Tecleo t : tecleos) {
            SCOPED_TRACE(std::string(d.nombre) + " · " + nombre(t));
            bo.limpiarRegistro();
            nuevaVenta();
            d.preparar();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_FALSE(d.decidido());
            switch (t) {
            case Tecleo::SostenidaMarcada:
                teclaEnter(enfocado(), true, false);
                girar();
                d.abrir();
                for (int ms = 33; ms <= 1500; ms += 33) {
                    reloj.avanzar(33ms);
                    teclaEnter(enfocado(), false, true);
                    teclaEnter(enfocado(), true, true);
                    girar();
                }
                teclaEnter(enfocado(), false, false);
                break;
            case Tecleo::SostenidaSinMarca:
                enter();
                d.abrir();
                for (int ms = 33; ms <= 1500; ms += 33) {
                    reloj.avanzar(33ms);
                    enter();
                }
                break;
            case Tecleo::Reflejo:
                enter();
                d.abrir();
                reloj.avanzar(100ms);
                enter();
                break;
            case Tecleo::Persona:
                enter();
                d.abrir();
                reloj.avanzar(1000ms);
                enter();
                break;
            }
            ASSERT_FALSE(HasFatalFailure());
            girar();
            if (t == Tecleo::Persona) {
                EXPECT_TRUE(procesarHasta([&] { return d.decidido(); })) << "a person's Enter still decides";
            } else {
                EXPECT_FALSE(d.decidido());
                EXPECT_TRUE(d.abierto()) << "the dialog is still open, nothing decided";
            }
            navegador->cerrarTodo();
            ASSERT_TRUE(procesarHasta([&] {
                return !c().ocupado() && std::all_of(vivos.begin(), vivos.end(), [](const auto& listo) { return listo(); });
            }));
            if (enCurso) (void)terminarAccion();
            girar();
            reloj.avanzar(1000ms);
        }
    }
}
