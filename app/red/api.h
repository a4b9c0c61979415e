// The one client of the back office's REST interface: device credential,
// operator session, expiry and keep-alive, local catalog routes, images.
#pragma once

#include "nucleo/almacen_seguro.h"
#include "nucleo/json.h"
#include "nucleo/reloj.h"
#include "servicio_catalogo.h"
#include "nucleo/tarea_compartida.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace quindora {

// Largest JSON answer read (catalog packages and images have limits of their own).
inline constexpr qint64 limiteRespuestaTexto = 16 * 1024 * 1024;

struct OpcionesApiCaja {
    QUrl base;                                 // empty: the built-in back office
    QString hostAlmacen;                       // empty: the built-in storage host
    std::shared_ptr<AlmacenSeguro> almacen;    // null: the system keychain
    Reloj* reloj = nullptr;                    // null: the real clock
    QList<QSslCertificate> autoridadesExtra;   // trusted besides the system's
    FabricaCatalogo fabricaCatalogo;           // null: no catalog service (the app's root gives the synchronisation)
};

struct Solicitud {
    QString metodo = QStringLiteral("GET");
    std::optional<Json> cuerpo;
    std::optional<QString> autorizacion;  // bearer token
};

class ApiCaja : public QObject {
    Q_OBJECT
public:
    explicit ApiCaja(OpcionesApiCaja opciones = {}, QObject* padre = nullptr);
    ~ApiCaja() override;

    QCoro::Task<> iniciar();
    QCoro::Task<Resultado> solicitar(QString ruta, Solicitud solicitud = {});
    // The answer as an object ({} for an empty body); lists and scalars are a type error.
    QCoro::Task<Json> datos(QString ruta, QString metodo = QStringLiteral("GET"), std::optional<Json> cuerpo = {});
    QCoro::Task<QByteArray> imagen(QString productoId, QString version, bool grande = false);
    QCoro::Task<> abrirCatalogo();
    void actividadHumana();
    QCoro::Task<> salir();
    void cerrar();
    void prepararOtroPunto();
    QCoro::Task<> guardarOtroPunto();
    void cancelarOtroPunto();

    // The catalog service, created on first use.
    ServicioCatalogo& catalogo();
    bool catalogoCreado() const { return _catalogo != nullptr; }

    const QUrl& base() const { return _base; }
    bool otroPunto() const { return _otroPunto; }
    const QString& operador() const { return _operador; }
    void setOperador(QString operador) { _operador = std::move(operador); }
    void setAlVencer(std::function<void()> alVencer) { _alVencer = std::move(alVencer); }
    bool haySesionOperador() const { return _sesionOperador.has_value(); }
    const std::optional<QString>& credencialEquipo() const { return _credencialEquipo; }
    Reloj& reloj() const { return *_reloj; }
    // The keychain store this client was built with (screens keep their own entries there).
    const std::shared_ptr<AlmacenSeguro>& almacen() const { return _almacen; }

private:
    struct Cabeza;
    QCoro::Task<Resultado> _red(QString ruta, Solicitud solicitud);
    QCoro::Task<QByteArray> _paqueteAlmacen(QString destino);
    QCoro::Task<QByteArray> _descargar(QString productoId, QString version, bool grande);
    QCoro::Task<> _llenar(std::shared_ptr<Compartido<QByteArray>> destino, QString clave, QString productoId,
                          QString version);
    QCoro::Task<> _mantenerActividad();
    QCoro::Task<> _recibirCookies(const QNetworkReply& respuesta);
    QCoro::Task<> _guardarCredencial();
    void _actividadConfirmada();
    void _vencer();
    void _falloCatalogo(std::exception_ptr error);
    QUrl _direccion(const QString& ruta) const;
    QNetworkRequest _peticion(const QUrl& url) const;
    QNetworkReply* _enviar(const QString& metodo, const QNetworkRequest& peticion, const QByteArray& cuerpo);

    QUrl _base;
    QString _hostAlmacen;
    std::shared_ptr<AlmacenSeguro> _almacen;
    Reloj* _reloj;
    FabricaCatalogo _fabricaCatalogo;
    QNetworkAccessManager* _cliente;
    std::optional<QSslConfiguration> _ssl;
    std::set<QNetworkReply*> _enCurso;
    bool _cerrado = false;

    std::optional<QString> _credencialEquipo;
    // `_credencialEquipo` came in an answer and the keychain does not hold it yet.
    bool _credencialSinGuardar = false;
    std::optional<QString> _sesionOperador;
    std::optional<QString> _credencialPendiente;
    bool _otroPunto = false;
    QString _operador;
    std::unique_ptr<ServicioCatalogo> _catalogo;
    std::function<void()> _alVencer;
    std::unique_ptr<Temporizador> _vencimiento;
    // Monotonic readings (Reloj::monotono): a wall clock stepped back must
    // neither stop the keep-alive nor shorten the session. None: never.
    std::optional<Milisegundos> _ultimaActividad;
    bool _confirmando = false;
    std::optional<Milisegundos> _ultimoIntento;
    std::vector<std::pair<QString, std::shared_ptr<Compartido<QByteArray>>>> _imagenes;
};

}  // namespace quindora
