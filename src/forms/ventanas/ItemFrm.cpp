#include "forms/ItemFrm.h"

#include <QVBoxLayout>
#include <memory>

#include "common/NvoDialogos.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "forms/CatalogFrm.h"
#include "forms/NombresParecidosFrm.h"
#include "forms/NvoControles.h"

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
  Enlazar(memExtra_, "Extra");
}

void TFrmItem::Enlazar(QLineEdit* caja, const std::string& campo) {
  enlaces_.push_back({caja, campo});
  connect(caja, &QLineEdit::textChanged, this,
          [this, campo](const QString& t) { Escribir(campo, t); });
}

void TFrmItem::Enlazar(QPlainTextEdit* memo, const std::string& campo) {
  enlaces_.push_back({memo, campo});
  connect(memo, &QPlainTextEdit::textChanged, this,
          [this, memo, campo] { Escribir(campo, memo->toPlainText()); });
}

void TFrmItem::Escribir(const std::string& campo, const QString& texto) {
  if (mostrando_) return;
  const TDataSetState s = qryItem_->State();
  if (s != TDataSetState::dsEdit && s != TDataSetState::dsInsert) return;
  TField& f = qryItem_->FieldByName(campo);
  if (texto.isEmpty())
    f.Clear();
  else
    f.SetString(texto.toStdString());
  if (SameText(campo, clase_.GetNameField())) UpdateCaption();
}

void TFrmItem::MostrarCampos() {
  mostrando_ = true;
  for (const TEnlace& e : enlaces_) {
    TField& f = qryItem_->FieldByName(e.campo);
    const QString t = f.IsNull() ? QString() : QString::fromStdString(f.AsString());
    if (auto* caja = qobject_cast<QLineEdit*>(e.control)) caja->setText(t);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(e.control)) memo->setPlainText(t);
  }
  mostrando_ = false;
}

void TFrmItem::PrepareNew(const TInicioItem& inicio) {
  Mode_ = mdAgregando;
  setWindowTitle(QString::fromStdString(
      Capitaliza(clase_.GetNewWord() + " " + clase_.GetSingularName(), true, false)));
  qryItem_->Close();
  qryItem_->SQL = clase_.SqlSinRenglones();
  qryItem_->Open();
  qryItem_->Append();
  // A table whose Borrado has no default would hide the new row from the catalog.
  if (TField* b = qryItem_->FindField("Borrado"); b != nullptr && b->IsNull()) b->SetInteger(0);
  if (inicio) inicio(this);
  ID_ = -1;
  AfterNewRecord();
  MostrarCampos();
}

void TFrmItem::LoadRecord(int id, int modo) {
  ID_ = id;
  Mode_ = modo;
  qryItem_->Close();
  qryItem_->SQL = clase_.SqlDelRegistro(id);
  qryItem_->Open();
  MostrarCampos();
  UpdateCaption();
}

void TFrmItem::CancelChanges() {
  if (qryItem_->State() == TDataSetState::dsEdit || qryItem_->State() == TDataSetState::dsInsert)
    qryItem_->Cancel();
}

int TFrmItem::SaveRecord() {
  const int llave = clase_.Guardar(
      *qryItem_, GetConnection(), [this] { BeforePost(); }, [this] { AfterPost(); });
  if (llave == -1) return -1;
  ID_ = llave;
  AfterSave();
  return llave;
}

void TFrmItem::AfterSave() {
  auto* catalogo = qobject_cast<TFrmCatalog*>(EmbeddedForm());
  if (catalogo == nullptr || catalogo->ItemClass() == nullptr ||
      catalogo->ItemClass()->ClassName() != clase_.ClassName())
    return;
  catalogo->Refresh();
  if (!clase_.GetListingKeyField().empty()) catalogo->Localizar(ID_);
}

void TFrmItem::UpdateCaption() {
  const std::string palabra = Mode_ == mdEditando    ? "editando"
                              : Mode_ == mdAgregando ? clase_.GetNewWord()
                                                     : "Mostrando";
  std::string titulo = Capitaliza(palabra, true, false) + " " + clase_.GetSingularName();
  if (TField* f = qryItem_->Active() ? qryItem_->FindField(clase_.GetNameField()) : nullptr)
    titulo += ": " + (f->IsNull() ? std::string() : f->AsString());
  setWindowTitle(QString::fromStdString(titulo));
}

std::string TFrmItem::GetDisplayName() const {
  try {
    TField* f = qryItem_->FindField(clase_.GetNameField());
    return f == nullptr || f->IsNull() ? "" : f->AsString();
  } catch (const std::exception&) {
    return "";
  }
}

bool TFrmItem::Validate(TStringList& causas) {
  return clase_.Validar(*qryItem_, GetConnection(), Mode_, ID_, causas,
                        &TfrmNombresParecidos::AskAboutSimilarNames);
}

void TFrmItem::showEvent(QShowEvent* e) {
  TFrmOKCancel::showEvent(e);
  PageControl_->setCurrentIndex(GetInitialPage());
}

namespace {

std::string UsuarioSinPermiso(const std::string& accion, const std::string& objeto) {
  return "El usuario " + NombreUsuarioActual() + " no tiene permiso para " + accion + " " + objeto +
         ".";
}

bool Rechazado(bool permitido, const TStringList& causas, const std::string& encabezado) {
  if (permitido) return false;
  if (!causas.empty()) {
    std::string texto;
    UneLineas(causas, texto);
    MensajeError(encabezado + "\r\n\r\n" + texto);
  }
  return true;
}

std::string ConNombre(const TFrmItem& v) {
  const std::string n = v.GetDisplayName();
  return n.empty() ? "" : " (" + n + ")";
}

}  // namespace

int TFrmItem::AddRecord(const TItemClass& clase, const TInicioItem& inicio) {
  if (!clase.HasPermission(opAgregar)) {
    MensajeError(UsuarioSinPermiso(
        "crear",
        clase.GetIndefiniteArticle() + " " + clase.GetNewWord() + " " + clase.GetSingularName()));
    return -1;
  }
  TStringList causas;
  if (Rechazado(clase.CanAddRecord(causas), causas, clase.GetAddRejectHeader())) return -1;
  std::unique_ptr<TFrmItem> v(clase.CrearVentana());
  v->PrepareNew(inicio);
  if (v->exec() != mrOk) {
    v->CancelChanges();
    return -1;
  }
  const int llave = v->SaveRecord();
  if (llave != -1)
    clase.LogActivity(
        "Nuevo " + clase.ClassName() + " ID: " + std::to_string(llave) + ConNombre(*v), "", llave,
        clase.GetTableName(), v->GetConnection());
  return llave;
}

bool TFrmItem::EditRecord(const TItemClass& clase, int& llave, const TInicioItem& inicio) {
  if (!clase.HasPermission(opEditar)) {
    MensajeError(UsuarioSinPermiso("editar", clase.DefiniteName()));
    return false;
  }
  TStringList causas;
  if (Rechazado(clase.CanEditRecord(llave, causas), causas, clase.GetEditRejectHeader()))
    return false;
  std::unique_ptr<TFrmItem> v(clase.CrearVentana());
  {
    TEspera espera;
    v->LoadRecord(llave, mdEditando);
    v->qryItem_->Edit();
    if (inicio) inicio(v.get());
    v->AfterLoadRecord();
  }
  if (v->exec() != mrOk) {
    v->CancelChanges();
    return false;
  }
  llave = v->ID();
  const bool guardado = v->SaveRecord() != -1;
  if (guardado)
    clase.LogActivity(
        "Editar " + clase.ClassName() + " ID = " + std::to_string(llave) + ConNombre(*v), "", llave,
        clase.GetTableName(), v->GetConnection());
  return guardado;
}

void TFrmItem::ShowRecord(const TItemClass& clase, int llave, const TInicioItem& inicio) {
  if (!clase.HasPermission(opMostrar)) {
    MensajeError(UsuarioSinPermiso("mostrar", clase.DefiniteName()));
    return;
  }
  TStringList causas;
  if (Rechazado(clase.CanShowRecord(llave, causas), causas, clase.GetEditRejectHeader())) return;
  std::unique_ptr<TFrmItem> v(clase.CrearVentana());
  {
    TEspera espera;
    v->LoadRecord(llave, mdMostrando);
    if (inicio) inicio(v.get());
    v->AfterLoadForShow();
  }
  v->actOK()->setVisible(false);
  v->actCancel()->setText("&Cerrar");
  if (inicio) inicio(v.get());
  PonerSoloLectura(v.get(), true);
  v->actCancel()->setEnabled(true);
  v->btnCancelar()->setEnabled(true);
  v->exec();
}
