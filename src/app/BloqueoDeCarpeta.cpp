#include "app/BloqueoDeCarpeta.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/ArchivoNuevo.h"
#include "common/NvoArchivos.h"
#include "common/NvoRutas.h"

TBloqueoDeCarpeta::TIntento TBloqueoDeCarpeta::Intentar(const std::string& carpeta,
                                                        std::string& error) {
  if (tomado_) return TIntento::Tomado;
  const std::string ruta = IncluyeSeparador(carpeta) + kArchivoDeBloqueo;
  // The holder removes the file before releasing it: a lock taken on a file no longer under
  // the name is worth nothing, and the name is opened again.
  for (int intentos = 0; intentos < 100; ++intentos) {
    if (fd_ < 0 || ruta != ruta_) {
      if (fd_ >= 0) close(fd_);
      ruta_ = ruta;
      // Not inherited by the cutting tool: a killed run's tool must not keep the folder locked.
      fd_ = open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd_ < 0) {
        const int e = errno;
        error = "No se pudo crear el archivo de bloqueo " + ruta + MotivoDelSistema(e) + ".";
        return TIntento::Fallido;
      }
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      if (e == EWOULDBLOCK || e == EINTR) return TIntento::Ocupado;
      error = "No se pudo bloquear la carpeta " + carpeta + " con el archivo " + ruta +
              MotivoDelSistema(e) + ".";
      return TIntento::Fallido;
    }
    struct stat propio {
    }, nombre{};
    if (fstat(fd_, &propio) == 0 && stat(ruta.c_str(), &nombre) == 0 &&
        propio.st_dev == nombre.st_dev && propio.st_ino == nombre.st_ino) {
      tomado_ = true;
      // Ctrl-C or SIGTERM removes it with the batch's other files.
      registro_ = fid::common::RegistrarArchivoEnCurso(ruta);
      return TIntento::Tomado;
    }
    close(fd_);
    fd_ = -1;
  }
  error =
      "No se pudo bloquear la carpeta " + carpeta + ": el archivo " + ruta + " cambia sin cesar.";
  return TIntento::Fallido;
}

void TBloqueoDeCarpeta::Soltar() {
  if (tomado_) {
    fid::common::OlvidarArchivoEnCurso(registro_);
    unlink(ruta_.c_str());
  }
  tomado_ = false;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}
