#pragma once
// One file decoded to interleaved signed 16-bit PCM at 44.1 kHz (or at its own rate when asked),
// mono or stereo, read in order
// and repositioned to any sample. Not thread-safe: its owner serialises the calls.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/ErrorDeAudio.h"

struct AVFormatContext;
struct AVCodecContext;
struct SwrContext;
struct AVPacket;
struct AVFrame;
class TLectorMp4;

// Sends FFmpeg's own log lines, for the whole process, to the debug log (written in debug mode
// only) instead of standard error: whoever calls FFmpeg tells each failure in its own words.
// The decoder does it on its first open; a program that runs FFmpeg before (the cutter works in
// process) calls it at start. Any thread, any number of times.
void DesviarRegistroDeFFmpegAlLog();

namespace fid::audio {

class TDecodificador {
 public:
  TDecodificador();
  ~TDecodificador();
  TDecodificador(const TDecodificador&) = delete;
  TDecodificador& operator=(const TDecodificador&) = delete;

  // On failure Problema() tells why. exacto: the length comes from every packet's timestamps
  // instead of the container's stated duration.
  // `detener`, when given, makes the open give up (TError::Desconocido) once it turns true:
  // reading an hour's packets for the exact length takes a while.
  // soloFfmpeg: read a plain AAC .m4a through FFmpeg's reader too, not from its sample table.
  TError Abrir(const std::string& ruta, bool mono, bool exacto,
               const std::atomic<bool>* detener = nullptr, bool soloFfmpeg = false);
  // Why the last Abrir failed, in Spanish, to follow "no se puede leer ARCHIVO: " ("no es un
  // archivo regular (es una FIFO)", "la tabla de tamaños declara 2147483647 paquetes y el
  // archivo tiene 1914 bytes"); empty after an open that succeeded.
  const std::string& Problema() const { return problema_; }
  // Before Abrir: deliver the file's own rate instead of 44.1 kHz. An analysis that works at
  // any rate is spared the resampler, most of an hour's decoding time after the decoder's own.
  void ConFrecuenciaPropia(bool propia) { propia_ = propia; }
  int Frecuencia() const { return salida_; }  // of what Leer delivers; lengths count in it
  bool LeidoDeLaTabla() const { return mp4_ != nullptr; }
  int Canales() const { return canales_; }
  int64_t Largo() const { return largo_; }      // in sample frames
  int64_t Posicion() const { return pos_; }     // next frame Leer delivers
  // Reads up to `cuadros` frames; past the decoder's own end it pads with silence up to Largo(),
  // so the stated length is always exactly what a reader gets. Returns frames delivered.
  int64_t Leer(int16_t* destino, int64_t cuadros);
  bool IrA(int64_t cuadro);

 private:
  TError AbrirArchivo(const std::string& ruta, bool mono, bool exacto, bool soloFfmpeg);
  TError AbrirDeLaTabla(bool mono, bool exacto);
  TError AbrirDecodificador(bool mono);
  TError Fallo(TError codigo, const std::string& problema);  // closes, keeps the reason
  int LeerPaquete();  // the next packet of our stream into paquete_; negative at the end
  bool BuscarPaquete(int64_t ts);
  bool Decodificar();  // appends the next decoded frame to pendientes_; false at the end
  void Cerrar();
  int64_t LargoPorPaquetes();  // -1 when asked to stop
  static int Interrumpir(void* yo);
  void Reiniciar();

  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVPacket* paquete_ = nullptr;
  AVFrame* cuadro_ = nullptr;
  std::unique_ptr<TLectorMp4> mp4_;             // a plain .m4a is read from its sample table
  int baseNum_ = 1, baseDen_ = 44100;           // time base of the stream's timestamps
  const std::atomic<bool>* detener_ = nullptr;  // only while opening
  int indice_ = -1;
  int canales_ = 2;
  int frecuenciaOrigen_ = 44100;
  int salida_ = 44100;
  bool propia_ = false;
  int64_t inicio_ = 0;  // stream start in its time base
  int64_t largo_ = 0;
  int64_t pos_ = 0;
  int64_t siguienteDecodificado_ = 0;  // frame index of the next decoded sample
  bool finDecodificador_ = false;
  bool vaciando_ = false;
  bool sincronizar_ = true;  // take the next frame's position from its timestamp
  std::string problema_;
  std::vector<int16_t> pendientes_;
  size_t usados_ = 0;     // frames of pendientes_ already delivered
  int64_t silencio_ = 0;  // frames of silence Leer gives before pendientes_
  static constexpr int BASE = 44100;
};

// Called with the path on every Abrir, from the opening thread; empty to stop. Tests count
// what a batch decodes through it.
void AlAbrirDecodificador(std::function<void(const std::string&)> aviso);

}  // namespace fid::audio
