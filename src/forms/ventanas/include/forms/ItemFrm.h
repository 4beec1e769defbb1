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
using TInicioItem = std::function<void(TFrmItem*)>;

class TFrmItem : public TFrmOKCancel {
  Q_OBJECT
 public:
  TFrmItem(const TItemClass& clase, QWidget* owner = nullptr);

  const TItemClass& Clase() const { return clase_; }
  int Mode() const { return Mode_; }
  int ID() const { return ID_; }
  // The row being worked on.
  TDataSet* Data() const { return qryItem_; }
  TNVOZQuery* qryItem() const { return qryItem_; }

  QTabWidget* PageControl() const { return PageControl_; }
  QWidget* tsDatosGenerales() const { return tsDatosGenerales_; }
  QPlainTextEdit* memExtra() const { return memExtra_; }

  void PrepareNew(const TInicioItem& inicio);
  void LoadRecord(int id, int modo);
  void CancelChanges();
  int SaveRecord();
  void UpdateCaption();
  std::string GetDisplayName() const;
  virtual int GetInitialPage() const { return 0; }

  // Record operations the catalog calls.
  static int AddRecord(const TItemClass& clase, const TInicioItem& inicio = {});
  static bool EditRecord(const TItemClass& clase, int& llave, const TInicioItem& inicio = {});
  static void ShowRecord(const TItemClass& clase, int llave, const TInicioItem& inicio = {});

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
  virtual void BeforePost() { clase_.BeforePost(*qryItem_); }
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

  const TItemClass& clase_;
  int Mode_ = mdNinguno;
  int ID_ = -1;
  TNVOZQuery* qryItem_;
  QTabWidget* PageControl_;
  QWidget* tsDatosGenerales_;
  QPlainTextEdit* memExtra_;
  std::vector<TEnlace> enlaces_;
  bool mostrando_ = false;  // controls being filled from the row
};
