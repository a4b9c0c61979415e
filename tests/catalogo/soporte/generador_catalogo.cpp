/*
 * Builds a made-up product catalog from word lists and a seeded generator, so repeating a call
 * with the same options gives the same list. One generator is passed through the whole run and
 * every draw advances it, so adding, removing or moving a draw changes all the data after it.
 * Presentations are numbered across products, and their ids and bar codes derive from that number.
 * The remaining functions serve searches over this data: one gives the folded words of the lists,
 * and two take ids or codes spread evenly over a generated catalog.
 */
#include "generador_catalogo.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <utility>

namespace quindora::pruebas {

namespace {

// Words are picked by index modulo the length of the list, so adding or reordering entries here or
// in the lists below changes the generated catalog even with the same seed.
const std::vector<std::string> sustantivos = {
    "Café", "Té", "Azúcar", "Limón", "Jamón", "Piña", "Plátano", "Atún", "Maní", "Champiñón", "Ñoquis",
    "Pimentón", "Orégano", "Salmón", "Camarón", "Pollo", "Leche", "Pan", "Galletas", "Queso", "Mantequilla",
    "Yogur", "Chocolate", "Arroz", "Fideos", "Aceite", "Vinagre", "Sal", "Harina", "Huevos", "Jugo", "Agua",
    "Cerveza", "Vino", "Pisco", "Bebida", "Helado", "Manjar", "Mermelada", "Miel", "Avena", "Lentejas",
    "Porotos", "Garbanzos", "Choclo", "Palta", "Tomate", "Cebolla", "Papas", "Zanahoria", "Lechuga", "Manzana",
    "Pera", "Naranja", "Frutilla", "Durazno", "Uva", "Sandía", "Melón", "Kiwi", "Maracuyá", "Coco", "Almendras",
    "Nueces", "Pasas", "Cereal", "Granola", "Detergente", "Jabón", "Champú", "Acondicionador", "Pañales",
    "Toallas", "Servilletas", "Cloro", "Esponja", "Velas", "Fósforos", "Pilas", "Empanada", "Sopaipilla",
    "Alfajor", "Cuchuflí", "Turrón", "Néctar", "Paté", "Salchichas", "Longaniza", "Lomo", "Costillar", "Pechuga",
    "Merluza", "Reineta", "Congrio", "Ostiones", "Choritos", "Espárragos", "Brócoli", "Espinaca", "Acelga",
    "Betarraga", "Pepino", "Pimiento", "Ají", "Cilantro", "Perejil", "Albahaca", "Canela", "Clavo", "Comino",
    "Vainilla", "Cacao", "Té verde", "Infusión", "Agüita", "Mostaza", "Mayonesa", "Kétchup", "Salsa",
    "Croissant", "Queque", "Kuchen", "Brownie", "Muffin", "Donut", "Berlín", "Medialuna", "Marraqueta",
    "Hallulla", "Tostadas", "Pastel", "Torta", "Galletón", "Barra cereal", "Bombón", "Caramelo", "Chicle",
};

// Some entries also appear among the nouns, such as "limón" and "vainilla". That is harmless for
// names, and palabrasCatalogo merges the repeats.
const std::vector<std::string> calificativos = {
    "molido", "instantáneo", "orgánico", "descremada", "entera", "integral", "light", "sin azúcar", "natural",
    "ahumado", "añejo", "picante", "dulce", "tostado", "premium", "clásico", "familiar", "artesanal", "en conserva",
    "congelado", "fresco", "rallado", "laminado", "en polvo", "líquido", "extra virgen", "sin gluten",
    "sin lactosa", "con leche", "de campo", "acaramelado", "crujiente", "suave", "intenso", "clásica", "casero",
    "gourmet", "económico", "tradicional", "selección", "reserva", "mediterráneo", "andino", "del sur",
    "con nueces", "con almendras", "con miel", "limón", "frutilla", "vainilla", "piña", "maracuyá", "menta",
    "arándano", "frambuesa", "durazno", "cítrico", "tropical", "mixto", "surtido",
};

const std::vector<std::string> marcas = {
    "Dos Montañas", "El Cóndor", "Ñandú", "La Campiña", "Don Ramón", "Doña Inés", "Sureño", "Andino",
    "Pacífico", "Los Álamos", "San José", "Valle Central", "Río Bueno", "Patagónico", "Altiplano", "Ñuble",
    "Quillota", "Montaña Azul", "Huerto Feliz", "La Única", "Colún Sur", "Tres Ríos", "Araucanía", "Chiloé",
    "El Peñón", "Mañío", "Pingüino", "Cumbre", "Del Maule", "Alborada", "Frutos del Valle", "Caleta Sur",
    "Lucerna", "El Molino", "Santa Bárbara", "Casablanca", "Mar Austral", "Cañaveral", "Los Robles", "Aurora",
};

const std::vector<std::string> presentacionesPosibles = {
    "Unidad", "250 g", "500 g", "1 kg", "2 kg", "5 kg", "100 g", "200 ml", "350 ml", "500 ml", "1 L", "1,5 L",
    "2 L", "3 L", "Pack 3", "Pack 6", "Pack 12", "Caja 24", "Docena", "Media docena", "Bolsa", "Frasco",
    "Lata", "Botella", "Porción", "Rebanada", "Taza", "Vaso", "Grande", "Mediano", "Pequeño", "Familiar",
};

// Folds only the letters the word lists use; enough for search terms.
std::string plegar(const std::string& texto) {
    // Ñ becomes ñ and not n, so the letter stays distinct: "Ñandú" folds to "ñandu".
    static const std::vector<std::pair<std::string, std::string>> cambios = {
        {"á", "a"}, {"é", "e"}, {"í", "i"}, {"ó", "o"}, {"ú", "u"}, {"ü", "u"}, {"Á", "a"},
        {"É", "e"}, {"Í", "i"}, {"Ó", "o"}, {"Ú", "u"}, {"Ñ", "ñ"}, {"Ü", "u"},
    };
    std::string salida = texto;
    // The position moves past each replacement, so text already replaced is not searched again.
    for (const auto& [de, a] : cambios)
        for (std::size_t pos = 0; (pos = salida.find(de, pos)) != std::string::npos; pos += a.size())
            salida.replace(pos, de.size(), a);
    // Every byte of a multi-byte UTF-8 letter lies outside A to Z, so this loop changes plain
    // letters and leaves the ñ whole.
    for (char& c : salida)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return salida;
}

std::string mayusculas(std::string texto) {
    // The accented letters need their own table because the loop below handles ASCII alone; "Café
    // añejo" becomes "CAFÉ AÑEJO".
    static const std::vector<std::pair<std::string, std::string>> cambios = {
        {"á", "Á"}, {"é", "É"}, {"í", "Í"}, {"ó", "Ó"}, {"ú", "Ú"}, {"ü", "Ü"}, {"ñ", "Ñ"},
    };
    for (const auto& [de, a] : cambios)
        for (std::size_t pos = 0; (pos = texto.find(de, pos)) != std::string::npos; pos += a.size())
            texto.replace(pos, de.size(), a);
    for (char& c : texto)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return texto;
}

// Each call consumes one value of the engine, so results depend on the number and order of the
// calls before. The limit must be above zero and the list must have elements, since both end up as
// the divisor of a modulo.
class Azar {
public:
    explicit Azar(std::uint64_t semilla) : _motor(semilla) {}
    // Plain modulo keeps the sequence the same on every standard library.
    std::uint64_t menorQue(std::uint64_t n) { return _motor() % n; }
    template <typename T>
    const T& de(const std::vector<T>& lista) { return lista[menorQue(lista.size())]; }

private:
    std::mt19937_64 _motor;
};

// The width is a minimum: 42 with width 6 gives "000042", but a longer number keeps all its
// digits. The buffer holds any 64-bit value, and widths up to 31.
std::string conCeros(std::uint64_t valor, int ancho) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llu", ancho, static_cast<unsigned long long>(valor));
    return buf;
}

// EAN-13 with a valid check digit; unique per presentation number.
std::string ean13(std::uint64_t numero) {
    // The modulo keeps the number within nine digits, so the body has exactly twelve. Numbers that
    // differ by a multiple of 1,000,000,000 would share a code.
    std::string cuerpo = "780" + conCeros(numero % 1'000'000'000ULL, 9);
    int suma = 0;
    // Digits at even positions weigh 1 and the others 3. For number 20 the body is 780000000020
    // and the sum 7 + 24 + 2 = 33, so the check digit is 7. The outer modulo turns 10 into 0 when
    // the sum ends in 0.
    for (std::size_t i = 0; i < cuerpo.size(); ++i) suma += (cuerpo[i] - '0') * (i % 2 == 0 ? 1 : 3);
    return cuerpo + static_cast<char>('0' + (10 - suma % 10) % 10);
}

JsonOrdenado gruposGenerados(Azar& azar, const std::string& productoId) {
    JsonOrdenado grupos = JsonOrdenado::array();
    const int cuantos = 1 + static_cast<int>(azar.menorQue(3));
    static const std::vector<std::pair<std::string, std::vector<std::string>>> plantillas = {
        {"Tamaño", {"Pequeño", "Mediano", "Grande", "Extra grande"}},
        {"Leche", {"Entera", "Descremada", "Sin lactosa", "Vegetal de almendra", "Avena"}},
        {"Agregados", {"Crema", "Canela", "Chocolate", "Caramelo", "Malvavisco", "Queso extra"}},
        {"Punto de cocción", {"Jugoso", "A punto", "Bien cocido"}},
        {"Acompañamiento", {"Papas fritas", "Ensalada", "Arroz", "Puré", "Palta"}},
    };
    for (int g = 0; g < cuantos; ++g) {
        // Every group draws again, so two groups of a product can use the same template. Their ids
        // still differ because they carry the index g.
        const auto& [nombre, opciones] = plantillas[(azar.menorQue(plantillas.size()) + g) % plantillas.size()];
        JsonOrdenado grupo = JsonOrdenado::object();
        grupo["id"] = productoId + "-g" + std::to_string(g);
        grupo["version"] = 1 + azar.menorQue(4);
        grupo["nombre"] = nombre;
        grupo["tipo"] = g == 0 ? "single" : "multiple";
        JsonOrdenado lista = JsonOrdenado::array();
        for (std::size_t o = 0; o < opciones.size(); ++o) {
            JsonOrdenado opcion = JsonOrdenado::object();
            opcion["id"] = productoId + "-g" + std::to_string(g) + "-o" + std::to_string(o);
            opcion["nombre"] = opciones[o];
            // The first option is free, and the others cost 100 to 1500 in steps of 100. Prices
            // are text, as in the presentations.
            opcion["precio"] = o == 0 ? "0" : std::to_string(100 * (1 + azar.menorQue(15)));
            lista.push_back(std::move(opcion));
        }
        grupo["opciones"] = std::move(lista);
        grupos.push_back(std::move(grupo));
    }
    return grupos;
}

}  // namespace

const std::vector<std::string>& palabrasCatalogo() {
    // The lambda runs once, on the first call, and later calls return the same vector.
    static const std::vector<std::string> palabras = [] {
        std::set<std::string> unicas;
        // Pointers avoid copying the three lists into the initializer list.
        for (const auto* lista : {&sustantivos, &calificativos, &marcas}) {
            for (const auto& frase : *lista) {
                std::string p = plegar(frase);
                std::size_t inicio = 0;
                while (inicio < p.size()) {
                    std::size_t fin = p.find(' ', inicio);
                    if (fin == std::string::npos) fin = p.size();
                    // The length is in bytes after folding: "sin azúcar" gives "sin" and "azucar",
                    // while "El Cóndor" leaves just "condor". The set removes repeats and returns
                    // the words in byte order.
                    if (fin - inicio >= 3) unicas.insert(p.substr(inicio, fin - inicio));
                    inicio = fin + 1;
                }
            }
        }
        return std::vector<std::string>(unicas.begin(), unicas.end());
    }();
    return palabras;
}

JsonOrdenado generarProductos(const OpcionesCatalogo& o) {
    Azar azar(o.semilla);
    JsonOrdenado productos = JsonOrdenado::array();
    long restantes = o.presentaciones;
    std::uint64_t numeroPresentacion = 0;
    for (int p = 0; p < o.productos; ++p) {
        const long productosQueQuedan = o.productos - p - 1;
        // Later products can take three presentations at most, so this one must take what would
        // not fit in them. With 3 products and 9 presentations the first has to take 9 - 2 * 3 =
        // 3.
        const long minimo = std::max(1L, restantes - productosQueQuedan * 3);
        // At least one presentation is left for each later product. When the total lies between
        // one and three per product, the two limits make the sum exact.
        const long maximo = std::min(3L, restantes - productosQueQuedan);
        // Outside that range the minimum can exceed the maximum, which std::clamp does not allow,
        // so the upper limit is raised to it. A single product asked for 10 then takes all 10.
        const long cuantas = std::clamp(1L + static_cast<long>(azar.menorQue(3)), minimo, std::max(minimo, maximo));
        restantes -= cuantas;

        const std::string productoId = "prod-" + conCeros(p, 6);
        std::string nombre = azar.de(sustantivos) + " " + azar.de(calificativos) + " " + azar.de(marcas);
        // Some back offices keep names in capitals.
        if (azar.menorQue(25) == 0) nombre = mayusculas(nombre);
        const bool conGrupos = static_cast<int>(azar.menorQue(100)) < o.porcentajeModificadores;
        // Drawn once per product, so all its presentations carry the same version.
        const std::int64_t version = 1 + static_cast<std::int64_t>(azar.menorQue(9));

        JsonOrdenado articulos = JsonOrdenado::array();
        const std::size_t primera = azar.menorQue(presentacionesPosibles.size());
        for (long k = 0; k < cuantas; ++k) {
            // Runs across products and starts at 1, which keeps ids and codes unique in the whole
            // list.
            ++numeroPresentacion;
            JsonOrdenado a = JsonOrdenado::object();
            a["id"] = "pre-" + conCeros(numeroPresentacion, 7);
            a["productoId"] = productoId;
            a["producto"] = nombre;
            // The list has 32 entries and 7 shares no factor with 32, so the presentations of a
            // product get different names: a start of 30 gives entries 30, 5 and 12.
            a["presentacion"] = presentacionesPosibles[(primera + k * 7) % presentacionesPosibles.size()];
            // Ranges from 290 to 25280 in steps of 10; about one price in ten then gets a ".5" so
            // that decimals occur too.
            const std::uint64_t pesos = 290 + 10 * azar.menorQue(2500);
            a["precio"] = azar.menorQue(10) == 0 ? std::to_string(pesos) + ".5" : std::to_string(pesos);
            a["versionProducto"] = version;
            a["base"] = k == 0;
            // About one presentation in twenty lacks the key and another one has it as null, so
            // readers of this data must handle both forms of having no code.
            const std::uint64_t tipoCodigo = azar.menorQue(20);
            if (tipoCodigo == 0) {
                // no bar code key at all
            } else if (tipoCodigo == 1) {
                a["codigo"] = nullptr;
            } else {
                a["codigo"] = ean13(numeroPresentacion * 7 + 13);
            }
            if (azar.menorQue(10) != 0) a["sku"] = "SKU-" + conCeros(p, 6) + "-" + std::to_string(k + 1);
            if (azar.menorQue(2) == 0) a["imagenId"] = "img-" + conCeros(p, 6);
            articulos.push_back(std::move(a));
        }
        // Groups are drawn after the presentations, and just for the products that have them, so
        // each such product moves the sequence for the ones that follow.
        productos.push_back(producto(productoId, std::move(articulos),
                                     conGrupos ? gruposGenerados(azar, productoId) : JsonOrdenado::array()));
    }
    return productos;
}

std::vector<std::string> idsPresentaciones(const JsonOrdenado& productos, std::size_t cuantos) {
    std::vector<std::string> ids;
    // Spreads the sample over the list: 5 out of 2000 products gives step 400 and positions 0,
    // 400, 800, 1200 and 1600. The inner maximum avoids dividing by zero when none are asked for,
    // and the outer one keeps the loop advancing when more are asked for than exist.
    const std::size_t paso = std::max<std::size_t>(1, productos.size() / std::max<std::size_t>(1, cuantos));
    // Reads the first presentation of each sampled product, so every product in the list must have
    // one.
    for (std::size_t i = 0; i < productos.size() && ids.size() < cuantos; i += paso)
        ids.push_back(productos[i]["articulos"][0]["id"].get<std::string>());
    return ids;
}

std::vector<std::string> codigosPresentaciones(const JsonOrdenado& productos, std::size_t cuantos) {
    std::vector<std::string> codigos;
    const std::size_t paso = std::max<std::size_t>(1, productos.size() / std::max<std::size_t>(1, cuantos));
    // A sampled product without a code adds nothing and the loop goes on to the next step, so the
    // result can be shorter than requested.
    for (std::size_t i = 0; i < productos.size() && codigos.size() < cuantos; i += paso)
        for (const auto& a : productos[i]["articulos"])
            if (a.contains("codigo") && a["codigo"].is_string()) {
                codigos.push_back(a["codigo"].get<std::string>());
                // One code per product is enough; stopping here keeps the sample spread over
                // different products.
                break;
            }
    return codigos;
}

}  // namespace quindora::pruebas
