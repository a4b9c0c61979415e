// The card check: finds out what happened to a card charge at the terminal
// and acts on it — registers the sale, leaves the charge pending, or voids it.
// Stand-alone machines are confirmed by the seller; integrated terminals are
// polled through the back office every 3 s.
#pragma once

#include "cobro.h"
#include "diseno/diseno_pos_modal.h"
#include "nucleo/reloj.h"

#include <QPointer>
#include <memory>
#include <optional>

class QLabel;

namespace quindora {

class ApiCaja;

struct OpcionesTarjeta {
    // The charge belongs to the cart on screen.
    bool carritoActual = true;
    // Shows the views inside the caller's dialog (the wizard); none: a dialog of their own.
    PresentarVerificacion presentar;
};

// What to do with `cobro`. None: no decision (the view went away, or the
// reversal form was cancelled). Request failures pass on unchanged.
QCoro::Task<std::optional<ResultadoTarjeta>> resolverTarjeta(QWidget* contexto, ApiCaja* api, CobroManual cobro,
                                                             bool autorizaCaja, OpcionesTarjeta opciones = {});

// The seller's check view ("Verificar tarjeta · $ …"). Its choices record
// the charge, so an Enter within 0.5 s of it showing (on `reloj`) decides nothing.
ModalPOS* vistaVerificarTarjeta(const CobroManual& cobro, bool autorizaCaja, bool carritoActual,
                                ResponderVerificacion responder, std::optional<QString> subtitulo, Reloj& reloj);

// Shows a check view in a dialog of its own over `contexto`: each answer
// closes it; removed from the screen it yields none.
QCoro::Task<std::optional<QString>> presentarEnDialogo(QPointer<QWidget> contexto, ConstruirVerificacion construir);

namespace internos {

// The wait for an integrated terminal: polls the charge's state, one request
// at a time, 3 s after each answer, until a state other than "por_verificar"
// arrives or the seller leaves it pending. Delivers exactly one state.
class EsperaTerminal : public ModalPOS {
    Q_OBJECT
public:
    EsperaTerminal(ApiCaja* api, CobroManual cobro, std::optional<QString> subtitulo,
                   std::function<void(const QString&)> alResultado, QWidget* parent = nullptr);
    ~EsperaTerminal() override;

    bool terminado() const { return _terminado; }
    const std::optional<QString>& mensaje() const { return _mensaje; }
    QString textoEstado() const;
    // Once only; later calls are dropped.
    void finalizar(const QString& estado);

private:
    void consultar();
    // Ends the wait without a result: nothing more is sent.
    void detener();
    static QCoro::Task<> consultarDe(QPointer<EsperaTerminal> espera, ApiCaja* api, QString ruta);
    void fijarMensaje(const std::optional<QString>& mensaje);

    ApiCaja* _api;
    CobroManual _cobro;
    std::function<void(const QString&)> _alResultado;
    std::unique_ptr<Temporizador> _espera;
    bool _terminado = false;
    bool _vigilada = false;  // its route's close stops it
    std::optional<QString> _mensaje;
    QLabel* _estado = nullptr;
};

}  // namespace internos
}  // namespace quindora
