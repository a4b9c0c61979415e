// Meeting a time limit at its boundary on the manual clock, and a server that
// never answers for the connection limits.
#pragma once

#include "apoyo_qt.h"
#include "nucleo/reloj.h"
#include "ventana_prueba.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <exception>
#include <gtest/gtest.h>

namespace quindora::prueba {

// Accepts connections and never says a word: a TLS client's handshake never
// ends, so its request is never sent.
class ServidorMudo {
public:
    ServidorMudo() {
        EXPECT_TRUE(_servidor.listen(QHostAddress::Any));
        QObject::connect(&_servidor, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* s = _servidor.nextPendingConnection()) {
                s->setParent(&_servidor);
                ++_aceptadas;
            }
        });
    }
    int puerto() const { return _servidor.serverPort(); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(puerto()); }
    int aceptadas() const { return _aceptadas; }

private:
    QTcpServer _servidor;
    int _aceptadas = 0;
};

// A task left running: `listo` once it ended, `error` its failure.
struct TareaSuelta {
    bool listo = false;
    std::exception_ptr error;
    QCoro::Task<> envoltura;

    template <typename T>
    explicit TareaSuelta(QCoro::Task<T>&& tarea) : envoltura(seguir(std::move(tarea), this)) {}
    TareaSuelta(const TareaSuelta&) = delete;
    TareaSuelta& operator=(const TareaSuelta&) = delete;

    // Whether it ended with a failure of type E.
    template <typename E>
    bool fallo() const {
        if (!error) return false;
        try {
            std::rethrow_exception(error);
        } catch (const E&) {
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    template <typename T>
    static QCoro::Task<> seguir(QCoro::Task<T> tarea, TareaSuelta* yo) {
        try {
            co_await std::move(tarea);
        } catch (...) {
            yo->error = std::current_exception();
        }
        yo->listo = true;
    }
};

// Once the awaited request is out: the clock to one millisecond before
// `limite` leaves the task running, to `limite` ends it.
inline void comprobarLimite(RelojPrueba& reloj, std::chrono::milliseconds limite, const TareaSuelta& tarea) {
    using namespace std::chrono_literals;
    procesar(100ms);
    reloj.avanzar(limite - 1ms);
    girar();
    procesar(20ms);
    EXPECT_FALSE(tarea.listo) << "ended before its limit";
    reloj.avanzar(1ms);
    EXPECT_TRUE(procesarHasta([&] { return tarea.listo; })) << "still running at its limit";
}

}  // namespace quindora::prueba
