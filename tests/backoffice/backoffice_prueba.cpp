/*
 * Runs a local HTTPS server that plays the back office, with scripted routes, queued faults,
 * notification streams and a request log. Requests reach Interno::atender() on a pool thread,
 * which logs them, takes at most one matching fault, and then opens a stream or runs the first
 * matching route; enviar() puts the answer on the wire. The test changes that shared state from
 * its own thread, under separate mutexes for routing, the log and stopping. No mutex is held while
 * a route handler runs, so a handler may add routes or read the log.
 */
#include "backoffice_prueba.h"

#include "canal_interno.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <deque>
#include <regex>
#include <stdexcept>

namespace quindora::prueba {

namespace {

// Hilos suficientes para varios flujos abiertos más las conexiones
// persistentes de Qt (hasta 6 por host) y del agente.
constexpr std::size_t kHilos = 32;
// Lo que un hilo ocupado en una conexión ociosa tarda en notar detener().
constexpr time_t kEsperaConexionOciosa = 1;
// Cada cuánto un flujo abierto revisa si el cliente se fue.
constexpr Milisegundos kPulsoFlujo{100};

std::string minusculas(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative char values,
    // which bytes above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The match goes one way: a GET entry also takes HEAD, but a HEAD entry does not take GET. Routes
// and faults share this rule.
bool metodoCalza(const std::string& registrado, const std::string& pedido) {
    if (registrado == "*" || registrado == pedido) return true;
    return registrado == "GET" && pedido == "HEAD";
}

// Cabeceras que httplib agrega por su cuenta a la petición.
bool esPseudoCabecera(const std::string& nombre) {
    return nombre == "REMOTE_ADDR" || nombre == "REMOTE_PORT" || nombre == "LOCAL_ADDR" ||
           nombre == "LOCAL_PORT";
}

// Cierra la conexión por debajo de TLS: el cliente ve el cierre sin respuesta.
void cortarConexion(const httplib::Request& req) {
    if (!req.ssl) return;
    int fd = SSL_get_fd(req.ssl);
    // shutdown() and not close(): httplib still owns the descriptor and closes it later. Closing
    // it here could hit another connection that had been given the same number.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

const char* razon(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 303: return "See Other";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// SSL_write takes an int length, so large bodies go in pieces of at most 1 MiB, and the loop
// advances by what was really written. Zero bytes succeed without calling SSL_write; an error or a
// closed connection returns false.
bool escribirTodo(SSL* ssl, const char* datos, std::size_t n) {
    while (n > 0) {
        int escrito = SSL_write(ssl, datos, static_cast<int>(std::min<std::size_t>(n, 1 << 20)));
        if (escrito <= 0) return false;
        datos += escrito;
        n -= static_cast<std::size_t>(escrito);
    }
    return true;
}

bool clienteSeFue(int fd) {
    if (fd < 0) return false;
    // A timeout of 0 makes this an instant check. POLLRDHUP has to be requested to see the peer
    // close its sending side; POLLHUP and POLLERR are reported anyway.
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

// State shared by the test's thread and the pool threads. It outlives a stop, so routes, pending
// faults and the log are still there after a restart. The three mutexes are taken one after
// another and not nested; keep it so to avoid a lock-order deadlock.
struct BackofficePrueba::Interno {
    struct Ruta {
        std::string metodo;
        std::regex patron;
        Manejador manejador;
    };
    // One queued fault. atender() tests the flags in the order soloRetraso, trasManejador,
    // sumarCabeceras and then respuesta.cortar; with none set, the answer goes out without running
    // the route. The public methods fill this struct by position, so the field order matters.
    struct Fallo {
        std::string metodo;
        std::string ruta;
        Respuesta respuesta;
        bool soloRetraso = false;
        int veces = 1;
        bool trasManejador = false;
        bool sumarCabeceras = false;
        std::uint64_t compuerta = 0;  // retener(): espera a que soltar() la abra; 0 = ninguna
    };

    std::mutex mutex;  // rutas, fallos y canales
    std::vector<std::shared_ptr<Ruta>> rutas;
    std::deque<Fallo> fallos;
    std::map<std::string, std::shared_ptr<CanalNotificaciones>> canales;

    mutable std::mutex mutexRegistro;
    mutable std::condition_variable cambioRegistro;
    std::vector<Peticion> registro;

    std::mutex mutexParada;
    std::condition_variable parada;
    bool deteniendo = false;
    // Gates are numbered from 1. Two calls to retener() give gates 1 and 2, and soltar() sets
    // abiertas to 2, which opens both; a third retener() gets gate 3 and waits for the next
    // soltar().
    std::uint64_t compuertas = 0;  // retenciones programadas
    std::uint64_t abiertas = 0;    // soltar() abrió todas hasta esta

    // Espera interrumpible; false si el servidor se está deteniendo.
    bool esperar(Milisegundos espera) {
        std::unique_lock bloqueo(mutexParada);
        // wait_for returns the predicate's final value, so true means stopping, hence the
        // negation. soltar() notifies this same condition, but only deteniendo ends the wait
        // early.
        return !parada.wait_for(bloqueo, espera, [&] { return deteniendo; });
    }

    // Hasta que soltar() abra la compuerta; false si el servidor se está deteniendo.
    bool esperarCompuerta(std::uint64_t compuerta) {
        std::unique_lock bloqueo(mutexParada);
        // There is no time limit: a held request stays here, using a pool thread, until soltar()
        // or detener().
        parada.wait(bloqueo, [&] { return deteniendo || abiertas >= compuerta; });
        return !deteniendo;
    }

    bool detenido() {
        std::lock_guard bloqueo(mutexParada);
        return deteniendo;
    }

    static Peticion leer(const httplib::Request& req) {
        Peticion p;
        p.metodo = req.method;
        // The target is split at the first '?': "/pos/articulos?codigo=DOBLE" gives the path
        // "/pos/articulos" and the query "codigo=DOBLE". With no '?', find() returns npos and the
        // path is the whole target.
        auto interrogacion = req.target.find('?');
        p.ruta = req.target.substr(0, interrogacion);
        if (interrogacion != std::string::npos) p.consulta = req.target.substr(interrogacion + 1);
        // Names are stored in lower case, so a lookup must use lower case too.
        for (const auto& [nombre, valor] : req.headers)
            if (!esPseudoCabecera(nombre)) p.cabeceras.emplace(minusculas(nombre), valor);
        p.cuerpo = req.body;
        return p;
    }

    // The oldest matching fault wins, and its path is compared exactly, without the query. With
    // veces 2 it serves two requests before the next fault for that path gets its turn. The copy
    // is taken first because erase() destroys the entry.
    std::optional<Fallo> tomarFallo(const Peticion& p) {
        std::lock_guard bloqueo(mutex);
        for (auto it = fallos.begin(); it != fallos.end(); ++it) {
            if (it->ruta != p.ruta || !metodoCalza(it->metodo, p.metodo)) continue;
            Fallo f = *it;
            if (--it->veces <= 0) fallos.erase(it);
            return f;
        }
        return std::nullopt;
    }

    Respuesta manejar(Peticion& p) {
        std::vector<std::shared_ptr<Ruta>> copia;
        {
            std::lock_guard bloqueo(mutex);
            // Copying the shared pointers lets the handler run unlocked and keeps its route alive
            // if quitarRutas() is called meanwhile.
            copia = rutas;
        }
        for (const auto& ruta : copia) {
            if (!metodoCalza(ruta->metodo, p.metodo)) continue;
            std::smatch calce;
            // regex_match needs the whole path to fit, and the first registered route that fits
            // wins, so a later one cannot override it. Group 0 is the full path: for
            // "/pos/modificadores/prod-1", group 1 is "prod-1".
            if (!std::regex_match(p.ruta, calce, ruta->patron)) continue;
            p.grupos.assign(calce.begin(), calce.end());
            try {
                return ruta->manejador(p);
            } catch (...) {
                return Respuesta::error(500, "excepcion_prueba");
            }
        }
        return Respuesta::error(404, "no_encontrado");
    }

    std::shared_ptr<CanalNotificaciones> canalDe(const Peticion& p) {
        // HEAD is left out on purpose of the GET rule used elsewhere: it falls through to the
        // routes and opens no stream.
        if (p.metodo != "GET") return nullptr;
        std::lock_guard bloqueo(mutex);
        auto it = canales.find(p.ruta);
        return it == canales.end() ? nullptr : it->second;
    }

    void atender(const httplib::Request& req, httplib::Response& res) {
        Peticion p = leer(req);
        {
            std::lock_guard bloqueo(mutexRegistro);
            // Logged before any delay, gate or cut, so a test can wait for a request to arrive
            // while its answer is still held.
            registro.push_back(p);
        }
        cambioRegistro.notify_all();

        std::optional<Fallo> fallo = tomarFallo(p);
        bool cortarDespues = false;
        Milisegundos retrasoCorte{0};
        if (fallo) {
            if (fallo->soloRetraso) {
                // A pure delay or gate ends here and the request then goes on to its stream or
                // route as usual. If the server stops during the wait, the connection is cut
                // instead.
                if (!esperar(fallo->respuesta.retraso)) return cortarConexion(req);
                if (fallo->compuerta > 0 && !esperarCompuerta(fallo->compuerta)) return cortarConexion(req);
            } else if (fallo->trasManejador) {
                // The route runs for its side effects and its answer is dropped, so a write is
                // booked although the client receives something else.
                manejar(p);
                return enviar(req, res, fallo->respuesta);
            } else if (fallo->sumarCabeceras) {
                Respuesta r = manejar(p);
                for (const auto& cabecera : fallo->respuesta.cabeceras) r.cabeceras.push_back(cabecera);
                return enviar(req, res, r);
            } else if (fallo->respuesta.cortar) {
                // A cut is only noted here: the route still runs below, so the write is booked and
                // the client loses the answer. It also keeps a stream from being opened.
                cortarDespues = true;
                retrasoCorte = fallo->respuesta.retraso;
            } else {
                return enviar(req, res, fallo->respuesta);
            }
        }

        if (auto canal = canalDe(p); canal && !cortarDespues) return abrirFlujo(req, res, canal);

        Respuesta r = manejar(p);
        if (cortarDespues) {
            r.cortar = true;
            r.retraso = retrasoCorte;
        }
        enviar(req, res, r);
    }

    void enviar(const httplib::Request& req, httplib::Response& res, const Respuesta& r) {
        // The delay comes before the cut, so a response with both keeps the client waiting first
        // and then drops it.
        if (r.retraso.count() > 0 && !esperar(r.retraso)) return cortarConexion(req);
        if (r.cortar) {
            cortarConexion(req);
            res.status = 500;  // nunca sale: el socket ya está cerrado
            return;
        }
        res.status = r.status;
        for (const auto& [nombre, valor] : r.cabeceras) res.headers.emplace(nombre, valor);
        // Una conexión por petición: ningún hilo queda esperando en una conexión
        // ociosa (detener() es inmediato) y el cliente nunca reusa una que el
        // servidor esté cerrando.
        if (!res.has_header("Connection")) res.headers.emplace("Connection", "close");

        // httplib pone "text/plain" a todo cuerpo sin tipo: esa respuesta se escribe a mano.
        if (r.tipo.empty() && !r.cuerpo.empty() && req.ssl) return escribirCrudo(req, r);

        if (r.largoDeclarado) {
            // The providers below run after enviar() has returned, when r may be gone, so each one
            // holds its own copy of the body.
            auto cuerpo = std::make_shared<const std::string>(r.cuerpo);
            Milisegundos espera = r.retrasoCuerpo;
            res.set_content_provider(
                *r.largoDeclarado, r.tipo,
                [this, cuerpo, espera](std::size_t desde, std::size_t, httplib::DataSink& sumidero) {
                    // Sends what there is and then fails, so httplib drops the connection short of
                    // the declared length. With a 6-byte body declared as 4096, the first call
                    // writes 6 bytes and the next, at offset 6, returns false.
                    if (desde < cuerpo->size()) return sumidero.write(cuerpo->data() + desde, cuerpo->size() - desde);
                    if (espera.count() > 0) esperar(espera);
                    return false;
                });
            // set_content_provider adds a Content-Type header even for an empty type; this removes
            // it.
            if (r.tipo.empty()) res.headers.erase("Content-Type");
            return;
        }
        if (r.fragmentada) {
            auto cuerpo = std::make_shared<const std::string>(r.cuerpo);
            res.set_chunked_content_provider(r.tipo, [cuerpo](std::size_t desde, httplib::DataSink& sumidero) {
                constexpr std::size_t trozo = 16 * 1024;
                // Pieces of 16 KiB until the offset reaches the end: a 40 KiB body goes as 16, 16
                // and 8 KiB, and the next call ends the stream with done().
                if (desde >= cuerpo->size()) {
                    sumidero.done();
                    return true;
                }
                return sumidero.write(cuerpo->data() + desde, std::min(trozo, cuerpo->size() - desde));
            });
            if (r.tipo.empty()) res.headers.erase("Content-Type");
            return;
        }
        if (r.retrasoCuerpo.count() > 0 && !r.cuerpo.empty()) {
            auto cuerpo = std::make_shared<const std::string>(r.cuerpo);
            // How much goes out before the pause: the requested bytes, capped at the body size, or
            // else half. A 10-byte body with no setting sends 5, pauses and sends 5. If the cap
            // covers the whole body, it goes in one write with no pause.
            std::size_t antes = r.bytesAntesDeRetraso > 0
                                    ? std::min(r.bytesAntesDeRetraso, cuerpo->size())
                                    : cuerpo->size() / 2;
            // httplib can call the provider several times; this shared flag makes the pause happen
            // once.
            auto esperado = std::make_shared<bool>(false);
            Milisegundos espera = r.retrasoCuerpo;
            res.set_content_provider(
                cuerpo->size(), r.tipo,
                [this, cuerpo, antes, esperado, espera](std::size_t desde, std::size_t,
                                                        httplib::DataSink& sumidero) {
                    if (desde < antes) return sumidero.write(cuerpo->data() + desde, antes - desde);
                    if (!*esperado) {
                        *esperado = true;
                        if (!esperar(espera)) return false;
                    }
                    return sumidero.write(cuerpo->data() + desde, cuerpo->size() - desde);
                });
            if (r.tipo.empty()) res.headers.erase("Content-Type");
            return;
        }
        res.body = r.cuerpo;
        if (!r.tipo.empty()) res.headers.emplace("Content-Type", r.tipo);
    }

    // Writes the whole response straight to the TLS connection, so httplib cannot add a type. The
    // pause inside the body follows the same split as in enviar(). Content-Length gives the full
    // size even for HEAD, which gets no body. If the server stops during the pause, the rest is
    // not sent.
    void escribirCrudo(const httplib::Request& req, const Respuesta& r) {
        auto* ssl = const_cast<SSL*>(req.ssl);
        std::string cabeza = "HTTP/1.1 " + std::to_string(r.status) + " " + razon(r.status) + "\r\n";
        for (const auto& [nombre, valor] : r.cabeceras) cabeza += nombre + ": " + valor + "\r\n";
        cabeza += "Content-Length: " + std::to_string(r.cuerpo.size()) + "\r\nConnection: close\r\n\r\n";
        bool ok = escribirTodo(ssl, cabeza.data(), cabeza.size());
        if (ok && req.method != "HEAD") {
            std::size_t antes = r.cuerpo.size();
            if (r.retrasoCuerpo.count() > 0)
                antes = r.bytesAntesDeRetraso > 0 ? std::min(r.bytesAntesDeRetraso, r.cuerpo.size())
                                                  : r.cuerpo.size() / 2;
            ok = escribirTodo(ssl, r.cuerpo.data(), antes);
            if (ok && antes < r.cuerpo.size() && esperar(r.retrasoCuerpo))
                escribirTodo(ssl, r.cuerpo.data() + antes, r.cuerpo.size() - antes);
        }
        // Lo que httplib intente escribir después ya no sale.
        cortarConexion(req);
    }

    // Keeps a pool thread for as long as the stream is open. Each round waits up to kPulsoFlujo
    // for text, writes it, and then ends the stream or checks whether the client left. Text is
    // written before the end is handled, so the last piece is not lost. The final callback
    // disconnects the listener however the stream ended.
    void abrirFlujo(const httplib::Request& req, httplib::Response& res,
                    const std::shared_ptr<CanalNotificaciones>& canal) {
        auto oyente = canal->conectar();
        int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
        res.status = 200;
        res.headers.emplace("Cache-Control", "no-cache");
        // Sin esto el hilo quedaría esperando otra petición en la conexión tras el cierre.
        res.headers.emplace("Connection", "close");
        res.set_chunked_content_provider(
            "text/event-stream",
            [oyente, fd](std::size_t, httplib::DataSink& sumidero) {
                bool fin = false;
                std::string trozo = oyente->tomar(kPulsoFlujo, fin);
                if (!trozo.empty() && !sumidero.write(trozo.data(), trozo.size())) return false;
                if (fin) {
                    sumidero.done();
                    return true;
                }
                return !clienteSeFue(fd);
            },
            [canal, oyente](bool) { canal->desconectar(oyente); });
    }
};

BackofficePrueba::BackofficePrueba() : _interno(std::make_shared<Interno>()) {
    std::string plantilla = (std::filesystem::temp_directory_path() / "backoffice-XXXXXX").string();
    // mkdtemp() replaces the XXXXXX inside the string itself, so the folder's real name is known
    // only after this call.
    if (!::mkdtemp(plantilla.data()))
        throw std::runtime_error("backoffice de prueba: no se pudo crear la carpeta temporal");
    // Having a value here marks the folder as ours to delete. The other constructor leaves it
    // empty, so the destructor does not touch the caller's certificates.
    _carpetaPropia = plantilla;
    _certificados = std::make_unique<CertificadosPrueba>(*_carpetaPropia);
}

BackofficePrueba::BackofficePrueba(const std::filesystem::path& carpetaCertificados)
    : _certificados(std::make_unique<CertificadosPrueba>(carpetaCertificados)),
      _interno(std::make_shared<Interno>()) {}

BackofficePrueba::~BackofficePrueba() {
    detener();
    if (_carpetaPropia) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignorado;
        std::filesystem::remove_all(*_carpetaPropia, ignorado);
    }
}

int BackofficePrueba::iniciarEn(int puerto) {
    // While the server runs, the requested port is ignored and iniciar() returns the current one.
    if (!_servidor) _puerto = puerto;
    return iniciar();
}

// Calling it on a running server just returns the port. SIGPIPE is ignored for the whole process,
// since a write to a socket the client closed would otherwise kill the test program.
int BackofficePrueba::iniciar() {
    if (_servidor) return _puerto;
    ::signal(SIGPIPE, SIG_IGN);
    {
        std::lock_guard bloqueo(_interno->mutexParada);
        // Cleared before connections are accepted; left true after a detener(), it would end every
        // wait at once and cut delayed requests.
        _interno->deteniendo = false;
    }
    {
        std::lock_guard bloqueo(_interno->mutex);
        for (auto& [ruta, canal] : _interno->canales) canal->reanudar();
    }

    auto servidor = std::make_unique<httplib::SSLServer>(_certificados->certificado().c_str(),
                                                         _certificados->clave().c_str());
    if (!servidor->is_valid())
        throw std::runtime_error("backoffice de prueba: certificado o clave inválidos");
    // httplib takes ownership of the pool. A held request or an open stream uses up one of its
    // threads.
    servidor->new_task_queue = [] { return new httplib::ThreadPool(kHilos); };
    servidor->set_keep_alive_timeout(kEsperaConexionOciosa);

    // The handler captures the shared state and not `this`, so that state lives as long as the
    // server can call it.
    auto interno = _interno;
    auto atender = [interno](const httplib::Request& req, httplib::Response& res) {
        interno->atender(req, res);
    };
    // In this regex syntax "." does not match line breaks, so this class is used to let every path
    // through to atender(). HEAD needs no line of its own because httplib sends it to the GET
    // handlers.
    const std::string todo = "[\\s\\S]*";
    servidor->Get(todo, atender);
    servidor->Post(todo, atender);
    servidor->Put(todo, atender);
    servidor->Patch(todo, atender);
    servidor->Delete(todo, atender);
    servidor->Options(todo, atender);

    // Al reiniciar se vuelve al mismo puerto, para que los clientes ya creados sigan sirviendo.
    if (_puerto == 0) {
        _puerto = servidor->bind_to_any_port("127.0.0.1");
        if (_puerto <= 0) {
            // Back to 0 so that a later call picks a free port again and does not try to bind a
            // failed value.
            _puerto = 0;
            throw std::runtime_error("backoffice de prueba: no se pudo abrir un puerto");
        }
    } else if (!servidor->bind_to_port("127.0.0.1", _puerto)) {
        throw std::runtime_error("backoffice de prueba: el puerto " + std::to_string(_puerto) +
                                 " ya no está libre");
    }
    httplib::SSLServer* crudo = servidor.get();
    _servidor = std::move(servidor);
    // Set when listen_after_bind() returns. Without it, the loop below would wait forever if
    // listening failed at once.
    auto termino = std::make_shared<std::atomic<bool>>(false);
    _hilo = std::thread([crudo, termino] {
        crudo->listen_after_bind();
        *termino = true;
    });
    // stop() no tiene efecto antes de que el hilo empiece a aceptar conexiones.
    while (!crudo->is_running() && !*termino) std::this_thread::sleep_for(Milisegundos(1));
    if (*termino && !crudo->is_running()) {
        // The thread must be joined before throwing: a later assignment to, or destruction of, a
        // std::thread that is still joinable ends the program.
        _hilo.join();
        _servidor.reset();
        throw std::runtime_error("backoffice de prueba: el servidor no pudo escuchar");
    }
    return _puerto;
}

// The order matters: delayed and held requests are woken and streams shut down before the join,
// which waits for the pool threads. Without that, a request held by retener() would block it
// forever. Calling this from a route handler would make that thread wait for itself. The port is
// kept for a restart.
void BackofficePrueba::detener() {
    if (!_servidor) return;
    {
        std::lock_guard bloqueo(_interno->mutexParada);
        _interno->deteniendo = true;
    }
    _interno->parada.notify_all();
    {
        std::lock_guard bloqueo(_interno->mutex);
        for (auto& [ruta, canal] : _interno->canales) canal->apagar();
    }
    _servidor->stop();
    if (_hilo.joinable()) _hilo.join();
    _servidor.reset();
}

std::string BackofficePrueba::base() const { return url("/pos/"); }

// The port is 0 until the first iniciar() or iniciarEn(), so build addresses after starting. They
// stay valid across a restart.
std::string BackofficePrueba::url(const std::string& ruta) const {
    return "https://127.0.0.1:" + std::to_string(_puerto) + ruta;
}

std::string BackofficePrueba::urlAlmacen(const std::string& ruta) const {
    // The same server under another host name, which a client treats as a different host for
    // cookies and origins.
    return "https://localhost:" + std::to_string(_puerto) + ruta;
}

void BackofficePrueba::ruta(const std::string& metodo, const std::string& patronRegex,
                            Manejador manejador) {
    // The pattern is compiled here, outside the lock, so a malformed one throws in the test that
    // registers it and not during a request.
    auto r = std::make_shared<Interno::Ruta>(
        Interno::Ruta{metodo, std::regex(patronRegex), std::move(manejador)});
    std::lock_guard bloqueo(_interno->mutex);
    _interno->rutas.push_back(std::move(r));
}

void BackofficePrueba::quitarRutas() {
    std::lock_guard bloqueo(_interno->mutex);
    _interno->rutas.clear();
}

void BackofficePrueba::fallar(const std::string& metodo, const std::string& rutaExacta,
                              Respuesta respuesta, int veces) {
    // Needed because tomarFallo() serves a fault before checking its count: an entry queued with 0
    // would still be used once.
    if (veces <= 0) return;
    std::lock_guard bloqueo(_interno->mutex);
    _interno->fallos.push_back({metodo, rutaExacta, std::move(respuesta), false, veces});
}

void BackofficePrueba::reemplazarRespuesta(const std::string& metodo, const std::string& rutaExacta,
                                           Respuesta respuesta, int veces) {
    if (veces <= 0) return;
    std::lock_guard bloqueo(_interno->mutex);
    _interno->fallos.push_back({metodo, rutaExacta, std::move(respuesta), false, veces, true});
}

void BackofficePrueba::agregarCabeceras(const std::string& metodo, const std::string& rutaExacta, Respuesta extra,
                                        int veces) {
    if (veces <= 0) return;
    std::lock_guard bloqueo(_interno->mutex);
    // Only the headers of `extra` are used; the status and body come from the route.
    _interno->fallos.push_back({metodo, rutaExacta, std::move(extra), false, veces, false, true});
}

void BackofficePrueba::retrasar(const std::string& metodo, const std::string& rutaExacta,
                                Milisegundos espera, int veces) {
    if (veces <= 0) return;
    Respuesta r;
    r.retraso = espera;
    std::lock_guard bloqueo(_interno->mutex);
    _interno->fallos.push_back({metodo, rutaExacta, std::move(r), true, veces});
}

void BackofficePrueba::retener(const std::string& metodo, const std::string& rutaExacta, int veces) {
    if (veces <= 0) return;
    Interno::Fallo fallo{metodo, rutaExacta, Respuesta{}, true, veces};
    {
        std::lock_guard bloqueo(_interno->mutexParada);
        // The gate number is taken now, not when a request arrives, so all `veces` requests share
        // one gate and a single soltar() frees them.
        fallo.compuerta = ++_interno->compuertas;
    }
    std::lock_guard bloqueo(_interno->mutex);
    _interno->fallos.push_back(std::move(fallo));
}

void BackofficePrueba::soltar() {
    {
        std::lock_guard bloqueo(_interno->mutexParada);
        // This also opens gates whose requests have not arrived yet; those will pass without
        // waiting.
        _interno->abiertas = _interno->compuertas;
    }
    _interno->parada.notify_all();
}

void BackofficePrueba::quitarFallos() {
    // Only the queue is emptied. A request that already took its fault goes on with its copy, and
    // one held at a gate still needs soltar().
    std::lock_guard bloqueo(_interno->mutex);
    _interno->fallos.clear();
}

std::shared_ptr<CanalNotificaciones> BackofficePrueba::canal(const std::string& rutaExacta) {
    std::lock_guard bloqueo(_interno->mutex);
    // The first call for a path creates its channel, and from then on a GET there opens a stream
    // even if a route matches. Later calls return the same channel.
    auto& canal = _interno->canales[rutaExacta];
    if (!canal) canal = std::make_shared<CanalNotificaciones>(rutaExacta);
    return canal;
}

std::vector<Peticion> BackofficePrueba::registro() const {
    std::lock_guard bloqueo(_interno->mutexRegistro);
    // Returned as a copy, so the caller can walk it while new requests are being logged.
    return _interno->registro;
}

// The method is compared literally, unlike in routing: a HEAD answered by a GET route is not
// listed under "GET".
std::vector<Peticion> BackofficePrueba::registro(const std::string& metodo,
                                                 const std::string& ruta) const {
    std::vector<Peticion> r;
    std::lock_guard bloqueo(_interno->mutexRegistro);
    for (const auto& p : _interno->registro)
        if (p.metodo == metodo && p.ruta == ruta) r.push_back(p);
    return r;
}

void BackofficePrueba::limpiarRegistro() {
    std::lock_guard bloqueo(_interno->mutexRegistro);
    // Counts in esperarPeticiones() start again from zero after this.
    _interno->registro.clear();
}

bool BackofficePrueba::esperarPeticiones(const std::function<bool(const Peticion&)>& filtro,
                                         std::size_t n, Milisegundos limite) const {
    std::unique_lock bloqueo(_interno->mutexRegistro);
    // The whole log is counted, including requests from before the call, so n is a total and not a
    // number of new arrivals. The filter runs with the log mutex held and must not call registro()
    // or limpiarRegistro(), which would lock it again. Returns false if the limit passes first.
    return _interno->cambioRegistro.wait_for(bloqueo, limite, [&] {
        return static_cast<std::size_t>(std::count_if(_interno->registro.begin(),
                                                      _interno->registro.end(), filtro)) >= n;
    });
}

bool BackofficePrueba::esperarPeticiones(const std::string& metodo, const std::string& ruta,
                                         std::size_t n, Milisegundos limite) const {
    return esperarPeticiones(
        [&](const Peticion& p) { return p.metodo == metodo && p.ruta == ruta; }, n, limite);
}

}  // namespace quindora::prueba
