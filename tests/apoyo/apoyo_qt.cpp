#include "apoyo_qt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace quindora::prueba {

bool procesarHasta(const std::function<bool()>& condicion, std::chrono::milliseconds limite) {
    QElapsedTimer reloj;
    reloj.start();
    while (!condicion()) {
        if (reloj.elapsed() > limite.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void procesar(std::chrono::milliseconds lapso) {
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < lapso.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

namespace detalle {
void girarHasta(const bool& listo) {
    while (!listo) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}
}  // namespace detalle

QList<QSslCertificate> autoridadDe(const BackofficePrueba& backoffice) {
    return QSslCertificate::fromPath(QString::fromStdString(backoffice.rutaCA().string()));
}

}  // namespace quindora::prueba

namespace quindora::prueba {

OpcionesApiCaja opcionesPrueba(const BackofficePrueba& backoffice, Reloj& reloj,
                               std::shared_ptr<AlmacenSeguro> almacen, FabricaCatalogo fabrica) {
    return OpcionesApiCaja{
        .base = QUrl(QString::fromStdString(backoffice.base())),
        .hostAlmacen = QStringLiteral("localhost"),
        .almacen = std::move(almacen),
        .reloj = &reloj,
        .autoridadesExtra = autoridadDe(backoffice),
        .fabricaCatalogo = std::move(fabrica),
    };
}

}  // namespace quindora::prueba
