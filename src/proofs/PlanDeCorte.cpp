#include "proofs/PlanDeCorte.h"

#include <algorithm>
#include <cmath>

#include "proofs/NombresGrabacion.h"

namespace {

// Whole seconds of a millisecond count.
long long SegundosArriba(long long ms) { return ms >= 0 ? (ms + 999) / 1000 : -(-ms / 1000); }
long long SegundosAbajo(long long ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

TDateTime DeMs(long long ms) { return static_cast<double>(ms) / kMsPorDia; }

}  // namespace

TDateTime TPlanDeCorte::Desde() const { return DeMs(msDesde); }
TDateTime TPlanDeCorte::Hasta() const { return DeMs(msHasta); }

std::string TPlanDeCorte::Tiempos() const {
  return std::to_string(segA) + ":" + std::to_string(segB);
}

void TPlanDeCorte::Ubicar(TDateTime inicioA, TDateTime inicioB) {
  const long long msA = MsEnteros(inicioA), msB = MsEnteros(inicioB);
  segA = SegundosAbajo(msDesde - msA);
  segB = SegundosArriba(msHasta - msA);
  segC = SegundosArriba(msHasta - msB);
  hastaB = static_cast<double>(msB - msA) / 1000.0;
}

TPlanDeCorte PlaneaCorte(TDateTime inicio, TDateTime duracionAire, int margen) {
  TPlanDeCorte p;
  // Rounded up straight from the day count, so a length below a millisecond still makes one
  // second; the allowance only absorbs the drift of day-count arithmetic.
  p.largo = std::max(1LL, static_cast<long long>(std::ceil(duracionAire * 86400.0 - 1e-6)));
  const long long msInicio = MsEnteros(inicio);
  p.msDesde = msInicio - margen * 1000LL;
  p.msHasta = msInicio + (p.largo + margen) * 1000LL;
  return p;
}
