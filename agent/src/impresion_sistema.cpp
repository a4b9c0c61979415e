/*
 * Prints by running two command line tools, lpstat for the queue names and lp for the submission.
 * A print call lists the queues first, refuses a name that is not among them, then pipes the text
 * into lp and judges the outcome by its exit status. Failures surface as Fallo, and nothing is
 * kept between calls, so the queues are asked for again each time.
 */
#include "impresion_sistema.h"

#include <algorithm>

#include "fallo.h"
#include "procesos.h"
#include "texto.h"

namespace quindora::impresion {

std::vector<std::string> nombresDeColas(std::string_view salidaLpstat) {
    const std::string texto = utf8Perdida(salidaLpstat);
    std::vector<std::string> nombres;
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        auto fin = texto.find('\n', inicio);
        if (fin == std::string::npos) fin = texto.size();
        std::string linea = texto.substr(inicio, fin - inicio);
        // Only a carriage return before a line feed is dropped: "B\r\nA\nA" gives B, A, A, which
        // sorting and std::unique turn into A, B.
        if (fin < texto.size() && !linea.empty() && linea.back() == '\r') linea.pop_back();
        if (!linea.empty()) nombres.push_back(std::move(linea));
        inicio = fin + 1;
    }
    std::sort(nombres.begin(), nombres.end());
    nombres.erase(std::unique(nombres.begin(), nombres.end()), nombres.end());
    return nombres;
}

std::vector<std::string> listar_impresoras(const Configuracion& configuracion) {
    const auto resultado = ejecutar(configuracion.lpstat, {"-e"},
                                    conVariable(configuracion.entorno, "LC_ALL", "C"), Flujo::Tubo, Flujo::Tubo);
    if (!terminoConCero(resultado.estado)) throw Fallo("No se pudieron consultar las impresoras del sistema.");
    return nombresDeColas(resultado.salida);
}

void imprimir_texto(const Configuracion& configuracion, const std::string& impresora, std::string_view texto) {
    const auto colas = listar_impresoras(configuracion);
    if (std::find(colas.begin(), colas.end(), impresora) == colas.end())
        throw Fallo("La impresora ya no está disponible en este equipo.");

    OpcionesHijo opciones;
    opciones.entrada = Flujo::Tubo;
    opciones.salida = Flujo::Nulo;
    // lp's own complaints reach the caller ahead of our message line.
    opciones.error = Flujo::Heredar;
    Hijo hijo = lanzar(configuracion.lp,
                       {"-d", impresora, "-t", tituloTrabajo, "-o", "document-format=text/plain", "-"},
                       configuracion.entorno, opciones);
    if (hijo.entrada < 0) {
        esperar(hijo.pid);
        throw Fallo("Cola de impresión inaccesible");
    }
    try {
        // Relies on SIGPIPE being ignored, as main does; otherwise an lp that closes its input
        // early would kill this process instead of raising Fallo.
        escribirTodo(hijo.entrada, texto);
    } catch (const Fallo&) {
        // The tool closed its input early: still reap it, then report the write.
        cerrar(hijo.entrada);
        try {
            esperar(hijo.pid);
        } catch (const Fallo&) {
        }
        throw;
    }
    // lp reads its input up to the end of file, so the pipe must close before the wait, or both
    // processes would wait for each other.
    cerrar(hijo.entrada);
    if (!terminoConCero(esperar(hijo.pid))) throw Fallo("La cola del sistema rechazó la impresión.");
}

}  // namespace quindora::impresion
