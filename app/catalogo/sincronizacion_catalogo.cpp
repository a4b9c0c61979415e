/*
 * Keeps a register's local catalog in step with the server. iniciar closes the previous session,
 * brings the catalog up to date through actualizar and then leaves a subscription running. One
 * update pass asks for the current state, downloads a package from the stored revision and has it
 * written to the file on a worker thread, while searches go on reading the open database. The
 * subscription listens to two event streams and calls actualizar when one announces a newer
 * revision. The coroutines interleave on one event loop, so after a wait they check that the
 * service still exists and that its generation counters have not moved on.
 */
#include "sincronizacion_catalogo.h"

#include "red/api.h"
#include "nucleo/codificacion.h"
#include "configuracion.h"
#include "nucleo/errores.h"
#include "lector_avisos.h"
#include "paquete_catalogo.h"
#include "red/red.h"
#include "nucleo/tiempos.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <mutex>
#include <thread>

namespace quindora {

// What both listeners of one subscription share, read-only once filled. g and a are the values of
// _generacion and _generacionAvisos at the time, which the listeners hand to _vigente to learn
// whether they have been replaced.
struct SincronizacionCatalogo::Suscripcion {
    std::uint64_t g = 0;
    std::uint64_t a = 0;
    QUrl origen;
    QString token;
};

namespace {

// Runs a task nobody awaits; its failure has already been reported where it matters.
QCoro::Task<> ignorar(QCoro::Task<> tarea) {
    try {
        co_await std::move(tarea);
    } catch (...) {
    }
}

// Turns the end of a task into one callback: a null pointer on success, the exception otherwise.
// Unlike ignorar, it passes the failure on to someone who can act on it.
QCoro::Task<> vigilar(QCoro::Task<> tarea, std::function<void(std::exception_ptr)> alTerminar) {
    std::exception_ptr fallo;
    try {
        co_await std::move(tarea);
    } catch (...) {
        fallo = std::current_exception();
    }
    alTerminar(fallo);
}

// The package applies still running on their workers. Each is joined: a
// finished one at the next launch, the rest when the process exits (this
// object's destruction), so an exit during an apply waits for its commit or
// rollback instead of tearing the process down under a live thread.
class HilosAplicacion {
public:
    static HilosAplicacion& instancia() {
        static HilosAplicacion hilos;
        return hilos;
    }

    void lanzar(std::function<void()> trabajo, std::function<void()> alTerminar) {
        std::lock_guard bloqueo(_mutex);
        for (auto it = _hilos.begin(); it != _hilos.end();) {
            // hecho becomes true as the thread's last step, after it has released _mutex. Joining
            // here with the lock held is therefore brief; joining a thread that still had to take
            // the lock would deadlock.
            if (it->hecho->load()) {
                it->hilo.join();
                it = _hilos.erase(it);
            } else {
                ++it;
            }
        }
        auto hecho = std::make_shared<std::atomic<bool>>(false);
        std::thread hilo([this, trabajo = std::move(trabajo), alTerminar = std::move(alTerminar), hecho] {
            // Runs without the lock, so a long apply does not block other launches. An exception
            // leaving a thread function ends the process, so the task must catch its own.
            trabajo();
            {
                // Told only while the application object still lives.
                std::lock_guard bloqueo(_mutex);
                // The lock stays held during the call, so aplicacionTerminada cannot clear the
                // flag between the test and the use of the application object. For the same reason
                // alTerminar must not call lanzar, which takes this mutex.
                if (_aplicacionViva) alTerminar();
            }
            hecho->store(true);
        });
        _hilos.push_back({std::move(hilo), std::move(hecho)});
    }

private:
    struct Hilo {
        std::thread hilo;
        std::shared_ptr<std::atomic<bool>> hecho;
    };

    HilosAplicacion() {
        // Crypto registers its own exit cleanup now, so it runs after the joins below.
        OPENSSL_init_crypto(0, nullptr);
        // The flag is settled at first use. With no application object at that moment, tasks still
        // run but their completions are not delivered.
        _aplicacionViva = QCoreApplication::instance() != nullptr;
        if (_aplicacionViva) qAddPostRoutine(&HilosAplicacion::aplicacionTerminada);
    }
    ~HilosAplicacion() {
        // The list is moved out under the lock and joined after releasing it: each thread needs
        // _mutex to finish, so joining with it held would wait forever. Clearing the flag first
        // makes late threads skip their completion call.
        std::list<Hilo> hilos;
        {
            std::lock_guard bloqueo(_mutex);
            _aplicacionViva = false;
            hilos.swap(_hilos);
        }
        for (Hilo& h : hilos) h.hilo.join();
    }
    static void aplicacionTerminada() {
        HilosAplicacion& h = instancia();
        std::lock_guard bloqueo(h._mutex);
        h._aplicacionViva = false;
    }

    std::mutex _mutex;
    std::list<Hilo> _hilos;
    bool _aplicacionViva = false;
};

// A missing key and an explicit null give the same result, so the comparisons below treat a key
// absent on both sides as equal.
Json campo(const Json& objeto, const char* clave) {
    const auto it = objeto.find(clave);
    return it == objeto.end() ? Json() : *it;
}

std::string texto(const Json& objeto, const char* clave) {
    const auto it = objeto.find(clave);
    if (it == objeto.end() || !it->is_string()) throw ErrorTipo(std::string("Campo de catálogo inválido: ") + clave);
    return it->get<std::string>();
}

// Refuses a missing or non-integer value instead of supplying a default: a revision wrongly read
// as 0 would change which package is requested.
std::int64_t entero(const Json& objeto, const char* clave) {
    const auto it = objeto.find(clave);
    if (it == objeto.end() || !it->is_number_integer()) throw ErrorTipo(std::string("Campo de catálogo inválido: ") + clave);
    return it->get<std::int64_t>();
}

bool mismoEnlace(const Json& a, const Json& b) {
    for (const char* clave : {"empresa", "punto", "equipo"})
        if (campo(a, clave) != campo(b, clave)) return false;
    return true;
}

// Covers the catalog's channel and revision and the point's own pair. A move in either one makes
// _aplicar store the favorites again and announce a change.
bool mismasRevisiones(const Json& a, const Json& b) {
    for (const char* clave : {"canal", "revision", "canalPunto", "revisionPunto"})
        if (campo(a, clave) != campo(b, clave)) return false;
    return true;
}

// Uniform in the range from 0 up to but not including tope, which must be positive and fit in an
// int. Added to retry delays, it spreads out registers that failed at the same moment.
Milisegundos azar(Milisegundos tope) {
    return Milisegundos(QRandomGenerator::global()->bounded(static_cast<int>(tope.count())));
}

// Aborts and releases a stream's reply however the reading coroutine ends.
struct Flujo {
    // A guarded pointer, because the network manager owns its replies and may be destroyed before
    // the coroutine that holds this object.
    QPointer<QNetworkReply> respuesta;
    explicit Flujo(QNetworkReply* r) : respuesta(r) {}
    Flujo(const Flujo&) = delete;
    Flujo& operator=(const Flujo&) = delete;
    ~Flujo() {
        if (!respuesta) return;
        respuesta->abort();
        // abort emits signals synchronously, and a handler may delete the reply, hence the second
        // test.
        if (respuesta) respuesta->deleteLater();
    }
};

}  // namespace

// Accepts an https address whose host equals a listed suffix or lies below it, ignoring case.
// Blank entries are skipped, since an empty suffix would otherwise match a host ending in a dot;
// an empty list accepts nothing.
bool origenAvisosValido(const QUrl& origen, const QStringList& sufijos) {
    if (!origen.isValid() || origen.scheme() != QLatin1String("https")) return false;
    const QString host = origen.host().toLower();
    if (host.isEmpty()) return false;
    for (const QString& bruto : sufijos) {
        const QString sufijo = bruto.trimmed().toLower();
        if (sufijo.isEmpty()) continue;
        // Only on a label boundary: "evilfirebaseio.com" is not under "firebaseio.com".
        if (host == sufijo || host.endsWith(QLatin1Char('.') + sufijo)) return true;
    }
    return false;
}

// Any option left empty falls back to the configured or system value. An empty suffix list thus
// means the configured suffixes, not a ban on all origins.
SincronizacionCatalogo::SincronizacionCatalogo(ObtenerCatalogo obtener, FalloCatalogo alFallar,
                                               OpcionesSincronizacion opciones, QObject* padre)
    : ServicioCatalogo(padre),
      _obtener(std::move(obtener)),
      _alFallar(std::move(alFallar)),
      _carpeta(opciones.carpeta.empty() ? carpetaCatalogos() : std::move(opciones.carpeta)),
      _reloj(opciones.reloj ? opciones.reloj : &Reloj::sistema()),
      _sufijos(opciones.sufijosAvisos.isEmpty()
                   ? QString::fromUtf8(configuracion::sufijosNotificacion).split(QLatin1Char(';'), Qt::SkipEmptyParts)
                   : std::move(opciones.sufijosAvisos)),
      _autoridades(autoridadesConfiguradas(std::move(opciones.autoridadesExtra))),
      _aplicarPaquete(opciones.aplicar ? std::move(opciones.aplicar) : AplicarPaquete(aplicarCatalogo)) {}

SincronizacionCatalogo::~SincronizacionCatalogo() { cerrar(); }

// Repeating the call for a session whose catalog is ready does nothing; otherwise it starts
// afresh. A failed first update reaches the caller when there is no stored catalog to fall back
// on.
QCoro::Task<> SincronizacionCatalogo::iniciar(QString sesion) {
    if (_sesionActiva == sesion && _catalogoListo) co_return;
    QPointer<SincronizacionCatalogo> yo(this);
    cerrar();
    // Read after cerrar, which raises the counter. The session is also set afterwards, because
    // cerrar clears it.
    const std::uint64_t g = _generacion;
    _sesionActiva = sesion;
    // The file is not touched again until an apply left over from before has ended.
    if (_aplicacion) {
        // cerrar leaves _aplicacion in place so that it can be awaited here. The local copy keeps
        // the shared result alive if the member is reset meanwhile, and the old apply's failure
        // does not concern the new session.
        Pendiente anterior = _aplicacion;
        try {
            co_await anterior->esperar();
        } catch (...) {
        }
        if (!yo || _generacion != g) co_return;
    }
    co_await actualizar();
    if (!yo) co_return;
    // Detached because _suscribir lasts as long as its streams; awaiting it would keep iniciar
    // from returning.
    if (_generacion == g && _catalogoListo) ignorar(_suscribir(g));
}

// Merges overlapping requests. A call made during a pass sets _repetir and waits for the running
// loop, so five calls during one pass cost one further pass, not five. Without a session it
// returns at once.
QCoro::Task<> SincronizacionCatalogo::actualizar() {
    if (!_sesionActiva) co_return;
    if (_actualizacion) {
        _repetir = true;
        Pendiente enCurso = _actualizacion;
        co_await enCurso->esperar();
        co_return;
    }
    auto resultado = std::make_shared<Compartido<bool>>();
    // Stored before the launch: the task starts running inside the call and may even finish there,
    // and _ejecutar clears the member only if it still holds this result.
    _actualizacion = resultado;
    ignorar(_ejecutar(_generacion, resultado));
    co_await resultado->esperar();
}

QCoro::Task<> SincronizacionCatalogo::_ejecutar(std::uint64_t g, Pendiente resultado) {
    QPointer<SincronizacionCatalogo> yo(this);
    std::exception_ptr fallo;
    for (;;) {
        // Cleared before the pass, so a request that arrives while it runs is kept and causes
        // another round.
        _repetir = false;
        fallo = nullptr;
        try {
            co_await _aplicar(g);
        } catch (...) {
            fallo = std::current_exception();
        }
        // A service destroyed meanwhile leaves its waiters alone: they belong to it.
        if (!yo) co_return;
        if (!fallo) {
            if (_repetir && _generacion == g) continue;
            if (_generacion == g) {
                _reintentos = 0;
                _temporizadorReintento.reset();
            }
            break;
        }
        // A failure from a closed session is dropped and its waiters are released normally, since
        // closing is not an error.
        if (_generacion != g) {
            fallo = nullptr;
            break;
        }
        _catalogoAlDia = false;
        emit cambio();
        // Handlers of the signal, like the failure callback below, may destroy the service, so its
        // members are not touched before checking again.
        if (!yo) co_return;
        try {
            _alFallar(fallo);
        } catch (...) {
        }
        if (!yo) co_return;
        if (_sesionActiva) _programarReintento();
        // With a usable catalog the register keeps selling from the stored one.
        if (_catalogoListo) fallo = nullptr;
        break;
    }
    // After a close and a restart the member may already hold the new session's result, which must
    // stay.
    if (_generacion == g && _actualizacion == resultado) _actualizacion.reset();
    if (fallo)
        resultado->fallar(fallo);
    else
        resultado->cumplir(true);
}

void SincronizacionCatalogo::_programarReintento() {
    _temporizadorReintento.reset();
    // The delay doubles with each failure: 1000 ms for n = 0, 8000 ms for n = 3 and 64000 ms from
    // n = 6 on, cut to the configured maximum. Bounding the shift also keeps it from overflowing.
    // The random part is added after the cut, so the total can exceed that maximum.
    const int n = _reintentos++;
    const Milisegundos base = std::min<Milisegundos>(Milisegundos(1000LL << std::min(n, 6)),
                                                     tiempos::reintentoCatalogoMaximo);
    _temporizadorReintento = _reloj->programar(base + azar(tiempos::azarReintentoCatalogo),
                                               [this] { ignorar(actualizar()); });
}

QCoro::Task<> SincronizacionCatalogo::_aplicar(std::uint64_t g) {
    QPointer<SincronizacionCatalogo> yo(this);
    Resultado respuesta = co_await _obtener(QStringLiteral("catalogo"));
    if (!yo || _generacion != g) co_return;
    auto* json = std::get_if<Json>(&respuesta);
    if (!json || !json->is_object()) throw ErrorTipo("El estado del catálogo no es un objeto");
    Json estado = std::move(*json);

    const auto formato = estado.find("formato");
    if (formato == estado.end() || !formato->is_number() || *formato != 1)
        throw ErrorFormato("Formato de catálogo incompatible");

    // Opened in the first pass and kept until cerrar. _estadoBaseDatos stands in for _ultimoEstado
    // in the link check until a pass has completed.
    if (!_baseDatos) {
        _baseDatos = abrirCatalogoEnlace(_carpeta, estado);
        _estadoBaseDatos = estado;
    } else if (!mismoEnlace(estado, _ultimoEstado ? *_ultimoEstado : _estadoBaseDatos)) {
        // Another company, point or device: stop here; the raised generation
        // makes the update loop finish without an error.
        cerrar();
        co_return;
    }

    const std::string canal = texto(estado, "canal");
    const std::int64_t revision = entero(estado, "revision");
    const std::int64_t almacenada = _baseDatos->revision(canal);
    // With revision 40 stored and 45 announced, the package covers 40 to 45; with 40 announced,
    // nothing is downloaded. If the server announces 30, or the last package was refused, desde is
    // 0 and the whole catalog is requested.
    const std::int64_t desde = (_comprobar || revision < almacenada) ? 0 : almacenada;
    // An already stored catalog can be searched while the download runs, and if that download
    // fails _ejecutar does not pass the error to its waiters.
    _catalogoListo = almacenada > 0;

    if (desde != revision) {
        ParametrosConsulta parametros{{QStringLiteral("canal"), QString::fromStdString(canal)},
                                      {QStringLiteral("desde"), QString::number(desde)}};
        if (_comprobar) parametros.emplace_back(QStringLiteral("comprobar"), QStringLiteral("1"));
        parametros.emplace_back(QStringLiteral("hasta"), QString::number(revision));
        const QString ruta = QStringLiteral("catalogo/paquete?") + QString::fromLatin1(consulta(parametros));
        Resultado paquete = co_await _obtener(ruta);
        if (!yo || _generacion != g) co_return;
        auto* bytes = std::get_if<QByteArray>(&paquete);
        if (!bytes) throw ErrorTipo("El paquete de catálogo no es binario");

        Pendiente aplicacion = _lanzarAplicacion(_baseDatos->ruta(), estado, desde, *bytes);
        // Published so that iniciar can wait for this write even after cerrar, which does not stop
        // the worker.
        _aplicacion = aplicacion;
        std::exception_ptr fallo;
        try {
            co_await aplicacion->esperar();
        } catch (...) {
            fallo = std::current_exception();
        }
        if (!yo) co_return;
        // Done before the generation check, so an apply that outlived its session is cleared too,
        // unless a newer one has taken its place.
        if (_aplicacion == aplicacion) _aplicacion.reset();
        if (fallo) {
            // A refused package makes the next download a checked full one.
            try {
                // Rethrown to sort it by type: only ErrorFormato discredits the package. Other
                // failures, such as a database error, leave _comprobar as it was, and the retry
                // asks for the same kind of package.
                std::rethrow_exception(fallo);
            } catch (const ErrorFormato&) {
                if (_generacion == g) _comprobar = true;
            } catch (...) {
            }
            std::rethrow_exception(fallo);
        }
        if (_generacion != g) co_return;
        _comprobar = false;
    }

    const bool favoritosCambiaron = !_ultimoEstado || !mismasRevisiones(*_ultimoEstado, estado);
    if (favoritosCambiaron) _baseDatos->favoritos(campo(estado, "favoritos"));

    _ultimoEstado = estado;
    _catalogoListo = true;
    const bool estabaAlDia = _catalogoAlDia;
    _catalogoAlDia = true;
    // A pass that finds the same revisions while already up to date stays silent, so listeners are
    // not refreshed for nothing.
    if (favoritosCambiaron || !estabaAlDia) emit cambio();
}

SincronizacionCatalogo::Pendiente SincronizacionCatalogo::_lanzarAplicacion(std::filesystem::path ruta, Json estado,
                                                                            std::int64_t desde, QByteArray paquete) {
    auto resultado = std::make_shared<Compartido<bool>>();
    // The worker owns copies of everything it reads; its outcome comes back
    // to the UI loop as a queued call, also after this service is gone.
    auto fallo = std::make_shared<std::exception_ptr>();
    // The worker writes fallo before the completion is queued, and the event loop reads it after,
    // so the pointer needs no lock. The string view points into the task's own copy of the bytes,
    // which outlives the call.
    HilosAplicacion::instancia().lanzar(
        [fallo, ruta = std::move(ruta), estado = std::move(estado), desde, paquete = std::move(paquete),
         aplicar = _aplicarPaquete] {
            try {
                aplicar(ruta, estado, desde,
                        std::string_view(paquete.constData(), static_cast<std::size_t>(paquete.size())));
            } catch (...) {
                *fallo = std::current_exception();
            }
        },
        [resultado, fallo] {
            // Posted to the application object rather than to this service, which may be gone.
            // lanzar makes this call only while that object exists, so instance() is not null
            // here.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [resultado, fallo] {
                    if (*fallo)
                        resultado->fallar(*fallo);
                    else
                        resultado->cumplir(true);
                },
                Qt::QueuedConnection);
        });
    return resultado;
}

// Can be called repeatedly, and also runs from the destructor. Raising both counters makes
// suspended coroutines give up when they resume. Dropping _actualizacion does not strand its
// waiters: the running _ejecutar holds its own reference and still settles it.
void SincronizacionCatalogo::cerrar() {
    ++_generacion;
    ++_generacionAvisos;
    // First: the streams it aborts resume at once and must find themselves stale.
    _cerrarClienteAvisos();
    _comprobar = false;
    _intentosAvisos = 0;
    _sesionActiva.reset();
    _ultimoEstado.reset();
    _actualizacion.reset();
    _repetir = false;
    _temporizadorReintento.reset();
    _temporizadorAvisos.reset();
    if (_baseDatos) {
        _baseDatos->cerrar();
        _baseDatos.reset();
    }
    _estadoBaseDatos = Json();
    _catalogoListo = false;
    _catalogoAlDia = false;
}

// Requires a usable catalog, not a current one, so searches keep working from stored data after a
// failed update.
QCoro::Task<Json> SincronizacionCatalogo::buscar(QString referencia) {
    if (!_catalogoListo || !_baseDatos) throw ErrorEstado("Descargando el catálogo de esta caja");
    co_return _baseDatos->buscar(referencia);
}

QCoro::Task<Json> SincronizacionCatalogo::modificadores(QString productoId) {
    if (!_catalogoListo || !_baseDatos) throw ErrorEstado("Descargando los modificadores");
    co_return _baseDatos->modificadores(productoId.toStdString());
}

void SincronizacionCatalogo::_cerrarClienteAvisos() {
    QPointer<QNetworkAccessManager> cliente = _clienteAvisos;
    // Cleared before aborting, because abort can resume a listener on the spot, and code that runs
    // then must not find the client being closed.
    _clienteAvisos = nullptr;
    if (!cliente) return;
    const auto respuestas = cliente->findChildren<QNetworkReply*>();
    for (QPointer<QNetworkReply> respuesta : respuestas)
        if (respuesta) respuesta->abort();
    if (cliente) cliente->deleteLater();
}

// Replaces any earlier subscription, runs one to its end and schedules the next. It serves the
// first connection, the renewal and the reconnection alike.
QCoro::Task<> SincronizacionCatalogo::_suscribir(std::uint64_t g) {
    QPointer<SincronizacionCatalogo> yo(this);
    const std::uint64_t a = ++_generacionAvisos;
    _cerrarClienteAvisos();
    _temporizadorAvisos.reset();
    if (!yo || _generacion != g || !_sesionActiva) co_return;

    auto* cliente = new QNetworkAccessManager(this);
    // The origin check covers just the address the server gave. Unfollowed, a redirect arrives as
    // a status other than 200, which _escuchar refuses, and the token is not carried to another
    // host.
    cliente->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    cliente->setAutoDeleteReplies(false);
    _clienteAvisos = cliente;

    std::exception_ptr fallo;
    try {
        co_await _escucharSuscripcion(g, a);
    } catch (...) {
        fallo = std::current_exception();
    }
    if (!yo) co_return;
    if (fallo && _vigente(g, a)) {
        try {
            _alFallar(fallo);
        } catch (...) {
        }
        if (!yo) co_return;
    }

    // Whatever happened: reconnect later, while this subscription is still the current one.
    const int n = _intentosAvisos++;
    if (!_vigente(g, a)) co_return;
    // Raised before the abort so that the other stream, resumed by it, finds itself stale and
    // returns quietly.
    ++_generacionAvisos;
    _cerrarClienteAvisos();
    _temporizadorAvisos.reset();
    // Notices may be missed while disconnected. Clearing this makes the next subscription begin
    // with an update.
    _catalogoAlDia = false;
    emit cambio();
    if (!yo || _generacion != g) co_return;
    // Doubles from the base per attempt, up to 64 times, within the maximum. _escuchar sets the
    // count to zero once a stream opens, so a drop after a good connection starts again from the
    // base delay.
    const Milisegundos base = std::min<Milisegundos>(tiempos::reconexionAvisosBase * (1LL << std::min(n, 6)),
                                                     tiempos::reconexionAvisosMaxima);
    _temporizadorAvisos = _reloj->programar(base + azar(tiempos::azarReconexionAvisos),
                                            [this, g] { ignorar(_suscribir(g)); });
}

QCoro::Task<> SincronizacionCatalogo::_escucharSuscripcion(std::uint64_t g, std::uint64_t a) {
    QPointer<SincronizacionCatalogo> yo(this);
    if (!_catalogoAlDia) {
        co_await actualizar();
        if (!yo || !_vigente(g, a)) co_return;
    }
    Resultado respuesta = co_await _obtener(QStringLiteral("catalogo/suscripcion"));
    if (!yo || !_vigente(g, a)) co_return;
    auto* json = std::get_if<Json>(&respuesta);
    if (!json || !json->is_object()) throw ErrorTipo("La suscripción de catálogo no es un objeto");
    const Json datos = std::move(*json);

    const Json origen = campo(datos, "origen");
    const QUrl url = origen.is_string() ? QUrl(QString::fromStdString(origen.get<std::string>()), QUrl::StrictMode) : QUrl();
    // Checked before the address is used, because the token travels in the request sent to it.
    if (!origenAvisosValido(url, _sufijos)) throw ErrorFormato("Origen de avisos inválido");
    auto suscripcion = std::make_shared<Suscripcion>();
    suscripcion->g = g;
    suscripcion->a = a;
    suscripcion->origen = url;
    suscripcion->token = QString::fromStdString(texto(datos, "token"));
    const QString canal = QString::fromStdString(texto(datos, "canal"));
    const QString canalPunto = QString::fromStdString(texto(datos, "canalPunto"));
    const Json renovarEn = campo(datos, "renovarEn");
    if (!renovarEn.is_number()) throw ErrorTipo("Campo de catálogo inválido: renovarEn");

    const double segundos = renovarEn.get<double>();
    const double minima = std::chrono::duration<double>(tiempos::renovacionAvisosMinima).count();
    const double maxima = std::chrono::duration<double>(tiempos::renovacionAvisosMaxima).count();
    // NaN passes through std::clamp unchanged and cannot be converted to an integer, so it becomes
    // the minimum. Clamping before the multiplication keeps the result in range; 1800 seconds, if
    // within the limits, gives 1800000 ms.
    const Milisegundos renovacion(
        static_cast<long long>((std::isnan(segundos) ? minima : std::clamp(segundos, minima, maxima)) * 1000.0));
    // Renews even while the streams are healthy: _suscribir aborts them and asks for a new token.
    // If they fail earlier, the reconnection timer takes this one's place.
    _temporizadorAvisos = _reloj->programar(renovacion, [this, g] { ignorar(_suscribir(g)); });

    // Catches a revision published while subscribing.
    co_await actualizar();
    if (!yo || !_vigente(g, a)) co_return;

    // Both channels at once; the first failure ends the wait.
    auto fin = std::make_shared<Compartido<bool>>();
    // Two clean ends count 2, 1, 0 and fulfil the wait; a failure settles it at once, and whatever
    // the other listener reports later is ignored. Both values are shared because a listener can
    // outlive this coroutine.
    auto quedan = std::make_shared<int>(2);
    auto alTerminar = [fin, quedan](std::exception_ptr e) {
        if (fin->listo()) return;
        if (e)
            fin->fallar(e);
        else if (--*quedan == 0)
            fin->cumplir(true);
    };
    ignorar(vigilar(_escuchar(suscripcion, canal), alTerminar));
    ignorar(vigilar(_escuchar(suscripcion, canalPunto), alTerminar));
    co_await fin->esperar();
}

// Follows one channel. It returns normally only when there is no current subscription to serve;
// the end of a live stream is thrown, so that _suscribir reconnects.
QCoro::Task<> SincronizacionCatalogo::_escuchar(std::shared_ptr<const Suscripcion> suscripcion, QString canal) {
    QPointer<SincronizacionCatalogo> yo(this);
    const std::uint64_t g = suscripcion->g;
    const std::uint64_t a = suscripcion->a;
    if (!_vigente(g, a) || !_clienteAvisos) co_return;

    // The channel is one path segment; the token a query value.
    const QByteArray direccion =
        suscripcion->origen
            .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toEncoded() +
        "/versiones/" + segmento(canal) + ".json?auth=" + codificarFormulario(suscripcion->token);
    // The address is already percent-encoded, so it is parsed as such; encoding it again would
    // turn %2F into %252F.
    QNetworkRequest peticion =
        peticionDirecta(QUrl::fromEncoded(direccion, QUrl::StrictMode), configuracionSsl(_autoridades));
    peticion.setRawHeader("Accept", "text/event-stream");

    Flujo flujo(_clienteAvisos->get(peticion));
    auto* seguimiento = new SeguimientoRespuesta(flujo.respuesta, *_reloj);
    co_await seguimiento->abierta(tiempos::conexionAvisos);
    co_await seguimiento->cabecera(tiempos::aperturaAvisos);
    if (!yo || !_vigente(g, a)) co_return;
    if (seguimiento->status() != 200) throw ErrorES("No se pudo abrir el canal de catálogo");
    _intentosAvisos = 0;

    LectorAvisos lector;
    for (;;) {
        // Silence is counted from the last bytes, not the last complete line.
        std::optional<QByteArray> trozo;
        std::exception_ptr silencio;
        try {
            QByteArray llegado = co_await seguimiento->trozo(tiempos::silencioAvisos);
            if (!llegado.isEmpty()) trozo = std::move(llegado);
        } catch (const ErrorTiempo&) {
            silencio = std::current_exception();
        } catch (const FalloCaja&) {
            // The body ended, whole or cut: the stream is closed either way.
        }
        // Tested before the timeout is rethrown, so a stream that has been replaced ends quietly.
        if (!yo || !_vigente(g, a)) co_return;
        if (silencio) std::rethrow_exception(silencio);
        if (trozo)
            lector.agregar(*trozo);
        else
            lector.terminar();

        // At the end of the body the reader is drained as well, so notices in the last bytes are
        // handled before the closure is thrown below.
        while (std::optional<PasoAvisos> paso = lector.siguiente()) {
            if (paso->datos) {
                // Each channel is compared with its own stored revision, and a missing one counts
                // as 0. With 45 stored, a notice of 46 starts an update and a repeated 45 does
                // not, unless the catalog is marked out of date.
                double almacenada = 0;
                if (_ultimoEstado) {
                    const bool esCatalogo = campo(*_ultimoEstado, "canal") == Json(canal.toStdString());
                    const Json guardada = campo(*_ultimoEstado, esCatalogo ? "revision" : "revisionPunto");
                    if (guardada.is_number()) almacenada = guardada.get<double>();
                }
                if ((paso->valor.is_number() && paso->valor.get<double>() > almacenada) || !_catalogoAlDia) {
                    co_await actualizar();
                    if (!yo || !_vigente(g, a)) co_return;
                }
            }
            // Tested after the data, so an update announced in the same step is completed before
            // the subscription ends.
            if (paso->fin) throw ErrorES("Suscripción vencida");
        }
        if (!trozo) throw ErrorES("Canal de catálogo cerrado");
    }
}

// Builds the service with default options: the configured folder and suffixes, the system clock
// and aplicarCatalogo.
FabricaCatalogo fabricaSincronizacion() {
    return [](ObtenerCatalogo obtener, FalloCatalogo alFallar) -> std::unique_ptr<ServicioCatalogo> {
        return std::make_unique<SincronizacionCatalogo>(std::move(obtener), std::move(alFallar));
    };
}

}  // namespace quindora
