// Entry of the app logic and its root view: the one back-office client, the
// transient-notice host and the update overlay above every screen.
#pragma once

#include "diseno/avisos_pos.h"
#include "nucleo/reloj.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QMainWindow;
class QProgressBar;

namespace quindora {

class ApiCaja;
class VersionPOS;

// The thin progress bar and its line while an update downloads or installs;
// while the installer runs, no key, click or scroll reaches any screen.
class CapaActualizacion : public QWidget {
    Q_OBJECT
public:
    CapaActualizacion(QWidget* contenido, VersionPOS& version);
    bool bloqueando() const;
    QString texto() const;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void actualizar();
    void ponerPrimero();
    bool dentro(QObject* objeto) const;
    QWidget* _contenido;
    VersionPOS& _version;
    QMetaObject::Connection _despertar;
    QProgressBar* _barra;
    QLabel* _texto;
};

// The application frame: title, locale, theme, notices and overlay around the home screen.
class QuindoraCaja : public QWidget {
    Q_OBJECT
public:
    QuindoraCaja(ApiCaja& api, VersionPOS* version, QWidget* padre = nullptr);

    ApiCaja& api() const { return _api; }
    AvisosPOS* mensajes() const { return _mensajes; }
    CapaActualizacion* capa() const { return _capa; }
    // The home screen (the session shell), owned by the frame.
    void setInicio(QWidget* inicio);
    QWidget* inicio() const { return _inicio; }

private:
    ApiCaja& _api;
    QWidget* _contenido;
    QWidget* _inicio = nullptr;
    AvisosPOS* _mensajes;
    CapaActualizacion* _capa = nullptr;
};

// Builds the home screen for the frame; the app's own is the session shell.
using FabricaInicio = std::function<QWidget*(QuindoraCaja&)>;

// Shows the update notice after the next frame, when the notice host still exists.
void avisarActualizacion(QPointer<AvisosPOS> mensajes);

inline constexpr const char* textoActualizacionDisponible = "Hay una actualización disponible en Más acciones (⋮).";

// Loads Qt's own Spanish texts (text-field context menus, standard buttons)
// once per process. False when the translation files are not installed:
// the toolkit then stays in English.
bool instalarTraduccionesQt();

// Entry run once by the host: creates the process-wide objects and shows the
// root view as the window's central widget.
void main(QMainWindow& ventana);
// The same with another home screen.
void main(QMainWindow& ventana, const FabricaInicio& inicio);

}  // namespace quindora
