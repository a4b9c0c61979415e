/*
 * Wraps SQLite handles in move-only owners and turns failing result codes into ErrorSqlite. A
 * connection prepares statements, and each statement keeps a plain pointer to that connection
 * object to report its errors, so the object must stay in place and alive while its statements are
 * in use. Values are bound, rows stepped and columns read, and a statement is reset before it is
 * bound again. The transaction guard runs its opening SQL on construction and rolls back on
 * destruction unless the commit succeeded.
 */
#include "sqlite.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

namespace quindora {

namespace {

[[noreturn]] void fallarCon(sqlite3* bd, int codigo) {
    if (bd) {
        // The low byte of an extended code is its primary code: 517 & 0xff is 5, so a connection
        // holding 517 matches a reported 5 and its fuller message is used. Without a match, the
        // generic text for the code is thrown.
        int extendido = sqlite3_extended_errcode(bd);
        // The connection's last error may belong to an earlier call.
        if ((extendido & 0xff) == (codigo & 0xff))
            throw ErrorSqlite(extendido, sqlite3_errmsg(bd));
    }
    throw ErrorSqlite(codigo, sqlite3_errstr(codigo));
}

int longitud(std::string_view texto) {
    // A larger size would turn negative in the cast, and SQLite reads a negative length as "up to
    // the first NUL".
    if (texto.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw ErrorSqlite(SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG));
    return static_cast<int>(texto.size());
}

}  // namespace

ConexionSqlite::ConexionSqlite(const std::filesystem::path& ruta, Modo modo) {
    int banderas = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (modo == Modo::LecturaEscrituraCrear) banderas |= SQLITE_OPEN_CREATE;
    sqlite3* bd = nullptr;
    int rc = sqlite3_open_v2(ruta.string().c_str(), &bd, banderas, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which must be closed here because the
        // destructor does not run when a constructor throws. Message and code are copied first, as
        // they belong to that handle.
        std::string mensaje = bd ? sqlite3_errmsg(bd) : sqlite3_errstr(rc);
        int extendido = bd ? sqlite3_extended_errcode(bd) : rc;
        sqlite3_close_v2(bd);
        throw ErrorSqlite(extendido, mensaje);
    }
    sqlite3_extended_result_codes(bd, 1);
    _bd = bd;
}

ConexionSqlite::~ConexionSqlite() { cerrar(); }

ConexionSqlite::ConexionSqlite(ConexionSqlite&& otra) noexcept : _bd(std::exchange(otra._bd, nullptr)) {}

ConexionSqlite& ConexionSqlite::operator=(ConexionSqlite&& otra) noexcept {
    if (this != &otra) {
        cerrar();
        _bd = std::exchange(otra._bd, nullptr);
    }
    return *this;
}

void ConexionSqlite::cerrar() {
    // close_v2 defers the real close until every statement is finalised,
    // so an outstanding statement never leaks the handle.
    if (_bd) sqlite3_close_v2(std::exchange(_bd, nullptr));
}

void ConexionSqlite::fallar(int codigo) const { fallarCon(_bd, codigo); }

// Compiles and runs one statement at a time, with `siguiente` marking where the next begins. A
// failure stops the script there; statements already run keep their effect unless an enclosing
// transaction is rolled back.
void ConexionSqlite::ejecutar(std::string_view script) {
    const char* resto = script.data();
    const char* fin = script.data() + script.size();
    while (resto < fin) {
        sqlite3_stmt* s = nullptr;
        const char* siguiente = nullptr;
        int rc = sqlite3_prepare_v2(_bd, resto, static_cast<int>(fin - resto), &s, &siguiente);
        if (rc != SQLITE_OK) fallar(rc);
        resto = siguiente;
        if (!s) continue;  // blank text or a comment
        do rc = sqlite3_step(s);
        while (rc == SQLITE_ROW);
        if (rc != SQLITE_DONE) {
            // Read before finalising, since later calls on the connection may replace the message;
            // finalising before the throw keeps the statement from leaking.
            int extendido = sqlite3_extended_errcode(_bd);
            std::string mensaje = sqlite3_errmsg(_bd);
            sqlite3_finalize(s);
            throw ErrorSqlite(extendido, mensaje);
        }
        sqlite3_finalize(s);
    }
}

SentenciaSqlite ConexionSqlite::preparar(std::string_view sql, bool persistente) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v3(_bd, sql.data(), longitud(sql), persistente ? SQLITE_PREPARE_PERSISTENT : 0, &s,
                                nullptr);
    if (rc != SQLITE_OK) fallar(rc);
    // Blank or comment-only SQL compiles without error to a null statement, which is refused here.
    if (!s) throw ErrorSqlite(SQLITE_MISUSE, "empty statement");
    return SentenciaSqlite(*this, s);
}

std::int64_t ConexionSqlite::ultimoRowid() const { return sqlite3_last_insert_rowid(_bd); }

// Autocommit is off between BEGIN and its COMMIT or ROLLBACK. SQLite turns it back on by itself
// when a serious error makes it roll back.
bool ConexionSqlite::enTransaccion() const { return _bd && sqlite3_get_autocommit(_bd) == 0; }

SentenciaSqlite::SentenciaSqlite(ConexionSqlite& conexion, sqlite3_stmt* sentencia)
    : _conexion(&conexion), _sentencia(sentencia) {}

SentenciaSqlite::~SentenciaSqlite() { finalizar(); }

SentenciaSqlite::SentenciaSqlite(SentenciaSqlite&& otra) noexcept
    : _conexion(std::exchange(otra._conexion, nullptr)), _sentencia(std::exchange(otra._sentencia, nullptr)) {}

SentenciaSqlite& SentenciaSqlite::operator=(SentenciaSqlite&& otra) noexcept {
    if (this != &otra) {
        finalizar();
        _conexion = std::exchange(otra._conexion, nullptr);
        _sentencia = std::exchange(otra._sentencia, nullptr);
    }
    return *this;
}

void SentenciaSqlite::finalizar() {
    if (_sentencia) sqlite3_finalize(std::exchange(_sentencia, nullptr));
}

SentenciaSqlite& SentenciaSqlite::enlazar(int indice, std::int64_t valor) {
    // SQLite refuses to bind on a statement that has been stepped and not reset, so call
    // reiniciar() between uses.
    int rc = sqlite3_bind_int64(_sentencia, indice, valor);
    if (rc != SQLITE_OK) _conexion->fallar(rc);
    return *this;
}

SentenciaSqlite& SentenciaSqlite::enlazar(int indice, std::string_view texto, bool copiar) {
    // A null data pointer would bind NULL; an empty text must stay a text.
    const char* datos = texto.data() ? texto.data() : "";
    // Without `copiar`, SQLite keeps the caller's pointer, so the text must stay alive and
    // unchanged until the parameter is bound again or cleared, or the statement is finalised.
    int rc = sqlite3_bind_text(_sentencia, indice, datos, longitud(texto), copiar ? SQLITE_TRANSIENT : SQLITE_STATIC);
    if (rc != SQLITE_OK) _conexion->fallar(rc);
    return *this;
}

SentenciaSqlite& SentenciaSqlite::enlazarNulo(int indice) {
    int rc = sqlite3_bind_null(_sentencia, indice);
    if (rc != SQLITE_OK) _conexion->fallar(rc);
    return *this;
}

bool SentenciaSqlite::paso() {
    int rc = sqlite3_step(_sentencia);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    _conexion->fallar(rc);
}

void SentenciaSqlite::ejecutar() {
    while (paso()) {
    }
}

void SentenciaSqlite::reiniciar() {
    if (!_sentencia) return;
    // The result is ignored because reset only repeats the last step's error, which paso() has
    // already thrown. Reset alone would keep the old parameters, hence the clearing.
    sqlite3_reset(_sentencia);
    sqlite3_clear_bindings(_sentencia);
}

// Ask this before texto() or entero(): SQLite leaves the reported type undefined once a read has
// converted the value.
bool SentenciaSqlite::esNulo(int columna) const { return sqlite3_column_type(_sentencia, columna) == SQLITE_NULL; }

std::int64_t SentenciaSqlite::entero(int columna) const { return sqlite3_column_int64(_sentencia, columna); }

std::string_view SentenciaSqlite::texto(int columna) const {
    // The text is fetched before its size because fetching may convert the value and change its
    // byte count. The view points into SQLite's memory and ends with the next step, reset or
    // finalise. NULL gives an empty view, as an empty text does; esNulo() tells them apart.
    auto* datos = reinterpret_cast<const char*>(sqlite3_column_text(_sentencia, columna));
    if (!datos) return {};
    return {datos, static_cast<std::size_t>(sqlite3_column_bytes(_sentencia, columna))};
}

int SentenciaSqlite::columnas() const { return sqlite3_column_count(_sentencia); }

TransaccionSqlite::TransaccionSqlite(ConexionSqlite& conexion, std::string_view inicio) : _conexion(conexion) {
    // If this throws, the guard was never constructed, so no rollback is attempted.
    _conexion.ejecutar(inicio);
}

TransaccionSqlite::~TransaccionSqlite() {
    // SQLite may already have rolled back, hence the second check. The plain C call ignores
    // failure, whereas ejecutar() could throw out of a destructor and end the program.
    if (_abierta && _conexion.enTransaccion()) sqlite3_exec(_conexion.nativo(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void TransaccionSqlite::confirmar() {
    _conexion.ejecutar("COMMIT");
    // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back
    // whatever is open.
    _abierta = false;
}

}  // namespace quindora
