// Keyboard-wedge barcode reader. Scanners type a code as a fast burst of
// keys, optionally preceded by F12 and usually followed by Enter. The reader
// is a plain class fed with key events (EventoTecla); FiltroTeclasLector
// adapts Qt's key events to it.
#pragma once

#include "nucleo/reloj.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace quindora {

// What the reader needs of a key event.
struct EventoTecla {
    bool presion = true;     // false for a release
    bool repetida = false;   // auto-repeat
    int tecla = 0;           // Qt::Key
    QString texto;           // the character(s) the key produces, if any
    Qt::KeyboardModifiers modificadores = Qt::NoModifier;
    // When the platform says the key was pressed (QKeyEvent::timestamp(), ms
    // in its own time base); 0 when the event carries none.
    quint64 instante = 0;

    static EventoTecla desde(const QKeyEvent& evento);
};

enum class ResultadoTecla { Manejada, Ignorada };

class LectorVenta {
public:
    static constexpr int largoMaximo = 160;
    // The shortest code the sale screen takes as a product's.
    static constexpr int largoMinimo = 6;
    // Where scans are refused (under a dialog, in numeric fields, on the PIN
    // card) this many digits at a scanner's pace are a scan: a short in-store
    // code is one too. A single digit and its Enter are a person's.
    static constexpr int rafagaMinima = 2;

    LectorVenta(std::function<bool()> puedeLeer, std::function<bool()> campoEnfocado,
                std::function<void(const QString&)> entregar, Reloj& reloj = Reloj::sistema());
    ~LectorVenta();
    LectorVenta(const LectorVenta&) = delete;
    LectorVenta& operator=(const LectorVenta&) = delete;

    ResultadoTecla recibir(const EventoTecla& evento);
    // Forget everything in progress: buffer, prefixed read and both timers.
    void reiniciar();
    // Open (or reopen) the window that swallows the scanner's closing Enter.
    void esperarSufijo();
    // While `abierto` answers true (a dialog over the owner) the reader still
    // tells a scanner's burst by its pace, with or without F12: it takes
    // nothing, but the burst's Enter never reaches the dialog. `ignorada`
    // hears once of each read left untaken that way.
    void vigilarDialogos(std::function<bool()> abierto, std::function<void()> ignorada);
    // Under a dialog a burst's digits reach the focused field before the
    // burst is known: `guardar` runs before each run's first digit goes on,
    // `devolver` when the run proves a scanner's (the field as it was); again
    // if the run then proves to have gone on.
    void devolverDigitos(std::function<void()> guardar, std::function<void()> devolver);

    static bool esEnter(int tecla);
    static bool esDigito(const QString& texto);
    static bool esImprimible(const QString& texto);

    // When a key was pressed: the platform's time (0: none) and the clock's
    // reading when the register saw it.
    struct Momento {
        quint64 plataforma = 0;
        Milisegundos reloj{0};
    };
    // The gap between two keys: by the platform's times alone where both
    // carry one, so a busy moment that delays delivery changes nothing; by
    // the clock where either carries none, or the platform's time went back
    // (a 32-bit X time wrapping).
    static Milisegundos lapso(const Momento& antes, const Momento& despues);

    const QString& codigoParcial() const { return _rafaga.codigo; }
    bool prefijo() const { return _prefijo; }

private:
    // A run of digits at a scanner's pace, or the characters of an F12 read.
    struct Rafaga {
        QString codigo;          // stops growing past largoMaximo
        bool propia = false;     // the owner's own reading, else under a dialog
        Momento ultimo;          // its last digit
        bool avisada = false;    // the seller was told it was not taken
        bool entregada = false;  // the owner already has it
    };
    // The Enter a scanner sends after its burst, swallowed within `duracion`.
    struct Ventana {
        Momento desde;
        Milisegundos duracion;
    };
    Momento momento(const EventoTecla& e) const;
    void ponerseAlDia(const Momento& ahora);
    // The run in progress, its timer cancelled; none left behind.
    Rafaga tomarRafaga();
    void terminarRafagaPendiente(bool porTemporizador = false);
    void terminarRafaga(Rafaga& r, bool desdeEnter);
    void terminarRafagaBajoDialogo(Rafaga& r, bool desdeEnter);
    void abrirVentanaTras(const Rafaga& r);
    bool dialogoAbierto() const { return _dialogoAbierto && _dialogoAbierto(); }
    void limpiarCodigo();
    ResultadoTecla esperarPrefijo();

    std::function<bool()> _puedeLeer;
    std::function<bool()> _campoEnfocado;
    std::function<void(const QString&)> _entregar;
    std::function<bool()> _dialogoAbierto;
    std::function<void()> _lecturaIgnorada;
    std::function<void()> _guardarCampo;
    std::function<void()> _devolverCampo;
    Reloj& _reloj;
    Rafaga _rafaga;
    // A run the 45 ms timer ended: the timer runs on the clock, and after a
    // busy moment it may run before keys pressed within the run reach us.
    // The next key's own time tells whether the run went on.
    std::optional<Rafaga> _concluida;
    std::optional<Ventana> _ventana;
    bool _prefijo = false;
    bool _prefijoValido = false;
    std::unique_ptr<Temporizador> _espera;
};

// Feeds a LectorVenta from Qt key events. Installed on the application it
// sees every key before the focused control; installed on one widget it sees
// the keys that widget receives. It also answers ShortcutOverride, so no
// shortcut fires on a key the reader takes. One key reaches an application
// filter several times (window, focused widget, its parents) and as a
// ShortcutOverride before the KeyPress: the reader is fed once per key.
class FiltroTeclasLector : public QObject {
    Q_OBJECT
public:
    // `siguiente` gets the key presses the reader let through (once each);
    // answering true stops them there.
    explicit FiltroTeclasLector(LectorVenta& lector, QObject* parent = nullptr,
                                std::function<bool(QObject*, QKeyEvent*)> siguiente = {});

    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    struct Entrega {
        const QEvent* evento = nullptr;
        int tipo = 0;
        QPointer<QObject> receptor;
        bool manejada = false;
    };
    struct Anticipo {
        bool activo = false;
        int tecla = 0;
        QString texto;
        Qt::KeyboardModifiers modificadores;
        bool repetida = false;
        quint64 instante = 0;
        bool manejada = false;
    };
    bool mismaEntrega(QObject* objeto, QEvent* evento) const;
    bool decidir(QObject* objeto, QKeyEvent* evento);

    LectorVenta& _lector;
    std::function<bool(QObject*, QKeyEvent*)> _siguiente;
    Entrega _ultima;
    Anticipo _anticipo;
};

}  // namespace quindora
