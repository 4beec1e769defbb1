#pragma once
// The window that offers the pending updates of the registered programs; "Aceptar" installs
// them all and reports the errors at the end.
#include <QDialog>
#include <string>

#include "update/NvoActualizaciones.h"

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

class TFrmActualizaciones : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmActualizaciones(TServicioActualizaciones servicio, QWidget* parent = nullptr);

  // Registers a program and adds its pending files to the list.
  void AgregarPrograma(const std::string& programa, int version,
                       const TAntesDeInstalar& antesDeInstalar = {});
  // Shows the window modally when something is pending; otherwise, when asked to, says so.
  // True when the window was shown.
  bool MostrarActualizaciones(bool reportarSinActualizaciones);

  const TArchivosActualizacion& Pendientes() const { return pendientes_; }

  void btnAceptarClick();
  void btnCancelarClick();

  QLabel* Label1;
  QLabel* Label2;
  QTableView* cxgActualizaciones;
  QStandardItemModel* memActualizaciones;
  QPushButton* btnAceptar;
  QPushButton* btnCancelar;

 private:
  TServicioActualizaciones servicio_;
  TArchivosActualizacion pendientes_;
  TValoresTokens tokens_;
  TProgramasVersiones programas_;
};

// The check when the program closes: this program and the maker's common files, nothing shown
// when nothing is pending or no service address is set; never in an installed program.
void RevisarActualizacionesAlCerrar();
