#pragma once
// A background job with an owner: the thread belongs to the object, and destroying the object
// asks the job to stop and waits for it, so nothing the job captured outlives its owner.
// This is the program's one way to run work on another thread:
// - the job gets `detener` and checks it often; it never touches a window (it hands results
//   to the main thread with EjecutarEnHiloPrincipal, or its owner reads them after Esperar);
// - whatever the job writes to is declared before the TTrabajador, so it is joined first;
// - a main thread that waits for a job while its windows turn uses TEsperaDeTrabajo
//   (common/NvoEsperaDeTrabajo.h), never a timed poll.
#include <atomic>
#include <functional>
#include <thread>

class TTrabajador {
 public:
  // `detener` turns true when the owner wants the job to end: the job checks it often (every
  // packet or block) and returns soon after.
  using TTrabajo = std::function<void(const std::atomic<bool>& detener)>;

  TTrabajador() = default;
  // Starts `trabajo` at once. `despertar`, when given, is called after the stop is asked, for a
  // job that sleeps on a condition of its own.
  explicit TTrabajador(TTrabajo trabajo, std::function<void()> despertar = {});
  ~TTrabajador() { Terminar(); }
  TTrabajador(const TTrabajador&) = delete;
  TTrabajador& operator=(const TTrabajador&) = delete;

  // Asks the job to stop without waiting for it.
  void Detener();
  // Asks the job to stop and waits for its thread to end. A job cannot wait for itself: called
  // from its own thread it throws std::logic_error.
  void Terminar();
  // Waits for the job to end by itself, without asking it to stop (a job whose result is
  // needed). From its own thread it throws std::logic_error.
  void Esperar();
  bool EnCurso() const { return hilo_.joinable(); }
  bool DetencionPedida() const { return detener_.load(); }

 private:
  void Unir(bool detener);

  std::atomic<bool> detener_{false};
  std::function<void()> despertar_;
  std::thread hilo_;
};
