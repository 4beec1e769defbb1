#pragma once
// The packets of a plain AAC-LC .m4a (one audio track, one sample table, at most one edit that
// drops the encoder's priming), read straight from its sample table. FFmpeg's MP4 reader keeps
// 24 bytes per packet for the whole file (15 MB for four hours) and takes most of an open
// building them; this keeps 2 bytes per packet and opens at once. It hands out the packets,
// timestamps, lengths and priming FFmpeg's reader gives for such a file, so the decoder sees the
// same stream; any other file is left to FFmpeg (Abrir gives false). A file whose header claims
// more than the file holds (a box, a table or a chunk past its end) is refused with the reason and
// never read: neither this reader nor FFmpeg's has anything true to read in it.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVPacket;
struct AVBufferPool;

// What a file's header says, shared by every reader of that file.
struct TTablaMp4 {
  int frecuencia = 0;
  int canales = 0;
  int escala = 0;
  int64_t duracionDeclarada = -1;
  int64_t finDeEdicion = -1;  // track time base; -1 without an edit
  int64_t priming = 0;        // samples the edit drops at the start
  std::vector<uint8_t> configuracion;
  uint32_t paquetes = 0;
  std::vector<uint16_t> tamanos;  // per packet; empty when they all are tamUnico
  uint32_t tamUnico = 0;
  uint32_t tamMaximo = 0;
  std::vector<uint64_t> trozos;  // chunk offsets
  struct TTramoStsc {
    uint32_t primerTrozo;  // 0-based
    uint32_t muestras;
  };
  std::vector<TTramoStsc> stsc;
  struct TTramoStts {
    uint32_t cuenta;
    uint32_t delta;
  };
  std::vector<TTramoStts> stts;

  uint32_t Tamano(uint32_t k) const { return tamanos.empty() ? tamUnico : tamanos[k]; }
};

// Why a path cannot be read as a file, in Spanish: `modo` (st_mode) is not a regular file's
// ("no es un archivo regular (es una FIFO)"); empty for a regular file.
std::string NoEsArchivoRegular(unsigned modo);
// An open's or stat's errno, in Spanish ("el archivo no existe").
std::string ProblemaDeApertura(int error);

class TLectorMp4 {
 public:
  TLectorMp4() = default;
  ~TLectorMp4();
  TLectorMp4(const TLectorMp4&) = delete;
  TLectorMp4& operator=(const TLectorMp4&) = delete;

  // False when the file is not of the plain shape: FFmpeg opens it then. Also false, with
  // Problema() telling why, when it cannot be opened, is not a regular file or is damaged.
  // `edicionAvanzada`: seek as FFmpeg's reader does with its edit-list handling on (the exact
  // length's open), where a seek's time is not moved back by the priming.
  bool Abrir(const std::string& ruta, bool edicionAvanzada);
  // Why Abrir refused the file, in Spanish ("la tabla de tamaños declara 2147483647 paquetes y
  // el archivo tiene 1914 bytes"); empty when it opened or merely has another shape.
  const std::string& Problema() const { return problema_; }

  int Frecuencia() const { return t_->frecuencia; }
  int Canales() const { return t_->canales; }
  const std::vector<uint8_t>& Configuracion() const { return t_->configuracion; }  // extradata
  int EscalaDeTiempo() const { return t_->escala; }  // the track's time base is 1/EscalaDeTiempo
  int64_t Inicio() const { return 0; }               // first presented timestamp
  // The container's stated length in microseconds, as FFmpeg states it; -1 when it states none.
  int64_t DuracionDeclarada() const { return t_->duracionDeclarada; }
  // End of the last packet the file really holds, cut at the edit's end (track time base);
  // INT64_MIN when it holds none.
  int64_t FinPorPaquetes() const;

  // The next packet into `p` (which it fills anew); negative at the end of the data.
  int Leer(AVPacket* p);
  // Moves to the last packet starting at or before `ts`, or the first one when none does.
  void Buscar(int64_t ts);

 private:
  bool LeerTabla(TTablaMp4* t, std::string& problema) const;
  void IrAMuestra(uint32_t k);
  int64_t TiempoDeMuestra(uint32_t k) const;

  int fd_ = -1;
  int64_t tamArchivo_ = 0;
  bool edicionAvanzada_ = false;
  std::string problema_;
  std::shared_ptr<const TTablaMp4> t_;
  std::vector<uint8_t> buffer_;
  uint64_t bufInicio_ = 0;
  size_t bufLargo_ = 0;
  AVBufferPool* paquetes_ = nullptr;

  // Where the next packet is.
  uint32_t muestra_ = 0;
  uint32_t trozo_ = 0;
  uint32_t enTrozo_ = 0;  // packets of the current chunk already passed
  uint32_t tramoStsc_ = 0;
  uint64_t offset_ = 0;
  uint32_t tramoStts_ = 0;
  uint32_t enTramoStts_ = 0;
  int64_t pts_ = 0;
  int64_t saltar_ = 0;  // priming to drop, attached to the next packet
};
