/*
 * Stores a product catalogue in a SQLite file and answers searches on it with pages of JSON.
 * buscar turns a reference with query parameters into SQL; a search by words goes first to
 * buscarTexto, which sorts matches with two in-memory position tables, and falls back to the SQL
 * when that route gives no answer, so both must order rows alike. Queries made through sentencia
 * share one cache of prepared statements. The file name is tied to one link, and
 * abrirCatalogoEnlace starts an empty file when the existing one cannot be opened.
 */
#include "catalogo_sqlite.h"

#include "nucleo/codificacion.h"
#include "nucleo/errores.h"

#include <QStandardPaths>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

namespace quindora {

// The rowid in busqueda must equal the rowid of its article. Only deletion has a trigger, so code
// that inserts or changes an article must write its busqueda row too. articulos has no INTEGER
// PRIMARY KEY, so a VACUUM may renumber its rows and break that link. por_nombre has the columns
// and directions of ordenNombre, which lets SQLite read rows already in order. The tokenizer
// strips no accents; normalizarCatalogo does that for the query.
const char* const esquemaCatalogo = R"sql(
    CREATE TABLE IF NOT EXISTS estado (id INTEGER PRIMARY KEY CHECK(id=1), canal TEXT NOT NULL, revision INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS grupos (producto TEXT PRIMARY KEY, datos TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS articulos (id TEXT NOT NULL UNIQUE, producto TEXT NOT NULL, nombre TEXT NOT NULL,
      presentacion TEXT NOT NULL, base INTEGER NOT NULL, codigo TEXT NOT NULL, sku TEXT NOT NULL, datos TEXT NOT NULL);
    CREATE INDEX IF NOT EXISTS por_codigo ON articulos(codigo);
    CREATE INDEX IF NOT EXISTS por_sku ON articulos(sku);
    CREATE INDEX IF NOT EXISTS por_producto ON articulos(producto);
    CREATE INDEX IF NOT EXISTS por_nombre ON articulos(nombre,producto,base DESC,presentacion,id);
    CREATE VIRTUAL TABLE IF NOT EXISTS busqueda USING fts5(texto,tokenize='unicode61 remove_diacritics 0');
    CREATE TRIGGER IF NOT EXISTS baja_busqueda AFTER DELETE ON articulos BEGIN DELETE FROM busqueda WHERE rowid=OLD.rowid; END;
    CREATE TABLE IF NOT EXISTS favoritos (id TEXT PRIMARY KEY, orden INTEGER NOT NULL);
)sql";

namespace {

bool esAscii(std::string_view texto) {
    for (unsigned char c : texto)
        if (c >= 0x80) return false;
    return true;
}

std::string asciiMinusculas(std::string_view texto) {
    std::string salida(texto);
    for (char& c : salida)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return salida;
}

// Writes each byte as two hex digits, high half first: 0xaf gives "af". SHA-256 yields 32 bytes,
// so the text has 64 characters.
std::string sha256Hex(std::string_view texto) {
    unsigned char huella[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    if (EVP_Digest(texto.data(), texto.size(), huella, &largo, EVP_sha256(), nullptr) != 1)
        throw ErrorEstado("SHA-256 no disponible");
    static const char* const hex = "0123456789abcdef";
    std::string salida;
    salida.reserve(largo * 2);
    for (unsigned int i = 0; i < largo; ++i) {
        salida.push_back(hex[huella[i] >> 4]);
        salida.push_back(hex[huella[i] & 0x0f]);
    }
    return salida;
}

// A decimal integer with an optional sign; anything else is "not a number".
std::optional<std::int64_t> enteroDecimal(const QString& texto) {
    const std::string s = texto.toStdString();
    const char* inicio = s.data();
    const char* fin = s.data() + s.size();
    // from_chars accepts '-' but not '+', so one '+' is skipped by hand: "+5" gives 5, "++5" gives
    // nothing.
    if (inicio != fin && *inicio == '+') ++inicio;
    if (inicio == fin || *inicio == '+') return std::nullopt;
    std::int64_t valor = 0;
    auto [resto, ec] = std::from_chars(inicio, fin, valor);
    if (ec != std::errc() || resto != fin) return std::nullopt;
    return valor;
}

// What the search table's tokenizer (unicode61) keeps inside a word:
// letters, numbers, private-use characters and non-spacing marks. Splitting
// the query the same way keeps "cre\u0300me" one word on both sides.
bool caracterDePalabra(char32_t punto) {
    switch (QChar::category(punto)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Other_PrivateUse:
    case QChar::Mark_NonSpacing: return true;
    default: return false;
    }
}

// The words of the folded text as quoted prefix queries joined by AND. A
// repeated word adds nothing to the result, only work: each is kept once,
// and at most limitePalabrasBusqueda of them.
std::string expresionBusqueda(const QString& plegado) {
    std::vector<QString> palabras;
    QString token;
    auto cerrar = [&] {
        if (token.isEmpty()) return;
        if (palabras.size() < limitePalabrasBusqueda &&
            std::find(palabras.begin(), palabras.end(), token) == palabras.end())
            palabras.push_back(token);
        token.clear();
    };
    const qsizetype n = plegado.size();
    for (qsizetype i = 0; i < n;) {
        char32_t punto = plegado[i].unicode();
        qsizetype ancho = 1;
        if (QChar::isHighSurrogate(punto) && i + 1 < n && plegado[i + 1].isLowSurrogate()) {
            punto = QChar::surrogateToUcs4(plegado[i], plegado[i + 1]);
            ancho = 2;
        }
        if (caracterDePalabra(punto))
            token.append(plegado.sliced(i, ancho));
        else
            cerrar();
        i += ancho;
    }
    cerrar();
    std::string expresion;
    // "cafe con-leche cafe" becomes "cafe"* AND "con"* AND "leche"*. No word can hold a quote,
    // because caracterDePalabra rejects it, so the quoting cannot be broken. Text without words
    // gives an empty expression.
    for (const QString& palabra : palabras) {
        if (!expresion.empty()) expresion += " AND ";
        expresion += '"';
        expresion += palabra.toStdString();
        expresion += "\"*";
    }
    return expresion;
}

// The search text as accepted: no realistic name, code or SKU comes near
// the bound, and a pasted page of text cannot keep the register busy.
QString textoBusquedaAcotado(const QString& texto) {
    QString q = texto.trimmed();
    if (q.size() > limiteTextoBusqueda) {
        // The cut must not split a surrogate pair, so a first half left at the end is dropped. The
        // cut can also fall just after a space, hence the second trim.
        qsizetype corte = limiteTextoBusqueda;
        if (q[corte - 1].isHighSurrogate()) --corte;
        q = q.left(corte).trimmed();
    }
    return q;
}

// Shared by the plain queries and posicionesAlDia, so both routes list rows alike. id is unique
// and comes last, which rules out ties and keeps pages from repeating or losing rows while the
// catalogue is unchanged.
const char* const ordenNombre = "a.nombre,a.producto,a.base DESC,a.presentacion,a.id";

}  // namespace

// Folds composed and decomposed accents to the same text: é and e followed by U+0301 both give
// "e". ñ stays a letter of its own, in either form, so "Piñón" becomes "piñon". Lower-casing comes
// first, which is why the cases list no capitals.
QString normalizarCatalogo(const QString& texto) {
    const QString bajo = texto.toLower();
    QString salida;
    salida.reserve(bajo.size());
    const QChar* p = bajo.constData();
    const qsizetype n = bajo.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        switch (c) {
        case u'\u00e1': salida.append(u'a'); break;
        case u'\u00e9': salida.append(u'e'); break;
        case u'\u00ed': salida.append(u'i'); break;
        case u'\u00f3': salida.append(u'o'); break;
        case u'\u00fa':
        case u'\u00fc': salida.append(u'u'); break;
        case u'\u0301':
        case u'\u0308': break;
        case u'n':
            if (i + 1 < n && p[i + 1].unicode() == u'\u0303') {
                salida.append(QChar(u'\u00f1'));
                ++i;
            } else {
                salida.append(u'n');
            }
            break;
        default: salida.append(p[i]);
        }
    }
    return salida;
}

std::string normalizarCatalogo(std::string_view texto) {
    // Most names are plain ASCII: no accents to fold, only case.
    if (esAscii(texto)) return asciiMinusculas(texto);
    return normalizarCatalogo(QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size()))).toStdString();
}

// Keeps accents, unlike normalizarCatalogo: "CAFÉ-1" gives "café-1". buscar lower-cases codes in
// the same way before comparing them.
std::string minusculasCatalogo(std::string_view texto) {
    if (esAscii(texto)) return asciiMinusculas(texto);
    return QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size())).toLower().toStdString();
}

CatalogoSqlite::CatalogoSqlite(std::filesystem::path ruta) : _ruta(std::move(ruta)), _conexion(_ruta) {
    // A failure below destroys _conexion, which closes the file.
    _conexion.ejecutar("PRAGMA busy_timeout=5000");
    {
        // The check runs before the journal mode and the schema are applied. A throw here makes
        // abrirCatalogoEnlace delete the file and start an empty one.
        SentenciaSqlite chequeo = _conexion.preparar("PRAGMA quick_check");
        if (!chequeo.paso() || chequeo.texto(0) != "ok") throw ErrorFormato("Catálogo dañado");
    }
    _conexion.ejecutar("PRAGMA journal_mode=WAL");
    _conexion.ejecutar(esquemaCatalogo);
    // Searches touch rows all over a 100,000-article file: keep it in memory
    // instead of re-reading pages through the default 2 MB cache.
    _conexion.ejecutar("PRAGMA cache_size=-65536");
    _conexion.ejecutar("PRAGMA mmap_size=268435456");
}

CatalogoSqlite::~CatalogoSqlite() { cerrar(); }

void CatalogoSqlite::cerrar() {
    // Statements are destroyed first, since SQLite cannot fully close a connection that still has
    // prepared ones.
    _sentencias.clear();
    _conexion.cerrar();
}

// The SQL text is the cache key, so values are bound as parameters; writing them into the text
// would add a statement for each new value. Callers with the same text share one statement, which
// is why they reset it with ReinicioSentencia.
SentenciaSqlite& CatalogoSqlite::sentencia(const std::string& sql) {
    if (!_conexion.abierta()) throw ErrorEstado("Catálogo cerrado");
    auto it = _sentencias.find(sql);
    if (it == _sentencias.end()) it = _sentencias.emplace(sql, _conexion.preparar(sql, true)).first;
    return it->second;
}

// The part before "?" matters only when it is "favoritos". Otherwise the first of codigo,
// presentacionId and q that applies sets the filter and the rest are ignored; with none, the whole
// catalogue is listed by name. "x?q=cafe&pagina=2" uses the default of 20 rows and skips the first
// 40.
Json CatalogoSqlite::buscar(const QString& referencia) {
    const qsizetype marca = referencia.indexOf(u'?');
    const QString rutaPedida = marca < 0 ? referencia : referencia.left(marca);
    const ParametrosConsulta parametros =
        marca < 0 ? ParametrosConsulta{} : leerConsulta(referencia.sliced(marca + 1).toUtf8());
    auto valor = [&](QStringView clave) -> std::optional<QString> {
        std::optional<QString> ultimo;
        for (const auto& [nombre, v] : parametros)
            if (nombre == clave) ultimo = v;
        return ultimo;
    };

    const QString q = textoBusquedaAcotado(valor(u"q").value_or(QString()));
    const QString plegado = normalizarCatalogo(q);
    const std::int64_t pagina = enteroDecimal(valor(u"pagina").value_or(QString())).value_or(0);
    const std::int64_t limite = enteroDecimal(valor(u"limite").value_or(QString())).value_or(20);

    std::string desde = "articulos a";
    std::string donde = "1";
    std::string orden = ordenNombre;
    std::vector<std::string> parametrosDonde;
    std::vector<std::string> parametrosOrden;

    if (rutaPedida == u"favoritos") {
        desde = "articulos a JOIN favoritos f ON f.id=a.id";
        orden = "f.orden";
    } else if (auto codigo = valor(u"codigo")) {
        donde = "a.codigo=?";
        parametrosDonde.push_back(codigo->toLower().toStdString());
    } else if (auto presentacion = valor(u"presentacionId")) {
        donde = "a.id=?";
        parametrosDonde.push_back(presentacion->toStdString());
    } else if (!plegado.isEmpty()) {
        // Codes and SKUs match exactly: lower-cased, not folded.
        const std::string t = q.toLower().toStdString();
        const std::string expresion = expresionBusqueda(plegado);
        // Text such as "--" has no words to look for, so only exact codes and SKUs count.
        if (expresion.empty()) {
            donde = "(a.codigo=? OR a.sku=?)";
            parametrosDonde = {t, t};
        } else {
            donde = "(a.codigo=? OR a.sku=? OR a.rowid IN (SELECT rowid FROM busqueda WHERE busqueda MATCH ?))";
            parametrosDonde = {t, t, expresion};
        }
        orden = std::string("CASE WHEN a.codigo=? OR a.sku=? THEN 0 ELSE 1 END,") + ordenNombre;
        parametrosOrden = {t, t};
    }

    // Only the word search binds three values; the other branches bind none, one or two.
    if (parametrosDonde.size() == 3) {
        // The text search: same answer, sorted by position instead of by row.
        std::optional<Json> rapida = buscarTexto(parametrosDonde[0], parametrosDonde[2], pagina, limite);
        if (rapida) return std::move(*rapida);
    }

    std::int64_t total = 0;
    {
        SentenciaSqlite& cuenta = sentencia("SELECT count(*) AS n FROM " + desde + " WHERE " + donde);
        ReinicioSentencia reinicio(cuenta);
        int i = 1;
        for (const auto& p : parametrosDonde) cuenta.enlazar(i++, p, false);
        if (cuenta.paso()) total = cuenta.entero(0);
    }

    std::int64_t salto = 0;
    // On overflow the offset is pinned to the limit its sign points to: a huge page lies past the
    // last row, and SQLite treats a negative offset as 0.
    if (__builtin_mul_overflow(pagina, limite, &salto))
        salto = (pagina < 0) != (limite < 0) ? std::numeric_limits<std::int64_t>::min()
                                              : std::numeric_limits<std::int64_t>::max();

    Json filas = Json::array();
    {
        SentenciaSqlite& lista = sentencia("SELECT a.datos FROM " + desde + " WHERE " + donde + " ORDER BY " + orden +
                                           " LIMIT ? OFFSET ?");
        ReinicioSentencia reinicio(lista);
        int i = 1;
        // Binding follows the question marks in the text: WHERE, ORDER BY, LIMIT, OFFSET. In a
        // word search these are 1 to 3, 4 and 5, 6, and 7.
        for (const auto& p : parametrosDonde) lista.enlazar(i++, p, false);
        for (const auto& p : parametrosOrden) lista.enlazar(i++, p, false);
        lista.enlazar(i++, limite);
        lista.enlazar(i++, salto);
        while (lista.paso()) filas.push_back(leerJson(lista.texto(0)));
    }

    Json respuesta = Json::object();
    respuesta["total"] = total;
    respuesta["pagina"] = pagina;
    respuesta["filas"] = std::move(filas);
    return respuesta;
}

// Rebuilds the position tables when the catalogue has changed and tells whether they can be used.
// If name order gives rowids 7, 3, 9, _filaPorPosicion is {7, 3, 9} and _posicionPorFila has 1 at
// 7, 2 at 3 and 3 at 9. Its other entries stay 0, which means no article, so positions start at 1.
bool CatalogoSqlite::posicionesAlDia() {
    // Inside the caller's read transaction: the version and the positions
    // belong to the snapshot the search reads.
    std::int64_t ultima = 0;
    {
        SentenciaSqlite& maximo = sentencia("SELECT max(rowid) FROM articulos");
        ReinicioSentencia reinicio(maximo);
        if (maximo.paso() && !maximo.esNulo(0)) ultima = maximo.entero(0);
    }
    std::int64_t version = 0;
    {
        // data_version changes when another connection commits, not for this connection's own
        // commits. Saving favourites here therefore forces no rebuild, and articulos has to be
        // changed through another connection for the positions to follow.
        SentenciaSqlite& datos = sentencia("PRAGMA data_version");
        ReinicioSentencia reinicio(datos);
        if (datos.paso()) version = datos.entero(0);
    }
    // Empty tables while articulos has rows mean that an earlier call found this version unusable;
    // that verdict stands until the version changes.
    if (version == _versionPosiciones) return !_filaPorPosicion.empty() || ultima == 0;
    _versionPosiciones = version;
    _posicionPorFila.clear();
    _filaPorPosicion.clear();
    // Rowids only grow with incremental packages; a file that went very
    // sparse is served by the plain queries.
    if (ultima <= 0 || ultima > (std::int64_t{1} << 25)) return ultima == 0;
    _posicionPorFila.assign(static_cast<std::size_t>(ultima) + 1, 0);
    SentenciaSqlite& orden = sentencia(std::string("SELECT a.rowid FROM articulos a ORDER BY ") + ordenNombre);
    ReinicioSentencia reinicio(orden);
    while (orden.paso()) {
        const std::int64_t fila = orden.entero(0);
        if (fila <= 0 || fila > ultima) {
            _filaPorPosicion.clear();
            _posicionPorFila.clear();
            return false;
        }
        _filaPorPosicion.push_back(fila);
        _posicionPorFila[static_cast<std::size_t>(fila)] = static_cast<std::uint32_t>(_filaPorPosicion.size());
    }
    return true;
}

// Gives the page that the SQL in buscar would give, but compares stored positions instead of
// names. nullopt is not an error: buscar then runs its own queries, as it does for negative or
// overflowing pages.
std::optional<Json> CatalogoSqlite::buscarTexto(const std::string& t, const std::string& expresion,
                                                std::int64_t pagina, std::int64_t limite) {
    std::int64_t salto = 0;
    if (pagina < 0 || limite < 0 || __builtin_mul_overflow(pagina, limite, &salto)) return std::nullopt;
    if (!_conexion.abierta()) throw ErrorEstado("Catálogo cerrado");
    // A plain BEGIN fixes no snapshot; the first read inside it does. From then on positions,
    // matches and rows come from one state of the file, even if another connection commits.
    TransaccionSqlite lectura(_conexion, "BEGIN");
    if (!posicionesAlDia()) return std::nullopt;

    // Exact code or SKU rows first, in name order; they count once.
    std::vector<std::uint32_t> exactas;
    {
        SentenciaSqlite& s = sentencia("SELECT rowid FROM articulos WHERE codigo=?1 OR sku=?1");
        ReinicioSentencia reinicio(s);
        s.enlazar(1, t, false);
        while (s.paso()) {
            const std::int64_t fila = s.entero(0);
            // A row without a position means the tables disagree. Skipping it would make the total
            // wrong, so the whole search goes back to the plain queries.
            if (fila <= 0 || static_cast<std::size_t>(fila) >= _posicionPorFila.size() || !_posicionPorFila[fila])
                return std::nullopt;
            exactas.push_back(_posicionPorFila[static_cast<std::size_t>(fila)]);
        }
    }
    // Sorting puts these in name order and is also what binary_search below relies on.
    std::sort(exactas.begin(), exactas.end());

    std::vector<std::uint32_t> coincidencias;
    {
        SentenciaSqlite& s = sentencia("SELECT rowid FROM busqueda WHERE busqueda MATCH ?");
        ReinicioSentencia reinicio(s);
        s.enlazar(1, expresion, false);
        while (s.paso()) {
            const std::int64_t fila = s.entero(0);
            if (fila <= 0 || static_cast<std::size_t>(fila) >= _posicionPorFila.size() || !_posicionPorFila[fila])
                return std::nullopt;
            const std::uint32_t posicion = _posicionPorFila[static_cast<std::size_t>(fila)];
            if (!exactas.empty() && std::binary_search(exactas.begin(), exactas.end(), posicion)) continue;
            coincidencias.push_back(posicion);
        }
    }

    const std::int64_t total = static_cast<std::int64_t>(exactas.size() + coincidencias.size());
    // Only the rows up to the end of the page need their order.
    const std::int64_t hasta = std::min<std::int64_t>(total, salto > total - limite ? total : salto + limite);
    // With 2 exact rows, 50 other matches, page 1 and limit 20, total is 52, salto 20 and hasta
    // 40, so 38 of the other matches need sorting. On page 2 salto is 40, more than 52 - 20, so
    // hasta is 52. Testing it that way avoids an overflow in salto + limite.
    const auto necesarias = static_cast<std::size_t>(
        std::clamp<std::int64_t>(hasta - static_cast<std::int64_t>(exactas.size()), 0,
                                 static_cast<std::int64_t>(coincidencias.size())));
    // nth_element gathers the lowest positions at the front without sorting the rest, which keeps
    // early pages cheap when a short prefix matches thousands of rows.
    if (necesarias < coincidencias.size())
        std::nth_element(coincidencias.begin(), coincidencias.begin() + static_cast<std::ptrdiff_t>(necesarias),
                         coincidencias.end());
    std::sort(coincidencias.begin(), coincidencias.begin() + static_cast<std::ptrdiff_t>(necesarias));

    Json filas = Json::array();
    SentenciaSqlite& datos = sentencia("SELECT datos FROM articulos WHERE rowid=?");
    // i counts through exactas and then coincidencias as one list. A page past the end returns no
    // rows but still the full total.
    for (std::int64_t i = salto; i < hasta; ++i) {
        const std::size_t e = exactas.size();
        const std::uint32_t posicion =
            static_cast<std::size_t>(i) < e ? exactas[static_cast<std::size_t>(i)] : coincidencias[static_cast<std::size_t>(i) - e];
        ReinicioSentencia reinicio(datos);
        datos.enlazar(1, _filaPorPosicion[posicion - 1]);
        if (!datos.paso()) return std::nullopt;
        filas.push_back(leerJson(datos.texto(0)));
    }

    Json respuesta = Json::object();
    respuesta["total"] = total;
    respuesta["pagina"] = pagina;
    respuesta["filas"] = std::move(filas);
    return respuesta;
}

// 0 stands both for a catalogue never filled and for one that holds another channel, since estado
// has at most one row.
std::int64_t CatalogoSqlite::revision(std::string_view canal) {
    SentenciaSqlite& s = sentencia("SELECT revision FROM estado WHERE canal=?");
    ReinicioSentencia reinicio(s);
    s.enlazar(1, canal, false);
    if (!s.paso() || s.esNulo(0)) return 0;
    return s.entero(0);
}

Json CatalogoSqlite::modificadores(std::string_view productoId) {
    SentenciaSqlite& s = sentencia("SELECT datos FROM grupos WHERE producto=?");
    ReinicioSentencia reinicio(s);
    s.enlazar(1, productoId, false);
    if (!s.paso()) return Json::array();
    return leerJson(s.texto(0));
}

// Replaces the whole list. The index in ids becomes orden, which buscar sorts by. id is the
// primary key, so an id may appear only once.
void CatalogoSqlite::favoritos(const std::vector<std::string>& ids) {
    if (!_conexion.abierta()) throw ErrorEstado("Catálogo cerrado");
    TransaccionSqlite transaccion(_conexion);
    _conexion.ejecutar("DELETE FROM favoritos");
    SentenciaSqlite& insertar = sentencia("INSERT INTO favoritos VALUES(?,?)");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ReinicioSentencia reinicio(insertar);
        insertar.enlazar(1, ids[i], false).enlazar(2, static_cast<std::int64_t>(i));
        insertar.ejecutar();
    }
    // Tells the planner the list is small, so counting favourites walks the
    // list instead of every article.
    _conexion.ejecutar("ANALYZE favoritos");
    transaccion.confirmar();
}

void CatalogoSqlite::favoritos(const Json& ids) {
    if (!ids.is_array()) throw ErrorTipo("Lista de favoritos inválida");
    // The list is converted in full before the database is touched, so an invalid element leaves
    // the stored favourites as they were.
    std::vector<std::string> lista;
    lista.reserve(ids.size());
    for (const Json& id : ids) {
        // The column is text: a numeric id is stored by its text form.
        if (id.is_string())
            lista.push_back(id.get<std::string>());
        else if (id.is_number())
            lista.push_back(textoNumero(id));
        else
            throw ErrorTipo("Favorito inválido");
    }
    favoritos(lista);
}

// A change in empresa, punto or equipo leads to another file. Hashing also keeps characters unfit
// for a file name out of the path.
std::filesystem::path rutaCatalogo(const std::filesystem::path& carpeta, const Json& estado) {
    auto texto = [&](const char* clave) {
        auto it = estado.find(clave);
        return it == estado.end() ? textoValor(Json()) : textoValor(*it);
    };
    const std::string enlace = texto("empresa") + "/" + texto("punto") + "/" + texto("equipo");
    return carpeta / (sha256Hex(enlace) + ".sqlite");
}

std::unique_ptr<CatalogoSqlite> abrirCatalogoEnlace(const std::filesystem::path& carpeta, const Json& estado) {
    namespace fs = std::filesystem;
    fs::create_directories(carpeta);
    const fs::path ruta = rutaCatalogo(carpeta, estado);
    const std::string prefijo = ruta.string();

    // Only the current link's file is kept; its companions share the prefix.
    for (const auto& entrada : fs::directory_iterator(carpeta)) {
        std::error_code ec;
        if (entrada.is_directory(ec)) continue;
        // Files that do not start with the current name are deleted, so the folder must hold
        // nothing else of value. The "-wal" and "-shm" files pass because they only add to the end
        // of that name.
        if (entrada.path().string().rfind(prefijo, 0) == 0) continue;
        fs::remove(entrada.path(), ec);
    }

    try {
        return std::make_unique<CatalogoSqlite>(ruta);
    } catch (...) {
        // The companions go too: left behind, they would sit beside a new database they do not
        // belong to.
        for (const char* sufijo : {"", "-wal", "-shm"}) {
            std::error_code ec;
            fs::remove(fs::path(prefijo + sufijo), ec);
        }
    }
    // This second try is outside the try block, so its failure reaches the caller. When it
    // succeeds the catalogue is empty and revision gives 0.
    return std::make_unique<CatalogoSqlite>(ruta);
}

// A subfolder of its own keeps the app's other data out of reach of the clean-up in
// abrirCatalogoEnlace.
std::filesystem::path carpetaCatalogos() {
    const QString datos = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return std::filesystem::path(datos.toStdString()) / "catalogos-pos";
}

}  // namespace quindora
