// Local catalog speed on a realistic 100,000-presentation catalog (50,000
// products): full package apply against the floor of a bare insert loop of
// the same rows, and the register's lookups (text search with one and two
// words, code scan, favourites) with median and p99 per call.
#include "catalogo/catalogo_sqlite.h"
#include "nucleo/codificacion.h"
#include "catalogo/paquete_catalogo.h"
#include "carpeta_temporal.h"
#include "generador_catalogo.h"

#include <QStringList>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

using namespace quindora;
using namespace quindora::pruebas;
namespace fs = std::filesystem;


// One row as both tables receive it, computed ahead for the floor.
struct FilaDirecta {
    // codigo and sku are lower-cased, nombre and presentacion normalised, datos is the whole row
    // as JSON, and texto is what goes into the search table.
    std::string id, producto, nombre, presentacion, codigo, sku, datos, texto;
    int base;
};

// The folder is declared first so that it outlives the other members. The package and the direct
// rows come from the same products, which is what makes the two ways of loading comparable.
struct Datos {
    CarpetaTemporal carpeta{"bench-catalogo"};
    JsonOrdenado estado = estadoCatalogo("cat-1", 1);
    JsonOrdenado productos;
    std::string paquete;
    std::vector<FilaDirecta> filas;

    Datos() {
        productos = generarProductos();
        paquete = armarPaquete(contenidoPaquete(estado, 0, productos));
        for (const auto& p : productos) {
            const bool grupos = !p["grupos"].empty();
            // Taken by value on purpose: conModificadores is added to the copy, and the generated
            // products stay as they were packed.
            for (JsonOrdenado a : p["articulos"]) {
                a["conModificadores"] = grupos;
                // A missing key or a value that is not a string, such as null, gives an empty text
                // instead of a conversion error.
                auto texto = [&](const char* clave) {
                    return a.contains(clave) && a[clave].is_string() ? minusculasCatalogo(a[clave].get<std::string>())
                                                                     : std::string();
                };
                FilaDirecta f;
                f.id = a["id"];
                f.producto = p["id"];
                f.nombre = normalizarCatalogo(a["producto"].get<std::string>());
                f.presentacion = normalizarCatalogo(a["presentacion"].get<std::string>());
                f.codigo = texto("codigo");
                f.sku = texto("sku");
                f.base = a["base"] == true ? 1 : 0;
                f.datos = a.dump();
                // The parts are joined with spaces so that words of neighbouring fields do not run
                // together. An empty code or SKU just leaves an extra space.
                f.texto = f.nombre + " " + f.presentacion + " " + normalizarCatalogo(f.sku) + " " +
                          normalizarCatalogo(f.codigo);
                filas.push_back(std::move(f));
            }
        }
    }

    // Gives a path to a new, empty database. The catalog class is opened and closed once to create
    // the tables, which the direct inserts rely on.
    fs::path nuevaBase(const std::string& nombre) {
        const fs::path ruta = carpeta.ruta() / nombre;
        // The write-ahead log and shared-memory files go too, because a log left behind belongs to
        // the deleted database. Removing a file that does not exist is not an error.
        for (const char* sufijo : {"", "-wal", "-shm"}) fs::remove(ruta.string() + sufijo);
        CatalogoSqlite(ruta).cerrar();
        return ruta;
    }
};

// Generated on the first call and kept for the whole run. The benchmarks reach it before their
// timed loops, so the cost of generating stays out of the figures.
Datos& datos() {
    static Datos d;
    return d;
}

// A database holding the whole catalog, for the lookups.
CatalogoSqlite& catalogoLleno() {
    // The file is filled first and opened for lookups afterwards. Forty presentations are passed
    // to favoritos() so that the favourites benchmark has something to find. Being static, it runs
    // once, and nuevaBase does not delete the file under the open catalog.
    static std::unique_ptr<CatalogoSqlite> catalogo = [] {
        Datos& d = datos();
        const fs::path ruta = d.nuevaBase("lleno.sqlite");
        aplicarCatalogo(ruta, d.estado, 0, d.paquete);
        auto c = std::make_unique<CatalogoSqlite>(ruta);
        c->favoritos(idsPresentaciones(d.productos, 40));
        return c;
    }();
    return *catalogo;
}

void BM_AplicarPaqueteCompleto(benchmark::State& state) {
    Datos& d = datos();
    for (auto _ : state) {
        state.PauseTiming();
        // Recreated with the clock stopped, so each iteration applies the package to an empty
        // catalog.
        const fs::path ruta = d.nuevaBase("aplicar.sqlite");
        state.ResumeTiming();
        // The 0 is the same value that was given to contenidoPaquete when the package was built.
        aplicarCatalogo(ruta, d.estado, 0, d.paquete);
    }
    state.counters["presentaciones"] = static_cast<double>(d.filas.size());
    // Decimal megabytes: 12,500,000 bytes are shown as 12.5.
    state.counters["paquete_MB"] = static_cast<double>(d.paquete.size()) / 1e6;
}

// The same full package over a file that already holds the catalog.
void BM_AplicarPaqueteSobreCatalogo(benchmark::State& state) {
    Datos& d = datos();
    const fs::path ruta = d.nuevaBase("reemplazar.sqlite");
    // This first apply fills the file outside the loop, so even the first timed one replaces
    // existing rows.
    aplicarCatalogo(ruta, d.estado, 0, d.paquete);
    for (auto _ : state) aplicarCatalogo(ruta, d.estado, 0, d.paquete);
}

// Only verify + inflate + parse: the share of the apply that is not SQLite.
void BM_LeerPaquete(benchmark::State& state) {
    Datos& d = datos();
    // DoNotOptimize keeps the parsed result alive, so the compiler cannot drop the work being
    // measured.
    for (auto _ : state) benchmark::DoNotOptimize(leerPaqueteCatalogo(d.estado, 0, d.paquete));
}

// The floor: the same rows, already folded and serialised, inserted by a
// plain loop with the same connection settings and one transaction.
void BM_InsercionesDirectas(benchmark::State& state) {
    Datos& d = datos();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path ruta = d.nuevaBase("directas.sqlite");
        state.ResumeTiming();
        ConexionSqlite c(ruta, ConexionSqlite::Modo::LecturaEscritura);
        c.ejecutar("PRAGMA busy_timeout=5000");
        // A negative cache size is in KiB for SQLite, so this is 128 MiB.
        c.ejecutar("PRAGMA cache_size=-131072");
        // One transaction for all rows; otherwise SQLite would commit after each insert and the
        // time would be mostly commits. IMMEDIATE takes the write lock at once.
        c.ejecutar("BEGIN IMMEDIATE");
        {
            // Both statements live in an inner block, so they are gone before the COMMIT below.
            SentenciaSqlite articulo = c.preparar("INSERT INTO articulos VALUES(?,?,?,?,?,?,?,?)", true);
            SentenciaSqlite busqueda = c.preparar("INSERT INTO busqueda(rowid,texto) VALUES(?,?)", true);
            for (const auto& f : d.filas) {
                articulo.enlazar(1, f.id, false)
                    .enlazar(2, f.producto, false)
                    .enlazar(3, f.nombre, false)
                    .enlazar(4, f.presentacion, false)
                    .enlazar(5, f.base)
                    .enlazar(6, f.codigo, false)
                    .enlazar(7, f.sku, false)
                    .enlazar(8, f.datos, false);
                articulo.ejecutar();
                // A statement that has run must be reset before it can be bound and run again for
                // the next row.
                articulo.reiniciar();
                // The search row takes the rowid of the article just inserted, which links the two
                // tables. It has to be read before this insert, which sets a last rowid of its
                // own.
                busqueda.enlazar(1, c.ultimoRowid()).enlazar(2, f.texto, false).ejecutar();
                busqueda.reiniciar();
            }
        }
        // The state row is written in the same transaction, with the identifier and revision that
        // Datos gives to estadoCatalogo.
        c.ejecutar("INSERT OR REPLACE INTO estado VALUES(1,'cat-1',1)");
        c.ejecutar("COMMIT");
    }
}

// Per-call latencies over a fixed list of references, reported as counters.
void medirConsultas(benchmark::State& state, const std::vector<QString>& referencias) {
    // Fetched before the loop, so filling the catalog on first use is not timed. The list of
    // references must not be empty, as its size is used as a divisor below.
    CatalogoSqlite& catalogo = catalogoLleno();
    std::vector<double> tiempos;
    std::size_t i = 0;
    std::int64_t filas = 0;
    for (auto _ : state) {
        const auto inicio = std::chrono::steady_clock::now();
        // Goes round the list in order: with 10 references and 500 iterations, each one is asked
        // 50 times.
        const Json respuesta = catalogo.buscar(referencias[i++ % referencias.size()]);
        // The clock is read as soon as the search returns, so reading the total below does not
        // enter these latencies.
        tiempos.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count());
        filas += respuesta["total"].get<std::int64_t>();
        benchmark::DoNotOptimize(respuesta);
    }
    std::sort(tiempos.begin(), tiempos.end());
    auto percentil = [&](double p) {
        // Takes a sorted sample by position, without interpolation. With 2000 samples p99 is index
        // 1980, the 1981st smallest. The cap keeps the index in range, since p = 1 would point one
        // past the end.
        return tiempos[std::min(tiempos.size() - 1, static_cast<std::size_t>(p * static_cast<double>(tiempos.size())))];
    };
    state.counters["mediana_ms"] = percentil(0.5);
    state.counters["p99_ms"] = percentil(0.99);
    state.counters["max_ms"] = tiempos.back();
    state.counters["total_medio"] = static_cast<double>(filas) / static_cast<double>(tiempos.size());
}

// The query is appended as it stands, so a caller with spaces or accents must encode it first.
QString referencia(const std::string& consulta) {
    return QString::fromUtf8("articulos?limite=12&") + QString::fromUtf8(consulta);
}

// One word as a seller types it: the whole word, or only its first three
// letters (a much wider match on a 240-word vocabulary).
std::vector<QString> consultasUnaPalabra(qsizetype letras) {
    // letras is the prefix length, and 0 means the whole word. Words sharing a prefix leave
    // repeated references, so common prefixes are asked more often.
    std::vector<QString> salida;
    for (const auto& palabra : palabrasCatalogo()) {
        const QString p = QString::fromStdString(palabra);
        salida.push_back(referencia("q=" + codificarFormulario(letras ? p.left(letras) : p).toStdString()));
    }
    // The fixed seed gives the same order in each run of a build, so results can be compared.
    std::shuffle(salida.begin(), salida.end(), std::mt19937(7));
    return salida;
}

// Two words: pairs taken from real product names, and a prefix of the second.
std::vector<QString> consultasDosPalabras() {
    std::vector<QString> salida;
    const auto& productos = datos().productos;
    // Samples the catalog evenly instead of using all of it: 50,000 products give 516 names, and
    // up to two references from each.
    for (std::size_t i = 0; i < productos.size(); i += 97) {
        const QString nombre = normalizarCatalogo(QString::fromStdString(productos[i]["articulos"][0]["producto"]));
        const QStringList palabras = nombre.split(u' ', Qt::SkipEmptyParts);
        if (palabras.size() < 2) continue;
        // The last word, not necessarily the second: a name of three words is searched by its
        // first and third.
        const QString segunda = palabras.last();
        salida.push_back(referencia("q=" + codificarFormulario(palabras.first() + " " + segunda).toStdString()));
        salida.push_back(referencia("q=" + codificarFormulario(palabras.first() + " " + segunda.left(3)).toStdString()));
    }
    return salida;
}

void BM_BuscarUnaPalabra(benchmark::State& state) {
    // Static, so the list is built once, before the timed loop, and reused if the library calls
    // this function again.
    static const auto consultas = consultasUnaPalabra(0);
    medirConsultas(state, consultas);
}

void BM_BuscarTresLetras(benchmark::State& state) {
    static const auto consultas = consultasUnaPalabra(3);
    medirConsultas(state, consultas);
}

void BM_BuscarDosPalabras(benchmark::State& state) {
    static const auto consultas = consultasDosPalabras();
    medirConsultas(state, consultas);
}

// One or two letters, a digit, a code prefix: the widest matches a seller
// meets while typing.
void BM_BuscarPrefijoCorto(benchmark::State& state) {
    static const auto consultas = [] {
        std::vector<QString> salida;
        // Plain letters and digits need no form encoding, so they are joined directly.
        for (const char* q : {"c", "s", "7", "780", "p", "a", "ca", "pa", "m", "78"})
            salida.push_back(referencia(std::string("q=") + q));
        return salida;
    }();
    medirConsultas(state, consultas);
}

// The first search of a freshly opened file (or after an apply): it reads
// the name-order positions once.
void BM_PrimeraBusqueda(benchmark::State& state) {
    // Called for its side effect: it makes sure lleno.sqlite exists and is full before it is
    // opened again here.
    catalogoLleno();
    const fs::path ruta = datos().carpeta.ruta() / "lleno.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        // A new object for each iteration, opened with the clock stopped. Reusing one would
        // measure later searches, which already have the positions. Its destruction falls inside
        // the timed part.
        CatalogoSqlite catalogo(ruta);
        state.ResumeTiming();
        benchmark::DoNotOptimize(catalogo.buscar(referencia("q=cafe")));
    }
}

void BM_BuscarCodigo(benchmark::State& state) {
    static const auto consultas = [] {
        std::vector<QString> salida;
        // With 500 codes, the 2000 iterations ask for each one four times.
        for (const auto& codigo : codigosPresentaciones(datos().productos, 500))
            salida.push_back(QString::fromStdString("articulos?codigo=" + codigo));
        return salida;
    }();
    medirConsultas(state, consultas);
}

// The code typed into the search box: exact code first, then name matches.
void BM_BuscarCodigoComoTexto(benchmark::State& state) {
    static const auto consultas = [] {
        std::vector<QString> salida;
        // The same codes as in BM_BuscarCodigo, but sent as q and with the limit of 12, so the two
        // results show what the text route costs.
        for (const auto& codigo : codigosPresentaciones(datos().productos, 500))
            salida.push_back(referencia("q=" + codigo));
        return salida;
    }();
    medirConsultas(state, consultas);
}

void BM_Favoritos(benchmark::State& state) {
    static const std::vector<QString> consultas = {QStringLiteral("favoritos")};
    medirConsultas(state, consultas);
}

void BM_ListaCompletaPrimeraPagina(benchmark::State& state) {
    static const std::vector<QString> consultas = {QStringLiteral("articulos?limite=12")};
    medirConsultas(state, consultas);
}

}  // namespace

// One apply per repetition, five times, so the library also reports mean, median and deviation.
// The direct inserts use the same setting to stay comparable.
BENCHMARK(BM_AplicarPaqueteCompleto)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_InsercionesDirectas)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_LeerPaquete)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AplicarPaqueteSobreCatalogo)->Unit(benchmark::kMillisecond)->Iterations(2);
// The fixed iteration count is also the number of latency samples: 2000 leave 19 above the p99
// index, while 500 leave 4, so p99 is coarser in the benchmarks with 500.
BENCHMARK(BM_BuscarUnaPalabra)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_BuscarTresLetras)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_BuscarDosPalabras)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_BuscarPrefijoCorto)->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_PrimeraBusqueda)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BuscarCodigo)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_BuscarCodigoComoTexto)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_Favoritos)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_ListaCompletaPrimeraPagina)->Unit(benchmark::kMicrosecond)->Iterations(500);

BENCHMARK_MAIN();
