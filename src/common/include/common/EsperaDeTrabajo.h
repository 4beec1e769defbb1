#pragma once
// The main thread waiting for a worker: its windows keep turning (repaints, the progress
// window's "Cancelar") and it wakes when the worker says it is done, without polling.
#include <condition_variable>
#include <functional>
#include <mutex>

class QEventLoop;

namespace fid::common {

class TEsperaDeTrabajo {
 public:
  // From any thread, once the work is over (also when it failed).
  void Terminado();
  // Returns once Terminado() has been called. On the main thread of an application its event
  // loop runs meanwhile and `alCancelar` runs there, once, if the user presses "Cancelar" in
  // the progress display (ProgresoCancelado() already true counts too); elsewhere it just
  // waits. Returns whether "Cancelar" was pressed.
  bool Esperar(const std::function<void()>& alCancelar = {});

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool hecho_ = false;
  QEventLoop* bucle_ = nullptr;
};

}  // namespace fid::common
