/*
 * Lets a seller tick the modifier options of a product and turns the ticks into one Json answer
 * with the options, the surcharge and the label. seleccionarModificadoresPOS requests the groups,
 * builds a SeleccionOpciones from them and shares it between the dialog's content and its result
 * callback. OpcionesModificadores draws that selection as check-box rows. A click changes the
 * selection first and the boxes are then set again from it, so the selection is the state and the
 * boxes only mirror it. Because it is held by shared_ptr, the ticks survive a rebuild of the
 * widgets.
 */
#include "modificadores.h"

#include "red/api.h"
#include "nucleo/codificacion.h"
#include "diseno/dialogos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <cmath>
#include <limits>

namespace quindora {
namespace {

constexpr auto separador = " · ";

// Name and price of an option: one line when wide enough, else the price
// under the name.
class TituloOpcion : public QWidget {
public:
    // Both labels must exist before disponer, which sets policies and alignment on them. The title
    // starts on one line, and resizeEvent corrects that once the real width is known.
    TituloOpcion(const QString& texto, const QString& precio, QWidget* parent) : QWidget(parent) {
        _nombre = etiquetaPlana(texto, RolTexto::CuerpoMedio, this);
        _nombre->setObjectName(QStringLiteral("nombre-opcion"));
        _nombre->setWordWrap(true);
        _precio = new QLabel(precio, this);
        _precio->setObjectName(QStringLiteral("precio-opcion"));
        _precio->setTextFormat(Qt::PlainText);
        _precio->setFont(cifrasPOS(this));
        _precio->setWordWrap(true);
        disponer(true);
    }
    bool enLinea() const { return _enLinea; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // The limit grows with the text: at a text scale of 1.5 the title needs 180 × 1.5 = 270
        // pixels to stay on one line. The layout is replaced only when the width crosses the
        // limit, not on every resize.
        const bool linea = width() >= OpcionesModificadores::anchoTituloEnLinea * escalaTexto();
        if (linea != _enLinea) disponer(linea);
    }

private:
    void disponer(bool linea) {
        _enLinea = linea;
        // A widget takes only one layout, so the old one has to go before the new one is built on
        // `this`. On the first call layout() is null and the delete does nothing.
        delete layout();  // the labels stay children of this widget
        if (linea) {
            auto* fila = new QHBoxLayout(this);
            fila->setContentsMargins(0, 0, 0, 0);
            fila->setSpacing(12);
            // Ignored widths so the 3 : 2 split is exact whatever the texts.
            _nombre->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            _precio->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            _precio->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            fila->addWidget(_nombre, 3);
            fila->addWidget(_precio, 2);
        } else {
            auto* columna = new QVBoxLayout(this);
            columna->setContentsMargins(0, 0, 0, 0);
            columna->setSpacing(2);
            // Takes back the Ignored widths of the one-line form, which would otherwise stay on
            // the labels after the switch.
            _nombre->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            _precio->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            _precio->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            columna->addWidget(_nombre);
            columna->addWidget(_precio);
        }
    }

    QLabel* _nombre;
    QLabel* _precio;
    bool _enLinea = false;
};

// A check-box row: a tap anywhere on it toggles the box.
class FilaOpcion : public QWidget {
public:
    FilaOpcion(const QString& texto, const QString& precio, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("opcion-modificador"));
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(48);
        auto* fila = new QHBoxLayout(this);
        fila->setContentsMargins(16, 8, 12, 8);
        fila->setSpacing(12);
        // The stretch of 1 gives the title all the spare width, while the check box keeps its own
        // size.
        fila->addWidget(new TituloOpcion(texto, precio, this), 1);
        _casilla = new QCheckBox(this);
        // The box has no text of its own, so a screen reader needs the option's name here.
        _casilla->setAccessibleName(texto);
        fila->addWidget(_casilla, 0, Qt::AlignVCenter);
    }
    QCheckBox* casilla() const { return _casilla; }

protected:
    // A release outside the row cancels the tap, and a disabled box ignores it. click() is used
    // because it emits clicked, the signal OpcionesModificadores listens to; setChecked would
    // change the box without telling the selection.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _casilla->isEnabled())
            _casilla->click();
    }

private:
    QCheckBox* _casilla;
};

}  // namespace

QString etiquetaModificadores(const Json& producto, const QStringList& nombres) {
    // A part without a value adds no entry, so join never leaves a doubled separator: "Café"
    // without a presentation and the option "Leche" give "Café · Leche".
    QStringList partes;
    for (const char* clave : {"producto", "presentacion"})
        if (auto texto = textoMiembro(producto, clave)) partes << *texto;
    partes << nombres;
    return partes.join(QString::fromUtf8(separador));
}

QString textoPrecioOpcion(const Json& precio) {
    // The double serves only to read the sign; pesos receives the Json number itself. A negative
    // price gets no prefix here, so its minus sign comes from pesos.
    const Json n = numero(precio);
    const double valor = n.get<double>();
    if (valor == 0) return QStringLiteral("Sin recargo");
    if (valor > 0) return QStringLiteral("+ ") + pesos(n);
    return pesos(n);
}

// Has the same three keys as SeleccionOpciones::resultado, so a caller reads both answers in the
// same way.
SeleccionModificadores seleccionSinModificadores(const Json& producto) {
    SeleccionModificadores r = Json::object();
    r["opciones"] = Json::array();
    r["recargo"] = 0;
    r["etiqueta"] = etiquetaModificadores(producto).toStdString();
    return r;
}

// --- Selection ---------------------------------------------------------------

SeleccionOpciones::SeleccionOpciones(const std::vector<Json>& grupos, const std::vector<Json>& actuales) {
    for (const Json& g : grupos) {
        if (!g.is_object()) throw ErrorTipo("Grupo de modificadores inválido");
        // Keeps the whole group beside its extracted options. These lists do not change after
        // construction, so the indices g and o used by the other methods and by the widgets stay
        // valid.
        _grupos.push_back({g, objetos(miembro(g, "opciones"))});
    }
    // Ids are compared by their Json text, so the number 7 and the string "7" are different keys.
    for (const Json& actual : actuales) _ids.insert(clave(miembro(actual, "id")));
}

// Any "tipo" other than "single" lets the group take several options.
bool SeleccionOpciones::unica(std::size_t g) const { return miembro(grupo(g), "tipo") == "single"; }

std::optional<QString> SeleccionOpciones::pista(std::size_t g) const {
    if (opciones(g).size() <= 1) return std::nullopt;
    return unica(g) ? QStringLiteral("Hasta una opción") : QStringLiteral("Puedes elegir varias");
}

// One set of ids serves all groups, so an id is ticked or not regardless of the group it is looked
// up in. An index out of range throws std::out_of_range through at().
bool SeleccionOpciones::marcada(std::size_t g, std::size_t o) const {
    return _ids.count(clave(miembro(opciones(g).at(o), "id"))) > 0;
}

void SeleccionOpciones::marcar(std::size_t g, std::size_t o, bool marcar) {
    // Clears the whole group, the option itself included, before the insert below. With B ticked,
    // ticking A erases A and B and then inserts A; unticking A just leaves the group empty.
    if (unica(g))
        for (const Json& otra : opciones(g)) _ids.erase(clave(miembro(otra, "id")));
    const std::string id = clave(miembro(opciones(g).at(o), "id"));
    if (marcar)
        _ids.insert(id);
    else
        _ids.erase(id);
}

// Walks the groups and not the set of ids, which is what gives the answer its group order and
// leaves out ids that no group has.
SeleccionModificadores SeleccionOpciones::resultado(const Json& producto) const {
    Json elegidas = Json::array();
    std::int64_t recargo = 0;
    QStringList nombres;
    for (const Grupo& g : _grupos) {
        for (const Json& opcion : g.opciones) {
            if (!_ids.count(clave(miembro(opcion, "id")))) continue;
            Json elegida = Json::object();
            elegida["id"] = miembro(opcion, "id");
            // The group's id and version travel with each option, so the answer tells which state
            // of the group the choice was made from.
            elegida["grupoId"] = miembro(g.datos, "id");
            elegida["versionGrupo"] = miembro(g.datos, "version");
            elegidas.push_back(std::move(elegida));
            if (auto texto = textoMiembro(opcion, "nombre")) nombres << *texto;
            // Each price becomes an integer before it is added, so the total never carries a
            // fraction: 500 and 1000 give 1500.
            recargo = sumarSaturado(recargo, enteroTruncado(miembro(opcion, "precio")));
        }
    }
    SeleccionModificadores r = Json::object();
    r["opciones"] = std::move(elegidas);
    r["recargo"] = recargo;
    r["etiqueta"] = etiquetaModificadores(producto, nombres).toStdString();
    return r;
}

// --- Option list ---------------------------------------------------------------

OpcionesModificadores::OpcionesModificadores(std::shared_ptr<SeleccionOpciones> seleccion,
                                             std::function<void(std::function<void()>)> actualizar, QWidget* parent)
    : QWidget(parent), _seleccion(std::move(seleccion)), _actualizar(std::move(actualizar)) {
    setObjectName(QStringLiteral("opciones-modificadores"));
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(16);
    const QString colorPista = QColor(colores::sobreSuperficieVariante).name();
    for (std::size_t g = 0; g < _seleccion->cantidadGrupos(); ++g) {
        auto* bloque = new QWidget(this);
        auto* b = new QVBoxLayout(bloque);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(0);
        auto* titulo = etiquetaPlana(textoMiembro(_seleccion->grupo(g), "nombre").value_or(QString()),
                                     RolTexto::CuerpoMedio, bloque);
        titulo->setObjectName(QStringLiteral("titulo-grupo"));
        // Starts from the label's own font, so only the weight changes and the size of its text
        // role stays.
        QFont negrita = titulo->font();
        negrita.setWeight(QFont::Bold);
        titulo->setFont(negrita);
        titulo->setWordWrap(true);
        b->addWidget(titulo);
        if (auto pista = _seleccion->pista(g)) {
            auto* texto = etiquetaPlana(*pista, RolTexto::CuerpoPequeno, bloque);
            texto->setObjectName(QStringLiteral("pista-grupo"));
            texto->setStyleSheet(QStringLiteral("color: %1;").arg(colorPista));
            b->addWidget(texto);
        }
        b->addSpacing(6);

        auto* tarjeta = new QFrame(bloque);
        tarjeta->setObjectName(QStringLiteral("tarjeta-grupo"));
        tarjeta->setStyleSheet(QStringLiteral("QFrame#tarjeta-grupo { background: %1; border: 1px solid %2; "
                                              "border-radius: 8px; }")
                                   .arg(QColor(colores::superficie).name(), QColor(colores::contornoVariante).name()));
        auto* t = new QVBoxLayout(tarjeta);
        // One pixel on each side keeps the rows from covering the card's border.
        t->setContentsMargins(1, 1, 1, 1);
        t->setSpacing(0);
        std::vector<QCheckBox*> casillas;
        const auto& opciones = _seleccion->opciones(g);
        for (std::size_t o = 0; o < opciones.size(); ++o) {
            if (o > 0) {
                auto* divisor = new QFrame(tarjeta);
                divisor->setProperty("divisor", true);
                divisor->setFixedHeight(1);
                t->addWidget(divisor);
            }
            auto* fila = new FilaOpcion(textoMiembro(opciones[o], "nombre").value_or(QString()),
                                        textoPrecioOpcion(miembro(opciones[o], "precio")), tarjeta);
            t->addWidget(fila);
            QCheckBox* casilla = fila->casilla();
            casillas.push_back(casilla);
            // clicked fires for a tap but not for setChecked, so sincronizar can set the boxes
            // without coming back here. The row is remembered by its indices, which match the
            // selection's lists.
            connect(casilla, &QCheckBox::clicked, this, [this, g, o](bool marcada) {
                // The change holds the selection and not this widget, so it can run whatever the
                // rebuild does with the widgets.
                auto seleccion = _seleccion;
                auto cambio = [seleccion, g, o, marcada] { seleccion->marcar(g, o, marcada); };
                if (_actualizar)
                    _actualizar(cambio);
                else
                    cambio();
                // In a "single" group the change may have cleared other boxes, which still show
                // their old tick. This touches the widget after _actualizar returns, so a rebuild
                // must not destroy it before then.
                sincronizar();
            });
        }
        b->addWidget(tarjeta);
        _casillas.push_back(std::move(casillas));
        caja->addWidget(bloque);
    }
    // The boxes are created unticked; this shows the options that were already chosen.
    sincronizar();
}

void OpcionesModificadores::sincronizar() {
    for (std::size_t g = 0; g < _casillas.size(); ++g)
        for (std::size_t o = 0; o < _casillas[g].size(); ++o) _casillas[g][o]->setChecked(_seleccion->marcada(g, o));
}

QCheckBox* OpcionesModificadores::casilla(std::size_t g, std::size_t o) const { return _casillas.at(g).at(o); }

// --- Dialog --------------------------------------------------------------------

QCoro::Task<std::optional<SeleccionModificadores>> seleccionarModificadoresPOS(QWidget* contexto, ApiCaja* api,
                                                                             Json producto,
                                                                             std::vector<Json> actuales) {
    // Comes before the checks of productoId and api, so a product without modifiers needs neither.
    if (miembro(producto, "conModificadores") != true) {
        SeleccionModificadores inmediata = seleccionSinModificadores(producto);
        co_return inmediata;
    }
    // The widget can be destroyed while the request is awaited; the QPointer then turns null,
    // where a plain pointer would dangle.
    QPointer<QWidget> vigente(contexto);
    const Json& productoId = miembro(producto, "productoId");
    if (productoId.is_null()) throw ErrorArgumento("El producto no trae productoId");
    if (!api) throw ErrorEstado("No hay cliente del back office");
    QString ruta = QStringLiteral("modificadores/") +
                   QString::fromLatin1(segmento(QString::fromStdString(textoValor(productoId))));
    Resultado respuesta = co_await api->solicitar(std::move(ruta));
    // Null when the answer holds something other than Json; an empty Json then takes its place.
    const Json* lista = std::get_if<Json>(&respuesta);
    auto seleccion = std::make_shared<SeleccionOpciones>(objetos(lista ? *lista : Json()), actuales);
    // Without its parent there is nowhere to open the dialog, so the caller gets the same answer
    // as for a cancel.
    if (!vigente) co_return std::nullopt;

    OpcionesEditar opciones;
    opciones.accion = QStringLiteral("Aplicar");
    opciones.confirmarConEnter = true;
    opciones.reservarAltura = false;  // compact height
    opciones.subtitulo = textoMiembro(producto, "producto");
    // May be called again for each rebuild. Every new list shares the same selection, so it opens
    // with the ticks made so far; the change runs before the rebuild for that reason.
    ConstructorContenido construir = [seleccion](std::function<void()> reconstruir) -> QWidget* {
        return new OpcionesModificadores(seleccion, [reconstruir](std::function<void()> cambio) {
            cambio();
            if (reconstruir) reconstruir();
        });
    };
    // Wrapped here rather than through `editar`: GCC 12 destroys the lambda
    // that template builds inside its co_await expression a second time when
    // it holds members with destructors.
    std::function<std::any()> resultado = [seleccion, producto]() -> std::any {
        // Read when the dialog asks for it, not when it opens, so it holds the ticks of that
        // moment.
        return std::any(seleccion->resultado(producto));
    };
    QString titulo = QStringLiteral("Modificadores");
    std::optional<std::any> valor = co_await editarValor(vigente.data(), std::move(titulo), std::move(construir),
                                                         std::move(resultado), std::move(opciones));
    std::optional<SeleccionModificadores> elegida;
    // No value and an empty std::any both leave `elegida` without a selection.
    if (valor && valor->has_value()) elegida = std::any_cast<SeleccionModificadores>(*valor);
    co_return elegida;
}

}  // namespace quindora
