#pragma once
// The broadcaster as a record kind: its description for the catalog and the command line,
// and its editor (name, studio computer, the two folders, observations).
#include <QLineEdit>
#include <QToolButton>

#include "forms/ItemFrm.h"

// A folder as stored: with the separator at its end; an empty one stays empty.
std::string CarpetaConSeparador(const std::string& carpeta);

class TClaseEstacion : public TItemClass {
 public:
  std::string ClassName() const override { return "TfrmEstacion"; }
  TFrmItem* CrearVentana() const override;
  std::string GetSingularName() const override { return "Estación"; }
  std::string GetPluralName() const override { return "Estaciones"; }
  std::string GetTableName() const override { return "Estaciones"; }
  void GetColumns(TColumnDefinitionArray& columnas) const override;
  bool UsesActivityLog() const override { return false; }
  bool ChecksSimilarNames() const override { return false; }
  int GetNameMaxLength() const override { return 50; }  // VARCHAR(50)
  // Both folders end in the separator.
  void BeforePost(TDataSet& datos) const override;
};
const TClaseEstacion& ClaseEstacion();

class TfrmEstacion : public TFrmItem {
  Q_OBJECT
 public:
  explicit TfrmEstacion(QWidget* owner = nullptr);

  QLineEdit* cxDBTextEdit1;  // Nombre
  QLineEdit* cxDBTextEdit2;  // CabinaIP
  QLineEdit* edRutaAuralog;
  QLineEdit* edRutaFidentes;
  QToolButton* btnRutaAuralog;
  QToolButton* btnRutaFidentes;

  void btnRutaAuralogClick();
  void btnRutaFidentesClick();
};
