// Update state of the running app. The root view follows it to show the
// download/install bar and to block input while the installer runs.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace quindora {

class VersionPOS : public QObject {
    Q_OBJECT
public:
    explicit VersionPOS(QObject* padre = nullptr) : QObject(padre) {}

    bool instalando() const { return _instalando; }  // the install flow runs (download included)
    bool aplicando() const { return _aplicando; }    // the installer itself runs
    const QString& version() const { return _version; }

    // Run after a check that found a newer version.
    std::function<void()> alDisponible;

protected:
    void setInstalando(bool valor) {
        if (_instalando == valor) return;
        _instalando = valor;
        emit cambio();
    }
    void setAplicando(bool valor) {
        if (_aplicando == valor) return;
        _aplicando = valor;
        emit cambio();
    }
    void setVersion(QString version) {
        _version = std::move(version);
        emit cambio();
    }

signals:
    void cambio();

private:
    bool _instalando = false;
    bool _aplicando = false;
    QString _version;
};

}  // namespace quindora
