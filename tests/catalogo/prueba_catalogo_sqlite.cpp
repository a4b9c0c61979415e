// The local catalog database on real SQLite files: opening and recovery,
// every query mode of buscar with its ordering and paging, text folding,
// favourites and modifier groups.
#include "entorno_catalogo.h"

#include <fstream>

namespace quindora::pruebas {
namespace {

namespace fs = std::filesystem;

// Fixes the price at "1000" and the product version at 1, so the tests state only what search and
// order depend on. Leaving out codigo or sku gives an article without one.
JsonOrdenado art(const char* id, const char* productoId, const char* nombre, const char* presentacion, bool base,
                 std::optional<std::string> codigo = std::nullopt, std::optional<std::string> sku = std::nullopt) {
    return articulo({id, productoId, nombre, presentacion, "1000", 1, base, codigo, sku});
}

// A small catalog whose names exercise folding and ordering.
JsonOrdenado productosBusqueda() {
    // The one article with a SKU and an image besides its code; the row test relies on it to see
    // every key. The image is set by hand because art takes no such argument, and so it lands
    // after sku.
    JsonOrdenado cafe = art("cafe-g", "p-cafe", "Café", "Grande", true, "7801000000011", "CAF-G");
    cafe["imagenId"] = "img-cafe";
    return JsonOrdenado::array({
        producto("p-cafe",
                 {cafe, art("cafe-c", "p-cafe", "Café", "Chico", false, "7801000000028"),
                  art("cafe-m", "p-cafe", "Café", "Mediano", false)},
                 gruposEjemplo("p-cafe")),
        producto("p-cafe0", {art("cafe0-u", "p-cafe0", "cafe", "Unidad", true)}),
        producto("p-cafe2", {art("cafe-grano", "p-cafe2", "CAFÉ de grano", "1 kg", true)}),
        producto("p-pina", {art("pina", "p-pina", "Piña", "Unidad", true)}),
        producto("p-pinacol", {art("pina-col", "p-pinacol", "Pina colada", "Vaso", true)}),
        producto("p-nandu", {art("nandu", "p-nandu", "Ñandú", "Bolsa", true)}),
        producto("p-azucar", {art("azucar", "p-azucar", "Azu\u0301car", "1 kg", true)}),
        producto("p-yogur", {art("yogur", "p-yogur", "Yogur", "Pote", true, "CAFE")}),
        producto("p-bolsa", {art("bolsa", "p-bolsa", "Bolsa", "Unidad", true, std::nullopt, "+-+")}),
        producto("p-creme", {art("creme", "p-creme", "Crème brûlée", "Porción", true)}),
    });
}

// Folded names compare bytewise: "ñ" sorts after every ASCII letter.
const std::vector<std::string> ordenCompleto = {"azucar", "bolsa", "cafe-g",   "cafe-c", "cafe-m", "cafe0-u",
                                                "cafe-grano", "creme", "pina-col", "pina", "yogur",  "nandu"};

// Each test starts from a new folder holding the small catalog at revision 1, with the catalog
// object already open when the package is applied. Tests that need other articles call aplicar
// again.
class CatalogoConDatos : public ::testing::Test {
protected:
    void SetUp() override {
        catalogo = std::make_unique<CatalogoSqlite>(ruta);
        aplicar(productosBusqueda());
    }

    // Passes 0 as the base, so the package is a full one and replaces the articles already stored:
    // after a second call with 30 products the total is 30, not 42.
    void aplicar(JsonOrdenado productos, std::int64_t revision = 1) {
        const JsonOrdenado estado = estadoCatalogo("cat-1", revision);
        aplicarCatalogo(ruta, estado, 0, armarPaquete(contenidoPaquete(estado, 0, std::move(productos))));
    }

    // The references are UTF-8 literals, already percent-coded where a test needs it, and go to
    // buscar unchanged.
    std::vector<std::string> ids(const char* referencia) {
        return idsFilas(catalogo->buscar(QString::fromUtf8(referencia)));
    }
    std::int64_t total(const char* referencia) {
        return catalogo->buscar(QString::fromUtf8(referencia)).at("total").get<std::int64_t>();
    }

    // ruta is initialized from carpeta, so carpeta has to stay above it; catalogo is destroyed
    // first, while the folder object still exists.
    CarpetaTemporal carpeta;
    fs::path ruta = carpeta.ruta() / "catalogo.sqlite";
    std::unique_ptr<CatalogoSqlite> catalogo;
};

TEST(NormalizarCatalogo, PliegaComoLaBusquedaEspera) {
    // Only the acute and the diaeresis are dropped, composed or not. "Brûlée" shows both sides of
    // the rule: it becomes "brûlee", losing the acute and keeping the circumflex, while "ñ" stays
    // a letter of its own.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"Café", "cafe"},
        {"CAFÉ", "cafe"},
        {"ÁÉÍÓÚ áéíóú", "aeiou aeiou"},
        {"Pingüino PINGÜINO", "pinguino pinguino"},
        {"Piña PIÑA", "piña piña"},
        {"Pin\u0303a PIN\u0303A", "piña piña"},     // decomposed tilde is composed
        {"Azu\u0301car", "azucar"},                 // decomposed acute removed
        {"Agu\u0308ita", "aguita"},                 // decomposed diaeresis removed
        {"n\u0301", "n"},
        {"Crème Brûlée Ça", "crème brûlee ça"},     // other accents are kept
        {"SKU-12 Ab", "sku-12 ab"},
        {"Cre\u0300me Fac\u0327ade", "cre\u0300me fac\u0327ade"},  // other combining marks stay
        {"İstanbul", "i\u0307stanbul"},                            // full lower-casing of a dotted capital
        {"", ""},
    };
    // Both overloads, UTF-8 and QString, must fold alike; a difference between them would make a
    // result depend on the string type the caller happens to hold.
    for (const auto& [entrada, esperado] : casos) {
        EXPECT_EQ(normalizarCatalogo(std::string_view(entrada)), esperado) << entrada;
        EXPECT_EQ(normalizarCatalogo(QString::fromStdString(entrada)).toStdString(), esperado) << entrada;
    }
}

TEST_F(CatalogoConDatos, BusquedaVaciaListaTodoEnOrdenDeNombre) {
    // Twelve articles fit within the default page of twenty, so one answer shows the entire order.
    EXPECT_EQ(ids("articulos"), ordenCompleto);
    // Blanks are trimmed to an empty text, which lists everything; a lone "-" is not empty and
    // finds nothing in the next test.
    EXPECT_EQ(ids("articulos?q=%20%20"), ordenCompleto);
    EXPECT_EQ(total("articulos?q="), 12);
}

TEST_F(CatalogoConDatos, BusquedaPorTexto) {
    struct Caso {
        const char* referencia;
        std::vector<std::string> esperado;
    };
    // The words of a query must all match as prefixes, but not in the same field: "caf grande"
    // finds cafe-g through its name and its presentation. "caf-g" splits into "caf" and "g", so it
    // also reaches "CAFÉ de grano" besides the article with that SKU.
    const std::vector<Caso> casos = {
        // An exact code ranks before every name match.
        {"articulos?q=cafe", {"yogur", "cafe-g", "cafe-c", "cafe-m", "cafe0-u", "cafe-grano"}},
        // With the accent the code no longer matches exactly; the folded code still does as a word.
        {"articulos?q=CAF%C3%89", {"cafe-g", "cafe-c", "cafe-m", "cafe0-u", "cafe-grano", "yogur"}},
        {"articulos?q=Caf%C3%A9+gra", {"cafe-g", "cafe-grano"}},
        {"articulos?q=%20caf%20%20grande%20", {"cafe-g"}},
        {"articulos?q=pina", {"pina-col"}},
        {"articulos?q=pi%C3%B1a", {"pina"}},
        {"articulos?q=PI%C3%91A", {"pina"}},
        {"articulos?q=pin%CC%83a", {"pina"}},  // typed with a decomposed tilde
        {"articulos?q=n", {}},
        {"articulos?q=nandu", {}},
        {"articulos?q=%C3%B1", {"nandu"}},
        {"articulos?q=azu", {"azucar"}},
        {"articulos?q=AZ%C3%9ACAR", {"azucar"}},
        {"articulos?q=azu%CC%81car", {"azucar"}},
        {"articulos?q=creme", {}},
        {"articulos?q=cr%C3%A8me", {"creme"}},
        {"articulos?q=7801000000028", {"cafe-c"}},
        {"articulos?q=780100", {"cafe-g", "cafe-c"}},  // code prefix through the text index
        {"articulos?q=caf-g", {"cafe-g", "cafe-grano"}},
        // Only punctuation: nothing but an exact code or SKU.
        {"articulos?q=%2B-%2B", {"bolsa"}},
        {"articulos?q=-", {}},
        {"articulos?q=%22", {}},
        {"articulos?q=caf%22%20OR%20%22a", {}},  // quotes cannot reach the match syntax
    };
    for (const auto& caso : casos) {
        const Json respuesta = catalogo->buscar(QString::fromUtf8(caso.referencia));
        EXPECT_EQ(idsFilas(respuesta), caso.esperado) << caso.referencia;
        // Every expected list is shorter than the default page, so the total and the number of
        // rows must agree.
        EXPECT_EQ(respuesta.at("total"), caso.esperado.size()) << caso.referencia;
    }
}

TEST_F(CatalogoConDatos, CodigoYPresentacionTienenPrioridad) {
    // The three filters are not combined: codigo wins over presentacionId, and that wins over q.
    // The third row names pina twice and still returns only yogur, whose code is CAFE.
    const std::vector<std::pair<const char*, std::vector<std::string>>> casos = {
        {"articulos?codigo=7801000000028", {"cafe-c"}},
        {"articulos?codigo=CAFE", {"yogur"}},  // codes compare in lower case
        {"articulos?q=pina&presentacionId=pina&codigo=CAFE", {"yogur"}},
        {"articulos?q=pina&presentacionId=azucar", {"azucar"}},
        {"articulos?presentacionId=CAFE-G", {}},  // ids compare as given
        {"articulos?presentacionId=cafe-g", {"cafe-g"}},
        // An empty code is a code too: the articles without one, in name order.
        {"articulos?codigo=",
         {"azucar", "bolsa", "cafe-m", "cafe0-u", "cafe-grano", "creme", "pina-col", "pina", "nandu"}},
    };
    for (const auto& [referencia, esperado] : casos) EXPECT_EQ(ids(referencia), esperado) << referencia;
}

TEST_F(CatalogoConDatos, FilaEsElArticuloDelPaqueteConModificadores) {
    const Json respuesta = catalogo->buscar("articulos?presentacionId=cafe-g");
    ASSERT_EQ(respuesta.at("filas").size(), 1u);
    const Json& fila = respuesta["filas"][0];
    // The keys are collected in iteration order, so the comparison pins their order as well as
    // their presence.
    std::vector<std::string> claves;
    for (const auto& [clave, valor] : fila.items()) claves.push_back(clave);
    EXPECT_EQ(claves, (std::vector<std::string>{"id", "productoId", "producto", "presentacion", "precio",
                                                 "versionProducto", "base", "codigo", "sku", "imagenId",
                                                 "conModificadores"}));
    EXPECT_EQ(fila["producto"], "Café");  // served as sent, not folded
    EXPECT_EQ(fila["sku"], "CAF-G");
    EXPECT_EQ(fila["conModificadores"], true);
    // Piña comes from a product without modifier groups, the opposite of p-cafe, so the flag
    // depends on the product's groups and not on the article.
    EXPECT_EQ(catalogo->buscar("articulos?presentacionId=pina")["filas"][0]["conModificadores"], false);
    std::vector<std::string> clavesRespuesta;
    for (const auto& [clave, valor] : respuesta.items()) clavesRespuesta.push_back(clave);
    EXPECT_EQ(clavesRespuesta, (std::vector<std::string>{"total", "pagina", "filas"}));
}

TEST_F(CatalogoConDatos, PaginasYLimites) {
    struct Caso {
        const char* referencia;
        std::int64_t pagina;
        std::vector<std::string> esperado;
    };
    // Pages count from zero: limit 5 and page 2 skip ten of the twelve articles and leave yogur
    // and nandu. A signed "+2" is read as a number, but "3.0" and "1e0" are not and fall back to
    // the defaults.
    const std::vector<Caso> casos = {
        {"articulos?limite=3", 0, {"azucar", "bolsa", "cafe-g"}},
        {"articulos?limite=3&pagina=1", 1, {"cafe-c", "cafe-m", "cafe0-u"}},
        {"articulos?limite=5&pagina=2", 2, {"yogur", "nandu"}},
        {"articulos?limite=5&pagina=9", 9, {}},
        {"articulos?limite=x&pagina=y", 0, ordenCompleto},  // not numbers: 20 and 0
        {"articulos?limite=3.0&pagina=1e0", 0, ordenCompleto},
        {"articulos?limite=%2B2", 0, {"azucar", "bolsa"}},
        {"articulos?q=cafe&limite=2&pagina=1", 1, {"cafe-c", "cafe-m"}},
    };
    for (const auto& caso : casos) {
        const Json respuesta = catalogo->buscar(QString::fromUtf8(caso.referencia));
        EXPECT_EQ(idsFilas(respuesta), caso.esperado) << caso.referencia;
        // The answer repeats the page actually used: 9 stays 9 although it is empty, and the
        // unreadable "y" comes back as 0.
        EXPECT_EQ(respuesta.at("pagina"), caso.pagina) << caso.referencia;
    }
    // The total covers all matches and must not shrink to the size of the page.
    EXPECT_EQ(total("articulos?limite=3&pagina=1"), 12);
    EXPECT_EQ(total("articulos?q=cafe&limite=2&pagina=1"), 6);
}

TEST_F(CatalogoConDatos, PaginaDosConDoceSaltaVeinticuatro) {
    JsonOrdenado productos = JsonOrdenado::array();
    for (int i = 0; i < 30; ++i) {
        char id[16], nombre[32];
        std::snprintf(id, sizeof id, "a%02d", i);
        // The two digits make text order equal number order; unpadded, "Artículo 10" would sort
        // before "Artículo 2".
        std::snprintf(nombre, sizeof nombre, "Artículo %02d", i);
        productos.push_back(producto(std::string("p") + id, {art(id, (std::string("p") + id).c_str(), nombre, "U", true)}));
    }
    // A full package again, so the twelve articles from SetUp are gone and cannot shift the page.
    aplicar(productos, 2);
    const Json respuesta = catalogo->buscar("articulos?pagina=2&limite=12");
    EXPECT_EQ(idsFilas(respuesta), (std::vector<std::string>{"a24", "a25", "a26", "a27", "a28", "a29"}));
    EXPECT_EQ(respuesta["total"], 30);
    // Without a limit, twenty of the thirty matches come back, and the unaccented query still
    // finds "Artículo".
    EXPECT_EQ(idsFilas(catalogo->buscar("articulos?q=articulo")).size(), 20u);
}

TEST_F(CatalogoConDatos, Favoritos) {
    // A missing article is neither listed nor counted; the list order holds.
    catalogo->favoritos(std::vector<std::string>{"pina", "no-existe", "cafe-g", "azucar"});
    // The text of the query has no effect on favourites: "cafe" matches neither pina nor azucar,
    // yet both are listed.
    Json respuesta = catalogo->buscar("favoritos?q=cafe");
    EXPECT_EQ(idsFilas(respuesta), (std::vector<std::string>{"pina", "cafe-g", "azucar"}));
    EXPECT_EQ(respuesta["total"], 3);
    // Paging runs over the articles that exist. The first page holds pina and cafe-g, leaving
    // azucar; had the missing id counted, cafe-g would have moved to this page.
    EXPECT_EQ(ids("favoritos?limite=2&pagina=1"), (std::vector<std::string>{"azucar"}));

    // A repeated id fails the whole rewrite and keeps the previous list.
    EXPECT_THROW(catalogo->favoritos(std::vector<std::string>{"yogur", "bolsa", "yogur"}), ErrorSqlite);
    // "yogur" and "bolsa" came before the repeated id, so finding neither here shows that the
    // rewrite is undone as a whole.
    EXPECT_EQ(ids("favoritos"), (std::vector<std::string>{"pina", "cafe-g", "azucar"}));

    // The state's list form; numbers are stored by their text.
    catalogo->favoritos(Json::parse(R"(["bolsa", 12])"));
    // 12 is accepted as an id but no article has it, so only bolsa is listed.
    EXPECT_EQ(ids("favoritos"), (std::vector<std::string>{"bolsa"}));
    // A null entry, or an object instead of a list, is a type error, and the stored list stays as
    // it was.
    EXPECT_THROW(catalogo->favoritos(Json::parse(R"(["bolsa", null])")), ErrorTipo);
    EXPECT_THROW(catalogo->favoritos(Json::parse(R"({"a": 1})")), ErrorTipo);
    EXPECT_EQ(ids("favoritos"), (std::vector<std::string>{"bolsa"}));

    // An empty list is a valid rewrite and clears the favourites.
    catalogo->favoritos(std::vector<std::string>{});
    EXPECT_EQ(total("favoritos"), 0);
}

TEST_F(CatalogoConDatos, FavoritosSinLimiteDanLosPrimerosVeinte) {
    // Twelve real articles, reversed, then thirteen more ids of missing ones.
    std::vector<std::string> lista(ordenCompleto.rbegin(), ordenCompleto.rend());
    // Makes 25 ids, more than one default page, of which only the first twelve belong to articles.
    for (int i = 0; i < 13; ++i) lista.push_back("falta-" + std::to_string(i));
    catalogo->favoritos(lista);
    EXPECT_EQ(ids("favoritos"), std::vector<std::string>(ordenCompleto.rbegin(), ordenCompleto.rend()));

    JsonOrdenado productos = JsonOrdenado::array();
    std::vector<std::string> veinticinco;
    for (int i = 0; i < 25; ++i) {
        const std::string id = "f" + std::to_string(100 + i);
        productos.push_back(producto("p" + id, {art(id.c_str(), ("p" + id).c_str(), "Fav", "U", true)}));
        veinticinco.push_back(id);
    }
    // Replaces the twelve articles with 25 real ones, so this time the limit of twenty, not
    // missing articles, decides what is left out.
    aplicar(productos, 2);
    catalogo->favoritos(veinticinco);
    const Json respuesta = catalogo->buscar("favoritos");
    // The rows stop at the twentieth favourite while the total still counts all 25.
    EXPECT_EQ(idsFilas(respuesta), std::vector<std::string>(veinticinco.begin(), veinticinco.begin() + 20));
    EXPECT_EQ(respuesta["total"], 25);
}

TEST_F(CatalogoConDatos, ModificadoresYRevision) {
    EXPECT_EQ(catalogo->modificadores("p-cafe"), gruposEjemplo("p-cafe"));
    // A product without groups and an unknown product give the same empty array, so a caller
    // cannot tell them apart by this answer.
    EXPECT_EQ(catalogo->modificadores("p-pina"), Json::array());
    EXPECT_EQ(catalogo->modificadores("no-existe"), Json::array());
    EXPECT_EQ(catalogo->revision("cat-1"), 1);
    // A catalog id other than the stored one reads as revision 0, the same value a new file gives.
    EXPECT_EQ(catalogo->revision("otro"), 0);
}

TEST(CatalogoSqliteApertura, CreaEsquemaYConservaDatosAlReabrir) {
    CarpetaTemporal carpeta;
    const fs::path ruta = carpeta.ruta() / "c.sqlite";
    {
        CatalogoSqlite catalogo(ruta);
        EXPECT_EQ(catalogo.revision("cat-1"), 0);
        EXPECT_EQ(catalogo.buscar("articulos")["total"], 0);
        // The favourite is saved before its article exists. It is found after the reopening below,
        // which shows that a full package leaves the favourites in place.
        catalogo.favoritos(std::vector<std::string>{"x"});
        const JsonOrdenado estado = estadoCatalogo("cat-1", 4);
        aplicarCatalogo(ruta, estado, 0,
                        armarPaquete(contenidoPaquete(estado, 0, {producto("p", {art("x", "p", "X", "U", true)})})));
        catalogo.cerrar();
        // An explicit close leaves the object alive but unusable: later calls throw ErrorEstado
        // instead of opening the file again.
        EXPECT_FALSE(catalogo.abierto());
        EXPECT_THROW(catalogo.revision("cat-1"), ErrorEstado);
    }
    CatalogoSqlite catalogo(ruta);
    EXPECT_EQ(catalogo.revision("cat-1"), 4);
    EXPECT_EQ(idsFilas(catalogo.buscar("favoritos")), std::vector<std::string>{"x"});

    // WAL mode is stored in the database file, so a connection that sets nothing itself can read
    // what the catalog chose.
    sqlite3* bd = nullptr;
    ASSERT_EQ(sqlite3_open(ruta.string().c_str(), &bd), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(bd, "PRAGMA journal_mode", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    sqlite3_finalize(s);
    sqlite3_close(bd);
}

TEST(CatalogoSqliteApertura, ArchivoBasuraFallaYElEnlaceLoRecrea) {
    CarpetaTemporal carpeta;
    const fs::path carpetaCatalogos = carpeta.ruta() / "datos" / "catalogos-pos";
    const JsonOrdenado estado = estadoCatalogo("cat-1", 1);
    // The garbage has to lie at the very path the link's opening will compute from this state, so
    // the path is asked for first.
    const fs::path ruta = rutaCatalogo(carpetaCatalogos, estado);
    fs::create_directories(carpetaCatalogos / "subcarpeta");
    // Covers the catalog's own file and its WAL, and another catalog's pair. The repeated byte
    // does not form the header SQLite expects, so none of them is a database.
    for (const std::string& nombre : {ruta.string(), ruta.string() + "-wal", (carpetaCatalogos / "otro.sqlite").string(),
                                      (carpetaCatalogos / "otro.sqlite-wal").string()}) {
        std::ofstream(nombre, std::ios::binary) << std::string(8192, '\x5a');
    }
    // Opening by path alone reports the damage and does not repair it; only the link's opening
    // below starts over.
    EXPECT_ANY_THROW(CatalogoSqlite{ruta});

    auto catalogo = abrirCatalogoEnlace(carpetaCatalogos, estado);
    EXPECT_EQ(catalogo->ruta(), ruta);
    EXPECT_EQ(catalogo->revision("cat-1"), 0);
    EXPECT_EQ(catalogo->buscar("articulos")["total"], 0);
    // The same opening also clears away the files of other catalogs, while the subfolder must
    // survive.
    EXPECT_FALSE(fs::exists(carpetaCatalogos / "otro.sqlite"));
    EXPECT_FALSE(fs::exists(carpetaCatalogos / "otro.sqlite-wal"));
    EXPECT_TRUE(fs::is_directory(carpetaCatalogos / "subcarpeta"));
    EXPECT_TRUE(fs::exists(ruta));
}

TEST(CatalogoSqliteApertura, ChequeoFallidoEsCatalogoDanado) {
    CarpetaTemporal carpeta;
    const fs::path ruta = carpeta.ruta() / "c.sqlite";
    {
        // A valid file whose rows break a NOT NULL the schema now claims.
        ConexionSqlite c(ruta);
        // The NULL goes in while the column still allows it, and then the stored table definition
        // is rewritten. The block ends the connection, so the next opening reads the altered
        // schema.
        c.ejecutar("CREATE TABLE t(x); INSERT INTO t VALUES(NULL);"
                   "PRAGMA writable_schema=ON;"
                   "UPDATE sqlite_schema SET sql='CREATE TABLE t(x NOT NULL)' WHERE name='t';");
    }
    // Written as try and catch because the message is compared too; an exception of another type
    // escapes and fails the test.
    try {
        CatalogoSqlite catalogo(ruta);
        FAIL() << "se esperaba un error";
    } catch (const ErrorFormato& e) {
        EXPECT_STREQ(e.what(), "Catálogo dañado");
    }
    // The link's opening recovers from it with an empty catalog.
    const fs::path carpetaEnlace = carpeta.ruta() / "enlace";
    const JsonOrdenado estado = estadoCatalogo("cat-1", 1);
    // The folder must exist before the copy, and the copy takes the name derived from the state,
    // or the opening would simply create a new file beside it.
    fs::create_directories(carpetaEnlace);
    fs::copy_file(ruta, rutaCatalogo(carpetaEnlace, estado));
    auto catalogo = abrirCatalogoEnlace(carpetaEnlace, estado);
    EXPECT_EQ(catalogo->buscar("articulos")["total"], 0);
}

TEST(CatalogoSqliteApertura, RutaDelEnlace) {
    const fs::path carpeta = "/tmp/x/catalogos-pos";
    const JsonOrdenado texto = estadoCatalogo("c", 1, JsonOrdenado::array(), "12", "p", "e");
    // The same first part given as a number and as text must lead to one file, or the catalog
    // would be stored twice.
    const JsonOrdenado numero = estadoCatalogo("c", 1, JsonOrdenado::array(), 12, "p", "e");
    std::string hex;
    // The file name is the SHA-256 of the three parts joined by slashes, as 64 lower-case hex
    // digits. Each byte needs two digits and the terminator, and the padding turns 10 into "0a".
    for (unsigned char c : sha256("12/p/e")) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    EXPECT_EQ(rutaCatalogo(carpeta, texto), carpeta / (hex + ".sqlite"));
    EXPECT_EQ(rutaCatalogo(carpeta, numero), rutaCatalogo(carpeta, texto));
    // Changing only the last part already gives another file.
    EXPECT_NE(rutaCatalogo(carpeta, estadoCatalogo("c", 1, JsonOrdenado::array(), "12", "p", "e2")),
              rutaCatalogo(carpeta, texto));
}

}  // namespace
}  // namespace quindora::pruebas
