/*
 * Runs a product search inside a modal and hands back the row the seller picks. Typed text goes
 * through escribir, which delays buscar; buscar starts the coroutine _buscar, whose answer lands
 * in _filas or _error and reaches the view through cambio. The view rebuilds its results area from
 * the controller's state at that signal, and choosing a row closes the route with it, which is
 * what elegirProductoRonda waits for. The counter _generacion, shared by buscar, _buscar and
 * cerrar, decides which answer may still write state. Delayed searches and catalog changes have no
 * effect before abrir.
 */
#include "productos_ronda.h"

#include "red/api.h"
#include "nucleo/codificacion.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_campo.h"
#include "diseno/diseno_pos_modal.h"
#include "nucleo/errores.h"
#include "diseno/navegador_pos.h"
#include "red/servicio_catalogo.h"
#include "nucleo/valores.h"
#include "venta/articulo_catalogo.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quindora {

ControladorProductosRonda::ControladorProductosRonda(ApiCaja* api, ServicioCatalogo* catalogo, Reloj* reloj,
                                                     QObject* padre)
    : QObject(padre), _api(api), _catalogo(catalogo), _reloj(reloj ? reloj : &Reloj::sistema()) {}

// cerrar may already have run from elegirProductoRonda; a second run is harmless because it tests
// or resets whatever it touches.
ControladorProductosRonda::~ControladorProductosRonda() { cerrar(); }

void ControladorProductosRonda::abrir() {
    _abierto = true;
    // The test on _suscripcion keeps a second abrir from subscribing twice, which would search
    // twice for one catalog change.
    if (_catalogo && !_suscripcion)
        _suscripcion = connect(_catalogo, &ServicioCatalogo::cambio, this, &ControladorProductosRonda::refrescar);
    buscar(QString());
}

void ControladorProductosRonda::cerrar() {
    _abierto = false;
    if (_suscripcion) disconnect(_suscripcion);
    // Emptied so that abrir, which tests this handle, subscribes again.
    _suscripcion = {};
    if (_demora) _demora->cancelar();
    _demora.reset();
    ++_generacion;  // an answer still on its way finds nobody
}

void ControladorProductosRonda::escribir(const QString& texto) {
    // Kept at once, not after the delay, so a catalog change in between searches for what the
    // field already says.
    _consulta = texto;
    // Each keystroke restarts the wait. With keys 100 ms apart, the 260 ms delay gives one search
    // after the last key, while the 35 ms delay lets each key search.
    if (_demora) _demora->cancelar();
    const Milisegundos espera = _catalogo && _catalogo->sesionActiva() ? demoraLocal : demoraRemota;
    QPointer<ControladorProductosRonda> yo(this);
    _demora = _reloj->programar(espera, [yo, texto] {
        if (yo && yo->_abierto) yo->buscar(texto);
    });
}

void ControladorProductosRonda::refrescar() {
    if (!_abierto || !_catalogo || !_catalogo->catalogoListo()) return;
    buscar(_consulta);
}

void ControladorProductosRonda::buscar(const QString& texto) {
    // Taking a new number makes the answers to all earlier searches stale, even those still on
    // their way.
    const quint64 generacion = ++_generacion;
    _cargando = true;
    // _filas keeps the previous rows during the search; the view doesn't show them because it
    // tests cargando first.
    _error.reset();
    emit cambio();
    _buscar(generacion, texto);
}

// The text is taken by value because the caller's reference may be gone once the coroutine
// suspends.
QCoro::Task<> ControladorProductosRonda::_buscar(quint64 generacion, QString texto) {
    QPointer<ControladorProductosRonda> yo(this);
    ApiCaja* api = _api;
    // The namespace is spelled out because inside the class consulta means the accessor of the
    // typed text. One request is made per search, for at most 50 rows.
    const QString ruta = QStringLiteral("articulos?") +
                         QString::fromLatin1(quindora::consulta({{QStringLiteral("q"), texto.trimmed()},
                                                       {QStringLiteral("limite"), QStringLiteral("50")}}));
    // The outcome is gathered in locals: the controller may be destroyed during the wait, so no
    // member is touched until yo has been checked.
    std::optional<std::vector<Json>> filas;
    std::optional<QString> error;
    try {
        auto tarea = api->datos(ruta);
        const Json pagina = co_await std::move(tarea);
        filas = objetos(miembro(pagina, "filas"));
    } catch (const ErrorCaja& e) {
        // A 401 here only shows as text: the picker never signs the seller out.
        error = e.toString();
    } catch (...) {
        error = QStringLiteral("No se pudieron cargar los productos.");
    }
    // Only the latest search is shown.
    if (!yo || generacion != _generacion) co_return;
    // Exactly one of filas and error holds a value here, so a failure also clears the rows of the
    // search before it.
    _cargando = false;
    _filas = std::move(filas);
    _error = std::move(error);
    emit cambio();
}

// --- View ----------------------------------------------------------------------------------

VistaProductosRonda::VistaProductosRonda(ControladorProductosRonda* c, QWidget* parent) : QWidget(parent), _c(c) {
    setObjectName(QStringLiteral("productos-ronda"));
    _caja = new QVBoxLayout(this);
    _caja->setContentsMargins(0, 0, 0, 0);
    _caja->setSpacing(8);
    auto* etiqueta = etiquetaPlana(QStringLiteral("Buscar producto"), RolTexto::CuerpoPequeno, this);
    _caja->addWidget(etiqueta);
    auto* campo = new CampoTextoPOS(this);
    campo->setObjectName(QStringLiteral("buscar-producto"));
    campo->setMaxLength(160);
    campo->setAccessibleName(QStringLiteral("Buscar producto"));
    etiqueta->setBuddy(campo);
    _busqueda = campo;
    _caja->addWidget(_busqueda);
    // Focus given to the whole view lands in the search field.
    setFocusProxy(_busqueda);
    // textEdited fires for the user's edits only, so text set by code would not start a search.
    connect(_busqueda, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (_c) _c->escribir(t);
    });
    connect(c, &ControladorProductosRonda::cambio, this, &VistaProductosRonda::mostrar);
    // Before abrir there are no rows and no search, so this first draw gives the empty message;
    // abrir replaces it with the progress bar.
    mostrar();
}

void VistaProductosRonda::mostrar() {
    if (!_c) return;
    if (_resultados) {
        // A hidden widget takes no room in the layout, so the old results don't sit beside the new
        // ones until the event loop deletes them.
        _resultados->hide();
        _resultados->deleteLater();
    }
    auto centrado = [this](const QString& texto, const char* nombre) {
        auto* l = etiquetaPlana(texto, RolTexto::CuerpoMedio, this);
        l->setObjectName(QString::fromLatin1(nombre));
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        return static_cast<QWidget*>(l);
    };
    // The order of the cases matters: loading comes first since rows or an empty result from the
    // previous search may still be stored.
    if (_c->cargando()) {
        auto* w = new QWidget(this);
        auto* c = new QVBoxLayout(w);
        auto* progreso = new QProgressBar(w);
        progreso->setObjectName(QStringLiteral("progreso-productos"));
        // An equal minimum and maximum of 0 makes Qt show a busy bar without a percentage.
        progreso->setRange(0, 0);
        progreso->setTextVisible(false);
        progreso->setFixedSize(48, 4);
        c->addStretch(1);
        c->addWidget(progreso, 0, Qt::AlignHCenter);
        c->addStretch(1);
        _resultados = w;
    } else if (_c->error()) {
        _resultados = centrado(*_c->error(), "error-productos");
    } else if (!_c->filas() || _c->filas()->empty()) {
        _resultados = centrado(QStringLiteral("Sin productos para esta búsqueda."), "sin-productos");
    } else {
        auto* area = new QScrollArea(this);
        area->setObjectName(QStringLiteral("filas-productos"));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* lista = new QWidget;
        auto* caja = new QVBoxLayout(lista);
        caja->setContentsMargins(0, 0, 0, 0);
        caja->setSpacing(0);
        bool primera = true;
        for (const auto& fila : *_c->filas()) {
            // The line goes before each row but the first, so three rows get two dividers.
            if (!primera) {
                auto* divisor = new QFrame(lista);
                divisor->setProperty("divisor", true);
                divisor->setFixedHeight(1);
                caja->addWidget(divisor);
            }
            primera = false;
            QPointer<VistaProductosRonda> yo(this);
            // The row is copied into the callback, so the choice doesn't depend on _filas, which a
            // later search replaces. The route is looked up at the click because setRuta sets it
            // after the view is built.
            caja->addWidget(new ArticuloCatalogoPOS(_c->api(), fila, [yo, fila] {
                if (yo && yo->_ruta) yo->_ruta->cerrarCon(fila);
            }, lista));
        }
        caja->addStretch(1);
        area->setWidget(lista);
        _resultados = area;
    }
    _caja->addWidget(_resultados, 1);
}

QCoro::Task<std::optional<Json>> elegirProductoRonda(QWidget* contexto, ApiCaja* api, Reloj* reloj) {
    auto* navegador = NavegadorPOS::paraDialogo(contexto);
    // Only a catalog that already exists is used; with none, the controller has no subscription
    // and waits the remote delay.
    ServicioCatalogo* catalogo = api && api->catalogoCreado() ? &api->catalogo() : nullptr;
    auto* controlador = new ControladorProductosRonda(api, catalogo, reloj ? reloj : (api ? &api->reloj() : nullptr));
    auto* vista = new VistaProductosRonda(controlador);
    // The view owns the controller, so both go when the modal's content is destroyed.
    controlador->setParent(vista);
    // The cancel action is built before the route exists, so it shares this holder, which is
    // filled once the modal is open.
    auto ruta = std::make_shared<QPointer<RutaPOS>>();
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [ruta] {
        if (*ruta) (*ruta)->cerrar();
    };
    ModalPOS::Config marco;
    marco.titulo = QStringLiteral("Agregar productos");
    marco.contenido = vista;
    marco.acciones = new AccionesModalPOS(acciones);
    *ruta = navegador->abrirModal(new ModalPOS(marco), true);
    vista->setRuta(*ruta);
    controlador->abrir();
    vista->busqueda()->setFocus(Qt::OtherFocusReason);
    // The modal may have taken the view and its controller with it by the time the wait ends.
    QPointer<ControladorProductosRonda> vivo(controlador);
    auto espera = esperarResultado<Json>(*ruta);
    std::optional<Json> elegido = co_await std::move(espera);
    if (vivo) vivo->cerrar();
    co_return elegido;
}

}  // namespace quindora
