#pragma once
// A batch's audio checks on worker threads: they run ahead while the batch cuts, and each result
// is kept until the batch takes it in its own order. Each reference is analysed once, and the
// air of requests that read the same recordings close together is decoded once for all of them.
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

  // Queues a check, before Empezar; its number, from 0.
  size_t Agregar(TPeticionComprobacion peticion);
  // Starts the checks queued: first every reference, then the air in groups, the groups taken
  // in the order of their first request.
  void Empezar();
  // Waits up to `ms` milliseconds for check `i`; true once its result is in.
  bool Esperar(size_t i, int ms);
  // The result of check `i`, once Esperar has said it is in.
  TResultadoComprobacion Resultado(size_t i);

 private:
  void Trabajar(const std::atomic<bool>& detener);
  void Agrupar();

  int hilos_;
  std::mutex m_;
  std::condition_variable cambio_;
  std::vector<TPeticionComprobacion> peticiones_;
  std::vector<std::optional<TResultadoComprobacion>> resultados_;
  std::vector<size_t> referencias_;        // a request of each distinct reference
  std::vector<double> duraciones_;         // each request's stretch, once its reference is in
  size_t siguienteReferencia_ = 0, referenciasListas_ = 0;
  std::vector<std::vector<size_t>> grupos_;  // requests whose air is read at once
  bool agrupado_ = false;
  size_t siguienteGrupo_ = 0;
  bool fin_ = false;
  std::vector<std::unique_ptr<TTrabajador>> trabajadores_;
};
