// Amount fields that keep barcode-scanner input out: the burst filter
// ProteccionImporte and the wrapper CampoProtegidoPOS.
#pragma once

#include "diseno_pos.h"
#include "lector/lector_venta.h"
#include "nucleo/reloj.h"

#include <QLineEdit>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

namespace quindora {

class FiltroTeclasLector;

// A text field's value as an input filter sees it.
struct ValorEdicion {
    QString texto;
    int inicioSeleccion = -1;
    int finSeleccion = -1;
    bool componiendo = false;  // an input method is composing text
    bool operator==(const ValorEdicion&) const = default;
};

// Refuses runs of digits each typed less than 45 ms after the previous one,
// from the second on: a keyboard-wedge scanner types that fast, a person
// does not. The field keeps what it held before the run.
class ProteccionImporte {
public:
    explicit ProteccionImporte(Reloj& reloj = Reloj::sistema());
    ~ProteccionImporte();

    // Run whenever `bloqueado` changes (not by reiniciar).
    std::function<void()> alCambiar;

    // The value the field keeps, given its previous and its new value and
    // when the key that made the edit was pressed (the platform's time, 0
    // when none: the clock decides). An edit made by a key's auto-repeat is a
    // person holding the key down: a scanner never repeats.
    ValorEdicion filtrar(const ValorEdicion& previo, const ValorEdicion& nuevo, quint64 instante = 0,
                         bool repetida = false);
    void reiniciar();

    bool bloqueado() const { return _bloqueado; }
    int cuenta() const { return _cuenta; }

private:
    Reloj& _reloj;
    std::optional<LectorVenta::Momento> _ultimo;  // the run's last edit
    std::optional<ValorEdicion> _valorPrevio;
    int _cuenta = 0;
    bool _bloqueado = false;
};

// The theme's text field: optional prefix painted inside it and an input
// filter that sees the previous and the new value of every user edit.
class CampoTextoPOS : public QLineEdit {
    Q_OBJECT
public:
    using Filtro = std::function<ValorEdicion(const ValorEdicion& previo, const ValorEdicion& nuevo)>;

    explicit CampoTextoPOS(QWidget* parent = nullptr);
    void setFiltro(Filtro filtro) { _filtro = std::move(filtro); }
    void setPrefijo(const QString& prefijo);
    QString prefijo() const { return _prefijo; }
    void setError(bool error);
    ValorEdicion valor() const;

    // A field that opens with a suggested value (an amount, a quantity)
    // selects its whole text when the program gives it the focus, as Tab
    // does, so what the seller types replaces the suggestion.
    void setSeleccionarAlEnfocar(bool valor) { _seleccionarAlEnfocar = valor; }
    // An amount field: while it is not being edited a whole number reads with
    // "." thousands ("20.000"), like every other amount; editing shows the
    // digits as typed again.
    void setAgruparMiles(bool valor);
    // The value as typed, without the grouping shown while not edited.
    QString textoCrudo() const { return _crudo.value_or(text()); }
    // When the key being handled was pressed, by the platform's time; 0
    // outside a key press or when the key carries none.
    quint64 instanteTecla() const { return _instanteTecla; }
    // Whether the key being handled is an auto-repeat.
    bool teclaRepetida() const { return _teclaRepetida; }

protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void alEditar(const QString& texto);
    void alCambiarTexto();
    void mostrarAgrupado();
    void mostrarCrudo();

    Filtro _filtro;
    QString _prefijo;
    ValorEdicion _previo;
    int _profundidad = 0;
    quint64 _instanteTecla = 0;
    bool _teclaRepetida = false;
    bool _componiendo = false;
    bool _aplicando = false;
    bool _seleccionarAlEnfocar = false;
    bool _agruparMiles = false;
    bool _cambiandoVista = false;
    std::optional<QString> _crudo;   // set while the grouped form is shown
    std::optional<int> _largoCrudo;  // the maximum length the grouped form had to lift
};

// A line edit's value as an input filter sees it.
ValorEdicion valorEdicion(const QLineEdit& campo);

// The values text fields held before a run of digits reached them, so a
// scanner's digits can be taken back out of each field the run reached (the
// focus may move between fields during a busy moment).
class RespaldoRafaga {
public:
    // Keeps what the focused editable line edit holds (nothing elsewhere),
    // unless this run already kept it; a new run forgets the earlier one's.
    void guardar(bool nueva);
    // Those fields as they were, if they are still there. The text goes back
    // as an edit, so whoever follows the field's edits (a dialog's value)
    // hears it.
    void devolver();

private:
    struct Campo {
        QPointer<QLineEdit> campo;
        ValorEdicion valor;
        int cursor = 0;  // a selection made backwards keeps the cursor at its start
    };
    std::vector<Campo> _campos;
};

// Wraps an amount field: hands it a ProteccionImporte and swallows
// F12-prefixed scanner reads before they reach it.
class CampoProtegidoPOS : public QWidget {
    Q_OBJECT
public:
    using Constructor = std::function<QWidget*(ProteccionImporte& proteccion)>;

    explicit CampoProtegidoPOS(Constructor construir, QWidget* parent = nullptr, Reloj& reloj = Reloj::sistema());
    ~CampoProtegidoPOS() override;

    ProteccionImporte& proteccion() { return _proteccion; }
    LectorVenta& lector() { return *_lector; }
    QWidget* campo() const { return _campo; }

signals:
    // `bloqueado` changed: validators read it again.
    void proteccionCambiada();

private:
    ProteccionImporte _proteccion;
    std::unique_ptr<LectorVenta> _lector;
    FiltroTeclasLector* _filtro;
    QWidget* _campo;
};

}  // namespace quindora
