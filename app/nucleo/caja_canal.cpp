/*
 * Keeps one table from name to channel, filled by the constructor and cleaned by the destructor,
 * through which invocarCanal finds a channel and runs its handler. The table does not own the
 * channels.
 */
#include "caja_canal.h"

#include <QPointer>
#include <map>

namespace quindora {
namespace {

std::map<QString, QPointer<CanalMetodos>>& canales() {
    static std::map<QString, QPointer<CanalMetodos>> tabla;
    return tabla;
}

}  // namespace

CanalMetodos::CanalMetodos(QString nombre, QObject* padre) : QObject(padre), _nombre(std::move(nombre)) {
    canales()[_nombre] = this;
}

CanalMetodos::~CanalMetodos() {
    auto it = canales().find(_nombre);
    // A newer channel may have taken the name, so an entry pointing to another live channel is
    // left alone; erasing it would unregister the newer one.
    if (it != canales().end() && (it->second == this || it->second.isNull())) canales().erase(it);
}

QVariant CanalMetodos::invocar(const QString& metodo, const QVariant& argumentos) {
    std::optional<QVariant> respuesta;
    if (_manejador) respuesta = _manejador(metodo, argumentos);
    if (!respuesta) throw MetodoNoImplementado(metodo);
    return *respuesta;
}

CanalMetodos* CanalMetodos::buscar(const QString& nombre) {
    auto it = canales().find(nombre);
    return it == canales().end() ? nullptr : it->second.data();
}

QVariant invocarCanal(const QString& nombre, const QString& metodo, const QVariant& argumentos) {
    auto* canal = CanalMetodos::buscar(nombre);
    if (!canal) throw MetodoNoImplementado(metodo);
    return canal->invocar(metodo, argumentos);
}

}  // namespace quindora
