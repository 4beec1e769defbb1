/*
 * Stores moments as TDateTime, a double counting days from 1899-12-30 with the time of day as its
 * fraction. It converts to and from civil dates with integer day arithmetic. Decoding,
 * DiaDeLaSemana, SoloFecha and SoloHora all round to the millisecond first, so they agree on a
 * value that rounds into the next day. FormatDateTime reads a pattern of letter runs and writes
 * Spanish month and day names. The fid::common Ahora lets an environment variable pin the current
 * moment.
 */
#include "common/NvoFechas.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// Days from 1899-12-30 to a civil date (proleptic Gregorian), via days-from-civil.
long long DiasDesdeCivil(int y, unsigned m, unsigned d) {
  // Moves January and February to the end of the previous year so a leap day falls last in the
  // counted year: 2024-02-29 becomes day 365, zero-based, of the year that starts in March 2023.
  y -= m <= 2;
  // The 400-year Gregorian cycle holding y, floored so that negative years land in the right
  // cycle.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;  // days since 1970-01-01
}
constexpr long long kDias1970 = 25569;  // 1970-01-01 as a day count

void CivilDesdeDias(long long z, int& y, int& m, int& d) {
  // Inverse of DiasDesdeCivil: z counts days since 1970-01-01, and the steps undo the March-based
  // year. The month comes back to 1..12, and the year is bumped for January and February.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const char* const kMesesLargos[] = {"enero", "febrero", "marzo", "abril", "mayo", "junio",
                                    "julio", "agosto", "septiembre", "octubre", "noviembre",
                                    "diciembre"};
const char* const kMesesCortos[] = {"ene", "feb", "mar", "abr", "may", "jun",
                                    "jul", "ago", "sep", "oct", "nov", "dic"};
const char* const kDiasLargos[] = {"domingo", "lunes",   "martes", "miércoles",
                                   "jueves",  "viernes", "sábado"};
const char* const kDiasCortos[] = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};

// Two digits with a leading zero; a value over 99 keeps all its digits.
std::string Dos(int v) {
  char b[16];
  snprintf(b, sizeof b, "%02d", v);
  return b;
}

}  // namespace

TDateTime EncodeDate(int anio, int mes, int dia) {
  // 1970-01-01 gives 0 + 25569 = 25569.0, and 1899-12-30 gives 0.0.
  return static_cast<double>(DiasDesdeCivil(anio, mes, dia) + kDias1970);
}

TDateTime EncodeTime(int hora, int minuto, int segundo, int ms) {
  // The fraction of a day, so 12:00:00.000 gives 0.5. Out-of-range fields are not wrapped, so hour
  // 25 adds more than a day.
  return ((hora * 3600.0 + minuto * 60.0 + segundo) * 1000.0 + ms) / kMsPorDia;
}

TDateTime EncodeDateTime(int anio, int mes, int dia, int hora, int minuto, int segundo, int ms) {
  return EncodeDate(anio, mes, dia) + EncodeTime(hora, minuto, segundo, ms);
}

void DecodeDateTime(TDateTime fecha, int& anio, int& mes, int& dia, int& hora, int& minuto,
                    int& segundo, int& ms) {
  const long long total = std::llround(fecha * kMsPorDia);
  // Division truncates toward zero, so a negative fecha needs the fix below. For -0.25, dias is 0
  // and resto is -21600000; after the fix that is day -1 at 18:00, that is 1899-12-29 18:00.
  long long dias = total / 86400000LL;
  long long resto = total % 86400000LL;
  if (resto < 0) {  // dates before 1899-12-30 keep a positive time of day
    resto += 86400000LL;
    dias -= 1;
  }
  CivilDesdeDias(dias - kDias1970, anio, mes, dia);
  hora = static_cast<int>(resto / 3600000);
  minuto = static_cast<int>(resto / 60000 % 60);
  segundo = static_cast<int>(resto / 1000 % 60);
  ms = static_cast<int>(resto % 1000);
}

void DecodeDate(TDateTime fecha, int& anio, int& mes, int& dia) {
  int h, n, s, z;
  DecodeDateTime(fecha, anio, mes, dia, h, n, s, z);
}

int DiaDeLaSemana(TDateTime fecha) {
  // Days since 1899-12-30, floored. d=0 gives (0+7+6)%7+1 = 7 and d=1 gives 1 (Sunday), so 1 is
  // Sunday and 7 is Saturday. The +7 keeps the remainder of a negative d from going below zero.
  const long long d = static_cast<long long>(std::floor(RedondeaMs(fecha)));
  // 1899-12-30 was a Saturday (7).
  return static_cast<int>(((d % 7) + 7 + 6) % 7) + 1;
}

int DiasDelMes(int anio, int mes) {
  static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bisiesto = (anio % 4 == 0 && anio % 100 != 0) || anio % 400 == 0;
  // mes must be 1..12; any other value indexes outside k.
  return mes == 2 && bisiesto ? 29 : k[mes - 1];
}

// Rounds to the nearest whole millisecond of the day.
TDateTime RedondeaMs(TDateTime fecha) { return std::round(fecha * kMsPorDia) / kMsPorDia; }

// floor, not truncation, so a date before 1899-12-30 still gives the start of its day: -0.25 gives
// -1.0.
TDateTime SoloFecha(TDateTime fecha) { return std::floor(RedondeaMs(fecha)); }

TDateTime SoloHora(TDateTime fecha) {
  const TDateTime r = RedondeaMs(fecha);
  // Always in [0, 1), even for negative dates: -0.25 gives 0.75.
  return r - std::floor(r);
}

TDateTime Ahora() {
  using namespace std::chrono;
  const auto ahora = system_clock::now();
  const std::time_t t = system_clock::to_time_t(ahora);
  // Milliseconds within the current second, taken from the same clock reading as t so the two
  // agree.
  const int ms = static_cast<int>(
      duration_cast<milliseconds>(ahora.time_since_epoch()).count() % 1000);
  std::tm tm{};
  // Converts to local time with the reentrant variant.
  localtime_r(&t, &tm);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec, ms);
}

TDateTime Hoy() { return SoloFecha(Ahora()); }

TDateTime IncMes(TDateTime fecha, int meses) {
  int y, m, d, h, n, s, z;
  DecodeDateTime(fecha, y, m, d, h, n, s, z);
  // Counts months from year 0. 2024-01-31 plus one month gives total 24288 + 0 + 1, so 2024-02,
  // and the day is clamped from 31 to 29. The time of day is kept.
  int total = y * 12 + (m - 1) + meses;
  y = total / 12;
  m = total % 12 + 1;
  d = std::min(d, DiasDelMes(y, m));
  return EncodeDateTime(y, m, d, h, n, s, z);
}

const char* NombreMes(int mes, bool largo) {
  return largo ? kMesesLargos[mes - 1] : kMesesCortos[mes - 1];
}

const char* NombreDia(int diaSemana, bool largo) {
  // diaSemana runs from 1 (Sunday) to 7, as DiaDeLaSemana returns it.
  return largo ? kDiasLargos[diaSemana - 1] : kDiasCortos[diaSemana - 1];
}

std::string FormatDateTime(const std::string& f, TDateTime fecha) {
  int y, mo, d, h, n, s, z;
  DecodeDateTime(fecha, y, mo, d, h, n, s, z);
  std::string out;
  const size_t len = f.size();
  // ASCII-only lowering, so pattern letters match in either case.
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  // Length of the run of the same letter starting at i, case ignored: "yyyy" gives 4.
  auto corrida = [&](size_t i) {
    size_t j = i;
    while (j < len && lower(f[j]) == lower(f[i])) ++j;
    return j - i;
  };
  bool ultimoFueHora = false;
  size_t i = 0;
  while (i < len) {
    const char c = lower(f[i]);
    // Quoted text, in single or double quotes, is copied without the quotes; an unclosed quote
    // copies to the end.
    if (f[i] == '"' || f[i] == '\'') {
      const char q = f[i];
      size_t j = i + 1;
      while (j < len && f[j] != q) out += f[j++];
      i = j < len ? j + 1 : j;
      continue;
    }
    // Picks the case of the marker from the first letter of the pattern; the hour written by "h"
    // stays on the 24-hour clock.
    if (c == 'a' && (f.compare(i, 5, "am/pm") == 0 || f.compare(i, 5, "AM/PM") == 0)) {
      out += h < 12 ? (f[i] == 'a' ? "am" : "AM") : (f[i] == 'a' ? "pm" : "PM");
      i += 5;
      continue;
    }
    if (c == 'a' && f.compare(i, 5, "ampm") == 0) {
      out += h < 12 ? "a.m." : "p.m.";
      i += 4;
      continue;
    }
    // Only these letters form runs. Any other character counts as one and is copied as it is.
    const size_t k = (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 'n' || c == 's' ||
                      c == 'z')
                         ? corrida(i)
                         : 1;
    switch (c) {
      case 'y':
        // "y" and "yy" give two digits; three or more give the full year.
        out += k <= 2 ? Dos(y % 100) : std::to_string(y);
        ultimoFueHora = false;
        break;
      case 'm': {
        // "m" follows "h" or precedes "s": minutes.
        bool minutos = ultimoFueHora && k <= 2;
        if (!minutos && k <= 2) {
          // Otherwise it looks past non-letters for an 's'. In "mm:ss" the run is minutes; in
          // "dd/mm/yyyy" it is the month, because the next letter is 'y'.
          size_t j = i + k;
          while (j < len && !std::isalpha(static_cast<unsigned char>(f[j]))) ++j;
          minutos = j < len && lower(f[j]) == 's';
        }
        if (minutos)
          out += k == 1 ? std::to_string(n) : Dos(n);
        else if (k == 1)
          out += std::to_string(mo);
        else if (k == 2)
          out += Dos(mo);
        else if (k == 3)
          out += NombreMes(mo, false);
        else
          out += NombreMes(mo, true);
        ultimoFueHora = false;
        break;
      }
      case 'd':
        if (k == 1)
          out += std::to_string(d);
        else if (k == 2)
          out += Dos(d);
        else if (k == 3)
          out += NombreDia(DiaDeLaSemana(fecha), false);
        else
          out += NombreDia(DiaDeLaSemana(fecha), true);
        ultimoFueHora = false;
        break;
      case 'h':
        out += k == 1 ? std::to_string(h) : Dos(h);
        // Separators such as ':' do not clear this flag, so the "mm" in "hh:mm" reads as minutes.
        ultimoFueHora = true;
        break;
      case 'n':
        out += k == 1 ? std::to_string(n) : Dos(n);
        ultimoFueHora = false;
        break;
      case 's':
        out += k == 1 ? std::to_string(s) : Dos(s);
        ultimoFueHora = false;
        break;
      case 'z': {
        char b[8];
        // "z" and "zz" give the milliseconds unpadded; three or more letters pad them to three
        // digits.
        snprintf(b, sizeof b, k >= 3 ? "%03d" : "%d", z);
        out += b;
        ultimoFueHora = false;
        break;
      }
      default:
        out += f[i];  // separators "/" and ":" are fixed to themselves
        break;
    }
    i += k;
  }
  return out;
}

QDate AQDate(TDateTime fecha) {
  int y, mo, d;
  DecodeDate(fecha, y, mo, d);
  // Only the date is kept; any time of day is dropped.
  return QDate(y, mo, d);
}

TDateTime DeQDate(const QDate& f) { return EncodeDate(f.year(), f.month(), f.day()); }

namespace fid::common {

TDateTime Ahora(std::string* error) {
  const char* fijado = std::getenv("FIDENTES_AHORA");
  // An unset or empty FIDENTES_AHORA means the real clock.
  if (fijado == nullptr || *fijado == 0) return ::Ahora();
  const QDateTime t = QDateTime::fromString(QString::fromUtf8(fijado), Qt::ISODate);
  // A value that does not parse falls back to the real clock and reports through error when a
  // target is given.
  if (!t.isValid()) {
    if (error != nullptr)
      *error = std::string("FIDENTES_AHORA debe ser un momento AAAA-MM-DDTHH:MM:SS; dice \"") +
               fijado + "\".";
    return ::Ahora();
  }
  return EncodeDateTime(t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                        t.time().minute(), t.time().second());
}

}  // namespace fid::common
