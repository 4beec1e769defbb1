#pragma once
// FFmpeg's real FFT of one size, owned: the check and the audit's coarse search share it.
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/tx.h>
}

namespace fid::comprobacion {

struct TTransformada {
  AVTXContext* ctx = nullptr;
  av_tx_fn fn = nullptr;
  // `maximo` > 0: a larger size is a fault of the caller, not of the audio.
  TTransformada(int largo, bool inversa, int maximo = 0) {
    if (maximo > 0 && largo > maximo)
      throw std::logic_error("transformada de " + std::to_string(largo) + " puntos");
    const float escala = 1.0f;
    if (av_tx_init(&ctx, &fn, AV_TX_FLOAT_RDFT, inversa ? 1 : 0, largo, &escala, AV_TX_UNALIGNED) <
        0)
      throw std::runtime_error("no se pudo preparar la transformada de " + std::to_string(largo) +
                               " puntos");
  }
  ~TTransformada() { av_tx_uninit(&ctx); }
  TTransformada(const TTransformada&) = delete;
  TTransformada& operator=(const TTransformada&) = delete;
};

}  // namespace fid::comprobacion
