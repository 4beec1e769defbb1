// The proof cutter on real recordings made with ffmpeg, cut by the real tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "common/NvoFechas.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"
#include "proofs/OndarisUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr double kCuadro = 1024.0 / 44100;  // one AAC frame
constexpr double kSegundo = 1.0 / 86400;

std::string Leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void Escribir(const std::string& ruta, const std::string& texto) {
  fs::create_directories(fs::path(ruta).parent_path());
  std::ofstream(ruta, std::ios::binary) << texto;
}

std::string Minus(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Herramienta() { return CarpetaBin() + "/mp4box"; }

// Seconds at which each beep begins in [desde, desde + largo) of the decoded audio.
std::vector<double> Beeps(const std::string& ruta, double desde = 0, double largo = 0) {
  std::string cmd = "ffmpeg -nostdin -v error";
  if (desde > 0) cmd += " -ss " + std::to_string(desde);
  if (largo > 0) cmd += " -t " + std::to_string(largo);
  std::string pcm;
  Ejecutar(cmd + " -i " + Citar(ruta) + " -f s16le -ac 1 -ar 44100 -", &pcm);
  std::vector<double> r;
  size_t silencio = 44100;  // samples since the last loud one
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const auto v = static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) |
                                        (static_cast<uint8_t>(pcm[i + 1]) << 8));
    if (std::abs(v) > 1000) {
      if (silencio > 44100 / 4) r.push_back(desde + static_cast<double>(i / 2) / 44100);
      silencio = 0;
    } else {
      ++silencio;
    }
  }
  return r;
}

// An environment variable set for a scope.
class TVariable {
 public:
  TVariable(const char* nombre, const std::optional<std::string>& valor) : nombre_(nombre) {
    if (const char* v = std::getenv(nombre)) antes_ = v;
    if (valor) {
      setenv(nombre, valor->c_str(), 1);
    } else {
      unsetenv(nombre);
    }
  }
  ~TVariable() {
    if (antes_) {
      setenv(nombre_, antes_->c_str(), 1);
    } else {
      unsetenv(nombre_);
    }
  }

 private:
  const char* nombre_;
  std::optional<std::string> antes_;
};

// What a stand-in tool does after writing down its arguments.
enum class TConducta {
  Real,    // runs the real tool
  Copia,   // copies the input file to the -out target
  Falla,   // exits with 1 and writes nothing
};

// A tool for EXEPATH that writes down every call (a "--" line, then one argument a line) and the
// permissions of the join target's folder, then behaves as asked.
class THerramienta {
 public:
  explicit THerramienta(TConducta conducta) {
    std::string s = "#!/bin/sh\n{ echo --; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> " +
                    Citar(Registro()) + "\n";
    s += "lee() { while [ $# -gt 0 ]; do case \"$1\" in -splitx|-tmp) shift ;; -cat) cat=1; shift ;; "
         "-out) shift; out=$1 ;; *) src=$1 ;; esac; shift; done; }\n"
         "cat=0; out=; src=; lee \"$@\"\n";
    s += "[ $cat = 1 ] && stat -c %a \"$(dirname \"$out\")\" >> " + Citar(t_ / "modos.txt") + "\n";
    switch (conducta) {
      case TConducta::Real:
        s += "exec " + Citar(Herramienta()) + " \"$@\"\n";
        break;
      case TConducta::Copia:
        s += "cp \"$src\" \"$out\"\n";
        break;
      case TConducta::Falla:
        s += "exit 1\n";
        break;
    }
    Escribir(Ruta(), s);
    fs::permissions(Ruta(), fs::perms::owner_all);
  }
  std::string Ruta() const { return t_ / "herramienta"; }
  std::string Registro() const { return t_ / "llamadas.txt"; }
  // The calls so far, each its list of arguments.
  std::vector<std::vector<std::string>> Llamadas() const {
    std::vector<std::vector<std::string>> r;
    std::istringstream f(Leer(Registro()));
    for (std::string l; std::getline(f, l);) {
      if (l == "--") {
        r.emplace_back();
      } else if (!r.empty()) {
        r.back().push_back(l);
      }
    }
    return r;
  }
  std::string Modos() const { return Leer(t_ / "modos.txt"); }

 private:
  TCarpetaTemporal t_;
};

// A private INI with its "MP4BOX" section pointing at a tool.
class TIni {
 public:
  explicit TIni(const std::string& exe) : ini(t_ / "fidentes.ini") {
    if (!exe.empty()) ini.WriteString("MP4BOX", "EXEPATH", exe);
  }
  TCarpetaTemporal t_;
  TIniFile ini;
};

// The logger folder, the proof folder and the "Temp" folder of one test.
class TEscenario {
 public:
  TEscenario() : temp_("Temp", t_ / "Temp") { fs::create_directories(t_ / "Temp"); }
  std::string Logger() const { return t_ / "Auralog/"; }
  std::string Salida() const { return t_ / "Fidentes/"; }
  std::string Temp() const { return t_ / "Temp"; }
  // The folder the joins of this test go under.
  std::string Privada() const { return CarpetaTemporal(); }
  std::string Grabacion(const std::string& relativa) const { return Logger() + relativa; }
  void Graba(const std::string& relativa, double segundos, const std::vector<double>& beeps = {}) {
    fs::create_directories(fs::path(Grabacion(relativa)).parent_path());
    CrearAudio(Grabacion(relativa), segundos, beeps);
  }
  // Another name for a recording made before (recordings of one length share their audio).
  void Enlaza(const std::string& existente, const std::string& relativa) {
    fs::create_directories(fs::path(Grabacion(relativa)).parent_path());
    fs::create_hard_link(Grabacion(existente), Grabacion(relativa));
  }
  std::vector<std::string> UnionesQueQuedan() const {
    std::vector<std::string> r;
    if (fs::exists(Privada()))
      for (const auto& e : fs::directory_iterator(Privada())) r.push_back(e.path().string());
    return r;
  }

 private:
  TCarpetaTemporal t_;
  TVariable temp_;
};

struct TLlamada {
  bool correcto = false;
  std::string ruta;
  std::vector<std::string> errores;
};

TLlamada Corta(TIniFile& ini, const std::string& carpeta, const std::string& ruta, int margen,
               double segundosAire, TDateTime inicio) {
  TLlamada r;
  r.ruta = ruta;
  r.correcto = CortaFidente(ini, carpeta, r.ruta, margen, r.errores, segundosAire * kSegundo, inicio);
  return r;
}

}  // namespace

TEST(DuracionArchivo, LeeLaDuracionOElError) {
  TCarpetaTemporal t;
  CrearAudio(t / "veinte.m4a", 20);
  Escribir(t / "roto.m4a", std::string(4000, 'x'));
  std::string error = "previo";
  EXPECT_NEAR(DuracionArchivo(t / "veinte.m4a", error), DuracionFfprobe(t / "veinte.m4a"),
              kCuadro);
  EXPECT_EQ(error, "");
  EXPECT_EQ(DuracionArchivo(t / "falta.m4a", error), 0);
  EXPECT_EQ(error, "El archivo " + (t / "falta.m4a") + " no existe");
  EXPECT_EQ(DuracionArchivo(t / "roto.m4a", error), 0);
  EXPECT_NE(error, "");
}

// The worked examples, on hour-long recordings: the cut times handed to the tool, the join, and
// the proof's audio starting where the stretch does.
TEST(CortaFidente, EjemplosSobreGrabacionesDeUnaHora) {
  TEscenario e;
  // Every proof below begins 5 s before one of the hour's beeps; the next hour's beep is at 20 s.
  e.Graba("2024 03/20240315_140000.m4a", 3600, {1765, 3555, 3575});
  e.Graba("2024 03/20240315_150000.m4a", 120, {20});
  e.Enlaza("2024 03/20240315_140000.m4a", "2024 03/20240314_230000.m4a");
  e.Enlaza("2024 03/20240315_150000.m4a", "2024 03/20240315_000000.m4a");
  e.Enlaza("2024 03/20240315_140000.m4a", "2024 03/20240331_230000.m4a");
  e.Enlaza("2024 03/20240315_150000.m4a", "2024 04/20240401_000000.m4a");
  const double beepSiguiente = Beeps(e.Grabacion("2024 03/20240315_150000.m4a")).at(0);
  THerramienta herramienta(TConducta::Real);
  TIni ini(herramienta.Ruta());

  struct Caso {
    const char* nombre;
    TDateTime inicio;
    double aire;
    int margen;
    const char* a;  // recordings, relative to the logger folder
    const char* b;
    int segA, segB;
  } casos[] = {
      {"un archivo", EncodeDateTime(2024, 3, 15, 14, 30, 0), 30.2, 40,
       "2024 03/20240315_140000.m4a", "2024 03/20240315_140000.m4a", 1760, 1871},
      {"14:59:50", EncodeDateTime(2024, 3, 15, 14, 59, 50), 30, 40,
       "2024 03/20240315_140000.m4a", "2024 03/20240315_150000.m4a", 3550, 3660},
      {"15:00:10", EncodeDateTime(2024, 3, 15, 15, 0, 10), 30, 40,
       "2024 03/20240315_140000.m4a", "2024 03/20240315_150000.m4a", 3570, 3680},
      {"00:00:10", EncodeDateTime(2024, 3, 15, 0, 0, 10), 30, 40,
       "2024 03/20240314_230000.m4a", "2024 03/20240315_000000.m4a", 3570, 3680},
      {"primero del mes", EncodeDateTime(2024, 4, 1, 0, 0, 10), 30, 40,
       "2024 03/20240331_230000.m4a", "2024 04/20240401_000000.m4a", 3570, 3680},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const size_t antes = herramienta.Llamadas().size();
    const std::string a = e.Grabacion(c.a), b = e.Grabacion(c.b);
    const std::string pedido = e.Salida() + "Estacion_" + FormatDateTime("yyyymmdd_HHnnss", c.inicio);
    fs::create_directories(e.Salida());
    const TLlamada r = Corta(ini.ini, e.Logger(), pedido + ".mp3", c.margen, c.aire, c.inicio);
    ASSERT_TRUE(r.correcto) << (r.errores.empty() ? "" : r.errores[0]);
    EXPECT_EQ(r.ruta, pedido + ".m4a");

    auto llamadas = herramienta.Llamadas();
    llamadas.erase(llamadas.begin(), llamadas.begin() + static_cast<long>(antes));
    const std::string tiempos = std::to_string(c.segA) + ":" + std::to_string(c.segB);
    std::string origen = a;
    if (a != b) {
      // B after A into a file of this run alone, in a folder only the user can enter.
      ASSERT_EQ(llamadas.size(), 2u);
      ASSERT_EQ(llamadas[0].size(), 5u);
      origen = llamadas[0][4];
      EXPECT_EQ(llamadas[0], (std::vector<std::string>{"-cat", b, a, "-out", origen}));
      EXPECT_EQ(origen.rfind(e.Privada() + "Union", 0), 0u) << origen;
      EXPECT_EQ(ExtraeNombre(origen), "ArchivoTemp.mp4");
      EXPECT_FALSE(fs::exists(origen));  // removed after the cut
    } else {
      ASSERT_EQ(llamadas.size(), 1u);
    }
    EXPECT_EQ(llamadas.back(), (std::vector<std::string>{"-splitx", tiempos, origen, "-out",
                                                         r.ruta, "-tmp", e.Temp()}));

    // The audio: the first beep within one frame of where the stretch puts it.
    const double beepOrigen = Beeps(a, c.segA, 8).at(0);
    const auto beeps = Beeps(r.ruta);
    ASSERT_FALSE(beeps.empty());
    EXPECT_NEAR(beeps.front(), beepOrigen - c.segA, kCuadro);
    EXPECT_NEAR(DuracionFfprobe(r.ruta), c.segB - c.segA, 2 * kCuadro);
    if (a != b) {
      // The next hour's beep lands where A's length says.
      EXPECT_NEAR(beeps.back(), DuracionFfprobe(a) - c.segA + beepSiguiente, 2 * kCuadro);
    }
  }
  EXPECT_EQ(herramienta.Modos(), "700\n700\n700\n700\n");
  EXPECT_TRUE(e.UnionesQueQuedan().empty());
}
