// The notification stream's line rules, the trigger rule, the subscription
// lifetime and the back-off waits, as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "agente.h"
#include "flujo_notificaciones.h"

namespace quindora::prueba_agente {
namespace {

using namespace quindora::impresion;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What a stream asks for, read in pieces of `trozo` bytes: the revision of
// every processing ("null" for none) and "fin" when the stream ends. Every
// processing succeeds.
std::vector<std::string> pasos(std::string_view bytes, std::size_t trozo) {
    // Pieces go through two readers: LectorLineas joins them into whole lines, and LectorEventos
    // turns each line into a step. A piece may end anywhere, so both readers must keep their state
    // between calls.
    LectorLineas lineas;
    LectorEventos eventos;
    std::vector<std::string> pasos;
    // Returning false makes agregar stop and return false too, so lines after "fin" are never
    // looked at, even when they came in the same piece.
    auto porLinea = [&](std::string_view linea) {
        const auto paso = eventos.linea(linea);
        if (paso.tipo == PasoFlujo::Terminar) {
            pasos.push_back("fin");
            return false;
        }
        if (paso.tipo == PasoFlujo::Procesar) {
            pasos.push_back(paso.revision ? std::to_string(*paso.revision) : "null");
            // Confirming the revision is what silences a repeat: without this call the second
            // put("7") of the first case would show up as another "7".
            eventos.procesada(paso.revision);
        }
        return true;
    };
    // substr shortens the last piece by itself. trozo must not be 0, or i would never advance.
    for (std::size_t i = 0; i < bytes.size(); i += trozo)
        if (!lineas.agregar(bytes.substr(i, trozo), porLinea)) return pasos;
    // A stream may end without a line feed. The unfinished line goes through the same callback,
    // which is how the case with revision 12 gets its step.
    if (const auto resto = lineas.resto()) porLinea(*resto);
    return pasos;
}

// The value is pasted in as raw JSON, so a case can pass null, 1.5 or a quoted "7". The blank line
// at the end closes the event: data after it no longer belongs to the put.
std::string put(const std::string& data) { return "event: put\ndata: {\"path\":\"/\",\"data\":" + data + "}\n\n"; }

TEST(FlujoNotificaciones, LineasYEventos) {
    struct Caso {
        const char* nombre;
        std::string flujo;
        std::vector<std::string> esperado;
    };
    // Longer than the biggest piece used below, so even with pieces of 8192 bytes this line
    // arrives in three parts and has to be joined.
    const std::string largo(20000, 'x');
    // In the second case null fires because nothing was confirmed before, 3 fires as the first
    // real revision, and then neither null nor the lower 2 does. Where "fin" is expected, the put
    // that follows it shows that nothing later is processed.
    const std::vector<Caso> casos = {
        {"regla put 7 7 8 null", put("7") + put("7") + put("8") + put("null"), {"7", "8"}},
        {"primera null dispara y luego 3", put("null") + put("3") + put("null") + put("2"), {"null", "3"}},
        {"patch también", "event: patch\ndata: {\"data\":4}\n\nevent: patch\ndata: {\"data\":9}\n", {"4", "9"}},
        {"revisión sin data es null", "event: put\ndata: {\"path\":\"/\"}\n", {"null"}},
        {"forma de arreglo", "event: put\ndata: [5]\n", {"5"}},
        {"varias data bajo el mismo put", "event: put\ndata: {\"data\":1}\ndata: {\"data\":2}\n", {"1", "2"}},
        {"keep-alive ignora su data", "event: keep-alive\ndata: null\n\n" + put("3"), {"3"}},
        {"data antes de todo evento", "data: {\"data\":1}\n" + put("2"), {"2"}},
        {"data tras la línea vacía", "event: put\n\ndata: {\"data\":1}\n" + put("2"), {"2"}},
        {"nombre recortado", "event: \t put  \ndata: {\"data\":6}\n", {"6"}},
        {"event: vacío no es put", "event:\ndata: {\"data\":6}\n", {}},
        {"mayúsculas no son put", "event: PUT\ndata: {\"data\":6}\n", {}},
        {"comentarios, id, retry y líneas cortas", ": hola\nid: 4\nretry: 10\ndata\nev\n" + put("1"), {"1"}},
        {"eventx no es event:", "eventput\ndata: {\"data\":1}\n", {}},
        {"cancel termina", put("1") + "event: cancel\ndata: null\n\n" + put("2"), {"1", "fin"}},
        {"auth_revoked termina", "event: auth_revoked\n" + put("2"), {"fin"}},
        {"JSON inválido termina", "event: put\ndata: {\"data\":\n" + put("2"), {"fin"}},
        {"revisión negativa termina", put("-1") + put("2"), {"fin"}},
        {"revisión con decimales termina", put("1.5"), {"fin"}},
        {"revisión texto termina", put("\"7\""), {"fin"}},
        {"u64 máximo", put("18446744073709551615"), {"18446744073709551615"}},
        {"más que u64 termina", put("18446744073709551616"), {"fin"}},
        {"CR LF como LF", "event: put\r\ndata: {\"data\":7}\r\n\r\ndata: {\"data\":8}\r\n", {"7"}},
        {"UTF-8 inválido termina", put("1") + ": \xFF\n" + put("2"), {"1", "fin"}},
        {"UTF-8 válido en otra línea", ": ñandú\n" + put("1"), {"1"}},
        {"línea más larga que el búfer",
         "event: put\ndata: {\"path\":\"/" + largo + "\",\"data\":11}\n", {"11"}},
        {"última línea sin salto", "event: put\ndata: {\"data\":12}", {"12"}},
        {"CR suelto dentro de la línea no corta", "event: put\rdata: {\"data\":1}\n", {}},
    };
    for (const auto& caso : casos) {
        // The result must not depend on where the pieces are cut. One byte at a time splits every
        // CR LF, UTF-8 character and field name, while 8192 delivers all but the long case in a
        // single call.
        for (std::size_t trozo : {std::size_t{1}, std::size_t{7}, std::size_t{8192}}) {
            SCOPED_TRACE(std::string(caso.nombre) + " / trozos de " + std::to_string(trozo));
            EXPECT_EQ(pasos(caso.flujo, trozo), caso.esperado);
        }
    }
}

// One endless line must not grow the agent's memory: past the cap the
// stream is dropped and what it held is released.
TEST(FlujoNotificaciones, LineaDemasiadoLargaTerminaElFlujo) {
    struct Caso {
        const char* nombre;
        std::size_t largo;  // bytes of the long line, line feed excluded
        bool aceptada;
    };
    // The limit itself is still accepted and one byte more is not, which pins the comparison down
    // to the byte.
    const std::vector<Caso> casos = {
        {"diez megas", 10u * 1024 * 1024, false},
        {"justo sobre el limite", limiteLineaFlujo + 1, false},
        {"justo en el limite", limiteLineaFlujo, true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const std::string flujo = "event: put\n" + std::string(caso.largo, 'x') + "\ndata: {\"data\":1}\n";
        LectorLineas lineas;
        std::size_t vistas = 0, mayor = 0, retenidosMax = 0;
        bool seguido = true;
        for (std::size_t i = 0; i < flujo.size() && seguido; i += 8192) {
            seguido = lineas.agregar(std::string_view(flujo).substr(i, 8192), [&](std::string_view linea) {
                // This callback accepts every line, so when agregar returns false it can only be
                // the reader's own decision.
                ++vistas;
                mayor = std::max(mayor, linea.size());
                return true;
            });
            // Measured after every piece, the refused one included, so the peak is seen and not
            // just the final state.
            retenidosMax = std::max(retenidosMax, lineas.retenidos());
        }
        EXPECT_EQ(seguido, caso.aceptada);
        EXPECT_EQ(lineas.excedida(), !caso.aceptada);
        EXPECT_LE(retenidosMax, 2 * limiteLineaFlujo);
        if (caso.aceptada) {
            EXPECT_EQ(vistas, 3u);
            // The long line arrives in one call, whole and without its line feed.
            EXPECT_EQ(mayor, caso.largo);
        } else {
            EXPECT_EQ(vistas, 1u);  // only the event line
            EXPECT_LT(lineas.retenidos(), 64u);
            // With no remainder, a caller that ends as pasos does cannot take the start of a
            // dropped line for a last line.
            EXPECT_FALSE(lineas.resto());
            // Nothing more is read from a dropped stream.
            EXPECT_FALSE(lineas.agregar("\n", [](std::string_view) { return true; }));
        }
    }
}

TEST(FlujoNotificaciones, ReglaDeDisparo) {
    struct Caso {
        std::vector<std::optional<std::uint64_t>> revisiones;
        std::vector<bool> disparos;
    };
    const auto n = std::nullopt;
    // In {5, 4, 0, 6} only a revision above the confirmed 5 fires again. In {0, 0, 1} the first 0
    // fires and the second does not: 0 is a real revision, not the same as having none.
    const std::vector<Caso> casos = {
        {{7, 7, 8, n}, {true, false, true, false}},
        {{n, 3, 3, n, 4}, {true, true, false, false, true}},
        {{n, n}, {true, false}},
        {{5, 4, 0, 6}, {true, false, false, true}},
        {{0, 0, 1}, {true, false, true}},
    };
    for (const auto& caso : casos) {
        ReglaDisparo regla;
        std::vector<bool> disparos;
        for (const auto& r : caso.revisiones) {
            disparos.push_back(regla.dispara(r));
            // Only a revision that fired is confirmed, the same order pasos follows with
            // procesada.
            if (disparos.back()) regla.disparada(r);
        }
        EXPECT_EQ(disparos, caso.disparos);
    }
    // A failed processing confirms nothing: the same revision triggers again.
    ReglaDisparo regla;
    regla.disparada(7);
    EXPECT_TRUE(regla.dispara(8));
    EXPECT_TRUE(regla.dispara(8));
}

TEST(FlujoNotificaciones, VidaDeLaSuscripcion) {
    // The lifetime is held between 60 and 3600 seconds, both included. The largest u64 must give
    // 3600: turned into a signed number before the limits are applied, it would become -1 and end
    // up as 60.
    const std::vector<std::pair<std::uint64_t, long>> casos = {
        {0, 60},     {59, 60},     {60, 60},     {61, 61},    {600, 600},
        {3600, 3600}, {3601, 3600}, {10000, 3600}, {std::numeric_limits<std::uint64_t>::max(), 3600}};
    for (const auto& [renovarEn, segundos] : casos)
        EXPECT_EQ(vidaSuscripcion(renovarEn), seconds(segundos)) << renovarEn;
}

TEST(FlujoNotificaciones, Retroceso) {
    // A back office that fails at once every time.
    Retroceso r;
    std::vector<long> esperas;
    // With cycles of 0 s and a random part of 0 the waits are exact: they double from 1000 to
    // 32000 ms, and the next, 64000, is cut to 60000.
    for (int i = 0; i < 9; ++i) esperas.push_back(r.siguiente(seconds(0), 0).count());
    EXPECT_EQ(esperas, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));

    // The random part adds 4 ms per unit, 0 to 1020 ms, and does not double.
    Retroceso azar;
    // 1000 + 255 * 4 = 2020.
    EXPECT_EQ(azar.siguiente(seconds(1), 255), milliseconds(2020));
    // 2000 + 1 * 4 = 2004. Had the earlier random part been doubled as well, this would be 4044.
    EXPECT_EQ(azar.siguiente(seconds(1), 1), milliseconds(2004));
    // delay() is the base of the next wait in seconds, without the random part: 1, then 2, now 4.
    EXPECT_EQ(azar.delay(), 4u);

    // 30 s exactly still doubles; a cycle that lasted longer waits 1 s and
    // restarts the doubling from 2 s.
    Retroceso largo;
    EXPECT_EQ(largo.siguiente(seconds(0), 0), milliseconds(1000));
    EXPECT_EQ(largo.siguiente(seconds(30), 0), milliseconds(2000));
    // Without the long cycle this wait would have been 4000.
    EXPECT_EQ(largo.siguiente(seconds(31), 0), milliseconds(1000));
    EXPECT_EQ(largo.siguiente(seconds(0), 0), milliseconds(2000));
    EXPECT_EQ(largo.siguiente(seconds(0), 0), milliseconds(4000));
    // A stream that lasted its lifetime resets the delay to 1 s.
    largo.reiniciar();
    // The next wait was due to be 8000. A cycle of 5 s is too short to restart the doubling, so
    // the 1000 comes from reiniciar alone.
    EXPECT_EQ(largo.siguiente(seconds(5), 0), milliseconds(1000));
}

TEST(FlujoNotificaciones, DireccionDelFlujo) {
    Suscripcion s;
    s.origen = "https://quindora-impresion.firebaseio.com";
    s.canal = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The token mixes characters that must be escaped with some that must not: + becomes %2B, the
    // two bytes of ñ become %C3%B1, a space becomes +, and ~ . _ - stay as they are.
    s.token = "tok+1/\xC3\xB1 =a~b.c_d-e";
    EXPECT_EQ(urlFlujo(s),
              "https://quindora-impresion.firebaseio.com/versiones/0f8fad5b-d9cb-469f-a165-70867728950e.json"
              "?auth=tok%2B1%2F%C3%B1+%3Da~b.c_d-e");
}

TEST(FlujoNotificaciones, ExtensionesDeLaCarpeta) {
    // The last dot counts, unless it is the first character: ".ruta" and ".tmpAb12Cd" have no
    // extension, whereas "a." has an empty one. Case is kept, so "RUTA" does not equal "ruta".
    const std::vector<std::pair<std::string, std::optional<std::string>>> casos = {
        {"a.ruta", "ruta"}, {"a.b.ruta", "ruta"}, {".ruta", std::nullopt}, {"a.RUTA", "RUTA"},
        {"agente.lock", "lock"}, {"sin", std::nullopt}, {"a.", ""}, {".tmpAb12Cd", std::nullopt},
    };
    for (const auto& [nombre, ext] : casos) EXPECT_EQ(extension(nombre), ext) << nombre;
}

}  // namespace
}  // namespace quindora::prueba_agente
