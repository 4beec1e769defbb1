#pragma once
// A batch's audio checks on worker threads: they run ahead in the order given while the batch
// cuts, and each result is kept until the batch takes it in its own order.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "comprobacion/ComprobarFidente.h"

class TTrabajador;

class TComprobacionesEnParalelo {
 public:
  explicit TComprobacionesEnParalelo(int hilos);
  // Stops the checks under way (within a decoded block) and waits for the workers.
  ~TComprobacionesEnParalelo();
  TComprobacionesEnParalelo(const TComprobacionesEnParalelo&) = delete;
  TComprobacionesEnParalelo& operator=(const TComprobacionesEnParalelo&) = delete;

  // Queues a check; its number, from 0.
  size_t Agregar(TPeticionComprobacion peticion);
  // Waits up to `ms` milliseconds for check `i`; true once its result is in.
  bool Esperar(size_t i, int ms);
  // The result of check `i`, once Esperar has said it is in.
  TResultadoComprobacion Resultado(size_t i);

 private:
  void Trabajar(const std::atomic<bool>& detener);

  std::mutex m_;
  std::condition_variable cambio_;
  std::vector<TPeticionComprobacion> peticiones_;
  std::vector<std::optional<TResultadoComprobacion>> resultados_;
  size_t siguiente_ = 0;
  bool fin_ = false;
  std::vector<std::unique_ptr<TTrabajador>> trabajadores_;
};
