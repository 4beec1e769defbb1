/*
 * Tests of the update module: reading and querying the catalogue from a test server, deciding
 * which files need updating, replacing files while keeping the previous version, and installing
 * plain files and 7z packages with their launchers and hook. The helpers build catalogue records,
 * set file times, read permission bits, point a service at the test server and give each test its
 * own XDG desktop. Every install test follows the same path: publish files, register them in the
 * catalogue, call InstalarActualizaciones, then check the destination, the desktop, the temporary
 * folder and the server's request log.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ServidorPrueba.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "update/NvoActualizaciones.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// One catalogue record for program PRUEBA, version 3, with every field the parser reads; fecha
// defaults to 2024-05-01 and extra to empty.
json Registro(const std::string& archivo, const std::string& version, const std::string& ubicacion,
              const std::string& destino, const std::string& fecha = "2024-05-01",
              const std::string& extra = "") {
  return {{"programa", "PRUEBA"},        {"version", 3},           {"archivo", archivo},
          {"versionarchivo", version},   {"ubicacion", ubicacion}, {"destino", destino},
          {"fechaactualizacion", fecha}, {"extra", extra}};
}

// Both the access and modification times get the same local wall-clock time; tm_isdst = -1 lets
// mktime decide daylight saving, so the hour stored is the hour asked. A failed ASSERT_EQ here
// returns only from this helper, and the calling test goes on.
void FijarFecha(const std::string& ruta, int anio, int mes, int dia, int h, int n, int s) {
  std::tm t{};
  t.tm_year = anio - 1900;
  t.tm_mon = mes - 1;
  t.tm_mday = dia;
  t.tm_hour = h;
  t.tm_min = n;
  t.tm_sec = s;
  t.tm_isdst = -1;
  const timespec ts[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, ruta.c_str(), ts, 0), 0);
}

// Only the permission bits: the 0777 mask drops the file type and the setuid, setgid and sticky
// bits, so 0755 compares directly.
mode_t Modo(const std::string& ruta) {
  struct stat st {};
  stat(ruta.c_str(), &st);
  return st.st_mode & 0777;
}

// Service aimed at the test server's base address and HTTP options; a default-built service has an
// empty url, which CatalogoPorHttps uses to show that no request is made.
TServicioActualizaciones Servicio(const TServidorPrueba& s) {
  TServicioActualizaciones v;
  v.url = s.Base();
  v.http = s.Opciones();
  return v;
}

// The private desktop of a test, through the XDG user folders.
class TEscritorioPrueba {
 public:
  // The config file names the private Escritorio folder as XDG_DESKTOP_DIR. The old
  // XDG_CONFIG_HOME is saved before setenv overwrites it, so the destructor can put it back.
  TEscritorioPrueba() {
    fs::create_directories(t_ / "config");
    fs::create_directories(t_ / "Escritorio");
    EscribirArchivo(t_ / "config/user-dirs.dirs",
                    "XDG_DESKTOP_DIR=\"" + (t_ / "Escritorio") + "\"\n");
    const char* v = getenv("XDG_CONFIG_HOME");
    if (v != nullptr) previo_ = v;
    habia_ = v != nullptr;
    setenv("XDG_CONFIG_HOME", (t_ / "config").c_str(), 1);
  }
  // Restores the variable only if it existed before; otherwise it is removed, not left set to an
  // empty value.
  ~TEscritorioPrueba() {
    if (habia_)
      setenv("XDG_CONFIG_HOME", previo_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  // The trailing slash lets callers append a file name directly, as in "herramienta.desktop".
  std::string Ruta() const { return t_ / "Escritorio/"; }

 private:
  TCarpetaTemporal t_;
  std::string previo_;
  // Tells "was unset" apart from "was set to an empty string".
  bool habia_ = false;
};

}  // namespace

// l starts with one element to show that every call clears it. Text with no "records" array counts
// as success with an empty list, but a records array holding a non-object (7) is a failure. Only
// yyyy-mm-dd dates are accepted, with any time of day dropped; every other form gives -1.
TEST(Actualizaciones, LecturaDelCatalogo) {
  TArchivosActualizacion l = {TArchivoActualizacion{}};
  for (const char* texto : {"", "no es json", "{\"otro\": 1}", "{\"records\": {}}", "[1, 2]"}) {
    EXPECT_TRUE(ExtraerArchivosDeJSON(texto, l)) << texto;
    EXPECT_TRUE(l.empty()) << texto;
  }
  EXPECT_FALSE(ExtraerArchivosDeJSON("{\"records\": [{\"archivo\": \"a\"}, 7]}", l));

  struct {
    const char* texto;
    TDateTime fecha;
  } fechas[] = {{"2024-05-01", EncodeDate(2024, 5, 1)},
                {"2024-05-01 10:20:30", EncodeDate(2024, 5, 1)},
                {"05/01/2024", -1},
                {"2024-02-30", -1},
                {"2024-5-1", -1},
                {"", -1}};
  for (const auto& f : fechas) EXPECT_EQ(FechaDeCatalogo(f.texto), f.fecha) << f.texto;
}

TEST(Actualizaciones, CatalogoPorHttps) {
  TServidorPrueba s;
  const std::string registros =
      "{\"records\": ["
      "{\"programa\": \"PRUEBA\", \"version\": 3, \"archivo\": \"a.dll\", \"versionarchivo\": "
      "\"1.2.0.0\", \"ubicacion\": \"https://x/a.dll\", \"destino\": \"%EXE_DIR%/lib\", "
      "\"fechaactualizacion\": \"2024-05-01 08:00:00\", \"extra\": \"%CREAR_SHORTCUT%\"},"
      "{\"programa\": \"PRUEBA\", \"version\": \"3\", \"archivo\": \"b.dat\", \"versionarchivo\": "
      "1.5, \"fechaactualizacion\": \"05/01/2024\"},"
      "{\"archivo\": \"c.txt\", \"destino\": null}]}";
  // The body starts with a UTF-8 byte order mark, which must not stop the JSON from parsing.
  s.Catalogo("PRUEBA", 3, "\xEF\xBB\xBF" + registros);
  s.Catalogo("ROTO", 3, "<html>no</html>");
  TArchivosActualizacion l;
  ConsultarCatalogo(Servicio(s), "PRUEBA", 3, "", l);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].Programa, "PRUEBA");
  EXPECT_EQ(l[0].Version, 3);
  EXPECT_EQ(l[0].Archivo, "a.dll");
  EXPECT_EQ(l[0].VersionArchivo, "1.2.0.0");
  EXPECT_EQ(l[0].Ubicacion, "https://x/a.dll");
  EXPECT_EQ(l[0].Destino, "%EXE_DIR%/lib");
  EXPECT_EQ(l[0].FechaActualizacion, EncodeDate(2024, 5, 1));
  EXPECT_EQ(l[0].Extra, "%CREAR_SHORTCUT%");
  // A version sent as the string "3" is read as 3, and a number 1.5 for versionarchivo becomes the
  // text "1.5"; missing fields and a null destino give empty text or 0.
  EXPECT_EQ(l[1].Version, 3);
  EXPECT_EQ(l[1].VersionArchivo, "1.5");
  EXPECT_EQ(l[1].FechaActualizacion, -1);
  EXPECT_EQ(l[2].Programa, "");
  EXPECT_EQ(l[2].Version, 0);
  EXPECT_EQ(l[2].Destino, "");

  ConsultarCatalogo(Servicio(s), "ROTO", 3, "", l);
  EXPECT_TRUE(l.empty());
  ConsultarCatalogo(Servicio(s), "", -1, "", l);  // this program: not in the catalogue
  EXPECT_TRUE(l.empty());
  TServicioActualizaciones sinServicio;
  ConsultarCatalogo(sinServicio, "PRUEBA", 3, "", l);
  EXPECT_TRUE(l.empty());

  // Each logged request is a path, a tab, then more text; only the part before the tab is
  // compared.
  const auto p = s.Peticiones();
  ASSERT_EQ(p.size(), 3u);  // no request without an address
  EXPECT_EQ(p[0].substr(0, p[0].find('\t')),
            "/api/actualizaciones/actualizaciones.php?programa=PRUEBA&version=3&archivo=");
  // Empty name and version -1 are replaced by NombreDelProducto and VersionMayor.
  EXPECT_EQ(p[2].substr(0, p[2].find('\t')),
            "/api/actualizaciones/actualizaciones.php?programa=" + NombreDelProducto() +
                "&version=" + VersionMayor() + "&archivo=");
}

// Versions are compared part by part as numbers, so 1.10 is above 1.9. With no catalogue version
// the dates are compared by day: a file from any time on 1 May is current, and one from 30 April
// 23:59:59 is older. A missing file is pending only if the catalogue gives a version or a date.
TEST(Actualizaciones, QueNecesitaActualizarse) {
  TCarpetaTemporal t;
  struct {
    const char* caso;
    const char* catalogo;   // catalogue version
    TDateTime fecha;        // catalogue date
    const char* local;      // installed version; nullptr: no file
    int dia, hora, minuto;  // installed file's date in May 2024 (0: 30 April 23:59)
    bool necesita;
  } casos[] = {
      {"más nueva", "1.5.7.36", -1, "1.5.7.35", 1, 0, 0, true},
      {"igual", "1.5.7.36", -1, "1.5.7.36", 1, 0, 0, false},
      {"10 mayor que 9", "1.10", -1, "1.9.0.0", 1, 0, 0, true},
      {"9 menor que 10", "1.9", -1, "1.10.0.0", 1, 0, 0, false},
      {"falta con versión", "1.0", -1, nullptr, 0, 0, 0, true},
      {"fecha anterior", "", EncodeDate(2024, 5, 1), "", 0, 0, 0, true},
      {"mismo día temprano", "", EncodeDate(2024, 5, 1), "", 1, 0, 0, false},
      {"mismo día tarde", "", EncodeDate(2024, 5, 1), "", 1, 23, 59, false},
      {"falta con fecha", "", EncodeDate(2024, 5, 1), nullptr, 0, 0, 0, true},
      {"falta sin fecha", "", -1, nullptr, 0, 0, 0, false},
  };
  for (const auto& c : casos) {
    fs::remove(t / "f.dat");
    if (c.local != nullptr) {
      // An empty c.local writes a file that exists but has no readable version.
      EscribirArchivo(t / "f.dat", *c.local ? ConVersion(c.local) : "sin versión");
      if (c.dia == 0)
        FijarFecha(t / "f.dat", 2024, 4, 30, 23, 59, 59);
      else
        FijarFecha(t / "f.dat", 2024, 5, c.dia, c.hora, c.minuto, 0);
    }
    TArchivoActualizacion a;
    a.Archivo = "f.dat";
    a.VersionArchivo = c.catalogo;
    a.FechaActualizacion = c.fecha;
    a.Destino = t.Ruta();
    // Filled with junk first to prove NecesitaActualizar always overwrites it: with the found
    // version, or empty when there is no file.
    a.VersionLocal = "basura";
    EXPECT_EQ(NecesitaActualizar(a, {}), c.necesita) << c.caso;
    EXPECT_EQ(a.VersionLocal, c.local != nullptr ? c.local : "") << c.caso;
    EXPECT_EQ(a.FechaLocal != -1, c.local != nullptr) << c.caso;
  }

  // CarpetaDelPrograma ends in a separator; dropping it lets "/Datos" be appended the way the
  // resolver builds it.
  std::string programa = CarpetaDelPrograma();
  programa.pop_back();
  struct {
    const char* destino;
    std::string resuelto;
  } destinos[] = {{"%EXE_DIR%/Datos", programa + "/Datos"},
                  {"", CarpetaDelPrograma()},
                  {"%RAIZ%/x/%RAIZ%", "/r/x//r"},
                  {"%exe_dir%/y", "%exe_dir%/y"}};
  // The destination is rewritten in place. %EXE_DIR% becomes the program folder, an empty
  // destination means that folder, every %RAIZ% is replaced from the map passed in (so "/r/x//r"),
  // and matching is case-sensitive, so %exe_dir% stays as written.
  for (const auto& d : destinos) {
    TArchivoActualizacion a;
    a.Archivo = "no-existe.dat";
    a.Destino = d.destino;
    a.VersionArchivo = "1.0";
    EXPECT_TRUE(NecesitaActualizar(a, {{"%RAIZ%", "/r"}}));
    EXPECT_EQ(a.Destino, d.resuelto);
  }
}

// The replaced file goes into Versiones_Anteriores: a versioned file as stem_1_5_7_36.ext.old,
// overwriting any earlier copy, and an unversioned one as name.old. Missing folders on the target
// path are created.
TEST(Actualizaciones, ReemplazarGuardaLaVersionAnterior) {
  TCarpetaTemporal t;
  fs::create_directories(t / "P/Versiones_Anteriores");
  EscribirArchivo(t / "P/Fidentes.exe", ConVersion("1.5.7.36", "viejo"));
  fs::permissions(t / "P/Fidentes.exe", fs::perms(0755));
  EscribirArchivo(t / "P/Versiones_Anteriores/Fidentes_1_5_7_36.exe.old", "más viejo");
  EscribirArchivo(t / "P/a.dat", "dato viejo");
  EscribirArchivo(t / "nuevo.exe", "nuevo");
  fs::permissions(t / "nuevo.exe", fs::perms(0644));
  EscribirArchivo(t / "nuevo.dat", "dato nuevo");

  EXPECT_EQ(NombreVersionAnterior(t / "P/Fidentes.exe"),
            t / "P/Versiones_Anteriores/Fidentes_1_5_7_36.exe.old");
  EXPECT_TRUE(ReemplazarArchivo(t / "nuevo.exe", t / "P/Fidentes.exe"));
  EXPECT_TRUE(ReemplazarArchivo(t / "nuevo.dat", t / "P/a.dat"));
  EXPECT_TRUE(ReemplazarArchivo(t / "nuevo.dat", t / "P/sub/nueva/b.dat"));
  EXPECT_EQ(LeerArchivo(t / "P/Fidentes.exe"), "nuevo");
  // The new file was 0644, so the mode comes from the file being replaced.
  EXPECT_EQ(Modo(t / "P/Fidentes.exe"), 0755u);  // keeps its run permission
  EXPECT_EQ(LeerArchivo(t / "P/Versiones_Anteriores/Fidentes_1_5_7_36.exe.old"),
            ConVersion("1.5.7.36", "viejo"));
  EXPECT_EQ(LeerArchivo(t / "P/Versiones_Anteriores/a.dat.old"), "dato viejo");
  EXPECT_EQ(LeerArchivo(t / "P/sub/nueva/b.dat"), "dato nuevo");
  EXPECT_EQ(LeerArchivo(t / "nuevo.exe"), "nuevo");  // the new file stays where it was
  EXPECT_EQ(
      Contenido(t / "P"),
      (std::vector<std::string>{
          "Fidentes.exe", "Versiones_Anteriores", "Versiones_Anteriores/Fidentes_1_5_7_36.exe.old",
          "Versiones_Anteriores/a.dat.old", "a.dat", "sub", "sub/nueva", "sub/nueva/b.dat"}));

  // A missing new file leaves the old one in place.
  EXPECT_FALSE(ReemplazarArchivo(t / "no-existe", t / "P/a.dat"));
  EXPECT_EQ(LeerArchivo(t / "P/a.dat"), "dato nuevo");
}

// An executable that is running is replaced: the process keeps running, the path holds the new
// program with its run bits, and the old one is kept as dormir.old.
TEST(Actualizaciones, ElProgramaEnMarchaSeReemplaza) {
  TCarpetaTemporal t;
  fs::create_directories(t / "P");
  fs::copy_file("/bin/sleep", t / "P/dormir");
  fs::copy_file("/bin/true", t / "nuevo");
  QProcess p;
  p.start(QString::fromStdString(t / "P/dormir"), {"60"});
  ASSERT_TRUE(p.waitForStarted(10000));
  EXPECT_TRUE(ReemplazarArchivo(t / "nuevo", t / "P/dormir"));
  EXPECT_EQ(p.state(), QProcess::Running);
  EXPECT_EQ(LeerArchivo(t / "P/dormir"), LeerArchivo("/bin/true"));
  EXPECT_EQ(Modo(t / "P/dormir") & 0111, 0111u);
  EXPECT_EQ(Ejecutar(Citar(t / "P/dormir")), 0);
  EXPECT_TRUE(fs::exists(t / "P/Versiones_Anteriores/dormir.old"));
  p.kill();
  p.waitForFinished(10000);
}

// Three records: one the server answers with 404, one versioned binary, and one whose download is
// a 7z package unpacked into the destination. The extra field " %crear_shortcut% " is lowercase
// and padded, and it still makes a launcher, unlike the case-sensitive destination placeholders.
TEST(Actualizaciones, InstalarArchivosYArchivos7z) {
  TServidorPrueba s;
  TCarpetaTemporal t;
  TEscritorioPrueba escritorio;
  const std::string d = t / "P";
  fs::create_directories(d + "/Versiones_Anteriores");
  EscribirArchivo(d + "/app.bin", ConVersion("1.5.7.35", "viejo"));
  fs::permissions(d + "/app.bin", fs::perms(0755));
  EscribirArchivo(d + "/Versiones_Anteriores/app_1_5_7_35.bin.old", "más viejo");
  s.Publicar("v2/app.bin", ConVersion("1.5.7.36", "nuevo"));
  Crear7z(s.RutaPublicada("paquete.7z"),
          {{"sub/", "", "", true}, {"sub/a.dll", "A"}, {"b.txt", "B"}});
  s.Catalogo("PRUEBA", 3,
             Catalogo({Registro("falta.dll", "1.0", s.Base() + "falta.dll", d),
                       Registro("app.bin", "1.5.7.36", s.Base() + "v2/app.bin", d, "2024-05-01",
                                " %crear_shortcut% "),
                       Registro("b.txt", "", s.Base() + "paquete.7z", d)}));
  TDialogosGuion dialogos;
  TArchivosActualizacion salida;
  InstalarActualizaciones(Servicio(s), {}, "PRUEBA", 3, {}, salida);

  ASSERT_EQ(salida.size(), 3u);
  const std::string temporal = CarpetaTemporal();
  // The error names the URL, the temporary path, the curl code and the HTTP status line.
  EXPECT_EQ(salida[0].Errores,
            FormateaError("No se pudo descargar el archivo \"" + s.Base() + "falta.dll\" en \"" +
                          temporal +
                          "falta.dll\" (CURLE_HTTP_RETURNED_ERROR: HTTP/1.0 404 File not found)"));
  EXPECT_EQ(salida[1].Errores, "");
  EXPECT_EQ(salida[1].VersionLocal, "1.5.7.35");
  EXPECT_EQ(salida[2].Errores, "");
  EXPECT_TRUE(dialogos.mostrados.empty());

  EXPECT_EQ(LeerArchivo(d + "/app.bin"), ConVersion("1.5.7.36", "nuevo"));
  EXPECT_EQ(Modo(d + "/app.bin"), 0755u);
  EXPECT_EQ(LeerArchivo(d + "/Versiones_Anteriores/app_1_5_7_35.bin.old"),
            ConVersion("1.5.7.35", "viejo"));
  EXPECT_EQ(LeerArchivo(d + "/sub/a.dll"), "A");
  EXPECT_EQ(LeerArchivo(d + "/b.txt"), "B");
  EXPECT_EQ(Contenido(escritorio.Ruta()), std::vector<std::string>{"app.bin.desktop"});
  // Neither the downloads nor any 7z_ extraction folder stay in the temporary folder.
  for (const std::string& n : Contenido(temporal)) {
    EXPECT_NE(n, "app.bin");
    EXPECT_NE(n, "paquete.7z");
    EXPECT_NE(n.substr(0, 3), "7z_");
  }

  // The three files were asked for once each, as the program.
  int descargas = 0;
  // Paths that do not start with /api/ are file downloads, the 404 one included; each one carries
  // a browser-style user agent after the tab.
  for (const std::string& p : s.Peticiones())
    if (p.find("/api/") != 0) {
      ++descargas;
      EXPECT_NE(p.find("\tMozilla/5.0 (Windows NT 10.0; WOW64; rv:42.0)"), std::string::npos);
    }
  EXPECT_EQ(descargas, 3);

  // Installed now: only the missing file is still pending, and one report has one entry.
  TArchivosActualizacion pendientes;
  ObtenerActualizaciones(Servicio(s), "PRUEBA", 3, pendientes);
  ASSERT_EQ(pendientes.size(), 1u);
  EXPECT_EQ(pendientes[0].Archivo, "falta.dll");
  // "norvo" has no catalogue entry and adds no error, so the joined text is just the one failure.
  const std::string errores =
      InstalarProgramas(Servicio(s), {{"PRUEBA", 3, {}}, {"norvo", 0, {}}}, {});
  EXPECT_EQ(errores, salida[0].Errores);
}

// The package holds a path going up with "..", an absolute path and an entry that points up two
// levels. Extraction is refused: nothing is written outside the temporary folder, the destination
// is never created and the temporary files are removed.
TEST(Actualizaciones, UnArchivo7zHostilNoSaleDeLaCarpetaTemporal) {
  TServidorPrueba s;
  TCarpetaTemporal t;
  const std::string d = t / "P";
  Crear7z(s.RutaPublicada("malo.7z"), {{"ok.txt", "ok"},
                                       {"../fuera.txt", "malo"},
                                       {"/tmp/fid_hostil_fuera.txt", "malo"},
                                       {"l", "", "../.."}});
  s.Catalogo("PRUEBA", 3, Catalogo({Registro("ok.txt", "1.0", s.Base() + "malo.7z", d)}));
  TDialogosGuion dialogos;
  TArchivosActualizacion salida;
  InstalarActualizaciones(Servicio(s), {}, "PRUEBA", 3, {}, salida);
  ASSERT_EQ(salida.size(), 1u);
  EXPECT_EQ(salida[0].Errores, "");  // counts as installed: the box said it
  ASSERT_EQ(dialogos.mostrados.size(), 1u);
  // The only report is this dialog text, which starts with a space.
  EXPECT_EQ(dialogos.mostrados[0].texto, " No fue posible extraer los archivos.");
  const std::string temporal = CarpetaTemporal();
  EXPECT_FALSE(fs::exists(temporal + "../fuera.txt"));
  EXPECT_FALSE(fs::exists("/tmp/fid_hostil_fuera.txt"));
  EXPECT_FALSE(fs::exists(d));
  for (const std::string& n : Contenido(temporal)) {
    EXPECT_NE(n, "malo.7z");
    EXPECT_NE(n.substr(0, 3), "7z_");
  }
}

// With no version and a date in 2099 the record is pending on every run, so the second install
// replaces the file again, which leaves herramienta.old. The launcher the user edited is not
// rewritten.
TEST(Actualizaciones, ElAccesoDirectoSeEscribeUnaVez) {
  TServidorPrueba s;
  TCarpetaTemporal t;
  TEscritorioPrueba escritorio;
  s.Publicar("herramienta", "h");
  // Without a version and dated ahead: pending every time.
  s.Catalogo("PRUEBA", 3,
             Catalogo({Registro("herramienta", "", s.Base() + "herramienta", t / "P", "2099-12-31",
                                "%CREAR_SHORTCUT%")}));
  TArchivosActualizacion salida;
  InstalarActualizaciones(Servicio(s), {}, "PRUEBA", 3, {}, salida);
  const std::string lanzador = escritorio.Ruta() + "herramienta.desktop";
  EXPECT_NE(LeerArchivo(lanzador).find("Exec=\"" + (t / "P/herramienta") + "\""),
            std::string::npos);
  EscribirArchivo(lanzador, "cambiado por el usuario");
  InstalarActualizaciones(Servicio(s), {}, "PRUEBA", 3, {}, salida);
  ASSERT_EQ(salida.size(), 1u);
  EXPECT_EQ(salida[0].Errores, "");
  EXPECT_EQ(LeerArchivo(lanzador), "cambiado por el usuario");
  EXPECT_EQ(Contenido(escritorio.Ruta()), std::vector<std::string>{"herramienta.desktop"});
  EXPECT_TRUE(fs::exists(t / "P/Versiones_Anteriores/herramienta.old"));
}

TEST(Actualizaciones, ElGanchoPuedeEncargarseDelArchivo) {
  TServidorPrueba s;
  TCarpetaTemporal t;
  s.Publicar("x.dat", "x");
  s.Catalogo("PRUEBA", 3, Catalogo({Registro("x.dat", "1.0", s.Base() + "x.dat", t / "P")}));
  std::string visto;
  TArchivosActualizacion salida;
  InstalarActualizaciones(
      Servicio(s),
      [&](TArchivoActualizacion& a, bool& manejado) {
        visto = LeerArchivo(a.Ubicacion);  // the downloaded file
        manejado = true;
      },
      "PRUEBA", 3, {}, salida);
  ASSERT_EQ(salida.size(), 1u);
  EXPECT_EQ(salida[0].Errores, "");
  EXPECT_EQ(visto, "x");
  EXPECT_FALSE(fs::exists(t / "P"));
  EXPECT_FALSE(fs::exists(salida[0].Ubicacion));
}
