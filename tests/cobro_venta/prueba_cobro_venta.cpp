// Charging from the sale screen, exactly once: the sale screen over the
// system keychain (a Secret Service of its own per test) and the local test
// back office over TLS, with faults at the network boundary and restarts.
#include "apoyo_cobro.h"
#include "claves_anteriores.h"
#include "respuestas_ilegibles.h"
#include "cobro/cobro_asistente.h"
#include "cobro/factura.h"
#include "diario/operacion_pendiente.h"
#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"
#include "rutas_cobro.h"
#include "rutas_factura.h"
#include "rutas_turno.h"
#include "venta/panel_catalogo.h"
#include "turno/turno.h"
#include "turno/turno_cobro.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

const Json efectivo = medio("mp-efectivo", "Efectivo", true, false);
const Json debito = medio("mp-debito", "Débito", false, true);
const Json credito = medio("mp-credito", "Crédito", false, true);

Json fila(int n, Json precio) {
    const std::string id = std::to_string(n);
    return {{"id", "pres-" + id}, {"productoId", "prod-" + id}, {"producto", "Producto " + id},
            {"presentacion", "Unidad"}, {"precio", std::move(precio)}, {"versionProducto", 1},
            {"codigo", "78000000000" + id}, {"conModificadores", false}};
}
const Json& catalogo() {
    static const Json filas = Json::array({fila(1, 990), fila(2, "1590"), fila(3, 2290), fila(4, 4990)});
    return filas;
}

// What a scripted wizard did: the receiver it was offered, how often it ran.
struct AsistenteGuion {
    int veces = 0;
    std::optional<ReceptorFactura> receptorOfrecido;
    std::optional<ReceptorFactura> receptor;  // put on the next payment
    bool tarjeta = false;                     // the card machine takes part
};

QCoro::Task<std::optional<Json>> elegirGuion(std::shared_ptr<AsistenteGuion> g, QWidget* contexto, Venta venta,
                                             EnviarCobro enviar, std::optional<ReceptorFactura> receptorInicial) {
    ++g->veces;
    g->receptorOfrecido = receptorInicial;
    const auto total = venta.total();
    Json cobro = Json::object();
    if (g->receptor) cobro["receptorFactura"] = *g->receptor;
    cobro["manual"] = g->tarjeta;
    cobro["tarjeta"] = g->tarjeta ? total : 0;
    Json pago = {{"formaPagoId", g->tarjeta ? "mp-debito" : "mp-efectivo"}, {"importe", total}};
    if (!g->tarjeta) pago["recibido"] = total;
    cobro["pagos"] = Json::array({pago});
    if (!g->tarjeta) co_return std::optional<Json>(cobro);
    // As the wizard does with a card machine: it sends from its last step.
    QPointer<QWidget> ctx(contexto);
    PresentarVerificacion presentar = [ctx](ConstruirVerificacion construir) {
        return presentarEnDialogo(ctx, std::move(construir));
    };
    auto envio = enviar(std::move(cobro), std::move(presentar));
    std::optional<Json> r = co_await std::move(envio);
    co_return r;
}

class CobroVenta : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) << "las pruebas corren dentro de scripts/probar";
        temaPOS().instalar(*qApp);
        fijarEscalaTexto(1.0);
        bo.ruta("GET", "/pos/articulos", [](const Peticion&) {
            return Respuesta::json(200, {{"total", catalogo().size()}, {"pagina", 0}, {"filas", catalogo()}});
        });
        bo.ruta("GET", "/pos/favoritos", [](const Peticion&) { return Respuesta::json(200, {{"filas", Json::array()}}); });
        negocio.emplace(registrarRutasTurno(bo));
        cobros = rutasCobro(bo);
        facturas = rutasFactura(bo);
        bo.iniciar();
        api = std::make_unique<ApiCaja>(opcionesPrueba(bo, reloj, std::make_shared<AlmacenMemoria>()));
        api->setOperador(QStringLiteral("v-ana"));
        // A keychain service of its own: nothing leaks between tests.
        almacen = llaveroNuevo();
        ventana = std::make_unique<Ventana>();
        new QVBoxLayout(&ventana->raiz);
        ventana->raiz.layout()->setContentsMargins(0, 0, 0, 0);
    }

    void TearDown() override {
        if (ventana) ventana->navegador->cerrarTodo();
        delete pantalla.data();
        girar();
        if (pantalla.isNull())
            for (const auto& usado : llaveros) {
                esperar(usado->borrar(clave()));
                esperar(usado->borrar(clave() + QStringLiteral("/ultima")));
            }
    }

    std::shared_ptr<AlmacenSeguro> llaveroNuevo() {
        auto nuevo = std::make_shared<AlmacenLlavero>(QStringLiteral("Quindora Caja prueba ") + nuevoId());
        llaveros.push_back(nuevo);
        return nuevo;
    }

    // The sale screen's entries in the keychain, as they are now.
    std::map<QString, std::optional<QString>> copiarLlavero() {
        std::map<QString, std::optional<QString>> copia;
        for (const QString& k : {clave(), clave() + QStringLiteral("/ultima")}) copia[k] = esperar(almacen->leer(k));
        return copia;
    }

    // What a kill -9 leaves: the screen, its dialogs and its client are gone
    // without another step, and the next start finds only `copia`.
    void caerYVolver(const std::map<QString, std::optional<QString>>& copia, std::shared_ptr<AsistenteGuion> guion,
                     Json s) {
        delete pantalla.data();
        ventana->navegador->cerrarTodo();
        girar();
        api.reset();
        girar();
        // Ends the held answer: the back office wrote, the answer is lost.
        bo.detener();
        bo.iniciar();
        almacen = llaveroNuevo();
        for (const auto& [k, v] : copia)
            if (v) esperar(almacen->escribir(k, *v));
        api = std::make_unique<ApiCaja>(opcionesPrueba(bo, reloj, std::make_shared<AlmacenMemoria>()));
        api->setOperador(QStringLiteral("v-ana"));
        abrir(std::move(guion), std::move(s));
    }

    // Finishes what the pay button started as a seller would: confirms
    // "Aprobado" (or `decision`) in the card check, registers an approved
    // charge, waits for the terminal.
    bool atender(const QString& decision = QStringLiteral("opcion-aprobado")) {
        return procesarHasta(
            [&] {
                auto* m = marcoSuperior(*ventana->navegador);
                if (m && m->objectName() == QLatin1String("verificar-tarjeta") && m->isVisible()) {
                    auto* opcion = m->findChild<QWidget*>(decision);
                    if (opcion && opcion->isVisible())
                        QTest::mouseClick(opcion, Qt::LeftButton);
                    else if (!visibles<QLabel>(m, "aprobado-guardado").isEmpty())
                        QTest::mouseClick(m->acciones()->botonAccion(), Qt::LeftButton);
                }
                return !c().ocupado();
            },
            30s);
    }

    static Json sesion(std::vector<Json> medios = {efectivo}, bool terminal = false) {
        Json s = {{"turno", {{"id", "t-1"}, {"apertura", 1}}},
                  {"vendedorId", "v-ana"},
                  {"vendedor", "Ana Pérez"},
                  {"punto", "Caja 1"},
                  {"autorizaCaja", true},
                  {"gestionaTurno", true},
                  {"gastronomia", false},
                  {"belleza", false},
                  {"medios", Json::array()}};
        for (auto& m : medios) s["medios"].push_back(m);
        if (terminal) s["terminalPago"] = {{"proveedor", "tuu"}};
        return s;
    }
    static QString clave() { return QStringLiteral("venta/t-1/v-ana"); }

    // A new sale screen over the same keychain (a restart), ready. With a
    // script the wizard is the script; else the real one.
    ControladorTurnoCaja& abrir(std::shared_ptr<AsistenteGuion> guion = nullptr, Json s = sesion()) {
        delete pantalla.data();
        girar();
        ParametrosTurnoCaja p;
        p.api = api.get();
        p.sesion = std::move(s);
        p.alCerrarTurno = []() -> QCoro::Task<> { co_return; };
        p.salir = [this]() -> QCoro::Task<> {
            ++salidas;
            co_return;
        };
        p.abrirImpresoras = []() -> QCoro::Task<> { co_return; };
        pantalla = new TurnoCaja(std::move(p), almacen, &reloj, &ventana->raiz);
        ventana->raiz.layout()->addWidget(pantalla);
        pantalla->show();
        auto& ctl = pantalla->controlador();
        // Without a script the screen's own pay action (the real wizard) runs.
        if (guion) {
            ElegirCobro elegir = [guion](QWidget* ctx, Venta v, std::vector<MedioPago>, BuscarClientes, EnviarCobro enviar,
                             std::optional<ReceptorFactura> receptor, RevisarFactura, Reloj*) {
                return elegirGuion(guion, ctx, std::move(v), std::move(enviar), std::move(receptor));
            };
            instalarCobro(ctl, std::move(elegir));
        }
        // A start can fail on a connection the faults left behind: the
        // seller's "Reintentar" starts it again, as at the counter.
        for (int vez = 0;; ++vez) {
            EXPECT_TRUE(procesarHasta([&] { return !ctl.ocupado() && (ctl.listo() || !ctl.mensaje().isEmpty()); }, 60s));
            if (ctl.listo() || vez == 5) break;
            ++arranquesFallidos;
            QPushButton* reintentar = nullptr;
            for (auto* b : pantalla->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Reintentar") && b->isVisible()) reintentar = b;
            if (!reintentar) break;
            clic(reintentar);
        }
        EXPECT_TRUE(procesarHasta([&] { return ctl.listo() && !ctl.ocupado(); }));
        girar();
        return ctl;
    }
    ControladorTurnoCaja& c() { return pantalla->controlador(); }

    void agregar(int indice) {
        const Json f = catalogo()[std::size_t(indice)];
        esperar(c().operar([this, f] { return c().agregar(f); }));
        girar();
    }
    // A one-line sale over the in-memory keychain, whose faults the test sets.
    std::shared_ptr<AlmacenMemoria> ventaEnMemoria(const std::shared_ptr<AsistenteGuion>& guion) {
        auto memoria = std::make_shared<AlmacenMemoria>();
        almacen = memoria;
        abrir(guion);
        agregar(0);
        return memoria;
    }
    // Presses the pay button and waits until the funnel is free again.
    void cobrar() {
        c().iniciarCobro();
        girar();
    }
    bool libre() { return procesarHasta([&] { return !c().ocupado(); }, 20s); }

    std::optional<Json> guardado() {
        auto v = esperar(almacen->leer(clave()));
        if (!v) return std::nullopt;
        return Json::parse(v->toStdString());
    }
    std::vector<std::string> cuerposVentas() const {
        std::vector<std::string> r;
        for (const auto& p : bo.registro("POST", "/pos/ventas")) r.push_back(p.cuerpo);
        return r;
    }

    BackofficePrueba bo;
    std::optional<NegocioTurno> negocio;
    std::shared_ptr<CobrosPrueba> cobros;
    std::shared_ptr<FacturasPrueba> facturas;
    RelojPrueba reloj;
    std::unique_ptr<ApiCaja> api;
    std::vector<std::shared_ptr<AlmacenSeguro>> llaveros;
    std::shared_ptr<AlmacenSeguro> almacen;
    std::unique_ptr<Ventana> ventana;
    QPointer<TurnoCaja> pantalla;
    int salidas = 0;
    int arranquesFallidos = 0;
};

}  // namespace

TEST_F(CobroVenta, VentaEnEfectivoConElAsistente) {
    abrir();
    agregar(0);
    agregar(1);
    const QString id = c().venta().id;
    EXPECT_EQ(c().etiquetaCobrar(), "Cobrar");
    // The answer waits, so the keychain can be read while the POST is out.
    bo.retrasar("POST", "/pos/ventas", 600ms);
    cobrar();
    EXPECT_EQ(titulo(*ventana->navegador), "Cobrar $ 2.580");
    tecla(ventana->raiz, Qt::Key_Return);  // Efectivo
    girar();
    reloj.avanzar(500ms);  // the amount read: an Enter sooner decides nothing
    tecla(ventana->raiz, Qt::Key_Return);  // the whole total received
    ASSERT_TRUE(procesarHasta([&] { return !bo.registro("POST", "/pos/ventas").empty(); }));
    const auto enVuelo = guardado();
    ASSERT_TRUE(enVuelo);
    ASSERT_TRUE((*enVuelo)["captura"].is_object()) << "the capture is stored before the POST";
    EXPECT_EQ((*enVuelo)["captura"]["datos"].dump(), cuerposVentas().at(0)) << "the stored body is the sent body";
    const Json cuerpo = Json::parse(cuerposVentas().at(0));
    std::vector<std::string> claves;
    for (auto it = cuerpo.begin(); it != cuerpo.end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(claves, (std::vector<std::string>{"id", "turnoId", "pagos", "lineas"}));
    EXPECT_EQ(cuerpo["id"], id.toStdString());
    EXPECT_EQ(cuerpo["pagos"], Json::parse(R"([{"formaPagoId":"mp-efectivo","importe":2580,"recibido":2580}])"));
    EXPECT_EQ(c().etiquetaCobrar(), "Recuperar cobro");
    EXPECT_TRUE(c().bloqueada());

    ASSERT_TRUE(libre());
    const Json registrada = cobros->ventas().at(id.toStdString());
    const QString aviso = QStringLiteral("Venta V-%1 registrada.").arg(registrada["numero"].get<long long>());
    EXPECT_EQ(c().mensaje(), aviso);
    EXPECT_TRUE(c().venta().lineas.empty());
    EXPECT_NE(c().venta().id, id);
    EXPECT_FALSE(c().captura());
    EXPECT_EQ(c().ultimaVenta(), std::optional<QString>(id));
    EXPECT_EQ(esperar(almacen->leer(clave() + QStringLiteral("/ultima"))), std::optional<QString>(id));
    EXPECT_FALSE(guardado()) << "the cart entry is deleted";
    EXPECT_EQ(c().etiquetaCobrar(), "Cobrar");

    // The notice clears after 3 s, and at once with a new operation.
    reloj.avanzar(2999ms);
    girar();
    EXPECT_EQ(c().mensaje(), aviso);
    reloj.avanzar(1ms);
    girar();
    EXPECT_EQ(c().mensaje(), "");
    EXPECT_EQ(cobros->ventas().size(), 1u);
}

// The demo's path with a card machine: the screen's own wizard, the check
// inside it, one charge and one sale.
TEST_F(CobroVenta, VentaConTarjetaConElAsistente) {
    abrir(nullptr, sesion({efectivo, debito}));
    agregar(0);
    agregar(3);
    const std::string id = c().venta().id.toStdString();
    cobrar();
    EXPECT_EQ(titulo(*ventana->navegador), "Cobrar $ 5.980");
    clic(marcoSuperior(*ventana->navegador)->findChild<QWidget*>("opcion-mp-debito"));
    girar();
    EXPECT_EQ(subtitulo(*ventana->navegador), "Paso 1 de 2");
    tecla(ventana->raiz, Qt::Key_Return);
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Verificar tarjeta · $ 5.980"; }));
    EXPECT_EQ(subtitulo(*ventana->navegador), "Paso 2 de 2");
    EXPECT_TRUE(c().preparada());
    const auto enVerificacion = guardado();
    ASSERT_TRUE(enVerificacion);
    EXPECT_EQ((*enVerificacion)["captura"]["datos"].dump(), cobros->cobro(id)->cuerpo)
        << "the charge was sent with the stored body";
    // The lock closes every dialog while "/registrar" is out: the press still
    // owns the funnel until that answer is in and the cart has its next state.
    const std::string registrar = "/pos/cobros-manuales/" + id + "/registrar";
    bo.retrasar("POST", registrar, 400ms);
    clic(marcoSuperior(*ventana->navegador)->findChild<QWidget*>("opcion-aprobado"));
    ASSERT_TRUE(procesarHasta([&] { return !bo.registro("POST", registrar).empty(); }));
    ventana->navegador->cerrarTodo();
    girar();
    EXPECT_TRUE(c().ocupado()) << "no second press while the send is out";
    ASSERT_TRUE(libre());
    EXPECT_EQ(ventana->navegador->profundidad(), 0);
    EXPECT_EQ(cobros->ventas().size(), 1u);
    EXPECT_EQ(cobros->cobros(), 1u);
    EXPECT_EQ(cobros->cobro(id)->registro["estado"], "registrado");
    EXPECT_EQ(c().mensaje(), QStringLiteral("Venta V-%1 registrada.").arg(cobros->ventas().at(id)["numero"].get<long long>()));
    EXPECT_EQ(c().ultimaVenta(), std::optional<QString>(QString::fromStdString(id)));
    EXPECT_FALSE(guardado());
}

// The seller confirms "Cobrar" with Enter and presses it again before looking,
// then scans the next customer's first item with a scanner that sends no
// prefix: the card check, with "Aprobado" focused, decides nothing from
// either; a person's Enter 500 ms later approves it.
TEST_F(CobroVenta, NiUnEnterReflejoNiUnaLecturaApruebanLaTarjeta) {
    abrir(nullptr, sesion({efectivo, debito}));
    agregar(0);
    const std::string id = c().venta().id.toStdString();
    const auto lineas = c().venta().lineas;
    cobrar();
    clic(marcoSuperior(*ventana->navegador)->findChild<QWidget*>("opcion-mp-debito"));
    girar();
    tecla(ventana->raiz, Qt::Key_Return);
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador).startsWith("Verificar tarjeta"); }));
    ASSERT_TRUE(procesarHasta([&] {
        return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "opcion-aprobado";
    }));
    const std::string ruta = "/pos/cobros-manuales/" + id;
    // A press answers the check at once: the wizard then shows "Procesando cobro…".
    auto enCheque = [&] {
        auto* m = marcoSuperior(*ventana->navegador);
        return m && m->objectName() == "verificar-tarjeta";
    };
    tecla(ventana->raiz, Qt::Key_Return);
    girar();
    EXPECT_TRUE(enCheque()) << "the reflexive Enter answered the check";
    reloj.avanzar(600ms);
    for (QChar ch : QStringLiteral("7800000000035")) {
        QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        reloj.avanzar(3ms);
    }
    tecla(ventana->raiz, Qt::Key_Return);
    girar();
    EXPECT_TRUE(enCheque()) << "the scan answered the check";
    QWidget* aviso = pantalla->estado()->avisoDialogo();
    ASSERT_TRUE(aviso && aviso->isVisible());
    EXPECT_EQ(aviso->findChild<QLabel*>()->text(), QString::fromUtf8(textoLecturaBajoDialogo));
    EXPECT_EQ(c().venta().lineas, lineas) << "the scan was not sold either";
    reloj.avanzar(500ms);
    tecla(ventana->raiz, Qt::Key_Return);
    ASSERT_TRUE(libre());
    EXPECT_EQ(bo.registro("PUT", ruta).size(), 1u);
    EXPECT_EQ(cobros->cobro(id)->registro["estado"], "registrado");
    EXPECT_EQ(cobros->ventas().size(), 1u);
}

// A 2xx answer is a registered sale even when it lacks its number or id.
TEST_F(CobroVenta, VentaRegistradaSinNumeroNiId) {
    auto guion = std::make_shared<AsistenteGuion>();
    abrir(guion);
    agregar(1);
    cobrar();
    ASSERT_TRUE(libre());
    ASSERT_TRUE(c().ultimaVenta());
    const Json respuestas[] = {Json::object(), Json{{"id", ""}, {"numero", nullptr}}};
    for (const auto& respuesta : respuestas) {
        SCOPED_TRACE(respuesta.dump());
        agregar(2);
        bo.fallar("POST", "/pos/ventas", Respuesta::json(201, respuesta));
        cobrar();
        ASSERT_TRUE(libre());
        EXPECT_EQ(c().mensaje(), "Venta registrada.");
        EXPECT_FALSE(c().captura());
        EXPECT_TRUE(c().venta().lineas.empty());
        EXPECT_FALSE(c().ultimaVenta()) << "no receipt to show again";
        EXPECT_FALSE(esperar(almacen->leer(clave() + QStringLiteral("/ultima"))));
    }
    abrir(guion);
    EXPECT_FALSE(c().ultimaVenta());
}

// The keychain refuses to delete the cart after the sale was registered: the
// seller still sees the sale, and the next start resends the same body.
TEST_F(CobroVenta, BorradoFallidoTrasRegistrarNoEsUnFallo) {
    auto guion = std::make_shared<AsistenteGuion>();
    auto memoria = ventaEnMemoria(guion);
    const std::string id = c().venta().id.toStdString();
    memoria->fallarBorrados(1);
    cobrar();
    ASSERT_TRUE(libre());
    const long long numero = cobros->ventas().at(id)["numero"].get<long long>();
    EXPECT_EQ(c().mensaje(), QStringLiteral("Venta V-%1 registrada.").arg(numero));
    EXPECT_FALSE(c().captura());
    EXPECT_TRUE(c().venta().lineas.empty());
    EXPECT_NE(c().venta().id.toStdString(), id);
    ASSERT_TRUE(guardado());
    EXPECT_TRUE((*guardado())["captura"].is_object()) << "the keychain still holds the capture";

    abrir(guion);
    EXPECT_EQ(c().etiquetaCobrar(), "Recuperar cobro");
    cobrar();
    ASSERT_TRUE(libre());
    EXPECT_EQ(c().mensaje(), QStringLiteral("Venta V-%1 registrada.").arg(numero)) << "the same sale again";
    EXPECT_EQ(cobros->ventas().size(), 1u);
    EXPECT_EQ(guion->veces, 1);
    EXPECT_FALSE(guardado());
}

// The sale is registered and the keychain will not take the last sale's
// record: the seller sees the sale, the cart is free, and the record is
// written with the cart's next write.
TEST_F(CobroVenta, UltimaVentaQueNoSeGuardaNoEsUnFallo) {
    auto guion = std::make_shared<AsistenteGuion>();
    auto memoria = ventaEnMemoria(guion);
    const std::string id = c().venta().id.toStdString();
    bo.retrasar("POST", "/pos/ventas", 300ms);
    cobrar();
    ASSERT_TRUE(procesarHasta([&] { return !bo.registro("POST", "/pos/ventas").empty(); }));
    memoria->fallarEscrituras(1000);  // from the registration on, every write fails
    ASSERT_TRUE(libre());
    const long long numero = cobros->ventas().at(id)["numero"].get<long long>();
    EXPECT_EQ(c().mensaje(), QStringLiteral("Venta V-%1 registrada.").arg(numero));
    EXPECT_FALSE(c().captura());
    EXPECT_TRUE(c().venta().lineas.empty());
    EXPECT_EQ(c().etiquetaCobrar(), "Cobrar");
    const std::optional<QString> ultima = c().ultimaVenta();
    ASSERT_TRUE(ultima);
    EXPECT_TRUE(cobros->ventas().count(ultima->toStdString()));
    EXPECT_FALSE(guardado()) << "the cart went";
    EXPECT_FALSE(esperar(almacen->leer(clave() + QStringLiteral("/ultima"))));

    memoria->fallarEscrituras(0);
    agregar(1);
    EXPECT_EQ(esperar(almacen->leer(clave() + QStringLiteral("/ultima"))), ultima);
    EXPECT_EQ(cobros->ventas().size(), 1u);
}

// The sale screen goes away while the discard's keychain delete is out:
// nothing of it is touched, the capture waits under its id, and the next
// start can still discard it.
TEST_F(CobroVenta, DescarteConLaPantallaCerradaDuranteElBorradoQuedaParaLaProxima) {
    auto guion = std::make_shared<AsistenteGuion>();
    auto memoria = ventaEnMemoria(guion);
    const QString id = c().venta().id;
    bo.fallar("POST", "/pos/ventas", Respuesta::error(409, "operacion_distinta"), 10);
    cobrar();
    ASSERT_TRUE(libre());
    ASSERT_TRUE(esperar(almacen->leer(claveDistinta(clave()))));
    const auto antes = guardado();

    cobrar();
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Recuperar operación anterior"; }));
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonVolver());
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Descartar operación"; }));
    memoria->retenerBorrados(1);
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonAccion());
    ASSERT_TRUE(procesarHasta([&] { return memoria->borradosRetenidos() == 1; }));
    delete pantalla.data();
    ventana->navegador->cerrarTodo();
    girar();
    memoria->soltarBorrados();
    girar();
    EXPECT_EQ(guardado(), antes) << "nothing decided for a gone screen";

    abrir(guion);
    EXPECT_EQ(c().venta().id, id);
    EXPECT_EQ(c().etiquetaCobrar(), "Recuperar cobro");
    cobrar();  // unmarked now: resent once more, refused, marked
    ASSERT_TRUE(libre());
    ASSERT_TRUE(esperar(almacen->leer(claveDistinta(clave()))));
    cobrar();
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Recuperar operación anterior"; }));
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonVolver());
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Descartar operación"; }));
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonAccion());
    ASSERT_TRUE(libre());
    EXPECT_FALSE(c().captura());
    EXPECT_NE(c().venta().id, id);
    EXPECT_TRUE(cobros->ventas().empty());
}

TEST_F(CobroVenta, RespuestaPerdidaSeRecuperaTrasReiniciar) {
    auto guion = std::make_shared<AsistenteGuion>();
    abrir(guion);
    agregar(2);
    const QString id = c().venta().id;
    // Qt resends a request whose connection dropped before any answer: every
    // attempt is cut, so the answer is really lost (the sale was written).
    bo.fallar("POST", "/pos/ventas", Respuesta::corte(), 8);
    cobrar();
    ASSERT_TRUE(libre());
    bo.quitarFallos();
    EXPECT_EQ(c().mensaje(), QString::fromUtf8(textoConexionTurno));
    EXPECT_EQ(cobros->ventas().size(), 1u) << "the back office has it; the app does not know";
    ASSERT_TRUE(c().captura());
    const auto enviados = cuerposVentas();
    ASSERT_FALSE(enviados.empty());

    // A new screen over the same keychain: the capture is back, no wizard.
    abrir(guion);
    EXPECT_EQ(c().venta().id, id);
    ASSERT_TRUE(c().captura());
    EXPECT_EQ(c().etiquetaCobrar(), "Recuperar cobro");
    EXPECT_TRUE(c().bloqueada());
    cobrar();
    ASSERT_TRUE(libre());
    EXPECT_EQ(guion->veces, 1) << "the restored capture skips the wizard";
    const auto todos = cuerposVentas();
    ASSERT_GT(todos.size(), enviados.size());
    for (const auto& b : todos) EXPECT_EQ(b, enviados.front()) << "byte-identical resend";
    EXPECT_EQ(cobros->ventas().size(), 1u);
    EXPECT_EQ(c().ultimaVenta(), std::optional<QString>(id));
    EXPECT_TRUE(c().mensaje().startsWith("Venta V-")) << c().mensaje().toStdString();
    EXPECT_FALSE(c().captura());
}

TEST_F(CobroVenta, MatrizDeRechazos) {
    struct Caso {
        const char* nombre;
        Respuesta fallo;
        int veces;
        bool conserva;
        QString aviso;  // empty: none (back to the PIN screen)
    };
    const QString conexion = QString::fromUtf8(textoConexionTurno);
    Respuesta colgada = Respuesta::corte();
    colgada.retraso = 60s;  // written, the answer never comes
    const Caso casos[] = {
        {"tiempo agotado", colgada, 1, true, conexion},
        {"corte", Respuesta::corte(), 8, true, conexion},
        {"500", Respuesta::error(500, "error_interno"), 1, true, ErrorCaja("error_interno", 500).toString()},
        {"401", Respuesta::error(401, "sesion_requerida"), 1, true, QString()},
        {"429", Respuesta::error(429, "demasiadas_solicitudes"), 1, true,
         ErrorCaja("demasiadas_solicitudes", 429).toString()},
        {"409 operacion_distinta", Respuesta::error(409, "operacion_distinta"), 1, true,
         ErrorCaja("operacion_distinta", 409).toString()},
        {"422", Respuesta::error(422, "venta_invalida"), 1, false, ErrorCaja("venta_invalida", 422).toString()},
    };
    auto guion = std::make_shared<AsistenteGuion>();
    abrir(guion);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        esperar(c().operar([this] { return c().nueva(); }));
        agregar(0);
        agregar(3);
        const QString id = c().venta().id;
        const int salidasAntes = salidas;
        const std::size_t enviadas = cuerposVentas().size();
        bo.fallar("POST", "/pos/ventas", caso.fallo, caso.veces);
        cobrar();
        if (caso.fallo.retraso.count() > 0) {
            // Past the client's limits for opening a request and for its head.
            ASSERT_TRUE(procesarHasta([&] { return cuerposVentas().size() > enviadas; }));
            for (int paso = 0; paso < 8 && c().ocupado(); ++paso) {
                reloj.avanzar(6s);
                procesar(20ms);
            }
        }
        ASSERT_TRUE(libre());
        bo.quitarFallos();
        if (caso.fallo.retraso.count() > 0) {
            // Frees the held answer.
            bo.detener();
            bo.iniciar();
        }
        EXPECT_EQ(c().mensaje(), caso.aviso);
        EXPECT_EQ(salidas - salidasAntes, caso.fallo.status == 401 ? 1 : 0);
        EXPECT_EQ(c().venta().id, id);
        EXPECT_EQ(c().venta().lineas.size(), 2u) << "the lines always stay";
        EXPECT_EQ(bool(c().captura()), caso.conserva);
        const auto g = guardado();
        ASSERT_TRUE(g);
        EXPECT_EQ((*g)["captura"].is_object(), caso.conserva) << "the keychain agrees";
        EXPECT_EQ(c().etiquetaCobrar(), caso.conserva ? "Recuperar cobro" : "Cobrar");
        if (caso.conserva) {
            // The retry sends the same id and body and registers it once.
            cobrar();
            if (caso.fallo.status == 409) {
                // Marked: the recovery asks first and offers to discard.
                ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Recuperar operación anterior"; }));
                reloj.avanzar(500ms);  // read first: an Enter sooner decides nothing
                tecla(ventana->raiz, Qt::Key_Return);
            }
            ASSERT_TRUE(libre());
            EXPECT_TRUE(cobros->ventas().count(id.toStdString()));
            EXPECT_FALSE(c().captura());
            EXPECT_FALSE(esperar(almacen->leer(claveDistinta(clave())))) << "the mark goes with the capture";
        }
    }
    EXPECT_EQ(guion->veces, int(std::size(casos)));
}

TEST_F(CobroVenta, MaquinaCanceladaConservaLaVentaConOtroId) {
    auto guion = std::make_shared<AsistenteGuion>();
    guion->tarjeta = true;
    guion->receptor = Json{{"rut", "76.123.456-7"}, {"nombre", "Comercial Sur"}, {"giro", "Ventas"},
                           {"direccion", "Av. Uno 1"}, {"comuna", "Ñuñoa"}};
    abrir(guion, sesion({efectivo, debito}));
    agregar(0);
    agregar(2);
    const QString id = c().venta().id;
    const auto lineas = c().venta().lineas;
    cobrar();
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador).startsWith("Verificar tarjeta"); }));
    ASSERT_TRUE(cobros->cobro(id.toStdString()));
    EXPECT_TRUE(c().preparada()) << "the charge is registered";
    EXPECT_EQ(c().etiquetaCobrar(), "Revisar tarjeta");
    // A reflexive Escape decides nothing: the customer may have paid already.
    tecla(ventana->raiz, Qt::Key_Escape);
    ASSERT_TRUE(libre());
    EXPECT_EQ(c().venta().id, id);
    ASSERT_TRUE(c().captura());
    EXPECT_TRUE(c().preparada());
    EXPECT_EQ(c().etiquetaCobrar(), "Revisar tarjeta");
    const auto trasEscape = guardado();
    ASSERT_TRUE(trasEscape);
    EXPECT_TRUE((*trasEscape)["captura"].is_object());
    EXPECT_EQ((*trasEscape)["preparada"], true);
    EXPECT_EQ(cobros->cobro(id.toStdString())->registro["estado"], "por_verificar");
    EXPECT_TRUE(bo.registro("PUT", "/pos/cobros-manuales/" + id.toStdString()).empty());

    // The seller cancels at the machine and says so.
    cobrar();
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador).startsWith("Verificar tarjeta"); }));
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonCancelar());
    ASSERT_TRUE(libre());
    EXPECT_EQ(c().mensaje(), "Cobro cancelado. La venta se conserva.");
    EXPECT_NE(c().venta().id, id);
    EXPECT_EQ(c().venta().lineas, lineas);
    EXPECT_FALSE(c().captura());
    EXPECT_FALSE(c().preparada());
    EXPECT_EQ(c().receptorAnterior(), guion->receptor);
    const auto g = guardado();
    ASSERT_TRUE(g);
    EXPECT_EQ((*g)["id"], c().venta().id.toStdString());
    EXPECT_EQ((*g)["receptorAnterior"], *guion->receptor);
    EXPECT_TRUE(cobros->ventas().empty());

    // The next attempt offers the receiver again and carries the new id.
    guion->tarjeta = false;
    guion->receptor.reset();
    cobrar();
    ASSERT_TRUE(libre());
    EXPECT_EQ(guion->receptorOfrecido, std::optional<ReceptorFactura>((*g)["receptorAnterior"]));
    EXPECT_EQ(cobros->ventas().size(), 1u);
    EXPECT_FALSE(cobros->ventas().count(id.toStdString()));
}

// The card charge was created, its answer cannot be read: it is not created
// again; it waits among the charges to verify, and the seller is told so.
TEST_F(CobroVenta, CobroConTarjetaConRespuestaIlegibleQuedaPorVerificar) {
    auto guion = std::make_shared<AsistenteGuion>();
    guion->tarjeta = true;
    abrir(guion, sesion({efectivo, debito}));
    std::size_t cobrosAntes = 0;
    for (const auto& caso : respuestasIlegibles()) {
        if (caso.perdidaAntes) continue;
        SCOPED_TRACE(caso.nombre);
        bo.limpiarRegistro();
        agregar(0);
        const std::string id = c().venta().id.toStdString();
        responderIlegible(bo, *api, "/pos/cobros-manuales", caso);
        cobrar();
        ASSERT_TRUE(libre());
        bo.quitarFallos();
        EXPECT_EQ(ventana->navegador->profundidad(), 0);
        EXPECT_EQ(c().mensaje(), QStringLiteral("El cobro quedó en Pendientes → Cobros por verificar. "
                                                "No se pudo leer la respuesta del back office."));
        ASSERT_TRUE(cobros->cobro(id));
        EXPECT_EQ(cobros->cobros(), ++cobrosAntes);
        EXPECT_EQ(bo.registro("POST", "/pos/cobros-manuales").size(), 1u);
        EXPECT_FALSE(c().captura());
        EXPECT_TRUE(c().venta().lineas.empty());
        EXPECT_FALSE(esperar(almacen->leer(claveDistinta(clave()))));
        cookieGuardadaALaSiguiente(bo, *api, caso);
    }
}

// Once the card charge is prepared, the capture is that charge's: a
// definitive refusal of its resend does not drop it, or the customer's card
// payment would be left behind and the cart charged again.
TEST_F(CobroVenta, RechazoTrasPrepararLaTarjetaConservaLaCaptura) {
    auto guion = std::make_shared<AsistenteGuion>();
    guion->tarjeta = true;
    abrir(guion, sesion({efectivo, debito}));
    agregar(0);
    const QString id = c().venta().id;
    cobrar();
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador).startsWith("Verificar tarjeta"); }));
    tecla(ventana->raiz, Qt::Key_Escape);
    ASSERT_TRUE(libre());
    ASSERT_TRUE(c().preparada());

    bo.fallar("POST", "/pos/cobros-manuales", Respuesta::error(422, "cobro_invalido"));
    cobrar();
    ASSERT_TRUE(libre());
    bo.quitarFallos();
    EXPECT_EQ(c().mensaje(), ErrorCaja("cobro_invalido", 422).toString());
    ASSERT_TRUE(c().captura()) << "the prepared charge keeps its capture";
    EXPECT_TRUE(c().preparada());
    EXPECT_EQ(c().venta().id, id);
    EXPECT_EQ(c().etiquetaCobrar(), "Revisar tarjeta");
    const auto g = guardado();
    ASSERT_TRUE(g);
    EXPECT_TRUE((*g)["captura"].is_object());
    EXPECT_EQ((*g)["preparada"], true);
}

// The lock and the session expiry close every dialog. The card check closed
// that way, inside the wizard or in its own dialog, decides nothing: the
// charge is not voided (the customer may have paid), the capture stays
// prepared, the funnel is free and the button reads "Revisar tarjeta".
TEST_F(CobroVenta, VerificacionCerradaDesdeFueraNoDecideNada) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal integrada" : "máquina");
        cobros->proveedor(terminal ? std::optional<std::string>("tuu") : std::nullopt);
        abrir(nullptr, sesion({efectivo, debito}, terminal));
        agregar(0);
        const std::string id = c().venta().id.toStdString();
        const auto ventasAntes = cobros->ventas().size();
        const auto altasAntes = bo.registro("POST", "/pos/cobros-manuales").size();
        const QString verificacion = terminal ? QStringLiteral("Tuu · $ 990") : QStringLiteral("Verificar tarjeta · $ 990");
        const std::string consulta = "/pos/cobros-integrados/" + id + "/consultar";
        const std::string registrar = "/pos/cobros-manuales/" + id + "/registrar";
        auto sinDecision = [&](const char* donde) {
            SCOPED_TRACE(donde);
            ventana->navegador->cerrarTodo();
            ASSERT_TRUE(libre());
            EXPECT_EQ(ventana->navegador->profundidad(), 0);
            EXPECT_EQ(c().venta().id.toStdString(), id);
            ASSERT_TRUE(c().captura());
            EXPECT_TRUE(c().preparada());
            EXPECT_EQ(c().etiquetaCobrar(), "Revisar tarjeta");
            const auto g = guardado();
            ASSERT_TRUE(g);
            EXPECT_TRUE((*g)["captura"].is_object());
            EXPECT_EQ((*g)["preparada"], true);
            EXPECT_EQ(cobros->cobro(id)->registro["estado"], "por_verificar");
            EXPECT_TRUE(bo.registro("PUT", "/pos/cobros-manuales/" + id).empty()) << "no void";
            EXPECT_TRUE(bo.registro("POST", registrar).empty());
            EXPECT_EQ(cobros->ventas().size(), ventasAntes);
            // A terminal wait closed from outside polls no more.
            const auto consultas = bo.registro("POST", consulta).size();
            reloj.avanzar(10s);
            procesar(100ms);
            EXPECT_EQ(bo.registro("POST", consulta).size(), consultas);
        };

        // Inside the wizard.
        cobrar();
        clic(marcoSuperior(*ventana->navegador)->findChild<QWidget*>("opcion-mp-debito"));
        girar();
        tecla(ventana->raiz, Qt::Key_Return);
        ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == verificacion; }))
            << titulo(*ventana->navegador).toStdString();
        if (terminal) ASSERT_TRUE(procesarHasta([&] { return !bo.registro("POST", consulta).empty(); }));
        sinDecision("asistente");

        // In its own dialog, from "Revisar tarjeta".
        cobrar();
        ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == verificacion; }))
            << titulo(*ventana->navegador).toStdString();
        if (terminal) ASSERT_TRUE(procesarHasta([&] { return bo.registro("POST", consulta).size() >= 2; }));
        sinDecision("diálogo propio");

        // The seller takes it up again and the sale is registered once.
        if (terminal) cobros->guion(id, {CobrosPrueba::estado("aprobado")});
        cobrar();
        ASSERT_TRUE(atender());
        EXPECT_EQ(cobros->ventas().size(), ventasAntes + 1);
        EXPECT_TRUE(cobros->ventas().count(id));
        EXPECT_EQ(bo.registro("POST", registrar).size(), 1u);
        const auto altas = bo.registro("POST", "/pos/cobros-manuales");
        ASSERT_EQ(altas.size(), altasAntes + 3);
        for (auto i = altasAntes; i < altas.size(); ++i) EXPECT_EQ(altas[i].cuerpo, altas[altasAntes].cuerpo);
        EXPECT_FALSE(c().captura());
        EXPECT_FALSE(guardado());
    }
}

TEST_F(CobroVenta, TerminalIntegradaRegistraUnaVezYDejarPendiente) {
    cobros->proveedor("tuu");
    auto guion = std::make_shared<AsistenteGuion>();
    guion->tarjeta = true;
    abrir(guion, sesion({efectivo, debito, credito}, true));
    const auto medios = mediosParaCobrar(c().sesion());
    ASSERT_EQ(medios.size(), 2u);
    EXPECT_EQ(medios[0]["id"], "mp-efectivo");
    EXPECT_EQ(medios[1]["id"], "mp-debito");
    EXPECT_EQ(medios[1]["nombre"], "Tarjeta");

    agregar(1);
    const std::string id = c().venta().id.toStdString();
    cobros->guion(id, {CobrosPrueba::estado("por_verificar"), Respuesta::error(503, "no_disponible"),
                       CobrosPrueba::estado("aprobado")});
    cobrar();
    const std::string consulta = "/pos/cobros-integrados/" + id + "/consultar";
    // Each answer that leaves the charge open sets the next poll 3 s later on
    // the clock (the request's own limits are longer): move it only then.
    for (std::size_t n = 1; n <= 2; ++n) {
        ASSERT_TRUE(procesarHasta([&] {
            return bo.registro("POST", consulta).size() == n && reloj.proximo() == std::chrono::milliseconds(3000);
        })) << n;
        reloj.avanzar(3000ms);
    }
    ASSERT_TRUE(procesarHasta([&] { return bo.registro("POST", consulta).size() == 3; }));
    ASSERT_TRUE(libre());
    EXPECT_EQ(cobros->ventas().size(), 1u);
    EXPECT_EQ(bo.registro("POST", "/pos/cobros-manuales/" + id + "/registrar").size(), 1u);
    EXPECT_TRUE(c().mensaje().startsWith("Venta V-")) << c().mensaje().toStdString();
    EXPECT_EQ(c().ultimaVenta(), std::optional<QString>(QString::fromStdString(id)));
    EXPECT_FALSE(guardado());

    // "Dejar pendiente" while a slow poll is out registers nothing.
    agregar(3);
    const std::string lento = c().venta().id.toStdString();
    cobros->guion(lento, {CobrosPrueba::estado("aprobado")});
    bo.retener("POST", "/pos/cobros-integrados/" + lento + "/consultar");
    cobrar();
    ASSERT_TRUE(procesarHasta(
        [&] { return !bo.registro("POST", "/pos/cobros-integrados/" + lento + "/consultar").empty(); }));
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonAccion());
    ASSERT_TRUE(libre());
    EXPECT_EQ(c().mensaje(), QString::fromUtf8(textoCobroPendiente));
    // The late "aprobado" is in once its request leaves no limit on the clock.
    bo.soltar();
    ASSERT_TRUE(procesarHasta([&] { return reloj.pendientes() == 0; }));
    reloj.avanzar(10s);
    procesar(100ms);
    EXPECT_TRUE(bo.registro("POST", "/pos/cobros-manuales/" + lento + "/registrar").empty());
    EXPECT_EQ(cobros->ventas().size(), 1u);
    EXPECT_FALSE(guardado()) << "a pending charge clears the cart";
}

// The charging flow killed at each of its requests: the keychain is copied as
// the request reaches the back office (which then does its write), the screen
// and its client vanish with the answer, and a new screen starts over that
// copy. The seller finishes the sale; the back office must end with exactly
// one sale and, with a card, one charge. Then the definitive refusals that
// come after the charge exists: they keep the capture.
TEST_F(CobroVenta, PuntosDeCaidaDelCobro) {
    enum class Flujo { Efectivo, Maquina, Terminal };
    struct Punto {
        const char* nombre;
        Flujo flujo;
        const char* metodo;
        std::string ruta;       // "{id}": the sale's id
        const char* decision;   // the seller's choice in the card check before the request
        std::optional<Respuesta> rechazo;  // a refusal instead of a crash
        const char* boton;      // what the restarted screen offers
        bool descartada = false;  // the charge was refused: the cart comes back under a new id
        bool sinEscribir = false;  // killed before the back office took the request
    };
    const char* aprobado = "opcion-aprobado";
    const Punto puntos[] = {
        {"efectivo: POST ventas", Flujo::Efectivo, "POST", "/pos/ventas", aprobado, {}, "Recuperar cobro"},
        {"efectivo: POST ventas sin escribir", Flujo::Efectivo, "POST", "/pos/ventas", aprobado, {},
         "Recuperar cobro", false, true},
        {"máquina: POST del cobro", Flujo::Maquina, "POST", "/pos/cobros-manuales", aprobado, {}, "Revisar tarjeta"},
        {"máquina: PUT aprobado", Flujo::Maquina, "PUT", "/pos/cobros-manuales/{id}", aprobado, {}, "Revisar tarjeta"},
        {"máquina: POST registrar", Flujo::Maquina, "POST", "/pos/cobros-manuales/{id}/registrar", aprobado, {},
         "Revisar tarjeta"},
        {"máquina: PUT rechazado", Flujo::Maquina, "PUT", "/pos/cobros-manuales/{id}", "opcion-rechazado", {},
         "Revisar tarjeta", true},
        {"terminal: POST del cobro", Flujo::Terminal, "POST", "/pos/cobros-manuales", aprobado, {}, "Revisar tarjeta"},
        {"terminal: consulta", Flujo::Terminal, "POST", "/pos/cobros-integrados/{id}/consultar", aprobado, {},
         "Revisar tarjeta"},
        {"terminal: POST registrar", Flujo::Terminal, "POST", "/pos/cobros-manuales/{id}/registrar", aprobado, {},
         "Revisar tarjeta"},
        {"máquina: registrar rechazado 422", Flujo::Maquina, "POST", "/pos/cobros-manuales/{id}/registrar", aprobado,
         Respuesta::error(422, "venta_invalida"), "Revisar tarjeta"},
        {"máquina: PUT aprobado rechazado 409", Flujo::Maquina, "PUT", "/pos/cobros-manuales/{id}", aprobado,
         Respuesta::error(409, "estado_invalido"), "Revisar tarjeta"},
        {"terminal: registrar rechazado 422", Flujo::Terminal, "POST", "/pos/cobros-manuales/{id}/registrar", aprobado,
         Respuesta::error(422, "venta_invalida"), "Revisar tarjeta"},
    };
    const auto inicio = std::chrono::steady_clock::now();
    auto guion = std::make_shared<AsistenteGuion>();
    for (const auto& p : puntos) {
        SCOPED_TRACE(p.nombre);
        const bool tarjeta = p.flujo != Flujo::Efectivo;
        const bool terminal = p.flujo == Flujo::Terminal;
        cobros->proveedor(terminal ? std::optional<std::string>("tuu") : std::nullopt);
        const Json s = sesion({efectivo, debito}, terminal);
        guion->tarjeta = tarjeta;
        abrir(guion, s);
        agregar(1);
        agregar(3);
        const std::string id = c().venta().id.toStdString();
        // The lines as the body carries them (a stored line may order its keys otherwise).
        const auto lineasDe = [](const Venta& v) { return v.preparar(QStringLiteral("t-1"))["lineas"].dump(); };
        const auto lineas = lineasDe(c().venta());
        if (terminal) cobros->guion(id, {CobrosPrueba::estado("aprobado")});
        std::string ruta = p.ruta;
        if (auto i = ruta.find("{id}"); i != std::string::npos) ruta.replace(i, 4, id);
        const std::size_t ventasAntes = cobros->ventas().size();
        const std::size_t cobrosAntes = cobros->cobros();
        const std::size_t antes = bo.registro(p.metodo, ruta).size();

        Respuesta fallo = p.rechazo.value_or(Respuesta::corte());
        if (!p.rechazo) fallo.retraso = 60s;  // the handler runs; the answer waits until the kill
        if (p.sinEscribir)
            bo.retrasar(p.metodo, ruta, 60s);
        else
            bo.fallar(p.metodo, ruta, fallo);
        cobrar();
        if (p.rechazo) {
            ASSERT_TRUE(atender(QString::fromUtf8(p.decision)));
            bo.quitarFallos();
            EXPECT_EQ(c().mensaje(), ErrorCaja(miembro(Json::parse(fallo.cuerpo), "error").get<std::string>(),
                                               fallo.status)
                                         .toString());
            // A definitive refusal once the charge exists keeps the capture.
            ASSERT_TRUE(c().captura());
            EXPECT_TRUE(c().preparada());
            EXPECT_EQ(c().etiquetaCobrar(), p.boton);
            const auto g = guardado();
            ASSERT_TRUE(g);
            EXPECT_TRUE((*g)["captura"].is_object()) << "the keychain agrees";
            EXPECT_EQ((*g)["preparada"], true);
        } else {
            // The seller answers the card check until the request is out.
            ASSERT_TRUE(procesarHasta(
                [&] {
                    if (auto* m = marcoSuperior(*ventana->navegador);
                        m && m->objectName() == QLatin1String("verificar-tarjeta"))
                        if (auto* o = m->findChild<QWidget*>(QString::fromUtf8(p.decision)); o && o->isVisible())
                            QTest::mouseClick(o, Qt::LeftButton);
                    return bo.registro(p.metodo, ruta).size() > antes;
                },
                30s));
            EXPECT_TRUE(c().ocupado()) << "the answer is still out";
        }
        const auto copia = copiarLlavero();
        ASSERT_TRUE(copia.at(clave())) << "the cart is in the keychain";
        // The sale's body is stored as it goes out: the recovery sends these bytes.
        const std::string primero = bo.registro(p.metodo, ruta)[antes].cuerpo;
        if (p.flujo == Flujo::Efectivo)
            EXPECT_EQ(Json::parse(copia.at(clave())->toStdString())["captura"]["datos"], Json::parse(primero));
        caerYVolver(copia, guion, s);
        bo.quitarFallos();

        // The restarted screen offers the same capture, with the same id.
        EXPECT_EQ(c().venta().id.toStdString(), id);
        EXPECT_EQ(lineasDe(c().venta()), lineas);
        ASSERT_TRUE(c().captura());
        EXPECT_EQ(c().etiquetaCobrar(), p.boton);
        EXPECT_TRUE(c().bloqueada());
        guion->veces = 0;
        cobrar();
        ASSERT_TRUE(atender());
        EXPECT_EQ(guion->veces, 0) << "a restored capture skips the wizard";
        std::string registrada = id;
        if (p.descartada) {
            EXPECT_EQ(c().mensaje(), "Carrito disponible para volver a cobrar.");
            EXPECT_NE(c().venta().id.toStdString(), id);
            EXPECT_EQ(lineasDe(c().venta()), lineas) << "the lines stay";
            registrada = c().venta().id.toStdString();
            guion->tarjeta = false;  // paid in cash instead
            cobrar();
            ASSERT_TRUE(atender());
        }
        EXPECT_TRUE(c().mensaje().startsWith("Venta V-")) << c().mensaje().toStdString();
        EXPECT_FALSE(c().captura());
        EXPECT_TRUE(c().venta().lineas.empty());
        EXPECT_FALSE(guardado()) << "the cart is gone from the keychain";
        EXPECT_EQ(c().ultimaVenta(), std::optional<QString>(QString::fromStdString(registrada)));
        EXPECT_EQ(cobros->ventas().size() - ventasAntes, 1u) << "exactly one sale";
        EXPECT_TRUE(cobros->ventas().count(registrada));
        EXPECT_EQ(cobros->cobros() - cobrosAntes, tarjeta ? 1u : 0u) << "exactly one charge";
        if (p.flujo == Flujo::Efectivo) {
            const auto enviados = bo.registro(p.metodo, ruta);
            EXPECT_EQ(enviados.size() - antes, 2u) << "the first send and one recovery";
            for (std::size_t i = antes; i < enviados.size(); ++i) EXPECT_EQ(enviados[i].cuerpo, primero);
        }
        if (tarjeta) EXPECT_EQ(cobros->cobro(id)->registro["estado"], p.descartada ? "rechazado" : "registrado");
    }
    const auto segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    std::printf("%zu crash points in %.1f s\n", std::size(puntos), segundos);
}

// An invoice through the real wizard: pre-check, customer search, receiver;
// the back office keeps the receiver with the sale, the RUT normalised.
TEST_F(CobroVenta, FacturaConElAsistenteGuardaElReceptor) {
    abrir();
    agregar(0);
    const std::string id = c().venta().id.toStdString();
    cobrar();
    auto& nav = *ventana->navegador;
    auto estado = [&] { return ventana->raiz.findChild<internos::EstadoCobro*>(); };
    auto* factura = marcoSuperior(nav)->findChild<QWidget*>("opcion-factura");
    ASSERT_TRUE(factura);
    EXPECT_TRUE(factura->isEnabled()) << "the receiver steps are installed with the pay action";
    clic(factura);
    girar();
    tecla(ventana->raiz, Qt::Key_Return);
    ASSERT_TRUE(procesarHasta([&] { return estado() && estado()->paso() == "efectivo"; }));
    const auto revisiones = bo.registro("POST", "/pos/factura/revisar");
    ASSERT_EQ(revisiones.size(), 1u);
    const Json revision = Json::parse(revisiones[0].cuerpo);
    EXPECT_EQ(revision["turnoId"], "t-1");
    EXPECT_EQ(revision["lineas"], c().venta().preparar("t-1")["lineas"]);
    tecla(ventana->raiz, Qt::Key_Return);
    ASSERT_TRUE(procesarHasta([&] { return estado() && estado()->paso() == "cliente"; }));
    auto* campo = ventana->raiz.findChild<CampoEntradaPOS*>("campo-buscar-cliente");
    ASSERT_TRUE(campo);
    campo->editor()->setFocus();
    QTest::keyClicks(campo->editor(), "caf");
    QTest::sendKeyEvent(QTest::Click, campo->editor(), Qt::Key_unknown, QStringLiteral("é"), Qt::NoModifier);
    girar();
    EXPECT_EQ(textoDe(marcoSuperior(nav), "mensaje-busqueda"), "Buscando…");
    reloj.avanzar(250ms);
    ASSERT_TRUE(procesarHasta([&] { return !visibles<QPushButton>(marcoSuperior(nav), "fila-cliente").isEmpty(); }));
    const auto busquedas = bo.registro("GET", "/pos/clientes-factura");
    ASSERT_EQ(busquedas.size(), 1u) << "one query for the whole word";
    EXPECT_EQ(busquedas[0].consulta, "q=caf%C3%A9");
    clic(visibles<QPushButton>(marcoSuperior(nav), "fila-cliente").front());
    girar();
    ASSERT_EQ(estado()->paso(), "receptor");
    auto* rut = ventana->raiz.findChild<CampoEntradaPOS*>("factura-rut");
    ASSERT_TRUE(rut);
    EXPECT_EQ(rut->texto(), "77.123.456-9");
    clic(marcoSuperior(nav)->acciones()->botonAccion());
    ASSERT_TRUE(libre());
    ASSERT_TRUE(cobros->ventas().count(id));
    EXPECT_EQ(cobros->receptor(id).dump(),
              R"({"rut":"77123456-9","nombre":"Café Andino Ltda.","giro":"Cafetería",)"
              R"("direccion":"Irarrázaval 2100","comuna":"Ñuñoa"})");
    EXPECT_TRUE(c().venta().lineas.empty());
}

// The screen's customer search: debounced on the client's clock, numbered,
// and its text encoded as a form value.
TEST_F(CobroVenta, BusquedaDeClientesNumeradaYCodificada) {
    abrir();
    auto* cobro = c().findChild<CobroTurno*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(cobro);
    BuscarClientes buscar = [cobro](QString t) { return cobro->buscarClientes(std::move(t)); };
    EstadoBusqueda busqueda(buscar, &reloj);
    auto consultas = [&] {
        std::vector<std::string> r;
        for (const auto& p : bo.registro("GET", "/pos/clientes-factura")) r.push_back(p.consulta);
        return r;
    };
    busqueda.cambiar("a");
    EXPECT_EQ(busqueda.mensaje(), "") << "one character shows nothing and sends nothing";
    EXPECT_FALSE(busqueda.esperando());
    busqueda.cambiar("ab");
    EXPECT_EQ(busqueda.mensaje(), "Buscando…");
    reloj.avanzar(200ms);
    busqueda.cambiar("abc");
    reloj.avanzar(249ms);
    procesar(50ms);
    EXPECT_TRUE(consultas().empty());
    reloj.avanzar(1ms);
    ASSERT_TRUE(procesarHasta([&] { return busqueda.mensaje() != "Buscando…"; }));
    EXPECT_EQ(consultas(), std::vector<std::string>{"q=abc"});
    EXPECT_EQ(busqueda.mensaje(), "Sin coincidencias.");

    // A slow answer of an older search never replaces the latest one.
    bo.limpiarRegistro();
    bo.retener("GET", "/pos/clientes-factura");
    busqueda.cambiar("sur");
    reloj.avanzar(250ms);
    ASSERT_TRUE(procesarHasta([&] { return consultas().size() == 1u; }));  // the slow request is out
    busqueda.cambiar("aromos");
    reloj.avanzar(250ms);
    ASSERT_TRUE(procesarHasta([&] { return busqueda.resultados().size() == 1u; }));
    EXPECT_EQ(busqueda.resultados()[0]["nombre"], "Comercial Los Aromos SpA");
    // The stale answer is in once its request leaves no limit on the clock.
    bo.soltar();
    ASSERT_TRUE(procesarHasta([&] { return reloj.pendientes() == 0; }));
    ASSERT_EQ(busqueda.resultados().size(), 1u);
    EXPECT_EQ(busqueda.resultados()[0]["nombre"], "Comercial Los Aromos SpA") << "the stale answer was dropped";
    EXPECT_EQ(consultas(), (std::vector<std::string>{"q=sur", "q=aromos"}));

    // Encoding as one form value.
    for (const auto& [texto, consulta] : std::vector<std::pair<QString, std::string>>{
             {QStringLiteral("café con leche"), "q=caf%C3%A9+con+leche"}, {QStringLiteral("a+b"), "q=a%2Bb"}}) {
        bo.limpiarRegistro();
        busqueda.cambiar(texto);
        reloj.avanzar(250ms);
        ASSERT_TRUE(procesarHasta([&] { return busqueda.mensaje() != "Buscando…"; }));
        EXPECT_EQ(consultas(), std::vector<std::string>{consulta});
    }

    // A failed search says so; typing again recovers.
    bo.fallar("GET", "/pos/clientes-factura", Respuesta::error(500, "error_interno"));
    busqueda.cambiar("andino");
    reloj.avanzar(250ms);
    ASSERT_TRUE(procesarHasta([&] { return busqueda.mensaje() != "Buscando…"; }));
    EXPECT_EQ(busqueda.mensaje(), "No se pudo consultar el listado. Puedes ingresar los datos manualmente.");
}

// A resumed sale whose card charge is discarded continues under a new id:
// the suspended copy under the old id goes, or the paid goods could be
// resumed and charged a second time.
TEST_F(CobroVenta, CobroDescartadoBorraLaSuspendidaRetomada) {
    auto guion = std::make_shared<AsistenteGuion>();
    guion->tarjeta = true;
    abrir(guion, sesion({efectivo, debito}));
    agregar(0);
    agregar(2);
    const QString id = c().venta().id;
    negocio->guardarBorrador(id.toStdString(), c().venta().guardar("t-1"));
    esperar(c().carrito().setRetomada(true));
    cobrar();
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador).startsWith("Verificar tarjeta"); }));
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonCancelar());
    ASSERT_TRUE(libre());
    EXPECT_EQ(c().mensaje(), "Cobro cancelado. La venta se conserva.");
    EXPECT_NE(c().venta().id, id);
    EXPECT_FALSE(c().retomada());
    EXPECT_FALSE(negocio->hayBorrador(id.toStdString())) << "no suspended copy of the discarded attempt";
    EXPECT_EQ(bo.registro("DELETE", "/pos/borradores/" + id.toStdString()).size(), 1u);

    // A plain cart (not resumed) deletes nothing.
    esperar(c().operar([this] { return c().nueva(); }));
    agregar(1);
    bo.limpiarRegistro();
    cobrar();
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador).startsWith("Verificar tarjeta"); }));
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonCancelar());
    ASSERT_TRUE(libre());
    for (const auto& p : bo.registro()) EXPECT_NE(p.metodo, "DELETE") << p.ruta;
}

// A stored capture the back office refuses with "operacion_distinta" can
// never succeed as it is: the recovery says so and, after a confirmation
// that names the sale, the seller discards it and keeps the cart.
TEST_F(CobroVenta, CapturaConOperacionDistintaSePuedeDescartar) {
    auto guion = std::make_shared<AsistenteGuion>();
    abrir(guion);
    agregar(0);
    agregar(3);
    const QString id = c().venta().id;
    const QString marca = claveDistinta(clave());
    bo.fallar("POST", "/pos/ventas", Respuesta::error(409, "operacion_distinta"), 10);
    cobrar();
    ASSERT_TRUE(libre());
    EXPECT_EQ(c().mensaje(), ErrorCaja("operacion_distinta", 409).toString());
    ASSERT_TRUE(c().captura());
    EXPECT_TRUE(esperar(almacen->leer(marca))) << "the mark is in the keychain";

    // Recovering asks first; "Recuperar" resends the same bytes (refused again).
    cobrar();
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Recuperar operación anterior"; }));
    EXPECT_TRUE(textoDe(marcoSuperior(*ventana->navegador), "texto-pendiente").contains("Venta por $ 5.980"));
    reloj.avanzar(500ms);  // read first: an Enter sooner decides nothing
    tecla(ventana->raiz, Qt::Key_Return);
    ASSERT_TRUE(libre());
    const auto enviados = cuerposVentas();
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(enviados[0], enviados[1]);
    ASSERT_TRUE(c().captura());

    // A restart keeps the mark; cancelling the question sends nothing.
    caerYVolver(copiarLlavero(), guion, sesion());
    esperar(almacen->escribir(marca, QStringLiteral("1")));
    const auto lineas = c().venta().lineas;
    cobrar();
    ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Recuperar operación anterior"; }));
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonCancelar());
    ASSERT_TRUE(libre());
    EXPECT_EQ(cuerposVentas().size(), 2u);
    ASSERT_TRUE(c().captura());

    // "Cobrar", then "Descartar" in the recovery question: the discard's confirmation.
    const auto hastaConfirmarDescarte = [&] {
        cobrar();
        ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Recuperar operación anterior"; }));
        clic(marcoSuperior(*ventana->navegador)->acciones()->botonVolver());
        ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Descartar operación"; }));
    };

    // Discard declined at its confirmation: the capture, its id and its mark stay, nothing is sent.
    hastaConfirmarDescarte();
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonCancelar());
    ASSERT_TRUE(libre());
    ASSERT_TRUE(c().captura());
    EXPECT_EQ(c().venta().id, id);
    EXPECT_TRUE(esperar(almacen->leer(marca)));
    EXPECT_EQ(cuerposVentas().size(), 2u);

    // Discard, confirmed: the cart stays under a new sale id, the capture and its mark go.
    hastaConfirmarDescarte();
    EXPECT_TRUE(textoDe(marcoSuperior(*ventana->navegador), "texto-descartar").startsWith("Se descartará: Venta por $ 5.980."));
    clic(marcoSuperior(*ventana->navegador)->acciones()->botonAccion());
    ASSERT_TRUE(libre());
    EXPECT_FALSE(c().captura());
    EXPECT_NE(c().venta().id, id);
    EXPECT_EQ(c().venta().lineas, lineas);
    EXPECT_EQ(c().etiquetaCobrar(), "Cobrar");
    EXPECT_FALSE(esperar(almacen->leer(marca)));
    const auto g = guardado();
    ASSERT_TRUE(g);
    EXPECT_FALSE((*g).contains("captura") && (*g)["captura"].is_object());
    EXPECT_EQ(cuerposVentas().size(), 2u);

    // The next attempt is another sale and registers.
    bo.quitarFallos();
    cobrar();
    ASSERT_TRUE(libre());
    EXPECT_EQ(cobros->ventas().size(), 1u);
    EXPECT_TRUE(cobros->ventas().count(c().ultimaVenta().value_or(QString()).toStdString()));
}

// The back office booked the sale and answered what cannot be read: the
// sale is registered, once; the capture and its marks go, nothing is
// offered for discard and the cart is free for the next sale.
TEST_F(CobroVenta, VentaConRespuestaIlegibleQuedaRegistradaUnaVez) {
    auto guion = std::make_shared<AsistenteGuion>();
    abrir(guion);
    for (const auto& caso : respuestasIlegibles()) {
        SCOPED_TRACE(caso.nombre);
        const std::size_t antes = cobros->ventas().size();
        agregar(0);
        if (caso.perdidaAntes) {
            perderRespuestas(bo, "/pos/ventas");
            cobrar();
            ASSERT_TRUE(libre());
            ASSERT_TRUE(c().captura());
            responderIlegible(bo, *api, "/pos/ventas", caso);
            cobrar();
        } else {
            responderIlegible(bo, *api, "/pos/ventas", caso);
            cobrar();
        }
        ASSERT_TRUE(libre());
        bo.quitarFallos();
        EXPECT_EQ(ventana->navegador->profundidad(), 0) << "no question, no discard";
        EXPECT_EQ(cobros->ventas().size(), antes + 1);
        EXPECT_FALSE(c().captura());
        EXPECT_TRUE(c().venta().lineas.empty());
        EXPECT_FALSE(esperar(almacen->leer(claveDistinta(clave()))));
        // A 204 is an empty object: a sale without its number, as any such answer.
        const QString aviso = sinNadaQueLeer(caso)
                                  ? QStringLiteral("Venta registrada.")
                                  : QStringLiteral("Venta registrada. No se pudo leer la respuesta del back office.");
        EXPECT_EQ(c().mensaje(), aviso);
        cookieGuardadaALaSiguiente(bo, *api, caso);
    }
}

namespace {

// A mark left under the cart's key belongs to no sale of the cart: the
// previous cart set aside as unreadable (its marks with it), or a mark alone.
// The next sale whose answer is lost is resent as it is, never offered for
// discard: a seller who discarded and charged again would make two sales.
TEST_F(CobroVenta, MarcaQueQuedoEnLaClaveNoPasaALaVentaSiguiente) {
    struct Caso {
        const char* nombre;
        std::optional<QString> carrito;  // what the cart's key holds at start-up
    };
    const Caso casos[] = {{"carrito ilegible", QStringLiteral("{\"lineas\":")}, {"marca sola", std::nullopt}};
    auto guion = std::make_shared<AsistenteGuion>();
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        almacen = llaveroNuevo();
        if (caso.carrito) esperar(almacen->escribir(clave(), *caso.carrito));
        const QString retiro = clave() + QStringLiteral("/retiro");
        esperar(almacen->escribir(claveDistinta(clave()), QStringLiteral("1")));
        esperar(almacen->escribir(claveDistinta(retiro), QStringLiteral("1")));
        const std::size_t antes = cobros->ventas().size();
        abrir(guion);
        if (caso.carrito) {
            EXPECT_EQ(c().mensaje(), QString::fromUtf8(textoCarritoIlegible));
            EXPECT_EQ(esperar(almacen->leer(clave() + QStringLiteral("/ilegible"))), caso.carrito) << "kept aside";
            EXPECT_FALSE(esperar(almacen->leer(claveDistinta(clave())))) << "the set-aside cart's mark stayed";
            EXPECT_FALSE(esperar(almacen->leer(claveDistinta(retiro)))) << "its take-away's mark stayed";
        }
        agregar(1);
        perderRespuestas(bo, "/pos/ventas");
        cobrar();
        ASSERT_TRUE(libre());
        bo.quitarFallos();
        ASSERT_TRUE(c().captura());
        EXPECT_FALSE(esperar(almacen->leer(claveDistinta(clave())))) << "the new capture took the old mark";
        // The seller presses the button again and does what the register says.
        cobrar();
        ASSERT_TRUE(procesarHasta([&] { return !c().ocupado() || ventana->navegador->profundidad() > 0; }));
        if (ventana->navegador->profundidad() > 0) {
            ADD_FAILURE() << "offered for discard: " << titulo(*ventana->navegador).toStdString();
            clic(marcoSuperior(*ventana->navegador)->acciones()->botonVolver());
            ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Descartar operación"; }));
            clic(marcoSuperior(*ventana->navegador)->acciones()->botonAccion());
            ASSERT_TRUE(libre());
            cobrar();
        }
        ASSERT_TRUE(libre());
        EXPECT_TRUE(c().mensaje().startsWith("Venta V-")) << c().mensaje().toStdString();
        EXPECT_EQ(cobros->ventas().size(), antes + 1) << "one sale at the back office";
        EXPECT_FALSE(c().captura());
        esperar(almacen->borrar(clave() + QStringLiteral("/ilegible")));
    }
}

// A marked capture sent again keeps its mark while it stays (a lost answer:
// the next press still offers the discard), and loses it with the capture
// when it is refused for good, so the next sale is not offered for discard.
TEST_F(CobroVenta, CapturaMarcadaReenviadaConservaOPierdeSuMarcaConElla) {
    struct Caso {
        const char* nombre;
        Respuesta fallo;
        int veces;
        bool queda;  // the capture, and so its mark
    };
    const Caso casos[] = {{"respuesta perdida", Respuesta::corte(), 8, true},
                          {"422", Respuesta::error(422, "venta_invalida"), 1, false}};
    auto guion = std::make_shared<AsistenteGuion>();
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        almacen = llaveroNuevo();
        abrir(guion);
        agregar(0);
        bo.fallar("POST", "/pos/ventas", Respuesta::error(409, "operacion_distinta"));
        cobrar();
        ASSERT_TRUE(libre());
        ASSERT_TRUE(esperar(almacen->leer(claveDistinta(clave()))));
        bo.fallar("POST", "/pos/ventas", caso.fallo, caso.veces);
        cobrar();
        ASSERT_TRUE(procesarHasta([&] { return titulo(*ventana->navegador) == "Recuperar operación anterior"; }));
        reloj.avanzar(500ms);  // read first: an Enter sooner decides nothing
        tecla(ventana->raiz, Qt::Key_Return);  // "Recuperar": the same bytes again
        ASSERT_TRUE(libre());
        bo.quitarFallos();
        EXPECT_EQ(bool(c().captura()), caso.queda);
        EXPECT_EQ(bool(esperar(almacen->leer(claveDistinta(clave())))), caso.queda);
        esperar(almacen->borrar(claveDistinta(clave())));
    }
}

// After the update, a cart the previous version kept under the seller's id
// as it was comes back with its card capture pending, moved to the encoded
// key; the resend is the same charge and ends in one sale.
TEST_F(CobroVenta, CarritoGuardadoConLaClaveAnteriorVuelveConSuCobro) {
    auto guion = std::make_shared<AsistenteGuion>();
    guion->tarjeta = true;
    for (const auto& vendedor : idsVendedor()) {
        SCOPED_TRACE(vendedor.id);
        const Json s = conVendedor(sesion({efectivo, debito}), vendedor);
        const QString nueva = QStringLiteral("venta/t-1/") + vendedor.codificado();
        const QString anterior = QStringLiteral("venta/t-1/") + vendedor.plano();
        almacen = llaveroNuevo();
        abrir(guion, s);
        EXPECT_EQ(c().clave(), nueva);
        agregar(0);
        const QString id = c().venta().id;
        perderRespuestas(bo, "/pos/cobros-manuales");
        cobrar();
        ASSERT_TRUE(libre());
        bo.quitarFallos();
        ASSERT_TRUE(c().captura());
        const auto carrito = esperar(almacen->leer(nueva));
        ASSERT_TRUE(carrito);
        // The same cart as the previous version stored it.
        delete pantalla.data();
        girar();
        esperar(almacen->borrar(nueva));
        esperar(almacen->escribir(anterior, *carrito));
        esperar(almacen->escribir(anterior + QStringLiteral("/ultima"), QStringLiteral("venta-anterior")));
        // A take-away kept in the same cart had its own mark: it moves too.
        const QString retiroAnterior = claveDistinta(anterior + QStringLiteral("/retiro"));
        const QString retiroNuevo = claveDistinta(nueva + QStringLiteral("/retiro"));
        esperar(almacen->escribir(retiroAnterior, QStringLiteral("1")));

        abrir(guion, s);
        ASSERT_TRUE(c().captura());
        EXPECT_EQ(c().venta().id, id);
        EXPECT_EQ(c().etiquetaCobrar(), "Revisar tarjeta");
        EXPECT_EQ(c().ultimaVenta(), std::optional<QString>(QStringLiteral("venta-anterior")));
        EXPECT_EQ(esperar(almacen->leer(nueva)), carrito);
        EXPECT_EQ(esperar(almacen->leer(retiroNuevo)), std::optional<QString>(QStringLiteral("1")));
        if (vendedor.cambia()) {
            EXPECT_FALSE(esperar(almacen->leer(anterior)));
            EXPECT_FALSE(esperar(almacen->leer(anterior + QStringLiteral("/ultima"))));
            EXPECT_FALSE(esperar(almacen->leer(retiroAnterior)));
        }
        esperar(almacen->borrar(retiroNuevo));
        const std::size_t antes = cobros->ventas().size();
        cobrar();
        ASSERT_TRUE(atender());
        EXPECT_EQ(cobros->ventas().size(), antes + 1);
        EXPECT_TRUE(cobros->ventas().count(id.toStdString()));
        EXPECT_FALSE(c().captura());
        EXPECT_FALSE(esperar(almacen->leer(nueva)));
        delete pantalla.data();
        girar();
        esperar(almacen->borrar(nueva + QStringLiteral("/ultima")));
    }
}

// An older build wrote the plain key after this one wrote the encoded one:
// the sale screen opens the encoded cart, and the move leaves the plain cart
// and its take-away's mark as they are (neither overwritten nor given to the
// encoded cart). Once the encoded cart's sale is charged, the next start
// brings the plain cart back, with its mark.
TEST_F(CobroVenta, CarritosDistintosEnAmbasClavesNoSePisan) {
    auto guion = std::make_shared<AsistenteGuion>();
    for (const auto& vendedor : idsVendedor()) {
        if (!vendedor.cambia()) continue;
        SCOPED_TRACE(vendedor.id);
        const Json s = conVendedor(sesion(), vendedor);
        const QString nueva = QStringLiteral("venta/t-1/") + vendedor.codificado();
        const QString anterior = QStringLiteral("venta/t-1/") + vendedor.plano();
        const QString marcaNueva = claveDistinta(nueva + QStringLiteral("/retiro"));
        const QString marcaAnterior = claveDistinta(anterior + QStringLiteral("/retiro"));
        const std::optional<QString> marca(QStringLiteral("1"));
        almacen = llaveroNuevo();
        abrir(guion, s);
        agregar(0);
        const QString id = c().venta().id;
        const auto carrito = esperar(almacen->leer(nueva));
        ASSERT_TRUE(carrito);
        Json otro = Json::parse(carrito->toStdString());
        otro["id"] = "venta-anterior";
        const std::optional<QString> previo(QString::fromStdString(otro.dump()));
        delete pantalla.data();
        girar();
        esperar(almacen->escribir(anterior, *previo));
        esperar(almacen->escribir(marcaAnterior, *marca));

        abrir(guion, s);
        EXPECT_EQ(c().venta().id, id);
        EXPECT_EQ(esperar(almacen->leer(nueva)), carrito);
        EXPECT_EQ(esperar(almacen->leer(anterior)), previo) << "the plain cart was lost";
        EXPECT_EQ(esperar(almacen->leer(marcaAnterior)), marca);
        EXPECT_FALSE(esperar(almacen->leer(marcaNueva))) << "the plain cart's mark went to the encoded one";
        cobrar();
        ASSERT_TRUE(libre());
        EXPECT_TRUE(c().mensaje().startsWith("Venta V-")) << c().mensaje().toStdString();

        abrir(guion, s);
        EXPECT_EQ(c().venta().id, QStringLiteral("venta-anterior"));
        EXPECT_EQ(esperar(almacen->leer(nueva)), previo);
        EXPECT_EQ(esperar(almacen->leer(marcaNueva)), marca);
        EXPECT_FALSE(esperar(almacen->leer(anterior)));
        EXPECT_FALSE(esperar(almacen->leer(marcaAnterior)));
        delete pantalla.data();
        girar();
        for (const QString& k : {nueva, marcaNueva, nueva + QStringLiteral("/ultima")}) esperar(almacen->borrar(k));
    }
}

}  // namespace
