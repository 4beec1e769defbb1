/*
 * Turns a recording's start and its length in seconds into the clock times a player marks and
 * checks: the recording's span and its label, the start and end of a marked stretch, the checks on
 * that stretch, a proof's file name and the logger's folder. Times are TDateTime day counts.
 * Lengths and positions are first rounded to whole milliseconds by Segundos, then floored or
 * ceiled to whole seconds and divided by 86400. Comparisons go through llround of milliseconds, so
 * day-count drift cannot flip them.
 */
#include "proofs/FidentesPlayerLogica.h"

#include <cmath>

#include "common/NvoUtils.h"

namespace {
// Whole milliseconds first, so day-count drift cannot move a second.
double Segundos(double s) { return std::round(s * 1000.0) / 1000.0; }
}  // namespace

TLimitesGrabacion LimitesDeGrabacion(TDateTime inicioGrabacion, double duracion) {
  TLimitesGrabacion l;
  l.inicio = SoloHora(inicioGrabacion);
  // The fraction of a second is dropped after the millisecond rounding: 59.9996 rounds to 60.000
  // and ends 60 s after inicio, not 59.
  l.fin = l.inicio + std::floor(Segundos(duracion)) / 86400.0;
  l.finCampo = HoraDeCampo(inicioGrabacion, SoloFecha(inicioGrabacion) + l.fin);
  l.etiqueta = "Entre las " + FormatDateTime("hh:nn:ss", l.inicio) + " y las " +
               FormatDateTime("hh:nn:ss", l.fin) + ".";
  return l;
}

// A moment at or past the midnight after the recording's date reads 23:59:59, because a bare time
// of day cannot show the next day. A recording from 23:30 lasting 3600 s gives 23:59:59, not
// 00:30:00.
TDateTime HoraDeCampo(TDateTime inicioGrabacion, TDateTime momento) {
  const auto ms = [](TDateTime t) { return std::llround(t * kMsPorDia); };
  const long long finDelDia = ms(SoloFecha(inicioGrabacion)) + ms(1.0);
  if (ms(momento) >= finDelDia) return EncodeTime(23, 59, 59);
  return SoloHora(momento);
}

// The start is rounded down and the end rounded up, so a marked stretch keeps the partial second
// at both edges: position 12.3 gives +12 s here and +13 s in HoraDeFinMarcada.
TDateTime HoraDeInicioMarcada(TDateTime inicioGrabacion, double posicion) {
  return inicioGrabacion + std::floor(Segundos(posicion)) / 86400.0;
}

TDateTime HoraDeFinMarcada(TDateTime inicioGrabacion, double posicion) {
  return inicioGrabacion + std::ceil(Segundos(posicion)) / 86400.0;
}

TFidenteMarcado RevisaFidenteMarcado(TDateTime inicioGrabacion, double duracion,
                                     TDateTime horaInicio, TDateTime horaFin) {
  TFidenteMarcado r;
  const TDateTime finArchivo = inicioGrabacion + std::floor(Segundos(duracion)) / 86400.0;
  // Marks are taken as times of day on the recording's date, so a mark past midnight falls earlier
  // on that same date.
  r.inicio = SoloFecha(inicioGrabacion) + SoloHora(horaInicio);
  r.fin = SoloFecha(inicioGrabacion) + SoloHora(horaFin);
  const auto ms = [](TDateTime t) { return std::llround(t * kMsPorDia); };
  // All three checks run and each adds its own message, so errores can hold several at once.
  if (ms(inicioGrabacion) > ms(r.inicio))
    r.errores.push_back("La hora de inicio no puede ser menor a " +
                        FormatDateTime("hh:nn:ss", inicioGrabacion));
  if (ms(r.fin) > ms(finArchivo))
    r.errores.push_back("La hora de fin no puede ser mayor a " +
                        FormatDateTime("hh:nn:ss", finArchivo));
  // Equal start and end also fail, so a marked stretch is always at least one millisecond long.
  if (ms(r.inicio) >= ms(r.fin))
    r.errores.push_back("La hora de inicio no puede ser mayor a la hora de fin");
  return r;
}

std::string NombreDeFidenteMarcado(TDateTime inicio, const std::string& archivoAudio) {
  return FormatDateTime("yyyymmddhhnnss", inicio) + ExtraeExtension(archivoAudio);
}

std::string CarpetaDelLogger(const std::string& archivoAudio) {
  std::string carpeta = ExtraeCarpeta(archivoAudio);  // the month folder, with "/"
  // Dropping the trailing separator lets the second ExtraeCarpeta step up one level, to the folder
  // that holds the month folders.
  if (!carpeta.empty()) carpeta.pop_back();
  return ExtraeCarpeta(carpeta);
}
