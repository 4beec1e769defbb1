// The writer of new files: exclusive temporaries, names given with or without replacing, and
// nothing left behind by a failure, a forgotten object or a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "TestSupport.h"
#include "common/ArchivoNuevo.h"

namespace fs = std::filesystem;
using fid::common::EscribirArchivoNuevo;
using fid::common::TArchivoNuevo;
using fid::common::TReemplazo;

namespace {

TEST(ArchivoNuevo, TemporalesExclusivosYOcultosJuntoAlDestino) {
  TCarpetaTemporal t;
  // Many at once in one folder: each a new, empty, hidden file of its own.
  std::set<std::string> nombres;
  {
    TArchivoNuevo archivos[50];
    for (auto& a : archivos) {
      ASSERT_TRUE(a.Crear(t.Ruta(), ".Prueba_", ".tmp")) << a.Error();
      const std::string nombre = fs::path(a.Temporal()).filename().string();
      EXPECT_EQ(nombre.size(), std::string(".Prueba_").size() + 8 + 4) << nombre;
      EXPECT_EQ(nombre.rfind(".Prueba_", 0), 0u) << nombre;
      EXPECT_EQ(fs::file_size(a.Temporal()), 0u);
      nombres.insert(nombre);
    }
    EXPECT_EQ(nombres.size(), 50u);
    EXPECT_EQ(Contenido(t.Ruta()).size(), 50u);
  }
  EXPECT_EQ(Contenido(t.Ruta()), std::vector<std::string>{});  // none confirmed: all removed

  // Beside the target, named after it; a name as long as the file system takes still gets
  // its temporary, and the final name is refused as too long only when it is given.
  TArchivoNuevo a;
  ASSERT_TRUE(a.CrearPara(t / "informe.sql"));
  EXPECT_EQ(fs::path(a.Temporal()).parent_path(), fs::path(t / "informe.sql").parent_path());
  EXPECT_EQ(fs::path(a.Temporal()).filename().string().rfind(".informe.sql.", 0), 0u);
  const std::string largo = t / std::string(255, 'n');
  TArchivoNuevo b;
  ASSERT_TRUE(b.CrearPara(largo)) << b.Error();
  EXPECT_TRUE(b.Escribir("x"));
  EXPECT_TRUE(b.Terminar(largo));
  EXPECT_EQ(LeerArchivo(largo), "x");
  TArchivoNuevo c;
  ASSERT_TRUE(c.CrearPara(largo + "n"));
  EXPECT_FALSE(c.Terminar(largo + "n"));
  EXPECT_EQ(c.Error(), ENAMETOOLONG);

  // A folder that is not there: the cause, and nothing made.
  TArchivoNuevo d;
  EXPECT_FALSE(d.CrearPara(t / "no existe/x.txt"));
  EXPECT_EQ(d.Error(), ENOENT);
  EXPECT_EQ(d.Temporal(), "");
}

// Each mode against what has the final name: nothing, a file, a link to nowhere.
TEST(ArchivoNuevo, ReemplazaSoloCuandoSeLePide) {
  enum class TPrevio { kNada, kArchivo, kEnlaceRoto };
  const struct TCaso {
    const char* nombre;
    TPrevio previo;
    TReemplazo reemplazo;
    int error;  // 0: the new file has the name
  } casos[] = {
      {"nuevo", TPrevio::kNada, TReemplazo::kNo, 0},
      {"no reemplaza un archivo", TPrevio::kArchivo, TReemplazo::kNo, EEXIST},
      {"no reemplaza un enlace roto", TPrevio::kEnlaceRoto, TReemplazo::kNo, EEXIST},
      {"reemplaza un archivo", TPrevio::kArchivo, TReemplazo::kSi, 0},
      {"reemplaza sin haber nada", TPrevio::kNada, TReemplazo::kSi, 0},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    TCarpetaTemporal t;
    const std::string ruta = t / "datos.txt";
    if (caso.previo == TPrevio::kArchivo) EscribirArchivo(ruta, "anterior");
    if (caso.previo == TPrevio::kEnlaceRoto) fs::create_symlink(t / "ninguno", ruta);
    const auto antes = Contenido(t.Ruta());
    // More than one block, so that the buffered and the direct writes both go through.
    const std::string nuevo(600 * 1024, 'n');
    EXPECT_EQ(EscribirArchivoNuevo(ruta, nuevo, caso.reemplazo), caso.error);
    if (caso.error == 0) {
      EXPECT_EQ(LeerArchivo(ruta), nuevo);
      EXPECT_EQ(Contenido(t.Ruta()), std::vector<std::string>{"datos.txt"});
    } else {
      EXPECT_EQ(Contenido(t.Ruta()), antes);
      if (caso.previo == TPrevio::kArchivo) {
        EXPECT_EQ(LeerArchivo(ruta), "anterior");
      }
      if (caso.previo == TPrevio::kEnlaceRoto) {
        EXPECT_TRUE(fs::is_symlink(ruta));
      }
    }
  }
}

// A pair named together (the certificate's CSV and PDF): the first name is taken back when
// the second cannot be had, and both go to the next free names.
TEST(ArchivoNuevo, RetirarDevuelveElNombre) {
  TCarpetaTemporal t;
  EscribirArchivo(t / "par.pdf", "ajeno");
  TArchivoNuevo csv, pdf;
  ASSERT_TRUE(csv.Crear(t.Ruta(), ".Par_"));
  ASSERT_TRUE(pdf.Crear(t.Ruta(), ".Par_"));
  csv.Escribir("c");
  pdf.Escribir("p");
  ASSERT_TRUE(csv.Cerrar());
  ASSERT_TRUE(pdf.Cerrar());
  ASSERT_TRUE(csv.Colocar(t / "par.csv"));
  ASSERT_FALSE(pdf.Colocar(t / "par.pdf"));
  EXPECT_EQ(pdf.Error(), EEXIST);
  csv.Retirar();
  EXPECT_FALSE(fs::exists(t / "par.csv"));
  ASSERT_TRUE(csv.Colocar(t / "par_2.csv"));
  ASSERT_TRUE(pdf.Colocar(t / "par_2.pdf"));
  csv.Confirmar();
  pdf.Confirmar();
  EXPECT_EQ(Contenido(t.Ruta()), (std::vector<std::string>{"par.pdf", "par_2.csv", "par_2.pdf"}));
  EXPECT_EQ(LeerArchivo(t / "par_2.csv"), "c");
  EXPECT_EQ(LeerArchivo(t / "par.pdf"), "ajeno");
}

// SIGTERM while a file is being written: the handler removes the registered temporary.
TEST(ArchivoNuevo, UnaSenalNoDejaElTemporal) {
  TCarpetaTemporal t;
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  const pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    struct sigaction sa {};
    sa.sa_handler = [](int senal) {
      fid::common::QuitarArchivosEnCurso();
      _exit(128 + senal);
    };
    sigaction(SIGTERM, &sa, nullptr);
    TArchivoNuevo a;
    if (!a.CrearPara(t / "grande.bin") || !a.Escribir(std::string(1 << 20, 'x'))) _exit(1);
    a.Cerrar();  // written and synced, not yet named
    char listo = 1;
    if (write(tubo[1], &listo, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(tubo[1]);
  char listo = 0;
  ASSERT_EQ(read(tubo[0], &listo, 1), 1);
  close(tubo[0]);
  EXPECT_EQ(Contenido(t.Ruta()).size(), 1u);  // the temporary, while it is written
  kill(hijo, SIGTERM);
  int estado = 0;
  ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
  EXPECT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(WEXITSTATUS(estado), 128 + SIGTERM);
  EXPECT_EQ(Contenido(t.Ruta()), std::vector<std::string>{});
}

// A full disk at any point of the writing: the old file as it was, and nothing else.
TEST(ArchivoNuevo, DiscoLlenoDejaElAnterior) {
  for (const TReemplazo reemplazo : {TReemplazo::kNo, TReemplazo::kSi}) {
    TDiscoPequeno disco(256 * 1024);
    if (!disco.Montado()) GTEST_SKIP() << disco.Motivo();
    const std::string ruta = disco.Ruta() + "datos.txt";
    EscribirArchivo(ruta, "anterior");
    disco.Llenar(16 * 1024);
    const auto antes = Contenido(disco.Ruta());
    EXPECT_EQ(EscribirArchivoNuevo(ruta, std::string(64 * 1024, 'n'), reemplazo), ENOSPC);
    EXPECT_EQ(LeerArchivo(ruta), "anterior");
    EXPECT_EQ(Contenido(disco.Ruta()), antes);
  }
}

}  // namespace
