// The round's product picker: a catalog search as the seller types, one row
// chosen. Searches wait 35 ms between keystrokes while the local catalog
// answers, 260 ms otherwise; only the latest search is shown.
#pragma once

#include "nucleo/json.h"
#include "diseno/navegador_pos.h"
#include "nucleo/reloj.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace quindora {

class ApiCaja;
class ServicioCatalogo;

class ControladorProductosRonda : public QObject {
    Q_OBJECT
public:
    static constexpr Milisegundos demoraLocal{35};
    static constexpr Milisegundos demoraRemota{260};

    // `catalogo` null: no catalog synchronisation (always the back office).
    ControladorProductosRonda(ApiCaja* api, ServicioCatalogo* catalogo, Reloj* reloj, QObject* padre = nullptr);
    ~ControladorProductosRonda() override;

    // Subscribes to catalog changes and lists the first products.
    void abrir();
    void escribir(const QString& texto);
    // A catalog change: searched again when the local catalog is usable.
    void refrescar();
    void cerrar();

    bool cargando() const { return _cargando; }
    const std::optional<std::vector<Json>>& filas() const { return _filas; }
    const std::optional<QString>& error() const { return _error; }
    const QString& consulta() const { return _consulta; }
    ApiCaja* api() const { return _api; }

signals:
    void cambio();

private:
    void buscar(const QString& texto);
    QCoro::Task<> _buscar(quint64 generacion, QString texto);

    ApiCaja* _api;
    QPointer<ServicioCatalogo> _catalogo;
    Reloj* _reloj;
    QString _consulta;
    std::unique_ptr<Temporizador> _demora;
    quint64 _generacion = 0;
    bool _cargando = false;
    bool _abierto = false;
    std::optional<std::vector<Json>> _filas;
    std::optional<QString> _error;
    QMetaObject::Connection _suscripcion;
};

class RutaPOS;

class VistaProductosRonda : public QWidget {
    Q_OBJECT
public:
    explicit VistaProductosRonda(ControladorProductosRonda* c, QWidget* parent = nullptr);
    void setRuta(RutaPOS* ruta) { _ruta = ruta; }
    QLineEdit* busqueda() const { return _busqueda; }
    QWidget* resultados() const { return _resultados; }

private:
    void mostrar();

    QPointer<ControladorProductosRonda> _c;
    QPointer<RutaPOS> _ruta;
    QLineEdit* _busqueda;
    QWidget* _resultados = nullptr;
    QVBoxLayout* _caja;
};

// Opens the picker over `contexto`; the chosen catalog row, or none.
QCoro::Task<std::optional<Json>> elegirProductoRonda(QWidget* contexto, ApiCaja* api, Reloj* reloj = nullptr);

}  // namespace quindora
