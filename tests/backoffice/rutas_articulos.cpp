// Catálogo de demostración por red: GET /pos/articulos y GET /pos/favoritos,
// lo que responde el back office cuando la caja no usa su catálogo local.
//   articulos: "codigo" (código o SKU exacto), "presentacionId", o "q" (texto
//   sin distinguir mayúsculas ni tildes) con "pagina" (desde 0) y "limite"
//   (1 a 100, 12 si falta) → {"total", "pagina", "filas"}.
//   favoritos → {"filas"}.
#include "backoffice_prueba.h"

#include <algorithm>
#include <string>

namespace quindora::prueba {

namespace {

// Minúsculas ASCII y vocales con tilde, eñe y diéresis llevadas a su letra base.
std::string plegar(const std::string& texto) {
    // Accented letters take more than one byte in UTF-8, so the keys are strings matched at a
    // position, not single chars. Upper and lower case forms both map to the lower-case base
    // letter.
    static const std::pair<const char*, char> tildes[] = {
        {"á", 'a'}, {"é", 'e'}, {"í", 'i'}, {"ó", 'o'}, {"ú", 'u'}, {"ü", 'u'}, {"ñ", 'n'},
        {"Á", 'a'}, {"É", 'e'}, {"Í", 'i'}, {"Ó", 'o'}, {"Ú", 'u'}, {"Ü", 'u'}, {"Ñ", 'n'}};
    std::string salida;
    // The header has no increment because each pass moves i itself: by the length of the key that
    // matched, or by one byte. A new branch must also advance i, or the loop never ends.
    for (std::size_t i = 0; i < texto.size();) {
        bool hecho = false;
        for (const auto& [con, sin] : tildes) {
            const std::string c(con);
            // compare cuts the length to what is left of texto, so a key longer than the remaining
            // tail simply doesn't match.
            if (texto.compare(i, c.size(), c) == 0) {
                salida.push_back(sin);
                i += c.size();
                hecho = true;
                break;
            }
        }
        if (hecho) continue;
        const char ch = texto[i++];
        // Bytes outside A-Z and the table pass through unchanged. "Té Negro" becomes "te negro".
        salida.push_back(ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch);
    }
    return salida;
}

// The price arrives as Json, not as a number, because the catalogue mixes numeric prices with
// decimal strings and the row must keep whichever form it was given.
Json fila(int n, const std::string& producto, const std::string& presentacion, Json precio, bool imagen,
          bool modificadores) {
    // The code pads this number to five digits after an eight-digit prefix: 7 gives
    // "7800000000007", 13 digits. It must have at most five digits, since the unsigned subtraction
    // 5 - size would wrap beyond that.
    const std::string numero = std::to_string(n);
    Json f = {{"id", "pres-" + numero},
              {"productoId", "prod-" + numero},
              {"producto", producto},
              {"presentacion", presentacion},
              {"precio", std::move(precio)},
              {"versionProducto", 1},
              {"base", true},
              {"codigo", "78000000" + std::string(5 - numero.size(), '0') + numero},
              {"sku", "SKU-" + numero},
              {"conModificadores", modificadores}};
    // Without an image the key is left out altogether rather than sent as null.
    if (imagen) f["imagenId"] = "1";
    return f;
}

// The list is built on the first call and shared by both routes from then on. Callers get a const
// reference, so they copy the rows they need.
const Json& catalogo() {
    static const Json lista = [] {
        Json l = Json::array();
        int n = 0;
        auto agregar = [&](const std::string& producto, const std::string& presentacion, Json precio,
                           bool imagen = true, bool modificadores = false) {
            // The number comes from the position, so inserting a row in the middle changes the
            // ids, codes and SKUs of the rows after it, as well as the indexes used by
            // /pos/favoritos. New rows belong at the end.
            l.push_back(fila(++n, producto, presentacion, std::move(precio), imagen, modificadores));
        };
        agregar("Café americano", "Chico", "1990", true, true);
        agregar("Café americano", "Grande", "2490", true, true);
        agregar("Café cortado", "Chico", 2190);
        agregar("Café cortado", "Grande", 2690);
        agregar("Café con leche", "Chico", "2290", true, true);
        agregar("Café con leche", "Grande", "2790", true, true);
        agregar("Café moka", "Chico", 2590);
        agregar("Café moka", "Grande", 3090);
        // A string price with decimals, so clients also meet an amount that isn't a whole number.
        agregar("Café helado", "Vaso 400 ml", "3290.5");
        agregar("Cafetera de filtro", "Unidad", 24990, false);
        agregar("Café en grano", "Bolsa 250 g", 6990);
        agregar("Café en grano", "Bolsa 1 kg", 21990);
        agregar("Café descafeinado", "Chico", 2090);
        agregar("Capuchino", "Chico", 2390, true, true);
        agregar("Capuchino", "Grande", 2890, true, true);
        agregar("Té negro", "Taza", 1590);
        agregar("Té verde", "Taza", 1590);
        agregar("Chocolate caliente", "Taza", 2490);
        agregar("Jugo de naranja", "Vaso 300 ml", 2290);
        agregar("Agua mineral", "Botella 500 ml", 1190, false);
        agregar("Medialuna", "Unidad", 990);
        agregar("Croissant de jamón y queso", "Unidad", 2690);
        agregar("Queque de zanahoria", "Porción", 2190);
        agregar("Brownie", "Unidad", 1890);
        agregar("Sándwich de pollo", "Unidad", 4290, true, true);
        agregar("Galletas de avena", "Paquete 6 u.", 1490, false);
        return l;
    }();
    return lista;
}

}  // namespace

void registrarRutasArticulos(BackofficePrueba& backoffice) {
    backoffice.ruta("GET", "/pos/articulos", [](const Peticion& p) {
        Json coincidencias = Json::array();
        const auto codigo = p.parametro("codigo");
        const auto presentacion = p.parametro("presentacionId");
        // Folded once here, and each row's text is folded the same way below, so "CAFE" finds
        // "Café". Without q the text is empty and find matches each row, which lists the whole
        // catalogue.
        const std::string q = plegar(p.parametro("q").value_or(""));
        for (const auto& f : catalogo()) {
            // Only one filter applies: codigo wins over presentacionId, and both win over q.
            bool calza;
            if (codigo)
                calza = f["codigo"] == *codigo || f["sku"] == *codigo;
            else if (presentacion)
                calza = f["id"] == *presentacion;
            else
                calza = plegar(f["producto"].get<std::string>() + " " + f["presentacion"].get<std::string>())
                            .find(q) != std::string::npos;
            if (calza) coincidencias.push_back(f);
        }
        long pagina = 0, limite = 12;
        try {
            // stol throws when there is no number or it doesn't fit in a long, and both cases end
            // in the 400 below. Values merely out of range are adjusted: pagina -3 becomes 0,
            // limite 500 becomes 100 and limite 0 becomes 1.
            pagina = std::max(0L, std::stol(p.parametro("pagina").value_or("0")));
            limite = std::clamp(std::stol(p.parametro("limite").value_or("12")), 1L, 100L);
        } catch (const std::exception&) {
            return Respuesta::error(400, "parametros_invalidos");
        }
        Json filas = Json::array();
        // q=cafe matches 13 rows, "Cafetera de filtro" among them. With the default limit, page 0
        // holds indexes 0 to 11, page 1 only index 12, and page 2 is empty, while total stays 13
        // throughout.
        for (long i = pagina * limite; i < long(coincidencias.size()) && i < (pagina + 1) * limite; ++i)
            filas.push_back(coincidencias[std::size_t(i)]);
        return Respuesta::json(200, {{"total", coincidencias.size()}, {"pagina", pagina}, {"filas", filas}});
    });
    backoffice.ruta("GET", "/pos/favoritos", [](const Peticion&) {
        Json filas = Json::array();
        // These are zero-based positions in catalogo(), so index 4 is the row with id "pres-5".
        for (std::size_t i : {0u, 4u, 13u, 20u, 24u}) filas.push_back(catalogo()[i]);
        return Respuesta::json(200, {{"filas", filas}});
    });
}

QUINDORA_INSCRIBIR_RUTAS(articulos, registrarRutasArticulos)

}  // namespace quindora::prueba
