// Shared dialogs and input checks: text entry fields, the form dialog, the
// choice dialog and the validators. Validators fail with ErrorFormato whose
// message is the Spanish text the seller sees.
#pragma once

#include "diseno_pos.h"
#include "diseno_pos_campo.h"
#include "diseno_pos_modal.h"
#include "nucleo/errores.h"
#include "nucleo/json.h"
#include "navegador_pos.h"
#include "nucleo/reloj.h"

#include <QWidget>
#include <any>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>
#include <vector>

class QLabel;
class QScrollArea;

namespace quindora {

// --- Validators ------------------------------------------------------------

struct OpcionesCantidad {
    bool entero = true;
    Json minimo = 0;
    Json maximo = 999'999'999'999;  // twelve nines
};

// A quantity or amount: an integer, or a decimal with up to six places when
// not `entero`; "," counts as the decimal point.
Json cantidad(const QString& texto, const OpcionesCantidad& opciones = {});
std::optional<Json> cantidadValida(const QString& texto);
QString requerido(const QString& texto);
QString razon(const QString& texto);

// A field rule: any validator above, or a lambda around one.
using Regla = std::function<void(const QString&)>;
// None when valid, else the format error's message; other failures pass on.
std::optional<QString> validarDato(const std::optional<QString>& texto, const Regla& validador);

// --- Form model ------------------------------------------------------------

class CampoEntradaPOS;

// A keyed form: the container of a dialog's fields. Its fields validate as
// the user types once `validarAlEscribir` is on.
class FormularioPOS : public QWidget {
    Q_OBJECT
public:
    explicit FormularioPOS(QWidget* parent = nullptr);
    void setContenido(QWidget* contenido);
    bool validarAlEscribir() const { return _validarAlEscribir; }
    void setValidarAlEscribir(bool valor) { _validarAlEscribir = valor; }
    // The form's fields in their order in the form.
    QList<CampoEntradaPOS*> campos() const;
    static FormularioPOS* de(const QWidget* w);

private:
    bool _validarAlEscribir = false;
};

// True when every field is valid. Otherwise, after the current frame, the
// first invalid field (if still shown) takes the focus and is scrolled to a
// quarter of the visible height.
bool validarFormulario(FormularioPOS* formulario);

// Enter in dialogs: with `avanzar`, move to the next text field of the focus
// scope; from the last one (or anything else) run the action.
void confirmarConTeclado(const std::function<void()>& accion, bool avanzar = true);

// --- Text entry ------------------------------------------------------------

struct OpcionesEntrada {
    bool importe = false;
    QString key;
    std::optional<int> largo;
    bool numero = false;
    Regla regla;
    Reloj* reloj = nullptr;  // the amount protection's clock; the system's when none
};

class CampoEntradaPOS : public QWidget {
    Q_OBJECT
public:
    static const QString textoLecturaIgnorada;

    CampoEntradaPOS(const QString& etiqueta, const QString& inicial, std::function<void(const QString&)> alCambiar,
                    OpcionesEntrada opciones, QWidget* parent = nullptr);

    CampoTextoPOS* editor() const { return _editor; }
    CampoProtegidoPOS* protegido() const { return _protegido; }
    QString texto() const;
    QString clave() const { return _opciones.key; }
    // The current error, computed in the field's order of checks.
    std::optional<QString> error() const;
    // Computes and shows the error; true when valid.
    bool validar();
    QString errorMostrado() const;

private:
    void alEditar();
    void mostrar(const std::optional<QString>& error);

    OpcionesEntrada _opciones;
    std::function<void(const QString&)> _alCambiar;
    QLabel* _etiqueta;
    CampoTextoPOS* _editor = nullptr;
    CampoProtegidoPOS* _protegido = nullptr;
    QLabel* _error;
};

CampoEntradaPOS* entrada(const QString& etiqueta, const QString& inicial,
                         std::function<void(const QString&)> alCambiar, OpcionesEntrada opciones = {});

// --- Form dialog -----------------------------------------------------------

struct OpcionesEditar {
    QString accion = QStringLiteral("Guardar");
    bool avanzarEnCampos = false;
    bool confirmarConEnter = false;
    bool reservarAltura = false;
    std::optional<QString> subtitulo;
    // Enter sends what the seller did not type here (a prefilled amount, a
    // default): see ModalPOS::Config::pausaEnter.
    Reloj* pausaEnter = nullptr;
};

// The hidden error line under a form dialog's fields.
QLabel* etiquetaErrorDialogo(QWidget* padre);

// Builds the body; receives the dialog's refresh, which runs the form's
// checks again and redraws it after the content changed.
using ConstructorContenido = std::function<QWidget*(std::function<void()> reconstruir)>;

// The dialog behind `editar`: a controller the tests can drive directly.
class DialogoEditarPOS : public QObject {
    Q_OBJECT
public:
    DialogoEditarPOS(QWidget* contexto, const QString& titulo, ConstructorContenido construir,
                     std::function<std::any()> resultado, OpcionesEditar opciones);

    RutaPOS* ruta() const { return _ruta; }
    ModalPOS* marco() const { return _marco; }
    FormularioPOS* formulario() const { return _formulario; }
    std::optional<QString> error() const { return _error; }
    // The main action (button or Enter).
    void principal();
    void reconstruir();
    // Rethrows what the result function raised other than a format error.
    void relanzar() const;

private:
    void mostrarError();

    QPointer<RutaPOS> _ruta;
    QPointer<ModalPOS> _marco;
    QPointer<FormularioPOS> _formulario;
    QPointer<QLabel> _etiquetaError;
    std::function<std::any()> _resultado;
    std::optional<QString> _error;
    std::exception_ptr _fallo;
};

QCoro::Task<std::optional<std::any>> editarValor(QWidget* contexto, QString titulo, ConstructorContenido construir,
                                                 std::function<std::any()> resultado, OpcionesEditar opciones = {});

// Opens the form dialog and awaits its typed result (none when cancelled or
// closed from outside). A failure of `resultado` other than a format error
// closes the dialog and is rethrown here.
template <class F, class T = std::invoke_result_t<F>>
QCoro::Task<std::optional<T>> editar(QWidget* contexto, QString titulo, ConstructorContenido construir, F resultado,
                                     OpcionesEditar opciones = {}) {
    // A named wrapper: GCC 12 destroys a lambda built inside the co_await twice.
    std::function<std::any()> envoltura = [resultado = std::move(resultado)]() -> std::any {
        return std::any(resultado());
    };
    auto valor = co_await editarValor(contexto, std::move(titulo), std::move(construir), std::move(envoltura),
                                      std::move(opciones));
    if (!valor) co_return std::nullopt;
    std::optional<T> tipado = std::any_cast<T>(std::move(*valor));
    co_return tipado;
}

// --- Choice dialog ---------------------------------------------------------

struct OpcionesElegir {
    bool reservarAltura = false;
    std::optional<QString> vacio;
    // A choice that records money: see ModalPOS::Config::pausaEnter.
    Reloj* pausaEnter = nullptr;
};

// Opens the choice dialog over labels in display order; the chosen index.
RutaPOS* abrirElegir(QWidget* contexto, const QString& titulo, const QStringList& etiquetas,
                     const OpcionesElegir& opciones);

template <class K>
QCoro::Task<std::optional<K>> elegir(QWidget* contexto, QString titulo, std::vector<std::pair<K, QString>> opciones,
                                     OpcionesElegir extra = {}) {
    QStringList etiquetas;
    for (const auto& [clave, etiqueta] : opciones) etiquetas << etiqueta;
    auto* ruta = abrirElegir(contexto, titulo, etiquetas, extra);
    auto indice = co_await esperarResultado<int>(ruta);
    if (!indice) co_return std::nullopt;
    co_return opciones.at(std::size_t(*indice)).first;
}

}  // namespace quindora
