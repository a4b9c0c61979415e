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
    if (antes.plataforma && despues.plataforma) {
        constexpr quint64 ancho32 = 0xffffffffULL;
        const bool de32 = antes.plataforma <= ancho32 && despues.plataforma <= ancho32;
        const quint64 diferencia =
            de32 ? quint64(quint32(despues.plataforma - antes.plataforma)) : despues.plataforma - antes.plataforma;
        // Half the width or more is a time that went back.
        if (diferencia < (de32 ? quint64(1) << 31 : quint64(1) << 63)) return Milisegundos(diferencia);
    }
    return despues.reloj - antes.reloj;
}

// What the run's end should have been by the time this key was pressed: a
// run whose last digit came 45 ms or more before it has ended, and one that
// silence ended goes on when this key came sooner than that after its last.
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

void LectorVenta::terminarRafagaPendiente(bool porSilencio) {
    Rafaga r = tomarRafaga();
    terminarRafaga(r, false);
    if (porSilencio) _concluida = std::move(r);
}

ResultadoTecla LectorVenta::recibir(const EventoTecla& e) {
    if (!e.presion || e.repetida)
        return _prefijo ? ResultadoTecla::Manejada : ResultadoTecla::Ignorada;

    ++_teclas;
    const Momento ahora = momento(e);
    if (!_prefijo) ponerseAlDia(ahora);

    if (e.tecla == Qt::Key_F12) {
        reiniciar();
        _prefijo = true;
        _prefijoValido = _puedeLeer();
        return esperarPrefijo();
    }

    if (!_prefijo) {
        // The window is judged by the Enter's own time: however late a busy
        // moment delivers the scanner's Enter, it decides nothing.
        const bool enVentana = _ventana && lapso(_ventana->desde, ahora) < _ventana->duracion;
        _ventana.reset();
        if (esEnter(e.tecla)) return enVentana ? ResultadoTecla::Manejada : terminarConEnter();
        const bool conModificador = e.modificadores & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
        if (esDigito(e.texto) && !conModificador && agregarDigito(e, ahora)) return ResultadoTecla::Ignorada;
        // Any other key ends the run as it is.
        if (!_rafaga.codigo.isEmpty()) terminarRafagaPendiente();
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

// A digit joins the run: under a dialog (or in a run that met one) to be
// refused, on the sale screen or in its search field to be read. A digit in
// any other field is the seller's.
bool LectorVenta::agregarDigito(const EventoTecla& e, const Momento& ahora) {
    Rafaga& r = _rafaga;
    const bool nueva = r.codigo.isEmpty();
    if (dialogoAbierto()) {
        if (!r.entregada) r.rechazada = true;
    } else if (!r.rechazada) {
        if (!_puedeLeer()) return false;
        if (busquedaEnfocada()) {
            if (r.enBusqueda++ == 0) r.busquedaLibre = _busqueda.libre && _busqueda.libre();
        } else if (_campoEnfocado()) {
            return false;
        }
    }
    // Before the digit reaches the focused field, whatever it is.
    if (_guardarCampo) _guardarCampo(nueva);
    if (r.codigo.size() <= largoMaximo) r.codigo += e.texto;
    r.ultimo = ahora;
    programarFin();
    return true;
}

ResultadoTecla LectorVenta::terminarConEnter() {
    if (_rafaga.codigo.isEmpty()) return ResultadoTecla::Ignorada;
    // The Enter is a key of the run too: one that comes under a dialog
    // keeps the run from being taken.
    if (dialogoAbierto() && !_rafaga.entregada) _rafaga.rechazada = true;
    Rafaga r = tomarRafaga();
    if (r.rechazada && r.codigo.size() < rafagaMinima) return ResultadoTecla::Ignorada;  // a person's digit
    if (terminarRafaga(r, true)) return ResultadoTecla::Manejada;
    // The search field submits what the seller typed there.
    return r.enBusqueda > 0 ? ResultadoTecla::Ignorada : ResultadoTecla::Manejada;
}

void LectorVenta::programarFin() {
    // Its own callback may be the one running: kept, cancelled, until the next.
    if (_espera) _espera->cancelar();
    _esperaAnterior = std::move(_espera);
    _vence = _reloj.monotono() + tiempos::rafagaLector;
    _espera = _reloj.programar(tiempos::rafagaLector, [this] { alVencer(); });
}

ResultadoTecla LectorVenta::esperarPrefijo() {
    _espera = _reloj.programar(tiempos::prefijoLector, [this] { limpiarCodigo(); });
    return ResultadoTecla::Manejada;
}

// Silence ends a run, but only once the keys already waiting were handled:
// a timer that runs late says the register was busy and keys pressed
// meanwhile may not have reached it yet, so it waits again; on time, the
// end is posted behind whatever input the event loop already holds.
void LectorVenta::alVencer() {
    if (_rafaga.codigo.isEmpty()) return;
    if (_reloj.monotono() - _vence > tiempos::atrasoOcupado) {
        programarFin();
        return;
    }
    if (!_turnoDelBucle) _turnoDelBucle = std::make_unique<QObject>();
    QMetaObject::invokeMethod(
        _turnoDelBucle.get(),
        [this, teclas = _teclas] {
            if (teclas == _teclas && !_rafaga.codigo.isEmpty() && !_prefijo) terminarRafagaPendiente(true);
        },
        Qt::QueuedConnection);
}

// The owner's reading takes a code once, however a busy moment cut it; a
// refused run takes its digits back out of every field and tells the seller
// once.
bool LectorVenta::terminarRafaga(Rafaga& r, bool desdeEnter) {
    if (r.rechazada) {
        if (r.codigo.size() < rafagaMinima) return false;
        if (!desdeEnter) abrirVentanaTras(r);
        if (_devolverCampo) _devolverCampo();
        if (!r.avisada && !r.entregada) {
            r.avisada = true;
            if (_lecturaIgnorada) _lecturaIgnorada();
        }
        return true;
    }
    const bool enBusqueda = r.enBusqueda > 0;
    if (r.entregada) {
        if (!desdeEnter) abrirVentanaTras(r);
        return true;
    }
    const bool largo = r.codigo.size() >= largoMinimo && r.codigo.size() <= largoMaximo;
    // A code typed into the search field is one only as the field's whole text.
    const bool enCampo = !enBusqueda || (r.busquedaLibre && _busqueda.texto && _busqueda.entregar &&
                                         _busqueda.texto() == r.codigo.right(r.enBusqueda));
    if (!largo || !enCampo || !_puedeLeer()) {
        if (!desdeEnter && !enBusqueda) abrirVentanaTras(r);
        return false;
    }
    if (!desdeEnter) abrirVentanaTras(r);
    r.entregada = true;
    if (enBusqueda)
        _busqueda.entregar(r.codigo);
    else
        _entregar(r.codigo);
    return true;
}

void LectorVenta::vigilarDialogos(std::function<bool()> abierto, std::function<void()> ignorada) {
    _dialogoAbierto = std::move(abierto);
    _lecturaIgnorada = std::move(ignorada);
}

void LectorVenta::devolverDigitos(std::function<void(bool)> guardar, std::function<void()> devolver) {
    _guardarCampo = std::move(guardar);
    _devolverCampo = std::move(devolver);
}

void LectorVenta::leerEnBusqueda(CampoBusqueda campo) { _busqueda = std::move(campo); }

// A burst's window opens 45 ms after its last digit and lasts 250 ms, both
// by the keys' own times.
void LectorVenta::abrirVentanaTras(const Rafaga& r) {
    _ventana = Ventana{r.ultimo, tiempos::rafagaLector + tiempos::sufijoLector};
}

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
