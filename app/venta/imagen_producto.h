// Product thumbnail and the enlarged image it opens. Both fetch through
// ApiCaja::imagen, whose thumbnail cache makes repeated rows share one download.
#pragma once

#include "nucleo/json.h"

#include <QGraphicsView>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QGraphicsPixmapItem;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace quindora {

class ApiCaja;
class RutaPOS;

// 48-pixel thumbnail of the product in `articulo` ("productoId", "imagenId",
// "producto"). Shows the "Sin imagen" placeholder while loading, without ids
// and on any failure; with an image a tap opens the enlarged view.
class ImagenProductoPOS : public QWidget {
    Q_OBJECT
public:
    static constexpr int ladoPorDefecto = 48;
    static constexpr int radio = 8;

    ImagenProductoPOS(ApiCaja* api, Json articulo, int tamano = ladoPorDefecto, QWidget* parent = nullptr);
    // The placeholder box alone; it never asks for anything.
    static ImagenProductoPOS* vacia(int tamano = ladoPorDefecto, QWidget* parent = nullptr);

    // Re-reads the map and asks again (the client's cache answers repeats).
    void setArticulo(Json articulo);
    const Json& articulo() const { return _articulo; }

    bool conImagen() const { return !_foto.isNull(); }
    bool cargando() const { return _cargando; }
    QString producto() const;

signals:
    // The thumbnail settled: an image, or the placeholder after a failure.
    void resuelta();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QCoro::Task<> cargar(quint64 generacion, QString productoId, QString version);
    void mostrar(QImage imagen);
    void abrir();

    ApiCaja* _api;
    Json _articulo;
    int _tamano;
    QPixmap _foto;  // already covered, cropped and rounded
    bool _cargando = false;
    bool _presionada = false;
    quint64 _generacion = 0;
};

// Opens the enlarged image dialog over the window that holds `contexto`;
// null when that window has no navigator. Nothing is returned when it closes.
RutaPOS* abrirImagenGrande(QWidget* contexto, ApiCaja* api, const QString& productoId, const QString& imagenId,
                           const QString& producto);

namespace internos {

// Pan-and-zoom view of one image: fitted and centred at 1×, up to 6×.
class VisorImagen : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr double zoomMinimo = 1.0;
    static constexpr double zoomMaximo = 6.0;

    explicit VisorImagen(QWidget* parent = nullptr);
    void setImagen(const QPixmap& imagen);
    double zoom() const { return _zoom; }
    void setZoom(double zoom);
    // Scale at 1×: the image fitted inside the view.
    double ajuste() const;

protected:
    void wheelEvent(QWheelEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool viewportEvent(QEvent*) override;

private:
    void aplicar();
    QGraphicsPixmapItem* _item = nullptr;
    double _zoom = 1.0;
};

// Body of the enlarged image dialog: asks for the full-size image once, shows
// a progress indicator, the image, or the failure with "Reintentar".
class ImagenGrande : public QWidget {
    Q_OBJECT
public:
    enum class Estado { Cargando, Lista, Fallida };

    ImagenGrande(ApiCaja* api, QString productoId, QString imagenId, QWidget* parent = nullptr);
    Estado estado() const { return _estado; }
    VisorImagen* vista() const { return _vista; }
    QPushButton* botonReintentar() const { return _reintentar; }
    QLabel* textoFallo() const { return _fallo; }
    // Starts a new full-size request and shows the progress indicator again.
    void pedir();

signals:
    void estadoCambiado();

private:
    QCoro::Task<> cargar(quint64 generacion);
    void fijar(Estado estado);

    ApiCaja* _api;
    QString _productoId;
    QString _imagenId;
    Estado _estado = Estado::Cargando;
    quint64 _generacion = 0;
    QStackedLayout* _pilas;
    VisorImagen* _vista;
    QLabel* _fallo;
    QPushButton* _reintentar;
};

}  // namespace internos
}  // namespace quindora
