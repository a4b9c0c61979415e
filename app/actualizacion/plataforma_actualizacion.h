// What self-update needs of the operating system: the installed version, the
// running program's path, the home folder, child programs with their exit
// status and ending the process. On macOS these run ditto, installer and open;
// elsewhere the same calls run and fail where those programs are missing.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace quindora {

class PlataformaActualizacion {
public:
    virtual ~PlataformaActualizacion() = default;
    // The running application's version string.
    virtual QString versionAplicacion() const = 0;
    // Absolute path of the running executable.
    virtual QString ejecutable() const = 0;
    // The "HOME" environment variable, when set.
    virtual std::optional<QString> home() const = 0;
    // Runs `programa` with `argumentos` (no shell) and answers its exit status;
    // -1 when it could not start or did not exit normally.
    virtual QCoro::Task<int> ejecutar(QString programa, QStringList argumentos) = 0;
    // Ends the process at once with `estado`, after flushing standard streams.
    // Only a test double returns from it.
    virtual void salir(int estado) = 0;

    static PlataformaActualizacion& sistema();
};

}  // namespace quindora
