// The proof cutter on real recordings made with ffmpeg, cut by the real tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../audio/AudioFixtures.h"
#include "TestSupport.h"
#include "common/NvoFechas.h"
#include "common/NvoIni.h"
#include "common/NvoProgreso.h"
#include "common/NvoProgressFrm.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"
#include "proofs/FidenteTemporal.h"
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

std::string Herramienta() { return CarpetaBin() + "/mp4box"; }

// The private name beside the proof that the tool was given, as the proof it stands for: the
// tool writes there, and the proof takes its name only once checked.
std::string Destino(const std::string& argumento, const std::string& fidente) {
  const std::string nombre = ExtraeNombre(argumento);
  return ExtraeCarpeta(argumento) == ExtraeCarpeta(fidente) &&
                 nombre.rfind("." + ExtraeNombre(fidente) + ".fidente_", 0) == 0 &&
                 EsNombreDeFidenteTemporal(nombre)
             ? fidente
             : argumento;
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
  Real,   // runs the real tool
  Copia,  // copies the input file to the -out target
  Falla,  // exits with 1 and writes nothing
  Corta,  // joins with the real tool, but cuts only the source's first 5 seconds, exiting 0
};

// A tool for EXEPATH that writes down every call (a "--" line, then one argument a line) and the
// permissions of the join target's folder, then behaves as asked.
class THerramienta {
 public:
  explicit THerramienta(TConducta conducta) {
    std::string s = "#!/bin/sh\n{ echo --; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> " +
                    Citar(Registro()) + "\n";
    s += "lee() { while [ $# -gt 0 ]; do case \"$1\" in -splitx|-tmp) shift ;; -cat) cat=1; shift "
         ";; "
         "-out) shift; out=$1 ;; *) [ -z \"$src\" ] && src=$1 ;; esac; shift; done; }\n"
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
      case TConducta::Corta:
        s += "[ $cat = 1 ] && exec " + Citar(Herramienta()) + " \"$@\"\n";
        s += "exec " + Citar(Herramienta()) + " -splitx 0:5 \"$src\" -out \"$out\"\n";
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
  explicit TEscenario(const std::string& logger = "Auralog")
      : logger_(t_ / logger + "/"), temp_("Temp", t_ / "Temp") {
    fs::create_directories(t_ / "Temp");
    fs::create_directories(Salida());
  }
  const std::string& Logger() const { return logger_; }
  std::string Carpeta(const std::string& nombre) const { return t_ / nombre; }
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
  std::string logger_;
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
  r.correcto =
      CortaFidente(ini, carpeta, r.ruta, margen, r.errores, segundosAire * kSegundo, inicio);
  return r;
}

}  // namespace

TEST(DuracionArchivo, LeeLaDuracionOElError) {
  TCarpetaTemporal t;
  CrearAudio(t / "veinte.m4a", 20);
  Escribir(t / "roto.m4a", std::string(4000, 'x'));
  std::string error = "previo";
  EXPECT_NEAR(DuracionArchivo(t / "veinte.m4a", error), DuracionFfprobe(t / "veinte.m4a"), kCuadro);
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
      {"14:59:50", EncodeDateTime(2024, 3, 15, 14, 59, 50), 30, 40, "2024 03/20240315_140000.m4a",
       "2024 03/20240315_150000.m4a", 3550, 3660},
      {"15:00:10", EncodeDateTime(2024, 3, 15, 15, 0, 10), 30, 40, "2024 03/20240315_140000.m4a",
       "2024 03/20240315_150000.m4a", 3570, 3680},
      {"00:00:10", EncodeDateTime(2024, 3, 15, 0, 0, 10), 30, 40, "2024 03/20240314_230000.m4a",
       "2024 03/20240315_000000.m4a", 3570, 3680},
      {"primero del mes", EncodeDateTime(2024, 4, 1, 0, 0, 10), 30, 40,
       "2024 03/20240331_230000.m4a", "2024 04/20240401_000000.m4a", 3570, 3680},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const size_t antes = herramienta.Llamadas().size();
    const std::string a = e.Grabacion(c.a), b = e.Grabacion(c.b);
    const std::string pedido =
        e.Salida() + "Estacion_" + FormatDateTime("yyyymmdd_HHnnss", c.inicio);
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
    ASSERT_EQ(llamadas.back().size(), 7u);
    llamadas.back()[4] = Destino(llamadas.back()[4], r.ruta);
    EXPECT_EQ(llamadas.back(), (std::vector<std::string>{"-splitx", tiempos, origen, "-out", r.ruta,
                                                         "-tmp", e.Temp()}));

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

TEST(CortaFidente, MargenCeroConMenosDeUnSegundoCortaUnSegundo) {
  TEscenario e;
  e.Graba("2024 03/20240315_140000.m4a", 20, {10});
  TIni ini(Herramienta());
  const double beepOrigen = Beeps(e.Grabacion("2024 03/20240315_140000.m4a")).at(0);
  // Far below a millisecond still rounds up to a whole second.
  for (double aire : {0.4, 0.0001}) {
    SCOPED_TRACE(aire);
    const TLlamada r = Corta(ini.ini, e.Logger(), e.Salida() + "Corto.m4a", 0, aire,
                             EncodeDateTime(2024, 3, 15, 14, 0, 10));
    ASSERT_TRUE(r.correcto) << (r.errores.empty() ? "" : r.errores[0]);
    EXPECT_NEAR(DuracionFfprobe(r.ruta), 1, 2 * kCuadro);
    const auto beeps = Beeps(r.ruta);
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_NEAR(beeps[0], beepOrigen - 10, kCuadro);
  }
}

// Every message of the cutter, as it lands in the error list.
TEST(CortaFidente, CadaProblemaDejaSuMensaje) {
  TEscenario e;
  e.Graba("2024 03/20240315_140000.m4a", 60, {30});
  e.Graba("2024 03/20240315_150000.m4a", 10);
  Escribir(e.Grabacion("2024 03/20240316_140000.m4a"), std::string(5000, 'x'));
  e.Enlaza("2024 03/20240315_140000.m4a", "2024 03/20240317_140000.m4a");
  Escribir(e.Grabacion("2024 03/20240317_150000.m4a"), std::string(5000, 'x'));
  e.Enlaza("2024 03/20240315_150000.m4a", "2024 03/20240318_150000.m4a");
  e.Enlaza("2024 03/20240315_140000.m4a", "2024 03/20240319_140000.m4a");
  // A minute that ends where 15:00 begins: joined with it, no air is missing.
  e.Enlaza("2024 03/20240315_140000.m4a", "2024 03/20240315_145900.m4a");
  const std::string abril = e.Carpeta("Abril/");
  fs::create_directories(abril + "2024 04");
  fs::create_hard_link(e.Grabacion("2024 03/20240315_150000.m4a"),
                       abril + "2024 04/20240401_000000.m4a");
  const std::string vacio = e.Carpeta("Vacio/");
  Escribir(vacio + "2024 03/notas.txt", "no es audio");
  const std::string a15 = e.Grabacion("2024 03/20240315_140000.m4a");
  const std::string b15 = e.Grabacion("2024 03/20240315_150000.m4a");
  const std::string roto16 = e.Grabacion("2024 03/20240316_140000.m4a");
  const std::string roto17 = e.Grabacion("2024 03/20240317_150000.m4a");
  std::string error16, error17;
  DuracionArchivo(roto16, error16);
  DuracionArchivo(roto17, error17);
  ASSERT_NE(error16, "");

  TIni real(Herramienta());
  THerramienta fallida(TConducta::Falla);
  TIni falla(fallida.Ruta());
  const std::string falta = e.Carpeta("Falta/mp4box");
  TIni sinHerramienta(falta);
  const std::string texto = e.Carpeta("herramienta.txt");
  Escribir(texto, "no se puede ejecutar");
  TIni noArranca(texto);
  const std::string viejo = e.Salida() + "Viejo.m4a";
  Escribir(viejo, "un fidente anterior");
  const std::string sinCarpeta = e.Carpeta("No/Hay/Fidente.m4a");

  const auto d = [](int dia, int h, int n, int s) { return EncodeDateTime(2024, 3, dia, h, n, s); };
  const std::string generarLosArchivos =
      "- Ocurrió un error al generar los archivos.\r\n"
      "  Revise que tenga acceso a los archivos de.\r\n"
      "  Norvo Auralog y que tenga permisos de escritura en la carpeta destino.";
  const std::string temporal =
      "- Hubo un error al crear el archivo temporal para unir dos "
      "audios:\r\n  {TEMP}.";
  struct Caso {
    const char* nombre;
    TIniFile* ini;  // none: the program's own INI
    std::string carpeta;
    std::string ruta;
    TDateTime inicio;
    double aire;
    int margen;
    std::vector<std::string> esperados;  // {TEMP}: the join target the tool was given
  } casos[] = {
      {"duracion cero",
       nullptr,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(15, 14, 30, 0),
       0,
       40,
       {"- La duracion del audio es inválida."}},
      {"sin herramienta",
       &sinHerramienta.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(15, 14, 30, 0),
       30,
       40,
       {"- No se encuentra el archivo " + falta + "."}},
      {"sin carpeta",
       &real.ini,
       "",
       e.Salida() + "x.m4a",
       d(15, 14, 30, 0),
       30,
       40,
       {"- No se se ha especificado la ruta de los archivos de auralog."}},
      {"carpeta inexistente",
       &real.ini,
       e.Carpeta("Otra"),
       e.Salida() + "x.m4a",
       d(15, 14, 30, 0),
       30,
       40,
       {"- No se encuentra la ruta de los archivos de auralog (" + e.Carpeta("Otra") +
        ")."}},
      {"sin carpeta del mes",
       &real.ini,
       e.Logger().substr(0, e.Logger().size() - 1),
       e.Salida() + "x.m4a",
       EncodeDateTime(2024, 5, 10, 10, 0, 0),
       30,
       40,
       {"- No se encuentra la ruta de los archivos de auralog (" + e.Logger() +
        "2024 05)."}},
      {"falta el inicio",
       &real.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(18, 14, 59, 50),
       30,
       40,
       {"- No se encuentra el archivo .m4a de auralog en que comienza el spot del:\r\n"
        "  18/03/2024 14:59:50 (18/03/2024 14:59:10)."}},
      {"falta el fin",
       &real.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(19, 14, 59, 50),
       30,
       40,
       {"- No se encuentra el archivo .m4a de auralog en que termina el spot del:\r\n"
        "  19/03/2024 14:59:50 (19/03/2024 15:01:00)."}},
      {"faltan los dos",
       &real.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(20, 10, 0, 0),
       30,
       40,
       {"- No se encuentra el archivo .m4a de auralog en que comienza el spot del:\r\n"
        "  20/03/2024 10:00:00 (20/03/2024 09:59:20).",
        "- No se encuentra el archivo .m4a de auralog en que termina el spot del:\r\n"
        "  20/03/2024 10:00:00 (20/03/2024 10:01:10)."}},
      // The start lies in March, whose folder this logger lacks.
      {"mes anterior ausente",
       &real.ini,
       abril,
       e.Salida() + "x.m4a",
       EncodeDateTime(2024, 4, 1, 0, 0, 10),
       30,
       40,
       {"- No se encuentra el archivo .m4a de auralog en que comienza el spot del:\r\n"
        "  01/04/2024 00:00:10 (31/03/2024 23:59:30)."}},
      {"ningun m4a",
       &real.ini,
       vacio,
       e.Salida() + "x.m4a",
       d(15, 14, 30, 0),
       30,
       40,
       {"- No se encontró ningún archivo .m4a en la ruta:\r\n  " + vacio + "2024 03."}},
      {"inicio ilegible",
       &real.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(16, 14, 30, 0),
       30,
       40,
       {"- Ocurrió el siguiente error al obtener la duración del archivo de auralog:\r\n  " +
        roto16 + ".\r\n  " + error16 + "."}},
      {"fin ilegible",
       &real.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(17, 14, 1, 0),
       3530,
       40,
       {"- Ocurrió el siguiente error al obtener la duración del archivo de auralog:\r\n  " +
        roto17 + ".\r\n  " + error17 + "."}},
      {"inicio corto",
       &real.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(15, 14, 30, 0),
       30.2,
       40,
       {"- El archivo de auralog:\r\n  " + a15 +
        ".\r\n  No tiene la duracion necesaria para el INICIO del fidente (dura 60 y debe durar "
        "mas de 1760 segundos)."}},
      // S = 14:00:20 and E = 15:00:30: c = 30 is checked against B's 10 seconds.
      {"fin corto",
       &real.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(15, 14, 1, 0),
       3530,
       40,
       {"- El archivo de auralog:\r\n  " + b15 +
        ".\r\n  No tiene la duracion necesaria para el FIN del fidente (dura 10 y debe durar mas "
        "de 30 segundos)."}},
      {"union fallida",
       &falla.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(15, 14, 59, 30),
       30,
       5,
       {temporal, "- Ocurrió un error al generar el archivo: " + (e.Salida()) + "x.m4a."}},
      {"no arranca",
       &noArranca.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(15, 14, 0, 40),
       1,
       10,
       {generarLosArchivos}},
      {"no arranca la union",
       &noArranca.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(15, 14, 59, 30),
       30,
       5,
       {generarLosArchivos}},
      {"destino imposible",
       &real.ini,
       e.Logger(),
       sinCarpeta,
       d(15, 14, 0, 40),
       1,
       10,
       {"- Ocurrió un error al generar el archivo: " + sinCarpeta + " (la carpeta no existe)."}},
      // The 14:00 recording stops after a minute: B's audio would take the place of the air
      // that was never recorded.
      {"hueco en el logger",
       &real.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(15, 14, 1, 0),
       3500,
       40,
       {"- Ocurrió un error al generar el archivo: " + (e.Salida()) +
        "x.m4a (la grabación de auralog solo tiene 40.0 de los 3580 segundos pedidos)."}},
      // A margin of -20 on a 30-second spot would cut from 20 s after its start to 10 s after
      // it: a negative margin cuts into the item, so none is taken.
      {"margen negativo",
       &real.ini,
       e.Logger(),
       e.Salida() + "x.m4a",
       d(15, 14, 0, 30),
       30,
       -20,
       {"- El margen de -20 segundos es inválido: debe ser de 0 en adelante."}},
      // A stale proof must not pass for a new one.
      {"fidente anterior",
       &falla.ini,
       e.Logger(),
       viejo,
       d(15, 14, 0, 40),
       1,
       10,
       {"- Ocurrió un error al generar el archivo: " + viejo + "."}},
      // Never cut over the recording it is cut from.
      {"sobre la grabacion",
       &real.ini,
       e.Logger(),
       a15,
       d(15, 14, 0, 40),
       1,
       10,
       {"- Ocurrió un error al generar el archivo: " + a15 + "."}},
  };
  const std::string contenidoA = Leer(a15);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const size_t antes = fallida.Llamadas().size();
    std::vector<std::string> errores;
    std::string ruta = c.ruta;
    const bool r =
        c.ini
            ? CortaFidente(*c.ini, c.carpeta, ruta, c.margen, errores, c.aire * kSegundo, c.inicio)
            : CortaFidente(c.carpeta, ruta, c.margen, errores, c.aire * kSegundo, c.inicio);
    EXPECT_FALSE(r);
    std::vector<std::string> esperados = c.esperados;
    const auto llamadas = fallida.Llamadas();
    for (auto& t : esperados) {
      const size_t p = t.find("{TEMP}");
      if (p == std::string::npos) continue;
      ASSERT_GT(llamadas.size(), antes);
      ASSERT_EQ(llamadas[antes].size(), 5u);
      EXPECT_EQ(llamadas[antes][0], "-cat");
      t.replace(p, 6, llamadas[antes][4]);
    }
    EXPECT_EQ(errores, esperados);
  }
  EXPECT_EQ(Leer(a15), contenidoA);
  // A failed cut leaves the earlier proof as it was.
  EXPECT_EQ(Leer(viejo), "un fidente anterior");
  EXPECT_FALSE(fs::exists(e.Salida() + "x.m4a"));
  EXPECT_TRUE(e.UnionesQueQuedan().empty());
}

TEST(CortaFidente, ElResultadoEsElDeTodaLaLista) {
  TEscenario e;
  e.Graba("2024 03/20240315_140000.m4a", 60);
  TIni ini(Herramienta());
  std::vector<std::string> errores;
  std::string ruta = e.Salida() + "Uno.m4a";
  const TDateTime spot = EncodeDateTime(2024, 3, 15, 14, 0, 40);
  EXPECT_TRUE(CortaFidente(ini.ini, e.Logger(), ruta, 10, errores, kSegundo, spot));
  EXPECT_TRUE(errores.empty());
  // A failure, twice: one line.
  std::string otra = e.Salida() + "Dos.m4a";
  EXPECT_FALSE(CortaFidente(ini.ini, e.Logger(), otra, 10, errores, 0, spot));
  EXPECT_FALSE(CortaFidente(ini.ini, e.Logger(), otra, 10, errores, 0, spot));
  EXPECT_EQ(errores.size(), 1u);
  // A later good cut still answers for the whole list.
  ruta = e.Salida() + "Tres.m4a";
  EXPECT_FALSE(CortaFidente(ini.ini, e.Logger(), ruta, 10, errores, kSegundo, spot));
  EXPECT_TRUE(fs::exists(ruta));
  EXPECT_EQ(errores.size(), 1u);
}

TEST(CortaFidente, LaRutaTomaLaExtensionDeLaGrabacion) {
  TEscenario e;
  e.Graba("2024 03/20240315_140000.m4a", 60);
  e.Enlaza("2024 03/20240315_140000.m4a", "2024 04/20240415_140000.M4A");
  fs::create_directories(e.Salida() + "a.b");
  THerramienta copia(TConducta::Copia);
  TIni ini(copia.Ruta());
  struct Caso {
    std::string pedida, devuelta;
    TDateTime inicio;
  } casos[] = {
      {"Fidente.Prueba.mp3", "Fidente.Prueba.m4a", EncodeDateTime(2024, 3, 15, 14, 0, 40)},
      {"SinPunto", "SinPunto.m4a", EncodeDateTime(2024, 3, 15, 14, 0, 40)},
      {"a.b/fidente", "a.b/fidente.m4a", EncodeDateTime(2024, 3, 15, 14, 0, 40)},
      {"Mayusculas.m4a", "Mayusculas.M4A", EncodeDateTime(2024, 4, 15, 14, 0, 40)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.pedida);
    const TLlamada r = Corta(ini.ini, e.Logger(), e.Salida() + c.pedida, 10, 1, c.inicio);
    EXPECT_TRUE(r.correcto);
    EXPECT_EQ(r.ruta, e.Salida() + c.devuelta);
    EXPECT_TRUE(fs::exists(r.ruta));
  }
}

// Names with blanks, quotes, "$" and placeholders reach the tool as single arguments, untouched.
TEST(CortaFidente, LosNombresLleganIntactosALaHerramienta) {
  TEscenario e("Aura log \"comillas\" 'sola' $HOME;touch pwned");
  e.Graba("2024 03/20240315_140000.m4a", 60);
  e.Enlaza("2024 03/20240315_140000.m4a", "2024 03/20240315_145900.m4a");
  e.Graba("2024 03/20240315_150000.m4a", 10);
  THerramienta copia(TConducta::Copia);
  TIni ini(copia.Ruta());
  ini.ini.WriteString("MP4BOX", "SPLITPARAMS",
                      "-splitx %TIEMPOS% \"%ARCHIVO_ORIGEN%\" -out \"%ARCHIVO_DESTINO%\" -tmp "
                      "\"%RUTA_TEMP%\" \"de %TIEMPOS% y %TIEMPOS%\"");
  const std::string a = e.Grabacion("2024 03/20240315_140000.m4a");
  const std::string b = e.Grabacion("2024 03/20240315_150000.m4a");
  const std::string pedido = e.Salida() + "Fidente %ARCHIVO_ORIGEN% \"$(touch pwned)\" `id`.m4a";

  TLlamada r = Corta(ini.ini, e.Logger(), pedido, 10, 1, EncodeDateTime(2024, 3, 15, 14, 0, 40));
  ASSERT_TRUE(r.correcto) << (r.errores.empty() ? "" : r.errores[0]);
  EXPECT_EQ(r.ruta, pedido);
  EXPECT_TRUE(fs::exists(pedido));
  auto llamadas = copia.Llamadas();
  ASSERT_EQ(llamadas.size(), 1u);
  ASSERT_EQ(llamadas[0].size(), 8u);
  llamadas[0][4] = Destino(llamadas[0][4], pedido);
  EXPECT_EQ(llamadas[0], (std::vector<std::string>{"-splitx", "30:51", a, "-out", pedido, "-tmp",
                                                   e.Temp(), "de 30:51 y 30:51"}));

  // The join too.
  const std::string a59 = e.Grabacion("2024 03/20240315_145900.m4a");
  r = Corta(ini.ini, e.Logger(), pedido, 5, 5, EncodeDateTime(2024, 3, 15, 14, 59, 50));
  ASSERT_TRUE(r.correcto) << (r.errores.empty() ? "" : r.errores[0]);
  llamadas = copia.Llamadas();
  ASSERT_EQ(llamadas.size(), 3u);
  ASSERT_EQ(llamadas[1].size(), 5u);
  const std::string temporal = llamadas[1][4];
  EXPECT_EQ(llamadas[1], (std::vector<std::string>{"-cat", b, a59, "-out", temporal}));
  ASSERT_EQ(llamadas[2].size(), 8u);
  llamadas[2][4] = Destino(llamadas[2][4], pedido);
  EXPECT_EQ(llamadas[2], (std::vector<std::string>{"-splitx", "45:60", temporal, "-out", pedido,
                                                   "-tmp", e.Temp(), "de 45:60 y 45:60"}));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(e.Carpeta("pwned")));
  // The templates in the INI stay as they were.
  EXPECT_EQ(ini.ini.ReadString("MP4BOX", "CATPARAMS", ""),
            "-cat \"%ARCHIVO_FIN%\" \"%ARCHIVO_INICIO%\" -out \"%ARCHIVO_DESTINO%\"");
}

// Joining only the first and the last of three recordings would put the last hour's air where
// the middle one's belongs: such a stretch is refused before any join.
TEST(CortaFidente, UnTramoDeTresGrabacionesNoSeCorta) {
  TEscenario e;
  e.Graba("2024 03/20240315_140000.m4a", 60);
  e.Graba("2024 03/20240315_160000.m4a", 120);
  e.Enlaza("2024 03/20240315_140000.m4a", "2024 03/20240315_150000.m4a");
  THerramienta copia(TConducta::Copia);
  TIni ini(copia.Ruta());
  // S = 14:00:20, E = 16:01:40.
  const TLlamada r = Corta(ini.ini, e.Logger(), e.Salida() + "x.m4a", 40, 7200,
                           EncodeDateTime(2024, 3, 15, 14, 1, 0));
  EXPECT_FALSE(r.correcto);
  EXPECT_EQ(r.errores, std::vector<std::string>{
                           "- Ocurrió un error al generar el archivo: " + (e.Salida()) +
                           "x.m4a (la grabación de auralog solo tiene 40.0 de los 7280 segundos "
                           "pedidos)."});
  EXPECT_TRUE(copia.Llamadas().empty());
  EXPECT_FALSE(fs::exists(r.ruta));
}

// Without "Temp" the join goes under TMPDIR, in a folder of its own that only the user may
// enter; debug mode keeps the last joined copy only, and the tool is still the INI's.
TEST(CortaFidente, LaUnionVaAUnaCarpetaPrivadaDeLaEjecucion) {
  TEscenario e;
  e.Graba("2024 03/20240315_145900.m4a", 60);
  e.Graba("2024 03/20240315_150000.m4a", 10);
  const std::string tmpdir = e.Carpeta("tmpdir");
  fs::create_directories(tmpdir);
  TVariable sinTemp("Temp", std::nullopt);
  TVariable conTmpdir("TMPDIR", tmpdir);
  THerramienta copia(TConducta::Copia);
  TIni ini(copia.Ruta());
  const bool depuracion = ModoDebug();
  PonerModoDebug(true);
  std::vector<std::string> temporales;
  // The second join's copy is told apart by the recording it starts with.
  const std::vector<std::string> grabaciones{"2024 03/20240315_145900.m4a",
                                             "2024 03/20240315_150000.m4a"};
  for (int i = 0; i < 2; ++i) {
    if (i == 1) {
      fs::remove(e.Grabacion(grabaciones[0]));
      e.Graba(grabaciones[0], 61);
    }
    const TLlamada r = Corta(ini.ini, e.Logger(), e.Salida() + "x.m4a", 5, 5,
                             EncodeDateTime(2024, 3, 15, 14, 59, 50));
    EXPECT_TRUE(r.correcto) << (r.errores.empty() ? "" : r.errores[0]);
    const auto llamadas = copia.Llamadas();
    ASSERT_EQ(llamadas.size(), 2u * (i + 1));
    temporales.push_back(llamadas[2 * i][4]);
    EXPECT_EQ(llamadas[2 * i + 1][6], tmpdir);
  }
  PonerModoDebug(depuracion);
  const std::string privada = CarpetaTemporal();
  EXPECT_EQ(privada.rfind(IncluyeSeparador(tmpdir), 0), 0u);
  EXPECT_NE(temporales[0], temporales[1]);
  for (const auto& t : temporales) {
    SCOPED_TRACE(t);
    EXPECT_EQ(t.rfind(privada + "Union", 0), 0u);
    EXPECT_FALSE(fs::exists(ExtraeCarpeta(t)));
  }
  // One copy, the last, under the fixed name: about 115 MB an hour must not pile up.
  EXPECT_EQ(e.UnionesQueQuedan(), std::vector<std::string>{privada + "ArchivoTemp.mp4"});
  EXPECT_EQ(Leer(privada + "ArchivoTemp.mp4"), Leer(e.Grabacion(grabaciones[0])));
  EXPECT_EQ(fs::status(privada).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(copia.Modos(), "700\n700\n");
}

TEST(CortaFidente, EscribeLasClavesQueFaltanEnSuOrden) {
  TCarpetaTemporal t;
  const std::string cat = "-cat \"%ARCHIVO_FIN%\" \"%ARCHIVO_INICIO%\" -out \"%ARCHIVO_DESTINO%\"";
  const std::string split =
      "-splitx %TIEMPOS% \"%ARCHIVO_ORIGEN%\" -out \"%ARCHIVO_DESTINO%\" -tmp \"%RUTA_TEMP%\"";
  const std::string exe = CarpetaDelPrograma() + "mp4box";
  struct Caso {
    std::string antes, despues;
  } casos[] = {
      {"",
       "[MP4BOX]\r\nCATPARAMS=" + cat + "\r\nSPLITPARAMS=" + split + "\r\nEXEPATH=" + exe + "\r\n"},
      {"[CONFIG]\r\nSegundos=40\r\n\r\n[mp4box]\r\nSPLITPARAMS=-splitx %TIEMPOS%\r\n\r\n[OTRA]\r\n"
       "x=1\r\n",
       "[CONFIG]\r\nSegundos=40\r\n\r\n[mp4box]\r\nSPLITPARAMS=-splitx %TIEMPOS%\r\nCATPARAMS=" +
           cat + "\r\nEXEPATH=" + exe + "\r\n\r\n[OTRA]\r\nx=1\r\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.antes);
    Escribir(t / "f.ini", c.antes);
    TIniFile ini(t / "f.ini");
    for (int i = 0; i < 2; ++i) {  // the second cut leaves the file as the first did
      std::vector<std::string> errores;
      std::string ruta = t / "x.m4a";
      EXPECT_FALSE(CortaFidente(ini, "", ruta, 40, errores, kSegundo, Ahora()));
      EXPECT_EQ(errores,
                std::vector<std::string>{"- No se encuentra el archivo " + exe + "."});
      EXPECT_EQ(Leer(t / "f.ini"), c.despues);
    }
  }
  // An INI that cannot be written: the defaults serve.
  TIniFile soloLectura(t / "no/existe/f.ini");
  std::vector<std::string> errores;
  std::string ruta = t / "x.m4a";
  EXPECT_NO_THROW(CortaFidente(soloLectura, "", ruta, 40, errores, kSegundo, Ahora()));
  EXPECT_EQ(errores, std::vector<std::string>{"- No se encuentra el archivo " + exe + "."});
}

// A recording whose data stops halfway (a truncated copy, a logger that crashed mid-hour): the
// header still says 60 seconds, so only the cut itself can tell.
TEST(CortaFidente, UnaGrabacionTruncadaNoDaUnFidenteCorto) {
  TEscenario e;
  const std::string entera = e.Carpeta("entera.m4a");
  CrearAudio(entera, 60, {8, 40});
  fs::create_directories(e.Logger() + "2024 03");
  CrearCopiaTruncada(entera, e.Grabacion("2024 03/20240315_140000.m4a"), 30);
  CrearCopiaTruncada(entera, e.Grabacion("2024 03/20240316_140000.m4a"), 30, 3);
  CrearCopiaTruncada(entera, e.Grabacion("2024 03/20240317_145900.m4a"), 30);
  e.Graba("2024 03/20240317_150000.m4a", 60);
  THerramienta herramienta(TConducta::Real);
  TIni ini(herramienta.Ruta());
  const auto d = [](int dia, int h, int n, int s) { return EncodeDateTime(2024, 3, dia, h, n, s); };
  const std::string x = e.Salida() + "x.m4a";
  const std::string corto =
      "- Ocurrió un error al generar el archivo: " + x +
      " (la grabación de auralog solo tiene 15.0 de los 40 segundos pedidos).";
  struct Caso {
    const char* nombre;
    TDateTime inicio;
    std::vector<std::string> esperados;  // {TEMP}: the join target the tool was given
  } casos[] = {
      // A 30-second spot with margin 5 at 14:00:20: seconds 15 to 55, of which 15 remain.
      {"datos que se acaban", d(15, 14, 0, 20), {corto}},
      {"paquete partido", d(16, 14, 0, 20), {corto}},
      // Joined, B would slide into the place of A's missing half.
      {"union",
       d(17, 14, 59, 30),
       {"- Hubo un error al crear el archivo temporal para unir dos audios:\r\n  {TEMP}.",
        "- Ocurrió un error al generar el archivo: " + x + "."}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const size_t antes = herramienta.Llamadas().size();
    const TLlamada r = Corta(ini.ini, e.Logger(), x, 5, 30, c.inicio);
    EXPECT_FALSE(r.correcto);
    std::vector<std::string> esperados = c.esperados;
    const auto llamadas = herramienta.Llamadas();
    for (auto& t : esperados) {
      const size_t p = t.find("{TEMP}");
      if (p == std::string::npos) continue;
      ASSERT_GT(llamadas.size(), antes);
      ASSERT_EQ(llamadas[antes].size(), 5u);
      t.replace(p, 6, llamadas[antes][4]);
    }
    EXPECT_EQ(r.errores, esperados);
    EXPECT_FALSE(fs::exists(x));
  }
  // What the data still holds cuts as always.
  const TLlamada r = Corta(ini.ini, e.Logger(), x, 2, 10, d(15, 14, 0, 5));
  ASSERT_TRUE(r.correcto) << (r.errores.empty() ? "" : r.errores[0]);
  EXPECT_NEAR(DuracionPorPaquetes(x), 14, 2 * kCuadro);
  EXPECT_NEAR(Beeps(x).at(0), 8 - 3, kCuadro);
  EXPECT_TRUE(e.UnionesQueQuedan().empty());
}

// Whatever tool the INI names, a proof shorter than its stretch is not left behind.
TEST(CortaFidente, UnFidenteCortoDeOtraHerramientaSeBorra) {
  TEscenario e;
  e.Graba("2024 03/20240315_140000.m4a", 60);
  THerramienta corta(TConducta::Corta);
  TIni ini(corta.Ruta());
  const std::string x = e.Salida() + "x.m4a";
  const TLlamada r = Corta(ini.ini, e.Logger(), x, 5, 30, EncodeDateTime(2024, 3, 15, 14, 0, 20));
  EXPECT_FALSE(r.correcto);
  EXPECT_EQ(r.errores,
            std::vector<std::string>{"- Ocurrió un error al generar el archivo: " + x +
                                     " (la grabación de auralog solo tiene 5.0 de los "
                                     "40 segundos pedidos)."});
  EXPECT_EQ(corta.Llamadas().size(), 1u);
  EXPECT_FALSE(fs::exists(x));
}

// A logger folder and an output folder named on another system, in bytes that are not UTF-8:
// the tool gets the names as they are on disk.
TEST(CortaFidente, NombresQueNoSonUtf8) {
  TEscenario e("log\xf1");
  e.Graba("2024 03/20240315_145900.m4a", 60, {15});
  e.Graba("2024 03/20240315_150000.m4a", 60, {3});
  const std::string salida = e.Carpeta("sal\xf1\xe1/");
  fs::create_directories(salida);
  TIni ini(Herramienta());
  struct Caso {
    const char* nombre;
    TDateTime inicio;
    double largo;
  } casos[] = {
      {"una grabacion", EncodeDateTime(2024, 3, 15, 14, 59, 10), 12},
      {"union", EncodeDateTime(2024, 3, 15, 14, 59, 55), 12},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string pedido =
        salida + "Fidente \xf1" + FormatDateTime("HHnnss", c.inicio) + ".m4a";
    const TLlamada r = Corta(ini.ini, e.Logger(), pedido, 1, 10, c.inicio);
    ASSERT_TRUE(r.correcto) << (r.errores.empty() ? "" : r.errores[0]);
    EXPECT_EQ(r.ruta, pedido);
    EXPECT_NEAR(DuracionPorPaquetes(r.ruta), c.largo, 2 * kCuadro);
    EXPECT_EQ(Beeps(r.ruta).size(), 1u);
  }
  EXPECT_TRUE(e.UnionesQueQuedan().empty());
}

// A join whose private folder cannot be made stops that proof: nothing is cut from a file that
// happens to lie in the temporary folder.
TEST(CortaFidente, SinCarpetaParaUnirNoHayFidente) {
  TEscenario e;
  e.Graba("2024 03/20240315_145900.m4a", 60, {55});
  e.Graba("2024 03/20240315_150000.m4a", 60, {3});
  // Someone else's silence where a shared join file once went.
  const std::string ajeno = e.Carpeta("Ajeno.m4a");
  CrearAudio(ajeno, 80);
  THerramienta herramienta(TConducta::Real);
  TIni ini(herramienta.Ruta());
  const TDateTime spot = EncodeDateTime(2024, 3, 15, 14, 59, 55);
  const std::string x = e.Salida() + "x.m4a";

  // "Temp" names a file: no folder can be made under it.
  {
    const std::string archivo = e.Carpeta("TempArchivo");
    Escribir(archivo, "no es una carpeta");
    TVariable temp("Temp", archivo);
    const TLlamada r = Corta(ini.ini, e.Logger(), x, 1, 10, spot);
    EXPECT_FALSE(r.correcto);
    EXPECT_EQ(r.errores,
              std::vector<std::string>{
                  "- Hubo un error al crear el archivo temporal para unir dos audios:\r\n"
                  "  No se pudo crear una carpeta privada para unirlos en " +
                  archivo + "."});
    EXPECT_TRUE(herramienta.Llamadas().empty());
    EXPECT_FALSE(fs::exists(x));
  }
  // The program's folder under "Temp" is taken by a file, and a join file of old lies beside
  // it: the join goes to a folder of this run, and the proof holds the recordings' air.
  {
    CrearCarpetas(e.Temp());
    Escribir(IncluyeSeparador(e.Temp()) + NombreDelProducto() + VersionMayor(), "ocupado");
    fs::copy_file(ajeno, IncluyeSeparador(e.Temp()) + "ArchivoTemp.mp4");
    const TLlamada r = Corta(ini.ini, e.Logger(), x, 1, 10, spot);
    ASSERT_TRUE(r.correcto) << (r.errores.empty() ? "" : r.errores[0]);
    EXPECT_EQ(Beeps(x).size(), 2u);
    const auto llamadas = herramienta.Llamadas();
    ASSERT_EQ(llamadas.size(), 2u);
    EXPECT_EQ(llamadas[0][4].rfind(
                  IncluyeSeparador(e.Temp()) + NombreDelProducto() + VersionMayor() + ".", 0),
              0u);
    EXPECT_EQ(Leer(IncluyeSeparador(e.Temp()) + "ArchivoTemp.mp4"), Leer(ajeno));
  }
}

// The program's folder under "Temp" is used only when it is the user's own and private; any
// other gets a fresh private folder of its own, kept for the rest of the run.
TEST(CarpetaTemporal, SoloUnaCarpetaPropiaYPrivada) {
  const std::string nombre = NombreDelProducto() + VersionMayor();
  const auto privada = [](const std::string& c, mode_t modo) {
    fs::create_directory(c);
    return chmod(c.c_str(), modo) == 0;
  };
  struct Caso {
    const char* nombre;
    std::function<bool(const std::string&)> preparar;  // false: cannot be set up here
    bool esLaDeSiempre;
  } casos[] = {
      {"nueva", [](const std::string&) { return true; }, true},
      {"propia y privada", [&](const std::string& c) { return privada(c, 0700); }, true},
      {"abierta a otros", [&](const std::string& c) { return privada(c, 0755); }, false},
      {"de otro usuario",
       [&](const std::string& c) {
         return privada(c, 0700) && chown(c.c_str(), 65534, 65534) == 0;
       },
       false},
      {"enlace a una carpeta privada",
       [&](const std::string& c) {
         fs::create_directory_symlink(c + "-real", c);
         return privada(c + "-real", 0700);
       },
       false},
      {"un archivo",
       [](const std::string& c) {
         Escribir(c, "x");
         return true;
       },
       false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    TCarpetaTemporal t;
    TVariable temp("Temp", t.Ruta());
    const std::string deSiempre = t / nombre;
    if (!c.preparar(deSiempre)) {
      ADD_FAILURE() << "no se pudo preparar (¿sin permiso para chown?)";
      continue;
    }
    const std::string carpeta = CarpetaTemporal();
    if (c.esLaDeSiempre) {
      EXPECT_EQ(carpeta, deSiempre + "/");
    } else {
      EXPECT_EQ(carpeta.rfind(deSiempre + ".", 0), 0u) << carpeta;
    }
    struct stat st {};
    ASSERT_EQ(lstat(carpeta.substr(0, carpeta.size() - 1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(CarpetaTemporal(), carpeta);  // the same for the rest of the run
  }
}

namespace {

// Every packet of a file: stream, times, flags and a hash of its data.
std::string Paquetes(const std::string& ruta) {
  std::string salida;
  Ejecutar(
      "ffprobe -v error -show_data_hash MD5 -show_entries "
      "packet=stream_index,pts,dts,duration,flags,data_hash -of csv=p=0 " +
          Citar(ruta),
      &salida);
  return salida;
}

}  // namespace

// The bundled tool with the default templates cuts in this process: it is never started (a
// copy that cannot run still cuts), and the proof holds the same packets the tool writes, also
// across the hour, where only the two pieces are read. Edited templates run the tool.
TEST(CortaFidente, EnElProcesoLosMismosPaquetesQueLaHerramienta) {
  TEscenario e;
  e.Graba("2024 03/20240315_145900.m4a", 60, {50});
  e.Graba("2024 03/20240315_150000.m4a", 60, {3});
  THerramienta herramienta(TConducta::Real);
  TIni conHerramienta(herramienta.Ruta());
  const std::string copia = e.Carpeta("copia/mp4box");
  fs::create_directories(ExtraeCarpeta(copia));
  fs::copy_file(Herramienta(), copia);
  fs::permissions(copia, fs::perms::owner_read | fs::perms::owner_write);
  TIni enProceso(copia);
  struct Caso {
    const char* nombre;
    TDateTime inicio;
    int margen;
  } casos[] = {
      {"un archivo", EncodeDateTime(2024, 3, 15, 14, 59, 10), 5},
      {"cruzando la hora", EncodeDateTime(2024, 3, 15, 14, 59, 45), 10},
      {"desde el principio", EncodeDateTime(2024, 3, 15, 14, 59, 0), 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const size_t antes = herramienta.Llamadas().size();
    const TLlamada propio =
        Corta(enProceso.ini, e.Logger(), e.Salida() + "propio.m4a", c.margen, 20, c.inicio);
    ASSERT_TRUE(propio.correcto) << (propio.errores.empty() ? "" : propio.errores[0]);
    const TLlamada externo =
        Corta(conHerramienta.ini, e.Logger(), e.Salida() + "externo.m4a", c.margen, 20, c.inicio);
    ASSERT_TRUE(externo.correcto) << (externo.errores.empty() ? "" : externo.errores[0]);
    EXPECT_GT(herramienta.Llamadas().size(), antes);
    const std::string paquetes = Paquetes(propio.ruta);
    EXPECT_GT(std::count(paquetes.begin(), paquetes.end(), '\n'), 20 * 40);
    EXPECT_EQ(paquetes, Paquetes(externo.ruta));
    EXPECT_EQ(Beeps(propio.ruta), Beeps(externo.ruta));
  }
  EXPECT_TRUE(e.UnionesQueQuedan().empty());
  EXPECT_EQ(Contenido(e.Salida()), (std::vector<std::string>{"externo.m4a", "propio.m4a"}));

  // Any other template: the INI's tool is started, and this copy cannot be.
  enProceso.ini.WriteString("MP4BOX", "SPLITPARAMS",
                            "-splitx %TIEMPOS% \"%ARCHIVO_ORIGEN%\" -out \"%ARCHIVO_DESTINO%\"");
  const TLlamada r = Corta(enProceso.ini, e.Logger(), e.Salida() + "otro.m4a", 5, 20,
                           EncodeDateTime(2024, 3, 15, 14, 59, 10));
  EXPECT_FALSE(r.correcto);
  ASSERT_EQ(r.errores.size(), 1u);
  EXPECT_EQ(r.errores[0].rfind("- Ocurrió un error al generar los archivos.", 0), 0u);
}

// In the process, a crossing stretch whose start recording stops short is refused with what it
// holds, and no piece of the next hour takes the missing air's place.
TEST(CortaFidente, EnElProcesoUnaGrabacionTruncadaNoSeUne) {
  TEscenario e;
  const std::string entera = e.Carpeta("entera.m4a");
  CrearAudio(entera, 60, {8, 40});
  fs::create_directories(e.Logger() + "2024 03");
  CrearCopiaTruncada(entera, e.Grabacion("2024 03/20240317_145900.m4a"), 30);
  e.Graba("2024 03/20240317_150000.m4a", 60);
  TIni ini(Herramienta());
  const std::string x = e.Salida() + "x.m4a";
  const TLlamada r = Corta(ini.ini, e.Logger(), x, 5, 30, EncodeDateTime(2024, 3, 17, 14, 59, 30));
  EXPECT_FALSE(r.correcto);
  EXPECT_EQ(r.errores,
            std::vector<std::string>{"- Ocurrió un error al generar el archivo: " + x +
                                     " (la grabación de auralog solo tiene 5.0 de los 40 segundos "
                                     "pedidos)."});
  EXPECT_FALSE(fs::exists(x));
  EXPECT_EQ(Contenido(e.Salida()), std::vector<std::string>{});
}

// "Cancelar" while a long cut runs in this process ends it within half a second, in one recording
// or across two: the worker stops between packets, and neither the proof nor its private file is
// left.
TEST(CortaFidente, CancelarDuranteUnCorteEnElProceso) {
  TEscenario e;
  // Three hours, so that an uncancelled cut across to the next recording runs well past the
  // bound: one hour encoded, copied three times end to end.
  const std::string hora = e.Carpeta("hora.m4a"), lista = e.Carpeta("lista.txt");
  CrearAudio(hora, 3600);
  Escribir(lista, "file " + Citar(hora) + "\nfile " + Citar(hora) + "\nfile " + Citar(hora) + "\n");
  fs::create_directories(e.Grabacion("2024 03"));
  std::string salida;
  ASSERT_EQ(Ejecutar("ffmpeg -nostdin -v error -y -f concat -safe 0 -i " + Citar(lista) +
                         " -c copy " + Citar(e.Grabacion("2024 03/20240315_140000.m4a")) + " 2>&1",
                     &salida),
            0)
      << salida;
  e.Enlaza("2024 03/20240315_140000.m4a", "2024 03/20240315_170000.m4a");
  TIni ini(Herramienta());
  TSesionDeCortes sesion;
  struct Caso {
    const char* nombre;
    TDateTime inicio;
    double segundos;
  } casos[] = {
      {"una grabacion", EncodeDateTime(2024, 3, 15, 14, 0, 5), 3590},
      {"cruzando la hora", EncodeDateTime(2024, 3, 15, 14, 59, 0), 9000},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string x = e.Salida() + c.nombre + ".m4a";
    const auto corta = [&](std::vector<std::string>& errores) {
      std::string ruta = x;
      return CortaFidente(ini.ini, e.Logger(), ruta, 0, errores, c.segundos * kSegundo, c.inicio,
                          &sesion);
    };
    IniciarProgreso(1, "Generando", 1, true, "Fidentes");
    ASSERT_NE(VentanaDeProgreso(), nullptr);
    // The cut has started once the muxer has written into the proof's private file.
    const auto empezado = [&] {
      std::error_code ec;
      for (const auto& f : fs::directory_iterator(e.Salida(), ec))
        if (EsNombreDeFidenteTemporal(f.path().filename().string()) && f.file_size(ec) > 0)
          return true;
      return false;
    };
    QTimer vigia;
    std::chrono::steady_clock::time_point cancelado{};
    QObject::connect(&vigia, &QTimer::timeout, [&] {
      if (cancelado != std::chrono::steady_clock::time_point{} || !empezado()) return;
      cancelado = std::chrono::steady_clock::now();
      VentanaDeProgreso()->btnCancelar->click();
    });
    vigia.start(0);
    std::vector<std::string> errores;
    const bool correcto = corta(errores);
    const auto fin = std::chrono::steady_clock::now();
    vigia.stop();
    TerminarProgreso(0);
    ASSERT_NE(cancelado, std::chrono::steady_clock::time_point{})
        << "the cut ended before the test could cancel it: "
        << (errores.empty() ? "no error" : errores[0]);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(fin - cancelado).count();
    EXPECT_LT(ms, 500) << "Cancelar took " << ms << " ms to end the cut in this process";
    std::string clave = std::string("ms_de_cancelar_") + c.nombre;
    std::replace(clave.begin(), clave.end(), ' ', '_');
    RecordProperty(clave, static_cast<int>(ms));
    EXPECT_FALSE(correcto);
    EXPECT_EQ(errores,
              std::vector<std::string>{"- Se canceló la generación del archivo: " + x + "."});
    EXPECT_EQ(Contenido(e.Salida()), std::vector<std::string>{});
    EXPECT_TRUE(e.UnionesQueQuedan().empty());

    // Without a cancel the same cut is whole: it was cancelled, not failed.
    errores.clear();
    EXPECT_TRUE(corta(errores)) << (errores.empty() ? "" : errores[0]);
    EXPECT_EQ(Contenido(e.Salida()), std::vector<std::string>{ExtraeNombre(x)});
    fs::remove(x);
  }
}

// One session serves a batch's cuts from recordings it opened once; a recording replaced on disk
// in the meantime is read again, never cut from what it held before.
TEST(CortaFidente, LaSesionLeeDeNuevoUnaGrabacionQueCambia) {
  TEscenario e;
  e.Graba("2024 03/20240315_140000.m4a", 60, {20});
  TIni ini(Herramienta());
  TSesionDeCortes sesion;
  const TDateTime spot = EncodeDateTime(2024, 3, 15, 14, 0, 15);
  const TDateTime otro = EncodeDateTime(2024, 3, 15, 14, 0, 16);
  struct Caso {
    const char* nombre;
    std::optional<double> regrabar;  // seconds of the new recording, beep at 30
    TDateTime inicio;
    double beep;  // in the proof
  } casos[] = {
      {"primera", std::nullopt, spot, 10},
      {"misma grabacion", std::nullopt, otro, 9},
      {"grabacion nueva", 50.0, spot, 20},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    if (c.regrabar) {
      fs::remove(e.Grabacion("2024 03/20240315_140000.m4a"));
      e.Graba("2024 03/20240315_140000.m4a", *c.regrabar, {30});
    }
    std::vector<std::string> errores;
    std::string ruta = e.Salida() + c.nombre + ".m4a";
    ASSERT_TRUE(
        CortaFidente(ini.ini, e.Logger(), ruta, 5, errores, 20 * kSegundo, c.inicio, &sesion))
        << (errores.empty() ? "" : errores[0]);
    const auto beeps = Beeps(ruta);
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_NEAR(beeps[0], c.beep, 2 * kCuadro);
  }
}

// A proof is replaced only by a whole new one: a cut that fails, in this process or through
// another tool, leaves the proof an earlier batch wrote as it was, and no private file behind.
TEST(CortaFidente, UnCorteFallidoDejaElFidenteAnterior) {
  TEscenario e;
  e.Graba("2024 03/20240315_140000.m4a", 120, {30});
  const std::string x = e.Salida() + "x.m4a";
  TIni real(Herramienta());
  ASSERT_TRUE(Corta(real.ini, e.Logger(), x, 5, 30, EncodeDateTime(2024, 3, 15, 14, 0, 20)).correcto);
  const std::string antes = LeerArchivo(x);
  ASSERT_FALSE(antes.empty());

  // The recording was replaced by one whose data stops at second 30.
  const std::string entera = e.Carpeta("entera.m4a");
  fs::rename(e.Grabacion("2024 03/20240315_140000.m4a"), entera);
  CrearCopiaTruncada(entera, e.Grabacion("2024 03/20240315_140000.m4a"), 30);
  THerramienta falla(TConducta::Falla);
  TIni otra(falla.Ruta());
  for (TIniFile* ini : {&real.ini, &otra.ini}) {
    SCOPED_TRACE(ini == &real.ini ? "en el proceso" : "otra herramienta");
    const TLlamada r = Corta(*ini, e.Logger(), x, 5, 30, EncodeDateTime(2024, 3, 15, 14, 0, 20));
    EXPECT_FALSE(r.correcto);
    EXPECT_EQ(LeerArchivo(x), antes);
    EXPECT_EQ(Contenido(e.Salida()), std::vector<std::string>{"x.m4a"});
  }
}

// A write that fails says why: a full disk, a folder that cannot be written, a name too long.
TEST(CortaFidente, UnaEscrituraFallidaDiceSuCausa) {
  TEscenario e;
  e.Graba("2024 03/20240315_140000.m4a", 120);
  TIni real(Herramienta());
  TDiscoPequeno lleno(256 * 1024), soloLectura(256 * 1024);
  if (!lleno.Montado()) GTEST_SKIP() << lleno.Motivo();
  fs::create_directories(lleno.Ruta() + "sal");
  lleno.Llenar();
  soloLectura.SoloLectura();
  struct Caso {
    const char* nombre;
    std::string ruta;
    std::string motivo;
  } casos[] = {
      {"disco lleno", lleno.Ruta() + "sal/x.m4a", " (no hay espacio en el disco)."},
      {"solo lectura", soloLectura.Ruta() + "x.m4a", " (sin permiso para escribir en la carpeta)."},
      {"nombre largo", e.Salida() + std::string(260, 'n') + ".m4a",
       " (el nombre del archivo es demasiado largo)."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const TLlamada r =
        Corta(real.ini, e.Logger(), c.ruta, 5, 70, EncodeDateTime(2024, 3, 15, 14, 0, 20));
    EXPECT_FALSE(r.correcto);
    EXPECT_EQ(r.errores, std::vector<std::string>{"- Ocurrió un error al generar el archivo: " +
                                                  c.ruta + c.motivo});
    EXPECT_EQ(Contenido(ExtraeCarpeta(c.ruta)), std::vector<std::string>{});
  }
}

// A name that fits the file system is not refused because its private name is longer.
TEST(CortaFidente, UnNombreLargoQueCabeSeEscribe) {
  TEscenario e;
  e.Graba("2024 03/20240315_140000.m4a", 60);
  TIni real(Herramienta());
  const std::string x = e.Salida() + std::string(251, 'n') + ".m4a";  // 255 bytes
  const TLlamada r = Corta(real.ini, e.Logger(), x, 5, 10, EncodeDateTime(2024, 3, 15, 14, 0, 20));
  EXPECT_TRUE(r.correcto) << (r.errores.empty() ? "" : r.errores[0]);
  EXPECT_EQ(Contenido(e.Salida()), std::vector<std::string>{ExtraeNombre(x)});
}

// A killed run's private files are removed by the next batch in the folder; a live run's (its
// lock held), a moment-old one and the user's own hidden files stay.
TEST(FidenteTemporal, LimpiezaDeLoQueDejoUnaEjecucionMuerta) {
  TCarpetaTemporal t;
  const auto viejo = [&](const std::string& nombre) {
    EscribirArchivo(t / nombre, "a medias");
    fs::last_write_time(t / nombre, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  };
  viejo(".Radio_20240315_100140.m4a.fidente_a1B2c3.m4a");
  viejo(".notas.fidente_.txt");
  viejo(".Radio.m4a.abcdef.m4a");
  EscribirArchivo(t / ".Reciente.m4a.fidente_zzzzzz.m4a", "recien creado");
  TFidenteTemporal vivo;
  int error = 0;
  ASSERT_TRUE(vivo.Crear(t / "Vivo.m4a", error)) << error;
  fs::last_write_time(vivo.Ruta(), fs::file_time_type::clock::now() - std::chrono::minutes(5));

  EXPECT_EQ(LimpiarFidentesTemporales(t.Ruta()), 1);
  EXPECT_EQ(Contenido(t.Ruta()),
            (std::vector<std::string>{".Radio.m4a.abcdef.m4a", ".Reciente.m4a.fidente_zzzzzz.m4a",
                                      ExtraeNombre(vivo.Ruta()), ".notas.fidente_.txt"}));
  const std::string ruta = vivo.Ruta();
  vivo.Quitar();
  EXPECT_FALSE(fs::exists(ruta));
}
