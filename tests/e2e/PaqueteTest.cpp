// The .deb built by CPack from this build tree: its files, and the unpacked program run as a
// user whose home is a temporary folder, without FIDENTES_CARPETA: the user's files, updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "PaquetePrueba.h"
#include "ServidorPrueba.h"
#include "common/NvoIni.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"

namespace fs = std::filesystem;

TEST_F(Paquete, TraeElProgramaSuHerramientaYSusArchivosDeEscritorio) {
  std::string lista;
  // awk keeps the permission column and the path ($6) of each entry. Lines that start with '-' are
  // regular files, so directories and links are left out of the comparison.
  ASSERT_EQ(Ejecutar("dpkg-deb -c " + Citar(Deb()) + " | awk '{print $1, $6}'", &lista), 0);
  std::vector<std::string> archivos;
  for (const std::string& l : SplitLines(lista))
    if (!l.empty() && l[0] == '-') archivos.push_back(l);
  // The sort matches the byte order of the expected list. There '-rw-r--r--' comes before
  // '-rwxr-xr-x', because '-' sorts before 'x', and paths are in order within each group.
  std::sort(archivos.begin(), archivos.end());
  const std::vector<std::string> esperados = {
      "-rw-r--r-- ./usr/lib/systemd/user/fidentes-diario.service",
      "-rw-r--r-- ./usr/lib/systemd/user/fidentes-diario.timer",
      "-rw-r--r-- ./usr/lib/systemd/user/fidentes-vigilar.service",
      "-rw-r--r-- ./usr/lib/systemd/user/fidentes-vigilar.timer",
      "-rw-r--r-- ./usr/share/applications/fidentes.desktop",
      "-rw-r--r-- ./usr/share/doc/fidentes/changelog.gz",
      "-rw-r--r-- ./usr/share/doc/fidentes/copyright",
      "-rw-r--r-- ./usr/share/fidentes/Config.db",
      "-rw-r--r-- ./usr/share/icons/hicolor/64x64/apps/fidentes.png",
      "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/fidentes.svg",
      "-rw-r--r-- ./usr/share/man/man1/fidentes.1.gz",
      "-rwxr-xr-x ./usr/bin/fidentes",
      "-rwxr-xr-x ./usr/lib/fidentes/mp4box",
  };
  EXPECT_EQ(archivos, esperados);

  std::string control;
  // dpkg-deb -f prints each requested field as a 'Name: value' line. The checks include the
  // trailing newline, so a shorter value cannot match as the prefix of a longer one.
  ASSERT_EQ(
      Ejecutar("dpkg-deb -f " + Citar(Deb()) + " Package Version Architecture Depends", &control),
      0);
  EXPECT_NE(control.find("Package: fidentes\n"), std::string::npos) << control;
  EXPECT_NE(control.find("Version: " + std::string(FID_TEST_VERSION) + "\n"), std::string::npos);
  EXPECT_NE(control.find("Architecture: amd64\n"), std::string::npos);
  // Worked out from the binaries.
  for (const char* biblioteca : {"libqt6widgets6", "libavformat59", "libmariadb3", "libportaudio2",
                                 "libsqlite3-0", "libcurl4", "libarchive13"})
    EXPECT_NE(control.find(biblioteca), std::string::npos) << biblioteca << "\n" << control;

  TCarpetaTemporal raiz;
  ASSERT_TRUE(Desempacar(raiz.Ruta()));
  const std::string escritorio = LeerArchivo(raiz / "usr/share/applications/fidentes.desktop");
  for (const char* linea : {"Exec=fidentes\n", "Icon=fidentes\n", "Categories=AudioVideo;Audio;\n",
                            "Name=Fidentes\n", "Comment=Lista lo que salió al aire"})
    EXPECT_NE(escritorio.find(linea), std::string::npos) << linea;
  std::string tablas;
  // The shipped Config.db is a template with an Estaciones table and no rows. The next test
  // depends on this when the first run reports the station 'Uno' as missing.
  ASSERT_EQ(Ejecutar("sqlite3 " + Citar(raiz / "usr/share/fidentes/Config.db") +
                         " 'SELECT count(*) FROM Estaciones'",
                     &tablas),
            0);
  EXPECT_EQ(tablas, "0\n");
  std::string manual;
  // The exit status of zcat is not checked. A missing or unreadable manual shows up as each
  // command name being absent from the empty text.
  Ejecutar("zcat " + Citar(raiz / "usr/share/man/man1/fidentes.1.gz"), &manual);
  for (const char* orden :
       {"listar", "generar", "verificar", "firma crear", "sellar", "actualizar", "estaciones listar"})
    EXPECT_NE(manual.find(orden), std::string::npos) << orden;
}

TEST_F(Paquete, ElProgramaInstaladoGuardaTodoEnLasCarpetasDelUsuario) {
  // Each case gives the XDG assignments passed to Correr, and where the configuration and the
  // state are expected to go.
  struct TCaso {
    std::string xdg;  // environment given, relative to the test folder
    std::string config, estado;
  };
  // In the first case no XDG variable is set, so the folders under HOME apply. In the second case
  // both are set, with {t} replaced by the test folder below.
  const TCaso casos[] = {
      {"", "casa/.config/fidentes/", "casa/.local/state/fidentes/"},
      {"XDG_CONFIG_HOME={t}conf XDG_STATE_HOME={t}estado", "conf/fidentes/", "estado/fidentes/"},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.xdg);
    TCarpetaTemporal t, raiz;
    ASSERT_TRUE(Desempacar(raiz.Ruta()));
    fs::create_directories(t / "casa");
    const std::string xdg = ReplaceAll(c.xdg, "{t}", t.Ruta());
    // This fingerprint is compared again at the end. It catches any file the runs create, delete
    // or rewrite inside the unpacked tree.
    const std::vector<std::string> antes = Huella(raiz.Ruta());

    TSalida r = Correr(raiz.Ruta(), t / "casa", xdg, "--version");
    EXPECT_EQ(r.estado, 0) << r.errores;
    EXPECT_EQ(r.salida, "fidentes " + std::string(FID_TEST_VERSION) + "\n");

    // First start: the empty template becomes this user's Config.db; DEBUG writes the log.
    r = Correr(raiz.Ruta(), t / "casa", xdg,
               "listar --estacion Uno --desde 2024-05-01 --hasta 2024-05-01 DEBUG");
    // Exit status 2 with this message is the expected failure for an unknown station. What matters
    // is the side effect: the user's copied Config.db and the log folder.
    EXPECT_EQ(r.estado, 2);
    EXPECT_EQ(r.errores, "No existe la estación Uno.\n");
    const std::string configDb = t / (c.config + "Config.db");
    ASSERT_TRUE(ExisteArchivo(configDb));
    EXPECT_FALSE(Contenido(t / (c.estado + "LOGS")).empty());

    // The user's copy is the one written and read from then on.
    r = Correr(
        raiz.Ruta(), t / "casa", xdg,
        "estaciones agregar --nombre Uno --cabina 127.0.0.1:" + std::to_string(PuertoCerrado()));
    EXPECT_EQ(r.estado, 0) << r.errores;
    r = Correr(raiz.Ruta(), t / "casa", xdg, "estaciones listar");
    EXPECT_EQ(r.estado, 0) << r.errores;
    // Columns are separated by tabs. The line must carry the name and the address added just
    // before.
    EXPECT_NE(r.salida.find("\tUno\t127.0.0.1:"), std::string::npos) << r.salida;
    r = Correr(raiz.Ruta(), t / "casa", xdg,
               "listar --estacion Uno --desde 2024-05-01 --hasta 2024-05-01 --comerciales");
    EXPECT_NE(r.errores.find("127.0.0.1"), std::string::npos) << r.errores;
    EXPECT_EQ(r.errores.find("No existe"), std::string::npos) << r.errores;

    // Settings: the INI the program names is the user's.
    r = Correr(raiz.Ruta(), t / "casa", xdg, "actualizar");
    // The error text of actualizar includes the INI path. It must be the fidentes.ini in the
    // user's configuration folder for this case.
    EXPECT_NE(r.errores.find(t / (c.config + "fidentes.ini")), std::string::npos) << r.errores;

    EXPECT_EQ(Huella(raiz.Ruta()), antes) << "nothing is written into the unpacked tree";
    const std::vector<std::string> hechos = Contenido(t.Ruta());
    // Everything the runs left in t must start with casa, conf or estado. rfind with position 0 is
    // a prefix test.
    for (const std::string& p : hechos)
      EXPECT_TRUE(p.rfind("casa", 0) == 0 || p.rfind("conf", 0) == 0 || p.rfind("estado", 0) == 0)
          << p;
  }
}

TEST_F(Paquete, LasActualizacionesNoTocanLasCarpetasDelPaquete) {
  TServidorPrueba s;
  TCarpetaTemporal t, raiz;
  ASSERT_TRUE(Desempacar(raiz.Ruta()));
  const std::vector<std::string> antes = Huella(raiz.Ruta());
  // Three payloads are published. The product catalogue lists the program and its tool, and a
  // second catalogue, norvo, lists a shared file whose destination is inside t.
  s.Publicar("fidentes", "otro programa");
  s.Publicar("mp4box", "otra herramienta");
  s.Publicar("comun.dat", "archivo comun");
  const auto registro = [&s](const std::string& archivo, const std::string& destino) {
    return nlohmann::json{{"archivo", archivo},
                          {"versionarchivo", "9.0"},
                          {"ubicacion", s.Base() + archivo},
                          {"destino", destino},
                          {"fechaactualizacion", "2024-05-01"}};
  };
  // Both records of the product catalogue point into the unpacked package: one at %EXE_DIR%, the
  // other at raiz/usr/lib/fidentes. The expected outputs below list only comun.dat, so such
  // records are neither listed nor installed.
  s.Catalogo(NombreDelProducto(), std::stoi(VersionMayor()),
             nlohmann::json{{"records",
                             {registro("fidentes", "%EXE_DIR%"),
                              registro("mp4box", raiz / "usr/lib/fidentes")}}}
                 .dump());
  s.Catalogo("norvo", 0,
             nlohmann::json{{"records", {registro("comun.dat", t / "comunes")}}}.dump());
  const std::string casa = t / "casa";
  fs::create_directories(casa + "/.config/fidentes");
  // Correr gets no XDG variables here, so the update settings go into the default INI under HOME.
  TIniFile ini(casa + "/.config/fidentes/fidentes.ini");
  ini.WriteString("ACTUALIZACIONES", "URL", s.Base());
  ini.WriteString("ACTUALIZACIONES", "ArchivoCA", s.CA());

  TSalida r = Correr(raiz.Ruta(), casa, "", "actualizar --lista");
  EXPECT_EQ(r.estado, 0) << r.errores;
  // The catalogue's 2024-05-01 comes back as 01/05/2024. The local version and date columns are
  // empty because comun.dat is not present yet.
  EXPECT_EQ(r.salida,
            "Archivo\tVersionArchivo\tFechaActualizacion\tVersionLocal\tFechaLocal\n"
            "comun.dat\t9.0\t01/05/2024\t\t\n");
  r = Correr(raiz.Ruta(), casa, "", "actualizar");
  EXPECT_EQ(r.estado, 0) << r.errores;
  EXPECT_EQ(r.salida, "comun.dat\t9.0\tinstalado\n");
  EXPECT_EQ(LeerArchivo(t / "comunes/comun.dat"), "archivo comun");
  EXPECT_EQ(Huella(raiz.Ruta()), antes);
}
