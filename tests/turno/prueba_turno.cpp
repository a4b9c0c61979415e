// Sale screen state: restore after a restart, the funnel, persistence before
// display, pending items and the line edits.
#include "entorno_turno.h"
#include "diseno/diseno_pos_modal.h"
#include "venta/linea_carrito.h"
#include "venta/modificadores.h"
#include "nucleo/valores.h"

#include <QCheckBox>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// Adds nothing to EntornoTurno; it only groups these tests under their own suite name. Throughout
// the suite a second abrir() stands for a restart: it builds a new screen over the same store, so
// whatever the new controller shows must have been written before.
class Turno : public EntornoTurno {};

TEST_F(Turno, ReinicioRestauraCarritoDescuentoReferenciaYBanderas) {
    abrir();
    agregarFila(0);
    agregarFila(1);
    agregarFila(1);
    // The whole object is compared again after the restart, so the nested values have to survive
    // too, not just the fact that a capture exists. Its manual flag is what gives the pay button
    // the text "Revisar tarjeta" further down.
    const Json captura = {{"manual", true}, {"tarjeta", 2880}, {"pagos", Json::array()}, {"datos", {{"id", "x"}}}};
    operar([this, captura] {
        return c().carrito().cambiar([&](EstadoCarrito& e) {
            e.venta.descuento = Json{{"porcentaje", 10}, {"motivo", "Cliente frecuente"}};
            e.venta.referencia = QStringLiteral("Mesa 4");
            e.captura = captura;
            e.preparada = true;
            e.retomada = true;
            e.receptorAnterior = Json{{"rut", "76.543.210-3"}};
        });
    });
    // Only the id is expected back from ultimaVenta(): the stored sale goes in as venta-9 with
    // numero 12 and the restarted screen yields the text "venta-9".
    operar([this] { return c().guardarUltimaVenta(Json{{"id", "venta-9"}, {"numero", 12}}); });
    const QString id = c().venta().id;
    const auto lineas = c().venta().lineas;

    // The stored form: the saved sale, then the screen's keys in this order.
    const Json guardado = carritoGuardado();
    // Json keeps its keys in insertion order, so the last four names show the order in which the
    // screen's keys were appended. The size check must come first, because end() - 4 on a shorter
    // vector is undefined behaviour. retiroPreparado is still false here and is not among those
    // four.
    std::vector<std::string> claves;
    for (auto it = guardado.begin(); it != guardado.end(); ++it) claves.push_back(it.key());
    ASSERT_GE(claves.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(claves.end() - 4, claves.end()),
              (std::vector<std::string>{"captura", "receptorAnterior", "preparada", "retomada"}));
    EXPECT_EQ(guardado["turnoId"], "t-1");

    // Restart. The id and lines were copied out beforehand, since c() refers to the new controller
    // from here on.
    abrir();
    EXPECT_EQ(c().venta().id, id);
    // Json compares objects key by key in stored order. Parsing the dump again as a plain
    // nlohmann::json sorts the keys, so two lines with the same content are equal even if the
    // reload placed their keys differently.
    auto sinOrden = [](const std::vector<Json>& v) {
        std::vector<nlohmann::json> r;
        for (const auto& x : v) r.push_back(nlohmann::json::parse(x.dump()));
        return r;
    };
    EXPECT_EQ(sinOrden(c().venta().lineas), sinOrden(lineas));
    // Three additions give two lines: row 0 once, and row 1 twice, which joined into one line with
    // cantidad 2.
    EXPECT_EQ(c().venta().lineas.size(), 2u);
    EXPECT_EQ(c().venta().lineas[1]["cantidad"], 2);
    EXPECT_EQ(*c().venta().descuento, (Json{{"porcentaje", 10}, {"motivo", "Cliente frecuente"}}));
    EXPECT_EQ(c().venta().referencia, QStringLiteral("Mesa 4"));
    EXPECT_EQ(c().captura(), std::optional<Json>(captura));
    EXPECT_TRUE(c().preparada());
    EXPECT_TRUE(c().retomada());
    EXPECT_FALSE(c().retiroPreparado());
    EXPECT_EQ(c().receptorAnterior(), std::optional<Json>(Json{{"rut", "76.543.210-3"}}));
    EXPECT_EQ(c().ultimaVenta(), std::optional<QString>(QStringLiteral("venta-9")));
    // What the screen shows of it.
    EXPECT_EQ(pantalla->filas().size(), 2u);
    EXPECT_EQ(pantalla->botonCobrar()->text(), QStringLiteral("Revisar tarjeta"));
    EXPECT_TRUE(pantalla->botonCobrar()->isEnabled());
    EXPECT_EQ(pantalla->etiquetaDescuento()->text(), QStringLiteral("Descuento  10 %"));
    // An action in progress also makes bloqueada() true, but abrir() has finished here, so the
    // lock comes from the restored state. The quantity field of the row has to follow it.
    EXPECT_TRUE(c().bloqueada());
    EXPECT_FALSE(pantalla->filas()[0]->control()->campoHabilitado());

    // Another capture reads "Recuperar cobro"; a prepared take-away order is restored too.
    operar([this] {
        return c().carrito().cambiar([](EstadoCarrito& e) {
            e.captura = Json{{"manual", false}};
            e.retiroPreparado = true;
        });
    });
    EXPECT_EQ(carritoGuardado()["retiroPreparado"], true);
    abrir();
    EXPECT_EQ(pantalla->botonCobrar()->text(), QStringLiteral("Recuperar cobro"));
    EXPECT_TRUE(c().retiroPreparado());
    EXPECT_FALSE(c().puedeCobrar());
}

// A stored cart that cannot be read would fail the same way on every
// "Reintentar": it is kept aside, a new sale starts and the seller is told.
TEST_F(Turno, CarritoIlegibleQuedaApartadoYEmpiezaUnaVentaNueva) {
    // The second segment is the shift id, the same t-1 the stored cart carries in turnoId. A cart
    // set aside goes under this key plus "/ilegible", which is what the checks below look up.
    const QString clave = QStringLiteral("venta/t-1/v-ana");
    // Balanced brackets make this valid JSON, so a syntax check alone would accept it. Reading or
    // destroying it with one call per level could exhaust the stack, and a catch block cannot
    // recover from that; the test expects the ordinary unreadable-cart result instead.
    const std::string profundo = std::string(200'000, '[') + std::string(200'000, ']');
    // The same depth built from objects, {"id":{"id":...1...}}, so a depth limit that counted only
    // arrays would not pass.
    const std::string objetoProfundo = [] {
        std::string t;
        for (int i = 0; i < 200'000; ++i) t += R"({"id":)";
        t += "1";
        t += std::string(200'000, '}');
        return t;
    }();
    // A well-formed line, so that each cart built from it has exactly one defect and a rejection
    // can only come from that defect.
    const Json linea = {{"presentacionId", "pres-3"}, {"precioUnitario", 1500}, {"versionProducto", 1},
                        {"cantidad", 1}};
    // Starts from a sound cart and overwrites or adds one key. For example carrito("descuento",
    // 10) keeps a valid id and line and is wrong only in having a number as its discount. The
    // parameter clave hides the storage key of the same name inside this lambda.
    auto carrito = [&](const char* clave, Json valor) {
        Json c = {{"id", "v-1"}, {"lineas", Json::array({linea})}, {"captura", nullptr}};
        c[clave] = std::move(valor);
        return c.dump();
    };
    struct Caso {
        const char* nombre;
        std::string guardado;
    };
    // The cases go from text that does not parse, through valid JSON of the wrong shape, to
    // extreme nesting at the top level, inside a line and inside the capture. The text "null" is
    // treated as an unreadable cart, not as an absent one.
    const Caso casos[] = {
        {"no es JSON", "{no es json"},
        {"null", "null"},
        {"lista", "[]"},
        {"línea que no es objeto", carrito("lineas", Json::array({1}))},
        {"descuento número", carrito("descuento", 10)},
        {"id numérico", carrito("id", 5)},
        {"anidado 200.000 niveles", profundo},
        {"objeto anidado 200.000 niveles", objetoProfundo},
        {"línea con un valor anidado 200.000 niveles",
         R"({"id":"v-1","lineas":[{"presentacionId":"p","nota":)" + profundo + "}]}"},
        {"captura anidada 200.000 niveles", R"({"id":"v-1","captura":{"x":)" + profundo + "}}"},
        {"captura que no es objeto", carrito("captura", "cobro-1")},
        {"receptor que no es objeto", carrito("receptorAnterior", Json::array({"76.543.210-3"}))},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The copy set aside by the previous case must go first. If it stayed, this case's copy
        // could not take the plain "/ilegible" key without overwriting it, and the lookup below
        // expects it there.
        almacen->valores().clear();
        almacen->valores()[clave] = QString::fromStdString(c.guardado);
        abrir(sesionPrueba(), false);
        // The loop variable c hides the fixture's c() accessor, hence this->c() here and in the
        // checks below.
        ASSERT_TRUE(procesarHasta([&] { return !this->c().ocupado(); }));
        EXPECT_TRUE(this->c().listo());
        EXPECT_EQ(this->c().mensaje(), QString::fromUtf8(textoCarritoIlegible));
        EXPECT_EQ(almacen->valores().at(clave + QStringLiteral("/ilegible")), QString::fromStdString(c.guardado));
        // The original entry has to disappear as well as being copied, otherwise the next start
        // would read the same bad cart again.
        EXPECT_EQ(almacen->valores().count(clave), 0u);
        EXPECT_TRUE(this->c().venta().lineas.empty());
        EXPECT_FALSE(this->c().captura().has_value());
        // The new sale is usable: adding a row stores a readable cart.
        agregarFila(1);
        EXPECT_EQ(carritoGuardado()["lineas"].size(), 1u);
    }

    // A second unreadable cart does not overwrite the first one kept aside.
    almacen->valores()[clave] = QStringLiteral("otro ilegible");
    abrir(sesionPrueba(), false);
    ASSERT_TRUE(procesarHasta([&] { return !c().ocupado() && c().listo(); }));
    std::vector<QString> apartados;
    // Copies are found by prefix, because the test does not fix the key given to the second one.
    // Both lists are then sorted, since the order of the keys says nothing about which text was
    // kept first.
    for (const auto& [k, v] : almacen->valores())
        if (k.startsWith(clave + QStringLiteral("/ilegible"))) apartados.push_back(v);
    std::vector<QString> esperados{QString::fromStdString(casos[std::size(casos) - 1].guardado),
                                   QStringLiteral("otro ilegible")};
    std::sort(apartados.begin(), apartados.end());
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(apartados, esperados);

    // A failed keychain write while keeping it aside keeps the cart where it
    // was; "Reintentar" then gets another go.
    almacen->valores().clear();
    almacen->valores()[clave] = QStringLiteral("{no es json");
    // The first write of the start is the copy being set aside. When it fails, the original must
    // not have been removed yet, so the order has to be copy first, delete afterwards; the reverse
    // order would lose the only text.
    almacen->fallarEscrituras(1);
    abrir(sesionPrueba(), false);
    ASSERT_TRUE(procesarHasta([&] { return !c().ocupado(); }));
    EXPECT_FALSE(c().listo());
    EXPECT_EQ(almacen->valores().at(clave), QStringLiteral("{no es json"));
    c().lanzar([this] { return c().iniciar(); });
    ASSERT_TRUE(procesarHasta([&] { return c().listo() && !c().ocupado(); }));
    EXPECT_EQ(almacen->valores().at(clave + QStringLiteral("/ilegible")), QStringLiteral("{no es json"));
}

// Each programmed failure is used up by one request, so the second iniciar() succeeds without
// resetting anything. Startup must be repeatable after a failed product search, and the pending
// counts stay empty, not zero, while they are unknown.
TEST_F(Turno, PrimeraBusquedaFallidaNoDejaListoYLosPendientesNoBloquean) {
    bo.fallar("GET", "/pos/articulos", Respuesta::error(500, "interno"));
    bo.fallar("GET", "/pos/turnos/t-1/pendientes", Respuesta::error(500, "interno"));
    abrir(sesionPrueba(), false);
    ASSERT_TRUE(procesarHasta([&] { return !c().ocupado(); }));
    EXPECT_FALSE(c().listo());
    EXPECT_FALSE(c().mensaje().isEmpty());
    EXPECT_FALSE(c().pendientes().has_value());
    c().lanzar([this] { return c().iniciar(); });
    ASSERT_TRUE(procesarHasta([&] { return c().listo() && !c().ocupado(); }));
    ASSERT_TRUE(c().pendientes().has_value());
    EXPECT_EQ((*c().pendientes())["facturas"], 2);
}

TEST_F(Turno, UnaSegundaAccionMientrasCorreLaPrimeraSeDescarta) {
    abrir();
    // A gate that keeps the first action suspended until the test opens it, so the second one
    // certainly arrives while the first is still running.
    auto compuerta = std::make_shared<Compartido<bool>>();
    int primeras = 0, segundas = 0;
    c().lanzar([&, compuerta]() -> QCoro::Task<> {
        ++primeras;
        co_await compuerta->esperar();
    });
    // No event loop turn happens between lanzar() and this check: the busy flag has to be up as
    // soon as lanzar() returns, or a fast second press would slip through.
    EXPECT_TRUE(c().ocupado());
    EXPECT_TRUE(c().bloqueada());
    c().lanzar([&]() -> QCoro::Task<> {
        ++segundas;
        co_return;
    });
    // The pay key twice: the second press is ignored, not queued.
    agregarFila(1);  // dropped as well
    EXPECT_TRUE(c().venta().lineas.empty());
    // Opening the gate lets the first action finish. Counting segundas only after that shows the
    // second action was dropped, since a queued one would have run by now and made it 1.
    compuerta->cumplir(true);
    girar();
    EXPECT_FALSE(c().ocupado());
    EXPECT_EQ(primeras, 1);
    EXPECT_EQ(segundas, 0);
}

// Two kinds of error show their own text, ErrorFormato and ErrorCaja; the others in the table fall
// back to the connection notice. A runtime_error("x"), for instance, must never show "x" to the
// seller.
TEST_F(Turno, TablaDeTextosDeFallo) {
    abrir();
    struct Caso {
        const char* nombre;
        std::function<void()> lanzar;
        QString texto;
    };
    const QString conexion = QString::fromUtf8(textoConexionTurno);
    const std::vector<Caso> casos = {
        {"formato", [] { throw ErrorFormato("Cobra o suspende la venta actual."); },
         QStringLiteral("Cobra o suspende la venta actual.")},
        {"caja", [] { throw ErrorCaja("operacion_distinta", 409); }, ErrorCaja("operacion_distinta", 409).toString()},
        {"caja 500", [] { throw ErrorCaja("interno", 500); }, ErrorCaja("interno", 500).toString()},
        {"es", [] { throw ErrorES("Conexión rechazada"); }, conexion},
        {"tiempo", [] { throw ErrorTiempo("Tiempo agotado"); }, conexion},
        {"tipo", [] { throw ErrorTipo("No es un objeto"); }, conexion},
        {"estado", [] { throw ErrorEstado("Catálogo descargando"); }, conexion},
        {"otro", [] { throw std::runtime_error("x"); }, conexion},
    };
    for (const auto& caso : casos) {
        auto lanzar = caso.lanzar;
        // The co_return makes this lambda a coroutine, so the exception is stored in its task and
        // reaches the controller when the task is awaited, as a failure in a real operation does.
        operar([lanzar]() -> QCoro::Task<> {
            lanzar();
            co_return;
        });
        EXPECT_EQ(c().mensaje(), caso.texto) << caso.nombre;
        EXPECT_EQ(pantalla->estado()->mensaje(), caso.texto) << caso.nombre;
        EXPECT_FALSE(c().ocupado());
    }
    // None of these errors ends the session, not even the cash register errors with status 409 and
    // 500. The next test covers the 401 that does.
    EXPECT_EQ(salidas, 0);
    // The next operation clears the notice.
    operar([]() -> QCoro::Task<> { co_return; });
    EXPECT_TRUE(c().mensaje().isEmpty());
}

TEST_F(Turno, Un401SaleSinAvisoYConservaElCarritoGuardado) {
    abrir();
    agregarFila(2);
    const Json antes = carritoGuardado();
    // A refused back-office call through the real client.
    bo.fallar("GET", "/pos/turnos/t-1/pendientes", Respuesta::error(401, "sesion_requerida"));
    // consultarPendientes() lets the failure through to the operation, which then leaves the
    // screen. actualizarPendientes() swallows the same 401, as a later test shows, so the two are
    // not interchangeable.
    operar([this]() -> QCoro::Task<> {
        auto t = c().consultarPendientes();
        co_await std::move(t);
    });
    EXPECT_EQ(salidas, 1);
    EXPECT_TRUE(c().mensaje().isEmpty());
    EXPECT_EQ(carritoGuardado(), antes);
    // A fresh screen of the same seller finds the cart.
    abrir();
    EXPECT_EQ(c().venta().lineas.size(), 1u);
}

TEST_F(Turno, FalloDelLlaveroAlCambiarCantidadDejaLaVentaMostrada) {
    abrir();
    agregarFila(1);
    const Json linea = c().venta().lineas.at(0);
    auto* fila = pantalla->filas().at(0);
    // Makes only the next write fail. The change must be stored before it is applied, so the sale,
    // the row's text and the stored cart all stay at 1 although the seller confirmed 5.
    almacen->fallarEscrituras(1);
    esperar(fila->control()->confirmar(Json(5)));
    girar();
    EXPECT_EQ(c().venta().lineas.at(0), linea);
    EXPECT_EQ(c().mensaje(), QString::fromUtf8(textoConexionTurno));
    EXPECT_EQ(fila->control()->texto(), QStringLiteral("1"));
    EXPECT_EQ(carritoGuardado()["lineas"][0]["cantidad"], 1);

    // The same edit with a working keychain is shown only after the write.
    esperar(fila->control()->confirmar(Json(5)));
    girar();
    EXPECT_EQ(c().venta().lineas.at(0)["cantidad"], 5);
    EXPECT_EQ(carritoGuardado()["lineas"][0]["cantidad"], 5);
    EXPECT_EQ(pantalla->filas().at(0)->control()->texto(), QStringLiteral("5"));
    // Five units at 990 each give 4.950.
    EXPECT_EQ(pantalla->etiquetaTotal()->text(), QStringLiteral("$ 4.950"));
    EXPECT_EQ(pantalla->etiquetaTotal()->accessibleName(), QStringLiteral("Total $ 4.950"));

    // Quantity 0 removes the line; the sale keeps its id.
    const QString id = c().venta().id;
    // Takes the row from the screen again instead of reusing the earlier pointer, so the test does
    // not depend on the row widget surviving the previous change.
    esperar(pantalla->filas().at(0)->control()->confirmar(Json(0)));
    girar();
    EXPECT_TRUE(c().venta().lineas.empty());
    EXPECT_EQ(c().venta().id, id);
    EXPECT_TRUE(pantalla->filas().empty());
    EXPECT_TRUE(pantalla->vacio()->isVisible());
}

TEST_F(Turno, QuitarLaUnicaLineaDeUnaVentaRetomadaBorraElBorrador) {
    abrir();
    agregarFila(1);
    operar([this] { return c().carrito().setRetomada(true); });
    const QString id = c().venta().id;
    const QString linea = c().venta().clave(0);
    // Puts a draft under the sale's own id on the back office side, so the deletion has something
    // to remove and hayBorrador() can show whether it happened.
    negocio->guardarBorrador(id.toStdString(), Json::object());

    // A failed DELETE keeps the line and the cart.
    bo.fallar("DELETE", "/pos/borradores/" + id.toStdString(), Respuesta::error(500, "interno"));
    operar([this, linea] { return c().quitarLinea(linea); });
    EXPECT_EQ(c().venta().lineas.size(), 1u);
    EXPECT_EQ(c().venta().id, id);
    EXPECT_TRUE(c().retomada());

    // The same call again, now without a programmed failure. The draft goes first and only then is
    // the sale replaced: there is a new id, the resumed flag is cleared and no cart is stored at
    // all, unlike the empty cart kept for a sale that was not resumed.
    operar([this, linea] { return c().quitarLinea(linea); });
    EXPECT_FALSE(negocio->hayBorrador(id.toStdString()));
    EXPECT_TRUE(c().venta().lineas.empty());
    EXPECT_NE(c().venta().id, id);
    EXPECT_FALSE(c().retomada());
    EXPECT_TRUE(carritoGuardado().is_null());

    // Not resumed: removing the last line leaves an empty sale with the same id, stored.
    agregarFila(2);
    const QString otro = c().venta().id;
    const QString segunda = c().venta().clave(0);
    // The log accumulates, so the count is taken beforehand and compared afterwards: removing the
    // line of a sale that was not resumed must send no DELETE.
    const auto borrados = bo.registro("DELETE", "/pos/borradores/" + otro.toStdString()).size();
    operar([this, segunda] { return c().quitarLinea(segunda); });
    EXPECT_EQ(c().venta().id, otro);
    EXPECT_EQ(bo.registro("DELETE", "/pos/borradores/" + otro.toStdString()).size(), borrados);
    EXPECT_TRUE(carritoGuardado()["lineas"].empty());
}

// A resumed sale whose id cannot travel as one path segment: nothing is
// deleted (neither the draft nor, by a shortened address, anything else),
// the line stays, and the seller reads that the data is invalid rather than
// being sent to check the connection.
TEST_F(Turno, UnBorradorConIdQueNoCabeEnLaRutaNoSeBorraYLoDice) {
    abrir();
    // Under the usual path rules /pos/borradores/.. shortens to /pos/ and /pos/borradores/a/.. to
    // /pos/borradores/, so a DELETE sent with either id would address something other than the
    // draft.
    for (const char* raro : {"..", "a/.."}) {
        SCOPED_TRACE(raro);
        DatosVenta datos;
        datos.id = QString::fromUtf8(raro);
        // The sale is built by hand because its id has to be chosen; it is then put in the cart as
        // a resumed one, the state in which removing the last line deletes the draft.
        Venta venta(std::move(datos));
        venta.agregar(catalogoTurno()[0], Json::array(), 0, QString());
        esperar(c().carrito().cambiar([&](EstadoCarrito& e) {
            e.venta = venta;
            e.retomada = true;
        }));
        const QString linea = c().venta().clave(0);
        // Empties the request log so the loop below sees only what quitarLinea() sends for this
        // id.
        bo.limpiarRegistro();
        operar([this, linea] { return c().quitarLinea(linea); });
        for (const auto& p : bo.registro()) EXPECT_NE(p.metodo, "DELETE") << p.ruta;
        EXPECT_EQ(c().venta().lineas.size(), 1u);
        EXPECT_EQ(c().venta().id, QString::fromUtf8(raro));
        EXPECT_EQ(c().mensaje(),
                  QStringLiteral("Los datos no son válidos: un identificador no se puede enviar al back office."));
    }
}

TEST_F(Turno, AgregarRespetaLaReservaYLaCaptura) {
    abrir();
    // An atencionBellezaId ties the sale to a booking, whose service is already present as its
    // line. Adding catalogue row 2 again must be refused with a message, while a different product
    // can still be added.
    DatosVenta datos;
    datos.atencionBellezaId = QStringLiteral("cita-1");
    Venta reserva(std::move(datos));
    reserva.agregar(catalogoTurno()[2], Json::array(), 0, QStringLiteral("Té negro"));
    esperar(c().carrito().setVenta(reserva));
    const Json fila = catalogoTurno()[2];
    operar([this, fila] { return c().agregar(fila); });
    EXPECT_EQ(c().mensaje(), QStringLiteral("El servicio de la reserva ya está en la venta."));
    EXPECT_EQ(c().venta().lineas.size(), 1u);
    agregarFila(1);
    EXPECT_EQ(c().venta().lineas.size(), 2u);
    // The booked service's row has no working controls; the others do.
    ASSERT_EQ(pantalla->filas().size(), 2u);
    EXPECT_FALSE(pantalla->filas()[0]->control()->campoHabilitado());
    EXPECT_FALSE(pantalla->filas()[0]->control()->quitarHabilitado());
    EXPECT_TRUE(pantalla->filas()[1]->control()->campoHabilitado());

    // With a payment captured, adding is ignored and the sale stays at two lines, so its content
    // cannot drift from what was charged.
    esperar(c().carrito().setCaptura(Json{{"manual", false}}));
    agregarFila(0);
    EXPECT_EQ(c().venta().lineas.size(), 2u);
}

TEST_F(Turno, EditarModificadoresUneLineasIgualesOConservaLaPosicion) {
    abrir();
    agregarFila(0);  // café, with modifier groups
    agregarFila(1);
    ASSERT_EQ(c().venta().lineas.size(), 2u);

    // Edits the first line through the real dialog. It uses lanzar() and not operar() because the
    // action stays suspended until the dialog is answered: the test waits for the dialog, clicks
    // the option in the first group, accepts, and only then waits for the controller to be free.
    auto elegir = [&](int opcion) {
        const QString linea = c().venta().clave(0);
        c().lanzar([this, linea] { return c().editarModificadores(linea); });
        ASSERT_TRUE(procesarHasta([&] { return navegador->superior() != nullptr; }));
        girar();
        auto* modal = qobject_cast<ModalPOS*>(navegador->superior()->contenido());
        ASSERT_TRUE(modal);
        auto* lista = modal->findChild<OpcionesModificadores*>();
        ASSERT_TRUE(lista);
        QTest::mouseClick(lista->casilla(0, opcion), Qt::LeftButton);
        girar(1);
        modal->acciones()->botonAccion()->click();
        ASSERT_TRUE(procesarHasta([&] { return !c().ocupado(); }));
        girar();
    };

    // An edit that matches no other line keeps the line's place.
    elegir(1);
    // The option changes more than the opciones list: the surcharge becomes 500 and the label is
    // rebuilt with "Avena" at the end. All of it stays at index 0 and is stored.
    ASSERT_EQ(c().venta().lineas.size(), 2u);
    EXPECT_EQ(c().venta().lineas[0]["presentacionId"], "pres-1");
    EXPECT_EQ(c().venta().lineas[0]["recargo"], 500);
    EXPECT_EQ(c().venta().lineas[0]["opciones"][0]["id"], "avena");
    EXPECT_EQ(c().venta().lineas[0]["etiqueta"], "Café americano · Chico · Avena");
    EXPECT_EQ(carritoGuardado()["lineas"][0]["opciones"][0]["id"], "avena");

    // A plain café added again, then edited to match the first: merged, quantities summed.
    agregarFila(0);
    // The plain café does not join the first line, because their options now differ, so there are
    // three lines. Once edited to match, the third folds into the first, 1 + 1 = 2, and the count
    // returns to two with pres-2 still second.
    ASSERT_EQ(c().venta().lineas.size(), 3u);
    // The key is read before the dialog opens and identifies the line to edit. The steps of elegir
    // are written out again because that helper always edits the first line.
    const QString ultima = c().venta().clave(2);
    c().lanzar([this, ultima] { return c().editarModificadores(ultima); });
    ASSERT_TRUE(procesarHasta([&] { return navegador->superior() != nullptr; }));
    girar();
    auto* modal = qobject_cast<ModalPOS*>(navegador->superior()->contenido());
    QTest::mouseClick(modal->findChild<OpcionesModificadores*>()->casilla(0, 1), Qt::LeftButton);
    girar(1);
    modal->acciones()->botonAccion()->click();
    ASSERT_TRUE(procesarHasta([&] { return !c().ocupado(); }));
    girar();
    ASSERT_EQ(c().venta().lineas.size(), 2u);
    EXPECT_EQ(c().venta().lineas[0]["cantidad"], 2);
    EXPECT_EQ(c().venta().lineas[0]["etiqueta"], "Café americano · Chico · Avena");
    EXPECT_EQ(c().venta().lineas[1]["presentacionId"], "pres-2");
    EXPECT_EQ(pantalla->filas().size(), 2u);
}

TEST_F(Turno, PendientesDelTurnoEnLaBarraYSecuencia) {
    // The bar shows the sum of both counts, 3 + 4 = 7, while pendientes() keeps them apart.
    negocio->fijarPendientes(3, 4);
    abrir();
    ASSERT_TRUE(c().pendientes().has_value());
    EXPECT_EQ((*c().pendientes())["cobros"], 3);
    EXPECT_EQ(pantalla->barra()->config().pendientes, std::optional<int>(7));
    EXPECT_EQ(bo.registro("GET", "/pos/turnos/t-1/pendientes").size(), 1u);
    // A failed refresh makes them unknown and never fails.
    bo.fallar("GET", "/pos/turnos/t-1/pendientes", Respuesta::error(401, "sesion_requerida"));
    // Here the 401 stays inside the refresh: the counts become unknown, the bar shows no number
    // instead of a stale 7, and the session goes on.
    esperar(c().actualizarPendientes());
    girar();
    EXPECT_FALSE(c().pendientes().has_value());
    EXPECT_EQ(pantalla->barra()->config().pendientes, std::nullopt);
    EXPECT_EQ(salidas, 0);
    // A menu action refreshes them afterwards.
    operar([this] { return c().acciones(QStringLiteral("historial")); });
    // The refresh is waited for separately, because the end of the menu action does not mean the
    // new counts have arrived.
    ASSERT_TRUE(procesarHasta([&] { return c().pendientes().has_value(); }));
    EXPECT_EQ(acciones, (std::vector<QString>{QStringLiteral("historial")}));
}

TEST_F(Turno, MenuSegunCondiciones) {
    Json sesion = sesionPrueba();
    abrir(sesion);
    auto claves = [&] {
        std::vector<QString> r;
        for (const auto& [k, v] : c().menu()) r.push_back(k);
        return r;
    };
    // With an empty sale there is nothing to discount or suspend, and without a last sale "ultimo"
    // is missing too. The order of the keys is part of what is checked.
    EXPECT_EQ(claves(), (std::vector<QString>{"retomar", "historial", "ingreso", "retiro", "cerrar"}));
    agregarFila(1);
    operar([this] { return c().guardarUltimaVenta(Json{{"id", "v-1"}}); });
    EXPECT_EQ(claves(), (std::vector<QString>{"descuento", "suspender", "retomar", "ultimo", "historial", "ingreso",
                                              "retiro", "cerrar"}));
    // Even an empty object counts as a capture. The entries that would alter or replace the sale
    // (descuento, suspender, retomar) disappear, while the others stay.
    esperar(c().carrito().setCaptura(Json::object()));
    EXPECT_EQ(claves(), (std::vector<QString>{"ultimo", "historial", "ingreso", "retiro", "cerrar"}));

    sesion["autorizaCaja"] = false;
    sesion["gestionaTurno"] = false;
    sesion["belleza"] = true;
    // The cart and the last sale survive a restart, so without this the new screen would still
    // have the capture and offer "ultimo", hiding the effect of the session's flags.
    almacen->valores().clear();
    abrir(sesion);
    EXPECT_EQ(claves(), (std::vector<QString>{"atenciones-salon", "retomar", "historial"}));
    EXPECT_TRUE(pantalla->botonAtenciones()->isVisible());
}

TEST_F(Turno, ElFocoVuelveAlBuscadorOALaPantalla) {
    abrir();
    agregarFila(1);
    girar();
    EXPECT_TRUE(campo()->hasFocus());
    // With a captured payment the screen node takes it.
    esperar(c().carrito().setCaptura(Json{{"manual", false}}));
    // The capture was set directly on the cart, outside any operation. An empty operation gives
    // the screen a completed one, after which focus is settled; the search field can no longer
    // take it.
    operar([]() -> QCoro::Task<> { co_return; });
    girar();
    EXPECT_TRUE(pantalla->hasFocus());
}

// The cart over the system keychain (a Secret Service of its own): each of
// its setters has written the change when its task ends, so a new sale
// screen over the same keychain resumes it.
class CarritoLlavero : public EntornoTurno {
protected:
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so llavero
    // may be null there. The random part of the service name keeps runs from seeing each other's
    // entries, and almacenPantalla has to be set before the first abrir() so that the screen uses
    // the keychain.
    void SetUp() override {
        ASSERT_FALSE(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) << "las pruebas corren dentro de scripts/probar";
        EntornoTurno::SetUp();
        llavero = std::make_shared<AlmacenLlavero>(QStringLiteral("Quindora Caja prueba ") + nuevoId());
        almacenPantalla = llavero;
    }
    // The screen is destroyed first so that it no longer uses the keychain, then the cart's entry
    // is removed, because a keychain keeps its content after the process ends. The base teardown
    // comes last, once nothing here needs the environment.
    void TearDown() override {
        delete pantalla.data();
        girar();
        if (llavero) esperar(llavero->borrar(QStringLiteral("venta/t-1/v-ana")));
        EntornoTurno::TearDown();
    }
    std::shared_ptr<AlmacenLlavero> llavero;
};

TEST_F(CarritoLlavero, CadaCambioDelCarritoSigueTrasReiniciar) {
    Venta otra;
    otra.agregar(catalogoTurno()[1], Json::array(), 0, QStringLiteral("Medialuna · Unidad"));
    const Json captura = {{"manual", true}, {"tarjeta", 990}, {"datos", {{"id", "x"}}}};
    const Json receptor = {{"rut", "76.543.210-3"}};
    // Pairs each setter with a check of its effect. The same check runs three times: false before
    // the change, true after it, and true again on a new screen.
    struct Caso {
        const char* setter;
        std::function<QCoro::Task<>(CarritoTurno&)> cambiar;
        std::function<bool(const ControladorTurnoCaja&)> hecho;
    };
    const std::vector<Caso> casos = {
        {"setVenta", [&](CarritoTurno& c) { return c.setVenta(otra); },
         [&](const ControladorTurnoCaja& c) { return c.venta().id == otra.id && c.venta().lineas.size() == 1; }},
        {"setCaptura", [&](CarritoTurno& c) { return c.setCaptura(captura); },
         [&](const ControladorTurnoCaja& c) { return c.captura() == std::optional<Json>(captura); }},
        {"setReceptorAnterior", [&](CarritoTurno& c) { return c.setReceptorAnterior(receptor); },
         [&](const ControladorTurnoCaja& c) { return c.receptorAnterior() == std::optional<Json>(receptor); }},
        {"setRetomada", [](CarritoTurno& c) { return c.setRetomada(true); },
         [](const ControladorTurnoCaja& c) { return c.retomada(); }},
        {"setPreparada", [](CarritoTurno& c) { return c.setPreparada(true); },
         [](const ControladorTurnoCaja& c) { return c.preparada(); }},
        {"setRetiroPreparado", [](CarritoTurno& c) { return c.setRetiroPreparado(true); },
         [](const ControladorTurnoCaja& c) { return c.retiroPreparado(); }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.setter);
        abrir();
        // Clears what the previous case left in the keychain. The reopening after it and the
        // ASSERT_FALSE show that the clean state was itself stored, so a later success cannot come
        // from an earlier case.
        esperar(c().carrito().nueva());
        abrir();
        ASSERT_FALSE(caso.hecho(c()));
        // Waits only for the setter's own task, and the restart follows with no other write
        // between. A setter that finished before its write was done could therefore lose the
        // change and fail the last check.
        esperar(caso.cambiar(c().carrito()));
        ASSERT_TRUE(caso.hecho(c()));
        abrir();  // a restart over the same keychain
        EXPECT_TRUE(caso.hecho(c()));
    }
}

}  // namespace
