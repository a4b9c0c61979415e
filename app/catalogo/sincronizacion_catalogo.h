// Keeps the device link's local catalog current while a seller is logged in:
// reads the catalog state, downloads and applies packages on a worker
// thread, rewrites the favourites and listens to the live notification
// channels; answers the back-office client's local routes from the file.
#pragma once

#include "catalogo_sqlite.h"
#include "nucleo/json.h"
#include "nucleo/reloj.h"
#include "red/servicio_catalogo.h"
#include "nucleo/tarea_compartida.h"

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QNetworkAccessManager;

namespace quindora {

// Applies a package to the file (aplicarCatalogo); blocking, run on the worker thread.
using AplicarPaquete =
    std::function<void(const std::filesystem::path& ruta, const Json& estado, std::int64_t desde, std::string_view paquete)>;

struct OpcionesSincronizacion {
    std::filesystem::path carpeta;              // empty: the application data folder's "catalogos-pos"
    Reloj* reloj = nullptr;                     // null: the real clock
    QStringList sufijosAvisos;                  // empty: the built-in notification-origin suffixes
    QList<QSslCertificate> autoridadesExtra;    // trusted by the streams besides the system's
    AplicarPaquete aplicar;                     // null: aplicarCatalogo
};

// Whether a notification origin may be listened to: scheme "https" and a host
// equal to one of the suffixes or ending in "." + one of them.
bool origenAvisosValido(const QUrl& origen, const QStringList& sufijos);

class SincronizacionCatalogo : public ServicioCatalogo {
    Q_OBJECT
public:
    SincronizacionCatalogo(ObtenerCatalogo obtener, FalloCatalogo alFallar, OpcionesSincronizacion opciones = {},
                           QObject* padre = nullptr);
    ~SincronizacionCatalogo() override;

    bool sesionActiva() const override { return _sesionActiva.has_value(); }
    bool catalogoListo() const override { return _catalogoListo; }
    bool catalogoAlDia() const override { return _catalogoAlDia; }

    // Completes when the first update is done; fails with its error when it
    // leaves no usable catalog.
    QCoro::Task<> iniciar(QString sesion) override;
    QCoro::Task<> actualizar() override;
    // Stops everything; a package apply already on its worker runs to its end.
    void cerrar() override;
    QCoro::Task<Json> buscar(QString referencia) override;
    QCoro::Task<Json> modificadores(QString productoId) override;

private:
    struct Suscripcion;
    using Pendiente = std::shared_ptr<Compartido<bool>>;

    QCoro::Task<> _ejecutar(std::uint64_t g, Pendiente resultado);
    QCoro::Task<> _aplicar(std::uint64_t g);
    Pendiente _lanzarAplicacion(std::filesystem::path ruta, Json estado, std::int64_t desde, QByteArray paquete);
    void _programarReintento();

    QCoro::Task<> _suscribir(std::uint64_t g);
    QCoro::Task<> _escucharSuscripcion(std::uint64_t g, std::uint64_t a);
    QCoro::Task<> _escuchar(std::shared_ptr<const Suscripcion> suscripcion, QString canal);
    bool _vigente(std::uint64_t g, std::uint64_t a) const { return _generacion == g && _generacionAvisos == a; }
    void _cerrarClienteAvisos();

    ObtenerCatalogo _obtener;
    FalloCatalogo _alFallar;
    std::filesystem::path _carpeta;
    Reloj* _reloj;
    QStringList _sufijos;
    QList<QSslCertificate> _autoridades;
    AplicarPaquete _aplicarPaquete;

    std::optional<QString> _sesionActiva;
    std::unique_ptr<CatalogoSqlite> _baseDatos;
    Json _estadoBaseDatos;  // the state the open file was chosen by
    std::optional<Json> _ultimoEstado;
    Pendiente _actualizacion;
    Pendiente _aplicacion;
    std::uint64_t _generacion = 0;
    int _reintentos = 0;
    std::uint64_t _generacionAvisos = 0;
    bool _repetir = false;
    std::unique_ptr<Temporizador> _temporizadorReintento;
    std::unique_ptr<Temporizador> _temporizadorAvisos;
    QPointer<QNetworkAccessManager> _clienteAvisos;
    bool _comprobar = false;
    int _intentosAvisos = 0;
    bool _catalogoListo = false;
    bool _catalogoAlDia = false;
};

// The factory the app's root hands to ApiCaja (OpcionesApiCaja::fabricaCatalogo).
FabricaCatalogo fabricaSincronizacion();

}  // namespace quindora
