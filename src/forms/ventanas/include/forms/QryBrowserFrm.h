#pragma once
// The query browser of the debug tools: SQL typed by the developer, run on one of the listed
// connections (the shared one first); rows into the grid, other statements' affected rows.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <string>

#include "db/NvoDBUtils.h"
#include "forms/NvoDataSetModel.h"

// SELECT and SHOW (first 6 or 4 characters of the trimmed text, any case) return rows.
bool DevuelveFilas(const std::string& sql);
// The toolkit's name of a field type ("String", "Integer", "Float", ...).
std::string NombreTipoCampo(TFieldType tipo);

// A grid model over every field of a data set that edits cells while writable.
class TModeloDebug : public TDataSetModel {
  Q_OBJECT
 public:
  TModeloDebug(TDataSet* ds, QObject* parent);
  void SetSoloLectura(bool valor) { soloLectura_ = valor; }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

 private:
  bool soloLectura_ = true;
};

// The grid and its navigator over a data set; read-only, whole-row selection and no
// navigator until SetSoloLectura(false).
class TGridDebug : public QWidget {
  Q_OBJECT
 public:
  explicit TGridDebug(const char* nombreVista, QWidget* parent);
  // Columns again, one per field of the data set (none: empty grid).
  void Mostrar(TDataSet* ds);
  TDataSet* DataSet() const { return ds_; }
  void SetSoloLectura(bool valor);
  bool SoloLectura() const { return soloLectura_; }
  QTableView* Vista() const { return vista_; }
  QToolBar* Navegador() const { return navegador_; }
  // The field shown in a grid column, or nullptr.
  TField* CampoDeColumna(int columna) const;

 private:
  void Navegar(const QString& que);
  void SincronizarActual();

  QPointer<TDataSet> ds_;
  TModeloDebug* modelo_ = nullptr;
  QTableView* vista_;
  QToolBar* navegador_;
  bool soloLectura_ = true;
};

class TFrmQryBrowser : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmQryBrowser(QWidget* owner = nullptr);

  // Lists the connection unless it is listed already.
  void AddConnection(TZConnection* conexion);
  TZConnection* Conexion() const;
  TNVOZQuery* ZQuery() const { return ZQuery_; }

  QComboBox* cboConnection;
  QLabel* lblServer;
  QLabel* lblBD;
  QPlainTextEdit* memQry;
  QPushButton* btnEjecutar;
  TGridDebug* cxGrid1;
  QTableView* cxdbtv;
  QCheckBox* chkReadOnly;
  QLabel* lblRegistrosAfectados;
  QPushButton* btnCancelar;

  void btnEjecutarClick();
  void cboConnectionCloseUp();
  void cxdbtvColumnHeaderClick(int columna);
  void Guardad1Click();
  void Cargar1Click();
  void Copiaraportapapeles1Click();

 protected:
  bool eventFilter(QObject* objeto, QEvent* e) override;

 private:
  TNVOZQuery* ZQuery_;
};
