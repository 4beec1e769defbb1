#include "NvoLectorMp4.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
}

namespace {

constexpr uint32_t Tipo(const char (&t)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(t[3]));
}

struct TCaja {
  uint32_t tipo = 0;
  uint64_t inicio = 0;
  uint64_t datos = 0;  // first byte after the header
  uint64_t fin = 0;
  uint64_t finDeclarado = 0;  // past `fin` only for a box cut short by the file's end
};

std::string NombreDeCaja(uint32_t tipo) {
  std::string s = "'";
  for (int k = 24; k >= 0; k -= 8) {
    const auto c = static_cast<char>((tipo >> k) & 0xFF);
    s += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return s + "'";
}

class TArchivo {
 public:
  TArchivo(int fd, int64_t tam) : fd_(fd), tam_(static_cast<uint64_t>(tam)) {}
  bool Leer(uint64_t pos, void* destino, size_t n) const {
    if (n > tam_ || pos > tam_ - n) return false;
    auto* d = static_cast<uint8_t*>(destino);
    while (n > 0) {
      const ssize_t r = ::pread(fd_, d, n, static_cast<off_t>(pos));
      if (r <= 0) return false;
      d += r;
      pos += static_cast<uint64_t>(r);
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  bool Bytes(uint64_t pos, uint64_t n, std::vector<uint8_t>& v) const {
    if (n > (64u << 20)) return false;  // no table of a sane file is that large
    v.resize(n);
    return Leer(pos, v.data(), n);
  }
  // The box at `pos` that must end by `limite`. False with `problema` empty when fewer bytes than
  // a header are left (another shape, FFmpeg's), with the cause when the header states a size
  // that cannot be true. `cortada`: a box may run past the end, as the media data of a recording
  // cut short does; a size that wraps past 2^64 is never a cut.
  bool Caja(uint64_t pos, uint64_t limite, TCaja& c, bool cortada, std::string& problema) const {
    uint8_t h[16];
    if (limite - pos < 8 || !Leer(pos, h, 8)) return false;
    uint64_t tam = AV_RB32(h);
    c.tipo = AV_RB32(h + 4);
    c.inicio = pos;
    c.datos = pos + 8;
    if (tam == 1) {
      if (limite - pos < 16 || !Leer(pos + 8, h + 8, 8)) return false;
      tam = AV_RB64(h + 8);
      c.datos = pos + 16;
    } else if (tam == 0) {
      tam = limite - pos;
    }
    const std::string caja = "la caja " + NombreDeCaja(c.tipo) + " del byte " +
                             std::to_string(pos) + " declara " + std::to_string(tam) + " bytes";
    if (tam < c.datos - pos) {
      problema = caja + ", menos que su propia cabecera";
      return false;
    }
    uint64_t fin = 0;
    if (__builtin_add_overflow(pos, tam, &fin)) {
      problema = caja + " y el archivo tiene " + std::to_string(tam_) + " bytes";
      return false;
    }
    if (fin > limite && !cortada) {
      problema = caja + " y no cabe en la caja que la contiene, que termina en el byte " +
                 std::to_string(limite);
      return false;
    }
    c.finDeclarado = fin;
    c.fin = std::min(fin, limite);
    return true;
  }
  uint64_t Tamano() const { return tam_; }

 private:
  int fd_;
  uint64_t tam_;
};

// The boxes directly inside [desde, hasta), in order; false when one is malformed (`problema`
// tells why when its size is impossible).
bool Hijas(const TArchivo& a, uint64_t desde, uint64_t hasta, std::vector<TCaja>& hijas,
           std::string& problema, bool cortada = false) {
  hijas.clear();
  for (uint64_t p = desde; p < hasta;) {
    TCaja c;
    if (!a.Caja(p, hasta, c, cortada, problema)) return false;
    hijas.push_back(c);
    p = c.fin;  // past p: every box is at least its header
  }
  return true;
}

const TCaja* Unica(const std::vector<TCaja>& cajas, uint32_t tipo, int* cuantas = nullptr) {
  const TCaja* r = nullptr;
  int n = 0;
  for (const TCaja& c : cajas)
    if (c.tipo == tipo) {
      if (!r) r = &c;
      ++n;
    }
  if (cuantas) *cuantas = n;
  return n == 1 ? r : nullptr;
}

bool Contiene(const std::vector<TCaja>& cajas, uint32_t tipo) {
  return std::any_of(cajas.begin(), cajas.end(), [&](const TCaja& c) { return c.tipo == tipo; });
}

// Length of an MPEG-4 descriptor; advances i.
bool LargoDescriptor(const std::vector<uint8_t>& d, size_t& i, uint32_t& largo) {
  largo = 0;
  for (int k = 0; k < 4; ++k) {
    if (i >= d.size()) return false;
    const uint8_t b = d[i++];
    largo = (largo << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return true;
}

// The AudioSpecificConfig of an esds box body (after version and flags).
bool ConfiguracionDeEsds(const std::vector<uint8_t>& d, std::vector<uint8_t>& asc) {
  size_t i = 4;
  uint32_t largo;
  if (i >= d.size() || d[i++] != 0x03 || !LargoDescriptor(d, i, largo)) return false;
  if (i + 3 > d.size()) return false;
  const uint8_t banderas = d[i + 2];
  i += 3;
  if (banderas & 0x80) i += 2;
  if (banderas & 0x40) {
    if (i >= d.size()) return false;
    i += 1 + d[i];
  }
  if (banderas & 0x20) i += 2;
  if (i >= d.size() || d[i++] != 0x04 || !LargoDescriptor(d, i, largo)) return false;
  if (i + 13 > d.size() || d[i] != 0x40) return false;  // MPEG-4 audio
  i += 13;
  if (i >= d.size() || d[i++] != 0x05 || !LargoDescriptor(d, i, largo)) return false;
  if (largo == 0 || i + largo > d.size()) return false;
  asc.assign(d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + largo));
  return true;
}

// AAC-LC without SBR or PS, its rate and channels; other configurations go to FFmpeg.
bool AacLcSimple(const std::vector<uint8_t>& asc, int& frecuencia, int& canales) {
  static const int kFrecuencias[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
  if (asc.size() < 2) return false;
  const int tipo = asc[0] >> 3;
  const int indice = ((asc[0] & 7) << 1) | (asc[1] >> 7);
  const int configuracion = (asc[1] >> 3) & 0xF;
  if (tipo != 2 || indice > 12 || configuracion < 1 || configuracion > 2) return false;
  if (asc[1] & 7) return false;  // frame length, core coder or extension flags
  if (asc.size() > 2) {
    // Only the explicit "no SBR" signal (sync extension 0x2b7, SBR object type, flag 0).
    if (asc.size() < 5) return false;
    const uint32_t bits = AV_RB24(asc.data() + 2);
    if ((bits >> 13) != 0x2b7 || ((bits >> 8) & 0x1F) != 5 || ((bits >> 7) & 1) != 0) return false;
    for (size_t k = 5; k < asc.size(); ++k)
      if (asc[k] != 0) return false;
  }
  frecuencia = kFrecuencias[indice];
  canales = configuracion;
  return true;
}

std::mutex gTablas;
std::map<std::string, std::weak_ptr<const TTablaMp4>>& Tablas() {
  static auto* tablas = new std::map<std::string, std::weak_ptr<const TTablaMp4>>;
  return *tablas;
}

constexpr size_t kBufferDeLectura = 65536;  // holds any packet: sizes are kept in 16 bits

}  // namespace

std::string NoEsArchivoRegular(unsigned modo) {
  if (S_ISREG(modo)) return "";
  const char* es = S_ISFIFO(modo)   ? "una FIFO"
                   : S_ISDIR(modo)  ? "una carpeta"
                   : S_ISCHR(modo)  ? "un dispositivo de caracteres"
                   : S_ISBLK(modo)  ? "un dispositivo de bloques"
                   : S_ISSOCK(modo) ? "un socket"
                                    : "de un tipo desconocido";
  return std::string("no es un archivo regular (es ") + es + ")";
}

std::string ProblemaDeApertura(int error) {
  switch (error) {
    case ENOENT:
      return "el archivo no existe";
    case ENOTDIR:
      return "una de las carpetas de la ruta no es una carpeta";
    case EACCES:
    case EPERM:
      return "no hay permiso para leer el archivo";
    case ENAMETOOLONG:
      return "la ruta es demasiado larga";
    case ELOOP:
      return "la ruta tiene demasiados enlaces simbólicos";
    case EIO:
      return "error de entrada y salida al leer el archivo";
    case EMFILE:
    case ENFILE:
      return "hay demasiados archivos abiertos";
    default:
      return "no se puede abrir el archivo (error del sistema " + std::to_string(error) + ")";
  }
}

TLectorMp4::~TLectorMp4() {
  if (fd_ >= 0) ::close(fd_);
  av_buffer_pool_uninit(&paquetes_);  // buffers still held by a packet free themselves later
}

bool TLectorMp4::Abrir(const std::string& ruta, bool edicionAvanzada) {
  edicionAvanzada_ = edicionAvanzada;
  problema_.clear();
  // Without O_NONBLOCK a FIFO would hold the open until someone writes to it.
  fd_ = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    problema_ = ProblemaDeApertura(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    problema_ = ProblemaDeApertura(errno);
    return false;
  }
  problema_ = NoEsArchivoRegular(st.st_mode);
  if (!problema_.empty()) return false;
  tamArchivo_ = st.st_size;
  // Every reader of one file (the player, its cue scan, the waveform's stretches) shares one
  // table while the file stays the same.
  const std::string clave = ruta + '\n' + std::to_string(st.st_dev) + ':' +
                            std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
                            std::to_string(st.st_mtim.tv_sec) + '.' +
                            std::to_string(st.st_mtim.tv_nsec);
  {
    std::lock_guard<std::mutex> g(gTablas);
    auto it = Tablas().find(clave);
    if (it != Tablas().end()) t_ = it->second.lock();
  }
  if (!t_) {
    auto t = std::make_shared<TTablaMp4>();
    if (!LeerTabla(t.get(), problema_)) return false;
    t_ = std::move(t);
    std::lock_guard<std::mutex> g(gTablas);
    auto& tablas = Tablas();
    for (auto it = tablas.begin(); it != tablas.end();)
      it = it->second.expired() ? tablas.erase(it) : std::next(it);
    tablas[clave] = t_;
  }
  IrAMuestra(0);
  return true;
}

bool TLectorMp4::LeerTabla(TTablaMp4* t, std::string& problema) const {
  const TArchivo a(fd_, tamArchivo_);
  const std::string tiene = "el archivo tiene " + std::to_string(a.Tamano()) + " bytes";
  auto danado = [&](const std::string& texto) {
    problema = texto;
    return false;
  };
  // Only a file that opens with its type box is an MP4 at all; the rest is FFmpeg's to tell.
  uint8_t cabeza[12];
  if (!a.Leer(0, cabeza, 8) || AV_RB32(cabeza + 4) != Tipo("ftyp")) return false;
  std::vector<TCaja> raiz, cajas, hijas;
  if (!Hijas(a, 0, a.Tamano(), raiz, problema, true)) return false;
  if (Contiene(raiz, Tipo("moof"))) return false;
  int moovs = 0;
  const TCaja* moov = Unica(raiz, Tipo("moov"), &moovs);
  if (moovs == 0)
    return danado("falta el índice del archivo (la caja 'moov'): no se terminó de escribir");
  if (!moov) return false;
  if (moov->finDeclarado > moov->fin)
    return danado("el índice (la caja 'moov' del byte " + std::to_string(moov->inicio) +
                  ") sigue hasta el byte " + std::to_string(moov->finDeclarado) + " y " + tiene);
  // Where the packets may lie: within the file, or within the media data of a recording cut
  // short, whose declared end is past the file's.
  uint64_t finDeDatos = a.Tamano();
  for (const TCaja& c : raiz)
    if (c.tipo == Tipo("mdat")) finDeDatos = std::max(finDeDatos, c.finDeclarado);
  if (!Hijas(a, moov->datos, moov->fin, cajas, problema)) return false;
  if (Contiene(cajas, Tipo("mvex"))) return false;
  int traks = 0;
  const TCaja* trak = Unica(cajas, Tipo("trak"), &traks);
  const TCaja* mvhd = Unica(cajas, Tipo("mvhd"));
  if (!trak || traks != 1 || !mvhd) return false;
  std::vector<uint8_t> d;
  // Gapless information in the metadata would set another priming: FFmpeg's business.
  auto conPriming = [&](const std::vector<TCaja>& en) {
    for (const TCaja& c : en)
      if (c.tipo == Tipo("udta") || c.tipo == Tipo("meta")) {
        if (!a.Bytes(c.datos, c.fin - c.datos, d)) return true;
        if (std::search(d.begin(), d.end(), "iTunSMPB", "iTunSMPB" + 8) != d.end()) return true;
      }
    return false;
  };
  if (conPriming(cajas)) return false;
  if (!a.Bytes(mvhd->datos, mvhd->fin - mvhd->datos, d) || d.size() < 32) return false;
  const bool v1 = d[0] == 1;
  const int64_t escalaPelicula = v1 ? AV_RB32(d.data() + 20) : AV_RB32(d.data() + 12);
  const uint64_t duracionPelicula = v1 ? AV_RB64(d.data() + 24) : AV_RB32(d.data() + 16);
  if (escalaPelicula <= 0 || duracionPelicula == 0 || duracionPelicula > (1ull << 62)) return false;
  t->duracionDeclarada =
      av_rescale(static_cast<int64_t>(duracionPelicula), AV_TIME_BASE, escalaPelicula);

  std::vector<TCaja> enTrak;
  if (!Hijas(a, trak->datos, trak->fin, enTrak, problema) || conPriming(enTrak)) return false;
  const TCaja* mdia = Unica(enTrak, Tipo("mdia"));
  if (!mdia || !Hijas(a, mdia->datos, mdia->fin, cajas, problema)) return false;
  const TCaja* hdlr = Unica(cajas, Tipo("hdlr"));
  const TCaja* mdhd = Unica(cajas, Tipo("mdhd"));
  const TCaja* minf = Unica(cajas, Tipo("minf"));
  if (!hdlr || !mdhd || !minf) return false;
  if (!a.Bytes(hdlr->datos, hdlr->fin - hdlr->datos, d) || d.size() < 12 ||
      AV_RB32(d.data() + 8) != Tipo("soun"))
    return false;
  if (!a.Bytes(mdhd->datos, mdhd->fin - mdhd->datos, d) || d.size() < 24) return false;
  t->escala = static_cast<int>(d[0] == 1 ? AV_RB32(d.data() + 20) : AV_RB32(d.data() + 12));
  if (t->escala <= 0) return false;
  if (!Hijas(a, minf->datos, minf->fin, cajas, problema)) return false;
  const TCaja* stbl = Unica(cajas, Tipo("stbl"));
  if (!stbl || !Hijas(a, stbl->datos, stbl->fin, hijas, problema)) return false;
  // Composition offsets, sync samples, compact sizes, several sample descriptions: FFmpeg's.
  for (uint32_t t : {Tipo("ctts"), Tipo("stss"), Tipo("stz2"), Tipo("stps"), Tipo("sdtp")})
    if (Contiene(hijas, t)) return false;
  const TCaja* stsd = Unica(hijas, Tipo("stsd"));
  const TCaja* stts = Unica(hijas, Tipo("stts"));
  const TCaja* stsc = Unica(hijas, Tipo("stsc"));
  const TCaja* stsz = Unica(hijas, Tipo("stsz"));
  const TCaja* stco = Unica(hijas, Tipo("stco"));
  const TCaja* co64 = Unica(hijas, Tipo("co64"));
  if (!stsd || !stts || !stsc || !stsz || (!stco == !co64)) return false;

  // Sample description: one mp4a entry of version 0 with an esds of AAC-LC.
  if (!a.Bytes(stsd->datos, stsd->fin - stsd->datos, d) || d.size() < 8 + 36 ||
      AV_RB32(d.data() + 4) != 1)
    return false;
  const uint32_t tamEntrada = AV_RB32(d.data() + 8);
  if (AV_RB32(d.data() + 12) != Tipo("mp4a") || tamEntrada < 36 || 8ull + tamEntrada > d.size() ||
      AV_RB16(d.data() + 8 + 16) != 0)
    return false;
  const int frecuenciaEntrada = static_cast<int>(AV_RB32(d.data() + 8 + 32) >> 16);
  const uint64_t inicioEntrada = stsd->datos + 8;
  if (!Hijas(a, inicioEntrada + 36, inicioEntrada + tamEntrada, cajas, problema)) return false;
  const TCaja* esds = Unica(cajas, Tipo("esds"));
  if (!esds || !a.Bytes(esds->datos, esds->fin - esds->datos, d) ||
      !ConfiguracionDeEsds(d, t->configuracion))
    return false;
  // The channels are the configuration's: a mono entry may say two, and FFmpeg goes by it too.
  if (!AacLcSimple(t->configuracion, t->frecuencia, t->canales) ||
      t->frecuencia != frecuenciaEntrada || t->frecuencia != t->escala)
    return false;

  // A table's count must fit in its own box: the entries are read from there.
  auto sinSitio = [&](const char* tabla, uint64_t declara, const char* que, uint64_t caben) {
    return danado("la tabla de " + std::string(tabla) + " declara " + std::to_string(declara) +
                  " " + que + " y su caja solo tiene sitio para " + std::to_string(caben));
  };
  // Time to sample: runs of equal durations.
  if (!a.Bytes(stts->datos, stts->fin - stts->datos, d) || d.size() < 8) return false;
  const uint32_t nStts = AV_RB32(d.data() + 4);
  if (d.size() < 8 + 8ull * nStts)
    return sinSitio("duraciones", nStts, "tramos", (d.size() - 8) / 8);
  if (nStts == 0) return false;
  uint64_t muestras = 0;
  for (uint32_t i = 0; i < nStts; ++i) {
    const TTablaMp4::TTramoStts r{AV_RB32(d.data() + 8 + 8 * i), AV_RB32(d.data() + 12 + 8 * i)};
    if (r.cuenta == 0) continue;
    if (r.delta == 0 || r.delta > (1u << 24)) return false;
    t->stts.push_back(r);
    muestras += r.cuenta;
  }
  // Sizes, read in pieces so that a long recording's table never sits in memory twice. Every
  // packet takes a byte at least, of data or of this table: a count above the file's size is
  // false, whatever else the file holds.
  if (stsz->fin - stsz->datos < 12)
    return danado("la tabla de tamaños está incompleta: su caja tiene " +
                  std::to_string(stsz->fin - stsz->datos) + " bytes");
  if (!a.Leer(stsz->datos, cabeza, 12)) return false;
  const uint32_t tamUnico = AV_RB32(cabeza + 4);
  const uint32_t nTam = AV_RB32(cabeza + 8);
  if (nTam > a.Tamano())
    return danado("la tabla de tamaños declara " + std::to_string(nTam) + " paquetes y " + tiene);
  if (tamUnico == 0 && 4ull * nTam > stsz->fin - stsz->datos - 12)
    return sinSitio("tamaños", nTam, "paquetes", (stsz->fin - stsz->datos - 12) / 4);
  if (nTam != muestras || nTam == 0 || nTam >= (1u << 31)) return false;
  t->paquetes = nTam;
  if (tamUnico != 0) {
    // One size for all: nothing to keep per packet.
    if (tamUnico > 0xFFFF) return false;
    t->tamUnico = tamUnico;
    t->tamMaximo = tamUnico;
  } else {
    t->tamanos.resize(nTam);
    constexpr uint32_t kPieza = 16384;
    std::vector<uint8_t> pieza(4 * kPieza);
    for (uint32_t i = 0; i < nTam; i += kPieza) {
      const uint32_t n = std::min(kPieza, nTam - i);
      if (!a.Leer(stsz->datos + 12 + 4ull * i, pieza.data(), 4ull * n)) return false;
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t tam = AV_RB32(pieza.data() + 4 * k);
        if (tam == 0 || tam > 0xFFFF) return false;
        t->tamanos[i + k] = static_cast<uint16_t>(tam);
        t->tamMaximo = std::max(t->tamMaximo, tam);
      }
    }
  }
  // Chunks and how many packets each holds.
  const TCaja* trozos = stco ? stco : co64;
  if (!a.Bytes(trozos->datos, trozos->fin - trozos->datos, d) || d.size() < 8) return false;
  const uint32_t nTrozos = AV_RB32(d.data() + 4);
  const size_t ancho = stco ? 4 : 8;
  if (d.size() < 8 + ancho * nTrozos)
    return sinSitio("trozos", nTrozos, "trozos", (d.size() - 8) / ancho);
  if (nTrozos == 0) return false;
  t->trozos.resize(nTrozos);
  for (uint32_t i = 0; i < nTrozos; ++i)
    t->trozos[i] = stco ? AV_RB32(d.data() + 8 + 4 * i) : AV_RB64(d.data() + 8 + 8 * i);
  if (!a.Bytes(stsc->datos, stsc->fin - stsc->datos, d) || d.size() < 8) return false;
  const uint32_t nStsc = AV_RB32(d.data() + 4);
  if (d.size() < 8 + 12ull * nStsc)
    return sinSitio("paquetes por trozo", nStsc, "tramos", (d.size() - 8) / 12);
  if (nStsc == 0) return false;
  uint64_t porTrozos = 0;
  for (uint32_t i = 0; i < nStsc; ++i) {
    const uint32_t primero = AV_RB32(d.data() + 8 + 12 * i);
    const uint32_t cuantas = AV_RB32(d.data() + 12 + 12 * i);
    if (primero == 0 || primero > nTrozos || cuantas == 0 ||
        (!t->stsc.empty() && primero - 1 <= t->stsc.back().primerTrozo) ||
        (t->stsc.empty() && primero != 1))
      return false;
    t->stsc.push_back({primero - 1, cuantas});
  }
  for (size_t i = 0; i < t->stsc.size(); ++i) {
    const uint32_t hasta = i + 1 < t->stsc.size() ? t->stsc[i + 1].primerTrozo : nTrozos;
    porTrozos += static_cast<uint64_t>(hasta - t->stsc[i].primerTrozo) * t->stsc[i].muestras;
  }
  if (porTrozos != nTam) return false;
  // Each chunk's packets lie where the data may be; a chunk past the file's end in the media
  // data of a recording cut short holds packets the file simply lacks.
  uint32_t k = 0;
  for (size_t r = 0; r < t->stsc.size(); ++r) {
    const uint32_t hasta = r + 1 < t->stsc.size() ? t->stsc[r + 1].primerTrozo : nTrozos;
    const uint32_t n = t->stsc[r].muestras;
    for (uint32_t c = t->stsc[r].primerTrozo; c < hasta; ++c, k += n) {
      uint64_t bytes = static_cast<uint64_t>(n) * t->tamUnico;  // below 2^48
      if (!t->tamanos.empty())
        for (uint32_t i = 0; i < n; ++i) bytes += t->tamanos[k + i];
      uint64_t fin = 0;
      if (__builtin_add_overflow(t->trozos[c], bytes, &fin) || fin > finDeDatos)
        return danado("el trozo " + std::to_string(c + 1) + " ocupa " + std::to_string(bytes) +
                      " bytes desde el byte " + std::to_string(t->trozos[c]) + " y " +
                      (finDeDatos == a.Tamano() ? tiene
                                                : "los datos del archivo terminan en el byte " +
                                                      std::to_string(finDeDatos)));
    }
  }

  // Edit list: none, or one edit that drops at most the first packet's priming.
  const TCaja* edts = Unica(enTrak, Tipo("edts"));
  if (edts) {
    if (!Hijas(a, edts->datos, edts->fin, cajas, problema)) return false;
    const TCaja* elst = Unica(cajas, Tipo("elst"));
    if (!elst || !a.Bytes(elst->datos, elst->fin - elst->datos, d) || d.size() < 8) return false;
    const bool e1 = d[0] == 1;
    const uint32_t n = AV_RB32(d.data() + 4);
    const size_t tamE = e1 ? 20 : 12;
    if (n != 1 || d.size() < 8 + tamE) return false;
    const uint8_t* e = d.data() + 8;
    const int64_t duracion = e1 ? static_cast<int64_t>(AV_RB64(e)) : AV_RB32(e);
    const int64_t medio = e1 ? static_cast<int64_t>(AV_RB64(e + 8))
                             : static_cast<int64_t>(static_cast<int32_t>(AV_RB32(e + 4)));
    const uint32_t velocidad = AV_RB32(e + (e1 ? 16 : 8));
    if (velocidad != 0x10000 || medio < 0 || medio > t->stts[0].delta || duracion <= 0)
      return false;
    t->priming = medio;
    t->finDeEdicion = av_rescale(duracion, t->escala, escalaPelicula);
  }
  return true;
}

int64_t TLectorMp4::TiempoDeMuestra(uint32_t k) const {
  int64_t t = -t_->priming;
  for (const TTablaMp4::TTramoStts& s : t_->stts) {
    if (k < s.cuenta) return t + static_cast<int64_t>(k) * s.delta;
    t += static_cast<int64_t>(s.cuenta) * s.delta;
    k -= s.cuenta;
  }
  return t;
}

void TLectorMp4::IrAMuestra(uint32_t k) {
  muestra_ = k;
  // Chunk of packet k through the runs of the sample-to-chunk table.
  uint32_t antes = 0;  // packets before the run
  tramoStsc_ = 0;
  trozo_ = static_cast<uint32_t>(t_->trozos.size());
  enTrozo_ = 0;
  for (uint32_t r = 0; r < t_->stsc.size(); ++r) {
    const uint32_t hasta = r + 1 < t_->stsc.size() ? t_->stsc[r + 1].primerTrozo
                                                   : static_cast<uint32_t>(t_->trozos.size());
    const uint64_t enRun =
        static_cast<uint64_t>(hasta - t_->stsc[r].primerTrozo) * t_->stsc[r].muestras;
    if (k < antes + enRun) {
      tramoStsc_ = r;
      trozo_ = t_->stsc[r].primerTrozo + (k - antes) / t_->stsc[r].muestras;
      enTrozo_ = (k - antes) % t_->stsc[r].muestras;
      break;
    }
    antes += static_cast<uint32_t>(enRun);
  }
  offset_ = trozo_ < t_->trozos.size() ? t_->trozos[trozo_] : 0;
  if (t_->tamanos.empty())
    offset_ += static_cast<uint64_t>(enTrozo_) * t_->tamUnico;
  else
    for (uint32_t i = k - enTrozo_; i < k; ++i) offset_ += t_->tamanos[i];
  tramoStts_ = 0;
  enTramoStts_ = k;
  while (tramoStts_ < t_->stts.size() && enTramoStts_ >= t_->stts[tramoStts_].cuenta)
    enTramoStts_ -= t_->stts[tramoStts_++].cuenta;
  pts_ = TiempoDeMuestra(k);
  // FFmpeg drops the priming again whenever reading restarts within it.
  saltar_ = t_->priming > 0 ? std::max<int64_t>(t_->priming - (pts_ + t_->priming), 0) : 0;
}

void TLectorMp4::Buscar(int64_t ts) {
  // The last packet starting at or before ts; the first one when ts lies before it. Without
  // its edit-list handling FFmpeg's reader compares ts with the times before the edit.
  if (!edicionAvanzada_ && ts > INT64_MIN + t_->priming) ts -= t_->priming;
  uint32_t k = 0;
  int64_t t = -t_->priming;
  for (const TTablaMp4::TTramoStts& s : t_->stts) {
    const int64_t fin = t + static_cast<int64_t>(s.cuenta) * s.delta;
    if (ts < fin) {
      if (ts >= t) k += static_cast<uint32_t>((ts - t) / s.delta);
      break;
    }
    k += s.cuenta;
    t = fin;
  }
  IrAMuestra(std::min<uint32_t>(k, t_->paquetes - 1));
}

int TLectorMp4::Leer(AVPacket* p) {
  av_packet_unref(p);
  if (muestra_ >= t_->paquetes || offset_ >= static_cast<uint64_t>(tamArchivo_)) return AVERROR_EOF;
  const uint32_t tam = t_->Tamano(muestra_);
  // Packets are small: the file is read ahead in large pieces. Compared by subtraction: the
  // table's offsets were checked, yet a sum here must not wrap either.
  if (offset_ < bufInicio_ || offset_ - bufInicio_ > bufLargo_ ||
      tam > bufLargo_ - (offset_ - bufInicio_)) {
    buffer_.resize(kBufferDeLectura);
    const ssize_t n = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset_));
    bufInicio_ = offset_;
    bufLargo_ = n > 0 ? static_cast<size_t>(n) : 0;
  }
  // A recording cut short ends in a partial packet, handed on as far as it goes.
  const size_t hay = std::min<size_t>(tam, bufLargo_ - (offset_ - bufInicio_));
  if (hay == 0) return AVERROR_EOF;
  // Packet buffers come back to a pool of their own: an hour is 155 000 packets.
  if (!paquetes_)
    paquetes_ = av_buffer_pool_init(t_->tamMaximo + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
  p->buf = paquetes_ ? av_buffer_pool_get(paquetes_) : nullptr;
  if (!p->buf) return AVERROR(ENOMEM);
  p->data = p->buf->data;
  p->size = static_cast<int>(hay);
  std::memcpy(p->data, buffer_.data() + (offset_ - bufInicio_), hay);
  std::memset(p->data + hay, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  const uint32_t delta = t_->stts[tramoStts_].delta;
  p->pts = p->dts = pts_;
  p->duration = delta;
  p->pos = static_cast<int64_t>(offset_);
  p->flags = AV_PKT_FLAG_KEY;
  p->stream_index = 0;
  if (saltar_ > 0) {
    uint8_t* s = av_packet_new_side_data(p, AV_PKT_DATA_SKIP_SAMPLES, 10);
    if (s) {
      AV_WL32(s, static_cast<uint32_t>(saltar_));
      AV_WL32(s + 4, 0);
      s[8] = s[9] = 0;
    }
    saltar_ = 0;
  }
  // On to the next packet.
  offset_ += tam;
  pts_ += delta;
  ++muestra_;
  if (++enTramoStts_ >= t_->stts[tramoStts_].cuenta && tramoStts_ + 1 < t_->stts.size()) {
    ++tramoStts_;
    enTramoStts_ = 0;
  }
  if (++enTrozo_ >= t_->stsc[tramoStsc_].muestras) {
    enTrozo_ = 0;
    ++trozo_;
    if (tramoStsc_ + 1 < t_->stsc.size() && trozo_ >= t_->stsc[tramoStsc_ + 1].primerTrozo)
      ++tramoStsc_;
    if (trozo_ < t_->trozos.size()) offset_ = t_->trozos[trozo_];
  }
  return 0;
}

int64_t TLectorMp4::FinPorPaquetes() const {
  // The packets the file really holds: those that start before its end.
  const auto tam = static_cast<uint64_t>(tamArchivo_);
  int64_t disponibles = 0;
  uint32_t k = 0;
  for (size_t r = 0; r < t_->stsc.size(); ++r) {
    const uint32_t hasta = r + 1 < t_->stsc.size() ? t_->stsc[r + 1].primerTrozo
                                                   : static_cast<uint32_t>(t_->trozos.size());
    const uint32_t n = t_->stsc[r].muestras;
    for (uint32_t c = t_->stsc[r].primerTrozo; c < hasta; ++c, k += n) {
      const uint64_t o = t_->trozos[c];
      if (o >= tam) continue;
      if (t_->tamanos.empty()) {
        disponibles = k + std::min<uint64_t>(n, (tam - o - 1) / t_->tamUnico + 1);
        continue;
      }
      uint64_t p = o;
      for (uint32_t i = 0; i < n && p < tam; p += t_->tamanos[k + i], ++i) disponibles = k + i + 1;
    }
  }
  if (disponibles == 0) return INT64_MIN;
  const auto ultimo = static_cast<uint32_t>(disponibles - 1);
  int64_t t = TiempoDeMuestra(ultimo);
  uint32_t resto = ultimo;
  for (const TTablaMp4::TTramoStts& s : t_->stts) {
    if (resto < s.cuenta) {
      t += s.delta;
      break;
    }
    resto -= s.cuenta;
  }
  return t_->finDeEdicion >= 0 ? std::min(t, t_->finDeEdicion) : t;
}
