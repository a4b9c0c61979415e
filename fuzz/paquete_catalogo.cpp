// A catalog package whose inflated JSON is the input: digest and gzip are
// made here so the reader gets past them, then the package is read and
// applied to a fresh copy of an empty catalog file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "catalogo/catalogo_sqlite.h"
#include "nucleo/errores.h"
#include "catalogo/paquete_catalogo.h"
#include "paquete_prueba.h"
#include "nucleo/sqlite.h"

namespace fs = std::filesystem;

namespace {

fs::path plantilla, trabajo;
std::string vacio;  // the empty catalog file's bytes
quindora::Json estado;

// libFuzzer's timer signal can land in any system call: each one is retried
// on EINTR, so a slow input is never reported as a failed copy.
void escribirTrabajo() {
    int fd;
    do fd = ::open(trabajo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) std::abort();
    for (std::size_t hecho = 0; hecho < vacio.size();) {
        const ssize_t n = ::write(fd, vacio.data() + hecho, vacio.size() - hecho);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();
        hecho += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string leerArchivo(const fs::path& ruta) {
    std::ifstream archivo(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(archivo), {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string carpeta = (base / "fuzz-paquete-XXXXXX").string();
    if (!::mkdtemp(carpeta.data())) std::abort();
    plantilla = fs::path(carpeta) / "vacio.sqlite";
    trabajo = fs::path(carpeta) / "catalogo.sqlite";
    { quindora::CatalogoSqlite crear(plantilla); }
    vacio = leerArchivo(plantilla);
    if (vacio.empty()) std::abort();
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
    escribirTrabajo();
    try {
        quindora::aplicarCatalogo(trabajo, estado, 0, paquete);
    } catch (const quindora::FalloCaja&) {
    } catch (const quindora::ErrorSqlite&) {
    }
    return 0;
}
