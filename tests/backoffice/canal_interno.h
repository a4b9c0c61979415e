// Detalle compartido entre el canal y el servidor; no es parte de la API.
#pragma once

#include "backoffice_prueba.h"

#include <deque>

namespace quindora::prueba {

struct CanalNotificaciones::Oyente {
    mutable std::mutex mutex;
    std::condition_variable cambio;
    std::deque<std::string> pendientes;
    bool cerrado = false;

    // Espera hasta `limite` a que haya tramas o cierre; devuelve las tramas juntas.
    std::string tomar(Milisegundos limite, bool& fin);
    void cerrar();
    bool abierto() const;
};

}  // namespace quindora::prueba
