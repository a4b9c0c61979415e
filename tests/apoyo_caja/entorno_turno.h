// Shared fixture of the sale screen tests: the local test back office with a
// small scripted catalog, a client on a manual clock, an in-memory keychain
// with failure injection and a shown window with a navigator.
#pragma once

#include "apoyo_qt.h"
#include "nucleo/almacen_seguro.h"
#include "red/api.h"
#include "diseno/diseno_pos.h"
#include "nucleo/errores.h"
#include "diseno/navegador_pos.h"
#include "nucleo/tarea_compartida.h"
#include "rutas_turno.h"
#include "venta/panel_catalogo.h"
#include "turno/turno.h"
#include "diseno/diseno_pos_barra.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <set>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace quindora::prueba {

inline void girar(int vueltas = 3) {
    for (int i = 0; i < vueltas; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// One catalog row of the scripted back office.
Json filaTurno(int n, const std::string& producto, const std::string& presentacion, Json precio,
               const std::string& codigo, bool modificadores = false);

const Json& catalogoTurno();

class EntornoTurno : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The local catalog is never in use here: the back office answers.
    using CatalogoApagado = prueba::CatalogoApagado;

    static Json sesionPrueba();

    // A new sale screen over the same keychain, ready.
    TurnoCaja& abrir(Json sesion = sesionPrueba(), bool esperarListo = true);

    ControladorTurnoCaja& c() { return pantalla->controlador(); }
    // The keychain the next abrir() hands the screen; none: `almacen`.
    std::shared_ptr<AlmacenSeguro> almacenPantalla;

    // Runs an action through the funnel and waits for it to end.
    void operar(AccionTurno accion, bool respetar = false);

    void agregarFila(int indice);

    // Waits for the read loop to end.
    bool esperarLecturas();

    std::vector<std::string> codigosPedidos() const;

    Json carritoGuardado() const;

    QLineEdit* campo() const { return pantalla->panelCatalogo()->campoBusqueda(); }

    // A render of the window, for people to look at, in the "capturas" folder
    // beside the test program.
    void capturar(const QString& nombre);

    BackofficePrueba bo;
    std::optional<NegocioTurno> negocio;
    RelojPrueba reloj;
    std::shared_ptr<AlmacenMemoria> almacen;
    std::unique_ptr<ApiCaja> api;
    std::unique_ptr<QWidget> raiz;
    NavegadorPOS* navegador = nullptr;
    QPointer<TurnoCaja> pantalla;
    int salidas = 0;
    int cobros = 0;
    std::vector<QString> acciones;
    std::set<std::string> rechazos401;
    std::mutex _mutex;
};

}  // namespace quindora::prueba
