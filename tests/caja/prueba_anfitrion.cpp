// The desktop host: channel, invitation links, single instance across two
// processes and the refresh of the print agent's login start.
#include "AppDelegate.h"
#include "instancia_unica.h"
#include "apoyo_qt.h"
#include "nucleo/caja_canal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quindora;
using namespace quindora::anfitrion;
using namespace std::chrono_literals;

namespace {

// Runs the desktop host where it meets the system: links handed to it, the channel that passes an
// invitation on, the start of the print agent, and a second process on the same socket name. The
// pending invitation is static in AppDelegate, so it outlives a delegate and is shared between
// tests; a test that needs it empty resets it first. The last two tests start real processes,
// inside temporary folders, and keep this process's event loop turning while they wait. This link
// is the one that several tests expect back unchanged.
const QString enlace = QStringLiteral("quindoracaja://administrar/impresoras?invitacion=ab12");

TEST(Anfitrion, FiltroDeEnlaces) {
    struct Caso {
        const char* enlace;
        bool acepta;
    } casos[] = {
        {"quindoracaja://administrar/impresoras?invitacion=ab12", true},
        {"quindoracaja://administrar", true},
        {"quindoracaja://configurar/impresoras", false},
        {"https://administrar/impresoras", false},
        {"quindoracaja:administrar", false},
        {"quindoracaja:///administrar", false},
        {"administrar", false},
        {"", false},
    };
    for (const auto& c : casos) EXPECT_EQ(AppDelegate::esInvitacion(QUrl(QString::fromUtf8(c.enlace))), c.acepta) << c.enlace;

    int alFrente = 0;
    AppDelegate delegado([&] { ++alFrente; });
    // An invitation left by another test in this process would break the check that a foreign link
    // stores nothing.
    AppDelegate::invitacion().reset();
    EXPECT_FALSE(delegado.abrirEnlaces({QStringLiteral("quindoracaja://configurar/x")}));
    EXPECT_EQ(alFrente, 0) << "un enlace ajeno no trae la ventana al frente";
    EXPECT_FALSE(AppDelegate::invitacion());
    // The callback runs once per call, not once per link: two valid links raise the counter from 0
    // to 1. The last valid one stays even though a refused entry follows it.
    EXPECT_TRUE(delegado.abrirEnlaces({QStringLiteral("quindoracaja://administrar/primero"), enlace,
                                       QStringLiteral("otra-cosa")}));
    EXPECT_EQ(alFrente, 1);
    EXPECT_EQ(AppDelegate::invitacion(), enlace) << "con varios, queda el último";
}

TEST(Anfitrion, CanalEntregaLaInvitacionUnaVez) {
    CanalMetodos canal(QString::fromLatin1(canalEquipo));
    canal.setManejador(&AppDelegate::metodoCanal);
    AppDelegate delegado([] {});
    delegado.abrirEnlaces({QStringLiteral("quindoracaja://administrar/viejo"), enlace});

    EXPECT_EQ(invocarCanal(QString::fromLatin1(canalEquipo), QStringLiteral("invitacion")).toString(), enlace);
    // The older link was replaced rather than queued, so reading once empties the slot and the
    // second read has nothing to give.
    const QVariant otra = invocarCanal(QString::fromLatin1(canalEquipo), QStringLiteral("invitacion"));
    EXPECT_FALSE(otra.isValid()) << "entregada una vez, la siguiente respuesta es null";
    // An unknown method on a known channel and a known method on an unknown channel end in the
    // same exception.
    EXPECT_THROW(invocarCanal(QString::fromLatin1(canalEquipo), QStringLiteral("otroMetodo")), MetodoNoImplementado);
    EXPECT_THROW(invocarCanal(QStringLiteral("com.quindora.caja/otro"), QStringLiteral("invitacion")),
                 MetodoNoImplementado);
}

// A fake agent that records its arguments, but only once the caller has
// gone on without waiting for it.
struct Bundle {
    QTemporaryDir dir;
    QString home() const { return dir.filePath(QStringLiteral("home")); }
    QString contenidos() const { return dir.filePath(QStringLiteral("Contents")); }
    QString marca() const { return dir.filePath(QStringLiteral("marca")); }
    // The file stays empty: the cases depend on its being there, not on its content. The fatal
    // assertion returns from this helper only, so the calling test goes on.
    void plist() {
        QDir().mkpath(home() + QStringLiteral("/Library/LaunchAgents"));
        QFile f(QDir(home()).filePath(QString::fromLatin1(rutaLaunchAgent)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The script polls for 'seguir' up to 100 times at 0.05 s, about 5 s. Seeing it, it writes its
    // arguments to the mark; giving up, it writes "esperado". A caller that blocked on the script
    // could not create 'seguir' in time, so the mark tells the two behaviours apart.
    void agente() {
        QDir().mkpath(contenidos() + QStringLiteral("/Helpers"));
        QFile f(QDir(contenidos()).filePath(QString::fromLatin1(rutaAgente)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\n"
                               "i=0\n"
                               "while [ ! -f '%1/seguir' ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
                               "if [ -f '%1/seguir' ]; then echo \"$@\" > '%2'; else echo esperado > '%2'; fi\n")
                    .arg(dir.path(), marca())
                    .toUtf8());
        // Without the execute bit the system refuses to run the script, and the case would look
        // like a missing program.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

TEST(Anfitrion, RefrescoDelInicioDelAgente) {
    struct Caso {
        const char* nombre;
        bool plist;
        bool agente;
        bool arranca;
        bool registra;
    } casos[] = {
        {"sin LaunchAgent no arranca", false, true, false, false},
        {"con LaunchAgent arranca sin esperar", true, true, true, false},
        {"sin el programa, una línea al registro", true, false, false, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Bundle b;
        ASSERT_TRUE(b.dir.isValid());
        if (c.plist) b.plist();
        if (c.agente) b.agente();
        QStringList registro;
        AppDelegate::actualizarInicioAgente(b.home(), b.contenidos(),
                                            [&](const QString& linea) { registro << linea; });
        // Opening for writing creates the file, and this happens after the call has returned: that
        // order is what proves the host did not wait.
        QFile(b.dir.filePath(QStringLiteral("seguir"))).open(QIODevice::WriteOnly);
        if (c.arranca) {
            ASSERT_TRUE(prueba::procesarHasta([&] { return QFile::exists(b.marca()); }, 10s));
            // The shell creates the mark when it opens the redirection, before echo has written to
            // it, so a short extra wait avoids reading an empty file.
            prueba::procesar(50ms);
            QFile marca(b.marca());
            ASSERT_TRUE(marca.open(QIODevice::ReadOnly));
            EXPECT_EQ(marca.readAll().trimmed(), "--actualizar-inicio");
        } else {
            // There is no event to wait for when nothing should happen, so a fixed pause gives a
            // wrongly started script time to leave its mark.
            prueba::procesar(200ms);
            EXPECT_FALSE(QFile::exists(b.marca()));
        }
        // Fatal, because the next line indexes the list.
        ASSERT_EQ(registro.size(), c.registra ? 1 : 0);
        if (c.registra) EXPECT_TRUE(registro[0].startsWith(QString::fromUtf8(textoFalloInicio))) << registro[0].toStdString();
    }
}

TEST(Anfitrion, UnaSegundaInstanciaReenviaElEnlace) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString nombre = runtime.filePath(QStringLiteral("quindora-pos.sock"));
    InstanciaUnica instancia;
    // Listening has to come before the second process starts, or that process would find no one to
    // hand its link to.
    ASSERT_TRUE(instancia.escuchar(nombre));
    QStringList recibidos;
    bool llego = false;
    QObject::connect(&instancia, &InstanciaUnica::recibidos, [&](const QStringList& l) {
        recibidos = l;
        llego = true;
    });

    QProcess segunda;
    auto entorno = QProcessEnvironment::systemEnvironment();
    // The socket was created in this folder, which leads the second process to the same name.
    entorno.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The host may start its print agent: a home of its own, not the suite's.
    QDir().mkpath(runtime.filePath(QStringLiteral("home")));
    entorno.insert(QStringLiteral("HOME"), runtime.filePath(QStringLiteral("home")));
    entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    segunda.setProcessEnvironment(entorno);
    segunda.start(QStringLiteral(RUTA_ANFITRION), {enlace});
    // This process is the server, so its event loop must turn for the link to be received;
    // blocking in waitForFinished would stop that. The link and the exit may come in either order,
    // so both are awaited.
    const bool termino = prueba::procesarHasta([&] { return llego && segunda.state() == QProcess::NotRunning; }, 20s);
    // The child is stopped before the fatal assertion leaves the test, so that no QProcess is
    // destroyed while still running.
    if (!termino) {
        segunda.kill();
        segunda.waitForFinished();
    }
    ASSERT_TRUE(termino) << "la segunda instancia debía entregar el enlace y terminar";
    EXPECT_EQ(segunda.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(segunda.exitCode(), 0);
    EXPECT_EQ(recibidos, QStringList{enlace});
    EXPECT_TRUE(QString::fromUtf8(segunda.readAllStandardError()).contains(QStringLiteral("Quindora POS ya está abierto")))
        << "quien la lanzó debe saber por qué terminó";

    // A second server on the same name refuses while this one lives.
    InstanciaUnica otra;
    EXPECT_FALSE(otra.escuchar(nombre));
}

}  // namespace
