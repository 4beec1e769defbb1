#pragma once
// A background job with an owner: the thread belongs to the object, and destroying the object
// asks the job to stop and waits for it, so nothing the job captured outlives its owner.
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
  bool EnCurso() const { return hilo_.joinable(); }
  bool DetencionPedida() const { return detener_.load(); }

 private:
  std::atomic<bool> detener_{false};
  std::function<void()> despertar_;
  std::thread hilo_;
};
