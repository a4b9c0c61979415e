/*
 * Gives each test a running sale screen over a scripted HTTPS back office. SetUp() registers the
 * catalog routes before the server starts, then builds the client and shows a window. abrir() puts
 * a screen in that window and swaps its charge and action hooks for recorders. Tests act through
 * operar() and read the outcome from those recorders, the server's request log or the in-memory
 * keychain. Route handlers run on server threads while the test runs on the Qt thread, so data
 * that both change needs _mutex.
 */
#include "entorno_turno.h"

namespace quindora::prueba {

// Both ids derive from n: filaTurno(4, ...) gives "pres-4" and "prod-4". The price is Json, so a
// row can carry it as text or as a number.
Json filaTurno(int n, const std::string& producto, const std::string& presentacion, Json precio,
               const std::string& codigo, bool modificadores) {
    const std::string id = std::to_string(n);
    return {{"id", "pres-" + id},     {"productoId", "prod-" + id}, {"producto", producto},
            {"presentacion", presentacion}, {"precio", std::move(precio)}, {"versionProducto", 1},
            {"codigo", codigo},       {"conModificadores", modificadores}};
}

const Json& catalogoTurno() {
    // Built once on the first call and read-only after that, so server threads and the test can
    // share it without a lock. Row 1 has its price as text, and rows 4 and 5 share a code, so
    // asking for "DOBLE" returns two rows.
    static const Json filas = Json::array({
        filaTurno(1, "Café americano", "Chico", "1990", "7800000000011", true),
        filaTurno(2, "Medialuna", "Unidad", 990, "7800000000028"),
        filaTurno(3, "Té negro", "Taza", 1590, "7800000000035"),
        filaTurno(4, "Agua", "500 ml", 1190, "DOBLE"),
        filaTurno(5, "Agua", "1 l", 1490, "DOBLE"),
        filaTurno(6, "Jugo", "Vaso", 2290, "A+1"),
    });
    return filas;
}

void EntornoTurno::SetUp() {
    temaPOS().instalar(*static_cast<QApplication*>(QCoreApplication::instance()));
    fijarEscalaTexto(1.0);
    bo.ruta("GET", "/pos/articulos", [this](const Peticion& p) {
        const auto codigo = p.parametro("codigo");
        if (codigo) {
            // This runs on a server thread: a test that edits rechazos401 while requests may
            // arrive must hold the same mutex.
            std::lock_guard bloqueo(_mutex);
            if (rechazos401.count(*codigo)) return Respuesta::error(401, "sesion_requerida");
        }
        const auto presentacion = p.parametro("presentacionId");
        Json filas = Json::array();
        for (const auto& f : catalogoTurno()) {
            if (codigo && f["codigo"] != *codigo) continue;
            if (presentacion && f["id"] != *presentacion) continue;
            filas.push_back(f);
        }
        // Counted before the cut, so an unfiltered list of 15 rows would report total 15 and carry
        // 12.
        const std::size_t total = filas.size();
        if (!codigo && !presentacion && filas.size() > 12) filas.erase(filas.begin() + 12, filas.end());
        return Respuesta::json(200, {{"total", total}, {"pagina", 0}, {"filas", filas}});
    });
    bo.ruta("GET", "/pos/favoritos", [](const Peticion&) { return Respuesta::json(200, {{"filas", Json::array()}}); });
    bo.ruta("GET", "/pos/modificadores/([^/]+)", [](const Peticion&) {
        Json opciones = Json::array({Json{{"id", "entera"}, {"nombre", "Entera"}, {"precio", 0}},
                                     Json{{"id", "avena"}, {"nombre", "Avena"}, {"precio", 500}}});
        return Respuesta::json(200, Json::array({Json{{"id", "g-leche"}, {"version", 1}, {"nombre", "Leche"},
                                                      {"tipo", "single"}, {"opciones", opciones}}}));
    });
    negocio.emplace(registrarRutasTurno(bo));
    bo.iniciar();
    almacen = std::make_shared<AlmacenMemoria>();
    api = std::make_unique<ApiCaja>(opcionesPrueba(bo, reloj, almacen, [](ObtenerCatalogo, FalloCatalogo) -> std::unique_ptr<ServicioCatalogo> {
            return std::make_unique<CatalogoApagado>();
        }));
    api->setOperador(QStringLiteral("v-ana"));
    raiz = std::make_unique<QWidget>();
    raiz->setObjectName(QStringLiteral("fondoPantalla"));
    auto* caja = new QVBoxLayout(raiz.get());
    caja->setContentsMargins(0, 0, 0, 0);
    navegador = new NavegadorPOS(raiz.get());
    raiz->resize(1024, 720);
    raiz->show();
    QApplication::setActiveWindow(raiz.get());
    (void)QTest::qWaitForWindowActive(raiz.get());
}

void EntornoTurno::TearDown() {
    // The screen goes before its window. The QPointer is null if no screen was opened, and
    // deleting null does nothing.
    delete pantalla.data();
    raiz.reset();
    fijarEscalaTexto(1.0);
}

Json EntornoTurno::sesionPrueba() {
    return {{"turno", {{"id", "t-1"}, {"apertura", 1}}},
            {"vendedorId", "v-ana"},
            {"vendedor", "Ana Pérez"},
            {"punto", "Caja 1 · Providencia"},
            {"autorizaCaja", true},
            {"gestionaTurno", true},
            {"gastronomia", false},
            {"belleza", false},
            {"medios", Json::array()}};
}

// A second call destroys the previous screen and flushes its pending events before building the
// next one over the same client. The readiness check is an EXPECT, so the screen is returned even
// when the wait runs out.
TurnoCaja& EntornoTurno::abrir(Json sesion, bool esperarListo) {
    delete pantalla.data();
    girar();
    ParametrosTurnoCaja p;
    p.api = api.get();
    p.sesion = std::move(sesion);
    p.alCerrarTurno = []() -> QCoro::Task<> { co_return; };
    p.salir = [this]() -> QCoro::Task<> {
        ++salidas;
        co_return;
    };
    p.abrirImpresoras = []() -> QCoro::Task<> { co_return; };
    pantalla = new TurnoCaja(std::move(p), almacenPantalla ? almacenPantalla : almacen, &reloj, raiz.get());
    raiz->layout()->addWidget(pantalla);
    pantalla->show();
    auto& c = pantalla->controlador();
    c.cobrar = [this]() -> QCoro::Task<> {
        ++cobros;
        co_return;
    };
    c.ejecutarAccion = [this](QString clave) -> QCoro::Task<> {
        acciones.push_back(clave);
        co_return;
    };
    if (esperarListo) EXPECT_TRUE(procesarHasta([&] { return c.listo() && !c.ocupado(); }));
    girar();
    return *pantalla;
}

void EntornoTurno::operar(AccionTurno accion, bool respetar) {
    esperar(c().operar(std::move(accion), respetar));
    girar();
}

// The index starts at 0 while ids start at 1: agregarFila(3) adds "pres-4". It must lie in 0 to 5.
// The row is captured by value, so the action does not depend on this local.
void EntornoTurno::agregarFila(int indice) {
    const Json fila = catalogoTurno()[std::size_t(indice)];
    operar([this, fila] { return c().agregar(fila); });
}

bool EntornoTurno::esperarLecturas() {
    const bool ok = procesarHasta([&] { return !c().procesando() && !c().ocupado(); });
    girar();
    return ok;
}

// Codes come in order of arrival with repeats kept, including those answered with 401, because the
// server logs a request before handling it.
std::vector<std::string> EntornoTurno::codigosPedidos() const {
    std::vector<std::string> r;
    for (const auto& p : bo.registro("GET", "/pos/articulos"))
        if (p.parametro("codigo")) r.push_back(*p.parametro("codigo"));
    return r;
}

Json EntornoTurno::carritoGuardado() const {
    // The key is made of the shift and seller ids in sesionPrueba(), and the lookup is in
    // `almacen`, not almacenPantalla. No entry gives a JSON null.
    const auto it = almacen->valores().find(QStringLiteral("venta/t-1/v-ana"));
    if (it == almacen->valores().end()) return nullptr;
    return Json::parse(it->second.toStdString());
}

void EntornoTurno::capturar(const QString& nombre) {
    girar();
    const QString carpeta = QCoreApplication::applicationDirPath() + QStringLiteral("/capturas");
    QDir().mkpath(carpeta);
    const QImage imagen = raiz->grab().toImage();
    const QString ruta = carpeta + QStringLiteral("/%1.png").arg(nombre);
    // A failed ASSERT leaves only this method; the calling test goes on, marked as failed.
    ASSERT_TRUE(imagen.save(ruta)) << ruta.toStdString();
}

}  // namespace quindora::prueba
