// A key nobody meant decides nothing: every dialog over the sale screen and
// the restaurant screens, against a scanner's burst (with and without F12), a
// reflexive Enter and a held one, through the application's real key filter
// (the sale screen's reader installed on the application) on the test clock.
#include "dibujo_prueba.h"
#include "entorno_detalle.h"

#include "cobro/cobro_asistente.h"
#include "cobro/cobro_tarjeta.h"
#include "diario/dialogo_pendiente.h"
#include "diario/operacion_pendiente.h"
#include "rutas_cobro.h"
#include "turno/acciones_venta.h"
#include "turno/embudo_turno.h"
#include "turno/turno_cobro.h"

#include <QScrollBar>

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

namespace {

const QString lectura = QStringLiteral("7800000000035");

// A dialog opened for one case and how to tell that it decided something.
struct Abierto {
    std::function<bool()> decidido;
};

class Rafagas : public EntornoDetalle {
public:
    // Each opens one real dialog over the sale screen, focused as the seller finds it.
    // `carritoActual` false: a pending charge's check, with "Registrar reversa confirmada".
    Abierto abrirTarjeta(const char* estado, bool carritoActual = true) {
        CobroManual cobro = Json{{"id", "c-1"}, {"estado", estado}, {"tarjeta", 6000}};
        Reloj* r = &reloj;
        ConstruirVerificacion construir = [cobro, r, carritoActual](ResponderVerificacion responder,
                                                                    std::optional<QString> s) -> QWidget* {
            return vistaVerificarTarjeta(cobro, true, carritoActual, std::move(responder), std::move(s), *r);
        };
        auto tarea = lanzarTarea(presentarEnDialogo(pantalla.data(), std::move(construir)));
        vivos.push_back([tarea] { return tarea->listo; });
        girar();
        if (QString::fromLatin1(estado) == QLatin1String("aprobado"))
            enfocarOpcion(QStringLiteral("Registrar venta ya aprobada"));
        else
            EXPECT_TRUE(procesarHasta([&] {
                return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "opcion-aprobado";
            })) << "\"Aprobado\" takes the focus";
        // An answer closes its dialog at once.
        return mientrasRuta();
    }
    // The order's account charge, as its button starts it.
    void cobrarCuenta() {
        servicioCuenta.emplace(api.get(), sesionConMedios());
        auto tarea = lanzarTarea(servicioCuenta->cobrarCuenta(raiz.get(), *restauranteBo->atencion("a-1")));
        vivos.push_back([tarea] { return tarea->listo; });
    }
    Abierto abrirDebito() {
        cobrarCuenta();
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Verificar débito · $ 11.000")));
        enfocarOpcion(QStringLiteral("Aprobado en el terminal"));
        return mientrasRuta();
    }
    // A payment on account's form for the same order with no debit pending:
    // its amounts prefilled with what is owed.
    Abierto abrirAbono() {
        restauranteBo->fijarDebito("a-1", nullptr);
        cobrarCuenta();
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
        elegirOpcion(QStringLiteral("Efectivo"));
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Cuenta · Mesa 1")));
        restauranteBo->fijarDebito("a-1", debito());
        return mientrasRuta();
    }
    Abierto abrirAsistente(std::vector<MedioPago> medios = {tarjeta()}) {
        auto enviados = std::make_shared<int>(0);
        EnviarCobro enviar = [enviados](CobroElegido, PresentarVerificacion) -> QCoro::Task<std::optional<Json>> {
            ++*enviados;
            co_return std::nullopt;
        };
        auto tarea = lanzarTarea(elegirCobro(pantalla.data(), c().venta(), std::move(medios), {}, enviar, std::nullopt,
                                             {}, &reloj));
        vivos.push_back([tarea] { return tarea->listo; });
        girar();
        return {[enviados] { return *enviados > 0; }};
    }
    // The wizard's cash step: the amount received, prefilled with the total.
    Abierto abrirEfectivo() {
        Abierto a = abrirAsistente({efectivo(), tarjeta()});
        QAbstractButton* medio = nullptr;
        for (auto* b : modal()->findChildren<QAbstractButton*>())
            if (b->text() == QLatin1String("Efectivo")) medio = b;
        EXPECT_TRUE(medio);
        if (!medio) return a;
        medio->click();
        girar();
        principal();
        EXPECT_TRUE(procesarHasta([&] { return campoDialogo(QStringLiteral("efectivo-recibido")); }));
        return a;
    }
    // The wizard's step that combines cash with a card.
    Abierto abrirCombinar() {
        Abierto a = abrirEfectivo();
        if (QAbstractButton* b = botonDialogo(QStringLiteral("Combinar con tarjeta"))) b->click();
        girar();
        EXPECT_TRUE(procesarHasta([&] { return botonDialogo(QStringLiteral("Solo efectivo")); }));
        return a;
    }
    Abierto abrirRecuperar() {
        auto tarea = lanzarTarea(
            preguntarPendiente(pantalla.data(), QStringLiteral("Quedó una venta sin confirmar."), true, reloj));
        vivos.push_back([tarea] { return tarea->listo; });
        girar();
        return {[tarea] { return tarea->listo && tarea->valor == EleccionPendiente::Recuperar; }};
    }
    Abierto abrirDescarte() {
        auto tarea = lanzarTarea(confirmarDescarte(pantalla.data(), QStringLiteral("Venta · $ 1.000"), QString(), reloj));
        vivos.push_back([tarea] { return tarea->listo; });
        girar();
        return {[tarea] { return tarea->listo && tarea->valor == true; }};
    }
    Abierto abrirNombre(const QString& titulo, QCoro::Task<> accion) {
        auto tarea = lanzarTarea(std::move(accion));
        vivos.push_back([tarea] { return tarea->listo; });
        EXPECT_TRUE(esperarDialogo(titulo));
        return mientrasRuta();
    }
    Abierto abrirSuspender() { return abrirNombre(QStringLiteral("Suspender venta"), accionesVenta->suspender()); }
    Abierto abrirRetiro() {
        return abrirNombre(QStringLiteral("Enviar como retiro"), accionesVenta->retiroRestaurante());
    }
    Abierto abrirIngreso() {
        Abierto a = abrirNombre(QStringLiteral("Ingreso de efectivo"), accionesVenta->ingreso());
        escribirEn(QStringLiteral("campo-importe"), QStringLiteral("5000"));
        escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("Cambio"));
        return a;
    }
    // "Aprobado en el terminal" on the debit check, then its form.
    Abierto abrirRegistroDebito() {
        abrirDebito();
        reloj.avanzar(600ms);
        enter();
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Registrar débito")));
        return mientrasRuta();
    }
    // A free table of the plan: "Comensales" opens with 1, selected.
    Abierto abrirComensales() {
        abrirRestaurante(vistaSalon);
        auto* mesa = mesaLlamada(QStringLiteral("Mesa 3"));
        EXPECT_TRUE(mesa);
        if (mesa) mesa->click();
        EXPECT_TRUE(esperarDialogo(QStringLiteral("Abrir Mesa 3")));
        vivos.push_back([this] { return !ocupado || (enCurso && enCurso->listo); });
        return mientrasRuta();
    }

    // The screen's own pay action and its wizard on the first step; with
    // `tarjeta` the card machine chosen there.
    void prepararAsistente(bool tarjeta) {
        instalarCobro(c());
        c().iniciarCobro();
        ASSERT_TRUE(procesarHasta([&] { return modal() && modal()->objectName() == "cobro-pago"; }));
        if (tarjeta) {
            auto* opcion = modal()->findChild<QWidget*>(QStringLiteral("opcion-fp-tj"));
            ASSERT_TRUE(opcion);
            QTest::mouseClick(opcion, Qt::LeftButton);
            girar();
        }
    }
    // A cash movement whose answer never came; `distinta`: the back office
    // holds another one under its id, so it may be discarded.
    void guardarMovimiento(bool distinta) {
        almacen->valores()[clave()] = QStringLiteral(
            R"({"tipo":"ingreso","importe":5000,"motivo":"Cambio","id":"mov-1","turnoId":"t-1"})");
        if (distinta) almacen->valores()[claveDistinta(clave())] = QStringLiteral("1");
    }
    bool esperarFoco(const char* nombre) {
        return procesarHasta([nombre] {
            QWidget* w = QApplication::focusWidget();
            for (; w; w = w->parentWidget())
                if (w->objectName() == QLatin1String(nombre)) return true;
            return false;
        });
    }
    std::size_t peticionesBajo(const std::string& metodo, const std::string& prefijo) const {
        std::size_t n = 0;
        for (const auto& p : bo.registro())
            if (p.metodo == metodo && p.ruta.rfind(prefijo, 0) == 0) ++n;
        return n;
    }

protected:
    static Json debito() {
        return {{"id", "deb-1"},     {"turnoId", "t-1"},  {"formaPagoId", "fp-tj"},
                {"consumo", 10000}, {"propina", 1000}, {"propinaCuenta", 1000}};
    }
    void SetUp() override {
        EntornoDetalle::SetUp();
        cobrosBo = rutasCobro(bo);
        nuevaVenta();
    }
    // The back office's orders as at the start (a-1 with a card debit to
    // verify), a new sale screen with a one-line sale and its actions, and
    // nothing stored.
    void nuevaVenta() {
        restauranteBo->fijar(RestaurantePrueba::planoDemo(),
                             {pedidoPrueba("a-1", "Mesa 1", Json::array({lineaPedido("c-1", 1, "Menú", 10000, "entregado")})),
                              pedidoPrueba("a-2", "Mesa 2", Json::array({lineaPedido("c-2", 1, "Menú", 8000, "entregado")}))});
        restauranteBo->fijarDebito("a-1", debito());
        if (restaurante) {
            r().refrescar();
            esperarLista();
        }
        for (auto it = almacen->valores().begin(); it != almacen->valores().end();)
            it = it->first.startsWith(QStringLiteral("venta/")) ? almacen->valores().erase(it) : std::next(it);
        abrir(sesionConMedios());
        agregarFila(1);
        accionesVenta = instalarAcciones(c());
    }
    void TearDown() override {
        navegador->cerrarTodo();
        girar();
        EntornoDetalle::TearDown();
    }

    // The scanner at its own speed: digits 3 ms apart, then its Enter.
    void rafaga(Milisegundos antesDelEnter = 3ms) {
        for (QChar ch : lectura) {
            QTest::keyClick(enfocado(), ch.toLatin1());
            reloj.avanzar(3ms);
        }
        reloj.avanzar(antesDelEnter);
        QTest::keyClick(enfocado(), Qt::Key_Return);
        girar();
    }
    void rafagaF12() {
        QTest::keyClick(enfocado(), Qt::Key_F12);
        for (QChar ch : lectura) {
            reloj.avanzar(3ms);
            QTest::keyClick(enfocado(), ch.toLatin1());
        }
        reloj.avanzar(3ms);
        QTest::keyClick(enfocado(), Qt::Key_Return);
        girar();
    }
    void enter() {
        QTest::keyClick(enfocado(), Qt::Key_Return);
        girar();
    }
    QWidget* enfocado() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w : raiz.get();
    }
    // The seller sees the notice above the dialog's barrier.
    bool avisoVisible() const {
        for (auto* l : raiz->findChildren<QLabel*>())
            if (l->isVisible() && l->text() == QString::fromUtf8(textoLecturaBajoDialogo)) return true;
        return false;
    }
    // The notice stands above the barrier, clear of the dialog's frame where
    // the window leaves room: it stays until closed and must hide no choice.
    QWidget* modalBarrera() const {
        QWidget* w = modal();
        while (w && w->objectName() != QLatin1String("barrera-pos")) w = w->parentWidget();
        return w;
    }
    bool avisoTapaElDialogo() const {
        for (auto* l : raiz->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->text() != QString::fromUtf8(textoLecturaBajoDialogo)) continue;
            QWidget* aviso = l;
            while (aviso->parentWidget() && aviso->parentWidget()->objectName() != QLatin1String("barrera-pos"))
                aviso = aviso->parentWidget();
            // Back under the screen, behind the barrier of a dialog opened since.
            if (!aviso->parentWidget() || aviso->parentWidget() != modalBarrera()) continue;
            const QRect marco(modal()->mapTo(raiz.get(), QPoint(0, 0)), modal()->size());
            // The frame's shadow margin (3 px) may touch the gap, never the frame.
            const QRect visto = QRect(aviso->mapTo(raiz.get(), QPoint(0, 0)), aviso->size()).adjusted(3, 3, -3, -3);
            return visto.intersects(marco);
        }
        return false;
    }
    void enfocarOpcion(const QString& etiqueta) {
        for (auto* b : modal()->findChildren<QPushButton*>())
            if (b->text() == etiqueta || b->accessibleName() == etiqueta) {
                b->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(b->hasFocus());
                return;
            }
        FAIL() << "sin opción " << etiqueta.toStdString();
    }

    // Each case of a table starts with a line in the cart and no notice...
    void empezarCaso() {
        // A person's Enter in an earlier case may have suspended or sent the sale.
        if (c().venta().lineas.empty()) agregarFila(1);
        c().cerrarAviso();
        bo.limpiarRegistro();
    }
    // --- A notice over a dialog as the seller sees it ----------------------------------
    // Where `w` shows in the window: its rect cut by every ancestor's.
    QRect visto(const QWidget* w) const {
        QRect r(w->mapTo(raiz.get(), QPoint(0, 0)), w->size());
        for (const QWidget* p = w->parentWidget(); p && p != raiz.get(); p = p->parentWidget())
            r &= QRect(p->mapTo(raiz.get(), QPoint(0, 0)), p->size());
        return r;
    }
    // A dialog titled `titulo` over the sale screen: what `arriba` puts in its
    // body, then a plain text (returned) that may wrap below it.
    QPointer<QLabel> abrirConDetalle(const QString& titulo,
                                     std::function<void(QWidget* cuerpo, QVBoxLayout* columna)> arriba) {
        auto detalle = std::make_shared<QPointer<QLabel>>();
        ConstructorContenido construir = [detalle, arriba](std::function<void()>) -> QWidget* {
            auto* cuerpo = new QWidget;
            auto* columna = new QVBoxLayout(cuerpo);
            arriba(cuerpo, columna);
            *detalle = new QLabel(QStringLiteral("Detalle de la operación en curso."), cuerpo);
            (*detalle)->setWordWrap(true);
            (*detalle)->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            columna->addWidget(*detalle);
            return cuerpo;
        };
        OpcionesEditar alto;
        alto.reservarAltura = true;
        auto tarea = lanzarTarea(editar(pantalla.data(), titulo, construir, [] { return 0; }, alto));
        vivos.push_back([tarea] { return tarea->listo; });
        EXPECT_TRUE(esperarDialogo(titulo));
        return *detalle;
    }
    // A scan over the dialog, drawn as the seller sees it (every move and
    // resize still pending is sent, and the notice placed again after them):
    // the notice `aviso` reads whole over the dialog.
    void escanearYVerAviso(const QString& aviso) {
        reloj.avanzar(600ms);
        rafaga();
        raiz->grab();
        girar();
        seLee(aviso);
        ASSERT_TRUE(sobreDialogo(avisoCon(aviso)));
    }
    // A dialog's text stretched down to its actions, with nothing to scroll:
    // what is left below it holds no notice.
    void estirarHastaLasAcciones(QLabel* detalle) {
        QScrollArea* area = nullptr;
        for (QWidget* w = detalle->parentWidget(); w && !area; w = w->parentWidget())
            area = qobject_cast<QScrollArea*>(w);
        ASSERT_TRUE(area);
        detalle->setMinimumHeight(detalle->height() + area->viewport()->height() -
                                  area->widget()->minimumSizeHint().height());
        girar();
        ASSERT_FALSE(area->verticalScrollBar()->isVisible());
        ASSERT_GE(visto(detalle).bottom() + 24, visto(area).bottom()) << visto(detalle).bottom();
    }
    // The shown notice that reads `texto`: the frame around its text, a child
    // of the screen's notice host or of a route's layer; null when none shows.
    QWidget* avisoCon(const QString& texto) const {
        const auto anfitrion = [](const QWidget* w) {
            return qobject_cast<const EstadoPOS*>(w) || w->objectName() == QLatin1String("barrera-pos") ||
                   w->objectName() == QLatin1String("pagina-pos");
        };
        for (auto* l : raiz->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->text() != texto) continue;
            QWidget* w = l;
            while (w->parentWidget() && !anfitrion(w->parentWidget())) w = w->parentWidget();
            return w;
        }
        return nullptr;
    }
    // The seller reads `texto` whole: every line drawn inside its notice, the
    // notice inside the window, and nothing above any part of it.
    void seLee(const QString& texto) {
        QWidget* aviso = avisoCon(texto);
        ASSERT_TRUE(aviso) << "no notice reads " << texto.toStdString();
        QStringList enteros, cortados;
        for (const auto& t : dibujo::textos(aviso)) (t.entero ? enteros : cortados) << t.texto;
        EXPECT_EQ(enteros.join(QLatin1Char(' ')).simplified(), texto);
        EXPECT_TRUE(cortados.isEmpty()) << cortados.join(QLatin1Char('|')).toStdString();
        const QRect entero(aviso->mapTo(raiz.get(), QPoint(0, 0)), aviso->size());
        EXPECT_TRUE(raiz->rect().contains(entero));
        const QRect zona = entero.adjusted(4, 4, -4, -4);  // inside the shadow
        for (const QPoint p : {zona.topLeft(), zona.topRight(), zona.bottomLeft(), zona.bottomRight(), zona.center()}) {
            QWidget* arriba = raiz->childAt(p);
            EXPECT_TRUE(arriba == aviso || aviso->isAncestorOf(arriba))
                << texto.toStdString() << ": " << p.x() << "," << p.y() << " shows "
                << (arriba ? arriba->metaObject()->className() : "nothing");
        }
    }
    // Every choice of the topmost route: its buttons, fields and tappable rows.
    std::vector<QWidget*> opciones() const {
        std::vector<QWidget*> r;
        RutaPOS* ruta = navegador->superior();
        if (!ruta || !ruta->contenido()) return r;
        for (auto* w : ruta->contenido()->findChildren<QWidget*>()) {
            if (!w->isVisible() || !w->isEnabled() || visto(w).isEmpty()) continue;
            const auto* fila = qobject_cast<ArticuloCatalogoPOS*>(w);
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                (fila && fila->tocable()))
                r.push_back(w);
        }
        return r;
    }
    // The notice stands above a route's layer (not below, on the screen).
    static bool sobreDialogo(const QWidget* aviso) {
        const QWidget* p = aviso ? aviso->parentWidget() : nullptr;
        return p && (p->objectName() == QLatin1String("barrera-pos") || p->objectName() == QLatin1String("pagina-pos"));
    }
    // What the seller reads to decide, besides the choices: the topmost
    // route's title and every label that shows an amount ("$").
    struct ALaVista {
        bool titulo = false;
        int importes = 0;
    };
    // None of the notices that read `avisos` hides a choice of the topmost
    // route (one waiting below, on the screen, hides nothing of it), and a
    // tap on each choice reaches it; nor the route's title or amounts (what
    // was found of those is returned).
    ALaVista opcionesAlAlcance(const QStringList& avisos) {
        const auto todas = opciones();
        EXPECT_FALSE(todas.empty());
        for (QWidget* o : todas) {
            const QRect r = visto(o);
            const auto* b = qobject_cast<QAbstractButton*>(o);
            const std::string nombre = (b && !b->text().isEmpty() ? b->text() : o->objectName()).toStdString();
            for (const QString& texto : avisos)
                if (QWidget* aviso = avisoCon(texto); sobreDialogo(aviso)) {
                    // The frame's shadow margin (3 px) may touch a choice, never the notice itself.
                    const QRect aviso3 = QRect(aviso->mapTo(raiz.get(), QPoint(0, 0)), aviso->size()).adjusted(3, 3, -3, -3);
                    EXPECT_FALSE(aviso3.intersects(r)) << "\"" << nombre << "\" lies under \"" << texto.toStdString() << "\"";
                }
            QWidget* arriba = raiz->childAt(r.center());
            EXPECT_TRUE(arriba == o || o->isAncestorOf(arriba))
                << "a tap on \"" << nombre << "\" reaches " << (arriba ? arriba->metaObject()->className() : "nothing");
        }
        return loQueDecideALaVista(avisos);
    }
    // None of the notices that read `avisos` (above the route's layer) lies
    // over what the seller reads to decide; says what it found to check.
    ALaVista loQueDecideALaVista(const QStringList& avisos) const {
        ALaVista hallado;
        RutaPOS* ruta = navegador->superior();
        if (!ruta || !ruta->contenido()) return hallado;
        for (auto* l : ruta->contenido()->findChildren<QLabel*>()) {
            const bool titulo = l->objectName() == QLatin1String("titulo-modal-pos");
            const bool importe = l->text().contains(QLatin1Char('$'));
            if (!l->isVisible() || (!titulo && !importe)) continue;
            const QRect r = visto(l);
            if (r.isEmpty()) continue;
            hallado.titulo = hallado.titulo || titulo;
            hallado.importes += importe ? 1 : 0;
            for (const QString& texto : avisos)
                if (QWidget* aviso = avisoCon(texto); sobreDialogo(aviso)) {
                    const QRect aviso3 = QRect(aviso->mapTo(raiz.get(), QPoint(0, 0)), aviso->size()).adjusted(3, 3, -3, -3);
                    EXPECT_FALSE(aviso3.intersects(r)) << (titulo ? "the title" : "the amount") << " \""
                                                       << l->text().toStdString() << "\" lies under \""
                                                       << texto.toStdString() << "\"";
                }
        }
        return hallado;
    }

    // Every dialog closes from outside and the tasks behind them end.
    void cerrarDialogos() {
        navegador->cerrarTodo();
        ASSERT_TRUE(procesarHasta([&] {
            return std::all_of(vivos.begin(), vivos.end(), [](const auto& listo) { return listo(); });
        }));
        girar();
    }
    // The shown button of the topmost route that reads `texto`.
    QAbstractButton* botonDialogo(const QString& texto) const {
        RutaPOS* ruta = navegador->superior();
        if (!ruta || !ruta->contenido()) return nullptr;
        for (auto* b : ruta->contenido()->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text() == texto) return b;
        return nullptr;
    }
    // ...and ends with every dialog closed and its task over.
    void terminarCaso() {
        cerrarDialogos();
        delete restaurante.data();
        girar();
        reloj.avanzar(1000ms);
    }
    // The value under `clave` in the last request body that has one.
    Json ultimoEnviado(const char* clave) const {
        const auto peticiones = bo.registro();
        for (auto p = peticiones.rbegin(); p != peticiones.rend(); ++p) {
            const Json cuerpo = Json::parse(p->cuerpo, nullptr, false);
            if (cuerpo.is_object() && cuerpo.contains(clave)) return cuerpo[clave];
        }
        return nullptr;
    }
    bool algunaPeticionLleva(const QString& texto) const {
        for (const auto& p : bo.registro())
            if (QString::fromStdString(p.cuerpo).contains(texto)) return true;
        return false;
    }

    // Decided once the route it opened closed or gave way to the next step.
    Abierto mientrasRuta() {
        QPointer<RutaPOS> ruta = navegador->superior();
        return {[this, ruta] { return !ruta || !ruta->abierta() || navegador->superior() != ruta.data(); }};
    }

    AccionesVenta* accionesVenta = nullptr;
    std::shared_ptr<CobrosPrueba> cobrosBo;
    std::unique_ptr<Jornada> jornada;
    std::optional<RestaurantePOS> servicioCuenta;
    std::vector<std::function<bool()>> vivos;  // the tasks behind each dialog have ended
};

struct Dialogo {
    const char* titulo;
    bool dinero;  // its Enter records, sends or discards what the seller did not type there: the 0.5 s rule
    std::function<Abierto(Rafagas&)> abrir;
};

enum class Gesto { Rafaga, RafagaConPausa, F12, Reflejo, Persona };

const char* nombre(Gesto g) {
    switch (g) {
    case Gesto::Rafaga: return "burst, Enter 3 ms after the last digit";
    case Gesto::RafagaConPausa: return "burst, Enter 100 ms later (inside the 250 ms window)";
    case Gesto::F12: return "F12 burst";
    case Gesto::Reflejo: return "reflexive Enter as it shows";
    case Gesto::Persona: return "a person's Enter 500 ms later";
    }
    return "";
}

}  // namespace

TEST_F(Rafagas, NingunDialogoDecidePorUnaLecturaNiPorUnEnterReflejo) {
    const std::vector<Dialogo> dialogos = {
        {"Verificar tarjeta (Aprobado focused)", true, [](Rafagas& e) { return e.abrirTarjeta("por_verificar"); }},
        {"Verificar tarjeta (Registrar venta ya aprobada focused)", true,
         [](Rafagas& e) { return e.abrirTarjeta("aprobado"); }},
        {"Verificar débito (Aprobado en el terminal focused)", true, [](Rafagas& e) { return e.abrirDebito(); }},
        {"the wizard's first step, card only", false, [](Rafagas& e) { return e.abrirAsistente(); }},
        {"Recuperar operación anterior", true, [](Rafagas& e) { return e.abrirRecuperar(); }},
        {"Descartar operación", true, [](Rafagas& e) { return e.abrirDescarte(); }},
        {"Suspender venta (its name field focused)", true, [](Rafagas& e) { return e.abrirSuspender(); }},
        {"Enviar como retiro (its name field focused)", true, [](Rafagas& e) { return e.abrirRetiro(); }},
        {"Ingreso de efectivo (filled, its reason focused)", false, [](Rafagas& e) { return e.abrirIngreso(); }},
    };
    const Gesto gestos[] = {Gesto::Rafaga, Gesto::RafagaConPausa, Gesto::F12, Gesto::Reflejo, Gesto::Persona};
    for (const auto& d : dialogos) {
        for (const Gesto g : gestos) {
            if (g == Gesto::Reflejo && !d.dinero) continue;  // elsewhere Enter acts at once, as before
            SCOPED_TRACE(std::string(d.titulo) + " · " + nombre(g));
            empezarCaso();
            const auto lineas = c().venta().lineas;
            const Abierto abierto = d.abrir(*this);
            ASSERT_FALSE(abierto.decidido());
            // Past the 0.5 s of a money dialog, so only the burst rule stands between.
            if (g != Gesto::Reflejo) reloj.avanzar(600ms);
            switch (g) {
            case Gesto::Rafaga:
                rafaga();
                break;
            case Gesto::RafagaConPausa:
                rafaga(100ms);
                break;
            case Gesto::F12:
                rafagaF12();
                break;
            case Gesto::Reflejo:
                enter();
                break;
            case Gesto::Persona:
                reloj.avanzar(500ms);
                enter();
                break;
            }
            girar();
            if (g == Gesto::Persona) {
                EXPECT_TRUE(procesarHasta([&] { return abierto.decidido(); })) << "a person's Enter still decides";
            } else {
                EXPECT_FALSE(abierto.decidido());
                EXPECT_GT(navegador->profundidad(), 0);
            }
            if (g == Gesto::Rafaga || g == Gesto::RafagaConPausa || g == Gesto::F12) {
                EXPECT_TRUE(c().mensaje().isEmpty()) << "the screen's own notice is left as it was";
                EXPECT_TRUE(avisoVisible()) << "the seller is told why the scan was not taken";
                EXPECT_FALSE(avisoTapaElDialogo()) << "the notice hides none of the dialog's choices";
                if (&d == &dialogos.front() && g == Gesto::Rafaga) {
                    // What the seller sees, for people to look at.
                    QDir().mkpath(QStringLiteral(CARPETA_CAPTURAS));
                    EXPECT_TRUE(raiz->grab().save(QStringLiteral(CARPETA_CAPTURAS "/lectura-bajo-dialogo.png")));
                }
                EXPECT_EQ(c().venta().lineas, lineas) << "nothing was sold";
                // A person's Enter afterwards still decides.
                reloj.avanzar(300ms);
                enter();
                EXPECT_TRUE(procesarHasta([&] { return abierto.decidido(); }));
                girar();
                // The next step may be a frame of another size: the notice moves with it.
                if (avisoVisible() && modal()) EXPECT_FALSE(avisoTapaElDialogo()) << "after the step the Enter took";
            }
            terminarCaso();
        }
    }
}

// The notice says the scan was not taken, and so does the field: under a
// dialog the burst's digits leave the focused text field (its text and
// selection as before), and a person's Enter afterwards records what the
// person typed. Amount fields keep their own protection.
TEST_F(Rafagas, LosDigitosDeUnaLecturaSalenDelCampo) {
    struct Campo {
        const char* titulo;
        std::function<Abierto(Rafagas&)> abrir;
        const char* key;
        QString escrito;  // typed by a person first; none: the value the field opens with
        int inicio, fin;  // the selection the burst replaces (equal: the cursor)
        const char* clave;  // what the person's Enter then sends, under this key
        Json enviado;
    };
    const std::vector<Campo> campos = {
        {"Suspender venta: the name", [](Rafagas& e) { return e.abrirSuspender(); }, "campo-referencia", "Juan", 2,
         2, "referencia", "Juan"},
        {"Enviar como retiro: the name, part of it selected", [](Rafagas& e) { return e.abrirRetiro(); },
         "campo-referencia", "Juan", 1, 3, "referencia", "Juan"},
        {"Ingreso de efectivo: the reason", [](Rafagas& e) { return e.abrirIngreso(); }, "campo-motivo", "Cambio", 6,
         6, "motivo", "Cambio"},
        {"Registrar débito: the terminal's reference", [](Rafagas& e) { return e.abrirRegistroDebito(); },
         "campo-debito", "A12", 3, 3, "referencia", "A12"},
        {"Abrir Mesa 3: Comensales", [](Rafagas& e) { return e.abrirComensales(); }, "campo-comensales", QString(), 0,
         1, "comensales", 1},
    };
    for (const auto& campo : campos) {
        SCOPED_TRACE(campo.titulo);
        empezarCaso();
        const Abierto abierto = campo.abrir(*this);
        const QString key = QString::fromLatin1(campo.key);
        if (!campo.escrito.isNull()) escribirEn(key, campo.escrito);
        ASSERT_TRUE(campoDialogo(key));
        CampoTextoPOS* editor = campoDialogo(key)->editor();
        ASSERT_TRUE(editor->hasFocus());
        if (campo.fin > campo.inicio)
            editor->setSelection(campo.inicio, campo.fin - campo.inicio);
        else
            editor->setCursorPosition(campo.inicio);
        const ValorEdicion antes = valorEdicion(*editor);

        reloj.avanzar(600ms);
        rafaga();
        EXPECT_EQ(valorEdicion(*editor), antes) << "the scan's digits left the field";
        EXPECT_FALSE(abierto.decidido());
        EXPECT_TRUE(avisoVisible()) << "the seller is told why the scan was not taken";

        reloj.avanzar(300ms);
        enter();
        EXPECT_TRUE(procesarHasta([&] { return abierto.decidido(); })) << "a person's Enter still decides";
        EXPECT_TRUE(procesarHasta([&] { return ultimoEnviado(campo.clave) == campo.enviado; }))
            << ultimoEnviado(campo.clave).dump();
        EXPECT_FALSE(algunaPeticionLleva(lectura));
        terminarCaso();
    }

    // The amount field's protection judges its own run: a digit a person
    // pressed 60 ms before the scan, all delivered together, is the person's
    // and stays; the scan's digits leave, its notice with them.
    for (const bool conDigitoAntes : {false, true}) {
        SCOPED_TRACE(conDigitoAntes ? "Ingreso de efectivo: the amount, a person's digit delivered with the scan"
                                    : "Ingreso de efectivo: the amount");
        empezarCaso();
        const Abierto abierto = abrirIngreso();
        escribirEn(QStringLiteral("campo-importe"), QStringLiteral("5000"));
        reloj.avanzar(600ms);
        if (conDigitoAntes) {
            quint64 instante = 9'000'000;
            pulsarEnInstante(enfocado(), Qt::Key_7, QStringLiteral("7"), instante);
            instante += 60;
            for (QChar ch : lectura) pulsarEnInstante(enfocado(), Qt::Key_0, QString(ch), instante += 3);
            pulsarEnInstante(enfocado(), Qt::Key_Return, QStringLiteral("\r"), instante + 3);
            girar();
        } else {
            rafaga();
        }
        EXPECT_EQ(campoDialogo(QStringLiteral("campo-importe"))->texto(),
                  conDigitoAntes ? QStringLiteral("50007") : QStringLiteral("5000"));
        EXPECT_EQ(campoDialogo(QStringLiteral("campo-importe"))->errorMostrado(),
                  CampoEntradaPOS::textoLecturaIgnorada);
        EXPECT_FALSE(abierto.decidido());
        terminarCaso();
    }
}

// No amount field over the sale screen takes a read, however short or
// however a busy moment cut it, and the read's Enter decides nothing. A
// person's digits pressed 60 to 150 ms apart that reach the register
// together after a busy moment are the person's, and so is their Enter.
TEST_F(Rafagas, NingunImporteTomaUnaLectura) {
    struct CampoImporte {
        const char* titulo;
        std::function<Abierto(Rafagas&)> abrir;
        const char* key;
        // What a person's "20000" and Enter then record, once the dialog's own
        // next Enter (if any) is pressed.
        std::function<bool()> registrado;
        bool otroEnter;  // the amount's Enter moves on to the next field
    };
    const std::vector<CampoImporte> campos = {
        {"Ingreso de efectivo: the amount, 5000 typed", [](Rafagas& e) { return e.abrirIngreso(); },
         "campo-importe", [this] { return ultimoEnviado("importe") == 20000; }, true},
        {"the wizard's cash step: the amount received, the total filled in",
         [this](Rafagas&) {
             abrirEfectivo();
             return mientrasRuta();  // the wizard gives its choice back as the step closes
         },
         "efectivo-recibido", nullptr, false},
    };
    for (const auto& campo : campos) {
        for (const Escaneo& leida : lecturasCortasYPartidas()) {
            SCOPED_TRACE(std::string(campo.titulo) + " · " + leida.nombre);
            empezarCaso();
            const Abierto abierto = campo.abrir(*this);
            ASSERT_TRUE(campoDialogo(QString::fromLatin1(campo.key)));
            const QPointer<CampoTextoPOS> editor = campoDialogo(QString::fromLatin1(campo.key))->editor();
            editor->setFocus();
            ASSERT_TRUE(editor->hasFocus());
            const ValorEdicion antes = valorEdicion(*editor);
            reloj.avanzar(600ms);
            escanear(reloj, leida);
            girar();
            reloj.avanzar(300ms);
            girar();
            ASSERT_TRUE(editor) << "the dialog closed";
            EXPECT_EQ(valorEdicion(*editor), antes);
            EXPECT_FALSE(abierto.decidido());
            EXPECT_EQ(peticiones("POST", "/pos/movimientos"), 0u);
            terminarCaso();
        }

        SCOPED_TRACE(std::string(campo.titulo) + " · a person's 20000 and Enter, delivered together");
        empezarCaso();
        const Abierto abierto = campo.abrir(*this);
        const QPointer<CampoTextoPOS> editor = campoDialogo(QString::fromLatin1(campo.key))->editor();
        editor->setFocus();
        editor->selectAll();
        reloj.avanzar(600ms);
        reloj.avanzar(200ms);  // busy: nothing arrives, then everything at once
        quint64 instante = 9'000'000;
        const int separaciones[] = {60, 150, 90, 60, 120};
        for (int i = 0; i < 5; ++i) {
            const QChar ch = QStringLiteral("20000").at(i);
            pulsarEnInstante(enfocado(), Qt::Key_0 + (ch.unicode() - '0'), QString(ch), instante);
            instante += quint64(separaciones[i]);
        }
        EXPECT_EQ(editor->text(), QStringLiteral("20000"));
        pulsarEnInstante(enfocado(), Qt::Key_Return, QStringLiteral("\r"), instante);
        girar();
        if (campo.otroEnter) {
            reloj.avanzar(600ms);
            enter();
        }
        EXPECT_TRUE(procesarHasta([&] { return abierto.decidido(); })) << "the person's Enter was swallowed";
        if (campo.registrado) EXPECT_TRUE(procesarHasta([&] { return campo.registrado(); }));
        terminarCaso();
    }
}

// One run, one verdict: a scan that began under "Ingreso de efectivo" stays
// refused when the dialog closes, or the focus moves to another field, during
// a busy moment part way through it: nothing is looked up or added, its
// digits leave every field they reached and the seller is told once. The
// rest of the keys either waited in the register's queue or reached it after
// the event loop had turned.
TEST_F(Rafagas, UnaLecturaRechazadaSigueRechazadaHastaSuFin) {
    quint64 instante = 40'000'000;
    for (const bool cierra : {true, false}) {
        for (const bool gira : {false, true}) {
            SCOPED_TRACE(std::string(cierra ? "the dialog closes" : "the focus moves to the reason") +
                         (gira ? ", the loop turned meanwhile" : ", the keys waiting"));
            empezarCaso();
            const Abierto abierto = abrirIngreso();
            const QPointer<CampoTextoPOS> importe = campoDialogo(QStringLiteral("campo-importe"))->editor();
            const QPointer<CampoTextoPOS> motivo = campoDialogo(QStringLiteral("campo-motivo"))->editor();
            importe->setFocus();
            importe->selectAll();
            const ValorEdicion antesImporte = valorEdicion(*importe);
            motivo->setCursorPosition(int(motivo->text().size()));
            const ValorEdicion antesMotivo = valorEdicion(*motivo);
            const std::size_t pedidos = codigosPedidos().size();
            const std::size_t lineas = c().venta().lineas.size();
            int avisos = 0;
            const auto conexion = QObject::connect(&c(), &ControladorTurnoCaja::lecturaIgnorada, [&] { ++avisos; });
            reloj.avanzar(600ms);
            instante += 10'000;
            for (int i = 0; i < 3; ++i) {
                pulsarEnInstante(enfocado(), Qt::Key_0 + (lectura[i].unicode() - '0'), QString(lectura[i]),
                                 instante + quint64(i) * 3);
                reloj.avanzar(3ms);
            }
            reloj.avanzar(150ms);
            if (gira) girar();
            if (cierra) {
                navegador->superior()->cerrar();
                campo()->setFocus();  // where the sale screen puts it back
            } else {
                motivo->setFocus();
            }
            for (int i = 3; i <= lectura.size(); ++i) {
                const bool fin = i == lectura.size();
                pulsarEnInstante(enfocado(), fin ? int(Qt::Key_Return) : Qt::Key_0 + (lectura[i].unicode() - '0'),
                                 fin ? QStringLiteral("\r") : QString(lectura[i]), instante + quint64(i) * 3);
            }
            girar();
            reloj.avanzar(300ms);
            girar();
            ASSERT_TRUE(esperarLecturas());
            QObject::disconnect(conexion);
            EXPECT_EQ(codigosPedidos().size(), pedidos) << "nothing looked up";
            EXPECT_EQ(c().venta().lineas.size(), lineas) << "nothing added";
            EXPECT_EQ(avisos, 1) << "told once";
            if (!cierra) EXPECT_FALSE(abierto.decidido());
            EXPECT_EQ(peticiones("POST", "/pos/movimientos"), 0u);
            if (cierra) {
                EXPECT_TRUE(campo()->text().isEmpty()) << campo()->text().toStdString();
            } else {
                ASSERT_TRUE(importe && motivo);
                EXPECT_EQ(importe->textoCrudo(), antesImporte.texto);
                EXPECT_EQ(valorEdicion(*motivo), antesMotivo);
            }
            terminarCaso();
        }
    }
}

// A scan the sale screen took is not refused after the fact: its Enter,
// delivered 400 ms late under a dialog that opened since, is swallowed
// without a notice, decides nothing and gives no field an older value.
TEST_F(Rafagas, UnaLecturaTomadaNoSeAvisaNiDevuelveCampos) {
    quint64 instante = 50'000'000;
    for (const bool enBuscador : {true, false}) {
        SCOPED_TRACE(enBuscador ? "read from the search field" : "read with a button focused");
        empezarCaso();
        QWidget* foco = campo();
        if (!enBuscador)
            for (auto* b : pantalla->findChildren<QAbstractButton*>())
                if (b->isVisible() && b->isEnabled() && (b->focusPolicy() & Qt::TabFocus)) foco = b;
        ASSERT_TRUE(foco);
        girar();  // the screen puts the focus back after its last operation first
        foco->setFocus();
        ASSERT_TRUE(foco->hasFocus());
        const std::size_t pedidos = codigosPedidos().size();
        int avisos = 0;
        const auto conexion = QObject::connect(&c(), &ControladorTurnoCaja::lecturaIgnorada, [&] { ++avisos; });
        instante += 10'000;
        escanear(reloj, Escaneo{"", lectura, 3, instante, 0, {}, false, false});
        reloj.avanzar(45ms);
        girar();
        ASSERT_TRUE(esperarLecturas());
        ASSERT_EQ(codigosPedidos().size(), pedidos + 1);
        // Opened and filled with no key (a tap): keys come in the order they
        // were pressed, so none pressed after the scan's Enter may come before it.
        const Abierto abierto = abrirNombre(QStringLiteral("Ingreso de efectivo"), accionesVenta->ingreso());
        campoDialogo(QStringLiteral("campo-importe"))->editor()->setText(QStringLiteral("5000"));
        auto* motivo = campoDialogo(QStringLiteral("campo-motivo"))->editor();
        motivo->setText(QStringLiteral("Cambio"));
        motivo->setFocus();
        ASSERT_TRUE(motivo->hasFocus());
        const ValorEdicion antes = valorEdicion(*motivo);
        reloj.avanzar(400ms);
        pulsarEnInstante(enfocado(), Qt::Key_Return, QStringLiteral("\r"),
                         instante + quint64(lectura.size() - 1) * 3 + 3);
        girar();
        QObject::disconnect(conexion);
        EXPECT_EQ(avisos, 0);
        EXPECT_EQ(valorEdicion(*motivo), antes);
        EXPECT_FALSE(abierto.decidido());
        EXPECT_EQ(peticiones("POST", "/pos/movimientos"), 0u);
        EXPECT_EQ(codigosPedidos().size(), pedidos + 1);
        terminarCaso();
    }
}

// Digits a person typed 60 ms apart that reach the register together after a
// busy moment are the person's: they stay in the field and their Enter
// decides. Pressed 3 ms apart and delivered the same way they are a scan.
TEST_F(Rafagas, LasTeclasDeUnaPersonaQueLleganJuntasSonSuyas) {
    for (const int separacion : {60, 3}) {
        SCOPED_TRACE(separacion);
        const bool persona = separacion == 60;
        empezarCaso();
        const Abierto abierto = abrirSuspender();
        auto* editor = campoDialogo(QStringLiteral("campo-referencia"))->editor();
        ASSERT_TRUE(editor->hasFocus());
        reloj.avanzar(600ms);
        // Nothing moves the clock: the keys arrive together, with the times they were pressed.
        quint64 instante = 9'000'000;
        for (QChar ch : QStringLiteral("123456")) {
            pulsarEnInstante(enfocado(), Qt::Key_0 + (ch.unicode() - '0'), QString(ch), instante);
            instante += quint64(separacion);
        }
        pulsarEnInstante(enfocado(), Qt::Key_Return, QStringLiteral("\r"), instante);
        girar();
        if (persona) {
            EXPECT_TRUE(procesarHasta([&] { return abierto.decidido(); })) << "the person's Enter was swallowed";
            EXPECT_TRUE(procesarHasta([&] { return ultimoEnviado("referencia") == "123456"; }));
            EXPECT_FALSE(avisoVisible()) << "a person's keys are no scan";
        } else {
            EXPECT_FALSE(abierto.decidido());
            EXPECT_EQ(editor->text(), QString());
            EXPECT_TRUE(avisoVisible()) << "the seller is told why the scan was not taken";
        }
        terminarCaso();
    }
}

// The notice of an ignored scan, at phones' windows and at a counter's, over
// the dialogs that record money and the journal's questions: it hides none of
// the dialog's choices, nor its title or an amount it shows, and takes no tap
// meant for a choice; it shows while the
// screen's own notice is up (a sale registered, an unread error) and both read
// whole; it goes when its dialog closes, and the error stays.
TEST_F(Rafagas, AvisoDeLecturaNoTapaOpcionesYSeVaConSuDialogo) {
    const std::vector<Dialogo> dialogos = {
        {"Verificar tarjeta, to check", true, [](Rafagas& e) { return e.abrirTarjeta("por_verificar"); }},
        {"Verificar tarjeta, approved", true, [](Rafagas& e) { return e.abrirTarjeta("aprobado"); }},
        {"a pending charge's Verificar tarjeta, with Registrar reversa confirmada", true,
         [](Rafagas& e) { return e.abrirTarjeta("por_verificar", false); }},
        {"Verificar débito", true, [](Rafagas& e) { return e.abrirDebito(); }},
        {"the wizard's first step, cash and card", true,
         [](Rafagas& e) { return e.abrirAsistente({efectivo(), tarjeta()}); }},
        {"the wizard's cash step", true, [](Rafagas& e) { return e.abrirEfectivo(); }},
        {"Ingreso de efectivo", true, [](Rafagas& e) { return e.abrirIngreso(); }},
        {"a payment on account, Cuenta · Mesa 1", true, [](Rafagas& e) { return e.abrirAbono(); }},
        {"Recuperar operación anterior", false, [](Rafagas& e) { return e.abrirRecuperar(); }},
        {"Descartar operación", false, [](Rafagas& e) { return e.abrirDescarte(); }},
    };
    const QString lectura = QString::fromUtf8(textoLecturaBajoDialogo);
    const QString previos[] = {QString(), QStringLiteral("Venta V-12 registrada."),
                               QString::fromUtf8(textoConexionTurno)};
    const TamanoPrueba tamanos[] = {{"360x640", QSize(360, 640)},
                                    {"390x640", QSize(390, 640)},
                                    {"414x736", QSize(414, 736)},
                                    {"1280x800", QSize(1280, 800)}};
    for (const TamanoPrueba& t : tamanos) {
        raiz->resize(t.tamano);
        girar();
        for (const auto& d : dialogos) {
            for (const QString& previo : previos) {
                SCOPED_TRACE(std::string(t.nombre) + " · " + d.titulo + " · " +
                             (previo.isEmpty() ? std::string("no earlier notice") : previo.toStdString()));
                if (c().venta().lineas.empty()) agregarFila(1);
                c().setMensaje(previo);
                girar();
                const Abierto abierto = d.abrir(*this);
                reloj.avanzar(600ms);
                rafaga();
                ASSERT_FALSE(abierto.decidido());
                seLee(lectura);
                if (!previo.isEmpty()) {
                    EXPECT_EQ(c().mensaje(), previo) << "the earlier notice is still the screen's";
                    seLee(previo);
                }
                const QStringList avisos = previo.isEmpty() ? QStringList{lectura} : QStringList{lectura, previo};
                EXPECT_TRUE(opcionesAlAlcance(avisos).titulo) << "its title shows";
                if (&d == &dialogos.front() && &previo == &previos[2])
                    capturar(QStringLiteral("lectura-ignorada-%1").arg(QString::fromLatin1(t.nombre)));

                cerrarDialogos();
                EXPECT_FALSE(avisoCon(lectura)) << "the notice goes with its dialog";
                if (&previo == &previos[2]) seLee(previo);
                reloj.avanzar(1000ms);
            }
        }
    }
}

// A busy step: its choices are disabled when the notice of an ignored scan is
// placed, and enabled once the step is done. Below them a plain text fills
// the dialog, the one part the notice may cover; over the disabled choices
// it would stand higher. Once they are enabled, the notice hides none of
// them, nor the title, at a phone's window and at a larger one.
TEST_F(Rafagas, AvisoNoTapaLaOpcionQueSeHabilitaDespues) {
    const QString lectura = QString::fromUtf8(textoLecturaBajoDialogo);
    for (const QSize tamano : {QSize(360, 640), QSize(390, 640)}) {
        SCOPED_TRACE(std::to_string(tamano.width()) + "x" + std::to_string(tamano.height()));
        raiz->resize(tamano);
        girar();
        QPointer<QWidget> ocupadas;
        const QPointer<QLabel> detalle =
            abrirConDetalle(QStringLiteral("Paso ocupado"), [&ocupadas](QWidget* cuerpo, QVBoxLayout* columna) {
                ocupadas = new QWidget(cuerpo);
                auto* botones = new QVBoxLayout(ocupadas);
                botones->setContentsMargins(0, 0, 0, 0);
                for (const char* texto : {"Primera", "Segunda", "Tercera"}) {
                    auto* b = new QPushButton(QString::fromLatin1(texto), ocupadas);
                    b->setMinimumHeight(44);
                    botones->addWidget(b);
                }
                ocupadas->setEnabled(false);
                columna->addWidget(ocupadas);
            });
        ASSERT_TRUE(ocupadas && !ocupadas->isEnabled() && detalle);
        estirarHastaLasAcciones(detalle);
        if (HasFatalFailure()) return;
        // Drawn while the choices are disabled.
        escanearYVerAviso(lectura);
        if (HasFatalFailure()) return;

        ocupadas->setEnabled(true);
        girar();
        seLee(lectura);
        std::vector<QString> habilitadas;
        for (QWidget* o : opciones())
            if (auto* b = qobject_cast<QPushButton*>(o); b && ocupadas->isAncestorOf(b)) habilitadas.push_back(b->text());
        EXPECT_EQ(habilitadas.size(), 3u) << "the step's choices show, enabled";
        EXPECT_TRUE(opcionesAlAlcance({lectura}).titulo);
        cerrarDialogos();
        reloj.avanzar(1000ms);
    }
}

// An amount a label shows after other words ("Total: $ 5.000") is read to
// decide as much as one alone. In a dialog whose text leaves the notice no
// place clear of every text, the notice may lie over that text, never over
// the amount, at a phone's window and at a larger one.
TEST_F(Rafagas, AvisoNoTapaUnImporteDentroDeUnTexto) {
    const QString lectura = QString::fromUtf8(textoLecturaBajoDialogo);
    for (const QSize tamano : {QSize(360, 640), QSize(390, 640)}) {
        for (const char* texto : {"Total: $ 5.000", "Cobrar $ 990"}) {
            SCOPED_TRACE(std::to_string(tamano.width()) + "x" + std::to_string(tamano.height()) + " · " + texto);
            raiz->resize(tamano);
            girar();
            QPointer<QLabel> importe;
            const QPointer<QLabel> detalle =
                abrirConDetalle(QStringLiteral("Cobro"), [&importe, texto](QWidget* cuerpo, QVBoxLayout* columna) {
                    importe = new QLabel(QString::fromUtf8(texto), cuerpo);
                    columna->addWidget(importe);
                });
            ASSERT_TRUE(importe && detalle);
            estirarHastaLasAcciones(detalle);
            if (HasFatalFailure()) return;
            escanearYVerAviso(lectura);
            if (HasFatalFailure()) return;
            EXPECT_EQ(loQueDecideALaVista({lectura}).importes, 1) << "the amount shows, clear of the notice";
            const QRect aviso = visto(avisoCon(lectura)).adjusted(3, 3, -3, -3);
            EXPECT_TRUE(aviso.intersects(visto(detalle))) << "the notice had to lie over the plain text";
            cerrarDialogos();
            reloj.avanzar(1000ms);
        }
    }
}

// The restaurant views take no scan: over their "Agregar productos" the notice
// says only that the scan was not taken and hides none of the picker's
// choices, also with an unread error up (read above the picker where both fit
// clear of its choices, else once it closes); the notice goes when the picker
// closes, leaving "Agregar productos" within reach.
TEST_F(Rafagas, EnElRestauranteElAvisoSoloDiceQueNoSeTomo) {
    const QString noTomada = QStringLiteral("Lectura ignorada.");
    const QString error = QString::fromUtf8(textoConexionTurno);
    auto* nav = pantalla->findChild<NavegacionRestaurante*>();
    ASSERT_TRUE(nav);
    for (const TamanoPrueba& t : tamanosPrueba) {
        for (const QString& previo : {QString(), error}) {
            SCOPED_TRACE(std::string(t.nombre) + (previo.isEmpty() ? "" : " · with an unread error"));
            raiz->resize(t.tamano);
            girar();
            QTest::mouseClick(nav->pestana(1), Qt::LeftButton);
            girar();
            restaurante = pantalla->findChild<PantallasRestaurante*>();
            ASSERT_TRUE(restaurante);
            ASSERT_TRUE(esperarLista());
            seleccionar("a-1");
            auto* agregar = boton(QStringLiteral("Agregar productos"));
            ASSERT_TRUE(agregar && agregar->isEnabled());
            QTest::mouseClick(agregar, Qt::LeftButton);
            ASSERT_TRUE(esperarDialogo(QStringLiteral("Agregar productos")));
            ASSERT_TRUE(procesarHasta([&] { return !filasSelector().isEmpty(); }));
            // The action that opened the picker cleared the screen's notice as it started.
            c().setMensaje(previo);
            girar();

            reloj.avanzar(600ms);
            rafaga();
            seLee(noTomada);
            EXPECT_FALSE(avisoCon(QString::fromUtf8(textoLecturaBajoDialogo))) << "no advice to scan again";
            if (previo.isEmpty()) {
                opcionesAlAlcance({noTomada});
                capturar(QStringLiteral("lectura-ignorada-restaurante-%1").arg(QString::fromLatin1(t.nombre)));
            } else {
                opcionesAlAlcance({noTomada, previo});
                if (sobreDialogo(avisoCon(previo))) seLee(previo);
            }

            navegador->cerrarTodo();
            ASSERT_TRUE(esperarSinDialogo());
            EXPECT_FALSE(avisoCon(noTomada)) << "the notice goes with the picker";
            if (previo.isEmpty()) {
                agregar = boton(QStringLiteral("Agregar productos"));
                ASSERT_TRUE(agregar);
                QWidget* arriba = raiz->childAt(visto(agregar).center());
                EXPECT_TRUE(arriba == agregar || agregar->isAncestorOf(arriba)) << "\"Agregar productos\" within reach";
            } else {
                seLee(previo);
                c().cerrarAviso();
            }
            QTest::mouseClick(nav->pestana(0), Qt::LeftButton);
            girar();
        }
    }
}

// A tap lands as a seller's finger does, through the window: at a phone's
// window, with an unread error and the notice of an ignored scan above the
// dialog, a tap on a choice reaches it; where it brings the dialog's next step
// (the same dialog, rebuilt), both notices move clear of that step's choices.
TEST_F(Rafagas, ToqueBajoLosAvisosLlegaALaOpcion) {
    struct Toque {
        const char* dialogo;
        std::function<Abierto(Rafagas&)> abrir;
        const char* opcion;
        std::function<bool(const Abierto&)> hecho;
    };
    const auto decidido = [](const Abierto& a) { return a.decidido(); };
    const Toque toques[] = {
        {"a pending charge's Verificar tarjeta", [](Rafagas& e) { return e.abrirTarjeta("por_verificar", false); },
         "Registrar reversa confirmada", decidido},
        {"Verificar tarjeta", [](Rafagas& e) { return e.abrirTarjeta("por_verificar"); }, "Rechazado", decidido},
        {"the wizard's first step", [](Rafagas& e) { return e.abrirAsistente({efectivo(), tarjeta()}); }, "Tarjeta",
         [this](const Abierto&) {
             auto* b = botonDialogo(QStringLiteral("Tarjeta"));
             return b && b->isChecked();
         }},
        {"the wizard's cash step", [](Rafagas& e) { return e.abrirEfectivo(); }, "Combinar con tarjeta",
         [this](const Abierto&) { return modal() && !campoDialogo(QStringLiteral("efectivo-recibido")); }},
        // The cash step reaches further down than this one: its choices would lie under the notices.
        {"the wizard's combine step", [](Rafagas& e) { return e.abrirCombinar(); }, "Solo efectivo",
         [this](const Abierto&) { return campoDialogo(QStringLiteral("efectivo-recibido")) != nullptr; }},
    };
    const QString lectura = QString::fromUtf8(textoLecturaBajoDialogo);
    const QString error = QString::fromUtf8(textoConexionTurno);
    raiz->resize(360, 640);
    girar();
    for (const auto& t : toques) {
        for (const QString& previo : {QString(), error}) {
            SCOPED_TRACE(std::string(t.dialogo) + " · " + t.opcion + (previo.isEmpty() ? "" : " · with an unread error"));
            c().setMensaje(previo);
            const Abierto abierto = t.abrir(*this);
            reloj.avanzar(600ms);
            rafaga();
            EXPECT_TRUE(avisoCon(lectura));
            QAbstractButton* opcion = botonDialogo(QString::fromUtf8(t.opcion));
            ASSERT_TRUE(opcion);
            QTest::mouseClick(raiz->windowHandle(), Qt::LeftButton, Qt::NoModifier, visto(opcion).center());
            girar();
            EXPECT_TRUE(procesarHasta([&] { return t.hecho(abierto); })) << "the tap reached it";
            if (navegador->profundidad() > 0 && avisoCon(lectura)) {
                const QStringList avisos = previo.isEmpty() ? QStringList{lectura} : QStringList{lectura, previo};
                for (const QString& a : avisos) seLee(a);
                opcionesAlAlcance(avisos);
            }
            cerrarDialogos();
            reloj.avanzar(1000ms);
        }
    }
}

namespace {

// A dialog whose Enter records, sends or discards what the seller did not
// type in it, reached the way the seller reaches it.
struct DialogoPausado {
    const char* nombre;
    // Up to the step whose Enter opens it (none where no Enter does: the
    // key then goes down on the sale screen before the dialog exists).
    std::function<void()> preparar;
    // Once that key went down: what opens it, if not the key; waits for it,
    // focused as the seller finds it.
    std::function<void()> abrir;
    std::function<bool()> abierto;
    // What its Enter records, sends or discards happened.
    std::function<bool()> decidido;
};

enum class Tecleo { SostenidaMarcada, SostenidaSinMarca, Reflejo, Persona };

const char* nombre(Tecleo t) {
    switch (t) {
    case Tecleo::SostenidaMarcada: return "held from before it, repeats marked, 1.5 s";
    case Tecleo::SostenidaSinMarca: return "held from before it, plain press/release pairs 33 ms apart, 1.5 s";
    case Tecleo::Reflejo: return "a reflexive Enter 100 ms later";
    case Tecleo::Persona: return "a person's Enter 1 s later";
    }
    return "";
}

void teclaEnter(QWidget* foco, bool presion, bool repetida) {
    QTest::simulateEvent(foco, presion, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), repetida);
}

}  // namespace

// Every dialog whose Enter records, sends or discards what the seller did
// not type in it: a key already down when it shows decides nothing however
// long it is held, whether its repeats come marked or as plain press and
// release pairs, nor does a reflexive second Enter; a person's Enter 1 s
// after it shows still presses the focused control. The first Enter is the
// one that opens the dialog where an Enter does.
TEST_F(Rafagas, UnEnterDecideSoloDondeSePresiono) {
    auto titulado = [this](const char* t) {
        const QString esperado = QString::fromUtf8(t);
        return [this, esperado] { return titulo() == esperado; };
    };
    auto esperar = [this](const char* t, const char* foco = nullptr) {
        const QString esperado = QString::fromUtf8(t);
        return [this, esperado, foco] {
            ASSERT_TRUE(esperarDialogo(esperado));
            if (foco) ASSERT_TRUE(esperarFoco(foco)) << foco;
        };
    };
    const auto nada = [] {};
    Abierto aprobado;
    const std::vector<DialogoPausado> dialogos = {
        {"Verificar tarjeta (Aprobado focused), after Enter on the wizard's card step",
         [this] { prepararAsistente(true); },
         [this] {
             ASSERT_TRUE(procesarHasta([&] { return modal() && modal()->objectName() == "verificar-tarjeta"; }));
             ASSERT_TRUE(esperarFoco("opcion-aprobado"));
         },
         [this] { return modal() && modal()->objectName() == "verificar-tarjeta"; },
         [this] { return peticionesBajo("PUT", "/pos/cobros-manuales/") > 0; }},
        {"Verificar tarjeta of an approved charge (Registrar venta ya aprobada focused)", [&aprobado] { aprobado = {}; },
         [this, &aprobado] { aprobado = abrirTarjeta("aprobado"); },
         [this] { return modal() && modal()->objectName() == "verificar-tarjeta"; },
         [&aprobado] { return aprobado.decidido && aprobado.decidido(); }},
        {"Efectivo recibido (the total filled in), after Enter on the wizard's first step",
         [this] { prepararAsistente(false); },
         [this] {
             ASSERT_TRUE(procesarHasta([&] { return modal() && modal()->objectName() == "cobro-efectivo"; }));
             ASSERT_TRUE(esperarFoco("efectivo-recibido"));
         },
         [this] { return modal() && modal()->objectName() == "cobro-efectivo"; },
         [this] { return !bo.registro("POST", "/pos/ventas").empty(); }},
        {"Verificar débito (Aprobado en el terminal focused)", nada, [this] { abrirDebito(); },
         titulado("Verificar débito · $ 11.000"), titulado("Registrar débito")},
        {"Cuenta · Mesa 2 (the pending amount filled in), after Enter on Efectivo",
         [this] {
             servicioCuenta.emplace(api.get(), sesionConMedios());
             auto tarea = lanzarTarea(servicioCuenta->cobrarCuenta(raiz.get(), *restauranteBo->atencion("a-2")));
             vivos.push_back([tarea] { return tarea->listo; });
             ASSERT_TRUE(esperarDialogo(QStringLiteral("Medio de pago")));
             enfocarOpcion(QStringLiteral("Efectivo"));
         },
         esperar("Cuenta · Mesa 2", "campo-abono-consumo"), titulado("Cuenta · Mesa 2"),
         [this] { return peticiones("POST", "/pos/restaurante/atenciones/a-2/abonos") > 0; }},
        {"Recuperar operación anterior (a cash movement without its answer)",
         [this] { guardarMovimiento(false); },
         [this] { abrirNombre(QStringLiteral("Recuperar operación anterior"), accionesVenta->ingreso()); },
         titulado("Recuperar operación anterior"),
         [this] { return peticiones("POST", "/pos/movimientos") > 0; }},
        {"Descartar operación, after Enter on Descartar",
         [this] {
             guardarMovimiento(true);
             abrirNombre(QStringLiteral("Recuperar operación anterior"), accionesVenta->ingreso());
             modal()->acciones()->botonVolver()->setFocus();
             ASSERT_EQ(modal()->acciones()->botonVolver()->accessibleName(), "Descartar");
             reloj.avanzar(1000ms);  // read: this Enter is the seller's
         },
         esperar("Descartar operación"), titulado("Descartar operación"),
         [this] { return !almacen->valores().count(clave()); }},
        {"Reembolsar (the refund filled in), after Enter on the return's reason",
         [this] {
             jornada = nuevaJornada();
             jornada->mostrarComprobante = [](QWidget*, Json) -> QCoro::Task<> { co_return; };
             const Json venta = Json::parse(
                 R"({"id":"venta-1","lineas":[{"linea":1,"producto":"Café","presentacionId":"pres-1","cantidad":1,)"
                 R"("disponible":1,"precio":1000}],"reembolsable":[{"id":"mp-e","medio":"Efectivo","disponible":10000}]})");
             auto tarea = lanzarTarea(jornada->devolver(raiz.get(), venta, true));
             vivos.push_back([tarea] { return tarea->listo; });
             ASSERT_TRUE(esperarDialogo(QStringLiteral("Devolver todos los artículos pendientes")));
             escribirEn(QStringLiteral("campo-motivo"), QStringLiteral("Vencido"));
         },
         esperar("Reembolsar $ 1.000", "monto-0"), titulado("Reembolsar $ 1.000"),
         [this] { return peticiones("POST", "/pos/devoluciones") > 0; }},
        {"Enviar como retiro (its name optional)", nada, [this] { abrirRetiro(); },
         titulado("Enviar como retiro"),
         [this] { return peticiones("POST", "/pos/restaurante/retiro") > 0; }},
        {"Suspender venta (its reference optional)", nada, [this] { abrirSuspender(); },
         titulado("Suspender venta"), [this] { return peticionesBajo("PUT", "/pos/borradores/") > 0; }},
        {"Abrir Mesa 1 (one guest filled in)",
         [this] {
             if (!restaurante) abrirRestaurante(vistaSalon);
         },
         [this] {
             auto* mesa = mesaLlamada(QStringLiteral("Mesa 1"));
             ASSERT_TRUE(mesa);
             mesa->click();
             ASSERT_TRUE(esperarDialogo(QStringLiteral("Abrir Mesa 1")));
         },
         titulado("Abrir Mesa 1"),
         [this] { return peticiones("POST", "/pos/restaurante/atenciones") > 0; }},
    };
    const auto empezarFila = [&](const DialogoPausado& d) {
        bo.limpiarRegistro();
        nuevaVenta();
        d.preparar();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(d.decidido());
    };
    const auto terminarFila = [&] {
        navegador->cerrarTodo();
        ASSERT_TRUE(procesarHasta([&] {
            return !c().ocupado() && std::all_of(vivos.begin(), vivos.end(), [](const auto& listo) { return listo(); });
        }));
        if (enCurso) (void)terminarAccion();
        girar();
        reloj.avanzar(1000ms);
    };
    const Tecleo tecleos[] = {Tecleo::SostenidaMarcada, Tecleo::SostenidaSinMarca, Tecleo::Reflejo, Tecleo::Persona};
    for (const auto& d : dialogos) {
        for (const Tecleo t : tecleos) {
            SCOPED_TRACE(std::string(d.nombre) + " · " + nombre(t));
            empezarFila(d);
            ASSERT_FALSE(HasFatalFailure());
            switch (t) {
            case Tecleo::SostenidaMarcada:
                teclaEnter(enfocado(), true, false);
                girar();
                d.abrir();
                for (int ms = 33; ms <= 1500; ms += 33) {
                    reloj.avanzar(33ms);
                    teclaEnter(enfocado(), false, true);
                    teclaEnter(enfocado(), true, true);
                    girar();
                }
                teclaEnter(enfocado(), false, false);
                break;
            case Tecleo::SostenidaSinMarca:
                enter();
                d.abrir();
                for (int ms = 33; ms <= 1500; ms += 33) {
                    reloj.avanzar(33ms);
                    enter();
                }
                break;
            case Tecleo::Reflejo:
                enter();
                d.abrir();
                reloj.avanzar(100ms);
                enter();
                break;
            case Tecleo::Persona:
                enter();
                d.abrir();
                reloj.avanzar(1000ms);
                enter();
                break;
            }
            ASSERT_FALSE(HasFatalFailure());
            girar();
            if (t == Tecleo::Persona) {
                EXPECT_TRUE(procesarHasta([&] { return d.decidido(); })) << "a person's Enter still decides";
            } else {
                EXPECT_FALSE(d.decidido());
                EXPECT_TRUE(d.abierto()) << "the dialog is still open, nothing decided";
            }
            terminarFila();
        }
    }

    // The same dialogs 0.6 s after they show, against reads no person types:
    // short codes, a scan a busy moment cut (its keys stamped 3 ms apart, the
    // clock's timers run between them), a burst past the longest code. None
    // decides, and the focused field keeps what it had.
    for (const auto& d : dialogos) {
        for (const Escaneo& leida : lecturasCortasYPartidas()) {
            SCOPED_TRACE(std::string(d.nombre) + " · " + leida.nombre);
            empezarFila(d);
            ASSERT_FALSE(HasFatalFailure());
            enter();
            d.abrir();
            ASSERT_FALSE(HasFatalFailure());
            reloj.avanzar(600ms);
            const QPointer<QLineEdit> campo = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            const ValorEdicion antes = campo ? valorEdicion(*campo) : ValorEdicion{};
            escanear(reloj, leida);
            girar();
            reloj.avanzar(300ms);
            girar();
            EXPECT_FALSE(d.decidido());
            EXPECT_TRUE(d.abierto()) << "the dialog is still open, nothing decided";
            if (campo) EXPECT_EQ(valorEdicion(*campo), antes) << campo->objectName().toStdString();
            terminarFila();
        }
    }
}
