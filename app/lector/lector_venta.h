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
    static constexpr int largoMinimo = 6;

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
    // tells a scanner's burst by its timings, with or without F12: it takes
    // nothing, but the burst's Enter never reaches the dialog. `ignorada`
    // hears of each read left untaken that way.
    void vigilarDialogos(std::function<bool()> abierto, std::function<void()> ignorada);
    // Under a dialog a burst's digits reach the focused field before the
    // burst is known: `guardar` runs before each run's first digit goes on,
    // `devolver` when the run proves a scanner's (the field as it was).
    void devolverDigitos(std::function<void()> guardar, std::function<void()> devolver);

    static bool esEnter(int tecla);
    static bool esDigito(const QString& texto);
    static bool esImprimible(const QString& texto);

    const QString& codigoParcial() const { return _codigoParcial; }
    bool prefijo() const { return _prefijo; }

private:
    // When a key was pressed: the platform's time and the clock's reading
    // when the reader saw it.
    struct Momento {
        quint64 plataforma = 0;
        Milisegundos reloj{0};
    };
    Momento momento(const EventoTecla& e) const;
    static Milisegundos lapso(const Momento& antes, const Momento& despues);
    void ponerseAlDia(const Momento& ahora);
    void terminarRafagaPendiente();
    void abrirVentana(quint64 plataforma);
    void terminarRafaga(bool desdeEnter = false);
    void terminarRafagaBajoDialogo();
    void rafagaIgnorada();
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
    QString _codigoParcial;
    bool _rafagaPropia = false;  // the run in progress is the owner's own reading
    Momento _ultimoDigito;       // the run's last digit
    Momento _inicioVentana;      // when the Enter window opened
    bool _prefijo = false;
    bool _prefijoValido = false;
    std::unique_ptr<Temporizador> _espera;
    std::unique_ptr<Temporizador> _esperaSufijo;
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
