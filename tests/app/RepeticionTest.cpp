// Running a batch again: proofs already in place are kept (--omitir-existentes), a killed run
// leaves nothing half-written under a final name and the next run finishes its job, and two
// runs into one folder take turns.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "../audio/AudioFixtures.h"
#include "AppPrueba.h"
#include "ReportesPrueba.h"
#include "app/BloqueoDeCarpeta.h"
#include "app/ConstanciaCsv.h"
#include "app/FidentesConfig.h"
#include "app/FidentesConstancia.h"
#include "app/FidentesGeneracion.h"
#include "app/VerificarConstancia.h"
#include "common/NvoIni.h"
#include "common/NvoProgressFrm.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "proofs/FidenteTemporal.h"

namespace fs = std::filesystem;

using fid::app::CsvDeConstancia;
using fid::app::Sha256DeArchivo;
using fid::app::TFidentesCertificados;
using fid::app::TVerificacionFidente;
using fid::app::VerificarConstancia;

namespace {

TDateTime F(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
  return EncodeDateTime(y, m, d, h, n, s);
}

bool EsperarA(const std::function<bool()>& condicion, int segundos = 60) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
  for (;;) {
    if (condicion()) return true;
    if (std::chrono::steady_clock::now() > limite) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::string> Archivos(const std::string& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(carpeta, ec)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// The proofs under their final names, with their bytes.
std::map<std::string, std::string> FidentesEn(const std::string& carpeta) {
  std::map<std::string, std::string> r;
  for (const auto& a : Archivos(carpeta))
    if (a[0] != '.' && fs::path(a).extension() == ".m4a") r[a] = LeerArchivo(carpeta + "/" + a);
  return r;
}

std::map<std::string, fs::file_time_type> Fechas(const std::string& carpeta) {
  std::map<std::string, fs::file_time_type> r;
  for (const auto& a : Archivos(carpeta))
    if (a[0] != '.') r[a] = fs::last_write_time(carpeta + "/" + a);
  return r;
}

// A process of the program, started without waiting for it; its output in files.
struct TProceso {
  pid_t pid = -1;
  std::string salida, errores;

  void Lanzar(const std::string& args, const TCarpetaTemporal& t, const std::string& nombre) {
    salida = t / (nombre + ".out");
    errores = t / (nombre + ".err");
    const std::string comando = "exec " + CarpetaBin() + "/fidentes " + args + " >" +
                                Citar(salida) + " 2>" + Citar(errores);
    const char* argv[] = {"/bin/sh", "-c", comando.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  }
  // The exit status, -1 when it does not end in time; a signal as 128 + its number.
  int Fin(int segundos = 120) {
    int estado = 0;
    if (!EsperarA([&] { return waitpid(pid, &estado, WNOHANG) == pid; }, segundos)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
  }
};

// The certificate's CSV the final report names.
std::string CsvDelInforme(const std::string& informe) {
  const std::string marca = "Constancia de la generación:\n  ";
  const size_t i = informe.find(marca);
  if (i == std::string::npos) return "";
  const size_t desde = i + marca.size();
  return informe.substr(desde, informe.find('\n', desde) - desde);
}

// Each row's result, the last column of the certificate's rows (they hold no commas here).
std::vector<std::string> Resultados(const std::string& csv) {
  std::vector<std::string> r;
  std::istringstream s(LeerArchivo(csv));
  std::string linea;
  std::getline(s, linea);  // the header
  while (std::getline(s, linea) && linea != "\r" && !linea.empty()) {
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    r.push_back(linea.substr(linea.rfind(',') + 1));
  }
  return r;
}

// One 10-minute recording at 10:00 of 2024-03-15 and five 30-second spots aired from 10:01,
// every 40 seconds; proofs of 32 s (one second of margin).
class Repeticion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    carpeta_ = new TCarpetaTemporal;
    CrearCarpetas(*carpeta_ / "logger/2024 03");
    CrearAudio(*carpeta_ / "logger/2024 03/20240315_100000.m4a", 600, {});
  }
  static void TearDownTestSuite() { delete carpeta_; }

  void SetUp() override {
    ASSERT_TRUE(MysqlDisponible());
    Herramienta(0, false);
    con_.reset(ConexionPrueba());
    DropBDReportes(con_.get(), 2024);
    CrearTablaReportes(con_.get(), 2024, 3);
    std::vector<TFilaReporte> filas;
    for (int i = 0; i < 5; ++i)
      filas.push_back({F(2024, 3, 15, 10, 1, 0) + i * 40 / 86400.0, 30, 2, "COCA",
                       "Spot " + std::to_string(i)});
    InsertarReportes(con_.get(), filas);
    CrearConfigDb(t_ / "Config.db", {{"Radio", CabinaPrueba(), *carpeta_ / "logger", ""}});
  }
  void TearDown() override {
    fs::remove(Ini());
    if (con_) DropBDReportes(con_.get(), 2024);
  }

  static std::string Ini() { return CarpetaDelPrograma() + "fidentes.ini"; }

  // The cutting tool: the bundled one, run as a process that notes the program's process id
  // in "llamadas" at each call; the call number `detenerEn` (from 1; 0: none) instead notes
  // its own id in "pid" and never ends, after writing part of its output when `aMedias`.
  void Herramienta(int detenerEn, bool aMedias) {
    fs::remove(h_ / "pid");
    EscribirArchivo(h_ / "cortar",
                    "#!/bin/sh\n"
                    "echo $PPID >> " +
                        Citar(h_ / "llamadas") +
                        "\n"
                        "if [ $(wc -l < " +
                        Citar(h_ / "llamadas") + ") -eq " + std::to_string(detenerEn) +
                        " ]; then\n"
                        "  for a; do [ \"$prev\" = -out ] && out=$a; prev=$a; done\n" +
                        (aMedias ? "  head -c 5000 /dev/zero > \"$out\"\n" : "") + "  echo $$ > " +
                        Citar(h_ / "pid") +
                        "\n"
                        "  exec sleep 60\n"
                        "fi\n"
                        "exec " +
                        Citar(CarpetaBin() + "/mp4box") + " \"$@\"\n");
    fs::permissions(h_ / "cortar", fs::perms::owner_all);
    TIniFile(Ini()).WriteString("MP4BOX", "EXEPATH", h_ / "cortar");
  }
  std::vector<std::string> Llamadas() {
    std::vector<std::string> r;
    std::istringstream s(LeerArchivo(h_ / "llamadas"));
    for (std::string l; std::getline(s, l);) r.push_back(l);
    return r;
  }

  std::string Generar(const std::string& salida, const std::string& mas = "") {
    return "generar --config " + Citar(t_ / "Config.db") +
           " --estacion Radio --desde 2024-03-15 --hasta 2024-03-15 --comerciales"
           " --segundos 1 --salida " +
           Citar(salida) + mas;
  }

  // The five proofs of an uninterrupted run, to compare against.
  std::map<std::string, std::string> Referencia() {
    TCarpetaTemporal ref;
    const TSalidaCli r = Fidentes(Generar(ref.Ruta()));
    EXPECT_EQ(r.estado, 0) << r.salida << r.errores;
    auto f = FidentesEn(ref.Ruta());
    EXPECT_EQ(f.size(), 5u);
    for (const auto& [nombre, bytes] : f)
      EXPECT_NEAR(DuracionFfprobe(ref / nombre), 32.0, 0.1) << nombre;
    return f;
  }

  // The window's batch of the first spot into `salida`, with its certificate.
  static TPeticionGeneracion Peticion(const std::string& salida) {
    TPeticionGeneracion p;
    p.listaVacia = false;
    p.nombreEstacion = "Radio";
    p.rutaAuralog = *carpeta_ / "logger";
    p.filas = {{F(2024, 3, 15, 10, 1, 0), true, 30 / 86400.0, true, "COCA", "Refrescos", "Spot"}};
    p.elegirCarpeta = [salida](const std::string&, std::string& c) {
      c = salida;
      return true;
    };
    p.guardarCarpeta = [](const std::string&) {};
    p.segundos = [] { return 1; };
    p.constancia = true;
    return p;
  }

  static TCarpetaTemporal* carpeta_;
  TCarpetaTemporal t_, h_;
  std::unique_ptr<TZConnection> con_;
};
TCarpetaTemporal* Repeticion::carpeta_ = nullptr;

}  // namespace

// A second run cuts nothing and leaves the proofs as they were; the certificate says
// "ya existía" and `verificar` vouches for them; a proof cut short by hand is cut again.
TEST_F(Repeticion, OmitirExistentes) {
  TCarpetaTemporal salida;
  const std::string comando = Generar(salida.Ruta(), " --constancia --omitir-existentes");
  TSalidaCli r = Fidentes(comando);
  ASSERT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(Llamadas().size(), 5u);
  EXPECT_EQ(Resultados(CsvDelInforme(r.salida)), std::vector<std::string>(5, "OK"));
  const auto primeros = FidentesEn(salida.Ruta());
  ASSERT_EQ(primeros.size(), 5u);
  const auto fechas = Fechas(salida.Ruta());

  r = Fidentes(comando);
  ASSERT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(Llamadas().size(), 5u);  // no cut started
  EXPECT_EQ(FidentesEn(salida.Ruta()), primeros);
  for (const auto& [nombre, fecha] : fechas)
    EXPECT_EQ(fs::last_write_time(salida / nombre), fecha) << nombre;
  const std::string csv = CsvDelInforme(r.salida);
  EXPECT_EQ(Resultados(csv), std::vector<std::string>(5, "ya existía"));
  TSalidaCli v = Fidentes("verificar " + Citar(csv));
  EXPECT_EQ(v.estado, 0) << v.salida << v.errores;
  EXPECT_EQ(std::count(v.salida.begin(), v.salida.end(), '\n'), 5) << v.salida;
  EXPECT_EQ(v.salida.find("modificado"), std::string::npos);

  // Cut short by hand: only that one is cut again, through its private name.
  const std::string corto = salida / "Radio_20240315_100220.m4a";
  ASSERT_TRUE(fs::exists(corto));
  fs::resize_file(corto, fs::file_size(corto) / 2);
  v = Fidentes("verificar " + Citar(csv));
  EXPECT_EQ(v.estado, 1);
  EXPECT_NE(v.salida.find("modificado\tRadio_20240315_100220.m4a"), std::string::npos) << v.salida;
  r = Fidentes(comando);
  ASSERT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(Llamadas().size(), 6u);
  EXPECT_EQ(FidentesEn(salida.Ruta()), primeros);
  EXPECT_EQ(
      Resultados(CsvDelInforme(r.salida)),
      (std::vector<std::string>{"ya existía", "ya existía", "OK", "ya existía", "ya existía"}));
  v = Fidentes("verificar " + Citar(CsvDelInforme(r.salida)));
  EXPECT_EQ(v.estado, 0) << v.salida << v.errores;
  // The same cut of the same air: the earlier certificate vouches for it again.
  v = Fidentes("verificar " + Citar(csv));
  EXPECT_EQ(v.estado, 0) << v.salida << v.errores;

  // Without the option every proof is cut again.
  r = Fidentes(Generar(salida.Ruta()));
  ASSERT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(Llamadas().size(), 11u);
  EXPECT_EQ(FidentesEn(salida.Ruta()), primeros);
}

// Only the very cut of a row is kept: a proof replaced by another proof of the same length, by
// an unrelated longer file or by other audio is cut again, whatever its length. An earlier
// certificate of the folder vouches for the proofs it lists, also once the logger has deleted
// their recordings; without one, a new cut must give the same bytes.
TEST_F(Repeticion, SoloSeConservaElMismoCorte) {
  TCarpetaTemporal salida;
  const std::string comando = Generar(salida.Ruta(), " --constancia --omitir-existentes");
  TSalidaCli r = Fidentes(comando);
  ASSERT_EQ(r.estado, 0) << r.salida << r.errores;
  const auto primeros = FidentesEn(salida.Ruta());
  ASSERT_EQ(primeros.size(), 5u);
  const std::vector<std::string> nombres = {
      "Radio_20240315_100100.m4a", "Radio_20240315_100140.m4a", "Radio_20240315_100220.m4a",
      "Radio_20240315_100300.m4a", "Radio_20240315_100340.m4a"};
  fs::copy_file(salida / nombres[1], salida / nombres[0], fs::copy_options::overwrite_existing);
  CrearAudio(salida / nombres[2], 300, {1, 2, 3});
  CrearAudio(salida / nombres[3], 100, {5});
  fs::remove(h_ / "llamadas");
  r = Fidentes(comando);
  ASSERT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(Llamadas().size(), 3u);  // only the three replaced
  EXPECT_EQ(FidentesEn(salida.Ruta()), primeros);
  EXPECT_EQ(Resultados(CsvDelInforme(r.salida)),
            (std::vector<std::string>{"OK", "ya existía", "OK", "OK", "ya existía"}));
  TSalidaCli v = Fidentes("verificar " + Citar(CsvDelInforme(r.salida)));
  EXPECT_EQ(v.estado, 0) << v.salida << v.errores;

  // No certificate to vouch: each proof is cut again and kept when the cut gives its bytes.
  for (const auto& a : Archivos(salida.Ruta()))
    if (a.rfind("Constancia_", 0) == 0) fs::remove(salida / a);
  fs::copy_file(salida / nombres[1], salida / nombres[4], fs::copy_options::overwrite_existing);
  const auto fechas = Fechas(salida.Ruta());
  fs::remove(h_ / "llamadas");
  r = Fidentes(comando);
  ASSERT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(Llamadas().size(), 5u);
  EXPECT_EQ(FidentesEn(salida.Ruta()), primeros);
  EXPECT_EQ(
      Resultados(CsvDelInforme(r.salida)),
      (std::vector<std::string>{"ya existía", "ya existía", "ya existía", "ya existía", "OK"}));
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(fs::last_write_time(salida / nombres[i]), fechas.at(nombres[i])) << nombres[i];

  // The recordings gone: the certificate still vouches for every proof it lists.
  const std::string grabacion = *carpeta_ / "logger/2024 03/20240315_100000.m4a";
  fs::rename(grabacion, grabacion + ".aparte");
  fs::remove(h_ / "llamadas");
  r = Fidentes(comando);
  fs::rename(grabacion + ".aparte", grabacion);
  ASSERT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(Llamadas().size(), 0u);
  EXPECT_EQ(Resultados(CsvDelInforme(r.salida)), std::vector<std::string>(5, "ya existía"));
}

// What an earlier certificate vouches for: the proof it lists for the same row (air time,
// aired length, margin, the clock's correction) with the hash the file has now, the file
// itself and not a link.
TEST(FidentesCertificados, SoloLaMismaFilaConElMismoContenido) {
  TCarpetaTemporal t;
  TConstancia c;
  c.estacion = "Radio";
  c.margen = 40;
  c.comprobada = c.relojCorregido = true;
  for (int i = 0; i < 2; ++i) {
    TFilaConstancia f;
    f.fecha = F(2024, 3, 15, 10, 1, i);
    f.tieneDuracion = true;
    f.durAire = 30 / 86400.0;
    f.archivo = "Radio_2024031510010" + std::to_string(i) + ".m4a";
    EscribirArchivo(t / f.archivo, "fidente " + std::to_string(i));
    f.sha256 = Sha256DeArchivo(t / f.archivo);
    f.resultado = i == 0 ? kResultadoOk : kYaExistia;
    f.comprobacion = "Verificado";
    f.correccion = i == 0 ? 1.5 : 0;
    c.filas.push_back(f);
  }
  TFilaConstancia fallida = c.filas[0];
  fallida.archivo = "Radio_20240315_110000.m4a";
  fallida.resultado = "Ocurrió un error";
  c.filas.push_back(fallida);
  EscribirArchivo(t / "Constancia_Radio_20240316_063000.csv", CsvDeConstancia(c));
  EscribirArchivo(t / fallida.archivo, "otro");
  // A certificate cut short vouches for nothing.
  TConstancia corta = c;
  corta.filas.resize(1);
  corta.filas[0].archivo = "Radio_20240315_120000.m4a";
  EscribirArchivo(t / corta.filas[0].archivo, "fidente 0");
  const std::string csv = CsvDeConstancia(corta);
  EscribirArchivo(t / "Constancia_Radio_20240317_063000.csv",
                  csv.substr(0, csv.find("Fidentes generados")));

  TFidentesCertificados certificados;
  certificados.Leer(t.Ruta());
  const TDateTime dur = 30 / 86400.0;
  struct Caso {
    const char* nombre;
    std::string archivo;
    TDateTime fecha, durAire;
    int margen;
    double correccion;
    bool avala;
  } casos[] = {
      {"la misma fila", c.filas[0].archivo, c.filas[0].fecha, dur, 40, 1.5, true},
      {"sin corrección la otra", c.filas[1].archivo, c.filas[1].fecha, dur, 40, 0, true},
      {"otra corrección", c.filas[0].archivo, c.filas[0].fecha, dur, 40, 0, false},
      {"otro margen", c.filas[0].archivo, c.filas[0].fecha, dur, 60, 1.5, false},
      {"otra hora", c.filas[0].archivo, c.filas[1].fecha, dur, 40, 1.5, false},
      {"otra duración", c.filas[0].archivo, c.filas[0].fecha, dur * 2, 40, 1.5, false},
      {"fila fallida", fallida.archivo, fallida.fecha, dur, 40, 1.5, false},
      {"sin certificar", "Radio_20240315_120000.m4a", c.filas[0].fecha, dur, 40, 1.5, false},
  };
  for (const auto& k : casos)
    EXPECT_EQ(certificados.Avala(t / k.archivo, k.fecha, k.durAire, k.margen, k.correccion),
              k.avala)
        << k.nombre;
  // Changed, or a link to the same bytes elsewhere: no longer the proof it lists.
  EscribirArchivo(t / c.filas[1].archivo, "fidente 9");
  EXPECT_FALSE(certificados.Avala(t / c.filas[1].archivo, c.filas[1].fecha, dur, 40, 0));
  TCarpetaTemporal fuera;
  EscribirArchivo(fuera / "copia", "fidente 0");
  fs::remove(t / c.filas[0].archivo);
  fs::create_symlink(fuera / "copia", t / c.filas[0].archivo);
  EXPECT_FALSE(certificados.Avala(t / c.filas[0].archivo, c.filas[0].fecha, dur, 40, 1.5));
}

// SIGKILL (no clean-up of its own) at several moments: nothing incomplete under a final name,
// no certificate, and the next run with --constancia --omitir-existentes finishes the job.
TEST_F(Repeticion, UnLoteMatadoSeTerminaDespues) {
  const auto referencia = Referencia();
  // Quick failing rows (no aired length) after the five spots: a certificate long enough to
  // be caught while it is written.
  const int kFallidas = 20000;
  struct Caso {
    std::string momento;
    int detenerEn;  // the tool's call that never ends
    bool aMedias;
    bool enLaConstancia;
  } casos[] = {
      {"durante un corte", 3, true, false},
      {"entre filas", 3, false, false},
      {"durante la constancia", 0, false, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.momento);
    TCarpetaTemporal salida, t;
    fs::remove(h_ / "llamadas");
    Herramienta(c.detenerEn, c.aMedias);
    if (c.enLaConstancia)
      con_->Ejecutar(
          "INSERT INTO REPORTES_ONDARIS_2024.R03 (Fecha, Tipo, Clave, Titulo, TipoAudio, Fuente) "
          "SELECT '2024-03-15 11:00:00' + INTERVAL seq SECOND, 1, 'FALLA', 'Sin duración', 2, "
          "'PAUTA' FROM REPORTES_ONDARIS_2024.seq_1_to_" +
          std::to_string(kFallidas));
    TProceso p;
    p.Lanzar(Generar(salida.Ruta(), " --constancia"), t, "matado");
    const auto temporalDeConstancia = [&] {
      for (const auto& a : Archivos(salida.Ruta()))
        if (a.rfind(".Constancia_", 0) == 0) return true;
      return false;
    };
    const auto temporalAMedias = [&] {
      for (const auto& a : Archivos(salida.Ruta()))
        if (EsNombreDeFidenteTemporal(a) && fs::file_size(salida / a) >= 5000) return true;
      return false;
    };
    const auto momento = [&] {
      if (c.enLaConstancia) return temporalDeConstancia();
      return !LeerArchivo(h_ / "pid").empty() && (!c.aMedias || temporalAMedias());
    };
    ASSERT_TRUE(EsperarA(momento, 120)) << LeerArchivo(p.errores);
    kill(p.pid, SIGKILL);
    EXPECT_EQ(p.Fin(), 128 + SIGKILL);
    if (c.detenerEn > 0) kill(std::stoi(LeerArchivo(h_ / "pid")), SIGKILL);  // the tool

    // What is there under a final name is whole: the proofs done, no certificate.
    const auto hechos = FidentesEn(salida.Ruta());
    EXPECT_EQ(hechos.size(), c.enLaConstancia ? 5u : 2u);
    for (const auto& [nombre, bytes] : hechos) EXPECT_EQ(bytes, referencia.at(nombre)) << nombre;
    for (const auto& a : Archivos(salida.Ruta())) {
      EXPECT_EQ(a.rfind("Constancia_", 0), std::string::npos) << a;
      // Old enough for the next run to know that nobody is writing it.
      if (a[0] == '.')
        fs::last_write_time(salida / a, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    }

    Herramienta(0, false);
    const TSalidaCli r = Fidentes(Generar(salida.Ruta(), " --constancia --omitir-existentes"));
    EXPECT_EQ(r.estado, c.enLaConstancia ? 1 : 0) << r.salida << r.errores;
    EXPECT_EQ(FidentesEn(salida.Ruta()), referencia);
    const std::string csv = CsvDelInforme(r.salida);
    std::vector<std::string> resultados = Resultados(csv);
    ASSERT_EQ(resultados.size(), 5u + (c.enLaConstancia ? kFallidas : 0));
    resultados.resize(5);
    std::vector<std::string> esperados(5, "OK");
    for (const auto& [nombre, bytes] : hechos) {
      const int fila = (std::stoi(nombre.substr(nombre.size() - 8, 2)) * 60 +
                        std::stoi(nombre.substr(nombre.size() - 6, 2)) - 60) /
                       40;
      esperados[fila] = "ya existía";
    }
    EXPECT_EQ(resultados, esperados);
    const TSalidaCli v = Fidentes("verificar " + Citar(csv));
    EXPECT_EQ(v.estado, 0) << v.salida << v.errores;
    // Nothing of the killed run is left: no private file, no certificate being written.
    for (const auto& a : Archivos(salida.Ruta()))
      EXPECT_TRUE(a.rfind("Constancia_", 0) == 0 || referencia.count(a)) << a;
    if (c.enLaConstancia)
      con_->Ejecutar("DELETE FROM REPORTES_ONDARIS_2024.R03 WHERE Clave = 'FALLA'");
  }
}

// Two runs at once into one folder: the second waits for the first, both succeed, and the
// proofs are those of a single run.
TEST_F(Repeticion, DosLotesALaVezEnUnaCarpeta) {
  const auto referencia = Referencia();
  fs::remove(h_ / "llamadas");
  TCarpetaTemporal salida, t;
  TProceso a, b;
  a.Lanzar(Generar(salida.Ruta(), " --constancia"), t, "a");
  b.Lanzar(Generar(salida.Ruta(), " --constancia"), t, "b");
  EXPECT_EQ(a.Fin(), 0) << LeerArchivo(a.salida) << LeerArchivo(a.errores);
  EXPECT_EQ(b.Fin(), 0) << LeerArchivo(b.salida) << LeerArchivo(b.errores);
  EXPECT_EQ(FidentesEn(salida.Ruta()), referencia);
  // One run's cuts, then the other's: never both cutting at once.
  const auto llamadas = Llamadas();
  ASSERT_EQ(llamadas.size(), 10u);
  for (size_t i = 1; i < 10; ++i) EXPECT_EQ(llamadas[i] == llamadas[i - 1], i != 5) << i;
  for (const TProceso* p : {&a, &b}) {
    const TSalidaCli v = Fidentes("verificar " + Citar(CsvDelInforme(LeerArchivo(p->salida))));
    EXPECT_EQ(v.estado, 0) << v.salida << v.errores;
  }
  EXPECT_EQ(Archivos(salida.Ruta()).size(), 9u);  // five proofs, two certificates
}

// A run that finds the folder taken waits for it up to [CONFIG] EsperaBloqueo seconds: it goes
// on as soon as the folder is free, and gives up past the limit saying so, writing nothing.
TEST_F(Repeticion, EsperaPorLaCarpetaConLimite) {
  TCarpetaTemporal salida, t;
  auto bloqueo = std::make_unique<TBloqueoDeCarpeta>();
  std::string error;
  ASSERT_EQ(bloqueo->Intentar(salida.Ruta(), error), TBloqueoDeCarpeta::TIntento::Tomado) << error;

  TIniFile(Ini()).WriteString("CONFIG", "EsperaBloqueo", "1");
  const TSalidaCli r = Fidentes(Generar(salida.Ruta()));
  EXPECT_EQ(r.estado, 1);
  EXPECT_NE(r.salida.find("La carpeta " + salida.Ruta() +
                          " está ocupada por otra generación de fidentes; se esperó 1 s"),
            std::string::npos)
      << r.salida;
  EXPECT_EQ(Archivos(salida.Ruta()), std::vector<std::string>{kArchivoDeBloqueo});

  TIniFile(Ini()).WriteString("CONFIG", "EsperaBloqueo", "");
  TProceso p;
  p.Lanzar(Generar(salida.Ruta()), t, "espera");
  ASSERT_TRUE(EsperarA([&] {
    return LeerArchivo(p.errores).find("Esperando a que termine otra generación de fidentes en " +
                                       salida.Ruta()) != std::string::npos;
  }));
  EXPECT_EQ(Archivos(salida.Ruta()), std::vector<std::string>{kArchivoDeBloqueo});
  bloqueo.reset();
  EXPECT_EQ(p.Fin(), 0) << LeerArchivo(p.salida) << LeerArchivo(p.errores);
  EXPECT_EQ(FidentesEn(salida.Ruta()).size(), 5u);
  // The lock file goes with the run that held it last.
  EXPECT_EQ(Archivos(salida.Ruta()).size(), 5u);
}

// The window's batch waits the same way, in the progress window, and "Cancelar" ends the wait.
TEST_F(Repeticion, CancelarLaEspera) {
  TCarpetaTemporal salida;
  TBloqueoDeCarpeta bloqueo;
  std::string error;
  ASSERT_EQ(bloqueo.Intentar(salida.Ruta(), error), TBloqueoDeCarpeta::TIntento::Tomado);
  TPeticionGeneracion p = Peticion(salida.Ruta());
  p.esperaBloqueo = 600;
  QTimer vigia;
  std::string etiqueta;
  QObject::connect(&vigia, &QTimer::timeout, [&] {
    TNvofrmProgress* v = VentanaDeProgreso();
    if (!v || !v->Etiqueta(0) || !etiqueta.empty()) return;
    etiqueta = v->Etiqueta(0)->text().toStdString();
    v->btnCancelar->click();
  });
  vigia.start(10);
  const TResultadoGeneracion r = GenerarFidentes(p);
  vigia.stop();
  EXPECT_EQ(etiqueta,
            "Esperando a que termine otra generación de fidentes en " + salida.Ruta() + " ...");
  EXPECT_TRUE(r.cancelado);
  ASSERT_EQ(r.errores.size(), 1u);
  EXPECT_NE(r.errores[0].find("Se canceló la generación de archivos"), std::string::npos);
  EXPECT_EQ(Archivos(salida.Ruta()), std::vector<std::string>{kArchivoDeBloqueo});
}

// Two rows of one second: each has its own proof, and the certificate checks.
TEST_F(Repeticion, DosFilasDelMismoSegundo) {
  TCarpetaTemporal salida;
  TPeticionGeneracion p = Peticion(salida.Ruta());
  p.filas = {p.filas[0], p.filas[0], p.filas[0]};
  p.filas[2].fecha = F(2024, 3, 15, 10, 1, 40);
  p.desde = p.hasta = F(2024, 3, 15);
  // In this process the cutter reads this program's settings.
  TIniFile(RutaIniDelPrograma()).WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");
  const TResultadoGeneracion r = GenerarFidentes(p);
  fs::remove(RutaIniDelPrograma());
  ASSERT_TRUE(r.errores.empty()) << r.Informe();
  EXPECT_EQ(r.generados, 3);
  const auto fidentes = FidentesEn(salida.Ruta());
  ASSERT_EQ(fidentes.size(), 3u);
  EXPECT_TRUE(fidentes.count("Radio_20240315_100100.m4a"));
  EXPECT_TRUE(fidentes.count("Radio_20240315_100100_2.m4a"));
  EXPECT_EQ(fidentes.at("Radio_20240315_100100.m4a"), fidentes.at("Radio_20240315_100100_2.m4a"));
  ASSERT_FALSE(r.constancia.empty());
  std::vector<TVerificacionFidente> v;
  std::string error;
  EXPECT_TRUE(VerificarConstancia(r.constancia[0], v, error)) << error;
  EXPECT_EQ(v.size(), 3u);
}

// [CONFIG] EsperaBloqueo: whole seconds from 0 to a day; anything else gives the default.
TEST(Argumentos, EsperaBloqueo) {
  const std::string ini = RutaIniDelPrograma();
  const std::pair<std::string, int> casos[] = {{"", 600},        {"0", 0},       {"45", 45},
                                               {"86400", 86400}, {"86401", 600}, {"-1", 600},
                                               {"2.5", 600},     {"mucho", 600}};
  for (const auto& [texto, segundos] : casos) {
    TIniFile(ini).WriteString("CONFIG", "EsperaBloqueo", texto);
    EXPECT_EQ(LeerEsperaBloqueo(), segundos) << texto;
  }
  std::filesystem::remove(ini);
}
