// The plain .m4a reader behind the player and the audio check: any bytes open, are refused with
// a reason or are left to FFmpeg, and what opens reads and seeks without leaving its file.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/log.h>
}

#include "FuzzApoyo.h"
#include "NvoLectorMp4.h"
#include "audio/NvoDecodificador.h"

namespace {

constexpr int kPaquetes = 4000;  // a seed is a second or two: 45 packets

enum class TAbierto { Leido, Rechazado, DeFFmpeg };

TAbierto Lector(const std::string& ruta, size_t largo, bool edicionAvanzada) {
  TLectorMp4 l;
  if (!l.Abrir(ruta, edicionAvanzada))
    return l.Problema().empty() ? TAbierto::DeFFmpeg : TAbierto::Rechazado;
  FUZZ_CHECK(l.Problema().empty(), "un archivo abierto con problema");
  AVPacket* p = av_packet_alloc();
  FUZZ_CHECK(p != nullptr, "sin memoria para un paquete");
  auto leer = [&](int cuantos) {
    for (int i = 0; i < cuantos && l.Leer(p) >= 0; ++i) {
      FUZZ_CHECK(p->size > 0 && p->size <= 0xFFFF, "un paquete de tamaño imposible");
      FUZZ_CHECK(p->pos >= 0 && static_cast<uint64_t>(p->pos) + p->size <= largo,
                 "un paquete fuera del archivo");
    }
  };
  leer(kPaquetes);
  l.FinPorPaquetes();
  for (int64_t ts : {int64_t{0}, int64_t{44100}, INT64_MIN, INT64_MAX, int64_t{-1024}}) {
    l.Buscar(ts);
    leer(8);
  }
  av_packet_free(&p);
  return TAbierto::Leido;
}

void Decodificador(const std::string& ruta) {
  fid::audio::TDecodificador d;
  if (d.Abrir(ruta, true, false) != fid::audio::TError::Ninguno) {
    FUZZ_CHECK(!d.Problema().empty(), "un archivo rechazado sin motivo");
    return;
  }
  FUZZ_CHECK(d.LeidoDeLaTabla(), "un archivo del lector abierto por FFmpeg");
  std::vector<int16_t> muestras(4096);
  d.Leer(muestras.data(), 4096);
  d.IrA(d.Largo() / 2);
  d.Leer(muestras.data(), 4096);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepararFuzz();
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  const std::string ruta = CarpetaPrivada() + "lector.m4a";
  EscribirBytes(ruta, datos, largo);
  const TAbierto abierto = Lector(ruta, largo, false);
  FUZZ_CHECK(Lector(ruta, largo, true) == abierto, "la edición cambia si el archivo se abre");
  // Only what the reader decides: FFmpeg's own reading is not what is fuzzed here.
  if (abierto != TAbierto::DeFFmpeg) Decodificador(ruta);
  ::unlink(ruta.c_str());
  return 0;
}
