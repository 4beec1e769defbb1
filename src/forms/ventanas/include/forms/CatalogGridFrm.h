#pragma once
// The catalog with its listing in a grid: columns from the record kind's definitions, the
// key column only in debug mode, "_HINT" companion columns as cell hints, stored layouts,
// Enter and double click to edit, F5, a printout and an Excel export of the listing.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTableView>

#include "forms/CatalogFrm.h"
#include "forms/NvoDataSetModel.h"
#include "forms/NvoOrdenGrupos.h"

// The text printed at the left of the listing's footer (setting [CONFIG] PieListado).
std::string PieDeListado();

class TFrmCatalogGrid : public TFrmCatalog {
  Q_OBJECT
 public:
  explicit TFrmCatalogGrid(QWidget* owner = nullptr);

  QTableView* dbtvCatalog() const { return dbtvCatalog_; }
  QTabWidget* cxgCatalog() const { return cxgCatalog_; }
  QCheckBox* chkFiltro() const { return chkFiltro_; }
  QAction* actImprimir() const { return actImprimir_; }
  QAction* actExportToExcel() const { return actExportToExcel_; }
  TDataSetModel* Modelo() const { return modelo_; }
  // The rows as the grid shows them: sorted, grouped, with the group rows.
  TOrdenYGrupos* Vista() const { return vista_; }
  const TOpcionesComportamiento& OpcionesComportamiento() const { return comportamiento_; }
  const TOpcionesPersonalizacion& OpcionesPersonalizacion() const { return personalizacion_; }
  const TOpcionesDatos& OpcionesDatos() const { return datos_; }
  const TOpcionesSeleccion& OpcionesSeleccion() const { return seleccion_; }

  void SetCatalogOption(bool opcion) override;
  std::string GetFilterExpression() const;
  std::string GetFilterCaption() const;
  void ResetGridLayouts(QWidget* control) override;
  // The printout's title and footers.
  virtual void PreparePrint(std::string& titulo, std::string& pieIzquierdo,
                            std::string& pieCentro) const;

  void actImprimirExecute();
  void actExportToExcelExecute();
  void Ajustarcolumnas1Click();
  void Restaurarcolumnas1Click();
  void dbtvCatalogCellDblClick(const QModelIndex& celda);
  // The column becomes the incremental-search column and its header is marked.
  void dbtvCatalogColumnHeaderClick(int columna);
  int ColumnaBusqueda() const { return vista_->ColumnaBusqueda(); }
  // Folds or unfolds the group of that grid row (a click on a group row does it).
  void AlternarGrupo(int fila);
  // One typed key of the incremental search: the first record from the current one whose text
  // in the search column starts with what was typed (keys typed in quick succession add up).
  void BuscarAlTeclear(const QString& tecla);

 protected:
  void BeforeDelete() override;
  void AfterDelete() override;
  void ConfigureCatalog() override;
  void ListadoActualizado() override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* objeto, QEvent* e) override;

 private:
  void CrearColumnas();
  void MostrarLlaveDebug();
  void LlenarAncho();
  void AplicarOpciones();
  // Sorting by a header click: by that column alone, its order turned when it already led.
  void OrdenarPorEncabezado(int columna);
  void MostrarIndicadorDeOrden();
  // Group rows span the row from the first column shown.
  void AjustarFilasDeGrupo();
  // Makes the record of that grid row the current one.
  void IrAFila(int fila);

  QTabWidget* cxgCatalog_;
  QTableView* dbtvCatalog_;
  TDataSetModel* modelo_ = nullptr;
  TOrdenYGrupos* vista_;
  TOpcionesComportamiento comportamiento_;
  TOpcionesPersonalizacion personalizacion_;
  TOpcionesDatos datos_;
  TOpcionesSeleccion seleccion_;
  QString buscado_;
  QElapsedTimer relojBusqueda_;
  QCheckBox* chkFiltro_;
  QAction* actImprimir_;
  QAction* actExportToExcel_;
  int filaSuperior_ = 0;
  bool siguiendo_ = false;  // the view is being moved to the current record
};
