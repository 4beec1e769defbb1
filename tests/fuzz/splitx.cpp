// The cutting tool's reading of a recording: any bytes, cut as the program asks (-splitx), must
// not crash it, and a cut it reports as done must hold the whole stretch.
#include <unistd.h>

#include <cmath>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "FuzzApoyo.h"
#include "Mp4Remux.h"

namespace {

// What the tool does with one stretch: cut into its output, removed when the cut fails.
void Cortar(const std::string& origen, double inicio, double fin) {
  const std::string salida = CarpetaPrivada() + "salida.m4a";
  std::string error;
  const bool ok = CortarTramo(origen, inicio, fin, salida, salida, error);
  if (!ok) {
    FUZZ_CHECK(!error.empty(), "un corte fallido sin mensaje");
    ::unlink(salida.c_str());
    return;
  }
  TDuracionReal d;
  std::string errorDuracion;
  FUZZ_CHECK(DuracionReal(salida, d, errorDuracion), "el corte hecho no se puede leer");
  FUZZ_CHECK(!d.danado, "el corte hecho está dañado");
  if (!std::isinf(fin))
    FUZZ_CHECK(d.segundos + d.cuadro + 0.001 >= fin - inicio, "el corte hecho no cubre el tramo");
  else
    FUZZ_CHECK(d.segundos > 0, "el corte hasta el final está vacío");
  ::unlink(salida.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  const std::string origen = CarpetaPrivada() + "origen.m4a";
  EscribirBytes(origen, datos, largo);
  // Seeds last about two seconds: one stretch inside, one to the end.
  Cortar(origen, 0.3, 1.2);
  Cortar(origen, 0.9, kHastaElFinal);
  ::unlink(origen.c_str());
  return 0;
}
