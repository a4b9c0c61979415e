/*
 * Lets the cashier pick one salon service from a paged list and hands the chosen row back to a
 * waiting coroutine. The controller requests one page at a time and holds its rows, total and
 * loading or failure flags; the view redraws itself from those on each cambio signal. The page and
 * refresh buttons call the controller, while tapping a row closes the route with that row as its
 * result. elegirAtencionSalon joins the two: it opens the view, gives it its route, starts page 0
 * and waits for the route to close.
 */
#include "atenciones_salon.h"

#include "cobro/cobro.h"
#include "red/api.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_modal.h"
#include "nucleo/errores.h"
#include "diseno/lista_paginada.h"
#include "diseno/navegador_pos.h"
#include "nucleo/valores.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quindora {

QString precioAtencion(const Json& fila) { return pesos(numero(miembro(fila, "precio"))); }

ControladorSalon::ControladorSalon(ApiCaja* api, QObject* padre) : QObject(padre), _api(api) {}

bool ControladorSalon::haySiguiente() const {
    if (_cargando) return false;
    const Json total = numero(_total);
    // A total that does not come out as a number counts as 0, so no next page is offered. On page
    // 0 a total of 25 gives 25 < 25, false, and a total of 26 gives true.
    const double t = total.is_number() ? total.get<double>() : 0.0;
    return double(_pagina + 1) * filasPorPaginaSalon < t;
}

QCoro::Task<> ControladorSalon::cargar(int pagina) {
    // The controller may be destroyed during the wait, so after it the members are reached only
    // through this guarded pointer.
    QPointer<ControladorSalon> yo(this);
    const quint64 numero = ++_secuencia;
    _pagina = pagina;
    _cargando = true;
    _fallo = false;
    // Rows and total are emptied before the first signal, so the view never shows the old page
    // under the new page number.
    _filas.clear();
    _total = Json();
    emit cambio();
    std::vector<Json> filas;
    Json total;
    bool fallo = false;
    try {
        // Thrown inside the try, so a missing connection ends as the failure flag like a failed
        // request does.
        if (!_api) throw ErrorEstado(QStringLiteral("Sin conexión con el back office."));
        const QString ruta = QStringLiteral("belleza/atenciones?pagina=") + QString::number(pagina);
        auto tarea = _api->datos(ruta);
        const Json respuesta = co_await std::move(tarea);
        // The dialog counts on pages of 25: rows beyond them are not shown.
        filas = objetos(miembro(respuesta, "filas"), filasPorPaginaSalon);
        total = miembro(respuesta, "total");
    } catch (...) {
        // Every failure, a 401 included, is the one text of this dialog.
        fallo = true;
    }
    // If one call took number 4 and a later one 5, the answer to 4 stops here. It leaves _cargando
    // true, because call 5 is the one that ends the loading state.
    if (!yo || numero != yo->_secuencia) co_return;
    yo->_cargando = false;
    yo->_fallo = fallo;
    yo->_filas = std::move(filas);
    yo->_total = std::move(total);
    emit yo->cambio();
}

void ControladorSalon::anterior() {
    if (hayAnterior()) cargar(_pagina - 1);
}

void ControladorSalon::siguiente() {
    if (haySiguiente()) cargar(_pagina + 1);
}

void ControladorSalon::actualizar() {
    // Asks for the same page again; while a request is running the tap is ignored.
    if (!_cargando) cargar(_pagina);
}

VistaSalon::VistaSalon(ControladorSalon* controlador, QWidget* parent) : ModalCambiantePOS(parent), _c(controlador) {
    setObjectName(QStringLiteral("atenciones-salon"));
    // The view becomes the controller's parent, so closing and destroying the view destroys the
    // controller too.
    _c->setParent(this);
    QPointer<ControladorSalon> c(_c);
    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    _barra = barraCarga(cuerpo);
    caja->addWidget(_barra);
    _aviso = etiquetaPlana(QString(), RolTexto::CuerpoMedio, cuerpo);
    _aviso->setObjectName(QStringLiteral("aviso-salon"));
    _aviso->setWordWrap(true);
    _aviso->setAlignment(Qt::AlignCenter);
    caja->addWidget(_aviso);
    const ListaPaginada lista = listaPaginada(cuerpo, caja);
    _lista = lista.lista;
    _cajaLista = lista.cajaLista;
    _anterior = lista.anterior;
    _numeroPagina = lista.numeroPagina;
    _siguiente = lista.siguiente;
    connect(_anterior, &QToolButton::clicked, _c, &ControladorSalon::anterior);
    connect(_siguiente, &QToolButton::clicked, _c, &ControladorSalon::siguiente);

    // The close callback reads _ruta when it runs, not here: setRuta is called only after this
    // constructor has finished.
    QPointer<VistaSalon> yo(this);
    mostrar(modalActualizable(
        QStringLiteral("Atenciones del salón"), QStringLiteral("Servicios terminados por cobrar"), cuerpo,
        [yo] {
            if (yo && yo->_ruta) yo->_ruta->cerrar();
        },
        [c] {
            if (c) c->actualizar();
        }));
    connect(_c, &ControladorSalon::cambio, this, &VistaSalon::actualizarVista);
    // The connection above reports only later changes, so the first state, loading with no rows,
    // is drawn by hand.
    actualizarVista();
}

// Null when there is no current modal or it has no actions, so callers check the result.
QPushButton* VistaSalon::botonActualizar() const {
    auto* m = actual();
    return m && m->acciones() ? m->acciones()->botonAccion() : nullptr;
}

QList<QPushButton*> VistaSalon::filas() const {
    return botonesDeLista(_cajaLista);
}

void VistaSalon::actualizarVista() {
    // The rows are rebuilt from nothing on each signal; buttons obtained earlier from filas() must
    // not be kept across a change.
    vaciarLista(_cajaLista);
    _barra->setVisible(_c->cargando());
    QString aviso;
    if (!_c->cargando() && _c->fallo())
        aviso = QString::fromUtf8(textoFalloSalon);
    else if (!_c->cargando() && _c->filas().empty())
        aviso = QString::fromUtf8(textoSalonVacio);
    _aviso->setText(aviso);
    _aviso->setVisible(!aviso.isEmpty());
    QPointer<VistaSalon> yo(this);
    for (const auto& fila : _c->filas()) {
        auto* boton = new QPushButton(_lista);
        boton->setObjectName(QStringLiteral("fila-atencion"));
        boton->setProperty("estilo", QStringLiteral("fila"));
        const QString nombre = textoCampo(miembro(fila, "nombre"));
        boton->setAccessibleName(nombre);
        auto* h = new QHBoxLayout(boton);
        auto* textos = new QVBoxLayout;
        auto* titulo = etiquetaPlana(nombre, RolTexto::CuerpoMedio, boton);
        titulo->setObjectName(QStringLiteral("titulo-fila"));
        auto* sub = etiquetaPlana(textoCampo(miembro(fila, "servicio")), RolTexto::CuerpoPequeno, boton);
        sub->setObjectName(QStringLiteral("subtitulo-fila"));
        textos->addWidget(titulo);
        textos->addWidget(sub);
        h->addLayout(textos, 1);
        auto* precio = etiquetaPlana(precioAtencion(fila), RolTexto::CuerpoMedio, boton);
        precio->setObjectName(QStringLiteral("importe-fila"));
        precio->setFont(cifrasPOS(precio));
        h->addWidget(precio);
        // The labels let the mouse through, so a tap on the text or the price reaches the button
        // beneath.
        for (auto* l : boton->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        boton->setProperty("lineas", 2);  // the theme gives two-line rows their height
        // The row is captured by value because the next cargar empties the controller's vector.
        connect(boton, &QPushButton::clicked, this, [yo, fila] {
            if (yo && yo->_ruta) yo->_ruta->cerrarCon(fila);
        });
        _cajaLista->addWidget(boton);
        boton->show();  // now, not on the layout's next turn of the loop
    }
    _cajaLista->addStretch(1);
    // Pages count from 0 inside and from 1 on screen.
    _numeroPagina->setText(QString::number(_c->pagina() + 1));
    _anterior->setEnabled(_c->hayAnterior());
    _siguiente->setEnabled(_c->haySiguiente());
    if (auto* b = botonActualizar()) b->setEnabled(!_c->cargando());
}

QCoro::Task<std::optional<Json>> elegirAtencionSalon(QWidget* contexto, ApiCaja* api) {
    auto* navegador = NavegadorPOS::paraDialogo(contexto);
    auto* controlador = new ControladorSalon(api);
    auto* vista = new VistaSalon(controlador);
    RutaPOS* ruta = navegador->abrirModal(vista, true);
    vista->setRuta(ruta);
    // The load is started and not awaited, so the dialog is already open while it runs. The route
    // is set beforehand, so that a tapped row has something to close.
    controlador->cargar(0);
    auto espera = esperarResultado<Json>(ruta);
    std::optional<Json> r = co_await std::move(espera);
    co_return r;
}

}  // namespace quindora
