// A private cupsd for tests that print through real CUPS: its own folder,
// a Unix socket and file-backed queues whose driver passes bytes through.
// Shared by the agent's tests and the app's printer tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "procesos.h"

namespace quindora::prueba {

using quindora::impresion::Entorno;

// A folder under /tmp, removed with everything in it.
class CarpetaTemporal {
public:
    CarpetaTemporal();
    ~CarpetaTemporal();
    const std::filesystem::path& ruta() const { return _ruta; }
    std::string operator/(const std::string& nombre) const { return (_ruta / nombre).string(); }

private:
    std::filesystem::path _ruta;
};

std::string leer(const std::filesystem::path& ruta);
void escribir(const std::filesystem::path& ruta, const std::string& datos);

// A private cupsd listening on a Unix socket, with file-backed queues whose
// driver passes the bytes through unchanged.
class CupsPrivado {
public:
    CupsPrivado();
    ~CupsPrivado();

    // Adds an enabled queue printing into its own file.
    void agregarCola(const std::string& nombre);
    void rechazar(const std::string& nombre);  // the queue refuses new jobs
    std::string salida(const std::string& nombre) const;
    // Waits until the queue's file holds `bytes` bytes (bounded); returns its content.
    std::string esperarSalida(const std::string& nombre, std::size_t bytes) const;
    // Every document cupsd accepted, in the order of its job ids (the spool
    // keeps them: each job replaces the queue's output file).
    std::vector<std::string> documentos() const;
    // The environment that points the print tools at this server, with a
    // home of their own in its folder.
    Entorno entorno() const;
    const std::string& socket() const { return _socket; }
    // Processes still running with this server in their environment: the
    // print tools a killed agent left behind, until they have handed in
    // their document. Linux only (reads /proc).
    std::size_t herramientasEnCurso() const;

private:
    CarpetaTemporal _carpeta;
    std::string _socket;
    pid_t _pid = -1;
    std::map<std::string, std::string> _salidas;
};

}  // namespace quindora::prueba
