#include "lector_venta.h"

#include "nucleo/tiempos.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace quindora {

EventoTecla EventoTecla::desde(const QKeyEvent& evento) {
    EventoTecla e;
    e.presion = evento.type() != QEvent::KeyRelease;
    e.repetida = evento.isAutoRepeat();
    e.tecla = evento.key();
    e.texto = evento.text();
    e.modificadores = evento.modifiers();
    e.instante = evento.timestamp();
    return e;
}

LectorVenta::LectorVenta(std::function<bool()> puedeLeer, std::function<bool()> campoEnfocado,
                         std::function<void(const QString&)> entregar, Reloj& reloj)
    : _puedeLeer(std::move(puedeLeer)),
      _campoEnfocado(std::move(campoEnfocado)),
      _entregar(std::move(entregar)),
      _reloj(reloj) {}

LectorVenta::~LectorVenta() = default;

bool LectorVenta::esEnter(int tecla) {
    return tecla == Qt::Key_Return || tecla == Qt::Key_Enter;
}

bool LectorVenta::esDigito(const QString& texto) {
    static const QRegularExpression digito(QStringLiteral("^[0-9]$"));
    return digito.match(texto).hasMatch();
}

bool LectorVenta::esImprimible(const QString& texto) {
    static const QRegularExpression imprimible(QStringLiteral("^[^\\x{00}-\\x{1f}\\x{7f}]+$"));
    return imprimible.match(texto).hasMatch();
}

// A burst is judged by when its keys were pressed. After a busy moment the
// platform hands over keys typed well apart all at once, before any timer
// could run, or keys pressed a few ms apart after a timer ran: where keys
// carry the platform's time, it alone decides. Tests and synthetic events
// carry none: the clock stands in.
LectorVenta::Momento LectorVenta::momento(const EventoTecla& e) const { return {e.instante, _reloj.monotono()}; }

Milisegundos LectorVenta::lapso(const Momento& antes, const Momento& despues) {
    if (antes.plataforma && despues.plataforma && despues.plataforma >= antes.plataforma)
        return Milisegundos(despues.plataforma - antes.plataforma);
    return despues.reloj - antes.reloj;
}

// What the run's end should have been by the time this key was pressed: a
// run whose last digit came 45 ms or more before it has ended, and one the
// timer ended goes on when this key came sooner than that after its last.
void LectorVenta::ponerseAlDia(const Momento& ahora) {
    if (!_rafaga.codigo.isEmpty()) {
        if (lapso(_rafaga.ultimo, ahora) >= tiempos::rafagaLector) terminarRafagaPendiente();
    } else if (_concluida) {
        if (lapso(_concluida->ultimo, ahora) < tiempos::rafagaLector) {
            _rafaga = *std::exchange(_concluida, std::nullopt);
            _ventana.reset();  // its end opens it again
        } else {
            _concluida.reset();
        }
    }
}

LectorVenta::Rafaga LectorVenta::tomarRafaga() {
    if (_espera) _espera->cancelar();
    return std::exchange(_rafaga, {});
}

void LectorVenta::terminarRafagaPendiente(bool porTemporizador) {
    Rafaga r = tomarRafaga();
    if (r.propia)
        terminarRafaga(r, false);
    else
        terminarRafagaBajoDialogo(r, false);
    if (porTemporizador) _concluida = std::move(r);
}

ResultadoTecla LectorVenta::recibir(const EventoTecla& e) {
    if (!e.presion || e.repetida)
        return _prefijo ? ResultadoTecla::Manejada : ResultadoTecla::Ignorada;

    const Momento ahora = momento(e);
    if (!_prefijo) ponerseAlDia(ahora);

    if (e.tecla == Qt::Key_F12) {
        reiniciar();
        _prefijo = true;
        _prefijoValido = _puedeLeer();
        return esperarPrefijo();
    }

    if (!_prefijo) {
        const bool enVentana = _ventana && lapso(_ventana->desde, ahora) < _ventana->duracion;
        _ventana.reset();
        if (esEnter(e.tecla) && enVentana) return ResultadoTecla::Manejada;
        // Under a dialog nothing is taken, whatever has the focus, but a
        // burst at a scanner's pace keeps its Enter from the dialog.
        const bool propia = _puedeLeer() && !_campoEnfocado();
        if (propia || dialogoAbierto()) {
            if (esEnter(e.tecla) && propia && !_rafaga.codigo.isEmpty()) {
                Rafaga r = tomarRafaga();
                terminarRafaga(r, true);
                return ResultadoTecla::Manejada;
            }
            if (esEnter(e.tecla) && !propia && _rafaga.codigo.size() >= rafagaMinima) {
                Rafaga r = tomarRafaga();
                terminarRafagaBajoDialogo(r, true);
                return ResultadoTecla::Manejada;
            }
            const bool conModificador =
                e.modificadores & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
            if (esDigito(e.texto) && !conModificador) {
                // The field as it was when the run became one under a dialog:
                // at its first digit, or when a dialog opened during it.
                if (!propia && (_rafaga.codigo.isEmpty() || _rafaga.propia) && _guardarCampo) _guardarCampo();
                if (_rafaga.codigo.size() <= largoMaximo) _rafaga.codigo += e.texto;
                _rafaga.propia = propia;
                _rafaga.ultimo = ahora;
                _espera = _reloj.programar(tiempos::rafagaLector, [this] { terminarRafagaPendiente(true); });
                return ResultadoTecla::Ignorada;
            }
        }
        // Any other key ends the run: under a dialog, what it was (its digits
        // leave the field); the owner's own reading takes digits alone.
        if (!_rafaga.propia && !_rafaga.codigo.isEmpty())
            terminarRafagaPendiente();
        else
            limpiarCodigo();
        return ResultadoTecla::Ignorada;
    }

    if (esEnter(e.tecla)) {
        const QString codigo = _rafaga.codigo;
        const bool entregable = _prefijoValido && _puedeLeer() && !codigo.isEmpty();
        limpiarCodigo();
        if (entregable)
            _entregar(codigo);
        else if (!codigo.isEmpty() && dialogoAbierto() && _lecturaIgnorada)
            _lecturaIgnorada();
        return ResultadoTecla::Manejada;
    }
    if (e.tecla == Qt::Key_Escape) {
        reiniciar();
        return ResultadoTecla::Ignorada;
    }
    _prefijoValido = _prefijoValido && _puedeLeer();
    if (esImprimible(e.texto)) {
        if (_rafaga.codigo.size() + e.texto.size() > largoMaximo)
            _prefijoValido = false;
        else
            _rafaga.codigo += e.texto;
    }
    _espera.reset();
    return esperarPrefijo();
}

ResultadoTecla LectorVenta::esperarPrefijo() {
    _espera = _reloj.programar(tiempos::prefijoLector, [this] { limpiarCodigo(); });
    return ResultadoTecla::Manejada;
}

// The owner's own reading takes a code once, however a busy moment cut it.
void LectorVenta::terminarRafaga(Rafaga& r, bool desdeEnter) {
    if (!_puedeLeer() || _campoEnfocado()) return;
    if (!desdeEnter) abrirVentanaTras(r);
    if (r.entregada || r.codigo.size() < largoMinimo || r.codigo.size() > largoMaximo) return;
    r.entregada = true;
    _entregar(r.codigo);
}

// No person types two digits under 45 ms apart: this was a scanner, and its
// Enter, if it comes, falls in the window. Its digits leave the field, and
// the seller is told once.
void LectorVenta::terminarRafagaBajoDialogo(Rafaga& r, bool desdeEnter) {
    if (r.codigo.size() < rafagaMinima || !dialogoAbierto()) return;
    if (!desdeEnter) abrirVentanaTras(r);
    if (_devolverCampo) _devolverCampo();
    if (r.avisada) return;
    r.avisada = true;
    if (_lecturaIgnorada) _lecturaIgnorada();
}

void LectorVenta::vigilarDialogos(std::function<bool()> abierto, std::function<void()> ignorada) {
    _dialogoAbierto = std::move(abierto);
    _lecturaIgnorada = std::move(ignorada);
}

void LectorVenta::devolverDigitos(std::function<void()> guardar, std::function<void()> devolver) {
    _guardarCampo = std::move(guardar);
    _devolverCampo = std::move(devolver);
}

// A burst's window opens 45 ms after its last digit and lasts 250 ms.
void LectorVenta::abrirVentanaTras(const Rafaga& r) {
    _ventana = Ventana{r.ultimo, tiempos::rafagaLector + tiempos::sufijoLector};
}

void LectorVenta::esperarSufijo() { _ventana = Ventana{{0, _reloj.monotono()}, tiempos::sufijoLector}; }

void LectorVenta::limpiarCodigo() {
    // Called from the timer's own callback too: the timer object is released
    // later by the next programar/reset, never while it runs.
    if (_espera) _espera->cancelar();
    _rafaga = {};
    _prefijo = false;
    _prefijoValido = false;
}

void LectorVenta::reiniciar() {
    limpiarCodigo();
    _concluida.reset();
    _ventana.reset();
}

// ---------------------------------------------------------------------------

FiltroTeclasLector::FiltroTeclasLector(LectorVenta& lector, QObject* parent,
                                       std::function<bool(QObject*, QKeyEvent*)> siguiente)
    : QObject(parent), _lector(lector), _siguiente(std::move(siguiente)) {}

bool FiltroTeclasLector::mismaEntrega(QObject* objeto, QEvent* evento) const {
    if (_ultima.evento != evento || _ultima.tipo != evento->type() || !_ultima.receptor) return false;
    QObject* previo = _ultima.receptor.data();
    if (previo == objeto) return false;
    // From the window to its focused widget, or up from a widget to its parent.
    if (auto* ventana = qobject_cast<QWindow*>(previo)) {
        auto* w = qobject_cast<QWidget*>(objeto);
        return w && w->window()->windowHandle() == ventana;
    }
    auto* w = qobject_cast<QWidget*>(previo);
    return w && w->parentWidget() == objeto;
}

bool FiltroTeclasLector::eventFilter(QObject* objeto, QEvent* evento) {
    const auto tipo = evento->type();
    if (tipo != QEvent::KeyPress && tipo != QEvent::KeyRelease && tipo != QEvent::ShortcutOverride)
        return false;
    auto* tecla = static_cast<QKeyEvent*>(evento);
    bool manejada;
    if (mismaEntrega(objeto, evento)) {
        manejada = _ultima.manejada;
    } else {
        manejada = decidir(objeto, tecla);
    }
    _ultima = {evento, tipo, objeto, manejada};
    if (manejada) tecla->accept();
    return manejada;
}

bool FiltroTeclasLector::decidir(QObject* objeto, QKeyEvent* tecla) {
    const auto evento = EventoTecla::desde(*tecla);
    if (tecla->type() == QEvent::ShortcutOverride) {
        // The KeyPress of the same key follows unless a shortcut takes it:
        // decide now so the override can keep the shortcut from firing.
        const bool manejada = _lector.recibir(evento) == ResultadoTecla::Manejada;
        _anticipo = {true, evento.tecla, evento.texto, evento.modificadores, evento.repetida,
                     tecla->timestamp(), manejada};
        return manejada;
    }
    bool manejada;
    const bool anticipada = _anticipo.activo && tecla->type() == QEvent::KeyPress &&
                            _anticipo.tecla == evento.tecla && _anticipo.texto == evento.texto &&
                            _anticipo.modificadores == evento.modificadores &&
                            _anticipo.repetida == evento.repetida &&
                            _anticipo.instante == tecla->timestamp();
    _anticipo.activo = false;
    if (anticipada)
        manejada = _anticipo.manejada;
    else
        manejada = _lector.recibir(evento) == ResultadoTecla::Manejada;
    if (!manejada && tecla->type() == QEvent::KeyPress && _siguiente)
        manejada = _siguiente(objeto, tecla);
    return manejada;
}

}  // namespace quindora
