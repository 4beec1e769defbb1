#include "app/FidentesMainFrm.h"

#include <QCloseEvent>
#include <QMenuBar>

#include "app/EstacionFrm.h"
#include "app/FidentesConfig.h"
#include "app/FidentesEstaciones.h"
#include "app/FidentesFrm.h"
#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "diag/NvoDebugUtils.h"
#include "forms/CatalogGridFrm.h"
#include "update/FrmActualizaciones.h"

TFrmFidentesMain::TFrmFidentesMain(const std::string& rutaConfig) {
  setObjectName("FrmFidentesMain");
  RegistrarVentanaEstacion();
  setWindowTitle("Reportes Ondaris");
  resize(1009, 592);
  QAction* salir = menuBar()->addAction("Salir");
  connect(salir, &QAction::triggered, this, &QWidget::close);

  const std::string ruta = rutaConfig.empty() ? RutaConfigDb() : rutaConfig;
  try {
    dbConfig_.reset(AbrirConfigDb(ruta));
    qryEstaciones_ = NuevoQry(dbConfig_.get(), kSqlListaEstaciones, this);
  } catch (const std::exception& e) {
    // Without its broadcasters the window stays empty, with only its menu.
    MensajeError(e.what(), "Fidentes de transmisión");
    return;
  }
  SetDefaultConnection(dbConfig_.get());
  setWindowTitle(QString::fromStdString("Fidentes de transmisión v" + VersionDelPrograma()));

  TZConnection* config = dbConfig_.get();
  TCallbacksFidentes cb;
  cb.OnGetRutaAuralog = [config](int id, std::string& r) {
    r = LeerCarpetaEstacion(config, id, "RutaAuralog");
  };
  cb.OnGetCabinaIP = [config](int id, std::string& r) {
    r = LeerCampoEstacion(config, id, "CabinaIP");
  };
  cb.OnGetRutaGuardar = [config](int id, std::string& r) {
    r = LeerCarpetaEstacion(config, id, "RutaGuardar");
  };
  cb.OnSetRutaGuardar = [config](int id, const std::string& r) {
    // Only a convenience for the next batch: a Config.db that cannot be written must not stop
    // this one.
    try {
      GuardarRutaGuardar(config, id, r);
    } catch (const std::exception& e) {
      EscribirLog("No se pudo guardar la carpeta de salida -> " + std::string(e.what()), 0, true);
      MensajeAdvertencia("No se pudo guardar la carpeta de salida de la estación en Config.db: " +
                         std::string(e.what()));
    }
  };
  cb.OnCerrar = [this](QWidget* fidentes) {
    // The user asked to leave: a margin that cannot be saved is reported, not a reason to stay.
    try {
      EscribirSegundos(static_cast<TfrmFidentes*>(fidentes)->Segundos());
    } catch (const std::exception& e) {
      MensajeError(e.what(), "Fidentes de transmisión");
    }
    close();
  };
  cb.OnEstaciones = [this] {
    // A Config.db without Borrado cannot be listed: the user is told, the window goes on.
    try {
      TFrmCatalog::ShowCatalog<TFrmCatalogGrid>(this, &ClaseEstacion(), "");
    } catch (const std::exception& e) {
      MensajeError(e.what());
    }
  };
  frmFidentes_ = new TfrmFidentes(this, qryEstaciones_, LeerSegundos(), cb, LeerCuentaReportes());
  setCentralWidget(frmFidentes_);
}

void TFrmFidentesMain::closeEvent(QCloseEvent* e) {
  // Closing under a running batch would free the list and the cutter's window.
  if (frmFidentes_ != nullptr && frmFidentes_->Ocupado()) {
    e->ignore();
    return;
  }
  e->accept();
  if (!revisado_) {
    revisado_ = true;
    RevisarActualizacionesAlCerrar();
  }
}

TFrmFidentesMain::~TFrmFidentesMain() {
  if (frmFidentes_ != nullptr) delete frmFidentes_;
  frmFidentes_ = nullptr;
  delete qryEstaciones_;
  qryEstaciones_ = nullptr;
  if (DefaultConnection() == dbConfig_.get()) SetDefaultConnection(nullptr);
}
