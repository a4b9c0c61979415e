#include "lector_venta.h"

#include "nucleo/tiempos.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QWidget>
#include <QWindow>
#include <algorithm>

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
// could run: a gap counts by the platform's times where both keys carry one,
// and by the clock where that says more (keys the reader saw that far apart
// were that far apart, and tests and synthetic events carry no time).
LectorVenta::Momento LectorVenta::momento(const EventoTecla& e) const { return {e.instante, _reloj.monotono()}; }

Milisegundos LectorVenta::lapso(const Momento& antes, const Momento& despues) {
    Milisegundos r = despues.reloj - antes.reloj;
    // A platform time that goes back (a 32-bit X time wrapping) says nothing.
    if (antes.plataforma && despues.plataforma && despues.plataforma >= antes.plataforma)
        r = std::max(r, Milisegundos(despues.plataforma - antes.plataforma));
    return r;
}

// What the timers would have done by the time this key was pressed: a run
// whose last digit came 45 ms or more before it had ended, and opened the
// Enter window then.
void LectorVenta::ponerseAlDia(const Momento& ahora) {
    if (!_prefijo && !_codigoParcial.isEmpty() && lapso(_ultimoDigito, ahora) >= tiempos::rafagaLector)
        terminarRafagaPendiente();
}

void LectorVenta::terminarRafagaPendiente() {
    if (_rafagaPropia)
        terminarRafaga();
    else
        terminarRafagaBajoDialogo();
}

ResultadoTecla LectorVenta::recibir(const EventoTecla& e) {
    if (!e.presion || e.repetida)
        return _prefijo ? ResultadoTecla::Manejada : ResultadoTecla::Ignorada;

    const Momento ahora = momento(e);
    ponerseAlDia(ahora);

    if (e.tecla == Qt::Key_F12) {
        reiniciar();
        _prefijo = true;
        _prefijoValido = _puedeLeer();
        return esperarPrefijo();
    }

    if (!_prefijo) {
        const bool enVentana = _esperaSufijo && _esperaSufijo->activo() &&
                               lapso(_inicioVentana, ahora) < tiempos::sufijoLector;
        _esperaSufijo.reset();
        if (esEnter(e.tecla) && enVentana) return ResultadoTecla::Manejada;
        // Under a dialog nothing is taken, whatever has the focus, but a
        // burst as long as a code keeps its Enter from the dialog.
        const bool propia = _puedeLeer() && !_campoEnfocado();
        if (propia || dialogoAbierto()) {
            if (esEnter(e.tecla) && propia && !_codigoParcial.isEmpty()) {
                terminarRafaga(true);
                return ResultadoTecla::Manejada;
            }
            if (esEnter(e.tecla) && !propia && _codigoParcial.size() >= largoMinimo) {
                limpiarCodigo();
                rafagaIgnorada();
                return ResultadoTecla::Manejada;
            }
            const bool conModificador =
                e.modificadores & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
            if (esDigito(e.texto) && !conModificador) {
                if (!propia && _codigoParcial.isEmpty() && _guardarCampo) _guardarCampo();
                if (_codigoParcial.size() <= largoMaximo) _codigoParcial += e.texto;
                _rafagaPropia = propia;
                _ultimoDigito = ahora;
                _espera = _reloj.programar(tiempos::rafagaLector, [this] { terminarRafagaPendiente(); });
                return ResultadoTecla::Ignorada;
            }
        }
        limpiarCodigo();
        return ResultadoTecla::Ignorada;
    }

    if (esEnter(e.tecla)) {
        const QString codigo = _codigoParcial;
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
        if (_codigoParcial.size() + e.texto.size() > largoMaximo)
            _prefijoValido = false;
        else
            _codigoParcial += e.texto;
    }
    _espera.reset();
    return esperarPrefijo();
}

ResultadoTecla LectorVenta::esperarPrefijo() {
    _espera = _reloj.programar(tiempos::prefijoLector, [this] { limpiarCodigo(); });
    return ResultadoTecla::Manejada;
}

void LectorVenta::terminarRafaga(bool desdeEnter) {
    const QString codigo = _codigoParcial;
    limpiarCodigo();
    if (!_puedeLeer() || _campoEnfocado()) return;
    if (!desdeEnter && !codigo.isEmpty()) abrirVentana(_ultimoDigito.plataforma);
    if (codigo.size() >= largoMinimo && codigo.size() <= largoMaximo) _entregar(codigo);
}

// A person types no six digits under 45 ms apart: this was a scanner, and
// its Enter, if it comes, falls in the window. A burst over 160 is no code,
// but no person either.
void LectorVenta::terminarRafagaBajoDialogo() {
    const qsizetype largo = _codigoParcial.size();
    limpiarCodigo();
    if (largo < largoMinimo || !dialogoAbierto()) return;
    abrirVentana(_ultimoDigito.plataforma);
    rafagaIgnorada();
}

// The notice says the scan was not taken: its digits leave the field too.
void LectorVenta::rafagaIgnorada() {
    if (_devolverCampo) _devolverCampo();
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

void LectorVenta::esperarSufijo() { abrirVentana(0); }

// A burst's window opens 45 ms after its last digit, by the platform's time
// as well when the digit carried one.
void LectorVenta::abrirVentana(quint64 plataforma) {
    const quint64 desde = plataforma ? plataforma + quint64(tiempos::rafagaLector.count()) : 0;
    _inicioVentana = {desde, _reloj.monotono()};
    _esperaSufijo = _reloj.programar(tiempos::sufijoLector, [] {});
}

void LectorVenta::limpiarCodigo() {
    // Called from the timer's own callback too: the timer object is released
    // later by the next programar/reset, never while it runs.
    if (_espera) _espera->cancelar();
    _codigoParcial.clear();
    _prefijo = false;
    _prefijoValido = false;
}

void LectorVenta::reiniciar() {
    limpiarCodigo();
    if (_esperaSufijo) _esperaSufijo->cancelar();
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
