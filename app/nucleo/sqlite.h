// Thin RAII layer over the SQLite C API: a connection, prepared statements
// and a transaction guard. SQLite failures surface as ErrorSqlite with the
// library's own message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quindora {

class ErrorSqlite : public std::runtime_error {
public:
    ErrorSqlite(int codigo, const std::string& mensaje)
        : std::runtime_error(mensaje), _codigo(codigo) {}
    // Extended result code when known, else the primary one.
    int codigo() const { return _codigo; }

private:
    int _codigo;
};

class SentenciaSqlite;

class ConexionSqlite {
public:
    enum class Modo { LecturaEscrituraCrear, LecturaEscritura };

    ConexionSqlite() = default;
    // The connection is used by one thread at a time (no library mutex).
    explicit ConexionSqlite(const std::filesystem::path& ruta, Modo modo = Modo::LecturaEscrituraCrear);
    ~ConexionSqlite();
    ConexionSqlite(ConexionSqlite&& otra) noexcept;
    ConexionSqlite& operator=(ConexionSqlite&& otra) noexcept;
    ConexionSqlite(const ConexionSqlite&) = delete;
    ConexionSqlite& operator=(const ConexionSqlite&) = delete;

    bool abierta() const { return _bd != nullptr; }
    void cerrar();

    // Runs a script of one or more statements, discarding any rows.
    void ejecutar(std::string_view script);
    // Prepares one statement; `persistente` hints that it is kept and reused.
    SentenciaSqlite preparar(std::string_view sql, bool persistente = false);
    std::int64_t ultimoRowid() const;
    bool enTransaccion() const;

    sqlite3* nativo() const { return _bd; }
    [[noreturn]] void fallar(int codigo) const;

private:
    sqlite3* _bd = nullptr;
};

class SentenciaSqlite {
public:
    SentenciaSqlite() = default;
    SentenciaSqlite(ConexionSqlite& conexion, sqlite3_stmt* sentencia);
    ~SentenciaSqlite();
    SentenciaSqlite(SentenciaSqlite&& otra) noexcept;
    SentenciaSqlite& operator=(SentenciaSqlite&& otra) noexcept;
    SentenciaSqlite(const SentenciaSqlite&) = delete;
    SentenciaSqlite& operator=(const SentenciaSqlite&) = delete;

    // Parameters count from 1. Texts are copied by SQLite only when `copiar`.
    SentenciaSqlite& enlazar(int indice, std::int64_t valor);
    SentenciaSqlite& enlazar(int indice, std::string_view texto, bool copiar = true);
    SentenciaSqlite& enlazarNulo(int indice);

    // Steps once: true while a row is available, false when done.
    bool paso();
    // Steps to completion (statements without rows).
    void ejecutar();
    // Back to the start, parameters cleared; ends any implicit read.
    void reiniciar();
    void finalizar();

    bool esNulo(int columna) const;
    std::int64_t entero(int columna) const;
    std::string_view texto(int columna) const;
    int columnas() const;

    sqlite3_stmt* nativo() const { return _sentencia; }

private:
    ConexionSqlite* _conexion = nullptr;
    sqlite3_stmt* _sentencia = nullptr;
};

// Resets a reused statement when the scope ends, so no read stays open.
class ReinicioSentencia {
public:
    explicit ReinicioSentencia(SentenciaSqlite& s) : _s(s) {}
    ~ReinicioSentencia() { _s.reiniciar(); }
    ReinicioSentencia(const ReinicioSentencia&) = delete;
    ReinicioSentencia& operator=(const ReinicioSentencia&) = delete;

private:
    SentenciaSqlite& _s;
};

// Rolls back on scope exit unless confirmar() committed.
class TransaccionSqlite {
public:
    explicit TransaccionSqlite(ConexionSqlite& conexion, std::string_view inicio = "BEGIN IMMEDIATE");
    ~TransaccionSqlite();
    TransaccionSqlite(const TransaccionSqlite&) = delete;
    TransaccionSqlite& operator=(const TransaccionSqlite&) = delete;
    void confirmar();

private:
    ConexionSqlite& _conexion;
    bool _abierta = true;
};

}  // namespace quindora
