/*
 * Prepares the agent's data folder and does the file reading and writing around it. The path comes
 * from the user's home; carpeta_agente creates the folder, narrows its mode and returns the path
 * that writers then pass to escribir_atomico. A write goes to a temporary file in the same folder
 * and is renamed over the target, so a reader sees the old content or the new, not a mixture.
 * Failures leave as Fallo, and errno is saved or turned into text before a close can change it.
 */
#include "carpeta_agente.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fallo.h"
#include "procesos.h"
#include "registros.h"

namespace quindora::impresion {

namespace {

// The full flush of the platform: F_FULLFSYNC on macOS, fsync elsewhere.
int volcar(int fd) {
    int r;
    // A signal can interrupt the flush, so it is repeated; any other error stays in errno for the
    // caller.
    do {
#ifdef __APPLE__
        r = ::fcntl(fd, F_FULLFSYNC);
#else
        r = ::fsync(fd);
#endif
    } while (r != 0 && errno == EINTR);
    return r;
}

// Six picks from 62 characters: a value of 200 gives index 14, the letter "o". The only dot comes
// first, so extension() finds none and a scan passes over a leftover temporary file.
std::string nombreTemporal() {
    static const char alfabeto[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const auto azar = uuidAleatorio();
    std::string nombre = ".tmp";
    for (int i = 0; i < 6; ++i) nombre += alfabeto[azar[i] % 62];
    return nombre;
}

}  // namespace

// Makes one prefix per turn: "/a/b" gives "/a", then "/a/b". The search starts at pos + 1, which
// skips the leading slash.
void crearCarpetas(const std::string& ruta) {
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = ruta.find('/', pos + 1);
        const std::string parte = ruta.substr(0, pos);
        if (parte.empty()) continue;
        if (::mkdir(parte.c_str(), 0777) != 0 && errno != EEXIST) fallarSistema(errno);
    }
    // EEXIST also comes back when a plain file has the name, so the end result must be checked to
    // be a folder.
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) fallarSistema(errno);
    if (!S_ISDIR(st.st_mode)) fallarSistema(ENOTDIR);
}

std::string rutaCarpetaAgente(const Configuracion& configuracion) {
    auto home = carpetaUsuario(configuracion);
    if (home.empty()) return {};
    if (home.back() != '/') home += '/';
    return home + "Library/Application Support/QuindoraCaja";
}

std::string carpeta_agente(const Configuracion& configuracion) {
    const auto carpeta = rutaCarpetaAgente(configuracion);
    if (carpeta.empty()) throw Fallo("No se encontró la carpeta de datos del usuario");
    // The folder holds the printers' keys: a link put in its place must not
    // lead the agent (and its mode change) somewhere else.
    struct stat st {};
    if (::lstat(carpeta.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw Fallo("La carpeta de datos es un enlace simbólico: " + carpeta);
    crearCarpetas(carpeta);
    // O_NOFOLLOW repeats the link check at the moment of opening, and fchmod then acts on that
    // very folder even if the path is swapped in between.
    const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fallarSistema(errno);
    const int r = ::fchmod(fd, 0700);
    const int error = errno;
    ::close(fd);
    if (r != 0) fallarSistema(error);
    return carpeta;
}

// "/d/caja.alta" with "ruta" gives "/d/caja.ruta". A dot inside a folder name lies before
// inicioNombre and is ignored: "/a.b/caja" becomes "/a.b/caja.ruta".
std::string cambiarExtension(const std::string& ruta, std::string_view ext) {
    const auto barra = ruta.rfind('/');
    const auto inicioNombre = barra == std::string::npos ? 0 : barra + 1;
    const auto punto = ruta.rfind('.');
    const auto base = punto == std::string::npos || punto <= inicioNombre ? ruta : ruta.substr(0, punto);
    return base + "." + std::string(ext);
}

void escribir_atomico(const std::string& carpeta, const std::string& destino, std::string_view datos) {
    std::string temporal;
    int fd = -1;
    for (int intento = 0; intento < 100 && fd < 0; ++intento) {
        temporal = carpeta + "/" + nombreTemporal();
        // O_EXCL refuses a name already taken, and only that error leads to another try with a new
        // name.
        fd = ::open(temporal.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) fallarSistema(errno);
    }
    if (fd < 0) fallarSistema(EEXIST);

    // Ends in a throw, so the steps after each call to it run only when the previous one
    // succeeded.
    auto abandonar = [&](const std::string& mensaje) {
        cerrar(fd);
        ::unlink(temporal.c_str());
        throw Fallo(mensaje);
    };
    try {
        escribirTodo(fd, datos);
    } catch (const Fallo& f) {
        abandonar(f.what());
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete content.
    if (volcar(fd) != 0) abandonar(descripcionSistema(errno));
    if (::rename(temporal.c_str(), destino.c_str()) != 0)
        abandonar("failed to persist temporary file: " + descripcionSistema(errno));
    cerrar(fd);

    // The rename itself lasts only once the folder is flushed. A Fallo from here on means that
    // destino already has the new content.
    int dir = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) fallarSistema(errno);
    const int r = volcar(dir);
    const int error = errno;
    cerrar(dir);
    if (r != 0) fallarSistema(error);
}

std::string leerArchivo(const std::string& ruta) {
    auto datos = leerSiExiste(ruta);
    if (!datos) fallarSistema(ENOENT);
    return std::move(*datos);
}

std::optional<std::string> leerSiExiste(const std::string& ruta) {
    // Non-blocking: a FIFO with the name of a state file must not stop the
    // agent's loop in open() or read().
    int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        fallarSistema(errno);
    }
    struct stat st {};
    // The type is checked on the open descriptor, so it is the file that will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        cerrar(fd);
        throw Fallo("No es un archivo regular: " + ruta);
    }
    std::string datos;
    char bufer[65536];
    for (;;) {
        const auto n = ::read(fd, bufer, sizeof bufer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            cerrar(fd);
            fallarSistema(e);
        }
        // End of file. An empty file gives an empty string, distinct from the nullopt of a missing
        // one.
        if (n == 0) break;
        datos.append(bufer, static_cast<std::size_t>(n));
    }
    cerrar(fd);
    return datos;
}

}  // namespace quindora::impresion
