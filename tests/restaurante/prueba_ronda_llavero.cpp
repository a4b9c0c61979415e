// A round at most once, end to end: the restaurant screen over the system
// keychain (a Secret Service of its own) and the test back office over TLS.
// The answer to the send is lost, the screen is rebuilt as after a restart,
// the retry sends the same round and the back office holds it once.
#include "entorno_detalle.h"

#include "nucleo/valores.h"

using namespace quindora;
using namespace quindora::prueba;

namespace {

class RondaLlavero : public EntornoDetalle {
protected:
    void SetUp() override {
        ASSERT_FALSE(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) << "las pruebas corren dentro de scripts/probar";
        EntornoDetalle::SetUp();
        llavero = std::make_shared<AlmacenLlavero>(QStringLiteral("Quindora Caja prueba ") + nuevoId());
        apiLlavero = std::make_unique<ApiCaja>(
            opcionesPrueba(bo, reloj, llavero, [](ObtenerCatalogo, FalloCatalogo) -> std::unique_ptr<ServicioCatalogo> {
                return std::make_unique<CatalogoApagado>();
            }));
        apiLlavero->setOperador(QStringLiteral("v-ana"));
    }
    void TearDown() override {
        delete restaurante.data();
        girar();
        for (const auto& k : claves) esperar(llavero->borrar(k));
        apiLlavero.reset();
        EntornoDetalle::TearDown();
    }
    // The restaurant screen afresh (a restart), over the system keychain.
    void reiniciar() {
        abrirRestaurante(vistaSalon);
        r().servicio() = RestaurantePOS(apiLlavero.get(), sesionRestaurante());
    }
    std::optional<Json> guardado(const QString& clave) {
        const auto texto = esperar(llavero->leer(clave));
        if (!texto) return std::nullopt;
        return Json::parse(texto->toStdString());
    }

    std::shared_ptr<AlmacenLlavero> llavero;
    std::unique_ptr<ApiCaja> apiLlavero;
    std::vector<QString> claves;
};

TEST_F(RondaLlavero, RespuestaPerdidaSeReintentaConLaMismaRondaTrasReiniciar) {
    reiniciar();
    // Open a table.
    mesaLlamada(QStringLiteral("Mesa 1"))->click();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Abrir Mesa 1")));
    escribirEn(QStringLiteral("campo-comensales"), QStringLiteral("2"));
    principal();
    ASSERT_EQ(codigo(terminarAccion()), "");
    ASSERT_TRUE(esperarDetalle());
    ASSERT_TRUE(r().seleccion());
    const QString id = *r().seleccion();
    const QString clave = r().claveBorrador(id);
    claves = {clave, claveDistinta(clave)};
    EXPECT_EQ(clave, QStringLiteral("restaurante/t-1/v-ana/") + id + QStringLiteral("/ronda"));

    // The same product twice: one line of two, kept in the keychain.
    agregar(QStringLiteral("Medialuna"));
    agregar(QStringLiteral("Medialuna"));
    ASSERT_EQ(lineasRonda().size(), 1);
    EXPECT_TRUE(lineasRonda()[0].startsWith(QStringLiteral("2 × ")));
    const auto antes = guardado(clave);
    ASSERT_TRUE(antes);
    EXPECT_EQ((*antes)["enviando"], false);
    const QString ronda = r().borrador()->id;

    // Sent, the answer lost.
    const std::string ruta = "/pos/restaurante/atenciones/" + id.toStdString() + "/comandas";
    bo.fallar("POST", ruta, Respuesta::corte(), 8);
    EXPECT_NE(codigo(pulsar(QStringLiteral("Enviar a cocina"))), "");
    bo.quitarFallos();
    const auto enviados = bo.registro("POST", ruta);
    ASSERT_GE(enviados.size(), 1u);
    auto comprobarPorConfirmar = [&] {
        EXPECT_TRUE(r().enviando());
        EXPECT_EQ(textoDe("titulo-ronda"), QStringLiteral("Comanda por confirmar"));
        // The lost send may have reached the back office: "Pedir cuenta" then
        // shows, held back while the round waits.
        ASSERT_FALSE(botones().isEmpty());
        EXPECT_EQ(botones().last(), QStringLiteral("Reintentar envío"));
        EXPECT_FALSE(botones().contains(QStringLiteral("Pedir cuenta")));
        EXPECT_FALSE(boton(QStringLiteral("Agregar productos"))->isEnabled());
        ASSERT_TRUE(quitar(0));
        EXPECT_FALSE(quitar(0)->isEnabled());
        ASSERT_TRUE(r().borrador());
        EXPECT_EQ(r().borrador()->id, ronda);
    };
    comprobarPorConfirmar();
    const auto marcado = guardado(clave);
    ASSERT_TRUE(marcado);
    EXPECT_EQ((*marcado)["enviando"], true);
    EXPECT_EQ((*marcado)["id"], ronda.toStdString());

    // Rebuilt as after a restart: the same state, read back from the keychain.
    reiniciar();
    seleccionar(id.toUtf8().constData());
    comprobarPorConfirmar();

    // The retry sends the same id and body; the back office holds one round.
    EXPECT_EQ(codigo(pulsar(QStringLiteral("Reintentar envío"))), "");
    ASSERT_TRUE(esperarDetalle());
    const auto todos = bo.registro("POST", ruta);
    ASSERT_EQ(todos.size(), enviados.size() + 1);
    EXPECT_EQ(todos.back().cuerpo, enviados.front().cuerpo);
    EXPECT_EQ(Json::parse(todos.back().cuerpo)["id"], ronda.toStdString());
    const Json pedido = *restauranteBo->atencion(id.toStdString());
    ASSERT_EQ(pedido["lineas"].size(), 1u);
    EXPECT_EQ(pedido["lineas"][0]["cantidad"], 2.0);
    EXPECT_FALSE(guardado(clave));
    // A new empty round starts.
    ASSERT_TRUE(r().borrador());
    EXPECT_NE(r().borrador()->id, ronda);
    EXPECT_TRUE(r().borrador()->lineas.empty());
    EXPECT_FALSE(r().enviando());
    EXPECT_EQ(textoDe("titulo-ronda"), QStringLiteral("Por enviar"));
    EXPECT_EQ(botones(), QStringList({"Pedir cuenta", "Enviar a cocina (inactivo)"}));
}

}  // namespace
