#include "forms/CatalogGridFrm.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include "common/NvoDialogos.h"
#include "common/NvoFechas.h"
#include "common/NvoIni.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"
#include "forms/NvoControles.h"
#include "forms/NvoReporteTabla.h"

std::string PieDeListado() {
  return TIniFile(RutaIniDelPrograma()).ReadString("CONFIG", "PieListado", "");
}

TFrmCatalogGrid::TFrmCatalogGrid(QWidget* owner) : TFrmCatalog(owner) {
  setObjectName("FrmCatalogGrid");
  cxgCatalog_ = new QTabWidget(this);
  cxgCatalog_->setObjectName("cxgCatalog");
  dbtvCatalog_ = new QTableView;
  dbtvCatalog_->setObjectName("dbtvCatalog");
  dbtvCatalog_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbtvCatalog_->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbtvCatalog_->setSelectionMode(QAbstractItemView::SingleSelection);
  dbtvCatalog_->verticalHeader()->hide();
  dbtvCatalog_->horizontalHeader()->setStretchLastSection(true);
  dbtvCatalog_->horizontalHeader()->setSectionsMovable(true);
  dbtvCatalog_->setWordWrap(false);
  dbtvCatalog_->setContextMenuPolicy(Qt::CustomContextMenu);
  dbtvCatalog_->viewport()->setMouseTracking(true);
  dbtvCatalog_->viewport()->installEventFilter(this);
  dbtvCatalog_->installEventFilter(this);
  cxgCatalog_->addTab(dbtvCatalog_, "");
  AgregarArriba(cxgCatalog_, 1);

  chkFiltro_ = new QCheckBox(pnlBotones());
  chkFiltro_->setObjectName("chkFiltro");
  chkFiltro_->setChecked(true);
  chkFiltro_->setVisible(false);
  QFont negrita("Tahoma");
  negrita.setBold(true);
  chkFiltro_->setFont(negrita);
  connect(chkFiltro_, &QCheckBox::toggled, this,
          [this](bool marcado) { qryCatalog()->SetFiltered(marcado); });

  actImprimir_ =
      new QAction(style()->standardIcon(QStyle::SP_FileDialogListView), "&Listado", this);
  actImprimir_->setObjectName("actImprimir");
  actExportToExcel_ =
      new QAction(style()->standardIcon(QStyle::SP_DialogSaveButton), "Exportar a Excel", this);
  actExportToExcel_->setObjectName("actExportToExcel");
  connect(actImprimir_, &QAction::triggered, this, [this] { actImprimirExecute(); });
  connect(actExportToExcel_, &QAction::triggered, this, [this] { actExportToExcelExecute(); });
  BotonIzquierdo(actImprimir_, "btnImprimirCatalogo");
  LayoutBotones()->insertWidget(4, chkFiltro_);

  mnuCatalog()->addSeparator();
  QAction* listado = mnuCatalog()->addAction("Imprimir &Listado");
  connect(listado, &QAction::triggered, actImprimir_, &QAction::trigger);
  connect(actImprimir_, &QAction::changed, listado, [this, listado] {
    listado->setVisible(actImprimir_->isVisible());
    listado->setEnabled(actImprimir_->isEnabled());
  });
  mnuCatalog()->addAction(actExportToExcel_);
  mnuCatalog()->addSeparator();
  connect(mnuCatalog()->addAction("Ajustar columnas"), &QAction::triggered, this,
          [this] { Ajustarcolumnas1Click(); });
  connect(mnuCatalog()->addAction("Restaurar columnas"), &QAction::triggered, this,
          [this] { Restaurarcolumnas1Click(); });
  connect(dbtvCatalog_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    mnuCatalog()->popup(dbtvCatalog_->viewport()->mapToGlobal(p));
  });
  connect(dbtvCatalog_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& c) { dbtvCatalogCellDblClick(c); });
}

void TFrmCatalogGrid::SetCatalogOption(bool opcion) {
  TFrmCatalog::SetCatalogOption(opcion);
  cxgCatalog_->setTabText(0, QString::fromStdString(GetCatalogCaption()));
}

std::string TFrmCatalogGrid::GetFilterExpression() const {
  return ItemClass() ? ItemClass()->GetFilterExpression() : "";
}
std::string TFrmCatalogGrid::GetFilterCaption() const {
  return ItemClass() ? ItemClass()->GetFilterCaption() : "";
}

void TFrmCatalogGrid::ConfigureCatalog() {
  TFrmCatalog::ConfigureCatalog();
  if (ItemClass() != nullptr) ItemClass()->ConfigureGridView(dbtvCatalog_);
  const std::string filtro = GetFilterExpression();
  if (!filtro.empty()) {
    chkFiltro_->setVisible(true);
    chkFiltro_->setText(QString::fromStdString(GetFilterCaption()));
    // The kind's expression names a column that must be 1 for the row to show.
    qryCatalog()->SetFilter(
        [filtro](TDataSet& d) {
          TField* f = d.FindField(filtro);
          return f == nullptr || (!f->IsNull() && f->AsLargeInt() == 1);
        },
        filtro);
    qryCatalog()->SetFiltered(true);
  }
  if (modelo_ == nullptr) CrearColumnas();
  if (ItemClass() != nullptr && !ItemClass()->AllowsPrint()) actImprimir_->setVisible(false);
  MostrarLlaveDebug();
}

void TFrmCatalogGrid::CrearColumnas() {
  const TColumnDefinitionArray defs = GetColumns();
  const std::string llave = UpperCase(GetKeyField());
  std::vector<TColumnaGrid> columnas;
  std::vector<int> anchos;
  std::vector<bool> visibles;
  const TDataSet* q = qryCatalog();
  for (int i = 0; i < q->FieldCount(); ++i) {
    const TFieldDef& campo = q->FieldDefs()[static_cast<size_t>(i)];
    const std::string nombre = campo.nombre;
    const bool esHint =
        nombre.size() >= 5 && UpperCase(nombre.substr(nombre.size() - 5)) == "_HINT";
    if (static_cast<size_t>(i) >= defs.size()) {
      columnas.emplace_back(nombre, nombre);
      anchos.push_back(UpperCase(nombre) == llave ? 30 : 0);
      visibles.push_back(!esHint);
      continue;
    }
    const TColumnDefinition& d = defs[static_cast<size_t>(i)];
    TColumnaGrid::TTipo tipo = TColumnaGrid::Texto;
    std::function<QString(const TValor&)> formato;
    auto fecha = [](const char* f) {
      return [f](const TValor& v) {
        const auto* n = std::get_if<double>(&v);
        return n ? QString::fromStdString(FormatDateTime(f, *n)) : QString();
      };
    };
    if (d.FieldType == 3 && d.IsCheck && !d.IsColor) tipo = TColumnaGrid::Casilla;
    if (d.FieldType == 9) formato = fecha("dd/mm/yyyy");
    if (d.FieldType == 10) formato = fecha("hh:nn:ss");
    if (d.FieldType == 11) formato = fecha("dd/mm/yyyy hh:nn:ss");
    if (d.FieldType == 7)
      formato = [](const TValor& v) {
        const auto* n = std::get_if<double>(&v);
        const auto* e = std::get_if<long long>(&v);
        if (!n && !e) return QString();
        return QString("$%L1").arg(n ? *n : static_cast<double>(*e), 0, 'f', 2);
      };
    columnas.emplace_back(nombre, Trim(d.Caption), tipo, formato);
    anchos.push_back(UpperCase(nombre) == llave ? 30 : d.Width);
    visibles.push_back(d.Visible && !esHint);
  }
  modelo_ = new TDataSetModel(qryCatalog(), std::move(columnas), this);
  dbtvCatalog_->setModel(modelo_);
  connect(dbtvCatalog_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& actual) {
            if (!siguiendo_ && actual.isValid()) qryCatalog()->SetRecNo(actual.row() + 1);
          });
  for (int i = 0; i < static_cast<int>(anchos.size()); ++i) {
    if (anchos[static_cast<size_t>(i)] > 0)
      dbtvCatalog_->setColumnWidth(i, anchos[static_cast<size_t>(i)]);
    dbtvCatalog_->setColumnHidden(i, !visibles[static_cast<size_t>(i)]);
  }
}

void TFrmCatalogGrid::MostrarLlaveDebug() {
  if (!ModoDebug() || modelo_ == nullptr) return;
  const auto& columnas = modelo_->Columnas();
  for (int i = 0; i < static_cast<int>(columnas.size()); ++i)
    if (SameText(columnas[static_cast<size_t>(i)].campo, GetKeyField())) {
      QHeaderView* h = dbtvCatalog_->horizontalHeader();
      dbtvCatalog_->setColumnHidden(i, false);
      h->moveSection(h->visualIndex(i), 0);
      h->setSectionResizeMode(i, QHeaderView::Interactive);
      return;
    }
}

void TFrmCatalogGrid::LlenarAncho() {
  // Columns fill the grid's width, in the proportions of their widths; a stored layout that
  // already fills it stays as it is.
  QHeaderView* h = dbtvCatalog_->horizontalHeader();
  h->setStretchLastSection(false);
  const int ancho = dbtvCatalog_->viewport()->width();
  int suma = 0;
  for (int i = 0; i < h->count(); ++i)
    if (!h->isSectionHidden(i)) suma += h->sectionSize(i);
  if (suma > 0 && suma < ancho)
    for (int i = 0; i < h->count(); ++i)
      if (!h->isSectionHidden(i)) h->resizeSection(i, h->sectionSize(i) * ancho / suma);
  h->setStretchLastSection(true);
}

void TFrmCatalogGrid::ListadoActualizado() {
  TFrmCatalog::ListadoActualizado();
  if (modelo_ == nullptr) return;
  const int fila = qryCatalog()->RecNo() - 1;
  siguiendo_ = true;
  if (fila >= 0 && fila < modelo_->rowCount()) {
    dbtvCatalog_->setCurrentIndex(
        modelo_->index(fila, dbtvCatalog_->horizontalHeader()->logicalIndex(0)));
    dbtvCatalog_->selectRow(fila);
  }
  siguiendo_ = false;
}

void TFrmCatalogGrid::showEvent(QShowEvent* e) {
  TFrmCatalog::showEvent(e);
  if (e->spontaneous()) return;
  MostrarLlaveDebug();  // a stored layout may have hidden it
  QTimer::singleShot(0, this, [this] { LlenarAncho(); });  // once the window has its size
  if (modelo_ != nullptr && modelo_->rowCount() > 0) {
    qryCatalog()->First();
    ListadoActualizado();
  }
}

void TFrmCatalogGrid::BeforeDelete() {
  TFrmCatalog::BeforeDelete();
  filaSuperior_ = dbtvCatalog_->verticalScrollBar()->value();
}

void TFrmCatalogGrid::AfterDelete() {
  TFrmCatalog::AfterDelete();
  dbtvCatalog_->verticalScrollBar()->setValue(filaSuperior_);
}

void TFrmCatalogGrid::dbtvCatalogCellDblClick(const QModelIndex& celda) {
  // Enter reaches here without a cell; the grid's own key handling already opened the record.
  if (!celda.isValid()) return;
  if (qryCatalog()->IsEmpty() || !actEditItem()->isEnabled() || !actEditItem()->isVisible()) return;
  qryCatalog()->SetRecNo(celda.row() + 1);  // the row under the pointer
  actEditItem()->trigger();
}

bool TFrmCatalogGrid::eventFilter(QObject* objeto, QEvent* e) {
  if (objeto == dbtvCatalog_->viewport() && e->type() == QEvent::MouseMove) {
    const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
    MostrarHintDeCelda(dbtvCatalog_, p.x(), p.y());
  } else if (objeto == dbtvCatalog_ && e->type() == QEvent::KeyRelease) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (!k->isAutoRepeat() && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
      if (actEditItem()->isEnabled() && actEditItem()->isVisible()) actEditItem()->trigger();
    } else if (!k->isAutoRepeat() && k->key() == Qt::Key_F5) {
      TEspera espera;
      dbtvCatalog_->horizontalHeader()->setSectionsMovable(true);
      qryCatalog()->Refresh();
      ListadoActualizado();
      return true;
    }
  }
  return TFrmCatalog::eventFilter(objeto, e);
}

void TFrmCatalogGrid::Ajustarcolumnas1Click() { dbtvCatalog_->resizeColumnsToContents(); }

void TFrmCatalogGrid::Restaurarcolumnas1Click() { ResetGridLayouts(this); }

void TFrmCatalogGrid::ResetGridLayouts(QWidget* control) {
  TFrmCatalog::ResetGridLayouts(control);
  // The design layout shows the next time the catalog opens.
  done(mrCancel);
}

void TFrmCatalogGrid::PreparePrint(std::string& titulo, std::string& pieIzquierdo,
                                   std::string& pieCentro) const {
  if (ItemClass() != nullptr) ItemClass()->ConfigurePrint(titulo);
  titulo = "Catálogo de " + GetPluralName();
  pieIzquierdo = PieDeListado();
  pieCentro = "Impreso el " + FormatDateTime("dd/mm/yyyy", Ahora());
}

void TFrmCatalogGrid::actImprimirExecute() {
  nvo::TOpcionesImpresion o;
  PreparePrint(o.Titulo, o.PieIzquierdo, o.PieCentro);
  nvo::MostrarVistaPrevia(this, nvo::TablaDesdeModelo(*modelo_, dbtvCatalog_->horizontalHeader()),
                          o);
}

void TFrmCatalogGrid::actExportToExcelExecute() {
  std::string elegido;
  if (!Dialogos().ElegirArchivoGuardar("Exporta reporte a Excel", "",
                                       "Archivos de Excel (*.xls)|*.XLS", elegido))
    return;
  const std::string error = nvo::ExportarXls(
      nvo::TablaDesdeModelo(*modelo_, dbtvCatalog_->horizontalHeader()), nvo::RutaXls(elegido));
  if (!error.empty()) {
    MensajeError(error);
    return;
  }
  Dialogos().Mensaje(TTipoMensaje::Informacion, "Información", "El reporte fué generado.",
                     TBotones::Ok);
}
