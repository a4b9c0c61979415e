// A catalog package whose inflated JSON is the input: digest and gzip are
// made here so the reader gets past them, then the package is read and
// applied to a fresh copy of an empty catalog file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "catalogo_sqlite.h"
#include "errores.h"
#include "paquete_catalogo.h"
#include "paquete_prueba.h"
#include "sqlite.h"

namespace fs = std::filesystem;

namespace {

fs::path plantilla, trabajo;
quindora::Json estado;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string carpeta = (base / "fuzz-paquete-XXXXXX").string();
    if (!::mkdtemp(carpeta.data())) std::abort();
    plantilla = fs::path(carpeta) / "vacio.sqlite";
    trabajo = fs::path(carpeta) / "catalogo.sqlite";
    { quindora::CatalogoSqlite crear(plantilla); }
    const auto e = quindora::pruebas::estadoCatalogo("cat-1", 7);
    estado = quindora::Json::parse(e.dump());
    std::atexit([] {
        std::error_code error;
        fs::remove_all(plantilla.parent_path(), error);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
    const std::string paquete = quindora::pruebas::armarPaqueteTexto(texto, 1);
    try {
        (void)quindora::leerPaqueteCatalogo(estado, 0, paquete);
    } catch (const quindora::FalloCaja&) {
    }
    fs::copy_file(plantilla, trabajo, fs::copy_options::overwrite_existing);
    try {
        quindora::aplicarCatalogo(trabajo, estado, 0, paquete);
    } catch (const quindora::FalloCaja&) {
    } catch (const quindora::ErrorSqlite&) {
    }
    return 0;
}
