// The update catalogue as the service (or anyone in its place) answers it.
#include <string>

#include "FuzzApoyo.h"
#include "update/NvoActualizaciones.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepararFuzz();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  TArchivosActualizacion salida;
  ExtraerArchivosDeJSON(std::string(reinterpret_cast<const char*>(datos), largo), salida);
  for (const TArchivoActualizacion& a : salida)
    FUZZ_CHECK(a.FechaActualizacion == -1 || a.FechaActualizacion > -693594,
               "una fecha de catálogo fuera del calendario");
  return 0;
}
