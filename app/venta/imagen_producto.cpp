/*
 * Shows a product's photo as a rounded thumbnail and, on a click, enlarged in a modal with zoom.
 * The thumbnail and the large view follow the same pattern: a generation counter goes up with each
 * new request, a coroutine fetches and decodes the bytes, and an answer is dropped if its widget
 * is gone or its number is no longer current. The thumbnail falls back to a drawn placeholder,
 * while the large view switches between loading, viewer and failure pages and offers a retry. The
 * viewer keeps its zoom relative to the scale that fits the image in the window.
 */
#include "imagen_producto.h"

#include "nucleo/valores.h"
#include "red/api.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_modal.h"
#include "diseno/navegador_pos.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace quindora {

namespace {

const QString textoSinImagen = QStringLiteral("Sin imagen");

// An id read from the map: text as it is, a number in its text form;
// absent, null or any other kind counts as missing.
std::optional<QString> idDe(const Json& mapa, const char* clave) {
    if (!mapa.is_object()) return std::nullopt;
    const auto it = mapa.find(clave);
    if (it == mapa.end()) return std::nullopt;
    // An empty string still counts as an id; only its JSON kind is checked.
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number()) return QString::fromStdString(textoNumero(*it));
    return std::nullopt;
}


// Outlined "image not available": a framed landscape crossed by a slash.
void pintarSinImagen(QPainter& p, const QRectF& caja, QColor color) {
    const double s = caja.width() / 24.0;
    p.save();
    p.translate(caja.topLeft());
    p.scale(s, s);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
    QPainterPath monte;
    monte.moveTo(4.5, 17);
    monte.lineTo(9, 12.5);
    monte.lineTo(12, 15.5);
    monte.lineTo(14.5, 13);
    monte.lineTo(19.5, 18);
    p.drawPath(monte);
    p.drawEllipse(QPointF(15, 8.5), 1.3, 1.3);
    p.drawLine(QPointF(3, 3), QPointF(21, 21));
    p.restore();
}

}  // namespace

// ---------------------------------------------------------------------------

ImagenProductoPOS::ImagenProductoPOS(ApiCaja* api, Json articulo, int tamano, QWidget* parent)
    : QWidget(parent), _api(api), _tamano(tamano) {
    setFixedSize(tamano, tamano);
    setFocusPolicy(Qt::NoFocus);
    setArticulo(std::move(articulo));
}

// With no API and an empty article no request can start, so the widget stays a placeholder.
ImagenProductoPOS* ImagenProductoPOS::vacia(int tamano, QWidget* parent) {
    return new ImagenProductoPOS(nullptr, Json::object(), tamano, parent);
}

QString ImagenProductoPOS::producto() const { return textoCampo(miembro(_articulo, "producto")); }

// Drops the old photo, tooltip and cursor at once, so the previous product is not shown while the
// next one loads.
void ImagenProductoPOS::setArticulo(Json articulo) {
    _articulo = articulo.is_object() ? std::move(articulo) : Json::object();
    // Makes an answer still on its way for the previous article stale; cargar compares this number
    // when it resumes.
    ++_generacion;
    _foto = QPixmap();
    _cargando = false;
    setToolTip({});
    setCursor(Qt::ArrowCursor);
    setAccessibleName(textoSinImagen);
    update();
    const auto productoId = idDe(_articulo, "productoId");
    const auto version = idDe(_articulo, "imagenId");
    // Without an API or either id no load starts, and resuelta is not emitted.
    if (!_api || !productoId || !version) return;
    // Set before the call because the coroutine starts running at once: if it finished without
    // suspending, mostrar would already have cleared the flag, and setting it afterwards would
    // leave it on.
    _cargando = true;
    cargar(_generacion, *productoId, *version);
}

// The ids are taken by value because the coroutine outlives the locals of setArticulo, which does
// not wait for the task.
QCoro::Task<> ImagenProductoPOS::cargar(quint64 generacion, QString productoId, QString version) {
    QPointer<ImagenProductoPOS> yo(this);
    QImage imagen;
    try {
        auto pedido = _api->imagen(productoId, version);
        const QByteArray bytes = co_await std::move(pedido);
        imagen = QImage::fromData(bytes);
    } catch (...) {
        // A thumbnail never shows an error: any failure leaves the placeholder.
    }
    // If request 3 is pending when a new article raises the counter to 4, the answer to 3 ends
    // here. The pointer is tested first, since the widget may have been deleted during the await.
    if (!yo || yo->_generacion != generacion) co_return;
    mostrar(std::move(imagen));
}

// Also called with a null image after a failure: the placeholder stays, but loading ends and
// resuelta is still emitted.
void ImagenProductoPOS::mostrar(QImage imagen) {
    _cargando = false;
    if (!imagen.isNull()) {
        const double dpr = std::max(1.0, devicePixelRatioF());
        // The photo is prepared in device pixels to stay sharp: a 40 px thumbnail at a ratio of
        // 1.5 is built 60 pixels wide.
        const int lado = int(std::lround(_tamano * dpr));
        // Cover the square, crop the middle, round the corners.
        const QImage cubierta =
            imagen.scaled(lado, lado, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // With a side of 60, an 800 by 600 image is first scaled to 80 by 60; the crop then starts
        // at x = 10 and y = 0, leaving out 10 columns on each side.
        const QImage recorte =
            cubierta.copy((cubierta.width() - lado) / 2, (cubierta.height() - lado) / 2, lado, lado);
        QPixmap foto(lado, lado);
        // The corners outside the clip path are never painted, so they need a transparent base.
        foto.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is changed and copied below.
            QPainter p(&foto);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath borde;
            borde.addRoundedRect(QRectF(0, 0, lado, lado), radio * dpr, radio * dpr);
            p.setClipPath(borde);
            p.drawImage(0, 0, recorte);
        }
        // Set only after painting, so that the drawing above works in device pixels, which is why
        // the radius is multiplied by dpr. From here on the pixmap draws at its logical size.
        foto.setDevicePixelRatio(dpr);
        _foto = foto;
        const QString nombre = producto();
        setAccessibleName(nombre);
        setToolTip(ayudaPlana(QStringLiteral("Ampliar imagen · ") + nombre));
        setCursor(Qt::PointingHandCursor);
    }
    update();
    emit resuelta();
}

void ImagenProductoPOS::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!_foto.isNull()) {
        p.drawPixmap(0, 0, _foto);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(colores::superficieBaja));
    p.drawRoundedRect(QRectF(rect()), radio, radio);
    // The icon keeps its proportion to the thumbnail: 24 units at the default side, 48 at twice
    // that side.
    const double icono = 24.0 * _tamano / ladoPorDefecto;
    const QRectF caja((width() - icono) / 2, (height() - icono) / 2, icono, icono);
    pintarSinImagen(p, caja, QColor(colores::sobreSuperficieVariante));
}

// The placeholder lets taps through to whatever holds it (a catalog row).
void ImagenProductoPOS::mousePressEvent(QMouseEvent* e) {
    if (!conImagen() || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    _presionada = true;
    e->accept();
}

void ImagenProductoPOS::mouseReleaseEvent(QMouseEvent* e) {
    if (!_presionada) {
        e->ignore();
        return;
    }
    _presionada = false;
    e->accept();
    // The photo is tested again because setArticulo may have removed it between press and release.
    if (conImagen() && rect().contains(e->position().toPoint())) abrir();
}

// Keys go on to the parent, so a catalog row can handle them.
void ImagenProductoPOS::keyPressEvent(QKeyEvent* e) { e->ignore(); }

// The ids are read again from the current article; if either is missing nothing opens.
void ImagenProductoPOS::abrir() {
    const auto productoId = idDe(_articulo, "productoId");
    const auto version = idDe(_articulo, "imagenId");
    if (!productoId || !version) return;
    abrirImagenGrande(this, _api, *productoId, *version, producto());
}

// Opens the large view in a modal and returns its route, or null when the context has no navigator
// or there is no API. ImagenGrande uses the API without testing it, so that check has to come
// first.
RutaPOS* abrirImagenGrande(QWidget* contexto, ApiCaja* api, const QString& productoId, const QString& imagenId,
                           const QString& producto) {
    auto* navegador = NavegadorPOS::de(contexto);
    if (!navegador || !api) return nullptr;
    // The cancel callback is built before the route exists, so both share a holder that is filled
    // once the modal is open. The QPointer inside becomes null when the route is destroyed, which
    // makes a late cancel harmless.
    auto ruta = std::make_shared<QPointer<RutaPOS>>();
    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [ruta] {
        if (*ruta) (*ruta)->cerrar();
    };
    ModalPOS::Config marco;
    marco.titulo = producto.isEmpty() ? QStringLiteral("Imagen del producto") : producto;
    marco.contenido = new internos::ImagenGrande(api, productoId, imagenId);
    marco.acciones = new AccionesModalPOS(acciones);
    marco.compacto = false;
    *ruta = navegador->abrirModal(new ModalPOS(marco), true);
    return *ruta;
}

// ---------------------------------------------------------------------------

namespace internos {

// With the scroll bars off the viewport keeps its size while zooming, so the fit scale does not
// shift. Scaling is anchored under the mouse and resizing at the center of the view.
VisorImagen::VisorImagen(QWidget* parent) : QGraphicsView(parent) {
    setScene(new QGraphicsScene(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setAlignment(Qt::AlignCenter);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setBackgroundBrush(Qt::NoBrush);
    setStyleSheet(QStringLiteral("background: transparent;"));
    viewport()->grabGesture(Qt::PinchGesture);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void VisorImagen::setImagen(const QPixmap& imagen) {
    // This deletes the previous item, so _item has to be replaced before anything reads it again.
    scene()->clear();
    _item = scene()->addPixmap(imagen);
    _item->setTransformationMode(Qt::SmoothTransformation);
    // A scene rectangle set by hand does not follow its contents, so it is renewed for each image.
    scene()->setSceneRect(_item->boundingRect());
    _zoom = zoomMinimo;
    aplicar();
}

// Scale at which the whole image fits the viewport: 2000 by 1000 in 800 by 600 gives min(0.4, 0.6)
// = 0.4. The lower bound keeps the transform invertible when the viewport has no size, and without
// an image the result is 1.
double VisorImagen::ajuste() const {
    if (!_item) return 1.0;
    const QSizeF imagen = _item->boundingRect().size();
    if (imagen.isEmpty()) return 1.0;
    const QSize vista = viewport()->size();
    return std::max(1e-3, std::min(vista.width() / imagen.width(), vista.height() / imagen.height()));
}

void VisorImagen::setZoom(double zoom) {
    _zoom = std::clamp(zoom, zoomMinimo, zoomMaximo);
    aplicar();
}

// Replaces the transform instead of multiplying it, so repeated calls do not accumulate: a fit of
// 0.4 at zoom 2 gives 0.8 each time. At minimum zoom the image is centered again, undoing earlier
// panning.
void VisorImagen::aplicar() {
    if (!_item) return;
    const double escala = ajuste() * _zoom;
    setTransform(QTransform::fromScale(escala, escala));
    if (_zoom <= zoomMinimo) centerOn(_item);
}

void VisorImagen::wheelEvent(QWheelEvent* e) {
    const int paso = e->angleDelta().y();
    if (paso == 0) {
        QGraphicsView::wheelEvent(e);
        return;
    }
    // The power makes steps multiply evenly: a usual notch of 120 enlarges about 1.2 times, and
    // -120 undoes it exactly unless a zoom limit was reached. Purely horizontal movement went to
    // the base class above.
    setZoom(_zoom * std::pow(1.0015, paso));
    e->accept();
}

void VisorImagen::resizeEvent(QResizeEvent* e) {
    QGraphicsView::resizeEvent(e);
    // The fit depends on the viewport, so it is recomputed while _zoom keeps its value.
    aplicar();
}

bool VisorImagen::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::NativeGesture) {
        auto* gesto = static_cast<QNativeGestureEvent*>(e);
        if (gesto->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture value is a relative change: 0.1 multiplies the zoom by 1.1.
            setZoom(_zoom * (1.0 + gesto->value()));
            return true;
        }
    }
    return QGraphicsView::viewportEvent(e);
}

// ---------------------------------------------------------------------------

ImagenGrande::ImagenGrande(ApiCaja* api, QString productoId, QString imagenId, QWidget* parent)
    : QWidget(parent), _api(api), _productoId(std::move(productoId)), _imagenId(std::move(imagenId)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The pages must be added in the numeric order of Estado, because fijar uses that value as the
    // index: loading first, then the viewer, then the failure page.
    _pilas = new QStackedLayout(this);

    auto* carga = new QWidget(this);
    auto* cajaCarga = new QVBoxLayout(carga);
    auto* progreso = new QProgressBar(carga);
    progreso->setObjectName(QStringLiteral("progreso-imagen"));
    // An equal minimum and maximum makes the bar show a busy animation without a percentage.
    progreso->setRange(0, 0);
    progreso->setTextVisible(false);
    progreso->setFixedSize(160, 4);
    cajaCarga->addWidget(progreso, 0, Qt::AlignCenter);
    _pilas->addWidget(carga);

    _vista = new VisorImagen(this);
    _pilas->addWidget(_vista);

    auto* fallo = new QWidget(this);
    auto* cajaFallo = new QVBoxLayout(fallo);
    cajaFallo->addStretch(1);
    _fallo = etiquetaPlana(QStringLiteral("No se pudo cargar la imagen."), RolTexto::CuerpoMedio, fallo);
    _fallo->setAlignment(Qt::AlignCenter);
    cajaFallo->addWidget(_fallo, 0, Qt::AlignHCenter);
    cajaFallo->addSpacing(12);
    _reintentar = new QPushButton(QStringLiteral("Reintentar"), fallo);
    estiloBoton(_reintentar, EstiloBoton::Contorno);
    cajaFallo->addWidget(_reintentar, 0, Qt::AlignHCenter);
    cajaFallo->addStretch(1);
    _pilas->addWidget(fallo);
    connect(_reintentar, &QPushButton::clicked, this, &ImagenGrande::pedir);

    // The first request starts here, so the first estadoCambiado is emitted before a caller can
    // connect to it.
    pedir();
}

// Serves both the first load and the retry button. The loading page is set before cargar starts,
// so a request that ends at once is not overwritten by it.
void ImagenGrande::pedir() {
    ++_generacion;
    fijar(Estado::Cargando);
    cargar(_generacion);
}

QCoro::Task<> ImagenGrande::cargar(quint64 generacion) {
    QPointer<ImagenGrande> yo(this);
    QImage imagen;
    try {
        auto pedido = _api->imagen(_productoId, _imagenId, true);
        const QByteArray bytes = co_await std::move(pedido);
        imagen = QImage::fromData(bytes);
    } catch (...) {
        // Every failure shows the same text and the retry.
    }
    // A closed dialog drops the answer; the transfer itself is not cancelled.
    if (!yo || yo->_generacion != generacion) co_return;
    // The image is null both when the request threw and when the bytes could not be decoded, so
    // one test covers the two cases.
    if (imagen.isNull()) {
        fijar(Estado::Fallida);
        co_return;
    }
    // The viewer receives the image before its page is shown, so it does not appear empty; a later
    // resize fits the image again.
    _vista->setImagen(QPixmap::fromImage(imagen));
    fijar(Estado::Lista);
}

void ImagenGrande::fijar(Estado estado) {
    _estado = estado;
    _pilas->setCurrentIndex(int(estado));
    emit estadoCambiado();
}

}  // namespace internos
}  // namespace quindora
