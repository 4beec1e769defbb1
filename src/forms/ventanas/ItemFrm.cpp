/*
 * Provides the base dialog for one record of an item class, plus AddRecord, EditRecord and
 * ShowRecord, which check permission, create the class's window, prepare or load the record, run
 * it modally, then save and log. The record lives either in the window's own query or in an
 * in-memory table given through SetExternalData; Data() returns the table whenever one is set.
 * Enlazar binds edit controls to fields: typing writes the field while the dataset is editing or
 * inserting, and MostrarCampos copies fields back into the controls. Log entries for query-backed
 * records go straight out; for in-memory tables they wait in a TColaBitacora owned by the table
 * until EscribirBitacoraPendiente writes them.
 */
#include "forms/ItemFrm.h"

#include <QVBoxLayout>
#include <memory>

#include "common/NvoDialogos.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "db/NvoTablasEnMemoria.h"
#include "forms/CatalogFrm.h"
#include "forms/NombresParecidosFrm.h"
#include "forms/NvoControles.h"

namespace {

// The queue of pending actions kept as a child of the external data.
class TColaBitacora : public QObject {
 public:
  // The fixed object name is how Cola finds the queue again.
  explicit TColaBitacora(QObject* padre) : QObject(padre) { setObjectName("colaBitacora"); }
  std::vector<TAccionPendiente> acciones;
};

// Searches only the dataset's direct children; a queue is created, owned by the dataset, only when
// crear is true, otherwise the result may be nullptr.
TColaBitacora* Cola(TDataSet* datos, bool crear) {
  auto* c = dynamic_cast<TColaBitacora*>(
      datos->findChild<QObject*>("colaBitacora", Qt::FindDirectChildrenOnly));
  if (c == nullptr && crear) c = new TColaBitacora(datos);
  return c;
}

}  // namespace

// Returns a copy and leaves the queue untouched; with no data or no queue the result is empty.
std::vector<TAccionPendiente> BitacoraPendiente(TDataSet* datos) {
  TColaBitacora* c = datos != nullptr ? Cola(datos, false) : nullptr;
  return c != nullptr ? c->acciones : std::vector<TAccionPendiente>{};
}

// Each queued action is logged with its own key against clase's table; with no data or no queue
// nothing happens.
void EscribirBitacoraPendiente(TDataSet* datos, const TItemClass& clase) {
  TColaBitacora* c = datos != nullptr ? Cola(datos, false) : nullptr;
  if (c == nullptr) return;
  // Taken off the queue first: a failing write does not leave them to be written twice.
  std::vector<TAccionPendiente> acciones;
  acciones.swap(c->acciones);
  for (const auto& a : acciones)
    clase.LogActivity(a.accion, "", a.llave, clase.GetTableName(), nullptr);
}

TFrmItem::TFrmItem(const TItemClass& clase, QWidget* owner) : TFrmOKCancel(owner), clase_(clase) {
  setFixedSize(602, 435);
  qryItem_ = NuevoQuery("qryItem", 1);
  auto* lay = new QVBoxLayout(pnlMain());
  lay->setContentsMargins(16, 16, 16, 16);
  PageControl_ = new QTabWidget(pnlMain());
  PageControl_->setObjectName("PageControl");
  tsDatosGenerales_ = new QWidget;
  tsDatosGenerales_->setObjectName("tsDatosGenerales");
  PageControl_->addTab(tsDatosGenerales_, "Datos generales");
  auto* tsExtra = new QWidget;
  tsExtra->setObjectName("tsExtra");
  auto* layExtra = new QVBoxLayout(tsExtra);
  memExtra_ = new QPlainTextEdit(tsExtra);
  memExtra_->setObjectName("memExtra");
  memExtra_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layExtra->addWidget(memExtra_);
  PageControl_->addTab(tsExtra, "Observaciones");
  lay->addWidget(PageControl_);
  // Every item window binds a field named Extra, so MostrarCampos looks that field up in every
  // dataset it shows.
  Enlazar(memExtra_, "Extra");
}

// The pair is kept for MostrarCampos; each text change is forwarded to Escribir with the field
// name captured by value.
void TFrmItem::Enlazar(QLineEdit* caja, const std::string& campo) {
  enlaces_.push_back({caja, campo});
  connect(caja, &QLineEdit::textChanged, this,
          [this, campo](const QString& t) { Escribir(campo, t); });
}

void TFrmItem::Enlazar(QPlainTextEdit* memo, const std::string& campo) {
  enlaces_.push_back({memo, campo});
  // The memo is captured because this signal carries no text.
  connect(memo, &QPlainTextEdit::textChanged, this,
          [this, memo, campo] { Escribir(campo, memo->toPlainText()); });
}

// Writes are dropped while MostrarCampos fills the controls and whenever the dataset is not in
// edit or insert state; empty text stores null, not an empty string, and a change to the class's
// name field refreshes the title.
void TFrmItem::Escribir(const std::string& campo, const QString& texto) {
  if (mostrando_) return;
  const TDataSetState s = Data()->State();
  if (s != TDataSetState::dsEdit && s != TDataSetState::dsInsert) return;
  TField& f = Data()->FieldByName(campo);
  if (texto.isEmpty())
    f.Clear();
  else
    f.SetString(texto.toStdString());
  if (SameText(campo, clase_.GetNameField())) UpdateCaption();
}

// Null fields show as empty text; mostrando_ keeps the textChanged handlers from writing the
// values straight back.
void TFrmItem::MostrarCampos() {
  mostrando_ = true;
  for (const TEnlace& e : enlaces_) {
    TField& f = Data()->FieldByName(e.campo);
    const QString t = f.IsNull() ? QString() : QString::fromStdString(f.AsString());
    if (auto* caja = qobject_cast<QLineEdit*>(e.control)) caja->setText(t);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(e.control)) memo->setPlainText(t);
  }
  mostrando_ = false;
}

TDataSet* TFrmItem::Data() const {
  if (ExternalData_ != nullptr) return ExternalData_;
  return qryItem_;
}

// A table with no field definitions takes the item table's columns: the WHERE 0 =1 query returns
// no rows but its structure, DefineCampos copies it, and each field named ID (case-insensitive)
// gets a NewID copy that is neither key nor auto-increment. The loop walks a copy of the
// definitions because AddFieldDef changes them; the table ends up open.
void TFrmItem::SetExternalData(TMemTable* datos) {
  ExternalData_ = datos;
  if (datos == nullptr) return;
  if (datos->Definiciones().empty()) {
    datos->Close();
    qryItem_->Close();
    qryItem_->SQL = "SELECT * FROM " + clase_.GetTableName() + " WHERE 0 =1";
    qryItem_->Open();
    DefineCampos(qryItem_, datos, "", true);
    qryItem_->Close();
    datos->Close();
    for (const TFieldDef& d : std::vector<TFieldDef>(datos->Definiciones()))
      if (SameText(d.nombre, "ID")) {
        TFieldDef nuevo = d;
        nuevo.nombre = "NewID";
        nuevo.llave = false;
        nuevo.autoIncremento = false;
        datos->AddFieldDef(nuevo);
      }
  }
  if (!datos->Active()) datos->Open();
}

// The action is stored with the current ID_.
void TFrmItem::QueueLog(const std::string& accion) { PendingLog_.push_back({accion, ID_}); }

void TFrmItem::FlushPendingLog() {
  std::vector<TAccionPendiente> acciones;
  acciones.swap(PendingLog_);
  for (const auto& a : acciones)
    clase_.LogActivity(a.accion, "", a.llave, clase_.GetTableName(), nullptr);
}

// Moves the pending actions into the table's queue, creating it if needed; does nothing for
// query-backed windows or when there is nothing pending.
void TFrmItem::EntregarBitacora() {
  if (ExternalData_ == nullptr || PendingLog_.empty()) return;
  auto& cola = Cola(ExternalData_, true)->acciones;
  cola.insert(cola.end(), PendingLog_.begin(), PendingLog_.end());
  PendingLog_.clear();
}

void TFrmItem::PrepareNew(const TInicioItem& inicio) {
  Mode_ = mdAgregando;
  setWindowTitle(QString::fromStdString(
      Capitaliza(clase_.GetNewWord() + " " + clase_.GetSingularName(), true, false)));
  // A query-backed window reopens qryItem_ with the class's SqlSinRenglones query before
  // appending.
  if (ExternalData_ == nullptr) {
    qryItem_->Close();
    qryItem_->SQL = clase_.SqlSinRenglones();
    qryItem_->Open();
  }
  TDataSet* d = Data();
  if (!d->Active()) d->Open();
  d->Append();
  // A table whose Borrado has no default would hide the new row from the catalog.
  if (TField* b = d->FindField("Borrado"); b != nullptr && b->IsNull()) b->SetInteger(0);
  // inicio runs after Append, so it can preset fields of the new row.
  if (inicio) inicio(this);
  // -1 stays the ID of a query-backed new record until SaveRecord returns the real key.
  ID_ = -1;
  TField* llave = clase_.GetKeyField().empty() ? nullptr : d->FindField(clase_.GetKeyField());
  if (ExternalData_ != nullptr && llave != nullptr) {
    // Two new rows given the same key could no longer be told apart, and -1 reads as "not
    // saved" to the callers: such a key gives way to one below every key in the data (and
    // below -1, away from the database's keys).
    int id = NextExternalID_;
    int menor = -1;
    bool usada = false;
    for (int f = 0; f < d->RecordCount(); ++f) {  // the rows posted so far
      const std::string texto = TextoDeValor(d->ValorEn(f, llave->Index()), llave->DataType());
      long long n = 0;
      if (!TryStrToInt(texto, n)) continue;
      menor = std::min(menor, static_cast<int>(n));
      if (n == id) usada = true;
    }
    // Example: posted keys 5, -2 and -3 with NextExternalID_ at -3 give menor -3 and usada, so the
    // key is -4; with only keys 3 and 7 and NextExternalID_ at -1, menor stays -1 and the key is
    // -2. Keys that are not integers are skipped.
    if (usada || id == -1) id = menor - 1;
    NextExternalID_ = id;
    llave->SetInteger(id);
    ID_ = id;
  }
  AfterNewRecord();
  MostrarCampos();
}

// ID_ and Mode_ are set first, so they keep the requested values even when the external lookup
// fails.
bool TFrmItem::LoadRecord(int id, int modo) {
  ID_ = id;
  Mode_ = modo;
  if (ExternalData_ != nullptr) {
    ExternalData_->First();
    // The search starts from the first row and matches the key field against id as a 64-bit
    // integer value.
    if (!ExternalData_->Locate(clase_.GetKeyField(), {TValor(static_cast<long long>(id))})) {
      MensajeError("No se encontró " + clase_.DefiniteName() + " con el ID " + std::to_string(id) +
                   ".");
      return false;
    }
  } else {
    qryItem_->Close();
    qryItem_->SQL = clase_.SqlDelRegistro(id);
    qryItem_->Open();
  }
  MostrarCampos();
  UpdateCaption();
  return true;
}

void TFrmItem::CancelChanges() {
  TDataSet* d = Data();
  // Cancel is called only from edit or insert state; in any other state nothing is undone.
  if (d->State() == TDataSetState::dsEdit || d->State() == TDataSetState::dsInsert) d->Cancel();
}

// Guardar runs the BeforePost and AfterPost hooks and returns -1 on failure, in which case ID_ is
// not changed and AfterSave is skipped.
int TFrmItem::SaveRecord() {
  // Rows kept in memory are not in the database yet: nothing there to stamp.
  const int llave = clase_.Guardar(
      *Data(), GetConnection(), [this] { BeforePost(); }, [this] { AfterPost(); },
      ExternalData_ != nullptr ? nullptr : GetTimestampConnection());
  if (llave == -1) return -1;
  ID_ = llave;
  AfterSave();
  return llave;
}

// Only an embedding catalog of the same class name is refreshed; it is moved to the saved record
// only when the class has a listing key field.
void TFrmItem::AfterSave() {
  auto* catalogo = qobject_cast<TFrmCatalog*>(EmbeddedForm());
  if (catalogo == nullptr || catalogo->ItemClass() == nullptr ||
      catalogo->ItemClass()->ClassName() != clase_.ClassName())
    return;
  catalogo->Refresh();
  if (!clase_.GetListingKeyField().empty()) catalogo->Localizar(ID_);
}

// The word is "editando" in edit mode, the class's new-word in add mode and "Mostrando" otherwise;
// the record's name follows a colon only when the dataset is open and has the name field.
void TFrmItem::UpdateCaption() {
  const std::string palabra = Mode_ == mdEditando    ? "editando"
                              : Mode_ == mdAgregando ? clase_.GetNewWord()
                                                     : "Mostrando";
  std::string titulo = Capitaliza(palabra, true, false) + " " + clase_.GetSingularName();
  if (TField* f = Data()->Active() ? Data()->FindField(clase_.GetNameField()) : nullptr)
    titulo += ": " + (f->IsNull() ? std::string() : f->AsString());
  setWindowTitle(QString::fromStdString(titulo));
}

// Any std::exception while reading gives an empty name instead of propagating.
std::string TFrmItem::GetDisplayName() const {
  try {
    TField* f = Data()->FindField(clase_.GetNameField());
    return f == nullptr || f->IsNull() ? "" : f->AsString();
  } catch (const std::exception&) {
    return "";
  }
}

// The similar-names prompt is passed in so Validar can ask before a duplicate-looking name is
// accepted.
bool TFrmItem::Validate(TStringList& causas) {
  return clase_.Validar(*Data(), GetConnection(), Mode_, ID_, causas,
                        &TfrmNombresParecidos::AskAboutSimilarNames);
}

void TFrmItem::showEvent(QShowEvent* e) {
  TFrmOKCancel::showEvent(e);
  // The starting page is chosen again on every show.
  PageControl_->setCurrentIndex(GetInitialPage());
}

namespace {

std::string UsuarioSinPermiso(const std::string& accion, const std::string& objeto) {
  return "El usuario " + NombreUsuarioActual() + " no tiene permiso para " + accion + " " + objeto +
         ".";
}

// Returns true when the operation is refused; a refusal with no causes shows no message.
bool Rechazado(bool permitido, const TStringList& causas, const std::string& encabezado) {
  if (permitido) return false;
  if (!causas.empty()) {
    std::string texto;
    UneLineas(causas, texto);
    MensajeError(encabezado + "\r\n\r\n" + texto);
  }
  return true;
}

// Yields " (name)" or an empty string, for appending to log texts.
std::string ConNombre(const TFrmItem& v) {
  const std::string n = v.GetDisplayName();
  return n.empty() ? "" : " (" + n + ")";
}

}  // namespace

// For in-memory tables the entry joins the table's queue at once; otherwise it is written on the
// window's connection, then anything still queued in the window follows.
void TFrmItem::Registrar(const std::string& accion, int llave) {
  if (ExternalData_ != nullptr) {
    QueueLog(accion);
    EntregarBitacora();
    return;
  }
  clase_.LogActivity(accion, "", llave, clase_.GetTableName(), GetConnection());
  FlushPendingLog();
}

// Returns the new key, or -1 for no permission, a refusal, a cancelled dialog or a failed save;
// the unique_ptr deletes the window on every return path.
int TFrmItem::AddRecord(const TItemClass& clase, TMemTable* externos, const TInicioItem& inicio) {
  if (!clase.HasPermission(opAgregar)) {
    MensajeError(UsuarioSinPermiso(
        "crear",
        clase.GetIndefiniteArticle() + " " + clase.GetNewWord() + " " + clase.GetSingularName()));
    return -1;
  }
  TStringList causas;
  if (Rechazado(clase.CanAddRecord(causas), causas, clase.GetAddRejectHeader())) return -1;
  std::unique_ptr<TFrmItem> v(clase.CrearVentana());
  v->SetExternalData(externos);
  v->PrepareNew(inicio);
  if (v->exec() != mrOk) {
    v->CancelChanges();
    return -1;
  }
  const int llave = v->SaveRecord();
  // Actions queued for a record that was not saved describe nothing.
  if (llave == -1) v->PendingLog_.clear();
  if (llave != -1)
    v->Registrar("Nuevo " + clase.ClassName() + " ID: " + std::to_string(llave) + ConNombre(*v),
                 llave);
  return llave;
}

// llave is in/out: after OK it is overwritten with the window's ID before saving, so it changes
// even when the save then fails.
bool TFrmItem::EditRecord(const TItemClass& clase, int& llave, TMemTable* externos,
                          const TInicioItem& inicio) {
  if (!clase.HasPermission(opEditar)) {
    MensajeError(UsuarioSinPermiso("editar", clase.DefiniteName()));
    return false;
  }
  TStringList causas;
  if (Rechazado(clase.CanEditRecord(llave, causas), causas, clase.GetEditRejectHeader()))
    return false;
  std::unique_ptr<TFrmItem> v(clase.CrearVentana());
  v->SetExternalData(externos);
  {
    // The wait cursor covers only the loading; Edit comes after LoadRecord so inicio and
    // AfterLoadRecord see the dataset in edit state and their field writes are kept.
    TEspera espera;
    if (!v->LoadRecord(llave, mdEditando)) return false;
    v->Data()->Edit();
    if (inicio) inicio(v.get());
    v->AfterLoadRecord();
  }
  if (v->exec() != mrOk) {
    v->CancelChanges();
    return false;
  }
  llave = v->ID();
  const bool guardado = v->SaveRecord() != -1;
  if (!guardado) v->PendingLog_.clear();
  if (guardado)
    v->Registrar("Editar " + clase.ClassName() + " ID = " + std::to_string(llave) + ConNombre(*v),
                 llave);
  return guardado;
}

// Shows the record read-only; inicio is called once during loading and again after the buttons are
// set, before the window is made read-only.
void TFrmItem::ShowRecord(const TItemClass& clase, int llave, TMemTable* externos,
                          const TInicioItem& inicio) {
  if (!clase.HasPermission(opMostrar)) {
    MensajeError(UsuarioSinPermiso("mostrar", clase.DefiniteName()));
    return;
  }
  TStringList causas;
  if (Rechazado(clase.CanShowRecord(llave, causas), causas, clase.GetEditRejectHeader())) return;
  std::unique_ptr<TFrmItem> v(clase.CrearVentana());
  v->SetExternalData(externos);
  {
    TEspera espera;
    if (!v->LoadRecord(llave, mdMostrando)) return;
    if (inicio) inicio(v.get());
    v->AfterLoadForShow();
  }
  v->actOK()->setVisible(false);
  v->actCancel()->setText("&Cerrar");
  if (inicio) inicio(v.get());
  PonerSoloLectura(v.get(), true);
  // The read-only pass also disables the cancel action and button, so both are enabled again to
  // let the user close the window.
  v->actCancel()->setEnabled(true);
  v->btnCancelar()->setEnabled(true);
  v->exec();
}
