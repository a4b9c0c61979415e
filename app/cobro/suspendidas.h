// Suspended sales: the dialog "Ventas suspendidas" searches and pages
// through the seller's suspended sales of the shift and answers the saved
// form of the one tapped. Only the answer of the latest request is applied:
// a sequence number rises with every request and every keystroke.
#pragma once

#include "nucleo/json.h"
#include "nucleo/reloj.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quindora {

class ApiCaja;
class ModalPOS;
class RutaPOS;

inline constexpr Milisegundos esperaBusquedaSuspendidas{250};
inline constexpr int filasPorPaginaSuspendidas = 10;

// The texts of one row; throws when the row cannot be read.
struct TextosSuspendida {
    QString titulo;
    QString subtitulo;  // two lines
    QString importe;
};
TextosSuspendida textosSuspendida(const Json& fila);

class ControladorSuspendidas : public QObject {
    Q_OBJECT
public:
    ControladorSuspendidas(ApiCaja* api, Reloj* reloj, QObject* padre = nullptr);

    const QString& busqueda() const { return _busqueda; }
    const std::vector<Json>& filas() const { return _filas; }
    int pagina() const { return _pagina; }
    std::int64_t total() const { return _total; }
    quint64 secuencia() const { return _secuencia; }
    bool cargando() const { return _cargando; }
    const std::optional<QString>& error() const { return _error; }
    bool hayAnterior() const { return !_cargando && _pagina >= 1; }
    bool haySiguiente() const { return !_cargando && std::int64_t(_pagina) * 10 + 10 < _total; }
    bool esperandoBusqueda() const { return _espera && _espera->activo(); }

    // Loads a page with the search text of this moment; never fails.
    QCoro::Task<> cargar(int pagina);
    // A keystroke in the search field.
    void buscar(const QString& texto);
    void anterior();
    void siguiente();
    void actualizar();
    // The dialog closed: the pending search is dropped.
    void detener();
    // cargar on its own (from a timer or a button).
    void lanzar(int pagina);

signals:
    void cambio();

private:

    ApiCaja* _api;
    Reloj* _reloj;
    QString _busqueda;
    std::unique_ptr<Temporizador> _espera;
    std::vector<Json> _filas;
    int _pagina = 0;
    std::int64_t _total = 0;
    quint64 _secuencia = 0;
    bool _cargando = true;
    std::optional<QString> _error;
};

// Opens the dialog; the chosen row's "detalle" or none.
QCoro::Task<std::optional<Json>> elegirSuspendida(QWidget* contexto, ApiCaja* api, Reloj* reloj = nullptr);

}  // namespace quindora
