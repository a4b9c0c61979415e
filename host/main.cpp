// Quindora POS: one instance per user. A later launch (a link opened from
// the desktop) hands its arguments to the running one and ends.
#include "AppDelegate.h"
#include "MainWindow.h"
#include "configuracion.h"
#include "instancia_unica.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

using namespace quindora::anfitrion;

namespace {

// Said on the terminal for whoever launched this copy (a script, a person):
// without it a second launch would end without a word.
int reenviado() {
    std::fputs("Quindora POS ya está abierto: se usó esa ventana.\n", stderr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication aplicacion(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quindora POS"));
    QApplication::setApplicationVersion(QString::fromLatin1(quindora::configuracion::versionAplicacion));
    QApplication::setDesktopFileName(QStringLiteral("quindora-pos"));
    const QStringList enlaces = aplicacion.arguments().mid(1);

    const QString nombre = InstanciaUnica::nombrePorUsuario();
    if (InstanciaUnica::reenviar(nombre, enlaces)) return reenviado();
    InstanciaUnica instancia;
    if (!instancia.escuchar(nombre)) {
        // Another instance started meanwhile.
        if (InstanciaUnica::reenviar(nombre, enlaces)) return reenviado();
        registrarEnSistema(QStringLiteral("No se pudo recibir enlaces de otras ventanas de Quindora POS."));
    }

    MainWindow ventana;
    AppDelegate delegado([&ventana] { ventana.traerAlFrente(); });
    QObject::connect(&instancia, &InstanciaUnica::recibidos, &delegado,
                     [&delegado](const QStringList& recibidos) { delegado.abrirEnlaces(recibidos); });
    ventana.show();
    delegado.abrirEnlaces(enlaces);
    QTimer::singleShot(0, &delegado, [] {
        AppDelegate::actualizarInicioAgente(QDir::homePath(), AppDelegate::contenidosBundle());
    });
    return aplicacion.exec();
}
