// One running host per user: a later launch hands its links to the running
// instance over a local socket and ends.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace quindora::anfitrion {

class InstanciaUnica : public QObject {
    Q_OBJECT
public:
    // The socket of this user: in the user's runtime folder when there is one
    // (only the user can reach it), else in the temporary folder, by user id.
    static QString nombrePorUsuario();

    // Hands `enlaces` to the running instance; true when one took them.
    static bool reenviar(const QString& nombre, const QStringList& enlaces);

    explicit InstanciaUnica(QObject* padre = nullptr);
    ~InstanciaUnica() override;
    // Serves `nombre`. False when another live instance already serves it.
    bool escuchar(const QString& nombre);

signals:
    // Links handed over by a later launch (possibly none).
    void recibidos(const QStringList& enlaces);

private:
    void atender(QLocalSocket* conexion);
    QLocalServer* _servidor;
};

}  // namespace quindora::anfitrion
