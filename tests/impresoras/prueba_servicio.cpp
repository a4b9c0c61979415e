// The printer service against small agent scripts: what it writes, how it
// reads the two channels and the exit status, and where it finds the agent.
#include "apoyo_impresoras.h"
#include "nucleo/errores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quindora;
using namespace quindora::prueba;

namespace {

class Servicio : public ::testing::Test {
protected:
    // A script that keeps its input in "entrada", then runs `despues`.
    QString agente(const QString& despues) {
        return guionAgente(carpeta, QStringLiteral("agente%1").arg(++_n),
                           QStringLiteral("cat > '%1'\n").arg(carpeta.filePath("entrada")) + despues);
    }
    QByteArray entrada() const {
        QFile f(carpeta.filePath("entrada"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<sin entrada>");
    }
    template <class E>
    QString fallo(const QString& programa, const Json& orden) {
        try {
            esperar(servicioImpresion(orden, programa));
            ADD_FAILURE() << "no falló";
        } catch (const E& e) {
            return e.mensaje();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "otro fallo: " << e.what();
        }
        return {};
    }

    QTemporaryDir carpeta;
    int _n = 0;
};

Json orden(std::initializer_list<std::pair<const char*, const char*>> campos) {
    Json o = Json::object();
    for (const auto& [k, v] : campos) o[k] = v;
    return o;
}

// The command travels as compact JSON in the caller's key order, UTF-8, with
// no line feed; the answer is read after the input was closed.
TEST_F(Servicio, EscribeLaOrdenCompactaYLeeLaRespuesta) {
    const auto programa = agente(QStringLiteral("printf '[\"Caja_1\",\"Ñandú · cocina\"]\\n'"));
    const Json o = orden({{"texto", "Café\nTotal $2.400"}, {"accion", "imprimir"}, {"impresora", "Ñandú_1"}});
    const Json r = esperar(servicioImpresion(o, programa));
    EXPECT_EQ(entrada(), QByteArray("{\"texto\":\"Café\\nTotal $2.400\",\"accion\":\"imprimir\",\"impresora\":\"Ñandú_1\"}"));
    EXPECT_EQ(r, Json::array({"Caja_1", "Ñandú · cocina"}));
}

struct CasoSalida {
    const char* nombre;
    const char* guion;  // after the input was read
    bool exito;
    Json respuesta;     // when it succeeds
    QString mensaje;    // format error's message when it fails
};

TEST_F(Servicio, EstadoYCanales) {
    const CasoSalida casos[] = {
        // Warnings (even malformed bytes) after a success never make it a failure.
        {"avisos con estado 0", "printf 'lp: aviso \\377\\n' >&2; printf 'null\\n'", true, Json(), {}},
        {"lista vacía", "printf '[]\\n'", true, Json::array(), {}},
        {"estado 1: stderr recortado solo en los extremos",
         "printf '  lpr: error de cola\\n\\nLa impresora ya no está disponible en este equipo.\\n\\n' >&2; exit 1", false,
         {}, QStringLiteral("lpr: error de cola\n\nLa impresora ya no está disponible en este equipo.")},
        // The print tool's malformed bytes do not hide the agent's own line.
        {"estado 1 con bytes no UTF-8 del sistema", "printf 'lpr: \377\nSelecciona una impresora disponible.\n' >&2; exit 1",
         false, {}, QStringLiteral("lpr: \uFFFD\nSelecciona una impresora disponible.")},
        {"estado 1 sin mensaje: texto de respaldo", "exit 1", false, {}, QString::fromUtf8(textoAgenteSinMensaje)},
        {"estado 3 con solo blancos", "printf ' \\n\\t' >&2; exit 3", false, {}, QString::fromUtf8(textoAgenteSinMensaje)},
        {"estado 1 aunque haya salida", "printf 'null\\n'; printf 'Invitación inválida.\\n' >&2; exit 1", false, {},
         QStringLiteral("Invitación inválida.")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto programa = agente(QString::fromUtf8(c.guion));
        const Json o = orden({{"accion", "prueba"}, {"impresora", "Caja"}});
        if (c.exito) {
            EXPECT_EQ(esperar(servicioImpresion(o, programa)), c.respuesta);
        } else {
            EXPECT_EQ(fallo<ErrorFormato>(programa, o), c.mensaje);
        }
    }
}

// Standard output must be strict UTF-8 (no byte order mark) and one JSON value.
TEST_F(Servicio, SalidaMalFormadaFalla) {
    for (const char* guion : {"printf '\"\\377\"\\n'", "printf '\"\\300\\257\"'", "printf 'null null'", "printf ''",
                              "printf '\\357\\273\\277null'"}) {
        SCOPED_TRACE(guion);
        const auto programa = agente(QString::fromUtf8(guion));
        fallo<ErrorFormato>(programa, orden({{"accion", "listar"}}));
    }
}

// Much output before the agent reads its input does not block either side.
TEST_F(Servicio, SalidaGrandeAntesDeLeer) {
    const auto programa = guionAgente(carpeta, QStringLiteral("grande"),
                                      QStringLiteral("head -c 2000000 /dev/zero | tr '\\0' ' '\n"
                                                     "head -c 2000000 /dev/zero | tr '\\0' ' ' >&2\n"
                                                     "cat > /dev/null\nprintf 'null'"));
    EXPECT_EQ(esperar(servicioImpresion(orden({{"accion", "listar"}}), programa)), Json());
}

// What the seller reads says what happened, in Spanish, never the system's
// own "execvp: …" or Qt's "Process crashed".
TEST_F(Servicio, AgenteAusenteNoEjecutableOInterrumpido) {
    EXPECT_EQ(fallo<ErrorES>(carpeta.filePath("no-existe"), orden({{"accion", "listar"}})),
              QStringLiteral("Falta el agente de impresión en la instalación de Quindora POS. Reinstala la aplicación."));
    QFile f(carpeta.filePath("sin-permiso"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nprintf null\n");
    f.close();
    EXPECT_EQ(fallo<ErrorES>(f.fileName(), orden({{"accion", "listar"}})),
              QStringLiteral("No se pudo iniciar el agente de impresión de Quindora POS. Reinstala la aplicación."));
    for (const char* senal : {"SEGV", "KILL", "ABRT"}) {
        SCOPED_TRACE(senal);
        const auto programa = agente(QStringLiteral("printf 'a medias' >&2; kill -%1 $$").arg(QLatin1String(senal)));
        EXPECT_EQ(fallo<ErrorES>(programa, orden({{"accion", "imprimir"}})),
                  QStringLiteral("El agente de impresión terminó de forma inesperada. Vuelve a intentarlo."));
    }
}

// However much a failed agent writes on standard error, the message is its
// last lines, each of readable length, and says that the start was left out.
TEST_F(Servicio, ErrorLargoSeRecortaASusUltimasLineas) {
    struct Caso {
        const char* nombre;
        const char* guion;
        QString final;  // what the message ends with
    };
    const Caso casos[] = {
        {"cien líneas",
         "i=1; while [ $i -le 100 ]; do echo \"lp: línea $i\" >&2; i=$((i+1)); done; "
         "echo 'Selecciona una impresora disponible.' >&2; exit 1",
         QStringLiteral("lp: línea 96\nlp: línea 97\nlp: línea 98\nlp: línea 99\nlp: línea 100\n"
                        "Selecciona una impresora disponible.")},
        {"7 MB en una línea y luego el mensaje",
         "head -c 7000000 /dev/zero | tr '\\0' x >&2; printf '\\nLa impresora no responde.\\n' >&2; exit 2",
         QStringLiteral("La impresora no responde.")},
        {"una sola línea enorme", "head -c 3000000 /dev/zero | tr '\\0' y >&2; exit 1", QStringLiteral("yyy\u2026")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString m = fallo<ErrorFormato>(agente(QString::fromUtf8(c.guion)), orden({{"accion", "imprimir"}}));
        EXPECT_TRUE(m.endsWith(c.final)) << m.right(200).toStdString();
        EXPECT_TRUE(m.startsWith(QChar(0x2026))) << m.left(80).toStdString();
        EXPECT_LE(m.count(QLatin1Char('\n')) + 1, 7);
        EXPECT_LE(m.size(), 1200);
        for (const auto& linea : m.split(QLatin1Char('\n'))) EXPECT_LE(linea.size(), 300);
    }
}

// The agent lies in Contents/Helpers of the bundle whose executable runs;
// the build tree mirrors the bundle, so the built host finds the built agent.
TEST(RutaAgente, DosNivelesSobreElEjecutable) {
    EXPECT_EQ(rutaAgenteDe(QStringLiteral("/Aplicaciones/Quindora POS.app/Contents/MacOS/Quindora POS")),
              QStringLiteral("/Aplicaciones/Quindora POS.app/Contents/Helpers/quindora-impresion"));
    const QString anfitrion = QFileInfo(QStringLiteral(PROGRAMA_ANFITRION)).canonicalFilePath();
    ASSERT_FALSE(anfitrion.isEmpty());
    EXPECT_EQ(rutaAgenteDe(anfitrion), QFileInfo(QStringLiteral(AGENTE_PAQUETE)).canonicalFilePath());
}

}  // namespace
