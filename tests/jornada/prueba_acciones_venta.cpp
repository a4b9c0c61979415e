// The sale screen's remaining actions through its dispatcher and funnel:
// the authorised discount, the beauty-salon picker, the pending-items dialog
// with its lists, the card charges to verify and the shortcut help.
#include "dibujo_prueba.h"
#include "entorno_jornada.h"

#include "cobro/cobro_opciones.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"
#include "rutas_cobro.h"
#include "rutas_factura.h"
#include "turno/acciones_venta.h"
#include "turno/atenciones_salon.h"
#include "turno/pendientes_venta.h"

#include <QToolButton>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// Gives the name, service and both ids the same number, so a test can tell which row it sees or
// picked. The price is a Json because one test sends it as text: "12500" and "gratis".
Json atencion(int n, Json precio = 15000) {
    return {{"nombre", "Clienta " + std::to_string(n)},
            {"servicio", "Servicio " + std::to_string(n)},
            {"precio", std::move(precio)},
            {"citaId", "cita-" + std::to_string(n)},
            {"id", "pres-servicio-" + std::to_string(n)},
            {"versionProducto", 1}};
}

// Opens the sale screen with its actions installed and reaches the dialog on top of the navigator.
// The accessors look the view up at every call, so they follow a dialog closed and reopened within
// a test; they give null when something else is on top.
class AccionesPantalla : public EntornoJornada {
protected:
    void SetUp() override {
        EntornoJornada::SetUp();
        facturas = rutasFactura(bo);
        cobrosBo = rutasCobro(bo);
    }
    // The actions go onto the controller of the screen just opened, so a test that needs another
    // session calls this again. The session decides what they do: `belleza` for the salon picker,
    // the shift id for the charges.
    TurnoCaja& abrirConAcciones(Json sesion = sesionPrueba()) {
        auto& t = abrir(std::move(sesion));
        instalarAcciones(t.controlador());
        return t;
    }
    static Json sesionSalon() {
        Json s = sesionPrueba();
        s["belleza"] = true;
        s["punto"] = "Salón · Providencia";
        return s;
    }
    // Returns while the action is still in progress: the test drives the dialog first and calls
    // terminar on the handle afterwards. The key is captured by value because the task goes on
    // after this function has returned.
    std::shared_ptr<EnCurso<bool>> accion(const char* clave) {
        const QString k = QString::fromLatin1(clave);
        return lanzarTarea(c().operar([this, k] { return c().acciones(k); }));
    }
    VistaSalon* salon() const {
        auto* r = navegador->superior();
        return r ? qobject_cast<VistaSalon*>(r->contenido()) : nullptr;
    }
    VistaPendientes* pendientes() const {
        auto* r = navegador->superior();
        return r ? qobject_cast<VistaPendientes*>(r->contenido()) : nullptr;
    }
    // Serves after opening and after a page click alike, since it waits for the view to exist and
    // for its load to end. A failed load ends too, so the caller still has to check the rows or
    // the notice.
    bool salonListo() {
        return procesarHasta([&] { return salon() && !salon()->controlador().cargando(); });
    }
    // Query strings in the order asked, the refused request included. They count pages from 0
    // while the dialog's label counts from 1: label "2" goes with "pagina=1".
    std::vector<std::string> paginasPedidas() const {
        std::vector<std::string> r;
        for (const auto& p : bo.registro("GET", "/pos/belleza/atenciones")) r.push_back(p.consulta);
        return r;
    }

    std::shared_ptr<FacturasPrueba> facturas;
    std::shared_ptr<CobrosPrueba> cobrosBo;
};

}  // namespace

// The cases share one cart and run in order, so each starts from what the one before left. The 10
// % of the first case is still there through the five refusals, and the last case has the 99 % to
// remove.
TEST_F(AccionesPantalla, DescuentoAutorizado) {
    abrirConAcciones();
    agregarFila(1);
    struct Caso {
        const char* porcentaje;
        const char* motivo;
        bool acepta;
        std::optional<Json> descuento;  // after "Guardar"
    };
    // The percentage has to be whole and from 0 to 99: 100, -1 and 2.5 are refused, 99 passes.
    // Above 0 it needs a reason, two letters are too few, and it is saved without its outer
    // spaces. At 0 no reason is asked, because the discount goes away.
    const Caso casos[] = {
        {"10", "Cliente frecuente", true, Json{{"porcentaje", 10}, {"motivo", "Cliente frecuente"}}},
        {"5", "", false, std::nullopt},
        {"5", "ok", false, std::nullopt},
        {"100", "Cliente frecuente", false, std::nullopt},
        {"-1", "Cliente frecuente", false, std::nullopt},
        {"2.5", "Cliente frecuente", false, std::nullopt},
        {"99", "  Convenio empresa  ", true, Json{{"porcentaje", 99}, {"motivo", "Convenio empresa"}}},
        {"0", "", true, std::nullopt},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.porcentaje) + " / " + caso.motivo);
        // A copy, not a reference: after a refusal a reference would be compared with itself and
        // the check would always pass.
        const auto antes = c().venta().descuento;
        auto a = accion("descuento");
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Descuento autorizado")));
        escribirEn(QStringLiteral("campo-porcentaje"), QString::fromLatin1(caso.porcentaje));
        // The dialog starts with the discount already on the cart, and typing an empty reason
        // types nothing. Without the select-all and Backspace, "5" with no reason would keep
        // "Cliente frecuente" from the case before and be accepted.
        auto* motivo = campoDialogo(QStringLiteral("campo-motivo"))->editor();
        motivo->setFocus();
        motivo->selectAll();
        QTest::keyClick(motivo, Qt::Key_Backspace);
        QTest::keyClicks(motivo, QString::fromLatin1(caso.motivo));
        principal();
        if (!caso.acepta) {
            EXPECT_EQ(titulo(), QStringLiteral("Descuento autorizado")) << "refused by the dialog";
            // A refusal leaves the dialog open and the action in progress, so it has to be
            // cancelled before terminar can see it end.
            cancelar();
            ASSERT_TRUE(terminar(a));
            EXPECT_EQ(c().venta().descuento, antes);
            continue;
        }
        ASSERT_TRUE(terminar(a));
        EXPECT_EQ(c().venta().descuento, caso.descuento);
        // Both sides fall back to a null Json, so a removed discount matches a saved cart that
        // lacks the key as well as one that holds null.
        EXPECT_EQ(carritoGuardado().value("descuento", Json()), caso.descuento.value_or(Json())) << "persisted";
    }
}

// The discount is put straight on the cart, so the dialog's starting texts can come only from
// there. The reason is still written when the percentage becomes 0, and it does not keep the
// discount alive.
TEST_F(AccionesPantalla, DescuentoPrevioSeOfreceYCeroLoQuita) {
    abrirConAcciones();
    agregarFila(1);
    esperar(c().carrito().cambiar(
        [](EstadoCarrito& e) { e.venta.descuento = Json{{"porcentaje", 15}, {"motivo", "Cumpleaños"}}; }));
    auto a = accion("descuento");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Descuento autorizado")));
    EXPECT_EQ(campoDialogo(QStringLiteral("campo-porcentaje"))->texto(), "15");
    EXPECT_EQ(campoDialogo(QStringLiteral("campo-motivo"))->texto(), "Cumpleaños");
    escribirEn(QStringLiteral("campo-porcentaje"), QStringLiteral("0"));
    principal();
    ASSERT_TRUE(terminar(a));
    EXPECT_FALSE(c().venta().descuento);
}

// 26 rows make a page of 25 and a page of one, the smallest list with a next page. The later
// openings try the edges: exactly 25, exactly 50 and no rows.
TEST_F(AccionesPantalla, SalonPaginaDe25YReintentaLaMismaPagina) {
    std::vector<Json> filas;
    for (int i = 1; i <= 26; ++i) filas.push_back(atencion(i));
    facturas->atenciones(filas);
    abrirConAcciones(sesionSalon());
    auto a = accion("atenciones-salon");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Atenciones del salón")));
    ASSERT_TRUE(salonListo());
    EXPECT_EQ(salon()->filas().size(), 25);
    EXPECT_EQ(salon()->numeroPagina()->text(), "1");
    EXPECT_FALSE(salon()->botonAnterior()->isEnabled());
    EXPECT_TRUE(salon()->botonSiguiente()->isEnabled());
    EXPECT_EQ(salon()->botonAnterior()->toolTip(), "Anterior");
    salon()->botonSiguiente()->click();
    ASSERT_TRUE(salonListo());
    ASSERT_EQ(salon()->filas().size(), 1);
    EXPECT_EQ(salon()->filas()[0]->accessibleName(), "Clienta 26");
    EXPECT_EQ(salon()->numeroPagina()->text(), "2");
    EXPECT_FALSE(salon()->botonSiguiente()->isEnabled());
    EXPECT_TRUE(salon()->botonAnterior()->isEnabled());

    // A failed page keeps its number: "Actualizar" asks for it again.
    bo.fallar("GET", "/pos/belleza/atenciones", Respuesta::error(401, "sesion_requerida"));
    // One failure is queued and this click uses it up, so the refresh below gets rows again. The
    // label reads "1" although no row came: the number follows the page asked for, not the last
    // one loaded.
    salon()->botonAnterior()->click();
    ASSERT_TRUE(salonListo());
    EXPECT_EQ(salon()->aviso()->text(), QString::fromUtf8(textoFalloSalon));
    EXPECT_TRUE(salon()->filas().isEmpty());
    EXPECT_EQ(salon()->numeroPagina()->text(), "1");
    EXPECT_FALSE(salon()->botonSiguiente()->isEnabled()) << "no total: no next page";
    EXPECT_EQ(salidas, 0) << "a 401 here does not sign the seller out";
    salon()->botonActualizar()->click();
    ASSERT_TRUE(salonListo());
    EXPECT_EQ(salon()->filas().size(), 25);
    // Opening, next, the failed way back and the refresh. The last two being equal shows that the
    // refresh repeated the failed page instead of returning to the one loaded before it.
    EXPECT_EQ(paginasPedidas(), (std::vector<std::string>{"pagina=0", "pagina=1", "pagina=0", "pagina=0"}));
    cancelar();
    ASSERT_TRUE(terminar(a));
    EXPECT_TRUE(c().venta().lineas.empty()) << "closing leaves the cart empty";

    // Exactly 25: one page.
    filas.pop_back();
    facturas->atenciones(filas);
    auto b = accion("atenciones-salon");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Atenciones del salón")));
    ASSERT_TRUE(salonListo());
    EXPECT_EQ(salon()->filas().size(), 25);
    EXPECT_FALSE(salon()->botonSiguiente()->isEnabled());
    cancelar();
    ASSERT_TRUE(terminar(b));

    // Exactly 50: the second page is the last.
    std::vector<Json> cincuenta;
    for (int i = 1; i <= 50; ++i) cincuenta.push_back(atencion(i));
    facturas->atenciones(cincuenta);
    auto m = accion("atenciones-salon");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Atenciones del salón")));
    ASSERT_TRUE(salonListo());
    EXPECT_TRUE(salon()->botonSiguiente()->isEnabled());
    salon()->botonSiguiente()->click();
    ASSERT_TRUE(salonListo());
    EXPECT_EQ(salon()->filas().size(), 25);
    EXPECT_EQ(salon()->numeroPagina()->text(), "2");
    // 50 rows fill two pages with no remainder. Judging by a full page alone would offer a third
    // one, empty.
    EXPECT_FALSE(salon()->botonSiguiente()->isEnabled());
    cancelar();
    ASSERT_TRUE(terminar(m));

    facturas->atenciones({});
    auto v = accion("atenciones-salon");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Atenciones del salón")));
    ASSERT_TRUE(salonListo());
    EXPECT_EQ(salon()->aviso()->text(), QString::fromUtf8(textoSalonVacio));
    cancelar();
    ASSERT_TRUE(terminar(v));
}

// The reference takes 60 characters as a reader counts them. The 60th is an "e" with two combining
// marks, so the kept text has 59 + 3 = 62 UTF-16 units and a cut at 60 units would strip the
// marks. The tail "bcdefghij" is a separate literal because a \x escape takes in every hex digit
// that follows, and "b" is one.
TEST_F(AccionesPantalla, SalonEmpiezaLaVentaConElServicio) {
    // 59 plain letters, then a letter with two combining marks, then more.
    const std::string nombre = std::string(59, 'a') + "e\xCC\x81\xCC\xA7" + "bcdefghij";
    Json conCita = atencion(1, "12500");
    conCita["nombre"] = nombre;
    Json sinCita = atencion(2, "gratis");
    sinCita.erase("citaId");
    facturas->atenciones({conCita, sinCita});
    abrirConAcciones(sesionSalon());
    auto a = accion("atenciones-salon");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Atenciones del salón")));
    ASSERT_TRUE(salonListo());
    ASSERT_EQ(salon()->filas().size(), 2);
    EXPECT_EQ(salon()->filas()[0]->findChild<QLabel*>("importe-fila")->text(), "$ 12.500");
    // "gratis" does not read as an amount and shows as 0; the row stays in the list and can still
    // be picked, as happens further down.
    EXPECT_EQ(salon()->filas()[1]->findChild<QLabel*>("importe-fila")->text(), "$ 0");
    salon()->filas()[0]->click();
    ASSERT_TRUE(terminar(a));
    const Venta& v = c().venta();
    EXPECT_EQ(v.atencionBellezaId, std::optional<QString>("cita-1"));
    EXPECT_EQ(v.referencia, QString::fromStdString(std::string(59, 'a') + "e\xCC\x81\xCC\xA7"))
        << "60 whole characters, the combined one kept whole";
    ASSERT_EQ(v.lineas.size(), 1u);
    // The row's `servicio` becomes the line's label and its `id` the `presentacionId`, while
    // `citaId` goes on the sale itself. The total is the number 12500 although the row brought its
    // price as text.
    EXPECT_EQ(v.lineas[0]["etiqueta"], "Servicio 1");
    EXPECT_EQ(v.lineas[0]["presentacionId"], "pres-servicio-1");
    EXPECT_EQ(v.total(), 12500);
    EXPECT_EQ(carritoGuardado()["atencionBellezaId"], "cita-1");

    // Only on an empty cart: with lines the action does nothing.
    auto nada = accion("atenciones-salon");
    // No dialog is awaited or cancelled here, so this passes only if the action returned by
    // itself.
    ASSERT_TRUE(terminar(nada));
    EXPECT_EQ(navegador->profundidad(), 0);

    operar([this] { return c().nueva(); });
    auto b = accion("atenciones-salon");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Atenciones del salón")));
    ASSERT_TRUE(salonListo());
    salon()->filas()[1]->click();
    ASSERT_TRUE(terminar(b));
    EXPECT_FALSE(c().venta().atencionBellezaId) << "a row without an appointment still starts a sale";
    EXPECT_EQ(c().venta().referencia, "Clienta 2");

    // Not a salon point: nothing opens.
    abrirConAcciones();
    auto d = accion("atenciones-salon");
    ASSERT_TRUE(terminar(d));
    EXPECT_EQ(navegador->profundidad(), 0);
}

// The screen learns 3 and 1, then the back office moves to 4 and 2. Neither figure repeats in its
// place, so the text tells whether the dialog shows what it was given or has asked again.
TEST_F(AccionesPantalla, PendientesSinConsultaAlAbrirYActualizacion) {
    negocio->fijarPendientes(3, 1);
    abrirConAcciones();
    ASSERT_TRUE(procesarHasta([&] { return c().pendientes().has_value(); }));
    negocio->fijarPendientes(4, 2);
    // The screen's own request for the counts came before this point; clearing the log makes the
    // empty check below speak of the dialog alone.
    bo.limpiarRegistro();
    auto a = accion("pendientes");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Pendientes del turno")));
    ASSERT_TRUE(pendientes());
    EXPECT_EQ(pendientes()->cifraCobros()->text(), "3") << "what the screen knew";
    EXPECT_EQ(pendientes()->cifraFacturas()->text(), "1");
    EXPECT_TRUE(bo.registro("GET", "/pos/turnos/t-1/pendientes").empty()) << "no query on open";

    pendientes()->botonActualizar()->click();
    ASSERT_TRUE(procesarHasta([&] { return pendientes()->cifraCobros()->text() == "4"; }));
    EXPECT_EQ(pendientes()->cifraFacturas()->text(), "2");
    EXPECT_TRUE(pendientes()->filaCobros()->isEnabled());

    // A refusal shows its text and keeps the counts.
    bo.fallar("GET", "/pos/turnos/t-1/pendientes", Respuesta::error(500, "error_interno"));
    pendientes()->botonActualizar()->click();
    ASSERT_TRUE(procesarHasta([&] { return pendientes()->etiquetaError()->isVisibleTo(pendientes()); }));
    EXPECT_EQ(pendientes()->etiquetaError()->text(), ErrorCaja("error_interno", 500).toString());
    EXPECT_EQ(pendientes()->cifraCobros()->text(), "4");

    // "Cobros por verificar" runs that list first; its failure is a format
    // error shown under the rows, and the counts are not queried.
    bo.limpiarRegistro();
    pendientes()->filaCobros()->click();
    // The error label may still show the earlier refusal, so waiting for it to be visible would
    // prove nothing. The wait is for the work to end, and the text is compared afterwards.
    ASSERT_TRUE(procesarHasta([&] { return !pendientes()->controlador().ocupado(); }));
    EXPECT_EQ(pendientes()->etiquetaError()->text(), "No hay cobros pendientes.");
    EXPECT_EQ(bo.registro("GET", "/pos/cobros-manuales").size(), 1u);
    EXPECT_EQ(bo.registro("GET", "/pos/cobros-manuales")[0].consulta, "turnoId=t-1");
    EXPECT_TRUE(bo.registro("GET", "/pos/turnos/t-1/pendientes").empty());

    // A 401 closes the dialog and signs the seller out through the funnel.
    bo.fallar("GET", "/pos/turnos/t-1/pendientes", Respuesta::error(401, "sesion_requerida"));
    pendientes()->botonActualizar()->click();
    ASSERT_TRUE(terminar(a));
    EXPECT_EQ(navegador->profundidad(), 0);
    EXPECT_EQ(salidas, 1);
}

TEST_F(AccionesPantalla, PendientesSinCuentasMuestranRaya) {
    bo.fallar("GET", "/pos/turnos/t-1/pendientes", Respuesta::error(500, "error_interno"), 5);
    abrirConAcciones();
    // The expected outcome is that no counts arrive, so there is no condition to wait for, just a
    // stretch of time.
    procesar(100ms);
    ASSERT_FALSE(c().pendientes());
    // With the route answering again, the dashes below come from the counts the screen lacks and
    // not from a new failure.
    bo.quitarFallos();
    auto a = accion("pendientes");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Pendientes del turno")));
    EXPECT_EQ(pendientes()->cifraCobros()->text(), "—");
    EXPECT_EQ(pendientes()->cifraFacturas()->text(), "—");
    cancelar();
    ASSERT_TRUE(terminar(a));
}

// The charges to check read their amounts whole, beside a long seller's
// name, at a counter's window and at a phone's: the rows wrap, never
// between "$" and its figures.
TEST_F(AccionesPantalla, CobrosPendientesLeenSusImportesEnteros) {
    cobrosBo->agregarCobro("otro-carrito", "t-1", 1234567, "María José Fernández de la Fuente");
    cobrosBo->agregarCobro("otro-cobro", "t-1", 1234567, "Bruno Soto Valenzuela");
    for (const TamanoPrueba& t : tamanosPrueba) {
        SCOPED_TRACE(t.nombre);
        raiz->resize(t.tamano);
        abrirConAcciones();
        auto a = accion("cobros");
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Cobros pendientes")));
        EXPECT_TRUE(dibujo::sinCortes(raiz.get()));
        cancelar();
        ASSERT_TRUE(terminar(a));
    }
}

// Tries both kinds of recovered charge: one from another cart registers its sale and leaves the
// open cart alone, while the cart's own finishes it and a new cart takes its place. In both,
// ultimaVenta becomes the id of the cart that was charged.
TEST_F(AccionesPantalla, CobrosDelCarritoActualYDeOtro) {
    abrirConAcciones();
    agregarFila(1);
    const QString actual = c().venta().id;
    const auto lineas = c().venta().lineas;
    cobrosBo->agregarCobro("otro-carrito", "t-1", 4990, "Bruno Soto");
    // Belongs to another shift. A list that ignored the shift would show two rows instead of one.
    cobrosBo->agregarCobro("otro-turno", "t-0", 1000, "Bruno Soto");

    auto a = accion("cobros");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Cobros pendientes")));
    QStringList etiquetas;
    for (auto* b : modal()->findChildren<QPushButton*>())
        if (b->isVisible() && b->text().contains(QStringLiteral(" · "))) etiquetas << b->text();
    EXPECT_EQ(etiquetas, QStringList{"Bruno Soto · $ 4.990 · por_verificar"}) << "only this shift's charges";
    ASSERT_EQ(etiquetas.size(), 1);
    for (auto* b : modal()->findChildren<QPushButton*>())
        if (b->text() == etiquetas[0]) b->click();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Verificar tarjeta · $ 4.990")));
    QTest::mouseClick(modal()->findChild<QWidget*>("opcion-aprobado"), Qt::LeftButton);
    girar();
    // Copes with a dialog that closes on the choice and with one that waits for its main button:
    // the button is pressed only if it is still on screen, and the null checks cover a modal
    // already gone.
    if (modal() && modal()->acciones() && modal()->acciones()->botonAccion()->isVisible()) principal();
    ASSERT_TRUE(terminar(a));
    const auto ventas = cobrosBo->ventas();
    ASSERT_TRUE(ventas.count("otro-carrito"));
    EXPECT_EQ(c().mensaje(), QStringLiteral("Venta V-%1 registrada.").arg(ventas.at("otro-carrito")["numero"].get<long long>()));
    EXPECT_EQ(c().venta().id, actual) << "the current cart is untouched";
    EXPECT_EQ(c().venta().lineas, lineas);
    EXPECT_EQ(c().ultimaVenta(), std::optional<QString>("otro-carrito"));

    // The current cart's own charge completes the cart.
    cobrosBo->agregarCobro(actual.toStdString(), "t-1", c().venta().total(), "Ana Pérez");
    auto b = accion("cobros");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Cobros pendientes")));
    for (auto* boton : modal()->findChildren<QPushButton*>())
        if (boton->isVisible() && boton->text().startsWith(QStringLiteral("Ana Pérez"))) boton->click();
    ASSERT_TRUE(procesarHasta([&] { return titulo().startsWith(QStringLiteral("Verificar tarjeta")); }));
    QTest::mouseClick(modal()->findChild<QWidget*>("opcion-aprobado"), Qt::LeftButton);
    girar();
    if (modal() && modal()->acciones() && modal()->acciones()->botonAccion()->isVisible()) principal();
    ASSERT_TRUE(terminar(b));
    EXPECT_TRUE(cobrosBo->ventas().count(actual.toStdString()));
    EXPECT_TRUE(c().venta().lineas.empty());
    EXPECT_NE(c().venta().id, actual);
    EXPECT_EQ(c().ultimaVenta(), std::optional<QString>(actual));
}

// In the query the space becomes "+", the slash %2F, the plus %2B and "é" its two UTF-8 bytes,
// %C3%A9. Sent raw, the plus would be read as a space and the id would name another shift.
TEST_F(AccionesPantalla, CobrosCodificaElTurno) {
    Json s = sesionPrueba();
    s["turno"]["id"] = "t 1/+é";
    abrirConAcciones(s);
    auto a = accion("cobros");
    ASSERT_TRUE(terminar(a));
    EXPECT_EQ(c().mensaje(), "No hay cobros pendientes.");
    ASSERT_EQ(bo.registro("GET", "/pos/cobros-manuales").size(), 1u);
    EXPECT_EQ(bo.registro("GET", "/pos/cobros-manuales")[0].consulta, "turnoId=t+1%2F%2B%C3%A9");
}

TEST_F(AccionesPantalla, AtajosDeVenta) {
    abrirConAcciones();
    ASSERT_TRUE(c().mostrarAtajos) << "the catalog header's help is wired";
    // The help is called directly on the controller and not through accion, so there is no task to
    // end; its closing is checked with esperarSinDialogo instead.
    c().mostrarAtajos();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Atajos de venta")));
    QStringList filas;
    for (auto* f : modal()->findChildren<QWidget*>("fila-atajo"))
        filas << f->findChild<QLabel*>("tecla-atajo")->text() + " " + f->findChild<QLabel*>("descripcion-atajo")->text();
    EXPECT_EQ(filas, (QStringList{"F2 Buscar o escanear", "Enter / F4 Cobrar o recuperar el cobro",
                                  "F5 Actualizar catálogo y favoritos", "F6 Suspender la venta",
                                  "F8 Ventas del turno", "F9 Pendientes del turno"}));
    EXPECT_EQ(modal()->findChild<QLabel*>("pie-atajos")->text(), QString::fromUtf8(textoPieAtajos));
    EXPECT_FALSE(modal()->acciones()->botonAccion()->isVisible()) << "only \"Cancelar\"";
    cancelar();
    EXPECT_TRUE(esperarSinDialogo());
}

TEST_F(AccionesPantalla, Capturas) {
    negocio->fijarPendientes(2, 5);
    abrirConAcciones();
    ASSERT_TRUE(procesarHasta([&] { return c().pendientes().has_value(); }));
    auto a = accion("pendientes");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Pendientes del turno")));
    EXPECT_TRUE(textosRecortados(*raiz).empty());
    capturar(QStringLiteral("pendientes-turno"));
    cancelar();
    ASSERT_TRUE(terminar(a));
    c().mostrarAtajos();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Atajos de venta")));
    EXPECT_TRUE(textosRecortados(*raiz).empty());
    capturar(QStringLiteral("atajos-venta"));
    cancelar();
    abrirConAcciones(sesionSalon());
    auto b = accion("atenciones-salon");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Atenciones del salón")));
    ASSERT_TRUE(salonListo());
    EXPECT_EQ(salon()->filas().size(), 3);
    capturar(QStringLiteral("atenciones-salon"));
    cancelar();
    ASSERT_TRUE(terminar(b));
}

// The dialog counts on pages of 25: an answer of 2,000 rows shows the first 25.
TEST_F(AccionesPantalla, SalonConRespuestaEnormeMuestraVeinticinco) {
    Json filas = Json::array();
    for (int i = 1; i <= 2000; ++i) filas.push_back(atencion(i));
    // `fallar` can put any answer in place of the route's. This one is a 200 that ignores paging
    // and brings every row at once, so the cut to 25 has to happen in the dialog.
    bo.fallar("GET", "/pos/belleza/atenciones", Respuesta::json(200, {{"filas", filas}, {"total", 2000}}));
    abrirConAcciones(sesionSalon());
    auto a = accion("atenciones-salon");
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Atenciones del salón")));
    ASSERT_TRUE(salonListo());
    girar();
    const auto mostradas = salon()->filas();
    ASSERT_EQ(mostradas.size(), 25);
    EXPECT_EQ(mostradas.front()->accessibleName(), QStringLiteral("Clienta 1"));
    EXPECT_EQ(mostradas.back()->accessibleName(), QStringLiteral("Clienta 25"));
    EXPECT_TRUE(salon()->botonSiguiente()->isEnabled());
    cancelar();
    ASSERT_TRUE(terminar(a));
}
