// Two stages. The coarse one decodes every recording once and reduces it to 16 log-spaced band
// energies every 53 ms (about 9 times coarser than the check's frames), their slow level taken off;
// every reference, reduced the same way, is correlated with them by FFT over every lag, the
// recording's block spectra shared by all references. Its local peaks over a low score are
// candidates; the check then aligns and judges each one with a search of a couple of seconds
// around it. A spot that crosses from one recording into the next is sought in the junction:
// the end of one and the start of the other, joined.
#include "comprobacion/Auditoria.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>

#include "audio/NvoDecodificador.h"
#include "common/NvoTrabajador.h"

#include "Transformada.h"

namespace fid::comprobacion {
namespace {

// Files are read at their own rate when it is a multiple of one of these (no resampler: most
// of the decoding time), else at 44.1 kHz; summed down to it, a frame is a whole number of
// samples at either.
constexpr int kFrecuencias[] = {11025, 12000};
constexpr int kTransformada = 1024;
constexpr int kVentanaPor75s = 6;  // 80 ms
constexpr int kSaltoPor75s = 4;    // 53 ms
constexpr double kSegundosPorCuadro = kSaltoPor75s / 75.0;
constexpr int kBandas = 16;
constexpr double kBandaMin = 150, kBandaMax = 4000;
constexpr int kSuavizado = 3;  // frames either side of the local mean taken off, as the check's
// A spot's first minute tells where it aired; the check then reads it whole.
constexpr double kReferenciaMaxima = 60;
constexpr double kVarianzaMinima = 0.05;
// Candidates: peaks from this score. Measured through a broadcast chain: whole airings score
// 0.8-0.95 here, a spot aired in half about 0.5, other spots and program under 0.25.
constexpr float kUmbral = 0.30f;
// From this score a candidate is checked before the rest: a whole airing, likely.
constexpr float kUmbralEntera = 0.65f;
// A weaker candidate whose reference's span a verified airing of another spot covers this much
// is not checked: a spot aired in part that long would have aired over the other.
constexpr double kCubierto = 0.75;
// Seconds searched by the check either side of a candidate: the coarse peak is within a frame
// of the airing, a partial airing's within a second.
constexpr double kBusquedaFina = 2;
constexpr size_t kTransformadaMinima = 8192;

using TBandas = std::vector<std::vector<float>>;  // [band][frame]

using TTx = TTransformada;

// How many samples of `frecuencia` are summed into one analysed; 0 when it is no multiple of
// an analysed rate.
int Diezmo(int frecuencia) {
  for (int f : kFrecuencias)
    if (frecuencia >= f && frecuencia % f == 0) return frecuencia / f;
  return 0;
}

// Mono samples (at a rate Diezmo admits) to band energies, frame by frame, as they arrive.
class TAnalizador {
 public:
  explicit TAnalizador(int frecuencia)
      : diezmo_(Diezmo(frecuencia)),
        ventana_(frecuencia / diezmo_ * kVentanaPor75s / 75),
        salto_(frecuencia / diezmo_ * kSaltoPor75s / 75),
        tx_(kTransformada, false) {
    const double analizada = static_cast<double>(frecuencia) / diezmo_;
    for (int b = 0; b <= kBandas; ++b) {
      const double f =
          kBandaMin * std::pow(kBandaMax / kBandaMin, static_cast<double>(b) / kBandas);
      bordes_[b] = std::max(1, static_cast<int>(std::lround(f * kTransformada / analizada)));
    }
    for (int b = 1; b <= kBandas; ++b) bordes_[b] = std::max(bordes_[b], bordes_[b - 1] + 1);
    hann_.resize(ventana_);
    for (int i = 0; i < ventana_; ++i)
      hann_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / ventana_));
    entrada_.assign(kTransformada, 0.0f);  // zeros past the window
    espectro_.resize(kTransformada / 2 + 1);
    energia_.resize(kBandas);
  }

  void Agregar(const int16_t* x, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      suma_ += x[i];
      if (++acumulados_ == diezmo_) {
        cola_.push_back(static_cast<float>(suma_) / (diezmo_ * 32768.0f));
        suma_ = 0;
        acumulados_ = 0;
      }
    }
    size_t p = 0;
    for (; p + ventana_ <= cola_.size(); p += salto_) Cuadro(cola_.data() + p);
    cola_.erase(cola_.begin(), cola_.begin() + static_cast<long>(p));
  }

  // The energies as features: logs over a floor well under the mean, the local mean taken off.
  TBandas Rasgos() {
    const size_t cuadros = energia_[0].size();
    if (cuadros == 0) return energia_;
    double total = 0;
    for (const auto& banda : energia_) total += std::accumulate(banda.begin(), banda.end(), 0.0);
    const double piso = 1e-3 * total / (cuadros * kBandas) + 1e-12;
    std::vector<double> l(cuadros), acumulado(cuadros + 1);
    for (auto& banda : energia_) {
      for (size_t t = 0; t < cuadros; ++t) l[t] = std::log(banda[t] + piso);
      for (size_t t = 0; t < cuadros; ++t) acumulado[t + 1] = acumulado[t] + l[t];
      for (size_t t = 0; t < cuadros; ++t) {
        const size_t a = t >= kSuavizado ? t - kSuavizado : 0;
        const size_t z = std::min(cuadros, t + kSuavizado + 1);
        banda[t] = static_cast<float>(l[t] - (acumulado[z] - acumulado[a]) / (z - a));
      }
    }
    return std::move(energia_);
  }

 private:
  void Cuadro(const float* x) {
    for (int i = 0; i < ventana_; ++i) entrada_[i] = x[i] * hann_[i];
    tx_.fn(tx_.ctx, espectro_.data(), entrada_.data(), sizeof(float));
    for (int b = 0; b < kBandas; ++b) {
      float e = 0;
      for (int k = bordes_[b]; k < bordes_[b + 1]; ++k)
        e += espectro_[k].re * espectro_[k].re + espectro_[k].im * espectro_[k].im;
      energia_[b].push_back(e);
    }
  }

  const int diezmo_, ventana_, salto_;
  TTx tx_;
  int64_t suma_ = 0;
  int acumulados_ = 0;
  int bordes_[kBandas + 1] = {};
  std::vector<float> hann_, cola_, entrada_;
  std::vector<AVComplexFloat> espectro_;
  TBandas energia_;
};

// A file's features, up to `maximo` seconds; empty with `error` when it cannot be read.
TBandas Analizar(const std::string& ruta, double maximo, const std::atomic<bool>& detener,
                 std::string& error) {
  fid::audio::TDecodificador dec;
  dec.ConFrecuenciaPropia(true);
  auto abrir = [&] {
    if (dec.Abrir(ruta, true, false, &detener) == fid::audio::TError::Ninguno) return true;
    error = "no se puede leer " + ruta + ": " + dec.Problema();
    return false;
  };
  if (!abrir()) return {};
  if (Diezmo(dec.Frecuencia()) == 0) {
    dec.ConFrecuenciaPropia(false);
    if (!abrir()) return {};
  }
  const int frecuencia = dec.Frecuencia();
  TAnalizador a(frecuencia);
  std::vector<int16_t> bloque(frecuencia);
  int64_t quedan = std::min<int64_t>(dec.Largo(), std::llround(maximo * frecuencia));
  while (quedan > 0 && !detener.load()) {
    const int64_t n = dec.Leer(bloque.data(), std::min<int64_t>(quedan, frecuencia));
    if (n <= 0) break;
    a.Agregar(bloque.data(), static_cast<size_t>(n));
    quedan -= n;
  }
  return a.Rasgos();
}

struct TReferencia {
  TBandas rasgos;  // centred per band
  double norma = 0;
  size_t m = 0;
  std::vector<std::vector<AVComplexFloat>> espectro;  // [band], conjugated
};

struct TPico {
  size_t referencia;
  double inicio;
  float puntaje;
};

// Peaks of `r` from kUmbral, none within `radio` of a higher one.
void Picos(const std::vector<float>& r, size_t radio, std::vector<size_t>& salida) {
  std::vector<size_t> locales;
  for (size_t k = 0; k < r.size(); ++k) {
    if (r[k] < kUmbral) continue;
    if ((k > 0 && r[k - 1] > r[k]) || (k + 1 < r.size() && r[k + 1] >= r[k])) continue;
    locales.push_back(k);
  }
  std::sort(locales.begin(), locales.end(), [&](size_t a, size_t b) { return r[a] > r[b]; });
  const size_t inicio = salida.size();
  for (size_t k : locales) {
    bool aparte = true;
    for (size_t i = inicio; i < salida.size() && aparte; ++i)
      aparte = (k > salida[i] ? k - salida[i] : salida[i] - k) >= radio;
    if (aparte) salida.push_back(k);
  }
}

// Every reference's score at each lag of `aire` from lag `desde(j)` to `hasta(j)` (exclusive,
// clipped to where the reference fits); the peaks go to `picos` at `origen` + lag seconds.
template <class FDesde, class FHasta>
void Correlacionar(const TBandas& aire, const std::vector<TReferencia>& refs, size_t p,
                   size_t mMaximo, double origen, FDesde desde, FHasta hasta,
                   const std::atomic<bool>& detener, std::vector<TPico>& picos) {
  const size_t n = aire.empty() ? 0 : aire[0].size();
  if (n == 0) return;
  std::vector<double> energia(n + 1, 0.0);
  for (size_t t = 0; t < n; ++t) {
    double e = 0;
    for (int b = 0; b < kBandas; ++b) e += double(aire[b][t]) * aire[b][t];
    energia[t + 1] = energia[t] + e;
  }
  std::vector<size_t> d(refs.size()), h(refs.size());
  std::vector<std::vector<float>> r(refs.size());
  for (size_t j = 0; j < refs.size(); ++j) {
    d[j] = desde(j);
    h[j] = refs[j].m == 0 || refs[j].m > n ? 0 : std::min(hasta(j), n - refs[j].m + 1);
    if (h[j] > d[j]) r[j].assign(h[j] - d[j], 0.0f);
  }
  TTx directa(static_cast<int>(p), false), inversa(static_cast<int>(p), true);
  const size_t porBloque = p - mMaximo + 1, espectro = p / 2 + 1;
  std::vector<float> x(p);
  std::vector<std::vector<AVComplexFloat>> y(kBandas, std::vector<AVComplexFloat>(espectro));
  std::vector<AVComplexFloat> suma(espectro);
  for (size_t k0 = 0; k0 < n && !detener.load(); k0 += porBloque) {
    bool alguna = false;
    for (size_t j = 0; j < refs.size(); ++j) alguna = alguna || (h[j] > k0 && d[j] < k0 + porBloque);
    if (!alguna) continue;
    const size_t fin = std::min(n, k0 + p);
    for (int b = 0; b < kBandas; ++b) {
      std::copy(aire[b].begin() + k0, aire[b].begin() + fin, x.begin());
      std::fill(x.begin() + (fin - k0), x.end(), 0.0f);
      directa.fn(directa.ctx, y[b].data(), x.data(), sizeof(float));
    }
    for (size_t j = 0; j < refs.size(); ++j) {
      if (h[j] <= k0 || d[j] >= k0 + porBloque) continue;
      std::fill(suma.begin(), suma.end(), AVComplexFloat{0, 0});
      for (int b = 0; b < kBandas; ++b) {
        const AVComplexFloat* c = refs[j].espectro[b].data();
        const AVComplexFloat* v = y[b].data();
        for (size_t k = 0; k < espectro; ++k) {
          suma[k].re += c[k].re * v[k].re - c[k].im * v[k].im;
          suma[k].im += c[k].re * v[k].im + c[k].im * v[k].re;
        }
      }
      inversa.fn(inversa.ctx, x.data(), suma.data(), sizeof(AVComplexFloat));
      const double norma = refs[j].norma;
      const size_t m = refs[j].m;
      for (size_t i = 0; i < porBloque; ++i) {
        const size_t k = k0 + i;
        if (k < d[j]) continue;
        if (k >= h[j]) break;
        const double v = std::max(energia[k + m] - energia[k], kVarianzaMinima * norma);
        r[j][k - d[j]] = static_cast<float>(x[i] / static_cast<double>(p) / std::sqrt(norma * v));
      }
    }
  }
  std::vector<size_t> ks;
  for (size_t j = 0; j < refs.size(); ++j) {
    ks.clear();
    Picos(r[j], std::max<size_t>(1, refs[j].m * 9 / 10), ks);
    for (size_t k : ks)
      picos.push_back({j, origen + static_cast<double>(k + d[j]) * kSegundosPorCuadro, r[j][k]});
  }
}

// Runs trabajo(i) for i in [0, n) on `hilos` owned workers while the calling thread waits,
// telling `avance` how many are done (false from it cancels). False when cancelled.
bool EnParalelo(size_t n, int hilos,
                const std::function<void(size_t, const std::atomic<bool>&)>& trabajo,
                const std::function<bool(int)>& avance) {
  std::mutex m;
  std::condition_variable cambio;
  size_t hechos = 0;
  std::atomic<size_t> siguiente{0};
  bool seguir = true;
  std::vector<std::unique_ptr<TTrabajador>> trabajadores;
  for (int i = 0; i < std::max(1, hilos); ++i)
    trabajadores.push_back(std::make_unique<TTrabajador>([&](const std::atomic<bool>& detener) {
      for (;;) {
        const size_t i = siguiente++;
        if (i >= n || detener.load()) return;
        trabajo(i, detener);
        std::lock_guard<std::mutex> l(m);
        ++hechos;
        cambio.notify_all();
      }
    }));
  std::unique_lock<std::mutex> l(m);
  size_t dicho = 0;
  while (hechos < n) {
    // Woken by each job's end; the timeout only lets a window turn and its "Cancelar" count.
    cambio.wait_for(l, std::chrono::milliseconds(100), [&] { return hechos != dicho; });
    dicho = hechos;
    l.unlock();
    seguir = !avance || avance(static_cast<int>(dicho));
    l.lock();
    if (!seguir) break;
  }
  l.unlock();
  for (auto& t : trabajadores) t->Terminar();
  return seguir;
}

double Segundos(std::chrono::steady_clock::time_point desde) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - desde).count();
}

}  // namespace

TResultadoBusqueda BuscarEmisiones(const TPeticionBusqueda& pet) {
  TResultadoBusqueda res;
  const auto comienzo = std::chrono::steady_clock::now();
  const size_t nr = pet.referencias.size(), ng = pet.grabaciones.size();
  res.problemaReferencia.assign(nr, "");
  const int total = static_cast<int>(nr + ng);
  auto decir = [&](const std::string& etapa, int hechos, int de) {
    return !pet.avance || pet.avance(etapa, hechos, de);
  };

  // The references, each decoded once.
  std::vector<TReferencia> refs(nr);
  if (!EnParalelo(
          nr, pet.hilos,
          [&](size_t j, const std::atomic<bool>& detener) {
            std::string error;
            TBandas b = Analizar(pet.referencias[j], kReferenciaMaxima, detener, error);
            TReferencia& r = refs[j];
            const size_t m = b.empty() ? 0 : b[0].size();
            if (!error.empty()) {
              res.problemaReferencia[j] = error;
              return;
            }
            if (m < 10) {
              res.problemaReferencia[j] = "la referencia " + pet.referencias[j] +
                                          " dura menos de medio segundo";
              return;
            }
            for (auto& banda : b) {
              const double media = std::accumulate(banda.begin(), banda.end(), 0.0) / m;
              for (float& v : banda) {
                v = static_cast<float>(v - media);
                r.norma += double(v) * v;
              }
            }
            if (r.norma <= 0) {
              res.problemaReferencia[j] = "la referencia está en silencio: " + pet.referencias[j];
              return;
            }
            r.m = m;
            r.rasgos = std::move(b);
          },
          [&](int h) { return decir("Referencias", h, total); })) {
    res.cancelado = true;
    return res;
  }
  size_t mMaximo = 1;
  for (const auto& r : refs) mMaximo = std::max(mMaximo, r.m);
  size_t p = kTransformadaMinima;
  while (p < 2 * mMaximo) p <<= 1;
  {
    TTx directa(static_cast<int>(p), false);
    std::vector<float> x(p);
    for (auto& r : refs) {
      if (r.m == 0) continue;
      r.espectro.assign(kBandas, std::vector<AVComplexFloat>(p / 2 + 1));
      for (int b = 0; b < kBandas; ++b) {
        std::copy(r.rasgos[b].begin(), r.rasgos[b].end(), x.begin());
        std::fill(x.begin() + r.m, x.end(), 0.0f);
        directa.fn(directa.ctx, r.espectro[b].data(), x.data(), sizeof(float));
        for (auto& c : r.espectro[b]) c.im = -c.im;
      }
      TBandas().swap(r.rasgos);
    }
  }

  // Every recording decoded once and searched for every reference; its ends are kept for the
  // junctions.
  std::vector<std::vector<TPico>> picos(ng);
  std::vector<TBandas> cabezas(ng), colas(ng);
  std::vector<size_t> cuadros(ng, 0);
  std::vector<std::string> errores(ng);
  if (!EnParalelo(
          ng, pet.hilos,
          [&](size_t i, const std::atomic<bool>& detener) {
            const TBandas aire =
                Analizar(pet.grabaciones[i].ruta, 1e9, detener, errores[i]);
            const size_t n = aire.empty() ? 0 : aire[0].size();
            cuadros[i] = n;
            if (n == 0) return;
            Correlacionar(
                aire, refs, p, mMaximo, pet.grabaciones[i].inicio, [](size_t) { return 0; },
                [](size_t) { return static_cast<size_t>(-1); }, detener, picos[i]);
            const size_t l = std::min(n, mMaximo);
            cabezas[i].resize(kBandas);
            colas[i].resize(kBandas);
            for (int b = 0; b < kBandas; ++b) {
              cabezas[i][b].assign(aire[b].begin(), aire[b].begin() + l);
              colas[i][b].assign(aire[b].end() - l, aire[b].end());
            }
          },
          [&](int h) { return decir("Grabaciones", static_cast<int>(nr) + h, total); })) {
    res.cancelado = true;
    return res;
  }
  for (const auto& e : errores)
    if (!e.empty()) res.errores.push_back(e);
  for (size_t n : cuadros) res.duraciones.push_back(n * kSegundosPorCuadro);
  std::vector<TPico> todos;
  const std::atomic<bool> sigue{false};
  for (size_t i = 0; i < ng; ++i) {
    todos.insert(todos.end(), picos[i].begin(), picos[i].end());
    if (i + 1 >= ng || cuadros[i] == 0 || cuadros[i + 1] == 0) continue;
    const double fin = pet.grabaciones[i].inicio + cuadros[i] * kSegundosPorCuadro;
    if (std::fabs(pet.grabaciones[i + 1].inicio - fin) > 1.0) continue;  // not one air
    const size_t l = colas[i][0].size();
    TBandas union_(kBandas);
    for (int b = 0; b < kBandas; ++b) {
      union_[b] = colas[i][b];
      union_[b].insert(union_[b].end(), cabezas[i + 1][b].begin(), cabezas[i + 1][b].end());
    }
    Correlacionar(
        union_, refs, p, mMaximo, fin - l * kSegundosPorCuadro,
        [&](size_t j) { return l >= refs[j].m ? l - refs[j].m + 1 : 0; },
        [&](size_t) { return l; }, sigue, todos);
  }
  cabezas.clear();
  colas.clear();
  // One candidate per place and reference: a junction's peak may repeat a recording's.
  std::sort(todos.begin(), todos.end(),
            [](const TPico& a, const TPico& b) { return a.puntaje > b.puntaje; });
  std::vector<TPico> candidatos;
  for (const auto& c : todos) {
    bool aparte = true;
    for (const auto& o : candidatos)
      if (o.referencia == c.referencia &&
          std::fabs(o.inicio - c.inicio) < refs[c.referencia].m * kSegundosPorCuadro / 2)
        aparte = false;
    if (aparte) candidatos.push_back(c);
  }
  res.candidatos = static_cast<int>(candidatos.size());
  res.segundosGruesa = Segundos(comienzo);

  // The check at each candidate, reading only the recordings around it. Whole airings first:
  // where one is verified, the air holds that spot, and a weaker candidate of another one
  // lying within it (a like spot, scoring as if aired in part) would lose to it anyway.
  const auto fina = std::chrono::steady_clock::now();
  std::vector<TResultadoComprobacion> juicios(candidatos.size());
  const int totalFino = total + static_cast<int>(candidatos.size());
  auto comprobar = [&](size_t c, const std::atomic<bool>& detener) {
    const TPico& k = candidatos[c];
    TPeticionComprobacion q;
    q.referencia = pet.referencias[k.referencia];
    q.inicio = k.inicio;
    q.busqueda = kBusquedaFina;
    q.minimoAlAire = pet.minimoAlAire;
    q.detener = &detener;
    // The check reads up to ten minutes of a reference: past the coarse stage's minute.
    constexpr double kLeidoPorLaComprobacion = 600;
    for (size_t i = 0; i < ng; ++i) {
      const auto& g = pet.grabaciones[i];
      const double fin = g.inicio + cuadros[i] * kSegundosPorCuadro + 1;
      if (g.inicio < k.inicio + kLeidoPorLaComprobacion + kBusquedaFina &&
          fin > k.inicio - kBusquedaFina)
        q.grabaciones.push_back(g);
    }
    juicios[c] = ComprobarFidente(q);
  };
  std::vector<size_t> enteras, resto;
  for (size_t c = 0; c < candidatos.size(); ++c)
    (candidatos[c].puntaje >= kUmbralEntera ? enteras : resto).push_back(c);
  if (!EnParalelo(
          enteras.size(), pet.hilos,
          [&](size_t i, const std::atomic<bool>& detener) { comprobar(enteras[i], detener); },
          [&](int h) { return decir("Comprobación", total + h, totalFino); })) {
    res.cancelado = true;
    return res;
  }
  struct TTramo {
    size_t referencia;
    double desde, hasta;
  };
  std::vector<TTramo> verificadas;
  for (size_t c : enteras) {
    const auto& j = juicios[c];
    if (j.estado != kVerificado) continue;
    const double inicio = candidatos[c].inicio + j.desfase;
    verificadas.push_back(
        {candidatos[c].referencia, inicio + j.alAireDesde, inicio + j.alAireHasta});
  }
  std::vector<size_t> pendientes;
  for (size_t c : resto) {
    const TPico& k = candidatos[c];
    const double desde = k.inicio, hasta = k.inicio + refs[k.referencia].m * kSegundosPorCuadro;
    bool cubierto = false;
    for (const auto& v : verificadas) {
      const double comun = std::min(hasta, v.hasta) - std::max(desde, v.desde);
      cubierto = cubierto || (v.referencia != k.referencia && comun >= kCubierto * (hasta - desde));
    }
    if (!cubierto) pendientes.push_back(c);
  }
  const int hechos = total + static_cast<int>(candidatos.size() - pendientes.size());
  if (!EnParalelo(
          pendientes.size(), pet.hilos,
          [&](size_t i, const std::atomic<bool>& detener) { comprobar(pendientes[i], detener); },
          [&](int h) { return decir("Comprobación", hechos + h, totalFino); })) {
    res.cancelado = true;
    return res;
  }
  res.segundosFina = Segundos(fina);

  std::vector<TEmisionHallada> halladas;
  for (size_t c = 0; c < candidatos.size(); ++c) {
    const auto& j = juicios[c];
    if (j.estado != kVerificado && j.estado != kIncompleto) continue;
    halladas.push_back({candidatos[c].referencia, candidatos[c].inicio + j.desfase, j});
  }
  // An airing is one spot's: two candidates may have led to it, and a like spot may score
  // as a partial airing over it. The better judgement keeps it.
  auto mejor = [](const TEmisionHallada& a, const TEmisionHallada& b) {
    const bool va = a.comprobacion.estado == kVerificado, vb = b.comprobacion.estado == kVerificado;
    if (va != vb) return va;
    return a.comprobacion.coincidencia > b.comprobacion.coincidencia;
  };
  std::sort(halladas.begin(), halladas.end(), mejor);
  for (const auto& h : halladas) {
    const double a0 = h.inicio + h.comprobacion.alAireDesde, a1 = h.inicio + h.comprobacion.alAireHasta;
    bool aparte = true;
    for (const auto& o : res.emisiones) {
      const double b0 = o.inicio + o.comprobacion.alAireDesde,
                   b1 = o.inicio + o.comprobacion.alAireHasta;
      const double comun = std::min(a1, b1) - std::max(a0, b0);
      const double corto = std::max(0.1, std::min(a1 - a0, b1 - b0));
      if (o.referencia == h.referencia ? std::fabs(o.inicio - h.inicio) <
                                             std::max(1.0, h.comprobacion.largo / 2)
                                       : comun > corto / 2)
        aparte = false;
    }
    if (aparte) res.emisiones.push_back(h);
  }
  std::sort(res.emisiones.begin(), res.emisiones.end(),
            [](const TEmisionHallada& a, const TEmisionHallada& b) { return a.inicio < b.inicio; });
  return res;
}

}  // namespace fid::comprobacion
