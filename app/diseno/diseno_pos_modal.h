// The modal frame and its action row.
#pragma once

#include "diseno_pos.h"
#include "nucleo/reloj.h"

#include <QPushButton>
#include <array>

class QKeyEvent;
class QLineEdit;

namespace quindora {

class SeguimientoEnter;

// A button whose content is laid out at a minimum width and scaled down to
// fit, so long labels shrink instead of clipping; never below the design
// system's smallest label size: past it the label elides and its whole text
// goes to the tooltip (the accessible name always holds it).
class BotonAjustadoPOS : public QPushButton {
    Q_OBJECT
public:
    BotonAjustadoPOS(const QString& etiqueta, EstiloBoton estilo, QWidget* parent = nullptr);
    void setIcono(std::optional<IconoPOS> icono);
    // Minimum label width in scaled pixels (with an icon, 30 of them go to it and its gap).
    void setAnchoMinimoContenido(double ancho);
    QString etiqueta() const { return _etiqueta; }
    // How much the label is scaled down to fit (1 when it fits as it is).
    double escalaEtiqueta() const;
    // The label as drawn: elided when it does not fit at the smallest size.
    QString textoVisible() const;
    // The label would be drawn whole in a button of that size.
    bool enteroEn(QSize tamano) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    struct Disposicion {
        QRect zona;
        double anchoCaja = 0, natural = 0, alto = 0, factor = 1;
        QString texto;
    };
    Disposicion disposicion() const { return disposicion(rect()); }
    Disposicion disposicion(const QRect& caja) const;
    void actualizarAyuda();

    QString _etiqueta;
    std::optional<IconoPOS> _icono;
    double _anchoMinimo = 0;
};

// Cancel button: label and an "Esc" key-cap, side by side or stacked when
// narrow. The key-cap keeps its size; the label shrinks to fit down to the
// smallest label size, then elides (whole text in the tooltip).
class BotonCancelarPOS : public QPushButton {
    Q_OBJECT
public:
    BotonCancelarPOS(const QString& etiqueta, QWidget* parent = nullptr);
    QString etiqueta() const { return _etiqueta; }
    bool apilado() const;
    double escalaEtiqueta() const;
    QString textoVisible() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    struct Disposicion {
        QRect zona;
        bool apilado = false;
        double factor = 1;
        QString texto;
        QSizeF textoNatural, tecla;
    };
    Disposicion disposicion() const;
    QFont fuenteTecla() const;
    void actualizarAyuda();

    QString _etiqueta;
};

class AccionesModalPOS : public QWidget {
    Q_OBJECT
public:
    struct Config {
        std::function<void()> alCancelar;
        std::function<void()> alVolver;
        std::function<void()> alAceptar;
        QWidget* menu = nullptr;
        QString etiquetaAccion = QStringLiteral("Continuar");
        QString etiquetaAtras = QStringLiteral("Atrás");
        QString etiquetaCancelar = QStringLiteral("Cancelar");
        std::optional<IconoPOS> icono;
        bool mostrarAccion = false;
        bool accionSecundaria = false;
    };

    explicit AccionesModalPOS(Config config, QWidget* parent = nullptr);

    const Config& config() const { return _config; }
    // Flex of the three slots at one scaled window width.
    static std::array<int, 3> flexes(double anchoVentanaEscalado);
    void setAnchoVentana(double anchoLogico);

    BotonCancelarPOS* botonCancelar() const { return _cancelar; }
    QPushButton* botonVolver() const { return _volver; }
    BotonAjustadoPOS* botonAccion() const { return _accion; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void disponer();

    Config _config;
    BotonCancelarPOS* _cancelar;
    BotonAjustadoPOS* _volver = nullptr;
    BotonAjustadoPOS* _accion;
    double _anchoVentana = 800;
};

class ModalPOS : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString titulo;
        QWidget* contenido = nullptr;
        AccionesModalPOS* acciones = nullptr;
        std::optional<QString> subtitulo;
        std::function<void()> alConfirmar;
        bool avanzarEnCampos = false;
        bool compacto = false;
        // Where Enter records, sends or discards what the seller did not
        // type in this frame (a charge's check, a prefilled amount, a
        // stored entry): on this clock, an Enter decides only when pressed
        // here at least 0.5 s after the frame showed. A key held since
        // before (its repeats, marked or not) decides nothing.
        Reloj* pausaEnter = nullptr;
    };

    // Compact paddings below 560 scaled high or 390 scaled wide.
    static bool disposicionCompacta(QSize ventana, double escala);
    static constexpr int ancho = 520;

    explicit ModalPOS(Config config, QWidget* parent = nullptr);

    const Config& config() const { return _config; }
    // The frame's preferred size: 520 × (440 or 600) × the text scale.
    QSize tamanoPreferido() const;
    // The window the frame stands in decides the compact paddings.
    void setTamanoVentana(QSize ventana);
    bool compacta() const { return _compacta; }
    bool manejaTeclas() const;
    // The first enabled, editable text field of the body in focus order, if any.
    QLineEdit* primerCampo() const;

    QWidget* cabecera() const { return _cabecera; }
    AccionesModalPOS* acciones() const { return _config.acciones; }

protected:
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void aplicarRellenos();

    Config _config;
    QWidget* _cabecera;
    QWidget* _cuerpo;
    QWidget* _pie;
    bool _compacta = false;
    Milisegundos _mostradoEn{0};
    QPointer<SeguimientoEnter> _seguimiento;
};

class RutaPOS;
// Opens `marco` as a modal (not closed by a tap outside) in the navigator
// that holds `contexto`; throws when there is none.
RutaPOS* abrirMarcoModal(const QWidget* contexto, ModalPOS::Config marco);

}  // namespace quindora
