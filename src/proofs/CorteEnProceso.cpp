#include "proofs/CorteEnProceso.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "Mp4Remux.h"

extern "C" {
#include <libavutil/log.h>
}
#include "common/NvoProgreso.h"
#include "common/NvoTrabajador.h"
#include "common/NvoUtils.h"
#include "proofs/SesionDeCortes.h"

namespace {

// The cut itself, on the worker.
bool Cortar(TSesionDeCortes& sesion, const std::string& a, const std::string& b, long long segA,
            long long segB, const std::string& temporal, const std::string& destino,
            std::string& problema, const std::atomic<bool>& detener) {
  TGrabacionMp4* ga = sesion.Abierta(a, problema);
  if (ga == nullptr) return false;
  TGrabacionMp4* gb = nullptr;
  if (b != a) {
    // A was used last, so making room for B never closes it.
    gb = sesion.Abierta(b, problema);
    if (gb == nullptr) return false;
  }
  const auto desde = static_cast<double>(segA), hasta = static_cast<double>(segB);
  return gb == nullptr
             ? CortarTramo(*ga, desde, hasta, temporal, destino, problema, &detener)
             : CortarTramoUnido(*ga, *gb, desde, hasta, temporal, destino, problema, &detener);
}

}  // namespace

TFinDelCorte CortaEnProceso(TSesionDeCortes& sesion, const std::string& a, const std::string& b,
                            long long segA, long long segB, const std::string& temporal,
                            const std::string& destino, std::string& problema) {
  // The muxer's messages go no further than errors, as the tool's do; below that they are
  // chatter on the program's standard error.
  if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  std::mutex m;
  std::condition_variable listo;
  bool hecho = false, cortado = false;
  std::string suProblema;
  bool cancelado = false;
  {
    // Declared after what it writes to, so it is joined before those go.
    TTrabajador trabajador([&](const std::atomic<bool>& detener) {
      std::string p;
      bool r = false;
      try {
        r = Cortar(sesion, a, b, segA, segB, temporal, destino, p, detener);
      } catch (const std::exception& e) {
        p = e.what();
      }
      std::lock_guard<std::mutex> g(m);
      cortado = r;
      suProblema = std::move(p);
      hecho = true;
      listo.notify_one();
    });
    // "Cancelar" is a click on this thread's window: the events are let in before and between
    // waits, so what was queued when the cut started runs while it runs (even a short one).
    while (true) {
      Ceder();
      if (!cancelado && ProgresoCancelado()) {
        cancelado = true;
        trabajador.Detener();
      }
      std::unique_lock<std::mutex> l(m);
      if (listo.wait_for(l, std::chrono::milliseconds(10), [&] { return hecho; })) break;
    }
  }
  if (cancelado) return TFinDelCorte::Cancelado;
  if (cortado) return TFinDelCorte::Hecho;
  problema = suProblema;
  return TFinDelCorte::Fallido;
}
