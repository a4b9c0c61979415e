// The back-office client against the local test back office over real TLS.
#include "red/api.h"
#include "apoyo_qt.h"
#include "nucleo/codificacion.h"
#include "nucleo/errores.h"
#include "red/red.h"

#include <QFile>
#include <QNetworkReply>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <algorithm>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// Stands in for the local catalog and records what the client asks of it. Its coroutines have no
// suspension point of their own, so a test can read the recorded calls as soon as the client's
// request ends. The fields are public because tests both inspect and change them through the
// fixture's `doble` pointer.
class CatalogoDoble : public ServicioCatalogo {
public:
    bool activa = false;
    // Set to false, it makes an opened catalog report that it has no usable data;
    // RutasLocalesDelCatalogo expects the next abrirCatalogo() to fail with a 401 then.
    bool listo = true;
    std::vector<QString> busquedas;
    std::vector<QString> modificadoresPedidos;
    int cierres = 0;

    bool sesionActiva() const override { return activa; }
    bool catalogoListo() const override { return listo; }
    QCoro::Task<> iniciar(QString) override {
        activa = true;
        co_return;
    }
    // Only marks the double as closed. Tests read `activa` through the raw pointer after the
    // client has closed the catalog, so the state has to stay readable at that point.
    void cerrar() override {
        activa = false;
        ++cierres;
    }
    QCoro::Task<Json> buscar(QString referencia) override {
        busquedas.push_back(referencia);
        // An empty page is enough, since the tests check which references arrive here and not what
        // comes back.
        co_return Json{{"total", 0}, {"pagina", 0}, {"filas", Json::array()}};
    }
    QCoro::Task<Json> modificadores(QString productoId) override {
        modificadoresPedidos.push_back(productoId);
        co_return Json::array();
    }
};

class ApiPrueba : public ::testing::Test {
protected:
    // Sets up the back office first, because the client's options are built from it. The login
    // handler reads the cookie value at the time of each request, under the mutex, so every
    // ingresar() can open a session with a different value without registering the route again.
    void SetUp() override {
        bo.ruta("POST", "/pos/ingresar", [this](const Peticion&) {
            std::lock_guard bloqueo(_mutex);
            return Respuesta::json(200, {{"ok", true}}).conCookie("__Host-quindora-operador", _sesionSiguiente);
        });
        bo.iniciar();
        almacen = std::make_shared<AlmacenMemoria>();
        // The factory hands the ownership of the double to the client and keeps only a raw pointer
        // to it. It runs when the client creates a catalog, so `doble` stays null until then, and
        // a later run points it at the newer double.
        api = std::make_unique<ApiCaja>(opcionesPrueba(bo, reloj, almacen, [this](ObtenerCatalogo, FalloCatalogo) {
                    auto d = std::make_unique<CatalogoDoble>();
                    doble = d.get();
                    return d;
                }));
    }

    // Logs a seller in the way the shell does: an answer sets the operator cookie.
    void ingresar(const std::string& sesion = "op-1", const QString& vendedor = QStringLiteral("v1")) {
        {
            // The lock covers only the assignment. The login handler takes the same mutex, so
            // holding it across the wait below would keep the handler from answering and the login
            // from ending.
            std::lock_guard bloqueo(_mutex);
            _sesionSiguiente = sesion;
        }
        esperar(api->datos(QStringLiteral("ingresar"), QStringLiteral("POST"), Json::object()));
        // Set after the answer, so that the session cookie is already in place when the client
        // learns who the seller is. The cookie and the seller's id are separate: one alone does
        // not supply the other.
        api->setOperador(vendedor);
    }

    // The answer is captured by value, so it outlives the caller's object and serves every request
    // that matches. The path may be a pattern: some tests pass `.*`.
    void responder(const std::string& metodo, const std::string& ruta, Respuesta r) {
        bo.ruta(metodo, ruta, [r](const Peticion&) { return r; });
    }

    // The head of an answer to `ruta` still coming in has reached the client:
    // from here on only the body's limit runs.
    bool cabeceraRecibida(const char* ruta) const {
        // Looks for the replies among the client's child objects, so it needs no hook in the
        // client. Qt gives a reply its status code attribute once the head has been read, and
        // isFinished() stays false while the body is still due; both together mean "head in, body
        // pending".
        const auto respuestas = api->findChildren<QNetworkReply*>();
        return std::any_of(respuestas.begin(), respuestas.end(), [&](const QNetworkReply* r) {
            return r->url().path() == QLatin1String(ruta) && !r->isFinished() &&
                   r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        });
    }

    template <typename E>
    E fallo(QCoro::Task<Resultado>&& tarea) {
        try {
            esperar(std::move(tarea));
        } catch (const E& e) {
            return e;
        }
        ADD_FAILURE() << "no falló con el tipo esperado";
        throw std::runtime_error("sin fallo");
    }

    BackofficePrueba bo;
    RelojPrueba reloj;
    std::shared_ptr<AlmacenMemoria> almacen;
    // Declared after the back office, the clock and the store, so it is destroyed before them:
    // members go in reverse order, and the client must not outlive the clock and the server it
    // works with.
    std::unique_ptr<ApiCaja> api;
    // Not owned. Null until the client has created a catalog, which takes an operator session and
    // a call to abrirCatalogo().
    CatalogoDoble* doble = nullptr;
    std::mutex _mutex;
    std::string _sesionSiguiente;
};

// The pairs taken from Set-Cookie headers: attributes dropped, repeated
// headers (joined by line feeds) read one by one, nameless pairs skipped.
TEST(CookiesRecibidas, ParesDeCadaSetCookie) {
    using Pares = std::vector<std::pair<QString, QString>>;
    struct Caso {
        const char* nombre;
        QList<std::pair<QByteArray, QByteArray>> cabeceras;
        Pares esperado;
    };
    // In "repetidas", the value splits at the line feeds into `a=1; Path=/`, ` b = 2 ` and
    // `sin-igual`. The first loses its attribute, the second its outer spaces, and the third has
    // no equals sign and gives nothing, so (a, 1) and (b, 2) remain. The Content-Type value looks
    // like a pair but is not taken, and the lower-case header name still counts. In "sin nombre",
    // a tab or a vertical tab before the equals sign is as good as no name.
    const std::vector<Caso> casos = {
        {"atributos", {{"Set-Cookie", "__Host-quindora-operador=op-1; Path=/; Secure; HttpOnly"}},
         {{"__Host-quindora-operador", "op-1"}}},
        {"repetidas",
         {{"Content-Type", "a=b"}, {"set-cookie", "a=1; Path=/\n b = 2 \nsin-igual"}},
         {{"a", "1"}, {"b", "2"}}},
        {"vacia borra", {{"Set-Cookie", "__Host-quindora-operador=; Max-Age=0"}}, {{"__Host-quindora-operador", ""}}},
        {"sin nombre", {{"Set-Cookie", "=x\n \t=y\n\x0b=z\nc=3"}}, {{"c", "3"}}},
    };
    // An empty value is kept as a pair, unlike an empty name: the client needs to see it, since an
    // empty operator cookie is how the back office ends a session.
    for (const auto& caso : casos) EXPECT_EQ(cookiesDeCabeceras(caso.cabeceras), caso.esperado) << caso.nombre;
}

TEST_F(ApiPrueba, RutasFueraDeLaBaseSeRechazanSinConectar) {
    // Answers any GET with success, so a path that slipped through would show up as an accepted
    // call and in the log, not as a transport failure that could pass for a refusal.
    responder("GET", ".*", Respuesta::json(200, {{"ok", true}}));
    // Each of these leaves the base in its own way: another host, another host without a scheme,
    // the right kind of path outside `/pos/`, and a plain HTTP address.
    for (const char* ruta : {"https://otro.example/pos/x", "//otro.example/pos/x", "/otra/x", "http://127.0.0.1/pos/x"}) {
        try {
            esperar(api->solicitar(QString::fromUtf8(ruta)));
            ADD_FAILURE() << "aceptó " << ruta;
        } catch (const ErrorArgumento& e) {
            EXPECT_EQ(e.mensaje(), QStringLiteral("Ruta de Caja inválida")) << ruta;
        }
    }
    // Dot segments, written or percent-encoded, are what an odd id leaves: a format error.
    for (const char* ruta : {"../x", "%2e%2e/x", "%2E%2E/%2e%2E/x", "a/../../x"}) {
        try {
            esperar(api->solicitar(QString::fromUtf8(ruta)));
            ADD_FAILURE() << "aceptó " << ruta;
        } catch (const ErrorFormato& e) {
            EXPECT_TRUE(e.mensaje().startsWith(QStringLiteral("Los datos no son válidos"))) << ruta;
        }
    }
    // Checked once after both loops, so it covers all the refused paths: raising the error is not
    // enough, nothing may have reached the back office.
    EXPECT_TRUE(bo.registro().empty());

    // The query has to arrive byte for byte. Decoding and encoding it again could turn `%C3%A9`
    // into raw bytes or change what `+` means to the back office.
    esperar(api->solicitar(QStringLiteral("turnos/abc/pendientes?pagina=2&q=caf%C3%A9+con+leche")));
    const auto r = bo.registro();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].ruta, "/pos/turnos/abc/pendientes");
    EXPECT_EQ(r[0].consulta, "pagina=2&q=caf%C3%A9+con+leche");
}

// Every route that carries an id, as the screens build it: the id reaches the
// back office as exactly one segment, or nothing is sent and the seller reads
// that the data is invalid (never a connection problem).
TEST_F(ApiPrueba, CadaIdViajaComoUnSoloSegmentoOSeRechazaAntesDeEnviar) {
    // Every path is answered, so an id that changed the route still gets a 200 and is caught below
    // by comparing the logged path.
    for (const char* metodo : {"GET", "POST", "PUT", "DELETE"})
        responder(metodo, ".*", Respuesta::json(200, {{"ok", true}}));
    // "{}" stands for the id: encoded by segmento() in the route, as sent in the raw path.
    const auto poner = [](std::string plantilla, const std::string& valor) {
        // The search goes on after the inserted text, so the value itself is never scanned for
        // placeholders. Both slots of a route get the same value:
        // `restaurante/comandas/{}/{}/entrega` with `a%2Fb` becomes
        // `restaurante/comandas/a%2Fb/a%2Fb/entrega`.
        for (auto i = plantilla.find("{}"); i != std::string::npos; i = plantilla.find("{}", i + valor.size()))
            plantilla.replace(i, 2, valor);
        return plantilla;
    };
    struct Familia {
        const char* metodo;
        const char* ruta;
    };
    // The position of the id matters. An empty one would leave `borradores/` when it comes last
    // but `documentos//boleta-muestra` in the middle, and a `..` removes a different part of the
    // path in each. The routes with two slots check that both are guarded.
    const Familia familias[] = {
        {"PUT", "cobros-manuales/{}"},
        {"POST", "cobros-manuales/{}/registrar"},
        {"POST", "cobros-integrados/{}/consultar"},
        {"DELETE", "borradores/{}"},
        {"GET", "documentos/{}"},
        {"POST", "documentos/{}/boleta-muestra"},
        {"GET", "turnos/{}/ventas"},
        {"GET", "modificadores/{}"},
        {"GET", "restaurante/atenciones/{}"},
        {"POST", "restaurante/atenciones/{}/comandas"},
        {"PUT", "restaurante/atenciones/{}/debito/{}"},
        {"PUT", "restaurante/comandas/{}/{}/entrega"},
        {"POST", "impresion/gestion/puntos/{}/impresoras/{}/trasladar"},
        {"POST", "impresion/gestion/puntos/p1/impresiones/{}"},
    };
    struct Caso {
        const char* id;
        const char* enviado;  // the segment in the raw path; null: refused before sending
    };
    // An id is literal text, so the percent sign of `%2E` is itself encoded and `%252E` decodes
    // back to `%2E`, not to a dot. `a/b` travels as one segment because its slash is encoded, yet
    // `a/..` and `a\..` are refused: once something on the way decodes the separator, a dot
    // segment appears. Three dots are an ordinary name and pass.
    const Caso casos[] = {{".", nullptr},     {"..", nullptr},  {"...", "..."},   {"%2E", "%252E"},
                          {"%2E%2E", "%252E%252E"}, {"a/..", nullptr}, {"a/b", "a%2Fb"}, {"../x", nullptr},
                          {"a\\..", nullptr}, {"", nullptr}};

    for (const auto& f : familias) {
        for (const auto& c : casos) {
            // Cleared for each pair of route and id, so that the count of one request below
            // belongs to this pair alone.
            bo.limpiarRegistro();
            const std::string ruta = poner(f.ruta, segmento(QString::fromUtf8(c.id)).toStdString());
            const std::string donde = std::string(f.metodo) + " " + ruta;
            Solicitud solicitud{.metodo = QString::fromLatin1(f.metodo)};
            // The writes in the table carry an empty object as their body; GET and DELETE go
            // without one.
            if (solicitud.metodo == QLatin1String("POST") || solicitud.metodo == QLatin1String("PUT"))
                solicitud.cuerpo = Json::object();
            try {
                esperar(api->solicitar(QString::fromStdString(ruta), solicitud));
                if (!c.enviado) ADD_FAILURE() << donde << " se envió";
            } catch (const ErrorFormato& e) {
                // A format error is right only for the ids marked as refused. For one that has an
                // expected segment, this expectation fails and so does the count of requests
                // further down.
                EXPECT_FALSE(c.enviado) << donde << " no se envió";
                EXPECT_EQ(e.mensaje(),
                          QStringLiteral("Los datos no son válidos: un identificador no se puede enviar al back office."))
                    << donde;
            } catch (const std::exception& e) {
                ADD_FAILURE() << donde << " falló de otra forma: " << e.what();
            }
            const auto registro = bo.registro();
            if (!c.enviado) {
                // The streamed message is evaluated only when the expectation fails, that is, when
                // the log has an entry, so at(0) does not throw on the empty log of a passing
                // case.
                EXPECT_TRUE(registro.empty()) << donde << " llegó como " << registro.at(0).ruta;
                continue;
            }
            ASSERT_EQ(registro.size(), 1u) << donde;
            EXPECT_EQ(registro[0].metodo, f.metodo) << donde;
            // The log holds the raw path, so `a%2Fb` and `a/b` are told apart here; a decoded path
            // would make the two look the same.
            EXPECT_EQ(registro[0].ruta, poner(std::string("/pos/") + f.ruta, c.enviado)) << donde;
        }
    }
}

TEST_F(ApiPrueba, CabecerasDeCadaPeticion) {
    responder("POST", "/pos/ventas", Respuesta::vacia(204));
    // No login takes place in this test: the operator header comes from this call alone, and with
    // neither a session nor a device credential the request must go without a Cookie header.
    api->setOperador(QStringLiteral("vend-7"));
    esperar(api->solicitar(QStringLiteral("ventas"),
                           {.metodo = QStringLiteral("POST"), .cuerpo = Json{{"b", 1}, {"a", 2}},
                            .autorizacion = QStringLiteral("tok")}));
    const auto p = bo.registro().at(0);
    EXPECT_EQ(p.cabecera("authorization"), "Bearer tok");
    EXPECT_EQ(p.cabecera("x-quindora-pos"), "1");
    EXPECT_EQ(p.cabecera("x-quindora-operador"), "vend-7");
    EXPECT_EQ(p.cabecera("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(p.cuerpo, R"({"b":1,"a":2})") << "el orden de las claves se conserva";
    EXPECT_FALSE(p.tieneCabecera("cookie"));
}

// The test back office's HTTP library drops a header with an empty value,
// so what goes on the wire is read here from the raw request head, over TLS
// with the test back office's certificate.
class ServidorCrudo : public QObject {
public:
    // Listens with the certificate and the key of the test back office, so a client set up to
    // accept that back office accepts this server too. The key is read as an elliptic curve key;
    // one of another type would not load. The client is not asked for a certificate.
    explicit ServidorCrudo(const BackofficePrueba& bo) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(leerCertificado(bo.certificados().certificado()));
        QFile archivo(QString::fromStdString(bo.certificados().clave().string()));
        EXPECT_TRUE(archivo.open(QIODevice::ReadOnly));
        tls.setPrivateKey(QSslKey(archivo.readAll(), QSsl::Ec));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        _servidor.setSslConfiguration(tls);
        connect(&_servidor, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time; nextPendingConnection() returns null when none is left.
            while (QTcpSocket* s = _servidor.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    _recibido += s->readAll();
                    // The bytes may come in several pieces, so they are gathered until they end in
                    // the blank line that closes a head, or hold that line followed by the body
                    // `{}`. The buffer is shared by all connections, so requests have to come one
                    // at a time; the test waits for each answer before it sends the next.
                    if (!_recibido.endsWith("\r\n\r\n") && !_recibido.contains("\r\n\r\n{}")) return;
                    cabezas.push_back(_recibido.left(_recibido.indexOf("\r\n\r\n")));
                    _recibido.clear();
                    // The answer announces the close and the socket then closes once the bytes are
                    // written, so each request comes on a connection of its own and its head
                    // starts on an empty buffer.
                    s->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one. base() can give a usable address only
        // after this call.
        EXPECT_TRUE(_servidor.listen(QHostAddress::LocalHost));
    }
    // Has the same `/pos/` path as the real base, so the client builds its routes as usual.
    QUrl base() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/pos/").arg(_servidor.serverPort())); }
    // The value of a header line in each request head, or none when absent.
    std::vector<std::optional<QByteArray>> valores(const QByteArray& nombre) const {
        // Keeps an absent header (no value) apart from one sent empty (an empty value), which is
        // the difference the test is about. Names are compared without regard to case. For
        // `X-Quindora-Operador: vend-7`, the 19 characters of the name and the colon are cut off,
        // and trimming removes the space and the carriage return left by the split.
        std::vector<std::optional<QByteArray>> r;
        for (const auto& cabeza : cabezas) {
            std::optional<QByteArray> valor;
            for (const QByteArray& linea : cabeza.split('\n'))
                if (linea.toLower().startsWith(nombre.toLower() + ':')) valor = linea.mid(nombre.size() + 1).trimmed();
            r.push_back(valor);
        }
        return r;
    }
    // One head per request, in the order of arrival, without the blank line that closes it.
    std::vector<QByteArray> cabezas;

private:
    static QSslCertificate leerCertificado(const std::filesystem::path& ruta) {
        const auto todos = QSslCertificate::fromPath(QString::fromStdString(ruta.string()));
        EXPECT_FALSE(todos.isEmpty());
        // Gives the first certificate of the file, or a null one when the list is empty, so a
        // missing file shows as a failed expectation and not as an access out of range.
        return todos.value(0);
    }
    QSslServer _servidor;
    QByteArray _recibido;
};

TEST_F(ApiPrueba, SinVendedorLaCabeceraDelOperadorVaVacia) {
    ServidorCrudo crudo(bo);
    auto opciones = opcionesPrueba(bo, reloj, almacen);
    opciones.base = crudo.base();
    // A client of its own, because the fixture's one is bound to the test back office. It is
    // declared after the raw server and so goes away first.
    ApiCaja cliente(std::move(opciones));
    esperar(cliente.solicitar(QStringLiteral("ingresar-pin"), {.metodo = QStringLiteral("POST"), .cuerpo = Json::object()}));
    // The server answers 204 with no image, which the client reports as a failure. The request was
    // still sent, so its head is the second of the four compared below: before any seller, the
    // image, with a seller, and after the seller is cleared.
    EXPECT_THROW(esperar(cliente.imagen(QStringLiteral("p1"), QStringLiteral("3"), true)), ErrorCaja);
    cliente.setOperador(QStringLiteral("vend-7"));
    esperar(cliente.solicitar(QStringLiteral("turno")));
    cliente.setOperador(QString());
    esperar(cliente.solicitar(QStringLiteral("turno")));
    using Valor = std::optional<QByteArray>;
    EXPECT_EQ(crudo.valores("X-Quindora-Operador"),
              (std::vector<Valor>{QByteArray(""), QByteArray(""), QByteArray("vend-7"), QByteArray("")}));
}

TEST_F(ApiPrueba, TablaDeRespuestas) {
    struct Caso {
        const char* nombre;
        Respuesta respuesta;
        // When the body has an `error` member its value is the code, a number being turned into
        // text (17 gives "17"). Any other refusal, or a body that cannot be read, gives
        // `respuesta_invalida`. The status is kept in both cases.
        std::string codigo;  // "" = éxito
        int status;
    };
    // `\xC3` opens a two-byte UTF-8 sequence and `\x28` cannot continue it, so the text is invalid
    // UTF-8. Read as Latin-1 it would be fine, which is why its route declares that charset: the
    // declaration must not change how the body is read.
    std::string invalido = "{\"a\":\"\xC3\x28\"}";
    const Caso casos[] = {
        {"500 con código", Respuesta::json(500, {{"error", "turno_cerrado"}}), "turno_cerrado", 500},
        {"502 html", Respuesta::bytes(502, "<html>Bad gateway</html>", "text/html"), "respuesta_invalida", 502},
        {"200 palabra", Respuesta::bytes(200, "hola", "text/plain"), "respuesta_invalida", 200},
        {"400 código numérico", Respuesta::json(400, {{"error", 17}}), "17", 400},
        {"302 con error", Respuesta::json(302, {{"error", "movido"}}).conCabecera("Location", "https://otro/"),
         "movido", 302},
        {"302 vacío", Respuesta::vacia(302).conCabecera("Location", "/pos/otra"), "respuesta_invalida", 302},
        {"404 lista", Respuesta::json(404, Json::array({1})), "respuesta_invalida", 404},
        {"409 sin error", Respuesta::json(409, {{"mensaje", "x"}}), "respuesta_invalida", 409},
    };
    for (const auto& c : casos) {
        // Removes the answer of the case before, so the new one is the only answer for the same
        // path. The two 302 cases show that a redirect is not followed: it is read as a refusal,
        // with a code of its own if the body names one.
        bo.quitarRutas();
        responder("GET", "/pos/x", c.respuesta);
        try {
            esperar(api->solicitar(QStringLiteral("x")));
            ADD_FAILURE() << c.nombre << ": no falló";
        } catch (const ErrorCaja& e) {
            EXPECT_EQ(e.error(), c.codigo) << c.nombre;
            EXPECT_EQ(e.status(), c.status) << c.nombre;
        }
    }

    bo.quitarRutas();
    responder("GET", "/pos/vacio", Respuesta::vacia(204));
    responder("GET", "/pos/lista", Respuesta::json(200, Json::array({1, 2})));
    responder("GET", "/pos/objeto", Respuesta::json(201, {{"z", 1}, {"a", 2.5}}));
    responder("GET", "/pos/roto", Respuesta::bytes(200, invalido, "application/json; charset=latin1"));
    // solicitar() tells an answer without a body from an empty object by returning monostate.
    // datos(), next, promises its callers an object, so it turns the same answer into `{}`.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(esperar(api->solicitar(QStringLiteral("vacio")))));
    EXPECT_EQ(esperar(api->datos(QStringLiteral("vacio"))), Json::object());
    // A list is valid JSON but not an object, so datos() refuses it by its type; solicitar()
    // returns the same list untouched.
    EXPECT_THROW(esperar(api->datos(QStringLiteral("lista"))), ErrorTipo);
    EXPECT_EQ(std::get<Json>(esperar(api->solicitar(QStringLiteral("lista")))), Json::array({1, 2}));
    EXPECT_EQ(esperar(api->datos(QStringLiteral("objeto"))).dump(), R"({"z":1,"a":2.5})");
    EXPECT_THROW(esperar(api->solicitar(QStringLiteral("roto"))), ErrorFormato);
}

// Arrays nested `niveles` deep around `centro`.
std::string anidado(std::size_t niveles, const std::string& centro = {}) {
    // anidado(2, "1") gives `[[1]]`; without a centre the innermost array is empty, so anidado(2)
    // gives `[[]]`.
    return std::string(niveles, '[') + centro + std::string(niveles, ']');
}

TEST_F(ApiPrueba, RespuestasHostilesNoDerribanLaCaja) {
    // A 401 whose body is not text still expires the session.
    int vencimientos = 0;
    api->setAlVencer([&] { ++vencimientos; });
    // Stored before iniciar(), which reads the credential from the store. Then come the login and
    // the catalog, so the expiry below acts on a complete session.
    almacen->valores()[QStringLiteral("__Host-quindora-equipo")] = QStringLiteral("c");
    esperar(api->iniciar());
    ingresar();
    esperar(api->abrirCatalogo());
    bo.fallar("POST", "/pos/actividad", Respuesta::bytes(401, "\xFF\xFF\xFF", "text/html"));
    // Goes past the 180 s after which human activity sends a keep-alive; the 401 set up above
    // answers it.
    reloj.avanzar(181s);
    api->actividadHumana();
    EXPECT_TRUE(procesarHasta([&] { return vencimientos == 1; }));

    // One of the bodies below is written as two adjacent literals, `"\xFF\xFE" "503"`. In a single
    // literal the hexadecimal escape would go on into the digits that follow.
    struct Caso {
        const char* nombre;
        Respuesta respuesta;
        std::string codigo;
        int status;
    };
    // The unbounded ones come last: before their fix they took the process down.
    const Caso casos[] = {
        {"401 no UTF-8", Respuesta::bytes(401, "<h1>Sesi\xF3n vencida</h1>", "text/html"), "respuesta_invalida", 401},
        // Strict UTF-8: a byte order mark is no part of the JSON text.
        {"200 con marca de orden de bytes", Respuesta::bytes(200, "\xEF\xBB\xBF{\"ok\":true}", "application/json"),
         "respuesta_invalida", 200},
        {"409 error tras una marca de orden de bytes",
         Respuesta::bytes(409, "\xEF\xBB\xBF{\"error\":\"operacion_distinta\"}", "application/json"), "respuesta_invalida", 409},
        {"503 no UTF-8", Respuesta::bytes(503, "\xFF\xFE" "503", "text/plain; charset=latin1"), "respuesta_invalida", 503},
        {"401 error con bytes no UTF-8", Respuesta::bytes(401, "{\"error\":\"sesion_requerida\xC3\x28\"}", "application/json"),
         "respuesta_invalida", 401},
        {"409 error de 127 niveles bajo el objeto", Respuesta::bytes(409, "{\"error\":" + anidado(127) + "}", "application/json"),
         anidado(127), 409},
        {"200 de 129 niveles", Respuesta::bytes(200, anidado(129), "application/json"), "respuesta_invalida", 200},
        {"400 error de 100.000 niveles", Respuesta::bytes(400, "{\"error\":" + anidado(100'000) + "}", "application/json"),
         "respuesta_invalida", 400},
        {"200 de 100.000 niveles", Respuesta::bytes(200, anidado(100'000), "application/json"), "respuesta_invalida", 200},
    };
    // The depth limit is 128. An `error` holding 127 arrays, plus the object around it, makes
    // exactly 128, so the body is read and the code is the nested array as text. An answer of 129
    // arrays is refused. A body past the limit is an invalid answer with its status kept, for a
    // 200 as well as for a 400.
    for (const auto& c : casos) {
        bo.quitarRutas();
        responder("GET", "/pos/x", c.respuesta);
        try {
            esperar(api->solicitar(QStringLiteral("x")));
            ADD_FAILURE() << c.nombre << ": no falló";
        } catch (const ErrorCaja& e) {
            EXPECT_EQ(e.error(), c.codigo) << c.nombre;
            EXPECT_EQ(e.status(), c.status) << c.nombre;
        } catch (const std::exception& e) {
            // An error of any other type is reported with the name of its case, and the loop goes
            // on with the remaining ones.
            ADD_FAILURE() << c.nombre << ": " << e.what();
        }
    }

    // 128 levels are still an answer.
    bo.quitarRutas();
    responder("GET", "/pos/hondo", Respuesta::bytes(200, anidado(128, "1"), "application/json"));
    // Turning the value back into text and comparing shows that all 128 levels and the value
    // inside them arrived.
    EXPECT_EQ(std::get<Json>(esperar(api->solicitar(QStringLiteral("hondo")))).dump(), anidado(128, "1"));

    // Size cap: an answer of exactly the cap is read; past it a refusal keeps its
    // status and a 2xx is a format error. Bodies are built per request. A compressed
    // one may be stopped first by the decompression's own check; that, and a broken
    // compressed body, is a failure too, never an empty answer.
    const auto texto = [](int status, qint64 largo, bool comprimible) {
        // Captures by value, because the handler runs long after texto() has returned. The body is
        // `largo` bytes in all, counting the quotes put at both ends, so it is one valid JSON
        // string and only its size can make the client refuse it.
        return [=](const Peticion&) {
            std::string cuerpo(static_cast<std::size_t>(largo), 'x');
            cuerpo.front() = cuerpo.back() = '"';
            // The test server compresses JSON media types only.
            return Respuesta::bytes(status, std::move(cuerpo), comprimible ? "application/json" : "application/octet-stream");
        };
    };
    constexpr qint64 mib64 = 64 * 1024 * 1024;
    bo.ruta("GET", "/pos/tope", texto(200, limiteRespuestaTexto, false));
    bo.ruta("GET", "/pos/enorme", texto(200, mib64, false));
    bo.ruta("GET", "/pos/comprimible", texto(200, mib64, true));
    bo.ruta("GET", "/pos/rechazo", texto(500, mib64, false));
    // Declares gzip over bytes that are not gzip, so the failure comes from the decompression and
    // not from the size or the JSON.
    responder("GET", "/pos/roto", Respuesta::bytes(200, "no es gzip", "application/octet-stream").conCabecera("Content-Encoding", "gzip"));
    // The body was exactly as long as the cap; the parsed string is two characters shorter because
    // the quotes are not part of it.
    EXPECT_EQ(std::get<Json>(esperar(api->solicitar(QStringLiteral("tope")))).get_ref<const std::string&>().size(),
              static_cast<std::size_t>(limiteRespuestaTexto - 2));
    const auto grande = QStringLiteral("La respuesta de Caja es demasiado grande");
    const auto danada = QStringLiteral("La respuesta de Caja llegó dañada");
    struct CasoFormato {
        const char* ruta;
        std::vector<QString> mensajes;
    };
    const CasoFormato formatos[] = {{"enorme", {grande}}, {"comprimible", {grande, danada}}, {"roto", {danada}}};
    for (const auto& c : formatos) {
        try {
            esperar(api->solicitar(QString::fromLatin1(c.ruta)));
            ADD_FAILURE() << c.ruta << ": no falló";
        } catch (const ErrorFormato& e) {
            EXPECT_TRUE(std::ranges::count(c.mensajes, e.mensaje()) == 1) << c.ruta << ": " << e.what();
        }
    }
    // A refusal past the cap keeps its meaning: the caller gets the 500 with the general code and
    // not a format error, so it still learns that the back office said no.
    try {
        esperar(api->solicitar(QStringLiteral("rechazo")));
        ADD_FAILURE() << "aceptó un 500 de 64 MiB";
    } catch (const ErrorCaja& e) {
        EXPECT_EQ(e.error(), "respuesta_invalida");
        EXPECT_EQ(e.status(), 500);
    }

    // The cap holds while the answer still streams: past it the reply is dropped
    // at once instead of waiting for (and keeping) the rest. Here the server sends
    // 17 MiB and then stalls for a minute.
    auto atascada = Respuesta::bytes(200, '"' + std::string(20 * 1024 * 1024, 'x') + '"', "application/octet-stream");
    // Has to be more than the cap and less than the whole body. Below the cap the client would
    // have no reason to stop before the pause; with the whole body sent there would be nothing
    // left to wait for.
    atascada.bytesAntesDeRetraso = 17 * 1024 * 1024;
    atascada.retrasoCuerpo = 60s;
    responder("GET", "/pos/atascada", atascada);
    auto tarea = api->solicitar(QStringLiteral("atascada"));
    std::optional<Resultado> valor;
    std::exception_ptr error;
    bool listo = false;
    // Puts the outcome into the three locals instead of waiting for it, so the loop below can set
    // its own time limit. The wrapper and the task have to stay alive until `listo` is true.
    auto envoltura = detalle::recoger(tarea, valor, error, listo);
    // The limit is in real time and shorter than the 60 s pause: a client that waited for the
    // complete body would not make it.
    const bool aTiempo = procesarHasta([&] { return listo; }, 20s);
    if (!aTiempo) {
        // Ends the call before the assertion below leaves the function, since the outcome is still
        // to be written into locals of this function.
        api->cerrar();
        procesarHasta([&] { return listo; });
    }
    ASSERT_TRUE(aTiempo) << "el tope no cortó la respuesta mientras llegaba";
    try {
        if (error) std::rethrow_exception(error);
        ADD_FAILURE() << "aceptó una respuesta de 20 MiB";
    } catch (const ErrorFormato& e) {
        EXPECT_EQ(e.mensaje(), grande);
    }

}

TEST_F(ApiPrueba, FallosDeTransporteYTiempos) {
    // The write arrived although its answer was lost: the client sends it
    // once and reports the failure; resending belongs to the caller.
    for (const char* metodo : {"POST", "PUT", "PATCH", "DELETE"}) {
        // The back office logs the request and then breaks the connection, which from the client's
        // side looks the same as a write that was not received.
        responder(metodo, "/pos/ventas", Respuesta::corte());
        EXPECT_THROW(esperar(api->solicitar(QStringLiteral("ventas"), {.metodo = QString::fromLatin1(metodo),
                                                                       .cuerpo = Json{{"id", "v-1"}}})),
                     ErrorES)
            << metodo;
        procesar(300ms);  // a resend would have arrived by now
        // Counted by method, so the requests of the earlier turns on the same path do not add to
        // it.
        EXPECT_EQ(bo.registro(metodo, "/pos/ventas").size(), 1u) << metodo;
    }

    // The head never comes within 20 s on our clock: a time-out, not an I/O error.
    auto lenta = Respuesta::json(200, {{"ok", true}});
    // A delay in real time, long enough for the test to move its own clock past the limit while
    // the answer is still outstanding.
    lenta.retraso = 3s;
    responder("GET", "/pos/lenta", lenta);
    auto tarea = api->solicitar(QStringLiteral("lenta"));
    // The clock moves only once the request has arrived, so what runs out is the wait for the head
    // of the answer; 36 s is well past its 20 s.
    ASSERT_TRUE(procesarHasta([&] { return bo.registro("GET", "/pos/lenta").size() == 1; }));
    procesar(100ms);
    reloj.avanzar(36s);
    EXPECT_THROW(esperar(std::move(tarea)), ErrorTiempo);

    // A body that stalls after the head passes its 15 s limit.
    auto cuerpoLento = Respuesta::json(200, {{"texto", std::string(2000, 'x')}});
    cuerpoLento.retrasoCuerpo = 3s;
    // The first 100 bytes go out at once, so the client gets the head and the start of the body
    // before the pause.
    cuerpoLento.bytesAntesDeRetraso = 100;
    responder("GET", "/pos/cuerpo", cuerpoLento);
    auto tarea2 = api->solicitar(QStringLiteral("cuerpo"));
    // Moving the clock before the head is in would test the other limit. After it, 16 s is past
    // the 15 s for the body but short of the 20 s for the head, so the time-out can come only from
    // the body's limit.
    ASSERT_TRUE(procesarHasta([&] { return cabeceraRecibida("/pos/cuerpo"); }));
    reloj.avanzar(16s);
    EXPECT_THROW(esperar(std::move(tarea2)), ErrorTiempo);
}

// After a 2xx status line the back office has taken the write, whatever
// then becomes of the body: the failure keeps its kind (and text) for
// callers that read, and carries the status for those that wrote. A failure
// before any status, or after another status, carries none.
TEST_F(ApiPrueba, UnCuerpoIlegibleTrasUn2xxLlevaElStatus) {
    Respuesta cortada = Respuesta::bytes(201, "{\"id\":", "application/json");
    // Announces 4096 bytes but holds only the six of `{"id":`, so the connection ends in the
    // middle of the body, after the client has read the 201.
    cortada.largoDeclarado = 4096;
    Respuesta cortada500 = cortada;
    // The same broken body after a 500: the kind of failure is the same, but there is no 2xx to
    // carry.
    cortada500.status = 500;
    Respuesta lenta = Respuesta::json(201, {{"texto", std::string(2000, 'x')}});
    lenta.retrasoCuerpo = 3s;
    lenta.bytesAntesDeRetraso = 100;
    enum class Tipo { Formato, ES, Tiempo };
    struct Caso {
        const char* nombre;
        Respuesta respuesta;
        Tipo tipo;
        // It has a value only where the back office answered 2xx, that is, where a caller that
        // sent a write has to treat it as taken.
        std::optional<int> status;  // the 2xx carried, none when it must not be
    };
    const Caso casos[] = {
        {"201 no UTF-8", Respuesta::bytes(201, "{\"id\":\"\xFF\xFE\"}", "application/json"), Tipo::Formato, 201},
        {"200 gzip roto",
         Respuesta::bytes(200, "no es gzip", "application/octet-stream").conCabecera("Content-Encoding", "gzip"),
         Tipo::Formato, 200},
        {"201 cortada tras la cabecera", cortada, Tipo::ES, 201},
        {"201 sobre el tope",
         Respuesta::bytes(201, std::string(static_cast<std::size_t>(limiteRespuestaTexto) + 1, ' '),
                          "application/octet-stream"),
         Tipo::Formato, 201},
        {"201 cuerpo que no termina en 15 s", lenta, Tipo::Tiempo, 201},
        {"500 cortada tras la cabecera", cortada500, Tipo::ES, std::nullopt},
        {"sin respuesta", Respuesta::corte(), Tipo::ES, std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        bo.quitarRutas();
        bo.limpiarRegistro();
        responder("POST", "/pos/ventas", c.respuesta);
        auto tarea = api->solicitar(QStringLiteral("ventas"), {.metodo = QStringLiteral("POST"), .cuerpo = Json{{"id", "v-1"}}});
        // Only this case depends on the clock. The others fail by themselves, and none of them
        // needs the time to move.
        if (c.tipo == Tipo::Tiempo) {
            ASSERT_TRUE(procesarHasta([&] { return cabeceraRecibida("/pos/ventas"); }));
            reloj.avanzar(16s);
        }
        try {
            esperar(std::move(tarea));
            ADD_FAILURE() << "no falló";
        } catch (const FalloCaja& e) {
            // Tests the dynamic type, because the handler catches the common base so that one
            // block can serve all three kinds.
            const bool tipo = c.tipo == Tipo::Formato ? dynamic_cast<const ErrorFormato*>(&e) != nullptr
                              : c.tipo == Tipo::ES    ? dynamic_cast<const ErrorES*>(&e) != nullptr
                                                      : dynamic_cast<const ErrorTiempo*>(&e) != nullptr;
            EXPECT_TRUE(tipo) << e.what();
            // The status comes in a second type that the same exception object also has: it is an
            // ErrorFormato, for instance, and a CuerpoTras2xx at once. Callers that catch by kind
            // need not know about it, and those that write can ask for it with this cast.
            const auto* tras2xx = dynamic_cast<const CuerpoTras2xx*>(&e);
            EXPECT_EQ(tras2xx ? std::optional<int>(tras2xx->status()) : std::nullopt, c.status) << e.what();
        }
    }
    // A reader still gets the text it always got.
    bo.quitarRutas();
    // `\xFF` cannot occur in UTF-8, so this 200 fails when its text is read. The message must stay
    // the plain one although the error now carries a status.
    responder("GET", "/pos/x", Respuesta::bytes(200, "\"\xFF\"", "application/json"));
    try {
        esperar(api->solicitar(QStringLiteral("x")));
        ADD_FAILURE() << "no falló";
    } catch (const ErrorFormato& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("La respuesta no es texto UTF-8 válido"));
    }
}

TEST_F(ApiPrueba, CredencialDeEquipo) {
    // A new device: no cookie at first; the first answer issues the credential.
    esperar(api->iniciar());
    EXPECT_FALSE(api->credencialEquipo());
    responder("POST", "/pos/equipo", Respuesta::json(200, {{"codigo", "123"}})
                                         .conCookie("__Host-quindora-equipo", "cred-1")
                                         .conCookie("__Host-quindora-operador", "op-9"));
    esperar(api->datos(QStringLiteral("equipo"), QStringLiteral("POST"), Json::object()));
    EXPECT_EQ(almacen->valores().at(QStringLiteral("__Host-quindora-equipo")), QStringLiteral("cred-1"));
    EXPECT_EQ(api->credencialEquipo(), QStringLiteral("cred-1"));

    // An empty device cookie is ignored, while an empty operator cookie, tried further down, ends
    // the session. Losing the credential to a stray header would leave the device unknown to the
    // back office.
    responder("GET", "/pos/turno", Respuesta::json(200, {{"turno", nullptr}}).conCookie("__Host-quindora-equipo", ""));
    esperar(api->datos(QStringLiteral("turno")));
    EXPECT_EQ(bo.registro("GET", "/pos/turno").at(0).cookie("__Host-quindora-equipo"), "cred-1");
    EXPECT_EQ(bo.registro("GET", "/pos/turno").at(0).cookie("__Host-quindora-operador"), "op-9");
    EXPECT_EQ(api->credencialEquipo(), QStringLiteral("cred-1")) << "una cookie vacía no borra la credencial";

    // A keychain that refuses the renewed credential fails the call after its
    // 2xx: the back office took it. The renewed credential goes from then on
    // and is kept at the next request; a refusal there fails nothing.
    const QString llave = QStringLiteral("__Host-quindora-equipo");
    // Refuses the next write only. From here the credential in use and the stored one differ:
    // `cred-2` goes with the requests while the store still holds `cred-1`.
    almacen->fallarEscrituras(1);
    responder("POST", "/pos/equipo/confirmar", Respuesta::json(200, {{"ok", true}}).conCookie("__Host-quindora-equipo", "cred-2"));
    try {
        esperar(api->datos(QStringLiteral("equipo/confirmar"), QStringLiteral("POST"), Json::object()));
        ADD_FAILURE() << "no falló";
    } catch (const ErrorES& e) {
        const auto* tras2xx = dynamic_cast<const CuerpoTras2xx*>(&e);
        ASSERT_TRUE(tras2xx) << e.what();
        EXPECT_EQ(tras2xx->status(), 200);
    }
    EXPECT_EQ(api->credencialEquipo(), QStringLiteral("cred-2"));
    EXPECT_EQ(almacen->valores().at(llave), QStringLiteral("cred-1"));
    // The next request tries to store `cred-2` again and is refused again. This time the call
    // succeeds, because its own answer brought no credential that had to be kept.
    almacen->fallarEscrituras(1);
    esperar(api->datos(QStringLiteral("turno")));
    EXPECT_EQ(bo.registro("GET", "/pos/turno").back().cookie("__Host-quindora-equipo"), "cred-2");
    EXPECT_EQ(almacen->valores().at(llave), QStringLiteral("cred-1"));
    // The third attempt is accepted, and only now does the store hold `cred-2`.
    esperar(api->datos(QStringLiteral("turno")));
    EXPECT_EQ(almacen->valores().at(llave), QStringLiteral("cred-2"));
    // Taken after the successful write: one more request must not add a write, or each request
    // would touch the keychain.
    const int escrituras = almacen->escrituras();
    esperar(api->datos(QStringLiteral("turno")));
    EXPECT_EQ(almacen->escrituras(), escrituras) << "kept once";

    // An empty operator cookie clears the session.
    responder("POST", "/pos/salida", Respuesta::vacia(204).conCookie("__Host-quindora-operador", ""));
    // The answer is a 204 without a body, so this also shows that cookies are taken from the head
    // whether or not there is anything to read.
    esperar(api->solicitar(QStringLiteral("salida"), {.metodo = QStringLiteral("POST")}));
    EXPECT_FALSE(api->haySesionOperador());

    // A restart reads the stored credential back.
    ApiCaja otra(OpcionesApiCaja{.base = api->base(), .almacen = almacen, .reloj = &reloj});
    esperar(otra.iniciar());
    EXPECT_EQ(otra.credencialEquipo(), QStringLiteral("cred-2"));
}

// A slow store of an older credential that ends after a newer one was
// refused leaves the older in the keychain: the newer still goes with every
// request and is kept at the next one, whether the older store ends before
// that request or only after it kept the newer.
TEST_F(ApiPrueba, CredencialAntiguaQueTerminaTardeNoQuedaGuardada) {
    struct Caso {
        const char* nombre;
        bool soltarTrasLaSiguiente;  // the older store ends after the next request kept the newer
    };
    const Caso casos[] = {{"la antigua termina antes de la siguiente petición", false},
                          {"la antigua termina tras guardarse la nueva", true}};
    const QString llave = QStringLiteral("__Host-quindora-equipo");
    responder("GET", "/pos/turno", Respuesta::json(200, {{"turno", nullptr}}));
    // Sends one more request and returns the credential that the back office received with it,
    // which is what counts, not what the client says it holds.
    const auto siguiente = [&] {
        esperar(api->datos(QStringLiteral("turno")));
        return bo.registro("GET", "/pos/turno").back().cookie("__Host-quindora-equipo");
    };
    int n = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Each case has its own paths and values, so neither the log nor the store left by the
        // first can satisfy the checks of the second.
        const std::string sufijo = std::to_string(++n);
        const std::string antigua = "antigua-" + sufijo;
        const std::string nueva = "nueva-" + sufijo;
        responder("POST", "/pos/lenta-" + sufijo,
                  Respuesta::json(200, {{"ok", true}}).conCookie("__Host-quindora-equipo", antigua));
        responder("POST", "/pos/rechazada-" + sufijo,
                  Respuesta::json(200, {{"ok", true}}).conCookie("__Host-quindora-equipo", nueva));

        // The newer answer's request goes out first; the older answer comes
        // in meanwhile and its store stays pending.
        bo.retener("POST", "/pos/rechazada-" + sufijo);
        auto rechazada =
            api->datos(QString::fromStdString("rechazada-" + sufijo), QStringLiteral("POST"), Json::object());
        // The request must be known to have left before the other one starts; otherwise the order
        // in which they arrive would be up to chance.
        ASSERT_TRUE(procesarHasta([&] { return bo.registro("POST", "/pos/rechazada-" + sufijo).size() == 1; }));
        // The next write to the store, that of the older credential, starts but does not end until
        // soltarEscrituras().
        almacen->retenerEscrituras(1);
        auto lenta = api->datos(QString::fromStdString("lenta-" + sufijo), QStringLiteral("POST"), Json::object());
        ASSERT_TRUE(procesarHasta([&] { return almacen->escriturasRetenidas() == 1; }));
        // The credential is in use as soon as its answer is read, without waiting for the store.
        EXPECT_EQ(api->credencialEquipo(), QString::fromStdString(antigua));
        // The older write has already started, so this refusal falls on the next one for the same
        // key, that of the newer credential.
        almacen->fallarEscriturasDe(llave, 1);
        bo.soltar();
        try {
            esperar(std::move(rechazada));
            ADD_FAILURE() << "no falló";
        } catch (const ErrorES& e) {
            EXPECT_TRUE(dynamic_cast<const CuerpoTras2xx*>(&e)) << e.what();
        }
        EXPECT_EQ(api->credencialEquipo(), QString::fromStdString(nueva));

        // In the second case the next request stores the newer credential while the older write is
        // still held. Releasing that write below then overwrites a value that had already been
        // kept.
        if (caso.soltarTrasLaSiguiente) {
            EXPECT_EQ(siguiente(), nueva);
            EXPECT_EQ(almacen->valores().at(llave), QString::fromStdString(nueva));
        }
        almacen->soltarEscrituras();
        esperar(std::move(lenta));
        // Asserts the starting point of the check that follows: the store really holds the older
        // value. Without it the next request would have nothing to put right and the test would
        // prove nothing.
        ASSERT_EQ(almacen->valores().at(llave), QString::fromStdString(antigua)) << "the older store ended last";

        // The request carries the newer credential and also writes it again, since the store was
        // left with the older one.
        EXPECT_EQ(siguiente(), nueva);
        EXPECT_EQ(almacen->valores().at(llave), QString::fromStdString(nueva));
        const int escrituras = almacen->escrituras();
        EXPECT_EQ(siguiente(), nueva);
        EXPECT_EQ(almacen->escrituras(), escrituras) << "kept once";
        EXPECT_EQ(api->credencialEquipo(), QString::fromStdString(nueva));
    }
}

TEST_F(ApiPrueba, ModoOtroPunto) {
    almacen->valores()[QStringLiteral("__Host-quindora-equipo")] = QStringLiteral("viejo");
    esperar(api->iniciar());
    ingresar();
    // From here the client works with a second, pending credential that starts empty. The stored
    // one stays where it is, so that the change can still be cancelled.
    api->prepararOtroPunto();
    EXPECT_TRUE(api->otroPunto());

    responder("POST", "/pos/equipo", Respuesta::json(200, {{"codigo", "1"}}).conCookie("__Host-quindora-equipo", "nuevo"));
    responder("GET", "/pos/equipo", Respuesta::json(200, {{"estado", "pendiente"}}));
    responder("GET", "/pos/imagen", Respuesta::bytes(200, "PNG", "image/png"));
    // The POST has to come first: its answer brings the pending credential that the GET after it
    // must send.
    esperar(api->datos(QStringLiteral("equipo"), QStringLiteral("POST"), Json::object()));
    esperar(api->datos(QStringLiteral("equipo")));
    esperar(api->imagen(QStringLiteral("p1"), QStringLiteral("3")));

    const auto post = bo.registro("POST", "/pos/equipo").at(0);
    EXPECT_FALSE(post.tieneCabecera("cookie")) << "sin credencial pendiente no va cookie alguna";
    EXPECT_FALSE(post.tieneCabecera("x-quindora-operador"));
    const auto get = bo.registro("GET", "/pos/equipo").at(0);
    EXPECT_EQ(get.cookie("__Host-quindora-equipo"), "nuevo");
    EXPECT_FALSE(get.cookie("__Host-quindora-operador"));
    const auto img = bo.registro("GET", "/pos/imagen").at(0);
    // Images still belong to the point of sale in use, so they go with the old credential and the
    // seller while the pairing requests carry neither.
    EXPECT_EQ(img.cookie("__Host-quindora-equipo"), "viejo") << "las imágenes usan la credencial guardada";
    EXPECT_EQ(img.cabecera("x-quindora-operador"), "v1");
    // The pending credential is not written to the store until the change is confirmed.
    EXPECT_EQ(almacen->valores().at(QStringLiteral("__Host-quindora-equipo")), QStringLiteral("viejo"));

    // Makes the pending credential the stored one and leaves the mode, in that the next requests
    // use `nuevo` without further steps.
    esperar(api->guardarOtroPunto());
    EXPECT_FALSE(api->otroPunto());
    EXPECT_EQ(almacen->valores().at(QStringLiteral("__Host-quindora-equipo")), QStringLiteral("nuevo"));
    EXPECT_EQ(api->credencialEquipo(), QStringLiteral("nuevo"));

    api->prepararOtroPunto();
    // Cancelling drops only the pending credential, so the request below goes with the one already
    // stored.
    api->cancelarOtroPunto();
    esperar(api->datos(QStringLiteral("equipo")));
    EXPECT_EQ(bo.registro("GET", "/pos/equipo").back().cookie("__Host-quindora-equipo"), "nuevo");
}

TEST_F(ApiPrueba, VencimientoYMantenimiento) {
    int vencimientos = 0;
    api->setAlVencer([&] { ++vencimientos; });
    ingresar();
    responder("GET", "/pos/turno", Respuesta::json(200, {{"turno", "t1"}}));
    responder("POST", "/pos/bloquear", Respuesta::vacia(204));
    responder("GET", "/pos/catalogo", Respuesta::json(200, {{"revision", 1}}));
    responder("POST", "/pos/actividad", Respuesta::vacia(204));

    esperar(api->datos(QStringLiteral("turno")));  // confirmed at t0
    // The session expires 300 s after the last answer that confirmed it. The catalog request at
    // 200 s does not count, so nothing has happened at 200 + 99 = 299 s and the next second ends
    // the session. Had it counted, the expiry would come at 500 s.
    reloj.avanzar(200s);
    esperar(api->datos(QStringLiteral("catalogo")));  // catalog traffic never confirms
    reloj.avanzar(99s);
    EXPECT_EQ(vencimientos, 0);
    reloj.avanzar(1s);
    EXPECT_EQ(vencimientos, 1);
    // The expiry clears both the seller and the session cookie, so no later request can go out in
    // that seller's name.
    EXPECT_TRUE(api->operador().isEmpty());
    EXPECT_FALSE(api->haySesionOperador());

    // Keep-alive: nothing at 179 s, one POST at 180 s, nothing again within 15 s.
    ingresar("op-2");
    esperar(api->datos(QStringLiteral("turno")));
    // Human activity sends a keep-alive only when 180 s have passed since the session was last
    // confirmed: 179 s is still too early.
    reloj.avanzar(179s);
    api->actividadHumana();
    procesar(50ms);
    EXPECT_TRUE(bo.registro("POST", "/pos/actividad").empty());
    reloj.avanzar(1s);
    api->actividadHumana();
    ASSERT_TRUE(procesarHasta([&] { return bo.registro("POST", "/pos/actividad").size() == 1; }));
    ASSERT_TRUE(procesarHasta([&] { return reloj.pendientes() == 1; }));  // its answer read: only the expiry left
    // 180 + 120 = 300 s after the shift request, when the session would have expired without the
    // keep-alive. Counted from the keep-alive it is only 120 s, and the 180 s that follow complete
    // its 300.
    reloj.avanzar(120s);  // the keep-alive's success restarted the 300 s expiry
    EXPECT_EQ(vencimientos, 1);
    reloj.avanzar(180s);
    EXPECT_EQ(vencimientos, 2);
}

// A write on a pooled connection the back office has since closed goes out
// once, on a new connection, and succeeds.
TEST_F(ApiPrueba, UnaEscrituraSobreUnaConexionCerradaSaleUnaVezPorOtra) {
    auto abierta = Respuesta::json(200, {{"ok", true}}).conCabecera("Connection", "keep-alive");
    responder("GET", "/pos/turno", abierta);
    responder("POST", "/pos/ventas", Respuesta::json(200, {{"id", "v-1"}}));
    // Leaves an open connection in the client's pool, the one the write below would pick.
    esperar(api->datos(QStringLiteral("turno")));
    bo.detener();  // closes the kept connection; the back office comes back on the same port
    bo.iniciar();
    procesar(200ms);
    const Json r = esperar(api->datos(QStringLiteral("ventas"), QStringLiteral("POST"), Json{{"id", "v-1"}}));
    EXPECT_EQ(r, (Json{{"id", "v-1"}}));
    procesar(200ms);
    // Read after a pause, so a second copy of the write would have had time to arrive and be
    // counted.
    EXPECT_EQ(bo.registro("POST", "/pos/ventas").size(), 1u);
}

// Durations run on the monotonic reading: a wall clock stepped back neither
// stops the keep-alive nor brings the expiry forward.
TEST_F(ApiPrueba, RelojDeParedAtrasadoNoDetieneElMantenimiento) {
    int vencimientos = 0;
    api->setAlVencer([&] { ++vencimientos; });
    ingresar();
    responder("GET", "/pos/turno", Respuesta::json(200, {{"turno", "t1"}}));
    responder("POST", "/pos/actividad", Respuesta::vacia(204));
    esperar(api->datos(QStringLiteral("turno")));
    // Moves only the wall clock, two hours back. If elapsed time were measured with it, the 180 s
    // below would look negative and no keep-alive would go out.
    reloj.ajustarHora(reloj.ahora() - std::chrono::hours(2));
    reloj.avanzar(180s);
    api->actividadHumana();
    ASSERT_TRUE(procesarHasta([&] { return bo.registro("POST", "/pos/actividad").size() == 1; }));
    ASSERT_TRUE(procesarHasta([&] { return reloj.pendientes() == 1; }));  // its answer read: only the expiry left

    // Stepped forward, the wall clock does not send an early keep-alive nor
    // expire the session early.
    reloj.ajustarHora(reloj.ahora() + std::chrono::hours(5));
    api->actividadHumana();
    procesar(100ms);
    EXPECT_EQ(bo.registro("POST", "/pos/actividad").size(), 1u);
    // Counted from the keep-alive: 299 s are not enough and the next second completes the 300. The
    // five hours added to the wall clock do not enter the sum.
    reloj.avanzar(299s);
    EXPECT_EQ(vencimientos, 0) << "the keep-alive restarted the expiry";
    reloj.avanzar(1s);
    EXPECT_EQ(vencimientos, 1);
}

TEST_F(ApiPrueba, MantenimientoFallidoSeReintentaCada15s) {
    ingresar();
    // Enough failures for every attempt in this test, so a retry cannot succeed by chance and
    // change what is being measured.
    bo.fallar("POST", "/pos/actividad", Respuesta::error(500, "x"), 5);
    reloj.avanzar(181s);
    api->actividadHumana();
    ASSERT_TRUE(procesarHasta([&] { return bo.registro("POST", "/pos/actividad").size() == 1; }));
    // The login alone starts no expiry, so once the failure has been read nothing is left on the
    // clock. Waiting for that makes sure the 14 s below are not spent on a request still in
    // flight.
    ASSERT_TRUE(procesarHasta([&] { return reloj.pendientes() == 0; }));  // its failure read
    reloj.avanzar(14s);
    api->actividadHumana();
    procesar(100ms);
    EXPECT_EQ(bo.registro("POST", "/pos/actividad").size(), 1u);
    // Completes 15 s since the failed attempt. The session was not confirmed by it, so the wait is
    // the short one between attempts and not another 180 s.
    reloj.avanzar(1s);
    api->actividadHumana();
    EXPECT_TRUE(procesarHasta([&] { return bo.registro("POST", "/pos/actividad").size() == 2; }));
}

TEST_F(ApiPrueba, Un401EnElMantenimientoVenceLaSesionSoloSiSigueSiendoLaMisma) {
    int vencimientos = 0;
    api->setAlVencer([&] { ++vencimientos; });
    almacen->valores()[QStringLiteral("__Host-quindora-equipo")] = QStringLiteral("c");
    esperar(api->iniciar());
    ingresar();
    esperar(api->abrirCatalogo());
    ASSERT_TRUE(doble && doble->activa);
    bo.fallar("POST", "/pos/actividad", Respuesta::error(401, "sesion_requerida"));
    reloj.avanzar(181s);
    api->actividadHumana();
    ASSERT_TRUE(procesarHasta([&] { return vencimientos == 1; }));
    // The expiry also closes the catalog, so its data cannot be consulted without a session.
    EXPECT_FALSE(doble->activa);

    // Logged out and in again while the keep-alive was in flight: the 401 is ignored.
    ingresar("op-a");
    esperar(api->abrirCatalogo());
    // The back office has ended op-a's session and keeps op-b's; op-a's
    // keep-alive waits there until op-b is in.
    bo.ruta("POST", "/pos/actividad", [](const Peticion& p) {
        return p.cookie("__Host-quindora-operador") == "op-a" ? Respuesta::error(401, "sesion_requerida")
                                                              : Respuesta::vacia(204);
    });
    bo.retener("POST", "/pos/actividad");
    reloj.avanzar(181s);
    api->actividadHumana();
    // The first of the two is the keep-alive that ended the previous session. The second, op-a's,
    // has arrived and is being held.
    ASSERT_TRUE(procesarHasta([&] { return bo.registro("POST", "/pos/actividad").size() == 2; }));
    ingresar("op-b");
    bo.soltar();
    // Its answer read, the keep-alive leaves no limit on the clock (so moving
    // the clock below cannot time it out instead).
    ASSERT_TRUE(procesarHasta([&] { return reloj.pendientes() == 0; }));
    EXPECT_EQ(vencimientos, 1);
    // An expiry would have closed the catalog, so this also shows that the late 401 did not touch
    // op-b's session.
    EXPECT_TRUE(doble->activa);
    // op-b's session is still kept alive.
    reloj.avanzar(15s);
    api->actividadHumana();
    ASSERT_TRUE(procesarHasta([&] { return bo.registro("POST", "/pos/actividad").size() == 3; }));
    // The third keep-alive has to carry the new cookie: sending op-a's again would get another 401
    // and leave op-b without upkeep.
    EXPECT_EQ(bo.registro("POST", "/pos/actividad").at(2).cookie("__Host-quindora-operador"), "op-b");
    EXPECT_EQ(vencimientos, 1);
}

TEST_F(ApiPrueba, BloquearYRespuestasQueTraenSesionNoReinicianElVencimiento) {
    int vencimientos = 0;
    api->setAlVencer([&] { ++vencimientos; });
    ingresar();
    responder("GET", "/pos/turno", Respuesta::json(200, Json::object()));
    responder("POST", "/pos/bloquear", Respuesta::vacia(204));
    responder("POST", "/pos/renovar", Respuesta::vacia(204).conCookie("__Host-quindora-operador", "op-nueva"));
    esperar(api->datos(QStringLiteral("turno")));
    // 250 + 50 = 300 s after the shift request, so the session expires on time. If locking, or the
    // answer that brings a new operator cookie, counted as a confirmation, the expiry would come
    // only at 550 s.
    reloj.avanzar(250s);
    esperar(api->solicitar(QStringLiteral("bloquear"), {.metodo = QStringLiteral("POST"), .cuerpo = Json::object()}));
    esperar(api->solicitar(QStringLiteral("renovar"), {.metodo = QStringLiteral("POST")}));
    reloj.avanzar(50s);
    EXPECT_EQ(vencimientos, 1);
}

TEST_F(ApiPrueba, SalirCierraCatalogoYLimpiaAunqueFalle) {
    almacen->valores()[QStringLiteral("__Host-quindora-equipo")] = QStringLiteral("c");
    esperar(api->iniciar());
    ingresar();
    esperar(api->abrirCatalogo());
    bo.fallar("POST", "/pos/bloquear", Respuesta::error(500, "x"));
    // The failure reaches the caller, but only after the local cleaning: the catalog is closed and
    // the seller and the cookie are gone. A till that could not reach the back office must still
    // be left by its seller.
    EXPECT_THROW(esperar(api->salir()), ErrorCaja);
    EXPECT_FALSE(doble->activa);
    EXPECT_TRUE(api->operador().isEmpty());
    EXPECT_FALSE(api->haySesionOperador());
    EXPECT_EQ(bo.registro("POST", "/pos/bloquear").at(0).cuerpo, "{}");
}

TEST_F(ApiPrueba, RutasLocalesDelCatalogo) {
    almacen->valores()[QStringLiteral("__Host-quindora-equipo")] = QStringLiteral("c");
    esperar(api->iniciar());
    // Without an operator session the catalog does not open.
    esperar(api->abrirCatalogo());
    // Opening without a session ends without an error and without calling the factory, so `doble`
    // is still null here.
    EXPECT_FALSE(api->catalogoCreado());

    ingresar();
    esperar(api->abrirCatalogo());
    responder("*", ".*", Respuesta::json(200, {{"red", true}}));
    // The first three requests are reads that the catalog answers. The other three go to the back
    // office: a write on the same path, and two paths with one segment more than the catalog
    // serves.
    esperar(api->solicitar(QStringLiteral("articulos?codigo=780")));
    esperar(api->solicitar(QStringLiteral("favoritos")));
    esperar(api->solicitar(QStringLiteral("modificadores/p%2F1")));
    esperar(api->solicitar(QStringLiteral("articulos"), {.metodo = QStringLiteral("POST"), .cuerpo = Json::object()}));
    esperar(api->solicitar(QStringLiteral("modificadores/p1/x")));
    esperar(api->solicitar(QStringLiteral("articulos/p1")));
    // A search gets the whole reference, query included, and not just its path.
    EXPECT_EQ(doble->busquedas, (std::vector<QString>{QStringLiteral("articulos?codigo=780"), QStringLiteral("favoritos")}));
    // The id is handed over decoded: `p%2F1` in the route is the product `p/1`, and its encoded
    // slash does not make it a longer path.
    EXPECT_EQ(doble->modificadoresPedidos, (std::vector<QString>{QStringLiteral("p/1")}));
    std::vector<std::string> red;
    // The login also went over the network, so it is left out of the comparison.
    for (const auto& p : bo.registro())
        if (p.ruta != "/pos/ingresar") red.push_back(p.metodo + " " + p.ruta);
    EXPECT_EQ(red, (std::vector<std::string>{"POST /pos/articulos", "GET /pos/modificadores/p1/x", "GET /pos/articulos/p1"}));

    // A catalog that reports no usable local data refuses the session.
    doble->listo = false;
    try {
        esperar(api->abrirCatalogo());
        ADD_FAILURE();
    } catch (const ErrorCaja& e) {
        EXPECT_EQ(e.error(), "sesion_requerida");
        EXPECT_EQ(e.status(), 401);
    }
}

TEST_F(ApiPrueba, CaminosDelPaquete) {
    // The length is given because the data starts with a zero byte: without it the string would
    // end there and be empty. Four bytes and the seven letters make 11.
    const std::string paquete("\x00\x01\xFF\xFEpaquete", 11);
    responder("GET", "/pos/catalogo/paquete", Respuesta::bytes(200, paquete, "application/vnd.quindora.catalogo; v=1"));
    responder("GET", "/almacen/p.bin", Respuesta::bytes(200, paquete, "application/octet-stream"));
    responder("GET", "/almacen/no", Respuesta::error(404, "x"));
    // std::get throws if the result holds anything but bytes, so a package that had been read as
    // text or JSON fails here.
    const auto comoBytes = [](Resultado r) { return std::get<QByteArray>(r).toStdString(); };
    EXPECT_EQ(comoBytes(esperar(api->solicitar(QStringLiteral("catalogo/paquete?desde=1&hasta=2")))), paquete);

    struct Caso {
        std::string destino;
        bool valido;
    };
    // The destination must be an absolute HTTPS address on the storage host and carry no user or
    // password. Each refused row breaks one of these rules, and the empty one gives no
    // destination.
    const Caso casos[] = {
        {bo.urlAlmacen("/almacen/p.bin"), true},
        {"http://localhost:" + std::to_string(bo.puerto()) + "/almacen/p.bin", false},
        {bo.url("/almacen/p.bin"), false},  // 127.0.0.1 is not the storage host
        {"https://user:pw@localhost:" + std::to_string(bo.puerto()) + "/almacen/p.bin", false},
        {"/almacen/p.bin", false},
        {"", false},
    };
    for (const auto& c : casos) {
        bo.fallar("GET", "/pos/catalogo/paquete", Respuesta::vacia(303).conCabecera("Location", c.destino));
        if (c.valido) {
            EXPECT_EQ(comoBytes(esperar(api->solicitar(QStringLiteral("catalogo/paquete?hasta=5")))), paquete);
            const auto p = bo.registro("GET", "/almacen/p.bin").back();
            // The storage host is not the back office: the cookies and headers of the session must
            // not be sent to it.
            EXPECT_FALSE(p.tieneCabecera("cookie"));
            EXPECT_FALSE(p.tieneCabecera("x-quindora-pos"));
        } else {
            try {
                esperar(api->solicitar(QStringLiteral("catalogo/paquete?hasta=5")));
                ADD_FAILURE() << c.destino;
            } catch (const ErrorFormato& e) {
                EXPECT_EQ(e.mensaje(), QStringLiteral("Destino de catálogo inválido")) << c.destino;
            }
        }
    }
    // The destination is valid here but the file is missing. It is reported as an I/O error,
    // because the 404 comes from the storage and is not a refusal by the back office.
    bo.fallar("GET", "/pos/catalogo/paquete", Respuesta::vacia(303).conCabecera("Location", bo.urlAlmacen("/almacen/no")));
    try {
        esperar(api->solicitar(QStringLiteral("catalogo/paquete?hasta=5")));
        ADD_FAILURE();
    } catch (const ErrorES& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("El archivo del catálogo no está disponible"));
    }
    // Without a query the 303 is an ordinary refusal.
    bo.fallar("GET", "/pos/catalogo/paquete", Respuesta::vacia(303).conCabecera("Location", bo.urlAlmacen("/almacen/p.bin")));
    try {
        esperar(api->solicitar(QStringLiteral("catalogo/paquete")));
        ADD_FAILURE();
    } catch (const ErrorCaja& e) {
        EXPECT_EQ(e.error(), "respuesta_invalida");
        EXPECT_EQ(e.status(), 303);
    }
}

TEST_F(ApiPrueba, CacheDeMiniaturas) {
    // Atomic because the handler adds to it while the test's thread reads it.
    std::atomic<int> descargas = 0;
    bo.ruta("GET", "/pos/imagen", [&](const Peticion& p) {
        ++descargas;
        if (p.parametro("producto") == "falla") return Respuesta::error(404, "no");
        // The body names the product and the size asked for, so the test can tell a thumbnail from
        // a large image and one product from another.
        auto r = Respuesta::bytes(200, *p.parametro("producto") + "@" + *p.parametro("tamano"), "image/png");
        // Keeps the first download in flight long enough for the second request for the same image
        // to find it.
        r.retraso = 50ms;
        return r;
    });
    ingresar();
    // Two rows of one image share one download.
    auto a = api->imagen(QStringLiteral("p0"), QStringLiteral("1"));
    // Asked for before the first is awaited. A QCoro task starts running when it is called, so
    // both are under way at the same time.
    auto b = api->imagen(QStringLiteral("p0"), QStringLiteral("1"));
    EXPECT_EQ(esperar(std::move(a)), "p0@miniatura");
    EXPECT_EQ(esperar(std::move(b)), "p0@miniatura");
    EXPECT_EQ(descargas, 1);
    const auto pedido = bo.registro("GET", "/pos/imagen").at(0);
    EXPECT_EQ(pedido.consulta, "producto=p0&version=1&tamano=miniatura");
    EXPECT_FALSE(pedido.tieneCabecera("content-type"));

    // With p0 these make 51 different thumbnails, one more than are kept. The last one, p50, is
    // then served without a download, while p0, the oldest, has been dropped and costs the 52nd.
    for (int i = 1; i <= 50; ++i) esperar(api->imagen(QStringLiteral("p%1").arg(i), QStringLiteral("1")));
    EXPECT_EQ(descargas, 51);
    esperar(api->imagen(QStringLiteral("p50"), QStringLiteral("1")));
    EXPECT_EQ(descargas, 51) << "una miniatura guardada no se descarga otra vez";
    esperar(api->imagen(QStringLiteral("p0"), QStringLiteral("1")));
    EXPECT_EQ(descargas, 52) << "la 51.ª distinta desalojó a la primera";

    // The thumbnail of p3 may still be kept, but it cannot stand in for the large image. The two
    // calls make two downloads, 53 and 54.
    EXPECT_EQ(esperar(api->imagen(QStringLiteral("p3"), QStringLiteral("1"), true)), "p3@principal");
    EXPECT_EQ(esperar(api->imagen(QStringLiteral("p3"), QStringLiteral("1"), true)), "p3@principal");
    EXPECT_EQ(descargas, 54) << "las imágenes grandes no se guardan";

    // Both turns reach the back office, which makes 56: a failure is not remembered. The caller
    // gets the client's own code and not the server's text, with the 404 kept.
    for (int intento = 0; intento < 2; ++intento) {
        try {
            esperar(api->imagen(QStringLiteral("falla"), QStringLiteral("1")));
            ADD_FAILURE();
        } catch (const ErrorCaja& e) {
            EXPECT_EQ(e.error(), "imagen_no_disponible");
            EXPECT_EQ(e.status(), 404);
        }
    }
    EXPECT_EQ(descargas, 56) << "una descarga fallida se intenta de nuevo";
}

}  // namespace
