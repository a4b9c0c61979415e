// The catalog synchronisation through ApiCaja against the local test back
// office: real TLS, real SQLite files in a temporary folder, live
// notification streams, and a manual clock for every retry, reconnect and
// silence limit.
#include "apoyo_qt.h"
#include "red/api.h"
#include "catalogo/catalogo_sqlite.h"
#include "nucleo/errores.h"
#include "catalogo/lector_avisos.h"
#include "catalogo/paquete_catalogo.h"
#include "catalogo/sincronizacion_catalogo.h"
#include "carpeta_temporal.h"
#include "paquete_prueba.h"
#include "rutas_catalogo.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;
using pruebas::articulo;
using pruebas::CarpetaTemporal;
using pruebas::producto;

namespace {


// Holds package applies on the worker thread until the test lets them through.
class Puerta {
public:
    // Applies that reach pasar() from now on wait there. One that has already passed is not held
    // back, so a test closes the gate before it starts the update it wants to catch.
    void cerrar() {
        std::lock_guard b(_m);
        _cerrada = true;
    }
    // The flag changes under the lock and the notice goes out after it is released, so a woken
    // thread does not block on the mutex at once. Opening an open gate does no harm, and TearDown
    // relies on that.
    void abrir() {
        {
            std::lock_guard b(_m);
            _cerrada = false;
        }
        _cv.notify_all();
    }
    // The entry is counted before the wait, so entradas() already shows an apply that is being
    // held. That is how a test knows the worker has arrived and the catalog file is still
    // untouched.
    void pasar() {
        std::unique_lock b(_m);
        ++_entradas;
        _cv.wait(b, [&] { return !_cerrada; });
    }
    // Counterpart of pasar(): it brings _salidas up towards _entradas and wakes esperarSalidas(),
    // which waits on the same condition variable.
    void salir() {
        {
            std::lock_guard b(_m);
            ++_salidas;
        }
        _cv.notify_all();
    }
    int entradas() const {
        std::lock_guard b(_m);
        return _entradas;
    }
    // True at once when no apply ever entered (0 == 0). Otherwise it waits for the applies in
    // progress, for at most 20 s of real time, and returns false if one is still inside.
    bool esperarSalidas() {
        std::unique_lock b(_m);
        return _cv.wait_for(b, 20s, [&] { return _salidas == _entradas; });
    }

private:
    // Mutable because entradas() is const and still has to lock: the worker thread changes the
    // counters while the test thread reads them.
    mutable std::mutex _m;
    // Shared by two different conditions, the open gate and the matching counters, so both
    // notifiers use notify_all and both waits test their own predicate.
    std::condition_variable _cv;
    bool _cerrada = false;
    int _entradas = 0;
    int _salidas = 0;
};

// Fixes the fields the tests do not vary, so two articles differ just in ids, name, presentation
// and code.
Json art(const std::string& id, const std::string& productoId, const std::string& nombre,
         const std::string& presentacion, const std::string& codigo) {
    return articulo({id, productoId, nombre, presentacion, "1800", 1, true, codigo, std::nullopt});
}

// The names are chosen for the search test: one accent in lower case, one in capitals, an initial
// Ñ and a short word with an accent. Only p-cafe carries modifier groups.
Json productosBase() {
    return Json::array({
        producto("p-cafe", {art("a-cafe", "p-cafe", "Café", "Taza", "7801")}, pruebas::gruposEjemplo("p-cafe")),
        producto("p-grano", {art("a-grano", "p-grano", "CAFÉ EN GRANO", "1 kg", "7802")}),
        producto("p-noquis", {art("a-noquis", "p-noquis", "Ñoquis", "500 g", "7803")}),
        producto("p-te", {art("a-te", "p-te", "Té verde", "Unidad", "7804")}),
    });
}

// Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
// the contents. A page without "filas" throws from at().
std::vector<std::string> ids(const Json& pagina) {
    std::vector<std::string> r;
    for (const auto& f : pagina.at("filas")) r.push_back(f.at("id").get<std::string>());
    return r;
}

// Rethrows the stored exception to recover its type. If it is not an E, the result is "<otro
// tipo>", so a comparison with the expected message fails for a wrong type as well as for a wrong
// text.
template <typename E>
QString mensajeDe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const E& error) {
        // ErrorCaja gives its code as a std::string through error(), while the other types used
        // here give a QString through mensaje(). The branch must be constexpr, because the
        // discarded one would not compile for that type.
        if constexpr (std::is_same_v<E, ErrorCaja>)
            return QString::fromStdString(error.error());
        else
            return error.mensaje();
    } catch (...) {
    }
    return QStringLiteral("<otro tipo>");
}

class Sincronizacion : public ::testing::Test {
protected:
    // Content, routes and live channels are set up before the back office starts, and the device
    // cookie is stored before the client starts, so the client's first request already finds
    // everything in place.
    void SetUp() override {
        catalogo = CatalogoPrueba::instalar(bo);
        catalogo->publicar(40, productosBase());
        // "no-existe" has no article in the published products. The tests expect favourites to
        // come back as a-te, a-cafe: the stored order, without the unknown id.
        catalogo->favoritos(Json::array({"a-te", "a-cafe", "no-existe"}), 1);
        bo.ruta("POST", "/pos/ingresar", [](const Peticion&) {
            return Respuesta::json(200, {{"ok", true}}).conCookie("__Host-quindora-operador", "op-1");
        });
        canalCatalogo = bo.canal(CatalogoPrueba::rutaAvisos(catalogo->canal()));
        canalPunto = bo.canal(CatalogoPrueba::rutaAvisos(catalogo->canalPunto()));
        bo.iniciar();

        auto almacen = std::make_shared<AlmacenMemoria>();
        esperar(almacen->escribir(QStringLiteral("__Host-quindora-equipo"), QStringLiteral("equipo-abc")));
        // ApiCaja builds its catalog service through this callback, which lets the fixture put in
        // its own clock, folder, suffixes and gated apply while requests still take the client's
        // normal path.
        api = std::make_unique<ApiCaja>(opcionesPrueba(bo, reloj, almacen, [this](ObtenerCatalogo obtener, FalloCatalogo alFallar) { return crear(obtener, alFallar); }));
        api->setAlVencer([this] { ++vencimientos; });
        esperar(api->iniciar());
        // The cast is valid because crear() returns a SincronizacionCatalogo. It gives the tests
        // actualizar(), iniciar() and the state queries directly.
        sinc = static_cast<SincronizacionCatalogo*>(&api->catalogo());
    }

    // The order matters. Closing first stops new work, opening the gate frees an apply that a
    // failed test left waiting, and the exits are awaited because that apply still uses the gate
    // and the fixture. Only then is the client destroyed. api is null if SetUp stopped early.
    void TearDown() override {
        if (api) api->cerrar();
        puerta.abrir();
        EXPECT_TRUE(puerta.esperarSalidas());
        procesar(20ms);
        api.reset();
    }

    std::unique_ptr<ServicioCatalogo> crear(ObtenerCatalogo obtener, FalloCatalogo alFallar) {
        // Records the error before passing it on, so a test sees it in fallos even when the
        // client's own handler goes on to change the session.
        FalloCatalogo anotar = [this, alFallar](std::exception_ptr e) {
            fallos.push_back(e);
            alFallar(e);
        };
        OpcionesSincronizacion opciones{
            .carpeta = carpeta.ruta(),
            .reloj = &reloj,
            .sufijosAvisos = sufijos,
            .autoridadesExtra = autoridadDe(bo),
            .aplicar =
                [this](const std::filesystem::path& ruta, const Json& estado, std::int64_t desde, std::string_view paquete) {
                    // The wait comes before the file is touched: while the gate is closed, the
                    // catalog on disk is still the previous one.
                    puerta.pasar();
                    // The exit is counted in a destructor so that it also happens when
                    // aplicarCatalogo throws, as it does for a damaged package. Otherwise the
                    // counters would never match and TearDown would wait its full 20 s.
                    struct Salida {
                        Puerta& p;
                        ~Salida() { p.salir(); }
                    } salida{puerta};
                    aplicarCatalogo(ruta, estado, desde, paquete);
                },
        };
        auto servicio = std::make_unique<SincronizacionCatalogo>(std::move(obtener), std::move(anotar), opciones);
        QObject::connect(servicio.get(), &ServicioCatalogo::cambio, [this] { ++cambios; });
        return servicio;
    }

    // The login response sets the operator cookie, and setOperador then tells the client who is
    // working. Opening the catalog comes after both.
    void ingresar() {
        esperar(api->datos(QStringLiteral("ingresar"), QStringLiteral("POST"), Json::object()));
        api->setOperador(QStringLiteral("v1"));
    }

    // Logs in, opens the catalog and waits until both live channels listen.
    void abrir() {
        ingresar();
        esperar(api->abrirCatalogo());
        ASSERT_TRUE(escuchando());
    }

    // Both channels connected and read by the client: a value above every
    // revision makes each stream run one update, after which only the two
    // silence limits (90 s) and the renewal (60 s or more) are pending on the
    // clock, so moving it cannot time out a request still in flight. Three
    // timers alone are not that: a stream awaiting its update has no silence
    // limit, and the update's request limit (20 s at most) takes its place.
    bool escuchando() {
        // Both listeners must be there before anything is emitted, since the wait below counts on
        // each channel delivering its event.
        if (!procesarHasta([&] { return canalCatalogo->oyentes() == 1 && canalPunto->oyentes() == 1; })) return false;
        // Taken before the two events, so the wait for two more state requests, one per channel,
        // is not met by the updates that opening the catalog already made.
        const auto antes = estados();
        // The back office does not really hold this revision: the update asks for the state, finds
        // what it has and goes on. The tests publish at most revision 45, so this value counts as
        // new in all of them.
        canalCatalogo->emitir("put", "/", 1'000'000'000);
        canalPunto->emitir("put", "/", 1'000'000'000);
        return procesarHasta([&] {
            return estados() >= antes + 2 && reloj.pendientes() == 3 && reloj.proximo() >= std::chrono::seconds(60);
        });
    }

    // Counts the GET requests the back office received on a path. A count that stays at zero is
    // how the tests show that an answer came from the local catalog.
    std::size_t pedidos(const std::string& ruta) const { return bo.registro("GET", ruta).size(); }
    std::size_t estados() const { return pedidos("/pos/catalogo"); }
    // The query tells what kind of package was requested: "desde=40&hasta=45" is a step between
    // revisions, "desde=0" a full one, and "comprobar=1" a full one that the back office checks.
    std::vector<std::string> consultasPaquete() const {
        std::vector<std::string> r;
        for (const auto& p : bo.registro("GET", "/pos/catalogo/paquete")) r.push_back(p.consulta);
        return r;
    }

    // Asks through ApiCaja as the rest of the program does, so it also tests the choice between
    // local catalog and network.
    Json local(const QString& ruta) { return esperar(api->datos(ruta)); }

    // Moves the clock in small steps so network work between timers can run.
    void avanzar(std::chrono::milliseconds lapso) {
        reloj.avanzar(lapso);
        procesar(30ms);
    }

    CarpetaTemporal carpeta{"sincronizacion"};
    BackofficePrueba bo;
    std::shared_ptr<CatalogoPrueba> catalogo;
    std::shared_ptr<CanalNotificaciones> canalCatalogo;
    std::shared_ptr<CanalNotificaciones> canalPunto;
    RelojPrueba reloj;
    Puerta puerta;
    // The first suffix lets the local back office's own address pass the origin check. The second
    // gives the look-alike hosts something to resemble.
    QStringList sufijos{QStringLiteral("127.0.0.1"), QStringLiteral("firebaseio.com")};
    // Declared after the folder, back office, clock and gate it uses. Members are destroyed in
    // reverse order, so these would outlive it even without the reset in TearDown.
    std::unique_ptr<ApiCaja> api;
    // Not owned: it points into api and is valid until api is reset.
    SincronizacionCatalogo* sinc = nullptr;
    // What the service reported through its failure callback, oldest first. Errors thrown to the
    // caller of an update are checked separately, with try and catch.
    std::vector<std::exception_ptr> fallos;
    int cambios = 0;
    int vencimientos = 0;
};

// A suffix must match whole labels: "evilfirebaseio.com" ends in the same letters but has no dot
// before them, and "firebaseio.com.evil.example" has the suffix in the middle. Capitals, a port
// and a path do not matter, but the scheme must be https and the host must not be empty.
TEST(OrigenAvisos, SoloHttpsYSufijoEnLimiteDeEtiqueta) {
    const QStringList sufijos{QStringLiteral("firebaseio.com"), QStringLiteral("firebasedatabase.app")};
    const std::vector<std::pair<const char*, bool>> casos = {
        {"https://quindora-pos.firebaseio.com", true},
        {"https://firebaseio.com", true},
        {"https://A.B.FIREBASEDATABASE.APP:443/x", true},
        {"https://evilfirebaseio.com", false},
        {"https://firebaseio.com.evil.example", false},
        {"https://firebaseio.co", false},
        {"http://quindora-pos.firebaseio.com", false},
        {"wss://quindora-pos.firebaseio.com", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& [origen, aceptado] : casos)
        EXPECT_EQ(origenAvisosValido(QUrl(QString::fromUtf8(origen), QUrl::StrictMode), sufijos), aceptado) << origen;
}

// The stream's reader on its own: however the bytes are cut into pieces, the
// same lines and steps come out, and the 4 MiB bound holds across pieces.
TEST(LectorAvisos, LasPiezasNoCambianLasLineas) {
    // The text mixes CRLF and LF, has a blank line and a comment, and ends without a newline. Its
    // ten lines must give ten steps, whatever the cut.
    const std::string cuerpo =
        "event: put\r\ndata: {\"path\":\"/\",\"data\":41}\n\n:comentario\nevent: patch\ndata: {\"data\":2}\n"
        "event: keep-alive\ndata: null\nevent: cancel\ndata: null";
    // Pieces of one byte also separate the CR from its LF, which must still count as one line end.
    // The last size delivers the whole text at once.
    for (std::size_t pieza : {std::size_t{1}, std::size_t{2}, std::size_t{7}, cuerpo.size()}) {
        LectorAvisos lector;
        std::vector<std::string> vistos;
        auto tomar = [&] {
            // Drains all the steps ready so far. Steps with neither data nor an end are noted as
            // "-", so a lost or doubled line shows up even if it carried nothing. The null under
            // keep-alive is one of these.
            while (auto paso = lector.siguiente())
                vistos.push_back(paso->fin ? "fin" : paso->datos ? paso->valor.dump() : "-");
        };
        for (std::size_t i = 0; i < cuerpo.size(); i += pieza) {
            lector.agregar(QByteArrayView(cuerpo).sliced(qsizetype(i), qsizetype(std::min(pieza, cuerpo.size() - i))));
            tomar();
        }
        // The last "data: null" has no newline, so it comes out after terminar() has declared the
        // input finished. It follows "event: cancel", which is why the list closes with two "fin".
        lector.terminar();
        tomar();
        EXPECT_EQ(vistos, (std::vector<std::string>{"-", "41", "-", "-", "-", "2", "-", "-", "fin", "fin"})) << pieza;
    }

    // The limit is 4,194,304 bytes of line, not counting its newline. The cuts put almost all of
    // it in the second piece, half in each, or all in the first with an empty second piece.
    const qsizetype limite = 4 * 1024 * 1024;
    for (const qsizetype mitad : {qsizetype{1}, limite / 2, limite}) {
        LectorAvisos enElLimite;
        // A colon opens a comment in an event stream, so this line has no JSON to parse and just
        // its length is being tested.
        const QByteArray linea(limite, ':');
        enElLimite.agregar(QByteArrayView(linea).first(mitad));
        enElLimite.agregar(QByteArrayView(linea).sliced(mitad));
        enElLimite.agregar("\n");
        EXPECT_TRUE(enElLimite.siguiente().has_value()) << mitad;

        LectorAvisos pasado;
        pasado.agregar(QByteArrayView(linea).first(mitad));
        // One byte over the limit throws with no newline sent: the bound applies to a line still
        // being collected, so memory stays limited even if the line never ends.
        EXPECT_THROW(
            {
                pasado.agregar(QByteArrayView(linea).sliced(mitad));
                pasado.agregar(":");
            },
            ErrorFormato)
            << mitad;
    }
}

// Search ignores case and accents, so "cafe" finds both "Café" and "CAFÉ EN GRANO", yet ñ remains
// a letter of its own.
TEST_F(Sincronizacion, BuscaSinAcentosYRespondeLocalmente) {
    abrir();
    EXPECT_TRUE(sinc->catalogoListo());
    EXPECT_TRUE(sinc->catalogoAlDia());

    EXPECT_EQ(ids(local(QStringLiteral("articulos?q=cafe"))), (std::vector<std::string>{"a-cafe", "a-grano"}));
    // %C3%89 is É in UTF-8, percent-encoded: the query has to be decoded before it is folded to
    // the same form as the names.
    EXPECT_EQ(ids(local(QStringLiteral("articulos?q=CAF%C3%89"))), (std::vector<std::string>{"a-cafe", "a-grano"}));
    EXPECT_TRUE(ids(local(QStringLiteral("articulos?q=noquis"))).empty());  // "n" is not "ñ"
    EXPECT_EQ(ids(local(QStringLiteral("articulos?codigo=7803"))), (std::vector<std::string>{"a-noquis"}));
    EXPECT_EQ(ids(local(QStringLiteral("favoritos"))), (std::vector<std::string>{"a-te", "a-cafe"}));
    const auto grupos = esperar(api->solicitar(QStringLiteral("modificadores/p-cafe")));
    ASSERT_TRUE(std::holds_alternative<Json>(grupos));
    EXPECT_EQ(std::get<Json>(grupos), pruebas::gruposEjemplo("p-cafe"));

    // None of it reached the network.
    EXPECT_EQ(pedidos("/pos/articulos") + pedidos("/pos/favoritos") + pedidos("/pos/modificadores/p-cafe"), 0u);
    EXPECT_TRUE(fallos.empty());
}

// Going from 40 to 45 asks for just the difference. Going from 45 to 38 cannot be expressed as
// one, so the client asks from 0 and the newer article disappears.
TEST_F(Sincronizacion, PideDesdeLaRevisionGuardadaOCompletoSiElBackofficeVaAtras) {
    abrir();
    auto productos = productosBase();
    productos.push_back(producto("p-pan", {art("a-pan", "p-pan", "Pan amasado", "Unidad", "7805")}));
    catalogo->publicar(45, productos);
    esperar(sinc->actualizar());
    catalogo->publicar(38, productosBase());
    esperar(sinc->actualizar());
    EXPECT_TRUE(ids(local(QStringLiteral("articulos?q=pan"))).empty());
    // Three packages by now: the first full one, the step to 45 and the full one back to 38. The
    // next update must leave the count there.
    const auto antes = consultasPaquete().size();
    esperar(sinc->actualizar());  // already at 38: nothing to download

    EXPECT_EQ(consultasPaquete(), (std::vector<std::string>{"canal=catalogo-1&desde=0&hasta=40",
                                                            "canal=catalogo-1&desde=40&hasta=45",
                                                            "canal=catalogo-1&desde=0&hasta=38"}));
    EXPECT_EQ(consultasPaquete().size(), antes);
    EXPECT_TRUE(fallos.empty());
}

// The back office answers the package request with a redirect, set before opening so that the very
// first download follows it. Exactly one request must reach the storage path.
TEST_F(Sincronizacion, PaqueteDesdeElAlmacenamiento) {
    catalogo->redirigir(true);
    abrir();
    EXPECT_EQ(ids(local(QStringLiteral("articulos?q=te"))), (std::vector<std::string>{"a-te"}));
    EXPECT_EQ(pedidos("/almacen/catalogo"), 1u);
}

// Revisions of different channels cannot be compared, so the stored 40 of catalogo-1 says nothing
// about revision 3 of catalogo-2 and the package is requested from 0.
TEST_F(Sincronizacion, OtroCanalRechazaLasRutasHastaAplicarElPaqueteCompleto) {
    abrir();
    catalogo->cambiarCanal("catalogo-2");
    catalogo->publicar(3, Json::array({producto("p-x", {art("a-x", "p-x", "Xilófono", "Unidad", "9001")})}));
    puerta.cerrar();
    auto tarea = sinc->actualizar();
    // The first entry was the package applied by abrir(); the second is the new channel's, now
    // held at the gate. This makes the short time without a usable catalog last long enough to be
    // examined.
    ASSERT_TRUE(procesarHasta([&] { return puerta.entradas() == 2; }));
    EXPECT_EQ(consultasPaquete().back(), "canal=catalogo-2&desde=0&hasta=3");

    // The old channel's articles must not be served here, although they are still on disk. The
    // request fails with a message to show, and the last check confirms that it did not fall back
    // to the network.
    try {
        local(QStringLiteral("articulos?q=cafe"));
        ADD_FAILURE() << "respondió sin catálogo";
    } catch (const ErrorEstado& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("Descargando el catálogo de esta caja"));
    }
    try {
        esperar(api->solicitar(QStringLiteral("modificadores/p-cafe")));
        ADD_FAILURE() << "respondió sin catálogo";
    } catch (const ErrorEstado& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("Descargando los modificadores"));
    }
    puerta.abrir();
    // Awaited before the query, because opening the gate merely lets the apply begin.
    esperar(std::move(tarea));
    EXPECT_EQ(ids(local(QStringLiteral("articulos"))), (std::vector<std::string>{"a-x"}));
    EXPECT_EQ(pedidos("/pos/articulos"), 0u);
}

// The stored catalog goes on answering after a bad package, but it is no longer current and the
// next request stops trusting the difference: it asks for everything, checked.
TEST_F(Sincronizacion, PaqueteRechazadoPideUnoCompletoComprobado) {
    abrir();
    catalogo->publicar(41, productosBase());
    std::string danado = pruebas::armarPaquete(pruebas::contenidoPaquete(catalogo->estado(), 40, Json::array()));
    // One flipped bit in the last byte leaves the length unchanged, so the package is refused for
    // its digest and not for being incomplete.
    danado.back() ^= 0x01;
    bo.fallar("GET", "/pos/catalogo/paquete", Respuesta::bytes(200, danado, "application/vnd.quindora.catalogo"));
    const int cambiosAntes = cambios;

    esperar(sinc->actualizar());  // hidden from the caller: the stored catalog still sells
    ASSERT_EQ(fallos.size(), 1u);
    EXPECT_EQ(mensajeDe<ErrorFormato>(fallos[0]), QStringLiteral("Huella del catálogo incorrecta"));
    EXPECT_FALSE(sinc->catalogoAlDia());
    EXPECT_TRUE(sinc->catalogoListo());
    EXPECT_EQ(cambios, cambiosAntes + 1);
    EXPECT_EQ(ids(local(QStringLiteral("articulos?q=cafe"))).size(), 2u);

    // The retry one second later asks for a checked full package.
    avanzar(999ms);
    // Still two: the first full package and the damaged one. At 999 ms the retry, due after 1 s
    // plus up to 900 ms, has not gone out.
    EXPECT_EQ(consultasPaquete().size(), 2u);
    // 999 + 900 = 1899 ms, past the longest first delay, so the retry is due whatever random part
    // it drew.
    reloj.avanzar(900ms);
    ASSERT_TRUE(procesarHasta([&] { return sinc->catalogoAlDia(); }));
    EXPECT_EQ(consultasPaquete().back(), "canal=catalogo-1&desde=0&comprobar=1&hasta=41");

    // The checked full package is a one-time remedy: once 41 is stored, the next update asks for
    // the difference again.
    catalogo->publicar(42, productosBase());
    esperar(sinc->actualizar());
    EXPECT_EQ(consultasPaquete().back(), "canal=catalogo-1&desde=41&hasta=42");
}

// With nothing stored there is no catalog to sell from, so this failure reaches whoever opened it,
// while a later one is kept from the caller. The session stays active and the retry stays on the
// clock.
TEST_F(Sincronizacion, PrimerPaqueteFallidoHaceFallarElInicioYDejaElReintento) {
    bo.fallar("GET", "/pos/catalogo/paquete", Respuesta::bytes(200, std::string(32, 'x'), "application/vnd.quindora.catalogo"));
    ingresar();
    try {
        esperar(api->abrirCatalogo());
        ADD_FAILURE() << "abrió sin catálogo";
    } catch (const ErrorFormato& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("Paquete de catálogo incompleto"));
    }
    EXPECT_TRUE(sinc->sesionActiva());
    EXPECT_FALSE(sinc->catalogoListo());
    EXPECT_GE(reloj.pendientes(), 1);
    try {
        local(QStringLiteral("favoritos"));
        ADD_FAILURE() << "respondió sin catálogo";
    } catch (const ErrorEstado& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("Descargando el catálogo de esta caja"));
    }

    // Covers the first delay, 1 s plus up to 900 ms. No caller asks again: the retry alone makes
    // the catalog ready.
    reloj.avanzar(1900ms);
    ASSERT_TRUE(procesarHasta([&] { return sinc->catalogoListo(); }));
    EXPECT_EQ(consultasPaquete().back(), "canal=catalogo-1&desde=0&comprobar=1&hasta=40");
    EXPECT_EQ(ids(local(QStringLiteral("favoritos"))), (std::vector<std::string>{"a-te", "a-cafe"}));
}

// Requests made during an update share a single extra round. One is needed, since the running
// update may have read the state before the change they announce, and one is enough for all three.
TEST_F(Sincronizacion, TresPedidosDuranteUnaActualizacionDanUnaVueltaMas) {
    abrir();
    const auto antes = estados();
    // A real delay of 300 ms keeps the first update waiting for its answer while the other three
    // calls are made.
    bo.retrasar("GET", "/pos/catalogo", 300ms);
    auto primera = sinc->actualizar();
    ASSERT_TRUE(procesarHasta([&] { return estados() == antes + 1; }));
    auto segunda = sinc->actualizar();
    auto tercera = sinc->actualizar();
    auto cuarta = sinc->actualizar();
    esperar(std::move(primera));
    esperar(std::move(segunda));
    esperar(std::move(tercera));
    esperar(std::move(cuarta));
    // Time for an unwanted third round to show itself before the count.
    procesar(100ms);
    EXPECT_EQ(estados(), antes + 2);
}

TEST_F(Sincronizacion, ReintentosConEsperaCrecienteQueUnExitoReinicia) {
    abrir();
    bo.fallar("GET", "/pos/catalogo", Respuesta::error(500, "caido"), 3);
    const auto inicio = estados();
    // Ends without throwing: the error goes to fallos and the stored catalog stays in use.
    esperar(sinc->actualizar());
    ASSERT_EQ(fallos.size(), 1u);
    EXPECT_EQ(mensajeDe<ErrorCaja>(fallos[0]), QStringLiteral("caido"));

    // 1 s, 2 s, then 4 s (which succeeds), each plus under 900 ms.
    for (int n = 0; n < 3; ++n) {
        // 1000, 2000 and 4000 ms for n = 0, 1 and 2.
        const auto espera = std::chrono::milliseconds(1000 << n);
        // One millisecond short of the base delay, so no random part can have made the retry due
        // yet.
        avanzar(espera - 1ms);
        EXPECT_EQ(estados(), inicio + 1 + n) << n;
        reloj.avanzar(900ms);
        // Wait for the answer, not just the request: the next delay starts when it fails.
        ASSERT_TRUE(procesarHasta([&] { return estados() == inicio + 2 + n && (n == 2 ? sinc->catalogoAlDia() : fallos.size() == 2u + n); })) << n;
    }
    // The first update and two retries failed; the third retry found the back office working.
    EXPECT_EQ(fallos.size(), 3u);

    // After that success the delay is 1 s again, not 8 s. The count then reaches inicio + 5: the
    // first request, three retries and this failure.
    bo.fallar("GET", "/pos/catalogo", Respuesta::error(503, "caido"));
    esperar(sinc->actualizar());
    EXPECT_EQ(fallos.size(), 4u);
    avanzar(999ms);
    EXPECT_EQ(estados(), inicio + 5);
    reloj.avanzar(900ms);
    ASSERT_TRUE(procesarHasta([&] { return estados() == inicio + 6 && sinc->catalogoAlDia(); }));
}

TEST_F(Sincronizacion, AvisosPutYPatchActualizanSoloConRevisionNueva) {
    abrir();
    const auto antes = estados();
    const int cambiosAntes = cambios;

    // Revision 40 is the one already stored, and a keep-alive carries no revision, so neither may
    // cause a request.
    canalCatalogo->emitir("put", "/", 40);
    canalCatalogo->emitir("keep-alive", "null");
    procesar(300ms);
    EXPECT_EQ(estados(), antes);

    auto productos = productosBase();
    productos.push_back(producto("p-pan", {art("a-pan", "p-pan", "Pan amasado", "Unidad", "7805")}));
    catalogo->publicar(41, productos);
    canalCatalogo->emitir("put", "/", 41);
    ASSERT_TRUE(procesarHasta([&] { return consultasPaquete().size() == 2 && cambios > cambiosAntes; }));
    EXPECT_EQ(consultasPaquete().back(), "canal=catalogo-1&desde=40&hasta=41");
    ASSERT_TRUE(procesarHasta([&] { return ids(local(QStringLiteral("articulos?q=pan"))).size() == 1; }));

    // Favourites have a revision of their own, announced on the other channel. The new list
    // arrives without a package, so the package count stays at two.
    catalogo->favoritos(Json::array({"a-pan", "a-te"}), 2);
    canalPunto->emitir("patch", "/", 2);
    ASSERT_TRUE(procesarHasta([&] { return ids(local(QStringLiteral("favoritos"))) == std::vector<std::string>{"a-pan", "a-te"}; }));
    EXPECT_EQ(consultasPaquete().size(), 2u);
    EXPECT_TRUE(fallos.empty());
    EXPECT_TRUE(sinc->catalogoAlDia());

    // Not current after a failed update: even the stored revision runs one.
    bo.fallar("GET", "/pos/catalogo", Respuesta::error(500, "caido"));
    esperar(sinc->actualizar());
    ASSERT_FALSE(sinc->catalogoAlDia());
    const auto tras = estados();
    // Revision 41 is stored already, so it would be ignored if the catalog were current. After the
    // failure the same notice serves as a reason to try again before the retry is due.
    canalCatalogo->emitir("put", "/", 41);
    ASSERT_TRUE(procesarHasta([&] { return sinc->catalogoAlDia(); }));
    EXPECT_EQ(estados(), tras + 1);
}

// Every way a subscription ends: reported, not current any more, and back
// after the first reconnect delay (5 s plus up to 5 s), twice in a row
// because an opened stream resets the sequence.
TEST_F(Sincronizacion, FinDeSuscripcionSeAvisaYReconecta) {
    // How to end the subscription, and the error type and text it must be reported with. mensaje
    // is mensajeDe for the expected type, so an error of another type fails the comparison.
    struct Caso {
        const char* nombre;
        std::function<void()> terminar;
        std::function<QString(std::exception_ptr)> mensaje;
        const char* esperado;
    };
    const std::vector<Caso> casos = {
        {"cancel", [&] { canalCatalogo->emitir("cancel", "null"); }, mensajeDe<ErrorES>, "Suscripción vencida"},
        {"auth_revoked", [&] { canalPunto->emitir("auth_revoked", "null"); }, mensajeDe<ErrorES>,
         "Suscripción vencida"},
        {"cierre", [&] { canalCatalogo->cerrarConexiones(); }, mensajeDe<ErrorES>, "Canal de catálogo cerrado"},
        {"silencio", [&] { reloj.avanzar(90s); }, mensajeDe<ErrorTiempo>, "Tiempo de espera agotado"},
        {"utf8", [&] { canalCatalogo->emitir("put", "{\"path\":\"/\",\"data\":\"\xff\"}"); },
         mensajeDe<ErrorFormato>, "El canal de catálogo no envía texto UTF-8"},
        // A line that never ends is dropped once it passes 4 MiB, not held until the silence limit.
        {"linea sin fin", [&] { canalPunto->enviar("data: " + std::string(4 * 1024 * 1024, '9')); },
         mensajeDe<ErrorFormato>, "El canal de catálogo envió una línea demasiado larga"},
    };
    abrir();
    for (const auto& caso : casos) {
        // The second turn would have to wait 10 s or more if the first reconnection had not reset
        // the sequence, and the checks below allow 10 s at most.
        for (int vez = 0; vez < 2; ++vez) {
            const auto suscripciones = pedidos("/pos/catalogo/suscripcion");
            const auto fallosAntes = fallos.size();
            const int cambiosAntes = cambios;
            caso.terminar();
            // Exactly one failure, although two streams end. In the silence case both limits run
            // out together and still count as one.
            ASSERT_TRUE(procesarHasta([&] { return fallos.size() == fallosAntes + 1; })) << caso.nombre;
            EXPECT_EQ(caso.mensaje(fallos.back()), QString::fromUtf8(caso.esperado)) << caso.nombre;
            // The channels live and die together: whichever one ends, the other is closed too,
            // because a new subscription opens both.
            ASSERT_TRUE(procesarHasta([&] { return canalCatalogo->oyentes() == 0 && canalPunto->oyentes() == 0; }))
                << caso.nombre;
            EXPECT_FALSE(sinc->catalogoAlDia()) << caso.nombre;
            EXPECT_GT(cambios, cambiosAntes) << caso.nombre;
            EXPECT_TRUE(sinc->catalogoListo()) << caso.nombre;

            // Just under the 5 s minimum, so no new subscription may have been requested. With the
            // 5001 ms below it makes 10 s, the longest first delay.
            avanzar(4999ms);
            EXPECT_EQ(pedidos("/pos/catalogo/suscripcion"), suscripciones) << caso.nombre;
            reloj.avanzar(5001ms);
            ASSERT_TRUE(escuchando()) << caso.nombre << " " << vez;
            EXPECT_EQ(pedidos("/pos/catalogo/suscripcion"), suscripciones + 1) << caso.nombre;
            ASSERT_TRUE(procesarHasta([&] { return sinc->catalogoAlDia(); })) << caso.nombre;
        }
    }
}

// A line of up to 4 MiB is read (one byte more ends the stream as malformed).
TEST_F(Sincronizacion, LineaDeAvisosDeHasta4MiB) {
    abrir();
    auto productos = productosBase();
    productos.push_back(producto("p-pan", {art("a-pan", "p-pan", "Pan amasado", "Unidad", "7805")}));
    catalogo->publicar(41, productos);
    const std::size_t limite = 4 * 1024 * 1024;
    // Pads with spaces up to the length asked for, without counting the newline. Spaces after the
    // value are valid JSON, so the line still announces revision 41 and shows it was parsed, not
    // just tolerated.
    auto linea = [](std::size_t largo) {
        std::string texto = R"(data: {"path":"/","data":41})";
        return texto + std::string(largo - texto.size(), ' ') + "\n";
    };
    canalCatalogo->enviar("event: put\n" + linea(limite));
    ASSERT_TRUE(procesarHasta([&] { return consultasPaquete().size() == 2 && sinc->catalogoAlDia(); }));
    EXPECT_EQ(consultasPaquete().back(), "canal=catalogo-1&desde=40&hasta=41");
    EXPECT_TRUE(fallos.empty());

    // One byte more ends the subscription before its content matters, and the other channel is
    // closed with it.
    canalCatalogo->enviar(linea(limite + 1));
    ASSERT_TRUE(procesarHasta([&] { return fallos.size() == 1; }));
    EXPECT_EQ(mensajeDe<ErrorFormato>(fallos.back()),
              QStringLiteral("El canal de catálogo envió una línea demasiado larga"));
    ASSERT_TRUE(procesarHasta([&] { return canalCatalogo->oyentes() == 0 && canalPunto->oyentes() == 0; }));
}

// The silence limit is 90 s without any byte: a line still arriving slowly
// keeps the stream alive however long it takes as a whole.
TEST_F(Sincronizacion, LineaQueLlegaDespacioNoEsSilencio) {
    abrir();
    auto productos = productosBase();
    productos.push_back(producto("p-pan", {art("a-pan", "p-pan", "Pan amasado", "Unidad", "7805")}));
    catalogo->publicar(41, productos);
    const std::vector<std::string> piezas = {"event: put\ndata: {\"pa", "th\":\"/\",\"da", "ta\":4", "1}\n\n"};
    for (std::size_t i = 0; i < piezas.size(); ++i) {
        if (i > 0) avanzar(60s);
        canalCatalogo->enviar(piezas[i]);
        // A comment line keeps the other channel alive. Without it, that channel's silence would
        // end the subscription and hide what is being tested.
        canalPunto->enviar(":\n");
        // Real time for the bytes to reach the client. They have to restart the silence limit
        // before the clock moves another 60 s.
        procesar(1s);
        ASSERT_TRUE(fallos.empty()) << i;
    }
    ASSERT_TRUE(procesarHasta([&] { return consultasPaquete().size() == 2 && sinc->catalogoAlDia(); }));
    EXPECT_EQ(consultasPaquete().back(), "canal=catalogo-1&desde=40&hasta=41");
    // Two silence limits and the renewal: the update's own limit is gone, so moving the clock
    // cannot expire a request.
    ASSERT_TRUE(procesarHasta([&] { return reloj.pendientes() == 3; }));

    // 89 s and then 1 s: the limit counts from the last byte received, and expires at exactly 90
    // s.
    avanzar(89s);
    EXPECT_TRUE(fallos.empty());
    reloj.avanzar(1s);
    ASSERT_TRUE(procesarHasta([&] { return fallos.size() == 1; }));
    EXPECT_EQ(mensajeDe<ErrorTiempo>(fallos.back()), QStringLiteral("Tiempo de espera agotado"));
}

// A refused stream does not count as opened, so the sequence goes on: the first delay is at most
// 10 s, the second at most 15 s.
TEST_F(Sincronizacion, CanalQueNoResponde200SeAvisaYReconecta) {
    abrir();
    bo.fallar("GET", CatalogoPrueba::rutaAvisos(catalogo->canal()), Respuesta::error(403, "prohibido"));
    canalCatalogo->emitir("cancel", "null");
    ASSERT_TRUE(procesarHasta([&] { return fallos.size() == 1; }));
    // Covers the whole first delay, 5 s plus up to 5 s. The reconnection then meets the 403, which
    // is served once.
    reloj.avanzar(10s);
    ASSERT_TRUE(procesarHasta([&] { return fallos.size() == 2; }));
    EXPECT_EQ(mensajeDe<ErrorES>(fallos.back()), QStringLiteral("No se pudo abrir el canal de catálogo"));
    EXPECT_FALSE(sinc->catalogoAlDia());
    reloj.avanzar(15s);
    ASSERT_TRUE(escuchando());
    EXPECT_EQ(fallos.size(), 2u);
}

// Renewal is part of normal running: the streams are replaced when the term ends, with a new
// subscription and with nothing reported as a failure.
TEST_F(Sincronizacion, RenuevaLaSuscripcionAlVencerSuPlazo) {
    catalogo->renovarEn(60);
    abrir();
    const auto conexiones = canalCatalogo->conexionesTotales();
    avanzar(59s);
    EXPECT_EQ(pedidos("/pos/catalogo/suscripcion"), 1u);
    reloj.avanzar(1s);
    // Counts connections in total, since the number of listeners would be one both before and
    // after the change.
    ASSERT_TRUE(procesarHasta([&] { return canalCatalogo->conexionesTotales() == conexiones + 1; }));
    ASSERT_TRUE(escuchando());
    EXPECT_EQ(pedidos("/pos/catalogo/suscripcion"), 2u);
    EXPECT_TRUE(fallos.empty());
}

TEST_F(Sincronizacion, PlazoDeRenovacionAcotado) {
    // 0 and negative renewed in a tight loop; a huge value overflowed into
    // one too. Each renews no sooner than 60 s (the longest is 3600 s).
    for (const std::int64_t renovarEn : {std::int64_t{0}, std::int64_t{-5}, std::numeric_limits<std::int64_t>::max()}) {
        catalogo->renovarEn(renovarEn);
        // On the first turn no session has started yet, so this also checks that closing an idle
        // service does no harm.
        sinc->cerrar();
        // The back office sees a dropped stream only at its next pulse: until
        // then the last session's listener would pass for the next one's.
        ASSERT_TRUE(procesarHasta([&] { return canalCatalogo->oyentes() == 0 && canalPunto->oyentes() == 0; }))
            << renovarEn;
        const auto antes = pedidos("/pos/catalogo/suscripcion");
        // Just the first turn needs the login and the full opening. Later ones restart the service
        // directly, with the operator still logged in.
        if (antes == 0) {
            abrir();
        } else {
            esperar(sinc->iniciar(QStringLiteral("op-1")));
            ASSERT_TRUE(escuchando()) << renovarEn;
        }
        avanzar(59s);
        EXPECT_EQ(pedidos("/pos/catalogo/suscripcion"), antes + 1) << renovarEn;
        EXPECT_TRUE(fallos.empty()) << renovarEn;
        // The largest value is cut to the longest term, 3600 s, so nothing is due at 60 s. Zero
        // and the negative value are raised to 60 s and renew with the next second.
        if (renovarEn > 0) continue;
        reloj.avanzar(1s);
        ASSERT_TRUE(procesarHasta([&] { return pedidos("/pos/catalogo/suscripcion") == antes + 2; })) << renovarEn;
    }
}

TEST_F(Sincronizacion, OrigenDeAvisosAjenoSeRechazaSinConectar) {
    ingresar();
    const std::vector<std::string> origenes = {
        bo.url("").replace(0, 5, "http"),  // http://127.0.0.1:P
        "https://evilfirebaseio.com",
        "https://firebaseio.com.evil.example",
    };
    for (const auto& origen : origenes) {
        catalogo->origen(origen);
        // Closing drops the reconnection left by the previous origin, which would otherwise add a
        // failure of its own to the count.
        sinc->cerrar();
        const auto fallosAntes = fallos.size();
        // Starting succeeds in spite of the bad origin: the catalog can still be downloaded, and
        // just the live notices fail, through the callback.
        esperar(sinc->iniciar(QStringLiteral("op-1")));
        ASSERT_TRUE(procesarHasta([&] { return fallos.size() == fallosAntes + 1; })) << origen;
        EXPECT_EQ(mensajeDe<ErrorFormato>(fallos.back()), QStringLiteral("Origen de avisos inválido")) << origen;
    }
    // The back-off grows while nothing opens: 5-10 s, then 10-15 s.
    const auto suscripciones = pedidos("/pos/catalogo/suscripcion");
    reloj.avanzar(10s);
    ASSERT_TRUE(procesarHasta([&] { return pedidos("/pos/catalogo/suscripcion") == suscripciones + 1; }));
    ASSERT_TRUE(procesarHasta([&] { return fallos.size() == origenes.size() + 1; }));
    // The second delay is 10 s plus up to 5 s. At 9999 ms it cannot be due, and the 5001 ms that
    // follow complete the 15 s.
    avanzar(9999ms);
    EXPECT_EQ(pedidos("/pos/catalogo/suscripcion"), suscripciones + 1);
    reloj.avanzar(5001ms);
    ASSERT_TRUE(procesarHasta([&] { return pedidos("/pos/catalogo/suscripcion") == suscripciones + 2; }));
    // The origin is judged before connecting, so neither channel saw a connection in any of the
    // attempts.
    EXPECT_EQ(canalCatalogo->conexionesTotales() + canalPunto->conexionesTotales(), 0u);
}

// Closing counts as a normal end: the pending start finishes without an error, and a package that
// arrives later is dropped before the apply.
TEST_F(Sincronizacion, CerrarDuranteLaDescargaNoAplicaNadaNiAvisa) {
    bo.retrasar("GET", "/pos/catalogo/paquete", 400ms);
    ingresar();
    auto inicio = sinc->iniciar(QStringLiteral("op-1"));
    ASSERT_TRUE(procesarHasta([&] { return consultasPaquete().size() == 1; }));
    sinc->cerrar();
    esperar(std::move(inicio));  // ends quietly
    procesar(100ms);

    EXPECT_EQ(puerta.entradas(), 0);
    EXPECT_EQ(cambios, 0);
    EXPECT_TRUE(fallos.empty());
    EXPECT_FALSE(sinc->sesionActiva());
    // Opens the file the service would have written. Revision 0 means that nothing was stored for
    // the channel.
    EXPECT_EQ(CatalogoSqlite(rutaCatalogo(carpeta.ruta(), catalogo->estado())).revision("catalogo-1"), 0);
    EXPECT_EQ(canalCatalogo->conexionesTotales(), 0u);
}

// An apply in progress is not interrupted by closing. The next start must wait for it, or two
// sessions would work on the same file at once.
TEST_F(Sincronizacion, CerrarDuranteLaAplicacionYElSiguienteInicioLaEspera) {
    puerta.cerrar();
    ingresar();
    auto primero = sinc->iniciar(QStringLiteral("op-1"));
    ASSERT_TRUE(procesarHasta([&] { return puerta.entradas() == 1; }));
    sinc->cerrar();
    auto segundo = sinc->iniciar(QStringLiteral("op-2"));
    procesar(200ms);
    EXPECT_EQ(estados(), 1u);  // nothing touches the file while the apply runs

    puerta.abrir();
    esperar(std::move(segundo));
    esperar(std::move(primero));
    // One state request per start. The second finds revision 40 already stored by the first
    // session's apply.
    EXPECT_EQ(estados(), 2u);
    EXPECT_EQ(consultasPaquete().size(), 1u);  // the finished apply left revision 40
    EXPECT_TRUE(sinc->catalogoListo());
    EXPECT_EQ(ids(local(QStringLiteral("articulos?q=te"))), (std::vector<std::string>{"a-te"}));
    EXPECT_TRUE(fallos.empty());
}

// A process that exits while a package is being applied waits for the
// worker: the apply ends committed, and exit() never runs the static
// destructors under a live thread.
TEST(SincronizacionSalida, SalirDuranteLaAplicacionEsperaAlTrabajador) {
    CarpetaTemporal carpeta{"salida-aplicacion"};
    QProcess hijo;
    // The program to run comes from a definition set by the build, and receives the folder where
    // it must leave the catalog. It has to be a separate process because the test needs a real
    // exit.
    hijo.start(QStringLiteral(SALIDA_DURANTE_APLICACION), {QString::fromStdString(carpeta.ruta().string())});
    ASSERT_TRUE(hijo.waitForFinished(60'000));
    // A crash while exiting shows here as something other than a normal exit, even if the apply
    // had already been committed.
    EXPECT_EQ(hijo.exitStatus(), QProcess::NormalExit) << hijo.readAllStandardError().toStdString();
    EXPECT_EQ(hijo.exitCode(), 0) << hijo.readAllStandardError().toStdString();
    // The child's catalog is read after it ended: revision 5 is there just if the apply was
    // completed and committed.
    EXPECT_EQ(CatalogoSqlite(rutaCatalogo(carpeta.ruta(), pruebas::estadoCatalogo("cat-1", 5))).revision("cat-1"), 5);
}

// A 401 is not treated like other failures: it reaches the caller, ends the operator's session
// once and leaves nothing on the clock, since retrying without a session would be pointless.
TEST_F(Sincronizacion, NoAutorizadoVenceLaSesionDelOperador) {
    // During an update.
    abrir();
    bo.fallar("GET", "/pos/catalogo", Respuesta::error(401, "sesion_requerida"));
    try {
        esperar(sinc->actualizar());
        ADD_FAILURE() << "no falló";
    } catch (const ErrorCaja& e) {
        EXPECT_EQ(e.status(), 401);
    }
    EXPECT_EQ(vencimientos, 1);
    EXPECT_EQ(api->operador(), QString());
    EXPECT_FALSE(sinc->sesionActiva());
    ASSERT_TRUE(procesarHasta([&] { return canalCatalogo->oyentes() == 0 && canalPunto->oyentes() == 0; }));
    EXPECT_EQ(reloj.pendientes(), 0);  // no retry, no reconnect
    EXPECT_THROW(esperar(api->solicitar(QStringLiteral("articulos"))), ErrorCaja);  // the network answers now
    EXPECT_EQ(pedidos("/pos/articulos"), 1u);

    // During a reconnect's subscription.
    abrir();
    // This time no caller is waiting: the 401 answers a subscription requested by the reconnect
    // timer, and the session must still expire.
    bo.fallar("GET", "/pos/catalogo/suscripcion", Respuesta::error(401, "sesion_requerida"));
    canalCatalogo->emitir("cancel", "null");
    ASSERT_TRUE(procesarHasta([&] { return canalCatalogo->oyentes() == 0; }));
    // The longest first reconnect delay, so the new subscription has been requested whatever
    // random part it drew.
    reloj.avanzar(10s);
    ASSERT_TRUE(procesarHasta([&] { return vencimientos == 2; }));
    EXPECT_FALSE(sinc->sesionActiva());
}

// The state now belongs to another company link, so the stored catalog is not this device's to
// serve. The service closes without a failure or an expired session, and requests go to the
// network again.
TEST_F(Sincronizacion, OtroEnlaceCierraElServicioSinError) {
    abrir();
    catalogo->enlace("emp-2", "punto-1", "equipo-1");
    esperar(sinc->actualizar());
    EXPECT_FALSE(sinc->sesionActiva());
    EXPECT_FALSE(sinc->catalogoListo());
    EXPECT_TRUE(fallos.empty());
    EXPECT_EQ(vencimientos, 0);
    EXPECT_THROW(esperar(api->solicitar(QStringLiteral("favoritos"))), ErrorCaja);
    EXPECT_EQ(pedidos("/pos/favoritos"), 1u);
}

// The format is read from the state, so an unknown one stops the opening before a package is
// requested.
TEST_F(Sincronizacion, FormatoDeCatalogoIncompatible) {
    catalogo->formato(2);
    ingresar();
    try {
        esperar(api->abrirCatalogo());
        ADD_FAILURE() << "abrió";
    } catch (const ErrorFormato& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("Formato de catálogo incompatible"));
    }
    EXPECT_TRUE(consultasPaquete().empty());
}

}  // namespace
