// Text helpers shared by the agent: lossy UTF-8 decoding and trimming.
#pragma once

#include <string>
#include <string_view>

namespace quindora::impresion {

// Every invalid UTF-8 sequence becomes U+FFFD (one per maximal invalid part).
std::string utf8Perdida(std::string_view bytes);
bool esUtf8Valido(std::string_view bytes);
// Trims Unicode white space at both ends of valid UTF-8 text.
std::string recortar(std::string_view texto);

}  // namespace quindora::impresion
