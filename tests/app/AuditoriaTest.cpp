/*
 * Runs the audit end to end against a generated day of air and a MySQL report table, both from the
 * command line and from the window. A suite-wide temporary folder is built once and holds the
 * audio clips and two logger recordings, one of them re-encoded at 32 kHz. Before each test the
 * 2024 report tables, the Config.db with both stations and the program's ini are rebuilt. The ini
 * maps the reported Windows folder to the generated audio. The tests read the tab-separated output
 * through Tabla and compare each row's state, coincidence and clock difference, and also check the
 * CSV the audit writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <set>

#include "AireDePrueba.h"
#include "AppPrueba.h"
#include "ReportesPrueba.h"
#include "app/AuditoriaFrm.h"
#include "app/FidentesConfig.h"
#include "app/FidentesFrm.h"
#include "app/FidentesMainFrm.h"
#include "common/AlSalir.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"

namespace {

namespace fs = std::filesystem;

// The logger's clock runs 20 s ahead of the automation's; two of its hours, 10:00 and 11:00,
// each four minutes long here. On the automation's clock:
//   10:00:10 A (speech), reported           10:01:10 B (music), reported
//   10:02:20 D, reported, half of it aired  11:00:20 B again, not reported
//   11:02:00 C, reported, never aired       and C's hour holds program there
constexpr double kReloj = 20;

class Auditoria : public ::testing::Test {
 protected:
  // Built once per suite; each test's SetUp only rebuilds the database rows and the files that a
  // test may change.
  static void SetUpTestSuite() {
    datos_ = new TCarpetaTemporal;
    const TCarpetaTemporal& t = *datos_;
    CrearCarpetas(t / "audios");
    CrearCarpetas(t / "logger/2024 03");
    CrearLocucion(t / "audios/A.wav",
                  "Ferretería La Tuerca, todo para su casa. Visítenos en avenida Juárez.", "es", 1);
    CrearMusica(t / "audios/B.wav", 15, 3);
    CrearMusica(t / "audios/C.wav", 15, 9);
    CrearMusica(t / "audios/D.wav", 20, 5);
    // D_mitad keeps only the first 10 s of D's 20, so the reported 20 s airing of D is expected as
    // Incompleto.
    CorrerOSalir("ffmpeg -nostdin -v error -y -i " + Citar(t / "audios/D.wav") + " -t 10 " +
                 Citar(t / "audios/D_mitad.wav"));
    // Maps a time on the automation's clock to seconds into the two-hour air. Each hour spans 240
    // s and the logger runs kReloj ahead. For example, en(11, 20) = 1*240 + 20 + 20 = 280, which
    // is 40 s into the 11:00 recording.
    auto en = [](double hora, double segundos) { return (hora - 10) * 240 + segundos + kReloj; };
    // Each recording covers its own 240 s of the 480 s air. The clip list places A, B, D_mitad and
    // B again; C is never placed.
    CrearAire({{t / "logger/2024 03/20240315_100000.m4a", 0, 240},
               {t / "logger/2024 03/20240315_110000.m4a", 240, 480}},
              480,
              {{t / "audios/A.wav", en(10, 10), 0},
               {t / "audios/B.wav", en(10, 70), 0},
               {t / "audios/D_mitad.wav", en(10, 140), 0},
               {t / "audios/B.wav", en(11, 20), 0}});
    // The same air from a logger that records at 32 kHz, which no analysis rate divides.
    CrearCarpetas(t / "logger32/2024 03");
    // Re-encodes both hours at 32 kHz into logger32 under the same file names, so Radio/Zeta32
    // sees the same airings.
    for (const char* hora : {"20240315_100000.m4a", "20240315_110000.m4a"})
      CorrerOSalir("ffmpeg -nostdin -v error -y -i " + Citar(t / "logger/2024 03/" + hora) +
                   " -ar 32000 -c:a aac -b:a 64k " + Citar(t / "logger32/2024 03/" + hora));
  }
  static void TearDownTestSuite() { delete datos_; }

  void SetUp() override {
    // Database tests fail outright rather than skip when MySQL is absent.
    ASSERT_TRUE(MysqlDisponible());
    const TCarpetaTemporal& t = *datos_;
    std::unique_ptr<TZConnection> con(ConexionPrueba());
    // Dropping before creating also clears tables left behind by an interrupted run.
    DropBDReportes(con.get(), 2024);
    CrearTablaReportes(con.get(), 2024, 3);
    auto fila = [](TDateTime fecha, double segundos, const std::string& clave,
                   const std::string& archivo) {
      TFilaReporte f{fecha, segundos, 2, clave};
      f.archivo = archivo;
      return f;
    };
    // Times here are on the automation's clock. The D row's path and name are lowercase, yet its
    // airing is expected to be found. B's second airing has no row at all.
    InsertarReportes(
        con.get(),
        {fila(EncodeDateTime(2024, 3, 15, 10, 0, 10), 6, "A-1", "D:\\Audios\\A.wav"),
         fila(EncodeDateTime(2024, 3, 15, 10, 1, 10), 15, "B-1", "D:\\Audios\\B.wav"),
         fila(EncodeDateTime(2024, 3, 15, 10, 2, 20), 20, "D-1", "d:\\audios\\d.wav"),
         fila(EncodeDateTime(2024, 3, 15, 11, 2, 0), 15, "C-1", "D:\\Audios\\C.wav"),
         // Another day's row: its spot is sought too, and none of its airings is this day's.
         fila(EncodeDateTime(2024, 3, 20, 9, 0, 0), 15, "C-1", "D:\\Audios\\C.wav")});
    // Both stations use the test's cabin and differ only in their recording folder.
    CrearConfigDb(t / "Config.db", {{"Radio/Uno", CabinaPrueba(), t / "logger/", ""},
                                    {"Radio/Zeta32", CabinaPrueba(), t / "logger32/", ""}});
    EscribirArchivo(ini_, "[RUTAS]\nD:\\Audios\\=" + t / "audios/" + "\n");
  }
  void TearDown() override {
    fs::remove(ini_);
    std::unique_ptr<TZConnection> con(ConexionPrueba());
    DropBDReportes(con.get(), 2024);
  }

  // Appends options to the base command, which audits Radio/Uno over the single day 2024-03-15.
  static std::string Auditar(const std::string& mas) {
    return "auditar --config " + Citar(*datos_ / "Config.db") +
           " --estacion Radio/Uno --desde 2024-03-15 --hasta 2024-03-15" + mas;
  }

  static TCarpetaTemporal* datos_;
  const std::string ini_ = CarpetaDelPrograma() + "fidentes.ini";
};
TCarpetaTemporal* Auditoria::datos_ = nullptr;

// Splits the output into lines and each line on tabs. std::getline drops a final empty field, so a
// trailing tab adds one back. For example, "a\t\t" yields "a" and "" from getline plus the added
// "", three fields, which matches rows whose last columns are empty.
std::vector<std::vector<std::string>> Tabla(const std::string& texto) {
  std::vector<std::vector<std::string>> r;
  std::istringstream s(texto);
  std::string linea;
  while (std::getline(s, linea)) {
    std::vector<std::string> campos;
    std::string campo;
    std::istringstream l(linea);
    while (std::getline(l, campo, '\t')) campos.push_back(campo);
    if (!linea.empty() && linea.back() == '\t') campos.push_back("");
    r.push_back(campos);
  }
  return r;
}

}  // namespace

// Every kind of airing and row in one day, on the automation's clock, and the day's CSV.
TEST_F(Auditoria, UnDiaContraElReporte) {
  // The audit is expected to create the auditorias folder inside this temporary one.
  TCarpetaTemporal salida;
  const TSalidaCli r = Fidentes(Auditar(" --salida " + Citar(salida / "auditorias")));
  // Exit 1 is expected for a day with findings; the empty day checked below expects 0.
  EXPECT_EQ(r.estado, 1) << r.salida << r.errores;
  EXPECT_NE(r.errores.find("Radio/Uno 15/03/2024: El reloj del grabador difiere en 20.0 s del de "
                           "la automatización (2 anuncios reportados al aire)"),
            std::string::npos)
      << r.errores;
  const auto tabla = Tabla(r.salida);
  // A header and five rows; the 20 March row lies outside the audited day.
  ASSERT_EQ(tabla.size(), 6u) << r.salida;
  EXPECT_EQ(tabla[0], (std::vector<std::string>{"Fecha", "Estacion", "Clave", "Archivo", "Estado",
                                                "Coincidencia", "Diferencia"}));
  struct TEsperada {
    const char *fecha, *clave, *archivo, *estado;
    bool alAire, reportada;
  };
  const TEsperada esperadas[] = {
      {"15/03/2024 10:00:10", "A-1", "D:\\Audios\\A.wav", "Reportado y al aire", true, true},
      {"15/03/2024 10:01:10", "B-1", "D:\\Audios\\B.wav", "Reportado y al aire", true, true},
      {"15/03/2024 10:02:20", "D-1", "d:\\audios\\d.wav", "Incompleto", true, true},
      {"15/03/2024 11:00:20", "B-1", "D:\\Audios\\B.wav", "Al aire sin reporte", true, false},
      {"15/03/2024 11:02:00", "C-1", "D:\\Audios\\C.wav", "Reportado sin aire", false, true}};
  for (size_t i = 0; i < std::size(esperadas); ++i) {
    const auto& e = esperadas[i];
    const auto& f = tabla[i + 1];
    ASSERT_EQ(f.size(), 7u) << i;
    EXPECT_EQ(f[0], e.fecha) << i;
    EXPECT_EQ(f[1], "Radio/Uno");
    EXPECT_EQ(f[2], e.clave) << i;
    EXPECT_EQ(f[3], e.archivo) << i;
    EXPECT_EQ(f[4], e.estado) << i;
    // Aired rows must show a coincidence of at least 40; C, never aired, shows none.
    if (e.alAire)
      EXPECT_GE(std::atoi(f[5].c_str()), 40) << i;
    else
      EXPECT_EQ(f[5], "") << i;
    // Only airings matched to a report row get a difference, within half a second once the 20 s
    // offset is taken out. The unreported B and the unaired C leave it blank.
    if (e.alAire && e.reportada)
      EXPECT_LE(std::fabs(std::atof(f[6].c_str())), 0.5) << i << ": " << f[6];
    else
      EXPECT_EQ(f[6], "") << i;
  }

  // The CSV: what the terminal shows, for a spreadsheet.
  EXPECT_EQ(Contenido(salida / "auditorias"),
            std::vector<std::string>{"Auditoria_Radio-Uno_20240315.csv"});
  const std::string csv = LeerArchivo(salida / "auditorias/Auditoria_Radio-Uno_20240315.csv");
  // rfind from position 0 tests for a prefix. The CSV must start with a three-byte mark, then the
  // header with accented titles, CRLF line ends and then the first row.
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF" "Fecha y hora,Estación,Clave,Archivo,Estado,Coincidencia,"
                      "Diferencia (s)\r\n15/03/2024 10:00:10,Radio/Uno,A-1,D:\\Audios\\A.wav,"
                      "Reportado y al aire,",
                      0),
            0u)
      << csv;
  // C's row ends with its two empty columns right before the CRLF.
  EXPECT_NE(csv.find("\r\n15/03/2024 11:02:00,Radio/Uno,C-1,D:\\Audios\\C.wav,Reportado sin aire,,"
                     "\r\n"),
            std::string::npos)
      << csv;
  // Six line ends: the header and five rows.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6);

  // A day with neither report nor air: nothing to say, and nothing wrong.
  const TSalidaCli vacio = Fidentes("auditar --config " + Citar(*datos_ / "Config.db") +
                                    " --todas --desde 2024-03-16 --hasta 2024-03-16");
  EXPECT_EQ(vacio.estado, 0) << vacio.errores;
  EXPECT_EQ(vacio.salida, "Fecha\tEstacion\tClave\tArchivo\tEstado\tCoincidencia\tDiferencia\n");
}

// A recording at a rate the analysis cannot take as it is goes through the resampler: the same
// airings and states.
TEST_F(Auditoria, AOtraFrecuencia) {
  // The same audit, for the station whose recordings are at 32 kHz.
  const TSalidaCli r = Fidentes("auditar --config " + Citar(*datos_ / "Config.db") +
                                " --estacion Radio/Zeta32 --desde 2024-03-15 --hasta 2024-03-15");
  EXPECT_EQ(r.estado, 1) << r.errores;
  std::vector<std::string> estados;
  for (const auto& f : Tabla(r.salida))
    if (f.size() == 7 && f[0] != "Fecha") estados.push_back(f[0].substr(11) + " " + f[4]);
  EXPECT_EQ(estados, (std::vector<std::string>{
                         "10:00:10 Reportado y al aire", "10:01:10 Reportado y al aire",
                         "10:02:20 Incompleto", "11:00:20 Al aire sin reporte",
                         "11:02:00 Reportado sin aire"}))
      << r.salida << r.errores;
}

// Wrong arguments: exit 2 and the cause first.
TEST(AuditoriaArgumentos, Errores) {
  TCarpetaTemporal t;
  // Only the last case reaches this Config.db; every other case fails on its arguments first.
  CrearConfigDb(t / "Config.db", {{"Radio", "127.0.0.1:1", t / "logger/", ""}});
  const std::string db = " --config " + Citar(t / "Config.db");
  const struct {
    std::string args, primeraLinea;
  } casos[] = {
      {"auditar", "Falta --desde"},
      {"auditar --estacion Radio --desde hoy", "Falta --hasta"},
      {"auditar --desde hoy --hasta hoy", "Falta --estacion"},
      {"auditar --estacion", "Falta el valor de --estacion"},
      {"auditar --todas --estacion Radio --desde hoy --hasta hoy",
       "--todas se usa en lugar de --estacion."},
      {"auditar --estacion Radio --desde hoy --hasta hoy --zip", "Opción desconocida: --zip"},
      {"auditar --estacion Radio --desde 2024-02-30 --hasta hoy",
       "Las fechas se escriben AAAA-MM-DD, hoy, ayer o -N (N días antes de hoy)."},
      {"auditar --estacion Radio --desde 2024-03-16 --hasta 2024-03-15",
       "La fecha de --desde (2024-03-16) es posterior a la de --hasta (2024-03-15)."},
      {"auditar --estacion Nadie --desde hoy --hasta hoy" + db, "No existe la estación Nadie."},
  };
  for (const auto& c : casos) {
    const TSalidaCli r = Fidentes(c.args);
    EXPECT_EQ(r.estado, 2) << c.args;
    // Only the first line of the errors is compared; more lines may follow it.
    EXPECT_EQ(r.errores.substr(0, r.errores.find('\n')), c.primeraLinea) << c.args;
    EXPECT_EQ(r.salida, "") << c.args;
  }
  const TSalidaCli ayuda = Fidentes("auditar --help");
  EXPECT_EQ(ayuda.estado, 0);
  // Help exits 0 and begins with the usage line.
  EXPECT_EQ(ayuda.salida.rfind("Uso:\n  fidentes auditar (--estacion NOMBRE|ID | --todas)", 0), 0u);
  // The program's general help lists the audit command too.
  EXPECT_NE(Fidentes("--help").salida.find("  fidentes auditar "), std::string::npos);
}

// "Auditoría del aire…" for the chosen station and day: the same rows in a grid, the states in
// colour, and the export writing the command line's CSV.
TEST_F(Auditoria, EnLaVentana) {
  // This process's own settings (the program's are the command line's).
  EscribirArchivo(RutaIniDelPrograma(), LeerArchivo(ini_));
  // Holds the removal of the settings copy written just above.
  const fid::common::TAlSalir quitar([] { fs::remove(RutaIniDelPrograma()); });
  TDialogosGuion dialogos;
  TFrmFidentesMain v(*datos_ / "Config.db");
  TfrmFidentes* f = v.Fidentes();
  v.show();
  f->Fecha1->setDate(QDate(2024, 3, 15));
  f->Fecha2->setDate(QDate(2024, 3, 15));
  // With no station chosen, the button only shows a message.
  f->btnAuditoria->click();
  EXPECT_EQ(dialogos.Ultimo(), "Elija una estación.");
  // Index 0 is expected to be Radio/Uno, as each row's station column confirms below.
  f->cbEstaciones->setCurrentIndex(0);
  f->btnAuditoria->click();
  auto* a = f->findChild<TFrmAuditoria*>();
  ASSERT_NE(a, nullptr) << dialogos.Ultimo();
  ASSERT_EQ(a->tabla->rowCount(), 5);
  // Collects the background colour of the state column. The two rows in the same state share one
  // colour, so five rows give four colours.
  std::set<QRgb> colores;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a->tabla->item(i, 1)->text().toStdString(), "Radio/Uno");
    colores.insert(a->tabla->item(i, 4)->background().color().rgb());
  }
  EXPECT_EQ(a->tabla->item(4, 4)->text().toStdString(), "Reportado sin aire");
  EXPECT_EQ(colores.size(), 4u);  // four states, four colours
  // The summary carries the same 20.0 s clock difference as the command line's message.
  EXPECT_NE(a->lblResumen->text().toStdString().find("20.0 s"), std::string::npos);
  // When FID_CAPTURAS is set, the window is also saved there as a picture.
  if (const char* capturas = std::getenv("FID_CAPTURAS"))
    a->grab().save(QString::fromStdString(std::string(capturas) + "/auditoria.png"));

  TCarpetaTemporal t;
  // The scripted save dialog answers with a name that has no extension; the file is expected with
  // .csv added.
  dialogos.archivos.push_back(t / "exportada");
  a->btnExportar->click();
  const std::string csv = LeerArchivo(t / "exportada.csv");
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF" "Fecha y hora,Estación,", 0), 0u) << csv;
  // The export has the same six lines as the command line's CSV.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6);
}
