/*
 * Downloads an installer archive into its own temporary folder, checks it against the published
 * SHA-256, unpacks it with ditto and returns the package with a digest of its own. descargar owns
 * the folder and deletes it on failure; on success the caller takes it over and must remove it
 * with borrarCarpetaDescarga. sha256Archivo also serves the check made just before installing.
 */
#include "paquete_actualizacion.h"

#include "nucleo/errores.h"
#include "plataforma_actualizacion.h"
#include "red/red.h"
#include "nucleo/tiempos.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryDir>
#include <memory>
#include <qcoro/qcorotimer.h>

namespace quindora {
namespace {

const char* const textoDescarga = "No se pudo descargar el instalador.";
const char* const textoTamano = "El instalador excede el tamaño admitido.";
const char* const textoDigesto = "La descarga no coincide con el instalador publicado.";
const char* const textoAbrir = "No se pudo abrir el instalador de Mac.";

constexpr qint64 bufferLectura = 1 << 20;

}  // namespace

ClienteVersiones::ClienteVersiones() : cliente(new QNetworkAccessManager) {
    cliente->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The replies stay valid across the waits of a coroutine; as children of the manager they are
    // deleted with it.
    cliente->setAutoDeleteReplies(false);
}

ClienteVersiones::~ClienteVersiones() {
    if (!cliente) return;
    for (QPointer<QNetworkReply> r : cliente->findChildren<QNetworkReply*>())
        if (r && !r->isFinished() && r->error() == QNetworkReply::NoError) r->abort();
    // Deferred to the event loop, since this destructor may run in a coroutine resumed from one of
    // the manager's own signals.
    if (cliente) cliente->deleteLater();
}

void borrarCarpetaDescarga(const QString& carpeta) {
    if (carpeta.isEmpty()) return;
    QDir(carpeta).removeRecursively();
}

// The path is taken by value because the coroutine may outlive the caller's string. Reading 1 MiB
// at a time bounds the memory used.
QCoro::Task<QByteArray> sha256Archivo(QString ruta) {
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly)) throw ErrorES("No se pudo leer el instalador");
    QCryptographicHash digesto(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray trozo = archivo.read(bufferLectura);
        if (trozo.isEmpty()) break;
        digesto.addData(trozo);
        // A turn of the loop between slices keeps the window drawing.
        const std::chrono::milliseconds ceder(0);
        co_await QCoro::sleepFor(ceder);
    }
    // An empty read means either the end or an error; without this test a partial digest could be
    // returned.
    if (archivo.error() != QFileDevice::NoError) throw ErrorES("No se pudo leer el instalador");
    co_return digesto.result().toHex();
}

PaqueteActualizacion::PaqueteActualizacion(QUrl url, QString sha256, const EntornoVersiones& entorno)
    : _url(std::move(url)), _sha256(std::move(sha256)), _entorno(entorno) {}

QCoro::Task<PaqueteDescargado> PaqueteActualizacion::descargar() {
    const QString base = _entorno.carpetaTemporal.isEmpty() ? QDir::tempPath() : _entorno.carpetaTemporal;
    QTemporaryDir temporal(base + QStringLiteral("/quindora-pos-XXXXXX"));
    if (!temporal.isValid()) throw ErrorFormato(textoDescarga);
    // The folder must outlive this object on success, so failures delete it by hand below.
    temporal.setAutoRemove(false);
    const QString carpeta = temporal.path();
    // Private whatever the umask: the package is run as the user.
    QFile::setPermissions(carpeta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    std::exception_ptr fallo;
    try {
        PaqueteDescargado paquete = co_await _descargar(carpeta);
        co_return paquete;
    } catch (...) {
        fallo = std::current_exception();
    }
    borrarCarpetaDescarga(carpeta);
    std::rethrow_exception(fallo);
}

QCoro::Task<PaqueteDescargado> PaqueteActualizacion::_descargar(QString carpeta) {
    Reloj& reloj = _entorno.reloj ? *_entorno.reloj : Reloj::sistema();
    PlataformaActualizacion& plataforma =
        _entorno.plataforma ? *_entorno.plataforma : PlataformaActualizacion::sistema();
    const qint64 maximo = _entorno.tamanoMaximo;

    ClienteVersiones cliente;
    QNetworkReply* respuesta = cliente.cliente->get(peticionDirecta(_url, _entorno.ssl));
    // Qt stops reading from the network while this much is waiting, so a slow disk does not pile
    // the download up in memory.
    respuesta->setReadBufferSize(bufferLectura);
    auto* seguimiento = new SeguimientoRespuesta(respuesta, reloj);
    co_await seguimiento->abierta(tiempos::conexionDescarga);
    co_await seguimiento->cabecera(tiempos::respuestaDescarga);
    if (seguimiento->status() != 200) throw ErrorFormato(textoDescarga);
    const QVariant declarado = respuesta->header(QNetworkRequest::ContentLengthHeader);
    if (declarado.isValid() && declarado.toLongLong() > maximo) throw ErrorFormato(textoDescarga);

    const QString nombre = QFileInfo(_url.path()).fileName();
    // An address ending in a slash has no file name to save under.
    if (nombre.isEmpty()) throw ErrorFormato(textoDescarga);
    const QString rutaArchivo = QDir(carpeta).filePath(nombre);
    QFile archivo(rutaArchivo);
    if (!archivo.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw ErrorES("No se pudo escribir el instalador");
    QCryptographicHash digesto(QCryptographicHash::Sha256);
    qint64 total = 0;
    for (;;) {
        // The limit applies to each piece, not to the whole: a slow download may go on as long as
        // data keeps arriving.
        const QByteArray trozo = co_await seguimiento->trozo(tiempos::silencioDescarga);
        if (trozo.isEmpty()) break;
        total += trozo.size();
        // Tested before writing, so the file never grows past the maximum even when no length was
        // declared.
        if (total > maximo) throw ErrorFormato(textoTamano);
        if (archivo.write(trozo) != trozo.size()) throw ErrorES("No se pudo escribir el instalador");
        digesto.addData(trozo);
    }
    // Brings out write errors still held in the buffer before ditto reads the file.
    if (!archivo.flush()) throw ErrorES("No se pudo escribir el instalador");
    archivo.close();
    // Must precede unpacking. A body that was cut short also fails here, since its digest differs.
    if (QString::fromLatin1(digesto.result().toHex()) != _sha256) throw ErrorFormato(textoDigesto);

    const QString programa = QStringLiteral("/usr/bin/ditto");
    const QStringList argumentos{QStringLiteral("-x"), QStringLiteral("-k"), rutaArchivo, carpeta};
    const int estado = co_await plataforma.ejecutar(programa, argumentos);
    const QString rutaPaquete = QDir(carpeta).filePath(QString::fromLatin1(nombrePaqueteMac));
    const QFileInfo paquete(rutaPaquete);
    // A zero exit code is not enough: the archive must also have held the expected package at its
    // top level.
    if (estado != 0 || !paquete.isFile()) throw ErrorFormato(textoAbrir);
    QFile::remove(rutaArchivo);
    PaqueteDescargado descargado;
    descargado.ruta = rutaPaquete;
    // The published digest covers the archive, so the package needs this one for aplicar to
    // compare with later.
    descargado.sha256 = co_await sha256Archivo(rutaPaquete);
    co_return descargado;
}

}  // namespace quindora
