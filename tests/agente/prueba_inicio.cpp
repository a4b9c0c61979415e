// Login start: the LaunchAgent text, the launchd call sequences (with a
// recording launchctl) and the stand-in used where there is no launchd.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "apoyo.h"
#include "fallo.h"
#include "inicio_sesion.h"
#include "launchd.h"

namespace quindora::prueba_agente {
namespace {

namespace fs = std::filesystem;
using namespace quindora::impresion;

// Checks how the agent is set to start at login. With a scripted launchctl, each test sets the
// exit statuses through small files, calls instalar_agente and compares the recorded command lines
// in order. The expected path is to check the program's location, compare the plist on disk,
// rewrite it and run bootout only if it differs, then run print, and bootstrap only if print
// fails. With no launchctl configured, the real agent process is started instead and recognised by
// the lock it holds.
const std::string programaApp = "/Applications/Quindora POS.app/Contents/Helpers/quindora-impresion";
// The 501 here must match what the scripted id prints in the fixture.
const std::string objetivo = "gui/501/com.quindora.caja.impresion";

TEST(TextoPlist, ArchivoDeReferencia) {
    EXPECT_EQ(textoPlist(programaApp), leer(fs::path(QUINDORA_DATOS_PRUEBA) / "launchagent.plist"));
    const auto escapado = textoPlist("/A&B/<x>/'q\"/p");
    // Only &, < and > are escaped; both kinds of quote stay as they are.
    EXPECT_NE(escapado.find("<array><string>/A&amp;B/&lt;x&gt;/'q\"/p</string><string>--agente</string>"),
              std::string::npos);
    EXPECT_EQ(escapado.find('\n'), std::string::npos);
    // Reading the program back undoes the escaping, so the original path returns unchanged.
    EXPECT_EQ(programaDelPlist(escapado), "/A&B/<x>/'q\"/p");
}

class InicioLaunchctl : public ::testing::Test {
protected:
    void SetUp() override {
        registro = tmp / "llamadas";
        configuracion.programa = programaApp;
        // Both scripts append to the same log, which keeps the order between id and launchctl
        // calls visible.
        configuracion.id = escribirGuion(tmp.ruta() / "id", "echo \"id $*\" >> '" + registro + "'; printf '501\\n'");
        // The status of print and bootstrap is read from a file when the test has written one.
        // Without it, print fails with 113, as for a service that is not loaded, and bootstrap
        // succeeds. Any other subcommand, bootout included, exits with 3, so each successful
        // install that runs bootout also proves its status is ignored.
        configuracion.launchctl = escribirGuion(
            tmp.ruta() / "launchctl",
            "echo \"launchctl $*\" >> '" + registro + "'\n"
            "case \"$1\" in\n"
            "  print) exit $(cat '" + (tmp / "print.estado") + "' 2>/dev/null || echo 113) ;;\n"
            "  bootstrap) exit $(cat '" + (tmp / "bootstrap.estado") + "' 2>/dev/null || echo 0) ;;\n"
            "  *) exit 3 ;;\n"
            "esac");
        plist = *configuracion.home + "/Library/LaunchAgents/com.quindora.caja.impresion.plist";
    }

    // Reading also deletes the log, so each call returns only the commands run since the previous
    // one.
    std::string llamadas() {
        auto texto = leer(registro);
        fs::remove(registro);
        return texto;
    }

    // Turns the outcome into text: empty for success, otherwise the message. Exceptions of other
    // types pass through and fail the test.
    std::string fallo() {
        try {
            instalar_agente(configuracion);
            return "";
        } catch (const Fallo& f) {
            return f.what();
        }
    }

    // Must stay declared before configuracion, whose initialiser uses it.
    CarpetaTemporal tmp;
    Configuracion configuracion = configuracionDePrueba(tmp);
    std::string registro;
    std::string plist;
};

TEST_F(InicioLaunchctl, PrimeraVezYSinCambios) {
    EXPECT_EQ(fallo(), "");
    // No plist exists yet, so bootout runs first; print then fails with 113 and leads to
    // bootstrap.
    EXPECT_EQ(llamadas(), "id -u\nlaunchctl bootout " + objetivo + "\nlaunchctl print " + objetivo +
                              "\nlaunchctl bootstrap gui/501 " + plist + "\n");
    EXPECT_EQ(leer(plist), textoPlist(programaApp));

    // From here on print reports the service as loaded.
    escribir(tmp.ruta() / "print.estado", "0");
    struct stat antes {};
    ::stat(plist.c_str(), &antes);
    EXPECT_EQ(fallo(), "");
    EXPECT_EQ(llamadas(), "id -u\nlaunchctl print " + objetivo + "\n");
    struct stat despues {};
    ::stat(plist.c_str(), &despues);
    // The same inode rules out a replacing rename, and the same modification time rules out a
    // write in place.
    EXPECT_EQ(antes.st_mtim.tv_nsec, despues.st_mtim.tv_nsec);
    EXPECT_EQ(antes.st_ino, despues.st_ino);
}

TEST_F(InicioLaunchctl, ArchivoCambiadoDetieneYReescribe) {
    escribir(tmp.ruta() / "print.estado", "0");
    fs::create_directories(fs::path(plist).parent_path());
    escribir(plist, textoPlist("/Applications/Vieja.app/Contents/Helpers/quindora-impresion"));
    EXPECT_EQ(fallo(), "");
    // The scripted print keeps answering 0 even after bootout, so no bootstrap follows. Bootstrap
    // depends on what print says, not on whether the file changed.
    EXPECT_EQ(llamadas(), "id -u\nlaunchctl bootout " + objetivo + "\nlaunchctl print " + objetivo + "\n");
    EXPECT_EQ(leer(plist), textoPlist(programaApp));
}

TEST_F(InicioLaunchctl, BootstrapFallidoYReintento) {
    escribir(tmp.ruta() / "bootstrap.estado", "5");
    EXPECT_EQ(fallo(), "No se pudo iniciar el servicio de impresión.");
    EXPECT_EQ(leer(plist), textoPlist(programaApp));  // stays rewritten
    // Drops the log of the first attempt so the next comparison covers the retry alone.
    llamadas();
    EXPECT_EQ(fallo(), "No se pudo iniciar el servicio de impresión.");
    // The plist already matches, so there is no bootout this time, but print still fails and
    // bootstrap is tried again. A failed start is therefore repaired by simply calling again.
    EXPECT_EQ(llamadas(), "id -u\nlaunchctl print " + objetivo + "\nlaunchctl bootstrap gui/501 " + plist + "\n");
}

TEST_F(InicioLaunchctl, HerramientaAusente) {
    configuracion.launchctl = (tmp.ruta() / "no-existe").string();
    // bootout's start failure is ignored; print's is the failure.
    EXPECT_EQ(fallo(), "No such file or directory");
    // The file is written before launchctl is needed, so it is in place despite the failure.
    EXPECT_EQ(leer(plist), textoPlist(programaApp));
}

TEST_F(InicioLaunchctl, UbicacionesRechazadas) {
    const std::string copia =
        "Copia Quindora POS a Aplicaciones y ábrela desde allí para activar la impresión automática.";
    struct Caso {
        std::string programa, mensaje;
    };
    // The match is case-sensitive and needs the slash: "/Volumes/" is refused, while "/Volumes",
    // "/VolumesExtra/..." and "/volumes/..." pass. AppTranslocation is refused deeper in the path
    // as well. A path that is not valid UTF-8 has its own message.
    const std::vector<Caso> casos = {
        {"/Volumes/Quindora/Quindora POS.app/Contents/Helpers/quindora-impresion", copia},
        {"/private/var/folders/x/AppTranslocation/1234/d/Quindora POS.app/Contents/Helpers/q", copia},
        {"/Volumes/", copia},
        {std::string("/Applications/Quindora\xFF.app/q"), "Ruta de aplicación inválida"},
        {"/VolumesExtra/Quindora POS.app/q", ""},
        {"/volumes/Quindora POS.app/q", ""},
        {"/Volumes", ""},
        {"/x/apptranslocation/q", ""},
    };
    escribir(tmp.ruta() / "print.estado", "0");
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.programa);
        // Removes the plist of the previous case; otherwise the existence check below would see a
        // stale file.
        fs::remove_all(*configuracion.home + "/Library");
        configuracion.programa = caso.programa;
        EXPECT_EQ(fallo(), caso.mensaje);
        // A refused location touches nothing.
        EXPECT_EQ(fs::exists(plist), caso.mensaje.empty());
        // A refusal comes before even "id -u" is run. The call also empties the log for the next
        // case.
        EXPECT_EQ(llamadas().empty(), !caso.mensaje.empty());
    }
}

TEST_F(InicioLaunchctl, RutaConAmpersandQuedaIgualEnLaSegundaVuelta) {
    configuracion.programa = "/Applications/Q&A <POS>.app/Contents/Helpers/quindora-impresion";
    escribir(tmp.ruta() / "print.estado", "0");
    EXPECT_EQ(fallo(), "");
    EXPECT_NE(leer(plist).find("Q&amp;A &lt;POS&gt;.app"), std::string::npos);
    llamadas();
    EXPECT_EQ(fallo(), "");
    // If the escaped file were compared with an unescaped path, the two would always differ and
    // each run would stop the agent. Only id and print may appear.
    EXPECT_EQ(llamadas(), "id -u\nlaunchctl print " + objetivo + "\n");
}

// Without launchd: the stand-in starts the real program as the agent.
class InicioSustituto : public ::testing::Test {
protected:
    // The agents are real processes that outlive the call that starts them. This runs even when an
    // ASSERT ends the test body early.
    void TearDown() override { detenerAgentes(configuracion); }
    CarpetaTemporal tmp;
    Configuracion configuracion = configuracionDePrueba(tmp);
};

TEST_F(InicioSustituto, ArrancaUnaVezYReiniciaTrasUnCambio) {
    ASSERT_TRUE(configuracion.launchctl.empty());
    instalar_agente(configuracion);
    const auto primero = titularesBloqueo(configuracion);
    ASSERT_EQ(primero.size(), 1u);

    instalar_agente(configuracion);
    // The same lock holder as before shows that an unchanged file leaves the agent running.
    EXPECT_EQ(titularesBloqueo(configuracion), primero);

    // Another file text: the old agent is stopped and a new one started.
    const auto plist = *configuracion.home + "/Library/LaunchAgents/com.quindora.caja.impresion.plist";
    escribir(plist, "viejo");
    instalar_agente(configuracion);
    const auto segundo = titularesBloqueo(configuracion);
    // Still exactly one holder: the old agent has let go of the lock before the new one is
    // counted.
    ASSERT_EQ(segundo.size(), 1u);
    EXPECT_NE(segundo, primero);
    EXPECT_EQ(leer(plist), textoPlist(programaAgente()));
}

TEST_F(InicioSustituto, ProgramaQueNoArrancaEsUnFallo) {
    // The script exits without ever taking the lock, so starting a process is not enough to count
    // as success.
    configuracion.programa = escribirGuion(tmp.ruta() / "agente-roto", "exit 1");
    try {
        instalar_agente(configuracion);
        ADD_FAILURE();
    } catch (const Fallo& f) {
        EXPECT_STREQ(f.what(), "No se pudo iniciar el servicio de impresión.");
    }
    EXPECT_TRUE(titularesBloqueo(configuracion).empty());
}

}  // namespace
}  // namespace quindora::prueba_agente
