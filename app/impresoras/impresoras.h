// The printer management screen: this computer's print queues (through the
// print agent), the assignment of the branch's cloud printers to its points
// of sale (through the back office's printer administration, with an
// authorisation the back office issues) and the prints held for review.
#pragma once

#include "impresion.h"
#include "nucleo/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QVBoxLayout;

namespace quindora {

class ApiCaja;
class EstadoPOS;

// Back-office records, kept as they come.
using PuntoSucursal = Json;         // "id", "nombre"
using ImpresoraSucursal = Json;     // "id", "nombre", "impresora", "anfitrion", "asignada"
using ImpresionPorRevisar = Json;   // "id", "numero", "nombre"

inline constexpr const char* textoAutorizacionVencida = "La autorización venció. Solicita otra en el ERP.";
inline constexpr const char* textoEnlaceInvalido = "Selecciona el enlace de autorización de tu sucursal.";
inline constexpr const char* textoSinImpresoraLocal =
    "Selecciona una impresora registrada en la sucursal o vincúlala desde el equipo que la atiende.";
inline constexpr const char* textoIndicaNombre = "Indica un nombre.";

// The invitation code of an authorisation link ("quindoracaja://administrar/<64 hex>";
// scheme and host in any letter case). ErrorFormato textoEnlaceInvalido otherwise.
QString codigoAutorizacion(const QString& enlace);
// A fresh administration token: 64 lowercase hexadecimal digits.
QString nuevoAdministrador();
// A queue name as the screen shows it ("_" as spaces); it is sent unchanged.
QString nombreVisible(const QString& cola);

// What the seller chose in "Asignar impresora".
struct EleccionAsignacion {
    QString accion;                          // "nueva", "asignar", "cambiar" or "retirar"
    std::optional<ImpresoraSucursal> impresora;  // none for "nueva"
};

// What the seller confirmed in "Agregar impresora" / "Cambiar impresora".
struct ConfiguracionImpresora {
    QString nombre;     // trimmed; empty for a move
    QString impresora;  // the local queue chosen in the dialog
};

// The screen's dialogs, supplied by the view; a missing one counts as cancelled.
struct DialogosImpresoras {
    std::function<QCoro::Task<std::optional<QString>>()> enlace;
    std::function<QCoro::Task<std::optional<EleccionAsignacion>>(std::vector<ImpresoraSucursal> candidatas,
                                                                 bool hayLocales)>
        asignacion;
    std::function<QCoro::Task<bool>(QString nombre)> retiro;
    std::function<QCoro::Task<std::optional<ConfiguracionImpresora>>(bool nueva, QStringList locales,
                                                                     QString seleccionada)>
        configuracion;
};

class ControladorImpresoras : public QObject {
    Q_OBJECT
public:
    ControladorImpresoras(ApiCaja* api, std::optional<QString> punto, ServicioImpresion servicio,
                          QObject* padre = nullptr);

    DialogosImpresoras dialogos;
    // The host's pending authorisation link, handed over once; none when there is none.
    std::function<std::optional<QString>()> enlaceAnfitrion;

    // State.
    const QStringList& impresorasLocales() const { return _impresorasLocales; }
    const std::optional<QString>& seleccionada() const { return _seleccionada; }
    const std::optional<QString>& administrador() const { return _administrador; }
    const std::optional<QString>& sucursal() const { return _sucursal; }
    const std::vector<PuntoSucursal>& puntos() const { return _puntos; }
    const std::optional<QString>& puntoId() const { return _puntoId; }
    const std::vector<ImpresoraSucursal>& impresoras() const { return _impresoras; }
    const std::vector<ImpresionPorRevisar>& impresiones() const { return _impresiones; }
    bool cargada() const { return _cargada; }
    const QString& mensaje() const { return _mensaje; }
    bool operando() const { return _operando; }
    const std::optional<QString>& punto() const { return _punto; }

    // The selected point as a record, when the branch has it.
    std::optional<PuntoSucursal> puntoActual() const;
    // Assigned and linked printers of the selected point.
    std::vector<ImpresoraSucursal> asignadas() const;

    void setSeleccionada(const QString& cola);
    void cerrarAviso();

    // Single-flight funnel: dropped while another action runs; failures end
    // in `mensaje`. Never fails.
    QCoro::Task<> operar(std::function<QCoro::Task<>()> accion);

    // The actions themselves (they fail; run them through operar).
    QCoro::Task<> listar();
    QCoro::Task<> probar();
    QCoro::Task<> autorizar();
    QCoro::Task<> actualizar();
    QCoro::Task<> cambiarPunto(QString id);
    QCoro::Task<> asignar();
    QCoro::Task<> gestionar(QString accion, ImpresoraSucursal impresora);
    QCoro::Task<> configurar(std::optional<ImpresoraSucursal> impresora);
    QCoro::Task<> resolver(ImpresionPorRevisar impresion, bool copia);
    QCoro::Task<std::optional<QString>> invitacion();
    // A back-office call under "impresion/gestion/" with the token in force.
    QCoro::Task<Json> pedir(QString ruta, const char* metodo = "GET", std::optional<Json> cuerpo = {});

signals:
    void cambio();

private:
    QString rutaPunto(const QString& resto = {}) const;
    QString rutaImpresora(const ImpresoraSucursal& impresora) const;
    void olvidarAutorizacion();

    QPointer<ApiCaja> _api;
    std::optional<QString> _punto;
    ServicioImpresion _servicio;

    QStringList _impresorasLocales;
    std::optional<QString> _seleccionada;
    std::optional<QString> _administrador;
    std::optional<QString> _sucursal;
    std::vector<PuntoSucursal> _puntos;
    std::optional<QString> _puntoId;
    std::vector<ImpresoraSucursal> _impresoras;
    std::vector<ImpresionPorRevisar> _impresiones;
    bool _cargada = false;
    QString _mensaje;
    bool _operando = false;
};

// The screen: a page with a back control; it closes its own route.
class Impresoras : public QWidget {
    Q_OBJECT
public:
    Impresoras(ApiCaja* api, std::optional<QString> punto, ServicioImpresion servicio, QWidget* padre = nullptr);

    ControladorImpresoras& controlador() const { return *_controlador; }
    EstadoPOS* estado() const { return _estado; }

protected:
    void showEvent(QShowEvent* evento) override;

private:
    void actualizar();
    void construir();
    QWidget* seccionLocal();
    QWidget* seccionAsignacion();
    QWidget* seccionRevision();
    void correr(std::function<QCoro::Task<>(ControladorImpresoras&)> accion);
    void volver();

    ControladorImpresoras* _controlador;
    EstadoPOS* _estado;
    QWidget* _columna;
    QVBoxLayout* _disposicion;
    QList<QPointer<QWidget>> _controles;
    QString _firma;
    bool _iniciada = false;
};

}  // namespace quindora
