#pragma once
// One batch at a time in an output folder: an exclusive flock(2) on a hidden file there
// (".fidentes.lock"). The kernel releases it when the process ends however it ends, so a killed
// run never leaves the folder locked; what file it leaves is taken over by the next run.
#include <string>

inline constexpr char kArchivoDeBloqueo[] = ".fidentes.lock";

class TBloqueoDeCarpeta {
 public:
  enum class TIntento { Tomado, Ocupado, Fallido };

  TBloqueoDeCarpeta() = default;
  ~TBloqueoDeCarpeta() { Soltar(); }
  TBloqueoDeCarpeta(const TBloqueoDeCarpeta&) = delete;
  TBloqueoDeCarpeta& operator=(const TBloqueoDeCarpeta&) = delete;

  // One attempt, never waiting: Ocupado while another process holds the folder; Fallido with
  // the reason in `error` when the lock file cannot be made or locked.
  TIntento Intentar(const std::string& carpeta, std::string& error);
  bool Tomado() const { return tomado_; }
  // Removes the lock file (while still holding it, so a waiting run that locked the removed
  // file opens the folder's again) and releases it.
  void Soltar();

 private:
  std::string ruta_;
  int fd_ = -1;
  int registro_ = -1;
  bool tomado_ = false;
};
