// The beauty-salon picker "Atenciones del salón": pages through the finished
// services still to be charged and answers the one the cashier taps. Only
// the answer of the page requested last is shown.
#pragma once

#include "diseno/modal_cambiante.h"
#include "diseno/navegador_pos.h"
#include "nucleo/json.h"

#include <QObject>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quindora {

class ApiCaja;
class RutaPOS;

inline constexpr int filasPorPaginaSalon = 25;
inline constexpr const char* textoFalloSalon = "No se pudo consultar el salón. Pulsa Actualizar.";
inline constexpr const char* textoSalonVacio = "No hay atenciones por cobrar.";

class ControladorSalon : public QObject {
    Q_OBJECT
public:
    explicit ControladorSalon(ApiCaja* api, QObject* padre = nullptr);

    int pagina() const { return _pagina; }
    bool cargando() const { return _cargando; }
    bool fallo() const { return _fallo; }
    const std::vector<Json>& filas() const { return _filas; }
    bool hayAnterior() const { return !_cargando && _pagina > 0; }
    bool haySiguiente() const;

    // Replaces the current request with one for `pagina`; never fails.
    QCoro::Task<> cargar(int pagina);
    void anterior();
    void siguiente();
    void actualizar();

signals:
    void cambio();

private:
    ApiCaja* _api;
    int _pagina = 0;
    quint64 _secuencia = 0;
    bool _cargando = true;
    bool _fallo = false;
    std::vector<Json> _filas;
    Json _total;
};

class VistaSalon : public ModalCambiantePOS {
    Q_OBJECT
public:
    explicit VistaSalon(ControladorSalon* controlador, QWidget* parent = nullptr);
    void setRuta(RutaPOS* ruta) { _ruta = ruta; }
    ControladorSalon& controlador() const { return *_c; }
    QList<QPushButton*> filas() const;
    QLabel* aviso() const { return _aviso; }
    QToolButton* botonAnterior() const { return _anterior; }
    QToolButton* botonSiguiente() const { return _siguiente; }
    QLabel* numeroPagina() const { return _numeroPagina; }
    QPushButton* botonActualizar() const;

private:
    void actualizarVista();

    ControladorSalon* _c;
    QPointer<RutaPOS> _ruta;
    QProgressBar* _barra;
    QLabel* _aviso;
    QWidget* _lista;
    QVBoxLayout* _cajaLista;
    QToolButton* _anterior;
    QLabel* _numeroPagina;
    QToolButton* _siguiente;
};

// The price shown for a row: number or numeric text, rounded to pesos.
QString precioAtencion(const Json& fila);

// The chosen row, or none when closed without a choice.
QCoro::Task<std::optional<Json>> elegirAtencionSalon(QWidget* contexto, ApiCaja* api);

}  // namespace quindora
