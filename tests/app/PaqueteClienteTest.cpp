#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "AppPrueba.h"
#include "ReportesPrueba.h"
#include "TsaPrueba.h"
#include "app/FidentesConstancia.h"
#include "app/PaqueteCliente.h"
#include "app/VerificarConstancia.h"
#include "common/AlSalir.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Quotes, accents and a percent sign: a key as the automation may hold it.
const std::string kClave = "Ñandú \"Bebé\" 100%";
const std::string kNombre = kClave + "_2024-03-15_2024-03-15";

// Two stations on the report server, each with its logger: the client's spots at 10:00:30 and
// 10:05:00 recorded, one at 11:10:00 whose hour no logger holds, and another client's at
// 10:02:00.
void AireDeDosEstaciones(const TCarpetaTemporal& t) {
  std::unique_ptr<TZConnection> con(ConexionPrueba());
  DropBDReportes(con.get(), 2024);
  CrearTablaReportes(con.get(), 2024, 3);
  InsertarReportes(con.get(), {{EncodeDateTime(2024, 3, 15, 10, 0, 30), 5, 2, kClave, "Verano"},
                               {EncodeDateTime(2024, 3, 15, 10, 2, 0), 5, 2, "OTRA", "Otro"},
                               {EncodeDateTime(2024, 3, 15, 10, 5, 0), 5, 2, kClave, "Verano"},
                               {EncodeDateTime(2024, 3, 15, 11, 10, 0), 5, 2, kClave, "Verano"}});
  for (const char* logger : {"uno", "dos"}) {
    EXPECT_TRUE(CrearCarpetas(t / logger + "/2024 03"));
    CrearAudio(t / logger + "/2024 03/20240315_100000.m4a", 320, {31, 301});
  }
  CrearConfigDb(t / "Config.db", {{"Radio Uno", CabinaPrueba(), t / "uno/", ""},
                                  {"Radio/Dos", CabinaPrueba(), t / "dos/", ""}});
}

std::string Paquete(const TCarpetaTemporal& t, const std::string& clave, const std::string& mas) {
  return "paquete --config " + Citar(t / "Config.db") + " --todas --clave " + Citar(clave) +
         " --desde 2024-03-15 --hasta 2024-03-15 --segundos 2 --salida " + Citar(t / "salida") +
         mas;
}

// The names right inside `carpeta`, sorted.
std::vector<std::string> Nombres(const std::string& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) r.push_back(e.path().filename());
  std::sort(r.begin(), r.end());
  return r;
}

// The zip's entries, or the reason it is not a whole zip.
std::string EntradasDelZip(const std::string& zip) {
  std::string salida;
  const int r = Ejecutar(
      "/usr/bin/python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(\"\\n\".join(sorted(z.namelist())))' " +
          Citar(zip) + " 2>&1",
      &salida);
  return r == 0 ? salida : "NO ES UN ZIP ENTERO: " + salida;
}

class TProgramaYClave : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MysqlDisponible());
    TIniFile(ini_).WriteString("MP4BOX", "EXEPATH", CarpetaBin() + "/mp4box");
  }
  void TearDown() override {
    fs::remove(ini_);
    for (const char* n : {"firma.key", "firma.pub"}) fs::remove(CarpetaDelPrograma() + n);
    std::unique_ptr<TZConnection> con(ConexionPrueba());
    DropBDReportes(con.get(), 2024);
  }
  const std::string ini_ = CarpetaDelPrograma() + "fidentes.ini";
};

// Runs the program and sends it SIGKILL when `cuando` holds for a name made in `carpeta`;
// true when it was killed there (it may have ended first).
bool MatarAlCrear(const std::string& args, const std::string& carpeta,
                  const std::function<bool(const std::string&)>& cuando) {
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  inotify_add_watch(fd, carpeta.c_str(), IN_CREATE | IN_MOVED_TO);
  const std::string comando = "exec " + CarpetaBin() + "/fidentes " + args + " >/dev/null 2>&1";
  const char* argv[] = {"/bin/sh", "-c", comando.c_str(), nullptr};
  pid_t pid = 0;
  posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);
  bool matado = false;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int estado = 0;
  while (!matado && std::chrono::steady_clock::now() < limite &&
         waitpid(pid, &estado, WNOHANG) == 0) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n = read(fd, buf, sizeof buf), i = 0; n > 0 && i < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
      if (e->len > 0 && cuando(e->name)) {
        // The shell execs the program: the same process.
        kill(pid, SIGKILL);
        matado = true;
      }
      i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  if (!matado) kill(pid, SIGKILL);
  waitpid(pid, &estado, 0);
  close(fd);
  return matado;
}

}  // namespace

// One client's spots of two stations in one package: its name, the client's certificate read
// back by verificar (the row that could not be cut included, and the exit says so), the zip
// with the same files, a second package beside the first, and a key that aired nothing.
TEST_F(TProgramaYClave, ElPaqueteDeUnClienteEnDosEstaciones) {
  TCarpetaTemporal t;
  AireDeDosEstaciones(t);
  TSalidaCli r = Fidentes(Paquete(t, kClave, " --zip"));
  EXPECT_EQ(r.estado, 1) << r.salida << r.errores;  // the 11:10 spot has no recording
  const std::string paquete = t / "salida/" + kNombre;
  EXPECT_NE(r.salida.find("Paquete para el cliente: " + paquete +
                          "\n6 anuncios al aire, 4 "
                          "fidentes escritos."),
            std::string::npos)
      << r.salida;
  EXPECT_EQ(Nombres(t / "salida"), (std::vector<std::string>{kNombre, kNombre + ".zip"}));
  const std::string csv = "Constancia_" + kNombre + ".csv";
  const std::vector<std::string> archivos = {"Constancia_" + kNombre + ".csv",
                                             "Constancia_" + kNombre + ".pdf",
                                             "datos.js",
                                             "fidentes",
                                             "fidentes.css",
                                             "fidentes.js",
                                             "fidentes/Radio Uno",
                                             "fidentes/Radio Uno/Radio Uno_20240315_100030.m4a",
                                             "fidentes/Radio Uno/Radio Uno_20240315_100500.m4a",
                                             "fidentes/Radio-Dos",
                                             "fidentes/Radio-Dos/Radio-Dos_20240315_100030.m4a",
                                             "fidentes/Radio-Dos/Radio-Dos_20240315_100500.m4a",
                                             "index.html"};
  EXPECT_EQ(Contenido(paquete), archivos);

  // The client's certificate: the station first, the air in its order, every form verificar
  // reads.
  const std::string texto = LeerArchivo(paquete + "/" + csv);
  EXPECT_EQ(texto.rfind("\xEF\xBB\xBF"
                        "Estación,Fecha y hora,Clave,Descripción,",
                        0),
            0u);
  EXPECT_NE(texto.find(
                "\r\nRadio Uno,15/03/2024 10:00:30,\"Ñandú \"\"Bebé\"\" 100%\",Interprete,Verano,"),
            std::string::npos);
  EXPECT_NE(texto.find("\r\nRadio/Dos,15/03/2024 11:10:00,"), std::string::npos);
  EXPECT_NE(texto.find("\r\nClave,\"Ñandú \"\"Bebé\"\" 100%\"\r\nEstaciones,\"Radio Uno, "
                       "Radio/Dos\"\r\n"),
            std::string::npos);
  EXPECT_EQ(texto.find(t.Ruta()), std::string::npos) << "the station's own folders";
  const TSalidaCli v = Fidentes("verificar " + Citar(paquete + "/" + csv));
  EXPECT_EQ(v.estado, 0) << v.errores;
  EXPECT_EQ(v.salida,
            "OK\tfidentes/Radio Uno/Radio Uno_20240315_100030.m4a\n"
            "OK\tfidentes/Radio-Dos/Radio-Dos_20240315_100030.m4a\n"
            "OK\tfidentes/Radio Uno/Radio Uno_20240315_100500.m4a\n"
            "OK\tfidentes/Radio-Dos/Radio-Dos_20240315_100500.m4a\n");

  // The zip holds the package's files under its name.
  std::string esperadas;
  for (const auto& a : archivos)
    if (a.find('.') != std::string::npos)  // the files, not their folders
      esperadas += kNombre + "/" + a + "\n";
  EXPECT_EQ(EntradasDelZip(paquete + ".zip"), esperadas);

  // Again: a package of its own beside the first.
  r = Fidentes(Paquete(t, kClave, " --zip"));
  EXPECT_EQ(r.estado, 1);
  EXPECT_EQ(Nombres(t / "salida"), (std::vector<std::string>{kNombre, kNombre + ".zip",
                                                             kNombre + "_2", kNombre + "_2.zip"}));
  EXPECT_EQ(Contenido(paquete + "_2").size(), archivos.size());

  // A key that aired nothing: said, and nothing written.
  r = Fidentes(Paquete(t, "NADIE", " --zip"));
  EXPECT_EQ(r.estado, 1);
  EXPECT_EQ(r.errores, "No hay anuncios de la clave NADIE en ese periodo.\n");
  EXPECT_EQ(Nombres(t / "salida").size(), 4u);
}

TEST(Argumentos, DelPaquete) {
  TCarpetaTemporal t;
  CrearConfigDb(t / "Config.db", {{"Radio", "127.0.0.1:1", "/logger/", ""}});
  const std::string base = "paquete --config " + Citar(t / "Config.db") + " --todas";
  struct Caso {
    std::string args, error;
  } casos[] = {
      {" --desde hoy --hasta hoy --salida x", "Falta --clave"},
      {" --clave A --desde hoy --hasta hoy", "Falta --salida"},
      {" --clave ' ' --desde hoy --hasta hoy --salida x",
       "--clave no puede estar vacía: es la clave del cliente."},
      {" --clave A --desde hoy --hasta hoy --salida x --constancia",
       "Opción desconocida: --constancia"},
      {" --clave A --desde hoy --hasta hoy --salida x --corregir-reloj",
       "--corregir-reloj se usa junto con --comprobar"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.args);
    const TSalidaCli r = Fidentes(base + c.args);
    EXPECT_EQ(r.estado, 2);
    EXPECT_EQ(r.errores.rfind(c.error, 0), 0u) << r.errores;
  }
  EXPECT_FALSE(fs::exists("x"));
}

// A run killed while it builds the package leaves no package under its name, and the next run
// removes what it left; a run killed while it writes the zip leaves the zip whole or absent.
TEST_F(TProgramaYClave, UnPaqueteInterrumpidoNoQuedaAMedias) {
  TCarpetaTemporal t;
  AireDeDosEstaciones(t);
  ASSERT_TRUE(CrearCarpetas(t / "salida"));
  const std::string args = Paquete(t, kClave, " --zip");
  EXPECT_TRUE(MatarAlCrear(args, t / "salida",
                           [](const std::string& n) { return n.rfind(".paquete-", 0) == 0; }));
  for (const auto& n : Nombres(t / "salida")) EXPECT_EQ(n.rfind(".paquete-", 0), 0u) << n;

  MatarAlCrear(args, t / "salida",
               [](const std::string& n) { return n[0] == '.' && n.find(".zip.") != n.npos; });
  const std::string zip = t / "salida/" + kNombre + ".zip";
  if (fs::exists(zip)) {
    EXPECT_EQ(EntradasDelZip(zip).rfind(kNombre + "/", 0), 0u);
  }
  EXPECT_TRUE(fs::exists(t / "salida/" + kNombre + "/index.html"));

  // The next run cleans what the killed ones left building, and writes a whole package.
  const TSalidaCli r = Fidentes(args);
  EXPECT_EQ(r.estado, 1) << r.salida << r.errores;
  for (const auto& n : Nombres(t / "salida")) EXPECT_NE(n.rfind(".paquete-", 0), 0u) << n;
  EXPECT_EQ(EntradasDelZip(t / "salida/" + kNombre + "_2.zip").rfind(kNombre + "_2/", 0), 0u);
}

// A client's certificate names each proof by its path in the package: only
// fidentes/<station>/<name>, through real folders, is a proof.
TEST(VerificarPaquete, SoloLasCarpetasDelPaquete) {
  TCarpetaTemporal t;
  ASSERT_TRUE(CrearCarpetas(t / "fidentes/Radio"));
  ASSERT_TRUE(CrearCarpetas(t / "otra"));
  EscribirArchivo(t / "fidentes/Radio/a.m4a", "audio");
  EscribirArchivo(t / "otra/a.m4a", "audio");
  EscribirArchivo(t / "a.m4a", "audio");
  fs::create_directory_symlink(t / "otra", t / "fidentes/Enlace");
  const std::string sha = fid::app::Sha256DeArchivo(t / "a.m4a");
  struct Caso {
    std::string archivo, estado;
  } casos[] = {
      {"fidentes/Radio/a.m4a", "OK"},       {"fidentes/Enlace/a.m4a", "falta"},
      {"fidentes/../a.m4a", "falta"},       {"a.m4a", "falta"},
      {"fidentes/Radio/../a.m4a", "falta"}, {"/fidentes/Radio/a.m4a", "falta"},
      {"fidentes//a.m4a", "falta"},
      {std::string("fidentes/Radio\0/a.m4a", 21), "falta"},
  };
  TConstancia c;
  c.cliente = true;
  c.clave = "K";
  c.estacion = "Radio";
  c.nombre = "Constancia_K";
  for (const auto& caso : casos) {
    TFilaConstancia f;
    f.estacion = "Radio";
    f.archivo = caso.archivo;
    f.sha256 = sha;
    f.resultado = kResultadoOk;
    c.filas.push_back(f);
  }
  std::vector<std::string> archivos;
  std::string error;
  ASSERT_TRUE(EscribirConstancia(c, t.Ruta(), archivos, error, [](int, int) {})) << error;
  std::vector<fid::app::TVerificacionFidente> r;
  ASSERT_TRUE(fid::app::VerificarConstancia(archivos.front(), r, error)) << error;
  ASSERT_EQ(r.size(), std::size(casos));
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].archivo, casos[i].archivo);
    EXPECT_EQ(r[i].estado, casos[i].estado) << casos[i].archivo;
  }
}

// The advertiser's page in a real browser over a signed and stamped package: rows, playing,
// and "Comprobar archivos" on the package as made, a proof changed, the CSV changed and a proof
// removed (the driver's cases), served over HTTP and opened from file://.
TEST_F(TProgramaYClave, LaPaginaEnElNavegador) {
  TCarpetaTemporal t;
  AireDeDosEstaciones(t);
  ASSERT_EQ(Fidentes("firma crear").estado, 0);
  TCertificadosTsa certificados;
  TTsaPrueba tsa(certificados);
  TIniFile(ini_).WriteString("FIRMA", "ServidorSello", tsa.Url("/bien"));
  TIniFile(ini_).WriteString("FIRMA", "CertificadosSello", certificados.CA());
  const TSalidaCli r = Fidentes(Paquete(t, kClave, ""));
  ASSERT_EQ(r.estado, 1) << r.salida << r.errores;
  const std::string paquete = t / "salida/" + kNombre;
  for (const char* n : {"firma.pub", ".csv.sig", ".csv.tsr"})
    EXPECT_TRUE(fs::exists(paquete + "/" + (n[0] == '.' ? "Constancia_" + kNombre + n : n))) << n;
  std::string salida;
  const int estado = Ejecutar(
      "/usr/bin/python3 " FID_FUENTES "/tests/app/pagina_paquete.py " + Citar(paquete) + " 2>&1",
      &salida);
  EXPECT_EQ(estado, 0) << salida;
  EXPECT_EQ(salida.find("FALLA"), std::string::npos) << salida;
}
