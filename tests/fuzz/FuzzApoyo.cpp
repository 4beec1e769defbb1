/*
 * Creates one private folder per process with mkdtemp under TMPDIR (or /tmp when TMPDIR is unset
 * or empty), registers its recursive removal at normal exit, and writes raw input bytes to files
 * inside it.
 */
#include "FuzzApoyo.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

void Borrar() {
  // The error_code overload keeps a failed removal from throwing during exit.
  std::error_code ec;
  std::filesystem::remove_all(CarpetaPrivada(), ec);
}

}  // namespace

const std::string& CarpetaPrivada() {
  // Never freed: the removal at exit runs after static objects are gone.
  static const std::string& carpeta = *new std::string([] {
    const char* tmp = std::getenv("TMPDIR");
    std::string plantilla =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fidentes-fuzz-XXXXXX";
    if (mkdtemp(plantilla.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit(Borrar);
    // The trailing slash lets callers append file names directly.
    return plantilla + "/";
  }());
  return carpeta;
}

void EscribirBytes(const std::string& ruta, const uint8_t* datos, size_t largo) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(datos), static_cast<std::streamsize>(largo));
}
