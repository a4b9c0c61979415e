/*
 * Keeps a restaurant's tables, take-away orders, rounds, payments on account and pending debits in
 * memory and serves them over HTTP. Table accounts and take-away orders share one JSON shape in
 * _atenciones, told apart by whether "mesa" is null. Rounds add to what an account owes, payments
 * on account take from it, and the payment that covers both consumption and tip closes it. The
 * handlers work with _mutex held, and the POST routes for openings, rounds, take-aways and
 * payments also pass through unaVez, which stores the answer together with the change. guardarEn
 * replaces the seeded accounts with the saved ones, so it is called at start-up, before the
 * register sends anything.
 */
#include "rutas_restaurante.h"
#include "rutas_libro.h"

#include <algorithm>
#include <cctype>

namespace quindora::prueba {

namespace {

// `importe` is the total of the line, not a unit price: two coffees at 2190 are passed as 4380.
// The balance adds it as it stands, without looking at the quantity again.
Json linea(const std::string& comanda, int n, double cantidad, const std::string& producto, long long importe,
           const std::string& estado, Json opciones = Json::array(), Json nota = nullptr) {
    return {{"comandaId", comanda}, {"linea", n},         {"cantidad", cantidad}, {"producto", producto},
            {"opciones", opciones}, {"nota", nota},       {"importe", importe},   {"estado", estado}};
}

// The three nulls are placeholders. GET plano fills them in its own copy from the open account of
// the table, so the stored plan holds no occupancy.
Json mesa(const std::string& id, const std::string& salon, const std::string& nombre, int capacidad) {
    return {{"id", id}, {"salonId", salon}, {"nombre", nombre}, {"capacidad", capacidad}, {"atencionId", nullptr},
            {"precuentaEn", nullptr}, {"comensales", nullptr}};
}

// Has the same keys as pedidoRetiro, with null where one does not apply, because the handlers and
// the balance index them without asking whether they exist. A key added to one belongs in the
// other too.
Json pedidoMesa(const std::string& id, const std::string& mesaId, const std::string& mesa, const std::string& salon,
                int comensales, Json lineas) {
    return {{"id", id},           {"mesaId", mesaId},     {"mesa", mesa},           {"salon", salon},
            {"numero", nullptr},  {"comensales", comensales}, {"referenciaRetiro", nullptr}, {"estado", "preparando"},
            {"cerradaEn", nullptr}, {"precuentaEn", nullptr}, {"propina", nullptr}, {"folio", nullptr},
            {"ventaId", nullptr}, {"lineas", std::move(lineas)}, {"abonos", Json::array()}};
}

// The null "mesa" is what the rest of the code reads as "take-away". A `ventaId` that is not null
// means the order is already paid by a sale, which keeps it out of the accounts to charge.
Json pedidoRetiro(const std::string& id, long long numero, Json referencia, const std::string& estado, Json ventaId,
                  Json lineas) {
    return {{"id", id},          {"mesaId", nullptr},   {"mesa", nullptr},          {"salon", nullptr},
            {"numero", numero},  {"comensales", nullptr}, {"referenciaRetiro", std::move(referencia)},
            {"estado", estado},  {"cerradaEn", nullptr}, {"precuentaEn", nullptr}, {"propina", nullptr},
            {"folio", nullptr},  {"ventaId", std::move(ventaId)}, {"lineas", std::move(lineas)},
            {"abonos", Json::array()}};
}

// Works byte by byte, so the letters that UTF-8 writes in several bytes are not folded as letters.
// The cast is needed because std::tolower is undefined for a negative char.
std::string minusculas(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Null becomes empty text and a number its digits, so 12 gives "12". The search and the delivery
// of a line rely on this to compare JSON numbers with text from the request.
std::string texto(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return v.dump();
}

// Amounts may come as numbers or as text. Decimals are cut, not rounded (12.9 gives 12), and null,
// text that does not start with a number, or one too large for long long counts as 0.
long long entero(const Json& v) {
    if (v.is_number()) return v.get<long long>();
    if (v.is_string()) {
        try {
            return std::stoll(v.get<std::string>());
        } catch (const std::exception&) {
        }
    }
    // Also the answer for null, which is how an account without an agreed tip adds nothing to its
    // balance.
    return 0;
}

// Voided lines stay in the account but are not charged. In the demo's "Mesa 2", 4380 + 4290 are
// owed and the voided 1890 is left out: 8670. Tips are kept apart, so a payment lowers this figure
// by its "consumo" alone.
long long consumoPorPagar(const Json& a) {
    long long s = 0;
    for (const auto& l : a["lineas"])
        if (l["estado"] != "anulado") s += entero(l["importe"]);
    for (const auto& ab : a["abonos"]) s -= entero(ab["consumo"]);
    return s;
}

// What the account still owes, as its detail shows it and the lists say it:
// consumption plus the agreed tip, less everything paid on account.
long long saldo(const Json& a) {
    // With 8670 of consumption, an agreed tip of 867 and one payment of 5000 plus 500 of tip, this
    // gives 3670 + 867 - 500 = 4037.
    long long s = consumoPorPagar(a) + entero(a.value("propina", Json()));
    for (const auto& ab : a["abonos"]) s -= entero(ab["propina"]);
    return s;
}

// Líneas de una ronda o un retiro tal como las manda la caja.
Json lineasRecibidas(const Json& lineas, long long comanda) {
    Json salida = Json::array();
    int n = 0;
    // Entries that are not objects are skipped before `n` advances, so the lines of a round are
    // numbered 1, 2, 3 without gaps. The pair of round and line number is what the delivery route
    // searches by.
    for (const auto& l : lineas) {
        if (!l.is_object()) continue;
        // A quantity that is missing, or is neither number nor text, counts as one unit; a missing
        // price counts as 0. Text is read with atof, which gives 0 when it does not start with a
        // number.
        const double cantidad = l.contains("cantidad") && l["cantidad"].is_number() ? l["cantidad"].get<double>()
                                : l.contains("cantidad") && l["cantidad"].is_string()
                                    ? std::atof(l["cantidad"].get<std::string>().c_str())
                                    : 1.0;
        const double precio = l.contains("precioUnitario") && l["precioUnitario"].is_number()
                                  ? l["precioUnitario"].get<double>()
                              : l.contains("precioUnitario") && l["precioUnitario"].is_string()
                                  ? std::atof(l["precioUnitario"].get<std::string>().c_str())
                                  : 0.0;
        // The line as the register sent it: the catalog's names and the price
        // of the options chosen, counted as the register counts it.
        const auto descrita = describirLineaDemo(l);
        // Name for an article the demo catalog does not know: the line is still accepted, with its
        // identifier in sight and no options.
        std::string producto = "Artículo " + texto(l.value("presentacionId", Json()));
        Json opciones = Json::array();
        long long recargo = 0;
        if (descrita) {
            producto = descrita->producto + (descrita->presentacion.empty() ? "" : " · " + descrita->presentacion);
            for (const auto& o : descrita->opciones) opciones.push_back({{"nombre", o}});
            recargo = descrita->recargo;
        }
        // With the catalog, 2 units at 1990 with options of 300 come to (1990 + 300) × 2 = 4580.
        // Without it there is no surcharge to add, and the half added before the cut rounds a
        // positive amount: 1990 × 0.25 = 497.5 becomes 498. The 0 is the discount, which rounds do
        // not carry.
        const long long importe = descrita ? importeLinea(l.value("precioUnitario", Json(0)), recargo, 0,
                                                          l.value("cantidad", Json(1)))
                                           : (long long)(precio * cantidad + 0.5);
        salida.push_back(linea("c-" + std::to_string(comanda), ++n, cantidad, producto, importe, "pendiente",
                               opciones));
    }
    return salida;
}

}  // namespace

// The ids of the tables must match the "mesaId" of the accounts in atencionesDemo, and each
// "salonId" one of the rooms here; otherwise a table would show as free, or an account would open
// without the name of its room.
Json RestaurantePrueba::planoDemo() {
    Json mesas = Json::array({mesa("m-1", "s-1", "Mesa 1", 4), mesa("m-2", "s-1", "Mesa 2", 2),
                              mesa("m-3", "s-1", "Mesa 3", 6), mesa("m-4", "s-1", "Mesa 4", 4),
                              mesa("m-5", "s-1", "Mesa 5", 8), mesa("m-t1", "s-2", "Terraza 1", 2),
                              mesa("m-t2", "s-2", "Terraza 2", 4)});
    return {{"salones", Json::array({Json{{"id", "s-1"}, {"nombre", "Salón principal"}},
                                     Json{{"id", "s-2"}, {"nombre", "Terraza"}}})},
            {"mesas", mesas}};
}

// The accounts cover the cases the lists tell apart: a voided line, a bill already printed,
// take-aways pending, ready and delivered, and two already paid by a sale. The paid ones, r-13 and
// r-15, are left out of "cuentas" for their "ventaId".
std::vector<Json> RestaurantePrueba::atencionesDemo() {
    std::vector<Json> a;
    a.push_back(pedidoMesa("a-101", "m-2", "Mesa 2", "Salón principal", 2,
                           Json::array({linea("c-1", 1, 2, "Café cortado", 4380, "entregado"),
                                        linea("c-1", 2, 1, "Sándwich de pollo", 4290, "preparando",
                                              Json::array({Json{{"nombre", "Sin mayonesa"}}}), "Pan integral"),
                                        linea("c-1", 3, 1, "Brownie", 1890, "anulado")})));
    Json m3 = pedidoMesa("a-102", "m-3", "Mesa 3", "Salón principal", 5,
                         Json::array({linea("c-2", 1, 5, "Menú del día", 39500, "entregado"),
                                      linea("c-2", 2, 2, "Jugo de naranja", 4580, "entregado")}));
    // A time here is what marks the bill as printed; GET plano copies it to the table.
    m3["precuentaEn"] = ahoraIso();
    m3["estado"] = "entregado";
    a.push_back(m3);
    a.push_back(pedidoMesa("a-103", "m-t2", "Terraza 2", "Terraza", 3,
                           Json::array({linea("c-3", 1, 3, "Té verde", 4770, "listo")})));
    a.push_back(pedidoRetiro("r-12", 12, "Camila", "pendiente", nullptr,
                             Json::array({linea("c-12", 1, 2, "Medialuna", 1980, "pendiente")})));
    a.push_back(pedidoRetiro("r-13", 13, nullptr, "preparando", "venta-13",
                             Json::array({linea("c-13", 1, 1, "Capuchino", 2390, "preparando")})));
    a.push_back(pedidoRetiro("r-14", 14, "Jorge Díaz", "listo", nullptr,
                             Json::array({linea("c-14", 1, 1, "Café moka", 2590, "listo")})));
    a.push_back(pedidoRetiro("r-15", 15, "Oficina 301", "entregado", "venta-15",
                             Json::array({linea("c-15", 1, 4, "Café americano", 7960, "entregado")})));
    return a;
}

// Returns a copy, so the caller can read it while the routes go on changing the accounts. It takes
// _mutex, which is not recursive: code that already holds it must read _atenciones directly.
std::vector<Json> RestaurantePrueba::atenciones() const {
    std::lock_guard bloqueo(_mutex);
    return _atenciones;
}

std::optional<Json> RestaurantePrueba::atencion(const std::string& id) const {
    std::lock_guard bloqueo(_mutex);
    for (const auto& a : _atenciones)
        if (a["id"] == id) return a;
    return std::nullopt;
}

// Replaces plan and accounts together under one lock, so no request sees the new plan with the old
// accounts. Debits, payments and counters stay as they were, and nothing is written to the file
// here.
void RestaurantePrueba::fijar(Json plano, std::vector<Json> atenciones) {
    std::lock_guard bloqueo(_mutex);
    _plano = std::move(plano);
    _atenciones = std::move(atenciones);
}

// A row for the lists: the detail is dropped and the balance put in its place. The balance is
// computed from `a`, not from `f`, which by then has lost the lines and payments it needs. Called
// with _mutex held.
Json RestaurantePrueba::_filaLista(const Json& a) const {
    Json f = a;
    f.erase("lineas");
    f.erase("abonos");
    f["saldo"] = saldo(a);
    return f;
}

void RestaurantePrueba::registrar(BackofficePrueba& backoffice) {
    RestaurantePrueba* yo = this;
    // Each handler keeps this pointer, so the state lives as long as the routes that use it, even
    // if whoever registered them lets go of theirs.
    auto vida = shared_from_this();
    const std::string base = "/pos/restaurante/";

    backoffice.ruta("GET", base + "plano", [yo, vida](const Peticion&) {
        std::lock_guard bloqueo(yo->_mutex);
        Json plano = yo->_plano;
        // Occupancy is worked out on each request from the open accounts, so closing an account
        // frees its table with no other step. Take-aways have a null "mesaId" and match no table
        // of the plan.
        for (auto& m : plano["mesas"]) {
            for (const auto& a : yo->_atenciones) {
                if (a["mesaId"] != m["id"] || !a["cerradaEn"].is_null()) continue;
                m["atencionId"] = a["id"];
                m["precuentaEn"] = a["precuentaEn"];
                m["comensales"] = a["comensales"];
            }
        }
        return Respuesta::json(200, plano);
    });

    backoffice.ruta("GET", base + "atenciones", [yo, vida](const Peticion& p) {
        const std::string vista = p.parametro("vista").value_or("");
        const std::string tipo = p.parametro("tipo").value_or("todos");
        const std::string q = minusculas(p.parametro("q").value_or(""));
        long pagina = 0;
        try {
            // Pages count from 0 and a negative one is taken as the first. Text that is not a
            // number, or one out of range, gets 400 instead of the first page.
            pagina = std::max(0L, std::stol(p.parametro("pagina").value_or("0")));
        } catch (const std::exception&) {
            return Respuesta::error(400, "parametros_invalidos");
        }
        if (vista != "retiros" && vista != "entregados" && vista != "cuentas")
            return Respuesta::error(400, "parametros_invalidos");
        std::lock_guard bloqueo(yo->_mutex);
        std::vector<Json> calzan;
        for (const auto& a : yo->_atenciones) {
            const bool esMesa = !a["mesa"].is_null();
            // A paid take-away order waits in its list until it is delivered.
            if (!a["cerradaEn"].is_null() && (esMesa || vista == "cuentas")) continue;
            // Delivery, not payment, moves a take-away from "retiros" to "entregados". The two
            // views split the take-aways by this flag, and tables appear in neither.
            const bool entregado = a["estado"] == "entregado";
            if (vista == "retiros" && (esMesa || entregado)) continue;
            if (vista == "entregados" && (esMesa || !entregado)) continue;
            if (vista == "cuentas") {
                // A take-away with a sale is already paid, so there is nothing to charge, even
                // while its "cerradaEn" is still null. `tipo` narrows this view alone; the others
                // ignore it.
                if (!esMesa && !a["ventaId"].is_null()) continue;
                if ((tipo == "mesa" && !esMesa) || (tipo == "retiro" && esMesa)) continue;
            }
            // Searches the table's name, the order's number and the pick-up reference as one text.
            // For the demo's order 12 it is " 12 camila", so both "12" and "CAMI" find it.
            const std::string donde =
                minusculas(texto(a["mesa"]) + " " + texto(a["numero"]) + " " + texto(a["referenciaRetiro"]));
            if (!q.empty() && donde.find(q) == std::string::npos) continue;
            calzan.push_back(yo->_filaLista(a));
        }
        Json filas = Json::array();
        // Ten rows a page: with 13 matches, page 1 holds the rows 10 to 12 and page 2 is empty.
        // "total" counts the matches before paging.
        for (long i = pagina * 10; i < long(calzan.size()) && i < (pagina + 1) * 10; ++i)
            filas.push_back(calzan[std::size_t(i)]);
        return Respuesta::json(200, {{"filas", filas}, {"pagina", pagina}, {"total", calzan.size()}});
    });

    backoffice.ruta("GET", base + "atenciones/([^/]+)", [yo, vida](const Peticion& p) {
        std::lock_guard bloqueo(yo->_mutex);
        for (const auto& a : yo->_atenciones)
            if (a["id"] == p.grupos[1]) {
                // The balance goes into a copy: it is derived from lines and payments, and a
                // stored one would go stale with the next round.
                Json r = a;
                r["saldo"] = saldo(a);
                return Respuesta::json(200, r);
            }
        return Respuesta::error(404, "no_encontrado");
    });

    // Opens a table. The order of the checks decides the error: an unknown table is 404, an
    // occupied one 409, and the number of guests is looked at last.
    backoffice.ruta("POST", base + "atenciones", [yo, vida](const Peticion& p) {
        const auto cuerpo = p.objeto();
        if (!cuerpo || !(*cuerpo)["id"].is_string() || !(*cuerpo)["mesaId"].is_string())
            return Respuesta::error(400, "datos_invalidos");
        return yo->_idemAperturas.responder((*cuerpo)["id"].get<std::string>(), p.cuerpo, [yo, &cuerpo, &p] {
            std::lock_guard bloqueo(yo->_mutex);
            // The prefix keeps the ids of each kind of operation apart, since unaVez stores the
            // answers of all of them in one map: an opening and a round with the same id do not
            // collide.
            return yo->unaVez("apertura/" + (*cuerpo)["id"].get<std::string>(), p.cuerpo, [yo, &cuerpo] {
            // Points into _plano, which is sound because _mutex stays held until the answer is
            // built and nothing here changes the plan.
            const Json* elegida = nullptr;
            std::string salon;
            for (const auto& m : yo->_plano["mesas"])
                if (m["id"] == (*cuerpo)["mesaId"]) elegida = &m;
            if (!elegida) return Respuesta::error(404, "no_encontrado");
            for (const auto& s : yo->_plano["salones"])
                if (s["id"] == (*elegida)["salonId"]) salon = texto(s["nombre"]);
            // Keeps the rule that a table has one open account at most, on which GET plano depends
            // to show whose it is. Closed accounts stay in the list and do not count.
            for (const auto& a : yo->_atenciones)
                if (a["mesaId"] == (*elegida)["id"] && a["cerradaEn"].is_null())
                    return Respuesta::error(409, "mesa_ocupada");
            const long long comensales = entero((*cuerpo)["comensales"]);
            // From 1 to the capacity of the table, both included: 4 guests fit "Mesa 1", 5 get
            // 400. Text that is not a number reads as 0 and is refused too.
            if (comensales < 1 || comensales > entero((*elegida)["capacidad"]))
                return Respuesta::error(400, "comensales_invalidos");
            Json nueva = pedidoMesa("a-" + (*cuerpo)["id"].get<std::string>(), texto((*elegida)["id"]),
                                    texto((*elegida)["nombre"]), salon, int(comensales), Json::array());
            // pedidoMesa starts accounts as "preparando", which suits the seeded ones; a table
            // just opened has nothing in the kitchen yet.
            nueva["estado"] = "pendiente";
            yo->_atenciones.push_back(nueva);
            return Respuesta::json(201, nueva);
            });
        });
    });

    backoffice.ruta("POST", base + "atenciones/([^/]+)/comandas", [yo, vida](const Peticion& p) {
        const auto cuerpo = p.objeto();
        if (!cuerpo || !(*cuerpo)["id"].is_string()) return Respuesta::error(400, "datos_invalidos");
        const std::string atencion = p.grupos[1];
        return yo->_idemRondas.responder((*cuerpo)["id"].get<std::string>(), p.cuerpo, [yo, &cuerpo, atencion, &p] {
            std::lock_guard bloqueo(yo->_mutex);
            return yo->unaVez("ronda/" + (*cuerpo)["id"].get<std::string>(), p.cuerpo, [yo, &cuerpo, atencion] {
            for (auto& a : yo->_atenciones) {
                if (a["id"] != atencion) continue;
                if (!a["cerradaEn"].is_null()) return Respuesta::error(409, "cuenta_cerrada");
                // The counter advances after the checks, so a refused round uses up no number. The
                // lines carry the same "c-N" that the answer returns as id, and a later delivery
                // names the round by it.
                for (auto& l : lineasRecibidas((*cuerpo)["lineas"], ++yo->_comanda)) a["lineas"].push_back(l);
                // New lines put the whole account back to pending, even if all it had before was
                // delivered.
                a["estado"] = "pendiente";
                return Respuesta::json(201, {{"id", "c-" + std::to_string(yo->_comanda)}});
            }
            return Respuesta::error(404, "no_encontrado");
            });
        });
    });

    backoffice.ruta("POST", base + "retiro", [yo, vida](const Peticion& p) {
        const auto cuerpo = p.objeto();
        // An order needs at least one line, unlike a table, which opens empty and receives its
        // rounds later.
        if (!cuerpo || !(*cuerpo)["id"].is_string() || !(*cuerpo)["lineas"].is_array() ||
            (*cuerpo)["lineas"].empty())
            return Respuesta::error(422, "datos_invalidos");
        return yo->_idemRetiros.responder((*cuerpo)["id"].get<std::string>(), p.cuerpo, [yo, &cuerpo, &p] {
            std::lock_guard bloqueo(yo->_mutex);
            return yo->unaVez("retiro/" + (*cuerpo)["id"].get<std::string>(), p.cuerpo, [yo, &cuerpo] {
            // `_numero` holds the next number to give and `_comanda` the last one given, hence the
            // different increments. Both are saved as they stand, so neither use can change
            // without the other end.
            const long long numero = yo->_numero++;
            Json referencia = cuerpo->contains("referencia") ? (*cuerpo)["referencia"] : Json(nullptr);
            Json nuevo = pedidoRetiro("r-" + (*cuerpo)["id"].get<std::string>(), numero, referencia, "pendiente",
                                      nullptr, lineasRecibidas((*cuerpo)["lineas"], ++yo->_comanda));
            yo->_atenciones.push_back(nuevo);
            return Respuesta::json(201, nuevo);
            });
        });
    });

    backoffice.ruta("POST", base + "atenciones/([^/]+)/abonos", [yo, vida](const Peticion& p) {
        const auto cuerpo = p.objeto();
        if (!cuerpo || !(*cuerpo)["id"].is_string()) return Respuesta::error(400, "datos_invalidos");
        const std::string atencion = p.grupos[1];
        const std::string operador = p.cabecera("x-quindora-operador");
        return yo->_idemAbonos.responder((*cuerpo)["id"].get<std::string>(), p.cuerpo, [yo, &cuerpo, atencion, &operador, &p] {
            std::lock_guard bloqueo(yo->_mutex);
            return yo->unaVez("abono/" + (*cuerpo)["id"].get<std::string>(), p.cuerpo, [yo, &cuerpo, atencion, &operador] {
            for (auto& a : yo->_atenciones) {
                if (a["id"] != atencion) continue;
                if (!a["cerradaEn"].is_null()) return Respuesta::error(409, "cuenta_cerrada");
                // Consumption and tip are stored apart because each is compared with its own debt
                // when deciding whether the account is settled.
                a["abonos"].push_back({{"id", (*cuerpo)["id"]},
                                       {"consumo", entero((*cuerpo).value("consumo", Json(0)))},
                                       {"propina", entero((*cuerpo).value("propina", Json(0)))}});
                // This is the tip agreed for the whole account, not the part this payment brings;
                // the latest one sent replaces the former.
                if (cuerpo->contains("propinaCuenta")) a["propina"] = entero((*cuerpo)["propinaCuenta"]);
                // The same payment is noted a second time with shift, operator and payment method,
                // which the account does not keep. abonosDelTurno reads this list for the summary
                // of the shift.
                yo->_abonosRegistrados.push_back({{"turnoId", cuerpo->value("turnoId", Json())},
                                                  {"operador", operador},
                                                  {"formaPagoId", cuerpo->value("formaPagoId", Json())},
                                                  {"consumo", entero(cuerpo->value("consumo", Json(0)))},
                                                  {"propina", entero(cuerpo->value("propina", Json(0)))}});
                auto d = yo->_debitos.find(atencion);
                // A payment with the id of the prepared debit is that debit once charged, so it
                // stops being pending. A payment with another id, such as cash for another part,
                // leaves it waiting.
                if (d != yo->_debitos.end() && d->second["id"] == (*cuerpo)["id"]) yo->_debitos.erase(d);
                long long propinas = 0;
                for (const auto& ab : a["abonos"]) propinas += entero(ab["propina"]);
                // Both debts must be covered. With 8670 of consumption and 867 of agreed tip, a
                // payment of 8670 without tip leaves the account open; another of 0 plus 867
                // closes it. An agreed tip of null counts as 0.
                if (consumoPorPagar(a) <= 0 && propinas >= entero(a["propina"])) {
                    const long long folio = yo->_folio++;
                    a["cerradaEn"] = ahoraIso();
                    a["folio"] = "B-" + std::to_string(folio);
                    // A take-away order is paid by the sale its folio documents.
                    if (a["mesa"].is_null()) a["ventaId"] = "venta-b-" + std::to_string(folio);
                }
                return Respuesta::json(201, Json::object());
            }
            return Respuesta::error(404, "no_encontrado");
            });
        });
    });

    registrarDebitos(backoffice, base);

    backoffice.ruta("PUT", base + "atenciones/([^/]+)/(precuenta|cierre|entrega)", [yo, vida](const Peticion& p) {
        std::lock_guard bloqueo(yo->_mutex);
        const std::string paso = p.grupos[2];
        for (auto& a : yo->_atenciones) {
            if (a["id"] != p.grupos[1]) continue;
            if (paso == "precuenta") {
                a["precuentaEn"] = ahoraIso();
            } else if (paso == "cierre") {
                // Closing by hand asks for consumption at exactly zero, as in a table opened with
                // no rounds. It gives no folio, unlike the close made by a payment.
                if (consumoPorPagar(a) != 0) return Respuesta::error(409, "cuenta_en_cobro");
                a["cerradaEn"] = ahoraIso();
            } else {
                // All the lines are checked before any is changed, so a refused delivery leaves
                // the order as it was instead of half delivered.
                for (const auto& l : a["lineas"])
                    if (l["estado"] != "listo" && l["estado"] != "entregado" && l["estado"] != "anulado")
                        return Respuesta::error(409, "entrega_retiro_no_disponible");
                for (auto& l : a["lineas"])
                    if (l["estado"] == "listo") l["estado"] = "entregado";
                a["estado"] = "entregado";
            }
            yo->guardar();
            return Respuesta::json(200, Json::object());
        }
        return Respuesta::error(404, "no_encontrado");
    });

    backoffice.ruta("PUT", base + "comandas/([^/]+)/([^/]+)/entrega", [yo, vida](const Peticion& p) {
        std::lock_guard bloqueo(yo->_mutex);
        for (auto& a : yo->_atenciones)
            for (auto& l : a["lineas"])
                if (texto(l["comandaId"]) == p.grupos[1] && texto(l["linea"]) == p.grupos[2]) {
                    // Changes this line alone; the "estado" of the account stays as it was.
                    l["estado"] = "entregado";
                    yo->guardar();
                    return Respuesta::json(200, Json::object());
                }
        return Respuesta::error(404, "no_encontrado");
    });
}

Json RestaurantePrueba::debito(const std::string& atencionId) const {
    std::lock_guard bloqueo(_mutex);
    auto d = _debitos.find(atencionId);
    return d == _debitos.end() ? Json(nullptr) : d->second;
}

// Null removes the pending debit, the same value debito() returns when there is none. Like fijar,
// it does not write to the file.
void RestaurantePrueba::fijarDebito(const std::string& atencionId, Json debito) {
    std::lock_guard bloqueo(_mutex);
    if (debito.is_null()) _debitos.erase(atencionId);
    else _debitos[atencionId] = std::move(debito);
}

std::vector<Json> RestaurantePrueba::debitosCerrados() const {
    std::lock_guard bloqueo(_mutex);
    return _debitosCerrados;
}

void RestaurantePrueba::registrarDebitos(BackofficePrueba& backoffice, const std::string& base) {
    RestaurantePrueba* yo = this;
    auto vida = shared_from_this();
    backoffice.ruta("GET", base + "atenciones/([^/]+)/debito", [yo, vida](const Peticion& p) {
        std::lock_guard bloqueo(yo->_mutex);
        auto d = yo->_debitos.find(p.grupos[1]);
        return Respuesta::json(200, {{"datos", d == yo->_debitos.end() ? Json(nullptr) : d->second}});
    });
    backoffice.ruta("POST", base + "atenciones/([^/]+)/debito", [yo, vida](const Peticion& p) {
        const auto cuerpo = p.objeto();
        if (!cuerpo || !(*cuerpo)["id"].is_string()) return Respuesta::error(400, "datos_invalidos");
        std::lock_guard bloqueo(yo->_mutex);
        // One pending debit per account: the next has to wait until this one is paid or closed
        // with a reason. Sending the same one again also gets 409, since this route does not go
        // through unaVez.
        if (yo->_debitos.count(p.grupos[1])) return Respuesta::error(409, "debito_pendiente");
        for (const auto& a : yo->_atenciones)
            if (a["id"] == p.grupos[1]) {
                if (!a["cerradaEn"].is_null()) return Respuesta::error(409, "cuenta_cerrada");
                // The whole body is kept, since its "id" is what the payment or the closing must
                // repeat to settle it.
                yo->_debitos[p.grupos[1]] = *cuerpo;
                yo->guardar();
                return Respuesta::json(201, Json::object());
            }
        return Respuesta::error(404, "no_encontrado");
    });
    backoffice.ruta("PUT", base + "atenciones/([^/]+)/debito/([^/]+)", [yo, vida](const Peticion& p) {
        const auto cuerpo = p.objeto();
        if (!cuerpo || !(*cuerpo)["motivo"].is_string()) return Respuesta::error(400, "datos_invalidos");
        std::lock_guard bloqueo(yo->_mutex);
        auto d = yo->_debitos.find(p.grupos[1]);
        // The id must be that of the pending debit, so a late request about an earlier one cannot
        // close the one prepared after it.
        if (d == yo->_debitos.end() || d->second["id"] != p.grupos[2])
            return Respuesta::error(409, "debito_sin_preparar");
        Json cerrado = d->second;
        cerrado["motivo"] = (*cuerpo)["motivo"];
        // The debit is set aside with its reason and no payment is noted, so the balance of the
        // account does not change.
        yo->_debitosCerrados.push_back(cerrado);
        yo->_debitos.erase(d);
        yo->guardar();
        return Respuesta::json(200, Json::object());
    });
}

Json RestaurantePrueba::abonosDelTurno(const std::string& turno) const {
    std::lock_guard bloqueo(_mutex);
    Json filas = Json::array();
    // A payment that came without "turnoId" has null there and belongs to no shift. The field is
    // taken out of the rows because the caller already asked by it.
    for (const auto& a : _abonosRegistrados)
        if (a["turnoId"] == turno) {
            Json f = a;
            f.erase("turnoId");
            filas.push_back(f);
        }
    return filas;
}

// Call with _mutex held; `hacer` runs under it and must not call the public methods that lock it.
// Refusals are stored like successes: an opening answered mesa_ocupada gets that same 409 again
// for the same id and body, even once the table is free.
Respuesta RestaurantePrueba::unaVez(const std::string& clave, const std::string& cuerpo,
                                     const std::function<Respuesta()>& hacer) {
    if (auto hecha = _respuestas.buscar(clave, cuerpo)) return *hecha;
    Respuesta r = hacer();
    _respuestas.anotar(clave, cuerpo, r);
    // Saving comes after noting the answer, so one write of the file holds both the change and its
    // answer. Saved before, a restart could find a payment without its answer and book the
    // repeated request twice.
    guardar();
    return r;
}

// Call with _mutex held. Without a file it does nothing, which is how tests that register these
// routes alone work in memory. The plan is not saved: after a restart it is the one the program
// starts with.
void RestaurantePrueba::guardar() const {
    if (!_archivo) return;
    Json debitos = Json::object();
    for (const auto& [atencion, debito] : _debitos) debitos[atencion] = debito;
    guardarJson(*_archivo, {{"atenciones", _atenciones},
                            {"debitos", debitos},
                            {"debitosCerrados", _debitosCerrados},
                            {"abonos", _abonosRegistrados},
                            {"folio", _folio},
                            {"numero", _numero},
                            {"comanda", _comanda},
                            {"respuestas", _respuestas.aJson()}});
}

void RestaurantePrueba::guardarEn(std::filesystem::path archivo) {
    std::lock_guard bloqueo(_mutex);
    _archivo = std::move(archivo);
    const auto libros = leerJsonGuardado(*_archivo);
    if (!libros) return;
    const auto lista = [&](const char* clave) {
        std::vector<Json> filas;
        for (const auto& f : libros->value(clave, Json::array()))
            if (f.is_object()) filas.push_back(f);
        return filas;
    };
    // A saved list replaces the seeded accounts even when it is empty; without one, the seeded
    // accounts stay. Entries lacking a text id or the two arrays are dropped, because the balance
    // and the handlers index them unchecked.
    if (libros->value("atenciones", Json()).is_array()) {
        _atenciones.clear();
        for (auto& a : lista("atenciones"))
            if (a.value("id", Json()).is_string() && a.value("lineas", Json()).is_array() &&
                a.value("abonos", Json()).is_array())
                _atenciones.push_back(std::move(a));
    }
    for (const auto& [atencion, debito] : objetoEn(*libros, "debitos").items())
        if (debito.is_object()) _debitos[atencion] = debito;
    _debitosCerrados = lista("debitosCerrados");
    _abonosRegistrados = lista("abonos");
    // Counters only move forward: a folio, a number or a round is never given twice.
    const std::pair<const char*, long long*> contadores[] = {{"folio", &_folio}, {"numero", &_numero}, {"comanda", &_comanda}};
    // The larger value wins: with the counter at 16 and 40 in the file it goes on from 40, and
    // with 12 in the file it stays at 16.
    for (const auto& [clave, contador] : contadores)
        if (libros->value(clave, Json()).is_number_integer())
            *contador = std::max(*contador, (*libros)[clave].get<long long>());
    // Brings back the answers unaVez gave, so a request the register repeats after a restart is
    // answered from here and not booked again.
    _respuestas.desdeJson(libros->value("respuestas", Json::object()));
}

std::shared_ptr<RestaurantePrueba> registrarRutasRestaurante(BackofficePrueba& backoffice) {
    // It has to be created by make_shared: registrar calls shared_from_this, which throws if no
    // shared_ptr owns the object.
    auto estado = std::make_shared<RestaurantePrueba>();
    estado->registrar(backoffice);
    return estado;
}

}  // namespace quindora::prueba
