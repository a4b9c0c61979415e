// Catalog packages applied to real SQLite files: every refusal with its
// exact text and the file left as it was, full and incremental packages,
// and the worker-thread apply beside the UI connection.
#include "entorno_catalogo.h"
#include "generador_catalogo.h"

#include <functional>
#include <future>
#include <set>

namespace quindora::pruebas {
namespace {

namespace fs = std::filesystem;

// The fixed price "1500" and version 2 leave the identifiers and names as the differences between
// test presentations. The code and SKU derive from the id, so "b1" gets "78b1" and "SKU-b1", and
// two presentations with different ids do not share either.
JsonOrdenado art(const std::string& id, const std::string& productoId, const std::string& nombre,
                 const std::string& presentacion = "Unidad", bool base = true) {
    return articulo({id, productoId, nombre, presentacion, "1500", 2, base, "78" + id, "SKU-" + id});
}

// Each test starts from its own file at revision 6 of "cat-1", holding four presentations in three
// products and two favourites. "catalogo" stays open during the test and plays the UI connection,
// while aplicarCatalogo is given the path and works beside it.
class PaqueteCatalogo : public ::testing::Test {
protected:
    void SetUp() override {
        // The catalog object has to come first because it creates the file; aplicarCatalogo on a
        // path that does not exist fails with ErrorSqlite.
        catalogo = std::make_unique<CatalogoSqlite>(ruta);
        // Revision 6 of "cat-1": three products, one with modifier groups.
        const JsonOrdenado estado = estadoCatalogo("cat-1", 6);
        // A start of 0 marks a full package. It is passed twice, to the call and inside the
        // package, and the two values must agree or the header is refused.
        aplicarCatalogo(ruta, estado, 0,
                        armarPaquete(contenidoPaquete(
                            estado, 0,
                            {producto("p1", {art("a1", "p1", "Té verde"), art("a2", "p1", "Té verde", "Caja", false)},
                                      gruposEjemplo("p1")),
                             producto("p2", {art("b1", "p2", "Galletas")}),
                             producto("p3", {art("c1", "p3", "Jugo")}, gruposEjemplo("p3"))})));
        // One favourite belongs to p2 and the other to p1, so tests that drop p1 can see "a1"
        // leave the answers while "b1" stays.
        catalogo->favoritos(std::vector<std::string>{"b1", "a1"});
    }

    // Builds a package whose header agrees with estadoCatalogo for the same channel and end
    // revision. Tests that need a wrong header edit the content themselves instead of using this
    // helper.
    std::string paquete(std::int64_t desde, std::int64_t hasta, JsonOrdenado productos, std::string canal = "cat-1") {
        return armarPaquete(contenidoPaquete(estadoCatalogo(std::move(canal), hasta), desde, std::move(productos)));
    }

    // Keeps the order of the rows as the search returned them, so comparisons against these ids
    // check the sorting as well as the contents.
    std::vector<std::string> ids(const char* referencia) {
        return idsFilas(catalogo->buscar(QString::fromUtf8(referencia)));
    }

    // The declaration order matters. "ruta" is computed from "carpeta", so the folder must be
    // built first, and members are destroyed in reverse, so the catalog object goes before its
    // folder is removed.
    CarpetaTemporal carpeta;
    fs::path ruta = carpeta.ruta() / "catalogo.sqlite";
    std::unique_ptr<CatalogoSqlite> catalogo;
};

// Runs the apply and returns the error kind and its text ("" when none).
std::pair<std::string, std::string> resultado(const std::function<void()>& accion) {
    // The specific error types are caught before std::exception, since handlers are tried in order
    // and a general one placed first would turn every kind into "otro".
    try {
        accion();
        return {"", ""};
    } catch (const ErrorFormato& e) {
        return {"formato", e.what()};
    } catch (const ErrorTipo& e) {
        return {"tipo", e.what()};
    } catch (const ErrorSqlite& e) {
        // The text of an SQLite error is dropped, so cases that expect one compare the kind alone.
        return {"sqlite", ""};
    } catch (const std::exception& e) {
        return {"otro", e.what()};
    }
}

// Each row changes a good package in one respect, or in two when the test is about which error
// wins. All rows run against the same file, and the dump taken before the first one is the
// reference for all of them.
TEST_F(PaqueteCatalogo, RechazosConSuTextoYElArchivoIntacto) {
    const JsonOrdenado estado7 = estadoCatalogo("cat-1", 7);
    const JsonOrdenado cambios = JsonOrdenado::array({producto("p2", {art("b1", "p2", "Galletas de avena")})});
    // The untouched package is the base for the damaged copies and is applied at the end, which
    // shows that the refusals came from the alterations and not from the base.
    const std::string bueno = paquete(6, 7, cambios);
    // Wraps the content again with a matching hash and valid compression, so a refusal can come
    // from the JSON itself and not from its envelope.
    auto texto = [&](JsonOrdenado contenido) { return armarPaqueteTexto(contenido.dump()); };
    // Edits the package at its top level, then wraps it. The copy is made inside the lambda, so
    // one row's edit cannot leak into the next.
    auto conCambio = [&](auto&& cambiar) {
        JsonOrdenado c = contenidoPaquete(estado7, 6, cambios);
        cambiar(c);
        return texto(c);
    };
    // Does the same for one presentation, carried by the product p2 under an otherwise correct
    // header. The check that fails is therefore the one on the edited key.
    auto articuloCon = [&](auto&& cambiar) {
        JsonOrdenado a = art("b1", "p2", "Galletas");
        cambiar(a);
        return texto(contenidoPaquete(estado7, 6, {producto("p2", {a})}));
    };
    // The first 32 bytes are the hash and the rest is the gzip data. Flipping a bit with XOR
    // guarantees a different byte whatever its value was, here inside the hash.
    std::string digestoCambiado = bueno;
    digestoCambiado[3] ^= 0x01;
    // In a package of at least 64 bytes the middle byte falls past the hash, so this damages the
    // compressed body while the stored hash stays as it was.
    std::string cuerpoCambiado = bueno;
    cuerpoCambiado[bueno.size() / 2] ^= 0x40;
    // A change in the very last byte shows that the hash covers the data to its end.
    std::string ultimoCambiado = bueno;
    ultimoCambiado.back() ^= 0x01;
    // The compressed part without its hash. The rows cut it or append to it and then add a fresh
    // hash with conHuella, so the damage gets past the hash check and has to be noticed when
    // inflating.
    const std::string gzipBueno = bueno.substr(32);

    // An empty "mensaje" means that the text is not compared. The rows of kind "tipo" and "sqlite"
    // use this and check the kind alone.
    struct Caso {
        const char* nombre;
        std::string bytes;
        std::int64_t desde;
        std::string tipo;
        std::string mensaje;
        // Comes last with a default so that most rows can leave it out. The "cat-2" row sets it
        // because its header must match the state, leaving the stored revision as the reason for
        // the refusal.
        JsonOrdenado estado = estadoCatalogo("cat-1", 7);
    };
    // The rows follow the order of the checks: length, hash, decompression and JSON, header,
    // continuity with the stored revision, and then the products. A package of exactly 32 bytes is
    // all hash and no body, so it counts as incomplete.
    const std::vector<Caso> casos = {
        {"vacío", "", 6, "formato", "Paquete de catálogo incompleto"},
        {"32 bytes", bueno.substr(0, 32), 6, "formato", "Paquete de catálogo incompleto"},
        {"huella alterada", digestoCambiado, 6, "formato", "Huella del catálogo incorrecta"},
        {"cuerpo alterado", cuerpoCambiado, 6, "formato", "Huella del catálogo incorrecta"},
        {"último byte alterado", ultimoCambiado, 6, "formato", "Huella del catálogo incorrecta"},
        {"no es gzip", conHuella("{\"formato\":1}"), 6, "formato", "Paquete de catálogo ilegible"},
        {"gzip cortado", conHuella(gzipBueno.substr(0, gzipBueno.size() - 12)), 6, "formato",
         "Paquete de catálogo ilegible"},
        {"basura tras el gzip", conHuella(gzipBueno + "xx"), 6, "formato", "Paquete de catálogo ilegible"},
        {"UTF-8 inválido", armarPaqueteTexto("{\"formato\":1,\"canal\":\"c\xC3\x28\"}"), 6, "formato",
         "Paquete de catálogo ilegible"},
        {"JSON inválido", armarPaqueteTexto("{\"formato\":1,"), 6, "formato", "Paquete de catálogo ilegible"},
        {"número fuera de rango", armarPaqueteTexto([&] {
             std::string t = contenidoPaquete(estado7, 6, cambios).dump();
             return t.replace(t.find("\"formato\":1"), 12, "\"formato\":1e400");
         }()),
         6, "formato", "Paquete de catálogo ilegible"},
        {"marca de orden", armarPaqueteTexto("\xEF\xBB\xBF" + contenidoPaquete(estado7, 6, cambios).dump()), 6,
         "formato", "Paquete de catálogo ilegible"},
        {"formato 2", conCambio([](JsonOrdenado& c) { c["formato"] = 2; }), 6, "formato",
         "Revisión o empresa incorrecta"},
        {"formato texto", conCambio([](JsonOrdenado& c) { c["formato"] = "1"; }), 6, "formato",
         "Revisión o empresa incorrecta"},
        {"otra empresa", conCambio([](JsonOrdenado& c) { c["empresa"] = "emp-2"; }), 6, "formato",
         "Revisión o empresa incorrecta"},
        {"otro canal", conCambio([](JsonOrdenado& c) { c["canal"] = "cat-2"; }), 6, "formato",
         "Revisión o empresa incorrecta"},
        {"otro desde", conCambio([](JsonOrdenado& c) { c["desde"] = 5; }), 6, "formato",
         "Revisión o empresa incorrecta"},
        {"otro hasta", conCambio([](JsonOrdenado& c) { c["hasta"] = 8; }), 6, "formato",
         "Revisión o empresa incorrecta"},
        {"sin hasta", conCambio([](JsonOrdenado& c) { c.erase("hasta"); }), 6, "formato",
         "Revisión o empresa incorrecta"},
        {"desde pedido distinto", bueno, 5, "formato", "Revisión o empresa incorrecta"},
        {"salto de revisión", paquete(5, 7, cambios), 5, "formato", "Falta una revisión del catálogo"},
        {"revisión de otro canal", paquete(6, 7, cambios, "cat-2"), 6, "formato", "Falta una revisión del catálogo",
         estadoCatalogo("cat-2", 7)},
        {"precio numérico", articuloCon([](JsonOrdenado& a) { a["precio"] = 1500; }), 6, "formato",
         "Presentación inválida"},
        {"de otro producto", articuloCon([](JsonOrdenado& a) { a["productoId"] = "p1"; }), 6, "formato",
         "Presentación inválida"},
        {"id numérico", articuloCon([](JsonOrdenado& a) { a["id"] = 5; }), 6, "formato", "Presentación inválida"},
        {"sin precio", articuloCon([](JsonOrdenado& a) { a.erase("precio"); }), 6, "formato",
         "Presentación inválida"},
        {"versión decimal", articuloCon([](JsonOrdenado& a) { a["versionProducto"] = 2.5; }), 6, "formato",
         "Presentación inválida"},
        {"versión texto", articuloCon([](JsonOrdenado& a) { a["versionProducto"] = "2"; }), 6, "formato",
         "Presentación inválida"},
        {"raíz lista", armarPaqueteTexto("[1,2]"), 6, "tipo", ""},
        {"id de producto numérico",
         conCambio([](JsonOrdenado& c) { c["productos"][0]["id"] = 2; }), 6, "tipo", ""},
        {"grupos no lista", conCambio([](JsonOrdenado& c) { c["productos"][0]["grupos"] = "x"; }), 6, "tipo", ""},
        {"sin artículos", conCambio([](JsonOrdenado& c) { c["productos"][0].erase("articulos"); }), 6, "tipo", ""},
        {"productos no lista", conCambio([](JsonOrdenado& c) { c["productos"] = JsonOrdenado::object(); }), 6,
         "tipo", ""},
        {"producto no texto", articuloCon([](JsonOrdenado& a) { a["producto"] = 3; }), 6, "tipo", ""},
        {"presentación ausente", articuloCon([](JsonOrdenado& a) { a.erase("presentacion"); }), 6, "tipo", ""},
        {"código numérico", articuloCon([](JsonOrdenado& a) { a["codigo"] = 780; }), 6, "tipo", ""},
        {"sku objeto", articuloCon([](JsonOrdenado& a) { a["sku"] = JsonOrdenado::object(); }), 6, "tipo", ""},
        // Products are prepared while the package is still being read: the
        // earlier step's error still wins, and within the products the first one.
        {"cabecera tras productos inválidos",
         conCambio([](JsonOrdenado& c) {
             // On its own this numeric price would give "Presentación inválida"; the row expects
             // the header error in its place.
             c["productos"][0]["articulos"][0]["precio"] = 1;
             // An ordered object appends a new key at its end but keeps the position of an
             // existing one. Erasing first is what moves "hasta" behind the products; a plain
             // assignment would leave it where it was.
             c.erase("hasta");
             c["hasta"] = 8;  // now after "productos" in the text
         }),
         6, "formato", "Revisión o empresa incorrecta"},
        {"JSON cortado tras los productos", armarPaqueteTexto([&] {
             std::string t = contenidoPaquete(estado7, 6, cambios).dump();
             // Dropping the last character removes the closing brace of the root. The products
             // have been read whole and are valid by then, so nothing but the end of the text can
             // cause the error.
             return t.substr(0, t.size() - 1);
         }()),
         6, "formato", "Paquete de catálogo ilegible"},
        {"duplicado antes que presentación inválida", [&] {
             JsonOrdenado malo = art("b1", "p2", "Galletas");
             malo["precio"] = 1;
             // "c1" already belongs to p3 in the fixture, so p9 claiming it breaks uniqueness. p9
             // comes first in the list, so its SQLite error wins over the invalid price in p2.
             return texto(contenidoPaquete(estado7, 6, {producto("p9", {art("c1", "p9", "Otro")}), producto("p2", {malo})}));
         }(),
         6, "sqlite", ""},
        {"presentación inválida antes que duplicado", [&] {
             JsonOrdenado malo = art("b1", "p2", "Galletas");
             malo["precio"] = 1;
             // The same two products in the opposite order: the invalid price is now met first,
             // and its format error is the one reported.
             return texto(contenidoPaquete(estado7, 6, {producto("p2", {malo}), producto("p9", {art("c1", "p9", "Otro")})}));
         }(),
         6, "formato", "Presentación inválida"},
        // A presentation id owned by a product the package does not carry.
        {"id repetido", paquete(6, 7, {producto("p9", {art("c1", "p9", "Otro")})}), 6, "sqlite", ""},
        {"id repetido en el paquete",
         paquete(6, 7, {producto("p8", {art("z1", "p8", "Uno"), art("z1", "p8", "Dos", "Caja", false)})}), 6,
         "sqlite", ""},
    };

    const auto antes = volcado(ruta);
    // An empty dump would make the comparisons below pass without proving anything.
    ASSERT_FALSE(antes.empty());
    for (const auto& caso : casos) {
        const auto [tipo, mensaje] = resultado([&] { aplicarCatalogo(ruta, caso.estado, caso.desde, caso.bytes); });
        EXPECT_EQ(tipo, caso.tipo) << caso.nombre << ": " << mensaje;
        if (!caso.mensaje.empty()) EXPECT_EQ(mensaje, caso.mensaje) << caso.nombre;
        // Comparing with the first dump after every case names the row that changed the file, even
        // when its error was the expected one.
        EXPECT_EQ(volcado(ruta), antes) << caso.nombre;
    }
    // Read through the connection that was open during all the refusals, so the UI side still sees
    // revision 6 too.
    EXPECT_EQ(catalogo->revision("cat-1"), 6);

    // The same bytes that were refused for another start apply cleanly.
    aplicarCatalogo(ruta, estado7, 6, bueno);
    EXPECT_EQ(catalogo->revision("cat-1"), 7);
}

TEST_F(PaqueteCatalogo, TamanoInfladoLimitado) {
    const JsonOrdenado estado7 = estadoCatalogo("cat-1", 7);
    std::string texto = contenidoPaquete(estado7, 6, JsonOrdenado::array()).dump();
    // Spaces after the opening brace are legal in JSON, so the text stays a valid package and its
    // size is the one thing wrong. A text of 200 bytes gets the cap minus 199 spaces, which makes
    // the cap plus one.
    texto.insert(1, limitePaqueteCatalogo - texto.size() + 1, ' ');  // one byte over the cap
    const auto antes = volcado(ruta);
    const auto [tipo, mensaje] = resultado([&] { aplicarCatalogo(ruta, estado7, 6, armarPaqueteTexto(texto, 1)); });
    EXPECT_EQ(tipo, "formato");
    EXPECT_EQ(mensaje, "Paquete de catálogo demasiado grande");
    EXPECT_EQ(volcado(ruta), antes);
}

// "grupos" nested `niveles` lists deep inside the one product of a package
// from revision 6 to 7 (the root, "productos" and the product are 3 more).
std::string paqueteAnidado(std::size_t niveles) {
    // Written as text by hand, so the test does not have to build or dump a deeply nested JSON
    // value itself.
    std::string texto = R"({"formato":1,"empresa":"emp-1","canal":"cat-1","desde":6,"hasta":7,"productos":[{"id":"p2","grupos":)";
    // All the opening brackets go before all the closing ones, which nests the lists inside each
    // other; the innermost one is empty.
    texto.append(niveles, '[');
    texto.append(niveles, ']');
    texto += R"(,"articulos":[]}]})";
    return armarPaqueteTexto(texto, 9);
}

TEST_F(PaqueteCatalogo, AnidamientoLimitado) {
    const JsonOrdenado estado7 = estadoCatalogo("cat-1", 7);
    const auto antes = volcado(ruta);
    // 100,000 levels in a few hundred bytes used to take the process down
    // while the groups were written back as text.
    const std::string hostil = paqueteAnidado(100'000);
    // The 200,000 brackets compress to less than 600 bytes, so the size of the package as received
    // gives no hint of its depth.
    EXPECT_LT(hostil.size(), 600u);
    // With the three outer levels, 126 lists make 129, one more than the 128 accepted below. The
    // second value goes far beyond the limit.
    for (const std::size_t niveles : {std::size_t{126}, std::size_t{100'000}}) {
        const auto [tipo, mensaje] = resultado([&] { aplicarCatalogo(ruta, estado7, 6, paqueteAnidado(niveles)); });
        EXPECT_EQ(tipo, "formato") << niveles;
        EXPECT_EQ(mensaje, "Paquete de catálogo ilegible") << niveles;
        EXPECT_EQ(volcado(ruta), antes) << niveles;
        // Reading the package without any database gives the same refusal, so the depth limit does
        // not depend on reaching the tables.
        const auto [tipoLectura, mensajeLectura] =
            resultado([&] { leerPaqueteCatalogo(estado7, 6, paqueteAnidado(niveles)); });
        EXPECT_EQ(mensajeLectura, "Paquete de catálogo ilegible") << niveles;
    }
    // 128 levels in all is still a package.
    aplicarCatalogo(ruta, estado7, 6, paqueteAnidado(125));
    EXPECT_EQ(catalogo->revision("cat-1"), 7);
    // The groups come back exactly as sent, although p2 now has no presentations: groups are
    // stored by product and do not need an article.
    EXPECT_EQ(catalogo->modificadores("p2").dump(), std::string(125, '[') + std::string(125, ']'));
}

// Gives the schema as one string, with one line per column, read through its own read-only
// connection. Sorting by name makes two calls comparable even if the objects were created in
// another order.
std::string esquemaGuardado(const fs::path& ruta) {
    sqlite3* bd = nullptr;
    sqlite3_open_v2(ruta.string().c_str(), &bd, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(bd, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name", -1, &s, nullptr);
    std::string texto;
    while (sqlite3_step(s) == SQLITE_ROW)
        for (int c = 0; c < 4; ++c) {
            // SQLite returns a null pointer for a NULL column, such as the sql of an automatic
            // index, and a std::string cannot be built from one. The text is copied at once
            // because the pointer does not outlive the next step.
            const auto* t = sqlite3_column_text(s, c);
            texto += std::string(t ? reinterpret_cast<const char*>(t) : "NULL") + "\n";
        }
    // The statement goes first; sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(s);
    sqlite3_close(bd);
    return texto;
}

TEST_F(PaqueteCatalogo, CompletoReemplazaTodoMenosFavoritos) {
    const std::string esquemaAntes = esquemaGuardado(ruta);
    // Another channel and a lower revision, 3 after 6, are accepted because a start of 0 asks for
    // no continuity with what is stored.
    const JsonOrdenado estado = estadoCatalogo("cat-2", 3);
    aplicarCatalogo(ruta, estado, 0,
                    armarPaquete(contenidoPaquete(estado, 0, {producto("p2", {art("b1", "p2", "Galletas")}),
                                                              producto("p4", {art("d1", "p4", "Queso")})})));
    EXPECT_EQ(ids("articulos"), (std::vector<std::string>{"b1", "d1"}));
    // "te" without an accent would match the "Té verde" of the fixture, so an empty answer shows
    // that the old search rows went with their articles.
    EXPECT_EQ(ids("articulos?q=te"), std::vector<std::string>{});
    EXPECT_EQ(catalogo->modificadores("p1"), Json::array());
    EXPECT_EQ(catalogo->modificadores("p3"), Json::array());
    EXPECT_EQ(catalogo->revision("cat-2"), 3);
    // The former channel reads as revision 0, like one that was not applied, so an incremental
    // package for it would be a gap.
    EXPECT_EQ(catalogo->revision("cat-1"), 0);
    // The favourites table is untouched; "a1" reappears if it comes back.
    EXPECT_EQ(ids("favoritos"), std::vector<std::string>{"b1"});
    const auto lineas = volcado(ruta);
    // rfind with position 0 tests for a prefix. The dump lines begin with the table name, so this
    // counts the rows of one table; both favourites remain although one has no article.
    EXPECT_EQ(std::count_if(lineas.begin(), lineas.end(), [](const std::string& l) { return l.rfind("favorito|", 0) == 0; }),
              2);
    // Every search row belongs to a stored article, and the tables are the schema's own.
    EXPECT_EQ(std::count_if(lineas.begin(), lineas.end(), [](const std::string& l) { return l.rfind("busqueda|", 0) == 0; }),
              2);
    for (const auto& l : lineas)
        if (l.rfind("busqueda|", 0) == 0) EXPECT_EQ(l.find("busqueda|NULL"), std::string::npos) << l;
    EXPECT_EQ(esquemaGuardado(ruta), esquemaAntes);
    EXPECT_EQ(ids("articulos?q=queso"), std::vector<std::string>{"d1"});
}

TEST_F(PaqueteCatalogo, IncrementalCambiaSoloLosProductosQueLleva) {
    aplicarCatalogo(ruta, estadoCatalogo("cat-1", 7), 6,
                    paquete(6, 7,
                            {
                                // p1 loses its presentations: rows, search rows and groups go.
                                producto("p1", JsonOrdenado::array()),
                                // p3 keeps its presentation but its groups become empty.
                                producto("p3", {art("c1", "p3", "Jugo de piña")}),
                                // p5 is new and has groups.
                                producto("p5", {art("e1", "p5", "Café con leche")}, gruposEjemplo("p5")),
                            }));
    // The order follows the product names: Café con leche, Galletas, Jugo de piña. "e1" comes
    // first although p5 was the last product in the package.
    EXPECT_EQ(ids("articulos"), (std::vector<std::string>{"e1", "b1", "c1"}));
    EXPECT_EQ(ids("articulos?q=verde"), std::vector<std::string>{});
    // The ñ travels percent-encoded as its two UTF-8 bytes, C3 B1.
    EXPECT_EQ(ids("articulos?q=pi%C3%B1a"), std::vector<std::string>{"c1"});
    EXPECT_EQ(ids("articulos?q=galletas"), std::vector<std::string>{"b1"});  // untouched product still found
    EXPECT_EQ(catalogo->modificadores("p1"), Json::array());
    EXPECT_EQ(catalogo->modificadores("p3"), Json::array());
    EXPECT_EQ(catalogo->modificadores("p5"), gruposEjemplo("p5"));
    // "c1" had groups at revision 6 and keeps its id, so this flag has to follow the new groups
    // and not the earlier row.
    const Json jugo = catalogo->buscar("articulos?presentacionId=c1")["filas"][0];
    EXPECT_EQ(jugo["conModificadores"], false);
    EXPECT_EQ(jugo["producto"], "Jugo de piña");
    EXPECT_EQ(catalogo->buscar("articulos?presentacionId=e1")["filas"][0]["conModificadores"], true);
    EXPECT_EQ(catalogo->revision("cat-1"), 7);
    EXPECT_EQ(ids("favoritos"), std::vector<std::string>{"b1"});

    // A later incremental continues from 7; the same package again is a gap.
    aplicarCatalogo(ruta, estadoCatalogo("cat-1", 8), 7, paquete(7, 8, {producto("p2", {art("b1", "p2", "Pan")})}));
    EXPECT_EQ(ids("articulos?q=pan"), std::vector<std::string>{"b1"});
    // The file is already at 8, so a package starting at 7 no longer continues it. Its product
    // list is empty, which leaves the revision as the only ground for refusal.
    const auto [tipo, mensaje] = resultado([&] {
        aplicarCatalogo(ruta, estadoCatalogo("cat-1", 8), 7, paquete(7, 8, JsonOrdenado::array()));
    });
    EXPECT_EQ(mensaje, "Falta una revisión del catálogo");
    // A presentation may move between products the package carries.
    aplicarCatalogo(ruta, estadoCatalogo("cat-1", 9), 8,
                    paquete(8, 9, {producto("p2", JsonOrdenado::array()), producto("p6", {art("b1", "p6", "Pan")})}));
    EXPECT_EQ(catalogo->buscar("articulos?presentacionId=b1")["filas"][0]["productoId"], "p6");
}

TEST_F(PaqueteCatalogo, IncrementalSobreArchivoVacioEsUnSalto) {
    CarpetaTemporal otra;
    const fs::path vacia = otra.ruta() / "v.sqlite";
    // Opening the catalog creates the file at revision 0, so the apply gets as far as comparing
    // revisions, and a start of 6 does not continue from 0.
    CatalogoSqlite nuevo(vacia);
    const auto [tipo, mensaje] =
        resultado([&] { aplicarCatalogo(vacia, estadoCatalogo("cat-1", 7), 6, paquete(6, 7, JsonOrdenado::array())); });
    EXPECT_EQ(mensaje, "Falta una revisión del catálogo");
    EXPECT_EQ(nuevo.revision("cat-1"), 0);
}

TEST_F(PaqueteCatalogo, ArchivoInexistenteEsErrorDeSqlite) {
    const JsonOrdenado estado = estadoCatalogo("cat-1", 1);
    const fs::path falta = carpeta.ruta() / "no-existe.sqlite";
    // The package is a well-formed full one, so the absent file is the reason for the error. The
    // apply must not create it either, as the next check confirms.
    EXPECT_THROW(aplicarCatalogo(falta, estado, 0, paquete(0, 1, JsonOrdenado::array())), ErrorSqlite);
    EXPECT_FALSE(fs::exists(falta));
}

TEST_F(PaqueteCatalogo, EnUnHiloMientrasLaCajaBusca) {
    // The UI connection keeps answering from a whole state, old or new, never a mix.
    OpcionesCatalogo opciones;
    opciones.productos = 1500;
    opciones.presentaciones = 3000;
    const JsonOrdenado estado = estadoCatalogo("cat-1", 7);
    // Built before the worker starts, so the time the searches run against is spent applying and
    // not generating data.
    const std::string bytes = armarPaquete(contenidoPaquete(estado, 0, generarProductos(opciones)));
    // Four presentations from the fixture, far enough from 3000 for a partial state to show.
    const auto totalAntes = catalogo->buscar("articulos")["total"].get<std::int64_t>();

    // The lambda holds references to local variables. They are declared before the future, whose
    // destructor waits for the task, so they outlive it even if the test leaves early.
    auto trabajo = std::async(std::launch::async, [&] { aplicarCatalogo(ruta, estado, 0, bytes); });
    std::set<std::int64_t> vistos;
    // A wait of zero milliseconds just polls, so searches run back to back for as long as the
    // worker is busy. "limite=1" reduces the rows returned but not the "total", which counts all
    // the matches.
    while (trabajo.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        vistos.insert(catalogo->buscar("articulos?limite=1")["total"].get<std::int64_t>());
    // get() rethrows a failure of the worker and guarantees that the search after it runs on the
    // finished state, even if the loop did not run once.
    trabajo.get();
    vistos.insert(catalogo->buscar("articulos?limite=1")["total"].get<std::int64_t>());
    // A half-applied list, say 1200 presentations, would appear here as a third value.
    for (auto total : vistos) EXPECT_TRUE(total == totalAntes || total == 3000) << total;
    EXPECT_EQ(catalogo->buscar("articulos")["total"], 3000);
    EXPECT_EQ(catalogo->revision("cat-1"), 7);

    // A failure on the worker reaches the caller as the same error.
    auto fallido = std::async(std::launch::async, [&] { aplicarCatalogo(ruta, estado, 0, std::string(10, 'x')); });
    try {
        fallido.get();
        FAIL() << "se esperaba un error";
    } catch (const ErrorFormato& e) {
        EXPECT_STREQ(e.what(), "Paquete de catálogo incompleto");
    }
}

TEST(GeneradorCatalogo, EsRealistaYReproducible) {
    OpcionesCatalogo opciones;
    opciones.productos = 2000;
    opciones.presentaciones = 4000;
    const JsonOrdenado productos = generarProductos(opciones);
    // A second run with the same options must match in every value and in their order.
    EXPECT_EQ(productos, generarProductos(opciones));
    ASSERT_EQ(productos.size(), 2000u);
    std::size_t presentaciones = 0, conGrupos = 0, acentos = 0;
    std::set<std::string> ids;
    for (const auto& p : productos) {
        presentaciones += p["articulos"].size();
        if (!p["grupos"].empty()) ++conGrupos;
        for (const auto& a : p["articulos"]) {
            // A set drops repeats, so the later comparison with 4000 proves that the ids are
            // unique.
            ids.insert(a["id"].get<std::string>());
            // C3 is the first UTF-8 byte of á, é, ñ and the other accented letters of the word
            // lists. The count goes by presentation, so one accented product can add up to three.
            if (a["producto"].get<std::string>().find('\xC3') != std::string::npos) ++acentos;
        }
    }
    EXPECT_EQ(presentaciones, 4000u);
    EXPECT_EQ(ids.size(), 4000u);
    // The bounds are 7% and 13% of the 2000 products. They check that the share of products with
    // groups is plausible without fixing the exact number.
    EXPECT_GT(conGrupos, 140u);
    EXPECT_LT(conGrupos, 260u);
    EXPECT_GT(acentos, 400u);

    // The whole list applies as a package and is searchable.
    CarpetaTemporal carpeta;
    const fs::path ruta = carpeta.ruta() / "g.sqlite";
    CatalogoSqlite catalogo(ruta);
    const JsonOrdenado estado = estadoCatalogo("cat-1", 1);
    aplicarCatalogo(ruta, estado, 0, armarPaquete(contenidoPaquete(estado, 0, productos)));
    EXPECT_EQ(catalogo.buscar("articulos")["total"], 4000);
    // The term has no accent while the list has "Café", so this also exercises the accent folding
    // of the search.
    EXPECT_GT(catalogo.buscar("articulos?q=cafe")["total"].get<std::int64_t>(), 0);
    const auto codigos = codigosPresentaciones(productos, 5);
    ASSERT_FALSE(codigos.empty());
    // Codes derive from a presentation number that does not repeat in the list, so a lookup by
    // code must give exactly one row.
    EXPECT_EQ(catalogo.buscar(QString::fromStdString("articulos?codigo=" + codigos[0]))["total"], 1);
}

}  // namespace
}  // namespace quindora::pruebas
