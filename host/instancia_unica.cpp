#include "instancia_unica.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

namespace quindora::anfitrion {
namespace {

constexpr int esperaMs = 2000;
constexpr qint64 maximoMensaje = 64 * 1024;

// Only a process of this same user may hand links over, or receive them.
bool mismoUsuario(qintptr descriptor) {
    ucred credencial{};
    socklen_t largo = sizeof credencial;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credencial, &largo) != 0) return false;
    return credencial.uid == getuid();
}

}  // namespace

QString InstanciaUnica::nombrePorUsuario() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(QStringLiteral("quindora-pos.sock"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("quindora-pos-%1.sock").arg(getuid()));
}

bool InstanciaUnica::reenviar(const QString& nombre, const QStringList& enlaces) {
    QLocalSocket socket;
    socket.connectToServer(nombre);
    if (!socket.waitForConnected(esperaMs)) return false;
    if (!mismoUsuario(socket.socketDescriptor())) return false;
    // One link per line, an empty line ends the message; the instance answers "ok".
    QByteArray mensaje;
    for (const QString& e : enlaces)
        if (!e.contains(QLatin1Char('\n'))) mensaje += e.toUtf8() + '\n';
    mensaje += '\n';
    socket.write(mensaje);
    socket.waitForBytesWritten(esperaMs);
    while (!socket.canReadLine() && socket.waitForReadyRead(esperaMs)) {
    }
    // Connected means another instance runs, even if it did not answer in time.
    return true;
}

InstanciaUnica::InstanciaUnica(QObject* padre) : QObject(padre), _servidor(new QLocalServer(this)) {
    _servidor->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_servidor, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* conexion = _servidor->nextPendingConnection()) atender(conexion);
    });
}

InstanciaUnica::~InstanciaUnica() { _servidor->close(); }

bool InstanciaUnica::escuchar(const QString& nombre) {
    // Listening with access options replaces an existing socket file, so ask
    // first: someone answers there, another instance; nobody, a socket left by a crash.
    QLocalSocket prueba;
    prueba.connectToServer(nombre);
    if (prueba.waitForConnected(esperaMs)) return false;
    QLocalServer::removeServer(nombre);
    return _servidor->listen(nombre);
}

void InstanciaUnica::atender(QLocalSocket* conexion) {
    conexion->setParent(this);
    if (!mismoUsuario(conexion->socketDescriptor())) {
        conexion->abort();
        conexion->deleteLater();
        return;
    }
    auto* limite = new QTimer(conexion);
    limite->setSingleShot(true);
    connect(limite, &QTimer::timeout, conexion, [conexion] { conexion->abort(); });
    connect(conexion, &QLocalSocket::disconnected, conexion, &QObject::deleteLater);
    connect(conexion, &QLocalSocket::readyRead, this, [this, conexion] {
        if (conexion->bytesAvailable() > maximoMensaje) {
            conexion->abort();
            return;
        }
        const QByteArray datos = conexion->peek(conexion->bytesAvailable());
        if (!datos.endsWith("\n\n") && datos != "\n") return;
        conexion->readAll();
        QStringList enlaces;
        for (const QByteArray& linea : datos.split('\n'))
            if (!linea.isEmpty()) enlaces << QString::fromUtf8(linea);
        conexion->write("ok\n");
        conexion->flush();
        emit recibidos(enlaces);
    });
    limite->start(esperaMs);
}

}  // namespace quindora::anfitrion
