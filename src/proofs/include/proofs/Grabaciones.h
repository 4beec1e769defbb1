#pragma once
// The logger's recordings: which hourly .m4a file holds a moment, and how long a recording is.
// The bottom of the cutter: it knows nothing of cuts, tools or sessions.
#include <functional>
#include <string>

#include "common/NvoFechas.h"
#include "proofs/NombresGrabacion.h"

// The recording of `carpeta` + "YYYY MM" (sub-folders too) that holds `momento`; empty when
// none. When the month folder is missing, `inicio` and `archivos` are left as they were.
std::string BuscaGrabacion(const std::string& carpeta, TDateTime momento, TDateTime& inicio,
                           int& archivos);

// Opens the player window on a recording: its path, its start moment and the whole seconds
// from that start to the moment sought. Returns once the window has closed.
using TMostrarGrabacion =
    std::function<void(const std::string& ruta, TDateTime inicio, int segundoInicial)>;

// Finds the recording of `momento` and hands it to `mostrar`; an empty folder or no recording
// is reported in an error box. True when the window was shown.
bool MuestraGrabacion(const std::string& carpeta, TDateTime momento,
                      const TMostrarGrabacion& mostrar);

// Length in seconds of an audio file as the player reads it (the audio engine on the no-sound
// device); `error` receives the player's error text (empty when the file opened).
double DuracionArchivo(const std::string& ruta, std::string& error);
