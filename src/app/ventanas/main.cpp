#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "app/FidentesCli.h"
#include "app/FidentesConfig.h"
#include "app/FidentesMainFrm.h"
#include "audio/MotorDeAudio.h"
#include "audio/NvoDecodificador.h"
#include "common/NvoCarpetas.h"
#include "common/NvoDialogos.h"
#include "common/NvoDialogosQt.h"
#include "common/NvoInterfazVentanas.h"
#include "common/NvoProgreso.h"
#include "common/NvoUtils.h"
#include "db/NvoVersionBD.h"
#include "diag/NvoDebugUtils.h"
#include "forms/ViewStringListFrm.h"
#include "proofs/FidenteTemporal.h"

namespace {

// Errors that no command caught end here: shown to the user and written to the log.
class TAplicacion : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receptor, QEvent* evento) override {
    try {
      return QApplication::notify(receptor, evento);
    } catch (const std::exception& e) {
      Reportar(NombreDeClase(e) + ": " + e.what());
    } catch (...) {
      Reportar("Error desconocido");
    }
    return false;
  }

 private:
  static void Reportar(const std::string& texto) {
    EscribirLog("Error no controlado -> " + texto, 0, true, false);
    MensajeError(texto, "Error");
  }
};

// On the command line Qt's own notices would mix with the program's messages on standard
// error; they go to the debug log instead.
void NotaDeQt(QtMsgType, const QMessageLogContext&, const QString& texto) {
  EscribirLog("Qt: " + texto.toStdString(), -1, true, true);
}

// FIDENTES_MEDIR_ARRANQUE (the start-up benchmark): once the window is first painted, its
// peak memory goes to standard output and the program ends.
class TMedidaDeArranque : public QObject {
 public:
  bool eventFilter(QObject* objeto, QEvent* evento) override {
    if (evento->type() == QEvent::Paint && !hecho_) {
      hecho_ = true;
      std::ifstream estado("/proc/self/status");
      std::string linea, pico = "?";
      while (std::getline(estado, linea))
        if (linea.rfind("VmHWM:", 0) == 0) pico = linea.substr(6);
      std::cout << "ventana mostrada, memoria pico" << pico << std::endl;
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(objeto, evento);
  }

 private:
  bool hecho_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: a rebuild or an update may replace the executable while it runs.
  CarpetaDelPrograma();
  Ubicacion();
  std::vector<std::string> args(argv + 1, argv + argc);
  IniciarLogDelPrograma(argc, argv);
  // Ctrl-C or a stop request during a batch leaves no partial proof behind.
  InstalarLimpiezaAlTerminar();
  // FFmpeg's own lines (the cutter's, the decoder's) go to the debug log, not the terminal.
  DesviarRegistroDeFFmpegAlLog();
  int r = 0;
  try {
    PonerContrasenaBD(LeerCuentaReportes().contrasena);
  } catch (const std::exception& e) {
    EscribirLog("main: No se pudo leer la cuenta de reportes -> " + std::string(e.what()));
  }
  if (EsLineaDeComandos(args)) {
    qInstallMessageHandler(NotaDeQt);
    // The commands run on the core: no windows, no display. Only the certificate's PDF needs
    // fonts, so that command gets a Gui application on the offscreen platform.
    std::unique_ptr<QCoreApplication> app;
    if (LineaDeComandosPinta(args)) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
      app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // A database used by a newer version: the message went to standard error; the run ends.
    FijarCierreDelPrograma([] {
      TerminarLogDelPrograma();
      fid::audio::TerminarMotorDeAudio();
      std::exit(1);
    });
    r = EjecutarLineaDeComandos(args, std::cout, std::cerr);
  } else {
    TAplicacion app(argc, argv);
    QApplication::setApplicationName("Reportes Ondaris");
    InstalarInterfazDeVentanas();
    CargarTraduccionesDeQt();
    InstalarVisorDeLineas();
    PonerCodigoDebug(LeerCodigoDebug());
    TFrmFidentesMain ventana;
    TMedidaDeArranque medida;
    if (qEnvironmentVariableIsSet("FIDENTES_MEDIR_ARRANQUE")) ventana.installEventFilter(&medida);
    ventana.show();
    r = app.exec();
  }
  TerminarLogDelPrograma();
  // The engine's threads end before the libraries they use go away.
  fid::audio::TerminarMotorDeAudio();
  return r;
}
