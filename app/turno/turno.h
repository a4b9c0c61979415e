// The sale screen of an open shift: catalog, cart, payment and the
// register's actions. `ControladorTurnoCaja` holds the sale in progress, the
// payment state, the scanner queue and the single-flight funnel every user
// operation runs through; `TurnoCaja` only shows it and forwards input.
//
// The cart is written to the keychain ("venta/" + shift + "/" + seller) on
// every change, before the screen relies on it, so a restart resumes the
// same sale.
#pragma once

#include "diseno/diseno_pos_campo.h"
#include "nucleo/json.h"
#include "nucleo/reloj.h"
#include "red/sesion_caja.h"
#include "venta/venta.h"

#include <QPointer>
#include <QWidget>
#include <QString>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace quindora {

class AlmacenSeguro;
class ApiCaja;
class BarraCajaPOS;
class EstadoPOS;
class FiltroTeclasLector;
class LectorVenta;
class LineaCarritoPOS;
class NavegadorPOS;
class PanelCatalogo;
class PanelCatalogoPOS;
class PanelPOS;

// "cobros" (card charges to verify) and "facturas" (invoices to emit).
using PendientesTurno = Json;
using AccionTurno = std::function<QCoro::Task<>()>;

// The sale screen of an open shift gets the shared client, the session and
// the shell's callbacks. Each callback's task ends when its work is done;
// alCerrarTurno passes its failures on, the other two never fail.
struct ParametrosTurnoCaja {
    ApiCaja* api = nullptr;
    SesionCaja sesion;
    std::function<QCoro::Task<>()> alCerrarTurno;
    std::function<QCoro::Task<>()> salir;
    std::function<QCoro::Task<>()> abrirImpresoras;
};

// Base of the sale screen: the shell keeps one per shift and seller, and
// hands it newer reads of the same session.
class PantallaTurnoCaja : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void actualizarSesion(const SesionCaja& sesion) { (void)sesion; }
};

// A scanned code the read queue could not resolve, kept until reviewed.
struct LecturaRechazada {
    QString codigo;  // as read, trimmed
    QString motivo;  // the text shown for it
};

inline constexpr const char* textoConexionTurno =
    "No se completó la operación. Comprueba la conexión y vuelve a intentar.";
inline constexpr int largoMaximoLectura = 160;
// Shown once when the stored cart could not be read; its text is kept
// under clave() + "/ilegible".
inline constexpr const char* textoCarritoIlegible =
    "No se pudo leer la venta guardada en esta caja. Quedó respaldada y se inició una venta nueva.";

class ControladorTurnoCaja : public QObject {
    Q_OBJECT
public:
    // `almacen` holds the persisted cart; `reloj` null: the client's clock.
    ControladorTurnoCaja(ParametrosTurnoCaja parametros, std::shared_ptr<AlmacenSeguro> almacen,
                         Reloj* reloj = nullptr, QObject* padre = nullptr);
    ~ControladorTurnoCaja() override;
    // Runs operar(iniciar); the view calls it once its hooks are set.
    void arrancar();

    // --- What the view answers (defaults: a shown screen with no dialog
    // above it and nothing focused) -----------------------------------------
    std::function<bool()> mostrada;
    std::function<bool()> rutaActual;
    std::function<bool()> busquedaEnfocada;
    // The search field's text as shown (default: the panel's).
    std::function<QString()> textoBusqueda;
    // The focus is in an editable text field other than the search field.
    std::function<bool()> otroCampoEditable;
    // The screen's own node (or nothing in particular) has the focus.
    std::function<bool()> focoEnPantalla;
    // Where dialogs open.
    std::function<QWidget*()> contexto;

    // --- Extension points of the parts that build on this screen -----------
    // Charging: run by F4, Enter and the pay button. Until it is set the pay
    // action does nothing.
    std::function<QCoro::Task<>()> cobrar;
    // The named actions of the menu, the bar, F6, F8 and F9.
    std::function<QCoro::Task<>(QString)> ejecutarAccion;
    // The shortcut help of the catalog header.
    std::function<void()> mostrarAtajos;

    // --- Derived values ------------------------------------------------------
    const SesionCaja& sesion() const { return _p.sesion; }
    const ParametrosTurnoCaja& parametros() const { return _p; }
    ApiCaja* api() const { return _p.api; }
    // The keychain store of this screen (the cart and the shift's journal).
    const std::shared_ptr<AlmacenSeguro>& almacen() const { return _almacen; }
    QString turno() const;
    QString clave() const;
    bool gastronomia() const;
    bool bloqueada() const;
    bool puedeCobrar() const;
    bool puedeLeer() const;
    bool estaMostrada() const { return !mostrada || mostrada(); }
    bool esRutaActual() const { return !rutaActual || rutaActual(); }

    // --- State ---------------------------------------------------------------
    const Venta& venta() const { return _venta; }
    const std::optional<Json>& captura() const { return _captura; }
    const std::optional<Json>& receptorAnterior() const { return _receptorAnterior; }
    const std::optional<PendientesTurno>& pendientes() const { return _pendientes; }
    const std::optional<QString>& ultimaVenta() const { return _ultimaVenta; }
    const std::optional<QString>& vistaRestaurante() const { return _vistaRestaurante; }
    bool retomada() const { return _retomada; }
    bool preparada() const { return _preparada; }
    bool ocupado() const { return _ocupado; }
    bool listo() const { return _listo; }
    bool retiroPreparado() const { return _retiroPreparado; }
    bool procesando() const { return _procesando; }
    bool avisoLecturas() const { return _avisoLecturas; }
    const QString& mensaje() const { return _mensaje; }
    const std::vector<LecturaRechazada>& rechazadas() const { return _rechazadas; }
    const std::deque<QString>& lecturas() const { return _lecturas; }
    bool esperandoEscaner() const;
    PanelCatalogo* panel() const { return _panel; }
    LectorVenta& lector() const { return *_lector; }
    Reloj& reloj() const { return *_reloj; }

    // Setters for the payment and menu parts: each change is followed by
    // `guardar` (or `nueva`) before the screen relies on it.
    void setVenta(Venta venta) { _venta = std::move(venta); }
    void setCaptura(std::optional<Json> captura) { _captura = std::move(captura); }
    void setReceptorAnterior(std::optional<Json> receptor) { _receptorAnterior = std::move(receptor); }
    void setRetomada(bool valor) { _retomada = valor; }
    void setPreparada(bool valor) { _preparada = valor; }
    void setRetiroPreparado(bool valor) { _retiroPreparado = valor; }
    // Sets the notice (rebuilding); an empty text shows none.
    void setMensaje(const QString& mensaje);
    // The sale-registered notice and its 3 s timer (cancelled by the funnel).
    void setEsperaAviso(std::unique_ptr<Temporizador> espera);
    Venta& ventaEditable() { return _venta; }

    // --- Operations ----------------------------------------------------------
    // The single-flight funnel. Dropped (neither run nor queued) while
    // another operation runs. Failures end in the notice; a 401 runs `salir`.
    // Fails only when `salir` itself fails.
    QCoro::Task<> operar(AccionTurno accion, bool respetarEdicion = false);
    // operar from a slot: nothing escapes.
    void lanzar(AccionTurno accion, bool respetarEdicion = false);

    QCoro::Task<> guardar(std::optional<Venta> venta = std::nullopt);
    // Remembers the last registered sale's id under clave() + "/ultima".
    QCoro::Task<> guardarUltimaVenta(Json registrada);
    QCoro::Task<> nueva();
    QCoro::Task<> agregar(Json articulo);
    QCoro::Task<> acciones(QString clave);
    QCoro::Task<> actualizarPendientes();
    QCoro::Task<PendientesTurno> consultarPendientes();
    QCoro::Task<> iniciar();

    // Line edits (run through the funnel by the cart rows).
    // Each finds its line by its key (Venta::clave), so a line whose quantity
    // changed meanwhile is still the one edited; a line that is gone leaves
    // the sale as it is.
    QCoro::Task<> quitarLinea(QString clave);
    QCoro::Task<> cambiarCantidad(QString clave, Json cantidad);
    QCoro::Task<> editarModificadores(QString clave);

    // Keys and shortcuts.
    void iniciarCobro();
    void atajo(AccionTurno accion, bool requiereVenta = false, bool sinCobro = false);
    void buscarConTeclado();
    void abrirVistaRestaurante(std::optional<QString> vista);
    // A key press the reader let through: Enter and the function keys.
    // True when the screen took it.
    bool escucharVenta(int tecla, Qt::KeyboardModifiers modificadores, bool focoDentro);

    // Scanner input and the read queue.
    // The search field's input filter: recognises a scanner typing digits
    // into the focused field (it never changes the value).
    void detectarEscaner(const ValorEdicion& previo, const ValorEdicion& nuevo);
    void encolarLectura(QString codigo, bool desdeBuscador = true);
    QCoro::Task<> procesarLecturas();
    QCoro::Task<> escanear(QString codigo);
    QCoro::Task<> revisarLecturas();
    // escanear's lookup: the only row of the code, or the rejection.
    QCoro::Task<Json> resolverLectura(QString codigo);

    // The notice's close button.
    void cerrarAviso();
    // The application left the foreground, a restaurant view opened or
    // closed, or the screen goes away.
    void reiniciarLector();
    void actualizarSesion(const SesionCaja& sesion);

    // Menu entries as listed now (key, label).
    std::vector<std::pair<QString, QString>> menu() const;
    // The pay button's label.
    QString etiquetaCobrar() const;

signals:
    void cambio();
    // An operation ended: the view puts the focus back after the frame.
    void focoPedido(bool respetarEdicion);
    // F2: show the catalog and select the search text after the frame.
    void busquedaPedida();
    // Show the "Catálogo" tab.
    void catalogoPedido();

private:
    QCoro::Task<> _iniciar();
    QCoro::Task<> _reemplazar(Venta nueva);
    Venta _copia(std::vector<LineaVenta> lineas) const;
    // agregar's change of the sale, without the write.
    void _agregarA(Venta& venta, const Json& articulo) const;
    void _fallo(std::exception_ptr fallo, bool& salir);
    void _actualizarPanel();

    ParametrosTurnoCaja _p;
    std::shared_ptr<AlmacenSeguro> _almacen;
    Reloj* _reloj;
    PanelCatalogo* _panel = nullptr;
    std::unique_ptr<LectorVenta> _lector;

    Venta _venta;
    std::optional<Json> _captura;
    std::optional<Json> _receptorAnterior;
    std::optional<PendientesTurno> _pendientes;
    std::optional<QString> _ultimaVenta;
    std::optional<QString> _vistaRestaurante;
    quint64 _secuenciaPendientes = 0;
    bool _retomada = false;
    bool _preparada = false;
    bool _ocupado = false;
    bool _listo = false;
    bool _retiroPreparado = false;
    bool _procesando = false;
    bool _avisoLecturas = false;
    QString _mensaje;
    std::vector<LecturaRechazada> _rechazadas;
    std::deque<QString> _lecturas;
    std::unique_ptr<Temporizador> _esperaEscaner;
    std::unique_ptr<Temporizador> _esperaAviso;
};

// The sale screen's body in restaurant mode: the tab row above the counter
// (its sale layout) or the restaurant screen. Built by the sale screen view.
QWidget* marcoRestaurante(ControladorTurnoCaja& turno, QWidget* mostrador, QWidget* parent = nullptr);

// The view. One application event filter feeds the screen's reader first
// and then its function keys and Enter.
class TurnoCaja : public PantallaTurnoCaja {
    Q_OBJECT
public:
    static constexpr int anchoDosPaneles = 760;  // unscaled, available width
    static constexpr int margen = 12;

    TurnoCaja(ParametrosTurnoCaja parametros, std::shared_ptr<AlmacenSeguro> almacen, Reloj* reloj = nullptr,
              QWidget* parent = nullptr);
    ~TurnoCaja() override;

    ControladorTurnoCaja& controlador() const { return *_c; }
    void actualizarSesion(const SesionCaja& sesion) override;

    BarraCajaPOS* barra() const { return _barra; }
    EstadoPOS* estado() const { return _estado; }
    PanelCatalogoPOS* panelCatalogo() const { return _vistaCatalogo; }
    QWidget* panelCarrito() const { return _panelCarrito; }
    QTabBar* secciones() const { return _secciones; }
    QPushButton* botonCobrar() const { return _cobrar; }
    QLabel* etiquetaTotal() const { return _total; }
    QWidget* cajaTotal() const { return _cajaTotal; }
    QLabel* etiquetaDescuento() const { return _descuento; }
    QPushButton* botonRetiro() const { return _retiro; }
    QWidget* vacio() const { return _vacio; }
    QPushButton* botonAtenciones() const { return _atenciones; }
    bool dosPaneles() const { return _dosPaneles; }
    bool iconoCobrar() const { return _conIcono; }
    // The rows in cart order.
    std::vector<LineaCarritoPOS*> filas() const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    struct Fila {
        QString clave;  // the line's key (Venta::clave), which its callbacks act on
        LineaCarritoPOS* widget;
        QString firma;
    };
    void reconstruir();
    void reconstruirBarra();
    void reconstruirCarrito();
    void disponer();
    void disponerTotales();
    void restaurarFoco(bool respetarEdicion);
    bool teclaSiguiente(QObject* objeto, QKeyEvent* evento);
    bool focoDentro() const;
    ValorEdicion valorBusqueda() const;

    ControladorTurnoCaja* _c;
    FiltroTeclasLector* _filtro = nullptr;
    BarraCajaPOS* _barra;
    EstadoPOS* _estado;
    QWidget* _mostrador;
    QTabBar* _secciones;
    PanelPOS* _marcoCatalogo;
    PanelPOS* _marcoCarrito;
    PanelCatalogoPOS* _vistaCatalogo;
    QWidget* _panelCarrito;
    QScrollArea* _desplazable;
    QWidget* _contenedorFilas;
    QVBoxLayout* _cajaFilas;
    QWidget* _vacio;
    QLabel* _textoVacio;
    QPushButton* _atenciones;
    QPushButton* _retiro;
    QLabel* _descuento;
    QWidget* _filaTotales;
    QPushButton* _cobrar;
    QWidget* _cajaTotal;
    QLabel* _total;
    QPushButton* _verLecturas;
    std::vector<Fila> _filas;
    ValorEdicion _valorBusqueda;
    QString _firmaBarra;
    bool _conExtra = false;
    QPointer<NavegadorPOS> _navegador;
    bool _componiendo = false;
    bool _dosPaneles = true;
    bool _conIcono = true;
};

}  // namespace quindora
