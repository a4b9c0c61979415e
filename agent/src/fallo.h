// Every failure of the agent is one line of text: its own Spanish sentences,
// or the text that the system, the HTTP client or the JSON reader gave.
#pragma once

#include <stdexcept>
#include <string>

namespace quindora::impresion {

class Fallo : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's description of an errno value.
std::string descripcionSistema(int codigo);
[[noreturn]] void fallarSistema(int codigo);

}  // namespace quindora::impresion
