#include "comprobacion/ComprobacionesEnParalelo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "common/NvoTrabajador.h"

namespace {
// Requests whose searched air lies closer than this are read at once: decoding the seconds
// between costs less than opening and seeking again.
constexpr double kUnir = 20;
// A group's air is analysed whole in memory (about 11 MB for ten minutes): longer runs of
// requests are split.
constexpr double kTramoMaximo = 1200;
}  // namespace

TComprobacionesEnParalelo::TComprobacionesEnParalelo(int hilos) : hilos_(hilos) {}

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

// Under m_, once every reference is in: requests of the same recordings (the same files at the
// same distances) in order of their air, cut where the air between them or the group's length
// grows too long.
void TComprobacionesEnParalelo::Agrupar() {
  struct TTramo {
    std::string clave;
    double desde, hasta;
    size_t i;
  };
  std::vector<TTramo> tramos;
  for (size_t i = 0; i < peticiones_.size(); ++i) {
    const TPeticionComprobacion& p = peticiones_[i];
    std::string clave;
    const double origen = p.grabaciones.empty() ? 0 : p.grabaciones[0].inicio;
    for (const auto& g : p.grabaciones)
      clave += g.ruta + '\n' + std::to_string(std::llround((g.inicio - origen) * 1000)) + '\n';
    if (p.grabaciones.empty()) clave = "\n" + std::to_string(i);  // no air: alone
    tramos.push_back({clave, p.inicio - p.busqueda - origen,
                      p.inicio + duraciones_[i] + p.busqueda - origen, i});
  }
  std::sort(tramos.begin(), tramos.end(), [](const TTramo& a, const TTramo& b) {
    return a.clave != b.clave ? a.clave < b.clave : a.desde < b.desde;
  });
  double desde = 0, hasta = 0;  // the current group's air
  for (size_t j = 0; j < tramos.size(); ++j) {
    const TTramo& t = tramos[j];
    const bool junto = j > 0 && tramos[j - 1].clave == t.clave && t.desde <= hasta + kUnir &&
                       std::max(hasta, t.hasta) - desde <= kTramoMaximo;
    if (!junto) {
      grupos_.emplace_back();
      desde = t.desde;
      hasta = t.hasta;
    }
    hasta = std::max(hasta, t.hasta);
    grupos_.back().push_back(t.i);
  }
  for (auto& g : grupos_) std::sort(g.begin(), g.end());
  std::sort(grupos_.begin(), grupos_.end(),
            [](const auto& a, const auto& b) { return a.front() < b.front(); });
  agrupado_ = true;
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
    for (auto& [i, pet] : conEsta) {
      pet.detener = &detener;
      duraciones.push_back(fid::comprobacion::DuracionDelTramo(pet));  // analysed on the first
    }
    std::lock_guard<std::mutex> l(m_);
    for (size_t j = 0; j < conEsta.size(); ++j) duraciones_[conEsta[j].first] = duraciones[j];
    ++referenciasListas_;
    cambio_.notify_all();
  }
  {
    std::unique_lock<std::mutex> l(m_);
    cambio_.wait(l, [&] {
      return fin_ || detener.load() || referenciasListas_ == referencias_.size() || agrupado_;
    });
    if (fin_ || detener.load()) return;
    if (!agrupado_) {
      Agrupar();
      cambio_.notify_all();
    }
  }
  for (;;) {
    std::vector<TPeticionComprobacion> grupo;
    std::vector<size_t> indices;
    {
      std::unique_lock<std::mutex> l(m_);
      if (fin_ || detener.load() || siguienteGrupo_ >= grupos_.size()) return;
      indices = grupos_[siguienteGrupo_++];
      for (size_t i : indices) {
        grupo.push_back(peticiones_[i]);
        grupo.back().detener = &detener;
      }
    }
    std::vector<TResultadoComprobacion> r = fid::comprobacion::ComprobarJuntos(grupo);
    std::lock_guard<std::mutex> l(m_);
    for (size_t j = 0; j < indices.size(); ++j) resultados_[indices[j]] = std::move(r[j]);
    cambio_.notify_all();
  }
}
