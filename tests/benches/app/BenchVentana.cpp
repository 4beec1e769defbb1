// The window's listing of a busy month (45,000 report rows, announcements included) beside the
// command line's listing of the same month, both in this process; and the program's start-up:
// from starting build/bin/fidentes to its window first painted, with the peak memory it had then.
// On a real display (scripts/bench bench_ventana --pantalla) the window's time runs until the
// grid has been drawn with the listing.
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QEvent>
#include <QTableView>
#include <QComboBox>
#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "AppPrueba.h"
#include "MesDeReportes.h"
#include "ReportesPrueba.h"
#include "TestSupport.h"
#include "app/FidentesCli.h"
#include "app/FidentesFrm.h"
#include "app/FidentesMainFrm.h"
#include "common/NvoPrograma.h"
#include "db/NvoDBUtils.h"

namespace {
double Segundos(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The month of bench_listado: 31 days × 1452 items.
void LlenarMes(TZConnection* con) {
  DropBDReportes(con, 2024);
  CrearTablaReportes(con, 2024, 3);
  CrearTablaReportes(con, 2024, 4);
  InsertarReportes(con, FilasDelMes(2024, 3, 31 * 1452));
}

// Counts the paints of a widget: on a real display the grid is drawn only when the server asks.
class TPintadas : public QObject {
 public:
  int pintadas = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++pintadas;
    return false;
  }
};

// A sink for the command line's listing.
class TNulo : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};
}  // namespace

int main(int argc, char** argv) {
  TEntornoDePrueba entorno;
  QApplication app(argc, argv);
  TDialogosGuion dialogos;
  std::unique_ptr<TZConnection> con(ConexionPrueba());
  LlenarMes(con.get());
  const std::string config = CarpetaDelPrograma() + "Config.db";
  CrearConfigDb(config, {{"Radio Bench", CabinaPrueba(), "/nada", "/nada"}});

  // The window: station, the month, every kind with announcements, "Mostrar".
  std::vector<double> ventana, listado;  // listado: until "Mostrar" returns, before drawing
  int filasVentana = 0;
  {
    TFrmFidentesMain v(config);
    TfrmFidentes* f = v.Fidentes();
    v.show();
    f->cbEstaciones->setCurrentIndex(0);
    f->Fecha1->setDate(QDate(2024, 3, 1));
    f->Fecha2->setDate(QDate(2024, 3, 31));
    f->chkComerciales->setChecked(true);
    f->chkOtrosAudios->setChecked(true);
    f->chkLocuciones->setChecked(true);
    TPintadas pintadas;
    f->cxgReportes->viewport()->installEventFilter(&pintadas);
    // Shown and drawn once before measuring, as a user finds it.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pintadas.pintadas == 0 && std::chrono::steady_clock::now() < limite)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 3; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      // Paints after the grid's rows were replaced are of the listing.
      int antes = -1;
      const auto c = QObject::connect(f->cxgReportes->model(), &QAbstractItemModel::modelReset,
                                      [&] { antes = pintadas.pintadas; });
      f->btnAvanzado->click();
      QObject::disconnect(c);
      listado.push_back(Segundos(t0));
      // Until the grid with the listing is drawn: what the user sees.
      const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while ((antes < 0 || pintadas.pintadas == antes) && std::chrono::steady_clock::now() < hasta)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      ventana.push_back(Segundos(t0));
      filasVentana = f->Reporte()->RecordCount();
    }
  }
  // The command line, the same month and kinds.
  std::vector<double> linea;
  TNulo nulo;
  std::ostream fuera(&nulo);
  std::ostringstream errores;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const int r = EjecutarLineaDeComandos(
        {"listar", "--estacion", "Radio Bench", "--desde", "2024-03-01", "--hasta", "2024-03-31",
         "--comerciales", "--otros", "--locuciones", "--config", config},
        fuera, errores);
    if (r != 0) {
      fprintf(stderr, "la línea de comandos falló: %s\n", errores.str().c_str());
      return 1;
    }
    linea.push_back(Segundos(t0));
  }
  const double mv = *std::min_element(ventana.begin(), ventana.end());
  const double ml = *std::min_element(linea.begin(), linea.end());
  printf("listado del mes en la ventana: %d filas, %.3f s\n", filasVentana, mv);
  printf("  de ello, hasta volver de \"Mostrar\" (sin dibujar): %.3f s\n",
         *std::min_element(listado.begin(), listado.end()));
  printf("listado del mes en la línea de comandos: %.3f s\n", ml);
  printf("razón ventana/línea de comandos: %.2f (meta: <= 1.1; plataforma %s)\n", mv / ml,
         qPrintable(QGuiApplication::platformName()));

  // Start-up: the real program on this process's platform, its window painted once.
  std::vector<double> arranque;
  double mb = 0;
  for (int i = 0; i < 7; ++i) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIDENTES_MEDIR_ARRANQUE", "1");
    p.setProcessEnvironment(env);
    const auto t0 = std::chrono::steady_clock::now();
    p.start(QString::fromStdString(CarpetaBin() + "/fidentes"), {});
    std::string salida;
    while (salida.find('\n') == std::string::npos && p.waitForReadyRead(20000))
      salida += p.readAllStandardOutput().toStdString();
    const double s = Segundos(t0);
    p.waitForFinished(20000);
    const size_t k = salida.find("memoria pico");
    if (k == std::string::npos) {
      fprintf(stderr, "el programa no mostró su ventana: %s\n", salida.c_str());
      return 1;
    }
    arranque.push_back(s);
    mb = std::max(mb, std::atof(salida.c_str() + k + 12) / 1024.0);
  }
  printf("arranque hasta la ventana pintada: mediana %.0f ms de %zu (meta: < 300 ms)\n",
         Mediana(arranque) * 1000, arranque.size());
  printf("memoria pico al mostrarse: %.1f MB (meta: < 60 MB)\n", mb);
  return 0;
}
