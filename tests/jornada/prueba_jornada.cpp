// The journal of at-most-once writes: written before the POST, resent byte
// for byte, kept or dropped by the kind of failure, and its way out when the
// back office holds another operation under the same id.
#include "claves_anteriores.h"
#include "entorno_jornada.h"

#include "cobro/devolucion.h"
#include "diario/operacion_pendiente.h"

#include <limits>

using namespace quindora;
using namespace quindora::prueba;

namespace {

class Diario : public EntornoJornada {
protected:
    void SetUp() override {
        EntornoJornada::SetUp();
        jornada = nuevaJornada();
    }
    void TearDown() override {
        jornada.reset();
        EntornoJornada::TearDown();
    }

    // A withdrawal through the real form.
    auto retirar(const QString& importe = QStringLiteral("5000"),
                                           const QString& motivo = QStringLiteral("Pago proveedor")) {
        auto r = lanzarTarea(jornada->movimiento(raiz.get(), QStringLiteral("retiro")));
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Retiro de efectivo")));
        llenarMovimiento(importe, motivo);
        return r;
    }
    // The same, without the form: a fixed body through `unica`.
    auto unicaFija() {
        ConstruirOperacion construir = []() -> QCoro::Task<std::optional<Json>> {
            co_return Json{{"tipo", "retiro"}, {"importe", 5000}, {"motivo", "Pago proveedor"}};
        };
        return lanzarTarea(jornada->unica(raiz.get(), QStringLiteral("movimientos"), std::move(construir)));
    }
    // A withdrawal the back office refused as another operation under its
    // id: kept, and marked.
    void retiroMarcado() {
        bo.fallar("POST", "/pos/movimientos", Respuesta::error(409, "operacion_distinta"));
        auto r = retirar();
        ASSERT_TRUE(terminar(r));
        ASSERT_TRUE(guardado(claveDistinta(clave())));
    }
    std::vector<std::string> cuerposEnviados() const {
        std::vector<std::string> r;
        for (const auto& p : bo.registro("POST", "/pos/movimientos")) r.push_back(p.cuerpo);
        return r;
    }

    std::unique_ptr<Jornada> jornada;
};

TEST_F(Diario, RetiroEscribeElCuerpoEnOrdenAntesDelEnvioYLoBorraConLaRespuesta) {
    // The answer is lost (the network layer's own resends too): what reached
    // the back office is what the keychain holds.
    bo.fallar("POST", "/pos/movimientos", Respuesta::corte(), 8);
    auto r = retirar();
    ASSERT_TRUE(terminar(r));
    ASSERT_TRUE(r->error);
    bo.quitarFallos();
    const auto enviados = cuerposEnviados();
    ASSERT_GE(enviados.size(), 1u);
    const auto entrada = guardado(clave());
    ASSERT_TRUE(entrada);
    for (const auto& e : enviados) EXPECT_EQ(entrada->toStdString(), e);
    const Json cuerpo = Json::parse(enviados[0]);
    std::vector<std::string> claves;
    for (const auto& [k, v] : cuerpo.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"tipo", "importe", "motivo", "id", "turnoId"}));
    EXPECT_EQ(cuerpo["tipo"], "retiro");
    EXPECT_EQ(cuerpo["importe"], 5000);
    EXPECT_EQ(cuerpo["motivo"], "Pago proveedor");
    EXPECT_EQ(cuerpo["turnoId"], "t-1");

    // Without the lost answer the entry is gone once it is answered.
    almacen->valores().clear();
    auto otra = retirar(QStringLiteral("1200"), QStringLiteral("Vuelto"));
    ASSERT_TRUE(terminar(otra));
    ASSERT_FALSE(otra->error);
    EXPECT_TRUE(*otra->valor);
    EXPECT_FALSE(guardado(clave()));
    EXPECT_EQ(jornadaBo->movimientos().size(), 2u);
}

TEST_F(Diario, SinEscrituraEnElLlaveroNoSeEnviaNada) {
    almacen->fallarEscrituras();
    auto r = unicaFija();
    ASSERT_TRUE(terminar(r));
    EXPECT_TRUE(r->error);
    EXPECT_TRUE(cuerposEnviados().empty());
    EXPECT_FALSE(guardado(clave()));
}

struct CasoFallo {
    const char* nombre;
    std::function<Respuesta()> respuesta;
    bool conserva;
};

TEST_F(Diario, ClasificacionDeFallosDecideSiLaEntradaQueda) {
    const std::vector<CasoFallo> casos = {
        {"corte", [] { return Respuesta::corte(); }, true},  // programmed 8 times: resends too
        {"500", [] { return Respuesta::error(500, "interno"); }, true},
        {"401", [] { return Respuesta::error(401, "sesion_requerida"); }, true},
        {"429", [] { return Respuesta::error(429, "demasiadas"); }, true},
        {"409 operacion_distinta", [] { return Respuesta::error(409, "operacion_distinta"); }, true},
        {"400", [] { return Respuesta::error(400, "datos_invalidos"); }, false},
        {"404", [] { return Respuesta::error(404, "no_encontrado"); }, false},
        {"422", [] { return Respuesta::error(422, "monto_invalido"); }, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        almacen->valores().clear();
        bo.quitarFallos();
        bo.fallar("POST", "/pos/movimientos", caso.respuesta(), caso.respuesta().cortar ? 8 : 1);
        auto r = unicaFija();
        ASSERT_TRUE(terminar(r));
        EXPECT_TRUE(r->error);
        EXPECT_EQ(guardado(clave()).has_value(), caso.conserva);
        EXPECT_EQ(destinoTrasFallo(r->error),
                  caso.conserva ? DestinoPendiente::Conservar : DestinoPendiente::Borrar);
    }
}

TEST_F(Diario, RecuperarReenviaLosMismosBytesYElBackOfficeRegistraUnaVez) {
    bo.fallar("POST", "/pos/movimientos", Respuesta::corte(), 8);
    auto r = retirar();
    ASSERT_TRUE(terminar(r));
    ASSERT_TRUE(r->error);
    bo.quitarFallos();
    EXPECT_EQ(jornadaBo->movimientos().size(), 1u);  // written, answer lost
    const auto antes = cuerposEnviados().size();

    // A deposit shares the route: it meets the stored withdrawal first.
    auto segunda = lanzarTarea(jornada->movimiento(raiz.get(), QStringLiteral("ingreso")));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    const QString texto = textosVisibles().join(QLatin1Char('\n'));
    EXPECT_TRUE(texto.contains(QStringLiteral("Retiro de efectivo por $ 5.000"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Motivo: Pago proveedor."))) << texto.toStdString();
    EXPECT_FALSE(modal()->acciones()->botonVolver());  // no discard offered for a plain loss
    principal();
    ASSERT_TRUE(terminar(segunda));
    ASSERT_FALSE(segunda->error);
    EXPECT_TRUE(*segunda->valor);
    const auto enviados = cuerposEnviados();
    ASSERT_EQ(enviados.size(), antes + 1);
    for (const auto& e : enviados) EXPECT_EQ(e, enviados[0]);
    EXPECT_EQ(jornadaBo->movimientos().size(), 1u);
    EXPECT_FALSE(guardado(clave()));
}

TEST_F(Diario, CancelarLaRecuperacionDejaLaEntradaYNoEnvia) {
    bo.fallar("POST", "/pos/movimientos", Respuesta::error(500, "interno"));
    auto r = retirar();
    ASSERT_TRUE(terminar(r));
    const auto antes = guardado(clave());
    ASSERT_TRUE(antes);

    auto segunda = lanzarTarea(jornada->movimiento(raiz.get(), QStringLiteral("retiro")));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    cancelar();
    ASSERT_TRUE(terminar(segunda));
    EXPECT_FALSE(*segunda->valor);
    EXPECT_EQ(guardado(clave()), antes);
    EXPECT_EQ(cuerposEnviados().size(), 1u);
}

TEST_F(Diario, OperacionDistintaSePuedeDescartarTrasConfirmar) {
    bo.fallar("POST", "/pos/movimientos", Respuesta::error(409, "operacion_distinta"));
    auto r = retirar();
    ASSERT_TRUE(terminar(r));
    ASSERT_TRUE(esOperacionDistinta(r->error));
    ASSERT_TRUE(guardado(clave()));

    // Declining the confirmation keeps it.
    auto segunda = lanzarTarea(jornada->movimiento(raiz.get(), QStringLiteral("retiro")));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    ASSERT_TRUE(modal()->acciones()->botonVolver());
    EXPECT_EQ(modal()->acciones()->config().etiquetaAtras, QStringLiteral("Descartar"));
    volver();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
    const QString texto = textosVisibles().join(QLatin1Char('\n'));
    EXPECT_TRUE(texto.contains(QStringLiteral("Retiro de efectivo por $ 5.000"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Pago proveedor"))) << texto.toStdString();
    // Only what is known: whether it is registered, the register cannot tell.
    EXPECT_TRUE(texto.contains(QStringLiteral("El back office tiene otra operación con esta referencia")))
        << texto.toStdString();
    EXPECT_FALSE(texto.contains(QStringLiteral("No quedará registrada"))) << texto.toStdString();
    cancelar();
    ASSERT_TRUE(terminar(segunda));
    EXPECT_FALSE(*segunda->valor);
    EXPECT_TRUE(guardado(clave()));

    auto tercera = lanzarTarea(jornada->movimiento(raiz.get(), QStringLiteral("retiro")));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    volver();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
    principal();
    ASSERT_TRUE(terminar(tercera));
    EXPECT_FALSE(*tercera->valor);
    EXPECT_FALSE(guardado(clave()));
    EXPECT_FALSE(guardado(clave() + QStringLiteral("/distinta")));
    EXPECT_EQ(cuerposEnviados().size(), 1u);

    // The next withdrawal starts fresh.
    auto cuarta = retirar(QStringLiteral("700"), QStringLiteral("Otra cosa"));
    ASSERT_TRUE(terminar(cuarta));
    EXPECT_TRUE(*cuarta->valor);
}

// A 2xx whose body is not the expected object: the back office took it. The
// entry goes with its marks, the caller hears it was registered unread.
TEST_F(Diario, RespuestaDosCientosIlegibleEsUnRegistro) {
    const std::vector<CasoFallo> casos = {
        {"201 []", [] { return Respuesta::json(201, Json::array()); }, false},
        {"200 texto", [] { return Respuesta::json(200, "hecho"); }, false},
        {"201 no JSON", [] { return Respuesta::bytes(201, "ok", "text/plain"); }, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        almacen->valores().clear();
        bo.quitarFallos();
        bo.reemplazarRespuesta("POST", "/pos/movimientos", caso.respuesta(), 20);
        const std::size_t antes = jornadaBo->movimientos().size();
        auto r = retirar();
        ASSERT_TRUE(terminar(r));
        ASSERT_FALSE(r->error);
        ASSERT_TRUE(r->valor->registrado());
        EXPECT_TRUE(r->valor->ilegible());
        EXPECT_THROW((void)r->valor->respuesta(), ErrorEstado);
        EXPECT_EQ(jornadaBo->movimientos().size(), antes + 1);
        EXPECT_FALSE(guardado(clave()));
        EXPECT_FALSE(guardado(clave() + QStringLiteral("/distinta")));
    }
}

// A send stopped before it left has no answer to read: the caller must look.
TEST_F(Diario, EnvioDetenidoNoTieneRespuestaQueLeer) {
    AsientoDiario asiento{clave(), Json{{"id", "m-1"}}};
    bool enviado = false;
    asiento.enviar = [&enviado]() -> QCoro::Task<Json> {
        enviado = true;
        co_return Json{{"id", "m-1"}};
    };
    asiento.sigue = [] { return false; };
    const EnvioAsiento r = esperar(enviarAsiento(almacen, std::move(asiento)));
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.ilegible());
    EXPECT_THROW((void)r.respuesta(), ErrorEstado);
    EXPECT_FALSE(enviado);
    EXPECT_TRUE(guardado(clave())) << "kept for a later recovery";
}

// A mark that earlier versions wrote for an unreadable 2xx no longer offers
// a discard: resending gets the booked write's answer.
TEST_F(Diario, MarcaAntiguaDeRespuestaIlegibleNoOfreceDescartar) {
    bo.fallar("POST", "/pos/movimientos", Respuesta::corte(), 8);
    auto r = retirar();
    ASSERT_TRUE(terminar(r));
    bo.quitarFallos();
    ASSERT_TRUE(guardado(clave()));
    almacen->valores()[clave() + QStringLiteral("/distinta")] = QStringLiteral("respuesta_inesperada");
    auto otra = lanzarTarea(jornada->movimiento(raiz.get(), QStringLiteral("retiro")));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    EXPECT_FALSE(modal()->acciones()->botonVolver());
    principal();
    ASSERT_TRUE(terminar(otra));
    ASSERT_FALSE(otra->error);
    EXPECT_TRUE(*otra->valor);
    EXPECT_EQ(jornadaBo->movimientos().size(), 1u);
    EXPECT_FALSE(guardado(clave()));
    EXPECT_FALSE(guardado(clave() + QStringLiteral("/distinta")));
}

// Each part of the key is encoded: two sellers whose ids only differ by
// where a "/" falls never share an entry.
TEST_F(Diario, LaClaveCodificaTurnoYVendedor) {
    Json uno = sesionPrueba();
    uno["turno"]["id"] = "t/1";
    uno["vendedorId"] = "v";
    Json otro = sesionPrueba();
    otro["turno"]["id"] = "t";
    otro["vendedorId"] = "1/v";
    auto a = nuevaJornada(uno);
    auto b = nuevaJornada(otro);
    EXPECT_NE(a->clavePendiente(QStringLiteral("movimientos")), b->clavePendiente(QStringLiteral("movimientos")));
    EXPECT_EQ(a->clavePendiente(QStringLiteral("movimientos")), QStringLiteral("operacion/t%2F1/v/movimientos"));
    EXPECT_EQ(jornada->clavePendiente(QStringLiteral("movimientos")), clave());
}

// A stored body's amounts come from the keychain: their sum saturates.
TEST(DiarioSuma, PagosDeUnaEntradaSeSumanSaturados) {
    const Json cuerpo = Json::parse(R"({"pagos":[{"importe":1},{"importe":9223372036854775807}]})");
    EXPECT_EQ(sumaPagos(cuerpo), std::numeric_limits<std::int64_t>::max());
    const Json negativo = Json::parse(R"({"pagos":[{"importe":-1},{"importe":-9223372036854775808}]})");
    EXPECT_EQ(sumaPagos(negativo), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(describirDevolucion(Json::parse(R"({"pagos":[{"importe":1500},{"importe":500}]})")),
              QStringLiteral("Devolución por $ 2.000"));
}

TEST_F(Diario, EntradaIlegibleSeDescartaConAvisoYNoBloquea) {
    for (const QString& basura : {QStringLiteral("[1,2]"), QStringLiteral("no es json"), QStringLiteral("\"texto\""),
                                  QString(200, QLatin1Char('[')) }) {
        SCOPED_TRACE(basura.toStdString());
        almacen->valores()[clave()] = basura;
        almacen->valores()[claveDistinta(clave())] = QStringLiteral("1");
        std::optional<QString> aviso;
        jornada->avisar = [&aviso](QString t) { aviso = t; };
        auto r = lanzarTarea(jornada->movimiento(raiz.get(), QStringLiteral("retiro")));
        // Dropped with its mark before anything new is stored under the key.
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Retiro de efectivo")));
        EXPECT_FALSE(guardado(clave()));
        EXPECT_FALSE(guardado(claveDistinta(clave()))) << "the unreadable entry's mark stayed";
        llenarMovimiento(QStringLiteral("100"), QStringLiteral("Monedas"));
        ASSERT_TRUE(terminar(r));
        ASSERT_FALSE(r->error);
        EXPECT_TRUE(*r->valor);
        ASSERT_TRUE(aviso);
        EXPECT_EQ(*aviso, QStringLiteral("Se descartó una operación guardada que no se podía leer."));
        EXPECT_FALSE(guardado(clave()));
    }
}

// A mark left under the key without its entry (an entry set aside by an
// earlier version) is not the next entry's: a withdrawal whose answer is lost
// is resent as it is, never offered for discard, and registered once.
TEST_F(Diario, EntradaNuevaNoHeredaLaMarcaQueQuedoEnSuClave) {
    almacen->valores()[claveDistinta(clave())] = QStringLiteral("1");
    bo.fallar("POST", "/pos/movimientos", Respuesta::corte(), 8);
    auto r = retirar();
    ASSERT_TRUE(terminar(r));
    ASSERT_TRUE(r->error);
    bo.quitarFallos();
    EXPECT_FALSE(guardado(claveDistinta(clave())));
    auto otra = lanzarTarea(jornada->movimiento(raiz.get(), QStringLiteral("retiro")));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    EXPECT_FALSE(modal()->acciones()->botonVolver()) << "offered for discard";
    principal();
    ASSERT_TRUE(terminar(otra));
    ASSERT_FALSE(otra->error);
    EXPECT_TRUE(*otra->valor);
    EXPECT_EQ(jornadaBo->movimientos().size(), 1u);
    EXPECT_TRUE(almacen->valores().empty());
}

// A marked withdrawal sent again keeps its mark while it stays (a lost
// answer) and loses it with the entry when it is refused for good.
TEST_F(Diario, RetiroMarcadoReenviadoConservaOPierdeSuMarcaConEl) {
    const std::vector<CasoFallo> casos = {
        {"respuesta perdida", [] { return Respuesta::corte(); }, true},
        {"422", [] { return Respuesta::error(422, "monto_invalido"); }, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        almacen->valores().clear();
        bo.quitarFallos();
        retiroMarcado();
        bo.fallar("POST", "/pos/movimientos", caso.respuesta(), caso.respuesta().cortar ? 8 : 1);
        auto otra = lanzarTarea(jornada->movimiento(raiz.get(), QStringLiteral("retiro")));
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
        principal();  // "Recuperar": the same bytes again
        ASSERT_TRUE(terminar(otra));
        EXPECT_TRUE(otra->error);
        EXPECT_EQ(guardado(clave()).has_value(), caso.conserva);
        EXPECT_EQ(guardado(claveDistinta(clave())).has_value(), caso.conserva);
    }
}

// A discard cut short at any point never leaves a mark without its entry:
// a later entry under the key would be offered for discard.
TEST_F(Diario, DescarteCortadoNoDejaMarcaSinEntrada) {
    for (int k = 0; k <= 2; ++k) {
        SCOPED_TRACE(k);
        almacen->caerTras(-1);
        almacen->valores().clear();
        bo.quitarFallos();
        retiroMarcado();
        auto descarte = lanzarTarea(jornada->movimiento(raiz.get(), QStringLiteral("retiro")));
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
        volver();
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
        almacen->caerTras(k);
        principal();
        ASSERT_TRUE(terminar(descarte));
        EXPECT_EQ(bool(descarte->error), k < 2);
        if (guardado(claveDistinta(clave()))) EXPECT_TRUE(guardado(clave())) << "a mark without its entry";
    }
    almacen->caerTras(-1);
}

// What the previous version wrote under a key with the seller's id as it
// was is still offered after the update, moved to the encoded key with its
// mark, and registered once; an id without reserved characters has one key.
TEST_F(Diario, RetiroGuardadoConLaClaveAnteriorSeOfreceTrasActualizar) {
    int n = 0;
    for (const auto& vendedor : idsVendedor()) {
        SCOPED_TRACE(vendedor.id);
        for (const bool marcada : {false, true}) {
            SCOPED_TRACE(marcada ? "marcada" : "sin marca");
            almacen->valores().clear();
            auto suya = nuevaJornada(conVendedor(sesionPrueba(), vendedor));
            const QString anterior = QStringLiteral("operacion/t-1/") + vendedor.plano() + QStringLiteral("/movimientos");
            const QString nueva = suya->clavePendiente(QStringLiteral("movimientos"));
            EXPECT_EQ(nueva, QStringLiteral("operacion/t-1/") + vendedor.codificado() + QStringLiteral("/movimientos"));
            const std::string id = "m-anterior-" + std::to_string(++n);
            const QString cuerpo = retiroGuardado(id, 5000);
            almacen->valores()[anterior] = cuerpo;
            if (marcada) almacen->valores()[claveDistinta(anterior)] = QStringLiteral("1");

            auto r = lanzarTarea(suya->movimiento(raiz.get(), QStringLiteral("retiro")));
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
            const QString texto = textosVisibles().join(QLatin1Char('\n'));
            EXPECT_TRUE(texto.contains(QStringLiteral("Retiro de efectivo por $ 5.000"))) << texto.toStdString();
            EXPECT_EQ(bool(modal()->acciones()->botonVolver()), marcada) << "the mark moves with its entry";
            EXPECT_EQ(guardado(nueva), cuerpo);
            if (vendedor.cambia()) EXPECT_FALSE(guardado(anterior));
            principal();
            ASSERT_TRUE(terminar(r));
            ASSERT_FALSE(r->error);
            EXPECT_TRUE(*r->valor);
            const auto enviados = cuerposEnviados();
            ASSERT_FALSE(enviados.empty());
            EXPECT_EQ(enviados.back(), cuerpo.toStdString()) << "the stored bytes, as they were";
            std::size_t veces = 0;
            for (const auto& m : jornadaBo->movimientos()) veces += m["id"] == id;
            EXPECT_EQ(veces, 1u);
            EXPECT_TRUE(almacen->valores().empty()) << "nothing left under either spelling";
        }
    }
}

// An older build wrote the plain key after this one wrote the encoded one:
// the move leaves both as they are (neither overwritten, and the plain one's
// mark not given to the encoded one), the encoded withdrawal is offered
// first, and once it is registered the next withdrawal offers the plain one,
// moved with its mark. Each is registered once, with its stored bytes.
TEST_F(Diario, EntradasDistintasEnAmbasClavesNoSePisan) {
    int n = 0;
    for (const auto& vendedor : idsVendedor()) {
        if (!vendedor.cambia()) continue;
        SCOPED_TRACE(vendedor.id);
        auto& v = almacen->valores();
        v.clear();
        bo.limpiarRegistro();
        auto suya = nuevaJornada(conVendedor(sesionPrueba(), vendedor));
        const QString nueva = suya->clavePendiente(QStringLiteral("movimientos"));
        const QString anterior = suya->clavePendienteAnterior(QStringLiteral("movimientos"));
        const QString suyaEntrada = retiroGuardado("m-" + std::to_string(++n), 5000);
        const QString previa = retiroGuardado("m-" + std::to_string(++n), 1200);
        const QString marca = QStringLiteral("1");
        v[nueva] = suyaEntrada;
        v[anterior] = previa;
        v[claveDistinta(anterior)] = marca;

        struct Paso {
            const char* descripcion;
            bool marcada;
            std::map<QString, QString> llavero;  // while the question is shown
        };
        const Paso pasos[] = {
            {"Retiro de efectivo por $ 5.000", false,
             {{nueva, suyaEntrada}, {anterior, previa}, {claveDistinta(anterior), marca}}},
            {"Retiro de efectivo por $ 1.200", true, {{nueva, previa}, {claveDistinta(nueva), marca}}},
        };
        for (const auto& paso : pasos) {
            SCOPED_TRACE(paso.descripcion);
            auto r = lanzarTarea(suya->movimiento(raiz.get(), QStringLiteral("retiro")));
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
            const QString texto = textosVisibles().join(QLatin1Char('\n'));
            EXPECT_TRUE(texto.contains(QString::fromUtf8(paso.descripcion))) << texto.toStdString();
            EXPECT_EQ(bool(modal()->acciones()->botonVolver()), paso.marcada) << "a mark beside another entry";
            EXPECT_EQ(v, paso.llavero);
            principal();
            ASSERT_TRUE(terminar(r));
            ASSERT_FALSE(r->error);
            EXPECT_TRUE(*r->valor);
        }
        EXPECT_EQ(cuerposEnviados(), (std::vector<std::string>{suyaEntrada.toStdString(), previa.toStdString()}));
        EXPECT_TRUE(v.empty()) << "nothing left under either spelling";
    }
}

// The move from the previous key, cut at every keychain operation (a crash):
// the entry is always under one of the two keys, a mark is only ever beside
// the entry it belonged to, and the next read ends the move.
TEST_F(Diario, MudanzaCortadaNoPierdeLaEntradaNiDejaMarcaAjena) {
    const QString anterior = QStringLiteral("operacion/t-1/ana@caja/movimientos");
    const QString nueva = QStringLiteral("operacion/t-1/ana%40caja/movimientos");
    const QString entrada = QStringLiteral(R"({"id":"m-1","importe":5000})");
    for (const bool marcada : {false, true}) {
        for (int k = 0; k <= 12; ++k) {
            SCOPED_TRACE(std::string(marcada ? "marcada, " : "sin marca, ") + "caída tras " + std::to_string(k));
            almacen->caerTras(-1);
            auto& v = almacen->valores();
            v.clear();
            v[anterior] = entrada;
            if (marcada) v[claveDistinta(anterior)] = QStringLiteral("1");
            v[claveDistinta(nueva)] = QStringLiteral("otra");  // another entry's, left behind
            almacen->caerTras(k);
            try {
                esperar(leerMudando(almacen, nueva, anterior));
            } catch (const ErrorES&) {
            }
            almacen->caerTras(-1);
            const auto en = [&](const QString& c) { return v.count(c) && v.at(c) == entrada; };
            EXPECT_TRUE(en(anterior) || en(nueva)) << "the entry was lost";
            const QString marcaNueva = v.count(claveDistinta(nueva)) ? v.at(claveDistinta(nueva)) : QString();
            if (en(nueva)) EXPECT_NE(marcaNueva, QStringLiteral("otra")) << "another entry's mark beside it";
            if (marcaNueva == QStringLiteral("1")) EXPECT_TRUE(en(nueva)) << "its mark before the entry";
            if (v.count(claveDistinta(anterior))) EXPECT_TRUE(en(anterior)) << "a mark without its entry";
            // The next start ends it.
            EXPECT_EQ(esperar(leerMudando(almacen, nueva, anterior)), std::optional<QString>(entrada));
            std::map<QString, QString> esperado{{nueva, entrada}};
            if (marcada) esperado[claveDistinta(nueva)] = QStringLiteral("1");
            EXPECT_EQ(v, esperado);
        }
    }
    almacen->caerTras(-1);
}

TEST_F(Diario, FormularioDeMovimientoRechazaImporteYMotivoInvalidos) {
    auto r = lanzarTarea(jornada->movimiento(raiz.get(), QStringLiteral("ingreso")));
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Ingreso de efectivo")));
    escribirEn(QStringLiteral("campo-importe"), QStringLiteral("0"));
    escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("ab"));
    principal();
    EXPECT_EQ(titulo(), QStringLiteral("Ingreso de efectivo"));
    EXPECT_EQ(campoDialogo(QStringLiteral("campo-importe"))->errorMostrado(),
              QStringLiteral("Ingresa un valor entre 1 y 999999999999."));
    EXPECT_EQ(campoDialogo(QStringLiteral("campo-motivo"))->errorMostrado(),
              QStringLiteral("El motivo debe tener entre 3 y 300 caracteres."));
    cancelar();
    ASSERT_TRUE(terminar(r));
    EXPECT_FALSE(*r->valor);
    EXPECT_TRUE(cuerposEnviados().empty());
    EXPECT_FALSE(guardado(clave()));
}

}  // namespace
