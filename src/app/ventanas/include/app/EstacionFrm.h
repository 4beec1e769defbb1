#pragma once
// The broadcaster's editor: name, studio computer, the two folders, observations.
#include <QLineEdit>
#include <QToolButton>

#include "app/ClaseEstacion.h"
#include "forms/ItemFrm.h"

// Makes the catalog open this editor for ClaseEstacion() records; start-up calls it once.
void RegistrarVentanaEstacion();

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
