// The invoice steps of the payment wizard: the pre-check's issues
// ("revision"), the customer search ("cliente") and the receiver's data
// ("receptor"), with the RUT check digit. The customer search is debounced
// and numbered: only the answer of the latest search reaches the view.
#pragma once

#include "cobro.h"
#include "nucleo/reloj.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace quindora {

class CampoEntradaPOS;

inline constexpr Milisegundos esperaBusquedaClientes{250};
inline constexpr int largoBusquedaClientes = 160;
inline constexpr const char* textoRutInvalido = "Revisa el RUT del receptor y su dígito verificador.";

// Body, "-" and check digit; ErrorFormato(textoRutInvalido) otherwise.
QString validarRutFactura(const QString& texto);

// The text shown for an issue's "motivo".
QString textoIncidencia(const Json& motivo);

struct CampoReceptor {
    const char* clave;
    const char* etiqueta;
    int maximo;  // characters
};
inline constexpr std::array<CampoReceptor, 5> camposReceptor{{
    {"rut", "RUT del receptor", 16},
    {"nombre", "Razón social", 100},
    {"giro", "Giro", 40},
    {"direccion", "Dirección", 70},
    {"comuna", "Comuna", 20},
}};

// A receiver field's rule on its trimmed text; none when valid.
std::optional<QString> errorReceptor(const CampoReceptor& campo, const QString& texto);

// The search box's state; created anew each time the step shows.
class EstadoBusqueda : public QObject {
    Q_OBJECT
public:
    EstadoBusqueda(BuscarClientes buscar, Reloj* reloj, QObject* padre = nullptr);

    quint64 secuencia() const { return _secuencia; }
    int pagina() const { return _pagina; }
    const std::vector<ReceptorFactura>& resultados() const { return _resultados; }
    const QString& mensaje() const { return _mensaje; }
    bool esperando() const { return _espera && _espera->activo(); }

    // Restarts the search with this text.
    void cambiar(const QString& texto);
    void setPagina(int pagina);

signals:
    void cambio();

private:
    QCoro::Task<> _buscar(quint64 numero, QString texto);

    BuscarClientes _consulta;
    Reloj* _reloj;
    std::unique_ptr<Temporizador> _espera;
    quint64 _secuencia = 0;
    int _pagina = 0;
    std::vector<ReceptorFactura> _resultados;
    QString _mensaje;
};

// The customer search box: field, status line and one page of results.
class BuscarCliente : public QWidget {
    Q_OBJECT
public:
    BuscarCliente(BuscarClientes buscar, QString* controlador, std::function<void(const ReceptorFactura&)> alElegir,
                  bool compacto, Reloj* reloj, QWidget* parent = nullptr);

    EstadoBusqueda& estado() const { return *_estado; }
    CampoEntradaPOS* campo() const { return _campo; }
    QLabel* etiquetaMensaje() const { return _mensaje; }
    int porPagina() const { return _compacto ? 1 : 3; }
    // The first row shown, clamped to the last page.
    int primeraFila() const;

private:
    void actualizar();

    EstadoBusqueda* _estado;
    QString* _controlador;
    std::function<void(const ReceptorFactura&)> _alElegir;
    bool _compacto;
    CampoEntradaPOS* _campo;
    QLabel* _mensaje;
    QWidget* _lista;
    QVBoxLayout* _cajaLista;
};

struct PasosFactura;

// The invoice steps for the payment wizard (elegirCobro offers "Factura"
// when it is given them).
PasosFactura pasosFactura();

}  // namespace quindora
