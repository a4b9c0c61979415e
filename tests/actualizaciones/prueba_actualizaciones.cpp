// Version comparison, the manifest check, the hourly check and the download
// of the installer archive against the local test back office.
#include "entorno_versiones.h"

#include "configuracion.h"
#include "nucleo/json.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <variant>

#include <sys/stat.h>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// Runs the task to its end and folds both outcomes into one value: the result, or the message of
// the FalloCaja it threw. Table rows can then check success and failure through the same variant.
// An exception of another type passes through and fails the test.
template <typename T>
std::variant<T, QString> resultado(QCoro::Task<T>&& tarea) {
    try {
        return esperar(std::move(tarea));
    } catch (const FalloCaja& e) {
        return e.mensaje();
    }
}

// Awaits a task without blocking the test: `listo` tells when it ended.
template <typename T>
QCoro::Task<> recoger(QCoro::Task<T> tarea, std::optional<std::variant<T, QString>>* r, bool* listo) {
    // Both outcomes are stored through the caller's pointers, so `r` and `listo` must outlive this
    // coroutine. The flag is raised last: a test that sees it true can dereference `*r` at once.
    try {
        T valor = co_await std::move(tarea);
        r->emplace(std::move(valor));
    } catch (const FalloCaja& e) {
        r->emplace(e.mensaje());
    }
    *listo = true;
}

// ---------------------------------------------------------------------------

TEST(CompararVersiones, Tabla) {
    // The sides are not interchangeable in the error rows: a bad version is tried on the left and
    // on the right, since either one must be refused.
    struct Caso {
        const char* a;
        const char* b;
        std::optional<int> signo;  // none: a format error
    };
    // The two largest accepted values differ by one at the top of the unsigned 64-bit range. As
    // doubles both would round to 2^64 and compare equal, so the row expecting 1 needs exact
    // integer comparison.
    const Caso casos[] = {
        {"1.2.3", "1.2.3", 0},
        {"1.2.4", "1.2.3", 1},
        {"1.2.3", "1.3.0", -1},
        {"2.0.0", "1.99.99", 1},
        {"1.10.0", "1.9.9", 1},
        {"1.9.9", "1.10.0", -1},
        {"0.0.0", "0.0.1", -1},
        {"01.002.3", "1.2.3", 0},  // leading zeros are the same number
        {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
        {"18446744073709551616.0.0", "1.0.0", std::nullopt},  // too big: not a wrapped number
        {"1.0.99999999999999999999999999", "1.0.0", std::nullopt},
        {"1.2", "1.2.3", std::nullopt},
        {"1.2.3", "1.2", std::nullopt},
        {"1.2.3.4", "1.2.3", std::nullopt},
        {"1..3", "1.2.3", std::nullopt},
        {".1.2", "1.2.3", std::nullopt},
        {"1.2.", "1.2.3", std::nullopt},
        {"", "1.2.3", std::nullopt},
        {"1.2.3", "", std::nullopt},
        {" 1.2.3", "1.2.3", std::nullopt},
        {"1.2.3 ", "1.2.3", std::nullopt},
        {"+1.2.3", "1.2.3", std::nullopt},
        {"1.-2.3", "1.2.3", std::nullopt},
        {"1.2.3a", "1.2.3", std::nullopt},
        {"v1.2.3", "1.2.3", std::nullopt},
        {"1.\xD9\xA3.3", "1.2.3", std::nullopt},          // Arabic-Indic three
        {"\xEF\xBC\x91.2.3", "1.2.3", std::nullopt},       // full-width one
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        if (!c.signo) {
            // A malformed version has to throw; returning 0 would make it look like the same
            // version.
            EXPECT_THROW(compararVersiones(a, b), ErrorFormato);
            continue;
        }
        const int r = compararVersiones(a, b);
        // Reduces the result to its sign, because just the sign is asserted: 7 gives 1 - 0 = 1, -7
        // gives 0 - 1 = -1, and 0 stays 0.
        EXPECT_EQ((r > 0) - (r < 0), *c.signo);
    }
}

// ---------------------------------------------------------------------------

using Manifiesto = SitioVersiones;

// A SHA-256 in hexadecimal has 64 digits, hence the default; 63 and 65 make the near misses. These
// digests match no served archive, which is fine for checks that stop at the manifest.
std::string digestoDe(char c, std::size_t n = 64) { return std::string(n, c); }

// Separates two kinds of bad manifest. An unusable version, on either side, or an unreadable body
// makes the check fail. A newer version whose digest is missing or malformed is no failure: it
// counts as vigente, so no update is offered that could not be verified.
TEST_F(Manifiesto, Tabla) {
    const std::string valido = digestoDe('a');
    struct Caso {
        const char* nombre;
        const char* instalada;
        std::string cuerpo;
        std::optional<EstadoVersion> estado;  // none: the check fails
    };
    // The nested row has 200 opening and 200 closing brackets, so it is well-formed JSON and must
    // be refused for its depth. The oversized row is a valid offer plus 71,680 bytes of padding:
    // if its size were ignored it would give disponible.
    const Caso casos[] = {
        {"más nueva", "1.9.9", Json{{"mac", "1.10.0"}, {"sha256", {{"mac", valido}}}}.dump(), EstadoVersion::disponible},
        {"igual", "1.10.0", Json{{"mac", "1.10.0"}, {"sha256", {{"mac", valido}}}}.dump(), EstadoVersion::vigente},
        {"más antigua", "1.10.0", Json{{"mac", "1.9.9"}, {"sha256", {{"mac", valido}}}}.dump(), EstadoVersion::vigente},
        {"digesto en mayúsculas", "1.0.0", Json{{"mac", "1.0.1"}, {"sha256", {{"mac", digestoDe('A')}}}}.dump(),
         EstadoVersion::vigente},
        {"digesto de 63 cifras", "1.0.0", Json{{"mac", "1.0.1"}, {"sha256", {{"mac", digestoDe('a', 63)}}}}.dump(),
         EstadoVersion::vigente},
        {"digesto de 65 cifras", "1.0.0", Json{{"mac", "1.0.1"}, {"sha256", {{"mac", digestoDe('a', 65)}}}}.dump(),
         EstadoVersion::vigente},
        {"digesto no hexadecimal", "1.0.0", Json{{"mac", "1.0.1"}, {"sha256", {{"mac", digestoDe('g')}}}}.dump(),
         EstadoVersion::vigente},
        {"sin digestos", "1.0.0", Json{{"mac", "1.0.1"}}.dump(), EstadoVersion::vigente},
        {"digestos que no son objeto", "1.0.0", Json{{"mac", "1.0.1"}, {"sha256", valido}}.dump(),
         EstadoVersion::vigente},
        {"digesto numérico", "1.0.0", Json{{"mac", "1.0.1"}, {"sha256", {{"mac", 5}}}}.dump(), EstadoVersion::vigente},
        {"versión de dos números", "1.0.0", Json{{"mac", "1.1"}, {"sha256", {{"mac", valido}}}}.dump(), std::nullopt},
        {"instalada de dos números", "1.0", Json{{"mac", "1.1.0"}, {"sha256", {{"mac", valido}}}}.dump(), std::nullopt},
        {"instalada vacía", "", Json{{"mac", "1.1.0"}, {"sha256", {{"mac", valido}}}}.dump(), std::nullopt},
        {"versión numérica", "1.0.0", Json{{"mac", 2}, {"sha256", {{"mac", valido}}}}.dump(), std::nullopt},
        {"sin versión", "1.0.0", Json{{"sha256", {{"mac", valido}}}}.dump(), std::nullopt},
        {"no es JSON", "1.0.0", "{\"mac\":", std::nullopt},
        {"lista", "1.0.0", "[]", std::nullopt},
        {"UTF-8 inválido", "1.0.0", "{\"mac\":\"1.0.1\xC0\xAF\"}", std::nullopt},
        {"marca de orden de bytes", "1.0.0",
         "\xEF\xBB\xBF" + Json{{"mac", "1.0.1"}, {"sha256", {{"mac", valido}}}}.dump(), std::nullopt},
        {"anidado sin fin", "1.0.0", "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}", std::nullopt},
        {"demasiado grande", "1.0.0",
         Json{{"mac", "1.0.1"}, {"sha256", {{"mac", valido}}}, {"relleno", std::string(70 * 1024, 'x')}}.dump(),
         std::nullopt},
    };
    // One channel serves the whole table. Its options hold a pointer to `plataforma`, so changing
    // the version there before each check changes the installed version the channel compares with.
    CanalVersiones canal(opciones());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        plataforma.version = QString::fromUtf8(c.instalada);
        sitio->manifiestoCrudo(c.cuerpo);
        const auto r = resultado(canal.consultar());
        if (c.estado) {
            // The streamed `std::get<QString>` is evaluated just when the assertion fails, that
            // is, when the variant does hold a message. On success it would throw.
            ASSERT_TRUE(std::holds_alternative<EstadoVersion>(r)) << std::get<QString>(r).toStdString();
            EXPECT_EQ(std::get<EstadoVersion>(r), *c.estado);
        } else {
            EXPECT_TRUE(std::holds_alternative<QString>(r));
        }
    }
    // Holds for the whole table, including the row that ends in disponible: learning of an update
    // and fetching it are separate steps.
    EXPECT_EQ(pedidosArchivo(), 0u) << "a check never downloads";
    EXPECT_TRUE(carpetas().isEmpty());
}

TEST_F(Manifiesto, UnaRedireccionNoSeSigue) {
    sitio->publicar("2.0.0");
    // The scripted redirect is used up by one request, so the second check below reaches the
    // published manifest.
    bo.fallar("GET", "/pos-versiones.json",
              Respuesta::vacia(302).conCabecera("Location", bo.url("/otro-manifiesto.json")));
    // The target offers a valid newer version with the right digest. A client that followed the
    // redirect would therefore report disponible instead of failing, and the test would notice.
    bo.ruta("GET", "/otro-manifiesto.json", [this](const Peticion&) {
        return Respuesta::json(200, {{"mac", "2.0.0"}, {"sha256", {{"mac", sitio->digesto()}}}});
    });
    CanalVersiones canal(opciones());
    EXPECT_TRUE(std::holds_alternative<QString>(resultado(canal.consultar())));
    EXPECT_TRUE(bo.registro("GET", "/otro-manifiesto.json").empty());
    // Without the redirect the same manifest is read.
    EXPECT_EQ(std::get<EstadoVersion>(resultado(canal.consultar())), EstadoVersion::disponible);
}

TEST_F(Manifiesto, ElEstadoSoloAvanzaYAvisaUnaVez) {
    CanalVersiones canal(opciones());
    int avisos = 0;
    VersionPOS version(canal, [&] { ++avisos; });
    int cambios = 0;
    QObject::connect(&version, &VersionBarraPOS::cambio, [&] { ++cambios; });

    // Nothing published: the check fails silently.
    version.iniciar();
    EXPECT_EQ(version.version(), QStringLiteral("1.9.9"));
    // Both conditions are needed: the server logs the request before the client has handled the
    // answer, so the count alone would let the state be read too early.
    ASSERT_TRUE(procesarHasta([&] { return pedidosManifiesto() == 1 && !version.consultando(); }));
    EXPECT_EQ(version.estado(), EstadoVersion::vigente);
    EXPECT_EQ(avisos, 0);

    // A malformed manifest leaves the state as it was.
    sitio->manifiestoCrudo("{\"mac\":\"2.0\"}");
    // The malformed version "2.0" makes the channel's check fail, but `revisar` ends normally:
    // were the failure to escape, this wait would throw.
    esperar(version.revisar());
    EXPECT_EQ(version.estado(), EstadoVersion::vigente);
    EXPECT_FALSE(version.consultando());

    // The hourly check finds the newer version: one notice.
    sitio->publicar("1.10.0");
    // The manual clock has not moved since `iniciar`, so the hour is still whole. At 3599.999 s
    // the count must stay at 2, the initial check and the manual one; the last millisecond
    // completes the 3600 s and triggers the third.
    reloj.avanzar(3600s - 1ms);
    girar();
    EXPECT_EQ(pedidosManifiesto(), 2u);
    reloj.avanzar(1ms);
    ASSERT_TRUE(procesarHasta([&] { return version.estado() == EstadoVersion::disponible; }));
    EXPECT_EQ(avisos, 1);
    EXPECT_TRUE(version.actualizacionConocida());
    EXPECT_GT(cambios, 0);

    // Once an update is known, no check contacts the manifest again.
    const auto pedidos = pedidosManifiesto();
    // Tries each way a check can begin: the direct call, the awaited one and two turns of the
    // hourly timer.
    version.consultar();
    esperar(version.revisar());
    reloj.avanzar(3600s);
    girar();
    reloj.avanzar(3600s);
    girar();
    // Allows some real time for a stray request to travel to the server; without it the count
    // could be compared before such a request was logged.
    procesar(50ms);
    EXPECT_EQ(pedidosManifiesto(), pedidos);
    EXPECT_EQ(avisos, 1);
    EXPECT_FALSE(version.consultando());
}

TEST_F(Manifiesto, LaRespuestaTieneOchoSegundos) {
    sitio->publicar("2.0.0");
    // The server's delay runs in real time while the client's limit runs on the manual clock, so
    // the eight seconds pass without waiting and no answer gets in first.
    bo.retrasar("GET", "/pos-versiones.json", 60s);
    CanalVersiones canal(opciones());
    VersionPOS version(canal);
    auto consulta = version.revisar();
    // The request has to be on its way before the clock moves, so that the eight seconds measured
    // are those of the wait for the answer.
    ASSERT_TRUE(procesarHasta([&] { return pedidosManifiesto() == 1; }));
    procesar(50ms);
    // Checks both sides of the limit: still waiting at 7.999 s, given up at 8.000 s.
    reloj.avanzar(8s - 1ms);
    girar();
    EXPECT_TRUE(version.consultando());
    reloj.avanzar(1ms);
    ASSERT_TRUE(procesarHasta([&] { return !version.consultando(); }));
    EXPECT_EQ(version.estado(), EstadoVersion::vigente);
    // Runs the held task to its end while `version` and `canal` still exist. It also shows that
    // the timeout is not thrown to the caller.
    esperar(std::move(consulta));
}

// The body's eight seconds are counted on the monotonic reading: the wall
// clock set back or forward while the manifest arrives neither stretches nor
// cuts them. The body comes in pieces pushed on demand (an event stream at
// the manifest's address), so the step falls between two pieces.
TEST_F(Manifiesto, ElLimiteDelCuerpoNoSigueLaHoraDelSistema) {
    auto flujo = bo.canal("/pos-versiones.json");
    CanalVersiones canal(opciones());
    // With a deadline of T + 8 s on the wall clock, a jump of +1 h would put the reading at T +
    // 3600 s and end the check at once. A jump of -1 h would leave it at T - 3592 s after eight
    // seconds, still waiting. Both directions are needed to catch both errors.
    for (const auto salto : {-1h, 1h}) {
        SCOPED_TRACE(salto.count());
        VersionPOS version(canal);
        // The total keeps growing across rounds, so the second round must wait for a connection
        // beyond those already counted, not for a fixed number.
        const std::size_t antes = flujo->conexionesTotales();
        auto consulta = version.revisar();
        ASSERT_TRUE(procesarHasta([&] { return flujo->conexionesTotales() > antes; }));
        flujo->emitir("keep-alive", "null");  // the head and a first piece
        procesar(200ms);
        // Moves the wall reading alone; `avanzar` below is what makes the eight seconds pass.
        reloj.ajustarHora(reloj.ahora() + salto);
        flujo->emitir("keep-alive", "null");  // read after the step
        procesar(200ms);
        reloj.avanzar(8s - 1ms);
        girar();
        EXPECT_TRUE(version.consultando());
        reloj.avanzar(1ms);
        EXPECT_TRUE(procesarHasta([&] { return !version.consultando(); }));
        EXPECT_EQ(version.estado(), EstadoVersion::vigente);
        flujo->cerrarConexiones();
        esperar(std::move(consulta));
    }
}

TEST_F(Manifiesto, LaConsultaPeriodicaSigueTrasUnFallo) {
    CanalVersiones canal(opciones());
    VersionPOS version(canal);
    // The first two checks get a 500. From the third on the site answers by itself, with nothing
    // published, so the state stays vigente throughout.
    bo.fallar("GET", "/pos-versiones.json", Respuesta::error(500, "caido"), 2);
    version.iniciar();
    ASSERT_TRUE(procesarHasta([&] { return pedidosManifiesto() == 1 && !version.consultando(); }));
    for (std::size_t hora = 2; hora <= 4; ++hora) {
        reloj.avanzar(3600s);
        // Waits for the check to finish as well as for its request, so the next hour starts with
        // none in flight. A timer that stopped after a failure would leave the count behind `hora`
        // and fail here.
        ASSERT_TRUE(procesarHasta([&] { return pedidosManifiesto() == hora && !version.consultando(); }));
    }
    EXPECT_EQ(version.estado(), EstadoVersion::vigente);
}

// ---------------------------------------------------------------------------

class Descarga : public SitioVersiones {
protected:
    // The base must run first: it creates `sitio` and starts the back office, whose certificate
    // authority goes into `entorno`. Tests may then adjust `entorno`, but before calling
    // `paquete`, which builds the package with its current values.
    void SetUp() override {
        SitioVersiones::SetUp();
        sitio->publicar("1.10.0", "contenido del instalador");
        entorno = entornoDescarga();
    }
    QUrl url() const { return QUrl(QString::fromStdString(bo.url(sitio->rutaArchivo()))); }
    // Without an argument the package expects the published archive's digest; a failure row passes
    // another one to force a mismatch, or to match a different archive.
    PaqueteActualizacion paquete(std::optional<std::string> digesto = {}) const {
        return PaqueteActualizacion(url(), QString::fromStdString(digesto.value_or(sitio->digesto())), entorno);
    }

    quindora::EntornoVersiones entorno;
};

TEST_F(Descarga, ArchivoVerificadoYPaqueteExtraido) {
    // The temporary package lives until the end of this full expression, and `resultado` finishes
    // the task within it. A download left running needs a named package instead, as in the tests
    // below.
    const auto r = resultado(paquete().descargar());
    ASSERT_TRUE(std::holds_alternative<PaqueteDescargado>(r)) << std::get<QString>(r).toStdString();
    const auto& descargado = std::get<PaqueteDescargado>(r);
    const QFileInfo info(descargado.ruta);
    EXPECT_EQ(info.fileName(), QStringLiteral("Quindora-POS-Mac-arm64.pkg"));
    const QString carpeta = info.path();
    EXPECT_TRUE(QFileInfo(carpeta).fileName().startsWith(QStringLiteral("quindora-pos-")));
    EXPECT_EQ(QFileInfo(carpeta).path(), temporal.path());
    struct stat modo {};
    ASSERT_EQ(::stat(QFile::encodeName(carpeta).constData(), &modo), 0);
    // The mask drops the file-type bits that `st_mode` also carries, leaving the permissions: 0700
    // lets the owner in and nobody else.
    EXPECT_EQ(modo.st_mode & 0777, 0700u) << "the folder is private";
    EXPECT_EQ(QDir(carpeta).entryList(QDir::Files), QStringList{QStringLiteral("Quindora-POS-Mac-arm64.pkg")})
        << "the archive is gone once extracted";
    QFile pkg(descargado.ruta);
    ASSERT_TRUE(pkg.open(QIODevice::ReadOnly));
    EXPECT_EQ(pkg.readAll(), QByteArray("contenido del instalador"));
    // This digest is of the extracted package, not of the zip whose digest was checked on arrival.
    EXPECT_EQ(descargado.sha256, QByteArray::fromStdString(sha256Hex("contenido del instalador")));
    ASSERT_EQ(plataforma.llamadas.size(), 1u);
    // The double unpacks when it gets exactly these four arguments, taking the zip from the third
    // and the folder from the fourth, so their order matters to the file checks above too.
    EXPECT_EQ(plataforma.llamadas[0],
              (QStringList{QStringLiteral("/usr/bin/ditto"), QStringLiteral("-x"), QStringLiteral("-k"),
                           QDir(carpeta).filePath(QStringLiteral("Quindora-POS-Mac-arm64.zip")), carpeta}));
}

TEST_F(Descarga, FallosDejanSinArchivos) {
    const std::string ruta = sitio->rutaArchivo();
    const std::string zip = sitio->archivo();
    struct Caso {
        const char* nombre;
        std::function<void()> preparar;
        const char* mensaje;
        std::optional<std::string> digesto = {};
        qint64 limite = tamanoMaximoInstalador;
    };
    Respuesta declarado = Respuesta::bytes(200, "PK", "application/zip");
    // 192 MiB is 192 * 1024 * 1024 = 201,326,592 bytes; this declares one more. The body is held
    // back, so the refusal has to come from the header alone.
    declarado.largoDeclarado = 201326593;
    declarado.retrasoCuerpo = 60s;  // the rest never comes while the client waits
    Respuesta justo = Respuesta::bytes(200, zip, "application/zip");
    // A chunked body declares no length, which forces the client to count the bytes as they
    // arrive.
    justo.fragmentada = true;
    // Rows run in order and share the fixture: the ditto failure set by one row lasts until the
    // next clears it. The default members let most rows leave out the digest and the limit.
    const Caso casos[] = {
        {"tamaño declarado sobre 192 MiB", [&] { bo.fallar("GET", ruta, declarado); },
         "No se pudo descargar el instalador."},
        {"sin tamaño declarado, un byte de más", [&] { bo.fallar("GET", ruta, justo); },
         "El instalador excede el tamaño admitido.", {}, qint64(zip.size()) - 1},
        {"digesto distinto", [] {}, "La descarga no coincide con el instalador publicado.", digestoDe('0')},
        {"redirección", [&] {
             bo.fallar("GET", ruta, Respuesta::vacia(302).conCabecera("Location", bo.url("/otro.zip")));
         }, "No se pudo descargar el instalador."},
        {"no encontrado", [&] { bo.fallar("GET", ruta, Respuesta::error(404, "no_encontrado")); },
         "No se pudo descargar el instalador."},
        {"ditto falla", [&] { plataforma.estados[QStringLiteral("/usr/bin/ditto")] = 1; },
         "No se pudo abrir el instalador de Mac."},
        {"el zip no trae el paquete", [&] {
             // Lets ditto succeed again, so the archive is really unpacked. Its own digest is
             // given as the expected one, so the download passes verification and what fails is
             // the missing package.
             plataforma.estados.clear();
             Respuesta otro = Respuesta::bytes(200, zipConArchivo("otro.pkg", "x"), "application/zip");
             bo.fallar("GET", ruta, otro);
         }, "No se pudo abrir el instalador de Mac.", sha256Hex(zipConArchivo("otro.pkg", "x"))},
    };
    // Serves the real archive, whose digest would match: following the redirect would end in
    // success and break that row.
    bo.ruta("GET", "/otro.zip", [&](const Peticion&) { return Respuesta::bytes(200, zip, "application/zip"); });
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        c.preparar();
        entorno.tamanoMaximo = c.limite;
        // The clock never moves: a client that waited for the body would never end.
        std::optional<std::variant<PaqueteDescargado, QString>> r;
        bool listo = false;
        // The package and the wrapper are named so that they stay alive while the event loop runs
        // the download; as temporaries they would be destroyed before it ended.
        auto p = paquete(c.digesto);
        auto envoltura = recoger(p.descargar(), &r, &listo);
        // These 20 s are real time, shorter than the 60 s the declared body is held back, so
        // waiting for that body fails the row.
        ASSERT_TRUE(procesarHasta([&] { return listo; }, 20s));
        ASSERT_TRUE(std::holds_alternative<QString>(*r));
        EXPECT_EQ(std::get<QString>(*r), QString::fromUtf8(c.mensaje));
        // All rows share one temporary folder, so it must be empty after each; a leftover would
        // also show up in the rows that follow.
        EXPECT_TRUE(carpetas().isEmpty()) << carpetas().join(QLatin1Char(',')).toStdString();
    }
    EXPECT_TRUE(bo.registro("GET", "/otro.zip").empty()) << "the redirect is not followed";

    // At exactly the limit the undeclared body passes.
    plataforma.estados.clear();
    bo.fallar("GET", ruta, justo);
    // The limit is inclusive: a zip of N bytes fails with N - 1 above and passes with N here.
    entorno.tamanoMaximo = qint64(zip.size());
    const auto r = resultado(paquete().descargar());
    ASSERT_TRUE(std::holds_alternative<PaqueteDescargado>(r)) << std::get<QString>(r).toStdString();
    // Success keeps its folder, since the returned path points into it.
    EXPECT_EQ(carpetas().size(), 1);
}

TEST_F(Descarga, TreintaSegundosSinDatosFallan) {
    Respuesta lenta = Respuesta::bytes(200, sitio->archivo(), "application/zip");
    lenta.retrasoCuerpo = 120s;
    // Ten bytes arrive and then the body stalls, so the download fails in the middle, with a
    // partial file already on disk.
    lenta.bytesAntesDeRetraso = 10;
    bo.fallar("GET", sitio->rutaArchivo(), lenta);
    std::optional<std::variant<PaqueteDescargado, QString>> r;
    bool listo = false;
    auto p = paquete();
    auto envoltura = recoger(p.descargar(), &r, &listo);
    // Waits for a file inside the download folder, the sign that the transfer has reached the
    // disk. Moving the clock earlier could test the wait for the response instead of the stall.
    ASSERT_TRUE(procesarHasta([&] { return carpetas().size() == 1 && !QDir(temporal.path() + QLatin1Char('/') +
                                                                           carpetas().at(0))
                                                                           .entryList(QDir::Files)
                                                                           .isEmpty(); }));
    // Real time for the ten bytes to be read; the manual clock stands still meanwhile, so the full
    // 30 s remain.
    procesar(100ms);
    reloj.avanzar(30s - 1ms);
    girar();
    EXPECT_FALSE(listo);
    reloj.avanzar(1ms);
    ASSERT_TRUE(procesarHasta([&] { return listo; }));
    EXPECT_TRUE(std::holds_alternative<QString>(*r));
    EXPECT_TRUE(carpetas().isEmpty());
}

TEST_F(Descarga, LaPlataformaDelSistemaEjecutaProgramas) {
    auto& sistema = PlataformaActualizacion::sistema();
    EXPECT_EQ(esperar(sistema.ejecutar(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")})), 3);
    EXPECT_EQ(esperar(sistema.ejecutar(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")})), 0);
    // A program that cannot be started gives -1 instead of an exception, which keeps it apart from
    // the exit statuses 0 and 3 above.
    EXPECT_EQ(esperar(sistema.ejecutar(QStringLiteral("/nonexistent/ditto"), {QStringLiteral("-x")})), -1);
    // An unset HOME must give no value, whereas one set to an empty string still counts as
    // present; `value` alone would return an empty string for both.
    EXPECT_EQ(sistema.home(), QProcessEnvironment::systemEnvironment().contains(QStringLiteral("HOME"))
                                  ? std::optional(QProcessEnvironment::systemEnvironment().value(QStringLiteral("HOME")))
                                  : std::nullopt);
    EXPECT_EQ(sistema.ejecutable(), QCoreApplication::applicationFilePath());
}

// ---------------------------------------------------------------------------

// The operating system itself, with a record of the programs it was asked to run.
class SistemaRegistrado : public PlataformaActualizacion {
public:
    std::vector<std::pair<QString, int>> corridas;
    QString versionAplicacion() const override { return sistema().versionAplicacion(); }
    QString ejecutable() const override { return sistema().ejecutable(); }
    std::optional<QString> home() const override { return sistema().home(); }
    void salir(int) override { ADD_FAILURE() << "the process must not end here"; }
    QCoro::Task<int> ejecutar(QString programa, QStringList argumentos) override {
        // The run is recorded once it has ended, together with its status, so a program still
        // running does not appear in `corridas`.
        const int estado = co_await sistema().ejecutar(programa, argumentos);
        corridas.emplace_back(programa, estado);
        co_return estado;
    }
};

// The demo back office announces the next version; on this system the
// download and its check succeed and the install fails with the general text.
TEST(Demo, AnunciaLaVersionSiguienteYEnLinuxLaInstalacionFalla) {
    BackofficePrueba bo;
    registrarTodasLasRutas(bo);
    bo.iniciar();
    QTemporaryDir temporal;
    ASSERT_TRUE(temporal.isValid());
    const QString instalada = QString::fromLatin1(configuracion::versionAplicacion);
    // The application version belongs to the whole process, which is why the last line of the test
    // empties it again for the tests that follow.
    QCoreApplication::setApplicationVersion(instalada);
    OpcionesVersiones o;
    o.hostVersiones = o.hostDescargas = QStringLiteral("127.0.0.1:%1").arg(bo.puerto());
    o.autoridadesExtra = autoridadDe(bo);
    o.carpetaTemporal = temporal.path();
    SistemaRegistrado sistema;
    o.plataforma = &sistema;
    CanalVersiones canal(o);
    int avisos = 0;
    VersionPOS version(canal, [&] { ++avisos; });
    version.iniciar();
    EXPECT_EQ(version.version(), instalada);
    ASSERT_TRUE(procesarHasta([&] { return version.estado() == EstadoVersion::disponible; }));
    EXPECT_EQ(avisos, 1);

    // `instalar` reports a failure as the text it returns, not as an exception.
    EXPECT_EQ(esperar(version.instalar([] { return true; })),
              QStringLiteral("No se pudo instalar la actualización. Inténtalo de nuevo."));
    // Works out the announced version by raising the last number: 1.4.2 becomes 1.4.3. The
    // installed version must have three numeric parts for this.
    const auto partes = instalada.split(QLatin1Char('.'));
    const std::string siguiente = QStringLiteral("%1.%2.%3")
                                      .arg(partes[0], partes[1], QString::number(partes[2].toInt() + 1))
                                      .toStdString();
    EXPECT_EQ(bo.registro("GET", "/descargas/mac/" + siguiente + "/Quindora-POS-Mac-arm64.zip").size(), 1u)
        << "downloaded and verified before the missing macOS programs";
    // A single run, ditto with -1 because this system has no such program, shows that the sequence
    // stopped at extraction and the installer was not launched.
    ASSERT_EQ(sistema.corridas.size(), 1u);
    EXPECT_EQ(sistema.corridas[0], std::make_pair(QStringLiteral("/usr/bin/ditto"), -1))
        << "the digest matched: extraction was tried";
    // The failed install cleans up after itself: the download folder is removed and, as checked
    // next, the state no longer says it is installing.
    EXPECT_TRUE(QDir(temporal.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(version.instalando());
    QCoreApplication::setApplicationVersion(QString());
}

}  // namespace
