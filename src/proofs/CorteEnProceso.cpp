#include "proofs/CorteEnProceso.h"

#include <atomic>
#include <exception>

#include "Mp4Remux.h"

extern "C" {
#include <libavutil/log.h>
}
#include "common/EsperaDeTrabajo.h"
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
  fid::common::TEsperaDeTrabajo espera;
  bool cortado = false;
  std::string suProblema;
  bool cancelado;
  {
    // Declared after what it writes to, so it is joined before those go.
    TTrabajador trabajador([&](const std::atomic<bool>& detener) {
      try {
        cortado = Cortar(sesion, a, b, segA, segB, temporal, destino, suProblema, detener);
      } catch (const std::exception& e) {
        cortado = false;
        suProblema = e.what();
      }
      espera.Terminado();
    });
    // "Cancelar" is a click on this thread's window: it stops the worker between packets.
    cancelado = espera.Esperar([&] { trabajador.Detener(); });
  }
  if (cancelado) return TFinDelCorte::Cancelado;
  if (cortado) return TFinDelCorte::Hecho;
  problema = suProblema;
  return TFinDelCorte::Fallido;
}
