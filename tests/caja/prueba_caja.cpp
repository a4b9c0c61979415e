// The session shell on real widgets against the local test back office,
// with a manual clock for the link poll and the inactivity lock.
#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "caja/caja.h"
#include "diseno/dialogos.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_barra.h"
#include "diseno/navegador_pos.h"
#include "apoyo_qt.h"
#include "dibujo_prueba.h"
#include "rutas_caja.h"
#include "rutas_catalogo.h"
#include "ventana_prueba.h"
#include "catalogo/sincronizacion_catalogo.h"

#include <QTemporaryDir>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

// Drives the session shell as a seller would, with clicks and keys on real widgets, and checks the
// controller's state, the visible texts and the requests the test back office logged. The fixture
// joins that server, an in-memory store, a manual clock and the API client; abrir() then shows the
// shell over them. Whatever the first load should find, such as a linked device, an open shift or
// a fault, is set up before abrir(). After an action listo() waits until the controller is idle,
// and the shell's long waits pass by moving the clock. This catalog double is ready at once, so
// login does not depend on a synchronisation.
class CatalogoDoble : public ServicioCatalogo {
public:
    bool activa = false;
    bool sesionActiva() const override { return activa; }
    bool catalogoListo() const override { return true; }
    QCoro::Task<> iniciar(QString) override {
        activa = true;
        co_return;
    }
    void cerrar() override { activa = false; }
    QCoro::Task<Json> buscar(QString) override { co_return Json::object(); }
    QCoro::Task<Json> modificadores(QString) override { co_return Json::array(); }
};

// The sale screen as the shell builds it: keeps what it was handed.
class TurnoDoble : public PantallaTurnoCaja {
public:
    // The line edit gives the tests something on the sale screen to type into, so that input there
    // can count as the seller's activity.
    explicit TurnoDoble(ParametrosTurnoCaja p) : parametros(std::move(p)) {
        auto* campo = new QLineEdit(this);
        campo->setObjectName(QStringLiteral("campoVenta"));
        auto* caja = new QVBoxLayout(this);
        caja->addWidget(campo);
    }
    // Tests call the callbacks kept here (salir, alCerrarTurno, abrirImpresoras) in place of the
    // real sale screen.
    ParametrosTurnoCaja parametros;
};

// One key is added per screen built, so its size shows whether the shell built the screen again.
// The guarded pointer turns null once the last screen is destroyed.
struct Construidas {
    std::vector<QString> claves;
    QPointer<TurnoDoble> ultima;
};

// Qt resends a request once when the connection drops before any answer.
// Qt resends a request a few times when the connection drops before any
// answer: cut them all, and take the faults away once the failure was seen.
void cortes(BackofficePrueba& bo, const char* metodo, const char* ruta) { bo.fallar(metodo, ruta, Respuesta::corte(), 10); }

// A route that was closed and already deleted leaves a null pointer, which counts as not open.
bool abierta(const QPointer<RutaPOS>& ruta) { return ruta && ruta->abierta(); }

// The same name is the key in the store and the cookie in the logged requests, so a test can
// compare what was saved with what was sent.
const std::string equipoCookie = "__Host-quindora-equipo";
const std::string operadorCookie = "__Host-quindora-operador";

// Fixture for the whole file. Its members are destroyed in reverse order, so the client goes
// before the clock it points to and before the server; the window, which uses the client, is
// deleted earlier still, in TearDown.
class CajaPrueba : public ::testing::Test {
protected:
    // The client gets the address of the fixture's clock, so moving that clock moves the client's
    // timers, and it shares the store with the tests, which can read or plant credentials in it.
    void SetUp() override {
        negocio.emplace(registrarRutasCaja(bo));
        bo.iniciar();
        almacen = std::make_shared<AlmacenMemoria>();
        api = std::make_unique<ApiCaja>(OpcionesApiCaja{
            .base = QUrl(QString::fromStdString(bo.base())),
            .almacen = almacen,
            .reloj = &reloj,
            .autoridadesExtra = autoridadDe(bo),
            .fabricaCatalogo = [](ObtenerCatalogo, FalloCatalogo) { return std::make_unique<CatalogoDoble>(); },
        });
    }

    // The shell holds a reference to the client and a factory that captures this fixture, so it
    // must go while both are alive. A test that never opened the window deletes a null pointer
    // here, which does nothing.
    void TearDown() override { delete ventana; }

    // The shell builds this stand-in where the sale screen goes.
    FabricaTurnoCaja turnoDoble() {
        // The key is read from the session before the parameters are moved into the double;
        // afterwards they would be empty.
        return [this](ParametrosTurnoCaja p) -> PantallaTurnoCaja* {
            construidas.claves.push_back(claveTurno(p.sesion));
            auto* t = new TurnoDoble(std::move(p));
            construidas.ultima = t;
            return t;
        };
    }

    // A device already linked to the demo point.
    void vincular() { almacen->valores()[QString::fromStdString(equipoCookie)] = QString::fromStdString(negocio->equipoVinculado()); }

    // Returns once the first load has finished. A failed fatal assertion in here leaves only this
    // method, so tests check the screen they expect before going on.
    void abrir() {
        // As the register runs: with its theme and style.
        temaPOS().instalar(*qApp);
        ventana = new QWidget;
        ventana->resize(1080, 700);
        auto* d = new QVBoxLayout(ventana);
        d->setContentsMargins(0, 0, 0, 0);
        caja = new Caja(*api, turnoDoble());
        // The layout makes the shell a child of the window, so deleting the window deletes the
        // shell as well.
        d->addWidget(caja);
        ventana->show();
        QApplication::setActiveWindow(ventana);
        // Keyboard focus is only given inside an active window, and many checks read the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(ventana));
        listo();
    }

    ControladorCaja& ctl() { return caja->controlador(); }

    // The funnel is idle again (a request that the shell awaits has answered).
    void listo() {
        // Turns the event loop in real time until the controller is idle. The manual clock does
        // not move here, so waiting brings no poll or lock nearer.
        ASSERT_TRUE(procesarHasta([&] { return !ctl().ocupado(); })) << "el embudo no terminó";
        // A little more time for events queued while the last operation was ending.
        procesar(5ms);
    }

    // Looks for the exact accessible name among visible buttons, so a hidden button with the same
    // name is not clicked. Gives null when there is no card or no match, which tests also use to
    // check that a button is absent.
    QPushButton* boton(const QString& etiqueta) {
        if (!caja->tarjeta()) return nullptr;
        for (auto* b : caja->tarjeta()->findChildren<QPushButton*>())
            if (b->accessibleName() == etiqueta && b->isVisible()) return b;
        return nullptr;
    }
    // A click on a disabled button does nothing and would show up later as a puzzling failure,
    // hence the check before it. The click may rebuild the card, so the button is not touched
    // afterwards.
    void pulsar(const QString& etiqueta) {
        auto* b = boton(etiqueta);

        ASSERT_TRUE(b) << etiqueta.toStdString();
        ASSERT_TRUE(b->isEnabled()) << etiqueta.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        listo();
    }
    // Texts of the labels shown on the shell's screen.
    QStringList textos() {
        QStringList r;
        // Hidden labels are left out: a text counts when the seller could see it.
        for (auto* l : caja->findChildren<QLabel*>())
            if (!l->text().isEmpty() && l->isVisible()) r << l->text();
        return r;
    }
    // Searches the current card on each call because the card is rebuilt when the state changes; a
    // pointer kept across such a change may dangle. Null means the card has no such field.
    CampoEntradaPOS* campo(const char* clave) {
        return caja->tarjeta() ? caja->tarjeta()->findChild<CampoEntradaPOS*>(QString::fromLatin1(clave)) : nullptr;
    }
    // Types like a person (the amount protection refuses scanner-fast digits).
    void escribir(const char* clave, const QString& texto) {
        auto* c = campo(clave);
        ASSERT_TRUE(c) << clave;
        // With everything selected, the first key replaces the old text. An empty text presses no
        // key, so it leaves the field as it was instead of clearing it.
        c->editor()->setFocus();
        c->editor()->selectAll();
        for (QChar ch : texto) {
            // Every key costs 100 ms of the manual clock, so a six-digit PIN moves it 600 ms.
            // Tests that count time to the lock have to start counting after the typing.
            reloj.avanzar(100ms);
            QTest::keyClick(c->editor(), ch.toLatin1());
        }
    }
    // Each read that no person types, into the card's field `clave` holding
    // what the seller typed: the field as it was and no POST to `ruta`. With
    // `aviso`, the card's notice says it after each read, and the seller's
    // next edit clears it.
    void ningunaLecturaEntraEn(const char* clave, const QString& escrito, const char* ruta,
                               const std::optional<QString>& aviso = std::nullopt) {
        for (const Escaneo& leida : lecturasCortasYPartidas()) {
            SCOPED_TRACE(leida.nombre);
            // The entry is typed again in each round, which also serves as the edit that must
            // clear the notice left by the round before.
            escribir(clave, escrito);
            if (aviso) EXPECT_EQ(caja->estado()->mensaje(), QString()) << "the seller's edit clears the notice";
            // The pause separates the seller's last key from the scan, so that they are not taken
            // as one burst.
            reloj.avanzar(1000ms);
            ASSERT_TRUE(campo(clave)) << "the card moved on";
            auto* editor = campo(clave)->editor();
            // Taken after the pause, just before the scan, so the comparison covers the scan
            // alone.
            const ValorEdicion antes = valorEdicion(*editor);
            escanear(reloj, leida);
            listo();
            EXPECT_EQ(valorEdicion(*editor), antes);
            EXPECT_TRUE(registro("POST", ruta).empty());
            if (aviso) EXPECT_EQ(caja->estado()->mensaje(), *aviso);
            // A second pause keeps the next round's typing from looking like the tail of this
            // scan.
            reloj.avanzar(1000ms);
        }
    }
    // The key goes to whatever has the focus, not to a named field, so this also tests that the
    // shell left the focus in the right place.
    void enter() {
        QWidget* foco = QApplication::focusWidget();
        ASSERT_TRUE(foco);
        QTest::keyClick(foco, Qt::Key_Return);
        listo();
    }
    // Qt emits activated for a person's choice but not for setCurrentIndex, so the signal is sent
    // by hand. The card may be rebuilt in answer, which makes the combo unusable from then on.
    void elegirVendedor(const QString& nombre) {
        auto* combo = caja->tarjeta()->findChild<QComboBox*>(QStringLiteral("vendedor"));
        ASSERT_TRUE(combo);
        const int i = combo->findText(nombre);
        ASSERT_GE(i, 0);
        combo->setCurrentIndex(i);
        emit combo->activated(i);
        listo();
    }
    // For sellers who already have a PIN. One who still has to activate needs two more fields, and
    // there Enter in the PIN moves on to the next field instead of sending.
    void ingresar(const QString& nombre, const QString& pin) {
        elegirVendedor(nombre);
        escribir("pin", pin);
        enter();
    }
    std::vector<Peticion> registro(const char* metodo, const char* ruta) { return bo.registro(metodo, ruta); }

    BackofficePrueba bo;
    std::optional<NegocioCaja> negocio;
    RelojPrueba reloj;
    std::shared_ptr<AlmacenMemoria> almacen;
    std::unique_ptr<ApiCaja> api;
    // Owned by the fixture; a test that deletes it early must set it to null, because TearDown
    // deletes it again.
    QWidget* ventana = nullptr;
    Caja* caja = nullptr;
    Construidas construidas;
};

// Follows one device from its first start to an open sale screen and back to the opening card. The
// steps build on each other, so the screen is asserted fatally at most of the turns.
TEST_F(CajaPrueba, DeEquipoNuevoALaPantallaDeVenta) {
    abrir();
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Codigo);
    EXPECT_TRUE(textos().contains(QStringLiteral("Vincular equipo")));
    EXPECT_TRUE(textos().contains(QStringLiteral("ABC DEF")));
    EXPECT_TRUE(textos().contains(QStringLiteral("El código es válido durante cinco minutos.")));
    EXPECT_FALSE(registro("GET", "/pos/equipo").at(0).cookie(equipoCookie)) << "un equipo nuevo no lleva credencial";
    // The first request went out without a credential, yet one is stored by now; the confirmation
    // below must carry this same value.
    const QString credencial = almacen->valores().at(QString::fromStdString(equipoCookie));

    // The 12 s poll re-reads the link without any click.
    reloj.avanzar(11'999ms);
    // The clock stands 1 ms short of 12 s. The 20 ms of real time let a request sent too early
    // reach the log before it is counted.
    procesar(20ms);
    EXPECT_EQ(registro("GET", "/pos/equipo").size(), 1u);
    // Completes the 12 000 ms, and the link is read again.
    reloj.avanzar(1ms);
    ASSERT_TRUE(procesarHasta([&] { return ctl().pantalla() == PantallaCaja::Confirmacion; }));
    listo();
    EXPECT_FALSE(ctl().sondeoActivo()) << "sin código no hay sondeo";
    EXPECT_TRUE(textos().contains(QStringLiteral("Confirmar caja")));
    EXPECT_TRUE(textos().contains(QStringLiteral("Empresa: Comercial Los Aromos SpA")));
    EXPECT_TRUE(textos().contains(QStringLiteral("Caja 1 · Providencia"))) << "el punto va sobre la tarjeta";

    pulsar(QStringLiteral("Usar esta caja"));
    const auto confirmacion = registro("POST", "/pos/equipo/confirmar").at(0).json();
    EXPECT_EQ(confirmacion["acepta"], true);
    // Sorted by name, "acepta" would come before "id"; finding "id" first shows the body keeps the
    // order in which it was written.
    EXPECT_EQ(confirmacion.begin().key(), "id");
    EXPECT_EQ(registro("POST", "/pos/equipo/confirmar").at(0).cookie(equipoCookie), credencial.toStdString());
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Ingreso);
    EXPECT_TRUE(textos().contains(QStringLiteral("Acceso de vendedores")));
    EXPECT_TRUE(textos().contains(QStringLiteral("PIN personal")));
    EXPECT_EQ(ctl().vendedorId(), QStringLiteral("v-ana")) << "el primer vendedor queda elegido";
    EXPECT_TRUE(campo("pin")->editor()->hasFocus());

    escribir("pin", QStringLiteral("111111"));
    enter();
    const auto ingreso = registro("POST", "/pos/ingresar");
    ASSERT_EQ(ingreso.size(), 1u);
    // Compares the raw body, so it also shows that a seller with a PIN sends no activation field.
    EXPECT_EQ(ingreso[0].cuerpo, R"({"vendedorId":"v-ana","pin":"111111"})");
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Apertura);
    EXPECT_EQ(registro("GET", "/pos/turno").at(0).cabecera("x-quindora-operador"), "v-ana");
    EXPECT_TRUE(textos().contains(QStringLiteral("Abrir turno")));
    EXPECT_EQ(campo("fondo")->texto(), QStringLiteral("0"));
    EXPECT_TRUE(campo("fondo")->editor()->hasFocus());
    EXPECT_EQ(caja->barra()->textoInformacion(), QStringLiteral("Ana Pérez"));

    escribir("fondo", QStringLiteral("15000"));
    // Read before Enter, because the controller takes a new id once it has seen the shift open.
    const QString turnoId = ctl().turnoId();
    enter();
    const auto apertura = registro("POST", "/pos/turnos");
    ASSERT_EQ(apertura.size(), 1u);
    EXPECT_EQ(apertura[0].json()["id"], turnoId.toStdString());
    // The amount has to travel as a number; the text "15000" would not compare equal.
    EXPECT_EQ(apertura[0].json()["apertura"], 15000);
    EXPECT_TRUE(apertura[0].json()["id"].is_string());

    // The open shift hands the sale screen its key, the client and the session.
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Turno);
    ASSERT_EQ(construidas.claves.size(), 1u);
    const std::string id = apertura[0].json()["id"].get<std::string>();
    // The key joins shift and seller, so a change of either gives the sale screen another key.
    EXPECT_EQ(construidas.claves[0], QString::fromStdString(id) + QStringLiteral("/v-ana"));
    ASSERT_TRUE(construidas.ultima);
    EXPECT_EQ(construidas.ultima->parametros.api, api.get());
    EXPECT_EQ(construidas.ultima->parametros.sesion["medios"].size(), 3u);
    EXPECT_FALSE(caja->barra()->isVisible()) << "la pantalla de venta trae su propia barra";
    EXPECT_NE(turnoId, ctl().turnoId()) << "leído el turno abierto, la próxima apertura usa otro id";

    // After the shift closes the opening card returns with "0" and a new id.
    negocio->cerrarTurno();
    // This id was prepared while the shift was open. The controller must replace it after the
    // close as well, so it is kept for comparison.
    const QString siguiente = ctl().turnoId();
    // Stands for the sale screen reporting that its shift closed; the server was changed first, so
    // the reading that follows finds no open shift.
    esperar(construidas.ultima->parametros.alCerrarTurno());
    listo();
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Apertura);
    EXPECT_EQ(campo("fondo")->texto(), QStringLiteral("0"));
    EXPECT_NE(ctl().turnoId(), siguiente);
}

TEST_F(CajaPrueba, NoCorrespondeMuestraOtroCodigo) {
    abrir();
    reloj.avanzar(12s);
    ASSERT_TRUE(procesarHasta([&] { return ctl().pantalla() == PantallaCaja::Confirmacion; }));
    listo();
    pulsar(QStringLiteral("No corresponde"));
    EXPECT_EQ(registro("POST", "/pos/equipo/confirmar").at(0).json()["acepta"], false);
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Codigo);
    // The refused code must not be offered again: the new card shows another one, and the poll
    // runs again for it.
    EXPECT_FALSE(textos().contains(QStringLiteral("ABC DEF")));
    EXPECT_TRUE(ctl().sondeoActivo());
}

TEST_F(CajaPrueba, FallaDeConexionYReintento) {
    // A failing keychain read leaves the start undone: the next load reads it again.
    almacen->fallarLecturas(1);
    // The single failing read is used up by this first load, so the next attempt gets through to
    // the network.
    abrir();
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::SinVinculo);
    EXPECT_EQ(caja->estado()->mensaje(), QStringLiteral("Comprueba la conexión e inténtalo de nuevo."));
    EXPECT_TRUE(textos().contains(QStringLiteral("Quindora POS")));
    EXPECT_FALSE(ctl().iniciado());
    // The credential is read before any request is made; when that read fails, nothing is sent.
    EXPECT_TRUE(registro("GET", "/pos/equipo").empty());

    cortes(bo, "GET", "/pos/equipo");
    pulsar(QStringLiteral("Conectar"));
    // Being started depends on the store alone: this attempt read it and then lost the connection,
    // and it still counts as started.
    EXPECT_TRUE(ctl().iniciado());
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::SinVinculo);
    EXPECT_EQ(caja->estado()->mensaje(), QStringLiteral("Comprueba la conexión e inténtalo de nuevo."));
    // Some of the ten cuts may be left over and would hit the next attempt.
    bo.quitarFallos();

    // A refused call shows its own text; a later success clears the notice.
    bo.fallar("GET", "/pos/equipo", Respuesta::error(500, "turno_cerrado"));
    pulsar(QStringLiteral("Conectar"));
    // The server answered, so its error code picks the text, and not the connection notice, even
    // though the status is 500. The fault applies once, so the second press reaches the real
    // route.
    EXPECT_EQ(caja->estado()->mensaje(), QStringLiteral("Este turno ya está cerrado."));
    pulsar(QStringLiteral("Conectar"));
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Codigo);
    EXPECT_EQ(caja->estado()->mensaje(), QString());
}

// The blocks run in order on one card and depend on each other: the activation code and PIN typed
// in the second are still in the fields in the third.
TEST_F(CajaPrueba, TablaDeIngreso) {
    vincular();
    abrir();
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Ingreso);

    {
        SCOPED_TRACE("PIN de cinco dígitos: no sale nada");
        escribir("pin", QStringLiteral("11111"));
        enter();
        EXPECT_EQ(campo("pin")->errorMostrado(), QStringLiteral("Ingresa los seis dígitos del PIN."));
        EXPECT_TRUE(registro("POST", "/pos/ingresar").empty());
    }
    {
        SCOPED_TRACE("activación con PIN repetido distinto");
        elegirVendedor(QStringLiteral("Carla Rojas"));
        EXPECT_TRUE(textos().contains(QStringLiteral("Elige tu PIN de 6 dígitos")));
        EXPECT_TRUE(campo("activacion")->editor()->hasFocus());
        EXPECT_EQ(campo("pin")->texto(), QString()) << "elegir otro vendedor limpia los campos";
        escribir("activacion", QStringLiteral("4821"));
        escribir("pin", QStringLiteral("123456"));
        enter();
        EXPECT_TRUE(campo("repetirPin")->editor()->hasFocus()) << "Enter en el PIN pasa a repetirlo";
        escribir("repetirPin", QStringLiteral("123457"));
        enter();
        EXPECT_EQ(campo("repetirPin")->errorMostrado(), QStringLiteral("Repite el mismo PIN."));
        EXPECT_TRUE(registro("POST", "/pos/ingresar").empty());
    }
    {
        SCOPED_TRACE("el back office rechaza el PIN");
        // Only the repeated PIN was wrong; correcting it makes the form valid, so this time the
        // request does leave.
        escribir("repetirPin", QStringLiteral("123456"));
        bo.fallar("POST", "/pos/ingresar", Respuesta::error(400, "pin_invalido"));
        enter();
        EXPECT_EQ(caja->estado()->mensaje(), QStringLiteral("Comprueba el PIN y el vendedor seleccionado."));
        EXPECT_EQ(ctl().vendedorId(), QStringLiteral("v-carla"));
        // A refusal clears both PIN fields but keeps the seller and the activation code, which
        // need not be typed again.
        EXPECT_EQ(campo("activacion")->texto(), QStringLiteral("4821"));
        EXPECT_EQ(campo("pin")->texto(), QString());
        EXPECT_EQ(campo("repetirPin")->texto(), QString());
        EXPECT_EQ(ctl().pantalla(), PantallaCaja::Ingreso);
    }
    {
        SCOPED_TRACE("activación correcta");
        escribir("pin", QStringLiteral("123456"));
        escribir("repetirPin", QStringLiteral("123456"));
        enter();
        const auto ingreso = registro("POST", "/pos/ingresar");
        // Two requests in total: the refused one and this one. The short PIN and the mismatch were
        // stopped on the card.
        ASSERT_EQ(ingreso.size(), 2u);
        EXPECT_EQ(ingreso[1].cuerpo, R"({"vendedorId":"v-carla","pin":"123456","activacion":"4821"})");
        EXPECT_EQ(ctl().pantalla(), PantallaCaja::Apertura);
        EXPECT_EQ(registro("GET", "/pos/turno").at(0).cabecera("x-quindora-operador"), "v-carla");
        // The operator's cookie came with the login and already goes with the first reading of the
        // shift.
        EXPECT_TRUE(registro("GET", "/pos/turno").at(0).cookie(operadorCookie).has_value());
    }
}

// Bruno may sell but not open a shift, so his card has a text and a refresh button instead of the
// fund field.
TEST_F(CajaPrueba, SinGestionDeTurnoEsperaAlEncargado) {
    vincular();
    abrir();
    ingresar(QStringLiteral("Bruno Soto"), QStringLiteral("222222"));
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Apertura);
    EXPECT_TRUE(textos().contains(QStringLiteral("Un encargado debe abrir el turno.")));
    EXPECT_FALSE(campo("fondo"));
    // Changed directly on the server, as if the shift had been opened elsewhere; the shell learns
    // of it when the button makes it read again.
    negocio->abrirTurno("turno-encargado", 20000);
    pulsar(QStringLiteral("Actualizar"));
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Turno);
    ASSERT_EQ(construidas.claves.size(), 1u);
    EXPECT_EQ(construidas.claves[0], QStringLiteral("turno-encargado/v-bruno"));
}

TEST_F(CajaPrueba, AperturaReintentadaConElMismoId) {
    vincular();
    abrir();
    ingresar(QStringLiteral("Ana Pérez"), QStringLiteral("111111"));
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Apertura);
    // The shift opens but the answer is lost.
    cortes(bo, "POST", "/pos/turnos");
    // The fund is left at its initial "0", so this also covers opening with no cash.
    enter();
    EXPECT_EQ(caja->estado()->mensaje(), QStringLiteral("Comprueba la conexión e inténtalo de nuevo."));
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Apertura);
    bo.quitarFallos();
    enter();
    const auto aperturas = registro("POST", "/pos/turnos");
    // Not exactly two, since Qt may resend a cut request by itself, and each resend is logged too.
    ASSERT_GE(aperturas.size(), 2u);
    // Equal bodies mean equal ids: a repeat names the same shift, so a retry after a lost answer
    // cannot ask for a second one.
    for (const auto& a : aperturas) EXPECT_EQ(a.cuerpo, aperturas[0].cuerpo);
    EXPECT_EQ(aperturas[0].json()["apertura"], 0) << "un fondo de 0 se acepta";
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Turno);
}

TEST_F(CajaPrueba, BloqueoPorInactividadCierraDialogos) {
    vincular();
    negocio->abrirTurno("t-1", 0);
    abrir();
    ingresar(QStringLiteral("Ana Pérez"), QStringLiteral("111111"));
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Turno);
    // Input on the sale screen before 300 s restarts the lock and, 180 s after
    // the last confirmed call, sends the keep-alive.
    reloj.avanzar(290s);
    QTest::keyClick(construidas.ultima->findChild<QLineEdit*>(), Qt::Key_A);
    // The key comes 290 s after the login, beyond the 180 s limit, so it sends the keep-alive at
    // once. The lock now counts from here and is due at 590 s.
    ASSERT_TRUE(procesarHasta([&] { return registro("POST", "/pos/actividad").size() >= 1; }));
    // A confirmed call of the sale screen keeps the operator session past the lock.
    esperar(api->datos(QStringLiteral("turno")));
    QPointer<RutaPOS> ruta(abrirElegir(construidas.ultima, QStringLiteral("Elegir"), {QStringLiteral("Uno")}, {}));
    procesar(10ms);
    reloj.avanzar(100s);
    // Input inside a dialog above the shell does not count.
    ASSERT_TRUE(abierta(ruta));
    QTest::keyClick(ruta->capa(), Qt::Key_Shift);
    // 290 + 100 + 199 = 589 s, one second before the lock. Had the key in the dialog counted, at
    // 390 s, the lock would move to 690 s and the next step would not find it.
    reloj.avanzar(199s);
    procesar(20ms);
    EXPECT_TRUE(registro("POST", "/pos/bloquear").empty());
    EXPECT_TRUE(abierta(ruta));

    reloj.avanzar(1s);
    ASSERT_TRUE(procesarHasta([&] { return registro("POST", "/pos/bloquear").size() >= 1; }));
    listo();
    // The lock request still carries the operator's cookie, so the session had not expired before
    // the lock ran.
    EXPECT_TRUE(registro("POST", "/pos/bloquear").at(0).cookie(operadorCookie).has_value());
    EXPECT_FALSE(abierta(ruta)) << "el bloqueo cierra los diálogos sobre el shell";
    EXPECT_EQ(caja->navegador()->profundidad(), 0);
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Ingreso);
    EXPECT_EQ(caja->estado()->mensaje(), QString());
    EXPECT_EQ(ctl().pin(), QString());
    EXPECT_FALSE(ctl().inactividadActiva()) << "sin vendedor no hay bloqueo pendiente";
}

// Leaving must bring the seller back to the login card whatever the server answers; the failure
// decides only whether a notice is shown.
TEST_F(CajaPrueba, FallosDelBloqueo) {
    struct Caso {
        const char* nombre;
        Respuesta respuesta;
        QString aviso;
    } casos[] = {
        {"sin conexión se ignora", Respuesta::corte(), QString()},  // cut twice below
        {"un 500 se muestra", Respuesta::error(500, "fallo"), QStringLiteral("Caja no pudo completar la operación (fallo).")},
    };
    vincular();
    negocio->abrirTurno("t-1", 0);
    abrir();
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The previous round ended on the login card, so each round logs in anew.
        ingresar(QStringLiteral("Ana Pérez"), QStringLiteral("111111"));
        ASSERT_EQ(ctl().pantalla(), PantallaCaja::Turno);
        // A cut is repeated so that Qt's own resends fail too, while an error answer is final and
        // is needed once.
        bo.fallar("POST", "/pos/bloquear", c.respuesta, c.respuesta.cortar ? 10 : 1);
        esperar(construidas.ultima->parametros.salir());
        listo();
        bo.quitarFallos();
        EXPECT_EQ(ctl().pantalla(), PantallaCaja::Ingreso);
        EXPECT_EQ(caja->estado()->mensaje(), c.aviso);
        // The operator is forgotten locally even when the server never confirmed the lock.
        EXPECT_TRUE(api->operador().isEmpty());
    }
}

TEST_F(CajaPrueba, VencimientoVuelveALaRaiz) {
    vincular();
    negocio->abrirTurno("t-1", 0);
    abrir();
    ingresar(QStringLiteral("Ana Pérez"), QStringLiteral("111111"));
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Turno);
    QPointer<RutaPOS> ruta(abrirElegir(construidas.ultima, QStringLiteral("Elegir"), {QStringLiteral("Uno")}, {}));
    // Counted before the time passes, so that the readings caused by the login are left out.
    const auto lecturas = registro("GET", "/pos/equipo").size();

    // No confirmed call for 300 s: the session expires, then the lock still runs.
    reloj.avanzar(300s);
    // Checked with no turn of the event loop in between: the expiry closes the dialog and changes
    // the card within the clock's own advance.
    EXPECT_FALSE(abierta(ruta));
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Ingreso);
    ASSERT_TRUE(procesarHasta([&] { return registro("POST", "/pos/bloquear").size() >= 1; }));
    listo();
    // The expiry ran first and dropped the operator's session, so the lock that follows is sent
    // without its cookie.
    EXPECT_FALSE(registro("POST", "/pos/bloquear").at(0).cookie(operadorCookie).has_value())
        << "la sesión ya venció";
    // The expiry keeps the seller chosen, so only the PIN has to be typed again.
    EXPECT_EQ(ctl().vendedorId(), QStringLiteral("v-ana"));
    EXPECT_EQ(registro("GET", "/pos/equipo").size(), lecturas + 1) << "solo el bloqueo relee el vínculo";
}

TEST_F(CajaPrueba, VencimientoSinBloqueoMuestraElAviso) {
    vincular();
    negocio->abrirTurno("t-1", 0);
    abrir();
    ingresar(QStringLiteral("Ana Pérez"), QStringLiteral("111111"));
    // Input keeps the shell from locking; the session still expires without confirmed calls.
    reloj.avanzar(150s);
    // At 150 s the lock moves to 450 s, but the 180 s for a keep-alive have not passed and no call
    // is confirmed. The session therefore still expires 300 s after the login.
    QTest::keyClick(construidas.ultima->findChild<QLineEdit*>(), Qt::Key_A);
    QPointer<RutaPOS> ruta(abrirElegir(construidas.ultima, QStringLiteral("Elegir"), {QStringLiteral("Uno")}, {}));
    const auto lecturas = registro("GET", "/pos/equipo").size();
    // Reaches 300 s: time for the expiry, but 150 s short of the lock.
    reloj.avanzar(150s);
    procesar(20ms);
    EXPECT_FALSE(abierta(ruta));
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Ingreso);
    // Here the notice stays on the card. In the previous test the lock ran as well and read the
    // link again.
    EXPECT_EQ(caja->estado()->mensaje(), QStringLiteral("Ingresa nuevamente con tu PIN."));
    EXPECT_EQ(registro("GET", "/pos/equipo").size(), lecturas) << "el vencimiento no relee el vínculo";
    EXPECT_TRUE(registro("POST", "/pos/bloquear").empty());
}

TEST_F(CajaPrueba, CambioDePunto) {
    vincular();
    const QString antigua = almacen->valores().at(QString::fromStdString(equipoCookie));
    abrir();
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Ingreso);
    // The callback is empty when the action is not offered, so testing it as a bool tells whether
    // the bar offers it.
    ASSERT_TRUE(caja->barra()->config().alCambiarPunto) << "se ofrece en la lista de vendedores";

    {
        SCOPED_TRACE("cancelar vuelve a la credencial antigua");
        caja->barra()->config().alCambiarPunto();
        listo();
        EXPECT_EQ(ctl().pantalla(), PantallaCaja::Codigo);
        // The device asks as a new one, with neither credential nor operator, and the old
        // credential waits in the store in case the change is cancelled.
        const auto sinCredencial = registro("GET", "/pos/equipo").back();
        EXPECT_FALSE(sinCredencial.cookie(equipoCookie));
        EXPECT_FALSE(sinCredencial.tieneCabecera("x-quindora-operador"));
        EXPECT_FALSE(caja->barra()->config().alCambiarPunto);
        pulsar(QStringLiteral("Cancelar cambio de punto"));
        EXPECT_EQ(registro("GET", "/pos/equipo").back().cookie(equipoCookie), antigua.toStdString());
        EXPECT_EQ(ctl().pantalla(), PantallaCaja::Ingreso);
        EXPECT_FALSE(ctl().sondeoActivo());
    }
    {
        SCOPED_TRACE("vincular el otro punto guarda su credencial");
        caja->barra()->config().alCambiarPunto();
        listo();
        reloj.avanzar(12s);
        ASSERT_TRUE(procesarHasta([&] { return ctl().pantalla() == PantallaCaja::Confirmacion; }));
        listo();
        EXPECT_TRUE(boton(QStringLiteral("Cancelar cambio de punto")));
        // The new credential is used for the requests but saved only on acceptance; closing the
        // program halfway would leave the register linked to its old point.
        EXPECT_EQ(almacen->valores().at(QString::fromStdString(equipoCookie)), antigua) << "la pendiente no se guarda";
        pulsar(QStringLiteral("Usar esta caja"));
        EXPECT_EQ(ctl().pantalla(), PantallaCaja::Ingreso);
        EXPECT_FALSE(api->otroPunto());
        const QString nueva = almacen->valores().at(QString::fromStdString(equipoCookie));
        EXPECT_NE(nueva, antigua);
        ingresar(QStringLiteral("Ana Pérez"), QStringLiteral("111111"));
        // Checks the credential in use as well as the one in the store: the client must have
        // switched to the new one.
        EXPECT_EQ(registro("POST", "/pos/ingresar").back().cookie(equipoCookie), nueva.toStdString());
    }
}

TEST_F(CajaPrueba, VueltaDeImpresoras) {
    vincular();
    negocio->abrirTurno("t-1", 0);
    abrir();
    struct Caso {
        const char* nombre;
        Respuesta respuesta;
        PantallaCaja pantalla;
        QString aviso;
        std::size_t bloqueos;
    } casos[] = {
        {"sin conexión", Respuesta::corte(), PantallaCaja::Turno,
         QStringLiteral("No se pudo actualizar el turno. Comprueba la conexión."), 0},
        {"401 bloquea", Respuesta::error(401, "sesion_requerida"), PantallaCaja::Ingreso, QString(), 1},
    };
    // The order matters, since the expected number of lock requests counts from the start of the
    // test: 0 after the first round, 1 after the second.
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The lost connection leaves the seller on the sale screen, so a login is needed only when
        // a round starts from the login card.
        if (ctl().pantalla() != PantallaCaja::Turno) ingresar(QStringLiteral("Ana Pérez"), QStringLiteral("111111"));
        ASSERT_EQ(ctl().pantalla(), PantallaCaja::Turno);
        bool terminado = false;
        // The lambda object is gone before its coroutine resumes, so anything captured would
        // dangle. The parameters are copied into the coroutine instead, and the flag it refers to
        // lives until the wait below has ended.
        [](ParametrosTurnoCaja p, bool& fin) -> QCoro::Task<> {
            co_await p.abrirImpresoras();
            fin = true;
        }(construidas.ultima->parametros, terminado);
        procesar(10ms);
        ASSERT_EQ(caja->navegador()->profundidad(), 1) << "la pantalla de impresoras se apila";
        // Set while the printers screen is open, so that it hits the reading of the shift made on
        // the way back.
        bo.fallar("GET", "/pos/turno", c.respuesta, c.respuesta.cortar ? 10 : 1);
        caja->navegador()->superior()->cerrar();
        ASSERT_TRUE(procesarHasta([&] { return terminado; }));
        listo();
        bo.quitarFallos();
        EXPECT_EQ(ctl().pantalla(), c.pantalla);
        EXPECT_EQ(caja->estado()->mensaje(), c.aviso);
        EXPECT_EQ(registro("POST", "/pos/bloquear").size(), c.bloqueos);
    }
}

TEST_F(CajaPrueba, ConLaSincronizacionDeCatalogoReal) {
    // The demo's road: the shell waits for the real local catalog before it takes the session.
    registrarRutasCatalogo(bo);
    QTemporaryDir carpeta;
    ASSERT_TRUE(carpeta.isValid());
    // The client is replaced before the shell exists; the shell keeps a reference to it and would
    // be left pointing at a destroyed one otherwise.
    api = std::make_unique<ApiCaja>(opcionesPrueba(bo, reloj, almacen, [&](ObtenerCatalogo obtener, FalloCatalogo alFallar) {
                return std::make_unique<SincronizacionCatalogo>(
                    std::move(obtener), std::move(alFallar),
                    OpcionesSincronizacion{.carpeta = carpeta.path().toStdString(),
                                           .reloj = &reloj,
                                           .sufijosAvisos = {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")},
                                           .autoridadesExtra = autoridadDe(bo)});
            }));
    vincular();
    abrir();
    ingresar(QStringLiteral("Ana Pérez"), QStringLiteral("111111"));
    EXPECT_EQ(caja->estado()->mensaje(), QString());
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Apertura);
    EXPECT_TRUE(api->catalogo().catalogoListo());
    // The shell goes before the catalog's folder does.
    delete ventana;
    // TearDown deletes this pointer again, and deleting null does nothing.
    ventana = nullptr;
}

}  // namespace

namespace {

// Every child of the card gets at least the height it needs at its width, the
// card stays inside the window and nothing scrolls sideways.
void comprobarTarjeta(Caja* caja, QWidget* ventana, const char* pantalla) {
    QWidget* tarjeta = caja->tarjeta();
    ASSERT_TRUE(tarjeta) << pantalla;
    const QString donde = QStringLiteral("%1 a %2×%3").arg(QLatin1String(pantalla)).arg(ventana->width()).arg(ventana->height());
    // The card sits inside other widgets, so its position is translated to the window's
    // coordinates before it is compared with the window's edges.
    const QRect enVentana(tarjeta->mapTo(ventana, QPoint(0, 0)), tarjeta->size());
    EXPECT_GE(enVentana.left(), 0) << donde.toStdString();
    // QRect::right() is left plus width minus one, so the last column inside a 360 px window is
    // 359.
    EXPECT_LE(enVentana.right(), ventana->width() - 1) << donde.toStdString();
    EXPECT_LE(tarjeta->width(), 440) << donde.toStdString();
    for (auto* area : caja->findChildren<QScrollArea*>())
        if (area->isVisible()) {
            EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << donde.toStdString();
        }
    for (auto* w : tarjeta->findChildren<QWidget*>()) {
        if (!w->isVisible() || !(qobject_cast<QPushButton*>(w) || qobject_cast<QLabel*>(w) ||
                                 qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)))
            continue;
        int necesaria = w->minimumSizeHint().height();
        // A wrapped label grows taller as it gets narrower and its minimum hint does not tell for
        // which width, so the height is asked for at the width it really has.
        if (w->hasHeightForWidth()) necesaria = std::max(necesaria, w->heightForWidth(w->width()));
        EXPECT_GE(w->height(), necesaria) << donde.toStdString() << ": " << w->metaObject()->className() << " "
                                          << w->accessibleName().toStdString()
                                          << (qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text().toStdString() : "");
        // Catches a control that sticks out of the card on the right even when the card itself
        // fits in the window.
        const QRect r(w->mapTo(tarjeta, QPoint(0, 0)), w->size());
        EXPECT_LE(r.right(), tarjeta->width() - 1) << donde.toStdString() << ": " << w->accessibleName().toStdString();
    }
    EXPECT_TRUE(dibujo::sinCortes(ventana)) << donde.toStdString();
}

}  // namespace

// The card the controller asks for is on screen at once, before any turn of
// the loop: a seller never reads the last state's card.
TEST_F(CajaPrueba, TarjetaAlDiaAlCambiarElControlador) {
    vincular();
    abrir();
    auto* anterior = caja->tarjeta()->findChild<QComboBox*>(QStringLiteral("vendedor"));
    ASSERT_TRUE(anterior);
    // The test uses the seller at index 1, so there must be at least two.
    ASSERT_GE(anterior->count(), 2);
    // Copied now, because the combo may not survive the change of seller.
    const QString nombre = anterior->itemText(1);
    // Calls the controller directly and does not wait with listo(): a turn of the loop here would
    // hide a card that is rebuilt late.
    ctl().elegirVendedor(anterior->itemData(1).toString());
    ASSERT_TRUE(caja->tarjeta());
    EXPECT_TRUE(caja->tarjeta()->isVisible());
    auto* vendedor = caja->tarjeta()->findChild<QComboBox*>(QStringLiteral("vendedor"));
    ASSERT_TRUE(vendedor);
    // Only the old address is compared; the old combo is not read again.
    EXPECT_NE(vendedor, anterior) << "the card was built again";
    EXPECT_TRUE(vendedor->isVisible());
    EXPECT_EQ(vendedor->currentText().toStdString(), nombre.toStdString());
}

TEST_F(CajaPrueba, TarjetasCabenEnCadaAncho) {
    abrir();
    // The two narrowest windows are below the card's 440 px limit, so there the card has to
    // shrink; the wide ones test that it stops growing.
    const std::vector<QSize> tamanos = {{1080, 700}, {1280, 800}, {700, 700}, {380, 640}, {360, 640}};
    auto recorrer = [&](const char* pantalla) {
        for (const auto& t : tamanos) {
            ventana->resize(t);
            // One turn of the loop lays the window out: a seller never sees
            // a pass where the card is wider than its column.
            girar(1);
            comprobarTarjeta(caja, ventana, pantalla);
        }
        // Back to the usual size, so the clicks and typing between rounds do not depend on the
        // last narrow window.
        ventana->resize(1080, 700);
        girar(1);
    };
    recorrer("código");
    reloj.avanzar(12s);
    ASSERT_TRUE(procesarHasta([&] { return ctl().pantalla() == PantallaCaja::Confirmacion; }));
    listo();
    recorrer("confirmación");
    pulsar(QStringLiteral("Usar esta caja"));
    // A seller who must activate gets the card with three fields, the fullest of the login cards.
    elegirVendedor(QStringLiteral("Carla Rojas"));
    recorrer("activación");
    // Chooses Ana again before typing the PIN, which leaves the activation card behind without
    // sending anything from it.
    ingresar(QStringLiteral("Ana Pérez"), QStringLiteral("111111"));
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Apertura);
    recorrer("apertura");
}

TEST_F(CajaPrueba, EnterPulsaElBotonEnfocado) {
    abrir();
    reloj.avanzar(12s);
    ASSERT_TRUE(procesarHasta([&] { return ctl().pantalla() == PantallaCaja::Confirmacion; }));
    listo();
    // Numpad Enter on "No corresponde" answers no, not the card's main action.
    auto* no = boton(QStringLiteral("No corresponde"));
    ASSERT_TRUE(no);
    no->setFocus(Qt::TabFocusReason);
    // The numpad key has a different code from Return and carries the keypad modifier, so it needs
    // its own check; Return is tested at the end.
    QTest::keyClick(no, Qt::Key_Enter, Qt::KeypadModifier);
    listo();
    ASSERT_EQ(registro("POST", "/pos/equipo/confirmar").size(), 1u);
    EXPECT_EQ(registro("POST", "/pos/equipo/confirmar").at(0).json()["acepta"], false);
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Codigo);

    // Tab goes from control to control: never to a scroll area.
    reloj.avanzar(12s);
    ASSERT_TRUE(procesarHasta([&] { return ctl().pantalla() == PantallaCaja::Confirmacion; }));
    listo();
    auto* usar = boton(QStringLiteral("Usar esta caja"));
    ASSERT_TRUE(usar);
    usar->setFocus(Qt::TabFocusReason);
    QStringList recorrido;
    // Each Tab goes to whatever holds the focus then, so this follows the real tab order from the
    // main button. The names are collected to show that the other button is reached.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* foco = QApplication::focusWidget();
        ASSERT_TRUE(foco);
        EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(foco)) << "paso " << i << ": " << foco->metaObject()->className();
        recorrido << foco->accessibleName();
    }
    EXPECT_TRUE(recorrido.contains(QStringLiteral("No corresponde"))) << recorrido.join(u',').toStdString();

    // Return on the main button still confirms.
    usar->setFocus(Qt::TabFocusReason);
    QTest::keyClick(usar, Qt::Key_Return);
    listo();
    // The refusal from the first part is request 0, so the acceptance is request 1.
    ASSERT_EQ(registro("POST", "/pos/equipo/confirmar").size(), 2u);
    EXPECT_EQ(registro("POST", "/pos/equipo/confirmar").at(1).json()["acepta"], true);
}

// A stray scan on the login card is no login attempt: the PIN field as it
// was and nothing sent, with or without F12 and whenever its Enter comes. A
// person's PIN afterwards still logs in.
TEST_F(CajaPrueba, UnaLecturaNoEsUnIntentoDeIngreso) {
    vincular();
    abrir();
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Ingreso);
    struct Caso {
        const char* nombre;
        QString antes;  // typed by the seller first
        bool prefijo;
        Milisegundos antesDelEnter;
    };
    const Caso casos[] = {
        {"campo vacío, el Enter del lector 3 ms después", QString(), false, 3ms},
        {"dos dígitos de la vendedora y la lectura", QStringLiteral("12"), false, 3ms},
        {"el Enter del lector 100 ms después", QStringLiteral("12"), false, 100ms},
        {"una lectura con F12", QStringLiteral("12"), true, 3ms},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // In the first case the text is empty and no key is pressed; the field is empty already
        // because nothing was typed before.
        escribir("pin", caso.antes);
        reloj.avanzar(1000ms);
        auto* editor = campo("pin")->editor();
        const ValorEdicion antes = valorEdicion(*editor);
        if (caso.prefijo) QTest::keyClick(editor, Qt::Key_F12);
        // Thirteen digits, 3 ms apart: longer than a PIN and far faster than the 100 ms a key that
        // escribir uses.
        for (QChar ch : QStringLiteral("7801234567890")) {
            QTest::keyClick(editor, ch.toLatin1());
            reloj.avanzar(3ms);
        }
        // The loop has already moved the clock 3 ms past the last digit, so only the rest is
        // added: 0 ms for a 3 ms Enter, 97 ms for a 100 ms one.
        reloj.avanzar(caso.antesDelEnter - 3ms);
        QTest::keyClick(editor, Qt::Key_Return);
        listo();
        EXPECT_EQ(valorEdicion(*editor), antes);
        // The controller keeps its own copy of the PIN, which would be the one sent, so it is
        // checked apart from the field.
        EXPECT_EQ(ctl().pin(), caso.antes);
        EXPECT_TRUE(registro("POST", "/pos/ingresar").empty());
        reloj.avanzar(1000ms);
    }
    escribir("pin", QStringLiteral("111111"));
    enter();
    // A single request in the whole test: the one typed by a person, with none of the scans before
    // it.
    ASSERT_EQ(registro("POST", "/pos/ingresar").size(), 1u);
    EXPECT_EQ(registro("POST", "/pos/ingresar")[0].json()["pin"], "111111");
}

// Nor is a short code, a scan a busy moment cut, or a burst past the longest
// code: the PIN as the seller left it and nothing sent. A PIN a person typed
// 60 to 150 ms a digit that reaches the register at once after a busy moment
// logs in with its Enter.
TEST_F(CajaPrueba, UnaLecturaCortaOPartidaNoEsUnIntentoDeIngreso) {
    vincular();
    abrir();
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Ingreso);
    ningunaLecturaEntraEn("pin", QStringLiteral("12"), "/pos/ingresar", Caja::textoLecturaPin);
    // The notice and the field are not enough: the controller's copy must also still hold what the
    // seller typed.
    EXPECT_EQ(ctl().pin(), QStringLiteral("12"));
    auto* editor = campo("pin")->editor();
    editor->setFocus();
    editor->selectAll();
    reloj.avanzar(200ms);  // busy: nothing arrives, then everything at once
    // Time stamp for the key events, in milliseconds, apart from the manual clock. The clock
    // stands still during the loop, so only these stamps show that the keys were typed slowly.
    quint64 instante = 9'000'000;
    // Each number is the gap after a digit. The last one, 80 ms, separates the sixth digit from
    // Enter.
    for (const int separacion : {60, 150, 90, 60, 120, 80}) {
        pulsarEnInstante(editor, Qt::Key_1, QStringLiteral("1"), instante);
        instante += quint64(separacion);
    }
    pulsarEnInstante(editor, Qt::Key_Return, QStringLiteral("\r"), instante);
    listo();
    ASSERT_EQ(registro("POST", "/pos/ingresar").size(), 1u);
    EXPECT_EQ(registro("POST", "/pos/ingresar")[0].json()["pin"], "111111");
}

// A seller typing a key every 35 ms is refused like a scanner, but is told
// so on the card, in the words of the field: the entry is gone, nothing was
// sent, and typing again clears the notice and logs in.
TEST_F(CajaPrueba, UnaEntradaRapidaRechazadaSeAvisaEnLaTarjeta) {
    vincular();
    abrir();
    elegirVendedor(QStringLiteral("Carla Rojas"));  // must activate: the card shows all three fields
    struct Caso {
        const char* clave;
        QString rapido;  // typed 35 ms a key
        QString aviso;
    };
    const Caso casos[] = {
        {"activacion", QStringLiteral("4821"), Caja::textoLecturaCodigo},
        {"pin", QStringLiteral("123456"), Caja::textoLecturaPin},
        {"repetirPin", QStringLiteral("123456"), Caja::textoLecturaPin},
    };
    quint64 instante = 20'000'000;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.clave);
        ASSERT_TRUE(campo(caso.clave));
        auto* editor = campo(caso.clave)->editor();
        editor->setFocus();
        // Leaves a second between the fields in the event stamps too, so the burst for one field
        // does not join the one before.
        instante += 1000;
        for (QChar c : caso.rapido) {
            // Digits only: the key code is Key_0 plus the digit's value, so '4' gives Key_4. The
            // stamp grows before it is passed on, so each key comes 35 ms after the last.
            pulsarEnInstante(editor, Qt::Key_0 + (c.unicode() - '0'), QString(c), instante += 35);
            // The clock moves with the stamps, so both agree that the keys were really this fast,
            // unlike the held-up PIN of the previous test.
            reloj.avanzar(35ms);
        }
        reloj.avanzar(1000ms);
        listo();
        // The whole entry is gone, not just its last digits, so the seller does not go on from
        // half a code.
        EXPECT_EQ(campo(caso.clave)->texto(), QString());
        EXPECT_EQ(caja->estado()->mensaje(), caso.aviso);
        EXPECT_TRUE(registro("POST", "/pos/ingresar").empty());
        // The same text at 100 ms a key is accepted: the speed was refused, not the content. It
        // also fills the field for the login at the end.
        escribir(caso.clave, caso.rapido);
        EXPECT_EQ(caja->estado()->mensaje(), QString());
        reloj.avanzar(1000ms);
    }
    // The focus is in the repeated PIN, the last field, so Enter sends the form instead of moving
    // on.
    enter();
    const auto ingreso = registro("POST", "/pos/ingresar");
    ASSERT_EQ(ingreso.size(), 1u);
    EXPECT_EQ(ingreso[0].cuerpo, R"({"vendedorId":"v-carla","pin":"123456","activacion":"4821"})");
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Apertura);
}

// Nor is it an opening fund: the field keeps what the seller typed and its
// Enter opens no shift. The fund typed again opens it.
TEST_F(CajaPrueba, UnaLecturaNoEsUnFondoDeApertura) {
    vincular();
    abrir();
    ingresar(QStringLiteral("Ana Pérez"), QStringLiteral("111111"));
    ASSERT_EQ(ctl().pantalla(), PantallaCaja::Apertura);
    // No notice is passed, so here only the field and the absence of requests are checked.
    ningunaLecturaEntraEn("fondo", QStringLiteral("5000"), "/pos/turnos");
    EXPECT_EQ(ctl().pantalla(), PantallaCaja::Apertura);
    escribir("fondo", QStringLiteral("5000"));
    // The pause sets the Enter clearly apart from the digits, so the one request comes from the
    // seller's own entry.
    reloj.avanzar(1000ms);
    enter();
    ASSERT_EQ(registro("POST", "/pos/turnos").size(), 1u);
    EXPECT_EQ(registro("POST", "/pos/turnos")[0].json()["apertura"], 5000);
}

TEST_F(CajaPrueba, RepetirPinSeRevisaAlCambiarElPrimero) {
    vincular();
    abrir();
    elegirVendedor(QStringLiteral("Carla Rojas"));
    escribir("activacion", QStringLiteral("4821"));
    escribir("pin", QStringLiteral("123456"));
    escribir("repetirPin", QStringLiteral("654321"));
    enter();
    EXPECT_TRUE(registro("POST", "/pos/ingresar").empty());
    EXPECT_EQ(campo("repetirPin")->errorMostrado(), QStringLiteral("Repite el mismo PIN."));
    // Correcting the first field to match clears the other field's message.
    escribir("pin", QStringLiteral("654321"));
    // Typing alone clears it, with no Enter and no visit to the second field: an edit of the first
    // PIN checks the repeated one again.
    EXPECT_EQ(campo("repetirPin")->errorMostrado(), QString());
    // And breaking the match again from the first field shows it again.
    escribir("pin", QStringLiteral("111111"));
    // The check works both ways: with "111111" against "654321" the message returns, again without
    // sending anything.
    EXPECT_EQ(campo("repetirPin")->errorMostrado(), QStringLiteral("Repite el mismo PIN."));
}
