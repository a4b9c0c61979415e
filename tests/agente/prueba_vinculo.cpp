// Printer linking against the local test back office.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "apoyo.h"
#include "backoffice_prueba.h"
#include "carpeta_agente.h"
#include "fallo.h"
#include "inicio_sesion.h"
#include "launchd.h"
#include "ordenes.h"
#include "registros.h"
#include "vinculo.h"

namespace quindora::prueba_agente {
namespace {

namespace fs = std::filesystem;
using namespace quindora::impresion;
using quindora::prueba::BackofficePrueba;
using quindora::prueba::Peticion;
using quindora::prueba::Respuesta;

// Sixty-four hex digits in mixed case. The validation cases cut and extend this value, so its
// length matters to them, and the capitals let the first test show that the text is sent without
// changing case.
const std::string invitacion = "0123456789abcdefABCDEF0123456789abcdef0123456789ABCDEF0123456789";
const std::string rutaVincular = "/pos/impresion/vincular";
// vincular_impresora gives this one text for a refusal, a server error, a timeout and a failed
// connection alike, so the tests look at which files remain to tell the outcomes apart.
const std::string mensajeRevisa = "Revisa la conexión y la vigencia de la invitación en Puntos de venta.";

// Fixture whose link route answers with an empty body and whatever code `status` holds. The
// outcome of a link is read from the folder: an .alta is a link still pending, a .ruta a confirmed
// one.
class Vinculo : public ::testing::Test {
protected:
    void SetUp() override {
        // `status` is read on each request, not when the route is registered, so a test can change
        // the answer between two calls.
        bo.ruta("POST", rutaVincular, [this](const Peticion&) { return Respuesta::vacia(status); });
        bo.iniciar();
        configuracion.baseBackoffice = bo.url("/pos/impresion");
        configuracion.archivoCA = bo.rutaCA().string();
        // Two queues, one with a space in its name, so a queue name has to be taken as a whole
        // line.
        configuracion.lpstat = escribirGuion(tmp.ruta() / "lpstat", "printf 'Cocina\\nCaja Uno\\n'");
        configuracion.hostname = escribirGuion(tmp.ruta() / "hostname", "printf '  caja-01\\n'");
        // Only works out the path. The folder must not be created here, because
        // ValidacionesAntesDeEscribir checks that a rejected link leaves no folder behind.
        carpeta = rutaCarpetaAgente(configuracion);
    }
    // Runs for every test, so an agent started by a test that stopped at a failed ASSERT does not
    // outlive it.
    void TearDown() override { detenerAgentes(configuracion); }

    std::vector<std::string> archivos(const std::string& extension) const {
        std::vector<std::string> nombres;
        // directory_iterator throws on a missing folder, and a rejected link may never have
        // created it, so absence counts as no files. The listing order is unspecified; index the
        // result only when a single file is expected.
        if (!fs::exists(carpeta)) return nombres;
        for (const auto& e : fs::directory_iterator(carpeta))
            if (e.path().extension() == extension) nombres.push_back(e.path().string());
        return nombres;
    }

    // Returns the message of the Fallo thrown by f, or "" when f returns normally. Any other
    // exception type passes through and fails the test.
    std::string fallo(const std::function<void()>& f) {
        try {
            f();
            return "";
        } catch (const Fallo& e) {
            return e.what();
        }
    }

    // Must stay ahead of configuracion, whose initializer uses it; members are built in
    // declaration order.
    CarpetaTemporal tmp;
    Configuracion configuracion = configuracionDePrueba(tmp);
    BackofficePrueba bo;
    // Atomic because the test writes it while the route's handler, run by the server, reads it.
    std::atomic<int> status{201};
    std::string carpeta;
};

TEST_F(Vinculo, AceptadoEscribeLaRutaYQuitaElAlta) {
    vincular_impresora(configuracion, invitacion, "Caja Uno");
    const auto peticiones = bo.registro("POST", rutaVincular);
    ASSERT_EQ(peticiones.size(), 1u);
    const auto& p = peticiones[0];
    EXPECT_FALSE(p.tieneCabecera("authorization"));
    EXPECT_EQ(p.cabecera("content-type"), "application/json; charset=utf-8");
    const auto cuerpo = p.json();
    const auto clave = cuerpo["agente"].get<std::string>();
    EXPECT_EQ(clave.size(), 64u);
    // isxdigit alone would let capitals through; the key has to be lower case only.
    EXPECT_TRUE(std::all_of(clave.begin(), clave.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
    // Compact, keys in order, invitation as given (upper case kept).
    EXPECT_EQ(p.cuerpo, "{\"agente\":\"" + clave + "\",\"anfitrion\":\"caja-01\",\"impresora\":\"Caja Uno\",\"invitacion\":\"" +
                            invitacion + "\"}");

    EXPECT_TRUE(archivos(".alta").empty());
    const auto rutas = archivos(".ruta");
    ASSERT_EQ(rutas.size(), 1u);
    // The stored key must be the one sent as "agente", since that is the value the back office was
    // given for this printer.
    EXPECT_EQ(leer(rutas[0]), "{\"clave\":\"" + clave + "\",\"impresora\":\"Caja Uno\"}");
    const auto stem = fs::path(rutas[0]).stem().string();
    ASSERT_TRUE(leerUuid(stem));
    // Parsing and writing back must give the same text, which catches a file name that parses as a
    // UUID but is not in the form textoUuid writes.
    EXPECT_EQ(textoUuid(*leerUuid(stem)), stem);

    // A second link makes a new key and a new file.
    vincular_impresora(configuracion, invitacion, "Cocina");
    EXPECT_EQ(archivos(".ruta").size(), 2u);
    EXPECT_NE(bo.registro("POST", rutaVincular)[1].json()["agente"], cuerpo["agente"]);
}

TEST_F(Vinculo, RespuestasDelBackoffice) {
    struct Caso {
        int status;
        bool quedaAlta;
        bool quedaRuta;
    };
    // Only 2xx confirms; 400 and 403 refuse for good; the rest stays pending.
    for (const Caso caso : {Caso{200, false, true}, Caso{204, false, true}, Caso{403, false, false},
                            Caso{400, false, false}, Caso{500, true, false}, Caso{302, true, false},
                            Caso{404, true, false}, Caso{409, true, false}}) {
        SCOPED_TRACE(caso.status);
        // Starts each case with no folder; otherwise an .alta left by the 500 case would be
        // counted in the 302 case.
        fs::remove_all(carpeta);
        status = caso.status;
        const auto mensaje = fallo([&] { vincular_impresora(configuracion, invitacion, "Caja Uno"); });
        EXPECT_EQ(mensaje, caso.quedaRuta ? "" : mensajeRevisa);
        EXPECT_EQ(archivos(".alta").size(), caso.quedaAlta ? 1u : 0u);
        EXPECT_EQ(archivos(".ruta").size(), caso.quedaRuta ? 1u : 0u);
    }
}

TEST_F(Vinculo, AltaPendienteSeReintentaConElMismoCuerpo) {
    status = 500;
    EXPECT_EQ(fallo([&] { vincular_impresora(configuracion, invitacion, "Caja Uno"); }), mensajeRevisa);
    const auto altas = archivos(".alta");
    ASSERT_EQ(altas.size(), 1u);
    const auto alta = leerAlta(leer(altas[0]));
    EXPECT_EQ(alta.invitacion, invitacion);
    EXPECT_EQ(alta.ruta.impresora, "Caja Uno");

    // Unlike vincular_impresora, procesar_alta reports the actual status in its message.
    const auto falla = fallo([&] { procesar_alta(configuracion, altas[0], alta); });
    EXPECT_NE(falla.find("500"), std::string::npos) << falla;
    status = 201;
    procesar_alta(configuracion, altas[0], alta);
    const auto registro = bo.registro("POST", rutaVincular);
    ASSERT_EQ(registro.size(), 3u);
    // Request 0 came from the link, 1 from the failed retry, 2 from the accepted one. Equal bodies
    // mean the retry reuses the stored key instead of making a new one.
    EXPECT_EQ(registro[0].cuerpo, registro[2].cuerpo);
    EXPECT_TRUE(archivos(".alta").empty());
    // Drops the five characters of ".alta", so "x.alta" becomes "x.ruta": the confirmed file keeps
    // the name of the pending one.
    const auto rutaEsperada = altas[0].substr(0, altas[0].size() - 5) + ".ruta";
    EXPECT_EQ(leer(rutaEsperada), escribirRuta(alta.ruta));
    EXPECT_EQ(fallo([&] { procesar_alta(configuracion, "sin-carpeta.alta", alta); }), "Falta la carpeta del agente");
}

TEST_F(Vinculo, TiempoAgotadoDejaElAlta) {
    // The limit of 300 ms runs out well before the 2 s answer. The agent cannot know whether the
    // link was accepted, so the .alta has to stay for a retry.
    configuracion.limiteVinculo = std::chrono::milliseconds(300);
    bo.retrasar("POST", rutaVincular, std::chrono::milliseconds(2000));
    EXPECT_EQ(fallo([&] { vincular_impresora(configuracion, invitacion, "Caja Uno"); }), mensajeRevisa);
    EXPECT_EQ(archivos(".alta").size(), 1u);
    EXPECT_TRUE(archivos(".ruta").empty());
}

TEST_F(Vinculo, SinConexionOCertificadoAjenoDejaElAlta) {
    const auto altaDe = [&] {
        const auto altas = archivos(".alta");
        return std::make_pair(altas.at(0), leerAlta(leer(altas.at(0))));
    };
    configuracion.archivoCA = "";  // the system's CAs do not know the test CA
    EXPECT_EQ(fallo([&] { vincular_impresora(configuracion, invitacion, "Caja Uno"); }), mensajeRevisa);
    auto [ruta, alta] = altaDe();
    // Plain http against the same port, now with the right CA, so the certificate can no longer be
    // the cause of the failure.
    configuracion.baseBackoffice = "http://127.0.0.1:" + std::to_string(bo.puerto()) + "/pos/impresion";
    configuracion.archivoCA = bo.rutaCA().string();
    EXPECT_NE(fallo([&] { procesar_alta(configuracion, ruta, alta); }), "");
    bo.detener();
    configuracion.baseBackoffice = bo.url("/pos/impresion");
    EXPECT_NE(fallo([&] { procesar_alta(configuracion, ruta, alta); }), "");
    // None of the three attempts reached the route, so neither the invitation nor the key was
    // delivered over a connection that failed its checks.
    EXPECT_TRUE(bo.registro("POST", rutaVincular).empty());
    EXPECT_EQ(archivos(".alta").size(), 1u);
}

TEST_F(Vinculo, ValidacionesAntesDeEscribir) {
    struct Caso {
        std::string invitacion, impresora, mensaje;
    };
    // The invitations have 63 and 65 characters, then 64 with a "g", then 62 plus a two-byte
    // letter, which is 64 bytes and would pass a check of length alone. Printer names must match
    // exactly, including case and trailing spaces.
    const std::vector<Caso> casos = {
        {invitacion.substr(1), "Caja Uno", "Invitación inválida."},
        {invitacion + "a", "Caja Uno", "Invitación inválida."},
        {invitacion.substr(1) + "g", "Caja Uno", "Invitación inválida."},
        {invitacion.substr(2) + "\xC3\xA9", "Caja Uno", "Invitación inválida."},
        {"", "Caja Uno", "Invitación inválida."},
        {invitacion, "caja uno", "Selecciona una impresora disponible."},
        {invitacion, "Caja Uno ", "Selecciona una impresora disponible."},
        {invitacion, "", "Selecciona una impresora disponible."},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(fallo([&] { vincular_impresora(configuracion, caso.invitacion, caso.impresora); }), caso.mensaje);
    }
    // A failing lpstat and one that lists nothing are different errors: the first has its own
    // message, the second counts as a printer that is not available.
    configuracion.lpstat = escribirGuion(tmp.ruta() / "lpstat-falla", "exit 1");
    EXPECT_EQ(fallo([&] { vincular_impresora(configuracion, invitacion, "Caja Uno"); }),
              "No se pudieron consultar las impresoras del sistema.");
    configuracion.lpstat = escribirGuion(tmp.ruta() / "lpstat-vacio", "exit 0");
    EXPECT_EQ(fallo([&] { vincular_impresora(configuracion, invitacion, "Caja Uno"); }),
              "Selecciona una impresora disponible.");
    EXPECT_TRUE(bo.registro().empty());
    EXPECT_FALSE(fs::exists(carpeta));
}

TEST_F(Vinculo, NombreDelEquipo) {
    struct Caso {
        std::string guion;
        std::string esperado;
    };
    // Only the output counts: "caja-02" is accepted despite exit status 1, and blank output falls
    // back to "macos". The last script prints "ok" only when its sole argument is -s, which pins
    // how the program is called.
    const std::vector<Caso> casos = {
        {"printf '  caja-01\\n'", "caja-01"},
        {"printf ''", "macos"},
        {"printf ' \\n\\t'", "macos"},
        {"printf 'caja-02'; exit 1", "caja-02"},
        {"printf '\\342\\200\\203caja\\377\\n'", "caja\xEF\xBF\xBD"},  // em space trimmed, bad byte replaced
        {"[ \"$1\" = -s ] && [ $# = 1 ] && printf ok", "ok"},
    };
    for (const auto& caso : casos) {
        configuracion.hostname = escribirGuion(tmp.ruta() / "hostname", caso.guion);
        EXPECT_EQ(anfitrion(configuracion), caso.esperado) << caso.guion;
    }
    // A program that cannot be started gives the same fallback, not an error.
    configuracion.hostname = (tmp.ruta() / "no-existe").string();
    EXPECT_EQ(anfitrion(configuracion), "macos");
}

// The whole "vincular" command: the login start through the stand-in (the
// real program started as the agent), then the link.
TEST_F(Vinculo, OrdenVincularCompleta) {
    const auto resultado = ejecutarTexto(
        configuracion, "{\"accion\":\"vincular\",\"impresora\":\"Caja Uno\",\"invitacion\":\"" + invitacion + "\"}");
    EXPECT_EQ(resultado.mensaje, "");
    ASSERT_TRUE(resultado.respuesta);
    EXPECT_EQ(*resultado.respuesta, "null\n");
    EXPECT_EQ(archivos(".ruta").size(), 1u);
    EXPECT_TRUE(archivos(".alta").empty());
    EXPECT_EQ(leer(*configuracion.home + "/Library/LaunchAgents/com.quindora.caja.impresion.plist"),
              textoPlist(programaAgente()));
    // One lock holder means that exactly one agent is running after the command.
    EXPECT_EQ(titularesBloqueo(configuracion).size(), 1u);
    detenerAgentes(configuracion);
}

}  // namespace
}  // namespace quindora::prueba_agente

namespace quindora::prueba {
// Declared by hand, so the parameter type must match the definition or the test program will not
// link.
void registrarRutasImpresion(BackofficePrueba& backoffice);
}

namespace quindora::prueba_agente {
namespace {

// With the back office's own route: an invitation links once.
TEST(VinculoRutaBackoffice, InvitacionUsadaPorOtroAgente) {
    CarpetaTemporal tmp;
    auto configuracion = configuracionDePrueba(tmp);
    BackofficePrueba bo;
    quindora::prueba::registrarRutasImpresion(bo);
    bo.iniciar();
    configuracion.baseBackoffice = bo.url("/pos/impresion");
    configuracion.archivoCA = bo.rutaCA().string();
    configuracion.lpstat = escribirGuion(tmp.ruta() / "lpstat", "printf 'Caja\\n'");
    vincular_impresora(configuracion, invitacion, "Caja");
    try {
        vincular_impresora(configuracion, invitacion, "Caja");
        // Records the failure and goes on, so the checks on requests and files below still run.
        ADD_FAILURE();
    } catch (const Fallo& f) {
        EXPECT_EQ(f.what(), mensajeRevisa);
    }
    const auto registro = bo.registro("POST", rutaVincular);
    // Both attempts reached the back office: the agent itself does not notice that an invitation
    // is being reused.
    ASSERT_EQ(registro.size(), 2u);
    std::size_t rutas = 0, altas = 0;
    for (const auto& e : fs::directory_iterator(rutaCarpetaAgente(configuracion))) {
        rutas += e.path().extension() == ".ruta";
        altas += e.path().extension() == ".alta";
    }
    EXPECT_EQ(rutas, 1u);
    // No .alta left means the second link was refused for good, as with 400 or 403 in
    // RespuestasDelBackoffice; a 409 would have left one pending.
    EXPECT_EQ(altas, 0u);
}

}  // namespace
}  // namespace quindora::prueba_agente
