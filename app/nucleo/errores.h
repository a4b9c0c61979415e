// Failure kinds that callers tell apart: a refused back-office call
// (ErrorCaja), I/O, time-out, format (message shown to the seller),
// state, type and argument errors.
#pragma once

#include <QString>
#include <stdexcept>
#include <string>

namespace quindora {

class ErrorCaja : public std::exception {
public:
    ErrorCaja(std::string error, int status);

    const std::string& error() const { return _error; }
    int status() const { return _status; }
    // A refusal that repeating the same request cannot change.
    bool definitivo() const;
    // The text every screen shows for a refused call.
    QString toString() const;
    const char* what() const noexcept override { return _texto.c_str(); }

private:
    std::string _error;
    int _status;
    std::string _texto;
};

// Base of the other failure kinds: the message is UTF-8 text.
class FalloCaja : public std::runtime_error {
public:
    explicit FalloCaja(const QString& mensaje) : std::runtime_error(mensaje.toStdString()) {}
    explicit FalloCaja(const std::string& mensaje) : std::runtime_error(mensaje) {}
    explicit FalloCaja(const char* mensaje) : std::runtime_error(mensaje) {}
    QString mensaje() const { return QString::fromUtf8(what()); }
};

// Connection refused, reset, name resolution, TLS, a refused download.
class ErrorES : public FalloCaja { using FalloCaja::FalloCaja; };
// A request that exceeded one of its time limits (not an I/O error).
class ErrorTiempo : public FalloCaja { using FalloCaja::FalloCaja; };
// Invalid input or data; the message is the Spanish text to show.
class ErrorFormato : public FalloCaja { using FalloCaja::FalloCaja; };
// An impossible or not-yet-possible state.
class ErrorEstado : public FalloCaja { using FalloCaja::FalloCaja; };
// A value of the wrong JSON type.
class ErrorTipo : public FalloCaja { using FalloCaja::FalloCaja; };
// A 2xx answer whose JSON is not an object: the back office took the
// request, the caller cannot read its answer.
class RespuestaNoObjeto : public ErrorTipo { using ErrorTipo::ErrorTipo; };
// A bad argument from the caller.
class ErrorArgumento : public FalloCaja { using FalloCaja::FalloCaja; };

// The status line was 2xx and then the body could not be read (cut, not
// UTF-8, undecodable, over the size cap, too slow): the back office took the
// request. Thrown only mixed into the failure the body met (`TrasStatus2xx`),
// so a caller that only reads keeps telling those kinds apart and a write's
// caller can still find the status.
class CuerpoTras2xx {
public:
    explicit CuerpoTras2xx(int status) : _status(status) {}
    int status() const { return _status; }

private:
    int _status;
};

template <class Fallo>
class TrasStatus2xx : public Fallo, public CuerpoTras2xx {
public:
    TrasStatus2xx(const Fallo& fallo, int status) : Fallo(fallo), CuerpoTras2xx(status) {}
};

}  // namespace quindora
