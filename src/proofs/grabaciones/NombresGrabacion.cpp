#include "proofs/NombresGrabacion.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"

// Whole milliseconds: moments made by arithmetic on day counts drift below the exact value,
// which must not move them into the previous hour or before a recording's start.
long long MsEnteros(TDateTime t) { return std::llround(t * kMsPorDia); }

namespace {

constexpr long long kMsPorHora = 3600000LL;

long long Ms(TDateTime t) { return MsEnteros(t); }

long long HoraAbsoluta(long long ms) {
  return ms >= 0 ? ms / kMsPorHora : -((-ms + kMsPorHora - 1) / kMsPorHora);
}

// The last `n` characters of a UTF-8 text, one view per character.
std::vector<std::string_view> Ultimos(const std::string& s, int n) {
  std::vector<std::string_view> r;
  size_t fin = s.size();
  for (size_t i = s.size(); i > 0 && static_cast<int>(r.size()) < n;) {
    --i;
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    r.insert(r.begin(), std::string_view(s).substr(i, fin - i));
    fin = i;
  }
  return r;
}

// Characters [desde, desde + largo) as a decimal number; digits only.
int Entero(const std::vector<std::string_view>& nombre, size_t desde, size_t largo) {
  std::string t;
  bool ok = desde + largo <= nombre.size();
  for (size_t i = desde; i < std::min(desde + largo, nombre.size()); ++i) {
    t += nombre[i];
    ok = ok && nombre[i].size() == 1 && nombre[i][0] >= '0' && nombre[i][0] <= '9';
  }
  if (!ok) throw EConvertError("'" + t + "' no es un número entero válido");
  return std::stoi(t);
}

std::string Texto(const std::vector<std::string_view>& caracteres) {
  std::string r;
  for (auto c : caracteres) r += c;
  return r;
}

}  // namespace

TDateTime InicioDeGrabacion(const std::string& ruta) {
  // yyyymmdd?hhnnss.m4a
  const auto n = Ultimos(ruta, 19);
  const int anio = Entero(n, 0, 4), mes = Entero(n, 4, 2), dia = Entero(n, 6, 2);
  const int hora = Entero(n, 9, 2), minuto = Entero(n, 11, 2), segundo = Entero(n, 13, 2);
  if (anio < 1 || mes < 1 || mes > 12 || dia < 1 || dia > DiasDelMes(anio, mes))
    throw EConvertError("Fecha inválida en el nombre " + Texto(n));
  if (hora > 23 || minuto > 59 || segundo > 59)
    throw EConvertError("Hora inválida en el nombre " + Texto(n));
  return EncodeDateTime(anio, mes, dia, hora, minuto, segundo);
}

void TBusquedaGrabacion::DoOnFile(const std::string& ruta) {
  ++archivos;
  try {
    Elegir(ruta, InicioDeGrabacion(ruta));
  } catch (const std::exception& e) {
    EscribirLog("Silent except: OndarisUtils.DoOnFile -> " + NombreDeClase(e) + ": " + e.what(), 0,
                true);
  }
}

void TBusquedaGrabacion::Elegir(const std::string& ruta, TDateTime inicio) {
  const long long i = Ms(inicio), m = Ms(momento);
  // Same day and same clock hour, at or before the moment; the first of equal starts stays.
  // The best start is compared only once there is one: day 0 and earlier are moments too.
  if (HoraAbsoluta(i) == HoraAbsoluta(m) && i <= m && (mejorRuta.empty() || i > Ms(mejorInicio))) {
    mejorInicio = inicio;
    mejorRuta = ruta;
  }
}
