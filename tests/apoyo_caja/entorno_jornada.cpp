/*
 * Launches shift tasks that open dialogs, then works those dialogs from the test on a manual
 * clock. A launched task suspends at a dialog; the test waits for its title, types and clicks, and
 * the task goes on as the event loop spins. The helpers look up the topmost frame anew at each
 * use, so a dialog has to be awaited before it is acted on.
 */
#include "entorno_jornada.h"

namespace quindora::prueba {

// The lambda captures nothing: task and result are parameters, so they live in the coroutine's own
// frame after the temporary lambda is gone. `valor` ends up true on success and stays empty when
// the task throws.
std::shared_ptr<EnCurso<bool>> lanzarTarea(QCoro::Task<>&& tarea) {
    auto r = std::make_shared<EnCurso<bool>>();
    [](QCoro::Task<> t, std::shared_ptr<EnCurso<bool>> r) -> QCoro::Task<> {
        try {
            co_await std::move(t);
            r->valor = true;
        } catch (...) {
            r->error = std::current_exception();
        }
        r->listo = true;
    }(std::move(tarea), r);
    return r;
}

void EntornoJornada::SetUp() {
    EntornoTurno::SetUp();
    jornadaBo = registrarRutasJornada(bo);
}

QString EntornoJornada::clave(const char* ruta) {
    return QStringLiteral("operacion/t-1/v-ana/") + QString::fromLatin1(ruta);
}

QString EntornoJornada::retiroGuardado(const std::string& id, int importe) {
    const Json cuerpo = {
        {"tipo", "retiro"}, {"importe", importe}, {"motivo", "Pago proveedor"}, {"id", id}, {"turnoId", "t-1"}};
    return QString::fromStdString(cuerpo.dump());
}

std::unique_ptr<Jornada> EntornoJornada::nuevaJornada(Json sesion) {
    return std::make_unique<Jornada>(api.get(), std::move(sesion), almacen, &reloj);
}

ModalPOS* EntornoJornada::modal() const {
    RutaPOS* r = navegador->superior();
    if (!r || !r->contenido()) return nullptr;
    if (auto* m = qobject_cast<ModalPOS*>(r->contenido())) return m;
    const auto hijos = r->contenido()->findChildren<ModalPOS*>();
    // A visible frame wins; with none visible the first hidden one is returned, so a non-null
    // result alone does not prove a dialog is on show.
    for (auto* m : hijos)
        if (m->isVisible()) return m;
    return hijos.isEmpty() ? nullptr : hijos.front();
}

bool EntornoJornada::esperarDialogo(const QString& t) {
    const bool ok = procesarHasta([&] { return titulo() == t; });
    girar();
    return ok;
}

void EntornoJornada::descartarCerrandoDuranteElBorrado(const std::function<void()>& cerrar) {
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Recuperar operación anterior")));
    volver();
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Descartar operación")));
    // Held before the confirming click, since that click starts the delete; the wait below then
    // makes `cerrar` run with the delete still pending.
    almacen->retenerBorrados(1);
    principal();
    ASSERT_TRUE(procesarHasta([&] { return almacen->borradosRetenidos() == 1; }));
    cerrar();
    girar();
    almacen->soltarBorrados();
}

bool EntornoJornada::esperarSinDialogo() {
    const bool ok = procesarHasta([&] { return navegador->profundidad() == 0; });
    girar();
    return ok;
}

void EntornoJornada::escribirEn(const QString& key, const QString& texto) {
    auto* c = campoDialogo(key);
    ASSERT_TRUE(c) << key.toStdString();
    c->editor()->setFocus();
    c->editor()->selectAll();
    QTest::keyClick(c->editor(), Qt::Key_Backspace);
    for (QChar ch : texto) {
        // The clock moves before each key: four digits take 400 ms, plus the second after the
        // last. Characters must be Latin-1, as toLatin1() gives 0 for others.
        reloj.avanzar(100ms);
        QTest::keyClick(c->editor(), ch.toLatin1());
    }
    reloj.avanzar(1000ms);
    girar(1);
}

void EntornoJornada::principal() {
    ASSERT_TRUE(modal() && modal()->acciones() && modal()->acciones()->botonAccion());
    modal()->acciones()->botonAccion()->click();
    girar();
}

void EntornoJornada::cancelar() {
    ASSERT_TRUE(modal() && modal()->acciones());
    modal()->acciones()->botonCancelar()->click();
    girar();
}

void EntornoJornada::volver() {
    ASSERT_TRUE(modal() && modal()->acciones() && modal()->acciones()->botonVolver());
    modal()->acciones()->botonVolver()->click();
    girar();
}

QStringList EntornoJornada::textosVisibles() const {
    QStringList r;
    if (!modal()) return r;
    // Visibility is judged relative to the frame, so a label counts even while the window itself
    // is hidden.
    for (auto* l : modal()->findChildren<QLabel*>())
        if (l->isVisibleTo(modal()) && !l->text().isEmpty()) r << l->text();
    return r;
}

std::optional<QString> EntornoJornada::guardado(const QString& k) const {
    const auto it = almacen->valores().find(k);
    if (it == almacen->valores().end()) return std::nullopt;
    return it->second;
}

void EntornoJornada::llenarMovimiento(const QString& importe, const QString& motivo) {
    ASSERT_TRUE(esperarDialogo(QStringLiteral("Retiro de efectivo")) ||
                titulo() == QStringLiteral("Ingreso de efectivo"));
    escribirEn(QStringLiteral("campo-importe"), importe);
    escribirEn(QStringLiteral("campo-motivo"), motivo);
    principal();
}

}  // namespace quindora::prueba
