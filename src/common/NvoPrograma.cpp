#include "common/NvoPrograma.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "common/NvoAsercion.h"
#include "common/NvoFuenteDeIdentidad.h"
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

namespace {

struct TCacheIdentidad {
  std::string producto, mayor, menor, release, build, version;
};

std::mutex gMutexIdentidad;
TCacheIdentidad gIdentidad;
TFuenteDeIdentidad gFuente;

TIdentidadDelPrograma IdentidadCompilada() { return {FID_PRODUCT_NAME, FID_VERSION}; }

// A value of the identity, read from its source while it is empty. An empty value after
// reading is a build without that value: a programming error in every build, and the cache
// keeps it empty so the next call reads the source again.
std::string ValorDeIdentidad(std::string TCacheIdentidad::*campo, const char* mensaje) {
  std::lock_guard<std::mutex> bloqueo(gMutexIdentidad);
  if ((gIdentidad.*campo).empty()) {
    const TIdentidadDelPrograma leida = gFuente ? gFuente() : IdentidadCompilada();
    TCacheIdentidad c;
    c.producto = UpperCase(leida.producto);
    c.version = leida.version;
    PartesDeVersion(c.version, c.mayor, c.menor, c.release, c.build);
    gIdentidad = c;
  }
  const std::string valor = gIdentidad.*campo;
  if (mensaje != nullptr) Asercion(!valor.empty(), mensaje);
  return valor;
}

}  // namespace

void PonerFuenteDeIdentidad(TFuenteDeIdentidad fuente) {
  std::lock_guard<std::mutex> bloqueo(gMutexIdentidad);
  gFuente = std::move(fuente);
  gIdentidad = {};
}

std::string NombreDelProducto() {
  return ValorDeIdentidad(&TCacheIdentidad::producto,
                          "No se ha definido el ProductName en las opciones del proyecto");
}
std::string VersionMayor() {
  return ValorDeIdentidad(&TCacheIdentidad::mayor,
                          "No se ha definido la Versión Mayor en las opciones del proyecto");
}
std::string VersionDelPrograma() {
  return ValorDeIdentidad(&TCacheIdentidad::version,
                          "No se ha definido la Versión en las opciones del proyecto");
}
std::string VersionMenor() { return ValorDeIdentidad(&TCacheIdentidad::menor, nullptr); }
std::string VersionRelease() { return ValorDeIdentidad(&TCacheIdentidad::release, nullptr); }
std::string VersionBuild() { return ValorDeIdentidad(&TCacheIdentidad::build, nullptr); }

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
