// The restaurant screen of the sale screen: the views "Salón" (the floor
// plan), "Retiros" and "Cuentas abiertas" beside the selected order's detail.
// `ControladorPantallasRestaurante` holds the screen's state and its loads (each load
// numbered, so a late answer never replaces a newer one); the widgets in
// pantallas_restaurante_vista.cpp, plano_restaurante.cpp and
// listas_restaurante.cpp only show it and forward input.
#pragma once

#include "nucleo/json.h"
#include "nucleo/reloj.h"
#include "restaurante.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QPushButton;
class QStackedWidget;

namespace quindora {

// The restaurant views by key, in tab order; none means the counter.
inline constexpr const char* vistaSalon = "salon";
inline constexpr const char* vistaRetiros = "retiros";
inline constexpr const char* vistaCuentas = "cuentas";
QString etiquetaVista(const std::optional<QString>& vista);

using AccionRestaurante = std::function<QCoro::Task<>()>;

// One panel's load: the last data stays while a newer load runs.
struct CargaRestaurante {
    quint64 generacion = 0;
    bool cargando = false;
    std::optional<Json> datos;
    std::optional<QString> error;
};

class ControladorPantallasRestaurante : public QObject {
    Q_OBJECT
public:
    static constexpr int filasPorPagina = 10;
    static constexpr Milisegundos demoraBusqueda{280};

    // `operar`: the sale screen's funnel (run from a slot; nothing escapes).
    // `salir`: the shell's sign-out. `reloj` null: the system's.
    ControladorPantallasRestaurante(RestaurantePOS servicio, QString vista, std::function<void(AccionRestaurante)> operar,
                           std::function<QCoro::Task<>()> salir, Reloj* reloj = nullptr, QObject* padre = nullptr);
    ~ControladorPantallasRestaurante() override;

    // Answered by the view (default: shown, no dialog context).
    std::function<bool()> mostrada;
    std::function<QWidget*()> contexto;
    // A notice on the sale screen (a write registered whose answer cannot be read).
    std::function<void(QString)> avisar;

    RestaurantePOS& servicio() { return _servicio; }
    const QString& vista() const { return _vista; }
    bool esSalon() const { return _vista == QLatin1String(vistaSalon); }
    bool sonRetiros() const { return _vista == QLatin1String(vistaRetiros); }
    bool estaMostrada() const { return !mostrada || mostrada(); }

    const CargaRestaurante& lista() const { return _lista; }
    const CargaRestaurante& detalle() const { return _detalle; }
    const std::optional<QString>& seleccion() const { return _seleccion; }
    const std::optional<QString>& salonId() const { return _salonId; }
    const QString& tipo() const { return _tipo; }
    bool entregados() const { return _entregados; }
    bool detalleVisible() const { return _detalleVisible; }
    bool enviando() const { return _enviando; }
    int pagina() const { return _pagina; }
    const QString& busqueda() const { return _busqueda; }
    const std::optional<Venta>& borrador() const { return _borrador; }

    // The room the plan shows: salonId when the plan has it, else the first.
    std::optional<QString> salonMostrado(const Json& plano) const;
    // The list or plan request for the current state.
    QCoro::Task<Json> cargarLista();

    // A different view: filters, search, page and selection start afresh;
    // the room is kept. The same view changes nothing.
    void setVista(const QString& vista);
    void refrescar(bool reiniciar = false);
    void seleccionar(const QString& id);
    void actualizarDetalle();
    void limpiarDetalle();
    void volverLista();
    // The refresh button of the list and plan headers.
    void actualizar();

    // Lists: the search field (debounced), filters and pager.
    void setBusqueda(const QString& texto);
    void elegirTipo(const QString& tipo);
    void elegirEntregados(bool entregados);
    void irAPagina(int pagina);
    // Plan: a room from the drop-down, a tile pressed.
    void elegirSalon(const QString& salonId);
    void pulsarMesa(const Json& mesa);
    // The opening dialog and request (runs inside the funnel).
    QCoro::Task<> abrirMesa(Json mesa);

    // The order's round draft (detalle_restaurante.cpp).
    QString claveBorrador(const QString& id) const;
    QCoro::Task<> guardarRonda(QString id, Venta venta);
    // Runs an action of the detail through the funnel.
    void operar(std::function<QCoro::Task<>(ControladorPantallasRestaurante&)> accion);
    // The detail's actions; each runs inside the funnel.
    QCoro::Task<> agregarProducto();
    QCoro::Task<> quitarLinea(std::size_t indice);
    QCoro::Task<> enviarRonda();
    QCoro::Task<> pedirCuenta(Json atencion);
    QCoro::Task<> cerrarMesaVacia(Json atencion);
    QCoro::Task<> marcarEntregado(Json atencion);
    QCoro::Task<> entregarLinea(Json linea);
    QCoro::Task<> mostrarCuenta(Json atencion, bool pagada = false);
    QCoro::Task<> cobrar(Json atencion);

signals:
    void cambio();
    // The list panel takes the focus (after the back button, a room change).
    void focoListaPedido();

private:
    QCoro::Task<Json> _consultar(QCoro::Task<Json> carga);
    QCoro::Task<> _cargarLista(quint64 generacion);
    QCoro::Task<> _cargarDetalle(quint64 generacion, QString id);
    // The stored draft, or a new empty round; none when it cannot be read.
    QCoro::Task<std::optional<std::pair<Venta, bool>>> _leerBorrador(QString id);
    bool _usaBorrador() const { return esSalon() || sonRetiros(); }
    // The selection and draft an action started on are still the screen's.
    bool _sigue(const QString& id, const QString& ventaId) const;
    // The round's send, step by step: a draft marked as never resendable is
    // put to the seller (false: not sent), the marked draft's discard, and
    // the journal's send of the draft.
    QCoro::Task<bool> _resolverRondaMarcada(QString id);
    QCoro::Task<> _descartarRonda(QString id);
    QCoro::Task<> _enviarBorrador(QString id);
    QString _textoFallo(std::exception_ptr fallo) const;

    RestaurantePOS _servicio;
    QString _vista;
    std::function<void(AccionRestaurante)> _operar;
    std::function<QCoro::Task<>()> _salir;
    Reloj* _reloj;

    CargaRestaurante _lista;
    CargaRestaurante _detalle;
    std::optional<QString> _seleccion;
    std::optional<QString> _salonId;
    QString _tipo = QStringLiteral("todos");
    bool _entregados = false;
    bool _detalleVisible = false;
    bool _enviando = false;
    int _pagina = 0;
    QString _busqueda;
    std::unique_ptr<Temporizador> _demora;
    std::optional<Venta> _borrador;
    // A sign-out already running: a second 401 does not start another.
    bool _saliendo = false;
};

// The tab row: "Mostrador" and the three views. Without `alElegir` no tab reacts.
class NavegacionRestaurante : public QWidget {
    Q_OBJECT
public:
    explicit NavegacionRestaurante(QWidget* parent = nullptr);
    void setVista(const std::optional<QString>& vista);
    void setAlElegir(std::function<void(std::optional<QString>)> alElegir);
    QPushButton* pestana(int indice) const;
    const std::optional<QString>& vista() const { return _vista; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void actualizar();
    void ajustar();
    std::optional<QString> _vista;
    std::function<void(std::optional<QString>)> _alElegir;
    std::vector<QPushButton*> _pestanas;
    // The tabs' side padding: the theme's 12, less where the row is narrow.
    int _relleno = 12;
};

class PanelListaRestaurante;
class PanelDetalleRestaurante;

// The host: list (or plan) and detail side by side from 760 scaled pixels of
// width, one at a time below.
class PantallasRestaurante : public QWidget {
    Q_OBJECT
public:
    static constexpr int anchoAmplio = 760;
    static constexpr int separacion = 12;
    // Wide from 760 logical pixels (the width divided by the text scale).
    static bool esAmplia(int ancho, double escala) { return ancho / escala >= anchoAmplio; }

    PantallasRestaurante(RestaurantePOS servicio, QString vista, std::function<void(AccionRestaurante)> operar,
                         std::function<QCoro::Task<>()> salir, Reloj* reloj = nullptr, QWidget* parent = nullptr);

    ControladorPantallasRestaurante& controlador() const { return *_c; }
    void setVista(const QString& vista) { _c->setVista(vista); }
    bool amplia() const { return _amplia; }
    QWidget* panelLista() const;
    QWidget* panelDetalle() const;
    PanelListaRestaurante* lista() const { return _lista; }
    PanelDetalleRestaurante* detalle() const { return _detalle; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void disponer();

    ControladorPantallasRestaurante* _c;
    QWidget* _marcoLista;
    QWidget* _marcoDetalle;
    PanelListaRestaurante* _lista;
    PanelDetalleRestaurante* _detalle;
    bool _amplia = true;
};

}  // namespace quindora
