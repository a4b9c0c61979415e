// Job processing and acknowledgements against the local test back office,
// with a recording stand-in for lp (real CUPS runs in the agent's end-to-end
// tests). The crash states are seeded as files.
#include <gtest/gtest.h>

#include <filesystem>

#include "apoyo.h"
#include "backoffice_prueba.h"
#include "carpeta_agente.h"
#include "fallo.h"
#include "registros.h"
#include "rutas_impresion.h"
#include "trabajos.h"

namespace quindora::prueba_agente {
namespace {

namespace fs = std::filesystem;
using namespace quindora::impresion;
using quindora::prueba::BackofficePrueba;
using quindora::prueba::ImpresionPrueba;
using quindora::prueba::Peticion;
using quindora::prueba::Respuesta;

const std::string clave = std::string(32, 'a') + std::string(32, '1');
const std::string rutaSiguiente = "/pos/impresion/siguiente";

std::string idTrabajo(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "6f1c2a4e-0b7d-4c3a-9e21-%012d", n);
    return id;
}

class Trabajos : public ::testing::Test {
protected:
    void SetUp() override {
        bo.iniciar();
        configuracion.baseBackoffice = bo.url("/pos/impresion");
        configuracion.archivoCA = bo.rutaCA().string();
        llamadas = tmp / "llamadas";
        configuracion.lpstat = escribirGuion(tmp.ruta() / "lpstat", "cat '" + (tmp / "colas") + "'");
        escribir(tmp / "colas", "Caja\n");
        // Records its arguments, the job markers as they are while it runs,
        // and the text; exits with the status in the file "estado-lp".
        configuracion.lp = escribirGuion(
            tmp.ruta() / "lp",
            "n=$(cat '" + llamadas + "' 2>/dev/null | wc -l)\n"
            "marcas=''; for f in '" + carpeta + "'/*.trabajo; do [ -f \"$f\" ] && marcas=\"$marcas$(basename \"$f\")=$(cat \"$f\");\"; done\n"
            "echo \"$* | $marcas\" >> '" + llamadas + "'\n"
            "cat > '" + (tmp / "texto") + "'$n\n"
            "exit $(cat '" + (tmp / "estado-lp") + "' 2>/dev/null || echo 0)");
        impresion->agregarImpresora(clave);
        rutaRuta = carpeta + "/3b241101-e2bb-4255-8caf-4136c566a962.ruta";
        escribir(rutaRuta, escribirRuta({clave, "Caja"}));
        rutaAcuse = carpeta + "/3b241101-e2bb-4255-8caf-4136c566a962.acuse";
    }

    std::string procesar(const std::string& autorizacion = "Bearer " + clave) {
        const ContextoTrabajos contexto{configuracion, carpeta, rutaRuta, cliente, autorizacion, "Caja"};
        try {
            procesar_trabajos(contexto);
            return "";
        } catch (const Fallo& f) {
            return f.what();
        }
    }

    std::vector<std::string> lineasLp() const {
        std::vector<std::string> lineas;
        std::string texto = leer(llamadas);
        std::size_t inicio = 0;
        while (inicio < texto.size()) {
            const auto fin = texto.find('\n', inicio);
            lineas.push_back(texto.substr(inicio, fin - inicio));
            inicio = fin + 1;
        }
        return lineas;
    }

    // Files of the data folder other than the .ruta.
    std::vector<std::string> estadoCarpeta() const {
        std::vector<std::string> nombres;
        for (const auto& e : fs::directory_iterator(carpeta))
            if (e.path().extension() != ".ruta") nombres.push_back(e.path().filename().string());
        std::sort(nombres.begin(), nombres.end());
        return nombres;
    }

    // Method and path of every request, in order.
    std::vector<std::string> peticiones() const {
        std::vector<std::string> r;
        for (const auto& p : bo.registro()) r.push_back(p.metodo + " " + p.ruta);
        return r;
    }

    std::optional<std::string> estadoEnBackoffice(const std::string& id) const {
        for (const auto& t : impresion->trabajos(clave))
            if (t.id == id) return t.estado;
        return std::nullopt;
    }

    CarpetaTemporal tmp;
    Configuracion configuracion = configuracionDePrueba(tmp);
    BackofficePrueba bo;
    std::shared_ptr<ImpresionPrueba> impresion = quindora::prueba::rutasImpresion(bo);
    std::string carpeta = carpeta_agente(configuracion);
    ClienteHttp cliente;
    std::string llamadas, rutaRuta, rutaAcuse;
};

TEST_F(Trabajos, SinTrabajosNoEscribeNada) {
    EXPECT_EQ(procesar(), "");
    const auto registro = bo.registro();
    ASSERT_EQ(registro.size(), 1u);
    EXPECT_EQ(registro[0].metodo, "POST");
    EXPECT_EQ(registro[0].ruta, rutaSiguiente);
    EXPECT_EQ(registro[0].cabecera("authorization"), "Bearer " + clave);
    EXPECT_EQ(registro[0].cuerpo, "");
    EXPECT_TRUE(estadoCarpeta().empty());
    EXPECT_TRUE(lineasLp().empty());
}

TEST_F(Trabajos, TresTrabajosSeImprimenYAcusanEnOrden) {
    const std::vector<std::string> textos = {"Uno\n", "Dos \xC3\xB1" "and\xC3\xBA\r\n", ""};
    for (int i = 0; i < 3; ++i) impresion->agregarTrabajo(clave, idTrabajo(i), textos[i]);
    EXPECT_EQ(procesar(), "");

    const auto lp = lineasLp();
    ASSERT_EQ(lp.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The marker says "revisar" while the text goes to the queue.
        EXPECT_EQ(lp[i], "-d Caja -t Quindora POS -o document-format=text/plain - | " + idTrabajo(i) +
                             ".trabajo=revisar;");
        EXPECT_EQ(leer(tmp / ("texto" + std::to_string(i))), textos[i]);
        EXPECT_EQ(estadoEnBackoffice(idTrabajo(i)), "enviado");
    }
    const auto puts = bo.registro("PUT", "/pos/impresion/" + idTrabajo(1));
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].cuerpo, "{\"estado\":\"enviado\"}");
    EXPECT_EQ(puts[0].cabecera("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(puts[0].cabecera("authorization"), "Bearer " + clave);
    // Each job fully acknowledged before the next is asked for.
    EXPECT_EQ(peticiones(), (std::vector<std::string>{
                                "POST " + rutaSiguiente, "PUT /pos/impresion/" + idTrabajo(0),
                                "POST " + rutaSiguiente, "PUT /pos/impresion/" + idTrabajo(1),
                                "POST " + rutaSiguiente, "PUT /pos/impresion/" + idTrabajo(2),
                                "POST " + rutaSiguiente}));
    EXPECT_TRUE(estadoCarpeta().empty());
}

// What a crash left in the folder decides the acknowledgement; nothing that
// was taken before is printed again.
TEST_F(Trabajos, MarcasDejadasPorUnCorte) {
    struct Caso {
        std::string marca;
        std::string estado;
    };
    const std::vector<Caso> casos = {
        {"revisar", "revisar"},   {"enviado", "enviado"}, {"enviado\n", "revisar"},
        {"ENVIADO", "revisar"},   {"", "revisar"},        {"otra cosa", "revisar"},
    };
    int n = 10;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.marca);
        const auto id = idTrabajo(n++);
        escribir(carpeta + "/" + id + ".trabajo", caso.marca);
        impresion->agregarTrabajo(clave, id, "no debe salir");
        EXPECT_EQ(procesar(), "");
        EXPECT_EQ(estadoEnBackoffice(id), caso.estado);
        EXPECT_EQ(bo.registro("PUT", "/pos/impresion/" + id).at(0).cuerpo, "{\"estado\":\"" + caso.estado + "\"}");
        EXPECT_TRUE(estadoCarpeta().empty());
    }
    EXPECT_TRUE(lineasLp().empty());
}

TEST_F(Trabajos, AcusePendienteVaAntesQueTodo) {
    // Written by a run that died before the back office answered; the id in
    // upper case is sent in lower case.
    const auto id = idTrabajo(1);
    std::string mayusculas = id;
    for (auto& c : mayusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    impresion->agregarTrabajo(clave, id, "ya impreso");
    impresion->agregarTrabajo(clave, idTrabajo(2), "nuevo");
    escribir(rutaAcuse, "{\"id\":\"" + mayusculas + "\",\"estado\":\"enviado\"}");
    escribir(carpeta + "/" + id + ".trabajo", "enviado");

    // Refused with 500, then with a redirect: kept, and no job is asked for.
    bo.fallar("PUT", "/pos/impresion/" + id, Respuesta::error(500, "caido"));
    EXPECT_NE(procesar().find("500"), std::string::npos);
    bo.fallar("PUT", "/pos/impresion/" + id, Respuesta::vacia(302).conCabecera("Location", "/otra"));
    EXPECT_NE(procesar().find("302"), std::string::npos);
    EXPECT_TRUE(bo.registro("POST", rutaSiguiente).empty());
    EXPECT_EQ(estadoCarpeta(), (std::vector<std::string>{"3b241101-e2bb-4255-8caf-4136c566a962.acuse", id + ".trabajo"}));

    EXPECT_EQ(procesar(), "");
    EXPECT_EQ(peticiones(), (std::vector<std::string>{
                                "PUT /pos/impresion/" + id, "PUT /pos/impresion/" + id, "PUT /pos/impresion/" + id,
                                "POST " + rutaSiguiente, "PUT /pos/impresion/" + idTrabajo(2),
                                "POST " + rutaSiguiente}));
    EXPECT_EQ(estadoEnBackoffice(id), "enviado");
    EXPECT_EQ(lineasLp().size(), 1u);  // only the new job
    EXPECT_TRUE(estadoCarpeta().empty());
}

TEST_F(Trabajos, AcusePendienteRechazadoCon409) {
    // The back office already holds another state for this job: 409 drops the
    // acknowledgement, keeps the marker, and the next job follows.
    const auto id = idTrabajo(1);
    impresion->agregarTrabajo(clave, id, "uno");
    const Acuse previo{id, "revisar"};
    escribir(rutaAcuse, escribirAcuse(previo));
    EXPECT_EQ(enviar_acuse(carpeta, rutaAcuse, cliente, configuracion, "Bearer " + clave, previo),
              ResultadoAcuse::Aceptado);
    EXPECT_FALSE(fs::exists(rutaAcuse));

    impresion->agregarTrabajo(clave, idTrabajo(2), "dos");
    escribir(rutaAcuse, escribirAcuse({id, "enviado"}));
    escribir(carpeta + "/" + id + ".trabajo", "enviado");
    EXPECT_EQ(procesar(), "");
    EXPECT_EQ(estadoEnBackoffice(id), "revisar");
    EXPECT_EQ(estadoEnBackoffice(idTrabajo(2)), "enviado");
    EXPECT_EQ(estadoCarpeta(), (std::vector<std::string>{id + ".trabajo"}));
    EXPECT_EQ(leer(carpeta + "/" + id + ".trabajo"), "enviado");
}

// A job whose acknowledgement was refused and that the back office hands out
// again ends the run instead of looping; it is never printed twice.
TEST_F(Trabajos, TrabajoRechazadoYEntregadoOtraVezNoGira) {
    const auto id = idTrabajo(1);
    impresion->agregarTrabajo(clave, id, "uno");
    bo.fallar("PUT", "/pos/impresion/" + id, Respuesta::error(409, "operacion_distinta"));
    EXPECT_NE(procesar(), "");
    EXPECT_EQ(bo.registro("POST", rutaSiguiente).size(), 2u);
    EXPECT_EQ(bo.registro("PUT", "/pos/impresion/" + id).size(), 1u);
    EXPECT_EQ(estadoCarpeta(), (std::vector<std::string>{id + ".trabajo"}));

    // A later run settles it from the marker.
    EXPECT_EQ(procesar(), "");
    EXPECT_EQ(estadoEnBackoffice(id), "enviado");
    EXPECT_EQ(lineasLp().size(), 1u);
    EXPECT_TRUE(estadoCarpeta().empty());
}

TEST_F(Trabajos, ImpresionFallidaSeAcusaRevisar) {
    escribir(tmp / "estado-lp", "1");
    impresion->agregarTrabajo(clave, idTrabajo(1), "rechazado por la cola");
    EXPECT_EQ(procesar(), "");
    EXPECT_EQ(lineasLp().size(), 1u);
    EXPECT_EQ(estadoEnBackoffice(idTrabajo(1)), "revisar");

    // The queue left the system: nothing reaches lp.
    escribir(tmp / "colas", "Otra\n");
    impresion->agregarTrabajo(clave, idTrabajo(2), "sin cola");
    EXPECT_EQ(procesar(), "");
    EXPECT_EQ(lineasLp().size(), 1u);
    EXPECT_EQ(estadoEnBackoffice(idTrabajo(2)), "revisar");
    EXPECT_TRUE(estadoCarpeta().empty());
}

TEST_F(Trabajos, FallosQueNoEscribenNada) {
    struct Caso {
        const char* nombre;
        Respuesta respuesta;
    };
    const std::vector<Caso> casos = {
        {"objeto vacío", Respuesta::json(200, quindora::prueba::Json::object())},
        {"sin texto", Respuesta::json(200, {{"id", idTrabajo(1)}})},
        {"id que no es UUID", Respuesta::json(200, {{"id", "123"}, {"texto", "x"}})},
        {"arreglo vacío", Respuesta::bytes(200, "[]", "application/json")},
        {"no es JSON", Respuesta::bytes(200, "nul", "application/json")},
        {"401", Respuesta::error(401, "no_autorizado")},
        {"500", Respuesta::error(500, "caido")},
        {"redirección", Respuesta::bytes(303, "null", "application/json").conCabecera("Location", "/x")},
        {"cuerpo de más de 10 MiB", Respuesta::bytes(200, "\"" + std::string(10 * 1024 * 1024, 'x') + "\"",
                                                     "application/json")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        bo.fallar("POST", rutaSiguiente, caso.respuesta);
        EXPECT_NE(procesar(), "");
        EXPECT_TRUE(estadoCarpeta().empty());
    }
    // An unknown key is refused by the back office itself.
    EXPECT_NE(procesar("Bearer otra").find("401"), std::string::npos);
    EXPECT_TRUE(lineasLp().empty());
    EXPECT_TRUE(bo.registro("PUT", "/pos/impresion/" + idTrabajo(1)).empty());
}

TEST_F(Trabajos, EstadoIlegibleDetieneLaImpresora) {
    // A damaged acknowledgement blocks the printer until it is repaired.
    escribir(rutaAcuse, "{\"id\":");
    impresion->agregarTrabajo(clave, idTrabajo(1), "espera");
    EXPECT_NE(procesar(), "");
    EXPECT_TRUE(bo.registro().empty());
    fs::remove(rutaAcuse);

    // A marker that cannot be read: the job is not printed.
    fs::create_directory(carpeta + "/" + idTrabajo(1) + ".trabajo");
    EXPECT_NE(procesar(), "");
    EXPECT_TRUE(lineasLp().empty());
    EXPECT_TRUE(bo.registro("PUT", "/pos/impresion/" + idTrabajo(1)).empty());
}

}  // namespace
}  // namespace quindora::prueba_agente
