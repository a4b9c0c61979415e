// A cash withdrawal at most once, end to end: the sale screen over the
// system keychain (a Secret Service of its own) and the test back office
// over TLS. The answer is lost, the app restarts, the seller recovers the
// stored withdrawal and the back office holds exactly one movement.
#include "entorno_jornada.h"

#include "diario/diario.h"
#include "diario/operacion_pendiente.h"
#include "nucleo/valores.h"

using namespace quindora;
using namespace quindora::prueba;

namespace {

class JornadaLlavero : public EntornoJornada {
protected:
    void SetUp() override {
        ASSERT_FALSE(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) << "las pruebas corren dentro de scripts/probar";
        EntornoJornada::SetUp();
        servicio = QStringLiteral("Quindora Caja prueba ") + nuevoId();
        llavero = std::make_shared<AlmacenLlavero>(servicio);
    }
    void TearDown() override {
        delete pantalla.data();
        girar();
        if (llavero) {
            esperar(llavero->borrar(clave()));
            esperar(llavero->borrar(clave() + QStringLiteral("/distinta")));
            esperar(llavero->borrar(clave("diario")));
            esperar(llavero->borrar(claveDistinta(clave("diario"))));
            esperar(llavero->borrar(QStringLiteral("venta/t-1/v-ana")));
        }
        EntornoJornada::TearDown();
    }
    // A new sale screen over the system keychain (a restart).
    ControladorTurnoCaja& reiniciar(Json sesion = sesionPrueba()) {
        delete pantalla.data();
        girar();
        ParametrosTurnoCaja p;
        p.api = api.get();
        p.sesion = std::move(sesion);
        p.alCerrarTurno = []() -> QCoro::Task<> { co_return; };
        p.salir = []() -> QCoro::Task<> { co_return; };
        p.abrirImpresoras = []() -> QCoro::Task<> { co_return; };
        pantalla = new TurnoCaja(std::move(p), llavero, &reloj, raiz.get());
        raiz->layout()->addWidget(pantalla);
        pantalla->show();
        EXPECT_TRUE(procesarHasta([&] { return c().listo() && !c().ocupado(); }));
        girar();
        return c();
    }
    std::shared_ptr<EnCurso<bool>> retiro() {
        return lanzarTarea(c().operar([this] { return c().acciones(QStringLiteral("retiro")); }));
    }

    QString servicio;
    std::shared_ptr<AlmacenLlavero> llavero;
};

TEST_F(JornadaLlavero, RetiroConRespuestaPerdidaSeRecuperaTrasReiniciarUnaSolaVez) {
    reiniciar();
    bo.fallar("POST", "/pos/movimientos", Respuesta::corte(), 8);
    auto primera = retiro();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Retiro de efectivo")));
    llenarMovimiento(QStringLiteral("5000"), QStringLiteral("Pago proveedor"));
    ASSERT_TRUE(terminar(primera));
    EXPECT_EQ(c().mensaje(), QString::fromUtf8(textoConexionTurno));
    bo.quitarFallos();
    const auto antes = bo.registro("POST", "/pos/movimientos").size();
    ASSERT_GE(antes, 1u);
    const std::string enviado = bo.registro("POST", "/pos/movimientos")[0].cuerpo;
    const auto guardado = esperar(llavero->leer(clave()));
    ASSERT_TRUE(guardado);
    EXPECT_EQ(guardado->toStdString(), enviado);

    reiniciar();
    auto segunda = retiro();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    principal();
    ASSERT_TRUE(terminar(segunda));
    EXPECT_EQ(c().mensaje(), QStringLiteral("Movimiento de efectivo registrado."));
    const auto posts = bo.registro("POST", "/pos/movimientos");
    ASSERT_EQ(posts.size(), antes + 1);
    for (const auto& p : posts) EXPECT_EQ(p.cuerpo, enviado);
    EXPECT_EQ(jornadaBo->movimientos().size(), 1u);
    EXPECT_FALSE(esperar(llavero->leer(clave())));
}

// The sale screen goes while the take-away order is confirmed and stored:
// nothing leaves and nothing is read from an answer that never came (run
// under valgrind or the sanitizers, a read of it would show).
TEST_F(JornadaLlavero, RetiroDeCocinaAlCerrarLaPantallaDuranteElGuardado) {
    Json sesion = sesionPrueba();
    sesion["gastronomia"] = true;
    reiniciar(sesion);
    agregarFila(1);
    auto envio = lanzarTarea(c().operar([this] { return c().acciones(QStringLiteral("retiro-restaurante")); }));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
    // Confirmed, and gone before the keychain answers the write.
    modal()->acciones()->botonAccion()->click();
    delete pantalla.data();
    ASSERT_TRUE(terminar(envio));
    EXPECT_FALSE(envio->error);
    EXPECT_TRUE(bo.registro("POST", "/pos/restaurante/retiro").empty());
}

// The caller goes while the recovery's first keychain read is out (the
// system keychain answers later): none of its steps runs after it (the check
// for an entry already registered, the question, a resend), and the entry
// and its mark stay as they were for the next recovery.
TEST_F(JornadaLlavero, RecuperacionSinLlamadorDuranteLaPrimeraLecturaNoSigue) {
    struct Caso {
        const char* nombre;
        bool marcada;
        bool preguntarSiempre;
        bool conRegistrado;  // the caller's check that the back office has it already
    };
    const Caso casos[] = {{"ya registrada para el llamador", false, false, true},
                          {"sin marca: se reenviaría", false, false, false},
                          {"marcada: se preguntaría", true, false, false},
                          {"se pregunta siempre", false, true, false}};
    const QString k = clave("diario");
    const QString entrada = QStringLiteral(R"({"id":"a-1"})");
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        esperar(llavero->escribir(k, entrada));
        if (caso.marcada) esperar(llavero->escribir(claveDistinta(k), QStringLiteral("1")));
        else esperar(llavero->borrar(claveDistinta(k)));
        auto pasos = std::make_shared<int>(0);
        auto llamador = std::make_unique<QObject>();
        QPointer<QObject> vivo(llamador.get());
        GuardadoDiario g;
        g.clave = k;
        g.preguntarSiempre = caso.preguntarSiempre;
        if (caso.conRegistrado)
            g.registrado = [pasos](const Json&) {
                ++*pasos;
                return true;
            };
        g.presentar = [pasos](const Json&, const std::optional<QString>&) {
            ++*pasos;
            PendienteDiario p;
            p.pregunta = QStringLiteral("Hay una operación sin respuesta confirmada.");
            return p;
        };
        g.sigue = [vivo] { return bool(vivo); };
        auto r = lanzarTarea(recuperarAsiento(llavero, raiz.get(), std::move(g)));
        ASSERT_FALSE(r->listo) << "the keychain answered the first read at once";
        llamador.reset();
        ASSERT_TRUE(terminar(r));
        ASSERT_FALSE(r->error);
        ASSERT_TRUE(r->valor);
        EXPECT_EQ(r->valor->fin, FinRecuperacion::Conservado);
        EXPECT_EQ(*pasos, 0) << "a step of the gone caller ran";
        EXPECT_EQ(navegador->profundidad(), 0);
        EXPECT_EQ(esperar(llavero->leer(k)), std::optional<QString>(entrada));
        EXPECT_EQ(esperar(llavero->leer(claveDistinta(k))).has_value(), caso.marcada);
    }
}

}  // namespace
