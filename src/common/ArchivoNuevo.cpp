/*
 * Writes a new file so that the target path shows either nothing or the complete content. Data
 * goes to a hidden, randomly named file beside the target, opened with O_EXCL and buffered. It is
 * then flushed, fsynced and closed, and only afterwards put in place, by rename or by a hard link
 * that refuses an existing target. The first errno is kept in error_, and later writes and
 * placements are refused. Each open temporary is recorded in a fixed slot table so
 * QuitarArchivosEnCurso can delete it from a signal handler.
 */
#include "common/ArchivoNuevo.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fid::common {

namespace {

// What a signal handler may touch: fixed buffers, no allocation.
constexpr int kRanuras = 16;
// Sixteen paths of PATH_MAX bytes each; registration returns -1 once all are taken.
char g_rutas[kRanuras][PATH_MAX];
std::atomic<bool> g_ocupadas[kRanuras];

// The first `n` bytes of `s` or fewer, never cutting a UTF-8 character in two.
std::string Recorta(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

unsigned Azar() {
  unsigned r = 0;
  if (getrandom(&r, sizeof r, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof r)) return r;
  // No entropy yet (early boot): the name only has to differ, O_EXCL does the rest.
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  static std::atomic<unsigned> cuenta{0};
  // Mixes nanoseconds, the process id and a counter, so two calls in the same nanosecond still
  // give different names.
  return static_cast<unsigned>(t.tv_nsec) ^ (static_cast<unsigned>(getpid()) << 16) ^
         (cuenta++ * 2654435761u);
}

std::string Carpeta(const std::string& ruta) {
  const size_t p = ruta.rfind('/');
  // Keeps the trailing slash: "a/b" gives "a/". With no slash it gives "", which means the current
  // folder.
  return p == std::string::npos ? std::string() : ruta.substr(0, p + 1);
}

}  // namespace

int RegistrarArchivoEnCurso(const std::string& ruta) {
  if (ruta.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kRanuras; ++i) {
    bool libre = false;
    // The path is written before the flag is set, so a reader that sees the flag also finds the
    // path.
    if (g_ocupadas[i].load()) continue;
    std::memcpy(g_rutas[i], ruta.c_str(), ruta.size() + 1);
    if (g_ocupadas[i].compare_exchange_strong(libre, true)) return i;
  }
  return -1;
}

void OlvidarArchivoEnCurso(int& registro) {
  if (registro >= 0) g_ocupadas[registro].store(false);
  registro = -1;
}

void QuitarArchivosEnCurso() {
  for (int i = 0; i < kRanuras; ++i)
    if (g_ocupadas[i].load()) unlink(g_rutas[i]);
}

bool TArchivoNuevo::Crear(const std::string& carpeta, const std::string& prefijo,
                          const std::string& sufijo) {
  Descartar();
  error_ = 0;
  const std::string dir = carpeta.empty() || carpeta.back() == '/' ? carpeta : carpeta + "/";
  // Only EEXIST leads to another random name; any other open error stops at once. After 100
  // collisions, error_ is EEXIST.
  for (int intento = 0; intento < 100; ++intento) {
    char azar[16];
    std::snprintf(azar, sizeof azar, "%08x", Azar());
    temporal_ = dir + prefijo + azar + sufijo;
    fd_ = ::open(temporal_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      // May return -1 when all slots are taken; the file is still created, but a signal will not
      // remove it.
      registro_ = RegistrarArchivoEnCurso(temporal_);  // Ctrl-C leaves nothing behind
      return true;
    }
    if (errno != EEXIST) break;
  }
  error_ = errno;
  temporal_.clear();
  return false;
}

bool TArchivoNuevo::CrearPara(const std::string& destino) {
  const size_t barra = destino.rfind('/');
  const std::string nombre = barra == std::string::npos ? destino : destino.substr(barra + 1);
  // A name that fits must not fail for its longer private name.
  constexpr size_t kSobra = 1 + 1 + 8 + 4;
  return Crear(Carpeta(destino), "." + Recorta(nombre, NAME_MAX - kSobra) + ".");
}

bool TArchivoNuevo::Escribir(const char* datos, size_t n) {
  if (error_ != 0 || fd_ < 0) return false;
  // A buffer that would overflow is flushed first. A chunk of kBloque bytes or more then skips the
  // buffer.
  if (bufer_.size() + n > kBloque && !Vaciar()) return false;
  if (n >= kBloque) return Todo(datos, n);
  bufer_.append(datos, n);
  return true;
}

bool TArchivoNuevo::Permisos(mode_t modo) {
  if (error_ != 0 || fd_ < 0) return false;
  if (::fchmod(fd_, modo) != 0) error_ = errno;
  return error_ == 0;
}

bool TArchivoNuevo::Cerrar() {
  if (fd_ < 0) return error_ == 0;
  // Flush, fsync and close run in this order. Close runs even after an error, and only the first
  // error is kept.
  if (error_ == 0) Vaciar();
  if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  return error_ == 0;
}

bool TArchivoNuevo::Colocar(const std::string& ruta, TReemplazo reemplazo) {
  // Needs a file that was created and then closed. Reports ENOENT or EBADF unless an earlier error
  // is already recorded.
  if (temporal_.empty() || fd_ >= 0) {
    if (error_ == 0) error_ = temporal_.empty() ? ENOENT : EBADF;
    return false;
  }
  error_ = 0;
  if (reemplazo == TReemplazo::kSi) {
    if (::rename(temporal_.c_str(), ruta.c_str()) != 0) {
      error_ = errno;
      return false;
    }
    final_ = ruta;
    enlazado_ = false;
    return true;
  }
  // link fails with EEXIST when the target exists. On success the temporary name stays until
  // Confirmar unlinks it.
  if (::link(temporal_.c_str(), ruta.c_str()) == 0) {
    final_ = ruta;
    enlazado_ = true;
    return true;
  }
  const int e = errno;
  // On file systems without hard links, renameat2 with RENAME_NOREPLACE also refuses an existing
  // target.
  const bool sinEnlaces = e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == EMLINK;
  if (!sinEnlaces) {
    error_ = e;
    return false;
  }
  if (::renameat2(AT_FDCWD, temporal_.c_str(), AT_FDCWD, ruta.c_str(), RENAME_NOREPLACE) != 0) {
    error_ = errno;
    return false;
  }
  final_ = ruta;
  enlazado_ = false;
  return true;
}

void TArchivoNuevo::Retirar() {
  // Undoes Colocar: removes the link, or renames the file back to its temporary name.
  if (final_.empty()) return;
  if (enlazado_)
    ::unlink(final_.c_str());
  else
    ::rename(final_.c_str(), temporal_.c_str());
  final_.clear();
}

void TArchivoNuevo::Confirmar() {
  if (enlazado_ && !temporal_.empty()) ::unlink(temporal_.c_str());
  OlvidarArchivoEnCurso(registro_);
  temporal_.clear();
  final_.clear();
  enlazado_ = false;
}

bool TArchivoNuevo::Terminar(const std::string& ruta, TReemplazo reemplazo) {
  // Cerrar must come first, because Colocar refuses a file that is still open.
  if (!Cerrar() || !Colocar(ruta, reemplazo)) return false;
  Confirmar();
  SincronizarCarpeta(Carpeta(ruta));
  return true;
}

void TArchivoNuevo::Descartar() {
  // Order matters: close, undo any placement, then remove the temporary and its registration.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  Retirar();
  if (!temporal_.empty()) ::unlink(temporal_.c_str());
  OlvidarArchivoEnCurso(registro_);
  temporal_.clear();
  bufer_.clear();
  enlazado_ = false;
}

bool TArchivoNuevo::Vaciar() {
  const bool ok = Todo(bufer_.data(), bufer_.size());
  bufer_.clear();
  return ok;
}

bool TArchivoNuevo::Todo(const char* datos, size_t n) {
  while (n > 0) {
    const ssize_t r = ::write(fd_, datos, n);
    // write is retried on EINTR. A write of zero bytes is reported as ENOSPC.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      error_ = r < 0 ? errno : ENOSPC;
      return false;
    }
    datos += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

int EscribirArchivoNuevo(const std::string& ruta, const std::string& contenido,
                         TReemplazo reemplazo) {
  TArchivoNuevo a;
  if (a.CrearPara(ruta) && a.Escribir(contenido)) a.Terminar(ruta, reemplazo);
  return a.Error();
}

void SincronizarCarpeta(const std::string& carpeta) {
  const int fd =
      ::open(carpeta.empty() ? "." : carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace fid::common
