// The reference cache's files: a file kept for a reference, whatever it holds after its header,
// gives a length a check can use or is analysed again, and a check on it ends.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzApoyo.h"
#include "comprobacion/ComprobarFidente.h"

namespace {

std::string referencia, cache, archivo, cabecera;

// Two seconds of a rising tone, 16-bit mono PCM at 44.1 kHz.
void EscribirTono(const std::string& ruta) {
  const uint32_t n = 88200;
  std::string w = "RIFF";
  auto u32 = [&](uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
  u32(36 + n * 2);
  w += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
  w += "data";
  u32(n * 2);
  for (uint32_t i = 0; i < n; ++i)
    u16(static_cast<uint16_t>(static_cast<int16_t>(
        9000 * std::sin(2 * M_PI * (300 + i / 200.0) * i / 44100.0) * (i % 11025 < 8000))));
  EscribirBytes(ruta, reinterpret_cast<const uint8_t*>(w.data()), w.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepararFuzz();
  referencia = CarpetaPrivada() + "spot.wav";
  cache = CarpetaPrivada() + "cache/";
  EscribirTono(referencia);
  fid::comprobacion::FijarCacheDeReferencias(cache, int64_t{64} << 20);
  TPeticionComprobacion p;
  p.referencia = referencia;
  fid::comprobacion::DuracionDelTramo(p);  // leaves the one file the inputs replace
  for (const auto& e : std::filesystem::directory_iterator(cache)) archivo = e.path().string();
  struct stat datos {};
  stat(referencia.c_str(), &datos);
  // What a file kept for this reference starts with: the rest is the input.
  cabecera = "FIDRAS1\n";
  const int64_t tamano = datos.st_size;
  const int64_t cambio = int64_t{datos.st_mtim.tv_sec} * 1000000000 + datos.st_mtim.tv_nsec;
  const uint32_t largo = static_cast<uint32_t>(referencia.size());
  cabecera.append(reinterpret_cast<const char*>(&tamano), 8);
  cabecera.append(reinterpret_cast<const char*>(&cambio), 8);
  cabecera.append(reinterpret_cast<const char*>(&largo), 4);
  cabecera += referencia;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  FUZZ_CHECK(!archivo.empty(), "la referencia no dejó su archivo en la cache");
  std::string contenido = cabecera;
  contenido.append(reinterpret_cast<const char*>(datos), largo);
  EscribirBytes(archivo, reinterpret_cast<const uint8_t*>(contenido.data()), contenido.size());
  fid::comprobacion::FijarCacheDeReferencias(cache, int64_t{64} << 20);  // forgets the memory
  TPeticionComprobacion p;
  p.referencia = referencia;
  const double duracion = fid::comprobacion::DuracionDelTramo(p);
  FUZZ_CHECK(std::isfinite(duracion) && duracion >= 0 && duracion <= 601,
             "la duración guardada no es una duración");
  // The air is the spot itself: whatever the file held, the check ends with a state.
  const TResultadoComprobacion r = ComprobarFidente(referencia, referencia, 0, 1);
  FUZZ_CHECK(!r.estado.empty(), "la comprobación no dio estado");
  return 0;
}
