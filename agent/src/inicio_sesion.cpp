/*
 * Keeps the login start of the agent in step with the running program. The property list is
 * rebuilt from the program path on each call and compared with the file on disk; only a difference
 * stops the loaded job and rewrites the file. The job is then started unless launchd already
 * reports it loaded, so repeated calls with nothing changed leave a running agent alone.
 */
#include "inicio_sesion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "carpeta_agente.h"
#include "fallo.h"
#include "launchd.h"
#include "procesos.h"
#include "texto.h"

namespace quindora::impresion {

namespace {

// Works character by character, so the ampersands it adds are not escaped again: "A&B" becomes
// "A&amp;B". programaDelPlist undoes it.
std::string escaparXml(const std::string& texto) {
    std::string s;
    for (char c : texto) {
        if (c == '&') s += "&amp;";
        else if (c == '<') s += "&lt;";
        else if (c == '>') s += "&gt;";
        else s += c;
    }
    return s;
}

std::string leerOVacio(const std::string& ruta) {
    try {
        return leerArchivo(ruta);
    } catch (const Fallo&) {
        return {};
    }
}

void escribirSimple(const std::string& ruta, const std::string& texto) {
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fallarSistema(errno);
    try {
        escribirTodo(fd, texto);
    } catch (...) {
        cerrar(fd);
        throw;
    }
    if (::close(fd) != 0) fallarSistema(errno);
}

}  // namespace

// programaDelPlist searches for the exact text around the program path, so the two must change
// together. With SuccessfulExit false, launchd restarts the agent after a failure but not after
// exit status 0.
std::string textoPlist(const std::string& programa) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><!-- quindora-impresion ") +
           versionAgente + " --><dict><key>Label</key><string>" + etiquetaAgente +
           "</string><key>ProgramArguments</key><array><string>" + escaparXml(programa) +
           "</string><string>--agente</string></array><key>RunAtLoad</key><true/><key>KeepAlive</key><dict>"
           "<key>SuccessfulExit</key><false/></dict></dict></plist>";
}

void instalar_agente(const Configuracion& configuracion) {
    const auto programa = configuracion.programa.empty() ? programaEnEjecucion() : configuracion.programa;
    if (!esUtf8Valido(programa)) throw Fallo("Ruta de aplicación inválida");
    if (programa.starts_with("/Volumes/") || programa.find("/AppTranslocation/") != std::string::npos)
        throw Fallo("Copia Quindora POS a Aplicaciones y ábrela desde allí para activar la impresión automática.");

    auto home = carpetaUsuario(configuracion);
    if (home.empty()) throw Fallo("Carpeta de usuario no disponible");
    if (home.back() != '/') home += '/';
    const auto carpeta = home + "Library/LaunchAgents";
    crearCarpetas(carpeta);

    const auto texto = textoPlist(programa);
    const auto usuario =
        recortar(utf8Perdida(ejecutar(configuracion.id, {"-u"}, configuracion.entorno, Flujo::Tubo, Flujo::Tubo).salida));
    const auto dominio = "gui/" + usuario;
    const auto objetivo = dominio + "/" + etiquetaAgente;
    const auto archivo = carpeta + "/" + etiquetaAgente + ".plist";

    auto launchd = crearLaunchd(configuracion);
    // A missing or unreadable file reads as empty and so counts as different. The version inside
    // the text makes a new release differ too, which replaces the loaded job.
    if (leerOVacio(archivo) != texto) {
        launchd->bootout(objetivo);
        escribirSimple(archivo, texto);
    }
    if (launchd->print(objetivo)) return;
    if (!launchd->bootstrap(dominio, archivo)) throw Fallo("No se pudo iniciar el servicio de impresión.");
}

}  // namespace quindora::impresion
