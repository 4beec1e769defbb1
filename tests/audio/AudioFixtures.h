#pragma once
// Fixtures for the audio tests: tones with a known start and end, a recording stand-in for the
// progress display and the level meters, and a wait that keeps the event loop running.
#include <QObject>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "audio/ErrorDeAudio.h"
#include "audio/NvoAudioEnlaces.h"

namespace fid::audio {
// Failed assertions show an engine error by its name.
inline void PrintTo(TError error, std::ostream* os) {
  *os << NombreDeError(error) << " (" << static_cast<int>(error) << ")";
}
}  // namespace fid::audio

// An AAC .m4a (44.1 kHz, 128 kbit/s) of `segundos`: a 440 Hz tone of amplitude `amplitud`
// (0..1 of full scale) from `desde` to `hasta`, silence elsewhere; sample-accurate edges.
void CrearTono(const std::string& ruta, double segundos, double desde, double hasta,
               double amplitud = 0.5, int canales = 1);
// A file made once per test process and shared by the tests that ask for the same name;
// removed when the process ends.
std::string Fixture(const std::string& nombre,
                    const std::function<void(const std::string&)>& crear);
// A copy of an .m4a whose index comes first (as a logger that writes it up front), cut short
// where the first audio packet at `segundos` or later begins, plus `bytesDeMas` bytes of it:
// the header still declares the whole length while the data stops early (and, with bytes to
// spare, ends in a partial packet).
void CrearCopiaTruncada(const std::string& origen, const std::string& destino, double segundos,
                        int bytesDeMas = 0);
// The end of the last audio packet in seconds, as ffprobe lists the packets (not the header).
double DuracionPorPaquetes(const std::string& ruta);
// Pumps events until the condition holds or `ms` pass; returns the condition.
bool EsperarHasta(const std::function<bool()>& condicion, int ms = 15000);
void Esperar(int ms);  // pumps events for a while
// Threads the test process has now (/proc/self/task).
int HilosDelProceso();

// Records every call the player makes to its display.
class TDisplayGrabado : public QObject, public INvoAudioProgress {
 public:
  std::vector<std::string> llamadas;  // "SetTitle:x", "SetPosition:1.5", ...
  double duracion = -1, posicion = -1, cue = -1, intro = -1;
  std::string titulo, interprete, autor, codigo;
  int fade = -1, izquierdo = -1, derecho = -1;
  bool mostrarNiveles = true;
  TIntegerList muestras;
  fid::audio::TReproductor* player = nullptr;
  int posiciones = 0;

  void SetDuration(double s) override;
  void SetPosition(double s) override;
  void SetTitle(const std::string& t) override;
  void SetPerformer(const std::string& t) override;
  void SetAuthor(const std::string& t) override;
  void SetCode(const std::string& t) override;
  void SetCue(double s) override;
  void SetIntro(double s) override;
  void SetFadeTimeMS(int ms) override;
  void SetLeftLevel(int n) override;
  void SetRightLevel(int n) override;
  TIntegerList& WaveSamples() override { return muestras; }
  void SetWaveSamples(const TIntegerList& m) override;
  void SetPlayer(fid::audio::TReproductor* p) override;
  bool ShowAudioLevel() const override { return mostrarNiveles; }
  int Cuenta(const std::string& prefijo) const;
};

class TMedidorGrabado : public QObject, public INvoLevel {
 public:
  std::vector<int> niveles;
  int minimo = 0;
  void SetLevel(int n) override { niveles.push_back(n); }
  int MinValue() const override { return minimo; }
};
