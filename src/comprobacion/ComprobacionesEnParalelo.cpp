#include "comprobacion/ComprobacionesEnParalelo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "common/NvoTrabajador.h"

namespace {
// Requests whose searched air lies closer than this are read at once: decoding the seconds
// between costs less than opening and seeking again.
constexpr double kUnir = 20;
// A group's air is analysed whole in memory (about 11 MB for ten minutes): longer runs of
// requests are split.
constexpr double kTramoMaximo = 1200;
// A logger's clock is learnt from its first rows with a spot (the median of their offsets), and
// each later row is looked for this many seconds either side of where it puts it: about a
// tenth of the air a whole search decodes.
constexpr size_t kCalibracion = 3;
constexpr double kMargen = 4;

// The logger a request's air comes from: its first recording's folder.
std::string Grabador(const TPeticionComprobacion& p) {
  if (p.grabaciones.empty()) return "";
  const std::string& ruta = p.grabaciones[0].ruta;
  return ruta.substr(0, ruta.find_last_of('/') + 1);
}

// The recordings a request reads: the same files at the same distances give the same key.
std::string Clave(const TPeticionComprobacion& p, size_t i) {
  if (p.grabaciones.empty()) return "\n" + std::to_string(i);  // no air: alone
  std::string clave;
  const double origen = p.grabaciones[0].inicio;
  for (const auto& g : p.grabaciones)
    clave += g.ruta + '\n' + std::to_string(std::llround((g.inicio - origen) * 1000)) + '\n';
  return clave;
}

}  // namespace

TComprobacionesEnParalelo::TComprobacionesEnParalelo(int hilos)
    : hilos_(hilos), abierto_(std::make_unique<fid::comprobacion::TAireAbierto>()) {}

TComprobacionesEnParalelo::~TComprobacionesEnParalelo() {
  for (auto& t : trabajadores_) t->Detener();
  trabajadores_.clear();
}

size_t TComprobacionesEnParalelo::Agregar(TPeticionComprobacion peticion) {
  std::lock_guard<std::mutex> l(m_);
  peticiones_.push_back(std::move(peticion));
  resultados_.emplace_back();
  return peticiones_.size() - 1;
}

void TComprobacionesEnParalelo::Empezar() {
  {
    std::lock_guard<std::mutex> l(m_);
    std::set<std::string> vistas;
    for (size_t i = 0; i < peticiones_.size(); ++i)
      if (vistas.insert(peticiones_[i].referencia).second) referencias_.push_back(i);
    duraciones_.assign(peticiones_.size(), 0);
    conReferencia_.assign(peticiones_.size(), false);
    estrechas_ = peticiones_;
  }
  for (int i = 0; i < hilos_; ++i)
    trabajadores_.push_back(std::make_unique<TTrabajador>(
        [this](const std::atomic<bool>& detener) { Trabajar(detener); },
        [this] {
          std::lock_guard<std::mutex> l(m_);
          fin_ = true;
          cambio_.notify_all();
        }));
}

bool TComprobacionesEnParalelo::Esperar(size_t i, int ms) {
  std::unique_lock<std::mutex> l(m_);
  return cambio_.wait_for(l, std::chrono::milliseconds(ms),
                          [&] { return i < resultados_.size() && resultados_[i].has_value(); });
}

TResultadoComprobacion TComprobacionesEnParalelo::Resultado(size_t i) {
  std::lock_guard<std::mutex> l(m_);
  return i < resultados_.size() && resultados_[i] ? *resultados_[i] : TResultadoComprobacion{};
}

size_t TComprobacionesEnParalelo::VerificadasCerca() {
  std::lock_guard<std::mutex> l(m_);
  return cerca_;
}

// Under m_, once every reference is in: rows `filas` (as `de` holds them) of the same recordings
// in order of their air, cut where the air between them or the group's length grows too long;
// each group in row order, the groups in the order of their first row.
std::vector<std::vector<size_t>> TComprobacionesEnParalelo::Agrupar(
    const std::vector<size_t>& filas, const std::vector<TPeticionComprobacion>& de) const {
  struct TTramo {
    std::string clave;
    double desde, hasta;
    size_t i;
  };
  std::vector<TTramo> tramos;
  for (size_t i : filas) {
    const TPeticionComprobacion& p = de[i];
    const double origen = p.grabaciones.empty() ? 0 : p.grabaciones[0].inicio;
    tramos.push_back({Clave(p, i), p.inicio - p.busqueda - origen,
                      p.inicio + duraciones_[i] + p.busqueda - origen, i});
  }
  std::sort(tramos.begin(), tramos.end(), [](const TTramo& a, const TTramo& b) {
    return a.clave != b.clave ? a.clave < b.clave : a.desde < b.desde;
  });
  std::vector<std::vector<size_t>> grupos;
  double desde = 0, hasta = 0;  // the current group's air
  for (size_t j = 0; j < tramos.size(); ++j) {
    const TTramo& t = tramos[j];
    const bool junto = j > 0 && tramos[j - 1].clave == t.clave && t.desde <= hasta + kUnir &&
                       std::max(hasta, t.hasta) - desde <= kTramoMaximo;
    if (!junto) {
      grupos.emplace_back();
      desde = t.desde;
      hasta = t.hasta;
    }
    hasta = std::max(hasta, t.hasta);
    grupos.back().push_back(t.i);
  }
  for (auto& g : grupos) std::sort(g.begin(), g.end());
  std::sort(grupos.begin(), grupos.end(),
            [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return grupos;
}

// Under m_, once every reference is in: each logger's first rows with a spot, searched whole.
void TComprobacionesEnParalelo::PlanearCalibracion() {
  std::map<std::string, size_t> tomadas;
  for (size_t i = 0; i < peticiones_.size(); ++i)
    if (conReferencia_[i] && !peticiones_[i].grabaciones.empty() &&
        tomadas[Grabador(peticiones_[i])]++ < kCalibracion)
      calibracion_.push_back(i);
  for (auto& g : Agrupar(calibracion_, peticiones_)) tareas_.push_back({{}, std::move(g)});
  tareasSinTerminar_ = tareas_.size();
  etapa_ = kCalibrando;
  if (tareasSinTerminar_ == 0) PlanearResto();
}

// Under m_, once the rows of the clocks are in: the rest, by the recordings they read. A row
// with a spot, of a logger whose clock is known, is first looked for near where it puts it
// (when that is inside its own search).
void TComprobacionesEnParalelo::PlanearResto() {
  std::map<std::string, std::vector<double>> desfases;
  for (size_t i : calibracion_)
    if (resultados_[i] && resultados_[i]->estado == kVerificado)
      desfases[Grabador(peticiones_[i])].push_back(resultados_[i]->desfase);
  std::map<std::string, double> relojes;
  for (const auto& [grabador, d] : desfases) relojes[grabador] = fid::comprobacion::Mediana(d);
  struct TPorClave {
    std::vector<size_t> estrechas, anchas;
  };
  std::map<std::string, TPorClave> porClave;
  for (size_t i = 0; i < peticiones_.size(); ++i) {
    if (resultados_[i]) continue;
    const TPeticionComprobacion& p = peticiones_[i];
    const auto reloj = relojes.find(Grabador(p));
    TPorClave& c = porClave[Clave(p, i)];
    if (conReferencia_[i] && reloj != relojes.end() &&
        std::abs(reloj->second) + kMargen < p.busqueda) {
      estrechas_[i].inicio = p.inicio + reloj->second;
      estrechas_[i].busqueda = kMargen;
      c.estrechas.push_back(i);
    } else {
      c.anchas.push_back(i);
    }
  }
  std::vector<TTarea> nuevas;
  for (auto& [clave, c] : porClave)
    nuevas.push_back({Agrupar(c.estrechas, estrechas_), std::move(c.anchas)});
  auto primera = [](const TTarea& t) {
    size_t f = t.anchas.empty() ? SIZE_MAX : t.anchas.front();
    for (const auto& g : t.estrechos) f = std::min(f, g.front());
    return f;
  };
  std::sort(nuevas.begin(), nuevas.end(),
            [&](const TTarea& a, const TTarea& b) { return primera(a) < primera(b); });
  for (auto& t : nuevas) tareas_.push_back(std::move(t));
  tareasSinTerminar_ += nuevas.size();
  etapa_ = kResto;
}

void TComprobacionesEnParalelo::Guardar(const std::vector<size_t>& filas,
                                        std::vector<TResultadoComprobacion> r) {
  std::lock_guard<std::mutex> l(m_);
  for (size_t j = 0; j < filas.size(); ++j) resultados_[filas[j]] = std::move(r[j]);
  cambio_.notify_all();
}

void TComprobacionesEnParalelo::Trabajar(const std::atomic<bool>& detener) {
  // First the references, one each: every later check finds them analysed.
  for (;;) {
    std::vector<std::pair<size_t, TPeticionComprobacion>> conEsta;
    {
      std::unique_lock<std::mutex> l(m_);
      if (fin_ || detener.load()) return;
      if (siguienteReferencia_ >= referencias_.size()) break;
      const std::string& ruta = peticiones_[referencias_[siguienteReferencia_++]].referencia;
      for (size_t i = 0; i < peticiones_.size(); ++i)
        if (peticiones_[i].referencia == ruta) conEsta.emplace_back(i, peticiones_[i]);
    }
    std::vector<double> duraciones;
    std::vector<bool> buscables;
    for (auto& [i, pet] : conEsta) {
      pet.detener = &detener;
      bool buscable = false;
      duraciones.push_back(fid::comprobacion::DuracionDelTramo(pet, &buscable));  // analysed on the first
      buscables.push_back(buscable);
    }
    std::lock_guard<std::mutex> l(m_);
    for (size_t j = 0; j < conEsta.size(); ++j) {
      duraciones_[conEsta[j].first] = duraciones[j];
      conReferencia_[conEsta[j].first] = buscables[j];
    }
    ++referenciasListas_;
    cambio_.notify_all();
  }
  {
    std::unique_lock<std::mutex> l(m_);
    cambio_.wait(l, [&] {
      return fin_ || detener.load() || referenciasListas_ == referencias_.size();
    });
    if (fin_ || detener.load()) return;
    if (etapa_ == kReferencias) {
      PlanearCalibracion();
      cambio_.notify_all();
    }
  }
  auto peticionesDe = [&](const std::vector<size_t>& filas,
                          const std::vector<TPeticionComprobacion>& de) {
    std::vector<TPeticionComprobacion> r;
    std::lock_guard<std::mutex> l(m_);
    for (size_t i : filas) {
      r.push_back(de[i]);
      r.back().detener = &detener;
    }
    return r;
  };
  for (;;) {
    TTarea tarea;
    {
      std::unique_lock<std::mutex> l(m_);
      cambio_.wait(l, [&] {
        return fin_ || detener.load() || siguienteTarea_ < tareas_.size() || etapa_ == kResto;
      });
      if (fin_ || detener.load() || siguienteTarea_ >= tareas_.size()) return;
      tarea = tareas_[siguienteTarea_++];
    }
    std::vector<size_t> anchas = tarea.anchas;
    for (const auto& grupo : tarea.estrechos) {
      const auto estrechas = peticionesDe(grupo, estrechas_);
      std::vector<TResultadoComprobacion> r =
          fid::comprobacion::ComprobarJuntos(estrechas, abierto_.get());
      std::vector<size_t> halladas;
      std::vector<TResultadoComprobacion> suyos;
      for (size_t j = 0; j < grupo.size(); ++j) {
        if (r[j].estado != kVerificado) {
          anchas.push_back(grupo[j]);
          continue;
        }
        // The offset from the report's time, not from where the clock put it.
        const double corrido = estrechas[j].inicio - peticiones_[grupo[j]].inicio;
        r[j].desfase = std::round((r[j].desfase + corrido) * 1000) / 1000;
        halladas.push_back(grupo[j]);
        suyos.push_back(std::move(r[j]));
      }
      {
        std::lock_guard<std::mutex> l(m_);
        cerca_ += halladas.size();
      }
      Guardar(halladas, std::move(suyos));
    }
    std::sort(anchas.begin(), anchas.end());
    std::vector<std::vector<size_t>> grupos;
    {
      std::lock_guard<std::mutex> l(m_);
      grupos = Agrupar(anchas, peticiones_);
    }
    for (const auto& grupo : grupos)
      Guardar(grupo, fid::comprobacion::ComprobarJuntos(peticionesDe(grupo, peticiones_),
                                                        abierto_.get()));
    std::lock_guard<std::mutex> l(m_);
    if (--tareasSinTerminar_ == 0 && etapa_ == kCalibrando) PlanearResto();
    cambio_.notify_all();
  }
}
