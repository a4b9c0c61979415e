/*
 * Fetches suspended sales a page at a time, turns a row into the texts of the list and hands back
 * the sale picked in a dialog. elegirSuspendida opens the view, asks for page 0 and waits for the
 * result. Searches, page changes and refreshes all go through lanzar to cargar, which announces
 * its start and its outcome with cambio. _secuencia ties them together: each load or search raises
 * it, and an answer carrying an older number is dropped, so the latest request wins whatever order
 * the answers arrive in.
 */
#include "suspendidas.h"

#include "suspendidas_vista.h"
#include "red/api.h"
#include "nucleo/codificacion.h"
#include "nucleo/errores.h"
#include "diseno/navegador_pos.h"
#include "nucleo/valores.h"
#include "venta/venta.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace quindora {

namespace {

// Fractions are cut toward zero: 12.9 gives 12 and -3.7 gives -3. Infinity and NaN give 0.
std::int64_t entero(const Json& valor) {
    const Json n = numero(valor);
    if (n.is_number_float()) {
        const double d = std::trunc(n.get<double>());
        if (!std::isfinite(d)) return 0;
        // Converting a double outside the int64 range is undefined, so anything from 2^62 up is
        // caught first: a huge positive value becomes half the maximum, a huge negative one 0.
        return std::abs(d) >= 0x1p62 ? (d > 0 ? std::numeric_limits<std::int64_t>::max() / 2 : 0)
                                     : static_cast<std::int64_t>(d);
    }
    // Limited before the cast, since a larger unsigned value would turn negative.
    if (n.is_number_unsigned())
        return std::int64_t(std::min<std::uint64_t>(n.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
    return n.get<std::int64_t>();
}

}  // namespace

TextosSuspendida textosSuspendida(const Json& fila) {
    const Venta venta = Venta::leer(miembro(fila, "detalle"));
    TextosSuspendida t;
    t.titulo = venta.referencia.isEmpty() ? QStringLiteral("Venta sin referencia") : venta.referencia;
    QString fecha;
    const Json& f = miembro(fila, "fecha");
    if (f.is_string()) {
        const QDateTime cuando = QDateTime::fromString(QString::fromStdString(f.get<std::string>()), Qt::ISODateWithMs);
        // A missing or unreadable date leaves fecha empty and the row is still listed. Valid ones
        // are shown in the register's local time.
        if (cuando.isValid()) fecha = cuando.toLocalTime().toString(QStringLiteral("dd/MM HH:mm"));
    }
    // Added up in 128 bits so that large quantities cannot overflow before the sum is brought into
    // the int64 range below.
    __int128 articulos = 0;
    for (const auto& l : venta.lineas) articulos += fijo::millonesimas(miembro(l, "cantidad"));
    const auto tope = std::numeric_limits<std::int64_t>::max();
    const std::int64_t suma = articulos > tope ? tope : articulos < -tope ? -tope : std::int64_t(articulos);
    // The first number counts lines and the second adds up their quantities: two lines of 2 and 3
    // units show 2 and 5.
    t.subtitulo = fecha + QStringLiteral(" · ") + textoCampo(miembro(fila, "vendedor")) + QLatin1Char('\n') +
                  QString::number(venta.lineas.size()) + QStringLiteral(" líneas · ") + fijo::texto(suma) +
                  QStringLiteral(" artículos");
    t.importe = pesos(Json(venta.total()));
    return t;
}

ControladorSuspendidas::ControladorSuspendidas(ApiCaja* api, Reloj* reloj, QObject* padre)
    : QObject(padre), _api(api), _reloj(reloj ? reloj : &Reloj::sistema()) {}

QCoro::Task<> ControladorSuspendidas::cargar(int pagina) {
    QPointer<ControladorSuspendidas> yo(this);
    // This load's own number; if _secuencia has moved on when the answer comes, a newer load or
    // search has replaced it.
    const quint64 numero = ++_secuencia;
    _cargando = true;
    _error.reset();
    emit cambio();
    const QString ruta = QStringLiteral("borradores?") +
                         QString::fromLatin1(consulta({{QStringLiteral("q"), _busqueda.trimmed()},
                                                       {QStringLiteral("pagina"), QString::number(pagina)},
                                                       {QStringLiteral("limite"), QStringLiteral("10")}}));
    std::optional<Json> respuesta;
    // Filled inside the try and moved to _filas only on success, so a malformed answer leaves the
    // rows on show untouched.
    std::vector<Json> filas;
    try {
        ApiCaja* api = _api;
        auto tarea = api->datos(ruta);
        respuesta = co_await std::move(tarea);
        // Asked for ten: an answer with more shows the first ten.
        filas = objetos(miembro(*respuesta, "filas"), filasPorPaginaSuspendidas);
    } catch (...) {
        // Whatever the cause, an expired session included: the dialog offers a retry.
        respuesta.reset();
    }
    // yo is tested first because _secuencia belongs to the controller, which may have been deleted
    // during the wait.
    if (!yo || numero != _secuencia) co_return;
    if (respuesta) {
        _filas = std::move(filas);
        _total = entero(miembro(*respuesta, "total"));
        // Changes only with a good answer: after a failure the rows, the total and the page number
        // still match each other.
        _pagina = pagina;
    } else {
        _error = QStringLiteral("No se pudieron consultar las ventas. Reintenta.");
    }
    _cargando = false;
    emit cambio();
}

// The lambda captures nothing and takes its values as parameters: captures would die with the
// temporary lambda at the first wait, while parameters are copied into the coroutine.
void ControladorSuspendidas::lanzar(int pagina) {
    // cargar never fails; the task runs on its own.
    [](QPointer<ControladorSuspendidas> yo, int p) -> QCoro::Task<> {
        if (!yo) co_return;
        auto tarea = yo->cargar(p);
        co_await std::move(tarea);
    }(QPointer<ControladorSuspendidas>(this), pagina);
}

void ControladorSuspendidas::buscar(const QString& t) {
    _busqueda = t;
    ++_secuencia;  // an answer still on its way is dropped
    _espera.reset();
    QPointer<ControladorSuspendidas> yo(this);
    // Each change of text replaces the wait in _espera, so fast typing sends one request, for the
    // last text. It starts at page 0, as the old page number means nothing for a new search.
    _espera = _reloj->programar(esperaBusquedaSuspendidas, [yo] {
        if (yo) yo->lanzar(0);
    });
}

void ControladorSuspendidas::anterior() {
    if (hayAnterior()) lanzar(_pagina - 1);
}

void ControladorSuspendidas::siguiente() {
    // _pagina moves only when the answer arrives, so repeated calls on page 2 before then can ask
    // only for page 3.
    if (haySiguiente()) lanzar(_pagina + 1);
}

void ControladorSuspendidas::actualizar() {
    // A load already under way is left to finish; a second one would only make its answer be
    // dropped.
    if (!_cargando) lanzar(_pagina);
}

// Drops only the search still waiting for its delay; a request already sent goes on.
void ControladorSuspendidas::detener() { _espera.reset(); }

QCoro::Task<std::optional<Json>> elegirSuspendida(QWidget* contexto, ApiCaja* api, Reloj* reloj) {
    auto* navegador = NavegadorPOS::paraDialogo(contexto);
    auto* controlador = new ControladorSuspendidas(api, reloj ? reloj : &api->reloj());
    auto* vista = new VistaSuspendidas(controlador);
    RutaPOS* ruta = navegador->abrirModal(vista, true);
    vista->setRuta(ruta);
    // cargar emits cambio before its first wait, that is, inside this call, so the view and its
    // route must be in place by now.
    controlador->lanzar(0);
    auto espera = esperarResultado<Json>(ruta);
    std::optional<Json> r = co_await std::move(espera);
    co_return r;
}

}  // namespace quindora
