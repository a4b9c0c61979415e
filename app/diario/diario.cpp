#include "diario.h"

#include "nucleo/almacen_seguro.h"
#include "nucleo/errores.h"
#include "operacion_pendiente.h"

#include <algorithm>
#include <vector>

namespace quindora {

const Json& EnvioAsiento::respuesta() const {
    if (!_registrado) throw ErrorEstado(QStringLiteral("La operación no se envió."));
    if (!_legible) throw ErrorEstado(QStringLiteral("La respuesta del back office no se pudo leer."));
    return _respuesta;
}

namespace {

// An entry kept inside another record seldom has a mark: it is looked for
// first, so a keychain that fails a delete fails the one the record needs.
QCoro::Task<> quitarMarcaSiHay(std::shared_ptr<AlmacenSeguro> almacen, QString clave) {
    auto lectura = almacen->leer(claveDistinta(clave));
    if (!co_await std::move(lectura)) co_return;
    auto borrado = quitarMarcas(almacen, clave);
    co_await std::move(borrado);
}

// Registered entries the keychain would not let go of, with the text they
// were stored as: the next recovery of the key removes them without a
// question or a resend. Only for this run; after a restart such an entry
// is resent with its id and the back office answers it as it did.
struct Registrada {
    std::weak_ptr<AlmacenSeguro> almacen;
    QString clave;
    QString texto;
};

std::vector<Registrada>& registradasSinBorrar() {
    static std::vector<Registrada> lista;
    return lista;
}

std::vector<Registrada>::iterator buscarRegistrada(const std::shared_ptr<AlmacenSeguro>& almacen, const QString& clave) {
    auto& lista = registradasSinBorrar();
    std::erase_if(lista, [](const Registrada& r) { return r.almacen.expired(); });
    return std::find_if(lista.begin(), lista.end(), [&](const Registrada& r) {
        return r.clave == clave && !r.almacen.owner_before(almacen) && !almacen.owner_before(r.almacen);
    });
}

void recordarRegistrada(const std::shared_ptr<AlmacenSeguro>& almacen, const QString& clave, const QString& texto) {
    auto it = buscarRegistrada(almacen, clave);
    if (it != registradasSinBorrar().end())
        it->texto = texto;
    else
        registradasSinBorrar().push_back({almacen, clave, texto});
}

void olvidarRegistrada(const std::shared_ptr<AlmacenSeguro>& almacen, const QString& clave) {
    auto it = buscarRegistrada(almacen, clave);
    if (it != registradasSinBorrar().end()) registradasSinBorrar().erase(it);
}

// The stored text is a registered entry whose removal failed.
bool esRegistradaSinBorrar(const std::shared_ptr<AlmacenSeguro>& almacen, const QString& clave, const QString& texto) {
    auto it = buscarRegistrada(almacen, clave);
    if (it == registradasSinBorrar().end()) return false;
    if (it->texto == texto) return true;
    registradasSinBorrar().erase(it);  // another entry took the key since
    return false;
}

// Removes a registered entry; a failure only leaves it for the next recovery.
QCoro::Task<> borrarRegistrada(std::shared_ptr<AlmacenSeguro> almacen, QString clave, QString texto) {
    try {
        auto descarte = descartarAsiento(almacen, clave);
        co_await std::move(descarte);
    } catch (...) {
        recordarRegistrada(almacen, clave, texto);
        co_return;
    }
    olvidarRegistrada(almacen, clave);
}

// A new entry owns its key: a mark left there was another entry's (one set
// aside, or an earlier version's) and would offer this one for discard.
// Marks first: a crash before the write leaves the old entry unmarked, which
// a resend marks again, never a new entry with an old mark.
// `valor`: the bytes about to be stored; none for an entry kept in another record.
QCoro::Task<> limpiarClave(std::shared_ptr<AlmacenSeguro> almacen, QString clave, std::optional<QString> valor) {
    if (valor) {
        auto lectura = almacen->leer(clave);
        const std::optional<QString> actual = co_await std::move(lectura);
        if (actual == valor) co_return;  // the same entry stored again
    }
    auto sinMarca = quitarMarcaSiHay(almacen, clave);
    co_await std::move(sinMarca);
}

}  // namespace

QCoro::Task<bool> yaRegistrado(std::shared_ptr<AlmacenSeguro> almacen, QString clave, QString texto) {
    if (!esRegistradaSinBorrar(almacen, clave, texto)) co_return false;
    auto borrado = borrarRegistrada(almacen, clave, texto);
    co_await std::move(borrado);
    co_return true;
}

QCoro::Task<> confirmarAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave, Json valor) {
    auto borrado = borrarRegistrada(std::move(almacen), std::move(clave), QString::fromStdString(valor.dump()));
    co_await std::move(borrado);
}

QCoro::Task<EnvioAsiento> enviarAsiento(std::shared_ptr<AlmacenSeguro> almacen, AsientoDiario asiento) {
    const QString clave = asiento.clave;
    // Every step of the caller runs only while the caller is there; without
    // it the entry stays for the next recovery.
    auto sigue = [&asiento] { return !asiento.sigue || asiento.sigue(); };
    // Stored before the send: a lost answer or a restart sends the same id again.
    if (!asiento.guardada) {
        std::optional<QString> valor;
        if (!asiento.guardar) valor = QString::fromStdString(asiento.valor.dump());
        auto limpia = limpiarClave(almacen, clave, std::move(valor));
        co_await std::move(limpia);
    }
    if (asiento.guardar) {
        // Gone while its key was cleared: nothing is stored, nothing sent.
        if (!sigue()) co_return EnvioAsiento::sinEnvio();
        auto guardado = asiento.guardar();
        co_await std::move(guardado);
    } else if (!asiento.guardada) {
        auto escritura = almacen->escribir(clave, QString::fromStdString(asiento.valor.dump()));
        co_await std::move(escritura);
    }
    if (!sigue()) co_return EnvioAsiento::sinEnvio();
    std::exception_ptr fallo;
    Json respuesta;
    try {
        auto tarea = asiento.enviar();
        respuesta = co_await std::move(tarea);
    } catch (...) {
        fallo = std::current_exception();
    }
    // Any 2xx is a registration, whatever its body: resending could only
    // repeat it, and discarding it would let the seller do it twice. For a
    // caller gone during the send nobody reads the answer.
    bool ilegible = fallo && esRespuestaInesperada(fallo);
    if (ilegible) {
        fallo = nullptr;
        respuesta = Json();
    } else if (!fallo && asiento.legible) {
        ilegible = !sigue() || !asiento.legible(respuesta);
    }
    const bool rechazo = fallo && destinoTrasFallo(fallo) == DestinoPendiente::Borrar;
    const bool distinta = fallo && !rechazo && esOperacionDistinta(fallo);
    if (!fallo) {
        // Registered: what is left is local bookkeeping, and its failure is
        // not the write's. It is redone at the next chance (the next
        // recovery of the key, the record's next write).
        if (asiento.alConfirmar) {
            try {
                auto sinMarca = quitarMarcaSiHay(almacen, clave);
                co_await std::move(sinMarca);
                if (sigue()) {
                    auto paso = asiento.alConfirmar();
                    co_await std::move(paso);
                }
            } catch (...) {
            }
        } else if (!asiento.confirmaElLlamador) {
            auto confirmacion = confirmarAsiento(almacen, clave, asiento.valor);
            co_await std::move(confirmacion);
        }
    } else if (rechazo) {
        if (asiento.alRechazar) {
            auto sinMarca = quitarMarcaSiHay(almacen, clave);
            co_await std::move(sinMarca);
            if (sigue()) {
                auto paso = asiento.alRechazar();
                co_await std::move(paso);
            }
        } else if (asiento.trasRechazo) {
            // Another entry under the key: the old one's marks are not its own.
            auto sinMarca = quitarMarcaSiHay(almacen, clave);
            co_await std::move(sinMarca);
            auto reescritura = almacen->escribir(clave, QString::fromStdString(asiento.trasRechazo->dump()));
            co_await std::move(reescritura);
        } else {
            auto descarte = descartarAsiento(almacen, clave);
            co_await std::move(descarte);
        }
    } else if (distinta) {
        if (asiento.distintaBorra) {
            auto descarte = descartarAsiento(almacen, clave);
            co_await std::move(descarte);
        } else if (!asiento.ajeno || (sigue() && !asiento.ajeno())) {
            auto marca = marcarAsiento(almacen, clave, marcaSinReenvio(fallo));
            co_await std::move(marca);
        }
    }
    // Any other failure (network, time-out, 5xx, 401, 429) keeps the entry as stored.
    if (fallo) std::rethrow_exception(fallo);
    co_return EnvioAsiento::registrado(std::move(respuesta), !ilegible);
}

QCoro::Task<std::optional<QString>> motivoAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave) {
    auto lectura = almacen->leer(claveDistinta(clave));
    const std::optional<QString> marca = co_await std::move(lectura);
    if (!marca) co_return std::nullopt;
    co_return motivoSinReenvio(*marca);
}

QCoro::Task<> quitarMarcas(std::shared_ptr<AlmacenSeguro> almacen, QString clave) {
    auto marca = almacen->borrar(claveDistinta(clave));
    co_await std::move(marca);
}

QCoro::Task<> descartarAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave) {
    auto marca = quitarMarcas(almacen, clave);
    co_await std::move(marca);
    auto borrado = almacen->borrar(clave);
    co_await std::move(borrado);
}

QCoro::Task<> marcarAsiento(std::shared_ptr<AlmacenSeguro> almacen, QString clave, QString marca) {
    auto escritura = almacen->escribir(claveDistinta(clave), std::move(marca));
    co_await std::move(escritura);
}

QCoro::Task<std::optional<QString>> leerMudando(std::shared_ptr<AlmacenSeguro> almacen, QString clave,
                                                QString anterior, QStringList asientos) {
    auto lectura = almacen->leer(clave);
    std::optional<QString> valor = co_await std::move(lectura);
    if (anterior.isEmpty() || anterior == clave) co_return valor;
    auto lecturaAnterior = almacen->leer(anterior);
    const std::optional<QString> previo = co_await std::move(lecturaAnterior);
    if (!previo) co_return valor;
    // Both keys holding something else: not a move of ours, nothing is touched.
    if (valor && *valor != *previo) co_return valor;
    if (!valor) {
        // The new key starts clean, and holds the entry before any mark.
        for (const QString& a : asientos) {
            auto sinMarca = quitarMarcaSiHay(almacen, clave + a);
            co_await std::move(sinMarca);
        }
        auto escritura = almacen->escribir(clave, *previo);
        co_await std::move(escritura);
        valor = previo;
    }
    for (const QString& a : asientos) {
        auto lecturaMarca = almacen->leer(claveDistinta(anterior + a));
        const std::optional<QString> marca = co_await std::move(lecturaMarca);
        if (!marca) continue;
        auto copia = marcarAsiento(almacen, clave + a, *marca);
        co_await std::move(copia);
    }
    // The old marks before the old value, as any entry leaves.
    for (const QString& a : asientos) {
        auto sinMarca = quitarMarcas(almacen, anterior + a);
        co_await std::move(sinMarca);
    }
    auto borrado = almacen->borrar(anterior);
    co_await std::move(borrado);
    co_return valor;
}

namespace {

// The recovery question and, for a discard, its confirmation: Recuperar,
// Descartar once confirmed, else Cancelar. `sigue` false after the question
// ends as Cancelar, and so does a discard once `contexto` is gone.
QCoro::Task<EleccionPendiente> recuperarODescartar(QPointer<QWidget> contexto, PendienteDiario pendiente,
                                                  std::function<bool()> sigue, Reloj& reloj) {
    auto pregunta = preguntarPendiente(contexto.data(), pendiente.pregunta, pendiente.conDescartar, reloj);
    const EleccionPendiente eleccion = co_await std::move(pregunta);
    if (sigue && !sigue()) co_return EleccionPendiente::Cancelar;
    if (eleccion != EleccionPendiente::Descartar || !pendiente.conDescartar) {
        co_return eleccion == EleccionPendiente::Recuperar ? eleccion : EleccionPendiente::Cancelar;
    }
    if (!contexto) co_return EleccionPendiente::Cancelar;
    auto confirmacion = confirmarDescarte(contexto.data(), pendiente.descripcion, pendiente.motivo, reloj);
    const bool descartar = co_await std::move(confirmacion);
    co_return descartar ? EleccionPendiente::Descartar : EleccionPendiente::Cancelar;
}

}  // namespace

QCoro::Task<Recuperacion> recuperarAsiento(std::shared_ptr<AlmacenSeguro> almacen, QPointer<QWidget> contexto,
                                           GuardadoDiario guardado) {
    const QString clave = guardado.clave;
    // After each wait the caller's steps run only while it is there; without
    // it the entry stays as it is for the next recovery.
    auto sigue = [&guardado] { return !guardado.sigue || guardado.sigue(); };
    std::optional<Json> valor;
    if (guardado.leer) {
        valor = guardado.leer();
        if (!valor) co_return Recuperacion{};
    } else {
        auto lectura = leerMudando(almacen, clave, guardado.claveAnterior);
        const std::optional<QString> texto = co_await std::move(lectura);
        if (!texto) co_return Recuperacion{};
        // Registered already and told so: removed, nothing asked or sent.
        auto registrado = yaRegistrado(almacen, clave, *texto);
        if (co_await std::move(registrado)) co_return Recuperacion{};
        valor = leerPendiente(*texto);
        if (!valor) {
            // Unreadable: it would block this kind of operation for good.
            auto descarte = descartarAsiento(almacen, clave);
            co_await std::move(descarte);
            co_return Recuperacion{FinRecuperacion::Ilegible, Json()};
        }
    }
    if (!sigue()) co_return Recuperacion{FinRecuperacion::Conservado, std::move(*valor)};
    if (guardado.registrado && guardado.registrado(*valor)) {
        auto descarte = descartarAsiento(almacen, clave);
        co_await std::move(descarte);
        co_return Recuperacion{FinRecuperacion::Registrado, std::move(*valor)};
    }
    auto marca = motivoAsiento(almacen, clave);
    const std::optional<QString> porque = co_await std::move(marca);
    if (!porque && !guardado.preguntarSiempre) co_return Recuperacion{FinRecuperacion::Reenviar, std::move(*valor)};
    if (!sigue() || !contexto || !guardado.presentar)
        co_return Recuperacion{FinRecuperacion::Conservado, std::move(*valor)};
    PendienteDiario pendiente = guardado.presentar(*valor, porque);
    // Only an entry the back office holds another operation under may go:
    // any other resend settles it.
    pendiente.conDescartar = porque.has_value();
    Reloj& reloj = guardado.reloj ? *guardado.reloj : Reloj::sistema();
    auto decision = recuperarODescartar(contexto, std::move(pendiente), sigue, reloj);
    const EleccionPendiente eleccion = co_await std::move(decision);
    if (eleccion == EleccionPendiente::Recuperar && sigue())
        co_return Recuperacion{FinRecuperacion::Reenviar, std::move(*valor)};
    if (eleccion != EleccionPendiente::Descartar || !sigue())
        co_return Recuperacion{FinRecuperacion::Conservado, std::move(*valor)};
    if (guardado.descartar) {
        auto sinMarca = quitarMarcas(almacen, clave);
        co_await std::move(sinMarca);
        // Gone during the delete: the entry is left, unmarked, to the next recovery.
        if (!sigue()) co_return Recuperacion{FinRecuperacion::Conservado, std::move(*valor)};
        auto paso = guardado.descartar();
        co_await std::move(paso);
    } else {
        auto descarte = descartarAsiento(almacen, clave);
        co_await std::move(descarte);
    }
    co_return Recuperacion{FinRecuperacion::Descartado, std::move(*valor)};
}

}  // namespace quindora
