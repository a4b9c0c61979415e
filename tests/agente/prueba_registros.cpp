// State records, the strict reader, the data folder and the atomic write.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include "apoyo.h"
#include "carpeta_agente.h"
#include "fallo.h"
#include "registros.h"

namespace quindora::prueba_agente {
namespace {

namespace fs = std::filesystem;
using namespace quindora::impresion;

// Covers what the agent keeps on disk. The first half feeds JSON text to the record readers and
// checks which input is refused and how values are normalised, then checks the exact bytes the
// writers produce. The second half works in a temporary home: carpeta_agente makes the private
// folder, and escribir_atomico fills files in it. After each write, good or failed, the folder
// listing must show the destination alone, with either the full new content or the old one.
const std::string clave(64, 'a');

// Runs the reader; returns "" on success or the failure text.
std::string fallaCon(const std::function<void()>& leerRegistro) {
    // Only Fallo is turned into text; any other exception escapes and fails the test.
    try {
        leerRegistro();
        return "";
    } catch (const Fallo& f) {
        return f.what();
    }
}

TEST(Registros, LectorEstricto) {
    struct Caso {
        const char* nombre;
        // The value read is thrown away, since these cases ask only whether the text is accepted.
        std::function<void()> leer;
        std::string error;  // "" = accepted; otherwise a prefix of the failure
    };
    // Objects may carry unknown members, even repeated ones, but a repeated known field is
    // refused. Arrays are read by position and need the exact length. An id may be plain,
    // hyphenated, in braces or a urn, in either case. renovarEn takes whole numbers up to
    // 18446744073709551615, and one more is no longer an integer. For nesting, the outer object
    // counts as one level: with 127 arrays inside it makes 128 and passes, with 128 it makes 129
    // and fails.
    const std::vector<Caso> casos = {
        {"ruta con miembro extra", [] { leerRuta(R"({"nota":{"x":[1]},"clave":"k","impresora":"Caja"})"); }, ""},
        {"ruta sin impresora", [] { leerRuta(R"({"clave":"k"})"); }, "missing field `impresora`"},
        {"ruta con salto final", [] { leerRuta("{\"clave\":\"k\",\"impresora\":\"C\"}\n"); }, ""},
        {"ruta seguida de otro objeto", [] { leerRuta(R"({"clave":"k","impresora":"C"}{})"); },
         "parse error at line 1, column 30"},
        {"ruta con clave repetida", [] { leerRuta(R"({"clave":"k","clave":"j","impresora":"C"})"); },
         "duplicate field `clave`"},
        {"repetida desconocida se ignora", [] { leerRuta(R"({"x":1,"x":2,"clave":"k","impresora":"C"})"); }, ""},
        {"ruta como arreglo", [] { leerRuta(R"(["k","C"])"); }, ""},
        {"arreglo corto", [] { leerRuta(R"(["k"])"); }, "invalid length 1"},
        {"arreglo largo", [] { leerRuta(R"(["k","C","x"])"); }, "invalid length 3"},
        {"clave nula", [] { leerRuta(R"({"clave":null,"impresora":"C"})"); }, "invalid type: null, expected a string"},
        {"no es objeto", [] { leerRuta(R"("texto")"); }, "invalid type"},
        {"alta anidada repetida", [] { leerAlta(R"({"invitacion":"i","ruta":{"clave":"a","impresora":"C","impresora":"D"}})"); },
         "duplicate field `impresora`"},
        {"alta sin ruta", [] { leerAlta(R"({"invitacion":"i"})"); }, "missing field `ruta`"},
        {"alta como arreglo anidado", [] { leerAlta(R"(["i",["a","C"]])"); }, ""},
        {"acuse en mayusculas", [] { leerAcuse(R"({"id":"9F1C2B3A-4D5E-4F60-8A7B-1C2D3E4F5A6B","estado":"x"})"); }, ""},
        {"acuse id simple", [] { leerAcuse(R"({"id":"9f1c2b3a4d5e4f608a7b1c2d3e4f5a6b","estado":"x"})"); }, ""},
        {"acuse id con llaves", [] { leerAcuse(R"({"id":"{9f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6b}","estado":"x"})"); }, ""},
        {"acuse id urn", [] { leerAcuse(R"({"id":"urn:uuid:9f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6b","estado":"x"})"); }, ""},
        {"acuse id invalido", [] { leerAcuse(R"({"id":"9f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6","estado":"x"})"); }, "invalid UUID"},
        {"acuse guion mal puesto", [] { leerAcuse(R"({"id":"9f1c2b3a4-d5e-4f60-8a7b-1c2d3e4f5a6b","estado":"x"})"); }, "invalid UUID"},
        {"renovarEn decimal", [] { leerSuscripcion(R"({"origen":"o","canal":"9f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6b","token":"t","renovarEn":60.0})"); },
         "invalid type: floating point"},
        {"renovarEn negativo", [] { leerSuscripcion(R"({"origen":"o","canal":"9f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6b","token":"t","renovarEn":-5})"); },
         "invalid type: integer `-5`"},
        {"renovarEn exponente", [] { leerSuscripcion(R"({"origen":"o","canal":"9f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6b","token":"t","renovarEn":6e1})"); },
         "invalid type"},
        {"renovarEn maximo", [] { leerSuscripcion(R"({"origen":"o","canal":"9f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6b","token":"t","renovarEn":18446744073709551615})"); }, ""},
        {"renovarEn fuera de rango", [] { leerSuscripcion(R"({"origen":"o","canal":"9f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6b","token":"t","renovarEn":18446744073709551616})"); },
         "invalid type"},
        {"revision sin data", [] { leerRevision("{}"); }, ""},
        {"revision data nula", [] { leerRevision(R"({"data":null})"); }, ""},
        {"revision data texto", [] { leerRevision(R"({"data":"3"})"); }, "invalid type"},
        {"trabajo nulo", [] { EXPECT_FALSE(leerTrabajoOpcional("null")); }, ""},
        {"128 niveles", [] { leerRuta("{\"clave\":\"k\",\"impresora\":\"C\",\"x\":" + std::string(127, '[') + std::string(127, ']') + "}"); }, ""},
        {"129 niveles", [] { leerRuta("{\"clave\":\"k\",\"impresora\":\"C\",\"x\":" + std::string(128, '[') + std::string(128, ']') + "}"); },
         "recursion limit exceeded"},
        {"utf8 invalido", [] { leerRuta("{\"clave\":\"k\",\"impresora\":\"\xFF\"}"); }, "parse error at line 1"},
        {"marca de orden de bytes", [] { leerRuta("\xEF\xBB\xBF{\"clave\":\"k\",\"impresora\":\"C\"}"); },
         "parse error at line 1, column 1"},
    };
    for (const auto& caso : casos) {
        const auto error = fallaCon(caso.leer);
        // Success is compared exactly, while a failure needs only the right beginning, because
        // several messages continue with details.
        if (caso.error.empty()) EXPECT_EQ(error, "") << caso.nombre;
        else EXPECT_TRUE(error.starts_with(caso.error)) << caso.nombre << ": " << error;
    }
}

TEST(Registros, ValoresLeidos) {
    const auto acuse = leerAcuse(R"({"estado":"revisar","id":"9F1C2B3A4D5E4F608A7B1C2D3E4F5A6B"})");
    // Ids are brought to one form, lower case with hyphens, whatever form came in. Without this,
    // the same id could appear as two different strings.
    EXPECT_EQ(acuse.id, "9f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6b");
    EXPECT_EQ(acuse.estado, "revisar");
    // Fields are written in a fixed order, id first, although the input had them the other way
    // round.
    EXPECT_EQ(escribirAcuse(acuse), R"({"id":"9f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6b","estado":"revisar"})");
    EXPECT_EQ(leerRevision(R"({"data":7})").data, 7u);
    // A null and a missing "data" both read as no value, which is different from zero.
    EXPECT_FALSE(leerRevision(R"({"data":null})").data);
    // The array form gives origen, canal, token and renovarEn in that order.
    const auto s = leerSuscripcion(R"(["https://x.example","9F1C2B3A-4D5E-4F60-8A7B-1C2D3E4F5A6B","t",3600])");
    EXPECT_EQ(s.canal, "9f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6b");
    EXPECT_EQ(s.renovarEn, 3600u);
    const auto t = leerTrabajo(R"({"texto":"a\u00f1\n","id":"9f1c2b3a-4d5e-4f60-8a7b-1c2d3e4f5a6b","extra":null})");
    EXPECT_EQ(t.texto, "a\xC3\xB1\n");
}

TEST(Registros, Escritores) {
    struct Caso {
        std::string obtenido, esperado;
    };
    const std::vector<Caso> casos = {
        {escribirRuta({"k", "Caja \xC3\x91u\xC3\xB1oa"}), "{\"clave\":\"k\",\"impresora\":\"Caja \xC3\x91u\xC3\xB1oa\"}"},
        {escribirRuta({"k", "a\"b\\c\n\x01"}), R"({"clave":"k","impresora":"a\"b\\c\n\u0001"})"},
        {escribirAlta({"ABCdef", {"k", "C"}}), R"({"invitacion":"ABCdef","ruta":{"clave":"k","impresora":"C"}})"},
        {cuerpoVinculo("k", "caja-01", "Caja Uno", "F0"), R"({"agente":"k","anfitrion":"caja-01","impresora":"Caja Uno","invitacion":"F0"})"},
        {cuerpoAcuse("enviado"), R"({"estado":"enviado"})"},
    };
    for (const auto& caso : casos) EXPECT_EQ(caso.obtenido, caso.esperado);
    // What is written reads back the same.
    const auto alta = leerAlta(escribirAlta({"inv", {clave, "Caja"}}));
    EXPECT_EQ(alta.ruta.clave, clave);
    EXPECT_EQ(alta.ruta.impresora, "Caja");
}

TEST(Registros, UuidAleatorioVersionCuatro) {
    const auto a = textoUuid(uuidAleatorio()), b = textoUuid(uuidAleatorio());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 36u);
    // In the 8-4-4-4-12 layout, index 14 is the version digit and index 19 the variant, which must
    // be 8, 9, a or b. The other digits are random.
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
    EXPECT_EQ(textoUuid(*leerUuid(a)), a);
}

class Carpeta : public ::testing::Test {
protected:
    // Must stay declared before configuracion, which is built from it.
    CarpetaTemporal tmp;
    Configuracion configuracion = configuracionDePrueba(tmp);
};

TEST_F(Carpeta, ModoSieteCeroCeroSiempre) {
    const auto ruta = carpeta_agente(configuracion);
    EXPECT_EQ(ruta, *configuracion.home + "/Library/Application Support/QuindoraCaja");
    struct stat st {};
    ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
    // The mask also covers the set-id and sticky bits, so none of them may be set.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ::chmod(ruta.c_str(), 0755);
    // An existing folder is not taken as it is: a second call narrows 0755 back to 0700 and
    // returns the same path.
    EXPECT_EQ(carpeta_agente(configuracion), ruta);
    ::stat(ruta.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(Carpeta, HomeVacioUsaElRegistroDeLaCuenta) {
    // An empty HOME is treated like a missing one, and the home folder comes from the account
    // database.
    configuracion.home = "";
    const auto cuenta = std::string(getpwuid(getuid())->pw_dir);
    // The slash is added only when needed: a home of "/" gives "/Library/...", not
    // "//Library/...". The test asks only for the path, because carpeta_agente would create the
    // folder in the real home.
    EXPECT_EQ(rutaCarpetaAgente(configuracion), cuenta + (cuenta.ends_with("/") ? "" : "/") +
                                                    "Library/Application Support/QuindoraCaja");
    configuracion.home.reset();
    EXPECT_FALSE(rutaCarpetaAgente(configuracion).empty());
}

TEST_F(Carpeta, HomeInservible) {
    escribir(tmp.ruta() / "archivo", "x");
    // HOME is a regular file, so making a folder below it fails and the system's text is passed
    // on.
    configuracion.home = tmp / "archivo";
    try {
        carpeta_agente(configuracion);
        ADD_FAILURE();
    } catch (const Fallo& f) {
        EXPECT_STREQ(f.what(), "Not a directory");
    }
}

std::vector<std::string> entradas(const std::string& carpeta) {
    std::vector<std::string> nombres;
    // Directory order is unspecified, hence the sort before comparing. Hidden names are listed
    // too, so a leftover temporary file cannot go unnoticed.
    for (const auto& e : fs::directory_iterator(carpeta)) nombres.push_back(e.path().filename().string());
    std::sort(nombres.begin(), nombres.end());
    return nombres;
}

TEST_F(Carpeta, EscrituraAtomica) {
    const auto carpeta = carpeta_agente(configuracion);
    const auto destino = carpeta + "/x.ruta";
    struct Caso {
        std::string datos;
    };
    // From the second round on, each write replaces an existing file, first with an empty one and
    // then with 3 MiB. The last value needs its explicit length of 15 (5 + 1 + 9), since otherwise
    // the string would end at the zero byte.
    for (const std::string& datos : {std::string("{\"a\":1}"), std::string(), std::string(3 * 1024 * 1024, 'z'),
                                    std::string("nuevo\0contenido", 15)}) {
        escribir_atomico(carpeta, destino, datos);
        EXPECT_EQ(leer(destino), datos);
        EXPECT_EQ(entradas(carpeta), std::vector<std::string>{"x.ruta"});
        struct stat st {};
        ::stat(destino.c_str(), &st);
        // The contents are readable by the owner only, whatever the size written.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(Carpeta, RenombreFallidoNoDejaTemporal) {
    const auto carpeta = carpeta_agente(configuracion);
    // A directory that is not empty stands where the file should go, so the data can be written
    // but the final rename cannot succeed.
    fs::create_directories(carpeta + "/ocupado.ruta/dentro");
    try {
        escribir_atomico(carpeta, carpeta + "/ocupado.ruta", "x");
        ADD_FAILURE();
    } catch (const Fallo& f) {
        EXPECT_STREQ(f.what(), "failed to persist temporary file: Is a directory");
    }
    // The temporary file must be removed on this path as well, leaving only the directory.
    EXPECT_EQ(entradas(carpeta), std::vector<std::string>{"ocupado.ruta"});
}

TEST_F(Carpeta, EscrituraFallidaDejaElDestinoIntacto) {
    const auto carpeta = carpeta_agente(configuracion);
    const auto destino = carpeta + "/a.ruta";
    // Puts good content in place first, so that the failed write below has something to spoil.
    escribir_atomico(carpeta, destino, "anterior");
    // A file size limit makes the write itself fail half way (in a child).
    const auto enHijo = [&] {
        // By default this signal ends the process at the size limit. When it is ignored, the write
        // returns an error that can be reported as a Fallo.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is 4096 bytes and the text has 100000, so the write cannot complete.
        rlimit limite{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limite);
        try {
            escribir_atomico(carpeta, destino, std::string(100000, 'n'));
        } catch (const Fallo& f) {
            // The exit status carries the result to the parent: 0 for the expected message, 2 for
            // another one, and 3 below if nothing was thrown. std::exit does not destroy the
            // fixture, so the child does not clean up the folder the parent still has to check.
            std::exit(std::string(f.what()) == "File too large" ? 0 : 2);
        }
        std::exit(3);
    };
    // The child process takes the size limit and the ignored signal with it, so later tests are
    // not affected.
    EXPECT_EXIT(enHijo(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(leer(destino), "anterior");
    // No partial temporary file may stay behind after the failed write.
    EXPECT_EQ(entradas(carpeta), std::vector<std::string>{"a.ruta"});
}

}  // namespace
}  // namespace quindora::prueba_agente
