#pragma once
// The dataset viewer of the debug tools: every data set of a window (and of the frames and
// panels inside it, named frame + "." + data set), its rows, SQL, connection and filter.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "forms/BaseFrm.h"
#include "forms/QryBrowserFrm.h"

// The data sets of a component: a framework window's own offer first, then every data set it
// holds as prefix + its name, then those inside its widgets; a named widget that holds data
// sets itself (a frame) puts its name + "." in front of theirs.
void ListarDataSets(QObject* componente, const std::string& prefijo, TListaDataSets& lista);

class TFrmViewDataset : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmViewDataset(QWidget* owner = nullptr);

  void SetInspectedForm(QWidget* control);
  QWidget* InspectedControl() const { return InspectedControl_; }
  void AddDatasetsOf(QObject* componente, const std::string& prefijo);
  void ShowDataset(TDataSet* ds);
  TDataSet* Shown() const { return shown_; }
  // A modeless viewer frees itself when closed.
  void SetModeless(bool valor);
  bool Modeless() const { return Modeless_; }

  QComboBox* cboDebug;
  QLabel* lblConnection;
  QLabel* lblServer;
  QLabel* lblBD;
  TGridDebug* cxgDebug;
  QTableView* dbtvDebug;
  QPlainTextEdit* memSQL;
  QCheckBox* chkReadOnly;
  QCheckBox* chkActive;
  QCheckBox* chkFiltered;
  QLineEdit* edFilter;
  QPushButton* cxButton1;
  QPushButton* btnCancelar;

  void chkActiveClick();
  void chkFilteredClick();
  void edFilterChange();
  void chkReadOnlyClick();
  void ApplyBestFit();
  void ColumnAutoWidth();
  void TipoDeDatoDeColumna();
  void AbrirEnQueryBrowser();
  void GuardarEnArchivo();
  void CopiarAPortapapeles();
  void NuevaVentana();
  int SelectedColumn() const { return SelectedColumn_; }

 private:
  void Llenar(const TListaDataSets& lista);
  void MostrarEstado();

  QPointer<QWidget> InspectedControl_;
  QPointer<TDataSet> shown_;
  bool Modeless_ = false;
  bool SavedFiltered_ = false;
  int SelectedColumn_ = -1;
};
