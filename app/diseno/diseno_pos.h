// The register's one theme and its small shared components. Colours, sizes,
// breakpoints and texts here are part of the look every screen relies on.
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QApplication;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QBoxLayout;

namespace quindora {

// One text-scale factor drives every breakpoint and every size given "times
// the text scale". 1.0 unless changed (tests change it).
double escalaTexto();
void fijarEscalaTexto(double escala);

namespace colores {
inline constexpr QRgb primario = 0xFF0F766E;
inline constexpr QRgb sobrePrimario = 0xFFFFFFFF;
inline constexpr QRgb superficie = 0xFFFFFFFF;
inline constexpr QRgb superficieBaja = 0xFFF5F8FA;
inline constexpr QRgb sobreSuperficie = 0xFF0B203E;
inline constexpr QRgb sobreSuperficieVariante = 0xFF475569;
inline constexpr QRgb contornoVariante = 0xFFD8E3E8;
inline constexpr QRgb contorno = 0xFF6F7979;
inline constexpr QRgb fondoPantalla = 0xFFF5F8FA;
inline constexpr QRgb sombra = 0x330B203E;
inline constexpr QRgb barrera = 0x660F172A;
inline constexpr QRgb bordeBoton = 0xFFB5C4CB;
inline constexpr QRgb error = 0xFFBA1A1A;
inline constexpr QRgb divisor = 0xFFD8E3E8;
}  // namespace colores

// Roles of the type scale the screens use.
enum class RolTexto { TitularPequeno, TituloGrande, TituloMedio, CuerpoMedio, CuerpoPequeno, EtiquetaGrande, EtiquetaMedia };
QFont fuentePOS(RolTexto rol);

// Labels that shrink to fit stop at this size (times the text scale); below
// it they elide instead. Key-caps drawn small on purpose are not labels.
inline constexpr double tamanoMinimoEtiqueta = 11;
// The smallest factor a label in `fuente` may be scaled by (1 when the font
// is already at or under the floor).
double escalaMinimaEtiqueta(const QFont& fuente);

struct TemaPOS {
    QPalette paleta;
    QString hojaEstilo;
    QFont fuente;
    // Installs the theme as the application's only one.
    void instalar(QApplication& aplicacion) const;
};
TemaPOS temaPOS();

// Figures style: title-medium in a face whose digits all share one width, so
// amounts line up (Qt 6.4 cannot switch on "tnum", the bundled face has it by default).
QFont cifrasPOS(const QWidget* contexto = nullptr);
QString familiaCifrasPOS();

// Context menus: at most 360 wide and never wider than the window minus 24.
int anchoMaximoMenuPOS(int anchoVentana);
void estiloMenuContextualPOS(QMenu* menu, const QWidget* contexto);
// Where a popup of size `menu` wanted at `deseada` (global) stays inside the
// window of `contexto`: shifted left and up as needed, never past its edges.
QPoint posicionMenuPOS(const QSize& menu, const QPoint& deseada, const QWidget* contexto);

enum class IconoPOS {
    Recibo, Candado, Impresora, Pendientes, MasVertical, Cerrar, TeclaEnter,
    Menos, Mas, Deslizadores, Borrar, Equipo, Tienda, Actualizar, Buscar, Izquierda, Derecha
};
// `desactivado`: the colour of the disabled-mode pixmaps (Qt's own greying otherwise).
QIcon iconoPOS(IconoPOS icono, QColor color = QColor(colores::sobreSuperficie), int lado = 18,
               std::optional<QColor> desactivado = std::nullopt);
QPixmap logoPOS();

// Buttons of the theme: filled, outlined or text.
enum class EstiloBoton { Relleno, Contorno, Texto };
void estiloBoton(QPushButton* boton, EstiloBoton estilo);
// A tooltip that shows `texto` literally, even when it looks like markup.
QString ayudaPlana(const QString& texto);
// A label that never reads markup: for back-office and seller text.
QLabel* etiquetaPlana(const QString& texto, RolTexto rol, QWidget* parent = nullptr);
// `texto` as a wrapping label draws it: the blank of each "$ " before a
// figure made non-breaking, so no line ends between the sign and its amount.
QString importesSinPartir(QString texto);
// Body text that wraps (a `TextoEnvueltoPOS`): the paragraph of dialogs and cards; `nombre` names it for lookups.
QLabel* parrafo(const QString& texto, QWidget* parent = nullptr, const char* nombre = nullptr);
// Call before hiding or dropping `saliente`: when it holds the keyboard focus,
// the focus goes to `destino` (none: the nearest shown ancestor that takes
// focus). Qt would otherwise hand it to the next control in the window, often
// a top bar button that Enter then presses.
void cederFoco(QWidget* saliente, QWidget* destino = nullptr);

// Plain text wrapped at its words, never between "$" and its figures (a
// line ending in "$" misreads the amount); text() stays the text as given.
class TextoEnvueltoPOS : public QLabel {
    Q_OBJECT
public:
    TextoEnvueltoPOS(const QString& texto, RolTexto rol, QWidget* parent = nullptr);
    int heightForWidth(int ancho) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRect zonaTexto(const QRect& caja) const;
};

// Plain text wrapped to at most `lineas` lines at the label's width; what does
// not fit ends the last line with an ellipsis and the whole text goes to the
// tooltip, so no line is ever cut through its glyphs.
class EtiquetaRecortadaPOS : public QLabel {
    Q_OBJECT
public:
    EtiquetaRecortadaPOS(const QString& texto, RolTexto rol, int lineas, QWidget* parent = nullptr);
    // The lines drawn at `ancho` (the label's own width when negative).
    QStringList lineasMostradas(int ancho = -1) const;
    bool recortada() const;
    int heightForWidth(int ancho) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    int _lineas;
};

// ---------------------------------------------------------------------------

class TituloPOS : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString titulo;
        std::optional<QString> subtitulo;
        std::optional<IconoPOS> icono;
        bool grande = false;
    };
    explicit TituloPOS(Config config, QWidget* parent = nullptr);

private:
    Config _config;
};

class PanelPOS : public QFrame {
    Q_OBJECT
public:
    explicit PanelPOS(QWidget* contenido, QMargins relleno = QMargins(16, 16, 16, 16), QWidget* parent = nullptr);
    QWidget* contenido() const { return _contenido; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* _contenido;
};

// Busy bar and notice over a screen's content. The notice takes at most half
// the height; a longer text scrolls inside it, so its close control stays in reach.
// A notice that arrives while a dialog stands over the screen is shown above
// that dialog's barrier until the dialog closes; the busy bar shows only while
// nothing is open above the screen. Above a dialog a notice hides none of its
// choices: beside, above or below its frame where the window leaves room, else
// over a part of the frame with no choice in it.
class EstadoPOS : public QWidget {
    Q_OBJECT
public:
    explicit EstadoPOS(QWidget* contenido, QWidget* parent = nullptr);
    ~EstadoPOS() override;

    void setOcupado(bool ocupado);
    void setMensaje(const std::optional<QString>& mensaje);
    void setMargenSuperior(double margen);
    void setExtra(QWidget* extra);
    void setAlCerrar(std::function<void()> alCerrar);
    void setAlReintentar(std::function<void()> alReintentar);

    // A notice about what is open above the screen (a scan it left untaken),
    // shown above the topmost dialog or page until that one closes. The
    // screen's own notice, if shown, stands above it too, so both read; where
    // the two do not fit clear of the dialog's choices, the screen's own waits
    // below until the dialog closes.
    void avisarSobreDialogo(const QString& texto);

    bool ocupado() const;
    QString mensaje() const;
    QWidget* aviso() const;
    QWidget* avisoDialogo() const;
    QProgressBar* barraOcupado() const { return _barra; }

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void colocar();
    void colocarSobreCapa(QWidget* capa);
    void actualizar();
    struct Encima {
        QWidget* barrera = nullptr;  // the topmost dialog barrier, when no page is above
        QWidget* capa = nullptr;     // the topmost dialog barrier or page
        bool cubierta = false;       // some dialog or page is open above
    };
    Encima encima();
    void alojarAviso(QWidget* anfitrion);
    void vigilarCapa();
    void quitarAvisoDialogo();
    void mostrarBarra();
    struct MedidaAviso {
        int ancho, altoTexto, visible, alto;
    };
    MedidaAviso medirAviso(int ancho, int tope) const;
    void aplicarAviso(const MedidaAviso& medida, QPoint esquina);

    QWidget* _contenido;
    QProgressBar* _barra;
    // Owned by this widget, or by the barrier it is shown above.
    QPointer<QFrame> _aviso;
    // Owned by the layer it is shown above.
    QPointer<QFrame> _avisoDialogo;
    bool _vigilando = false;
    bool _colocacionPedida = false;
    QPointer<QObject> _navegador;
    bool _ocupado = false;
    QScrollArea* _desplazable;
    QLabel* _texto;
    QWidget* _extra = nullptr;
    QPushButton* _reintentar;
    QPushButton* _cerrar;
    double _margenSuperior = 12;
    std::optional<QString> _mensaje;
    std::function<void()> _alCerrar;
    std::function<void()> _alReintentar;
};

// A row that stacks into a column below 560 scaled pixels of its own width.
class FilaEstadoPOS : public QWidget {
    Q_OBJECT
public:
    static constexpr double limite = 560;
    static bool enFila(double anchoPropio, double escala) { return anchoPropio / escala >= limite; }

    FilaEstadoPOS(QWidget* inicio, QWidget* acciones, QWidget* parent = nullptr);
    bool enFila() const { return _enFila; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void disponer(bool fila);
    QWidget* _inicio;
    QWidget* _acciones;
    QBoxLayout* _caja;
    bool _enFila = true;
};

}  // namespace quindora
