/*
 * Treats the main thread as the one that ran this file's static initialization and runs work
 * there. EjecutarEnHiloPrincipal blocks its caller until Qt's event loop has run the function. It
 * runs the function at once when already on that thread or when no application object exists.
 */
#include "common/NvoHilos.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <thread>

namespace {
const std::thread::id kHiloPrincipal = std::this_thread::get_id();
}  // namespace

bool EsHiloPrincipal() { return std::this_thread::get_id() == kHiloPrincipal; }

long IdDelHilo() { return static_cast<long>(::syscall(SYS_gettid)); }

void EjecutarEnHiloPrincipal(const std::function<void()>& metodo) {
  if (EsHiloPrincipal() || QCoreApplication::instance() == nullptr) {
    metodo();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), metodo, Qt::BlockingQueuedConnection);
}

void Ceder() {
  if (QCoreApplication::instance() != nullptr && EsHiloPrincipal())
    QCoreApplication::processEvents();
}
