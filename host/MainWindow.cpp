#include "MainWindow.h"

#include "AppDelegate.h"
#include "nucleo/caja_canal.h"
#include "caja/main.h"

#include <QGuiApplication>
#include <QScreen>

namespace quindora::anfitrion {

MainWindow::MainWindow(QWidget* padre) : QMainWindow(padre) {
    // The app logic builds its root view in this window.
    quindora::main(*this);
    _canal = new CanalMetodos(QString::fromLatin1(canalEquipo), this);
    _canal->setManejador(&AppDelegate::metodoCanal);
    setWindowTitle(QStringLiteral("Quindora POS"));
    resize(ancho, alto);
    if (const QScreen* pantalla = QGuiApplication::primaryScreen()) {
        QRect marco(QPoint(0, 0), size());
        marco.moveCenter(pantalla->availableGeometry().center());
        move(marco.topLeft());
    }
}

MainWindow::~MainWindow() {
    // The screens go before the back-office client they use.
    delete takeCentralWidget();
}

void MainWindow::traerAlFrente() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

}  // namespace quindora::anfitrion
