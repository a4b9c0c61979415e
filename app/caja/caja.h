// The session shell: links the device to a point of sale, logs a seller in
// with a PIN, opens the shift and, for an open shift, shows the sale screen
// in its place. It locks the register after 300 s without input and returns
// to its root screen when the operator session expires.
#pragma once

#include "nucleo/json.h"
#include "red/sesion_caja.h"
#include "turno/turno.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QComboBox;
class QScrollArea;
class QVBoxLayout;

namespace quindora {

class ApiCaja;
class BarraCajaPOS;
class CampoEntradaPOS;
class EstadoPOS;
class FiltroTeclasLector;
class FormularioPOS;
class LectorVenta;
class NavegadorPOS;
class QuindoraCaja;
class Temporizador;

// --- Controller ---------------------------------------------------------------

enum class PantallaCaja { SinVinculo, Confirmacion, Codigo, Ingreso, Apertura, Turno };

class ControladorCaja : public QObject {
    Q_OBJECT
public:
    explicit ControladorCaja(ApiCaja& api, QObject* padre = nullptr);
    ~ControladorCaja() override;

    ApiCaja& api() const { return _api; }
    // None once the client is gone (it may go first when the window closes).
    ApiCaja* apiViva() const;

    // Hooks of the view. Without a view: fields always valid, nothing above
    // the shell, and the printer screen closes at once.
    std::function<bool()> validarCampos;
    std::function<void()> cerrarEncima;
    std::function<QCoro::Task<>()> mostrarImpresoras;

    // Installs the expiry handler and runs the first load.
    void iniciar();

    // State.
    const std::optional<EquipoCaja>& equipo() const { return _equipo; }
    const std::optional<SesionCaja>& sesion() const { return _sesion; }
    const QString& pin() const { return _pin; }
    const QString& activacion() const { return _activacion; }
    const QString& repetirPin() const { return _repetirPin; }
    const QString& fondo() const { return _fondo; }
    const std::optional<QString>& vendedorId() const { return _vendedorId; }
    const std::optional<QString>& error() const { return _error; }
    bool ocupado() const { return _ocupado; }
    bool iniciado() const { return _iniciado; }
    bool validar() const { return _validar; }
    const QString& turnoId() const { return _turnoId; }
    bool inactividadActiva() const;
    bool sondeoActivo() const;

    PantallaCaja pantalla() const;
    // The point's name above the card: the session's, else the link's.
    std::optional<QString> punto() const;
    std::vector<Json> vendedores() const;
    bool requiereActivacion() const;
    // The link code as shown: first three characters, a blank, the rest.
    QString codigoMostrado() const;
    // "Cambiar punto de venta" is offered now.
    bool puedeCambiarPunto() const;

    void setPin(const QString& texto);
    void setActivacion(const QString& texto);
    void setRepetirPin(const QString& texto);
    void setFondo(const QString& texto);
    void elegirVendedor(const QString& id);
    void cerrarAviso();
    // A scanner-fast entry the card took back: the notice says so until the
    // seller edits a field of the card again.
    void lecturaIgnorada(const QString& texto);

    // Actions through the funnel (dropped while another runs; failures end
    // in the notice, so these tasks never fail).
    QCoro::Task<> cargar();
    QCoro::Task<> confirmar(bool acepta);
    QCoro::Task<> ingreso();
    QCoro::Task<> abrirTurno();
    QCoro::Task<> salir();
    QCoro::Task<> cambiarPunto();
    QCoro::Task<> cancelarCambioDePunto();
    QCoro::Task<> releerSesion();
    // Outside the funnel.
    QCoro::Task<> abrirImpresoras();
    QCoro::Task<> alCerrarTurno();  // passes its failures on
    // Input on the shell's screen.
    void actividad();

    ParametrosTurnoCaja parametrosTurno();

signals:
    void cambio();

private:
    QCoro::Task<> _accion(std::function<QCoro::Task<>()> tarea);
    QCoro::Task<> _cargar();
    QCoro::Task<> _actualizar();
    QCoro::Task<> _confirmar(bool acepta);
    QCoro::Task<> _ingreso();
    QCoro::Task<> _obtenerSesion();
    QCoro::Task<> _abrirTurno();
    QCoro::Task<> _salir();
    QCoro::Task<> _cambiarPunto();
    QCoro::Task<> _cancelarCambioDePunto();
    bool _comprobarCampos();
    void _limpiarAcceso();
    void _vencido();
    void _cerrarEncima();
    void _editado();

    ApiCaja& _api;
    QPointer<ApiCaja> _apiViva;  // at the end of the application the client may go first
    std::optional<EquipoCaja> _equipo;
    std::optional<SesionCaja> _sesion;
    QString _pin;
    QString _activacion;
    QString _repetirPin;
    QString _fondo = QStringLiteral("0");
    std::optional<QString> _vendedorId;
    std::optional<QString> _error;
    std::optional<QString> _avisoLectura;  // the refused entry's notice, while it may be shown
    bool _ocupado = false;
    bool _iniciado = false;
    bool _validar = false;
    std::unique_ptr<Temporizador> _inactividad;
    std::unique_ptr<Temporizador> _sondeoVinculo;
    // A timer that fired, kept until its callback has returned.
    std::unique_ptr<Temporizador> _disparado;
    QString _turnoId;
};

// --- View ---------------------------------------------------------------------

// Builds the sale screen of an open shift; the shell's own is `TurnoCaja`.
using FabricaTurnoCaja = std::function<PantallaTurnoCaja*(ParametrosTurnoCaja)>;

class Caja : public QWidget {
    Q_OBJECT
public:
    // The notice of an entry the login card refused for its pace.
    static const QString textoLecturaPin;     // "Lectura ignorada. Ingresa el PIN de nuevo."
    static const QString textoLecturaCodigo;  // "Lectura ignorada. Ingresa el código de nuevo."

    explicit Caja(ApiCaja& api, QWidget* padre = nullptr);
    // With another sale screen in place of `TurnoCaja`.
    Caja(ApiCaja& api, FabricaTurnoCaja fabricaTurno, QWidget* padre = nullptr);
    ~Caja() override;

    ControladorCaja& controlador() const { return *_controlador; }
    NavegadorPOS* navegador() const { return _navegador; }
    BarraCajaPOS* barra() const { return _barra; }
    EstadoPOS* estado() const { return _estado; }
    // The card shown now (none while the sale screen is shown).
    QWidget* tarjeta() const;
    PantallaTurnoCaja* turno() const;
    FormularioPOS* formulario() const;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    void resizeEvent(QResizeEvent* evento) override;

private:
    void actualizar();
    void actualizarBarra();
    void construirTarjeta();
    void mostrarTurno();
    QWidget* contenidoTarjeta(PantallaCaja pantalla);
    QWidget* tarjetaIngreso();
    QWidget* tarjetaApertura();
    void sincronizarCampos();
    QCoro::Task<> mostrarImpresoras();
    std::function<void()> primaria() const;
    QString firma() const;
    void lecturaDevuelta();

    ControladorCaja* _controlador;
    NavegadorPOS* _navegador;
    QWidget* _pantalla;
    BarraCajaPOS* _barra;
    EstadoPOS* _estado;
    QWidget* _cuerpo;
    QVBoxLayout* _disposicionCuerpo;
    QPointer<QScrollArea> _area;
    QPointer<QWidget> _tarjeta;
    QPointer<FormularioPOS> _formulario;
    QPointer<QComboBox> _vendedores;
    QPointer<CampoEntradaPOS> _campoActivacion;
    QPointer<CampoEntradaPOS> _campoPin;
    QPointer<CampoEntradaPOS> _campoRepetir;
    QPointer<CampoEntradaPOS> _campoFondo;
    QList<QPointer<QWidget>> _botones;
    FabricaTurnoCaja _fabricaTurno;
    QPointer<PantallaTurnoCaja> _turno;
    QString _claveTurno;
    QString _firma;
    // The login card takes no scans: a burst typed into its fields is taken
    // back out and its Enter sends nothing, as under a dialog.
    RespaldoRafaga _respaldoTarjeta;
    QPointer<QWidget> _campoRafaga;  // the field the run was typed into
    std::unique_ptr<LectorVenta> _lectorTarjeta;
    std::unique_ptr<FiltroTeclasLector> _filtroTarjeta;
};

}  // namespace quindora
