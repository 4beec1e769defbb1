#include "Mp4Remux.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace {

// The tool's mark (see main.cpp), written backwards.
const char* const kMarcaAlReves = "1-XUMER-XOB4PM-SETNEDIF";

std::atomic<void (*)(const char*)> g_destinoDelRegistro{nullptr};

void AlRegistrar(void* clase, int nivel, const char* formato, va_list argumentos) {
  void (*destino)(const char*) = g_destinoDelRegistro.load();
  if (destino == nullptr || nivel > av_log_get_level()) return;
  // FFmpeg writes a line in pieces; the prefix goes only before the first.
  thread_local int prefijo = 1;
  char texto[1024];
  av_log_format_line2(clase, nivel, formato, argumentos, texto, sizeof texto, &prefijo);
  destino(texto);
}

std::string TextoDeError(int codigo) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(codigo, buf, sizeof buf);
  return buf;
}

struct CerrarEntrada {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using TEntrada = std::unique_ptr<AVFormatContext, CerrarEntrada>;

struct CerrarSalida {
  void operator()(AVFormatContext* c) const {
    if (c->pb != nullptr && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
using TSalida = std::unique_ptr<AVFormatContext, CerrarSalida>;

struct LiberarPaquete {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using TPaquete = std::unique_ptr<AVPacket, LiberarPaquete>;

TPaquete NuevoPaquete() { return TPaquete(av_packet_alloc()); }

// The caller's stop flag, looked at between packets; none means never.
bool Detenido(const std::atomic<bool>* detener) {
  return detener != nullptr && detener->load(std::memory_order_relaxed);
}

const char* const kDetenido = "El corte se detuvo antes de terminar.";

bool AbrirEntrada(const std::string& ruta, TEntrada& entrada, std::string& error) {
  // A damaged header can declare tables of millions of entries, which FFmpeg allocates and
  // clears before finding that the data is not there: seconds and gigabytes for a file of
  // 1 KB. No single block that a real recording needs comes near this ceiling.
  static std::once_flag techo;
  std::call_once(techo, [] { av_max_alloc(256 << 20); });
  AVFormatContext* c = nullptr;
  int r = avformat_open_input(&c, ruta.c_str(), nullptr, nullptr);
  if (r < 0) {
    error = "No se puede leer el archivo " + ruta + ": " + TextoDeError(r);
    return false;
  }
  entrada.reset(c);
  r = avformat_find_stream_info(c, nullptr);
  if (r < 0) {
    error = "No se reconoce el contenido del archivo " + ruta + ": " + TextoDeError(r);
    return false;
  }
  return true;
}

// The MP4 family muxer the target's extension asks for; plain MP4 otherwise.
const AVOutputFormat* FormatoDeSalida(const std::string& nombre) {
  static const char* const familia[] = {"mp4", "ipod", "mov", "3gp", "3g2", "psp", "ismv", "f4v"};
  const AVOutputFormat* f = av_guess_format(nullptr, nombre.c_str(), nullptr);
  if (f != nullptr) {
    for (const char* n : familia)
      if (std::strcmp(f->name, n) == 0) return f;
  }
  return av_guess_format("mp4", nullptr, nullptr);
}

// Audio, video and subtitles the muxer can hold; cover pictures and data tracks stay behind.
bool Copiable(const AVStream* st, const AVOutputFormat* formato) {
  const AVCodecParameters* p = st->codecpar;
  if (p->codec_type != AVMEDIA_TYPE_AUDIO && p->codec_type != AVMEDIA_TYPE_VIDEO &&
      p->codec_type != AVMEDIA_TYPE_SUBTITLE)
    return false;
  if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
  // Audio that says neither its channels nor its rate cannot be played, nor read back.
  if (p->codec_type == AVMEDIA_TYPE_AUDIO && (p->ch_layout.nb_channels <= 0 || p->sample_rate <= 0))
    return false;
  return avformat_query_codec(formato, p->codec_id, FF_COMPLIANCE_NORMAL) != 0;
}

std::vector<int> StreamsCopiables(const AVFormatContext* c, const AVOutputFormat* formato) {
  std::vector<int> r;
  for (unsigned i = 0; i < c->nb_streams; ++i)
    if (Copiable(c->streams[i], formato)) r.push_back(static_cast<int>(i));
  return r;
}

bool CrearSalida(const std::string& ruta, const AVOutputFormat* formato, const AVFormatContext* in,
                 const std::vector<int>& streams, TSalida& salida, std::vector<int>& mapa,
                 bool inicioRapido, std::string& error) {
  AVFormatContext* c = nullptr;
  int r = avformat_alloc_output_context2(&c, formato, nullptr, ruta.c_str());
  if (r < 0 || c == nullptr) {
    error = "No se puede preparar el archivo de salida: " + TextoDeError(r);
    return false;
  }
  salida.reset(c);
  mapa.assign(in->nb_streams, -1);
  for (int i : streams) {
    const AVStream* is = in->streams[i];
    AVStream* os = avformat_new_stream(c, nullptr);
    if (os == nullptr || avcodec_parameters_copy(os->codecpar, is->codecpar) < 0) {
      error = "No hay memoria para preparar el archivo de salida.";
      return false;
    }
    os->codecpar->codec_tag = 0;  // the muxer picks the tag its flavour uses
    os->time_base = is->time_base;
    os->disposition = is->disposition;
    av_dict_copy(&os->metadata, is->metadata, 0);
    mapa[i] = os->index;
  }
  r = avio_open(&c->pb, ruta.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    error = "No se puede escribir el archivo " + ruta + ": " + TextoDeError(r);
    return false;
  }
  AVDictionary* opciones = nullptr;
  if (inicioRapido) av_dict_set(&opciones, "movflags", "+faststart", 0);
  r = avformat_write_header(c, &opciones);
  av_dict_free(&opciones);
  if (r < 0) {
    error = "No se puede escribir el encabezado del archivo de salida: " + TextoDeError(r);
    return false;
  }
  return true;
}

bool Terminar(AVFormatContext* c, std::string& error) {
  int r = av_write_trailer(c);
  if (r >= 0 && c->pb != nullptr) {
    avio_flush(c->pb);
    if (c->pb->error < 0) r = c->pb->error;
  }
  if (r >= 0) r = avio_closep(&c->pb);
  if (r < 0) {
    error = "No se pudo terminar de escribir el archivo de salida: " + TextoDeError(r);
    return false;
  }
  return true;
}

int64_t SegundosATiempo(double segundos, AVRational tb) {
  if (std::isinf(segundos)) return INT64_MAX;
  return std::llround(segundos * tb.den / tb.num);
}

int64_t Marca(const AVPacket* p) { return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts; }
int64_t MarcaDeco(const AVPacket* p) { return p->dts != AV_NOPTS_VALUE ? p->dts : p->pts; }

double Segundos(int64_t t, AVRational tb) { return static_cast<double>(t) * av_q2d(tb); }

// Two decimals with a decimal point, whatever locale the program that links this runs in.
std::string Decimal(double segundos) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, segundos, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

// Where a stream's presentation starts, and where its header says it ends (NOPTS: it does not
// say), in the stream's time base.
int64_t Comienzo(const AVStream* st) {
  return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
}
int64_t FinDeclarado(const AVStream* st) {
  return st->duration > 0 ? Comienzo(st) + st->duration : AV_NOPTS_VALUE;
}

// What the packets of one stream held, as they were read. A truncated MP4 does not make the
// demuxer fail: it just runs out of packets early, so the end is judged from them.
struct TDatos {
  int64_t fin = AV_NOPTS_VALUE;     // end of the latest packet
  int64_t ultimo = AV_NOPTS_VALUE;  // start of the latest packet
  int64_t cuadro = 0;               // the longest packet
  bool corrupto = false;
  int64_t corruptoEn = AV_NOPTS_VALUE;  // start of the first packet marked corrupt
  void Agrega(const AVPacket* p) {
    const int64_t ts = Marca(p);
    if ((p->flags & AV_PKT_FLAG_CORRUPT) && !corrupto) {
      corrupto = true;
      corruptoEn = ts;
    }
    if (ts == AV_NOPTS_VALUE) return;
    cuadro = std::max(cuadro, p->duration);
    const int64_t f = ts + std::max<int64_t>(p->duration, 0);
    if (fin == AV_NOPTS_VALUE || f > fin) fin = f;
    if (ultimo == AV_NOPTS_VALUE || ts > ultimo) ultimo = ts;
  }
};

std::string DanadoEn(const std::string& ruta, int64_t ts, AVRational tb) {
  return "El archivo " + ruta + " tiene datos dañados" +
         (ts == AV_NOPTS_VALUE ? std::string() : " en el segundo " + Decimal(Segundos(ts, tb))) +
         ".";
}

std::string Corrupto(const std::string& ruta, const AVPacket* p, AVRational tb) {
  return DanadoEn(ruta, Marca(p), tb);
}

// Once a stream was read to its end: what is wrong with its data, or nothing.
std::string Danos(const std::string& ruta, const AVStream* st, const TDatos& d) {
  const int64_t declarado = FinDeclarado(st);
  int64_t fin = d.fin == AV_NOPTS_VALUE ? Comienzo(st) : d.fin;
  if (d.corrupto) {
    // A file cut off mostly ends inside a packet: its data ends where that packet starts.
    const bool cortado = declarado != AV_NOPTS_VALUE && d.corruptoEn != AV_NOPTS_VALUE &&
                         d.corruptoEn == d.ultimo && d.corruptoEn + d.cuadro < declarado;
    if (!cortado) return DanadoEn(ruta, d.corruptoEn, st->time_base);
    fin = d.corruptoEn;
  } else if (declarado == AV_NOPTS_VALUE || fin + d.cuadro >= declarado) {
    return "";
  }
  return "El archivo " + ruta + " está incompleto: sus datos terminan en el segundo " +
         Decimal(Segundos(fin - Comienzo(st), st->time_base)) + " y su encabezado declara " +
         Decimal(Segundos(st->duration, st->time_base)) + ".";
}

// FFmpeg puts one second, or the movie's scale, where an audio track states no time scale of its
// own. Ticks coarser than a millisecond cannot place a stretch given to the hundredth.
std::string SinEscala(const std::string& ruta, const AVStream* st) {
  if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
      static_cast<int64_t>(st->time_base.num) * 1000 <= st->time_base.den)
    return "";
  return "El archivo " + ruta +
         " no indica la escala de tiempo de su audio: no se puede ubicar su audio en el tiempo.";
}

// The audio one packet holds, in seconds, for codecs whose every packet is one frame of a fixed
// length; 0 for the others.
double AudioPorPaquete(const AVCodecParameters* c) {
  switch (c->codec_id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_AC3:
      break;
    default:
      return 0;
  }
  if (c->frame_size <= 0 || c->sample_rate <= 0) return 0;
  return static_cast<double>(c->frame_size) / c->sample_rate;
}

// Every packet of a stream from the first: after a seek past the end of a truncated file nothing
// is read, since its header still lists the packets that are missing.
// A stop leaves the data partial; the caller looks at the flag before trusting it.
TDatos DatosDesdeElPrincipio(AVFormatContext* in, int stream,
                             const std::atomic<bool>* detener = nullptr) {
  TDatos d;
  if (av_seek_frame(in, stream, -(INT64_C(1) << 60), AVSEEK_FLAG_BACKWARD) < 0) return d;
  TPaquete pkt = NuevoPaquete();
  while (!Detenido(detener) && av_read_frame(in, pkt.get()) == 0) {
    if (pkt->stream_index == stream) d.Agrega(pkt.get());
    av_packet_unref(pkt.get());
  }
  return d;
}

struct TPista {
  int salida = -1;
  AVRational tb{1, 1};
  bool video = false;
  bool empezada = false;
  bool terminada = false;
  int64_t inicio = 0;  // first timestamp kept, in the stream's own time base
  int64_t fin = INT64_MAX;
  int64_t finEscrito = AV_NOPTS_VALUE;  // end of the latest frame written, same time base
  int64_t tolerancia = 1;               // half an audio frame: a larger gap is a hole
  int64_t primero = AV_NOPTS_VALUE;     // first audio frame written, not the priming one
  long cuadros = 0;                     // audio frames written from it on
};

bool Compatibles(const AVCodecParameters* a, const AVCodecParameters* b) {
  if (a->codec_type != b->codec_type || a->codec_id != b->codec_id) return false;
  if (a->codec_type == AVMEDIA_TYPE_AUDIO &&
      (a->sample_rate != b->sample_rate || a->ch_layout.nb_channels != b->ch_layout.nb_channels))
    return false;
  if (a->codec_type == AVMEDIA_TYPE_VIDEO && (a->width != b->width || a->height != b->height))
    return false;
  // One sample description per track: the decoder setup must be the same for every file.
  if (a->extradata_size != b->extradata_size) return false;
  return a->extradata_size == 0 ||
         std::memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0;
}

// A whole audio frame of the stream in its time base; 0 when the codec does not say.
int64_t CuadroDelCodec(const AVStream* st) {
  const AVCodecParameters* c = st->codecpar;
  if (c->frame_size > 0 && c->sample_rate > 0)
    return std::max<int64_t>(av_rescale_q(c->frame_size, {1, c->sample_rate}, st->time_base), 1);
  return 0;
}

// How far a frame may lie from where audio is expected: a whole frame, also next to a packet
// shortened where two encodes were joined (ffmpeg's concat leaves one-tick packets there).
int64_t Tolerancia(const AVPacket* p, const AVStream* st) {
  return std::max<int64_t>({p->duration, CuadroDelCodec(st), 1});
}

// A stretch of a stream that no frame covers.
std::string Hueco(const std::string& ruta, double desde, double hasta) {
  return "El archivo " + ruta + " no tiene audio entre los segundos " + Decimal(desde) + " y " +
         Decimal(hasta) + ".";
}

// Where a cut takes its packets from: one file, or two files joined as UnirArchivos joins them.
class TLector {
 public:
  virtual ~TLector() = default;
  // The caller's stop flag, or null.
  const std::atomic<bool>* detener = nullptr;
  // Streams, time bases and parameters of what is read: the first file's.
  virtual AVFormatContext* Formato() const = 0;
  virtual void Buscar(int stream, int64_t ts) = 0;
  // 0, AVERROR_EOF, or a failure with its message in `error`. Packets of streams that are not
  // copied may come out too.
  virtual int Leer(AVPacket* p, std::string& error) = 0;
  // The file being read, for messages.
  virtual const std::string& Actual() const = 0;
  // Once the data ran out: what is wrong with the last file's stream, or nothing.
  virtual std::string DanosAlFinal(int stream) = 0;
};

class TLectorArchivo : public TLector {
 public:
  TLectorArchivo(AVFormatContext* in, const std::string& ruta)
      : in_(in), ruta_(ruta), datos_(in->nb_streams) {}
  AVFormatContext* Formato() const override { return in_; }
  void Buscar(int stream, int64_t ts) override {
    av_seek_frame(in_, stream, ts, AVSEEK_FLAG_BACKWARD);
  }
  int Leer(AVPacket* p, std::string& error) override {
    const int r = av_read_frame(in_, p);
    if (r == 0) {
      datos_[p->stream_index].Agrega(p);
    } else if (r != AVERROR_EOF) {
      error = "No se pudo leer el archivo " + ruta_ + ": " + TextoDeError(r);
    }
    return r;
  }
  const std::string& Actual() const override { return ruta_; }
  std::string DanosAlFinal(int stream) override {
    TDatos& d = datos_[stream];
    if (d.fin == AV_NOPTS_VALUE) d = DatosDesdeElPrincipio(in_, stream, detener);
    if (Detenido(detener)) return kDetenido;
    return Danos(ruta_, in_->streams[stream], d);
  }

 private:
  AVFormatContext* in_;
  std::string ruta_;
  std::vector<TDatos> datos_;
};

// A then B with B's packets placed as UnirArchivos places them, so a cut of the pair holds the
// same packets as the cut of their joined copy; only what the cut reads is read.
class TLectorUnion : public TLector {
 public:
  TLectorUnion(AVFormatContext* a, const std::string& rutaA, AVFormatContext* b,
               const std::string& rutaB)
      : a_(a),
        b_(b),
        rutaA_(rutaA),
        rutaB_(rutaB),
        datosA_(a->nb_streams),
        datosB_(b->nb_streams) {}

  // False with the join's message when the two cannot be joined.
  bool Preparar(const AVOutputFormat* formato, std::string& error) {
    streamsA_ = StreamsCopiables(a_, formato);
    streamsB_ = StreamsCopiables(b_, formato);
    if (streamsB_.empty()) {
      error = "El archivo " + rutaB_ + " no tiene audio que se pueda copiar a MP4.";
      return false;
    }
    bool iguales = streamsA_.size() == streamsB_.size();
    for (size_t j = 0; iguales && j < streamsA_.size(); ++j)
      iguales =
          Compatibles(a_->streams[streamsA_[j]]->codecpar, b_->streams[streamsB_[j]]->codecpar);
    if (!iguales) {
      error =
          "No se pueden unir " + rutaA_ + " y " + rutaB_ + ": su audio no tiene el mismo formato.";
      return false;
    }
    for (int i : streamsB_) {
      error = SinEscala(rutaB_, b_->streams[i]);
      if (!error.empty()) return false;
    }
    const size_t n = streamsA_.size();
    deA_.assign(a_->nb_streams, -1);
    deB_.assign(b_->nb_streams, -1);
    for (size_t j = 0; j < n; ++j) {
      deA_[streamsA_[j]] = static_cast<int>(j);
      deB_[streamsB_[j]] = static_cast<int>(j);
    }
    finAcumulado_.assign(n, 0);
    ultimaDuracion_.assign(n, 0);
    ultimoDts_.assign(n, AV_NOPTS_VALUE);
    desplazamiento_.assign(n, AV_NOPTS_VALUE);
    return true;
  }
  AVFormatContext* Formato() const override { return a_; }
  void Buscar(int stream, int64_t ts) override {
    enB_ = false;
    av_seek_frame(a_, stream, ts, AVSEEK_FLAG_BACKWARD);
  }
  int Leer(AVPacket* p, std::string& error) override {
    while (true) {
      if (Detenido(detener)) {
        error = kDetenido;
        return AVERROR_EXIT;
      }
      AVFormatContext* in = enB_ ? b_ : a_;
      const int r = av_read_frame(in, p);
      if (r == AVERROR_EOF && !enB_) {
        // A damaged A would put B in the wrong place.
        for (int i : streamsA_) {
          error = DanosDeA(i);
          if (!error.empty()) return AVERROR_INVALIDDATA;
        }
        enB_ = true;
        // From B's first packet, wherever an earlier cut left it.
        av_seek_frame(b_, streamsB_.front(), -(INT64_C(1) << 60), AVSEEK_FLAG_BACKWARD);
        continue;
      }
      if (r == AVERROR_EOF) return r;
      if (r < 0) {
        error = "No se pudo leer el archivo " + Actual() + ": " + TextoDeError(r);
        return r;
      }
      const int j = (enB_ ? deB_ : deA_)[p->stream_index];
      if (j < 0) {
        av_packet_unref(p);
        continue;
      }
      const AVRational tbEntrada = in->streams[p->stream_index]->time_base;
      const AVRational tb = a_->streams[streamsA_[j]]->time_base;
      p->stream_index = streamsA_[j];
      if (p->flags & AV_PKT_FLAG_CORRUPT) {
        av_packet_rescale_ts(p, tbEntrada, tb);
        return 0;  // the cut reports it
      }
      (enB_ ? datosB_[streamsB_[j]] : datosA_[streamsA_[j]]).Agrega(p);
      if (Marca(p) == AV_NOPTS_VALUE || (enB_ && (p->flags & AV_PKT_FLAG_DISCARD))) {
        av_packet_unref(p);
        continue;
      }
      av_packet_rescale_ts(p, tbEntrada, tb);
      if (desplazamiento_[j] == AV_NOPTS_VALUE && enB_) {
        desplazamiento_[j] = finAcumulado_[j] - Marca(p);
        if (p->dts != AV_NOPTS_VALUE && ultimoDts_[j] != AV_NOPTS_VALUE)
          desplazamiento_[j] = std::max(desplazamiento_[j], ultimoDts_[j] + 1 - p->dts);
      }
      const int64_t d = enB_ ? desplazamiento_[j] : 0;
      if (p->pts != AV_NOPTS_VALUE) p->pts += d;
      if (p->dts != AV_NOPTS_VALUE) p->dts += d;
      if (p->dts != AV_NOPTS_VALUE) ultimoDts_[j] = p->dts;
      if (p->duration > 0) ultimaDuracion_[j] = p->duration;
      const int64_t dur = p->duration > 0 ? p->duration : ultimaDuracion_[j];
      finAcumulado_[j] = std::max(finAcumulado_[j], Marca(p) + dur);
      return 0;
    }
  }
  const std::string& Actual() const override { return enB_ ? rutaB_ : rutaA_; }
  std::string DanosAlFinal(int stream) override {
    if (!enB_) return DanosDeA(stream);
    const int i = streamsB_[deA_[stream]];
    return Danos(rutaB_, b_->streams[i], datosB_[i]);
  }

 private:
  // B is always read from its start; A from where the cut asked.
  std::string DanosDeA(int stream) {
    TDatos& d = datosA_[stream];
    if (d.fin == AV_NOPTS_VALUE) d = DatosDesdeElPrincipio(a_, stream, detener);
    if (Detenido(detener)) return kDetenido;
    return Danos(rutaA_, a_->streams[stream], d);
  }

  AVFormatContext *a_, *b_;
  std::string rutaA_, rutaB_;
  std::vector<TDatos> datosA_, datosB_;
  std::vector<int> streamsA_, streamsB_, deA_, deB_;
  std::vector<int64_t> finAcumulado_, ultimaDuracion_, ultimoDts_, desplazamiento_;
  bool enB_ = false;
};

bool LeerDuracionReal(const std::string& ruta, TDuracionReal& duracion, std::string& error,
                      const std::atomic<bool>* detener);

bool Cortar(TLector& lector, double inicio, double fin, const std::string& salida,
            const std::string& nombreFormato, std::string& error) {
  AVFormatContext* const in = lector.Formato();
  const AVOutputFormat* formato = FormatoDeSalida(nombreFormato);
  const std::vector<int> streams = StreamsCopiables(in, formato);
  if (streams.empty()) {
    error = "El archivo " + lector.Actual() + " no tiene audio que se pueda copiar a MP4.";
    return false;
  }
  for (int i : streams) {
    error = SinEscala(lector.Actual(), in->streams[i]);
    if (!error.empty()) return false;
  }
  // The start is decided on one stream: video when there is any (its key frames), else audio.
  int ref = streams.front();
  for (int i : streams)
    if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      ref = i;
      break;
    }
  const AVRational tbRef = in->streams[ref]->time_base;
  const bool refVideo = in->streams[ref]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  const int64_t pedido = SegundosATiempo(inicio, tbRef);
  const int64_t finRef = SegundosATiempo(fin, tbRef);

  TSalida out;
  std::vector<int> mapa;
  if (!CrearSalida(salida, formato, in, streams, out, mapa, true, error)) return false;

  std::vector<TPista> pistas(in->nb_streams);
  for (int i : streams) {
    TPista& p = pistas[i];
    p.salida = mapa[i];
    p.tb = in->streams[i]->time_base;
    p.video = in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    p.fin = SegundosATiempo(fin, p.tb);
    p.tolerancia = std::max<int64_t>(CuadroDelCodec(in->streams[i]) / 2, 1);
  }

  // Land a second early so the frames around the start, and the one before it, are read.
  const int64_t unSegundo = SegundosATiempo(1.0, tbRef);
  lector.Buscar(ref, refVideo ? pedido : pedido - unSegundo);

  bool decidido = false;
  int64_t comienzo = AV_NOPTS_VALUE;  // first presented frame of the reference stream
  int64_t primado = AV_NOPTS_VALUE;   // the audio frame before it, kept only to prime the decoder
  int64_t anterior = AV_NOPTS_VALUE, anteriorDur = 0, antesDelAnterior = AV_NOPTS_VALUE;
  int64_t clave = AV_NOPTS_VALUE;
  std::vector<TPaquete> pendientes;
  long escritos = 0;
  std::string errorEscritura;

  auto emitir = [&](AVPacket* pkt) -> bool {
    TPista& p = pistas[pkt->stream_index];
    const int64_t ts = Marca(pkt), dts = MarcaDeco(pkt);
    if (ts == AV_NOPTS_VALUE) return true;
    if (dts >= p.fin) p.terminada = true;
    const bool esPrimado =
        pkt->stream_index == ref && primado != AV_NOPTS_VALUE && ts == primado && !p.empezada;
    if (!esPrimado) {
      // Video ends in decoding order, so no kept frame misses a reference it needs.
      if (ts < p.inicio || (p.video ? dts : ts) >= p.fin) return true;
      if (p.video && !p.empezada && !(pkt->flags & AV_PKT_FLAG_KEY)) return true;
      p.empezada = true;
    }
    // Audio must run on without holes: a frame that starts well after the previous one ends
    // means the source lost data there (or its timestamps say so). The priming frame only
    // feeds the decoder.
    if (!p.video && !esPrimado) {
      if (p.finEscrito != AV_NOPTS_VALUE &&
          ts - p.finEscrito > std::max(p.tolerancia, pkt->duration / 2)) {
        errorEscritura = Hueco(lector.Actual(), Segundos(p.finEscrito, p.tb), Segundos(ts, p.tb));
        return false;
      }
      const int64_t f = ts + (pkt->duration > 0 ? pkt->duration : 2 * p.tolerancia);
      if (p.finEscrito == AV_NOPTS_VALUE || f > p.finEscrito) p.finEscrito = f;
      if (p.primero == AV_NOPTS_VALUE || ts < p.primero) p.primero = ts;
      ++p.cuadros;
    }
    // A primed frame gets a negative time, which the muxer turns into an edit list.
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= p.inicio;
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= p.inicio;
    pkt->flags &= ~AV_PKT_FLAG_DISCARD;
    av_packet_rescale_ts(pkt, p.tb, out->streams[p.salida]->time_base);
    pkt->stream_index = p.salida;
    pkt->pos = -1;
    const int r = av_interleaved_write_frame(out.get(), pkt);
    if (r < 0) {
      errorEscritura = "No se pudo escribir el archivo de salida: " + TextoDeError(r);
      return false;
    }
    ++escritos;
    return true;
  };
  auto decidir = [&](int64_t c, int64_t pr) {
    comienzo = c;
    primado = refVideo ? AV_NOPTS_VALUE : pr;
    decidido = true;
    for (int i : streams) pistas[i].inicio = av_rescale_q(comienzo, tbRef, pistas[i].tb);
  };
  auto todasTerminadas = [&] {
    return std::all_of(streams.begin(), streams.end(), [&](int i) { return pistas[i].terminada; });
  };

  TPaquete pkt = NuevoPaquete();
  std::vector<TDatos> datos(in->nb_streams);
  bool ok = true, alFinal = false;
  double finDatos = 0, finAudio = 0;  // where the data ends, once read to the end
  while (ok) {
    if (Detenido(lector.detener)) {
      error = kDetenido;
      return false;
    }
    const int r = lector.Leer(pkt.get(), error);
    if (r == AVERROR_EOF) {
      alFinal = true;
      break;
    }
    if (r < 0) return false;
    if (pistas[pkt->stream_index].salida < 0) {
      av_packet_unref(pkt.get());
      continue;
    }
    if (pkt->flags & AV_PKT_FLAG_CORRUPT) {
      error = Corrupto(lector.Actual(), pkt.get(), in->streams[pkt->stream_index]->time_base);
      return false;
    }
    datos[pkt->stream_index].Agrega(pkt.get());
    if (decidido) {
      ok = emitir(pkt.get());
      av_packet_unref(pkt.get());
      if (todasTerminadas()) break;
      continue;
    }
    if (pkt->stream_index == ref && Marca(pkt.get()) != AV_NOPTS_VALUE) {
      const int64_t ts = Marca(pkt.get());
      if (refVideo) {
        const bool esClave = pkt->flags & AV_PKT_FLAG_KEY;
        if (esClave && ts <= pedido && (clave == AV_NOPTS_VALUE || ts > clave)) clave = ts;
        if (MarcaDeco(pkt.get()) >= pedido) {
          if (clave != AV_NOPTS_VALUE)
            decidir(clave, AV_NOPTS_VALUE);
          else if (esClave)
            decidir(ts, AV_NOPTS_VALUE);
        }
      } else if (ts < pedido) {
        antesDelAnterior = anterior;
        anterior = ts;
        anteriorDur = pkt->duration;
      } else {
        // The boundary closest to the asked start; on a tie the earlier one, so nothing asked
        // for is lost. Never a start at or past the end.
        const bool elAnterior =
            anterior != AV_NOPTS_VALUE && (pedido - anterior <= ts - pedido || ts >= finRef);
        if (elAnterior) {
          decidir(anterior, antesDelAnterior);
        } else if (ts - pedido > Tolerancia(pkt.get(), in->streams[ref])) {
          // No audio at the asked start: the first frame after it begins more than a frame
          // later (one frame is left for a priming frame that no edit list hides).
          error = Hueco(lector.Actual(), inicio, Segundos(ts, tbRef));
          return false;
        } else {
          decidir(ts, anterior);
        }
      }
    }
    pendientes.push_back(NuevoPaquete());
    av_packet_move_ref(pendientes.back().get(), pkt.get());
    if (decidido) {
      for (auto& p : pendientes)
        if (ok) ok = emitir(p.get());
      pendientes.clear();
      if (todasTerminadas()) break;
    }
  }
  if (!ok) {
    error = errorEscritura;
    return false;
  }
  if (alFinal) {
    // Every frame that begins before the end is kept, so intact data reaches it exactly.
    bool leido = false;
    for (int i : streams) {
      error = lector.DanosAlFinal(i);
      if (!error.empty()) return false;
      if (datos[i].fin == AV_NOPTS_VALUE) continue;
      leido = true;
      finDatos = std::max(finDatos, Segundos(datos[i].fin, pistas[i].tb));
      if (!pistas[i].video) finAudio = std::max(finAudio, Segundos(datos[i].fin, pistas[i].tb));
    }
    // Nothing read at all: the start lies past the end, said below.
    if (leido && !std::isinf(fin) && finDatos < fin - 0.001) {
      error = "El archivo " + lector.Actual() + " termina en el segundo " + Decimal(finDatos) +
              ", antes del final pedido (" + Decimal(fin) + ").";
      return false;
    }
  }
  if (!decidido) {
    // The asked start lies inside the last frame, or past the end of the file.
    if (!refVideo && anterior != AV_NOPTS_VALUE && anterior + anteriorDur > pedido)
      decidir(anterior, antesDelAnterior);
    else if (refVideo && clave != AV_NOPTS_VALUE)
      decidir(clave, AV_NOPTS_VALUE);
    for (auto& p : pendientes)
      if (decidido && ok) ok = emitir(p.get());
    if (!ok) {
      error = errorEscritura;
      return false;
    }
  }
  if (escritos == 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", inicio);
    error = std::string("El tramo pedido (desde el segundo ") + buf + ") queda fuera del archivo " +
            lector.Actual() + ".";
    return false;
  }
  // Every frame that begins before the end was kept, so the audio written reaches it unless
  // the source jumped over it.
  if (!std::isinf(fin))
    for (int i : streams) {
      const TPista& p = pistas[i];
      if (p.video || p.finEscrito == AV_NOPTS_VALUE) continue;
      const double hasta = Segundos(p.finEscrito, p.tb);
      if (hasta < fin - 0.001) {
        error = Hueco(lector.Actual(), hasta, fin);
        return false;
      }
    }
  // Times that spread the frames over more than twice the audio they hold (a time scale the
  // track does not state, and FFmpeg's stand-in) give a stretch that only looks whole.
  bool conAudio = false;
  for (int i : streams) {
    const TPista& p = pistas[i];
    if (p.video) continue;
    conAudio = true;
    const double porPaquete = AudioPorPaquete(in->streams[i]->codecpar);
    if (porPaquete <= 0 || p.primero == AV_NOPTS_VALUE) continue;
    const double desde = Segundos(p.primero, p.tb), hasta = Segundos(p.finEscrito, p.tb);
    const double audio = static_cast<double>(p.cuadros) * porPaquete;
    if (hasta - desde > 2 * audio + porPaquete) {
      error = "Los tiempos del archivo " + lector.Actual() +
              " no corresponden a su audio: entre los segundos " + Decimal(desde) + " y " +
              Decimal(hasta) + " solo hay " + Decimal(audio) + " segundos de audio.";
      return false;
    }
  }
  if (!Terminar(out.get(), error)) return false;
  if (!conAudio) return true;
  // Read back as the program reads a proof: whole, and as long as the stretch but for the frame
  // the start may move.
  const double largo = (std::isinf(fin) ? finAudio : fin) - inicio;
  TDuracionReal real;
  std::string problema;
  if (!LeerDuracionReal(salida, real, problema, lector.detener)) {
    error = Detenido(lector.detener)
                ? kDetenido
                : "El tramo escrito de " + lector.Actual() + " no se puede leer: " + problema;
    return false;
  }
  if (real.danado) {
    error = "El tramo escrito de " + lector.Actual() + " tiene datos dañados.";
    return false;
  }
  if (real.segundos + real.cuadro + 0.001 < largo) {
    error = "El tramo escrito de " + lector.Actual() + " dura " + Decimal(real.segundos) +
            " segundos de los " + Decimal(largo) + " pedidos.";
    return false;
  }
  return true;
}

}  // namespace

TGrabacionMp4::~TGrabacionMp4() { avformat_close_input(&formato_); }

bool TGrabacionMp4::Abrir(const std::string& ruta, std::string& error) {
  avformat_close_input(&formato_);
  ruta_ = ruta;
  TEntrada in;
  if (!AbrirEntrada(ruta, in, error)) return false;
  formato_ = in.release();
  return true;
}

long long TGrabacionMp4::LargoDeclarado() const {
  if (formato_ == nullptr || formato_->duration == AV_NOPTS_VALUE) return 0;
  return std::max<long long>(0, formato_->duration);
}

bool TGrabacionMp4::AudioDecodificable() const {
  const AVCodec* codec = nullptr;
  return formato_ != nullptr &&
         av_find_best_stream(formato_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0) >= 0 &&
         codec != nullptr;
}

bool CortarTramo(const std::string& origen, double inicio, double fin, const std::string& salida,
                 const std::string& nombreFormato, std::string& error,
                 const std::atomic<bool>* detener) {
  TGrabacionMp4 grabacion;
  return grabacion.Abrir(origen, error) &&
         CortarTramo(grabacion, inicio, fin, salida, nombreFormato, error, detener);
}

bool CortarTramo(TGrabacionMp4& origen, double inicio, double fin, const std::string& salida,
                 const std::string& nombreFormato, std::string& error,
                 const std::atomic<bool>* detener) {
  TLectorArchivo lector(origen.Formato(), origen.Ruta());
  lector.detener = detener;
  return Cortar(lector, inicio, fin, salida, nombreFormato, error);
}

bool CortarTramoUnido(TGrabacionMp4& a, TGrabacionMp4& b, double inicio, double fin,
                      const std::string& salida, const std::string& nombreFormato,
                      std::string& error, const std::atomic<bool>* detener) {
  TLectorUnion lector(a.Formato(), a.Ruta(), b.Formato(), b.Ruta());
  lector.detener = detener;
  return lector.Preparar(FormatoDeSalida(nombreFormato), error) &&
         Cortar(lector, inicio, fin, salida, nombreFormato, error);
}

bool UnirArchivos(const std::vector<std::string>& archivos, const std::string& salida,
                  const std::string& nombreFormato, std::string& error) {
  if (archivos.empty()) {
    error = "No hay archivos que unir.";
    return false;
  }
  const AVOutputFormat* formato = FormatoDeSalida(nombreFormato);
  std::vector<TEntrada> entradas(archivos.size());
  std::vector<std::vector<int>> streams(archivos.size());
  for (size_t k = 0; k < archivos.size(); ++k) {
    if (!AbrirEntrada(archivos[k], entradas[k], error)) return false;
    streams[k] = StreamsCopiables(entradas[k].get(), formato);
    if (streams[k].empty()) {
      error = "El archivo " + archivos[k] + " no tiene audio que se pueda copiar a MP4.";
      return false;
    }
    for (int i : streams[k]) {
      error = SinEscala(archivos[k], entradas[k]->streams[i]);
      if (!error.empty()) return false;
    }
    if (k == 0) continue;
    bool iguales = streams[k].size() == streams[0].size();
    for (size_t j = 0; iguales && j < streams[0].size(); ++j)
      iguales = Compatibles(entradas[0]->streams[streams[0][j]]->codecpar,
                            entradas[k]->streams[streams[k][j]]->codecpar);
    if (!iguales) {
      error = "No se pueden unir " + archivos[0] + " y " + archivos[k] +
              ": su audio no tiene el mismo formato.";
      return false;
    }
  }

  TSalida out;
  std::vector<int> mapa;
  if (!CrearSalida(salida, formato, entradas[0].get(), streams[0], out, mapa, false, error))
    return false;
  const size_t n = streams[0].size();
  // Per output stream: where the next file's first packet goes, and the last decoding time.
  std::vector<int64_t> finAcumulado(n, 0), ultimaDuracion(n, 0), ultimoDts(n, AV_NOPTS_VALUE);

  TPaquete pkt = NuevoPaquete();
  for (size_t k = 0; k < entradas.size(); ++k) {
    AVFormatContext* in = entradas[k].get();
    std::vector<int> salidaDe(in->nb_streams, -1);
    for (size_t j = 0; j < n; ++j) salidaDe[streams[k][j]] = static_cast<int>(j);
    std::vector<int64_t> desplazamiento(n, AV_NOPTS_VALUE);
    std::vector<TDatos> datos(in->nb_streams);
    while (true) {
      const int r = av_read_frame(in, pkt.get());
      if (r == AVERROR_EOF) break;
      if (r < 0) {
        error = "No se pudo leer el archivo " + archivos[k] + ": " + TextoDeError(r);
        return false;
      }
      const int j = salidaDe[pkt->stream_index];
      if (j >= 0 && (pkt->flags & AV_PKT_FLAG_CORRUPT)) {
        error = Corrupto(archivos[k], pkt.get(), in->streams[pkt->stream_index]->time_base);
        return false;
      }
      if (j >= 0) datos[pkt->stream_index].Agrega(pkt.get());
      // The first file keeps its decoder priming (an edit list hides it); later files' priming
      // would overlap the previous file's end.
      if (j < 0 || Marca(pkt.get()) == AV_NOPTS_VALUE ||
          (k > 0 && (pkt->flags & AV_PKT_FLAG_DISCARD))) {
        av_packet_unref(pkt.get());
        continue;
      }
      AVStream* os = out->streams[j];
      av_packet_rescale_ts(pkt.get(), in->streams[pkt->stream_index]->time_base, os->time_base);
      if (desplazamiento[j] == AV_NOPTS_VALUE) {
        desplazamiento[j] = k == 0 ? 0 : finAcumulado[j] - Marca(pkt.get());
        // Reordered video decodes ahead of its presentation: never before what is written.
        if (k > 0 && pkt->dts != AV_NOPTS_VALUE && ultimoDts[j] != AV_NOPTS_VALUE)
          desplazamiento[j] = std::max(desplazamiento[j], ultimoDts[j] + 1 - pkt->dts);
      }
      if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += desplazamiento[j];
      if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += desplazamiento[j];
      if (pkt->dts != AV_NOPTS_VALUE) ultimoDts[j] = pkt->dts;
      if (pkt->duration > 0) ultimaDuracion[j] = pkt->duration;
      const int64_t dur = pkt->duration > 0 ? pkt->duration : ultimaDuracion[j];
      finAcumulado[j] = std::max(finAcumulado[j], Marca(pkt.get()) + dur);
      pkt->stream_index = j;
      pkt->pos = -1;
      const int w = av_interleaved_write_frame(out.get(), pkt.get());
      if (w < 0) {
        error = "No se pudo escribir el archivo de salida: " + TextoDeError(w);
        return false;
      }
    }
    for (int i : streams[k]) {
      error = Danos(archivos[k], in->streams[i], datos[i]);
      if (!error.empty()) return false;
    }
  }
  return Terminar(out.get(), error);
}

bool DuracionReal(const std::string& ruta, TDuracionReal& duracion, std::string& error) {
  return LeerDuracionReal(ruta, duracion, error, nullptr);
}

namespace {

bool LeerDuracionReal(const std::string& ruta, TDuracionReal& duracion, std::string& error,
                      const std::atomic<bool>* detener) {
  duracion = {};
  TEntrada in;
  if (!AbrirEntrada(ruta, in, error)) return false;
  const int audio = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audio < 0) {
    error = "El archivo " + ruta + " no tiene audio.";
    return false;
  }
  for (unsigned i = 0; i < in->nb_streams; ++i)
    if (static_cast<int>(i) != audio) in->streams[i]->discard = AVDISCARD_ALL;
  const AVStream* st = in->streams[audio];
  TDatos datos;
  TPaquete pkt = NuevoPaquete();
  while (true) {
    if (Detenido(detener)) {
      error = kDetenido;
      return false;
    }
    const int r = av_read_frame(in.get(), pkt.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) {
      error = "No se pudo leer el archivo " + ruta + ": " + TextoDeError(r);
      return false;
    }
    if (pkt->stream_index == audio) datos.Agrega(pkt.get());
    av_packet_unref(pkt.get());
  }
  if (datos.fin != AV_NOPTS_VALUE)
    duracion.segundos = std::max(0.0, Segundos(datos.fin - Comienzo(st), st->time_base));
  if (FinDeclarado(st) != AV_NOPTS_VALUE)
    duracion.declarados = Segundos(st->duration, st->time_base);
  duracion.cuadro = Segundos(datos.cuadro, st->time_base);
  duracion.danado = !Danos(ruta, st, datos).empty();
  return true;
}

}  // namespace

void DesviarRegistroDeFFmpeg(void (*destino)(const char* texto)) {
  g_destinoDelRegistro = destino;
  av_log_set_callback(AlRegistrar);
}

bool EsEstaHerramienta(const std::string& ruta) {
  struct stat st {};
  if (stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  struct TVisto {
    off_t tamano;
    timespec cambio;
    bool es;
  };
  static std::mutex mutex;
  static std::map<std::string, TVisto> vistos;
  {
    std::lock_guard<std::mutex> l(mutex);
    auto v = vistos.find(ruta);
    if (v != vistos.end() && v->second.tamano == st.st_size &&
        v->second.cambio.tv_sec == st.st_mtim.tv_sec &&
        v->second.cambio.tv_nsec == st.st_mtim.tv_nsec)
      return v->second.es;
  }
  // Kept backwards here so that this library, linked into other programs, never holds the mark.
  std::string marca = kMarcaAlReves;
  std::reverse(marca.begin(), marca.end());
  bool es = false;
  std::ifstream f(ruta, std::ios::binary);
  std::string bloque, resto;
  bloque.resize(1 << 20);
  while (f && !es) {
    f.read(bloque.data(), static_cast<std::streamsize>(bloque.size()));
    const std::string trozo = resto + bloque.substr(0, static_cast<size_t>(f.gcount()));
    es = trozo.find(marca) != std::string::npos;
    resto = trozo.substr(trozo.size() - std::min(trozo.size(), marca.size() - 1));
  }
  std::lock_guard<std::mutex> l(mutex);
  vistos[ruta] = {st.st_size, st.st_mtim, es};
  return es;
}
