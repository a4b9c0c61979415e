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
    // While `abierto` answers true (a dialog over the owner) the reader still
    // tells a scanner's burst by its pace, with or without F12: it takes
    // nothing, but the burst's Enter never reaches the dialog. `ignorada`
    // hears once of each read left untaken that way.
    void vigilarDialogos(std::function<bool()> abierto, std::function<void()> ignorada);
    // A burst's digits reach the focused field before the burst is known:
    // `guardar` runs before each digit goes on (`nueva` at a run's first, so
    // the fields of an earlier run are forgotten), `devolver` when a refused
    // run proves a scanner's: every field it reached as it was before it.
    // Again if the run then proves to have gone on.
    void devolverDigitos(std::function<void(bool nueva)> guardar, std::function<void()> devolver);

    // The owner's search field: a burst typed into it while it was empty
    // (or its whole text selected) is a read as well. `entregar` takes the
    // code and clears the field; the field's text stays the seller's
    // otherwise.
    struct CampoBusqueda {
        std::function<bool()> enfocado;
        std::function<bool()> libre;
        std::function<QString()> texto;
        std::function<void(const QString&)> entregar;
    };
    void leerEnBusqueda(CampoBusqueda campo);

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
    // carry one, so a busy moment that delays delivery changes nothing;
    // 32-bit times (X's) are compared modulo their width, so a wrap is a
    // gap like any other. By the clock where either carries none, or the
    // platform's time went back.
    static Milisegundos lapso(const Momento& antes, const Momento& despues);

    const QString& codigoParcial() const { return _rafaga.codigo; }
    bool prefijo() const { return _prefijo; }
    // A burst is in progress (its end not yet decided).
    bool leyendo() const { return !_rafaga.codigo.isEmpty(); }

private:
    // A run of digits at a scanner's pace, or the characters of an F12 read.
    struct Rafaga {
        QString codigo;          // stops growing past largoMaximo
        // One verdict for the whole run: a key of it came under a dialog,
        // so nothing of it is taken, wherever the rest went.
        bool rechazada = false;
        int enBusqueda = 0;          // digits typed into the search field
        bool busquedaLibre = false;  // the field took its first as a new text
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
    bool agregarDigito(const EventoTecla& e, const Momento& ahora);
    ResultadoTecla terminarConEnter();
    void programarFin();
    void alVencer();
    // The run in progress, its timer cancelled; none left behind.
    Rafaga tomarRafaga();
    void terminarRafagaPendiente(bool porSilencio = false);
    // Ends a run; true when it was a read (taken, now or before, or refused).
    bool terminarRafaga(Rafaga& r, bool desdeEnter);
    void abrirVentanaTras(const Rafaga& r);
    bool dialogoAbierto() const { return _dialogoAbierto && _dialogoAbierto(); }
    bool busquedaEnfocada() const { return _busqueda.enfocado && _busqueda.enfocado(); }
    void limpiarCodigo();
    ResultadoTecla esperarPrefijo();

    std::function<bool()> _puedeLeer;
    std::function<bool()> _campoEnfocado;
    std::function<void(const QString&)> _entregar;
    std::function<bool()> _dialogoAbierto;
    std::function<void()> _lecturaIgnorada;
    std::function<void(bool)> _guardarCampo;
    std::function<void()> _devolverCampo;
    CampoBusqueda _busqueda;
    Reloj& _reloj;
    Rafaga _rafaga;
    // A run ended by silence: after a busy moment keys pressed within the
    // run may still reach us later than the end; the next key's own time
    // tells whether the run went on.
    std::optional<Rafaga> _concluida;
    std::optional<Ventana> _ventana;
    bool _prefijo = false;
    bool _prefijoValido = false;
    // Counts key presses, so a run's end waiting for the event loop's next
    // turn knows whether a key came meanwhile.
    quint64 _teclas = 0;
    std::unique_ptr<Temporizador> _espera;
    Milisegundos _vence{0};  // when the burst's timer is due on the clock
    std::unique_ptr<Temporizador> _esperaAnterior;  // the one whose callback may be running
    // Receives the run's end posted behind the keys already waiting.
    std::unique_ptr<QObject> _turnoDelBucle;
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
