#include "update/NvoInternetUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>

#include "common/ArchivoNuevo.h"
#include "common/NvoProgreso.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"

namespace {

// The mode a new file gets from open(): 0666 less the process's umask (read without
// changing it).
mode_t ModoNuevo() {
  std::ifstream f("/proc/self/status");
  std::string linea;
  while (std::getline(f, linea))
    if (linea.rfind("Umask:", 0) == 0) return 0666 & ~std::stoul(Trim(linea.substr(6)), nullptr, 8);
  return 0644;
}

// The download's bar in the shared progress window, closed on every path.
class TDummyProgress {
 public:
  explicit TDummyProgress(const std::string& etiqueta)
      : nivel_(IniciarProgreso(0, etiqueta, 3, false, "Por favor espere ...")) {}
  ~TDummyProgress() { TerminarProgreso(nivel_); }
  void Trabajo(int64_t total, int64_t recibido) {
    // The bar holds an int: big files count in KiB.
    const int64_t escala = total > INT_MAX ? 1024 : 1;
    if (total > 0 && total != total_) {
      total_ = total;
      MaximoProgreso(nivel_, static_cast<int>(total / escala));
    }
    const int posicion = static_cast<int>(recibido / escala);
    if (posicion != posicion_) {
      posicion_ = posicion;
      PosicionProgreso(nivel_, posicion);
    }
  }

 private:
  int nivel_;
  int64_t total_ = 0;
  int posicion_ = -1;
};

std::string ErrorDeArchivo(const std::string& que, const std::string& ruta, int codigo) {
  return "EInOutError: " + que + " " + ruta + " (" + std::strerror(codigo) + ")";
}

}  // namespace

bool DescargarArchivo(const std::string& url, const std::string& destino, std::string& error,
                      bool mostrarProgreso, const TEventoTrabajo& alTrabajo,
                      const TOpcionesHttp& opciones) {
  error.clear();
  // Whole or absent: the previous file stays until the new one is complete and on the disk.
  fid::common::TArchivoNuevo archivo;
  if (!archivo.CrearPara(destino)) {
    error = ErrorDeArchivo("No se pudo crear", destino, archivo.Error());
    return false;
  }
  int errorEscritura = 0;
  TPeticionHttp p;
  p.url = url;
  p.seguirRedirecciones = false;
  p.opciones = opciones;
  p.alRecibir = [&](const char* d, size_t n) {
    if (archivo.Escribir(d, n)) return true;
    errorEscritura = archivo.Error();
    return false;
  };
  {
    std::unique_ptr<TDummyProgress> progreso;
    if (mostrarProgreso) {
      progreso.reset(new TDummyProgress("Descargando " + UltimoSegmento(url)));
      p.alProgreso = [&progreso](int64_t total, int64_t recibido) {
        progreso->Trabajo(total, recibido);
      };
    } else if (alTrabajo) {
      int64_t ultimo = -1;
      p.alProgreso = [&alTrabajo, ultimo](int64_t, int64_t recibido) mutable {
        if (recibido != ultimo) alTrabajo(ultimo = recibido);
      };
    }
    error = PeticionGet(p);
  }
  // A download replaces the file of that name, as before.
  if (error.empty() && errorEscritura == 0 &&
      !(archivo.Permisos(ModoNuevo()) && archivo.Terminar(destino, fid::common::TReemplazo::kSi)))
    errorEscritura = archivo.Error();
  if (errorEscritura != 0) error = ErrorDeArchivo("No se pudo escribir", destino, errorEscritura);
  return error.empty();  // else `archivo` removes the temporary
}
