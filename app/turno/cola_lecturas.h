// The sale screen's read queue: barcodes from the screen's reader and from
// the search field's own scanner detection. Codes that arrive while an
// operation runs wait; the queue resolves them one after another inside one
// funnel operation and keeps the ones it could not resolve for review.
#pragma once

#include "nucleo/json.h"

#include <QObject>
#include <QString>
#include <deque>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace quindora {

class ControladorTurnoCaja;

// A scanned code the read queue could not resolve, kept until reviewed.
struct LecturaRechazada {
    QString codigo;  // as read, trimmed
    QString motivo;  // the text shown for it
};

inline constexpr int largoMaximoLectura = 160;

class ColaLecturas : public QObject {
    Q_OBJECT
public:
    // Lives as long as `turno` (its child); reads the screen through it.
    explicit ColaLecturas(ControladorTurnoCaja& turno);

    bool procesando() const { return _procesando; }
    const std::vector<LecturaRechazada>& rechazadas() const { return _rechazadas; }
    const std::deque<QString>& lecturas() const { return _lecturas; }
    void encolarLectura(QString codigo, bool desdeBuscador = true);
    // Run inside the funnel by encolarLectura.
    QCoro::Task<> procesarLecturas();
    // The only row of the code, or the rejection.
    QCoro::Task<Json> resolverLectura(QString codigo);
    // The rejected codes' list; "Listo" clears them.
    QCoro::Task<> revisarLecturas();

signals:
    // The waiting count, the loop's state or the rejections changed.
    void condicionesCambiadas();
    // A batch's lines are stored: the screen shows them.
    void ventaCambiada();
    // The loop ended with rejected codes: the notice to show with the funnel's end.
    void porRevisar(const QString& aviso);
    // The seller reviewed the rejected codes.
    void revisadas();

private:
    ControladorTurnoCaja& _turno;
    bool _procesando = false;
    std::vector<LecturaRechazada> _rechazadas;
    std::deque<QString> _lecturas;
};

}  // namespace quindora
