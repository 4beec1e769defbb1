/*
 * Translates paths written for another system, such as drive paths like D:\Audios, into local ones
 * through an ordered list of prefix=local lines. TraducirArchivo then corrects the letter case of
 * each missing name against the disk. Traducir turns backslashes into slashes and finds the first
 * line whose prefix matches a leading run of whole names, case ignored. It joins that line's local
 * folder with the rest of the path. A rest that climbs with ".." is refused, and the path is
 * returned untouched.
 */
#include "common/NvoMapaDeRutas.h"

#include <QString>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/NvoTexto.h"

namespace {

std::string ConDiagonales(std::string ruta) {
  std::replace(ruta.begin(), ruta.end(), '\\', '/');
  return ruta;
}

// True when any "/"-separated name in resto is exactly "..": "/a/../b" is, "/a..b" is not.
bool SubeDeCarpeta(const std::string& resto) {
  size_t inicio = 0;
  while (inicio <= resto.size()) {
    size_t fin = resto.find('/', inicio);
    if (fin == std::string::npos) fin = resto.size();
    if (resto.compare(inicio, fin - inicio, "..") == 0) return true;
    inicio = fin + 1;
  }
  return false;
}

bool IgualSinMayusculas(const std::string& a, const std::string& b) {
  return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
             .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())),
                      Qt::CaseInsensitive) == 0;
}

// `ruta` as it is when it exists, else walked name by name from the deepest folder that exists,
// each missing name replaced by one of its folder that differs only in case.
std::string SinDistinguirMayusculas(const std::string& ruta) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (ruta.empty() || fs::exists(ruta, ec)) return ruta;
  const fs::path p(ruta);
  fs::path actual = p.root_path();
  for (const fs::path& nombre : p.relative_path()) {
    const fs::path tal = actual / nombre;
    if (fs::exists(tal, ec)) {
      actual = tal;
      continue;
    }
    std::string elegido;
    // When several entries match, the smallest by byte order wins, so the result does not depend
    // on directory order. An unreadable folder ends the loop with no choice.
    for (fs::directory_iterator it(actual.empty() ? fs::path(".") : actual, ec), fin;
         !ec && it != fin; it.increment(ec)) {
      const std::string candidato = it->path().filename().string();
      if (IgualSinMayusculas(candidato, nombre.string()) &&
          (elegido.empty() || candidato < elegido))
        elegido = candidato;
    }
    // A name with no match at all gives back the whole path unchanged.
    if (elegido.empty()) return ruta;
    actual /= elegido;
  }
  return actual.string();
}

}  // namespace

std::string TMapaDeRutas::TraducirArchivo(const std::string& ruta) const {
  return SinDistinguirMayusculas(Traducir(ruta));
}

bool TMapaDeRutas::AgregarLinea(const std::string& linea) {
  const size_t p = linea.find('=');
  if (p == std::string::npos) return false;
  const std::string prefijo = Trim(linea.substr(0, p));
  const std::string local = Trim(linea.substr(p + 1));
  if (prefijo.empty() || local.empty()) return false;
  Agregar(prefijo, local);
  return true;
}

void TMapaDeRutas::Agregar(const std::string& prefijo, const std::string& local) {
  lineas_.push_back({prefijo, local});
}

TMapaDeRutas TMapaDeRutas::DeLineas(const std::vector<std::string>& lineas) {
  TMapaDeRutas m;
  for (const auto& l : lineas) {
    const std::string t = Trim(l);
    // Blank lines and lines starting with ';' or '#' are comments. A line AgregarLinea rejects is
    // dropped silently.
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    m.AgregarLinea(t);
  }
  return m;
}

std::string TMapaDeRutas::Traducir(const std::string& ruta) const {
  if (lineas_.empty() || ruta.empty()) return ruta;
  const std::string r = ConDiagonales(ruta);
  for (const auto& l : lineas_) {
    // With or without its last "\", the prefix names a folder ("D:\Audios" is not
    // "D:\Audios2"), so it can only end where a name of the path ends. The rest is kept byte for
    // byte: a name that is not UTF-8 still reaches its file.
    std::string prefijo = ConDiagonales(l.prefijo);
    while (!prefijo.empty() && prefijo.back() == '/') prefijo.pop_back();
    const QString buscado = QString::fromStdString(prefijo);
    size_t largo = std::string::npos;
    // Stops at the shortest leading run that matches, tested only at a '/' or at the end of r.
    for (size_t i = 0; i <= r.size() && largo == std::string::npos; ++i)
      if ((i == r.size() || r[i] == '/') && QString::fromUtf8(r.data(), static_cast<qsizetype>(i))
                                                    .compare(buscado, Qt::CaseInsensitive) == 0)
        largo = i;
    if (largo == std::string::npos) continue;
    // With "D:\Audios\" mapped to "/mnt/audios/", the path "d:\audios\a\b.wav" matches at 9, so
    // resto is "/a/b.wav" and the result is "/mnt/audios/a/b.wav".
    std::string resto = r.substr(largo);
    if (SubeDeCarpeta(resto)) return ruta;
    const bool terminaEnCarpeta = r.back() == '/';
    const size_t nombre = resto.find_first_not_of('/');
    resto.erase(0, nombre == std::string::npos ? resto.size() : nombre);
    std::string local = l.local;
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    // A local root "/" is not doubled: the rest joins as "/a/b.wav".
    const bool raiz = local == "/";
    // The path names the mapped folder itself, and its trailing '/' is kept.
    if (resto.empty()) return terminaEnCarpeta && !raiz ? local + "/" : local;
    return (raiz ? "" : local) + "/" + resto;
  }
  return ruta;
}
