#include "impresion.h"

#include "nucleo/errores.h"
#include "red/red.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace quindora {
namespace {

// The agent answers one short JSON value or one message line; anything far
// larger is not an answer of ours.
constexpr qsizetype limiteCanal = 8 * 1024 * 1024;
Json leerRespuesta(const QByteArray& bytes) {
    if (!utf8Valido(bytes)) throw ErrorFormato("La respuesta del agente de impresión no es texto UTF-8 válido");
    return leerJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// A failed agent's message is its last line; what the print tool wrote ahead
// of it can be long. Only the end of standard error is kept while reading,
// and the notice gets at most the last few lines of it, each cut short.
constexpr qsizetype colaError = 16 * 1024;
constexpr qsizetype lineasMensaje = 6;
constexpr qsizetype largoLinea = 300;
constexpr qsizetype largoMensaje = 1200;

// Both channels are collected from the start, so a child that writes much
// never blocks while the command is still being written.
struct Recogida {
    QByteArray salida;
    QByteArray error;       // the last colaError bytes
    qint64 largoError = 0;  // everything the agent wrote there
    bool excedida = false;

    void anotarError(const QByteArray& bytes) {
        largoError += bytes.size();
        error += bytes;
        if (error.size() > colaError) error.remove(0, error.size() - colaError);
    }
};

QString recortar(QString texto, qsizetype largo) {
    if (texto.size() <= largo) return texto;
    texto.truncate(largo - 1);
    if (!texto.isEmpty() && texto.back().isHighSurrogate()) texto.chop(1);
    return texto + QChar(0x2026);
}

// The readable end of a failed agent's standard error.
QString mensajeFallo(const Recogida& r) {
    // The print tool's lines ahead of the agent's message may not be UTF-8;
    // they must not hide that message behind a decoding error.
    QString texto = QString::fromUtf8(r.error).trimmed();
    QStringList lineas = texto.split(QLatin1Char('\n'));
    const bool sinPrincipio = r.largoError > r.error.size();
    // The first kept line may be a piece of a longer one.
    if (sinPrincipio && lineas.size() > 1) lineas.removeFirst();
    const bool cortado = sinPrincipio || lineas.size() > lineasMensaje;
    if (lineas.size() > lineasMensaje) lineas = lineas.mid(lineas.size() - lineasMensaje);
    for (auto& l : lineas) l = recortar(l, largoLinea);
    texto = lineas.join(QLatin1Char('\n')).trimmed();
    if (cortado && !texto.isEmpty()) texto.prepend(QChar(0x2026) + QStringLiteral("\n"));
    if (texto.size() > largoMensaje) texto = QChar(0x2026) + texto.right(largoMensaje - 1);
    return texto;
}

}  // namespace

QString rutaAgenteDe(const QString& ejecutable) {
    return QDir::cleanPath(QFileInfo(ejecutable).absolutePath() + QStringLiteral("/../Helpers/quindora-impresion"));
}

QString rutaAgente() {
    const QString propio = QCoreApplication::applicationFilePath();
    const QString canonico = QFileInfo(propio).canonicalFilePath();
    return rutaAgenteDe(canonico.isEmpty() ? propio : canonico);
}

QCoro::Task<Json> servicioImpresion(OrdenAgente orden) {
    const QString programa = rutaAgente();
    auto respuesta = co_await servicioImpresion(std::move(orden), programa);
    co_return respuesta;
}

QCoro::Task<Json> servicioImpresion(OrdenAgente orden, QString programa) {
    // Owned by this call alone: a screen closed meanwhile does not end the
    // child (a "vincular" finishes its link) and QProcess reaps it.
    auto proceso = std::make_unique<QProcess>();
    auto recogida = std::make_shared<Recogida>();
    QProcess* p = proceso.get();
    QObject::connect(p, &QProcess::readyReadStandardOutput, p, [p, recogida] {
        recogida->salida += p->readAllStandardOutput();
        if (recogida->salida.size() > limiteCanal) {
            recogida->excedida = true;
            p->kill();
        }
    });
    QObject::connect(p, &QProcess::readyReadStandardError, p, [p, recogida] {
        recogida->anotarError(p->readAllStandardError());
        if (recogida->largoError > limiteCanal) {
            recogida->excedida = true;
            p->kill();
        }
    });
    p->setProgram(programa);
    p->setArguments({});
    p->start();
    // A failed start ends "Starting" as well; no time limit of our own here.
    while (p->state() == QProcess::Starting) co_await qCoro(p, &QProcess::stateChanged);
    if (p->state() == QProcess::NotRunning && p->error() == QProcess::FailedToStart) {
        // The system's own text ("execvp: …") tells the seller nothing.
        if (!QFileInfo::exists(programa)) throw ErrorES(textoAgenteAusente);
        throw ErrorES(textoAgenteNoInicia);
    }

    const std::string texto = orden.dump();  // compact, no trailing line feed
    p->write(texto.data(), qint64(texto.size()));
    // The agent reads to the end of its input: closing is what starts it.
    // The close completes on the loop; the exit comes after it.
    p->closeWriteChannel();

    if (p->state() != QProcess::NotRunning) co_await qCoro(p, &QProcess::finished);
    recogida->salida += p->readAllStandardOutput();
    recogida->anotarError(p->readAllStandardError());
    if (recogida->excedida) throw ErrorFormato("El agente de impresión respondió demasiado");
    if (p->exitStatus() != QProcess::NormalExit) throw ErrorES(textoAgenteInterrumpido);

    if (p->exitCode() == 0) {
        // Warnings after a success are not failures: stderr is ignored.
        Json respuesta = leerRespuesta(recogida->salida);
        co_return respuesta;
    }
    const QString mensaje = mensajeFallo(*recogida);
    if (mensaje.isEmpty()) throw ErrorFormato(textoAgenteSinMensaje);
    throw ErrorFormato(mensaje);
}

ServicioImpresion servicioImpresionCon(QString programa) {
    return [programa](OrdenAgente orden) { return servicioImpresion(std::move(orden), programa); };
}

}  // namespace quindora
