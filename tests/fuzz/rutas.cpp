// The [RUTAS] map and the Windows-1252 text of a Config.db from the Windows program, on any
// bytes. The lines up to the first empty one are the map's, the rest are paths to translate. A
// translated path stays inside its local folder, and text read as Windows-1252 is UTF-8 that
// gives back the same bytes.
#include <QString>
#include <string>
#include <vector>

#include "FuzzApoyo.h"
#include "common/NvoMapaDeRutas.h"
#include "common/NvoTexto.h"
#include "common/NvoWindows1252.h"

namespace {

std::vector<std::string> Lineas(const std::string& texto) {
  std::vector<std::string> r;
  size_t inicio = 0;
  while (inicio <= texto.size()) {
    size_t fin = texto.find('\n', inicio);
    if (fin == std::string::npos) fin = texto.size();
    r.push_back(texto.substr(inicio, fin - inicio));
    inicio = fin + 1;
  }
  return r;
}

bool TieneComponente(const std::string& resto, const std::string& nombre) {
  size_t inicio = 0;
  while (inicio <= resto.size()) {
    size_t fin = resto.find('/', inicio);
    if (fin == std::string::npos) fin = resto.size();
    if (resto.compare(inicio, fin - inicio, nombre) == 0) return true;
    inicio = fin + 1;
  }
  return false;
}

// `ruta` lies in the local folder `local` (as a line of the map writes it), and what follows
// the folder neither climbs out of it nor holds a Windows separator.
bool DentroDe(const std::string& ruta, std::string local) {
  while (local.size() > 1 && local.back() == '/') local.pop_back();
  std::string resto;
  if (local == "/") {
    if (ruta.empty() || ruta[0] != '/') return false;
    resto = ruta.substr(1);
  } else {
    if (ruta.compare(0, local.size(), local) != 0) return false;
    resto = ruta.substr(local.size());
    if (!resto.empty() && resto[0] != '/') return false;
  }
  return !TieneComponente(resto, "..") && resto.find('\\') == std::string::npos;
}

// The local folders of the lines DeLineas takes, read as it reads them.
std::vector<std::string> Locales(const std::vector<std::string>& lineas) {
  std::vector<std::string> r;
  for (const auto& l : lineas) {
    const std::string t = Trim(l);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    const size_t p = t.find('=');
    if (p == std::string::npos) continue;
    const std::string prefijo = Trim(t.substr(0, p)), local = Trim(t.substr(p + 1));
    if (!prefijo.empty() && !local.empty()) r.push_back(local);
  }
  return r;
}

void RevisarTraduccion(const TMapaDeRutas& mapa, const std::vector<std::string>& locales,
                       const std::string& ruta) {
  const std::string local = mapa.Traducir(ruta);
  if (locales.empty()) FUZZ_CHECK(local == ruta, "un mapa vacío cambió la ruta");
  if (local == ruta) return;
  bool dentro = false;
  for (const auto& l : locales) dentro = dentro || DentroDe(local, l);
  FUZZ_CHECK(dentro, "la ruta traducida sale de su carpeta local");
}

void RevisarWindows1252(const std::string& bytes) {
  const std::string utf8 = Utf8DeWindows1252(bytes.data(), bytes.size());
  FUZZ_CHECK(EsUtf8Valido(utf8.data(), utf8.size()), "la lectura Windows-1252 no es UTF-8");
  // Every character read is in the BMP and no surrogate: Qt's own decoder agrees exactly.
  FUZZ_CHECK(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUtf8() ==
                 QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())),
             "Qt no lee el UTF-8 igual");
  std::string vuelta;
  FUZZ_CHECK(Windows1252DeUtf8(utf8, vuelta), "lo leído no vuelve a Windows-1252");
  FUZZ_CHECK(vuelta == bytes, "la vuelta a Windows-1252 cambió los bytes");
  const std::string texto = TextoUtf8OWindows1252(bytes.data(), bytes.size());
  FUZZ_CHECK(EsUtf8Valido(texto.data(), texto.size()), "el texto leído no es UTF-8");
  if (EsUtf8Valido(bytes.data(), bytes.size()))
    FUZZ_CHECK(texto == bytes, "un texto UTF-8 se cambió al leerlo");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  const std::string bytes(reinterpret_cast<const char*>(datos), largo);
  RevisarWindows1252(bytes);

  const std::vector<std::string> todas = Lineas(bytes);
  std::vector<std::string> delMapa, rutas;
  bool enRutas = false;
  for (const auto& l : todas) {
    if (!enRutas && l.empty()) {
      enRutas = true;
      continue;
    }
    (enRutas ? rutas : delMapa).push_back(l);
  }
  if (!enRutas) rutas = delMapa;  // no empty line: the map's lines are its paths too
  const TMapaDeRutas mapa = TMapaDeRutas::DeLineas(delMapa);
  const std::vector<std::string> locales = Locales(delMapa);
  FUZZ_CHECK(mapa.Vacio() == locales.empty(), "el mapa no tomó las líneas que debía");
  for (const auto& ruta : rutas) {
    RevisarTraduccion(mapa, locales, ruta);
    // The same path as a Config.db of the Windows program holds it.
    RevisarTraduccion(mapa, locales, TextoUtf8OWindows1252(ruta.data(), ruta.size()));
  }
  // A line added by hand is taken only when it is one.
  TMapaDeRutas una;
  const bool tomada = una.AgregarLinea(delMapa.empty() ? bytes : delMapa.front());
  FUZZ_CHECK(tomada != una.Vacio(), "AgregarLinea no dice lo que hizo");
  return 0;
}
