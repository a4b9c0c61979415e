// Two small dialogs of the sale screen: "Pendientes del turno" (card charges
// to verify and invoices to emit, each opening its list through the screen's
// action dispatcher) and "Atajos de venta" (the screen's keyboard shortcuts).
#pragma once

#include "diseno/modal_cambiante.h"
#include "diseno/navegador_pos.h"
#include "nucleo/json.h"

#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quindora {

class RutaPOS;

using ConsultarPendientes = std::function<QCoro::Task<Json>()>;
using AccionPendientes = std::function<QCoro::Task<>(QString clave)>;

inline constexpr const char* textoFalloPendientes = "No se pudieron actualizar los pendientes. Reintenta.";

// The pending dialog's state; the view shows it and forwards taps.
class ControladorPendientes : public QObject {
    Q_OBJECT
public:
    ControladorPendientes(std::optional<Json> pendientes, ConsultarPendientes consultar, AccionPendientes accion,
                          QObject* padre = nullptr);

    const std::optional<Json>& pendientes() const { return _pendientes; }
    const std::optional<QString>& error() const { return _error; }
    bool ocupado() const { return _ocupado; }
    bool cargando() const { return _cargando; }
    // The failure that closed the dialog (a 401), if any.
    std::exception_ptr cierre() const { return _cierre; }

    // Runs the action (if any), then queries the counts. Never fails; a
    // second call while one runs is ignored.
    QCoro::Task<> actualizar(std::optional<QString> clave = std::nullopt);
    // The dialog is gone: pending work changes nothing any more.
    void detener() { _detenido = true; }

signals:
    void cambio();
    // A 401: the dialog must close and hand the failure on.
    void cerrarPedido();

private:
    std::optional<Json> _pendientes;
    ConsultarPendientes _consultar;
    AccionPendientes _accion;
    std::optional<QString> _error;
    std::exception_ptr _cierre;
    bool _ocupado = false;
    bool _cargando = false;
    bool _detenido = false;
};

class VistaPendientes : public ModalCambiantePOS {
    Q_OBJECT
public:
    explicit VistaPendientes(ControladorPendientes* controlador, QWidget* parent = nullptr);
    void setRuta(RutaPOS* ruta);
    ControladorPendientes& controlador() const { return *_c; }
    QPushButton* filaCobros() const { return _filaCobros; }
    QPushButton* filaFacturas() const { return _filaFacturas; }
    QLabel* cifraCobros() const { return _cifraCobros; }
    QLabel* cifraFacturas() const { return _cifraFacturas; }
    QLabel* etiquetaError() const { return _error; }
    QPushButton* botonActualizar() const;

private:
    void actualizarVista();

    ControladorPendientes* _c;
    QPointer<RutaPOS> _ruta;
    QPushButton* _filaCobros;
    QPushButton* _filaFacturas;
    QLabel* _cifraCobros;
    QLabel* _cifraFacturas;
    QLabel* _error;
    QProgressBar* _barra;
};

// Completes when the dialog closes; fails with the ErrorCaja (401) that
// closed it.
QCoro::Task<> pendientesVenta(QWidget* contexto, std::optional<Json> pendientes, ConsultarPendientes consultar,
                              AccionPendientes accion);

// The shortcut help, in this order: (key label, description).
const std::vector<std::pair<QString, QString>>& atajosVenta();
inline constexpr const char* textoPieAtajos =
    "Esc cierra el diálogo. En Mac, algunas configuraciones de teclado requieren Fn junto a la tecla F.";
QCoro::Task<> mostrarAtajosVenta(QWidget* contexto);

}  // namespace quindora
