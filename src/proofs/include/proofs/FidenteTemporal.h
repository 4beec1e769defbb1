#pragma once
// The private name a proof is written under, beside its final name: the old proof stays until a
// whole, checked new one is renamed over it. A killed run leaves at most this hidden file, which
// the next batch in the folder removes.
#include <sys/types.h>

#include <string>

class TFidenteTemporal {
 public:
  TFidenteTemporal() = default;
  ~TFidenteTemporal();  // removes the file unless it was put in place
  TFidenteTemporal(const TFidenteTemporal&) = delete;
  TFidenteTemporal& operator=(const TFidenteTemporal&) = delete;

  // Creates "." + the proof's name + ".fidente_XXXXXX" + its extension in the proof's folder,
  // the name shortened to fit the file system, and locks it while this object lives so another
  // batch's clean-up leaves it alone. False with the system's error number.
  bool Crear(const std::string& destino, int& error);
  const std::string& Ruta() const { return ruta_; }
  long long Tamano() const;  // bytes written so far; -1 when gone
  // Renames the file over the proof. False with the system's error number.
  bool Colocar(int& error);
  void Quitar();

 private:
  std::string ruta_;
  std::string destino_;
  int fd_ = -1;
  int ranura_ = -1;
};

// Whether a file name is of the temporary proofs' naming.
bool EsNombreDeFidenteTemporal(const std::string& nombre);
// Removes, in `carpeta`, the temporary proofs that no live process holds (a killed run's); the
// number removed.
int LimpiarFidentesTemporales(const std::string& carpeta);

// While a cutting tool runs for a proof: SIGINT and SIGTERM end it as well.
void FijarProcesoDeCorte(pid_t pid);
// SIGINT and SIGTERM remove the temporary proofs and every other file being written
// (fid::common::RegistrarArchivoEnCurso) and end the cutting tool before the program ends with
// 128 + the signal.
void InstalarLimpiezaAlTerminar();
