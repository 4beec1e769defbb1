/*
 * Keeps what a batch of cuts can reuse from one cut to the next. This covers the INI cutting
 * settings read once, each month folder's list of .m4a files, the measured length of each
 * recording, and a few open recordings. Lengths and open recordings are keyed by path and checked
 * against the file's size and change time, so a file that changes on disk is measured or opened
 * again. Open recordings are capped at three, and the one used least recently is dropped first.
 * Largo opens through Abierta only when asked to, and falls back to DuracionArchivo otherwise.
 */
#include "proofs/SesionDeCortes.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "Mp4Remux.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"
#include "proofs/Grabaciones.h"
#include "proofs/HerramientaDeCorte.h"

namespace {

const char* const kSeccion = "MP4BOX";

// A key's value; a missing key is written back with its default.
std::string ValorMp4Box(TIniFile& ini, const std::string& clave, const std::string& omision) {
  // A marker that no stored value can equal, so an empty value already in the INI is kept and not
  // overwritten with the default.
  const std::string falta = "\n";  // no INI value holds a line break
  const std::string v = ini.ReadString(kSeccion, clave, falta);
  if (v != falta) return v;
  try {
    ini.WriteString(kSeccion, clave, omision);
  } catch (const std::exception& e) {
    // A read-only program folder must not stop the cut; the default serves.
    EscribirLog("CortaFidente: " + std::string(e.what()), 0, true);
  }
  return omision;
}

// A file's identity on disk, to notice that it changed.
struct TVersion {
  // Stays -1 when stat fails. A missing file then never matches a present one, though two missing
  // readings match each other.
  off_t tamano = -1;
  timespec cambio{};
  bool operator==(const TVersion& o) const {
    return tamano == o.tamano && cambio.tv_sec == o.cambio.tv_sec &&
           cambio.tv_nsec == o.cambio.tv_nsec;
  }
};

TVersion VersionDe(const std::string& ruta) {
  TVersion v;
  struct stat st {};
  if (stat(ruta.c_str(), &st) == 0) {
    v.tamano = st.st_size;
    v.cambio = st.st_mtim;
  }
  return v;
}

}  // namespace

bool TAjustesDeCorte::EnProceso() const {
  // Only the default templates together with this program's own tool allow the cut to run in this
  // process.
  return cat == kCatOmision && split == kSplitOmision && EsEstaHerramienta(exe);
}

struct TSesionDeCortes::TDatos {
  std::optional<TAjustesDeCorte> ajustes;
  // Filled on a month's first lookup only. Files added to that folder later in the session are not
  // seen.
  std::map<std::string, std::vector<std::string>> meses;  // the .m4a files, in the walk's order
  struct TLargo {
    TVersion version;
    double segundos = 0;
    std::string error;
  };
  std::map<std::string, TLargo> largos;
  struct TAbierta {
    TVersion version;
    std::unique_ptr<TGrabacionMp4> grabacion;
    long uso = 0;
  };
  std::map<std::string, TAbierta> abiertas;
  long usos = 0;
  // A batch moves through the hours: the current recording and the next are the ones reused.
  static constexpr size_t kAbiertas = 3;
};

TSesionDeCortes::TSesionDeCortes() : datos(std::make_unique<TDatos>()) {}
TSesionDeCortes::~TSesionDeCortes() = default;

const TAjustesDeCorte& TSesionDeCortes::Ajustes(TIniFile& ini) {
  // Read once per session, so later changes to the INI do not reach this batch.
  if (!datos->ajustes)
    datos->ajustes = TAjustesDeCorte{ValorMp4Box(ini, "CATPARAMS", kCatOmision),
                                     ValorMp4Box(ini, "SPLITPARAMS", kSplitOmision),
                                     ValorMp4Box(ini, "EXEPATH", Mp4BoxIncluido())};
  return *datos->ajustes;
}

std::string TSesionDeCortes::Busca(const std::string& raiz, TDateTime momento, TDateTime& inicio,
                                   int& archivos) {
  const std::string carpetaMes = IncluyeSeparador(raiz) + FormatDateTime("YYYY MM", momento);
  if (!ExisteCarpeta(carpetaMes)) return "";
  auto m = datos->meses.find(carpetaMes);
  if (m == datos->meses.end()) {
    m = datos->meses.emplace(carpetaMes, std::vector<std::string>()).first;
    RecorrerArchivos(carpetaMes, ".m4a", true,
                     [&m](const std::string& ruta) { m->second.push_back(ruta); });
  }
  TBusquedaGrabacion busqueda;
  busqueda.momento = momento;
  // Every listed file is passed through the lookup again for each moment. Only the folder walk is
  // cached.
  for (const auto& ruta : m->second) busqueda.DoOnFile(ruta);
  inicio = busqueda.mejorInicio;
  archivos = busqueda.archivos;
  return busqueda.mejorRuta;
}

double TSesionDeCortes::Largo(const std::string& ruta, bool abriendo, std::string& error) {
  const TVersion v = VersionDe(ruta);
  auto l = datos->largos.find(ruta);
  // A length is measured again when it is first asked for or when the file's size or change time
  // has moved.
  if (l == datos->largos.end() || !(l->second.version == v)) {
    TDatos::TLargo nuevo;
    nuevo.version = v;
    std::string problema;
    TGrabacionMp4* g = abriendo ? Abierta(ruta, problema) : nullptr;
    const long long declarado = g != nullptr ? g->LargoDeclarado() : 0;
    constexpr long long kMuestras = 44100;
    // Treats the declared length as millionths of a second and rounds it to the nearest 1/44100 s.
    // For example, 3,600,000,000 gives 158,760,000 samples, which is 3600.0 s. A file without a
    // usable declared length, or not opened, is measured by DuracionArchivo instead.
    if (declarado > 0 && g->AudioDecodificable())
      nuevo.segundos = static_cast<double>((declarado * kMuestras + 500000) / 1000000) / kMuestras;
    else
      nuevo.segundos = DuracionArchivo(ruta, nuevo.error);
    l = datos->largos.insert_or_assign(ruta, std::move(nuevo)).first;
  }
  error = l->second.error;
  return l->second.segundos;
}

TGrabacionMp4* TSesionDeCortes::Abierta(const std::string& ruta, std::string& error) {
  auto& abiertas = datos->abiertas;
  const TVersion v = VersionDe(ruta);
  auto a = abiertas.find(ruta);
  // A cached recording whose file changed is dropped before it can be used with stale contents.
  if (a != abiertas.end() && !(a->second.version == v)) {
    abiertas.erase(a);
    a = abiertas.end();
  }
  if (a == abiertas.end()) {
    // The least recently used recording is evicted before the new one is opened, so it is gone
    // even if that open fails.
    if (abiertas.size() >= TDatos::kAbiertas) {
      auto vieja = std::min_element(abiertas.begin(), abiertas.end(),
                                    [](auto& x, auto& y) { return x.second.uso < y.second.uso; });
      abiertas.erase(vieja);
    }
    auto g = std::make_unique<TGrabacionMp4>();
    // A failed open caches nothing, so the next call tries again.
    if (!g->Abrir(ruta, error)) return nullptr;
    a = abiertas.emplace(ruta, TDatos::TAbierta{v, std::move(g), 0}).first;
  }
  // A session-wide counter orders the uses; the smallest value is the one evicted.
  a->second.uso = ++datos->usos;
  return a->second.grabacion.get();
}
