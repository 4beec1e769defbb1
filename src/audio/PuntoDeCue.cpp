/*
 * Finds an automatic cue point: the time between the last sample of a file that reaches a given
 * loudness and the file's end. It decodes the file as mono at its exact length and reads it
 * backwards one block at a time. Each block is searched from its last sample towards its first. A
 * set `detener` flag aborts the search, and only then is false returned.
 */
#include "audio/PuntoDeCue.h"

#include <cstdlib>
#include <vector>

#include "audio/MotorDeAudio.h"

namespace fid::audio {

namespace {
constexpr int64_t kBloqueCue = kFrecuencia;  // one second, read backwards from the end
}

// An unopenable file gives a cue of 0 and true. If no sample reaches `nivel`, the loop ends after
// the first failed seek, with `t` at the start of the last block read. The cue is then the length
// minus that time.
bool BuscarCue(const std::string& archivo, int nivel, double& resultado,
               const std::atomic<bool>* detener) {
  const TAperturasDetenibles aperturas(detener);
  TStreamDeAudio s;
  TOpcionesDeApertura opciones;
  opciones.soloDecodificar = opciones.largoExacto = opciones.mono = true;
  if (s.Abrir(archivo, -1, opciones) != TError::Ninguno) {
    resultado = 0;
    return true;
  }
  const int64_t largo = s.LargoEnCuadros();
  std::vector<int16_t> bloque(kBloqueCue);
  int64_t k = 1;
  bool encontrado = false;
  bool buscoBien = true;
  double t = 0;
  auto pedido = [&] { return detener && detener->load(); };
  while (!encontrado && buscoBien) {
    if (pedido()) return false;
    // Once a seek would pass the start, the block after the last one read is read instead.
    buscoBien = s.IrACuadro(largo - k * kBloqueCue) == TError::Ninguno;
    t = s.PosicionEnSegundos();
    int64_t n = 0;
    if (s.Leer(bloque.data(), kBloqueCue, n) != TError::Ninguno) n = 0;
    // Counting down from the block's end finds the loudest-enough sample nearest the file's end.
    // i/n adds that sample's place in the block as a fraction of the block. For example, i = n
    // adds a whole second when the block is full.
    for (int64_t i = n; i >= 1; --i) {
      if (pedido()) return false;
      if (std::abs(static_cast<int>(bloque[i - 1])) >= nivel) {
        t += static_cast<double>(i) / n;
        encontrado = true;
        break;
      }
    }
    ++k;
  }
  resultado = s.LargoEnSegundos() - t;
  return true;
}

}  // namespace fid::audio
