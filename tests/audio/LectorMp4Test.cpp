// A file whose header claims more than the file holds is refused at once with its reason, in
// little memory, and never read; anything but a regular file is refused without being opened; a
// recording cut short still reads; FFmpeg's own lines go to the debug log, not standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "audio/NvoDecodificador.h"
#include "common/NvoFechas.h"
#include "diag/NvoDebugUtils.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using fid::audio::TDecodificador;
using fid::audio::TError;

using TBytes = std::string;

TBytes LeerBytes(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(f), {});
}

void EscribirBytes(const std::string& ruta, const TBytes& b) {
  std::ofstream(ruta, std::ios::binary | std::ios::trunc) << b;
}

uint64_t Rb(const TBytes& b, size_t p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(b.at(p + i));
  return v;
}

void Wb(TBytes& b, size_t p, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) b.at(p + i) = static_cast<char>(v & 0xFF);
}

// Where the box at `camino` ("moov/trak/...") starts; the boxes on the way into `padres`.
size_t Caja(const TBytes& b, const std::vector<std::string>& camino,
            std::vector<size_t>* padres = nullptr) {
  size_t desde = 0, hasta = b.size();
  for (size_t k = 0; k < camino.size(); ++k) {
    size_t p = desde;
    while (p + 8 <= hasta && b.substr(p + 4, 4) != camino[k]) p += Rb(b, p, 4);
    if (p + 8 > hasta) throw std::runtime_error("no está la caja " + camino[k]);
    if (k + 1 == camino.size()) return p;
    if (padres) padres->push_back(p);
    desde = p + 8;
    hasta = p + Rb(b, p, 4);
  }
  return 0;
}

const std::vector<std::string> kStbl = {"moov", "trak", "mdia", "minf", "stbl"};
std::vector<std::string> EnStbl(const std::string& tabla) {
  std::vector<std::string> c = kStbl;
  c.push_back(tabla);
  return c;
}

// A third of a second of tone as ffmpeg writes it: index at the end, 32-bit chunk offsets.
std::string Base() {
  return Fixture("lector_base.m4a", [](const std::string& r) { CrearTono(r, 0.3, 0, 0.3); });
}

// The base with one packet per chunk and the chunk offsets in 64 bits, as a long recording's;
// the second chunk's set to `segundo`.
TBytes ConCo64(uint64_t segundo) {
  TBytes b = LeerBytes(Base());
  std::vector<size_t> padres;
  const size_t stco = Caja(b, EnStbl("stco"), &padres);
  const size_t stsz = Caja(b, EnStbl("stsz")), stsc = Caja(b, EnStbl("stsc"));
  if (Rb(b, stco + 12, 4) != 1 || Rb(b, stsc + 12, 4) != 1 || Rb(b, stsz + 12, 4) != 0)
    throw std::runtime_error("la base no es de un trozo con tamaños por paquete");
  const auto n = static_cast<size_t>(Rb(b, stsz + 16, 4));
  Wb(b, stsc + 20, 1, 4);
  TBytes co64(16 + 8 * n, '\0');
  Wb(co64, 0, co64.size(), 4);
  co64.replace(4, 4, "co64");
  Wb(co64, 12, n, 4);
  uint64_t o = Rb(b, stco + 16, 4);
  for (size_t i = 0; i < n; o += Rb(b, stsz + 20 + 4 * i, 4), ++i) Wb(co64, 16 + 8 * i, o, 8);
  Wb(co64, 16 + 8, segundo, 8);
  const uint64_t crece = co64.size() - Rb(b, stco, 4);
  b.replace(stco, Rb(b, stco, 4), co64);
  for (size_t p : padres) Wb(b, p, Rb(b, p, 4) + crece, 4);  // the index is last: no offset moves
  return b;
}

// The box after the file type declares a 64-bit size that ends exactly at 2^64, i.e. at 0.
TBytes CajaQueVuelve() {
  TBytes b = LeerBytes(Base());
  const size_t p = Rb(b, 0, 4);
  Wb(b, p, 1, 4);
  b.replace(p + 4, 4, "free");
  Wb(b, p + 8, 0 - static_cast<uint64_t>(p), 8);
  return b;
}

// 2^31 - 1 packets of one size in one chunk, every table agreeing: 4 GB of sizes to keep.
TBytes TablaDe2a31() {
  TBytes b = LeerBytes(Base());
  const uint32_t n = 0x7FFFFFFF;
  const size_t stsz = Caja(b, EnStbl("stsz")), stts = Caja(b, EnStbl("stts"));
  const size_t stsc = Caja(b, EnStbl("stsc")), stco = Caja(b, EnStbl("stco"));
  Wb(b, stsz + 12, 200, 4);
  Wb(b, stsz + 16, n, 4);
  Wb(b, stts + 12, 1, 4);
  Wb(b, stts + 16, n, 4);
  Wb(b, stts + 20, 1024, 4);
  Wb(b, stsc + 12, 1, 4);
  Wb(b, stsc + 16, 1, 4);
  Wb(b, stsc + 20, n, 4);
  Wb(b, stsc + 24, 1, 4);
  Wb(b, stco + 12, 1, 4);
  return b;
}

// The peak resident memory since the last call, in MB.
long PicoDeMemoriaMB() {
  std::ifstream s("/proc/self/status");
  long kb = -1;
  for (std::string l; std::getline(s, l);)
    if (l.rfind("VmHWM:", 0) == 0) kb = std::stol(l.substr(6));
  std::ofstream("/proc/self/clear_refs") << "5";  // starts the peak anew
  return kb / 1024;
}

// Runs `f` on a thread of its own and waits up to `segundos` for it: a hang cannot be stopped,
// so it ends the test process with the reason (a failure) instead of holding the whole run.
void ConPlazo(const std::string& que, int segundos, const std::function<void()>& f) {
  std::mutex m;
  std::condition_variable cv;
  bool hecho = false;
  std::thread hilo([&] {
    f();
    std::lock_guard<std::mutex> g(m);
    hecho = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> l(m);
  if (!cv.wait_for(l, std::chrono::seconds(segundos), [&] { return hecho; })) {
    std::fprintf(stderr, "%s no terminó en %d s\n", que.c_str(), segundos);
    std::_Exit(1);
  }
  l.unlock();
  hilo.join();
}

struct TResultado {
  TError codigo = TError::Desconocido;
  std::string problema;
  bool deLaTabla = false;
  int64_t largo = 0;
  long picoMB = 0;
};

TResultado AbrirConPlazo(const std::string& ruta, bool exacto, bool soloFfmpeg = false) {
  TResultado r;
  PicoDeMemoriaMB();
  const long antes = PicoDeMemoriaMB();
  ConPlazo("Abrir " + ruta, 20, [&] {
    TDecodificador d;
    r.codigo = d.Abrir(ruta, true, exacto, nullptr, soloFfmpeg);
    r.problema = d.Problema();
    r.deLaTabla = d.LeidoDeLaTabla();
    r.largo = d.Largo();
  });
  r.picoMB = PicoDeMemoriaMB() - antes;
  return r;
}

// Everything written to standard error while `f` runs.
std::string ErroresDurante(const std::string& archivo, const std::function<void()>& f) {
  std::fflush(stderr);
  const int copia = ::dup(2);
  const int fd = ::open(archivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
  f();
  std::fflush(stderr);
  ::dup2(copia, 2);
  ::close(copia);
  const std::string texto = LeerBytes(archivo);
  std::remove(archivo.c_str());
  return texto;
}

TEST(LectorMp4Test, AFileThatClaimsMoreThanItHoldsIsRefusedAtOnceWithItsReason) {
  struct TCaso {
    const char* nombre;
    std::function<TBytes()> crear;
    std::string motivo;
    bool conTamano;  // the reason names the file's size
  };
  const uint64_t casi2a64 = 0xFFFFFFFFFFFFFFF0ull;
  const std::vector<TCaso> casos = {
      {"trozo_cerca_de_2^64", [=] { return ConCo64(casi2a64); },
       " bytes desde el byte 18446744073709551600 y ", true},
      {"caja_que_vuelve_al_principio", CajaQueVuelve,
       "la caja 'free' del byte 28 declara 18446744073709551588 bytes", true},
      {"tabla_de_2^31_paquetes", TablaDe2a31, "la tabla de tamaños declara 2147483647 paquetes",
       true},
      {"sin_indice",
       [] {
         const TBytes b = LeerBytes(Base());
         return b.substr(0, b.size() / 2);
       },
       "falta el índice del archivo", false},
  };
  TCarpetaTemporal carpeta;
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string ruta = carpeta / (std::string(c.nombre) + ".m4a");
    const TBytes b = c.crear();
    EscribirBytes(ruta, b);
    for (bool exacto : {false, true}) {
      const TResultado r = AbrirConPlazo(ruta, exacto);
      EXPECT_NE(r.codigo, TError::Ninguno);
      EXPECT_NE(r.problema.find(c.motivo), std::string::npos) << r.problema;
      if (c.conTamano) {
        EXPECT_NE(r.problema.find("el archivo tiene " + std::to_string(b.size()) + " bytes"),
                  std::string::npos)
            << r.problema;
      }
      EXPECT_LT(r.picoMB, 64);
    }
    std::remove(ruta.c_str());
  }
}

TEST(LectorMp4Test, AnythingButARegularFileIsRefusedWithoutOpeningIt) {
  TCarpetaTemporal carpeta;
  const std::string fifo = carpeta / "fifo.m4a";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string ruta;
    const char* motivo;
  } casos[] = {
      {fifo, "no es un archivo regular (es una FIFO)"},
      {carpeta.Ruta(), "no es un archivo regular (es una carpeta)"},
      {"/dev/null", "no es un archivo regular (es un dispositivo de caracteres)"},
      {carpeta / "no_esta.m4a", "el archivo no existe"},
  };
  for (const auto& c : casos)
    for (bool soloFfmpeg : {false, true}) {
      SCOPED_TRACE(c.ruta);
      const TResultado r = AbrirConPlazo(c.ruta, false, soloFfmpeg);
      EXPECT_EQ(r.codigo, TError::AbrirArchivo);
      EXPECT_EQ(r.problema, c.motivo);
    }
  std::remove(fifo.c_str());
}

TEST(LectorMp4Test, ARecordingCutShortStillReadsAsFarAsItGoes) {
  // Index first, data cut in the middle of a packet: the chunks past the end are packets the
  // file lacks, not a false claim.
  TCarpetaTemporal carpeta;
  const std::string entera = carpeta / "entera.m4a", cortada = carpeta / "cortada.m4a";
  CrearTono(entera, 3, 0, 3);
  CrearCopiaTruncada(entera, cortada, 1.5, 3);
  for (bool exacto : {false, true}) {
    SCOPED_TRACE(exacto ? "exacto" : "declarado");
    const TResultado r = AbrirConPlazo(cortada, exacto);
    ASSERT_EQ(r.codigo, TError::Ninguno) << r.problema;
    EXPECT_TRUE(r.problema.empty());
    EXPECT_TRUE(r.deLaTabla);
    if (exacto) {
      EXPECT_NEAR(r.largo / 44100.0, 1.5, 0.05);
    }
  }
  TDecodificador d;
  ASSERT_EQ(d.Abrir(cortada, true, true), TError::Ninguno);
  std::vector<int16_t> v(static_cast<size_t>(d.Largo()));
  ASSERT_EQ(d.Leer(v.data(), d.Largo()), d.Largo());
  int maximo = 0;
  for (size_t i = v.size() * 3 / 4; i < v.size(); ++i) maximo = std::max(maximo, std::abs(v[i]));
  EXPECT_GT(maximo, 8000);  // the tone up to the cut, not silence
  std::remove(entera.c_str());
  std::remove(cortada.c_str());
}

TEST(LectorMp4Test, FfmpegsOwnLinesGoToTheDebugLogNotToStandardError) {
  TCarpetaTemporal carpeta;
  const std::string ruta = carpeta / "sin_indice.m4a";
  const TBytes b = LeerBytes(Base());
  EscribirBytes(ruta, b.substr(0, b.size() / 2));
  const bool debug = ModoDebug();
  const int nivel = av_log_get_level();
  PonerModoDebug(true);
  av_log_set_level(AV_LOG_INFO);  // FFmpeg's own default
  TError codigo = TError::Ninguno;
  std::string problema;
  const std::string errores = ErroresDurante(carpeta / "stderr.txt", [&] {
    TDecodificador d;
    codigo = d.Abrir(ruta, true, false, nullptr, true);
    problema = d.Problema();
  });
  PonerModoDebug(debug);
  av_log_set_level(nivel);
  EXPECT_NE(codigo, TError::Ninguno);
  EXPECT_EQ(problema, "no se reconoce como audio: sus datos no son válidos");
  EXPECT_EQ(errores.find("moov atom not found"), std::string::npos) << errores;
  const std::string log = LeerBytes(ArchivoLogPorDefecto(Ahora()));
  EXPECT_NE(log.find("FFmpeg: [mov,mp4,m4a,3gp,3g2,mj2 @ 0x"), std::string::npos) << log;
  EXPECT_NE(log.find("moov atom not found"), std::string::npos) << log;
  std::remove(ruta.c_str());
}

}  // namespace
