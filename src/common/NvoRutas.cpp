/*
 * Path helpers built on POSIX calls and std::filesystem: a per-user temporary folder, existence
 * checks, splitting "/" paths as strings, and a walk over a folder tree. CarpetaTemporal starts
 * from Temp or TMPDIR, or else the system temporary path, and adds the product name and major
 * version. If that shared folder is not this user's alone, it falls back to a mkdtemp folder that
 * the process remembers. RecorrerArchivos starts a fresh Recorrer walk. The walk hands files that
 * pass the extension filter, and every folder it meets, to callbacks. It skips excluded and
 * already visited folders, and it stops once the Qt application is closing down.
 */
#include "common/NvoRutas.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "common/NvoPrograma.h"
#include "common/NvoTexto.h"

namespace fs = std::filesystem;

namespace {

// A folder that is the user's alone: a real folder (not a link to one), owned by this user,
// that nobody else may enter.
bool CarpetaPrivada(const std::string& ruta) {
  struct stat st {};
  return ::lstat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 0777) == 0700;
}

[[noreturn]] void FallaCarpeta(const std::string& ruta) {
  throw fs::filesystem_error("No se pudo crear la carpeta temporal", ruta,
                             std::error_code(errno, std::generic_category()));
}

}  // namespace

std::string CarpetaTemporal() {
  const char* v = std::getenv("Temp");
  if (v == nullptr || *v == '\0') v = std::getenv("TMPDIR");
  std::string raiz = (v != nullptr && *v != '\0') ? v : fs::temp_directory_path().string();
  const std::string carpeta = IncluyeSeparador(raiz) + NombreDelProducto() + VersionMayor();
  fs::create_directories(raiz);  // throws the file-system error when it cannot
  // A successful mkdir means this user has just created the folder, so it is private without a
  // further check.
  if (::mkdir(carpeta.c_str(), 0700) == 0) {
    ::chmod(carpeta.c_str(), 0700);  // whatever the umask
    return carpeta + "/";
  }
  // Any failure other than "already exists" throws filesystem_error carrying mkdir's errno.
  if (errno != EEXIST) FallaCarpeta(carpeta);
  if (CarpetaPrivada(carpeta)) return carpeta + "/";
  // Someone else's, or open to others: files put there could be read or replaced. This run
  // uses a folder of its own beside it instead.
  static std::mutex mutex;
  // Maps each shared folder path to the mkdtemp folder made for it in this process, so repeated
  // calls return the same folder; the mutex guards it across threads.
  static std::map<std::string, std::string> propias;
  std::lock_guard<std::mutex> candado(mutex);
  const auto it = propias.find(carpeta);
  // The remembered folder is checked again because it may have been removed or changed since; if
  // it is no longer private, a new one is made and replaces the entry.
  if (it != propias.end() && CarpetaPrivada(it->second)) return it->second + "/";
  // mkdtemp replaces the six X's with random characters and creates the folder with mode 0700.
  std::string plantilla = carpeta + ".XXXXXX";
  if (::mkdtemp(plantilla.data()) == nullptr) FallaCarpeta(plantilla);
  propias[carpeta] = plantilla;
  return plantilla + "/";
}

bool CrearCarpetas(const std::string& ruta) {
  std::error_code ec;
  fs::create_directories(ruta, ec);
  // Reports whether the folder exists afterwards, not whether it was created, so an existing
  // folder gives true and failures show in the result rather than as exceptions.
  return fs::is_directory(ruta, ec);
}

bool ExisteArchivo(const std::string& ruta) {
  std::error_code ec;
  return !ruta.empty() && fs::is_regular_file(ruta, ec);
}

bool ExisteCarpeta(const std::string& ruta) {
  std::error_code ec;
  return !ruta.empty() && fs::is_directory(ruta, ec);
}

std::string IncluyeSeparador(const std::string& ruta) {
  // Empty input gives "/".
  return !ruta.empty() && ruta.back() == '/' ? ruta : ruta + "/";
}

std::string ExtraeCarpeta(const std::string& ruta) {
  const size_t p = ruta.rfind('/');
  // Keeps the trailing slash: "a/b/c.txt" gives "a/b/"; a path without "/" gives empty.
  return p == std::string::npos ? std::string() : ruta.substr(0, p + 1);
}

std::string ExtraeNombre(const std::string& ruta) {
  const size_t p = ruta.rfind('/');
  return p == std::string::npos ? ruta : ruta.substr(p + 1);
}

std::string ExtraeExtension(const std::string& ruta) {
  const std::string nombre = ExtraeNombre(ruta);
  const size_t p = nombre.rfind('.');
  // The extension keeps its dot and is taken from the name only: "x.tar.gz" gives ".gz", and
  // "a.b/c" gives empty.
  return p == std::string::npos ? std::string() : nombre.substr(p);
}

std::string CambiaExtension(const std::string& ruta, const std::string& ext) {
  const std::string e = ExtraeExtension(ruta);
  // Cuts the old extension's length off the end: "a/c.txt" with ".bak" gives "a/c.bak"; without an
  // extension, `ext` is appended.
  return ruta.substr(0, ruta.size() - e.size()) + ext;
}

static bool Terminando() {
  // True only while a Qt application object exists and is shutting down; without one the walk
  // never stops early.
  return QCoreApplication::instance() != nullptr && QCoreApplication::closingDown();
}

namespace {

// Real folders already walked, by device and inode: a link back up the tree is walked once.
using TCarpetasVistas = std::set<std::pair<dev_t, ino_t>>;

bool PrimeraVisita(const std::string& carpeta, TCarpetasVistas& vistas) {
  struct stat st {};
  // stat follows links, so a link to a folder that has already been walked counts as seen; a
  // folder that cannot be stat'ed is not walked.
  if (stat(carpeta.c_str(), &st) != 0) return false;
  return vistas.emplace(st.st_dev, st.st_ino).second;
}

void Recorrer(const std::string& carpeta, const std::string& extensiones, bool recursivo,
              const std::function<void(const std::string&)>& alArchivo,
              const std::vector<std::string>& excluidas,
              const std::function<void(const std::string&)>& alCarpeta, TCarpetasVistas& vistas) {
  if (Terminando()) return;
  const std::string base = IncluyeSeparador(carpeta);
  if (!PrimeraVisita(base, vistas)) return;
  std::error_code ec;
  fs::directory_iterator it(base, ec), fin;
  if (ec) return;  // a folder that cannot be listed is skipped
  // increment(ec) is used instead of ++ so that a listing error ends the loop instead of throwing.
  for (; it != fin; it.increment(ec)) {
    if (ec || Terminando()) break;
    const fs::directory_entry& e = *it;
    const std::string ruta = e.path().string();
    std::error_code ec2;
    if (e.is_directory(ec2)) {
      // Called for every subfolder, also for excluded ones and when not recursive.
      if (alCarpeta) alCarpeta(ruta);
      if (!recursivo) continue;
      bool excluida = false;
      // Exclusions match ignoring ASCII case, with or without a trailing slash.
      for (const std::string& x : excluidas)
        if (SameText(x, ruta) || SameText(IncluyeSeparador(x), IncluyeSeparador(ruta)))
          excluida = true;
      if (!excluida)
        Recorrer(ruta, extensiones, recursivo, alArchivo, excluidas, alCarpeta, vistas);
    } else {
      // The dotted extension is compared, ignoring case, against the ";"-separated list; an empty
      // list lets every non-folder entry through.
      if (!extensiones.empty() &&
          !EnLista(e.path().extension().string(), ";", extensiones, false, false))
        continue;
      if (alArchivo) alArchivo(ruta);
    }
  }
}

}  // namespace

void RecorrerArchivos(const std::string& carpeta, const std::string& extensiones, bool recursivo,
                      const std::function<void(const std::string&)>& alArchivo,
                      const std::vector<std::string>& excluidas,
                      const std::function<void(const std::string&)>& alCarpeta) {
  TCarpetasVistas vistas;
  Recorrer(carpeta, extensiones, recursivo, alArchivo, excluidas, alCarpeta, vistas);
}
