// The printer service against small agent scripts: what it writes, how it
// reads the two channels and the exit status, and where it finds the agent.
#include "apoyo_impresoras.h"
#include "foundation/errores.h"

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

// Standard output must be strict UTF-8 and one JSON value.
TEST_F(Servicio, SalidaMalFormadaFalla) {
    for (const char* guion : {"printf '\"\\377\"\\n'", "printf '\"\\300\\257\"'", "printf 'null null'", "printf ''"}) {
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

TEST_F(Servicio, AgenteAusenteONoEjecutable) {
    EXPECT_FALSE(fallo<ErrorES>(carpeta.filePath("no-existe"), orden({{"accion", "listar"}})).isEmpty());
    QFile f(carpeta.filePath("sin-permiso"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nprintf null\n");
    f.close();
    EXPECT_FALSE(fallo<ErrorES>(f.fileName(), orden({{"accion", "listar"}})).isEmpty());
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
