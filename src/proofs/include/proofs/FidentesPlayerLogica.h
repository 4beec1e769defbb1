#pragma once
// What the proof player window computes: the limits of the recording, the times the set
// buttons give, and the checks of a hand-marked proof. No widgets here.
#include <string>
#include <vector>

#include "common/NvoFechas.h"

struct TLimitesGrabacion {
  TDateTime inicio = 0;    // time of day of the recording's start
  TDateTime fin = 0;       // inicio + the whole seconds of its length (may reach midnight)
  TDateTime finCampo = 0;  // the latest time of day the time fields can hold
  std::string etiqueta;    // "Entre las hh:nn:ss y las hh:nn:ss."
};
TLimitesGrabacion LimitesDeGrabacion(TDateTime inicioGrabacion, double duracion);

// What a time field shows for a moment of the recording: its time of day, or the day's last second
// when the moment already lies on the next day (the 23:00 recording ends at midnight).
TDateTime HoraDeCampo(TDateTime inicioGrabacion, TDateTime momento);

// The set buttons: the start drops the fraction of the playing position, the end rounds it up.
TDateTime HoraDeInicioMarcada(TDateTime inicioGrabacion, double posicion);
TDateTime HoraDeFinMarcada(TDateTime inicioGrabacion, double posicion);

struct TFidenteMarcado {
  TDateTime inicio = 0;  // the recording's date with the start field's time of day
  TDateTime fin = 0;
  std::vector<std::string> errores;  // plain lines, in the order of the checks
};
TFidenteMarcado RevisaFidenteMarcado(TDateTime inicioGrabacion, double duracion,
                                     TDateTime horaInicio, TDateTime horaFin);

// yyyymmddhhnnss + the audio file's extension.
std::string NombreDeFidenteMarcado(TDateTime inicio, const std::string& archivoAudio);
// The folder that holds the audio file's month folder, with a trailing "/".
std::string CarpetaDelLogger(const std::string& archivoAudio);
