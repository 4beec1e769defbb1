#include "common/NvoCarpetas.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/NvoUtils.h"

namespace fs = std::filesystem;

namespace {

const char kCarpetaXdg[] = "fidentes";

std::string Variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v != nullptr ? v : "";
}

// $XDG_..._HOME when it is an absolute path (the basedir rules ignore a relative one), else
// the home folder's default.
std::string CarpetaXdg(const char* variable, const char* omision) {
  std::string base = Variable(variable);
  if (base.empty() || base.front() != '/') base = IncluyeSeparador(Variable("HOME")) + omision;
  return IncluyeSeparador(base) + kCarpetaXdg + "/";
}

std::string Normalizada(const std::string& ruta) {
  return IncluyeSeparador(fs::path(ruta).lexically_normal().string());
}

}  // namespace

TUbicacion UbicacionPara(const std::string& carpetaPrograma) {
  TUbicacion u;
  const std::string programa = Normalizada(carpetaPrograma);
  // bin/ with share/fidentes/ beside it: the layout of an installed tree. Root could write in
  // /usr/bin, so the layout decides there, not the permissions.
  const std::string prefijo = Normalizada(programa + "..");
  const std::string plantilla = prefijo + "share/fidentes/Config.db";
  const bool arbolInstalado =
      ExtraeNombre(programa.substr(0, programa.size() - 1)) == "bin" && ExisteArchivo(plantilla);
  u.instalado = arbolInstalado || ::access(programa.c_str(), W_OK) != 0;
  if (!u.instalado) {
    u.configuracion = u.estado = u.herramientas = programa;
    return u;
  }
  u.prefijo = arbolInstalado ? prefijo : programa;
  u.configuracion = CarpetaXdg("XDG_CONFIG_HOME", ".config");
  u.estado = CarpetaXdg("XDG_STATE_HOME", ".local/state");
  u.herramientas = arbolInstalado ? prefijo + "lib/fidentes/" : programa;
  if (arbolInstalado) u.plantillaConfigDb = plantilla;
  return u;
}

const TUbicacion& Ubicacion() {
  static const TUbicacion u = UbicacionPara(CarpetaDelPrograma());
  return u;
}

bool ProgramaInstalado() { return Ubicacion().instalado; }

std::string CarpetaDeArchivos(TArchivosDe clase) {
  const TUbicacion& u = Ubicacion();
  const std::string& carpeta = clase == TArchivosDe::Configuracion ? u.configuracion : u.estado;
  if (u.instalado) CrearCarpetas(carpeta);
  return carpeta;
}

bool EnCarpetaDelPaquete(const std::string& ruta) {
  const TUbicacion& u = Ubicacion();
  if (!u.instalado || ruta.empty()) return false;
  const std::string r = fs::path(ruta).lexically_normal().string();
  return r.compare(0, u.prefijo.size(), u.prefijo) == 0 || r + "/" == u.prefijo;
}

bool CopiarPlantillaConfigDb(const TUbicacion& u, const std::string& destino) {
  if (ExisteArchivo(destino)) return true;
  if (u.plantillaConfigDb.empty() || !CrearCarpetas(ExtraeCarpeta(destino))) return false;
  std::error_code ec;
  fs::copy_file(u.plantillaConfigDb, destino, fs::copy_options::skip_existing, ec);
  // The template is read-only in the package; the user's copy is the user's to write.
  fs::permissions(destino, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                  ec);
  return ExisteArchivo(destino);
}
