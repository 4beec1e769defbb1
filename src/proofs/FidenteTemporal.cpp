#include "proofs/FidenteTemporal.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/ArchivoNuevo.h"
#include "common/NvoUtils.h"

namespace {

const char kMarca[] = ".fidente_";
constexpr size_t kAzar = 6;  // the XXXXXX of mkstemps

// The cutting tool a signal must end too.
std::atomic<pid_t> g_proceso{0};

void AlTerminar(int senal) {
  const pid_t pid = g_proceso.load();
  if (pid > 0) {
    // The tool removes its own partial file on SIGTERM; one that ignores it is killed.
    kill(pid, SIGTERM);
    const timespec paso{0, 10 * 1000 * 1000};
    int i = 0;
    while (waitpid(pid, nullptr, WNOHANG) == 0 && ++i < 200) nanosleep(&paso, nullptr);
    if (i >= 200) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  fid::common::QuitarArchivosEnCurso();
  _exit(128 + senal);
}

// The first `n` bytes of `s` or fewer, never cutting a UTF-8 character in two.
std::string Recorta(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

TFidenteTemporal::~TFidenteTemporal() { Quitar(); }

bool TFidenteTemporal::Crear(const std::string& destino, int& error) {
  Quitar();
  const std::string carpeta = ExtraeCarpeta(destino);
  const std::string extension = ExtraeExtension(destino);
  const std::string nombre = ExtraeNombre(destino);
  // A proof's name that fits must not fail for its longer private name.
  const size_t sobra = 1 + (sizeof kMarca - 1) + kAzar + extension.size();
  const size_t cabe = NAME_MAX > sobra ? NAME_MAX - sobra : 1;
  std::string ruta = IncluyeSeparador(carpeta.empty() ? "." : carpeta) + "." +
                     Recorta(nombre, cabe) + kMarca + std::string(kAzar, 'X') + extension;
  const int fd = mkstemps(ruta.data(), static_cast<int>(extension.size()));
  if (fd < 0) {
    error = errno;
    return false;
  }
  // Held until the file is renamed or removed: a clean-up never takes a live run's file.
  flock(fd, LOCK_EX);
  // mkstemps makes the file private; the proof gets the usual permissions.
  const mode_t mascara = umask(0);
  umask(mascara);
  fchmod(fd, 0666 & ~mascara);
  fd_ = fd;
  ruta_ = ruta;
  destino_ = destino;
  ranura_ = fid::common::RegistrarArchivoEnCurso(ruta_);
  return true;
}

long long TFidenteTemporal::Tamano() const {
  struct stat st {};
  if (ruta_.empty() || stat(ruta_.c_str(), &st) != 0) return -1;
  return st.st_size;
}

bool TFidenteTemporal::Colocar(int& error) {
  if (ruta_.empty()) {
    error = ENOENT;
    return false;
  }
  // On the disk before it takes the proof's name. By its name: the tool may have renamed its
  // own output over the file this object created.
  const int fd = open(ruta_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    error = errno;
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  // Over the old proof in one step: it stays until then.
  if (std::rename(ruta_.c_str(), destino_.c_str()) != 0) {
    error = errno;
    return false;
  }
  fid::common::SincronizarCarpeta(ExtraeCarpeta(destino_));
  fid::common::OlvidarArchivoEnCurso(ranura_);
  ruta_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  return true;
}

void TFidenteTemporal::Quitar() {
  if (!ruta_.empty()) unlink(ruta_.c_str());
  fid::common::OlvidarArchivoEnCurso(ranura_);
  ruta_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool EsNombreDeFidenteTemporal(const std::string& nombre) {
  if (nombre.size() < 2 || nombre[0] != '.') return false;
  const size_t punto = nombre.rfind('.');
  if (punto == 0 || punto < sizeof kMarca - 1 + kAzar) return false;
  const size_t marca = punto - kAzar - (sizeof kMarca - 1);
  return marca > 1 && nombre.compare(marca, sizeof kMarca - 1, kMarca) == 0;
}

int LimpiarFidentesTemporales(const std::string& carpeta) {
  DIR* d = opendir(carpeta.c_str());
  if (d == nullptr) return 0;
  const std::string raiz = IncluyeSeparador(carpeta);
  int quitados = 0;
  while (dirent* e = readdir(d)) {
    const std::string nombre = e->d_name;
    if (!EsNombreDeFidenteTemporal(nombre)) continue;
    const std::string ruta = raiz + nombre;
    const int fd = open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A live run holds its lock; a file only moments old may not have taken it yet.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && time(nullptr) - st.st_mtime > 2 &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(ruta.c_str()) == 0)
      ++quitados;
    close(fd);
  }
  closedir(d);
  return quitados;
}

void FijarProcesoDeCorte(pid_t pid) { g_proceso.store(pid); }

void InstalarLimpiezaAlTerminar() {
  struct sigaction sa {};
  sa.sa_handler = AlTerminar;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}
