/*
 * Turns text into percent-encoded UTF-8 for query strings and path segments, and reads query
 * strings back. Both encoders work byte by byte and share one set of characters that can pass
 * unescaped; they differ in the space, which is + in a query and %20 in a segment. Parsing splits
 * on the separators before decoding, so an escaped & or = stays inside its name or value.
 */
#include "codificacion.h"

namespace quindora {
namespace {

bool noReservado(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// High half first: in UTF-8 ñ is the bytes C3 B1, so two calls write %C3%B1.
void escapar(QByteArray& destino, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    destino.append('%');
    destino.append(hex[c >> 4]);
    destino.append(hex[c & 0x0F]);
}

int valorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

QByteArray codificarFormulario(const QString& valor) {
    const QByteArray utf8 = valor.toUtf8();
    QByteArray salida;
    salida.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ')
            salida.append('+');
        else if (noReservado(c))
            salida.append(ch);
        else
            escapar(salida, c);
    }
    return salida;
}

QByteArray consulta(const ParametrosConsulta& parametros) {
    QByteArray salida;
    for (const auto& [nombre, valor] : parametros) {
        // The output is non-empty after the first pair even when its name and value are empty,
        // since = is always written.
        if (!salida.isEmpty()) salida.append('&');
        salida.append(codificarFormulario(nombre));
        salida.append('=');
        salida.append(codificarFormulario(valor));
    }
    return salida;
}

QString decodificarFormulario(QByteArrayView texto) {
    QByteArray bytes;
    bytes.reserve(texto.size());
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%' && i + 2 < texto.size() && valorHex(texto[i + 1]) >= 0 && valorHex(texto[i + 2]) >= 0) {
            // For %2B this gives 2 * 16 + 11 = 43, the plus sign; a cut-off escape such as %4 at
            // the end falls through and is kept.
            bytes.append(static_cast<char>(valorHex(texto[i + 1]) * 16 + valorHex(texto[i + 2])));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    // Converted only once all bytes are gathered, because one character may span several escapes.
    return QString::fromUtf8(bytes);
}

ParametrosConsulta leerConsulta(QByteArrayView texto) {
    ParametrosConsulta parametros;
    qsizetype inicio = 0;
    while (inicio <= texto.size()) {
        qsizetype fin = texto.indexOf('&', inicio);
        if (fin < 0) fin = texto.size();
        const QByteArrayView par = texto.sliced(inicio, fin - inicio);
        if (!par.isEmpty()) {
            // Only the first = splits: a=b=c gives a and b=c, and a piece without one gets a null
            // value.
            const qsizetype igual = par.indexOf('=');
            if (igual < 0)
                parametros.emplace_back(decodificarFormulario(par), QString());
            else
                parametros.emplace_back(decodificarFormulario(par.first(igual)),
                                        decodificarFormulario(par.sliced(igual + 1)));
        }
        inicio = fin + 1;
    }
    return parametros;
}

QByteArray segmento(const QString& valor) {
    const QByteArray utf8 = valor.toUtf8();
    // "." and ".." would be dot segments that climb the path: escape them whole.
    const bool soloPuntos = !utf8.isEmpty() && utf8.count('.') == utf8.size();
    QByteArray salida;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (noReservado(c) && !(soloPuntos && c == '.'))
            salida.append(ch);
        else
            escapar(salida, c);
    }
    return salida;
}

}  // namespace quindora
