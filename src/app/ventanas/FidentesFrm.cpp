/*
 * Builds and drives the proofs window: filters for station, days, key and audio types list reports
 * into an in-memory table, which the grid shows through a column-filter proxy. From that list the
 * window generates proof files, a client package across every station, or an air audit. memReporte
 * holds the listed rows, while filtro_ decides which of them are shown and counted, and a batch
 * takes only the shown rows. The station combo is filled from the observed estaciones_ dataset and
 * refilled whenever it changes; each entry carries the station ID and a dot for its last
 * logger-watch pass. While a batch, package or audit runs, ocupado_ is set, the main window is
 * disabled and closing is refused.
 */
#include "app/FidentesFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/FidentesConfig.h"
#include "app/FidentesEstaciones.h"
#include "app/FidentesGeneracion.h"
#include "app/AuditoriaFrm.h"
#include "app/PaqueteCliente.h"
#include "app/Vigilancia.h"
#include "common/AlSalir.h"
#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "diag/NvoDebugUtils.h"
#include "forms/BaseFrm.h"
#include "forms/DebugFrm.h"
#include "forms/NvoDataSetModel.h"
#include "proofs/FidentesPlayer.h"
#include "proofs/OndarisUtils.h"

namespace {

// Column order of the grid model built in the constructor; the filters and the keyboard search
// index columns by these values.
enum TColumna {
  cSeleccionado,
  cTipoAudio,
  cFecha,
  cClave,
  cDurAire,
  cDescripcion,
  cTitulo,
  cFuente
};

// One small coloured mark per type group: spots, songs and audio, voice.
QIcon IconoGrupo(int grupo) {
  // Each group's icon is drawn once, on first use, and kept for later calls; a group outside 0 to
  // 2 gets an empty icon.
  static QIcon iconos[3];
  if (grupo < 0 || grupo > 2) return {};
  if (iconos[grupo].isNull()) {
    static const QColor colores[3] = {QColor(0x2e, 0x7d, 0x32), QColor(0x15, 0x65, 0xc0),
                                      QColor(0xef, 0x6c, 0x00)};
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter pt(&p);
    pt.setRenderHint(QPainter::Antialiasing);
    pt.setBrush(colores[grupo]);
    pt.setPen(Qt::NoPen);
    // Group 0 is a rounded square, group 1 a circle and group 2 a triangle pointing right, so the
    // groups differ in shape as well as colour.
    if (grupo == 0)
      pt.drawRoundedRect(2, 3, 12, 10, 2, 2);
    else if (grupo == 1)
      pt.drawEllipse(3, 3, 10, 10);
    else
      pt.drawPolygon(QPolygon({QPoint(3, 3), QPoint(13, 8), QPoint(3, 13)}));
    iconos[grupo] = QIcon(p);
  }
  return iconos[grupo];
}

// Typing in the grid finds the next row whose text in the focused column starts with what was
// typed; from the selection box or the icon it searches the key column.
class TGridReportes : public QTableView {
 public:
  void keyboardSearch(const QString& texto) override {
    QModelIndex actual = currentIndex();
    // The selection box and icon columns hold no text to search, so the search first moves to the
    // key column of the same row.
    if (actual.isValid() && actual.column() < cFecha)
      setCurrentIndex(model()->index(actual.row(), cClave));
    QTableView::keyboardSearch(texto);
  }
};

QString FechaTexto(const TValor& v) {
  // Only a date stored as a double is shown; any other value, a null one included, gives a blank
  // cell.
  if (!std::holds_alternative<double>(v)) return {};
  return QString::fromStdString(FormatDateTime("dd/mm/yyyy hh:nn:ss", std::get<double>(v)));
}

}  // namespace

TfrmFidentes::TfrmFidentes(QWidget* owner, TDataSet* estaciones, int segundos,
                           TCallbacksFidentes callbacks, TCuentaReportes cuenta)
    : QWidget(owner),
      estaciones_(estaciones),
      cb_(std::move(callbacks)),
      cuenta_(std::move(cuenta)) {
  setObjectName("frmFidentes");
  setWindowTitle("Fidentes de transmisión");
  setMinimumWidth(720);
  resize(987, 571);
  memReporte = new TMemTable(this);
  memReporte->SetName("memReporte");

  // Filters.
  auto* filtros = new QGroupBox("Filtros:");
  auto* g = new QGridLayout(filtros);
  cbEstaciones = new QComboBox;
  cbEstaciones->setObjectName("cbEstaciones");
  cbEstaciones->setMinimumWidth(220);
  btnEstaciones = new QToolButton;
  btnEstaciones->setText("...");
  btnEstaciones->setToolTip("Manejo de estaciones");
  // The button shows only when a station-management callback was given.
  btnEstaciones->setVisible(static_cast<bool>(cb_.OnEstaciones));
  Fecha1 = new QDateEdit;
  Fecha2 = new QDateEdit;
  for (QDateEdit* f : {Fecha1, Fecha2}) {
    f->setCalendarPopup(true);
    f->setDisplayFormat("dd/MM/yyyy");
    // Both days start at today, so the first listing covers a single day.
    f->setDate(AQDate(Hoy()));
  }
  edClave = new QLineEdit;
  chkComerciales = new QCheckBox("Comerciales");
  chkComerciales->setChecked(true);
  chkOtrosAudios = new QCheckBox("Canciones y otros audios");
  chkLocuciones = new QCheckBox("Locuciones");
  btnAvanzado = new QPushButton("&Mostrar");
  SpeedButton1 = new QToolButton;
  SpeedButton1->setText("✔");
  SpeedButton1->setToolTip("Seleccionar todos");
  SpeedButton2 = new QToolButton;
  SpeedButton2->setText("✘");
  SpeedButton2->setToolTip("No seleccionar ninguno");

  auto* filaEstacion = new QHBoxLayout;
  filaEstacion->addWidget(cbEstaciones, 1);
  filaEstacion->addWidget(btnEstaciones);
  g->addWidget(new QLabel("Estación:"), 0, 0);
  g->addLayout(filaEstacion, 0, 1);
  g->addWidget(new QLabel("Desde:"), 0, 2);
  g->addWidget(Fecha1, 0, 3);
  g->addWidget(new QLabel("Hasta:"), 0, 4);
  g->addWidget(Fecha2, 0, 5);
  // Beside the key it packs: enabled once the box holds one.
  btnPaquete = new QPushButton("&Paquete para el cliente…");
  btnPaquete->setObjectName("btnPaquete");
  btnPaquete->setToolTip(
      "Los fidentes de la clave en todas las estaciones, con su constancia y una página que los "
      "reproduce y comprueba");
  // Starts disabled because the key box starts empty; the textChanged connection below keeps the
  // two in step.
  btnPaquete->setEnabled(false);
  auto* filaClave = new QHBoxLayout;
  filaClave->addWidget(edClave, 1);
  filaClave->addWidget(btnPaquete);
  g->addWidget(new QLabel("Clave:"), 1, 0);
  g->addLayout(filaClave, 1, 1);
  auto* tipos = new QHBoxLayout;
  tipos->addWidget(chkComerciales);
  tipos->addWidget(chkOtrosAudios);
  tipos->addWidget(chkLocuciones);
  tipos->addStretch();
  g->addLayout(tipos, 1, 2, 1, 4);
  g->addWidget(btnAvanzado, 0, 6, 2, 1);
  btnAuditoria = new QPushButton("A&uditoría del aire…");
  btnAuditoria->setObjectName("btnAuditoria");
  btnAuditoria->setToolTip(
      "Busca en las grabaciones de la estación y los días elegidos cada spot que sus reportes "
      "nombran y lo compara con el reporte");
  g->addWidget(btnAuditoria, 0, 7, 2, 1);
  g->setColumnStretch(1, 1);

  // Grid with its column filters and footer count.
  modelo_ = new TDataSetModel(
      memReporte,
      {{"Seleccionado", "", TColumnaGrid::Casilla},
       {"TipoAudio", "", TColumnaGrid::Icono, nullptr,
        [](const TValor& v) {
          // A type stored as an integer is mapped to its group's icon; any other value shows no
          // icon.
          return std::holds_alternative<long long>(v)
                     ? IconoGrupo(GrupoIconoTipoAudio(static_cast<int>(std::get<long long>(v))))
                     : QIcon();
        }},
       {"Fecha", "Fecha", TColumnaGrid::Texto, FechaTexto},
       {"Clave", "Clave"},
       {"DurAire", "Duración"},
       {"Descripcion", "Descripción"},
       {"Titulo", "Título"},
       {"Fuente", "Fuente"}},
      this);
  filtro_ = new TFiltroColumnas(this);
  filtro_->setSourceModel(modelo_);
  cxgReportes = new TGridReportes;
  cxgReportes->setObjectName("cxgReportes");
  cxgReportes->setModel(filtro_);
  cxgReportes->setSelectionBehavior(QAbstractItemView::SelectRows);
  cxgReportes->setSelectionMode(QAbstractItemView::SingleSelection);
  cxgReportes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cxgReportes->verticalHeader()->setVisible(false);
  cxgReportes->verticalHeader()->setDefaultSectionSize(20);
  cxgReportes->setContextMenuPolicy(Qt::ActionsContextMenu);
  QFont negrita = cxgReportes->horizontalHeader()->font();
  negrita.setBold(true);
  cxgReportes->horizontalHeader()->setFont(negrita);
  cxgReportes->horizontalHeader()->setSectionsMovable(false);
  cxgReportes->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  cxgReportes->horizontalHeader()->setStretchLastSection(true);
  // Widths in column order, eight of them to match TColumna; the first two also set the footer's
  // indent.
  const int anchos[] = {26, 26, 140, 110, 70, 220, 220, 90};
  for (int i = 0; i < 8; ++i) cxgReportes->setColumnWidth(i, anchos[i]);
  actReproducir = new QAction("Reproducir audio", cxgReportes);
  cxgReportes->addAction(actReproducir);

  // Column filters sit right above their columns and follow their widths.
  auto* filaFiltros = new QWidget;
  filaFiltros->setFixedHeight(24);
  for (int i = 0; i < 8; ++i) {
    auto* e = new QLineEdit(filaFiltros);
    e->setPlaceholderText("filtrar…");
    // Columns 0 and 1, the selection box and the icon, show no filter, but their boxes still exist
    // so that filtrosColumnas stays indexed by column.
    e->setVisible(i >= 2);
    filtrosColumnas.push_back(e);
    connect(e, &QLineEdit::textChanged, this,
            [this, i](const QString& t) { PonerFiltroColumna(i, t); });
  }
  // Places each visible filter over its column: the grid frame plus the section's position in the
  // viewport, one pixel narrower than the section. It runs whenever a section is resized or the
  // header's geometry changes, so the filters stay aligned through scrolling and resizing.
  auto acomodar = [this] {
    QHeaderView* h = cxgReportes->horizontalHeader();
    for (int i = 2; i < 8; ++i)
      filtrosColumnas[i]->setGeometry(cxgReportes->frameWidth() + h->sectionViewportPosition(i), 0,
                                      h->sectionSize(i) - 1, 22);
  };
  connect(cxgReportes->horizontalHeader(), &QHeaderView::sectionResized, this, acomodar);
  connect(cxgReportes->horizontalHeader(), &QHeaderView::geometriesChanged, this, acomodar);
  lblCuenta = new QLabel("0");
  auto* pie = new QHBoxLayout;
  // 26 + 26 = 52 pixels, so the count starts under the date column.
  pie->addSpacing(anchos[0] + anchos[1]);
  pie->addWidget(lblCuenta);
  pie->addStretch();
  pie->addWidget(SpeedButton1);
  pie->addWidget(SpeedButton2);

  // Bottom panel.
  pnlBotones = new QFrame;
  pnlBotones->setObjectName("pnlBotones");
  pnlBotones->setFrameShape(QFrame::StyledPanel);
  // Clicks on the panel reach eventFilter, which opens the debug window from the panel's top-left
  // corner.
  pnlBotones->installEventFilter(this);
  auto* b = new QHBoxLayout(pnlBotones);
  edSegundos = new QSpinBox;
  // A negative margin would cut into the item and still pass for a proof.
  edSegundos->setRange(0, kSegundosMaximos);
  // The margin starts at the segundos the caller passed.
  edSegundos->setValue(segundos);
  edSegundos->setToolTip("Tiempo a incluir antes y despues de cada fidente");
  edRutaAuralog = new QLabel;
  edRutaAuralog->setObjectName("edRutaAuralog");
  btnGenera = new QPushButton("&Generar archivos");
  chkConstancia = new QCheckBox("Generar constancia");
  chkConstancia->setToolTip(
      "Escribe junto a los fidentes un PDF y un CSV con cada spot y la huella de su archivo");
  // The constancia and audio-check boxes start from their saved settings, and each toggle below
  // writes its setting back.
  chkConstancia->setChecked(LeerGenerarConstancia());
  chkComprobar = new QCheckBox("Comprobar audio");
  chkComprobar->setToolTip(
      "Busca cada spot en el audio grabado y marca los que no se escucharon al aire");
  chkComprobar->setChecked(LeerComprobarAudio());
  // Not remembered: it moves the cuts away from the report's times, so each batch asks for it.
  chkCorregirReloj = new QCheckBox("Corregir reloj del grabador");
  chkCorregirReloj->setToolTip(
      "Corta cada fidente donde el audio grabado tiene el spot, no donde dice el reporte");
  // Shown only while the audio check is on, since PeticionGeneracion ignores the correction
  // without the check; the toggle below keeps the two in step.
  chkCorregirReloj->setVisible(chkComprobar->isChecked());
  btnSalir = new QPushButton("&Salir");
  b->addWidget(new QLabel("Tiempo :"));
  b->addWidget(edSegundos);
  b->addWidget(new QLabel("Segundos"));
  b->addSpacing(20);
  b->addWidget(new QLabel("Ruta archivos Auralog:"));
  b->addWidget(edRutaAuralog, 1);
  // The correction sits under the check it depends on, and keeps its place while hidden so that
  // the grid does not jump.
  auto* opciones = new QGridLayout;
  opciones->setVerticalSpacing(2);
  opciones->addWidget(chkConstancia, 0, 0);
  opciones->addWidget(chkComprobar, 0, 1);
  opciones->addWidget(chkCorregirReloj, 1, 1);
  // The boxes keep their whole texts; a long logger folder gives way (whole in its tooltip).
  for (QCheckBox* c : {chkConstancia, chkComprobar, chkCorregirReloj})
    c->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  QSizePolicy politica = chkCorregirReloj->sizePolicy();
  politica.setRetainSizeWhenHidden(true);
  chkCorregirReloj->setSizePolicy(politica);
  // The Ignored horizontal policy lets the label shrink below its text; the tooltip set in
  // cbEstacionesPropertiesChange keeps the whole path.
  edRutaAuralog->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  b->addLayout(opciones);
  b->addWidget(btnGenera);
  b->addWidget(btnSalir);

  auto* v = new QVBoxLayout(this);
  v->addWidget(filtros);
  v->addWidget(filaFiltros);
  v->addWidget(cxgReportes, 1);
  v->addLayout(pie);
  v->addWidget(pnlBotones);

  connect(btnAvanzado, &QPushButton::clicked, this, [this] { actMostrarExecute(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SeleccionarTodos(true); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SeleccionarTodos(false); });
  connect(btnEstaciones, &QToolButton::clicked, this, [this] { actEstacionesExecute(); });
  connect(actReproducir, &QAction::triggered, this, [this] { Reproduciraudio1Click(); });
  connect(btnGenera, &QPushButton::clicked, this, [this] { actGenerarArchivosExecute(); });
  connect(btnPaquete, &QPushButton::clicked, this, [this] { actPaqueteExecute(); });
  connect(btnAuditoria, &QPushButton::clicked, this, [this] { actAuditoriaExecute(); });
  // A blank or spaces-only key keeps the package button off, in line with the trim that
  // actPaqueteExecute applies to the key.
  connect(edClave, &QLineEdit::textChanged, this,
          [this](const QString& t) { btnPaquete->setEnabled(!t.trimmed().isEmpty()); });
  connect(chkConstancia, &QCheckBox::toggled, this, [](bool marcado) {
    try {
      EscribirGenerarConstancia(marcado);
    } catch (const std::exception& e) {
      // The choice still holds for this run; only remembering it failed.
      EscribirLog("No se guardó la opción de constancia: " + std::string(e.what()), 0, true);
    }
  });
  connect(chkComprobar, &QCheckBox::toggled, this, [this](bool marcado) {
    chkCorregirReloj->setVisible(marcado);
    try {
      EscribirComprobarAudio(marcado);
    } catch (const std::exception& e) {
      EscribirLog("No se guardó la opción de comprobar audio: " + std::string(e.what()), 0, true);
    }
  });
  connect(btnSalir, &QPushButton::clicked, this, [this] { close(); });
  connect(Fecha1, &QDateEdit::dateChanged, this, [this] { Fecha1Change(); });
  connect(Fecha2, &QDateEdit::dateChanged, this, [this] { Fecha2Change(); });
  connect(cbEstaciones, &QComboBox::currentIndexChanged, this,
          [this] { cbEstacionesPropertiesChange(); });
  // A click on any cell moves the focus to the row's selection box.
  connect(cxgReportes, &QTableView::clicked, this, [this](const QModelIndex& i) {
    // The row index comes from the proxy itself, so this works with any column filter in place.
    cxgReportes->setCurrentIndex(filtro_->index(i.row(), cSeleccionado));
  });
  // The count follows every change to the shown rows: a new listing, added or removed rows, or a
  // re-sort.
  connect(filtro_, &QAbstractItemModel::modelReset, this, [this] { ActualizarCuenta(); });
  connect(filtro_, &QAbstractItemModel::rowsInserted, this, [this] { ActualizarCuenta(); });
  connect(filtro_, &QAbstractItemModel::rowsRemoved, this, [this] { ActualizarCuenta(); });
  connect(filtro_, &QAbstractItemModel::layoutChanged, this, [this] { ActualizarCuenta(); });

  // The window is told when the station list changes or is destroyed, through DataSetChanged and
  // DataSetDestroyed.
  estaciones_->AddObserver(this);
  LlenarEstaciones();
  // The watch runs beside the window (its timer, every five minutes): its dots follow it.
  auto* vigilancia = new QTimer(this);
  vigilancia->setObjectName("tmVigilancia");
  connect(vigilancia, &QTimer::timeout, this, [this] { MostrarVigilancia(); });
  // 60000 ms: the dots and tooltips are re-read from the watch's state files each minute.
  vigilancia->start(60000);
}

TfrmFidentes::~TfrmFidentes() = default;  // the observer base stops observing the list

// A null estaciones_ makes LlenarEstaciones leave the combo empty instead of reading a dataset
// that is gone.
void TfrmFidentes::DataSetDestroyed(TDataSet*) { estaciones_ = nullptr; }

// Any change in the station list rebuilds the combo, keeping the chosen station when it is still
// there.
void TfrmFidentes::DataSetChanged(TDataSet*) { LlenarEstaciones(); }

namespace {

// A dot beside the station: its last watch pass, grey without one, green all well, red alarm.
QIcon IconoDeVigilancia(fid::app::TSituacionVigilancia s) {
  // A fresh 12-pixel pixmap on each call; any situation other than Alarma or Bien is grey.
  QPixmap p(12, 12);
  p.fill(Qt::transparent);
  QPainter pintor(&p);
  pintor.setRenderHint(QPainter::Antialiasing);
  pintor.setPen(Qt::NoPen);
  pintor.setBrush(s == fid::app::TSituacionVigilancia::Alarma ? QColor(200, 30, 30)
                  : s == fid::app::TSituacionVigilancia::Bien ? QColor(40, 160, 60)
                                                              : QColor(170, 170, 170));
  pintor.drawEllipse(1, 1, 10, 10);
  return QIcon(p);
}

}  // namespace

void TfrmFidentes::MostrarVigilancia() {
  // Each entry's data is the station ID, whose state LeerEstadoDeVigilancia reads; a station with
  // no passes gets a fixed tooltip instead of its empty text.
  for (int i = 0; i < cbEstaciones->count(); ++i) {
    const fid::app::TEstadoVigilancia e =
        fid::app::LeerEstadoDeVigilancia(cbEstaciones->itemData(i).toInt());
    cbEstaciones->setItemIcon(i, IconoDeVigilancia(e.situacion));
    cbEstaciones->setItemData(
        i,
        QString::fromStdString(e.situacion == fid::app::TSituacionVigilancia::SinEstado
                                   ? std::string("Vigilancia del grabador: sin pasadas")
                                   : e.texto),
        Qt::ToolTipRole);
  }
}

void TfrmFidentes::LlenarEstaciones() {
  // The chosen station is remembered by ID, because clearing and refilling the combo would
  // otherwise lose it.
  const int previo = IdEstacion();
  // Blocks the combo's signals so that clearing and each addItem do not run
  // cbEstacionesPropertiesChange; it runs once at the end instead.
  QSignalBlocker bloqueo(cbEstaciones);
  cbEstaciones->clear();
  if (estaciones_ != nullptr && estaciones_->Active()) {
    for (int i = 0; i < estaciones_->RecordCount(); ++i) {
      const TValor& id = estaciones_->ValorEn(i, estaciones_->FieldByName("ID").Index());
      const TValor& nombre = estaciones_->ValorEn(i, estaciones_->FieldByName("Nombre").Index());
      // A row whose ID is not an integer is stored as -1.
      cbEstaciones->addItem(QString::fromStdString(TextoDeValor(nombre, TFieldType::ftString)),
                            QVariant::fromValue<qlonglong>(std::holds_alternative<long long>(id)
                                                               ? std::get<long long>(id)
                                                               : -1));
    }
  }
  MostrarVigilancia();
  const int pos = cbEstaciones->findData(QVariant::fromValue<qlonglong>(previo));
  // A station no longer in the list leaves nothing chosen, so IdEstacion gives -1.
  cbEstaciones->setCurrentIndex(pos >= 0 ? pos : -1);
  bloqueo.unblock();
  cbEstacionesPropertiesChange();
}

int TfrmFidentes::IdEstacion() const {
  // -1 when no station is chosen.
  return cbEstaciones->currentIndex() < 0 ? -1 : cbEstaciones->currentData().toInt();
}

std::string TfrmFidentes::NombreEstacion() const {
  return cbEstaciones->currentText().toStdString();
}

int TfrmFidentes::Segundos() const { return edSegundos->value(); }

std::string TfrmFidentes::RutaAuralog() const {
  std::string r;
  // Empty when no callback was given or when the callback leaves it empty.
  if (cb_.OnGetRutaAuralog) cb_.OnGetRutaAuralog(IdEstacion(), r);
  return r;
}

std::vector<int> TfrmFidentes::FilasMostradas() const { return filtro_->FilasMostradas(); }

TFiltrosListado TfrmFidentes::Filtros() const {
  TFiltrosListado f;
  f.desde = DeQDate(Fecha1->date());
  f.hasta = DeQDate(Fecha2->date());
  f.clave = edClave->text().toStdString();
  f.comerciales = chkComerciales->isChecked();
  f.otros = chkOtrosAudios->isChecked();
  f.locuciones = chkLocuciones->isChecked();
  return f;
}

void TfrmFidentes::actMostrarExecute() {
  const TFiltrosListado filtros = Filtros();
  // The listed period is kept apart from the date boxes: a batch uses the days of the last
  // listing, even if the boxes changed since.
  desdeListado_ = filtros.desde;
  hastaListado_ = filtros.hasta;
  // The second argument tells whether a station is chosen; the cabin address is asked for only
  // when needed, for the station chosen at that moment.
  ListarReportes(
      filtros, !cbEstaciones->currentText().isEmpty(),
      [this] {
        std::string ip;
        if (cb_.OnGetCabinaIP) cb_.OnGetCabinaIP(IdEstacion(), ip);
        return ip;
      },
      cuenta_, memReporte);
  // The first shown row becomes current, at its selection box.
  if (filtro_->rowCount() > 0) cxgReportes->setCurrentIndex(filtro_->index(0, cSeleccionado));
  ActualizarCuenta();
}

void TfrmFidentes::SeleccionarTodos(bool seleccionar) {
  // Before any listing there is nothing to mark.
  if (!memReporte->Active()) return;
  TEspera espera;
  const QModelIndex actual = cxgReportes->currentIndex();
  const int arriba = cxgReportes->rowAt(0);
  // Controls are detached while every row is edited and posted, and the view's top row and current
  // row are restored afterwards, so the grid does not jump.
  memReporte->DisableControls();
  TField& sel = memReporte->FieldByName("Seleccionado");
  // Walks every row of memReporte, including rows hidden by column filters, so all of them end up
  // marked or unmarked.
  for (memReporte->First(); !memReporte->Eof(); memReporte->Next()) {
    memReporte->Edit();
    sel.SetInteger(seleccionar ? 1 : 0);
    memReporte->Post();
  }
  memReporte->First();
  memReporte->EnableControls();
  if (arriba >= 0)
    cxgReportes->scrollTo(filtro_->index(arriba, 0), QAbstractItemView::PositionAtTop);
  if (actual.isValid()) cxgReportes->setCurrentIndex(filtro_->index(actual.row(), cSeleccionado));
}

void TfrmFidentes::actEstacionesExecute() {
  if (!cb_.OnEstaciones) return;
  cb_.OnEstaciones();
  // Only a query can be re-read; any other kind of dataset is left as it was.
  if (auto* q = qobject_cast<TZQuery*>(estaciones_)) q->Refresh();
}

bool TfrmFidentes::PeticionGeneracion(TPeticionGeneracion& p) {
  p.comprobar = chkComprobar->isChecked();
  // The clock correction counts only when the audio check is on.
  p.corregirReloj = p.comprobar && chkCorregirReloj->isChecked();
  // A wrong search only matters to a batch that checks.
  std::string error;
  // The three settings are read in this order, and reading stops at the first that fails; that
  // error blocks only a batch that checks audio.
  if ((!LeerBusqueda(p.busqueda, error) || !LeerMinimoAlAire(p.minimoAlAire, error) ||
        !LeerCacheMB(error)) &&
      p.comprobar) {
    MensajeError(error, "Fidentes");
    return false;
  }
  // Every batch needs the wait for a busy folder, whether it checks audio or not.
  if (!LeerEsperaBloqueo(p.esperaBloqueo, error)) {
    MensajeError(error, "Fidentes");
    return false;
  }
  p.rutas = LeerMapaDeRutas();
  // Only rows currently shown through the column filters go into the batch; an inactive or empty
  // table sends no rows and sets listaVacia.
  p.listaVacia = !memReporte->Active() || memReporte->IsEmpty();
  if (!p.listaVacia) p.filas = FilasDeFidentes(*memReporte, FilasMostradas());
  const int id = IdEstacion();
  p.nombreEstacion = NombreEstacion();
  p.rutaAuralog = RutaAuralog();
  if (cb_.OnGetRutaGuardar) cb_.OnGetRutaGuardar(id, p.rutaGuardar);
  // A Windows folder that no [RUTAS] line maps is no folder here.
  for (const std::string& motivo :
       {MotivoCarpetaDeWindows(p.rutaAuralog, true), MotivoCarpetaDeWindows(p.rutaGuardar, false)})
    if (!motivo.empty()) {
      MensajeError(motivo, "Fidentes");
      return false;
    }
  // The batch asks through this when it needs an output folder, and stores the choice for the
  // station through guardarCarpeta.
  p.elegirCarpeta = [](const std::string& inicial, std::string& elegida) {
    return Dialogos().ElegirCarpeta("Seleccione la carpeta donde se guardarán los fidentes",
                                    inicial, elegida);
  };
  p.guardarCarpeta = [this, id](const std::string& carpeta) {
    if (cb_.OnSetRutaGuardar) cb_.OnSetRutaGuardar(id, carpeta);
  };
  // Read only when the batch asks, so it reflects the spin box at that moment.
  p.segundos = [this] { return edSegundos->value(); };
  p.constancia = chkConstancia->isChecked();
  // The period of the last listing, not the date boxes.
  p.desde = desdeListado_;
  p.hasta = hastaListado_;
  return true;
}

void TfrmFidentes::actGenerarArchivosExecute() {
  TPeticionGeneracion p;
  if (!PeticionGeneracion(p)) return;

  // The progress window is not modal: the main window takes no other command meanwhile.
  QWidget* principal = window();
  // The whole main window is disabled and ocupado_ is set, which also makes closeEvent refuse to
  // close.
  principal->setEnabled(false);
  ocupado_ = true;
  TResultadoGeneracion r;
  try {
    r = GenerarFidentes(p);
  } catch (...) {
    principal->setEnabled(true);
    ocupado_ = false;
    throw;
  }
  principal->setEnabled(true);
  ocupado_ = false;
  // Any error turns the report into an error message.
  if (r.errores.empty())
    MensajeInfo(r.Informe(), "Fidentes");
  else
    MensajeError(r.Informe(), "Fidentes");
}

void TfrmFidentes::actPaqueteExecute() {
  fid::app::TPeticionPaquete p;
  // The package reuses the batch settings of the current screen (margin, checks, waits, folder
  // maps), so a refusal there also stops the package.
  if (!PeticionGeneracion(p.lote)) return;
  p.clave = Trim(edClave->text().toStdString());
  TFiltrosListado filtros = Filtros();
  filtros.clave = p.clave;
  // Whatever the boxes say, the package lists only commercials of the trimmed key over the days
  // now in the date boxes.
  filtros.comerciales = true;
  filtros.otros = filtros.locuciones = false;
  p.lote.desde = filtros.desde;
  p.lote.hasta = filtros.hasta;
  // Every station of the list: the client bought the group, not the one shown.
  for (int i = 0; i < cbEstaciones->count(); ++i) {
    const int id = cbEstaciones->itemData(i).toInt();
    fid::app::TEstacionDelPaquete e;
    e.nombre = cbEstaciones->itemText(i).toStdString();
    if (cb_.OnGetRutaAuralog) cb_.OnGetRutaAuralog(id, e.rutaAuralog);
    // Each station's lister captures its own ID, its name and a copy of the filters, so it can run
    // later inside GenerarPaquete with no tie to the combo.
    e.listar = [this, id, filtros, nombre = e.nombre](std::vector<TFilaFidente>& filas,
                                                      std::string& error) {
      // Uses a table of its own, so listing another station does not replace the rows shown in the
      // grid.
      TMemTable mem;
      const TResultadoListado r = ListarReportes(
          filtros, true,
          [this, id] {
            std::string ip;
            if (cb_.OnGetCabinaIP) cb_.OnGetCabinaIP(id, ip);
            return ip;
          },
          cuenta_, &mem);
      // A station with no reports is not an error; it just yields no rows.
      if (r != TResultadoListado::Listo && r != TResultadoListado::SinReportes) {
        error = "No se pudo listar la estación " + nombre + ".";
        return false;
      }
      if (mem.Active() && !mem.IsEmpty()) {
        // Takes all listed rows, 0 to RecordCount - 1, since no column filter applies here.
        std::vector<int> todas(static_cast<size_t>(mem.RecordCount()));
        for (size_t k = 0; k < todas.size(); ++k) todas[k] = static_cast<int>(k);
        filas = FilasDeFidentes(mem, todas);
      }
      return true;
    };
    p.estaciones.push_back(std::move(e));
  }
  // The folder dialog opens at the current station's output folder; cancelling builds nothing.
  if (!Dialogos().ElegirCarpeta("Seleccione la carpeta donde se guardará el paquete",
                                p.lote.rutaGuardar, p.salida))
    return;
  QWidget* principal = window();
  principal->setEnabled(false);
  ocupado_ = true;
  fid::app::TResultadoPaquete r;
  {
    // The braces bound habilitar, so the window is re-enabled and ocupado_ cleared when the block
    // is left, before any message appears.
    fid::common::TAlSalir habilitar([&] {
      principal->setEnabled(true);
      ocupado_ = false;
    });
    r = fid::app::GenerarPaquete(p);
  }
  // A cancelled package shows no report.
  if (r.cancelado) return;
  // Salida is 0 only when every proof was written and, with the audio check, heard.
  if (r.Salida() == 0)
    MensajeInfo(r.Informe(), "Fidentes");
  else
    MensajeError(r.Informe(), "Fidentes");
}

void TfrmFidentes::actAuditoriaExecute() {
  const int id = IdEstacion();
  // The audit works on one station, so it is refused when none is chosen.
  if (id < 0) {
    MensajeError("Elija una estación.", "Fidentes");
    return;
  }
  fid::app::TPeticionAuditoria p;
  p.estacion = NombreEstacion();
  p.rutaAuralog = RutaAuralog();
  std::string error;
  // Unlike a batch, an audit always searches the audio, so a wrong search setting always stops it.
  if (!LeerBusqueda(p.busqueda, error) || !LeerMinimoAlAire(p.minimoAlAire, error) ||
        !LeerCacheMB(error)) {
    MensajeError(error, "Fidentes");
    return;
  }
  if (const std::string m = MotivoCarpetaDeWindows(p.rutaAuralog, true); !m.empty()) {
    MensajeError(m, "Fidentes");
    return;
  }
  // The logger folder gets its trailing separator before the per-day audits use it.
  p.rutaAuralog = IncluyeSeparador(p.rutaAuralog);
  p.rutas = LeerMapaDeRutas();
  // The audit takes the date boxes as they are now, not the days of the last listing.
  const TDateTime desde = DeQDate(Fecha1->date()), hasta = DeQDate(Fecha2->date());
  QWidget* principal = window();
  principal->setEnabled(false);
  ocupado_ = true;
  std::vector<fid::app::TFilaAuditoria> filas;
  std::vector<std::string> lineas;
  bool cancelado = false;
  {
    fid::common::TAlSalir habilitar([&] {
      principal->setEnabled(true);
      ocupado_ = false;
    });
    const auto cabina = [this, id] {
      std::string ip;
      if (cb_.OnGetCabinaIP) cb_.OnGetCabinaIP(id, ip);
      return ip;
    };
    // When FilasDeLosMeses fails, the audit ends with no message; leaving the block still
    // re-enables the window.
    if (!fid::app::FilasDeLosMeses(desde, hasta, cabina, cuenta_, p.filas)) return;
    // TDateTime counts days, so adding 1 steps one day; a three-day range audits three times, and
    // the loop stops after a cancelled day.
    for (TDateTime dia = desde; dia <= hasta && !cancelado; dia += 1) {
      p.dia = dia;
      const fid::app::TResultadoAuditoria r = fid::app::AuditarDia(p);
      cancelado = r.cancelado;
      filas.insert(filas.end(), r.filas.begin(), r.filas.end());
      lineas.insert(lineas.end(), r.errores.begin(), r.errores.end());
      // A day's clock line is prefixed with its date in the summary.
      if (const std::string l = fid::app::LineaDelRelojDeAuditoria(r); !l.empty())
        lineas.push_back(FormatDateTime("dd/mm/yyyy", dia) + ": " + l);
    }
  }
  // A cancelled audit shows nothing, not even the days already done.
  if (cancelado) return;
  // A single day's title ends at that day; a longer range adds " al " and the last day.
  const std::string titulo = p.estacion + " " + FormatDateTime("dd/mm/yyyy", desde) +
                             (hasta > desde ? " al " + FormatDateTime("dd/mm/yyyy", hasta) : "");
  auto* v = new TFrmAuditoria(titulo, std::move(filas), JoinLines(lineas, "\n"), this);
  // The audit window is modeless and deletes itself when closed.
  v->setAttribute(Qt::WA_DeleteOnClose);
  v->show();
}

void TfrmFidentes::Reproduciraudio1Click() {
  TStringList errores;
  const std::string auralog = RutaAuralog();
  if (!memReporte->Active() || memReporte->IsEmpty()) {
    AgregaError(errores, "La lista de spots se encuentra vacia.");
  } else if (!ExisteCarpeta(auralog)) {
    AgregaError(errores, "No se encuentra la ruta de los archivos de auralog.");
  } else {
    const QModelIndex actual = cxgReportes->currentIndex();
    // The current row is mapped from the proxy to memReporte; with no current row, the first
    // stored row is played.
    const int fila = actual.isValid() ? filtro_->mapToSource(actual).row() : 0;
    const TValor& fecha = memReporte->ValorEn(fila, memReporte->FieldByName("Fecha").Index());
    // A date that is not a double plays from 0.
    MuestraGrabacion(IncluyeSeparador(auralog),
                     std::holds_alternative<double>(fecha) ? std::get<double>(fecha) : 0,
                     [](const std::string& ruta, TDateTime inicio, int segundos) {
                       ShowAudioPlayer<TFrmFidentesPlayer>(ruta, -1, inicio, tsShowPlayed,
                                                           segundos);
                     });
  }
  if (!errores.empty())
    MensajeError("Ocurrieron los siguientes errores:\r\n\r\n" + JoinLines(errores, "\r\n"),
                 "Fidentes");
}

void TfrmFidentes::PonerFiltroColumna(int columna, const QString& texto) {
  // Sets the box only when its text differs, so a call from the box's own textChanged does not
  // echo back.
  if (filtrosColumnas[columna]->text() != texto) filtrosColumnas[columna]->setText(texto);
  filtro_->PonerFiltro(columna, texto);
  ActualizarCuenta();
}

void TfrmFidentes::ActualizarCuenta() { lblCuenta->setText(QString::number(filtro_->rowCount())); }

void TfrmFidentes::cbEstacionesPropertiesChange() {
  // The label shows the chosen station's logger folder, and the tooltip repeats it in full because
  // the label may be clipped.
  edRutaAuralog->setText(QString::fromStdString(RutaAuralog()));
  edRutaAuralog->setToolTip(edRutaAuralog->text());
}

// Changing the start day moves the end day to it, so every new start begins a one-day range.
void TfrmFidentes::Fecha1Change() { Fecha2->setDate(Fecha1->date()); }

void TfrmFidentes::Fecha2Change() {
  if (Fecha2->date() < Fecha1->date()) {
    // Pulls the start back to an end day chosen before it; the blocker keeps Fecha1Change from
    // running for this change.
    QSignalBlocker b(Fecha1);
    Fecha1->setDate(Fecha2->date());
  }
}

void TfrmFidentes::closeEvent(QCloseEvent* e) {
  // While a batch, package or audit runs, the close is refused.
  if (ocupado_) {
    e->ignore();
    return;
  }
  e->accept();
  // The owner is told only after the close is accepted.
  if (cb_.OnCerrar) cb_.OnCerrar(this);
}

bool TfrmFidentes::eventFilter(QObject* objeto, QEvent* e) {
  if (objeto == pnlBotones && e->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(e);
    // A left-button release inside the panel counts as a click, and the event still goes on to the
    // base filter.
    if (m->button() == Qt::LeftButton && pnlBotones->rect().contains(m->position().toPoint()))
      pnlBotonesClick(m->position().toPoint());
  }
  return QWidget::eventFilter(objeto, e);
}

void TfrmFidentes::pnlBotonesClick(const QPoint& punto) {
  // Only clicks in the panel's top-left 11 by 11 pixels count.
  if (punto.x() > 10 || punto.y() > 10) return;
  // In debug mode the window opens without asking for a code.
  if (ModoDebug()) {
    AbrirVentanaDebug(this);
    return;
  }
  // The code is compared and dropped here; it is never written anywhere.
  std::string codigo;
  if (PedirContrasena("Insert password", "Insert code:", codigo) && codigo == CodigoDebug())
    AbrirVentanaDebug(this);
}
