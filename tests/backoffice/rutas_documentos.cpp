// Documentos del turno: búsqueda, ventas del turno, muestras en PDF y los
// datos de demostración. Se registran junto a las rutas de la jornada.
#include "rutas_jornada.h"

#include <algorithm>
#include <cstdio>

namespace quindora::prueba {
namespace {

constexpr const char* turnoDeDemo = "@turno-demo";

long long entero(const std::optional<std::string>& t, long long defecto) {
    if (!t || t->empty() || t->size() > 9) return defecto;
    for (char c : *t)
        if (c < '0' || c > '9') return defecto;
    return std::stoll(*t);
}

double cantidad(const Json& j) {
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) try {
            return std::stod(j.get<std::string>());
        } catch (const std::exception&) {
        }
    return 0;
}

Json fila(const Json& d) {
    Json f = {{"id", d["id"]}, {"tipo", d["tipo"]}, {"numero", d["numero"]}, {"total", d.value("total", Json(0))}};
    if (d.contains("operador") && d["operador"].is_string()) f["operador"] = d["operador"];
    if (d.contains("estadoFactura")) f["estadoFactura"] = d["estadoFactura"];
    return f;
}

std::string minusculas(std::string t) {
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return t;
}

bool contiene(const Json& d, const std::string& q) {
    const std::string b = minusculas(q);
    const auto en = [&](const Json& v) { return v.is_string() && minusculas(v.get<std::string>()).find(b) != std::string::npos; };
    if (en(d.value("operador", Json()))) return true;
    if (d.contains("lineas") && d["lineas"].is_array())
        for (const auto& l : d["lineas"])
            if (en(l.value("producto", Json()))) return true;
    return false;
}

Respuesta pagina(const std::vector<Json>& filas, const Peticion& p) {
    const long long pag = entero(p.parametro("pagina"), 0);
    const long long limite = std::clamp(entero(p.parametro("limite"), 20), 1LL, 100LL);
    Json r = {{"filas", Json::array()}, {"total", filas.size()}};
    for (long long i = pag * limite; i < (pag + 1) * limite && i < (long long)filas.size(); ++i)
        r["filas"].push_back(filas[std::size_t(i)]);
    return Respuesta::json(200, r);
}

}  // namespace

std::string JornadaPrueba::base64(const std::string& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        r += abc[n >> 18 & 63];
        r += abc[n >> 12 & 63];
        r += abc[n >> 6 & 63];
        r += abc[n & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned n = (unsigned char)bytes[i] << 16;
        r += abc[n >> 18 & 63];
        r += abc[n >> 12 & 63];
        r += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        r += abc[n >> 18 & 63];
        r += abc[n >> 12 & 63];
        r += abc[n >> 6 & 63];
        r += '=';
    }
    return r;
}

// Un PDF de una página A4 con el título y una franja negra (las pruebas la buscan al renderizar).
std::string JornadaPrueba::pdfMuestra(const std::string& titulo) {
    std::string t;
    for (char c : titulo)
        if ((unsigned char)c >= 32 && (unsigned char)c < 127 && c != '(' && c != ')' && c != '\\') t += c;
    const std::string contenido = "0 0 0 rg 72 700 451 40 re f\nBT /F1 24 Tf 72 760 Td (" + t + ") Tj ET\n";
    const std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(contenido.size()) + " >>\nstream\n" + contenido + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> posiciones;
    for (std::size_t i = 0; i < objetos.size(); ++i) {
        posiciones.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objetos[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objetos.size() + 1) + "\n0000000000 65535 f \n";
    for (auto pos : posiciones) {
        char linea[24];
        std::snprintf(linea, sizeof linea, "%010zu 00000 n \n", pos);
        pdf += linea;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objetos.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

void JornadaPrueba::agregarDocumento(Json documento) {
    std::lock_guard bloqueo(_mutex);
    const auto id = documento["id"].get<std::string>();
    if (!_documentos.count(id)) _ordenDocumentos.push_back(id);
    _documentos[id] = std::move(documento);
}

std::optional<Json> JornadaPrueba::documento(const std::string& id) const {
    std::lock_guard bloqueo(_mutex);
    const auto it = _documentos.find(id);
    if (it == _documentos.end()) return std::nullopt;
    return vista(it->second);
}

void JornadaPrueba::fijarPdfMuestra(std::string base64) {
    std::lock_guard bloqueo(_mutex);
    _pdfMuestra = std::move(base64);
}

Json JornadaPrueba::vista(Json d) const {
    if (d.value("turnoAbierto", Json()) == turnoDeDemo) {
        const std::string t = _turnoDemo ? _turnoDemo() : std::string();
        d["turnoAbierto"] = t.empty() ? Json() : Json(t);
    }
    return d;
}

void JornadaPrueba::descontarDevolucion(const Json& devolucion) {
    const auto it = _documentos.find(devolucion.value("ventaId", std::string()));
    if (it == _documentos.end() || !it->second.contains("lineas")) return;
    for (const auto& devuelta : devolucion["lineas"])
        for (auto& l : it->second["lineas"])
            if (l.value("linea", Json()) == devuelta.value("lineaOrigen", Json())) {
                const double resto = std::max(0.0, cantidad(l.value("disponible", Json(0))) -
                                                       cantidad(devuelta.value("cantidad", Json(0))));
                l["disponible"] = resto == double((long long)resto) ? Json((long long)resto) : Json(resto);
            }
}

void JornadaPrueba::registrarDocumentos(BackofficePrueba& backoffice) {
    backoffice.ruta("GET", "/pos/documentos", [this, vida = shared_from_this()](const Peticion& p) {
        std::lock_guard bloqueo(_mutex);
        const auto q = p.parametro("q").value_or("");
        const auto numero = p.parametro("numero");
        const auto tipo = p.parametro("tipo");
        std::vector<Json> filas;
        for (auto it = _ordenDocumentos.rbegin(); it != _ordenDocumentos.rend(); ++it) {
            const Json& d = _documentos.at(*it);
            if (numero) {
                if (d.value("numero", Json()).dump() != *numero || d.value("tipo", Json()) != tipo.value_or(""))
                    continue;
            } else if (!q.empty() && !contiene(d, q)) {
                continue;
            }
            filas.push_back(fila(d));
        }
        return pagina(filas, p);
    });

    backoffice.ruta("GET", "/pos/turnos/([^/]+)/ventas", [this, vida = shared_from_this()](const Peticion& p) {
        std::lock_guard bloqueo(_mutex);
        const bool pendientes = p.parametro("estadoFactura") == std::optional<std::string>("pendiente_emision");
        std::vector<Json> filas;
        for (auto it = _ordenDocumentos.rbegin(); it != _ordenDocumentos.rend(); ++it) {
            const Json d = vista(_documentos.at(*it));
            if (d.value("tipo", Json()) != "venta" || d.value("turnoAbierto", Json()) != p.grupos[1]) continue;
            if (pendientes && d.value("estadoFactura", Json()) != "pendiente_emision") continue;
            filas.push_back(fila(d));
        }
        return pagina(filas, p);
    });

    backoffice.ruta("POST", "/pos/documentos/([^/]+)/(boleta|nota)-muestra",
                    [this, vida = shared_from_this()](const Peticion& p) {
                        std::lock_guard bloqueo(_mutex);
                        const auto it = _documentos.find(p.grupos[1]);
                        if (it == _documentos.end()) return Respuesta::error(404, "no_encontrado");
                        const bool nota = p.grupos[2] == "nota";
                        const std::string pdf = _pdfMuestra ? *_pdfMuestra
                                                            : base64(pdfMuestra(nota ? "Nota de credito de prueba"
                                                                                     : "Boleta de prueba"));
                        return Respuesta::json(200, {{"pdf", pdf}, {"folio", nota ? 7001 : 90001}});
                    });
}

void JornadaPrueba::cargarDemo(std::function<std::string()> turno) {
    {
        std::lock_guard bloqueo(_mutex);
        _turnoDemo = std::move(turno);
    }
    const Json pagoEfectivo = {{"medio", "Efectivo"}, {"importe", 2500}, {"recibido", 5000}};
    agregarDocumento({{"id", "doc-v-1530"},
                      {"tipo", "venta"},
                      {"numero", 1530},
                      {"fecha", "2026-03-14T13:05:00Z"},
                      {"punto", "Caja 1 · Providencia"},
                      {"operador", "Ana Pérez"},
                      {"lineas", Json::array({Json{{"linea", 1}, {"producto", "Café"}, {"presentacion", "Grande"},
                                                   {"presentacionId", "p-cafe-grande"}, {"cantidad", 1},
                                                   {"disponible", 1}, {"precio", 2500}, {"importe", 2500}}})},
                      {"total", 2500},
                      {"pagos", Json::array({pagoEfectivo})},
                      {"factura", nullptr},
                      {"turnoAbierto", turnoDeDemo},
                      {"boletaMuestra", true},
                      {"notaMuestra", false},
                      {"reembolsable", Json::array({Json{{"id", "fp-efectivo"}, {"medio", "Efectivo"}, {"disponible", 2500}}})}});
    agregarDocumento(
        {{"id", "doc-v-1531"},
         {"tipo", "venta"},
         {"numero", 1531},
         {"fecha", "2026-03-14T13:20:00Z"},
         {"punto", "Caja 1 · Providencia"},
         {"operador", "Ana Pérez"},
         {"lineas", Json::array({Json{{"linea", 1}, {"producto", "Medialuna"}, {"presentacion", nullptr},
                                      {"presentacionId", "p-medialuna"}, {"cantidad", 2.0}, {"disponible", 2.0},
                                      {"precio", 1200}, {"importe", 2400}},
                                 Json{{"linea", 2}, {"producto", "Jugo natural"}, {"presentacion", "500 ml"},
                                      {"presentacionId", "p-jugo"}, {"cantidad", 1}, {"disponible", 1},
                                      {"precio", 3200}, {"importe", 3200}}})},
         {"total", 5600},
         {"pagos", Json::array({Json{{"medio", "Tarjeta"}, {"importe", 5600}, {"recibido", nullptr}}})},
         {"factura", {{"receptor", {{"nombre", "Comercial Los Aromos SpA"}, {"rut", "76.123.456-7"},
                                    {"giro", "Cafetería"}, {"direccion", "Av. Italia 1200"}, {"comuna", "Ñuñoa"}}},
                      {"neto", 4706}, {"iva", 894}, {"exento", 0}}},
         {"estadoFactura", "pendiente_emision"},
         {"turnoAbierto", turnoDeDemo},
         {"boletaMuestra", false},
         {"notaMuestra", false},
         {"reembolsable", Json::array({Json{{"id", "fp-tarjeta"}, {"medio", "Tarjeta"}, {"disponible", 5600}}})}});
    agregarDocumento({{"id", "doc-v-1532"},
                      {"tipo", "venta"},
                      {"numero", 1532},
                      {"fecha", "2026-03-14T14:02:11.123456-03:00"},
                      {"punto", "Caja 1 · Providencia"},
                      {"operador", "Bruno Soto"},
                      {"lineas", Json::array({Json{{"linea", 1}, {"producto", "Café"}, {"presentacion", "Chico"},
                                                   {"presentacionId", "p-cafe-chico"}, {"cantidad", 3},
                                                   {"disponible", 2}, {"precio", 1800}, {"importe", 5400}}})},
                      {"total", 5400},
                      {"pagos", Json::array({Json{{"medio", "Efectivo"}, {"importe", 5400}, {"recibido", 6000}}})},
                      {"factura", nullptr},
                      {"turnoAbierto", turnoDeDemo},
                      {"boletaMuestra", true},
                      {"notaMuestra", true},
                      {"reembolsable", Json::array({Json{{"id", "fp-efectivo"}, {"medio", "Efectivo"}, {"disponible", 3600}}})}});
    agregarDocumento({{"id", "doc-d-88"},
                      {"tipo", "devolucion"},
                      {"numero", 88},
                      {"ventaId", "doc-v-1532"},
                      {"fecha", "2026-03-14T14:30:00Z"},
                      {"punto", "Caja 1 · Providencia"},
                      {"operador", "Bruno Soto"},
                      {"lineas", Json::array({Json{{"linea", 1}, {"producto", "Café"}, {"presentacion", "Chico"},
                                                   {"cantidad", 1}, {"disponible", 0}, {"precio", 1800}, {"importe", 1800}}})},
                      {"total", 1800},
                      {"pagos", Json::array({Json{{"medio", "Efectivo"}, {"importe", 1800}}})},
                      {"turnoAbierto", turnoDeDemo},
                      {"boletaMuestra", false},
                      {"notaMuestra", true}});
}

}  // namespace quindora::prueba
