/*
 * Builds and shows a prompt listing existing names similar to one about to be added.
 * SqlNombresParecidos writes the query; the dialog keeps the table, field, condition and searched
 * name, rerunning the query whenever any of them changes, and rebuilds its texts when the name,
 * gender or plural changes. AskAboutSimilarNames sets all of these, skips the dialog when nothing
 * similar turns up, and otherwise reports the user's answer.
 */
#include "forms/NombresParecidosFrm.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include "common/NvoDialogos.h"
#include "common/NvoTexto.h"

// Returns an empty string when field, table or name is empty, which RunQuery takes as no query. A
// row matches when its name contains nombre anywhere (LIKE with % on both sides) or has the same
// SOUNDEX code; only the two literals go through LiteralTexto, while field, table and condition
// are inserted as given.
std::string SqlNombresParecidos(const std::string& campo, const std::string& tabla,
                                const std::string& nombre, const std::string& condicion,
                                const TZConnection* conexion) {
  if (campo.empty() || tabla.empty() || nombre.empty()) return "";
  std::vector<std::string> lineas = {
      "SELECT " + campo + " as Nombre", "FROM " + tabla,
      "WHERE (" + campo + " LIKE " + LiteralTexto(conexion, "%" + nombre + "%"),
      "      OR SOUNDEX(" + LiteralTexto(conexion, nombre) + ") = SOUNDEX(" + campo + "))"};
  if (!condicion.empty()) lineas.push_back("      AND " + condicion);
  lineas.push_back("ORDER BY " + campo);
  return JoinLines(lineas, "\r\n");
}

TfrmNombresParecidos::TfrmNombresParecidos(QWidget* owner) : TFrmOKCancel(owner) {
  setFixedSize(574, 340);
  qryParecidos_ = NuevoQuery("qryParecidos", 1);
  auto* lay = new QVBoxLayout(pnlMain());
  lay->setContentsMargins(16, 12, 16, 12);
  lblMensaje_ = new QLabel(pnlMain());
  lblMensaje_->setObjectName("lblMensaje");
  lblMensaje_->setWordWrap(true);
  lay->addWidget(lblMensaje_);
  dbtvCatalog_ = new QTableView(pnlMain());
  dbtvCatalog_->setObjectName("dbtvCatalog");
  // The single grid column shows the Nombre alias produced by SqlNombresParecidos.
  modelo_ = new TDataSetModel(qryParecidos_, {TColumnaGrid("Nombre", "")}, this);
  dbtvCatalog_->setModel(modelo_);
  dbtvCatalog_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbtvCatalog_->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbtvCatalog_->horizontalHeader()->setStretchLastSection(true);
  dbtvCatalog_->verticalHeader()->hide();
  lay->addWidget(dbtvCatalog_, 1);
  // The buttons keep their own captions.
  actOK()->setText("&Si");
  actCancel()->setText("&No");
  SetCancelOnReject(true);
}

void TfrmNombresParecidos::RunQuery() {
  qryParecidos_->Close();
  qryParecidos_->SQL =
      SqlNombresParecidos(NameField_, TableName_, SearchName_, Condition_, GetConnection());
  // Until field, table and name are all set the SQL is empty and the query stays closed.
  if (!qryParecidos_->SQL.empty()) qryParecidos_->Open();
}

void TfrmNombresParecidos::UpdateTexts() {
  lblMensaje_->setText(QString::fromStdString(
      "Se encontraron " + std::string(Feminine_ ? "las" : "los") + " siguientes " + ItemPlural_ +
      " con nombres parecidos, ¿Aún así desea agregar " +
      std::string(Feminine_ ? "una nueva" : "uno nuevo") + "?"));
  modelo_->PonerTitulo(0, Capitaliza(ItemPlural_, true, false));
  setWindowTitle(QString::fromStdString("Posibles " + ItemPlural_ + " repetidas."));
}

void TfrmNombresParecidos::SetCondition(const std::string& v) {
  Condition_ = v;
  RunQuery();
}
void TfrmNombresParecidos::SetNameField(const std::string& v) {
  NameField_ = v;
  RunQuery();
}
void TfrmNombresParecidos::SetTableName(const std::string& v) {
  TableName_ = v;
  RunQuery();
}
void TfrmNombresParecidos::SetSearchName(const std::string& v) {
  SearchName_ = v;
  RunQuery();
  UpdateTexts();
}
void TfrmNombresParecidos::SetFeminine(bool v) {
  Feminine_ = v;
  UpdateTexts();
}
void TfrmNombresParecidos::SetItemPlural(const std::string& v) {
  ItemPlural_ = v;
  UpdateTexts();
}

// Because the search name is set last among the query inputs, the earlier setters produce empty
// SQL and only SetSearchName opens the query, on the connection set first.
bool TfrmNombresParecidos::AskAboutSimilarNames(const std::string& nombre, const std::string& tabla,
                                                const std::string& plural, const std::string& campo,
                                                bool femenino, const std::string& condicion,
                                                TZConnection* conexion) {
  TfrmNombresParecidos d;
  if (conexion != nullptr) d.SetConnection(conexion);
  d.SetCondition(condicion);
  d.SetNameField(campo);
  d.SetTableName(tabla);
  d.SetSearchName(nombre);
  d.SetFeminine(femenino);
  d.SetItemPlural(plural);
  // With no rows, or no query, the dialog is never shown and the result is false.
  if (!d.qryParecidos_->Active() || d.qryParecidos_->IsEmpty()) return false;
  // True when the user answers No or closes the dialog.
  return d.exec() != mrOk;
}
