#pragma once
// Day-count date-times (days since 1899-12-30, fraction = time of day) and the one
// formatter for the program's format strings, with the fixed Spanish (Mexico) settings.
#include <string>

class QDate;

using TDateTime = double;

constexpr double kMsPorDia = 86400000.0;

TDateTime EncodeDate(int anio, int mes, int dia);
TDateTime EncodeTime(int hora, int minuto, int segundo, int ms = 0);
TDateTime EncodeDateTime(int anio, int mes, int dia, int hora, int minuto, int segundo, int ms = 0);
// Splits a date-time; ms is rounded to the nearest millisecond first.
void DecodeDateTime(TDateTime fecha, int& anio, int& mes, int& dia, int& hora, int& minuto,
                    int& segundo, int& ms);
void DecodeDate(TDateTime fecha, int& anio, int& mes, int& dia);
int DiaDeLaSemana(TDateTime fecha);  // 1 = domingo ... 7 = sábado
int DiasDelMes(int anio, int mes);
TDateTime SoloFecha(TDateTime fecha);  // the whole days
TDateTime SoloHora(TDateTime fecha);   // the time of day
TDateTime Ahora();
TDateTime Hoy();
namespace fid::common {
// The present moment of the logger watch: FIDENTES_AHORA ("AAAA-MM-DDTHH:MM:SS", local time)
// when set, so a test can place a pass anywhere; else the clock. A value that does not read as
// a moment gives the clock and, in `error` when asked, why.
TDateTime Ahora(std::string* error = nullptr);
}  // namespace fid::common
TDateTime IncMes(TDateTime fecha, int meses);
// Rounds a date-time to the nearest millisecond (day-count values drift in binary).
TDateTime RedondeaMs(TDateTime fecha);

// FormatDateTime with the program's specifiers: d dd ddd dddd m mm mmm mmmm yy yyyy
// h hh n nn s ss z zzz am/pm ampm, "/" and ":" separators and quoted literals;
// m right after h or before s is minutes, as in the original formats.
std::string FormatDateTime(const std::string& formato, TDateTime fecha);

// Long and short month and day names of Spanish (Mexico).
const char* NombreMes(int mes, bool largo);
const char* NombreDia(int diaSemana, bool largo);

QDate AQDate(TDateTime fecha);
TDateTime DeQDate(const QDate& fecha);
