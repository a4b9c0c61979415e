// Document views: the detail, the list dialog of a search or of the shift's
// sales, the receipt dialog with its action menu, and the copy print.
#include "comprobante_vista.h"

#include "jornada.h"
#include "muestra.h"
#include "red/api.h"
#include "red/sesion_caja.h"
#include "nucleo/codificacion.h"
#include "diseno/dialogos.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_modal.h"
#include "nucleo/errores.h"
#include "diseno/navegador_pos.h"
#include "nucleo/valores.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace quindora {

namespace {

// Starts hidden and takes no room until mostrarError gives it text. Plain text format keeps markup
// in a message from being interpreted.
QLabel* etiquetaError(QWidget* padre, const char* nombre) {
    auto* l = new QLabel(padre);
    l->setObjectName(QString::fromLatin1(nombre));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colores::error).name()));
    l->hide();
    return l;
}

// Without a value the label is cleared and hidden, which is how a new attempt removes the previous
// error. A null label is accepted because callers pass guarded pointers that may have been
// cleared.
void mostrarError(QLabel* l, const std::optional<QString>& t) {
    if (!l) return;
    l->setText(t.value_or(QString()));
    l->setVisible(t.has_value());
}

QLabel* nombrada(QLabel* l, const QString& nombre) {
    l->setObjectName(nombre);
    return l;
}

// --- Detail ------------------------------------------------------------------

// What a row's value is: an amount keeps its width, a name or a date wraps
// at a narrow width instead of pushing the amounts out of view.
enum class Valor { Importe, Texto };

// Label and value share the width 3 to 2 with a gap of 12, the same proportions
// FilasDetalle::columnas uses, so these rows line up with the painted ones. The row is created
// without a parent and gets one when the layout takes it.
void agregarFila(QVBoxLayout* caja, const QString& etiqueta, const QString& valor,
                 const std::optional<QString>& detalle = std::nullopt, bool total = false,
                 Valor tipo = Valor::Importe) {
    auto* fila = new QWidget;
    fila->setObjectName(QStringLiteral("fila-detalle"));
    auto* h = new QHBoxLayout(fila);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(12);
    auto* izquierda = new QWidget(fila);
    auto* v = new QVBoxLayout(izquierda);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* l = etiquetaPlana(etiqueta, total ? RolTexto::TituloMedio : RolTexto::CuerpoMedio, izquierda);
    l->setWordWrap(true);
    v->addWidget(nombrada(l, QStringLiteral("etiqueta")));
    if (detalle) {
        auto* d = etiquetaPlana(*detalle, RolTexto::CuerpoPequeno, izquierda);
        d->setWordWrap(true);
        d->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colores::sobreSuperficieVariante).name()));
        v->addWidget(nombrada(d, QStringLiteral("detalle")));
    }
    h->addWidget(izquierda, 3);
    auto* cifra = etiquetaPlana(valor, RolTexto::CuerpoMedio, fila);
    QFont f = cifrasPOS(fila);
    f.setWeight(total ? QFont::Bold : QFont::Medium);
    cifra->setFont(f);
    cifra->setAlignment(Qt::AlignRight | Qt::AlignTop);
    cifra->setWordWrap(tipo == Valor::Texto);
    h->addWidget(nombrada(cifra, QStringLiteral("valor")), 2);
    caja->addWidget(fila);
}

void agregarSeccion(QVBoxLayout* caja, const QString& t) {
    auto* l = etiquetaPlana(t, RolTexto::EtiquetaGrande);
    l->setObjectName(QStringLiteral("seccion"));
    caja->addSpacing(8);
    caja->addWidget(l);
}

void agregarDivisor(QVBoxLayout* caja, int espacio) {
    caja->addSpacing(espacio);
    auto* d = new QFrame;
    d->setObjectName(QStringLiteral("divisor"));
    d->setFixedHeight(1);
    d->setStyleSheet(QStringLiteral("background: %1;").arg(QColor(colores::divisor).name()));
    caja->addWidget(d);
    caja->addSpacing(espacio);
}

void agregarLinea(QVBoxLayout* caja, const QString& t) {
    caja->addWidget(parrafo(t, nullptr, "linea"));
}

}  // namespace

// Builds the whole view once from the document. Articles and payments each go into a single
// FilasDetalle that paints its rows, so a long receipt does not create several widgets per line;
// the few remaining rows are ordinary labels.
DetalleComprobante::DetalleComprobante(const Json& c, QWidget* padre) : QScrollArea(padre) {
    setObjectName(QStringLiteral("detalle-comprobante"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // With the content resized to the viewport and no horizontal bar, a narrow dialog makes the
    // texts wrap, and only the height grows.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* interior = new QWidget;
    auto* caja = new QVBoxLayout(interior);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);

    const QString fecha = fechaComprobante(miembro(c, "fecha"));
    if (!fecha.isEmpty()) agregarFila(caja, QStringLiteral("Fecha y hora"), fecha, std::nullopt, false, Valor::Texto);
    if (!miembro(c, "punto").is_null())
        agregarFila(caja, QStringLiteral("Punto de venta"), textoCampo(miembro(c, "punto")), std::nullopt, false,
                    Valor::Texto);
    if (!miembro(c, "operador").is_null())
        agregarFila(caja, QStringLiteral("Vendedor"), textoCampo(miembro(c, "operador")), std::nullopt, false,
                    Valor::Texto);

    agregarSeccion(caja, QStringLiteral("Artículos"));
    agregarDivisor(caja, 4);
    std::vector<FilasDetalle::Fila> articulos;
    for (const auto& l : objetos(miembro(c, "lineas"))) {
        QString detalle = textoCantidadDetalle(miembro(l, "cantidad"));
        if (!miembro(l, "presentacion").is_null()) detalle = textoCampo(miembro(l, "presentacion")) + QStringLiteral(" · ") + detalle;
        articulos.push_back({textoCampo(miembro(l, "producto")), detalle, pesos(miembro(l, "importe"))});
    }
    caja->addWidget(new FilasDetalle(std::move(articulos), interior));
    agregarDivisor(caja, 10);
    agregarFila(caja, QStringLiteral("Total"), pesos(miembro(c, "total")), std::nullopt, true);

    agregarSeccion(caja, QStringLiteral("Pago"));
    std::vector<FilasDetalle::Fila> pagos;
    // A payment gives one row, or three when it carries a received amount: the medium with its
    // amount, "Recibido" and "Vuelto". For 7500 paid with 10000 the change row shows 2500.
    for (const auto& p : objetos(miembro(c, "pagos"))) {
        pagos.push_back({textoCampo(miembro(p, "medio")), {}, pesos(miembro(p, "importe"))});
        const Json& recibido = miembro(p, "recibido");
        if (recibido.is_null()) continue;
        pagos.push_back({QStringLiteral("Recibido"), {}, pesos(recibido)});
        pagos.push_back({QStringLiteral("Vuelto"), {}, pesos(restaNumeros(recibido, miembro(p, "importe")))});
    }
    caja->addWidget(new FilasDetalle(std::move(pagos), interior));

    const Json& factura = miembro(c, "factura");
    if (!factura.is_null()) {
        agregarSeccion(caja, QStringLiteral("Factura pendiente de emisión"));
        const Json& receptor = miembro(factura, "receptor");
        // A missing recipient drops only its two lines; the net, tax and exempt amounts below are
        // still shown.
        if (!receptor.is_null()) {
            agregarLinea(caja, textoCampo(miembro(receptor, "nombre")) + QStringLiteral(" · ") + textoCampo(miembro(receptor, "rut")));
            agregarLinea(caja, textoCampo(miembro(receptor, "giro")) + QStringLiteral(" · ") +
                                   textoCampo(miembro(receptor, "direccion")) + QStringLiteral(", ") +
                                   textoCampo(miembro(receptor, "comuna")));
        }
        agregarFila(caja, QStringLiteral("Neto"), pesos(miembro(factura, "neto")));
        agregarFila(caja, QStringLiteral("IVA"), pesos(miembro(factura, "iva")));
        agregarFila(caja, QStringLiteral("Exento"), pesos(miembro(factura, "exento")));
    }
    // Takes up the spare height, so a short receipt stays at the top instead of spreading its
    // rows.
    caja->addStretch(1);
    setWidget(interior);
}

// Gathers the visible texts from both kinds of row. Painted rows have no labels to find, so
// FilasDetalle has to supply its own.
QStringList DetalleComprobante::textos() const {
    QStringList r;
    if (!widget()) return r;
    for (auto* w : widget()->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QLabel*>(w)) r << l->text();
        else if (auto* f = qobject_cast<FilasDetalle*>(w)) r << f->textos();
    }
    return r;
}

FilasDetalle::FilasDetalle(std::vector<Fila> filas, QWidget* padre)
    : QWidget(padre), _filas(std::move(filas)), _fuenteEtiqueta(fuentePOS(RolTexto::CuerpoMedio)),
      _fuenteDetalle(fuentePOS(RolTexto::CuerpoPequeno)), _fuenteValor(cifrasPOS(this)) {
    setObjectName(QStringLiteral("filas-detalle"));
    _fuenteValor.setWeight(QFont::Medium);
    // The vertical policy is Fixed with height for width, so the layout gives the widget the
    // height medir computes for its current width, neither more nor less.
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Fixed);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
}

QStringList FilasDetalle::textos() const {
    QStringList r;
    for (const auto& f : _filas) {
        r << f.etiqueta;
        if (!f.detalle.isEmpty()) r << f.detalle;
        r << f.valor;
    }
    return r;
}

namespace {
constexpr int margenFila = 4;  // above and below each row
constexpr int espacioColumnas = 12;
constexpr int espacioDetalle = 2;
constexpr int altoMaximoDetalle = 16'000'000;  // a widget is never taller

// Height of `texto`, `natural` pixels wide on one line, wrapped at `ancho`:
// one line when it fits, the only common case.
int altoTexto(const QFontMetrics& m, const QString& texto, int natural, int ancho) {
    // Text that fits skips the costly wrapping layout. Otherwise the very tall rectangle leaves
    // the width as the only limit, so the result is the full wrapped height.
    if (natural <= ancho) return m.height();
    return m.boundingRect(QRect(0, 0, ancho, 1'000'000), Qt::TextWordWrap, texto).height();
}
}  // namespace

// Splits what remains after the gap 3 to 2: a width of 412 leaves 400, giving 240 and 160. The
// minimum of 2 keeps both columns at least one pixel wide, even for a width of zero.
FilasDetalle::Columnas FilasDetalle::columnas(int ancho) {
    const int util = std::max(2, ancho - espacioColumnas);
    const int izquierda = util * 3 / 5;
    return {izquierda, util - izquierda};
}

// Returns the top of each row plus one final entry, the total height, so row i spans entries i to
// i + 1. The result is cached by width alone: code that changes the rows or fonts must also reset
// the cache. The reference holds only until a call with another width refills the vector.
const std::vector<int>& FilasDetalle::medir(int ancho) const {
    if (ancho == _anchoMedido) return _inicio;
    _anchoMedido = ancho;
    const Columnas c = columnas(ancho);
    const QFontMetrics me(_fuenteEtiqueta), md(_fuenteDetalle), mv(_fuenteValor);
    // One-line widths do not depend on the column width, so they are kept across resizes and only
    // the wrapping is recalculated.
    if (_naturales.size() != _filas.size()) {
        // Each text is shaped once, not once per width; details repeat a lot.
        QHash<QString, int> detalles;
        _naturales.reserve(_filas.size());
        for (const auto& f : _filas) {
            auto it = detalles.constFind(f.detalle);
            if (it == detalles.cend()) it = detalles.insert(f.detalle, md.horizontalAdvance(f.detalle));
            _naturales.push_back({me.horizontalAdvance(f.etiqueta), *it});
        }
    }
    // The leading zero is the first row's top, and it also makes an empty list measure 0 instead
    // of leaving back() without an element.
    _inicio.assign(1, 0);
    _inicio.reserve(_filas.size() + 1);
    int y = 0;
    for (std::size_t i = 0; i < _filas.size(); ++i) {
        const auto& f = _filas[i];
        int izquierda = altoTexto(me, f.etiqueta, _naturales[i].first, c.izquierda);
        if (!f.detalle.isEmpty())
            izquierda += espacioDetalle + altoTexto(md, f.detalle, _naturales[i].second, c.izquierda);
        // A row is as tall as its taller column plus both margins: a label of 20 with a detail of
        // 16 makes 38 on the left, so 46 in all. The value counts as one line because it is
        // painted without wrapping. The cap keeps the running sum within what a widget can
        // measure.
        y = std::min(altoMaximoDetalle, y + 2 * margenFila + std::max(izquierda, mv.height()));
        _inicio.push_back(y);
    }
    return _inicio;
}

int FilasDetalle::heightForWidth(int ancho) const { return medir(ancho).back(); }

QSize FilasDetalle::sizeHint() const {
    const int ancho = width() > 0 ? width() : 400;
    return {ancho, heightForWidth(ancho)};
}

// A zero minimum width lets the layout make the rows narrower than their texts, which then wrap.
// The height is still governed by sizeHint, because the vertical policy is Fixed.
QSize FilasDetalle::minimumSizeHint() const { return {0, 0}; }

void FilasDetalle::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A new width can change the wrapping and with it the height, so the layout is asked to
    // measure again. Once the height matches nothing is requested, which ends the cycle.
    if (heightForWidth(width()) != height()) updateGeometry();
}

void FilasDetalle::paintEvent(QPaintEvent* e) {
    // Measuring comes first because painting relies on both the row offsets and the natural widths
    // that medir fills in.
    const auto& inicio = medir(width());
    const Columnas c = columnas(width());
    const QRect zona = e->rect();
    // Only the rows the exposed area crosses.
    auto desde = std::upper_bound(inicio.begin(), inicio.end(), zona.top());
    // The row holding the top edge is the one before the first offset beyond it. With offsets 0,
    // 28, 74 and a top of 30, the search stops at 74 and i becomes 1. Past the last row, i equals
    // the row count and nothing is painted.
    std::size_t i = desde == inicio.begin() ? 0 : std::size_t(desde - inicio.begin() - 1);
    QPainter p(this);
    const QColor texto = palette().color(QPalette::WindowText);
    const QColor apagado(colores::sobreSuperficieVariante);
    const QFontMetrics me(_fuenteEtiqueta);
    for (; i < _filas.size() && inicio[i] <= zona.bottom(); ++i) {
        const auto& f = _filas[i];
        const int y = inicio[i] + margenFila;
        // Takes the margins back off the measured height: a row from 28 to 74 leaves 38 for its
        // texts.
        const int alto = inicio[i + 1] - inicio[i] - 2 * margenFila;
        p.setPen(texto);
        p.setFont(_fuenteEtiqueta);
        QRect r;
        p.drawText(QRect(0, y, c.izquierda, alto), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, f.etiqueta, &r);
        if (!f.detalle.isEmpty()) {
            p.setPen(apagado);
            p.setFont(_fuenteDetalle);
            // Places the detail under the label using the same height calculation as medir. If the
            // two differed, the detail would overlap the label or run out of its row.
            const int yd = y + altoTexto(me, f.etiqueta, _naturales[i].first, c.izquierda) + espacioDetalle;
            p.drawText(QRect(0, yd, c.izquierda, alto - (yd - y)), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       f.detalle);
        }
        p.setPen(texto);
        p.setFont(_fuenteValor);
        p.drawText(QRect(c.izquierda + espacioColumnas, y, c.derecha, alto), Qt::AlignRight | Qt::AlignTop, f.valor);
    }
}

namespace {

// --- Receipt dialog ------------------------------------------------------------

class ControladorDialogoComprobante : public QObject {
public:
    // Runs the preview behind the receipt dialog's button. Its parent is the dialog's body, so it
    // is destroyed with the dialog even if a preview is still in progress.
    ControladorDialogoComprobante(Json documento, ApiCaja* api, ServicioPdf* pdf, QObject* padre)
        : QObject(padre), _documento(std::move(documento)), _api(api), _pdf(pdf) {}

    // These are filled in by abrirComprobante while it assembles the dialog, since the frame and
    // button do not exist yet when the controller is created. They turn null if their widget is
    // destroyed.
    QPointer<QWidget> marco;
    QPointer<QLabel> error;
    QPointer<QPushButton> muestra;

    void verMuestra() {
        // One preview at a time: the flag drops further requests and also disables the button
        // until correr finishes, whether it succeeds or fails.
        if (_cargando) return;
        _cargando = true;
        mostrarError(error, std::nullopt);
        actualizar();
        correr(QPointer<ControladorDialogoComprobante>(this));
    }

private:
    // Static, with a guarded pointer kept in the coroutine, because the dialog may be closed
    // during the wait and a plain this would then dangle.
    static QCoro::Task<> correr(QPointer<ControladorDialogoComprobante> yo) {
        std::optional<QString> fallo;
        try {
            const QString id = textoCampo(miembro(yo->_documento, "id"));
            const bool nota = miembro(yo->_documento, "notaMuestra") == true;
            auto tarea = verBoletaMuestra(yo->marco, yo->_api, id, nota, yo->_pdf);
            co_await std::move(tarea);
        } catch (...) {
            // verMuestra discards the task, so no caller could receive an exception. Each failure
            // is turned into text here and shown in the dialog.
            fallo = textoParaVendedor(std::current_exception(), QString::fromUtf8(textoFalloVistaPrevia));
        }
        // After the wait the controller may be gone along with its label and button, so this check
        // has to come before any use of yo.
        if (!yo) co_return;
        if (fallo) mostrarError(yo->error, fallo);
        yo->_cargando = false;
        yo->actualizar();
    }

    void actualizar() {
        if (muestra) muestra->setEnabled(!_cargando);
    }

    Json _documento;
    ApiCaja* _api;
    ServicioPdf* _pdf;
    bool _cargando = false;
};

// Assembles the receipt dialog and returns its route without waiting. A menu choice closes the
// route with a key, "imprimir", "total" or "devolver", which Jornada::comprobante then carries
// out; the cancel button closes it without one.
RutaPOS* abrirComprobante(QWidget* contexto, const Json& documento, const MenuComprobante& menu, ApiCaja* api,
                          ServicioPdf* pdf) {
    const bool conMuestra = miembro(documento, "boletaMuestra") == true || miembro(documento, "notaMuestra") == true;
    // Built first: a malformed list throws before anything else exists.
    auto detalle = std::make_unique<DetalleComprobante>(documento);
    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    auto* error = etiquetaError(cuerpo, "error-muestra");
    caja->addWidget(error);
    caja->addWidget(detalle.release(), 1);
    auto* estado = new ControladorDialogoComprobante(documento, api, pdf, cuerpo);
    estado->error = error;
    QPointer<ControladorDialogoComprobante> e(estado);

    // The callbacks are created before the route exists, so they share this holder, which is
    // filled once the dialog opens. The inner pointer becomes null when the route is destroyed,
    // and a late click then does nothing.
    auto ruta = std::make_shared<QPointer<RutaPOS>>();
    auto* acciones = new BotonAjustadoPOS(QStringLiteral("Acciones"), EstiloBoton::Contorno);
    acciones->setObjectName(QStringLiteral("acciones-comprobante"));
    acciones->setToolTip(QStringLiteral("Acciones del comprobante"));
    auto* menuAcciones = new QMenu(acciones);
    menuAcciones->setObjectName(QStringLiteral("menu-comprobante"));
    estiloMenuContextualPOS(menuAcciones, contexto);
    std::vector<std::pair<QString, QString>> items{{QStringLiteral("Imprimir copia"), QStringLiteral("imprimir")}};
    // Both wordings of the first item carry the key "total". With 3 sold and 2 still available it
    // reads "Devolver saldo pendiente"; with all 3 available it reads "Anular venta".
    if (menu.devolvible) {
        items.emplace_back(menu.anular ? QStringLiteral("Anular venta") : QStringLiteral("Devolver saldo pendiente"),
                           QStringLiteral("total"));
        items.emplace_back(QStringLiteral("Devolución parcial"), QStringLiteral("devolver"));
    }
    for (const auto& [etiqueta, clave] : items) {
        auto* a = menuAcciones->addAction(etiqueta);
        a->setData(clave);
        const QString k = clave;
        QObject::connect(a, &QAction::triggered, menuAcciones, [ruta, k] {
            if (*ruta) (*ruta)->cerrarCon(k);
        });
    }
    QObject::connect(acciones, &QPushButton::clicked, menuAcciones, [acciones, menuAcciones] {
        // Like "Más acciones": kept inside the window, not run off its bottom.
        menuAcciones->popup(
            posicionMenuPOS(menuAcciones->sizeHint(), acciones->mapToGlobal(QPoint(0, acciones->height())), acciones));
    });

    AccionesModalPOS::Config a;
    a.alCancelar = [ruta] {
        if (*ruta) (*ruta)->cerrar();
    };
    a.menu = acciones;
    a.accionSecundaria = true;
    a.etiquetaAccion = miembro(documento, "notaMuestra") == true ? QStringLiteral("Ver nota de crédito de prueba")
                                                                  : QStringLiteral("Ver boleta de prueba");
    // Without a sample receipt or note the accept callback stays empty, so the dialog has no
    // preview to start.
    if (conMuestra)
        a.alAceptar = [e] {
            if (e) e->verMuestra();
        };
    ModalPOS::Config m;
    m.titulo = QStringLiteral("Comprobante interno ") + folio(documento);
    m.contenido = cuerpo;
    m.acciones = new AccionesModalPOS(a);
    estado->muestra = m.acciones->botonAccion();
    auto* abierta = abrirMarcoModal(contexto, m);
    estado->marco = abierta->contenido();
    *ruta = abierta;
    return abierta;
}

// --- List dialog ------------------------------------------------------------------

class ControladorListaComprobantes : public QObject {
public:
    // Opens a receipt from a row of the list. Like the receipt's controller it belongs to the
    // dialog's body; Jornada is held through a guarded pointer because it is not owned here.
    ControladorListaComprobantes(Jornada* jornada, QObject* padre) : QObject(padre), _jornada(jornada) {}

    QPointer<QWidget> marco;
    QPointer<QLabel> error;

    void abrir(QString id) {
        // The flag stays set while the receipt is being fetched and also while its dialog and any
        // follow-up action are running, so a double click or a second row cannot open another one.
        if (_abriendo || !_jornada) return;
        _abriendo = true;
        mostrarError(error, std::nullopt);
        correr(QPointer<ControladorListaComprobantes>(this), std::move(id));
    }

private:
    static QCoro::Task<> correr(QPointer<ControladorListaComprobantes> yo, QString id) {
        std::optional<QString> fallo;
        try {
            // Kept in a local of its own because yo may disappear during the request, and its
            // member could no longer be read to find out whether Jornada still exists.
            QPointer<Jornada> jornada = yo->_jornada;
            const QString ruta = QStringLiteral("documentos/") + QString::fromLatin1(segmento(id));
            auto consulta = jornada->api()->datos(ruta);
            Json documento = co_await std::move(consulta);
            if (yo && yo->marco && jornada) {
                auto* navegador = NavegadorPOS::de(yo->marco);
                // The answer may arrive after the seller has opened something else. The receipt is
                // shown only if the list is still the top route, so it never appears over another
                // dialog.
                if (navegador && navegador->esSuperior(yo->marco)) {
                    auto dialogo = jornada->comprobante(yo->marco, std::move(documento));
                    co_await std::move(dialogo);
                }
            }
        } catch (...) {
            // Covers the request and also whatever fails later inside the receipt, such as
            // printing a copy, because that dialog is awaited in the same block. The error is
            // shown above the list.
            fallo = textoParaVendedor(std::current_exception(), QString::fromUtf8(textoFalloApertura));
        }
        if (!yo) co_return;
        if (fallo) mostrarError(yo->error, fallo);
        yo->_abriendo = false;
    }

    QPointer<Jornada> _jornada;
    bool _abriendo = false;
};

QWidget* filaLista(const Json& fila, std::function<void()> alTocar) {
    auto* b = new QPushButton;
    b->setObjectName(QStringLiteral("fila-comprobante"));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    auto* h = new QHBoxLayout(b);
    h->setContentsMargins(8, 6, 8, 6);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    auto* f = etiquetaPlana(folio(fila), RolTexto::EtiquetaGrande, b);
    f->setObjectName(QStringLiteral("folio"));
    textos->addWidget(f);
    const Json& operador = miembro(fila, "operador");
    // A document without an operator is labelled "Panel" in place of a seller's name.
    QString segunda = operador.is_null() ? QStringLiteral("Panel") : textoCampo(operador);
    if (!miembro(fila, "estadoFactura").is_null()) segunda += QStringLiteral(" · ") + QStringLiteral("Factura pendiente");
    // The seller's name gives way to the total: one line, cut with "…".
    auto* s = new EtiquetaRecortadaPOS(segunda, RolTexto::CuerpoPequeno, 1, b);
    s->setObjectName(QStringLiteral("operador"));
    textos->addWidget(s);
    h->addLayout(textos, 1);
    auto* total = etiquetaPlana(pesos(miembro(fila, "total")), RolTexto::TituloMedio, b);
    total->setObjectName(QStringLiteral("total"));
    total->setFont(cifrasPOS(b));
    h->addWidget(total, 0, Qt::AlignRight | Qt::AlignVCenter);
    b->setMinimumHeight(56);
    // The whole row is one button, so its labels must let the mouse through for a click on the
    // text to count. This has to run after they are created, since it only finds existing
    // children.
    for (auto* l : b->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(b, &QPushButton::clicked, b, std::move(alTocar));
    return b;
}

// Shows one page and returns its route. The buttons close it with -1 or 1, the step historial adds
// to the page number; the cancel button closes it without a value, which ends the browsing.
RutaPOS* abrirLista(QWidget* contexto, Jornada* jornada, const Json& pagina, int numeroPagina, bool delTurno,
                    bool facturasPendientes) {
    const Json& total = miembro(pagina, "total");
    const QString cuenta = QStringLiteral(" (") + textoCampo(total) + QLatin1Char(')');
    QString titulo = QStringLiteral("Comprobantes");
    QString vacio = QStringLiteral("No hay comprobantes para esa búsqueda.");
    // The pending invoices filter wins over delTurno, since that list also belongs to the shift. A
    // search keeps the plain title without a count.
    if (facturasPendientes) {
        titulo = QStringLiteral("Facturas pendientes") + cuenta;
        vacio = QStringLiteral("No hay facturas pendientes en este turno.");
    } else if (delTurno) {
        titulo = QStringLiteral("Ventas del turno") + cuenta;
        vacio = QStringLiteral("Aún no hay ventas en este turno.");
    }
    // Asked for a page of twenty: an answer with more shows the first twenty.
    const auto filas = objetos(miembro(pagina, "filas"), filasPorPagina);

    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    auto* error = etiquetaError(cuerpo, "error-lista");
    caja->addWidget(error);
    auto* estado = new ControladorListaComprobantes(jornada, cuerpo);
    estado->error = error;
    QPointer<ControladorListaComprobantes> e(estado);
    auto* area = new QScrollArea(cuerpo);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* lista = new QWidget;
    auto* columna = new QVBoxLayout(lista);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);
    if (filas.empty()) {
        auto* l = etiquetaPlana(vacio, RolTexto::CuerpoMedio, lista);
        l->setObjectName(QStringLiteral("vacio"));
        l->setWordWrap(true);
        columna->addWidget(l);
    }
    for (const auto& f : filas) {
        const QString id = textoCampo(miembro(f, "id"));
        // Each row keeps its own copy of the id and a guarded pointer to the controller, so it
        // depends neither on the page data nor on the controller outliving it.
        columna->addWidget(filaLista(f, [e, id] {
            if (e) e->abrir(id);
        }));
    }
    columna->addStretch(1);
    area->setWidget(lista);
    caja->addWidget(area, 1);

    auto ruta = std::make_shared<QPointer<RutaPOS>>();
    AccionesModalPOS::Config a;
    a.alCancelar = [ruta] {
        if (*ruta) (*ruta)->cerrar();
    };
    // Pages count from zero, so the first one gets no way back.
    if (numeroPagina >= 1) {
        a.etiquetaAtras = QStringLiteral("Anterior");
        a.alVolver = [ruta] {
            if (*ruta) (*ruta)->cerrarCon(-1);
        };
    }
    const Json n = numero(total);
    // A total that is not a number counts as 0, which leaves the list without a next page instead
    // of failing.
    const double totalFilas = n.is_number() ? n.get<double>() : 0.0;
    a.etiquetaAccion = QStringLiteral("Siguiente");
    a.accionSecundaria = true;
    // Offers the next page only if rows remain beyond this one. With 45 rows, page 0 compares 20
    // and page 1 compares 40, so both go on; page 2 compares 60 and stops. With exactly 40, page 1
    // is the last. Using double avoids integer overflow for a large page number.
    if (double(numeroPagina) * filasPorPagina + filasPorPagina < totalFilas)
        a.alAceptar = [ruta] {
            if (*ruta) (*ruta)->cerrarCon(1);
        };
    ModalPOS::Config m;
    m.titulo = titulo;
    m.contenido = cuerpo;
    m.acciones = new AccionesModalPOS(a);
    auto* abierta = abrirMarcoModal(contexto, m);
    estado->marco = abierta->contenido();
    *ruta = abierta;
    return abierta;
}

}  // namespace

// Asks for a search text unless the list is the shift's, then loops: fetch a page, show it, wait
// for a step. Request failures are not caught here and reach the caller.
QCoro::Task<> Jornada::historial(QPointer<QWidget> contexto, bool delTurno, bool facturasPendientes) {
    QPointer<Jornada> yo(this);
    ConsultaHistorial consulta;
    consulta.delTurno = delTurno;
    consulta.facturasPendientes = facturasPendientes;
    // The shift is read once, so every page of this browsing comes from the same shift even if
    // another opens meanwhile.
    if (delTurno) consulta.turno = turno();
    if (!delTurno) {
        if (!contexto) co_return;
        // Shared by the field, its change handler and the form's result, which run at different
        // times; all of them need to see the same typed text.
        auto q = std::make_shared<QString>();
        ConstructorContenido construir = [q](std::function<void()>) -> QWidget* {
            OpcionesEntrada o;
            o.key = QStringLiteral("campo-busqueda");
            return entrada(QStringLiteral("Número o búsqueda"), *q, [q](const QString& t) { *q = t; }, std::move(o));
        };
        OpcionesEditar opciones;
        opciones.accion = QStringLiteral("Buscar");
        opciones.confirmarConEnter = true;
        auto formulario = editar(contexto, QStringLiteral("Buscar comprobante"), std::move(construir),
                                 [q] { return *q; }, std::move(opciones));
        const std::optional<QString> buscado = co_await std::move(formulario);
        // Cancelling ends here. An empty text is still an answer and goes on to the query.
        if (!yo || !buscado) co_return;
        consulta.q = *buscado;
    }
    while (yo && contexto) {
        ApiCaja* api = _api;
        auto peticion = api->datos(rutaHistorial(consulta));
        const Json pagina = co_await std::move(peticion);
        // Both the register and the screen may have gone during the request, and opening the list
        // needs the two of them.
        if (!yo || !contexto) co_return;
        auto* ruta = abrirLista(contexto, this, pagina, consulta.pagina, delTurno, facturasPendientes);
        auto respuesta = esperarResultado<int>(ruta);
        const std::optional<int> paso = co_await std::move(respuesta);
        if (!paso) co_return;
        // Only the local query is touched before the loop checks yo and contexto again, so this is
        // valid even if Jornada has gone. The lower bound keeps a step back from going below page
        // 0.
        consulta.pagina = std::max(0, consulta.pagina + *paso);
    }
}

QCoro::Task<> Jornada::comprobante(QPointer<QWidget> contexto, Json documento) {
    QPointer<Jornada> yo(this);
    if (!contexto) co_return;
    // This reference points into the session, so it is used only before the first wait; afterwards
    // the session may have changed. The menu is a copy and carries the decision onwards.
    const Json& abierto = miembro(miembro(_sesion, "turno"), "id");
    const MenuComprobante menu =
        menuComprobante(documento, miembro(_sesion, "autorizaCaja") == true, textoCampo(abierto));
    auto* ruta = abrirComprobante(contexto, documento, menu, _api, pdf);
    auto respuesta = esperarResultado<QString>(ruta);
    const std::optional<QString> clave = co_await std::move(respuesta);
    // The follow-up dialogs open over contexto, the caller's widget, because the receipt has
    // already closed with its key by this point.
    if (!yo || !contexto || !clave) co_return;
    if (*clave == QStringLiteral("imprimir")) {
        auto copia = imprimirCopia(contexto, std::move(documento));
        co_await std::move(copia);
    } else if (*clave == QStringLiteral("total") || *clave == QStringLiteral("devolver")) {
        // The flag separates the two return items: true takes everything still available, false
        // starts the partial return.
        auto devolucion = devolver(contexto, std::move(documento), *clave == QStringLiteral("total"));
        co_await std::move(devolucion);
    }
}

// Builds the print command, lets the seller pick a printer and sends it. Problems are thrown to
// whoever awaits this; cancelling the choice ends quietly with nothing sent.
QCoro::Task<> Jornada::imprimirCopia(QPointer<QWidget> contexto, Json documento) {
    QPointer<Jornada> yo(this);
    const QString copia = QStringLiteral("COPIA · Comprobante interno\n") + textoCopia(documento);
    Json orden = Json::object();
    orden["accion"] = "imprimir";
    orden["texto"] = copia.toStdString();
    orden["impresora"] = "";
    // The agent reads at most this much: a longer command would reach it cut.
    if (qsizetype(orden.dump().size()) >= limiteEntradaAgente) throw ErrorFormato(QString::fromUtf8(textoCopiaExcesiva));
    // A local copy, so the printer list and the later send do not depend on Jornada still being
    // there after the waits.
    ServicioImpresion servicio = impresion;
    Json listar = Json::object();
    listar["accion"] = "listar";
    auto lista = servicio(std::move(listar));
    const Json impresoras = co_await std::move(lista);
    std::vector<std::pair<QString, QString>> opciones;
    if (impresoras.is_array())
        for (const auto& i : impresoras)
            if (i.is_string()) {
                const QString nombre = QString::fromStdString(i.get<std::string>());
                opciones.emplace_back(nombre, nombre);
            }
    // Entries that are not text were skipped above, so a list without a single usable name is
    // reported the same way as an empty one.
    if (opciones.empty()) throw ErrorFormato(QString::fromUtf8(textoSinImpresoras));
    if (!yo || !contexto) co_return;
    auto eleccion = elegir<QString>(contexto, QStringLiteral("Imprimir copia"), std::move(opciones));
    const std::optional<QString> impresora = co_await std::move(eleccion);
    if (!impresora) co_return;
    orden["impresora"] = impresora->toStdString();
    // Checked again because the printer's name has just lengthened the command. The size is that
    // of the serialised JSON, where a line break takes two bytes; 262143 bytes pass and 262144 are
    // refused.
    if (qsizetype(orden.dump().size()) >= limiteEntradaAgente) throw ErrorFormato(QString::fromUtf8(textoCopiaExcesiva));
    auto envio = servicio(std::move(orden));
    co_await std::move(envio);
    // The copy has already been sent, so only the notice is lost if the register or the screen has
    // gone.
    if (!yo || !contexto) co_return;
    if (avisar) avisar(QStringLiteral("Copia enviada a ") + *impresora + QLatin1Char('.'));
}

}  // namespace quindora
