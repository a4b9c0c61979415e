// What the back-office client needs of the local catalog service: the local
// routes and its start/stop. The catalog synchronisation implements it.
#pragma once

#include "nucleo/json.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <variant>

namespace quindora {

// What a back-office request answers: nothing, decoded JSON, or the bytes of a catalog package.
using Resultado = std::variant<std::monostate, Json, QByteArray>;

// A change notifier: screens follow cambio() to relabel their catalog action
// and search again when the catalog becomes usable or changes.
class ServicioCatalogo : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ServicioCatalogo() override = default;
    // Set while the local catalog is in use: the local routes answer from it.
    virtual bool sesionActiva() const = 0;
    virtual bool catalogoListo() const = 0;
    // Known current: the last update succeeded and the live channels have not dropped since.
    virtual bool catalogoAlDia() const { return catalogoListo(); }
    virtual QCoro::Task<> iniciar(QString sesion) = 0;
    // Completes when an update (the running one or a new one) is done.
    virtual QCoro::Task<> actualizar() { co_return; }
    virtual void cerrar() = 0;
    // Rows or favourites for a whole reference ("articulos?codigo=…").
    virtual QCoro::Task<Json> buscar(QString referencia) = 0;
    virtual QCoro::Task<Json> modificadores(QString productoId) = 0;

signals:
    void cambio();
};

// GET through the client's network road (never answered locally).
using ObtenerCatalogo = std::function<QCoro::Task<Resultado>(QString ruta)>;
using FalloCatalogo = std::function<void(std::exception_ptr)>;
using FabricaCatalogo = std::function<std::unique_ptr<ServicioCatalogo>(ObtenerCatalogo, FalloCatalogo)>;

}  // namespace quindora
