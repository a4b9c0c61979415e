// The payment wizard's rules without its widgets: which steps exist, where
// each action leads, the cash part, the change, "Faltan", the combined cash +
// card payment, paging and the result. The dialog shows this state and
// forwards input; tests drive it directly.
#pragma once

#include "cobro.h"
#include "red/sesion_caja.h"

#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quindora::internos {

class ControladorCobro {
public:
    ControladorCobro(std::int64_t total, std::vector<MedioPago> medios,
                     const std::optional<ReceptorFactura>& receptorInicial);

    // --- State --------------------------------------------------------------
    // "pago"; "revision" while an invoice's pre-check reported issues; for a
    // cash medium "combinar", "parte" and "efectivo" as they apply; the
    // invoice's "cliente" and "receptor" last.
    QStringList pasosPara(bool factura) const;
    QStringList pasos() const { return pasosPara(_factura); }
    const QString& paso() const { return _paso; }
    int indicePaso() const;
    std::int64_t total() const { return _total; }
    const std::vector<MedioPago>& medios() const { return _medios; }
    const MedioPago& medio() const { return _medio; }
    const std::optional<QString>& formaPagoId() const { return _formaPagoId; }
    bool combinar() const { return _combinar; }
    bool factura() const { return _factura; }
    bool autovalidar() const { return _autovalidar; }
    bool procesando() const { return _procesando; }
    bool ocupado() const { return _ocupado; }
    int pagina() const { return _pagina; }
    const QString& recibido() const { return _recibido; }
    const QString& parte() const { return _parte; }
    const std::optional<QString>& tituloVerificacion() const { return _tituloVerificacion; }
    Json& receptor() { return _receptor; }
    const Json& receptor() const { return _receptor; }
    std::vector<Json>& incidencias() { return _incidencias; }
    QString& busquedaClientes() { return _busquedaClientes; }

    // The cash part: the total, or the "parte" of a combined payment.
    std::int64_t importe() const;
    // A card machine takes part: the medium's own, or one combined with cash.
    bool manual() const;

    // --- What the frame shows --------------------------------------------
    QString titulo() const;
    // "Paso i de n", the verification step counted when a card takes part.
    QString subtitulo() const;
    struct Accion {
        QString etiqueta;
        bool confirma = false;  // runs the document confirmation, else `continuar`
        bool conEnter = false;
        bool habilitada = true;  // false: shown disabled
    };
    // The step's main action; none on "combinar" and, except on "pago", while busy.
    std::optional<Accion> accion() const;
    bool puedeVolver() const;
    // "Vuelto": what the received text gives over the cash part, never below 0.
    std::int64_t vuelto() const;
    // The field rules: their message, or none when the text is valid.
    std::optional<QString> errorRecibido(const QString& texto) const;
    std::optional<QString> errorParte(const QString& texto) const;
    // "Combinar con tarjeta" / "Cambiar combinación", or none when not offered.
    std::optional<QString> botonCombinar() const;
    // Paged option lists: `pagina` clamped, entries [desde, hasta).
    struct Pagina {
        int porPagina = 4;
        int desde = 0;
        int hasta = 0;
        int paginas = 1;
    };
    Pagina paginar(int cantidad, bool compacto);
    std::vector<std::pair<QString, QString>> opcionesMedios() const;
    std::vector<std::pair<QString, QString>> opcionesCombinar() const;

    // --- Input ------------------------------------------------------------------
    void ir(const QString& paso);
    void atras();
    void elegirMedio(const QString& id);
    void elegirDocumento(const QString& clave);
    void pedirCombinar();
    void elegirCombinacion(const QString& clave);
    void setRecibido(const QString& texto);
    void setParte(const QString& texto) { _parte = texto; }
    void setPagina(int pagina) { _pagina = pagina; }
    void setOcupado(bool ocupado) { _ocupado = ocupado; }
    void setAutovalidar(bool valor) { _autovalidar = valor; }

    // After the form validated: goes to the step that follows (true), or
    // says none follows (false). From "pago" when `desdePago`.
    bool avanzar(bool desdePago);
    // The result from the state; throws ErrorFormato on a bad received amount.
    CobroElegido construirCobro() const;
    // Marks the result built; with a card, switches to the verification step.
    void completar(const CobroElegido& cobro);

private:
    std::int64_t _total;
    std::vector<MedioPago> _medios;
    MedioPago _medio;
    QString _recibido;
    bool _recibidoEditado = false;
    QString _busquedaClientes;
    QString _parte;
    QString _paso = QStringLiteral("pago");
    std::optional<QString> _formaPagoId;
    bool _combinar = false;
    bool _factura = false;
    bool _autovalidar = false;
    bool _procesando = false;
    Json _receptor;
    int _pagina = 0;
    bool _ocupado = false;
    std::vector<Json> _incidencias;
    std::optional<QString> _tituloVerificacion;
};

// Card media: "maquina" true and "efectivo" not true.
std::vector<MedioPago> tarjetasDe(const std::vector<MedioPago>& medios);

}  // namespace quindora::internos
