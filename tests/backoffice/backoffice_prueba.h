// Back office de prueba: servidor HTTPS local (cpp-httplib + OpenSSL) que las
// pruebas de la app (Qt) y del agente de impresión (libcurl) usan como si fuera
// el back office real. Sin Qt, para que ambos lados puedan enlazarlo.
//
// Uso típico en una prueba:
//
//   quindora::prueba::BackofficePrueba bo;          // CA nueva en una carpeta temporal
//   bo.ruta("POST", "/pos/turno/([^/]+)", [](const Peticion& p) {
//       return Respuesta::json(200, {{"id", p.grupos[1]}});
//   });
//   bo.iniciar();
//   // cliente con base bo.base() y confianza en bo.rutaCA()
//
// Reglas de despacho de cada petición (en este orden):
//   1. se anota en el registro (antes de atenderla, así las esperas la ven aunque
//      la respuesta tarde o se corte);
//   2. si hay un fallo programado para (método, ruta exacta) se consume uno:
//      - fallo de retraso (`retrasar`): espera y luego sigue al paso 3;
//      - retención (`retener`): espera hasta soltar() y luego sigue al paso 3;
//      - fallo con `cortar` = true: el manejador SÍ corre (la escritura ocurre) y
//        luego se corta la conexión sin responder: se perdió la respuesta;
//      - fallo tras el manejador (`reemplazarRespuesta`): el manejador SÍ corre
//        (la escritura ocurre) y su respuesta se cambia por la programada;
//      - cabeceras añadidas (`agregarCabeceras`): el manejador SÍ corre y su
//        respuesta sale con las cabeceras programadas además de las suyas;
//      - cualquier otro fallo: su respuesta reemplaza al manejador, que no corre;
//   3. canal de notificaciones con esa ruta exacta (solo GET) → flujo de eventos;
//   4. primera ruta registrada cuyo método coincide y cuya expresión calza con la
//      ruta cruda completa (std::regex_match) → su manejador;
//   5. nada → 404 {"error":"no_encontrado"}.
// Un manejador que lanza responde 500 {"error":"excepcion_prueba"}.
//
// El servidor es indiferente al host: la misma instancia responde a
// "https://127.0.0.1:PUERTO/pos/..." y a "https://localhost:PUERTO/..." (el host
// de almacenamiento configurado en las pruebas es "localhost"; el certificado
// cubre ambos nombres).
//
// Los manejadores corren en los hilos del servidor, varios a la vez: lo que
// compartan con la prueba debe protegerse (atomic, mutex).
//
// Cada respuesta lleva "Connection: close" (salvo que la respuesta traiga su
// propia cabecera Connection): una conexión por petición, así detener() no
// espera conexiones ociosas y ningún cliente reusa una que se está cerrando.
//
// iniciar() deja SIGPIPE ignorado en el proceso: cortar conexiones escribe en
// sockets cerrados.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class SSLServer;
}

namespace quindora::prueba {

using Json = nlohmann::ordered_json;
using Milisegundos = std::chrono::milliseconds;

// CA de prueba y certificado de servidor firmado por ella (IP 127.0.0.1, DNS
// localhost), creados en el momento en `carpeta` como archivos PEM. Clave EC
// P-256; los archivos de clave quedan con permisos 0600.
class CertificadosPrueba {
public:
    explicit CertificadosPrueba(std::filesystem::path carpeta);

    const std::filesystem::path& ca() const { return _ca; }
    const std::filesystem::path& certificado() const { return _certificado; }
    const std::filesystem::path& clave() const { return _clave; }

private:
    std::filesystem::path _ca;
    std::filesystem::path _certificado;
    std::filesystem::path _clave;
};

struct Peticion {
    std::string metodo;
    std::string ruta;      // ruta cruda tal como llegó (sin decodificar), sin consulta
    std::string consulta;  // consulta cruda sin '?', "" si no hubo
    std::multimap<std::string, std::string> cabeceras;  // nombres en minúsculas
    std::string cuerpo;    // bytes crudos
    std::vector<std::string> grupos;  // grupos de la expresión (0 = ruta entera)

    // Primer valor de la cabecera (nombre en cualquier caja), "" si falta.
    std::string cabecera(const std::string& nombre) const;
    bool tieneCabecera(const std::string& nombre) const;
    // Valor de la cookie en la cabecera "cookie", o nada si no viene.
    std::optional<std::string> cookie(const std::string& nombre) const;
    // Primer valor del parámetro de consulta, decodificado como formulario
    // ('+' es espacio, %XX en UTF-8), o nada si no viene.
    std::optional<std::string> parametro(const std::string& nombre) const;
    // Cuerpo como JSON; lanza nlohmann::json::parse_error si no lo es.
    Json json() const;
    // Cuerpo como objeto JSON, o nada si no es JSON o no es un objeto.
    std::optional<Json> objeto() const;
};

struct Respuesta {
    int status = 200;
    std::string cuerpo;  // bytes crudos, se envían tal cual (UTF-8 inválido incluido)
    std::string tipo = "application/json; charset=utf-8";  // "" = sin Content-Type
    std::vector<std::pair<std::string, std::string>> cabeceras;  // se repiten tal cual
    Milisegundos retraso{0};        // espera antes de enviar la cabecera de la respuesta
    bool cortar = false;            // cerrar la conexión sin responder nada
    Milisegundos retrasoCuerpo{0};  // espera en mitad del cuerpo (tras enviar la cabecera)
    std::size_t bytesAntesDeRetraso = 0;  // bytes enviados antes de esa espera; 0 = la mitad
    // Las esperas terminan antes si el servidor se detiene (entonces se corta).
    // Content-Length anunciado en lugar del largo del cuerpo: se envía el
    // cuerpo, se espera retrasoCuerpo y se corta la conexión.
    std::optional<std::size_t> largoDeclarado;
    bool fragmentada = false;  // sin Content-Length: el cuerpo va en trozos (chunked)

    static Respuesta json(int status, const Json& valor);
    static Respuesta error(int status, const std::string& codigo);  // {"error":codigo}
    static Respuesta vacia(int status = 200);                        // sin cuerpo
    static Respuesta bytes(int status, std::string cuerpo, std::string tipo);
    static Respuesta corte();  // cortar = true
    Respuesta& conCabecera(std::string nombre, std::string valor);
    Respuesta& conCookie(const std::string& nombre, const std::string& valor);  // Set-Cookie
};

using Manejador = std::function<Respuesta(const Peticion&)>;

// Guarda la primera respuesta de cada id, sea cual sea su status: mismo id y
// mismo cuerpo (bytes) → la misma respuesta guardada, sin volver a correr
// `hacer`; mismo id con otro cuerpo → 409 {"error":"operacion_distinta"}.
// Seguro entre hilos (serializa las llamadas). Para "se escribió pero se perdió
// la respuesta" combínese con fallar(..., Respuesta::corte()).
class Idempotencia {
public:
    Respuesta responder(const std::string& id, const std::string& cuerpo,
                        const std::function<Respuesta()>& hacer);
    std::size_t cantidad() const;
    void limpiar();

private:
    mutable std::mutex _mutex;
    std::map<std::string, std::pair<std::string, Respuesta>> _hechas;
};

// Flujo de notificaciones en el formato de streaming REST (eventos enviados por
// el servidor). Cada GET a su ruta queda abierto con Content-Type
// text/event-stream y recibe, desde que se conecta, los eventos emitidos:
// "event: <evento>\ndata: <json>\n\n".
class CanalNotificaciones {
public:
    explicit CanalNotificaciones(std::string ruta);
    ~CanalNotificaciones();

    const std::string& ruta() const { return _ruta; }

    // Eventos: put, patch, keep-alive, cancel, auth_revoked. `datosJson` es texto
    // JSON (p. ej. {"path":"/","data":{...}} o null).
    void emitir(const std::string& evento, const std::string& datosJson);
    // Atajo de put/patch: data {"path": ruta, "data": datos}.
    void emitir(const std::string& evento, const std::string& rutaDatos, const Json& datos);
    // Bytes tal cual, sin formato de evento (líneas a medias, líneas enormes).
    void enviar(const std::string& bytes);
    // Termina todas las conexiones abiertas (respuesta fragmentada terminada).
    void cerrarConexiones();
    std::size_t oyentes() const;
    // Espera a que haya al menos `n` oyentes conectados.
    bool esperarOyentes(std::size_t n, Milisegundos limite) const;
    // Oyentes que se conectaron alguna vez.
    std::size_t conexionesTotales() const;

    struct Oyente;  // interno
    std::shared_ptr<Oyente> conectar();  // interno: lo usa el servidor
    void desconectar(const std::shared_ptr<Oyente>& oyente);  // interno
    void apagar();    // interno: detener el servidor
    void reanudar();  // interno: volver a iniciar

private:
    std::size_t contarAbiertos() const;

    std::string _ruta;
    mutable std::mutex _mutex;
    mutable std::condition_variable _cambio;
    std::vector<std::shared_ptr<Oyente>> _oyentes;
    std::size_t _totales = 0;
    bool _apagado = false;
};

class BackofficePrueba {
public:
    // Crea una CA nueva en una carpeta temporal propia, borrada al destruir.
    BackofficePrueba();
    // Crea la CA en `carpetaCertificados` (que debe existir; no se borra).
    explicit BackofficePrueba(const std::filesystem::path& carpetaCertificados);
    ~BackofficePrueba();  // detener()

    BackofficePrueba(const BackofficePrueba&) = delete;
    BackofficePrueba& operator=(const BackofficePrueba&) = delete;

    // Escucha en 127.0.0.1 con un puerto libre, en su propio hilo. Lanza
    // std::runtime_error si no puede. Devuelve el puerto. Tras detener(), vuelve
    // a escuchar en el mismo puerto (el back office "vuelve"); rutas, fallos,
    // canales y registro se conservan.
    int iniciar();
    // Como iniciar(), pero en el puerto dado (la demo lo fija al configurar).
    int iniciarEn(int puerto);
    // Cierra flujos abiertos, corta esperas y para el servidor. Idempotente.
    void detener();

    int puerto() const { return _puerto; }
    std::string base() const;                               // https://127.0.0.1:P/pos/
    std::string url(const std::string& ruta) const;         // https://127.0.0.1:P + ruta
    std::string urlAlmacen(const std::string& ruta) const;  // https://localhost:P + ruta
    std::filesystem::path rutaCA() const { return _certificados->ca(); }
    const CertificadosPrueba& certificados() const { return *_certificados; }

    // Rutas: se pueden registrar antes o después de iniciar(). `metodo` en
    // mayúsculas ("GET", "POST", ...; "*" = cualquiera). HEAD usa las de GET.
    void ruta(const std::string& metodo, const std::string& patronRegex, Manejador manejador);
    void quitarRutas();

    // Fallos programados para (método, ruta cruda exacta), consumidos en orden.
    void fallar(const std::string& metodo, const std::string& rutaExacta, Respuesta respuesta,
                int veces = 1);
    // El manejador corre (lo que escribe queda escrito) y su respuesta se
    // cambia por `respuesta`: un 2xx ilegible de una escritura que sí ocurrió.
    void reemplazarRespuesta(const std::string& metodo, const std::string& rutaExacta, Respuesta respuesta,
                             int veces = 1);
    // El manejador corre y su respuesta sale con las cabeceras de `extra`
    // añadidas (p. ej. una cookie renovada sobre la respuesta de siempre).
    void agregarCabeceras(const std::string& metodo, const std::string& rutaExacta, Respuesta extra,
                          int veces = 1);
    // Retrasa y luego atiende normalmente (el manejador sí corre).
    void retrasar(const std::string& metodo, const std::string& rutaExacta, Milisegundos espera,
                  int veces = 1);
    // Retiene (ya anotadas en el registro) las próximas `veces` peticiones
    // hasta soltar(), y luego las atiende normalmente: la prueba decide cuándo
    // llega la respuesta. detener() corta las que sigan retenidas.
    void retener(const std::string& metodo, const std::string& rutaExacta, int veces = 1);
    // Deja seguir toda retención programada hasta ahora, llegada o por llegar.
    void soltar();
    void quitarFallos();

    // Canal de notificaciones en `rutaExacta` (GET); el mismo objeto si ya existe.
    std::shared_ptr<CanalNotificaciones> canal(const std::string& rutaExacta);

    // Registro de peticiones recibidas.
    std::vector<Peticion> registro() const;
    std::vector<Peticion> registro(const std::string& metodo, const std::string& ruta) const;
    void limpiarRegistro();
    // Espera a que el registro tenga al menos `n` peticiones que cumplan `filtro`.
    bool esperarPeticiones(const std::function<bool(const Peticion&)>& filtro, std::size_t n,
                           Milisegundos limite) const;
    bool esperarPeticiones(const std::string& metodo, const std::string& ruta, std::size_t n,
                           Milisegundos limite) const;

    // Carpeta donde las rutas que lo deseen guardan su estado entre
    // ejecuciones (la demo; las pruebas no la fijan). Se fija antes de
    // registrar las rutas.
    void setCarpetaEstado(std::filesystem::path carpeta) { _carpetaEstado = std::move(carpeta); }
    const std::optional<std::filesystem::path>& carpetaEstado() const { return _carpetaEstado; }

    struct Interno;  // estado compartido con los hilos del servidor

private:
    std::optional<std::filesystem::path> _carpetaPropia;
    std::optional<std::filesystem::path> _carpetaEstado;
    std::unique_ptr<CertificadosPrueba> _certificados;
    std::shared_ptr<Interno> _interno;
    std::unique_ptr<httplib::SSLServer> _servidor;
    std::thread _hilo;
    int _puerto = 0;
};

// Archivos de rutas (rutas_*.cpp en esta carpeta, que el CMake recoge solo)
// se inscriben con QUINDORA_INSCRIBIR_RUTAS(nombre, funcion); el ejecutable
// backoffice-prueba llama a todas por nombre. Las pruebas llaman directamente
// a la función de registro que necesiten.
using RegistrarRutas = void (*)(BackofficePrueba&);

struct InscripcionRutas {
    InscripcionRutas(const char* nombre, RegistrarRutas registrar);
};

void registrarTodasLasRutas(BackofficePrueba& backoffice);
std::vector<std::string> rutasInscritas();

}  // namespace quindora::prueba

#define QUINDORA_INSCRIBIR_RUTAS(nombre, funcion)                                         \
    namespace {                                                                            \
    const ::quindora::prueba::InscripcionRutas inscripcionRutas_##nombre{#nombre, funcion}; \
    }
