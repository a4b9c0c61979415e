// The text search on a generated catalog against the two queries it must
// answer exactly like (the count, then the page ordered by exact code
// first and folded name), run here on a connection of their own; and the
// bounds of the search text.
#include "entorno_catalogo.h"
#include "nucleo/codificacion.h"
#include "generador_catalogo.h"

#include <QString>
#include <set>

namespace quindora::pruebas {
namespace {

namespace fs = std::filesystem;

// One search as a test states it: raw text, zero-based page and page size. With the defaults,
// {"caf"} alone asks for the first twelve rows, and {"a", 3, 7} skips 21.
struct Consulta {
    std::string q;
    std::int64_t pagina = 0;
    std::int64_t limite = 12;
};

// What both sides are reduced to before comparing. total counts every match whatever the page, ids
// holds just the page, and the defaulted equality makes the order of ids count. The -1 survives
// only when the count query gave no row.
struct Respuesta {
    std::int64_t total = -1;
    std::vector<std::string> ids;
    bool operator==(const Respuesta&) const = default;
};

// GoogleTest picks this up to print both answers when an EXPECT_EQ fails; without it the report
// would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Respuesta& r) {
    os << r.total << " [";
    for (const auto& id : r.ids) os << id << ' ';
    return os << ']';
}

// The search mode as written: tokens are the runs of letters and digits of
// the folded text, each a quoted prefix, joined by AND.
Respuesta oraculo(const fs::path& ruta, const Consulta& c) {
    // Two forms of the text are needed. For "CAFÉ" the folded form "cafe" feeds the word search,
    // while t keeps the accent as "café", because codes and SKUs are compared without folding.
    const QString q = QString::fromStdString(c.q).trimmed();
    const QString plegado = normalizarCatalogo(q);
    const std::string t = q.toLower().toStdString();
    std::string expresion;
    QString token;
    // Ends the current token. "Café gra" becomes "cafe"* AND "gra"*, and the early return lets
    // several separators in a row add nothing. Quotes are never letters or digits, so a token
    // cannot break out of its own quoting.
    auto cerrar = [&] {
        if (token.isEmpty()) return;
        expresion += (expresion.empty() ? "\"" : " AND \"") + token.toStdString() + "\"*";
        token.clear();
    };
    for (QChar ch : plegado) {
        if (ch.isLetterOrNumber())
            token += ch;
        else
            cerrar();
    }
    // The last token has no separator behind it; without this call a single word would leave the
    // expression empty.
    cerrar();
    // Text without tokens, such as "+-+", can only match as an exact code or SKU, so the MATCH
    // branch and its placeholder are left out. The count and the page share this condition, which
    // keeps total and rows in step.
    const std::string donde =
        expresion.empty() ? "(a.codigo=? OR a.sku=?)"
                          : "(a.codigo=? OR a.sku=? OR a.rowid IN (SELECT rowid FROM busqueda WHERE busqueda MATCH ?))";
    sqlite3* bd = nullptr;
    sqlite3_open_v2(ruta.string().c_str(), &bd, SQLITE_OPEN_READONLY, nullptr);
    // Returns the next free placeholder, 3 without an expression and 4 with one, so the page query
    // can go on binding after the shared condition.
    auto enlazarDonde = [&](sqlite3_stmt* s) {
        sqlite3_bind_text(s, 1, t.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, t.c_str(), -1, SQLITE_TRANSIENT);
        if (!expresion.empty()) sqlite3_bind_text(s, 3, expresion.c_str(), -1, SQLITE_TRANSIENT);
        return expresion.empty() ? 3 : 4;
    };
    Respuesta r;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(bd, ("SELECT count(*) AS n FROM articulos a WHERE " + donde).c_str(), -1, &s, nullptr);
    enlazarDonde(s);
    if (sqlite3_step(s) == SQLITE_ROW) r.total = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    // The CASE lifts exact codes above name matches. The further columns settle equal names, with
    // the id last, so that successive pages neither repeat nor skip a row.
    sqlite3_prepare_v2(bd,
                       ("SELECT a.id FROM articulos a WHERE " + donde +
                        " ORDER BY CASE WHEN a.codigo=? OR a.sku=? THEN 0 ELSE 1 END,"
                        "a.nombre,a.producto,a.base DESC,a.presentacion,a.id LIMIT ? OFFSET ?")
                           .c_str(),
                       -1, &s, nullptr);
    int i = enlazarDonde(s);
    sqlite3_bind_text(s, i++, t.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, i++, t.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, i++, c.limite);
    // The offset is counted in rows: page 10 with limit 12 skips 120.
    sqlite3_bind_int64(s, i++, c.pagina * c.limite);
    while (sqlite3_step(s) == SQLITE_ROW) r.ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    // Statements are finalized before the close, since sqlite3_close refuses to close a connection
    // that still has one open.
    sqlite3_finalize(s);
    sqlite3_close(bd);
    return r;
}

// The text goes through the form coding before it is joined, because queries here contain blanks,
// quotes and plus signs. Page and limit are written even when they hold the defaults.
QString referencia(const Consulta& c) {
    return QStringLiteral("articulos?q=") + QString::fromLatin1(codificarFormulario(QString::fromStdString(c.q))) +
           QStringLiteral("&pagina=") + QString::number(c.pagina) + QStringLiteral("&limite=") +
           QString::number(c.limite);
}

// Reads the fields with at, so an answer lacking total or filas throws and fails the test instead
// of being compared with a default.
Respuesta respuesta(CatalogoSqlite& catalogo, const Consulta& c) {
    const Json r = catalogo.buscar(referencia(c));
    return {r.at("total").get<std::int64_t>(), idsFilas(r)};
}

// The generated products are shared by the suite, while each test gets its own folder and
// database. consultas derives its texts from those products, and compararConOraculo sends each one
// to the catalog and to oraculo.
class BusquedaGenerada : public ::testing::Test {
protected:
    // Generated once because building thousands of products for each test would be slow. Tests
    // must treat the array as read-only and change copies.
    static void SetUpTestSuite() {
        productos = new JsonOrdenado(generarProductos({.productos = 3000, .presentaciones = 6000}));
    }
    static void TearDownTestSuite() {
        delete productos;
        productos = nullptr;
    }

    // The catalog is opened on the empty path first and the package is applied through the path
    // afterwards, so searches have to see data that arrived after the opening.
    void SetUp() override {
        catalogo = std::make_unique<CatalogoSqlite>(ruta);
        const JsonOrdenado estado = estadoCatalogo("cat-1", 1);
        aplicarCatalogo(ruta, estado, 0, armarPaquete(contenidoPaquete(estado, 0, *productos)));
    }

    // Words, prefixes of every length, codes and their prefixes, SKUs, two
    // words, accents and case, punctuation, several pages and limits.
    std::vector<Consulta> consultas() const {
        std::vector<Consulta> salida;
        const auto& palabras = palabrasCatalogo();
        for (std::size_t i = 0; i < palabras.size(); ++i) {
            const QString p = QString::fromStdString(palabras[i]);
            salida.push_back({palabras[i]});
            // Cutting the QString rather than the std::string counts characters, not UTF-8 bytes,
            // so an accented letter is not split in half.
            salida.push_back({p.left(3).toStdString()});
            if (i % 7 == 0) salida.push_back({p.toUpper().toStdString(), 1});
            if (i % 11 == 0) salida.push_back({palabras[i] + " " + palabras[(i * 5 + 3) % palabras.size()]});
        }
        // Very short prefixes match many rows, which makes the later pages at offsets 12 and 120
        // worth asking for.
        for (const char* corta : {"c", "s", "a", "p", "ñ", "7", "78", "780", "1", "ca", "pa", "de"})
            for (std::int64_t pagina : {0, 1, 10}) salida.push_back({corta, pagina});
        const auto codigos = codigosPresentaciones(*productos, 40);
        for (std::size_t i = 0; i < codigos.size(); ++i) {
            salida.push_back({codigos[i]});
            // Prefix lengths run from 4 to 11 and pages from 0 to 2, both cycling with i.
            salida.push_back({codigos[i].substr(0, 4 + i % 8), static_cast<std::int64_t>(i % 3)});
        }
        for (std::size_t i = 0; i < productos->size(); i += 301) {
            const JsonOrdenado& a = (*productos)[i]["articulos"][0];
            // The SKU may be absent or not a string; only a string can serve as a query.
            if (a.contains("sku") && a["sku"].is_string()) salida.push_back({a["sku"].get<std::string>()});
            const std::string nombre = a["producto"].get<std::string>();
            salida.push_back({nombre});
            salida.push_back({nombre + " " + a["presentacion"].get<std::string>(), 0, 20});
        }
        for (const char* otra : {"CAFÉ", "Piña", "PIÑA", "pina", "Champiñón", "azucar", "  te   verde ", "té",
                                 "-", "+-+", "\"", "caf\" OR \"a", "x", "zzzz", "sin gluten", "con leche 1"})
            salida.push_back({otra});
        // The edges of paging: a limit of zero returns a total without rows, and page 1000 skips
        // 12,000 rows and still has to report the total.
        salida.push_back({"a", 0, 0});
        salida.push_back({"a", 3, 7});
        salida.push_back({"caf", 1000, 12});
        return salida;
    }

    void compararConOraculo(const char* momento) {
        int comparadas = 0;
        for (const Consulta& c : consultas()) {
            const Respuesta esperada = oraculo(ruta, c);
            // A negative total means the reference itself did not run, so the comparison stops
            // here instead of blaming the catalog.
            ASSERT_GE(esperada.total, 0) << c.q;
            EXPECT_EQ(respuesta(*catalogo, c), esperada)
                << momento << ": q=\"" << c.q << "\" pagina=" << c.pagina << " limite=" << c.limite;
            ++comparadas;
        }
        // Keeps the test from passing on an empty or much shortened list of queries.
        EXPECT_GT(comparadas, 600);
    }

    static inline JsonOrdenado* productos = nullptr;
    // Order matters: ruta is built from carpeta, and catalogo comes last so that it is destroyed,
    // and its file released, before the folder object.
    CarpetaTemporal carpeta;
    fs::path ruta = carpeta.ruta() / "catalogo.sqlite";
    std::unique_ptr<CatalogoSqlite> catalogo;
};

TEST_F(BusquedaGenerada, MismasRespuestasQueLasConsultasDelModoBusqueda) {
    compararConOraculo("completo");

    // An incremental package renames, removes and adds products under the
    // same open connection: the next searches see the new order.
    JsonOrdenado cambios = JsonOrdenado::array();
    // The step is odd, so the chosen positions alternate between even and odd: 0 is emptied, 23
    // renamed, 46 emptied again.
    for (std::size_t i = 0; i < productos->size(); i += 23) {
        // A copy, because the second comparison still draws its queries from the unchanged
        // products and so also asks for names that are gone.
        JsonOrdenado p = (*productos)[i];
        if (i % 2 == 0) {
            p["articulos"] = JsonOrdenado::array();
        } else {
            // The new first word moves these products to another place in the name order and gives
            // the test a word to look for afterwards.
            for (auto& a : p["articulos"]) a["producto"] = "Abarrote " + a["producto"].get<std::string>();
        }
        cambios.push_back(std::move(p));
    }
    cambios.push_back(producto("p-nuevo", {articulo({"nuevo-1", "p-nuevo", "Café nuevo", "Unidad", "990", 1, true,
                                                     "7800000000001", "NUEVO-1"})}));
    const JsonOrdenado estado2 = estadoCatalogo("cat-1", 2);
    aplicarCatalogo(ruta, estado2, 1, armarPaquete(contenidoPaquete(estado2, 1, std::move(cambios))));
    compararConOraculo("incremental");
    EXPECT_EQ(respuesta(*catalogo, {"abarrote"}).total, oraculo(ruta, {"abarrote"}).total);
    // Equal totals would also hold if both sides found nothing, so the renamed products must
    // really be there.
    EXPECT_GT(oraculo(ruta, {"abarrote"}).total, 0);
}

TEST(BusquedaCatalogo, TextoLargoYPalabrasRepetidas) {
    CarpetaTemporal carpeta;
    const fs::path ruta = carpeta.ruta() / "catalogo.sqlite";
    CatalogoSqlite catalogo(ruta);
    const JsonOrdenado estado = estadoCatalogo("cat-1", 1);
    aplicarCatalogo(ruta, estado, 0,
                    armarPaquete(contenidoPaquete(estado, 0, generarProductos({.productos = 500, .presentaciones = 1000}))));

    // No oracle here: the test compares searches with each other, a stretched text against its
    // short equivalent, at the same limit.
    auto buscar = [&](const QString& q) {
        const Json r = catalogo.buscar(QStringLiteral("articulos?limite=12&q=") + QString::fromLatin1(codificarFormulario(q)));
        return Respuesta{r.at("total").get<std::int64_t>(), idsFilas(r)};
    };
    // The field takes 32,767 characters: short words repeated over and
    // over used to become one prefix term each and held the screen for minutes.
    QString repetido;
    while (repetido.size() + 6 <= 32'767) repetido += QStringLiteral("a c ");
    // The loop adds four characters at a time and stops at 32,764, so this last word brings the
    // text to 32,765.
    repetido += QStringLiteral("a");
    ASSERT_LE(repetido.size(), 32'767);
    EXPECT_EQ(buscar(repetido), buscar(QStringLiteral("a c")));
    EXPECT_GT(buscar(QStringLiteral("a c")).total, 0);

    QString distintas;
    // All the words differ, so dropping duplicates cannot shorten this text.
    for (int i = 0; distintas.size() < 32'000; ++i) distintas += QStringLiteral("w%1 ").arg(i);
    EXPECT_EQ(buscar(distintas).total, 0);

    // Text past the bound is not searched: a word 300 characters in no
    // longer narrows the answer.
    const QString relleno(300, u' ');
    EXPECT_EQ(buscar(QStringLiteral("cafe") + relleno + QStringLiteral("zzzz")), buscar(QStringLiteral("cafe")));
    EXPECT_GT(buscar(QStringLiteral("cafe")).total, 0);

    // Realistic queries keep their answer: a few words, duplicates or not.
    EXPECT_EQ(buscar(QStringLiteral("cafe cafe molido cafe")), buscar(QStringLiteral("cafe molido")));
    // Eleven characters times 23 make 253, and trimming removes the final blank.
    const QString largo = QStringLiteral("sin gluten ").repeated(23).trimmed();  // 252 characters
    EXPECT_EQ(buscar(largo), buscar(QStringLiteral("sin gluten")));
}

TEST(BusquedaCatalogo, MarcasCombinadasComoLasGuardaElIndice) {
    CarpetaTemporal carpeta;
    const fs::path ruta = carpeta.ruta() / "catalogo.sqlite";
    CatalogoSqlite catalogo(ruta);
    // One product with one article and neither code nor SKU, so a match can come only from the
    // stored words.
    auto art = [](const char* id, const char* nombre) {
        return producto(std::string("p-") + id, {articulo({id, std::string("p-") + id, nombre, "Unidad", "100", 1, true,
                                                           std::nullopt, std::nullopt})});
    };
    const JsonOrdenado estado = estadoCatalogo("cat-1", 1);
    aplicarCatalogo(ruta, estado, 0,
                    armarPaquete(contenidoPaquete(estado, 0,
                                                  {art("creme-d", "Cre\u0300me brûlée"), art("creme-c", "Crème fraîche"),
                                                   art("facade", "Fac\u0327ade"), art("istanbul", "İstanbul kebab"),
                                                   art("iman", "Imán")})));
    struct Caso {
        const char* q;
        std::vector<std::string> esperado;
    };
    const std::vector<Caso> casos = {
        {"Cre\u0300me", {"creme-d"}},   // typed exactly as stored
        {"cre\u0300", {"creme-d"}},
        {"Crème", {"creme-c"}},         // precomposed and decomposed stay apart
        {"Fac\u0327ade", {"facade"}},
        {"fac\u0327", {"facade"}},
        {"İstanbul", {"istanbul"}},
        {"İst kebab", {"istanbul"}},
        {"ima", {"iman"}},
        {"cre me", {}},
    };
    for (const auto& caso : casos) {
        const Json r = catalogo.buscar(QStringLiteral("articulos?q=") + QString::fromLatin1(codificarFormulario(QString::fromUtf8(caso.q))));
        EXPECT_EQ(idsFilas(r), caso.esperado) << caso.q;
        // The lists are far shorter than a page, so the total must equal the number of rows.
        EXPECT_EQ(r.at("total"), caso.esperado.size()) << caso.q;
    }
}

}  // namespace
}  // namespace quindora::pruebas
