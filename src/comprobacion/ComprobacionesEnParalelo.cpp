#include "comprobacion/ComprobacionesEnParalelo.h"

#include <chrono>

#include "common/NvoTrabajador.h"

TComprobacionesEnParalelo::TComprobacionesEnParalelo(int hilos) {
  for (int i = 0; i < hilos; ++i)
    trabajadores_.push_back(std::make_unique<TTrabajador>(
        [this](const std::atomic<bool>& detener) { Trabajar(detener); },
        [this] {
          std::lock_guard<std::mutex> l(m_);
          fin_ = true;
          cambio_.notify_all();
        }));
}

TComprobacionesEnParalelo::~TComprobacionesEnParalelo() {
  for (auto& t : trabajadores_) t->Detener();
  trabajadores_.clear();
}

size_t TComprobacionesEnParalelo::Agregar(TPeticionComprobacion peticion) {
  std::lock_guard<std::mutex> l(m_);
  peticiones_.push_back(std::move(peticion));
  resultados_.emplace_back();
  cambio_.notify_all();
  return peticiones_.size() - 1;
}

bool TComprobacionesEnParalelo::Esperar(size_t i, int ms) {
  std::unique_lock<std::mutex> l(m_);
  return cambio_.wait_for(l, std::chrono::milliseconds(ms),
                          [&] { return i < resultados_.size() && resultados_[i].has_value(); });
}

TResultadoComprobacion TComprobacionesEnParalelo::Resultado(size_t i) {
  std::lock_guard<std::mutex> l(m_);
  return i < resultados_.size() && resultados_[i] ? *resultados_[i] : TResultadoComprobacion{};
}

void TComprobacionesEnParalelo::Trabajar(const std::atomic<bool>& detener) {
  for (;;) {
    TPeticionComprobacion pet;
    size_t i = 0;
    {
      std::unique_lock<std::mutex> l(m_);
      cambio_.wait(l, [&] { return fin_ || detener.load() || siguiente_ < peticiones_.size(); });
      if (fin_ || detener.load()) return;
      i = siguiente_++;
      pet = peticiones_[i];
    }
    pet.detener = &detener;
    TResultadoComprobacion r = ComprobarFidente(pet);
    std::lock_guard<std::mutex> l(m_);
    resultados_[i] = std::move(r);
    cambio_.notify_all();
  }
}
