// Figures of the audio engine on logger-sized recordings:
//   open a one-hour 128 kbit/s AAC recording and play at minute 30 (target < 50 ms);
//   cue scan of that recording;
//   waveform sampling beside `ffmpeg -i FILE -f null -` on the same file (target ratio <= 1.2);
//   peak memory of a process playing a four-hour recording (target < 100 MB).
// The recordings are made once (ten minutes of stereo pink noise, copied end to end) and kept
// beside the executable for later runs.
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "BenchApoyo.h"
#include "TestSupport.h"
#include "audio/NvoDXPlayer.h"
#include "common/NvoUtils.h"

namespace {

using Reloj = std::chrono::steady_clock;

std::string Grabacion(const std::string& carpeta, int horas) {
  return GrabacionDeHoras(carpeta, horas, carpeta + "grabacion_" + std::to_string(horas) + "h.m4a");
}

bool EsperarHasta(const std::function<bool()>& c, int ms) {
  const auto fin = Reloj::now() + std::chrono::milliseconds(ms);
  while (!c()) {
    if (Reloj::now() > fin) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Child mode: play a four-hour recording with its cue scan and waveform sampling running,
// jumping through it, and print the peak resident memory.
int Memoria(const std::string& ruta, bool conOnda) {
  QWidget ventana;
  TNvoDXPlayer p(&ventana);
  p.SetAudioDeviceIndex(0);
  p.SetAutoGetWave(conOnda);
  bool cue = false, muestras = !conOnda;
  p.OnCueFound = [&](TNvoDXPlayer*) { cue = true; };
  p.OnSamplesFound = [&](TNvoDXPlayer*, TIntegerList*) { muestras = true; };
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

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--memoria")
    return Memoria(argv[2], std::string(argv[3]) == "onda");

  const std::string carpeta = CarpetaDelPrograma() + "datos_audio/";
  CrearCarpetas(carpeta);
  std::printf("Preparando grabaciones en %s ...\n", carpeta.c_str());
  std::fflush(stdout);
  const std::string hora = Grabacion(carpeta, 1);
  const std::string cuatro = Grabacion(carpeta, 4);
  Ejecutar("cat " + Citar(hora) + " " + Citar(cuatro) + " > /dev/null");  // page cache, both runs

  QWidget ventana;
  {
    // Open, jump to minute 30 and play, as the proof player does.
    TNvoDXPlayer p(&ventana);
    p.SetAudioDeviceIndex(0);
    p.SetAutoCue(true);
    const auto t0 = Reloj::now();
    p.SetFileName(hora);
    const double abrir = MsDesde(t0);
    p.SetPosition(1800);
    p.Play();
    const double play = MsDesde(t0);
    EsperarHasta([&] { return p.Position() > 1800.0; }, 5000);
    const double sonando = MsDesde(t0);
    std::printf("Duración leída: %.3f s (ffprobe %.3f s)\n", p.Duration(), DuracionFfprobe(hora));
    std::printf("Abrir 1 h AAC y tocar en el minuto 30: %.1f ms hasta Play (abrir %.1f ms), "
                "%.1f ms hasta que la posición avanza (objetivo < 50 ms)\n",
                play, abrir, sonando);
    p.Stop();
  }
  {
    const auto t0 = Reloj::now();
    double cue = 0;
    TNvoDXPlayer::BuscarCue(hora, 4000, cue);
    std::printf("Búsqueda del cue (1 h, final con sonido): %.1f ms, cue %.3f s\n", MsDesde(t0), cue);
  }
  {
    const auto t0 = Reloj::now();
    CorrerOSalir("ffmpeg -nostdin -v error -i " + Citar(hora) + " -f null -");
    const double ffmpeg = MsDesde(t0);
    const auto t1 = Reloj::now();
    TIntegerList lista;
    TNvoDXPlayer::GetWaveSamples(hora, lista);
    const double muestras = MsDesde(t1);
    std::printf("Muestreo de la onda (1 h): %.0f ms; ffmpeg -f null: %.0f ms; razón %.2f "
                "(objetivo <= 1.2); %d valores\n",
                muestras, ffmpeg, muestras / ffmpeg, lista.Count());
  }
  // Each in a fresh process, so the peak belongs to that playback alone.
  for (const char* modo : {"onda", "sin_onda"}) {
    std::string out;
    Ejecutar(Citar(RutaDelEjecutable()) + " --memoria " + Citar(cuatro) + " " + modo +
                 " 2>/dev/null",
             &out);
    std::printf("Memoria pico tocando una grabación de 4 h (%s): %.1f MB (objetivo < 100 MB)\n",
                std::string(modo) == "onda" ? "búsqueda del cue y muestreo de la onda"
                                            : "búsqueda del cue, como la ventana del reproductor",
                std::atol(out.c_str()) / 1024.0);
  }
  return 0;
}
