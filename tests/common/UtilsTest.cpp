/*
 * Checks the program-wide helpers. These cover the build's identity and its version parts, the
 * private temporary folder, running a call on the main thread from another thread, the recursive
 * file walk with its filters, exclusions and link loops, the INI reader and writer, and the
 * program folder that is fixed once known. The identity tests swap the source with
 * PonerFuenteDeIdentidad and return to the built-in identity with an empty function. The
 * environment tests set a variable just around the call under test and then restore it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestSupport.h"
#include "common/NvoAsercion.h"
#include "common/NvoFuenteDeIdentidad.h"
#include "common/NvoUtils.h"

TEST(Utils, IdentidadCompilada) {
  // The product name comes back in upper case; RutaDelProducto(true) appends the major version.
  EXPECT_EQ(NombreDelProducto(), "FIDENTES");
  EXPECT_EQ(VersionMayor(), "1");
  EXPECT_EQ(VersionDelPrograma(), FID_TEST_VERSION);
  EXPECT_EQ(RutaDelProducto(false), "NORVO/FIDENTES");
  EXPECT_EQ(RutaDelProducto(true), "NORVO/FIDENTES1");
  EXPECT_EQ(RutaConfVisual(), "NORVO/FIDENTES/CONFVISUAL");
}

// A build that lacks a value of its identity fails the getter that needs it, in every build
// (this one has NDEBUG), and the next call reads the source again.
TEST(Utils, IdentidadIncompleta) {
  struct TRestaurar {
    // The destructor restores the built-in identity even when a failed assertion leaves the test
    // early.
    ~TRestaurar() { PonerFuenteDeIdentidad({}); }
  } restaurar;
  using TGetter = std::string (*)();
  struct {
    const char* producto;
    const char* version;
    TGetter getter;
    const char* mensaje;
  } casos[] = {
      {"", "1.5.7.36", NombreDelProducto,
       "No se ha definido el ProductName en las opciones del proyecto"},
      {"Fidentes", ".5.7.36", VersionMayor,
       "No se ha definido la Versión Mayor en las opciones del proyecto"},
      {"Fidentes", "", VersionDelPrograma,
       "No se ha definido la Versión en las opciones del proyecto"},
  };
  for (const auto& c : casos) {
    int lecturas = 0;
    // The lambda counts its reads, so the checks below show that each getter call reads the source
    // again instead of keeping the earlier failure.
    PonerFuenteDeIdentidad([&] {
      ++lecturas;
      return TIdentidadDelPrograma{c.producto, c.version};
    });
    // Both calls in each case throw the same message, and each one adds exactly one read.
    for (int vez = 1; vez <= 2; ++vez) {
      try {
        c.getter();
        ADD_FAILURE() << c.mensaje << ": sin error";
      } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), c.mensaje);
      }
      EXPECT_EQ(lecturas, vez) << c.mensaje;
    }
  }
  // The other values of an incomplete identity still read.
  PonerFuenteDeIdentidad([] { return TIdentidadDelPrograma{"Otro", ""}; });
  // The name still reads while the version is empty; the major version then gives the placeholder.
  EXPECT_EQ(NombreDelProducto(), "OTRO");
  EXPECT_EQ(VersionMayor(), "<info not available>");
  // Commas separate parts just as dots do: "2,0,1,4" gives major 2 and build 4, the fourth part.
  PonerFuenteDeIdentidad([] { return TIdentidadDelPrograma{"Fidentes", "2,0,1,4"}; });
  EXPECT_EQ(VersionDelPrograma(), "2,0,1,4");
  EXPECT_EQ(VersionMayor(), "2");
  EXPECT_EQ(VersionBuild(), "4");
  // An empty function goes back to the compiled identity.
  PonerFuenteDeIdentidad({});
  EXPECT_EQ(NombreDelProducto(), "FIDENTES");
  EXPECT_EQ(VersionDelPrograma(), FID_TEST_VERSION);
}

TEST(Utils, PartesDeVersion) {
  struct Caso {
    const char* version;
    const char* partes[4];
  } casos[] = {
      {"1.5.7.36", {"1", "5", "7", "36"}},
      {"2,0,1,4", {"2", "0", "1", "4"}},
      {"1.2.3.4.5", {"1", "2", "3", "4.5"}},
      {"7",
       {"<info not available>", "<info not available>", "<info not available>",
        "<info not available>"}},
  };
  for (const auto& c : casos) {
    std::string p[4];
    PartesDeVersion(c.version, p[0], p[1], p[2], p[3]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], c.partes[i]) << c.version;
  }
}

TEST(Utils, CarpetaTemporalPrivadaBajoTemp) {
  TCarpetaTemporal t;
  // CarpetaTemporal builds its folder under the "Temp" variable. The variable is set only for this
  // call and then removed.
  setenv("Temp", t.Ruta().c_str(), 1);
  const std::string c = CarpetaTemporal();
  unsetenv("Temp");
  EXPECT_EQ(c, t.Ruta() + "FIDENTES1/");
  EXPECT_TRUE(ExisteCarpeta(c));
  struct stat st {};
  ASSERT_EQ(stat(c.c_str(), &st), 0);
  // The folder is created readable, writable and enterable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Utils, EjecutarEnHiloPrincipalDesdeOtroHilo) {
  bool enPrincipal = false;
  bool listo = false;
  std::thread t([&] {
    EXPECT_FALSE(EsHiloPrincipal());
    // EjecutarEnHiloPrincipal blocks this thread until the main thread has run the call, so listo
    // is set only afterwards.
    EjecutarEnHiloPrincipal([&] { enPrincipal = EsHiloPrincipal(); });
    listo = true;  // only after the main thread ran the call
  });
  while (!listo) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  t.join();
  EXPECT_TRUE(enPrincipal);
}

TEST(Utils, RecorrerArchivosFiltraYExcluye) {
  TCarpetaTemporal t;
  CrearCarpetas(t / "sub");
  CrearCarpetas(t / "fuera");
  for (const char* n : {"a.M4A", "b.mp3", "sub/c.m4a", "fuera/d.m4a"}) {
    FILE* f = fopen((t / n).c_str(), "w");
    fclose(f);
  }
  std::vector<std::string> archivos, carpetas;
  // ".M4A" passes the ".m4a" filter and "b.mp3" does not. The exclusion is written as "FUERA" yet
  // still keeps "fuera/d.m4a" out. So both the extension and the excluded folders compare without
  // case.
  RecorrerArchivos(
      t.Ruta(), ".m4a", true, [&](const std::string& a) { archivos.push_back(a); }, {t / "FUERA"},
      [&](const std::string& c) { carpetas.push_back(c); });
  // The walk gives no fixed order, so results are sorted before comparing.
  std::sort(archivos.begin(), archivos.end());
  EXPECT_EQ(archivos, (std::vector<std::string>{t / "a.M4A", t / "sub/c.m4a"}));
  EXPECT_EQ(carpetas.size(), 2u);  // the excluded folder still gets its folder callback
}

TEST(Utils, RecorrerArchivosVisitaCadaCarpetaRealUnaVez) {
  // Two links back to the folder itself and one to a sibling: the walk ends, and every file is
  // reported once, under the first path that reached its folder.
  TCarpetaTemporal t;
  CrearCarpetas(t / "2024 03/sub");
  for (const char* n : {"2024 03/20240315_100000.m4a", "2024 03/sub/20240315_110000.m4a"}) {
    FILE* f = fopen((t / n).c_str(), "w");
    fclose(f);
  }
  // Both "loop" links point at their own folder, and "arriba" climbs back to the top folder. Each
  // of them forms a cycle that the walk must not follow twice.
  ASSERT_EQ(symlink(".", (t / "2024 03/loop").c_str()), 0);
  ASSERT_EQ(symlink(".", (t / "2024 03/sub/loop").c_str()), 0);
  ASSERT_EQ(symlink("../2024 03", (t / "2024 03/sub/arriba").c_str()), 0);
  std::vector<std::string> archivos;
  RecorrerArchivos(t / "2024 03", ".m4a", true,
                   [&](const std::string& a) { archivos.push_back(a); });
  std::sort(archivos.begin(), archivos.end());
  ASSERT_EQ(archivos.size(), 2u);
  // Only the names are compared; the count of two already shows that no file came back through a
  // link.
  EXPECT_EQ(ExtraeNombre(archivos[0]), "20240315_100000.m4a");
  EXPECT_EQ(ExtraeNombre(archivos[1]), "20240315_110000.m4a");
}

#include "common/NvoIni.h"

TEST(Ini, LeeYEscribeConservandoElOrden) {
  TCarpetaTemporal t;
  TIniFile ini(t / "p.ini");
  // When the file is missing, reads return the given default.
  EXPECT_EQ(ini.ReadInteger("CONFIG", "Segundos", 40), 40);  // no file yet
  ini.WriteInteger("CONFIG", "Segundos", 25);
  ini.WriteString("MP4BOX", "CATPARAMS", "-cat %s");
  ini.WriteString("MP4BOX", "SPLITPARAMS", "-splitx");
  ini.WriteString("MP4BOX", "EXEPATH", "/x/mp4box");
  // Section and key are matched without case, so this overwrites the earlier value while keeping
  // the spelling "CONFIG"/"Segundos".
  ini.WriteInteger("config", "segundos", -3);
  EXPECT_EQ(ini.ReadInteger("Config", "SEGUNDOS", 40), -3);
  EXPECT_EQ(ini.ReadString("MP4BOX", "EXEPATH", ""), "/x/mp4box");
  std::ifstream f(t / "p.ini");
  std::stringstream s;
  s << f.rdbuf();
  // The file is written with CRLF line ends and a blank line between sections, and keys keep their
  // order of insertion.
  EXPECT_EQ(s.str(),
            "[CONFIG]\r\nSegundos=-3\r\n\r\n[MP4BOX]\r\nCATPARAMS=-cat %s\r\n"
            "SPLITPARAMS=-splitx\r\nEXEPATH=/x/mp4box\r\n");
}

TEST(Ini, ClavesYValoresSinBlancosAlrededorDelIgual) {
  TCarpetaTemporal t;
  {
    std::ofstream f(t / "p.ini", std::ios::binary);
    // Spaces and tabs around the section name, the key, the '=' and the value are trimmed. A value
    // made only of blanks reads as empty rather than as the default.
    f << "[ REPORTES ]\r\n  Usuario = norvo \r\nContrasena\t=\t31ago64\t\r\n"
         "SegundosConexion =  7\r\nVacia =   \r\n";
  }
  TIniFile ini(t / "p.ini");
  EXPECT_EQ(ini.ReadString("REPORTES", "Usuario", ""), "norvo");
  EXPECT_EQ(ini.ReadString("REPORTES", "Contrasena", ""), "31ago64");
  EXPECT_EQ(ini.ReadInteger("REPORTES", "SegundosConexion", 5), 7);
  EXPECT_EQ(ini.ReadString("REPORTES", "Vacia", "x"), "");
  ini.WriteString("REPORTES", "Usuario", "otro");  // the key keeps its spelling
  EXPECT_EQ(ini.ReadString("reportes", "usuario", ""), "otro");
}

// The program folder is decided once: what the environment says later does not move the INI,
// the logs or Config.db of a running program.
TEST(Utils, CarpetaDelProgramaSeDecideUnaVez) {
  const std::string carpeta = CarpetaDelPrograma();
  // The folder is the variable's value with a trailing separator. The INI takes its name from the
  // program inside that folder.
  ASSERT_EQ(carpeta, IncluyeSeparador(std::getenv(kVariableCarpetaDelPrograma)));
  EXPECT_EQ(RutaIniDelPrograma(), carpeta + "test_common.ini");
  const std::string antes = std::getenv(kVariableCarpetaDelPrograma);
  // Changing the variable afterwards moves nothing; its earlier value is put back at the end.
  setenv(kVariableCarpetaDelPrograma, "/otra/carpeta", 1);
  EXPECT_EQ(CarpetaDelPrograma(), carpeta);
  EXPECT_EQ(RutaIniDelPrograma(), carpeta + "test_common.ini");
  setenv(kVariableCarpetaDelPrograma, antes.c_str(), 1);
}
