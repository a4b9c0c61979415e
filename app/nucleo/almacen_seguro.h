// Secure key-value storage for the device credential and pending work,
// under the account "Quindora Caja".
#pragma once

#include <QString>
#include <coroutine>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace quindora {

inline constexpr const char* cuentaLlavero = "Quindora Caja";

class AlmacenSeguro {
public:
    virtual ~AlmacenSeguro() = default;
    // None when the key is absent. A storage failure throws ErrorES.
    virtual QCoro::Task<std::optional<QString>> leer(QString clave) = 0;
    virtual QCoro::Task<> escribir(QString clave, QString valor) = 0;
    // Deleting an absent key succeeds.
    virtual QCoro::Task<> borrar(QString clave) = 0;
};

// The system keychain through QtKeychain (Secret Service on Linux), with the
// plaintext fallback off.
class AlmacenLlavero : public AlmacenSeguro {
public:
    explicit AlmacenLlavero(QString servicio = cuentaLlavero);
    QCoro::Task<std::optional<QString>> leer(QString clave) override;
    QCoro::Task<> escribir(QString clave, QString valor) override;
    QCoro::Task<> borrar(QString clave) override;

private:
    QString _servicio;
};

// In-memory store for tests, with failure injection at the boundary.
class AlmacenMemoria : public AlmacenSeguro {
public:
    QCoro::Task<std::optional<QString>> leer(QString clave) override;
    QCoro::Task<> escribir(QString clave, QString valor) override;
    QCoro::Task<> borrar(QString clave) override;

    // The next N operations of that kind throw ErrorES and change nothing.
    void fallarLecturas(int n = 1) { _fallosLectura = n; }
    void fallarEscrituras(int n = 1) { _fallosEscritura = n; }
    void fallarBorrados(int n = 1) { _fallosBorrado = n; }
    // A crash: after the next N operations of any kind, every one throws
    // ErrorES and changes nothing. -1: never.
    void caerTras(int n) { _restantes = n; }

    // The next N writes of `clave` throw ErrorES and change nothing; other
    // keys are written as usual.
    void fallarEscriturasDe(QString clave, int n = 1) { _fallosEscrituraDe[std::move(clave)] = n; }

    // The next N deletes (reads, writes) wait until soltarBorrados()
    // (soltarLecturas(), soltarEscrituras()), as the system keychain's
    // answer comes later: whoever awaits one may be gone by then.
    void retenerBorrados(int n = 1) { _borrados.porRetener = n; }
    void retenerLecturas(int n = 1) { _lecturas.porRetener = n; }
    void retenerEscrituras(int n = 1) { _escriturasRetenidas.porRetener = n; }
    // The held operations of that kind go on (each from the event loop), in order.
    void soltarBorrados() { _borrados.soltar(); }
    void soltarLecturas() { _lecturas.soltar(); }
    void soltarEscrituras() { _escriturasRetenidas.soltar(); }
    int borradosRetenidos() const { return int(_borrados.esperando.size()); }
    int lecturasRetenidas() const { return int(_lecturas.esperando.size()); }
    int escriturasRetenidas() const { return int(_escriturasRetenidas.esperando.size()); }

    const std::map<QString, QString>& valores() const { return _valores; }
    std::map<QString, QString>& valores() { return _valores; }
    int escrituras() const { return _escrituras; }

private:
    std::map<QString, QString> _valores;
    int _fallosLectura = 0;
    int _fallosEscritura = 0;
    int _fallosBorrado = 0;
    int _restantes = -1;
    void _operar();
    int _escrituras = 0;
    std::map<QString, int> _fallosEscrituraDe;
    struct Retenidas {
        int porRetener = 0;
        std::vector<std::coroutine_handle<>> esperando;
        void soltar();
    };
    Retenidas _borrados;
    Retenidas _lecturas;
    Retenidas _escriturasRetenidas;
};

}  // namespace quindora
