// The command protocol through the real program: exact standard output, last
// line of standard error and exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "apoyo.h"
#include "inicio_sesion.h"
#include "launchd.h"
#include "ordenes.h"
#include "texto.h"

namespace quindora::prueba_agente {
namespace {

using namespace quindora::impresion;

// Runs the agent binary as a child process, feeds it one JSON order on standard input and checks
// what comes back. Success means status 0, the answer plus a newline on standard output and
// nothing on standard error; failure means status 1, an empty standard output and a message on the
// last error line. Later tests cover the command-line switches, which can leave an agent running,
// so the fixture stops whatever holds the lock under its temporary HOME.
struct CasoOrden {
    const char* nombre;
    std::string entrada;
    std::string salida;      // exact bytes of standard output
    std::string ultimaLinea; // last line of standard error (prefix for reader faults)
    int estado;
};

class Ordenes : public ::testing::Test {
protected:
    // Builds the configuration again from the same folder, which leads to the same lock the child
    // processes used through HOME.
    void TearDown() override { detenerAgentes(configuracionDePrueba(carpeta)); }
    CupsPrivado cups;  // no queues
    CarpetaTemporal carpeta;
    Entorno entorno() const { return conVariable(cups.entorno(), "HOME", carpeta / "home"); }
};

TEST_F(Ordenes, TablaDeOrdenes) {
    // The filler alone fills the 262144-byte limit, so the whole order exceeds it. The reader sees
    // the input end inside the open string, hence an error at column 262145.
    const std::string larga = "{\"accion\":\"listar\",\"relleno\":\"" + std::string(262144, 'x') + "\"}";
    // The order itself takes 19 bytes, and 262125 trailing spaces bring it to exactly the limit,
    // which is still accepted.
    const std::string justa = std::string("{\"accion\":\"listar\"}") + std::string(262144 - 19, ' ');
    ASSERT_EQ(justa.size(), 262144u);
    // Columns count bytes from 1. The second of two orders starts at column 20, right after the
    // 19-byte first one, and the bad byte FF follows 11 good ones, so it is column 12. A byte
    // order mark is refused even after a blank. When "accion" is repeated the last value wins,
    // unlike in the state records, where a repeated known field is an error.
    const std::vector<CasoOrden> casos = {
        {"vacia", "", "", "parse error at line 1, column 1", 1},
        {"sobre el limite", larga, "", "parse error at line 1, column 262145", 1},
        {"justo en el limite", justa, "[]\n", "", 0},
        {"arreglo", "[]", "", "Falta accion", 1},
        {"texto suelto", "\"listar\"", "", "Falta accion", 1},
        {"accion numerica", "{\"accion\":1}", "", "Falta accion", 1},
        {"accion nula", "{\"accion\":null}", "", "Falta accion", 1},
        {"mayusculas", "{\"accion\":\"LISTAR\"}", "", "Operación desconocida", 1},
        {"imprimir sin campos", "{\"accion\":\"imprimir\"}", "", "Falta impresora", 1},
        {"texto numerico", "{\"accion\":\"imprimir\",\"impresora\":\"x\",\"texto\":5}", "", "Falta texto", 1},
        {"prueba sin impresora", "{\"accion\":\"prueba\",\"texto\":\"x\"}", "", "Falta impresora", 1},
        {"clave repetida", "{\"accion\":\"LISTAR\",\"accion\":\"listar\"}", "[]\n", "", 0},
        {"dos ordenes", "{\"accion\":\"listar\"}{\"accion\":\"listar\"}", "", "parse error at line 1, column 20", 1},
        {"blanco alrededor", " \n\t{\"accion\":\"listar\",\"otra\":[1,{}]}\r\n ", "[]\n", "", 0},
        {"sin colas", "{\"accion\":\"listar\"}", "[]\n", "", 0},
        {"impresora ausente", "{\"accion\":\"prueba\",\"impresora\":\"Nada\"}", "",
         "La impresora ya no está disponible en este equipo.", 1},
        {"utf8 invalido", "{\"accion\":\"\xFF\xFE\"}", "", "parse error at line 1, column 12", 1},
        {"anidado profundo", std::string(129, '[') + std::string(129, ']'), "", "recursion limit exceeded", 1},
        {"marca de orden de bytes", "\xEF\xBB\xBF{\"accion\":\"listar\"}", "", "parse error at line 1, column 1", 1},
        {"marca tras blanco", " \xEF\xBB\xBF{\"accion\":\"listar\"}", "", "parse error at line 1, column 2", 1},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Each case starts a fresh process, so no state carries over from one order to the next.
        const auto c = correrAgente({}, caso.entrada, entorno());
        EXPECT_EQ(c.estado, caso.estado);
        EXPECT_EQ(c.salida, caso.salida);
        if (caso.estado == 0) {
            EXPECT_EQ(c.error, "");
        } else {
            // Only the start is compared, because parser messages go on after the position.
            EXPECT_TRUE(c.ultimaLineaError().starts_with(caso.ultimaLinea)) << c.error;
            EXPECT_TRUE(c.error.ends_with("\n"));
            // The message must stay valid UTF-8 even when the order it complains about is not.
            EXPECT_TRUE(esUtf8Valido(c.error)) << c.error;
        }
    }
}

// Status 0 promises a complete answer on standard output; an answer that
// cannot be written is a failure reported on standard error.
TEST_F(Ordenes, RespuestaQueNoSePuedeEscribirTerminaConUno) {
    // Writes to this device fail as if the disk were full, which is the only way used here to make
    // the answer fail.
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    struct Caso {
        const char* nombre;
        std::string redireccion;
        int estado;
    };
    const std::vector<Caso> casos = {
        {"disco lleno", ">/dev/full", 1},
        {"salida normal", ">/dev/null", 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // The argument after the script becomes $0, so the program path needs no quoting inside
        // it. With exec the shell is replaced, and the status seen is the agent's own.
        const auto c = correrPrograma("/bin/sh", {"-c", "exec \"$0\" " + caso.redireccion, programaAgente()},
                                      "{\"accion\":\"listar\"}", entorno());
        EXPECT_EQ(c.estado, caso.estado);
        if (caso.estado == 0) {
            EXPECT_EQ(c.error, "");
        } else {
            // The wording is left open; only the presence of a message is required.
            EXPECT_FALSE(c.ultimaLineaError().empty());
            EXPECT_TRUE(c.error.ends_with("\n"));
        }
    }
}

TEST_F(Ordenes, PrimerArgumentoDesconocidoEsModoOrden) {
    // The switch must be the first argument and match in case, so "--AGENTE", or "--agente" in
    // second place, still reads an order from standard input.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--otra"},
                                                {"--AGENTE"},
                                                {"listar", "--agente"}}) {
        const auto c = correrAgente(args, "{\"accion\":\"listar\"}", entorno());
        EXPECT_EQ(c.estado, 0);
        EXPECT_EQ(c.salida, "[]\n");
    }
}

TEST(PaginaPrueba, CientoCuarentaYCincoBytes) {
    const std::string pagina = paginaPrueba;
    // Nine characters take two bytes each in UTF-8, so 136 characters make 145 bytes. The print
    // test waits for this same count.
    EXPECT_EQ(pagina.size(), 145u);
    EXPECT_EQ(pagina,
              "QUINDORA POS\nPrueba de impresi\xC3\xB3n\n\nCaf\xC3\xA9 molido \xC2\xB7 2 unidades\n"
              "Total de ejemplo  $2.400 CLP\n\n\xC3\x91" "and\xC3\xBA \xC2\xB7 ping\xC3\xBCino \xC2\xB7 "
              "recepci\xC3\xB3n\nFin de la prueba.\n");
}

// "vincular" installs the login start before it reads its fields.
TEST_F(Ordenes, VincularSinCamposInstalaElInicioAntes) {
    // Needed only to find and stop the agent that the command starts under the same home.
    auto configuracion = configuracionDePrueba(carpeta);
    const auto c = correrAgente({}, "{\"accion\":\"vincular\"}", entorno());
    EXPECT_EQ(c.estado, 1);
    EXPECT_EQ(c.salida, "");
    EXPECT_EQ(c.ultimaLineaError(), "Falta invitacion");
    const auto plist = carpeta / "home/Library/LaunchAgents/com.quindora.caja.impresion.plist";
    // The program registers itself: the plist names the very binary that was run.
    EXPECT_EQ(leer(plist), textoPlist(programaAgente()));
    // The agent outlives the command that started it, even though that command ended with an
    // error.
    EXPECT_FALSE(titularesBloqueo(configuracion).empty()) << "el agente debería quedar corriendo";
    detenerAgentes(configuracion);
}

TEST_F(Ordenes, ActualizarInicioYAgenteOcupado) {
    auto configuracion = configuracionDePrueba(carpeta);
    auto c = correrAgente({"--actualizar-inicio"}, "", entorno());
    EXPECT_EQ(c.estado, 0);
    EXPECT_EQ(c.salida, "");
    EXPECT_EQ(c.error, "");
    // The holder is counted as soon as the command returns, so the command may not finish before
    // the new agent has the lock.
    ASSERT_EQ(titularesBloqueo(configuracion).size(), 1u);

    // A second agent finds the lock taken and ends with 0, printing nothing.
    c = correrAgente({"--agente"}, "", entorno());
    EXPECT_EQ(c.estado, 0);
    // Joining both streams checks in one step that neither carries anything.
    EXPECT_EQ(c.salida + c.error, "");

    // Nothing changed: the running agent is left alone.
    const auto antes = titularesBloqueo(configuracion);
    c = correrAgente({"--actualizar-inicio"}, "", entorno());
    EXPECT_EQ(c.estado, 0);
    // An equal list of holders means the process was not restarted.
    EXPECT_EQ(titularesBloqueo(configuracion), antes);
    detenerAgentes(configuracion);
}

TEST_F(Ordenes, AgenteSinCarpetaTerminaConUnoEnSilencio) {
    // HOME points below a regular file: the data folder cannot be made.
    escribir(carpeta.ruta() / "archivo", "x");
    // In agent mode the failure shows only in the exit status, unlike in order mode, where a
    // message is expected.
    const auto c = correrAgente({"--agente"}, "", conVariable(entorno(), "HOME", carpeta / "archivo"));
    EXPECT_EQ(c.estado, 1);
    EXPECT_EQ(c.salida + c.error, "");
}

}  // namespace
}  // namespace quindora::prueba_agente
