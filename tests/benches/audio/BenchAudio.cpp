// Figures of the audio engine on logger-sized recordings, each with its goal:
//   open a one-hour 128 kbit/s AAC recording and play from minute 30: time until Play returns
//   and until the player's position first moves past the seek point (goal < 20 ms);
//   cue scan of that recording;
//   waveform sampling beside `ffmpeg -i FILE -f null -` on the same file (goal ratio <= 0.6),
//   with the sampler on one thread and the processor time of both for comparison;
//   peak memory of a process playing a four-hour recording, with and without its waveform
//   (goal < 50 MB).
// The machine is shared: the timed parts run several times and print the median and the best.
// The recordings are made once (ten minutes of stereo pink noise, copied end to end) and kept
// beside the executable for later runs.
#include <sys/resource.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchApoyo.h"
#include "TestSupport.h"
#include "audio/FormaDeOnda.h"
#include "audio/PuntoDeCue.h"
#include "audio/Reproductor.h"
#include "common/NvoUtils.h"

namespace {

using fid::audio::TReproductor;
using Reloj = std::chrono::steady_clock;

constexpr int kVueltasApertura = 9;
constexpr int kVueltasOnda = 3;

std::string Grabacion(const std::string& carpeta, int horas) {
  return GrabacionDeHoras(carpeta, horas, carpeta + "grabacion_" + std::to_string(horas) + "h.m4a");
}

// Polls finely: the figure it ends is a few milliseconds long.
bool EsperarHasta(const std::function<bool()>& c, int ms) {
  const auto fin = Reloj::now() + std::chrono::milliseconds(ms);
  while (!c()) {
    if (Reloj::now() > fin) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

double SegundosDeCpu(int quien) {
  rusage u{};
  getrusage(quien, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double Mejor(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// Child mode: play a four-hour recording with its cue scan (and, when asked, its waveform
// sampling) running, jumping through it, and print the peak resident memory in kB. "base" opens
// nothing: what the process costs before any recording.
int Memoria(const std::string& ruta, const std::string& modo) {
  QWidget ventana;
  TReproductor p(&ventana);
  p.SetAudioDeviceIndex(0);
  if (modo == "base") {
    std::printf("%ld\n", KbDeStatus("VmHWM:"));
    return 0;
  }
  const bool conOnda = modo == "onda";
  p.SetAutoGetWave(conOnda);
  bool cue = false, muestras = !conOnda;
  p.OnCueFound = [&](TReproductor*) { cue = true; };
  p.OnSamplesFound = [&](TReproductor*, TIntegerList*) { muestras = true; };
  p.SetFileName(ruta);
  p.Play();
  for (double destino : {3600.0, 7200.0, 10800.0, p.Duration() - 5}) {
    EsperarHasta([] { return false; }, 1000);
    p.SetPosition(destino);
  }
  EsperarHasta([&] { return cue && muestras; }, 600000);
  std::printf("%ld\n", KbDeStatus("VmHWM:"));
  p.Stop();
  return 0;
}

double MemoriaMb(const std::string& ruta, const char* modo) {
  std::string out;
  Ejecutar(Citar(RutaDelEjecutable()) + " --memoria " + Citar(ruta) + " " + modo + " 2>/dev/null",
           &out);
  return std::atol(out.c_str()) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--memoria") return Memoria(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--onda") {
    // The sampler alone, for a profiler: --onda FILE THREADS.
    TIntegerList lista;
    const auto t0 = Reloj::now();
    const bool bien = fid::audio::LeerFormaDeOnda(argv[2], lista, nullptr, std::atoi(argv[3]));
    std::printf("%s: %.0f ms, %d valores\n", bien ? "bien" : "falló", MsDesde(t0), lista.Count());
    return bien ? 0 : 1;
  }

  const std::string carpeta = CarpetaDelPrograma() + "datos_audio/";
  CrearCarpetas(carpeta);
  std::printf("Preparando grabaciones en %s ...\n", carpeta.c_str());
  std::fflush(stdout);
  const std::string hora = Grabacion(carpeta, 1);
  const std::string cuatro = Grabacion(carpeta, 4);
  Ejecutar("cat " + Citar(hora) + " " + Citar(cuatro) + " > /dev/null");  // page cache, both runs

  QWidget ventana;
  {
    // Open, jump to minute 30 and play, as the proof player does; each time a new player.
    std::vector<double> hastaPlay, hastaAvance, abrir;
    double duracion = 0;
    for (int i = 0; i < kVueltasApertura; ++i) {
      TReproductor p(&ventana);
      p.SetAudioDeviceIndex(0);
      p.SetAutoCue(true);
      const auto t0 = Reloj::now();
      p.SetFileName(hora);
      abrir.push_back(MsDesde(t0));
      p.SetPosition(1800);
      p.Play();
      hastaPlay.push_back(MsDesde(t0));
      if (!EsperarHasta([&] { return p.Position() > 1800.0; }, 5000)) {
        std::fprintf(stderr, "La posición no avanzó en 5 s\n");
        return 1;
      }
      hastaAvance.push_back(MsDesde(t0));
      duracion = p.Duration();
      p.Stop();
    }
    std::printf("Duración leída: %.3f s (ffprobe %.3f s)\n", duracion, DuracionFfprobe(hora));
    std::printf(
        "Abrir 1 h AAC y tocar en el minuto 30 (mediana de %d, mejor): "
        "%.1f ms (%.1f) hasta Play, abrir %.1f ms (%.1f); "
        "%.1f ms (%.1f) hasta que la posición avanza (objetivo < 20 ms)\n",
        kVueltasApertura, Mediana(hastaPlay), Mejor(hastaPlay), Mediana(abrir), Mejor(abrir),
        Mediana(hastaAvance), Mejor(hastaAvance));
    std::fflush(stdout);
  }
  {
    const auto t0 = Reloj::now();
    double cue = 0;
    fid::audio::BuscarCue(hora, 4000, cue);
    std::printf("Búsqueda del cue (1 h, final con sonido): %.1f ms, cue %.3f s\n", MsDesde(t0), cue);
    std::fflush(stdout);
  }
  {
    // ffmpeg, the sampler and the sampler on one thread one after the other, so each round meets
    // the same load. The processor time beside each shows what a busy machine leaves of the
    // second core: the scheduler shares it between sessions, not threads.
    std::vector<double> razones, propios, ajenos, unHilo, cpuPropia, cpuAjena;
    int valores = 0;
    for (int i = 0; i < kVueltasOnda; ++i) {
      const double c0 = SegundosDeCpu(RUSAGE_CHILDREN);
      const auto t0 = Reloj::now();
      CorrerOSalir("ffmpeg -nostdin -v error -i " + Citar(hora) + " -f null -");
      ajenos.push_back(MsDesde(t0));
      cpuAjena.push_back(SegundosDeCpu(RUSAGE_CHILDREN) - c0);
      const double c1 = SegundosDeCpu(RUSAGE_SELF);
      const auto t1 = Reloj::now();
      TIntegerList lista;
      fid::audio::LeerFormaDeOnda(hora, lista);
      propios.push_back(MsDesde(t1));
      cpuPropia.push_back(SegundosDeCpu(RUSAGE_SELF) - c1);
      razones.push_back(propios.back() / ajenos.back());
      valores = lista.Count();
      const auto t2 = Reloj::now();
      fid::audio::LeerFormaDeOnda(hora, lista, nullptr, 1);
      unHilo.push_back(MsDesde(t2));
    }
    std::printf(
        "Muestreo de la onda (1 h, mediana de %d): %.0f ms (un hilo: %.0f ms); "
        "ffmpeg -f null: %.0f ms; razón %.2f (mejor %.2f; objetivo <= 0.6); %d valores; "
        "CPU %.2f s, ffmpeg %.2f s\n",
        kVueltasOnda, Mediana(propios), Mediana(unHilo), Mediana(ajenos), Mediana(razones),
        Mejor(razones), valores, Mediana(cpuPropia), Mediana(cpuAjena));
    std::fflush(stdout);
  }
  // Each in a fresh process, so the peak belongs to that playback alone.
  std::printf("Memoria pico del proceso sin grabación abierta: %.1f MB\n",
              MemoriaMb(cuatro, "base"));
  for (const char* modo : {"onda", "sin_onda"}) {
    std::printf("Memoria pico tocando una grabación de 4 h (%s): %.1f MB (objetivo < 50 MB)\n",
                std::string(modo) == "onda" ? "búsqueda del cue y muestreo de la onda"
                                            : "búsqueda del cue, como la ventana del reproductor",
                MemoriaMb(cuatro, modo));
    std::fflush(stdout);
  }
  return 0;
}
