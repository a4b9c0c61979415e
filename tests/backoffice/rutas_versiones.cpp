// Sitio de versiones de prueba. Ver rutas_versiones.h.
#include "rutas_versiones.h"

#include <openssl/sha.h>
#include <zlib.h>

#include <cstdint>

namespace quindora::prueba {
namespace {

// Serves a small update site for tests: a JSON manifest with a version and a digest, and the zip
// it announces. publicar wraps the package contents in a hand-built zip, hashes that zip and swaps
// version, archive and manifest under one lock; the routes set up by instalar then read them under
// the same lock. agregar16 and agregar32 write numbers with the low byte first, as the zip format
// requires, whatever the machine's byte order.
void agregar16(std::string& s, std::uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

void agregar32(std::string& s, std::uint32_t v) {
    for (int desplazamiento : {0, 8, 16, 24}) s.push_back(char((v >> desplazamiento) & 0xFF));
}

}  // namespace

// Builds a zip with a single stored entry: local header, contents, central directory and end
// record. The name's length must fit in 16 bits and the contents' size in 32.
std::string zipConArchivo(const std::string& nombre, const std::string& contenido) {
    const auto crc = std::uint32_t(::crc32(0L, reinterpret_cast<const Bytef*>(contenido.data()),
                                           uInt(contenido.size())));
    const auto largo = std::uint32_t(contenido.size());
    std::string zip;
    // Cabecera local, sin compresión (método 0), fecha 1980-01-01.
    agregar32(zip, 0x04034b50);
    agregar16(zip, 10);
    agregar16(zip, 0);
    agregar16(zip, 0);
    agregar16(zip, 0);
    // The date packs years since 1980, month and day: 0 << 9 | 1 << 5 | 1 = 0x21.
    agregar16(zip, 0x21);
    agregar32(zip, crc);
    // The compressed and the original size are equal because the contents are stored as they are.
    agregar32(zip, largo);
    agregar32(zip, largo);
    agregar16(zip, std::uint16_t(nombre.size()));
    agregar16(zip, 0);
    zip += nombre;
    zip += contenido;
    // Offset where the central directory starts. A 5-byte name and 3 bytes of contents give 30 + 5
    // + 3 = 38.
    const auto central = std::uint32_t(zip.size());
    agregar32(zip, 0x02014b50);
    agregar16(zip, 0x031e);  // hecho en Unix, versión 3.0
    agregar16(zip, 10);
    agregar16(zip, 0);
    agregar16(zip, 0);
    agregar16(zip, 0);
    agregar16(zip, 0x21);
    agregar32(zip, crc);
    agregar32(zip, largo);
    agregar32(zip, largo);
    agregar16(zip, std::uint16_t(nombre.size()));
    agregar16(zip, 0);
    agregar16(zip, 0);
    agregar16(zip, 0);
    agregar16(zip, 0);
    agregar32(zip, 0100644u << 16);  // permisos Unix de un archivo común
    // The entry's local header is at offset 0, the very start of the zip.
    agregar32(zip, 0);
    zip += nombre;
    // Must be measured before the end record is added. With that 5-byte name it is 46 + 5 = 51.
    const auto largoCentral = std::uint32_t(zip.size()) - central;
    agregar32(zip, 0x06054b50);
    agregar16(zip, 0);
    agregar16(zip, 0);
    agregar16(zip, 1);
    agregar16(zip, 1);
    agregar32(zip, largoCentral);
    agregar32(zip, central);
    agregar16(zip, 0);
    return zip;
}

std::string sha256Hex(const std::string& datos) {
    unsigned char digesto[SHA256_DIGEST_LENGTH];
    ::SHA256(reinterpret_cast<const unsigned char*>(datos.data()), datos.size(), digesto);
    static const char* const cifras = "0123456789abcdef";
    std::string texto;
    // Each byte gives two digits, high half first: 0xAF becomes "af". The unsigned type keeps c >>
    // 4 within 0 to 15 as an index.
    for (unsigned char c : digesto) {
        texto.push_back(cifras[c >> 4]);
        texto.push_back(cifras[c & 0xF]);
    }
    return texto;
}

std::shared_ptr<VersionesPrueba> VersionesPrueba::instalar(BackofficePrueba& backoffice) {
    // The handlers capture this pointer by value, so the state lives as long as they do, even if
    // the caller drops its copy.
    auto versiones = std::make_shared<VersionesPrueba>();
    backoffice.ruta("GET", "/pos-versiones.json", [versiones](const Peticion&) {
        std::lock_guard bloqueo(versiones->_mutex);
        if (versiones->_manifiesto) return Respuesta::bytes(200, *versiones->_manifiesto, "application/json");
        return Respuesta::error(404, "no_encontrado");
    });
    backoffice.ruta("GET", "/descargas/mac/([^/]+)/Quindora-POS-Mac-arm64\\.zip", [versiones](const Peticion& p) {
        std::lock_guard bloqueo(versiones->_mutex);
        // Only the latest published version can be downloaded; an older one in the path gets 404.
        if (p.grupos.at(1) != versiones->_version || versiones->_archivo.empty())
            return Respuesta::error(404, "no_encontrado");
        return Respuesta::bytes(200, versiones->_archivo, "application/zip");
    });
    return versiones;
}

void VersionesPrueba::publicar(const std::string& version, const std::string& contenidoPaquete) {
    std::string archivo = zipConArchivo("Quindora-POS-Mac-arm64.pkg", contenidoPaquete);
    // The digest covers the whole zip, not the package inside, and has to be computed before
    // archivo is moved away below.
    Json manifiesto = {{"mac", version}, {"sha256", {{"mac", sha256Hex(archivo)}}}};
    std::lock_guard bloqueo(_mutex);
    _version = version;
    _archivo = std::move(archivo);
    _manifiesto = manifiesto.dump();
}

// Replaces only the manifest, so a test can serve malformed text or a wrong digest while the
// download stays as publicar left it. The next publicar overwrites it.
void VersionesPrueba::manifiestoCrudo(std::string cuerpo) {
    std::lock_guard bloqueo(_mutex);
    _manifiesto = std::move(cuerpo);
}

std::string VersionesPrueba::version() const {
    std::lock_guard bloqueo(_mutex);
    return _version;
}

std::string VersionesPrueba::archivo() const {
    std::lock_guard bloqueo(_mutex);
    return _archivo;
}

// Recomputed from the archive, so it stays right even when manifiestoCrudo announces something
// else.
std::string VersionesPrueba::digesto() const { return sha256Hex(archivo()); }

std::string VersionesPrueba::rutaArchivo() const {
    return "/descargas/mac/" + version() + "/Quindora-POS-Mac-arm64.zip";
}

namespace {

// La demo anuncia la versión siguiente a la compilada, para que quien la
// pruebe vea el aviso y la entrada del menú.
void registrarRutasVersiones(BackofficePrueba& backoffice) {
    auto versiones = VersionesPrueba::instalar(backoffice);
#ifdef QUINDORA_VERSION_DEMO
    versiones->publicar(QUINDORA_VERSION_DEMO, "Quindora POS, instalador de demostración");
#endif
}

}  // namespace

QUINDORA_INSCRIBIR_RUTAS(versiones, registrarRutasVersiones)

}  // namespace quindora::prueba
