// Sitio de versiones de prueba: el manifiesto GET /pos-versiones.json y el
// archivo GET /descargas/mac/<versión>/Quindora-POS-Mac-arm64.zip, un zip de
// verdad que guarda un Quindora-POS-Mac-arm64.pkg de mentira.
//
// Estado, status, tamaño declarado y redirecciones se programan con los fallos
// del back office (fallar) o reemplazando el manifiesto.
#pragma once

#include "backoffice_prueba.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quindora::prueba {

// Zip sin compresión con un único archivo `nombre` en su raíz.
std::string zipConArchivo(const std::string& nombre, const std::string& contenido);
// SHA-256 en hexadecimal, minúsculas.
std::string sha256Hex(const std::string& datos);

class VersionesPrueba {
public:
    // Registra las rutas; sin publicar nada, el manifiesto responde 404.
    static std::shared_ptr<VersionesPrueba> instalar(BackofficePrueba& backoffice);

    // Publica `version`: su archivo y un manifiesto con su digesto.
    void publicar(const std::string& version, const std::string& contenidoPaquete = "paquete de prueba");
    // Reemplaza el manifiesto por este JSON (crudo) tal cual.
    void manifiestoCrudo(std::string cuerpo);

    std::string version() const;
    std::string archivo() const;   // bytes del zip publicado
    std::string digesto() const;   // su SHA-256
    std::string rutaArchivo() const;  // /descargas/mac/<v>/Quindora-POS-Mac-arm64.zip

private:
    mutable std::mutex _mutex;
    std::string _version;
    std::string _archivo;
    std::optional<std::string> _manifiesto;
};

}  // namespace quindora::prueba
