#pragma once
// Before adding a record: lists the existing names that contain the new one or sound like it
// (the server's SOUNDEX) and asks whether to add it anyway.
#include <QLabel>
#include <QTableView>

#include "forms/NvoDataSetModel.h"
#include "forms/OkCancelFrm.h"

// The statement that finds the similar names; empty when the column, table or name is empty.
std::string SqlNombresParecidos(const std::string& campo, const std::string& tabla,
                                const std::string& nombre, const std::string& condicion,
                                const TZConnection* conexion);

class TfrmNombresParecidos : public TFrmOKCancel {
  Q_OBJECT
 public:
  explicit TfrmNombresParecidos(QWidget* owner = nullptr);

  // True when similar names exist and the user chose not to add the record.
  static bool AskAboutSimilarNames(const std::string& nombre, const std::string& tabla,
                                   const std::string& plural, const std::string& campo,
                                   bool femenino, const std::string& condicion,
                                   TZConnection* conexion);

  void SetCondition(const std::string& v);
  void SetNameField(const std::string& v);
  void SetTableName(const std::string& v);
  void SetSearchName(const std::string& v);
  void SetFeminine(bool v);
  void SetItemPlural(const std::string& v);

  TNVOZQuery* qryParecidos() const { return qryParecidos_; }
  QLabel* lblMensaje() const { return lblMensaje_; }
  QTableView* dbtvCatalog() const { return dbtvCatalog_; }

 private:
  void RunQuery();
  void UpdateTexts();

  std::string NameField_ = "Nombre", SearchName_, TableName_, ItemPlural_, Condition_;
  bool Feminine_ = false;
  TNVOZQuery* qryParecidos_;
  TDataSetModel* modelo_;
  QLabel* lblMensaje_;
  QTableView* dbtvCatalog_;
};
