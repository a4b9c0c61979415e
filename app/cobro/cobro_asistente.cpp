#include "cobro_asistente.h"

#include "cobro_opciones.h"
#include "foundation/dialogos.h"
#include "foundation/diseno_pos_modal.h"
#include "foundation/errores.h"
#include "foundation/navegador_pos.h"
#include "foundation/valores.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace quindora {
namespace {

const char* const clavesReceptor[] = {"rut", "nombre", "giro", "direccion", "comuna"};

std::optional<PasosFactura>& pasosFactura() {
    static std::optional<PasosFactura> pasos;
    return pasos;
}

// An amount that shrinks to fit its width instead of clipping.
class CifraAjustada : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont f = font();
        const double natural = QFontMetricsF(f).horizontalAdvance(text());
        if (natural > width() && natural > 0) f.setPixelSize(std::max(1, int(f.pixelSize() * width() / natural)));
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), int(alignment()), text());
    }
};


}  // namespace

void registrarPasosFactura(PasosFactura pasos) {
    if (pasos.construir)
        pasosFactura() = std::move(pasos);
    else
        pasosFactura().reset();
}

std::vector<MedioPago> mediosTarjeta(const std::vector<MedioPago>& medios) {
    std::vector<MedioPago> tarjetas;
    for (const auto& m : medios)
        if (bandera(m, "maquina") && !bandera(m, "efectivo")) tarjetas.push_back(m);
    return tarjetas;
}

QCoro::Task<std::optional<Json>> elegirCobro(QWidget* contexto, Venta venta, std::vector<MedioPago> medios,
                                             BuscarClientes buscarClientes, EnviarCobro enviar,
                                             std::optional<ReceptorFactura> receptorInicial,
                                             RevisarFactura revisarFactura, Reloj* reloj) {
    if (medios.empty()) throw ErrorFormato(QStringLiteral("Configura los medios de pago de este punto en el ERP."));
    auto* navegador = NavegadorPOS::de(contexto);
    if (!navegador) throw ErrorEstado(QStringLiteral("No hay dónde mostrar el diálogo."));

    auto envio = std::make_shared<internos::EnvioCobro>();
    internos::EstadoCobro::Datos datos{std::move(venta),          std::move(medios),
                                       std::move(buscarClientes), std::move(enviar),
                                       std::move(receptorInicial), std::move(revisarFactura),
                                       reloj,                     envio};
    auto* estado = new internos::EstadoCobro(std::move(datos));
    RutaPOS* ruta = navegador->abrirModal(estado, false);
    estado->setRuta(ruta);
    std::optional<Json> resultado = co_await esperarResultado<Json>(ruta);
    if (!envio->iniciado) co_return resultado;
    // Closed from outside while the card was being checked: the send still
    // ends here, so the caller never sees the wizard gone with a request out.
    if (!envio->fin.completa()) co_await envio->fin;
    if (envio->fallo) std::rethrow_exception(envio->fallo);
    std::optional<Json> final = envio->resultado;
    co_return final;
}

namespace internos {

EstadoCobro::EstadoCobro(Datos datos, QWidget* parent) : QWidget(parent), _datos(std::move(datos)) {
    setObjectName(QStringLiteral("asistente-cobro"));
    _medio = _datos.medios.front();
    _recibido = QString::number(total());
    _receptor = Json::object();
    if (_datos.receptorInicial && _datos.receptorInicial->is_object())
        for (const auto& [clave, valor] : _datos.receptorInicial->items()) _receptor[clave] = textoValor(valor);
    reconstruir();
}

EstadoCobro::~EstadoCobro() {
    if (_ventana) _ventana->removeEventFilter(this);
    // The card check then ends without a decision.
    if (auto respuesta = std::exchange(_respuestaVerificacion, nullptr)) respuesta->completar(std::nullopt);
}

QStringList EstadoCobro::pasosPara(bool factura) const {
    QStringList pasos{QStringLiteral("pago")};
    if (factura && !_incidencias.empty()) pasos << QStringLiteral("revision");
    if (bandera(_medio, "efectivo")) {
        if (_combinar) pasos << QStringLiteral("combinar");
        if (_formaPagoId) pasos << QStringLiteral("parte");
        pasos << QStringLiteral("efectivo");
    }
    if (factura) pasos << QStringLiteral("cliente") << QStringLiteral("receptor");
    return pasos;
}

std::int64_t EstadoCobro::importe() const {
    if (!_formaPagoId) return total();
    const Json n = numero(Json(_parte.trimmed().toStdString()));
    return n.is_number_integer() ? n.get<std::int64_t>() : std::int64_t(std::llround(n.get<double>()));
}

bool EstadoCobro::manual() const { return bandera(_medio, "maquina") || _formaPagoId.has_value(); }

CampoEntradaPOS* EstadoCobro::campoRecibido() const {
    return _marco ? _marco->findChild<CampoEntradaPOS*>(QStringLiteral("efectivo-recibido")) : nullptr;
}

void EstadoCobro::setPagina(int pagina) {
    _pagina = pagina;
    reconstruir();
}

bool EstadoCobro::compactoAhora() const {
    const QWidget* capa = parentWidget();
    return ModalPOS::disposicionCompacta(capa ? capa->size() : size(), escalaTexto());
}

QSize EstadoCobro::sizeHint() const { return {ModalPOS::ancho, int(std::lround(600 * escalaTexto()))}; }

// --- Steps -------------------------------------------------------------------

void EstadoCobro::ir(const QString& paso) {
    // The cash received starts at the cash part until the seller types one.
    if (paso == QLatin1String("efectivo") && !_recibidoEditado) _recibido = QString::number(importe());
    _paso = paso;
    _autovalidar = false;
    _pagina = 0;
    reconstruir();
}

void EstadoCobro::atras() {
    if (_ocupado || _tituloVerificacion) return;
    if (_paso == QLatin1String("revision")) {
        _incidencias.clear();
        ir(QStringLiteral("pago"));
    } else if (_paso == QLatin1String("combinar")) {
        _formaPagoId.reset();
        _combinar = false;
        ir(QStringLiteral("efectivo"));
    } else {
        const QStringList pasos = pasosPara(_factura);
        const auto i = pasos.indexOf(_paso);
        if (i > 0) ir(pasos[i - 1]);
    }
}

void EstadoCobro::cancelar() {
    if (_tituloVerificacion) return;
    terminar(std::nullopt);
}

void EstadoCobro::confirmarDocumentoDesde(const QString& construido) {
    if (_procesando || _ocupado || _paso != construido || _tituloVerificacion) return;
    if (!_factura) {
        continuarDesde(construido, true);
        return;
    }
    revisar(QPointer<EstadoCobro>(this));
}

QCoro::Task<> EstadoCobro::revisar(QPointer<EstadoCobro> estado) {
    estado->_ocupado = true;
    estado->reconstruir();
    std::vector<Json> incidencias;
    try {
        auto tarea = estado->_datos.revisarFactura();
        const Json respuesta = co_await std::move(tarea);
        if (!estado) co_return;
        incidencias = objetos(respuesta.is_object() ? respuesta.value("incidencias", Json()) : Json());
    } catch (const ErrorCaja& e) {
        incidencias = {Json{{"nombre", "No se pudo comprobar la factura"}, {"motivo", e.toString().toStdString()}}};
    } catch (...) {
        incidencias = {Json{{"nombre", "No se pudo comprobar la factura"},
                            {"motivo", "Comprueba la conexión y vuelve a intentar."}}};
    }
    if (!estado) co_return;
    estado->_incidencias = std::move(incidencias);
    estado->_ocupado = false;
    if (!estado->_incidencias.empty()) {
        estado->ir(QStringLiteral("revision"));
    } else {
        estado->reconstruir();
        estado->continuarDesde(estado->_paso, true);
    }
}

void EstadoCobro::continuarDesde(const QString& construido, bool desdePago) {
    if (_procesando || _paso != construido || _tituloVerificacion) return;
    _autovalidar = true;
    if (_formulario) {
        _formulario->setValidarAlEscribir(true);
        if (!validarFormulario(_formulario)) return;
    }
    const QStringList pasos = pasosPara(_factura);
    const auto i = desdePago ? 0 : pasos.indexOf(_paso);
    if (i + 1 < pasos.size()) {
        ir(pasos[i + 1]);
        return;
    }
    CobroElegido cobro;
    try {
        if (_factura) {
            const auto& pasosRegistrados = pasosFactura();
            if (!pasosRegistrados || !pasosRegistrados->validarRut) return;
            _receptor["rut"] = pasosRegistrados->validarRut(textoCampo(_receptor.value("rut", Json(""))))
                                   .toStdString();
        }
        cobro = construirCobro();
    } catch (const ErrorFormato&) {
        // The fields' own checks show the reason.
        return;
    }
    _procesando = true;
    completar(std::move(cobro), int(pasos.size()) + 1);
}

CobroElegido EstadoCobro::construirCobro() const {
    const std::int64_t suma = total();
    const std::int64_t parteEfectivo = importe();
    CobroElegido cobro = Json::object();
    if (_factura) {
        Json receptor = Json::object();
        for (const char* clave : clavesReceptor) receptor[clave] = _receptor.value(clave, Json(""));
        cobro["receptorFactura"] = std::move(receptor);
    }
    cobro["manual"] = manual();
    cobro["tarjeta"] = _formaPagoId ? suma - parteEfectivo : (bandera(_medio, "maquina") ? suma : 0);
    Json primero = Json::object();
    primero["formaPagoId"] = _medio.value("id", Json());
    primero["importe"] = parteEfectivo;
    if (bandera(_medio, "efectivo")) {
        const OpcionesCantidad desdeImporte{.minimo = parteEfectivo};
        primero["recibido"] = cantidad(_recibido, desdeImporte);
    }
    Json pagos = Json::array({std::move(primero)});
    if (_formaPagoId) {
        for (const auto& tarjeta : mediosTarjeta(_datos.medios)) {
            if (textoCampo(tarjeta.value("id", Json())) != *_formaPagoId) continue;
            Json segundo = Json::object();
            segundo["formaPagoId"] = tarjeta.value("id", Json());
            segundo["importe"] = suma - parteEfectivo;
            pagos.push_back(std::move(segundo));
            break;
        }
    }
    cobro["pagos"] = std::move(pagos);
    return cobro;
}

void EstadoCobro::completar(CobroElegido cobro, int pasos) {
    if (!bandera(cobro, "manual")) {
        terminar(std::move(cobro));
        return;
    }
    _tituloVerificacion = QStringLiteral("Paso %1 de %1").arg(pasos);
    reconstruir();
    verificar(QPointer<EstadoCobro>(this), _datos.enviar, _datos.envio, std::move(cobro));
}

QCoro::Task<> EstadoCobro::verificar(QPointer<EstadoCobro> estado, EnviarCobro enviar,
                                     std::shared_ptr<EnvioCobro> envio, CobroElegido cobro) {
    PresentarVerificacion presentar = [estado](ConstruirVerificacion construir) {
        return mostrarVerificacion(estado, std::move(construir));
    };
    envio->iniciado = true;
    try {
        auto tarea = enviar(std::move(cobro), std::move(presentar));
        envio->resultado = co_await std::move(tarea);
    } catch (...) {
        // Rethrown by elegirCobro once the dialog has closed.
        envio->fallo = std::current_exception();
    }
    envio->fin.completar(std::nullopt);
    if (estado) estado->terminar(envio->fallo ? std::nullopt : envio->resultado);
}

void EstadoCobro::terminar(std::optional<Json> resultado) {
    if (!_ruta || !_ruta->abierta()) return;
    if (resultado)
        _ruta->cerrarCon(std::any(std::move(*resultado)));
    else
        _ruta->cerrar();
}

QCoro::Task<std::optional<QString>> EstadoCobro::mostrarVerificacion(QPointer<EstadoCobro> estado,
                                                                     ConstruirVerificacion construir) {
    if (!estado || !estado->_ruta || !estado->_ruta->abierta()) co_return std::nullopt;
    auto respuesta = std::make_shared<RespuestaPendiente>();
    if (auto anterior = std::exchange(estado->_respuestaVerificacion, respuesta)) anterior->completar(std::nullopt);
    ResponderVerificacion responder = [estado, respuesta](const QString& texto) {
        if (estado) estado->responder(respuesta, texto);
        else respuesta->completar(texto);
    };
    QWidget* vista = construir(std::move(responder), estado->_tituloVerificacion);
    if (vista) {
        vista->setParent(estado);
        estado->_verificacion = vista;
    }
    estado->reconstruir();
    std::optional<QString> valor = co_await *respuesta;
    co_return valor;
}

void EstadoCobro::responder(const std::shared_ptr<RespuestaPendiente>& respuesta, const QString& texto) {
    if (respuesta->completa()) return;
    if (_respuestaVerificacion == respuesta) _respuestaVerificacion.reset();
    respuesta->completar(texto);
    // "Procesando cobro…" returns while the check finishes its requests.
    _verificacion = nullptr;
    reconstruir();
}

// --- Building ------------------------------------------------------------------

void EstadoCobro::reconstruir() {
    _compacto = compactoAhora();
    QWidget* nuevo = nullptr;
    if (_tituloVerificacion && _verificacion)
        nuevo = _verificacion;
    else if (_tituloVerificacion)
        nuevo = construirVerificando();
    else
        nuevo = construirMarco();
    if (_actual && _actual != nuevo) {
        // Handlers of the old frame may still be on the stack.
        _actual->hide();
        _actual->deleteLater();
    }
    _actual = nuevo;
    nuevo->setParent(this);
    nuevo->setGeometry(rect());
    if (auto* modal = qobject_cast<ModalPOS*>(nuevo)) modal->setTamanoVentana(parentWidget() ? parentWidget()->size() : size());
    nuevo->show();
    enfocar();
}

void EstadoCobro::enfocar() {
    QPointer<QWidget> destino = _autofoco;
    if (!destino) return;
    QTimer::singleShot(0, this, [destino] {
        if (!destino || !destino->isVisible()) return;
        destino->setFocus(Qt::OtherFocusReason);
        if (auto* campo = qobject_cast<QLineEdit*>(destino.data())) campo->selectAll();
    });
}

QWidget* EstadoCobro::construirVerificando() {
    _marco = nullptr;
    _formulario = nullptr;
    _vuelto = nullptr;
    _autofoco = nullptr;
    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(16);
    caja->addWidget(barraOcupado());
    auto* texto = etiquetaPlana(QStringLiteral("Procesando cobro…"), RolTexto::CuerpoMedio);
    texto->setObjectName(QStringLiteral("procesando-cobro"));
    texto->setAccessibleName(texto->text());
    caja->addWidget(texto);

    AccionesModalPOS::Config acciones;  // no usable action: the card check decides
    auto* fila = new AccionesModalPOS(acciones);
    fila->botonCancelar()->setEnabled(false);
    ModalPOS::Config config;
    config.titulo = QStringLiteral("Verificar tarjeta");
    config.subtitulo = _tituloVerificacion;
    config.contenido = cuerpo;
    config.acciones = fila;
    auto* marco = new ModalPOS(config);
    marco->setObjectName(QStringLiteral("verificando-cobro"));
    return marco;
}

QWidget* EstadoCobro::construirMarco() {
    _vuelto = nullptr;
    _autofoco = nullptr;
    const QStringList pasos = pasosPara(_factura);
    const auto i = std::max<qsizetype>(0, pasos.indexOf(_paso));
    const int n = int(pasos.size()) + (manual() ? 1 : 0);
    const QString construido = _paso;
    QPointer<EstadoCobro> yo(this);

    _formulario = new FormularioPOS;
    _formulario->setValidarAlEscribir(_autovalidar);
    QWidget* contenido = nullptr;
    if (_paso == QLatin1String("pago"))
        contenido = construirPago();
    else if (_paso == QLatin1String("combinar"))
        contenido = construirCombinar();
    else if (_paso == QLatin1String("parte"))
        contenido = construirParte();
    else if (_paso == QLatin1String("efectivo"))
        contenido = construirEfectivo();
    else if (pasosFactura() && pasosFactura()->construir)
        contenido = pasosFactura()->construir(*this, _paso);
    if (!contenido) contenido = new QWidget;
    _formulario->setContenido(contenido);
    _formulario->setEnabled(!_ocupado);

    auto* cuerpo = new QWidget;
    auto* caja = new QVBoxLayout(cuerpo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(8);
    if (_ocupado) caja->addWidget(barraOcupado());
    if (_paso == QLatin1String("receptor")) {
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(_formulario);
        caja->addWidget(area, 1);
        cuerpo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    } else {
        caja->addWidget(_formulario);
    }

    // Main action of the step: label, handler bound to this step, Enter.
    QString etiqueta;
    std::function<void()> accion;
    bool conEnter = false;
    const auto continuarAqui = [yo, construido] {
        if (yo) yo->continuarDesde(construido, false);
    };
    const auto confirmarAqui = [yo, construido] {
        if (yo) yo->confirmarDocumentoDesde(construido);
    };
    if (_paso == QLatin1String("pago")) {
        etiqueta = QStringLiteral("Cobrar");
        accion = confirmarAqui;
        conEnter = true;
    } else if (_paso == QLatin1String("revision")) {
        etiqueta = QStringLiteral("Revisar");
        accion = confirmarAqui;
    } else if (_paso == QLatin1String("parte")) {
        etiqueta = QStringLiteral("Continuar");
        accion = continuarAqui;
        conEnter = true;
    } else if (_paso == QLatin1String("efectivo")) {
        const bool ultimo = pasos.last() == _paso && !_formaPagoId;
        etiqueta = ultimo ? QStringLiteral("Listo") : QStringLiteral("Continuar");
        accion = continuarAqui;
        conEnter = true;
    } else if (_paso == QLatin1String("cliente")) {
        etiqueta = QStringLiteral("Ingreso manual");
        accion = continuarAqui;
    } else if (_paso == QLatin1String("receptor")) {
        etiqueta = QStringLiteral("Continuar");
        accion = continuarAqui;
    }

    AccionesModalPOS::Config acciones;
    acciones.alCancelar = [yo] {
        if (yo) yo->cancelar();
    };
    if (i > 0 && !_ocupado)
        acciones.alVolver = [yo, construido] {
            if (yo && yo->_paso == construido) yo->atras();
        };
    if (accion && !_ocupado) {
        acciones.alAceptar = accion;
        acciones.etiquetaAccion = etiqueta;
        if (conEnter) acciones.icono = IconoPOS::TeclaEnter;
    } else if (_paso == QLatin1String("pago")) {
        acciones.etiquetaAccion = etiqueta;
        acciones.icono = IconoPOS::TeclaEnter;
        acciones.mostrarAccion = true;  // visible, disabled
    }

    ModalPOS::Config config;
    config.titulo = QStringLiteral("Cobrar ") + pesos(Json(total()));
    config.subtitulo = QStringLiteral("Paso %1 de %2").arg(i + 1).arg(n);
    config.contenido = cuerpo;
    config.acciones = new AccionesModalPOS(acciones);
    if (conEnter && !_ocupado) config.alConfirmar = accion;
    config.compacto = false;
    _marco = new ModalPOS(config);
    _marco->setObjectName(QStringLiteral("cobro-") + _paso);
    actualizarVuelto();
    return _marco;
}

QWidget* EstadoCobro::opciones(const QString& titulo, const std::vector<std::pair<QString, QString>>& lista,
                               const std::optional<QString>& seleccion,
                               std::function<void(const QString&)> alCambiar) {
    const int porPagina = _compacto ? 2 : 4;
    const int cantidad = int(lista.size());
    _pagina = paginaValida(_pagina, cantidad, porPagina);
    const auto desde = std::min<std::size_t>(std::size_t(_pagina * porPagina), lista.size());
    const auto hasta = std::min<std::size_t>(desde + std::size_t(porPagina), lista.size());
    OpcionesPago::Config config;
    config.titulo = titulo;
    config.seleccion = seleccion;
    config.opciones.assign(lista.begin() + std::ptrdiff_t(desde), lista.begin() + std::ptrdiff_t(hasta));
    config.alCambiar = std::move(alCambiar);
    config.autofoco = true;

    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);
    caja->addWidget(new OpcionesPago(std::move(config)));
    if (cantidad > porPagina) {
        QPointer<EstadoCobro> yo(this);
        ConfigPaginas paginas;
        paginas.pagina = _pagina;
        paginas.cantidad = cantidad;
        paginas.porPagina = porPagina;
        paginas.compacto = _compacto;
        paginas.anterior = QStringLiteral("Opciones anteriores");
        paginas.siguiente = QStringLiteral("Más opciones");
        paginas.alCambiar = [yo](int pagina) {
            if (yo) yo->setPagina(pagina);
        };
        caja->addWidget(filaPaginas(paginas));
    }
    return w;
}

QWidget* EstadoCobro::construirPago() {
    QPointer<EstadoCobro> yo(this);
    std::vector<std::pair<QString, QString>> lista;
    for (const auto& m : _datos.medios) lista.emplace_back(textoCampo(m.value("id", Json())), textoCampo(m.value("nombre", Json())));
    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);
    caja->addWidget(opciones(QStringLiteral("Medio de pago"), lista, textoCampo(_medio.value("id", Json())),
                             [yo](const QString& clave) {
                                 if (!yo) return;
                                 for (const auto& m : yo->_datos.medios)
                                     if (textoCampo(m.value("id", Json())) == clave) {
                                         yo->_medio = m;
                                         break;
                                     }
                                 yo->_formaPagoId.reset();
                                 yo->_combinar = false;
                                 yo->reconstruir();
                             }));
    caja->addSpacing(12);
    OpcionesPago::Config documento;
    documento.titulo = QStringLiteral("Documento");
    documento.seleccion = _factura ? QStringLiteral("factura") : QStringLiteral("boleta");
    documento.opciones = {{QStringLiteral("boleta"), QStringLiteral("Boleta")},
                          {QStringLiteral("factura"), QStringLiteral("Factura")}};
    documento.alCambiar = [yo](const QString& clave) {
        if (!yo) return;
        yo->_factura = clave == QLatin1String("factura");
        yo->reconstruir();
    };
    auto* grupo = new OpcionesPago(std::move(documento));
    grupo->setObjectName(QStringLiteral("opciones-documento"));
    // An invoice cannot be completed without its receiver steps.
    if (!pasosFactura()) grupo->boton(QStringLiteral("factura"))->setEnabled(false);
    caja->addWidget(grupo);
    return w;
}

QWidget* EstadoCobro::construirCombinar() {
    QPointer<EstadoCobro> yo(this);
    std::vector<std::pair<QString, QString>> lista{{QString(), QStringLiteral("Solo efectivo")}};
    for (const auto& m : mediosTarjeta(_datos.medios))
        lista.emplace_back(textoCampo(m.value("id", Json())), QStringLiteral("Con ") + textoCampo(m.value("nombre", Json())));
    return opciones(QStringLiteral("Combinar pago"), lista, std::nullopt, [yo](const QString& clave) {
        if (!yo) return;
        if (clave.isEmpty()) {
            yo->_formaPagoId.reset();
            yo->_combinar = false;
            yo->ir(QStringLiteral("efectivo"));
        } else {
            yo->_formaPagoId = clave;
            yo->_combinar = true;
            yo->ir(QStringLiteral("parte"));
        }
    });
}

QWidget* EstadoCobro::construirParte() {
    QPointer<EstadoCobro> yo(this);
    const std::int64_t maximo = total() - 1;
    OpcionesEntrada opciones;
    opciones.importe = true;
    opciones.key = QStringLiteral("parte-efectivo");
    opciones.numero = true;
    opciones.reloj = _datos.reloj;
    opciones.regla = [maximo](const QString& t) {
        const OpcionesCantidad rango{.minimo = 1, .maximo = maximo};
        cantidad(t, rango);
    };
    auto* campo = entrada(QStringLiteral("Parte en efectivo"), _parte,
                          [yo](const QString& t) {
                              if (yo) yo->_parte = t;
                          },
                          std::move(opciones));
    _autofoco = campo->editor();
    return campo;
}

QWidget* EstadoCobro::construirEfectivo() {
    QPointer<EstadoCobro> yo(this);
    const std::int64_t minimo = importe();
    OpcionesEntrada opciones;
    opciones.importe = true;
    opciones.key = QStringLiteral("efectivo-recibido");
    opciones.numero = true;
    opciones.reloj = _datos.reloj;
    opciones.regla = [minimo](const QString& t) {
        if (t.isEmpty()) throw ErrorFormato(QStringLiteral("Completa este campo."));
        const Json valor = cantidad(t);
        const std::int64_t v = valor.get<std::int64_t>();
        if (v < minimo) throw ErrorFormato(QStringLiteral("Faltan ") + pesos(Json(minimo - v)) + QStringLiteral("."));
    };
    auto* campo = entrada(QStringLiteral("Efectivo recibido"), _recibido,
                          [yo](const QString& t) {
                              if (!yo) return;
                              yo->_recibido = t;
                              yo->_recibidoEditado = true;
                              yo->actualizarVuelto();
                          },
                          std::move(opciones));
    // The theme's sheet sizes every line edit; the figures style wins here.
    const int tamano = int(std::lround((_compacto ? 34 : 44) * escalaTexto()));
    campo->editor()->setStyleSheet(QStringLiteral("QLineEdit { font-family: \"%1\"; font-size: %2px; font-weight: 600; }")
                                       .arg(familiaCifrasPOS())
                                       .arg(tamano));
    campo->editor()->ensurePolished();
    campo->editor()->setPrefijo(QStringLiteral("$ "));
    campo->editor()->setMinimumHeight(campo->editor()->fontMetrics().height() + 26);
    campo->editor()->installEventFilter(this);
    _autofoco = campo->editor();

    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(4);
    caja->addWidget(campo);
    auto* etiquetaVuelto = etiquetaPlana(QStringLiteral("Vuelto"), RolTexto::EtiquetaGrande);
    caja->addWidget(etiquetaVuelto);
    auto* vuelto = new CifraAjustada;
    vuelto->setObjectName(QStringLiteral("vuelto"));
    QFont fuenteVuelto = cifrasPOS();
    fuenteVuelto.setPixelSize(int(std::lround((_compacto ? 28 : 36) * escalaTexto())));
    fuenteVuelto.setWeight(QFont::DemiBold);
    vuelto->setFont(fuenteVuelto);
    vuelto->setMinimumHeight(QFontMetrics(fuenteVuelto).height());
    QPalette paleta = vuelto->palette();
    paleta.setColor(QPalette::WindowText, QColor(colores::primario));
    vuelto->setPalette(paleta);
    vuelto->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    caja->addWidget(vuelto);
    _vuelto = vuelto;

    if (!mediosTarjeta(_datos.medios).empty() && total() > 1) {
        const QString construido = _paso;
        auto* boton = new QPushButton(_formaPagoId ? QStringLiteral("Cambiar combinación")
                                                   : QStringLiteral("Combinar con tarjeta"));
        boton->setObjectName(QStringLiteral("combinar-tarjeta"));
        estiloBoton(boton, EstiloBoton::Texto);
        connect(boton, &QPushButton::clicked, this, [yo, construido] {
            if (!yo || yo->_paso != construido || yo->_procesando) return;
            yo->_combinar = true;
            yo->ir(QStringLiteral("combinar"));
        });
        caja->addWidget(boton, 0, Qt::AlignLeft);
    }
    return w;
}

void EstadoCobro::actualizarVuelto() {
    if (!_vuelto) return;
    constexpr std::int64_t maximo = 999'999'999'999;
    std::int64_t v = 0;
    if (auto leido = cantidadValida(_recibido); leido && leido->is_number_integer()) v = leido->get<std::int64_t>();
    _vuelto->setText(pesos(Json(std::clamp<std::int64_t>(v - importe(), 0, maximo))));
}

// --- Window ----------------------------------------------------------------------

void EstadoCobro::resizeEvent(QResizeEvent*) {
    if (_actual) {
        _actual->setGeometry(rect());
        if (auto* modal = qobject_cast<ModalPOS*>(_actual.data()))
            modal->setTamanoVentana(parentWidget() ? parentWidget()->size() : size());
    }
    if (compactoAhora() != _compacto && !_tituloVerificacion) reconstruir();
}

void EstadoCobro::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!_ventana && window() != this) {
        _ventana = window();
        _ventana->installEventFilter(this);
    }
}

void EstadoCobro::closeEvent(QCloseEvent* e) {
    e->ignore();
    cancelar();
}

bool EstadoCobro::eventFilter(QObject* objeto, QEvent* evento) {
    // The window stays while the card is being verified.
    if (objeto == _ventana && evento->type() == QEvent::Close && _tituloVerificacion) {
        evento->ignore();
        return true;
    }
    if (evento->type() == QEvent::FocusIn && qobject_cast<QLineEdit*>(objeto)) {
        QPointer<QLineEdit> campo = static_cast<QLineEdit*>(objeto);
        QTimer::singleShot(0, campo, [campo] {
            if (campo) campo->selectAll();
        });
    }
    return QWidget::eventFilter(objeto, evento);
}

}  // namespace internos
}  // namespace quindora
