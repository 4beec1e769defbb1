/*
 * Helpers for the audio tests. CrearTono and CrearCopiaTruncada build AAC files with ffmpeg,
 * Fixture caches each built file by name for the life of the process, and DuracionPorPaquetes
 * measures a file from its packet list. EsperarHasta and Esperar keep Qt events flowing while
 * waiting. TDisplayGrabado records each display call by method name so tests can count calls with
 * Cuenta, and its SetPlayer keeps the player's link in step.
 */
#include "AudioFixtures.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "TestSupport.h"
#include "audio/Reproductor.h"

void CrearTono(const std::string& ruta, double segundos, double desde, double hasta,
               double amplitud, int canales) {
  std::ostringstream tono;
  // gte and lt make the tone zero outside [desde, hasta) at each sample, which gives the sharp
  // edges.
  tono << amplitud << "*sin(2*PI*440*t)*gte(t," << desde << ")*lt(t," << hasta << ")";
  std::string expr = tono.str();
  // For two channels the same expression is repeated with "|", the aevalsrc channel separator.
  if (canales == 2) expr += "|" + expr;
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc='" << expr
      << "':s=44100:d=" << segundos << "\" -c:a aac -b:a 128k " << Citar(ruta) << " 2>&1";
  std::string out;
  if (Ejecutar(cmd.str(), &out) != 0) throw std::runtime_error("ffmpeg: " + out);
}

std::string Fixture(const std::string& nombre,
                    const std::function<void(const std::string&)>& crear) {
  // Function-local statics, created on first use and shared by every test in the process.
  static TCarpetaTemporal carpeta;  // lives as long as the test process, removed at its end
  static std::map<std::string, std::string> hechos;
  auto it = hechos.find(nombre);
  // A name seen before returns its path without calling crear again. If crear throws, the name is
  // never stored, so a later call tries again.
  if (it != hechos.end()) return it->second;
  const std::string ruta = carpeta / nombre;
  crear(ruta);
  hechos[nombre] = ruta;
  return ruta;
}

void CrearCopiaTruncada(const std::string& origen, const std::string& destino, double segundos,
                        int bytesDeMas) {
  std::string out;
  // A stream copy with +faststart moves the index to the front of the file, so the cut below
  // leaves a header that still declares the full length.
  if (Ejecutar("ffmpeg -nostdin -v error -y -i " + Citar(origen) +
                   " -c copy -movflags +faststart -f mp4 " + Citar(destino) + " 2>&1",
               &out) != 0)
    throw std::runtime_error("ffmpeg: " + out);
  std::string bytes;
  {
    std::ifstream f(destino, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  std::string lista;
  Ejecutar("ffprobe -v error -select_streams a -show_entries packet=pts_time,pos -of csv=p=0 " +
               Citar(destino) + " 2>/dev/null",
           &lista);
  size_t corte = bytes.size();
  std::istringstream l(lista);
  for (std::string linea; std::getline(l, linea);) {
    const size_t coma = linea.find(',');
    if (coma == std::string::npos) continue;
    // The first packet with pts at or past segundos sets the cut at its byte position. If no
    // packet gets that far, corte stays at the whole file.
    if (std::stod(linea.substr(0, coma)) >= segundos) {
      corte = std::stoul(linea.substr(coma + 1));
      break;
    }
  }
  // A negative bytesDeMas counts as 0, and the cut never passes the end of the file.
  corte = std::min(bytes.size(), corte + static_cast<size_t>(std::max(0, bytesDeMas)));
  std::ofstream(destino, std::ios::binary | std::ios::trunc) << bytes.substr(0, corte);
}

double DuracionPorPaquetes(const std::string& ruta) {
  std::string lista;
  Ejecutar(
      "ffprobe -v error -select_streams a -show_entries packet=pts_time,duration_time -of "
      "csv=p=0 " +
          Citar(ruta) + " 2>/dev/null",
      &lista);
  double fin = 0;
  std::istringstream l(lista);
  for (std::string linea; std::getline(l, linea);) {
    const size_t coma = linea.find(',');
    if (coma == std::string::npos) continue;
    try {
      // The end of a packet is its pts plus its duration. Lines whose fields do not parse are
      // skipped by the empty catch; no packets at all gives 0.
      fin = std::max(fin, std::stod(linea.substr(0, coma)) + std::stod(linea.substr(coma + 1)));
    } catch (const std::exception&) {
    }
  }
  return fin;
}

bool EsperarHasta(const std::function<bool()>& condicion, int ms) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is checked before the deadline, so ms = 0 still checks it once. Each turn
  // handles events for up to 5 ms, then sleeps 2 ms.
  while (!condicion()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void Esperar(int ms) {
  // A condition that is never true makes the wait last the full ms.
  EsperarHasta([] { return false; }, ms);
}

int HilosDelProceso() {
  int n = 0;
  // Each entry in /proc/self/task is one thread of this process.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Each setter stores its value and appends the bare method name to llamadas, which is what Cuenta
// matches.
void TDisplayGrabado::SetDuration(double s) {
  duracion = s;
  llamadas.push_back("SetDuration");
}
void TDisplayGrabado::SetPosition(double s) {
  posicion = s;
  ++posiciones;
  llamadas.push_back("SetPosition");
}
void TDisplayGrabado::SetTitle(const std::string& t) {
  titulo = t;
  llamadas.push_back("SetTitle");
}
void TDisplayGrabado::SetPerformer(const std::string& t) {
  interprete = t;
  llamadas.push_back("SetPerformer");
}
void TDisplayGrabado::SetAuthor(const std::string& t) {
  autor = t;
  llamadas.push_back("SetAuthor");
}
void TDisplayGrabado::SetCode(const std::string& t) {
  codigo = t;
  llamadas.push_back("SetCode");
}
void TDisplayGrabado::SetCue(double s) {
  cue = s;
  llamadas.push_back("SetCue");
}
void TDisplayGrabado::SetIntro(double s) {
  intro = s;
  llamadas.push_back("SetIntro");
}
void TDisplayGrabado::SetFadeTimeMS(int ms) {
  fade = ms;
  llamadas.push_back("SetFadeTimeMS");
}
void TDisplayGrabado::SetLeftLevel(int n) {
  izquierdo = n;
  llamadas.push_back("SetLeftLevel");
}
void TDisplayGrabado::SetRightLevel(int n) {
  derecho = n;
  llamadas.push_back("SetRightLevel");
}
void TDisplayGrabado::SetWaveSamples(const TIntegerList& m) {
  muestras.Assign(m);
  llamadas.push_back("SetWaveSamples");
}
void TDisplayGrabado::SetPlayer(fid::audio::TReproductor* p) {
  // An equal pointer returns at once, and player is updated before either player is told. So if a
  // player calls SetPlayer back during SetAudioProgress, the call ends at this check.
  if (p == player) return;
  fid::audio::TReproductor* viejo = player;
  player = p;
  if (viejo) viejo->SetAudioProgress(nullptr);
  if (p) p->SetAudioProgress(this);
}
int TDisplayGrabado::Cuenta(const std::string& prefijo) const {
  // Counts entries equal to the given name; a name that only starts with it does not count.
  int n = 0;
  for (const auto& l : llamadas)
    if (l == prefijo) ++n;
  return n;
}
