// Helpers for Qt tests: await a task, spin the loop until a condition holds,
// and make a client trust the local test back office.
#pragma once

#include "backoffice_prueba.h"
#include "diseno/diseno_pos_campo.h"
#include "red/api.h"
#include "red/servicio_catalogo.h"

#include <QList>
#include <QString>
#include <QSize>
#include <QSslCertificate>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>
#include <qcoro/qcorotask.h>

class QWidget;

namespace quindora {
// A field's value as a failed check prints it: text, then selection or cursor.
inline void PrintTo(const ValorEdicion& v, std::ostream* os) {
    *os << '"' << v.texto.toStdString() << "\" [" << v.inicioSeleccion << ", " << v.finSeleccion << ']';
}
}  // namespace quindora

namespace quindora::prueba {

// The two windows screens are checked at: a counter's and a phone's.
struct TamanoPrueba {
    const char* nombre;
    QSize tamano;
};
inline const TamanoPrueba tamanosPrueba[] = {{"ancha", QSize(1280, 800)}, {"angosta", QSize(360, 640)}};

namespace detalle {
template <typename T>
QCoro::Task<> recoger(QCoro::Task<T>& tarea, std::optional<T>& valor, std::exception_ptr& error, bool& listo) {
    try {
        valor.emplace(co_await std::move(tarea));
    } catch (...) {
        error = std::current_exception();
    }
    listo = true;
}
inline QCoro::Task<> recoger(QCoro::Task<>& tarea, std::exception_ptr& error, bool& listo) {
    try {
        co_await std::move(tarea);
    } catch (...) {
        error = std::current_exception();
    }
    listo = true;
}
void girarHasta(const bool& listo);
}  // namespace detalle

// Runs the event loop until the task ends; rethrows its failure (QCoro's
// waitFor would swallow it and never return).
template <typename T>
T esperar(QCoro::Task<T>&& tarea) {
    std::optional<T> valor;
    std::exception_ptr error;
    bool listo = false;
    auto envoltura = detalle::recoger(tarea, valor, error, listo);
    detalle::girarHasta(listo);
    if (error) std::rethrow_exception(error);
    return std::move(*valor);
}

inline void esperar(QCoro::Task<>&& tarea) {
    std::exception_ptr error;
    bool listo = false;
    auto envoltura = detalle::recoger(tarea, error, listo);
    detalle::girarHasta(listo);
    if (error) std::rethrow_exception(error);
}

// Runs the event loop until `condicion` holds or `limite` passes; returns whether it held.
bool procesarHasta(const std::function<bool()>& condicion,
                   std::chrono::milliseconds limite = std::chrono::seconds(10));

// Runs the event loop for a short real time (lets queued network work happen).
void procesar(std::chrono::milliseconds lapso);

QList<QSslCertificate> autoridadDe(const BackofficePrueba& backoffice);

// A catalog service that is never in use: the back office answers.
class CatalogoApagado : public ServicioCatalogo {
public:
    bool sesionActiva() const override { return false; }
    bool catalogoListo() const override { return false; }
    QCoro::Task<> iniciar(QString) override { co_return; }
    void cerrar() override {}
    QCoro::Task<Json> buscar(QString) override { co_return Json::object(); }
    QCoro::Task<Json> modificadores(QString) override { co_return Json::array(); }
};

// This process's resident memory in bytes (Linux), for size cases that bound
// what one screen may take.
std::int64_t memoriaResidente();

// A key pressed and released on `destino` as the platform hands it over, with
// the time the platform says it was pressed (QKeyEvent::timestamp()): the
// shortcut override, then the press and the release.
void pulsarEnInstante(QWidget* destino, int tecla, const QString& texto, quint64 instante);

// A key held down on `destino`: its press stamped `instante`, then
// `repeticiones` presses the platform marks as auto-repeats, `separacion` ms
// apart, then its release.
void mantenerPulsada(QWidget* destino, int tecla, const QString& texto, quint64 instante, int repeticiones,
                     int separacion);

// `texto` typed on `destino` at a person's pace: each key stamped by the
// platform 100 ms after the last one typed this way, so no field takes it for
// a scanner's burst whatever the clock says.
void teclearComoPersona(QWidget* destino, const QString& texto);

// A keyboard-wedge scanner's read as the register receives it, one key at a
// time to whatever has the focus: `codigo`'s digits, then its Enter, pressed
// `separacion` ms apart. With `instante` the keys carry the platform's time
// from it; the clock moves with them but for a busy moment of `pausa` ms
// after each digit counted (from 1) in `tras`, during which the clock's
// timers run while no key arrives: the keys wait in the register's queue,
// handled before anything those timers post. With `detenida` the register
// itself stops instead: no timer runs meanwhile, the ones due run late and
// the event loop turns before the keys arrive.
struct Escaneo {
    const char* nombre;
    QString codigo;
    int separacion = 4;
    quint64 instante = 0;
    int pausa = 0;
    std::vector<int> tras;
    bool detenida = false;
    bool conEnter = true;
};
void escanear(RelojPrueba& reloj, const Escaneo& e);
// The reads every field and dialog that refuses scans is checked with: short
// codes, a scan cut by busy moments, a burst past the longest code.
std::vector<Escaneo> lecturasCortasYPartidas();

// A back-office client aimed at the local test back office: its base, storage
// host "localhost", its CA, the given clock and keychain, and optionally a
// catalog service double.
OpcionesApiCaja opcionesPrueba(const BackofficePrueba& backoffice, Reloj& reloj,
                               std::shared_ptr<AlmacenSeguro> almacen, FabricaCatalogo fabrica = {});

// What a render shows badly: every visible label, button or line edit under
// `raiz` whose one-line text is wider than the room it has, or that sticks
// out of its parent. Each entry names the widget and its text; empty when
// everything fits.
std::vector<std::string> textosRecortados(const QWidget& raiz);

}  // namespace quindora::prueba
