// The printer screen's controller, driven without its view: the link check,
// the funnel, the back-office calls through the test back office and what an
// expired authorisation leaves behind. The agent is an in-process stand-in.
#include "apoyo_impresoras.h"
#include "nucleo/errores.h"

#include <QUrl>
#include <gtest/gtest.h>

using namespace quindora;
using namespace quindora::prueba;

namespace {

// 64 lowercase hexadecimal digits, the exact length a code must have. Further down it also serves
// as a token that was not issued and as a one-off invitation.
const std::string hex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Checks the link parser against a table in which an empty `codigo` means the link must be
// refused. Scheme and host match in any case, the code keeps the case it came in, and a query or
// fragment is ignored. The path must be exactly one segment of 64 hexadecimal digits, so even a
// trailing slash is refused.
TEST(EnlaceAutorizacion, Validacion) {
    const std::string mayus = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    struct Caso {
        std::string enlace;
        std::optional<std::string> codigo;
    };
    const Caso casos[] = {
        {"quindoracaja://administrar/" + hex64, hex64},
        {"QuindoraCaja://ADMINISTRAR/" + mayus, mayus},
        {"quindoracaja://administrar/" + hex64 + "?origen=erp#x", hex64},
        {"quindoracaja://administrar/" + hex64.substr(1), std::nullopt},           // 63 digits
        {"quindoracaja://administrar/" + hex64 + "0", std::nullopt},               // 65
        {"quindoracaja://administrar/" + hex64 + "/" + hex64, std::nullopt},       // two segments
        {"quindoracaja://administrar/x/" + hex64, std::nullopt},
        {"quindoracaja://administrar/" + hex64 + "/", std::nullopt},
        {"https://administrar/" + hex64, std::nullopt},                           // another scheme
        {"quindoracaja://vincular/" + hex64, std::nullopt},                       // another host
        {"quindoracaja://administrar/" + hex64.substr(1) + "g", std::nullopt},
        {"quindoracaja:administrar/" + hex64, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.enlace);
        // Both outcomes are checked in both directions: a bad link that parses stops at the ASSERT
        // before the empty optional is read, and a good link that throws fails in the handler.
        // Each refusal must carry the same fixed text.
        try {
            const QString codigo = codigoAutorizacion(QString::fromStdString(c.enlace));
            ASSERT_TRUE(c.codigo.has_value()) << "aceptado";
            EXPECT_EQ(codigo.toStdString(), *c.codigo);
        } catch (const ErrorFormato& e) {
            EXPECT_FALSE(c.codigo.has_value()) << "rechazado";
            EXPECT_EQ(e.mensaje(), QString::fromUtf8(textoEnlaceInvalido));
        }
    }
    // The token the controller invents for itself has the shape of a code, in lowercase, and two
    // calls must not give the same one.
    const QString token = nuevoAdministrador();
    EXPECT_EQ(token.size(), 64);
    EXPECT_EQ(token, token.toLower());
    EXPECT_NE(token, nuevoAdministrador());
}

// Holds a controller wired to the in-process agent, the test back office and dialogs that answer
// by themselves. `c` is declared last so that it is destroyed first: its callbacks and its API
// pointer refer to the members above it.
class Controlador : public ::testing::Test {
protected:
    void SetUp() override {
        // Reads `locales` at the time of each call, so a test changes what the agent lists by
        // assigning the member.
        doble->respuestas["listar"] = [this](const Json&) { return locales; };
        c = std::make_unique<ControladorImpresoras>(env.api.get(), punto, doble->servicio(doble));
        // Hands the link over once and leaves `pendiente` empty, so every further authorisation
        // needs the link set again.
        c->enlaceAnfitrion = [this] { return std::exchange(pendiente, std::nullopt); };
        c->dialogos.configuracion = [this](bool nueva, QStringList lista, QString sel)
            -> QCoro::Task<std::optional<ConfiguracionImpresora>> {
            dialogosAbiertos.push_back(nueva ? "agregar" : "cambiar");
            (void)lista;
            (void)sel;
            // The lambda is not a coroutine itself; it passes the current `configuracion` by value
            // to one. A test can therefore change the answer, or empty it to cancel, between two
            // actions.
            return listo(configuracion);
        };
        c->dialogos.retiro = [this](QString nombre) -> QCoro::Task<bool> {
            dialogosAbiertos.push_back("retirar " + nombre.toStdString());
            return listoBool(true);
        };
    }

    // Takes its value as a parameter, which lives in the coroutine's own frame, so the task
    // depends on no lambda capture that might be gone when it is awaited.
    static QCoro::Task<std::optional<ConfiguracionImpresora>> listo(std::optional<ConfiguracionImpresora> v) {
        co_return v;
    }
    static QCoro::Task<bool> listoBool(bool v) { co_return v; }

    // Brings the controller to the state most tests start from: local queues listed, then an
    // authorisation in force and the branch loaded. It may be called again in the same test, since
    // it renews the link. A failed ASSERT here leaves only this helper; the calling test goes on.
    void autorizado() {
        correr(*c, [](ControladorImpresoras& x) { return x.listar(); });
        pendiente = QString::fromUtf8(GestionImpresion::enlaceDemo);
        correr(*c, [](ControladorImpresoras& x) { return x.autorizar(); });
        ASSERT_TRUE(c->administrador()) << c->mensaje().toStdString();
        ASSERT_TRUE(c->cargada());
    }

    EntornoGestion env;
    std::shared_ptr<AgenteDoble> doble = std::make_shared<AgenteDoble>();
    Json locales = Json::array({"Caja_Mostrador", "Cocina"});
    // Matched by name against the points of the branch: this one is expected to select "p-caja-2".
    // The controller receives it when it is built, so changing it later needs a new controller.
    std::optional<QString> punto = QStringLiteral("Caja 2 · Providencia");
    std::optional<QString> pendiente;
    // The spaces around the name are there for the trimming check: the back office must receive
    // "Barra".
    std::optional<ConfiguracionImpresora> configuracion = ConfiguracionImpresora{QStringLiteral("  Barra  "),
                                                                                  QStringLiteral("Cocina")};
    std::vector<std::string> dialogosAbiertos;
    std::unique_ptr<ControladorImpresoras> c;
};

// The host's link is used at once, without a dialog: "abrir" carries the
// code and a fresh token (no bearer the first time), then the branch loads
// with the session's point selected.
TEST_F(Controlador, AutorizaConElEnlaceDelAnfitrion) {
    bool dialogo = false;
    // Would cancel if it were asked; its real purpose is to record that it was opened at all.
    c->dialogos.enlace = [&]() -> QCoro::Task<std::optional<QString>> {
        dialogo = true;
        return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
    };
    autorizado();
    EXPECT_FALSE(dialogo);
    const auto abrir = env.bo.registro("POST", "/pos/impresion/gestion/abrir");
    ASSERT_EQ(abrir.size(), 1u);
    // There is no earlier token to present on the first authorisation.
    EXPECT_FALSE(abrir[0].tieneCabecera("authorization"));
    const Json cuerpo = abrir[0].json();
    EXPECT_EQ(cuerpo["invitacion"], GestionImpresion::invitacionDemo);
    EXPECT_EQ(cuerpo["administrador"], c->administrador()->toStdString());
    // The parsed checks above say nothing about order or extra fields; comparing the raw text
    // fixes both.
    EXPECT_EQ(abrir[0].cuerpo, std::string(R"({"invitacion":")") + GestionImpresion::invitacionDemo +
                                   R"(","administrador":")" + c->administrador()->toStdString() + "\"}");
    // Opening is the one request left out. Everything else the back office recorded must carry the
    // new token, so one call that forgot it would show up here with its path.
    for (const auto& p : env.bo.registro())
        if (p.ruta != "/pos/impresion/gestion/abrir")
            EXPECT_EQ(p.cabecera("authorization"), "Bearer " + c->administrador()->toStdString()) << p.ruta;
    EXPECT_EQ(c->sucursal(), QStringLiteral("Providencia"));
    EXPECT_EQ(c->puntoId(), QStringLiteral("p-caja-2"));
    // The order matters: the branch has to arrive first, because the point's id taken from it goes
    // into the two requests after it.
    EXPECT_EQ(env.peticiones(), (std::vector<std::string>{"POST abrir", "GET sucursal", "GET puntos/p-caja-2/impresoras",
                                                          "GET puntos/p-caja-2/impresiones"}));

    // A second authorisation sends the token in force; the new one replaces it.
    const QString anterior = *c->administrador();
    // The host's link was used up by the first authorisation, so it is set again.
    pendiente = QString::fromUtf8(GestionImpresion::enlaceDemo);
    correr(*c, [](ControladorImpresoras& x) { return x.autorizar(); });
    const auto segunda = env.bo.registro("POST", "/pos/impresion/gestion/abrir");
    ASSERT_EQ(segunda.size(), 2u);
    EXPECT_EQ(segunda[1].cabecera("authorization"), "Bearer " + anterior.toStdString());
    EXPECT_NE(c->administrador(), anterior);
}

// Covers the ways a link can come out of the paste dialog: cancelled, wrong, or left empty. Each
// case queues exactly one reply, because the dialog takes the front of `pegados` without checking
// that there is one.
TEST_F(Controlador, EnlacePegado) {
    std::vector<std::optional<QString>> pegados;
    c->dialogos.enlace = [&]() -> QCoro::Task<std::optional<QString>> {
        auto v = pegados.front();
        pegados.erase(pegados.begin());
        return [](std::optional<QString> v) -> QCoro::Task<std::optional<QString>> { co_return v; }(v);
    };
    // Built again without a session point. The callbacks set in SetUp and just above belonged to
    // the previous controller, so the dialog is assigned once more, and the host has no link to
    // offer until the last case.
    c = std::make_unique<ControladorImpresoras>(env.api.get(), std::nullopt, doble->servicio(doble));
    c->dialogos.enlace = [&]() -> QCoro::Task<std::optional<QString>> {
        auto v = pegados.front();
        pegados.erase(pegados.begin());
        return [](std::optional<QString> v) -> QCoro::Task<std::optional<QString>> { co_return v; }(v);
    };
    // Cancelled: nothing at all.
    pegados = {std::nullopt};
    correr(*c, [](ControladorImpresoras& x) { return x.autorizar(); });
    EXPECT_TRUE(env.peticiones().empty());
    EXPECT_TRUE(c->mensaje().isEmpty());
    // Another scheme: refused before any call.
    pegados = {QStringLiteral("https://administrar/") + QString::fromStdString(hex64)};
    correr(*c, [](ControladorImpresoras& x) { return x.autorizar(); });
    EXPECT_EQ(c->mensaje(), QString::fromUtf8(textoEnlaceInvalido));
    EXPECT_TRUE(env.peticiones().empty());
    // Empty: the host is asked again (the link arrived meanwhile).
    pegados = {QString()};
    int preguntas = 0;
    c->enlaceAnfitrion = [&]() -> std::optional<QString> {
        // The first question comes before the dialog and finds nothing; the dialog then returns an
        // empty text, and the second question gets the link. That link is put in upper case whole
        // and then given a mixed-case scheme, so this also checks that such a link is accepted all
        // the way to the back office.
        return ++preguntas == 2 ? std::optional<QString>(QString::fromUtf8(GestionImpresion::enlaceDemo).toUpper().replace("QUINDORACAJA", "QuindoraCaja"))
                                : std::nullopt;
    };
    correr(*c, [](ControladorImpresoras& x) { return x.autorizar(); });
    EXPECT_EQ(preguntas, 2);
    EXPECT_TRUE(c->administrador()) << c->mensaje().toStdString();
    // No session point: the first point of the branch.
    EXPECT_EQ(c->puntoId(), QStringLiteral("p-caja-1"));
}

TEST_F(Controlador, ListarYProbar) {
    // Follows the selection from one listing to the next: with none the first queue is taken, a
    // queue still listed is kept, one that has gone gives way to the first of the new list, and an
    // empty list leaves no selection.
    correr(*c, [](ControladorImpresoras& x) { return x.listar(); });
    EXPECT_EQ(c->impresorasLocales(), (QStringList{"Caja_Mostrador", "Cocina"}));
    EXPECT_EQ(c->seleccionada(), QStringLiteral("Caja_Mostrador"));
    c->setSeleccionada(QStringLiteral("Cocina"));
    correr(*c, [](ControladorImpresoras& x) { return x.listar(); });
    EXPECT_EQ(c->seleccionada(), QStringLiteral("Cocina"));  // still listed: kept
    locales = Json::array({"Otra_Cola"});
    correr(*c, [](ControladorImpresoras& x) { return x.listar(); });
    EXPECT_EQ(c->seleccionada(), QStringLiteral("Otra_Cola"));
    // The queue is sent as listed, underscores and all.
    correr(*c, [](ControladorImpresoras& x) { return x.probar(); });
    // Compared as text, so the field order is checked along with the queue name.
    EXPECT_EQ(doble->ordenes.back().dump(), R"({"accion":"prueba","impresora":"Otra_Cola"})");
    EXPECT_EQ(c->mensaje(), QStringLiteral("Hoja de prueba enviada a Otra_Cola."));
    locales = Json::array();
    correr(*c, [](ControladorImpresoras& x) { return x.listar(); });
    EXPECT_FALSE(c->seleccionada());
    // Without a local printer "Agregar impresora" fails before any dialog.
    correr(*c, [](ControladorImpresoras& x) { return x.configurar(std::nullopt); });
    EXPECT_EQ(c->mensaje(), QString::fromUtf8(textoSinImpresoraLocal));
    EXPECT_TRUE(dialogosAbiertos.empty());
    // An answer that is not a list of texts is a failure, the list stays.
    locales = Json::array({"A", 3});
    // One number among the texts spoils the whole answer; "A" is not taken on its own.
    correr(*c, [](ControladorImpresoras& x) { return x.listar(); });
    EXPECT_FALSE(c->mensaje().isEmpty());
}

// While an action runs, another is dropped; the flag falls in every case.
TEST_F(Controlador, ElEmbudoDescartaUnaSegundaAccion) {
    // Keeps the agent's answer waiting at its timer, so the first action is still running when the
    // second one is tried.
    doble->retener = true;
    bool terminada = false;
    auto lanzar = [&]() -> QCoro::Task<> {
        co_await c->operar([this]() { return c->listar(); });
        terminada = true;
    };
    // A QCoro task starts running when it is called, so by the next line the command has already
    // reached the agent. The task suspends there, and `lanzar` and `terminada` must outlive it,
    // which the wait further down ensures.
    auto primera = lanzar();
    ASSERT_TRUE(c->operando());
    ASSERT_EQ(doble->enCurso, 1);
    bool corrio = false;
    // This wait ends although the first action is still held: a dropped action finishes at once,
    // without its callback being called. If it were queued instead, the test would hang here,
    // since the agent is released only afterwards.
    esperar(c->operar([&]() -> QCoro::Task<> {
        corrio = true;
        return c->probar();
    }));
    EXPECT_FALSE(corrio);
    EXPECT_TRUE(c->operando());
    doble->soltar();
    ASSERT_TRUE(procesarHasta([&] { return terminada; }));
    EXPECT_FALSE(c->operando());
    // "prueba" is absent, which shows that the second action did not run later either.
    EXPECT_EQ(doble->acciones(), (std::vector<std::string>{"listar"}));
    // A failure also ends the operation.
    doble->retener = false;
    // The double throws in place of an answer. The exception must end inside the funnel, which
    // shows its text and frees the controller for the next action.
    doble->respuestas["listar"] = [](const Json&) -> Json { throw ErrorFormato("Falta accion"); };
    correr(*c, [](ControladorImpresoras& x) { return x.listar(); });
    EXPECT_FALSE(c->operando());
    EXPECT_EQ(c->mensaje(), QStringLiteral("Falta accion"));
}

// An expired (or missing) authorisation on any administration route forgets
// it and clears the section; the branch name stays in the title.
TEST_F(Controlador, AutorizacionVencidaEnCualquierRuta) {
    using Accion = std::function<QCoro::Task<>(ControladorImpresoras&)>;
    // Just enough of a printer to build the requests; the id is what goes into the path.
    const ImpresoraSucursal mostrador = Json{{"id", "i-mostrador"}, {"nombre", "Mostrador"}};
    // Each entry reaches the back office by a different action. Adding and retiring ask the user
    // first, and the doubles from SetUp accept, so their requests do get sent.
    const std::pair<const char*, Accion> casos[] = {
        {"actualizar", [](ControladorImpresoras& x) { return x.actualizar(); }},
        {"cambiarPunto", [](ControladorImpresoras& x) { return x.cambiarPunto(QStringLiteral("p-caja-1")); }},
        {"asignar (PUT)", [mostrador](ControladorImpresoras& x) { return x.gestionar(QStringLiteral("asignar"), mostrador); }},
        {"retirar (DELETE)", [mostrador](ControladorImpresoras& x) { return x.gestionar(QStringLiteral("retirar"), mostrador); }},
        {"agregar (POST)", [](ControladorImpresoras& x) { return x.configurar(std::nullopt); }},
        {"trasladar", [mostrador](ControladorImpresoras& x) { return x.configurar(mostrador); }},
        {"resolver", [](ControladorImpresoras& x) { return x.resolver(Json{{"id", "r-1042"}}, true); }},
    };
    for (const auto& [nombre, accion] : casos) {
        SCOPED_TRACE(nombre);
        // The previous pass left the controller without an authorisation, so each case obtains a
        // new one.
        autorizado();
        // The tokens lapse on the back office's side alone. The controller still holds its own and
        // learns of it from the refusal.
        env.gestion.vencerTokens();
        correr(*c, accion);
        EXPECT_EQ(c->mensaje(), QString::fromUtf8(textoAutorizacionVencida));
        EXPECT_FALSE(c->administrador());
        EXPECT_FALSE(c->puntoId());
        EXPECT_TRUE(c->puntos().empty());
        EXPECT_TRUE(c->impresoras().empty());
        EXPECT_TRUE(c->impresiones().empty());
        EXPECT_FALSE(c->cargada());
        // The one thing kept from the loaded branch.
        EXPECT_EQ(c->sucursal(), QStringLiteral("Providencia"));
        EXPECT_FALSE(c->operando());
    }
    // "gestor_requerido" as well; any other refusal only shows its text.
    autorizado();
    // An injected failure serves one request: the autorizado() that follows loads this same route
    // and must succeed.
    env.bo.fallar("GET", "/pos/impresion/gestion/puntos/p-caja-2/impresiones", Respuesta::error(403, "gestor_requerido"));
    correr(*c, [](ControladorImpresoras& x) { return x.actualizar(); });
    EXPECT_EQ(c->mensaje(), QString::fromUtf8(textoAutorizacionVencida));
    EXPECT_FALSE(c->administrador());
    autorizado();
    // A 401 that keeps the authorisation, against the 403 above that dropped it: what decides is
    // the error code in the answer, not the HTTP status.
    env.bo.fallar("GET", "/pos/impresion/gestion/puntos/p-caja-2/impresiones", Respuesta::error(401, "sesion_requerida"));
    correr(*c, [](ControladorImpresoras& x) { return x.actualizar(); });
    EXPECT_EQ(c->mensaje(), QStringLiteral("Ingresa nuevamente con tu PIN."));
    EXPECT_TRUE(c->administrador());
    EXPECT_TRUE(c->cargada());
}

// The two lists of a point are replaced together or not at all.
TEST_F(Controlador, ActualizarReemplazaAmbasListasOSinCambios) {
    punto = QStringLiteral("Caja 1 · Providencia");
    // Replaces the controller from SetUp, which was built with the other point. This one has two
    // printers and one print to show, so a partial update can be seen. Only the host's link is
    // wired again, as no dialog opens here.
    c = std::make_unique<ControladorImpresoras>(env.api.get(), punto, doble->servicio(doble));
    c->enlaceAnfitrion = [this] { return std::exchange(pendiente, std::nullopt); };
    autorizado();
    ASSERT_EQ(c->impresoras().size(), 2u);
    ASSERT_EQ(c->impresiones().size(), 1u);
    // From now on the back office would answer with one printer and no prints, while the screen
    // still shows two and one.
    env.gestion.fijarImpresoras(Json::array({Json{{"id", "i-x"}, {"nombre", "Nueva"}}}));
    env.gestion.fijarImpresiones("p-caja-1", Json::array());
    const std::string rutaImpresiones = "/pos/impresion/gestion/puntos/p-caja-1/impresiones";
    // Three ways for the second list to fail: an error status, an object where a list belongs, and
    // a list whose items are not objects. The printers' request before it succeeds with the one
    // new printer, so a controller that stored it straight away would show 1 and not 2.
    for (Respuesta fallo : {Respuesta::error(500, "interno"), Respuesta::json(200, Json{{"no", "lista"}}),
                            Respuesta::json(200, Json::array({1, 2}))}) {
        env.bo.fallar("GET", rutaImpresiones, fallo);
        correr(*c, [](ControladorImpresoras& x) { return x.actualizar(); });
        EXPECT_FALSE(c->mensaje().isEmpty());
        EXPECT_EQ(c->impresoras().size(), 2u);
        EXPECT_EQ(c->impresiones().size(), 1u);
    }
    // With no failure injected, both lists change in the same action.
    correr(*c, [](ControladorImpresoras& x) { return x.actualizar(); });
    EXPECT_TRUE(c->mensaje().isEmpty());
    EXPECT_EQ(c->impresoras().size(), 1u);
    EXPECT_TRUE(c->impresiones().empty());
}

// Ids from the back office travel as one percent-encoded path segment.
TEST_F(Controlador, IdsCodificadosComoUnSegmento) {
    // The id holds characters that would split, cut or corrupt a path if sent as they are. The
    // point is still selected, because the session's point is matched by its name.
    env.gestion.fijarSucursal("Sucursal", Json::array({Json{{"id", "p/2 ?#%"}, {"nombre", "Caja 2 · Providencia"}}}));
    env.gestion.fijarImpresoras(Json::array({Json{{"id", "i/1"}, {"nombre", "Uno"}, {"impresora", "Cola"}}}));
    autorizado();
    correr(*c, [](ControladorImpresoras& x) { return x.gestionar(QStringLiteral("asignar"), x.impresoras().at(0)); });
    EXPECT_TRUE(c->mensaje().isEmpty()) << c->mensaje().toStdString();
    const auto registro = env.bo.registro();
    // Assigning is the one action here that sends a PUT, so the first one found is the right one.
    const auto put = std::find_if(registro.begin(), registro.end(), [](const Peticion& p) { return p.metodo == "PUT"; });
    ASSERT_NE(put, registro.end());
    const QString prefijo = QStringLiteral("/pos/impresion/gestion/puntos/");
    const QString ruta = QString::fromStdString(put->ruta);
    ASSERT_TRUE(ruta.startsWith(prefijo)) << put->ruta;
    const QStringList partes = ruta.mid(prefijo.size()).split(QLatin1Char('/'));
    // Point id, "impresoras" and printer id. Each id contains a slash, so sending both unencoded
    // would give five parts.
    ASSERT_EQ(partes.size(), 3) << put->ruta;
    EXPECT_EQ(QUrl::fromPercentEncoding(partes[0].toLatin1()), QStringLiteral("p/2 ?#%"));
    EXPECT_EQ(partes[1], QStringLiteral("impresoras"));
    EXPECT_EQ(QUrl::fromPercentEncoding(partes[2].toLatin1()), QStringLiteral("i/1"));
    EXPECT_EQ(put->cuerpo, R"({"asignada":true})");
    // The list shown after the action has the change, so the back office recognised the printer
    // from its encoded id.
    EXPECT_EQ(miembro(c->impresoras().at(0), "asignada"), true);
}

// "Agregar impresora": POST with the trimmed name, then "vincular" with the
// queue chosen in the dialog and the link's code, in that field order.
TEST_F(Controlador, AgregarVinculaConElAgente) {
    autorizado();
    correr(*c, [](ControladorImpresoras& x) { return x.configurar(std::nullopt); });
    EXPECT_TRUE(c->mensaje().isEmpty()) << c->mensaje().toStdString();
    const auto alta = env.bo.registro("POST", "/pos/impresion/gestion/puntos/p-caja-2/impresoras");
    ASSERT_EQ(alta.size(), 1u);
    EXPECT_EQ(alta[0].cuerpo, R"({"nombre":"Barra"})");
    // The queue comes from the dialog's answer, and the code is the one the back office issued
    // last, for the printer just created.
    EXPECT_EQ(doble->ordenes.back().dump(),
              R"({"accion":"vincular","impresora":"Cocina","invitacion":")" + env.gestion.ultimaInvitacion() + "\"}");
    EXPECT_EQ(dialogosAbiertos, (std::vector<std::string>{"agregar"}));
    // Reloaded after linking.
    EXPECT_EQ(env.peticiones().back(), "GET puntos/p-caja-2/impresiones");

    // Cancelled: nothing is sent.
    const auto antes = env.peticiones().size();
    // An empty answer from the dialog stands for cancelling. Not even a reload may follow, hence
    // the comparison of request counts.
    configuracion = std::nullopt;
    correr(*c, [](ControladorImpresoras& x) { return x.configurar(std::nullopt); });
    EXPECT_EQ(env.peticiones().size(), antes);
}

// A failed link still reloads; when the reload fails too, the agent's message
// is the one shown.
TEST_F(Controlador, FalloDeVincularSeMuestraAunqueFalleLaRecarga) {
    autorizado();
    // Only the agent's step fails: the back office has already accepted the change when this
    // throws, which is why the lists still need reloading.
    doble->respuestas["vincular"] = [](const Json&) -> Json { throw ErrorFormato("Invitación inválida."); };
    const ImpresoraSucursal cocina = Json{{"id", "i-cocina"}, {"nombre", "Cocina"}};
    correr(*c, [cocina](ControladorImpresoras& x) { return x.gestionar(QStringLiteral("cambiar"), cocina); });
    EXPECT_EQ(c->mensaje(), QStringLiteral("Invitación inválida."));
    // The second request of a reload, so both lists were asked for again after the failure.
    EXPECT_EQ(env.peticiones().back(), "GET puntos/p-caja-2/impresiones");
    EXPECT_EQ(dialogosAbiertos, (std::vector<std::string>{"cambiar"}));

    // Creating a printer posts to this same path. The failure is tied to GET, so the POST goes
    // through, the agent refuses the link, and then the reload fails as well: two errors for a
    // single message.
    env.bo.fallar("GET", "/pos/impresion/gestion/puntos/p-caja-2/impresoras", Respuesta::error(500, "interno"));
    correr(*c, [](ControladorImpresoras& x) { return x.configurar(std::nullopt); });
    EXPECT_EQ(c->mensaje(), QStringLiteral("Invitación inválida."));
    // A failed POST does not reload.
    const auto antes = env.peticiones().size();
    env.bo.fallar("POST", "/pos/impresion/gestion/puntos/p-caja-2/impresoras", Respuesta::error(500, "interno"));
    correr(*c, [](ControladorImpresoras& x) { return x.configurar(std::nullopt); });
    // The one extra request is the failed POST itself. Nothing was created, so there is nothing to
    // link or reload.
    EXPECT_EQ(env.peticiones().size(), antes + 1);
}

TEST_F(Controlador, AsignarSinCandidatasAbreAgregar) {
    // The branch's only printer is already assigned to the session's point, which leaves nothing
    // to choose from.
    env.gestion.fijarImpresoras(Json::array({Json{{"id", "i-1"}, {"nombre", "Uno"}, {"impresora", "Cola"}, {"puntos", Json::array({"p-caja-2"})}}}));
    autorizado();
    bool lista = false;
    // Records whether the list of candidates was offered; it must not be opened empty.
    c->dialogos.asignacion = [&](std::vector<ImpresoraSucursal>, bool) -> QCoro::Task<std::optional<EleccionAsignacion>> {
        lista = true;
        return []() -> QCoro::Task<std::optional<EleccionAsignacion>> { co_return std::nullopt; }();
    };
    correr(*c, [](ControladorImpresoras& x) { return x.asignar(); });
    EXPECT_FALSE(lista);
    // Falls through to the same dialog as adding a printer.
    EXPECT_EQ(dialogosAbiertos, (std::vector<std::string>{"agregar"}));
    // Retiring asks first, then deletes and reloads.
    correr(*c, [](ControladorImpresoras& x) { return x.gestionar(QStringLiteral("retirar"), x.impresoras().at(0)); });
    // The dialog was asked with the printer's name, not its id. The double says yes, so the DELETE
    // checked next follows.
    EXPECT_EQ(dialogosAbiertos.back(), "retirar Uno");
    EXPECT_FALSE(env.bo.registro("DELETE", "/pos/impresion/gestion/puntos/p-caja-2/impresoras/i-1").empty());
}

TEST_F(Controlador, ResolverImpresion) {
    punto = QStringLiteral("Caja 1 · Providencia");
    // Built again for the point that has a print waiting to be resolved.
    c = std::make_unique<ControladorImpresoras>(env.api.get(), punto, doble->servicio(doble));
    c->enlaceAnfitrion = [this] { return std::exchange(pendiente, std::nullopt); };
    autorizado();
    ASSERT_EQ(c->impresiones().size(), 1u);
    // False means that no copy is wanted: the receipt counts as printed and leaves the list. The
    // id of the print travels in the path and the choice in the body.
    correr(*c, [](ControladorImpresoras& x) { return x.resolver(x.impresiones().at(0), false); });
    EXPECT_EQ(c->mensaje(), QStringLiteral("Comprobante marcado como impreso."));
    EXPECT_TRUE(c->impresiones().empty());
    const auto r = env.bo.registro("POST", "/pos/impresion/gestion/puntos/p-caja-1/impresiones/r-1042");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].cuerpo, R"({"copia":false})");
}

}  // namespace

namespace {

// The test back office refuses every administration route without a token
// in force, so a missing bearer can never pass unnoticed.
TEST(RutasGestion, CadaRutaExigeElToken) {
    EntornoGestion env;
    const std::pair<const char*, const char*> rutas[] = {
        {"GET", "sucursal"},
        {"GET", "puntos/p-caja-1/impresoras"},
        {"POST", "puntos/p-caja-1/impresoras"},
        {"POST", "puntos/p-caja-1/impresoras/i-cocina/trasladar"},
        {"PUT", "puntos/p-caja-1/impresoras/i-mostrador"},
        {"DELETE", "puntos/p-caja-1/impresoras/i-mostrador"},
        {"GET", "puntos/p-caja-1/impresiones"},
        {"POST", "puntos/p-caja-1/impresiones/r-1042"},
    };
    for (const auto& [metodo, ruta] : rutas) {
        // Tries each route without a token and then with a well-formed one that this back office
        // has not issued. Both must get the same error, so the shape of a token is not enough.
        for (const std::optional<QString>& token : {std::optional<QString>(), std::optional<QString>(QString::fromStdString(hex64))}) {
            SCOPED_TRACE(std::string(metodo) + " " + ruta);
            Solicitud s;
            s.metodo = QString::fromLatin1(metodo);
            // POST and PUT carry an empty object, so that the missing token, and not a missing
            // body, is the reason for the refusal.
            if (s.metodo != QLatin1String("GET") && s.metodo != QLatin1String("DELETE")) s.cuerpo = Json::object();
            s.autorizacion = token;
            try {
                esperar(env.api->solicitar(QStringLiteral("impresion/gestion/") + QString::fromLatin1(ruta), s));
                // Reached only if the route answered; the catch below handles the refusal that is
                // expected.
                ADD_FAILURE() << "aceptada";
            } catch (const ErrorCaja& e) {
                EXPECT_EQ(e.error(), "gestor_requerido");
            }
        }
    }
    // A used one-off invitation opens nothing a second time.
    env.gestion.agregarInvitacion(hex64);
    // Here `hex64` is both the invitation and the new token. This has to come after the loop,
    // which relies on that token not being in force.
    Solicitud abrir;
    abrir.metodo = QStringLiteral("POST");
    abrir.cuerpo = Json{{"invitacion", hex64}, {"administrador", hex64}};
    // The first use must succeed: an exception here would fail the test. The identical request is
    // then refused for its invitation, which has been spent.
    esperar(env.api->solicitar(QStringLiteral("impresion/gestion/abrir"), abrir));
    try {
        esperar(env.api->solicitar(QStringLiteral("impresion/gestion/abrir"), abrir));
        ADD_FAILURE() << "aceptada dos veces";
    } catch (const ErrorCaja& e) {
        EXPECT_EQ(e.error(), "invitacion_invalida");
    }
}

}  // namespace
