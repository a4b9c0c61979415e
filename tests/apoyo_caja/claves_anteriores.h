// Seller ids whose keychain keys the previous version spelt differently: it
// wrote each id as it was, this version encodes it as one path segment. An id
// without reserved characters keeps its one key.
#pragma once

#include "nucleo/json.h"

#include <QString>
#include <vector>

namespace quindora::prueba {

struct IdVendedor {
    const char* id;
    const char* enClave;  // the id as this version writes it in a key
    QString plano() const { return QString::fromUtf8(id); }
    QString codificado() const { return QString::fromLatin1(enClave); }
    bool cambia() const { return plano() != codificado(); }
};

inline std::vector<IdVendedor> idsVendedor() {
    return {{"ana@caja", "ana%40caja"},
            {"ana perez", "ana%20perez"},
            {"josé", "jos%C3%A9"},
            {"v:7", "v%3A7"},
            {"v-ana", "v-ana"}};
}

// The session of the shared fixtures with another seller id.
inline Json conVendedor(Json sesion, const IdVendedor& v) {
    sesion["vendedorId"] = v.id;
    return sesion;
}

}  // namespace quindora::prueba
