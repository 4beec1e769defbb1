#include "common/EsperaDeTrabajo.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include "common/AlSalir.h"
#include "common/NvoHilos.h"
#include "common/NvoProgreso.h"

namespace fid::common {

void TEsperaDeTrabajo::Terminado() {
  std::lock_guard<std::mutex> g(m_);
  hecho_ = true;
  // Queued: the loop may not be running yet; it quits as soon as it does.
  if (bucle_ != nullptr) QMetaObject::invokeMethod(bucle_, &QEventLoop::quit, Qt::QueuedConnection);
  cv_.notify_all();
}

bool TEsperaDeTrabajo::Esperar(const std::function<void()>& alCancelar) {
  if (QCoreApplication::instance() == nullptr || !EsHiloPrincipal()) {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return hecho_; });
    return false;
  }
  bool cancelado = false;
  auto cancelar = [&] {
    if (cancelado) return;
    cancelado = true;
    if (alCancelar) alCancelar();
  };
  // Work already queued (a click made before the wait began) is seen first.
  Ceder();
  if (ProgresoCancelado()) cancelar();
  QEventLoop bucle;
  AvisarAlCancelar(cancelar);
  TAlSalir olvidar([&] {
    AvisarAlCancelar({});
    std::lock_guard<std::mutex> g(m_);
    bucle_ = nullptr;
  });
  {
    std::lock_guard<std::mutex> g(m_);
    if (hecho_) return cancelado;
    bucle_ = &bucle;
  }
  bucle.exec();
  return cancelado;
}

}  // namespace fid::common
