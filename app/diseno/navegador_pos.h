// In-window stack of pages and modal dialogs. Every route is a layer that
// covers the root widget: pages paint the screen background, modals a
// barrier. Input and focus stay inside the topmost layer, and a route's
// result is awaited, never spun in a nested event loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <any>
#include <coroutine>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace quindora {

class NavegadorPOS;
class Reloj;
class SeguimientoEnter;

namespace internos {
struct EstadoRuta {
    bool cerrada = false;
    std::optional<std::any> resultado;
    std::vector<std::coroutine_handle<>> esperando;
};

struct EsperaRuta {
    std::shared_ptr<EstadoRuta> estado;
    bool await_ready() const noexcept { return estado->cerrada; }
    void await_suspend(std::coroutine_handle<> h) { estado->esperando.push_back(h); }
    std::optional<std::any> await_resume() { return estado->resultado; }
};
}  // namespace internos

class RutaPOS : public QObject {
    Q_OBJECT
public:
    enum class Tipo { Pagina, Modal };

    Tipo tipo() const { return _tipo; }
    QWidget* contenido() const { return _contenido; }
    QWidget* capa() const { return _capa; }
    bool abierta() const { return !_estado->cerrada; }
    const std::optional<std::any>& resultado() const { return _estado->resultado; }

    // Closes with no result (cancel, a tap outside, a close from outside).
    void cerrar();
    void cerrarCon(std::any valor);

    // Awaits the close; none when it was closed without a result.
    internos::EsperaRuta operator co_await() const { return {_estado}; }

signals:
    void cerrada();

private:
    friend class NavegadorPOS;
    RutaPOS(NavegadorPOS* navegador, Tipo tipo, QWidget* contenido, QWidget* capa);
    void terminar(std::optional<std::any> valor);

    QPointer<NavegadorPOS> _navegador;
    Tipo _tipo;
    QPointer<QWidget> _contenido;
    QPointer<QWidget> _capa;
    // The focused widget when the route opened, then its ancestors: the
    // focus goes back to the nearest of them still shown.
    std::vector<QPointer<QWidget>> _focoPrevio;
    std::shared_ptr<internos::EstadoRuta> _estado = std::make_shared<internos::EstadoRuta>();
};

class NavegadorPOS : public QObject {
    Q_OBJECT
public:
    // Barrier and dialog insets.
    static constexpr int insetHorizontal = 12;
    static constexpr int insetVertical = 8;

    explicit NavegadorPOS(QWidget* raiz);
    ~NavegadorPOS() override;

    // The navigator of the window that holds `w`, or none.
    static NavegadorPOS* de(const QWidget* w);
    // The same for a dialog about to open: never null, throws when `w` is
    // in no navigator ("No hay dónde mostrar el diálogo.").
    static NavegadorPOS* paraDialogo(const QWidget* w);

    QWidget* raiz() const { return _raiz; }
    // `pagina` fills the root above everything open.
    RutaPOS* abrirPagina(QWidget* pagina);
    // `marco` (usually a ModalPOS) is centred over a barrier; a tap on the
    // barrier closes the route with no result when `cerrarAlTocarFuera`.
    RutaPOS* abrirModal(QWidget* marco, bool cerrarAlTocarFuera = true);

    RutaPOS* superior() const;
    int profundidad() const { return int(_rutas.size()); }
    // The open route whose layer holds `w`; none for the shell below them all.
    RutaPOS* rutaDe(const QWidget* w) const;
    // Nothing is open above `w` (for the shell: no route is open).
    bool esSuperior(const QWidget* w) const;
    // Closes every route, topmost first, each with no result.
    void cerrarTodo();

    // Where a modal frame of `preferido` size stands in a root of `raiz` size.
    static QRect geometriaModal(QSize raiz, QSize preferido);

    // The watch of the application's Enter on `reloj`, started by the first
    // call for that clock and kept while this navigator lives. The screen
    // under the dialogs starts it, so a key that went down before a dialog
    // existed is known when the dialog asks.
    SeguimientoEnter& seguirEnter(Reloj& reloj);

signals:
    void cambio();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    friend class RutaPOS;
    RutaPOS* abrir(RutaPOS::Tipo tipo, QWidget* widget, bool cerrarAlTocarFuera);
    void quitar(RutaPOS* ruta);
    void ajustar();
    void atraparFoco(QWidget* anterior, QWidget* actual);

    QPointer<QWidget> _raiz;
    std::vector<RutaPOS*> _rutas;
    std::vector<SeguimientoEnter*> _enter;  // one per clock, children of this
    bool _moviendoFoco = false;
};

// The route's result as a T; none when closed without one.
template <class T>
QCoro::Task<std::optional<T>> esperarResultado(RutaPOS* ruta) {
    auto valor = co_await *ruta;
    if (!valor || !valor->has_value()) co_return std::nullopt;
    co_return std::any_cast<T>(std::move(*valor));
}

}  // namespace quindora
