// Self-update: the update state of the running app (VersionPOS), the channel
// that checks the published manifest, downloads and applies the installer
// (CanalVersiones), the menu entry of the top bar and the carrier that hands
// the one VersionPOS down to every view (VersionInstalada).
#pragma once

#include "diseno/diseno_pos_barra.h"
#include "manifiesto_versiones.h"
#include "paquete_actualizacion.h"
#include "nucleo/reloj.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QAction;

namespace quindora {

class PlataformaActualizacion;

enum class EstadoVersion { vigente, disponible, descargada };


inline constexpr qint64 tamanoMaximoManifiesto = 64 * 1024;

struct OpcionesVersiones {
    QString hostVersiones;   // host[:port] of the manifest; empty: the built-in update site
    QString hostDescargas;   // host[:port] of the archives; empty: the built-in back office
    Reloj* reloj = nullptr;  // null: the real clock
    PlataformaActualizacion* plataforma = nullptr;  // null: the operating system
    QList<QSslCertificate> autoridadesExtra;
    qint64 tamanoMaximo = tamanoMaximoInstalador;
    QString carpetaTemporal;  // empty: the system's temporary folder
};

class CanalVersiones : public QObject {
    Q_OBJECT
public:
    explicit CanalVersiones(OpcionesVersiones opciones = {}, QObject* padre = nullptr);

    // Checks the manifest; with `descargar`, also downloads a newer version.
    QCoro::Task<EstadoVersion> consultar(bool descargar = false);
    // Installs the kept package: the message to show. Throws when no installer could start.
    QCoro::Task<QString> aplicar();

    // The extracted installer package, and the version it belongs to.
    const std::optional<QString>& paquete() const { return _paquete; }
    const QString& versionPaquete() const { return _versionPaquete; }
    // Whether a package is kept and still on disk.
    bool tienePaquete() const;

    Reloj& reloj() const;
    PlataformaActualizacion& plataforma() const;
    QUrl direccionManifiesto() const;
    QUrl direccionArchivo(const QString& version) const;

private:
    QCoro::Task<EstadoVersion> consultarPaquete(bool descargar);
    void olvidarPaquete();

    QString _hostVersiones;
    QString _hostDescargas;
    EntornoVersiones _entorno;
    std::optional<QString> _paquete;
    QString _versionPaquete;
    QByteArray _shaPaquete;
};

class VersionPOS : public VersionBarraPOS {
    Q_OBJECT
public:
    VersionPOS(CanalVersiones& canal, std::function<void()> alDisponible = {}, QObject* padre = nullptr);

    CanalVersiones& canal() const { return _canal; }
    // Run after a check that found a newer version.
    std::function<void()> alDisponible;

    EstadoVersion estado() const { return _estado; }
    bool instalando() const { return _instalando; }  // the install flow runs (download included)
    bool aplicando() const { return _aplicando; }    // the installer itself runs
    bool consultando() const { return _consultando; }

    // Reads the installed version, checks every hour and once now.
    void iniciar();
    // The check, awaited; never throws (a failed check changes nothing).
    QCoro::Task<> revisar();
    // Downloads when needed and runs the installer: the message to show, or
    // none when there was nothing to do.
    QCoro::Task<std::optional<QString>> instalar(std::function<bool()> puedeInstalar);

    // What the top bar reads.
    QString version() const override { return _version; }
    bool actualizacionConocida() const override { return _estado != EstadoVersion::vigente; }
    // Starts the check without waiting for it.
    void consultar() override;
    void agregarAccionActualizacion(QMenu* menu, QWidget* contexto, bool libre,
                                    std::function<bool()> puedeInstalar) override;

protected:
    void setInstalando(bool valor);
    void setAplicando(bool valor);
    void setVersion(QString version);

private:
    void programarConsulta();

    CanalVersiones& _canal;
    QString _version;
    EstadoVersion _estado = EstadoVersion::vigente;
    bool _instalando = false;
    bool _aplicando = false;
    bool _consultando = false;
    std::unique_ptr<Temporizador> _periodico;
};

// The entry of the "Más acciones" menu while an update is known. `libre`: the
// screen considers the register free; `puedeInstalar` is asked at the moment
// of installing. Owned by `padre`.
QAction* accionActualizacion(QWidget* contexto, VersionPOS& version, bool libre,
                             std::function<bool()> puedeInstalar, QObject* padre);

// Root of the view tree: carries the one VersionPOS down to every view below.
class VersionInstalada : public PortadorVersionPOS {
    Q_OBJECT
public:
    VersionInstalada(VersionPOS& version, QWidget* hijo, QWidget* padre = nullptr);
    VersionPOS& version() const { return *_version; }
    VersionBarraPOS* versionBarra() const override { return _version.data(); }
    QWidget* hijo() const { return _hijo; }
    // The VersionPOS of the nearest VersionInstalada above `vista`, or null.
    static VersionPOS* de(const QWidget* vista);

private:
    QPointer<VersionPOS> _version;
    QWidget* _hijo;
};

}  // namespace quindora
