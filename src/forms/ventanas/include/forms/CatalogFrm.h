#pragma once
// The list window of one table: a search line, the listing, and Nuevo, Editar, Borrar,
// Cerrar (Mostrar in the pop-up menu). Everything that depends on the table comes from the
// record kind (TItemClass); the record operations are the item window's.
#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <functional>

#include "forms/BtnPanelBaseFrm.h"
#include "forms/ItemFrm.h"

class TFrmCatalog : public TFrmBtnPanelBase {
  Q_OBJECT
 public:
  explicit TFrmCatalog(QWidget* owner = nullptr);

  // Builds and opens the listing (the second step of creation: it calls overridden hooks).
  void CreateCatalog(const TItemClass* clase, const std::string& filtro, bool mostrarBuscar,
                     TZConnection* conexion);
  // Creates a catalog of class T, shows it modally, frees it; the modal result.
  template <class T>
  static int ShowCatalog(QWidget* owner, const TItemClass* clase, const std::string& filtro,
                         const TInicioItem& alIniciarNuevo = {}) {
    T v(owner);
    v.CreateCatalog(clase, filtro, true, nullptr);
    v.OnNewItemInit = alIniciarNuevo;
    return v.exec();
  }

  const TItemClass* ItemClass() const { return ItemClass_; }
  void SetItemClass(const TItemClass* clase) { ItemClass_ = clase; }
  int SelectedID() const { return SelectedID_; }
  TNVOZQuery* qryCatalog() const { return qryCatalog_; }
  // The data set the commands work on (qryCatalog unless a descendant detaches it).
  TDataSet* dsCatalog() const { return dsCatalog_; }
  void SetDsCatalog(TDataSet* datos) { dsCatalog_ = datos; }
  QLineEdit* edBuscarCatalogo() const { return edBuscarCatalogo_; }
  QFrame* pnlBuscar() const { return pnlBuscar_; }
  QAction* actNewItem() const { return actNewItem_; }
  QAction* actEditItem() const { return actEditItem_; }
  QAction* actDeleteItem() const { return actDeleteItem_; }
  QAction* actShowItem() const { return actShowItem_; }
  QAction* actBuscar() const { return actBuscar_; }
  QAction* actCerrar() const { return actCerrar_; }
  QMenu* mnuCatalog() const { return mnuCatalog_; }

  std::string GetViewStorageName(QTableView* vista) const override;
  virtual void SetCatalogOption(bool opcion) { CatalogOption_ = opcion; }
  virtual void NewItem();
  virtual void EditItem();
  virtual void ShowItem();
  virtual bool DeleteItem(TStringList& causas);
  void actDeleteItemExecute();

  int GetGender() const;
  std::string GetNoneSelectedText() const;
  std::string GetDefiniteArticle() const;
  std::string GetIndefiniteArticle() const;
  std::string GetSingularName() const;
  std::string GetPluralName() const;
  std::string GetCatalogCaption() const;
  std::string GetKeyField() const;
  std::string IndefiniteName() const { return GetIndefiniteArticle() + " " + GetSingularName(); }
  std::string DefiniteName() const { return GetDefiniteArticle() + " " + GetSingularName(); }
  virtual std::string GetTableAlias() const;
  virtual std::string GetListingSource() const;
  virtual std::string GetListingCondition() const;
  virtual std::string GetListingOrderBy() const;
  virtual std::string GetListingGroupBy() const;
  virtual TColumnDefinitionArray GetColumns() const;
  virtual bool CanEdit(std::string& /*mensaje*/) { return true; }
  virtual std::string GetSearchClause();
  virtual std::string GetExtraSearchClause() const { return ""; }
  int GetSelectedID() const;
  virtual void RefreshListing();
  void Refresh();
  // Makes the record with that key the current one.
  void Localizar(int id);
  void SetSearchVisible(bool visible) { pnlBuscar_->setVisible(visible); }
  bool SearchVisible() const { return !pnlBuscar_->isHidden(); }

  std::function<void()> OnCloseCatalog;
  std::function<void()> OnRefresh;
  std::function<bool(TFrmCatalog*, TStringList&)> OnCanCreate;
  TInicioItem OnNewItemInit;
  TInicioItem OnEditItemInit;

 protected:
  virtual void BeforeDelete() {}
  virtual void AfterDelete() { Refresh(); }
  virtual void InitCatalog() {}
  virtual void ConfigureCatalog();
  // After the listing was rebuilt, refreshed or moved: the view follows the current record.
  virtual void ListadoActualizado();
  void FormKeyUp(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // A button in the button panel's left group, following its action.
  QPushButton* BotonIzquierdo(QAction* accion, const char* nombre);

  const TItemClass* ItemClass_ = nullptr;
  std::string Filter_;
  int SelectedID_ = -1;
  bool RefreshOnShow_ = true;
  bool InCreate_ = false;
  bool CatalogOption_ = false;
  std::vector<std::string> SearchColumns_;

 private:
  // Runs an action's command with its button disabled, re-enabled in every case.
  void ConAccionDeshabilitada(QAction* accion, const std::function<void()>& comando);
  void ActualizarAcciones();
  // Tells the user that the command has no data set to work on.
  bool SinDataSet(const char* verbo) const;
  QFrame* pnlBuscar_;
  QLineEdit* edBuscarCatalogo_;
  QPushButton* cxbtnBuscarCatalogo_;
  QAction *actCerrar_, *actNewItem_, *actEditItem_, *actDeleteItem_, *actBuscar_, *actShowItem_;
  QMenu* mnuCatalog_;
  TNVOZQuery* qryCatalog_;
  TDataSet* dsCatalog_;
  int izquierdos_ = 0;
};
