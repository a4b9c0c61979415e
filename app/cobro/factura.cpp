/*
 * Supplies the invoice side of the payment wizard: the RUT check, the rules of the receiver's
 * fields, a delayed customer search and the widgets for the steps "revision", "cliente" and
 * "receptor". `pasosFactura` hands the wizard a builder that picks the widget by step name. Text
 * typed in the search goes to EstadoBusqueda, which waits, queries and emits `cambio`, and
 * BuscarCliente then redraws its rows from that state. Picking a row fills the wizard's receiver
 * and moves on to "receptor", where each field is checked by `errorReceptor`. Delayed callbacks
 * hold QPointers because their target may be gone when they run.
 */
#include "factura.h"

#include "cobro_asistente.h"
#include "cobro_opciones.h"
#include "diseno/dialogos.h"
#include "diseno/diseno_pos.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quindora {

// Returns the RUT in one form, body, hyphen and check digit, or throws ErrorFormato.
// "12.345.678-5" becomes "12345678-5": the weighted sum is 138, 138 % 11 is 6, and 11 - 6 gives
// the digit 5.
QString validarRutFactura(const QString& texto) {
    QString limpio;
    for (const QChar c : texto) {
        // Separators are dropped wherever they stand and a "k" is raised to "K", so the same RUT
        // typed with or without dots compares equal.
        if (c == u'.' || c == u'-' || c.isSpace()) continue;
        limpio += c.toUpper();
    }
    // ASCII only: other scripts' digits are not a RUT.
    const auto digito = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const qsizetype n = limpio.size();
    // Allows a body of one to eight digits plus the check digit, with no leading zero. The length
    // test comes first so that `limpio[0]` is not read on empty text.
    bool forma = n >= 2 && n <= 9 && limpio[0] >= u'1' && limpio[0] <= u'9';
    for (qsizetype i = 0; forma && i < n - 1; ++i) forma = digito(limpio[i]);
    if (forma) forma = digito(limpio[n - 1]) || limpio[n - 1] == u'K';
    if (!forma) throw ErrorFormato(QString::fromUtf8(textoRutInvalido));
    const QString cuerpo = limpio.left(n - 1);
    int suma = 0;
    for (qsizetype i = 0; i < cuerpo.size(); ++i) {
        const int posicion = int(cuerpo.size() - 1 - i);
        // The weights run 2 to 7 from the rightmost digit and then start again at 2, so the
        // seventh digit from the right weighs 2.
        suma += (cuerpo[i].unicode() - u'0') * (posicion % 6 + 2);
    }
    static const QString digitos = QStringLiteral("0123456789K");
    // The outer % 11 turns a remainder of 0, which gives 11, into "0"; a remainder of 1 gives 10,
    // which is "K".
    const QChar dv = digitos[(11 - suma % 11) % 11];
    // 666666666 has a correct check digit (sum 192, remainder 5, digit 6), so the arithmetic alone
    // would accept it and it needs its own test.
    if (limpio != cuerpo + dv || limpio == QLatin1String("666666666"))
        throw ErrorFormato(QString::fromUtf8(textoRutInvalido));
    return cuerpo + u'-' + dv;
}

QString textoIncidencia(const Json& motivo) {
    static const std::pair<const char*, const char*> textos[] = {
        {"iva_sin_definir", "IVA de venta por definir."},
        {"articulo_cambio", "Cambió el artículo. Vuelve a agregarlo para usar su información vigente."},
        {"articulo_no_disponible", "Este artículo ya no está disponible."},
        {"demasiadas_lineas", "La factura admite hasta 60 líneas."},
    };
    // Known codes get their sentence; an unknown code, or a value that is not a string, falls
    // through to its plain text so that something is still shown.
    if (motivo.is_string())
        for (const auto& [codigo, texto] : textos)
            if (motivo.get<std::string>() == codigo) return QString::fromUtf8(texto);
    return textoCampo(motivo);
}

// Reports the first problem only, in the order empty, too long, bad RUT, and judges the trimmed
// text. It returns the message instead of throwing, so the field's rule has to throw it again.
std::optional<QString> errorReceptor(const CampoReceptor& campo, const QString& texto) {
    const QString t = texto.trimmed();
    if (t.isEmpty()) return QStringLiteral("Completa este campo.");
    if (caracteres(t) > campo.maximo)
        return QStringLiteral("Usa hasta ") + QString::number(campo.maximo) + QStringLiteral(" caracteres.");
    if (QLatin1String(campo.clave) == QLatin1String("rut")) {
        try {
            validarRutFactura(t);
        } catch (const ErrorFormato& e) {
            return e.mensaje();
        }
    }
    return std::nullopt;
}

// --- Customer search ----------------------------------------------------------

EstadoBusqueda::EstadoBusqueda(BuscarClientes buscar, Reloj* reloj, QObject* padre)
    : QObject(padre), _consulta(std::move(buscar)), _reloj(reloj ? reloj : &Reloj::sistema()) {}

// Each edit cancels the pending wait and starts a new one. Typing "Ana" quickly does nothing at
// "A", schedules a search at "An", then replaces it with one for "Ana", so a single query goes
// out.
void EstadoBusqueda::cambiar(const QString& texto) {
    if (_espera) _espera->cancelar();
    _espera.reset();
    // The number also grows when the text is too short to search. That way, clearing the field
    // invalidates a query already under way, which cancelling the wait cannot stop.
    const quint64 numero = ++_secuencia;
    const QString limpio = texto.trimmed();
    const bool buscar = limpio.size() >= 2;
    // Old rows go at once, so a customer found for the previous text cannot be picked while the
    // new search is waiting.
    _resultados.clear();
    _pagina = 0;
    _mensaje = buscar ? QStringLiteral("Buscando…") : QString();
    emit cambio();
    if (!buscar) return;
    QPointer<EstadoBusqueda> yo(this);
    _espera = _reloj->programar(esperaBusquedaClientes, [yo, numero, limpio] {
        if (yo) yo->_buscar(numero, limpio);
    });
}

// Takes the text by value, since it must live in the coroutine across the wait. The object itself
// may be destroyed meanwhile, so after the co_await everything goes through `yo`.
QCoro::Task<> EstadoBusqueda::_buscar(quint64 numero, QString texto) {
    QPointer<EstadoBusqueda> yo(this);
    std::vector<ReceptorFactura> filas;
    bool fallo = false;
    try {
        // A missing search function takes the same path as a failed query: the user is told to
        // enter the data by hand.
        if (!_consulta) throw ErrorEstado(QStringLiteral("Sin búsqueda de clientes."));
        auto tarea = _consulta(texto);
        filas = co_await std::move(tarea);
    } catch (...) {
        fallo = true;
    }
    // `yo` is tested before it is used for the number. A different number means the text has
    // changed since, so a late answer, or a late failure, is dropped and cannot overwrite the
    // newer state.
    if (!yo || numero != yo->_secuencia) co_return;
    if (fallo) {
        yo->_mensaje = QStringLiteral("No se pudo consultar el listado. Puedes ingresar los datos manualmente.");
    } else {
        yo->_resultados = std::move(filas);
        yo->_mensaje = yo->_resultados.empty() ? QStringLiteral("Sin coincidencias.") : QString();
    }
    emit yo->cambio();
}

// Stored as given; `primeraFila` brings it into range when the rows are drawn.
void EstadoBusqueda::setPagina(int pagina) {
    _pagina = pagina;
    emit cambio();
}

// `controlador` points to text owned by the caller and is written on every edit, so it must
// outlive this widget. In the wizard it is the state's own search text, which is how the search
// survives leaving the step and coming back.
BuscarCliente::BuscarCliente(BuscarClientes buscar, QString* controlador,
                             std::function<void(const ReceptorFactura&)> alElegir, bool compacto, Reloj* reloj,
                             QWidget* parent)
    : QWidget(parent), _controlador(controlador), _alElegir(std::move(alElegir)), _compacto(compacto) {
    setObjectName(QStringLiteral("buscar-cliente"));
    _estado = new EstadoBusqueda(std::move(buscar), reloj, this);
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(4);
    QPointer<BuscarCliente> yo(this);
    OpcionesEntrada o;
    o.key = QStringLiteral("campo-buscar-cliente");
    o.largo = largoBusquedaClientes;
    _campo = entrada(QStringLiteral("Buscar cliente por nombre o RUT"), controlador ? *controlador : QString(),
                     [yo](const QString& t) {
                         if (!yo) return;
                         if (yo->_controlador) *yo->_controlador = t;
                         yo->_estado->cambiar(t);
                     },
                     std::move(o));
    caja->addWidget(_campo);
    auto* ayuda = etiquetaPlana(QStringLiteral("Escribe al menos dos caracteres."), RolTexto::CuerpoPequeno, this);
    caja->addWidget(ayuda);
    _mensaje = etiquetaPlana(QString(), RolTexto::CuerpoMedio, this);
    _mensaje->setObjectName(QStringLiteral("mensaje-busqueda"));
    _mensaje->setWordWrap(true);
    _mensaje->setAccessibleDescription(QStringLiteral("estado"));
    caja->addWidget(_mensaje);
    _lista = new QWidget(this);
    _cajaLista = new QVBoxLayout(_lista);
    _cajaLista->setContentsMargins(0, 0, 0, 0);
    _cajaLista->setSpacing(0);
    caja->addWidget(_lista);
    caja->addStretch(1);
    connect(_estado, &EstadoBusqueda::cambio, this, &BuscarCliente::actualizar);
    actualizar();
    // Only the text was kept, not its results, so a restored search has to be run again.
    if (controlador && !controlador->isEmpty()) _estado->cambiar(*controlador);
}

// Index of the first row shown, clamped to the start of the last page. With 9 rows and 4 per page
// the last page starts at 8 / 4 * 4 = 8, so page 5 shows row 8 instead of 20; with no rows it is
// 0.
int BuscarCliente::primeraFila() const {
    const int cantidad = int(_estado->resultados().size());
    const int ultima = cantidad == 0 ? 0 : (cantidad - 1) / porPagina() * porPagina();
    return std::clamp(_estado->pagina() * porPagina(), 0, ultima);
}

void BuscarCliente::actualizar() {
    _mensaje->setText(_estado->mensaje());
    _mensaje->setVisible(!_estado->mensaje().isEmpty());
    // The layout gives up each item, so it is deleted here. Widgets are hidden now but deleted
    // later, because this can run inside the click of a page button that is itself being removed.
    while (QLayoutItem* item = _cajaLista->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto& filas = _estado->resultados();
    const int cantidad = int(filas.size());
    const int desde = primeraFila();
    const int hasta = std::min(cantidad, desde + porPagina());
    QPointer<BuscarCliente> yo(this);
    for (int i = desde; i < hasta; ++i) {
        // A copy, since the click handler keeps it and the result list may be replaced before the
        // click.
        const ReceptorFactura fila = filas[std::size_t(i)];
        auto* boton = new QPushButton(_lista);
        boton->setObjectName(QStringLiteral("fila-cliente"));
        boton->setProperty("estilo", QStringLiteral("fila"));
        auto* textos = new QVBoxLayout(boton);
        const QString nombre = textoCampo(miembro(fila, "nombre"));
        auto* titulo = new EtiquetaRecortadaPOS(nombre, RolTexto::CuerpoMedio, 1, boton);
        titulo->setObjectName(QStringLiteral("nombre-cliente"));
        textos->addWidget(titulo);
        const QString rut = textoCampo(miembro(fila, "rut"));
        if (!rut.isEmpty()) {
            auto* sub = etiquetaPlana(rut, RolTexto::CuerpoPequeno, boton);
            sub->setObjectName(QStringLiteral("rut-cliente"));
            textos->addWidget(sub);
        }
        // Otherwise the labels lying over the button would receive the mouse instead of the
        // button.
        for (auto* l : boton->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        boton->setAccessibleName(nombre);
        if (!rut.isEmpty()) boton->setProperty("lineas", 2);  // name and RUT: the theme's two-line height
        connect(boton, &QPushButton::clicked, this, [yo, fila] {
            if (yo && yo->_alElegir) yo->_alElegir(fila);
        });
        _cajaLista->addWidget(boton);
        boton->show();  // now, not on the layout's next turn of the loop
    }
    if (cantidad > porPagina()) {
        internos::ConfigPaginas paginas;
        // Taken from the clamped first row, so the pager shows the page really on screen even if
        // the stored one was out of range.
        paginas.pagina = desde / porPagina();
        paginas.cantidad = cantidad;
        paginas.porPagina = porPagina();
        paginas.compacto = _compacto;
        paginas.anterior = QStringLiteral("Clientes anteriores");
        paginas.siguiente = QStringLiteral("Más clientes");
        paginas.alCambiar = [yo](int pagina) {
            if (yo) yo->_estado->setPagina(pagina);
        };
        auto* filaPaginas = internos::filaPaginas(paginas);
        _cajaLista->addWidget(filaPaginas);
        filaPaginas->show();
    }
}

// --- Wizard steps ---------------------------------------------------------------

namespace {

using internos::EstadoCobro;

// Shows the issues a page at a time, one per page in the compact layout and three otherwise.
QWidget* construirRevision(EstadoCobro& estado) {
    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(8);
    caja->addWidget(etiquetaPlana(QStringLiteral("Revisar antes de facturar"), RolTexto::TituloMedio, w));
    auto* nota = etiquetaPlana(
        QStringLiteral("El encargado puede corregir el IVA en ERP → Productos y servicios. Tu carrito se conserva."),
        RolTexto::CuerpoMedio, w);
    nota->setWordWrap(true);
    caja->addWidget(nota);
    const auto& incidencias = estado.incidencias();
    const int cantidad = int(incidencias.size());
    const int porPagina = estado.compacto() ? 1 : 3;
    const int pagina = internos::paginaValida(estado.pagina(), cantidad, porPagina);
    // Writes the corrected page back, so the stored page and the one shown agree after the list or
    // the page size changed. Of 5 issues at three per page, page 1 shows indexes 3 and 4.
    estado.controlador().setPagina(pagina);
    const int desde = pagina * porPagina;
    const int hasta = std::min(cantidad, desde + porPagina);
    for (int i = desde; i < hasta; ++i) {
        const Json& incidencia = incidencias[std::size_t(i)];
        auto* fila = new QWidget(w);
        fila->setObjectName(QStringLiteral("incidencia"));
        auto* v = new QVBoxLayout(fila);
        v->setContentsMargins(0, 4, 0, 4);
        v->setSpacing(2);
        auto* titulo =
            new EtiquetaRecortadaPOS(textoCampo(miembro(incidencia, "nombre")), RolTexto::CuerpoMedio, 2, fila);
        titulo->setObjectName(QStringLiteral("nombre-incidencia"));
        auto* motivo =
            new EtiquetaRecortadaPOS(textoIncidencia(miembro(incidencia, "motivo")), RolTexto::CuerpoPequeno, 3, fila);
        motivo->setObjectName(QStringLiteral("motivo-incidencia"));
        v->addWidget(titulo);
        v->addWidget(motivo);
        caja->addWidget(fila);
    }
    caja->addStretch(1);
    if (cantidad > porPagina) {
        QPointer<EstadoCobro> yo(&estado);
        internos::ConfigPaginas paginas;
        paginas.pagina = pagina;
        paginas.cantidad = cantidad;
        paginas.porPagina = porPagina;
        paginas.compacto = estado.compacto();
        paginas.anterior = QStringLiteral("Incidencias anteriores");
        paginas.siguiente = QStringLiteral("Más incidencias");
        paginas.alCambiar = [yo](int p) {
            // The wizard has one page number for all its steps, so a late click here must not turn
            // the page of another step.
            if (yo && yo->paso() == QLatin1String("revision")) yo->setPagina(p);
        };
        caja->addWidget(internos::filaPaginas(paginas));
    }
    return w;
}

QWidget* construirCliente(EstadoCobro& estado) {
    QPointer<EstadoCobro> yo(&estado);
    auto alElegir = [yo](const ReceptorFactura& fila) {
        // After the first click the step is no longer "cliente", so a second click on a row is
        // ignored.
        if (!yo || yo->paso() != QLatin1String("cliente")) return;
        // Starts from an empty object and copies just the receiver's fields, so nothing of a
        // previously chosen customer remains.
        Json receptor = Json::object();
        for (const auto& campo : camposReceptor)
            receptor[campo.clave] = textoCampo(miembro(fila, campo.clave)).toStdString();
        // Must be set before the step changes, because the "receptor" fields take their initial
        // texts from it.
        yo->receptor() = std::move(receptor);
        yo->ir(QStringLiteral("receptor"));
    };
    return new BuscarCliente(estado.datos().buscarClientes, &estado.busquedaClientes(), std::move(alElegir),
                             estado.compacto(), estado.datos().reloj);
}

QWidget* construirReceptor(EstadoCobro& estado) {
    QPointer<EstadoCobro> yo(&estado);
    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);
    for (const auto& campo : camposReceptor) {
        OpcionesEntrada o;
        o.key = QStringLiteral("factura-") + QLatin1String(campo.clave);
        // Turns the returned message into the exception a field's rule signals with. The field
        // description is copied into the rule, which outlives the loop.
        o.regla = [campo](const QString& t) {
            if (auto e = errorReceptor(campo, t)) throw ErrorFormato(*e);
        };
        const QString inicial = textoCampo(miembro(estado.receptor(), campo.clave));
        const char* clave = campo.clave;
        auto* e = entrada(QString::fromUtf8(campo.etiqueta), inicial,
                          [yo, clave](const QString& t) {
                              // Stored on each edit, trimmed but not checked, so the state can
                              // hold an invalid value until the form is validated. The RUT stays
                              // as typed here, without being put into its normal form.
                              if (yo) yo->receptor()[clave] = t.trimmed().toStdString();
                          },
                          std::move(o));
        // Typing stops at the maximum; text the program set stays whole, so
        // the field's rule can point at it instead of cutting it silently.
        const int maximo = campo.maximo;
        // With a maximum of 40, a preset text of 45 characters can be cut to 44 but not extended
        // to 46. A paste that would pass the limit is refused whole, not shortened.
        e->editor()->setFiltro([maximo](const ValorEdicion& previo, const ValorEdicion& nuevo) {
            const int largo = caracteres(nuevo.texto);
            return largo > maximo && largo > caracteres(previo.texto) ? previo : nuevo;
        });
        caja->addWidget(e);
    }
    auto* nota = etiquetaPlana(QStringLiteral("La factura quedará pendiente de emisión."), RolTexto::CuerpoPequeno, w);
    nota->setWordWrap(true);
    caja->addWidget(nota);
    caja->addStretch(1);
    return w;
}

}  // namespace

PasosFactura pasosFactura() {
    PasosFactura pasos;
    pasos.construir = [](EstadoCobro& estado, const QString& paso) -> QWidget* {
        if (paso == QLatin1String("revision")) return construirRevision(estado);
        if (paso == QLatin1String("cliente")) return construirCliente(estado);
        if (paso == QLatin1String("receptor")) return construirReceptor(estado);
        // A step name other than these three builds nothing.
        return nullptr;
    };
    pasos.validarRut = [](const QString& rut) { return validarRutFactura(rut); };
    return pasos;
}

}  // namespace quindora
