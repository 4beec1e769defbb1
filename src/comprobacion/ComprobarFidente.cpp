// One pass finds the reference and its offset: 16 log-spaced band energies every 5.8 ms, their
// slow level taken off, correlated over every lag of the searched air with FFmpeg's FFT, the peak
// interpolated. Measured through a broadcast chain: offsets within 3 ms, the spot scoring 94-97
// against 62 at most for another; a coarse fingerprint stage was not needed at this speed.
// The correlation runs in blocks of lags with transforms of at most 2^18 points: Debian 12's
// FFmpeg never finishes a real transform of 2^19 (2^18 takes 2 ms), and blocks keep the time
// proportional to the air searched. The spot's stretch that aired comes from the same features
// correlated second by second at the match. A spot that scores under its usual is looked for
// again at speeds from 0.95 to 1.05, as automations fit spots to a break (see BuscarVelocidad).
#include "comprobacion/ComprobarFidente.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include "audio/NvoDecodificador.h"
#include "common/ArchivoNuevo.h"

#include "Transformada.h"

namespace {

// The analysis runs at a quarter of the decoder's 44.1 kHz: the bands end at 4 kHz, below what
// a 48 kbit/s AAC keeps, and a quarter of the samples is a quarter of the work.
constexpr int kBase = 44100;
constexpr int kDiezmo = 4;
constexpr int kFrecuencia = kBase / kDiezmo;
constexpr int kVentana = 512;  // 46 ms
constexpr int kSalto = 64;     // 5.8 ms between frames; the peak is interpolated below that
constexpr double kSegundosPorCuadro = static_cast<double>(kSalto) / kFrecuencia;
constexpr int kBandas = 16;
constexpr double kBandaMin = 150, kBandaMax = 4000;
constexpr int kSuavizado = 25;  // frames either side of the local mean taken off each band
constexpr double kVarianzaMinima = 0.05;  // of the reference's, for the air under it
// An item named after an hour-long file would take its whole length and the air's into memory;
// its first ten minutes tell as well whether it aired, and where. The same bound holds for the
// silence test of a row without reference, whatever length its report claims.
constexpr double kReferenciaMaxima = 600;
constexpr int kTransformadaMaxima = 1 << 18;
// Airings that score within this of the best are taken as equally good: the one nearest the
// report's time wins. Two airings of one spot through one chain differ by 1-2 points.
constexpr double kEmpate = 0.03;
// The stretch heard: a second of features around each frame correlated with the air at the
// match; heard from this score. The spot's own quiet parts (under a tenth of its typical
// feature energy) tell nothing and take the state of what surrounds them.
constexpr int kMediaVentana = 86;  // frames, half a second
constexpr int kMediaVentanaCorta = 17;  // a tenth, for the edges
constexpr double kOidoMinimo = 0.45;
constexpr double kSilenciosoEnReferencia = 0.1;
constexpr double kHuecoMinimo = 1.0;  // seconds: shorter gaps count as heard
// A match under the score required is still a partial airing when a stretch of at least this
// many seconds (and a tenth of the spot) matches second by second this well.
constexpr double kParcialMinimo = 0.40, kParcialSegundos = 3, kParcialMedia = 0.75;

std::string Texto(double v, int decimales = 1) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(decimales);
  s << v;
  return s.str();
}

}  // namespace

std::string fid::comprobacion::TextoDeVelocidad(double velocidad) {
  return std::abs(velocidad - 1) < kVelocidadVisible ? "" : " a " + Texto(velocidad, 2) + "x";
}

namespace {

using fid::comprobacion::TextoDeVelocidad;

struct TTx : fid::comprobacion::TTransformada {
  TTx(int largo, bool inversa) : TTransformada(largo, inversa, kTransformadaMaxima) {}
};

struct TDetenida {};

// Mono samples at kFrecuencia from `desde` to `hasta` seconds of one file (clipped to it),
// handed to `destino` in blocks of a second at most. Throws with the cause when the file cannot
// be read.
using TDestino = std::function<void(const float* muestras, size_t n)>;

void LeerTramo(const std::string& ruta, double desde, double hasta,
               const std::atomic<bool>* detener, fid::comprobacion::TAireAbierto* abierto,
               const TDestino& destino) {
  std::unique_ptr<fid::audio::TDecodificador> dec;
  if (abierto != nullptr) dec = abierto->Tomar(ruta);
  if (dec == nullptr) {
    dec = std::make_unique<fid::audio::TDecodificador>();
    if (dec->Abrir(ruta, true, false) != fid::audio::TError::Ninguno)
      throw std::runtime_error("no se puede leer " + ruta + ": " + dec->Problema());
  }
  const int64_t primero = std::max<int64_t>(0, std::llround(desde * kBase));
  const int64_t ultimo = std::min<int64_t>(dec->Largo(), std::llround(hasta * kBase));
  if (ultimo > primero) {
    if (dec->Posicion() != primero && !dec->IrA(primero))
      throw std::runtime_error("no se puede ir a " + Texto(desde, 3) + " s en " + ruta);
    std::vector<int16_t> bloque(kBase);
    std::vector<float> salida;
    salida.reserve(kBase / kDiezmo + 1);
    int64_t quedan = ultimo - primero;
    int acumulados = 0;
    float suma = 0;
    while (quedan > 0) {
      if (detener != nullptr && detener->load()) throw TDetenida{};
      const int64_t n = dec->Leer(bloque.data(), std::min<int64_t>(quedan, kBase));
      if (n <= 0) break;
      salida.clear();
      for (int64_t i = 0; i < n; ++i) {
        suma += bloque[i];
        if (++acumulados == kDiezmo) {
          salida.push_back(suma / (kDiezmo * 32768.0f));
          suma = 0;
          acumulados = 0;
        }
      }
      destino(salida.data(), salida.size());
      quedan -= n;
    }
  }
  if (abierto != nullptr) abierto->Devolver(ruta, std::move(dec));
}

// A signal analysed as it arrives: each hop's mean square (kSalto samples) and whether a
// recording gave it, and, with bands, each frame's band energies (kVentana samples every
// kSalto). Nothing of the signal itself is kept.
class TAnalisis {
 public:
  explicit TAnalisis(bool conBandas) : conBandas_(conBandas) {
    if (!conBandas_) return;
    for (int b = 0; b <= kBandas; ++b) {
      const double f =
          kBandaMin * std::pow(kBandaMax / kBandaMin, static_cast<double>(b) / kBandas);
      bordes_[b] = std::max(1, static_cast<int>(std::lround(f * kVentana / kFrecuencia)));
    }
    for (int b = 1; b <= kBandas; ++b) bordes_[b] = std::max(bordes_[b], bordes_[b - 1] + 1);
    hann_.resize(kVentana);
    for (int i = 0; i < kVentana; ++i)
      hann_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / kVentana));
    tx_ = std::make_unique<TTx>(kVentana, false);
    entrada_.resize(kVentana);
    espectro_.resize(kVentana / 2 + 1);
    energia.resize(kBandas);
  }

  // Room for `segundos` of signal, so that a long stretch is not copied as it grows.
  void Reservar(double segundos) {
    const auto saltos = static_cast<size_t>(std::clamp(segundos, 0.0, 7200.0) * kFrecuencia / kSalto) + 1;
    potencia.reserve(saltos);
    cubiertos.reserve(saltos);
    for (auto& banda : energia) banda.reserve(saltos);
  }

  void Agregar(const float* x, size_t n, bool cubierto) {
    for (size_t i = 0; i < n; ++i) {
      suma_ += double(x[i]) * x[i];
      if (++enSalto_ == kSalto) {
        potencia.push_back(static_cast<float>(suma_ / kSalto));
        cubiertos.push_back(cubierto ? 1 : 0);
        suma_ = 0;
        enSalto_ = 0;
      }
    }
    if (!conBandas_) return;
    cola_.insert(cola_.end(), x, x + n);
    size_t p = 0;
    for (; p + kVentana <= cola_.size(); p += kSalto) Cuadro(cola_.data() + p);
    cola_.erase(cola_.begin(), cola_.begin() + static_cast<long>(p));
  }
  void Ceros(size_t n) {
    const std::vector<float> ceros(std::min<size_t>(n, kFrecuencia), 0.0f);
    while (n > 0) {
      const size_t k = std::min(n, ceros.size());
      Agregar(ceros.data(), k, false);
      n -= k;
    }
  }

  // Hops [desde, hasta) of an analysed stretch, as if only they had been analysed: the frames
  // wholly inside them.
  TAnalisis(const TAnalisis& todo, size_t desde, size_t hasta) : conBandas_(false) {
    potencia.assign(todo.potencia.begin() + desde, todo.potencia.begin() + hasta);
    cubiertos.assign(todo.cubiertos.begin() + desde, todo.cubiertos.begin() + hasta);
    constexpr size_t kSaltosPorVentana = kVentana / kSalto;
    for (const auto& banda : todo.energia) {
      const size_t fin = std::min(banda.size(), hasta >= kSaltosPorVentana ? hasta - kSaltosPorVentana + 1 : 0);
      energia.emplace_back(banda.begin() + std::min(desde, fin), banda.begin() + fin);
    }
  }
  // Level in dBFS (RMS) of hops [desde, hasta) that a recording gave; -200 when none did.
  double NivelDb(size_t desde, size_t hasta) const {
    hasta = std::min(hasta, potencia.size());
    double e = 0;
    size_t n = 0;
    for (size_t i = desde; i < hasta; ++i)
      if (cubiertos[i]) {
        e += potencia[i];
        ++n;
      }
    return n == 0 ? -200 : 10 * std::log10(e / n + 1e-20);
  }
  size_t Cubiertos(size_t desde, size_t hasta) const {
    hasta = std::min(hasta, cubiertos.size());
    return desde >= hasta ? 0
                          : static_cast<size_t>(std::count(cubiertos.begin() + desde,
                                                           cubiertos.begin() + hasta, 1));
  }

  std::vector<float> potencia;
  std::vector<uint8_t> cubiertos;
  std::vector<std::vector<float>> energia;  // [band][frame]

 private:
  void Cuadro(const float* x) {
    for (int i = 0; i < kVentana; ++i) entrada_[i] = x[i] * hann_[i];
    tx_->fn(tx_->ctx, espectro_.data(), entrada_.data(), sizeof(float));
    for (int b = 0; b < kBandas; ++b) {
      double e = 0;
      for (int k = bordes_[b]; k < bordes_[b + 1]; ++k)
        e += double(espectro_[k].re) * espectro_[k].re + double(espectro_[k].im) * espectro_[k].im;
      energia[b].push_back(static_cast<float>(e));
    }
  }

  bool conBandas_;
  double suma_ = 0;
  int enSalto_ = 0;
  int bordes_[kBandas + 1] = {};
  std::vector<float> hann_, cola_, entrada_;
  std::vector<AVComplexFloat> espectro_;
  std::unique_ptr<TTx> tx_;
};

// Band log energies with their slow level taken off, frame by frame, in place: what is left is
// the stretch's rhythm of onsets and decays, which compression, band limits and noise leave
// alone.
void ARasgos(std::vector<std::vector<float>>& energia) {
  const size_t cuadros = energia.empty() ? 0 : energia[0].size();
  if (cuadros == 0) return;
  double total = 0;
  for (const auto& banda : energia) total += std::accumulate(banda.begin(), banda.end(), 0.0);
  // A floor well under the stretch's mean keeps near-silent frames from dominating with the
  // noise's own flicker.
  const double piso = 1e-3 * total / (cuadros * kBandas) + 1e-12;
  std::vector<double> l(cuadros), acumulado(cuadros + 1);
  for (auto& banda : energia) {
    for (size_t t = 0; t < cuadros; ++t) l[t] = std::log(banda[t] + piso);
    acumulado[0] = 0;
    for (size_t t = 0; t < cuadros; ++t) acumulado[t + 1] = acumulado[t] + l[t];
    for (size_t t = 0; t < cuadros; ++t) {
      const size_t a = t >= kSuavizado ? t - kSuavizado : 0;
      const size_t z = std::min(cuadros, t + kSuavizado + 1);
      banda[t] = static_cast<float>(l[t] - (acumulado[z] - acumulado[a]) / (z - a));
    }
  }
}

// The reference's features with each band's mean taken off, and their energy.
double Centrar(std::vector<std::vector<float>>& ref) {
  double norma = 0;
  for (auto& banda : ref) {
    const double media = std::accumulate(banda.begin(), banda.end(), 0.0) / banda.size();
    for (float& v : banda) {
      v = static_cast<float>(v - media);
      norma += double(v) * v;
    }
  }
  return norma;
}

// The correlation coefficient of the (centred) reference with the air at every lag: the sum
// over bands of their cross-correlations, divided by both sides' deviations at that lag, so
// that the score does not depend on levels. Lags are done in blocks, each with transforms of
// the smallest power of two that holds twice the reference.
std::vector<float> Correlacion(const std::vector<std::vector<float>>& ref, double normaRef,
                               const std::vector<std::vector<float>>& aire) {
  const size_t m = ref[0].size(), n = aire[0].size();
  if (m < 2 || n < m) return {};
  size_t p = 1024;
  while (p < 2 * m) p <<= 1;
  const size_t lags = n - m + 1, porBloque = p - m + 1;
  TTx directa(static_cast<int>(p), false), inversa(static_cast<int>(p), true);
  std::vector<float> x(p);
  std::vector<std::vector<AVComplexFloat>> fr(kBandas, std::vector<AVComplexFloat>(p / 2 + 1));
  for (int b = 0; b < kBandas; ++b) {
    std::copy(ref[b].begin(), ref[b].end(), x.begin());
    std::fill(x.begin() + m, x.end(), 0.0f);
    directa.fn(directa.ctx, fr[b].data(), x.data(), sizeof(float));
  }
  // Each lag's air variance over the reference's length, from running sums.
  std::vector<double> varianza(lags, 0.0), acumulado(n + 1), acumulado2(n + 1);
  for (int b = 0; b < kBandas; ++b) {
    acumulado[0] = acumulado2[0] = 0;
    for (size_t t = 0; t < n; ++t) {
      acumulado[t + 1] = acumulado[t] + aire[b][t];
      acumulado2[t + 1] = acumulado2[t] + double(aire[b][t]) * aire[b][t];
    }
    for (size_t k = 0; k < lags; ++k) {
      const double s = acumulado[k + m] - acumulado[k];
      varianza[k] += acumulado2[k + m] - acumulado2[k] - s * s / m;
    }
  }
  std::vector<float> r(lags);
  std::vector<AVComplexFloat> fy(p / 2 + 1), producto(p / 2 + 1);
  std::vector<std::complex<double>> suma(p / 2 + 1);
  for (size_t k0 = 0; k0 < lags; k0 += porBloque) {
    std::fill(suma.begin(), suma.end(), std::complex<double>());
    const size_t hasta = std::min(n, k0 + p);
    for (int b = 0; b < kBandas; ++b) {
      std::copy(aire[b].begin() + k0, aire[b].begin() + hasta, x.begin());
      std::fill(x.begin() + (hasta - k0), x.end(), 0.0f);
      directa.fn(directa.ctx, fy.data(), x.data(), sizeof(float));
      for (size_t k = 0; k < fy.size(); ++k)
        suma[k] += std::conj(std::complex<double>(fr[b][k].re, fr[b][k].im)) *
                   std::complex<double>(fy[k].re, fy[k].im);
    }
    for (size_t k = 0; k < suma.size(); ++k)
      producto[k] = AVComplexFloat{static_cast<float>(suma[k].real()),
                                   static_cast<float>(suma[k].imag())};
    inversa.fn(inversa.ctx, x.data(), producto.data(), sizeof(AVComplexFloat));
    for (size_t j = 0; j < porBloque && k0 + j < lags; ++j) {
      const size_t k = k0 + j;
      // Air far flatter than the reference (dead air, the logger's noise) cannot hold it; the
      // floor keeps its tiny variance from inflating a chance correlation.
      const double d = std::sqrt(normaRef * std::max(varianza[k], kVarianzaMinima * normaRef));
      r[k] = d > 0 ? static_cast<float>(x[j] / static_cast<double>(p) / d) : 0.0f;
    }
  }
  return r;
}

// The lag to take: among airings that score about as well as the best (peaks that do not
// overlap, at least most of the reference apart), the one nearest the report's time.
size_t ElegirPico(const std::vector<float>& r, size_t m, size_t cercano) {
  const size_t mejor =
      static_cast<size_t>(std::max_element(r.begin(), r.end()) - r.begin());
  const double umbral = r[mejor] - kEmpate;
  const size_t radio = std::max<size_t>(1, m * 9 / 10);
  std::vector<size_t> picos;
  for (size_t k = 0; k < r.size(); ++k) {
    if (r[k] < umbral) continue;
    if ((k > 0 && r[k - 1] > r[k]) || (k + 1 < r.size() && r[k + 1] > r[k])) continue;
    picos.push_back(k);
  }
  std::sort(picos.begin(), picos.end(), [&](size_t a, size_t b) { return r[a] > r[b]; });
  std::vector<size_t> emisiones;
  for (size_t k : picos) {
    bool aparte = true;
    for (size_t a : emisiones)
      if ((k > a ? k - a : a - k) < radio) aparte = false;
    if (aparte) emisiones.push_back(k);
  }
  size_t elegido = mejor;
  auto distancia = [&](size_t k) { return k > cercano ? k - cercano : cercano - k; };
  for (size_t k : emisiones)
    if (distancia(k) < distancia(elegido)) elegido = k;
  return elegido;
}

// Spots an automation played faster or slower to fit a break. A spot off its speed by 1 %
// drifts a fifth of a second over 20 s, and the whole-spot correlation above falls apart; short
// stretches of it keep their shape. So the spot's stretches are correlated with the air one by
// one, and every speed in the range adds them up where that speed puts them (the air's
// transforms shared by all the stretches); the best start and speed are then refined on the
// spot's features time-scaled to each speed.
constexpr double kVelocidadMinima = 0.95, kVelocidadMaxima = 1.05;
// Only a match under this looks for another speed: the spot at its own speed scores 94-97.
constexpr double kSinVelocidad = 0.90;
// Another speed must score this much better than the spot's own to count.
constexpr double kMejoraPorVelocidad = 0.03;
constexpr int kDiezmoVelocidad = 2;  // the search's frames, 11.6 ms
constexpr size_t kTramoVelocidad = 128;  // frames of the search, 1.5 s
constexpr size_t kTramosVelocidad = 16;
constexpr double kPasoFinoVelocidad = 0.0005;
// The search's score from which its best is refined: another spot scores 0.10-0.29 there; the
// spot, even three quarters of it aired at 1.03, 0.67-0.93.
constexpr double kBusquedaMinima = 0.30;

using TRasgos = std::vector<std::vector<float>>;

// The features as the air holds them when the spot aired `velocidad` times as fast: air frame j
// (centred half a window after its start) hears the spot's frame j * v, interpolated. The
// envelopes are scaled, not the audio: they change little from frame to frame, and every speed
// tried would otherwise need the spot decoded and analysed again. For a spot resampled rather
// than time-stretched its pitch moves as well, by a fifth of a band at 5 %: it scores 89-93
// instead of 96.
TRasgos Escalar(const TRasgos& ref, double velocidad) {
  const size_t m = ref[0].size();
  const double desplazamiento = kVentana / 2.0 / kSalto * (velocidad - 1);
  TRasgos r(kBandas);
  for (size_t j = 0;; ++j) {
    const double t = std::max(0.0, j * velocidad + desplazamiento);
    if (t > m - 1) break;
    const auto i = static_cast<size_t>(t);
    const double f = t - i;
    for (int b = 0; b < kBandas; ++b)
      r[b].push_back(static_cast<float>(i + 1 < m ? ref[b][i] * (1 - f) + ref[b][i + 1] * f
                                                  : ref[b][i]));
  }
  return r;
}

// The correlation coefficient at one lag, as Correlacion gives it.
double PuntajeEn(const TRasgos& ref, double normaRef, const TRasgos& aire, size_t k) {
  const size_t m = ref[0].size();
  double cruzado = 0, varianza = 0;
  for (int b = 0; b < kBandas; ++b) {
    const float* x = ref[b].data();
    const float* y = aire[b].data() + k;
    double p = 0, s = 0, s2 = 0;
    for (size_t t = 0; t < m; ++t) {
      p += x[t] * y[t];
      s += y[t];
      s2 += y[t] * y[t];
    }
    cruzado += p;
    varianza += s2 - s * s / m;
  }
  const double d = std::sqrt(normaRef * std::max(varianza, kVarianzaMinima * normaRef));
  return d > 0 ? cruzado / d : 0;
}

TRasgos Diezmar(const TRasgos& x) {
  TRasgos r(kBandas);
  for (int b = 0; b < kBandas; ++b) {
    r[b].resize(x[b].size() / kDiezmoVelocidad);
    for (size_t t = 0; t < r[b].size(); ++t) {
      float s = 0;
      for (int i = 0; i < kDiezmoVelocidad; ++i) s += x[b][t * kDiezmoVelocidad + i];
      r[b][t] = s / kDiezmoVelocidad;
    }
  }
  return r;
}

struct TConVelocidad {
  bool valida = false;
  double cuadro = 0;  // the spot's start in the air, in frames (interpolated)
  size_t k = 0;       // the same, whole
  double velocidad = 1, puntaje = 0;
  TRasgos rasgos;  // the spot's features at that speed, centred
};

TConVelocidad BuscarVelocidad(const TRasgos& ref, const TRasgos& aire, size_t cercano,
                              const std::atomic<bool>* detener) {
  TConVelocidad res;
  const TRasgos refD = Diezmar(ref), aireD = Diezmar(aire);
  const size_t md = refD[0].size(), nd = aireD[0].size(), lt = kTramoVelocidad;
  if (md < 2 * lt || nd < md + lt) return res;
  // The stretches, spread over the spot, each centred band by band.
  const size_t s = std::min(kTramosVelocidad, md / lt);
  std::vector<size_t> inicios(s);
  std::vector<double> energias(s, 0.0);
  double energia = 0;
  size_t p = 512;
  while (p < 2 * lt) p <<= 1;
  TTx directa(static_cast<int>(p), false), inversa(static_cast<int>(p), true);
  std::vector<float> x(p);
  std::vector<std::vector<AVComplexFloat>> fr(s * kBandas, std::vector<AVComplexFloat>(p / 2 + 1));
  for (size_t i = 0; i < s; ++i) {
    inicios[i] = s > 1 ? (md - lt) * i / (s - 1) : 0;
    for (int b = 0; b < kBandas; ++b) {
      const auto a = refD[b].begin() + static_cast<long>(inicios[i]);
      const double media = std::accumulate(a, a + static_cast<long>(lt), 0.0) / lt;
      std::fill(x.begin(), x.end(), 0.0f);
      for (size_t t = 0; t < lt; ++t) {
        x[t] = static_cast<float>(a[t] - media);
        energias[i] += double(x[t]) * x[t];
      }
      directa.fn(directa.ctx, fr[i * kBandas + b].data(), x.data(), sizeof(float));
    }
    energia += energias[i];
  }
  // Every stretch's cross products with the air at every lag, and the air's variance over a
  // stretch's length there.
  const size_t lags = nd - lt + 1, porBloque = p - lt + 1;
  std::vector<std::vector<float>> cruzado(s, std::vector<float>(lags));
  std::vector<float> varianza(lags, 0.0f);
  {
    std::vector<double> acumulado(nd + 1), acumulado2(nd + 1);
    for (int b = 0; b < kBandas; ++b) {
      for (size_t t = 0; t < nd; ++t) {
        acumulado[t + 1] = acumulado[t] + aireD[b][t];
        acumulado2[t + 1] = acumulado2[t] + double(aireD[b][t]) * aireD[b][t];
      }
      for (size_t k = 0; k < lags; ++k) {
        const double v = acumulado[k + lt] - acumulado[k];
        varianza[k] += static_cast<float>(acumulado2[k + lt] - acumulado2[k] - v * v / lt);
      }
    }
  }
  std::vector<std::vector<AVComplexFloat>> fy(kBandas, std::vector<AVComplexFloat>(p / 2 + 1));
  std::vector<AVComplexFloat> producto(p / 2 + 1);
  for (size_t k0 = 0; k0 < lags; k0 += porBloque) {
    if (detener != nullptr && detener->load()) throw TDetenida{};
    const size_t hasta = std::min(nd, k0 + p);
    for (int b = 0; b < kBandas; ++b) {
      std::copy(aireD[b].begin() + k0, aireD[b].begin() + hasta, x.begin());
      std::fill(x.begin() + (hasta - k0), x.end(), 0.0f);
      directa.fn(directa.ctx, fy[b].data(), x.data(), sizeof(float));
    }
    for (size_t i = 0; i < s; ++i) {
      for (size_t f = 0; f < producto.size(); ++f) {
        float re = 0, im = 0;
        for (int b = 0; b < kBandas; ++b) {
          const AVComplexFloat r = fr[i * kBandas + b][f], y = fy[b][f];
          re += r.re * y.re + r.im * y.im;
          im += r.re * y.im - r.im * y.re;
        }
        producto[f] = {re, im};
      }
      inversa.fn(inversa.ctx, x.data(), producto.data(), sizeof(AVComplexFloat));
      for (size_t j = 0; j < porBloque && k0 + j < lags; ++j)
        cruzado[i][k0 + j] = x[j] / static_cast<float>(p);
    }
  }
  // A stretch's peak a frame off still counts: the speeds are tried in steps that put the
  // farthest stretch up to a frame and a half from where it aired.
  for (auto& c : cruzado) {
    float antes = c[0];
    for (size_t k = 0; k < lags; ++k) {
      const float este = c[k];
      c[k] = std::max({antes, este, k + 1 < lags ? c[k + 1] : este});
      antes = este;
    }
  }
  const double paso = std::clamp(3.0 / md, kPasoFinoVelocidad, 0.01);
  std::vector<float> mejor(nd, -1.0f), velocidadDe(nd, 1.0f);
  std::vector<double> suma(nd), varianzaSuma(nd);
  std::vector<long> desplazamientos(s);
  for (double v = kVelocidadMinima; v <= kVelocidadMaxima + 1e-9; v += paso) {
    long minimo = 0, maximo = 0;
    for (size_t i = 0; i < s; ++i) {
      // Where the stretch lies on the air, its middle kept in place.
      desplazamientos[i] = std::lround((inicios[i] + lt / 2.0) / v - lt / 2.0);
      minimo = std::min(minimo, desplazamientos[i]);
      maximo = std::max(maximo, desplazamientos[i]);
    }
    if (detener != nullptr && detener->load()) throw TDetenida{};
    if (maximo - minimo >= static_cast<long>(lags)) continue;
    const size_t desde = static_cast<size_t>(-minimo), hasta = lags - static_cast<size_t>(maximo);
    std::fill(suma.begin() + desde, suma.begin() + hasta, 0.0);
    std::fill(varianzaSuma.begin() + desde, varianzaSuma.begin() + hasta, 0.0);
    for (size_t i = 0; i < s; ++i) {
      const float* c = cruzado[i].data() + desplazamientos[i];
      const float* w = varianza.data() + desplazamientos[i];
      const double piso = kVarianzaMinima * energias[i];
      for (size_t k = desde; k < hasta; ++k) {
        suma[k] += c[k];
        varianzaSuma[k] += std::max<double>(w[k], piso);
      }
    }
    for (size_t k = desde; k < hasta; ++k) {
      const double d = std::sqrt(energia * varianzaSuma[k]);
      const float r = d > 0 ? static_cast<float>(suma[k] / d) : 0.0f;
      if (r > mejor[k]) {
        mejor[k] = r;
        velocidadDe[k] = static_cast<float>(v);
      }
    }
  }
  const size_t kd = ElegirPico(mejor, md, std::min(cercano / kDiezmoVelocidad, nd - 1));
  if (mejor[kd] < kBusquedaMinima) return res;
  // Refined on the whole features: each speed near the one found, at the start that keeps the
  // spot's middle where the search put it.
  const size_t m = ref[0].size(), n = aire[0].size();
  const double v0 = velocidadDe[kd], k0 = static_cast<double>(kd) * kDiezmoVelocidad;
  const double medio = m / 2.0;
  struct TPrueba {
    double puntaje = -1;
    size_t k = 0;
  };
  auto probar = [&](const TRasgos& escalado, double norma, double centro, long radio) {
    TPrueba mejorLag;
    const size_t mv = escalado[0].size();
    if (mv > n) return mejorLag;
    for (long d = -radio; d <= radio; ++d) {
      const long k = std::lround(centro) + d;
      if (k < 0 || static_cast<size_t>(k) + mv > n) continue;
      const double r = PuntajeEn(escalado, norma, aire, static_cast<size_t>(k));
      if (r > mejorLag.puntaje) mejorLag = {r, static_cast<size_t>(k)};
    }
    return mejorLag;
  };
  const int pasos = static_cast<int>(std::ceil(paso / kPasoFinoVelocidad));
  std::vector<double> puntajes;
  std::vector<double> velocidades;
  for (int i = -pasos; i <= pasos; ++i) {
    const double v = v0 + i * kPasoFinoVelocidad;
    TRasgos escalado = Escalar(ref, v);
    const double norma = Centrar(escalado);
    puntajes.push_back(probar(escalado, norma, k0 + medio / v0 - medio / v, 6).puntaje);
    velocidades.push_back(v);
  }
  const size_t i = static_cast<size_t>(std::max_element(puntajes.begin(), puntajes.end()) -
                                       puntajes.begin());
  double v = velocidades[i];
  if (i > 0 && i + 1 < puntajes.size()) {
    const double a = puntajes[i - 1], b = puntajes[i], c = puntajes[i + 1];
    const double den = a - 2 * b + c;
    if (den < 0) v += std::clamp(0.5 * (a - c) / den, -0.5, 0.5) * kPasoFinoVelocidad;
  }
  res.rasgos = Escalar(ref, v);
  const double norma = Centrar(res.rasgos);
  const TPrueba final = probar(res.rasgos, norma, k0 + medio / v0 - medio / v, 8);
  if (final.puntaje < 0) return res;
  res.valida = true;
  res.velocidad = v;
  res.k = final.k;
  res.puntaje = final.puntaje;
  res.cuadro = static_cast<double>(final.k);
  const size_t mv = res.rasgos[0].size();
  if (final.k > 0 && final.k + 1 + mv <= n) {
    const double a = PuntajeEn(res.rasgos, norma, aire, final.k - 1), b = final.puntaje,
                 c = PuntajeEn(res.rasgos, norma, aire, final.k + 1);
    const double den = a - 2 * b + c;
    if (den < 0) res.cuadro += std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
  }
  return res;
}

// Which stretch of the reference the air holds at lag `k`, in seconds of the reference.
struct TOido {
  bool alguno = false;
  double desde = 0, hasta = 0;  // first and last second heard
  double huecos = 0;            // seconds within them in holes longer than kHuecoMinimo
  double media = 0;             // mean score of the frames heard
  std::vector<std::pair<double, double>> listaHuecos;
};

TOido Oido(const std::vector<std::vector<float>>& ref, const std::vector<std::vector<float>>& aire,
           size_t k, double largo) {
  const size_t m = ref[0].size();
  std::vector<double> ap(m + 1), ax(m + 1), ay(m + 1);
  for (size_t t = 0; t < m; ++t) {
    double p = 0, ex = 0, ey = 0;
    for (int b = 0; b < kBandas; ++b) {
      const double x = ref[b][t], y = aire[b][k + t];
      p += x * y;
      ex += x * x;
      ey += y * y;
    }
    ap[t + 1] = ap[t] + p;
    ax[t + 1] = ax[t] + ex;
    ay[t + 1] = ay[t] + ey;
  }
  auto ventana = [&](size_t t, size_t media, size_t& a, size_t& z) {
    a = t >= media ? t - media : 0;
    z = std::min(m, t + media + 1);
  };
  enum : uint8_t { kNo, kSi, kIndeterminado };
  std::vector<uint8_t> estado(m);
  std::vector<double> puntaje(m), energiaRef(m);
  for (size_t t = 0; t < m; ++t) {
    size_t a, z;
    ventana(t, kMediaVentana, a, z);
    const double ex = ax[z] - ax[a], ey = ay[z] - ay[a];
    energiaRef[t] = ex / (z - a);
    const double d = std::sqrt(ex * std::max(ey, kVarianzaMinima * ex));
    puntaje[t] = d > 0 ? (ap[z] - ap[a]) / d : 0;
  }
  std::vector<double> orden = energiaRef;
  std::nth_element(orden.begin(), orden.begin() + m / 2, orden.end());
  const double tipica = orden[m / 2];
  for (size_t t = 0; t < m; ++t)
    estado[t] = energiaRef[t] < kSilenciosoEnReferencia * tipica ? kIndeterminado
                : puntaje[t] >= kOidoMinimo                       ? kSi
                                                                   : kNo;
  TOido o;
  size_t primero = m, ultimo = 0;
  for (size_t t = 0; t < m; ++t)
    if (estado[t] == kSi) {
      primero = std::min(primero, t);
      ultimo = t;
    }
  if (primero == m) return o;
  o.alguno = true;
  // A frame's features are centred half a window after its first sample.
  auto segundos = [&](double cuadro) {
    return std::clamp((cuadro * kSalto + kVentana / 2.0) / kFrecuencia, 0.0, largo);
  };
  // The edges to a tenth of a second: second-long windows blur them, and a spot cut into dead
  // air keeps scoring past its end. The air's share of the spot's shape over a fifth of a
  // second (its regression on the reference) falls from its value inside the stretch to
  // nothing across an edge; the edge is where it crosses half of it.
  const double parte = ax[ultimo + 1] - ax[primero];
  const double alfa = parte > 0 ? (ap[ultimo + 1] - ap[primero]) / parte : 0;
  auto alto = [&](size_t t) {
    size_t a, z;
    ventana(t, kMediaVentanaCorta, a, z);
    const double ex = ax[z] - ax[a];
    return ex > 0 && (ap[z] - ap[a]) / ex >= alfa / 2;
  };
  const size_t radio = 2 * kMediaVentana;
  double desde = 0, hasta = largo;
  // The spot's quiet ends cannot be told apart: they go with the heard frames next to them.
  size_t p = primero;
  while (p > 0 && estado[p - 1] == kIndeterminado) --p;
  if (p > 0) {
    size_t t = std::min(primero + radio, ultimo);
    const size_t tope = primero > radio ? primero - radio : 0;
    if (alto(t)) {
      while (t > tope && alto(t - 1)) --t;
      primero = t;
    }
    desde = segundos(primero - 0.5);
  }
  size_t u = ultimo;
  while (u + 1 < m && estado[u + 1] == kIndeterminado) ++u;
  if (u + 1 < m) {
    size_t t = std::max(ultimo > radio ? ultimo - radio : 0, primero);
    const size_t tope = std::min(m - 1, ultimo + radio);
    if (alto(t)) {
      while (t < tope && alto(t + 1)) ++t;
      ultimo = t;
    }
    hasta = segundos(ultimo + 0.5);
  }
  o.desde = desde;
  o.hasta = std::max(desde, hasta);
  const auto minimo = static_cast<size_t>(kHuecoMinimo / kSegundosPorCuadro);
  double suma = 0;
  size_t oidos = 0;
  for (size_t t = primero; t <= ultimo;) {
    if (estado[t] != kNo) {
      if (estado[t] == kSi) {
        suma += puntaje[t];
        ++oidos;
      }
      ++t;
      continue;
    }
    size_t z = t;
    while (z <= ultimo && estado[z] != kSi) ++z;
    // A hole ends where the spot is heard again; its quiet frames inside it are part of it.
    if (z - t > minimo) {
      o.listaHuecos.push_back({segundos(t - 0.5), segundos(z - 0.5)});
      o.huecos += o.listaHuecos.back().second - o.listaHuecos.back().first;
    }
    t = z;
  }
  o.media = oidos > 0 ? suma / oidos : 0;
  return o;
}

// Dead air: the stretch under -50 dBFS, or 30 dB under the searched air's typical level (the
// logger's own noise floor stays above an absolute line).
constexpr double kSilencioAbsoluto = -50, kSilencioRelativo = 30;
constexpr size_t kSaltosPorBloque = kFrecuencia / 2 / kSalto;  // half a second

bool EsSilencio(const TAnalisis& aire, size_t desde, size_t hasta, std::string* detalle) {
  if (aire.Cubiertos(desde, hasta) == 0) {  // no length known, or no air under it
    *detalle = "sin tramo que medir";
    return false;
  }
  const double nivel = aire.NivelDb(desde, hasta);
  std::vector<double> bloques;
  for (size_t i = 0; i + kSaltosPorBloque <= aire.potencia.size(); i += kSaltosPorBloque)
    if (aire.Cubiertos(i, i + kSaltosPorBloque) > 0)
      bloques.push_back(aire.NivelDb(i, i + kSaltosPorBloque));
  double tipico = nivel;
  if (!bloques.empty()) {
    std::nth_element(bloques.begin(), bloques.begin() + bloques.size() / 2, bloques.end());
    tipico = bloques[bloques.size() / 2];
  }
  *detalle = "nivel " + Texto(nivel) + " dBFS (aire " + Texto(tipico) + " dBFS)";
  return nivel < kSilencioAbsoluto || nivel < tipico - kSilencioRelativo;
}

// The air from `desde` to `hasta` seconds across the recordings that hold it, in order, into
// `analisis`: what lies between two recordings goes in as uncovered silence; what lies before
// the first sample any recording gives, or after the last, is left out. Returns the seconds
// where the analysed air starts, or NaN when no recording gave any; `errores` gets the
// recordings that could not be read.
double LeerAire(const TPeticionComprobacion& pet, double desde, double hasta, TAnalisis& analisis,
                std::string& errores, fid::comprobacion::TAireAbierto* abierto = nullptr) {
  size_t escrito = 0;       // samples analysed, from `primero`
  size_t primero = 0;       // sample (from `desde`) where the analysed air starts
  bool empezado = false;
  for (const auto& g : pet.grabaciones) {
    if (g.inicio >= hasta) continue;
    const double comienzo = std::max(g.inicio, desde);
    const auto pos = static_cast<size_t>(std::llround((comienzo - desde) * kFrecuencia));
    size_t saltar = 0;  // what an earlier recording already gave
    try {
      LeerTramo(g.ruta, std::max(0.0, desde - g.inicio), hasta - g.inicio, pet.detener, abierto,
                [&](const float* x, size_t n) {
                  if (!empezado) {
                    if (n == 0) return;
                    empezado = true;
                    primero = pos;
                  }
                  const size_t aqui = pos + saltar;  // this block's first sample
                  if (aqui < primero + escrito) {
                    const size_t repetidas = std::min(n, primero + escrito - aqui);
                    x += repetidas;
                    n -= repetidas;
                    saltar += repetidas;
                  }
                  if (n == 0) return;
                  if (pos + saltar > primero + escrito) {
                    analisis.Ceros(pos + saltar - primero - escrito);
                    escrito = pos + saltar - primero;
                  }
                  analisis.Agregar(x, n, true);
                  escrito += n;
                  saltar += n;
                });
    } catch (const std::exception& e) {
      errores += std::string(errores.empty() ? "" : "; ") + e.what();
    }
  }
  return empezado ? desde + static_cast<double>(primero) / kFrecuencia : std::nan("");
}

// A reference as the check searches for it.
struct TReferencia {
  std::string problema;  // why it cannot be sought; empty when it can
  double duracion = 0;   // seconds analysed
  TRasgos rasgos;        // its features, each band centred
  double norma = 0;
  size_t Bytes() const {
    return sizeof(*this) + problema.size() +
           (rasgos.empty() ? 0 : rasgos.size() * rasgos[0].size() * sizeof(float));
  }
};

TReferencia AnalizarReferencia(const std::string& ruta, const std::atomic<bool>* detener) {
  TReferencia r;
  if (ruta.empty()) {
    r.problema = "sin archivo de referencia";
    return r;
  }
  TAnalisis a(true);
  try {
    LeerTramo(ruta, 0, kReferenciaMaxima, detener, nullptr,
              [&](const float* x, size_t n) { a.Agregar(x, n, true); });
  } catch (const std::exception& e) {
    r.problema = e.what();
    return r;
  }
  const size_t saltos = a.potencia.size();
  if (saltos * kSalto < static_cast<size_t>(kFrecuencia / 2))
    r.problema = "la referencia " + ruta + " dura menos de medio segundo";
  else if (a.NivelDb(0, saltos) < kSilencioAbsoluto)
    r.problema = "la referencia está en silencio (" + Texto(a.NivelDb(0, saltos)) +
                 " dBFS): " + ruta;
  if (!r.problema.empty()) return r;
  r.duracion = static_cast<double>(saltos) * kSalto / kFrecuencia;
  r.rasgos = std::move(a.energia);
  ARasgos(r.rasgos);
  r.norma = Centrar(r.rasgos);
  return r;
}

// The stretch a request's check looks at: the reference's length, or the report's without one.
double Duracion(const TPeticionComprobacion& pet, const TReferencia& ref) {
  return ref.problema.empty() ? ref.duracion : std::clamp(pet.duracion, 0.0, kReferenciaMaxima);
}

std::shared_ptr<const TReferencia> Referencia(const std::string& ruta,
                                              const std::atomic<bool>* detener);

// The verdict on the air `aire` (its first hop at `comienzo`, NaN when no recording gave any)
// read around the request's stretch.
TResultadoComprobacion Decidir(const TPeticionComprobacion& pet, const TReferencia& ref,
                               TAnalisis& aire, double comienzo, const std::string& errores) {
  TResultadoComprobacion res;
  const std::string& problemaReferencia = ref.problema;
  const bool conReferencia = problemaReferencia.empty();
  const double duracion = Duracion(pet, ref);
  if (std::isnan(comienzo)) {
    // Nothing to listen to: not a proof of dead air, a failure to read.
    res.estado = conReferencia ? kSinGrabacion : kSinReferencia;
    res.detalle = errores.empty() ? "ninguna grabación cubre el tramo" : errores;
    if (!conReferencia) res.detalle = problemaReferencia + "; " + res.detalle;
    return res;
  }
  const auto primero =
      static_cast<size_t>(std::max(0.0, std::round((pet.inicio - comienzo) * kFrecuencia)));
  // The hops wholly inside the report's stretch.
  const size_t saltoInicio = (primero + kSalto - 1) / kSalto;
  const size_t saltoFin = (primero + static_cast<size_t>(duracion * kFrecuencia)) / kSalto;
  std::string nivel;
  const bool silencio = EsSilencio(aire, saltoInicio, saltoFin, &nivel);
  // The report's stretch mostly outside every recording: the air cannot say either way.
  const size_t saltosTramo = saltoFin > saltoInicio ? saltoFin - saltoInicio : 0;
  const bool sinAire =
      saltosTramo > 0 && aire.Cubiertos(saltoInicio, saltoFin) * 2 < saltosTramo;
  auto noEncontrado = [&](const std::string& causa) {
    if (sinAire) {
      res.estado = kSinGrabacion;
      res.detalle = "las grabaciones no cubren el tramo del informe" +
                    (errores.empty() ? "" : " (" + errores + ")") + "; " + causa;
    } else {
      res.estado = silencio ? kSilencio : kNoEncontrado;
      res.detalle = causa + "; " + nivel;
    }
  };
  if (!conReferencia) {
    if (sinAire && silencio) {
      res.estado = kSinReferencia;
      res.detalle = problemaReferencia + "; las grabaciones no cubren el tramo del informe";
      return res;
    }
    res.estado = silencio ? kSilencio : kSinReferencia;
    res.detalle = problemaReferencia + "; " + nivel;
    return res;
  }
  const TRasgos& rasgosRef = ref.rasgos;
  const double normaRef = ref.norma;
  auto& rasgosAire = aire.energia;
  ARasgos(rasgosAire);
  const std::vector<float> r = Correlacion(rasgosRef, normaRef, rasgosAire);
  if (r.empty()) {
    noEncontrado("el aire grabado es más corto que la referencia");
    return res;
  }
  const size_t m = rasgosRef[0].size();
  const size_t cercano = primero / kSalto;
  size_t k = ElegirPico(r, m, std::min(cercano, r.size() - 1));
  double cuadro = static_cast<double>(k);
  if (k > 0 && k + 1 < r.size()) {  // the peak between frames, from a parabola through three
    const double a = r[k - 1], b = r[k], c = r[k + 1];
    const double den = a - 2 * b + c;
    if (den < 0) cuadro += std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
  }
  double puntaje = r[k];
  // Under the spot's own score, perhaps an automation changed its speed.
  TConVelocidad otra;
  double velocidad = 1;
  if (puntaje < kSinVelocidad) {
    otra = BuscarVelocidad(rasgosRef, rasgosAire, cercano, pet.detener);
    if (otra.valida && otra.puntaje >= puntaje + kMejoraPorVelocidad) {
      k = otra.k;
      cuadro = otra.cuadro;
      puntaje = otra.puntaje;
      velocidad = otra.velocidad;
    }
  }
  res.coincidencia = static_cast<int>(std::lround(std::clamp(puntaje, 0.0, 1.0) * 100));
  const bool encontrado = res.coincidencia >= kCoincidenciaMinima;
  if (!encontrado && puntaje < kParcialMinimo) {
    noEncontrado("mejor coincidencia " + std::to_string(res.coincidencia));
    return res;
  }
  const double largo = duracion;
  // The stretch heard in the air's seconds, then in the spot's own.
  const TOido oido =
      Oido(velocidad != 1 ? otra.rasgos : rasgosRef, rasgosAire, k, largo / velocidad);
  const double aAire = oido.desde, bAire = oido.hasta;
  const double a = aAire * velocidad, b = bAire * velocidad;
  const double escuchado = std::max(0.0, bAire - aAire - oido.huecos) * velocidad;
  const bool parcial = oido.alguno && escuchado >= std::max(kParcialSegundos, largo / 10) &&
                       oido.media >= kParcialMedia;
  if (!encontrado && !parcial) {
    noEncontrado("mejor coincidencia " + std::to_string(res.coincidencia));
    return res;
  }
  // Found, but the air there must be heard: a match far under the silence level is no airing.
  const double nivelAlAire =
      aire.NivelDb(k + static_cast<size_t>(aAire / kSegundosPorCuadro),
                   k + static_cast<size_t>(bAire / kSegundosPorCuadro) + 1);
  if (nivelAlAire < kSilencioAbsoluto) {
    res.estado = kSilencio;
    res.detalle = "coincidencia " + std::to_string(res.coincidencia) + " en aire a " +
                  Texto(nivelAlAire) + " dBFS, bajo el nivel de silencio (" +
                  Texto(kSilencioAbsoluto, 0) + " dBFS)";
    return res;
  }
  res.conTramo = true;
  res.velocidad = velocidad;
  res.alAireDesde = std::round(a * 10) / 10;
  res.alAireHasta = std::round(b * 10) / 10;
  res.escuchado = std::round(escuchado * 10) / 10;
  res.largo = std::round(largo * 10) / 10;
  const double donde = comienzo + cuadro * kSalto / kFrecuencia;
  res.desfase = std::round((donde - pet.inicio) * 1000) / 1000;
  std::string huecos;
  for (const auto& [h0, h1] : oido.listaHuecos)
    huecos += std::string(huecos.empty() ? "; sin oírse de " : ", de ") +
              Texto(h0 * velocidad) + " s a " + Texto(h1 * velocidad) + " s";
  const std::string tramo = "se escucharon " + Texto(res.escuchado) + " de " + Texto(res.largo) +
                            " s (de " + Texto(res.alAireDesde) + " s a " +
                            Texto(res.alAireHasta) + " s del spot)" +
                            TextoDeVelocidad(velocidad) + huecos;
  // The whole spot's score counts what did not air against it: enough of it heard, second by
  // second as well as the spot scores whole, verifies it.
  if (escuchado * 100 >= pet.minimoAlAire * largo) {
    res.estado = kVerificado;
    res.detalle = "coincidencia " + std::to_string(res.coincidencia) + "; " + tramo;
    return res;
  }
  res.estado = kIncompleto;
  res.detalle = tramo + "; se requiere el " + std::to_string(pet.minimoAlAire) + " %";
  return res;
}

// References are analysed once per process, and kept on disk for the next one. On disk: a
// file per path (named by a hash of it), holding the path, the file's size and time of change
// it was analysed at, and the analysis; anything else there is ignored and replaced.
constexpr char kMarcaCache[8] = {'F', 'I', 'D', 'R', 'A', 'S', '1', '\n'};

struct TCache {
  std::mutex m;
  std::string carpeta;  // empty until first used: the default
  int64_t bytes = int64_t{512} << 20;
  bool fijada = false, podada = false;
  struct TEntrada {
    int64_t tamano = 0, cambio = 0;
    std::shared_future<std::shared_ptr<const TReferencia>> valor;
    uint64_t uso = 0;
  };
  std::map<std::string, TEntrada> memoria;
  uint64_t reloj = 0;
};
TCache& Cache() {
  static TCache c;
  return c;
}
// References kept in memory at most, in bytes: a batch's or an audit's spots fit many times.
constexpr size_t kMemoriaDeReferencias = size_t{96} << 20;

std::string NombreEnCache(const std::string& ruta) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a: the same name in every release
  for (unsigned char c : ruta) h = (h ^ c) * 1099511628211ull;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return std::string(buf) + ".rasgos";
}

template <class T>
void Poner(std::string& b, const T& v) {
  b.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
bool Tomar(const std::string& b, size_t& p, T& v) {
  if (b.size() - p < sizeof v) return false;
  std::memcpy(&v, b.data() + p, sizeof v);
  p += sizeof v;
  return true;
}

std::string Serializar(const std::string& ruta, int64_t tamano, int64_t cambio,
                       const TReferencia& r) {
  std::string b(kMarcaCache, sizeof kMarcaCache);
  const uint32_t cuadros = r.rasgos.empty() ? 0 : static_cast<uint32_t>(r.rasgos[0].size());
  Poner(b, tamano);
  Poner(b, cambio);
  Poner(b, static_cast<uint32_t>(ruta.size()));
  b += ruta;
  Poner(b, static_cast<uint32_t>(r.problema.size()));
  b += r.problema;
  Poner(b, r.duracion);
  Poner(b, r.norma);
  Poner(b, static_cast<uint32_t>(r.rasgos.size()));
  Poner(b, cuadros);
  for (const auto& banda : r.rasgos)
    b.append(reinterpret_cast<const char*>(banda.data()), banda.size() * sizeof(float));
  return b;
}

// The analysis kept in `b` for that file as it is now; false when `b` is anything else.
bool Deserializar(const std::string& b, const std::string& ruta, int64_t tamano, int64_t cambio,
                  TReferencia& r) {
  size_t p = sizeof kMarcaCache;
  int64_t t = 0, c = 0;
  uint32_t largo = 0, bandas = 0, cuadros = 0;
  if (b.size() < p || b.compare(0, p, kMarcaCache, p) != 0 || !Tomar(b, p, t) ||
      !Tomar(b, p, c) || t != tamano || c != cambio || !Tomar(b, p, largo) ||
      b.size() - p < largo || b.compare(p, largo, ruta) != 0 || largo != ruta.size())
    return false;
  p += largo;
  if (!Tomar(b, p, largo) || b.size() - p < largo) return false;
  r.problema = b.substr(p, largo);
  p += largo;
  if (!Tomar(b, p, r.duracion) || !Tomar(b, p, r.norma) || !Tomar(b, p, bandas) ||
      !Tomar(b, p, cuadros))
    return false;
  const bool valido = r.problema.empty()
                          ? bandas == kBandas && cuadros >= 2 && std::isfinite(r.duracion) &&
                                r.duracion > 0 && r.duracion <= kReferenciaMaxima + 1 &&
                                std::isfinite(r.norma)
                          : bandas == 0 && cuadros == 0;
  if (!valido || (b.size() - p) != size_t{bandas} * cuadros * sizeof(float)) return false;
  r.rasgos.assign(bandas, std::vector<float>(cuadros));
  for (auto& banda : r.rasgos) {
    std::memcpy(banda.data(), b.data() + p, cuadros * sizeof(float));
    p += cuadros * sizeof(float);
  }
  return true;
}

// A kept analysis is a few hundred kilobytes; anything past this is not one.
bool LeerArchivoBinario(const std::string& ruta, std::string& b) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return false;
  b.assign(std::istreambuf_iterator<char>(f), {});
  return !f.bad() && b.size() < (size_t{64} << 20);
}

// Leaves the folder's analyses under the bound, the least recently used going first.
void PodarCache(const std::string& carpeta, int64_t limite);

std::string CarpetaDeLaCache(TCache& c) {
  std::string carpeta;
  int64_t limite = 0;
  {
    std::lock_guard<std::mutex> l(c.m);
    if (!c.fijada) {
      c.fijada = true;
      c.carpeta = fid::comprobacion::CarpetaDeCachePorOmision();
    }
    if (c.bytes <= 0) return "";
    if (!c.podada) {
      // A smaller bound set since the last run holds from the start.
      c.podada = true;
      carpeta = c.carpeta;
      limite = c.bytes;
    }
  }
  if (!carpeta.empty()) PodarCache(carpeta, limite);
  std::lock_guard<std::mutex> l(c.m);
  return c.carpeta;
}

void PodarCache(const std::string& carpeta, int64_t limite) {
  namespace fs = std::filesystem;
  std::vector<std::pair<fs::file_time_type, fs::path>> archivos;
  int64_t total = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) {
    if (e.path().extension() != ".rasgos" || !e.is_regular_file(ec)) continue;
    total += static_cast<int64_t>(e.file_size(ec));
    archivos.emplace_back(e.last_write_time(ec), e.path());
  }
  std::sort(archivos.begin(), archivos.end());
  for (const auto& [cuando, ruta] : archivos) {
    if (total <= limite) break;
    const int64_t n = static_cast<int64_t>(fs::file_size(ruta, ec));
    if (fs::remove(ruta, ec)) total -= n;
  }
}

std::shared_ptr<const TReferencia> LeerOAnalizar(const std::string& ruta, int64_t tamano,
                                                 int64_t cambio, const std::atomic<bool>* detener) {
  TCache& c = Cache();
  const std::string carpeta = CarpetaDeLaCache(c);
  const std::string archivo = carpeta.empty() ? "" : carpeta + NombreEnCache(ruta);
  if (!archivo.empty()) {
    std::string b;
    auto r = std::make_shared<TReferencia>();
    if (LeerArchivoBinario(archivo, b) && Deserializar(b, ruta, tamano, cambio, *r)) {
      // Marks it used, for the pruning.
      utimensat(AT_FDCWD, archivo.c_str(), nullptr, 0);
      return r;
    }
  }
  auto r = std::make_shared<TReferencia>(AnalizarReferencia(ruta, detener));
  // A file that could not be read may be readable tomorrow: only analyses are kept.
  const bool leida = r->problema.empty() || r->problema.rfind("la referencia ", 0) == 0;
  if (!archivo.empty() && leida) {
    std::error_code ec;
    std::filesystem::create_directories(carpeta, ec);
    if (fid::common::EscribirArchivoNuevo(archivo, Serializar(ruta, tamano, cambio, *r),
                                          fid::common::TReemplazo::kSi) == 0) {
      int64_t limite = 0;
      {
        std::lock_guard<std::mutex> l(c.m);
        limite = c.bytes;
      }
      PodarCache(carpeta, limite);
    }
  }
  return r;
}

std::shared_ptr<const TReferencia> Referencia(const std::string& ruta,
                                              const std::atomic<bool>* detener) {
  struct stat datos {};
  if (ruta.empty() || ::stat(ruta.c_str(), &datos) != 0 || !S_ISREG(datos.st_mode))
    return std::make_shared<TReferencia>(AnalizarReferencia(ruta, detener));
  const int64_t tamano = datos.st_size;
  const int64_t cambio = int64_t{datos.st_mtim.tv_sec} * 1000000000 + datos.st_mtim.tv_nsec;
  TCache& c = Cache();
  for (;;) {
    std::promise<std::shared_ptr<const TReferencia>> promesa;
    std::shared_future<std::shared_ptr<const TReferencia>> valor;
    bool mia = false;
    {
      std::lock_guard<std::mutex> l(c.m);
      auto& e = c.memoria[ruta];
      if (!e.valor.valid() || e.tamano != tamano || e.cambio != cambio) {
        e = {tamano, cambio, promesa.get_future().share(), 0};
        mia = true;
      }
      e.uso = ++c.reloj;
      valor = e.valor;
    }
    if (mia) {
      try {
        promesa.set_value(LeerOAnalizar(ruta, tamano, cambio, detener));
      } catch (...) {
        {
          std::lock_guard<std::mutex> l(c.m);
          c.memoria.erase(ruta);
        }
        promesa.set_exception(std::current_exception());
        throw;
      }
      // Over the bound, the least recently used go (those in use live on in their holders).
      std::lock_guard<std::mutex> l(c.m);
      size_t total = 0;
      std::vector<std::pair<uint64_t, std::string>> listas;
      for (const auto& [nombre, en] : c.memoria)
        if (en.valor.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
          total += en.valor.get()->Bytes();
          listas.emplace_back(en.uso, nombre);
        }
      std::sort(listas.begin(), listas.end());
      for (const auto& [uso, nombre] : listas) {
        if (total <= kMemoriaDeReferencias) break;
        total -= c.memoria[nombre].valor.get()->Bytes();
        c.memoria.erase(nombre);
      }
    }
    try {
      return valor.get();
    } catch (const TDetenida&) {
      // Another check was stopped while analysing it: this one analyses it unless stopped too.
      if (detener != nullptr && detener->load()) throw;
    }
  }
}

TResultadoComprobacion Comprobar(const TPeticionComprobacion& pet) {
  const auto ref = Referencia(pet.referencia, pet.detener);
  const double duracion = Duracion(pet, *ref);
  // The air: from `busqueda` before the start to `busqueda` after the stretch's end. Without a
  // reference only the stretch itself matters, beside the typical level around it.
  TAnalisis aire(ref->problema.empty());
  aire.Reservar(duracion + 2 * pet.busqueda);
  std::string errores;
  const double comienzo = LeerAire(pet, pet.inicio - pet.busqueda,
                                   pet.inicio + duracion + pet.busqueda, aire, errores);
  return Decidir(pet, *ref, aire, comienzo, errores);
}

}  // namespace

TResultadoComprobacion ComprobarFidente(const TPeticionComprobacion& pet) {
  try {
    return Comprobar(pet);
  } catch (const TDetenida&) {
    TResultadoComprobacion r;
    r.detalle = "comprobación detenida";
    return r;
  }
}

TResultadoComprobacion ComprobarFidente(const std::string& prueba, const std::string& referencia,
                                        double inicio, double busqueda, int minimoAlAire) {
  TPeticionComprobacion pet;
  pet.grabaciones.push_back({prueba, 0});
  pet.referencia = referencia;
  pet.inicio = inicio;
  pet.busqueda = busqueda;
  pet.minimoAlAire = minimoAlAire;
  return ComprobarFidente(pet);
}

namespace fid::comprobacion {

std::string CarpetaDeCachePorOmision() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/fidentes/";
  const char* casa = std::getenv("HOME");
  return casa != nullptr && casa[0] == '/' ? std::string(casa) + "/.cache/fidentes/" : "";
}

void FijarCacheDeReferencias(const std::string& carpeta, int64_t bytes) {
  TCache& c = Cache();
  std::lock_guard<std::mutex> l(c.m);
  c.fijada = true;
  c.carpeta = carpeta.empty() || carpeta.back() == '/' ? carpeta : carpeta + "/";
  c.bytes = carpeta.empty() ? 0 : bytes;
  c.podada = false;
  // What was analysed before is found again through the new folder, or analysed again.
  c.memoria.clear();
}

double Mediana(std::vector<double> valores) {
  if (valores.empty()) return 0;
  std::sort(valores.begin(), valores.end());
  const size_t n = valores.size();
  return n % 2 ? valores[n / 2] : (valores[n / 2 - 1] + valores[n / 2]) / 2;
}

double DuracionDelTramo(const TPeticionComprobacion& peticion, bool* conReferencia) {
  if (conReferencia != nullptr) *conReferencia = false;
  try {
    const auto ref = Referencia(peticion.referencia, peticion.detener);
    if (conReferencia != nullptr) *conReferencia = ref->problema.empty();
    return Duracion(peticion, *ref);
  } catch (const TDetenida&) {
    return 0;
  }
}

struct TAireAbierto::TDatos {
  std::mutex m;
  std::vector<std::pair<std::string, std::unique_ptr<fid::audio::TDecodificador>>> libres;
};
// An hour's decoder holds its sample table, a few megabytes.
constexpr size_t kAbiertosMaximo = 8;

TAireAbierto::TAireAbierto() : datos_(std::make_unique<TDatos>()) {}
TAireAbierto::~TAireAbierto() = default;

std::unique_ptr<fid::audio::TDecodificador> TAireAbierto::Tomar(const std::string& ruta) {
  std::lock_guard<std::mutex> l(datos_->m);
  auto& libres = datos_->libres;
  for (auto it = libres.rbegin(); it != libres.rend(); ++it)
    if (it->first == ruta) {
      auto dec = std::move(it->second);
      libres.erase(std::next(it).base());
      return dec;
    }
  return nullptr;
}

void TAireAbierto::Devolver(const std::string& ruta,
                            std::unique_ptr<fid::audio::TDecodificador> decodificador) {
  std::unique_ptr<fid::audio::TDecodificador> viejo;  // closed outside the lock
  std::lock_guard<std::mutex> l(datos_->m);
  auto& libres = datos_->libres;
  libres.emplace_back(ruta, std::move(decodificador));
  if (libres.size() > kAbiertosMaximo) {
    viejo = std::move(libres.front().second);
    libres.erase(libres.begin());
  }
}

std::vector<TResultadoComprobacion> ComprobarJuntos(
    const std::vector<TPeticionComprobacion>& peticiones, TAireAbierto* abierto) {
  std::vector<TResultadoComprobacion> res(peticiones.size());
  if (peticiones.empty()) return res;
  const TPeticionComprobacion& primera = peticiones.front();
  try {
    // Every time in the first request's clock: the others' differ by where their first
    // recording starts.
    std::vector<std::shared_ptr<const TReferencia>> refs;
    std::vector<double> corrido, desde, hasta;
    bool conBandas = false;
    double inicio = HUGE_VAL, fin = -HUGE_VAL;
    for (const auto& p : peticiones) {
      refs.push_back(Referencia(p.referencia, primera.detener));
      corrido.push_back(p.grabaciones.empty() || primera.grabaciones.empty()
                            ? 0
                            : primera.grabaciones[0].inicio - p.grabaciones[0].inicio);
      desde.push_back(p.inicio + corrido.back() - p.busqueda);
      hasta.push_back(p.inicio + corrido.back() + Duracion(p, *refs.back()) + p.busqueda);
      inicio = std::min(inicio, desde.back());
      fin = std::max(fin, hasta.back());
      conBandas = conBandas || refs.back()->problema.empty();
    }
    TAnalisis todo(conBandas);
    todo.Reservar(fin - inicio);
    std::string errores;
    const double comienzo = LeerAire(primera, inicio, fin, todo, errores, abierto);
    for (size_t i = 0; i < peticiones.size(); ++i) {
      TPeticionComprobacion p = peticiones[i];
      p.inicio += corrido[i];
      // The request's own hops, without the air no recording gave at its ends, as if it had
      // been read alone.
      size_t a = 0, z = 0;
      if (!std::isnan(comienzo)) {
        const double h0 = (desde[i] - comienzo) * kFrecuencia / kSalto;
        const double h1 = (hasta[i] - comienzo) * kFrecuencia / kSalto;
        a = h0 <= 0 ? 0 : static_cast<size_t>(std::ceil(h0 - 1e-6));
        z = h1 <= 0 ? 0 : std::min(todo.potencia.size(), static_cast<size_t>(std::floor(h1 + 1e-6)));
        while (a < z && !todo.cubiertos[a]) ++a;
        while (z > a && !todo.cubiertos[z - 1]) --z;
      }
      if (a >= z) {
        TAnalisis nada(false);
        res[i] = Decidir(p, *refs[i], nada, std::nan(""), errores);
        continue;
      }
      TAnalisis tramo(todo, a, z);
      res[i] = Decidir(p, *refs[i], tramo, comienzo + static_cast<double>(a) * kSalto / kFrecuencia,
                       errores);
    }
  } catch (const TDetenida&) {
    for (auto& r : res)
      if (r.estado.empty()) r.detalle = "comprobación detenida";
  }
  return res;
}

}  // namespace fid::comprobacion
