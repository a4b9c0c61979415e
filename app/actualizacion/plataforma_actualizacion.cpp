/*
 * Answers the version, the program path and HOME from Qt and runs child programs without blocking
 * the event loop. ejecutar starts a QProcess whose signals settle a shared state; the coroutine
 * waits on that state and returns its value. sistema() hands out one process-wide instance by
 * reference.
 */
#include "plataforma_actualizacion.h"

#include "nucleo/tarea_compartida.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quindora {
namespace {

class PlataformaSistema : public PlataformaActualizacion {
public:
    QString versionAplicacion() const override { return QCoreApplication::applicationVersion(); }
    QString ejecutable() const override { return QCoreApplication::applicationFilePath(); }
    // A HOME that is set but empty comes back as an empty string; nullopt means it is not set.
    std::optional<QString> home() const override {
        const auto entorno = QProcessEnvironment::systemEnvironment();
        if (!entorno.contains(QStringLiteral("HOME"))) return std::nullopt;
        return entorno.value(QStringLiteral("HOME"));
    }
    QCoro::Task<int> ejecutar(QString programa, QStringList argumentos) override {
        // Released from the loop: the wait may end inside the process's own signal.
        struct Despues {
            void operator()(QProcess* p) const { p->deleteLater(); }
        };
        std::unique_ptr<QProcess, Despues> proceso(new QProcess);
        proceso->setProgram(programa);
        proceso->setArguments(argumentos);
        proceso->setStandardInputFile(QProcess::nullDevice());
        proceso->setStandardOutputFile(QProcess::nullDevice());
        proceso->setStandardErrorFile(QProcess::nullDevice());
        // A program that cannot start ends the wait at once; the installer
        // itself has no time limit of its own: it waits for the system.
        auto estado = std::make_shared<Compartido<int>>();
        // Only FailedToStart settles the state here: after a crash, finished still arrives and
        // does it. listo() keeps the first result.
        QObject::connect(proceso.get(), &QProcess::errorOccurred, [estado](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart && !estado->listo()) estado->cumplir(-1);
        });
        // An exit status of 3 is answered as 3, a crash as -1.
        QObject::connect(proceso.get(), &QProcess::finished, [estado](int codigo, QProcess::ExitStatus salida) {
            if (!estado->listo()) estado->cumplir(salida == QProcess::NormalExit ? codigo : -1);
        });
        proceso->start();
        const int resultado = co_await estado->esperar();
        co_return resultado;
    }
    void salir(int estado) override {
        // _Exit runs no destructors or exit handlers and may leave buffered output unwritten,
        // hence the flush before it.
        std::fflush(nullptr);
        std::_Exit(estado);
    }
};

}  // namespace

PlataformaActualizacion& PlataformaActualizacion::sistema() {
    static PlataformaSistema plataforma;
    return plataforma;
}

}  // namespace quindora
