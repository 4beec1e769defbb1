/*
 * Provides a query browser: the developer picks a connection, writes SQL in `memQry`, and runs it
 * with the button, F9 or Ctrl+Enter. Statements that `DevuelveFilas` recognises open `ZQuery_`,
 * which `TGridDebug` shows through a `TModeloDebug` wrapped around the data set. Other statements
 * go to `EjecutaSQL`, and their affected-row count is reported. `TModeloDebug` right-aligns
 * numeric columns and posts each edited cell straight to the data set. `TGridDebug` pages and
 * edits with a navigator toolbar that appears only when read-only is off. `TGridDebug` is shared
 * with the data set viewer, and `NombreTipoCampo` names field types for both windows.
 */
#include "forms/QryBrowserFrm.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/ArchivoNuevo.h"
#include "common/NvoArchivos.h"
#include "common/NvoCarpetas.h"
#include "common/NvoDialogos.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"

namespace {

// Gives one column per field definition, with its name used both as header and field key. A null
// data set yields no columns.
std::vector<TColumnaGrid> ColumnasDe(TDataSet* ds) {
  std::vector<TColumnaGrid> r;
  if (ds == nullptr) return r;
  for (const auto& d : ds->FieldDefs()) r.emplace_back(d.nombre, d.nombre);
  return r;
}

// Integer kinds (as `EsTipoEntero` decides) and floats count as numbers, so only they are
// right-aligned.
bool EsNumero(TFieldType t) { return EsTipoEntero(t) || t == TFieldType::ftFloat; }

}  // namespace

// Trims and uppercases, then compares the leading characters. For example, "  select * from t"
// gives "SELECT * FROM T", which is true. A statement that starts with WITH or a comment returns
// false and runs through `EjecutaSQL`. `substr` on a shorter or empty string just returns what
// there is, so no exception is raised.
bool DevuelveFilas(const std::string& sql) {
  const std::string s = UpperCase(Trim(sql));
  return s.substr(0, 6) == "SELECT" || s.substr(0, 4) == "SHOW";
}

// Any value without a case of its own, `ftUnknown` included, falls through to "Unknown".
std::string NombreTipoCampo(TFieldType tipo) {
  switch (tipo) {
    case TFieldType::ftString:
      return "String";
    case TFieldType::ftWideString:
      return "WideString";
    case TFieldType::ftMemo:
      return "Memo";
    case TFieldType::ftWideMemo:
      return "WideMemo";
    case TFieldType::ftGuid:
      return "Guid";
    case TFieldType::ftSmallint:
      return "SmallInt";
    case TFieldType::ftInteger:
      return "Integer";
    case TFieldType::ftLargeint:
      return "LargeInt";
    case TFieldType::ftBoolean:
      return "Boolean";
    case TFieldType::ftFloat:
      return "Float";
    case TFieldType::ftDate:
      return "Date";
    case TFieldType::ftTime:
      return "Time";
    case TFieldType::ftDateTime:
      return "DateTime";
    case TFieldType::ftBlob:
      return "Blob";
    case TFieldType::ftUnknown:
      break;
  }
  return "Unknown";
}

// ---------------------------------------------------------------------------------------------

TModeloDebug::TModeloDebug(TDataSet* ds, QObject* parent)
    : TDataSetModel(ds, ColumnasDe(ds), parent) {}

// Cells become editable only while the model is not read-only. `TGridDebug` keeps that flag
// matched to its own.
Qt::ItemFlags TModeloDebug::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = TDataSetModel::flags(index);
  if (!soloLectura_ && index.isValid()) f |= Qt::ItemIsEditable;
  return f;
}

QVariant TModeloDebug::data(const QModelIndex& index, int role) const {
  // The editor opens with the displayed text, since `setData` writes values back as text.
  if (role == Qt::EditRole) return TDataSetModel::data(index, Qt::DisplayRole);
  if (role == Qt::TextAlignmentRole && index.isValid() && DataSet() != nullptr) {
    // The view column indexes `Columnas()`, and the field is looked up by name on each call.
    TField* f = DataSet()->FindField(Columnas()[index.column()].campo);
    if (f != nullptr && EsNumero(f->DataType()))
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return TDataSetModel::data(index, role);
}

QVariant TModeloDebug::headerData(int section, Qt::Orientation o, int role) const {
  // Headers get the same alignment as their cells, so numeric titles sit over their numbers.
  if (o == Qt::Horizontal && role == Qt::TextAlignmentRole && DataSet() != nullptr) {
    TField* f = DataSet()->FindField(Columnas()[section].campo);
    if (f != nullptr && EsNumero(f->DataType()))
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return TDataSetModel::headerData(section, o, role);
}

// Writes one cell at a time and posts it at once. It returns false without touching the data set
// for other roles, a read-only model, an invalid index or no data set.
bool TModeloDebug::setData(const QModelIndex& index, const QVariant& value, int role) {
  TDataSet* ds = DataSet();
  if (role != Qt::EditRole || soloLectura_ || !index.isValid() || ds == nullptr) return false;
  try {
    // `RecNo` is 1-based, so view row 0 is record 1. While inserting, the new record is current
    // and must not be moved away from.
    if (ds->State() != TDataSetState::dsInsert) ds->SetRecNo(index.row() + 1);
    if (ds->State() == TDataSetState::dsBrowse) ds->Edit();
    TField& f = ds->FieldByName(Columnas()[index.column()].campo);
    const QString texto = value.toString();
    // Empty text clears the field to null instead of storing an empty string.
    if (texto.isEmpty())
      f.Clear();
    else
      f.SetString(texto.toStdString());
    ds->Post();
  } catch (const std::exception& e) {
    // Dropping a half-made edit or insert puts the data set back in browse state. Returning false
    // makes the view keep its old value.
    if (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert)
      ds->Cancel();
    MensajeError(NombreDeClase(e) + ": " + e.what());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

TGridDebug::TGridDebug(const char* nombreVista, QWidget* parent) : QWidget(parent) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  navegador_ = new QToolBar(this);
  navegador_->setObjectName("navegador");
  // Short marks on the buttons; the hints carry the names.
  const std::pair<const char*, const char*> botones[] = {
      {"First", "|◀"}, {"Prior page", "◀◀"}, {"Prior", "◀"},   {"Next", "▶"},   {"NextPage", "▶▶"},
      {"Last", "▶|"},  {"Insert", "+"},      {"Append", "+|"}, {"Delete", "−"}, {"Edit", "✎"},
      {"Post", "✔"},   {"Cancel", "✘"},      {"Refresh", "⟳"}};
  // `que` is both the tooltip and the key `Navegar` dispatches on, so its spelling must match the
  // branches there.
  for (auto [que, marca] : botones) {
    QAction* a = navegador_->addAction(QString::fromUtf8(marca));
    a->setObjectName(que);
    a->setToolTip(que);
    connect(a, &QAction::triggered, this, [this, que] { Navegar(que); });
  }
  vista_ = new QTableView(this);
  vista_->setObjectName(nombreVista);
  vista_->setWordWrap(false);
  // Row height is the font height plus 6 px. `Navegar` divides by it to get a page.
  vista_->verticalHeader()->setDefaultSectionSize(vista_->fontMetrics().height() + 6);
  lay->addWidget(navegador_);
  lay->addWidget(vista_, 1);
  // Starts read-only, so the navigator is hidden and cells cannot be edited until told otherwise.
  SetSoloLectura(true);
}

// Switches the view to the new model before deleting the old one, so the view never holds a
// deleted model. A null data set leaves the grid empty.
void TGridDebug::Mostrar(TDataSet* ds) {
  ds_ = ds;
  auto* anterior = modelo_;
  modelo_ = ds != nullptr ? new TModeloDebug(ds, this) : nullptr;
  if (modelo_ != nullptr) modelo_->SetSoloLectura(soloLectura_);
  vista_->setModel(modelo_);
  delete anterior;
  if (modelo_ == nullptr) return;
  // Columns as wide as their content, within reason for long texts.
  vista_->resizeColumnsToContents();
  for (int i = 0; i < modelo_->columnCount(); ++i)
    vista_->setColumnWidth(i, std::min(vista_->columnWidth(i), 300));
}

// Returns null when there is no model or data set, or when the column is out of range, -1
// included.
TField* TGridDebug::CampoDeColumna(int columna) const {
  if (modelo_ == nullptr || ds_ == nullptr || columna < 0 ||
      columna >= static_cast<int>(modelo_->Columnas().size()))
    return nullptr;
  return ds_->FindField(modelo_->Columnas()[columna].campo);
}

void TGridDebug::SetSoloLectura(bool valor) {
  soloLectura_ = valor;
  if (modelo_ != nullptr) modelo_->SetSoloLectura(valor);
  // The navigator shows only when editing is allowed.
  navegador_->setVisible(!valor);
  vista_->setSelectionBehavior(valor ? QAbstractItemView::SelectRows
                                     : QAbstractItemView::SelectItems);
  // Any key press starts editing, so typing over a cell replaces its text.
  vista_->setEditTriggers(valor ? QAbstractItemView::NoEditTriggers
                                : QAbstractItemView::DoubleClicked |
                                      QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed);
}

// Moves the data set to the row selected in the view, so relative moves start from what the user
// sees. It does this only in browse state, leaving a pending edit or insert on its record.
void TGridDebug::SincronizarActual() {
  const QModelIndex i = vista_->currentIndex();
  if (ds_ != nullptr && i.isValid() && ds_->State() == TDataSetState::dsBrowse)
    ds_->SetRecNo(i.row() + 1);
}

void TGridDebug::Navegar(const QString& que) {
  if (ds_ == nullptr || !ds_->Active()) return;
  try {
    SincronizarActual();
    // Counts the rows that fit in the viewport, with both the divisor and the result at least 1.
    // For example, a 260 px viewport with 22 px rows gives 11.
    const int pagina = std::max(1, vista_->viewport()->height() /
                                       std::max(1, vista_->verticalHeader()->defaultSectionSize()));
    // Relative moves are kept within record 1 and `RecordCount()`.
    if (que == "First")
      ds_->First();
    else if (que == "Prior page")
      ds_->SetRecNo(std::max(1, ds_->RecNo() - pagina));
    else if (que == "Prior")
      ds_->Prior();
    else if (que == "Next")
      ds_->Next();
    else if (que == "NextPage")
      ds_->SetRecNo(std::min(ds_->RecordCount(), ds_->RecNo() + pagina));
    else if (que == "Last")
      ds_->Last();
    else if (soloLectura_)
      return;
    else if (que == "Insert")
      ds_->Insert();
    else if (que == "Append")
      ds_->Append();
    else if (que == "Delete") {
      if (Confirmar("¿Borrar el registro?")) ds_->Delete();
    } else if (que == "Edit")
      ds_->Edit();
    else if (que == "Post")
      ds_->Post();
    else if (que == "Cancel")
      ds_->Cancel();
    else if (que == "Refresh") {
      // Only a `TZQuery` can be refreshed; for other data sets the button does nothing.
      if (auto* q = qobject_cast<TZQuery*>(ds_.data())) q->Refresh();
    }
  } catch (const std::exception& e) {
    MensajeError(NombreDeClase(e) + ": " + e.what());
  }
  // Runs even after a caught error, moving the current cell to the data set's record and keeping
  // the current column. A record number below 1 leaves the selection alone.
  if (modelo_ != nullptr && ds_->RecNo() > 0)
    vista_->setCurrentIndex(
        modelo_->index(ds_->RecNo() - 1, std::max(0, vista_->currentIndex().column())));
}

// ---------------------------------------------------------------------------------------------

TFrmQryBrowser::TFrmQryBrowser(QWidget* owner) : QDialog(owner) {
  setObjectName("FrmQryBrowser");
  setWindowTitle("Query Browser");
  resize(678, 456);
  // The query is owned by the dialog and is rebound to whichever connection is selected in the
  // combo.
  ZQuery_ = new TNVOZQuery(this);
  ZQuery_->SetName("ZQuery");

  cboConnection = new QComboBox(this);
  cboConnection->setObjectName("cboConnection");
  cboConnection->setMinimumWidth(160);
  lblServer = new QLabel(this);
  lblServer->setObjectName("lblServer");
  lblBD = new QLabel(this);
  lblBD->setObjectName("lblBD");
  auto* arriba = new QHBoxLayout();
  arriba->addWidget(new QLabel("Conección:", this));
  arriba->addWidget(cboConnection);
  arriba->addSpacing(12);
  arriba->addWidget(new QLabel("Servidor:", this));
  arriba->addWidget(lblServer);
  arriba->addSpacing(12);
  arriba->addWidget(new QLabel("BD:", this));
  arriba->addWidget(lblBD, 1);

  memQry = new QPlainTextEdit(this);
  memQry->setObjectName("memQry");
  QFont courier("Courier New");
  courier.setStyleHint(QFont::Monospace);
  memQry->setFont(courier);
  memQry->setLineWrapMode(QPlainTextEdit::NoWrap);
  memQry->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memQry->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The filter lets F9 and Ctrl+Enter run the statement from the editor.
  memQry->installEventFilter(this);
  memQry->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(memQry, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    QMenu menu(memQry);
    connect(menu.addAction("Guardar"), &QAction::triggered, this, [this] { Guardad1Click(); });
    connect(menu.addAction("Cargar"), &QAction::triggered, this, [this] { Cargar1Click(); });
    connect(menu.addAction("Copiar a portapapeles"), &QAction::triggered, this,
            [this] { Copiaraportapapeles1Click(); });
    menu.exec(memQry->mapToGlobal(p));
  });
  btnEjecutar = new QPushButton("Ejecutar", this);
  btnEjecutar->setObjectName("btnEjecutar");
  btnEjecutar->setAutoDefault(false);
  auto* arribaSplitter = new QWidget(this);
  auto* laySql = new QVBoxLayout(arribaSplitter);
  laySql->setContentsMargins(0, 0, 0, 0);
  laySql->addWidget(memQry, 1);
  auto* filaEjecutar = new QHBoxLayout();
  filaEjecutar->addWidget(btnEjecutar);
  filaEjecutar->addStretch(1);
  laySql->addLayout(filaEjecutar);

  cxGrid1 = new TGridDebug("cxdbtv", this);
  cxGrid1->setObjectName("cxGrid1");
  // The grid's own view, whose header clicks show a field's type.
  cxdbtv = cxGrid1->Vista();
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(arribaSplitter);
  splitter->addWidget(cxGrid1);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({140, 260});

  chkReadOnly = new QCheckBox("Read Only", this);
  chkReadOnly->setObjectName("chkReadOnly");
  chkReadOnly->setChecked(true);
  lblRegistrosAfectados = new QLabel(this);
  lblRegistrosAfectados->setObjectName("lblRegistrosAfectados");
  QFont negrita = lblRegistrosAfectados->font();
  negrita.setBold(true);
  lblRegistrosAfectados->setFont(negrita);
  btnCancelar = new QPushButton("&Cerrar", this);
  btnCancelar->setObjectName("btnCancelar");
  btnCancelar->setAutoDefault(false);
  auto* abajo = new QHBoxLayout();
  abajo->addWidget(chkReadOnly);
  abajo->addSpacing(12);
  abajo->addWidget(lblRegistrosAfectados, 1);
  abajo->addWidget(btnCancelar);

  auto* lay = new QVBoxLayout(this);
  lay->addLayout(arriba);
  lay->addWidget(splitter, 1);
  lay->addLayout(abajo);

  connect(btnEjecutar, &QPushButton::clicked, this, [this] { btnEjecutarClick(); });
  connect(cboConnection, qOverload<int>(&QComboBox::activated), this,
          [this] { cboConnectionCloseUp(); });
  connect(chkReadOnly, &QCheckBox::toggled, this,
          [this](bool marcado) { cxGrid1->SetSoloLectura(marcado); });
  connect(cxdbtv->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int c) { cxdbtvColumnHeaderClick(c); });
  connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);

  // FormCreate: the shared connection first.
  AddConnection(DefaultConnection());
  // Selecting the first entry alone would not fire `activated`, so the handler is called here to
  // bind the query and fill the labels. With no default connection, the combo stays empty and
  // `Conexion()` returns null.
  if (cboConnection->count() > 0) {
    cboConnection->setCurrentIndex(0);
    cboConnectionCloseUp();
  }
}

// Ignores null and a connection already listed, compared by pointer. The item data holds the
// connection as a `QObject*`.
void TFrmQryBrowser::AddConnection(TZConnection* conexion) {
  if (conexion == nullptr) return;
  for (int i = 0; i < cboConnection->count(); ++i)
    if (cboConnection->itemData(i).value<QObject*>() == conexion) return;
  QString nombre = conexion->objectName();
  // A connection made in code may have no name: its database tells it apart.
  if (nombre.isEmpty())
    nombre = QString::fromStdString(conexion->Protocol + " " + ExtraeNombre(conexion->Database));
  cboConnection->addItem(nombre, QVariant::fromValue(static_cast<QObject*>(conexion)));
}

// Null when nothing is selected or the item data is not a `TZConnection`.
TZConnection* TFrmQryBrowser::Conexion() const {
  return qobject_cast<TZConnection*>(cboConnection->currentData().value<QObject*>());
}

// Rebinds the query to the selected connection. It reopens the query only if it was open before
// and the new connection is connected; otherwise the query stays closed.
void TFrmQryBrowser::cboConnectionCloseUp() {
  TZConnection* c = Conexion();
  const bool abierto = ZQuery_->Active();
  ZQuery_->Close();
  ZQuery_->SetConnection(c);
  lblServer->setText(c != nullptr ? QString::fromStdString(c->HostName) : QString());
  lblBD->setText(c != nullptr ? QString::fromStdString(c->Database) : QString());
  if (abierto && c != nullptr && c->Connected()) {
    ZQuery_->Open();
    cxGrid1->Mostrar(ZQuery_);
  }
}

void TFrmQryBrowser::btnEjecutarClick() {
  TEspera espera;
  const std::string sql = memQry->toPlainText().toStdString();
  // Detaches the grid before closing the query, so the model never reads a closing data set.
  cxGrid1->Mostrar(nullptr);
  ZQuery_->Close();
  ZQuery_->SQL = sql;
  if (DevuelveFilas(sql)) {
    try {
      // The `DisableControls` call is paired with `EnableControls` on both the success and the
      // exception path.
      ZQuery_->DisableControls();
      ZQuery_->Open();
      ZQuery_->EnableControls();
    } catch (const std::exception& e) {
      ZQuery_->EnableControls();
      lblRegistrosAfectados->clear();
      // As the program's general handler reports what no command caught.
      EscribirLog("Error no controlado -> " + NombreDeClase(e) + ": " + e.what(), 0, true, false);
      MensajeError(NombreDeClase(e) + ": " + e.what());
      return;
    }
    // The count is read after a successful open. For example, 42 rows show "42 registros
    // encontrados."
    lblRegistrosAfectados->setText(
        QString::fromStdString(std::to_string(ZQuery_->RecordCount()) + " registros encontrados."));
    cxGrid1->Mostrar(ZQuery_);
    return;
  }
  // A statement that returns no rows needs a connection; with none selected, nothing runs and
  // nothing is reported.
  TZConnection* c = Conexion();
  if (c == nullptr) return;
  try {
    // The affected count appears both in the label and in a message box.
    const long long n = EjecutaSQL(c, sql);
    lblRegistrosAfectados->setText(
        QString::fromStdString(std::to_string(n) + " registros afectados."));
    MensajeInfo("Query ejecutado, se afectaron " + std::to_string(n) + " registros.");
  } catch (const std::exception& e) {
    MensajeError(std::string("Error en la ejecucion del Query:") + "\r\n\r\n" + e.what());
  }
}

bool TFrmQryBrowser::eventFilter(QObject* objeto, QEvent* e) {
  // On the key press, so Ctrl+Enter runs the statement without adding a line break.
  if (objeto == memQry && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const bool intro = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    // F9 works with any modifiers. Either Return or the keypad Enter needs Ctrl, and other
    // modifiers held with it do not stop it. `click()` runs the same handler as the mouse does.
    if (k->key() == Qt::Key_F9 || (intro && (k->modifiers() & Qt::ControlModifier))) {
      btnEjecutar->click();
      return true;
    }
  }
  return QDialog::eventFilter(objeto, e);
}

void TFrmQryBrowser::cxdbtvColumnHeaderClick(int columna) {
  TField* f = cxGrid1->CampoDeColumna(columna);
  // Columns beyond the model give no field, so such a click shows nothing.
  if (f != nullptr) MensajeInfo(NombreTipoCampo(f->DataType()), "Tipo de dato");
}

void TFrmQryBrowser::Guardad1Click() {
  std::string archivo;
  if (!Dialogos().ElegirArchivoGuardar("Guardar query", CarpetaDeArchivos(TArchivosDe::Estado),
                                       "Archivos SQL (*.SQL *.sql)", archivo))
    return;
  // Appends ".sql" only when the chosen name has no extension.
  if (ExtraeExtension(archivo).empty()) archivo += ".sql";
  fid::common::TReemplazo reemplazo;
  // `ConfirmarReemplazo` decides whether an existing file may be overwritten, and how; refusing
  // stops the save.
  if (!ConfirmarReemplazo(archivo, reemplazo)) return;
  const int e =
      fid::common::EscribirArchivoNuevo(archivo, memQry->toPlainText().toStdString(), reemplazo);
  // A nonzero code from `EscribirArchivoNuevo` is reported together with `MotivoDelSistema`'s text
  // for it.
  if (e != 0) MensajeError("No se pudo guardar el archivo " + archivo + MotivoDelSistema(e));
}

void TFrmQryBrowser::Cargar1Click() {
  std::string archivo;
  if (!Dialogos().ElegirArchivoAbrir("Cargar query", CarpetaDeArchivos(TArchivosDe::Estado),
                                     "Archivos SQL (*.SQL *.sql)", archivo))
    return;
  // Adds ".sql" only when the bare name exists neither with nor without it. For example, an
  // existing "consulta" loads as is; otherwise "consulta.sql" is tried.
  if (ExtraeExtension(archivo).empty() && !ExisteArchivo(archivo)) archivo += ".sql";
  // Binary mode reads the bytes unchanged, and the whole file is then taken as UTF-8 by
  // `fromStdString`.
  std::ifstream f(archivo, std::ios::binary);
  if (!f) {
    MensajeError("No se pudo abrir el archivo " + archivo);
    return;
  }
  std::stringstream s;
  s << f.rdbuf();
  memQry->setPlainText(QString::fromStdString(s.str()));
}

void TFrmQryBrowser::Copiaraportapapeles1Click() {
  // Copies the whole statement, not just the selection.
  QApplication::clipboard()->setText(memQry->toPlainText());
}
