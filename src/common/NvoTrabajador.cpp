/*
 * Runs one job on its own thread and passes it the detener_ flag to watch; Detener sets the flag
 * and calls the optional wake callback, and Terminar or Esperar join, refusing from the worker's
 * own thread.
 */
#include "common/NvoTrabajador.h"

#include <stdexcept>
#include <utility>

TTrabajador::TTrabajador(TTrabajo trabajo, std::function<void()> despertar)
    : despertar_(std::move(despertar)) {
  hilo_ = std::thread([this, trabajo = std::move(trabajo)] { trabajo(detener_); });
}

void TTrabajador::Detener() {
  detener_ = true;
  if (despertar_) despertar_();
}

void TTrabajador::Terminar() { Unir(true); }

void TTrabajador::Esperar() { Unir(false); }

void TTrabajador::Unir(bool detener) {
  if (!hilo_.joinable()) return;
  if (hilo_.get_id() == std::this_thread::get_id())
    throw std::logic_error("TTrabajador: un trabajo no puede esperarse a sí mismo");
  if (detener) Detener();
  hilo_.join();
}
