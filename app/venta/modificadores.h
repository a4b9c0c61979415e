// Modifier groups of a product: the option list, the dialog that ticks them
// and what it answers (options, surcharge per unit and the line's label).
#pragma once

#include "nucleo/json.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <string>
#include <vector>

class QCheckBox;

namespace quindora {

class ApiCaja;

// "opciones" (OpcionElegida maps: "id", "grupoId", "versionGrupo"),
// "recargo" (integer pesos per unit) and "etiqueta", in this key order.
using SeleccionModificadores = Json;

// The product's "producto", its "presentacion" and the option names joined
// by " · "; parts that are missing or null are left out.
QString etiquetaModificadores(const Json& producto, const QStringList& nombres = {});
// The price beside an option's name: "Sin recargo", "+ $ 501" or "$ -500".
QString textoPrecioOpcion(const Json& precio);
// The answer for a product without modifier groups: no options, no surcharge.
SeleccionModificadores seleccionSinModificadores(const Json& producto);

// The groups of one dialog and the set of ticked option ids: everything the
// option list decides, without widgets.
class SeleccionOpciones {
public:
    // `grupos` as the back office or the local catalog gives them; only the
    // "id" of each current option is read. Throws ErrorTipo when a group or
    // its "opciones" is not what it should be, before any dialog opens.
    SeleccionOpciones(const std::vector<Json>& grupos, const std::vector<Json>& actuales);

    std::size_t cantidadGrupos() const { return _grupos.size(); }
    const Json& grupo(std::size_t g) const { return _grupos.at(g).datos; }
    const std::vector<Json>& opciones(std::size_t g) const { return _grupos.at(g).opciones; }
    // "single": at most one option of the group.
    bool unica(std::size_t g) const;
    // The hint under the group's name; none for a group of one option or none.
    std::optional<QString> pista(std::size_t g) const;

    bool marcada(std::size_t g, std::size_t o) const;
    // Ticking in a "single" group first clears the group's other options.
    void marcar(std::size_t g, std::size_t o, bool marcada);

    // Options in group order (not in the order they were ticked), the summed
    // surcharge and the label. Ticked ids of no current group are dropped.
    SeleccionModificadores resultado(const Json& producto) const;

private:
    struct Grupo {
        Json datos;
        std::vector<Json> opciones;
    };
    static std::string clave(const Json& id) { return id.dump(); }

    std::vector<Grupo> _grupos;
    std::set<std::string> _ids;
};

// The option list inside the dialog: one block per group, a check-box row per
// option. `actualizar` runs a change of the selection and rebuilds the dialog.
class OpcionesModificadores : public QWidget {
    Q_OBJECT
public:
    static constexpr double anchoTituloEnLinea = 180;  // × the text scale

    OpcionesModificadores(std::shared_ptr<SeleccionOpciones> seleccion,
                          std::function<void(std::function<void()>)> actualizar, QWidget* parent = nullptr);

    // Each check box shows again what the selection holds.
    void sincronizar();
    QCheckBox* casilla(std::size_t g, std::size_t o) const;

private:
    std::shared_ptr<SeleccionOpciones> _seleccion;
    std::function<void(std::function<void()>)> _actualizar;
    std::vector<std::vector<QCheckBox*>> _casillas;
};

// Asks for the product's modifier groups (GET "modificadores/" + "productoId",
// answered by the local catalog while it is in use) and lets the seller tick
// them in the form dialog, starting from `actuales`. A product whose
// "conModificadores" is not true is answered at once, without a request or a
// dialog. None when the seller cancels or `contexto` went away meanwhile; a
// failed request passes to the caller.
QCoro::Task<std::optional<SeleccionModificadores>> seleccionarModificadoresPOS(QWidget* contexto, ApiCaja* api,
                                                                             Json producto,
                                                                             std::vector<Json> actuales);

}  // namespace quindora
