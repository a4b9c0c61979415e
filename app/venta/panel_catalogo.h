// The sale screen's catalog panel: the search that also takes scanned codes,
// its results twelve at a time, the seller's favourites and the refresh of
// the local catalog. `ControladorPanelCatalogo` holds the logic (testable without
// painting); `VistaPanelCatalogo` only shows it and forwards input.
#pragma once

#include "nucleo/json.h"
#include "nucleo/reloj.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace quindora {

class ApiCaja;
class ArticuloCatalogoPOS;

// What the panel needs of the local catalog. The sale screen wires it to the
// catalog synchronisation and calls `ControladorPanelCatalogo::catalogoActualizado` on
// each of its change notifications.
struct FuenteCatalogo {
    std::function<bool()> enUso;   // a local catalog answers "articulos" and "favoritos"
    std::function<bool()> listo;   // the local catalog is ready
    std::function<bool()> alDia;   // the local catalog is current (none: always)
    std::function<QCoro::Task<>()> actualizar;  // refresh the local catalog (none: nothing to do)
};
// Everything from the client's catalog service, when it exists; without one
// no local catalog is in use.
FuenteCatalogo fuenteCatalogoDe(ApiCaja* api);

// The sale screen's flags the panel follows.
struct CondicionesPanel {
    bool ocupado = false;     // an operation of the funnel runs
    bool bloqueada = false;   // rows ignore taps
    bool procesando = false;  // the read loop runs
    int enEspera = 0;         // queued codes
    bool hayRechazadas = false;
};

using AccionPanel = std::function<QCoro::Task<>()>;
// The sale screen's single-flight funnel: runs the action, or drops it while one runs.
using OperarPanel = std::function<void(AccionPanel)>;

class ControladorPanelCatalogo : public QObject {
    Q_OBJECT
public:
    static constexpr int porPagina = 12;
    static inline const QString mensajeFalloBusqueda = QStringLiteral("No se pudo buscar. Reintenta la búsqueda.");

    // `reloj` null: the client's clock.
    ControladorPanelCatalogo(ApiCaja* api, FuenteCatalogo fuente, OperarPanel operar, Reloj* reloj = nullptr,
                  QObject* parent = nullptr);
    ~ControladorPanelCatalogo() override;

    // --- Operations --------------------------------------------------------
    // Page `pagina` (0-based) of the trimmed search text; an answer that comes
    // after a newer search started is dropped. Failures pass on.
    QCoro::Task<> buscar(int pagina);
    // The field's change callback: restarts the debounce (35 ms with a local
    // catalog, 200 ms without); the search then runs here and handles its failure.
    void cambiarBusqueda(const QString& texto);
    // Never fails; a failure keeps the previous favourites.
    QCoro::Task<> actualizarFavoritos();
    // F5 and the refresh button: the local catalog (when in use), then page 0
    // and the favourites together; a failure of the search passes on.
    QCoro::Task<> actualizarCatalogo();
    // Each change notification of the catalog synchronisation.
    void catalogoActualizado();

    // Sets the field's text from the screen (a scan clears it) and drops any
    // pending or running search.
    void fijarBusqueda(const QString& texto);
    // A queued or resolved scan: drops the pending wait and any running search.
    void descartarBusqueda();

    // --- Input from the view (funnel where the screen's actions go) ---------
    void pedirActualizacion();
    void paginaAnterior();
    void paginaSiguiente();
    void alternarFavoritos();
    void tocarFila(const Json& fila);
    void enviarBusqueda();  // Enter in the field

    void setCondiciones(const CondicionesPanel& condiciones);
    const CondicionesPanel& condiciones() const { return _condiciones; }

    // --- State read by the view -------------------------------------------
    const QString& busqueda() const { return _busqueda; }
    const std::vector<Json>& resultados() const { return _resultados; }
    const std::vector<Json>& favoritos() const { return _favoritos; }
    bool verFavoritos() const { return _verFavoritos; }
    int pagina() const { return _pagina; }
    long long totalResultados() const { return _totalResultados; }
    quint64 secuencia() const { return _secuencia; }
    bool esperandoBusqueda() const;

    bool vistaFavoritos() const;
    const std::vector<Json>& filas() const;
    QString titulo() const;
    QString conteo() const;
    bool puedeAnterior() const;
    bool puedeSiguiente() const;
    bool catalogoLocal() const;
    // A local catalog in use that is not current: the cloud-off icon.
    bool catalogoGuardado() const;
    QString ayudaActualizar() const;
    bool mostrarFavoritos() const { return !_favoritos.empty(); }
    QString ayudaFavoritos() const;
    QString sufijoBusqueda() const;
    bool busquedaHabilitada() const { return !_condiciones.bloqueada || _condiciones.procesando; }
    bool filasTocables() const { return !_condiciones.bloqueada; }

signals:
    // Anything shown changed (title, count, buttons, icons).
    void cambio();
    // The list shown changed: the view rebuilds its rows.
    void filasCambiadas();
    // The field's text was set from here (not typed).
    void busquedaFijada(const QString& texto);
    // A row tapped while the screen is not blocked: the screen runs
    // operar(agregar(fila)).
    void articuloTocado(const Json& fila);
    // A search started by typing failed with something other than a refusal.
    void falloBusqueda(const QString& mensaje);
    // A search started by typing got a 401: the screen runs its salir.
    void sesionVencida();
    // Enter in the field: the screen queues the text as a code.
    void lecturaEnviada(const QString& texto);
    void revisarLecturasPedido();
    void atajosPedidos();

private:
    QCoro::Task<> buscarAlEscribir();
    QCoro::Task<> repetirPagina();
    void programarEspera();

    ApiCaja* _api;
    FuenteCatalogo _fuente;
    OperarPanel _operar;
    Reloj* _reloj;
    CondicionesPanel _condiciones;

    QString _busqueda;
    std::vector<Json> _resultados;
    std::vector<Json> _favoritos;
    bool _verFavoritos = true;
    int _pagina = 0;
    long long _totalResultados = 0;
    quint64 _secuencia = 0;
    std::unique_ptr<Temporizador> _esperaBusqueda;
};

// The panel's view. The field is exposed so the screen can install its
// scanner detection and restore the focus.
class VistaPanelCatalogo : public QWidget {
    Q_OBJECT
public:
    VistaPanelCatalogo(ControladorPanelCatalogo* controlador, ApiCaja* api, QWidget* parent = nullptr);

    ControladorPanelCatalogo* controlador() const { return _controlador; }
    QLineEdit* campoBusqueda() const { return _campo; }
    QToolButton* botonActualizar() const { return _actualizar; }
    QToolButton* botonFavoritos() const { return _favoritos; }
    QToolButton* botonRevisar() const { return _revisar; }
    QToolButton* botonAtajos() const { return _atajos; }
    QPushButton* botonAnterior() const { return _anterior; }
    QPushButton* botonSiguiente() const { return _siguiente; }
    QLabel* etiquetaTitulo() const { return _titulo; }
    QLabel* etiquetaConteo() const { return _conteo; }
    QLabel* textoVacio() const { return _vacio; }
    const std::vector<ArticuloCatalogoPOS*>& filas() const { return _filas; }

protected:
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void refrescar();
    void reconstruirFilas();
    // Moves the focus `paso` rows from `desde` (the field or a row); answers whether it moved.
    bool moverEnLista(QWidget* desde, int paso);

    QPointer<ControladorPanelCatalogo> _controlador;
    ApiCaja* _api;
    QLabel* _titulo;
    QToolButton* _actualizar;
    QToolButton* _favoritos;
    QToolButton* _revisar;
    QToolButton* _atajos;
    QLineEdit* _campo;
    QLabel* _sufijo;
    QStackedLayout* _lista;
    QScrollArea* _desplazable;
    QVBoxLayout* _cajaFilas;
    QLabel* _vacio;
    QLabel* _conteo;
    QPushButton* _anterior;
    QPushButton* _siguiente;
    std::vector<ArticuloCatalogoPOS*> _filas;
    bool _enfocado = false;
};

}  // namespace quindora
