/*
 * Tests the program's file helpers: reading a version marker out of a file's bytes, listing and
 * extracting 7z archives while refusing entries that would land outside the target folder, writing
 * a desktop launcher only when none is there, and telling unreadable paths apart from missing
 * ones. Archives are built with Crear7z and read back through libarchive by Nombres before the
 * code under test sees them. Dialogs raised during extraction are caught by TDialogosGuion, so
 * each test can check what the user would have been shown.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ServidorPrueba.h"
#include "TestSupport.h"
#include "common/NvoArchivos.h"
#include "common/NvoUtils.h"

namespace fs = std::filesystem;

namespace {

// The entry names as the archive stores them (the fixtures must really hold what they claim).
std::vector<std::string> Nombres(const std::string& ruta) {
  std::vector<std::string> r;
  archive* a = archive_read_new();
  archive_read_support_format_7zip(a);
  archive_read_open_filename(a, ruta.c_str(), 10240);
  // Stops at the first header result other than ARCHIVE_OK, so an archive that cannot be read
  // gives a short list and fails the caller's size check.
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) r.push_back(archive_entry_pathname(e));
  archive_read_free(a);
  return r;
}

}  // namespace

TEST(Archivos, VersionDeArchivoPorSuMarca) {
  // This test program carries the marker as the program does.
  EXPECT_EQ(VersionDeArchivo(RutaDelEjecutable()), VersionDelPrograma());
  TCarpetaTemporal t;
  // Made at run time: a marker written whole here would stand in this program's own file.
  const std::string m = std::string("FIDENTES-") + "VERSION:";
  struct {
    std::string contenido;
    const char* version;
  } casos[] = {
      {"sin marca", ""},
      {m + std::string(1, '\0') + m + "2.0.1.7" + std::string(1, '\0'), "2.0.1.7"},
      {m + "1.2.3", ""},
      {m + "1.2.3.4.5", ""},
      // Across the reader's blocks of 1 MiB.
      {std::string((1 << 20) - 9, 'x') + m + "10.20.30.40", "10.20.30.40"},
      {std::string((1 << 20) - 2, 'x') + m + "1.5.7.36", "1.5.7.36"},
  };
  // The marker is 17 bytes: with (1 << 20) - 9 bytes before it, 9 bytes fall in the first block
  // and 8 in the second, and with (1 << 20) - 2 only 2 do; both must still be found. Three or five
  // version parts give "", and a marker followed directly by a NUL is skipped in favour of the
  // next one.
  for (const auto& c : casos) {
    EscribirArchivo(t / "f", c.contenido);
    EXPECT_EQ(VersionDeArchivo(t / "f"), c.version) << c.contenido.substr(0, 40);
  }
  // A missing file gives "", the same as a file with no marker.
  EXPECT_EQ(VersionDeArchivo(t / "no-existe"), "");
}

TEST(Archivos, ListaSoloLosArchivosYExtraeConSusCarpetas) {
  TCarpetaTemporal t;
  Crear7z(t / "a.7z", {{"bin/", "", "", true},
                       {"bin/a.dll", "dll"},
                       {"b.txt", "b"},
                       {"bin\\win.dll", "w"},  // made on Windows
                       {"bin/actual.dll", "", "a.dll"}});
  std::vector<std::string> lista;
  EXPECT_TRUE(ListarArchivosComprimidos(t / "a.7z", t / "X", lista));
  // The folder entry is left out, the backslash name becomes a file inside bin, and the link is
  // listed under its own name, in archive order.
  const std::vector<std::string> esperada = {t / "X/bin/a.dll", t / "X/b.txt", t / "X/bin/win.dll",
                                             t / "X/bin/actual.dll"};
  EXPECT_EQ(lista, esperada);
  TDialogosGuion d;
  DescomprimirArchivo(t / "a.7z", t / "X", lista);
  EXPECT_EQ(lista, esperada);
  EXPECT_TRUE(d.mostrados.empty());
  EXPECT_EQ(LeerArchivo(t / "X/bin/a.dll"), "dll");
  EXPECT_EQ(LeerArchivo(t / "X/bin/win.dll"), "w");
  // The link's target is resolved within bin, so reading it gives a.dll's bytes.
  EXPECT_EQ(LeerArchivo(t / "X/bin/actual.dll"), "dll");
}

TEST(Archivos, UnArchivoHostilNoEscribeNada) {
  struct {
    const char* caso;
    std::vector<TEntrada7z> entradas;
  } casos[] = {
      {"sube", {{"ok.txt", "ok"}, {"../x", "malo"}}},
      {"absoluto", {{"ok.txt", "ok"}, {"/tmp/fid_hostil_x", "malo"}}},
      {"sube por dentro", {{"a/../../x", "malo"}}},
      {"sube con barra invertida", {{"..\\x", "malo"}}},
      {"enlace afuera", {{"ok.txt", "ok"}, {"l", "", "../.."}}},
      {"enlace absoluto", {{"l", "", "/etc"}}},
      {"enlaces encadenados", {{"a/", "", "", true}, {"a/b", "", ".."}, {"c", "", "a/b/.."}}},
  };
  // In the chained case a/b points at X, so c's target a/b/.. resolves to dentro, one level above
  // the target.
  for (const auto& c : casos) {
    TCarpetaTemporal t;
    // The target sits inside dentro so that an escape of one level would show up in Contenido
    // below.
    fs::create_directories(t / "dentro/X");
    Crear7z(t / "h.7z", c.entradas);
    ASSERT_EQ(Nombres(t / "h.7z").size(), c.entradas.size()) << c.caso;
    // Starts non-empty to show that a refused listing clears it.
    std::vector<std::string> lista = {"previo"};
    EXPECT_FALSE(ListarArchivosComprimidos(t / "h.7z", t / "dentro/X", lista)) << c.caso;
    EXPECT_TRUE(lista.empty());
    TDialogosGuion d;
    DescomprimirArchivo(t / "h.7z", t / "dentro/X", lista);
    EXPECT_TRUE(lista.empty()) << c.caso;
    ASSERT_EQ(d.mostrados.size(), 1u) << c.caso;
    EXPECT_EQ(d.mostrados[0].tipo, "Error");
    EXPECT_EQ(d.mostrados[0].texto, " No fue posible extraer los archivos.");
    // Even ok.txt, which comes before the bad entry, must not be written.
    EXPECT_EQ(Contenido(t.Ruta()), (std::vector<std::string>{"dentro", "dentro/X", "h.7z"}))
        << c.caso;
    EXPECT_FALSE(fs::exists("/tmp/fid_hostil_x"));
  }
}

TEST(Archivos, AccesoDirectoEnElEscritorioUnaVez) {
  TCarpetaTemporal t;
  // Saved so the variable can be restored once the test ends.
  const char* antes = getenv("XDG_CONFIG_HOME");
  const std::string previo = antes ? antes : "";
  fs::create_directories(t / "config");
  fs::create_directories(t / "Mi Escritorio");
  EscribirArchivo(t / "config/user-dirs.dirs",
                  "XDG_DESKTOP_DIR=\"" + (t / "Mi Escritorio") + "\"\n");
  setenv("XDG_CONFIG_HOME", (t / "config").c_str(), 1);
  EXPECT_EQ(CarpetaEscritorio(), t / "Mi Escritorio/");

  fs::create_directories(t / "Pro $grama");
  const std::string programa = t / "Pro $grama/fidentes";
  EscribirArchivo(programa, "#!/bin/sh\n");
  EXPECT_TRUE(CrearAccesoDirecto(programa));
  const std::string lanzador = t / "Mi Escritorio/fidentes.desktop";
  const std::string texto = LeerArchivo(lanzador);
  // Inside the quoted Exec value, $ is escaped and that backslash is escaped again, as the Desktop
  // Entry format requires; Path is written as is.
  EXPECT_EQ(texto, "[Desktop Entry]\nType=Application\nVersion=1.0\nName=fidentes\nExec=\"" +
                       (t / "Pro \\\\$grama/fidentes") + "\"\nPath=" + (t / "Pro $grama") +
                       "\nTerminal=false\n");
  struct stat st {};
  ASSERT_EQ(stat(lanzador.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // A launcher already present is kept: the call fails, leaves the file's content untouched and
  // adds no other file.
  EscribirArchivo(lanzador, "del usuario");
  EXPECT_FALSE(CrearAccesoDirecto(programa));
  EXPECT_EQ(LeerArchivo(lanzador), "del usuario");
  EXPECT_EQ(Contenido(t / "Mi Escritorio"), std::vector<std::string>{"fidentes.desktop"});

  if (antes)
    setenv("XDG_CONFIG_HOME", previo.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// A folder or a recording the user may not read is told apart from one that does not exist.
// Asked as an ordinary user (root reads everything), in a child process.
TEST(Archivos, LoQueNoSePuedeLeerSeDiceAsi) {
  if (geteuid() != 0) GTEST_SKIP() << "hace falta ser root para probar como otro usuario";
  // Outside the test's private temporary folder, which another user may not enter.
  struct TCarpeta {
    std::string ruta;
    TCarpeta() {
      char plantilla[] = "/tmp/fidentes-lectura-XXXXXX";
      ruta = std::string(mkdtemp(plantilla)) + "/";
    }
    ~TCarpeta() { std::filesystem::remove_all(ruta); }
    std::string operator/(const std::string& n) const { return ruta + n; }
    const std::string& Ruta() const { return ruta; }
  } t;
  std::filesystem::create_directories(t / "cerrada/dentro");
  EscribirArchivo(t / "privado.m4a", "audio");
  EscribirArchivo(t / "publico.m4a", "audio");
  chmod((t / "cerrada").c_str(), 0700);
  chmod((t / "privado.m4a").c_str(), 0600);
  chmod((t / "publico.m4a").c_str(), 0644);
  // The top folder is opened to everyone so the lowered user can reach the entries and hit each
  // one's own permissions.
  chmod(t.Ruta().c_str(), 0755);
  const std::string carpeta = " (sin permiso para leer la carpeta)";
  const std::string archivo = " (sin permiso para leer el archivo)";
  struct Caso {
    std::string ruta;
    bool esCarpeta;
    std::string motivo;
  } casos[] = {
      {t / "cerrada", true, carpeta},       {t / "cerrada/dentro", true, carpeta},
      {t / "no-esta", true, ""},            {t.Ruta(), true, ""},
      {t / "privado.m4a", false, archivo},  {t / "publico.m4a", false, ""},
      {t / "no-esta.m4a", false, ""},
  };
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  const pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    close(tubo[0]);
    std::string r;
    // The group is changed first, because after setuid the process could no longer change it. If
    // either call fails, r stays empty and the comparison fails.
    if (setgid(65534) == 0 && setuid(65534) == 0)
      for (const auto& c : casos)
        r += (c.esCarpeta ? MotivoCarpetaIlegible(c.ruta) : MotivoArchivoIlegible(c.ruta)) + "|";
    (void)!write(tubo[1], r.data(), r.size());
    _exit(0);
  }
  close(tubo[1]);
  std::string leido;
  char buf[512];
  for (ssize_t n; (n = read(tubo[0], buf, sizeof buf)) > 0;) leido.append(buf, static_cast<size_t>(n));
  close(tubo[0]);
  waitpid(hijo, nullptr, 0);
  std::string esperado;
  // The reasons are joined with "|" in case order, matching what the child wrote.
  for (const auto& c : casos) esperado += c.motivo + "|";
  EXPECT_EQ(leido, esperado);
}
