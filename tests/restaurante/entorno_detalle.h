// Support of the order-detail and payment tests: the detail panel's parts by
// name, the round picker driven like a seller, and orders built to measure.
#pragma once

#include "entorno_restaurante.h"
#include "restaurante/cuenta_restaurante.h"
#include "restaurante/detalle_restaurante.h"
#include "restaurante/productos_ronda.h"
#include "venta/articulo_catalogo.h"

#include <QLineEdit>
#include <QScrollArea>

namespace quindora::prueba {

// Builds orders as JSON and drives the order panel of the restaurant screen through its widgets.
// The free functions make lines, payments and whole orders; the fixture finds labels and buttons
// by object name or text, reads what they show and clicks them. A test opens the screen with
// `abrirRestaurante` first, then selects an order, then reads or presses. A click that starts an
// action goes through the base fixture, which keeps it in `enCurso` and ignores further actions
// until `terminarAccion` has run.
inline Json lineaPedido(const std::string& comanda, int n, const std::string& producto, long long importe,
                        const std::string& estado, double cantidad = 1) {
    // `importe` is the amount of the whole line and is not multiplied here: `cantidad` 2 with
    // `importe` 3000 stays a line of 3000.
    return {{"comandaId", comanda}, {"linea", n},  {"cantidad", cantidad}, {"producto", producto},
            {"opciones", Json::array()}, {"nota", nullptr}, {"importe", importe}, {"estado", estado}};
}

// An order as the back office sends it; `mesa` null: take-away.
inline Json pedidoPrueba(const std::string& id, Json mesa, Json lineas, Json abonos = Json::array()) {
    // `mesa` decides four other fields. With "Mesa 1" and id "7", `mesaId` is "m-7" (from the
    // order's id, not the table's name), `comensales` is 2 and `numero` is null; with null,
    // `numero` is 40 and the table fields are null.
    return {{"id", id},
            {"mesaId", mesa.is_null() ? Json(nullptr) : Json("m-" + id)},
            {"mesa", mesa},
            {"salon", mesa.is_null() ? Json(nullptr) : Json("Salón principal")},
            {"numero", mesa.is_null() ? Json(40) : Json(nullptr)},
            {"comensales", mesa.is_null() ? Json(nullptr) : Json(2)},
            {"referenciaRetiro", nullptr},
            {"estado", "preparando"},
            {"cerradaEn", nullptr},
            {"precuentaEn", nullptr},
            {"propina", nullptr},
            {"folio", nullptr},
            {"ventaId", nullptr},
            {"lineas", std::move(lineas)},
            {"abonos", std::move(abonos)}};
}

inline Json abonoPrueba(const std::string& id, long long consumo, long long propina) {
    return {{"id", id}, {"consumo", consumo}, {"propina", propina}};
}

class EntornoDetalle : public EntornoRestaurante {
protected:
    // The three means differ in their flags: cash alone, machine alone, and neither for the
    // transfer.
    static Json efectivo() { return {{"id", "fp-ef"}, {"nombre", "Efectivo"}, {"efectivo", true}, {"maquina", false}}; }
    static Json tarjeta() { return {{"id", "fp-tj"}, {"nombre", "Tarjeta"}, {"efectivo", false}, {"maquina", true}}; }
    static Json transferencia() {
        return {{"id", "fp-tr"}, {"nombre", "Transferencia"}, {"efectivo", false}, {"maquina", false}};
    }
    static Json sesionConMedios(std::vector<Json> medios = {efectivo(), tarjeta(), transferencia()}) {
        Json s = sesionRestaurante();
        // Replaces whatever list the base session carries, so the order given is the order kept
        // and an empty vector yields an empty array, not null.
        s["medios"] = Json::array();
        for (auto& m : medios) s["medios"].push_back(m);
        return s;
    }

    QWidget* detalle() const { return restaurante->detalle()->contenido(); }
    QString textoDe(const char* nombre) const {
        auto* l = detalle() ? detalle()->findChild<QLabel*>(QString::fromLatin1(nombre)) : nullptr;
        // Visibility is asked relative to the panel, so a hidden window around it does not matter.
        // A missing, hidden or empty label gives the same empty string.
        return l && l->isVisibleTo(detalle()) ? l->text() : QString();
    }
    QPushButton* boton(const QString& texto) const {
        if (!detalle()) return nullptr;
        // The text must match exactly and the first visible match wins. A disabled button is
        // returned too, so callers check `isEnabled` themselves.
        for (auto* b : detalle()->findChildren<QPushButton*>())
            if (b->text() == texto && b->isVisibleTo(detalle())) return b;
        return nullptr;
    }
    QStringList botones() const {
        QStringList r;
        if (!detalle()) return r;
        // Hidden buttons are listed as well; a disabled "Cobrar" reads "Cobrar (inactivo)".
        for (auto* b : detalle()->findChildren<QPushButton*>(QStringLiteral("boton-pedido")))
            r << b->text() + (b->isEnabled() ? QString() : QStringLiteral(" (inactivo)"));
        return r;
    }
    // Total rows as "texto=importe".
    QStringList totales() const {
        QStringList r;
        if (!detalle()) return r;
        for (auto* f : detalle()->findChildren<QWidget*>(QStringLiteral("total-pedido")))
            r << f->accessibleName() + QLatin1Char('=') + f->findChild<QLabel*>(QStringLiteral("importe-total"))->text();
        return r;
    }
    QStringList lineasRonda() const {
        QStringList r;
        if (!detalle()) return r;
        for (auto* l : detalle()->findChildren<QLabel*>(QStringLiteral("texto-ronda"))) r << l->text();
        return r;
    }
    QToolButton* quitar(int i) const {
        const auto b = detalle()->findChildren<QToolButton*>(QStringLiteral("quitar-producto"));
        return i < b.size() ? b[i] : nullptr;
    }
    void seleccionar(const char* id) {
        r().seleccionar(QString::fromLatin1(id));
        ASSERT_TRUE(esperarDetalle());
    }
    VistaProductosRonda* selector() const {
        return modal() ? modal()->findChild<VistaProductosRonda*>() : nullptr;
    }
    // Empty both without a picker and while its rows are still to come, which lets a wait poll it.
    QList<ArticuloCatalogoPOS*> filasSelector() const {
        return selector() ? selector()->findChildren<ArticuloCatalogoPOS*>() : QList<ArticuloCatalogoPOS*>();
    }
    // "Agregar productos" (with the mouse when `conRaton`, which also gives
    // it the focus) and a click on the picker's row `producto`.
    void elegirEnSelector(const QString& producto, bool conRaton = false) {
        auto* b = boton(QStringLiteral("Agregar productos"));
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->isEnabled());
        if (conRaton)
            QTest::mouseClick(b, Qt::LeftButton);
        else
            b->click();
        ASSERT_TRUE(esperarDialogo(QStringLiteral("Agregar productos")));
        ASSERT_TRUE(procesarHasta([&] { return !filasSelector().isEmpty(); }));
        girar();
        ArticuloCatalogoPOS* fila = nullptr;
        for (auto* f : filasSelector())
            if (QString::fromStdString(f->articulo()["producto"].get<std::string>()) == producto) fila = f;
        ASSERT_TRUE(fila) << producto.toStdString();
        QTest::mouseClick(fila, Qt::LeftButton);
        girar();
    }
    // "Agregar productos", the picker's row `producto`, and the action's end.
    void agregar(const QString& producto) {
        elegirEnSelector(producto);
        // A failed ASSERT in the helper leaves only the helper; without this check the wait below
        // would run for an action that never started.
        if (HasFatalFailure()) return;
        ASSERT_EQ(codigo(terminarAccion()), "");
        girar();
    }
    // Runs a detail button and waits for the action (dialogs are answered by `durante`).
    std::exception_ptr pulsar(const QString& texto) {
        auto* b = boton(texto);
        EXPECT_TRUE(b) << texto.toStdString();
        // ASSERT needs a void function, so the missing button is reported by EXPECT and left by
        // hand.
        if (!b) return nullptr;
        EXPECT_TRUE(b->isEnabled()) << texto.toStdString();
        b->click();
        girar();
        return terminarAccion();
    }
    // For actions that stop at a dialog: the caller answers it and then ends the action itself.
    void pulsarSinEsperar(const QString& texto) {
        auto* b = boton(texto);
        ASSERT_TRUE(b) << texto.toStdString();
        b->click();
        girar();
    }
    void elegirOpcion(const QString& etiqueta) {
        ASSERT_TRUE(modal());
        for (auto* b : modal()->findChildren<QPushButton*>(QStringLiteral("opcion-elegir")))
            if (b->text() == etiqueta) {
                b->click();
                girar();
                // Without this return a successful click would run on into FAIL.
                return;
            }
        FAIL() << "sin opción " << etiqueta.toStdString();
    }
    Json borradorGuardado(const char* id) const {
        const auto it = almacen->valores().find(r().claveBorrador(QString::fromLatin1(id)));
        // No entry gives a null Json. Only the in-memory `almacen` is searched, so a draft kept in
        // another keychain is not found here.
        if (it == almacen->valores().end()) return nullptr;
        return Json::parse(it->second.toStdString());
    }
    // Hides the base fixture's `r()`, which is not const; const helpers such as `borradorGuardado`
    // need this one.
    ControladorPantallasRestaurante& r() const { return restaurante->controlador(); }
};

}  // namespace quindora::prueba
