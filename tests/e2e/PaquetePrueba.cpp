/*
 * Builds the package once per test suite and runs the unpacked program in a controlled
 * environment. SetUpTestSuite runs cpack into a temporary folder held by paquetes_ and keeps its
 * exit status and output in statics. Each test's SetUp then fails with that output if cpack failed
 * or the .deb is missing, so the build runs once but every test reports the failure. Deb names the
 * file in that folder, Desempacar extracts it, and Correr runs usr/bin/fidentes with a cleared
 * environment. TearDownTestSuite frees the folder.
 */
#include "PaquetePrueba.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/NvoUtils.h"

namespace fs = std::filesystem;

TCarpetaTemporal* Paquete::paquetes_ = nullptr;
int Paquete::estadoCpack_ = -1;
std::string Paquete::salidaCpack_;

// Each entry holds the relative path, the size, the mode bits and the modification time to the
// nanosecond. lstat describes a symbolic link itself rather than its target.
std::vector<std::string> Huella(const std::string& carpeta) {
  std::vector<std::string> r;
  for (const std::string& p : Contenido(carpeta)) {
    struct stat st {};
    ::lstat((IncluyeSeparador(carpeta) + p).c_str(), &st);
    r.push_back(p + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mode) + " " +
                std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
  }
  return r;
}

void Paquete::SetUpTestSuite() {
  paquetes_ = new TCarpetaTemporal;
  const std::string construccion = FID_TEST_BUILD_DIR;
  // cpack writes the install manifest into the build tree; one that was not there goes.
  const bool habiaManifiesto = fs::exists(construccion + "/install_manifest.txt");
  estadoCpack_ = Ejecutar("cpack --config " + Citar(construccion + "/CPackConfig.cmake") + " -B " +
                              Citar(paquetes_->Ruta()) + " 2>&1",
                          &salidaCpack_);
  if (!habiaManifiesto) fs::remove(construccion + "/install_manifest.txt");
}

void Paquete::TearDownTestSuite() {
  delete paquetes_;
  paquetes_ = nullptr;
}

std::string Paquete::Deb() {
  return *paquetes_ / ("fidentes_" + std::string(FID_TEST_VERSION) + "_amd64.deb");
}

void Paquete::SetUp() {
  ASSERT_EQ(estadoCpack_, 0) << salidaCpack_;
  ASSERT_TRUE(ExisteArchivo(Deb())) << salidaCpack_;
}

bool Paquete::Desempacar(const std::string& raiz) {
  return Ejecutar("dpkg-deb -x " + Citar(Deb()) + " " + Citar(raiz)) == 0;
}

TSalida Paquete::Correr(const std::string& raiz, const std::string& casa, const std::string& xdg,
                        const std::string& args) {
  // stderr goes to a file in a folder of its own, so it stays apart from the stdout that Ejecutar
  // captures.
  TCarpetaTemporal e;
  const std::string entorno =
      "env -u FIDENTES_CARPETA -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME=" + Citar(casa) + " " +
      xdg + " ";
  TSalida r;
  r.estado = Ejecutar(entorno + Citar(IncluyeSeparador(raiz) + "usr/bin/fidentes") + " " + args +
                          " 2>" + Citar(e / "err"),
                      &r.salida);
  r.errores = LeerArchivo(e / "err");
  return r;
}
