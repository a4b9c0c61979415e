// A private folder under the system's temporary folder, removed with
// everything in it when the object goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quindora::pruebas {

class CarpetaTemporal {
public:
    explicit CarpetaTemporal(const std::string& prefijo = "catalogo") {
        std::string plantilla = (std::filesystem::temp_directory_path() / (prefijo + "-XXXXXX")).string();
        if (!mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
        _ruta = plantilla;
    }
    ~CarpetaTemporal() {
        std::error_code ec;
        std::filesystem::remove_all(_ruta, ec);
    }
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
    const std::filesystem::path& ruta() const { return _ruta; }

private:
    std::filesystem::path _ruta;
};

}  // namespace quindora::pruebas
