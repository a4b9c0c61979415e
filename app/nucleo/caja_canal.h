// Named method channels between the host application and the app logic.
// The host creates a channel and installs its handler; the app logic finds
// it by name and calls its methods on the UI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <stdexcept>

namespace quindora {

inline constexpr const char* canalEquipo = "com.quindora.caja/equipo";

// The reply for a method the handler does not implement (or a channel
// nobody serves).
class MetodoNoImplementado : public std::runtime_error {
public:
    explicit MetodoNoImplementado(const QString& metodo)
        : std::runtime_error("Método no implementado: " + metodo.toStdString()) {}
};

class CanalMetodos : public QObject {
    Q_OBJECT
public:
    // The handler answers a value (an invalid QVariant is null) or none for
    // a method it does not implement.
    using Manejador = std::function<std::optional<QVariant>(const QString& metodo, const QVariant& argumentos)>;

    // Registered under `nombre` while it lives; a newer channel of the same
    // name replaces an older one.
    explicit CanalMetodos(QString nombre, QObject* padre = nullptr);
    ~CanalMetodos() override;

    const QString& nombre() const { return _nombre; }
    void setManejador(Manejador manejador) { _manejador = std::move(manejador); }

    // Throws MetodoNoImplementado when the handler has no such method.
    QVariant invocar(const QString& metodo, const QVariant& argumentos = {});

    // The live channel of that name, or none.
    static CanalMetodos* buscar(const QString& nombre);

private:
    QString _nombre;
    Manejador _manejador;
};

// Calls a method of the named channel; a channel nobody serves answers like
// a method that is not implemented.
QVariant invocarCanal(const QString& nombre, const QString& metodo, const QVariant& argumentos = {});

}  // namespace quindora
