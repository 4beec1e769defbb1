#pragma once
// A batch's audio checks on worker threads: they run ahead while the batch cuts, and each result
// is kept until the batch takes it in its own order. Each reference is analysed once. The
// batch learns each logger's clock from its first rows with a spot, searched whole; every other
// such row is looked for a few seconds either side of where that clock puts it, and searched
// whole only when not verified there. The air of requests that read the same recordings close
// together is decoded once for all of them, and each recording is opened once.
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
  // How many rows so far were verified where their logger's clock put them, without a search
  // of their whole stretch.
  size_t VerificadasCerca();

 private:
  // Rows read by one worker, in order of their air: groups searched near the logger's clock
  // (their rows not verified there join the rest), then groups searched whole.
  struct TTarea {
    std::vector<std::vector<size_t>> estrechos;
    std::vector<size_t> anchas;
  };
  void Trabajar(const std::atomic<bool>& detener);
  void PlanearCalibracion();
  void PlanearResto();
  std::vector<std::vector<size_t>> Agrupar(const std::vector<size_t>& filas,
                                           const std::vector<TPeticionComprobacion>& de) const;
  void Guardar(const std::vector<size_t>& filas, std::vector<TResultadoComprobacion> r);

  int hilos_;
  std::mutex m_;
  std::condition_variable cambio_;
  std::vector<TPeticionComprobacion> peticiones_;
  std::vector<TPeticionComprobacion> estrechas_;  // each row as searched near the clock
  std::vector<std::optional<TResultadoComprobacion>> resultados_;
  std::vector<size_t> referencias_;        // a request of each distinct reference
  std::vector<double> duraciones_;         // each request's stretch, once its reference is in
  std::vector<bool> conReferencia_;        // whether its reference can be sought
  size_t siguienteReferencia_ = 0, referenciasListas_ = 0;
  std::vector<size_t> calibracion_;        // the rows the clocks are learnt from
  std::vector<TTarea> tareas_;
  size_t siguienteTarea_ = 0, tareasSinTerminar_ = 0, cerca_ = 0;
  enum { kReferencias, kCalibrando, kResto } etapa_ = kReferencias;
  bool fin_ = false;
  std::unique_ptr<fid::comprobacion::TAireAbierto> abierto_;
  std::vector<std::unique_ptr<TTrabajador>> trabajadores_;
};
