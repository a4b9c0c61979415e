// Shared pieces of the agent's tests: temporary folders, the real program run
// as a child, scripted stand-ins for system tools, and a private cupsd.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "configuracion_agente.h"
#include "cups_privado.h"
#include "procesos.h"

namespace quindora::prueba_agente {

using quindora::impresion::Configuracion;
using quindora::impresion::Entorno;
// The temporary folder, file helpers and private cupsd are shared with the app's tests.
using quindora::prueba::CarpetaTemporal;
using quindora::prueba::CupsPrivado;
using quindora::prueba::escribir;
using quindora::prueba::leer;


// The built program in the bundle tree of the build.
std::string programaAgente();

struct Corrida {
    int estado = -1;  // exit status, or -1 when killed by a signal
    std::string salida;
    std::string error;
    std::string ultimaLineaError() const;
};

// Runs a program with those arguments, input and environment, collecting
// its standard output and error.
Corrida correrPrograma(const std::string& programa, const std::vector<std::string>& argumentos,
                       const std::string& entrada, const Entorno& entorno);
// The same with the real agent program.
Corrida correrAgente(const std::vector<std::string>& argumentos, const std::string& entrada, const Entorno& entorno);

// A small executable shell script (a test double of a system tool).
std::string escribirGuion(const std::filesystem::path& ruta, const std::string& cuerpo);


// Settings for one test: its own HOME under `carpeta`, no launchd tool.
Configuracion configuracionDePrueba(const CarpetaTemporal& carpeta);


// Stops agents started through the stand-in for this HOME.
void detenerAgentes(const Configuracion& configuracion);

// The test build of the agent, which takes the back office, its CA and the
// notification origin from its arguments.
std::string programaAgentePrueba();

// The test build running "--agente" against `configuracion`'s back office,
// with that environment; its standard error goes to `registro`.
class AgenteEnMarcha {
public:
    AgenteEnMarcha(const Configuracion& configuracion, const Entorno& entorno, const std::string& registro);
    ~AgenteEnMarcha();  // kill -9
    AgenteEnMarcha(const AgenteEnMarcha&) = delete;
    AgenteEnMarcha& operator=(const AgenteEnMarcha&) = delete;
    pid_t pid() const { return _pid; }
    void matar();       // SIGKILL and reap
    // The exit status when it has ended, without waiting.
    std::optional<int> terminado();

private:
    pid_t _pid = -1;
};

}  // namespace quindora::prueba_agente
