#pragma once
// Every file the user keeps is written through TArchivoNuevo: whole under its name or absent.
// The bytes go to a hidden temporary in the target's own folder (created exclusively, every
// write checked, fsync), and only then the temporary takes the final name: without replacing
// a file there (the default), or replacing it in one step when the user agreed to. A failure,
// or SIGINT/SIGTERM while the temporary exists, removes the temporary and leaves the target as
// it was. Plain POSIX, no Qt: the cutting tool compiles it too.
#include <sys/types.h>

#include <string>

namespace fid::common {

// Another file being written under a private name: SIGINT and SIGTERM remove it too while it
// is registered (see QuitarArchivosEnCurso). The registration's number, -1 when none is free.
int RegistrarArchivoEnCurso(const std::string& ruta);
void OlvidarArchivoEnCurso(int& registro);
// Removes every registered file. Async-signal-safe: for a signal handler that then ends the
// program.
void QuitarArchivosEnCurso();

// Whether the final name may be taken from a file that has it.
enum class TReemplazo { kNo, kSi };

class TArchivoNuevo {
 public:
  TArchivoNuevo() = default;
  TArchivoNuevo(const TArchivoNuevo&) = delete;
  TArchivoNuevo& operator=(const TArchivoNuevo&) = delete;
  ~TArchivoNuevo() { Descartar(); }

  // Creates `carpeta` + `prefijo` + 8 random hex digits + `sufijo`, exclusively (never an
  // existing file, never through a link). `carpeta` empty is the current folder.
  bool Crear(const std::string& carpeta, const std::string& prefijo,
             const std::string& sufijo = ".tmp");
  // The temporary beside `destino`: "." + its name (shortened to fit the file system) + ".",
  // random digits, ".tmp".
  bool CrearPara(const std::string& destino);

  bool Escribir(const char* datos, size_t n);
  bool Escribir(const std::string& s) { return Escribir(s.data(), s.size()); }
  bool Permisos(mode_t modo);  // the final file's mode bits

  // Everything on the disk: the last block, fsync and close. A writer that wrote the
  // temporary by its path (another library) calls it as well, for the fsync.
  bool Cerrar();

  // Gives the closed file the name `ruta`. With TReemplazo::kNo false with EEXIST when a file
  // has it (a hard link where the file system has them, else a rename that refuses to
  // replace); with kSi one rename over whatever has it.
  bool Colocar(const std::string& ruta, TReemplazo reemplazo = TReemplazo::kNo);
  // Takes the name back (a file that goes with this one could not be named), keeping the
  // file for another name. Not after a replacing Colocar: the old file is gone.
  void Retirar();
  // The file stays under its name.
  void Confirmar();
  // Cerrar, Colocar, Confirmar and the folder's own fsync: the common case of one file.
  bool Terminar(const std::string& ruta, TReemplazo reemplazo = TReemplazo::kNo);
  // Removes whatever was not confirmed.
  void Descartar();

  int Error() const { return error_; }  // errno of the first failure, 0 while none
  const std::string& Temporal() const { return temporal_; }

 private:
  static constexpr size_t kBloque = 256 * 1024;
  bool Vaciar();
  bool Todo(const char* datos, size_t n);

  int fd_ = -1;
  int error_ = 0;
  int registro_ = -1;
  std::string temporal_, final_;
  bool enlazado_ = false;
  std::string bufer_;
};

// `contenido` as the whole file `ruta`; 0 or the errno of the failure (EEXIST: with kNo, a
// file has that name), nothing left of it then.
int EscribirArchivoNuevo(const std::string& ruta, const std::string& contenido,
                         TReemplazo reemplazo = TReemplazo::kNo);

// The names in a folder on the disk; some file systems refuse it, and the files are whole.
void SincronizarCarpeta(const std::string& carpeta);

}  // namespace fid::common
