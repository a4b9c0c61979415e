// The restaurant service: what goes on the wire, the order helpers and the
// keychain entries of its at-most-once writes.
#include "entorno_restaurante.h"

using namespace quindora;
using namespace quindora::prueba;

namespace {

class ServicioRestaurante : public EntornoRestaurante {
protected:
    // The reference is empty by default, which is how the pickup case without one gets a body that
    // lacks the "referencia" field.
    Venta ventaConLineas(const QString& referencia = {}) {
        Venta v;
        v.agregar(catalogoTurno()[1], Json::array(), 0, QStringLiteral("Medialuna"));
        v.agregar(catalogoTurno()[1], Json::array(), 0, QStringLiteral("Medialuna"));
        v.agregar(catalogoTurno()[2], Json::array(), 0, QStringLiteral("Té negro"));
        v.referencia = referencia;
        return v;
    }
    // Runs `tarea`, ignoring a refusal: only the request matters here.
    template <class T>
    void correr(QCoro::Task<T>&& tarea) {
        // Made-up ids and table states may be refused, but by then the request is in the log.
        // Catching ErrorCaja alone lets other exceptions fail the test.
        try {
            esperar(std::move(tarea));
        } catch (const ErrorCaja&) {
        }
    }
};

TEST_F(ServicioRestaurante, CadaOperacionEnviaSuPeticionExacta) {
    const Venta venta = ventaConLineas(QStringLiteral("Juan"));
    const Venta sinReferencia = ventaConLineas();
    // The expected lines come from cuerpoRonda itself, so the cases check how the body is wrapped,
    // not how a line is built. The check against "[]" below keeps them from passing with no lines
    // at all.
    const std::string lineas = Json(RestaurantePOS::cuerpoRonda(venta, QStringLiteral("t-1"))["lineas"]).dump();
    const std::string lineasSin = Json(RestaurantePOS::cuerpoRonda(sinReferencia, QStringLiteral("t-1"))["lineas"]).dump();
    ASSERT_NE(lineas, "[]");
    // Path, query and body are compared as strings, so percent-encoding and the order of JSON keys
    // count as part of the request. An empty string means that part must be absent.
    struct Caso {
        const char* nombre;
        std::function<void(RestaurantePOS&)> llamar;
        std::string metodo, ruta, consulta, cuerpo;
    };
    const std::vector<Caso> casos = {
        {"plano", [&](RestaurantePOS& s) { correr(s.plano()); }, "GET", "/pos/restaurante/plano", "", ""},
        {"listado con texto", [&](RestaurantePOS& s) {
             // In the query a space becomes "+", so a real "+" must become %2B: "a b+c/ñ" gives
             // a+b%2Bc%2F%C3%B1. In a path, as in the detail case, a space becomes %20 instead.
             correr(s.listado(QStringLiteral("cuentas"), QStringLiteral("todos"), QStringLiteral("a b+c/ñ"), 0));
         }, "GET", "/pos/restaurante/atenciones", "vista=cuentas&tipo=todos&q=a+b%2Bc%2F%C3%B1&pagina=0", ""},
        {"listado vacío", [&](RestaurantePOS& s) {
             // An empty search text is still sent as "q=", not left out.
             correr(s.listado(QStringLiteral("entregados"), QStringLiteral("todos"), QString(), 3));
         }, "GET", "/pos/restaurante/atenciones", "vista=entregados&tipo=todos&q=&pagina=3", ""},
        {"detalle", [&](RestaurantePOS& s) { correr(s.detalle(QStringLiteral("a/b c?%"))); }, "GET",
         "/pos/restaurante/atenciones/a%2Fb%20c%3F%25", "", ""},
        {"abrir mesa", [&](RestaurantePOS& s) {
             // The caller gives the opening id, the table and the guests; the service adds turnoId
             // itself.
             correr(s.abrirMesa(QStringLiteral("ap-1"), QStringLiteral("m-1"), 2));
         }, "POST", "/pos/restaurante/atenciones", "", R"({"id":"ap-1","turnoId":"t-1","mesaId":"m-1","comensales":2})"},
        {"ronda", [&](RestaurantePOS& s) { correr(s.enviarRonda(QStringLiteral("a-101"), venta)); }, "POST",
         "/pos/restaurante/atenciones/a-101/comandas", "",
         R"({"id":")" + venta.id.toStdString() + R"(","lineas":)" + lineas + "}"},
        {"retiro con referencia", [&](RestaurantePOS& s) { correr(s.enviarRetiro(venta)); }, "POST",
         "/pos/restaurante/retiro", "",
         R"({"id":")" + venta.id.toStdString() + R"(","lineas":)" + lineas + R"(,"turnoId":"t-1","referencia":"Juan"})"},
        {"retiro sin referencia", [&](RestaurantePOS& s) { correr(s.enviarRetiro(sinReferencia)); }, "POST",
         "/pos/restaurante/retiro", "",
         R"({"id":")" + sinReferencia.id.toStdString() + R"(","lineas":)" + lineasSin + R"(,"turnoId":"t-1"})"},
        {"entregar línea", [&](RestaurantePOS& s) {
             // The path takes the round id and the line number from the JSON line. The slash in
             // "c/1" becomes %2F so it stays one path segment, and the state is not sent.
             correr(s.entregarLinea(Json{{"comandaId", "c/1"}, {"linea", 2}, {"estado", "listo"}}));
         }, "PUT", "/pos/restaurante/comandas/c%2F1/2/entrega", "", ""},
        {"pedir cuenta", [&](RestaurantePOS& s) { correr(s.pedirCuenta(QStringLiteral("a-101"))); }, "PUT",
         "/pos/restaurante/atenciones/a-101/precuenta", "", ""},
        {"cerrar mesa vacía", [&](RestaurantePOS& s) { correr(s.cerrarMesaVacia(QStringLiteral("a-101"))); }, "PUT",
         "/pos/restaurante/atenciones/a-101/cierre", "", ""},
        {"entregar retiro", [&](RestaurantePOS& s) { correr(s.entregarRetiro(QStringLiteral("r-14"))); }, "PUT",
         "/pos/restaurante/atenciones/r-14/entrega", "", ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // With the log cleared and a service built for each case, the size check of 1 also catches
        // a repeated or additional request.
        bo.limpiarRegistro();
        RestaurantePOS s = servicio();
        caso.llamar(s);
        const auto registro = bo.registro();
        ASSERT_EQ(registro.size(), 1u);
        EXPECT_EQ(registro[0].metodo, caso.metodo);
        EXPECT_EQ(registro[0].ruta, caso.ruta);
        EXPECT_EQ(registro[0].consulta, caso.consulta);
        EXPECT_EQ(registro[0].cuerpo, caso.cuerpo);
    }
}

TEST_F(ServicioRestaurante, RespuestasLeidas) {
    RestaurantePOS s = servicio();
    const Json plano = esperar(s.plano());
    EXPECT_EQ(plano["salones"].size(), 2u);
    const Json pagina = esperar(s.listado(QStringLiteral("retiros"), QStringLiteral("todos"), QString(), 0));
    EXPECT_EQ(pagina["total"], 3);
    EXPECT_EQ(pagina["pagina"], 0);
    const Json pedido = esperar(s.detalle(QStringLiteral("a-101")));
    EXPECT_EQ(nombrePedido(pedido), QStringLiteral("Mesa 2"));
    // The two amounts add up to 8670.
    EXPECT_EQ(consumoRestaurante(pedido), 4380 + 4290);  // the cancelled brownie is left out
    try {
        esperar(s.detalle(QStringLiteral("no-existe")));
        FAIL() << "sin error";
    } catch (const ErrorCaja& e) {
        EXPECT_EQ(e.status(), 404);
    }
}

TEST_F(ServicioRestaurante, AyudantesDePedidos) {
    struct Nombre {
        Json atencion;
        const char* esperado;
    };
    // A table name wins over the number, and a null table counts as none. Numbers and numeric text
    // read alike, so 12.0 gives "Retiro 12" and a table 4 gives "4". Markup in a name passes
    // through unchanged, so whoever displays it must treat it as plain text.
    for (const auto& c : std::vector<Nombre>{{{{"numero", 12}}, "Retiro 12"},
                                             {{{"numero", 12.0}}, "Retiro 12"},
                                             {{{"mesa", nullptr}, {"numero", "7"}}, "Retiro 7"},
                                             {{{"mesa", "4"}, {"numero", 12}}, "4"},
                                             {{{"mesa", 4}}, "4"},
                                             {{{"mesa", "Terraza <b>1</b>"}}, "Terraza <b>1</b>"}}) {
        SCOPED_TRACE(c.atencion.dump());
        EXPECT_EQ(nombrePedido(c.atencion), QString::fromUtf8(c.esperado));
    }
    struct Estado {
        Json estado;
        const char* texto;
    };
    // Unknown states, null and values that are not text give an empty string rather than an error.
    for (const auto& c : std::vector<Estado>{{"pendiente", "Recibido"},
                                             {"preparando", "En preparación"},
                                             {"listo", "Listo para entregar"},
                                             {"entregado", "Entregado"},
                                             {"anulado", "Anulado"},
                                             {"otro", ""},
                                             {nullptr, ""},
                                             {3, ""}})
        EXPECT_EQ(estadoComanda(c.estado), QString::fromUtf8(c.texto)) << c.estado.dump();

    // Five of the six lines remain, as the cancelled 5000 is dropped. Their amounts count as 1000,
    // 1500 from text, 990 with the decimals cut, and 0 for both the missing amount and "mucho":
    // 3490 in all.
    const Json atencion = {{"lineas", Json::array({Json{{"importe", 1000}, {"estado", "pendiente"}},
                                                   Json{{"importe", "1500"}, {"estado", "listo"}},
                                                   Json{{"importe", 990.9}, {"estado", "entregado"}},
                                                   Json{{"importe", 5000}, {"estado", "anulado"}},
                                                   Json{{"estado", "pendiente"}},
                                                   Json{{"importe", "mucho"}, {"estado", "pendiente"}}})}};
    EXPECT_EQ(lineasVigentes(atencion).size(), 5u);
    EXPECT_EQ(consumoRestaurante(atencion), 1000 + 1500 + 990);
    EXPECT_EQ(consumoRestaurante(Json{{"id", "x"}}), 0);
    EXPECT_EQ(sumaRestaurante({}, "importe"), 0);
    // Each amount loses its decimals towards zero before it is added: 1500 - 200 = 1300. Rounding
    // down, or cutting the decimals after the sum, would give 1299.
    EXPECT_EQ(sumaRestaurante({Json{{"consumo", "1500"}}, Json{{"consumo", -200.7}}}, "consumo"), 1300);
}

TEST_F(ServicioRestaurante, ClavesDelLlaveroNoSeConfunden) {
    EXPECT_EQ(claveApertura(QStringLiteral("t-1"), QStringLiteral("m-1")), QStringLiteral("restaurante/t-1/mesa/m-1/apertura"));
    EXPECT_EQ(claveRonda(QStringLiteral("t-1"), QStringLiteral("v-ana"), QStringLiteral("a-1")),
              QStringLiteral("restaurante/t-1/v-ana/a-1/ronda"));
    EXPECT_EQ(claveAbono(QStringLiteral("a-1")), QStringLiteral("restaurante/a-1/abono"));
    // Ids with separators stay inside their own part.
    EXPECT_NE(claveApertura(QStringLiteral("t"), QStringLiteral("1/mesa/m")),
              claveApertura(QStringLiteral("t/mesa/1"), QStringLiteral("m")));
    // Joined without escaping, both would read restaurante/t/v/a/b/ronda, and one seller's round
    // could overwrite another's.
    EXPECT_NE(claveRonda(QStringLiteral("t"), QStringLiteral("v/a"), QStringLiteral("b")),
              claveRonda(QStringLiteral("t"), QStringLiteral("v"), QStringLiteral("a/b")));
    // The percent sign needs escaping too. If just the slash were escaped, "a/" would turn into
    // "a%2F" and meet the id that is already written that way.
    EXPECT_NE(claveAbono(QStringLiteral("a%2F")), claveAbono(QStringLiteral("a/")));
    EXPECT_FALSE(claveAbono(QStringLiteral("../x")).contains(QStringLiteral("/../")));
}

// What each outcome of a send leaves in the keychain, for each kind of record.
TEST_F(ServicioRestaurante, ConservarOBorrarPorTipoDeRechazo) {
    // Nada: the record is gone. Igual: it is kept with the value that was sent, ready for the same
    // retry. Editable: it is kept, but with "enviando" false, so it no longer counts as a send
    // awaiting confirmation.
    enum class Queda { Nada, Igual, Editable };
    struct Salida {
        const char* nombre;
        // Returns the exception to throw from the send; a null pointer makes the send succeed.
        std::function<std::exception_ptr()> fallo;  // none: success
        bool registra = false;  // a 2xx that cannot be read: the write is taken
    };
    auto caja = [](const char* codigo, int status) {
        return [=] { return std::make_exception_ptr(ErrorCaja(codigo, status)); };
    };
    // The order matters: entry i is matched by position with esperado[i] of each record below. A
    // new outcome needs a new value at the same place in all three lists, as the loop indexes them
    // without a size check.
    const std::vector<Salida> salidas = {
        {"éxito", [] { return std::exception_ptr(); }},
        {"sin conexión", [] { return std::make_exception_ptr(ErrorES("reset")); }},
        {"tiempo", [] { return std::make_exception_ptr(ErrorTiempo("lento")); }},
        {"500", caja("interno", 500)},
        {"401", caja("sesion_requerida", 401)},
        {"429", caja("demasiadas", 429)},
        {"operacion_distinta", caja("operacion_distinta", 409)},
        {"422", caja("datos_invalidos", 422)},
        {"mesa_ocupada", caja("mesa_ocupada", 409)},
        {"2xx que no es objeto",
         [] { return std::make_exception_ptr(RespuestaNoObjeto("La respuesta no es un objeto")); }, true},
        {"2xx sin JSON", caja("respuesta_invalida", 201), true},
        // Not an answer: a type error before anything was sent confirms nothing.
        {"error de tipo propio", [] { return std::make_exception_ptr(ErrorTipo("Línea inválida")); }},
    };
    struct Registro {
        const char* nombre;
        std::function<AsientoDiario()> crear;
        // by outcome, in the order above
        std::vector<Queda> esperado;
    };
    const Json borrador = {{"id", "v-1"}, {"lineas", Json::array()}};
    // The five outcomes from the lost connection to 429 leave the write unsettled, so all three
    // records stay as sent. A plain refusal (422, mesa_ocupada) erases an opening or a payment but
    // returns the round for editing, since it holds the lines the user typed. For
    // operacion_distinta the opening is erased, while the round and the payment stay unchanged.
    const std::vector<Registro> registros = {
        {"apertura", [] { return registroApertura(QStringLiteral("t-1"), QStringLiteral("m-1"), Json{{"id", "ap"}, {"comensales", 2}}); },
         {Queda::Nada, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Nada, Queda::Nada, Queda::Nada, Queda::Nada, Queda::Nada, Queda::Igual}},
        {"ronda", [&] { return registroRonda(QStringLiteral("t-1"), QStringLiteral("v-ana"), QStringLiteral("a-1"), borrador); },
         {Queda::Nada, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Editable, Queda::Editable, Queda::Nada, Queda::Nada, Queda::Igual}},
        {"abono", [] { return registroAbono(QStringLiteral("a-1"), Json{{"id", "ab"}, {"consumo", 1000}}); },
         {Queda::Nada, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Nada, Queda::Nada, Queda::Nada, Queda::Nada, Queda::Igual}},
    };
    for (const auto& reg : registros) {
        for (std::size_t i = 0; i < salidas.size(); ++i) {
            SCOPED_TRACE(std::string(reg.nombre) + " / " + salidas[i].nombre);
            // Records and marks of the previous outcome must go, or a leftover entry could pass
            // for one kept by this send.
            almacen->valores().clear();
            AsientoDiario r = reg.crear();
            // What the store held at the moment of sending. It stays empty if the record was not
            // there yet, and the ASSERT_TRUE below then fails.
            std::optional<QString> durante;
            auto fallo = salidas[i].fallo;
            // Stands in for the request. It captures the locals by reference, so they must live
            // until the send has finished; esperar() waits for that inside this iteration.
            auto envio = [&, fallo]() -> QCoro::Task<Json> {
                // Written before the request leaves.
                const auto it = almacen->valores().find(r.clave);
                if (it != almacen->valores().end()) durante = it->second;
                // Thrown inside the coroutine, the failure reaches enviarAsiento through the
                // awaited task, as that of a real request would.
                if (auto f = fallo()) std::rethrow_exception(f);
                co_return Json{{"id", "nuevo"}};
            };
            bool fallo_ = false;
            bool ilegible = false;
            try {
                r.enviar = envio;
                ilegible = esperar(enviarAsiento(almacen, r)).ilegible();
            } catch (...) {
                // The outcomes throw unrelated types (ErrorCaja, ErrorES, ErrorTiempo, ErrorTipo),
                // so everything is caught and the type is not checked.
                fallo_ = true;
            }
            // Failures pass on to the caller, except a 2xx that cannot be read: the write was
            // taken, so the send returns normally and reports it through ilegible().
            EXPECT_EQ(fallo_, bool(salidas[i].fallo()) && !salidas[i].registra);
            EXPECT_EQ(ilegible, salidas[i].registra);
            ASSERT_TRUE(durante);
            // The stored value must be the full record, as after a restart it is what a retry has
            // to work from.
            EXPECT_EQ(Json::parse(durante->toStdString()), r.valor);
            const auto it = almacen->valores().find(r.clave);
            switch (reg.esperado[i]) {
            case Queda::Nada:
                EXPECT_TRUE(it == almacen->valores().end());
                break;
            case Queda::Igual:
                ASSERT_TRUE(it != almacen->valores().end());
                EXPECT_EQ(Json::parse(it->second.toStdString()), r.valor);
                break;
            case Queda::Editable:
                ASSERT_TRUE(it != almacen->valores().end());
                EXPECT_EQ(Json::parse(it->second.toStdString())["enviando"], false);
                break;
            }
            // The mark is a separate entry under claveDistinta(). It is left just for
            // operacion_distinta, and not when the record has distintaBorra set, because then no
            // record remains to be explained.
            const bool marcada = almacen->valores().count(claveDistinta(r.clave)) > 0;
            EXPECT_EQ(marcada, std::string(salidas[i].nombre) == "operacion_distinta" && !r.distintaBorra);
        }
    }
}

// Follows a payment from a successful save, through a refusal of its id with other content, to the
// moment the user discards it.
TEST_F(ServicioRestaurante, AbonoRechazadoComoDistintoSeConservaYSePuedeDescartar) {
    RestaurantePOS s = servicio();
    const Json abono = {{"id", "ab-1"}, {"turnoId", "t-1"}, {"formaPagoId", "efectivo"}, {"consumo", 3000},
                        {"propina", 0}, {"propinaCuenta", 0}};
    esperar(s.guardarAbono(QStringLiteral("a-101"), abono));
    EXPECT_FALSE(almacen->valores().count(claveAbono(QStringLiteral("a-101"))));
    // The same id with other content: the back office holds another payment.
    Json otro = abono;
    // The id stays "ab-1" but the amount goes from 3000 to 2000, so this cannot be taken as a
    // repeat of the first send.
    otro["consumo"] = 2000;
    try {
        esperar(s.guardarAbono(QStringLiteral("a-101"), otro));
        FAIL() << "sin error";
    } catch (const ErrorCaja& e) {
        EXPECT_EQ(e.error(), "operacion_distinta");
    }
    const QString clave = claveAbono(QStringLiteral("a-101"));
    // The refused payment stays in the store with a reason beside it, which lets a screen tell it
    // from one that merely awaits a retry.
    ASSERT_TRUE(almacen->valores().count(clave));
    EXPECT_TRUE(esperar(motivoAsiento(almacen, clave)));
    // Discarding removes the record and its reason together; a reason left behind would still be
    // reported for this key.
    esperar(descartarAsiento(almacen, clave));
    EXPECT_FALSE(almacen->valores().count(clave));
    EXPECT_FALSE(esperar(motivoAsiento(almacen, clave)));
    // The back office still holds just the first payment: the refused one was not added, and
    // discarding the local record did not remove the accepted one.
    EXPECT_EQ(restauranteBo->atencion("a-101")->at("abonos").size(), 1u);
}

}  // namespace
