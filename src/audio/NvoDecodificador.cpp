/*
 * Decodes an audio file into interleaved 16-bit samples at the rate salida_, with a length largo_
 * counted in output frames. Abrir first checks that the path is a readable regular file. It then
 * tries TLectorMp4's own packet table and falls back to FFmpeg's demuxer; either source feeds
 * packets through LeerPaquete to one FFmpeg decoder and a swresample converter. Leer hands out
 * frames from pendientes_, decoding on demand and padding with silence up to largo_. IrA seeks a
 * little before its target and decodes forward to it. The stop flag passed to Abrir is heeded only
 * while opening.
 */
#include "audio/NvoDecodificador.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "NvoLectorMp4.h"
#include "diag/NvoDebugUtils.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

namespace {
// Decoding starts this many frames before a seek target: the first AAC frame after a jump lacks
// the overlap of the one before it.
constexpr int64_t kMargenDeBusqueda = 4096;
// Message used whenever the stop flag was found set during opening, instead of the error that the
// stop caused.
const char* const kDetenida = "se detuvo antes de abrirlo";

// Runs for every thread that logs through FFmpeg, and pieces accumulate until a line ends. For
// example, the pieces "abc" and "def\n" become one entry, "FFmpeg: abcdef".
void AlLogDeDepuracion(void* clase, int nivel, const char* formato, va_list argumentos) {
  // Below warnings FFmpeg only chats; outside debug mode nothing is kept at all.
  if (nivel > AV_LOG_WARNING || nivel > av_log_get_level() || !ModoDebug()) return;
  // FFmpeg writes a line in pieces; the prefix ("[mov,mp4,... @ 0x...]") goes before the first.
  thread_local int prefijo = 1;
  // Per thread, so lines from decoders on different threads never mix in one buffer.
  thread_local std::string linea;
  char texto[1024];
  // Each piece is cut to fit texto, at most 1023 characters.
  av_log_format_line2(clase, nivel, formato, argumentos, texto, sizeof texto, &prefijo);
  linea += texto;
  // The 4096 cap flushes a line that never ends in a newline, so the buffer cannot grow without
  // bound.
  if (linea.empty() || (linea.back() != '\n' && linea.size() < 4096)) return;
  while (!linea.empty() && (linea.back() == '\n' || linea.back() == '\r')) linea.pop_back();
  EscribirLog("FFmpeg: " + linea, -1, true, true);
  linea.clear();
}

// FFmpeg's reasons as the user reads them.
std::string TextoDeFfmpeg(int codigo) {
  if (codigo == AVERROR_INVALIDDATA) return "sus datos no son válidos";
  if (codigo == AVERROR_EOF) return "el archivo termina antes de tiempo";
  if (codigo == AVERROR(ENOMEM)) return "falta memoria";
  if (codigo == AVERROR(EIO)) return "error de entrada y salida";
  if (codigo == AVERROR_DECODER_NOT_FOUND) return "no hay decodificador para su audio";
  if (codigo == AVERROR_STREAM_NOT_FOUND) return "no tiene audio";
  if (codigo == AVERROR_DEMUXER_NOT_FOUND) return "su formato no se reconoce";
  // Remaining small negatives are AVERROR(errno) values: negating one gives the errno, and the
  // system wording is reused.
  if (codigo < 0 && codigo > -4096) return ProblemaDeApertura(-codigo);
  return "error " + std::to_string(codigo) + " de FFmpeg";
}

}  // namespace

// The callback is process-wide; call_once makes the call from every Abrir cheap and race-free.
void DesviarRegistroDeFFmpegAlLog() {
  static std::once_flag una;
  std::call_once(una, [] { av_log_set_callback(AlLogDeDepuracion); });
}

namespace fid::audio {

TDecodificador::TDecodificador() = default;
TDecodificador::~TDecodificador() { Cerrar(); }

// Every free call nulls its pointer, so Cerrar may run again: from Fallo, from the next Abrir and
// from the destructor.
void TDecodificador::Cerrar() {
  if (swr_) swr_free(&swr_);
  if (dec_) avcodec_free_context(&dec_);
  if (fmt_) avformat_close_input(&fmt_);
  if (paquete_) av_packet_free(&paquete_);
  if (cuadro_) av_frame_free(&cuadro_);
  mp4_.reset();
  pendientes_.clear();
  usados_ = 0;
  silencio_ = 0;
}

// FFmpeg's interrupt callback, also called directly while opening. It answers 1 only while
// detener_ is set and true, which is only inside Abrir.
int TDecodificador::Interrumpir(void* yo) {
  const auto* d = static_cast<const TDecodificador*>(yo)->detener_;
  return d && d->load() ? 1 : 0;
}

namespace {
std::mutex mAviso;
// Guarded by mAviso and called under that lock, so a hook must not call AlAbrirDecodificador
// itself.
std::function<void(const std::string&)> avisoAlAbrir;
}  // namespace

void AlAbrirDecodificador(std::function<void(const std::string&)> aviso) {
  std::lock_guard<std::mutex> l(mAviso);
  avisoAlAbrir = std::move(aviso);
}

TError TDecodificador::Abrir(const std::string& ruta, bool mono, bool exacto,
                             const std::atomic<bool>* detener, bool soloFfmpeg) {
  {
    std::lock_guard<std::mutex> l(mAviso);
    if (avisoAlAbrir) avisoAlAbrir(ruta);
  }
  DesviarRegistroDeFFmpegAlLog();
  // The flag is held only for the open; it is cleared afterwards, so later reads never stop and
  // the caller's atomic need not outlive the call.
  detener_ = detener;
  problema_.clear();
  const TError r = AbrirArchivo(ruta, mono, exacto, soloFfmpeg);
  detener_ = nullptr;
  // After this, a failed open always leaves a non-empty problema_.
  if (r != TError::Ninguno && problema_.empty())
    problema_ = "no se pudo abrir (error " + std::to_string(static_cast<int>(r)) + ")";
  return r;
}

// Releases everything before recording the cause, so a failed open leaves nothing half built. It
// returns the code so callers can write return Fallo(...).
TError TDecodificador::Fallo(TError codigo, const std::string& problema) {
  Cerrar();
  problema_ = problema;
  return codigo;
}

TError TDecodificador::AbrirArchivo(const std::string& ruta, bool mono, bool exacto, bool soloFfmpeg) {
  // Opening an hours-long recording builds and drops large packet tables; give that memory
  // back to the system at once, so the player's stream and its cue scan do not add up.
  static const bool kDevolverMemoria = mallopt(M_TRIM_THRESHOLD, 1 << 20) == 1;
  (void)kDevolverMemoria;
  Cerrar();
  // Looked at before anything opens it: opening a FIFO to read waits for a writer.
  struct stat datos {};
  if (::stat(ruta.c_str(), &datos) != 0)
    return Fallo(TError::AbrirArchivo, ProblemaDeApertura(errno));
  // Rejects FIFOs, folders and devices by their mode, without opening them.
  if (!S_ISREG(datos.st_mode)) return Fallo(TError::AbrirArchivo, NoEsArchivoRegular(datos.st_mode));
  if (::access(ruta.c_str(), R_OK) != 0)
    return Fallo(TError::AbrirArchivo, ProblemaDeApertura(errno));
  if (Interrumpir(this)) return Fallo(TError::Desconocido, kDetenida);
  if (!soloFfmpeg) {
    auto lector = std::make_unique<TLectorMp4>();
    // A false result with an empty Problema means the file is not a shape that reader handles;
    // FFmpeg then gets it.
    if (lector->Abrir(ruta, exacto)) {
      mp4_ = std::move(lector);
      return AbrirDeLaTabla(mono, exacto);
    }
    // A damaged file is not FFmpeg's either: what its header claims is not there.
    if (!lector->Problema().empty()) return Fallo(TError::FormatoDeArchivo, lector->Problema());
  }
  // Rebuilding an hour's sample table around its edit list is most of an MP4's open. The
  // player does without: the encoder's priming is dropped by the decoder (its skip count rides
  // on the first packet) and the length is the container's.
  AVDictionary* opciones = nullptr;
  if (!exacto) av_dict_set(&opciones, "advanced_editlist", "0", 0);
  fmt_ = avformat_alloc_context();
  if (!fmt_) {
    av_dict_free(&opciones);
    return Fallo(TError::SinMemoria, "falta memoria");
  }
  fmt_->interrupt_callback = {&TDecodificador::Interrumpir, this};  // checked on every read
  const int abierto = avformat_open_input(&fmt_, ruta.c_str(), nullptr, &opciones);
  av_dict_free(&opciones);
  if (abierto < 0) {
    // avformat_open_input frees the context when it fails; clearing fmt_ keeps Cerrar from freeing
    // it again.
    fmt_ = nullptr;
    return Interrumpir(this)
               ? Fallo(TError::Desconocido, kDetenida)
               : Fallo(TError::FormatoDeArchivo, "no se reconoce como audio: " + TextoDeFfmpeg(abierto));
  }
  const int leido = avformat_find_stream_info(fmt_, nullptr);
  if (leido < 0)
    return Fallo(TError::FormatoDeArchivo, "no se pueden leer sus pistas: " + TextoDeFfmpeg(leido));
  const AVCodec* codec = nullptr;
  indice_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (indice_ < 0)
    return indice_ == AVERROR_DECODER_NOT_FOUND
               ? Fallo(TError::Codec, "no hay decodificador para su audio")
               : Fallo(TError::FormatoDeArchivo, "no tiene audio");
  // With the other streams discarded, the demuxer drops their packets early; LeerPaquete still
  // filters by indice_.
  for (unsigned i = 0; i < fmt_->nb_streams; ++i)
    if (static_cast<int>(i) != indice_) fmt_->streams[i]->discard = AVDISCARD_ALL;
  AVStream* st = fmt_->streams[indice_];
  dec_ = avcodec_alloc_context3(codec);
  if (!dec_ || avcodec_parameters_to_context(dec_, st->codecpar) < 0)
    return Fallo(TError::Codec, "no se puede preparar el decodificador de su audio");
  const TError decodificador = AbrirDecodificador(mono);
  if (decodificador != TError::Ninguno) return decodificador;
  baseNum_ = st->time_base.num;
  baseDen_ = st->time_base.den;
  inicio_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  // The container's duration is in microseconds. For example, 3,600,000,000 at 44100 Hz gives
  // 158,760,000 frames, and no seek is needed because nothing has been read yet. The scan in the
  // other branch consumes the stream, so IrA(0) rewinds after it.
  if (!exacto && fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0) {
    largo_ = av_rescale(fmt_->duration, salida_, AV_TIME_BASE);
    pos_ = 0;
    siguienteDecodificado_ = 0;
  } else {
    largo_ = LargoPorPaquetes();
    // A negative length comes only from a stop during the scan.
    if (largo_ < 0) {
      largo_ = 0;
      return Fallo(TError::Desconocido, kDetenida);
    }
    IrA(0);
  }
  return TError::Ninguno;
}

// Shared by both opening paths; dec_ must already carry the stream's parameters.
TError TDecodificador::AbrirDecodificador(bool mono) {
  if (avcodec_open2(dec_, dec_->codec, nullptr) < 0)
    return Fallo(TError::Codec, "no se puede abrir el decodificador de su audio");
  frecuenciaOrigen_ = dec_->sample_rate;
  if (frecuenciaOrigen_ <= 0 || dec_->ch_layout.nb_channels <= 0)
    return Fallo(TError::Formato, "su audio no declara frecuencia o canales");
  salida_ = propia_ ? frecuenciaOrigen_ : BASE;
  // More than two source channels are mixed down to stereo by the converter.
  canales_ = (mono || dec_->ch_layout.nb_channels == 1) ? 1 : 2;
  paquete_ = av_packet_alloc();
  cuadro_ = av_frame_alloc();
  // Reiniciar leaves swr_ null when no converter fits, and that is caught below.
  Reiniciar();
  if (!swr_ || !paquete_ || !cuadro_)
    return Fallo(TError::Formato, "su audio no se puede convertir a 16 bits a 44,1 kHz");
  return TError::Ninguno;
}

TError TDecodificador::AbrirDeLaTabla(bool mono, bool exacto) {
  // The decoder gets what FFmpeg's reader would have handed it for this file.
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  dec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!dec_) return Fallo(TError::Codec, "no hay decodificador de AAC");
  const std::vector<uint8_t>& config = mp4_->Configuracion();
  // FFmpeg reads extradata past its size; av_mallocz zeroes the padding it requires.
  dec_->extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!dec_->extradata) return Fallo(TError::SinMemoria, "falta memoria");
  std::memcpy(dec_->extradata, config.data(), config.size());
  dec_->extradata_size = static_cast<int>(config.size());
  dec_->codec_type = AVMEDIA_TYPE_AUDIO;
  dec_->codec_id = AV_CODEC_ID_AAC;
  dec_->sample_rate = mp4_->Frecuencia();
  av_channel_layout_default(&dec_->ch_layout, mp4_->Canales());
  dec_->frame_size = 1024;
  const TError decodificador = AbrirDecodificador(mono);
  if (decodificador != TError::Ninguno) return decodificador;
  baseNum_ = 1;
  baseDen_ = mp4_->EscalaDeTiempo();
  inicio_ = mp4_->Inicio();
  const int64_t declarada = mp4_->DuracionDeclarada();
  if (!exacto && declarada > 0) {
    largo_ = av_rescale(declarada, salida_, AV_TIME_BASE);
    pos_ = 0;
    siguienteDecodificado_ = 0;
  } else {
    const int64_t fin = mp4_->FinPorPaquetes();
    // INT64_MIN means no packet starts inside the file, so the length is 0. Otherwise ticks become
    // frames: 480,000 ticks at a scale of 48000 give 441,000 frames at 44100 Hz.
    largo_ = fin == INT64_MIN
                 ? 0
                 : std::max<int64_t>(0, av_rescale_q(fin - inicio_, AVRational{baseNum_, baseDen_},
                                                     AVRational{1, salida_}));
    IrA(0);
  }
  return TError::Ninguno;
}

// Hands back only packets of the chosen stream; a negative result is end of data or an error.
int TDecodificador::LeerPaquete() {
  if (mp4_) return mp4_->Leer(paquete_);
  while (true) {
    const int r = av_read_frame(fmt_, paquete_);
    if (r < 0 || paquete_->stream_index == indice_) return r;
    av_packet_unref(paquete_);
  }
}

// The MP4 table always finds a packet. With FFmpeg, the code tries the keyframe at or before ts,
// then any position up to ts, then the stream's start.
bool TDecodificador::BuscarPaquete(int64_t ts) {
  if (mp4_) {
    mp4_->Buscar(ts);
    return true;
  }
  return av_seek_frame(fmt_, indice_, ts, AVSEEK_FLAG_BACKWARD) >= 0 ||
         avformat_seek_file(fmt_, indice_, INT64_MIN, ts, ts, 0) >= 0 ||
         avformat_seek_file(fmt_, indice_, INT64_MIN, INT64_MIN, INT64_MIN, 0) >= 0;
}

// The converter is rebuilt from the decoder's current layout, because a seek may change it; an
// unspecified order gets the default layout for its channel count. Both end flags restart with it.
void TDecodificador::Reiniciar() {
  if (swr_) swr_free(&swr_);
  AVChannelLayout entrada{};
  if (dec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&entrada, dec_->ch_layout.nb_channels);
  else
    av_channel_layout_copy(&entrada, &dec_->ch_layout);
  AVChannelLayout salida{};
  av_channel_layout_default(&salida, canales_);
  if (swr_alloc_set_opts2(&swr_, &salida, AV_SAMPLE_FMT_S16, salida_, &entrada, dec_->sample_fmt,
                          frecuenciaOrigen_, 0, nullptr) < 0 ||
      swr_init(swr_) < 0) {
    if (swr_) swr_free(&swr_);
  }
  av_channel_layout_uninit(&entrada);
  av_channel_layout_uninit(&salida);
  finDecodificador_ = false;
  vaciando_ = false;
}

// Reads every packet to find the stream's true end: the largest pts + duration, minus the trailing
// padding named in the skip-samples side data.
int64_t TDecodificador::LargoPorPaquetes() {
  AVStream* st = fmt_->streams[indice_];
  int64_t fin = AV_NOPTS_VALUE;
  while (av_read_frame(fmt_, paquete_) >= 0) {
    if (Interrumpir(this)) {
      av_packet_unref(paquete_);
      return -1;
    }
    if (paquete_->stream_index == indice_ && paquete_->pts != AV_NOPTS_VALUE) {
      int64_t e = paquete_->pts + paquete_->duration;
      size_t tam = 0;
      const uint8_t* d = av_packet_get_side_data(paquete_, AV_PKT_DATA_SKIP_SAMPLES, &tam);
      if (d && tam >= 8)  // padding the encoder added after the last real sample
        e -= av_rescale_q(AV_RL32(d + 4), AVRational{1, frecuenciaOrigen_}, st->time_base);
      if (fin == AV_NOPTS_VALUE || e > fin) fin = e;
    }
    av_packet_unref(paquete_);
  }
  // A stream with no timed packet has length 0.
  if (fin == AV_NOPTS_VALUE) return 0;
  return std::max<int64_t>(0, av_rescale_q(fin - inicio_, st->time_base, AVRational{1, salida_}));
}

bool TDecodificador::Decodificar() {
  // Fills pendientes_ with the next decoded frame, starting at frame siguienteDecodificado_.
  while (true) {
    int r = avcodec_receive_frame(dec_, cuadro_);
    if (r == 0 && !swr_) {
      // The decoder's layout after a seek (a damaged stream's) admits no converter: no more
      // samples, and Leer pads the rest with silence.
      av_frame_unref(cuadro_);
      r = AVERROR_INVALIDDATA;
    }
    if (r == 0) {
      // An upper bound that includes samples still buffered in the converter.
      const int maximo = swr_get_out_samples(swr_, cuadro_->nb_samples);
      pendientes_.resize(static_cast<size_t>(std::max(maximo, 0)) * canales_);
      uint8_t* salida = reinterpret_cast<uint8_t*>(pendientes_.data());
      const int n = swr_convert(swr_, &salida, maximo,
                                const_cast<const uint8_t**>(cuadro_->extended_data),
                                cuadro_->nb_samples);
      // Only the first frame after a seek takes its position from its pts; later frames advance by
      // their counts in Leer and IrA.
      if (sincronizar_ && cuadro_->pts != AV_NOPTS_VALUE)
        siguienteDecodificado_ = av_rescale_q(
            cuadro_->pts - inicio_, AVRational{baseNum_, baseDen_}, AVRational{1, salida_});
      sincronizar_ = false;
      av_frame_unref(cuadro_);
      pendientes_.resize(static_cast<size_t>(std::max(n, 0)) * canales_);
      usados_ = 0;
      if (n > 0) return true;
      // The converter may hold a frame's output back; decoding goes on until it yields samples.
      continue;
    }
    // Once the decoder is being drained, EAGAIN ends decoding too.
    if (r != AVERROR(EAGAIN) || vaciando_) {
      finDecodificador_ = true;
      pendientes_.clear();
      usados_ = 0;
      return false;
    }
    // At end of input, a null packet asks the decoder to return its last frames.
    if (LeerPaquete() < 0) {
      avcodec_send_packet(dec_, nullptr);
      vaciando_ = true;
    } else {
      avcodec_send_packet(dec_, paquete_);  // a corrupt packet is skipped
      av_packet_unref(paquete_);
    }
  }
}

// destino must hold cuadros × canales_ samples. The result is below cuadros only near largo_, and
// 0 if pos_ has reached it.
int64_t TDecodificador::Leer(int16_t* destino, int64_t cuadros) {
  const int64_t limite = std::min(cuadros, largo_ - pos_);
  int64_t entregados = 0;
  while (entregados < limite) {
    if (silencio_ > 0) {
      const int64_t k = std::min(silencio_, limite - entregados);
      std::memset(destino + entregados * canales_, 0,
                  static_cast<size_t>(k) * canales_ * sizeof(int16_t));
      silencio_ -= k;
      entregados += k;
      pos_ += k;
      continue;
    }
    const int64_t disponibles =
        static_cast<int64_t>(pendientes_.size() / canales_) - static_cast<int64_t>(usados_);
    if (disponibles <= 0) {
      // Once the decoder has ended, it is not asked again; every remaining frame is silence.
      if (finDecodificador_ || !Decodificar()) {
        // The stated length is the truth: whatever the decoder fell short of is silence.
        std::memset(destino + entregados * canales_, 0,
                    static_cast<size_t>(limite - entregados) * canales_ * sizeof(int16_t));
        pos_ += limite - entregados;
        return limite;
      }
      // Keeps siguienteDecodificado_ just past the decoded output, the frame index that IrA relies
      // on.
      siguienteDecodificado_ += static_cast<int64_t>(pendientes_.size() / canales_);
      continue;
    }
    const int64_t k = std::min(disponibles, limite - entregados);
    std::memcpy(destino + entregados * canales_, pendientes_.data() + usados_ * canales_,
                static_cast<size_t>(k) * canales_ * sizeof(int16_t));
    usados_ += static_cast<size_t>(k);
    entregados += k;
    pos_ += k;
  }
  return entregados;
}

// Returns false only for a target outside 0..largo_ or a failed seek. The seek point lies
// kMargenDeBusqueda frames earlier: with a 1/44100 base, a start of 0 and a target of 44100, ts is
// 40004.
bool TDecodificador::IrA(int64_t objetivo) {
  if ((!fmt_ && !mp4_) || objetivo < 0 || objetivo > largo_) return false;
  const int64_t ts = inicio_ + av_rescale_q(objetivo - kMargenDeBusqueda, AVRational{1, salida_},
                                            AVRational{baseNum_, baseDen_});
  if (!BuscarPaquete(ts)) return false;
  avcodec_flush_buffers(dec_);
  Reiniciar();
  pendientes_.clear();
  usados_ = 0;
  silencio_ = 0;
  sincronizar_ = true;
  // Before the stream's first packet, decoding starts at frame 0. Otherwise objetivo is a guess,
  // which the first frame's pts replaces.
  siguienteDecodificado_ = ts <= inicio_ ? 0 : objetivo;
  pos_ = objetivo;
  while (Decodificar()) {
    const int64_t s = siguienteDecodificado_;
    const int64_t n = static_cast<int64_t>(pendientes_.size() / canales_);
    siguienteDecodificado_ += n;
    // Frames ending at or before the target are dropped whole.
    if (s + n <= objetivo) continue;
    if (s >= objetivo) {
      // The stream starts later than the target: silence fills the gap, counted rather than
      // held, since a damaged table's timestamps may leap hours ahead.
      silencio_ = s - objetivo;
    } else {
      // Skips into the frame that holds the target: a frame of 1024 starting at 43008, with a
      // target of 44000, skips 992 and leaves 32.
      usados_ = static_cast<size_t>(objetivo - s);
    }
    return true;
  }
  return true;  // beyond the decoder's end: Leer gives silence up to the length
}

}  // namespace fid::audio
