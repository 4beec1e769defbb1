/*
 * Lists the records of one item kind through a query and offers actions to create, edit, show and
 * delete them, with an optional search strip above the listing. Most descriptive getters forward
 * to the ItemClass_ given to CreateCatalog and fall back to built-in Spanish defaults when it is
 * null. CreateCatalog runs InitCatalog with refreshes held back, then builds and opens the listing
 * and hides actions the kind disallows. Every listing change ends in ListadoActualizado, which
 * enables edit and delete only while the query has rows. Item actions run through
 * ConAccionDeshabilitada, which disables the action while its command runs.
 */
#include "forms/CatalogFrm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QTableView>

#include "common/NvoDialogos.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"

TFrmCatalog::TFrmCatalog(QWidget* owner) : TFrmBtnPanelBase(owner) {
  setObjectName("FrmCatalog");
  setWindowTitle("FrmCatalog");
  setMinimumSize(682, 300);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(682, 466);
  setSizeGripEnabled(true);
  qryCatalog_ = NuevoQuery("qryCatalog", 1);
  // SinDataSet checks this pointer, not the query, before new, edit, show and delete proceed.
  dsCatalog_ = qryCatalog_;

  // Each action is parented to the form, so it is deleted with it, and carries an object name so
  // it can be found by name.
  auto accion = [this](const char* nombre, const char* titulo, QStyle::StandardPixmap icono) {
    auto* a = new QAction(style()->standardIcon(icono), titulo, this);
    a->setObjectName(nombre);
    return a;
  };
  actCerrar_ = accion("actCerrar", "&Cerrar", QStyle::SP_DialogCloseButton);
  actNewItem_ = accion("actNewItem", "&Nuevo", QStyle::SP_FileIcon);
  actEditItem_ = accion("actEditItem", "&Editar", QStyle::SP_FileDialogDetailedView);
  actDeleteItem_ = accion("actDeleteItem", "&Borrar", QStyle::SP_TrashIcon);
  actBuscar_ = accion("actBuscar", "Buscar", QStyle::SP_FileDialogContentsView);
  actShowItem_ = accion("actShowItem", "Mostrar", QStyle::SP_FileDialogInfoView);
  // The dialog result is set to cancel before the listener runs, so OnCloseCatalog already sees
  // it.
  connect(actCerrar_, &QAction::triggered, this, [this] {
    done(mrCancel);
    if (OnCloseCatalog) OnCloseCatalog();
  });
  connect(actNewItem_, &QAction::triggered, this,
          [this] { ConAccionDeshabilitada(actNewItem_, [this] { NewItem(); }); });
  connect(actEditItem_, &QAction::triggered, this,
          [this] { ConAccionDeshabilitada(actEditItem_, [this] { EditItem(); }); });
  connect(actShowItem_, &QAction::triggered, this,
          [this] { ConAccionDeshabilitada(actShowItem_, [this] { ShowItem(); }); });
  // Delete does its own disabling inside actDeleteItemExecute, because its checks must also run
  // while the action is off.
  connect(actDeleteItem_, &QAction::triggered, this, [this] { actDeleteItemExecute(); });
  connect(actBuscar_, &QAction::triggered, this, [this] { RefreshListing(); });

  mnuCatalog_ = new QMenu(this);
  mnuCatalog_->setObjectName("mnuCatalog");
  mnuCatalog_->addActions({actNewItem_, actEditItem_, actShowItem_, actDeleteItem_});

  pnlBuscar_ = new QFrame(this);
  pnlBuscar_->setObjectName("pnlBuscar");
  pnlBuscar_->setFixedHeight(41);
  auto* buscar = new QHBoxLayout(pnlBuscar_);
  buscar->setContentsMargins(12, 8, 11, 8);
  auto* lbl = new QLabel("Buscar:", pnlBuscar_);
  lbl->setObjectName("lblBuscarCartalogo");
  edBuscarCatalogo_ = new QLineEdit(pnlBuscar_);
  edBuscarCatalogo_->setObjectName("edBuscarCatalogo");
  // Enter in the search box runs the same action as the search button, so both go through
  // RefreshListing.
  connect(edBuscarCatalogo_, &QLineEdit::returnPressed, actBuscar_, &QAction::trigger);
  cxbtnBuscarCatalogo_ = BotonDeAccion(actBuscar_, pnlBuscar_);
  cxbtnBuscarCatalogo_->setObjectName("cxbtnBuscarCatalogo");
  buscar->addWidget(lbl);
  buscar->addWidget(edBuscarCatalogo_, 1);
  buscar->addWidget(cxbtnBuscarCatalogo_);
  AgregarArriba(pnlBuscar_);
  AgregarEsquinaDebug(pnlBuscar_);

  // Each call inserts at the next index ahead of the strip's stretch, so new, edit and delete line
  // up at the left in that order, while close is appended after the stretch at the right.
  BotonIzquierdo(actNewItem_, "btnNuevo");
  BotonIzquierdo(actEditItem_, "btnEditar");
  BotonIzquierdo(actDeleteItem_, "btnBorrar");
  auto* cerrar = BotonDeAccion(actCerrar_, pnlBotones());
  cerrar->setObjectName("btnCerrar");
  LayoutBotones()->addWidget(cerrar);
  // Sets edit and delete from the query's current state before any listing has been built.
  ActualizarAcciones();
}

// izquierdos_ counts the left-hand buttons; subclasses calling this later get the slot right after
// the last one, still ahead of the stretch.
QPushButton* TFrmCatalog::BotonIzquierdo(QAction* accion, const char* nombre) {
  auto* b = BotonDeAccion(accion, pnlBotones());
  b->setObjectName(nombre);
  LayoutBotones()->insertWidget(izquierdos_++, b);
  return b;
}

void TFrmCatalog::CreateCatalog(const TItemClass* clase, const std::string& filtro,
                                bool mostrarBuscar, TZConnection* conexion) {
  RefreshOnShow_ = true;
  InCreate_ = false;
  Filter_ = filtro;
  SelectedID_ = -1;
  ItemClass_ = clase;
  // This runs after ItemClass_ is set, because overrides can read the caption from the kind, as
  // the grid's tab title does.
  SetCatalogOption(false);
  pnlBuscar_->setVisible(mostrarBuscar);
  if (conexion != nullptr) SetConnection(conexion);
  // While InCreate_ is true RefreshListing returns at once, so nothing InitCatalog triggers
  // queries early; a throw clears the flag before rethrowing so later refreshes still work.
  InCreate_ = true;
  try {
    InitCatalog();
  } catch (...) {
    InCreate_ = false;
    throw;
  }
  InCreate_ = false;
  // The listing is opened before ConfigureCatalog because the grid's override builds its columns
  // from the open query's fields.
  RefreshListing();
  ConfigureCatalog();
}

// A form named FrmCatalogGrid with singular name cliente and view dbtvCatalog gives
// FrmCatalogGrid-cliente-dbtvCatalog.
std::string TFrmCatalog::GetViewStorageName(QTableView* vista) const {
  return objectName().toStdString() + "-" + GetSingularName() + "-" +
         vista->objectName().toStdString();
}

// With no kind the gender is 0, and the fallbacks below use the forms chosen for gender 0.
int TFrmCatalog::GetGender() const { return ItemClass_ ? ItemClass_->GetGender() : 0; }
std::string TFrmCatalog::GetNoneSelectedText() const {
  if (ItemClass_) return ItemClass_->GetNoneSelectedText();
  return GetGender() == 0 ? "ninguno seleccionado" : "ninguna seleccionada";
}
std::string TFrmCatalog::GetDefiniteArticle() const {
  if (ItemClass_) return ItemClass_->GetDefiniteArticle();
  return GetGender() == 0 ? "el" : "la";
}
std::string TFrmCatalog::GetIndefiniteArticle() const {
  if (ItemClass_) return ItemClass_->GetIndefiniteArticle();
  return GetGender() == 0 ? "un" : "una";
}
std::string TFrmCatalog::GetSingularName() const {
  if (ItemClass_) return ItemClass_->GetSingularName();
  // Without a kind the name carries the Qt class name, for example objeto (TFrmCatalogGrid).
  return std::string("objeto (") + metaObject()->className() + ")";
}
std::string TFrmCatalog::GetPluralName() const {
  return ItemClass_ ? ItemClass_->GetPluralName() : PluralDe(GetSingularName());
}
std::string TFrmCatalog::GetCatalogCaption() const {
  return ItemClass_ ? ItemClass_->GetCatalogCaption() : Capitaliza(GetPluralName(), true, false);
}
std::string TFrmCatalog::GetKeyField() const {
  return ItemClass_ ? ItemClass_->GetKeyField() : "ID";
}
std::string TFrmCatalog::GetTableAlias() const {
  return ItemClass_ ? ItemClass_->GetTableAlias() : "";
}
std::string TFrmCatalog::GetListingSource() const {
  return ItemClass_ ? ItemClass_->GetListingSource() : "";
}
std::string TFrmCatalog::GetListingCondition() const {
  return ItemClass_ ? ItemClass_->GetListingCondition() : "";
}
std::string TFrmCatalog::GetListingOrderBy() const {
  return ItemClass_ ? ItemClass_->GetListingOrderBy() : "";
}
std::string TFrmCatalog::GetListingGroupBy() const {
  return ItemClass_ ? ItemClass_->GetListingGroupBy() : "";
}

TColumnDefinitionArray TFrmCatalog::GetColumns() const {
  std::string alias = GetTableAlias();
  // A non-empty alias gets a trailing dot so it can prefix column names: c becomes c., and c.
  // stays as it is.
  if (!alias.empty() && alias.back() != '.') alias += '.';
  return ColumnasDelCatalogo(ItemClass_, alias, GetKeyField(), ModoDebug());
}

std::string TFrmCatalog::GetSearchClause() {
  const std::string texto = edBuscarCatalogo_->text().toStdString();
  // A hidden search strip or an empty box means no search clause at all, even if text was typed
  // earlier.
  if (!SearchVisible() || texto.empty()) return "";
  // Worked out once, from the statement as it stands before its HAVING line.
  if (SearchColumns_.empty()) SearchColumns_ = GetSearchColumns(qryCatalog_->SQL);
  // The cached column list is reused on later searches; the kind's own clause and
  // GetExtraSearchClause are combined with it.
  return ClausulaBusqueda(SearchColumns_, texto,
                          ItemClass_ ? ItemClass_->GetSearchClause(texto) : "",
                          GetExtraSearchClause(), GetConnection());
}

// With InCreate_ set this does nothing; a refresh requested during CreateCatalog happens once, at
// its end.
void TFrmCatalog::RefreshListing() {
  if (InCreate_) return;
  TEspera espera;
  qryCatalog_->DisableControls();
  try {
    // Columns are read before Close so their expressions make up the SELECT list built below.
    const TColumnDefinitionArray columnas = GetColumns();
    qryCatalog_->Close();
    TPartesListado p;
    p.fuente = GetListingSource();
    // With an empty listing source the SQL is left untouched and the query simply reopens with its
    // current statement.
    if (!p.fuente.empty()) {
      for (const auto& c : columnas) p.expresiones.push_back(c.Expression);
      p.condicion = GetListingCondition();
      p.filtro = Filter_;
      p.alias = GetTableAlias();
      p.agrupar = GetListingGroupBy();
      qryCatalog_->SQL = SqlListado(p);
      // The search clause is worked out only after SqlListado sets the base statement, since
      // GetSearchClause takes its columns from qryCatalog_->SQL on first use.
      const std::string busqueda = GetSearchClause();
      qryCatalog_->SQL = ConBusqueda(qryCatalog_->SQL, SearchColumns_, busqueda, !p.agrupar.empty(),
                                     GetConnection());
      const std::string orden = GetListingOrderBy();
      // ORDER BY goes last, after any search text has been merged in.
      if (!orden.empty()) qryCatalog_->SQL += "\r\nORDER BY " + orden;
    }
    qryCatalog_->Open();
  } catch (...) {
    qryCatalog_->EnableControls();
    ListadoActualizado();
    throw;
  }
  qryCatalog_->EnableControls();
  ListadoActualizado();
  if (OnRefresh) OnRefresh();
}

// Reruns the current statement without rebuilding it, so a changed search text or filter needs
// RefreshListing instead.
void TFrmCatalog::Refresh() {
  TEspera espera;
  qryCatalog_->Refresh();
  ListadoActualizado();
  if (OnRefresh) OnRefresh();
}

void TFrmCatalog::Localizar(int id) {
  // The ID is passed as a 64-bit value to match the key field's integer type in TValor.
  qryCatalog_->Locate(GetKeyField(), {TValor(static_cast<long long>(id))});
  ListadoActualizado();
}

// Returns -1 when the query is closed or empty, has no key field, or holds a value that is not an
// integer, a double or numeric text.
int TFrmCatalog::GetSelectedID() const {
  if (!qryCatalog_->Active() || qryCatalog_->IsEmpty()) return -1;
  TField* f = qryCatalog_->FindField(GetKeyField());
  if (f == nullptr) return -1;
  const TValor& v = f->Value();
  if (const auto* i = std::get_if<long long>(&v)) return static_cast<int>(*i);
  // A double is truncated, so 12.9 gives 12; text 42 gives 42 and text abc gives -1.
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int>(*d);
  if (const auto* s = std::get_if<TTexto>(&v)) {
    long long n = 0;
    return TryStrToInt(s->str(), n) ? static_cast<int>(n) : -1;
  }
  return -1;
}

// Only hides actions; nothing here shows them again, so one hidden for an earlier kind stays
// hidden.
void TFrmCatalog::ConfigureCatalog() {
  if (ItemClass_ == nullptr) return;
  if (!ItemClass_->AllowsNew()) actNewItem_->setVisible(false);
  if (!ItemClass_->AllowsEdit()) actEditItem_->setVisible(false);
  if (!ItemClass_->AllowsDelete()) actDeleteItem_->setVisible(false);
}

void TFrmCatalog::ListadoActualizado() { ActualizarAcciones(); }

// New and show stay as they are; only edit and delete depend on the query having rows.
void TFrmCatalog::ActualizarAcciones() {
  const bool hay = qryCatalog_->Active() && !qryCatalog_->IsEmpty();
  actEditItem_->setEnabled(hay);
  actDeleteItem_->setEnabled(hay);
}

// After the command, edit or delete may be turned straight back off by ActualizarAcciones if the
// listing is now empty.
void TFrmCatalog::ConAccionDeshabilitada(QAction* accion, const std::function<void()>& comando) {
  accion->setEnabled(false);
  try {
    comando();
  } catch (...) {
    accion->setEnabled(true);
    ActualizarAcciones();
    throw;
  }
  accion->setEnabled(true);
  ActualizarAcciones();
}

// Returns true after showing the error, so callers just return; the verb fills the message, as in
// No se puede borrar.
bool TFrmCatalog::SinDataSet(const char* verbo) const {
  if (dsCatalog_ != nullptr) return false;
  MensajeError(std::string("No se puede ") + verbo + " " + IndefiniteName() +
               " porque la forma no tiene un dataset asignado.");
  return true;
}

void TFrmCatalog::NewItem() {
  if (SinDataSet("crear")) return;
  bool puede = true;
  TStringList causas;
  // A veto without reasons returns silently; with reasons, each is formatted and listed on its own
  // line.
  if (OnCanCreate) {
    puede = OnCanCreate(this, causas);
    if (!puede && !causas.empty()) {
      std::vector<std::string> r;
      for (const auto& c : causas) r.push_back(FormateaError(c));
      MensajeError("No fué posible crear " + IndefiniteName() +
                   " por las siguientes razones:\r\n\r\n" + JoinLines(r, "\r\n"));
    }
  }
  if (!puede) return;
  if (ItemClass_ == nullptr) {
    MensajeAdvertencia("No se ha asignado un metodo para crear " + IndefiniteName());
    return;
  }
  // AddRecord's result becomes the selected ID; -1 means no new record, and the listing is left
  // alone.
  SelectedID_ = TFrmItem::AddRecord(*ItemClass_, nullptr, [this](TFrmItem* v) {
    if (OnNewItemInit) OnNewItemInit(v);
  });
  // When EmbeddedForm() returns this form, the refresh and relocation are skipped.
  if (SelectedID_ != -1 && EmbeddedForm() != this) {
    Refresh();
    Localizar(SelectedID_);
  }
}

void TFrmCatalog::EditItem() {
  if (SinDataSet("editar")) return;
  if (!qryCatalog_->Active() || qryCatalog_->IsEmpty()) {
    MensajeError("No se puede editar " + IndefiniteName() + " porque no hay " +
                 GetNoneSelectedText() + ".");
    return;
  }
  std::string mensaje;
  if (!CanEdit(mensaje)) {
    MensajeError(mensaje);
    return;
  }
  // The ID is stored before the kind check so SelectedID_ follows the row even when no edit can
  // happen.
  SelectedID_ = GetSelectedID();
  if (ItemClass_ == nullptr) {
    MensajeAdvertencia("No se ha asignado un metodo para editar " + IndefiniteName() + ".");
    return;
  }
  // A cancelled or failed edit resets SelectedID_ to -1; a successful one refreshes and returns to
  // the same record.
  if (TFrmItem::EditRecord(*ItemClass_, SelectedID_, nullptr, [this](TFrmItem* v) {
        if (OnEditItemInit) OnEditItemInit(v);
      })) {
    if (EmbeddedForm() != this) {
      Refresh();
      Localizar(SelectedID_);
    }
  } else {
    SelectedID_ = -1;
  }
}

void TFrmCatalog::ShowItem() {
  if (SinDataSet("mostrar")) return;
  if (!qryCatalog_->Active() || qryCatalog_->IsEmpty()) {
    MensajeError("No se puede mostrar " + IndefiniteName() + " porque no hay " +
                 GetNoneSelectedText() + ".");
    return;
  }
  if (ItemClass_ == nullptr) {
    MensajeAdvertencia("No se ha asignado un metodo para mostrar " + IndefiniteName() + ".");
    return;
  }
  // Showing changes nothing, so unlike new and edit there is no refresh afterwards.
  TFrmItem::ShowRecord(*ItemClass_, GetSelectedID());
}

bool TFrmCatalog::DeleteItem(TStringList& causas) {
  if (ItemClass_ == nullptr) {
    MensajeAdvertencia("No se ha asignado un metodo para borrar " + IndefiniteName() + ".");
    return false;
  }
  // Reasons for a refusal are collected into causas for the caller to report.
  return ItemClass_->RemoveRecord(GetSelectedID(), &causas, true, false);
}

void TFrmCatalog::actDeleteItemExecute() {
  ConAccionDeshabilitada(actDeleteItem_, [this] {
    // Permission is checked first; with no kind it is skipped, and DeleteItem later warns and
    // returns false with no reasons.
    if (ItemClass_ != nullptr && !ItemClass_->HasPermission(opBorrar)) {
      MensajeError("El usuario " + NombreUsuarioActual() + " no tiene permiso para borrar " +
                   DefiniteName() + ".");
      return;
    }
    if (SinDataSet("borrar")) return;
    if (!qryCatalog_->Active() || qryCatalog_->IsEmpty()) {
      MensajeError("No se puede borrar " + IndefiniteName() + " porque no hay " +
                   GetNoneSelectedText() + ".");
      return;
    }
    // BeforeDelete always runs once the checks pass, but AfterDelete only runs when the delete
    // succeeded.
    BeforeDelete();
    TStringList causas;
    bool borrado = false;
    {
      // The wait state covers only the delete, so it has ended before any error message box opens.
      TEspera espera;
      borrado = DeleteItem(causas);
    }
    if (borrado) {
      AfterDelete();
    } else if (!causas.empty()) {
      std::vector<std::string> r;
      for (const auto& c : causas) r.push_back(FormateaError(c));
      MensajeError("No fué posible borrar " + DefiniteName() +
                   " por las siguientes razones:\r\n\r\n" + JoinLines(r, "\r\n"));
    }
  });
}

void TFrmCatalog::FormKeyUp(QKeyEvent* e) {
  TFrmBtnPanelBase::FormKeyUp(e);
  // Only a bare F5 refreshes; Shift+F5 or Ctrl+F5 do not.
  if (e->key() == Qt::Key_F5 && e->modifiers() == Qt::NoModifier) Refresh();
}

void TFrmCatalog::showEvent(QShowEvent* e) {
  TFrmBtnPanelBase::showEvent(e);
  // Show events raised by the window system are skipped; only shows started by the program set the
  // title and refresh.
  if (e->spontaneous()) return;
  setWindowTitle(QString::fromStdString(GetCatalogCaption()));
  // A query that is not yet open is left closed; RefreshOnShow_ lets a subclass stop the refresh
  // on show.
  if (qryCatalog_->Active() && RefreshOnShow_) Refresh();
}
