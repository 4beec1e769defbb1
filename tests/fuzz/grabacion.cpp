// Recording names: the start each one carries and the choice of the recording of a moment.
// Input: lines; the first names the moment sought (its start plus the seconds in its last
// byte), the others are the month folder's recordings.
#include <optional>
#include <string>
#include <vector>

#include "FuzzApoyo.h"
#include "proofs/NombresGrabacion.h"

namespace {

std::vector<std::string> Lineas(const std::string& texto) {
  std::vector<std::string> r(1);
  for (char c : texto) {
    if (c == '\n')
      r.emplace_back();
    else
      r.back() += c;
  }
  return r;
}

long long Hora(long long ms) { return ms >= 0 ? ms / 3600000 : -((-ms + 3599999) / 3600000); }

std::optional<TDateTime> Inicio(const std::string& ruta) {
  try {
    const TDateTime t = InicioDeGrabacion(ruta);
    // What was read must be the digits of the last 19 characters (UTF-8).
    std::vector<std::string> c;
    for (size_t i = ruta.size(); i > 0 && c.size() < 19;) {
      size_t j = i - 1;
      while (j > 0 && (static_cast<unsigned char>(ruta[j]) & 0xC0) == 0x80) --j;
      if ((static_cast<unsigned char>(ruta[j]) & 0xC0) == 0x80) break;  // no lead byte left
      c.insert(c.begin(), ruta.substr(j, i - j));
      i = j;
    }
    // A text of 15 to 18 characters reads from its first one, as it always has.
    FUZZ_CHECK(c.size() >= 15, "un nombre corto dio un inicio");
    auto numero = [&](size_t desde, size_t largo) {
      int n = 0;
      for (size_t k = desde; k < desde + largo; ++k) n = n * 10 + (c[k][0] - '0');
      return n;
    };
    int anio, mes, dia, hora, minuto, segundo, ms;
    DecodeDateTime(t, anio, mes, dia, hora, minuto, segundo, ms);
    FUZZ_CHECK(anio == numero(0, 4) && mes == numero(4, 2) && dia == numero(6, 2),
               "fecha distinta a la escrita");
    FUZZ_CHECK(
        hora == numero(9, 2) && minuto == numero(11, 2) && segundo == numero(13, 2) && ms == 0,
        "hora distinta a la escrita");
    return t;
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepararFuzz();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  const std::vector<std::string> lineas =
      Lineas(std::string(reinterpret_cast<const char*>(datos), largo));
  std::vector<std::optional<TDateTime>> inicios;
  for (const std::string& l : lineas) inicios.push_back(Inicio(l));
  if (!inicios[0]) return 0;
  const int extra = lineas[0].empty() ? 0 : static_cast<unsigned char>(lineas[0].back()) % 60;
  TBusquedaGrabacion b;
  b.momento = *inicios[0] + extra * 60 / 86400.0;
  for (size_t i = 1; i < lineas.size(); ++i)
    if (inicios[i]) b.Elegir(lineas[i], *inicios[i]);
  // The kept one began in the moment's hour, at or before it, and no later candidate exists.
  const long long m = MsEnteros(b.momento);
  size_t mejor = 0;
  for (size_t i = 1; i < lineas.size(); ++i) {
    if (!inicios[i]) continue;
    const long long s = MsEnteros(*inicios[i]);
    if (s <= m && Hora(s) == Hora(m) && (mejor == 0 || s > MsEnteros(*inicios[mejor]))) mejor = i;
  }
  if (mejor == 0) {
    FUZZ_CHECK(b.mejorRuta.empty(), "eligió una grabación de otra hora");
  } else {
    FUZZ_CHECK(b.mejorRuta == lineas[mejor], "no eligió la primera de las más tardías");
    FUZZ_CHECK(b.mejorInicio == *inicios[mejor], "el inicio elegido no es el de su nombre");
  }
  return 0;
}
