// The journal itself, with a caller that can go away: its steps run only
// while the caller is there, and a registration stays one whatever the
// keychain does afterwards.
#include "entorno_jornada.h"

#include "diario/diario.h"
#include "diario/operacion_pendiente.h"

#include <condition_variable>
#include <mutex>

using namespace quindora;
using namespace quindora::prueba;

namespace {

class DiarioLlamador : public EntornoJornada {
protected:
    void SetUp() override {
        EntornoJornada::SetUp();
        bo.ruta("POST", "/pos/diario", [this](const Peticion& p) {
            {
                std::unique_lock bloqueo(_mutexRespuesta);
                _cambioRespuesta.wait(bloqueo, [this] { return !_respuestaRetenida; });
            }
            return Respuesta::json(201, {{"id", p.json().value("id", Json()).get<std::string>()}});
        });
        dueno = new QObject;
    }
    void TearDown() override {
        retenerRespuesta(false);
        delete dueno.data();
        EntornoJornada::TearDown();
    }

    // The next case starts afresh: an empty keychain, no scripted faults, an
    // empty log and a caller of its own.
    void otroCaso() {
        almacen->valores().clear();
        bo.quitarFallos();
        bo.limpiarRegistro();
        delete dueno.data();
        dueno = new QObject;
    }

    // The back office has the write and holds its answer until let go.
    void retenerRespuesta(bool retener) {
        {
            std::lock_guard bloqueo(_mutexRespuesta);
            _respuestaRetenida = retener;
        }
        _cambioRespuesta.notify_all();
    }

    // The steps the journal may call, counted.
    struct Pasos {
        int confirmar = 0;
        int rechazar = 0;
        int ajeno = 0;
        int descartar = 0;
        int legible = 0;
    };

    AsientoDiario asiento(const Json& valor) {
        AsientoDiario a{clave("diario"), valor};
        ApiCaja* cliente = api.get();
        a.enviar = [cliente, valor]() -> QCoro::Task<Json> {
            std::optional<Json> cuerpo = valor;
            return cliente->datos(QStringLiteral("diario"), QStringLiteral("POST"), std::move(cuerpo));
        };
        QPointer<QObject> d(dueno);
        a.sigue = [d] { return bool(d); };
        return a;
    }

    QPointer<QObject> dueno;  // the caller's screen

private:
    std::mutex _mutexRespuesta;
    std::condition_variable _cambioRespuesta;
    bool _respuestaRetenida = false;
};

// The caller goes while the answer is out: none of its steps runs, whatever
// the answer; the keychain's own bookkeeping is done.
TEST_F(DiarioLlamador, SinLlamadorTrasElEnvioNingunPasoCorre) {
    struct Caso {
        const char* nombre;
        std::optional<Respuesta> respuesta;  // none: the route's 201
        bool enRegistro;                     // the entry is kept inside a record (its own steps)
        bool quedaGuardada;
    };
    const Caso casos[] = {
        {"201 en el llavero", std::nullopt, false, false},
        {"201 en un registro", std::nullopt, true, true},
        {"422 en un registro", Respuesta::error(422, "datos_invalidos"), true, true},
        {"409 distinta en un registro", Respuesta::error(409, "operacion_distinta"), true, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        otroCaso();
        Respuesta r = c.respuesta ? *c.respuesta : Respuesta::json(201, {{"id", "a-1"}});
        r.retraso = 200ms;
        if (c.respuesta) bo.fallar("POST", "/pos/diario", r);
        else bo.reemplazarRespuesta("POST", "/pos/diario", r);
        auto pasos = std::make_shared<Pasos>();
        AsientoDiario a = asiento(Json{{"id", "a-1"}});
        a.legible = [pasos](const Json&) {
            ++pasos->legible;
            return true;
        };
        if (c.enRegistro) {
            a.guardar = [this]() -> QCoro::Task<> {
                auto escritura = almacen->escribir(clave("diario"), QStringLiteral("{\"id\":\"a-1\"}"));
                co_await std::move(escritura);
            };
            a.alConfirmar = [pasos]() -> QCoro::Task<> {
                ++pasos->confirmar;
                co_return;
            };
            a.alRechazar = [pasos]() -> QCoro::Task<> {
                ++pasos->rechazar;
                co_return;
            };
            a.ajeno = [pasos] {
                ++pasos->ajeno;
                return false;
            };
        }
        auto envio = lanzarTarea(enviarAsiento(almacen, std::move(a)));
        ASSERT_TRUE(procesarHasta([&] { return bo.registro("POST", "/pos/diario").size() == 1; }));
        delete dueno.data();
        ASSERT_TRUE(terminar(envio));
        EXPECT_EQ(pasos->confirmar + pasos->rechazar + pasos->ajeno + pasos->legible, 0);
        if (envio->valor) EXPECT_TRUE(envio->valor->ilegible()) << "a 2xx nobody is there to read";
        EXPECT_EQ(almacen->valores().count(clave("diario")), c.quedaGuardada ? 1u : 0u);
        EXPECT_EQ(almacen->valores().count(claveDistinta(clave("diario"))), 0u) << "nothing decided for a gone caller";
    }
}

// The caller goes while the discard's keychain delete is out: its discard
// step never runs and the entry waits, unmarked, for the next recovery.
TEST_F(DiarioLlamador, SinLlamadorDuranteElBorradoDelDescarteElPasoNoCorre) {
    almacen->valores()[clave("diario")] = QStringLiteral("{\"id\":\"a-1\"}");
    almacen->valores()[claveDistinta(clave("diario"))] = QStringLiteral("1");
    auto pasos = std::make_shared<Pasos>();
    GuardadoDiario g;
    g.clave = clave("diario");
    g.leer = []() -> std::optional<Json> { return Json{{"id", "a-1"}}; };
    g.presentar = [](const Json&, const std::optional<QString>&) {
        PendienteDiario p;
        p.pregunta = QStringLiteral("Hay una operación sin respuesta confirmada.");
        p.descripcion = QStringLiteral("Operación a-1");
        return p;
    };
    g.descartar = [pasos]() -> QCoro::Task<> {
        ++pasos->descartar;
        co_return;
    };
    QPointer<QObject> d(dueno);
    g.sigue = [d] { return bool(d); };
    auto r = lanzarTarea(recuperarAsiento(almacen, raiz.get(), std::move(g)));
    descartarCerrandoDuranteElBorrado([this] { delete dueno.data(); });
    ASSERT_TRUE(terminar(r));
    ASSERT_TRUE(r->valor);
    EXPECT_EQ(r->valor->fin, FinRecuperacion::Conservado);
    EXPECT_EQ(pasos->descartar, 0);
    EXPECT_TRUE(almacen->valores().count(clave("diario")));
}

// The caller goes while the journal waits on the keychain, before the send
// or after it: none of its steps runs from then on (the ones it saw run are
// listed), nothing goes out after it left, and nothing twice.
TEST_F(DiarioLlamador, SinLlamadorDuranteCadaEsperaDelEnvioNingunPasoCorre) {
    enum class Espera { Lectura, Escritura };
    struct Caso {
        const char* nombre;
        Espera espera;                       // the keychain operation held
        bool enRegistro;                     // kept inside a record, with its own steps
        std::optional<Respuesta> respuesta;  // the answer, for a wait after the send
        std::vector<std::string> pasos;      // the caller's steps that ran before it left
        bool quedaGuardada;
    };
    const Caso casos[] = {
        {"lectura de la clave antes de escribir el asiento", Espera::Lectura, false, std::nullopt, {}, true},
        {"escritura del asiento", Espera::Escritura, false, std::nullopt, {}, true},
        {"lectura de la marca antes de guardar en el registro", Espera::Lectura, true, std::nullopt, {}, false},
        {"guardado en el registro", Espera::Escritura, true, std::nullopt, {"guardar"}, true},
        {"lectura de la marca tras un 201, antes de confirmar en el registro", Espera::Lectura, true,
         Respuesta::json(201, {{"id", "a-1"}}), {"guardar", "enviar", "legible"}, true},
        {"lectura de la marca tras un 422, antes de rechazar en el registro", Espera::Lectura, true,
         Respuesta::error(422, "datos_invalidos"), {"guardar", "enviar"}, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        otroCaso();
        auto pasos = std::make_shared<std::vector<std::string>>();
        const auto paso = [pasos](const char* nombre) -> QCoro::Task<> {
            pasos->push_back(nombre);
            co_return;
        };
        AsientoDiario a = asiento(Json{{"id", "a-1"}});
        a.enviar = [pasos, enviar = a.enviar] {
            pasos->push_back("enviar");
            return enviar();
        };
        a.legible = [pasos](const Json&) {
            pasos->push_back("legible");
            return true;
        };
        if (c.enRegistro) {
            a.guardar = [this, pasos]() -> QCoro::Task<> {
                pasos->push_back("guardar");
                auto escritura = almacen->escribir(clave("diario"), QStringLiteral("{\"id\":\"a-1\"}"));
                co_await std::move(escritura);
            };
            a.alConfirmar = [paso] { return paso("alConfirmar"); };
            a.alRechazar = [paso] { return paso("alRechazar"); };
            a.ajeno = [pasos] {
                pasos->push_back("ajeno");
                return false;
            };
        }
        const auto retener = [&] {
            if (c.espera == Espera::Lectura) almacen->retenerLecturas(1);
            else almacen->retenerEscrituras(1);
        };
        if (c.respuesta) {
            retenerRespuesta(true);
            bo.reemplazarRespuesta("POST", "/pos/diario", *c.respuesta);
        } else {
            retener();
        }
        auto envio = lanzarTarea(enviarAsiento(almacen, std::move(a)));
        if (c.respuesta) {
            // The answer waits: the next keychain step is the one held.
            ASSERT_TRUE(procesarHasta([&] { return bo.registro("POST", "/pos/diario").size() == 1; }));
            retener();
            retenerRespuesta(false);
        }
        ASSERT_TRUE(procesarHasta([&] { return almacen->lecturasRetenidas() + almacen->escriturasRetenidas() == 1; }));
        delete dueno.data();
        girar();
        almacen->soltarLecturas();
        almacen->soltarEscrituras();
        ASSERT_TRUE(terminar(envio));
        EXPECT_EQ(*pasos, c.pasos);
        EXPECT_EQ(bo.registro("POST", "/pos/diario").size(), c.respuesta ? 1u : 0u);
        if (!c.respuesta) {
            ASSERT_FALSE(envio->error);
            ASSERT_TRUE(envio->valor);
            EXPECT_FALSE(envio->valor->registrado()) << "nothing sent";
        }
        EXPECT_EQ(almacen->valores().count(clave("diario")), c.quedaGuardada ? 1u : 0u);
        EXPECT_EQ(almacen->valores().count(claveDistinta(clave("diario"))), 0u);
    }
}

// The caller goes while the recovery reads the keychain (the entry itself,
// then its mark): no step of its runs after that, no question is asked, and
// the entry stays as it is for the next recovery.
TEST_F(DiarioLlamador, SinLlamadorDuranteLasLecturasDeLaRecuperacionNingunPasoCorre) {
    struct Caso {
        const char* nombre;
        bool enRegistro;                  // the entry comes from the caller's record: the held read is its mark's
        std::vector<std::string> pasos;   // the caller's steps that ran before it left
    };
    const Caso casos[] = {
        {"primera lectura, la del asiento", false, {}},
        {"lectura de la marca", true, {"leer", "registrado"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        otroCaso();
        // Marked: with the caller there, the question would come.
        almacen->valores()[clave("diario")] = QStringLiteral("{\"id\":\"a-1\"}");
        almacen->valores()[claveDistinta(clave("diario"))] = QStringLiteral("1");
        const auto antes = almacen->valores();
        auto pasos = std::make_shared<std::vector<std::string>>();
        GuardadoDiario g;
        g.clave = clave("diario");
        g.preguntarSiempre = true;
        if (c.enRegistro) {
            g.leer = [pasos]() -> std::optional<Json> {
                pasos->push_back("leer");
                return Json{{"id", "a-1"}};
            };
            g.descartar = [pasos]() -> QCoro::Task<> {
                pasos->push_back("descartar");
                co_return;
            };
        }
        g.registrado = [pasos](const Json&) {
            pasos->push_back("registrado");
            return false;
        };
        g.presentar = [pasos](const Json&, const std::optional<QString>&) {
            pasos->push_back("presentar");
            PendienteDiario p;
            p.pregunta = QStringLiteral("Hay una operación sin respuesta confirmada.");
            p.descripcion = QStringLiteral("Operación a-1");
            return p;
        };
        QPointer<QObject> d(dueno);
        g.sigue = [d] { return bool(d); };
        almacen->retenerLecturas(1);
        auto r = lanzarTarea(recuperarAsiento(almacen, raiz.get(), std::move(g)));
        ASSERT_TRUE(procesarHasta([&] { return almacen->lecturasRetenidas() == 1; }));
        delete dueno.data();
        girar();
        almacen->soltarLecturas();
        ASSERT_TRUE(terminar(r));
        ASSERT_TRUE(r->valor);
        EXPECT_EQ(r->valor->fin, FinRecuperacion::Conservado);
        EXPECT_EQ(*pasos, c.pasos);
        EXPECT_EQ(navegador->profundidad(), 0) << "no question";
        EXPECT_EQ(almacen->valores(), antes);
    }
}

// A 201 is the registration even when the keychain then refuses to let the
// entry go: the caller gets it registered, and the next recovery of the key
// removes the entry without a question or a resend. Another entry stored
// there since is asked about as usual.
TEST_F(DiarioLlamador, BorradoFallidoTrasUn201NoEsUnFallo) {
    const auto recuperar = [this] {
        GuardadoDiario g;
        g.clave = clave("diario");
        g.preguntarSiempre = true;
        g.presentar = [](const Json&, const std::optional<QString>&) {
            PendienteDiario p;
            p.pregunta = QStringLiteral("Hay una operación sin respuesta confirmada.");
            return p;
        };
        return lanzarTarea(recuperarAsiento(almacen, raiz.get(), std::move(g)));
    };
    {
        almacen->fallarBorrados(1);
        auto envio = lanzarTarea(enviarAsiento(almacen, asiento(Json{{"id", "a-1"}})));
        ASSERT_TRUE(terminar(envio));
        ASSERT_FALSE(envio->error);
        ASSERT_TRUE(envio->valor);
        EXPECT_TRUE(envio->valor->registrado());
        EXPECT_FALSE(envio->valor->ilegible());
        EXPECT_TRUE(almacen->valores().count(clave("diario"))) << "left for the next chance";
        almacen->fallarBorrados(0);

        auto siguiente = recuperar();
        ASSERT_TRUE(terminar(siguiente));
        ASSERT_TRUE(siguiente->valor);
        EXPECT_EQ(siguiente->valor->fin, FinRecuperacion::Nada);
        EXPECT_EQ(navegador->profundidad(), 0);
        EXPECT_FALSE(almacen->valores().count(clave("diario")));
        EXPECT_EQ(bo.registro("POST", "/pos/diario").size(), 1u);
    }

    // Another entry under the key since: it is not the registered one.
    almacen->fallarBorrados(1);
    auto envio = lanzarTarea(enviarAsiento(almacen, asiento(Json{{"id", "a-2"}})));
    ASSERT_TRUE(terminar(envio));
    ASSERT_TRUE(envio->valor && envio->valor->registrado());
    almacen->valores()[clave("diario")] = QStringLiteral("{\"id\":\"a-3\"}");
    auto otra = recuperar();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    cancelar();
    ASSERT_TRUE(terminar(otra));
    EXPECT_EQ(otra->valor->fin, FinRecuperacion::Conservado);
    EXPECT_TRUE(almacen->valores().count(clave("diario")));
}

}  // namespace
