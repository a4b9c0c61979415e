// Printing through a private cupsd with file-backed queues, and the queue
// list rules with a scripted lpstat.
#include <gtest/gtest.h>

#include "apoyo.h"
#include "fallo.h"
#include "impresion_sistema.h"
#include "ordenes.h"

namespace quindora::prueba_agente {
namespace {

using namespace quindora::impresion;

// Checks printing end to end and the parsing of queue names. One group of tests runs against a
// real private print server: the agent program or imprimir_texto submits the job, and the test
// then waits for the bytes to reach the file behind the queue. The other group swaps lpstat and lp
// for small shell scripts, so exit statuses, signals, arguments and early closes can be set
// exactly. Both rest on one rule: a printer name counts only when it equals a listed name byte for
// byte.
const std::string cocina = "Cocina-\xC3\x91u\xC3\xB1oa";  // Cocina-Ñuñoa

// Every test gets its own server with two queues, one of them with a non-ASCII name. HOME points
// into the temporary folder, so agent state never lands in the real home.
class ImpresionCups : public ::testing::Test {
protected:
    void SetUp() override {
        cups.agregarCola("Caja");
        cups.agregarCola(cocina);
    }
    Entorno entorno() const { return conVariable(cups.entorno(), "HOME", carpeta / "home"); }
    CupsPrivado cups;
    CarpetaTemporal carpeta;
};

TEST_F(ImpresionCups, ListarDaLosNombresExactos) {
    const auto c = correrAgente({}, "{\"accion\":\"listar\"}", entorno());
    EXPECT_EQ(c.estado, 0);
    // Names come out in byte order, so "Caja" precedes "Cocina" because 'a' is below 'o'. The
    // accented letters are written as raw UTF-8, not as JSON escapes.
    EXPECT_EQ(c.salida, "[\"Caja\",\"" + cocina + "\"]\n");
}

TEST_F(ImpresionCups, PruebaEscribeLosCientoCuarentaYCincoBytes) {
    // The "texto" member is ignored by this action: the queue receives the fixed page, not "otro".
    const auto c = correrAgente({}, "{\"accion\":\"prueba\",\"impresora\":\"" + cocina + "\",\"texto\":\"otro\"}", entorno());
    EXPECT_EQ(c.estado, 0) << c.error;
    EXPECT_EQ(c.salida, "null\n");
    // lp returns once the job is queued, before the server has written the file, so the test has
    // to wait for the output.
    EXPECT_EQ(cups.esperarSalida(cocina, 145), paginaPrueba);
}

TEST_F(ImpresionCups, ImprimirCincoMegabytesLlegaEntero) {
    // Under the command limit the text travels through the library call.
    std::string texto;
    // The growing number makes each line unique, so a lost, repeated or swapped block would show.
    // The CRLF, tab, control byte and two-byte letters would expose any text conversion on the
    // way.
    for (int i = 0; texto.size() < 5 * 1024 * 1024; ++i)
        texto += "L\xC3\xADnea " + std::to_string(i) + " \xC2\xB7 caf\xC3\xA9\r\n\t\x01";
    auto configuracion = configuracionDePrueba(carpeta);
    configuracion.entorno = entorno();
    imprimir_texto(configuracion, "Caja", texto);
    EXPECT_EQ(cups.esperarSalida("Caja", texto.size()), texto);
}

TEST_F(ImpresionCups, ImprimirPorElProgramaConservaLosBytes) {
    // The action comes last here, since the order of members must not matter. The doubled
    // backslashes leave the escapes for the agent's JSON reader to decode.
    const auto c = correrAgente(
        {}, "{\"impresora\":\"Caja\",\"texto\":\"Total  $1.000\\n\\u00d1and\\u00fa\\r\\n\",\"accion\":\"imprimir\"}",
        entorno());
    EXPECT_EQ(c.estado, 0) << c.error;
    EXPECT_EQ(c.salida, "null\n");
    // The literal is split after \x91 because the 'a' of "and" is a hex digit and would be taken
    // as part of the escape.
    EXPECT_EQ(cups.esperarSalida("Caja", 19), "Total  $1.000\n\xC3\x91" "and\xC3\xBA\r\n");
}

TEST_F(ImpresionCups, ColaQueRechazaDaElMensajeTrasLasLineasDeLp) {
    // A rejecting queue is still listed, so the name check passes and the failure comes from lp
    // itself.
    cups.rechazar("Caja");
    const auto c = correrAgente({}, "{\"accion\":\"imprimir\",\"impresora\":\"Caja\",\"texto\":\"x\"}", entorno());
    EXPECT_EQ(c.estado, 1);
    EXPECT_EQ(c.salida, "");
    EXPECT_EQ(c.ultimaLineaError(), "La cola del sistema rechazó la impresión.");
    // What lp writes to standard error is passed on first, and the agent's own message follows as
    // the last line.
    EXPECT_TRUE(c.error.starts_with("/usr/bin/lp: Destination \"Caja\" is not accepting jobs.\n")) << c.error;
}

TEST_F(ImpresionCups, NombreEnOtraCajaNoSeEncuentra) {
    auto configuracion = configuracionDePrueba(carpeta);
    configuracion.entorno = entorno();
    // Each name differs from a real queue only in letter case or in a space at one end.
    for (const std::string nombre : {"caja", "CAJA", "Caja ", " Caja", "cocina-ñuñoa"}) {
        try {
            imprimir_texto(configuracion, nombre, "x");
            // This records the failure without leaving the loop, so the remaining names are still
            // tried.
            ADD_FAILURE() << nombre;
        } catch (const Fallo& f) {
            EXPECT_STREQ(f.what(), "La impresora ya no está disponible en este equipo.");
        }
    }
}

TEST(NombresDeColas, Tabla) {
    struct Caso {
        std::string salida;
        std::vector<std::string> nombres;
    };
    // Lines end at LF, and one CR just before it is dropped, while a CR inside a name stays. Empty
    // lines vanish but a lone space is a name. Duplicates collapse, and sorting is by byte: B
    // (42), Z (5A), a (61), then Ñ (C3). Each invalid byte becomes one U+FFFD, so FF FE gives two.
    const std::vector<Caso> casos = {
        {"", {}},
        {"b\na\nb\n\n", {"a", "b"}},
        {"Caja Uno\r\nCaja \n", {"Caja ", "Caja Uno"}},
        {"\r\n \n", {" "}},
        {"sin fin", {"sin fin"}},
        {"Z\na\n\xC3\x91\nB\n", {"B", "Z", "a", "\xC3\x91"}},
        {"mal\xFF\xFEnombre\n", {"mal\xEF\xBF\xBD\xEF\xBF\xBDnombre"}},
        {"a\rb\n", {"a\rb"}},
    };
    for (const auto& caso : casos) EXPECT_EQ(nombresDeColas(caso.salida), caso.nombres) << caso.salida;
}

class LpstatGuionado : public ::testing::Test {
protected:
    // Only lpstat is replaced; a test that prints must also set lp. A second call in the same test
    // rewrites the same script file.
    Configuracion conLpstat(const std::string& cuerpo) {
        auto c = configuracionDePrueba(carpeta);
        c.lpstat = escribirGuion(carpeta.ruta() / "lpstat", cuerpo);
        return c;
    }
    CarpetaTemporal carpeta;
};

TEST_F(LpstatGuionado, ArgumentosYEntorno) {
    // The tool gets "-e" alone and LC_ALL=C for itself only.
    auto c = conLpstat("printf '%s|%s|%s\\n' \"$#\" \"$1\" \"$LC_ALL\"");
    c.entorno = conVariable(c.entorno, "LC_ALL", "es_CL.UTF-8");
    // The script prints what it received as if it were a queue name, so the returned list is
    // itself the evidence. The caller's es_CL.UTF-8 must not reach the tool.
    EXPECT_EQ(listar_impresoras(c), std::vector<std::string>{"1|-e|C"});
}

TEST_F(LpstatGuionado, Fallos) {
    // A valid name is printed before the bad status: output from a failed run must not be used.
    auto c = conLpstat("echo Caja; exit 3");
    // The inner handler checks the message and rethrows, so that EXPECT_THROW can still check the
    // type and notice when nothing is thrown.
    EXPECT_THROW(
        {
            try {
                listar_impresoras(c);
            } catch (const Fallo& f) {
                EXPECT_STREQ(f.what(), "No se pudieron consultar las impresoras del sistema.");
                throw;
            }
        },
        Fallo);
    // Death by a signal leaves no exit status, yet it must count as a failure too.
    c = conLpstat("kill -9 $$");
    EXPECT_THROW(listar_impresoras(c), Fallo);
    // A tool that cannot be started reports the system's error text instead of the general query
    // message.
    c.lpstat = (carpeta.ruta() / "no-existe").string();
    try {
        listar_impresoras(c);
        ADD_FAILURE();
    } catch (const Fallo& f) {
        EXPECT_STREQ(f.what(), "No such file or directory");
    }
}

TEST_F(LpstatGuionado, EspacioFinalEsParteDelNombre) {
    auto c = conLpstat("printf 'Caja Uno \\n'");
    // The script drains its input so that the write to it succeeds.
    c.lp = escribirGuion(carpeta.ruta() / "lp", "cat >/dev/null");
    EXPECT_NO_THROW(imprimir_texto(c, "Caja Uno ", "x"));
    EXPECT_THROW(imprimir_texto(c, "Caja Uno", "x"), Fallo);
}

TEST_F(LpstatGuionado, ArgumentosDeLpYCierreTemprano) {
    auto c = conLpstat("printf 'Caja Uno\\n'");
    const auto registro = carpeta / "lp.args";
    // One argument per line shows that the name with a space arrives whole. The closing "-" makes
    // lp read the document from standard input.
    c.lp = escribirGuion(carpeta.ruta() / "lp",
                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + registro +
                             "'; cat > '" + (carpeta / "lp.in") + "'; echo salida-descartada");
    imprimir_texto(c, "Caja Uno", "");
    EXPECT_EQ(leer(registro), "-d\nCaja Uno\n-t\nQuindora POS\n-o\ndocument-format=text/plain\n-\n");
    EXPECT_EQ(leer(carpeta / "lp.in"), "");

    // A tool that ends without reading: the write error, never a signal.
    c.lp = escribirGuion(carpeta.ruta() / "lp", "exec 0<&-; exit 0");
    try {
        // Eight MiB cannot fit in a pipe buffer, so the write must meet the closed end. The
        // script's exit status 0 does not hide that error.
        imprimir_texto(c, "Caja Uno", std::string(8 * 1024 * 1024, 'x'));
        ADD_FAILURE();
    } catch (const Fallo& f) {
        EXPECT_STREQ(f.what(), "Broken pipe");
    }
    // Here the whole text is read, so the exit status alone decides the outcome.
    c.lp = escribirGuion(carpeta.ruta() / "lp", "cat >/dev/null; exit 1");
    try {
        imprimir_texto(c, "Caja Uno", "x");
        ADD_FAILURE();
    } catch (const Fallo& f) {
        EXPECT_STREQ(f.what(), "La cola del sistema rechazó la impresión.");
    }
}

}  // namespace
}  // namespace quindora::prueba_agente
