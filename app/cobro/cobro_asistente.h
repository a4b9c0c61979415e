// The payment wizard: medium, cash with change, cash combined with a card,
// receipt or invoice; with a card machine it ends on a verification step in
// which the sale screen's send callback and the card check run.
#pragma once

#include "cobro.h"
#include "controlador_cobro.h"
#include "red/sesion_caja.h"
#include "nucleo/reloj.h"
#include "venta/venta.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;

namespace quindora {

class CampoEntradaPOS;
class FormularioPOS;
class ModalPOS;
class RutaPOS;

namespace internos {
class EstadoCobro;

// The send run from the verification step; elegirCobro awaits its end.
struct EnvioCobro {
    bool iniciado = false;
    std::optional<Json> resultado;
    std::exception_ptr fallo;
    RespuestaPendiente fin;
};
}

// The invoice steps ("revision", "cliente", "receptor"), handed to the
// wizard by its caller; without them (or without `construir`) the wizard
// offers receipts only.
struct PasosFactura {
    // The body of one of those steps.
    std::function<QWidget*(internos::EstadoCobro& estado, const QString& paso)> construir;
    // The receiver's RUT as the result carries it; fails with ErrorFormato.
    std::function<QString(const QString& rut)> validarRut;
};

// Opens the wizard over `contexto`'s window. None: cancelled, or the
// verification ended without a decision. Otherwise the CobroElegido when no
// card machine takes part, else what `enviar` answered (the caller knows the
// two apart by whether its `enviar` ran). A failure of `enviar` closes the
// wizard and is rethrown here. `reloj` drives the cash field's scanner guard.
QCoro::Task<std::optional<Json>> elegirCobro(QWidget* contexto, Venta venta, std::vector<MedioPago> medios,
                                             BuscarClientes buscarClientes, EnviarCobro enviar,
                                             std::optional<ReceptorFactura> receptorInicial,
                                             RevisarFactura revisarFactura, Reloj* reloj = nullptr,
                                             std::optional<PasosFactura> pasosFactura = std::nullopt);

// Card media: "maquina" true and "efectivo" not true.
std::vector<MedioPago> mediosTarjeta(const std::vector<MedioPago>& medios);

namespace internos {

// The wizard's dialog and its state. Every step change rebuilds the frame;
// handlers built for one step do nothing once another step shows.
class EstadoCobro : public QWidget {
    Q_OBJECT
public:
    struct Datos {
        Venta venta;
        std::vector<MedioPago> medios;
        BuscarClientes buscarClientes;
        EnviarCobro enviar;
        std::optional<ReceptorFactura> receptorInicial;
        RevisarFactura revisarFactura;
        Reloj* reloj = nullptr;
        std::shared_ptr<EnvioCobro> envio = std::make_shared<EnvioCobro>();
        std::optional<PasosFactura> pasosFactura;  // none: receipts only
    };

    explicit EstadoCobro(Datos datos, QWidget* parent = nullptr);
    ~EstadoCobro() override;

    void setRuta(RutaPOS* ruta);

    // --- State (the rules live in the controller) -----------------------------
    ControladorCobro& controlador() { return _control; }
    const ControladorCobro& controlador() const { return _control; }
    QStringList pasosPara(bool factura) const { return _control.pasosPara(factura); }
    const QString& paso() const { return _control.paso(); }
    const MedioPago& medio() const { return _control.medio(); }
    const std::optional<QString>& formaPagoId() const { return _control.formaPagoId(); }
    bool combinar() const { return _control.combinar(); }
    bool factura() const { return _control.factura(); }
    bool procesando() const { return _control.procesando(); }
    bool ocupado() const { return _control.ocupado(); }
    bool compacto() const { return _compacto; }
    int pagina() const { return _control.pagina(); }
    const QString& recibido() const { return _control.recibido(); }
    const QString& parte() const { return _control.parte(); }
    std::int64_t total() const { return _control.total(); }
    std::int64_t importe() const { return _control.importe(); }
    bool manual() const { return _control.manual(); }
    const std::optional<QString>& tituloVerificacion() const { return _control.tituloVerificacion(); }
    bool verificando() const { return _control.tituloVerificacion().has_value(); }
    const Datos& datos() const { return _datos; }

    // For the invoice steps.
    Json& receptor() { return _control.receptor(); }
    std::vector<Json>& incidencias() { return _control.incidencias(); }
    QString& busquedaClientes() { return _control.busquedaClientes(); }
    void setPagina(int pagina);

    // --- What the frame shows ---------------------------------------------
    ModalPOS* marco() const { return _marco; }
    FormularioPOS* formulario() const { return _formulario; }
    CampoEntradaPOS* campoRecibido() const;
    QLabel* vuelto() const { return _vuelto; }
    QWidget* verificacion() const { return _verificacion; }

    // --- Actions (each ignores calls made for a step no longer shown) ------
    void ir(const QString& paso);
    void continuar(bool desdePago = false) { continuarDesde(paso(), desdePago); }
    void confirmarDocumento() { confirmarDocumentoDesde(paso()); }
    void atras();
    void cancelar();
    // Shows the card check inside this dialog; see PresentarVerificacion.
    static QCoro::Task<std::optional<QString>> mostrarVerificacion(QPointer<EstadoCobro> estado,
                                                                   ConstruirVerificacion construir);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void continuarDesde(const QString& construido, bool desdePago);
    void confirmarDocumentoDesde(const QString& construido);
    static QCoro::Task<> revisar(QPointer<EstadoCobro> estado);
    static QCoro::Task<> verificar(QPointer<EstadoCobro> estado, EnviarCobro enviar,
                                   std::shared_ptr<EnvioCobro> envio, CobroElegido cobro);
    void completar(CobroElegido cobro);
    void terminar(std::optional<Json> resultado);
    void responder(const std::shared_ptr<RespuestaPendiente>& respuesta, const QString& texto);
    void terminarVerificacion();

    void reconstruir();
    QWidget* construirMarco();
    QWidget* construirVerificando();
    QWidget* construirPago();
    QWidget* construirCombinar();
    QWidget* construirParte();
    QWidget* construirEfectivo();
    QWidget* opciones(const QString& titulo, const std::vector<std::pair<QString, QString>>& lista,
                      const std::optional<QString>& seleccion, std::function<void(const QString&)> alCambiar);
    void actualizarVuelto();
    void tras(const std::function<void(ControladorCobro&)>& cambio);
    void enfocar();
    bool compactoAhora() const;

    Datos _datos;
    QPointer<RutaPOS> _ruta;
    QPointer<QWidget> _ventana;

    ControladorCobro _control;
    QPointer<QWidget> _verificacion;
    std::shared_ptr<RespuestaPendiente> _respuestaVerificacion;
    bool _compacto = false;

    QPointer<QWidget> _actual;  // the frame or the verification view on show
    QPointer<ModalPOS> _marco;
    QPointer<FormularioPOS> _formulario;
    QPointer<QLabel> _vuelto;
    QPointer<QWidget> _autofoco;
};

}  // namespace internos
}  // namespace quindora
