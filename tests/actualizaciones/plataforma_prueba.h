// Operating-system double for self-update: records every program run with its
// arguments, answers scripted exit statuses, and for ditto really takes the
// installer package out of the downloaded zip (stored entries only).
#pragma once

#include "actualizacion/plataforma_actualizacion.h"
#include "nucleo/tarea_compartida.h"

#include <QDir>
#include <QFile>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quindora::prueba {

// The one stored entry of a zip built by the test back office, or nothing.
inline std::optional<std::pair<QString, QByteArray>> entradaZip(const QByteArray& zip) {
    auto u16 = [&](qsizetype i) { return quint16(quint8(zip[i]) | quint8(zip[i + 1]) << 8); };
    auto u32 = [&](qsizetype i) { return quint32(u16(i)) | quint32(u16(i + 2)) << 16; };
    if (zip.size() < 30 || u32(0) != 0x04034b50 || u16(8) != 0) return std::nullopt;
    const quint32 largo = u32(18);
    const quint16 nombre = u16(26), extra = u16(28);
    const qsizetype datos = 30 + nombre + extra;
    if (datos + qsizetype(largo) > zip.size()) return std::nullopt;
    return std::make_pair(QString::fromUtf8(zip.mid(30, nombre)), zip.mid(datos, largo));
}

class PlataformaPrueba : public PlataformaActualizacion {
public:
    QString version = QStringLiteral("1.9.9");
    QString rutaEjecutable = QStringLiteral("/Users/ana/Applications/Quindora POS.app/Contents/MacOS/Quindora POS");
    std::optional<QString> valorHome = QStringLiteral("/Users/ana");
    std::map<QString, int> estados;  // exit status by program; 0 otherwise
    std::vector<QStringList> llamadas;  // program followed by its arguments
    std::vector<int> salidas;
    // When set, the installer runs until the test fulfils it.
    std::shared_ptr<Compartido<bool>> compuertaInstalador;

    QString versionAplicacion() const override { return version; }
    QString ejecutable() const override { return rutaEjecutable; }
    std::optional<QString> home() const override { return valorHome; }
    void salir(int estado) override { salidas.push_back(estado); }

    QCoro::Task<int> ejecutar(QString programa, QStringList argumentos) override {
        llamadas.push_back(QStringList{programa} + argumentos);
        const auto it = estados.find(programa);
        const int estado = it == estados.end() ? 0 : it->second;
        if (programa == QLatin1String("/usr/bin/ditto") && estado == 0 && argumentos.size() == 4) {
            QFile archivo(argumentos[2]);
            if (!archivo.open(QIODevice::ReadOnly)) co_return 1;
            const auto entrada = entradaZip(archivo.readAll());
            if (!entrada) co_return 1;
            QFile salida(QDir(argumentos[3]).filePath(entrada->first));
            if (!salida.open(QIODevice::WriteOnly) || salida.write(entrada->second) != entrada->second.size())
                co_return 1;
        }
        if (programa == QLatin1String("/usr/sbin/installer") && compuertaInstalador)
            co_await compuertaInstalador->esperar();
        co_return estado;
    }

    std::vector<QString> programas() const {
        std::vector<QString> r;
        for (const auto& l : llamadas) r.push_back(l.first());
        return r;
    }
};

}  // namespace quindora::prueba
