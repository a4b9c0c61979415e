// The host's main window: runs the app logic inside it and serves the
// host channel.
#pragma once

#include <QMainWindow>

namespace quindora {
class CanalMetodos;
}

namespace quindora::anfitrion {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int ancho = 1080;
    static constexpr int alto = 700;

    explicit MainWindow(QWidget* padre = nullptr);
    ~MainWindow() override;
    // Raises and activates the window, even when another application is active.
    void traerAlFrente();

private:
    CanalMetodos* _canal;
};

}  // namespace quindora::anfitrion
