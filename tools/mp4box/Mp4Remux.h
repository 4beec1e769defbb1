#pragma once
// Cutting and joining MP4 files by stream copy: packets are moved, never decoded or re-encoded.
#include <atomic>
#include <limits>
#include <string>
#include <vector>

// Seconds meaning "up to the end of the source".
constexpr double kHastaElFinal = std::numeric_limits<double>::infinity();

// Writes the stretch [inicio, fin) seconds of `origen` to `salida`, in the MP4 flavour that
// `nombreFormato` names by its extension (.m4a, .mp4, .mov, ...). The start moves to the
// audio frame boundary closest to `inicio` (to the key frame at or before it when the file has
// video); every frame that begins before `fin` is kept. The output presentation starts at 0.
// Returns false with a message in `error`, also when the source's data ends before `fin` or
// is damaged (a packet marked corrupt, or data that stops short of what its header declares),
// when its audio states no time scale or its times do not match its audio, and when what was
// written, read back as DuracionReal reads it, is damaged or shorter than the stretch by more
// than a frame.
// With `detener`, the cut looks at it between packets (and while it reads a file through to
// check it) and, once it is true, returns false soon after; what it wrote to `salida` is then
// partial and the caller removes it.
bool CortarTramo(const std::string& origen, double inicio, double fin, const std::string& salida,
                 const std::string& nombreFormato, std::string& error,
                 const std::atomic<bool>* detener = nullptr);

struct AVFormatContext;

// A source file opened once for several cuts. One thread at a time.
class TGrabacionMp4 {
 public:
  TGrabacionMp4() = default;
  ~TGrabacionMp4();
  TGrabacionMp4(const TGrabacionMp4&) = delete;
  TGrabacionMp4& operator=(const TGrabacionMp4&) = delete;
  // False with a message in `error` when the file cannot be opened or read as media.
  bool Abrir(const std::string& ruta, std::string& error);
  const std::string& Ruta() const { return ruta_; }
  AVFormatContext* Formato() const { return formato_; }
  // The length the container states, in microseconds; 0 when it states none.
  long long LargoDeclarado() const;
  // Whether it holds an audio stream this build can decode.
  bool AudioDecodificable() const;

 private:
  std::string ruta_;
  AVFormatContext* formato_ = nullptr;
};

// CortarTramo on an open source.
bool CortarTramo(TGrabacionMp4& origen, double inicio, double fin, const std::string& salida,
                 const std::string& nombreFormato, std::string& error,
                 const std::atomic<bool>* detener = nullptr);

// The stretch [inicio, fin) of `a` followed by `b`, counted on their join, holding the same
// packets as CortarTramo on the file UnirArchivos({a, b}) writes; only the end of `a` that the
// stretch takes and the start of `b` are read. `a` is checked for damage as the join does.
bool CortarTramoUnido(TGrabacionMp4& a, TGrabacionMp4& b, double inicio, double fin,
                      const std::string& salida, const std::string& nombreFormato,
                      std::string& error, const std::atomic<bool>* detener = nullptr);

// Writes `archivos` one after the other to `salida`, each stream gap-free: every file's packets
// follow the previous file's last packet. The files must hold the same kinds of streams with the
// same codecs and parameters. A damaged file fails the join: the files after it would land in
// the wrong place.
bool UnirArchivos(const std::vector<std::string>& archivos, const std::string& salida,
                  const std::string& nombreFormato, std::string& error);

// The audio a file really holds, read from its packets rather than its header.
struct TDuracionReal {
  double segundos = 0;    // from the presentation start to the end of the last audio packet
  double declarados = 0;  // what the header says; 0 when it says nothing
  double cuadro = 0;      // the longest audio packet
  bool danado = false;    // a packet marked corrupt, or data short of the declared length
};

// Reads every packet of the first audio stream of `ruta`. False with a message in `error` when
// the file cannot be opened, holds no audio or a read fails.
bool DuracionReal(const std::string& ruta, TDuracionReal& duracion, std::string& error);

// Sends FFmpeg's own log lines (a demuxer's "partial file", a decoder's complaints), at the level
// av_log_set_level allows, to `destino` in pieces as FFmpeg writes them, or nowhere when it is
// null. The calls above tell every failure in their message, so those lines are only for
// debugging; without this they go to standard error. `destino` may be called on any thread.
void DesviarRegistroDeFFmpeg(void (*destino)(const char* texto));

// Whether the program at `ruta` is this cutting tool, built from this code (its mark is looked
// for in the file; the answer is kept per path, size and modification time).
bool EsEstaHerramienta(const std::string& ruta);
