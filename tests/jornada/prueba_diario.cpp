// The journal itself, with a caller that can go away: its steps run only
// while the caller is there, and a registration stays one whatever the
// keychain does afterwards.
#include "entorno_jornada.h"

#include "diario/diario.h"
#include "diario/operacion_pendiente.h"

using namespace quindora;
using namespace quindora::prueba;

namespace {

class DiarioLlamador : public EntornoJornada {
protected:
    void SetUp() override {
        EntornoJornada::SetUp();
        bo.ruta("POST", "/pos/diario", [](const Peticion& p) {
            return Respuesta::json(201, {{"id", p.json().value("id", Json()).get<std::string>()}});
        });
        dueno = new QObject;
    }
    void TearDown() override {
        delete dueno.data();
        EntornoJornada::TearDown();
    }

    // The steps the journal may call, counted.
    struct Pasos {
        int confirmar = 0;
        int rechazar = 0;
        int ajeno = 0;
        int descartar = 0;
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
        almacen->valores().clear();
        bo.quitarFallos();
        bo.limpiarRegistro();
        delete dueno.data();
        dueno = new QObject;
        Respuesta r = c.respuesta ? *c.respuesta : Respuesta::json(201, {{"id", "a-1"}});
        r.retraso = 200ms;
        if (c.respuesta) bo.fallar("POST", "/pos/diario", r);
        else bo.reemplazarRespuesta("POST", "/pos/diario", r);
        auto pasos = std::make_shared<Pasos>();
        AsientoDiario a = asiento(Json{{"id", "a-1"}});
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
        EXPECT_EQ(pasos->confirmar + pasos->rechazar + pasos->ajeno, 0);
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
