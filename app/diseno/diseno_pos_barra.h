// The top bar of the session shell and of the sale screen.
#pragma once

#include "diseno_pos.h"

#include <QObject>
#include <QPushButton>
#include <utility>
#include <vector>

class QHBoxLayout;

namespace quindora {

// What the bar reads of the running app's update state; the self-update
// module provides it and notifies `cambio` when it changes.
class VersionBarraPOS : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString version() const = 0;
    // An update is known (the state is not "vigente").
    virtual bool actualizacionConocida() const = 0;
    virtual void consultar() = 0;
    // Adds the update entry to the bar's menu.
    virtual void agregarAccionActualizacion(QMenu* menu, QWidget* contexto, bool libre,
                                            std::function<bool()> puedeInstalar) = 0;
signals:
    void cambio();
};

// Layout of the bar at one scaled width; pure so the breakpoints are testable.
struct DisposicionBarra {
    bool compacta = false;
    bool estrecha = false;
    int anchoLogo = 100;
    bool textoPOS = true;
    bool infoDebajo = false;
    int separacionLogo = 14;
    int rellenoHorizontal = 16;
    int altoBoton = 40;
    int margenBoton = 6;
    bool soloIconos = false;
    bool pendientesSoloIcono = false;
};
DisposicionBarra disposicionBarra(double ancho, double escala, bool modoCaja, bool mostrarVentas,
                                  double alturaExtra);

// A view that hands one update state down to every bar below it.
class PortadorVersionPOS : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual VersionBarraPOS* versionBarra() const = 0;
    // The update state of the nearest carrier above `vista`, or null.
    static VersionBarraPOS* de(const QWidget* vista);
};

// Outlined bar button: 18-pixel icon, optional label, number or dot badge.
class BotonBarraPOS : public QPushButton {
    Q_OBJECT
public:
    BotonBarraPOS(IconoPOS icono, const QString& etiqueta, QWidget* parent = nullptr);
    void setSoloIcono(bool soloIcono);
    void setInsignia(std::optional<int> cuenta, bool aviso);
    bool soloIcono() const { return _soloIcono; }
    std::optional<int> cuenta() const { return _cuenta; }
    bool puntoAviso() const { return _aviso; }
    QString etiqueta() const { return _etiqueta; }
    QSize sizeHint() const override;
    // Space between the icon and the label.
    static constexpr int separacionIcono = 8;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _etiqueta;
    bool _soloIcono = false;
    std::optional<int> _cuenta;
    bool _aviso = false;
};

class BarraCajaPOS : public QWidget {
    Q_OBJECT
public:
    struct Config {
        std::optional<QString> punto;
        std::optional<QString> vendedor;
        bool mostrarVentas = false;
        bool libre = false;
        bool modoCaja = false;
        std::vector<std::pair<QString, QString>> acciones;  // key → label, in menu order
        std::function<void(const QString&)> alAccion;
        std::function<void()> alVentas;
        std::function<void()> alCambiarVendedor;
        std::function<void()> alImpresoras;
        std::function<void()> alPendientes;
        std::function<void()> alCambiarPunto;
        std::optional<int> pendientes;
        double alturaExtra = 0;
    };

    explicit BarraCajaPOS(Config config, QWidget* parent = nullptr);

    void setConfig(Config config);
    const Config& config() const { return _config; }
    // Without a call to this, the bar follows the update state of the
    // PortadorVersionPOS above it, looked up each time it is shown.
    void setVersion(VersionBarraPOS* version);
    VersionBarraPOS* version() const { return _version; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    const DisposicionBarra& disposicion() const { return _disposicion; }
    QString textoInformacion() const;
    // Visible buttons, left to right, by their label.
    BotonBarraPOS* boton(const QString& etiqueta) const;
    QList<BotonBarraPOS*> botonesVisibles() const;
    // Builds the "Más acciones" menu as it would open now.
    QMenu* construirMenu();

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    int alto() const;
    void enlazarVersion(VersionBarraPOS* version);
    void reconstruir();
    void disponer();
    void abrirMenu();

    Config _config;
    QPointer<VersionBarraPOS> _version;
    bool _versionFija = false;
    DisposicionBarra _disposicion;
    QLabel* _logo;
    QLabel* _pos;
    QWidget* _info;
    BotonBarraPOS* _ventas;
    BotonBarraPOS* _cambiarVendedor;
    BotonBarraPOS* _impresoras;
    BotonBarraPOS* _pendientes;
    BotonBarraPOS* _mas;
    QPointer<QMenu> _menu;
};

}  // namespace quindora
