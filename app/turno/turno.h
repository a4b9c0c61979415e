// The sale screen of an open shift: catalog, cart, payment and the
// register's actions. `ControladorTurnoCaja` is the screen's state as the
// view and the payment and menu parts see it, made of three pieces: the sale
// in progress and its keychain copy (`CarritoTurno`), the read queue
// (`ColaLecturas`) and the single-flight funnel every user operation runs
// through (`EmbudoTurno`). `TurnoCaja` only shows it and forwards input.
#pragma once

#include "carrito_turno.h"
#include "cola_lecturas.h"
#include "embudo_turno.h"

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
class ControladorPanelCatalogo;
class VistaPanelCatalogo;
class PanelPOS;

// "cobros" (card charges to verify) and "facturas" (invoices to emit).
using PendientesTurno = Json;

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

// Shown once when the stored cart could not be read; its text is kept
// under clave() + "/ilegible".
inline constexpr const char* textoCarritoIlegible =
    "No se pudo leer la venta guardada en esta caja. Quedó respaldada y se inició una venta nueva.";

// A scan that arrived while a dialog stood over the screen: nothing was taken.
inline constexpr const char* textoLecturaBajoDialogo =
    "Lectura ignorada: hay un diálogo abierto. Ciérralo y vuelve a escanear.";
// The same over a restaurant view, which takes no scan even with the dialog closed.
inline constexpr const char* textoLecturaNoTomada = "Lectura ignorada.";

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
    // The search field is empty or its whole text is selected: a key typed
    // there starts a new text.
    std::function<bool()> busquedaLibre;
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
    // The same key as the previous version wrote it, ids as they are.
    QString claveAnterior() const;
    bool gastronomia() const;
    bool bloqueada() const;
    bool puedeCobrar() const;
    bool puedeLeer() const;
    bool estaMostrada() const { return !mostrada || mostrada(); }
    bool esRutaActual() const { return !rutaActual || rutaActual(); }

    // --- The pieces ----------------------------------------------------------
    // The sale and the payment state: every change through it is written.
    CarritoTurno& carrito() const { return *_carrito; }
    ColaLecturas& cola() const { return *_cola; }
    EmbudoTurno& embudo() const { return *_embudo; }

    // --- State ---------------------------------------------------------------
    const Venta& venta() const { return _carrito->venta(); }
    const std::optional<Json>& captura() const { return _carrito->captura(); }
    const std::optional<Json>& receptorAnterior() const { return _carrito->receptorAnterior(); }
    const std::optional<PendientesTurno>& pendientes() const { return _pendientes; }
    const std::optional<QString>& ultimaVenta() const { return _carrito->ultimaVenta(); }
    const std::optional<QString>& vistaRestaurante() const { return _vistaRestaurante; }
    bool retomada() const { return _carrito->retomada(); }
    bool preparada() const { return _carrito->preparada(); }
    bool ocupado() const { return _embudo->ocupado(); }
    bool listo() const { return _listo; }
    bool retiroPreparado() const { return _carrito->retiroPreparado(); }
    bool procesando() const { return _cola->procesando(); }
    bool avisoLecturas() const { return _avisoLecturas; }
    const QString& mensaje() const { return _mensaje; }
    const std::vector<LecturaRechazada>& rechazadas() const { return _cola->rechazadas(); }
    const std::deque<QString>& lecturas() const { return _cola->lecturas(); }
    ControladorPanelCatalogo* panel() const { return _panel; }
    LectorVenta& lector() const { return *_lector; }
    Reloj& reloj() const { return *_reloj; }

    // Sets the notice (rebuilding); an empty text shows none.
    void setMensaje(const QString& mensaje);
    // The sale-registered notice and its 3 s timer (cancelled by the funnel).
    void setEsperaAviso(std::unique_ptr<Temporizador> espera);

    // --- Operations ----------------------------------------------------------
    // The single-flight funnel (EmbudoTurno). Failures end in the notice; a
    // 401 runs `salir`.
    QCoro::Task<> operar(AccionTurno accion, bool respetarEdicion = false) {
        return _embudo->operar(std::move(accion), respetarEdicion);
    }
    void lanzar(AccionTurno accion, bool respetarEdicion = false) {
        _embudo->lanzar(std::move(accion), respetarEdicion);
    }

    // The cart's (CarritoTurno): the last registered sale's id under
    // clave() + "/ultima", and an empty sale once the stored one is removed.
    QCoro::Task<> guardarUltimaVenta(Json registrada) { return _carrito->guardarUltimaVenta(std::move(registrada)); }
    QCoro::Task<> nueva() { return _carrito->nueva(); }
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

    // Scanner input and the read queue (ColaLecturas).
    void encolarLectura(QString codigo, bool desdeBuscador = true) {
        _cola->encolarLectura(std::move(codigo), desdeBuscador);
    }
    QCoro::Task<> revisarLecturas() { return _cola->revisarLecturas(); }

    // The notice's close button.
    void cerrarAviso();
    // The reader left a scan untaken under a dialog.
    void avisarLecturaIgnorada();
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
    // A scan left untaken under a dialog: the view says so above that dialog,
    // beside the screen's own notice, until the dialog closes.
    void lecturaIgnorada(const QString& aviso);

private:
    void _crearPiezas();
    void _crearPanel();
    QCoro::Task<> _iniciar();
    // A line edit's new sale: shown only once it is stored.
    QCoro::Task<> _reemplazar(Venta nueva);
    Venta _copia(std::vector<LineaVenta> lineas) const;
    void _actualizarPanel();

    ParametrosTurnoCaja _p;
    std::shared_ptr<AlmacenSeguro> _almacen;
    Reloj* _reloj;
    CarritoTurno* _carrito = nullptr;
    EmbudoTurno* _embudo = nullptr;
    ColaLecturas* _cola = nullptr;
    ControladorPanelCatalogo* _panel = nullptr;
    std::unique_ptr<LectorVenta> _lector;
    RespaldoRafaga _respaldoRafaga;

    std::optional<PendientesTurno> _pendientes;
    std::optional<QString> _vistaRestaurante;
    quint64 _secuenciaPendientes = 0;
    bool _listo = false;
    bool _avisoLecturas = false;
    QString _mensaje;
    std::unique_ptr<Temporizador> _esperaAviso;
};

// agregar's change of the sale, without the write (also the read queue's).
void agregarArticulo(Venta& venta, const Json& articulo);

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
    VistaPanelCatalogo* panelCatalogo() const { return _vistaCatalogo; }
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
    // The constructor's steps, in order.
    void construirMostrador();
    void construirCarrito();
    void construirTotales();
    void responderAlControlador();
    void conectar();
    void instalarFiltros();

    void reconstruir();
    void reconstruirBarra();
    void reconstruirCarrito();
    void disponer();
    void disponerTotales();
    void restaurarFoco(bool respetarEdicion);
    bool teclaSiguiente(QObject* objeto, QKeyEvent* evento);
    bool focoDentro() const;

    ControladorTurnoCaja* _c;
    FiltroTeclasLector* _filtro = nullptr;
    BarraCajaPOS* _barra;
    EstadoPOS* _estado;
    QWidget* _mostrador;
    QTabBar* _secciones;
    PanelPOS* _marcoCatalogo;
    PanelPOS* _marcoCarrito;
    VistaPanelCatalogo* _vistaCatalogo;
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
    QString _firmaBarra;
    bool _conExtra = false;
    QPointer<NavegadorPOS> _navegador;
    bool _dosPaneles = true;
    bool _conIcono = true;
};

}  // namespace quindora
