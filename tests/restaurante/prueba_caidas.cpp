// Every at-most-once write of the register, killed while its request is out,
// through the place that makes it: the sale screen's actions (cash movement,
// shift close, take-away order), the receipt dialog's return, and the restaurant
// screen (table opening, round, payment on account). The crash points run
// over the system keychain (a Secret Service of its own) and the test back
// office over TLS; the failure classes over the in-memory keychain.
#include "entorno_detalle.h"

#include "nucleo/valores.h"

#include <QMenu>
#include <chrono>
#include <cstdio>
#include <set>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

using Copia = std::map<QString, std::optional<QString>>;

// How the first send ends when the register dies: the back office wrote and
// holds the answer, or the request still waits at its door.
enum class Caida { Escrita, SinEscribir };

// What a failed send leaves of its entry.
enum class Queda { Nada, Igual, Editable, Otro };

const char* nombreQueda(Queda q) {
    switch (q) {
    case Queda::Nada: return "nada";
    case Queda::Igual: return "igual";
    case Queda::Editable: return "editable";
    case Queda::Otro: return "otro";
    }
    return "?";
}

// One kind of write as the seller makes it.
struct Tipo {
    const char* nombre;
    std::string metodo;
    std::string ruta;
    std::function<void()> preparar;           // screens and state before the write
    std::function<void()> lanzar;             // starts the write at its call site
    std::function<QStringList()> claves;      // its keychain entries
    // What the entry is now, next to the body of the first request.
    std::function<Queda(const Copia&, const std::string& cuerpo)> leer;
    std::function<std::size_t()> registros;  // what the back office holds of it
};

// A sale of the open shift, as the receipt dialog receives it.
Json ventaParaDevolver() {
    return {{"id", "venta-1"},
            {"tipo", "venta"},
            {"numero", 1532},
            {"fecha", "2026-03-14T13:05:00Z"},
            {"punto", "Caja 1 · Providencia"},
            {"operador", "Ana Pérez"},
            {"lineas", Json::array({Json{{"linea", 1}, {"producto", "Café"}, {"presentacion", nullptr},
                                         {"presentacionId", "pres-1"}, {"cantidad", 3}, {"disponible", 3},
                                         {"precio", 1000}, {"importe", 3000}}})},
            {"total", 3000},
            {"pagos", Json::array({Json{{"medio", "Efectivo"}, {"importe", 3000}, {"recibido", nullptr}}})},
            {"factura", nullptr},
            {"turnoAbierto", "t-1"},
            {"boletaMuestra", false},
            {"notaMuestra", false},
            {"reembolsable", Json::array({Json{{"id", "mp-e"}, {"medio", "Efectivo"}, {"disponible", 3000}}})}};
}

class Caidas : public EntornoDetalle {
protected:
    void SetUp() override {
        EntornoDetalle::SetUp();
        jornadaBo->fijarResumen(resumenCierre());
    }
    void TearDown() override {
        delete restaurante.data();
        delete pantalla.data();
        jornada.reset();
        girar();
        for (const auto& l : llaveros)
            for (const auto& k : usadas) {
                esperar(l->borrar(k));
                esperar(l->borrar(claveDistinta(k)));
            }
        EntornoDetalle::TearDown();
    }

    static Json resumenCierre() {
        Json r = JornadaPrueba::resumenDemo();
        r["esperado"] = 45980;
        r["terminal"] = 0;
        for (auto& d : r["detalle"]) d["maquina"] = false;
        return r;
    }
    static Json sesionCon(const std::string& turno) {
        Json s = sesionPrueba();
        s["turno"]["id"] = turno;
        return s;
    }

    // A device whose keychain is `nuevo`: the client and every screen built
    // from here on keep their entries there.
    void usarAlmacen(std::shared_ptr<AlmacenSeguro> nuevo) {
        // Nothing built over the old client outlives it.
        delete restaurante.data();
        delete pantalla.data();
        jornada.reset();
        girar();
        api = std::make_unique<ApiCaja>(
            opcionesPrueba(bo, reloj, nuevo, [](ObtenerCatalogo, FalloCatalogo) -> std::unique_ptr<ServicioCatalogo> {
                return std::make_unique<CatalogoApagado>();
            }));
        api->setOperador(QStringLiteral("v-ana"));
        almacenPantalla = nuevo;
        actual = std::move(nuevo);
    }
    std::shared_ptr<AlmacenSeguro> llaveroNuevo() {
        auto l = std::make_shared<AlmacenLlavero>(QStringLiteral("Quindora Caja prueba ") + nuevoId());
        llaveros.push_back(l);
        return l;
    }
    Copia copiar(const QStringList& claves) {
        Copia c;
        for (const auto& k : claves) {
            usadas.insert(k);
            c[k] = esperar(actual->leer(k));
            if (auto marca = esperar(actual->leer(claveDistinta(k)))) c[claveDistinta(k)] = marca;
        }
        return c;
    }

    // The sale screen with its own actions, as the shell builds it.
    void arrancarVenta(Json sesion) {
        delete pantalla.data();
        girar();
        ParametrosTurnoCaja p;
        p.api = api.get();
        p.sesion = std::move(sesion);
        p.alCerrarTurno = [this]() -> QCoro::Task<> {
            ++turnosCerrados;
            co_return;
        };
        p.salir = [this]() -> QCoro::Task<> {
            ++salidas;
            co_return;
        };
        p.abrirImpresoras = []() -> QCoro::Task<> { co_return; };
        pantalla = new TurnoCaja(std::move(p), actual, &reloj, raiz.get());
        raiz->layout()->addWidget(pantalla);
        pantalla->show();
        EXPECT_TRUE(procesarHasta([&] { return c().listo() && !c().ocupado(); }));
        girar();
    }
    void accionVenta(const char* clave) {
        const QString k = QString::fromLatin1(clave);
        enCurso = lanzarTarea(c().operar([this, k] { return c().acciones(k); }));
    }
    // The restaurant screen in `vista`, over the current client.
    void arrancarRestaurante(const char* vista) {
        abrirRestaurante(vista);
        r().servicio() = RestaurantePOS(api.get(), sesionConMedios());
    }
    // The receipt dialog of the sale, its menu's "Devolución parcial".
    void devolverDesdeElComprobante() {
        enCurso = lanzarTarea(jornada->comprobante(raiz.get(), ventaParaDevolver()));
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Comprobante interno V-1532")));
        auto* menu = modal()->findChild<QMenu*>(QStringLiteral("menu-comprobante"));
        ASSERT_TRUE(menu);
        QAction* parcial = nullptr;
        for (auto* a : menu->actions())
            if (a->text() == QStringLiteral("Devolución parcial")) parcial = a;
        ASSERT_TRUE(parcial);
        parcial->trigger();
        girar();
    }
    // The seller's form of the close, counted exactly.
    void llenarCierre() {
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Cerrar turno")));
        escribirEn(QStringLiteral("campo-contado"), QStringLiteral("45980"));
        principal();
    }
    bool terminarEnCurso() {
        const bool ok = enCurso && terminar(enCurso);
        ocupado = false;
        return ok;
    }
    // The failure the write ended with, as its caller met it.
    std::string falloVisto() {
        if (enCurso && enCurso->error) return codigo(enCurso->error);
        return pantalla ? c().mensaje().toStdString() : std::string();
    }

    // What a kill -9 leaves: screens, dialogs and client gone without
    // another step; the next start finds only `copia`.
    void caerYVolver(const Copia& copia) {
        delete restaurante.data();
        delete pantalla.data();
        jornada.reset();
        navegador->cerrarTodo();
        girar();
        api.reset();
        girar();
        enCurso.reset();
        ocupado = false;
        // Ends the held answer: the back office wrote, the answer is lost.
        bo.detener();
        bo.iniciar();
        auto nuevo = llaveroNuevo();
        for (const auto& [k, v] : copia)
            if (v) esperar(nuevo->escribir(k, *v));
        usarAlmacen(std::move(nuevo));
    }

    // --- The kinds ---------------------------------------------------------------

    static Queda mismoTexto(const Copia& c, const QString& k, const std::string& cuerpo) {
        const auto it = c.find(k);
        if (it == c.end() || !it->second) return Queda::Nada;
        return it->second->toStdString() == cuerpo ? Queda::Igual : Queda::Otro;
    }
    static std::optional<Json> objeto(const Copia& c, const QString& k) {
        const auto it = c.find(k);
        if (it == c.end() || !it->second) return std::nullopt;
        return leerPendiente(*it->second);
    }

    Tipo movimiento() {
        const QString k = QStringLiteral("operacion/t-1/v-ana/movimientos");
        return {"movimiento", "POST", "/pos/movimientos",
                [this] { arrancarVenta(sesionPrueba()); },
                [this] {
                    accionVenta("retiro");
                    llenarMovimiento(QStringLiteral("5000"), QStringLiteral("Pago proveedor"));
                },
                [k] { return QStringList{k}; },
                [k](const Copia& c, const std::string& cuerpo) { return mismoTexto(c, k, cuerpo); },
                [this] { return jornadaBo->movimientos().size(); }};
    }
    Tipo devolucion() {
        const QString k = QStringLiteral("operacion/t-1/v-ana/devoluciones");
        return {"devolución", "POST", "/pos/devoluciones",
                [this] { jornada = std::make_unique<Jornada>(api.get(), sesionPrueba(), actual, &reloj); },
                [this] {
                    devolverDesdeElComprobante();
                    ASSERT_TRUE(esperarDialogo(QStringLiteral("Devolución parcial")));
                    escribirEn(QStringLiteral("cantidad-0"), QStringLiteral("1"));
                    escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("Vencido"));
                    principal();
                    ASSERT_TRUE(esperarDialogo(QStringLiteral("Reembolsar $ 1.000")));
                    principal();
                },
                [k] { return QStringList{k}; },
                [k](const Copia& c, const std::string& cuerpo) { return mismoTexto(c, k, cuerpo); },
                [this] { return jornadaBo->devoluciones().size(); }};
    }
    Tipo retiro() {
        const QString k = QStringLiteral("venta/t-1/v-ana");
        return {"pedido para llevar", "POST", "/pos/restaurante/retiro",
                [this] {
                    arrancarVenta(sesionRestaurante());
                    agregarFila(1);
                    agregarFila(2);
                },
                [this] {
                    accionVenta("retiro-restaurante");
                    ASSERT_TRUE(esperarDialogo(QStringLiteral("Enviar como retiro")));
                    escribirEn(QStringLiteral("campo-referencia"), QStringLiteral("Ana"));
                    principal();
                },
                // The order lives in the saved sale; its mark under its own key.
                [k] { return QStringList{k + QStringLiteral("/retiro"), k}; },
                [k](const Copia& c, const std::string& cuerpo) {
                    const auto carrito = objeto(c, k);
                    if (!carrito) return Queda::Nada;
                    const Json enviado = Json::parse(cuerpo);
                    if ((*carrito)["id"] != enviado["id"] || (*carrito)["lineas"].size() != 2) return Queda::Otro;
                    // Written only while true: a missing key is false.
                    return carrito->value("retiroPreparado", false) ? Queda::Igual : Queda::Editable;
                },
                [this] { return restauranteBo->atenciones().size(); }};
    }
    Tipo apertura(const char* mesa, const std::string& mesaId) {
        const QString k = claveApertura(QStringLiteral("t-1"), QString::fromStdString(mesaId));
        const QString nombre = QString::fromLatin1(mesa);
        return {"apertura de mesa", "POST", "/pos/restaurante/atenciones",
                [this] { arrancarRestaurante(vistaSalon); },
                [this, nombre] {
                    auto* b = mesaLlamada(nombre);
                    ASSERT_TRUE(b);
                    b->click();
                    ASSERT_TRUE(esperarDialogo(QStringLiteral("Abrir ") + nombre));
                    escribirEn(QStringLiteral("campo-comensales"), QStringLiteral("2"));
                    principal();
                },
                [k] { return QStringList{k}; },
                [k](const Copia& c, const std::string& cuerpo) {
                    const auto guardada = objeto(c, k);
                    if (!guardada) return Queda::Nada;
                    const Json enviado = Json::parse(cuerpo);
                    return (*guardada)["id"] == enviado["id"] && (*guardada)["comensales"] == enviado["comensales"]
                               ? Queda::Igual
                               : Queda::Otro;
                },
                [this] { return restauranteBo->atenciones().size(); }};
    }
    Tipo ronda() {
        const QString k = claveRonda(QStringLiteral("t-1"), QStringLiteral("v-ana"), QStringLiteral("a-101"));
        return {"ronda", "POST", "/pos/restaurante/atenciones/a-101/comandas",
                [this] {
                    arrancarRestaurante(vistaSalon);
                    seleccionar("a-101");
                    agregar(QStringLiteral("Medialuna"));
                },
                [this] { pulsarSinEsperar(QStringLiteral("Enviar a cocina")); },
                [k] { return QStringList{k}; },
                [k](const Copia& c, const std::string& cuerpo) {
                    const auto borrador = objeto(c, k);
                    if (!borrador) return Queda::Nada;
                    const Json enviado = Json::parse(cuerpo);
                    if ((*borrador)["id"] != enviado["id"]) return Queda::Otro;
                    return (*borrador)["enviando"] == true ? Queda::Igual : Queda::Editable;
                },
                [this] { return restauranteBo->atencion("a-101")->at("lineas").size(); }};
    }
    Tipo abono() {
        const QString k = claveAbono(QStringLiteral("a-102"));
        return {"abono a cuenta", "POST", "/pos/restaurante/atenciones/a-102/abonos",
                [this] {
                    arrancarRestaurante(vistaCuentas);
                    seleccionar("a-102");
                },
                [this] {
                    pulsarSinEsperar(QStringLiteral("Cobrar"));
                    ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
                    elegirOpcion(QStringLiteral("Efectivo"));
                    ASSERT_TRUE(procesarHasta([&] { return titulo().startsWith(QStringLiteral("Cuenta · ")); }));
                    girar();
                    escribirEn(QStringLiteral("campo-abono-consumo"), QStringLiteral("1000"));
                    principal();
                },
                [k] { return QStringList{k}; },
                [k](const Copia& c, const std::string& cuerpo) { return mismoTexto(c, k, cuerpo); },
                [this] { return restauranteBo->atencion("a-102")->at("abonos").size(); }};
    }

    // --- The crash points ----------------------------------------------------------

    struct Punto {
        Tipo tipo;
        Caida caida;
        std::function<void()> recuperar;  // after the restart, at the same call site
        std::size_t reenvios;             // requests the recovery sends
        bool entradaAlFinal = false;      // the entry may outlive the recovery
    };

    // Each point: the write starts; when its request reaches the back office
    // the keychain is copied (the entry must be there already); the register
    // dies with the answer; a new one over that copy recovers as the seller
    // would. The resends carry the first body byte for byte and the back
    // office ends with exactly one record.
    void recorrer(const std::vector<Punto>& puntos) {
        const auto inicio = std::chrono::steady_clock::now();
        for (const auto& p : puntos) {
            SCOPED_TRACE(std::string(p.tipo.nombre) + (p.caida == Caida::Escrita ? " / escrita" : " / sin escribir"));
            punto(p);
            // A row that stopped half-way leaves nothing to the next one.
            navegador->cerrarTodo();
            girar();
            bo.quitarFallos();
            enCurso.reset();
            ocupado = false;
        }
        const auto segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        std::printf("%zu crash points in %.1f s\n", puntos.size(), segundos);
    }
    void punto(const Punto& p) {
        {
            usarAlmacen(llaveroNuevo());
            p.tipo.preparar();
            const std::size_t antes = bo.registro(p.tipo.metodo, p.tipo.ruta).size();
            const std::size_t registrosAntes = p.tipo.registros();
            if (p.caida == Caida::Escrita) {
                Respuesta fallo = Respuesta::corte();
                fallo.retraso = 60s;  // the handler runs; the answer waits until the kill
                bo.fallar(p.tipo.metodo, p.tipo.ruta, fallo);
            } else {
                bo.retrasar(p.tipo.metodo, p.tipo.ruta, 60s);
            }
            p.tipo.lanzar();
            ASSERT_TRUE(procesarHasta([&] { return bo.registro(p.tipo.metodo, p.tipo.ruta).size() > antes; }, 10s));
            const Copia copia = copiar(p.tipo.claves());
            const std::string cuerpo = bo.registro(p.tipo.metodo, p.tipo.ruta)[antes].cuerpo;
            EXPECT_EQ(nombreQueda(p.tipo.leer(copia, cuerpo)), nombreQueda(Queda::Igual))
                << "stored before the request left: " << cuerpo;
            ASSERT_TRUE(enCurso);
            EXPECT_FALSE(enCurso->listo) << "the answer is still out";
            caerYVolver(copia);
            bo.quitarFallos();
            EXPECT_EQ(p.tipo.registros() - registrosAntes, p.caida == Caida::Escrita ? 1u : 0u);

            const std::size_t tras = bo.registro(p.tipo.metodo, p.tipo.ruta).size();
            p.recuperar();
            const auto todos = bo.registro(p.tipo.metodo, p.tipo.ruta);
            EXPECT_EQ(todos.size() - tras, p.reenvios);
            for (std::size_t i = tras; i < todos.size(); ++i) EXPECT_EQ(todos[i].cuerpo, cuerpo) << "the same id and bytes";
            EXPECT_EQ(p.tipo.registros() - registrosAntes, 1u) << "exactly one record";
            if (!p.entradaAlFinal)
                for (const auto& [k, v] : copiar(p.tipo.claves())) EXPECT_FALSE(v) << k.toStdString();
        }
    }

    // --- The failure classes ---------------------------------------------------------

    struct Clase {
        const char* nombre;
        Respuesta respuesta;
        bool tiempo = false;  // the answer never comes: the client's limit ends the wait
    };
    static std::vector<Clase> clases() {
        Respuesta colgada = Respuesta::corte();
        colgada.retraso = 60s;
        return {
            {"tiempo agotado", colgada, true},
            {"conexión cortada", Respuesta::corte()},
            {"503", Respuesta::error(503, "no_disponible")},
            {"401", Respuesta::error(401, "sesion_requerida")},
            {"429", Respuesta::error(429, "demasiadas_solicitudes")},
            {"409 operacion_distinta", Respuesta::error(409, "operacion_distinta")},
            {"422", Respuesta::error(422, "datos_invalidos")},
        };
    }

    // The kind's write fails once per class (in-memory keychain, real call
    // site, real TLS); what the entry becomes is compared with `esperado`, in
    // the order of clases(). `marca`: the kind marks an "operacion_distinta"
    // entry so the seller can discard it.
    void porClase(const std::function<Tipo()>& crear, const std::vector<Queda>& esperado, bool marca) {
        const auto lista = clases();
        ASSERT_EQ(esperado.size(), lista.size());
        for (std::size_t i = 0; i < lista.size(); ++i) {
            const Clase& clase = lista[i];
            SCOPED_TRACE(clase.nombre);
            delete restaurante.data();
            delete pantalla.data();
            girar();
            almacen->valores().clear();
            usarAlmacen(almacen);
            restauranteBo->fijar(RestaurantePrueba::planoDemo(), RestaurantePrueba::atencionesDemo());
            const int salidasAntes = salidas;
            const Tipo tipo = crear();
            tipo.preparar();
            const std::size_t antes = bo.registro(tipo.metodo, tipo.ruta).size();
            bo.fallar(tipo.metodo, tipo.ruta, clase.respuesta);
            tipo.lanzar();
            ASSERT_TRUE(procesarHasta([&] { return bo.registro(tipo.metodo, tipo.ruta).size() > antes; }, 30s));
            if (clase.tiempo) {
                // Past the client's limits for opening a request and for its head.
                for (int paso = 0; paso < 8 && enCurso && !enCurso->listo; ++paso) {
                    reloj.avanzar(6s);
                    procesar(20ms);
                }
            }
            ASSERT_TRUE(terminarEnCurso());
            EXPECT_TRUE(!falloVisto().empty() || salidas > salidasAntes) << "the failure reaches the seller";
            const std::string cuerpo = bo.registro(tipo.metodo, tipo.ruta)[antes].cuerpo;
            const Copia ahora = copiar(tipo.claves());
            EXPECT_EQ(nombreQueda(tipo.leer(ahora, cuerpo)), nombreQueda(esperado[i]));
            const bool marcada = ahora.count(claveDistinta(tipo.claves().front())) > 0;
            EXPECT_EQ(marcada, marca && std::string(clase.nombre) == "409 operacion_distinta");
            bo.quitarFallos();
            if (clase.tiempo) {
                // Frees the held answer.
                bo.detener();
                bo.iniciar();
            }
        }
    }

    std::vector<std::shared_ptr<AlmacenSeguro>> llaveros;
    std::shared_ptr<AlmacenSeguro> actual;
    std::set<QString> usadas;
    std::unique_ptr<Jornada> jornada;
    int turnosCerrados = 0;
};

const std::vector<Queda> seConserva = {Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual,
                                       Queda::Igual, Queda::Igual, Queda::Nada};

TEST_F(Caidas, PuntosDeCaidaDeLasOperacionesDelTurno) {
    const auto recuperarMovimiento = [this] {
        arrancarVenta(sesionPrueba());
        accionVenta("retiro");
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
        principal();
        ASSERT_TRUE(terminarEnCurso());
        EXPECT_EQ(c().mensaje(), QStringLiteral("Movimiento de efectivo registrado."));
    };
    const auto recuperarDevolucion = [this] {
        jornada = std::make_unique<Jornada>(api.get(), sesionPrueba(), actual, &reloj);
        devolverDesdeElComprobante();
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
        principal();
        ASSERT_TRUE(terminarEnCurso());
        EXPECT_FALSE(enCurso->error);
    };
    const auto recuperarRetiro = [this] {
        arrancarVenta(sesionRestaurante());
        EXPECT_TRUE(c().retiroPreparado());
        accionVenta("retiro-restaurante");
        girar();
        EXPECT_EQ(navegador->profundidad(), 0) << "the confirmed send goes without a dialog";
        ASSERT_TRUE(terminarEnCurso());
        EXPECT_TRUE(c().mensaje().endsWith(QStringLiteral(" enviado a cocina."))) << c().mensaje().toStdString();
        EXPECT_TRUE(c().venta().lineas.empty());
    };
    recorrer({
        {movimiento(), Caida::Escrita, recuperarMovimiento, 1},
        {movimiento(), Caida::SinEscribir, recuperarMovimiento, 1},
        {devolucion(), Caida::Escrita, recuperarDevolucion, 1},
        {devolucion(), Caida::SinEscribir, recuperarDevolucion, 1},
        {retiro(), Caida::Escrita, recuperarRetiro, 1},
        {retiro(), Caida::SinEscribir, recuperarRetiro, 1},
    });
}

TEST_F(Caidas, PuntosDeCaidaDelRestaurante) {
    // The back office opened the table: the plan shows it taken by that order.
    const auto recuperarAperturaEscrita = [this] {
        arrancarRestaurante(vistaSalon);
        auto* b = mesaLlamada(QStringLiteral("Mesa 1"));
        ASSERT_TRUE(b);
        b->click();
        ASSERT_TRUE(esperarDetalle());
        EXPECT_EQ(navegador->profundidad(), 0) << "a taken table opens its order";
        ASSERT_TRUE(r().seleccion());
        const Json enviado = Json::parse(bo.registro("POST", "/pos/restaurante/atenciones").back().cuerpo);
        EXPECT_EQ(r().seleccion()->toStdString(), "a-" + enviado["id"].get<std::string>());
    };
    // Never reached the back office: the stored opening goes again, its guests
    // winning over the number typed now.
    const auto recuperarAperturaSinEscribir = [this] {
        arrancarRestaurante(vistaSalon);
        auto* b = mesaLlamada(QStringLiteral("Mesa 4"));
        ASSERT_TRUE(b);
        b->click();
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Abrir Mesa 4")));
        escribirEn(QStringLiteral("campo-comensales"), QStringLiteral("3"));
        principal();
        EXPECT_EQ(codigo(terminarAccion()), "");
        ASSERT_TRUE(r().seleccion());
        EXPECT_EQ(restauranteBo->atencion(r().seleccion()->toStdString())->at("comensales"), 2);
    };
    const auto recuperarRonda = [this] {
        arrancarRestaurante(vistaSalon);
        seleccionar("a-101");
        EXPECT_EQ(codigo(pulsar(QStringLiteral("Reintentar envío"))), "");
        ASSERT_TRUE(esperarDetalle());
        EXPECT_FALSE(r().enviando());
    };
    // Sent again as stored, with no dialog.
    const auto recuperarAbonoSinEscribir = [this] {
        arrancarRestaurante(vistaCuentas);
        seleccionar("a-102");
        pulsarSinEsperar(QStringLiteral("Cobrar"));
        EXPECT_EQ(codigo(terminarAccion()), "");
        EXPECT_EQ(navegador->profundidad(), 0);
    };
    // The order already lists it: the entry goes and the dialogs follow.
    const auto recuperarAbonoEscrito = [this] {
        arrancarRestaurante(vistaCuentas);
        seleccionar("a-102");
        pulsarSinEsperar(QStringLiteral("Cobrar"));
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
        cancelar();
        EXPECT_EQ(codigo(terminarAccion()), "");
    };
    recorrer({
        // The stored opening of a table the back office opened is a matter of
        // its own (a later opening of the same table); not asserted here.
        {apertura("Mesa 1", "m-1"), Caida::Escrita, recuperarAperturaEscrita, 0, true},
        {apertura("Mesa 4", "m-4"), Caida::SinEscribir, recuperarAperturaSinEscribir, 1},
        {ronda(), Caida::Escrita, recuperarRonda, 1},
        {ronda(), Caida::SinEscribir, recuperarRonda, 1},
        {abono(), Caida::Escrita, recuperarAbonoEscrito, 0},
        {abono(), Caida::SinEscribir, recuperarAbonoSinEscribir, 1},
    });
}

// The close is not journaled: the shift id in its path makes a resend harmless
// and "turno_cerrado" tells the register that a lost close went through.
TEST_F(Caidas, PuntoDeCaidaDelCierre) {
    for (const Caida caida : {Caida::Escrita, Caida::SinEscribir}) {
        const std::string turno = caida == Caida::Escrita ? "t-c1" : "t-c2";
        const std::string ruta = "/pos/turnos/" + turno;
        SCOPED_TRACE(turno);
        usarAlmacen(llaveroNuevo());
        arrancarVenta(sesionCon(turno));
        if (caida == Caida::Escrita) {
            Respuesta fallo = Respuesta::corte();
            fallo.retraso = 60s;
            bo.fallar("PUT", ruta, fallo);
        } else {
            bo.retrasar("PUT", ruta, 60s);
        }
        accionVenta("cerrar");
        llenarCierre();
        ASSERT_TRUE(procesarHasta([&] { return !bo.registro("PUT", ruta).empty(); }, 30s));
        const std::string cuerpo = bo.registro("PUT", ruta)[0].cuerpo;
        const QString pendientes = QStringLiteral("operacion/") + QString::fromStdString(turno) + QStringLiteral("/v-ana/");
        const Copia copia = copiar({pendientes + QStringLiteral("movimientos"), pendientes + QStringLiteral("devoluciones")});
        for (const auto& [k, v] : copia) EXPECT_FALSE(v) << "nothing pending is left behind: " << k.toStdString();
        EXPECT_FALSE(enCurso->listo);
        caerYVolver(copia);
        bo.quitarFallos();
        EXPECT_EQ(jornadaBo->cerrado(turno), caida == Caida::Escrita);

        const int antes = turnosCerrados;
        arrancarVenta(sesionCon(turno));
        accionVenta("cerrar");
        llenarCierre();
        if (caida == Caida::SinEscribir) {
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Arqueo de caja")));
            cancelar();
        }
        ASSERT_TRUE(terminarEnCurso());
        EXPECT_EQ(turnosCerrados - antes, 1) << "the register hands over to a closed shift";
        const auto todos = bo.registro("PUT", ruta);
        ASSERT_EQ(todos.size(), 2u);
        EXPECT_EQ(todos[1].cuerpo, cuerpo);
        EXPECT_TRUE(jornadaBo->cerrado(turno));
        EXPECT_EQ(jornadaBo->cierres().size(), caida == Caida::Escrita ? 1u : 2u) << "one close per shift";
    }
}

TEST_F(Caidas, MovimientoPorClaseDeFallo) {
    porClase([this] { return movimiento(); }, seConserva, true);
}

TEST_F(Caidas, DevolucionPorClaseDeFallo) {
    porClase([this] { return devolucion(); }, seConserva, true);
}

TEST_F(Caidas, AbonoPorClaseDeFallo) {
    porClase([this] { return abono(); }, seConserva, true);
}

TEST_F(Caidas, RondaPorClaseDeFallo) {
    // A definitive refusal hands the round back to the seller.
    porClase([this] { return ronda(); },
             {Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Editable},
             true);
}

TEST_F(Caidas, RetiroPorClaseDeFallo) {
    // The cart stays; a definitive refusal makes it the seller's again.
    porClase([this] { return retiro(); },
             {Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Editable},
             true);
}

TEST_F(Caidas, AperturaPorClaseDeFallo) {
    // Any definitive refusal drops a stored opening, "operacion_distinta" too.
    porClase([this] { return apertura("Mesa 1", "m-1"); },
             {Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Igual, Queda::Nada, Queda::Nada}, false);
}

// The close over every class: the shift stays open with the failure shown,
// and the next close ends it once (a close the back office did take answers
// "turno_cerrado" to the resend, which counts as closed).
TEST_F(Caidas, CierrePorClaseDeFallo) {
    int n = 0;
    for (const auto& clase : clases()) {
        SCOPED_TRACE(clase.nombre);
        const std::string turno = "t-k" + std::to_string(++n);
        const std::string ruta = "/pos/turnos/" + turno;
        delete pantalla.data();
        girar();
        usarAlmacen(almacen);
        arrancarVenta(sesionCon(turno));
        bo.fallar("PUT", ruta, clase.respuesta);
        const int antes = turnosCerrados;
        const int salidasAntes = salidas;
        accionVenta("cerrar");
        llenarCierre();
        ASSERT_TRUE(procesarHasta([&] { return !bo.registro("PUT", ruta).empty(); }, 30s));
        if (clase.tiempo)
            for (int paso = 0; paso < 8 && !enCurso->listo; ++paso) {
                reloj.avanzar(6s);
                procesar(20ms);
            }
        ASSERT_TRUE(terminarEnCurso());
        EXPECT_EQ(turnosCerrados, antes) << "the shift stays open on the register";
        EXPECT_TRUE(!c().mensaje().isEmpty() || salidas > salidasAntes) << "the failure reaches the seller";
        bo.quitarFallos();
        if (clase.tiempo) {
            bo.detener();
            bo.iniciar();
        }
        const bool escrito = clase.respuesta.cortar;
        EXPECT_EQ(jornadaBo->cerrado(turno), escrito);

        accionVenta("cerrar");
        llenarCierre();
        if (!escrito) {
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Arqueo de caja")));
            cancelar();
        }
        ASSERT_TRUE(terminarEnCurso());
        EXPECT_EQ(turnosCerrados - antes, 1);
        EXPECT_TRUE(jornadaBo->cerrado(turno));
        const auto cuerpos = bo.registro("PUT", ruta);
        ASSERT_EQ(cuerpos.size(), 2u);
        EXPECT_EQ(cuerpos[1].cuerpo, cuerpos[0].cuerpo);
    }
    EXPECT_EQ(jornadaBo->cierres().size(), clases().size()) << "one close per shift";
}

}  // namespace
