// The self-update's limits at their stated values, written out here rather than
// read from the code: each wait runs on the manual clock to just before its
// limit (still running) and then to it (ended); the installer cap is met with
// a declared length of exactly 192 MiB and one byte more.
#include "entorno_versiones.h"
#include "espera_limite.h"

using namespace quindora;
using namespace quindora::prueba;
using namespace std::chrono_literals;

class LimitesVersiones : public SitioVersiones {
protected:
    void SetUp() override {
        SitioVersiones::SetUp();
        sitio->publicar("1.10.0", "contenido del instalador");
    }
    QString hostSitio() const { return QStringLiteral("127.0.0.1:%1").arg(bo.puerto()); }
    PaqueteActualizacion paquete(const QString& host) {
        const QUrl url(QStringLiteral("https://%1%2").arg(host, QString::fromStdString(sitio->rutaArchivo())));
        return PaqueteActualizacion(url, QString::fromStdString(sitio->digesto()), entornoDescarga());
    }
    // Whether the archive's file was created: its answer's head was accepted.
    bool archivoCreado() const {
        const auto c = carpetas();
        return c.size() == 1 &&
               QFileInfo::exists(QDir(temporal.filePath(c.at(0))).filePath(QStringLiteral("Quindora-POS-Mac-arm64.zip")));
    }
};

// Connection, answer head and body silence of the manifest and of the archive.
TEST_F(LimitesVersiones, CadaEsperaTerminaEnSuLimite) {
    ServidorMudo mudo;
    struct Caso {
        const char* nombre;
        std::chrono::milliseconds limite;
        bool manifiesto;   // else the archive download
        bool sinConexion;  // the host never completes the handshake
        std::function<void()> preparar;
        std::function<bool()> enCurso;  // the request is out and waiting
    };
    const std::string ruta = sitio->rutaArchivo();
    Respuesta silenciosa = Respuesta::bytes(200, sitio->archivo(), "application/zip");
    silenciosa.retrasoCuerpo = 120s;
    silenciosa.bytesAntesDeRetraso = 10;
    int conexiones = 0;
    const auto nuevaConexion = [&] { return mudo.aceptadas() > conexiones; };
    const Caso casos[] = {
        {"conexión del manifiesto, 5 s", 5s, true, true, [] {}, nuevaConexion},
        {"respuesta del manifiesto, 8 s", 8s, true, false,
         [&] { bo.retrasar("GET", "/pos-versiones.json", 60s); }, [&] { return pedidosManifiesto() > 0; }},
        {"conexión del archivo, 8 s", 8s, false, true, [] {}, nuevaConexion},
        {"respuesta del archivo, 15 s", 15s, false, false, [&] { bo.retrasar("GET", ruta, 60s); },
         [&] { return pedidosArchivo() > 0; }},
        {"archivo sin datos, 30 s", 30s, false, false, [&] { bo.fallar("GET", ruta, silenciosa); },
         [&] { return archivoCreado(); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        bo.quitarFallos();
        bo.limpiarRegistro();
        conexiones = mudo.aceptadas();
        c.preparar();
        auto o = opciones();
        if (c.sinConexion) o.hostVersiones = mudo.host();
        CanalVersiones canal(o);
        auto archivo = paquete(c.sinConexion ? mudo.host() : hostSitio());
        std::optional<TareaSuelta> tarea;
        if (c.manifiesto)
            tarea.emplace(canal.consultar());
        else
            tarea.emplace(archivo.descargar());
        ASSERT_TRUE(procesarHasta(c.enCurso));
        comprobarLimite(reloj, c.limite, *tarea);
        EXPECT_TRUE(tarea->error);
        EXPECT_TRUE(carpetas().isEmpty());
    }
}

// The hourly check: nothing before the hour, one check at it.
TEST_F(LimitesVersiones, LaConsultaEsCadaHora) {
    CanalVersiones canal(opciones());
    VersionPOS version(canal);
    sitio->manifiestoCrudo("{\"mac\":\"2.0\"}");  // fails silently: the checks go on
    version.iniciar();
    ASSERT_TRUE(procesarHasta([&] { return pedidosManifiesto() == 1 && !version.consultando(); }));
    for (std::size_t hora = 2; hora <= 3; ++hora) {
        reloj.avanzar(3600s - 1ms);
        girar();
        procesar(50ms);
        EXPECT_EQ(pedidosManifiesto(), hora - 1) << "checked before the hour";
        reloj.avanzar(1ms);
        ASSERT_TRUE(procesarHasta([&] { return pedidosManifiesto() == hora && !version.consultando(); }));
    }
}

// A declared length of exactly 192 MiB is accepted (the body starts arriving);
// one byte more is refused before any body is written. The cap a download
// gets when its options say nothing is the same number.
TEST_F(LimitesVersiones, ElInstaladorAdmiteHasta192MiB) {
    EXPECT_EQ(OpcionesVersiones{}.tamanoMaximo, 201326592);
    EXPECT_EQ(EntornoVersiones{}.tamanoMaximo, 201326592);

    const std::string ruta = sitio->rutaArchivo();
    for (const std::size_t declarado : {std::size_t(201326592), std::size_t(201326593)}) {
        SCOPED_TRACE(declarado);
        bo.quitarFallos();
        Respuesta grande = Respuesta::bytes(200, std::string(64, 'x'), "application/zip");
        grande.largoDeclarado = declarado;
        grande.retrasoCuerpo = 60s;
        grande.bytesAntesDeRetraso = 64;
        bo.fallar("GET", ruta, grande);
        auto archivo = paquete(hostSitio());
        TareaSuelta tarea(archivo.descargar());
        const bool leido = procesarHasta([&] { return archivoCreado() || tarea.listo; }, 5s) && !tarea.listo;
        if (declarado == 201326592) {
            EXPECT_TRUE(leido) << "the body of a declared 192 MiB was not read";
            reloj.avanzar(30s);  // the body stalls: it ends on its silence
        } else {
            EXPECT_FALSE(leido) << "the body of a declared 192 MiB + 1 was read";
        }
        ASSERT_TRUE(procesarHasta([&] { return tarea.listo; }));
        EXPECT_TRUE(tarea.error);
        EXPECT_TRUE(carpetas().isEmpty());
    }
}
