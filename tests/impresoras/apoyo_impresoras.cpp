/*
 * Plays the two outside parties of the printer tests, the print agent and the back office.
 * Commands to the agent run through one coroutine that records them, optionally holds them, and
 * answers from a table of handlers; the rest starts the back office with its client and runs
 * controller actions to their end.
 */
#include "apoyo_impresoras.h"

#include <QFile>
#include <qcoro/qcorosignal.h>

namespace quindora::prueba {

namespace {
// The shared pointer is taken by value, so the double outlives a held answer. A command without a
// handler gets a null Json; a handler's exception reaches the caller after `enCurso` has dropped.
QCoro::Task<Json> responder(std::shared_ptr<AgenteDoble> doble, OrdenAgente orden) {
    doble->ordenes.push_back(orden);
    ++doble->enCurso;
    if (doble->retener) co_await qCoro(doble->puerta.get(), &QTimer::timeout);
    --doble->enCurso;
    const std::string accion = miembro(orden, "accion").is_string() ? orden["accion"].get<std::string>() : "";
    const auto it = doble->respuestas.find(accion);
    Json r = it == doble->respuestas.end() ? Json() : it->second(orden);
    co_return r;
}
}  // namespace

// Without single shot, soltar() would leave the timer firing over and over.
AgenteDoble::AgenteDoble() { puerta->setSingleShot(true); }

std::vector<std::string> AgenteDoble::acciones() const {
    std::vector<std::string> r;
    for (const auto& o : ordenes) r.push_back(o.value("accion", ""));
    return r;
}

ServicioImpresion AgenteDoble::servicio(std::shared_ptr<AgenteDoble> yo) {
    return [yo](OrdenAgente orden) { return responder(yo, std::move(orden)); };
}

QString guionAgente(const QTemporaryDir& carpeta, const QString& nombre, const QString& cuerpo) {
    const QString ruta = carpeta.filePath(nombre);
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("guion");
    f.write("#!/bin/sh\n" + cuerpo.toUtf8() + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return ruta;
}

EntornoGestion::EntornoGestion() : gestion(registrarRutasGestionImpresion(bo)) {
    bo.iniciar();
    api = std::make_unique<ApiCaja>(opcionesPrueba(bo, reloj, almacen));
}

std::vector<std::string> EntornoGestion::peticiones() const {
    std::vector<std::string> r;
    // "/pos/impresion/gestion/abrir" sent by POST becomes "POST abrir".
    for (const auto& p : bo.registro())
        if (p.ruta.starts_with("/pos/impresion/gestion/"))
            r.push_back(p.metodo + " " + p.ruta.substr(std::string("/pos/impresion/gestion/").size()));
    return r;
}

void correr(ControladorImpresoras& c, std::function<QCoro::Task<>(ControladorImpresoras&)> accion) {
    QPointer<ControladorImpresoras> ctl(&c);
    esperar(c.operar([ctl, accion]() -> QCoro::Task<> { return accion(*ctl); }));
}

}  // namespace quindora::prueba
