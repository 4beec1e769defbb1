/*
 * Groups file-system helpers used by the program. It turns errno values into Spanish reasons that
 * can be appended to a message, and finds a version marker inside any file, including large
 * executables. It writes desktop launchers without overwriting existing ones and marks them
 * trusted on GNOME. It checks archives through libarchive before extracting them under a
 * destination folder: Revisar validates every header and link first, and then Extraer rewrites
 * each path under the real target folder. Extraer keeps a list of the files it writes so that a
 * failed extraction can remove them.
 */
#include "common/NvoArchivos.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QString>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "common/NvoDialogos.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"

// Passed to posix_spawnp so gio runs with this process's environment.
extern char** environ;

namespace fs = std::filesystem;

// ---- reasons ----

std::string MotivoDelSistema(int errnum) {
  // Each reason starts with a space and is wrapped in parentheses so it can follow a sentence
  // directly. An errno of 0 gives an empty string.
  switch (errnum) {
    case 0:
      return "";
    case ENOSPC:
      return " (no hay espacio en el disco)";
    case EDQUOT:
      return " (se agotó el espacio en disco permitido al usuario)";
    case EACCES:
    case EPERM:
    case EROFS:
      return " (sin permiso para escribir en la carpeta)";
    case ENAMETOOLONG:
      return " (el nombre del archivo es demasiado largo)";
    case ENOENT:
    case ENOTDIR:
      return " (la carpeta no existe)";
    case EIO:
      return " (error de lectura o escritura en el disco)";
    case EFBIG:
      return " (el archivo es demasiado grande para el disco)";
    case EMFILE:
    case ENFILE:
      return " (hay demasiados archivos abiertos)";
    case ENOMEM:
      return " (no hay memoria suficiente)";
    case EISDIR:
      return " (ya existe una carpeta con ese nombre)";
    case EEXIST:
      return " (ya existe un archivo con ese nombre)";
    default:
      // strerror_r's GNU form: the text may live in the buffer or elsewhere.
      char buf[256];
      // The GNU form returns a char pointer that is used directly.
      return " (error del sistema " + std::to_string(errnum) + ": " +
             strerror_r(errnum, buf, sizeof buf) + ")";
  }
}

// ---- version marker ----

namespace {

const char kMarca[] = "FIDENTES-VERSION:";
// The marker's length without its terminating NUL.
const size_t kLargoMarca = sizeof(kMarca) - 1;

// Four dotted numbers at `i`, not followed by another digit or dot.
bool LeerVersion(const std::string& s, size_t i, std::string& version) {
  version.clear();
  for (int parte = 0; parte < 4; ++parte) {
    if (parte > 0) {
      if (i >= s.size() || s[i] != '.') return false;
      version += s[i++];
    }
    const size_t inicio = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - inicio < 6)
      version += s[i++];
    if (i == inicio) return false;
  }
  return i >= s.size() || (s[i] != '.' && !std::isdigit(static_cast<unsigned char>(s[i])));
}

}  // namespace

std::string VersionDeArchivo(const std::string& archivo) {
  std::ifstream f(archivo, std::ios::binary);
  if (!f) return "";
  // The program's own search text also stands in its executable (followed by a NUL), so only
  // an occurrence followed by four dotted numbers counts. Read in blocks: executables are big.
  const size_t kBloque = 1 << 20, kContexto = kLargoMarca + 30;
  std::vector<char> bloque(kBloque);
  std::string ventana;
  for (;;) {
    f.read(bloque.data(), bloque.size());
    const size_t n = static_cast<size_t>(f.gcount());
    // A short read is taken as the end of the file.
    const bool fin = n < kBloque;
    ventana.append(bloque.data(), n);
    size_t pendiente = std::string::npos;  // a marker too near the end to read yet
    for (size_t p = ventana.find(kMarca); p != std::string::npos; p = ventana.find(kMarca, p + 1)) {
      // A marker too close to the end of the window waits for the next block, unless this is the
      // last block.
      if (!fin && ventana.size() - p < kContexto) {
        pendiente = p;
        break;
      }
      std::string version;
      if (LeerVersion(ventana, p + kLargoMarca, version)) return version;
    }
    if (fin) return "";
    // Keeps the window from the pending marker, or its last kLargoMarca - 1 bytes, so a marker
    // split across two blocks is still found. A window of 17 bytes or fewer is kept whole.
    const size_t corte =
        pendiente != std::string::npos
            ? pendiente
            : (ventana.size() > kLargoMarca ? ventana.size() - kLargoMarca + 1 : 0);
    ventana.erase(0, corte);
  }
}

// ---- desktop ----

std::string CarpetaEscritorio() {
  const QString q = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  return IncluyeSeparador(q.toStdString());
}

namespace {

// A value of a desktop entry: backslash and control characters escaped.
std::string ValorDesktop(const std::string& s) {
  std::string r;
  // Newlines and carriage returns never reach this point, because CrearAccesoDirecto refuses them.
  for (char c : s) {
    if (c == '\\')
      r += "\\\\";
    else if (c == '\t')
      r += "\\t";
    else
      r += c;
  }
  return r;
}

// The Exec key: the path quoted as one argument, then written as a desktop-entry value.
std::string ExecDesktop(const std::string& ruta) {
  std::string q = "\"";
  for (char c : ruta) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    if (c == '%')
      q += "%%";
    else
      q += c;
  }
  q += "\"";
  return ValorDesktop(q);
}

bool EsEscritorioGnome() {
  const char* v = std::getenv("XDG_CURRENT_DESKTOP");
  if (v == nullptr) return false;
  const std::string d = UpperCase(v);
  // Compared in upper case, so the test ignores letter case.
  return d.find("GNOME") != std::string::npos || d.find("UNITY") != std::string::npos;
}

// GNOME starts a launcher on the desktop only once it is marked trusted; gio talks to the
// session's metadata service, which may not answer, so the wait is bounded.
void MarcarConfiable(const std::string& lanzador) {
  if (!EsEscritorioGnome()) return;
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // gio's output is discarded.
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"gio", "set", "-t", "string", lanzador, "metadata::trusted",
                                   "true"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int r = posix_spawnp(&pid, "gio", &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (r != 0) return;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int estado = 0;
  // Polls every 20 ms for up to three seconds. On timeout the child is killed and reaped so that
  // no zombie remains.
  while (waitpid(pid, &estado, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limite) {
      kill(pid, SIGKILL);
      waitpid(pid, &estado, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

bool CrearAccesoDirecto(const std::string& archivo) {
  if (archivo.find('\n') != std::string::npos || archivo.find('\r') != std::string::npos)
    return false;  // a desktop entry cannot hold it
  const std::string escritorio = CarpetaEscritorio();
  if (!ExisteCarpeta(escritorio)) return false;
  const std::string lanzador = escritorio + ExtraeNombre(archivo) + ".desktop";
  struct stat st {};
  // lstat also finds a dangling link, so any existing entry with that name stops the call.
  if (lstat(lanzador.c_str(), &st) == 0) return false;

  std::string carpeta = ExtraeCarpeta(archivo);
  // Drops the last character of the folder, except for a one-character folder such as "/".
  if (carpeta.size() > 1) carpeta.pop_back();
  const std::string contenido = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" +
                                ValorDesktop(ExtraeNombre(archivo)) +
                                "\nExec=" + ExecDesktop(archivo) +
                                "\nPath=" + ValorDesktop(carpeta) + "\nTerminal=false\n";
  // Written under a temporary name and linked into place, so an existing launcher is never
  // overwritten and a failed write leaves nothing.
  std::string plantilla = escritorio + "." + ExtraeNombre(archivo) + ".XXXXXX";
  const int fd = mkstemp(plantilla.data());
  if (fd < 0) return false;
  bool ok =
      ::write(fd, contenido.data(), contenido.size()) == static_cast<ssize_t>(contenido.size()) &&
      fchmod(fd, 0755) == 0 && fsync(fd) == 0;
  // The descriptor is closed even when an earlier step failed.
  ok = (::close(fd) == 0) && ok;
  // link fails if a launcher appeared in the meantime. The temporary file is removed in every
  // case.
  ok = ok && ::link(plantilla.c_str(), lanzador.c_str()) == 0;
  ::unlink(plantilla.c_str());
  if (ok) MarcarConfiable(lanzador);
  return ok;
}

// ---- archives ----

namespace {

struct TCerrarLectura {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct TCerrarEscritura {
  void operator()(archive* a) const { archive_write_free(a); }
};
using TLectura = std::unique_ptr<archive, TCerrarLectura>;

TLectura AbrirArchivo(const std::string& ruta) {
  TLectura a(archive_read_new());
  if (!a) return nullptr;
  archive_read_support_format_all(a.get());
  archive_read_support_filter_all(a.get());
  // Reads the file in 64 KiB blocks. On failure the unique_ptr frees the reader.
  if (archive_read_open_filename(a.get(), ruta.c_str(), 64 * 1024) != ARCHIVE_OK) return nullptr;
  return a;
}

// The components of an entry's path; false when it is absolute or climbs with "..".
bool Componentes(std::string ruta, std::vector<std::string>& partes) {
  partes.clear();
  for (char& c : ruta)
    if (c == '\\') c = '/';
  if (ruta.empty() || ruta[0] == '/') return false;
  if (ruta.size() > 1 && ruta[1] == ':') return false;  // "C:..." from Windows
  size_t i = 0;
  // The test is <= so the piece after the last slash is read; j + 1 then passes the end and stops
  // the loop.
  while (i <= ruta.size()) {
    const size_t j = std::min(ruta.find('/', i), ruta.size());
    const std::string p = ruta.substr(i, j - i);
    if (p == "..") return false;
    if (!p.empty() && p != ".") partes.push_back(p);
    i = j + 1;
  }
  return true;
}

std::string Unir(const std::vector<std::string>& partes) {
  std::string r;
  for (const auto& p : partes) r += (r.empty() ? "" : "/") + p;
  return r;
}

// Follows a link target from `actual` through the archive's own links; false when it leaves
// the top folder at any step.
bool ResolverEnlace(std::vector<std::string>& actual, const std::string& destino,
                    const std::map<std::string, std::string>& enlaces, int profundidad) {
  // The depth limit of 32 stops link cycles inside the archive.
  if (profundidad > 32 || destino.empty() || destino[0] == '/') return false;
  std::string d = destino;
  for (char& c : d)
    if (c == '\\') c = '/';
  size_t i = 0;
  while (i <= d.size()) {
    const size_t j = std::min(d.find('/', i), d.size());
    const std::string p = d.substr(i, j - i);
    i = j + 1;
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      if (actual.empty()) return false;
      actual.pop_back();
      continue;
    }
    actual.push_back(p);
    // Each prefix is checked against the archive's links. With {"a/l": "../b"}, resolving "l/x"
    // from {a} turns l into {b}, and x then gives {b, x}.
    const auto e = enlaces.find(Unir(actual));
    if (e != enlaces.end()) {
      actual.pop_back();
      if (!ResolverEnlace(actual, e->second, enlaces, profundidad + 1)) return false;
    }
  }
  return true;
}

// One pass over the headers: the relative paths of the entries that are not folders, or
// false when the archive cannot be read or any entry is unsafe.
bool Revisar(const std::string& archivo, std::vector<std::string>& relativos) {
  relativos.clear();
  TLectura a = AbrirArchivo(archivo);
  if (!a) return false;
  std::map<std::string, std::string> enlaces;
  archive_entry* e = nullptr;
  int r;
  while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    const char* nombre = archive_entry_pathname(e);
    std::vector<std::string> partes;
    if (nombre == nullptr || !Componentes(nombre, partes)) return false;
    const mode_t tipo = archive_entry_filetype(e);
    // A hard link's target must be a safe, non-empty path. Entries without one must be regular
    // files, folders or symlinks.
    if (const char* duro = archive_entry_hardlink(e)) {
      std::vector<std::string> p2;
      if (!Componentes(duro, p2) || p2.empty()) return false;
    } else if (tipo != AE_IFREG && tipo != AE_IFDIR && tipo != AE_IFLNK) {
      return false;
    }
    if (tipo == AE_IFLNK) {
      const char* destino = archive_entry_symlink(e);
      if (destino == nullptr || partes.empty()) return false;
      enlaces[Unir(partes)] = destino;
    }
    const std::string n = nombre;
    // A name ending in a slash counts as a folder whatever its type.
    const bool carpeta = tipo == AE_IFDIR || n.back() == '/' || n.back() == '\\';
    if (!carpeta) {
      if (partes.empty()) return false;
      relativos.push_back(Unir(partes));
    }
    archive_read_data_skip(a.get());
  }
  // Any result other than end of archive, including a fatal read error, fails the check.
  if (r != ARCHIVE_EOF) return false;
  for (const auto& [ruta, destino] : enlaces) {
    std::vector<std::string> actual;
    // The path was built from parts that already passed the check, so it splits again. Dropping
    // the last part resolves the link from its own folder.
    Componentes(ruta, actual);
    actual.pop_back();
    if (!ResolverEnlace(actual, destino, enlaces, 0)) return false;
  }
  return true;
}

// The target folder without links in its own path, so that refusing to write through links
// only concerns what the archive makes.
std::string CarpetaReal(const std::string& destino) {
  std::error_code ec;
  // Created first so weakly_canonical can resolve the whole path. On error the destination is used
  // as given.
  fs::create_directories(destino, ec);
  const fs::path p = fs::weakly_canonical(destino, ec);
  return IncluyeSeparador(ec ? destino : p.string());
}

bool Extraer(const std::string& archivo, const std::string& raiz,
             std::vector<std::string>& escritos) {
  TLectura a = AbrirArchivo(archivo);
  if (!a) return false;
  std::unique_ptr<archive, TCerrarEscritura> w(archive_write_disk_new());
  // Restores times and unlinks existing files before writing. It also refuses paths through
  // symlinks and paths with "..".
  archive_write_disk_set_options(w.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_UNLINK |
                                              ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                              ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  archive_entry* e = nullptr;
  int r;
  while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    std::vector<std::string> partes;
    if (!Componentes(archive_entry_pathname(e), partes)) return false;
    // Entries such as "./" have no parts and are skipped.
    if (partes.empty()) continue;  // the archive's own top folder
    const std::string ruta = raiz + Unir(partes);
    archive_entry_set_pathname(e, ruta.c_str());
    if (const char* duro = archive_entry_hardlink(e)) {
      std::vector<std::string> p2;
      Componentes(duro, p2);
      // Hard-link targets are moved under the same root as their entries.
      archive_entry_set_hardlink(e, (raiz + Unir(p2)).c_str());
    }
    if (archive_write_header(w.get(), e) < ARCHIVE_WARN) return false;
    // Recorded right after its header, so a later failure also removes a partly written file.
    if (archive_entry_filetype(e) != AE_IFDIR) escritos.push_back(ruta);
    // Data is copied when the size is positive or not known.
    if (archive_entry_size(e) > 0 || archive_entry_size_is_set(e) == 0) {
      const void* buf = nullptr;
      size_t n = 0;
      la_int64_t pos = 0;
      int rr;
      while ((rr = archive_read_data_block(a.get(), &buf, &n, &pos)) == ARCHIVE_OK)
        if (archive_write_data_block(w.get(), buf, n, pos) < ARCHIVE_OK) return false;
      if (rr != ARCHIVE_EOF) return false;
    }
    if (archive_write_finish_entry(w.get()) < ARCHIVE_WARN) return false;
  }
  return r == ARCHIVE_EOF && archive_write_close(w.get()) == ARCHIVE_OK;
}

}  // namespace

bool ListarArchivosComprimidos(const std::string& archivo, const std::string& destino,
                               std::vector<std::string>& archivos) {
  // Created only on the main thread and kept until the function returns.
  std::unique_ptr<TEspera> espera(EsHiloPrincipal() ? new TEspera : nullptr);
  archivos.clear();
  std::vector<std::string> relativos;
  if (!Revisar(archivo, relativos)) return false;
  const std::string base = IncluyeSeparador(destino);
  for (const auto& r : relativos) archivos.push_back(base + r);
  return true;
}

void DescomprimirArchivo(const std::string& archivo, const std::string& destino,
                         std::vector<std::string>& archivos) {
  std::unique_ptr<TEspera> espera(EsHiloPrincipal() ? new TEspera : nullptr);
  // Validation comes first, so nothing is written for an archive that fails the check.
  bool ok = ListarArchivosComprimidos(archivo, destino, archivos);
  if (ok) {
    std::vector<std::string> escritos;
    ok = Extraer(archivo, CarpetaReal(IncluyeSeparador(destino)), escritos);
    if (!ok)
      for (const auto& e : escritos) ::unlink(e.c_str());
  }
  if (!ok) {
    archivos.clear();
    MensajeError(" No fue posible extraer los archivos.");
  }
}

std::string MotivoCarpetaIlegible(const std::string& carpeta) {
  struct stat st {};
  if (carpeta.empty()) return "";
  // A parent that may not be entered makes the folder look missing; it is not.
  if (stat(carpeta.c_str(), &st) != 0)
    return errno == EACCES ? " (sin permiso para leer la carpeta)" : "";
  if (S_ISDIR(st.st_mode) && access(carpeta.c_str(), R_OK | X_OK) != 0)
    return " (sin permiso para leer la carpeta)";
  return "";
}

std::string MotivoArchivoIlegible(const std::string& archivo) {
  struct stat st {};
  if (archivo.empty()) return "";
  if (stat(archivo.c_str(), &st) != 0)
    return errno == EACCES ? " (sin permiso para leer el archivo)" : "";
  // Checked only after stat succeeds. Only EACCES gives a reason.
  if (access(archivo.c_str(), R_OK) != 0 && errno == EACCES)
    return " (sin permiso para leer el archivo)";
  return "";
}
