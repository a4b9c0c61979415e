// Session shell: the view. It only shows the controller's state and forwards input.
#include "nucleo/valores.h"
#include "red/api.h"
#include "caja.h"
#include "diseno/dialogos.h"
#include "diseno/diseno_pos.h"
#include "diseno/diseno_pos_barra.h"
#include "diseno/diseno_pos_modal.h"
#include "impresoras/impresion.h"
#include "impresoras/impresoras.h"
#include "main.h"
#include "diseno/navegador_pos.h"
#include "lector/lector_venta.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quindora {

namespace {

QPushButton* botonCaja(const QString& etiqueta, EstiloBoton estilo, bool conEnter = false) {
    if (conEnter) {
        auto* b = new BotonAjustadoPOS(etiqueta, estilo);
        b->setIcono(IconoPOS::TeclaEnter);
        b->setAnchoMinimoContenido(112);
        // The fitted label shrinks to the button's height: give it the full touch
        // height (through the style sheet, which would override a plain minimum).
        b->setStyleSheet(QStringLiteral("QPushButton{padding:4px 6px;min-height:36px;}"));
        b->setAccessibleName(etiqueta);
        return b;
    }
    // QPushButton reads a single & as the mark of a shortcut letter: A & B is passed on as A && B
    // and drawn as A & B. The accessible name keeps the plain label.
    auto* b = new QPushButton(QString(etiqueta).replace(QLatin1Char('&'), QStringLiteral("&&")));
    b->setAccessibleName(etiqueta);
    estiloBoton(b, estilo);
    return b;
}

// The shell's card column: content at most `anchoMaximo` wide, centred, and
// narrower with the window. No alignment flag: the column fills its cell, so
// every child is laid out at its real width and wrapped text gets the height
// of its lines. Centring by stretch rather than by margins that follow the
// width: margins set at one width made the column's least width that of the
// last window, so after a shrink the scroll area laid it out too wide (and
// the card off-centre and a pixel over its width) until a later pass.
class ColumnaTarjeta : public QWidget {
public:
    ColumnaTarjeta(int anchoMaximo, QMargins margenes) {
        setObjectName(QStringLiteral("fondoPantalla"));
        auto* fila = new QHBoxLayout(this);
        fila->setContentsMargins(margenes);
        fila->setSpacing(0);
        auto* centro = new QWidget;
        centro->setMaximumWidth(anchoMaximo);
        centro->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        _columna = new QVBoxLayout(centro);
        _columna->setContentsMargins(0, 0, 0, 0);
        _columna->setSpacing(12);
        // The column takes up to its width, the rest goes to both sides.
        fila->addStretch(1);
        // With 768 px between the margins and a limit of 440, the 328 left over split into 164 on
        // each side. With 368 px the centre stays under its limit and takes nearly all, 1000 parts
        // of 1002.
        fila->addWidget(centro, 1000);
        fila->addStretch(1);
    }
    QVBoxLayout* columna() const { return _columna; }

private:
    QVBoxLayout* _columna;
};

void soloDigitos(CampoEntradaPOS* campo) {
    static const QRegularExpression digitos(QStringLiteral("[0-9]*"));
    campo->editor()->setValidator(new QRegularExpressionValidator(digitos, campo->editor()));
}

}  // namespace

const QString Caja::textoLecturaPin = QStringLiteral("Lectura ignorada. Ingresa el PIN de nuevo.");
const QString Caja::textoLecturaCodigo = QStringLiteral("Lectura ignorada. Ingresa el código de nuevo.");

Caja::Caja(ApiCaja& api, QWidget* padre)
    : Caja(api,
           [](ParametrosTurnoCaja p) -> PantallaTurnoCaja* {
               // Read in a statement of its own, before p is moved into the sale screen; in one
               // expression the order of the two arguments would be open.
               auto almacen = p.api->almacen();
               return new TurnoCaja(std::move(p), std::move(almacen));
           },
           padre) {}

Caja::Caja(ApiCaja& api, FabricaTurnoCaja fabricaTurno, QWidget* padre)
    : QWidget(padre), _controlador(new ControladorCaja(api, this)), _navegador(new NavegadorPOS(this)),
      _pantalla(new QWidget(this)), _fabricaTurno(std::move(fabricaTurno)) {
    setObjectName(QStringLiteral("caja"));
    auto* columna = new QVBoxLayout(_pantalla);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);
    _barra = new BarraCajaPOS({}, _pantalla);
    columna->addWidget(_barra);
    _cuerpo = new QWidget;
    _cuerpo->setObjectName(QStringLiteral("fondoPantalla"));
    _disposicionCuerpo = new QVBoxLayout(_cuerpo);
    _disposicionCuerpo->setContentsMargins(0, 0, 0, 0);
    _estado = new EstadoPOS(_cuerpo, _pantalla);
    _estado->setAlCerrar([this] { _controlador->cerrarAviso(); });
    columna->addWidget(_estado, 1);

    // A card without a form has nothing to check and passes. Otherwise the form is also switched
    // to checking while typing, in step with the controller's _validar.
    _controlador->validarCampos = [this] {
        if (!_formulario) return true;
        _formulario->setValidarAlEscribir(true);
        return validarFormulario(_formulario);
    };
    _controlador->cerrarEncima = [this] { _navegador->cerrarTodo(); };
    _controlador->mostrarImpresoras = [this] { return mostrarImpresoras(); };
    _lectorTarjeta = std::make_unique<LectorVenta>([] { return false; }, [] { return true; },
                                                   [](const QString&) {}, _controlador->api().reloj());
    _lectorTarjeta->vigilarDialogos([] { return true; }, {});
    // The field is noted when a new run starts, because the focus may have moved by the time the
    // digits are taken back. lecturaDevuelta picks its notice by that field.
    _lectorTarjeta->devolverDigitos(
        [this](bool nueva) {
            _respaldoTarjeta.guardar(nueva);
            if (nueva) _campoRafaga = QApplication::focusWidget();
        },
        [this] { lecturaDevuelta(); });
    _filtroTarjeta = std::make_unique<FiltroTeclasLector>(*_lectorTarjeta);
    connect(_controlador, &ControladorCaja::cambio, this, &Caja::actualizar);
    // Key and mouse events go to the child widget concerned, so a filter on the application is
    // needed to see them all. The destructor takes it off.
    qApp->installEventFilter(this);
    // The hooks and the cambio connection are in place before iniciar, whose first load already
    // emits cambio. This call builds the card for the still empty controller, so the window has
    // content before any reply arrives.
    actualizar();
    _controlador->iniciar();
}

Caja::~Caja() {
    // The order matters: first no more events, as eventFilter uses the controller; then the
    // controller, which takes its timers and expiry handler with it; the client is closed last. It
    // is held in a QPointer because it may already be gone.
    qApp->removeEventFilter(this);
    QPointer<ApiCaja> api = _controlador->apiViva();
    delete _controlador;
    _controlador = nullptr;
    if (api) api->cerrar();
}

// Told after the field is put back: putting it back is an edit, which
// clears the notice. A run that proves to have gone on comes back here, once
// its digits, which also cleared it, are out again.
void Caja::lecturaDevuelta() {
    _respaldoTarjeta.devolver();
    const QWidget* campo = _campoRafaga;
    // Empty when the card was rebuilt during the run and the field deleted: no notice then.
    // Otherwise the activation field gets the code notice, both PIN fields the PIN one.
    if (!campo) return;
    if (_campoActivacion && campo == _campoActivacion->editor())
        _controlador->lecturaIgnorada(textoLecturaCodigo);
    else if ((_campoPin && campo == _campoPin->editor()) || (_campoRepetir && campo == _campoRepetir->editor()))
        _controlador->lecturaIgnorada(textoLecturaPin);
}

QWidget* Caja::tarjeta() const { return _tarjeta; }
PantallaTurnoCaja* Caja::turno() const { return _turno; }
FormularioPOS* Caja::formulario() const { return _formulario; }

// The hook behind the controller's abrirImpresoras. It stays suspended on the route of the page,
// so the session is read again only after that wait. The point's name comes from the session alone
// and may be missing.
QCoro::Task<> Caja::mostrarImpresoras() {
    std::optional<QString> punto;
    if (const auto& sesion = _controlador->sesion()) punto = textoMiembro(*sesion, "punto");
    QWidget* pagina = new Impresoras(&_controlador->api(), std::move(punto),
                                     [](OrdenAgente orden) { return servicioImpresion(std::move(orden)); });
    RutaPOS* ruta = _navegador->abrirPagina(pagina);
    co_await *ruta;
}

// Identifies what the card was built from, so actualizar rebuilds it only when one of these parts
// changes. Typed texts, the notice and the busy flag are not in it: they are set on the existing
// widgets, and a rebuild for every digit would lose focus and cursor. A new seller changes the
// fourth part and does rebuild the card, since the activation fields may come or go.
QString Caja::firma() const {
    const auto& c = *_controlador;
    QStringList partes;
    partes << QString::number(int(c.pantalla()));
    partes << QString::fromStdString(c.equipo() ? c.equipo()->dump() : std::string());
    partes << QString::fromStdString(c.sesion() ? c.sesion()->dump() : std::string());
    partes << c.vendedorId().value_or(QString()) << QString::number(c.api().otroPunto());
    return partes.join(QLatin1Char('|'));
}

// Runs on each cambio and brings the widgets in line with the controller. The screen comes first,
// then texts and enabled state, because a rebuilt card brings new fields and buttons that need
// both.
void Caja::actualizar() {
    const auto& c = *_controlador;
    _estado->setOcupado(c.ocupado());
    _estado->setMensaje(c.error());
    const bool enTurno = c.pantalla() == PantallaCaja::Turno;
    _barra->setVisible(!enTurno);
    if (enTurno) {
        mostrarTurno();
    } else {
        if (_turno) {
            // The change may have been started from a callback of the sale screen itself, so it is
            // hidden now and deleted from the event loop.
            _turno->hide();
            _turno->deleteLater();
            _turno = nullptr;
            _claveTurno.clear();
        }
        actualizarBarra();
        if (!_tarjeta || firma() != _firma) construirTarjeta();
    }
    sincronizarCampos();
    for (const auto& b : std::as_const(_botones))
        if (b) b->setEnabled(!c.ocupado());
    if (_vendedores) _vendedores->setEnabled(!c.ocupado());
}

void Caja::actualizarBarra() {
    const auto& c = *_controlador;
    QPointer<ControladorCaja> ctl(_controlador);
    BarraCajaPOS::Config b;
    const bool sesion = c.sesion().has_value();
    if (sesion) b.vendedor = textoMiembro(*c.sesion(), "vendedor");
    b.libre = !c.ocupado();
    if (sesion && !c.ocupado()) {
        b.alCambiarVendedor = [ctl] { if (ctl) ctl->salir(); };
        b.alImpresoras = [ctl] { if (ctl) ctl->abrirImpresoras(); };
    }
    if (c.puedeCambiarPunto()) b.alCambiarPunto = [ctl] { if (ctl) ctl->cambiarPunto(); };
    const double escala = escalaTexto();
    // At text scale 1 a bar with a session and less than 600 px of width gets 26 px more; at scale
    // 1.5 the limit is 900 px and the extra 36.
    b.alturaExtra = sesion && width() < 600 * escala ? escala * 20 + 6 : 0;
    _barra->setConfig(std::move(b));
    for (const char* etiqueta : {"Cambiar vendedor", "Impresoras"})
        if (auto* boton = _barra->boton(QString::fromUtf8(etiqueta))) boton->setEnabled(sesion && !c.ocupado());
}

// Called only when pantalla() is Turno, so a session is present. As long as claveTurno gives the
// same key, the sale screen is kept and only told of a changed session; another key replaces it.
void Caja::mostrarTurno() {
    const SesionCaja& sesion = *_controlador->sesion();
    const QString clave = claveTurno(sesion);
    if (_turno && clave == _claveTurno) {
        const QString actual = QString::fromStdString(sesion.dump());
        if (actual != _firma) _turno->actualizarSesion(sesion);
        _firma = actual;
        return;
    }
    if (_turno) {
        _turno->hide();
        _turno->deleteLater();
    }
    if (_area) {
        _area->hide();
        _area->deleteLater();
    }
    // The card stays alive until the loop deletes it, so the pointer is cleared by hand;
    // actualizar then builds a new card when the shift ends.
    _tarjeta = nullptr;
    _botones.clear();
    _turno = _fabricaTurno(_controlador->parametrosTurno());
    _claveTurno = clave;
    // During a shift _firma holds just the session text, for the comparison above;
    // construirTarjeta overwrites it with firma().
    _firma = QString::fromStdString(sesion.dump());
    _disposicionCuerpo->addWidget(_turno);
    _turno->show();
}

void Caja::construirTarjeta() {
    auto& c = *_controlador;
    // May be reached from a click or a choice in the old card itself: deleting it at once would
    // destroy the widget whose signal is still running.
    if (_area) {
        _area->hide();
        _area->deleteLater();
    }
    _botones.clear();
    _firma = firma();

    auto* contenedor = new ColumnaTarjeta(440, QMargins(16, 24, 16, 24));
    auto* columna = contenedor->columna();
    // One part above and two below: 300 px to spare put about 100 above the card and 200 under it.
    columna->addStretch(1);
    if (auto punto = c.punto()) {
        auto* etiqueta = etiquetaPlana(*punto, RolTexto::EtiquetaGrande);
        etiqueta->setObjectName(QStringLiteral("punto-caja"));
        etiqueta->setAlignment(Qt::AlignHCenter);
        etiqueta->setWordWrap(true);
        columna->addWidget(etiqueta);
    }
    auto* panel = new PanelPOS(contenidoTarjeta(c.pantalla()), QMargins(24, 24, 24, 24));
    panel->setObjectName(QStringLiteral("tarjeta-caja"));
    columna->addWidget(panel);
    columna->addStretch(2);

    _area = new QScrollArea;
    _area->setFrameShape(QFrame::NoFrame);
    // The card shrinks with the window: nothing to scroll sideways.
    _area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _area->setWidgetResizable(true);
    _area->setWidget(contenedor);
    _disposicionCuerpo->addWidget(_area);
    // Shown now, not on the layout's next turn of the loop: the card is the
    // controller's current screen as soon as the controller says so.
    _area->show();
    _tarjeta = panel;

    // The first field of the card takes the focus.
    QPointer<CampoEntradaPOS> primero = _campoActivacion ? _campoActivacion : _campoPin ? _campoPin : _campoFondo;
    if (primero) {
        primero->editor()->setFocus(Qt::OtherFocusReason);
        // The amount starts as 0; selected, it is replaced by the first digit typed.
        if (primero == _campoFondo) primero->editor()->selectAll();
    }
}

QWidget* Caja::contenidoTarjeta(PantallaCaja pantalla) {
    auto& c = *_controlador;
    QPointer<ControladorCaja> ctl(_controlador);
    // The old fields live until the loop deletes them, so their pointers may still be set. Cleared
    // here, they keep sincronizarCampos and the choice of the first field from acting on a card
    // that is going away.
    _formulario = nullptr;
    _vendedores = nullptr;
    _campoActivacion = _campoPin = _campoRepetir = _campoFondo = nullptr;

    auto* contenido = new QWidget;
    auto* caja = new QVBoxLayout(contenido);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(12);
    auto titulo = [&](const QString& t) {
        caja->addWidget(new TituloPOS({.titulo = t, .grande = true}));
    };
    auto boton = [&](const QString& etiqueta, EstiloBoton estilo, std::function<void()> alPulsar,
                     bool conEnter = false) {
        auto* b = botonCaja(etiqueta, estilo, conEnter);
        connect(b, &QPushButton::clicked, contenido, [alPulsar = std::move(alPulsar)] { alPulsar(); });
        _botones << b;
        caja->addWidget(b);
        return b;
    };
    // Used by the three linking screens, so a change of point can be dropped while the new link is
    // pending; the login and opening screens do not offer it.
    auto cancelarCambio = [&] {
        if (c.api().otroPunto())
            boton(QStringLiteral("Cancelar cambio de punto"), EstiloBoton::Texto,
                  [ctl] { if (ctl) ctl->cancelarCambioDePunto(); });
    };

    switch (pantalla) {
    case PantallaCaja::SinVinculo:
        titulo(QStringLiteral("Quindora POS"));
        boton(QStringLiteral("Conectar"), EstiloBoton::Contorno, [ctl] { if (ctl) ctl->cargar(); });
        cancelarCambio();
        break;
    case PantallaCaja::Confirmacion:
        titulo(QStringLiteral("Confirmar caja"));
        caja->addWidget(parrafo(QStringLiteral("Empresa: ") + textoMiembro(*c.equipo(), "empresa").value_or(QString())));
        boton(QStringLiteral("Usar esta caja"), EstiloBoton::Relleno, [ctl] { if (ctl) ctl->confirmar(true); });
        boton(QStringLiteral("No corresponde"), EstiloBoton::Texto, [ctl] { if (ctl) ctl->confirmar(false); });
        cancelarCambio();
        break;
    case PantallaCaja::Codigo: {
        titulo(QStringLiteral("Vincular equipo"));
        caja->addWidget(parrafo(
            QStringLiteral("En el ERP, abre la ficha del punto de venta y elige Equipo de caja → Vincular equipo.")));
        auto* codigo = etiquetaPlana(c.codigoMostrado(), RolTexto::TitularPequeno);
        codigo->setObjectName(QStringLiteral("codigo-vinculo"));
        QFont f = codigo->font();
        f.setPixelSize(38);
        f.setBold(true);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 4);
        codigo->setFont(f);
        // Selectable, so that the code can be copied with the mouse or the keyboard. A copy of the
        // whole text includes the blank that codigoMostrado puts in.
        codigo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        caja->addWidget(codigo);
        caja->addWidget(parrafo(QStringLiteral("El código es válido durante cinco minutos.")));
        boton(QStringLiteral("Comprobar vinculación"), EstiloBoton::Contorno, [ctl] { if (ctl) ctl->cargar(); });
        cancelarCambio();
        break;
    }
    case PantallaCaja::Ingreso:
        titulo(QStringLiteral("Acceso de vendedores"));
        if (c.vendedores().empty()) {
            caja->addWidget(parrafo(QStringLiteral("Asigna al menos un vendedor a esta sucursal desde el ERP.")));
            boton(QStringLiteral("Actualizar"), EstiloBoton::Contorno, [ctl] { if (ctl) ctl->cargar(); });
        } else {
            caja->addWidget(tarjetaIngreso());
            boton(QStringLiteral("Entrar a caja"), EstiloBoton::Relleno, [ctl] { if (ctl) ctl->ingreso(); }, true);
        }
        break;
    case PantallaCaja::Apertura:
        titulo(QStringLiteral("Abrir turno"));
        // Only a session with gestionaTurno gets the form. primaria() applies the same test, so
        // Enter does nothing on the card that lacks the button.
        if (bandera(*c.sesion(), "gestionaTurno")) {
            caja->addWidget(tarjetaApertura());
            boton(QStringLiteral("Abrir caja"), EstiloBoton::Relleno, [ctl] { if (ctl) ctl->abrirTurno(); }, true);
        } else {
            caja->addWidget(parrafo(QStringLiteral("Un encargado debe abrir el turno.")));
            // releerSesion rather than cargar: cargar drops the session and would send the seller
            // back to the login instead of looking whether the shift is open.
            boton(QStringLiteral("Actualizar"), EstiloBoton::Texto, [ctl] { if (ctl) ctl->releerSesion(); });
        }
        break;
    case PantallaCaja::Turno:
        break;
    }
    return contenido;
}

QWidget* Caja::tarjetaIngreso() {
    auto& c = *_controlador;
    QPointer<ControladorCaja> ctl(_controlador);
    _formulario = new FormularioPOS;
    auto* campos = new QWidget;
    auto* caja = new QVBoxLayout(campos);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(0);

    auto* etiqueta = etiquetaPlana(QStringLiteral("Vendedor"), RolTexto::CuerpoPequeno);
    caja->addWidget(etiqueta);
    _vendedores = new QComboBox;
    _vendedores->setObjectName(QStringLiteral("vendedor"));
    _vendedores->setAccessibleName(QStringLiteral("Vendedor"));
    etiqueta->setBuddy(_vendedores);
    for (const auto& v : c.vendedores()) {
        // The id travels as item data, so two sellers with the same name stay apart.
        _vendedores->addItem(textoMiembro(v, "nombre").value_or(QString()), textoMiembro(v, "id").value_or(QString()));
        if (textoMiembro(v, "id") == c.vendedorId()) _vendedores->setCurrentIndex(_vendedores->count() - 1);
    }
    // activated comes only from the user, so setCurrentIndex above does not trigger it.
    // elegirVendedor emits cambio, which can build a new card while this signal is still running;
    // hence the delayed deletion in construirTarjeta.
    connect(_vendedores, &QComboBox::activated, this, [this, ctl](int i) {
        if (ctl && _vendedores) ctl->elegirVendedor(_vendedores->itemData(i).toString());
    });
    caja->addWidget(_vendedores);

    const bool activar = c.requiereActivacion();
    if (activar) {
        _campoActivacion = entrada(QStringLiteral("Código de activación"), c.activacion(),
                                   [ctl](const QString& t) { if (ctl) ctl->setActivacion(t); },
                                   {.key = QStringLiteral("activacion"), .regla = [](const QString& t) { requerido(t); }});
        caja->addWidget(_campoActivacion);
    }
    _campoPin = entrada(activar ? QStringLiteral("Elige tu PIN de 6 dígitos") : QStringLiteral("PIN personal"), c.pin(),
                        [ctl](const QString& t) { if (ctl) ctl->setPin(t); },
                        {.key = QStringLiteral("pin"), .largo = 6, .numero = true, .regla = [](const QString& t) {
                             if (t.size() != 6) throw ErrorFormato(QStringLiteral("Ingresa los seis dígitos del PIN."));
                         }});
    _campoPin->editor()->setEchoMode(QLineEdit::Password);
    soloDigitos(_campoPin);
    caja->addWidget(_campoPin);
    if (activar) {
        _campoRepetir = entrada(QStringLiteral("Repite tu PIN"), c.repetirPin(),
                                [ctl](const QString& t) { if (ctl) ctl->setRepetirPin(t); },
                                {.key = QStringLiteral("repetirPin"), .largo = 6, .numero = true,
                                 .regla = [ctl](const QString& t) {
                                     // Compared with the controller's PIN at the moment of the
                                     // check, not with the one present when the card was built:
                                     // 123465 against 123456 gives the message.
                                     if (t.isEmpty() || !ctl || t != ctl->pin())
                                         throw ErrorFormato(QStringLiteral("Repite el mismo PIN."));
                                 }});
        _campoRepetir->editor()->setEchoMode(QLineEdit::Password);
        soloDigitos(_campoRepetir);
        caja->addWidget(_campoRepetir);
    }
    // A stray scan is no login attempt: its Enter never reaches the card.
    _lectorTarjeta->reiniciar();
    // The editors are new with each card, so the filter is put on again. The activation and repeat
    // fields are null for a seller who needs no activation.
    for (CampoEntradaPOS* campo : {_campoActivacion.data(), _campoPin.data(), _campoRepetir.data()})
        if (campo) campo->editor()->installEventFilter(_filtroTarjeta.get());
    _formulario->setContenido(campos);
    _formulario->setValidarAlEscribir(c.validar());
    return _formulario;
}

QWidget* Caja::tarjetaApertura() {
    auto& c = *_controlador;
    QPointer<ControladorCaja> ctl(_controlador);
    _formulario = new FormularioPOS;
    _campoFondo = entrada(QStringLiteral("Fondo de apertura"), c.fondo(),
                          [ctl](const QString& t) { if (ctl) ctl->setFondo(t); },
                          {.importe = true, .key = QStringLiteral("fondo"), .largo = 12, .numero = true,
                           .reloj = &c.api().reloj()});
    soloDigitos(_campoFondo);
    _formulario->setContenido(_campoFondo);
    _formulario->setValidarAlEscribir(c.validar());
    return _formulario;
}

// The texts are copied before the first setText, because that call can run the field callbacks and
// change the controller. Equal texts are skipped: setting them again would move the cursor to the
// end on each update. This is also how a PIN wiped after a login attempt leaves the field.
void Caja::sincronizarCampos() {
    const auto& c = *_controlador;
    const std::pair<QPointer<CampoEntradaPOS>, QString> campos[] = {
        {_campoActivacion, c.activacion()}, {_campoPin, c.pin()}, {_campoRepetir, c.repetirPin()},
        {_campoFondo, c.fondo()}};
    for (const auto& [campo, texto] : campos)
        if (campo && campo->texto() != texto) campo->editor()->setText(texto);
    if (_formulario && _formulario->validarAlEscribir() != c.validar()) _formulario->setValidarAlEscribir(c.validar());
}

// What Enter does on the current card, or an empty function when it does nothing: while an action
// runs, on the linking screens, without a chosen seller, or when the session may not open shifts.
std::function<void()> Caja::primaria() const {
    const auto& c = *_controlador;
    QPointer<ControladorCaja> ctl(_controlador);
    if (c.ocupado()) return {};
    switch (c.pantalla()) {
    case PantallaCaja::Apertura:
        if (bandera(*c.sesion(), "gestionaTurno")) return [ctl] { if (ctl) ctl->abrirTurno(); };
        return {};
    case PantallaCaja::Ingreso:
        if (c.vendedorId())
            return [ctl] { confirmarConTeclado([ctl] { if (ctl) ctl->ingreso(); }); };
        return {};
    default:
        return {};
    }
}

void Caja::keyPressEvent(QKeyEvent* evento) {
    const auto modificadores = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
    QWidget* foco = QApplication::focusWidget();
    const bool enTarjeta = foco && _tarjeta && _tarjeta->isAncestorOf(foco);
    const bool enDesplegable = foco && _vendedores && (foco == _vendedores || _vendedores->isAncestorOf(foco));
    // Reached when the focused widget left the key unhandled. Auto-repeat is excluded so that a
    // held Enter sends once; the keypad modifier is not in the list, so it does not rule the key
    // out. In the seller list Enter belongs to the list.
    if (LectorVenta::esEnter(evento->key()) && !evento->isAutoRepeat() && !(evento->modifiers() & modificadores) &&
        enTarjeta && !enDesplegable) {
        if (auto accion = primaria()) {
            evento->accept();
            accion();
            return;
        }
    }
    QWidget::keyPressEvent(evento);
}

// Only watches for input and passes it to actividad(), which restarts the inactivity wait. It
// returns false, so every event still goes on to its widget.
bool Caja::eventFilter(QObject* objeto, QEvent* evento) {
    switch (evento->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        // Input on the shell's own screen (the sale screen included), not on
        // the screens and dialogs stacked above it.
        if (auto* w = qobject_cast<QWidget*>(objeto); w && (w == _pantalla || _pantalla->isAncestorOf(w)))
            _controlador->actividad();
        break;
    default:
        break;
    }
    return false;
}

void Caja::resizeEvent(QResizeEvent* evento) {
    // No layout of Caja holds _pantalla, so its size is set by hand. The bar is updated too,
    // because its extra height depends on the width.
    _pantalla->setGeometry(rect());
    QWidget::resizeEvent(evento);
    if (_controlador->pantalla() != PantallaCaja::Turno) actualizarBarra();
}

}  // namespace quindora
