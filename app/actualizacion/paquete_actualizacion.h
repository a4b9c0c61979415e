// Download of a published installer archive: size limits, SHA-256 check and
// extraction of the installer package into a private temporary folder.
#pragma once

#include "nucleo/reloj.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

namespace quindora {

class PlataformaActualizacion;

inline constexpr qint64 tamanoMaximoInstalador = 201326592;  // 192 MiB
inline constexpr const char* nombrePaqueteMac = "Quindora-POS-Mac-arm64.pkg";
inline constexpr const char* nombreArchivoMac = "Quindora-POS-Mac-arm64.zip";

// What downloads and installs share: clock, operating system, TLS trust, limits.
struct EntornoVersiones {
    Reloj* reloj = nullptr;
    PlataformaActualizacion* plataforma = nullptr;
    std::optional<QSslConfiguration> ssl;
    qint64 tamanoMaximo = tamanoMaximoInstalador;
    QString carpetaTemporal;  // where the "quindora-pos-" folders go
};

// A downloaded and extracted installer package, with the SHA-256 it had when
// it came out of the verified archive.
struct PaqueteDescargado {
    QString ruta;
    QByteArray sha256;
};

class PaqueteActualizacion {
public:
    PaqueteActualizacion(QUrl url, QString sha256, const EntornoVersiones& entorno);

    const QUrl& url() const { return _url; }
    const QString& sha256() const { return _sha256; }

    // Failures are format errors with the text for the log; on any failure
    // the download's folder is gone.
    QCoro::Task<PaqueteDescargado> descargar();

private:
    QCoro::Task<PaqueteDescargado> _descargar(QString carpeta);

    QUrl _url;
    QString _sha256;
    EntornoVersiones _entorno;
};

// Lower-case hexadecimal SHA-256 of a file, read in slices so the window keeps
// drawing; throws ErrorES when the file cannot be read.
QCoro::Task<QByteArray> sha256Archivo(QString ruta);

// A new client per check or download, closed on every path: aborting what is
// still open is harmless after success and is the forced close after a failure.
struct ClienteVersiones {
    QPointer<QNetworkAccessManager> cliente;
    ClienteVersiones();
    ClienteVersiones(const ClienteVersiones&) = delete;
    ClienteVersiones& operator=(const ClienteVersiones&) = delete;
    ~ClienteVersiones();
};

// Removes a download folder with its contents (nothing when empty).
void borrarCarpetaDescarga(const QString& carpeta);

}  // namespace quindora
