#include "common/NvoPrograma.h"

#include <cstdlib>
#include <filesystem>

#include "common/NvoRutas.h"
#include "common/NvoTexto.h"

#ifndef FID_PRODUCT_NAME
#define FID_PRODUCT_NAME "Fidentes"
#endif
#ifndef FID_VERSION
#define FID_VERSION ""
#endif

namespace fs = std::filesystem;

namespace {
const char kNoDisponible[] = "<info not available>";
// Marker read by VersionDeArchivo (NvoArchivos) in other copies of this program.
extern "C" const char kMarcaVersion[] __attribute__((used)) = "FIDENTES-VERSION:" FID_VERSION;
}  // namespace

void PartesDeVersion(const std::string& version, std::string& mayor, std::string& menor,
                     std::string& release, std::string& build) {
  const char sep = version.find('.') != std::string::npos
                       ? '.'
                       : (version.find(',') != std::string::npos ? ',' : '\0');
  if (sep == '\0') {
    mayor = menor = release = build = kNoDisponible;
    return;
  }
  std::string partes[4];
  std::string resto = version;
  for (int i = 0; i < 3; ++i) {
    const size_t p = resto.find(sep);
    partes[i] = resto.substr(0, p);
    resto = p == std::string::npos ? "" : resto.substr(p + 1);
  }
  partes[3] = resto;  // the build is everything after the third separator
  mayor = partes[0];
  menor = partes[1];
  release = partes[2];
  build = partes[3];
}

std::string NombreDelProducto() { return UpperCase(FID_PRODUCT_NAME); }
std::string VersionDelPrograma() { return FID_VERSION; }

static std::string ParteDeVersion(int i) {
  std::string p[4];
  PartesDeVersion(VersionDelPrograma(), p[0], p[1], p[2], p[3]);
  return p[i];
}
std::string VersionMayor() { return ParteDeVersion(0); }
std::string VersionMenor() { return ParteDeVersion(1); }
std::string VersionRelease() { return ParteDeVersion(2); }
std::string VersionBuild() { return ParteDeVersion(3); }

// Read once: once the executable is replaced under a running program (a rebuild, an update)
// the link reads ".../fidentes (deleted)".
std::string RutaDelEjecutable() {
  static const std::string ruta = [] {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
  }();
  return ruta;
}

std::string CarpetaDelPrograma() {
  static const std::string carpeta = [] {
    const char* v = std::getenv(kVariableCarpetaDelPrograma);
    if (v == nullptr || *v == '\0') return ExtraeCarpeta(RutaDelEjecutable());
    std::error_code ec;
    const fs::path p = fs::absolute(v, ec);
    return IncluyeSeparador(ec ? std::string(v) : p.string());
  }();
  return carpeta;
}

std::string NombreDelEjecutable() { return NombreSinExtension(RutaDelEjecutable()); }

std::string RutaDelProducto(bool conVersionMayor) {
  return "NORVO/" + NombreDelProducto() + (conVersionMayor ? VersionMayor() : "");
}

std::string RutaConfVisual() { return RutaDelProducto(false) + "/CONFVISUAL"; }
