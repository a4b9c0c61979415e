// Fixture of the self-update tests: the local test back office serving the
// update site, a manual clock, the recording operating system and a private
// temporary folder for the downloads.
#pragma once

#include "apoyo_qt.h"
#include "actualizacion/actualizaciones.h"
#include "nucleo/errores.h"
#include "plataforma_prueba.h"
#include "rutas_versiones.h"
#include "ventana_prueba.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quindora::prueba {

class SitioVersiones : public ::testing::Test {
protected:
    void SetUp() override {
        sitio = VersionesPrueba::instalar(bo);
        bo.iniciar();
        ASSERT_TRUE(temporal.isValid());
    }

    OpcionesVersiones opciones() {
        OpcionesVersiones o;
        o.hostVersiones = o.hostDescargas = QStringLiteral("127.0.0.1:%1").arg(bo.puerto());
        o.reloj = &reloj;
        o.plataforma = &plataforma;
        o.autoridadesExtra = autoridadDe(bo);
        o.carpetaTemporal = temporal.path();
        return o;
    }

    // What a download needs here: this clock and system, the back office's CA,
    // the private temporary folder.
    EntornoVersiones entornoDescarga() {
        EntornoVersiones e;
        e.reloj = &reloj;
        e.plataforma = &plataforma;
        e.carpetaTemporal = temporal.path();
        auto ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(autoridadDe(bo));
        e.ssl = ssl;
        return e;
    }

    // The download folders left in the private temporary folder.
    QStringList carpetas() const {
        return QDir(temporal.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    std::size_t pedidosManifiesto() const { return bo.registro("GET", "/pos-versiones.json").size(); }
    std::size_t pedidosArchivo() const { return bo.registro("GET", sitio->rutaArchivo()).size(); }

    BackofficePrueba bo;
    std::shared_ptr<VersionesPrueba> sitio;
    RelojPrueba reloj;
    PlataformaPrueba plataforma;
    QTemporaryDir temporal;
};

}  // namespace quindora::prueba
