#pragma once
// The broadcaster as a record kind: its description for the catalog and the command line. Its
// editor (app/EstacionFrm.h) registers itself with the windows.
#include "forms/NvoRegistro.h"

// A folder as stored: with the separator at its end; an empty one stays empty.
std::string CarpetaConSeparador(const std::string& carpeta);

class TClaseEstacion : public TItemClass {
 public:
  std::string ClassName() const override { return "TfrmEstacion"; }
  std::string GetSingularName() const override { return "Estación"; }
  std::string GetPluralName() const override { return "Estaciones"; }
  std::string GetTableName() const override { return "Estaciones"; }
  void GetColumns(TColumnDefinitionArray& columnas) const override;
  bool UsesActivityLog() const override { return false; }
  bool ChecksSimilarNames() const override { return false; }
  int GetNameMaxLength() const override { return 50; }  // VARCHAR(50)
  // "." and ".." (also with blanks around): the name is also its proofs' folder.
  std::string MotivoNombreRechazado(const std::string& nombre) const override;
  // Both folders end in the separator.
  void BeforePost(TDataSet& datos) const override;
};
const TClaseEstacion& ClaseEstacion();
