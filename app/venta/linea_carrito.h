// One row of the cart: thumbnail, label, quantity editor, amount and the
// buttons that edit the line's modifiers or remove it. The row owns nothing of
// the sale: it shows what the sale screen hands it at every rebuild and
// reports the seller's edits.
#pragma once

#include "diseno/diseno_pos_campo.h"
#include "nucleo/json.h"
#include "nucleo/reloj.h"

#include <QObject>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QToolButton;

namespace quindora {

class ImagenProductoPOS;

// What the sale screen gives a row at each rebuild.
struct DatosLineaCarrito {
    QString etiqueta;
    QString cantidad;  // the quantity's plain decimal text ("2", "0.5")
    QString importe;   // the amount as shown ("$ 1.990")
    // Applies a new quantity (0 removes the line); awaited by the row. None
    // makes the whole row read-only. The sale screen replaces the shown sale,
    // and so rebuilds the row, before the change completes.
    std::function<QCoro::Task<>(Json)> alCambiarCantidad;
    bool puedeQuitar = false;               // else the remove button is disabled
    bool puedeEditarModificadores = false;  // else the modifiers button is disabled
    bool conModificadores = false;          // the product has modifier groups
};

enum class DisposicionLinea { UnaLinea, DosLineas, Apilada };

// One line from 450 × scale up, two lines from 254 × scale, stacked below.
DisposicionLinea disposicionLinea(double ancho, double escala);

// The row's state and logic; the widget only shows it and forwards input.
class ControladorLineaCarrito : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t cantidadMaxima = 999'999'999'999;
    static const QString textoRevisar;  // "Revisa la cantidad."
    // The amount fields' notice, speaking of the quantity.
    static const QString textoLecturaIgnorada;  // "Lectura ignorada. Ingresa la cantidad de nuevo."

    explicit ControladorLineaCarrito(DatosLineaCarrito datos, QObject* parent = nullptr);

    // The sale screen's rebuild. A new quantity replaces the field's text,
    // except while the seller is typing in it (focus and text other than the
    // previous quantity).
    void actualizar(DatosLineaCarrito datos);
    const DatosLineaCarrito& datos() const { return _datos; }

    const QString& texto() const { return _texto; }
    // The text under the row: while the field refuses a scanner's digits,
    // the ignored-scan notice; else the quantity's own error.
    std::optional<QString> error() const;
    bool lecturaIgnorada() const { return _lecturaIgnorada; }
    bool foco() const { return _foco; }
    // A quantity change is awaited.
    bool enCurso() const { return _enCurso > 0; }

    bool campoHabilitado() const { return bool(_datos.alCambiarCantidad); }
    // Only whole quantities step by one; a weighed 0.5 is changed by typing.
    bool pasosHabilitados() const { return campoHabilitado() && cantidadEntera().has_value(); }
    bool quitarHabilitado() const { return _datos.puedeQuitar; }
    bool modificadoresHabilitado() const { return _datos.puedeEditarModificadores; }

    // Input from the field and the buttons; none of them throws.
    void escribir(const QString& texto);
    // The field's protection refused (or stopped refusing) a burst of digits.
    void setLecturaIgnorada(bool valor);
    void enfocar(bool foco);
    void enviar();
    void disminuir();
    void aumentar();
    void quitar();
    void editarModificadores();

    // Applies `n`, or the field's text when none: the field shows the number's
    // text form and the change is awaited. Text the quantity check refuses
    // shows "Revisa la cantidad." and changes nothing. A failure of the
    // change itself passes to the caller.
    QCoro::Task<> confirmar(std::optional<Json> n = std::nullopt);

signals:
    // Something shown changed: text, error, enabled controls, labels.
    void cambiado();
    void quitarSolicitado();
    void modificadoresSolicitados();

private:
    std::optional<std::int64_t> cantidadEntera() const;
    void lanzar(std::optional<Json> n);
    void reconciliar();

    DatosLineaCarrito _datos;
    QString _texto;
    std::optional<QString> _error;
    bool _lecturaIgnorada = false;
    bool _foco = false;
    int _enCurso = 0;
};

// The row widget. Its quantity editor (decrease, field, increase) is built
// once and only moves between the layouts, so the field keeps its focus and
// selection when the row's width crosses a breakpoint.
class LineaCarritoPOS : public QWidget {
    Q_OBJECT
public:
    static constexpr double anchoUnaLinea = 450;     // × the text scale
    static constexpr double anchoDosLineas = 254;    // × the text scale
    static constexpr double anchoCampo = 56;         // × the text scale
    static constexpr double anchoCajaImporte = 180;  // × the text scale

    // `imagen` is the thumbnail the sale screen built from the line's
    // snapshot; the row takes it (the placeholder when none). `reloj` times
    // the quantity field's protection against scanner-fast digits.
    explicit LineaCarritoPOS(DatosLineaCarrito datos, ImagenProductoPOS* imagen = nullptr, QWidget* parent = nullptr,
                             Reloj& reloj = Reloj::sistema());

    ControladorLineaCarrito* control() const { return _control; }
    void actualizar(DatosLineaCarrito datos) { _control->actualizar(std::move(datos)); }
    DisposicionLinea disposicion() const { return _disposicion; }

    ImagenProductoPOS* imagen() const { return _imagen; }
    QWidget* editorCantidad() const { return _editor; }
    CampoTextoPOS* campoCantidad() const { return _campo; }
    QToolButton* botonDisminuir() const { return _disminuir; }
    QToolButton* botonAumentar() const { return _aumentar; }
    QToolButton* botonModificadores() const { return _modificadores; }
    QToolButton* botonQuitar() const { return _quitar; }
    QLabel* etiquetaTexto() const { return _etiqueta; }
    QLabel* etiquetaImporte() const { return _importe; }
    QLabel* etiquetaError() const { return _error; }
    QWidget* grupoImporte() const { return _grupo; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void disponer(DisposicionLinea disposicion);
    void sincronizar();

    ProteccionImporte _proteccion;
    ControladorLineaCarrito* _control;
    ImagenProductoPOS* _imagen;
    QLabel* _etiqueta;
    QWidget* _editor;
    QToolButton* _disminuir;
    CampoTextoPOS* _campo;
    QToolButton* _aumentar;
    QWidget* _grupo;
    QLabel* _importe;
    QWidget* _ranura;
    QToolButton* _modificadores;
    QToolButton* _quitar;
    QLabel* _error;
    DisposicionLinea _disposicion = DisposicionLinea::UnaLinea;
    bool _sincronizando = false;
    bool _otraVez = false;
};

}  // namespace quindora
