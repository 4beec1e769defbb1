#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "../audio/AudioFixtures.h"
#include "AppPrueba.h"
#include "ReportesPrueba.h"
#include "app/FidentesConstancia.h"
#include "app/FidentesEstaciones.h"
#include "app/FidentesFrm.h"
#include "app/FidentesGeneracion.h"
#include "app/FidentesMainFrm.h"
#include "app/VerificarConstancia.h"
#include "common/NvoIni.h"
#include "common/NvoProgressFrm.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "proofs/FidenteTemporal.h"

namespace fs = std::filesystem;

using fid::app::TVerificacionFidente;
using fid::app::VerificarConstancia;

namespace {

TDateTime F(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
  return EncodeDateTime(y, m, d, h, n, s);
}

std::vector<std::string> Archivos(const std::string& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(carpeta, ec)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// A cutting tool in `h` ("lenta") that writes part of its output, notes its process id in
// "pid", and never finishes.
void HerramientaLenta(const TCarpetaTemporal& h) {
  EscribirArchivo(h / "lenta",
                  "#!/bin/sh\n"
                  "while [ $# -gt 0 ]; do [ \"$1\" = -out ] && out=$2; shift; done\n"
                  "echo $$ > " +
                      Citar(h / "pid") +
                      "\n"
                      "head -c 5000 /dev/zero > \"$out\"\n"
                      "exec sleep 60\n");
  fs::permissions(h / "lenta", fs::perms::owner_all);
}

// One 10-minute recording at 10:00 of 2024-03-15 and ten 30-second spots aired from 10:01,
// every 40 seconds; the station's name holds dots and blanks.
class Generacion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    carpeta_ = new TCarpetaTemporal;
    CrearCarpetas(*carpeta_ / "logger/2024 03");
    CrearAudio(*carpeta_ / "logger/2024 03/20240315_100000.m4a", 600, {});
  }
  static void TearDownTestSuite() { delete carpeta_; }

  void SetUp() override {
    ASSERT_TRUE(MysqlDisponible());
    fs::remove(RutaIniDelPrograma());
    TIniFile(RutaIniDelPrograma()).WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");
    // The command line reads the INI of its own name in the same program folder.
    TIniFile(CarpetaDelPrograma() + "fidentes.ini")
        .WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");
    con_.reset(ConexionPrueba());
    DropBDReportes(con_.get(), 2024);
    CrearTablaReportes(con_.get(), 2024, 3);
    std::vector<TFilaReporte> filas;
    for (int i = 0; i < 10; ++i)
      filas.push_back({F(2024, 3, 15, 10, 1, 0) + i * 40 / 86400.0, 30, 2, i % 2 ? "PEPSI" : "COCA",
                       "Spot " + std::to_string(i)});
    InsertarReportes(con_.get(), filas);
    salida_ = std::make_unique<TCarpetaTemporal>();
    fs::remove(t_ / "Config.db");
    CrearConfigDb(t_ / "Config.db",
                  {{"Radio 98.5 FM", CabinaPrueba(), *carpeta_ / "logger", "/inicio"}});
  }
  void TearDown() override { fs::remove(RutaIniDelPrograma()); }

  // Opens the window on the station and lists 2024-03-15.
  std::unique_ptr<TFrmFidentesMain> Ventana(int segundos) {
    auto v = std::make_unique<TFrmFidentesMain>(t_ / "Config.db");
    TfrmFidentes* f = v->Fidentes();
    f->cbEstaciones->setCurrentIndex(0);
    f->Fecha1->setDate(QDate(2024, 3, 15));
    f->edSegundos->setValue(segundos);
    f->btnAvanzado->click();
    return v;
  }

  static TCarpetaTemporal* carpeta_;
  TCarpetaTemporal t_;
  std::unique_ptr<TCarpetaTemporal> salida_;
  std::unique_ptr<TZConnection> con_;
  TDialogosGuion dialogos_;
};
TCarpetaTemporal* Generacion::carpeta_ = nullptr;

}  // namespace

TEST_F(Generacion, SoloLasFilasSeleccionadasYMostradas) {
  auto v = Ventana(5);
  TfrmFidentes* f = v->Fidentes();
  ASSERT_EQ(f->cxgReportes->model()->rowCount(), 10) << dialogos_.Ultimo();
  f->filtrosColumnas[3]->setText("coca");  // rows 0, 2, 4, 6, 8
  auto* m = f->cxgReportes->model();
  m->setData(m->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);  // spot 2
  dialogos_.carpetas = {salida_->Ruta()};
  f->btnGenera->click();

  EXPECT_EQ(Archivos(salida_->Ruta()),
            (std::vector<std::string>{
                "Radio 98.5 FM_20240315_100100.m4a", "Radio 98.5 FM_20240315_100340.m4a",
                "Radio 98.5 FM_20240315_100500.m4a", "Radio 98.5 FM_20240315_100620.m4a"}));
  for (const auto& a : Archivos(salida_->Ruta()))
    EXPECT_NEAR(DuracionFfprobe(salida_->Ruta() + a), 40.0, 0.1) << a;  // 30 + 2 × 5
  ASSERT_GE(dialogos_.mostrados.size(), 2u);
  EXPECT_EQ(dialogos_.mostrados[0].tipo, "Carpeta");
  EXPECT_EQ(dialogos_.mostrados[0].texto, "/inicio");
  EXPECT_EQ(dialogos_.mostrados.back().tipo, "Informacion");
  EXPECT_EQ(dialogos_.Ultimo(),
            "Los archivos fueron generados en la carpeta:\r\n" + salida_->Ruta());
  std::unique_ptr<TZConnection> config(AbrirConfigDb(t_ / "Config.db"));
  EXPECT_EQ(LeerCampoEstacion(config.get(), 1, "RutaGuardar"), salida_->Ruta());
  EXPECT_TRUE(f->isEnabled());

  // "Generar constancia": off at first, remembered once ticked, named in the final report.
  EXPECT_FALSE(f->chkConstancia->isChecked());
  f->chkConstancia->setChecked(true);
  v = Ventana(5);
  f = v->Fidentes();
  ASSERT_TRUE(f->chkConstancia->isChecked());
  TCarpetaTemporal otra;
  dialogos_.carpetas = {otra.Ruta()};
  f->btnGenera->click();
  const std::string nombre = "Constancia_Radio 98.5 FM_";
  const auto archivos = Archivos(otra.Ruta());
  ASSERT_EQ(archivos.size(), 12u);  // ten proofs, the CSV and the PDF
  EXPECT_EQ(archivos[0].substr(0, nombre.size()), nombre);
  EXPECT_EQ(dialogos_.Ultimo(), "Los archivos fueron generados en la carpeta:\r\n" + otra.Ruta() +
                                    "\r\n\r\nConstancia de la generación:\r\n  " + otra.Ruta() +
                                    archivos[0] + "\r\n  " + otra.Ruta() + archivos[1]);
}

TEST_F(Generacion, CancelarDespuesDeTres) {
  auto v = Ventana(0);
  dialogos_.carpetas = {salida_->Ruta()};
  QTimer vigia;
  bool visto = false;
  QObject::connect(&vigia, &QTimer::timeout, [&] {
    TNvofrmProgress* p = VentanaDeProgreso();
    if (!p) return;
    EXPECT_FALSE(v->Fidentes()->isEnabled());  // no other command while the batch runs
    EXPECT_FALSE(v->close());                  // and the program does not close under it
    if (!visto && p->Barra(0) && p->Barra(0)->value() >= 3) {
      visto = true;
      p->btnCancelar->click();
    }
  });
  vigia.start(0);
  v->Fidentes()->btnGenera->click();
  vigia.stop();
  EXPECT_EQ(Archivos(salida_->Ruta()).size(), 3u);
  const auto textos = dialogos_.Textos();
  ASSERT_GE(textos.size(), 3u);
  EXPECT_EQ(textos[textos.size() - 2], "Se canceló la generación de fidentes.");
  EXPECT_EQ(textos.back(), "Los archivos fueron generados en la carpeta:\r\n" + salida_->Ruta());
}

// "Cancelar" while the cutting tool runs ends the tool at once: no proof for that row, no
// private file, no process left.
TEST_F(Generacion, CancelarDuranteUnCorteLargo) {
  TCarpetaTemporal h;
  HerramientaLenta(h);
  TIniFile(RutaIniDelPrograma()).WriteString("MP4BOX", "EXEPATH", h / "lenta");
  auto v = Ventana(0);
  dialogos_.carpetas = {salida_->Ruta()};
  QTimer vigia;
  std::chrono::steady_clock::time_point cancelado{};
  QObject::connect(&vigia, &QTimer::timeout, [&] {
    TNvofrmProgress* p = VentanaDeProgreso();
    if (!p || cancelado != std::chrono::steady_clock::time_point{} ||
        LeerArchivo(h / "pid").empty())
      return;
    cancelado = std::chrono::steady_clock::now();
    p->btnCancelar->click();
  });
  vigia.start(0);
  v->Fidentes()->btnGenera->click();
  vigia.stop();
  ASSERT_NE(cancelado, std::chrono::steady_clock::time_point{});
  EXPECT_LT(std::chrono::steady_clock::now() - cancelado, std::chrono::seconds(5));
  EXPECT_EQ(Archivos(salida_->Ruta()), std::vector<std::string>{});
  EXPECT_NE(kill(std::stoi(LeerArchivo(h / "pid")), 0), 0);  // ended and reaped
  const auto textos = dialogos_.Textos();
  ASSERT_GE(textos.size(), 2u);
  EXPECT_EQ(textos[textos.size() - 2], "Se canceló la generación de fidentes.");
  EXPECT_EQ(textos.back(),
            "Ocurrieron los siguientes errores:\r\n\r\n"
            "- Se canceló la generación del archivo: " +
                salida_->Ruta() + "Radio 98.5 FM_20240315_100100.m4a.");
}

TEST_F(Generacion, RevisionesAntesDeCortar) {
  auto v = Ventana(5);
  TfrmFidentes* f = v->Fidentes();
  // No row selected: the folder is still chosen, stored and reported.
  f->SpeedButton2->click();
  dialogos_.carpetas = {salida_->Ruta()};
  f->btnGenera->click();
  EXPECT_TRUE(Archivos(salida_->Ruta()).empty());
  EXPECT_EQ(dialogos_.Ultimo(),
            "Los archivos fueron generados en la carpeta:\r\n" + salida_->Ruta());

  // Cancelled chooser.
  f->SpeedButton1->click();
  f->btnGenera->click();
  EXPECT_EQ(dialogos_.Ultimo(),
            "Ocurrieron los siguientes errores:\r\n\r\n- Se canceló la generación de archivos.");

  // The grid shows nothing.
  f->filtrosColumnas[3]->setText("ninguna");
  f->btnGenera->click();
  EXPECT_EQ(dialogos_.Ultimo(),
            "Ocurrieron los siguientes errores:\r\n\r\n"
            "- No hay spots que cumplan con los filtros seleccionados.");
  EXPECT_TRUE(Archivos(salida_->Ruta()).empty());
}

TEST_F(Generacion, FaltaUnaCarpetaDeMes) {
  CrearTablaReportes(con_.get(), 2024, 4);
  InsertarReportes(con_.get(), {{F(2024, 4, 1, 0, 0, 30), 30, 1, "", "abril"}});
  auto v = std::make_unique<TFrmFidentesMain>(t_ / "Config.db");
  TfrmFidentes* f = v->Fidentes();
  f->cbEstaciones->setCurrentIndex(0);
  f->Fecha1->setDate(QDate(2024, 3, 15));
  f->Fecha2->setDate(QDate(2024, 4, 1));
  f->chkOtrosAudios->setChecked(true);
  f->btnAvanzado->click();
  ASSERT_EQ(f->cxgReportes->model()->rowCount(), 11);
  f->SpeedButton2->click();  // the check covers shown rows, selected or not
  dialogos_.carpetas = {salida_->Ruta()};
  f->btnGenera->click();
  EXPECT_EQ(dialogos_.mostrados.size(), 1u);  // no folder chooser
  // The error list keeps the path as it is on disk.
  EXPECT_EQ(dialogos_.Ultimo(),
            "Ocurrieron los siguientes errores:\r\n\r\n- No existe el "
            "directorio \"" +
                *carpeta_ / "logger/2024 04" + "\".");
}

TEST_F(Generacion, DuracionVaciaNoDetieneElLote) {
  con_->Ejecutar(
      "UPDATE REPORTES_ONDARIS_2024.R03 SET FechaFin = NULL, Duracion = NULL "
      "WHERE Titulo = 'Spot 1'");
  TPeticionGeneracion p;
  p.listaVacia = false;
  p.nombreEstacion = "AM/FM";  // a "/" cannot place the proof elsewhere
  p.rutaAuralog = *carpeta_ / "logger";
  p.filas = {{F(2024, 3, 15, 10, 1, 0), true, 30 / 86400.0, true, "", "", ""},
             {F(2024, 3, 15, 10, 1, 40), false, 0, true, "", "", ""},
             {F(2024, 3, 15, 10, 2, 20), true, 30 / 86400.0, true, "", "", ""}};
  p.elegirCarpeta = [&](const std::string&, std::string& c) {
    c = salida_->Ruta();
    return true;
  };
  p.guardarCarpeta = [](const std::string&) {};
  p.segundos = [] { return 2; };
  const TResultadoGeneracion r = GenerarFidentes(p);
  EXPECT_EQ(r.errores, (std::vector<std::string>{"- La duracion del audio es inválida."}));
  EXPECT_EQ(Archivos(salida_->Ruta()),
            (std::vector<std::string>{"AM-FM_20240315_100100.m4a", "AM-FM_20240315_100220.m4a"}));
}

TEST_F(Generacion, ConstanciaDelLoteYDelLoteCancelado) {
  TPeticionGeneracion p;
  p.listaVacia = false;
  p.nombreEstacion = "Radio 98.5 FM";
  p.rutaAuralog = *carpeta_ / "logger";
  p.filas = {{F(2024, 3, 15, 10, 1, 0), true, 30 / 86400.0, true, "COCA", "Refrescos", "Spot 0"},
             {F(2024, 3, 15, 10, 1, 40), false, 0, true, "PEPSI", "Bebidas", "Spot 1"},
             {F(2024, 3, 15, 10, 2, 20), true, 30 / 86400.0, true, "COCA", "Refrescos", "Spot 2"}};
  p.elegirCarpeta = [&](const std::string&, std::string& c) {
    c = salida_->Ruta();
    return true;
  };
  p.guardarCarpeta = [](const std::string&) {};
  p.segundos = [] { return 2; };
  p.constancia = true;
  p.desde = p.hasta = F(2024, 3, 15);
  const TResultadoGeneracion r = GenerarFidentes(p);
  ASSERT_EQ(r.constancia.size(), 2u);
  EXPECT_NE(r.Informe().find("\r\n\r\nConstancia de la generación:\r\n  " + r.constancia[0]),
            std::string::npos);
  EXPECT_EQ(Archivos(salida_->Ruta()).size(), 4u);  // two proofs, the CSV and the PDF
  std::vector<TVerificacionFidente> v;
  std::string error;
  ASSERT_TRUE(VerificarConstancia(r.constancia[0], v, error)) << error;
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].archivo, "Radio 98.5 FM_20240315_100220.m4a");
  EXPECT_EQ(v[1].estado, "OK");
  std::ifstream f(r.constancia[0], std::ios::binary);
  std::stringstream csv;
  csv << f.rdbuf();
  // The failing row carries the text the report gave it; the proofs their real length.
  EXPECT_NE(csv.str().find("15/03/2024 10:01:40,PEPSI,Bebidas,Spot 1,,,,,La duracion del audio "
                           "es inválida.\r\n"),
            std::string::npos)
      << csv.str();
  EXPECT_NE(csv.str().find("Spot 0,30.00,Radio 98.5 FM_20240315_100100.m4a,34.0"),
            std::string::npos);

  // Cancelled after the first row: the certificate lists the row done and says so.
  TCarpetaTemporal otra;
  p.elegirCarpeta = [&](const std::string&, std::string& c) {
    c = otra.Ruta();
    return true;
  };
  int llamadas = 0;
  p.segundos = [&] {
    if (++llamadas == 1) VentanaDeProgreso()->btnCancelarClick();
    return 2;
  };
  const TResultadoGeneracion c = GenerarFidentes(p);
  EXPECT_TRUE(c.cancelado);
  ASSERT_EQ(c.constancia.size(), 2u);
  std::ifstream g(c.constancia[0], std::ios::binary);
  std::stringstream csv2;
  csv2 << g.rdbuf();
  EXPECT_NE(csv2.str().find("Estado,Cancelada"), std::string::npos);
  EXPECT_EQ(csv2.str().find("Spot 1"), std::string::npos);
}

TEST_F(Generacion, LineaDeComandos) {
  std::string out;
  const std::string base = CarpetaBin() + "/fidentes generar --config " + Citar(t_ / "Config.db") +
                           " --estacion 'Radio 98.5 FM' --desde 2024-03-15 --hasta 2024-03-15" +
                           " --clave PEPSI --comerciales --segundos 1 --salida " +
                           Citar(salida_->Ruta() + "nueva");
  EXPECT_EQ(Ejecutar(base + " 2>/dev/null", &out), 0) << out;
  EXPECT_EQ(out, "Los archivos fueron generados en la carpeta:\n" + salida_->Ruta() + "nueva/\n");
  EXPECT_EQ(Archivos(salida_->Ruta() + "nueva").size(), 5u);
  std::unique_ptr<TZConnection> config(AbrirConfigDb(t_ / "Config.db"));
  EXPECT_EQ(LeerCampoEstacion(config.get(), 1, "RutaGuardar"), salida_->Ruta() + "nueva/");

  // A missing logger folder fails every cut: exit status 1 and the error lines.
  fs::remove(t_ / "Config.db");
  CrearConfigDb(t_ / "Config.db", {{"Radio 98.5 FM", CabinaPrueba(), t_ / "no-esta", ""}});
  EXPECT_EQ(Ejecutar(base + " 2>/dev/null", &out), 1);
  EXPECT_EQ(out,
            "Ocurrieron los siguientes errores:\n\n"
            "- No se encuentra la ruta de los archivos de auralog.\n");
}

// Every station in one run: each into its own folder (or CARPETA/<station>), a station that
// cannot be listed or has no output folder reported and the run going on, a deleted one left
// out, one line per station at the end; --clave picks one client's spots across stations.
TEST_F(Generacion, TodasLasEstaciones) {
  TCarpetaTemporal propia, todas;
  fs::remove(t_ / "Config.db");
  const std::string caida = "127.0.0.1:" + std::to_string(PuertoCerrado());
  CrearConfigDb(t_ / "Config.db",
                {{"Buena", CabinaPrueba(), *carpeta_ / "logger", propia.Ruta()},
                 {"Sin salida", CabinaPrueba(), *carpeta_ / "logger", ""},
                 {"Caida", caida, *carpeta_ / "logger", propia.Ruta()},
                 {"Borrada", CabinaPrueba(), *carpeta_ / "logger", propia.Ruta()}});
  {
    std::unique_ptr<TZConnection> config(AbrirConfigDb(t_ / "Config.db"));
    config->Ejecutar("UPDATE Estaciones SET Borrado = 1 WHERE Nombre = 'Borrada'");
  }
  const std::string base = "generar --config " + Citar(t_ / "Config.db") +
                           " --todas --desde 2024-03-15 --hasta 2024-03-15 --clave PEPSI" +
                           " --comerciales --segundos 1 --constancia";

  TSalidaCli r = Fidentes(base);
  EXPECT_EQ(r.estado, 1);
  std::vector<std::string> hechos = Archivos(propia.Ruta());
  ASSERT_EQ(hechos.size(), 7u) << r.salida;  // five proofs and the certificate's two files
  EXPECT_EQ(hechos[0].rfind("Buena_20240315_1001", 0), 0u);
  const std::string constancia = propia.Ruta() + hechos.back();  // "Constancia_Buena_..."
  EXPECT_NE(r.salida.find("== Buena ==\n"), std::string::npos) << r.salida;
  EXPECT_TRUE(
      r.salida.ends_with("Resumen:\n"
                         "  Buena: 5 fidentes escritos, 0 filas con error, constancia " +
                         constancia.substr(0, constancia.size() - 4) +
                         ".csv\n"
                         "  Caida: no se generó: no se pudo listar (vea el mensaje anterior)\n"
                         "  Sin salida: no se generó: no tiene carpeta de salida\n"))
      << r.salida;
  EXPECT_NE(r.errores.find("No fué posible conectarse a " + caida), std::string::npos);
  EXPECT_NE(r.errores.find("La estación Sin salida no tiene carpeta de salida (RutaGuardar en "
                           "Config.db); use --salida.\n"),
            std::string::npos)
      << r.errores;

  r = Fidentes(base + " --salida " + Citar(todas.Ruta()));
  EXPECT_EQ(r.estado, 1);
  EXPECT_EQ(Archivos(todas.Ruta()), (std::vector<std::string>{"Buena", "Sin salida"}));
  EXPECT_EQ(Archivos(todas / "Buena").size(), 7u);
  EXPECT_EQ(Archivos(todas / "Sin salida").size(), 7u);
  EXPECT_EQ(Archivos(todas / "Sin salida")[2], "Sin salida_20240315_100140.m4a");
  // The one-off folder is not stored as the stations' output folder.
  std::unique_ptr<TZConnection> config(AbrirConfigDb(t_ / "Config.db"));
  EXPECT_EQ(LeerCampoEstacion(config.get(), 2, "RutaGuardar"), "");

  r = Fidentes("listar --config " + Citar(t_ / "Config.db") +
               " --todas --desde 2024-03-15 --hasta 2024-03-15 --clave COCA --comerciales");
  EXPECT_EQ(r.estado, 1);
  EXPECT_EQ(r.salida.rfind("Estacion\tSeleccionado\tFecha\t", 0), 0u) << r.salida;
  EXPECT_NE(r.salida.find("\nBuena\t1\t15/03/2024 10:01:00\tCOCA\t"), std::string::npos);
  EXPECT_NE(r.salida.find("\nSin salida\t1\t15/03/2024 10:01:00\tCOCA\t"), std::string::npos);
  EXPECT_EQ(r.salida.find("Borrada"), std::string::npos);
  EXPECT_NE(r.errores.find("No se pudo listar la estación Caida.\n"), std::string::npos);
  EXPECT_EQ(Fidentes("listar --todas --estacion Buena --desde hoy --hasta hoy").estado, 2);
}

// A recording that stops halfway fails its own row only: the shortfall is reported, the exit
// status is 1, that row has no proof, and every other proof is whole.
TEST_F(Generacion, LineaDeComandosConUnaGrabacionTruncada) {
  TCarpetaTemporal logger;
  CrearCarpetas(logger / "2024 03");
  fs::create_hard_link(*carpeta_ / "logger/2024 03/20240315_100000.m4a",
                       logger / "2024 03/20240315_100000.m4a");
  CrearAudio(t_ / "entera.m4a", 120);
  // The 11:00 recording declares two minutes and holds one.
  CrearCopiaTruncada(t_ / "entera.m4a", logger / "2024 03/20240315_110000.m4a", 60);
  InsertarReportes(con_.get(), {{F(2024, 3, 15, 11, 1, 0), 30, 2, "PEPSI", "Truncado"}});
  fs::remove(t_ / "Config.db");
  CrearConfigDb(t_ / "Config.db", {{"Radio 98.5 FM", CabinaPrueba(), logger.Ruta(), ""}});
  const std::string salida = salida_->Ruta() + "lote/";
  std::string out;
  EXPECT_EQ(Ejecutar(CarpetaBin() + "/fidentes generar --config " + Citar(t_ / "Config.db") +
                         " --estacion 'Radio 98.5 FM' --desde 2024-03-15 --hasta 2024-03-15" +
                         " --clave PEPSI --comerciales --segundos 1 --salida " + Citar(salida) +
                         " 2>/dev/null",
                     &out),
            1);
  // Seconds 59 to 91 of the recording were asked for; its data ends at second 60.
  EXPECT_EQ(out,
            "Ocurrieron los siguientes errores:\n\n- Ocurrió un error al generar el archivo: " +
                (salida + "Radio 98.5 FM_20240315_110100.m4a") +
                " (la grabación de auralog solo tiene 1.0 de los 32 segundos pedidos).\n");
  const auto archivos = Archivos(salida);
  EXPECT_EQ(archivos, (std::vector<std::string>{
                          "Radio 98.5 FM_20240315_100140.m4a", "Radio 98.5 FM_20240315_100300.m4a",
                          "Radio 98.5 FM_20240315_100420.m4a", "Radio 98.5 FM_20240315_100540.m4a",
                          "Radio 98.5 FM_20240315_100700.m4a"}));
  for (const auto& a : archivos)
    EXPECT_NEAR(DuracionPorPaquetes(salida + a), 32, 2 * 1024.0 / 44100) << a;  // 30 + 2 × 1

  // The same batch with its certificate, then the check of the proofs it names.
  const std::string otra = salida_->Ruta() + "con constancia/";
  EXPECT_EQ(Ejecutar(CarpetaBin() + "/fidentes generar --config " + Citar(t_ / "Config.db") +
                         " --estacion 'Radio 98.5 FM' --desde 2024-03-15 --hasta 2024-03-15" +
                         " --clave PEPSI --comerciales --segundos 1 --constancia --salida " +
                         Citar(otra) + " 2>/dev/null",
                     &out),
            1);
  std::vector<std::string> constancia;
  for (const auto& a : Archivos(otra))
    if (a.rfind("Constancia_Radio 98.5 FM_", 0) == 0) constancia.push_back(otra + a);
  ASSERT_EQ(constancia.size(), 2u);
  EXPECT_NE(out.find("Constancia de la generación:\n  " + constancia[0]), std::string::npos) << out;
  std::ifstream f(constancia[0], std::ios::binary);
  std::stringstream csv;
  csv << f.rdbuf();
  EXPECT_NE(csv.str().find(
                ",PEPSI,Interprete,Truncado,30.00,,,,Ocurrió un error al generar el archivo: "),
            std::string::npos)
      << csv.str();
  std::string texto;
  ASSERT_EQ(Ejecutar("pdftotext -layout " + Citar(constancia[1]) + " -", &texto), 0);
  for (const char* parte :
       {"Radio 98.5 FM", "PEPSI", "Fidentes generados: 5", "Filas con error: 1"})
    EXPECT_NE(texto.find(parte), std::string::npos) << parte;

  const std::string verificar = CarpetaBin() + "/fidentes verificar " + Citar(constancia[0]);
  EXPECT_EQ(Ejecutar(verificar, &out), 0) << out;
  EXPECT_EQ(out.substr(0, 37), "OK\tRadio 98.5 FM_20240315_100140.m4a\n");
  { std::ofstream(otra + archivos[0], std::ios::binary | std::ios::in | std::ios::out) << 'x'; }
  fs::remove(otra + archivos[1]);
  EXPECT_EQ(Ejecutar(verificar, &out), 1);
  EXPECT_NE(out.find("modificado\t" + archivos[0] + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("falta\t" + archivos[1] + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("OK\t" + archivos[2] + "\n"), std::string::npos) << out;
}

// A Config.db brought from a Windows installation: the station's folders are the logger's share
// and a drive letter. Once [RUTAS] says where they are mounted here, the command line and the
// window cut from the logger's recordings into the output folder, and Config.db keeps what it
// says.
TEST_F(Generacion, CarpetasDeWindowsPorRutas) {
  TCarpetaTemporal montada;
  const std::string logger = IncluyeSeparador(*carpeta_ / "logger");
  const std::string salida = montada / "fidentes/";
  ASSERT_TRUE(CrearCarpetas(salida));
  fs::remove(t_ / "Config.db");
  CrearConfigDb(t_ / "Config.db",
                {{"Radio 98.5 FM", CabinaPrueba(), "\\\\SRV\\Grabaciones\\", "D:\\Fidentes\\"}});
  con_->Ejecutar(
      "UPDATE REPORTES_ONDARIS_2024.R03 SET Archivo = 'D:\\\\Audios\\\\Pepsi.mp3' "
      "WHERE Clave = 'PEPSI'");
  const std::string cli = "generar --config " + Citar(t_ / "Config.db") +
                          " --estacion 'Radio 98.5 FM' --desde 2024-03-15 --hasta 2024-03-15" +
                          " --clave PEPSI --comerciales --segundos 1 --salida " + Citar(salida);
  auto guardadas = [&] {
    std::unique_ptr<TZConnection> config(AbrirConfigDb(t_ / "Config.db"));
    return LeerCampoEstacion(config.get(), 1, "RutaAuralog") + " " +
           LeerCampoEstacion(config.get(), 1, "RutaGuardar");
  };
  const std::string windows = "\\\\SRV\\Grabaciones\\ D:\\Fidentes\\";

  // Without the map the Windows folder is refused, as written.
  TSalidaCli r = Fidentes(cli);
  EXPECT_EQ(r.estado, 1) << r.errores;
  EXPECT_EQ(r.salida, "");
  EXPECT_EQ(r.errores,
            "La carpeta de grabaciones \"\\\\SRV\\Grabaciones\\\" de la estación es de "
            "Windows: agregue su línea en [RUTAS].\n");

  // Prefixes written in another case, with and without their last "\"; a line that matches
  // nothing comes first.
  for (const std::string& ini : {RutaIniDelPrograma(), CarpetaDelPrograma() + "fidentes.ini"}) {
    std::ofstream f(ini, std::ios::binary | std::ios::app);
    f << "\r\n[RUTAS]\r\nE:\\Otra\\=/no/esta/\r\n\\\\srv\\grabaciones=" << logger
      << "\r\nd:\\FIDENTES\\=" << salida << "\r\n";
  }
  r = Fidentes(cli);
  EXPECT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(r.salida, "Los archivos fueron generados en la carpeta:\n" + salida + "\n");
  std::vector<std::string> pepsi;
  for (int i = 1; i < 10; i += 2)
    pepsi.push_back(ExtraeNombre(
        RutaFidente(salida, "Radio 98.5 FM", F(2024, 3, 15, 10, 1, 0) + i * 40 / 86400.0)));
  EXPECT_EQ(Archivos(salida), pepsi);
  for (const auto& a : Archivos(salida)) {
    EXPECT_NEAR(DuracionPorPaquetes(salida + a), 32, 2 * 1024.0 / 44100) << a;
    fs::remove(salida + a);
  }
  EXPECT_EQ(guardadas(), windows);

  // The window: the logger's folder shown and the output folder offered are the local ones; the
  // grid keeps its columns while each row carries its aired file.
  auto v = Ventana(1);
  TfrmFidentes* f = v->Fidentes();
  EXPECT_EQ(f->edRutaAuralog->text().toStdString(), logger);
  ASSERT_EQ(f->cxgReportes->model()->rowCount(), 10) << dialogos_.Ultimo();
  EXPECT_EQ(f->cxgReportes->model()->columnCount(), 8);
  const std::vector<TFilaFidente> filas = FilasDeFidentes(*f->Reporte(), {0, 1});
  EXPECT_EQ(filas[0].archivo, "");
  EXPECT_EQ(filas[1].archivo, "D:\\Audios\\Pepsi.mp3");
  f->filtrosColumnas[3]->setText("pepsi");
  dialogos_.carpetas = {salida};
  f->btnGenera->click();
  ASSERT_GE(dialogos_.mostrados.size(), 2u);
  EXPECT_EQ(dialogos_.mostrados[0].tipo, "Carpeta");
  EXPECT_EQ(dialogos_.mostrados[0].texto, salida);
  EXPECT_EQ(dialogos_.Ultimo(), "Los archivos fueron generados en la carpeta:\r\n" + salida);
  EXPECT_EQ(Archivos(salida), pepsi);
  EXPECT_EQ(guardadas(), windows);

  // Another folder chosen in the window is stored, as before.
  dialogos_.carpetas = {montada / "otra/"};
  ASSERT_TRUE(CrearCarpetas(montada / "otra/"));
  f->btnGenera->click();
  EXPECT_EQ(Archivos(montada / "otra/"), pepsi);
  EXPECT_EQ(guardadas(), "\\\\SRV\\Grabaciones\\ " + montada / "otra/");
}

// The margin is whole seconds from 0 to a day, from the command line or the INI; anything else
// is refused before any cut, with exit status 2.
TEST_F(Generacion, UnMargenInvalidoSeRechaza) {
  const std::string base = "generar --config " + Citar(t_ / "Config.db") +
                           " --estacion 'Radio 98.5 FM' --desde 2024-03-15 --hasta 2024-03-15" +
                           " --clave PEPSI --comerciales --salida " + Citar(salida_->Ruta());
  const std::string fuera = "--segundos debe ser un número entero de 0 a 86400.\n";
  const std::string ini = CarpetaDelPrograma() + "fidentes.ini";
  const std::string delIni = "El valor de Segundos (sección [CONFIG] de " + ini +
                             ") debe ser un número entero de 0 a " + "86400; dice \"";
  struct Caso {
    std::string opcion, enIni, errores;
  } casos[] = {
      {" --segundos -10", "", fuera},         {" --segundos diez", "", fuera},
      {" --segundos 99999999999", "", fuera}, {" --segundos 86401", "", fuera},
      {"", "-10", delIni + "-10\".\n"},       {"", "40 segundos", delIni + "40 segundos\".\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.opcion + c.enIni);
    TIniFile(ini).WriteString("CONFIG", "Segundos", c.enIni);
    const TSalidaCli r = Fidentes(base + c.opcion);
    EXPECT_EQ(r.estado, 2);
    EXPECT_EQ(r.errores, c.errores);
    EXPECT_EQ(Archivos(salida_->Ruta()), std::vector<std::string>{});
  }
  TIniFile(ini).WriteString("CONFIG", "Segundos", "");
  // The window's spin box starts at 0.
  auto v = Ventana(-10);
  EXPECT_EQ(v->Fidentes()->edSegundos->value(), 0);
}

// A Config.db that cannot be written does not stop a batch: only the station's last output
// folder is not kept, and the run says so in one line. A Config.db of another shape ends the
// command with its error, not with an abort.
TEST_F(Generacion, UnConfigDbQueNoSePuedeEscribir) {
  TDiscoPequeno disco(1024 * 1024);
  if (!disco.Montado()) GTEST_SKIP() << disco.Motivo();
  fs::copy_file(t_ / "Config.db", disco.Ruta() + "Config.db");
  disco.SoloLectura();
  const TSalidaCli r =
      Fidentes("generar --config " + Citar(disco.Ruta() + "Config.db") +
               " --estacion 'Radio 98.5 FM' --desde 2024-03-15 --hasta 2024-03-15" +
               " --clave PEPSI --comerciales --segundos 1 --salida " + Citar(salida_->Ruta()));
  EXPECT_EQ(r.estado, 0) << r.errores;
  EXPECT_EQ(
      r.errores.rfind("No se pudo guardar la carpeta de salida de la estación en Config.db: ", 0),
      0u)
      << r.errores;
  EXPECT_EQ(std::count(r.errores.begin(), r.errores.end(), '\n'), 1);
  EXPECT_EQ(Archivos(salida_->Ruta()).size(), 5u);

  CrearSqlite(t_ / "Vieja.db",
              "CREATE TABLE Estaciones (ID INTEGER PRIMARY KEY, Nombre TEXT);"
              "INSERT INTO Estaciones VALUES (1, 'Radio');");
  for (const std::string comando : {"listar", "generar"}) {
    SCOPED_TRACE(comando);
    const TSalidaCli v =
        Fidentes(comando + " --config " + Citar(t_ / "Vieja.db") +
                 " --estacion Radio --desde 2024-03-15 --hasta 2024-03-15" + " --comerciales" +
                 (comando == "generar" ? " --salida " + Citar(t_ / "v") : ""));
    EXPECT_EQ(v.estado, 1) << v.errores;
    EXPECT_NE(v.errores.find("no such column"), std::string::npos) << v.errores;
  }
}

// The settings are read once per batch: a change of the INI while it runs (or a huge INI read
// again for every row) does not reach its later rows.
TEST_F(Generacion, LosAjustesSeLeenUnaVezPorLote) {
  TPeticionGeneracion p;
  p.listaVacia = false;
  for (int i = 0; i < 3; ++i) {
    TFilaFidente f;
    f.fecha = F(2024, 3, 15, 10, 1, 0) + i * 40 / 86400.0;
    f.tieneDuracion = true;
    f.durAire = 30 / 86400.0;
    f.seleccionado = true;
    p.filas.push_back(f);
  }
  p.nombreEstacion = "Radio";
  p.rutaAuralog = *carpeta_ / "logger";
  p.elegirCarpeta = [&](const std::string&, std::string& elegida) {
    elegida = salida_->Ruta();
    return true;
  };
  p.guardarCarpeta = [](const std::string&) {};
  int filas = 0;
  p.segundos = [&] {
    if (++filas == 2)
      TIniFile(RutaIniDelPrograma()).WriteString("MP4BOX", "EXEPATH", "/no/esta/mp4box");
    return 1;
  };
  const TResultadoGeneracion r = GenerarFidentes(p);
  EXPECT_EQ(r.errores, std::vector<std::string>{});
  EXPECT_EQ(r.generados, 3);
}

// Ctrl-C or a stop request in the middle of a cut: the cut's private file is removed and the
// cutting tool ended before the program ends; what a killed run left is removed by the next
// batch in that folder.
TEST_F(Generacion, UnaSenalNoDejaArchivosAMedias) {
  TCarpetaTemporal h;
  HerramientaLenta(h);
  const std::string ini = CarpetaDelPrograma() + "fidentes.ini";
  TIniFile(ini).WriteString("MP4BOX", "EXEPATH", h / "lenta");
  for (const int senal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(senal);
    fs::remove(h / "pid");
    const std::string comando =
        "exec " + CarpetaBin() + "/fidentes generar --config " + Citar(t_ / "Config.db") +
        " --estacion 'Radio 98.5 FM' --desde 2024-03-15 --hasta 2024-03-15 --clave PEPSI" +
        " --comerciales --segundos 1 --salida " + Citar(salida_->Ruta()) + " >/dev/null 2>&1";
    const char* argv[] = {"/bin/sh", "-c", comando.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const auto esperar = [](const std::function<bool()>& condicion) {
      const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      for (;;) {
        if (condicion()) return true;
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    };
    const auto aMedias = [&] {
      for (const auto& a : Archivos(salida_->Ruta()))
        if (EsNombreDeFidenteTemporal(a) && fs::file_size(salida_->Ruta() + a) >= 5000) return true;
      return false;
    };
    ASSERT_TRUE(esperar([&] { return aMedias() && !LeerArchivo(h / "pid").empty(); }));
    const pid_t herramienta = std::stoi(LeerArchivo(h / "pid"));
    kill(pid, senal);
    int estado = 0;
    ASSERT_TRUE(esperar([&] { return waitpid(pid, &estado, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 128 + senal);
    EXPECT_EQ(Archivos(salida_->Ruta()), std::vector<std::string>{});
    EXPECT_TRUE(esperar([&] { return kill(herramienta, 0) != 0; }));
  }

  // What a SIGKILL leaves goes with the next batch there.
  const std::string muerto =
      salida_->Ruta() + ".Radio 98.5 FM_20240315_100140.m4a.fidente_Ab12Cd.m4a";
  EscribirArchivo(muerto, "a medias");
  fs::last_write_time(muerto, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  TIniFile(ini).WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");
  const TSalidaCli r = Fidentes("generar --config " + Citar(t_ / "Config.db") +
                                " --estacion 'Radio 98.5 FM' --desde 2024-03-15" +
                                " --hasta 2024-03-15 --clave PEPSI --comerciales --segundos 1" +
                                " --salida " + Citar(salida_->Ruta()));
  EXPECT_EQ(r.estado, 0) << r.errores;
  EXPECT_FALSE(fs::exists(muerto));
  EXPECT_EQ(Archivos(salida_->Ruta()).size(), 5u);
}
