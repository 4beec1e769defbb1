#pragma once
// The audio check of a proof: is the aired file (the reference) in the logger's recorded air
// around the time the report gives, how far from it, how alike, and how much of it aired.
// Plain functions, no window.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fid::audio {
class TDecodificador;
}

// User-visible states.
inline constexpr const char* kVerificado = "Verificado";
inline constexpr const char* kIncompleto = "Incompleto";  // found, but less of it than required
inline constexpr const char* kNoEncontrado = "No encontrado";
inline constexpr const char* kSilencio = "Silencio";
inline constexpr const char* kSinReferencia = "Sin referencia";
inline constexpr const char* kSinGrabacion = "Sin grabación";  // no recording holds the air

// Every state a check can give, in the order a certificate lists them.
inline const std::vector<std::string>& EstadosDeComprobacion() {
  static const std::vector<std::string> estados = {kVerificado,   kIncompleto,    kNoEncontrado,
                                                   kSilencio,     kSinReferencia, kSinGrabacion};
  return estados;
}

// One logger recording and where its first sample lies on the clock the report's start uses
// (seconds from any common origin, e.g. the start of the day).
struct TGrabacionDeAire {
  std::string ruta;
  double inicio = 0;
};

// "[COMPROBACION] MinimoAlAire": the percent of the spot the air must hold to verify it.
inline constexpr int kMinimoAlAirePorOmision = 90;

struct TPeticionComprobacion {
  std::vector<TGrabacionDeAire> grabaciones;  // consecutive recordings, in order
  std::string referencia;  // the aired file; empty for an announcement (silence test only)
  double inicio = 0;       // where the report says it started, on the recordings' clock
  double duracion = 0;     // the stretch's length; for the silence test when no reference
  double busqueda = 120;   // seconds searched either side of `inicio`
  int minimoAlAire = kMinimoAlAirePorOmision;  // 1-100
  // When it turns true the check ends soon, with an empty state.
  const std::atomic<bool>* detener = nullptr;
};

struct TResultadoComprobacion {
  std::string estado;    // one of the states above
  double desfase = 0;    // where the air holds it minus `inicio`, in seconds (Verificado)
  int coincidencia = 0;  // match score 0-100 (best found, also when not verified)
  std::string detalle;   // why, for the log and the user (reading errors, levels)
  // The stretch of the spot the air holds, in seconds from the spot's start (Verificado and
  // Incompleto): its first and last second heard, and the seconds heard in all (holes of more
  // than a second left out). `largo` is the spot's length as checked.
  bool conTramo = false;
  double alAireDesde = 0, alAireHasta = 0, escuchado = 0, largo = 0;
  // The speed the spot aired at (Verificado and Incompleto): its length over the length it
  // took on the air, so over 1 when an automation played it faster to fit a break (1.03: 3 %
  // faster), under 1 when slower. Measured from 0.95 to 1.05; 1 when not found.
  double velocidad = 1;
};

TResultadoComprobacion ComprobarFidente(const TPeticionComprobacion& peticion);

// One recording that starts at 0: `inicio` is in seconds from its start.
TResultadoComprobacion ComprobarFidente(const std::string& prueba, const std::string& referencia,
                                        double inicio, double busqueda = 120,
                                        int minimoAlAire = kMinimoAlAirePorOmision);

namespace fid::comprobacion {
// Decoders left open between the reads of a batch, for the next read of the same file from any
// thread (each decoder used by one read at a time): a recording read stretch by stretch is
// opened once. A few are kept, the least recently returned going first.
class TAireAbierto {
 public:
  TAireAbierto();
  ~TAireAbierto();
  TAireAbierto(const TAireAbierto&) = delete;
  TAireAbierto& operator=(const TAireAbierto&) = delete;
  // An idle decoder of `ruta`, or null.
  std::unique_ptr<fid::audio::TDecodificador> Tomar(const std::string& ruta);
  void Devolver(const std::string& ruta, std::unique_ptr<fid::audio::TDecodificador> decodificador);

 private:
  struct TDatos;
  std::unique_ptr<TDatos> datos_;
};

// Several checks that read the same recordings (each request's `grabaciones` the same files at
// the same distances from one another; its clock's origin may differ): the air from the first
// second any of them searches to the last decoded and analysed once, each judged on its own
// stretch of it as ComprobarFidente would. Results in the requests' order.
// With `abierto`, the recordings' decoders come from it and go back to it.
std::vector<TResultadoComprobacion> ComprobarJuntos(const std::vector<TPeticionComprobacion>& peticiones,
                                                    TAireAbierto* abierto = nullptr);
// The seconds a request's check takes the stretch to last: its reference's length, or the
// request's `duracion` without one. `conReferencia` (when given) tells whether the reference
// can be sought.
double DuracionDelTramo(const TPeticionComprobacion& peticion, bool* conReferencia = nullptr);

// A reference is decoded and analysed once per process, and its analysis kept in `carpeta` for
// the next (keyed by the file's path, size and time of change; the least recently used go past
// `bytes`); an empty folder or 0 bytes keeps none on disk. By default
// CarpetaDeCachePorOmision() and 512 MB. Setting it forgets what this process analysed.
void FijarCacheDeReferencias(const std::string& carpeta, int64_t bytes);
// $XDG_CACHE_HOME/fidentes/, else ~/.cache/fidentes/.
std::string CarpetaDeCachePorOmision();

// The median of `valores` (a logger's clock from the offsets of verified rows); 0 when empty.
double Mediana(std::vector<double> valores);

// The speed as the check's detail and the command line say it, " a 1.03x", when it is at least
// this far from 1; empty otherwise.
inline constexpr double kVelocidadVisible = 0.005;
std::string TextoDeVelocidad(double velocidad);
}  // namespace fid::comprobacion

// Score from which a match counts as found. Measured through a broadcast chain: the spot itself
// scores 94-97; another spot scores under 35, up to 63 when it shares the same drum track and
// tempo.
inline constexpr int kCoincidenciaMinima = 75;
