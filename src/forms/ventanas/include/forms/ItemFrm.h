#pragma once
// The window of one record: adds, edits or shows it; Aceptar validates, and the record is
// saved in a transaction after the window has closed. A record kind derives from it, places
// its edit controls on the first tab and binds them to the row's columns; its TItemClass
// describes the table. The record operations create, run and free the window themselves.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <functional>

#include "forms/NvoRegistro.h"
#include "forms/OkCancelFrm.h"

class TFrmItem;
class TMemTable;
using TInicioItem = std::function<void(TFrmItem*)>;

// Activity-log actions of records saved into external data. They stay with that data (not
// with the window, which is freed when the record operation ends) until whoever stores the
// data writes them, each once, with EscribirBitacoraPendiente.
struct TAccionPendiente {
  std::string accion;
  int llave;
};
std::vector<TAccionPendiente> BitacoraPendiente(TDataSet* datos);
void EscribirBitacoraPendiente(TDataSet* datos, const TItemClass& clase);

class TFrmItem : public TFrmOKCancel {
  Q_OBJECT
 public:
  TFrmItem(const TItemClass& clase, QWidget* owner = nullptr);

  const TItemClass& Clase() const { return clase_; }
  int Mode() const { return Mode_; }
  int ID() const { return ID_; }
  // The row being worked on: in the external data when there is some, else in qryItem.
  TDataSet* Data() const;
  TMemTable* ExternalData() const { return ExternalData_; }
  // Rows of this in-memory table are edited instead of the database's. A table without fields
  // takes the table's columns, plus NewID beside ID.
  void SetExternalData(TMemTable* datos);
  bool HasExternalData() const { return ExternalData_ != nullptr; }
  // Key of a new row of the external data (one not already used there).
  int NextExternalID() const { return NextExternalID_; }
  void SetNextExternalID(int id) { NextExternalID_ = id; }
  // Activity-log actions waiting to be written.
  void QueueLog(const std::string& accion);
  void FlushPendingLog();
  const std::vector<TAccionPendiente>& PendingLog() const { return PendingLog_; }
  // Where the save time is stamped: the window's own connection.
  virtual TZConnection* GetTimestampConnection() const { return GetConnection(); }
  TNVOZQuery* qryItem() const { return qryItem_; }

  QTabWidget* PageControl() const { return PageControl_; }
  QWidget* tsDatosGenerales() const { return tsDatosGenerales_; }
  QPlainTextEdit* memExtra() const { return memExtra_; }

  void PrepareNew(const TInicioItem& inicio);
  // False, after telling the user, when the external data has no row with that key.
  bool LoadRecord(int id, int modo);
  void CancelChanges();
  int SaveRecord();
  void UpdateCaption();
  std::string GetDisplayName() const;
  virtual int GetInitialPage() const { return 0; }

  // Record operations the catalog calls.
  // External data may be none: the record is then the database's.
  static int AddRecord(const TItemClass& clase, TMemTable* externos = nullptr,
                       const TInicioItem& inicio = {});
  static bool EditRecord(const TItemClass& clase, int& llave, TMemTable* externos = nullptr,
                         const TInicioItem& inicio = {});
  static void ShowRecord(const TItemClass& clase, int llave, TMemTable* externos = nullptr,
                         const TInicioItem& inicio = {});

 protected:
  // A line edit or memo that shows and writes a column of the row; an empty box is NULL.
  void Enlazar(QLineEdit* caja, const std::string& campo);
  void Enlazar(QPlainTextEdit* memo, const std::string& campo);

  std::string GetRejectHeader() const override { return clase_.GetRejectHeader(); }
  bool Validate(TStringList& causas) override;
  virtual void AfterNewRecord() {}
  virtual void AfterLoadForShow() { AfterLoadRecord(); }
  virtual void AfterLoadRecord() {}
  // Inside the saving transaction, before the post: the record kind's own step by default.
  virtual void BeforePost() { clase_.BeforePost(*Data()); }
  virtual void AfterPost() {}
  virtual void AfterSave();
  void showEvent(QShowEvent* e) override;

 private:
  struct TEnlace {
    QWidget* control;
    std::string campo;
  };
  void MostrarCampos();
  void Escribir(const std::string& campo, const QString& texto);
  // The window's pending actions go with its external data when it is freed.
  void EntregarBitacora();
  // A saved record's action: logged at once, or queued with the external data.
  void Registrar(const std::string& accion, int llave);

  const TItemClass& clase_;
  int Mode_ = mdNinguno;
  int ID_ = -1;
  TNVOZQuery* qryItem_;
  TMemTable* ExternalData_ = nullptr;
  int NextExternalID_ = -1;
  std::vector<TAccionPendiente> PendingLog_;
  QTabWidget* PageControl_;
  QWidget* tsDatosGenerales_;
  QPlainTextEdit* memExtra_;
  std::vector<TEnlace> enlaces_;
  bool mostrando_ = false;  // controls being filled from the row
};
