#pragma once
// The proof window: broadcaster, dates and filters, the spot grid and the bottom panel.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "db/NvoDataSet.h"
#include "reports/FidentesListado.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QToolButton;
class TDataSetModel;
class TFiltroColumnas;
struct TPeticionGeneracion;

struct TCallbacksFidentes {
  std::function<void(int, std::string&)> OnGetRutaAuralog;
  std::function<void(int, std::string&)> OnGetCabinaIP;
  std::function<void(int, std::string&)> OnGetRutaGuardar;
  std::function<void(int, const std::string&)> OnSetRutaGuardar;
  std::function<void(QWidget*)> OnCerrar;
  std::function<void()> OnEstaciones;
};

class TfrmFidentes : public QWidget, public IDataSetObserver {
  Q_OBJECT
 public:
  TfrmFidentes(QWidget* owner, TDataSet* estaciones, int segundos, TCallbacksFidentes callbacks,
               TCuentaReportes cuenta);
  ~TfrmFidentes() override;

  int IdEstacion() const;              // -1 without a broadcaster
  std::string NombreEstacion() const;  // as shown in the combo box
  int Segundos() const;
  std::string RutaAuralog() const;
  TMemTable* Reporte() const { return memReporte; }
  // Rows of the spot list the grid shows, in its order (0-based records of memReporte).
  std::vector<int> FilasMostradas() const;
  TFiltrosListado Filtros() const;
  // A batch is running: the program must not close under it.
  bool Ocupado() const { return ocupado_; }

  // Commands.
  void actMostrarExecute();
  void SeleccionarTodos(bool seleccionar);
  void actEstacionesExecute();
  void actGenerarArchivosExecute();
  // "Paquete para el cliente…": the key's spots of every station into one package.
  void actPaqueteExecute();
  // "Auditoría del aire…": the chosen station's days searched for every reported spot.
  void actAuditoriaExecute();
  // The batch's request from the window's choices; false, with the message shown, when a
  // setting it needs is wrong.
  bool PeticionGeneracion(TPeticionGeneracion& p);
  void Reproduciraudio1Click();
  void PonerFiltroColumna(int columna, const QString& texto);
  // Hidden debug entry: a click at that point of the bottom panel (its own coordinates).
  void pnlBotonesClick(const QPoint& punto);

  // Controls, named as the users' manuals name them.
  QComboBox* cbEstaciones;
  QToolButton* btnEstaciones;
  QDateEdit* Fecha1;
  QDateEdit* Fecha2;
  QLineEdit* edClave;
  QCheckBox* chkComerciales;
  QCheckBox* chkOtrosAudios;
  QCheckBox* chkLocuciones;
  QPushButton* btnAvanzado;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QTableView* cxgReportes;
  std::vector<QLineEdit*> filtrosColumnas;
  QLabel* lblCuenta;
  QFrame* pnlBotones;
  QSpinBox* edSegundos;
  QLabel* edRutaAuralog;
  QPushButton* btnGenera;
  QPushButton* btnPaquete;
  QPushButton* btnAuditoria;
  QCheckBox* chkConstancia;     // the batch's certificate beside the proofs
  QCheckBox* chkComprobar;      // the aired spot sought in each proof's air
  QCheckBox* chkCorregirReloj;  // shown only while chkComprobar is on
  QPushButton* btnSalir;
  QAction* actReproducir;

  void DataSetChanged(TDataSet* ds) override;
  void RecordChanged(TDataSet*, int) override {}
  void DataSetDestroyed(TDataSet*) override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* objeto, QEvent* e) override;

 private:
  void LlenarEstaciones();
  // Each station's last logger-watch pass as its icon and tooltip.
  void MostrarVigilancia();
  void cbEstacionesPropertiesChange();
  void Fecha1Change();
  void Fecha2Change();
  void ActualizarCuenta();

  TDataSet* estaciones_;
  TCallbacksFidentes cb_;
  TCuentaReportes cuenta_;
  TMemTable* memReporte;
  TDataSetModel* modelo_;
  TFiltroColumnas* filtro_;
  bool ocupado_ = false;
  TDateTime desdeListado_ = 0, hastaListado_ = 0;  // the days of the list shown
};
