/*
 * Shows the catalog's query in a sortable, groupable table on a single tab, and adds a filter
 * checkbox, printing, Excel export, column menus and type-to-search. The query feeds a
 * TDataSetModel that sits under the TOrdenYGrupos proxy vista_, which sorts, groups and folds
 * rows, and the table shows that proxy. Row numbers therefore pass through FilaFuente and
 * FilaVista: moving in the table sets the query's 1-based RecNo, and ListadoActualizado selects
 * the table row of the current record, with siguiendo_ stopping that from echoing back.
 * ConfigureCatalog builds the columns once, after the query is open, and showEvent reapplies
 * options and layout each time the window is shown.
 */
#include "forms/CatalogGridFrm.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "common/NvoDialogos.h"
#include "common/NvoFechas.h"
#include "common/NvoIni.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"
#include "forms/NvoControles.h"
#include "forms/NvoReporteTabla.h"

namespace {

// The grid's own typing goes to the catalog's incremental search.
class TVistaCatalogo : public QTableView {
 public:
  // Receives every key the table would have used for its own search; when unset, typing does
  // nothing.
  std::function<void(const QString&)> alTeclear;
  void keyboardSearch(const QString& tecla) override {
    if (alTeclear) alTeclear(tecla);
  }
};

}  // namespace

// Reads PieListado from the CONFIG section of the program's ini file; a missing entry gives an
// empty footer.
std::string PieDeListado() {
  return TIniFile(RutaIniDelPrograma()).ReadString("CONFIG", "PieListado", "");
}

TFrmCatalogGrid::TFrmCatalogGrid(QWidget* owner) : TFrmCatalog(owner) {
  setObjectName("FrmCatalogGrid");
  cxgCatalog_ = new QTabWidget(this);
  cxgCatalog_->setObjectName("cxgCatalog");
  // The view is created without a parent; addTab below makes the tab widget its owner.
  auto* vista = new TVistaCatalogo;
  vista->alTeclear = [this](const QString& tecla) { BuscarAlTeclear(tecla); };
  dbtvCatalog_ = vista;
  vista_ = new TOrdenYGrupos(this);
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
  QHeaderView* encabezado = dbtvCatalog_->horizontalHeader();
  encabezado->setSectionsClickable(true);
  encabezado->setSortIndicatorShown(true);
  // Column -1 shows no sort arrow until an order is set.
  encabezado->setSortIndicator(-1, Qt::AscendingOrder);
  // A header click sorts only when the kind allows column sorting, but it always makes that column
  // the search column.
  connect(encabezado, &QHeaderView::sectionClicked, this, [this](int columna) {
    if (personalizacion_.OrdenarColumnas) OrdenarPorEncabezado(columna);
    dbtvCatalogColumnHeaderClick(columna);
  });
  // Group spans depend on the first visible column, so they are rebuilt when columns move or the
  // model resets.
  connect(encabezado, &QHeaderView::sectionMoved, this, [this] { AjustarFilasDeGrupo(); });
  connect(vista_, &QAbstractItemModel::modelReset, this, [this] { AjustarFilasDeGrupo(); });
  cxgCatalog_->addTab(dbtvCatalog_, "");
  AgregarArriba(cxgCatalog_, 1);

  chkFiltro_ = new QCheckBox(pnlBotones());
  chkFiltro_->setObjectName("chkFiltro");
  // Starts checked and hidden; ConfigureCatalog shows it only when the kind has a filter
  // expression, and toggling it turns the query's filter on or off.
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
  // Index 4 places the checkbox after new, edit, delete and print, just ahead of the stretch.
  LayoutBotones()->insertWidget(4, chkFiltro_);

  mnuCatalog()->addSeparator();
  QAction* listado = mnuCatalog()->addAction("Imprimir &Listado");
  connect(listado, &QAction::triggered, actImprimir_, &QAction::trigger);
  // The menu entry is a separate action, so it copies the print action's visibility and enabled
  // state on every change.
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
  // The tab title follows the caption, which can depend on the kind just assigned.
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
  if (ItemClass() != nullptr) {
    ItemClass()->ConfigureGridBehavior(comportamiento_);
    ItemClass()->ConfigureGridCustomize(personalizacion_);
    ItemClass()->ConfigureGridData(datos_);
    ItemClass()->ConfigureGridSelection(seleccion_);
    ItemClass()->ConfigureGridView(dbtvCatalog_);
  }
  const std::string filtro = GetFilterExpression();
  if (!filtro.empty()) {
    chkFiltro_->setVisible(true);
    chkFiltro_->setText(QString::fromStdString(GetFilterCaption()));
    // The kind's expression names a column that must be 1 for the row to show.
    qryCatalog()->SetFilter(
        [filtro](TDataSet& d) {
          TField* f = d.FindField(filtro);
          // A row shows only when the column is non-null and equals 1, so 0 or 2 hide it; a
          // missing column hides nothing.
          return f == nullptr || (!f->IsNull() && f->AsLargeInt() == 1);
        },
        filtro);
    qryCatalog()->SetFiltered(true);
  }
  // Columns are built only once; later calls keep the existing model and its layout.
  if (modelo_ == nullptr) CrearColumnas();
  AplicarOpciones();
  if (ItemClass() != nullptr && !ItemClass()->AllowsPrint()) actImprimir_->setVisible(false);
  MostrarLlaveDebug();
}

void TFrmCatalogGrid::AplicarOpciones() {
  QHeaderView* h = dbtvCatalog_->horizontalHeader();
  h->setSectionsMovable(personalizacion_.MoverColumnas);
  h->setSectionResizeMode(personalizacion_.AjustarColumnas ? QHeaderView::Interactive
                                                           : QHeaderView::Fixed);
  dbtvCatalog_->setSelectionBehavior(seleccion_.FilaCompleta ? QAbstractItemView::SelectRows
                                                             : QAbstractItemView::SelectItems);
  dbtvCatalog_->setSelectionMode(seleccion_.Multiple ? QAbstractItemView::ExtendedSelection
                                                     : QAbstractItemView::SingleSelection);
  vista_->PonerEditable(datos_.Editar);
}

// Each query field i takes its settings from definition i by position; fields past the end of the
// definitions use their raw name as caption and stay visible unless they are hint fields.
void TFrmCatalogGrid::CrearColumnas() {
  const TColumnDefinitionArray defs = GetColumns();
  const std::string llave = UpperCase(GetKeyField());
  std::vector<TColumnaGrid> columnas;
  std::vector<int> anchos;
  std::vector<bool> visibles;
  std::vector<std::pair<int, TOrdenYGrupos::TClave>> orden, grupos;
  std::vector<TOrdenYGrupos::TClave> sinIndice;
  const TDataSet* q = qryCatalog();
  for (int i = 0; i < q->FieldCount(); ++i) {
    const TFieldDef& campo = q->FieldDefs()[static_cast<size_t>(i)];
    const std::string nombre = campo.nombre;
    // The suffix test ignores case, so NOMBRE_hint is also treated as a hint field and hidden.
    const bool esHint =
        nombre.size() >= 5 && UpperCase(nombre.substr(nombre.size() - 5)) == "_HINT";
    if (static_cast<size_t>(i) >= defs.size()) {
      columnas.emplace_back(nombre, nombre);
      // The key column is always 30 px wide; a width of 0 leaves the column at the table's default
      // size.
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
    // A colour flag takes precedence over a check flag, so a field marked as both shows as a
    // colour.
    if (d.FieldType == 3 && d.IsColor) tipo = TColumnaGrid::Color;
    if (d.FieldType == 3 && d.IsCheck && !d.IsColor) tipo = TColumnaGrid::Casilla;
    // Sorted columns without a position follow the numbered ones, in column order.
    if (d.SortOrder == 1 || d.SortOrder == 2) {
      // SortOrder 1 sorts ascending and 2 descending; any other value leaves the column out of the
      // order.
      const TOrdenYGrupos::TClave k{i, d.SortOrder == 2};
      if (d.SortIndex >= 0)
        orden.emplace_back(d.SortIndex, k);
      else
        sinIndice.push_back(k);
    }
    if (d.GroupIndex >= 0)
      grupos.emplace_back(d.GroupIndex, TOrdenYGrupos::TClave{i, d.SortOrder == 2});
    // Dates and times come in as doubles and are formatted with the pattern; any other value shows
    // blank.
    if (d.FieldType == 9) formato = fecha("dd/mm/yyyy");
    if (d.FieldType == 10) formato = fecha("hh:nn:ss");
    if (d.FieldType == 11) formato = fecha("dd/mm/yyyy hh:nn:ss");
    if (d.FieldType == 7)
      formato = [](const TValor& v) {
        const auto* n = std::get_if<double>(&v);
        const auto* e = std::get_if<long long>(&v);
        if (!n && !e) return QString();
        // Money shows with a dollar sign, two decimals and the locale's digit grouping; integers
        // are converted to double first.
        return QString("$%L1").arg(n ? *n : static_cast<double>(*e), 0, 'f', 2);
      };
    columnas.emplace_back(nombre, Trim(d.Caption), tipo, formato);
    anchos.push_back(UpperCase(nombre) == llave ? 30 : d.Width);
    visibles.push_back(d.Visible && !esHint);
  }
  modelo_ = new TDataSetModel(qryCatalog(), std::move(columnas), this);
  // The stable sort keeps column order among equal indexes: index 1 on column 4, index 0 on column
  // 2 and no index on column 3 give 2, 4, 3.
  auto porIndice = [](std::vector<std::pair<int, TOrdenYGrupos::TClave>>& l) {
    std::stable_sort(l.begin(), l.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TOrdenYGrupos::TClave> r;
    for (const auto& p : l) r.push_back(p.second);
    return r;
  };
  std::vector<TOrdenYGrupos::TClave> claves = porIndice(orden);
  claves.insert(claves.end(), sinIndice.begin(), sinIndice.end());
  // Groups and order are set on the proxy after it has its source and before the table sees it.
  vista_->setSourceModel(modelo_);
  vista_->PonerGrupos(porIndice(grupos));
  vista_->PonerOrden(claves);
  dbtvCatalog_->setModel(vista_);
  MostrarIndicadorDeOrden();
  // setModel replaces the table's selection model, so this connection has to come after it.
  connect(dbtvCatalog_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& actual) {
            if (siguiendo_ || !actual.isValid()) return;
            const int fuente = vista_->FilaFuente(actual.row());
            // Source rows start at 0 and RecNo at 1, hence the +1; a negative source row, such as
            // a group row, moves nothing.
            if (fuente >= 0) qryCatalog()->SetRecNo(fuente + 1);
          });
  for (int i = 0; i < static_cast<int>(anchos.size()); ++i) {
    if (anchos[static_cast<size_t>(i)] > 0)
      dbtvCatalog_->setColumnWidth(i, anchos[static_cast<size_t>(i)]);
    dbtvCatalog_->setColumnHidden(i, !visibles[static_cast<size_t>(i)]);
  }
}

// In debug mode the key column is unhidden, moved to the first visual position and every column
// made resizable.
void TFrmCatalogGrid::MostrarLlaveDebug() {
  if (!ModoDebug() || modelo_ == nullptr) return;
  QHeaderView* h = dbtvCatalog_->horizontalHeader();
  h->setSectionResizeMode(QHeaderView::Interactive);
  const auto& columnas = modelo_->Columnas();
  for (int i = 0; i < static_cast<int>(columnas.size()); ++i)
    if (SameText(columnas[static_cast<size_t>(i)].campo, GetKeyField())) {
      dbtvCatalog_->setColumnHidden(i, false);
      h->moveSection(h->visualIndex(i), 0);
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
  // A viewport of 600 px with visible columns of 100 and 200 gives 200 and 400; integer division
  // can leave a few pixels, which the restored last-section stretch takes up.
  if (suma > 0 && suma < ancho)
    for (int i = 0; i < h->count(); ++i)
      if (!h->isSectionHidden(i)) h->resizeSection(i, h->sectionSize(i) * ancho / suma);
  h->setStretchLastSection(true);
}

void TFrmCatalogGrid::ListadoActualizado() {
  TFrmCatalog::ListadoActualizado();
  if (modelo_ == nullptr) return;
  // RecNo is 1-based, so -1 gives the source row; -1 comes back when the record sits in a folded
  // group.
  const int fila = vista_->FilaVista(qryCatalog()->RecNo() - 1);
  // siguiendo_ makes the currentRowChanged handler ignore the row change made here, so it does not
  // set RecNo again.
  siguiendo_ = true;
  if (fila >= 0) {
    // The current cell is in the column shown first, whatever its logical index.
    dbtvCatalog_->setCurrentIndex(
        vista_->index(fila, dbtvCatalog_->horizontalHeader()->logicalIndex(0)));
    dbtvCatalog_->selectRow(fila);
  }
  siguiendo_ = false;
}

// Group rows and rows outside the proxy map to a negative source row and are ignored.
void TFrmCatalogGrid::IrAFila(int fila) {
  const int fuente = vista_->FilaFuente(fila);
  if (fuente < 0) return;
  qryCatalog()->SetRecNo(fuente + 1);
  ListadoActualizado();
}

void TFrmCatalogGrid::showEvent(QShowEvent* e) {
  TFrmCatalog::showEvent(e);
  if (e->spontaneous()) return;
  // A stored layout brings back widths, positions and visibility, not the grid's options, the
  // listing's order or the hidden key column of debug mode.
  AplicarOpciones();
  MostrarIndicadorDeOrden();
  MostrarLlaveDebug();
  AjustarFilasDeGrupo();
  // The queued call runs after the show has finished laying out the window.
  QTimer::singleShot(0, this, [this] { LlenarAncho(); });  // once the window has its size
  if (modelo_ == nullptr) return;
  // The first sorted column, as shown, is the search column.
  QHeaderView* h = dbtvCatalog_->horizontalHeader();
  for (int v = 0; v < h->count(); ++v) {
    const int columna = h->logicalIndex(v);
    const auto& orden = vista_->Orden();
    if (std::any_of(orden.begin(), orden.end(),
                    [columna](const TOrdenYGrupos::TClave& k) { return k.columna == columna; })) {
      dbtvCatalogColumnHeaderClick(columna);
      break;
    }
  }
  // The first data row skips any group heading rows above it.
  IrAFila(vista_->PrimeraFilaDeDatos());
}

void TFrmCatalogGrid::dbtvCatalogColumnHeaderClick(int columna) {
  vista_->PonerColumnaBusqueda(columna);
  // A new search column starts a new prefix instead of extending the old one.
  buscado_.clear();
}

void TFrmCatalogGrid::OrdenarPorEncabezado(int columna) {
  const auto& actual = vista_->Orden();
  // Clicking the column that already leads the order flips its direction; any other column becomes
  // the only key, ascending, and the others are dropped.
  const bool invertir = !actual.empty() && actual.front().columna == columna;
  vista_->PonerOrden({{columna, invertir && !actual.front().descendente}});
  MostrarIndicadorDeOrden();
  ListadoActualizado();
}

void TFrmCatalogGrid::MostrarIndicadorDeOrden() {
  const auto& orden = vista_->Orden();
  QHeaderView* h = dbtvCatalog_->horizontalHeader();
  if (orden.empty())
    h->setSortIndicator(-1, Qt::AscendingOrder);
  else
    h->setSortIndicator(orden.front().columna,
                        orden.front().descendente ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TFrmCatalogGrid::AjustarFilasDeGrupo() {
  QHeaderView* h = dbtvCatalog_->horizontalHeader();
  // primera is the logical index of the first visible column and visual is its on-screen position.
  int primera = -1, visual = 0;
  for (int v = 0; v < h->count() && primera < 0; ++v)
    if (!h->isSectionHidden(h->logicalIndex(v))) {
      primera = h->logicalIndex(v);
      visual = v;
    }
  dbtvCatalog_->clearSpans();
  if (primera < 0) return;
  vista_->PonerColumnaTitulo(primera);
  // Group rows span from that column to the end of the header, so with 5 columns and the first
  // visible at position 1 they cover 4 cells; a single cell needs no span.
  const int ancho = h->count() - visual;
  for (int f = 0; f < vista_->rowCount(); ++f)
    if (vista_->EsGrupo(f) && ancho > 1) dbtvCatalog_->setSpan(f, primera, 1, ancho);
}

void TFrmCatalogGrid::AlternarGrupo(int fila) {
  vista_->AlternarGrupo(fila);
  // The current record, when it was folded away, gives way to the first record shown.
  if (vista_->FilaVista(qryCatalog()->RecNo() - 1) < 0 && vista_->PrimeraFilaDeDatos() >= 0)
    IrAFila(vista_->PrimeraFilaDeDatos());
  else
    ListadoActualizado();
}

void TFrmCatalogGrid::BuscarAlTeclear(const QString& tecla) {
  // Until a header is clicked, typing searches the first column shown.
  QHeaderView* h = dbtvCatalog_->horizontalHeader();
  int columna = vista_->ColumnaBusqueda();
  for (int v = 0; v < h->count() && columna < 0; ++v)
    if (!h->isSectionHidden(h->logicalIndex(v))) columna = h->logicalIndex(v);
  if (!comportamiento_.BusquedaIncremental || columna < 0 || tecla.isEmpty()) return;
  // Keys typed within the platform's keyboard input interval extend the prefix, and a longer pause
  // starts a new one.
  if (!relojBusqueda_.isValid() || relojBusqueda_.elapsed() > QApplication::keyboardInputInterval())
    buscado_.clear();
  relojBusqueda_.start();
  buscado_ += tecla;
  const int n = vista_->rowCount();
  // The search starts at the current row itself, so a longer prefix that still matches stays put;
  // with no current row it starts at 0.
  const int inicio = std::max(0, dbtvCatalog_->currentIndex().row());
  for (int k = 0; k < n; ++k) {
    // The modulo wraps around: from row 5 of 8 it checks 5, 6, 7, then 0 to 4.
    const int fila = (inicio + k) % n;
    if (vista_->EsGrupo(fila)) continue;
    const QString texto = vista_->data(vista_->index(fila, columna), Qt::DisplayRole).toString();
    if (texto.startsWith(buscado_, Qt::CaseInsensitive)) {
      IrAFila(fila);
      dbtvCatalog_->scrollTo(vista_->index(fila, columna));
      return;
    }
  }
}

void TFrmCatalogGrid::BeforeDelete() {
  TFrmCatalog::BeforeDelete();
  // Remembers the scroll position so the list does not jump after a successful delete.
  filaSuperior_ = dbtvCatalog_->verticalScrollBar()->value();
}

void TFrmCatalogGrid::AfterDelete() {
  TFrmCatalog::AfterDelete();
  // Runs only after a successful delete, since the catalog calls AfterDelete only then.
  dbtvCatalog_->verticalScrollBar()->setValue(filaSuperior_);
}

void TFrmCatalogGrid::dbtvCatalogCellDblClick(const QModelIndex& celda) {
  // Enter reaches here without a cell; the grid's own key handling already opened the record.
  if (!celda.isValid() || vista_->FilaFuente(celda.row()) < 0) return;  // no record there
  // Requires edit to be enabled and visible, the same rule the Enter key follows.
  if (qryCatalog()->IsEmpty() || !actEditItem()->isEnabled() || !actEditItem()->isVisible()) return;
  qryCatalog()->SetRecNo(vista_->FilaFuente(celda.row()) + 1);  // the row under the pointer
  actEditItem()->trigger();
}

bool TFrmCatalogGrid::eventFilter(QObject* objeto, QEvent* e) {
  // Group row clicks are consumed so they toggle the group without selecting anything.
  if (objeto == dbtvCatalog_->viewport() && e->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    // A click on a group row folds or unfolds it.
    const int fila =
        dbtvCatalog_->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint()).row();
    if (vista_->EsGrupo(fila)) {
      AlternarGrupo(fila);
      return true;
    }
  }
  // Cell hints follow the pointer only when the kind turns PistasDeCelda on.
  if (objeto == dbtvCatalog_->viewport() && e->type() == QEvent::MouseMove &&
      comportamiento_.PistasDeCelda) {
    const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
    MostrarHintDeCelda(dbtvCatalog_, p.x(), p.y());
  } else if (objeto == dbtvCatalog_ && e->type() == QEvent::KeyRelease) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Auto-repeated key releases are ignored, so holding Enter opens the record only once.
    if (!k->isAutoRepeat() && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
      if (actEditItem()->isEnabled() && actEditItem()->isVisible()) actEditItem()->trigger();
    } else if (!k->isAutoRepeat() && k->key() == Qt::Key_F5) {
      // Columns can be resized exactly while the debug switch is on.
      TEspera espera;
      // Unlike Refresh, this F5 path does not call OnRefresh, and the event is consumed here.
      qryCatalog()->DisableControls();
      dbtvCatalog_->horizontalHeader()->setSectionResizeMode(ModoDebug() ? QHeaderView::Interactive
                                                                         : QHeaderView::Fixed);
      try {
        qryCatalog()->Refresh();
      } catch (...) {
        // Controls are turned back on before the error is rethrown, and the selection is not
        // updated.
        qryCatalog()->EnableControls();
        throw;
      }
      qryCatalog()->EnableControls();
      ListadoActualizado();
      return true;
    }
  }
  return TFrmCatalog::eventFilter(objeto, e);
}

// Sizes the columns to fit their contents, including columns hidden from view.
void TFrmCatalogGrid::Ajustarcolumnas1Click() { dbtvCatalog_->resizeColumnsToContents(); }

void TFrmCatalogGrid::Restaurarcolumnas1Click() { ResetGridLayouts(this); }

// Closing with a cancel result follows the reset, so the window is not left showing the old
// layout.
void TFrmCatalogGrid::ResetGridLayouts(QWidget* control) {
  TFrmCatalog::ResetGridLayouts(control);
  // The design layout shows the next time the catalog opens.
  done(mrCancel);
}

void TFrmCatalogGrid::PreparePrint(std::string& titulo, std::string& pieIzquierdo,
                                   std::string& pieCentro) const {
  if (ItemClass() != nullptr) ItemClass()->ConfigurePrint(titulo);
  titulo = "Catálogo de " + GetPluralName();
  // The left footer comes from the ini entry and the centre footer carries the day's date.
  pieIzquierdo = PieDeListado();
  pieCentro = "Impreso el " + FormatDateTime("dd/mm/yyyy", Ahora());
}

void TFrmCatalogGrid::actImprimirExecute() {
  nvo::TOpcionesImpresion o;
  PreparePrint(o.Titulo, o.PieIzquierdo, o.PieCentro);
  // The table is taken from the proxy vista_ and the header, not from the raw query, so rows come
  // as the grid sorts and groups them.
  nvo::MostrarVistaPrevia(this, nvo::TablaDesdeModelo(*vista_, dbtvCatalog_->horizontalHeader()),
                          o);
}

void TFrmCatalogGrid::actExportToExcelExecute() {
  std::string elegido;
  if (!Dialogos().ElegirArchivoGuardar("Exporta reporte a Excel", "",
                                       "Archivos de Excel (*.xls)|*.XLS", elegido))
    return;
  // The chosen name goes through RutaXls before use, and the overwrite check and export both use
  // the result.
  const std::string ruta = nvo::RutaXls(elegido);
  fid::common::TReemplazo reemplazo;
  // When the user declines to replace an existing file, nothing is written.
  if (!ConfirmarReemplazo(ruta, reemplazo)) return;
  const std::string error = nvo::ExportarXls(
      nvo::TablaDesdeModelo(*vista_, dbtvCatalog_->horizontalHeader()), ruta, reemplazo);
  // An empty string means the export worked; any text is the error to show.
  if (!error.empty()) {
    MensajeError(error);
    return;
  }
  Dialogos().Mensaje(TTipoMensaje::Informacion, "Información", "El reporte fué generado.",
                     TBotones::Ok);
}
