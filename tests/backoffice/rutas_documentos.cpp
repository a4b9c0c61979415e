// Documentos del turno: búsqueda, ventas del turno, muestras en PDF y los
// datos de demostración. Se registran junto a las rutas de la jornada.
#include "rutas_jornada.h"
#include "rutas_libro.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace quindora::prueba {
namespace {

// The demo's seeded history belongs to a shift closed before the demo began;
// books saved by older runs name it with the old marker.
constexpr const char* turnoAnterior = "t-demo-anterior";
// turnoDe swaps this marker for turnoAnterior on reading; the stored document keeps the text it
// was saved with.
constexpr const char* turnoDeDemoAntiguo = "@turno-demo";

// Reads an unsigned decimal query parameter; a missing, empty, signed or otherwise non-digit value
// gives the default, so "-1" and "abc" both fall back.
long long entero(const std::optional<std::string>& t, long long defecto) {
    // Nine digits at most keeps std::stoll from throwing out_of_range, and also keeps the page
    // arithmetic in pagina far from overflow.
    if (!t || t->empty() || t->size() > 9) return defecto;
    for (char c : *t)
        if (c < '0' || c > '9') return defecto;
    return std::stoll(*t);
}

// Accepts a JSON number or a numeric string, so "1.5" gives 1.5; text that std::stod rejects, and
// other JSON types, count as 0.
double cantidad(const Json& j) {
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) try {
            return std::stod(j.get<std::string>());
        } catch (const std::exception&) {
        }
    return 0;
}

// Builds the short row used by both listings. id, tipo and numero are read without a fallback, so
// a stored document must carry them; operador and estadoFactura appear in the row just when the
// document has them.
Json fila(const Json& d) {
    Json f = {{"id", d["id"]}, {"tipo", d["tipo"]}, {"numero", d["numero"]}, {"total", d.value("total", Json(0))}};
    if (d.contains("operador") && d["operador"].is_string()) f["operador"] = d["operador"];
    if (d.contains("estadoFactura")) f["estadoFactura"] = d["estadoFactura"];
    return f;
}

std::string minusculas(std::string t) {
    // The unsigned char parameter matters: UTF-8 bytes above 127 would be negative where char is
    // signed, and std::tolower is undefined for those.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return t;
}

// Case-insensitive substring match on the seller's name, then on the product of each line. The
// number is not searched here; the documents route handles it through its own parameter.
bool contiene(const Json& d, const std::string& q) {
    const std::string b = minusculas(q);
    const auto en = [&](const Json& v) { return v.is_string() && minusculas(v.get<std::string>()).find(b) != std::string::npos; };
    if (en(d.value("operador", Json()))) return true;
    if (d.contains("lineas") && d["lineas"].is_array())
        for (const auto& l : d["lineas"])
            if (en(l.value("producto", Json()))) return true;
    return false;
}

// Cuts one page out of rows already filtered and sorted by the caller. Pages count from 0 and
// "total" is the size of the full list: with 45 rows, pagina=2 and limite=20 return rows 40 to 44
// and total 45. A page past the end returns an empty "filas".
Respuesta pagina(const std::vector<Json>& filas, const Peticion& p) {
    const long long pag = entero(p.parametro("pagina"), 0);
    // A limit of 0 becomes 1 and 500 becomes 100, while an unreadable one becomes 20.
    const long long limite = std::clamp(entero(p.parametro("limite"), 20), 1LL, 100LL);
    Json r = {{"filas", Json::array()}, {"total", filas.size()}};
    for (long long i = pag * limite; i < (pag + 1) * limite && i < (long long)filas.size(); ++i)
        r["filas"].push_back(filas[std::size_t(i)]);
    return Respuesta::json(200, r);
}

}  // namespace

// Standard padded base64: three bytes become four characters, so "Man" gives "TWFu", "Ma" gives
// "TWE=" and "M" gives "TQ==".
std::string JornadaPrueba::base64(const std::string& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    std::size_t i = 0;
    // Written as i + 2 < size, not i < size - 2, because the unsigned subtraction would wrap
    // around for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts stop bytes of 128 or more from being sign-extended, which would set the bits
        // that belong to their neighbours.
        const unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        r += abc[n >> 18 & 63];
        r += abc[n >> 12 & 63];
        r += abc[n >> 6 & 63];
        r += abc[n & 63];
    }
    // One byte left: its 8 bits fill two characters, the second padded with four zero bits, and
    // "==" completes the group of four.
    if (i + 1 == bytes.size()) {
        const unsigned n = (unsigned char)bytes[i] << 16;
        r += abc[n >> 18 & 63];
        r += abc[n >> 12 & 63];
        r += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes left: 16 bits fill three characters, the last padded with two zero bits, and
        // one "=" completes the group.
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
    // Parentheses and backslashes delimit or escape a PDF string, so they are dropped instead of
    // escaped. Bytes outside printable ASCII go too, which means an accented letter disappears
    // from the title.
    std::string t;
    for (char c : titulo)
        if ((unsigned char)c >= 32 && (unsigned char)c < 127 && c != '(' && c != ')' && c != '\\') t += c;
    // PDF coordinates start at the bottom left. The black bar begins at x=72 and is 451 wide,
    // leaving the same margin of 72 on the right of a 595-point page; it spans y=700 to 740, just
    // below the title at 760.
    const std::string contenido = "0 0 0 rg 72 700 451 40 re f\nBT /F1 24 Tf 72 760 Td (" + t + ") Tj ET\n";
    // The position in this list fixes the object number: index 0 is object 1, and so on.
    // References such as "4 0 R" depend on that, so inserting or reordering entries means
    // renumbering them. /Length must equal the size of contenido exactly.
    const std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(contenido.size()) + " >>\nstream\n" + contenido + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> posiciones;
    for (std::size_t i = 0; i < objetos.size(); ++i) {
        // The offset is taken before the object is appended, because the xref table must point at
        // the first byte of "N 0 obj".
        posiciones.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objetos[i] + "\nendobj\n";
    }
    // Also taken before its section is written: startxref has to give the offset of the word
    // "xref".
    const std::size_t xref = pdf.size();
    // The count includes entry 0, the head of the free list, hence one more than the number of
    // objects; /Size in the trailer uses the same figure.
    pdf += "xref\n0 " + std::to_string(objetos.size() + 1) + "\n0000000000 65535 f \n";
    for (auto pos : posiciones) {
        char linea[24];
        // A classic xref entry takes exactly 20 bytes: ten digits, a space, five digits, a space,
        // "n", a space and the newline. The buffer of 24 leaves room for the terminating null.
        std::snprintf(linea, sizeof linea, "%010zu 00000 n \n", pos);
        pdf += linea;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objetos.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Inserts or replaces a document by id and saves the books. It takes _mutex itself, so callers
// must have released it, as registrarVenta and cargarDemo do.
void JornadaPrueba::agregarDocumento(Json documento) {
    std::lock_guard bloqueo(_mutex);
    // Copied out before the document is moved into the map, since the id is needed as the key.
    const auto id = documento["id"].get<std::string>();
    // Replacing a known id keeps its original place in the order; adding it to _ordenDocumentos
    // twice would list and total the document twice.
    if (!_documentos.count(id)) _ordenDocumentos.push_back(id);
    _documentos[id] = std::move(documento);
    guardar();
}

// Sets the file that guardar writes and merges what it already holds into memory. Loaded
// documents, openings and refunds replace those with the same key; movements have no key and are
// appended, so loading the same file twice would count them twice.
void JornadaPrueba::guardarEn(std::filesystem::path archivo) {
    std::lock_guard bloqueo(_mutex);
    _archivo = std::move(archivo);
    if (!std::filesystem::exists(*_archivo)) return;
    std::ifstream entrada(*_archivo);
    // With exceptions turned off, malformed text yields a discarded value, which fails the
    // is_object test below; the books in memory then stay as they are.
    const Json libros = Json::parse(entrada, nullptr, false);
    if (!libros.is_object()) return;
    for (const auto& d : libros.value("documentos", Json::array())) {
        // Entries without a string id are skipped, because the id is the map key and the entry in
        // the order list.
        if (!d.is_object() || !d.value("id", Json()).is_string()) continue;
        const auto id = d["id"].get<std::string>();
        if (!_documentos.count(id)) _ordenDocumentos.push_back(id);
        _documentos[id] = d;
    }
    for (const auto& m : libros.value("movimientos", Json::array()))
        if (m.is_object() && m.value("importe", Json()).is_number_integer()) _movimientos.push_back(m);
    for (const auto& t : libros.value("cerrados", Json::array()))
        if (t.is_string()) _cerrados.insert(t.get<std::string>());
    // Kept in a named variable because items() refers to the object it iterates; called on the
    // temporary that value() returns, it could outlive it.
    const Json aperturas = libros.value("aperturas", Json::object());
    for (const auto& [turno, fondo] : aperturas.items())
        if (fondo.is_number_integer()) _aperturas[turno] = fondo.get<long long>();
    const Json devoluciones = libros.value("devoluciones", Json::object());
    for (const auto& [solicitud, documento] : devoluciones.items())
        if (documento.is_string()) _documentoDeDevolucion[solicitud] = documento.get<std::string>();
    // The counter is replaced just when the file has an integer, so it otherwise keeps its current
    // value.
    if (libros.value("numero", Json()).is_number_integer()) _numero = libros["numero"].get<long long>();
}

// Writes the complete books, not a delta, and does nothing until guardarEn has set a file. It
// takes no lock: the caller must hold _mutex, as agregarDocumento does.
void JornadaPrueba::guardar() const {
    if (!_archivo) return;
    Json documentos = Json::array();
    // at() throws for an unknown id, so each id in _ordenDocumentos must have its entry in
    // _documentos. Saving in this order is what restores the order on loading.
    for (const auto& id : _ordenDocumentos) documentos.push_back(_documentos.at(id));
    const Json libros = {{"documentos", documentos},
                         {"movimientos", _movimientos},
                         {"cerrados", Json(std::vector<std::string>(_cerrados.begin(), _cerrados.end()))},
                         {"aperturas", _aperturas},
                         {"devoluciones", _documentoDeDevolucion},
                         {"numero", _numero}};
    // The books go to a sibling file first and then replace the real one, so an interrupted write
    // does not leave a half-written file under the final name.
    const auto temporal = _archivo->string() + ".tmp";
    {
        // The enclosing block destroys the stream, and so flushes and closes it, before the
        // rename. An error seen after writing returns early and leaves the previous file in place.
        std::ofstream salida(temporal, std::ios::trunc);
        salida << libros.dump();
        if (!salida) return;
    }
    // The error_code overload keeps a failed rename from throwing; memory stays ahead of the file
    // until a later save succeeds.
    std::error_code ignorado;
    std::filesystem::rename(temporal, *_archivo, ignorado);
}

// Takes the highest sale number instead of the latest document's, since loading or replacing
// documents does not guarantee numeric order. Refunds are numbered apart and ignored: the demo
// data gives 1532, whatever number its refund has. Without sales the result is 0.
long long JornadaPrueba::ultimoNumeroVenta() const {
    std::lock_guard bloqueo(_mutex);
    long long mayor = 0;
    for (const auto& [id, d] : _documentos)
        if (d.value("tipo", Json()) == "venta" && d.value("numero", Json()).is_number_integer())
            mayor = std::max(mayor, d["numero"].get<long long>());
    return mayor;
}

// Returns a copy passed through vista, so a document of a closed shift comes back with a null
// turnoAbierto.
std::optional<Json> JornadaPrueba::documento(const std::string& id) const {
    std::lock_guard bloqueo(_mutex);
    const auto it = _documentos.find(id);
    if (it == _documentos.end()) return std::nullopt;
    return vista(it->second);
}

// Expects text that is already base64: the sample route returns it unchanged in place of the
// generated PDF.
void JornadaPrueba::fijarPdfMuestra(std::string base64) {
    std::lock_guard bloqueo(_mutex);
    _pdfMuestra = std::move(base64);
}

// Gives the shift a document was made in, whether or not that shift is still open; an absent or
// non-string value gives an empty string.
std::string JornadaPrueba::turnoDe(const Json& d) const {
    const Json t = d.value("turnoAbierto", Json());
    if (t == turnoDeDemoAntiguo) return turnoAnterior;
    return t.is_string() ? t.get<std::string>() : std::string();
}

// Changes its own copy, so the stored document keeps its shift and resumenDeLibros can still total
// a closed one. It reads _cerrados, so the caller must hold _mutex.
Json JornadaPrueba::vista(Json d) const {
    // A document belongs to its shift only while that shift is open.
    const std::string t = turnoDe(d);
    d["turnoAbierto"] = t.empty() || _cerrados.count(t) ? Json() : Json(t);
    return d;
}

// Lowers what remains refundable on the stored sale. It expects the refund's request body, with
// lineaOrigen and formaPagoId, which the document from documentoDevolucion does not carry. That
// document must be built first, because it reads the quantities as they were before this refund.
// Neither locking nor saving happens here.
void JornadaPrueba::descontarDevolucion(const Json& devolucion) {
    const auto it = _documentos.find(devolucion.value("ventaId", std::string()));
    if (it == _documentos.end() || !it->second.contains("lineas")) return;
    // What a medium refunded can no longer be refunded through it.
    if (it->second.contains("reembolsable") && devolucion.contains("pagos") && devolucion["pagos"].is_array())
        for (const auto& pago : devolucion["pagos"])
            for (auto& medio : it->second["reembolsable"])
                if (pago.is_object() && medio.value("id", Json()) == pago.value("formaPagoId", Json()))
                    medio["disponible"] = std::max(0LL, (long long)std::llround(numeroDe(medio.value("disponible", Json(0)))) -
                                                            (long long)std::llround(numeroDe(pago.value("importe", Json(0)))));
    // Each returned line names the sale line it comes from, so two lines of the same product are
    // told apart by number.
    for (const auto& devuelta : devolucion["lineas"])
        for (auto& l : it->second["lineas"])
            if (l.value("linea", Json()) == devuelta.value("lineaOrigen", Json())) {
                // Selling 3 and returning 1 leaves 2; a return larger than the remainder stops at
                // 0.
                const double resto = std::max(0.0, cantidad(l.value("disponible", Json(0))) -
                                                       cantidad(devuelta.value("cantidad", Json(0))));
                // Whole remainders are stored as integers, so the JSON shows 2 and not 2.0, while
                // 1.5 stays a decimal.
                l["disponible"] = resto == double((long long)resto) ? Json((long long)resto) : Json(resto);
            }
}

namespace {

// Formats pesos with dots between thousands: 1234567 gives "$ 1.234.567" and -1800 gives "-$
// 1.800".
std::string pesos(long long n) {
    std::string cifras = std::to_string(n < 0 ? -n : n);
    // Working from the right keeps the positions still to come valid after each insertion, and
    // stopping at i > 0 avoids a leading dot, as in ".500".
    for (int i = int(cifras.size()) - 3; i > 0; i -= 3) cifras.insert(std::size_t(i), ".");
    return (n < 0 ? "-$ " : "$ ") + cifras;
}

// Strings are returned raw because dump() would wrap them in quotes; null becomes empty text, and
// numbers take their JSON form.
std::string textoDe(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return v.dump();
}

long long redondo(const Json& v) { return std::llround(numeroDe(v)); }

// Importe de x millonésimas al precio P (diez milésimas de peso), redondeado a pesos.
long long importeMillonesimas(long long p, long long x) {
    // The divisor is 10^4 for the price times 10^6 for the quantity, and adding half of it rounds
    // halves up. One unit at 1800 pesos is 18000000 × 1000000, which gives 1800. The 128-bit
    // product avoids overflow before the division.
    return static_cast<long long>((__int128(p) * x + 5000000000) / 10000000000);
}

}  // namespace

// Connects the sources for names, media, opening funds and account payments. Until it is called,
// registrarVenta works with empty books.
void JornadaPrueba::llevarLibros(LibrosJornada libros) {
    std::lock_guard bloqueo(_mutex);
    _libros = std::move(libros);
}

Json JornadaPrueba::consultasDe(const std::string& turno) const {
    // The callbacks are copied under the lock and run after it is released, so one that needs a
    // lock of its own, or calls back into this object, cannot deadlock on _mutex.
    std::function<Json(const std::string&)> incidencias, abonos;
    {
        std::lock_guard bloqueo(_mutex);
        if (_libros) {
            incidencias = _libros->incidencias;
            abonos = _libros->abonos;
        }
    }
    // A callback that is not set yields an empty array, so both keys are present in the result.
    return {{"incidencias", incidencias ? incidencias(turno) : Json::array()},
            {"abonos", abonos ? abonos(turno) : Json::array()}};
}

// Turns the request body of a sale into the stored document: describes and prices each line, names
// the media and adds the invoice if there is a recipient. The id and number come from venta, which
// is already registered.
Json JornadaPrueba::registrarVenta(const Json& cuerpo, const Json& venta, const std::string& vendedorId) {
    // A local copy lets the seller callback run without the lock, which must also be free by the
    // time agregarDocumento takes it.
    LibrosJornada libros;
    {
        std::lock_guard bloqueo(_mutex);
        if (_libros) libros = *_libros;
    }
    const Json vendedor = libros.vendedor ? libros.vendedor(vendedorId) : Json::object();
    const Json descuento = cuerpo.value("descuento", Json());
    // Rounded to a whole percentage; a missing discount, or one that is not an object, means 0.
    const long long porcentaje = descuento.is_object() ? redondo(descuento.value("porcentaje", Json(0))) : 0;
    Json lineas = Json::array();
    long long total = 0;
    for (const auto& l : cuerpo.value("lineas", Json::array())) {
        if (!l.is_object()) continue;
        const auto d = describirLineaDemo(l);
        // A line that cannot be described still enters the document, under its presentation id and
        // with no options or surcharge.
        LineaDescrita linea = d ? *d : LineaDescrita{textoDe(l.value("presentacionId", Json())), "", {}, 0};
        std::string presentacion = linea.presentacion;
        // Options follow the presentation after " · ", as in "Grande · A · B"; if there is no
        // presentation, the first option starts the text without a separator.
        for (const auto& o : linea.opciones) presentacion += (presentacion.empty() ? "" : " · ") + o;
        const Json precioUnitario = l.value("precioUnitario", Json(0));
        const Json cantidad = l.value("cantidad", Json(0));
        const long long importe = importeLinea(precioUnitario, linea.recargo, porcentaje, cantidad);
        // The unit price a return reads back: discounted, with its options, in ten-thousandths.
        const long long unitario = importeLinea(precioUnitario, linea.recargo, porcentaje, Json(10000));
        // The total adds the already rounded line amounts, so it matches the sum of the lines
        // shown.
        total += importe;
        // Lines number from 1 without gaps, even when a malformed one was skipped. "disponible"
        // starts at the full quantity and descontarDevolucion lowers it. The unit price is an
        // integer if it has no fraction: 12000000 ten-thousandths give 1200, and 12005000 give
        // 1200.5.
        lineas.push_back({{"linea", lineas.size() + 1},
                          {"producto", linea.producto},
                          {"presentacion", presentacion.empty() ? Json() : Json(presentacion)},
                          {"presentacionId", l.value("presentacionId", Json())},
                          {"cantidad", cantidad},
                          {"disponible", cantidad},
                          {"precio", unitario % 10000 == 0 ? Json(unitario / 10000) : Json(double(unitario) / 10000)},
                          {"importe", importe}});
    }
    Json pagos = Json::array();
    Json reembolsable = Json::array();
    for (const auto& pago : cuerpo.value("pagos", Json::array())) {
        if (!pago.is_object()) continue;
        // The id stands in as the name unless the books know the medium.
        Json medio = pago.value("formaPagoId", Json());
        for (const auto& m : libros.medios)
            if (m.value("id", Json()) == pago.value("formaPagoId", Json())) medio = m.value("nombre", Json());
        pagos.push_back({{"medio", medio}, {"importe", pago.value("importe", Json(0))},
                         {"recibido", pago.value("recibido", Json())}});
        // pagos keeps just the medium's name, so its id is stored here: descontarDevolucion
        // matches refunds against it.
        reembolsable.push_back({{"id", pago.value("formaPagoId", Json())}, {"medio", medio},
                                {"disponible", pago.value("importe", Json(0))}});
    }
    Json documento = {{"id", venta.value("id", Json())},
                      {"tipo", "venta"},
                      {"numero", venta.value("numero", Json())},
                      {"fecha", ahoraIso()},
                      {"punto", vendedor.value("punto", Json())},
                      {"operador", vendedor.value("nombre", Json())},
                      {"lineas", lineas},
                      {"total", total},
                      {"pagos", pagos},
                      {"factura", nullptr}};
    const Json receptor = cuerpo.value("receptorFactura", Json());
    if (receptor.is_object()) {
        // Prices carry VAT (19 %): the net is the total without it.
        const long long neto = std::llround(double(total) / 1.19);
        documento["factura"] = {{"receptor", receptor}, {"neto", neto}, {"iva", total - neto}, {"exento", 0}};
        documento["estadoFactura"] = "pendiente_emision";
    }
    documento["turnoAbierto"] = cuerpo.value("turnoId", Json());
    documento["boletaMuestra"] = true;
    documento["notaMuestra"] = false;
    documento["reembolsable"] = reembolsable;
    // agregarDocumento needs a string id as its key; without one the document is returned but not
    // stored.
    if (documento["id"].is_string()) agregarDocumento(documento);
    return documento;
}

// Builds the refund's document without storing it or touching the sale. It reads _documentos
// unlocked, so the caller must hold _mutex, and it must run before descontarDevolucion, whose
// changes would shift the starting quantity. An unknown sale leaves the fields copied from it at
// their defaults.
Json JornadaPrueba::documentoDevolucion(const Json& cuerpo, const std::string& id, long long numero,
                                        const std::string& vendedorId) const {
    const auto it = _documentos.find(cuerpo.value("ventaId", std::string()));
    const Json venta = it == _documentos.end() ? Json::object() : it->second;
    Json lineas = Json::array();
    for (const auto& devuelta : cuerpo["lineas"]) {
        if (!devuelta.is_object()) continue;
        Json origen = Json::object();
        for (const auto& l : venta.value("lineas", Json::array()))
            if (l.value("linea", Json()) == devuelta.value("lineaOrigen", Json())) origen = l;
        // The same fixed-point refund the register computed: cumulative
        // quantities at the document's unit price.
        const long long precio = std::llround(numeroDe(origen.value("precio", Json(0))) * 10000);
        // Quantity already returned, in millionths: 3 sold with 2 available means 1000000.
        const long long antes = std::llround(
            (numeroDe(origen.value("cantidad", Json(0))) - numeroDe(origen.value("disponible", Json(0)))) * 1e6);
        const long long ahora = std::llround(numeroDe(devuelta.value("cantidad", Json(0))) * 1e6);
        // The amount is the difference between two cumulative roundings, so partial refunds add up
        // to the refund of the whole. At 1000.5 pesos, the first unit returns 1001 and the second
        // 2001 - 1001 = 1000; rounding each alone would return 2002.
        lineas.push_back({{"linea", lineas.size() + 1},
                          {"producto", origen.value("producto", devuelta.value("presentacionId", Json()))},
                          {"presentacion", origen.value("presentacion", Json())},
                          {"presentacionId", devuelta.value("presentacionId", Json())},
                          {"cantidad", devuelta.value("cantidad", Json(0))},
                          {"disponible", 0},
                          {"precio", origen.value("precio", Json(0))},
                          {"importe", importeMillonesimas(precio, antes + ahora) - importeMillonesimas(precio, antes)}});
    }
    Json pagos = Json::array();
    long long total = 0;
    for (const auto& pago : cuerpo.value("pagos", Json::array())) {
        if (!pago.is_object()) continue;
        // The name is settled in steps, each overriding the one before: the id, the name kept on
        // the original sale, and the name in the current books.
        Json medio = pago.value("formaPagoId", Json());
        for (const auto& m : venta.value("reembolsable", Json::array()))
            if (m.value("id", Json()) == pago.value("formaPagoId", Json())) medio = m.value("medio", Json());
        if (_libros)
            for (const auto& m : _libros->medios)
                if (m.value("id", Json()) == pago.value("formaPagoId", Json())) medio = m.value("nombre", Json());
        // A refund's total comes from the money paid back, not from adding its lines.
        total += redondo(pago.value("importe", Json(0)));
        pagos.push_back({{"medio", medio}, {"importe", pago.value("importe", Json(0))}});
    }
    // The seller who made the original sale is the fallback; the one making this refund takes
    // precedence when the books can name them.
    Json operador = venta.value("operador", Json());
    if (_libros && _libros->vendedor) {
        const Json v = _libros->vendedor(vendedorId);
        if (v.contains("nombre")) operador = v["nombre"];
    }
    // turnoAbierto is the shift in the refund request, not the sale's, so the money leaves the
    // shift that paid it out.
    return {{"id", id},
            {"tipo", "devolucion"},
            {"numero", numero},
            {"ventaId", cuerpo.value("ventaId", Json())},
            {"fecha", ahoraIso()},
            {"punto", venta.value("punto", Json())},
            {"operador", operador},
            {"lineas", lineas},
            {"total", total},
            {"pagos", pagos},
            {"factura", nullptr},
            {"motivo", cuerpo.value("motivo", Json())},
            {"turnoAbierto", cuerpo.value("turnoId", Json())},
            {"boletaMuestra", false},
            {"notaMuestra", true},
            {"reembolsable", Json::array()}};
}

// Computes the shift's cash and terminal totals from documents, account payments and drawer
// movements. _libros is dereferenced without a test, so llevarLibros must have been called, and
// the caller must hold _mutex, which the shared maps and guardar rely on.
Json JornadaPrueba::resumenDeLibros(const std::string& turno, Json incidencias, const Json& abonos) {
    // The opening fund is asked for until the callback supplies one, then kept and saved, so later
    // summaries of that shift start from the same amount.
    if (!_aperturas.count(turno))
        if (const auto fondo = _libros->apertura ? _libros->apertura(turno) : std::nullopt) {
            _aperturas[turno] = *fondo;
            guardar();
        }
    // count comes first because operator[] would insert a 0, and the next call would take that for
    // a known opening fund.
    const long long apertura = _aperturas.count(turno) ? _aperturas[turno] : 0;
    // Looked up by name because that is what stored payments carry. A name the books do not know
    // gives an empty object, so its payments get a row but enter neither cash nor terminal.
    auto datosMedio = [&](const Json& nombre) {
        for (const auto& m : _libros->medios)
            if (m.value("nombre", Json()) == nombre) return m;
        return Json::object();
    };
    // One row per seller and medium, in the order they first appear.
    Json detalle = Json::array();
    // The returned reference points into detalle and holds until another row is appended, so
    // finish with it before calling fila again.
    auto fila = [&](const Json& operador, const Json& medio) -> Json& {
        for (auto& f : detalle)
            if (f["operador"] == operador && f["medio"] == medio) return f;
        detalle.push_back({{"operador", operador}, {"medio", medio}, {"ventas", 0}, {"devoluciones", 0},
                           {"propinas", 0}, {"maquina", datosMedio(medio).value("maquina", false)}});
        return detalle.back();
    };
    long long efectivo = 0, terminal = 0;
    for (const auto& id : _ordenDocumentos) {
        const Json& d = _documentos.at(id);
        // Uses turnoDe and not vista, which would hide the shift once it is closed and empty its
        // summary.
        if (turnoDe(d) != turno) continue;
        const bool venta = d.value("tipo", Json()) == "venta";
        for (const auto& pago : d.value("pagos", Json::array())) {
            const long long importe = redondo(pago.value("importe", Json(0)));
            Json& f = fila(d.value("operador", Json()), pago.value("medio", Json()));
            f[venta ? "ventas" : "devoluciones"] = f[venta ? "ventas" : "devoluciones"].get<long long>() + importe;
            const Json medio = datosMedio(pago.value("medio", Json()));
            // Refunds subtract from the same medium: a cash sale of 5400 and a cash refund of 1800
            // leave 3600.
            if (medio.value("efectivo", false)) efectivo += venta ? importe : -importe;
            if (medio.value("maquina", false)) terminal += venta ? importe : -importe;
        }
    }
    // Payments on account of the restaurant: consumption is sold, the tip is
    // its own column; both went into the drawer or through the terminal.
    for (const auto& a : abonos) {
        Json medio = a.value("formaPagoId", Json());
        for (const auto& m : _libros->medios)
            if (m.value("id", Json()) == a.value("formaPagoId", Json())) medio = m.value("nombre", Json());
        const Json vendedor = _libros->vendedor ? _libros->vendedor(a.value("operador", std::string())) : Json::object();
        Json& f = fila(vendedor.value("nombre", Json()), medio);
        // With consumption of 10000 and a tip of 1000, the sales column gains 10000 and the tips
        // column 1000, while the drawer or the terminal gains 11000.
        const long long consumo = redondo(a.value("consumo", Json(0))), propina = redondo(a.value("propina", Json(0)));
        f["ventas"] = f["ventas"].get<long long>() + consumo;
        f["propinas"] = f["propinas"].get<long long>() + propina;
        const Json datos = datosMedio(medio);
        if (datos.value("efectivo", false)) efectivo += consumo + propina;
        if (datos.value("maquina", false)) terminal += consumo + propina;
    }
    Json movimientos = Json::array();
    for (const auto& m : _movimientos) {
        if (m.value("turnoId", Json()) != Json(turno)) continue;
        const long long importe = m["importe"].get<long long>();
        // Movement types other than "ingreso" take money out of the drawer.
        efectivo += m["tipo"] == "ingreso" ? importe : -importe;
        movimientos.push_back({{"tipo", m["tipo"]}, {"importe", importe}, {"motivo", m["motivo"]}});
    }
    // "esperado" is what the drawer should hold: an opening of 20000, net cash of 3600 and a
    // withdrawal of 5000 give 18600. Terminal payments are reported apart and do not enter it.
    return {{"apertura", apertura},
            {"esperado", apertura + efectivo},
            {"terminal", terminal},
            {"detalle", detalle},
            {"movimientos", movimientos},
            {"incidencias", std::move(incidencias)}};
}

// Renders a stored sale as plain receipt text, with lines such as "1 × Café · Grande   $ 2.500".
std::string JornadaPrueba::textoBoleta(const Json& d) {
    std::string t = textoDe(d.value("punto", Json())) + "\n";
    t += "Boleta V-" + textoDe(d.value("numero", Json())) + "\n" + textoDe(d.value("fecha", Json())) + "\n";
    t += textoDe(d.value("operador", Json())) + "\n";
    for (const auto& l : d.value("lineas", Json::array())) {
        t += textoDe(l.value("cantidad", Json())) + " × " + textoDe(l.value("producto", Json()));
        if (l.value("presentacion", Json()).is_string()) t += " · " + l["presentacion"].get<std::string>();
        t += "   " + pesos(redondo(l.value("importe", Json(0)))) + "\n";
    }
    t += "Total  " + pesos(redondo(d.value("total", Json(0)))) + "\n";
    for (const auto& p : d.value("pagos", Json::array())) {
        t += textoDe(p.value("medio", Json())) + "   " + pesos(redondo(p.value("importe", Json(0))));
        // Change is printed when an amount received was recorded: 5000 received for 2500 shows
        // "Vuelto $ 2.500". Card payments store null there and show none.
        if (!p.value("recibido", Json()).is_null())
            t += " · Vuelto " + pesos(redondo(p["recibido"]) - redondo(p.value("importe", Json(0))));
        t += "\n";
    }
    return t;
}

void JornadaPrueba::registrarDocumentos(BackofficePrueba& backoffice) {
    // Holding shared_from_this in each handler keeps the object alive as long as the route exists,
    // which the bare this would not. The object must therefore already belong to a shared_ptr when
    // the routes are registered.
    backoffice.ruta("GET", "/pos/documentos", [this, vida = shared_from_this()](const Peticion& p) {
        std::lock_guard bloqueo(_mutex);
        const auto q = p.parametro("q").value_or("");
        const auto numero = p.parametro("numero");
        const auto tipo = p.parametro("tipo");
        std::vector<Json> filas;
        // Walks the order list backwards so the newest documents come first.
        for (auto it = _ordenDocumentos.rbegin(); it != _ordenDocumentos.rend(); ++it) {
            const Json& d = _documentos.at(*it);
            // A number takes precedence over the text search and needs its tipo as well, since
            // sales and refunds are numbered separately. It is compared as text, so "01530" does
            // not find 1530.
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
        // "pendiente_emision" is the one value that filters; an absent parameter, or another
        // value, lists the shift's sales whatever their invoice state.
        const bool pendientes = p.parametro("estadoFactura") == std::optional<std::string>("pendiente_emision");
        std::vector<Json> filas;
        for (auto it = _ordenDocumentos.rbegin(); it != _ordenDocumentos.rend(); ++it) {
            // Going through vista nulls the shift once it is closed, so a closed shift returns an
            // empty list here.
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
                        // A PDF set through fijarPdfMuestra replaces the generated one for
                        // receipts and notes alike. The title is written "credito" because
                        // pdfMuestra would drop the accented letter.
                        const std::string pdf = _pdfMuestra ? *_pdfMuestra
                                                            : base64(pdfMuestra(nota ? "Nota de credito de prueba"
                                                                                     : "Boleta de prueba"));
                        return Respuesta::json(200, {{"pdf", pdf}, {"folio", nota ? 7001 : 90001}});
                    });
}

// Counts through vista, so the result falls to 0 as soon as the shift is closed, even if invoices
// are still pending.
std::size_t JornadaPrueba::facturasPendientes(const std::string& turno) const {
    std::lock_guard bloqueo(_mutex);
    std::size_t n = 0;
    for (const auto& [id, d] : _documentos) {
        const Json v = vista(d);
        if (v.value("tipo", Json()) == "venta" && v.value("turnoAbierto", Json()) == Json(turno) &&
            v.value("estadoFactura", Json()) == "pendiente_emision")
            ++n;
    }
    return n;
}

// Loads three sales and one refund under fixed ids. Called before guardarEn, it lets the saved
// versions of those ids win; called afterwards, it would put the original refundable amounts back.
void JornadaPrueba::cargarDemo() {
    {
        // The lock covers just this insertion, because agregarDocumento takes it again below.
        // Marking the shift closed makes vista show these documents without an open shift.
        std::lock_guard bloqueo(_mutex);
        _cerrados.insert(turnoAnterior);
    }
    const Json pagoEfectivo = {{"medio", "Efectivo"}, {"importe", 2500}, {"recibido", 5000}};
    agregarDocumento({{"id", "doc-v-1530"},
                      {"tipo", "venta"},
                      {"numero", 1530},
                      {"fecha", ahoraIso()},
                      {"punto", "Caja 1 · Providencia"},
                      {"operador", "Ana Pérez"},
                      {"lineas", Json::array({Json{{"linea", 1}, {"producto", "Café"}, {"presentacion", "Grande"},
                                                   {"presentacionId", "p-cafe-grande"}, {"cantidad", 1},
                                                   {"disponible", 1}, {"precio", 2500}, {"importe", 2500}}})},
                      {"total", 2500},
                      {"pagos", Json::array({pagoEfectivo})},
                      {"factura", nullptr},
                      {"turnoAbierto", turnoAnterior},
                      {"boletaMuestra", true},
                      {"notaMuestra", false},
                      {"reembolsable", Json::array({Json{{"id", "fp-efectivo"}, {"medio", "Efectivo"}, {"disponible", 2500}}})}});
    // A card sale with a pending invoice: 2400 + 3200 = 5600, split into 4706 net and 894 tax as
    // registrarVenta would do. Its shift is closed, so facturasPendientes does not count it.
    agregarDocumento(
        {{"id", "doc-v-1531"},
         {"tipo", "venta"},
         {"numero", 1531},
         {"fecha", ahoraIso()},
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
         {"turnoAbierto", turnoAnterior},
         {"boletaMuestra", false},
         {"notaMuestra", false},
         {"reembolsable", Json::array({Json{{"id", "fp-tarjeta"}, {"medio", "Tarjeta"}, {"disponible", 5600}}})}});
    // Stored as already partly refunded: 3 units at 1800 were sold, 2 remain available and 3600 of
    // the 5400 can still be returned. The figures must agree with doc-d-88 by hand, because
    // agregarDocumento does not apply refunds to the sale.
    agregarDocumento({{"id", "doc-v-1532"},
                      {"tipo", "venta"},
                      {"numero", 1532},
                      {"fecha", ahoraIso()},
                      {"punto", "Caja 1 · Providencia"},
                      {"operador", "Bruno Soto"},
                      {"lineas", Json::array({Json{{"linea", 1}, {"producto", "Café"}, {"presentacion", "Chico"},
                                                   {"presentacionId", "p-cafe-chico"}, {"cantidad", 3},
                                                   {"disponible", 2}, {"precio", 1800}, {"importe", 5400}}})},
                      {"total", 5400},
                      {"pagos", Json::array({Json{{"medio", "Efectivo"}, {"importe", 5400}, {"recibido", 6000}}})},
                      {"factura", nullptr},
                      {"turnoAbierto", turnoAnterior},
                      {"boletaMuestra", true},
                      {"notaMuestra", true},
                      {"reembolsable", Json::array({Json{{"id", "fp-efectivo"}, {"medio", "Efectivo"}, {"disponible", 3600}}})}});
    // The refund behind those figures: one unit, 1800 in cash. It points to its sale through
    // ventaId.
    agregarDocumento({{"id", "doc-d-88"},
                      {"tipo", "devolucion"},
                      {"numero", 88},
                      {"ventaId", "doc-v-1532"},
                      {"fecha", ahoraIso()},
                      {"punto", "Caja 1 · Providencia"},
                      {"operador", "Bruno Soto"},
                      {"lineas", Json::array({Json{{"linea", 1}, {"producto", "Café"}, {"presentacion", "Chico"},
                                                   {"cantidad", 1}, {"disponible", 0}, {"precio", 1800}, {"importe", 1800}}})},
                      {"total", 1800},
                      {"pagos", Json::array({Json{{"medio", "Efectivo"}, {"importe", 1800}}})},
                      {"turnoAbierto", turnoAnterior},
                      {"boletaMuestra", false},
                      {"notaMuestra", true}});
}

}  // namespace quindora::prueba
